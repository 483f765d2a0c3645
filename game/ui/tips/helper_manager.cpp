/*
 * Runs two Flash popups over the game: a prompt for the action offered on an entity, and a tip
 * that can pause the game until it is dismissed. Requests come in through the manager, and the
 * screen concerned starts its movie at a label and tracks it with a state. The movies answer
 * through OnCommand, where id 0 ends the screen and the screen's own id asks for its contents.
 * UpdatePass3 advances the timers and UpdateHudMovies the input, both held back by the shared
 * pause word. A movie has to be set up or adopted first; without one a request shows nothing.
 */
#include "game/ui/tips/helper_manager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/flash/player/player.h"
#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "game/objects/entities/entity.h"
#include "game/resources/banks/kind_list.h"
#include "game/resources/banks/resource_bank.h"
#include "game/ui/flash/general/general_ui.h"
#include "game/ui/markup/command_markup.h"
#include "game/ui/movie_host.h"

CHelperManager g_HelperManager;

namespace {

// Pause bits 0 to 3: the popup's own and those of the menus over it.
constexpr uint32_t kAnyPause = 0xF;
// Leaves out bit 0, the popup's own pause, so a blocking popup can still tell whether a menu lies
// over it: a pause word of 0x1 gives 0 here, 0x3 gives 0x2.
constexpr uint32_t kMenuPause = 0xE;
// The movie host's overlay slots of the two movies.
constexpr int kHelperSlot = 3;
constexpr int kTipsSlot = 4;

// The overlay slot is emptied before the movie goes, or the host would keep a pointer to a
// destroyed player. A slot that already holds another player is left alone.
void DestroyMovie(CFlashMovie*& movie, int slot) {
    if (!movie) return;
    if (MovieHost().Overlay(slot) == movie->player) MovieHost().SetOverlay(slot, nullptr, nullptr);
    g_FlashManager.DestroyMovie(movie);
    movie = nullptr;
}

// Like the helpers below, does nothing without a movie or a player, so callers such as Hide need
// no check of their own.
void SetText(CFlashMovie* movie, const char* path, const char* text) {
    if (movie && movie->player) flash::Player::SetPathVariableString(movie->player, path, text);
}

void SetInt(CFlashMovie* movie, const char* path, int32_t value) {
    if (movie && movie->player) flash::Player::SetVariableInt(movie->player, path, value);
}

void SetClipVisible(CFlashMovie* movie, const char* path, bool visible) {
    flash::ClipRef clip;
    if (movie && movie->player && flash::Player::FindTarget(movie->player, path, &clip))
        clip.SetVisible(visible);
}

void GotoClip(CFlashMovie* movie, const char* path, const char* label, bool play) {
    flash::ClipRef clip;
    if (movie && movie->player && flash::Player::FindTarget(movie->player, path, &clip))
        clip.GotoLabel(label, play);
}

// The movie plays from the label.
void PlayFrom(CFlashMovie* movie, const char* label) {
    if (!movie || !movie->player) return;
    CFlashManager::Play(movie, nullptr, true);
    CFlashManager::RestartMovie(movie, label);
}

}  // namespace

// ---- The action helper ----------------------------------------------------------------------------------

const char* const CActionHelper::kActionNames[kActionCount] = {
    "action",       "handle",         "take",          "v_radio",    "v_starter",
    "v_headlights", "v_light",        "v_sun_visor",   "v_door",     "v_cables",
    "v_towtruck",   "v_glove",        "v_horn",        "handle_f",   "action",
    "v_pierce",     "v_fill_bottle",  "i_burn_petrol", "v_take_key", "v_drive",
    "i_rope",       "i_extinguisher", "i_gas_bottle",  "i_cadaver",  "i_bash_in"};

// The order is that of the object property bits: Refresh shows icon i when bit i is set.
const char* const CActionHelper::kIcons[5] = {"/shape/i_heal", "/shape/i_inflammable", "/shape/i_damage1",
                                              "/shape/i_damage2", "/shape/i_damage3"};

