// The system library: the first engine library that start-up brings up. It owns the system critical
// section, the high-resolution timer base, the window size that start-up gives it, and the optional
// system-key hook; its Init also starts the memory library.
#pragma once

#include <cstdint>

#include "compat/sys/sync.h"
#include "engine/platform/oxlib.h"

class oxSys_S : public oxLib {
  public:
    oxSys_S() : oxLib("oxSys", 1, 20, 2, "May  5 2008", "12:23:25") {}
};

class oxSys : public oxSys_S {
  public:
    // Runs its steps while the error code is 0 and returns the error code; the memory library is
    // started whatever the error code says.
    uint32_t Init() override;
    void Term() override;

    bool initialised = false;
    void* window = nullptr;        // the system window; there is none on this platform
    bool blockSystemKeys = false;  // the system-key hook exists only while this is set
    uint32_t windowWidth = 640;
    uint32_t windowHeight = 480;
    uint32_t errorCode = 0;
};

extern oxSys g_oxSys;

// Guards the creation and destruction of memory masters and walks over them; taken before any memory
// master's lock. It lives as long as the process, so it can be taken before Init and after Term.
compat::CriticalSection& SystemCriticalSection();

// The high-resolution timer: frequency and base are written by TimerInit, then only read.
bool TimerInit();
uint64_t TimerFrequency();
uint64_t TimerReadTicks();  // ticks since the base
double TimerReadSeconds();  // seconds since the base

// Empties the window system's event queue. The window's owner installs the pump; without one there is
// nothing to pump.
using MessagePumpFn = void (*)();
void SetMessagePump(MessagePumpFn pump);
void PumpMessages();

// The system-key hook keeps the task-switching keys from the desktop while the game runs. The desktop
// offers no such hook to an application here, so installing it only records that it exists; both
// follow the block-system-keys switch of the system library.
void InstallKeyboardHook();
// Destroys the system window, pumps the queue for its last events, then removes the hook.
void RemoveKeyboardHook(oxSys& sys);
bool KeyboardHookInstalled();
