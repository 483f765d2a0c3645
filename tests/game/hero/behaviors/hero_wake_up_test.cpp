// The wake-up and head-up scenes: the move stick's 0.7 thresholds, the pull back reported to the partner,
// the reaction codes, the head-up push's two thresholds and the first blink recorded once.
#include "game/hero/behaviors/hero_wake_up.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/input/input_config.h"
#include "game/core/progress/options.h"
#include "game/hero/base/hero_queries.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test::hero_wake_up {
namespace {

// A controller without a world that keeps the velocity it is given.
class VelocityController : public CCharacterPhysController {
  public:
    void SetLinearVelocity(const Vec4& v) override { linear = v; }
    void SetAngularVelocity(const Vec4& v) override { angular = v; }
    // Starts at 9, so a zero read later proves that the scene wrote it and is not merely the
    // initial value.
    Vec4 linear = {9, 9, 9, 0};
    Vec4 angular = {9, 9, 9, 0};
};

// The partner: the codes of the custom messages it gets.
class Partner : public CEntity {
  public:
    Partner() { classDesc = &CEntity::s_ClassDesc; }
    // Answers 1, as handled, and keeps the code for the comparison.
    int32_t OnMsgCustom(CEntity*, CMsgEntCustom& message) override {
        codes.emplace_back(message.params.Name());
        return 1;
    }
    std::vector<std::string> codes;
};

// The wake-up with its turn and its reactions' end told by the test.
class TestWakeUp : public CHeroWakeUpBehavior {
  public:
    // Counted and not applied: the tests ask whether a frame turned the hero, not by how much.
    void ApplyTurn() override { ++turns; }
    bool ReactionEnded() const override { return ended; }
    int turns = 0;
    bool ended = false;
};

// A plain function is handed over as the writer and can carry no state, so its count lives outside
// the fixture and is set to 0 for each test.
int s_records = 0;
void CountRecords() {
    ++s_records;
}

// Puts both scenes on one hero with a controller that records velocities and an input
// configuration filled by hand. No device is read: a test writes the sticks and runs single
// frames.
class SceneTest : public ObjectModelTest {
  protected:
    SceneTest() {
        frameTime = 0.05f;
        hero.Load(nullptr, oxXMBNode::Empty());
        hero.classDesc = &VoskarEntity::s_ClassDesc;
        hero.body = &controller;
        hero.inputConfig = &config;
        wake.classDesc = &CHeroWakeUpBehavior::s_ClassDesc;
        wake.owner = &hero;
        headUp.classDesc = &CHeroHeadUpBehavior::s_ClassDesc;
        headUp.owner = &hero;
        // The blink mark is global and would carry over from one test to the next, so it is
        // cleared here and again in the destructor.
        g_HeroBlinkEyes = 0;
        s_records = 0;
        SetHeroBlinkRecordWriter(&CountRecords);
    }
    ~SceneTest() override {
        SetHeroBlinkRecordWriter(nullptr);
        g_HeroBlinkEyes = 0;
        // The partner is destroyed before the wake-up, being declared after it, so the reference
        // is dropped first.
        wake.partner.Reset();
        wake.owner = headUp.owner = nullptr;
        hero.inputConfig = nullptr;
        hero.body = nullptr;
    }
    // The move stick pushed to (side, forward), as a full push in that direction.
    void Stick(float side, float forward) {
        // The local direction has length 1 and the magnitude carries the push; their product gives
        // back the axes. For (0.3, 0.4) the magnitude is 0.5 and the direction (0.6, 0.8). A
        // centred stick would divide by zero, so its direction is zero. The world direction holds
        // the push itself, unnormalised.
        const float length = std::sqrt(side * side + forward * forward);
        config.moveStick.magnitude = length;
        config.moveStick.localDir.direction =
            length > 0 ? Vec4{side / length, 0, forward / length, 0} : Vec4{0, 0, 0, 0};
        config.moveStick.worldDir.direction = {side, 0, forward, 0};
    }
    void In(int32_t state) {
        // Set without the entry step, so a frame can be run in any state without the scene's
        // history.
        wake.state = state;
        wake.Manage();
    }

