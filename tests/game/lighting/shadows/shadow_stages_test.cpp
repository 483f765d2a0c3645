// The stages that fit a slotted light's shadow: the caster region of spots and suns, the query that fills
// the caster list, the focus warp of a sun's map and its mends, and what the crop makes of the result.
#include "game/lighting/shadows/shadow_stages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "game/lighting/lights/light_fixture.h"
#include "game/lighting/shadows/shadow_frustum.h"
#include "game/lighting/shadows/shadow_slots.h"

namespace {

// A camera at (0, 2, 0) looking along world +x; the sun's axis is its node's z row (world +z, without a
// node), so the two are a quarter turn apart.
Mat44 SideCameraView() {
    const Mat44 world = {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 2, 0, 1}}};
    Mat44 view;
    Mat44Inverse(world, view);
    return view;
}

// Casters drawn at random inside the settings' world bound, or none.
class RandomCasterWorld final : public CShadowWorld {
  public:
    uint32_t QueryShadowCasters(CLightShadowSettings& settings, const ConvexVolume& region) override {
        planes = region.planeCount;
        if (!BoxIsValid(settings.worldBound) || count == 0) return 0;
        const Box& b = settings.worldBound;
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int i = 0; i < count; ++i) {
            const Vec4 at = {b.min.x + (b.max.x - b.min.x) * unit(random),
                             b.min.y + (b.max.y - b.min.y) * unit(random),
                             b.min.z + (b.max.z - b.min.z) * unit(random), 1};
            const float size = 0.05f + 3.0f * unit(random);
            g_ShadowCasterList.AddWorldBox({at, {at.x + size, at.y + size, at.z + size, 1}}, settings);
        }
        return uint32_t(count);
    }
    bool RenderCamera(float, Mat44& view, Mat44& projection) override {
        view = SideCameraView();
        projection = ShadowSpotProjection(1.0f, 0.1f, 50.0f);
        return true;
    }
    float NearClipping() override { return 0.1f; }
    float FarClipping() override { return 50.0f; }
    int count = 30;
    uint32_t planes = 0;
    std::mt19937 random{11};
};

bool InClipCube(const Box& b, float tolerance) {
    return b.min.x >= -1.0f - tolerance && b.max.x <= 1.0f + tolerance && b.min.y >= -1.0f - tolerance &&
           b.max.y <= 1.0f + tolerance && b.min.z >= -tolerance && b.max.z <= 1.0f + tolerance;
}

class ShadowStagesTest : public zorva::test::LightFixture {
  protected:
    ShadowStagesTest() {
        SetShadowWorld(&shadows);
        g_ShadowManager.Init(CShadowSlotTable::Sizes());
        g_ShadowManager.Start();
        g_ShadowManager.cameraView = SideCameraView();
        g_ShadowManager.cameraProjection = ShadowSpotProjection(1.0f, 0.1f, 50.0f);
    }
    ~ShadowStagesTest() override {
        for (auto& light : lights)
            light->LeaveList(3);
        lights.clear();
        g_ShadowManager.Stop();
        g_ShadowManager.Term();
        g_ShadowManager.cameraView = kMat44Identity;
        g_ShadowManager.cameraProjection = kMat44Identity;
        g_ShadowCasterList.Clear();
        SetShadowWorld(nullptr);
    }
    CLightShadowSettings& Light(int type, const std::string& extra = "") {
        CLightEntity& light = Make(Int("OfType", type) + "," + Int("LightProps", 2) + extra);
        light.CreateRenderLight();
        light.shadowSettings->slot = &slot;
        slot = ShadowSlot();
        return *light.shadowSettings;
    }
    // The slot's frame and casters, as the preparation runs them first.
    bool FrameAndCasters(CLightShadowSettings& settings) {
        settings.worldBound = settings.lightBound = g_EmptyBox;
        return g_ShadowManager.lightFrameStage.Apply(settings) && g_ShadowManager.casterStage.Apply(settings);
    }

    RandomCasterWorld shadows;
    ShadowSlot slot;
};

