// The door hand target: an arm attached to it puts its hand on the leaf's handle, whatever handle blend a
// previous user (the look-at) left on it; the modes choose the handle and the rotation; detaching lets go.
#include "game/characters/behaviors/open/door_hand_target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/objects/doors/phys_door.h"

namespace {

oxAnmTransform At(float x, float y, float z) {
    oxAnmTransform t;
    t.translation = {x, y, z, 0};
    return t;
}

float Distance(const Vec4& a, const CDoorPoint& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// An arm of two unit segments on a collar bone (root 0, collar 1, origin 2, middle 3, effector 4, handle
// 5), and a leaf whose handles it can reach: about 1.8 m from the shoulder.
class DoorHandTargetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        local = {At(0, 0, 0),   At(0, 2, 0), At(0.2f, 0, 0), At(1, 0, 0), At(0.8660254f, -0.5f, 0),
                 At(0.1f, 0, 0)};
        const int32_t bones[4] = {2, 3, 4, 5};
        ASSERT_TRUE(limb.SetBones(bones, parents, -1));
        ASSERT_TRUE(limb.LoadChain(local.data(), parents));
        leaf.hingePivot = {1.0f, 0.0f, 0.5f};
        leaf.handleHeight = 1.5f;
        target.leaf = &leaf;
        target.cupboardMode = 1;
    }
    Vec4 Hand() const {
        oxAnmTransform t;
        ModelSpaceTransform(t, local.data(), parents, 5);
        return t.translation;
    }
    void Frame() { limb.Update(local.data(), parents, kMat44Identity, 1.0f / 30.0f); }

    const int32_t parents[6] = {-1, 0, 1, 2, 3, 4};
    std::vector<oxAnmTransform> local;
    CIKLimb limb;
    CPhysDoor leaf;
    CDoorHandTarget target;
};

// The look-at leaves an arm it put back at weights (1, 1) and handle blend -0.5. Driven by the target with
// that blend, the hand stops halfway from where the animation holds it; attached, the hand is on the handle.
TEST_F(DoorHandTargetTest, AnAttachedArmReachesTheHandleWhateverHandleBlendTheLookAtLeft) {
    limb.positionWeight = limb.rotationWeight = 1.0f;
    limb.handleBlend = -0.5f;
    limb.state = limb.requestedState = kLimbFollowCallback;
    limb.callback = &target;
    const std::vector<oxAnmTransform> animated = local;
    Frame();
    EXPECT_GT(Distance(Hand(), leaf.HandleFront()), 0.2f) << "the left-over blend stops the hand short";
    local = animated;
    target.Attach(limb, 1.0f);
    EXPECT_EQ(limb.handleBlend, 0.0f);
    Frame();
    EXPECT_LT(Distance(Hand(), leaf.HandleFront()), 0.002f);
}

// Attached at weight 0 the arm keeps the animation's pose; at 1 it reaches; the cupboard gives no
// rotation, so the rotation weight stays 0; leaf mode on side 0 takes the rear handle and the stored
// rotation at the weight.
TEST_F(DoorHandTargetTest, TheWeightAndTheModeDecideWhereTheHandGoes) {
    struct Case {
        uint8_t leafMode;
        uint8_t side;
        float weight;
        bool rear;
        float distance;  // from the chosen handle, at most
        float rotationWeight;
    } cases[] = {{0, 1, 0.0f, false, 99.0f, 0.0f},
                 {0, 1, 1.0f, false, 0.002f, 0.0f},
                 {1, 0, 1.0f, true, 0.002f, 1.0f},
                 {1, 1, 1.0f, false, 0.002f, 1.0f}};
    const std::vector<oxAnmTransform> animated = local;
    const Vec4 animatedHand = Hand();
    for (const Case& c : cases) {
        local = animated;
        ASSERT_TRUE(limb.LoadChain(local.data(), parents));
        target.cupboardMode = c.leafMode ? 0 : 1;
        target.leafMode = c.leafMode;
        target.side = c.side;
        target.Attach(limb, c.weight);
        EXPECT_EQ(limb.rotationWeight, c.rotationWeight) << int(c.leafMode);
        Frame();
        const CDoorPoint handle = c.rear ? leaf.HandleRear() : leaf.HandleFront();
        if (c.weight == 0.0f) {
            const Vec4 hand = Hand();
            EXPECT_NEAR(hand.x, animatedHand.x, 1e-5f);
            EXPECT_NEAR(hand.y, animatedHand.y, 1e-5f);
            EXPECT_NEAR(hand.z, animatedHand.z, 1e-5f);
        } else {
            EXPECT_LT(Distance(Hand(), handle), c.distance) << int(c.leafMode) << int(c.side);
        }
    }
}

