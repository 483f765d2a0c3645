// The flock entity spawns one swarm on its plane's element while it is in update list 3 and follows the
// swarm's centre; the path behaviour reaches its path, then steers the swarm at the speed the path point
// moves.
#include "game/effects/boids/flock/boid_flock_entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/lighting/shaderz/shaderz_system.h"
#include "game/lighting/shaderz_element.h"
#include "game/objects/objects_fixture.h"
#include "game/objects/registry/manager.h"
#include "game/world/scene/anim_path.h"

namespace {

// Leaves w out, so the same check serves positions, where w is 1, and steering vectors, where it
// is 0.
void ExpectVec(const Vec4& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-4f);
    EXPECT_NEAR(v.y, y, 1e-4f);
    EXPECT_NEAR(v.z, z, 1e-4f);
}

// A flat 4 x 4 patch of points 1 unit apart from the origin, owned by a swarm.
struct Plane {
    Plane() {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                // Point r * 4 + c lies at (c, 0, r), so the patch covers 0 to 3 in both x and z.
                // The tests below rely on this to tell on the surface from off it.
                points.insert(points.end(), {float(c), 0.0f, float(r), 1.0f});
                normals.insert(normals.end(), {0.0f, 1.0f, 0.0f, 0.0f});
            }
        cells.resize(16);
        element.name = "Patch";
        // The addresses are taken once the vectors have their final size; a later insertion could
        // move the data and leave the element with stale pointers.
        element.points = reinterpret_cast<const uint8_t*>(points.data());
        element.pointCount = 16;
        element.normals = reinterpret_cast<const uint8_t*>(normals.data());
        element.normalCount = 16;
        element.cells = cells.data();
        element.cellCount = 16;
        swarm.name = "Swarm";
        element.system = &swarm;
        EXPECT_TRUE(element.Init());
        item = IdItem{1, &element};
        swarm.elementIds = IdArray{1, 1, &item};
        swarm.flock.Init(&swarm);
    }
    // The order matters. The swarms go first, while the flock that holds their markers is intact.
    // The owner is then cleared so that emptying the flock reports to nobody, and the id array is
    // emptied because its single item is a member of this struct.
    ~Plane() {
        swarm.swarms.ReleaseAll();
        swarm.flock.owner = nullptr;
        swarm.flock.RemoveAll();
        swarm.elementIds = IdArray();
        element.Term();
    }
    std::vector<float> points, normals;
    std::vector<CShaderZCell> cells;
    CShaderZElement element;
    IdItem item;
    // Declared last and therefore destroyed first, while the item, element and point data it
    // refers to still exist.
    CShaderZSystem swarm;
};

// A straight path from (0, 0, 0) to (4, 0, 0) in 2 s, linear between its two keys.
struct StraightPath {
    // The path points into this object's own arrays, so the object must stay where it is and
    // outlive any motion bound to it. At t seconds the point is at x = 2t.
    explicit StraightPath(int32_t wrap) {
        path.wrapMode = wrap;
        path.totalDuration = 2.0f;
        path.totalLength = 4.0f;
        path.positionTimes = {2, 2, reinterpret_cast<uint8_t*>(times)};
        path.positionDistances = {2, 2, reinterpret_cast<uint8_t*>(distances)};
        path.positions = {2, 2, reinterpret_cast<uint8_t*>(points)};
    }
    float times[2] = {0.0f, 2.0f};
    float distances[2] = {0.0f, 4.0f};
    float points[8] = {0, 0, 0, 1, 4, 0, 0, 1};
    CAnimPath path;
};

