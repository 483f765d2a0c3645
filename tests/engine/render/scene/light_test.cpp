/*
 * Tests the lights' derived values, their passage to the render thread by message, their screen
 * rectangles and the manager that gives them slots. Angles and distances become a scale and a
 * bias, and colours set flags. Posted values reach a light only when the queue is drained, with
 * references held in between. The manager counts how often a light was added and frees its slot at
 * the last removal.
 */
#include "engine/render/scene/light.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/platform/containers/poolregistry.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/scene/camera.h"
#include "tests/engine/render/scene/scene_fixture.h"

namespace {

using scenetest::SceneLibraryTest;

// The cones are measured at half the angles. With cut-off 1 and drop-off 0.5 the scale is 1 / (cos
// 0.25 - cos 0.5) = 1 / 0.09133, about 10.949, and the bias is -cos 0.5 times that, about -9.609.
// The result is 0 at the cut-off cone and 1 at the drop-off cone.
TEST(Lights, SpotScaleAndBias) {
    oxGfxSpotLight spot;
    spot.angularCutOff = 1.0f;
    spot.angularDropOff = 0.5f;
    spot.UpdateAngularScale();
    EXPECT_NEAR(spot.angularScale, 10.94932f, 1e-3f);
    EXPECT_NEAR(spot.angularBias, -9.60893f, 1e-3f);
    EXPECT_NEAR(std::cos(0.5f) * spot.angularScale + spot.angularBias, 0.0f, 1e-4f);  // the cut-off cone
    EXPECT_NEAR(std::cos(0.25f) * spot.angularScale + spot.angularBias, 1.0f, 1e-4f);
    // With equal angles the difference is zero, so a fixed large scale stands in for the division.
    // RangeScale does the same for equal distances; otherwise it gives 1 / (cut-off - drop-off),
    // here 1 / (3 - 1) = 0.5.
    spot.angularDropOff = 1.0f;
    spot.UpdateAngularScale();
    EXPECT_EQ(spot.angularScale, 8388608.0f);
    EXPECT_EQ(oxGfxLight::RangeScale(3.0f, 3.0f), 8388608.0f);
    EXPECT_FLOAT_EQ(oxGfxLight::RangeScale(3.0f, 1.0f), 0.5f);
}

TEST(Lights, ShaderLightTypeByShadowBit) {
    oxGfxDirectionalLight directional;
    oxGfxPointLight point;
    oxGfxSpotLight spot;
    // The order matters, as the expected types are computed from the index: 4, 5, 6 without the
    // shadow bit and 1, 2, 3 with it.
    const oxGfxLight* lights[] = {&directional, &point, &spot};
    for (uint32_t i = 0; i < 3; ++i) {
        auto* light = const_cast<oxGfxLight*>(lights[i]);
        EXPECT_EQ(light->GetLightType(), i + 4);
        light->flags |= oxGfxLight::kShadowVariant;
        EXPECT_EQ(light->GetLightType(), i + 1);
        EXPECT_TRUE(light->IsType(kGfxLightType));
    }
    EXPECT_FALSE(spot.IsType(kGfxPointLightType));
}

TEST(Lights, AmbientAndSpecularFlags) {
    oxGfxPointLight light;
    // Three components of 0.05 do not count as lit, while two of 0.1 do. The fourth component is 1
    // in both calls and does not light the flag by itself; the specular case below shows the same
    // with a black colour.
    light.SetAmbientColor({0.05f, 0.05f, 0.05f, 1});
    EXPECT_FALSE(light.flags & oxGfxLight::kAmbientLit);
    light.SetAmbientColor({0.1f, 0.1f, 0, 1});
    EXPECT_TRUE(light.flags & oxGfxLight::kAmbientLit);
    light.SetSpecularColor({0, 0, 0, 1});
    EXPECT_FALSE(light.flags & oxGfxLight::kSpecularLit);
    EXPECT_TRUE(light.flags & oxGfxLight::kConstructed);
}

// A spot's shaft material travels in its values message: the message holds it until it is handled, the
// spot then holds it, and values without a material drop the spot's. The projected map and the shaft's
// configured settings reach the spot; the slice count the pipeline writes stays.
TEST(Lights, ASpotsShaftMaterialIsHeldOnItsWayToTheRenderThread) {
    // The queue's maps take their nodes from the library's shared pools.
    struct Registry {
        // Puts its own registry in the global for the life of the test. It is declared before the
        // queue, so the queue is destroyed first, while the pools are still in place.
        Registry() : held(g_GfxPoolRegistry) { g_GfxPoolRegistry = &registry; }
        ~Registry() { g_GfxPoolRegistry = held; }
        oxGfxPoolRegistry registry;
        oxGfxPoolRegistry* held;
    } pools;
    oxGfxMessageQueue queue;
    ASSERT_EQ(queue.Init(64 * 1024, 4096), 0u);
    ASSERT_EQ(RegisterLibraryMessageGenerators(queue), 0u);
    oxGfxMessageQueue* saved = g_GfxMessageQueue;
    // oxGfxPostLightValues is given no queue, so the local one has to be made the global one
    // first.
    g_GfxMessageQueue = &queue;
    oxGfxSpotLight spot, material;  // any resource serves as the material
    // The locals hold a reference to themselves, so that messages giving theirs back cannot bring
    // a count to zero.
    spot.AddRef();
    material.AddRef();
    // A marker: the values message must leave this field as it is.
    spot.shaft.sliceCount = 7;
    // The texture pointer is the material's own address, and here it is only compared. The count
    // of 2 after posting thus also shows that the projected texture adds no reference.
    const oxGfxPCTexture* texture = reinterpret_cast<const oxGfxPCTexture*>(&material);

    oxGfxLightValues values;
    values.projectionSet = 1;
    values.projectedTexture = texture;
    values.projectionAngle = 0.75f;
    values.shaftSet = 1;
    values.shaft.maxSlices = 25;
    values.shaft.alphaFactor = 2.0f;
    values.shaft.colour[0] = 0.5f;
    values.shaft.speed1[1] = 4.0f;
    values.shaftMaterial = &material;
    const float diffuse[4] = {0.25f, 0.5f, 0.75f, 2.0f};
    std::copy(diffuse, diffuse + 4, values.diffuse);
    ASSERT_EQ(oxGfxPostLightValues(&spot, values), 0u);
    EXPECT_EQ(material.RefCount(), 2) << "the message's reference";
    EXPECT_EQ(spot.RefCount(), 2);
    // Draining runs the handler: the spot takes its reference to the material and the message
    // gives back both of its own, so the spot falls from 2 to 1 while the material stays at 2.
    queue.Drain();
    EXPECT_EQ(spot.shaft.material, &material);
    EXPECT_EQ(material.RefCount(), 2) << "the spot's reference, the message's given back";
    EXPECT_EQ(spot.RefCount(), 1);
    EXPECT_EQ(spot.projectedTexture, texture);
    EXPECT_EQ(spot.projectionAngle, 0.75f);
    const float got[4] = {spot.diffuse.x, spot.diffuse.y, spot.diffuse.z, spot.diffuse.w};
    EXPECT_TRUE(std::equal(got, got + 4, diffuse))
        << got[0] << " " << got[1] << " " << got[2] << " " << got[3];
    EXPECT_EQ(spot.shaft.maxSlices, 25u);
    EXPECT_EQ(spot.shaft.alphaFactor, 2.0f);
    EXPECT_EQ(spot.shaft.colour.x, 0.5f);
    EXPECT_EQ(spot.shaft.speed1[1], 4.0f);
    EXPECT_EQ(spot.shaft.sliceCount, 7u);

    // Without the shaft's mark a material in the values is neither held nor given.
    oxGfxLightValues other;
    // The spot serves as the material here, so a wrongly held one would show as a count of 3
    // instead of 2.
    other.shaftMaterial = &spot;
    ASSERT_EQ(oxGfxPostLightValues(&spot, other), 0u);
    EXPECT_EQ(spot.RefCount(), 2) << "the light's reference only";
    queue.Drain();
    EXPECT_EQ(spot.shaft.material, &material);
    EXPECT_EQ(spot.projectedTexture, texture) << "a push without a map leaves the spot's";

    // A shaft without a material drops the spot's.
    values.shaftMaterial = nullptr;
    // These values still carry the shaft's mark, so the null material is an instruction to drop
    // the old one, unlike the unmarked push above.
    ASSERT_EQ(oxGfxPostLightValues(&spot, values), 0u);
    queue.Drain();
    EXPECT_EQ(spot.shaft.material, nullptr);
    EXPECT_EQ(material.RefCount(), 1);
    EXPECT_EQ(spot.RefCount(), 1);
    // The queue is a local, so the global must stop pointing at it before the test ends.
    g_GfxMessageQueue = saved;
}

TEST(Lights, ScreenRectangles) {
    oxGfxCamera camera;
    camera.nearPlane = 1;
    camera.farPlane = 100;
    float rect[4];

    oxGfxSpotLight behind;  // at the origin, shining towards +Z: behind a camera that looks down -Z
    behind.angularCutOff = 1.0f;
    behind.nearPlane = 1;
    behind.farPlane = 10;
    // When the volume cannot be bounded in front of the camera, the call still succeeds and gives
    // the whole screen, -1 to 1 on both axes.
    ASSERT_EQ(behind.GetScreenRect(camera, rect), 0u);
    EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{-1, -1, 1, 1}));

    oxGfxPointLight point;  // no node: at the origin, the camera moved back
    point.distanceCutOff = 1.0f;
    BuildLookAtMatrix(camera, {0, 0, 20, 1}, {0, 0, 0, 1}, {0, 1, 0, 0});
    // A sphere of radius 1 seen from 20 units away lies well inside the view, so the rectangle
    // must be strictly smaller than the screen. Its order is minimum x, minimum y, maximum x,
    // maximum y.
    ASSERT_EQ(point.GetScreenRect(camera, rect), 0u);
    EXPECT_LT(rect[0], rect[2]);
    EXPECT_LT(rect[1], rect[3]);
    for (float v : rect) {
        EXPECT_GT(v, -1.0f);
        EXPECT_LT(v, 1.0f);
    }
}