// Gives the id of the text that explains a refusal, or 0 for none. Only reason 0 looks at the
// target, which has to be an object; there flag 0x80 wins over the object's kind.
uint64_t CActionHelper::ImpossibleText(int32_t reason, CEntity* target) const {
    const CHelperManager::Hooks& h = owner->hooks;
    switch (reason) {
        case 0: {
            if (!target || !h.isObject || !h.isObject(target)) return 0;
            if (h.objectFlags && (h.objectFlags(target) & 0x80)) return 0x4CAEAF939E297357ull;
            const int32_t kind = h.objectKind ? h.objectKind(target) : -1;
            if (kind == 1) return 0x4CAEAF949E297357ull;
            if (kind == 2) return 0x4CAEAF979E297357ull;
            return 0;
        }
        case 5:
            return 0x4CAEAF919E297357ull;
        case 7:
            return 0x4CAEAF909E297357ull;
        case 23:
            return 0x4CAEAF929E297357ull;
        case 37:
            return 0x4CAEAF969E297357ull;
        default:
            return 0;
    }
}

// A null target asks for the prompt to go away. Repeating the current target and action while the
// prompt is up only refreshes its valid mark, so a call every frame does not restart the movie.
// The same request during the closing falls through and opens the prompt afresh.
void CActionHelper::Show(CEntity* target, int32_t newAction, CEntity* newObject, bool valid) {
    if (!movie) return;
    const CHelperManager::Hooks& h = owner->hooks;
    if (target == entity && newAction == action) {
        if (!target) return;
        if (state == kAppearing || state == kShown) {
            SetInt(movie, "/:actionable_valid", valid ? 1 : 0);
            return;
        }
    }
    if (target) {
        // Has to come before the new entity, object and action are stored, because Hide clears all
        // three.
        if (state != kHidden) Hide();
        entity = target;
        if (newObject)
            object.Set(newObject->bank, newObject);
        else
            object.Reset();
        action = newAction;
        PlayFrom(movie, "start");
        state = kAppearing;
        fade = 0.0f;
        SetInt(movie, "/:actionable_valid", valid ? 1 : 0);
        if (h.isObject && h.isObject(target)) {
            inventoryHelperShown = h.showInventoryHelper && h.showInventoryHelper(target) ? 1 : 0;
        } else if (inventoryHelperShown) {
            if (h.hideInventoryHelper) h.hideInventoryHelper();
            inventoryHelperShown = 0;
        }
        owner->Log("Helper: prompt \"%s\" for %s\n",
                   action >= 0 && action < kActionCount ? kActionNames[action] : "?",
                   target->name ? target->name : "");
        return;
    }
    // With nothing on screen the request is just forgotten. A visible prompt plays its \"end\"
    // part instead and stays in kDisappearing until the movie sends id 0; a prompt already closing
    // is left to finish.
    if (state == kHidden) {
        entity = nullptr;
        object.Reset();
        action = -1;
    } else if (state == kAppearing || state == kShown) {
        CFlashManager::RestartMovie(movie, "end");
        state = kDisappearing;
        if (inventoryHelperShown) {
            if (h.hideInventoryHelper) h.hideInventoryHelper();
            inventoryHelperShown = 0;
            entity = nullptr;
            object.Reset();
            action = -1;
        }
    }
}

// Ends the prompt at once, without the \"end\" animation, and takes the impossible-action cart and
// the inventory helper with it. It may be called in any state and without a movie.
void CActionHelper::Hide() {
    const CHelperManager::Hooks& h = owner->hooks;
    impossibleTimer = 0.0f;
    SetClipVisible(movie, "/cart", false);
    if (inventoryHelperShown) {
        if (h.hideInventoryHelper) h.hideInventoryHelper();
        inventoryHelperShown = 0;
    }
    if (state != kHidden) {
        if (movie) CFlashManager::Stop(movie);
        state = kHidden;
        fade = 0.0f;
    }
    entity = nullptr;
    object.Reset();
    action = -1;
}