// Entity, behaviour and manager are wired together by hand. The plane is declared before them and
// so outlives them, which lets a swarm still held at the end be released into it.
class BoidFlockTest : public zorva::test::ObjectModelTest {
  protected:
    BoidFlockTest() {
        entity.classDesc = &CBoidFlockEntity::s_ClassDesc;
        entity.name = "Flock";
        entity.SetManager(&manager);
        entity.stateFlags |= kEntityEnabled;
        entity.permissionsC = kAllClientLists;
        // Row 3 is the position. This one is over the patch, so a swarm spawned here can have a
        // marker.
        entity.worldMatrix.r[3] = {1, 0, 1, 1};
        behavior.owner = &entity;
    }
    ~BoidFlockTest() override {
        // Leaving the list gives back the swarm, and has to happen while the entity still has its
        // manager.
        if (entity.IsInList(CBoidFlockEntity::kFlockList)) entity.LeaveList(CBoidFlockEntity::kFlockList);
        entity.SetManager(nullptr);
        behavior.owner = nullptr;
    }
    // The behaviour on the path from its start, in the state.
    void Follow(StraightPath& path, int32_t state) {
        // The motion keeps using the path after this call, so the path has to live through the
        // steps that follow. A test that wants another place on it sets currentValue afterwards.
        behavior.motion.Bind(&path.path);
        behavior.state = state;
    }
    Plane plane;
    CManager manager{17, "flock test"};
    CBoidFlockEntity entity;
    CBoidFlockPathBehavior behavior;
};

TEST_F(BoidFlockTest, JoiningListThreeSpawnsOneSwarmAtTheEntityAndASecondJoinSpawnsNothing) {
    entity.ShaderZPlane = &plane.swarm;
    ASSERT_TRUE(entity.JoinList(CBoidFlockEntity::kFlockList));
    ASSERT_NE(entity.Flock, nullptr);
    ExpectVec(entity.Flock->centre, 1, 0, 1);
    ASSERT_NE(entity.Flock->marker, nullptr);
    EXPECT_EQ(entity.Flock->marker->kind, kBoidTarget) << "the swarm's creatures chase it";
    EXPECT_EQ(entity.Flock->marker->lifetime, -1.0f);
    EXPECT_EQ(plane.swarm.flock.targetCount, 1);
    EXPECT_EQ(plane.swarm.flock.creatureCount, 0);
    CShaderZSwarm* first = entity.Flock;
    // Out of the list without the flock's release, then in again: the flock it has is kept.
    ASSERT_TRUE(entity.CActorEntity::LeaveList(CBoidFlockEntity::kFlockList));
    // The qualified call above ran the base class's LeaveList and skipped the flock's release, so
    // Flock is still set. Spawning here regardless would make the count 2 and lose the first
    // swarm's handle.
    ASSERT_TRUE(entity.JoinList(CBoidFlockEntity::kFlockList));
    EXPECT_EQ(entity.Flock, first);
    EXPECT_EQ(plane.swarm.swarms.Count(), 1);
    EXPECT_EQ(plane.swarm.flock.targetCount, 1);
}

TEST_F(BoidFlockTest, LeavingListThreeReleasesTheSwarmAndItsMarker) {
    entity.ShaderZPlane = &plane.swarm;
    ASSERT_TRUE(entity.JoinList(CBoidFlockEntity::kFlockList));
    ASSERT_TRUE(entity.LeaveList(CBoidFlockEntity::kFlockList));
    // The handle is cleared along with the release; otherwise the next join would take the old
    // pointer for a flock it still has.
    EXPECT_EQ(entity.Flock, nullptr);
    EXPECT_EQ(plane.swarm.swarms.Count(), 0);
    EXPECT_EQ(plane.swarm.flock.targetCount, 0);
    // Joined again, it has a flock again.
    ASSERT_TRUE(entity.JoinList(CBoidFlockEntity::kFlockList));
    EXPECT_NE(entity.Flock, nullptr);
}

