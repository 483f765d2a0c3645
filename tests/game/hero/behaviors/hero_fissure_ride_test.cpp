// The fissure ride on a straight fissure: the speed table's bands, the hits it softens, the mount's
// direction, the grips it starts and when a grip arrives, and the stick prompts it plays.
#include "game/hero/behaviors/hero_fissure_ride.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/hero/entity/hero_entity.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/physics/character/character_controller.h"
#include "game/resources/banks/resource_bank.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test::hero_fissure_ride {
namespace {

// A controller without a world that keeps the velocities and transform it is given.
class RideController : public CCharacterPhysController {
  public:
    // Keeps the request for the tests to read and doesn't pass it on to the base class. The
    // transform isn't moved by it either, so a test that wants the body elsewhere has to place it.
    void SetLinearVelocity(const Vec4& v) override { linear = v; }
    void SetAngularVelocity(const Vec4& v) override { angular = v; }
    void GetTransform(Mat44& out) const override { out = transform; }
    void SetTransform(const Mat44& m) override { transform = m; }
    // Both velocities start at 9, a value no test expects, so an expectation of zero passes only
    // if the ride really wrote zero.
    Vec4 linear = {9, 9, 9, 0};
    Vec4 angular = {9, 9, 9, 0};
    Mat44 transform = kMat44Identity;
};

// A fissure laid along +z from the origin in segments of two metres, riding at 2 m/s.
class PolylineFissure : public CEntity, public IFissure {
  public:
    // The class descriptor is set by hand because this entity is built directly in the test.
    // Segment n covers z from 2n to 2n + 2, so ten segments make twenty metres.
    explicit PolylineFissure(int32_t segments) : segments(segments) { classDesc = &CEntity::s_ClassDesc; }
    int32_t SegmentCount() const override { return segments; }
    // Returns the squared distance to the segment, with z clamped to the segment's ends. A point
    // at x = 3, z = 5 is 9 from segment 2, which covers 4 to 6, and 10 from segment 1, whose
    // nearest end is z = 4.
    float SegmentDistance(int32_t node, const Vec4& p) const override {
        const float z = std::clamp(p.z, node * 2.0f, node * 2.0f + 2.0f);
        return p.x * p.x + p.y * p.y + (p.z - z) * (p.z - z);
    }
    // The axes are the same along the whole fissure, since it is straight. Only z follows the
    // point, held within the given segment even when the point lies past its end.
    Mat44 GetFrameAtPoint(int32_t node, const Vec4& p) const override {
        Mat44 m = kMat44Identity;
        m.r[3] = {0, 0, std::clamp(p.z, node * 2.0f, node * 2.0f + 2.0f), 1};
        return m;
    }
    Mat44 SegmentStartFrame(int32_t node) const override {
        Mat44 m = kMat44Identity;
        m.r[3] = {0, 0, node * 2.0f, 1};
        return m;
    }
    float SegmentLength(int32_t) const override { return 2.0f; }
    // Walks from the frame's z alone; the node passed in and the direction byte are ignored. The
    // distance stops at either end of the fissure. The index is capped because the far end, z = 20
    // on ten segments, would otherwise give segment 10, one past the last.
    int32_t WalkAlong(const Mat44& from, int32_t, float distance, uint8_t&, Mat44& frame) const override {
        frame = kMat44Identity;
        const float z = std::clamp(from.r[3].z + distance, 0.0f, TotalLength());
        frame.r[3] = {0, 0, z, 1};
        return std::min(segments - 1, static_cast<int32_t>(z / 2.0f));
    }
    float TotalLength() const override { return segments * 2.0f; }
    // Not clamped: a point past the end gives a negative length. At z = 19 on twenty metres it
    // gives 1, a share of 0.05.
    float RemainingLength(const Vec4& p) const override { return TotalLength() - p.z; }
    float RideSpeed(int32_t) const override { return 2.0f; }
    void MoveSegmentRider(int32_t, int32_t to, const void*) override { riderNode = to; }
    // The test is called before `any` is looked at, so each grip reaches the query even after one
    // has been accepted. With the operands swapped, the first success would skip the rest.
    bool WalkGripPoints(int32_t, GripPointTest test, void* query) const override {
        bool any = false;
        for (const CFissureGripPoint& g : grips)
            any = test(query, g) || any;
        return any;
    }
    // Hands out the member itself, so the ride can write its request through the pointer and a
    // test can read it back from `requested`.
    float* RequestedRideSpeed() override { return &requested; }

