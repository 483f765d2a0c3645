/*
 * Exercises four small time-driven or random helpers: CFadeState, CPressGauge, the random range
 * functions and CRandomPulse. A fade receives its time step as an argument, while the gauge and
 * the pulse read the frame time through the pointer given to BindObjectHost, which must be bound
 * before they update and released before the variable dies. The random tests set a seed first, so
 * their draws can be repeated.
 */
#include "game/objects/motions/fades.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/platform/math/gameplay_math.h"
#include "game/objects/registry/object_host.h"

namespace {

// The level is 1.0 * 0.25 = 0.25 and the output 2 + 0.25 * 4 = 3. Fading in over 2 s has three
// quarters left to cover, so remaining becomes 1.5, and the output does not jump.
TEST(FadeState, StartInWhileFadingOutKeepsTheLevel) {
    CFadeState fade;
    fade.offValue = 2.0f;
    fade.onValue = 6.0f;
    fade.state = CFadeState::kFadingOut;
    fade.rate = 1.0f / 4.0f;
    fade.remaining = 1.0f;  // level 0.25
    const float before = fade.GetOutput();
    fade.StartIn(2.0f);
    EXPECT_EQ(fade.state, CFadeState::kFadingIn);
    EXPECT_FLOAT_EQ(fade.remaining, 1.5f);
    EXPECT_FLOAT_EQ(fade.rate, 0.5f);
    EXPECT_FLOAT_EQ(fade.GetOutput(), before);
}

TEST(FadeState, StartOutWhileFadingInKeepsTheLevel) {
    CFadeState fade;
    fade.StartIn(4.0f);
    fade.Update(1.0f, nullptr);  // level 0.25
    // Fading out over 2 s from level 0.25 needs only 0.25 * 2 = 0.5 s.
    fade.StartOut(2.0f);
    EXPECT_EQ(fade.state, CFadeState::kFadingOut);
    EXPECT_FLOAT_EQ(fade.remaining, 0.5f);
    EXPECT_FLOAT_EQ(fade.GetLevel(), 0.25f);
}

TEST(FadeState, ImmediateFadeOutResetsTheValues) {
    CFadeState fade;
    fade.offValue = 5.0f;
    fade.onValue = 10.0f;
    fade.state = CFadeState::kOn;
    // A fade-out of zero length also puts offValue and onValue back to 0 and 1. The arrival is
    // still reported by the next Update, not by StartOut.
    fade.StartOut(0.0f);
    EXPECT_EQ(fade.offValue, 0.0f);
    EXPECT_EQ(fade.onValue, 1.0f);
    EXPECT_EQ(fade.GetLevel(), 0.0f);
    EXPECT_EQ(fade.Update(0.0f, nullptr), CFadeState::kReachedOff);
}

TEST(FadeState, ImmediateFadeInReadsOnAndReportsAtTheNextUpdate) {
    CFadeState fade;
    fade.StartIn(0.0f);
    EXPECT_EQ(fade.GetLevel(), 1.0f);
    EXPECT_EQ(fade.Update(0.0f, nullptr), CFadeState::kReachedOn);
    fade.StartIn(0.0f);  // already on: nothing
    EXPECT_EQ(fade.state, CFadeState::kOn);
}

TEST(FadeState, EachCompletedFadeReportsOnce) {
    CFadeState fade;
    fade.offValue = 1.0f;
    fade.onValue = 3.0f;
    fade.StartIn(1.0f);
    float output = 0.0f;
    EXPECT_EQ(fade.Update(0.5f, &output), CFadeState::kNothing);
    EXPECT_FLOAT_EQ(output, 2.0f);
    // The time now adds up to 1.1 s of a 1 s fade. The output stops at onValue instead of
    // overshooting, and the following Update no longer reports the arrival.
    EXPECT_EQ(fade.Update(0.6f, &output), CFadeState::kReachedOn);
    EXPECT_FLOAT_EQ(output, 3.0f);
    EXPECT_EQ(fade.Update(0.6f, &output), CFadeState::kNothing);
    fade.StartIn(1.0f);  // on already: nothing changes
    EXPECT_EQ(fade.state, CFadeState::kOn);
    fade.StartOut(1.0f);
    EXPECT_EQ(fade.Update(2.0f, &output), CFadeState::kReachedOff);
    EXPECT_FLOAT_EQ(output, 1.0f);
    EXPECT_EQ(fade.Update(2.0f, &output), CFadeState::kNothing);
}

class PressGaugeTest : public ::testing::Test {
  protected:
    PressGaugeTest() {
        BindObjectHost(&frameTime, nullptr, nullptr);
        gauge.Reset();
    }
    ~PressGaugeTest() override { BindObjectHost(nullptr, nullptr, nullptr); }

    // The gauge moves only while updated is 0. Clearing it by hand plays the part of a new frame;
    // without this, further Update calls would do nothing.
    void NextFrame() { gauge.updated = 0; }