TEST_F(BoidFlockTest, WithoutAPlaneOrAUsableElementNoSwarmIsSpawned) {
    // Joining succeeds without a plane: a missing flock is no reason to keep the entity out of the
    // list, and leaving again copes with having none.
    ASSERT_TRUE(entity.JoinList(CBoidFlockEntity::kFlockList));
    EXPECT_EQ(entity.Flock, nullptr);
    ASSERT_TRUE(entity.LeaveList(CBoidFlockEntity::kFlockList));
    entity.ShaderZPlane = &plane.swarm;
    // Now there is a plane, but its one id entry leads to no element, which gives the same result.
    plane.item.object = nullptr;
    ASSERT_TRUE(entity.JoinList(CBoidFlockEntity::kFlockList));
    EXPECT_EQ(entity.Flock, nullptr);
    EXPECT_EQ(plane.swarm.swarms.Count(), 0);
}

TEST_F(BoidFlockTest, TheSwarmMovesByItsSteeringAndTheEntityFollowsItsCentre) {
    entity.ShaderZPlane = &plane.swarm;
    ASSERT_TRUE(entity.JoinList(CBoidFlockEntity::kFlockList));
    entity.Flock->steering = {2, 0, -1, 0};
    plane.swarm.swarms.Update(0.5f);
    // From (1, 0, 1) by half of (2, 0, -1). The marker is moved in the same update, so the
    // creatures' target and the centre agree.
    ExpectVec(entity.Flock->centre, 2, 0, 0.5f);
    ExpectVec(entity.Flock->marker->position, 2, 0, 0.5f);
    // The entity takes over the centre in Manage, not when the swarm moves, so it shows the new
    // place once this has run after the swarms' update.
    entity.Manage();
    ExpectVec(entity.worldMatrix.r[3], 2, 0, 0.5f);
}

TEST_F(BoidFlockTest, OffTheSurfaceTheSwarmHasNoMarkerAndBackOnItGetsOneAgain) {
    entity.ShaderZPlane = &plane.swarm;
    entity.worldMatrix.r[3] = {6, 0, 1, 1};  // beside the patch
    ASSERT_TRUE(entity.JoinList(CBoidFlockEntity::kFlockList));
    ASSERT_NE(entity.Flock, nullptr);
    // The swarm exists without a marker: being off the surface costs it the marker, not its life.
    EXPECT_EQ(entity.Flock->marker, nullptr);
    EXPECT_EQ(plane.swarm.flock.targetCount, 0);
    entity.Flock->steering = {-4, 0, 0, 0};
    plane.swarm.swarms.Update(1.0f);  // at (2, 0, 1): over the patch
    ASSERT_NE(entity.Flock->marker, nullptr);
    ExpectVec(entity.Flock->marker->position, 2, 0, 1);
    EXPECT_EQ(plane.swarm.flock.targetCount, 1);
    plane.swarm.swarms.Update(1.0f);  // at (-2, 0, 1): off it again
    EXPECT_EQ(entity.Flock->marker, nullptr);
    EXPECT_EQ(plane.swarm.flock.targetCount, 0);
    // The centre moves on by the steering whether or not there is surface below it, which is how
    // it could come back over the patch at all.
    ExpectVec(entity.Flock->centre, -2, 0, 1);
}

TEST_F(BoidFlockTest, ASwarmTheFlockDroppedIsForgottenAndAReleasedHandleIsNotReleasedAgain) {
    entity.ShaderZPlane = &plane.swarm;
    ASSERT_TRUE(entity.JoinList(CBoidFlockEntity::kFlockList));
    CShaderZSwarm* swarm = entity.Flock;
    plane.swarm.flock.RemoveAll();
    // The flock reports the removal and the swarm drops its pointer, so it is not left with a boid
    // that no longer exists.
    EXPECT_EQ(swarm->marker, nullptr);
    plane.swarm.swarms.Update(0.1f);
    // Unlike a marker lost by leaving the surface, which is made anew on return, this one stays
    // gone although the centre is still over the patch.
    EXPECT_EQ(swarm->marker, nullptr) << "a marker the flock removed is not made again";
    EXPECT_TRUE(plane.swarm.swarms.ReleaseSwarm(swarm));
    // The entity still holds this pointer and gives it up once more when the fixture takes it out
    // of the list, so a repeated release has to be refused without effect.
    EXPECT_FALSE(plane.swarm.swarms.ReleaseSwarm(swarm));
    CShaderZSwarm outside;
    EXPECT_FALSE(plane.swarm.swarms.ReleaseSwarm(&outside));
    EXPECT_FALSE(plane.swarm.swarms.ReleaseSwarm(nullptr));
}

