// Bone chains and the two-bone IK limb: reach and softness, the refused goals, the cone swivel, chain
// lengths, rotation spreading, the step state, the stretch, and the foot-lift schedule.
#include "game/characters/body/ik/bone_chain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/characters/body/maths/body_maths.h"

namespace bone_chain_test {

// Poses are arrays of local transforms indexed by bone, with a parent table beside them. Most
// tests set a target on a CIKLimb, call Solve or Update, and compose the array down to a bone to
// see where the joints landed. The target belongs to the handle, so effector goals are first
// shifted by the handle's offset. The limb works from the chain last given to LoadChain, so a test
// that changes or restores the pose loads it again before the next solve. The remaining tests
// check chain building, rotation spreading and the lift schedule on bare numbers.
constexpr float kPi = 3.14159265358979f;

oxAnmTransform At(float x, float y, float z, Quat r = {0, 0, 0, 1}) {
    oxAnmTransform t;
    t.rotation = r;
    t.translation = {x, y, z, 0};
    return t;
}

float Distance(const Vec4& a, const Vec4& b) {
    const Vec4 d = Vec4SubXYZ(a, b);
    return std::sqrt(Vec4DotXYZ(d, d));
}

// The clamp keeps a cosine that rounding pushed past 1 from turning acos into NaN. A zero vector
// gives 0/0, which fmin drops in favour of 1, so the angle reads 0.
float AngleBetween(const Vec4& a, const Vec4& b) {
    const float c = Vec4DotXYZ(a, b) / std::sqrt(Vec4DotXYZ(a, a) * Vec4DotXYZ(b, b));
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, c)));
}

// An arm of two unit segments, slightly bent, on a collar bone: root 0, collar 1, origin 2, middle 3,
// effector 4, handle 5 (0.1 beyond the effector).
class LimbTest : public ::testing::Test {
  protected:
    // The values double as indices into local and parents, and kCount sizes the table and the byte
    // comparisons, so a new joint must keep the parent-before-child order.
    enum { kRoot, kCollar, kOrigin, kMiddle, kEffector, kHandle, kCount };
    void SetUp() override {
        // In model space the shoulder stands at (0.2, 2, 0) and the elbow at (1.2, 2, 0). The
        // forearm (0.8660254, -0.5) has length 1 and points 30 degrees down, which gives the limb
        // a bend plane to start from.
        local = {At(0, 0, 0),   At(0, 2, 0), At(0.2f, 0, 0), At(1, 0, 0), At(0.8660254f, -0.5f, 0),
                 At(0.1f, 0, 0)};
        const int32_t bones[4] = {kOrigin, kMiddle, kEffector, kHandle};
        // SetBones must come first: it builds the index list that LoadChain walks, and LoadChain
        // returns false on a limb whose bones were refused. A fatal failure here keeps the test
        // body from running.
        ASSERT_TRUE(limb.SetBones(bones, parents, -1));
        ASSERT_TRUE(limb.LoadChain(local.data(), parents));
    }
    // Composed from the current array rather than from the limb's loaded chain, so after a solve
    // it shows what was really written to the pose.
    Vec4 ModelPosition(int32_t bone) const {
        oxAnmTransform t;
        ModelSpaceTransform(t, local.data(), parents, bone);
        return t.translation;
    }
    // The handle's target for an effector goal: the handle hangs 0.1 along x from the effector.
    void AimEffectorAt(const Vec4& goal) { limb.targetPosition = {goal.x + 0.1f, goal.y, goal.z, 0}; }

    const int32_t parents[kCount] = {-1, 0, 1, 2, 3, 4};
    // A vector, so that a test can snapshot the whole pose by copying it and later restore or
    // compare it.
    std::vector<oxAnmTransform> local;
    CIKLimb limb;
};

