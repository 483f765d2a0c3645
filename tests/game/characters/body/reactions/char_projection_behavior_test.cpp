// The projection behaviour on a character without ragdoll bodies: its body is a recording controller, the
// ground a scripted height under it, the stand-up space, the camera view and the frame time scripted.
#include "game/characters/body/reactions/char_projection_behavior.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/characters/character/character.h"
#include "game/objects/shared_records.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/fake_physics.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::FakeController;

// The ground is a plane at groundY (none when absent) under every ray.
class ScriptedProjection : public CCharProjectionBehavior {
  public:
    // True by default, so a test only clears it to script a fall with nothing below.
    bool hasGround = true;
    float groundY = 0.0f;
    bool spaceFree = true;
    bool inView = false;
    // At 0.1 s a frame the 0.25 s lying time is crossed on the third lying frame, at 0.3 s. The
    // frame counts in the tests below depend on this step.
    float dt = 0.1f;
    // Counts the requests to move the owner to a free position. The controller itself stays where
    // the test put it.
    int moves = 0;

  protected:
    // The ray misses only when the drop to the plane exceeds its length, so a drop exactly as long
    // as the ray still hits. On a miss the hit record is left untouched, and on a hit the normal
    // points straight up.
    bool CastDown(const Vec4& origin, float length, CQueryResult& hit) const override {
        if (!hasGround || origin.y - groundY > length) return false;
        hit.position = {origin.x, groundY, origin.z, 1.0f};
        hit.normal = {0, 1, 0, 0};
        return true;
    }
    bool StandUpSpaceFree() const override { return spaceFree; }
    bool OwnerInCameraView() const override { return inView; }
    void MoveOwnerToFreePosition() override { ++moves; }
    float FrameTime() const override { return dt; }
};

// Holds one character on a recording controller, with the projection under test and a plain
// behaviour to exit to. Both behaviours need their class descriptor and owner before SetBehavior,
// so the constructor sets them by hand.
class ProjectionTest : public ::testing::Test {
  protected:
    ProjectionTest() {
        character.classDesc = &CCharacter::s_ClassDesc;
        character.body = &body;
        body.inWorld = true;
        // ScriptedProjection has no descriptor of its own and runs under that of the class it
        // derives from.
        projection.classDesc = &CCharProjectionBehavior::s_ClassDesc;
        projection.owner = &character;
        exit.classDesc = &CCharacterBehavior::s_ClassDesc;
        exit.owner = &character;
    }
    // Members are destroyed in reverse order, so the two behaviours go before the character.
    // Dropping the running pointer first keeps the character from outliving what it points to.
    ~ProjectionTest() override {
        character.runningBehavior = nullptr;
        character.body = nullptr;
    }
    // The body at height y above the ground, facing the forward axis.
    void Place(float y, const Vec4& forward = {0, 0, 1, 0}) {
        body.matrix = kMat44Identity;
        body.matrix.r[2] = forward;
        body.matrix.r[3] = {0, y, 0, 1};
    }
    // The -1 asks for no particular state, which leaves the choice to the behaviour: the same call
    // ends in state 0, 5 or 6 depending on the ground and the facing.
    void Start() { character.SetBehavior(&projection, -1); }
    // Stops as soon as the projection is exiting, so it may run fewer than n frames, and a
    // finished projection is not driven on.
    void Frames(int n) {
        for (int i = 0; i < n && !projection.exiting; ++i)
            projection.Manage();
    }

    FakeController body{kPhysKindCharacter};
    CCharacter character;
    ScriptedProjection projection;
    CCharacterBehavior exit;
};

TEST_F(ProjectionTest, BeginProjectsNearTheGroundAndFallsFromHeightBySide) {
    struct Case {
        bool ground;
        float height;
        Vec4 forward;
        int32_t state;
        int32_t side;
    };
    const Case cases[] = {
        {true, 4.9f, {0, 0, 1, 0}, 0, 0},          // ground within 5 m
        {true, 5.5f, {0, 0, 1, 0}, 6, 1},          // beyond: forward not downwards, side 1
        {false, 1.0f, {0, -0.6f, 0.8f, 0}, 5, 2},  // none: forward down, side 2
    };
    // Every row gets its own projection, so no timer or measured speed carries over. The running
    // pointer is cleared before the row's projection is destroyed, otherwise the next SetBehavior
    // would start from a dangling one.
    for (const Case& c : cases) {
        ScriptedProjection fresh;
        fresh.classDesc = &CCharProjectionBehavior::s_ClassDesc;
        fresh.owner = &character;
        fresh.hasGround = c.ground;
        character.runningBehavior = nullptr;
        Place(c.height, c.forward);
        character.SetBehavior(&fresh, -1);
        EXPECT_EQ(fresh.state, c.state) << c.height;
        EXPECT_EQ(character.lyingSide, c.side) << c.height;
        character.runningBehavior = nullptr;
    }
}

