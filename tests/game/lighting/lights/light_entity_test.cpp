// The light entity as a bank reads it and the frame drives it: its keys and their rules, the camera fade
// and what reaches the render light, the cells it registers in, its setters and its saved switch.
#include "game/lighting/lights/light_entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/scene/light.h"
#include "game/core/progress/chunk_stream.h"
#include "game/lighting/lights/light_fixture.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/objects_fixture.h"
#include "game/objects/registry/object_banks.h"
#include "game/postfx/modifiers/material_modifier_set.h"

namespace {

using zorva::test::ItemTree;

// Adds nothing to LightFixture and only names the suite. Make reads a light from comma-joined JSON
// properties, so a test states just the keys it cares about and the rest take their defaults. The
// fixture's world holds the camera, the fade distances and the records of pushes, hand-overs and
// cell requests that the tests check.
class LightEntityTest : public zorva::test::LightFixture {};
using zorva::test::FakeCell;

// The specular fade works on squared distances, from full at 30 to none at 45. At 40 it is (2025 -
// 1600) / (2025 - 900) = 425 / 1125, about 0.378. The diffuse fade has not begun at that distance
// and stays 1. Each pushed colour is the read colour times the intensity times its own fade.
TEST_F(LightEntityTest, AnOrangePointLightFadesItsSpecularFortyMetresAwayAndPushesItsScaledColours) {
    CLightEntity& light = Make(Int("OfType", 0) + "," + Floats("Diffuse", {1, 0.5f, 0.25f, 1}) + "," +
                               Floats("Specular", {1, 1, 1, 1}) + "," + Float("Intensity", 2) + "," +
                               Float("DistanceDropOff", 2) + "," + Float("DistanceCutOff", 10));
    light.CreateRenderLight();
    ASSERT_NE(light.renderLight, nullptr);
    // Checked before the static_cast to oxGfxPointLight below, which has no check of its own at
    // run time.
    ASSERT_EQ(light.renderLight->Type(), kGfxPointLightType);
    world.camera = {40, 0, 0, 1};
    light.Manage();
    EXPECT_FLOAT_EQ(light.specularFade, 0.37777779f);
    EXPECT_FLOAT_EQ(light.diffuseFade, 1.0f);
    const oxGfxLight& render = *light.renderLight;
    EXPECT_FLOAT_EQ(render.diffuse.x, 2.0f);
    EXPECT_FLOAT_EQ(render.diffuse.y, 1.0f);
    EXPECT_FLOAT_EQ(render.diffuse.z, 0.5f);
    EXPECT_FLOAT_EQ(render.diffuse.w, 2.0f);
    // 1 * intensity 2 * fade 0.37777779 = 0.7555556. The alpha is scaled along with the other
    // three channels.
    for (float c : {render.specular.x, render.specular.y, render.specular.z, render.specular.w})
        EXPECT_FLOAT_EQ(c, 0.7555556f);
    EXPECT_NE(render.flags & CLightEntity::kRenderSpecular, 0u);
    // The ambient colour read as (0, 0, 0, 1) scales to an alpha of 2 alone: that lights nothing.
    EXPECT_EQ(render.flags & CLightEntity::kRenderAmbient, 0u);
    EXPECT_NE(render.flags & CLightEntity::kRenderActive, 0u);
    EXPECT_EQ(render.flags & CLightEntity::kRenderSpecial, 0u) << "\"LightProps\" bit 0 is clear";
    const auto& point = static_cast<const oxGfxPointLight&>(render);
    EXPECT_FLOAT_EQ(point.distanceCutOff, 10.0f);
    // The falloff slope is 1 / (cut-off - drop-off), here 1 / (10 - 2) = 0.125.
    EXPECT_FLOAT_EQ(point.distanceScale[1], 0.125f);
    EXPECT_EQ(light.dirty, 0);

    // Nothing changed: nothing is written again.
    const int pushes = world.pushes;
    // The camera has not moved and the previous update cleared the dirty mark, so this update must
    // leave the push count as it stands.
    light.Manage();
    EXPECT_EQ(world.pushes, pushes);

    // Past the light cut-off the light is faded out and inactive.
    world.camera = {71, 0, 0, 1};
    // Nothing is drawing the light yet, so the update writes the cleared active bit straight into
    // the render light, and the reference taken above sees it.
    light.Manage();
    EXPECT_EQ(light.fadedOut, 1);
    EXPECT_EQ(render.flags & CLightEntity::kRenderActive, 0u);
    EXPECT_FALSE(light.IsActive());
}

// A light's "MaterialsModifier" array: one holder per element, activated when the light initialises and
// handed the light's intensity as its factor once the light is on, which the light's update then takes.
TEST_F(LightEntityTest, ALightsMaterialModifiersFollowItsIntensity) {
    const std::string element =
        R"({"children": [{"name": "MaterialModifier", "type": "C", "children": [{"name": "if", "type": "K",)"
        R"( "children": [{"name": "Type", "type": "SINT32", "value": 1}]}, {"name": "then", "type": "T",)"
        R"( "children": []}]}]})";
    // The same element is given twice so that the checks on Holder(1) show that every holder is
    // reached, not just the first one.
    CLightEntity& light = Make(Int("OfType", 0) + "," + Float("Intensity", 0.5f) +
                               R"(, {"name": "MaterialsModifier", "type": "G", "array": true, "values": [)" +
                               element + "," + element + "]}");
    auto* modifiers = static_cast<CMaterialModifierList*>(light.materialModifiers);
    ASSERT_NE(modifiers, nullptr);
    ASSERT_EQ(modifiers->Count(), 2);
    EXPECT_EQ(modifiers->Holder(1)->type, 1u);
    light.Init();
    EXPECT_EQ(modifiers->Holder(0)->activated, 1);
    light.on = 1;
    // The value equals the one already read, yet the call still marks the holders for an update.
    // The mark stays until Manage takes it.
    light.SetIntensity(0.5f);
    EXPECT_EQ(modifiers->Holder(1)->updatePending, 1);
    light.Manage();
    EXPECT_EQ(modifiers->Holder(1)->updatePending, 0);
    // A light without the array gets no list at all, so code that uses materialModifiers has to
    // allow for null.
    CLightEntity& plain = Make(Int("OfType", 0));
    EXPECT_EQ(plain.materialModifiers, nullptr);
}

// Once the render thread draws the light, its faded values are handed over whole and the game thread
// leaves the render light alone; a hand-over without room is tried again at the next update.
TEST_F(LightEntityTest, AShownLightHandsItsFadedValuesToTheRenderThread) {
    // Two paths lead to the render light. Until it is shown, the light writes its fields directly.
    // Once shown, the game thread packs an oxGfxLightValues and hands it over, and
    // oxGfxApplyLightValues writes it on the other side. The test checks which path was taken by
    // comparing the untouched render light with the recorded hand-overs.
    CLightEntity& light = Make(Int("OfType", 0) + "," + Floats("Diffuse", {1, 0.5f, 0.25f, 1}) + "," +
                               Floats("Specular", {1, 1, 1, 1}) + "," + Float("Intensity", 2) + "," +
                               Float("DistanceDropOff", 2) + "," + Float("DistanceCutOff", 10));
    light.CreateRenderLight();
    ASSERT_NE(light.renderLight, nullptr);
    const oxGfxLight& render = *light.renderLight;
    // No Manage has run yet, so creating the render light already fills in the colours: 1 *
    // intensity 2. This is also the old value that must still be there after the hand-over.
    ASSERT_FLOAT_EQ(render.diffuse.x, 2.0f);
    // Has to come after CreateRenderLight, because from here on changes go into world.handed and
    // no longer into the render light.
    world.shown = true;
    world.camera = {65, 0, 0, 1};
    light.Manage();
    ASSERT_EQ(world.handed.size(), 1u);
    // Diffuse fade (70² - 65²) / (70² - 60²); the specular one is past its cut-off.
    const float fade = (4900.0f - 4225.0f) / (4900.0f - 3600.0f);
    const oxGfxLightValues& values = world.handed.back();
    EXPECT_FLOAT_EQ(values.diffuse[0], 2.0f * fade);
    EXPECT_FLOAT_EQ(values.diffuse[1], fade);
    EXPECT_FLOAT_EQ(values.diffuse[2], 0.5f * fade);
    EXPECT_FLOAT_EQ(values.diffuse[3], 2.0f * fade);
    EXPECT_FLOAT_EQ(values.specular[0], 0.0f);
    // flagMask names the flags a hand-over decides and flagBits gives their new state. Specular
    // light that has faded out therefore needs its mask bit set and its value bit clear. With the
    // mask bit clear as well, the render light would keep its old specular flag.
    EXPECT_EQ(values.flagBits & values.flagMask & CLightEntity::kRenderSpecular, 0u);
    EXPECT_NE(values.flagMask & CLightEntity::kRenderSpecular, 0u);
    EXPECT_FLOAT_EQ(values.distanceScale[1], 0.125f);
    EXPECT_FLOAT_EQ(values.farPlane, 10.0f);
    // The render light itself is the render thread's: unchanged here.
    EXPECT_FLOAT_EQ(render.diffuse.x, 2.0f);
    EXPECT_NE(render.flags & CLightEntity::kRenderSpecular, 0u);
    // What the render thread does with them.
    oxGfxPointLight copy;
    // Applying to a fresh light shows that the packed values are enough by themselves, with no
    // need to look back at the light entity.
    oxGfxApplyLightValues(copy, values);
    EXPECT_FLOAT_EQ(copy.diffuse.y, fade);
    EXPECT_FLOAT_EQ(copy.distanceCutOff, 10.0f);
    EXPECT_EQ(copy.flags & CLightEntity::kRenderSpecular, 0u);
    EXPECT_NE(copy.flags & CLightEntity::kRenderActive, 0u);

    // No room: the light stays dirty and hands its values over at the next update.
    world.handOverRoom = false;
    world.camera = {66, 0, 0, 1};
    // The camera moved from 65 to 66, so there are new values to send, but they are refused. The
    // dirty mark is what remembers them, and clearing it here would leave the render thread with
    // the fade for 65.
    light.Manage();
    EXPECT_EQ(light.dirty, 1);
    world.handOverRoom = true;
    // The camera stands still between the two updates, so it is the dirty mark alone that causes
    // this hand-over.
    light.Manage();
    EXPECT_EQ(light.dirty, 0);
    ASSERT_EQ(world.handed.size(), 2u);
    // (70² - 66²) / (70² - 60²) = 544 / 1300, about 0.418. The green channel shows the fade
    // directly, since 0.5 * intensity 2 is 1.
    EXPECT_FLOAT_EQ(world.handed.back().diffuse[1], (4900.0f - 4356.0f) / 1300.0f);

    // Faded out, only its switch goes over, once.
    world.camera = {71, 0, 0, 1};
    light.Manage();
    // The second update at the same distance must post nothing more, which the count of one below
    // confirms.
    light.Manage();
    ASSERT_EQ(world.flagPosts.size(), 1u);
    EXPECT_EQ(world.flagPosts[0].first, CLightEntity::kRenderActive);
    EXPECT_EQ(world.flagPosts[0].second, 0u);
    // The recorded post has not been applied by anyone, so the shown render light still has its
    // active bit.
    EXPECT_NE(render.flags & CLightEntity::kRenderActive, 0u);
}

// What each kind's push gives its render light besides the colours.
TEST_F(LightEntityTest, EachKindHandsOverItsOwnValues) {
    const std::string ranges = Float("DistanceDropOff", 2) + "," + Float("DistanceCutOff", 6) + "," +
                               Float("AngularDropOff", 0.3f) + "," + Float("AngularCutOff", 0.5f) + "," +
                               Float("CustomPhongFactor", 4) + "," + Float("CustomPhongShift", 0.5f);
    oxGfxLightValues spot, sun, point;
    CLightEntity& s = Make(Int("OfType", 1) + "," + Int("LightProps", 0x800) + "," + ranges + "," +
                           Float("SpotNearPlane", 0.25f));
    s.CreateRenderLight();
    s.BuildRenderLightValues(spot);
    EXPECT_FLOAT_EQ(spot.nearPlane, 0.25f);
    EXPECT_FLOAT_EQ(spot.farPlane, 6.0f);
    EXPECT_FLOAT_EQ(spot.distanceScale[0], 6.0f);
    EXPECT_FLOAT_EQ(spot.distanceScale[1], 0.25f);
    // The light keeps half angles and the values carry full ones: 2 * 0.5 = 1.0 for the cut-off
    // and 2 * 0.3 = 0.6 for the drop-off.
    EXPECT_FLOAT_EQ(spot.angularCutOff, 1.0f) << "the full cone";
    EXPECT_FLOAT_EQ(spot.angularDropOff, 0.6f);
    EXPECT_EQ(spot.flagBits & spot.flagMask & 0x10u, 0x10u) << "a near plane beyond 0.1";
    EXPECT_EQ(spot.flagBits & CLightEntity::kRenderCustomPhong, CLightEntity::kRenderCustomPhong);
    // For a spot with custom Phong the extra floats are its factor and shift. The sun below puts
    // other numbers, 3 and 3, into the same two slots, so they can't be read without knowing the
    // kind.
    EXPECT_FLOAT_EQ(spot.extraFloats[0], 4.0f);
    EXPECT_FLOAT_EQ(spot.extraFloats[1], 0.5f);
    // Applied, the spot's angular scale is made again: 0 on the cut-off cone, 1 on the drop-off one.
    oxGfxSpotLight spotRender;
    oxGfxApplyLightValues(spotRender, spot);
    // The render light's cone falloff is linear in the cosine of the half angle. Both conditions
    // together give a scale of 1 / (cos 0.3 - cos 0.5), about 12.86, and a bias of -cos 0.5 times
    // that, about -11.29.
    EXPECT_NEAR(std::cos(0.5f) * spotRender.angularScale + spotRender.angularBias, 0.0f, 1e-4f);
    EXPECT_NEAR(std::cos(0.3f) * spotRender.angularScale + spotRender.angularBias, 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(spotRender.extraFloats[0], 4.0f);

    CLightEntity& d = Make(Int("OfType", 2) + "," + Int("LightProps", 0x800) + "," + ranges);
    d.CreateRenderLight();
    d.BuildRenderLightValues(sun);
    EXPECT_FLOAT_EQ(sun.nearPlane, 0.1f);
    EXPECT_FLOAT_EQ(sun.farPlane, 12.0f);
    EXPECT_NE(sun.extraSet, 0);
    EXPECT_FLOAT_EQ(sun.extraFloats[0], 3.0f);
    EXPECT_FLOAT_EQ(sun.extraFloats[1], 3.0f);
    EXPECT_EQ(sun.flagBits & CLightEntity::kRenderCustomPhong, 0u) << "suns keep the plain model";
    // The sun decides the flag by clearing it: the mask bit is set and the value bit is not, so
    // applying the values also removes a flag set earlier.
    EXPECT_NE(sun.flagMask & CLightEntity::kRenderCustomPhong, 0u);
    oxGfxDirectionalLight sunRender;
    oxGfxApplyLightValues(sunRender, sun);
    EXPECT_FLOAT_EQ(sunRender.extraFloats[0], 3.0f);
    EXPECT_FLOAT_EQ(sunRender.farPlane, 12.0f);

    CLightEntity& p = Make(Int("OfType", 0) + "," + ranges);
    p.CreateRenderLight();
    p.hasHalfOmniPlane = 1;
    p.halfOmniPlane = {{{1, 0, 0, 0}, {0, 0.6f, 0.8f, 0}, {0, -0.8f, 0.6f, 0}, {0, 0, 3, 1}}};
    // Turns the matrix into a plane before the values are built. The normal is the second row, (0,
    // 0.6, 0.8), and w is minus its dot product with the position (0, 0, 3), which gives -0.8 * 3
    // = -2.4.
    p.UpdateHalfOmniPlane();
    p.BuildRenderLightValues(point);
    EXPECT_EQ(point.modeMask & point.modeBits, oxGfxPointLight::kHalfOmni);
    const float plane[4] = {0, 0.6f, 0.8f, -2.4f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(point.plane[i], plane[i]) << i;
    // This light was read with the same Phong factor and shift as the others but without bit
    // 0x800, and the bit decides, not the presence of the keys.
    EXPECT_EQ(point.extraSet, 0) << "no custom Phong";
    EXPECT_EQ(point.flagBits & CLightEntity::kRenderCustomPhong, 0u);
    // Applied, the half-space plane reaches the point light.
    oxGfxPointLight render;
    oxGfxApplyLightValues(render, point);
    EXPECT_FLOAT_EQ(render.plane.y, 0.6f);
    EXPECT_FLOAT_EQ(render.plane.w, -2.4f);
    EXPECT_NE(render.mode & oxGfxPointLight::kHalfOmni, 0);
    EXPECT_FLOAT_EQ(render.distanceScale[1], 0.25f);
}

// Walks one light per row along the x axis. Specular light ends at 45, diffuse light falls from 60
// to 70, and past 70 the light counts as faded out.
TEST_F(LightEntityTest, FadeFactorsAcrossTheDistances) {
    struct Case {
        float distance;
        int applyOn;
        uint32_t props;
        float specular, diffuse;
        int fadedOut;
    };
    // At 65 the diffuse fade is 675 / 1300, about 0.52. At 71 both factors read 1 although the
    // light is out, so fadedOut has to be checked before the factors are used. The no-fade bit
    // keeps the light on in full even at 500.
    const Case cases[] = {
        {10, 0, 0, 1, 1, 0}, {30, 0, 0, 1, 1, 0},
        {45, 0, 0, 0, 1, 0}, {65, 0, 0, 0, (4900.0f - 4225.0f) / (4900.0f - 3600.0f), 0},
        {71, 0, 0, 1, 1, 1}, {500, 0, CLightEntity::kPropNoFade, 1, 1, 0},
    };
    for (const Case& c : cases) {
        CLightEntity& light = Make(Int("OfType", 0) + "," + Int("LightProps", int(c.props)));
        world.camera = {c.distance, 0, 0, 1};
        light.Manage();
        EXPECT_FLOAT_EQ(light.specularFade, c.specular) << c.distance;
        EXPECT_FLOAT_EQ(light.diffuseFade, c.diffuse) << c.distance;
        EXPECT_EQ(light.fadedOut, c.fadedOut) << c.distance;
    }
}

// ApplyOn 2 together with the shadow bit selects the second pair of distances. At 45 the
// shadow-only light is at 475 / 900, about 0.53, while the ordinary spot, whose diffuse fade
// starts at 60, is still full. At 55 the first is past its cut-off of 50 and the second is
// unchanged.
TEST_F(LightEntityTest, AShadowOnlyLightFadesOverTheShadowOnlyDistances) {
    world.fades.shadowOnlyDropOff = 40.0f;
    world.fades.shadowOnlyCutOff = 50.0f;
    CLightEntity& shadowOnly = Make(Int("OfType", 1) + "," + Int("LightProps", 2) + "," + Int("ApplyOn", 2));
    CLightEntity& ordinary = Make(Int("OfType", 1));
    world.camera = {45, 0, 0, 1};
    shadowOnly.Manage();
    ordinary.Manage();
    EXPECT_FLOAT_EQ(shadowOnly.diffuseFade, (2500.0f - 2025.0f) / (2500.0f - 1600.0f));
    EXPECT_FLOAT_EQ(ordinary.diffuseFade, 1.0f);
    world.camera = {55, 0, 0, 1};
    shadowOnly.Manage();
    ordinary.Manage();
    EXPECT_EQ(shadowOnly.fadedOut, 1);
    EXPECT_EQ(ordinary.fadedOut, 0);
}

// The bit 0x80 makes a point light register in cells by walking them. A sun is given it here to
// show that the kind comes first: it takes no cell object whatever its bits say.
TEST_F(LightEntityTest, ADirectionalLightNeverFadesNorRegistersInCells) {
    CLightEntity& light = Make(Int("OfType", 2) + "," + Int("LightProps", 0x80));
    EXPECT_EQ(light.on, 1);
    EXPECT_EQ(light.cellObject, nullptr);
    EXPECT_EQ(world.taken, 0);
    // At 50 a point light would already have lost its specular part, which ends at 45.
    world.camera = {50, 0, 0, 1};
    light.Manage();
    EXPECT_FLOAT_EQ(light.specularFade, 1.0f);
    EXPECT_EQ(light.fadedOut, 0);
    world.camera = {5000, 0, 0, 1};
    light.Manage();
    EXPECT_EQ(light.fadedOut, 0) << "the sun is never faded out";
    EXPECT_FLOAT_EQ(light.diffuseFade, 1.0f);
    light.ComputeBoundingSphere();
    // A sun has no range to bound, so its sphere is made large enough to hold any ordinary
    // position instead of being derived from the cut-off.
    EXPECT_FLOAT_EQ(light.boundingSphere.radius, 1.0e10f);
}

// The slope 1 / (cut-off - drop-off) would divide by zero here. A fixed large scale of 8388608,
// which is 2 to the 23rd, takes its place and makes the edge at distance 4 practically a step.
TEST_F(LightEntityTest, EqualDropOffAndCutOffGiveTheFlatScale) {
    CLightEntity& light =
        Make(Int("OfType", 0) + "," + Float("DistanceDropOff", 4) + "," + Float("DistanceCutOff", 4));
    light.CreateRenderLight();
    light.PushToRenderLight();
    EXPECT_FLOAT_EQ(static_cast<oxGfxPointLight*>(light.renderLight)->distanceScale[1], 8388608.0f);
}

// Drop-off may equal cut-off but not exceed it. The value just set wins and the other one is moved
// to meet it, so the order of two calls can change the result.
TEST_F(LightEntityTest, RangeSettersKeepDropOffBelowCutOff) {
    CLightEntity& light = Make(Int("OfType", 1));
    ASSERT_NE(light.params, nullptr);
    light.SetDistanceCutOff(0.5f);  // drop-off 1.0 as read
    EXPECT_FLOAT_EQ(light.params->distanceCutOff, 0.5f);
    EXPECT_FLOAT_EQ(light.params->distanceDropOff, 0.5f);
    // 3.0 lies above the cut-off of 0.5 left by the first call, so this time the cut-off is raised
    // to 3.0.
    light.SetDistanceDropOff(3.0f);
    EXPECT_FLOAT_EQ(light.params->distanceCutOff, 3.0f);
    light.SetAngularCutOff(0.5f);
    EXPECT_FLOAT_EQ(light.params->angleDropOff, 0.5f);
    light.SetAngularDropOff(0.7f);
    EXPECT_FLOAT_EQ(light.params->angleCutOff, 0.7f);
    // A negative intensity is clamped to 0.
    light.SetIntensity(-2.0f);
    EXPECT_FLOAT_EQ(light.params->intensity, 0.0f);
    EXPECT_EQ(light.dataParams->distanceCutOff, 1.0f) << "the data block stays as read";
    // Setters write to params, while dataParams keeps what was read. Restoring copies the second
    // over the first and so undoes every change above at once.
    light.RestoreDataParams();
    EXPECT_FLOAT_EQ(light.params->distanceCutOff, 1.0f);
    EXPECT_FLOAT_EQ(light.params->intensity, 1.0f);
}

// Colour names are matched with their exact case and may be followed by a component suffix after
// '.', '[' or '_'. Scalar names are matched in any case. An unknown name returns false.
TEST_F(LightEntityTest, NamedPropertiesReachTheirSetters) {
    CLightEntity& light = Make(Int("OfType", 1));
    const Vec4 colour = {0.1f, 0.2f, 0.3f, 0.4f};
    struct Case {
        const char* name;
        bool taken;
    };
    for (const Case& c :
         {Case{"Diffuse", true}, Case{"Diffuse.r", true}, Case{"Ambient[0]", true}, Case{"Specular_x", true},
          Case{"Diffusex", false}, Case{"diffuse", false}, Case{"INTENSITY", true}, Case{"Colour", false}})
        EXPECT_EQ(light.SetProperty(c.name, 5.0f, colour), c.taken) << c.name;
    // The suffix does not pick out a channel. The one ambient call was "Ambient[0]", yet its alpha
    // is 0.4 below, so the whole colour is written.
    EXPECT_FLOAT_EQ(light.params->diffuse[2], 0.3f);
    EXPECT_FLOAT_EQ(light.params->ambient[3], 0.4f);
    EXPECT_FLOAT_EQ(light.params->intensity, 5.0f);
    // Angles come in as degrees by name and are stored in radians: 30 * 0.017453292 is about
    // 0.524.
    EXPECT_TRUE(light.SetProperty("angularcutoff", 30.0f, colour));
    EXPECT_FLOAT_EQ(light.params->angleCutOff, 30.0f * 0.017453292f);
    // 10 degrees lies below the cut-off of 30, so the rule that keeps the pair in order leaves the
    // cut-off where it was.
    EXPECT_TRUE(light.SetProperty("AngularDropOff", 10.0f, colour));
    EXPECT_FLOAT_EQ(light.params->angleDropOff, 10.0f * 0.017453292f);
    EXPECT_FLOAT_EQ(light.params->angleCutOff, 30.0f * 0.017453292f);
}

TEST_F(LightEntityTest, BitZeroOfTheLightsPropsReachesTheRenderLight) {
    CLightEntity& light = Make(Int("OfType", 0) + "," + Int("LightProps", 1));
    light.CreateRenderLight();
    ASSERT_NE(light.renderLight, nullptr);
    EXPECT_NE(light.renderLight->flags & CLightEntity::kRenderSpecial, 0u);
}

// Respawn puts back the parameters as read, so the intensity of 0.5 set in play gives way to 3. It
// also switches the light on, unless its bits say that it starts off.
TEST_F(LightEntityTest, ARespawnedLightTakesItsDataParametersBackAndSwitchesOnAgain) {
    CLightEntity& light = Make(Int("OfType", 0) + "," + Float("Intensity", 3));
    light.SetIntensity(0.5f);
    light.SwitchOff();
    light.Respawn();
    EXPECT_FLOAT_EQ(light.params->intensity, 3.0f);
    EXPECT_EQ(light.on, 1);
    EXPECT_EQ(light.inView, 1);
    CLightEntity& off = Make(Int("OfType", 0) + "," + Int("LightProps", 4));
    off.Respawn();
    EXPECT_EQ(off.on, 0) << "bit 2 keeps it off";
}

TEST_F(LightEntityTest, CopyingAPointLightDropsItsShadowBit) {
    CLightEntity& source = Make(Int("OfType", 1) + "," + Int("LightProps", 2) + "," + Float("Intensity", 4));
    // Changed by hand after the read, because reading a point light would already have removed the
    // bit and left CopyFrom nothing to drop.
    source.type = CLightEntity::kPoint;  // a spot's shadow bit on a point light: never kept
    CLightEntity& copy = Make(Int("OfType", 1));
    copy.CopyFrom(source);
    EXPECT_EQ(copy.type, CLightEntity::kPoint);
    EXPECT_EQ(copy.lightProps & CLightEntity::kPropCastsShadows, 0u);
    EXPECT_FLOAT_EQ(copy.params->intensity, 4.0f);
    // The data block is copied as well as the working one, so a later restore of the copy brings
    // back the source's 4 and not the copy's own first values.
    EXPECT_FLOAT_EQ(copy.dataParams->intensity, 4.0f);
}

// A negative value in a record means "not given". The second record's Intensity of -1 becomes its
// own IntensityForShaderZ of 1.5, not the light's 2, while the first record's 0 is kept. The first
// record's drop-off of -3 reads back as 30.
TEST_F(LightEntityTest, ShaderZRecordsTakeTheirOwnValuesForNegativeOnes) {
    auto record = [](float shaderZ, float intensity, float dropOff) {
        return "{\"children\": [" + Float("IntensityForShaderZ", shaderZ) + "," +
               Float("Intensity", intensity) + "," + Float("DistanceDropOff", dropOff) + "]}";
    };
    CLightEntity& light =
        Make(Int("OfType", 1) + "," + Float("IntensityForShaderZ", 2) +
             R"(, {"name": "ShaderZInteractionWhenTaken", "type": "LightShaderZ", "array": true,
                                    "values": [)" +
             record(5, 0, -3) + "," + record(1.5f, -1, 7) + "]}");
    EXPECT_FLOAT_EQ(light.shaderZ.intensity, 2.0f);
    EXPECT_FLOAT_EQ(light.shaderZ.distanceCutOff, 1.0f);
    ASSERT_EQ(light.shaderZWhenTakenCount, 2);
    const CLightShaderZParams& first = light.shaderZWhenTaken[0];
    EXPECT_FLOAT_EQ(first.intensity, 0.0f) << "0 is a value of its own";
    EXPECT_FLOAT_EQ(first.distanceDropOff, 30.0f);
    EXPECT_FLOAT_EQ(first.distanceCutOff, 40.0f);
    const CLightShaderZParams& second = light.shaderZWhenTaken[1];
    EXPECT_FLOAT_EQ(second.intensity, 1.5f);
    EXPECT_FLOAT_EQ(second.distanceDropOff, 7.0f);
    EXPECT_FLOAT_EQ(second.angularCutOffForShaderZ, 2.0f);
}

// Such a light would have nothing to do, so reading it clears its kind and its renderable mark and
// sets the starts-off bit, which also keeps a respawn from lighting it.
TEST_F(LightEntityTest, AShadowOnlyLightThatCastsNoShadowStaysOffWithoutARenderLight) {
    CLightEntity& light = Make(Int("OfType", 1) + "," + Int("ApplyOn", 2));
    EXPECT_EQ(light.on, 0);
    EXPECT_EQ(light.applyOn, 0);
    EXPECT_EQ(light.renderable, 0);
    EXPECT_NE(light.lightProps & CLightEntity::kPropStartsOff, 0u);
    light.CreateRenderLight();
    EXPECT_EQ(light.renderLight, nullptr);
    EXPECT_TRUE(world.lights.empty()) << "no render light was asked for";

    // Copying a light whose kind is shadow-only but that casts none turns a lit one off the same way.
    CLightEntity& lit = Make(Int("OfType", 1) + "," + Int("ApplyOn", 0));
    ASSERT_EQ(lit.on, 1);
    // Put back by hand, since the read reset it to 0. Without this the copy would see an ordinary
    // light and the check on CopyFrom would test nothing.
    light.applyOn = 2;
    lit.CopyFrom(light);
    EXPECT_EQ(lit.applyOn, 0);
    EXPECT_EQ(lit.on, 0);
    EXPECT_EQ(lit.renderable, 0);
}

TEST_F(LightEntityTest, APointLightNeverCastsShadows) {
    CLightEntity& point = Make(Int("OfType", 0) + "," + Int("LightProps", 2));
    EXPECT_EQ(point.lightProps & CLightEntity::kPropCastsShadows, 0u);
    CLightEntity& spot = Make(Int("OfType", 1) + "," + Int("LightProps", 2) + "," + Int("ApplyOn", 2));
    EXPECT_NE(spot.lightProps & CLightEntity::kPropCastsShadows, 0u);
    EXPECT_EQ(spot.applyOn, 2);
    spot.CreateRenderLight();
    ASSERT_NE(spot.renderLight, nullptr);
    // The two lowest flag bits of the render light hold the ApplyOn kind, here 2.
    EXPECT_EQ(spot.renderLight->flags & 3u, 2u) << "the shadow-only kind reaches the render light";
    EXPECT_EQ(spot.renderLight->flags & oxGfxShadowLight::kShadowModeMask, oxGfxShadowLight::kTakesMap);
    EXPECT_NE(spot.renderLight->flags & CLightEntity::kRenderShadow, 0u);
}

TEST_F(LightEntityTest, CellObjectFlagsFollowTheLightsBits) {
    struct Case {
        int props;
        uint32_t flags;
        CLightCellPlacement::Mode mode;
    };
    // The two bits work independently: 0x80 sets cell flag 1 and placement by walk, 0x8 sets cell
    // flag 32, and 0x88 gives 1 + 32 = 33 with placement by walk.
    for (const Case& c :
         {Case{0, 0, CLightCellPlacement::kByBox}, Case{0x80, 1, CLightCellPlacement::kByWalk},
          Case{0x8, 32, CLightCellPlacement::kByBox}, Case{0x88, 33, CLightCellPlacement::kByWalk}}) {
        CLightEntity& light = Make(Int("OfType", 0) + "," + Int("LightProps", c.props));
        ASSERT_NE(light.cellObject, nullptr) << c.props;
        // The fixture hands out FakeCell objects as cell objects, so the cast goes back to the
        // real type and reaches the recorded flags and placements.
        auto& cell = reinterpret_cast<FakeCell&>(*light.cellObject);
        EXPECT_EQ(cell.flags, c.flags) << c.props;
        ASSERT_FALSE(cell.placements.empty());
        EXPECT_EQ(cell.placements.back().mode, c.mode) << c.props;
    }
    // A light hidden in its cells is inactive.
    CLightEntity& light = Make(Int("OfType", 0));
    reinterpret_cast<FakeCell&>(*light.cellObject).visible = false;
    EXPECT_FALSE(light.IsActive());
    // Leaving the update list gives the cells back.
    const int released = world.released;
    light.LeaveList(3);
    EXPECT_EQ(light.cellObject, nullptr);
    EXPECT_EQ(world.released, released + 1);
}

// For a narrow cone the sphere passes through the apex and the rim, which puts its centre at
// length / (2 cos a) along the axis, about 5.70 for a = 0.5. At 1.2 the same formula gives 13.8,
// more than the range itself, so the sphere sits on the apex with the range as its radius.
TEST_F(LightEntityTest, ASpotsSphereHoldsItsCone) {
    struct Case {
        float halfAngle;
        float centreZ, radius;
    };
    const float length = 10.0f;
    for (const Case& c : {Case{0.5f, length / (2 * std::cos(0.5f)), length / (2 * std::cos(0.5f))},
                          Case{1.2f, 0.0f, length}, Case{2.0f, 0.0f, length}}) {
        CLightEntity& light = Make(Int("OfType", 1) + "," + Float("DistanceCutOff", length) + "," +
                                   Float("AngularCutOff", c.halfAngle));
        light.ComputeBoundingSphere();
        EXPECT_NEAR(light.boundingSphere.centre.z, c.centreZ, 1e-4f) << c.halfAngle;
        // Turned to point along (0.6, 0.8, 0) from (0, 5, 0), the sphere follows the axis.
        CLightEntity& turned = Make(Int("OfType", 1) + "," + Float("DistanceCutOff", length) + "," +
                                    Float("AngularCutOff", c.halfAngle));
        // The third row is the light's axis and the fourth its position. For the half angle 0.5
        // the centre is (0, 5, 0) + 5.70 * (0.6, 0.8, 0), about (3.42, 9.56, 0).
        turned.worldMatrix = {{{0.8f, -0.6f, 0, 0}, {0, 0, 1, 0}, {0.6f, 0.8f, 0, 0}, {0, 5, 0, 1}}};
        turned.ComputeBoundingSphere();
        EXPECT_NEAR(turned.boundingSphere.centre.x, 0.6f * c.centreZ, 1e-4f) << c.halfAngle;
        EXPECT_NEAR(turned.boundingSphere.centre.y, 5.0f + 0.8f * c.centreZ, 1e-4f) << c.halfAngle;
        EXPECT_NEAR(turned.boundingSphere.centre.z, 0.0f, 1e-4f) << c.halfAngle;
        // The radius is widened by one percent. The apex and the rim lie exactly on the unwidened
        // sphere, where rounding could put them outside.
        EXPECT_NEAR(light.boundingSphere.radius, c.radius * 1.01f, 1e-4f) << c.halfAngle;
        // The apex and the rim of the cut-off lie inside.
        const float rim = length * std::sin(c.halfAngle < 1.5707964f ? c.halfAngle : 1.5707964f);
        const float rimZ = length * std::cos(c.halfAngle < 1.5707964f ? c.halfAngle : 1.5707964f);
        const Vec4 points[] = {{0, 0, 0, 1}, {rim, 0, rimZ, 1}, {0, 0, length, 1}};
        for (const Vec4& p : points) {
            const Vec4 d = Vec4SubXYZ(p, light.boundingSphere.centre);
            EXPECT_LE(std::sqrt(Vec4DotXYZ(d, d)), light.boundingSphere.radius) << c.halfAngle;
        }
    }
}

TEST_F(LightEntityTest, TheSavedSwitchIsOneWordAfterItsHeader) {
    CLightEntity& light = Make(Int("OfType", 0));
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(4096));
    light.SaveContext(stream);
    const uint32_t* chunk = stream.FindChunk(nullptr, ChunkTag("LGT"), stream.CurrentChunk());
    ASSERT_NE(chunk, nullptr);
    // Eight bytes are two words of header, so the saved switch is the third word, chunk[2].
    const uint8_t expected[] = {0x54, 0x47, 0x4C, 0x01, 0x01, 0x00, 0xC0, 0x00};
    EXPECT_EQ(std::memcmp(chunk, expected, sizeof expected), 0);
    EXPECT_EQ(chunk[2], 1u) << "bit 0: on";

    // Restored off, the light Read switched on goes off and gives its cells back.
    light.SwitchOff();
    CChunkWriter off;
    ASSERT_TRUE(off.Create(4096));
    light.SaveContext(off);
    CLightEntity& other = Make(Int("OfType", 0));
    ASSERT_EQ(other.on, 1);
    ASSERT_NE(other.cellObject, nullptr);
    const int released = world.released;
    // Restoring goes beyond the on field: the light must also leave its cells, or it would stay
    // registered while off.
    other.RestoreContext(off);
    EXPECT_EQ(other.on, 0);
    EXPECT_EQ(other.cellObject, nullptr);
    EXPECT_EQ(world.released, released + 1);
    // A stream without the light's chunk changes nothing.
    CChunkWriter empty;
    ASSERT_TRUE(empty.Create(4096));
    other.RestoreContext(empty);
    EXPECT_EQ(other.on, 0);
    // And back on from the first stream.
    other.RestoreContext(stream);
    EXPECT_EQ(other.on, 1);
    EXPECT_NE(other.cellObject, nullptr);
}

// The result is the intensity times a distance falloff and a cone falloff. The distance is also
// returned through the pointer, which may be null. At 4 the range gives (6 - 4) / (6 - 2) = 0.5,
// so 2 becomes 1.
TEST_F(LightEntityTest, AttenuationAtAPoint) {
    CLightEntity& spot = Make(Int("OfType", 1) + "," + Float("Intensity", 2) + "," +
                              Float("DistanceDropOff", 2) + "," + Float("DistanceCutOff", 6) + "," +
                              Float("AngularDropOff", 0.2f) + "," + Float("AngularCutOff", 0.4f));
    float distance = 0;
    EXPECT_FLOAT_EQ(spot.EvaluateAt({0, 0, 1, 1}, &distance), 2.0f);
    EXPECT_FLOAT_EQ(distance, 1.0f);
    EXPECT_FLOAT_EQ(spot.EvaluateAt({0, 0, 4, 1}, &distance), 1.0f);  // halfway down the range
    EXPECT_FLOAT_EQ(spot.EvaluateAt({0, 0, 7, 1}, nullptr), 0.0f);
    const float angle = 0.3f;  // halfway between the cones
    // The point is at distance 1, inside the drop-off, so the cone alone counts: (0.4 - 0.3) /
    // (0.4 - 0.2) = 0.5. A blend over cosines, as the render light uses, would give about 0.58 and
    // a result of 1.16, so the two falloffs differ between the cones.
    EXPECT_NEAR(spot.EvaluateAt({std::sin(angle), 0, std::cos(angle), 1}, nullptr), 1.0f, 1e-3f);
    EXPECT_FLOAT_EQ(spot.EvaluateAt({0, 0, -1, 1}, nullptr), 0.0f) << "behind the spot";
    CLightEntity& sun = Make(Int("OfType", 2) + "," + Float("Intensity", 3));
    // A sun has the same strength everywhere, whatever its cut-off.
    EXPECT_FLOAT_EQ(sun.EvaluateAt({100, 0, 0, 1}, &distance), 3.0f);
}

TEST_F(LightEntityTest, WithoutBankMemoryTheSettersDoNothing) {
    // Must come before Make, since the parameter block is taken while the light is read.
    banks.budget = 0;
    CLightEntity& light = Make(Int("OfType", 0));
    EXPECT_EQ(light.params, nullptr);
    light.SetIntensity(3.0f);
    light.SetDistanceCutOff(2.0f);
    // False even for a name that is known, so a caller can tell that nothing was stored.
    EXPECT_FALSE(light.SetProperty("Diffuse", 0, {1, 1, 1, 1}));
    EXPECT_FLOAT_EQ(light.EvaluateAt({0, 0, 0, 1}, nullptr), 0.0f);
    light.CreateRenderLight();
    light.PushToRenderLight();  // no parameters: nothing pushed
    EXPECT_EQ(world.pushes, 0);
}

}  // namespace

namespace {

class LightDisplayFlagsTest : public zorva::test::LightFixture {
  protected:
    // Empties the carrier's registrations in the destructor body, before any member goes. Members
    // are destroyed in reverse order, so the parts would otherwise be gone while the carrier still
    // listed them. Being here, it also runs when an ASSERT ends a test early.
    ~LightDisplayFlagsTest() override {
        while (carrier.cellRegistrations.head)
            carrier.cellRegistrations.PopFront();
    }
    // Asks for exactly one entry, so a carrier that was added twice fails as well as a missing
    // one.
    bool Holds(const std::vector<CActorEntity*>& list) const {
        return std::count(list.begin(), list.end(), &carrier) == 1;
    }

