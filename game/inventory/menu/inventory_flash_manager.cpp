/*
 * Stands between the inventory's selection and the menu's Flash movie. Selection events come in
 * through OnInventoryEvent and become label jumps, variables and cursor looks; the movie's named
 * commands come back through OnCommandId and become requests to the selection. The two directions
 * meet in the selection's waitA and waitB: an event raises them when it starts an animation, and a
 * command lowers them when the movie gets there. Update does the work spread over frames, such as
 * the delayed top bar, the cursor positions and the decant marker. Start must run first, since it
 * fills the ids by which commands are recognised.
 */
#include "game/inventory/menu/inventory_flash_manager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/platform/contract.h"
#include "game/inventory/menu/item_clip_names.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/selection/inventory_selection.h"
#include "game/ui/markup/command_markup.h"

CInventoryFlashManager g_InventoryFlashManager;

namespace {

// The units of an object's first content that holds some (0 without).
int32_t PocketUnits(const CInventoryObject& object) {
    if (!object.contents) return 0;
    for (uint32_t i = 0; i < object.contents->SlotCount(); ++i)
        if (const CObjectContent* content = object.contents->GetContentAt(i); content && !content->IsEmpty())
            return content->GetUnitCount();
    return 0;
}

// The movie's commands in the order of the id table; the table's 29th slot has no name.
const char* const kCommandNames[CInventoryFlashManager::kNamedCommands] = {
    "curask1",  "infoitem", "newinfos", "curstop1", "curunvis", "combicho", "decantok",
    "box_in",   "decastop", "end_deca", "endanim",  "fadecart", "shcutin",  "shcutout",
    "stshcuch", "shcuchle", "shcuchri", "shcuchbo", "fav_clic", "shcuinga", "hemo_ok",
    "hemoloop", "hemo_off", "tipshere", "sktipon",  "sktipout", "t_switch", "aftertip"};

// Each value is an index into kCommandNames, so both lists must keep the same order: kShcutIn is
// 12, and entry 12 is "shcutin". A name added to one alone would send the later commands to the
// wrong case.
enum Command {
    kCurAsk1,
    kInfoItem,
    kNewInfos,
    kCurStop1,
    kCurUnvis,
    kCombiCho,
    kDecantOk,
    kBoxIn,
    kDecaStop,
    kEndDeca,
    kEndAnim,
    kFadeCart,
    kShcutIn,
    kShcutOut,
    kStShcuCh,
    kShcuChLe,
    kShcuChRi,
    kShcuChBo,
    kFavClic,
    kShcuInGa,
    kHemoOk,
    kHemoLoop,
    kHemoOff,
    kTipsHere,
    kSkTipOn,
    kSkTipOut,
    kTSwitch,
    kAfterTip,
};

// Indexed by a cursor's look. Look 0 is the hidden cursor and has no label; looks 2 and 4 share
// one label but differ in what "curstop1" does after them.
const char* const kCursorLabels[9] = {nullptr,       "default",           "combine_1st_valid",
                                      "change",      "combine_1st_valid", "green_no_infos",
                                      "green_infos", "combine_2nd_ask",   "combine_2nd_valid"};
// Same index as the labels: true lets the clip play on from the label, false holds it there.
const bool kCursorPlays[9] = {false, false, true, true, true, false, false, false, true};

constexpr const char* kGeneral = "clip_general";
constexpr const char* kTopBar = "clip_general/barre_haut";

// A null text becomes an empty one, and a text too long for the field is cut and still terminated.
void Copy(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

// "first second" into out, cut to its size: a prompt longer than its field shows what fits.
void JoinPrompt(char* out, size_t size, const char* first, const char* second) {
    // The terminator below needs one byte even for empty parts. With size 8, "Quit" and "[E]" give
    // "Quit [E", seven characters and the end.
    if (size == 0) return;
    size_t at = 0;
    for (const char* part : {first ? first : "", " ", second ? second : ""})
        for (; *part && at + 1 < size; ++part)
            out[at++] = *part;
    out[at] = '\0';
}

}  // namespace

CInventoryFlashManager::CInventoryFlashManager()
    : CManagerInterface(kManagerId, "g_InventoryFlashManager", true) {
    cursor1.clipPath = "clip_general/curseur";
    cursor2.clipPath = "clip_general/curseur2";
}

const char* CInventoryFlashManager::CommandName(int index) {
    return index >= 0 && index < kNamedCommands ? kCommandNames[index] : "";
}

// Silent unless logMenu is set; LogError needs only the hook. Both cut a line at 511 characters.
void CInventoryFlashManager::Log(const char* format, ...) {
    if (!logMenu || !hooks.log) return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    hooks.log(false, line);
}

void CInventoryFlashManager::LogError(const char* format, ...) {
    if (!hooks.log) return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    hooks.log(true, line);
}

// ---- Movie helpers: nothing reaches an inactive movie; the caller's fields change all the same.

void CInventoryFlashManager::PlayOn(const char* path, const char* label, bool play) {
    if (!MovieActive() || !movie->HasClip(path)) return;
    movie->GotoLabel(path, label, play);
    Log("Inventory menu: %s on %s\n", label, path);
}

void CInventoryFlashManager::Show(const char* path, bool visible) {
    if (MovieActive()) movie->SetVisible(path, visible);
}

// A variable of a clip ("clip/path:name") that the movie lacks is skipped; the root's ("/:name") never is.
bool CInventoryFlashManager::ClipOfVariableMissing(const char* variable) const {
    // Reads movie without a check, so the callers test it first. A name without a colon belongs to
    // no clip and is let through.
    const char* colon = variable ? std::strchr(variable, ':') : nullptr;
    if (!colon) return false;
    char clip[kNameBytes];
    size_t n = size_t(colon - variable);
    // ":name" and "/:name" are the root's. "/a/b/:name" goes on with five characters, loses the
    // first slash and then the last, and asks for the clip "a/b".
    if (n == 0 || (n == 1 && variable[0] == '/')) return false;
    // Clip paths are written from the root without its "/".
    if (variable[0] == '/') ++variable, --n;
    if (n >= sizeof clip) n = sizeof clip - 1;
    std::memcpy(clip, variable, n);
    // "/a/b/" and "/a/b" name the same clip.
    if (n > 1 && clip[n - 1] == '/') --n;
    clip[n] = '\0';
    return !movie->HasClip(clip);
}

// Asks for a movie but not for a playing one, so values can be put in place before the movie
// starts. SetInt and LinkLongText do the same.
void CInventoryFlashManager::SetText(const char* variable, const char* text) {
    if (!movie || ClipOfVariableMissing(variable)) return;
    movie->SetText(variable, text);
    Log("Inventory menu: %s = %s\n", variable, text);
}

void CInventoryFlashManager::SetInt(const char* variable, int32_t value) {
    if (!movie || ClipOfVariableMissing(variable)) return;
    movie->SetInt(variable, value);
    Log("Inventory menu: %s = %d\n", variable, value);
}

// The movie is given a pointer here, so the buffer must live as long as the link. A caller may
// pass its own buffer as the text, as BuildKeyPrompts does; the copy is then skipped, because
// printing a buffer onto itself is undefined.
void CInventoryFlashManager::LinkLongText(const char* variable, const char* text, char* buffer, size_t size) {
    if (!movie || ClipOfVariableMissing(variable)) return;
    const char* shown = text ? text : "";
    // A long text may live in a buffer of its writer that changes or goes: the movie keeps ours.
    if (std::strlen(shown) > 32 && shown != buffer) {
        Copy(buffer, size, shown);
        shown = buffer;
    }
    movie->LinkText(variable, shown);
    Log("Inventory menu: %s = %s\n", variable, shown);
}

// The look is recorded even when no movie shows it, because the event and command code decides by
// this field and not by the clip.
void CInventoryFlashManager::CursorLabel(InventoryMenuCursor& cursor, const char* label, bool play,
                                         int32_t look) {
    if (MovieActive() && movie->HasClip(cursor.clipPath)) {
        movie->GotoLabel(cursor.clipPath, label, play);
        movie->SetVisible(cursor.clipPath, true);
        Log("Inventory menu: %s on %s\n", label, cursor.clipPath);
    }
    cursor.look = look;
}

void CInventoryFlashManager::SetCasesLeft(int32_t slot) {
    if (!selection) return;
    SetInt("/:cases_left", selection->GetSlotSide(slot) == CInventorySelection::kLeft ? 1 : 0);
}

// The waits are flags and not counters: one lowering undoes any number of raises. Raise one only
// where a command that lowers it can be expected, or the selection goes on waiting.
void CInventoryFlashManager::RaiseA() {
    if (selection) selection->waitA = 1;
}
void CInventoryFlashManager::RaiseB() {
    if (selection) selection->waitB = 1;
}
void CInventoryFlashManager::LowerA() {
    if (selection) selection->waitA = 0;
}
void CInventoryFlashManager::LowerB() {
    if (selection) selection->waitB = 0;
}

// The argument may point at a local of the caller, as with request 7, so it has to be used before
// OnMenuRequest returns.
void CInventoryFlashManager::Request(int32_t request, const void* argument) {
    if (selection) selection->OnMenuRequest(request, argument);
}

// ---- Manager passes

void CInventoryFlashManager::Start() {
    // The ids are filled before the root label is played, since the page's commands may arrive
    // within that jump. Slots beyond the names get 0, an id that OnCommandId never matches.
    for (int i = 0; i < kCommands; ++i)
        commandIds[i] = i < kNamedCommands ? PackString8ToU64(kCommandNames[i]) : 0;
    unknownCount_ = 0;
    ResetState();
    PlayRootLabel("in_game");
}

// The HUD is reset first because its jumps need a movie that is still active.
void CInventoryFlashManager::Shutdown() {
    ResetHud();
    if (movie) movie->Stop();
}

void CInventoryFlashManager::Reset() {
    ResetHud();
    ResetState();
}

void CInventoryFlashManager::OnCheckpoint(bool restarting) {
    (void)restarting;
    Reset();
}

// Runs on each Update that finds no pad control, so it compares the new prompt with the old one
// and links it again only after a change, such as another language or key. It uses the movie
// unchecked; Update has tested it by then.
void CInventoryFlashManager::BuildKeyPrompts() {
    char expansion[257];
    char before[kKeyPromptBytes];
    Copy(before, sizeof before, favouritesKeyPrompt);
    const char* shortcuts = movie->MovieText("m_shortcuts");
    // Emptied beforehand, so that without the markup hook the prompt is just the text and a space.
    expansion[0] = '\0';
    if (hooks.expandMarkup) hooks.expandMarkup(expansion, sizeof expansion, "#pccommand:INV_CALL_FAVORITE#");
    JoinPrompt(favouritesKeyPrompt, sizeof favouritesKeyPrompt, shortcuts, expansion);
    if (std::strcmp(before, favouritesKeyPrompt) != 0)
        LinkLongText("/:key_favorites", favouritesKeyPrompt, favouritesKeyPrompt, sizeof favouritesKeyPrompt);
    const char* exitText = movie->MovieText("m_exit_maj");
    Copy(before, sizeof before, quitKeyPrompt);
    expansion[0] = '\0';
    if (hooks.expandMarkup) hooks.expandMarkup(expansion, sizeof expansion, "#pccommand:INV_USE#");
    JoinPrompt(quitKeyPrompt, sizeof quitKeyPrompt, exitText, expansion);
    if (std::strcmp(before, quitKeyPrompt) != 0)
        LinkLongText("/:key_quit_inv", quitKeyPrompt, quitKeyPrompt, sizeof quitKeyPrompt);
}

void CInventoryFlashManager::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    // 1. Paused, another flow state or a user screen: only a pending skip is consumed.
    if ((hooks.updateBlocked && hooks.updateBlocked()) || skipUpdate) {
        // A skip pending while the menu is blocked is used up by the blocked pass and does not
        // cost a further frame afterwards.
        skipUpdate = 0;
        return;
    }
    // 2.
    if (!MovieActive()) return;
    // 3.
    if (selection) {
        // The cast relies on SupportsAnalogMode being true only for stick configurations. The
        // movie gets 1 for such a configuration with analogMode 0 and 2 for everything else, no
        // configuration included.
        const CSelectionConfig* config = selection->current;
        const bool analogZero = config && config->SupportsAnalogMode() &&
                                static_cast<const CStickSelectionConfig*>(config)->analogMode == 0;
        movie->SetInt("/:whatconfig", analogZero ? 1 : 2);
        if (!(hooks.padControl && hooks.padControl()) && movie->HasTextTable()) BuildKeyPrompts();
    }
    // 4. The top bar follows the cursor a little later; the action is kept for the next run-out.
    if (topBarTimer > 0.0f) {
        // Each new slot event sets the timer afresh, so a quick run over several slots ends in a
        // single bar change. Actions 0 and 1 finish the change or open a closed bar, 2 closes an
        // open one, and 3 does nothing. Without the frame time hook the timer never runs out.
        topBarTimer -= hooks.frameSeconds ? hooks.frameSeconds() : 0.0f;
        if (topBarTimer <= 0.0f && topBarAction >= 0) {
            if (topBarAction == 0 || topBarAction == 1) {
                if (topBarOpen)
                    TopBarEndOfChange();
                else
                    OpenTopBar(false);
            } else if (topBarAction == 2) {
                if (topBarOpen) CloseTopBar();
            }
        }
    }
    // 5. Cursors: pixels become movie units in place; a cursor without its clip keeps its pixels.
    for (InventoryMenuCursor* cursor : {&cursor1, &cursor2}) {
        if (!movie->HasClip(cursor->clipPath)) continue;
        // The result replaces the pixels, so a fresh pixel position must be written before the
        // next pass; a position left alone would be converted a second time.
        movie->ScreenToMovie(&cursor->x, &cursor->y);
        movie->SetPosition(cursor->clipPath, cursor->x, cursor->y);
    }
    // 6, 7.
    if (decantMarkerRunning) UpdateDecantMarker();
    LinkTipsText();
    UpdateSideFlag(true);
    // 8.
    movie->UpdateInput(!(hooks.cinematicPlaying && hooks.cinematicPlaying()));
}