TEST_F(LimbTest, AGoalBeyondReachStopsTheEffectorAtTheMaximumReachWithTheHandleOnTheTargetRotation) {
    const Vec4 origin = ModelPosition(kOrigin);
    // With the elbow opened to at most 0.985 pi, two unit segments span 2 sin(0.4925 pi), which
    // equals 2 cos(0.0075 pi) = 1.999445.
    EXPECT_NEAR(limb.MaxReach(), 2.0f * std::cos(0.0075f * kPi), 1e-5f);
    EXPECT_NEAR(limb.MaxReach(), 1.999445f, 1e-5f);
    // A distance of 2.0 lies past the maximum reach but not past full extension, so the bend limit
    // acts while the softness fade does not.
    AimEffectorAt({origin.x, origin.y - 2.0f, origin.z, 0});
    ASSERT_TRUE(limb.Solve(local.data(), kMat44Identity));
    const Vec4 effector = ModelPosition(kEffector);
    EXPECT_NEAR(Distance(effector, origin), 1.999445f, 2e-4f);
    EXPECT_NEAR(effector.x, origin.x, 1e-3f);
    EXPECT_LT(effector.y, origin.y - 1.99f);
    oxAnmTransform hand;
    ModelSpaceTransform(hand, local.data(), parents, kHandle);
    // A quaternion and its negative are the same rotation, hence the absolute value of w.
    EXPECT_NEAR(std::fabs(hand.rotation.w), 1.0f, 1e-4f);  // the target rotation is the identity
}

TEST_F(LimbTest, AGoalWithinReachIsReachedExactly) {
    const Vec4 origin = ModelPosition(kOrigin);
    // The offset is sqrt(0.36 + 1.44 + 0.25) = 1.43 long, well inside 1.999, so neither the bend
    // limit nor the fade takes part.
    const Vec4 goal = {origin.x + 0.6f, origin.y - 1.2f, origin.z + 0.5f, 0};
    AimEffectorAt(goal);
    ASSERT_TRUE(limb.Solve(local.data(), kMat44Identity));
    EXPECT_LT(Distance(ModelPosition(kEffector), goal), 1e-4f);
    EXPECT_LT(Distance(ModelPosition(kHandle), limb.targetPosition), 1e-4f);
}

TEST_F(LimbTest, TheRootMatrixCarriesAWorldTargetIntoModelSpace) {
    const Mat44 root = Mat44Mul(Mat44RotationY(0.7f), Mat44SetTranslation({5, 1, -3, 1}));
    const Vec4 origin = ModelPosition(kOrigin);
    const Vec4 goal = {origin.x + 0.4f, origin.y - 1.0f, origin.z - 0.6f, 0};
    // The 0.1 handle offset is added in model space before the transform; added afterwards it
    // would point along the world's x instead of the turned one.
    const Vec4 world = MatrixTransformPoint({goal.x + 0.1f, goal.y, goal.z, 1}, root);
    limb.targetPosition = {world.x, world.y, world.z, 0};
    // Expressed in model space this target rotation is the identity, which keeps the handle 0.1
    // along model x from the effector. Another rotation would move the effector off the goal.
    limb.targetRotation = QuatFromMat44(root);
    ASSERT_TRUE(limb.Solve(local.data(), root));
    EXPECT_LT(Distance(ModelPosition(kEffector), goal), 1e-4f);
}