// A limb is let go only by the target it follows; without a leaf the target leaves the limb's goal alone.
TEST_F(DoorHandTargetTest, DetachLetsGoOnlyOfItsOwnLimbAndNoLeafMovesNoGoal) {
    CDoorHandTarget other;
    target.Attach(limb, 1.0f);
    other.Detach(limb);
    EXPECT_EQ(limb.callback, &target);
    EXPECT_EQ(limb.GetState(), kLimbFollowCallback);
    target.Detach(limb);
    EXPECT_EQ(limb.callback, nullptr);
    EXPECT_EQ(limb.state, kLimbNone);
    EXPECT_EQ(limb.requestedState, kLimbNone);
    EXPECT_EQ(limb.positionWeight, 0.0f);
    CDoorHandTarget none;
    limb.targetPosition = {5, 6, 7, 0};
    none.Apply(limb);
    EXPECT_EQ(limb.targetPosition.x, 5.0f);
    EXPECT_EQ(limb.targetPosition.z, 7.0f);
}

// The handle is taken one frame ahead of a turning leaf: at rest the handle itself.
TEST(DoorHandleAhead, AtRestTheHandleItself) {
    CPhysDoor leaf;
    leaf.hingePivot = {1, 0, 0};
    const CDoorPoint h = leaf.HandleFront();
    const Vec4 ahead = DoorHandleAhead(leaf, true, 0.05f);
    EXPECT_FLOAT_EQ(ahead.x, h.x);
    EXPECT_FLOAT_EQ(ahead.y, h.y);
    EXPECT_FLOAT_EQ(ahead.z, h.z);
    EXPECT_EQ(ahead.w, 0.0f);
}

}  // namespace

namespace {

// A leaf turning at a steady rate: the handle taken ahead by a frame stands where the leaf puts it a
// frame later (within the chord's sag), front and rear alike, and with the leaf turning either way.
TEST(DoorHandleAhead, OfATurningLeafTheHandleWhereTheLeafPutsItAFrameLater) {
    for (const float towards : {0.5f, -0.5f}) {
        CPhysDoor leaf;
        leaf.hingePivot = {1, 0.2f, -2};
        leaf.closedDirection = {0.6f, 0, 0.8f};
        leaf.StartTimedMove(towards, 1.0f);
        leaf.Update(0.1f, 0.0f);
        ASSERT_NE(leaf.AngularVelocity(), 0.0f) << towards;
        const float dt = 0.02f;
        CPhysDoor later = leaf;
        later.SetAngle(leaf.GetAngle() + leaf.AngularVelocity() * dt);
        for (const bool front : {true, false}) {
            const Vec4 ahead = DoorHandleAhead(leaf, front, dt);
            const CDoorPoint expected = front ? later.HandleFront() : later.HandleRear();
            const CDoorPoint now = front ? leaf.HandleFront() : leaf.HandleRear();
            EXPECT_NEAR(ahead.x, expected.x, 2e-4f) << towards << front;
            EXPECT_NEAR(ahead.y, expected.y, 2e-4f) << towards << front;
            EXPECT_NEAR(ahead.z, expected.z, 2e-4f) << towards << front;
            EXPECT_GT(std::hypot(ahead.x - now.x, ahead.z - now.z), 0.005f) << "the handle moves on";
        }
    }
}

}  // namespace

// The hand's turn on a door handle follows the leaf: minus its angle, less the door's yaw from the world z
// axis (negative towards -x). A door whose z axis lies along the world's turns the hand by minus the
// leaf's angle only; one facing +x or -x adds a quarter turn the other way; one facing -z a half turn.
TEST(DoorHandRotation, TurnsAboutTheVerticalByMinusTheLeafAngleLessTheDoorsYaw) {
    struct Case {
        float leafAngle;
        CDoorPoint doorZ;
        float expected;  // radians about +y
    };
    const float kHalfPi = 1.5707963f;
    const Case cases[] = {
        {0.0f, {0, 0, 1}, 0.0f},     {0.5f, {0, 0, 1}, -0.5f},           {0.0f, {1, 0, 0}, -kHalfPi},
        {0.0f, {-1, 0, 0}, kHalfPi}, {0.3f, {-2, 0, 0}, kHalfPi - 0.3f}, {0.0f, {0, 0, -1}, -2 * kHalfPi},
        {0.2f, {0, 5, 0}, -0.2f},  // no horizontal z axis: no yaw
    };
    for (const Case& c : cases) {
        const Quat q = DoorHandRotation(c.leafAngle, c.doorZ);
        const Quat e = QuatFromAxisAngle({0, 1, 0, 0}, c.expected);
        // q and -q turn alike.
        const float dot = q.x * e.x + q.y * e.y + q.z * e.z + q.w * e.w;
        EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f)
            << c.leafAngle << " (" << c.doorZ.x << ", " << c.doorZ.z << ")";
        EXPECT_NEAR(q.x, 0.0f, 1e-6f);
        EXPECT_NEAR(q.z, 0.0f, 1e-6f);
    }
}