// ---- Operations

void CInventoryFlashManager::SetMovie(IInventoryMovie* newMovie) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!newMovie) {
        if (movie && hooks.destroyMovie) hooks.destroyMovie(movie);
        movie = nullptr;
        return;
    }
    movie = newMovie;
}

// An inactive movie is started and an active one is jumped. RestartRoot carries out its jump at
// once, so the callers can address the new page's clips right after this.
void CInventoryFlashManager::PlayRootLabel(const char* label) {
    if (!movie) return;
    // Told before the jump: the page's own commands may come within it.
    if (label) Log("Inventory menu: %s on /\n", label);
    if (!movie->IsActive()) {
        movie->SetInt("/:fake", 0);
        movie->Start(label);
    } else {
        movie->RestartRoot(label);
    }
}

void CInventoryFlashManager::ResetHud() {
    if (MovieActive()) {
        movie->Rewind("/hemo");
        movie->GotoLabel("/", "in_game", false);
    }
    // The jumps above cut off animations whose closing commands would have lowered the waits, so
    // both are lowered here, with or without a movie.
    LowerA();
    LowerB();
}

// Changes fields only and leaves the movie's picture alone, which is why Reset calls ResetHud as
// well.
void CInventoryFlashManager::ResetState() {
    cursor1.object = cursor2.object = nullptr;
    cursor1.look = cursor2.look = 0;
    skipUpdate = 0;
    decantMarkerRunning = 0;
    markerProgress = 0.0f;
    markerSpeed = 1.5f;
    markerStartX = markerStartY = 0.0f;
    decantTarget = nullptr;
    shortcutsOpen = hemoShown = hemoOpening = 0;
    hemoShownLevel = hemoLevel = 1;
    Copy(leftItemName, sizeof leftItemName, "nothing");
    Copy(rightItemName, sizeof rightItemName, "nothing");
    leftLiquidName[0] = '\0';
    topBarTimer = 0.0f;
    // Matches none of the actions Update knows, so nothing happens to the bar until an event
    // chooses one.
    topBarAction = 3;
    topBarOpen = 0;
    hemoRequested = 0;
    hemoMinutes[0] = hemoSeconds[0] = '\0';
    tipsTextPending = 0;
}

