/*
 * Drives the game from boot to exit with two linked machines: the state (what is loaded, playing
 * or unloading) and the request (the steps of a restart or of an episode's end). Update acts on
 * the state first, then on a checkpoint waiting in restartReference, then on the request, so a
 * load that finds its checkpoint restarts there in the same frame. SetState carries the entry
 * actions, while RequestQuit, PlayRecap, PlayTeaser and the step to kExit write the state directly
 * and do their own pausing. Screen states, menu keys and the pause request word are shared with
 * the menus and the engine, and everything else outside is reached through GameFlowServices.
 */
#include "game/core/frame/game_flow.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "engine/platform/contract.h"
#include "game/core/bridges/flow/game_flow_bridge.h"
#include "game/core/bridges/render/render_bridge.h"
#include "game/core/bridges/world/banks_bridge.h"
#include "game/core/config/game_config.h"
#include "game/core/config/ini_file.h"
#include "game/core/frame/engine.h"
#include "game/core/frame/movie_player.h"
#include "game/core/progress/chunk_stream.h"
#include "game/core/progress/options.h"
#include "game/core/progress/progress_state.h"
#include "game/core/progress/progress_world.h"
#include "game/core/startup/log_channels.h"
#include "game/postfx/setups/video_setups.h"

CGameFlow g_GameFlow;

namespace {

constexpr uint32_t kCreditsKeyBit = 0x80;  // bit 7 of the menus' first two key words
constexpr uint32_t kTeaserKeyBit = 0x02;   // bit 1 of the first key word, copied into the third

IGameFlowServices* s_Services = nullptr;

// Compared without regard to case. It decides both whether the boot movies play and, when no
// checkpoint is current after loading, whether the front end opens.
bool StartsAtMainMenu() {
    return strcasecmp(g_GameConfig.Banks.StartChapter, "MainMenu") == 0;
}

constexpr const char* kBuiltInBootMovies[] = {"dovra.bik", "olvo.bik", "credits0.bik"};

void QueueBootMovie(const char* name, int32_t, void*, const char*) {
    MoviePlayer().Play(name, CGameFlow::kBootMovieFlags);
}

// The built-in list stands in only for a configuration file that is not loaded. A loaded file
// without a BootMovie entry queues nothing, and Update then goes on to loading on its first call.
void QueueBootMovies() {
    if (g_ConfigIni.IsLoaded()) {
        int32_t count = 0;
        g_ConfigIni.ForEachValue(count, "Movies", "BootMovie", QueueBootMovie, nullptr);
        return;
    }
    for (const char* name : kBuiltInBootMovies)
        QueueBootMovie(name, 0, nullptr, nullptr);
}

// Reads a script file and runs it in the main script state; a file that can't be read is skipped with a
// line (the key names the list it was given in).
void RunScriptFile(const char* name, int32_t, void* key, const char*) {
    uint32_t size = 0;
    char* text = ReadWholeFile(name, size);
    if (!text) {
        g_GameLogChannel.Error("Script %s ([Scripts] %s) not run: the file cannot be read\n", name,
                               static_cast<const char*>(key));
        return;
    }
    // The text is freed right after this call, so the services must be done with it when RunScript
    // returns.
    GameFlowServices().RunScript(name, text, size);
    std::free(text);
}

// Every file listed under the [Scripts] key; how many were listed.
int32_t RunScriptFiles(const char* key) {
    // The key travels through the callback's untyped pointer only to be printed in the error line;
    // the cast drops const for that, and nothing writes to it. A file that cannot be read still
    // counts.
    return g_ConfigIni.CountValues("Scripts", key, RunScriptFile, const_cast<char*>(key));
}

// With every slot taken, the load is only logged as missing. The flow stays in its state, and
// UpdateLoading goes on counting idle frames.
void RequestMainBank() {
    IGameFlowServices& services = GameFlowServices();
    if (services.HasFreeBankSlot())
        services.RequestBankLoad(g_GameConfig.Banks.LoadBank);
    else
        g_GameLogChannel.Error("Main bank %s not requested: no free bank (MaxClusterBanks %d)\n",
                               g_GameConfig.Banks.LoadBank, g_GameConfig.System.MaxClusterBanks);
}

bool IsFrontEndCheckpoint(const ICheckpoint* checkpoint) {
    return checkpoint && (checkpoint->Flags() & ICheckpoint::kUncountedB);
}

}  // namespace

