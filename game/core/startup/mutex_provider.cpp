/*
 * Keeps a block of mutexes and lends them out through a doubly linked free list. Acquire takes
 * from the front and Release appends at the back, so with A, B, C free, taking A and returning it
 * leaves B, C, A. Destroy frees the whole block, lent mutexes included, so their users must be
 * finished by then.
 */
#include "game/core/startup/mutex_provider.h"

#include <new>

#include "engine/platform/memory/memalloc.h"

void* CCriticalSectionMutex::Acquire(uint32_t) {
    section_.Enter();
    return this;
}

void CCriticalSectionMutex::Release(void*) {
    section_.Leave();
}

CMutexProvider::~CMutexProvider() {
    Destroy();
}

bool CMutexProvider::Create(uint32_t count) {
    Destroy();
    if (count == 0) return false;
    void* block = MemAlloc(sizeof(CCriticalSectionMutex) * count);
    if (!block) return false;
    mutexes_ = static_cast<CCriticalSectionMutex*>(block);
    count_ = count;
    // MemAlloc gives raw memory, so each mutex is constructed in place here and Destroy runs the
    // destructors by hand before MemFree.
    for (uint32_t i = 0; i < count; ++i)
        Append(new (&mutexes_[i]) CCriticalSectionMutex());
    return true;
}

void CMutexProvider::Destroy() {
    if (!mutexes_) return;
    for (uint32_t i = 0; i < count_; ++i)
        mutexes_[i].~CCriticalSectionMutex();
    MemFree(mutexes_);
    mutexes_ = nullptr;
    count_ = 0;
    first_ = last_ = nullptr;
}

void* CMutexProvider::Acquire(uint32_t) {
    CCriticalSectionMutex* mutex = first_;
    if (!mutex) return nullptr;
    first_ = mutex->next_;
    if (first_)
        first_->prev_ = nullptr;
    else
        last_ = nullptr;
    mutex->next_ = nullptr;
    // Handed out as the lock object its users enter and leave.
    return static_cast<CAcquireRelease*>(mutex);
}

void CMutexProvider::Release(void* object) {
    // The pointer is cast back through CAcquireRelease because Acquire gave it out as that type.
    if (object) Append(static_cast<CCriticalSectionMutex*>(static_cast<CAcquireRelease*>(object)));
}

void CMutexProvider::Append(CCriticalSectionMutex* mutex) {
    mutex->prev_ = last_;
    mutex->next_ = nullptr;
    if (last_)
        last_->next_ = mutex;
    else
        first_ = mutex;
    last_ = mutex;
}
