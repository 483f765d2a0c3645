#include "engine/platform/memory/memlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "compat/sys/sync.h"
#include "engine/platform/memory/memalloc.h"
#include "engine/platform/memory/memmaster.h"
#include "engine/platform/oxlib.h"

namespace {

class MemoryLibTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(g_MemoryLib.Init()); }
    void TearDown() override {
        for (CDynAllocator* a : made)
            g_MemoryLib.DestroyAllocator(a);
        g_MemoryLib.debugRecords = false;
        EXPECT_TRUE(g_MemoryLib.Term());
        EXPECT_EQ(g_MemoryLib.FirstAllocator(), nullptr);
    }

    CDynAllocator* Make(const char* name, uint32_t kind, bool externalHeaders = false,
                        bool perGranule = false) {
        CAllocatorParams params;
        params.kind = kind;
        params.externalHeaders = externalHeaders;
        params.perGranuleCommit = perGranule;
        CDynAllocator* a = g_MemoryLib.CreateAllocator(name, params);
        if (a) made.push_back(a);
        return a;
    }

    static CDynAllocator* Default() { return static_cast<CDynAllocator*>(g_MemoryLib.DefaultAllocator()); }
    static uint32_t Ranges(CDynAllocator* a) {
        uint32_t n = 0;
        for (const CMemoryRange* r = a->FirstRange(); r; r = r->next)
            ++n;
        return n;
    }

    std::vector<CDynAllocator*> made;
};

TEST_F(MemoryLibTest, InitBuildsTheAllocatorList) {
    std::vector<std::string> names;
    for (CAllocator* a = g_MemoryLib.FirstAllocator(); a; a = a->NextAllocator())
        names.push_back(a->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"Default Allocator", "64 bytes", "32 bytes", "16 bytes",
                                               "8 bytes", "MemoryRanges", "Mappings", "Block CallStack",
                                               "Block DebugInfo", "Descriptors", "VirtualRanges"}));
    EXPECT_EQ(g_MemoryLib.CurrentAllocator(), g_MemoryLib.DefaultAllocator());
    EXPECT_EQ(Default()->GetType(), kAllocatorTypeRange);
    EXPECT_EQ(g_MemoryLib.VirtualRangePool().GetType(), kAllocatorTypePool);
    // The pools prepared at Init hold one chunk from the start.
    EXPECT_EQ(g_MemoryLib.MappingPool().CommittedChunks(), 1u);
    EXPECT_EQ(g_MemoryLib.DescriptorPool().CommittedChunks(), 0u);
    EXPECT_FALSE(CallStackRunning());  // no debugger attached
}

TEST_F(MemoryLibTest, SizeClassesServeUpToSixtyFourBytes) {
    struct Case {
        uint32_t size;
        const char* pool;
    };
    for (const Case& c : {Case{0, "8 bytes"}, Case{1, "8 bytes"}, Case{8, "8 bytes"}, Case{9, "16 bytes"},
                          Case{17, "32 bytes"}, Case{32, "32 bytes"}, Case{33, "64 bytes"},
                          Case{40, "64 bytes"}, Case{64, "64 bytes"}}) {
        SCOPED_TRACE(c.size);
        CDynPoolBase* pool = g_MemoryLib.SizeClassPool(c.size);
        EXPECT_STREQ(pool->GetName(), c.pool);
        void* p = g_MemoryLib.AllocSmall(c.size);
        EXPECT_TRUE(pool->Owns(p));
        EXPECT_TRUE(g_MemoryLib.IsSmall(p));
        EXPECT_TRUE(g_MemoryLib.FreeSmall(p));
    }
    EXPECT_EQ(g_MemoryLib.AllocSmall(65), nullptr);

    // The default allocator hands 40 bytes out of the "64 bytes" pool; MemFree finds it there.
    void* p = Default()->Alloc(40, 0, nullptr, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(g_MemoryLib.SizeClassPool(64)->Owns(p));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(Default()->GetBlockCount(0), 0u);
    MemFree(p);
    EXPECT_EQ(g_MemoryLib.SizeClassPool(64)->GetCount(2), 0u);
    EXPECT_FALSE(g_MemoryLib.IsSmall(&p));
}

TEST_F(MemoryLibTest, ZeroBytesGetThePoisonPointer) {
    void* p = Default()->Alloc(0, 0, nullptr, 0);
    EXPECT_EQ(p, g_MemoryLib.FirstPoison());
    EXPECT_TRUE(Default()->Free(p));
    EXPECT_TRUE(Default()->Free(g_MemoryLib.SecondPoison()));
    EXPECT_TRUE(g_MemoryLib.Free(p));
    MemFree(p);  // a no-op too
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g_MemoryLib.FirstPoison()) % 4096, 801u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g_MemoryLib.SecondPoison()) % 4096, 1893u);
}

TEST_F(MemoryLibTest, TouchingThePoisonPointerFaults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(*static_cast<volatile char*>(Default()->Alloc(0, 0, nullptr, 0)) = 1, "");
    EXPECT_DEATH((void)*static_cast<volatile char*>(g_MemoryLib.SecondPoison()), "");
}

TEST_F(MemoryLibTest, GranuleSizedRequestGetsADedicatedRange) {
    uint32_t before = Ranges(Default());
    auto* p = static_cast<uint8_t*>(Default()->Alloc(65536, 0, nullptr, 0));
    ASSERT_NE(p, nullptr);
    const CMemoryRange* range = Default()->RangeOf(p);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(p, range->base);
    EXPECT_TRUE(range->externalHeaders);
    EXPECT_EQ(range->Reserved(), 65536u);
    EXPECT_EQ(Ranges(Default()), before + 1);
    EXPECT_EQ(Default()->GetBlockSize(p), 65536u);
    std::memset(p, 0xA5, 65536);
    MemFree(p);  // through the library, which finds the allocator
    EXPECT_EQ(Default()->RangeOf(p), nullptr);
    EXPECT_EQ(Ranges(Default()), before);
    EXPECT_EQ(g_MemoryLib.DescriptorPool().GetCount(2), 0u);
}

