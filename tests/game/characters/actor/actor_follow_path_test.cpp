#include "game/characters/actor/actor_follow_path.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/objects/actors/actor_entity.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/game/objects/fake_physics.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

// Speeds against the nominal speed 2: the weights of a two- and a three-value animation; any other value
// count is left alone.
TEST(PathSpeedWeights, FollowTheSpeedAlongThePathAgainstTheNominalSpeed) {
    struct Case {
        float nominal, speed;
        uint32_t count;
        bool set;
        float w0, w1, w2;
    };
    const Case cases[] = {
        {2, 1, 3, true, 0, 1, 0},           // half speed: all on the middle animation
        {2, 2, 3, true, 0, 0, 1},           // nominal speed: all on the fastest
        {2, 0, 3, true, 1, 0, 0},           // standing: all on the slowest
        {2, 0.5f, 3, true, 0.5f, 0.5f, 0},  // a quarter: between slowest and middle
        {2, 1.5f, 3, true, 0, 0.5f, 0.5f},  // three quarters: between middle and fastest
        {2, 9, 3, true, 0, 0, 1},           // faster than nominal is limited to it
        {2, -1, 3, true, 1, 0, 0},          // backwards is standing
        {2, 0.5f, 2, true, 0.75f, 0.25f, -7},
        {0, 1, 3, true, 1, 0, 0},  // no nominal speed: standing
        {2, 1, 1, false, -7, -7, -7},
        {2, 1, 4, false, -7, -7, -7},
    };
    for (const Case& c : cases) {
        float w[3] = {-7, -7, -7};
        EXPECT_EQ(PathSpeedWeights(c.nominal, c.speed, c.count, w), c.set) << c.speed << " of " << c.nominal;
        EXPECT_FLOAT_EQ(w[0], c.w0) << c.speed << " of " << c.nominal << ", " << c.count << " values";
        EXPECT_FLOAT_EQ(w[1], c.w1) << c.speed << " of " << c.nominal << ", " << c.count << " values";
        EXPECT_FLOAT_EQ(w[2], c.w2) << c.speed << " of " << c.nominal << ", " << c.count << " values";
    }
}

// A straight path along x, one metre a frame, that ends after `length` frames.
class StraightMotion : public IFollowedPathMotion {
  public:
    Mat44 CurrentMatrix() const override { return Mat44SetTranslation({current, 0, 0, 1}); }
    bool HasPathData() const override { return hasPath; }
    void Resolve(CResourceBank*) override {}
    void Restart() override { current = previous = 0; }
    void SyncTime(float) override {
        previous = current;
        if (current < length) current += 1;
    }
    bool IsFinished() const override { return current >= length; }
    Vec4 LinearVelocity() const override { return {1, 2, 3, 0}; }
    Vec4 AngularVelocity() const override { return {0, 1, 0, 0}; }
    float CurrentDistance() const override { return current; }
    float CurrentTime() const override { return current * 0.5f; }
    float TotalLength() const override { return length; }
    float TotalTime() const override { return length * 0.5f; }
    void ClearPath() override {}
    const CAnimPath* FollowedPath() const override { return nullptr; }
    int32_t WaypointIndex() const override { return static_cast<int32_t>(current); }
    bool MoveTowardsTime(float, float time) override {
        previous = current;
        const float target = time * 2.0f;
        current += current < target ? 1.0f : current > target ? -1.0f : 0.0f;
        return current == target;
    }
    void JumpToTime(float time) override { current = time * 2.0f; }
    void SetSpeed(float) override {}
    float StepLength() const override { return std::fabs(current - previous); }
    float NominalSpeed() const override { return 10.0f; }
    bool HasPlacementMatrix() const override { return placed; }

    float current = 0, previous = 0, length = 3;
    bool hasPath = true;
    bool placed = false;
};

struct PathActor : CActorEntity {
    PathActor() { classDesc = &CActorEntity::s_ClassDesc; }
    int32_t OnMsgPathFinished(CEntity* sender, CMsgEntPathFinished&) override {
        ++finished;
        lastSender = sender;
        return 1;
    }
    int finished = 0;
    CEntity* lastSender = nullptr;
};

class ActorFollowPathTest : public zorva::test::ObjectModelTest {
  protected:
    ActorFollowPathTest() {
        frameTime = 0.1f;
        body.inWorld = true;
        actor.body = &body;
        follow.classDesc = &CActorFollowPathBehavior::s_ClassDesc;
        follow.owner = &actor;
        follow.motion = &motion;
    }
    ~ActorFollowPathTest() override { actor.body = nullptr; }

    void Begin() {
        int32_t startState = CActorFollowPathBehavior::kFollowing;
        int32_t arguments[2] = {-1, -1};
        follow.Begin(nullptr, startState, arguments);
        follow.SetState(startState);
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i)
            follow.Update();
    }

    zorva::test::FakeController body;
    PathActor actor;
    StraightMotion motion;
    CActorFollowPathBehavior follow;
};

TEST_F(ActorFollowPathTest, ClassRecordsAndDefaults) {
    const CBehaviorClassDesc& d = CActorFollowPathBehavior::s_ClassDesc;
    EXPECT_EQ(d.code, MakeClassCode("AFPA"));
    EXPECT_EQ(d.parent, &CActorBehavior::s_ClassDesc);
    EXPECT_EQ(d.entityClass, &CActorEntity::s_ClassDesc);
    ASSERT_EQ(d.stateCount, 2u);
    for (int32_t s = 0; s < 2; ++s)
        EXPECT_EQ(static_cast<const CActorBehaviorStateRecord*>(d.GetStateRecord(s))->value, 27) << s;
    EXPECT_FLOAT_EQ(CActorFollowPathBehavior().preRotation, 1.5707964f);
}

