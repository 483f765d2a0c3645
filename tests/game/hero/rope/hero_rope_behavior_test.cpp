// The rope moves' common base on a move of the tests' own (the eight common states, then a plain state 8
// and a state 9 that lets actions start): hits by level, the knock-off of a long hit slide, the actions a
// rope move lets start, the slide the script forces, the catch-up's stop after 0.3 s, and the bond to the
// rope kept for another rope move and given up for any other move.
#include <gtest/gtest.h>

#include "game/hero/entity/hero_entity.h"
#include "game/hero/rope/hero_rope.h"
#include "game/hero/rope/hero_rope_behavior.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/ropes/phys_rope.h"
#include "tests/game/hero/rope/rope_test_hero.h"

namespace {

// A rope move reduced to what the common base does by itself: no state logic is added, and only
// two hooks are overridden. Through them a test decides when a common state's animation counts as
// finished and counts how often the base reports the end of its sequence.
class TestRopeMove final : public CHeroRopeBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    void OnSequenceEnd(bool interrupted) override {
        (void)interrupted;
        ++sequenceEnds;
    }
    bool CommonAnimationDone() const override { return animationDone; }
    int sequenceEnds = 0;
    bool animationDone = false;
};

// The index in this table is the state number, so the base's eight records must come first and in
// their own order. States 8 and 9 differ only in bit 0x08, so a different answer in the two comes
// from that bit.
const CActorBehaviorStateRecord kTestStates[10] = {
    CHeroRopeBehavior::kCommonStates[0],        CHeroRopeBehavior::kCommonStates[1],
    CHeroRopeBehavior::kCommonStates[2],        CHeroRopeBehavior::kCommonStates[3],
    CHeroRopeBehavior::kCommonStates[4],        CHeroRopeBehavior::kCommonStates[5],
    CHeroRopeBehavior::kCommonStates[6],        CHeroRopeBehavior::kCommonStates[7],
    {{0, CHeroRopeBehavior::StateFlags(0)}, 0}, {{0, CHeroRopeBehavior::StateFlags(0) | 0x08}, 0},
};

// stateCount must match the length of kTestStates, and the default start is the first state after
// the common ones.
CBehaviorClassDesc TestRopeMove::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HRPT"),
    .defaultStartState = 8,
    .parent = &CHeroRopeBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = 10,
    .stateTable = kTestStates,
};

// A move outside the rope family: its parent is the main behavior, not the rope base. It has no
// state table, so it serves only as the next move handed to End.
CBehaviorClassDesc s_otherMove = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HMOT"),
    .parent = &CHeroMainBehavior::s_ClassDesc,
};

class HeroRopeBehaviorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failure here ends SetUp at once and the test body is skipped, but TearDown still runs.
        ASSERT_TRUE(h_.Open());
        rope_ = h_.rope;
        move_.classDesc = &TestRopeMove::s_ClassDesc;
        move_.owner = &hero_;
        move_.SetState(8);
    }
    void TearDown() override { h_.Close(); }

    // Must stay the first member: the references below bind to its parts, and members are
    // initialised in declaration order.
    InstalledRopeTestHero h_;
    VoskarEntity& hero_ = h_.hero;
    CCharacterPhysController& own_ = h_.own;
    CPhysRope& ropeEntity_ = h_.ropeEntity;
    CRopeLink& link_ = h_.link;
    CHeroRope* rope_ = nullptr;
    TestRopeMove move_;
};

TEST_F(HeroRopeBehaviorTest, AHitChangesTheStateByItsLevel) {
    struct Case {
        int32_t level, state;
    } cases[] = {{2, 4}, {3, 5}, {6, 5}, {0, 3}, {7, 3}, {1, 3}};
    for (const Case& c : cases) {
        // Every case starts again from state 8, because the previous hit has left the move in a
        // common state, where a further hit may change nothing.
        move_.SetState(8);
        CMsgEntHit hit;
        hit.damage.hitType = c.level;
        move_.OnMsgHit(nullptr, hit);
        EXPECT_EQ(move_.state, c.state) << "level " << c.level;
        EXPECT_TRUE(hit.flags & 0x02) << "level " << c.level;
    }
}