// Opens the cart clip of the helper movie for kImpossibleSeconds, independently of the prompt's
// state. A reason without a text still opens it, with an empty line.
void CActionHelper::ShowImpossible(int32_t reason, CEntity* target) {
    flash::ClipRef cart;
    if (!movie || !movie->player || !flash::Player::FindTarget(movie->player, "/cart", &cart)) return;
    const uint64_t id = ImpossibleText(reason, target);
    const char* text = id && owner->hooks.text ? owner->hooks.text(id) : nullptr;
    // The text is copied into a member, cut to its size, so the buffer linked to the movie
    // variable lives on after this call.
    std::snprintf(impossibleText, sizeof impossibleText, "%s", text ? text : "");
    flash::Player::LinkVariable(movie->player, "/:txt_action_impossible", impossibleText);
    cart.GotoLabel("open", true);
    cart.SetVisible(true);
    impossibleTimer = kImpossibleSeconds;
    owner->Log("Helper: impossible action %d, text 0x%016llX\n", reason, static_cast<unsigned long long>(id));
}

// Fills the movie when it asks for its contents. An action outside the name table leaves the
// movie's action text as it was.
void CActionHelper::Refresh() {
    SetText(movie, "/:bt", "a");
    if (action >= 0 && action < kActionCount) SetText(movie, "/:action", kActionNames[action]);
    CEntity* shownObject = static_cast<CEntity*>(object.value);
    const uint32_t properties =
        shownObject && owner->hooks.objectProperties ? owner->hooks.objectProperties(shownObject) : 0;
    // Properties of 0x5, for example, show icons 0 and 2 (heal and damage1) and hide the other
    // three. Without an object all five are hidden.
    for (int i = 0; i < 5; ++i)
        SetClipVisible(movie, kIcons[i], shownObject && (properties >> i & 1u));
}

void CActionHelper::Update(float realSeconds) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Zero means no cart is open, so \"close\" is played once, on the update where the time runs
    // out.
    if (impossibleTimer > 0.0f) {
        impossibleTimer -= realSeconds;
        if (impossibleTimer <= 0.0f) {
            GotoClip(movie, "/cart", "close", true);
            impossibleTimer = 0.0f;
            owner->Log("Helper: \"/cart\" closes\n");
        }
    }
    if (state == kAppearing) {
        fade += realSeconds * kFadeRate;
        if (fade >= 1.0f) {
            fade = 1.0f;
            state = kShown;
        }
    } else if (state == kDisappearing) {
        fade -= realSeconds * kFadeRate;
        if (fade < 0.0f) fade = 0.0f;
    } else if (state == kEnded) {
        Hide();
    }
}

bool CActionHelper::OnCommand(CFlashMovie*, uint64_t id, const char*) {
    // Only marks the end; the next Update calls Hide, which stops the movie and clears the entity.
    if (id == 0) {
        state = kEnded;
        return true;
    }
    if (id != commandId) return false;
    Refresh();
    return true;
}

// ---- The tip popup --------------------------------------------------------------------------------------

bool CTipPopup::PausesGame() const {
    return owner->PauseBits(kPauseBit);
}

// Sets or clears the popup's bit in the shared pause word, leaving the menus' bits alone, and asks
// for the mouse cursor along with it. Closing paths call this with false even when the tip never
// blocked, so the cursor is released only if this popup holds it.
void CTipPopup::SetPause(bool on) {
    if (owner->hooks.pauseWord) {
        if (on)
            *owner->hooks.pauseWord |= kPauseBit;
        else
            *owner->hooks.pauseWord &= ~kPauseBit;
    }
    if (on)
        g_GeneralUi.RequestCursor(kCursorBit);
    else if (g_GeneralUi.cursorMask & (1u << kCursorBit))
        g_GeneralUi.ReleaseCursor(kCursorBit);
}

