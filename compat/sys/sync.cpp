#include "compat/sys/sync.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace compat {

namespace {

uint64_t MonotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

uint32_t* Address(std::atomic<uint32_t>& word) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word is 32 bits");
    return reinterpret_cast<uint32_t*>(&word);
}

}  // namespace

void FutexWait(std::atomic<uint32_t>& word, uint32_t expected, uint32_t timeoutMs) {
    timespec timeout{};
    timespec* limit = nullptr;
    if (timeoutMs != kInfinite) {
        timeout.tv_sec = static_cast<time_t>(timeoutMs / 1000);
        timeout.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
        limit = &timeout;
    }
    // EAGAIN (the word changed), EINTR and ETIMEDOUT all send the caller back to its own check.
    syscall(SYS_futex, Address(word), FUTEX_WAIT_PRIVATE, expected, limit, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>& word, int count) {
    syscall(SYS_futex, Address(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

void AwaitWordChange(std::atomic<uint32_t>& word, uint32_t value, std::atomic<uint32_t>& waiters) {
    for (uint32_t i = 0; i < kSpinPauses; ++i) {
        if (word.load(std::memory_order_acquire) != value) return;
        CpuPause();
    }
    waiters.fetch_add(1, std::memory_order_seq_cst);
    while (word.load(std::memory_order_seq_cst) == value)
        FutexWait(word, value);
    waiters.fetch_sub(1, std::memory_order_relaxed);
}

Deadline::Deadline(uint32_t timeoutMs)
    : end_(timeoutMs == kInfinite ? 0 : MonotonicNs() + uint64_t{timeoutMs} * 1000000ull) {}

uint32_t Deadline::Remaining() const {
    if (end_ == 0) return kInfinite;
    uint64_t now = MonotonicNs();
    if (now >= end_) return 0;
    // Rounded up, so that a wait never ends before its time.
    return static_cast<uint32_t>(std::min<uint64_t>((end_ - now + 999999) / 1000000, kInfinite - 1));
}

// ---- LightLock ---------------------------------------------------------------------------------------

void LightLock::LockSlow() {
    for (uint32_t i = 0; i < kSpinPauses; ++i) {
        CpuPause();
        uint32_t expected = 0;
        if (state_.load(std::memory_order_relaxed) == 0 &&
            state_.compare_exchange_strong(expected, 1, std::memory_order_acquire))
            return;
    }
    // From here on the lock is marked as having sleepers, so that its holder wakes one on release.
    while (state_.exchange(2, std::memory_order_acquire) != 0)
        FutexWait(state_, 2);
}

// ---- Event --------------------------------------------------------------------------------------------

Event::Event(bool manualReset, bool initiallySet, const char* name)
    : state_(initiallySet ? 1 : 0), name_(name ? name : ""), manual_(manualReset) {}

void Event::Set() {
    state_.store(1, std::memory_order_seq_cst);
    // An auto-reset event lets one waiter through; a woken waiter that finds it taken sleeps again.
    if (waiters_.load(std::memory_order_seq_cst) != 0) FutexWake(state_, manual_ ? kWakeAll : 1);
}

void Event::Reset() {
    state_.store(0, std::memory_order_release);
}

bool Event::TryTake() {
    if (manual_) return state_.load(std::memory_order_seq_cst) == 1;
    uint32_t expected = 1;
    return state_.compare_exchange_strong(expected, 0, std::memory_order_seq_cst);
}

namespace {

// Takes with tryTake: at once, then spinning briefly, then asleep on word while it reads 0, counted in
// waiters while asleep, until a take succeeds or the time is up. True when taken.
template <class TryTake>
bool SpinThenSleep(std::atomic<uint32_t>& word, std::atomic<uint32_t>& waiters, uint32_t timeoutMs,
                   TryTake tryTake) {
    if (tryTake()) return true;
    if (timeoutMs == 0) return false;
    for (uint32_t i = 0; i < kSpinPauses; ++i) {
        CpuPause();
        if (word.load(std::memory_order_relaxed) != 0 && tryTake()) return true;
    }
    Deadline deadline(timeoutMs);
    waiters.fetch_add(1, std::memory_order_seq_cst);
    bool taken = false;
    for (;;) {
        if (tryTake()) {
            taken = true;
            break;
        }
        uint32_t left = deadline.Remaining();
        if (left == 0) break;
        FutexWait(word, 0, left);
    }
    waiters.fetch_sub(1, std::memory_order_seq_cst);
    return taken;
}

}  // namespace

bool Event::Wait(uint32_t timeoutMs) {
    const bool taken = SpinThenSleep(state_, waiters_, timeoutMs, [this] { return TryTake(); });
    // A Set that came after this waiter had decided to leave may have woken it in vain; an auto-reset
    // event passes the wake on, so that another waiter can take the event.
    if (!taken && !manual_ && state_.load(std::memory_order_seq_cst) == 1 &&
        waiters_.load(std::memory_order_seq_cst) != 0)
        FutexWake(state_, 1);
    return taken;
}

bool Event::IsSet() const {
    return state_.load(std::memory_order_acquire) == 1;
}

// ---- Semaphore ------------------------------------------------------------------------------------------

Semaphore::Semaphore(int32_t initial, int32_t maximum)
    : count_(static_cast<uint32_t>(std::max(initial, 0))), max_(maximum) {}

bool Semaphore::TryTake() {
    uint32_t count = count_.load(std::memory_order_seq_cst);
    while (count > 0)
        if (count_.compare_exchange_weak(count, count - 1, std::memory_order_seq_cst)) return true;
    return false;
}

bool Semaphore::Wait(uint32_t timeoutMs) {
    return SpinThenSleep(count_, waiters_, timeoutMs, [this] { return TryTake(); });
}

bool Semaphore::Release(int32_t count, int32_t* previous) {
    if (count <= 0) return false;
    uint32_t current = count_.load(std::memory_order_relaxed);
    do {
        if (static_cast<int32_t>(current) > max_ - count) return false;
    } while (!count_.compare_exchange_weak(current, current + static_cast<uint32_t>(count),
                                           std::memory_order_seq_cst));
    if (previous) *previous = static_cast<int32_t>(current);
    // Every release with sleepers wakes as many as it added units. A wake that finds no sleeper yet is
    // not needed: a waiter about to sleep compares the count with 0 in the same system call and stays
    // awake. Nothing is remembered between releases, so no release relies on an earlier wake that may
    // have reached nobody while a passing thread took that unit.
    if (waiters_.load(std::memory_order_seq_cst) != 0) FutexWake(count_, count);
    return true;
}

int32_t Semaphore::Count() const {
    return static_cast<int32_t>(count_.load(std::memory_order_acquire));
}

}  // namespace compat
