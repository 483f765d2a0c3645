// Skeleton poses: world matrices from local transforms (rotation order, scale not inherited, collapse),
// the subset refresh, the read-back to local transforms, bind queries, and hidden bones.
#include "game/characters/animation/pose/anim_pose.h"
#include "game/characters/animation/pose/micro_skeleton.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/platform/memory/memlib.h"
#include "tests/engine/anim/anm_builders.h"

namespace {

using zorva::test::AlignedBlock;
using zorva::test::BoneSpec;
using zorva::test::MakeSkeleton;

// Each parent below comes before its children in this order, so a single pass from index 0 upward
// meets a composed parent first. The function named Bone further down hides the enum's name, which
// is why loops over bones use uint32_t.
enum Bone : uint32_t { kRoot, kSpine, kUpperArm, kForearm, kHand, kFinger, kHead, kLeg, kBoneCount };

Quat AxisAngle(float x, float y, float z, float angle) {
    return QuatFromAxisAngle({x, y, z, 0}, angle);
}

// The default scale of one lets tests that care only about rotation and offset leave it out. A
// test that wants a collapse or an enlargement passes or assigns the scale itself.
oxAnmTransform Bone(Quat r, Vec4 t, Vec4 s = {1, 1, 1, 0}) {
    oxAnmTransform b;
    b.rotation = r;
    b.translation = t;
    b.scale = s;
    return b;
}

// An arm on a spine, with a head and a leg beside it; ids are 100 + index.
AlignedBlock Arm(uint16_t flags = 0) {
    // The -1 marks the root. The head hangs from the spine (1) and the leg from the root (0), so
    // both lie outside the chain 2-3-4-5 and show whether work on the arm spills over to its
    // neighbours.
    const int32_t parents[kBoneCount] = {-1, 0, 1, 2, 3, 4, 1, 0};
    std::vector<BoneSpec> bones;
    for (uint32_t i = 0; i < kBoneCount; ++i)
        bones.push_back({parents[i], 100 + i, Bone(kQuatIdentity, {0, 1, 0, 0})});
    // The flags select the layout of the inverse bind records. The default 0 gives a full matrix
    // per bone, the compact flag a single four-float vector.
    return MakeSkeleton(bones, flags);
}

// The pose holds plain pointers into this fixture's own arrays, so a test changes its input by
// writing to local[] and reads the result from world[]. The world array stays unset until a test
// computes or fills it.
class PoseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pose.skeleton = skeleton.data();
        // Turn and depth grow with the index, so no two bones share a local transform and a
        // mixed-up index shows. Bone 3, for example, turns 0.3 about z and sits at (0.5, 1, 0.75).
        for (uint32_t i = 0; i < kBoneCount; ++i)
            local[i] = Bone(AxisAngle(0, 0, 1, 0.1f * i), {0.5f, 1.0f, 0.25f * i, 0});
        pose.localTransforms = local;
        pose.matrices = world;
    }
    // Rows 0 to 2 hold the axes and row 3 the position. The tolerance is absolute, which suits the
    // small offsets used here.
    static void ExpectNear(const Mat44& a, const Mat44& b, float eps = 1e-5f) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(a.r[r].x, b.r[r].x, eps) << "row " << r;
            EXPECT_NEAR(a.r[r].y, b.r[r].y, eps) << "row " << r;
            EXPECT_NEAR(a.r[r].z, b.r[r].z, eps) << "row " << r;
            EXPECT_NEAR(a.r[r].w, b.r[r].w, eps) << "row " << r;
        }
    }
    AlignedBlock skeleton = Arm();
    CAnimPose pose;
    oxAnmTransform local[kBoneCount];
    Mat44 world[kBoneCount];
};

