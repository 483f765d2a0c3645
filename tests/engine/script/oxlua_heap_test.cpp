/*
 * Checks the script heap's block accounting: how requests are rounded, which free block serves
 * them, how neighbours merge and what is refused. The fixture lays a new heap over an aligned part
 * of its own buffer, and the tests then read the used bytes and the list of free blocks, given as
 * offset and size. Exact offsets can be expected because a block carries a 16-byte header and a
 * fresh heap hands out blocks from its start upwards.
 */
#include "engine/script/oxlua_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

class LuaHeapTest : public ::testing::Test {
  protected:
    void SetUp() override { Lay(4096); }
    void Lay(uint32_t bytes) {
        // The 16 spare bytes cover the shift to an aligned start, which is at most 15. A new
        // layout makes pointers from the previous one invalid.
        block_.assign(bytes + 16, 0);
        // Laid over a 16-byte aligned start, so offsets below are counted from the block.
        auto base = reinterpret_cast<uintptr_t>(block_.data());
        // With base % 16 == 8 the start moves up by 8; the outer modulo turns 16 into 0 when the
        // base is aligned already.
        start_ = block_.data() + ((16 - base % 16) % 16);
        heap_.Init(start_, bytes);
    }
    uint32_t Offset(const void* p) const {
        return static_cast<uint32_t>(static_cast<const unsigned char*>(p) - start_) - 16;
    }
    // Tests compare this list as a whole, so the order of the visit matters: lowest offset first.
    std::vector<std::pair<uint32_t, uint32_t>> FreeBlocks() const {
        std::vector<std::pair<uint32_t, uint32_t>> blocks;
        heap_.ForEachFree([&](uint32_t at, uint32_t size) { blocks.emplace_back(at, size); });
        return blocks;
    }

    std::vector<unsigned char> block_;
    unsigned char* start_ = nullptr;
    oxLuaHeap heap_;
};

TEST_F(LuaHeapTest, RequestsTakeTheHeaderAndA16ByteRoundedPayloadOfAtLeast16) {
    // Consumed is the request rounded up to 16, at least 16, plus the header: 17 gives 32 + 16 =
    // 48, and 0 gives 16 + 16 = 32.
    const std::pair<int32_t, uint32_t> cases[] = {{0, 32},  {1, 32},  {16, 32}, {17, 48},
                                                  {32, 48}, {33, 64}, {40, 64}, {1000, 1024}};
    for (auto [request, consumed] : cases) {
        uint32_t before = heap_.UsedBytes();
        void* p = heap_.Alloc(request);
        ASSERT_NE(p, nullptr) << request;
        EXPECT_EQ(heap_.UsedBytes() - before, consumed) << request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << request;
        EXPECT_EQ(heap_.PayloadSize(p), consumed - 16) << request;
    }
    EXPECT_EQ(heap_.Alloc(-1), nullptr);
}

// A free block of `freeSize` bytes (the request that made it: freeRequest) below a block in use serves a
// 20-byte request (48 bytes): what is taken, and what stays free of it.
TEST_F(LuaHeapTest, AFreeBlockIsSplitOnlyWhenMoreThan16BytesRemain) {
    struct Case {
        int32_t freeRequest;
        uint32_t taken;
        uint32_t leftFree;
    };
    // The holes are 48, 80 and 64 bytes. Taking 48 would leave 0, 32 and 16, and as 16 is not more
    // than 16 the last request gets all 64.
    const Case cases[] = {{17, 48, 0}, {64, 48, 32}, {40, 64, 0}};
    for (const Case& c : cases) {
        Lay(4096);
        void* hole = heap_.Alloc(c.freeRequest);
        // Keeps the hole from merging with the free tail when it is freed.
        void* barrier = heap_.Alloc(1);
        ASSERT_TRUE(hole && barrier);
        uint32_t holeSize = oxLuaHeap::BlockSize(c.freeRequest);
        ASSERT_TRUE(heap_.Free(hole));
        uint32_t before = heap_.UsedBytes();
        void* p = heap_.Alloc(20);
        EXPECT_EQ(p, hole) << c.freeRequest;  // first fit: the lowest block that is large enough
        EXPECT_EQ(heap_.UsedBytes() - before, c.taken) << c.freeRequest;
        auto blocks = FreeBlocks();
        std::vector<std::pair<uint32_t, uint32_t>> expected;
        if (c.leftFree) expected.emplace_back(c.taken, c.leftFree);
        expected.emplace_back(holeSize + 32, 4096 - holeSize - 32);
        EXPECT_EQ(blocks, expected) << c.freeRequest;
    }
}

