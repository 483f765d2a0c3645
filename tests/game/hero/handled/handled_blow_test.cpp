// The blow's choices: its execution window, the follow-up among its transitions and timed events, and the
// swing that stands in for its animation.
#include <gtest/gtest.h>

#include <vector>

#include "game/hero/handled/handled_object.h"
#include "game/hero/handled/handling_records.h"

namespace {

// Input words: a fast push to the front octants, matched by a pattern of one octant (0.96875) or of all
// eight (0.75).
constexpr uint32_t kPushWord = 0x20u | kGesturePush | kGestureFast;
constexpr uint32_t kOneOctantPush = 0x20u | kGesturePush;
constexpr uint32_t kAnyOctantPush = 0x1FE0u | kGesturePush;

class BlowChoiceTest : public ::testing::Test {
  protected:
    // A transition [rec, exe, end] whose default is a switch of that kind and whose input (0: none) is a
    // switch of kind 2.
    PureDynBlowTransition& AddTransition(float rec, float exe, float end, int32_t defaultKind,
                                         uint32_t input) {
        PureDynBlowTransition& t = transitions[transitionCount++];
        t.startRecRatio = rec;
        t.startExeRatio = exe;
        t.endRatio = end;
        t.defaultSwitch.kind = defaultKind;
        t.defaultSwitch.target = defaultKind == 0 ? nullptr : &target;
        if (input != 0) {
            PureDynInputSwitch& s = inputs[inputCount++];
            s.input = input;
            s.switchDesc.kind = 2;
            s.switchDesc.target = &target;
            t.onInput = {1, 1, &s};
        }
        blow.transitions = {transitionCount, transitionCount, transitions};
        return t;
    }
    PureDynTimedEvent& AddEvent(float at, uint32_t input) {
        PureDynTimedEvent& e = events[eventCount++];
        e.timeRatio = at;
        e.event.input = input;
        e.event.switchDesc.kind = 1;
        blow.events = {eventCount, eventCount, events};
        return e;
    }

