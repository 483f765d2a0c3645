#include "engine/platform/sync/lfpool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/containers/poolregistry.h"
#include "tests/engine/platform/sync/report_capture.h"

struct PoolRecord20 {
    uint32_t words[5];
};
struct PoolRecord152 {
    char bytes[152];
};
struct PoolCounted {
    PoolCounted() { ++constructed; }
    ~PoolCounted() { ++destroyed; }
    uint64_t value = 7;
    static inline int constructed = 0;
    static inline int destroyed = 0;
};
struct PoolRegistryTyped {
    uint64_t word;
};
struct PoolLeaked {
    uint64_t word;
};
struct PoolRecord56 {
    char bytes[56];
};
struct PoolOwned {
    std::atomic<uint32_t> owner{0};
    uint64_t pad;
};

namespace {

template <class T>
std::string ReportLine(uint32_t used, uint32_t max, uint32_t overflows, uint32_t kb) {
    char name[256];
    oxGfxPCLFPool<T>::GetTypeName(name, sizeof(name));
    return "Terminating safe pool( " + std::string(name) + " ): " + std::to_string(used) + "/" +
           std::to_string(max) + " (used/max) with " + std::to_string(overflows) + " overflow for " +
           std::to_string(kb) + " kb";
}

TEST(LFPool, CapacityFourUsesSlotsOneToThreeThenDoublesIntoAnOverflowPool) {
    oxGfxPCLFPool<PoolRecord20> pool;
    ASSERT_TRUE(pool.SetCapacity(4));
    EXPECT_EQ(pool.Allocate(), pool.Slot(1));
    EXPECT_EQ(pool.Allocate(), pool.Slot(2));
    EXPECT_EQ(pool.Allocate(), pool.Slot(3));
    EXPECT_EQ(pool.Overflow(), nullptr);
    PoolRecord20* fourth = pool.Allocate();
    ASSERT_NE(pool.Overflow(), nullptr);
    EXPECT_EQ(pool.Overflow()->Capacity(), 8u);
    EXPECT_EQ(fourth, pool.Overflow()->Slot(1));
    EXPECT_EQ(pool.UseCount(), 4u);
    EXPECT_EQ(pool.Overflow()->UseCount(), 1u);
}

TEST(LFPool, ReleasedElementsComeBackLastInFirstOutAndZeroed) {
    oxGfxPCLFPool<PoolRecord20> pool;
    ASSERT_TRUE(pool.SetCapacity(4));
    PoolRecord20* a = pool.Allocate();
    PoolRecord20* b = pool.Allocate();
    PoolRecord20* c = pool.Allocate();
    PoolRecord20* overflowed = pool.Allocate();
    for (PoolRecord20* r : {a, b, c, overflowed})
        r->words[4] = 0xDEADBEEF;
    EXPECT_EQ(pool.Release(b), 0u);
    EXPECT_EQ(pool.Release(overflowed), 0u);  // an overflow element comes back through the first pool
    EXPECT_EQ(pool.Release(nullptr), 4u);
    EXPECT_EQ(pool.UseCount(), 2u);
    EXPECT_EQ(pool.Allocate(), overflowed);
    PoolRecord20* again = pool.Allocate();
    EXPECT_EQ(again, b);
    EXPECT_EQ(again->words[0], 0u);
    EXPECT_EQ(again->words[4], 0u);
    EXPECT_EQ(pool.Allocate(), pool.Overflow()->Slot(2));  // the free list is empty again
}

TEST(LFPool, ConstructsOnAllocateAndDestroysOnRelease) {
    oxGfxPCLFPool<PoolCounted> pool;
    ASSERT_TRUE(pool.SetCapacity(8));
    PoolCounted::constructed = PoolCounted::destroyed = 0;
    PoolCounted* e = pool.Allocate();
    EXPECT_EQ(e->value, 7u);
    pool.Release(e);
    pool.Release(pool.Allocate());
    EXPECT_EQ(PoolCounted::constructed, 2);
    EXPECT_EQ(PoolCounted::destroyed, 2);
}

TEST(LFPool, SmallCapacitiesServeFromTheOverflowChain) {
    for (uint32_t capacity : {0u, 1u}) {
        SCOPED_TRACE(capacity);
        oxGfxPCLFPool<PoolRecord20> pool;
        ASSERT_TRUE(pool.SetCapacity(capacity));
        PoolRecord20* first = pool.Allocate();  // a pool without usable slots must not touch its array
        ASSERT_NE(pool.Overflow(), nullptr);
        EXPECT_EQ(pool.Overflow()->Capacity(), 2u);
        EXPECT_EQ(first, pool.Overflow()->Slot(1));
        EXPECT_EQ(pool.UseCount(), 1u);
        EXPECT_EQ(pool.Overflow()->UseCount(), 1u);
        PoolRecord20* second = pool.Allocate();
        ASSERT_NE(pool.Overflow()->Overflow(), nullptr);
        EXPECT_EQ(pool.Overflow()->Overflow()->Capacity(), 4u);
        EXPECT_EQ(second, pool.Overflow()->Overflow()->Slot(1));
    }
}

TEST(LFPool, TerminationReportCountsSlotsTakenAndAllocated) {
    ReportCapture capture;
    oxGfxPCLFPool<PoolRecord20> unused;
    ASSERT_TRUE(unused.SetCapacity(1024));
    unused.ReportTermination();
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0],
              "Terminating safe pool( PoolRecord20 ): 0/1024 (used/max) with 0 overflow for 20 kb");

    oxGfxPCLFPool<PoolRecord152> pool;
    ASSERT_TRUE(pool.SetCapacity(64));
    for (int i = 0; i < 10; ++i)
        pool.Allocate();
    pool.ReportTermination();
    for (int i = 0; i < 58; ++i)
        pool.Allocate();  // the array's 63 slots, then 5 from the overflow pool
    pool.ReportTermination();
    pool.SetCapacity(16);  // shrinking keeps the storage that was allocated
    pool.ReportTermination();
    std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], ReportLine<PoolRecord152>(10, 64, 0, 9));
    EXPECT_EQ(lines[2], ReportLine<PoolRecord152>(68, 192, 1, 28));
    EXPECT_EQ(lines[3], lines[2]);
}