// The body is placed on the path every frame, a quarter turn about the vertical axis by default; at the end
// it keeps the path's end velocities, the behaviour enters state 1 and "EPFI" reaches the owner once.
TEST_F(ActorFollowPathTest, CarriesTheBodyAlongThePathAndReportsTheEndOnce) {
    Begin();
    Frames(2);
    EXPECT_FLOAT_EQ(body.matrix.r[3].x, 2.0f);
    EXPECT_NEAR(body.matrix.r[0].x, 0.0f, 1e-6f) << "turned a quarter about y";
    EXPECT_NEAR(std::fabs(body.matrix.r[0].z), 1.0f, 1e-6f);
    EXPECT_NEAR(body.matrix.r[1].y, 1.0f, 1e-6f) << "the vertical axis stays";
    EXPECT_EQ(actor.finished, 0);
    Frames(4);
    EXPECT_EQ(actor.finished, 1);
    EXPECT_EQ(actor.lastSender, &actor);
    EXPECT_EQ(follow.state, CActorFollowPathBehavior::kFinished);
    EXPECT_FLOAT_EQ(body.matrix.r[3].x, 3.0f);
    EXPECT_EQ(body.linear.y, 2.0f);
    EXPECT_EQ(body.angular.y, 1.0f);
    EXPECT_EQ(follow.FollowPathState(), IScriptPathFollower::kScriptStopped) << "scripts see it stopped";
}

TEST_F(ActorFollowPathTest, OptionsBitZeroStopsTheBodyAtTheEnd) {
    follow.options = CActorFollowPathBehavior::kStopAtEnd;
    Begin();
    Frames(3);
    ASSERT_EQ(actor.finished, 1);
    EXPECT_EQ(body.linear.y, 0.0f);
    EXPECT_EQ(body.angular.y, 0.0f);
}

TEST_F(ActorFollowPathTest, PreRotationZeroKeepsThePathsFrame) {
    follow.preRotation = 0.0f;
    Begin();
    Frames(1);
    EXPECT_FLOAT_EQ(body.matrix.r[0].x, 1.0f);
    EXPECT_FLOAT_EQ(body.matrix.r[3].x, 1.0f);
}

// After the end, only a path with a placement of its own carries the body on.
TEST_F(ActorFollowPathTest, AfterTheEndOnlyAPlacedPathKeepsCarryingTheBody) {
    Begin();
    Frames(3);
    ASSERT_EQ(follow.state, CActorFollowPathBehavior::kFinished);
    const uint32_t before = body.matrixSets;
    body.matrix = kMat44Identity;
    Frames(2);
    EXPECT_FLOAT_EQ(body.matrix.r[3].x, 0.0f) << "left where the physics puts it";
    motion.placed = true;
    Frames(1);
    EXPECT_FLOAT_EQ(body.matrix.r[3].x, 3.0f);
    EXPECT_EQ(body.matrixSets, before) << "moved over the frame, not teleported";
}

TEST_F(ActorFollowPathTest, BeginLetsTheOwnerIntoTheUpdatePassAndEndTakesItBack) {
    Begin();
    EXPECT_NE(actor.permissionsC & 0x4u, 0u);
    EXPECT_TRUE(follow.listAdded);
    follow.End(nullptr);
    EXPECT_EQ(actor.permissionsC & 0x4u, 0u);
    EXPECT_FALSE(follow.listAdded);
    EXPECT_EQ(body.calls.back(), "stop");
}

TEST_F(ActorFollowPathTest, DistanceAndTimeAlongThePath) {
    motion.current = 2;
    EXPECT_FLOAT_EQ(follow.GetPathDistance(false), 2.0f);
    EXPECT_FLOAT_EQ(follow.GetPathDistance(true), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(follow.GetPathTime(false), 1.0f);
    EXPECT_FLOAT_EQ(follow.GetPathTime(true), 1.0f / 1.5f);
    EXPECT_FLOAT_EQ(follow.FollowedDistance(true), 2.0f / 3.0f) << "what scripts read";
    motion.length = 0;  // no totals: the plain values
    EXPECT_FLOAT_EQ(follow.GetPathDistance(true), 2.0f);
    motion.hasPath = false;
    EXPECT_EQ(follow.GetPathDistance(false), 0.0f);
    EXPECT_EQ(follow.GetPathTime(true), 0.0f);
    follow.motion = nullptr;
    EXPECT_EQ(follow.GetPathTime(false), 0.0f);
}

// Scripts pause the follower (it holds where it stands until the pause has lasted), and send it to a
// destination along the path, where it stops.
TEST_F(ActorFollowPathTest, ScriptsPauseItAndSendItToADestination) {
    motion.length = 10;
    Begin();
    Frames(1);
    follow.FollowPathPause(0.25f);
    Frames(2);
    EXPECT_FLOAT_EQ(motion.current, 1.0f) << "paused";
    EXPECT_EQ(follow.FollowPathState(), IScriptPathFollower::kScriptPaused);
    Frames(1);
    EXPECT_EQ(follow.FollowPathState(), IScriptPathFollower::kScriptMoving) << "0.3 s passed";
    follow.SetFollowDestination(true, 1.5f);  // three metres along
    Frames(3);
    EXPECT_FLOAT_EQ(motion.current, 3.0f);
    EXPECT_EQ(follow.FollowPathState(), IScriptPathFollower::kScriptStopped);
    EXPECT_FLOAT_EQ(body.matrix.r[3].x, 3.0f);
    EXPECT_EQ(actor.finished, 0);
}

}  // namespace
