#include "engine/platform/callstack.h"

#include <execinfo.h>

#include <atomic>

#include "compat/sys/sync.h"

namespace {

std::atomic<bool> s_running{false};

compat::CriticalSection& RequestLock() {
    static compat::CriticalSection lock;
    return lock;
}

}  // namespace

void CallStackStart() {
    compat::ScopedLock hold(RequestLock());
    if (s_running.load(std::memory_order_relaxed)) return;
    // The first walk loads the unwinder, which allocates: do it now, outside any allocator's lock.
    void* warmUp[1];
    backtrace(warmUp, 1);
    s_running.store(true, std::memory_order_release);
}

void CallStackStop() {
    compat::ScopedLock hold(RequestLock());
    s_running.store(false, std::memory_order_release);
}

bool CallStackRunning() {
    return s_running.load(std::memory_order_acquire);
}

__attribute__((noinline)) void CallStackCapture(CCsEntries* record) {
    // One frame more than the record holds: frame 0 is this function.
    void* frames[CCsEntries::kCapacity + 1];
    int depth = backtrace(frames, CCsEntries::kCapacity + 1);
    record->count = 0;
    for (int i = 1; i < depth; ++i) {
        if (!frames[i]) break;
        record->addresses[record->count++] = reinterpret_cast<uintptr_t>(frames[i]);
    }
}