TEST(LFPool, ReuseIsNotCountedAsUseAndStatsWalkTheChain) {
    ReportCapture capture;
    oxGfxPCLFPool<PoolRecord20> pool;
    ASSERT_TRUE(pool.SetCapacity(2));
    for (int i = 0; i < 5; ++i)
        pool.Release(pool.Allocate());
    pool.ReportTermination();
    EXPECT_EQ(capture.Lines().at(0), ReportLine<PoolRecord20>(1, 2, 0, 0));
    pool.Allocate();
    pool.Allocate();  // overflow pool of 4
    oxGfxPoolStats stats;
    pool.GetStats(stats);
    EXPECT_EQ(stats.useCount, 2u);
    EXPECT_EQ(stats.taken, 2u);
    EXPECT_EQ(stats.totalCapacity, 6u);
    EXPECT_EQ(stats.headCapacity, 2u);
    EXPECT_EQ(stats.elementSize, 20u);
    EXPECT_EQ(stats.poolCount, 2u);
    EXPECT_STREQ(stats.name, "PoolRecord20");
}

TEST(LFPool, ResetTakesEverythingBack) {
    oxGfxPCLFPool<PoolRecord20> pool;
    ASSERT_TRUE(pool.SetCapacity(2));
    PoolRecord20* first = pool.Allocate();
    pool.Allocate();
    pool.Release(pool.Allocate());
    pool.Reset();
    EXPECT_EQ(pool.UseCount(), 0u);
    EXPECT_EQ(pool.Allocate(), first);
}

