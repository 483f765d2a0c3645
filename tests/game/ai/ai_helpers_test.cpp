// The AI layer's small helpers: the three-float copy, the tracked position's first and later calls, the
// target with its converted form, and the value look-up.
#include "game/ai/ai_helpers.h"

#include <gtest/gtest.h>

namespace {

// The fourth component, 9, is dropped. The other three differ from one another, so a swapped pair
// would show.
TEST(AiHelpers, CopyToAiVectorTakesXYAndZ) {
    CAiVector v;
    CopyToAiVector({1.5f, -2.0f, 3.25f, 9.0f}, v);
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, -2.0f);
    EXPECT_EQ(v.z, 3.25f);
}

// The first call fills both slots, so no movement appears from a default position. Later calls
// shift current into previous: after the third, current z is 9 and previous z is 6.
TEST(AiHelpers, TheFirstTrackedPositionIsAlsoThePreviousOne) {
    CAiTrackedPosition tracked;
    SetTrackedPosition(tracked, {1, 2, 3, 1});
    EXPECT_TRUE(tracked.positionSet);
    EXPECT_EQ(tracked.current.x, 1.0f);
    EXPECT_EQ(tracked.previous.x, 1.0f);
    EXPECT_EQ(tracked.previous.z, 3.0f);
    SetTrackedPosition(tracked, {4, 5, 6, 1});
    EXPECT_EQ(tracked.current.y, 5.0f);
    EXPECT_EQ(tracked.previous.y, 2.0f);
    SetTrackedPosition(tracked, {7, 8, 9, 1});
    EXPECT_EQ(tracked.current.z, 9.0f);
    EXPECT_EQ(tracked.previous.z, 6.0f);
}

TEST(AiHelpers, ATargetKeepsThePointAndItsConvertedForm) {
    CAiTargetRecord record;
    // The converter maps (x, y, z) to (x, z, -y), so (1, 2, 3) becomes (1, 3, -2) while the target
    // keeps its own form.
    SetAiTarget(record, {1, 2, 3, 1}, [](const CAiVector& p) { return CAiVector{p.x, p.z, -p.y}; });
    EXPECT_EQ(record.target.y, 2.0f);
    EXPECT_EQ(record.convertedTarget.y, 3.0f);
    EXPECT_EQ(record.convertedTarget.z, -2.0f);
    // With no converter the converted form is the point itself, replacing the earlier result.
    SetAiTarget(record, {4, 5, 6, 1}, nullptr);
    EXPECT_EQ(record.convertedTarget.x, 4.0f);
    EXPECT_EQ(record.convertedTarget.z, 6.0f);
}

TEST(AiHelpers, ContainsValueFindsAnyElementAndNothingInAnEmptyArray) {
    // 0 and 0xFFFFFFFF are ordinary elements here, not end marks or empty slots.
    const uint32_t values[] = {7, 0xFFFFFFFFu, 0, 42};
    const CAiValueArray array{4, values};
    for (uint32_t v : values)
        EXPECT_TRUE(ContainsValue(array, v)) << v;
    EXPECT_FALSE(ContainsValue(array, 8));
    EXPECT_FALSE(ContainsValue(CAiValueArray{0, values}, 7)) << "the count bounds the look-up";
    EXPECT_FALSE(ContainsValue(CAiValueArray{}, 0));
}

}  // namespace
