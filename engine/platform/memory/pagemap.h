// A map from 4 KiB pages to one word each, read without a lock.
//
// A radix tree of three levels over the 47-bit user address space: a root of 2^11 entries (64 GiB each)
// inside the object, middles of 2^12 entries (16 MiB each) and leaves of 2^12 words (one per page). The
// writers (who must exclude one another) make the nodes a stretch needs, from whole pages of their own,
// and keep them until the map dies, so that a reader never meets a node that goes away under it; the
// nodes thus stay bounded by the 16 MiB windows that the stretches ever touched. A reader does three
// acquire loads: what was stored before a word was set is seen by whoever reads that word.
#pragma once

#include <atomic>
#include <cstdint>

class CPageMap {
  public:
    static constexpr uint32_t kPageShift = 12;
    static constexpr uint32_t kLeafBits = 12;
    static constexpr uint32_t kMidBits = 12;
    static constexpr uint32_t kRootBits = 11;
    static constexpr uint32_t kPageBits = kLeafBits + kMidBits + kRootBits;  // 47-bit addresses

    CPageMap() = default;
    ~CPageMap();
    CPageMap(const CPageMap&) = delete;
    CPageMap& operator=(const CPageMap&) = delete;

    // The word of p's page; 0 where none was set.
    uintptr_t Find(const void* p) const {
        const uint64_t page = reinterpret_cast<uintptr_t>(p) >> kPageShift;
        if (page >> kPageBits) return 0;
        const Mid* mid = root_[page >> (kLeafBits + kMidBits)].load(std::memory_order_acquire);
        if (!mid) return 0;
        const Leaf* leaf = mid->leaves[(page >> kLeafBits) & (kMidSize - 1)].load(std::memory_order_acquire);
        if (!leaf) return 0;
        return leaf->words[page & (kLeafSize - 1)].load(std::memory_order_acquire);
    }

    // Whether the map can hold [base, base + bytes): its nodes are made if missing. False when the
    // stretch lies beyond the map's span or a node could not be made (the map is then unchanged, but
    // for empty nodes).
    bool Prepare(const void* base, uint64_t bytes);
    // Sets every page of [base, base + bytes) to word (0 clears them); the stretch must be prepared.
    void Set(const void* base, uint64_t bytes, uintptr_t word);
    // Bytes the nodes take.
    uint64_t NodeBytes() const { return nodeBytes_; }

  private:
    static constexpr uint64_t kLeafSize = uint64_t{1} << kLeafBits;
    static constexpr uint64_t kMidSize = uint64_t{1} << kMidBits;
    static constexpr uint64_t kRootSize = uint64_t{1} << kRootBits;
    struct Leaf {
        std::atomic<uintptr_t> words[kLeafSize];
    };
    struct Mid {
        std::atomic<Leaf*> leaves[kMidSize];
    };
    template <class Node>
    Node* MakeNode();

    std::atomic<Mid*> root_[kRootSize] = {};
    uint64_t nodeBytes_ = 0;
};
