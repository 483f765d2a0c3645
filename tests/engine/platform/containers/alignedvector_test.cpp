/*
 * Checks the aligned vector with plain words and with vertex blocks, which own a nested vector
 * each. Block builds such an owning element, and Words copies a range into a std::vector so that
 * one comparison covers both length and order. The tests also compare capacities and raw Data()
 * pointers, since these show whether storage was allocated, moved or shared, which equal contents
 * can't.
 */
#include "engine/platform/containers/alignedvector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<uint32_t> Words(const oxGfxAlignedVector<uint32_t>& v) {
    return std::vector<uint32_t>(v.begin(), v.end());
}

oxGfxVertexBlock Block(uint32_t offset, std::vector<uint32_t> elements) {
    oxGfxVertexBlock block(offset, offset + 4);
    for (uint32_t e : elements)
        block.Stream.PushBack(e);
    return block;
}

TEST(AlignedVector, GrowsByDoublingFromOneAndReservesAtLeastOne) {
    oxGfxAlignedVector<uint32_t> v;
    EXPECT_EQ(v.Data(), nullptr);
    std::vector<uint32_t> capacities;
    for (uint32_t i = 0; i < 8; ++i) {
        ASSERT_TRUE(v.PushBack(i));
        capacities.push_back(v.Capacity());
    }
    // The pushes that find the vector full are the second, third and fifth, at counts 1, 2 and 4,
    // so the capacity changes exactly there.
    EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 4, 4, 8, 8, 8, 8}));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v.Data()) % 16, 0u);

    oxGfxAlignedVector<uint64_t> empty;
    ASSERT_TRUE(empty.Reserve(0));
    EXPECT_EQ(empty.Capacity(), 1u);
    EXPECT_EQ(empty.Count(), 0u);
    const uint64_t* block = empty.Data();
    ASSERT_TRUE(empty.Reserve(1));  // not above the capacity: nothing is allocated
    EXPECT_EQ(empty.Data(), block);

    oxGfxAlignedVector<uint32_t> never;
    never.Free();
    EXPECT_EQ(never.Capacity() + never.Count(), 0u);
    EXPECT_EQ(never.Data(), nullptr);
}

TEST(AlignedVector, PushingAnElementOfItsOwnWhileGrowingCopiesItFirst) {
    oxGfxAlignedVector<uint64_t> v;
    v.PushBack(41);
    v.PushBack(42);
    // A full vector is the precondition of this case: with spare capacity the next push would not
    // move the storage, and the reference to v[1] would stay valid whatever the push did.
    ASSERT_EQ(v.Count(), v.Capacity());
    v.PushBack(v[1]);  // the storage moves during this push
    EXPECT_EQ(v[2], 42u);
}

TEST(AlignedVector, BoundedPushRefusesTheSeventeenthElement) {
    oxGfxAlignedVector<uint32_t> layout;
    for (uint32_t i = 0; i < 16; ++i)
        ASSERT_EQ(layout.PushBackBounded(i), 0u);
    // The result is inverted compared with PushBack: 0 means stored and 1 means refused.
    EXPECT_EQ(layout.PushBackBounded(99), 1u);
    EXPECT_EQ(layout.Count(), 16u);
    // A refused push leaves the last accepted element as it was.
    EXPECT_EQ(layout[15], 15u);
}