void SetGameFlowServices(IGameFlowServices* services) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Kept as a plain pointer and never deleted here, so the installed object must live until it
    // is replaced or null is set.
    s_Services = services;
}

IGameFlowServices& GameFlowServices() {
    return s_Services ? *s_Services : DefaultGameFlowServices();
}

// ---- Fade -------------------------------------------------------------------------------------------

void CFlowFadeState::StartIn(float duration) {
    mode = kFadingIn;
    rate = duration > 0.0f ? 1.0f / duration : 0.0f;
    level = 0.0f;
}

void CFlowFadeState::StartOut(float duration) {
    mode = kFadingOut;
    rate = duration > 0.0f ? 1.0f / duration : 0.0f;
    level = 0.0f;
}

// Gives 1 or 0 exactly on the update that completes a fade, whatever the overshoot. After
// StartIn(0.5) the rate is 2: 0.25 s later the darkness is 0.5, and at 0.5 s the product reaches 1
// and the mode turns kOn. A fade started with duration 0 still counts as fading until this runs
// once, so requests that wait on IsFading wait for that update too.
float CFlowFadeState::Update(float realFrameTime) {
    ZORVA_ASSERT_MAIN_THREAD();
    switch (mode) {
        case kFadingIn:
            level += realFrameTime;
            if (rate > 0.0f && rate * level < 1.0f) return rate * level;
            mode = kOn;
            return 1.0f;
        case kOn:
            return 1.0f;
        case kFadingOut:
            level += realFrameTime;
            if (rate > 0.0f && rate * level < 1.0f) return 1.0f - rate * level;
            mode = kIdle;
            level = 0.0f;
            return 0.0f;
        default:
            return 0.0f;
    }
}

// ---- States -----------------------------------------------------------------------------------------

void CGameFlow::Pause() {
    if (paused) return;
    paused = true;
    SetRenderGameRunning(false);
}

void CGameFlow::Resume() {
    if (!paused) return;
    paused = false;
    // Lifting the pause does not by itself start the rendered game: only the front end and game
    // play count as running, so a Resume during a load leaves it off.
    SetRenderGameRunning(state == kFrontEnd || state == kGamePlay);
    // Without this, the cinematics would count the time spent paused as elapsed.
    GameFlowServices().RebaseCinematicClocks();
}