// The switch needs a distance below 10 x dt. With dt = 0 that is 0 < 0, which fails even on the
// very spot.
TEST_F(BoidFlockTest, WithAFrameTimeOfZeroThePathIsNeverReached) {
    StraightPath path(CAnimPath::kClamp);
    entity.ShaderZPlane = &plane.swarm;
    ASSERT_TRUE(entity.JoinList(CBoidFlockEntity::kFlockList));
    entity.worldMatrix.r[3] = {0, 0, 0, 1};  // even standing on the path's point
    Follow(path, CBoidFlockPathBehavior::kReach);
    for (int i = 0; i < 5; ++i)
        behavior.Step(0.0f);
    EXPECT_EQ(behavior.state, CBoidFlockPathBehavior::kReach);
}

TEST_F(BoidFlockTest, ReachingThePathSteersAtTenUnitsASecondAndSwitchesWithinOneFramesReach) {
    struct Case {
        Vec4 origin;
        float dt;
        int32_t wrap;
        bool finished;
        int32_t state;
    };
    const Case cases[] = {
        {{0, 0, 3, 1}, 0.1f, CAnimPath::kClamp, false, CBoidFlockPathBehavior::kReach},      // 3 > 1
        {{0, 0, 0.9f, 1}, 0.1f, CAnimPath::kClamp, false, CBoidFlockPathBehavior::kFollow},  // 0.9 < 1
        {{0, 0, 0.9f, 1}, 0.1f, CAnimPath::kLoop, false, CBoidFlockPathBehavior::kFollow},
        {{4, 0, 0.5f, 1}, 0.1f, CAnimPath::kClamp, true, CBoidFlockPathBehavior::kDone},   // at its end
        {{0, 0, 0.5f, 1}, 0.1f, CAnimPath::kLoop, true, CBoidFlockPathBehavior::kFollow},  // a loop has none
    };
    entity.ShaderZPlane = &plane.swarm;
    ASSERT_TRUE(entity.JoinList(CBoidFlockEntity::kFlockList));
    for (const Case& c : cases) {
        StraightPath path(c.wrap);
        entity.worldMatrix.r[3] = c.origin;
        Follow(path, CBoidFlockPathBehavior::kReach);
        // Set after Follow, which puts the motion at its start. At 2.0 the clamped path has its
        // point at (4, 0, 0), 0.5 from the origin of that case, and is finished, so the state goes
        // straight to done. The loop is back at (0, 0, 0), also 0.5 away, and goes on to follow.
        if (c.finished) behavior.motion.currentValue = 2.0f;
        behavior.Step(c.dt);
        EXPECT_EQ(behavior.state, c.state) << c.origin.z << " wrap " << c.wrap;
        // d = P - O normalised, times 10.
        const Vec4 p = behavior.motion.GetCurrentPosition();
        const Vec4 d = {p.x - c.origin.x, p.y - c.origin.y, p.z - c.origin.z, 0};
        const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // The steering has length 10 in the frame that switches state too. In the first case the
        // direction is (0, 0, -1), which gives (0, 0, -10).
        ExpectVec(entity.Flock->steering, d.x / l * 10.0f, d.y / l * 10.0f, d.z / l * 10.0f);
    }
}

