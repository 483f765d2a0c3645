#include "engine/platform/memory/dynallocator.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <new>

#include "compat/sys/debugger.h"
#include "compat/sys/sync.h"
#include "compat/sys/thread.h"
#include "compat/sys/vmem.h"
#include "compat/sys/wordwait.h"
#include "engine/platform/memory/frontclass.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/memmaster.h"
#include "engine/platform/memory/memvm.h"
#include "engine/platform/memory/pagemap.h"

namespace {

// What the threads of a lane without ranges may take from other lanes before their lane grows its own.
constexpr uint64_t kLaneBorrowLimit = uint64_t{256} << 10;
constexpr uint64_t kMinRange = 2097152;
constexpr uint64_t kMinRangeSmallGranule = 262144;
constexpr uint64_t kDedicatedSmallGranuleBelow = 65536;
constexpr uint32_t kDedicatedAlignment = 512;
constexpr uint64_t kNoGrowLimit = 64;

// In a range with headers inside, a block's header is the descriptor up to its free links.
constexpr uint32_t kInsideHeader = offsetof(CBlockDescFree, nextFree);
static_assert(kInsideHeader % 16 == 0, "block data must stay 16-byte aligned");
static_assert(sizeof(CBlockDescFree) - kInsideHeader <= 16, "the free links fit the smallest free block");

static_assert(std::has_single_bit(kGranuleSizes[0]) && std::has_single_bit(kGranuleSizes[1]) &&
                  std::has_single_bit(kGranuleSizes[2]) && std::has_single_bit(kGranuleSizes[3]),
              "granules are powers of two");

constexpr uint64_t RoundUp(uint64_t value, uint64_t granule) {
    return (value + granule - 1) / granule * granule;
}

uint32_t HeaderBytes(const CMemoryRange& range) {
    return range.externalHeaders ? 0 : kInsideHeader;
}

// The smallest span a free block can have: a header and its free links, or one unit outside.
uint64_t MinBlockSpan(const CMemoryRange& range) {
    return range.externalHeaders ? 16 : kInsideHeader + 16;
}

uint8_t* BlockStart(const CBlockDescFree* block) {
    return block->external ? block->data : reinterpret_cast<uint8_t*>(const_cast<CBlockDescFree*>(block));
}

uint8_t* BlockEnd(const CBlockDescFree* block) {
    return block->data + block->Size();
}

uint8_t* CommitEnd(const CMemoryRange& range) {
    const CMemoryMapping* top = range.mappings;
    return top ? top->base + uint64_t{top->granules} * range.Granule() : range.base;
}

// A free descriptor for a block that starts at `at`: from the "Descriptors" pool or inside the range.
CBlockDescFree* NewBlock(const CMemoryRange& range, uint8_t* at, uint64_t span) {
    void* storage = range.externalHeaders ? g_MemoryLib.DescriptorPool().Alloc() : at;
    if (!storage) return nullptr;
    auto* block = new (storage) CBlockDescFree;
    block->external = range.externalHeaders;
    block->data = at + HeaderBytes(range);
    block->units = static_cast<uint32_t>((span - HeaderBytes(range)) / 16);
    return block;
}

void ReleaseBlock(CBlockDescFree* block) {
    block->state = CBlockDescFree::kReleased;
    block->data = nullptr;
    if (g_MemoryLib.fillOnFree)
        MemFillPattern(block, block->external ? sizeof(CBlockDescFree) : kInsideHeader,
                       reinterpret_cast<uintptr_t>(g_MemoryLib.SecondPoison()));
    if (block->external) g_MemoryLib.DescriptorPool().Free(block);
}

// In a range with a size index, the 16 bytes of a free block's links hold four unit offsets from the
// range's base (all ones: none): the next and previous free block in address order, and the block's two
// children in a tree of the free blocks ordered by size and, among equal sizes, by descending address.
// The tree is a treap whose priorities are a hash of the offsets, so its depth stays logarithmic whatever
// the order of frees. The links are read and written with memcpy, as the descriptor declares pointers there.
namespace SizeIndex {

constexpr uint32_t kNone = 0xFFFFFFFFu;
enum Link : uint32_t { kNext = 0, kPrev = 1, kSmaller = 2, kLarger = 3 };

uint32_t Get(const CBlockDescFree* block, Link link) {
    uint32_t value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(block) + kInsideHeader + 4 * link, 4);
    return value;
}
void Set(CBlockDescFree* block, Link link, uint32_t value) {
    std::memcpy(reinterpret_cast<unsigned char*>(block) + kInsideHeader + 4 * link, &value, 4);
}
uint32_t Offset(const CMemoryRange& range, const CBlockDescFree* block) {
    return block ? static_cast<uint32_t>((reinterpret_cast<const uint8_t*>(block) - range.base) / 16) : kNone;
}
CBlockDescFree* At(const CMemoryRange& range, uint32_t offset) {
    return offset == kNone ? nullptr : reinterpret_cast<CBlockDescFree*>(range.base + uint64_t{offset} * 16);
}
uint32_t Priority(uint32_t offset) {
    return offset * 0x9E3779B1u ^ offset >> 15;
}
// The tree's order: smaller first; among equal sizes the higher address first.
bool Before(const CBlockDescFree* a, const CBlockDescFree* b) {
    return a->units != b->units ? a->units < b->units : a > b;
}

// A place that holds an offset: the root, or a child link of a block.
struct Slot {
    CMemoryRange* range;
    CBlockDescFree* block;  // null: the root
    Link link;
    uint32_t Read() const { return block ? Get(block, link) : range->sizeRoot; }
    void Write(uint32_t value) const {
        if (block)
            Set(block, link, value);
        else
            range->sizeRoot = value;
    }
};

void Insert(CMemoryRange& range, CBlockDescFree* node) {
    const uint32_t id = Offset(range, node);
    const uint32_t priority = Priority(id);
    Slot slot{&range, nullptr, kSmaller};
    for (uint32_t at = slot.Read(); at != kNone && Priority(at) > priority; at = slot.Read()) {
        CBlockDescFree* block = At(range, at);
        slot = Slot{&range, block, Before(node, block) ? kSmaller : kLarger};
    }
    // The subtree below the slot splits into the blocks before the node and those after it.
    uint32_t rest = slot.Read();
    Slot before{&range, node, kSmaller};
    Slot after{&range, node, kLarger};
    while (rest != kNone) {
        CBlockDescFree* block = At(range, rest);
        if (Before(block, node)) {
            before.Write(rest);
            before = Slot{&range, block, kLarger};
            rest = Get(block, kLarger);
        } else {
            after.Write(rest);
            after = Slot{&range, block, kSmaller};
            rest = Get(block, kSmaller);
        }
    }
    before.Write(kNone);
    after.Write(kNone);
    slot.Write(id);
}

// Takes node out; its size must be the one it was inserted with.
void Remove(CMemoryRange& range, CBlockDescFree* node) {
    const uint32_t id = Offset(range, node);
    Slot slot{&range, nullptr, kSmaller};
    for (uint32_t at = slot.Read(); at != id && at != kNone; at = slot.Read()) {
        CBlockDescFree* block = At(range, at);
        slot = Slot{&range, block, Before(node, block) ? kSmaller : kLarger};
    }
    if (slot.Read() != id) return;  // not in the tree (cannot happen while the lists are sound)
    // Its two subtrees merge in its place, the higher priority on top.
    uint32_t a = Get(node, kSmaller);
    uint32_t b = Get(node, kLarger);
    for (;;) {
        if (a == kNone || b == kNone) {
            slot.Write(a == kNone ? b : a);
            return;
        }
        if (Priority(a) > Priority(b)) {
            slot.Write(a);
            CBlockDescFree* block = At(range, a);
            slot = Slot{&range, block, kLarger};
            a = Get(block, kLarger);
        } else {
            slot.Write(b);
            CBlockDescFree* block = At(range, b);
            slot = Slot{&range, block, kSmaller};
            b = Get(block, kSmaller);
        }
    }
}

// The best fit: the smallest free block of at least `units`, the highest among equals.
CBlockDescFree* Find(const CMemoryRange& range, uint64_t units) {
    CBlockDescFree* best = nullptr;
    for (uint32_t at = range.sizeRoot; at != kNone;) {
        CBlockDescFree* block = At(range, at);
        if (block->units >= units) {
            best = block;
            at = Get(block, kSmaller);
        } else {
            at = Get(block, kLarger);
        }
    }
    return best;
}

}  // namespace SizeIndex

CBlockDescFree* NextFree(const CMemoryRange& range, const CBlockDescFree* block) {
    return range.sizeIndex ? SizeIndex::At(range, SizeIndex::Get(block, SizeIndex::kNext)) : block->nextFree;
}

CBlockDescFree* PrevFree(const CMemoryRange& range, const CBlockDescFree* block) {
    return range.sizeIndex ? SizeIndex::At(range, SizeIndex::Get(block, SizeIndex::kPrev)) : block->prevFree;
}

void SetNextFree(const CMemoryRange& range, CBlockDescFree* block, CBlockDescFree* next) {
    if (range.sizeIndex)
        SizeIndex::Set(block, SizeIndex::kNext, SizeIndex::Offset(range, next));
    else
        block->nextFree = next;
}

void SetPrevFree(const CMemoryRange& range, CBlockDescFree* block, CBlockDescFree* prev) {
    if (range.sizeIndex)
        SizeIndex::Set(block, SizeIndex::kPrev, SizeIndex::Offset(range, prev));
    else
        block->prevFree = prev;
}

