/*
 * Checks the body maths helpers against values worked out by hand: quaternion angle scaling,
 * easing and interpolation, transform blending, oriented boxes, lookup by name and the reset of a
 * hit record. The tests share no state, and each builds its own inputs. Rotations are compared
 * through one helper that accepts either sign of a quaternion, while results that must match
 * exactly are compared by value or byte by byte.
 */
#include "game/characters/body/maths/body_maths.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The dot product's sign picks which of the two forms of q to compare, so a result of -expected
// passes too.
void ExpectQuat(const Quat& q, const Quat& expected) {
    // q and -q are the same rotation.
    const float sign =
        q.x * expected.x + q.y * expected.y + q.z * expected.z + q.w * expected.w < 0 ? -1.f : 1.f;
    EXPECT_NEAR(q.x * sign, expected.x, 1e-5f);
    EXPECT_NEAR(q.y * sign, expected.y, 1e-5f);
    EXPECT_NEAR(q.z * sign, expected.z, 1e-5f);
    EXPECT_NEAR(q.w * sign, expected.w, 1e-5f);
}

TEST(BodyMaths, QuatScaleAngleScalesTheAngleAboutTheSameAxis) {
    // Unit length, as 0.36 + 0.64 = 1, so the quaternion built from it is a pure rotation.
    const Vec4 axis = {0.0f, 0.6f, 0.8f, 0.0f};
    const Quat q = QuatFromAxisAngle(axis, 1.2f);
    ExpectQuat(QuatScaleAngle(q, 0.0f), kQuatIdentity);
    ExpectQuat(QuatScaleAngle(q, 1.0f), q);
    ExpectQuat(QuatScaleAngle(q, 0.5f), QuatFromAxisAngle(axis, 0.6f));
    ExpectQuat(QuatScaleAngle(q, 2.0f), QuatFromAxisAngle(axis, 2.4f));
}