void CGameFlow::SetState(uint32_t newState) {
    if (state == newState) return;
    // Every change of state pauses first, and of the entry actions below only kGamePlay's resumes.
    // The front end is therefore entered paused and IsRunning stays false there until Resume is
    // called.
    Pause();
    if (newState == kLoading) {
        // A new spoken language needs the main bank loaded anew once its scripts have run.
        int32_t spoken = CurrentSpokenLanguage();
        // Before the main bank's scripts have run, the new language is only recorded. After that,
        // it is recorded and turns the load into a reload, unless languageChanged is set, which
        // leaves both for a later load. Example: loaded 0, spoken 2, scripts run and
        // languageChanged clear gives loaded 2 and kReloading. Recording it here also ends the
        // cycle: when the reload asks for kLoading, the languages match.
        if (spoken != loadedSpokenLanguage && (!g_InterfaceWords.languageChanged || !mainBankScriptsRun)) {
            loadedSpokenLanguage = spoken;
            if (mainBankScriptsRun) newState = kReloading;
        }
    }
    // A finished load cuts the picture over at once: the video setups skip their blends for five frames.
    if ((state == kLoading || state == kReloading) && newState != kLoading && newState != kReloading)
        g_VideoSetupManager.hardCut = 5;
    // Assigned only after the checks above, which need the state being left, and before IsRunning,
    // which reads the new one.
    state = newState;
    SetRenderGameRunning(IsRunning());
    // Game time waits while banks load or unload: what the world times from the start of play (the scripts'
    // absolute time, timed lights, fades) then counts from its first frame of play, however many frames the
    // loading took on this machine.
    g_Engine.SetTimeFreezeBits(kLoadingTimeFreezeBit,
                               state == kLoading || state == kReloading || state == kUnloading);
    IGameFlowServices& services = GameFlowServices();
    switch (state) {
        case kLoading: {
            // A loading screen that is already up, of either kind, is kept; any other screen is
            // replaced.
            uint32_t screen = g_InterfaceWords.ScreenState();
            if (screen != kScreenLoadingMenu && screen != kScreenLoading)
                g_InterfaceWords.SetScreenState(kScreenLoading);
            idleFrames = 0;
            break;
        }
        case kReloading:
            g_InterfaceWords.SetScreenState(kScreenLoading);
            [[fallthrough]];
        case kUnloading:
            // The unload only starts here. Update stays in the state until no bank is active.
            g_Engine.Quit(false);
            services.UnloadRootBanks();
            break;
        case kRecap:
            g_PauseRequest |= kFlowPauseBit;
            Pause();
            services.ResetHudAndInventoryMenu(false);
            break;
        case kGamePlay:
            Resume();
            break;
        default:
            break;
    }
}

void CGameFlow::StartLoading() {
    SetState(kLoading);
    // Clearing both flags lets UpdateLoading run both script lists again. A language reload or
    // ReturnToLoading reaches kLoading without passing here, so a list that has already run is not
    // run a second time.
    mainBankScriptsRun = false;
    initialLoadingScriptsRun = false;
    GameFlowServices().PrepareMainBankPath(g_GameConfig.Banks.BanksPath, g_GameConfig.Banks.LoadBank);
    RequestMainBank();
}

void CGameFlow::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    IGameFlowServices& services = GameFlowServices();
    // Lives for this call only: it tells UpdateRestart that UpdateLoading set the reference in
    // this very frame, which selects restoring from the checkpoint stream over a fresh start.
    bool restartSetNow = false;
    switch (state) {
        case kStart:
            if (MoviePlayer().IsPlayingOrQueued()) break;
            StartLoading();
            fade.StartIn(0.0f);
            break;
        case kLoading:
            UpdateLoading(restartSetNow);
            break;
        case kReloading:
            if (services.HasActiveBanks()) {
                // Renewed on each frame of the wait, so that UpdateLoading looks for this
                // checkpoint once the banks are back.
                KeepKeptCheckpointRequested();
                break;
            }
            SetState(kLoading);
            RequestMainBank();
            break;
        case kFrontEndMovie:
            if (MoviePlayer().IsPlayingOrQueued()) break;
            SetState(kFrontEnd);
            services.ShowMainMenu();
            break;
        case kRecap:
            if (MoviePlayer().IsPlayingOrQueued() && !MoviePlayer().IsSkipRequested()) break;
            MoviePlayer().Stop();
            g_PauseRequest &= ~kFlowPauseBit;
            fade.StartIn(0.0f);
            // Going back to kReloading runs its entry actions again, so the unloading that the
            // recap interrupted is asked for anew. The flag is cleared only afterwards because
            // this line reads it.
            SetState(reloadAfterRecap ? kReloading : kLoading);
            reloadAfterRecap = false;
            break;
        case kUnloading:
            // Nothing is freed while a bank still works: its loads, their graphics and their jobs may
            // use the memory the engine frees once the flow leaves this state.
            if (services.HasActiveBanks()) {
                if (quitRequested) WatchQuitBanks();
                break;
            }
            // Without a quit, unloading is a full restart of the game: everything is reset and the
            // main bank is loaded again. A quit requested while the banks were still unloading
            // takes the other branch.
            if (!quitRequested) {
                g_Engine.Quit(true);
                StartLoading();
            } else {
                Pause();
                state = kExit;
                SetRenderGameRunning(false);
            }
            break;
        default:
            break;
    }
    // A restart that comes due during these two is not lost: the reference stays set and is taken
    // up by the first update after them.
    if (state != kRecap && request != kEndMovieEnding) UpdateRestart(restartSetNow);
    UpdateRequest();
}

