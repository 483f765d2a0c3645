#include "engine/platform/memory/memmaster.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/memory/memalloc.h"
#include "engine/platform/memory/memvm.h"
#include "engine/platform/oxlib.h"

namespace {

class TextSink : public oxLogSink {
  public:
    uint32_t Output(int level, const char*, const char*, int, const char* text) override {
        levels.push_back(level);
        texts.push_back(text);
        return 0;
    }
    std::vector<int> levels;
    std::vector<std::string> texts;
};

// A master on a 4096-byte range of its own, 256-byte aligned so that alignment cases are predictable.
class MasterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        master.strategy = oxMemMasterDef::kFirstFit;
        ASSERT_TRUE(master.Init(range, sizeof(range)));
    }
    void TearDown() override { master.Reset(); }

    uint8_t* Base() { return range; }

    alignas(256) uint8_t range[4096];
    oxMemMasterDef master;
};

TEST_F(MasterTest, FreshRangeIsOneFreeBlock) {
    EXPECT_EQ(master.FreeCount(), 1u);
    EXPECT_EQ(master.InUseCount(), 0u);
    EXPECT_EQ(master.UsedBytes(), 16u);
    EXPECT_EQ(master.GetFreeSize(), 4080u);
    EXPECT_EQ(master.GetLargestFree(), 4064u);
    EXPECT_EQ(MemLoadWord(Base() + 16), kMemFreeWord);
    EXPECT_TRUE(master.Check());
    // A second Init on a master that has a range is refused.
    EXPECT_FALSE(master.Init(range, sizeof(range)));
}

TEST_F(MasterTest, ZeroByteRequestGetsAnEmptyBlock) {
    void* p = master.Alloc(0, 0, nullptr, 0);
    ASSERT_EQ(p, Base() + 16);
    EXPECT_TRUE(master.IsBlock(p));
    EXPECT_EQ(master.BlockSize(p), 0u);
    EXPECT_EQ(master.InUseCount(), 1u);
    EXPECT_EQ(master.FreeCount(), 1u);  // the rest of the range became a free block of its own
    EXPECT_TRUE(master.Check());
}

