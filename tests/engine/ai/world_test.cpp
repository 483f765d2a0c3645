/*
 * Drives a world that was not made from a definition through Step, Reset and its lookups. Time and
 * step count are kept apart: a zero or invalid duration adds to the count alone. Each test uses
 * its own world.
 */
#include "engine/ai/world.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(AiWorld, StepsAdvanceTheTimeAndAPausedStepStillCounts) {
    Kaim::CWorld world;
    world.Step(0.05f);
    world.Step(0.0f);
    world.Step(0.05f);
    EXPECT_NEAR(world.Time(), 0.1, 1e-6);
    EXPECT_EQ(world.StepCount(), 3u);
}

TEST(AiWorld, ABadDurationCountsAsZero) {
    Kaim::CWorld world;
    // NaN compares false with everything, so a plain test for negative values would let it through
    // into the time.
    for (float bad : {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        world.Step(bad);
    EXPECT_EQ(world.Time(), 0.0);
    EXPECT_EQ(world.StepCount(), 3u);
}

void Removed(Kaim::CEntity*, void*) {}

TEST(AiWorld, ResetKeepsTheClockAndTheRemovalCallback) {
    Kaim::CWorld world;
    world.SetEntityRemovalCallback(&Removed, nullptr);
    world.Step(1.0f);
    world.Reset();
    EXPECT_EQ(world.Time(), 1.0);
    EXPECT_EQ(world.StepCount(), 1u);
    EXPECT_EQ(world.RemovalCallback(), &Removed);
}

TEST(AiWorld, AnEmptyWorldFindsNothing) {
    Kaim::CWorld world;
    EXPECT_EQ(world.FindEntity("VoskarEntity"), nullptr);
    EXPECT_EQ(world.FindEntity(nullptr), nullptr);
    EXPECT_EQ(world.FindTeam("Team"), nullptr);
    EXPECT_EQ(world.FindService("CAiTeamWorldService"), nullptr);
}

}  // namespace