// Both lists run from the highest address down; `above` is the neighbour to insert after (null: head).
void InsertBlock(CMemoryRange& range, CBlockDescFree* block, CBlockDescFree* above) {
    block->prevBlock = above;
    block->nextBlock = above ? above->nextBlock : range.blocks;
    if (block->nextBlock) block->nextBlock->prevBlock = block;
    (above ? above->nextBlock : range.blocks) = block;
}

void RemoveBlock(CMemoryRange& range, CBlockDescFree* block) {
    (block->prevBlock ? block->prevBlock->nextBlock : range.blocks) = block->nextBlock;
    if (block->nextBlock) block->nextBlock->prevBlock = block->prevBlock;
}

void InsertFree(CMemoryRange& range, CBlockDescFree* block, CBlockDescFree* above) {
    CBlockDescFree* next = above ? NextFree(range, above) : range.freeList;
    SetPrevFree(range, block, above);
    SetNextFree(range, block, next);
    if (next) SetPrevFree(range, next, block);
    if (above)
        SetNextFree(range, above, block);
    else
        range.freeList = block;
    if (range.sizeIndex) SizeIndex::Insert(range, block);
}

void RemoveFree(CMemoryRange& range, CBlockDescFree* block) {
    if (range.sizeIndex) SizeIndex::Remove(range, block);
    CBlockDescFree* prev = PrevFree(range, block);
    CBlockDescFree* next = NextFree(range, block);
    if (prev)
        SetNextFree(range, prev, next);
    else
        range.freeList = next;
    if (next) SetPrevFree(range, next, prev);
    block->nextFree = block->prevFree = nullptr;
}

// Sets the size of a block on the free list, keeping its place in the size index.
void ResizeFree(CMemoryRange& range, CBlockDescFree* block, uint32_t units) {
    if (range.sizeIndex) SizeIndex::Remove(range, block);
    block->units = units;
    if (range.sizeIndex) SizeIndex::Insert(range, block);
}

// The free block nearest above a place in the block list, given the blocks just above and just below it:
// a free neighbour answers at once; else the blocks above are walked.
CBlockDescFree* FreeAbove(const CMemoryRange& range, CBlockDescFree* above, const CBlockDescFree* below) {
    if (below && below->state == CBlockDescFree::kFree) return PrevFree(range, below);
    while (above && above->state != CBlockDescFree::kFree)
        above = above->prevBlock;
    return above;
}

// Sets or clears the granules of [base, base + granules) in the range's committed map, if it keeps one.
void MarkCommitted(CMemoryRange& range, const uint8_t* base, uint32_t granules, bool on) {
    if (range.granules > CMemoryRange::kTrackedGranules) return;
    auto first = static_cast<uint32_t>(static_cast<uint64_t>(base - range.base) / range.Granule());
    for (uint32_t g = first; g < first + granules; ++g) {
        std::atomic<uint64_t>& word = range.committedGranules[g / 64];
        uint64_t bit = uint64_t{1} << (g % 64);
        uint64_t bits = word.load(std::memory_order_relaxed);
        word.store(on ? bits | bit : bits & ~bit, std::memory_order_relaxed);
    }
}

void RemoveMapping(CMemoryRange& range, CMemoryMapping* mapping) {
    MarkCommitted(range, mapping->base, mapping->granules, false);
    (mapping->prev ? mapping->prev->next : range.mappings) = mapping->next;
    if (mapping->next) mapping->next->prev = mapping->prev;
    g_MemoryLib.MappingPool().Free(mapping);
}

// The mappings stay in descending address order: a stretch committed in a hole between two goes between
// them (one at the top, the common case, goes first at once).
bool AddMapping(CMemoryRange& range, uint8_t* base, uint64_t bytes) {
    void* storage = g_MemoryLib.MappingPool().Alloc();
    if (!storage) return false;
    auto* mapping = new (storage) CMemoryMapping;
    mapping->base = base;
    mapping->kind = range.kind;
    mapping->granules = static_cast<uint32_t>(bytes / range.Granule());
    CMemoryMapping* above = nullptr;
    for (CMemoryMapping* m = range.mappings; m && m->base > base; m = m->next)
        above = m;
    mapping->prev = above;
    mapping->next = above ? above->next : range.mappings;
    if (mapping->next) mapping->next->prev = mapping;
    (above ? above->next : range.mappings) = mapping;
    MarkCommitted(range, base, mapping->granules, true);
    return true;
}

}  // namespace

bool CMemoryRange::Holds(const void* p) const {
    auto* at = static_cast<const uint8_t*>(p);
    return at >= base && at < base + Reserved();
}

// ---- CDynAllocator
// -----------------------------------------------------------------------------------------

// Pages and address space given back by the records and kept committed, up to the reserve's size. The
// pieces are whole stretches or granules and lie in live ranges or in kept reservations: those inside a
// live range in the table of the range's lane (under the lane's lock), those inside a kept reservation in
// the shared table (under the allocator's lock). A range's pieces go to the shared table when it is
// released, and come back to a lane's table when a new range takes that reservation again, so that a
// stretch committed in a range finds every kept page of it in its lane's table. keptBytes counts every
// table's pieces: a piece is kept only when the count stays within the reserve's size.
//
// Most pieces are single aligned granules of the allocator's kind (one commit call and one mapping per
// granule): those are found by their base in a hash table, so a stretch looks at the granules it covers
// and not at every piece kept. The few other pieces (the small granules of little dedicated ranges) are
// kept apart and walked.
struct CDynAllocator::Reserve {
    struct Piece {
        uint8_t* base;
        uint64_t bytes;
    };
    static constexpr uint32_t kMaxPieces = 4096;
    static constexpr uint32_t kMaxSpaces = 32;
    static constexpr uint32_t kIndexSize = 2 * kMaxPieces;  // a power of two
    // A stretch of more granules than this is matched against every unit piece instead of probed.
    static constexpr uint64_t kMaxProbes = 64;

    struct Table {
        explicit Table(uint64_t granule) : unit(granule) {}
        const uint64_t unit;

        Piece units[kMaxPieces];  // single aligned granules
        uint32_t unitCount = 0;
        Piece odds[kMaxPieces];  // every other piece
        uint32_t oddCount = 0;
        uint64_t bytes = 0;               // of this table's pieces
        uint32_t index[kIndexSize] = {};  // unit piece number + 1, by base; 0: empty

        uint32_t PieceCount() const { return unitCount + oddCount; }
        bool IsUnit(const Piece& piece) const {
            return piece.bytes == unit && reinterpret_cast<uintptr_t>(piece.base) % unit == 0;
        }
        static uint32_t Slot(const uint8_t* base) {
            return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(base) >> 12) * 0x9E3779B97F4A7C15ull >>
                                         40) &
                   (kIndexSize - 1);
        }
        // The unit piece that starts at base, if any.
        int FindUnit(const uint8_t* base) const {
            for (uint32_t s = Slot(base); index[s]; s = (s + 1) & (kIndexSize - 1))
                if (units[index[s] - 1].base == base) return static_cast<int>(index[s] - 1);
            return -1;
        }
        void IndexUnit(uint32_t i) {
            uint32_t s = Slot(units[i].base);
            while (index[s])
                s = (s + 1) & (kIndexSize - 1);
            index[s] = i + 1;
        }
        // Takes unit piece i out of the table, closing the gap so that every probe run stays whole.
        void UnindexUnit(uint32_t i) {
            uint32_t s = Slot(units[i].base);
            while (index[s] != i + 1)
                s = (s + 1) & (kIndexSize - 1);
            index[s] = 0;
            for (uint32_t next = (s + 1) & (kIndexSize - 1); index[next];
                 next = (next + 1) & (kIndexSize - 1)) {
                uint32_t home = Slot(units[index[next] - 1].base);
                // The entry at next may move to the hole at s when its home does not lie in (s, next].
                if (((next - home) & (kIndexSize - 1)) >= ((next - s) & (kIndexSize - 1))) {
                    index[s] = index[next];
                    index[next] = 0;
                    s = next;
                }
            }
        }
        void AddPiece(const Piece& piece) {
            bytes += piece.bytes;
            if (IsUnit(piece)) {
                units[unitCount] = piece;
                IndexUnit(unitCount++);
            } else {
                odds[oddCount++] = piece;
            }
        }
        void RemoveUnit(uint32_t i) {
            bytes -= units[i].bytes;
            UnindexUnit(i);
            uint32_t last = --unitCount;
            if (i != last) {
                UnindexUnit(last);
                units[i] = units[last];
                IndexUnit(i);
            }
        }
        void RemoveOdd(uint32_t i) {
            bytes -= odds[i].bytes;
            odds[i] = odds[--oddCount];
        }
        // Calls visit(piece, isUnit, number) for every piece that overlaps [at, end); visit answers whether
        // it removed that piece (the walk then looks at the same number again).
        template <class Visit>
        void ForEachOverlap(const uint8_t* at, const uint8_t* end, Visit visit) {
            for (uint32_t i = 0; i < oddCount;) {
                const Piece piece = odds[i];
                if (piece.base < end && at < piece.base + piece.bytes && visit(piece, false, i)) continue;
                ++i;
            }
            const auto from = reinterpret_cast<uintptr_t>(at) / unit * unit;
            const auto to = reinterpret_cast<uintptr_t>(end);
            if ((to - from) / unit <= kMaxProbes) {
                for (uintptr_t g = from; g < to; g += unit) {
                    int i = FindUnit(reinterpret_cast<const uint8_t*>(g));
                    if (i < 0) continue;
                    const Piece piece = units[i];  // a copy: the visit may move another piece into its place
                    visit(piece, true, static_cast<uint32_t>(i));
                }
                return;
            }
            for (uint32_t i = 0; i < unitCount;) {
                const Piece piece = units[i];
                if (piece.base < end && at < piece.base + piece.bytes && visit(piece, true, i)) continue;
                ++i;
            }
        }
        // Takes the pieces that start inside [base, base + bytes) out and hands each to take.
        template <class Take>
        void TakeInside(const uint8_t* base, uint64_t bytes, Take take) {
            for (uint32_t i = 0; i < oddCount;) {
                const Piece piece = odds[i];
                if (piece.base >= base && piece.base < base + bytes) {
                    RemoveOdd(i);
                    take(piece);
                } else {
                    ++i;
                }
            }
            for (uint32_t i = 0; i < unitCount;) {
                const Piece piece = units[i];
                if (piece.base >= base && piece.base < base + bytes) {
                    RemoveUnit(i);
                    take(piece);
                } else {
                    ++i;
                }
            }
        }
    };

    explicit Reserve(uint64_t granule, uint64_t limit) : unit(granule), limit(limit), shared(granule) {}
    ~Reserve() {
        for (Table* table : lanes)
            delete table;
    }
    Reserve(const Reserve&) = delete;
    Reserve& operator=(const Reserve&) = delete;

    const uint64_t unit;
    const uint64_t limit;
    std::atomic<uint64_t> keptBytes{0};  // every table's pieces
    Table shared;                        // pieces inside kept reservations; under the allocator's lock
    Table* lanes[kLanes] = {};           // pieces inside each lane's ranges; under the lane's lock
    Piece spaces[kMaxSpaces];            // reservations of released ranges; under the allocator's lock
    uint32_t spaceCount = 0;

    // The lane's table, made on first use; null when there is no memory for it.
    Table* LaneTable(uint32_t lane) {
        if (!lanes[lane]) lanes[lane] = new (std::nothrow) Table(unit);
        return lanes[lane];
    }
    // Counts bytes more as kept, if the reserve has room for them.
    bool Admit(uint64_t bytes) {
        uint64_t kept = keptBytes.load(std::memory_order_relaxed);
        do {
            if (kept + bytes > limit) return false;
        } while (!keptBytes.compare_exchange_weak(kept, kept + bytes, std::memory_order_relaxed));
        return true;
    }
    void Forget(uint64_t bytes) { keptBytes.fetch_sub(bytes, std::memory_order_relaxed); }
    // Moves the pieces inside [base, base + bytes) from one table to the other; those that find no slot
    // there go to the system.
    void Move(Table& from, Table* to, const uint8_t* base, uint64_t bytes) {
        from.TakeInside(base, bytes, [&](const Piece& piece) {
            if (to && to->PieceCount() < kMaxPieces) {
                to->AddPiece(piece);
            } else {
                compat::VmDecommit(piece.base, static_cast<size_t>(piece.bytes));
                Forget(piece.bytes);
            }
        });
    }
    // Forgets the kept pages inside [base, base + bytes) of a table, which the caller releases.
    void DropInside(Table& table, const uint8_t* base, uint64_t bytes) {
        table.TakeInside(base, bytes, [&](const Piece& piece) { Forget(piece.bytes); });
    }
};

