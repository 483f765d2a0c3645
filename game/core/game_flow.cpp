#include "game/core/game_flow.h"

#include <strings.h>

#include "game/core/config/game_config.h"
#include "game/core/engine.h"
#include "game/core/engine_seams.h"

CGameFlow g_GameFlow;

namespace {

bool StartsAtMainMenu() {
    return strcasecmp(g_GameConfig.Banks.StartChapter, "MainMenu") == 0;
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
    SetRenderGameRunning(state == kFrontEnd || state == kGamePlay);
}

void CGameFlow::SetState(uint32_t newState) {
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
            idleFrames = IsBankManagerIdle() ? idleFrames + 1 : 0;
            if (idleFrames < kIdleFramesToStart) break;
            if (StartsAtMainMenu()) {
                // The world runs behind the front end; the menus would hold it otherwise.
                SetState(kFrontEnd);
                Resume();
            } else {
                SetState(kGamePlay);
            }
            break;
        case kFrontEnd:
            RequestQuit();  // no menu to choose from yet
            break;
        case kUnloading:
            if (HasActiveBanks()) break;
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
    quitRequested = true;
}

void CGameFlow::ResetFade(bool full) {
    if (full) request = 0;
    ReturnToLoading();
}

void CGameFlow::ReturnToLoading() {
    idleFrames = 0;
    if ((state == kFrontEnd || state == kGamePlay) && request != 3) SetState(kLoading);
}

void StartBootSequence() {
    if (StartsAtMainMenu() && g_GameConfig.Video.ResolutionHasChanged == 0)
        g_GameFlow.SetState(CGameFlow::kStart);
    else
        g_GameFlow.StartLoading();
}