TEST(TypeName, CleaningFollowsTheDisplayRules) {
    struct Case {
        const char* source;
        const char* clean;
    };
    const Case cases[] = {
        {"class oxGfxPostFxBlend", "oxGfxPostFxBlend"},
        {"struct oxTree<class oxSetTraits<class oxGfxNode *,struct std::less<class oxGfxNode *>,0> >::Node",
         "oxTree< oxSetTraits< oxGfxNode*, std::less< oxGfxNode*> , 0> >::Node"},
        {"class oxTree<class oxMapTraits<unsigned long,struct X *,struct std::less<unsigned long>,0> >::Node",
         "oxTree< oxMapTraits< unsignedlong, X*, std::less< unsignedlong> , 0> >::Node"},
        {"oxTree<oxMapTraits<unsigned int, Foo*, std::less<unsigned int> > >::Node",
         "oxTree< oxMapTraits< unsignedint, Foo*, std::less< unsignedint> > >::Node"},
        {"A<B>", "A< B>"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char buffer[256];
        char* end = oxGfxCleanTypeName(c.source, buffer, sizeof(buffer));
        EXPECT_STREQ(buffer, c.clean);
        EXPECT_EQ(*end, '\0');
        EXPECT_EQ(end - buffer, static_cast<ptrdiff_t>(std::strlen(c.clean)));
    }
    char small[8];
    oxGfxCleanTypeName("class oxGfxPostFxBlend", small, sizeof(small));
    EXPECT_STREQ(small, "oxGfxPo");  // cut to the buffer
}

TEST(PoolRegistry, PresetCapacityAndSharedPoolReportedOnce) {
    ReportCapture capture;
    oxGfxPoolRegistry registry;
    registry.PresetCapacity<PoolRegistryTyped>(4096);
    oxGfxPCLFPool<PoolRegistryTyped>* pool = registry.GetPool<PoolRegistryTyped>();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->Capacity(), 4096u);
    EXPECT_EQ(registry.GetPool<PoolRegistryTyped>(), pool);
    registry.ReleasePool<PoolRegistryTyped>();
    EXPECT_TRUE(capture.Lines().empty());
    registry.ReleasePool<PoolRegistryTyped>();
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0], ReportLine<PoolRegistryTyped>(0, 4096, 0, 32));
    registry.ReleasePool<PoolRegistryTyped>();  // no entry any more: nothing happens
    EXPECT_EQ(registry.EntryCount(), 0u);
    // A new pool of the type gets the default capacity.
    EXPECT_EQ(registry.GetPool<PoolRegistryTyped>()->Capacity(), oxGfxPoolRegistry::kDefaultCapacity);
    registry.ReleasePool<PoolRegistryTyped>();
}

TEST(PoolRegistry, PoolsStillHeldAtShutdownAreReportedAsLeaks) {
    ReportCapture capture;
    {
        oxGfxPoolRegistry registry;
        ASSERT_NE(registry.GetPool<PoolLeaked>(), nullptr);
    }
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0], "----->LEAK oxGfxPCLFPool<PoolLeaked>\n");
}

TEST(LFPoolThreads, ConcurrentAllocateAndReleaseNeverShareAnElement) {
    oxGfxMutex mutex("__MutexPool__");
    g_GfxPoolMutex.store(&mutex);
    oxGfxPCLFPool<PoolRecord20> pool;
    ASSERT_TRUE(pool.SetCapacity(16));  // small: the overflow path runs concurrently too
    constexpr uint32_t kThreads = 4, kRounds = 20000, kHeld = 8;
    std::atomic<uint32_t> corrupted{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            PoolRecord20* held[kHeld] = {};
            for (uint32_t round = 0; round < kRounds; ++round) {
                PoolRecord20*& slot = held[round % kHeld];
                if (slot) {
                    if (slot->words[1] != t || slot->words[2] != round - kHeld) corrupted.fetch_add(1);
                    pool.Release(slot);
                }
                slot = pool.Allocate();
                slot->words[1] = t;
                slot->words[2] = round;
            }
            for (PoolRecord20* e : held)
                pool.Release(e);
        });
    for (auto& thread : threads)
        thread.join();
    g_GfxPoolMutex.store(nullptr);
    EXPECT_EQ(corrupted.load(), 0u);
    oxGfxPoolStats stats;
    pool.GetStats(stats);
    EXPECT_LE(stats.taken, kThreads * kHeld);  // the elements went round through the free list
}

}  // namespace

