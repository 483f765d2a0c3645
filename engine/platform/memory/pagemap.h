// A map from pages (4 KiB for CPageMap, or any power of two above) to one word each, read without a lock.
//
// A radix tree of three levels over the 47-bit user address space: a root inside the object (2^11 entries
// of 64 GiB each for 4 KiB pages), middles of 2^12 entries (16 MiB each for 4 KiB pages) and leaves of
// 2^12 words (one per page). Larger pages make a smaller map for stretches aligned to them: the words of
// the stretches in use then share fewer cache lines and address-translation entries. The
// writers (who must exclude one another) make the nodes a stretch needs, from whole pages of their own,
// and keep them until the map dies, so that a reader never meets a node that goes away under it; the
// nodes thus stay bounded by the 16 MiB windows that the stretches ever touched. A reader does three
// acquire loads: what was stored before a word was set is seen by whoever reads that word.
#pragma once

#include <atomic>
#include <cstdint>

template <uint32_t PageShift>
class TPageMap {
  public:
    static constexpr uint32_t kPageShift = PageShift;
    static constexpr uint32_t kLeafBits = 12;
    static constexpr uint32_t kMidBits = 12;
    static constexpr uint32_t kRootBits = 47 - kPageShift - kLeafBits - kMidBits;
    static constexpr uint32_t kPageBits = kLeafBits + kMidBits + kRootBits;  // 47-bit addresses
    static_assert(kPageShift >= 12 && kPageShift <= 23, "pages of 4 KiB to 8 MiB");

    TPageMap() = default;
    ~TPageMap();
    TPageMap(const TPageMap&) = delete;
    TPageMap& operator=(const TPageMap&) = delete;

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

using CPageMap = TPageMap<12>;
