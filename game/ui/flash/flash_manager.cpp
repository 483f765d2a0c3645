/*
 * Creates, updates and destroys Flash movies and hands them what they share: texts, fonts, control
 * variables and keys. CreateMovie puts a record and its player in one block, links it and binds
 * its resources; Play starts it, UpdateInput advances and draws it, DestroyMovie unlinks and frees
 * it. A changed shared setting is pushed through the movie list, and a new movie gets the current
 * ones when it is created. Commands from a player return through OnMovieCommand, which finds the
 * movie by its player handle. UpdatePass4 refreshes the keys and the pointer before its hook
 * updates the screens.
 */
#include "game/ui/flash/flash_manager.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/flash/oxcflash.h"
#include "engine/platform/contract.h"
#include "engine/platform/memory/memalloc.h"
#include "engine/platform/oxlib.h"
#include "game/core/config/game_config.h"
#include "game/core/progress/options.h"
#include "game/objects/hashes.h"
#include "game/resources/banks/kind_list.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/ref_lists.h"
#include "game/ui/flash/general/general_ui.h"
#include "game/ui/markup/command_markup.h"
#include "game/world/language/language_file.h"

namespace {

// The record's size rounded up to a multiple of 16, so the player behind it starts at a 16-byte
// step from the block's start: a record of 100 bytes would take 112.
constexpr size_t kRecordBytes = (sizeof(CFlashMovie) + 15) & ~size_t(15);

// The players call a plain function, so this one passes the command on to the manager; the user
// value is read as the handle of the player that sent it.
void FlashCommand(const char* command, uintptr_t user) {
    g_FlashManager.OnMovieCommand(command, reinterpret_cast<flash::PlayerHandle>(user));
}

// Copies bits 4 and 5 of the option flags into the movie as 0 or 1: flags of 0x20 give 0 for the
// first variable and 1 for the second. The movie holds copies, so a later change of the flags
// reaches it through ApplyPadLayout.
void SetControlVariables(flash::PlayerHandle player) {
    flash::Player::SetVariableInt(player, "/:pc_config_xbox", (g_Options.flags >> 4) & 1);
    flash::Player::SetVariableInt(player, "/:pc_pgen", (g_Options.flags >> 5) & 1);
}

// The position of the last occurrence of the character, or -1.
int32_t LastOf(const char* text, char c) {
    const char* at = std::strrchr(text, c);
    return at ? int32_t(at - text) : -1;
}

}  // namespace

CFlashManager g_FlashManager;

CFlashManager::CFlashManager() : CManagerInterface(kManagerId, "g_FlashManager", true) {}

CFlashManager::~CFlashManager() = default;

CFlashMovie* FindFlashMovie(flash::PlayerHandle player) {
    // CreateMovie links a record before its player exists, so a null handle could match such a
    // record if it were not turned away here.
    if (!player) return nullptr;
    for (CFlashMovie* m = g_FlashManager.FirstMovie(); m; m = m->next)
        if (m->player == player) return m;
    return nullptr;
}

uint32_t CFlashManager::MovieCount() const {
    uint32_t n = 0;
    for (const CFlashMovie* m = head_; m; m = m->next)
        ++n;
    return n;
}

namespace {

// One number serves two lookups: the group in a reference list and, through KindListIndex, the
// matching list in a bank.
constexpr uint32_t kMovieKind = 1678;

// Whether the list's first movie is bound.
bool HasBoundMovie(const ResourceRefList* refs) {
    const RefGroup* movies = refs ? refs->Group(kMovieKind) : nullptr;
    return movies && movies->count > 0 && movies->items[0].object;
}

// The data of a reference list's first bound movie, found in the bank or its ancestors; null when none.
const void* FindMovieData(const ResourceRefList* refs, const CResourceBank* bank, uint32_t* size) {
    const RefGroup* movies = refs ? refs->Group(kMovieKind) : nullptr;
    const int32_t list = KindListIndex(kMovieKind);
    // A negative list means the banks keep no list for this kind; it must be caught before the
    // cast to size_t below, which would make it a huge index.
    if (!movies || movies->count == 0 || !movies->items[0].object || list < 0 || !bank) return nullptr;
    const void* data = nullptr;
    // The search goes from the given bank up through its parents and stops at the first hit, so
    // the nearest bank's data wins over an ancestor's.
    for (const CResourceBank* b = bank; b && !data; b = b->Parent())
        data = b->KindList(static_cast<size_t>(list)).FindSized(movies->items[0].id, size);
    return data;
}

}  // namespace

