// Synchronisation objects: events (manual- and auto-reset), re-entrant critical sections, semaphores.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "compat/sys/thread.h"

namespace compat {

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
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    const char* name_;
    bool manual_;
    bool set_;
};

// Re-entrant lock: the thread that holds it may enter it again.
class CriticalSection {
  public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { mutex_.lock(); }
    bool TryEnter() { return mutex_.try_lock(); }
    void Leave() { mutex_.unlock(); }

    // Standard lockable names, so std::lock_guard / std::scoped_lock work too.
    void lock() { Enter(); }
    bool try_lock() { return TryEnter(); }
    void unlock() { Leave(); }

  private:
    std::recursive_mutex mutex_;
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
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    int32_t count_;
    int32_t max_;
};

}  // namespace compat