TEST_F(PoseTest, WorldMatricesTurnByTheLocalRotationFirstThenTheParents) {
    // Quarter turns about two different axes do not commute, so multiplying parent and child in
    // the wrong order gives a clearly different matrix.
    local[kRoot] = Bone(AxisAngle(0, 0, 1, 1.5707964f), {1, 2, 3, 0});
    local[kSpine] = Bone(AxisAngle(0, 1, 0, 1.5707964f), {1, 0, 0, 0});
    ComputeWorldPose(pose);
    // The library's own local-to-world product of the same unscaled bones is the reference.
    Mat44 locals[kBoneCount], expected[kBoneCount];
    for (uint32_t i = 0; i < kBoneCount; ++i)
        locals[i] = oxAnmBoneToMatrix(local[i]);
    oxAnmSkeleton{skeleton.data()}.LocalToWorld(locals, expected);
    for (uint32_t i = 0; i < kBoneCount; ++i)
        ExpectNear(world[i], expected[i]);
    // The spine's offset (1, 0, 0) turned a quarter about z lands on (0, -1, 0) from the root.
    EXPECT_NEAR(world[kSpine].r[3].x, 1.0f, 1e-5f);
    // The root's y of 2 less the turned offset's 1 gives 1. A turn the other way would give 3.
    EXPECT_NEAR(world[kSpine].r[3].y, 1.0f, 1e-5f);
    EXPECT_NEAR(world[kSpine].r[3].z, 3.0f, 1e-5f);
}

// Zero is the exception to scale staying with its own bone: it passes down to the forearm, hand
// and finger, although their own scale is still one.
TEST_F(PoseTest, AZeroScaleCollapsesEveryDescendantInOnePass) {
    local[kUpperArm].scale = {0, 0, 0, 0};
    ComputeWorldPose(pose);
    // The squared length of the three axis rows must be exactly zero, not merely small. Row 3 is
    // left out because a collapsed bone still has a position.
    for (uint32_t b : {kUpperArm, kForearm, kHand, kFinger})
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(Vec4DotXYZ(world[b].r[r], world[b].r[r]), 0.0f) << "bone " << b << " row " << r;
    for (uint32_t b : {kRoot, kSpine, kHead, kLeg})
        EXPECT_NEAR(Vec4DotXYZ(world[b].r[0], world[b].r[0]), 1.0f, 1e-5f) << "bone " << b;
}

TEST_F(PoseTest, AParentScaledTwoLeavesItsChildUnscaled) {
    local[kRoot] = Bone(kQuatIdentity, {0, 0, 0, 0}, {2, 2, 2, 0});
    local[kSpine] = Bone(kQuatIdentity, {1, 0, 0, 0});
    ComputeWorldPose(pose);
    // A scale of 2 makes the root's axis length 2, so its squared length is 4. The spine below
    // must stay at 1.
    EXPECT_NEAR(Vec4DotXYZ(world[kRoot].r[0], world[kRoot].r[0]), 4.0f, 1e-5f);
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(Vec4DotXYZ(world[kSpine].r[r], world[kSpine].r[r]), 1.0f, 1e-5f);
    EXPECT_NEAR(world[kSpine].r[3].x, 1.0f, 1e-6f);  // the offset is not doubled
}

TEST_F(PoseTest, AHandOnlyRefreshRewritesTheHandItsFingersAndAncestorsOnly) {
    ComputeWorldPose(pose);
    Mat44 full[kBoneCount];
    // Changing the hand's rotation as well as the offsets makes the finger's expected matrix
    // differ too, so leaving the finger stale would fail.
    local[kHand].rotation = AxisAngle(1, 0, 0, 0.7f);
    for (uint32_t i = 0; i < kBoneCount; ++i)
        local[i].translation.x += 0.125f;  // every bone changes; only the chosen ones may be rewritten
    std::memcpy(full, world, sizeof world);
    // Wiping the output means that the ancestors' matrices cannot be reused from the earlier pass.
    // The subset refresh has to compose them again from the local transforms before the hand can
    // be right.
    std::memset(world, 0xAB, sizeof world);
    Mat44 sentinel;
    std::memset(&sentinel, 0xAB, sizeof sentinel);
    CBoneMask changed;
    changed.Set(kHand);
    // With only the hand (4) marked, the refresh reaches up through 3, 2, 1 and 0 and down to the
    // finger (5). The head (6) and leg (7) must keep the fill pattern byte for byte.
    ComputeWorldPoseSubset(pose, changed);
    for (uint32_t b : {kHead, kLeg})
        EXPECT_EQ(std::memcmp(&world[b], &sentinel, sizeof sentinel), 0) << "bone " << b;
    Mat44 expected[kBoneCount];
    // The full pass writes to a second array, so the subset's result in world[] survives for the
    // comparison.
    pose.matrices = expected;
    ComputeWorldPose(pose);
    for (uint32_t b : {kRoot, kSpine, kUpperArm, kForearm, kHand, kFinger})
        ExpectNear(world[b], expected[b]);
    (void)full;
}

