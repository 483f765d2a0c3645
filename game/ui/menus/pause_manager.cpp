#include "game/ui/menus/pause_manager.h"

#include <strings.h>

#include <cstring>

#include "engine/flash/oxcflash.h"
#include "engine/flash/player/player.h"
#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "game/resources/banks/kind_list.h"
#include "game/resources/banks/resource_bank.h"
#include "game/ui/flash/general/general_ui.h"
#include "game/ui/markup/command_markup.h"
#include "game/ui/menus/loading_anim.h"
#include "game/ui/movie_host.h"
#include "game/ui/user_files/user_files.h"

CPauseManager g_PauseManager;

namespace {

constexpr int32_t kLoadSlotContinue = 5;

constexpr const char* kScreenNames[CPauseManager::kScreenCount] = {
    "in-game menu", "front end",      "options", "video gallery",
    "attract wait", "chapter select", "credits", "end of chapter"};

void* const kNoChapter = reinterpret_cast<void*>(intptr_t(-1));

// Host slots the menu movies are drawn in, over the head-up movie, the General movie on top.
enum : int { kMainSlot = 0, kChapterSlot = 1, kGeneralSlot = 2 };

// The command words of the main menu, in the order of the table.
enum MainCommand : int {
    kCmdResume,
    kCmdNewGame,
    kCmdContinueIn,
    kCmdChaptersIn,
    kCmdCreditsIn,
    kCmdCredits,
    kCmdQuit,
    kCmdExit,
    kCmdContinueGame,
    kCmdPopNew,
    kCmdPopQuit,
    kCmdPopExit,
    kCmdPopLoad,
    kCmdPopSave,
    kCmdSkipPopupValid,
    kCmdPopOptions,
    kCmdFlashSync,
    kCmdOptionsIn,
    kCmdOptionsOut,
    kCmdSkipMenu,
    kCmdSkipClose,
    kCmdTestContinue,
    kCmdTestChapter,
    kCmdTestNewGame,
    kCmdMainBlock,
    kCmdMainCommandCount
};
constexpr const char* kMainCommands[kCmdMainCommandCount] = {
    "resume",  "newgame",  "cont_in",  "chap_in",  "cred_in",  "credits",  "quit",    "exit",     "contgame",
    "popnew",  "popquit",  "popexit",  "popload",  "popsave",  "skpopval", "pop_opt", "fla_sync", "opt_in",
    "opt_out", "skipmenu", "skipclos", "testcont", "testchap", "testnewg", "mainbloc"};

uint64_t s_mainIds[kCmdMainCommandCount];
bool s_mainIdsPacked = false;

void PackMainCommands() {
    if (s_mainIdsPacked) return;
    for (int i = 0; i < kCmdMainCommandCount; ++i)
        s_mainIds[i] = PackString8ToU64(kMainCommands[i]);
    s_mainIdsPacked = true;
}

void SetVariable(CFlashMovie* movie, const char* path, int32_t value) {
    if (movie && movie->player) flash::Player::SetVariableInt(movie->player, path, value);
}

void PlayLabel(CFlashMovie* movie, const char* label) {
    if (movie && movie->player) {
        flash::Player::GotoClipLabel(movie->player, "/", label, true);
        movie->playing = true;
    }
}

void GotoClip(CFlashMovie* movie, const char* clip, const char* label) {
    if (movie && movie->player) flash::Player::GotoClipLabel(movie->player, clip, label, true);
}

}  // namespace

// ---- The General screen ---------------------------------------------------------------------------------

CGeneralScreen::CGeneralScreen()
    : gein_(PackString8ToU64("gein")),
      geou_(PackString8ToU64("geou")),
      avva_(PackString8ToU64("avva")),
      avca_(PackString8ToU64("avca")),
      wend_(PackString8ToU64("wend")) {}