    int32_t segments;
    int32_t riderNode = -1;
    float requested = -1.0f;
    std::vector<CFissureGripPoint> grips;
};

// A creature whose class chain holds "AHZ4".
CEntityClassDesc s_HumanZClass = [] {
    CEntityClassDesc d;
    // The blow tests tell senders apart by this descriptor: both senders there are plain CEntity
    // objects that differ in their classDesc and nothing else.
    d.code = MakeClassCode("AHZ4");
    d.parent = &CEntity::s_ClassDesc;
    return d;
}();

// The ride as it is, except that the end of the clip is decided by the test through `done` instead
// of by an animation.
class TestRide : public CHeroFissureRideBehavior {
  public:
    bool LayerDone() const override { return done; }
    bool done = false;
};

// The HUD screen: what it plays, and which path fails.
class PromptScreen : public IRidePromptScreen {
  public:
    bool Running() const override { return running; }
    void Start() override { running = true; }
    void Hide() override { played.push_back("hide"); }
    // A refused path returns before anything is recorded, so `played` holds just the labels that
    // were accepted, in order.
    bool GotoLabel(const char* path, const char* label) override {
        if (failing == path) return false;
        played.push_back(std::string(path) + " " + label);
        return true;
    }
    bool running = false;
    std::string failing;
    std::vector<std::string> played;
};

// Members are destroyed in reverse order: the screen and the ride go first, then the hero, the
// fissure and the controller. The hero and the ride point at the other members, so the controller
// and the fissure are declared ahead of them.
class RideTest : public ObjectModelTest {
  protected:
    RideTest() : fissure(10) {
        // The frame length behind the numbers below: a rate of 30 per second gives 1.5 a frame, 10
        // gives 0.5 and 5 gives 0.25.
        frameTime = 0.05f;
        hero.Load(nullptr, oxXMBNode::Empty());
        hero.classDesc = &VoskarEntity::s_ClassDesc;
        hero.body = &controller;
        ride.classDesc = &CHeroFissureRideBehavior::s_ClassDesc;
        ride.owner = &hero;
        // The test fissure has two bases, and the reference is given its CEntity part. The cast
        // spells out that base.
        ride.fissure.Assign(static_cast<CEntity*>(&fissure));
        ride.promptScreen = &screen;
    }
    // Cuts the links while all the members are still alive, so that the ride and the hero are not
    // destroyed while still tied to each other, the fissure or the controller.
    ~RideTest() override {
        ride.fissure.Reset();
        ride.proposal.Clear();
        ride.lastProposal.Clear();
        ride.owner = nullptr;
        hero.body = nullptr;
    }
    // Replaces the whole matrix, so any turn or sideways offset must be set after this call. The
    // controller's transform stays where it was.
    void At(float z) {
        hero.worldMatrix = kMat44Identity;
        hero.worldMatrix.r[3] = {0, 0, z, 1};
    }