TEST_F(BoidFlockTest, FollowingSteersTowardsTheNewPointAtTheSpeedThePointMoves) {
    StraightPath path(CAnimPath::kClamp);
    entity.ShaderZPlane = &plane.swarm;
    ASSERT_TRUE(entity.JoinList(CBoidFlockEntity::kFlockList));
    entity.worldMatrix.r[3] = {0, 0, 1, 1};
    Follow(path, CBoidFlockPathBehavior::kFollow);
    behavior.motion.currentValue = 0.5f;
    behavior.Step(0.25f);
    // The value from before the step is kept, since the speed comes from the distance between the
    // old and the new point.
    EXPECT_FLOAT_EQ(behavior.previousValue, 0.5f);
    EXPECT_FLOAT_EQ(behavior.motion.currentValue, 0.75f);
    // The point went from (1, 0, 0) to (1.5, 0, 0): 0.5 in 0.25 s.
    EXPECT_FLOAT_EQ(behavior.speed, 2.0f);
    const float l = std::sqrt(1.5f * 1.5f + 1.0f);
    // The direction runs from the entity at (0, 0, 1) to the new point (1.5, 0, 0), not to the old
    // one: (1.5, 0, -1) / 1.803 x 2, about (1.664, 0, -1.109).
    ExpectVec(entity.Flock->steering, 1.5f / l * 2.0f, 0, -1.0f / l * 2.0f);
    EXPECT_EQ(behavior.state, CBoidFlockPathBehavior::kFollow);
}

TEST_F(BoidFlockTest, AtAClampedEndTheSteeringIsKeptAndWithoutAFlockNoneIsWritten) {
    StraightPath path(CAnimPath::kClamp);
    entity.ShaderZPlane = &plane.swarm;
    ASSERT_TRUE(entity.JoinList(CBoidFlockEntity::kFlockList));
    Follow(path, CBoidFlockPathBehavior::kFollow);
    behavior.motion.currentValue = 1.9f;
    // A vector the path could not produce, so finding it again proves that nothing was written.
    entity.Flock->steering = {7, 8, 9, 0};
    behavior.Step(0.25f);  // reaches the end in this frame
    ExpectVec(entity.Flock->steering, 7, 8, 9);
    EXPECT_EQ(behavior.state, CBoidFlockPathBehavior::kFollow);
    behavior.Step(0.25f);
    // The first step added 0.25 to 1.9 and passed the end at 2.0. The value is stored as it came
    // out, not cut back to 2.0, and the second step sees the end and adds nothing.
    EXPECT_FLOAT_EQ(behavior.motion.currentValue, 2.15f) << "the end is not advanced past again";
    ExpectVec(entity.Flock->steering, 7, 8, 9);
    // No flock: the motion still advances.
    ASSERT_TRUE(entity.LeaveList(CBoidFlockEntity::kFlockList));
    StraightPath open(CAnimPath::kLoop);
    // Binding the looping path starts the motion afresh, so the 0.5 below is this step's time and
    // nothing left over from 2.15.
    Follow(open, CBoidFlockPathBehavior::kFollow);
    behavior.Step(0.5f);
    EXPECT_FLOAT_EQ(behavior.motion.currentValue, 0.5f);
}

TEST_F(BoidFlockTest, ResetTakesTheMotionBackToItsStart) {
    StraightPath path(CAnimPath::kLoop);
    Follow(path, CBoidFlockPathBehavior::kFollow);
    behavior.motion.currentValue = 1.5f;
    behavior.previousValue = 1.25f;
    // Both values have to go back. An old previousValue beside a restarted motion would describe a
    // stretch of path that was never travelled.
    behavior.Reset();
    EXPECT_EQ(behavior.motion.currentValue, behavior.motion.startValue);
    EXPECT_EQ(behavior.previousValue, 0.0f);
}

TEST_F(BoidFlockTest, ResetReleasesTheSwarmAndTheManagedBehaviourStepsByTheFrameTime) {
    entity.ShaderZPlane = &plane.swarm;
    ASSERT_TRUE(entity.JoinList(CBoidFlockEntity::kFlockList));
    // A reset gives up the swarm just as leaving the list does, marker included.
    entity.Reset();
    EXPECT_EQ(entity.Flock, nullptr);
    EXPECT_EQ(plane.swarm.swarms.Count(), 0);
    EXPECT_EQ(plane.swarm.flock.targetCount, 0);
    StraightPath path(CAnimPath::kLoop);
    Follow(path, CBoidFlockPathBehavior::kFollow);
    frameTime = 0.25f;
    // Manage takes its time step from the frame time set above. The entity has no flock by now, so
    // the advance of the motion is what shows the step.
    behavior.Manage();
    EXPECT_FLOAT_EQ(behavior.motion.currentValue, 0.25f);
}