TEST_F(HeroRopeBehaviorTest, NoHitReactionInTheCommonStates) {
    for (int32_t s = 0; s < CHeroRopeBehavior::kCommonStateCount; ++s) {
        // These two are left out because a hit during a hit slide can depend on how long the slide
        // has run; the next test covers kHitSlide.
        if (s == CHeroRopeBehavior::kHitSlideStart || s == CHeroRopeBehavior::kHitSlide) continue;
        move_.SetState(s);
        CMsgEntHit hit;
        // Level 2 would take state 8 to state 4, so an unchanged state shows that the current
        // state held the reaction back.
        hit.damage.hitType = 2;
        move_.OnMsgHit(nullptr, hit);
        EXPECT_EQ(move_.state, s);
    }
}

TEST_F(HeroRopeBehaviorTest, AHitLateInAHitSlideKnocksTheHeroOffAndKeepsTheState) {
    move_.SetState(CHeroRopeBehavior::kHitSlide);
    rope_->slideDuration = 2.0f;
    // The limit is read from the rope entity's setup, so 0.05 s to either side of it tests both
    // outcomes whatever its value.
    rope_->slideElapsed = ropeEntity_.heroSetup.slideNoHitDuration + 0.05f;
    CMsgEntHit hit;
    hit.damage.hitType = 2;
    move_.OnMsgHit(nullptr, hit);
    EXPECT_EQ(move_.state, CHeroRopeBehavior::kHitSlide);
    // The knock-off shows in the hero's flags, not in the move's state, and the hit is not marked
    // as received.
    EXPECT_TRUE(hero_.heroFlags & 0x2000);
    EXPECT_FALSE(hit.flags & 0x02);
    // Early in the slide the hit is only received: the slide's state takes no hit reaction.
    rope_->slideElapsed = ropeEntity_.heroSetup.slideNoHitDuration - 0.05f;
    CMsgEntHit early;
    move_.OnMsgHit(nullptr, early);
    EXPECT_TRUE(early.flags & 0x02);
    EXPECT_EQ(move_.state, CHeroRopeBehavior::kHitSlide);
}

TEST_F(HeroRopeBehaviorTest, OnlyActionsFourAndTwelveStartAndOnlyInAStateThatLetsThem) {
    move_.SetState(9);
    EXPECT_TRUE(move_.CanStartHeroAction(4));
    EXPECT_TRUE(move_.CanStartHeroAction(12));
    EXPECT_FALSE(move_.CanStartHeroAction(5));
    EXPECT_FALSE(move_.CanStartHeroAction(28));
    // Action 4 was accepted in state 9, so each refusal here is due to the state and not to the
    // action.
    for (int32_t s = 0; s <= 8; ++s) {
        move_.SetState(s);
        EXPECT_FALSE(move_.CanStartHeroAction(4)) << "state " << s;
    }
}

TEST_F(HeroRopeBehaviorTest, TheForcedSlideStartsTheRopesSlideAndStateZero) {
    // The length must be known before the slide is forced, since the distance is turned into a
    // share of it: 2 / 7 / 1.5 is about 0.19 per second.
    ropeEntity_.params.computedLength = 7.0f;
    move_.ForceSlide(1.5f, 2.0f, 1.0f, 0.5f, true);
    EXPECT_EQ(move_.state, CHeroRopeBehavior::kForcedSlideStart);
    EXPECT_EQ(rope_->slideDuration, 1.5f);
    EXPECT_EQ(rope_->slideElapsed, 0.0f);
    // 2 m of the 7 m rope over 1.5 s, as a share of the rope per second.
    EXPECT_NEAR(rope_->slideRate, 2.0f / 7.0f / 1.5f, 1e-6f);
    EXPECT_TRUE(rope_->flags & CHeroRope::kSliding);
    // The rigid hold: the solver in its reduced form, the right hand anchored.
    EXPECT_TRUE(rope_->body.flags & CHeroRopePhysController::kSolverOff);
    EXPECT_EQ(rope_->anchorMode, CHeroRope::kAnchorRightHand);
    // The sequence: the animation, the slide's duration, the end's animation.
    move_.animationDone = true;
    move_.HandleCommonState();
    EXPECT_EQ(move_.state, CHeroRopeBehavior::kForcedSlide);
    // The animation still counts as done, yet the state holds: the slide itself waits for
    // slideElapsed, which is still 0 of 1.5 s.
    move_.HandleCommonState();
    EXPECT_EQ(move_.state, CHeroRopeBehavior::kForcedSlide);
    // Nothing in this test advances the slide, so its time is set by hand; reaching the duration
    // exactly is enough to end it.
    rope_->slideElapsed = 1.5f;
    move_.HandleCommonState();
    EXPECT_EQ(move_.state, CHeroRopeBehavior::kForcedSlideEnd);
    EXPECT_TRUE(rope_->flags & CHeroRope::kLockedHold);
    EXPECT_EQ(rope_->turnRate, 0.0f);
    move_.HandleCommonState();
    EXPECT_EQ(move_.sequenceEnds, 1);
}

