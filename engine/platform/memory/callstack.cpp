#include "engine/platform/memory/callstack.h"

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
    // The walk starts inside the walker (and any layer a tool puts around it): the record starts at the
    // return into the caller.
    constexpr int kSpare = 4;
    void* frames[CCsEntries::kCapacity + kSpare];
    int depth = backtrace(frames, CCsEntries::kCapacity + kSpare);
    void* caller = __builtin_extract_return_addr(__builtin_return_address(0));
    int first = 0;
    while (first < depth && frames[first] != caller)
        ++first;
    if (first == depth) first = 1;
    record->count = 0;
    for (int i = first; i < depth && record->count < CCsEntries::kCapacity && frames[i]; ++i)
        record->addresses[record->count++] = reinterpret_cast<uintptr_t>(frames[i]);
}