// Only the first movie of the list is used. When its data is not found the result is null without
// a log line; the failures logged by CreateMovie come after that point. The same list then
// supplies the textures and sounds.
CFlashMovie* CFlashManager::CreateMovieFromRefs(const char* name, CResourceBank* bank,
                                                const ResourceRefList* refs, bool takesPrimaryKeys) {
    uint32_t size = 0;
    const void* data = FindMovieData(refs, bank, &size);
    if (!data) return nullptr;
    CFlashMovieSource source;
    source.data = static_cast<const uint8_t*>(data);
    source.size = size;
    source.refs = refs;
    return CreateMovie(name, bank, source, takesPrimaryKeys);
}

// Returns null on failure, with nothing left in the list. On success the manager's list holds the
// movie until DestroyMovie, which is also what gives the memory back.
CFlashMovie* CFlashManager::CreateMovie(const char* name, CResourceBank* bank,
                                        const CFlashMovieSource& source, bool takesPrimaryKeys) {
    if (!source.data) return nullptr;
    // The header's counts size the player's block: data that is no movie (a file listed under the wrong
    // kind) is refused before they are read.
    if (!flash::HasMovieMagic(source.data, source.size)) {
        if (log) log->Error("Movie %s refused: its data is no movie\n", name);
        return nullptr;
    }
    flash::MovieHeader header;
    const bool hasHeader = flash::ReadMovieHeader(source.data, source.size, &header);
    // The header decides how much memory the player needs, so it is read before the allocation. An
    // unreadable header gives an arena of 0, and the outcome is then left to Player::Create.
    const uint32_t arena = hasHeader ? flash::Player::ComputeArenaSize(g_oxCFlash.config, header) : 0;
    const size_t playerBytes = sizeof(flash::Player*) + sizeof(flash::Player) + arena;
    // Record and player share this block, so the single MemFree in DestroyMovie releases both.
    void* block = MemAlloc(kRecordBytes + playerBytes);
    if (!block) {
        if (log) log->Error("Movie %s: no memory for %zu bytes\n", name, kRecordBytes + playerBytes);
        return nullptr;
    }
    auto* movie = new (block) CFlashMovie();
    // The record joins the end of the list before its player is made, so a refused player can go
    // through DestroyMovie, which expects a linked record and accepts a null player.
    movie->prev = tail_;
    (tail_ ? tail_->next : head_) = movie;
    tail_ = movie;
    movie->player = flash::Player::Create(static_cast<uint8_t*>(block) + kRecordBytes, playerBytes,
                                          source.data, source.size);
    if (!movie->player) {
        if (log) log->Error("Movie %s refused\n", name);
        DestroyMovie(movie);
        return nullptr;
    }
    movie->name = name ? name : "";
    movie->ownTextBank = source.textBank;
    movie->takesPrimaryKeys = takesPrimaryKeys;
    flash::Player::SetFsCommand(movie->player, &FlashCommand);
    // The language, font bank and control variables were pushed only to movies that existed when
    // they were set, so a new movie has to be given the current ones here.
    ApplyLanguage(movie);
    AttachFontBank(movie);
    if (source.refs) {
        BindMovieBitmaps(movie, bank, *source.refs);
        BindMovieSounds(movie, bank, *source.refs);
    }
    flash::Player::SetVariableInt(movie->player, "/:WhatPlatform", 1);
    SetControlVariables(movie->player);
    if (log)
        log->Message("Movie %s: %u frames, arena %u bytes\n", movie->name, (*movie->player)->root.frameCount,
                     arena);
    return movie;
}

