/*
 * Checks how the arena cuts requests from blocks it gets from a parent allocator. The parent
 * records the size of each block request, so the tests can see when the arena goes back for more
 * and how much it asks for. Small requests advance through the current block; a large one gets a
 * block of its own. After each test the fixture releases the arena and checks that the parent has
 * all its blocks back.
 */
#include "engine/platform/memory/arena.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/platform/memory/memallocator.h"

namespace {

// A parent that records the requests and can be told to refuse.
class RecordingParent : public CAllocator {
  public:
    uint32_t GetType() const override { return 0; }
    void* Alloc(uint32_t size, uint32_t, const char*, int) override {
        if (refuse) return nullptr;
        requests.push_back(size);
        ++live;
        // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding. The
        // recorded request stays as the arena asked for it.
        return std::aligned_alloc(16, (size + 15) & ~15u);
    }
    bool Free(void* p) override {
        --live;
        std::free(p);
        return true;
    }
    bool Owns(const void*) override { return false; }
    uint64_t GetBytes(uint32_t) override { return 0; }
    bool Init(const char*, const CAllocatorParams&) override { return true; }
    bool Term() override { return true; }

    std::vector<uint32_t> requests;
    // Goes up for each block given and down for each one returned, so zero means neither a leak
    // nor an extra free.
    int live = 0;
    bool refuse = false;
};

class ArenaTest : public ::testing::Test {
  protected:
    void TearDown() override {
        arena.Release();
        EXPECT_EQ(parent.live, 0);
        EXPECT_EQ(arena.CurrentBlock(), nullptr);
    }
    RecordingParent parent;
    // Declared after the parent it points to, so it is destroyed first. The 65520 bytes of payload
    // and a 16-byte header make the 65536 requested from the parent.
    CArena arena{&parent, 65520};
};

TEST_F(ArenaTest, BumpsThroughTheCurrentBlock) {
    auto* a = static_cast<uint8_t*>(arena.Alloc(100));
    CArena::Block* block = arena.CurrentBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(parent.requests, std::vector<uint32_t>{65536});
    EXPECT_EQ(a, CArena::Payload(block));
    EXPECT_EQ(block->capacity, 65520u);
    EXPECT_EQ(arena.Alloc(1), a + 112);  // 100 rounded up to 16
    EXPECT_EQ(arena.Alloc(0), a + 128);  // the current position, nothing consumed
    EXPECT_EQ(arena.Alloc(16), a + 128);
    // 112 for the first request, then 16 each for the requests of 1 and 16 bytes.
    EXPECT_EQ(block->used, 144u);
}

TEST_F(ArenaTest, LargeRequestGetsABlockBehindTheCurrentOne) {
    auto* a = static_cast<uint8_t*>(arena.Alloc(100));
    CArena::Block* current = arena.CurrentBlock();
    auto* big = static_cast<uint8_t*>(arena.Alloc(70000));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(parent.requests, (std::vector<uint32_t>{65536, 70000 + 16}));
    // The large block is linked behind the current one, so the room left in the current block is
    // not lost.
    ASSERT_EQ(arena.CurrentBlock(), current);
    ASSERT_NE(current->next, nullptr);
    EXPECT_EQ(big, CArena::Payload(current->next));
    EXPECT_EQ(current->next->capacity, 70000u);
    EXPECT_EQ(current->next->used, 70000u);
    EXPECT_EQ(arena.Alloc(32), a + 112);  // small requests still use the current block
}

TEST_F(ArenaTest, RequestThatDoesNotFitStartsANewBlock) {
    arena.Alloc(65000);
    CArena::Block* old = arena.CurrentBlock();
    void* p = arena.Alloc(1000);
    EXPECT_NE(arena.CurrentBlock(), old);
    EXPECT_EQ(arena.CurrentBlock()->next, old);
    EXPECT_EQ(p, CArena::Payload(arena.CurrentBlock()));
    // 65000 rounds up to 65008, which leaves 512 bytes, too few for the 1000 requested.
    EXPECT_EQ(old->used, 65008u);  // the rest of the old block stays unused
    EXPECT_EQ(parent.requests.size(), 2u);
}

TEST_F(ArenaTest, FirstRequestMayBeLarge) {
    void* big = arena.Alloc(100000);
    ASSERT_NE(arena.CurrentBlock(), nullptr);
    EXPECT_EQ(big, CArena::Payload(arena.CurrentBlock()));
    arena.Alloc(16);  // the large block is full: a default block goes in front
    EXPECT_EQ(arena.CurrentBlock()->capacity, 65520u);
    EXPECT_EQ(arena.CurrentBlock()->next->capacity, 100000u);
}

TEST_F(ArenaTest, RefusedBlockYieldsNull) {
    parent.refuse = true;
    EXPECT_EQ(arena.Alloc(16), nullptr);
    EXPECT_EQ(arena.CurrentBlock(), nullptr);
    parent.refuse = false;
    // The parent is willing again here, so the null comes from the arena: rounding this size up to
    // 16 passes the 32-bit range and would wrap to 0.
    EXPECT_EQ(arena.Alloc(0xFFFFFFF8u), nullptr);  // no block of that size can be described
}

}  // namespace