bool CGeneralScreen::OnCommand(CFlashMovie*, uint64_t id, const char*) {
    if (id == gein_) {
        g_FlashManager.modalInputLock = true;
    } else if (id == geou_) {
        g_GeneralUi.EndWarningPopup();
    } else if (id == avva_) {
        g_GeneralUi.SetPopupResult(CGeneralUi::kValid);
    } else if (id == avca_) {
        g_GeneralUi.SetPopupResult(CGeneralUi::kCancel);
    } else if (id == wend_) {
        if (!g_GeneralUi.IsPopupOpen()) g_FlashManager.modalInputLock = false;
        g_GeneralUi.OnWaitingEnded();
    } else {
        return false;
    }
    return true;
}

// ---- The main menu screen -------------------------------------------------------------------------------

bool CMainMenuScreen::OnCommand(CFlashMovie*, uint64_t id, const char* text) {
    return g_PauseManager.OnMainMenuCommand(id, text);
}

uintptr_t CMainMenuScreen::MapTexture(CFlashMovie*, uintptr_t texture) {
    uintptr_t& replacement = g_PauseManager.gallery.replacement;
    if (!replacement) return texture;
    const uintptr_t out = replacement;
    replacement = 0;
    return out;
}

void CMainMenuScreen::OnBeginDrawClip(CFlashMovie*, const char* clip, int32_t) {
    // The playing movie's picture in place of the next texture drawn: the gallery's preview, or behind the
    // front end its background movie (the front end's page holds its own "lure" clip, gone while the
    // gallery's page shows).
    const bool moviePage =
        g_PauseManager.IsOpen(CPauseManager::kGallery) || g_PauseManager.IsOpen(CPauseManager::kFrontEndMenu);
    if (moviePage && clip && strcasecmp(clip, "lure") == 0)
        g_PauseManager.gallery.replacement =
            g_PauseManager.hooks.movieTexture ? g_PauseManager.hooks.movieTexture() : 0;
}

// ---- The manager ----------------------------------------------------------------------------------------

CPauseManager::CPauseManager() : CManagerInterface(kManagerId, "g_PauseManager", true) {
    PackMainCommands();
}

CFlashMovie* CPauseManager::MakeMovie(const char* name, const ResourceRefList* refs, CResourceBank* bank,
                                      CFlashScreen* controller) {
    CFlashMovie* movie = g_FlashManager.CreateMovieFromRefs(name, bank, refs, true);
    if (movie) movie->controller = controller;
    return movie;
}

void CPauseManager::DestroyMovie(CFlashMovie*& movie) {
    if (!movie) return;
    if (movie->playing) CFlashManager::Stop(movie);
    for (int slot : {kMainSlot, kChapterSlot, kGeneralSlot})
        if (MovieHost().Overlay(slot) == movie->player) MovieHost().SetOverlay(slot, nullptr, nullptr);
    g_FlashManager.DestroyMovie(movie);
    movie = nullptr;
}

void CPauseManager::LoadGeneralMovie(const ResourceRefList* refs, CResourceBank* bank) {
    if (generalMovie_) {
        // The cursor and popups forget the movie before it goes.
        g_GeneralUi.movie = nullptr;
        DestroyMovie(generalMovie_);
    }
    movieBanks_[0] = nullptr;
    if (!refs) return;
    generalMovie_ = MakeMovie("General", refs, bank, &generalScreen_);
    movieBanks_[0] = generalMovie_ ? bank : nullptr;
    if (!generalMovie_) return;
    generalMovie_->inputWhileModal = true;
    CFlashManager::Play(generalMovie_, nullptr, true);
    generalMovie_->playing = true;
    g_GeneralUi.movie = generalMovie_;
    MovieHost().SetOverlay(kGeneralSlot, generalMovie_->player, generalMovie_);
}