TEST_F(ProjectionTest, StatesFollowTheGroundAndTheMeasuredSpeedsRowByRow) {
    // 2 m is within the 5 m that keeps a start out of the falling states, yet above the 0.5 m at
    // which the body counts as landed.
    Place(2.0f);
    Start();
    ASSERT_EQ(projection.state, 0);
    Frames(1);
    EXPECT_EQ(projection.state, 0) << "2 m above the ground is above the hit height";
    Place(0.5f);
    Frames(1);
    EXPECT_EQ(projection.state, 1) << "at 0.5 m, facing level: landed A";
    // From rest, a turn takes the measure a third of the way: 9 m/s measures 3.
    body.linear = {9, 0, 0, 0};
    Frames(1);
    EXPECT_EQ(projection.state, 1) << "3 m/s measured is above the lying threshold";
    // Slower than the 3 m/s measured so far, so the filter takes 2.4 as it is and the measure
    // drops below 2.5 within one frame.
    body.linear = {2.4f, 0, 0, 0};
    Frames(1);
    EXPECT_EQ(projection.state, 4) << "below 2.5, forward level: lying on side 1";
    EXPECT_EQ(character.lyingSide, 1);
    // The measure stands at (2.4, 0, 0). A right-angle turn moves it a third of the way to (0, 0,
    // 30), which gives (1.6, 0, 10), about 10.1 m/s and so past the limit of 10.
    body.linear = {0, 0, 30, 0};
    Frames(1);
    EXPECT_NEAR(projection.measuredLinear.z, 10.0f, 1e-4f);
    EXPECT_EQ(projection.state, 0) << "at 10 m/s (4 x 2.5) a lying body is thrown again";

    // Facing away from the ground it lands on B, and lies on side 2 once its forward axis points down.
    body.linear = {0, 0, 0, 0};
    Place(0.3f, {0, 0.6f, 0.8f, 0});
    Frames(1);
    EXPECT_EQ(projection.state, 2);
    Place(0.3f, {0, -0.6f, 0.8f, 0});
    Frames(1);
    EXPECT_EQ(projection.state, 3);
    EXPECT_EQ(character.lyingSide, 2);
}