// The default allocator's records change as without a reserve (a freed stretch leaves its range, an
// empty range is released), but the pages and the reservation stay committed aside and serve the next
// range: its block comes back with the old contents, where a real decommit would have dropped them.
TEST_F(MemoryLibTest, DefaultAllocatorKeepsGivenBackPagesInABoundedReserve) {
    CDynAllocator* plain = Make("Plain", 0, false, true);
    for (CDynAllocator* a : {Default(), plain}) {
        SCOPED_TRACE(a->GetName());
        uint32_t before = Ranges(a);
        auto* p = static_cast<uint8_t*>(a->Alloc(20000, 0, nullptr, 0));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xA5, 20000);
        EXPECT_TRUE(a->Free(p));
        EXPECT_EQ(Ranges(a), before);  // its only stretch went, and the range with it
        EXPECT_EQ(a->GetBytes(0), 0u);
        auto* q = static_cast<uint8_t*>(a->Alloc(20000, 0, nullptr, 0));
        ASSERT_NE(q, nullptr);
        if (a == plain) {
            EXPECT_EQ(a->ReserveBytesKept(), 0u);
            EXPECT_EQ(q[0], 0);  // fresh pages
        } else {
            EXPECT_EQ(q, p);
            EXPECT_EQ(q[19999], 0xA5);
        }
        EXPECT_TRUE(a->Free(q));
    }
    EXPECT_EQ(Default()->ReserveBytesKept(), 65536u);  // the one granule

    // Far more given back than the reserve holds: the rest goes to the system.
    constexpr uint32_t kBlock = (1u << 20) - 1000;  // not a dedicated size
    std::vector<void*> blocks;
    for (uint32_t i = 0; i < (kDefaultAllocatorReserve >> 20) + 16; ++i)
        blocks.push_back(Default()->Alloc(kBlock, 0, nullptr, 0));
    for (void* b : blocks)
        EXPECT_TRUE(Default()->Free(b));
    EXPECT_EQ(Default()->GetBlockCount(0), 0u);
    EXPECT_LE(Default()->ReserveBytesKept(), kDefaultAllocatorReserve);
    EXPECT_GE(Default()->ReserveBytesKept(), 8u << 20);
    EXPECT_TRUE(Default()->Term());
    EXPECT_EQ(Default()->ReserveBytesKept(), 0u);
}

// With a reserve, the stretches given back from inside a range serve the next requests that fit them,
// from the kept pages, before the range grows at its top; the records stay in address order.
TEST_F(MemoryLibTest, DefaultAllocatorRefillsTheHolesItsFreesLeftFromTheReserve) {
    CDynAllocator* a = Default();
    auto* big = static_cast<uint8_t*>(a->Alloc(200000, 0, nullptr, 0));  // just over three granules
    auto* small = static_cast<uint8_t*>(a->Alloc(1000, 0, nullptr, 0));
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    const CMemoryRange* range = a->RangeOf(big);
    ASSERT_EQ(a->RangeOf(small), range);
    ASSERT_LT(big, small);
    std::memset(big, 0xA5, 200000);
    std::memset(small, 0x5A, 1000);
    EXPECT_TRUE(a->Free(big));  // the three granules wholly below the small block leave the range
    EXPECT_EQ(a->ReserveBytesKept(), 3u * 65536);
    auto* again = static_cast<uint8_t*>(a->Alloc(100000, 0, nullptr, 0));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again, big);                     // in the hole, not above the small block
    EXPECT_EQ(again[99999], 0xA5);             // the kept pages, not fresh ones
    EXPECT_EQ(a->ReserveBytesKept(), 65536u);  // two granules committed again, one still aside
    EXPECT_EQ(small[999], 0x5A);
    for (const CMemoryMapping* m = range->mappings; m && m->next; m = m->next)
        EXPECT_GT(m->base, m->next->base);
    EXPECT_EQ(a->GetBlockSize(again), 100000u);
    EXPECT_TRUE(a->Free(again));
    EXPECT_TRUE(a->Free(small));
    EXPECT_EQ(a->GetBlockCount(0), 0u);
}

class ReportSink : public oxLogSink {
  public:
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        texts.push_back(text);
        return 0;
    }
    std::vector<std::string> texts;
};

// A block freed twice whose stretch has gone back to the system: the second free must not read the
// header from the given-back pages (they fault); it is reported and ignored, as is a pointer into the
// middle of a live block, and the allocator's records stay whole.
TEST_F(MemoryLibTest, FreeingTwiceAfterTheStretchWentBackIsReportedWithoutTouchingIt) {
    oxLogChannel channel("Zorva", 1, 0, 0);
    ReportSink sink;
    channel.SetSink(&sink);
    MemInstallFailureReport(&channel);
    CDynAllocator* a = Make("Plain", 0, false, true);
    auto* big = static_cast<uint8_t*>(a->Alloc(200000, 0, nullptr, 0));
    auto* small = static_cast<uint8_t*>(a->Alloc(1000, 0, nullptr, 0));
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(a->Free(big));  // its whole granules are decommitted at once (no reserve)
    EXPECT_TRUE(sink.texts.empty());
    EXPECT_FALSE(a->Free(big));
    EXPECT_FALSE(a->Free(small + 16));
    EXPECT_EQ(a->GetBlockSize(big), 0u);
    EXPECT_EQ(a->GetBlockCount(CBlockDescFree::kInUse), 1u);
    EXPECT_TRUE(a->Free(small));
    EXPECT_EQ(Ranges(a), 0u);
    MemInstallFailureReport(nullptr);
    ASSERT_EQ(sink.texts.size(), 2u);
    const void* bad[2] = {big, small + 16};
    for (int i = 0; i < 2; ++i) {
        char address[32];
        std::snprintf(address, sizeof(address), "%p", bad[i]);
        EXPECT_EQ(sink.texts[i], std::string("\nMEMORY ERROR in Plain: free of ") + address +
                                     ", which is not an allocated block (freed twice, or never allocated "
                                     "here); ignored\n");
    }
}

// A block freed again after its whole range was released lies in no range any more; it is still no block
// of the C heap, so the second free is reported and ignored (handing it on would abort the process),
// whether the range's space is kept in the reserve or went back to the system.
TEST_F(MemoryLibTest, FreeingTwiceAfterTheWholeRangeWentIsReported) {
    oxLogChannel channel("Zorva", 1, 0, 0);
    ReportSink sink;
    channel.SetSink(&sink);
    MemInstallFailureReport(&channel);
    CDynAllocator* plain = Make("Plain", 0, false, true);
    for (CDynAllocator* a : {Default(), plain}) {
        SCOPED_TRACE(a->GetName());
        sink.texts.clear();
        uint32_t before = Ranges(a);
        void* p = a->Alloc(20000, 0, nullptr, 0);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(Ranges(a), before + 1);
        EXPECT_TRUE(a->Free(p));
        ASSERT_EQ(Ranges(a), before);
        EXPECT_TRUE(sink.texts.empty());
        MemFree(p);  // through the library, which finds no owner
        EXPECT_FALSE(a->Free(p));
        char address[32];
        std::snprintf(address, sizeof(address), "%p", p);
        const std::string report = std::string("\nMEMORY ERROR in ") + a->GetName() + ": free of " + address +
                                   ", which is not an allocated block (freed twice, or never allocated "
                                   "here); ignored\n";
        EXPECT_EQ(sink.texts, std::vector<std::string>(2, report));
        // A new range may take the same space: its blocks are freed as usual.
        void* q = a->Alloc(20000, 0, nullptr, 0);
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(a->Free(q));
    }
    int onTheStack = 0;
    sink.texts.clear();
    EXPECT_FALSE(g_MemoryLib.Free(&onTheStack));  // not ours at all: left to the caller, unreported
    EXPECT_TRUE(sink.texts.empty());
    MemInstallFailureReport(nullptr);
}