// The textures of the reference go to the bitmaps their file names give: "<...>_<character>.<ext>", or a
// "common" picture shared by every movie under the key its name spells in hex.
void CFlashManager::BindMovieBitmaps(CFlashMovie* movie, const CResourceBank* bank,
                                     const ResourceRefList& refs) {
    const RefGroup* textures = refs.Group(kTextureKind);
    for (int32_t i = 0; textures && i < textures->count; ++i) {
        const RefItem& item = textures->items[i];
        char name[kBankPathCapacity];
        // An item needs both a bound object and a name in the bank: the name is the only link
        // between a texture and its bitmap.
        if (!item.object || !CResourceBank::FindKindItemName(bank, kTextureKind, item.id, name, sizeof name))
            continue;
        const auto texture = reinterpret_cast<uintptr_t>(item.object);
        // The test covers the whole path and is case-sensitive, so a folder called "common" is
        // enough to select the shared key.
        if (std::strstr(name, "common")) {
            uint8_t key[32];
            CommonBitmapKey(name, key);
            flash::Player::BindSharedBitmap(movie->player, key, texture);
        } else {
            flash::Player::BindBitmap(movie->player, BitmapCharacterId(name), texture);
        }
    }
    // A bound bitmap leaves the dictionary until its definition runs: one still there has no texture, and
    // would draw as a blank rectangle (a font atlas's letters as blocks).
    const flash::Player* player = movie->player ? *movie->player : nullptr;
    // This scan only reports, so it is skipped when there is no log.
    for (uint32_t id = 0; player && log && id < player->dictionarySize; ++id) {
        const flash::TagState* state = player->Character(id);
        if (!state || !state->tag) continue;
        const uint32_t type = state->tag->GetType();
        if (type == flash::kTypeBitmap || type == flash::kTypeBitmapShared)
            log->Error("Movie %s: bitmap %u has no texture among its references: drawn blank\n", movie->name,
                       id);
    }
}

// The sounds of the reference go to the sound characters their file names give ("<...>_<character>.<ext>");
// a name that gives another kind of character binds nothing.
void CFlashManager::BindMovieSounds(CFlashMovie* movie, const CResourceBank* bank,
                                    const ResourceRefList& refs) {
    const RefGroup* sounds = refs.Group(kRefKindSound);
    for (int32_t i = 0; sounds && i < sounds->count; ++i) {
        const RefItem& item = sounds->items[i];
        char name[kBankPathCapacity];
        if (!item.object || !CResourceBank::FindKindItemName(bank, kRefKindSound, item.id, name, sizeof name))
            continue;
        // The character number is read by the same rule as for bitmaps, from the digits after the
        // last underscore.
        flash::Player::BindSound(movie->player, BitmapCharacterId(name),
                                 reinterpret_cast<uintptr_t>(item.object));
    }
}

// The record is unlinked first, so while Stop runs the controller's OnClose, FindFlashMovie no
// longer finds this movie and commands from its player are dropped. The player is destroyed before
// the block is freed because it lives inside it. The saved variables belong to the movie and go
// with it. Null is accepted.
void CFlashManager::DestroyMovie(CFlashMovie* movie) {
    if (!movie) return;
    (movie->prev ? movie->prev->next : head_) = movie->next;
    (movie->next ? movie->next->prev : tail_) = movie->prev;
    if (movie->playing) Stop(movie);
    if (movie->savedVariables) MemFree(movie->savedVariables);
    if (movie->player) flash::Player::Destroy(movie->player);
    movie->~CFlashMovie();
    MemFree(movie);
}

void CFlashManager::RegisterMovieLists(const ResourceRefList* movies, const ResourceRefList* companions) {
    ZORVA_ASSERT_MAIN_THREAD();
    // A pair already registered is not counted again, so one UnregisterMovieLists removes it
    // however often it was registered.
    for (int i = 0; i < listCount_; ++i)
        if (lists_[i].movies == movies && lists_[i].companions == companions) return;
    if (listCount_ >= kMovieLists) {
        if (log) log->Error("Flash manager: more than %d movie lists; one is not searched\n", kMovieLists);
        return;
    }
    lists_[listCount_++] = {movies, companions};
}