TEST(ShadowFocus, TheFixedMatricesSwapMirrorAndRemap) {
    const Vec4 p = {1, 2, 3, 1};
    const Vec4 swapped = Vec4MulMat44(p, CShadowFocusStage::AxisSwap());
    EXPECT_FLOAT_EQ(swapped.x, 1.0f);
    EXPECT_FLOAT_EQ(swapped.y, -3.0f);
    EXPECT_FLOAT_EQ(swapped.z, -2.0f);
    const Vec4 mirrored = Vec4MulMat44(p, CShadowFocusStage::Mirror());
    EXPECT_FLOAT_EQ(mirrored.x, -1.0f);
    EXPECT_FLOAT_EQ(mirrored.y, 2.0f);
    // The depth remap then the frame restore of the origin: (0, 0.5, -1.5) less a quarter of depth.
    const Vec4 restored = Vec4MulMat44({0, 0, 0, 1}, CShadowFocusStage::FrameRestore());
    EXPECT_FLOAT_EQ(restored.y, 0.5f);
    EXPECT_FLOAT_EQ(restored.z, -1.5f);
    EXPECT_FLOAT_EQ(restored.w, 1.0f);
    const Vec4 remapped = Vec4MulMat44({1, 1, 1, 1}, CShadowFocusStage::DepthRemap());
    EXPECT_FLOAT_EQ(remapped.y, 2.0f);
    EXPECT_FLOAT_EQ(remapped.z, -0.75f);
}

TEST(ShadowFocus, TheWarpDistanceGrowsWithAShortfallInProportionToTheCosine) {
    struct Case {
        float cosine, zn, zf;
    };
    for (const Case& c : {Case{0.5f, 0.05f, 20.0f}, Case{-0.7f, 0.0f, 30.0f}, Case{0.0f, 0.02f, 10.0f}}) {
        CShadowFocusStage stage;
        stage.cosine = c.cosine;
        const float n = stage.WarpDistance(c.zn, c.zf, 0.1f, 50.0f);
        const float x = stage.lastWarp - 0.1f;
        const float plain = 0.1f + 0.01f * x;
        // The range is clamped to the clipping planes first.
        EXPECT_FLOAT_EQ(stage.nearDepth, 0.1f);
        EXPECT_FLOAT_EQ(stage.farDepth, std::fmin(c.zf, 50.0f));
        const float sine = std::sqrt(1.0f - c.cosine * c.cosine);
        EXPECT_NEAR(x, (std::sqrt(5.0f) + 0.1f + std::sqrt(stage.farDepth * 0.1f) + 0.1f) / (2.0f * sine),
                    1e-4f);
        EXPECT_NEAR(n - plain, 0.01f * x * std::fabs(c.cosine) * (0.1f - c.zn), 1e-6f) << c.cosine;
    }
}

TEST_F(ShadowStagesTest, ASpotsRegionIsItsFrustumFacingInwards) {
    CLightShadowSettings& spot =
        Light(1, "," + Float("AngularCutOff", 0.5f) + "," + Float("DistanceCutOff", 10));
    ASSERT_TRUE(FrameAndCasters(spot));
    EXPECT_EQ(g_ShadowManager.casterStage.found, 30u);
    EXPECT_EQ(shadows.planes, 6u);
    const ShadowQueryVolume& region = g_ShadowManager.casterStage.volume;
    EXPECT_EQ(region.planeCount, 0u) << "given back after the query";
    // Redo the gather to look at the planes: a point on the axis inside, one behind the light outside.
    ShadowQueryVolume volume;
    slot.projection = ShadowSpotProjection(1.0f, 0.1f, 10.0f);
    ASSERT_TRUE(GatherSpotCasters(spot, g_ShadowManager.cameraView, volume));
    ASSERT_EQ(volume.planeCount, 6u);
    EXPECT_TRUE(volume.kept);
    auto inside = [&](const Vec4& p) {
        for (uint32_t i = 0; i < volume.planeCount; ++i)
            if (PlaneDistance(volume.planes[i], p) < 0.0f) return false;
        return true;
    };
    // The spot sits at the world origin shining along its node's z row, world +z (no node: the identity).
    EXPECT_TRUE(inside({0, 0, 5, 1}));
    EXPECT_FALSE(inside({0, 0, -5, 1}));
    EXPECT_FALSE(inside({0, 0, 11, 1}));
    EXPECT_FALSE(inside({4, 0, 5, 1})) << "outside the cone";
    EXPECT_LT(spot.worldBound.min.z, 0.2f);
    EXPECT_GT(spot.worldBound.max.z, 9.9f);
}

