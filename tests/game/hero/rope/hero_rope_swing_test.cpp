// The rope moves' swing, jump off, anchoring commands and hang passage on a move of the tests' own, and
// the catch move's entry table and approach time.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/core/config/game_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/rope/hero_rope.h"
#include "game/hero/rope/hero_rope_behavior.h"
#include "game/hero/rope/hero_rope_moves.h"
#include "game/hero/rope/hero_rope_swing_move.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/ropes/hero_rope_setup.h"
#include "game/ropes/phys_rope.h"
#include "tests/game/hero/rope/rope_test_hero.h"

namespace {

// Turns a phase into the argument of a sine. The swing angle is amplitude * sin(phase * kHalfPi),
// so phases -1 and 1 are the two ends of the arc and 0 is the bottom.
constexpr float kHalfPi = 1.5707964f;

// A concrete move whose input and hand-over are under the test's control: the stick and trigger
// are plain fields, and a hand-over is recorded instead of switching to another move.
class SwingMove final : public CHeroRopeBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    void OnSequenceEnd(bool) override {}
    float SwingStickX() const override { return stick; }
    // Notes which kind of trigger the caller asked for. The method is const, hence the mutable
    // field.
    bool JumpOffTriggered(bool leaveKey) const override {
        lastLeaveKey = leaveKey;
        return trigger;
    }
    void HandOver(uint32_t code, int32_t s, int32_t entry) override {
        (void)s;
        handedCode = code;
        handedEntry = entry;
    }
    float stick = 0.0f;
    bool trigger = true;
    mutable bool lastLeaveKey = false;
    uint32_t handedCode = 0;
    // -1 means that no hand-over has happened, the same value the jump-off cases use for a
    // refusal.
    int32_t handedEntry = -1;
};

// The index is the state number, so the eight common records must keep places 0 to 7 and the
// move's own state comes at 8.
const CActorBehaviorStateRecord kSwingStates[9] = {
    CHeroRopeBehavior::kCommonStates[0],        CHeroRopeBehavior::kCommonStates[1],
    CHeroRopeBehavior::kCommonStates[2],        CHeroRopeBehavior::kCommonStates[3],
    CHeroRopeBehavior::kCommonStates[4],        CHeroRopeBehavior::kCommonStates[5],
    CHeroRopeBehavior::kCommonStates[6],        CHeroRopeBehavior::kCommonStates[7],
    {{0, CHeroRopeBehavior::StateFlags(0)}, 0},
};

// The count must match the length of kSwingStates, and the start state 8 is its last record.
CBehaviorClassDesc SwingMove::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HRPS"),
    .defaultStartState = 8,
    .parent = &CHeroRopeBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = 9,
    .stateTable = kSwingStates,
};

class HeroRopeSwingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The host is given the address of frameTime_, so a test can change the frame time later
        // without binding again. TearDown unbinds it before the fixture goes away.
        BindObjectHost(&frameTime_, nullptr, nullptr);
        // A failed assertion here skips the test body, but gtest still runs TearDown.
        ASSERT_TRUE(h_.Open());
        world_ = h_.world;
        rope_ = h_.rope;
        link_.ratio = 0.5f;
        move_.classDesc = &SwingMove::s_ClassDesc;
        move_.owner = &hero_;
        move_.SetState(8);
    }
    void TearDown() override {
        h_.Close();
        BindObjectHost(nullptr, nullptr, nullptr);
    }
    // A reference into the rope entity's own setup, so what a test writes here is what the move
    // reads in its next step.
    CHeroRopeActionsSetup& Params() { return ropeEntity_.heroSetup.untied; }
    // A hold L below a pivot at (0, 10, 0), facing +z, one frame of 1/60 s.
    CHeroRopeBehavior::SwingInputs Inputs(float L, float stick = 0.0f) const {
        CHeroRopeBehavior::SwingInputs in;
        // Equal pivots mean a pivot at rest, which leaves the amplitude unscaled. The body's
        // origin is 1 m below the hold.
        in.pivot = in.previousPivot = {0, 10, 0, 1};
        in.hold = {0, 10 - L, 0, 1};
        in.body.r[3] = {0, 9 - L, 0, 1};
        in.stickX = stick;
        in.frameTime = 1.0f / 60.0f;
        return in;
    }

    float frameTime_ = 1.0f / 60.0f;
    // Must be declared before the references below, which bind to its members during construction.
    InstalledRopeTestHero h_;
    kit::World* world_ = nullptr;
    VoskarEntity& hero_ = h_.hero;
    CCharacterPhysController& own_ = h_.own;
    CPhysRope& ropeEntity_ = h_.ropeEntity;
    CRopeLink& link_ = h_.link;
    CHeroRope* rope_ = nullptr;
    SwingMove move_;
};