TEST_F(PoseTest, ReadingWorldMatricesBackGivesTheLocalTransforms) {
    struct Case {
        const char* name;
        Vec4 rootScale;
    };
    for (const Case& c : {Case{"unit", {1, 1, 1, 0}}, Case{"scaled root", {2, 2, 2, 0}}}) {
        // Called again by hand because both cases run in one test. It restores the local
        // transforms that the previous round overwrote, before the case's own scale is applied.
        SetUp();
        // With the root scaled by 2, the read-back must return 2 for the root but 1 for its
        // children, and must not halve or double the children's offsets.
        local[kRoot].scale = c.rootScale;
        local[kForearm].rotation = AxisAngle(0.3f, 0.4f, 0.5f, 2.0f);
        ComputeWorldPose(pose);
        const Mat44 before[kBoneCount] = {world[0], world[1], world[2], world[3],
                                          world[4], world[5], world[6], world[7]};
        oxAnmTransform original[kBoneCount];
        std::memcpy(original, local, sizeof local);
        // The local transforms are zeroed so that what comes back can only have been derived from
        // the world matrices.
        for (oxAnmTransform& t : local)
            t = Bone({0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0});
        RebuildLocalPose(pose);
        for (uint32_t i = 0; i < kBoneCount; ++i) {
            // A quaternion and its negative are the same rotation, so the read-back may return
            // either sign. The absolute dot product accepts both.
            EXPECT_NEAR(FabsF(QuatDot(local[i].rotation, original[i].rotation)), 1.0f, 1e-5f) << c.name << i;
            EXPECT_NEAR(local[i].translation.x, original[i].translation.x, 1e-5f) << c.name << i;
            EXPECT_NEAR(local[i].translation.y, original[i].translation.y, 1e-5f) << c.name << i;
            EXPECT_NEAR(local[i].translation.z, original[i].translation.z, 1e-5f) << c.name << i;
            EXPECT_NEAR(local[i].scale.x, original[i].scale.x, 1e-5f) << c.name << i;
        }
        // Composing once more closes the loop: the recovered transforms must rebuild the matrices
        // they were read from.
        ComputeWorldPose(pose);
        for (uint32_t i = 0; i < kBoneCount; ++i)
            ExpectNear(world[i], before[i]);
    }
}

TEST_F(PoseTest, AWorldMatrixWithAZeroAxisReadsBackAsNoTurnKeepingItsPlace) {
    ComputeWorldPose(pose);
    // A zero axis leaves no rotation to extract. Breaking a different row in the root and in the
    // spine shows that the check is not tied to a single axis.
    world[kRoot].r[1] = {0, 0, 0, 0};
    world[kSpine].r[2] = {0, 0, 0, 0};
    CBoneMask mask;
    mask.Set(kRoot);
    mask.Set(kSpine);
    const oxAnmTransform head = local[kHead];
    RebuildLocalPoseMasked(pose, mask);
    // The identity is compared exactly, since it is a fallback value and not the result of a
    // calculation.
    EXPECT_EQ(local[kRoot].rotation.w, 1.0f);
    EXPECT_EQ(local[kRoot].translation.y, world[kRoot].r[3].y);
    EXPECT_EQ(local[kSpine].rotation.w, 1.0f);
    // The root counts as not turned, so the spine's local offset is the plain difference of the
    // two world positions.
    EXPECT_NEAR(local[kSpine].translation.x, world[kSpine].r[3].x - world[kRoot].r[3].x, 1e-6f);
    EXPECT_NEAR(local[kSpine].translation.z, world[kSpine].r[3].z - world[kRoot].r[3].z, 1e-6f);
    EXPECT_EQ(std::memcmp(&local[kHead], &head, sizeof head), 0);  // outside the mask
}

