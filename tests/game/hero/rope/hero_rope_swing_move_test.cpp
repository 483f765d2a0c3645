// The swing move's arithmetic: the phase that follows the swing (its target from the quadrant, its step that
// never runs backwards), the four sectors, the twelve blend weights, the amplitude goal, the pump blend and
// the pump's force; and its class record.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "game/hero/rope/hero_rope_swing_move.h"

namespace {

using Swing = CHeroRopeSwingBehavior;

// Runs the phase toward a fixed target for n frames of dt.
float RunPhase(float phase, float target, int frames, float dt) {
    for (int i = 0; i < frames; ++i)
        phase = Swing::StepPhase(phase, target, dt);
    return phase;
}

TEST(HeroRopeSwingMove, TheQuadrantFollowsTheSpeedAndTheAngle) {
    const struct {
        float v, s;
        int32_t quadrant;
    } cases[] = {{1, -0.2f, 0}, {1, 0.2f, 1},   {0, 0, 1},  {-1, 0.2f, 2},
                 {0, 0.2f, 2},  {-1, -0.2f, 3}, {-1, 0, 1}, {0, -0.2f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Swing::Quadrant(c.v, c.s), c.quadrant) << c.v << ", " << c.s;
}

TEST(HeroRopeSwingMove, TheTargetPhaseRunsFromTheBackEndThroughTheBottomToTheFrontEnd) {
    const struct {
        float s, v, extreme, crossing, target;
    } cases[] = {
        {-0.5f, 0.0f, 0.5f, 2.0f, 3.0f},   // at the back end, starting forward
        {-0.25f, 1.0f, 0.5f, 2.0f, 3.5f},  // half-way down
        {0.0f, 2.0f, 0.5f, 2.0f, 0.0f},    // the bottom at the crossing speed
        {0.2f, 1.0f, 0.5f, 2.0f, 0.5f},    // half the crossing speed left, in front
        {0.0f, 0.0f, 0.0f, 2.0f, 1.0f},    // at rest after a swing: the front end
        {0.3f, -1.0f, 0.6f, 2.0f, 1.5f},   // coming back from the front
        {-0.3f, -1.0f, 0.6f, 2.0f, 2.5f},  // past the bottom going back
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},    // no swing ever: f(x, 0) = 0
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Swing::TargetPhase(c.s, c.v, c.extreme, c.crossing), c.target, 1e-5f)
            << c.s << ", " << c.v << ", " << c.extreme << ", " << c.crossing;
}

TEST(HeroRopeSwingMove, ThePhaseNeverRunsBackwardsAndCrossesZeroOnlyByFinishingTheCycle) {
    const float dt = 0.05f;
    // At rest after a swing the target is the front end, 1.
    EXPECT_NEAR(RunPhase(0.5f, 1.0f, 20, dt), 1.0f, 1e-5f);  // rises to 1 and stops on it
    EXPECT_NEAR(RunPhase(0.5f, 1.0f, 5, dt), 0.75f, 1e-5f);  // at 1 unit a second
    EXPECT_NEAR(RunPhase(1.5f, 1.0f, 20, dt), 1.5f, 1e-5f);  // stays
    EXPECT_NEAR(RunPhase(2.5f, 1.0f, 30, dt), 4.0f, 1e-4f);  // on to 4 first ...
    EXPECT_NEAR(RunPhase(2.5f, 1.0f, 60, dt), 1.0f, 1e-4f);  // ... then through 0 up to 1
    // 3.9995 with a new target of 0.2 wraps to 0 and rises at 1/s; 3.5 goes on to 4 first.
    EXPECT_NEAR(Swing::StepPhase(3.9995f, 0.2f, 0.1f), 0.1f, 1e-5f);
    EXPECT_NEAR(Swing::StepPhase(3.5f, 0.2f, 0.1f), 3.6f, 1e-5f);
    EXPECT_NEAR(RunPhase(3.5f, 0.2f, 10, dt), 4.0f, 1e-4f);
    // Below 1 with a target past 3 (the back end) it holds.
    EXPECT_NEAR(Swing::StepPhase(0.4f, 3.5f, 0.1f), 0.4f, 1e-6f);
}

TEST(HeroRopeSwingMove, TheSectorsSplitThePhaseWithTheBottomSectorAcrossZero) {
    const struct {
        float phase;
        int32_t sector, state, next;
        float fraction;
    } cases[] = {{0.0f, 0, 8, 9, 0.5f},    {3.25f, 0, 8, 9, 0.0f},      {0.7499f, 0, 8, 9, 0.99993f},
                 {4.0f, 0, 8, 9, 0.5f},    {0.75f, 1, 9, 10, 0.0f},     {1.0f, 1, 9, 10, 0.5f},
                 {1.25f, 2, 10, 11, 0.0f}, {2.0f, 2, 10, 11, 0.5f},     {2.75f, 3, 11, 8, 0.0f},
                 {3.0f, 3, 11, 8, 0.5f},   {3.5f, 0, 8, 9, 1.0f / 6.0f}};
    for (const auto& c : cases) {
        const Swing::Sector s = Swing::SectorOf(c.phase);
        EXPECT_EQ(s.sector, c.sector) << c.phase;
        EXPECT_EQ(s.state, c.state) << c.phase;
        EXPECT_EQ(s.next, c.next) << c.phase;
        EXPECT_NEAR(s.fraction, c.fraction, 1e-4f) << c.phase;
    }
}

TEST(HeroRopeSwingMove, TheBlendWeightsFollowTheSectorTheAmplitudeAndThePump) {
    float w[Swing::kBlendCount];
    // The end states with k = 0: only entries sector + 1 and sector + 5, in the proportion (1 - a) : a.
    for (const float phase : {1.0f, 3.1f}) {
        const Swing::Sector s = Swing::SectorOf(phase);
        Swing::BlendWeights(s, 0.3f, 0.0f, w);
        for (int32_t i = 0; i < Swing::kBlendCount; ++i) {
            const float expected = i == s.sector ? 0.7f : i == s.sector + 4 ? 0.3f : 0.0f;
            EXPECT_NEAR(w[i], expected, 1e-5f) << phase << " entry " << i + 1;
        }
    }
    // The bottom states at f = 0.5: the sector's own two entries.
    for (const float phase : {0.0f, 2.0f}) {
        const Swing::Sector s = Swing::SectorOf(phase);
        Swing::BlendWeights(s, 0.6f, 0.0f, w);
        for (int32_t i = 0; i < Swing::kBlendCount; ++i) {
            const float expected = i == s.sector ? 0.4f : i == s.sector + 4 ? 0.6f : 0.0f;
            EXPECT_NEAR(w[i], expected, 1e-5f) << phase << " entry " << i + 1;
        }
    }
    // The bottom state early in its sector shares the weight with the sector before it (3 before 0).
    Swing::BlendWeights(Swing::SectorOf(3.625f), 0.0f, 0.0f, w);  // f = 0.25: t = 0.5 between rows 3 and 0
    EXPECT_NEAR(w[3], 0.5f, 1e-5f);
    EXPECT_NEAR(w[0], 0.5f, 1e-5f);
    // Late in it, with the next sector's.
    Swing::BlendWeights(Swing::SectorOf(0.5f), 0.0f, 0.0f, w);  // f = 5/6: t = 2/3 between rows 0 and 1
    EXPECT_NEAR(w[0], 1.0f / 3.0f, 1e-4f);
    EXPECT_NEAR(w[1], 2.0f / 3.0f, 1e-4f);
    // k = 1: entries 9 to 12 only, whatever the amplitude.
    for (const float phase : {0.2f, 1.0f, 1.7f, 3.0f}) {
        Swing::BlendWeights(Swing::SectorOf(phase), 0.8f, 1.0f, w);
        for (int32_t i = 0; i < 8; ++i)
            EXPECT_EQ(w[i], 0.0f) << phase << " entry " << i + 1;
        EXPECT_NEAR(w[8] + w[9] + w[10] + w[11], 1.0f, 1e-5f) << phase;
    }
    // Every frame's weights add up to 1.
    for (float phase = 0.0f; phase < 4.0f; phase += 0.1f) {
        Swing::BlendWeights(Swing::SectorOf(phase), 0.4f, 0.3f, w);
        EXPECT_NEAR(std::accumulate(std::begin(w), std::end(w), 0.0f), 1.0f, 1e-5f) << phase;
    }
    EXPECT_STREQ(Swing::BlendName(0), "$_MainBlendSwing1");
    EXPECT_STREQ(Swing::BlendName(11), "$_MainBlendSwing12");
    EXPECT_EQ(Swing::BlendName(12), nullptr);
}

TEST(HeroRopeSwingMove, TheAmplitudeGoalReachesOneAtThreeMetresASecond) {
    const struct {
        float speed, goal;
    } cases[] = {{0.0f, 0.0f}, {1.5f, 0.5f}, {3.0f, 1.0f}, {6.0f, 1.0f}, {-1.5f, 0.5f}};
    for (const auto& c : cases)
        EXPECT_NEAR(Swing::AmplitudeGoal(c.speed), c.goal, 1e-6f) << c.speed;
    EXPECT_FLOAT_EQ(Swing::kAmplitudeBlendRate, 0.5f);
}

TEST(HeroRopeSwingMove, ThePumpBlendRisesAtTwoAndFallsOverSevenTenthsOfASecond) {
    EXPECT_NEAR(Swing::StepPumpBlend(0.0f, true, 0.25f), 0.5f, 1e-6f);
    EXPECT_NEAR(Swing::StepPumpBlend(0.9f, true, 0.25f), 1.0f, 1e-6f);  // never overshoots
    EXPECT_NEAR(Swing::StepPumpBlend(1.0f, false, 0.35f), 0.5f, 1e-5f);
    EXPECT_NEAR(Swing::StepPumpBlend(0.1f, false, 0.35f), 0.0f, 1e-6f);
}

TEST(HeroRopeSwingMove, ThePumpPushesAgainstTheFacingByStrengthGravityScaleAndMass) {
    const struct {
        Vec4 forward;
        float strength, gravityScale, mass;
        Vec4 force;
    } cases[] = {
        {{0, 0, 1, 0}, 2.0f, 2.0f, 80.0f, {0, 0, -320.0f, 0}},
        {{1, 0, 0, 0}, 1.0f, 1.0f, 50.0f, {-50.0f, 0, 0, 0}},
        {{0.6f, 0, 0.8f, 0}, 2.0f, 0.5f, 10.0f, {-6.0f, 0, -8.0f, 0}},
        {{0, 0, 1, 0}, 0.0f, 2.0f, 80.0f, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const Vec4 f = Swing::PumpForce(c.forward, c.strength, c.gravityScale, c.mass);
        EXPECT_NEAR(f.x, c.force.x, 1e-4f);
        EXPECT_NEAR(f.y, c.force.y, 1e-4f);
        EXPECT_NEAR(f.z, c.force.z, 1e-4f);
        EXPECT_EQ(f.w, 0.0f);
    }
}

TEST(HeroRopeSwingMove, ItsClassRecordHasFourSwingStatesOnOneClip) {
    const CBehaviorClassDesc& d = Swing::s_ClassDesc;
    EXPECT_EQ(d.code, MakeClassCode("HRPD"));
    EXPECT_EQ(d.categoryMask, 0x46Au);
    EXPECT_EQ(d.defaultStartState, 8);
    EXPECT_EQ(d.stateCount, 12u);
    EXPECT_EQ(d.parent, &CHeroRopeBehavior::s_ClassDesc);
    for (int32_t s = 8; s < 12; ++s) {
        const auto* r = static_cast<const CActorBehaviorStateRecord*>(d.GetStateRecord(s));
        ASSERT_NE(r, nullptr) << s;
        EXPECT_EQ(r->value, 0x596) << s;
        EXPECT_EQ(r->flags, (uint64_t(0x80000606u) << 32) | 0x000c0002u) << s;
    }
}

}  // namespace