void CGameFlow::UpdateLoading(bool& restartSetNow) {
    ZORVA_ASSERT_MAIN_THREAD();
    IGameFlowServices& services = GameFlowServices();
    bool dataReady = services.IsGameDataReady();
    if (dataReady && !mainBankScriptsRun) {
        mainBankScriptsRun = true;
        services.LoadLevelPathData();
        RunScriptFiles("ExecuteScriptAfterMainBank");
        Progress::StartAtChapter();
    }
    // An id of 0 means nothing is sought. Otherwise the search repeats each frame until a loaded
    // bank holds the checkpoint, and the id is cleared so that it is found once.
    if (requestedCheckpointId != 0 && dataReady) {
        IProgressWorld& world = GetProgressWorld();
        if (ICheckpoint* checkpoint = world.FindCheckpointInLoadedBanks(requestedCheckpointId)) {
            requestedCheckpointId = 0;
            world.AssignHandle(restartReference, checkpoint);
            restartSetNow = true;
            Options::ApplyAudio();
        }
    }
    // Only idle frames in a row count: three idle frames and a busy one start again from 0, and
    // the fourth in a row lets the load finish. Game data is not asked for here, so a main bank
    // that fails to load does not hold the flow forever.
    idleFrames = services.IsBankManagerIdle() ? idleFrames + 1 : 0;
    if (idleFrames < kIdleFramesToStart) return;
    if (!initialLoadingScriptsRun) {
        initialLoadingScriptsRun = true;
        Progress::StartAtChapter();
        // The banks the scripts ask for load first.
        if (RunScriptFiles("ExecuteScriptAfterInitialLoading") > 0) {
            idleFrames = 0;
            return;
        }
    }
    EnterPlayOrFrontEnd();
}

void CGameFlow::EnterPlayOrFrontEnd() {
    IGameFlowServices& services = GameFlowServices();
    // Without a chapter of that name (the main bank did not load), "MainMenu" still means the front end.
    ICheckpoint* current = Progress::CurrentCheckpoint();
    // Cases: a checkpoint with the kUncountedB flag gives the front end, and any other checkpoint
    // gives game play. With none, StartChapter decides: "mainmenu" gives the front end, another
    // name game play.
    if (!IsFrontEndCheckpoint(current) && (current || !StartsAtMainMenu())) {
        services.SwitchAudioToGamePlay();
        SetState(kGamePlay);
    } else {
        services.OpenMainMenuAtStart();
        SetState(kFrontEnd);
    }
    g_InterfaceWords.SetScreenState(kScreenInGame);
    g_InterfaceWords.menuFadeMode = kMenuFadeModeStart;
    fade.StartOut(g_GameConfig.Flash.CheckpointFadeDuration);
}

// A checkpoint found for a loaded game restores the banks from the checkpoint stream; any other restart
// starts the game afresh from the checkpoint and commits.
void CGameFlow::UpdateRestart(bool restartSetNow) {
    ZORVA_ASSERT_MAIN_THREAD();
    auto* target = static_cast<ICheckpoint*>(restartReference.value);
    if (!target) return;
    // Cleared before the restart is carried out, so that it happens once; target keeps the pointer
    // for the lines below.
    ClearRestartReference();
    Progress::ReachCheckpoint(Progress::TopLevelOwner(target), true, false);
    if (restartSetNow) {
        g_Engine.Quit(false);
        Progress::RestoreBanks(g_CheckpointStream, true);
    } else {
        g_Engine.Quit(true);
        Progress::Commit();
    }
}

