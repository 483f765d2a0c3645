// The game's main: the whole life of the process after the entry has cut the command line.
#pragma once

#include <string>

#include "compat/sys/instance.h"

class CStartupStages;

// The command-line options among arguments 1 to 9, each matched as a whole word in any letter case.
struct GameOptions {
    bool launchedFromMediaCenter = false;  // "-mce"
    bool relaunched = false;               // "-res": a copy started after a display-mode change
    bool revoke = false;                   // "/Revoke": end at once
    bool quitAtMenu = false;               // "-quitatmenu": the main menu quits once shown
    std::string graphicsDevice;            // "-gfx=NAME": the graphics backend, over CONF.INI's
};
GameOptions ParseGameOptions(int argc, char** argv);

// The lock that lets one copy of the game run per user: "VEXO5AppMutex.lock" in the user's lock folder
// (compat::UserLockFolder). Empty, with error set, when there is no such folder.
std::string InstanceLockPath(std::string* error = nullptr);

// Takes the single-instance lock. True when this copy must stop because another one runs; a lock that
// cannot be made (no path, a broken file) is reported on standard error and lets the game run. A copy
// relaunched after a display-mode change gives the older copy half a second to end, then ends it
// itself, but only when the lock's holder is verifiably another process of this program.
bool IsAnotherInstanceRunning(compat::InstanceLock& lock, bool relaunched);

// Exit codes: 0 when the game refused to start or failed to initialise, 1 after "/Revoke" or a run, 2 when
// a quit found the banks stuck and ended the process without freeing what they may still use.
inline constexpr int kExitStuckBanks = 2;
int GameMain(int argc, char** argv);
int GameMain(int argc, char** argv, CStartupStages& stages);
