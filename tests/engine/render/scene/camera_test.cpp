/*
 * Checks cameras from the single record up to the table that the game and render sides share. A
 * camera caches its LOD factor, which is worked out again only when the field of view is marked as
 * changed, and UpdateProjection clears the changed flag once it has handled the projection type. A
 * manager holds two sets of eight: the current camera comes from set 0, and CopyCameraSet
 * overwrites set 0. In the table, SetSubstitute and RemoveSubstitute work on the game side,
 * BeginFrame carries their changes across, and FindSubstitute shows what the render side sees.
 */
#include "engine/render/scene/camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(CameraSets, InitLeavesEightCamerasInEachSetAndTheBitSets) {
    oxGfxCameraManager manager;
    // The sets start longer and shorter than eight, so that both cutting and filling up are
    // covered. Camera 2 lies inside the cut and has to keep its near plane of 3.
    ASSERT_TRUE(manager.sets[0].Resize(10));
    manager.sets[0][9].nearPlane = 5.0f;
    manager.sets[0][2].nearPlane = 3.0f;
    ASSERT_TRUE(manager.sets[1].Resize(3));
    EXPECT_EQ(manager.InitCameraSets(40), 0u);
    EXPECT_EQ(manager.sets[0].Count(), 8u);  // a set of 10 is cut
    EXPECT_EQ(manager.sets[1].Count(), 8u);  // a set of 3 gets default cameras
    EXPECT_EQ(manager.sets[0][2].nearPlane, 3.0f);
    EXPECT_EQ(manager.sets[1][7].farPlane, 1000.0f);
    EXPECT_EQ(manager.sets[1][7].projectionType, 3u);
    ASSERT_EQ(manager.bits[0].Count(), 40u);
    ASSERT_EQ(manager.bits[1].Count(), 40u);
    // Finding no false bit means that all 40 bits of the first set are on; finding no true bit
    // means that the second is all off.
    EXPECT_EQ(manager.bits[0].FindFirst(false), oxGfxBitArray::kNotFound);
    EXPECT_EQ(manager.bits[1].FindFirst(true), oxGfxBitArray::kNotFound);

    manager.sets[1][4].aspect = 2.0f;
    manager.CopyCameraSet(manager.sets[1]);
    EXPECT_EQ(manager.sets[0].Count(), 8u);
    EXPECT_EQ(manager.sets[0][4].aspect, 2.0f);
    // The copy replaces the whole set: the near plane of 3 gives way to the default 0.01 of set 1.
    EXPECT_EQ(manager.sets[0][2].nearPlane, 0.01f);

    EXPECT_EQ(manager.CurrentCamera(), nullptr);  // index -1
    manager.currentIndex = 4;
    EXPECT_EQ(manager.CurrentCamera(), &manager.sets[0][4]);
    // Index 8 is one past the last camera. Like -1 it yields null, not a read beyond the set.
    manager.currentIndex = 8;
    EXPECT_EQ(manager.CurrentCamera(), nullptr);
}

TEST(Camera, LodFactorIsTheSquaredTangentOfHalfTheFieldOfView) {
    oxGfxCamera camera;
    // One third is the squared tangent of 30 degrees, so the default field of view is 60 degrees.
    EXPECT_NEAR(camera.LodFactor(), 1.0f / 3.0f, 1e-6f);
    EXPECT_FALSE(camera.fieldOfViewChanged);
    camera.fieldOfView = 1.0f;  // not marked: the cached value stays
    EXPECT_NEAR(camera.LodFactor(), 1.0f / 3.0f, 1e-6f);
    // Whoever writes fieldOfView has to set this mark as well. With 1 radian the factor becomes
    // tan(0.5) squared, about 0.298.
    camera.fieldOfViewChanged = true;
    EXPECT_NEAR(camera.LodFactor(), std::tan(0.5f) * std::tan(0.5f), 1e-6f);
}

}  // namespace

