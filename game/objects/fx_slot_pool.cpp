/*
 * Runs a fixed array of effect slots whose free members are chained through nextFree. A slot is
 * free exactly when its startTime is negative, and used_ counts the others, so each change of
 * state must update the start time, the list and the count together. Play reclaims finished slots,
 * steals the oldest if asked, then takes the head of the list.
 */
#include "game/objects/fx_slot_pool.h"

#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/memory/memalloc.h"
#include "game/objects/registry/object_host.h"

void CFxSlotPool::Create(uint32_t n) {
    ZORVA_ASSERT_MAIN_THREAD();
    Destroy();
    void* memory = n ? MemAlloc(sizeof(CFxSlot) * n) : nullptr;
    if (!memory) return;
    slots_ = static_cast<CFxSlot*>(memory);
    // The memory is raw, so each slot is constructed in place before its handle is touched;
    // Destroy runs the matching destructors by hand.
    for (uint32_t i = 0; i < n; ++i)
        new (slots_ + i) CFxSlot();
    capacity_ = n;
    used_ = 0;
    // The list is last in, first out, so pushing backwards puts slot 0 at its head: for n = 3 the
    // pushes are 2, 1, 0.
    for (uint32_t i = n; i-- > 0;)
        PushFree(slots_[i]);
}

void CFxSlotPool::Destroy() {
    ZORVA_ASSERT_MAIN_THREAD();
    while (freeList_) {
        CFxSlot* slot = freeList_;
        freeList_ = slot->nextFree;
        slot->nextFree = nullptr;
    }
    for (uint32_t i = 0; i < capacity_; ++i)
        slots_[i].~CFxSlot();
    MemFree(slots_);
    slots_ = nullptr;
    capacity_ = used_ = 0;
}

void CFxSlotPool::PushFree(CFxSlot& slot) {
    slot.nextFree = freeList_;
    freeList_ = &slot;
}

// Leaves used_ and the free list alone; the caller must follow with PushFree and a decrement of
// used_.
void CFxSlotPool::Release(CFxSlot& slot) {
    slot.id = -1;
    slot.startTime = -1.0f;
    slot.handle.Finish();
}

void CFxSlotPool::ReclaimFinished() {
    for (uint32_t i = 0; i < capacity_; ++i) {
        CFxSlot& slot = slots_[i];
        // A negative start time means the slot is already on the free list; pushing it again would
        // loop the list and take used_ too low.
        if (slot.handle.IsEnabled() || slot.startTime < 0.0f) continue;
        Release(slot);
        PushFree(slot);
        --used_;
    }
}

CFxSlot* CFxSlotPool::FindOldest() {
    CFxSlot* oldest = nullptr;
    for (uint32_t i = 0; i < capacity_; ++i) {
        CFxSlot& slot = slots_[i];
        if (slot.startTime >= 0.0f && (!oldest || slot.startTime < oldest->startTime)) oldest = &slot;
    }
    return oldest;
}

bool CFxSlot::SetParameter(const CFxResource* resource) {
    // The old effect goes first, so after a failure the slot no longer holds it.
    handle.Release();
    oxFxManager* manager = FxManager();
    if (!resource || !manager) return false;
    return manager->CreateInstance(*resource, handle) && handle.IsValid();
}

bool CFxSlotPool::Play(int32_t id, const CFxResource* resource, const float (&matrix)[16], bool steal) {
    ZORVA_ASSERT_MAIN_THREAD();
    ReclaimFinished();
    if (steal && used_ == capacity_) {
        if (CFxSlot* oldest = FindOldest()) {
            Release(*oldest);
            PushFree(*oldest);
            --used_;
        }
    }
    // Past this test used_ is below capacity_, so freeList_ is not null. A pool of capacity 0 also
    // stops here.
    if (used_ >= capacity_ || !resource) return false;

    CFxSlot& slot = *freeList_;
    freeList_ = slot.nextFree;
    slot.nextFree = nullptr;
    ++used_;
    if (!slot.handle.IsValid()) {
        if (oxFxManager* manager = FxManager()) manager->CreateInstance(*resource, slot.handle);
    }
    slot.handle.SetMatrix(matrix);
    slot.handle.Restart(0.0f);
    slot.id = id;
    slot.startTime = GameAbsoluteTime();
    return true;
}

// Stopped slots keep their start time and still count as used until the next reclaim.
void CFxSlotPool::StopAll() {
    ZORVA_ASSERT_MAIN_THREAD();
    ReclaimFinished();
    for (uint32_t i = 0; i < capacity_; ++i)
        slots_[i].handle.Finish();
}

void CFxSlotPool::FadeOutPlaying(float fadeTime) {
    for (uint32_t i = 0; i < capacity_; ++i) {
        oxFxHandle& handle = slots_[i].handle;
        const uint32_t flags = handle.GetFlags();  // 0 for an empty slot
        if (!(flags & kFxStatePlaying) || (flags & kFxStateHoldB)) continue;
        handle.SetFadeTime(fadeTime);
        handle.StopWithFade();
    }
}

void CFxSlotPool::SetHolds(uint32_t bit, bool on) {
    for (uint32_t i = 0; i < capacity_; ++i) {
        oxFxHandle& handle = slots_[i].handle;
        if (bit == kFxStateHoldA)
            handle.SetHoldA(on);
        else
            handle.SetHoldB(on);
    }
}

void CFxSlotPool::SetMatrixAll(const float (&matrix)[16]) {
    for (uint32_t i = 0; i < capacity_; ++i)
        slots_[i].handle.SetMatrix(matrix);
}

void CFxSlotPool::SetParameterAll(float value) {
    for (uint32_t i = 0; i < capacity_; ++i)
        slots_[i].handle.SetParameters(&value, 1);
}

bool CFxSlotPool::IsAnyPlaying(int32_t id) const {
    for (uint32_t i = 0; i < capacity_; ++i) {
        const CFxSlot& slot = slots_[i];
        if (slot.handle.IsEnabled() && !slot.handle.IsFading() && (id == -1 || slot.id == id)) return true;
    }
    return false;
}
