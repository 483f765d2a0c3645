// Stick octants, the sample ring and its statistics, the classifier's words and the matcher's scores.
#include "game/hero/handled/stick_gestures.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/platform/input/oxdev.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/core/progress/options.h"

namespace {

constexpr float kDeg = kPi / 180.0f;
// At this frame time the period of 0.15 s used throughout is 18 frames.
constexpr float kFrame = 1.0f / 120.0f;

// A direction of the given length in the middle of octant k (the angle taken from -X towards +Z).
Vec4 InOctant(int32_t k, float length = 1.0f) {
    // Octant k spans k*45 to (k+1)*45 degrees, and the half puts the sample 22.5 degrees from
    // either edge, where rounding cannot move it into a neighbour. Octant 2 gives 112.5 degrees,
    // so x is about 0.38 and z about 0.92.
    const float a = (static_cast<float>(k) + 0.5f) * kPi / 4.0f;
    return {-std::cos(a) * length, 0.0f, std::sin(a) * length, 0.0f};
}

// A full history of 19 samples: `older` for the first eleven, `recent` for the last eight.
void FillDirectionHistory(PureDynStickHistory& h, int32_t older, int32_t recent) {
    // This period makes a ring of 19, exactly the 11 and 8 samples added below, so none is
    // overwritten.
    InitStickHistory(h, 0.15f);
    for (int32_t i = 0; i < 11; ++i)
        AddStickSample(h, InOctant(older), kFrame);
    for (int32_t i = 0; i < 8; ++i)
        AddStickSample(h, InOctant(recent), kFrame);
    ComputeStickStatistics(h);
}

TEST(StickOctants, MaskOfADirectionCoversTheOctantsWithinTheTolerance) {
    const float t = 15.0f * kDeg;
    // The angle 0 with 15 degrees to each side would reach into octant 7 as well, but only octant
    // 0 is set. At 90 degrees, on the edge of octants 1 and 2, both are set (0x06); at 270 degrees
    // it is 5 and 6 (0x60).
    EXPECT_EQ(OctantMask({-1, 0, 0, 0}, t), 0x01u);
    EXPECT_EQ(OctantMask({0, 0, 1, 0}, t), 0x06u);
    EXPECT_EQ(OctantMask({0, 0, -1, 0}, t), 0x60u);
    // No wrap between octants 7 and 0.
    EXPECT_EQ(OctantMask({-1, 0, -0.01f, 0}, t), 0x80u);
    // This is about 0.6 degrees past the seam and the case before it about 0.6 degrees short of
    // it, so nearly the same direction gives 0x01 or 0x80.
    EXPECT_EQ(OctantMask({-1, 0, 0.01f, 0}, t), 0x01u);
    EXPECT_EQ(OctantMask(InOctant(2), 0.0f), 0x04u);
}

TEST(StickOctants, ContiguousMasksAndTheirCentres) {
    int32_t n = -1;
    int32_t r = -1;
    // Octants 7 and 0 do count as neighbours here, unlike in OctantMask. The second argument
    // receives the length of the run, 2.
    EXPECT_TRUE(IsContiguousOctantMask(0x81, n, r));
    EXPECT_EQ(n, 2);
    float angle = 9.0f;
    Vec4 dir = {};
    ASSERT_TRUE(OctantMaskCentre(0x81, angle, dir));
    // One rotation to the left turns 0x81 into 0x03, so the centre is 2/2*45 - 1*45 = 0 degrees.
    // Angle 0 means +X here, while InOctant counts its angle from -X, so the two must not be
    // mixed.
    EXPECT_NEAR(angle, 0.0f, 1e-6f);
    EXPECT_NEAR(dir.x, 1.0f, 1e-6f);

    EXPECT_FALSE(IsContiguousOctantMask(0x05, n, r));
    angle = 9.0f;
    // Octants 0 and 2 leave a gap, so there is no centre. On failure the outputs stay untouched,
    // which the 9 put in beforehand shows.
    EXPECT_FALSE(OctantMaskCentre(0x05, angle, dir));
    EXPECT_EQ(angle, 9.0f);

    // An empty mask counts as contiguous, with length and rotation both 0, so a caller that needs
    // at least one octant must check the length itself.
    EXPECT_TRUE(IsContiguousOctantMask(0x00, n, r));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(r, 0);
    // Octants 2 and 3: rotated left six times to the lowest bits, centre at 2/2*45 - 6*45 = -225 deg.
    ASSERT_TRUE(OctantMaskCentre(0x0C, angle, dir));
    // The angle is not brought into the range of half a turn either way: it stays -225 and does
    // not become 135.
    EXPECT_NEAR(angle, -225.0f * kDeg, 1e-5f);
}

TEST(StickHistory, PeriodSizesTheRingInDoublePrecision) {
    PureDynStickHistory h;
    InitStickHistory(h, 0.15f);
    // 0.15f lies slightly above 0.15, so times 120 it is just over 18 in double, while a float
    // product would round to exactly 18. The 19 samples expected here fit the double result
    // rounded up.
    EXPECT_EQ(h.capacity, 19);
    EXPECT_EQ(h.count, 0);
    // A second init leaves the ring as it is.
    InitStickHistory(h, 1.0f);
    EXPECT_EQ(h.capacity, 19);
}

TEST(StickHistory, PeriodOutOfRangeIsHeldToTheCapOrOneSample) {
    struct Case {
        float period;
        int32_t capacity;
    };
    // At 120 samples a second, 25 s would need 3000 samples and is held to 1200. NaN has its own
    // case because it compares false with every number, so a range check that handles -3 need not
    // catch it.
    for (const Case& c : {Case{25.0f, 1200}, Case{0.0f, 1}, Case{-3.0f, 1}, Case{std::nanf(""), 1}}) {
        PureDynStickHistory h;
        InitStickHistory(h, c.period, "TestHandler");
        EXPECT_EQ(h.capacity, c.capacity) << c.period;
        // The ring can still be filled and read; one sample covers the shortest period.
        for (int32_t i = 0; i < 3; ++i)
            AddStickSample(h, InOctant(1), kFrame);
        EXPECT_EQ(h.count, c.capacity < 3 ? c.capacity : 3);
        // In a ring of one sample the period counts as covered at once. Three frames are only
        // 0.025 s, far from 25 s, so the statistics report false there.
        EXPECT_EQ(ComputeStickStatistics(h), c.capacity == 1) << c.period;
    }
}

TEST(StickHistory, SamplesBelowTheTurnLengthMeasureNoAngle) {
    PureDynStickHistory h;
    InitStickHistory(h, 0.15f);
    AddStickSample(h, InOctant(0, 0.8f), kFrame);
    AddStickSample(h, InOctant(4, 0.8f), kFrame);
    // The two samples point in opposite directions, yet no turn is measured because 0.8 is too
    // short. Their equal lengths give no change of magnitude either.
    EXPECT_EQ(h.samples[1].angularStep, 0.0f);
    EXPECT_NEAR(h.samples[1].magnitudeStep, 0.0f, 1e-6f);
    // Two long samples a quarter turn apart measure it, with its sense.
    AddStickSample(h, {0, 0, 1, 0}, kFrame);
    AddStickSample(h, {1, 0, 0, 0}, kFrame);
    // Fewer than 19 samples go in during this test, so the index is the order of adding. By the
    // rule given below, the step from (0, 1) to (1, 0) in x, z has the sign of 1*1 - 0*0 and is
    // positive; the way back is negative.
    EXPECT_NEAR(std::fabs(h.samples[3].angularStep), kPi / 2, 1e-5f);
    AddStickSample(h, {0, 0, 1, 0}, kFrame);
    EXPECT_NEAR(h.samples[4].angularStep, -h.samples[3].angularStep, 1e-5f);
    // From (0.6, 0.8) to (0.8, 0.6) in x, z: the sense is that of x_new z_old - z_new x_old (0.28), the
    // angle acos(0.96).
    AddStickSample(h, {0.6f, 0, 0.8f, 0}, kFrame);
    AddStickSample(h, {0.8f, 0, 0.6f, 0}, kFrame);
    EXPECT_NEAR(h.samples[6].angularStep, std::acos(0.96f), 1e-4f);
    AddStickSample(h, {0.6f, 0, 0.8f, 0}, kFrame);
    EXPECT_NEAR(h.samples[7].angularStep, -std::acos(0.96f), 1e-4f);
}

TEST(StickHistory, StatisticsCoverThePeriodAndAPausedFrameAddsNoRate) {
    PureDynStickHistory h;
    InitStickHistory(h, 0.15f);
    for (int32_t i = 0; i < 17; ++i)
        AddStickSample(h, InOctant(3), kFrame);
    // 17 frames and a paused one do not cover 0.15 s.
    AddStickSample(h, InOctant(3), 0.0f);
    // 17 frames are about 0.142 s and the paused one adds no time, although it does take a place
    // in the ring.
    EXPECT_FALSE(ComputeStickStatistics(h));
    // The newest sample has a frame time of zero, and a change divided by it would be infinite or
    // NaN.
    EXPECT_TRUE(std::isfinite(h.magnitudeRate));
    EXPECT_TRUE(std::isfinite(h.angularRate));
    AddStickSample(h, InOctant(3), kFrame);
    AddStickSample(h, InOctant(3), kFrame);
    EXPECT_TRUE(ComputeStickStatistics(h));
    // Twenty samples have been added, so the oldest was overwritten. The 19 that remain are 18
    // real frames and the paused one, and 18/120 is just the 0.15 s needed.
    EXPECT_EQ(h.count, 19);
    EXPECT_NEAR(h.meanMagnitude, 1.0f, 1e-5f);
    EXPECT_EQ(h.dominantOctant, 0x08u);
    EXPECT_NEAR(h.octantFractions[3], 1.0f, 1e-5f);
}

TEST(StickClassifier, AnalogHeldStillIsASlowShortHold) {
    PureDynStickHistory h;
    InitStickHistory(h, 0.15f);
    for (int32_t i = 0; i < 19; ++i)
        AddStickSample(h, InOctant(2), kFrame);
    ASSERT_TRUE(ComputeStickStatistics(h));
    // Octant k is bit 5+k of the word, so octant 2 contributes 0x80. The other three bits carry
    // the gesture.
    EXPECT_EQ(ClassifyStick(h, 0, true, {}), 0xA090u);
}

TEST(StickClassifier, AnalogPushesAndPullsBack) {
    struct Case {
        float first;
        float step;  // length change per frame
        uint32_t gesture;
    };
    // The ring spans 18 steps from its first sample to its last: 18 * 0.03 = 0.54 and 18 * 0.045 =
    // 0.81, each within 0.15 s. Both speeds still count as slow, while the two distances fall on
    // different sides of the limit between short and long.
    const Case cases[] = {
        {0.0f, 0.03f, kGesturePush | kGestureSlow | kGestureShort},  // 3.6/s over 0.54
        {0.0f, 0.045f, kGesturePush | kGestureSlow | kGestureLong},  // 5.4/s over 0.81
        {0.0f, 0.0f, 0u},                                            // at rest: no gesture
    };
    for (const Case& c : cases) {
        PureDynStickHistory h;
        InitStickHistory(h, 0.15f);
        AddStickSample(h, InOctant(5, c.first), kFrame);
        for (int32_t i = 1; i < 19; ++i)
            AddStickSample(h, InOctant(5, c.first + c.step * static_cast<float>(i)), kFrame);
        ASSERT_TRUE(ComputeStickStatistics(h));
        // Bit 10 is octant 5. A stick that never leaves the centre has no direction, so its word
        // has no octant bit.
        const uint32_t octant = c.first + c.step > 0.0f ? 0x01u << 10 : 0u;
        EXPECT_EQ(ClassifyStick(h, 0, true, {}), octant | c.gesture) << c.first << " " << c.step;
    }
    // Let go from 0.9: a pull back when the stick is still out beyond 0.25, no kind when nearer the centre.
    for (const float rest : {0.3f, 0.2f}) {
        PureDynStickHistory h;
        InitStickHistory(h, 0.15f);
        AddStickSample(h, InOctant(5, 0.9f), kFrame);
        AddStickSample(h, InOctant(5, 0.9f), kFrame);
        // Two samples at 0.9 and 17 at rest fill the ring of 19. The drop is 0.6 in the first case
        // and 0.7 in the second, slow and short both times, so only the place of rest decides the
        // kind.
        for (int32_t i = 0; i < 17; ++i)
            AddStickSample(h, InOctant(5, rest), kFrame);
        ASSERT_TRUE(ComputeStickStatistics(h));
        const uint32_t kind = rest > 0.25f ? kGesturePull : 0u;
        EXPECT_EQ(ClassifyStick(h, 0, true, {}), (0x01u << 10) | kind | kGestureSlow | kGestureShort) << rest;
    }
}

// The device the direction reading asks: a pad or joystick from the options, the object-hit input from the
// hero's own configuration, pressed this frame (held alone is not).
TEST(StickClassifier, TheDeviceReadsTheOptionsAndTheHerosObjectHitInput) {
    static oxDevAction actions[256];
    // The device and the options are global and shared with the other tests in the program, so
    // their state is saved here and put back at the end. The checks are EXPECT and not ASSERT,
    // because a failed ASSERT would return before the restoring lines.
    oxDevAction* const savedActions = g_oxDev.actions;
    const int32_t savedCount = g_oxDev.params.actionCount;
    const uint32_t savedFlags = g_Options.flags;
    g_oxDev.actions = actions;
    g_oxDev.params.actionCount = 256;
    CInputConfig config;
    config.flags = CInputConfig::kComplete;
    config.firstAction = 0;
    config.endAction = 256;
    g_Options.flags = 0;
    EXPECT_FALSE(CurrentStickDevice(&config).padOrJoystick);
    EXPECT_FALSE(CurrentStickDevice(&config).objectHitJustPressed);
    // Without a configuration the hit reads as not pressed, so a caller may pass null.
    EXPECT_FALSE(CurrentStickDevice(nullptr).objectHitJustPressed);
    actions[PL_ACTION_OBJECT_HIT].state = kActionDown;
    EXPECT_FALSE(CurrentStickDevice(&config).objectHitJustPressed);
    actions[PL_ACTION_OBJECT_HIT].state = kActionDown | kActionPressed;
    EXPECT_TRUE(CurrentStickDevice(&config).objectHitJustPressed);
    g_Options.flags = kOptionFlagPad;
    EXPECT_TRUE(CurrentStickDevice(&config).padOrJoystick);
    g_Options.flags = savedFlags;
    g_oxDev.actions = savedActions;
    g_oxDev.params.actionCount = savedCount;
    // The table is static and keeps its values, so a repeated run in the same process would
    // otherwise find the action pressed at its first checks.
    actions[PL_ACTION_OBJECT_HIT].state = 0;
}

TEST(StickClassifier, DirectionReadingWithPadAndKeyboard) {
    struct Case {
        int32_t older;
        int32_t recent;
        PureDynStickDevice device;
        int32_t state;
        uint32_t word;
    };
    constexpr uint32_t kStrong = kGestureFast | kGestureLong;
    // From octant 5 to 1 is half a circle and counts as a push; from 3 to 1 is only a quarter and
    // gives an empty word on a pad. 0x1FE0 is bits 5 to 12, that is all eight octants. The
    // keyboard hit reports octant 7, in which none of the samples lies.
    const Case cases[] = {
        {1, 1, {true, false}, 0, 0x40u | kGestureHold | kStrong},         // held in one octant
        {5, 1, {true, false}, 0, 0x40u | kGesturePush | kStrong},         // flicked across
        {3, 1, {true, false}, 0, 0u},                                     // neither
        {3, 1, {false, false}, 11, 0u},                                   // state 11 reads as a pad
        {3, 1, {false, false}, 0, 0x1FE0u},                               // keyboard, no hit
        {3, 1, {false, true}, 0, (0x20u << 7) | kGesturePush | kStrong},  // keyboard hit: octant 7
    };
    for (const Case& c : cases) {
        PureDynStickHistory h;
        FillDirectionHistory(h, c.older, c.recent);
        EXPECT_EQ(ClassifyStick(h, c.state, false, c.device), c.word) << c.older << " " << c.recent;
        // In the cases with two octants eleven samples lie in the older one and eight in the
        // recent one, yet the recent one is dominant: the newest samples decide, not the larger
        // number.
        EXPECT_EQ(h.dominantOctant, 1u << c.recent);
    }
}

TEST(StickClassifier, CentredStickReadsAllOctants) {
    PureDynStickHistory h;
    InitStickHistory(h, 0.15f);
    for (int32_t i = 0; i < 19; ++i)
        AddStickSample(h, kVec4Zero, kFrame);
    // A centred pad gives all eight octants, not the empty word that a pad gives for an unclear
    // movement. The dominant octant stays 0, so a caller cannot derive one value from the other.
    EXPECT_EQ(ClassifyStick(h, 0, false, {true, false}), 0x1FE0u);
    EXPECT_EQ(h.dominantOctant, 0u);
}

TEST(StickClassifier, HoldLatchDropsTheHoldKindUntilAnotherWord) {
    PureDynStickHistory h;
    FillDirectionHistory(h, 1, 1);
    h.holdLatch = true;
    // The same history without the latch reads as a hold in the direction test above. With it the
    // kind is dropped, the octant and the strength remain, and the latch stays set for the next
    // frame.
    EXPECT_EQ(ClassifyStick(h, 0, false, {true, false}), 0x40u | kGestureFast | kGestureLong);
    EXPECT_TRUE(h.holdLatch);

    PureDynStickHistory push;
    FillDirectionHistory(push, 5, 1);
    push.holdLatch = true;
    // A push passes unchanged and releases the latch, so a later hold is reported again.
    EXPECT_EQ(ClassifyStick(push, 0, false, {true, false}),
              0x40u | kGesturePush | kGestureFast | kGestureLong);
    EXPECT_FALSE(push.holdLatch);
}

TEST(InputMatcher, ScoresPatternsAgainstSamples) {
    struct Case {
        uint32_t pattern;
        uint32_t sample;
        float score;
    };
    // Each octant a pattern names costs 1/32: one gives 0.96875, two give 0.9375 and all eight
    // give 0.75, so a narrower pattern beats a wider one. The other groups cost nothing, but a
    // group the pattern names and the sample does not meet brings the whole score to 0. Of several
    // kinds named, one match is enough. An empty pattern scores 1.
    const Case cases[] = {
        {0u, 0x12345u, 1.0f},
        {0x60u, 0x40u, 0.9375f},
        {0x60u, 0x100u, 0.0f},
        {0x20u, 0x20u, 0.96875f},
        {0x1FE0u, 0x40u, 0.75f},
        {0x4000u | 0x10000u, 0x2000u | 0x8000u, 0.0f},
        {0x4000u, 0x2000u | 0x40u, 0.0f},
        {kGesturePush | kGesturePull, kGesturePull, 1.0f},
        {kGestureHold, kGesturePush, 0.0f},
        {3u << 17, 3u << 17, 1.0f},
        {3u << 17, 0u, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(MatchInputWord(c.pattern, c.sample), c.score)
            << std::hex << c.pattern << " " << c.sample;
}

TEST(InputMatcher, BestSwitchSkipsEmptyWordsKeepsTheFirstOfEqualScoresAndStopsAtOne) {
    PureDynInputSwitch items[5];
    items[0].input = 0;       // skipped, though it would score 1.0
    items[1].input = 0x60;    // 0.9375
    items[2].input = 0x60;    // equal: not taken
    items[3].input = 0x4000;  // 1.0: taken, and the walk stops
    items[4].input = 0x8000;  // 1.0 too, never reached
    PureDynArray<PureDynInputSwitch> array{5, 5, items};
    const PureDynInputSwitch* best = nullptr;
    // The sample meets octant 1 of the second item for 0.9375, then the fourth item scores 1 and
    // replaces it. Nothing can score higher, so the search ends before the fifth.
    EXPECT_FLOAT_EQ(FindBestInputSwitch(array, 0x40 | 0x4000 | 0x8000, best), 1.0f);
    EXPECT_EQ(best, &items[3]);

    // Cutting the count hides the two items that score 1 and leaves the tie at 0.9375, which the
    // earlier item wins because a later one must score strictly more.
    array.count = 3;
    best = nullptr;
    EXPECT_FLOAT_EQ(FindBestInputSwitch(array, 0x40, best), 0.9375f);
    EXPECT_EQ(best, &items[1]);

    const PureDynInputSwitch sentinel;
    best = &sentinel;
    // 0x200 is octant 4, which no item names. With no match the pointer is left as it was, so the
    // caller must set it beforehand or go by the score.
    EXPECT_FLOAT_EQ(FindBestInputSwitch(array, 0x200, best), 0.0f);
    EXPECT_EQ(best, &sentinel);
}

TEST(InputMatcher, OctanSwitchesNeedTheirConditionOctant) {
    PureDynOctanInputSwitch items[2];
    // The condition uses the octant bits of an input word, from bit 5 up, while the octant passed
    // to the search is a plain mask from bit 0: 0x02 there meets 0x40 here.
    items[0].conditionOctan = 0x20;  // octant 0
    items[0].input = 0x1FE0;
    items[1].conditionOctan = 0x40;  // octant 1
    items[1].input = 0x1FE0;
    const PureDynArray<PureDynOctanInputSwitch> array{2, 2, items};
    const PureDynOctanInputSwitch* best = nullptr;
    // Both items have the same input and would score 0.75, so the first would win on score alone;
    // its condition on octant 0 rules it out.
    EXPECT_FLOAT_EQ(FindBestOctanInputSwitch(array, 0x40, 0x02, best), 0.75f);
    EXPECT_EQ(best, &items[1]);
    best = nullptr;
    // 0x10 is octant 4, which neither condition names, so no item is scored although both inputs
    // would match.
    EXPECT_FLOAT_EQ(FindBestOctanInputSwitch(array, 0x40, 0x10, best), 0.0f);
    EXPECT_EQ(best, nullptr);
}

}  // namespace