class LightManagerTest : public SceneLibraryTest {};

TEST_F(LightManagerTest, SlotsAreSharedCountedAndReusedLowestFirst) {
    oxGfxLightManager& manager = *g_GfxLightManager;
    auto* l0 = Make<oxGfxSpotLight>();
    auto* l1 = Make<oxGfxPointLight>();
    auto* l2 = Make<oxGfxDirectionalLight>();
    oxGfxLightObject* first = manager.AddLight(l0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager.AddLight(l0), first);  // the same light twice: one object
    // Two adds need two removals; this one only lowers the count, and l0 keeps slot 0 until the
    // end of the test.
    EXPECT_EQ(manager.RemoveLight(l0), 0u);
    EXPECT_EQ(manager.SlotOf(l0), 0);  // still held once
    ASSERT_NE(manager.AddLight(l1), nullptr);
    ASSERT_NE(manager.AddLight(l2), nullptr);
    EXPECT_EQ(manager.SlotOf(l1), 1);
    EXPECT_EQ(manager.SlotOf(l2), 2);
    EXPECT_EQ(manager.RemoveLight(l1), 0u);
    EXPECT_EQ(manager.SlotOf(l1), -1);
    EXPECT_TRUE(manager.ChangedSlots().Get(1));  // the emptied slot is marked changed
    EXPECT_EQ(manager.RemoveLight(l1), 1u);      // removed more often than added
    auto* l3 = Make<oxGfxSpotLight>();
    // Slots 0 and 2 are taken, so the new light gets the freed slot 1, not slot 3.
    ASSERT_NE(manager.AddLight(l3), nullptr);
    EXPECT_EQ(manager.SlotOf(l3), 1);
    EXPECT_EQ(manager.AddLight(nullptr), nullptr);
    EXPECT_EQ(manager.RemoveLight(nullptr), 1u);
    EXPECT_EQ(manager.RemoveLight(l0), 0u);
    EXPECT_EQ(manager.SlotOf(l0), -1);  // the second removal frees it
}