TEST_F(ShadowStagesTest, WithoutCastersThereIsNoSlot) {
    shadows.count = 0;
    CLightShadowSettings& sun = Light(2);
    EXPECT_FALSE(FrameAndCasters(sun));
    EXPECT_EQ(g_ShadowManager.casterStage.found, 0u);
    // Through the manager: the sun is a candidate that gets no slot, and its shadow bit is cleared.
    CLightEntity& light = *sun.GetLight();
    light.Manage();
    g_ShadowManager.BeginFrame();
    g_ShadowManager.UpdateShadows();
    EXPECT_EQ(g_ShadowManager.Table()->assignedCount, 0u);
    EXPECT_EQ(sun.slotIndex, g_ShadowManager.Table()->slotCount);
    EXPECT_EQ(light.renderLight->flags & CLightEntity::kRenderShadow, 0u);
}

// A sun a quarter turn from the view is warped; its casters, cropped, fill the clip cube.
TEST_F(ShadowStagesTest, AWarpedSunsCroppedCastersLieInTheClipCube) {
    CLightShadowSettings& sun = Light(2);
    int checked = 0;
    for (int run = 0; run < 10; ++run) {
        ASSERT_TRUE(FrameAndCasters(sun));
        // Each preparation starts its own list.
        EXPECT_GT(g_ShadowCasterList.count, 0u);
        EXPECT_LE(g_ShadowCasterList.count, 30u);
        // The sun's bound reaches 50 m back towards it from the camera's frustum.
        EXPECT_LT(sun.lightBound.min.z, -49.0f);
        ASSERT_TRUE(g_ShadowManager.focusStage.Apply(sun));
        EXPECT_NEAR(g_ShadowManager.focusStage.cosine, 0.0f, 1e-5f);
        EXPECT_EQ(g_ShadowManager.focusStage.warped, 1);
        ASSERT_TRUE(g_ShadowManager.cropStage.Apply(sun));
        Mat44 crop;
        ASSERT_TRUE(BoxCropMatrix(sun.lightBound, crop));
        for (uint32_t i = 0; i < g_ShadowCasterList.count; ++i) {
            Box clipped = g_ShadowCasterList.boxes[i];
            if (!BoxIntersect(clipped, g_ClipBox) || !BoxIsValid(clipped)) continue;
            BoxTransformInPlace(clipped, crop);
            ++checked;
            EXPECT_TRUE(InClipCube(clipped, 1e-5f)) << run << " " << i;
        }
    }
    EXPECT_GT(checked, 100);
}