// Where the ranges lie and which lane holds each, for lookups without a lock: a map from every page of a
// range to the range and its lane (the range's address with the lane in its two low bits), written under
// the allocator's lock and read with acquire loads. For a pointer that the allocator handed out and that
// is still in use the answer is exact: its range was entered before the block was handed out and leaves
// only once empty. For any other pointer it is a hint, which the caller checks under the lane's lock.
// Ranges that the map cannot hold (beyond its span, or no memory for its nodes) are counted, and while
// any exists a miss means "ask every lane".
struct CDynAllocator::Directory {
    static constexpr int kNone = -1;     // no range holds the pointer
    static constexpr int kUnknown = -2;  // some range may, in any lane
    static_assert(kLanes <= 4, "a lane takes two bits of an entry");
    static_assert(alignof(CMemoryRange) >= 4, "the lane lies in a range address's low bits");

    // Every range's reservation starts on a block of 64 KiB (the granule of the common kinds), so that no
    // two ranges share a block and the map needs one word per block, not per page: the words of a lane's
    // ranges then lie in a few cache lines, and the look-up of every free stays in the nearest caches.
    static constexpr uint64_t kBlock = 65536;
    TPageMap<16> pages;
    static_assert(uint64_t{1} << decltype(pages)::kPageShift == kBlock);
    std::atomic<uint32_t> unlisted{0};  // live ranges without an entry

    // The spaces of the last ranges released, the oldest overwritten first; under the allocator's lock.
    static constexpr uint32_t kReleasedKept = 32;
    struct Span {
        const uint8_t* base;
        uint64_t bytes;
        bool Holds(const void* p) const {
            auto* at = static_cast<const uint8_t*>(p);
            return at >= base && at < base + bytes;
        }
    };
    Span released[kReleasedKept] = {};
    uint32_t releasedNext = 0;

    void NoteReleased(const uint8_t* base, uint64_t bytes) {
        released[releasedNext] = {base, bytes};
        releasedNext = (releasedNext + 1) % kReleasedKept;
    }
    // A new range in that space: its pointers are looked for there again.
    void ForgetReleased(const uint8_t* base, uint64_t bytes) {
        for (Span& span : released)
            if (span.bytes && span.base < base + bytes && base < span.base + span.bytes) span = {};
    }

    void Enter(CMemoryRange& range, uint32_t lane) {
        if (!pages.Prepare(range.base, range.Reserved())) {
            unlisted.fetch_add(1, std::memory_order_release);
            range.inDirectory = false;
            return;
        }
        pages.Set(range.base, range.Reserved(), reinterpret_cast<uintptr_t>(&range) | lane);
        range.inDirectory = true;
    }
    void Leave(CMemoryRange& range) {
        if (!range.inDirectory) {
            unlisted.fetch_sub(1, std::memory_order_release);
            return;
        }
        pages.Set(range.base, range.Reserved(), 0);
        range.inDirectory = false;
    }
    // The lane of the range that holds p, and with `range` the range itself (for a pointer of an in-use
    // block; else null or a hint to check).
    int Find(const void* p, const CMemoryRange** range = nullptr) const {
        const uintptr_t entry = pages.Find(p);
        if (!entry) return unlisted.load(std::memory_order_acquire) ? kUnknown : kNone;
        if (range) {
            const auto* at = reinterpret_cast<const CMemoryRange*>(entry & ~uintptr_t{3});
            if (!at->Holds(p)) {
                // Beyond the end of a range that does not fill its last block: no other range is there.
                *range = nullptr;
                return unlisted.load(std::memory_order_acquire) ? kUnknown : kNone;
            }
            *range = at;
        }
        return static_cast<int>(entry & 3);
    }
};

// The lock of a thread's cache. Its owner takes it on every request and free it serves, and almost
// never meets anyone else there (only reports, a thread taking over an ended thread's cache and the
// allocator's end take a cache that is not theirs). So the two sides are lopsided, as in Dekker's
// algorithm with asymmetric fences: the owner marks itself in with a plain store, passes a compiler
// barrier and looks for a claim; another thread claims the cache, runs the kernel's barrier on every
// processor of the process (compat::HeavyFence), then waits for the owner to leave. One of the two sees
// the other, and the owner, seeing a claim, steps back until the claim ends. The owner's path thus has no
// locked instruction. Claims exclude one another with an exchange. Where the kernel has no such barrier,
// or under the thread sanitizer (which follows no fences), the owner's store and load are ordered by
// ordinary fences or sequentially consistent, as the claimer's are.
class CDynFrontLock {
  public:
    // The thread whose cache it is.
    void lock() {
        for (;;) {
#if defined(__SANITIZE_THREAD__)
            owner_.store(1, std::memory_order_seq_cst);
            if (claimed_.load(std::memory_order_seq_cst) == 0) [[likely]]
                return;
#else
            owner_.store(1, std::memory_order_relaxed);
            compat::LightFence();
            if (claimed_.load(std::memory_order_acquire) == 0) [[likely]]
                return;
#endif
            owner_.store(0, std::memory_order_release);
            Await(claimed_);
        }
    }
    void unlock() {
        owner_.store(0, std::memory_order_release);
    }

    // Any other thread: Claim, then one HeavyFence for any number of claims, then AwaitOwner; Release
    // ends the claim. ClaimAndWait does all three for one cache.
    void Claim() {
        while (claimed_.exchange(1, std::memory_order_acquire) != 0)
            Await(claimed_);
    }
    void AwaitOwner() {
        Await(owner_);
    }
    void Release() {
        claimed_.store(0, std::memory_order_release);
    }
    void ClaimAndWait() {
        Claim();
        compat::HeavyFence();
        AwaitOwner();
    }

  private:
    // Until the word reads 0: spins, then yields the processor, then sleeps between looks.
    static void Await(const std::atomic<uint32_t>& word) {
        for (compat::YieldThenSleep pause;;) {
            for (compat::SpinWait spin; spin.Pause();)
                if (word.load(std::memory_order_acquire) == 0) return;
            if (word.load(std::memory_order_acquire) == 0) return;
            pause.Pause();
        }
    }
    std::atomic<uint32_t> owner_{0};    // the owner is inside
    std::atomic<uint32_t> claimed_{0};  // another thread holds or wants the cache
};

// Claims every cache of the list (under s_frontList) with one barrier for all.
template <class Cache>
void ClaimAll(Cache* first) {
    for (Cache* c = first; c; c = c->next)
        c->lock.Claim();
    compat::HeavyFence();
    for (Cache* c = first; c; c = c->next)
        c->lock.AwaitOwner();
}

template <class Cache>
void ReleaseAll(Cache* first) {
    for (Cache* c = first; c; c = c->next)
        c->lock.Release();
}

constexpr uint32_t kDynFrontBytes = 4u << 20;  // bytes (headers included) a cache holds at most
constexpr uint32_t kDynFrontBorrow = 2;        // larger classes an empty class may take a block from