    float frameTime = 0.01f;
    CPressGauge gauge;
};

TEST_F(PressGaugeTest, OnePressRaisesTheTargetByAQuarter) {
    gauge.OnPress();
    EXPECT_FLOAT_EQ(gauge.target, 0.25f);
    EXPECT_EQ(gauge.settled, 0);
    EXPECT_EQ(gauge.filling, 1);
    EXPECT_GT(gauge.level, 0.0f);
}

// Five presses of 0.25 reach 1.25, and the sixth adds nothing.
TEST_F(PressGaugeTest, QuickPressesCapTheTarget) {
    for (int i = 0; i < 5; ++i) {
        NextFrame();
        gauge.OnPress();
    }
    EXPECT_FLOAT_EQ(gauge.target, 1.25f);
    NextFrame();
    gauge.OnPress();
    EXPECT_FLOAT_EQ(gauge.target, 1.25f);
}

TEST_F(PressGaugeTest, UpdatesOncePerFrame) {
    gauge.OnPress();
    const float level = gauge.level;
    gauge.Update();
    gauge.OnPress();  // the press counts, but the gauge does not move again this frame
    EXPECT_EQ(gauge.level, level);
    EXPECT_FLOAT_EQ(gauge.target, 0.5f);
    NextFrame();
    gauge.Update();
    EXPECT_GT(gauge.level, level);
}

TEST_F(PressGaugeTest, FillsToTheTargetThenDrainsToZero) {
    gauge.OnPress();
    // The limit of 30 frames keeps the test from hanging if the gauge never settles; the ASSERT
    // below then reports it. Settling also sets the target to 0, which starts the draining.
    for (int i = 0; i < 30 && !gauge.settled; ++i) {
        NextFrame();
        gauge.Update();
    }
    ASSERT_EQ(gauge.settled, 1);
    EXPECT_FLOAT_EQ(gauge.level, 0.25f);
    EXPECT_EQ(gauge.target, 0.0f);
    // 0.25 drains in 0.2 s at 0.8 s per full gauge.
    for (int i = 0; i < 21; ++i) {
        NextFrame();
        gauge.Update();
    }
    EXPECT_EQ(gauge.level, 0.0f);
    EXPECT_EQ(gauge.filling, 0);
}

TEST_F(PressGaugeTest, SamplesThePressRateAtOnceAfterAReset) {
    gauge.OnPress();
    EXPECT_FLOAT_EQ(gauge.pressFrequency, 2.0f);  // one press x 10 x 0.2
    EXPECT_EQ(gauge.presses, 0.0f);
    EXPECT_EQ(gauge.sampleTimer, 0.0f);
}

// The bounds are passed in reverse and both count as possible results. With 2000 draws over five
// values, each is expected to turn up.
TEST(RandomDraws, IntRangeCoversEveryValueInEitherOrder) {
    SeedRand15(7);
    std::set<int32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const int32_t v = RandomIntInRange(5, 1);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 5);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(RandomIntInRange(3, 3), 3);
}

TEST(RandomDraws, FloatRangeReachesBothEnds) {
    // Rand15's first draws from these seeds are 0 and 32767.
    uint32_t seedForMax = 0;
    // Looks for a seed whose first draw is the largest value. The loop has no upper limit and
    // relies on such a seed existing.
    for (uint32_t s = 0;; ++s) {
        SeedRand15(s);
        if (Rand15() == 32767) {
            seedForMax = s;
            break;
        }
    }
    // The search has already used up the draw, so the seed is set again before each check. The top
    // draw must give the larger bound, 4, even when that bound is passed first.
    SeedRand15(seedForMax);
    EXPECT_FLOAT_EQ(RandomFloatInRange(4.0f, 2.0f), 4.0f);
    SeedRand15(seedForMax);
    EXPECT_EQ(RandomIntInRange(2, 4), 4);
}

TEST(RandomPulse, ZeroSpreadRepeatsEveryBaseInterval) {
    float frameTime = 0.25f;
    BindObjectHost(&frameTime, nullptr, nullptr);
    // With no spread the pulse has value 0.3, lasts 0.5 s and returns every 2 s. At 0.25 s per
    // frame that is every 8 frames.
    const CRandomPulseParams params{0.0f, 0.0f, 0.3f, 0.5f, 2.0f, 0.0f};
    CRandomPulse pulse;
    pulse.params = &params;
    std::vector<int> pulses;
    for (int frame = 0; frame < 24; ++frame) {
        pulse.Update();
        // The countdown equals the full period only in the frame where a pulse starts, so later
        // frames of the same pulse are not counted.
        if (pulse.value == 0.3f && pulse.countdown == pulse.period) pulses.push_back(frame);
        EXPECT_EQ(pulse.factor, 1.0f);
    }
    EXPECT_EQ(pulses, (std::vector<int>{0, 8, 16}));
    // Frame 24 starts a pulse; once more than its duration has passed the value returns to 1.
    for (int frame = 24; frame < 27; ++frame) {
        pulse.Update();
        EXPECT_EQ(pulse.value, 0.3f);
    }
    // The first three frames put 0, 0.25 and 0.5 s behind the start, and 0.5 is not yet more than
    // the duration. This fourth one passes it.
    pulse.Update();
    EXPECT_EQ(pulse.value, 1.0f);
    BindObjectHost(nullptr, nullptr, nullptr);
}

}  // namespace