// Both pointers must match the registered pair; an unknown pair changes nothing.
void CFlashManager::UnregisterMovieLists(const ResourceRefList* movies, const ResourceRefList* companions) {
    for (int i = 0; i < listCount_; ++i) {
        if (lists_[i].movies != movies || lists_[i].companions != companions) continue;
        // The later entries move down one place instead of the last filling the gap, which keeps
        // the registration order that FindMovieResource searches in.
        for (int j = i + 1; j < listCount_; ++j)
            lists_[j - 1] = lists_[j];
        --listCount_;
        return;
    }
}

// The name is compared by its hash, and the first bound match in registration order wins. An item
// with the right id but no object is passed over, so a later list can still supply it.
void* CFlashManager::FindMovieResource(const char* name) const {
    if (!name) return nullptr;
    const uint64_t id = HashStringUpper64(name, int32_t(std::strlen(name)));
    for (int i = 0; i < listCount_; ++i) {
        // Movies and the bitmaps the movies' texts name: every group of the list.
        const ResourceRefList* list = lists_[i].movies;
        for (int32_t g = 0; list && g < list->groupCount; ++g) {
            const RefGroup& group = list->groups[g];
            for (int32_t k = 0; k < group.count; ++k)
                if (group.items[k].id == id && group.items[k].object) return group.items[k].object;
        }
    }
    return nullptr;
}

// Replaces the font movie shared by all movies. The old one is forgotten before the new one is
// checked, so a refused bank leaves none, and passing nulls detaches it without a log line. The
// list and the data are kept by pointer: both must stay valid until the next call. The result is
// true even if the glyph texture is missing, which is only logged.
bool CFlashManager::SetFontBank(const ResourceRefList* refs, const CResourceBank* bank) {
    fontBankRefs_ = nullptr;
    fontMovie_ = nullptr;
    fontMovieSize_ = 0;
    if (HasBoundMovie(refs) && bank) {
        uint32_t size = 0;
        const void* data = FindMovieData(refs, bank, &size);
        if (data && flash::HasMovieMagic(static_cast<const uint8_t*>(data), size)) {
            fontBankRefs_ = refs;
            fontMovie_ = static_cast<const uint8_t*>(data);
            fontMovieSize_ = size;
            if (!FontBankTexture() && log)
                log->Error("Font bank: its glyph texture is not bound: the movies keep their own fonts\n");
        } else if (log) {
            log->Error("Font bank refused: its movie %s\n", data ? "is no movie" : "is not in the bank");
        }
    }
    // This runs after a refusal too: movies that still point at the previous font data must be
    // given the null that replaced it.
    for (CFlashMovie* m = head_; m; m = m->next)
        AttachFontBank(m);
    return fontMovie_ != nullptr;
}

uintptr_t CFlashManager::FontBankTexture() const {
    // fontBankRefs_ is set together with fontMovie_, so testing the movie also guards the list.
    // The first bound texture is the one used, and 0 means none.
    const RefGroup* textures = fontMovie_ ? fontBankRefs_->Group(kTextureKind) : nullptr;
    for (int32_t i = 0; textures && i < textures->count; ++i)
        if (textures->items[i].object) return reinterpret_cast<uintptr_t>(textures->items[i].object);
    return 0;
}

// The texture is read from the bank's list at each attach, so a list the bank binds again is followed.
void CFlashManager::AttachFontBank(CFlashMovie* movie) const {
    flash::Player::AttachSharedMovie(movie->player, fontMovie_, fontMovieSize_, FontBankTexture());
}