// Softness 1: the position weight fades to 0 over the metre beyond full extension.
TEST_F(LimbTest, BeyondFullExtensionThePositionWeightFadesOverTheSoftness) {
    const Vec4 origin = ModelPosition(kOrigin);
    const std::vector<oxAnmTransform> before = local;
    struct Case {
        float distance, weight;
    };
    // Full extension is 2.0, so with softness 1 the weights are 1 - (2.5 - 2) = 0.5, then 1 - 1.5
    // held at 0, then 1 at exactly full extension.
    for (const Case c : {Case{2.5f, 0.5f}, Case{3.5f, 0.0f}, Case{2.0f, 1.0f}}) {
        local = before;
        limb.LoadChain(local.data(), parents);
        limb.reachSoftness = 0.0f;  // the full solve, for comparison
        AimEffectorAt({origin.x, origin.y - c.distance, origin.z, 0});
        ASSERT_TRUE(limb.Solve(local.data(), kMat44Identity));
        // Taken before the pose is restored. The second solve reuses the target set above, so the
        // two runs differ in softness alone.
        const Quat full = local[kOrigin].rotation;
        local = before;
        limb.LoadChain(local.data(), parents);
        limb.reachSoftness = 1.0f;
        // Solve still reports success at 3.5, where the weight is 0: a faded goal is not a refused
        // one.
        ASSERT_TRUE(limb.Solve(local.data(), kMat44Identity));
        // The fade blends from the shoulder's rotation before the solve to the full solution, so a
        // weight of 0 must give back the old rotation.
        const Quat expected = QuatSlerp(before[kOrigin].rotation, full, c.weight);
        EXPECT_NEAR(std::fabs(QuatDot(local[kOrigin].rotation, expected)), 1.0f, 1e-5f) << c.distance;
    }
}

TEST_F(LimbTest, AGoalAtTheOriginIsRefusedAndThePoseStaysUntouched) {
    const Vec4 origin = ModelPosition(kOrigin);
    const std::vector<oxAnmTransform> before = local;
    // At no distance there is no direction to aim along; the second offset shows that the refusal
    // covers a small neighbourhood and not just exact zero.
    for (const float offset : {0.0f, 0.000004f}) {
        AimEffectorAt({origin.x + offset, origin.y, origin.z, 0});
        EXPECT_FALSE(limb.Solve(local.data(), kMat44Identity)) << offset;
        // Comparing bytes is stricter than a tolerance: a refusal must come before anything is
        // written, even a -0 in place of 0.
        EXPECT_EQ(std::memcmp(local.data(), before.data(), sizeof(oxAnmTransform) * kCount), 0) << offset;
    }
}

TEST_F(LimbTest, ALimbWithASegmentOfNoLengthIsRefusedAndThePoseStaysUntouched) {
    local[kMiddle].translation = {0, 0, 0, 0};  // the elbow on the shoulder
    // The limb must load the collapsed elbow, since the chain from SetUp still has an upper arm of
    // length 1.
    limb.LoadChain(local.data(), parents);
    const std::vector<oxAnmTransform> before = local;
    const Vec4 origin = ModelPosition(kOrigin);
    // The goal is 0.58 from the shoulder, so it is not itself a reason to refuse.
    AimEffectorAt({origin.x + 0.3f, origin.y - 0.5f, origin.z, 0});
    EXPECT_FALSE(limb.Solve(local.data(), kMat44Identity));
    EXPECT_EQ(std::memcmp(local.data(), before.data(), sizeof(oxAnmTransform) * kCount), 0);
}

TEST_F(LimbTest, ABendBeyondTheLimitIsClampedSoTheLimbStaysSlightlyBent) {
    // By the law of cosines, 2 - 2 cos(a) = d * d for unit segments: d = 2 gives pi and d = 0
    // gives 0. The value is not yet held to 0.985 pi.
    EXPECT_NEAR(limb.BendAngleFor(2.0f), kPi, 1e-3f);
    EXPECT_NEAR(limb.BendAngleFor(0.0f), 0.0f, 1e-6f);
    const Vec4 origin = ModelPosition(kOrigin);
    AimEffectorAt({origin.x, origin.y - 2.0f, origin.z, 0});
    ASSERT_TRUE(limb.Solve(local.data(), kMat44Identity));
    limb.LoadChain(local.data(), parents);
    const Vec4 v = Vec4SubXYZ(ModelPosition(kMiddle), origin);
    const Vec4 u = Vec4SubXYZ(ModelPosition(kEffector), ModelPosition(kMiddle));
    // u and v both point down the limb, so the angle between them is the deviation from straight;
    // pi minus it is the inner elbow angle, at most 3.0945 rad here.
    EXPECT_NEAR(kPi - AngleBetween(u, v), 0.985f * kPi, 2e-3f);
}