TEST_F(MemoryLibTest, LargeAlignmentGetsADedicatedRangeOnItsGranule) {
    CDynAllocator* a = Make("Aligned", 1);
    auto* p = static_cast<uint8_t*>(a->Alloc(100, 512, nullptr, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);  // under 64 KiB: 4096-byte granules
    EXPECT_EQ(a->RangeOf(p)->kind, 1u);
    EXPECT_TRUE(a->Free(p));
    EXPECT_EQ(Ranges(a), 0u);
}

// Every range starts on a 64 KiB block of its own, however small its granule: past the end of a little
// range, in the rest of its block, lies no block of the allocator, and a free there is refused without a
// report and without a look at the unmapped address.
TEST_F(MemoryLibTest, PastALittleRangesEndInItsBlockIsNoBlockOfTheAllocator) {
    oxLogChannel channel("Zorva", 1, 0, 0);
    ReportSink sink;
    channel.SetSink(&sink);
    MemInstallFailureReport(&channel);
    for (CDynAllocator* a : {Make("Little", 1), Default()}) {
        SCOPED_TRACE(a->GetName());
        auto* p = static_cast<uint8_t*>(a->Alloc(100, 512, nullptr, 0));
        ASSERT_NE(p, nullptr);
        const CMemoryRange* range = a->RangeOf(p);
        ASSERT_NE(range, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(range->base) % 65536, 0u);
        ASSERT_LT(range->Reserved(), 65536u);
        uint8_t* past = range->base + range->Reserved() + 16;
        EXPECT_FALSE(a->Owns(past));
        EXPECT_FALSE(a->Free(past));
        EXPECT_TRUE(a->Owns(p));
        EXPECT_TRUE(a->Free(p));
    }
    MemInstallFailureReport(nullptr);
    EXPECT_TRUE(sink.texts.empty());
}

TEST_F(MemoryLibTest, FreeingBetweenTwoFreeNeighboursReleasesTwoDescriptors) {
    CDynAllocator* a = Make("Outside", 1, true);
    void* blocks[4];
    for (void*& b : blocks)
        b = a->Alloc(256, 0, nullptr, 0);
    // Each request is cut from the front of the free rest of the one committed stretch.
    EXPECT_EQ(static_cast<uint8_t*>(blocks[1]), static_cast<uint8_t*>(blocks[0]) + 256);
    a->Free(blocks[0]);
    a->Free(blocks[2]);
    uint32_t descriptors = g_MemoryLib.DescriptorPool().GetCount(2);
    uint32_t freeBlocks = a->GetBlockCount(CBlockDescFree::kFree);
    a->Free(blocks[1]);
    EXPECT_EQ(g_MemoryLib.DescriptorPool().GetCount(2), descriptors - 2);
    EXPECT_EQ(a->GetBlockCount(CBlockDescFree::kFree), freeBlocks - 1);
    EXPECT_EQ(a->GetBytes(CBlockDescFree::kInUse), 256u);
    a->Free(blocks[3]);
    EXPECT_EQ(Ranges(a), 0u);  // all free: the stretch was decommitted and the range released
    EXPECT_EQ(g_MemoryLib.DescriptorPool().GetCount(2), 0u);
}

TEST_F(MemoryLibTest, RangeWhoseTopIsUsedUpNeverGrowsAgain) {
    CDynAllocator* a = Make("NoGrow", 1);
    // One granule less its 32-byte header leaves 4064 bytes; 4000 of them leave a 32-byte free block.
    void* p = a->Alloc(4000, 0, nullptr, 0);
    ASSERT_NE(p, nullptr);
    const CMemoryRange* first = a->RangeOf(p);
    EXPECT_TRUE(first->noGrow);
    EXPECT_EQ(first->mappings->granules, 1u);
    void* q = a->Alloc(1000, 0, nullptr, 0);
    ASSERT_NE(q, nullptr);
    EXPECT_NE(a->RangeOf(q), first);
    EXPECT_EQ(Ranges(a), 2u);
    EXPECT_EQ(first->mappings->granules, 1u);
    a->Free(p);
    a->Free(q);
    EXPECT_EQ(Ranges(a), 0u);
}

TEST_F(MemoryLibTest, StretchesInsideAFreeBlockGoBackToTheSystem) {
    CDynAllocator* a = Make("Granules", 1, false, true);
    auto mappings = [](const CMemoryRange* range) {
        uint32_t n = 0;
        for (const CMemoryMapping* m = range->mappings; m; m = m->next)
            ++n;
        return n;
    };
    auto* big = static_cast<uint8_t*>(a->Alloc(20000, 0, nullptr, 0));  // five granules, one call each
    auto* small = static_cast<uint8_t*>(a->Alloc(100, 0, nullptr, 0));  // just above it
    const CMemoryRange* range = a->RangeOf(big);
    ASSERT_EQ(big, range->base + 32);
    ASSERT_EQ(mappings(range), 5u);
    std::memset(small, 0x5A, 100);

    a->Free(big);  // the four granules below the small block are wholly free
    EXPECT_EQ(mappings(range), 1u);
    EXPECT_EQ(a->GetBlockCount(CBlockDescFree::kFree), 2u);  // the rest of granule 4, and the top
    EXPECT_EQ(small[0], 0x5A);
    EXPECT_EQ(small[99], 0x5A);
    // The freed room below is gone: a new request grows the range at its top.
    auto* again = static_cast<uint8_t*>(a->Alloc(8000, 0, nullptr, 0));
    EXPECT_GT(again, small);
    a->Free(again);
    a->Free(small);
    EXPECT_EQ(Ranges(a), 0u);
}

// Mixed sizes in and out of a few allocators: contents survive, blocks stay 16-byte aligned, and once
// everything is freed every stretch and range has gone back to the system.
TEST_F(MemoryLibTest, RandomRunReturnsEverything) {
    CDynAllocator* inside = Make("Inside", 1, false, true);
    CDynAllocator* outside = Make("Outside", 0, true);
    CDynAllocator* wide = Make("Wide", 2);
    CDynAllocator* all[] = {inside, outside, wide, Default()};
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 214013 + 2531011;
        return (seed >> 16) & 0x7FFF;
    };
    struct Live {
        CDynAllocator* owner;
        uint32_t size;
    };
    std::map<uint8_t*, Live> live;
    for (int step = 0; step < 6000; ++step) {
        if (live.empty() || next() % 100 < 55) {
            CDynAllocator* a = all[next() % 4];
            uint32_t size = next() % 4 == 0 ? next() * 4 % 200000 : next() % 3000;
            auto* p = static_cast<uint8_t*>(a->Alloc(size, 0, nullptr, 0));
            ASSERT_NE(p, nullptr);
            if (size == 0) continue;
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % (size <= 8 ? 8 : 16), 0u);
            ASSERT_EQ(live.count(p), 0u);
            std::memset(p, static_cast<int>(reinterpret_cast<uintptr_t>(p) >> 4), size);
            live[p] = {a, size};
        } else {
            auto it = live.begin();
            std::advance(it, next() % live.size());
            auto* p = it->first;
            auto expected = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(p) >> 4);
            ASSERT_EQ(p[0], expected);
            ASSERT_EQ(p[it->second.size - 1], expected);
            if (next() % 2)
                ASSERT_TRUE(it->second.owner->Free(p));
            else
                MemFree(p);
            live.erase(it);
        }
    }
    for (auto& [p, l] : live)
        l.owner->Free(p);
    for (CDynAllocator* a : all) {
        EXPECT_EQ(a->GetBlockCount(0), 0u) << a->GetName();
        EXPECT_EQ(Ranges(a), 0u) << a->GetName();
    }
    EXPECT_EQ(g_MemoryLib.MappingPool().GetCount(2), 0u);
    EXPECT_EQ(g_MemoryLib.DescriptorPool().GetCount(2), 0u);
    EXPECT_EQ(g_MemoryLib.MemoryRangePool().GetCount(2), 0u);
    for (uint32_t size : {8u, 16u, 32u, 64u})
        EXPECT_EQ(g_MemoryLib.SizeClassPool(size)->GetCount(2), 0u);
}

