#include "engine/render/scene/camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(CameraSets, InitLeavesEightCamerasInEachSetAndTheBitSets) {
    oxGfxCameraManager manager;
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
    EXPECT_EQ(manager.bits[0].FindFirst(false), oxGfxBitArray::kNotFound);
    EXPECT_EQ(manager.bits[1].FindFirst(true), oxGfxBitArray::kNotFound);

    manager.sets[1][4].aspect = 2.0f;
    manager.CopyCameraSet(manager.sets[1]);
    EXPECT_EQ(manager.sets[0].Count(), 8u);
    EXPECT_EQ(manager.sets[0][4].aspect, 2.0f);
    EXPECT_EQ(manager.sets[0][2].nearPlane, 0.01f);

    EXPECT_EQ(manager.CurrentCamera(), nullptr);  // index -1
    manager.currentIndex = 4;
    EXPECT_EQ(manager.CurrentCamera(), &manager.sets[0][4]);
    manager.currentIndex = 8;
    EXPECT_EQ(manager.CurrentCamera(), nullptr);
}

TEST(Camera, LodFactorIsTheSquaredTangentOfHalfTheFieldOfView) {
    oxGfxCamera camera;
    EXPECT_NEAR(camera.LodFactor(), 1.0f / 3.0f, 1e-6f);
    EXPECT_FALSE(camera.fieldOfViewChanged);
    camera.fieldOfView = 1.0f;  // not marked: the cached value stays
    EXPECT_NEAR(camera.LodFactor(), 1.0f / 3.0f, 1e-6f);
    camera.fieldOfViewChanged = true;
    EXPECT_NEAR(camera.LodFactor(), std::tan(0.5f) * std::tan(0.5f), 1e-6f);
}

}  // namespace
