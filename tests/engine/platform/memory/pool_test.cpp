#include "engine/platform/memory/pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "compat/sys/sync.h"

#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/poolengine.h"

namespace {

// The pools take their range records and arrays from the memory library.
class PoolTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(g_MemoryLib.Init()); }
    void TearDown() override { EXPECT_TRUE(g_MemoryLib.Term()); }
};

TEST_F(PoolTest, ChunkHeaderTakesTheFirstElementsRoom) {
    CDynPool<char[16]> pool;
    ASSERT_TRUE(pool.Init("Sixteen", CAllocatorParams{1, 0}));
    EXPECT_EQ(pool.ElementsPerChunk(), 255u);
    EXPECT_EQ(pool.CommittedChunks(), 0u);  // nothing prepared without an initial size

    std::vector<uint8_t*> elements;
    std::set<uint8_t*> distinct;
    for (int i = 0; i < 256; ++i) {
        auto* e = static_cast<uint8_t*>(pool.Alloc());
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(e) % 4096 % 16, 0u);
        ASSERT_GE(reinterpret_cast<uintptr_t>(e) % 4096, 16u);  // never inside a chunk header
        std::memset(e, i, 16);
        elements.push_back(e);
        distinct.insert(e);
        EXPECT_TRUE(pool.Owns(e));
    }
    EXPECT_EQ(distinct.size(), 256u);
    EXPECT_EQ(pool.CommittedChunks(), 2u);
    EXPECT_EQ(pool.GetCount(0), 510u);
    EXPECT_EQ(pool.GetCount(1), 254u);
    EXPECT_EQ(pool.GetCount(2), 256u);
    EXPECT_EQ(pool.GetBytes(2), 256u * 16);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(elements[i][15], static_cast<uint8_t>(i));

    // The 256th element sits alone in the second chunk: freeing it while others live decommits it.
    pool.Free(elements.back());
    elements.pop_back();
    EXPECT_EQ(pool.CommittedChunks(), 1u);
    EXPECT_EQ(pool.GetCount(0), 255u);

    // Emptying the pool keeps its last chunk.
    for (uint8_t* e : elements)
        pool.Free(e);
    EXPECT_TRUE(pool.IsEmpty());
    EXPECT_EQ(pool.CommittedChunks(), 1u);
    EXPECT_EQ(pool.GetCount(1), 255u);
    EXPECT_TRUE(pool.Term());
    EXPECT_FALSE(pool.Owns(elements[0]));
}

TEST_F(PoolTest, ThirtyThirdChunkReservesASecondRange) {
    CDynPoolBase pool(4080);  // one element per 4096-byte chunk
    ASSERT_TRUE(pool.Init("Big", CAllocatorParams{1, 0}));
    std::vector<void*> elements;
    for (int i = 0; i < 33; ++i)
        elements.push_back(pool.Alloc());
    EXPECT_EQ(pool.RangeCount(), 2u);
    EXPECT_EQ(g_MemoryLib.VirtualRangePool().GetCount(2), 1u);
    EXPECT_TRUE(pool.Owns(elements[32]));
    // The second range empties while the first still holds elements: it is released.
    pool.Free(elements[32]);
    EXPECT_EQ(pool.RangeCount(), 1u);
    EXPECT_EQ(g_MemoryLib.VirtualRangePool().GetCount(2), 0u);
    for (int i = 0; i < 32; ++i)
        pool.Free(elements[i]);
    EXPECT_EQ(pool.CommittedChunks(), 1u);
}

TEST_F(PoolTest, InitialSizePreparesOneChunkAndBadSetUpsAreRefused) {
    CDynPool<uint64_t> prepared;
    ASSERT_TRUE(prepared.Init("Prepared", CAllocatorParams{0, 1000000}));
    EXPECT_EQ(prepared.CommittedChunks(), 1u);  // one chunk, whatever the initial size
    EXPECT_EQ(prepared.GetCount(0), (65536u - 16) / 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(prepared.Alloc()) % 65536, 16u);  // chunks sit on their size

    CDynPoolBase tooBig(4096);
    EXPECT_FALSE(tooBig.Init("Too big", CAllocatorParams{1, 0}));
    CDynPoolBase badKind(16);
    EXPECT_FALSE(badKind.Init("Bad kind", CAllocatorParams{4, 0}));
}