TEST_F(PoseTest, NothingIsComputedWithoutFrameMemory) {
    // The fill pattern makes a write to the matrices visible; one byte near the start is sampled.
    std::memset(world, 0x5A, sizeof world);
    pose.localTransforms = nullptr;
    ComputeWorldPose(pose);
    RebuildLocalPose(pose);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(world)[17], 0x5A);
    // Without matrices the position query answers the origin with w = 1, a valid point, so a
    // caller needs no separate failure path.
    pose.matrices = nullptr;
    const Vec4 p = GetBonePosition(pose, kHand);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.w, 1.0f);
}

TEST(PoseQueries, BindMatricesAreTheInverseOfTheStoredRecords) {
    AlignedBlock compact = Arm(kAnmSkeletonCompactInverseBind);
    const float offset[4] = {-1, -2, -3, 1};
    // A compact record is 16 bytes per bone and holds just the inverse translation. The stored
    // (-1, -2, -3) must come back as the bind position (1, 2, 3) with identity axes.
    std::memcpy(compact.data() + oxAnmSkeleton::InverseBindOffset(kBoneCount) + 16 * kHand, offset, 16);
    CAnimPose pose;
    pose.skeleton = compact.data();
    Mat44 bind, inverse;
    GetBindMatrix(pose, kHand, &bind);
    GetInverseBindMatrix(pose, kHand, &inverse);
    EXPECT_EQ(bind.r[3].x, 1.0f);
    EXPECT_EQ(bind.r[3].z, 3.0f);
    EXPECT_EQ(inverse.r[3].y, -2.0f);
    EXPECT_EQ(bind.r[0].x, 1.0f);

    AlignedBlock full = Arm();
    Mat44 stored = MatrixFromQuatPos(AxisAngle(0, 1, 0, 0.5f), {4, 5, 6, 1});
    // A full record is a 64-byte matrix per bone. The inverse query must return it bit for bit,
    // while the bind matrix is computed by inverting it.
    std::memcpy(full.data() + oxAnmSkeleton::InverseBindOffset(kBoneCount) + 64 * kSpine, &stored, 64);
    pose.skeleton = full.data();
    GetInverseBindMatrix(pose, kSpine, &inverse);
    GetBindMatrix(pose, kSpine, &bind);
    EXPECT_EQ(std::memcmp(&inverse, &stored, 64), 0);
    // Multiplying a matrix by its inverse should give the identity, which checks the inversion
    // without writing its expected numbers out.
    const Mat44 product = Mat44Mul(bind, inverse);
    EXPECT_NEAR(product.r[3].x, 0.0f, 1e-5f);
    EXPECT_NEAR(product.r[0].x, 1.0f, 1e-5f);
}

// A result of 0 is ambiguous: it stands for the root as well as for a miss or a null skeleton.
// Callers that must tell these apart need another lookup.
TEST(PoseQueries, AnUnknownBoneIdAnswersTheFirstBone) {
    AlignedBlock skeleton = Arm();
    EXPECT_EQ(FindBoneIndexOrZero(skeleton.data(), 100 + kFinger), kFinger);
    EXPECT_EQ(FindBoneIndexOrZero(skeleton.data(), 999), 0u);
    EXPECT_EQ(FindBoneIndexOrZero(nullptr, 100), 0u);
}

