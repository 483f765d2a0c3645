// The shader constant blocks of lights: attenuation, the six vertex registers and the four pixel
// registers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/render/core/device/pcdevice.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/light.h"
#include "tests/engine/render/scene/scene_fixture.h"

namespace {

using scenetest::SceneLibraryTest;

std::vector<float> LcRegister(const float* block, int r) {
    return {block[4 * r], block[4 * r + 1], block[4 * r + 2], block[4 * r + 3]};
}

void LcExpectNear(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " component " << i;
}

TEST(LightConstants, AttenuationByLightType) {
    oxGfxPointLight point;
    point.distanceCutOff = 10.0f;
    point.distanceDropOff = 5.0f;
    point.distanceScale[0] = 10.0f;
    point.distanceScale[1] = oxGfxLight::RangeScale(10.0f, 5.0f);
    oxGfxSpotLight spot;
    spot.distanceCutOff = 8.0f;
    spot.distanceDropOff = 4.0f;
    spot.UpdateDistanceScale();
    spot.angularCutOff = 1.0f;
    spot.angularDropOff = 0.5f;
    spot.UpdateAngularScale();
    oxGfxDirectionalLight directional;
    const struct {
        const oxGfxLight* light;
        std::vector<float> want;
    } cases[] = {
        {&point, {2.0f, -0.2f, 1.0f, 0.0f}},
        {&spot, {2.0f, -0.25f, spot.angularBias, spot.angularScale}},
        {&directional, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        float a[4] = {9, 9, 9, 9};
        c.light->GetAttenuationConstant(a);
        LcExpectNear(LcRegister(a, 0), c.want, "attenuation");
    }
    // x + y d: 1 at the drop-off distance, 0 at the cut-off.
    float a[4];
    point.GetAttenuationConstant(a);
    EXPECT_NEAR(a[0] + a[1] * 5.0f, 1.0f, 1e-6f);
    EXPECT_NEAR(a[0] + a[1] * 10.0f, 0.0f, 1e-6f);
}

TEST(LightConstants, PixelBlocksCarryTheSpotLightsExtraFloatsInTheColoursW) {
    oxGfxSpotLight spot;
    oxGfxPointLight point;
    oxGfxDirectionalLight directional;
    for (oxGfxLight* light : std::vector<oxGfxLight*>{&spot, &point, &directional}) {
        light->diffuse = {0.1f, 0.2f, 0.3f, 0.7f};
        light->specular = {0.4f, 0.5f, 0.6f, 0.8f};
        light->ambient = {0.01f, 0.02f, 0.03f, 0.9f};
    }
    spot.extraFloats[0] = 1.0f;  // the defaults
    spot.extraFloats[1] = 0.0f;
    float block[16];
    spot.GetPixelShaderConstants(block);
    LcExpectNear(LcRegister(block, 1), {0.1f, 0.2f, 0.3f, 1.0f}, "spot diffuse");
    LcExpectNear(LcRegister(block, 2), {0.4f, 0.5f, 0.6f, 0.0f}, "spot specular");
    LcExpectNear(LcRegister(block, 3), {0.01f, 0.02f, 0.03f, 0.9f}, "spot ambient");
    point.GetPixelShaderConstants(block);
    LcExpectNear(LcRegister(block, 1), {0.1f, 0.2f, 0.3f, 0.7f}, "point diffuse unchanged");
    LcExpectNear(LcRegister(block, 2), {0.4f, 0.5f, 0.6f, 0.8f}, "point specular unchanged");
    directional.GetPixelShaderConstants(block);
    LcExpectNear(LcRegister(block, 0), {0, 0, 0, 0}, "directional attenuation");
    LcExpectNear(LcRegister(block, 1), {0.1f, 0.2f, 0.3f, 0.7f}, "directional diffuse");
}

class LightVertexConstantsTest : public SceneLibraryTest {
  protected:
    // A light at a node whose render-side world matrix is m.
    void PlaceAt(oxGfxLight& light, const Mat44& m) {
        hierarchy = Make<oxGfxHierarchy>();
        hierarchy->AddRef();
        ASSERT_TRUE(hierarchy->Allocate(1));
        hierarchy->world[0][0] = m;
        oxGfxNode* node = Node();
        node->link[0] = {0, hierarchy};
        light.SetNode(node);
    }
    ~LightVertexConstantsTest() override { ReleaseGfxResource(hierarchy); }

    oxGfxHierarchy* hierarchy = nullptr;
    oxGfxPCDevice device;
};

TEST_F(LightVertexConstantsTest, WithoutANodeTheIdentitysRowsAreUsed) {
    oxGfxDirectionalLight light;
    light.diffuse = {1, 0, 0, 1};
    float block[24];
    light.GetVertexShaderConstants(false, block, &device);
    LcExpectNear(LcRegister(block, 0), {0, 0, 1, 0}, "direction");
    LcExpectNear(LcRegister(block, 1), {0, 0, 0, 1}, "position");
    LcExpectNear(LcRegister(block, 2), {0, 0, 0, 0}, "attenuation");
    LcExpectNear(LcRegister(block, 3), {1, 0, 0, 1}, "diffuse");
}

TEST_F(LightVertexConstantsTest, DirectionAndPositionFromTheNodeAndInObjectSpace) {
    oxGfxPointLight light;
    Mat44 m = kMat44Identity;
    m.r[2] = {0, 3, 4, 0};  // normalised to (0, 0.6, 0.8, 0)
    m.r[3] = {5, 6, 7, 2};  // w becomes 1
    PlaceAt(light, m);
    float block[24];
    light.GetVertexShaderConstants(false, block, &device);
    LcExpectNear(LcRegister(block, 0), {0, 0.6f, 0.8f, 0}, "direction");
    LcExpectNear(LcRegister(block, 1), {5, 6, 7, 1}, "position");

    // In the space of an object moved by (1, 2, 3): the position moves back, the direction does not.
    Mat44 world = kMat44Identity;
    world.r[3] = {1, 2, 3, 1};
    device.SetWorld(world);
    light.GetVertexShaderConstants(true, block, &device);
    LcExpectNear(LcRegister(block, 0), {0, 0.6f, 0.8f, 0}, "object-space direction");
    LcExpectNear(LcRegister(block, 1), {5 - 2.0f, 6 - 4.0f, 7 - 6.0f, 1}, "object-space position");
    EXPECT_EQ(device.TransformsStale() & 0x8u, 0u);  // the inverse is current after the call
}

// A light holds the hierarchy of its node for as long as it holds the node: the render thread reads the
// node's matrices from the hierarchy while a bank released on the game thread lets the hierarchy go.
TEST_F(LightVertexConstantsTest, ALightHoldsItsNodesHierarchyUntilItLetsTheNodeGo) {
    Mat44 m = kMat44Identity;
    m.r[3] = {5, 6, 7, 1};
    {
        oxGfxPointLight light;
        PlaceAt(light, m);
        const int32_t held = hierarchy->RefCount();
        EXPECT_EQ(light.nodeHierarchy, hierarchy);
        hierarchy->DropRef();  // as the bank's own reference going: the light's keeps it
        EXPECT_EQ(hierarchy->RefCount(), held - 1);
        EXPECT_GT(hierarchy->RefCount(), 0);
        EXPECT_EQ(light.World().r[3].x, 5.0f);
        hierarchy->AddRef();
        light.ReleaseNode();
        EXPECT_EQ(light.nodeHierarchy, nullptr);
        EXPECT_EQ(hierarchy->RefCount(), held - 1);
    }
}

}  // namespace