TEST_F(PoolTest, FillSwitchesPoisonElements) {
    CDynPool<char[24]> pool;
    ASSERT_TRUE(pool.Init("Filled", CAllocatorParams{1, 0}));
    g_MemoryLib.fillOnAlloc = true;
    g_MemoryLib.fillOnFree = true;
    auto* e = static_cast<uint8_t*>(pool.Alloc());
    void* word;
    std::memcpy(&word, e + 8, sizeof(word));
    EXPECT_EQ(word, g_MemoryLib.FirstPoison());
    pool.Free(e);
    std::memcpy(&word, e + 8, sizeof(word));  // the first four bytes hold the free link
    EXPECT_EQ(word, g_MemoryLib.SecondPoison());
    // Taken again from the thread's cache, where the free left it: filled all the same.
    auto* again = static_cast<uint8_t*>(pool.Alloc());
    std::memcpy(&word, again + 8, sizeof(word));
    EXPECT_EQ(word, g_MemoryLib.FirstPoison());
    pool.Free(again);
    g_MemoryLib.fillOnAlloc = false;
    g_MemoryLib.fillOnFree = false;
}

// Elements freed by another thread sit in that thread's cache: they count as free at once, and go back
// to their chunks when the thread ends, so the chunks end up as a single thread would have left them.
TEST_F(PoolTest, ElementsInAnotherThreadsCacheCountAsFreeAndComeBackWhenItEnds) {
    CDynPool<char[32]> pool;
    ASSERT_TRUE(pool.Init("Shared", CAllocatorParams{1, 0}));
    const uint32_t perChunk = pool.ElementsPerChunk();  // 127
    std::vector<void*> mine;
    for (uint32_t i = 0; i < perChunk + 10; ++i)  // a second chunk with 10 in use
        mine.push_back(pool.Alloc());
    ASSERT_EQ(pool.CommittedChunks(), 2u);

    compat::Event freed(true, false), finish(true, false);
    std::vector<void*> theirs(mine.end() - 10, mine.end());
    mine.resize(mine.size() - 10);
    std::thread other([&] {
        for (void* e : theirs)
            pool.Free(e);  // into this thread's cache
        void* again = pool.Alloc();
        pool.Free(again);
        freed.Set();
        finish.Wait();
    });
    ASSERT_TRUE(freed.Wait(10000));
    EXPECT_EQ(pool.GetCount(2), perChunk);
    EXPECT_EQ(pool.GetCount(1), pool.GetCount(0) - perChunk);
    EXPECT_EQ(pool.CommittedChunks(), 2u);  // the second chunk's elements are cached, not back yet
    finish.Set();
    other.join();
    EXPECT_EQ(pool.CommittedChunks(), 1u);  // back in the chunk, which emptied while others are in use
    EXPECT_EQ(pool.GetCount(0), perChunk);
    for (void* e : mine)
        pool.Free(e);
    EXPECT_TRUE(pool.IsEmpty());
    EXPECT_EQ(pool.CommittedChunks(), 1u);
}

// A pool terminated and set up again while another thread holds a cache of it: that thread neither hands
// out nor keeps an element of the old pool, and its new cache goes back when it ends.
TEST_F(PoolTest, TermForgetsTheCachesOfLiveThreads) {
    CDynPool<char[32]> pool;
    ASSERT_TRUE(pool.Init("Reset", CAllocatorParams{1, 0}));
    compat::Event cached(true, false), reset(true, false), used(true, false);
    void* fresh = nullptr;
    std::thread other([&] {
        pool.Free(pool.Alloc());
        cached.Set();
        reset.Wait();
        fresh = pool.Alloc();
        pool.Free(fresh);
        used.Set();
    });
    ASSERT_TRUE(cached.Wait(10000));
    EXPECT_TRUE(pool.Term());
    ASSERT_TRUE(pool.Init("Reset", CAllocatorParams{1, 0}));
    void* first = pool.Alloc();
    reset.Set();
    ASSERT_TRUE(used.Wait(10000));
    other.join();
    EXPECT_TRUE(pool.Owns(fresh));
    EXPECT_NE(fresh, first);
    pool.Free(first);
    EXPECT_TRUE(pool.IsEmpty());
    EXPECT_EQ(pool.GetCount(1), pool.GetCount(0));
}

// A cache slot given up by one pool and claimed by the next: the thread's old cache, gone with the first
// pool, is never taken for the new pool's, which starts empty and counts exactly.
TEST_F(PoolTest, ASlotTakenOverByAnotherPoolStartsWithAnEmptyCache) {
    CDynPool<char[32]> first;
    ASSERT_TRUE(first.Init("Before", CAllocatorParams{1, 0}));
    std::vector<void*> old;
    for (int i = 0; i < 8; ++i)
        old.push_back(first.Alloc());
    for (void* e : old)
        first.Free(e);  // this thread's cache of the first pool holds them
    EXPECT_TRUE(first.Term());

    CDynPool<char[32]> second;
    ASSERT_TRUE(second.Init("After", CAllocatorParams{1, 0}));
    std::vector<void*> taken;
    for (int i = 0; i < 8; ++i) {
        taken.push_back(second.Alloc());
        ASSERT_TRUE(second.Owns(taken.back()));
    }
    EXPECT_EQ(second.GetCount(2), 8u);
    for (void* e : taken)
        second.Free(e);
    EXPECT_TRUE(second.IsEmpty());
    EXPECT_EQ(second.GetCount(1), second.GetCount(0));
}