// Page 4 goes straight to the inventory, the others to the tips. Pages 2 and 4 get their hands at
// once; for the rest the hands are filled when "sktipout" leads on to "after_tips". The jump comes
// first, since the hands and cursors are addressed on the new page.
void CInventoryFlashManager::OpenMenu(int32_t tipsPage) {
    ZORVA_ASSERT_MAIN_THREAD();
    PlayRootLabel(tipsPage == 4 ? "inventory" : "tips_inventory");
    if (tipsPage == 2 || tipsPage == 4) {
        UpdateLeftHand();
        UpdateRightHand();
    }
    HideCursors(false);
    topBarOpen = 0;
    menuOpen = 1;
}

// Gives two results: the clip key stays in the caller's buffer, and the return value is the
// movie's text for that key, or an empty text. CloseMenu uses only the key.
const char* CInventoryFlashManager::GetItemClipName(const CInventoryObject* object, char* buffer,
                                                    size_t size) const {
    if (!object) return ItemText(BuildItemClipName(ItemNameKey{}, buffer, size));
    return ItemText(BuildItemClipName(ItemKeyOf(*object, IsTaped(object)), buffer, size));
}

const char* CInventoryFlashManager::ItemText(const char* key) const {
    if (!key || !*key || !movie) return "";
    const char* text = movie->MovieText(key);
    return text ? text : "";
}