// The phase covers 2 units, from -1 to 1, in one half duration. With 2.2 s that is 2 / 2.2 / 60 =
// 0.01515 a frame, or 132 frames.
TEST_F(HeroRopeSwingTest, WithoutTheStickThePhaseRunsFromOneEndToTheOtherInTheHalfDuration) {
    for (const float half : {2.2f, 1.0f}) {
        Params().swingHalfDuration = half;
        move_.ropeFlags = CHeroRopeBehavior::kSwinging;
        // Side 2 runs toward phase 1, side 1 toward -1.
        move_.swingSide = 2;
        move_.swingPhase = -1.0f;
        move_.swingAmplitude = move_.swingCurrentAmplitude = 0.3f;
        float t = 0.0f;
        Vec4 v;
        // The 10 s bound ends the loop if the phase never arrives.
        while (move_.swingPhase < 1.0f && t < 10.0f) {
            move_.SwingStepWith(Inputs(5.0f), 2, v);
            t += 1.0f / 60.0f;
        }
        // Time is counted in whole frames, so the result may miss by about one.
        EXPECT_NEAR(t, half, 1.5f / 60.0f) << half;
    }
}

// A hold of up to 0.1 m allows no angle. For long holds the limit is a horizontal reach: 4.60977 *
// sin(0.86217) and 6 * sin(0.62283) are both 3.5 m, so the longer hold gets the smaller angle. A
// -1 in the table means that limit is not checked.
TEST_F(HeroRopeSwingTest, TheLimitsGrowWithTheHoldLengthAndTheGripIsNarrower) {
    const CHeroRopeActionsSetup& p = Params();
    struct Case {
        float length, swing, grip;
    } cases[] = {{0.05f, 0.0f, 0.0f},
                 {0.1f, 0.0f, 0.0f},
                 {4.60977f, 0.86217f, -1},
                 {6.0f, 0.62283f, -1},
                 {2.0f, -1, 0.57281f}};
    for (const Case& c : cases) {
        if (c.swing >= 0.0f) {
            EXPECT_NEAR(p.GetSwingingMaxAngle(c.length), c.swing, 1e-4f) << c.length;
        }
        if (c.grip >= 0.0f) {
            EXPECT_NEAR(p.GetFirstGripMaxAngle(c.length), c.grip, 1e-4f) << c.length;
        }
    }
}

TEST_F(HeroRopeSwingTest, ThePumpedAmplitudeGrowsButNeverPassesTheSwingLimit) {
    const float L = 4.0f;
    const float limit = Params().GetSwingingMaxAngle(L);
    move_.ropeFlags = CHeroRopeBehavior::kSwinging;
    move_.swingSide = 1;
    move_.swingPhase = 1.0f;
    float largest = 0.0f;
    Vec4 v;
    // 30 seconds of frames, enough for many turns of the swing. The stick is taken from swingSide
    // each time, so it keeps pushing along after a turn.
    for (int i = 0; i < 60 * 30; ++i) {
        // The stick pushes the way the swing runs.
        move_.stick = move_.swingSide == 2 ? 1.0f : -1.0f;
        // Set again so that each step starts as a swing, whatever the previous one did to the
        // flag.
        move_.ropeFlags |= CHeroRopeBehavior::kSwinging;
        move_.SwingStepWith(Inputs(L, move_.stick), 1, v);
        // Both the amplitude and the current amplitude are held to the limit, and the first frame
        // beyond it stops the test.
        ASSERT_LE(move_.swingAmplitude, limit + 1e-4f) << i;
        ASSERT_LE(move_.swingCurrentAmplitude, limit + 1e-4f) << i;
        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << i;
        largest = std::max(largest, move_.swingAmplitude);
    }
    // Without this lower bound a pump that did nothing would pass too.
    EXPECT_GT(largest, 0.5f * limit);
}

