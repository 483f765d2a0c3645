// A bounded set of effects of one owner: a fixed number of slots, each holding the handle of an effect it
// started, the caller's id for it and its start time. Playing takes a free slot; slots whose effect has
// finished go back to the free list at the next request; with every slot busy the caller may steal the
// slot started first. The pool also forwards hold, fade, move and parameter operations to its running
// effects. Main thread only.
#pragma once

#include <cstdint>

#include "engine/fx/fx_handle.h"

class CFxResource;

struct CFxSlot {
    // Binds the slot to a new instance of the resource's effect (the held one is released first); false
    // when no instance could be made. Callers that share effects with the effect thread hold the resource
    // lock around it.
    bool SetParameter(const CFxResource* resource);

    oxFxHandle handle;
    int32_t id = -1;          // -1 when free
    float startTime = -1.0f;  // absolute game time; negative when free
    CFxSlot* nextFree = nullptr;
};

class CFxSlotPool {
  public:
    CFxSlotPool() = default;
    ~CFxSlotPool() { Destroy(); }
    CFxSlotPool(const CFxSlotPool&) = delete;
    CFxSlotPool& operator=(const CFxSlotPool&) = delete;

    // n fresh slots, all free in array order; no slots and capacity 0 when the array cannot be had.
    void Create(uint32_t n);
    void Destroy();

    // Starts the resource's effect with the matrix in a free slot (stealing the oldest one when asked and
    // none is free); false when no slot could be had or no resource is given. A slot whose effect could
    // not be created still counts as used until the next reclaim.
    bool Play(int32_t id, const CFxResource* resource, const float (&matrix)[16], bool steal);
    // Frees every used slot whose effect is no longer valid and enabled.
    void ReclaimFinished();
    // The used slot started first (the first of equal times); null when no slot is used.
    CFxSlot* FindOldest();
    // Marks the slot free and stops its effect; the caller links it into the free list.
    static void Release(CFxSlot& slot);

    void StopAll();
    // Fades out every playing effect not under hold B.
    void FadeOutPlaying(float fadeTime);
    void HoldAll() { SetHolds(kFxStateHoldA, true); }
    void UnholdAll() { SetHolds(kFxStateHoldA, false); }
    void HoldAllB() { SetHolds(kFxStateHoldB, true); }
    void UnholdAllB() { SetHolds(kFxStateHoldB, false); }
    void SetMatrixAll(const float (&matrix)[16]);
    void SetParameterAll(float value);
    // True when an enabled effect that is not fading out plays under the id (-1: under any id).
    bool IsAnyPlaying(int32_t id) const;

    uint32_t Capacity() const { return capacity_; }
    uint32_t Used() const { return used_; }
    CFxSlot* Slots() const { return slots_; }

  private:
    void SetHolds(uint32_t bit, bool on);
    void PushFree(CFxSlot& slot);

    CFxSlot* slots_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t used_ = 0;
    CFxSlot* freeList_ = nullptr;
};
