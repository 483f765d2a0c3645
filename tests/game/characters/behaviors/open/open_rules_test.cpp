// The opening behaviours' rules: states from requests and leaves, the cupboard's curve and hand, the hero's
// door takes, his pushing hand and the fast close.
#include "game/characters/behaviors/open/open_rules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;

CPhysDoor Leaf(float angle = 0) {
    CPhysDoor leaf;
    leaf.lowerLimit = -kPi / 2;
    leaf.upperLimit = kPi / 2;
    leaf.SetAngle(angle);
    return leaf;
}

TEST(OpenRules, RequestsBecomeTheModesRequestStates) {
    // Requests 3 and 4 both lead to the door's request state and 5 to the cupboard's. A number
    // without a state gives -1, which callers must check before using it as one.
    EXPECT_EQ(OpenRequestToState(3), kOpenDoorRequest);
    EXPECT_EQ(OpenRequestToState(4), kOpenDoorRequest);
    EXPECT_EQ(OpenRequestToState(5), kOpenCupboardRequest);
    EXPECT_EQ(OpenRequestToState(6), -1);
    EXPECT_EQ(OpenRequestToState(0), -1);
}

TEST(OpenRules, TheLeafDecidesWhetherItIsOpenedClosedOrTried) {
    struct Case {
        float angle;
        bool locked, latched, cupboard;
        int32_t state;
    } cases[] = {
        {0, true, true, false, kOpenDoorTry},          {0, true, true, true, kOpenCupboardTry},
        {0, false, true, false, kOpenDoorOpen},        {0.05f, false, false, false, kOpenDoorOpen},
        {0.09f, false, false, false, kOpenDoorClose},  // ratio 0.057
        {0.3f, true, false, false, kOpenDoorClose},    // locked but open: closed first
        {0.3f, false, false, true, kOpenCupboardOpen},
    };
    // A leaf counts as closed up to a small ratio: 0.05 rad, ratio 0.032, is still opened, while
    // 0.09 rad is closed. The lock matters only for a closed leaf. An open cupboard leaf goes to
    // the opening state, since a cupboard take both opens and closes it.
    for (const Case& c : cases) {
        CPhysDoor leaf = Leaf(c.angle);
        leaf.isLocked = c.locked;
        // Armed only where the case asks for it, so the check after OpenBeginState can compare the
        // latch with the case and catch a choice that changes the leaf.
        if (c.latched) leaf.SetLatchArmed(true);
        EXPECT_EQ(OpenBeginState(leaf, c.cupboard), c.state) << c.angle << " locked " << c.locked;
        EXPECT_EQ(leaf.IsLatched(), c.latched) << "the state is chosen without unlatching";
    }
    EXPECT_TRUE(OpenNoisesPending(Leaf(0)));
    EXPECT_FALSE(OpenNoisesPending(Leaf(0.3f))) << "an open leaf replays no noises";
}

TEST(OpenRules, TheCupboardLeafFollowsItsPhasesWithTheDefaults) {
    const COpenPhases phases;
    struct Case {
        float p, ratio;
    } cases[] = {{0.1f, 0}, {0.35f, 0.4f}, {0.6f, 0.8f}, {0.8f, 0.4f}, {0.95f, 0}};
    // 0.35 is halfway through the opening from 0.2 to 0.5, so the ratio is half of 0.8. At 0.6 the
    // leaf is held wide, and 0.8 is halfway through the closing, again 0.4.
    for (const Case& c : cases)
        EXPECT_NEAR(CupboardTargetRatio(phases, c.p, 0.0f), c.ratio, 1e-5f) << c.p;
    COpenPhases flat;
    // The opening now has no length, so the ratio cannot be found by dividing by its span. A phase
    // up to open_start gives closed and one past it gives the widest opening.
    flat.openEnd = flat.openStart;
    EXPECT_FLOAT_EQ(CupboardTargetRatio(flat, 0.2f, 0), 0.0f) << "at open_start itself: closed";
    EXPECT_FLOAT_EQ(CupboardTargetRatio(flat, 0.3f, 0), 0.8f) << "an empty opening: at once wide";
}

