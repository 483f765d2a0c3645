// The call-stack service: records up to eight return addresses of the thread that allocates a block, for
// a debugger or a later report to resolve. The memory library starts it only while a debugger is
// attached, and records are made only when its debug-record switch and the allocator's record-call-stack
// switch are both on.
#pragma once

#include <cstdint>

struct CCsEntries {
    static constexpr uint32_t kCapacity = 8;

    uintptr_t addresses[kCapacity] = {};
    uint32_t count = 0;
};

// Prepares the stack walker (once; it loads its unwinder here rather than inside an allocation).
void CallStackStart();
void CallStackStop();
bool CallStackRunning();

// Fills the record with the return addresses of the calling thread, starting with the caller of
// CallStackCapture: the capture machinery itself is never stored.
void CallStackCapture(CCsEntries* record);