    CPureDynBlowMovement blow;
    CPureDynBlowMovement target;
    PureDynBlowTransition transitions[4];
    PureDynInputSwitch inputs[4];
    PureDynTimedEvent events[4];
    int32_t transitionCount = 0, inputCount = 0, eventCount = 0;
};

TEST_F(BlowChoiceTest, TheExecutionWindowHoldsBothItsEnds) {
    blow.blowExecutionStartRatio = 0.3f;
    blow.blowExecutionEndRatio = 0.7f;
    struct Case {
        float ratio;
        bool inside;
    };
    for (const Case c :
         {Case{0.3f, true}, Case{0.29999f, false}, Case{0.5f, true}, Case{0.7f, true}, Case{0.70001f, false}})
        EXPECT_EQ(BlowWindowHolds(blow, c.ratio), c.inside) << c.ratio;
}

TEST_F(BlowChoiceTest, TheHigherMatchedInputWinsAndAnInputBeatsEveryDefault) {
    PureDynBlowTransition& any = AddTransition(0.1f, 0.2f, 0.5f, 0, kAnyOctantPush);
    PureDynBlowTransition& one = AddTransition(0.1f, 0.2f, 0.4f, 0, kOneOctantPush);
    EXPECT_EQ(ChooseBlowFollowUp(blow, 0.25f, 0.3f, kPushWord), &one.onInput.items[0].switchDesc);
    EXPECT_FLOAT_EQ(one.pendingValue, 0.96875f);
    EXPECT_FLOAT_EQ(any.pendingValue, 0.75f);
    // The matches stay pending: a frame later without input, past the first entry's window, the second's
    // still beats its own default, which is reached.
    EXPECT_EQ(ChooseBlowFollowUp(blow, 0.45f, 0.55f, 0), &any.onInput.items[0].switchDesc);
    ClearBlowPendingActions(blow);
    EXPECT_EQ(one.pending, nullptr);
    EXPECT_EQ(any.pendingValue, 0.0f);
    // Without input, the default whose end was reached and lies later wins.
    EXPECT_EQ(ChooseBlowFollowUp(blow, 0.35f, 0.45f, 0), &one.defaultSwitch);
    EXPECT_EQ(ChooseBlowFollowUp(blow, 0.45f, 0.55f, 0), &any.defaultSwitch);
}

TEST_F(BlowChoiceTest, AnInputInALaterEntryBeatsAnEarlierDefault) {
    PureDynBlowTransition& early = AddTransition(0.0f, 0.1f, 0.3f, 0, 0);
    PureDynBlowTransition& late = AddTransition(0.2f, 0.25f, 0.9f, 0, kOneOctantPush);
    EXPECT_EQ(ChooseBlowFollowUp(blow, 0.25f, 0.35f, 0), &early.defaultSwitch);
    EXPECT_EQ(ChooseBlowFollowUp(blow, 0.25f, 0.35f, kPushWord), &late.onInput.items[0].switchDesc);
}

TEST_F(BlowChoiceTest, NothingBeforeTheExecutionRatioOrOutsideTheWindow) {
    AddTransition(0.2f, 0.4f, 0.6f, 0, kOneOctantPush);
    EXPECT_EQ(ChooseBlowFollowUp(blow, 0.1f, 0.15f, kPushWord), nullptr);  // window not open
    EXPECT_EQ(ChooseBlowFollowUp(blow, 0.25f, 0.3f, kPushWord), nullptr);  // open, execution not reached
    EXPECT_NE(transitions[0].pending, nullptr);                            // but the input is kept
    ClearBlowPendingActions(blow);
    EXPECT_EQ(ChooseBlowFollowUp(blow, 0.7f, 0.8f, kPushWord), nullptr);  // closed again
}

TEST_F(BlowChoiceTest, AnUnconditionedEventBeatsADefaultButNotAnInput) {
    PureDynBlowTransition& t = AddTransition(0.0f, 0.1f, 0.3f, 0, kOneOctantPush);
    PureDynTimedEvent& e = AddEvent(0.3f, 0);
    EXPECT_EQ(ChooseBlowFollowUp(blow, 0.25f, 0.35f, 0), &e.event.switchDesc);
    ClearBlowPendingActions(blow);
    EXPECT_EQ(ChooseBlowFollowUp(blow, 0.25f, 0.35f, kPushWord), &t.onInput.items[0].switchDesc);
}

TEST_F(BlowChoiceTest, AnEventOnTheRatioFiresInTheFrameThatPassesItOrWhileTheClockStandsOnIt) {
    PureDynTimedEvent& e = AddEvent(0.5f, 0);
    struct Case {
        float r0, r1;
        bool fires;
    };
    for (const Case c : {Case{0.4f, 0.5f, true}, Case{0.5f, 0.6f, false}, Case{0.5f, 0.5f, true},
                         Case{0.45f, 0.45f, false}, Case{0.3f, 0.4f, false}})
        EXPECT_EQ(ChooseBlowFollowUp(blow, c.r0, c.r1, 0) == &e.event.switchDesc, c.fires)
            << c.r0 << " " << c.r1;
}

TEST_F(BlowChoiceTest, AConditionedEventNeedsItsInput) {
    PureDynTimedEvent& e = AddEvent(0.5f, kOneOctantPush);
    EXPECT_EQ(ChooseBlowFollowUp(blow, 0.4f, 0.5f, 0), nullptr);
    EXPECT_EQ(ChooseBlowFollowUp(blow, 0.4f, 0.5f, kPushWord), &e.event.switchDesc);
}

TEST(BlowSwing, TheSwingReachesAheadAtMidBlowAndIsBackAtBothEnds) {
    EXPECT_EQ(BlowSwingReach(0.0f), 0.0f);
    EXPECT_EQ(BlowSwingReach(1.0f), 0.0f);
    EXPECT_EQ(BlowSwingReach(-0.2f), 0.0f);
    EXPECT_NEAR(BlowSwingReach(0.5f), 0.8f, 1e-6f);
    EXPECT_LT(BlowSwingReach(0.25f), BlowSwingReach(0.5f));
}

// Of two entries with the same matched value the first keeps the choice; a default whose end the ratio
// reaches exactly is reached.
TEST_F(BlowChoiceTest, TheFirstOfEqualInputsWinsAndAnEndReachedExactlyCounts) {
    PureDynBlowTransition& first = AddTransition(0.0f, 0.25f, 0.75f, 0, kOneOctantPush);
    AddTransition(0.0f, 0.25f, 0.75f, 0, kOneOctantPush);
    EXPECT_EQ(ChooseBlowFollowUp(blow, 0.25f, 0.5f, kPushWord), &first.onInput.items[0].switchDesc);
    ClearBlowPendingActions(blow);
    EXPECT_EQ(ChooseBlowFollowUp(blow, 0.5f, 0.75f, 0), &first.defaultSwitch);
    EXPECT_EQ(ChooseBlowFollowUp(blow, 0.25f, 0.5f, 0), nullptr);
}

}  // namespace