bool CInventoryFlashManager::IsTaped(const CInventoryObject* object) const {
    return ObjectIsTaped(object, hooks.inventoryData && hooks.inventoryData());
}

void CInventoryFlashManager::CloseMenu() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (logMenu && hooks.pocket) {
        for (int32_t i = 0; i < 12; ++i) {
            const CInventoryObject* object = hooks.pocket(i);
            if (!object) continue;
            char name[kNameBytes];
            GetItemClipName(object, name, sizeof name);
            // An object the movie has no picture for (an ammunition clip, say) is "nothing" to the menu;
            // the line names the object itself then, not "nothing".
            if (std::strcmp(name, "nothing") == 0)
                Log("Inventory menu: pocket %d: %s, no item clip (%d units)\n", i,
                    object->actorName ? object->actorName : "?", PocketUnits(*object));
            else
                Log("Inventory menu: pocket %d: %s (%d units)\n", i, name, PocketUnits(*object));
        }
    }
    LowerB();
    HideCursors(true);
    PlayOn(kGeneral, "inventory_out", true);
    menuOpen = 0;
    // Drops a bar change still pending, which Update would otherwise play on the menu that is
    // leaving.
    topBarTimer = 0.0f;
}

// Look 0 hides the cursor and 1 to 8 jump to their label. Any other value shows the clip as it
// stands, and the value is recorded all the same.
void CInventoryFlashManager::SetCursorLook(InventoryMenuCursor& cursor, int32_t look) {
    if (MovieActive() && movie->HasClip(cursor.clipPath)) {
        if (look >= 1 && look <= 8) {
            movie->GotoLabel(cursor.clipPath, kCursorLabels[look], kCursorPlays[look]);
            Log("Inventory menu: %s on %s\n", kCursorLabels[look], cursor.clipPath);
        }
        movie->SetVisible(cursor.clipPath, look != 0);
    }
    cursor.look = look;
}

