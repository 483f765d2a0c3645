// Synchronisation objects: events (manual- and auto-reset), re-entrant critical sections, semaphores,
// and the waiting primitives they are built on.
//
// A thread that waits spins for a few microseconds (the other side is usually about to answer) and then
// sleeps on a futex word that the other side wakes. Waking costs a system call only while someone sleeps.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>  // std::lock_guard over these locks

#include "compat/sys/thread.h"

namespace compat {

inline void CpuPause() {
    __builtin_ia32_pause();
}

// How long a waiter spins before it sleeps, in microseconds: the other side usually answers within that,
// and a waiter that spins longer keeps a processor from the very threads it waits for on a busy machine.
// The spin is measured in time, not in pauses: one pause costs from a few to over a hundred nanoseconds
// with the processor and the hypervisor.
constexpr uint32_t kSpinMicros = 4;

namespace detail {
// Time-stamp counter ticks in kSpinMicros; 0 until measured.
extern std::atomic<uint64_t> g_spinTicks;
uint64_t MeasureSpinTicks();
}  // namespace detail

// Time-stamp counter ticks in a spin. The counter's rate is measured once against the monotonic clock,
// at start-up (or by the first waiter, should one come before).
inline uint64_t SpinTicks() {
    const uint64_t ticks = detail::g_spinTicks.load(std::memory_order_relaxed);
    return ticks ? ticks : detail::MeasureSpinTicks();
}

// A waiter's spin: `for (SpinWait spin; spin.Pause();) if (ready) return;` checks, pauses and checks
// again until kSpinMicros have passed.
class SpinWait {
  public:
    SpinWait() : end_(__builtin_ia32_rdtsc() + SpinTicks()) {}
    // A spin of `spins` times the usual length, for a waiter that knows its answer often comes later.
    explicit SpinWait(uint32_t spins)
        : end_(__builtin_ia32_rdtsc() + SpinTicks() * spins), left_(kMaxPauses * spins) {}

    // Pauses once; false once the spin's time is up.
    bool Pause() {
        CpuPause();
        return static_cast<int64_t>(__builtin_ia32_rdtsc() - end_) < 0 && --left_ != 0;
    }

  private:
    // Far more pauses than fit in the spin's time: a bound of its own should the counter stand still.
    static constexpr uint32_t kMaxPauses = kSpinMicros * 1000;

    uint64_t end_;
    uint32_t left_ = kMaxPauses;
};

// Sleeps while word holds expected, at most timeoutMs; may return early for no reason. Callers loop.
void FutexWait(std::atomic<uint32_t>& word, uint32_t expected, uint32_t timeoutMs = kInfinite);
// Wakes up to count threads sleeping on word.
void FutexWake(std::atomic<uint32_t>& word, int count);
constexpr int kWakeAll = 0x7FFFFFFF;

// Waits until word no longer holds value: spins, then sleeps. The thread that changes the word calls
// WakeWordWaiters with the same waiter count after the change. Both sides order their accesses
// sequentially consistently, so either the waiter sees the change or the changer sees the waiter.
void AwaitWordChange(std::atomic<uint32_t>& word, uint32_t value, std::atomic<uint32_t>& waiters);
inline void WakeWordWaiters(std::atomic<uint32_t>& word, std::atomic<uint32_t>& waiters) {
    if (waiters.load(std::memory_order_seq_cst) != 0) FutexWake(word, kWakeAll);
}

// A monotonic deadline in milliseconds for the waits with a time-out.
class Deadline {
  public:
    explicit Deadline(uint32_t timeoutMs);
    // Milliseconds left (kInfinite for no deadline), 0 once passed.
    uint32_t Remaining() const;

  private:
    uint64_t end_;  // nanoseconds of the monotonic clock; 0 for none
};

// A signalled/unsignalled flag that threads wait on. A manual-reset event stays set until Reset; an
// auto-reset event releases one waiter and clears itself.
class Event {
  public:
    explicit Event(bool manualReset = true, bool initiallySet = false, const char* name = nullptr);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // True when the event was (or became) set within the time-out.
    bool Wait(uint32_t timeoutMs = kInfinite);
    bool IsSet() const;
    const char* Name() const { return name_; }
    bool ManualReset() const { return manual_; }

  private:
    bool TryTake();