void CTipPopup::OpenFrom(const char* label) {
    PlayFrom(movie, label);
    // The tips camera, which would play the pad animation, is not in the game yet.
    g_FlashManager.PlayFrontEndSound("popuppad");
    owner->Log("Tips: popup \"%s\", text 0x%016llX, %.2f s at most, blocking after %.2f s\n", label,
               static_cast<unsigned long long>(text), static_cast<double>(maxDisplay),
               static_cast<double>(blockingAfter));
}

// A new tip replaces the current one at once; there is no queue. A maxDisplay of 0 means no time
// limit, and a negative blockingAfter means the tip never blocks.
void CTipPopup::ShowTip(int32_t newPadAnim, uint64_t newText, float newMaxDisplay, float newBlockingAfter) {
    if (!movie) return;
    if (movie->playing) CFlashManager::Stop(movie);
    const CHelperManager::Hooks& h = owner->hooks;
    padAnim = newPadAnim;
    text = newText;
    maxDisplay = newMaxDisplay;
    blockingAfter = newBlockingAfter;
    timer = 0.0f;
    expandedText[0] = '\0';
    // Stays 0 until the movie sends \"whattips\"; CloseTip uses it to choose between the closing
    // animation and hiding at once.
    shown = 0;
    hasPadAnim = padAnim != 0 && h.padConfiguration && h.padConfiguration() ? 1 : 0;
    // A tip due to block at once does not do so during a cinematic. It opens as a plain tip, and
    // Update makes it block once the cinematic is over, since its timer is already past 0.
    if (blockingAfter == 0.0f && !owner->CinematicPlaying()) {
        state = kBlocking;
        OpenFrom("blocking_tips_in");
        SetPause(true);
    } else {
        state = kShown;
        OpenFrom("start");
    }
}

void CTipPopup::CloseTip() {
    // A blocking tip is not closed from here; it has to be dismissed first, which puts it back in
    // kShown.
    if (state != kShown) return;
    if (movie && movie->playing) {
        if (shown) {
            g_FlashManager.PlayFrontEndSound("popofpad");
            CFlashManager::RestartMovie(movie, "end");
        } else {
            // Nothing was shown yet: the popup is hidden at once and stays closed, as no frame of a
            // stopped movie would end its closing.
            Hide();
            expandedText[0] = '\0';
            return;
        }
    }
    owner->Log("Tips: popup closes after %.2f s\n", static_cast<double>(timer));
    // From here the timer measures the closing: Update hides the popup after kCloseSeconds, unless
    // the movie's id 0 does so sooner.
    state = kClosing;
    SetPause(false);
    blockingAfter = -1.0f;
    timer = 0.0f;
    expandedText[0] = '\0';
}

void CTipPopup::Hide() {
    if (movie && movie->playing) CFlashManager::Stop(movie);
    // Read before the state is overwritten, so that hiding a closed popup logs nothing.
    const bool wasOpen = state != kClosed;
    timer = 0.0f;
    state = kClosed;
    shown = 0;
    blockingAfter = -1.0f;
    SetPause(false);
    if (wasOpen) owner->Log("Tips: popup hidden\n");
}

