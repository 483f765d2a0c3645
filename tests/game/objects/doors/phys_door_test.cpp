// The door leaf: its opening ratio, its latch, its drives and where its handles stand.
#include "game/objects/doors/phys_door.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;

CPhysDoor Leaf() {
    CPhysDoor leaf;
    leaf.hingePivot = {42.55f, 0.05f, 10.5f};
    leaf.width = 0.9f;
    leaf.lowerLimit = -kPi / 2;
    leaf.upperLimit = kPi / 2;
    return leaf;
}

TEST(PhysDoor, AnglesBecomeRatiosOnEachSideWithinTheirLimits) {
    CPhysDoor leaf = Leaf();
    leaf.lowerLimit = -kPi / 4;
    struct Case {
        float angle, ratio;
    } cases[] = {{0, 0},         {kPi / 4, 0.5f}, {kPi / 2, 1}, {kPi, 1}, {-kPi / 8, -0.5f},
                 {-kPi / 4, -1}, {-kPi, -1}};
    for (const Case& c : cases) {
        EXPECT_NEAR(leaf.AngleToRatio(c.angle), c.ratio, 1e-6f) << c.angle;
        if (std::fabs(c.ratio) < 1) {
            EXPECT_NEAR(leaf.RatioToAngle(c.ratio), c.angle, 1e-6f);
        }
    }
    leaf.upperLimit = 0;
    EXPECT_EQ(leaf.AngleToRatio(0.3f), 0.0f) << "a leaf that cannot open that way";
}

TEST(PhysDoor, AnArmedLatchCatchesTheLeafComingBackAndUnlatchingFreesIt) {
    CPhysDoor leaf = Leaf();
    leaf.SetLatchArmed(true);
    EXPECT_TRUE(leaf.IsLatched());
    leaf.DriveToRatio(0.5f, 0.5f);
    leaf.Update(0.1f, 0);
    EXPECT_EQ(leaf.GetAngle(), 0.0f) << "a latched leaf does not move";
    leaf.Unlatch();
    leaf.DriveToRatio(0.5f, 0.5f);
    for (int i = 0; i < 5; ++i)
        leaf.Update(0.1f, 0);
    EXPECT_NEAR(leaf.GetOpenRatio(), 0.5f, 1e-5f);
    EXPECT_FALSE(leaf.IsClosed());
    // Driven back past its closed angle, the latch catches it at the closed angle.
    leaf.DriveToRatio(-0.2f, 0.1f);
    leaf.Update(0.1f, 0);
    EXPECT_TRUE(leaf.IsLatched());
    EXPECT_EQ(leaf.GetAngle(), 0.0f);
    EXPECT_EQ(leaf.AngularVelocity(), 0.0f);
    // Unarmed, the leaf swings through.
    leaf.Unlatch();
    leaf.SetLatchArmed(false);
    leaf.DriveToRatio(0.3f, 0);
    leaf.Update(0.1f, 0);
    leaf.DriveToRatio(-0.3f, 0);
    leaf.Update(0.1f, 0);
    EXPECT_FALSE(leaf.IsLatched());
    EXPECT_NEAR(leaf.GetOpenRatio(), -0.3f, 1e-5f);
}

TEST(PhysDoor, ClosedLockedAndOpenableFollowTheLeafsBytes) {
    CPhysDoor leaf = Leaf();
    EXPECT_TRUE(leaf.IsClosed());
    leaf.isLocked = true;
    EXPECT_TRUE(leaf.IsClosedAndLocked());
    leaf.SetAngle(0.2f);
    EXPECT_FALSE(leaf.IsClosedAndLocked()) << "a locked leaf that stands open is not closed";
    EXPECT_TRUE(leaf.CanOpen());
    leaf.enabled = false;
    EXPECT_FALSE(leaf.CanOpen());
    leaf.enabled = true;
    leaf.latchArmed = false;
    EXPECT_FALSE(leaf.CanOpen());
}

TEST(PhysDoor, ATimedMoveAndTheDelayedRestoreRunInTheLeafsOwnUpdate) {
    CPhysDoor leaf = Leaf();
    leaf.SetAngle(kPi / 2);
    leaf.StartTimedMove(0.8f, 0.4f);
    EXPECT_NEAR(leaf.timedMove.rate, -0.5f, 1e-5f);
    leaf.Update(0.2f, 0);
    EXPECT_NEAR(leaf.GetOpenRatio(), 0.9f, 1e-5f);
    leaf.Update(0.3f, 0);
    EXPECT_NEAR(leaf.GetOpenRatio(), 0.8f, 1e-5f);
    EXPECT_FALSE(leaf.timedMove.active);
    leaf.controllerMode = 1;
    leaf.savedControllerMode = 3;
    leaf.delayedRestoreTime = 2.0f;
    leaf.Update(0.1f, 1.9f);
    EXPECT_EQ(leaf.controllerMode, 1) << "not yet";
    leaf.Update(0.1f, 2.0f);
    EXPECT_EQ(leaf.controllerMode, 3);
    EXPECT_LT(leaf.delayedRestoreTime, 0.0f);
}

// The leaf closed along +x from its hinge: its front faces +z; opened a quarter turn it points to -z.
TEST(PhysDoor, TheHandlesStandOnEitherFaceAndTurnWithTheLeaf) {
    CPhysDoor leaf = Leaf();
    const CDoorPoint front = leaf.HandleFront(), rear = leaf.HandleRear();
    EXPECT_NEAR(front.x, 42.55f + 0.8f, 1e-5f);
    EXPECT_NEAR(front.y, 1.05f, 1e-5f);
    EXPECT_GT(front.z, 10.5f);
    EXPECT_LT(rear.z, 10.5f);
    leaf.SetAngle(kPi / 2);
    const CDoorPoint centre = leaf.LeafCentre();
    EXPECT_NEAR(centre.x, 42.55f, 1e-5f);
    EXPECT_NEAR(centre.z, 10.5f - 0.45f, 1e-5f);
}

TEST(PhysDoorSet, ALeafOutsideTheSetIsNone) {
    CPhysDoorSet set;
    set.leaves.resize(1);
    EXPECT_NE(set.Leaf(0), nullptr);
    EXPECT_EQ(set.Leaf(1), nullptr);
    EXPECT_EQ(set.Leaf(-1), nullptr);
}

}  // namespace