void CGameFlow::UpdateRequest() {
    ZORVA_ASSERT_MAIN_THREAD();
    IGameFlowServices& services = GameFlowServices();
    switch (request) {
        case kRestart:
            // The running game is torn down only once the screen is black.
            if (fade.IsFading()) break;
            request = kRestartResuming;
            Progress::Reset(false);
            g_Engine.Quit(false);
            // The restart goes through the save stream: its former content is replaced by the last
            // checkpoint, and the banks are restored from that copy.
            g_SaveStream.CopyFrom(g_CheckpointStream);
            Progress::RestoreBanks(g_SaveStream, true);
            break;
        case kRestartResuming:
            // Until play runs again the request stays set, which makes OnCheckpointTransition
            // ignore chapter changes that the restart itself brings.
            if (IsRunning()) request = kNoRequest;
            break;
        case kTransitionDone:
            if (fade.IsFading()) break;
            HoldForMovie();
            // Must be set before AdvanceEndSequence, which does nothing under any other request.
            // When the popup is shown instead, the credits play behind it until the menus make
            // that call.
            request = kCredits;
            firstCreditsPlayed = false;
            if (!g_InterfaceWords.endOfEpisode) {
                g_InterfaceWords.SetScreenState(kScreenEndOfEpisode);
                services.ShowEndOfEpisodePopup();
            } else {
                AdvanceEndSequence();
            }
            break;
        case kCredits:
            PlayCredits();
            break;
        case kCreditsRolling:
            PlayCredits();
            // The credits end once the key bit is clear in both words and the menus are idle;
            // AdvanceEndSequence sets up these bits.
            if (!((g_InterfaceWords.menuKeys[0] | g_InterfaceWords.menuKeys[1]) & kCreditsKeyBit) &&
                !g_InterfaceWords.menusBusy)
                EndCredits();
            break;
        case kCreditsEnding:
            if (!IsRunning()) break;
            request = kNoRequest;
            firstCreditsPlayed = false;
            break;
        case kEndMovieEnding:
            if (MoviePlayer().IsPlayingOrQueued()) break;
            g_PauseRequest &= ~kFlowPauseBit;
            request = kNoRequest;
            services.SetBankLoadingEnabled(true);
            break;
        case kBackToFrontEnd:
            if (g_InterfaceWords.ScreenState() != kScreenEpisodeMenu || g_InterfaceWords.menusBusy) break;
            g_PauseRequest &= ~kFlowPauseBit;
            g_Engine.Quit(false);
            // The full reset also clears the request and turns bank loading back on, so neither is
            // done here.
            ResetFade(true);
            backFromEndOfEpisode = true;
            firstCreditsPlayed = false;
            break;
        default:
            break;
    }
}

void CGameFlow::HoldForMovie() {
    // Two separate holds: the bit in the shared request word and the flow's own paused flag.
    // Whichever step ends the sequence has to clear the bit, as Resume does not touch it.
    g_PauseRequest |= kFlowPauseBit;
    Pause();
}

void CGameFlow::PlayCredits() {
    IMoviePlayer& movies = MoviePlayer();
    // Called every frame, it starts a movie only when the player has run dry: the first credits
    // once, then the second again and again until the sequence ends. A first movie that fails to
    // start is not retried.
    if (movies.IsPlayingOrQueued()) return;
    if (!firstCreditsPlayed) {
        movies.Play(g_GameConfig.Movies.Credits1, kFirstCreditsFlags);
        firstCreditsPlayed = true;
    } else {
        movies.Play(g_GameConfig.Movies.Credits2, kNextCreditsFlags);
    }
}