// The objects are kept when a screen merely covers the cursors, as in OpenMenu and event 16, and
// cleared when the selection is over.
void CInventoryFlashManager::HideCursors(bool clearObjects) {
    Show(cursor1.clipPath, false);
    Show(cursor2.clipPath, false);
    cursor1.look = cursor2.look = 0;
    if (clearObjects) cursor1.object = cursor2.object = nullptr;
}

void CInventoryFlashManager::OpenTopBar(bool neutral) {
    PlayOn(kGeneral, neutral ? "open_neutral" : "open", true);
    topBarOpen = 1;
}

void CInventoryFlashManager::TopBarChange() {
    PlayOn(kTopBar, "change", true);
}

void CInventoryFlashManager::TopBarEndOfChange() {
    PlayOn(kTopBar, "end_of_change", true);
}

void CInventoryFlashManager::CloseTopBar() {
    PlayOn(kGeneral, "exit", true);
    // Set whether or not the clip was there to play, so the field follows what was asked and not
    // what is seen.
    topBarOpen = 0;
}

void CInventoryFlashManager::SetHelpFrame(const char* frame) {
    // The variable goes in before the jump, so it is already there when the frames at
    // "update_help" run.
    SetText("/:new_frame", frame);
    PlayOn(kTopBar, "update_help", true);
}

