// The fitting pieces of a shadow slot: boxes and their crop, the shared caster list, the light's view and
// the spot's projection.
#include "game/lighting/shadows/shadow_frustum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "game/lighting/lights/light_fixture.h"
#include "game/lighting/shadows/shadow_slots.h"

namespace {

void ExpectMatrix(const Mat44& m, const float (&rows)[4][4], float tolerance = 1e-6f) {
    for (int r = 0; r < 4; ++r) {
        const float got[4] = {m.r[r].x, m.r[r].y, m.r[r].z, m.r[r].w};
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[c], rows[r][c], tolerance) << "row " << r << " column " << c;
    }
}

TEST(ShadowFrustum, AQuarterTurnSpotProjects) {
    // Half-angle pi/4: the full cone is a quarter turn.
    ExpectMatrix(ShadowSpotProjection(2.0f * 0.78539816f, 0.1f, 10.0f),
                 {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1.0101010f, -1}, {0, 0, -0.1010101f, 0}});
}

TEST(ShadowFrustum, TheClipBoxCropsToTheIdentity) {
    Mat44 crop;
    ASSERT_TRUE(BoxCropMatrix(g_ClipBox, crop));
    ExpectMatrix(crop, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    EXPECT_FALSE(BoxCropMatrix(g_EmptyBox, crop));
    const Box flat = {{0, 0, 0, 1}, {1, 1, 0.0001f, 1}};
    EXPECT_FALSE(BoxIsValid(flat));
    EXPECT_FALSE(BoxCropMatrix(flat, crop));
    const Box badW = {{0, 0, 0, 1}, {1, 1, 1, 0.5f}};
    EXPECT_FALSE(BoxIsValid(badW));
}

TEST(ShadowFrustum, IntersectionNeedsTwoValidBoxes) {
    Box a = {{-2, -2, -2, 1}, {0.5f, 0.5f, 0.5f, 1}};
    EXPECT_TRUE(BoxIntersect(a, g_ClipBox));
    EXPECT_FLOAT_EQ(a.min.x, -1.0f);
    EXPECT_FLOAT_EQ(a.min.z, 0.0f);
    EXPECT_FLOAT_EQ(a.max.y, 0.5f);
    Box b = a;
    EXPECT_FALSE(BoxIntersect(b, g_EmptyBox));
    EXPECT_FLOAT_EQ(b.min.x, a.min.x);
}

// The view's first column is the light's x axis in camera space.
Vec4 XAxisOf(const Mat44& view) {
    return {view.r[0].x, view.r[1].x, view.r[2].x, 0.0f};
}

TEST(ShadowFrustum, TheLightsXAxisFollowsTheAngleToTheViewAxis) {
    const Vec4 eye = {0, 0, 0, 1};
    // Cosine 0.5 to the camera's view axis: d x z.
    const Vec4 wide = {std::sqrt(0.75f), 0, 0.5f, 0};
    const Vec4 u1 = XAxisOf(ShadowLightView(eye, wide, kMat44Identity));
    EXPECT_NEAR(u1.x, 0.0f, 1e-5f);
    EXPECT_NEAR(u1.y, -1.0f, 1e-5f);
    EXPECT_NEAR(u1.z, 0.0f, 1e-5f);
    // Cosine 0.85: the camera's x axis made perpendicular to d.
    const float s = std::sqrt(1.0f - 0.85f * 0.85f);
    const Vec4 narrow = {s, 0, 0.85f, 0};
    const Vec4 u2 = XAxisOf(ShadowLightView(eye, narrow, kMat44Identity));
    const float px = 1.0f - s * s, pz = -s * 0.85f, length = std::sqrt(px * px + pz * pz);
    EXPECT_NEAR(u2.x, px / length, 1e-5f);
    EXPECT_NEAR(u2.y, 0.0f, 1e-5f);
    EXPECT_NEAR(u2.z, pz / length, 1e-5f);
    // The view is a rigid frame whose z axis is d and which takes the eye to the origin.
    const Mat44 view = ShadowLightView({1, 2, 3, 1}, narrow, kMat44Identity);
    const Vec4 at = Vec4MulMat44({1, 2, 3, 1}, view);
    EXPECT_NEAR(at.x, 0.0f, 1e-5f);
    EXPECT_NEAR(at.y, 0.0f, 1e-5f);
    EXPECT_NEAR(at.z, 0.0f, 1e-5f);
    const Vec4 ahead = Vec4MulMat44({1 + narrow.x, 2, 3 + narrow.z, 1}, view);
    EXPECT_NEAR(ahead.z, 1.0f, 1e-5f);
    // Straight along the view axis the light still gets a frame.
    const Vec4 u3 = XAxisOf(ShadowLightView(eye, {0, 0, 1, 0}, kMat44Identity));
    EXPECT_NEAR(u3.x, 1.0f, 1e-5f);
}

class CasterListTest : public zorva::test::LightFixture {
  protected:
    CasterListTest() {
        SetShadowWorld(nullptr);
        g_ShadowManager.Init(CShadowSlotTable::Sizes());
        g_ShadowCasterList.Clear();
    }
    ~CasterListTest() override {
        for (auto& light : lights)
            light->LeaveList(3);
        lights.clear();
        g_ShadowManager.Stop();
        g_ShadowManager.Term();
        g_ShadowCasterList.Clear();
    }
    CLightShadowSettings& Settings() {
        CLightEntity& spot = Make(Int("OfType", 1) + "," + Int("LightProps", 2));
        spot.CreateRenderLight();
        spot.shadowSettings->slot = &slot;
        return *spot.shadowSettings;
    }
    ShadowSlot slot;
};

TEST_F(CasterListTest, FlatBoxesAreDroppedAndThe257thOnlyWidens) {
    CLightShadowSettings& settings = Settings();
    ShadowCasterList& list = g_ShadowCasterList;
    EXPECT_FALSE(list.AddWorldBox({{0, 0, 0, 1}, {1, 0.00005f, 1, 1}}, settings));
    EXPECT_EQ(list.count, 0u);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(list.AddWorldBox({{float(i), 0, 0, 1}, {float(i) + 1, 1, 1, 1}}, settings));
    EXPECT_EQ(list.count, 256u);
    EXPECT_FLOAT_EQ(list.accumulated.max.x, 256.0f);
    EXPECT_TRUE(list.AddWorldBox({{500, 0, 0, 1}, {501, 1, 1, 1}}, settings));
    EXPECT_EQ(list.count, 256u);
    EXPECT_FLOAT_EQ(list.accumulated.max.x, 501.0f);
    // Clipped to the settings' world bound first.
    settings.worldBound = {{0, 0, 0, 1}, {2, 2, 2, 1}};
    EXPECT_FALSE(list.AddWorldBox({{5, 5, 5, 1}, {6, 6, 6, 1}}, settings));
}

TEST_F(CasterListTest, CroppedCastersFillTheClipCube) {
    CLightShadowSettings& settings = Settings();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-30.0f, 30.0f), size(0.01f, 8.0f);
    const Mat44 projection = ShadowSpotProjection(1.2f, 0.5f, 60.0f);
    int checked = 0;
    for (int run = 0; run < 20; ++run) {
        g_ShadowCasterList.Clear();
        settings.lightBound = g_EmptyBox;
        slot.projection = projection;
        // Boxes in front of the light (negative z in its view).
        for (int i = 0; i < 40; ++i) {
            const Vec4 at = {coordinate(random), coordinate(random), -std::fabs(coordinate(random)) - 2.0f,
                             1};
            const float extent = size(random);
            g_ShadowCasterList.AddWorldBox({at, {at.x + extent, at.y + extent, at.z + extent, 1}}, settings);
        }
        g_ShadowCasterList.Rebuild(slot.projection);
        if (!CropShadowProjection(settings)) continue;
        Mat44 crop;
        ASSERT_TRUE(BoxCropMatrix(settings.lightBound, crop));
        for (uint32_t i = 0; i < g_ShadowCasterList.count; ++i) {
            Box clipped = g_ShadowCasterList.boxes[i];
            if (!BoxIntersect(clipped, g_ClipBox) || !BoxIsValid(clipped)) continue;  // outside the cube
            BoxTransformInPlace(clipped, crop);
            ++checked;
            EXPECT_GE(clipped.min.x, -1.0f - 1e-5f);
            EXPECT_LE(clipped.max.x, 1.0f + 1e-5f);
            EXPECT_GE(clipped.min.y, -1.0f - 1e-5f);
            EXPECT_LE(clipped.max.y, 1.0f + 1e-5f);
            EXPECT_GE(clipped.min.z, -1e-5f);
            EXPECT_LE(clipped.max.z, 1.0f + 1e-5f);
        }
    }
    EXPECT_GT(checked, 100);
}