// The cone about the collar-to-shoulder direction lifted by 0.3: half-angle 1.773429 rad.
TEST_F(LimbTest, AnUpperArmInsideTheConeIsNotSwivelledOneOutsideEndsOnItsBoundary) {
    const Vec4 origin = ModelPosition(kOrigin);
    const Vec4 k = Vec4NormalizedCopy({1.0f, 0.3f, 0, 0});
    const std::vector<oxAnmTransform> before = local;
    // Each call starts from the same pose, so two results differ only through the goal and the
    // cone flag. The solve is checked with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    auto upperArmAfter = [&](const Vec4& goal, bool cone) {
        local = before;
        limb.LoadChain(local.data(), parents);
        limb.coneLimited = cone ? 1 : 0;
        AimEffectorAt(goal);
        EXPECT_TRUE(limb.Solve(local.data(), kMat44Identity));
        EXPECT_LT(Distance(ModelPosition(kEffector), goal), 1e-3f);  // the swivel keeps the goal
        return Vec4SubXYZ(ModelPosition(kMiddle), origin);
    };
    // Reaching forward and down: inside the cone, the same with or without the limit.
    const Vec4 inside = {origin.x + 0.8f, origin.y - 0.9f, origin.z + 0.3f, 0};
    const Vec4 free = upperArmAfter(inside, false);
    // Guards the case itself: if the free solution already lay outside the cone, the comparison
    // below would test something else.
    ASSERT_LT(AngleBetween(free, k), CIKLimb::kConeHalfAngle);
    EXPECT_LT(Distance(upperArmAfter(inside, true), free), 1e-5f);
    // Reaching across the body, the elbow thrown back: swivelled onto the boundary.
    const Vec4 across = {origin.x - 0.6f, origin.y + 0.3f, origin.z + 0.3f, 0};
    const Vec4 thrown = upperArmAfter(across, false);
    // The margin of 0.05 rad makes sure the limit has a real correction to do, far above the
    // tolerance of the check that follows.
    ASSERT_GT(AngleBetween(thrown, k), CIKLimb::kConeHalfAngle + 0.05f);
    EXPECT_NEAR(AngleBetween(upperArmAfter(across, true), k), CIKLimb::kConeHalfAngle, 2e-3f);
}

TEST(BoneChain, AChainOfSixteenBonesIsRefusedFifteenAreBuilt) {
    std::vector<int32_t> parents;
    std::vector<oxAnmTransform> local;
    for (int32_t i = 0; i < 17; ++i) {
        parents.push_back(i - 1);
        // Odd bones are set 0.01 aside so the chain is not perfectly straight.
        local.push_back(At(0, i ? 0.5f : 0.0f, i % 2 ? 0.01f : 0.0f));
    }
    struct Case {
        int32_t handle;
        bool built;
    };
    // The chain runs from the handle up to and including the root, so handle 14 makes 15 bones and
    // handle 15 makes 16.
    for (const Case c : {Case{14, true}, Case{15, false}, Case{16, false}}) {
        CIKLimb limb;
        const int32_t bones[4] = {c.handle - 3, c.handle - 2, c.handle - 1, c.handle};
        EXPECT_EQ(limb.SetBones(bones, parents.data(), -1), c.built) << c.handle;
        // A refusal leaves a count of 0, not a partly filled chain.
        EXPECT_EQ(limb.count, c.built ? c.handle + 1 : 0) << c.handle;
        EXPECT_EQ(limb.LoadChain(local.data(), parents.data()), c.built) << c.handle;
    }
    CIKBoneChain empty;
    EXPECT_EQ(empty.GetBoneCount(), -1);
    EXPECT_EQ(empty.GetChainBoneIndex(0), -1);
    EXPECT_EQ(empty.GetChainBoneIndex(15), -1);
    EXPECT_EQ(empty.dirty, 1);
    CIKLimb rooted;
    // Only four bones long, so length is not the reason: the refusal comes from the root serving
    // as the limb's origin.
    const int32_t withRoot[4] = {0, 1, 2, 3};
    EXPECT_FALSE(rooted.SetBones(withRoot, parents.data(), -1));
    EXPECT_EQ(rooted.count, 0);
}