void CPauseManager::LoadMainMenuMovie(const ResourceRefList* refs, CResourceBank* bank) {
    if (mainMovie_) DestroyMovie(mainMovie_);
    movieBanks_[1] = nullptr;
    if (!refs) return;
    mainMovie_ = MakeMovie("MainMenu", refs, bank, &mainScreen_);
    movieBanks_[1] = mainMovie_ ? bank : nullptr;
    if (mainMovie_) MovieHost().SetOverlay(kMainSlot, mainMovie_->player, mainMovie_);
}

void CPauseManager::LoadChapterMovie(const ResourceRefList* refs, CResourceBank* bank) {
    if (chapterMovie_) DestroyMovie(chapterMovie_);
    movieBanks_[2] = nullptr;
    if (!refs) return;
    chapterMovie_ = MakeMovie("Chapters", refs, bank, chapterScreen_);
    movieBanks_[2] = chapterMovie_ ? bank : nullptr;
    if (chapterMovie_) MovieHost().SetOverlay(kChapterSlot, chapterMovie_->player, chapterMovie_);
}

void CPauseManager::AdoptMovies(CFlashMovie* general, CFlashMovie* main, CFlashMovie* chapters) {
    generalMovie_ = general;
    mainMovie_ = main;
    chapterMovie_ = chapters;
    if (general) general->controller = &generalScreen_;
    if (main) main->controller = &mainScreen_;
    if (chapters) chapters->controller = chapterScreen_;
    g_GeneralUi.movie = general;
    for (const CResourceBank*& bank : movieBanks_)
        bank = nullptr;
}

void CPauseManager::ReleaseBankMovies(const CResourceBank* bank) {
    if (!bank) return;
    if (movieBanks_[0] == bank) LoadGeneralMovie(nullptr, nullptr);
    if (movieBanks_[1] == bank) {
        // The screens of the main movie close with it.
        for (int32_t screen : {kInGame, kFrontEndMenu, kEndChapter})
            if (IsOpen(screen)) CloseMainScreen(screen);
        LoadMainMenuMovie(nullptr, nullptr);
    }
    if (movieBanks_[2] == bank) {
        for (int32_t screen : {kChapters, kCredits})
            if (IsOpen(screen)) CloseChapterScreen(screen);
        LoadChapterMovie(nullptr, nullptr);
    }
}

// ---- Screens --------------------------------------------------------------------------------------------

void CPauseManager::RequestScreen(int32_t screen) {
    if (screen < 0 || screen >= kScreenCount) return;
    const uint32_t bit = 1u << screen;
    closeRequests &= ~bit;
    if (!(openMask & bit)) openRequests |= bit;
}

void CPauseManager::CloseScreen(int32_t screen) {
    if (screen < 0 || screen >= kScreenCount) return;
    const uint32_t bit = 1u << screen;
    if (openMask & bit) closeRequests |= bit;
}

void CPauseManager::CloseAll() {
    closeRequests |= openMask;
}

void CPauseManager::OnPauseRequest() {
    pauseAsked = true;
    if (IsOpen(kInGame)) {
        CloseAll();
        RequestScreen(kInGame);
        // Its closing animation ends with the movie's "quit", which takes the game back to the front end.
        GotoClip(mainMovie_, "/mainmenu", "close");
    } else if (openMask) {
        GotoClip(mainMovie_, "/mainmenu", "close");
    } else {
        rememberedChapter = CurrentChapter();
    }
}

void CPauseManager::OnLeaveRequest() {
    if (openMask && !IsOpen(kOptions)) {
        if (rememberedChapter != CurrentChapter())
            GotoClip(mainMovie_, IsOpen(kOptions) ? "/options" : "/mainmenu", "back_from_warning");
    } else if (!openMask && hooks.flowRequest && hooks.flowRequest() == 4) {
        RequestScreen(kEndChapter);
        if (hooks.setFlowRequest) hooks.setFlowRequest(5);
    }
}

void CPauseManager::OpenStartScreen() {
    RequestScreen(kFrontEndMenu);
    // Once a run: the front end that play quits to shows its own page at once.
    if (startScreenOffered) return;
    startScreenOffered = true;
    RequestScreen(kAttract);
}