TEST(OpenRules, TheCupboardHandRampsInWithTheBlendAndAroundThePhases) {
    const COpenPhases phases;
    // While the take blends in, the blend alone sets the weight, from 0 at 0.5 to 1 at 1.0, so
    // 0.75 gives 0.5. The phase is ignored: the third line passes phase 0, where the phases alone
    // would give no weight.
    EXPECT_FLOAT_EQ(CupboardHandWeight(phases, true, 0.5f, 0.6f), 0.0f);
    EXPECT_FLOAT_EQ(CupboardHandWeight(phases, true, 0.75f, 0.6f), 0.5f);
    EXPECT_FLOAT_EQ(CupboardHandWeight(phases, true, 1.2f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(CupboardHandWeight(phases, false, 0, 0.1f), 0.0f);
    // Once blended in, the phase takes over. The weight rises over the 0.1 before open_start, so
    // 0.15 gives 0.5, and falls over the 0.05 after close_end: (0.95 - 0.925) / 0.05 = 0.5.
    EXPECT_NEAR(CupboardHandWeight(phases, false, 0, 0.15f), 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(CupboardHandWeight(phases, false, 0, 0.5f), 1.0f);
    EXPECT_NEAR(CupboardHandWeight(phases, false, 0, 0.925f), 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(CupboardHandWeight(phases, false, 0, 0.95f), 0.0f);
}

TEST(OpenRules, TheCupboardsEventsSetItsPhasesAndWhereTheTakeStarts) {
    const std::vector<CTakeMessage> events = {{0.4f, "open_start"},
                                              {1.0f, "open_end"},
                                              {1.2f, "angle_max<72"},
                                              {1.4f, "close_start"},
                                              {1.8f, "close_end"}};
    COpenPhases closed;
    // Phases are event times divided by the length in use: 0.4 / 2 = 0.2 and 1.8 / 2 = 0.9. The
    // returned length is the one used for the division, so callers should go on with it and not
    // with the 0 they passed. The widest opening is 72 / 90 = 0.8.
    EXPECT_FLOAT_EQ(ReadOpenEvents(Leaf(0), 0.0f, events, closed), 2.0f) << "length 0 counts as 2 s";
    EXPECT_FLOAT_EQ(closed.openStart, 0.2f);
    EXPECT_FLOAT_EQ(closed.openEnd, 0.5f);
    EXPECT_FLOAT_EQ(closed.closeStart, 0.7f);
    EXPECT_FLOAT_EQ(closed.closeEnd, 0.9f);
    EXPECT_NEAR(closed.angleMaxRatio, 0.8f, 1e-5f);
    EXPECT_FLOAT_EQ(closed.startPhase, 0.0f);
    COpenPhases half;
    // The leaf already stands at 0.4, half of the widest 0.8, so the take starts halfway through
    // its opening, at 0.35. There the curve gives the leaf's present ratio and the leaf does not
    // jump.
    ReadOpenEvents(Leaf(0.4f * kPi / 2), 2.0f, events, half);
    EXPECT_NEAR(half.startPhase, 0.2f + 0.5f * 0.3f, 1e-5f);
    COpenPhases wide;
    ReadOpenEvents(Leaf(kPi / 2), 2.0f, events, wide);
    EXPECT_FLOAT_EQ(wide.startPhase, wide.openEnd) << "opened past angle_max: the take starts at open_end";
}

// A leaf hinged at the origin; positive angles turn its +x edge towards -z. The leaf opens towards the
// character, whichever edge it is hinged at; a side its limits close gives the other one.
TEST(OpenRules, TheCupboardLeafOpensTowardsTheCharacter) {
    struct Case {
        CDoorPoint closed;
        float lower, upper;
        CDoorPoint at;
        float side;
    } cases[] = {
        {{1, 0, 0}, -kPi / 2, kPi / 2, {0.9f, 0, -0.7f}, 1.0f},     // hinged on the left, he stands at -z
        {{1, 0, 0}, -kPi / 2, kPi / 2, {0.9f, 0, 0.7f}, -1.0f},     // the same leaf from the other side
        {{-1, 0, 0}, -kPi / 2, kPi / 2, {-0.2f, 0, -0.7f}, -1.0f},  // hinged on the right: mirrored
        {{-1, 0, 0}, -kPi / 2, kPi / 2, {-0.2f, 0, 0.7f}, 1.0f},
        {{-1, 0, 0}, 0, kPi / 2, {-0.2f, 0, -0.7f}, 1.0f},  // it opens only one way
        {{1, 0, 0}, -kPi / 2, 0, {0.9f, 0, -0.7f}, -1.0f},
        {{1, 0, 0}, -kPi / 2, kPi / 2, {0.9f, 0, 0}, 1.0f},  // on the closed leaf's line: the positive side
    };
    // The sign follows from the turning direction: a leaf closed along +x swings to -z at positive
    // angles, one closed along -x to +z. That is why the same z of the character gives opposite
    // sides for the two hinges.
    for (const Case& c : cases) {
        CPhysDoor leaf = Leaf();
        leaf.closedDirection = c.closed;
        leaf.lowerLimit = c.lower;
        leaf.upperLimit = c.upper;
        EXPECT_EQ(CupboardOpenSide(leaf, c.at), c.side) << c.closed.x << " at " << c.at.x << ", " << c.at.z;
    }
    // Opening to the negative side, the take's widest opening is a negative ratio, and a leaf opened past
    // it starts the take at open_end.
    const std::vector<CTakeMessage> events = {
        {0.4f, "open_start"}, {1.0f, "open_end"}, {1.2f, "angle_max<72"}};
    // The last argument is the side the leaf opens to. It gives the angle from the event its sign,
    // since the event itself holds just the size, 72.
    COpenPhases negative;
    ReadOpenEvents(Leaf(0), 2.0f, events, negative, -1.0f);
    EXPECT_NEAR(negative.angleMaxRatio, -0.8f, 1e-5f);
    EXPECT_NEAR(CupboardTargetRatio(negative, 0.6f, 0.0f), -0.8f, 1e-5f);
    EXPECT_NEAR(CupboardTargetRatio(negative, 0.35f, 0.0f), -0.4f, 1e-5f);
    COpenPhases past;
    // The leaf stands at -1, beyond the widest -0.8. Comparing signed values would take -1 for
    // less open, so the sizes have to be compared.
    ReadOpenEvents(Leaf(-kPi / 2), 2.0f, events, past, -1.0f);
    EXPECT_FLOAT_EQ(past.startPhase, past.openEnd);
    COpenPhases halfway;
    // -0.4 out of -0.8 is half, as on the positive side: both signs cancel and the start phase is
    // again 0.35.
    ReadOpenEvents(Leaf(-0.4f * kPi / 2), 2.0f, events, halfway, -1.0f);
    EXPECT_NEAR(halfway.startPhase, 0.2f + 0.5f * 0.3f, 1e-5f);
    COpenPhases defaults;
    ReadOpenEvents(Leaf(0), 2.0f, {}, defaults, -1.0f);
    EXPECT_FLOAT_EQ(defaults.angleMaxRatio, -0.8f) << "without the event, the default widest opening";
    COpenPhases positiveDefaults;
    ReadOpenEvents(Leaf(0), 2.0f, {}, positiveDefaults, 1.0f);
    EXPECT_FLOAT_EQ(positiveDefaults.angleMaxRatio, 0.8f);
}

TEST(OpenRules, AHandleLessThanFifteenCentimetresAboveTheHandTakesTheLowTake) {
    // The handle's height comes first and the hand's second: 1.0 - 0.9 = 0.1 is under the limit,
    // 1.25 - 1.0 = 0.25 is over it.
    EXPECT_EQ(CupboardTake(1.0f, 0.9f), 0x218);
    EXPECT_EQ(CupboardTake(1.25f, 1.0f), 0x217);
    // A hand height of 0 keeps the subtraction exact, so this really tests the limit itself, which
    // belongs to the other take.
    EXPECT_EQ(CupboardTake(0.15f, 0.0f), 0x217) << "0.15 exactly";
}

TEST(OpenRules, TheDoorHandHoldsFromTheFirstEventUntilTheRelease) {
    // The arguments are the time, the release, the first event and the length. The weight rises
    // until the first event, 0.25 / 0.5 = 0.5, and falls from the release to the end, (2 - 1.5) /
    // (2 - 1) = 0.5. A release time of 0 means that there is none.
    EXPECT_FLOAT_EQ(DoorHandWeight(0.25f, 1.0f, 0.5f, 2.0f), 0.5f);
    EXPECT_FLOAT_EQ(DoorHandWeight(0.5f, 1.0f, 0.5f, 2.0f), 1.0f);
    EXPECT_FLOAT_EQ(DoorHandWeight(1.5f, 1.0f, 0.5f, 2.0f), 0.5f);
    EXPECT_FLOAT_EQ(DoorHandWeight(1.5f, 0.0f, 0.5f, 2.0f), 1.0f) << "no release: the hand stays";
}

// The leaf closed along +x from its hinge at the origin, the door entity's z axis along it: the leaf's
// normal (z cross the hinge axis) is +z.
TEST(HeroOpenRules, TheSideOfTheLeafChoosesTheHerosTake) {
    const CDoorPoint pivot{0, 0, 0}, axis{0, 1, 0}, doorZ{1, 0, 0}, handles{0.8f, 1, 0};
    // The last two arguments are where the hero stands and which way he faces. In both calls he
    // looks at the leaf: from {0.8, 0, 1} the handles lie towards -z, which is his facing, so they
    // are ahead.
    const CHeroDoorSituation front = HeroDoorSituation(pivot, axis, doorZ, handles, {0.8f, 0, 1}, {0, 0, -1});
    const CHeroDoorSituation rear = HeroDoorSituation(pivot, axis, doorZ, handles, {0.8f, 0, -1}, {0, 0, 1});
    EXPECT_FALSE(front.negativeSide);
    EXPECT_TRUE(rear.negativeSide);
    EXPECT_FALSE(front.sameSide) << "the leaf is closed: the handles lie on neither side";
    EXPECT_TRUE(front.handlesAhead);
    EXPECT_TRUE(rear.handlesAhead);
    struct Case {
        int32_t state;
        bool negative;
        int32_t take;
    } cases[] = {{kOpenDoorOpen, true, 0x204},
                 {kOpenDoorOpen, false, 0x206},
                 {kOpenDoorTry, true, 0x208},
                 {kOpenDoorTry, false, 0x207}};
    for (const Case& c : cases) {
        CHeroDoorSituation s;
        s.negativeSide = c.negative;
        // The state is passed by reference and may be changed by the choice of the take. Opening
        // and trying must leave it as it was, unlike the closing cases further down.
        int32_t state = c.state;
        EXPECT_EQ(HeroDoorTake(state, s), c.take);
        EXPECT_EQ(state, c.state);
    }
}

// The leaf opened a quarter turn from its hinge at the origin now points to -z; the hero on that side stands
// between it and the wall when he is past the hinge along +x, and beside the hinge otherwise.
TEST(HeroOpenRules, OnTheOpenLeafsSideTheHeroIsBetweenWhenPastTheHinge) {
    const CDoorPoint pivot{0, 0, 0}, axis{0, 1, 0}, doorZ{1, 0, 0}, handles{0, 1, -0.8f};
    // Both heroes stand at z = -0.5, on the side where the handles now are, so sameSide holds for
    // both. Only x differs: 0.5 lies past the hinge along the closed leaf's direction, -0.5 before
    // it.
    const CHeroDoorSituation past =
        HeroDoorSituation(pivot, axis, doorZ, handles, {0.5f, 0, -0.5f}, {0, 0, 1});
    const CHeroDoorSituation beside =
        HeroDoorSituation(pivot, axis, doorZ, handles, {-0.5f, 0, -0.5f}, {0, 0, 1});
    EXPECT_TRUE(past.sameSide);
    EXPECT_TRUE(past.between);
    EXPECT_TRUE(beside.sameSide);
    EXPECT_FALSE(beside.between);
    EXPECT_TRUE(past.negativeSide);
}

TEST(HeroOpenRules, ClosingTakesCountSideAheadAndBetween) {
    struct Case {
        bool same, negative, aheadOfHinge, ahead, between;
        int32_t take, state;
    } cases[] = {
        {false, false, false, false, false, 0x20b, kOpenDoorClose},
        {false, true, false, true, false, 0x20e, kOpenDoorClose},
        {true, false, false, true, false, 0x211, kOpenDoorCloseAcross},
        {true, true, false, false, false, 0x210, kOpenDoorCloseAcross},
        {true, false, true, false, true, 0x215, kOpenDoorCloseAlong},
        {true, true, false, true, true, 0x214, kOpenDoorCloseAlong},
    };
    // Each case goes in as a plain close and the choice refines the state. Off the leaf's side it
    // stays a close, on the same side it becomes the close across, and between leaf and wall the
    // close along.
    for (const Case& c : cases) {
        CHeroDoorSituation s{c.same, c.negative, c.aheadOfHinge, c.ahead, c.between};
        int32_t state = kOpenDoorClose;
        EXPECT_EQ(HeroDoorTake(state, s), c.take);
        EXPECT_EQ(state, c.state) << std::hex << c.take;
    }
}

TEST(HeroOpenRules, ExactlyTheLeftHandTakesAreLeft) {
    const int32_t left[] = {0x206, 0x207, 0x208, 0x209, 0x20c, 0x20d, 0x20f, 0x211, 0x213, 0x216};
    // The range runs past the listed takes at both ends, so a take wrongly counted as left fails
    // as well as one that is missing.
    for (int32_t take = 0x200; take <= 0x21a; ++take) {
        const bool expected = std::find(std::begin(left), std::end(left), take) != std::end(left);
        EXPECT_EQ(IsLeftHandTake(take), expected) << std::hex << take;
    }
}

TEST(HeroOpenRules, TheAlignmentTakesTheLongerOfTheStepAndTheTurn) {
    // The step is divided by about 1.414 and the turn by about 4.443, and the longer time wins.
    // The turn's sign does not count. With neither step nor turn the result is 0.001 and not 0, so
    // it can still be divided by.
    EXPECT_NEAR(HeroAlignmentDuration(1.4142135f, 0.1f), 1.0f, 1e-6f);
    EXPECT_NEAR(HeroAlignmentDuration(0.1f, -4.4428829f), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(HeroAlignmentDuration(0, 0), 0.001f);
}

TEST(HeroOpenRules, PushEventsGivePhasesAndRatios) {
    const std::vector<CTakeMessage> events = {
        {0.2f, "push_start<10"}, {0.8f, "push_end<80"}, {1.2f, "fast_close_start"}};
    const CPhysDoor leaf = Leaf();
    // Times become phases by the length of 2 s, 0.2 / 2 = 0.1, and degrees become ratios by the
    // leaf's limit of 90.
    const CHeroPushEvents open = ReadPushEvents(leaf, kOpenDoorOpen, 2.0f, events);
    EXPECT_FLOAT_EQ(open.pushStartPhase, 0.1f);
    EXPECT_NEAR(open.pushStartRatio, 10.0f / 90.0f, 1e-5f);
    EXPECT_FLOAT_EQ(open.pushEndPhase, 0.4f);
    EXPECT_NEAR(open.pushEndRatio, 80.0f / 90.0f, 1e-5f);
    EXPECT_FLOAT_EQ(open.fastCloseStartPhase, 0.6f);
    EXPECT_FLOAT_EQ(ReadPushEvents(leaf, kOpenDoorClose, 2.0f, events).fastCloseStartPhase, 0.0f)
        << "only an opening reads the fast close";
    // The weight rises until push_start, 0.05 / 0.1 = 0.5, stays full up to push_end at 0.4, then
    // falls to the end of the take: (1 - 0.7) / (1 - 0.4) = 0.5.
    EXPECT_FLOAT_EQ(PushHandWeight(open, 0.05f), 0.5f);
    EXPECT_FLOAT_EQ(PushHandWeight(open, 0.3f), 1.0f);
    EXPECT_FLOAT_EQ(PushHandWeight(open, 0.7f), 0.5f);
}

TEST(HeroOpenRules, TheClosingStatesNeverCrossTheClosedRatio) {
    for (int32_t state : {kOpenDoorClose, kOpenDoorFastClose, kOpenDoorCloseAcross, kOpenDoorCloseAlong}) {
        for (bool negative : {false, true}) {
            // The leaf stands open on the side the state closes it from.
            const bool fromPositive = (state == kOpenDoorClose || state == kOpenDoorFastClose) != negative;
            // A ratio on the far side of closed, as a push that went too far would give. It must
            // stop at 0, while the same size on the near side passes unchanged.
            const float beyond = fromPositive ? -0.3f : 0.3f;
            EXPECT_FLOAT_EQ(ClampPushRatio(beyond, state, negative, 0.0f), 0.0f) << state << negative;
            EXPECT_FLOAT_EQ(ClampPushRatio(-beyond, state, negative, 0.0f), -beyond);
        }
        // Coasting adds speed times time: 0.1 - 2 * 0.1 = -0.1 would cross the closed ratio, so it
        // ends at 0. No side is passed in: the start ratio tells which way the leaf is closing.
        EXPECT_FLOAT_EQ(CoastRatio(0.1f, -2.0f, 0.1f, state, 0.0f), 0.0f);
        EXPECT_FLOAT_EQ(CoastRatio(-0.1f, 2.0f, 0.1f, state, 0.0f), 0.0f);
    }
    // An opening may swing through to either side, so only the full range limits it: -1.3 becomes
    // -1, and 0.9 + 2 * 0.1 = 1.1 becomes 1.
    EXPECT_FLOAT_EQ(ClampPushRatio(-1.3f, kOpenDoorOpen, false, 0.0f), -1.0f);
    EXPECT_FLOAT_EQ(CoastRatio(0.9f, 2.0f, 0.1f, kOpenDoorOpen, 0.0f), 1.0f);
}

TEST(HeroOpenRules, AFastCloseChangesTheTakeOnlyNearFastCloseStart) {
    CHeroPushEvents push;
    push.fastCloseStartPhase = 0.5f;
    int32_t take = 0;
    // Window (1/15) / 2 s = 0.0333.
    EXPECT_TRUE(FastCloseNow(push, 0.53f, 2.0f, 0x206, take));
    EXPECT_EQ(take, 0x209);
    EXPECT_TRUE(FastCloseNow(push, 0.47f, 2.0f, 0x204, take));
    EXPECT_EQ(take, 0x20a);
    EXPECT_FALSE(FastCloseNow(push, 0.54f, 2.0f, 0x206, take));
    EXPECT_FALSE(FastCloseNow(push, 0.2f, 2.0f, 0x206, take));
    // The phase is right on the event, but 0x207 is a take for trying the door and has no fast
    // close to go to. The take is set to 0, which also clears the 0x20a left by the call before.
    FastCloseNow(push, 0.5f, 2.0f, 0x207, take);
    EXPECT_EQ(take, 0);
}

}  // namespace