TEST_F(MasterTest, RemainderIsSplitOffOnlyWhenItHoldsData) {
    struct Case {
        uint32_t size;
        uint32_t blockSize, freeBlocks, freeSize;
    };
    for (const Case& c : {Case{4064, 4080, 0, 0},     // 16 bytes left: they stay in the block
                          Case{4048, 4048, 1, 16},    // 32 bytes left: a free block with 16 usable bytes
                          Case{4070, 4080, 0, 0}}) {  // sizes round up to 16
        SCOPED_TRACE(c.size);
        void* p = master.Alloc(c.size, 0, nullptr, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(master.BlockSize(p), c.blockSize);
        EXPECT_EQ(master.FreeCount(), c.freeBlocks);
        EXPECT_EQ(master.GetFreeSize(), c.freeSize);
        EXPECT_EQ(master.GetLargestFree(), 0u);  // nothing above 16 usable bytes is left
        EXPECT_TRUE(master.Check());
        master.Free(p);
        EXPECT_EQ(master.FreeCount(), 1u);
        EXPECT_EQ(master.UsedBytes(), 16u);
    }
}

TEST_F(MasterTest, AlignmentFillWordsLeadFreeBackToTheHeader) {
    // The first data start is base + 16: 16 bytes short of a 32-byte boundary, too little to split.
    auto* p = static_cast<uint8_t*>(master.Alloc(64, 32, nullptr, 0));
    ASSERT_EQ(p, Base() + 32);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(MemLoadWord(p - 4 * i), kMemFillWord) << i;
    EXPECT_TRUE(master.IsBlock(p));
    EXPECT_FALSE(master.IsBlock(p - 16));
    EXPECT_EQ(master.BlockSize(p), 64u);
    EXPECT_TRUE(master.Check());

    // The next data start is base + 112; with 256 the gap of 144 bytes becomes a free block in front of
    // the handed-out one.
    auto* q = static_cast<uint8_t*>(master.Alloc(16, 256, nullptr, 0));
    ASSERT_EQ(q, Base() + 256);
    EXPECT_EQ(master.FreeCount(), 2u);
    EXPECT_TRUE(master.Check());

    master.Free(p);
    master.Free(q);
    EXPECT_EQ(master.InUseCount(), 0u);
    EXPECT_EQ(master.FreeCount(), 1u);
    EXPECT_EQ(master.UsedBytes(), 16u);
    EXPECT_TRUE(master.Check());
}

TEST_F(MasterTest, FreeingBetweenTwoFreeBlocksMergesThem) {
    void* a = master.Alloc(64, 0, nullptr, 0);
    void* b = master.Alloc(64, 0, nullptr, 0);
    void* c = master.Alloc(64, 0, nullptr, 0);
    void* d = master.Alloc(64, 0, nullptr, 0);
    master.Free(a);
    master.Free(c);
    ASSERT_EQ(master.FreeCount(), 3u);  // a, c and the rest of the range
    ASSERT_EQ(master.InUseCount(), 2u);
    uint32_t used = master.UsedBytes();

    master.Free(b);
    EXPECT_EQ(master.FreeCount(), 2u);
    EXPECT_EQ(master.InUseCount(), 1u);
    EXPECT_EQ(master.UsedBytes(), used - 64 - 32);
    EXPECT_TRUE(master.Check());
    // The merged block serves a request that spans all three.
    EXPECT_EQ(master.Alloc(64 * 3 + 32, 0, nullptr, 0), a);
    master.Free(a);
    master.Free(d);
    EXPECT_EQ(master.FreeCount(), 1u);
}

TEST_F(MasterTest, StrayAndDoubleFreesLeaveTheListsIntactAndAreReported) {
    oxLogChannel channel("Zorva", 1, 0, 0);
    TextSink sink;
    channel.SetSink(&sink);
    MemInstallFailureReport(&channel);
    master.name = "Test Master";
    void* a = master.Alloc(64, 0, nullptr, 0);
    void* b = master.Alloc(64, 0, nullptr, 0);
    master.Free(a);
    EXPECT_TRUE(sink.texts.empty());
    master.Free(a);                                // again
    void* inside = static_cast<uint8_t*>(b) + 16;  // inside a block
    master.Free(inside);
    EXPECT_EQ(master.InUseCount(), 1u);
    EXPECT_TRUE(master.Check());
    master.Free(b);
    MemInstallFailureReport(nullptr);
    ASSERT_EQ(sink.texts.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sink.levels[i], kLogError);
        char address[32];
        std::snprintf(address, sizeof(address), "%p", i == 0 ? a : inside);
        EXPECT_EQ(sink.texts[i], std::string("\nMEMORY ERROR in Test Master: free of ") + address +
                                     ", which is not an allocated block (freed twice, or never allocated "
                                     "here); ignored\n");
    }
}

TEST_F(MasterTest, OwnsLooksInsideInUseBlocksOnly) {
    auto* p = static_cast<uint8_t*>(master.Alloc(48, 0, nullptr, 0));
    EXPECT_TRUE(master.Owns(p));
    EXPECT_TRUE(master.Owns(p + 47));
    EXPECT_FALSE(master.Owns(p + 48));  // the free rest of the range
    EXPECT_FALSE(master.Owns(Base() + 8192));
    master.Free(p);
    EXPECT_FALSE(master.Owns(p));
}

