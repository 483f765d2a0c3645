/*
 * Checks skeleton blocks held in one piece of memory: where their tables lie, how bones are found,
 * how bind transforms become matrices, and which blocks are refused. Tests needing a skeleton
 * build a block with MakeSkeleton from parent, id and transform, then read it through an
 * oxAnmSkeleton made from the block's data pointer, so the block stays in scope while that is
 * used. Bone indices in the expectations are positions in the list given to MakeSkeleton.
 */
#include <gtest/gtest.h>

#include "engine/anim/anm_builders.h"
#include "engine/anim/skeleton/anm_skeleton.h"

namespace {

using zorva::test::AlignedBlock;
using zorva::test::MakeSkeleton;

// Rotation and scale keep their defaults; the scale test counts on that default size being 1.
oxAnmTransform At(float x, float y, float z) {
    oxAnmTransform t;
    t.translation = {x, y, z, 0};
    return t;
}

void ExpectMatNear(const Mat44& a, const Mat44& b) {
    for (int r = 0; r < 4; ++r) {
        EXPECT_NEAR(a.r[r].x, b.r[r].x, 1e-5f) << r;
        EXPECT_NEAR(a.r[r].y, b.r[r].y, 1e-5f) << r;
        EXPECT_NEAR(a.r[r].z, b.r[r].z, 1e-5f) << r;
        EXPECT_NEAR(a.r[r].w, b.r[r].w, 1e-5f) << r;
    }
}

// The gaps give the bytes per bone: (192 - 48) / 3 = 48 for a transform, (384 - 192) / 3 = 64 for
// an inverse bind matrix and (408 - 384) / 3 = 8 for a pair. The compact flag cuts the inverse
// bind entry to (240 - 192) / 3 = 16.
TEST(AnmSkeleton, TablesOfThreeBonesLieAtTheirOffsets) {
    EXPECT_EQ(oxAnmSkeleton::TransformOffset(3), 48u);
    EXPECT_EQ(oxAnmSkeleton::InverseBindOffset(3), 192u);
    EXPECT_EQ(oxAnmSkeleton::PairOffset(3, 0), 384u);
    EXPECT_EQ(oxAnmSkeleton::BlockSize(3, 0), 408u);
    EXPECT_EQ(oxAnmSkeleton::PairOffset(3, kAnmSkeletonCompactInverseBind), 240u);
}

TEST(AnmSkeleton, LookupsFindBonesByIdAndPairAndAnswerMinusOneOtherwise) {
    // The ids are deliberately out of order, so an answer must be the bone's index and not its
    // rank among the ids. The absent ids 8 and 7001 lie just outside the range 9 to 7000.
    const AlignedBlock block =
        MakeSkeleton({{-1, 500, {}}, {0, 20, {}}, {1, 7000, {}}, {1, 9, {}}, {0, 300, {}}});
    const oxAnmSkeleton s{block.data()};
    ASSERT_EQ(oxAnmValidateSkeleton(block.data(), block.size), nullptr);
    const struct {
        uint32_t id;
        int32_t bone;
    } cases[] = {{500, 0}, {20, 1}, {7000, 2}, {9, 3}, {300, 4}, {8, -1}, {7001, -1}, {0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(s.FindBoneIndex(c.id), c.bone) << c.id;
    // The id alone is not enough: the same 300 with another second argument finds nothing.
    EXPECT_EQ(s.FindBonePair(300, 0x1004), 4);
    EXPECT_EQ(s.FindBonePair(300, 0x1003), -1);

    const AlignedBlock empty = MakeSkeleton({});
    const oxAnmSkeleton none{empty.data()};
    EXPECT_EQ(none.FindBoneIndex(0), -1);
    EXPECT_EQ(none.FindBonePair(0, 0), -1);
}

TEST(AnmSkeleton, ScaleCompensationKeepsTheChildsSizeUnlessChildrenInheritScale) {
    oxAnmTransform parent;
    parent.scale = {2, 2, 2, 0};
    const std::vector<zorva::test::BoneSpec> bones = {{-1, 1, parent}, {0, 2, At(1, 0, 0)}};
    for (const uint16_t flags : {uint16_t{0}, uint16_t{kAnmSkeletonInheritScale}}) {
        const AlignedBlock block = MakeSkeleton(bones, flags);
        const oxAnmSkeleton s{block.data()};
        Mat44 local[2], world[2];
        s.GetBindMatrices(2, local);
        s.LocalToWorld(local, world);
        // Nothing here rotates, so the x of row 0 is the child's size along x; row 3 holds the
        // translation.
        const float childSize = world[1].r[0].x;
        EXPECT_FLOAT_EQ(childSize, flags ? 2.0f : 1.0f);
        // The offset from the parent is scaled either way.
        EXPECT_FLOAT_EQ(world[1].r[3].x, 2.0f);
        // Back to local matrices.
        Mat44 back[2];
        s.WorldToLocal(0, 2, back, world);
        // Compared only with inherited scale: otherwise the child's world size is 1 under a parent
        // of 2, and a plain inverse of the parent would give 0.5, not the local 1.
        if (flags) ExpectMatNear(back[1], local[1]);
    }
}

TEST(AnmSkeleton, TheMatrixOfAProductIsTheProductOfTheMatrices) {
    const Quat q1 = QuatFromAxisAngle({0, 1, 0, 0}, 0.7f);
    const Quat q2 = QuatFromAxisAngle({1, 0.5f, 0, 0}, -1.1f);
    // The two axes differ, so the rotations do not commute and a swapped order in either product
    // would fail.
    ExpectMatNear(Mat44FromQuat(QuatMul(q1, q2)), Mat44Mul(Mat44FromQuat(q1), Mat44FromQuat(q2)));
    // A bone matrix scales, then rotates, then translates.
    oxAnmTransform t;
    t.rotation = QuatFromAxisAngle({0, 0, 1, 0}, 1.5707963f);
    t.scale = {2, 1, 1, 0};
    t.translation = {0, 0, 5, 0};
    const Vec4 p = MatrixTransformPoint({1, 0, 0, 1}, oxAnmBoneToMatrix(t));
    // The point is scaled by hand to x = 2 before turning. Rotating first would move it off the x
    // axis, where the scale of 2 no longer lengthens it.
    const Vec4 expected = MatrixTransformPoint({2, 0, 0, 1}, Mat44FromQuat(t.rotation));
    EXPECT_NEAR(p.x, expected.x, 1e-5f);
    EXPECT_NEAR(p.y, expected.y, 1e-5f);
    EXPECT_NEAR(p.z, 5.0f, 1e-5f);
}

TEST(AnmSkeleton, BoneValueListsApplyTheirDefaultFirst) {
    const AlignedBlock block = MakeSkeleton({{-1, 10, {}}, {0, 20, {}}, {1, 30, {}}});
    const oxAnmSkeleton s{block.data()};
    zorva::test::ByteWriter list;
    // Three id and value pairs follow the count. Id 0 sets 0.5 on all the bones, 30 then overrides
    // bone 2, and 99 matches no bone and is passed over.
    list.Put<uint32_t>(3).Put<uint32_t>(0).Put<float>(0.5f).Put<uint32_t>(30).Put<float>(2.0f);
    list.Put<uint32_t>(99).Put<float>(7.0f);
    float out[3] = {9, 9, 9};
    EXPECT_TRUE(s.ReadBoneValues(list.bytes.data(), list.bytes.size(), out));
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
    EXPECT_FLOAT_EQ(out[2], 2.0f);

    zorva::test::ByteWriter noDefault;
    noDefault.Put<uint32_t>(1).Put<uint32_t>(20).Put<float>(4.0f);
    float kept[3] = {9, 9, 9};
    // Without an id 0 entry the result is false, yet the matching value is still written and bone
    // 0 keeps its 9.
    EXPECT_FALSE(s.ReadBoneValues(noDefault.bytes.data(), noDefault.bytes.size(), kept));
    EXPECT_FLOAT_EQ(kept[0], 9.0f);
    EXPECT_FLOAT_EQ(kept[1], 4.0f);
    // A count larger than the list reads only the pairs it holds.
    noDefault.Set32(0, 1000);
    EXPECT_FALSE(s.ReadBoneValues(noDefault.bytes.data(), noDefault.bytes.size(), kept));
}

TEST(AnmSkeleton, AChainBecomesASkeletonOfItsOwnTopFirst) {
    const AlignedBlock block = MakeSkeleton(
        {{-1, 50, At(0, 0, 0)}, {0, 40, At(1, 0, 0)}, {1, 30, At(2, 0, 0)}, {0, 10, At(3, 0, 0)}});
    const oxAnmSkeleton s{block.data()};
    uint32_t count = 0;
    const uint32_t size = s.GetChainSize(30, 40, &count);
    ASSERT_EQ(count, 2u);
    // The filler keeps a field that BuildChain leaves unwritten from passing as a zero.
    AlignedBlock chain(std::vector<uint8_t>(size, 0xCD));
    s.BuildChain(count, 30, 40, chain.data());
    ASSERT_EQ(oxAnmValidateSkeleton(chain.data(), size), nullptr);
    const oxAnmSkeleton c{chain.data()};
    EXPECT_EQ(c.FindBoneIndex(40), 0);
    EXPECT_EQ(c.FindBoneIndex(30), 1);
    EXPECT_EQ(c.Parents()[1], 0);
    EXPECT_FLOAT_EQ(c.BindTransforms()[1].translation.x, 2.0f);
    // No bone has id 0; as the top it lets the chain run to the root: 30, 40, 50.
    EXPECT_EQ(s.GetChainSize(30, 0, &count) > 0, true);
    EXPECT_EQ(count, 3u);
    // A top that is not above the end gives no chain.
    EXPECT_EQ(s.GetChainSize(30, 10, &count), 0u);
    // The count is reset too, not left at the 3 of the call before.
    EXPECT_EQ(count, 0u);
}

TEST(AnmSkeleton, ValidationRefusesBlocksThatBreakTheLayout) {
    const AlignedBlock good = MakeSkeleton({{-1, 1, {}}, {0, 2, {}}});
    EXPECT_EQ(oxAnmValidateSkeleton(good.data(), good.size), nullptr);
    EXPECT_NE(oxAnmValidateSkeleton(good.data(), good.size - 1), nullptr);
    // Bone 0 names bone 1 as its parent, but a parent must come before its children.
    const AlignedBlock childFirst = MakeSkeleton({{1, 1, {}}, {-1, 2, {}}});
    EXPECT_NE(oxAnmValidateSkeleton(childFirst.data(), childFirst.size), nullptr);
    AlignedBlock unsorted = MakeSkeleton({{-1, 1, {}}, {0, 2, {}}});
    const uint32_t same = 1;
    // Writes the first bone's id over one word and leaves the size alone, so only the contents can
    // cause the refusal.
    std::memcpy(unsorted.data() + 4 + 8 + 4, &same, 4);
    EXPECT_NE(oxAnmValidateSkeleton(unsorted.data(), unsorted.size), nullptr);
}

}  // namespace