    std::atomic<uint32_t> state_;  // 1 while set
    std::atomic<uint32_t> waiters_{0};
    const char* name_;
    bool manual_;
};

// How many times the usual spin the locks of heaps wait before sleeping (CriticalSection::SetSpins).
constexpr uint32_t kBusyLockSpins = 16;

// A lock for critical sections of a few instructions, not re-entrant: spins briefly, then sleeps.
class LightLock {
  public:
    LightLock() = default;
    LightLock(const LightLock&) = delete;
    LightLock& operator=(const LightLock&) = delete;

    void lock() {
        uint32_t expected = 0;
        if (!state_.compare_exchange_strong(expected, 1, std::memory_order_acquire)) LockSlow(1);
    }
    // The same, spinning `spins` times the usual length before sleeping.
    void lock(uint32_t spins) {
        uint32_t expected = 0;
        if (!state_.compare_exchange_strong(expected, 1, std::memory_order_acquire)) LockSlow(spins);
    }
    bool try_lock() {
        uint32_t expected = 0;
        return state_.compare_exchange_strong(expected, 1, std::memory_order_acquire);
    }
    void unlock() {
        if (state_.exchange(0, std::memory_order_release) == 2) FutexWake(state_, 1);
    }

  private:
    void LockSlow(uint32_t spins);

    std::atomic<uint32_t> state_{0};  // 0 free, 1 held, 2 held with sleepers
};

// Re-entrant lock: the thread that holds it may enter it again. A thread that finds it held spins
// briefly, then sleeps until the holder leaves.
class CriticalSection {
  public:
    CriticalSection() = default;
    constexpr explicit CriticalSection(uint32_t spins) : spins_(spins ? spins : 1) {}
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() {
        const uintptr_t me = Self();
        if (owner_.load(std::memory_order_relaxed) == me) {
            ++depth_;
            return;
        }
        lock_.lock(spins_);
        owner_.store(me, std::memory_order_relaxed);
        depth_ = 1;
    }
    bool TryEnter() {
        const uintptr_t me = Self();
        if (owner_.load(std::memory_order_relaxed) == me) {
            ++depth_;
            return true;
        }
        if (!lock_.try_lock()) return false;
        owner_.store(me, std::memory_order_relaxed);
        depth_ = 1;
        return true;
    }
    // Whether the calling thread holds it (for assertions: another thread's answer may change at once).
    bool HeldByCaller() const { return owner_.load(std::memory_order_relaxed) == Self(); }
    void Leave() {
        if (--depth_ != 0) return;
        owner_.store(0, std::memory_order_relaxed);
        lock_.unlock();
    }

    // A waiter spins this many times the usual length before it sleeps (1 at first). A lock that many
    // threads take often, each for some microseconds, spins longer: on a busy machine a thread that slept
    // waits for a processor long after the lock was left, many times the time it would have spun.
    void SetSpins(uint32_t spins) { spins_ = spins ? spins : 1; }

    // Standard lockable names, so std::lock_guard / std::scoped_lock work too.
    void lock() { Enter(); }
    bool try_lock() { return TryEnter(); }
    void unlock() { Leave(); }

  private:
    // A number that names the calling thread and no other while it lives: the address of one of its
    // thread-local objects.
    static uintptr_t Self() {
        static thread_local char marker;
        return reinterpret_cast<uintptr_t>(&marker);
    }

    LightLock lock_;
    uint32_t spins_ = 1;               // in the room that owner_'s alignment leaves
    std::atomic<uintptr_t> owner_{0};  // only the holder stores its own name here
    uint32_t depth_ = 0;               // the holder's entries
};

class ScopedLock {
  public:
    explicit ScopedLock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
    ~ScopedLock() { cs_.Leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

  private:
    CriticalSection& cs_;
};

class Semaphore {
  public:
    Semaphore(int32_t initial, int32_t maximum);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Takes one unit; false on time-out.
    bool Wait(uint32_t timeoutMs = kInfinite);
    // Adds count units; false (and nothing added) when that would pass the maximum.
    bool Release(int32_t count = 1, int32_t* previous = nullptr);
    int32_t Count() const;

  private:
    bool TryTake();
    bool TakeWake();

    // Units available, less the waiters that have settled down to sleep (then it is negative): a
    // release owes a wake only to those, once each, so that a run of releases while woken threads have
    // yet to run (a busy machine) costs no system call beyond the first wakes.
    std::atomic<int32_t> count_;
    std::atomic<uint32_t> wakes_{0};  // units handed to sleepers and not yet picked up; they sleep on it
    int32_t max_;
};

}  // namespace compat