TEST_F(HeroRopeSwingTest, TheStickAgainstTheSwingBrakesOnlyAwayFromItsEnds) {
    struct Case {
        float phase;
        bool brakes;
    } cases[] = {{0.95f, false}, {0.3f, true}, {-0.2f, true}};
    for (const Case& c : cases) {
        // Clears what the previous case left; otherwise a brake built up at phase 0.3 could
        // satisfy the case at -0.2 by itself.
        move_.ClearSwingState();
        move_.ropeFlags = CHeroRopeBehavior::kSwinging;
        move_.swingSide = 1;  // runs toward -1: a stick to the right is against it
        move_.swingPhase = c.phase;
        move_.swingAmplitude = move_.swingCurrentAmplitude = 0.3f;
        Vec4 v;
        move_.SwingStepWith(Inputs(5.0f, 1.0f), 2, v);
        // The unbraked step of one frame, about 0.01515. A braked case must move less than 99% of
        // it, the other one exactly this far.
        const float free = 2.0f / 2.2f / 60.0f;
        if (c.brakes) {
            EXPECT_GT(move_.swingBrake, 0.0f) << c.phase;
            EXPECT_GT(move_.swingPhase, c.phase - free * 0.99f) << c.phase;
        } else {
            EXPECT_EQ(move_.swingBrake, 0.0f) << c.phase;
            EXPECT_NEAR(move_.swingPhase, c.phase - free, 1e-5f) << c.phase;
        }
    }
}

// Uncapped, this swing would cover about 0.94 m of arc in a frame, some 56 m/s, so the phase step
// has to be shortened to bring it to 10.
TEST_F(HeroRopeSwingTest, TheArcSpeedIsCappedAtTenMetresASecond) {
    move_.ropeFlags = CHeroRopeBehavior::kSwinging;
    move_.swingSide = 2;
    move_.swingPhase = -0.1f;
    move_.swingAmplitude = move_.swingCurrentAmplitude = 1.0f;
    // Raised so that the angle limit leaves the amplitude of 1 alone. With a reach of 3.5 m a hold
    // of 40 m would be limited to about 0.09.
    Params().swingingMaxHoriDist = 40.0f;
    const float L = 40.0f;
    Vec4 v;
    const float before = move_.swingPhase;
    move_.SwingStepWith(Inputs(L), 2, v);
    // The change of angle times the length is the arc of one frame; times 60 it is a speed.
    const float arc =
        std::fabs(std::sin(move_.swingPhase * kHalfPi) - std::sin(before * kHalfPi)) * 1.0f * L * 60.0f;
    EXPECT_NEAR(arc, 10.0f, 0.3f);
    // A slow swing keeps its full step.
    move_.swingPhase = -0.1f;
    // An amplitude of 0.1 on 2 m makes about 0.3 m/s, far below the cap, so the phase advances by
    // the full 2 / 2.2 / 60.
    move_.swingAmplitude = move_.swingCurrentAmplitude = 0.1f;
    move_.SwingStepWith(Inputs(2.0f), 2, v);
    EXPECT_NEAR(move_.swingPhase, -0.1f + 2.0f / 2.2f / 60.0f, 1e-5f);
}

TEST_F(HeroRopeSwingTest, OnlyAMovingPivotScalesTheAmplitude) {
    // Switches off the steady loss, so that only the pivot's movement can change the amplitude.
    Params().swingAngularLossSpeed = 0.0f;
    for (const float shift : {0.0f, 1.0f}) {
        move_.ropeFlags = CHeroRopeBehavior::kSwinging;
        move_.swingSide = 2;
        move_.swingPhase = 0.5f;
        move_.swingAmplitude = move_.swingCurrentAmplitude = 0.4f;
        CHeroRopeBehavior::SwingInputs in = Inputs(5.0f);
        in.hold = {2.0f, 6.0f, 0.0f, 1.0f};
        in.previousPivot = {-shift, 10, 0, 1};  // the hold was 2 + shift away from it horizontally
        Vec4 v;
        move_.SwingStepWith(in, 2, v);
        // The amplitude scales by the new horizontal distance over the old one. A shift of 1 gives
        // 0.4 * 2 / 3 = 0.267; no shift keeps 0.4.
        EXPECT_NEAR(move_.swingCurrentAmplitude, 0.4f * 2.0f / (2.0f + shift), 1e-4f) << shift;
    }
}

