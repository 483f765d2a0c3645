// Micro-skeletons: bone chains from a bone up to the skeleton's "Root", built as skeletons of their own
// that other code (look-at chains, limb solvers) evaluates apart from the whole pose. Entries come from the
// engine's fixed pool of [System] MaxMicroSkeletons (8 by default); a player keeps its own list of them.
#pragma once

#include <cstdint>

struct CMicroSkeleton {
    uint8_t* chain = nullptr;  // the chain's skeleton block
    uint32_t rootNameId = 0;   // low word of the 64-bit name id of "Root"
    uint32_t boneId = 0;
    CMicroSkeleton* next = nullptr;
    CMicroSkeleton* previous = nullptr;
};

class CMicroSkeletonPool {
  public:
    // A count that cannot be had leaves an empty pool (logged); every take then answers null.
    void Init(uint32_t capacity);
    void Term();
    CMicroSkeleton* Take();
    void GiveBack(CMicroSkeleton* entry);
    uint32_t Capacity() const { return capacity_; }
    uint32_t InUse() const { return inUse_; }

  private:
    CMicroSkeleton* entries_ = nullptr;
    CMicroSkeleton* free_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t inUse_ = 0;
};
CMicroSkeletonPool& MicroSkeletonPool();

// The low word of the name id of "Root", where every chain ends.
uint32_t MicroSkeletonRootId();

struct CMicroSkeletonList {
    CMicroSkeleton* head = nullptr;
    CMicroSkeleton* tail = nullptr;

    // The chain from the bone up to "Root" in the skeleton, linked at the head; null when the pool is
    // exhausted, the bone id is 0, or the skeleton has no such chain (or no memory for it).
    CMicroSkeleton* Add(const uint8_t* skeleton, uint32_t boneId);
    // The entry of that bone (and "Root") unlinked, its chain and the entry given back.
    void Remove(uint32_t boneId);
    void RemoveAll();
};