// The published pose's bone (composed by the world pass) times the entity's world matrix, and by name
// through the skeleton. A negative index, a bone past the pose, no pose published or a name the skeleton
// lacks leave the output as the caller filled it.
TEST_F(PoseTest, APoseBoneInTheWorldIsItsComposedMatrixTimesTheEntitysAndAMissLeavesTheOutput) {
    local[kRoot] = Bone(AxisAngle(0, 1, 0, 1.5707964f), {1, 0, 0, 0});
    ComputeWorldPose(pose);
    pose.PublishPose();
    // The matrices handed on, the published pose stays readable.
    pose.matrices = nullptr;
    // The entity is both turned and moved, so swapping the factors of the product would give a
    // different matrix.
    const Mat44 entity = MatrixFromQuatPos(AxisAngle(0, 1, 0, 0.5f), {10, 0, 5, 1});
    Mat44 out = kMat44Identity;
    ASSERT_TRUE(ComputePoseBoneMatrix(kHand, pose, entity, out));
    ExpectNear(out, Mat44Mul(world[kHand], entity));
    Mat44 root = kMat44Identity;
    ASSERT_TRUE(ComputePoseBoneMatrix(kRoot, pose, entity, root)) << "the first bone is a bone";
    ExpectNear(root, Mat44Mul(world[kRoot], entity));
    Mat44 byName = kMat44Identity;
    // The id is passed with high bits set above the skeleton's 104. The lookup must ignore them
    // and find the same hand.
    ASSERT_TRUE(ComputePoseBoneMatrixById(pose, 0xABCD000000000000ull | (100 + kHand), entity, byName));
    ExpectNear(byName, out);

    // A distinctive translation makes it visible if a failed call writes to the output, even if it
    // writes an identity.
    const Mat44 filled = Mat44SetTranslation({7, 8, 9, 1});
    // These are the two nearest indices outside the valid range 0 to 7.
    for (int32_t bone : {-1, static_cast<int32_t>(kBoneCount)}) {
        out = filled;
        EXPECT_FALSE(ComputePoseBoneMatrix(bone, pose, entity, out)) << bone;
        ExpectNear(out, filled);
    }
    out = filled;
    EXPECT_FALSE(ComputePoseBoneMatrixById(pose, 999, entity, out)) << "no such bone";
    ExpectNear(out, filled);
    pose.pose = nullptr;
    EXPECT_FALSE(ComputePoseBoneMatrix(kRoot, pose, entity, out)) << "no pose this frame";
    ExpectNear(out, filled);
    pose.skeleton = nullptr;
    EXPECT_FALSE(ComputePoseBoneMatrixById(pose, 100 + kHand, entity, out)) << "no skeleton";
}

class HiddenBonesTest : public PoseTest {
  protected:
    void SetUp() override {
        PoseTest::SetUp();
        HiddenBonePool().Init(64);
    }
    void TearDown() override {
        // The list's entries come from the pool, so they go back before the pool is closed.
        hidden.RemoveAll();
        HiddenBonePool().Term();
    }
    CHiddenBoneList hidden;
};

TEST_F(HiddenBonesTest, AHiddenElbowCollapsesForearmAndHandOntoTheUpperArm) {
    ComputeWorldPose(pose);
    const Vec4 upper = world[kUpperArm].r[3];
    const Mat44 head = world[kHead];
    hidden.Add(skeleton.data(), 100 + kForearm);
    // Hiding works on matrices that are already composed, so it has to follow ComputeWorldPose.
    // The hidden bone and its descendants lose their axes and take the position of the hidden
    // bone's parent.
    ApplyHiddenBones(hidden, skeleton.data(), world);
    for (uint32_t b : {kForearm, kHand, kFinger}) {
        EXPECT_EQ(Vec4DotXYZ(world[b].r[0], world[b].r[0]), 0.0f) << b;
        EXPECT_EQ(world[b].r[3].x, upper.x) << b;
        EXPECT_EQ(world[b].r[3].y, upper.y) << b;
        EXPECT_EQ(world[b].r[3].z, upper.z) << b;
    }
    EXPECT_EQ(std::memcmp(&world[kHead], &head, sizeof head), 0);
    // The upper arm is the parent, not a hidden bone, so it keeps its axes. Its total turn is 0 +
    // 0.1 + 0.2 = 0.3, so this component is about 0.955.
    EXPECT_NE(world[kUpperArm].r[0].x, 0.0f);
}

TEST_F(HiddenBonesTest, AHiddenBoneTheSkeletonLacksHidesNothingUntilOneHasIt) {
    AlignedBlock other = Arm();
    // Without a skeleton the id is still listed, with index -1 until it can be resolved.
    hidden.Add(nullptr, 100 + kHand);
    ASSERT_NE(hidden.Find(100 + kHand), nullptr);
    EXPECT_EQ(hidden.Find(100 + kHand)->boneIndex, -1);
    ComputeWorldPose(pose);
    const Mat44 hand = world[kHand];
    // This skeleton does have the hand, yet nothing is hidden: applying uses the stored index and
    // does not look the id up again. That takes a Reindex, as below.
    ApplyHiddenBones(hidden, skeleton.data(), world);
    EXPECT_EQ(std::memcmp(&world[kHand], &hand, sizeof hand), 0);
    hidden.Reindex(other.data());
    EXPECT_EQ(hidden.Find(100 + kHand)->boneIndex, static_cast<int32_t>(kHand));
}

