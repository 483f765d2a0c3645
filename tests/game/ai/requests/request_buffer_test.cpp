/*
 * Checks the limits of CAiRequestBuffer and its operations on whole buffers. Each test makes its
 * own buffers and calls Init before the first push, since the capacities come from there and fall
 * to 0 on Release. In the append test two buffers play the two sides of a hand-over: records
 * gather in game, are appended to ai, and both are then cleared.
 */
#include "game/ai/requests/request_buffer.h"

#include <gtest/gtest.h>

namespace {

TEST(AiRequestBuffer, CapacitiesAreFixedAtInit) {
    CAiRequestBuffer buffer;
    ASSERT_TRUE(buffer.Init());
    EXPECT_EQ(buffer.activations.capacity, 256);
    EXPECT_EQ(buffer.teamLeaves.capacity, 256);
    EXPECT_EQ(buffer.stimuli.capacity, 1024);
    EXPECT_EQ(buffer.impactStimuli.capacity, 1024);
    EXPECT_EQ(buffer.queries.capacity, 1024);
    EXPECT_EQ(buffer.segments.capacity, 1024);
    EXPECT_EQ(buffer.unmarks.capacity, 256);
    EXPECT_EQ(buffer.TotalCount(), 0);
    buffer.Release();
    EXPECT_EQ(buffer.activations.capacity, 0);
    EXPECT_FALSE(buffer.Initialised());
}

TEST(AiRequestBuffer, AFullTableDropsANewRecord) {
    CAiRequestBuffer buffer;
    ASSERT_TRUE(buffer.Init());
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(buffer.activationSequence.Push(static_cast<uint32_t>(i)));
    // The refused push returns false and overwrites nothing: the last slot still holds 255.
    EXPECT_FALSE(buffer.activationSequence.Push(999));
    EXPECT_EQ(buffer.activationSequence.count, 256);
    EXPECT_EQ(buffer.activationSequence.array[255], 255u);
}

// Appending keeps order, stops at the receiving table's room and rebases the query headers onto the
// receiving side's segments; clearing empties every table.
TEST(AiRequestBuffer, AppendRebasesTheQueryHeadersAndStopsAtRoom) {
    CAiRequestBuffer ai, game;
    ASSERT_TRUE(ai.Init());
    ASSERT_TRUE(game.Init());
    CAiQuerySegment segment;
    for (int i = 0; i < 3; ++i)
        ai.segments.Push(segment);
    CAiSegmentQueryHeader old;
    old.id = 1;
    old.firstSegment = 0;
    old.segmentCount = 3;
    ai.queries.Push(old);

    CAiSegmentQueryHeader header;
    header.id = 2;
    header.firstSegment = 0;
    header.segmentCount = 2;
    game.queries.Push(header);
    header.id = 3;
    // The previous header covers segments 0 and 1, so this one starts at 2.
    header.firstSegment = 2;
    header.segmentCount = 1;
    game.queries.Push(header);
    for (int i = 0; i < 3; ++i) {
        segment.radius = static_cast<float>(i + 1);
        game.segments.Push(segment);
    }
    for (int i = 0; i < 250; ++i)
        ai.marks.Push(CAiMarkedPosition{});
    // Only 256 - 250 = 6 of these ten fit, x 0 to 5, so the last mark kept has x 5.
    for (int i = 0; i < 10; ++i)
        game.marks.Push(CAiMarkedPosition{static_cast<float>(i), 0, 0, 0});

    ai.AppendRequests(game);
    ASSERT_EQ(ai.queries.count, 3);
    EXPECT_EQ(ai.queries.array[0].firstSegment, 0);  // already on this side
    EXPECT_EQ(ai.queries.array[1].id, 2u);
    // The receiving side already held 3 segments, so first indices 0 and 2 become 3 and 5. Without
    // that shift the new queries would test the old query's segments.
    EXPECT_EQ(ai.queries.array[1].firstSegment, 3);
    EXPECT_EQ(ai.queries.array[2].firstSegment, 5);
    EXPECT_EQ(ai.segments.count, 6);
    EXPECT_EQ(ai.segments.array[ai.queries.array[2].firstSegment].radius, 3.0f);
    EXPECT_EQ(ai.marks.count, 256);
    EXPECT_EQ(ai.marks.array[255].x, 5.0f);

    game.ClearRequests();
    EXPECT_EQ(game.TotalCount(), 0);
    ai.ClearRequests();
    EXPECT_EQ(ai.TotalCount(), 0);
}

}  // namespace