// Works on an inactive movie by starting it in "in_game" first. The open flag is set only when
// that page really has the clip, since the movie's commands are what clear it.
void CInventoryFlashManager::OpenShortcutsInGame() {
    if (movie && !movie->IsActive()) PlayRootLabel("in_game");
    PlayOn("shortcuts", "open_ig", true);
    if (MovieActive() && movie->HasClip("shortcuts")) shortcutsOpen = 1;
}

void CInventoryFlashManager::CloseShortcutsInGame() {
    PlayOn("shortcuts", "exit_ig", true);
    // "shcuinga" lowers this wait. Without the clip nobody would send it, so the wait is not
    // raised.
    if (MovieActive() && movie->HasClip("shortcuts")) RaiseB();
}

// ---- Events

void CInventoryFlashManager::ObjectSlot(CEntity* object) {
    // Reads the cursor's former object before it is replaced at the end: moving from one object to
    // another is a bar change, coming from none is an opening.
    if (object) {
        CursorLabel(cursor1, "change", true, 3);
        if (cursor1.object) {
            // A running timer means "change" has been played already, so it plays once for a whole
            // run of moves.
            if (topBarTimer <= 0.0f) TopBarChange();
            topBarAction = 1;
        } else {
            topBarAction = 0;
        }
        topBarTimer = kTopBarDelay;
    } else {
        Show(cursor1.clipPath, false);
        cursor1.look = 0;
    }
    cursor1.object = object;
    // A first object already chosen loses its infos look while the cursor points at another slot.
    if (cursor2.object) CursorLabel(cursor2, "green_no_infos", false, 5);
}