// Pools of large elements keep no cache: every free reaches its chunk at once.
TEST_F(PoolTest, LargeElementsGoStraightBackToTheirChunks) {
    CDynPoolBase pool(2000);
    ASSERT_TRUE(pool.Init("Large", CAllocatorParams{1, 0}));
    void* a = pool.Alloc();
    void* b = pool.Alloc();
    void* c = pool.Alloc();  // the second chunk
    std::thread other([&] { pool.Free(c); });
    other.join();
    EXPECT_EQ(pool.CommittedChunks(), 1u);
    pool.Free(a);
    pool.Free(b);
    EXPECT_TRUE(pool.IsEmpty());
}

TEST_F(PoolTest, NamedPoolsJoinTheLibraryList) {
    CDynPoolBase* pool = g_MemoryLib.CreatePool("Ribbon Pool", 48, CAllocatorParams{1, 0});
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(g_MemoryLib.FirstAllocator(), pool);
    void* e = pool->Alloc();
    EXPECT_TRUE(g_MemoryLib.Free(e));  // the library finds the owner
    EXPECT_EQ(pool->GetCount(2), 0u);
    EXPECT_EQ(g_MemoryLib.CreatePool("Too big", 5000, CAllocatorParams{1, 0}), nullptr);
    EXPECT_TRUE(g_MemoryLib.DestroyAllocator(pool));
    EXPECT_NE(g_MemoryLib.FirstAllocator(), pool);
}

TEST_F(PoolTest, NodeListClearGivesEveryNodeBack) {
    CDynPool<PoolNode> nodes;
    ASSERT_TRUE(nodes.Init("Nodes", CAllocatorParams{1, 0}));
    PoolNodeList list;
    list.allocator = &nodes;
    for (uintptr_t i = 1; i <= 3; ++i) {
        auto* node = static_cast<PoolNode*>(nodes.Alloc());
        *node = PoolNode{list.head, {i, i, i}};
        list.head = node;
        ++list.count;
    }
    PoolNode* first = list.head;
    list.Clear();
    EXPECT_EQ(nodes.GetCount(2), 0u);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.allocator, nullptr);
    EXPECT_EQ(first->data[2], 0u);  // cleared before it went back (its first word now links the pool)
}

TEST_F(PoolTest, FixedPoolHandsOutItsArrayInOrder) {
    CFixedPool pool;
    pool.Create(3, 12);
    ASSERT_EQ(pool.Capacity(), 3u);
    uint8_t* array = pool.Array();
    for (int i = 0; i < 3; ++i) {
        auto* e = static_cast<uint8_t*>(pool.Alloc());
        ASSERT_EQ(e, array + 12 * i);
        std::memset(e, 0xFF, 12);
    }
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_EQ(pool.Used(), 3u);
    pool.Free(array + 12);
    EXPECT_EQ(pool.Alloc(), array + 12);
    EXPECT_EQ(array[12] | array[23], 0);  // cleared when taken
    pool.Free(array);
    pool.Destroy();
    EXPECT_EQ(pool.Array(), nullptr);
    EXPECT_EQ(g_MemoryLib.SizeClassPool(36)->GetCount(2), 0u);  // the array went back

    // A link behind the first word leaves that word alone while the element is free.
    CFixedPool linked;
    linked.Create(2, 12, 4);
    auto* first = static_cast<uint32_t*>(linked.Alloc());
    ASSERT_EQ(first, static_cast<void*>(linked.Array()));
    first[0] = 0x12345678;
    linked.Free(first);
    EXPECT_EQ(first[0], 0x12345678u);
    EXPECT_EQ(linked.Alloc(), static_cast<void*>(first));
    EXPECT_EQ(first[0], 0u);  // cleared when taken
    linked.Destroy();
}

TEST_F(PoolTest, FixedPoolWithoutRoomYieldsNull) {
    CFixedPool empty;
    empty.Create(0, 16);
    EXPECT_EQ(empty.Capacity(), 0u);
    EXPECT_EQ(empty.Alloc(), nullptr);
    empty.Destroy();

    CFixedPool huge;
    huge.Create(0x10000000, 64);  // more than 32 bits of bytes: no array
    EXPECT_EQ(huge.Array(), nullptr);
    EXPECT_EQ(huge.Capacity(), 0u);
    EXPECT_EQ(huge.Alloc(), nullptr);
    huge.Destroy();
}

}  // namespace
