/*
 * Drives an entity's transform, its body and the out-of-world check against fake physics objects
 * that record what they are told. In the matrices used here row 1 is up, row 2 is front and row 3
 * is the position. The fixture binds a frame time of one second, so a count of frames equals a
 * count of seconds. Several tests set state bits directly to choose the path taken through the
 * entity's code.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/motions/cinematic_props.h"
#include "game/objects/motions/path_motion.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/shared_records.h"
#include "tests/game/objects/fake_physics.h"

namespace {

using zorva::test::FakeController;
using zorva::test::FakeWorld;

class CountingEntity : public CEntity {
  public:
    CountingEntity() { classDesc = &CEntity::s_ClassDesc; }
    int32_t OnMsgEntDie(CEntity* sender, CMsgEntDie& death) override {
        EXPECT_EQ(sender, this);
        deathTypes.push_back(death.deathType);
        return 1;
    }
    void OnCollisionIgnored(CEntity&) override { ++ignored; }
    std::vector<int32_t> deathTypes;
    int ignored = 0;
};

class EntityTransformTest : public ::testing::Test {
  protected:
    EntityTransformTest() { BindObjectHost(&frameTime, nullptr, nullptr); }
    ~EntityTransformTest() override { BindObjectHost(nullptr, nullptr, nullptr); }

    float frameTime = 1.0f;
    FakeWorld world;
    CountingEntity entity;
};

// The start rotation turns only about the up axis, so aligning has nothing to tilt back: the front
// row must match the plain one, and the axes must stay unit length with the first two
// perpendicular.
TEST_F(EntityTransformTest, StartMatrixAlignedKeepsTheTranslation) {
    entity.position = {1, 2, 3, 1};
    entity.rotation = Vec4AsQuat(QuatAsVec4(QuatFromAxisAngle({0, 1, 0, 0}, 0.5f)));
    Mat44 plain, aligned;
    entity.GetStartMatrix(plain, false);
    entity.GetStartMatrix(aligned, true);
    EXPECT_EQ(plain.r[3].x, 1.0f);
    EXPECT_EQ(aligned.r[3].z, 3.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(aligned.r[2].x, plain.r[2].x, 1e-6f);
        EXPECT_NEAR(Vec4DotXYZ(aligned.r[i], aligned.r[i]), 1.0f, 1e-5f);
    }
    EXPECT_NEAR(Vec4DotXYZ(aligned.r[0], aligned.r[1]), 0.0f, 1e-6f);
}

TEST_F(EntityTransformTest, SetMatrixMovesTheBodyOnlyWhenAsked) {
    FakeController body;
    entity.body = &body;
    entity.SetMatrix(Mat44SetTranslation({1, 0, 0, 1}), false);
    EXPECT_EQ(body.matrixSets, 0);
    entity.SetPosition({0, 5, 0, 1}, true);
    EXPECT_EQ(body.matrixSets, 1);
    EXPECT_EQ(body.matrix.r[3].y, 5.0f);
    EXPECT_EQ(entity.worldMatrix.r[3].y, 5.0f);
}

// A tilt of 0.7 about X would leave cos 0.7, about 0.76, in the up row's y; the exact 1 shows that
// the tilt was dropped while the position was kept.
TEST_F(EntityTransformTest, CharacterBodyTakesOnlyTheTranslationUpright) {
    FakeController body(kPhysKindCharacter);
    entity.body = &body;
    Mat44 tilted = Mat44RotationX(0.7f);
    tilted.r[3] = {4, 5, 6, 1};
    entity.SetMatrixWithBody(tilted);
    EXPECT_EQ(entity.worldMatrix.r[1].y, 1.0f);
    EXPECT_EQ(entity.worldMatrix.r[3].x, 4.0f);
    EXPECT_EQ(body.matrix.r[3].z, 6.0f);
    entity.stateFlags |= 0x2;  // frozen: the whole matrix
    entity.SetMatrixWithBody(tilted);
    EXPECT_EQ(Mat44NearlyEqual(entity.worldMatrix, tilted), 0);
}

// With front on x and up on y, row 0 is up cross front, (0, 1, 0) x (1, 0, 0) = (0, 0, -1), hence
// the -1 in its z.
TEST_F(EntityTransformTest, SetFrontDirectionTurnsAboutUp) {
    entity.SetFrontDirection({1, 0, 0, 0});
    EXPECT_NEAR(entity.worldMatrix.r[2].x, 1.0f, 1e-6f);
    EXPECT_NEAR(entity.worldMatrix.r[1].y, 1.0f, 1e-6f);
    EXPECT_NEAR(entity.worldMatrix.r[0].z, -1.0f, 1e-6f);
}

// A refusal leaves the matrix where it was. The entity has no body here, yet the world is asked
// once per call, so two queries are on record after one refused and one accepted move.
TEST_F(EntityTransformTest, MoveBodyToAsksWhetherItFits) {
    const Mat44 there = Mat44SetTranslation({7, 0, 0, 1});
    world.fits = false;
    EXPECT_FALSE(entity.MoveBodyTo(there));
    EXPECT_EQ(entity.worldMatrix.r[3].x, 0.0f);
    world.fits = true;
    EXPECT_TRUE(entity.MoveBodyTo(there));
    EXPECT_EQ(entity.worldMatrix.r[3].x, 7.0f);
    ASSERT_EQ(world.overlapQueries.size(), 2u);
    EXPECT_EQ(world.overlapQueries[0].value, 5);
    EXPECT_EQ(world.overlapQueries[0].filterWord, 7u);
}

TEST_F(EntityTransformTest, SyncMatrixFromBody) {
    FakeController body;
    entity.body = &body;
    // A changed transform is pushed to the body once.
    entity.worldMatrix = Mat44SetTranslation({1, 0, 0, 1});
    // Bit 0x800 marks a transform the body has not received yet; the sync pushes it and clears the
    // bit, so the next sync reads from the body instead.
    entity.stateFlags |= 0x800;
    entity.SyncMatrixFromBody();
    EXPECT_EQ(body.matrix.r[3].x, 1.0f);
    EXPECT_EQ(entity.stateFlags & 0x800, 0u);
    // A body that moved is followed; a frozen entity is not.
    body.matrix = Mat44SetTranslation({2, 0, 0, 1});
    entity.stateFlags |= 0x2;
    entity.SyncMatrixFromBody();
    EXPECT_EQ(entity.worldMatrix.r[3].x, 1.0f);
    entity.stateFlags &= ~0x2u;
    entity.SyncMatrixFromBody();
    EXPECT_EQ(entity.worldMatrix.r[3].x, 2.0f);
    EXPECT_EQ(body.matrixSets, 1);
}

// A turn of 0.3 about Z is pure tilt, so nothing of it may survive. Row 0 is also brought back to
// unit length: dropping its y alone would leave x at cos 0.3, about 0.955.
TEST_F(EntityTransformTest, CharacterBodyMatrixIsTakenUpright) {
    FakeController body(kPhysKindCharacter);
    entity.body = &body;
    body.matrix = Mat44RotationZ(0.3f);
    body.matrix.r[3] = {0, 3, 0, 1};
    entity.SyncMatrixFromBody();
    EXPECT_EQ(entity.worldMatrix.r[0].y, 0.0f);
    EXPECT_EQ(entity.worldMatrix.r[1].x, 0.0f);
    EXPECT_EQ(entity.worldMatrix.r[1].y, 1.0f);
    EXPECT_NEAR(entity.worldMatrix.r[0].x, 1.0f, 1e-6f);
    EXPECT_EQ(entity.worldMatrix.r[3].y, 3.0f);
}

// The entity world that records which bodies listen for the impact effects.
class ImpactListeningWorld : public CEntityWorld {
  public:
    void ListenForImpacts(CEntity&, oxPhysController& controller, bool listen) override {
        calls.push_back({&controller, listen});
    }
    std::vector<std::pair<oxPhysController*, bool>> calls;
};

TEST_F(EntityTransformTest, ImpactThresholdPutsTheImpactListenerOnTheBodyAndTakesItOff) {
    ImpactListeningWorld impacts;
    SetEntityWorld(&impacts);
    FakeController body;
    entity.SetImpactThreshold(2.0f);  // no body: nothing to listen on
    EXPECT_TRUE(impacts.calls.empty());
    entity.body = &body;
    entity.SetImpactThreshold(2.0f);
    EXPECT_EQ(entity.bodyParameter, 4.0f);
    entity.SetImpactThreshold(0.0f);
    SetEntityWorld(nullptr);
    const std::vector<std::pair<oxPhysController*, bool>> expected = {{&body, true}, {&body, false}};
    EXPECT_EQ(impacts.calls, expected);
}

// The list is indexed by motion type 0 to 8, so type 2 gives 5 and type 7 gives 13. A type below
// the range gets 1 rather than a read before the table.
TEST(BodyQuality, TableByMotionType) {
    const int32_t expected[] = {3, 3, 5, 7, 7, 3, 1, 13, 1};
    for (int32_t type = 0; type < 9; ++type)
        EXPECT_EQ(LookupModeTable(type, false), expected[type]) << type;
    EXPECT_EQ(LookupModeTable(-1, false), 1);
}

// Without a body the request is ignored. With one, it is due ten seconds after the bound clock:
// 100 + 10 = 110.
TEST_F(EntityTransformTest, ScheduledBodyChangeIsDueInTenSeconds) {
    float now = 100.0f;
    BindGameAbsoluteTime(&now);
    entity.ScheduleBodyChange(3);
    EXPECT_FALSE(entity.HasScheduledBodyChange());  // no rigid body
    FakeController body;
    entity.body = &body;
    entity.ScheduleBodyChange(3);
    EXPECT_TRUE(entity.HasScheduledBodyChange());
    EXPECT_EQ(entity.scheduledBodyChangeTime, 110.0f);
    EXPECT_EQ(entity.scheduledBodyChangeArgument, 3);
    BindGameAbsoluteTime(nullptr);
}

// Manage applies a change that has fallen due to a rigid body of its own; a body driven by an owner
// keeps it waiting, and without a rigid body the schedule just ends.
TEST_F(EntityTransformTest, ManageAppliesTheScheduledBodyChangeWhenDue) {
    float now = 100.0f;
    // The clock is bound by address, so assigning to now moves time; it must be unbound before now
    // goes out of scope.
    BindGameAbsoluteTime(&now);
    FakeController body;
    body.quality = 2;
    body.motionType = 6;
    entity.body = &body;
    entity.ScheduleBodyChange(1);
    now = 109.0f;
    entity.Manage();
    EXPECT_EQ(body.quality, 2);
    EXPECT_TRUE(entity.HasScheduledBodyChange());
    now = 110.0f;
    body.owner = 1;
    entity.Manage();
    EXPECT_EQ(body.quality, 2);  // waits for its owner to let go
    EXPECT_TRUE(entity.HasScheduledBodyChange());
    body.owner = 0;
    entity.Manage();
    EXPECT_EQ(body.quality, 1);     // the kept quality word back
    EXPECT_EQ(body.motionType, 6);  // its motion left alone
    EXPECT_FALSE(entity.HasScheduledBodyChange());

    // Scheduled at 110 and due at 120, so 200 is well past it. The schedule ends without reaching
    // the body, whose quality keeps the 1 from before instead of the new argument 0.
    entity.ScheduleBodyChange(0);
    entity.body = nullptr;
    now = 200.0f;
    entity.Manage();
    EXPECT_FALSE(entity.HasScheduledBodyChange());
    EXPECT_EQ(body.quality, 1);
    BindGameAbsoluteTime(nullptr);
}

TEST_F(EntityTransformTest, PlaceSafelyWithAMatrixMovesTheBodyThere) {
    const Mat44 there = Mat44SetTranslation({3, 0, 0, 1});
    world.fits = true;
    EXPECT_TRUE(entity.PlaceSafely(&there));
    EXPECT_EQ(entity.worldMatrix.r[3].x, 3.0f);
    world.fits = false;
    const Mat44 blocked = Mat44SetTranslation({5, 0, 0, 1});
    EXPECT_FALSE(entity.PlaceSafely(&blocked));
    EXPECT_FALSE(entity.PlaceSafely(nullptr));  // placing by the camera's view needs the camera manager
    EXPECT_EQ(entity.worldMatrix.r[3].x, 3.0f);
}

// Entering copies the entity's matrix to the body and clears its velocity, so it does not go on
// with the speed it had before. Bit 0x10 stands for being in the world. Leaving clears that bit
// and also a pending push, 0x800.
TEST_F(EntityTransformTest, BodyEntersAndLeavesTheWorld) {
    FakeController body;
    body.flags = kPhysOutOfWorld;
    body.linear = {1, 1, 1, 0};
    entity.body = &body;
    entity.worldMatrix = Mat44SetTranslation({0, 9, 0, 1});
    entity.AddBodyToWorld();
    EXPECT_TRUE(body.inWorld);
    EXPECT_EQ(entity.stateFlags & 0x10, 0x10u);
    EXPECT_EQ(body.matrix.r[3].y, 9.0f);
    EXPECT_EQ(body.linear.x, 0.0f);
    entity.stateFlags |= 0x800;
    entity.RemoveBodyFromWorld();
    EXPECT_FALSE(body.inWorld);
    EXPECT_EQ(body.flags & kPhysOutOfWorld, kPhysOutOfWorld);
    EXPECT_EQ(entity.stateFlags & (0x10 | 0x800), 0u);
}

// Both entities need a body. Ignoring adds an exception while the filter lets the two layers
// collide, and tells both entities. Once the pair 1, 2 is blocked, ignoring returns false, while
// restoring removes the exception and returns true. A body with its collisions disabled makes
// restoring fail again.
TEST_F(EntityTransformTest, CollisionExceptionsFollowTheFilter) {
    CountingEntity other;
    FakeController a, b;
    a.layer = 1;
    b.layer = 2;
    entity.body = &a;
    EXPECT_FALSE(entity.IgnoreCollisionWith(other, 0));  // the other has no body
    other.body = &b;
    EXPECT_FALSE(entity.RestoreCollisionWith(other, 0));  // the filter lets them collide
    EXPECT_TRUE(entity.IgnoreCollisionWith(other, 0));
    EXPECT_EQ(world.exceptions.size(), 1u);
    EXPECT_EQ(entity.ignored, 1);
    EXPECT_EQ(other.ignored, 1);
    world.blocked.insert({1, 2});
    EXPECT_FALSE(entity.IgnoreCollisionWith(other, 0));
    EXPECT_TRUE(entity.RestoreCollisionWith(other, 0));
    EXPECT_EQ(world.removed.size(), 1u);
    b.flags |= kPhysCollisionsDisabled;
    EXPECT_FALSE(entity.RestoreCollisionWith(other, 0));
}

class OutOfWorldTest : public EntityTransformTest {
  protected:
    OutOfWorldTest() {
        body.inWorld = true;
        entity.body = &body;
    }
    // A test may leave cinViews[0] pointing at its own local view, which is gone by now; this
    // clears it before the entity is destroyed.
    ~OutOfWorldTest() override { entity.cinViews[0] = nullptr; }

    FakeController body;
};

// The limit is strict: exactly -1 does not count as falling. Twenty frames of one second would
// otherwise pass the fifteen allowed.
TEST_F(OutOfWorldTest, FallingAtExactlyMinusOneAccumulatesNothing) {
    body.linear = {0, -1.0f, 0, 0};
    for (int i = 0; i < 20; ++i)
        entity.OutOfWorldCheck();
    EXPECT_EQ(entity.fallingTimer, 0.0f);
    EXPECT_TRUE(entity.deathTypes.empty());
}

// Fifteen frames bring the timer to exactly 15, which is still allowed; the sixteenth makes it 16
// and sends one death.
TEST_F(OutOfWorldTest, FallingFastForMoreThanFifteenSecondsKills) {
    body.linear = {0, -1.01f, 0, 0};
    for (int i = 0; i < 15; ++i)
        entity.OutOfWorldCheck();
    EXPECT_EQ(entity.fallingTimer, 15.0f);
    EXPECT_TRUE(entity.deathTypes.empty());
    entity.OutOfWorldCheck();
    EXPECT_EQ(entity.deathTypes, std::vector<int32_t>{9});
}

// The timer goes back to 0 and is not just held: it stood at 1 before the cinematic frame. The
// driven frame starts from 0, where a counted frame would leave 1.
TEST_F(OutOfWorldTest, FallingTimeStopsInACinematicOrWhenDriven) {
    body.linear = {0, -5.0f, 0, 0};
    entity.OutOfWorldCheck();
    EXPECT_EQ(entity.fallingTimer, 1.0f);
    CCinEntityState view;
    view.active = 1;
    entity.cinViews[0] = &view;
    entity.OutOfWorldCheck();
    EXPECT_EQ(entity.fallingTimer, 0.0f);
    entity.cinViews[0] = nullptr;
    body.owner = 1;
    entity.OutOfWorldCheck();
    EXPECT_EQ(entity.fallingTimer, 0.0f);
}

TEST_F(OutOfWorldTest, OutsideTheWorldBoxKillsAtOnceEvenInACinematic) {
    CCinEntityState view;
    view.active = 1;
    entity.cinViews[0] = &view;
    entity.worldMatrix.r[3] = {0, -101, 0, 1};
    entity.OutOfWorldCheck();
    EXPECT_EQ(entity.deathTypes, std::vector<int32_t>{9});
}

}  // namespace

namespace {

struct FixedPath : IPathMotion {
    Mat44 CurrentMatrix() const override { return matrix; }
    bool HasPathData() const override { return hasData; }
    Mat44 matrix = Mat44SetTranslation({4, 0, 0, 1});
    bool hasData = true;
};

// Stores what it is given and never moves by itself. The velocities start at 9, so both a new
// value and a reset to 0 can be told from no call at all.
struct FakeKitBody : IPhysicsKitBody {
    Mat44 GetTransform() const override { return transform; }
    void SetTransform(const Mat44& t) override { transform = t; }
    void SetLinearVelocity(const Vec4& v) override { linear = v; }
    void SetAngularVelocity(const Vec4& v) override { angular = v; }
    Mat44 transform = kMat44Identity;
    Vec4 linear = {9, 9, 9, 0};
    Vec4 angular = {9, 9, 9, 0};
};

// The part, not the entity's origin, has to land on the path. The part sits at (0, 1, 0) from the
// origin and the path at (4, 0, 0), so the entity goes to (4, -1, 0).
TEST_F(EntityTransformTest, BodyMotionPutsThePartOnThePath) {
    FakeController body;
    body.partMatrix = Mat44SetTranslation({0, 1, 0, 1});
    entity.body = &body;
    FixedPath path;
    entity.SetBodyMotion(path, 77);
    EXPECT_EQ(body.calls, (std::vector<std::string>{"mode 2", "stop", "drive 2 77"}));
    EXPECT_EQ(entity.worldMatrix.r[3].x, 4.0f);
    EXPECT_EQ(entity.worldMatrix.r[3].y, -1.0f);  // the part one unit up lands on the path
    body.calls.clear();
    entity.SetBodyVelocity(77);
    entity.SetBodyVelocity(0);
    EXPECT_EQ(body.calls, (std::vector<std::string>{"release 77", "stop"}));
}

TEST_F(EntityTransformTest, PlaceBodyMovesOverTheFrameOrAtOnce) {
    FixedPath path;
    entity.PlaceBody(path, 0.0f, nullptr);  // no body: placed at once
    EXPECT_EQ(entity.worldMatrix.r[3].x, 4.0f);
    FakeController body;
    entity.body = &body;
    FakeKitBody dragged;
    // The entity already stands at x 4 but the dragged body is still at 0, so the speed comes from
    // the dragged body's own distance: 4 / 1 = 4.
    entity.PlaceBody(path, 0.0f, &dragged);
    EXPECT_FLOAT_EQ(dragged.linear.x, 4.0f);  // 4 units over the 1 s frame
    EXPECT_EQ(entity.stateFlags & 0x4, 0x4u);
    entity.PlaceBody(path, 0.0f, nullptr);
    EXPECT_EQ(body.calls, std::vector<std::string>{"move 1.000000"});
    // Snapping sets the transform at once and clears the velocity of 4 left by the step before.
    entity.SnapBodyToPath(path, &dragged);
    EXPECT_EQ(dragged.linear.x, 0.0f);
    EXPECT_EQ(dragged.transform.r[3].x, 4.0f);
    path.hasData = false;
    body.linear = {1, 0, 0, 0};
    entity.FollowPathOrStop(path, nullptr);
    EXPECT_EQ(body.linear.x, 0.0f);
}

}  // namespace