// Random requests and releases checked against a model: blocks never overlap, keep their contents,
// honour their alignment, and the master's own check passes all along.
TEST_F(MasterTest, RandomRunMatchesModel) {
    for (uint32_t strategy :
         {oxMemMasterDef::kBestFit, oxMemMasterDef::kFirstFit, oxMemMasterDef::kLastFit}) {
        SCOPED_TRACE(strategy);
        master.strategy = strategy;
        std::map<uint8_t*, uint32_t> live;  // pointer -> requested size
        uint32_t seed = 12345 + strategy;
        auto next = [&seed] {
            seed = seed * 214013 + 2531011;
            return (seed >> 16) & 0x7FFF;
        };
        auto stamp = [](uint8_t* p, uint32_t size) {
            for (uint32_t i = 0; i < size; ++i)
                p[i] = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(p) + i);
        };
        auto intact = [](uint8_t* p, uint32_t size) {
            for (uint32_t i = 0; i < size; ++i)
                if (p[i] != static_cast<uint8_t>(reinterpret_cast<uintptr_t>(p) + i)) return false;
            return true;
        };
        for (int step = 0; step < 20000; ++step) {
            if (live.empty() || next() % 100 < 55) {
                uint32_t size = next() % 300;
                uint32_t alignment = next() % 8 == 0 ? 64 : 0;
                auto* p = static_cast<uint8_t*>(master.Alloc(size, alignment, nullptr, 0));
                if (!p) continue;
                ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % (alignment ? alignment : 16), 0u);
                ASSERT_GE(p, Base() + 16);
                ASSERT_LE(p + size, Base() + sizeof(range));
                auto after = live.lower_bound(p);
                if (after != live.end()) {
                    ASSERT_LE(p + size, after->first);
                }
                if (after != live.begin()) {
                    auto before = std::prev(after);
                    ASSERT_LE(before->first + before->second, p);
                }
                ASSERT_GE(master.BlockSize(p), size);
                stamp(p, size);
                live[p] = size;
            } else {
                auto it = live.begin();
                std::advance(it, next() % live.size());
                ASSERT_TRUE(intact(it->first, it->second));
                master.Free(it->first);
                live.erase(it);
            }
            ASSERT_EQ(master.InUseCount(), live.size());
            if (step % 500 == 0) {
                ASSERT_TRUE(master.Check());
            }
        }
        for (auto& [p, size] : live) {
            ASSERT_TRUE(intact(p, size));
            master.Free(p);
        }
        EXPECT_TRUE(master.Check());
        EXPECT_EQ(master.FreeCount(), 1u);
        EXPECT_EQ(master.UsedBytes(), 16u);
        EXPECT_GT(master.PeakBytes(), 16u);
    }
}

TEST_F(MasterTest, ChildMasterOwnsItsBlocksAndGoesWithItsParent) {
    oxMemMasterDef child;
    child.strategy = oxMemMasterDef::kFirstFit;
    ASSERT_TRUE(child.InitChild(master, 1024));
    EXPECT_EQ(child.Parent(), &master);
    EXPECT_EQ(master.FirstChild(), &child);
    EXPECT_TRUE(master.IsBlock(child.Base()));

    void* p = child.Alloc(32, 0, nullptr, 0);
    EXPECT_EQ(master.FindOwner(p), &child);
    EXPECT_TRUE(master.Owns(p));
    EXPECT_TRUE(master.Check());

    oxLogChannel channel("oxSys", 1, 20, 2);
    TextSink sink;
    channel.SetSink(&sink);
    master.Dump(channel);
    ASSERT_GE(sink.texts.size(), 2u);
    EXPECT_NE(sink.texts[0].find(" (0000004096) MASTER BLOCK (1 allocated blocks, 1 free blocks)\n"),
              std::string::npos);
    EXPECT_EQ(sink.texts[1].rfind("  0x", 0), 0u);  // the child's line, one level deeper
    EXPECT_NE(sink.texts[1].find(" (0000001024) MASTER BLOCK (1 allocated blocks, 1 free blocks)"),
              std::string::npos);
    EXPECT_EQ(sink.levels[0], kLogMessage);

    EXPECT_TRUE(MemMasterFree(p));  // reaches the child through the master list
    EXPECT_EQ(child.InUseCount(), 0u);

    master.Destroy();
    EXPECT_EQ(child.Base(), nullptr);
    EXPECT_EQ(master.FirstChild(), nullptr);
    EXPECT_EQ(master.Base(), nullptr);
    EXPECT_EQ(MemFirstMaster(), nullptr);
    ASSERT_TRUE(master.Init(range, sizeof(range)));  // the range was not the C runtime's: it stays ours
}