TEST_F(LightManagerTest, The1025thLightFindsNoSlot) {
    oxGfxLightManager& manager = *g_GfxLightManager;
    // Sized once and never grown, because the manager is handed the addresses of its elements.
    std::vector<oxGfxPointLight> lights(oxGfxLightManager::kSlots + 1);
    for (uint32_t i = 0; i < oxGfxLightManager::kSlots; ++i)
        ASSERT_NE(manager.AddLight(&lights[i]), nullptr) << i;
    // A full manager answers with null, so callers have to check the result.
    EXPECT_EQ(manager.AddLight(&lights.back()), nullptr);
    // The manager outlives these local lights, so each must be taken out again; one removal is
    // enough for one add.
    for (uint32_t i = 0; i < oxGfxLightManager::kSlots; ++i)
        manager.RemoveLight(&lights[i]);
}

TEST_F(LightManagerTest, SceneMessagesOfOtherKinds) {
    oxGfxLightManager& manager = *g_GfxLightManager;
    auto* node = Make<oxGfxNode>();
    // A scene message whose resource is no light is still reported as handled, with 0, but takes
    // no slot. A message of another kind gives 1.
    EXPECT_EQ(manager.HandleSceneMessage(kGfxMsgScene, 0, node), 0u);  // not a light: nothing
    EXPECT_EQ(manager.SlotOf(node), -1);
    EXPECT_EQ(manager.HandleSceneMessage(kGfxMsgEndOfFrame, 0, node), 1u);
    node->AddRef();
    ReleaseGfxResource(node);
}

}  // namespace