TEST_F(ProjectionTest, ALyingBodyIsThrownAgainFromFourTimesTheThresholdOnEitherSpeed) {
    struct Case {
        Vec4 linear;  // raw; from rest a turn measures a third of it
        Vec4 angular;
        bool thrown;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {9.99f, 0, 0, 0}, false}, {{0, 0, 0, 0}, {10, 0, 0, 0}, true},
        {{0, 0, 0, 0}, {0, 0, -10, 0}, true},    {{29.9f, 0, 0, 0}, {0, 0, 0, 0}, false},
        {{30, 0, 0, 0}, {0, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        ScriptedProjection fresh;
        fresh.classDesc = &CCharProjectionBehavior::s_ClassDesc;
        fresh.owner = &character;
        fresh.spaceFree = false;
        character.runningBehavior = nullptr;
        // Speeds left from the row before would be measured in the first frames and could keep
        // this body from lying down, so both are zeroed before the behaviour starts.
        body.linear = body.angular = {0, 0, 0, 0};
        Place(0.2f);
        character.SetBehavior(&fresh, -1);
        // The first frame lands the body and the second lays it down. The row's speeds are set
        // only after that, so they meet a body in state 4 with an empty linear measure.
        fresh.Manage();
        fresh.Manage();
        ASSERT_EQ(fresh.state, 4);
        body.linear = c.linear;
        body.angular = c.angular;
        fresh.Manage();
        EXPECT_EQ(fresh.state, c.thrown ? 0 : 4) << c.linear.x << " " << c.angular.x << " " << c.angular.z;
        character.runningBehavior = nullptr;
    }
    body.linear = body.angular = {0, 0, 0, 0};
}

TEST_F(ProjectionTest, WithAnInactiveRagdollTheControllerGivesTheVelocities) {
    CCharacterRagDoll ragdoll;
    // One bone makes the ragdoll present, but it is never activated. The projection must therefore
    // leave its state alone and read the speed from the controller.
    ragdoll.bones.resize(1);
    character.ragDoll = &ragdoll;
    Place(2.0f);
    Start();
    EXPECT_EQ(projection.savedRagdollState, -1) << "nothing to save on an inactive ragdoll";
    body.linear = {9, 0, 0, 0};
    Frames(1);
    EXPECT_NEAR(projection.measuredLinear.x, 3.0f, 1e-5f);
    // The ragdoll is local to this test and is destroyed before the fixture, so the character has
    // to let go of it here.
    character.runningBehavior = nullptr;
    character.ragDoll = nullptr;
}

TEST_F(ProjectionTest, AFallFromHeightLandsWithinTheHitHeightOrProjectsWithinTheProjectHeight) {
    // 8 m is beyond the 5 m start limit and the forward axis is level, so the fall begins in state
    // 6 with side 1.
    Place(8.0f);
    Start();
    ASSERT_EQ(projection.state, 6);
    body.layer = 1;
    Place(2.0f);
    Frames(1);
    EXPECT_EQ(projection.state, 0) << "within 3 m: projected again";
    EXPECT_EQ(body.layer, static_cast<uint32_t>(LookupModeTable(kPhysKindCharacter, false)))
        << "leaving the fall gives the controller its kind's layer";
    // Forces the other falling state while the side is still 1 from the start at 8 m. The facing
    // is level too, but from state 0 a level body lands in state 1, whereas out of this fall it
    // lands in state 2.
    projection.SetState(5);
    Place(0.4f);
    Frames(1);
    EXPECT_EQ(projection.state, 2) << "within 0.5 m, side 1: landed B";
}

TEST_F(ProjectionTest, ALyingBodyStandsUpAfterAQuarterSecondAndHandsOverToItsExit) {
    projection.exitBehavior = &exit;
    Place(0.2f);
    Start();
    Frames(1);  // landed
    Frames(1);  // lying
    ASSERT_EQ(projection.state, 4);
    // The frame that reached state 4 does not count towards the lying time: two more give 0.2 s,
    // and the third gives 0.3 s and passes 0.25.
    Frames(2);
    EXPECT_FALSE(projection.exiting) << "0.2 s of 0.25";
    Frames(1);
    EXPECT_TRUE(projection.exiting);
    EXPECT_EQ(character.runningBehavior, &exit);
}

TEST_F(ProjectionTest, LyingTimeFromTheDataHasNoEffectButTheCharactersOverrideDoes) {
    std::vector<uint8_t> image =
        zorva::test::ItemTree(R"({"name": "LyingTime", "type": "FLOAT", "value": 3.0})");
    projection.Load(nullptr, zorva::test::Root(image));
    EXPECT_FLOAT_EQ(projection.lyingTime, 0.25f);
    // Set before Start, because the time in force is already fixed when the behaviour has begun,
    // before any frame has run.
    character.lyingTimeOverride = 1.0f;
    Place(0.2f);
    Start();
    EXPECT_FLOAT_EQ(projection.lyingTimeInForce, 1.0f);
}

// With no room to stand, the end of the lying time does not finish the projection. A second wait
// follows, longer while the camera sees the character, and then the owner is moved exactly once
// and the projection exits.
TEST_F(ProjectionTest, WithoutStandUpSpaceItWaitsFiveSecondsOutOfViewAndFifteenInView) {
    struct Case {
        bool inView;
        float seconds;  // lying time in the safe timers before the move
    };
    for (const Case c : {Case{false, 5.0f}, Case{true, 15.0f}}) {
        ScriptedProjection fresh;
        fresh.classDesc = &CCharProjectionBehavior::s_ClassDesc;
        fresh.owner = &character;
        fresh.spaceFree = false;
        fresh.inView = c.inView;
        character.runningBehavior = nullptr;
        Place(0.2f);
        character.SetBehavior(&fresh, -1);
        fresh.Manage();
        fresh.Manage();
        ASSERT_EQ(fresh.state, 4);
        int frames = 0;
        // The bound of 1000 frames, 100 s, makes a projection that never exits fail the checks
        // below instead of hanging the test.
        while (!fresh.exiting && frames < 1000) {
            fresh.Manage();
            ++frames;
        }
        // 0.25 s of lying timer (three frames reach it), then the safe timers in frames of 0.1 s.
        const float waited = (frames - 3) * fresh.dt;
        // About 53 frames are expected out of view, (53 - 3) x 0.1 = 5 s, and about 153 in view.
        // The tolerance of one and a half frames absorbs the rounding of the summed steps.
        EXPECT_NEAR(waited, c.seconds, 0.15f) << "in view " << c.inView;
        EXPECT_EQ(fresh.moves, 1);
        character.runningBehavior = nullptr;
    }
}

TEST_F(ProjectionTest, InDieModeTheStateNeverChangesAndItNeverStandsUp) {
    // Set before Start so that it holds from the first state on. At 0.2 m and at rest, an ordinary
    // projection would land, lie and stand up within a few frames.
    projection.dieMode = 1;
    Place(0.2f);
    Start();
    const int32_t first = projection.state;
    // 100 frames are 10 s, far beyond the quarter second of lying.
    for (int i = 0; i < 100; ++i)
        projection.Manage();
    EXPECT_EQ(projection.state, first);
    EXPECT_FALSE(projection.exiting);
}

TEST_F(ProjectionTest, ABodySlidingToRestInOneDirectionComesToLieAndStandsUp) {
    Place(0.2f);
    Start();
    body.linear = {8, 0, 0, 0};
    Frames(1);  // landed, measured 8 m/s
    // A measure that only ever moved by turns would stay high while the body slows in a straight
    // line. As slower speeds are taken as they are, it follows the body down, and at v = 2.0 it is
    // under the 2.5 threshold. The body may then stand up before it has fully stopped, hence the
    // test on exiting.
    for (float v = 8.0f; v > 0.0f && !projection.exiting; v -= 0.5f) {
        body.linear = {v, 0, 0, 0};
        Frames(1);
    }
    body.linear = {0, 0, 0, 0};
    Frames(10);
    EXPECT_TRUE(projection.exiting) << "state " << projection.state << ", measured "
                                    << projection.measuredLinear.x;
}

TEST_F(ProjectionTest, TheBlendOutSeesTheFlightFromTheBody) {
    struct Case {
        Vec4 forward;
        int32_t weight;  // the directional weight a flight along world x fills
    };
    const Case cases[] = {
        {{0, 0, 1, 0}, kBlendLeft},   // facing z: x is the body's own x
        {{1, 0, 0, 0}, kBlendFront},  // facing x, turned about y: flying forwards
        {{-1, 0, 0, 0}, kBlendBack},  // facing -x: flying backwards
    };
    for (const Case& c : cases) {
        ScriptedProjection fresh;
        fresh.classDesc = &CCharProjectionBehavior::s_ClassDesc;
        fresh.owner = &character;
        character.runningBehavior = nullptr;
        body.linear = {0, 0, 0, 0};
        Place(2.0f, c.forward);
        // A frame turned about y: its x axis is up x forward.
        body.matrix.r[0] = {c.forward.z, 0, -c.forward.x, 0};
        character.SetBehavior(&fresh, -1);
        body.linear = {0, 6, 0, 0};
        fresh.Manage();  // a turn from rest: measured (0, 2, 0)
        // The horizontal speed comes second, so the measure still holds some of the climb: x moves
        // from 0 to 10 and y from 2 to 4/3.
        body.linear = {30, 0, 0, 0};
        fresh.Manage();  // another: measured (10, 4/3, 0)
        EXPECT_GT(fresh.blendOut[c.weight], 0.0f) << c.forward.x;
        // Only the four horizontal weights are compared. The remaining upward 4/3 may legitimately
        // fill the upward weight.
        for (int32_t w : {kBlendLeft, kBlendRight, kBlendFront, kBlendBack})
            if (w != c.weight) {
                EXPECT_EQ(fresh.blendOut[w], 0.0f) << c.forward.x << " weight " << w;
            }
        character.runningBehavior = nullptr;
    }
}

TEST(ProjectionVelocityFilter, TurnsMoveAThirdOfTheWaySlowerBodiesAreTakenAsTheyAre) {
    struct Case {
        Vec4 measured, raw, expected;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {3, 0, 0, 0}, {1, 0, 0, 0}},  // empty measure points along z: a turn
        {{2, 0, 0, 0}, {3, 0, 0, 0}, {2, 0, 0, 0}},  // faster in the same direction: kept
        {{3, 0, 0, 0}, {0, 6, 0, 0}, {2, 2, 0, 0}},  // a right-angle turn
        {{3, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}},  // slower: taken as it is
        {{3, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},  // stopped dead
        {{0, 0, 1, 0}, {0, 0, 0.0005f, 0}, {0, 0, 0.0005f, 0}},
        {{0, 0, 0.0005f, 0}, {0.001f, 0, 0, 0}, {0, 0, 0.0005f, 0}},  // 0.001 m/s is not moving

    };
    for (const Case& c : cases) {
        // A turn gives measured + (raw - measured) / 3 for each component: (3, 0, 0) towards (0,
        // 6, 0) becomes (2, 2, 0).
        const Vec4 out = FilterMeasuredVelocity(c.measured, c.raw);
        EXPECT_NEAR(out.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(out.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(out.z, c.expected.z, 1e-5f);
    }
}

TEST(ProjectionBlendOut, DirectionGainAndRateGiveTheSevenWeights) {
    const float r = 1.0f / std::sqrt(2.0f);
    float w[kBlendOutCount];
    // With rate 0 and no current weights the result is reached at once. Each axis holds half of
    // the squared unit direction, so the directional total of 0.5 splits into 0.25 and 0.25, and
    // Neutral takes the other 0.5.
    ComputeBlendOut({r, r, 0, 0}, kMat44Identity, 2.0f, 0.0f, 0.0f, nullptr, w);
    EXPECT_NEAR(w[kBlendLeft], 0.25f, 1e-6f);
    EXPECT_NEAR(w[kBlendUp], 0.25f, 1e-6f);
    EXPECT_NEAR(w[kBlendNeutral], 0.5f, 1e-6f);
    EXPECT_EQ(w[kBlendRight] + w[kBlendDown] + w[kBlendFront] + w[kBlendBack], 0.0f);

    // A zero velocity has no direction to share out, so everything has to go to Neutral rather
    // than to a division by zero.
    for (const Vec4 zero : {Vec4{0, 0, 0, 0}}) {
        ComputeBlendOut(zero, kMat44Identity, 2.0f, 0.0f, 0.0f, nullptr, w);
        EXPECT_EQ(w[kBlendNeutral], 1.0f);
    }
    ComputeBlendOut({0, 0, -4, 0}, kMat44Identity, 0.0f, 0.0f, 0.0f, nullptr, w);
    EXPECT_EQ(w[kBlendNeutral], 1.0f) << "no gain";

    // Fast backwards through a frame turned half round: front, full share.
    const Mat44 turned = Mat44RotationY(3.14159265f);
    ComputeBlendOut({0, 0, -4, 0}, turned, 2.0f, 0.0f, 0.0f, nullptr, w);
    EXPECT_NEAR(w[kBlendFront], 1.0f, 1e-5f);
    EXPECT_NEAR(w[kBlendNeutral], 0.0f, 1e-6f);

    // At 20/s over 0.01 s each directional weight moves 0.2 at most; Neutral is what is left.
    const float current[kBlendOutCount] = {1, 0, 0, 0, 0, 0, 0};
    // Speed 4 and gain 2 aim at a full Front weight, as in the turned case above, but the step is
    // limited to 20 x 0.01 = 0.2.
    ComputeBlendOut({0, 0, 4, 0}, kMat44Identity, 2.0f, 20.0f, 0.01f, current, w);
    EXPECT_NEAR(w[kBlendFront], 0.2f, 1e-6f);
    EXPECT_NEAR(w[kBlendNeutral], 0.8f, 1e-6f);
}

TEST(ProjectionDescriptor, SevenStatesPlayFiveHundredOneToSevenOnACharacter) {
    const CBehaviorClassDesc& d = CCharProjectionBehavior::s_ClassDesc;
    EXPECT_EQ(d.code, MakeClassCode("CCPR"));
    EXPECT_EQ(d.parent, &CCharacterBehavior::s_ClassDesc);
    EXPECT_EQ(d.entityClass, &CCharacter::s_ClassDesc);
    EXPECT_EQ(d.defaultStartState, 0);
    // Fatal on purpose: the loop below dereferences seven records and must not run on a shorter
    // table.
    ASSERT_EQ(d.stateCount, 7);
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(static_cast<const CActorBehaviorStateRecord*>(d.GetStateRecord(i))->value, 501 + i);
    EXPECT_EQ(d.GetStateRecord(-1), nullptr);
}

}  // namespace
