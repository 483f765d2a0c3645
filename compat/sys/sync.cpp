#include "compat/sys/sync.h"

#include "compat/sys/wordwait.h"

#include <linux/futex.h>
#include <linux/membarrier.h>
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

namespace detail {

std::atomic<uint64_t> g_spinTicks{0};

namespace {

// A reading of the clock with the counter at the same moment: the counter is read just before and just
// after the clock, and of a few tries the one whose two counter readings lie closest is kept, so that a
// thread switched out between the two does not skew the pair.
struct ClockAndCounter {
    uint64_t clock;
    uint64_t counter;
};

ClockAndCounter ReadClockAndCounter() {
    ClockAndCounter best{0, 0};
    uint64_t narrowest = UINT64_MAX;
    for (int i = 0; i < 5; ++i) {
        const uint64_t before = __builtin_ia32_rdtsc();
        const uint64_t clock = MonotonicNs();
        const uint64_t after = __builtin_ia32_rdtsc();
        if (after >= before && after - before < narrowest) {
            narrowest = after - before;
            best = {clock, before + (after - before) / 2};
        }
    }
    return best;
}

}  // namespace

uint64_t MeasureSpinTicks() {
    constexpr uint64_t kSpinNs = uint64_t{kSpinMicros} * 1000;
    // The counter against the clock over 50 us; the clock's own cost (a fraction of a microsecond) is lost
    // in the span. A rate outside 0.2 to 8 ticks a nanosecond (a counter that stood still, a pair that
    // was skewed after all) is measured again, twice at most, and then held to 0.1 to 10.
    uint64_t ticks = kSpinNs * 3;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ClockAndCounter first = ReadClockAndCounter();
        ClockAndCounter last;
        do {
            last = ReadClockAndCounter();
        } while (last.clock - first.clock < 50000);
        if (last.counter <= first.counter) continue;
        ticks = (last.counter - first.counter) * kSpinNs / (last.clock - first.clock);
        if (ticks >= kSpinNs / 5 && ticks <= kSpinNs * 8) break;
    }
    ticks = std::clamp<uint64_t>(ticks, kSpinNs / 10, kSpinNs * 10);
    g_spinTicks.store(ticks, std::memory_order_relaxed);
    return ticks;
}

// Measured while the program starts, so that no waiter pays for it later.
[[maybe_unused]] const uint64_t g_measuredAtStart = MeasureSpinTicks();

}  // namespace detail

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

#if defined(__SANITIZE_THREAD__)
void HeavyFence() {
    // The changer's side is sequentially consistent here, as the waiter's increment and load are.
}
#else
namespace detail {
std::atomic<bool> g_asymmetricFences{false};
}

void HeavyFence() {
    // Registered once; the flag goes up only after the kernel has accepted, so that a light fence
    // reduced to a compiler barrier always has heavy fences that run the kernel's barrier against it.
    static const bool asymmetric = [] {
        if (syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) != 0) return false;
        detail::g_asymmetricFences.store(true, std::memory_order_seq_cst);
        return true;
    }();
    if (!asymmetric || syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
        std::atomic_thread_fence(std::memory_order_seq_cst);
}
#endif

void AwaitWordChange(std::atomic<uint32_t>& word, uint32_t value, std::atomic<uint32_t>& waiters) {
    for (SpinWait spin; spin.Pause();)
        if (word.load(std::memory_order_acquire) != value) return;
    waiters.fetch_add(1, std::memory_order_seq_cst);
    HeavyFence();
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

void LightLock::LockSlow(uint32_t spins) {
    for (SpinWait spin(spins); spin.Pause();) {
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
    for (SpinWait spin; spin.Pause();)
        if (word.load(std::memory_order_relaxed) != 0 && tryTake()) return true;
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

Semaphore::Semaphore(int32_t initial, int32_t maximum) : count_(std::max(initial, 0)), max_(maximum) {}

bool Semaphore::TryTake() {
    int32_t count = count_.load(std::memory_order_seq_cst);
    while (count > 0)
        if (count_.compare_exchange_weak(count, count - 1, std::memory_order_seq_cst)) return true;
    return false;
}

bool Semaphore::TakeWake() {
    uint32_t wakes = wakes_.load(std::memory_order_seq_cst);
    while (wakes > 0)
        if (wakes_.compare_exchange_weak(wakes, wakes - 1, std::memory_order_seq_cst)) {
            // Wakes go one at a time: the thread that takes one while more are owed wakes the next
            // sleeper, so that a releaser pays for one system call however many sleepers it owes.
            if (wakes > 1) FutexWake(wakes_, 1);
            return true;
        }
    return false;
}

bool Semaphore::Wait(uint32_t timeoutMs) {
    if (TryTake()) return true;
    if (timeoutMs == 0) return false;
    for (SpinWait spin; spin.Pause();)
        if (count_.load(std::memory_order_relaxed) > 0 && TryTake()) return true;
    // Settles down: from here a release owes this thread a wake, unless a unit was there after all.
    if (count_.fetch_sub(1, std::memory_order_seq_cst) > 0) return true;
    Deadline deadline(timeoutMs);
    for (;;) {
        if (TakeWake()) return true;
        uint32_t left = deadline.Remaining();
        if (left == 0) break;
        FutexWait(wakes_, 0, left);
    }
    // Time is up: leave unless a release has counted this thread already; its wake is then on the way
    // (another sleeper may have taken the one already given), and taking it keeps the units exact.
    int32_t count = count_.load(std::memory_order_seq_cst);
    while (count < 0)
        if (count_.compare_exchange_weak(count, count + 1, std::memory_order_seq_cst)) return false;
    while (!TakeWake())
        FutexWait(wakes_, 0);
    return true;
}

bool Semaphore::Release(int32_t count, int32_t* previous) {
    if (count <= 0) return false;
    int32_t current = count_.load(std::memory_order_relaxed);
    do {
        if (std::max(current, 0) > max_ - count) return false;
    } while (!count_.compare_exchange_weak(current, current + count, std::memory_order_seq_cst));
    if (previous) *previous = std::max(current, 0);
    // Sleepers settled before this release get their wakes; a wake that finds a sleeper not yet in
    // the system call is not lost: it compares the wake count with 0 in that call and stays awake.
    // Only the release that finds no wake owed yet wakes a sleeper itself: while wakes are owed, a
    // thread that takes one wakes the next (TakeWake), so every owed wake still reaches a sleeper.
    if (current < 0) {
        int32_t owed = std::min(-current, count);
        if (wakes_.fetch_add(static_cast<uint32_t>(owed), std::memory_order_seq_cst) == 0)
            FutexWake(wakes_, 1);
    }
    return true;
}

int32_t Semaphore::Count() const {
    return std::max(count_.load(std::memory_order_acquire), 0);
}

}  // namespace compat