// The first and best fits start their search at a hint below which no free block could hold the
// request; the master's check, run after every operation here, finds any hint that would skip one.
TEST(MasterHints, SearchesNeverSkipABlockThatFits) {
    alignas(256) static uint8_t range[65536];
    for (uint32_t strategy : {oxMemMasterDef::kBestFit, oxMemMasterDef::kFirstFit}) {
        SCOPED_TRACE(strategy);
        oxMemMasterDef master;
        master.strategy = strategy;
        ASSERT_TRUE(master.Init(range, sizeof(range)));
        master.checkEachOperation = true;
        std::vector<void*> live;
        uint32_t seed = 99 + strategy;
        auto next = [&seed] {
            seed = seed * 214013 + 2531011;
            return (seed >> 16) & 0x7FFF;
        };
        for (int step = 0; step < 4000; ++step) {
            if (live.empty() || next() % 100 < 52) {
                uint32_t size = 1u << (next() % 12);
                size += next() % size;
                if (void* p = master.Alloc(size, next() % 16 == 0 ? 128 : 0, nullptr, 0)) live.push_back(p);
            } else {
                size_t i = next() % live.size();
                master.Free(live[i]);
                live[i] = live.back();
                live.pop_back();
            }
            ASSERT_TRUE(master.Check()) << step;
        }
        for (void* p : live)
            master.Free(p);
        EXPECT_EQ(master.FreeCount(), 1u);
        // Every byte is free again: the whole range is one block, found from any hint.
        EXPECT_NE(master.Alloc(sizeof(range) - 16, 0, nullptr, 0), nullptr);
        master.checkEachOperation = false;
        master.Reset();
    }
}

// ---- The work master and the global entry points ----------------------------------------------------------

class WorkMasterTest : public ::testing::Test {
  protected:
    void TearDown() override {
        MemSetDefaultMaster(nullptr);
        MemInstallFailureReport(nullptr);
        if (g_oxMemWork.Base()) g_oxMemWork.Destroy();
    }
};

TEST_F(WorkMasterTest, StartUpAndCleanUpSwitchBetweenHeaps) {
    void* before = MemAlloc(100);
    ASSERT_NE(before, nullptr);
    EXPECT_GE(malloc_usable_size(before), 100u);  // C runtime memory

    ASSERT_TRUE(MemInitWorkMaster(1000000));
    EXPECT_STREQ(g_oxMemWork.name, "g_oxMemWork");
    EXPECT_EQ(g_oxMemWork.Size(), 1000000u);  // already a multiple of 16
    MemPushMark();
    g_oxMemWork.strategy = oxMemMasterDef::kFirstFit;
    MemSetDefaultMaster(&g_oxMemWork);

    void* during = MemAlloc(100);
    ASSERT_NE(during, nullptr);
    EXPECT_TRUE(g_oxMemWork.IsBlockLocked(during));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(during) % 16, 0u);
    MemFree(before);  // the C heap's pointer still finds its way back
    MemFree(nullptr);
    MemFree(during);
    EXPECT_EQ(g_oxMemWork.InUseCount(), 0u);

    MemSetDefaultMaster(nullptr);
    EXPECT_FALSE(MemPopMark());
    g_oxMemWork.Destroy();
    EXPECT_EQ(g_oxMemWork.Base(), nullptr);
    void* after = MemAlloc(100);
    EXPECT_GE(malloc_usable_size(after), 100u);
    MemFree(after);
}