// Every request takes the best fit of its range: the smallest free block that holds it, the highest
// among equals, whatever order of frees, merges and splits made the free blocks. The expected block is
// read off the block list before each request; sizes repeat often, so that ties are common.
TEST_F(MemoryLibTest, RequestsTakeTheSmallestFittingFreeBlockTheHighestAmongEquals) {
    CAllocatorParams params;
    params.kind = 1;
    params.initialSize = 8u << 20;
    for (bool external : {false, true}) {
        SCOPED_TRACE(external ? "external headers" : "headers inside");
        params.externalHeaders = external;
        CDynAllocator* a = g_MemoryLib.CreateAllocator(external ? "Outside" : "Inside", params);
        ASSERT_NE(a, nullptr);
        made.push_back(a);
        uint32_t seed = 7;
        auto next = [&seed] {
            seed = seed * 214013 + 2531011;
            return (seed >> 16) & 0x7FFF;
        };
        const uint32_t common[] = {48, 96, 160, 1008, 5000, 20000};
        std::vector<void*> live;
        for (int step = 0; step < 4000; ++step) {
            if (live.size() < 40 || next() % 100 < 50) {
                uint32_t size = next() % 3 ? common[next() % 6] : 80 + next() % 30000;
                if ((4096 - size % 4096) % 4096 <= 64) size += 100;  // not a dedicated size
                const uint64_t rounded = (size + 15) / 16 * 16;
                std::map<const CMemoryRange*, const CBlockDescFree*> best;  // of each range
                uint64_t largest = 0;
                for (const CMemoryRange* r = a->FirstRange(); r; r = r->next) {
                    const CBlockDescFree*& fit = best[r];
                    for (const CBlockDescFree* b = r->blocks; b; b = b->nextBlock) {
                        if (b->state != CBlockDescFree::kFree) continue;
                        largest = std::max(largest, b->Size());
                        if (b->Size() >= rounded && (!fit || b->Size() < fit->Size())) fit = b;
                    }
                }
                ASSERT_EQ(a->GetLargestFree(), largest) << step;
                void* p = a->Alloc(size, 0, nullptr, 0);
                ASSERT_NE(p, nullptr);
                // A range with a fit does not grow: the block is that fit.
                const CBlockDescFree* fit = best[a->RangeOf(p)];
                if (fit) {
                    ASSERT_EQ(p, fit->data) << step << " size " << size;
                }
                live.push_back(p);
            } else {
                size_t i = next() % live.size();
                ASSERT_TRUE(a->Free(live[i]));
                live[i] = live.back();
                live.pop_back();
            }
        }
        for (void* p : live)
            EXPECT_TRUE(a->Free(p));
        EXPECT_EQ(a->GetBlockCount(2), 0u);
    }
}

TEST_F(MemoryLibTest, InitialSizePreparesARange) {
    CAllocatorParams params;
    params.kind = 1;
    params.initialSize = 100000;
    CDynAllocator* a = g_MemoryLib.CreateAllocator("Prepared", params);
    ASSERT_NE(a, nullptr);
    made.push_back(a);
    ASSERT_EQ(Ranges(a), 1u);
    EXPECT_EQ(a->FirstRange()->Reserved(), 262144u);  // at least 256 KiB for 4096-byte granules
    EXPECT_EQ(a->FirstRange()->mappings, nullptr);    // reserved, not committed
    params.kind = 7;
    EXPECT_EQ(g_MemoryLib.CreateAllocator("Bad kind", params), nullptr);
}

TEST_F(MemoryLibTest, DebugRecordsFollowTheBlocks) {
    g_MemoryLib.debugRecords = true;
    CDynAllocator* a = Make("Debug", 1);
    a->SetRecordCallStacks(true);
    void* p = a->Alloc(200, 0, "file.cpp", 7);
    void* q = a->Alloc(300, 0, "file.cpp", 8);
    EXPECT_EQ(g_MemoryLib.DebugInfoPool().GetCount(2), 2u);
    EXPECT_EQ(g_MemoryLib.CallStackPool().GetCount(2), 0u);  // stacks only while a debugger is attached
    const CBlockInfo* record = a->RangeOf(q)->debugRecords;
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->file, "file.cpp");
    EXPECT_EQ(record->line, 8);
    EXPECT_EQ(record->serial, record->next->serial + 1);
    a->Free(p);
    EXPECT_EQ(g_MemoryLib.DebugInfoPool().GetCount(2), 1u);
    a->Free(q);
    EXPECT_EQ(g_MemoryLib.DebugInfoPool().GetCount(2), 0u);
}

TEST_F(MemoryLibTest, UnknownPointersAreNotTaken) {
    int onTheStack = 0;
    EXPECT_FALSE(g_MemoryLib.Free(&onTheStack));
    EXPECT_FALSE(Default()->Free(&onTheStack));
    void* p = Default()->Alloc(1000, 0, nullptr, 0);
    EXPECT_TRUE(Default()->Free(p));
    EXPECT_FALSE(Default()->Free(p));  // already free
}

