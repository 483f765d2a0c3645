/*
 * Starts and stops the platform services around one global system object: timer, key-hook flag and
 * memory library. Init never clears the error code, so an earlier error skips its guarded steps
 * but still starts the memory library.
 */
#include "engine/platform/oxsys.h"

#include "compat/sys/clock.h"
#include "engine/platform/oxsys_seams.h"

oxSys g_oxSys;

namespace {

// Starts at 1 so that TimerReadSeconds does not divide by zero before TimerInit.
uint64_t g_timerFrequency = 1;
uint64_t g_timerBase = 0;
MessagePumpFn g_messagePump = nullptr;
bool g_keyboardHookInstalled = false;

}  // namespace

compat::CriticalSection& SystemCriticalSection() {
    // Constructed on the first call, which Init makes on purpose before the memory library starts.
    static compat::CriticalSection section;
    return section;
}

uint32_t oxSys::Init() {
    if (errorCode == 0) SystemCriticalSection();
    if (errorCode == 0 && !TimerInit()) errorCode = 1;
    if (errorCode == 0) InstallKeyboardHook();
    if (errorCode == 0) initialised = true;
    MemoryLibraryInit();  // its result does not change ours
    return errorCode;
}

void oxSys::Term() {
    MemoryLibraryTerm();
    initialised = false;
    RemoveKeyboardHook(*this);
}

bool TimerInit() {
    g_timerFrequency = compat::TickFrequency();
    g_timerBase = compat::TickCount();
    return true;
}

uint64_t TimerFrequency() {
    return g_timerFrequency;
}

uint64_t TimerReadTicks() {
    return compat::TickCount() - g_timerBase;
}

double TimerReadSeconds() {
    return static_cast<double>(TimerReadTicks()) / static_cast<double>(g_timerFrequency);
}

void SetMessagePump(MessagePumpFn pump) {
    g_messagePump = pump;
}

void PumpMessages() {
    if (g_messagePump) g_messagePump();
}

void InstallKeyboardHook() {
    if (g_oxSys.blockSystemKeys) g_keyboardHookInstalled = true;
}

void RemoveKeyboardHook(oxSys& sys) {
    sys.window = nullptr;
    PumpMessages();
    // The switch must still have its value from Init, or the flag stays set.
    if (sys.blockSystemKeys) g_keyboardHookInstalled = false;
}

bool KeyboardHookInstalled() {
    return g_keyboardHookInstalled;
}