    CActorEntity carrier;
    // One part in the first light view, one in the second, one in none.
    CSceneryInstance inViewOne{.viewMask = 3, .displayFlags = kSceneryLightView | kSceneryViewOne};
    CSceneryInstance inViewTwo{.viewMask = 5, .displayFlags = kSceneryLightView};
    CSceneryInstance mainOnly{.viewMask = 1, .displayFlags = 0};
};

// The light keeps its carriers in two lists, activeShown and otherShown, and a carrier is in one
// of them at a time. When Manage finds that the light has gone on or off, it moves the carriers
// across and sets their flags again, which in turn rewrites the view masks of their registered
// parts.
TEST_F(LightDisplayFlagsTest, ACarrierOfAnActiveLightIsDrawnInTheFirstViewOnlyAndFollowsTheLightOnAndOff) {
    carrier.classDesc = &CActorEntity::s_ClassDesc;
    for (CSceneryInstance* part : {&inViewOne, &inViewTwo, &mainOnly})
        ASSERT_NE(carrier.cellRegistrations.Add(part), nullptr);
    CLightEntity& light = Make(Int("OfType", 0));
    light.Manage();
    ASSERT_TRUE(light.IsActive());
    EXPECT_EQ(carrier.displayFlags, CActorEntity::kAllViews) << "all five views before a light decides";

    // Active: the first view only, so the carrier's parts stand in no light view (its own light's either).
    light.ApplyDisplayFlags(carrier);
    light.ApplyDisplayFlags(carrier);  // a second time keeps one entry
    EXPECT_EQ(carrier.displayFlags, 1u);
    EXPECT_TRUE(Holds(light.activeShown));
    EXPECT_TRUE(light.otherShown.empty());
    for (CSceneryInstance* part : {&inViewOne, &inViewTwo, &mainOnly})
        EXPECT_EQ(part->viewMask, 1u);

    // Out: the light's own views and the first; each part gets back the light view its flags give it.
    light.SwitchOff();
    // The switch alone is not enough here: the test lets an update run before it looks at the
    // carrier.
    light.Manage();
    ASSERT_FALSE(light.IsActive());
    EXPECT_EQ(carrier.displayFlags, light.ownDisplayFlags | 1u);
    EXPECT_TRUE(light.activeShown.empty());
    EXPECT_TRUE(Holds(light.otherShown));
    EXPECT_EQ(inViewOne.viewMask, 3u);
    EXPECT_EQ(inViewTwo.viewMask, 5u);
    EXPECT_EQ(mainOnly.viewMask, 1u);

    // On again: back to the first view only.
    light.SwitchOn();
    light.Manage();
    ASSERT_TRUE(light.IsActive());
    EXPECT_EQ(carrier.displayFlags, 1u);
    EXPECT_TRUE(Holds(light.activeShown));
    EXPECT_TRUE(light.otherShown.empty());

    // Fixed: out of both lists and in every view; the light's changes no longer reach it.
    light.ApplyFixedDisplayFlags(carrier);
    // Leaving the lists matters as much as the flags: a carrier still listed would be rewritten at
    // the light's next change, as the last update below would show.
    EXPECT_EQ(carrier.displayFlags, CActorEntity::kAllViews);
    EXPECT_TRUE(light.activeShown.empty() && light.otherShown.empty());
    EXPECT_EQ(inViewTwo.viewMask, 5u);
    light.SwitchOff();
    light.Manage();
    EXPECT_EQ(carrier.displayFlags, CActorEntity::kAllViews);
}

// Term has to undo what the light did to others: the part gets its light view back, from mask 1 to
// 5, and both lists are emptied so that no pointer to a carrier outlasts the light's use.
TEST_F(LightDisplayFlagsTest, ALightThatEndsGivesItsCarriersEveryViewAndKeepsNoneOfThem) {
    carrier.classDesc = &CActorEntity::s_ClassDesc;
    ASSERT_NE(carrier.cellRegistrations.Add(&inViewTwo), nullptr);
    CLightEntity& light = Make(Int("OfType", 0));
    light.Manage();
    light.ApplyDisplayFlags(carrier);
    ASSERT_EQ(inViewTwo.viewMask, 1u);
    light.Term();
    EXPECT_EQ(carrier.displayFlags, CActorEntity::kAllViews);
    EXPECT_EQ(inViewTwo.viewMask, 5u);
    EXPECT_TRUE(light.activeShown.empty() && light.otherShown.empty());
}

}  // namespace