// Frees find their lane through a directory of the ranges (a map of their pages), however many there
// are, and a pointer beside them all is no one's.
TEST_F(MemoryLibTest, FreesFindEachOfManyRangesAndNoPointerBesideThem) {
    CDynAllocator* a = Make("Many", 1);
    constexpr int kRanges = 700;  // each aligned request gets a dedicated range
    std::vector<void*> blocks;
    for (int i = 0; i < kRanges; ++i) {
        void* p = a->Alloc(100, 512, nullptr, 0);
        ASSERT_NE(p, nullptr);
        blocks.push_back(p);
    }
    ASSERT_EQ(Ranges(a), static_cast<uint32_t>(kRanges));
    int stack = 0;
    EXPECT_FALSE(a->Owns(&stack));
    EXPECT_FALSE(a->Free(&stack));
    // Freed in an order that mixes listed and unlisted ranges, the last-made first.
    for (int i = kRanges; i-- > 0;) {
        void* p = blocks[static_cast<size_t>(i * 3 % kRanges)];
        EXPECT_TRUE(a->Owns(p));
        EXPECT_TRUE(a->Free(p));
    }
    EXPECT_EQ(Ranges(a), 0u);
    EXPECT_EQ(a->GetBlockCount(0), 0u);
    // The directory is whole again: a new range is found and freed, and a stale pointer is no one's.
    void* p = a->Alloc(100, 512, nullptr, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(a->Owns(p));
    EXPECT_TRUE(a->Free(p));
    EXPECT_FALSE(a->Owns(p));
}

// A range's pages leave the directory with it. A range made afterwards in that space (the system hands a
// released reservation out again) must still be found: its blocks are freed, and the stale pointer of
// the range before it is still reported.
TEST_F(MemoryLibTest, AFreeFindsARangeMadeWhereAnEarlierLookUpFoundNone) {
    CDynAllocator* a = Make("Reused", 0);
    int sameSpace = 0;
    for (int i = 0; i < 20; ++i) {
        void* p = a->Alloc(100000, 0, nullptr, 0);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(a->Free(p));
        ASSERT_EQ(Ranges(a), 0u);
        EXPECT_FALSE(a->Free(p));  // its range is gone: a bad free, and the look-up found no range
        void* q = a->Alloc(100000, 0, nullptr, 0);
        ASSERT_NE(q, nullptr);
        const uintptr_t region = uintptr_t{1} << 21;
        if (reinterpret_cast<uintptr_t>(q) / region == reinterpret_cast<uintptr_t>(p) / region) ++sameSpace;
        EXPECT_TRUE(a->Free(q));
        EXPECT_EQ(a->GetBlockCount(CBlockDescFree::kInUse), 0u);
    }
    RecordProperty("rangesInTheSameSpace", sameSpace);
}

// Threads work in lanes of their own: a request is served from another lane's room before a new range
// is made, a block is freed by any thread, and the reports count every lane exactly.
TEST_F(MemoryLibTest, ThreadsShareOneAllocatorInLanesWithExactReports) {
    CAllocatorParams params;
    params.kind = 1;
    params.initialSize = 1u << 20;
    CDynAllocator* a = g_MemoryLib.CreateAllocator("Lanes", params);
    ASSERT_NE(a, nullptr);
    made.push_back(a);
    ASSERT_EQ(Ranges(a), 1u);
    // A committed hole of about 100 KiB in the range, in this thread's lane: the block above it keeps
    // its stretch committed.
    void* hole = a->Alloc(100000, 0, nullptr, 0);
    void* above = a->Alloc(1000, 0, nullptr, 0);
    ASSERT_NE(hole, nullptr);
    ASSERT_NE(above, nullptr);
    EXPECT_TRUE(a->Free(hole));
    ASSERT_GE(a->GetLargestFree(), 100000u);

    // More threads than lanes, so that every lane is some thread's own; each allocates, and the hole
    // has room for all of them.
    constexpr int kThreads = static_cast<int>(CDynAllocator::kLanes) + 2;
    constexpr int kBlocks = 40;
    std::vector<std::vector<void*>> blocks(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kBlocks; ++i) {
                void* p = a->Alloc(96 + 16 * static_cast<uint32_t>(i % 8), 0, nullptr, 0);
                if (p) std::memset(p, t, 96);
                blocks[t].push_back(p);
            }
        });
    for (std::thread& t : threads)
        t.join();
    threads.clear();
    EXPECT_EQ(Ranges(a), 1u) << "a thread made a range while another lane had room";
    uint64_t expected = 0;
    for (const std::vector<void*>& list : blocks)
        for (void* p : list) {
            ASSERT_NE(p, nullptr);
            expected += a->GetBlockSize(p);
        }
    EXPECT_EQ(a->GetBlockCount(CBlockDescFree::kInUse), static_cast<uint32_t>(kThreads * kBlocks) + 1);
    expected += a->GetBlockSize(above);
    // In-use bytes count each block's 32-byte header besides its data.
    EXPECT_EQ(a->GetBytes(CBlockDescFree::kInUse), expected + (uint64_t{kThreads} * kBlocks + 1) * 32);

    // Every thread frees the blocks of the next one, in lanes not its own, while others allocate.
    std::vector<std::vector<void*>> more(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (void* p : blocks[(t + 1) % kThreads]) {
                EXPECT_TRUE(a->Free(p));
                more[t].push_back(a->Alloc(5000, 0, nullptr, 0));
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(a->GetBlockCount(CBlockDescFree::kInUse), static_cast<uint32_t>(kThreads * kBlocks) + 1);
    EXPECT_TRUE(a->Free(above));
    for (const std::vector<void*>& list : more)
        for (void* p : list) {
            ASSERT_NE(p, nullptr);
            EXPECT_GE(a->GetBlockSize(p), 5008u);
            EXPECT_TRUE(a->Free(p));
        }
    EXPECT_EQ(a->GetBlockCount(CBlockDescFree::kInUse), 0u);
    EXPECT_EQ(a->GetBytes(CBlockDescFree::kInUse), 0u);
}

// A thread alone in its lane keeps to it while reports hold every lane again and again: once its lane
// has a range of its own (it borrows room from other lanes before), its blocks all lie in its own lane,
// none in a lane it would share with another thread.
TEST_F(MemoryLibTest, AThreadAloneInItsLaneWaitsForItRatherThanMoving) {
    CDynAllocator* a = Make("Alone", 0);
    ASSERT_NE(a, nullptr);
    void* mine = a->Alloc(1000, 0, nullptr, 0);  // the reporting thread's lane
    ASSERT_NE(mine, nullptr);
    std::atomic<int> phase{0};
    std::vector<void*> early;
    std::vector<void*> blocks;
    std::thread worker([&] {
        // Past what a lane without ranges borrows: the lane grows a range of its own.
        for (int i = 0; i < 100; ++i)
            early.push_back(a->Alloc(4000, 0, nullptr, 0));
        phase.store(1);
        while (phase.load() != 2) {
        }
        for (int i = 0; i < 3000; ++i) {
            blocks.push_back(a->Alloc(200 + 16 * static_cast<uint32_t>(i % 64), 0, nullptr, 0));
            if (i % 2) {
                a->Free(blocks[blocks.size() / 2]);
                blocks[blocks.size() / 2] = blocks.back();
                blocks.pop_back();
            }
        }
        phase.store(3);
    });
    while (phase.load() != 1) {
    }
    ASSERT_NE(early.back(), nullptr);
    const uint32_t own = a->RangeOf(early.back())->lane;
    ASSERT_NE(own, a->RangeOf(mine)->lane);
    phase.store(2);
    uint32_t reports = 0;
    while (phase.load() != 3) {
        a->GetBlockCount(0);  // every lane's lock, in lane order
        ++reports;
    }
    worker.join();
    EXPECT_GT(reports, 0u);
    std::map<uint32_t, uint32_t> lanes;
    for (void* p : blocks) {
        ASSERT_NE(p, nullptr);
        ++lanes[a->RangeOf(p)->lane];
    }
    EXPECT_EQ(lanes[own], blocks.size()) << "the worker's blocks lie in " << lanes.size() << " lanes";
    for (void* p : blocks)
        EXPECT_TRUE(a->Free(p));
    for (void* p : early)
        EXPECT_TRUE(a->Free(p));
    EXPECT_TRUE(a->Free(mine));
}

// The default allocator's threads keep the blocks they free in caches of their own. A cached block is
// still no block to free again: the second free is reported exactly as without the cache, through the
// allocator and through the library, and a block served again from the cache is freed as usual.
TEST_F(MemoryLibTest, ABlockFreedTwiceIsReportedWhileItsThreadCacheHoldsIt) {
    oxLogChannel channel("Zorva", 1, 0, 0);
    ReportSink sink;
    channel.SetSink(&sink);
    MemInstallFailureReport(&channel);
    CDynAllocator* a = Default();
    void* p = a->Alloc(1000, 0, nullptr, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(a->Free(p));
    EXPECT_FALSE(a->Free(p));
    MemFree(p);
    void* q = a->Alloc(1000, 0, nullptr, 0);  // served again, from the cache
    EXPECT_EQ(q, p);
    EXPECT_TRUE(a->Free(q));
    EXPECT_TRUE(sink.texts.size() == 2u);
    // Freed twice from another thread than the one whose cache holds it.
    void* r = a->Alloc(3000, 0, nullptr, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(a->Free(r));
    bool second = true;
    std::thread([&] { second = a->Free(r); }).join();
    EXPECT_FALSE(second);
    MemInstallFailureReport(nullptr);
    char address[32];
    ASSERT_EQ(sink.texts.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        std::snprintf(address, sizeof(address), "%p", i < 2 ? p : r);
        EXPECT_EQ(sink.texts[i], std::string("\nMEMORY ERROR in Default Allocator: free of ") + address +
                                     ", which is not an allocated block (freed twice, or never allocated "
                                     "here); ignored\n");
    }
    EXPECT_EQ(a->GetBlockCount(CBlockDescFree::kInUse), 0u);
}

// A range released in one lane leaves its kept pages with its reservation; a range that another
// lane's thread makes in that reservation again takes them along, and commits them from the reserve: the
// old contents are still there and the reserve is empty again. Both kinds of pieces: a whole granule of
// a plain range and the small granule of a little dedicated range.
TEST_F(MemoryLibTest, KeptPagesOfAReleasedRangeServeARangeOfAnotherLane) {
    CAllocatorParams params;
    params.perGranuleCommit = true;
    params.reserveBytes = kDefaultAllocatorReserve;
    CDynAllocator* a = g_MemoryLib.CreateAllocator("Lanes Reserve", params);
    ASSERT_NE(a, nullptr);
    made.push_back(a);
    const struct {
        uint32_t size;
        uint32_t alignment;
        uint64_t kept;  // by the reserve once the block's range is released
    } cases[] = {{20000, 0, 65536}, {1000, 512, 4096}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const uint64_t before = a->ReserveBytesKept();  // the earlier cases' pages, in their reservations
        auto* p = static_cast<uint8_t*>(a->Alloc(c.size, c.alignment, nullptr, 0));
        ASSERT_NE(p, nullptr);
        const uint32_t firstLane = a->RangeOf(p)->lane;
        std::memset(p, 0xA5, c.size);
        EXPECT_TRUE(a->Free(p));
        EXPECT_EQ(Ranges(a), 0u);
        EXPECT_EQ(a->ReserveBytesKept(), before + c.kept);
        uint8_t* q = nullptr;
        uint32_t secondLane = firstLane;
        std::thread([&] {
            q = static_cast<uint8_t*>(a->Alloc(c.size, c.alignment, nullptr, 0));
            if (q) secondLane = a->RangeOf(q)->lane;
        }).join();
        ASSERT_NE(q, nullptr);
        EXPECT_NE(secondLane, firstLane) << "the second range is to lie in another lane";
        EXPECT_EQ(q, p);
        EXPECT_EQ(q[c.size - 1], 0xA5);  // the kept pages, not fresh ones
        EXPECT_EQ(a->ReserveBytesKept(), before);
        EXPECT_TRUE(a->Free(q));
        EXPECT_EQ(a->ReserveBytesKept(), before + c.kept);
    }
    EXPECT_TRUE(a->Term());
    EXPECT_EQ(a->ReserveBytesKept(), 0u);
}

// Threads in every lane at once give whole granules back from inside their ranges and commit them again,
// against a reserve of a few granules: the reserve never holds more than its size, every block keeps its
// contents, and once all is freed and the allocator ends nothing is kept.
TEST_F(MemoryLibTest, LanesShareTheReserveWithinItsSizeUnderThreads) {
    constexpr uint64_t kLimit = 6 * 65536;
    CAllocatorParams params;
    params.perGranuleCommit = true;
    params.reserveBytes = kLimit;
    CDynAllocator* a = g_MemoryLib.CreateAllocator("Shared Reserve", params);
    ASSERT_NE(a, nullptr);
    made.push_back(a);
    constexpr int kThreads = static_cast<int>(CDynAllocator::kLanes);
    constexpr int kRounds = 300;
    std::atomic<int> running{kThreads};
    // What the workers themselves see kept in the reserve: whichever thread the scheduler runs, each one
    // looks right after its own frees, so the test does not depend on the main thread's samples.
    std::atomic<uint64_t> seenByWorkers{0};
    auto noteKept = [&] {
        const uint64_t kept = a->ReserveBytesKept();
        uint64_t seen = seenByWorkers.load();
        while (kept > seen && !seenByWorkers.compare_exchange_weak(seen, kept)) {
        }
    };
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const auto stamp = static_cast<uint8_t>(0x40 + t);
            for (int round = 0; round < kRounds; ++round) {
                // Over three granules below a small block: freeing it gives whole granules back.
                auto* big = static_cast<uint8_t*>(a->Alloc(200000 + 4096 * (round % 4), 0, nullptr, 0));
                auto* small = static_cast<uint8_t*>(a->Alloc(1000, 0, nullptr, 0));
                if (!big || !small) {
                    ++failures[t];
                    break;
                }
                std::memset(big, stamp, 200000);
                std::memset(small, stamp, 1000);
                a->Free(big);
                if (round % 16 == 0) noteKept();
                auto* again = static_cast<uint8_t*>(a->Alloc(100000, 0, nullptr, 0));
                if (!again) {
                    ++failures[t];
                    break;
                }
                std::memset(again, stamp, 100000);
                if (small[0] != stamp || small[999] != stamp || again[0] != stamp || again[99999] != stamp)
                    ++failures[t];
                a->Free(again);
                a->Free(small);
            }
            running.fetch_sub(1);
        });
    uint64_t most = 0;
    while (running.load() > 0)
        most = std::max(most, a->ReserveBytesKept());
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << t;
    EXPECT_LE(most, kLimit);
    EXPECT_LE(seenByWorkers.load(), kLimit);
    // The frees did give granules to the reserve (the bound above is not met by an empty one).
    EXPECT_GT(std::max(most, seenByWorkers.load()), 0u);
    EXPECT_EQ(a->GetBlockCount(CBlockDescFree::kInUse), 0u);
    EXPECT_LE(a->ReserveBytesKept(), kLimit);
    EXPECT_TRUE(a->Term());
    EXPECT_EQ(a->ReserveBytesKept(), 0u);
}

// The reserve holds pieces of two sizes at once: the small granule of a released little dedicated range
// and whole granules given back from inside a range. A hole that is committed again takes exactly its
// own granules out of the reserve, whichever order they were kept in, and leaves every other piece kept.
TEST_F(MemoryLibTest, DefaultAllocatorReserveTakesExactlyTheGranulesOfAHoleBesideSmallPieces) {
    CDynAllocator* a = Default();
    void* aligned = a->Alloc(1000, 512, nullptr, 0);  // a dedicated range of one small granule
    ASSERT_NE(aligned, nullptr);
    EXPECT_TRUE(a->Free(aligned));
    EXPECT_EQ(a->ReserveBytesKept(), 4096u);
    uint8_t* big[2];
    void* small[2];
    for (int i = 0; i < 2; ++i) {
        big[i] = static_cast<uint8_t*>(a->Alloc(200000, 0, nullptr, 0));  // just over three granules
        small[i] = a->Alloc(1000, 0, nullptr, 0);
        ASSERT_NE(big[i], nullptr);
        ASSERT_NE(small[i], nullptr);
        std::memset(big[i], 0x30 + i, 200000);
    }
    ASSERT_EQ(a->RangeOf(big[0]), a->RangeOf(small[1]));
    ASSERT_LT(big[0], big[1]);
    // The upper hole's granules are kept first; the hole refilled next is the upper one.
    EXPECT_TRUE(a->Free(big[1]));
    EXPECT_TRUE(a->Free(big[0]));
    // Each hole holds two or three whole granules, as its block's start falls.
    const uint64_t kept = a->ReserveBytesKept();
    EXPECT_EQ(kept % 65536, 4096u);
    EXPECT_GE(kept, 4096u + 4 * 65536);
    auto* again = static_cast<uint8_t*>(a->Alloc(100000, 0, nullptr, 0));
    ASSERT_EQ(again, big[1]);
    EXPECT_EQ(a->ReserveBytesKept(), kept - 2 * 65536);
    EXPECT_EQ(again[99999], 0x31);  // the kept pages
    std::memset(again, 0x77, 100000);
    auto* lower = static_cast<uint8_t*>(a->Alloc(100000, 0, nullptr, 0));
    ASSERT_EQ(lower, big[0]);
    EXPECT_EQ(a->ReserveBytesKept(), kept - 4 * 65536);
    EXPECT_EQ(lower[99999], 0x30);
    std::memset(lower, 0x77, 100000);
    for (void* p : {static_cast<void*>(again), static_cast<void*>(lower), small[0], small[1]})
        EXPECT_TRUE(a->Free(p));
}

// Every report sees the ranges as the frees left them: the default allocator, whose threads cache what
// they free, and a twin without caches go through the same steps and report the same at every point.
// Each round of requests starts after a report, which gives the cached blocks back, so both place them
// alike.
TEST_F(MemoryLibTest, ReportsOfTheCachingDefaultAllocatorMatchATwinWithoutCaches) {
    CAllocatorParams params;
    params.smallBlocks = true;
    params.perGranuleCommit = true;
    params.reserveBytes = kDefaultAllocatorReserve;
    CDynAllocator* twin = g_MemoryLib.CreateAllocator("Twin", params);
    ASSERT_NE(twin, nullptr);
    made.push_back(twin);
    CDynAllocator* both[2] = {Default(), twin};
    uint32_t before[2] = {Ranges(both[0]), Ranges(both[1])};
    std::vector<void*> live[2];
    uint32_t seed = 5;
    auto next = [&seed] {
        seed = seed * 214013 + 2531011;
        return (seed >> 16) & 0x7FFF;
    };
    auto report = [&](int round) {
        SCOPED_TRACE(round);
        uint32_t mappings[2] = {};
        for (int i = 0; i < 2; ++i)
            for (const CMemoryRange* r = both[i]->FirstRange(); r; r = r->next)
                for (const CMemoryMapping* m = r->mappings; m; m = m->next)
                    ++mappings[i];
        EXPECT_EQ(mappings[0], mappings[1]);
        EXPECT_EQ(Ranges(both[0]) - before[0], Ranges(both[1]) - before[1]);
        for (uint32_t mode : {0u, 1u, 2u}) {
            EXPECT_EQ(both[0]->GetBlockCount(mode), both[1]->GetBlockCount(mode)) << mode;
            EXPECT_EQ(both[0]->GetBytes(mode), both[1]->GetBytes(mode)) << mode;
        }
        EXPECT_EQ(both[0]->GetLargestFree(), both[1]->GetLargestFree());
        for (size_t k = 0; k < live[0].size(); ++k)
            EXPECT_EQ(both[0]->GetBlockSize(live[0][k]), both[1]->GetBlockSize(live[1][k]));
    };
    for (int round = 0; round < 12; ++round) {
        std::vector<uint32_t> sizes;
        for (int i = 0; i < 80; ++i)
            sizes.push_back(65 + (1u << (next() % 16)) + next() % 2000);
        for (int i = 0; i < 2; ++i)
            for (uint32_t size : sizes) {
                void* p = both[i]->Alloc(size, 0, nullptr, 0);
                ASSERT_NE(p, nullptr);
                live[i].push_back(p);
            }
        report(round * 2);
        // Frees at random places, then a few requests that the cache serves, then their frees.
        std::vector<size_t> picks;
        for (int i = 0; i < 60 && picks.size() < live[0].size(); ++i)
            picks.push_back(next() % live[0].size());
        std::sort(picks.begin(), picks.end());
        picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
        for (int i = 0; i < 2; ++i) {
            for (size_t k = picks.size(); k-- > 0;) {
                EXPECT_TRUE(both[i]->Free(live[i][picks[k]]));
                live[i].erase(live[i].begin() + static_cast<std::ptrdiff_t>(picks[k]));
            }
        }
        for (uint32_t size : {3000u, 200u, 40000u}) {
            void* p = both[0]->Alloc(size, 0, nullptr, 0);
            ASSERT_NE(p, nullptr);
            EXPECT_GE(both[0]->GetBlockSize(p), size);
            EXPECT_TRUE(both[0]->Free(p));
        }
        report(round * 2 + 1);
    }
    for (int i = 0; i < 2; ++i)
        for (void* p : live[i])
            EXPECT_TRUE(both[i]->Free(p));
    EXPECT_EQ(Ranges(both[0]), before[0]);
    EXPECT_EQ(Ranges(both[1]), before[1]);
    EXPECT_EQ(both[0]->GetBlockCount(0), 0u);
}

// A thread that ends leaves the blocks of its cache to the allocator's reports (which give them back),
// and its cache to the next thread; after the allocator is terminated and set up again, no thread's
// cache serves a block of the old ranges.
TEST_F(MemoryLibTest, ThreadCachesOutliveTheirThreadsButNotTheAllocator) {
    CDynAllocator* a = Default();
    const uint32_t before = Ranges(a);
    for (int t = 0; t < 3; ++t)
        std::thread([a] {
            std::vector<void*> blocks;
            for (uint32_t i = 0; i < 50; ++i)
                blocks.push_back(a->Alloc(100 + 700 * i, 0, nullptr, 0));
            for (void* p : blocks)
                a->Free(p);
        }).join();
    EXPECT_EQ(a->GetBlockCount(CBlockDescFree::kInUse), 0u);
    EXPECT_EQ(a->GetBytes(CBlockDescFree::kInUse), 0u);
    EXPECT_EQ(Ranges(a), before);

    void* p = a->Alloc(5000, 0, nullptr, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(a->Free(p));  // in this thread's cache
    EXPECT_TRUE(g_MemoryLib.Term());
    ASSERT_TRUE(g_MemoryLib.Init());
    a = Default();
    void* q = a->Alloc(5000, 0, nullptr, 0);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(a->GetBlockCount(CBlockDescFree::kInUse), 1u);
    EXPECT_EQ(a->GetBlockSize(q), 5008u);  // a fresh block of its own size, not the old cached one
    EXPECT_TRUE(a->Free(q));
    EXPECT_EQ(a->GetBlockCount(0), 0u);
}

// Threads churn through the default allocator's caches, freeing one another's blocks too, while
// another thread keeps asking for reports (which drain every cache): no block is lost or handed out
// twice, and once all is freed the reports show nothing in use.
TEST_F(MemoryLibTest, ReportsDrainTheThreadCachesWhileTheirThreadsWork) {
    CDynAllocator* a = Default();
    constexpr int kThreads = 4;
    constexpr int kSteps = 20000;
    std::vector<std::vector<uint8_t*>> handed(kThreads);
    std::vector<compat::CriticalSection> handLocks(kThreads);
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::vector<std::pair<uint8_t*, uint32_t>> live;
            uint32_t seed = 11u + static_cast<uint32_t>(t);
            auto next = [&seed] {
                seed = seed * 214013 + 2531011;
                return (seed >> 16) & 0x7FFF;
            };
            for (int step = 0; step < kSteps; ++step) {
                uint32_t size = 65 + (1u << (next() % 14)) + next() % 100;
                auto* p = static_cast<uint8_t*>(a->Alloc(size, 0, nullptr, 0));
                if (!p) {
                    ++failures;
                    continue;
                }
                std::memset(p, t + 1, 16);
                live.emplace_back(p, size);
                if (live.size() > 64) {
                    auto [q, qsize] = live[next() % live.size()];
                    std::erase(live, std::make_pair(q, qsize));
                    if (q[0] != t + 1 || q[15] != t + 1) ++failures;
                    if (next() % 4 == 0) {  // to the next thread, which frees it
                        compat::ScopedLock hold(handLocks[(t + 1) % kThreads]);
                        handed[(t + 1) % kThreads].push_back(q);
                    } else if (!a->Free(q)) {
                        ++failures;
                    }
                }
                std::vector<uint8_t*> mine;
                {
                    compat::ScopedLock hold(handLocks[t]);
                    mine.swap(handed[t]);
                }
                for (uint8_t* q : mine)
                    if (!a->Free(q)) ++failures;
            }
            for (auto [q, qsize] : live)
                if (!a->Free(q)) ++failures;
        });
    std::thread reporter([&] {
        while (!done.load()) {
            (void)a->GetBlockCount(CBlockDescFree::kInUse);
            (void)a->GetBytes(1);
            std::this_thread::yield();
        }
    });
    for (std::thread& t : threads)
        t.join();
    done = true;
    reporter.join();
    for (std::vector<uint8_t*>& list : handed)
        for (uint8_t* q : list)
            EXPECT_TRUE(a->Free(q));
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(a->GetBlockCount(CBlockDescFree::kInUse), 0u);
    EXPECT_EQ(a->GetBytes(CBlockDescFree::kInUse), 0u);
}