// One thread's cache. Its owner takes and gives blocks under the cache's own lock alone; blocks go back to
// their ranges under the locks of their lanes, taken before the cache's: by reports (every lane), by the
// owner when a class or the cache is full (the lanes of the blocks it gives back), and by the next thread
// to attach once the owner has ended. The caches are made once and never freed, so a thread's reference
// to one stays valid whatever became of the allocator it served.
struct alignas(64) CDynFrontCache {
    CDynFrontLock lock;
    CDynFrontCache* next = nullptr;  // every cache, under s_frontList
    uint64_t generation = 0;         // the allocator generation it serves; 0 when free for any thread
    bool orphan = false;             // its thread ended: the next thread to attach gives its blocks back
    uint32_t bytes = 0;              // blocks held, headers included
    uint8_t count[kFrontClasses] = {};
    CBlockDescFree* items[kFrontClasses][kFrontSlots];
    // Each item's span (its size with its header), so that taking a block reads no header of it.
    uint32_t spans[kFrontClasses][kFrontSlots];
};

namespace {

compat::LightLock s_frontList;  // nests inside the lanes' locks, outside a cache's
CDynFrontCache* s_frontCaches = nullptr;
std::atomic<uint64_t> s_frontGenerations{0};

struct DynFrontRef {
    CDynAllocator* owner;
    uint64_t generation;
    CDynFrontCache* cache;
    uint32_t fullClass;  // what the last free that found its class or the cache full needs room for
    uint32_t fullSpan;
};
constinit thread_local DynFrontRef t_dynFront = {};

struct DynFrontOrphaner {
    bool armed = false;
    ~DynFrontOrphaner() {
        if (armed) CDynAllocator::OrphanThreadCache();
    }
};
thread_local DynFrontOrphaner t_dynFrontOrphaner;

}  // namespace

CDynAllocator::~CDynAllocator() {
    if (ranges_ || reserve_) Term();
    delete directory_;
}

bool CDynAllocator::CommitPages(uint32_t lane, uint8_t* at, uint64_t bytes) {
    Reserve* r = reserve_;
    Reserve::Table* t = r ? r->lanes[lane] : nullptr;
    if (!t) return compat::VmCommit(at, bytes);
    // Kept pages are committed still: a stretch made of them needs no system call.
    uint8_t* end = at + bytes;
    if (t->oddCount == 0 && t->IsUnit({at, bytes})) {
        // Every piece is one aligned granule, as is the stretch: only a piece at its base meets it.
        int i = t->FindUnit(at);
        if (i >= 0) {
            t->RemoveUnit(static_cast<uint32_t>(i));
            r->Forget(bytes);
            return true;
        }
        return compat::VmCommit(at, bytes);
    }
    uint64_t kept = 0;
    t->ForEachOverlap(at, end, [&](const Reserve::Piece& piece, bool, uint32_t) {
        kept += static_cast<uint64_t>(std::min(piece.base + piece.bytes, end) - std::max(piece.base, at));
        return false;
    });
    if (kept != bytes && !compat::VmCommit(at, bytes)) return false;
    // The kept pages inside the stretch leave the reserve; a piece that reaches beyond the stretch stays
    // kept for its parts outside it (given to the system only when the table has no slot).
    Reserve::Piece outside[2 * Reserve::kMaxProbes + 4];
    uint32_t parts = 0;
    uint64_t left = 0;  // bytes that leave the reserve
    t->ForEachOverlap(at, end, [&](const Reserve::Piece& piece, bool unit, uint32_t i) {
        if (unit)
            t->RemoveUnit(i);
        else
            t->RemoveOdd(i);
        left += piece.bytes;
        const Reserve::Piece around[2] = {
            {piece.base, piece.base < at ? static_cast<uint64_t>(at - piece.base) : 0},
            {end,
             piece.base + piece.bytes > end ? static_cast<uint64_t>(piece.base + piece.bytes - end) : 0}};
        for (const Reserve::Piece& part : around) {
            if (!part.bytes) continue;
            // Only the pieces at the two ends of the stretch reach beyond it: at most four parts.
            if (parts < sizeof(outside) / sizeof(outside[0]))
                outside[parts++] = part;
            else
                compat::VmDecommit(part.base, static_cast<size_t>(part.bytes));
        }
        return true;
    });
    // Put back after the walk, so that the walk does not meet them again. Their bytes were counted with
    // their pieces: the count only falls.
    for (uint32_t i = 0; i < parts; ++i) {
        if (t->PieceCount() < Reserve::kMaxPieces) {
            t->AddPiece(outside[i]);
            left -= outside[i].bytes;
        } else {
            compat::VmDecommit(outside[i].base, static_cast<size_t>(outside[i].bytes));
        }
    }
    r->Forget(left);
    return true;
}

void CDynAllocator::DecommitPages(uint32_t lane, uint8_t* at, uint64_t bytes) {
    if (Reserve* r = reserve_) {
        Reserve::Table* t = r->LaneTable(lane);
        if (t && t->PieceCount() < Reserve::kMaxPieces && r->Admit(bytes)) {
            t->AddPiece({at, bytes});
            return;
        }
    }
    compat::VmDecommit(at, static_cast<size_t>(bytes));
}

// A kept reservation of the same size and alignment, with the pages kept inside it, goes to the lane.
void* CDynAllocator::ReserveSpace(uint32_t lane, uint64_t bytes, uint64_t granule) {
    compat::ScopedLock hold(lock_);
    if (Reserve* r = reserve_) {
        for (uint32_t i = 0; i < r->spaceCount; ++i) {
            Reserve::Piece space = r->spaces[i];
            if (space.bytes != bytes || reinterpret_cast<uintptr_t>(space.base) % granule) continue;
            r->spaces[i] = r->spaces[--r->spaceCount];
            r->Move(r->shared, r->LaneTable(lane), space.base, space.bytes);
            return space.base;
        }
    }
    return MemReserveAligned(bytes, granule);
}

// The pages kept inside a released range leave its lane's table with its reservation.
void CDynAllocator::ReleaseSpace(uint32_t lane, uint8_t* base, uint64_t bytes) {
    compat::ScopedLock hold(lock_);
    if (Reserve* r = reserve_) {
        if (r->spaceCount == Reserve::kMaxSpaces) {
            // The oldest kept reservation goes, with its kept pages.
            Reserve::Piece oldest = r->spaces[0];
            r->DropInside(r->shared, oldest.base, oldest.bytes);
            compat::VmRelease(oldest.base, oldest.bytes);
            for (uint32_t i = 1; i < r->spaceCount; ++i)
                r->spaces[i - 1] = r->spaces[i];
            --r->spaceCount;
        }
        if (Reserve::Table* t = r->lanes[lane]) r->Move(*t, &r->shared, base, bytes);
        r->spaces[r->spaceCount++] = {base, bytes};
        return;
    }
    compat::VmRelease(base, bytes);
}

// Under every lane's lock, once every range is released.
void CDynAllocator::DropReserve() {
    compat::ScopedLock hold(lock_);
    if (Reserve* r = reserve_) {
        for (uint32_t i = 0; i < r->spaceCount; ++i) {
            r->DropInside(r->shared, r->spaces[i].base, r->spaces[i].bytes);
            compat::VmRelease(r->spaces[i].base, r->spaces[i].bytes);
        }
        delete r;
        reserve_ = nullptr;
    }
}

bool CDynAllocator::InReleasedRange(const void* p) {
    compat::ScopedLock hold(lock_);
    if (Reserve* r = reserve_)
        for (uint32_t i = 0; i < r->spaceCount; ++i)
            if (p >= r->spaces[i].base && p < r->spaces[i].base + r->spaces[i].bytes) return true;
    if (!directory_) return false;
    for (const Directory::Span& span : directory_->released)
        if (span.bytes && span.Holds(p)) return !compat::VmIsMapped(p);
    return false;
}

// Commits [at, at + bytes) with its mapping records; answers the bytes committed from `at` on.
uint64_t CDynAllocator::CommitStretch(CMemoryRange& range, uint8_t* at, uint64_t bytes) {
    uint64_t step = range.perGranuleCommit ? range.Granule() : bytes;
    uint64_t done = 0;
    for (; done < bytes; done += step) {
        if (!CommitPages(range.lane, at + done, step)) break;
        if (!AddMapping(range, at + done, step)) {
            DecommitPages(range.lane, at + done, step);
            break;
        }
    }
    return done;
}

class CDynAllocator::AllLanes {
  public:
    explicit AllLanes(CDynAllocator& allocator) : lanes_(allocator.lanes_) {
        for (Lane& lane : lanes_)
            lane.lock.Enter();
    }
    ~AllLanes() {
        for (uint32_t i = kLanes; i-- > 0;)
            lanes_[i].lock.Leave();
    }
    AllLanes(const AllLanes&) = delete;
    AllLanes& operator=(const AllLanes&) = delete;

  private:
    Lane (&lanes_)[kLanes];
};

uint64_t CDynAllocator::ReserveBytesKept() {
    AllLanes hold(*this);
    DrainFrontsLocked();
    return reserve_ ? reserve_->keptBytes.load(std::memory_order_relaxed) : 0;
}

