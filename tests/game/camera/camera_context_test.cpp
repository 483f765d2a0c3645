/*
 * Checks how a camera's context condition turns the hero's context timers into the two answers
 * "becomes valid" and "becomes invalid". The condition holds a bit mask of contexts, a mode and
 * two delays; a positive timer is time spent in a context and a negative one time spent out of it.
 * Mode 0 shuts the camera out in the masked contexts, and mode 1 allows it only there. The hero is
 * reached through a global pointer, so each test sets it before asking.
 */
#include "game/camera/camera_context.h"

#include <gtest/gtest.h>

#include "tests/game/camera/camera_fixture.h"

namespace zorva::test {
namespace {

// The destructor body runs before the hero member is destroyed, so the global pointer is cleared
// while it still points at a live hero.
class CameraContexts : public ::testing::Test {
  protected:
    ~CameraContexts() override { SetCameraHero(nullptr); }
    TestHero hero;
};

// Context 3 is not in the mask, so even 100 seconds in it cannot shut the camera out. In mode 1
// the same empty mask names no context that could allow it.
TEST_F(CameraContexts, AnEmptyMaskInModeZeroIsValidAtOnceAndNeverInvalid) {
    SetCameraHero(&hero);
    CCameraContextCondition condition;
    EXPECT_TRUE(CameraContextBecomesValid(condition));
    hero.timers[3] = 100.0f;
    EXPECT_FALSE(CameraContextBecomesInvalid(condition));
    condition.mode = 1;
    EXPECT_FALSE(CameraContextBecomesValid(condition)) << "mode not 0: never valid";
    EXPECT_TRUE(CameraContextBecomesInvalid(condition));
}

// The two limits differ: becoming invalid needs more than its delay, becoming valid needs at least
// its delay. Both 0.5 and 0.25 are exact as floats, so the tests hit the limits themselves.
TEST_F(CameraContexts, DelaysDecideWhenTheMarkChanges) {
    SetCameraHero(&hero);
    CCameraContextCondition condition;
    condition.mask[0] = 1u << 5;
    condition.invalidDelay = 0.5f;
    condition.validDelay = 0.25f;
    hero.timers[5] = 0.5f;
    EXPECT_FALSE(CameraContextBecomesInvalid(condition)) << "not more than 0.5 s";
    hero.timers[5] = 0.51f;
    EXPECT_TRUE(CameraContextBecomesInvalid(condition));
    hero.timers[5] = -0.2f;
    EXPECT_FALSE(CameraContextBecomesValid(condition));
    hero.timers[5] = -0.25f;
    EXPECT_TRUE(CameraContextBecomesValid(condition)) << "out of it for at least the delay";
    condition.mode = 1;  // valid only in context 5
    EXPECT_FALSE(CameraContextBecomesValid(condition));
    hero.timers[5] = 0.3f;
    EXPECT_TRUE(CameraContextBecomesValid(condition));
}

TEST_F(CameraContexts, BitsAboveFiftyNineAndAMissingHeroChangeNothing) {
    SetCameraHero(&hero);
    CCameraContextCondition high;
    // Bits 28 to 31 of the second word are contexts 32 + 28 = 60 to 63, past the last timer.
    high.mask[1] = 0xF0000000u;  // contexts 60 to 63
    EXPECT_TRUE(CameraContextBecomesValid(high)) << "as an empty mask";
    EXPECT_FALSE(CameraContextBecomesInvalid(high));
    SetCameraHero(nullptr);
    CCameraContextCondition condition;
    // An empty mask in mode 0 would be valid with a hero, and in mode 1 invalid; without one both
    // questions get false, so the camera's state stays as it was.
    EXPECT_FALSE(CameraContextBecomesValid(condition));
    condition.mode = 1;
    EXPECT_FALSE(CameraContextBecomesInvalid(condition));
    EXPECT_FALSE(HeroInContextFor(hero, 60, -1.0f));
    EXPECT_TRUE(HeroOutOfContextFor(hero, 60, 100.0f));
}

TEST_F(CameraContexts, TheRecordReadsItsKeys) {
    std::vector<uint8_t> image = ItemTree(R"(
        {"name": "ContextCondition", "type": "SINT32", "value": 1},
        {"name": "ExceptIfHero", "type": "SINT32", "array": true, "values": [32]},
        {"name": "DurationTestToValidContext", "type": "FLOAT", "value": 0.25},
        {"name": "DurationTestToInvalidContext", "type": "FLOAT", "value": 0.75})");
    CCameraContextCondition condition;
    // Filled with a value first, to show that reading overwrites a word the data does not give.
    // The 32 in the data is 1 << 5, hence context 5.
    condition.mask[1] = 7;
    condition.Read(oxXMBNode::InitFromBuffer(image.data(), image.size()));
    EXPECT_EQ(condition.mode, 1);
    EXPECT_EQ(condition.mask[0], 32u);
    EXPECT_EQ(condition.mask[1], 0u) << "a missing element is 0";
    EXPECT_FLOAT_EQ(condition.validDelay, 0.25f);
    EXPECT_FLOAT_EQ(condition.invalidDelay, 0.75f);
    EXPECT_TRUE(condition.Selects(5));
    EXPECT_FALSE(condition.Selects(4));
}

}  // namespace
}  // namespace zorva::test