void CGameFlow::AdvanceEndSequence() {
    if (request != kCredits) return;
    if (IsFrontEndCheckpoint(Progress::CurrentCheckpoint())) {
        request = kBackToFrontEnd;
        return;
    }
    uint32_t* keys = g_InterfaceWords.menuKeys;
    // Example: with keys[0] at 0x80 and keys[1] at 0, both end up clear and the credits stop as
    // soon as the menus are idle. With both at 0, keys[1] becomes 0x80 and the credits roll until
    // that bit is cleared.
    bool firstHeld = keys[0] & kCreditsKeyBit;
    keys[0] &= ~kCreditsKeyBit;
    if (!firstHeld) keys[1] |= kCreditsKeyBit;
    request = kCreditsRolling;
}

void CGameFlow::EndCredits() {
    if (request != kCreditsRolling) return;
    MoviePlayer().Stop();
    g_PauseRequest &= ~kFlowPauseBit;
    request = kCreditsEnding;
    // Loading was turned off by OnCheckpointTransition and has to be on again before the flow
    // returns to loading.
    GameFlowServices().SetBankLoadingEnabled(true);
    ReturnToLoading();
}

// ---- Requests ---------------------------------------------------------------------------------------

void CGameFlow::RequestQuit() {
    if (state == kExit) return;
    if (state != kUnloading) {
        Pause();
        state = kUnloading;
        SetRenderGameRunning(false);
        g_Engine.Quit(false);
        GameFlowServices().UnloadRootBanks();
    }
    // Only the first quit request restarts the watch; repeated ones must not give stuck banks more
    // time.
    if (!quitRequested) quitWatchStarted = false;
    quitRequested = true;
}

void CGameFlow::WatchQuitBanks() {
    IGameFlowServices& services = GameFlowServices();
    const uint64_t progress = services.BankProgress();
    const uint64_t cpu = services.LoaderCpuMicros();
    // The first call and every change of the stamp start the measurement again, so only an
    // unbroken lack of progress adds up.
    if (!quitWatchStarted || progress != quitBankProgress) {
        quitWatchStarted = true;
        quitBankProgress = progress;
        quitProgressCpuMicros = cpu;
        return;
    }
    // Example: if the last progress came at 5,000,000 microseconds of loader time, the process
    // ends once the loader reaches 35,000,000.
    if (cpu - quitProgressCpuMicros < kStuckLoaderCpuMicros) return;
    services.EndWithStuckBanks(static_cast<uint32_t>(kStuckLoaderCpuMicros / 1000000));
}

void CGameFlow::RequestRestart(float duration) {
    request = kRestart;
    if (duration > 0.0f) {
        // A fade to black already under way keeps its own pace, and a black screen stays black;
        // neither needs a new start.
        if (fade.mode == CFlowFadeState::kIdle) {
            fade.StartIn(duration);
        } else if (fade.mode == CFlowFadeState::kFadingOut) {
            // Back to black from the darkness reached so far.
            fade.level = (1.0f - fade.rate * fade.level) * duration;
            // Set after the level, which needs the old rate. Example: a 2 s fade out (rate 0.5) at
            // level 0.5 has darkness 0.75; with duration 1 the level becomes 0.75 and the rate 1,
            // so the darkness goes on from 0.75 without a jump.
            fade.rate = 1.0f / duration;
            fade.mode = CFlowFadeState::kFadingIn;
        }
    } else if (fade.mode != CFlowFadeState::kOn) {
        fade.StartIn(0.0f);
    }
}

void CGameFlow::OnCheckpointTransition(bool instant) {
    if (request != kNoRequest || !Progress::CurrentCheckpoint()) return;
    // While loading there is no scene to fade from, so the screen goes black at once and the flow
    // enters game play, where the sequence runs.
    if (state == kLoading) {
        fade.StartIn(0.0f);
        g_InterfaceWords.SetScreenState(kScreenInGame);
        SetState(kGamePlay);
    } else {
        fade.StartIn(instant ? 0.0f : g_GameConfig.Flash.CheckpointFadeDuration);
    }
    // Besides starting the sequence, this value keeps ReturnToLoading from leaving game play
    // before the fade is over.
    request = kTransitionDone;
    GameFlowServices().SetBankLoadingEnabled(false);
}