namespace {

TEST(LFPool, ReportOfAThousandAndTwentyFourElementsWithOneOverflow) {
    ReportCapture capture;
    oxGfxPCLFPool<PoolRecord56> pool;
    ASSERT_TRUE(pool.SetCapacity(1024));
    std::vector<PoolRecord56*> taken;
    for (int i = 0; i < 1100; ++i)
        taken.push_back(pool.Allocate());  // 1023 from the block, the rest from one overflow of 2048
    ASSERT_NE(pool.Overflow(), nullptr);
    EXPECT_EQ(pool.Overflow()->Capacity(), 2048u);
    EXPECT_EQ(pool.Overflow()->Overflow(), nullptr);
    EXPECT_EQ(pool.UseCount(), 1100u);
    pool.ReportTermination();
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0], ReportLine<PoolRecord56>(1100, 3072, 1, 168));
    for (PoolRecord56* e : taken)
        pool.Release(e);
    EXPECT_EQ(pool.UseCount(), 0u);
}

TEST(TypeName, TheTextureMapNodeOfTheOtherCompilerCleansToItsDisplayName) {
    char name[1024];
    oxGfxCleanTypeName(
        "struct oxTree<class oxMapTraits<class oxGfxHashcode,class oxGfxTextureEntry,struct std::less<class "
        "oxGfxHashcode>,0> >::Node",
        name, sizeof(name));
    EXPECT_STREQ(
        name,
        "oxTree< oxMapTraits< oxGfxHashcode, oxGfxTextureEntry, std::less< oxGfxHashcode> , 0> >::Node");
    // This compiler's own spelling of a node type cleans to the same form.
    char ours[1024];
    oxGfxPCLFPool<oxTree<oxMapTraits<uint64_t, PoolLeaked>>::Node>::GetTypeName(ours, sizeof(ours));
    EXPECT_STREQ(ours,
                 "oxTree< oxMapTraits< unsignedlong, PoolLeaked, std::less< unsignedlong> , 0> >::Node");
}

// Four threads take and give back elements a million times each; an element is never in two hands.
TEST(LFPoolThreads, AMillionRoundsPerThreadNeverHandOneElementOutTwice) {
    oxGfxMutex mutex("__MutexPool__");
    g_GfxPoolMutex.store(&mutex);
    oxGfxPCLFPool<PoolOwned> pool;
    ASSERT_TRUE(pool.SetCapacity(64));
    constexpr uint32_t kThreads = 4, kRounds = 1000000;
    std::atomic<uint32_t> shared{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (uint32_t round = 0; round < kRounds; ++round) {
                PoolOwned* e = pool.Allocate();
                uint32_t expected = 0;
                if (!e->owner.compare_exchange_strong(expected, t + 1)) shared.fetch_add(1);
                e->owner.store(0);
                pool.Release(e);
            }
        });
    for (auto& thread : threads)
        thread.join();
    g_GfxPoolMutex.store(nullptr);
    EXPECT_EQ(shared.load(), 0u);
    EXPECT_EQ(pool.UseCount(), 0u);  // the count is interlocked: exact under concurrent use
}

}  // namespace