TEST(BodyMaths, SmoothStepAndLerp) {
    EXPECT_NEAR(SmoothStep01(0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(SmoothStep01(0.5f), 0.5f, 1e-6f);
    EXPECT_NEAR(SmoothStep01(1.0f), 1.0f, 1e-6f);
    // Tells a cosine ease from the cubic one: (1 - cos(pi / 4)) / 2 = 0.1464466, whereas 3t^2 -
    // 2t^3 would give 0.15625. The three points above fit both curves.
    EXPECT_NEAR(SmoothStep01(0.25f), 0.1464466f, 1e-6f);
    const Vec4 l = LerpVec3({1, 2, 3, 7}, {5, 6, 11, 9}, 0.25f);
    EXPECT_FLOAT_EQ(l.x, 2.0f);
    EXPECT_FLOAT_EQ(l.y, 3.0f);
    EXPECT_FLOAT_EQ(l.z, 5.0f);
    // The inputs hold 7 and 9 in w, so the zero shows that w is cleared and not interpolated.
    EXPECT_FLOAT_EQ(l.w, 0.0f);
    const Vec4 pair[2] = {{1, 2, 3, 4}, {2, 5, 1, 8}};
    // Second element minus first, with w included: z is 1 - 3 = -2 and w is 8 - 4 = 4.
    const Vec4 d = Vec4Difference(pair);
    EXPECT_FLOAT_EQ(d.x, 1.0f);
    EXPECT_FLOAT_EQ(d.y, 3.0f);
    EXPECT_FLOAT_EQ(d.z, -2.0f);
    EXPECT_FLOAT_EQ(d.w, 4.0f);
}

TEST(BodyMaths, BlendBoneTransformEndsAndMiddle) {
    oxAnmTransform a;
    a.rotation = QuatFromAxisAngle({0, 0, 1, 0}, 0.4f);
    a.translation = {1, 2, 3, 0};
    a.scale = {1, 1, 1, 0};
    oxAnmTransform b;
    b.rotation = QuatFromAxisAngle({0, 0, 1, 0}, 1.0f);
    b.translation = {3, 2, -1, 0};
    b.scale = {2, 2, 2, 0};

    oxAnmTransform t = a;
    BlendBoneTransform(t, b, 0.0f);
    ExpectQuat(t.rotation, a.rotation);
    EXPECT_FLOAT_EQ(t.translation.x, 1.0f);
    // The blend writes its result into its first argument, so t must be reset before the next
    // weight is tried.
    t = a;
    BlendBoneTransform(t, b, 1.0f);
    ExpectQuat(t.rotation, b.rotation);
    EXPECT_FLOAT_EQ(t.translation.z, -1.0f);
    EXPECT_FLOAT_EQ(t.scale.y, 2.0f);
    t = a;
    BlendBoneTransform(t, b, 0.5f);
    ExpectQuat(t.rotation, QuatFromAxisAngle({0, 0, 1, 0}, 0.7f));
    EXPECT_FLOAT_EQ(t.translation.x, 2.0f);
    EXPECT_FLOAT_EQ(t.translation.z, 1.0f);
    EXPECT_FLOAT_EQ(t.scale.x, 1.5f);

    oxAnmTransform w;
    w.translation.w = 5.0f;
    w.scale.w = 6.0f;
    ClearTransformW(w);
    EXPECT_EQ(w.translation.w, 0.0f);
    EXPECT_EQ(w.scale.w, 0.0f);
}

TEST(BodyMaths, BoxFromAabbCentresTheBoxBeforeTheMatrix) {
    const Aabb box = {{-1, 0, 2, 1}, {3, 2, 4, 1}};
    // Rotation first, then translation: points are row vectors and r[3] holds the offset.
    const Mat44 m = Mat44Mul(Mat44RotationY(1.5707963f), Mat44SetTranslation({10, 0, 0, 1}));
    Obb out;
    BoxFromAabb(out, box, m);
    // Half of max - min: (3 - -1) / 2 = 2 on x.
    EXPECT_FLOAT_EQ(out.halfExtents.x, 2.0f);
    EXPECT_FLOAT_EQ(out.halfExtents.y, 1.0f);
    EXPECT_FLOAT_EQ(out.halfExtents.z, 1.0f);
    // The centre (1, 1, 3) carried by m.
    const Vec4 centre = MatrixTransformPoint({1, 1, 3, 1}, m);
    EXPECT_NEAR(out.frame.r[3].x, centre.x, 1e-5f);
    EXPECT_NEAR(out.frame.r[3].y, centre.y, 1e-5f);
    EXPECT_NEAR(out.frame.r[3].z, centre.z, 1e-5f);
    EXPECT_NEAR(out.frame.r[0].z, m.r[0].z, 1e-6f);
    Obb copy;
    CopyOrientedBox(copy, out);
    EXPECT_EQ(std::memcmp(&copy, &out, sizeof(Obb)), 0);
    Mat44 zero = kMat44Identity;
    Mat44Zero(zero);
    EXPECT_EQ(zero.r[0].x + zero.r[3].w, 0.0f);
}

TEST(BodyMaths, FindEntryByNameIsExactAndNullForNoEntries) {
    // The repeated name shows that the first match wins, and the null name must be passed over
    // without a match when the search for "head" reaches it.
    const CNamedEntry entries[] = {{"Spine", {1}}, {"Head", {2}}, {"Head", {3}}, {nullptr, {4}}};
    EXPECT_EQ(FindEntryByName(4, entries, "Head"), &entries[1]);
    EXPECT_EQ(FindEntryByName(4, entries, "head"), nullptr);
    EXPECT_EQ(FindEntryByName(1, entries, "Head"), nullptr);
    EXPECT_EQ(FindEntryByName(0, entries, "Spine"), nullptr);
    EXPECT_EQ(FindEntryByName(-3, entries, "Spine"), nullptr);
}

TEST(BodyMaths, ClearHitInfoLeavesTheUnitWords) {
    uint32_t record[33];  // the last word guards the end of the record
    std::memset(record, 0xAB, sizeof(record));
    ClearHitInfo(record);
    EXPECT_EQ(record[32], 0xABABABABu);
    float words[32];
    std::memcpy(words, record, sizeof(words));
    for (int i = 0; i < 32; ++i) {
        // Every word starts as 0xABABABAB, so the ones at 23 and 27 must be written by the call,
        // not merely kept.
        const float expected = (i == 23 || i == 27) ? 1.0f : 0.0f;
        EXPECT_EQ(words[i], expected) << "word " << i;
    }
}

}  // namespace