// Taking the bank away clears its texts from every movie, which must happen while textBank_ still
// points to it. Replacing one bank by another clears nothing here and only pushes the new texts.
void CFlashManager::SetTextBank(LanguageFile* bank) {
    if (textBank_ && !bank)
        for (CFlashMovie* m = head_; m; m = m->next)
            textBank_->ClearFlashTexts(m->player);
    textBank_ = bank;
    if (bank)
        for (CFlashMovie* m = head_; m; m = m->next)
            ApplyLanguage(m);
}

// Pushes the shared texts first and the movie's own bank second, then sets the text configuration.
// Either bank may be absent.
void CFlashManager::ApplyLanguage(CFlashMovie* movie) {
    if (!movie || !movie->player) return;
    const int32_t language = g_LanguageFileManager.Language();
    if (textBank_) textBank_->PushFlashTexts(language, movie->player);
    if (movie->ownTextBank) movie->ownTextBank->PushFlashTexts(language, movie->player);
    flash::Player* player = *movie->player;
    // These two settings differ by language: 5 gives wideText 1 and scale 2, 6 and 11 give
    // wideText 1 and scale 1, and the others give 0 and 1.
    player->config.wideText = (language == 5 || language == 6 || language == 11) ? 1 : 0;
    player->config.scale = language == 5 ? 2.0f : 1.0f;
}

// Movies do not follow the language by themselves: this has to run after it changes.
void CFlashManager::RefreshLanguage() {
    for (CFlashMovie* m = head_; m; m = m->next)
        ApplyLanguage(m);
}

void CFlashManager::ApplyPadLayout() {
    for (CFlashMovie* m = head_; m; m = m->next)
        SetControlVariables(m->player);
}

// Saved variables go back before the jump, so the target frame starts with them in place. A null
// target means the root, "/". The play argument only reaches GotoFrame: with false the movie still
// counts as playing and is still updated and drawn by UpdateInput. OnOpen comes last, so the
// controller sees the movie already marked as playing.
void CFlashManager::Play(CFlashMovie* movie, const char* target, bool play) {
    if (!movie || !movie->player) return;
    if (movie->savedVariables)
        flash::Player::RestoreVariables(movie->player, movie->savedVariables, movie->savedBytes);
    flash::Player::GotoFrame(movie->player, target ? target : "/", 0, play);
    movie->playing = true;
    movie->restartPending = true;
    if (movie->controller) movie->controller->OnOpen(movie);
}

// The controller hears of the close first, while the movie is still marked as playing. There is no
// test for a movie already stopped, so OnClose is called at each call; DestroyMovie checks the
// mark itself.
void CFlashManager::Stop(CFlashMovie* movie) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!movie) return;
    if (movie->controller) movie->controller->OnClose(movie);
    movie->playing = false;
    movie->restartPending = false;
    if (movie->player) flash::Player::StopRoot(movie->player);
}

// Jumps the root clip to the label without touching restartPending, so unlike after Play the next
// update keeps its elapsed time and its key.
void CFlashManager::RestartMovie(CFlashMovie* movie, const char* label) {
    if (!movie || !movie->player || !label) return;
    flash::Player::GotoClipLabel(movie->player, "/", label, true);
}

// Runs one frame of a playing movie: controller, player update, drawing, controller again. A
// pending quit ends it before any of these. Missing time hooks count as 0 seconds.
void CFlashManager::UpdateInput(CFlashMovie* movie, bool draw) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!movie || !movie->playing || !movie->player) return;
    if (hooks.quitRequested && hooks.quitRequested()) return;
    if (movie->controller) movie->controller->OnPreUpdate(movie);
    float elapsed = hooks.frameSeconds ? hooks.frameSeconds() : 0.0f;
    const float now = hooks.timeSeconds ? hooks.timeSeconds() : 0.0f;
    uint32_t key = 0;
    // The first update after Play runs with no time and no key, so the movie shows its starting
    // frame and the key press that opened it is not also taken as its first input.
    if (movie->restartPending) {
        movie->restartPending = false;
        elapsed = 0.0f;
    } else if ((!modalInputLock || movie->inputWhileModal) && !movie->keyAnswered) {
        key = keys_.KeyFor(movie->takesPrimaryKeys);
    }
    // The mark withholds the key for a single update, so it is cleared whether or not there was a
    // key to withhold.
    movie->keyAnswered = false;
    flash::Player::Update(movie->player, key, elapsed, now);
    // A command may have destroyed the movie's player: nothing more of it is touched then.
    if (!FindFlashMovie(movie->player)) return;
    if (draw)
        flash::Player::Draw(movie->player, movie->viewport[0], movie->viewport[1], movie->viewport[2],
                            movie->viewport[3]);
    if (movie->controller) movie->controller->OnPostUpdate(movie);
}