namespace {

TEST(CameraProjection, RightHandedPerspectiveDefaults) {
    oxGfxCamera camera;
    camera.UpdateProjection();
    const Mat44& p = camera.projection;
    // The y scale is 1 / tan(30 degrees) = 1.7320508, and x is that divided by the default aspect
    // of 4/3.
    EXPECT_NEAR(p.r[0].x, 1.2990380f, 1e-5f);
    EXPECT_NEAR(p.r[1].y, 1.7320508f, 1e-5f);
    // With near 0.01 and far 1000 this is far / (near - far), and the entry in row 3 is the same
    // value times near. The -1 in w makes the clip w equal to -z, as the camera looks along
    // negative z.
    EXPECT_NEAR(p.r[2].z, -1.0000100f, 1e-6f);
    EXPECT_EQ(p.r[2].w, -1.0f);
    EXPECT_NEAR(p.r[3].z, -0.0100001f, 1e-7f);
    EXPECT_EQ(p.r[0].y, 0.0f);
    EXPECT_EQ(p.r[3].w, 0.0f);
    EXPECT_EQ(camera.changed, 0u);
}

TEST(CameraProjection, TypesByTable) {
    struct Case {
        uint32_t type;
        float p22, p23, p32, p33;
    };
    // near 1, far 11, orthographic 4 x 2.
    const Case cases[] = {
        {0, 0.1f, 0, -0.1f, 1}, {1, -0.1f, 0, -0.1f, 1}, {2, 1.1f, 1, -1.1f, 0}, {3, -1.1f, -1, -1.1f, 0}};
    for (const Case& c : cases) {
        oxGfxCamera camera;
        camera.nearPlane = 1;
        camera.farPlane = 11;
        camera.orthoWidth = 4;
        camera.orthoHeight = 2;
        camera.projectionType = c.type;
        camera.UpdateProjection();
        EXPECT_NEAR(camera.projection.r[2].z, c.p22, 1e-6f) << c.type;
        EXPECT_NEAR(camera.projection.r[2].w, c.p23, 1e-6f) << c.type;
        EXPECT_NEAR(camera.projection.r[3].z, c.p32, 1e-6f) << c.type;
        EXPECT_NEAR(camera.projection.r[3].w, c.p33, 1e-6f) << c.type;
        if (c.type < 2) {
            // The orthographic x scale is 2 / width = 2 / 4.
            EXPECT_FLOAT_EQ(camera.projection.r[0].x, 0.5f);
        }
    }
}

TEST(CameraProjection, MatrixTypesKeepTheMatrixAndClearTheFlag) {
    oxGfxCamera camera;
    camera.projection.r[0].y = 42.0f;
    // Type 4 takes the matrix as the caller set it, so only the flag is cleared. Type 9 is not
    // known, and the flag stays set.
    camera.projectionType = 4;
    camera.UpdateProjection();
    EXPECT_EQ(camera.projection.r[0].y, 42.0f);
    EXPECT_EQ(camera.changed, 0u);
    camera.changed = 1;
    camera.projectionType = 9;
    camera.UpdateProjection();
    EXPECT_EQ(camera.changed, 1u);
}

TEST(CameraProjection, LookAtAndProjectedDepths) {
    oxGfxCamera camera;
    BuildLookAtMatrix(camera, {0, 0, 5, 1}, {0, 0, 0, 1}, {0, 1, 0, 0});
    // The eye at z = 5 becomes a shift of -5 in the view matrix, while the world matrix holds the
    // eye position itself.
    EXPECT_EQ(Mat44NearlyEqual(camera.view, Mat44SetTranslation({0, 0, -5, 1})), 0);  // 0: equal
    EXPECT_FLOAT_EQ(camera.world.r[3].z, 5.0f);
    camera.nearPlane = 1;
    camera.farPlane = 100;
    camera.UpdateProjection();
    Vec4 out;
    // The depths are exactly the near and far planes, so they map to 0 and 1. The w of 1 shows
    // that the division by w has been done.
    ASSERT_TRUE(camera.ProjectPoint({0, 0, 4, 1}, out));  // 1 in front of the eye
    EXPECT_NEAR(out.z, 0.0f, 1e-5f);
    ASSERT_TRUE(camera.ProjectPoint({0, 0, -95, 1}, out));  // 100 in front
    EXPECT_NEAR(out.z, 1.0f, 1e-5f);
    EXPECT_EQ(out.w, 1.0f);
}

}  // namespace