TEST_F(WorkMasterTest, MarksAreRecordedInTheBlocks) {
    ASSERT_TRUE(MemInitWorkMaster(65536));
    MemSetDefaultMaster(&g_oxMemWork);
    void* level0 = MemAlloc(16);
    MemPushMark();
    void* level1 = MemAlloc(16);
    MemPushMark();
    void* level2 = MemAlloc(16);
    EXPECT_EQ(g_oxMemWork.BlockMarkLevel(level0), 0);
    EXPECT_EQ(g_oxMemWork.BlockMarkLevel(level1), 1);
    EXPECT_EQ(g_oxMemWork.BlockMarkLevel(level2), 2);
    EXPECT_FALSE(MemPopMark());
    EXPECT_EQ(g_oxMemWork.MarkLevel(), 1);
    MemFree(level2);
    MemFree(level1);
    MemFree(level0);
    EXPECT_TRUE(g_oxMemWork.CheckLocked());
}

TEST_F(WorkMasterTest, ExhaustedMasterReportsTheFailure) {
    oxLogChannel channel("Zorva", 1, 0, 0);
    TextSink sink;
    channel.SetSink(&sink);
    ASSERT_TRUE(MemInitWorkMaster(4096));
    MemSetDefaultMaster(&g_oxMemWork);

    EXPECT_EQ(MemAlloc(5000), nullptr);  // the default handler does nothing
    EXPECT_TRUE(sink.texts.empty());

    MemInstallFailureReport(&channel);
    EXPECT_EQ(MemAlloc(8190), nullptr);
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.levels[0], kLogError);
    EXPECT_EQ(sink.texts[0],
              "\nALLOCATION FAILURE in g_oxMemWork: 8192 bytes (alignment 0 bytes) from (null)(0); "
              "biggest alloc possible: 4064\n");

    // A size beyond 32 bits fails instead of wrapping round to a small block.
    EXPECT_EQ(MemAlloc(size_t{1} << 32), nullptr);
    EXPECT_EQ(g_oxMemWork.Alloc(0xFFFFFFFFu, 0, "file.cpp", 12), nullptr);
    ASSERT_EQ(sink.texts.size(), 3u);
    EXPECT_NE(sink.texts[2].find(": 4294967295 bytes (alignment 0 bytes) from file.cpp(12);"),
              std::string::npos);

    // A master's own handler comes first.
    static int calls = 0;
    g_oxMemWork.failureHandler = [](oxMemMaster*, uint32_t size, uint32_t, const char*, int) {
        calls += size == 8192;
    };
    EXPECT_EQ(MemAlloc(8192), nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sink.texts.size(), 3u);
    g_oxMemWork.failureHandler = nullptr;
}

TEST_F(WorkMasterTest, InitRefusesRangesBelowSixteenBytes) {
    EXPECT_FALSE(MemInitWorkMaster(0));
    EXPECT_EQ(g_oxMemWork.Base(), nullptr);
    EXPECT_EQ(MemFirstMaster(), nullptr);
    EXPECT_TRUE(MemInitWorkMaster(1));  // rounds up to one header
    EXPECT_EQ(g_oxMemWork.Size(), 16u);
    EXPECT_EQ(MemFirstMaster(), &g_oxMemWork);
}