TEST_F(HiddenBonesTest, TheSixtyFifthHiddenBoneIsRefusedAndRemovalGivesEntriesBack) {
    // The ids repeat every 8 adds and duplicates are not merged, so 65 adds ask for 65 entries and
    // the last one finds the pool empty.
    for (uint32_t i = 0; i < 65; ++i)
        hidden.Add(skeleton.data(), 100 + (i % kBoneCount));
    EXPECT_EQ(HiddenBonePool().InUse(), 64u);
    uint32_t listed = 0;
    for (CHiddenBone* h = hidden.head; h; h = h->next)
        ++listed;
    EXPECT_EQ(listed, 64u);
    EXPECT_EQ(hidden.head->boneId, 100u + (63 % kBoneCount));  // newest first
    // The hand's id is listed 8 times by now, but a removal takes out one entry: 64 becomes 63.
    hidden.Remove(100 + kHand);
    EXPECT_EQ(HiddenBonePool().InUse(), 63u);
    hidden.Add(skeleton.data(), 100 + kHand);
    EXPECT_EQ(HiddenBonePool().InUse(), 64u);
    hidden.RemoveAll();
    EXPECT_EQ(HiddenBonePool().InUse(), 0u);
    EXPECT_EQ(hidden.tail, nullptr);
}

// A hand's chain up to "Root": a skeleton of its own holding the hand and its ancestors up to the root
// bone; the ninth chain is refused with the default pool, as are a bone id of 0 and a bone the skeleton
// lacks; removal gives the chain and the entry back.
TEST(MicroSkeletons, AChainRunsFromItsBoneUpToRootAndThePoolHoldsEight) {
    ASSERT_TRUE(g_MemoryLib.Init());
    MicroSkeletonPool().Init(8);
    const uint32_t root = MicroSkeletonRootId();
    std::vector<BoneSpec> bones = {{-1, root, Bone(kQuatIdentity, {0, 0, 0, 0})},
                                   {0, 201, Bone(kQuatIdentity, {0, 1, 0, 0})},
                                   {1, 202, Bone(kQuatIdentity, {0, 1, 0, 0})},
                                   {1, 203, Bone(kQuatIdentity, {1, 0, 0, 0})}};
    {
        AlignedBlock skeleton = MakeSkeleton(bones);
        CMicroSkeletonList list;
        // The hand's parents lead from 202 to 201 to the root, which gives a chain of 3 bones.
        CMicroSkeleton* hand = list.Add(skeleton.data(), 202);
        ASSERT_NE(hand, nullptr);
        EXPECT_EQ(hand->boneId, 202u);
        EXPECT_EQ(hand->rootNameId, root);
        const oxAnmSkeleton chain{hand->chain};
        EXPECT_EQ(chain.BoneCount(), 3u);
        EXPECT_GE(chain.FindBoneIndex(202), 0);
        EXPECT_GE(chain.FindBoneIndex(root), 0);
        EXPECT_EQ(chain.FindBoneIndex(203), -1);  // a sibling is not on the chain
        EXPECT_EQ(list.Add(skeleton.data(), 0), nullptr);
        EXPECT_EQ(list.Add(skeleton.data(), 999), nullptr);
        // The two refused adds must not have used up a pool entry.
        EXPECT_EQ(MicroSkeletonPool().InUse(), 1u);
        // Seven more chains for the same bone bring the pool from 1 to 8, as repeated ids each
        // take an entry of their own.
        for (int i = 0; i < 7; ++i)
            EXPECT_NE(list.Add(skeleton.data(), 203), nullptr);
        EXPECT_EQ(list.Add(skeleton.data(), 201), nullptr);
        EXPECT_EQ(MicroSkeletonPool().InUse(), 8u);
        list.Remove(202);
        EXPECT_EQ(MicroSkeletonPool().InUse(), 7u);
        EXPECT_NE(list.Add(skeleton.data(), 201), nullptr);
        list.RemoveAll();
        EXPECT_EQ(MicroSkeletonPool().InUse(), 0u);
        EXPECT_EQ(list.head, nullptr);
    }
    // The inner block has ended by here, so the list and the skeleton are destroyed before the
    // pool and the memory library close.
    MicroSkeletonPool().Term();
    EXPECT_TRUE(g_MemoryLib.Term());
}

}  // namespace
