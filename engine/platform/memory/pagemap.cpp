/*
 * Keeps one word per page in a three-level table: the root points to mids, a mid to leaves, and a
 * leaf holds the words. Prepare creates the nodes a range lacks and can fail; Set then follows the
 * pointers without testing them, so the range must have been prepared first. Nodes stay until the
 * destructor releases them.
 */
#include "engine/platform/memory/pagemap.h"

#include "compat/sys/vmem.h"

template <uint32_t PageShift>
TPageMap<PageShift>::~TPageMap() {
    for (std::atomic<Mid*>& slot : root_) {
        Mid* mid = slot.load(std::memory_order_relaxed);
        if (!mid) continue;
        for (std::atomic<Leaf*>& leaf : mid->leaves)
            if (Leaf* l = leaf.load(std::memory_order_relaxed)) compat::VmRelease(l, sizeof(Leaf));
        compat::VmRelease(mid, sizeof(Mid));
    }
}

// Whole pages of their own, zero-filled: the nodes do not come from the allocators the map serves.
template <uint32_t PageShift>
template <class Node>
Node* TPageMap<PageShift>::MakeNode() {
    void* at = compat::VmReserve(sizeof(Node));
    if (!at) return nullptr;
    if (!compat::VmCommit(at, sizeof(Node))) {
        compat::VmRelease(at, sizeof(Node));
        return nullptr;
    }
    nodeBytes_ += sizeof(Node);
    return static_cast<Node*>(at);
}

template <uint32_t PageShift>
bool TPageMap<PageShift>::Prepare(const void* base, uint64_t bytes) {
    if (!bytes) return true;
    const uint64_t first = reinterpret_cast<uintptr_t>(base) >> kPageShift;
    // Taken from the last byte, not the end: with PageShift 12 and base 0x1000, 0x1000 bytes cover
    // page 1 alone, 0x1001 bytes pages 1 and 2.
    const uint64_t last = (reinterpret_cast<uintptr_t>(base) + bytes - 1) >> kPageShift;
    // Also catches a range whose end wraps round the address space.
    if (last >> kPageBits || last < first) return false;
    for (uint64_t window = first >> kLeafBits; window <= last >> kLeafBits; ++window) {
        std::atomic<Mid*>& midSlot = root_[window >> kMidBits];
        Mid* mid = midSlot.load(std::memory_order_relaxed);
        if (!mid) {
            mid = MakeNode<Mid>();
            if (!mid) return false;
            // Look-up and store are separate steps, so two calls that need the same node must not
            // overlap, or one node would be lost.
            midSlot.store(mid, std::memory_order_release);
        }
        std::atomic<Leaf*>& leafSlot = mid->leaves[window & (kMidSize - 1)];
        if (!leafSlot.load(std::memory_order_relaxed)) {
            Leaf* leaf = MakeNode<Leaf>();
            // Nodes made before a failure stay linked, and a later call reuses them.
            if (!leaf) return false;
            leafSlot.store(leaf, std::memory_order_release);
        }
    }
    return true;
}

template <uint32_t PageShift>
void TPageMap<PageShift>::Set(const void* base, uint64_t bytes, uintptr_t word) {
    if (!bytes) return;
    const uint64_t first = reinterpret_cast<uintptr_t>(base) >> kPageShift;
    const uint64_t last = (reinterpret_cast<uintptr_t>(base) + bytes - 1) >> kPageShift;
    for (uint64_t page = first; page <= last; ++page) {
        Mid* mid = root_[page >> (kLeafBits + kMidBits)].load(std::memory_order_relaxed);
        Leaf* leaf = mid->leaves[(page >> kLeafBits) & (kMidSize - 1)].load(std::memory_order_relaxed);
        leaf->words[page & (kLeafSize - 1)].store(word, std::memory_order_release);
    }
}

// The member definitions above are visible only here, so each page size in use needs its own
// instantiation.
template class TPageMap<12>;
template class TPageMap<16>;