// The screen takes the first empty slot; when all are taken it is not added. Each filled slot is
// called for every command, so a screen should be added once.
void CFlashManager::AddListener(CFlashMovie* movie, CFlashScreen* screen) {
    if (!movie || !screen) return;
    for (CFlashScreen*& slot : movie->listeners)
        if (!slot) {
            slot = screen;
            return;
        }
}

// Turns a point given in screen fractions into movie pixels, in place. With a stage of 12800 twips
// (640 pixels) and a viewport starting at 0.25 and 0.5 wide, an x of 0.5 becomes (0.5 - 0.25) /
// 0.5 * 640 = 320. An axis on which the viewport has no size gives 0. Points outside the viewport
// are not clamped.
void CFlashManager::ViewportToMovie(const CFlashMovie* movie, float* x, float* y) {
    if (!movie || !movie->player || !x || !y) return;
    const flash::MovieHeader& header = (*movie->player)->header;
    const float w = movie->viewport[2], h = movie->viewport[3];
    // The frame's size in whole pixels (twips / 20).
    const float frameW = float(int32_t(header.stageWidth / 20.0f));
    const float frameH = float(int32_t(header.stageHeight / 20.0f));
    *x = w != 0.0f ? (*x - movie->viewport[0]) / w * frameW : 0.0f;
    *y = h != 0.0f ? (*y - movie->viewport[1]) / h * frameH : 0.0f;
}

// Takes screen pixels and first makes them fractions, the unit of the viewport: 640 on a screen
// 1280 wide is 0.5. Without a usable screen size the point becomes 0, 0, which also avoids a
// division by zero.
void CFlashManager::ScreenToMovie(const CFlashMovie* movie, float* x, float* y) const {
    if (!movie || !x || !y) return;
    uint32_t width = 0, height = 0;
    if (!hooks.screenPixels || !hooks.screenPixels(&width, &height) || !width || !height) {
        *x = *y = 0.0f;
        return;
    }
    *x /= float(width);
    *y /= float(height);
    ViewportToMovie(movie, x, y);
}

void CFlashManager::OnMovieCommand(const char* command, flash::PlayerHandle player) {
    if (!command) return;
    if (logFsCommands && log) log->Message("FSCommand \"%s\"\n", command);
    // Sound commands are handled before the movie lookup, so they play whichever player sent them:
    // "sndp:click" plays "click". The length test makes a bare "sndp:" an ordinary command.
    if (std::strlen(command) > 5 && std::strncmp(command, "sndp:", 5) == 0) {
        PlayFrontEndSound(command + 5);
        return;
    }
    CFlashMovie* movie = FindFlashMovie(player);
    if (!movie) return;
    const uint64_t id = PackString8ToU64(command);
    // Every screen sees every command; what they answer is not combined.
    if (movie->controller) movie->controller->OnCommand(movie, id, command);
    for (CFlashScreen* listener : movie->listeners)
        if (listener) listener->OnCommand(movie, id, command);
}

// Under the modal lock this is false for everyone, even for movies whose inputWhileModal lets
// UpdateInput give them keys.
bool CFlashManager::IsKeyPressed(uint32_t key, bool takesPrimaryKeys) const {
    return !modalInputLock && keys_.KeyFor(takesPrimaryKeys) == key;
}

void CFlashManager::OnEngineCreate() {
    exitCommandId = PackString8ToU64("exit");
    logFsCommands = g_GameConfig.Flash.DebugLogFsCommands;
    AcquirePipeline();
}

