#include "game/core/startup/game_main.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "compat/sys/msgbox.h"
#include "compat/sys/thread.h"
#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/render/core/library/gfx.h"
#include "game/core/bridges/flow/menus_bridge.h"
#include "game/core/bridges/render/render_bridge.h"
#include "game/core/frame/frame.h"
#include "game/core/startup/display_modes.h"
#include "game/core/startup/graphics_startup.h"
#include "game/core/startup/startup.h"

namespace {

constexpr int kExitRefused = 0;
constexpr int kExitNormal = 1;
constexpr int kLastOptionArgument = 9;
constexpr uint32_t kRelaunchGraceMs = 500;
constexpr uint32_t kTakeOverTimeoutMs = 2000;

// Stops the render thread and the engine, then every stage, logging each step on the render library's
// channel.
void Shutdown(CStartupStages& stages) {
    oxLogChannel& renderLog = *RenderLogChannel();
    renderLog.Error("-> Calling Exit");
    RequestRenderStop();
    RenderFrameHandshake();
    WaitEngineEvent();
    renderLog.Error("-> Calling Term");
    TermEngine();
    renderLog.Error("-> GetGameEvent()->Send()");
    SendGameEvent();
    renderLog.Error("-> GetEngineEvent()->Receive()");
    WaitEngineEvent();
    DestroyEngine();
    CleanUpStages(stages, -1);
    zorva::ReleaseThreadRole(zorva::ThreadRole::kMain);
}

// The player learns why nothing starts: the other copy's window may be hidden or on another desktop.
void ShowOtherCopyRunning(int otherProcess) {
    char text[160];
    if (otherProcess > 0)
        std::snprintf(text, sizeof(text), "Another copy of the game is running (process %d): this copy ends.",
                      otherProcess);
    else
        std::snprintf(text, sizeof(text), "Another copy of the game is running: this copy ends.");
    compat::ShowMessageBox("Zorva", text, compat::MessageIcon::Information);
}

}  // namespace

GameOptions ParseGameOptions(int argc, char** argv) {
    GameOptions options;
    for (int i = 1; i < argc && i <= kLastOptionArgument; ++i) {
        const char* arg = argv[i];
        if (!arg) continue;
        if (strcasecmp(arg, "-mce") == 0)
            options.launchedFromMediaCenter = true;
        else if (strcasecmp(arg, "-res") == 0)
            options.relaunched = true;
        else if (strcasecmp(arg, "/Revoke") == 0)
            options.revoke = true;
        else if (strcasecmp(arg, "-quitatmenu") == 0)
            options.quitAtMenu = true;
        else if (strncasecmp(arg, "-gfx=", 5) == 0)
            options.graphicsDevice = arg + 5;
    }
    return options;
}

std::string InstanceLockPath(std::string* error) {
    std::string folder = compat::UserLockFolder(error);
    return folder.empty() ? folder : folder + "/VEXO5AppMutex.lock";
}

bool IsAnotherInstanceRunning(compat::InstanceLock& lock, bool relaunched) {
    // Without a lock there is no telling whether another copy runs; refusing would keep the game from
    // ever starting here.
    if (lock.Path().empty()) return false;
    if (lock.TryAcquire()) return false;
    if (lock.LastError() != 0) {
        std::fprintf(stderr, "Cannot create the single-instance lock %s: %s\n", lock.Path().c_str(),
                     lock.ErrorText().c_str());
        return false;
    }
    if (!relaunched) return true;
    // The copy that started this one is on its way out: give it the time to leave.
    compat::SleepMs(kRelaunchGraceMs);
    if (lock.TryAcquire()) return false;
    int holder = lock.HolderProcessId();
    if (!compat::IsProcessOfThisProgram(holder) || !compat::KillProcess(holder)) return true;
    return !lock.Acquire(kTakeOverTimeoutMs);
}

int GameMain(int argc, char** argv) {
    CStartupStages stages;
    return GameMain(argc, argv, stages);
}

int GameMain(int argc, char** argv, CStartupStages& stages) {
    GameOptions options = ParseGameOptions(argc, argv);
    if (options.revoke) return kExitNormal;
    if (!options.graphicsDevice.empty()) SetGraphicsDeviceOverride(options.graphicsDevice);
    SetQuitAtMenu(options.quitAtMenu);

    // Held until the game ends, which here is the end of the process.
    std::string lockError;
    compat::InstanceLock instanceLock(InstanceLockPath(&lockError));
    if (instanceLock.Path().empty())
        std::fprintf(stderr, "Cannot create the single-instance lock: %s\n", lockError.c_str());
    if (IsAnotherInstanceRunning(instanceLock, options.relaunched)) {
        ShowOtherCopyRunning(instanceLock.HolderProcessId());
        return kExitRefused;
    }

    // A device that cannot be created yet is no reason to stop: the graphics stage decides.
    WaitForDirect3D();
    if (!InitializeGame(stages)) return kExitRefused;

    RunEngine(options.launchedFromMediaCenter);
    Shutdown(stages);
    return kExitNormal;
}