namespace {

// The near plane serves as a label by which the tests tell one record from another.
oxGfxCamera CameraTableRecord(float nearPlane) {
    oxGfxCamera record;
    record.nearPlane = nearPlane;
    return record;
}

TEST(CameraTable, SubstitutesCrossToTheRenderSideAtTheHandshakeOnly) {
    oxGfxCameraTable table;
    ASSERT_EQ(table.Start(oxGfxCameraTable::kSetSize), 0u);
    EXPECT_EQ(table.Tag(), MemoryOrderFourCC("CAMM"));
    EXPECT_EQ(table.currentIndex, -1);
    // These two are only keys: the table goes by their addresses, and their contents play no part.
    oxGfxCamera sceneCamera, otherCamera;

    ASSERT_EQ(table.SetSubstitute(&sceneCamera, CameraTableRecord(2.0f)), 0u);
    EXPECT_EQ(table.FindSubstitute(&sceneCamera), nullptr);  // the render side has not seen it yet
    table.BeginFrame();
    oxGfxCamera* substitute = table.FindSubstitute(&sceneCamera);
    ASSERT_NE(substitute, nullptr);
    EXPECT_EQ(substitute->nearPlane, 2.0f);
    EXPECT_EQ(table.FindSubstitute(&otherCamera), nullptr);
    EXPECT_EQ(table.FindSubstitute(nullptr), nullptr);

    // A new record for the same camera keeps its slot; the render side reads the old one until the next
    // hand-shake, and a render-side change (the projection update) does not reach the game's copy.
    ASSERT_EQ(table.SetSubstitute(&sceneCamera, CameraTableRecord(3.0f)), 0u);
    EXPECT_EQ(substitute->nearPlane, 2.0f);
    table.BeginFrame();
    EXPECT_EQ(table.FindSubstitute(&sceneCamera), substitute);
    EXPECT_EQ(substitute->nearPlane, 3.0f);
    // This clears the changed flag in the render side's record only. The flag acts as a marker,
    // since another copy from the game's record would overwrite it.
    substitute->UpdateProjection();
    table.BeginFrame();  // nothing changed on the game side: the render side's record stays as it is
    EXPECT_EQ(substitute->changed, 0u);

    ASSERT_EQ(table.RemoveSubstitute(&sceneCamera), 0u);
    // The game side has already forgotten the camera, so a second removal fails although the
    // render side still finds it.
    EXPECT_EQ(table.RemoveSubstitute(&sceneCamera), 1u);
    EXPECT_EQ(table.FindSubstitute(&sceneCamera), substitute);  // until the hand-shake
    table.BeginFrame();
    EXPECT_EQ(table.FindSubstitute(&sceneCamera), nullptr);
    EXPECT_EQ(table.SubstituteCount(), 0u);
}

TEST(CameraTable, EightCamerasFillTheTableAndAFreedSlotIsTakenAgain) {
    oxGfxCameraTable table;
    EXPECT_EQ(table.SetSubstitute(nullptr, CameraTableRecord(1.0f)), 1u);
    // One camera more than there are slots, to try a full table.
    oxGfxCamera cameras[oxGfxCameraTable::kSetSize + 1];
    EXPECT_EQ(table.SetSubstitute(&cameras[0], CameraTableRecord(1.0f)), 1u);  // not started: no slots
    ASSERT_EQ(table.Start(oxGfxCameraTable::kSetSize), 0u);
    // Added in reverse address order: the map keeps them ordered and each finds its own record.
    for (uint32_t i = oxGfxCameraTable::kSetSize; i-- > 0;)
        ASSERT_EQ(table.SetSubstitute(&cameras[i], CameraTableRecord(10.0f + static_cast<float>(i))), 0u);
    // With the slots all taken, a further camera is refused and the existing records stay as they
    // were.
    EXPECT_EQ(table.SetSubstitute(&cameras[oxGfxCameraTable::kSetSize], CameraTableRecord(99.0f)), 1u);
    table.BeginFrame();
    ASSERT_EQ(table.SubstituteCount(), oxGfxCameraTable::kSetSize);
    for (uint32_t i = 0; i < oxGfxCameraTable::kSetSize; ++i) {
        const oxGfxCamera* substitute = table.FindSubstitute(&cameras[i]);
        ASSERT_NE(substitute, nullptr) << i;
        EXPECT_EQ(substitute->nearPlane, 10.0f + static_cast<float>(i)) << i;
    }
    oxGfxCamera* freed = table.FindSubstitute(&cameras[5]);
    ASSERT_EQ(table.RemoveSubstitute(&cameras[5]), 0u);
    // The removal frees the slot on the game side at once, so the new camera fits before any
    // hand-shake. A single BeginFrame then shows both changes, with the new record at the old
    // address.
    ASSERT_EQ(table.SetSubstitute(&cameras[oxGfxCameraTable::kSetSize], CameraTableRecord(99.0f)), 0u);
    table.BeginFrame();
    EXPECT_EQ(table.FindSubstitute(&cameras[5]), nullptr);
    EXPECT_EQ(table.FindSubstitute(&cameras[oxGfxCameraTable::kSetSize]), freed);
    EXPECT_EQ(freed->nearPlane, 99.0f);

    // A device reset brings the render side's records back from the game's copies.
    freed->nearPlane = -1.0f;
    // Set 1 holds the game's copies and set 0 what FindSubstitute returns, so the 99 comes back
    // without a BeginFrame.
    table.CopyCameraSet(table.sets[1]);
    EXPECT_EQ(table.FindSubstitute(&cameras[oxGfxCameraTable::kSetSize])->nearPlane, 99.0f);
}

}  // namespace