namespace {
// Threads that work in each lane: a thread takes the lane with the fewest live threads, so that up to
// kLanes threads get one each, and gives its place up when it ends.
std::atomic<uint32_t> s_laneUsers[CDynAllocator::kLanes] = {};

struct LaneTicket {
    uint32_t lane;
    LaneTicket() : lane(0) {
        for (uint32_t i = 1; i < CDynAllocator::kLanes; ++i)
            if (s_laneUsers[i].load(std::memory_order_relaxed) <
                s_laneUsers[lane].load(std::memory_order_relaxed))
                lane = i;
        s_laneUsers[lane].fetch_add(1, std::memory_order_relaxed);
    }
    ~LaneTicket() { s_laneUsers[lane].fetch_sub(1, std::memory_order_relaxed); }
    void MoveTo(uint32_t other) {
        s_laneUsers[lane].fetch_sub(1, std::memory_order_relaxed);
        s_laneUsers[other].fetch_add(1, std::memory_order_relaxed);
        lane = other;
    }
    LaneTicket(const LaneTicket&) = delete;
    LaneTicket& operator=(const LaneTicket&) = delete;
};
thread_local LaneTicket t_lane;
}  // namespace

CDynAllocator::Lane& CDynAllocator::OwnLane() {
    return lanes_[t_lane.lane];
}

// The thread's lane, locked. Threads outnumber lanes at times, so two threads may share one while another
// lane is idle: a thread that finds its lane held while it shares it moves to a free one for good (its
// blocks stay where they are and are freed there), and waits for its own only when every lane is held.
// A thread alone in its lane waits for it: whoever holds it does so briefly (a report, a thread starting
// or giving cached blocks back into it), and a move would put the thread's blocks into another thread's
// lane, where the two would then meet on every range operation.
CDynAllocator::Lane& CDynAllocator::EnterOwnLane() {
    Lane& own = OwnLane();
    if (own.lock.TryEnter()) return own;
    if (s_laneUsers[t_lane.lane].load(std::memory_order_relaxed) < 2) {
        own.lock.Enter();
        return own;
    }
    for (uint32_t i = 1; i < kLanes; ++i) {
        uint32_t index = (t_lane.lane + i) % kLanes;
        if (lanes_[index].lock.TryEnter()) {
            t_lane.MoveTo(index);
            return lanes_[index];
        }
    }
    own.lock.Enter();
    return own;
}

bool CDynAllocator::Init(const char* name, const CAllocatorParams& params) {
    AllLanes hold(*this);
    if (params.kind >= kGranuleKinds) return false;
    name_ = name;
    params_ = params;
    recordCallStacks_.store(false, std::memory_order_relaxed);
    ranges_ = nullptr;
    for (Lane& lane : lanes_)
        lane.ranges = nullptr;
    if (params.reserveBytes && !reserve_)
        reserve_ = new (std::nothrow) Reserve(kGranuleSizes[params.kind], params.reserveBytes);
    if (!directory_) directory_ = new (std::nothrow) Directory;
    DropFronts();
    // The first heavy fence lets the kernel run its barriers for the process, after which the owners'
    // side of the caches' locks is a compiler barrier (see CDynFrontLock).
    if (params.threadCaches) compat::HeavyFence();
    if (params.threadCaches)
        frontGeneration_.store(s_frontGenerations.fetch_add(1, std::memory_order_relaxed) + 1,
                               std::memory_order_relaxed);
    return !params.initialSize || AddRange(OwnLane(), params.initialSize, false);
}

bool CDynAllocator::Term() {
    AllLanes hold(*this);
    DropFronts();
    for (Lane& lane : lanes_)
        while (lane.ranges)
            ReleaseRange(lane, lane.ranges);
    DropReserve();
    delete directory_;
    directory_ = nullptr;
    return true;
}

void CDynAllocator::SetRecordCallStacks(bool on) {
    recordCallStacks_.store(on, std::memory_order_relaxed);
}

CMemoryRange* CDynAllocator::AddRange(Lane& lane, uint64_t size, bool dedicated) {
    uint32_t kind = params_.kind;
    if (!dedicated)
        size = std::max(size, RoundUp(kind == 1 ? kMinRangeSmallGranule : kMinRange, kGranuleSizes[kind]));
    else if (size < kDedicatedSmallGranuleBelow)
        kind = 1;
    uint64_t granule = kGranuleSizes[kind];
    uint64_t reserved = RoundUp(size, granule);
    void* storage = g_MemoryLib.MemoryRangePool().Alloc();
    if (!storage) return nullptr;
    const auto laneIndex = static_cast<uint32_t>(&lane - lanes_);
    void* base = ReserveSpace(laneIndex, reserved, std::max(granule, Directory::kBlock));
    if (!base) {
        g_MemoryLib.MemoryRangePool().Free(storage);
        return nullptr;
    }
    auto* range = new (storage) CMemoryRange;
    range->base = static_cast<uint8_t*>(base);
    range->kind = kind;
    range->granules = static_cast<uint32_t>(reserved / granule);
    range->externalHeaders = dedicated || params_.externalHeaders;
    range->perGranuleCommit = params_.perGranuleCommit;
    range->sizeIndex = !range->externalHeaders && reserved / 16 < SizeIndex::kNone;
    range->lane = static_cast<uint8_t>(laneIndex);
    range->laneNext = lane.ranges;
    if (lane.ranges) lane.ranges->lanePrev = range;
    lane.ranges = range;
    compat::ScopedLock hold(lock_);
    range->next = ranges_;
    if (ranges_) ranges_->prev = range;
    ranges_ = range;
    if (directory_) {
        directory_->ForgetReleased(range->base, reserved);
        directory_->Enter(*range, laneIndex);
    }
    return range;
}

void CDynAllocator::ReleaseRange(Lane& lane, CMemoryRange* range) {
    // Out of the directory before its space can go to anyone else.
    if (directory_) {
        compat::ScopedLock hold(lock_);
        directory_->Leave(*range);
        directory_->NoteReleased(range->base, range->Reserved());
    }
    while (range->debugRecords)
        DropDebugRecord(*range, range->debugRecords->block);
    for (CBlockDescFree* block = range->blocks; block;) {
        CBlockDescFree* next = block->nextBlock;
        if (block->external) g_MemoryLib.DescriptorPool().Free(block);
        block = next;
    }
    while (CMemoryMapping* mapping = range->mappings) {
        DecommitPages(range->lane, mapping->base, uint64_t{mapping->granules} * range->Granule());
        RemoveMapping(*range, mapping);
    }
    ReleaseSpace(range->lane, range->base, range->Reserved());
    (range->lanePrev ? range->lanePrev->laneNext : lane.ranges) = range->laneNext;
    if (range->laneNext) range->laneNext->lanePrev = range->lanePrev;
    {
        compat::ScopedLock hold(lock_);
        (range->prev ? range->prev->next : ranges_) = range->next;
        if (range->next) range->next->prev = range->prev;
    }
    g_MemoryLib.MemoryRangePool().Free(range);
}

void* CDynAllocator::Alloc(uint32_t size, uint32_t alignment, const char* file, int line) {
    if (size == 0) return g_MemoryLib.FirstPoison();
    if (size <= CMemoryLibP::kSmallLimit && params_.smallBlocks)
        if (void* p = g_MemoryLib.AllocSmall(size)) return p;
    uint64_t rounded = RoundUp(size, 16);
    uint64_t granule = kGranuleSizes[params_.kind];
    if (alignment >= kDedicatedAlignment || RoundUp(size, granule) - size <= CMemoryLibP::kSmallLimit) {
        Lane& own = OwnLane();
        compat::ScopedLock hold(own.lock);
        if (CMemoryRange* range = AddRange(own, size, true)) {
            if (void* p = AllocInRange(*range, rounded, file, line)) return p;
            ReleaseRange(own, range);
        }
    }
    if (frontGeneration_.load(std::memory_order_relaxed) != 0)
        if (void* p = AllocFront(rounded)) return p;
    Lane* entered = &EnterOwnLane();
    bool hasRanges = false;
    {
        void* p = AllocInLane(*entered, rounded, file, line);
        hasRanges = entered->ranges != nullptr;
        entered->lock.Leave();
        if (p) return p;
    }
    // A lane grows before it borrows room from another lane: a block placed in another thread's lane is
    // freed later under that lane's lock while its owner works there, and that contention costs far more
    // than an extra range (as with per-thread arenas, a lane grows until the limits refuse it). A lane with
    // no range yet borrows first, up to a bound, so that a thread that allocates little does not open a
    // range of its own while another lane has room.
    auto grow = [&]() -> void* {
        compat::ScopedLock hold(entered->lock);
        if (void* p = AllocInLane(*entered, rounded, file, line)) return p;  // freed meanwhile
        uint64_t span = rounded + (params_.externalHeaders ? 0 : kInsideHeader);
        CMemoryRange* range = AddRange(*entered, span, false);
        return range ? AllocInRange(*range, rounded, file, line) : nullptr;
    };
    auto borrow = [&]() -> void* {
        for (Lane& lane : lanes_) {
            if (&lane == entered) continue;
            compat::ScopedLock hold(lane.lock);
            if (void* p = AllocInLane(lane, rounded, file, line)) return p;
        }
        return nullptr;
    };
    if (!hasRanges && entered->borrowed.load(std::memory_order_relaxed) < kLaneBorrowLimit) {
        if (void* p = borrow()) {
            entered->borrowed.fetch_add(rounded, std::memory_order_relaxed);
            return p;
        }
        return grow();
    }
    if (void* p = grow()) return p;
    return borrow();
}

// The lane's ranges, the oldest first.
void* CDynAllocator::AllocInLane(Lane& lane, uint64_t size, const char* file, int line) {
    CMemoryRange* oldest = lane.ranges;
    while (oldest && oldest->laneNext)
        oldest = oldest->laneNext;
    for (CMemoryRange* range = oldest; range; range = range->lanePrev)
        if (void* p = AllocInRange(*range, size, file, line)) return p;
    return nullptr;
}