bool CPauseManager::IsChapterMenuOpen() {
    return openMask != 0 && rememberedChapter == CurrentChapter();
}

void CPauseManager::Opened(int32_t screen) {
    openMask |= 1u << screen;
    openRequests &= ~(1u << screen);
    if (log) log->Message("Menus: %s open\n", kScreenNames[screen]);
}

void CPauseManager::Closed(int32_t screen) {
    openMask &= ~(1u << screen);
    closeRequests &= ~(1u << screen);
    if (log) log->Message("Menus: %s closed\n", kScreenNames[screen]);
}

void CPauseManager::SetMenuFlags(uint32_t flags) {
    menuFlags = flags;
    if (hooks.setMenuFlags) hooks.setMenuFlags(flags);
}

void CPauseManager::OpenInGameMenu() {
    rememberedChapter = kNoChapter;
    CFlashMovie* movie = mainMovie_;
    SetVariable(movie, "/:IsMainInGame", 1);
    SetVariable(movie, "/:IsContinue", 0);
    SetVariable(movie, "/:lock_languages", 1);
    const bool saved = hooks.saveFileExists ? hooks.saveFileExists() : false;
    SetVariable(movie, "/:LockLoad", saved ? 0 : 1);
    SetMenuFlags(kMenuFlagInGame);
    PlayLabel(movie, "main_in");
    g_GeneralUi.RequestCursor(0);
}

void CPauseManager::OpenFrontEnd() {
    CFlashMovie* movie = mainMovie_;
    SetVariable(movie, "/:IsMainInGame", 0);
    SetVariable(movie, "/:IsContinue", 0);
    SetVariable(movie, "/:lock_languages", 0);
    SetMenuFlags(kMenuFlagFrontEnd);
    g_GeneralUi.RequestCursor(0);
    frontEndShown = false;
    if (creditsDirect) {
        creditsDirect = false;
        PlayLabel(movie, "direct_credits");
        RequestScreen(kCredits);
    } else if (openRequests & (1u << kAttract)) {
        // The start screen shows first: the front end's own page waits for the start-up flow's end. The
        // movie's "main_in" outside play is its start screen, as the answers of the start-up popups have it.
        PlayLabel(movie, "main_in");
    } else {
        PlayLabel(movie, "main_open");
        g_UserSysInterface.SetState(35);
        // The game starts at its front end without the attract wait's load, which would offer Continue:
        // the front end asks the save itself.
        g_UserSysInterface.RefreshMenuFlags();
    }
}

void CPauseManager::OpenEndOfChapter() {
    SetVariable(mainMovie_, "/:IsMainInGame", 1);
    SetMenuFlags(kMenuFlagInGame);
    PlayLabel(mainMovie_, "end_of_chapter");
    g_GeneralUi.RequestCursor(0);
}

// Bits 0, 1 and 7: the main movie stops, and the game resumes or starts the chosen chapter.
void CPauseManager::CloseMainScreen(int32_t screen) {
    Closed(screen);
    // Before a chapter starts: its movies must not queue behind a background that never ends.
    if (screen == kFrontEndMenu && hooks.stopBackgroundMovie) hooks.stopBackgroundMovie();
    g_GeneralUi.ReleaseCursor(0);
    CFlashManager::Stop(mainMovie_);
    SetMenuFlags(0);
    void* chosen = chosenChapter;
    chosenChapter = nullptr;
    if (!chosen && g_UserSysInterface.State() == 29) {
        if (hooks.reloadChapter) hooks.reloadChapter();
        g_UserSysInterface.SetState(31);
    } else if (chosen && hooks.startChapter) {
        hooks.startChapter(chosen);
    } else if (screen == kInGame && leavingToFrontEnd) {
        leavingToFrontEnd = false;
        if (hooks.leaveToFrontEnd) hooks.leaveToFrontEnd();
    }
}

