// The rope hand layer "HLHR": its class record and state table, the stick rules of the pull, the push and
// the rope's end, the hands' release steps and spacing, and the pull force on the rope's particles.
#include <gtest/gtest.h>

#include <cmath>

#include <string>

#include "game/hero/hands/hand_classes.h"
#include "game/hero/rope/hero_rope_pull.h"
#include "game/objects/registry/class_registry.h"

namespace {

// The lookup works only after both classes have been registered and the registry built, which is
// why the three calls come first and in this order.
TEST(HeroRopePull, TheClassKeepsTheHandledObjectsStatesAndAddsFive) {
    RegisterHeroHandledObjectBehaviors();
    RegisterHeroRopePullBehavior();
    BuildBehaviorClassRegistry();
    CBehaviorClassDesc** slot = FindBehaviorClass(MakeClassCode("HLHR"));
    ASSERT_NE(slot, nullptr);
    const CBehaviorClassDesc& desc = **slot;
    // The added states take the numbers 19 to 23, so 19 inherited records plus five make 24.
    EXPECT_EQ(desc.stateCount, 24u);
    EXPECT_EQ(desc.parent, &CHeroHandledObjectBehavior::s_ClassDesc);
    // The inherited records must sit at the same indices with the same values and flags, so a
    // state number below the parent's count means the same thing in both tables.
    for (int32_t s = 0; s < CHeroHandledObjectBehavior::kStateCount; ++s) {
        EXPECT_EQ(CHeroRopePullBehavior::s_pullStates[s].value,
                  CHeroHandledObjectBehavior::kStateRecords[s].value)
            << s;
        EXPECT_EQ(CHeroRopePullBehavior::s_pullStates[s].flags,
                  CHeroHandledObjectBehavior::kStateRecords[s].flags)
            << s;
    }
    const struct {
        int32_t state;
        uint32_t flags;
        int64_t anim;
    } added[] = {{19, 0x3C000000u, 1700},
                 {20, 0xFC000000u, 1701},
                 {21, 0xEC000000u, 1702},
                 {22, 0x3C000000u, 1703},
                 {23, 0x3C000000u, 1704}};
    for (const auto& a : added) {
        const CActorBehaviorStateRecord& r = CHeroRopePullBehavior::s_pullStates[a.state];
        // The mask compares the low 32 bits of the flags alone; the inherited records above are
        // compared in full.
        EXPECT_EQ(static_cast<uint32_t>(r.flags & 0xFFFFFFFFu), a.flags) << a.state;
        EXPECT_EQ(r.value, a.anim) << a.state;
    }
    // A second registration (a second start) changes nothing.
    RegisterHeroRopePullBehavior();
    BuildBehaviorClassRegistry();
    // The address is compared, not the contents: the slot must still point at the very record
    // found before the second registration.
    EXPECT_EQ(*FindBehaviorClass(MakeClassCode("HLHR")), &desc);
    // The hand class table's row for it matches.
    for (const CHandClassRow& row : kHandClassRows)
        if (std::string(row.code) == "HLHR") {
            EXPECT_TRUE(HandClassMatchesRow(&desc, row));
        }
}

// With a positive direction the second ratio decides, and it must lie beyond 0.999; with a
// negative one the first ratio decides and must lie below 0.001. Both limits themselves still
// count as short of the end. A direction of zero is handled like the negative one, so a first
// ratio of 0 is at the end.
TEST(HeroRopePull, TheHandsAreAtTheEndTheirDirectionFaces) {
    EXPECT_TRUE(RopePullHandsAtEnd(1.0f, 0.5f, 0.9995f));
    EXPECT_FALSE(RopePullHandsAtEnd(1.0f, 0.0f, 0.999f));
    EXPECT_TRUE(RopePullHandsAtEnd(-1.0f, 0.0005f, 0.5f));
    EXPECT_FALSE(RopePullHandsAtEnd(-1.0f, 0.001f, 1.0f));
    EXPECT_TRUE(RopePullHandsAtEnd(0.0f, 0.0f, 0.5f));
}

// State 19 measures from the first hand and state 20 from the second, each over a tenth of the
// rope's length. The direction picks the side: at 0.5 in state 19, +1 gives 0.4 to 0.5 and -1
// gives 0.5 to 0.6. The interval is cut at the rope's ends, so 0.05 gives 0 to 0.05 instead of
// starting at -0.05.
TEST(HeroRopePull, ThePullForceActsBehindTheFirstHandAndAheadOfTheSecond) {
    const struct {
        int32_t state;
        float direction, first, second, low, high;
    } cases[] = {{19, 1.0f, 0.5f, 0.7f, 0.4f, 0.5f},   {19, -1.0f, 0.5f, 0.7f, 0.5f, 0.6f},
                 {20, 1.0f, 0.5f, 0.7f, 0.7f, 0.8f},   {20, -1.0f, 0.5f, 0.7f, 0.6f, 0.7f},
                 {19, 1.0f, 0.05f, 0.2f, 0.0f, 0.05f}, {20, 1.0f, 0.5f, 0.95f, 0.95f, 1.0f}};
    for (const auto& c : cases) {
        // Both start outside the 0 to 1 range, so an output that the call leaves unwritten cannot
        // match an expected value.
        float low = -1.0f, high = -1.0f;
        RopePullForceInterval(c.state, c.direction, c.first, c.second, low, high);
        EXPECT_NEAR(low, c.low, 1e-6f) << c.state << " " << c.direction << " " << c.first;
        EXPECT_NEAR(high, c.high, 1e-6f) << c.state << " " << c.direction << " " << c.first;
    }
}

// Being at the end blocks the pull but not the push: with both inputs given there, the push is
// chosen. Busy overrides both inputs.
TEST(HeroRopePull, TheHoldPullsOrPushesUnlessBusyOrAtTheEnd) {
    EXPECT_EQ(RopePullFromHold(false, 1.0f, 0.0f, false), kRopePullPull);
    EXPECT_EQ(RopePullFromHold(false, 0.0f, 0.5f, false), kRopePullPush);
    EXPECT_EQ(RopePullFromHold(false, 1.0f, 0.0f, true), kRopePullStay);
    EXPECT_EQ(RopePullFromHold(false, 1.0f, 0.5f, true), kRopePullPush);
    EXPECT_EQ(RopePullFromHold(true, 1.0f, 1.0f, false), kRopePullStay);
    EXPECT_EQ(RopePullFromHold(false, 0.0f, 0.0f, false), kRopePullStay);
}

// A pull that loses its input for 0.08 s keeps going; for 0.09 s it falls back.
TEST(HeroRopePull, APullWithoutInputFallsBackAfterMoreThan85Milliseconds) {
    for (const auto& [lost, expected] :
         {std::pair{0.08f, kRopePullStay}, std::pair{0.09f, kRopePullFallBack}}) {
        CRopePullTimers timers;
        int32_t last = kRopePullStay;
        // The lost time is split over eight steps so that it has to add up in the timers. For 0.09
        // s each step is 0.01125 s: seven make 0.07875 s, still under the limit, and the eighth
        // crosses it.
        const int32_t steps = 8;
        // The loop stops at the first answer other than stay, so a fall back cannot be overwritten
        // by a later step.
        for (int32_t i = 0; i < steps && last == kRopePullStay; ++i)
            last = RopePullMoveStep(kRopePullPull, 0.0f, 0.0f, 0.0f, lost / steps, timers);
        EXPECT_EQ(last, expected) << lost;
    }
    // Input back resets the count.
    CRopePullTimers timers;
    EXPECT_EQ(RopePullMoveStep(kRopePullPull, 0.0f, 0.0f, 0.0f, 0.08f, timers), kRopePullStay);
    EXPECT_EQ(RopePullMoveStep(kRopePullPull, 1.0f, 0.0f, 0.0f, 0.05f, timers), kRopePullStay);
    // Without the reset the two gaps would add up to 0.16 s, well past the limit, and this step
    // would fall back.
    EXPECT_EQ(RopePullMoveStep(kRopePullPull, 0.0f, 0.0f, 0.0f, 0.08f, timers), kRopePullStay);
}

TEST(HeroRopePull, AMovingRopeEndsThePullAndTurnsThePushIntoTheHold) {
    CRopePullTimers pull;
    EXPECT_EQ(RopePullMoveStep(kRopePullPull, 1.0f, 0.05f, 0.0f, 0.002f, pull), kRopePullStay);
    // One moving step of 0.002 s is tolerated; the second in a row, 0.004 s in all, ends the pull
    // even though the input is still held.
    EXPECT_EQ(RopePullMoveStep(kRopePullPull, 1.0f, 0.05f, 0.0f, 0.002f, pull), kRopePullFallBack);
    CRopePullTimers push;
    EXPECT_EQ(RopePullMoveStep(kRopePullPush, 1.0f, 0.05f, 0.5f, 0.05f, push), kRopePullPushed);
    CRopePullTimers turned;
    // Same input, speed and step as the push above; only the fourth argument differs, and at 0.8
    // instead of 0.5 it keeps the push from going over to the pushed hold.
    EXPECT_EQ(RopePullMoveStep(kRopePullPush, 1.0f, 0.05f, 0.8f, 0.05f, turned), kRopePullStay);
    // A rope at rest resets the moving count.
    CRopePullTimers still;
    EXPECT_EQ(RopePullMoveStep(kRopePullPull, 1.0f, 0.05f, 0.0f, 0.002f, still), kRopePullStay);
    // The slow step in the middle separates two moving ones, so the third call counts as a first
    // moving step again and not as the second that would end the pull.
    EXPECT_EQ(RopePullMoveStep(kRopePullPull, 1.0f, 0.01f, 0.0f, 0.002f, still), kRopePullStay);
    EXPECT_EQ(RopePullMoveStep(kRopePullPull, 1.0f, 0.05f, 0.0f, 0.002f, still), kRopePullStay);
}

// On a pad, a stick let go for up to 0.2 s and then held goes on to the rope's end; longer falls back.
TEST(HeroRopePull, ThePushedHoldOnAPadWaitsAFifthOfASecondForTheHold) {
    for (const bool constraint : {true, false}) {
        CRopePullTimers timers;
        // The second input is still held from the push here, so this step does not use up the
        // release time: the four steps that follow may fill the whole 0.2 s.
        EXPECT_EQ(RopePullPushedStep(0.0f, 1.0f, true, constraint, 0.05f, timers), kRopePullStay);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(RopePullPushedStep(0.0f, 0.0f, true, constraint, 0.05f, timers), kRopePullStay);
        EXPECT_TRUE(timers.inputReleased);
        // The constraint flag changes only which end result the renewed hold leads to, not the
        // waiting before it.
        EXPECT_EQ(RopePullPushedStep(1.0f, 0.0f, true, constraint, 0.05f, timers),
                  constraint ? kRopePullEndConstraint : kRopePullEnd);
    }
    CRopePullTimers late;
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(RopePullPushedStep(0.0f, 0.0f, true, false, 0.05f, late), kRopePullStay);
    // Four steps reach 0.2 s, which is still allowed; this fifth one makes 0.25 s.
    EXPECT_EQ(RopePullPushedStep(0.0f, 0.0f, true, false, 0.05f, late), kRopePullFallBack);
    // The keyboard gives no release: 0.2 s after the state began it falls back.
    CRopePullTimers keys;
    EXPECT_EQ(RopePullPushedStep(1.0f, 1.0f, false, false, 0.15f, keys), kRopePullStay);
    // The inputs stay at 1 throughout, yet the total of 0.25 s ends the wait: off the pad, held
    // input does not prolong it.
    EXPECT_EQ(RopePullPushedStep(1.0f, 1.0f, false, false, 0.1f, keys), kRopePullFallBack);
}

// Until the animation has ended, the input has no effect. After that, no input falls back, and
// with input the third argument decides: up to and including 0.03 the push goes on, above it the
// pushed hold follows.
TEST(HeroRopePull, AtTheEndThePushGoesOnOnlyOnceTheAnimationEnded) {
    EXPECT_EQ(RopePullAtEndStep(false, 1.0f, 0.0f), kRopePullStay);
    EXPECT_EQ(RopePullAtEndStep(true, 1.0f, 0.03f), kRopePullPush);
    EXPECT_EQ(RopePullAtEndStep(true, 1.0f, 0.031f), kRopePullPushed);
    EXPECT_EQ(RopePullAtEndStep(true, 0.0f, 0.0f), kRopePullFallBack);
}

TEST(HeroRopePull, TheTurnAlongTheRopeIsLimitedByTheRopesSpeed) {
    EXPECT_NEAR(RopePullTurnSpeed(0.01f, 0.05f, 0.0f, 0.0f), 0.2f, 1e-5f);
    EXPECT_NEAR(RopePullTurnSpeed(1.0f, 0.05f, 0.0f, 0.0f), 1.2f, 1e-6f);
    EXPECT_NEAR(RopePullTurnSpeed(1.0f, 0.05f, 0.02f, 0.0f), 4.8f, 1e-6f);
    EXPECT_EQ(RopePullTurnSpeed(1.0f, 0.0f, 0.0f, 0.0f), 0.0f);
    EXPECT_EQ(RopePullTurnSpeed(1.0f, 0.05f, 0.0f, 0.01f), 0.0f) << "he walks: no turn";
    EXPECT_EQ(RopePullTurnSpeed(NAN, 0.05f, 0.0f, 0.0f), 0.0f);
}

// The accepted pinned point is 3 m above the hand and 0.2 m aside. The refused ones each break one
// condition: 3 m aside for 1 m up is too shallow, and 0.4 m straight up is too close although the
// direction is steep.
TEST(HeroRopePull, TheRopeTakesHimForHangingOnlyOffTheGroundUnderASteepPinnedRope) {
    const Vec4 hand = {0, 1, 0, 1};
    EXPECT_TRUE(RopePullAcceptsHang(false, hand, true, {0.2f, 4, 0, 1}));
    EXPECT_FALSE(RopePullAcceptsHang(true, hand, true, {0.2f, 4, 0, 1})) << "on the ground he pulls";
    EXPECT_FALSE(RopePullAcceptsHang(false, hand, false, {0.2f, 4, 0, 1})) << "nothing holds the rope up";
    EXPECT_FALSE(RopePullAcceptsHang(false, hand, true, {3, 2, 0, 1})) << "a shallow rope";
    EXPECT_FALSE(RopePullAcceptsHang(false, hand, true, {0, 1.4f, 0, 1})) << "the pinned point at his hand";
    EXPECT_FALSE(RopePullAcceptsHang(false, hand, true, {0, -3, 0, 1})) << "below him";
}

TEST(HeroRopePull, ARepeatedReleaseOfTheSameHandIsIgnored) {
    CRopePullHands hands;
    hands.hands[0].ratio = 0.4f;
    hands.hands[1].ratio = 0.45f;
    // The step is a length in metres turned into a ratio by the rope's length: 0.5 / 10 = 0.05,
    // taking this hand from 0.45 to 0.5.
    EXPECT_EQ(hands.Release(1, 0.5f, 10.0f), CRopePullHands::ERelease::kStepped);
    EXPECT_NEAR(hands.hands[1].ratio, 0.5f, 1e-6f);
    EXPECT_EQ(hands.Release(1, 0.5f, 10.0f), CRopePullHands::ERelease::kIgnored);
    EXPECT_NEAR(hands.hands[1].ratio, 0.5f, 1e-6f);
    EXPECT_EQ(hands.Release(0, 0.5f, 10.0f), CRopePullHands::ERelease::kStepped);
    EXPECT_NEAR(hands.hands[0].ratio, 0.45f, 1e-6f);
    // The pulling hand that releases hands the rope to the other one.
    EXPECT_EQ(hands.active, 1);
    // There are hands 0 and 1 only; any other index has to be refused before it is used to reach a
    // hand.
    EXPECT_EQ(hands.Release(3, 0.5f, 10.0f), CRopePullHands::ERelease::kIgnored);
}

// Pushing, the released hand that is not the active one takes the rope over and steps back along it.
TEST(HeroRopePull, APushingReleaseMakesTheReleasedHandTheActiveOne) {
    CRopePullHands hands;
    // The negative scale reverses the step, so 0.05 is taken off the released hand's ratio: 0.55
    // becomes 0.5.
    hands.stepScale = -1.0f;
    hands.active = 0;
    hands.hands[0].ratio = 0.5f;
    hands.hands[1].ratio = 0.55f;
    EXPECT_EQ(hands.Release(1, 0.5f, 10.0f), CRopePullHands::ERelease::kStepped);
    EXPECT_EQ(hands.active, 1);
    EXPECT_NEAR(hands.hands[1].ratio, 0.5f, 1e-6f);
    // The other hand's release hands the rope back to it.
    EXPECT_EQ(hands.Release(0, 0.5f, 10.0f), CRopePullHands::ERelease::kStepped);
    EXPECT_EQ(hands.active, 0);
    EXPECT_NEAR(hands.hands[0].ratio, 0.45f, 1e-6f);
}

// The force is the facing times 20, negated for the pull: 0.6 gives -12 and 0.8 gives -16. The
// vertical part is kept, and the pushed hold exerts no force.
TEST(HeroRopePull, ThePullDrawsTheRopeTowardsHimAndThePushAway) {
    const Vec4 facing = {0.6f, 0.5f, 0.8f, 1.0f};
    const Vec4 pull = RopePullForce(kRopePullPull, facing), push = RopePullForce(kRopePullPush, facing);
    EXPECT_FLOAT_EQ(pull.x, -12.0f);
    EXPECT_FLOAT_EQ(pull.y, -10.0f);
    EXPECT_FLOAT_EQ(pull.z, -16.0f);
    EXPECT_EQ(pull.w, 0.0f) << "a force, not a point";
    EXPECT_FLOAT_EQ(push.x, 12.0f);
    EXPECT_FLOAT_EQ(push.y, 10.0f);
    EXPECT_FLOAT_EQ(push.z, 16.0f);
    EXPECT_EQ(RopePullForce(kRopePullPushed, facing).z, 0.0f);
}

// The step's sign is direction times scale, which is why the third case runs to the start although
// its direction is positive. With 0.5 m on 10 m, 0.98 would become 1.03 and 0.02 would become
// -0.03; the end that was overrun, 1 or 0, is stored as pending.
TEST(HeroRopePull, AStepPastAnEndSetsTheOtherHandsPendingRatioAndFallsBack) {
    const struct {
        float ratio, direction, scale, pending;
    } cases[] = {{0.98f, 1.0f, 1.0f, 1.0f}, {0.02f, -1.0f, 1.0f, 0.0f}, {0.02f, 1.0f, -1.0f, 0.0f}};
    for (const auto& c : cases) {
        CRopePullHands hands;
        hands.direction = c.direction;
        hands.stepScale = c.scale;
        hands.active = 1;
        hands.hands[0].ratio = c.ratio;
        hands.hands[1].ratio = 0.5f;
        EXPECT_EQ(hands.Release(0, 0.5f, 10.0f), CRopePullHands::ERelease::kFallBack) << c.ratio;
        EXPECT_EQ(hands.hands[0].ratio, c.ratio) << "the hand stays where it held";
        // The active index is read after the release, so the pending ratio is looked up opposite
        // whichever hand is active by then.
        EXPECT_EQ(hands.hands[1 - hands.active].pending, c.pending) << c.ratio;
    }
    CRopePullHands none;
    // A rope length of zero must not be divided by; the release still counts as stepped, with the
    // ratio unchanged.
    EXPECT_EQ(none.Release(0, 0.5f, 0.0f), CRopePullHands::ERelease::kStepped) << "no length: no step";
    EXPECT_EQ(none.hands[0].ratio, 0.0f);
}

TEST(HeroRopePull, TheHandsSpreadByTheirSpacingWithinTheRope) {
    CRopePullHands hands;
    hands.hands[0].ratio = 0.5f;
    hands.Spread(0.1f);
    EXPECT_NEAR(hands.hands[0].ratio, 0.5f, 1e-6f);
    EXPECT_NEAR(hands.hands[1].ratio, 0.6f, 1e-6f);
    // A pending ratio of -1 lies outside the rope and stands for none.
    EXPECT_EQ(hands.hands[0].pending, -1.0f);
    EXPECT_EQ(hands.hands[1].pending, -1.0f);
    // Past the end the other hand gives way by the excess.
    CRopePullHands end;
    end.hands[0].ratio = 0.95f;
    end.Spread(0.1f);
    // 0.95 + 0.1 would be 1.05; the excess of 0.05 is taken from the first hand, so the spacing of
    // 0.1 survives.
    EXPECT_NEAR(end.hands[1].ratio, 1.0f, 1e-6f);
    EXPECT_NEAR(end.hands[0].ratio, 0.9f, 1e-6f);
    // A hand that has a pending ratio keeps it; the active one is spaced back from it.
    CRopePullHands pending;
    pending.hands[1].pending = 0.3f;
    pending.Spread(0.1f);
    // Here the order is reversed: the second hand is fixed at 0.3 and the first follows at 0.3 -
    // 0.1.
    EXPECT_NEAR(pending.hands[0].ratio, 0.2f, 1e-6f);
    EXPECT_NEAR(pending.hands[1].ratio, 0.3f, 1e-6f);
}

TEST(HeroRopePull, ThePullForceReachesOnlyTheParticlesInItsInterval) {
    CRopePhysController rope;
    CRopeParticle p[5];
    for (int32_t i = 0; i < 5; ++i) {
        // Evenly spaced particles give the ratios 0, 0.25, 0.5, 0.75 and 1, so the interval from
        // 0.25 to 0.5 takes in particles 1 and 2, both sitting exactly on its limits.
        p[i].position = {float(i), 0, 0, 1};
        p[i].prev = i > 0 ? &p[i - 1] : nullptr;
        p[i].next = i < 4 ? &p[i + 1] : nullptr;
    }
    rope.chainHead = &p[0];
    rope.chainTail = &p[4];
    CRopePullListener listener;
    listener.low = 0.25f;
    listener.high = 0.5f;
    listener.force = {0, 0, -20, 0};
    listener.OnRopeStep(rope, 0.01f);
    EXPECT_EQ(listener.pushed, 2);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(p[i].force.z, i == 1 || i == 2 ? -20.0f : 0.0f) << i;
    // The particles are declared after the rope and so are destroyed before it; unlinking them
    // leaves the rope no pointers to dead particles.
    rope.chainHead = rope.chainTail = nullptr;
}

TEST(HeroRopePull, TheCurrentBehaviourPointerIsClearedWhenItGoes) {
    {
        // The inner scope destroys the behaviour before the last check, which needs the pointer to
        // be null again.
        CHeroRopePullBehavior behavior;
        EXPECT_EQ(CHeroRopePullBehavior::s_current, &behavior);
        // Without a rope the events and the break do nothing.
        behavior.OnAnimationEvent("rope_release_hand_left");
        behavior.OnAnimationEvent("ROPE_break_constraint_now");
        // Even without a rope the release event leaves its hand recorded, 1 for the left one.
        EXPECT_EQ(behavior.hands.lastRelease, 1) << "matched without case";
        EXPECT_EQ(behavior.farConstraint, nullptr);
        EXPECT_FALSE(behavior.AttachmentBusy());
        EXPECT_FALSE(behavior.AcceptsHang());
    }
    EXPECT_EQ(CHeroRopePullBehavior::s_current, nullptr);
}

}  // namespace