void* CDynAllocator::AllocInRange(CMemoryRange& range, uint64_t size, const char* file, int line) {
    auto bestFit = [&range, size] {
        if (range.sizeIndex) return SizeIndex::Find(range, size / 16);
        CBlockDescFree* best = nullptr;
        for (CBlockDescFree* block = range.freeList; block; block = block->nextFree)
            if (block->Size() >= size && (!best || block->Size() < best->Size())) best = block;
        return best;
    };
    CBlockDescFree* best = bestFit();
    if (!best && reserve_ && RefillHole(range, size)) best = bestFit();
    if (!best) {
        if (range.noGrow) return nullptr;
        uint64_t room = static_cast<uint64_t>(range.base + range.Reserved() - CommitEnd(range));
        if (range.mappings ? room <= size : room < size) return nullptr;
        if (!GrowRange(range, size)) return nullptr;
        best = range.freeList;
        if (!best || best->Size() < size) return nullptr;
    }
    Split(range, best, size);
    RemoveFree(range, best);
    best->state = CBlockDescFree::kInUse;
    if (g_MemoryLib.debugRecords) MakeDebugRecord(range, best, file, line);
    if (!range.noGrow && range.freeList && range.freeList->Size() <= kNoGrowLimit) range.noGrow = true;
    return best->data;
}

void CDynAllocator::Split(CMemoryRange& range, CBlockDescFree* block, uint64_t size) {
    uint64_t excess = block->Size() - size;
    if (range.externalHeaders ? excess == 0 : excess <= kInsideHeader) return;
    CBlockDescFree* rest = NewBlock(range, block->data + size, excess);
    if (!rest) return;
    ResizeFree(range, block, static_cast<uint32_t>(size / 16));
    InsertBlock(range, rest, block->prevBlock);
    InsertFree(range, rest, PrevFree(range, block));
    MergeAbove(range, rest);
}

bool CDynAllocator::GrowRange(CMemoryRange& range, uint64_t size) {
    uint8_t* commitEnd = CommitEnd(range);
    CBlockDescFree* top = range.blocks;
    bool extendsTop = top && top->state == CBlockDescFree::kFree && BlockEnd(top) == commitEnd;
    uint64_t need = RoundUp(extendsTop ? size - top->Size() : size + HeaderBytes(range), range.Granule());
    uint64_t room = static_cast<uint64_t>(range.base + range.Reserved() - commitEnd);
    if (need > room) return false;
    // An external descriptor is taken first, so that a refused one leaves nothing committed.
    CBlockDescFree* block = range.externalHeaders ? NewBlock(range, commitEnd, 16) : nullptr;
    if (range.externalHeaders && !block) return false;
    uint64_t committed = CommitStretch(range, commitEnd, need);
    if (committed < HeaderBytes(range) + 16) {
        if (block) ReleaseBlock(block);
        return false;
    }
    if (!block) block = NewBlock(range, commitEnd, committed);
    block->units = static_cast<uint32_t>((committed - HeaderBytes(range)) / 16);
    InsertBlock(range, block, nullptr);
    InsertFree(range, block, nullptr);
    if (g_MemoryLib.fillOnAlloc) {
        uint32_t links = range.externalHeaders ? 0 : 16;
        MemFillPattern(block->data + links, block->Size() - links,
                       reinterpret_cast<uintptr_t>(g_MemoryLib.FirstPoison()));
    }
    MergeBelow(range, block);
    return true;
}

// With a reserve, the stretches that frees gave back from inside a range are kept committed aside: a
// request that no free block fits commits such a hole again (from the reserve, without a system call)
// before the range grows at its top or another range is made. Without this the holes stayed unused until
// their whole range was empty, the reserve filled up with them, and steady churn went on committing and
// touching fresh pages.
bool CDynAllocator::RefillHole(CMemoryRange& range, uint64_t size) {
    uint64_t need = RoundUp(size + HeaderBytes(range), range.Granule());
    uint8_t* hole = nullptr;
    uint8_t* holeTop = nullptr;  // where the committed stretch above the hole begins
    for (CMemoryMapping* m = range.mappings; m && !hole; m = m->next) {
        uint8_t* floor = m->next ? m->next->base + uint64_t{m->next->granules} * range.Granule() : range.base;
        if (static_cast<uint64_t>(m->base - floor) >= need) {
            hole = floor;
            holeTop = m->base;
        }
    }
    if (!hole) return false;
    CBlockDescFree* block = range.externalHeaders ? NewBlock(range, hole, 16) : nullptr;
    if (range.externalHeaders && !block) return false;
    if (CommitStretch(range, hole, need) != need) {
        // A part committed stays a hole: its mappings and pages go back as they came.
        for (CMemoryMapping* m = range.mappings; m;) {
            CMemoryMapping* next = m->next;
            if (m->base >= hole && m->base < hole + need) {
                DecommitPages(range.lane, m->base, uint64_t{m->granules} * range.Granule());
                RemoveMapping(range, m);
            }
            m = next;
        }
        if (block) ReleaseBlock(block);
        return false;
    }
    if (!block) block = NewBlock(range, hole, need);
    block->units = static_cast<uint32_t>((need - HeaderBytes(range)) / 16);
    // The lowest block above the hole: a block starts where the stretch above a hole begins (stretches
    // leave a range only as whole free blocks or parts of them), so with headers inside it is read there.
    CBlockDescFree* above = nullptr;
    auto* atTop = reinterpret_cast<CBlockDescFree*>(holeTop);
    if (!range.externalHeaders && atTop->data == holeTop + kInsideHeader &&
        (atTop->state == CBlockDescFree::kFree || atTop->state == CBlockDescFree::kInUse)) {
        above = atTop;
    } else {
        for (CBlockDescFree* b = range.blocks; b && BlockStart(b) > hole; b = b->nextBlock)
            above = b;
    }
    CBlockDescFree* below = above ? above->nextBlock : range.blocks;
    InsertBlock(range, block, above);
    InsertFree(range, block, FreeAbove(range, above, below));
    if (g_MemoryLib.fillOnAlloc) {
        uint32_t links = range.externalHeaders ? 0 : 16;
        MemFillPattern(block->data + links, block->Size() - links,
                       reinterpret_cast<uintptr_t>(g_MemoryLib.FirstPoison()));
    }
    MergeAbove(range, MergeBelow(range, block));
    return true;
}

CBlockDescFree* CDynAllocator::MergeBelow(CMemoryRange& range, CBlockDescFree* block) {
    CBlockDescFree* lower = block->nextBlock;
    if (!lower || lower->state != CBlockDescFree::kFree || BlockEnd(lower) != BlockStart(block)) return block;
    ResizeFree(range, lower, lower->units + static_cast<uint32_t>((block->Size() + HeaderBytes(range)) / 16));
    RemoveBlock(range, block);
    RemoveFree(range, block);
    ReleaseBlock(block);
    return lower;
}

void CDynAllocator::MergeAbove(CMemoryRange& range, CBlockDescFree* block) {
    CBlockDescFree* upper = block->prevBlock;
    if (!upper || upper->state != CBlockDescFree::kFree || BlockEnd(block) != BlockStart(upper)) return;
    ResizeFree(range, block, block->units + static_cast<uint32_t>((upper->Size() + HeaderBytes(range)) / 16));
    RemoveBlock(range, upper);
    RemoveFree(range, upper);
    ReleaseBlock(upper);
}

// Whether the byte at lies in one of the range's committed stretches.
static bool IsCommitted(const CMemoryRange& range, const uint8_t* at) {
    if (range.granules <= CMemoryRange::kTrackedGranules) {
        // Granules are powers of two: a shift, not a division, on the path of every free.
        auto g = static_cast<uint32_t>(static_cast<uint64_t>(at - range.base) >>
                                       std::countr_zero(range.Granule()));
        return (range.committedGranules[g / 64].load(std::memory_order_relaxed) >> (g % 64)) & 1;
    }
    for (const CMemoryMapping* m = range.mappings; m; m = m->next)
        if (at >= m->base) return at < m->base + uint64_t{m->granules} * range.Granule();
    return false;
}

CBlockDescFree* CDynAllocator::FindInUse(const CMemoryRange& range, const void* p) const {
    if (!range.Holds(p)) return nullptr;
    if (range.externalHeaders) {
        for (CBlockDescFree* block = range.blocks; block; block = block->nextBlock)
            if (block->data == p) return block->state == CBlockDescFree::kInUse ? block : nullptr;
        return nullptr;
    }
    auto* at = static_cast<const uint8_t*>(p);
    if (at < range.base + kInsideHeader || (reinterpret_cast<uintptr_t>(at) & 15)) return nullptr;
    // A pointer freed before may lie in a stretch given back since: its header is read only where the
    // pages are still committed (both ends of the header; one look when they share a granule, as most do).
    const uint8_t* header = at - kInsideHeader;
    const auto granuleShift = static_cast<uint32_t>(std::countr_zero(range.Granule()));
    const bool oneGranule = (static_cast<uint64_t>(header - range.base) >> granuleShift) ==
                            (static_cast<uint64_t>(at - 1 - range.base) >> granuleShift);
    if (!IsCommitted(range, header) || (!oneGranule && !IsCommitted(range, at - 1))) return nullptr;
    auto* block = reinterpret_cast<CBlockDescFree*>(const_cast<uint8_t*>(at) - kInsideHeader);
    return block->data == p && block->state == CBlockDescFree::kInUse && !block->cached ? block : nullptr;
}