// Bits 5 and 6: the chapter movie stops and the main movie goes back to its first frame and plays.
void CPauseManager::CloseChapterScreen(int32_t screen) {
    Closed(screen);
    CFlashManager::Stop(chapterMovie_);
    if (mainMovie_ && mainMovie_->player) {
        flash::Player::GotoFrame(mainMovie_->player, "/", 0, true);
        mainMovie_->playing = true;
    }
}

void CPauseManager::RunIdleRule() {
    const bool frontEndIdle =
        IsOpen(kFrontEndMenu) && !IsOpen(kOptions) && !IsOpen(kChapters) && !IsOpen(kCredits);
    const bool attractIdle = IsOpen(kAttract) && g_UserSysInterface.State() == 0;
    if (!frontEndIdle && !attractIdle) {
        idleTimer = 0.0f;
        return;
    }
    if (hooks.anyInputActive && hooks.anyInputActive()) {
        idleTimer = 0.0f;
        return;
    }
    idleTimer += FrameSeconds();
    const float limit = frontEndIdle ? kIdleSeconds : kAttractIdleSeconds;
    if (idleTimer < limit) return;
    idleTimer = 0.0f;
    if (mainMovie_ && mainMovie_->player) flash::Player::GotoFrame(mainMovie_->player, "/", 0, false);
    if (hooks.acceptsIdleChange && !hooks.acceptsIdleChange()) return;
    CloseScreen(frontEndIdle ? kFrontEndMenu : kAttract);
    g_UserSysInterface.SetState(35);
}

// A menu key pressed on the start screen begins the start-up load (load mode 1), the start screen still
// open so that the load knows it runs at start; the start-up flow's end closes it. The key of the frame the
// start screen showed in (the answer of a popup over it) is not a new press.
void CPauseManager::RunStartScreen() {
    CUserSysInterface& machine = g_UserSysInterface;
    const bool shown = IsOpen(kAttract) && !(closeRequests & (1u << kAttract)) && machine.State() == 0 &&
                       !machine.step && !g_GeneralUi.IsPopupOpen();
    const bool ready = startScreenReady;
    startScreenReady = shown;
    if (!shown || !ready || g_FlashManager.modalInputLock || !g_FlashManager.KeyFor(true)) return;
    if (log) log->Message("Menus: start screen left\n");
    machine.SetLoadMode(1);
    machine.SetState(10);
}

void CPauseManager::ServeCloseRequests() {
    const bool allowed = !hooks.menusAllowed || hooks.menusAllowed();
    if (!allowed) closeRequests |= openMask;
    if (closeRequests & (1u << kOptions)) Closed(kOptions);
    if (closeRequests & (1u << kGallery)) {
        // Closed with the menus as by its own word: the preview stops.
        gallery.Close();
        Closed(kGallery);
    }
    for (int32_t screen : {kChapters, kCredits})
        if (closeRequests & (1u << screen)) CloseChapterScreen(screen);
    for (int32_t screen : {kInGame, kFrontEndMenu, kEndChapter})
        if (closeRequests & (1u << screen)) CloseMainScreen(screen);
    if (closeRequests & (1u << kAttract)) {
        Closed(kAttract);
        // The start-up flow has ended: the front end shows its own page.
        if (IsOpen(kFrontEndMenu)) g_UserSysInterface.RefreshMenuFlags();
    }
}