bool CInventoryFlashManager::OnInventoryEvent(int32_t code, const void* parameter, CEntity* object) {
    ZORVA_ASSERT_MAIN_THREAD();
    // False tells that the event was not taken: a code outside 4 to 37, or no active movie or
    // selection. Only code 31 passes without them, because it may itself have to start the movie.
    if (code < 4 || code > 37) return false;
    if (code == 31) {
        OpenShortcutsInGame();
        return true;
    }
    if (!MovieActive() || !selection) return false;
    switch (code) {
        case 4:
            // An empty slot closes the bar, but after the same delay, so crossing a gap between
            // two objects does not make it flicker.
            topBarAction = 2;
            topBarTimer = kTopBarDelay;
            Show(cursor1.clipPath, false);
            cursor1.look = 0;
            cursor1.object = nullptr;
            if (cursor2.object) {
                SetCasesLeft(selection->sourceSlot);
                CursorLabel(cursor2, "green_infos", false, 6);
            }
            return true;
        case 5:
            if (!cursor2.object) return true;
            if (topBarTimer <= 0.0f) TopBarChange();
            cursor1.object = nullptr;
            CursorLabel(cursor1, "change", true, 3);
            CursorLabel(cursor2, "green_no_infos", false, 5);
            return true;
        case 6:
        case 10:
            ObjectSlot(object);
            return true;
        case 7:
        case 8:
            PlayOn("shortcuts/items_center", code == 7 ? "change_left" : "change_right", true);
            // Written by hand without a label jump: it marks the next "curstop1" as the end of a
            // hand change, which then only lowers waitA.
            cursor1.look = 2;
            // The selection waits for the change animation's "curstop1"; without the items centre (the bar
            // is closed) nothing would ever answer and the open menu would stop taking input.
            if (MovieActive() && movie->HasClip("shortcuts/items_center")) RaiseA();
            return true;
        case 9:
            PlayOn("shortcuts/items_center", "change_both", true);
            return true;
        case 11:
            // Look 4 and not 2, so the "curstop1" that ends this animation hands the object over
            // to cursor 2 and sends request 0.
            CursorLabel(cursor1, "combine_1st_valid", true, 4);
            RaiseA();
            return true;
        case 12: {
            SetText("/:choice_combinaison", "empty");
            const auto* result = static_cast<const CombinationResult*>(parameter);
            // No result counts as kind -1 and takes the general way below.
            const int32_t kind = result ? result->kind : -1;
            // A combination with an animation of its own waits for that alone. Otherwise both
            // cursors play "combine_2nd_valid", and only kind 2 keeps their objects.
            if (kind == 0 && result->rule && PlayCombinationAnimation(result->rule)) {
                RaiseA();
                return true;
            }
            if (kind != 2) cursor1.object = cursor2.object = nullptr;
            CursorLabel(cursor1, "combine_2nd_valid", true, 8);
            CursorLabel(cursor2, "combine_2nd_valid", true, 8);
            RaiseA();
            return true;
        }
        case 14:
        case 15:
            // Only code 14 looks for changed hands; both codes then drop the cursors with their
            // objects.
            if (code == 14) RefreshHandsIfChanged();
            HideCursors(true);
            return true;
        case 16:
            if (!parameter) return true;
            if (static_cast<const CombinationRequest*>(parameter)->kind == 0)
                ShowCombinationChoice(*static_cast<const CombinationRequest*>(parameter));
            else
                ShowDecantScreen(*static_cast<const CombinationRequest*>(parameter));
            // "combicho" lowers the wait for the choice, and "decastop" or "end_deca" for the
            // decanting. Kinds above 3 do not wait.
            if (static_cast<const CombinationRequest*>(parameter)->kind <= 3) RaiseA();
            HideCursors(false);
            return true;
        case 26:
        case 27:
            CursorLabel(cursor1, "change", true, 3);
            UpdateActionPanel();
            SetHelpFrame(code == 26 ? "cancel_drop" : "normal");
            return true;
        case 28:
            cursor1.object = nullptr;
            return true;
        case 29:
            PlayOn("shortcuts", "open", true);
            if (parameter && *static_cast<const uint8_t*>(parameter))
                PlayOn("tips_inventory", "to_favorites", true);
            return true;
        case 30:
            // Both waits are tied to the clip because "shcutout" is what lowers them. The neutral
            // position is 1 only when cursor 1 holds no object.
            if (movie->HasClip("shortcuts")) {
                PlayOn("shortcuts", "exit", true);
                SetInt("/:neutral_position", cursor1.object ? 0 : 1);
                RaiseA();
                RaiseB();
            }
            // The parameter is a single flag byte, and null counts as not set. Tips page 2 closes
            // for good here if the player has seen it before.
            if (parameter && *static_cast<const uint8_t*>(parameter)) {
                PlayOn("tips_inventory", "to_default", true);
                if (selection->tipsPage == 2 && hooks.tipSeen && hooks.tipSeen(2)) {
                    PlayOn("tips_inventory", "close", true);
                    SetInt("/:neutral_position", 0);
                }
            }
            return true;
        case 32:
            CloseShortcutsInGame();
            return true;
        case 34:
            if (!parameter) return true;
            // The parameter points at the favourite's 32-bit number. The wait raised after it
            // falls with "shcuinga".
            ValidateFavouriteInGame(*static_cast<const int32_t*>(parameter));
            RaiseB();
            return true;
        case 35:
            PlayOn("tips_inventory", "skippable", true);
            return true;
        case 36:
            // A set flag changes to another tip and waits for nothing. Otherwise the tips are
            // leaving, and "aftertip" later lowers both waits.
            if (parameter && *static_cast<const uint8_t*>(parameter)) {
                PlayOn("tips_inventory", "switch_tips", true);
            } else {
                PlayOn("tips_inventory", "skippable_out", true);
                RaiseA();
                RaiseB();
            }
            return true;
        default:
            ScreenEvent(code, parameter, object);
            return true;
    }
}

// ---- Commands

bool CInventoryFlashManager::OnCommand(CFlashMovie* flashMovie, uint64_t id, const char* text) {
    (void)flashMovie, (void)text;
    // The id alone identifies a command, so the sending movie and the text play no part.
    return OnCommandId(id);
}