// The frame follows the light's own matrix, the one it hands its render light's node: the node's world
// matrix is the render thread's, brought up to date between frames (and identity before the first).
TEST_F(CasterListTest, TheLightFrameFollowsTheLightsOwnMatrix) {
    CLightShadowSettings& spot = Settings();
    CLightEntity& light = *spot.GetLight();
    // Turned a quarter about y and placed at (3, 2, 1): the spot shines along -x.
    const Mat44 turned = {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {3, 2, 1, 1}}};
    light.SetMatrix(turned, false);
    ASSERT_TRUE(BuildShadowLightFrame(spot, kMat44Identity));
    // The view's third column is the light's axis, and it takes the light's position to the origin.
    EXPECT_NEAR(slot.view.r[0].z, -1.0f, 1e-5f);
    EXPECT_NEAR(slot.view.r[1].z, 0.0f, 1e-5f);
    EXPECT_NEAR(slot.view.r[2].z, 0.0f, 1e-5f);
    const Vec4 at = Vec4MulMat44({3, 2, 1, 1}, slot.view);
    EXPECT_NEAR(at.x, 0.0f, 1e-5f);
    EXPECT_NEAR(at.y, 0.0f, 1e-5f);
    EXPECT_NEAR(at.z, 0.0f, 1e-5f);
    // A sun's axis is its matrix's z row itself, from the camera's position.
    CLightEntity& sun = Make(Int("OfType", 2) + "," + Int("LightProps", 2));
    sun.CreateRenderLight();
    sun.SetMatrix(turned, false);
    sun.shadowSettings->slot = &slot;
    ASSERT_TRUE(BuildShadowLightFrame(*sun.shadowSettings, kMat44Identity));
    EXPECT_NEAR(slot.view.r[0].z, 1.0f, 1e-5f);
    EXPECT_NEAR(slot.view.r[2].z, 0.0f, 1e-5f);
}

TEST_F(CasterListTest, TheLightFrameTakesSpotsAndSunsOnly) {
    CLightShadowSettings& spot = Settings();
    ASSERT_TRUE(BuildShadowLightFrame(spot, kMat44Identity));
    const auto& render = static_cast<const oxGfxSpotLight&>(*spot.GetLight()->renderLight);
    const Mat44 expected =
        ShadowSpotProjection(render.angularCutOff, render.nearPlane, render.distanceCutOff);
    EXPECT_FLOAT_EQ(slot.projection.r[2].z, expected.r[2].z);
    spot.slot = nullptr;
    EXPECT_FALSE(BuildShadowLightFrame(spot, kMat44Identity));
    CLightEntity& point = Make(Int("OfType", 0));
    point.CreateRenderLight();
    CLightShadowSettings fake;
    fake.light = g_ShadowManager.RegisterLight(&point);
    fake.slot = &slot;
    EXPECT_FALSE(BuildShadowLightFrame(fake, kMat44Identity));
    g_ShadowManager.UnregisterLight(fake.light);
}

}  // namespace
