// Locks handed out to the physics library's event queues: a fixed pool of re-entrant mutexes on a free
// list.
#pragma once

#include <cstdint>

#include "compat/sys/sync.h"
#include "engine/platform/sync/acquire_release.h"

// A re-entrant mutex: Acquire enters its critical section (and answers the mutex), Release leaves it.
class CCriticalSectionMutex : public CAcquireRelease {
  public:
    void* Acquire(uint32_t key = 0) override;
    void Release(void* object = nullptr) override;

  private:
    friend class CMutexProvider;
    compat::CriticalSection section_;
    CCriticalSectionMutex* prev_ = nullptr;
    CCriticalSectionMutex* next_ = nullptr;
};

// Acquire takes the first mutex of the free list (null when none is left) and answers it as a
// CAcquireRelease*; Release takes such a pointer back and appends it at the end of the list.
class CMutexProvider : public CAcquireRelease {
  public:
    CMutexProvider() = default;
    ~CMutexProvider() override;
    CMutexProvider(const CMutexProvider&) = delete;
    CMutexProvider& operator=(const CMutexProvider&) = delete;

    // Builds the pool of count mutexes in one block, all on the free list in array order.
    bool Create(uint32_t count);
    void Destroy();
    bool Exists() const { return mutexes_ != nullptr; }

    void* Acquire(uint32_t key = 0) override;
    void Release(void* object) override;

  private:
    void Append(CCriticalSectionMutex* mutex);

    CCriticalSectionMutex* mutexes_ = nullptr;
    uint32_t count_ = 0;
    CCriticalSectionMutex* first_ = nullptr;
    CCriticalSectionMutex* last_ = nullptr;
};
