/*
 * Checks that an impulse queue accepts records up to the capacity set by Create and refuses more,
 * and that creating the fire queue gives the water queue no room.
 */
#include "game/fire/impulse_queue.h"

#include <gtest/gtest.h>

namespace {

TEST(ImpulseQueue, DropsWhenFullAndEmptiesOnClear) {
    CImpulseQueue queue;
    const Aabb box = {{0, 0, 0, 1}, {2, 2, 2, 1}};
    EXPECT_FALSE(queue.Push({box, {1, 1, 1, 1}, 5.0f}));  // no room before Create
    ASSERT_TRUE(queue.Create(2));
    EXPECT_TRUE(queue.Push({box, {1, 1, 1, 1}, 5.0f}));
    EXPECT_TRUE(queue.Push({box, {1, 1, 1, 1}, 6.0f}));
    // Two records fill the capacity of 2, so 7.0 is refused and index 1 must still hold 6.0.
    EXPECT_FALSE(queue.Push({box, {1, 1, 1, 1}, 7.0f}));
    ASSERT_EQ(queue.Count(), 2u);
    EXPECT_EQ(queue.Records()[1].strength, 6.0f);
    EXPECT_EQ(queue.Records()[0].box.max.y, 2.0f);
    queue.Clear();
    EXPECT_EQ(queue.Count(), 0u);
    EXPECT_EQ(queue.Capacity(), 2u);
}

TEST(ImpulseQueue, FireAndWaterQueuesAreSeparate) {
    ASSERT_TRUE(FireImpulseQueue().Create(1));
    EXPECT_TRUE(QueueFireImpulse({}, {}, 1.0f));
    EXPECT_FALSE(QueueWaterImpulse({}, {}, 1.0f));
    EXPECT_EQ(FireImpulseQueue().Count(), 1u);
    // The accessor reaches the same queue on each call, so its state would otherwise carry over
    // into later tests.
    FireImpulseQueue().Destroy();
}

}  // namespace
