/*
 * Exercises a pool of fixed-size records laid out in memory that the caller supplies. Setup either
 * returns a pool inside that block or null when the block is unsuitable; acquiring then takes
 * records from a free list and releasing puts them back at its front. The free count is checked
 * along the way, since a refused release must leave it unchanged.
 */
#include "engine/fx/fx_pools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

class FxPoolTest : public testing::Test {
  protected:
    static constexpr uint32_t kRecord = 32;
    // Must stay declared before pool: members are initialised in declaration order, and the pool
    // is built in this storage. The uint64_t elements give the block 8-byte alignment.
    std::vector<uint64_t> block = std::vector<uint64_t>(FxTypePoolBytes(kRecord, 3) / sizeof(uint64_t));
    oxFxTypePool* pool = InitFxTypePool(kFxTypeSound, kRecord, 3, block.data(), FxTypePoolBytes(kRecord, 3));
};

// Records come in order, the most recently released first after that, and none beyond the count.
TEST_F(FxPoolTest, InstancesComeInOrderAndReturnToTheFront) {
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->freeCount, 3u);
    auto* first = static_cast<uint8_t*>(AcquireFxInstance(*pool));
    auto* second = static_cast<uint8_t*>(AcquireFxInstance(*pool));
    auto* third = static_cast<uint8_t*>(AcquireFxInstance(*pool));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(second - first, kRecord);
    EXPECT_EQ(third - second, kRecord);
    EXPECT_EQ(reinterpret_cast<oxFxInstanceHeader*>(second)->type, uint32_t(kFxTypeSound));
    EXPECT_EQ(AcquireFxInstance(*pool), nullptr);
    EXPECT_EQ(pool->freeCount, 0u);

    EXPECT_TRUE(ReleaseFxInstance(*pool, first));
    EXPECT_TRUE(ReleaseFxInstance(*pool, third));
    // The third record was released last, so it comes back first. That leaves one free and two in
    // use, which the bulk release returns: 1 + 2 = 3.
    EXPECT_EQ(AcquireFxInstance(*pool), third);
    EXPECT_EQ(ReleaseFxInstances(*pool), 2u);  // the second and the third
    EXPECT_EQ(pool->freeCount, 3u);
}

// Only records of the pool that are in use can be released.
TEST_F(FxPoolTest, StrayAndDoubleReleasesAreRefused) {
    ASSERT_NE(pool, nullptr);
    auto* instance = static_cast<uint8_t*>(AcquireFxInstance(*pool));
    uint64_t outside = 0;
    EXPECT_FALSE(ReleaseFxInstance(*pool, &outside));
    EXPECT_FALSE(ReleaseFxInstance(*pool, instance + 8));            // inside a record
    EXPECT_FALSE(ReleaseFxInstance(*pool, instance + kRecord * 3));  // one past the last
    EXPECT_TRUE(ReleaseFxInstance(*pool, instance));
    // The record is already free, so a second release is refused and the count stays at 3 instead
    // of reaching 4.
    EXPECT_FALSE(ReleaseFxInstance(*pool, instance));
    EXPECT_EQ(pool->freeCount, 3u);
}

TEST(FxPool, BlocksThatCannotHoldThePoolAreRefused) {
    std::vector<uint64_t> block(64);
    const uint64_t bytes = block.size() * sizeof(uint64_t);
    EXPECT_EQ(InitFxTypePool(kFxTypeBlank, 32, 2, nullptr, bytes), nullptr);
    EXPECT_EQ(InitFxTypePool(kFxTypeBlank, 32, 2, block.data(), FxTypePoolBytes(32, 2) - 1), nullptr);
    EXPECT_EQ(InitFxTypePool(kFxTypeBlank, 8, 2, block.data(), bytes), nullptr);  // no room for a header
    // Starts 4 bytes in, which breaks the 8-byte alignment; the size passed is 504, so the range
    // still ends inside the 512-byte block.
    EXPECT_EQ(InitFxTypePool(kFxTypeBlank, 32, 2, reinterpret_cast<uint8_t*>(block.data()) + 4, bytes - 8),
              nullptr);
    // A count of zero is accepted: the pool exists but has nothing to hand out, unlike the null of
    // a refused block.
    oxFxTypePool* empty = InitFxTypePool(kFxTypeBlank, 32, 0, block.data(), bytes);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(AcquireFxInstance(*empty), nullptr);
}

}  // namespace