bool CInventoryFlashManager::OnCommandId(uint64_t id) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!selection) return false;
    int index = -1;
    for (int i = 0; i < kNamedCommands; ++i)
        if (commandIds[i] == id && id != 0) {
            index = i;
            break;
        }
    if (index < 0) {
        // An unknown id is reported once, as a movie may repeat it every frame. Once the list is
        // full, further new ids are reported each time they come.
        for (int i = 0; i < unknownCount_; ++i)
            if (unknownLogged_[i] == id) return false;
        if (unknownCount_ < kUnknownLogged) unknownLogged_[unknownCount_++] = id;
        // The id holds the name's first eight characters, the first in the highest byte used.
        char name[9] = {};
        int n = 0;
        // Leading zero bytes are skipped, so a short name starts at the front: an id of 0x4142
        // gives "AB". Eight bytes at most leave the ninth as the end.
        for (int shift = 56; shift >= 0; shift -= 8) {
            const char c = static_cast<char>((id >> shift) & 0xFF);
            if (c != 0 || n > 0) name[n++] = c;
        }
        LogError("Inventory menu: unknown command %s\n", name);
        return false;
    }
    switch (index) {
        case kCurStop1:
            // After a hand change nothing is chosen, so only the wait ends. Otherwise the object
            // under cursor 1 becomes the first of a combination.
            if (cursor1.look == 2) {
                LowerA();
                return true;
            }
            SetCasesLeft(selection->selectedSlot);
            // Copied before cursor 1 is cleared below, or the chosen object would be lost.
            cursor2.object = cursor1.object;
            CursorLabel(cursor2, "green_infos", false, 6);
            cursor1.object = nullptr;
            SetCursorLook(cursor1, 0);
            // Lowered before the request, so that a wait raised while the request is handled is
            // not undone. The cases below keep the same order.
            LowerA();
            Request(0);
            return true;
        case kCurUnvis:
        case kEndAnim:
            LowerA();
            Request(1);
            return true;
        case kCombiCho:
            LowerA();
            Request(2);
            return true;
        case kDecantOk:
            Request(3);
            return true;
        case kBoxIn:
            Request(4);
            return true;
        case kDecaStop:
            LowerA();
            return true;
        case kEndDeca:
            // From here Update moves the marker each frame, beginning at zero progress.
            decantMarkerRunning = 1;
            markerProgress = 0.0f;
            LowerA();
            return true;
        case kFadeCart:
            decantMarkerRunning = 0;
            decantTarget = nullptr;
            return true;
        case kShcutOut:
            // The shortcuts have left the screen: this ends both waits of event 30 before the
            // selection finishes its favourites step.
            shortcutsOpen = 0;
            LowerA();
            LowerB();
            selection->EndFavouritesStep();
            return true;
        case kFavClic: {
            // The movie leaves the clicked favourite in this variable. It is read at once and
            // passed by address, valid only during the request.
            const int32_t favourite = movie ? movie->GetInt("/:fav_called") : 0;
            Request(7, &favourite);
            return true;
        }
        case kShcuInGa:
            // A request made while the shortcuts were open is carried out only now that they are
            // gone, and cleared first so that it opens once.
            if (hemoRequested) {
                hemoShown = 1;
                hemoRequested = 0;
                OpenHemo();
            }
            shortcutsOpen = 0;
            LowerB();
            return true;
        case kHemoOk:
            hemoOpening = 0;
            return true;
        case kHemoOff:
            hemoShown = 0;
            return true;
        case kSkTipOut:
            // With another tip to come the page stays. After the last one the root jumps to
            // "after_tips", and both hands are filled again for the new page.
            if (movie && movie->GetInt("/:is_next_tips") != 0) return true;
            PlayRootLabel("after_tips");
            UpdateLeftHand();
            UpdateRightHand();
            return true;
        case kTSwitch:
            return true;
        case kAfterTip:
            LowerA();
            LowerB();
            return true;
        case kCurAsk1:
            UpdateActionPanel();
            return true;
        case kInfoItem:
        case kNewInfos:
            ShowItemInfo();
            return true;
        case kShcuChLe:
            UpdateLeftHand();
            return true;
        case kShcuChRi:
            UpdateRightHand();
            return true;
        case kShcutIn:
        case kShcuChBo:
            UpdateLeftHand();
            UpdateRightHand();
            // "shcuchbo" changes the two hands only; the favourites are filled when the shortcuts
            // come in or on "stshcuch".
            if (index == kShcutIn) UpdateFavourites(shortcutsOpen != 0);
            return true;
        case kStShcuCh:
            UpdateFavourites(shortcutsOpen != 0);
            return true;
        case kHemoLoop:
            OnHemoLoop();
            return true;
        case kTipsHere:
            OnTipsHere();
            return true;
        case kSkTipOn:
            // Passes on whether another tip follows; without a movie the answer is no.
            selection->SetTipsNextFlag(movie && movie->GetInt("/:is_next_tips") != 0);
            return true;
        default:
            return true;
    }
}