// A sun's region: the six faces of its bound, and along the four edges of the face turned from it a plane
// that holds its axis, so that casters up the light's way are found.
TEST_F(ShadowStagesTest, ASunsRegionAddsPlanesAlongItsAxis) {
    CLightShadowSettings& sun = Light(2);
    const Vec4 axis = {0.48f, -0.6f, 0.64f, 0.0f};  // unit length
    slot.view = ShadowLightView({0, 2, 0, 1}, axis, g_ShadowManager.cameraView);
    slot.projection = kMat44Identity;
    ShadowQueryVolume volume;
    ASSERT_TRUE(
        GatherDirectionalCasters(sun, g_ShadowManager.cameraView, g_ShadowManager.cameraProjection, volume));
    ASSERT_EQ(volume.planeCount, 10u);
    for (uint32_t i = 6; i < 10; ++i) {
        const Plane& p = volume.planes[i];
        EXPECT_NEAR(p.nx * axis.x + p.ny * axis.y + p.nz * axis.z, 0.0f, 1e-4f) << i;
    }
    // Every plane faces the bound's middle.
    const Box& b = sun.worldBound;
    const Vec4 middle = {(b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f,
                         1};
    for (uint32_t i = 0; i < volume.planeCount; ++i)
        EXPECT_GT(PlaneDistance(volume.planes[i], middle), 0.0f) << i;
    // The edge planes run along the edges of the face, never across it: the whole bound, each of its eight
    // corners, lies inside every plane of the region.
    Mat44 lightToWorld;
    ASSERT_TRUE(Mat44Inverse(Mat44Mul(g_ShadowManager.cameraView, slot.view), lightToWorld));
    Vec4 corners[8];
    BoxCorners(sun.lightBound, &lightToWorld, corners);
    for (uint32_t i = 0; i < volume.planeCount; ++i)
        for (int c = 0; c < 8; ++c)
            EXPECT_GT(PlaneDistance(volume.planes[i], corners[c]), -1e-3f)
                << "plane " << i << ", corner " << c;
    // In the light's frame the bound is a box: the planes along the axis are its four side faces, one each.
    bool matched[4] = {};
    for (uint32_t i = 6; i < 10; ++i) {
        const Plane& p = volume.planes[i];
        int side = -1;
        for (int f = 0; f < 4; ++f) {
            const Plane& q = volume.planes[f];
            if (std::fabs(p.nx - q.nx) < 1e-4f && std::fabs(p.ny - q.ny) < 1e-4f &&
                std::fabs(p.nz - q.nz) < 1e-4f && std::fabs(p.d - q.d) < 1e-2f)
                side = f;
        }
        ASSERT_GE(side, 0) << "plane " << i << " is no side face";
        EXPECT_FALSE(matched[side]) << "side face " << side << " twice";
        matched[side] = true;
    }
}

// The focus reads the list's boxes only: what lies past its count in the shared array changes nothing.
TEST_F(ShadowStagesTest, TheFocusReadsOnlyTheListedCasters) {
    CLightShadowSettings& sun = Light(2);
    Mat44 results[2];
    for (int pass = 0; pass < 2; ++pass) {
        shadows.random.seed(3);
        ASSERT_TRUE(FrameAndCasters(sun));
        const uint32_t count = g_ShadowCasterList.count;
        ASSERT_LT(count, ShadowCasterList::kCapacity);
        const float far = pass == 0 ? 1.0f : 1000.0f;
        g_ShadowCasterList.boxes[count] = {{-far, -far, -far, 1}, {far, far, far, 1}};
        ASSERT_TRUE(g_ShadowManager.focusStage.Apply(sun));
        results[pass] = slot.projection;
    }
    for (int r = 0; r < 4; ++r) {
        EXPECT_FLOAT_EQ(results[0].r[r].x, results[1].r[r].x) << r;
        EXPECT_FLOAT_EQ(results[0].r[r].y, results[1].r[r].y) << r;
        EXPECT_FLOAT_EQ(results[0].r[r].z, results[1].r[r].z) << r;
    }
}

// Along the view the plain projection stays; against it (the warp distance would be unbounded) too.
TEST_F(ShadowStagesTest, ASunAlongOrAgainstTheViewIsNotWarped) {
    CLightShadowSettings& sun = Light(2);
    for (float z : {1.0f, -1.0f}) {
        // The camera looks along world z or against it: its z axis is the sun's axis or its opposite.
        const Mat44 world = {{{z, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, z, 0}, {0, 2, -5, 1}}};
        Mat44Inverse(world, g_ShadowManager.cameraView);
        ASSERT_TRUE(FrameAndCasters(sun));
        const Mat44 before = slot.projection;
        ASSERT_TRUE(g_ShadowManager.focusStage.Apply(sun)) << z;
        EXPECT_NEAR(std::fabs(g_ShadowManager.focusStage.cosine), 1.0f, 1e-5f);
        EXPECT_EQ(g_ShadowManager.focusStage.warped, 0);
        for (int r = 0; r < 4; ++r) {
            EXPECT_FLOAT_EQ(slot.projection.r[r].x, before.r[r].x);
            EXPECT_FLOAT_EQ(slot.projection.r[r].w, before.r[r].w);
        }
        EXPECT_TRUE(g_ShadowManager.cropStage.Apply(sun)) << z;
    }
    // A spot passes through the focus unchanged.
    CLightShadowSettings& spot = Light(1, "," + Float("AngularCutOff", 0.5f));
    ASSERT_TRUE(FrameAndCasters(spot));
    EXPECT_TRUE(g_ShadowManager.focusStage.Apply(spot));
    EXPECT_EQ(g_ShadowManager.focusStage.warped, 0);
    spot.casterList = nullptr;
    EXPECT_FALSE(g_ShadowManager.focusStage.Apply(spot));
}

}  // namespace