TEST(BoneChain, ModelSpaceComposesTheChainAndStartsAsTheIdentity) {
    const int32_t parents[3] = {-1, 0, 1};
    const Quat quarter = RotationAboutAxis({0, 1, 0, 0}, kPi * 0.5f);
    const oxAnmTransform local[3] = {At(1, 0, 0, quarter), At(0, 0, 2), At(3, 0, 0)};
    oxAnmTransform t;
    ModelSpaceTransform(t, local, parents, 2);
    // The root's quarter turn about Y carries +z onto +x: (1, 0, 0) + (2, 0, 0) + x turned (0, 0, -3).
    EXPECT_NEAR(t.translation.x, 3.0f, 1e-5f);
    EXPECT_NEAR(t.translation.z, -3.0f, 1e-5f);
    EXPECT_EQ(t.translation.w, 0.0f);
    std::vector<int32_t> longParents;
    std::vector<oxAnmTransform> longLocal(20, At(0, 1, 0));
    for (int32_t i = 0; i < 20; ++i)
        longParents.push_back(i - 1);
    // Filled with 9s so that an output left unwritten would show. Composing all 20 bones would
    // give y = 20; the identity shows that an overlong chain yields no partial sum.
    t.translation = {9, 9, 9, 9};
    ModelSpaceTransform(t, longLocal.data(), longParents.data(), 19);
    EXPECT_EQ(t.translation.x, 0.0f);
    EXPECT_EQ(t.translation.y, 0.0f);
    EXPECT_EQ(t.rotation.w, 1.0f);
}

TEST(BoneChain, DistributeRotationWithoutWeightsGivesEachOfFourBonesAQuarter) {
    const int32_t parents[4] = {-1, 0, 1, 2};
    oxAnmTransform local[4] = {At(0, 0, 0), At(0, 1, 0), At(0, 1, 0), At(0, 1, 0)};
    CIKBoneChain chain;
    chain.count = 4;
    // The list runs from the chain's end to its root: entry 0 is bone 3 and entry 3 is bone 0.
    for (int32_t i = 0; i < 4; ++i)
        chain.indices[i] = 3 - i;
    ASSERT_TRUE(chain.LoadChain(local, parents));
    EXPECT_EQ(chain.dirty, 0);
    const Quat turn = RotationAboutAxis({0, 1, 0, 0}, 0.8f);
    chain.DistributeRotation(local, turn, nullptr, 4);
    for (int32_t i = 0; i < 4; ++i) {
        // The angle is 2 acos(|w|), and 0.8 rad over four bones is 0.2 each.
        EXPECT_NEAR(2.0f * std::acos(std::fmin(1.0f, std::fabs(local[i].rotation.w))), 0.2f, 1e-4f) << i;
        EXPECT_NEAR(std::fabs(local[i].rotation.x) + std::fabs(local[i].rotation.z), 0.0f, 1e-6f) << i;
    }
    // The pose has changed since it was loaded, so the chain marks its stored transforms stale
    // until the next LoadChain.
    EXPECT_EQ(chain.dirty, 1);
    // A weight beyond 1.0001 leaves its bone alone.
    const float weights[4] = {1.5f, 1.0f, 0.0f, -2.0f};
    oxAnmTransform again[4] = {At(0, 0, 0), At(0, 1, 0), At(0, 1, 0), At(0, 1, 0)};
    chain.LoadChain(again, parents);
    chain.DistributeRotation(again, turn, weights, 4);
    EXPECT_EQ(again[3].rotation.w, 1.0f);
    EXPECT_NEAR(std::fabs(again[2].rotation.w), std::cos(0.4f), 1e-5f);
    EXPECT_EQ(again[1].rotation.w, 1.0f);
    EXPECT_EQ(again[0].rotation.w, 1.0f);
}