bool CDynAllocator::Free(void* p) {
    if (!p || g_MemoryLib.IsPoison(p)) return true;
    // The ranges are asked before the size-class pools: their spans are disjoint, so the answer is the
    // same, and a large block does not pay the pools' look-ups. The directory names the lane to lock; a
    // pointer it does not place (possible only while some range has no entry) is looked for in every
    // lane, the thread's own first: most blocks are freed by the thread that allocated them.
    const CMemoryRange* listed = nullptr;
    int where = directory_ ? directory_->Find(p, &listed) : Directory::kUnknown;
    if (listed && frontGeneration_.load(std::memory_order_relaxed) != 0) {
        FreeResult cached = FreeToFront(*listed, p);
        if (cached == FreeResult::kCacheFull) {
            MakeRoomInFront();
            cached = FreeToFront(*listed, p);
        }
        if (cached == FreeResult::kFreed) return true;
    }
    FreeResult result = FreeResult::kNotHere;
    if (where >= 0) result = FreeInLane(lanes_[where], p);
    if (result == FreeResult::kNotHere && where != Directory::kNone) {
        const auto first = static_cast<uint32_t>(&OwnLane() - lanes_);
        for (uint32_t i = 0; i < kLanes && result == FreeResult::kNotHere; ++i)
            result = FreeInLane(lanes_[(first + i) % kLanes], p);
    }
    if (result == FreeResult::kFreed) return true;
    if (result == FreeResult::kNotHere) {
        if (params_.smallBlocks && g_MemoryLib.FreeSmall(p)) return true;
        if (!InReleasedRange(p)) return false;
    }
    // In one of our ranges, or in one released since, but no in-use block (freed twice, or not a
    // block's start).
    MemReportBadFree(name_, p);
    compat::BreakIntoDebugger();
    return false;
}

CDynAllocator::FreeResult CDynAllocator::FreeInLane(Lane& lane, void* p) {
    compat::ScopedLock hold(lane.lock);
    for (CMemoryRange* range = lane.ranges; range; range = range->laneNext) {
        if (!range->Holds(p)) continue;
        if (!FreeInRange(*range, p)) return FreeResult::kBad;
        if (!range->mappings) ReleaseRange(lane, range);
        return FreeResult::kFreed;
    }
    return FreeResult::kNotHere;
}

bool CDynAllocator::FreeInRange(CMemoryRange& range, void* p) {
    CBlockDescFree* block = FindInUse(range, p);
    if (!block) return false;
    block->state = CBlockDescFree::kFree;
    InsertFree(range, block, FreeAbove(range, block->prevBlock, block->nextBlock));
    DropDebugRecord(range, block);
    block = MergeBelow(range, block);
    MergeAbove(range, block);
    DecommitInside(range, block);
    return true;
}

void CDynAllocator::DecommitInside(CMemoryRange& range, CBlockDescFree* block) {
    uint64_t granule = range.Granule();
    uint64_t minSpan = MinBlockSpan(range);
    // A rest too small to be a block would leave a hole that no later merge could close, and the stretch
    // beside it could never be given back: such a stretch stays committed until its rests grow.
    auto keepable = [minSpan](uint64_t rest) { return rest == 0 || rest >= minSpan; };
    // Mappings are whole granules: a block that holds no whole granule holds no mapping.
    {
        uint64_t start = static_cast<uint64_t>(BlockStart(block) - range.base);
        uint64_t end = static_cast<uint64_t>(BlockEnd(block) - range.base);
        if (RoundUp(start, granule) + granule > end) return;
    }
    for (CMemoryMapping* mapping = range.mappings; mapping && block;) {
        CMemoryMapping* lower = mapping->next;
        uint8_t* from = mapping->base;
        uint8_t* to = from + uint64_t{mapping->granules} * granule;
        uint8_t* start = BlockStart(block);
        uint8_t* end = BlockEnd(block);
        if (from >= start && to <= end && keepable(static_cast<uint64_t>(from - start)) &&
            keepable(static_cast<uint64_t>(end - to))) {
            if (end > to) {
                if (CBlockDescFree* rest = NewBlock(range, to, static_cast<uint64_t>(end - to))) {
                    InsertBlock(range, rest, block->prevBlock);
                    InsertFree(range, rest, PrevFree(range, block));
                }
            }
            if (from > start) {
                ResizeFree(range, block, static_cast<uint32_t>((from - block->data) / 16));
            } else {
                RemoveBlock(range, block);
                RemoveFree(range, block);
                ReleaseBlock(block);
                block = nullptr;
            }
            DecommitPages(range.lane, from, static_cast<uint64_t>(to - from));
            RemoveMapping(range, mapping);
        }
        mapping = lower;
    }
}

// ---- CDynAllocator: the threads' caches
// ----------------------------------------------------------------------------------

void CDynAllocator::OrphanThreadCache() {
    DynFrontRef ref = t_dynFront;
    t_dynFront = {};
    if (!ref.cache) return;
    // Claimed as by another thread: the cache may have been given to a thread of a later allocator.
    ref.cache->lock.ClaimAndWait();
    if (ref.cache->generation == ref.generation) ref.cache->orphan = true;
    ref.cache->lock.Release();
}

// Gives the calling thread a cache of this allocator: a free one (after the caches of ended threads have
// given their blocks back), or a new one.
CDynFrontCache* CDynAllocator::AttachFront() {
    const uint64_t generation = frontGeneration_.load(std::memory_order_relaxed);
    if (!generation) return nullptr;
    // A cache of an earlier allocator (or of an earlier Init of this one) is left to whoever comes next.
    if (t_dynFront.cache) OrphanThreadCache();
    // The caches of ended threads give their blocks back first: the blocks lie in those threads' lanes,
    // and a thread that took them over would go on freeing them into lanes not its own.
    AllLanes hold(*this);
    s_frontList.lock();
    CDynFrontCache* cache = nullptr;
    ClaimAll(s_frontCaches);
    for (CDynFrontCache* c = s_frontCaches; c; c = c->next) {
        if (c->generation == generation && c->orphan) {
            for (uint32_t k = 0; k < kFrontClasses; ++k)
                DrainFront(*c, k, 0);
            c->generation = 0;
            c->orphan = false;
        }
        if (!cache && c->generation == 0) {
            c->generation = generation;
            cache = c;
        }
    }
    ReleaseAll(s_frontCaches);
    if (!cache) {
        cache = new (std::nothrow) CDynFrontCache;
        if (cache) {
            cache->generation = generation;
            cache->next = s_frontCaches;
            s_frontCaches = cache;
        }
    }
    s_frontList.unlock();
    if (!cache) return nullptr;
    t_dynFront = {this, generation, cache, 0, 0};
    t_dynFrontOrphaner.armed = true;
    return cache;
}

void* CDynAllocator::AllocFront(uint64_t rounded) {
    const DynFrontRef& ref = t_dynFront;
    // Only the thread attached in this allocator's present generation takes the cache as its owner.
    if (ref.owner != this || ref.generation != frontGeneration_.load(std::memory_order_relaxed) ||
        rounded > kFrontLargest || g_MemoryLib.fillOnAlloc || g_MemoryLib.debugRecords)
        return nullptr;
    CDynFrontCache* cache = ref.cache;
    auto k = FrontClassUp(static_cast<uint32_t>(rounded));
    const uint32_t last = std::min(k + kDynFrontBorrow, kFrontClasses - 1);
    cache->lock.lock();
    // The class below holds blocks up to this class's bound: its latest may fit (a block freed and asked
    // for again at the same size, when that size is no class bound).
    const uint32_t below = k - 1;
    if (k > 0 && cache->count[below] != 0 &&
        cache->spans[below][cache->count[below] - 1] >= rounded + kInsideHeader)
        k = below;
    else
        while (k < last && cache->count[k] == 0)
            ++k;
    if (cache->generation == ref.generation && cache->count[k] != 0) [[likely]] {
        const uint32_t n = --cache->count[k];
        CBlockDescFree* block = cache->items[k][n];
        cache->bytes -= cache->spans[k][n];
        block->cached = 0;
        cache->lock.unlock();
        // Cached blocks have their headers inside: the data follows the header, read from no memory.
        return reinterpret_cast<uint8_t*>(block) + kInsideHeader;
    }
    cache->lock.unlock();
    return nullptr;
}

// kFreed: the block went into the thread's cache; kNotHere: it is for the range to free (or to report);
// kCacheFull: its class or the cache is full, and MakeRoomInFront is to be called first.
//
// No lane lock is taken: the directory named the range, and an in-use block's header and the committed
// map of its granules stay as they are while it is in use (its neighbours' changes touch its block
// links only). A pointer that is no in-use block (freed twice, or no block's start) fails the check and
// goes the locked way, where it is reported.
CDynAllocator::FreeResult CDynAllocator::FreeToFront(const CMemoryRange& range, void* p) {
    if (g_MemoryLib.fillOnFree || g_MemoryLib.debugRecords) return FreeResult::kNotHere;
    if (range.externalHeaders || range.granules > CMemoryRange::kTrackedGranules) return FreeResult::kNotHere;
    const uint64_t generation = frontGeneration_.load(std::memory_order_relaxed);
    if (t_dynFront.owner != this || t_dynFront.generation != generation)
        if (!AttachFront()) return FreeResult::kNotHere;
    CBlockDescFree* block = FindInUse(range, p);
    if (!block) return FreeResult::kNotHere;
    const uint64_t usable = block->Size();
    if (usable < 16 || usable > kFrontLargest) return FreeResult::kNotHere;
    const uint32_t k = FrontClassDown(static_cast<uint32_t>(usable));
    const auto span = static_cast<uint32_t>(usable + kInsideHeader);
    DynFrontRef& ref = t_dynFront;
    CDynFrontCache* cache = ref.cache;
    cache->lock.lock();
    if (cache->generation != ref.generation) {
        cache->lock.unlock();
        return FreeResult::kNotHere;
    }
    if (cache->count[k] == FrontSlots(k) || cache->bytes + span > kDynFrontBytes) [[unlikely]] {
        cache->lock.unlock();
        ref.fullClass = k;
        ref.fullSpan = span;
        return FreeResult::kCacheFull;
    }
    block->cached = 1;
    cache->items[k][cache->count[k]] = block;
    cache->spans[k][cache->count[k]++] = span;
    cache->bytes += span;
    cache->lock.unlock();
    return FreeResult::kFreed;
}