TEST_F(HeroRopeBehaviorTest, TheCatchUpStopsTheSlideAfterThreeTenthsOfASecond) {
    move_.SetState(CHeroRopeBehavior::kHitSlideCaught);
    rope_->slideDuration = 2.0f;
    move_.stateTime = 0.29f;
    move_.HandleCommonState();
    EXPECT_EQ(rope_->slideDuration, 2.0f);
    move_.stateTime = 0.31f;
    move_.HandleCommonState();
    // A duration of 0 means no slide is under way. The state itself goes on until its animation is
    // done, so the sequence has not ended yet.
    EXPECT_EQ(rope_->slideDuration, 0.0f);
    EXPECT_EQ(move_.sequenceEnds, 0);
    move_.animationDone = true;
    move_.HandleCommonState();
    EXPECT_EQ(move_.sequenceEnds, 1);
}

TEST_F(HeroRopeBehaviorTest, AnotherRopeMoveKeepsTheBondAnyOtherMoveGivesItUp) {
    // The body is made active first, so that both keeping the bond and giving it up can be seen.
    rope_->body.Attach(CHeroRopePhysController::kHanging);
    TestRopeMove next;
    next.classDesc = &TestRopeMove::s_ClassDesc;
    move_.End(&next);
    EXPECT_TRUE(rope_->IsBound());
    EXPECT_TRUE(rope_->body.IsActive());
    EXPECT_EQ(hero_.body, &rope_->body);

    TestRopeMove other;
    other.classDesc = &s_otherMove;
    // The same move can be ended again because the first End left the bond whole. This time the
    // hero gets his own controller back, the link is dropped and the gravity factor returns to 1.
    move_.End(&other);
    EXPECT_FALSE(rope_->IsBound());
    EXPECT_FALSE(rope_->body.IsActive());
    EXPECT_EQ(hero_.body, &own_);
    EXPECT_EQ(rope_->link, nullptr);
    EXPECT_EQ(rope_->body.gravityFactor, 1.0f);
}

TEST_F(HeroRopeBehaviorTest, TheSwingStateIsClearedAndItsCarryKeptWhileALinkIsHeldAwayFromAWall) {
    move_.swingCarry = 0.7f;
    // kLightJump is set as well to show that only the swing's own bits are cleared and the other
    // rope flags survive.
    move_.ropeFlags =
        CHeroRopeBehavior::kSwinging | CHeroRopeBehavior::kSwingBraked | CHeroRopeBehavior::kLightJump;
    move_.swingPumpGain = 0.2f;
    move_.ClearSwingState();
    EXPECT_EQ(move_.swingCarry, 0.7f);
    EXPECT_EQ(move_.ropeFlags, uint32_t{CHeroRopeBehavior::kLightJump});
    EXPECT_EQ(move_.swingPumpGain, 1.0f);
    // The link is still held; only the wall flag differs from the first call, and that alone makes
    // the carry drop from 0.7 to 0.
    rope_->flags |= CHeroRope::kAtWall;
    move_.ClearSwingState();
    EXPECT_EQ(move_.swingCarry, 0.0f);
}

TEST_F(HeroRopeBehaviorTest, TheLookDirectionGoesBackToStraightAhead) {
    // kSwinging is set beside the look flag to show that the reset removes just its own bit.
    move_.ropeFlags |= CHeroRopeBehavior::kLookDirectionSet | CHeroRopeBehavior::kSwinging;
    move_.lookDirection = {1, 0, 0, 0};
    move_.ResetLookDirection();
    EXPECT_EQ(move_.ropeFlags, uint32_t{CHeroRopeBehavior::kSwinging});
    EXPECT_EQ(move_.lookDirection.x, 0.0f);
    EXPECT_EQ(move_.lookDirection.z, 1.0f);
    EXPECT_EQ(move_.lookDirection.w, 0.0f);
}

}  // namespace