TEST(AlignedVector, ResizeInsertAndEraseOfWords) {
    oxGfxAlignedVector<uint32_t> v;
    ASSERT_TRUE(v.Resize(3));
    EXPECT_EQ(Words(v), (std::vector<uint32_t>{0, 0, 0}));
    v[0] = 1, v[1] = 2, v[2] = 3;
    ASSERT_TRUE(v.InsertAt(0, 7));
    ASSERT_TRUE(v.InsertAt(4, 9));  // at the count: appended
    EXPECT_EQ(Words(v), (std::vector<uint32_t>{7, 1, 2, 3, 9}));
    v.EraseAt(1);
    EXPECT_EQ(Words(v), (std::vector<uint32_t>{7, 2, 3, 9}));
    ASSERT_TRUE(v.Resize(2));
    EXPECT_EQ(Words(v), (std::vector<uint32_t>{7, 2}));
    oxGfxAlignedVector<uint32_t> copy;
    ASSERT_TRUE(copy.Assign(v));
    EXPECT_EQ(Words(copy), Words(v));
    // Equal contents in different storage show that Assign copied the elements instead of sharing
    // the buffer.
    EXPECT_NE(copy.Data(), v.Data());
}

// Vertex blocks own their element lists: every operation must leave each block with a list of its own
// (AddressSanitizer sees a list freed twice or read after it was freed).
TEST(VertexBlockVector, GrowthInsertEraseAndResizeKeepEveryElementList) {
    oxGfxAlignedVector<oxGfxVertexBlock> blocks;
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(blocks.PushBack(Block(i * 100, {i, i + 1, i + 2})));  // grows 1, 2, 4
    EXPECT_EQ(blocks.Capacity(), 4u);

    // Three blocks sit in a capacity of four, so this insert shifts them up in place; the
    // self-insert further down starts from a full vector and covers the growing path.
    ASSERT_TRUE(blocks.InsertAt(0, Block(7, {70, 71})));
    ASSERT_EQ(blocks.Count(), 4u);
    EXPECT_EQ(blocks[0].OffsetInBytes, 7u);
    EXPECT_EQ(Words(blocks[0].Stream), (std::vector<uint32_t>{70, 71}));
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(blocks[i + 1].OffsetInBytes, i * 100);
        EXPECT_EQ(blocks[i + 1].Stride, i * 100 + 4);
        EXPECT_EQ(Words(blocks[i + 1].Stream), (std::vector<uint32_t>{i, i + 1, i + 2}));
    }
    // Each list is a block of its own.
    for (uint32_t i = 0; i < blocks.Count(); ++i)
        for (uint32_t j = i + 1; j < blocks.Count(); ++j)
            EXPECT_NE(blocks[i].Stream.Data(), blocks[j].Stream.Data());

    // Inserting a block of the vector itself, while the storage grows.
    ASSERT_TRUE(blocks.InsertAt(1, blocks[3]));
    // The source moves from index 3 to 4 during the insert, so reading it late would pick up a
    // neighbour. The lists are now {70, 71}, {2, 3, 4}, {0, 1, 2}, {1, 2, 3}, {2, 3, 4}.
    EXPECT_EQ(Words(blocks[1].Stream), (std::vector<uint32_t>{2, 3, 4}));
    EXPECT_EQ(Words(blocks[4].Stream), (std::vector<uint32_t>{2, 3, 4}));

    const uint32_t* secondList = blocks[1].Stream.Data();
    blocks.EraseAt(blocks.Count() - 1);  // the last: no other block changes
    ASSERT_EQ(blocks.Count(), 4u);
    EXPECT_EQ(blocks[1].Stream.Data(), secondList);
    blocks.EraseAt(0);
    EXPECT_EQ(Words(blocks[0].Stream), (std::vector<uint32_t>{2, 3, 4}));
    EXPECT_EQ(Words(blocks[1].Stream), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(Words(blocks[2].Stream), (std::vector<uint32_t>{1, 2, 3}));

    // Growing from three to six adds blocks that own no list at all, hence the null Data().
    ASSERT_TRUE(blocks.Resize(6));
    EXPECT_EQ(blocks[5].Stream.Count(), 0u);
    EXPECT_EQ(blocks[5].Stream.Data(), nullptr);
    ASSERT_TRUE(blocks.Resize(1));
    EXPECT_EQ(blocks.Count(), 1u);
    EXPECT_EQ(Words(blocks[0].Stream), (std::vector<uint32_t>{2, 3, 4}));
}

}  // namespace