// A full class gives its older half back to the ranges, a cache over its bytes its largest blocks. The
// lanes of the blocks to give are locked first, in lane order (usually the thread's own lane alone), and
// the cache after them, as a free into the cache takes them.
void CDynAllocator::MakeRoomInFront() {
    DynFrontRef& ref = t_dynFront;
    if (ref.owner != this || !ref.cache || ref.generation != frontGeneration_.load(std::memory_order_relaxed))
        return;
    CDynFrontCache& cache = *ref.cache;
    const uint32_t full = ref.fullClass;
    uint32_t lanes = 0;
    auto note = [&](const CBlockDescFree* block) {
        int where = directory_ ? directory_->Find(block->data) : Directory::kUnknown;
        lanes |= where >= 0 ? 1u << where : (1u << kLanes) - 1;
    };
    cache.lock.lock();
    uint64_t bytes = cache.bytes;
    if (cache.count[full] == FrontSlots(full))
        for (uint32_t i = 0; i < cache.count[full] - FrontSlots(full) / 2; ++i) {
            note(cache.items[full][i]);
            bytes -= cache.items[full][i]->Size() + kInsideHeader;
        }
    for (uint32_t k = kFrontClasses; k-- > 0 && bytes + ref.fullSpan > kDynFrontBytes;)
        for (uint32_t i = 0; i < cache.count[k]; ++i) {
            note(cache.items[k][i]);
            bytes -= cache.items[k][i]->Size() + kInsideHeader;
        }
    cache.lock.unlock();
    for (uint32_t i = 0; i < kLanes; ++i)
        if (lanes >> i & 1) lanes_[i].lock.Enter();
    cache.lock.lock();
    // Meanwhile a report may have drained the cache: what is left to give is among the blocks noted.
    if (cache.generation == ref.generation) {
        if (cache.count[full] == FrontSlots(full)) DrainFront(cache, full, FrontSlots(full) / 2);
        for (uint32_t k = kFrontClasses; k-- > 0 && cache.bytes + ref.fullSpan > kDynFrontBytes;)
            DrainFront(cache, k, 0);
    }
    cache.lock.unlock();
    for (uint32_t i = kLanes; i-- > 0;)
        if (lanes >> i & 1) lanes_[i].lock.Leave();
}

// The range that holds p, and its lane: through the directory, else in every lane (whose locks the
// caller then holds).
CMemoryRange* CDynAllocator::FindRange(const void* p, Lane** lane) {
    int where = directory_ ? directory_->Find(p) : Directory::kUnknown;
    for (uint32_t i = 0; i < kLanes; ++i) {
        if (where >= 0 && static_cast<int>(i) != where) continue;
        for (CMemoryRange* range = lanes_[i].ranges; range; range = range->laneNext)
            if (range->Holds(p)) {
                *lane = &lanes_[i];
                return range;
            }
    }
    return nullptr;
}

// Gives back the oldest blocks of a class until keep are left: each is freed into its range as the free
// that put it in the cache would have freed it.
void CDynAllocator::DrainFront(CDynFrontCache& cache, uint32_t sizeClass, uint32_t keep) {
    const uint32_t n = cache.count[sizeClass];
    if (n <= keep) return;
    const uint32_t give = n - keep;
    CBlockDescFree** items = cache.items[sizeClass];
    for (uint32_t i = 0; i < give; ++i) {
        CBlockDescFree* block = items[i];
        cache.bytes -= static_cast<uint32_t>(block->Size() + kInsideHeader);
        block->cached = 0;
        Lane* lane = nullptr;
        CMemoryRange* range = FindRange(block->data, &lane);
        if (range && FreeInRange(*range, block->data) && !range->mappings) ReleaseRange(*lane, range);
    }
    uint32_t* spans = cache.spans[sizeClass];
    for (uint32_t i = 0; i < keep; ++i) {
        items[i] = items[give + i];
        spans[i] = spans[give + i];
    }
    cache.count[sizeClass] = static_cast<uint8_t>(keep);
}

void CDynAllocator::DrainFrontsLocked() {
    const uint64_t generation = frontGeneration_.load(std::memory_order_relaxed);
    if (!generation) return;
    s_frontList.lock();
    ClaimAll(s_frontCaches);
    for (CDynFrontCache* cache = s_frontCaches; cache; cache = cache->next)
        if (cache->generation == generation && cache->bytes != 0)
            for (uint32_t k = 0; k < kFrontClasses; ++k)
                DrainFront(*cache, k, 0);
    ReleaseAll(s_frontCaches);
    s_frontList.unlock();
}

void CDynAllocator::DrainFronts() {
    if (!frontGeneration_.load(std::memory_order_relaxed)) return;
    AllLanes hold(*this);
    DrainFrontsLocked();
}

// The caches' blocks go with the ranges being released; the caches are free for any thread again.
void CDynAllocator::DropFronts() {
    const uint64_t generation = frontGeneration_.exchange(0, std::memory_order_relaxed);
    if (!generation) return;
    s_frontList.lock();
    ClaimAll(s_frontCaches);
    for (CDynFrontCache* cache = s_frontCaches; cache; cache = cache->next) {
        if (cache->generation == generation) {
            cache->generation = 0;
            cache->orphan = false;
            cache->bytes = 0;
            for (uint8_t& count : cache->count)
                count = 0;
        }
    }
    ReleaseAll(s_frontCaches);
    s_frontList.unlock();
}

void CDynAllocator::MakeDebugRecord(CMemoryRange& range, CBlockDescFree* block, const char* file, int line) {
    void* storage = g_MemoryLib.DebugInfoPool().Alloc();
    if (!storage) return;
    auto* record = new (storage) CBlockInfo;
    record->block = block;
    record->file = file;
    record->line = line;
    record->serial = g_MemoryLib.NextSerial();
    record->phase = g_MemoryLib.phase.load(std::memory_order_relaxed);
    if (recordCallStacks_.load(std::memory_order_relaxed) && CallStackRunning()) {
        if (void* stack = g_MemoryLib.CallStackPool().Alloc()) {
            record->callStack = new (stack) CCsEntries;
            CallStackCapture(record->callStack);
        }
    }
    record->next = range.debugRecords;
    range.debugRecords = record;
}

void CDynAllocator::DropDebugRecord(CMemoryRange& range, const CBlockDescFree* block) {
    for (CBlockInfo** link = &range.debugRecords; *link; link = &(*link)->next) {
        CBlockInfo* record = *link;
        if (record->block != block) continue;
        *link = record->next;
        if (record->callStack) g_MemoryLib.CallStackPool().Free(record->callStack);
        g_MemoryLib.DebugInfoPool().Free(record);
        return;
    }
}

bool CDynAllocator::Owns(const void* p) {
    int where = directory_ ? directory_->Find(p) : Directory::kUnknown;
    if (where == Directory::kNone) return false;
    if (where >= 0) {
        Lane& lane = lanes_[where];
        compat::ScopedLock hold(lane.lock);
        for (CMemoryRange* range = lane.ranges; range; range = range->laneNext)
            if (range->Holds(p)) return true;
    }
    AllLanes hold(*this);
    for (CMemoryRange* range = ranges_; range; range = range->next)
        if (range->Holds(p)) return true;
    return false;
}

uint64_t CDynAllocator::GetBytes(uint32_t mode) {
    AllLanes hold(*this);
    DrainFrontsLocked();
    uint64_t bytes = 0;
    for (CMemoryRange* range = ranges_; range; range = range->next) {
        for (CBlockDescFree* block = range->blocks; block; block = block->nextBlock) {
            if (mode == 1 ? block->state == CBlockDescFree::kFree : mode == 0 || block->state == mode)
                bytes += block->Size() + (mode == 1 ? 0 : HeaderBytes(*range));
        }
    }
    return bytes;
}

uint32_t CDynAllocator::GetBlockCount(uint32_t mode) {
    AllLanes hold(*this);
    DrainFrontsLocked();
    uint32_t count = 0;
    for (CMemoryRange* range = ranges_; range; range = range->next)
        for (CBlockDescFree* block = range->blocks; block; block = block->nextBlock)
            if (mode == 0 || block->state == mode) ++count;
    return count;
}

uint32_t CDynAllocator::GetLargestFree() {
    AllLanes hold(*this);
    DrainFrontsLocked();
    uint64_t largest = 0;
    for (CMemoryRange* range = ranges_; range; range = range->next)
        for (CBlockDescFree* block = range->freeList; block; block = NextFree(*range, block))
            largest = std::max(largest, block->Size());
    return static_cast<uint32_t>(std::min<uint64_t>(largest, 0xFFFFFFFFu));
}

uint32_t CDynAllocator::GetBlockSize(const void* p) {
    AllLanes hold(*this);
    DrainFrontsLocked();
    for (CMemoryRange* range = ranges_; range; range = range->next)
        if (const CBlockDescFree* block = FindInUse(*range, p)) return static_cast<uint32_t>(block->Size());
    return 0;
}

const CMemoryRange* CDynAllocator::FirstRange() const {
    const_cast<CDynAllocator*>(this)->DrainFronts();
    return ranges_;
}

const CMemoryRange* CDynAllocator::RangeOf(const void* p) {
    AllLanes hold(*this);
    DrainFrontsLocked();
    for (CMemoryRange* range = ranges_; range; range = range->next)
        if (range->Holds(p)) return range;
    return nullptr;
}