// Records the state it is called in and changes neither state nor target, which leaves ending the
// step to Update.
class KeepTheStep final : public CIKLimbCallback {
  public:
    void Target(CIKLimb& limb, const Mat44&) override {
        ++calls;
        seenState = limb.state;
    }
    int calls = 0;
    int32_t seenState = -1;
};

TEST_F(LimbTest, AStepWhoseCallbackKeepsTheStateEndsInTheSameUpdateWithBothWeightsOne) {
    KeepTheStep callback;
    limb.callback = &callback;
    // Equal current and requested states mean no transition is pending, so the update goes
    // straight to the step.
    limb.state = limb.requestedState = kLimbStep;
    limb.positionWeight = 0.3f;
    limb.rotationWeight = 0.2f;
    limb.handleBlend = 0.5f;
    limb.SetTargetToHandle();
    limb.Update(local.data(), parents, kMat44Identity, 1.0f / 30.0f);
    EXPECT_EQ(callback.calls, 1);
    EXPECT_EQ(callback.seenState, kLimbStep);
    EXPECT_EQ(limb.state, kLimbNone);
    EXPECT_EQ(limb.requestedState, kLimbNone);
    EXPECT_EQ(limb.positionWeight, 1.0f);
    EXPECT_EQ(limb.rotationWeight, 1.0f);
    EXPECT_EQ(limb.handleBlend, 0.0f);
    // The flag outlives the step's state, so it still tells that the limb stepped after the state
    // has gone back to none.
    EXPECT_EQ(limb.stepActive, 1);
    // A limb at rest does nothing at all.
    callback.calls = 0;
    limb.Update(local.data(), parents, kMat44Identity, 1.0f / 30.0f);
    EXPECT_EQ(callback.calls, 0);
}

TEST_F(LimbTest, TheDefaultStepCallbackPullsAGoalOutOfReachInSidewaysKeepingItsHeight) {
    const Vec4 origin = ModelPosition(kOrigin);
    // The goal is sqrt(10) = 3.16 away. Keeping the drop of 1 leaves sqrt(1.999445^2 - 1) = 1.731
    // sideways; shortening along the line would have raised the goal instead.
    AimEffectorAt({origin.x + 3.0f, origin.y - 1.0f, origin.z, 0});
    DefaultIKLimbCallback().Target(limb, kMat44Identity);
    const Vec4 goal = {limb.targetPosition.x - 0.1f, limb.targetPosition.y, limb.targetPosition.z, 0};
    EXPECT_NEAR(goal.y, origin.y - 1.0f, 1e-5f);
    EXPECT_NEAR(Distance(goal, origin), limb.MaxReach(), 1e-4f);
}

TEST_F(LimbTest, AFadeInWeighsTheSolveAndEndsInTheRequestedState) {
    limb.state = kLimbNone;
    limb.requestedState = kLimbFollowCallback;
    limb.fadeDuration = 0.5f;
    // fadeTime counts the time left. From the none state the weight is 1 - left / duration, so
    // 0.125 of 0.5 gives 0.75; with the state already running it is the remaining share, 0.25.
    limb.fadeTime = 0.5f;
    EXPECT_FLOAT_EQ(limb.FadeWeight(), 0.0f);
    limb.fadeTime = 0.125f;
    EXPECT_FLOAT_EQ(limb.FadeWeight(), 0.75f);
    limb.state = kLimbFollowCallback;
    EXPECT_FLOAT_EQ(limb.FadeWeight(), 0.25f);
    limb.state = kLimbNone;
    limb.SetTargetToHandle();
    // The step of 0.2 s exceeds the 0.125 s left, so the fade ends within this update and the
    // requested state takes over.
    limb.Update(local.data(), parents, kMat44Identity, 0.2f);
    EXPECT_EQ(limb.fadeDuration, 0.0f);
    EXPECT_EQ(limb.state, kLimbFollowCallback);
}