namespace {

struct PoolCached {
    uint64_t words[4];
};

// Elements released on one thread and allocated on another: the count stays exact while the threads run,
// and a thread that ends leaves its cached elements to the others instead of stranding them.
TEST(LFPoolThreadCaches, CountsStayExactAcrossThreadsAndAnEndingThreadGivesItsElementsBack) {
    oxGfxPCLFPool<PoolCached> pool;
    ASSERT_TRUE(pool.SetCapacity(1024));  // large enough for per-thread caches
    std::vector<PoolCached*> made;
    for (int i = 0; i < 100; ++i)
        made.push_back(pool.Allocate());
    EXPECT_EQ(pool.UseCount(), 100u);
    std::thread releaser([&] {
        for (int i = 0; i < 60; ++i)
            pool.Release(made[i]);
        EXPECT_EQ(pool.UseCount(), 40u);
        // Reuse on this thread takes a released element, not a new slot.
        PoolCached* again = pool.Allocate();
        EXPECT_NE(std::find(made.begin(), made.begin() + 60, again), made.begin() + 60);
        EXPECT_EQ(pool.Taken(), 100u);
        pool.Release(again);
    });
    releaser.join();
    EXPECT_EQ(pool.UseCount(), 40u);
    EXPECT_EQ(pool.Taken(), 100u);
    // The 60 released elements come back to this thread (from the ended thread's cache and from the
    // shared list) before any new slot is taken.
    std::vector<PoolCached*> reused;
    for (int i = 0; i < 60; ++i)
        reused.push_back(pool.Allocate());
    EXPECT_EQ(pool.Taken(), 100u);
    std::sort(reused.begin(), reused.end());
    std::vector<PoolCached*> released(made.begin(), made.begin() + 60);
    std::sort(released.begin(), released.end());
    EXPECT_EQ(reused, released);
    EXPECT_EQ(pool.UseCount(), 100u);
    oxGfxPoolStats stats;
    pool.GetStats(stats);
    EXPECT_EQ(stats.useCount, 100u);
}

TEST(LFPoolThreadCaches, ResetAndReleaseOverflowChainEmptyTheCaches) {
    oxGfxPCLFPool<PoolCached> pool;
    ASSERT_TRUE(pool.SetCapacity(256));
    PoolCached* a = pool.Allocate();
    PoolCached* b = pool.Allocate();
    pool.Release(b);  // cached on this thread
    pool.Release(a);
    pool.Reset();
    EXPECT_EQ(pool.UseCount(), 0u);
    // Everything is taken back: slots are handed out from the start again, each once.
    for (uint32_t i = 1; i <= 3; ++i)
        EXPECT_EQ(pool.Allocate(), pool.Slot(i));

    // Elements of a released overflow pool must not come back from a cache.
    oxGfxPCLFPool<PoolCached> chained;
    ASSERT_TRUE(chained.SetCapacity(128));
    std::vector<PoolCached*> held;
    for (int i = 0; i < 130; ++i)
        held.push_back(chained.Allocate());
    ASSERT_NE(chained.Overflow(), nullptr);
    chained.Release(held.back());  // an overflow element, now in this thread's cache
    chained.ReleaseOverflowChain();
    EXPECT_EQ(chained.UseCount(), 0u);
    EXPECT_EQ(chained.Overflow(), nullptr);
    PoolCached* fresh = chained.Allocate();
    EXPECT_NE(fresh, held.back());
    ASSERT_NE(chained.Overflow(), nullptr);
    EXPECT_EQ(fresh, chained.Overflow()->Slot(1));
}

// A pool that ends and a new one made in its memory: the thread's old cache of the first must not serve
// the second.
TEST(LFPoolThreadCaches, ANewPoolInTheMemoryOfAnEndedOneStartsWithoutCachedElements) {
    alignas(oxGfxPCLFPool<PoolCached>) unsigned char storage[sizeof(oxGfxPCLFPool<PoolCached>)];
    for (int round = 0; round < 3; ++round) {
        auto* pool = new (storage) oxGfxPCLFPool<PoolCached>;
        ASSERT_TRUE(pool->SetCapacity(128));
        EXPECT_EQ(pool->Allocate(), pool->Slot(1));
        PoolCached* second = pool->Allocate();
        EXPECT_EQ(second, pool->Slot(2));
        pool->Release(second);
        EXPECT_EQ(pool->UseCount(), 1u);
        pool->~oxGfxPCLFPool<PoolCached>();
    }
}

}  // namespace
