/*
 * Exercises the conversion of one frame's animated root movement into velocities for the actor's
 * body, together with the weight, bone and name helpers that belong to it. Fakes stand in for the
 * animation player and the physics body. The motion tests set the driver's root matrices, call the
 * function and read either the returned vectors or what the controller was given. A frame time of
 * half a second doubles every displacement, which explains most expected numbers. Matrices keep
 * their axes in rows 0 to 2 and their position in row 3.
 */
#include "game/objects/actors/root_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/objects/actors/actor_entity.h"
#include "game/objects/hashes.h"
#include "tests/game/objects/actors/anim_driver_fake.h"
#include "tests/game/objects/fake_physics.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::FakeController;
using zorva::test::FakeDriver;

Mat44 Translation(float x, float y, float z) {
    Mat44 m = kMat44Identity;
    m.r[3] = {x, y, z, 1.0f};
    return m;
}

// A quarter turn about Y placed at the position.
Mat44 QuarterTurnY(float x, float y, float z) {
    // Local z is the row (1, 0, 0, 0), so a step along local +z goes along world +x, and a step
    // along local +x goes along world -z.
    return Mat44FromAxesAndPosition({0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {x, y, z, 1});
}

class RootMotionTest : public zorva::test::ObjectModelTest {
  protected:
    RootMotionTest() {
        actor.classDesc = &CActorEntity::s_ClassDesc;
        actor.animation = &driver;
        actor.body = &body;
        driver.rootMotionValid = true;
        frameTime = 0.5f;
    }
    // The actor is destroyed right after this body and before the fakes. By then it holds no
    // pointer to them, so its teardown cannot reach members that the fixture owns.
    ~RootMotionTest() override {
        actor.animation = nullptr;
        actor.body = nullptr;
    }

    // Must stay ahead of driver, which is constructed from it: members are built in declaration
    // order.
    zorva::test::Calls calls;
    FakeDriver driver{calls};
    FakeController body{kPhysKindRigid};
    CActorEntity actor;
};

// The root moved (1, 2, 0) in half a second: (2, 4, 0) per second, and flat drops the vertical part (a
// jumping animation moves the body only horizontally).
TEST_F(RootMotionTest, TheFrameDeltaBecomesTheVelocityThatCoversItInTheFrameTime) {
    driver.previousRoot = Translation(3, 0, 0);
    driver.currentRoot = Translation(4, 2, 0);
    Vec4 linear, angular;
    ASSERT_TRUE(ComputeRootMotionVelocities(actor, &linear, &angular, false, nullptr));
    EXPECT_NEAR(linear.x, 2.0f, 1e-5f);
    EXPECT_NEAR(linear.y, 4.0f, 1e-5f);
    EXPECT_NEAR(linear.z, 0.0f, 1e-5f);
    EXPECT_NEAR(angular.x * angular.x + angular.y * angular.y + angular.z * angular.z, 0.0f, 1e-10f);
    // Null is accepted for the output that is not wanted. The exact comparison of y below asks for
    // a vertical part that is dropped, not one that merely comes out small.
    ASSERT_TRUE(ComputeRootMotionVelocities(actor, &linear, nullptr, true, nullptr));
    EXPECT_NEAR(linear.x, 2.0f, 1e-5f);
    EXPECT_EQ(linear.y, 0.0f);
}

// The delta moves the present transform: an actor turned a quarter about Y walks its own forward, and a
// quarter turn of the root becomes pi/2 / 0.5 s about Y.
TEST_F(RootMotionTest, TheDeltaMovesThePresentTransformAndTurnsIt) {
    // Only the orientation should show in the result. The root's step (0, 0, 1) becomes (1, 0, 0)
    // through the actor's z row, and over 0.5 s that is 2 along x; the 10 cancels out because a
    // velocity is a difference of positions.
    actor.worldMatrix = QuarterTurnY(10, 0, 0);
    driver.currentRoot = Translation(0, 0, 1);
    Vec4 linear;
    ASSERT_TRUE(ComputeRootMotionVelocities(actor, &linear, nullptr, false, nullptr));
    EXPECT_NEAR(linear.x, 2.0f, 1e-5f) << "local +z is world +x for this actor";
    EXPECT_NEAR(linear.z, 0.0f, 1e-5f);
    // A character controller's own transform is the present one.
    FakeController character{kPhysKindCharacter};
    // The actor's own matrix is still turned, so motion along world +z proves that the
    // controller's matrix was used in its place.
    character.matrix = Translation(0, 0, 0);
    actor.body = &character;
    ASSERT_TRUE(ComputeRootMotionVelocities(actor, &linear, nullptr, false, nullptr));
    EXPECT_NEAR(linear.z, 2.0f, 1e-5f);
    EXPECT_NEAR(linear.x, 0.0f, 1e-5f);
    // The local controller dies at the end of this test, before the fixture's destructor runs, so
    // the actor must let go of it here. The next check also needs the actor's own matrix again.
    actor.body = &body;

    driver.currentRoot = QuarterTurnY(0, 0, 0);
    Vec4 angular;
    ASSERT_TRUE(ComputeRootMotionVelocities(actor, nullptr, &angular, false, nullptr));
    // Only the size of the turn rate is checked; its sign is left open.
    EXPECT_NEAR(std::fabs(angular.y), 3.14159265f, 1e-4f);
    EXPECT_NEAR(angular.x, 0.0f, 1e-5f);
}

// A frame time of 0 (pause), invalid root motion or no player: false, the outputs cleared and the body's
// velocities left as they were.
TEST_F(RootMotionTest, WithoutRootMotionOrTimeNothingIsApplied) {
    driver.currentRoot = Translation(1, 0, 0);
    body.linear = {9, 9, 9, 0};
    body.angular = {7, 7, 7, 0};
    actor.actorFlags = kActorRootMotionLinear;
    // Each variant spoils one condition and keeps the other two good: 0 the frame time, 1 the
    // validity of the root motion, 2 the player.
    for (int variant = 0; variant < 3; ++variant) {
        frameTime = variant == 0 ? 0.0f : 0.5f;
        driver.rootMotionValid = variant != 1;
        actor.animation = variant == 2 ? nullptr : &driver;
        Vec4 linear = {1, 1, 1, 1};
        EXPECT_FALSE(ComputeRootMotionVelocities(actor, &linear, nullptr, false, nullptr)) << variant;
        EXPECT_EQ(linear.x, 0.0f) << variant;
        EXPECT_FALSE(ApplyRootMotionToBody(actor, false, false, false, nullptr, false)) << variant;
        EXPECT_TRUE(body.linearSets.empty()) << variant;
        EXPECT_TRUE(body.angularSets.empty()) << variant;
        EXPECT_EQ(actor.actorFlags, 0u) << "both bits are cleared first";
    }
}

// In these calls the second argument excludes the linear part, the third the angular part, and the
// last keeps the body's present angular velocity when the angular part is excluded. The result is
// true even when both parts are withheld; the actor flags tell which one was applied.
TEST_F(RootMotionTest, ApplyingSetsTheBodysVelocitiesAndTheActorFlags) {
    driver.currentRoot = QuarterTurnY(1, 0, 0);
    ASSERT_TRUE(ApplyRootMotionToBody(actor, false, false, false, nullptr, false));
    EXPECT_EQ(actor.actorFlags, kActorRootMotionLinear | kActorRootMotionAngular);
    EXPECT_NEAR(body.linear.x, 2.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(body.angular.y), 3.14159265f, 1e-4f);

    // Excluded angular: zeroed unless kept.
    ASSERT_TRUE(ApplyRootMotionToBody(actor, false, true, false, nullptr, false));
    EXPECT_EQ(actor.actorFlags, kActorRootMotionLinear);
    EXPECT_EQ(body.angular.y, 0.0f);
    body.angular = {0, 5, 0, 0};
    // The number of recorded sets is compared, not the value, so writing the same 5 again would
    // also fail.
    const size_t angularSets = body.angularSets.size();
    ASSERT_TRUE(ApplyRootMotionToBody(actor, false, true, false, nullptr, true));
    EXPECT_EQ(body.angularSets.size(), angularSets) << "keep angular leaves it alone";

    // Excluded linear: the zero vector, bit 2 clear.
    ASSERT_TRUE(ApplyRootMotionToBody(actor, true, false, false, nullptr, false));
    EXPECT_EQ(actor.actorFlags, kActorRootMotionAngular);
    EXPECT_EQ(body.linear.x, 0.0f);

    // The main layer finishing at once: no motion at all.
    driver.finishing = true;
    // Unlike the cases that return false, this one writes to the body: the angular velocity left
    // by the previous call has to become zero.
    ASSERT_TRUE(ApplyRootMotionToBody(actor, false, false, false, nullptr, false));
    EXPECT_EQ(actor.actorFlags, 0u);
    EXPECT_EQ(body.linear.x, 0.0f);
    EXPECT_EQ(body.angular.y, 0.0f);
}

// With a reference matrix only the rotation of the animated root relative to the actor counts.
TEST_F(RootMotionTest, AReferenceMatrixGivesTheRootsRotationSeenFromTheActor) {
    // Actor, root and reference all sit at different places, so a position that leaked in would be
    // plain to see: (3 - 50) / 0.5 would give -94 along x.
    actor.worldMatrix = Translation(50, 0, 0);
    driver.currentRoot = QuarterTurnY(3, 0, 0);
    const Mat44 reference = Translation(0, 7, 0);
    Vec4 linear, angular;
    ASSERT_TRUE(ComputeRootMotionVelocities(actor, &linear, &angular, false, &reference));
    EXPECT_NEAR(linear.x, 0.0f, 1e-4f) << "the positions take no part";
    EXPECT_NEAR(linear.y, 0.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(angular.y), 3.14159265f, 1e-4f);
}

TEST_F(RootMotionTest, WeightListsAreClampedIntoTheFrameList) {
    CAnimWeightEntry entries[] = {{"Lean", 1.5f}, {"Crouch", -0.25f}, {"Aim", 0.5f}};
    CAnimWeightList list{3, entries};
    ApplyAnimWeightList(actor, list);
    EXPECT_EQ(driver.frameFloats,
              (std::vector<std::pair<std::string, float>>{{"Lean", 1.0f}, {"Crouch", 0.0f}, {"Aim", 0.5f}}));
    // The array still has three entries; the shorter count has to protect the last one.
    list.count = 2;
    ZeroAnimWeightList(list);
    EXPECT_EQ(entries[0].weight, 0.0f);
    EXPECT_EQ(entries[1].weight, 0.0f);
    EXPECT_EQ(entries[2].weight, 0.5f) << "only the list's count";
    actor.animation = nullptr;
    ApplyAnimWeightList(actor, {3, entries});  // no player: nothing, no crash
    EXPECT_EQ(driver.frameFloats.size(), 3u);
}

// A bone id the skeleton lacks reads bone 0; a collapsed bone reads with identity axes at its position.
TEST_F(RootMotionTest, NamedBoneMatricesAreReadSafely) {
    // The x positions differ, so the x that comes back tells which bone was read.
    Mat44 pose[3] = {Translation(1, 0, 0), Translation(2, 0, 0), Translation(3, 4, 5)};
    pose[2].r[0] = {0, 0, 0, 0};
    // Tiny but not zero, so the collapse check has to work with a tolerance and not with a
    // comparison to zero.
    pose[2].r[1] = {0, 0.0005f, 0, 0};
    driver.pose = pose;
    driver.boneCount = 3;
    driver.boneIndices = {{77, 1}, {78, 2}};
    EXPECT_EQ(GetNamedBoneMatrix(actor, 77).r[3].x, 2.0f);
    EXPECT_EQ(GetNamedBoneMatrix(actor, 99).r[3].x, 1.0f) << "an unknown id reads bone 0";
    const Mat44 collapsed = GetNamedBoneMatrix(actor, 78);
    EXPECT_EQ(collapsed.r[0].x, 1.0f);
    EXPECT_EQ(collapsed.r[1].y, 1.0f);
    EXPECT_EQ(collapsed.r[3].z, 5.0f);
    // The bone count stays at 3, so the missing pose alone has to lead to the identity.
    driver.pose = nullptr;
    EXPECT_EQ(GetNamedBoneMatrix(actor, 77).r[3].x, 0.0f) << "no pose: identity";
    driver.boneCount = 0;
}

// The hidden flag, not the bone number, decides whether Release does anything. Release clears it
// after showing the bone, so the second call finds nothing left to give back.
TEST_F(RootMotionTest, AHiddenBoneHandleGivesItsBoneBackOnce) {
    CHiddenBoneHandle handle;
    handle.Init();
    EXPECT_EQ(handle.bone, 0u);
    EXPECT_EQ(handle.hidden, 0);
    handle.Release(actor);
    EXPECT_TRUE(driver.shownBones.empty());
    handle.bone = 12;
    handle.hidden = 1;
    handle.Release(actor);
    handle.Release(actor);
    EXPECT_EQ(driver.shownBones, (std::vector<uint32_t>{12}));
    EXPECT_EQ(handle.hidden, 0);
}

TEST(RootMotionHelpers, FindPairNameHashesTheFirstMatchingName) {
    const CPairNameEntry table[] = {{1, 2, "walk"}, {2, 1, "run"}, {1, 2, "other"}};
    // Two rows match (1, 2) and the earlier one wins. The table spells the name in lower case, so
    // the hash has to ignore case.
    EXPECT_EQ(FindPairName(table, 3, 1, 2), HashString("WALK"));
    EXPECT_EQ(FindPairName(table, 3, 2, 1), HashString("run"));
    // Both numbers occur in the table but never as this pair. The answer for no match is a 32-bit
    // -1 under a zero high word, not a 64-bit -1.
    EXPECT_EQ(FindPairName(table, 3, 2, 2), 0x00000000FFFFFFFFull);
    EXPECT_EQ(FindPairName(table, 0, 1, 2), 0x00000000FFFFFFFFull);
}

}  // namespace
