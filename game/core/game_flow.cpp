/*
 * Drives the game's top-level states from boot through loading to the front end or play, and
 * through unloading to a restart or the exit. Update advances them by polling the movie player and
 * the banks, while the other methods change state on request. SetState does a state's entry work;
 * RequestQuit, PlayRecap and PlayTeaser write the state themselves and repeat the steps they need.
 * A change of state pauses first, so a state that should run has to be resumed afterwards.
 */
#include "game/core/game_flow.h"

#include <strings.h>

#include <cstdio>

#include "game/core/config/game_config.h"
#include "game/core/config/ini_file.h"
#include "game/core/engine.h"
#include "game/core/engine_seams.h"
#include "game/core/log_channels.h"
#include "game/core/movie_player.h"

CGameFlow g_GameFlow;

namespace {

bool StartsAtMainMenu() {
    return strcasecmp(g_GameConfig.Banks.StartChapter, "MainMenu") == 0;
}

constexpr const char* kBuiltInBootMovies[] = {"dovra.bik", "olvo.bik", "credits0.bik"};

void QueueBootMovie(const char* name, int32_t, void*, const char*) {
    MoviePlayer().Play(name, CGameFlow::kBootMovieFlags);
}

void QueueBootMovies() {
    // The built-in names serve only when no ini is loaded; a loaded one is never topped up from
    // them.
    if (g_ConfigIni.IsLoaded()) {
        int32_t count = 0;
        g_ConfigIni.ForEachValue(count, "Movies", "BootMovie", QueueBootMovie, nullptr);
        return;
    }
    for (const char* name : kBuiltInBootMovies)
        QueueBootMovie(name, 0, nullptr, nullptr);
}

}  // namespace

void CGameFlow::Pause() {
    if (paused) return;
    paused = true;
    SetRenderGameRunning(false);
}

void CGameFlow::Resume() {
    if (!paused) return;
    paused = false;
    // The pause ends in any state, but rendering is told the game runs only in these two.
    SetRenderGameRunning(state == kFrontEnd || state == kGamePlay);
}

void CGameFlow::SetState(uint32_t newState) {
    // Setting the current state again does nothing, so entry work such as unloading the banks is
    // not repeated.
    if (state == newState) return;
    Pause();
    state = newState;
    SetRenderGameRunning(IsRunning());
    switch (state) {
        case kLoading:
            idleFrames = 0;
            break;
        case kUnloading:
            g_Engine.Quit(false);
            UnloadRootBanks();
            break;
        case kRecap:
            g_PauseRequest |= kFlowPauseBit;
            Pause();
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
    RequestMainBank();
}

void CGameFlow::Update() {
    switch (state) {
        case kStart:
            if (!IsMoviePlayingOrQueued()) StartLoading();
            break;
        case kLoading:
            // One busy frame starts the count again: idle, idle, busy gives 1, 2, 0.
            idleFrames = IsBankManagerIdle() ? idleFrames + 1 : 0;
            if (idleFrames < kIdleFramesToStart) break;
            if (StartsAtMainMenu()) {
                // The world runs behind the front end; the menus would hold it otherwise.
                SetState(kFrontEnd);
                // SetState leaves every state but kGamePlay paused.
                Resume();
            } else {
                SetState(kGamePlay);
            }
            break;
        case kFrontEnd:
            RequestQuit();  // the stand-in for the menus: see the header
            break;
        case kFrontEndMovie:
            if (!MoviePlayer().IsPlayingOrQueued()) SetState(kFrontEnd);
            break;
        case kRecap:
            if (MoviePlayer().IsPlayingOrQueued() && !MoviePlayer().IsSkipRequested()) break;
            MoviePlayer().Stop();
            g_PauseRequest &= ~kFlowPauseBit;
            SetState(reloadAfterRecap ? kReloading : kLoading);
            reloadAfterRecap = false;
            break;
        case kUnloading:
            if (HasActiveBanks()) break;
            // Unloading without a quit request is a restart: the main bank is requested again once
            // no bank is active.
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
}

void CGameFlow::RequestQuit() {
    if (state == kExit) return;
    if (state != kUnloading) {
        Pause();
        state = kUnloading;
        SetRenderGameRunning(false);
        g_Engine.Quit(false);
        UnloadRootBanks();
    }
    // Set even when unloading already runs, which turns a restart under way into an exit.
    quitRequested = true;
}

void CGameFlow::ResetFade(bool full) {
    // Clearing the request lifts the hold that the value 3 puts on ReturnToLoading.
    if (full) request = 0;
    ReturnToLoading();
}

void CGameFlow::ReturnToLoading() {
    idleFrames = 0;
    if ((state == kFrontEnd || state == kGamePlay) && request != 3) SetState(kLoading);
}

void CGameFlow::PlayRecap(const char* chapter) {
    char name[256];
    int length = std::snprintf(name, sizeof(name), "%s%s.bik", "Previously\\", chapter);
    // Prefix and extension take 15 characters, so a chapter of 240 still fits and one of 241 is
    // refused rather than cut short.
    if (length < 0 || static_cast<size_t>(length) >= sizeof(name)) {
        g_GameLogChannel.Error("Recap movie name too long for chapter \"%s\"\n", chapter);
        return;
    }
    if (!MoviePlayer().Play(name, kMenuMovieFlags)) return;
    // Read before the state is overwritten; Update uses it to choose the state after the recap.
    reloadAfterRecap = state == kReloading;
    if (state == kRecap) return;
    Pause();
    state = kRecap;
    SetRenderGameRunning(false);
    g_PauseRequest |= kFlowPauseBit;
}

bool CGameFlow::PlayTeaser() {
    // The current movie stops even if the teaser then fails to start; the state is unchanged in
    // that case.
    MoviePlayer().Stop();
    if (!MoviePlayer().Play(g_GameConfig.Movies.Teaser, kMenuMovieFlags)) return false;
    if (state != kFrontEndMovie) {
        Pause();
        state = kFrontEndMovie;
        SetRenderGameRunning(false);
    }
    return true;
}

void StartBootSequence() {
    if (StartsAtMainMenu() && g_GameConfig.Video.ResolutionHasChanged == 0) {
        // Update stays in kStart until the queued movies are over, then starts loading.
        g_GameFlow.SetState(CGameFlow::kStart);
        QueueBootMovies();
    } else {
        g_GameFlow.StartLoading();
    }
}