TEST_F(HeroRopeSwingTest, TheSwingDrivesTheBodyAcrossItsFacing) {
    // Facing +z, a swing out to theta turns the hold about -z: the velocity points along x, never along z.
    move_.ropeFlags = CHeroRopeBehavior::kSwinging;
    move_.swingSide = 2;
    move_.swingPhase = 0.0f;
    move_.swingAmplitude = move_.swingCurrentAmplitude = 0.4f;
    Vec4 v;
    move_.SwingStepWith(Inputs(5.0f), 2, v);
    EXPECT_GT(std::fabs(v.x), 1.0f);
    EXPECT_NEAR(v.z, 0.0f, 1e-4f);
    // The hold is carried within the frame to L below the pivot, turned out by theta.
    const float theta = move_.swingAmplitude * std::sin(move_.swingPhase * kHalfPi);
    // The hold starts straight below the pivot, so the frame's displacement is L * sin(theta)
    // sideways and L * (1 - cos(theta)) upward, divided by the frame time. With theta near 0.0095
    // the sideways speed is about 2.9 m/s.
    EXPECT_NEAR(std::fabs(v.x), 5.0f * std::fabs(std::sin(theta)) * 60.0f, 0.05f);
    EXPECT_NEAR(v.y, 5.0f * (1.0f - std::cos(theta)) * 60.0f, 0.05f);
}

TEST_F(HeroRopeSwingTest, TheJumpOffNeedsTheTriggerTheSideAndAStickThatAgreesWithThePhase) {
    // The setting is global and outlives the test, so it is put back at the end. The checks in
    // between are all EXPECTs, which do not return early.
    const bool saved = g_GameConfig.HeroRope.UseLeaveKeyForJumpOuts;
    struct Case {
        bool leaveKey, swinging;
        int32_t side;
        float phase, stick;
        int32_t entry;  // -1: refused
    } cases[] = {
        {false, true, 1, 0.0f, 0.6f, -1},   {false, true, 1, 0.8f, 0.6f, 24},
        {false, true, 2, -0.8f, -0.6f, 23}, {false, true, 1, 0.8f, -0.6f, -1},
        {false, true, 1, 0.8f, 0.4f, -1},   {true, true, 1, 0.0f, 0.6f, 24},
        {true, true, 1, 0.0f, -0.6f, 23},   {true, false, 1, 0.0f, 0.6f, -1},
    };
    // The pivot 5 m above the hold point (the held link's point at the origin): the grip limit is open.
    ropeEntity_.worldMatrix.r[3] = {0, 5, 0, 1};
    for (const Case& c : cases) {
        g_GameConfig.HeroRope.UseLeaveKeyForJumpOuts = c.leaveKey;
        move_.ropeFlags = c.swinging ? uint32_t(CHeroRopeBehavior::kSwinging) : 0u;
        rope_->flags &= ~CHeroRope::kAtWall;
        move_.swingSide = c.side;
        move_.swingPhase = c.phase;
        move_.stick = c.stick;
        // Reset for each case, so a refusal cannot show the hand-over of the case before it.
        move_.handedCode = 0;
        move_.handedEntry = -1;
        const bool jumped = move_.TryJumpOff(true);
        EXPECT_EQ(jumped, c.entry >= 0) << c.leaveKey << " " << c.phase << " " << c.stick;
        EXPECT_EQ(move_.handedEntry, c.entry) << c.leaveKey << " " << c.phase << " " << c.stick;
        if (jumped) {
            // HRPF is the release move's class code; 23 and 24 are requests that its MapRequest
            // accepts.
            EXPECT_EQ(move_.handedCode, MakeClassCode("HRPF"));
        }
        // The trigger's argument is checked only for swinging cases, as the others are refused in
        // any case.
        if (c.swinging) {
            EXPECT_EQ(move_.lastLeaveKey, c.leaveKey);
        }
    }
    // Not allowed, or without the trigger: refused.
    move_.ropeFlags = CHeroRopeBehavior::kSwinging;
    // The last case left the leave key on, so this stick would give a jump. Each refusal below
    // therefore comes from the one condition it changes.
    move_.stick = 0.9f;
    EXPECT_FALSE(move_.TryJumpOff(false));
    move_.trigger = false;
    EXPECT_FALSE(move_.TryJumpOff(true));
    g_GameConfig.HeroRope.UseLeaveKeyForJumpOuts = saved;
}