bool CPauseManager::OnMainMenuCommand(uint64_t id, const char* text) {
    int command = 0;
    while (command < kCmdMainCommandCount && s_mainIds[command] != id)
        ++command;
    CUserSysInterface& machine = g_UserSysInterface;
    switch (command) {
        case kCmdResume:
            CloseAll();
            if (machine.State() == 30) machine.SetState(35);
            return true;
        case kCmdNewGame:
            rememberedChapter = nullptr;
            CloseAll();
            StartNewGame();
            return true;
        case kCmdContinueIn:
            if (machine.GetLoadMode() == kLoadSlotContinue) {
                machine.SetState(23);
            } else {
                // The load of the save file itself (mode 1): without it the load step reads nothing and
                // the game went on from the front end's own chapter.
                machine.SetLoadMode(1);
                machine.SetState(10);
                machine.continuing = true;
            }
            return true;
        case kCmdChaptersIn:
            RequestScreen(kChapters);
            return true;
        case kCmdCreditsIn:
        case kCmdCredits:
            RequestScreen(kCredits);
            return true;
        case kCmdQuit:
            rememberedChapter = nullptr;
            // From play the game goes back to its front end once the in-game menu has closed.
            leavingToFrontEnd = IsOpen(kInGame);
            CloseAll();
            if (machine.State() == 30) machine.SetState(35);
            return true;
        case kCmdExit:
            CloseAll();
            RequestQuit();
            return true;
        case kCmdContinueGame:
            // The attract wait closes; the open pages still see the word.
            CloseScreen(kAttract);
            return OfferToPages(id, text);
        case kCmdPopNew:
            machine.SetState(2);
            return true;
        case kCmdPopQuit:
            machine.SetState(8);
            return true;
        case kCmdPopExit:
            machine.SetState(39);
            machine.step = true;
            return true;
        case kCmdPopLoad:
            machine.SetState(5);
            return true;
        case kCmdPopSave:
            machine.SetState(4);
            return true;
        case kCmdSkipPopupValid:
            machine.SetState(6);
            return true;
        case kCmdPopOptions:
            machine.SetState(15);
            return true;
        case kCmdFlashSync:
            machine.SetState(30);
            return true;
        case kCmdOptionsIn:
            RequestScreen(kOptions);
            return true;
        case kCmdOptionsOut:
            CloseScreen(kOptions);
            return true;
        case kCmdSkipMenu:
            RequestScreen(kGallery);
            gallery.Open(mainMovie_);
            return true;
        case kCmdSkipClose:
            gallery.Close();
            CloseScreen(kGallery);
            return true;
        case kCmdTestContinue:
        case kCmdTestChapter:
            machine.SetState(37);
            machine.step = true;
            return true;
        case kCmdTestNewGame:
            machine.SetState(38);
            machine.step = true;
            return true;
        case kCmdMainBlock:
            machine.mainMenuBlocked = true;
            return true;
        default:
            return OfferToPages(id, text);
    }
}

bool CPauseManager::OfferToPages(uint64_t id, const char* text) {
    // The options pages take the other words while they are shown, or while the start-up flow shows the
    // brightness page; then the video gallery while it is open. The gallery counts as open from its own
    // word on: a movie catching up on a slow frame runs the gallery page's first frames, and their words,
    // in the same update as "skipmenu", before the screen's bit has moved from the requests to the open
    // screens, and those words must not be lost.
    if ((IsOpen(kOptions) || g_UserSysInterface.State() == 3) && options.HandleCommand(mainMovie_, id, text))
        return true;
    const bool galleryShown = IsOpen(kGallery) || (openRequests & (1u << kGallery));
    return galleryShown && gallery.OnCommand(mainMovie_, id);
}

// ---- IUserSysServices -----------------------------------------------------------------------------------

void CPauseManager::StartNewGame() {
    rememberedChapter = nullptr;
    if (hooks.startNewGame) hooks.startNewGame();
}

void CPauseManager::RequestQuit() {
    if (hooks.requestQuit) hooks.requestQuit();
}

void CPauseManager::BeginLoadingAnim(int32_t owner) {
    g_LoadingAnim.Begin(owner);
}

void CPauseManager::EndLoadingAnim(int32_t owner) {
    g_LoadingAnim.End(owner);
}

bool CPauseManager::IsLoadingAnimRunning() {
    return g_LoadingAnim.IsActive();
}

void CPauseManager::ResetChapterStates() {
    if (hooks.resetChapterStates) hooks.resetChapterStates();
}