TEST_F(LuaHeapTest, ThreeNeighboursFreedInAnyOrderBecomeOneBlock) {
    std::array<int, 3> order = {0, 1, 2};
    do {
        Lay(4096);
        void* blocks[3] = {heap_.Alloc(20), heap_.Alloc(40), heap_.Alloc(1)};
        void* barrier = heap_.Alloc(1);
        ASSERT_TRUE(barrier);
        for (int i : order)
            ASSERT_TRUE(heap_.Free(blocks[i]));
        // The blocks take 48, 64 and 32 bytes, 144 together; the 32-byte barrier ends at 176,
        // where the tail begins.
        std::vector<std::pair<uint32_t, uint32_t>> expected = {{0, 48 + 64 + 32}, {176, 4096 - 176}};
        EXPECT_EQ(FreeBlocks(), expected) << order[0] << order[1] << order[2];
        ASSERT_TRUE(heap_.Free(barrier));
        expected = {{0, 4096}};
        EXPECT_EQ(FreeBlocks(), expected);
        EXPECT_EQ(heap_.UsedBytes(), 0u);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(LuaHeapTest, ReallocMovesTheBytesAndAFailedOneKeepsThePayload) {
    auto* p = static_cast<unsigned char*>(heap_.Alloc(40));
    for (int i = 0; i < 40; ++i)
        p[i] = static_cast<unsigned char>(i + 1);
    auto* grown = static_cast<unsigned char*>(heap_.Realloc(p, 100));
    ASSERT_NE(grown, nullptr);
    EXPECT_NE(grown, p);  // never in place
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(grown[i], i + 1);
    auto* shrunk = static_cast<unsigned char*>(heap_.Realloc(grown, 8));
    ASSERT_NE(shrunk, nullptr);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(shrunk[i], i + 1);
    EXPECT_EQ(heap_.UsedBytes(), 32u);

    EXPECT_EQ(heap_.Realloc(shrunk, 5000), nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(shrunk[i], i + 1);
    EXPECT_EQ(heap_.UsedBytes(), 32u);
    EXPECT_TRUE(heap_.Free(shrunk));
    void* fresh = heap_.Realloc(nullptr, 10);
    EXPECT_NE(fresh, nullptr);
}

TEST_F(LuaHeapTest, FillingAndEmptyingLeavesOneFreeBlockAndPointersNotFromTheHeapAreRefused) {
    std::vector<void*> taken;
    // Requests cycle through 0, 13, 26, 39 and 52 bytes, so the largest block needed is 80. The
    // first refusal therefore leaves less than 80 bytes free.
    while (void* p = heap_.Alloc(static_cast<int32_t>(taken.size() % 5) * 13))
        taken.push_back(p);
    EXPECT_GT(heap_.UsedBytes(), 4096u - 80);
    EXPECT_EQ(heap_.PeakBytes(), heap_.UsedBytes());
    int local = 0;
    EXPECT_FALSE(heap_.Free(&local));
    // The first block is 32 bytes, so this aligned address is the header of the second block, not
    // a payload.
    EXPECT_FALSE(heap_.Free(static_cast<unsigned char*>(taken[0]) + 16));
    // Every other block goes first, leaving holes kept apart by blocks in use; the second pass
    // then closes the gaps between them.
    for (size_t i = 0; i < taken.size(); i += 2)
        ASSERT_TRUE(heap_.Free(taken[i]));
    EXPECT_FALSE(heap_.Free(taken[0]));  // freed already
    for (size_t i = 1; i < taken.size(); i += 2)
        ASSERT_TRUE(heap_.Free(taken[i]));
    std::vector<std::pair<uint32_t, uint32_t>> expected = {{0, 4096}};
    EXPECT_EQ(FreeBlocks(), expected);
    EXPECT_TRUE(heap_.Free(nullptr));
}

TEST(LuaHeap, TheRegionStaysInsideARaggedBlockAndAnEmptyHeapFails) {
    alignas(16) unsigned char block[200];
    oxLuaHeap heap;
    EXPECT_EQ(heap.Alloc(1), nullptr);  // never laid out
    heap.Init(block + 3, 190);          // starts at block + 16, ends at block + 192
    EXPECT_EQ(heap.UsableBytes(), 176u);
    // 160 bytes and the header fill all 176, so nothing is left for the next request.
    void* p = heap.Alloc(160);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, block + 32);
    EXPECT_EQ(heap.Alloc(1), nullptr);
    heap.Init(block, 20);  // no room for one block
    EXPECT_EQ(heap.Alloc(1), nullptr);
    heap.Clear();
    EXPECT_EQ(heap.Alloc(1), nullptr);
}

}  // namespace