// A zero velocity gives nothing to divide by. The swing must still start, with a finite phase and
// amplitude; their exact values are not checked.
TEST_F(HeroRopeSwingTest, AFreeSwingWithoutSpeedStartsAtTheCentre) {
    rope_->body.flags |= CHeroRopePhysController::kFreeSwing;
    rope_->body.freeSwingVelocity = {0, 0, 0, 0};
    move_.StartSwing();
    EXPECT_TRUE(move_.ropeFlags & CHeroRopeBehavior::kSwinging);
    EXPECT_TRUE(std::isfinite(move_.swingPhase));
    EXPECT_TRUE(std::isfinite(move_.swingAmplitude));
    rope_->body.flags &= ~CHeroRopePhysController::kFreeSwing;
}

TEST_F(HeroRopeSwingTest, TheKeepTestsWantAnArcOrAStick) {
    // Not swinging and no angle: nothing to keep.
    move_.ropeFlags = 0;
    EXPECT_FALSE(move_.ShouldKeepSwinging());
    move_.ropeFlags = CHeroRopeBehavior::kSwinging;
    move_.swingAmplitude = 0.0f;
    // A stick that is held keeps the swing alive even with no amplitude.
    move_.stick = 0.5f;
    EXPECT_TRUE(move_.ShouldKeepSwinging());
    move_.stick = 0.0f;
    move_.swingAmplitude = 0.05f;  // above 2 degrees
    EXPECT_TRUE(move_.ShouldKeepSwinging());
    // A full brake outweighs the amplitude when the stick is centred.
    move_.swingBrake = 1.0f;  // fully braked
    EXPECT_FALSE(move_.ShouldKeepSwinging());
    move_.swingBrake = 0.0f;
    move_.swingSide = 2;
    EXPECT_TRUE(move_.IsAlongSwing(0.5f));
    EXPECT_TRUE(move_.IsAgainstSwing(-0.5f));
    // A tiny deflection counts as no stick, so it is not along the swing even though its sign
    // fits.
    EXPECT_FALSE(move_.IsAlongSwing(0.0005f));
    move_.swingSide = 1;
    EXPECT_TRUE(move_.IsAlongSwing(-0.5f));
    EXPECT_TRUE(move_.IsAgainstSwing(0.5f));
}

// The command is matched without regard to case. With no argument the duration is 0.2 s; text that
// is not a number reads as 0. The solver is turned off for durations of zero or less.
TEST_F(HeroRopeSwingTest, TheAdjustmentCommandsTimeTheHangFactor) {
    struct Case {
        const char* text;
        float duration;
        bool solverOff;
    } cases[] = {{"sTaRtPuReDyNaDjUsTeMeNt", 0.2f, false},
                 {"StartPuredynAdjustement -0.5", -0.5f, true},
                 {"StartPuredynAdjustement x", 0.0f, true}};
    for (const Case& c : cases) {
        move_.ropeFlags = 0;
        // Cleared for each case, or kSolverOff would carry over into the next one.
        rope_->body.flags = 0;
        CMsgEntCustom message(c.text, -1.0f, 0.0f);
        EXPECT_EQ(move_.OnMsgCustom(nullptr, message), 0);
        EXPECT_TRUE(move_.ropeFlags & CHeroRopeBehavior::kPuredynAdjusting) << c.text;
        EXPECT_FLOAT_EQ(move_.puredynDuration, c.duration) << c.text;
        EXPECT_EQ((rope_->body.flags & CHeroRopePhysController::kSolverOff) != 0, c.solverOff) << c.text;
    }
    // A zero duration has run out at once: the first update sets the end value, without a division.
    rope_->hangFactor = 0.7f;
    // Relies on the last case above, which left a duration of 0.
    move_.UpdatePuredynAdjustment(false);
    EXPECT_EQ(rope_->hangFactor, 0.0f);
    // 0.2 s from standing: half way after 0.1 s, hanging once it has run out.
    CMsgEntCustom up("StartPuredynAdjustement", -1.0f, 0.0f);
    move_.OnMsgCustom(nullptr, up);
    frameTime_ = 0.05f;
    // Three updates of 0.05 s give 0.5 and not 0.75, because the first one counts as time zero:
    // 0.1 / 0.2 is one half.
    for (int i = 0; i < 3; ++i)
        move_.UpdatePuredynAdjustment(false);
    EXPECT_NEAR(rope_->hangFactor, 0.5f, 1e-5f);
    for (int i = 0; i < 3; ++i)
        move_.UpdatePuredynAdjustment(false);
    EXPECT_EQ(rope_->hangFactor, 1.0f);
    // The push while the link does not feed settles at 6 at 20 per second.
    rope_->body.ClearPendingLinearVelocity();
    move_.stickGain = 0.0f;
    // At 0.05 s a frame, 20 per second is 1 per update. Six updates reach 6 and the other four
    // show that it stays there.
    for (int i = 0; i < 10; ++i)
        move_.UpdatePuredynAdjustment(true);
    EXPECT_NEAR(move_.stickGain, 6.0f, 1e-5f);
    // The anchors: an unchanged one changes nothing.
    CMsgEntCustom left("AnchorHandLeft", -1.0f, 0.0f);
    move_.OnMsgCustom(nullptr, left);
    EXPECT_EQ(rope_->anchorMode, CHeroRope::kAnchorLeftHand);
    // Cleared by hand, so that the flag would show if the repeated command counted as a change.
    rope_->flags &= ~CHeroRope::kAnchorChanged;
    move_.OnMsgCustom(nullptr, left);
    EXPECT_FALSE(rope_->flags & CHeroRope::kAnchorChanged);
}