    RideController controller;
    PolylineFissure fissure;
    VoskarEntity hero;
    TestRide ride;
    PromptScreen screen;
};

// The share is the part of the fissure still ahead, and the result is the base speed times a
// factor: 0 at 0.19 and below, 3 at 0.9 and above, 2.05 at 0.85. At 0.3 the factor is 0.2, so the
// target is 0.4; starting from -1, a frame at 30 per second may add 1.5, which is enough to reach
// it.
TEST_F(RideTest, TheSpeedTableSetsTheSpeedAtOnceOutsideTheAcceleratedBands) {
    struct Case {
        float share, from, expected;
    };
    // Base speed 2; one frame of 0.05 s.
    for (const Case c :
         {Case{0.1f, 5.0f, 0.0f}, Case{0.19f, 1.0f, 0.0f}, Case{0.9f, 0.0f, 6.0f}, Case{0.95f, 1.0f, 6.0f},
          Case{0.85f, 0.0f, 2.0f * 2.05f}, Case{0.3f, -1.0f, 0.4f}, Case{0.5f, -1.0f, 1.3f}}) {
        SCOPED_TRACE(testing::Message() << c.share << " from " << c.from);
        ride.rideSpeed = c.from;
        ride.UpdateRideSpeed(2.0f, c.share, false);
        EXPECT_NEAR(ride.rideSpeed, c.expected, 1e-4f);
    }
}

// With 0.39 left the factor is 0.38, so a base of 10 gives the target 3.8. Each frame adds 30 ×
// 0.05 = 1.5: 1.5, then 3.0, then 3.8, where 4.5 would overshoot.
TEST_F(RideTest, BetweenATwoAndFourTenthsLeftTheSpeedRisesAtThirtyPerSecond) {
    ride.rideSpeed = 0.0f;
    ride.UpdateRideSpeed(10.0f, 0.39f, false);  // target 3.8
    EXPECT_NEAR(ride.rideSpeed, 1.5f, 1e-5f);
    ride.UpdateRideSpeed(10.0f, 0.39f, false);
    EXPECT_NEAR(ride.rideSpeed, 3.0f, 1e-5f);
    ride.UpdateRideSpeed(10.0f, 0.39f, false);
    EXPECT_NEAR(ride.rideSpeed, 3.8f, 1e-5f) << "stops on the target";
    // From 0.6 on the acceleration is 10: it falls by 0.5 a frame.
    ride.UpdateRideSpeed(1.0f, 0.7f, false);
    EXPECT_NEAR(ride.rideSpeed, 3.3f, 1e-5f);
}

TEST_F(RideTest, RidingMovesTheHeroAlongTheFissureAtTheTableSpeed) {
    At(0.0f);  // all of the fissure ahead: three times its speed
    // The movement is called directly here, without Manage, which would otherwise pick the first
    // segment. Without a segment there is no point ahead to steer for.
    ride.SetCurrentNode(0);
    ride.state = CHeroFissureRideBehavior::kRiding;
    EXPECT_TRUE(ride.RideMovement());
    EXPECT_FLOAT_EQ(ride.rideSpeed, 6.0f);
    EXPECT_NEAR(controller.linear.z, 6.0f, 1e-4f);
    EXPECT_NEAR(controller.linear.x, 0.0f, 1e-5f);
    EXPECT_EQ(ride.orientationMode, 0) << "upright on a straight fissure, no turn ahead";
    At(19.0f);  // a twentieth left: he stops, and the movement fails
    EXPECT_FALSE(ride.RideMovement());
    EXPECT_EQ(ride.rideSpeed, 0.0f);
    EXPECT_EQ(controller.linear.z, 0.0f);
}

TEST_F(RideTest, HitsAreSoftenedByThreeAboveThreeAndAHumanZBlowThrowsTheRiderOff) {
    struct Case {
        int32_t value, expected;
    };
    // Values above 3 lose 3 and have their effect intensity set to -1; a 3 keeps both. The flag
    // 0x2 is set in all three cases, reduced or not. The state is set again for each hit, so no
    // case starts from what the one before left.
    for (const Case c : {Case{5, 2}, Case{3, 3}, Case{4, 1}}) {
        ride.state = CHeroFissureRideBehavior::kHeld;
        CMsgEntHit hit(2, c.value, 0, 1.0f);
        hit.damage.effectIntensity = 0.5f;
        ride.OnMsgHit(nullptr, hit);
        EXPECT_EQ(hit.damage.hitType, c.expected);
        EXPECT_TRUE(hit.flags & 0x2) << c.value;
        EXPECT_EQ(hit.damage.effectIntensity, c.value > 3 ? -1.0f : 0.5f);
    }
    CEntity humanZ;
    humanZ.classDesc = &s_HumanZClass;
    CEntity other;
    other.classDesc = &CEntity::s_ClassDesc;
    struct Blow {
        int32_t state, kind;
        CEntity* sender;
        int32_t expected;
    };
    // A kind 3 blow from the AHZ4 class leads to state 7 from states 1 and 3, but not from 4. The
    // same kind from another sender changes nothing. A kind 1 blow moves state 2 to 9 and leaves
    // state 0 alone.
    for (const Blow b : {Blow{1, 3, &humanZ, 7}, Blow{3, 3, &humanZ, 7}, Blow{2, 3, &other, 2},
                         Blow{4, 3, &humanZ, 4}, Blow{2, 1, &other, 9}, Blow{0, 1, &other, 0}}) {
        SCOPED_TRACE(testing::Message() << "state " << b.state << " kind " << b.kind);
        ride.state = b.state;
        CMsgEntHit hit(b.kind, 1, 0, 1.0f);
        ride.OnMsgHit(b.sender, hit);
        EXPECT_EQ(ride.state, b.expected);
    }
}

TEST_F(RideTest, AThrownOffRiderWhoseClipEndedTakesTheHitUnsoftened) {
    ride.state = CHeroFissureRideBehavior::kThrownBack;
    // LayerDone now answers true, which is what separates this hit from the softened ones: the
    // value 4 stays 4 instead of becoming 1, and flag 0x2 stays clear.
    ride.done = true;
    CMsgEntHit hit(1, 4, 0, 0.0f);
    ride.OnMsgHit(nullptr, hit);
    EXPECT_EQ(hit.damage.hitType, 4);
    EXPECT_FALSE(hit.flags & 0x2);
}

TEST_F(RideTest, MountingAgainstTheFissurePlaysTheBackwardsNodeAndTurnsTheMountFrame) {
    for (const float facing : {1.0f, -1.0f}) {
        At(3.0f);
        // Side and forward are negated together, which is a half turn about the up axis. Negating
        // one alone would mirror the matrix and it would no longer be a rotation.
        hero.worldMatrix.r[0] = {facing, 0, 0, 0};
        hero.worldMatrix.r[2] = {0, 0, facing, 0};
        int32_t start = 0;
        int32_t arguments[2] = {-1, -1};
        // Back to no state, so that the second facing mounts afresh and not from the state the
        // first one left. At z = 3 the hero is over segment 1, which covers 2 to 4, and the mount
        // frame keeps that z while its forward follows his facing.
        ride.state = -1;
        ride.Begin(nullptr, start, arguments);
        ride.EnterState(CHeroFissureRideBehavior::kMounting, -1);
        EXPECT_EQ(ride.mountNode, facing > 0 ? 1500 : 1501);
        EXPECT_FLOAT_EQ(ride.mountFrame.r[2].z, facing);
        EXPECT_FLOAT_EQ(ride.mountFrame.r[3].z, 3.0f);
        EXPECT_EQ(fissure.riderNode, 1) << "registered on the segment under him";
        EXPECT_EQ(fissure.requested, -1.0f);
    }
}

TEST_F(RideTest, SetGripPointStartsTheReachOfTheRecordsHand) {
    struct Case {
        int32_t side, answer, state;
        int64_t node;
    };
    // Side 1 reaches on node 1504 and side 2 on 1503, both in state 4. Sides 0 and 3 are refused:
    // the answer and gripValid are 0, and the ride stays in state 2 on its node 1502.
    for (const Case c :
         {Case{1, 1, 4, 1504}, Case{2, 1, 4, 1503}, Case{0, 0, 2, 1502}, Case{3, 0, 2, 1502}}) {
        SCOPED_TRACE(c.side);
        // An accepted grip leaves the ride reaching, where a further grip is handled differently,
        // so each case goes back to riding first.
        ride.SetStateWithNode(CHeroFissureRideBehavior::kRiding, 1502);
        CFissureGripRecord grip;
        grip.side = c.side;
        EXPECT_EQ(ride.SetGripPoint(grip), c.answer);
        EXPECT_EQ(ride.gripValid, c.answer);
        EXPECT_EQ(ride.state, c.state);
        EXPECT_EQ(ride.stateNode, c.node);
    }
    // Reaching already, another grip is taken as it is.
    ride.SetStateWithNode(CHeroFissureRideBehavior::kReachingGrip, 1504);
    // From riding, side 2 would start node 1503. The node staying at 1504 shows that the new grip
    // is accepted without restarting the reach already under way.
    CFissureGripRecord again;
    again.side = 2;
    EXPECT_EQ(ride.SetGripPoint(again), 1);
    EXPECT_EQ(ride.state, 4);
    EXPECT_EQ(ride.stateNode, 1504);
}

TEST_F(RideTest, TheAnchorHoldsTheHandBackFromTheGripOrigin) {
    // Only the hand's travel from begin to end counts, here 0.5 upwards. The anchor is the grip
    // origin less that travel: (1, 2, 3) becomes (1, 1.5, 3). Taking off the whole end position
    // would give (0.7, 0.5, 2.8).
    ride.params.rightHandBegin = {0.3f, 1.0f, 0.2f, 1};
    ride.params.rightHandEnd = {0.3f, 1.5f, 0.2f, 1};
    CFissureGripRecord grip;
    grip.side = 1;
    grip.matrix.r[3] = {1, 2, 3, 1};
    ride.SetGripPoint(grip);
    EXPECT_NEAR(ride.anchorPoint.x, 1.0f, 1e-5f);
    EXPECT_NEAR(ride.anchorPoint.y, 1.5f, 1e-5f);
    EXPECT_NEAR(ride.anchorPoint.z, 3.0f, 1e-5f);
}

TEST_F(RideTest, AGripArrivesOnlyCloserThanAMillimetreAndTurnedWithinAThirtySecondOfPi) {
    struct Case {
        float distance, turn;
        bool arrived;
    };
    // A thirty-second of pi is about 0.0982, so a turn of 0.09 arrives and 0.1 doesn't. Distance
    // and turn must both be within their limits: the case at distance 0 still fails on its turn.
    for (const Case c : {Case{0.0f, 0.0f, true}, Case{0.0009f, 0.0f, true}, Case{0.0011f, 0.0f, false},
                         Case{0.0f, 0.09f, true}, Case{0.0f, 0.1f, false}}) {
        SCOPED_TRACE(testing::Message() << c.distance << ", " << c.turn);
        At(0.0f);
        controller.transform = hero.worldMatrix;
        // One frame of a turn of `turn` radians about the up axis is left.
        ride.gripFrame = Mat44RotationY(c.turn);
        ride.gripFrame.r[3] = {c.distance, 0, 0, 1};
        // Passed in as the wanted speed and lowered by the call. For 0.0011 m left in a frame of
        // 0.05 s it may be at most 0.022, so the approach can't overshoot the grip.
        float speed = 100.0f;
        EXPECT_EQ(ride.GripApproach(ride.gripFrame.r[3], speed), c.arrived);
        // The turn is about the up axis only, at the rate that ends it within the frame.
        EXPECT_NEAR(controller.angular.x, 0.0f, 1e-4f);
        EXPECT_NEAR(controller.angular.z, 0.0f, 1e-4f);
        // A turn of 0.09 within one frame needs 1.8 radians per second. The sign is left open
        // here; only the size of the rate is checked.
        EXPECT_NEAR(std::fabs(controller.angular.y), c.turn / 0.05f, 1e-2f);
        EXPECT_LE(speed, c.distance / 0.05f + 1e-5f) << "no faster than reaching it in one frame";
    }
}

TEST_F(RideTest, ALeftProposalLeantIntoShowsTheLeftLoopAndOpensTheGrab) {
    ride.state = CHeroFissureRideBehavior::kRiding;
    // The prompts read the proposal kept from the last frame, so the test fills that one directly.
    // Kind 10 is the left grip and kind 11 the right one.
    ride.lastProposal.kind = 10;
    ride.lastProposal.available = 1;
    ride.lean = -1.0f;
    ride.StickPrompts();
    EXPECT_EQ(screen.played, (std::vector<std::string>{"/ ride_fissure_in", "/stick_ride left_loop_pc",
                                                       "/stick_ride/a open"}));
    EXPECT_TRUE(screen.running);
    // leanPrompt remembers what is on screen: 1 and 2 are the right prompt and its loop, 3 and 4
    // the left ones. A full lean gives the loop, here 4, and half a lean gives the plain prompt.
    EXPECT_EQ(ride.leanPrompt, 4);
    EXPECT_EQ(ride.grabPrompt, 1);
    // Leaning less shows only the lean prompt; the grab closes.
    screen.played.clear();
    ride.lean = -0.5f;
    ride.StickPrompts();
    EXPECT_EQ(screen.played,
              (std::vector<std::string>{"/ ride_fissure_in", "/stick_ride left_pc", "/stick_ride/a close"}));
}

TEST_F(RideTest, TheLeanPromptEndsWithTheOutAndItsSidesEndLabel) {
    // No proposal is set, so there is nothing to show and the prompt on screen has to be ended.
    // The grab prompt was never opened, which is why no close is expected.
    ride.state = CHeroFissureRideBehavior::kRiding;
    for (const int32_t shown : {1, 2, 3, 4}) {
        SCOPED_TRACE(shown);
        screen.played.clear();
        ride.leanPrompt = shown;
        ride.StickPrompts();
        EXPECT_EQ(screen.played,
                  (std::vector<std::string>{"/ ride_fissure_out", shown <= 2 ? "/stick_ride right_end_pc"
                                                                             : "/stick_ride left_end_pc"}));
        EXPECT_EQ(ride.leanPrompt, 0);
    }
}

TEST_F(RideTest, APromptThatCannotBeSentIsSentAgainNextFrame) {
    ride.state = CHeroFissureRideBehavior::kRiding;
    ride.lastProposal.kind = 11;
    ride.lastProposal.available = 1;
    ride.lean = 1.0f;
    // The lean prompt goes through and the grab prompt is refused. Each remembers its state by
    // itself, and just when its label was accepted, so the second call sends the grab label alone
    // and doesn't repeat the lean prompt.
    screen.failing = "/stick_ride/a";
    ride.StickPrompts();
    EXPECT_EQ(ride.leanPrompt, 2);
    EXPECT_EQ(ride.grabPrompt, 0) << "the grab prompt was not shown";
    screen.failing.clear();
    screen.played.clear();
    ride.StickPrompts();
    EXPECT_EQ(screen.played, std::vector<std::string>{"/stick_ride/a open"});
    EXPECT_EQ(ride.grabPrompt, 1);
}

TEST_F(RideTest, WithoutAFissureTheRiderTakesTheSecurityExitOnceAndLeavesByHisLocomotion) {
    ride.fissure.Reset();
    ride.state = CHeroFissureRideBehavior::kMounting;
    ride.Manage();
    EXPECT_EQ(ride.state, CHeroFissureRideBehavior::kSecurityExit);
    EXPECT_EQ(ride.stateNode, 1517);
    // Entering a state again would start its time over. One frame on top of 0.4 gives 0.45, which
    // shows that Manage left the running exit alone.
    ride.stateTime = 0.4f;
    ride.Manage();
    EXPECT_FLOAT_EQ(ride.stateTime, 0.45f) << "the exit is not entered again: its time runs on";
}

TEST_F(RideTest, TheLeanEasesBackAtFivePerSecondAndWeighsThePose) {
    int32_t start = 0;
    int32_t arguments[2] = {-1, -1};
    At(0.0f);
    // Begin sets up the three poses that Lean weighs, so it has to run first.
    ride.Begin(nullptr, start, arguments);
    ASSERT_EQ(ride.poseCount, 3);
    ride.lean = -1.0f;
    ride.Lean();  // no stick: the target is 0
    // A frame moves the lean by 5 × 0.05 = 0.25, from -1 to -0.75. The pose weights follow it:
    // 0.75 for the left pose, the remaining 0.25 for the upright one and 0 for the right. From 0.1
    // a full step would pass zero, so it stops there.
    EXPECT_FLOAT_EQ(ride.lean, -0.75f);
    EXPECT_FLOAT_EQ(ride.pose[0].weight, 0.25f);
    EXPECT_FLOAT_EQ(ride.pose[1].weight, 0.75f);
    EXPECT_FLOAT_EQ(ride.pose[2].weight, 0.0f);
    EXPECT_FLOAT_EQ(ride.Lateral(), 0.75f) << "the camera reads a left lean as positive";
    ride.lean = 0.1f;
    ride.Lean();
    EXPECT_FLOAT_EQ(ride.lean, 0.0f) << "stops on the target";
}

TEST_F(RideTest, TheStrugglesPromptIsWithdrawnAfterItsTimeEvenInTheSameState) {
    ride.SetStateWithNode(CHeroFissureRideBehavior::kStruggle, 1515);
    ASSERT_TRUE(ride.strugglePromptActive);
    ride.Manage();
    EXPECT_EQ(ride.leanPrompt, 5);
    EXPECT_EQ(ride.grabPrompt, 3);
    // Past the time the prompt may stay. The state doesn't change here, so withdrawing the prompts
    // on a change of state alone would leave them on screen.
    ride.stateTime = 10.1f;
    ride.Manage();
    EXPECT_FALSE(ride.strugglePromptActive);
    EXPECT_EQ(ride.state, CHeroFissureRideBehavior::kStruggle);
    ride.Manage();
    EXPECT_EQ(screen.played, (std::vector<std::string>{"hide", "hide"}))
        << "both prompts of the struggle end";
}

TEST_F(RideTest, EachStateEntersOnItsNodeAndOnlyTheRideStatesLetTheHeroDodge) {
    // Indexed by state. States 1 and 2 share node 1502, and 4 and 5 share 1503; these are the
    // nodes SetState picks by itself, while a reach for side 1 enters state 4 on 1504 instead.
    constexpr int64_t kNodes[15] = {1500, 1502, 1502, 1505, 1503, 1503, 1507, 1509,
                                    1510, 1512, 1513, 1514, 1515, 1516, 1517};
    for (int32_t s = 0; s < 15; ++s) {
        SCOPED_TRACE(s);
        // Each state is entered from none, so the node it gets doesn't depend on the state before
        // it in the loop.
        ride.state = -1;
        ride.SetState(s);
        EXPECT_EQ(ride.stateNode, kNodes[s]);
        EXPECT_EQ(ride.CurrentStateHasFlags(0x8), s == 1 || s == 2);
        EXPECT_EQ(ride.CurrentStateHasFlags(0x4), s == 10 || s == 13);
    }
}

TEST_F(RideTest, ThrownOffSidewaysPlaysItsVariantOnlyWhileOnTheFissure) {
    struct Case {
        int32_t from;
        bool variant;
        int32_t state;
        int64_t node;
    };
    // States 2, 9 and 0 go to state 8, on node 1510 or, with the variant, 1511. States 6 and 14
    // ignore the call and keep the nodes SetState gave them, 1507 and 1517.
    for (const Case c : {Case{2, false, 8, 1510}, Case{9, true, 8, 1511}, Case{0, true, 8, 1511},
                         Case{6, true, 6, 1507}, Case{14, false, 14, 1517}}) {
        SCOPED_TRACE(c.from);
        ride.state = -1;
        ride.SetState(c.from);
        ride.ThrowOffSideways(c.variant);
        EXPECT_EQ(ride.state, c.state);
        EXPECT_EQ(ride.stateNode, c.node);
    }
}

TEST_F(RideTest, AProposalWithinTheWindowFixesTheSpeedToTheApproach) {
    struct Case {
        float distance, forget;
        bool fixed;
    };
    // Detection at 3 m: the window runs to 9 m.
    for (const Case c : {Case{0.5f, 0.0f, true}, Case{8.9f, 0.0f, true}, Case{9.0f, 0.0f, false},
                         Case{1.0f, 1.0f, false}, Case{0.0f, -1.0f, false}, Case{-1.0f, -2.0f, false}}) {
        SCOPED_TRACE(testing::Message() << c.distance << " forget " << c.forget);
        ride.params.distToForgetHookPoint = c.forget;
        ride.lastProposal.distance = c.distance;
        EXPECT_EQ(ride.FixedSpeedRule(), c.fixed);
    }
}

TEST_F(RideTest, WithinRideDistanceIsAThirdOfTheDistanceToTheNearestSegmentBelowTheLimit) {
    At(5.0f);
    // Set after At, which would put x back to 0. The squared distance to the nearest segment is 9,
    // so the distance is 3 and a third of it is 1; the comparison is strict, so a limit of 1.0
    // fails and 1.01 passes.
    hero.worldMatrix.r[3].x = 3.0f;
    EXPECT_FALSE(ride.IsWithinRideDistance(1.0f));
    EXPECT_TRUE(ride.IsWithinRideDistance(1.01f));
    At(1.0f);  // beside the first segment
    EXPECT_TRUE(ride.IsWithinRideDistance(0.1f));
}

TEST_F(RideTest, WithoutASegmentTheRideTakesTheFirstOneAndHasNoPointAhead) {
    Vec4 point;
    EXPECT_FALSE(ride.PointAlong(2.0f, point));
    // Called in a state other than riding, Manage still picks segment 0 and registers the rider on
    // it. From z = 1, the point two metres ahead is then at z = 3.
    ride.state = CHeroFissureRideBehavior::kHeld;
    ride.Manage();
    EXPECT_EQ(ride.currentNode, 0);
    EXPECT_EQ(fissure.riderNode, 0);
    At(1.0f);
    ASSERT_TRUE(ride.PointAlong(2.0f, point));
    EXPECT_FLOAT_EQ(point.z, 3.0f);
    PolylineFissure empty(0);
    // Clears the segment found above; otherwise Manage would have no reason to look for one on the
    // new fissure.
    ride.SetCurrentNode(-1);
    ride.fissure.Assign(static_cast<CEntity*>(&empty));
    ride.Manage();
    EXPECT_EQ(ride.currentNode, -1) << "a fissure without segments gives none";
    // `empty` is a local and dies before the fixture's destructor runs, so the ride has to let go
    // of it here.
    ride.fissure.Reset();
}

TEST_F(RideTest, OnlyTheGripActionsAreConsidered) {
    ride.state = CHeroFissureRideBehavior::kRiding;
    // 9 and 12 are the neighbours of the two grip kinds, 10 and 11, and so check both ends of the
    // accepted range.
    for (const int32_t kind : {0, 9, 12, 28})
        EXPECT_FALSE(ride.AcceptsHeroAction(kind)) << kind;
}

TEST_F(RideTest, TheNearestProposalOfTheFrameIsKeptAndShiftedToTheLastFrame) {
    CEntity a, b;
    ride.ProposeAction(10, true, &a, 2.0f);
    ride.ProposeAction(11, false, &b, 3.0f);
    // A negative distance is refused, although it is smaller than the 2.0 held. The 3.0 before it
    // was refused for being farther, and the 1.0 below replaces the held one.
    ride.ProposeAction(11, false, &b, -1.0f);
    EXPECT_EQ(ride.proposal.kind, 10);
    ride.ProposeAction(11, false, &b, 1.0f);
    EXPECT_EQ(ride.proposal.kind, 11);
    EXPECT_EQ(ride.proposal.entity.value, &b);
    ride.state = CHeroFissureRideBehavior::kHeld;
    // Manage hands the frame's proposal over to lastProposal and empties `proposal` for the next
    // frame; the prompts and the speed rule read the handed-over one.
    ride.Manage();
    EXPECT_EQ(ride.lastProposal.kind, 11);
    EXPECT_EQ(ride.lastProposal.distance, 1.0f);
    EXPECT_EQ(ride.proposal.kind, -1);
    // Both proposals can refer to `a` and `b`, which are destroyed at the end of this test, before
    // the fixture's own clean-up.
    ride.proposal.Clear();
    ride.lastProposal.Clear();
}

}  // namespace
}  // namespace zorva::test::hero_fissure_ride