void CFlashManager::OnEngineDestroy() {
    // The voices are released before the pipeline, and the font bank is detached last from the
    // movies still in the list.
    for (int i = 0; i < kVoices; ++i)
        ReleaseVoice(i, true);
    ReleasePipeline();
    SetFontBank(nullptr, nullptr);
}

void CFlashManager::OnEngineStart() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Texts are pushed again here for movies created before the engine started.
    RefreshLanguage();
    g_GeneralUi.OnEngineStart();
}

// The world reset stops every front-end voice at once.
void CFlashManager::OnCheckpoint(bool restarting) {
    (void)restarting;
    for (int i = 0; i < kVoices; ++i)
        ReleaseVoice(i, true);
}

// The order matters: the hook comes last, so the screens it updates see this frame's cursor, keys
// and cleared pointer record.
void CFlashManager::UpdatePass4() {
    ZORVA_ASSERT_MAIN_THREAD();
    g_GeneralUi.UpdateCursor();
    keys_.Update(hooks.frameSeconds ? hooks.frameSeconds() : 0.0f);
    // The game marks the pointer record before the movies update; the player never does.
    g_oxCFlash.pointer.noHitYet = 1;
    g_oxCFlash.pointer.hitButton = nullptr;
    if (hooks.updateScreens) hooks.updateScreens();
}

void CFlashManager::OnBankLoaded(CResourceBank* bank) {
    if (hooks.bankLoaded) hooks.bankLoaded(bank);
}

void CFlashManager::OnBankUnloading(CResourceBank* bank) {
    // The hook runs before the voices are released. The release does not look at which bank a
    // voice plays from: all of them stop.
    if (hooks.bankUnloading) hooks.bankUnloading(bank);
    // The voices play the banks' data in place: none outlives a bank that goes.
    for (int i = 0; i < kVoices; ++i)
        ReleaseVoice(i, true);
}

// Reads the decimal digits between the last underscore and the last dot: "menu_12.dds" gives 12
// and "menu_12b.dds" also gives 12, since reading stops at the first other character. A name
// without that shape, or without a digit after the underscore, gives 0.
uint32_t BitmapCharacterId(const char* fileName) {
    if (!fileName) return 0;
    const int32_t underscore = LastOf(fileName, '_'), dot = LastOf(fileName, '.');
    if (underscore < 0 || dot < 0 || dot <= underscore) return 0;
    uint32_t id = 0;
    for (int32_t i = underscore + 1; i < dot; ++i) {
        const char c = fileName[i];
        if (c < '0' || c > '9') break;
        id = id * 10 + uint32_t(c - '0');
        // Testing after each digit also keeps the sum from overflowing: the largest value that can
        // be built is 65535 * 10 + 9.
        if (id > 0xFFFFu) return 0;  // no character has such an id
    }
    return id;
}

// Packs the file name, without folder and extension, into bytes of two hex digits, high digit
// first: "common\0a1b.dds" gives 0x0A, 0x1B and then zeros. Characters past the 64th are ignored,
// and a null name leaves the key all zero.
void CommonBitmapKey(const char* fileName, uint8_t key[32]) {
    std::memset(key, 0, 32);
    if (!fileName) return;
    const int32_t slash = LastOf(fileName, '\\'), dot = LastOf(fileName, '.');
    const int32_t end = dot >= 0 ? dot : int32_t(std::strlen(fileName));
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        // A character that is no hex digit counts as 0 and does not stop the reading.
        return 0;
    };
    int byte = 0;
    // Without a backslash LastOf gives -1, so the reading starts at character 0.
    for (int32_t i = slash + 1; i < end && byte < 32; i += 2) {
        const int hi = nibble(fileName[i]);
        // An odd last digit becomes the high half of its byte: "a1f" gives 0xA1, 0xF0.
        const int lo = i + 1 < end ? nibble(fileName[i + 1]) : 0;
        key[byte++] = uint8_t(hi << 4 | lo);
    }
}