// Threads free blocks while another thread makes and releases ranges (each aligned request gets a
// dedicated range, and its free releases it): every free finds its block, none is taken for a bad free,
// and the counts end at zero.
TEST_F(MemoryLibTest, FreesFindTheirRangesWhileRangesComeAndGo) {
    CDynAllocator* a = Make("Churn", 1);
    ASSERT_NE(a, nullptr);
    constexpr int kSteady = 2000;
    std::vector<void*> steady;
    for (int i = 0; i < kSteady; ++i) {
        void* p = a->Alloc(48 + 16 * static_cast<uint32_t>(i % 5), 0, nullptr, 0);
        ASSERT_NE(p, nullptr);
        steady.push_back(p);
    }
    compat::CriticalSection handLock;
    std::vector<void*> handed;
    std::atomic<bool> making{true};
    std::atomic<int> failed{0};
    std::thread maker([&] {
        for (int i = 0; i < 600; ++i) {
            void* p = a->Alloc(100 + static_cast<uint32_t>(i % 7) * 16, 512, nullptr, 0);
            if (!p) {
                failed.fetch_add(1);
                continue;
            }
            compat::ScopedLock hold(handLock);
            handed.push_back(p);
        }
        making.store(false, std::memory_order_release);
    });
    constexpr int kFreers = 3;
    std::vector<std::thread> freers;
    for (int t = 0; t < kFreers; ++t)
        freers.emplace_back([&, t] {
            for (int i = t; i < kSteady; i += kFreers)
                if (!a->Free(steady[static_cast<size_t>(i)])) failed.fetch_add(1);
            for (;;) {
                void* p = nullptr;
                {
                    compat::ScopedLock hold(handLock);
                    if (!handed.empty()) {
                        p = handed.back();
                        handed.pop_back();
                    }
                }
                if (p) {
                    if (!a->Free(p)) failed.fetch_add(1);
                } else if (!making.load(std::memory_order_acquire)) {
                    compat::ScopedLock hold(handLock);
                    if (handed.empty()) return;
                }
            }
        });
    maker.join();
    for (std::thread& t : freers)
        t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(a->GetBlockCount(CBlockDescFree::kInUse), 0u);
    EXPECT_EQ(a->GetBytes(CBlockDescFree::kInUse), 0u);
    // Every dedicated range went with its block (those have their descriptors outside).
    for (const CMemoryRange* r = a->FirstRange(); r; r = r->next)
        EXPECT_FALSE(r->externalHeaders);
    EXPECT_EQ(a->GetBlockSize(steady[0]), 0u);
}

}  // namespace