void CTipPopup::Update(float realSeconds) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!movie || !movie->playing) return;
    const char* source = owner->hooks.text ? owner->hooks.text(text) : nullptr;
    // Expanded again on every update, so a change in the text or its markup appears while the tip
    // is up. The last byte is then forced to zero, which keeps the buffer terminated whatever was
    // written.
    ExpandCommandMarkup(expandedText, kExpandedBytes, source ? source : "");
    expandedText[kExpandedBytes - 1] = '\0';
    if (movie->player) flash::Player::LinkVariable(movie->player, "/:c_infotext", expandedText);
    const CHelperManager::Hooks& h = owner->hooks;
    switch (state) {
        case kShown:
            timer += realSeconds;
            // Blocking is tested before the time limit, so it wins when both fall due together.
            // With blockingAfter 2 and maxDisplay 5, the tip blocks at 2 s, the timer stands still
            // until the dismissal, and the tip closes after about 3 s more. During a cinematic
            // only the time limit applies.
            if (blockingAfter >= 0.0f && timer >= blockingAfter && !owner->CinematicPlaying()) {
                CFlashManager::RestartMovie(movie, "to_blocking");
                SetPause(true);
                state = kBlocking;
                owner->Log("Tips: popup blocks after %.2f s\n", static_cast<double>(timer));
            } else if (maxDisplay != 0.0f && timer >= maxDisplay) {
                CloseTip();
            }
            break;
        case kBlocking:
            // A press meant for a menu over the popup must not dismiss it, hence the test of the
            // menu bits.
            if (!owner->PauseBits(kMenuPause) &&
                ((h.dismissPressed && h.dismissPressed()) || (h.mouseButton0Down && h.mouseButton0Down()))) {
                CFlashManager::RestartMovie(movie, "blocking_tips_moving");
                SetPause(false);
                // Keeps the dismissed tip from blocking again on the next update, as its timer is
                // already past the old limit.
                blockingAfter = -1.0f;
                state = kShown;
                owner->Log("Tips: popup dismissed\n");
            }
            break;
        case kClosing:
            timer += realSeconds;
            if (timer > kCloseSeconds) Hide();
            break;
        default:
            break;
    }
}

void CTipPopup::UpdateInput() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!movie || !movie->playing) return;
    g_FlashManager.UpdateInput(movie, false);
}

bool CTipPopup::OnCommand(CFlashMovie*, uint64_t id, const char*) {
    // Unlike the action helper, the popup is hidden right here, which also lifts its pause.
    if (id == 0) {
        Hide();
        return true;
    }
    if (id != commandId) return false;
    SetText(movie, "/:what_tips", hasPadAnim ? "pad" : "info");
    shown = 1;
    owner->Log("Tips: \"whattips\" answered \"%s\" after %.2f s\n", hasPadAnim ? "pad" : "info",
               static_cast<double>(timer));
    return true;
}

// ---- The manager ----------------------------------------------------------------------------------------

CHelperManager::CHelperManager() : CManagerInterface(kManagerId, "g_HelperManager") {
    // Both screens reach the hooks and the log through their owner, so it is set before either can
    // be used. The command ids are the packed names that OnCommand compares with.
    helper.owner = this;
    popup.owner = this;
    helper.commandId = PackString8ToU64("help_act");
    popup.commandId = PackString8ToU64("whattips");
}

void CHelperManager::Log(const char* format, ...) const {
    if (!log) return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The finished line is passed as an argument, not as the format, so a percent sign in a name
    // is not read as a conversion. Lines over 511 characters are cut.
    log->Message("%s", line);
}

CFlashMovie* CHelperManager::MakeMovie(const char* name, CResourceBank* bank, const ResourceRefList* refs,
                                       CFlashScreen* controller) {
    CFlashMovie* movie = g_FlashManager.CreateMovieFromRefs(name, bank, refs, false);
    if (movie) movie->controller = controller;
    return movie;
}

// Replaces the helper movie; null refs only remove the old one. Hiding comes first because it
// still needs the movie to stop it.
void CHelperManager::SetUpHelperMovie(CResourceBank* bank, const ResourceRefList* refs) {
    if (helper.movie) {
        if (helper.state != CActionHelper::kHidden) helper.Hide();
        DestroyMovie(helper.movie, kHelperSlot);
        helperBank = nullptr;
    }
    if (!refs) return;
    helper.movie = MakeMovie("Helper", bank, refs, &helper);
    // The bank is kept only when the movie was created, and ShowOverlays takes it as the sign that
    // the slot is in use.
    helperBank = helper.movie ? bank : nullptr;
    if (helper.movie) MovieHost().SetOverlay(kHelperSlot, helper.movie->player, helper.movie);
}

void CHelperManager::SetUpTipsMovie(CResourceBank* bank, const ResourceRefList* refs) {
    if (popup.movie) {
        if (popup.state != CTipPopup::kClosed) popup.Hide();
        DestroyMovie(popup.movie, kTipsSlot);
        tipsBank = nullptr;
    }
    if (!refs) return;
    popup.movie = MakeMovie("Tips", bank, refs, &popup);
    tipsBank = popup.movie ? bank : nullptr;
    if (popup.movie) MovieHost().SetOverlay(kTipsSlot, popup.movie->player, popup.movie);
}