bool CPauseManager::HasContinuableChapter() {
    return hooks.hasContinuableChapter && hooks.hasContinuableChapter();
}

bool CPauseManager::AreInputDevicesPresent() {
    return !hooks.inputDevicesPresent || hooks.inputDevicesPresent();
}

size_t CPauseManager::BoundDevices(const void** devices, int32_t* types, size_t max) {
    return hooks.boundDevices ? hooks.boundDevices(devices, types, max) : 0;
}

bool CPauseManager::IsDeviceConnected(const void* device) {
    return !hooks.deviceConnected || hooks.deviceConnected(device);
}

// ---- Manager slots --------------------------------------------------------------------------------------

void CPauseManager::OnEngineQuit() {
    // The world reset closes the menus at once.
    for (int32_t screen : {kInGame, kFrontEndMenu, kEndChapter})
        if (IsOpen(screen)) CloseMainScreen(screen);
    for (int32_t screen : {kChapters, kCredits})
        if (IsOpen(screen)) CloseChapterScreen(screen);
    if (IsOpen(kGallery)) gallery.Close();
    const uint32_t pages = (1u << kOptions) | (1u << kGallery) | (1u << kAttract);
    openMask &= ~pages;
    closeRequests &= ~pages;
}

void CPauseManager::UpdatePass2() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The cursor's shape is worked out again from the buttons of this frame.
    g_oxCFlash.pointer.lastState = 0;
}

void CPauseManager::UpdatePass3() {
    ZORVA_ASSERT_MAIN_THREAD();
    const bool allowed = !hooks.menusAllowed || hooks.menusAllowed();
    if (!allowed) {
        openRequests = 0;
    } else if (!IsOpen(kInGame) && !IsOpen(kFrontEndMenu) && hooks.pausePressed && hooks.pausePressed()) {
        RequestScreen(kInGame);
    }
    // A run that ends at the menu ends even when the bank gave no menu to show.
    if (!mainMovie_ && (openRequests & (1u << kFrontEndMenu)) && hooks.onFrontEndShown) {
        void (*shown)() = hooks.onFrontEndShown;
        hooks.onFrontEndShown = nullptr;
        shown();
    }
    if (!openMask) {
        // The open functions do nothing without the main movie: the request stays.
        if (mainMovie_) {
            for (int32_t screen : {kEndChapter, kFrontEndMenu, kInGame}) {
                if (!(openRequests & (1u << screen))) continue;
                Opened(screen);
                if (screen == kEndChapter)
                    OpenEndOfChapter();
                else if (screen == kFrontEndMenu)
                    OpenFrontEnd();
                else
                    OpenInGameMenu();
                break;
            }
        }
    } else {
        RunIdleRule();
        for (int32_t screen : {kChapters, kCredits, kOptions, kGallery, kAttract}) {
            if (!(openRequests & (1u << screen))) continue;
            if (screen == kChapters || screen == kCredits) {
                if (!chapterMovie_) continue;
                Opened(screen);
                if (screen == kChapters) {
                    CFlashManager::Play(chapterMovie_, nullptr, true);
                } else {
                    flash::Player::GotoClipLabel(chapterMovie_->player, "/", "credits_in", true);
                    chapterMovie_->playing = true;
                }
                continue;
            }
            if (screen == kOptions) SetVariable(mainMovie_, "/:options_modified", 0);
            Opened(screen);
            if (screen == kAttract) {
                // The start screen's messages (a display mode to confirm or a mode that was restored).
                g_UserSysInterface.SetState(0);
            }
        }
        RunStartScreen();
    }
    options.log = log;
    if (IsOpen(kOptions) || g_UserSysInterface.State() == 3) options.Update(mainMovie_, FrameSeconds());
    if (messageTimer > 0.0f) {
        messageTimer -= FrameSeconds();
        if (messageTimer <= 0.0f) {
            messageTimer = 0.0f;
            messageText = 0;
            messageLocalized = false;
        }
    }
    if (mainMovie_ && mainMovie_->playing) {
        // The front end's background movie loops while the front end shows; the gallery's previews take
        // its place while the gallery is open. Not in the frame the front end closes: it would be stopped
        // again at once.
        const bool frontEnd = IsOpen(kFrontEndMenu) && !(closeRequests & (1u << kFrontEndMenu));
        if (frontEnd && !IsOpen(kGallery) && hooks.restartBackgroundMovie) hooks.restartBackgroundMovie();
        // The gallery's preview follows its selection.
        if (IsOpen(kGallery)) gallery.Update(mainMovie_);
    }
    ServeCloseRequests();
}