TEST(HeroRopeCatch, TheEntryCodesChooseTheirPathsAndTheApproachLastsItsDistanceAtThreeMetresASecond) {
    struct Entry {
        int32_t code, state;
    } entries[] = {{27, 8}, {10, 16}, {26, 11}, {15, 17}, {34, 18}, {35, 19}, {28, -1}, {0, -1}, {-1, -1}};
    for (const Entry& e : entries)
        EXPECT_EQ(CHeroRopeCatchBehavior::EntryState(e.code), e.state) << e.code;
    struct Approach {
        float offset, speed, duration;
    } approaches[] = {{0.6f, 0.0f, 0.2f}, {2.0f, 1.0f, 0.4f}, {0.2f, 2.0f, 0.1f}, {1.2f, 6.0f, 0.2f}};
    for (const Approach& a : approaches)
        EXPECT_NEAR(CHeroRopeCatchBehavior::ApproachDuration(a.offset, a.speed), a.duration, 1e-6f)
            << a.offset;
    // The states: the eight common records, then the catch's own with their animations and rope flags.
    struct Record {
        int32_t state;
        int64_t animation;
        uint32_t flags;
    } records[] = {{8, 1424, 0x010},  {9, 1425, 0x010},  {10, 1426, 0x050}, {11, 1446, 0x010},
                   {12, 1427, 0x050}, {13, 1456, 0x210}, {14, 1457, 0x050}, {15, 1458, 0x050},
                   {16, 1428, 0x010}, {17, -2, 0x050},   {18, 1442, 0x210}, {19, 1442, 0x210}};
    // Both moves must carry the common records unchanged at the same numbers, since a state below
    // kCommonStateCount means the same in each of them.
    for (int32_t s = 0; s < CHeroRopeBehavior::kCommonStateCount; ++s)
        for (const CBehaviorClassDesc* desc :
             {&CHeroRopeCatchBehavior::s_ClassDesc, &CHeroRopeSwingBehavior::s_ClassDesc}) {
            const auto* r = static_cast<const CActorBehaviorStateRecord*>(desc->GetStateRecord(s));
            ASSERT_NE(r, nullptr) << s;
            EXPECT_EQ(r->value, CHeroRopeBehavior::kCommonStates[s].value) << s;
            EXPECT_EQ(r->flags, CHeroRopeBehavior::kCommonStates[s].flags) << s;
        }
    // States 8 to 19 follow the eight common ones, which makes the 20 checked below.
    for (const Record& r : records) {
        const auto* got = static_cast<const CActorBehaviorStateRecord*>(
            CHeroRopeCatchBehavior::s_ClassDesc.GetStateRecord(r.state));
        ASSERT_NE(got, nullptr) << r.state;
        EXPECT_EQ(got->value, r.animation) << r.state;
        EXPECT_EQ(got->flags, CHeroRopeBehavior::StateFlags(r.flags)) << r.state;
    }
    // The catch starts in state 12 by default, not in its first own state, 8, as the swing and
    // release moves do.
    EXPECT_EQ(CHeroRopeCatchBehavior::s_ClassDesc.defaultStartState, 12);
    EXPECT_EQ(CHeroRopeCatchBehavior::s_ClassDesc.categoryMask, 0x840u);
    EXPECT_EQ(CHeroRopeCatchBehavior::s_ClassDesc.stateCount, 20u);
}

}  // namespace