void CHelperManager::AdoptMovies(CFlashMovie* helperMovie, CFlashMovie* tipsMovie) {
    // Movies given up keep no pointer to these screens: they may outlive the manager.
    if (helper.movie && helper.movie->controller == &helper) helper.movie->controller = nullptr;
    if (popup.movie && popup.movie->controller == &popup) popup.movie->controller = nullptr;
    // The old movies are let go, not destroyed. Their controllers were cleared above, before the
    // new ones are set, so adopting the same movie again leaves it connected.
    helper.movie = helperMovie;
    popup.movie = tipsMovie;
    if (helperMovie) helperMovie->controller = &helper;
    if (tipsMovie) tipsMovie->controller = &popup;
}

void CHelperManager::ShowActionHelper(CEntity* entity, int32_t action, CEntity* object, bool valid) {
    // A missing hook counts as enabled. When helpers are off, the request is dropped before it
    // touches the prompt's state.
    if (hooks.helpersEnabled && !hooks.helpersEnabled()) return;
    helper.Show(entity, action, object, valid);
}

void CHelperManager::ShowImpossibleAction(int32_t reason, CEntity* entity) {
    helper.ShowImpossible(reason, entity);
}

void CHelperManager::ShowTipPopup(int32_t padAnim, uint64_t text, float maxDisplay, float blockingAfter) {
    if (hooks.tipsEnabled && !hooks.tipsEnabled()) return;
    popup.ShowTip(padAnim, text, maxDisplay, blockingAfter);
}

void CHelperManager::UpdatePass3() {
    ZORVA_ASSERT_MAIN_THREAD();
    const float seconds = RealSeconds();
    const bool phone = hooks.phoneOpen && hooks.phoneOpen();
    const bool screen = hooks.flashScreenOpen && hooks.flashScreenOpen();
    // With no pause both screens advance. Under the popup's own pause only the popup does, unless
    // the phone or a Flash screen is open; otherwise a blocking tip could never see the press that
    // dismisses it and ends the pause. A menu pause alone stops both.
    if (!PauseBits(kAnyPause)) {
        helper.Update(seconds);
        popup.Update(seconds);
    } else if (PauseBits(CTipPopup::kPauseBit) && !phone && !screen) {
        popup.Update(seconds);
    }
}

void CHelperManager::UpdateHudMovies() {
    ZORVA_ASSERT_MAIN_THREAD();
    const bool phone = hooks.phoneOpen && hooks.phoneOpen();
    const bool screen = hooks.flashScreenOpen && hooks.flashScreenOpen();
    // The same gates as in UpdatePass3, so a screen gets input only when it is also being updated.
    if (!PauseBits(kAnyPause)) {
        if (helper.movie && helper.movie->playing) g_FlashManager.UpdateInput(helper.movie, false);
        popup.UpdateInput();
    } else if (PauseBits(CTipPopup::kPauseBit) && !phone && !screen) {
        popup.UpdateInput();
    }
    // Runs even while paused, so the overlay of a movie that has stopped is taken off the screen.
    ShowOverlays();
}

void CHelperManager::ShowOverlays() const {
    // Movies that came through AdoptMovies set no bank, so their slots are not touched on their
    // account.
    if (helperBank) MovieHost().SetOverlayShown(kHelperSlot, helper.movie && helper.movie->playing);
    if (tipsBank) MovieHost().SetOverlayShown(kTipsSlot, popup.movie && popup.movie->playing);
}

void CHelperManager::OnEngineQuit() {
    // Hiding stops the movies and lifts the popup's pause and cursor; the overlays are refreshed
    // afterwards so that they follow the stopped movies. The movies themselves are not destroyed
    // here.
    helper.Hide();
    popup.Hide();
    ShowOverlays();
}