void CPauseManager::UpdatePass4() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (hooks.updateHudMovies) hooks.updateHudMovies();
    CFlashMovie* main = mainMovie_ && mainMovie_->playing ? mainMovie_ : nullptr;
    CFlashMovie* chapters = chapterMovie_ && chapterMovie_->playing ? chapterMovie_ : nullptr;
    if (main) g_FlashManager.UpdateInput(main, false);
    if (chapters) g_FlashManager.UpdateInput(chapters, false);
    MovieHost().SetOverlayShown(kMainSlot, main != nullptr);
    MovieHost().SetOverlayShown(kChapterSlot, chapters != nullptr);
    const bool generalShown = generalMovie_ && generalMovie_->playing && g_UserSysInterface.State() != 32 &&
                              (g_GeneralUi.cursorMask != 0 || g_GeneralUi.IsPopupOpen() ||
                               g_GeneralUi.waitingState != CGeneralUi::kNotWaiting || messageText != 0);
    // A popup that opens in this frame was asked for by a key the menu has taken; it answers only a key
    // that comes after it showed.
    if (generalShown && g_GeneralUi.IsPopupOpen() && !popupShown_) generalMovie_->keyAnswered = true;
    if (generalShown) g_FlashManager.UpdateInput(generalMovie_, false);
    // Over the loading screen the General movie shows only the loading tip, which its own state advances.
    const bool tipShown = generalMovie_ && g_UserSysInterface.State() == 32 && g_UserSysInterface.tips.shown;
    // A popup that opened is told with the text its movie shows.
    const bool popup = g_GeneralUi.IsPopupOpen();
    if (popup && !popupShown_ && log && generalMovie_ && generalMovie_->player) {
        char text[256];
        if (!flash::Player::GetVariableText(generalMovie_->player, "/:m_AvertText", text, sizeof text))
            text[0] = 0;
        log->Message("Menus: popup \"%s\"\n", text);
        // The language file's answer for an id it lacks: the menus asked for a text the game does not have.
        if (std::strcmp(text, "UNKNOWN TEXT") == 0)
            log->Error("Menus: the popup's text is not in the language file\n");
    }
    popupShown_ = popup;
    // And a waiting animation with the text it shows (a result the player reads, such as a damaged save).
    const bool waiting = g_GeneralUi.waitingState != CGeneralUi::kNotWaiting;
    if (waiting && !waitingShown_ && log && generalMovie_ && generalMovie_->player) {
        char text[256];
        if (!flash::Player::GetVariableText(generalMovie_->player, "/:msg_loading", text, sizeof text))
            text[0] = 0;
        log->Message("Menus: waiting \"%s\"\n", text);
        if (std::strcmp(text, "UNKNOWN TEXT") == 0)
            log->Error("Menus: the waiting text is not in the language file\n");
    }
    waitingShown_ = waiting;
    MovieHost().SetOverlayShown(kGeneralSlot, generalShown || tipShown);
    // The front end has been drawn once it was updated in a frame after it opened.
    if (IsOpen(kFrontEndMenu) && main) {
        if (frontEndShown && hooks.onFrontEndShown) {
            void (*shown)() = hooks.onFrontEndShown;
            hooks.onFrontEndShown = nullptr;
            shown();
        }
        frontEndShown = true;
    }
}