TEST_F(LimbTest, TheStretchMovesTheHandleTowardsAFarTargetByAtMostItsLimit) {
    const Vec4 origin = ModelPosition(kOrigin);
    limb.stretchLimit = 0.25f;
    limb.state = limb.requestedState = kLimbFollowCallback;
    AimEffectorAt({origin.x, origin.y - 2.5f, origin.z, 0});
    // Without this a goal 0.5 beyond full extension could have its weight faded, and the handle
    // would not get the full pull.
    limb.reachSoftness = 0.0f;
    // No time passes, yet the limb is still solved and stretched. The target is about 0.5 beyond
    // reach, so the limit of 0.25 decides.
    limb.Update(local.data(), parents, kMat44Identity, 0.0f);
    const Vec4 hand = ModelPosition(kHandle);
    const Vec4 effector = ModelPosition(kEffector);
    // The handle hangs 0.1 along x from the effector and is pulled 0.25 down, towards the target.
    EXPECT_NEAR(hand.x - effector.x, 0.1f, 2e-3f);
    EXPECT_NEAR(hand.y - effector.y, -0.25f, 2e-3f);
}

struct LiftCase {
    float t;
    int32_t n;
    bool second;
    float lift, progress;
};

TEST(StepLift, TheFeetAlternateEachStepKeepingItsFootDownForItsFirstTenth) {
    // The ease is taken at (0.4 - 0.1) / 0.8 = 0.375, the tenth at rest being cut off first.
    const float f = 0.5f - 0.5f * std::cos(0.375f * kPi);  // phase(0.4)
    EXPECT_NEAR(f, 0.30866f, 1e-4f);
    // At t = 0.6 of 4 steps, 2.4 steps have passed: the first foot is 0.4 into its second stride,
    // so its progress is (1 + f) / 2, while the second foot rests at 0.5. An exact boundary such
    // as t = 1/3 of 3 counts as the end of the earlier step, with lift 1.
    const LiftCase cases[] = {
        {0.05f, 2, false, 0.0f, 0.0f},
        {0.5f, 2, false, 1.0f, 1.0f},
        {0.75f, 2, false, 0.0f, 1.0f},
        {0.75f, 2, true, 0.5f, 0.5f},
        {0.25f, 2, true, 0.0f, 0.0f},
        {0.6f, 4, false, f, (1.0f + f) * 0.5f},
        {0.6f, 4, true, 0.0f, 0.5f},
        {1.0f / 6.0f, 3, false, 0.5f, 1.0f / 3.0f},
        {0.5f, 3, false, 0.0f, 2.0f / 3.0f},
        {1.0f, 3, false, 1.0f, 1.0f},
        {1.0f / 3.0f, 3, false, 1.0f, 2.0f / 3.0f},
        {1.0f, 3, true, 0.0f, 2.0f / 3.0f},
    };
    for (const LiftCase& c : cases) {
        // Starts at -1, outside the expected range, so a lift left unwritten for a resting foot
        // would fail.
        float lift = -1.0f;
        EXPECT_NEAR(StepLift(c.t, c.n, c.second, &lift), c.progress, 1e-5f) << c.t << " " << c.n << c.second;
        EXPECT_NEAR(lift, c.lift, 1e-5f) << c.t << " " << c.n << c.second;
    }
    // With three steps the second foot has only the middle one and must stay at 2/3. The null
    // pointer shows that the lift output is optional.
    for (float t = 0.0f; t <= 1.0f; t += 0.01f)
        EXPECT_LE(StepLift(t, 3, true, nullptr), 2.0f / 3.0f + 1e-6f) << t;
}

}  // namespace bone_chain_test