void CGameFlow::ResetFade(bool full) {
    if (full) {
        fade = CFlowFadeState{};
        ClearRestartReference();
        // Has to precede ReturnToLoading below, which would refuse to leave under kTransitionDone.
        request = kNoRequest;
        fade.StartIn(0.0f);
        GameFlowServices().SetBankLoadingEnabled(true);
    }
    ReturnToLoading();
}

void CGameFlow::ReturnToLoading() {
    // Reset even when the state does not change, so a load already under way must see its idle
    // frames again.
    idleFrames = 0;
    if ((state == kFrontEnd || state == kGamePlay) && request != kTransitionDone) SetState(kLoading);
}

void CGameFlow::ClearRestartReference() {
    GetProgressWorld().AssignHandle(restartReference, nullptr);
}

void CGameFlow::KeepKeptCheckpointRequested() {
    // Without a kept checkpoint, an id requested earlier stays as it is.
    if (ICheckpoint* kept = Progress::KeptCheckpoint()) requestedCheckpointId = kept->Id();
}

void CGameFlow::PlayRecap(ICheckpoint* chapter) {
    const ICheckpoint* top = Progress::TopLevelOwner(chapter);
    if (!top) return;
    char name[256];
    int length = std::snprintf(name, sizeof(name), "%s%s.bik", "Previously\\", top->Name());
    // snprintf returns the length the full name needs, so 256 or more means it was cut off. The
    // fixed parts take 15 characters, which leaves 240 for the checkpoint's name.
    if (length < 0 || static_cast<size_t>(length) >= sizeof(name)) {
        g_GameLogChannel.Error("Recap movie name too long for chapter \"%s\"\n", top->Name());
        return;
    }
    if (!MoviePlayer().Play(name, kMenuMovieFlags)) return;
    if (state == kLoading || state == kReloading) g_InterfaceWords.SetScreenState(kScreenInGame);
    // Noted before the state is overwritten below, so that Update knows which state to return to
    // after the movie.
    reloadAfterRecap = state == kReloading;
    if (reloadAfterRecap) KeepKeptCheckpointRequested();
    if (state == kRecap) return;
    Pause();
    state = kRecap;
    SetRenderGameRunning(false);
    g_PauseRequest |= kFlowPauseBit;
    GameFlowServices().ResetHudAndInventoryMenu(true);
}

bool CGameFlow::PlayTeaser() {
    MoviePlayer().Stop();
    // On failure the state is untouched, but a movie that was playing has already been stopped.
    if (!MoviePlayer().Play(g_GameConfig.Movies.Teaser, kMenuMovieFlags)) return false;
    uint32_t* keys = g_InterfaceWords.menuKeys;
    if (keys[0] & kTeaserKeyBit) keys[2] |= kTeaserKeyBit;
    // Asked for again while it plays, the teaser starts over without a second change of state.
    if (state != kFrontEndMovie) {
        Pause();
        state = kFrontEndMovie;
        SetRenderGameRunning(false);
    }
    return true;
}

void StartBootSequence() {
    if (StartsAtMainMenu() && g_GameConfig.Video.ResolutionHasChanged == 0) {
        // The flow begins in kStart, where this call returns at once. The movies queued next then
        // hold Update in that state until the player is empty.
        g_GameFlow.SetState(CGameFlow::kStart);
        QueueBootMovies();
        return;
    }
    g_GameFlow.StartLoading();
    if (g_GameFlow.fade.mode != CFlowFadeState::kOn) g_GameFlow.fade.StartIn(0.0f);
}
