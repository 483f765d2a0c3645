// The doors' leaf sets: a door entity is its own leaf, unless it names a leaf entity of its own (a
// cupboard's box and its leaf): then the leaf is built from, and turns, that entity while the box stays.
#include "game/objects/doors/door_sets.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/objects/doors/door_entity.h"

// A namespace of its own: the unity build puts this file beside the leaf's tests.
namespace door_sets_test {
namespace {

constexpr float kRightAngle = 1.5707964f;

Mat44 Placed(float x, float y, float z, float xScale) {
    Mat44 m = kMat44Identity;
    m.r[0] = {xScale, 0, 0, 0};
    m.r[3] = {x, y, z, 1};
    return m;
}

class DoorSets : public ::testing::Test {
  protected:
    void TearDown() override { ClearDoorSets(); }
};

TEST_F(DoorSets, ADoorWithALeafEntityTurnsTheLeafAndLeavesTheDoorWhereItStands) {
    CDoor box;
    CActorEntity leafEntity;
    box.worldMatrix = Placed(47.5f, 0.6f, 10.6f, 1.0f);
    leafEntity.worldMatrix = Placed(47.15f, 0.05f, 10.36f, 0.7f);
    box.leaf = &leafEntity;
    CPhysDoorSet* set = DoorSetOf(&box);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->LeafCount(), 1);
    CPhysDoor& leaf = set->leaves[0];
    EXPECT_NEAR(leaf.hingePivot.x, 47.15f, 1e-5f);
    EXPECT_NEAR(leaf.hingePivot.z, 10.36f, 1e-5f);
    EXPECT_NEAR(leaf.width, 0.7f, 1e-5f);
    EXPECT_EQ(DoorSetEntity(*set), &box) << "the set is the door's";
    EXPECT_EQ(DoorSetOf(&box), set) << "made once";

    leaf.Unlatch();
    leaf.SetAngle(kRightAngle);
    PlaceDoorEntity(*set);
    // Turned a quarter round towards -z, still 0.7 long, still on its hinge.
    EXPECT_NEAR(leafEntity.worldMatrix.r[0].x, 0.0f, 1e-5f);
    EXPECT_NEAR(leafEntity.worldMatrix.r[0].z, -0.7f, 1e-5f);
    EXPECT_NEAR(leafEntity.worldMatrix.r[3].x, 47.15f, 1e-5f);
    // The box has not moved.
    EXPECT_FLOAT_EQ(box.worldMatrix.r[0].x, 1.0f);
    EXPECT_FLOAT_EQ(box.worldMatrix.r[0].z, 0.0f);
    EXPECT_FLOAT_EQ(box.worldMatrix.r[3].x, 47.5f);
}

TEST_F(DoorSets, ADoorWithoutALeafEntityIsItsOwnLeaf) {
    CDoor door;
    door.worldMatrix = Placed(42.55f, 0.05f, 10.5f, 0.9f);
    CPhysDoorSet* set = DoorSetOf(&door);
    ASSERT_NE(set, nullptr);
    EXPECT_NEAR(set->leaves[0].width, 0.9f, 1e-5f);
    set->leaves[0].Unlatch();
    set->leaves[0].SetAngle(-kRightAngle);
    PlaceDoorEntity(*set);
    EXPECT_NEAR(door.worldMatrix.r[0].x, 0.0f, 1e-5f);
    EXPECT_NEAR(door.worldMatrix.r[0].z, 0.9f, 1e-5f);
    EXPECT_EQ(DoorSetOf(nullptr), nullptr);
}

}  // namespace
}  // namespace door_sets_test
