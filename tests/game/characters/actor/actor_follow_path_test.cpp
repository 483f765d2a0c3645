#include "game/characters/actor/actor_follow_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/objects/actors/actor_entity.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/engine/anim/anm_builders.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/actors/anim_driver_fake.h"
#include "tests/game/objects/fake_physics.h"
#include "tests/game/objects/objects_fixture.h"
#include "tools/content/animation/clip_builder.h"
#include "tools/content/json.h"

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

// The "DATA" block of a clip with three parameter values, as a bank holds it.
zorva::test::AlignedBlock ThreeValueClip() {
    JsonValue form;
    std::string why;
    EXPECT_TRUE(
        ParseJson(R"({"id": 5, "once": 1, "loop": 1, "channels": [], "values": [0, 0, 0]})", &form, &why))
        << why;
    std::vector<uint8_t> item;
    EXPECT_TRUE(BuildClip(form, &item, &why)) << why;
    uint32_t header = 0, size = 0;
    std::memcpy(&header, item.data() + 4, 4);
    std::memcpy(&size, item.data() + 12 + header, 4);
    return zorva::test::AlignedBlock(
        std::vector<uint8_t>(item.data() + 16 + header, item.data() + 16 + header + size));
}

// The three-value animation the layer plays follows the speed along the path: one metre a frame against the
// nominal 10 m/s is nominal in frames of 0.1 s and half of it in frames of 0.2 s; at the end it rests on
// the slowest. The same holds on the way to a script's destination.
TEST_F(ActorFollowPathTest, TheLayersAnimationIsWeightedByTheSpeedAlongThePath) {
    zorva::test::Calls calls;
    zorva::test::FakeDriver driver{calls};
    const zorva::test::AlignedBlock clip = ThreeValueClip();
    CAnimRef ref;
    uint32_t values[3] = {};
    ref.animation = clip.data();
    ref.values = values;
    ASSERT_EQ(ref.ValueCount(), 3u);
    actor.animation = &driver;
    auto weights = [&values] {
        std::vector<float> w(3);
        std::memcpy(w.data(), values, sizeof values);
        return w;
    };
    motion.length = 10;
    Begin();
    driver.layerRef = &ref;  // the state's animation 27 is in no list: the test's reference stands for it
    Frames(1);
    EXPECT_EQ(weights(), (std::vector<float>{0, 0, 1}));
    frameTime = 0.2f;
    Frames(1);
    EXPECT_EQ(weights(), (std::vector<float>{0, 1, 0}));
    follow.SetFollowDestination(true, 2.0f);  // four metres along: one more step
    frameTime = 0.1f;
    Frames(1);
    EXPECT_EQ(weights(), (std::vector<float>{0, 0, 1}));
    follow.SetFollowDestination(false, 0.0f);
    frameTime = 0.1f;
    Frames(7);
    ASSERT_EQ(follow.state, CActorFollowPathBehavior::kFinished);
    driver.layerRef = &ref;  // the finished state played its 27 as well
    Frames(1);
    EXPECT_EQ(weights(), (std::vector<float>{1, 0, 0}));
    actor.animation = nullptr;
}

// Load reads the keys, "PathDescription" through the installed path reader; "PreRotation" defaults to a
// quarter turn.
StraightMotion* s_readMotion = nullptr;
IFollowedPathMotion* ReadStraight(CResourceBank*, const oxXMBNode&) {
    return s_readMotion;
}

TEST_F(ActorFollowPathTest, LoadReadsTheKeysAndThePathThroughTheReader) {
    zorva::test::FakeBanks banks;
    s_readMotion = &motion;
    SetPathMotionReader(&ReadStraight);
    std::vector<uint8_t> image = zorva::test::ItemTree(
        R"({"name": "Options", "type": "SINT32", "array": true, "values": [1]},
           {"name": "PathDescription", "type": "PathMotion", "children": []},
           {"name": "DraggedBody", "type": "UINT64", "value": "0x1234"},
           {"name": "PreRotation", "type": "FLOAT", "value": 0.5},
           {"name": "LayerId", "type": "SINT32", "value": 2})");
    CActorFollowPathBehavior loaded;
    loaded.Load(nullptr, zorva::test::Root(image));
    EXPECT_EQ(loaded.options, 1u);
    EXPECT_EQ(loaded.motion, &motion);
    EXPECT_EQ(loaded.draggedBodyId, 0x1234u);
    EXPECT_FLOAT_EQ(loaded.preRotation, 0.5f);
    EXPECT_EQ(loaded.layerId, 2) << "the actor behaviour's keys first";
    std::vector<uint8_t> empty = zorva::test::ItemTree(R"({"name": "Other", "type": "SINT32", "value": 0})");
    CActorFollowPathBehavior bare;
    bare.Load(nullptr, zorva::test::Root(empty));
    EXPECT_EQ(bare.motion, nullptr) << "no path description, no motion";
    EXPECT_FLOAT_EQ(bare.preRotation, 1.5707964f);
    EXPECT_EQ(bare.options, 0u);
    SetPathMotionReader(nullptr);
    bare.ClearRuntime();
    loaded.motion = nullptr;
    loaded.ClearRuntime();
}

// A teleport needs a destination; without a motion nothing moves and nothing fails.
TEST_F(ActorFollowPathTest, TeleportNeedsADestinationAndNoMotionMovesNothing) {
    motion.length = 10;
    Begin();
    follow.TeleportToFollowDestination();
    EXPECT_FLOAT_EQ(motion.current, 0.0f);
    follow.SetFollowDestination(true, 2.5f);
    follow.TeleportToFollowDestination();
    EXPECT_FLOAT_EQ(motion.current, 5.0f);
    EXPECT_FLOAT_EQ(body.matrix.r[3].x, 5.0f);
    follow.motion = nullptr;
    body.matrix = kMat44Identity;
    Frames(2);
    EXPECT_FLOAT_EQ(body.matrix.r[3].x, 0.0f);
    follow.TeleportToFollowDestination();
    EXPECT_EQ(actor.finished, 0);
}

}  // namespace