// MemAlloc and MemFree go through the calling thread's cache; the counts, the reports and the bad-free
// report are those of a heap without one.
TEST_F(WorkMasterTest, ThreadCacheKeepsCountsAndReportsExact) {
    oxLogChannel channel("Zorva", 1, 0, 0);
    TextSink sink;
    channel.SetSink(&sink);
    ASSERT_TRUE(MemInitWorkMaster(1u << 20));
    g_oxMemWork.strategy = oxMemMasterDef::kFirstFit;
    MemSetDefaultMaster(&g_oxMemWork);
    MemInstallFailureReport(&channel);
    const uint32_t usedBefore = g_oxMemWork.UsedBytes();

    void* blocks[] = {MemAlloc(100), MemAlloc(5000), MemAlloc(40000), MemAlloc(200000)};
    for (void* p : blocks)
        ASSERT_NE(p, nullptr);
    EXPECT_EQ(g_oxMemWork.InUseCount(), 4u);
    for (void* p : blocks)
        MemFree(p);
    EXPECT_EQ(g_oxMemWork.InUseCount(), 0u);
    EXPECT_EQ(g_oxMemWork.FreeCount(), 1u);  // every block went back and merged
    EXPECT_EQ(g_oxMemWork.UsedBytes(), usedBefore);
    EXPECT_TRUE(g_oxMemWork.CheckLocked());

    // A block freed twice is reported while the first free holds it in the cache.
    void* p = MemAlloc(64);
    MemFree(p);
    EXPECT_FALSE(g_oxMemWork.IsBlockLocked(p));
    MemFree(p);
    ASSERT_EQ(sink.texts.size(), 1u);
    char address[32];
    std::snprintf(address, sizeof(address), "%p", p);
    EXPECT_EQ(sink.texts[0], std::string("\nMEMORY ERROR in g_oxMemWork: free of ") + address +
                                 ", which is not an allocated block (freed twice, or never allocated "
                                 "here); ignored\n");

    // A block the cache hands out again carries the present mark level.
    MemPushMark();
    void* again = MemAlloc(64);
    EXPECT_EQ(again, p);
    EXPECT_EQ(g_oxMemWork.BlockMarkLevel(again), 1);
    EXPECT_TRUE(g_oxMemWork.IsBlockLocked(again));
    MemFree(again);
    EXPECT_FALSE(MemPopMark());
    EXPECT_EQ(g_oxMemWork.InUseCount(), 0u);
    EXPECT_EQ(sink.texts.size(), 1u);
}

// Room that freed blocks left in a cache serves a request that needs it, with no failure reported.
TEST_F(WorkMasterTest, RoomHeldInACacheServesALargeRequest) {
    oxLogChannel channel("Zorva", 1, 0, 0);
    TextSink sink;
    channel.SetSink(&sink);
    ASSERT_TRUE(MemInitWorkMaster(262144));
    MemSetDefaultMaster(&g_oxMemWork);
    MemInstallFailureReport(&channel);
    std::vector<void*> blocks;
    for (int i = 0; i < 4; ++i)
        blocks.push_back(MemAlloc(60000));
    for (void* p : blocks) {
        ASSERT_NE(p, nullptr);
        MemFree(p);
    }
    void* large = MemAlloc(250000);
    EXPECT_NE(large, nullptr);
    EXPECT_TRUE(sink.texts.empty());
    MemFree(large);
    EXPECT_EQ(g_oxMemWork.InUseCount(), 0u);
}

// A block allocated on one thread and freed on another lies in the second thread's cache; counts taken
// while that thread still lives see it free, and the thread's end gives the cache back.
TEST_F(WorkMasterTest, BlocksFreedOnAnotherThreadCountAsFree) {
    ASSERT_TRUE(MemInitWorkMaster(4u << 20));
    MemSetDefaultMaster(&g_oxMemWork);
    std::vector<void*> blocks;
    for (uint32_t i = 0; i < 200; ++i)
        blocks.push_back(MemAlloc(16 + (i * 97) % 20000));
    std::atomic<int> stage{0};
    std::thread other([&] {
        for (void* p : blocks)
            MemFree(p);
        void* own = MemAlloc(300);
        stage.store(1);
        while (stage.load() != 2)
            std::this_thread::yield();
        MemFree(own);
    });
    while (stage.load() != 1)
        std::this_thread::yield();
    EXPECT_EQ(g_oxMemWork.InUseCount(), 1u);
    EXPECT_TRUE(g_oxMemWork.CheckLocked());
    stage.store(2);
    other.join();
    EXPECT_EQ(g_oxMemWork.InUseCount(), 0u);
    EXPECT_EQ(g_oxMemWork.FreeCount(), 1u);
}

}  // namespace