TEST_F(BoidFlockTest, AFollowingFrameWithoutTimeKeepsTheSpeedItHad) {
    StraightPath path(CAnimPath::kLoop);
    entity.ShaderZPlane = &plane.swarm;
    ASSERT_TRUE(entity.JoinList(CBoidFlockEntity::kFlockList));
    entity.worldMatrix.r[3] = {0, 0, 1, 1};
    Follow(path, CBoidFlockPathBehavior::kFollow);
    behavior.Step(0.25f);
    ASSERT_FLOAT_EQ(behavior.speed, 2.0f);
    // No time and no distance would make the speed 0 / 0, which is not a number and would spread
    // into the steering. The speed of the last timed frame, 0.5 / 0.25 = 2, is kept instead.
    behavior.Step(0.0f);
    EXPECT_FLOAT_EQ(behavior.speed, 2.0f);
    EXPECT_TRUE(std::isfinite(entity.Flock->steering.x));
}

TEST_F(BoidFlockTest, TheSwarmKeepsItsMarkerWhenOtherBoidsLeaveAndRefusesAForeignElement) {
    entity.ShaderZPlane = &plane.swarm;
    ASSERT_TRUE(entity.JoinList(CBoidFlockEntity::kFlockList));
    // A light's repelling marker: the flock tells its owner when it goes.
    CShaderZBoid* repeller = plane.element.SpawnBoid(kBoidRepeller, {2, 0, 2, 1}, -1.0f, 1.0f);
    ASSERT_NE(repeller, nullptr);
    plane.swarm.flock.Remove(repeller);
    // The owner hears of each boid that goes, so the swarm has to compare it with its own marker
    // and keep that one when another boid left.
    ASSERT_NE(entity.Flock->marker, nullptr);
    plane.swarm.swarms.Update(0.1f);
    // The update neither dropped the marker nor added a second.
    EXPECT_EQ(plane.swarm.flock.targetCount, 1);
    EXPECT_EQ(plane.swarm.swarms.SpawnShaderZSwarm({1, 0, 1, 1}, 0, nullptr, kBoidTarget, -1.0f, 1.0f),
              nullptr);
    CShaderZElement loose;
    // A real element is refused as well when it does not belong to this system. Each of the two
    // refusals logs one message, hence the count of 2 below.
    EXPECT_EQ(plane.swarm.swarms.SpawnShaderZSwarm({1, 0, 1, 1}, 0, &loose, kBoidTarget, -1.0f, 1.0f),
              nullptr);
    EXPECT_EQ(plane.swarm.swarms.Count(), 1);
    EXPECT_EQ(std::count_if(sink.texts.begin(), sink.texts.end(),
                            [](const std::string& t) {
                                return t.find("no element of this swarm") != std::string::npos;
                            }),
              2);
}

TEST(BoidFlockClasses, FactoriesGivenNoMemoryMakeNothing) {
    // The factories build in memory handed to them, so null has to come back as null and not be
    // constructed on.
    EXPECT_EQ(CBoidFlockEntity::s_ClassDesc.factory(nullptr), nullptr);
    EXPECT_EQ(CBoidFlockPathBehavior::s_ClassDesc.factory(nullptr), nullptr);
    // One for each state the steps above go through: reach, follow and done.
    EXPECT_EQ(int(CBoidFlockPathBehavior::s_ClassDesc.stateCount), 3);
    EXPECT_EQ(CBoidFlockBehavior::s_FamilyDesc.defaultStartState, -1);
    EXPECT_EQ(CBoidFlockBehavior::s_FamilyDesc.size, 0u);
}

}  // namespace