    VelocityController controller;
    CInputConfig config;
    VoskarEntity hero;
    TestWakeUp wake;
    CHeroHeadUpBehavior headUp;
    Partner partner;
};

TEST_F(SceneTest, TheStickLeavesTheWaitAboveSevenTenthsOnEitherAxis) {
    struct Case {
        float side, forward;
        int32_t state;
    };
    for (const Case c : {Case{0.7f, 0, 2}, Case{0, 0.7f, 2}, Case{0, -0.7f, 2}, Case{0.71f, 0, 1},
                         Case{0, 0.71f, 1}, Case{-0.71f, 0, 1}, Case{0, -0.71f, 1}}) {
        SCOPED_TRACE(testing::Message() << c.side << ", " << c.forward);
        Stick(c.side, c.forward);
        In(2);
        EXPECT_EQ(wake.state, c.state);
    }
}

TEST_F(SceneTest, TheStickLetGoInTheStickDrivenStateGoesBackToTheWait) {
    Stick(0.0f, 0.0f);
    In(1);
    EXPECT_EQ(wake.state, 2);
}

TEST_F(SceneTest, WaitingTheHeroTurnsWithTheLookStick) {
    // Below the threshold, so the hero stays in the wait and the turn comes from the waiting
    // itself.
    Stick(0.5f, 0.0f);
    In(2);
    EXPECT_EQ(wake.turns, 1);
    In(3);
    EXPECT_EQ(wake.turns, 2);
}

TEST_F(SceneTest, APullBackPastSevenTenthsSendsGobaToThePartnerAndAtSevenTenthsHeShuffles) {
    wake.SetPartner(&partner);
    // The threshold itself still counts as a shuffle: no code is sent and the body takes the
    // velocity of the world direction.
    Stick(0.0f, -0.7f);
    In(1);
    EXPECT_TRUE(partner.codes.empty());
    EXPECT_EQ(wake.turns, 1) << "the shuffle turns";
    EXPECT_FLOAT_EQ(controller.linear.z, -0.7f) << "and moves along the move input";
    Stick(0.0f, -0.71f);
    In(1);
    EXPECT_EQ(partner.codes, std::vector<std::string>{"GOBA"});
    // The pull is reported without leaving the stick-driven state; what happens next is up to the
    // partner's answer.
    EXPECT_EQ(wake.state, 1);
}

TEST_F(SceneTest, ThePullWithoutAPartnerDoesNothing) {
    Stick(0.0f, -0.9f);
    In(1);
    EXPECT_EQ(wake.state, 1);
    // Past the threshold the pull takes the place of the shuffle even with nobody to tell, so
    // there is no turn either.
    EXPECT_EQ(wake.turns, 0);
}

TEST_F(SceneTest, AShuffleWithASmallInputStopsTheBody) {
    Stick(0.72f, 0.0f);
    // The product 0.1 * 7.2 = 0.72 keeps the scene out of the wait, while the magnitude alone is
    // small. The body stops although the world direction still says 0.72, so it is the magnitude
    // that decides.
    config.moveStick.magnitude = 0.1f;  // the stick's own axes still read past 0.7 on a test stick
    config.moveStick.localDir.direction = {7.2f, 0, 0, 0};
    In(1);
    EXPECT_FLOAT_EQ(controller.linear.x, 0.0f);
}

TEST_F(SceneTest, TheCodesSetTheirStatesAndAnUnknownOneIsLeftToOthers) {
    struct Case {
        const char* code;
        int32_t state;
    };
    // Within the three numbered groups the states run against the numbers: HL01 is 6, HL03 is 4.
    // HITL, HITR and PUSH lead to the same states as the codes ending in 03.
    for (const Case c : {Case{"HL01", 6}, Case{"HL02", 5}, Case{"HL03", 4}, Case{"HITL", 4}, Case{"HR01", 9},
                         Case{"HR02", 8}, Case{"HR03", 7}, Case{"HITR", 7}, Case{"PU01", 12},
                         Case{"PU02", 11}, Case{"PU03", 10}, Case{"PUSH", 10}, Case{"EXEC", 13}}) {
        SCOPED_TRACE(c.code);
        // Back to the wait each time, so a code that did nothing would be seen.
        wake.state = 2;
        CMsgEntCustom message(c.code, 0.0f, 0.0f);
        EXPECT_EQ(wake.OnMsgCustom(&partner, message), 1);
        EXPECT_EQ(wake.state, c.state);
    }
    wake.state = 2;
    CMsgEntCustom end("ENDC", 0.0f, 0.0f);
    EXPECT_EQ(wake.OnMsgCustom(&partner, end), 1) << "handled even when the hero has no locomotion to go to";
    CMsgEntCustom other("WAVE", 0.0f, 0.0f);
    // The result 0 leaves the message to other receivers; the state is untouched by both this code
    // and ENDC.
    EXPECT_EQ(wake.OnMsgCustom(&partner, other), 0);
    EXPECT_EQ(wake.state, 2);
}

// The hero hands the scene's codes to a running wake-up and keeps the sender as its partner.
TEST_F(SceneTest, TheHeroHandsHitlToTheRunningWakeUpAndKeepsThePartner) {
    // A one-element list on the stack stands for the hero's behaviors, so the hero can find the
    // wake-up in it. It is emptied before the slot goes out of scope.
    TIdSlot<CBehavior> slot;
    slot.object = &wake;
    hero.instanciatedBehaviors.items = &slot;
    hero.instanciatedBehaviors.count = 1;
    hero.runningBehavior = &wake;
    wake.state = 2;
    CMsgEntCustom hit("HITL", 0.0f, 0.0f);
    hero.OnMsgCustom(&partner, hit);
    EXPECT_EQ(wake.state, 4);
    EXPECT_EQ(wake.Partner(), &partner);
    hero.runningBehavior = nullptr;
    hero.instanciatedBehaviors.items = nullptr;
    hero.instanciatedBehaviors.count = 0;
}

// Sent to the hero, the message reaches his running wake-up first, which keeps the sender too; a reaction
// code of the wake-up's own keeps no partner.
TEST_F(SceneTest, SentToTheHeroHitlReachesTheWakeUpWhichKeepsThePartner) {
    hero.runningBehavior = &wake;
    wake.state = 2;
    // Sent first, while no partner is known, so the null below shows that PUSH changes the state
    // and stores nobody.
    CMsgEntCustom push("PUSH", 0.0f, 0.0f);
    push.Send(&partner, &hero);
    EXPECT_EQ(wake.state, 10);
    EXPECT_EQ(wake.Partner(), nullptr);
    CMsgEntCustom hit("HITL", 0.0f, 0.0f);
    hit.Send(&partner, &hero);
    EXPECT_EQ(wake.state, 4);
    EXPECT_EQ(wake.Partner(), &partner);
    hero.runningBehavior = nullptr;
}

TEST_F(SceneTest, AReactionGoesBackToTheWaitWhenItsAnimationEnds) {
    // Still playing: the reaction holds its state.
    In(7);
    EXPECT_EQ(wake.state, 7);
    wake.ended = true;
    // One state from each of the three groups of reactions.
    for (const int32_t reaction : {4, 7, 12}) {
        In(reaction);
        EXPECT_EQ(wake.state, 2) << reaction;
    }
    In(13);
    EXPECT_EQ(wake.state, 13) << "the execution stays";
}

TEST_F(SceneTest, TheEntryHoldsTheHeroAndStopsHisBodyUntilTheEnd) {
    wake.EnterState(0, -1);
    // Bit 4 is the hold on the hero: set on entry, kept through the wait and cleared by End.
    EXPECT_NE(hero.heroFlags & (1u << 4), 0u);
    EXPECT_FLOAT_EQ(controller.linear.x, 0.0f);
    EXPECT_FLOAT_EQ(controller.angular.y, 0.0f);
    // The first state lasts a single frame and hands over to the wait.
    In(0);
    EXPECT_EQ(wake.state, 2);
    wake.End(nullptr);
    EXPECT_EQ(hero.heroFlags & (1u << 4), 0u);
}

TEST_F(SceneTest, InitForgetsThePartner) {
    wake.SetPartner(&partner);
    wake.Init();
    EXPECT_EQ(wake.Partner(), nullptr);
}

// The look stick pushed with a vertical share (raw) and a length.
void Look(CInputConfig& config, float raw, float magnitude) {
    // The horizontal part fills the direction up to length 1: a vertical share of 0.6 gives 0.8.
    // The max keeps rounding from putting a negative number under the root.
    config.lookStick.localDir.direction = {std::sqrt(std::max(0.0f, 1.0f - raw * raw)), 0, raw, 0};
    config.lookStick.magnitude = magnitude;
    config.lookSensitivity = 1.0f;
}

// Two conditions must both hold: a nearly vertical direction, with the limit between 0.99619 and
// 0.9963, and a length above 0.15. An upward value then stores 0 and a downward one 1. The 7 is a
// marker that shows the option untouched while the scene still waits.
TEST_F(SceneTest, TheHeadUpTakesOnlyAFirmVerticalPushAndItsDirectionSetsTheInversion) {
    struct Case {
        float raw, magnitude;
        int32_t state;
        uint8_t invert;
    };
    for (const Case c : {Case{0.99619f, 1.0f, 1, 7}, Case{-0.99619f, 1.0f, 1, 7}, Case{1.0f, 0.15f, 1, 7},
                         Case{-1.0f, 0.15f, 1, 7}, Case{1.0f, 0.16f, 2, 0}, Case{-1.0f, 0.16f, 2, 1},
                         Case{0.9963f, 1.0f, 2, 0}}) {
        SCOPED_TRACE(testing::Message() << c.raw << " x " << c.magnitude);
        g_Options.controls.invertVertical = 7;
        Look(config, c.raw, c.magnitude);
        headUp.state = 1;
        headUp.Manage();
        EXPECT_EQ(headUp.state, c.state);
        EXPECT_EQ(g_Options.controls.invertVertical, c.invert);
    }
    // The view scale counts: a push of 0.25 at half the scale is within the clamp.
    g_Options.controls.invertVertical = 7;
    // 0.25 * 0.5 = 0.125, below the 0.15 that the length has to pass, though 0.25 alone would be
    // enough.
    Look(config, 1.0f, 0.25f);
    config.lookSensitivity = 0.5f;
    headUp.state = 1;
    headUp.Manage();
    EXPECT_EQ(headUp.state, 1);
    // The options are global, so the marker is taken out and the options applied again for the
    // tests that follow.
    g_Options.controls.invertVertical = 0;
    Options::Apply();
}

TEST_F(SceneTest, WithoutAnInputConfigurationTheHeadUpWaits) {
    hero.inputConfig = nullptr;
    headUp.state = 1;
    headUp.Manage();
    EXPECT_EQ(headUp.state, 1);
    // The first state needs no input and still moves on to the wait.
    headUp.state = 0;
    headUp.Manage();
    EXPECT_EQ(headUp.state, 1);
}

TEST_F(SceneTest, WaitingForThePushTheViewCannotPitchAndGetsItsLimitsBack) {
    // Two different values, so limits given back in the wrong places would show.
    headUp.headUpView.handsFree.limits[2] = 0.5f;
    headUp.headUpView.handsFree.limits[3] = 0.25f;
    headUp.EnterState(1, 0);
    EXPECT_EQ(headUp.headUpView.handsFree.limits[2], 0.0f);
    EXPECT_EQ(headUp.headUpView.handsFree.limits[3], 0.0f);
    // Leaving the state restores what entering it saved, so the two calls belong together; the
    // state alone is not changed by them.
    headUp.LeaveState(1, 2);
    EXPECT_EQ(headUp.headUpView.handsFree.limits[2], 0.5f);
    EXPECT_EQ(headUp.headUpView.handsFree.limits[3], 0.25f);
}

TEST_F(SceneTest, TheHeadUpStopsTheBodyAndItsStatesTimeRuns) {
    headUp.EnterState(0, -1);
    EXPECT_FLOAT_EQ(controller.linear.x, 0.0f);
    EXPECT_FLOAT_EQ(controller.angular.x, 0.0f);
    headUp.state = 2;
    headUp.stateTime = 0.0f;
    headUp.Manage();
    // One frame of 0.05 s from zero.
    EXPECT_FLOAT_EQ(headUp.stateTime, 0.05f);
}

TEST_F(SceneTest, TheHeadUpsEndReleasesItsHold) {
    // Set by hand, so it is End alone that clears it.
    hero.heroFlags2 |= 1u << 1;
    headUp.End(nullptr);
    EXPECT_EQ(hero.heroFlags2 & (1u << 1), 0u);
}

TEST_F(SceneTest, TheFirstBlinkIsRecordedOncePerGameWhicheverSceneSeesIt) {
    In(2);
    EXPECT_EQ(g_HeroBlinkEyes, 0) << "eyes open";
    // From here the eyes count as closed for three frames, two of the wake-up and one of the
    // head-up, and still one record is written: the global mark is shared by both scenes.
    hero.heroFlags2 |= kHeroEyesForced;
    In(2);
    headUp.state = 2;
    headUp.Manage();
    In(2);
    EXPECT_EQ(g_HeroBlinkEyes, 1);
    EXPECT_EQ(s_records, 1);
    // A new run of the hero blinks anew.
    hero.ResetRuntime();
    EXPECT_EQ(g_HeroBlinkEyes, 0);
}

TEST(SceneClasses, TheReactionStatesHoldTheHandsAndTheHeadUpHasThreeStates) {
    const CBehaviorClassDesc& hwak = CHeroWakeUpBehavior::s_ClassDesc;
    // Checked with ASSERT because the loop below asks for records up to index 13.
    ASSERT_EQ(hwak.stateCount, 14u);
    // States 0, 2, 3 and 13 share one value, while the reactions 4 to 12 have nine of their own in
    // a row, 2106 to 2114.
    const int64_t nodes[14] = {2104, 2103, 2104, 2104, 2106, 2107, 2108,
                               2109, 2110, 2111, 2112, 2113, 2114, 2104};
    for (uint32_t i = 0; i < 14; ++i) {
        const auto* record = static_cast<const CActorBehaviorStateRecord*>(hwak.GetStateRecord(i));
        EXPECT_EQ(record->value, nodes[i]);
        // The flags are on the reactions, 4 to 12, and absent from the other five states, the
        // execution among them.
        EXPECT_EQ(record->flags, i >= 4 && i <= 12 ? 0x8000000000400000ull : 0u) << i;
    }
    const CBehaviorClassDesc& hhea = CHeroHeadUpBehavior::s_ClassDesc;
    ASSERT_EQ(hhea.stateCount, 3u);
    EXPECT_EQ(static_cast<const CActorBehaviorStateRecord*>(hhea.GetStateRecord(2))->value, -1);
    EXPECT_EQ(static_cast<const CActorBehaviorStateRecord*>(hhea.GetStateRecord(0))->flags,
              0x8000000001800000ull);
    EXPECT_EQ(hwak.parent, &CHeroMainBehavior::s_ClassDesc);
    EXPECT_EQ(hhea.parent, &CHeroMainBehavior::s_ClassDesc);
}

}  // namespace
}  // namespace zorva::test::hero_wake_up
