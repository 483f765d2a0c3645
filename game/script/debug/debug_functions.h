// Global script functions for debugging and for the front end: printing to the log, finding entities and
// zones by name, playing a full-screen movie, asking for the pause menu, the main menu or the phone, and
// steering the phone's calls. Registered by an explicit call at start-up. Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/weak_ref.h"

// The menu requests scripts make: each mask holds the value 1 for the pause menu and 2 for the main menu.
struct ScriptMenuRequests {
    uint32_t openMenus = 0;
    uint32_t openRequests = 0;
    uint32_t closeRequests = 0;
};

// What scripts change of the phone.
struct ScriptPhoneState {
    bool isOpen = false;
    bool openRequested = false;
    CWeakRef caller;
    CWeakRef callsManager;
    bool callsEnabled = true;
};

// What the front end gives the script functions; the game installs it.
class IScriptFrontEnd {
  public:
    virtual ~IScriptFrontEnd() = default;
    // Starts the full-screen movie with the flags (value 1: the player may skip it).
    virtual void PlayMovie(const char* name, uint32_t flags) = 0;
    virtual ScriptMenuRequests& Menus() = 0;
    virtual ScriptPhoneState& Phone() = 0;
};

// Null installs the default again: movies go nowhere; the menus and the phone are records nobody reads.
void SetScriptFrontEnd(IScriptFrontEnd* frontEnd);
IScriptFrontEnd& ScriptFrontEnd();

void RegisterDebugScriptFunctions();
