// A light's visible extras: the flare quad written into the shared flare batch, and what a spot light's
// push gives its render light of the near plane, the cone and the "LightShaft" data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/containers/poolregistry.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/scene/light.h"
#include "game/lighting/lights/light_entity.h"
#include "game/lighting/lights/light_fixture.h"
#include "game/lighting/lights/light_shaft.h"

namespace {

using zorva::test::ItemTree;

// The camera looks along a direction the test sets; flares go into a batch of layout D.
class FlareWorld final : public CLightWorld {
  public:
    // The batch is constructed with a reference to the manager, so manager must stay declared
    // before it. The buffers are set up here, and Init has to run before the batch is created and
    // enabled.
    FlareWorld() {
        manager.Init(2, 4096, 256);
        batch.Create();
        batch.SetEnabled(true);
    }
    bool CameraViewDirection(Vec4& out) override {
        out = view;
        return true;
    }
    CGenericDisplayList* FlareBatch() override { return &batch; }
    oxGfxLight* CreateRenderLight(CLightEntity&, int32_t type) override {
        // Type 1 gives a spot and every other type a point light; unlike the fixture's own world,
        // this one makes no directional light.
        lights.emplace_back(type == 1 ? static_cast<oxGfxLight*>(new oxGfxSpotLight)
                                      : static_cast<oxGfxLight*>(new oxGfxPointLight));
        return lights.back().get();
    }

    Vec4 view = {0, 0, -1, 0};
    oxGfxGenericDisplayListManager manager;
    CGenericDisplayList batch{manager, BatchLayout::D};
    std::vector<std::unique_ptr<oxGfxLight>> lights;
};

// What a spot's push gives its render light, applied to the spot as the render thread applies it.
oxGfxLightValues PushSpot(const CLightEntity& light, oxGfxSpotLight& spot, bool active) {
    // The values start fresh on each call but the spot belongs to the caller, so pushing twice to
    // the same spot shows what a push overwrites and what it leaves alone. The values are also
    // returned, for checks on what was sent rather than on what the spot ended up with.
    oxGfxLightValues values;
    light.SetupSpotLight(values, active);
    oxGfxApplyLightValues(spot, values);
    return values;
}

// Runs on the base fixture with the light world swapped for one that has a flare batch. The base
// constructor has already installed its own world, and this constructor replaces it.
class LightFlareTest : public zorva::test::LightFixture {
  protected:
    LightFlareTest() { SetLightWorld(&flares); }
    // The flares member is destroyed before the base destructor runs, and that destructor still
    // detaches and destroys the lights. Putting the base world back first keeps the installed
    // world alive for that work.
    ~LightFlareTest() override { SetLightWorld(&world); }

    // A point light with a flare at (1, 2, 3) facing +Z, orange, "LightProps" bit 4 and any extra fields.
    CLightEntity& FlareLight(const std::string& extra = "") {
        // The position is a choice whose "if" part holds Type 1 and whose "then" part gives a
        // rotation and a point. The rotation is the identity quaternion, so the flare keeps its
        // unrotated facing. The extra fields are appended as they are and must therefore begin
        // with a comma.
        const std::string position =
            R"({"name": "FlarePosition", "type": "PositionRef", "children": [)"
            R"({"name": "Position", "type": "PositionChoice", "children": [)"
            R"({"name": "if", "type": "Kind", "children": [{"name": "Type", "type": "SINT32", "value": 1}]},)"
            R"({"name": "then", "type": "Then", "children": [{"name": "FromRM", "type": "RotPos", "children": [)"
            R"({"name": "Rot", "type": "FLOAT", "array": true, "values": [0, 0, 0, 1]},)"
            R"({"name": "Pos", "type": "FLOAT", "array": true, "values": [1, 2, 3, 1]}]}]}]}]})";
        CLightEntity& light = Make(Int("OfType", 0) + "," + Int("LightProps", 0x10) + "," +
                                   Floats("Diffuse", {1, 0.5f, 0.25f, 1}) + "," + position + extra);
        return light;
    }
    std::vector<CGenericDisplayListVertex> Written() {
        // Copies the batch's vertices out of the manager's shared buffer, starting at the batch's
        // own offset, so the result no longer depends on the buffer when the manager is
        // initialised again.
        std::vector<CGenericDisplayListVertex> out(flares.batch.VertexCount());
        std::memcpy(out.data(), flares.manager.EditFrame().vertices + flares.batch.VertexStart(),
                    out.size() * sizeof(CGenericDisplayListVertex));
        return out;
    }

    FlareWorld flares;
};

// All four vertices carry the flare's centre as their position, and the corner offset travels in
// the first two components of the normal. The camera looks along -Z straight at a flare facing +Z,
// so size and alpha are at their full values here.
TEST_F(LightFlareTest, AFlareFacingTheCameraIsOneStripOfFourCornersAroundItsPosition) {
    CLightEntity& light = FlareLight();
    light.DrawFlare();
    ASSERT_EQ(flares.batch.Records().size(), 1u);
    EXPECT_EQ(flares.batch.Records()[0]->vertexStride, 36u);
    EXPECT_LT(flares.batch.Records()[0]->desc.boundingSphere[3], 0.0f)
        << "a flare has no bounds for the particles' debug view to draw";
    ASSERT_EQ(flares.batch.VertexCount(), 4u);
    EXPECT_EQ(flares.batch.IndexCount(), 4u) << "the join after the quad is given back";
    const std::vector<CGenericDisplayListVertex> v = Written();
    // Each row is offset x, offset y, u, v. The order is lower left, lower right, upper left,
    // upper right, as a two-triangle strip needs, and v is 1 along the lower edge.
    const float corners[4][4] = {
        {-0.1f, -0.1f, 0, 1}, {0.1f, -0.1f, 1, 1}, {-0.1f, 0.1f, 0, 0}, {0.1f, 0.1f, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].position[0], 1.0f);
        EXPECT_EQ(v[i].position[1], 2.0f);
        EXPECT_EQ(v[i].position[2], 3.0f);
        EXPECT_FLOAT_EQ(v[i].normal[0], corners[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].normal[1], corners[i][1]) << i;
        EXPECT_EQ(v[i].normal[2], 0.0f);
        EXPECT_EQ(v[i].uv[0], corners[i][2]) << i;
        EXPECT_EQ(v[i].uv[1], corners[i][3]) << i;
        uint8_t bytes[4];
        // In memory the colour runs blue, green, red, alpha. Green is 0.5 x 255 = 127.5, cut to
        // 127, so the packed value is FFFF7F3F, the one the log test expects.
        std::memcpy(bytes, &v[i].colour, 4);
        EXPECT_EQ(bytes[0], 63) << "blue 0.25 x 255, truncated";
        EXPECT_EQ(bytes[1], 127);
        EXPECT_EQ(bytes[2], 255);
        EXPECT_EQ(bytes[3], 255);
    }
    EXPECT_EQ(flares.batch.Material(), nullptr) << "the material is cleared after the submit";
}

// The facing is the dot product of the flare's direction with the reversed view direction, and its
// square a scales size and alpha. For a view of (0, 0, -0.5) the facing is 0.5 and a is 0.25, so
// the half width is 0.1 x 0.25 = 0.025 and the alpha 255 x 0.25 = 63.75, cut to 63. Turned away,
// the facing is -1; its square would be 1, so the sign has to be tested before squaring.
TEST_F(LightFlareTest, TheFlareShrinksAndFadesWithTheSquareOfItsFacingAndVanishesEdgeOn) {
    struct Case {
        Vec4 view;
        size_t records;
        float halfWidth;
        uint8_t alpha;
    };
    const Case cases[] = {
        {{0, 0, -0.5f, 0}, 1, 0.025f, 63},  // a = 0.25
        {{0, 0, 0, 0}, 0, 0, 0},            // edge-on
        {{1, 0, 0, 0}, 0, 0, 0},            // edge-on too
        {{0, 0, 1, 0}, 0, 0, 0},            // turned away
    };
    CLightEntity& light = FlareLight();
    for (const Case& c : cases) {
        // Each case starts over with initialised buffers, so Written gives this case's quad.
        // Records are counted as a difference, so the check does not depend on how many were there
        // before the draw.
        flares.batch.PublishRecords();
        flares.manager.Init(2, 4096, 256);
        flares.view = c.view;
        const size_t before = flares.batch.Records().size();
        light.DrawFlare();
        ASSERT_EQ(flares.batch.Records().size() - before, c.records) << c.view.x << " " << c.view.z;
        // Without a new record there is no quad to read, and indexing the vertices below would run
        // past the end.
        if (!c.records) continue;
        const auto v = Written();
        // Vertex 1 is the lower right corner, so its x offset is the half width; vertex 2 is the
        // upper left, so its y offset is the half height.
        EXPECT_FLOAT_EQ(v[1].normal[0], c.halfWidth);
        EXPECT_FLOAT_EQ(v[2].normal[1], c.halfWidth) << "the height shrinks as the width does";
        EXPECT_EQ(uint8_t(v[1].colour >> 24), c.alpha);
    }
}

TEST_F(LightFlareTest, NoFlareWithoutItsBitOrWhileTheLightIsOffOrItsCellsUnseen) {
    CLightEntity& light = FlareLight();
    light.lightProps &= ~CLightEntity::kPropFlare;
    light.DrawFlare();
    EXPECT_TRUE(flares.batch.Records().empty());
    // Each condition is restored before the next is broken, so a missing flare can only come from
    // the one being tested.
    light.lightProps |= CLightEntity::kPropFlare;
    light.SwitchOff();
    light.DrawFlare();
    EXPECT_TRUE(flares.batch.Records().empty());
    light.SwitchOn();
    light.inView = 0;
    light.DrawFlare();
    EXPECT_FALSE(flares.batch.Records().empty()) << "without a cell object the view test does not apply";
}

TEST_F(LightFlareTest, ALightWithACellObjectDrawsItsFlareOnlyWhileItsConeIsInView) {
    CLightEntity& light = FlareLight();
    int cell = 0;
    // The local's address only serves as a non-null cell pointer. It is not a real cell, so
    // nothing may read through it.
    light.cellObject = reinterpret_cast<CLightCell*>(&cell);  // the world answers every cell seen
    light.inView = 0;
    light.DrawFlare();
    EXPECT_TRUE(flares.batch.Records().empty());
    light.inView = 1;
    light.DrawFlare();
    EXPECT_EQ(flares.batch.Records().size(), 1u);
    // The local ends with this body, while the fixture's destructor calls LeaveList before it
    // clears cellObject. Without this line the light would enter that call with a dangling
    // pointer.
    light.cellObject = nullptr;
}

TEST_F(LightFlareTest, TheFlareDrawsWithItsMaterialAndItsFirstFlareIsLoggedOnce) {
    CLightEntity& light = FlareLight();
    oxGfxMaterial sprite;
    RefItem item{1, &sprite};
    RefGroup group{1, kRefKindMaterial, &item};
    // The reference is wired by hand because the test banks resolve nothing. The sprite, item and
    // group are locals that the light outlives, so the reference is emptied again at the end of
    // the test.
    light.flareMaterial = {1, &group};
    light.DrawFlare();
    light.DrawFlare();
    ASSERT_EQ(flares.batch.Records().size(), 2u);
    EXPECT_EQ(flares.batch.Material(), nullptr) << "the shared batch is left without the flare's material";
    int logged = 0;
    for (const std::string& text : sink.texts)
        logged += text.find("Flare ") != std::string::npos;
    EXPECT_EQ(logged, 1);
    // The size printed is the full one, twice the 0.1 half width, and the colour is in the order
    // alpha, red, green, blue. Two draws give two records but a single line of text.
    const std::string expected = "Flare : 0.2 x 0.2 at (1, 2, 3), colour FFFF7F3F\n";
    EXPECT_TRUE(std::find(sink.texts.begin(), sink.texts.end(), expected) != sink.texts.end());
    light.flareMaterial = {};
}

TEST_F(LightFlareTest, AFlareOrAShaftPutsTheLightInListFour) {
    CLightEntity& flare = FlareLight();
    // Make grants every client list, which would let the check pass for any light. Clearing the
    // mask first leaves only what AllowDefaultLists adds.
    flare.permissionsC = 0;
    flare.AllowDefaultLists();
    EXPECT_NE(flare.permissionsC & (1u << CLightEntity::kPostUpdateList), 0u);
    CLightEntity& plain = Make(Int("OfType", 0));
    plain.permissionsC = 0;
    plain.AllowDefaultLists();
    EXPECT_EQ(plain.permissionsC & (1u << CLightEntity::kPostUpdateList), 0u);
}

// Starts with a comma, so it goes directly after another field. The light shaft is an array, and
// this gives it exactly one entry.
std::string Shaft(const std::string& fields) {
    return R"(,{"name": "LightShaft", "type": "LightShaft", "array": true, "values": [{"children": [)" +
           fields + "]}]}";
}

// The expected values follow 10 / sqrt(slices): 100 slices give 1, 25 give 2 and 50 give about
// 1.414. Zero slices give 10, the same as a single slice would, so a zero count must not reach the
// division.
TEST_F(LightFlareTest, TheShaftsAlphaFactorFallsWithTheSquareRootOfItsSlices) {
    struct Case {
        int slices;
        float alpha;
    };
    for (const Case& c : {Case{100, 1.0f}, Case{25, 2.0f}, Case{50, 1.4142135f}, Case{0, 10.0f}}) {
        CLightEntity& light = Make(Int("OfType", 1) + Shaft(Int("MaxNbSlices", c.slices)));
        ASSERT_NE(light.shaft, nullptr);
        EXPECT_FLOAT_EQ(light.shaft->AlphaFactor(), c.alpha) << c.slices;
    }
}

TEST_F(LightFlareTest, ShaftDefaultsAndNoBlockWithoutAnEntry) {
    // Only the near ratio is given, so the other values checked below are the ones a shaft has
    // when its fields are absent.
    CLightEntity& light = Make(Int("OfType", 1) + Shaft(Float("NearRatio", 0.3f)));
    ASSERT_NE(light.shaft, nullptr);
    EXPECT_EQ(light.shaft->minNbSlices, 20);
    EXPECT_EQ(light.shaft->maxNbSlices, 50);
    EXPECT_FLOAT_EQ(light.shaft->nearRatio, 0.3f);
    EXPECT_FLOAT_EQ(light.shaft->farRatio, 0.5f);
    EXPECT_FLOAT_EQ(light.shaft->maxCoverage, 80.0f);
    EXPECT_EQ(light.shaft->shaftColor.w, 1.0f);
    CLightEntity& none = Make(
        Int("OfType", 1) + R"(,{"name": "LightShaft", "type": "LightShaft", "array": true, "values": []})");
    EXPECT_EQ(none.shaft, nullptr);
    // Done last, because from here on the arena refuses every request of non-zero size. The light
    // itself must still load and join its list; only the shaft is missing.
    banks.budget = 0;
    CLightEntity& starved = Make(Int("OfType", 1) + Shaft(Int("MaxNbSlices", 10)));
    EXPECT_EQ(starved.shaft, nullptr) << "no room in the arena: no shaft";
}

// Both types load the shaft settings, so a non-null shaft says nothing about whether it can be
// drawn; that is what bit 8 records. The spot fails to bind here because the test sets up no shaft
// material and the banks find none.
TEST_F(LightFlareTest, APointLightOrASpotWithoutItsShaftMaterialKeepsBitEightClear) {
    for (int type : {0, 1}) {
        CLightEntity& light = Make(Int("OfType", type) + Shaft(Int("MaxNbSlices", 10)));
        light.BindVisibleExtras();
        ASSERT_NE(light.shaft, nullptr);
        EXPECT_EQ(light.lightProps & CLightEntity::kPropShaftBound, 0u) << type;
    }
}

TEST_F(LightFlareTest, ASpotsPushCarriesItsNearPlaneConeAndShaft) {
    const std::string fields =
        Int("OfType", 1) + "," + Float("DistanceDropOff", 2) + "," + Float("DistanceCutOff", 10) + "," +
        Float("AngularDropOff", 0.25f) + "," + Float("AngularCutOff", 0.5f) +
        Shaft(Float("MaxAlphaFactor", 0.5f) + "," + Int("MaxNbSlices", 25) + "," +
              Floats("ShaftColor", {0.5f, 1, 0.25f, 1}) + "," + Float("SpeedPlaneRU", 1) + "," +
              Float("SpeedPlaneRV", 2) + "," + Float("SpeedPlaneGU", 3) + "," + Float("SpeedPlaneGV", 4));
    struct Case {
        float nearPlane;
        bool nearFlag;
    };
    for (const Case& c : {Case{0.1f, false}, Case{0.2f, true}}) {
        CLightEntity& light = Make(fields + "," + Float("SpotNearPlane", c.nearPlane));
        light.lightProps |= CLightEntity::kPropShaftBound;  // as a bound shaft material sets it
        // Half fade halves all four components of the shaft colour, so (0.5, 1, 0.25, 1) is
        // expected as (0.25, 0.5, 0.125, 0.5).
        light.diffuseFade = 0.5f;
        oxGfxSpotLight spot;
        const oxGfxLightValues values = PushSpot(light, spot, true);
        EXPECT_EQ(values.shaftMaterial, nullptr) << "no material is bound";
        const uint32_t flags = spot.flags;
        // The near plane value is pushed in both cases; only the flag differs, clear at 0.1 and
        // set at 0.2.
        EXPECT_EQ((flags & 0x10) != 0, c.nearFlag) << c.nearPlane;
        EXPECT_FLOAT_EQ(spot.nearPlane, c.nearPlane);
        EXPECT_FLOAT_EQ(spot.farPlane, 10.0f);
        // The scale is 1 / (cut-off - drop-off) = 1 / (10 - 2) = 0.125. The angles are stored
        // doubled: the fields give 0.5 and 0.25, the render light holds 1.0 and 0.5.
        EXPECT_FLOAT_EQ(spot.distanceScale[1], 0.125f);
        EXPECT_FLOAT_EQ(spot.angularCutOff, 1.0f);
        EXPECT_FLOAT_EQ(spot.angularDropOff, 0.5f);
        EXPECT_NE(flags & oxGfxLight::kShaftCaster, 0u);
        EXPECT_NE(flags & oxGfxLight::kShaftEnabled, 0u);
        // The largest alpha factor times the slice factor: 0.5 x 10 / sqrt(25) = 1.
        EXPECT_FLOAT_EQ(spot.shaft.alphaFactor, 1.0f);
        EXPECT_EQ(spot.shaft.maxSlices, 25u);
        EXPECT_FLOAT_EQ(spot.shaft.colour.x, 0.25f) << "the shaft colour follows the light's fade";
        EXPECT_FLOAT_EQ(spot.shaft.colour.y, 0.5f);
        EXPECT_FLOAT_EQ(spot.shaft.colour.z, 0.125f);
        EXPECT_FLOAT_EQ(spot.shaft.colour.w, 0.5f);
        // The pairs cross over: the G speeds go into speed1 and the R speeds into speed2. Four
        // different numbers make a swapped pair or axis visible.
        EXPECT_EQ(spot.shaft.speed1[0], 3.0f);
        EXPECT_EQ(spot.shaft.speed1[1], 4.0f);
        EXPECT_EQ(spot.shaft.speed2[0], 1.0f);
        EXPECT_EQ(spot.shaft.speed2[1], 2.0f);
        // Inactive, the shaft stays but is not drawn; without bit 8 it is cleared whatever the state, and
        // the shaft settings the light has stay.
        PushSpot(light, spot, false);
        EXPECT_EQ(spot.flags & oxGfxLight::kShaftEnabled, 0u);
        EXPECT_EQ(spot.shaft.maxSlices, 25u);
        light.lightProps &= ~CLightEntity::kPropShaftBound;
        // The flag is raised by hand so that the next push has something to clear; the inactive
        // push above has already taken it down.
        spot.flags |= oxGfxLight::kShaftEnabled;
        spot.shaft.sliceCount = 7;  // the pipeline's own per-frame value
        EXPECT_EQ(PushSpot(light, spot, true).shaftSet, 0);
        EXPECT_EQ(spot.flags & oxGfxLight::kShaftEnabled, 0u);
        EXPECT_EQ(spot.shaft.maxSlices, 25u);
        EXPECT_EQ(spot.shaft.sliceCount, 7u);
    }
    // Equal drop-off and cut-off make the fall-off flat.
    CLightEntity& flat =
        Make(Int("OfType", 1) + "," + Float("DistanceDropOff", 5) + "," + Float("DistanceCutOff", 5));
    oxGfxSpotLight spot;
    // Set beforehand so that the last check proves the push clears the flag, rather than finding
    // it clear from the start.
    spot.flags |= oxGfxLight::kShaftCaster;
    PushSpot(flat, spot, true);
    // Drop-off and cut-off are both 5, so the plain reciprocal would divide by zero. The push
    // gives the finite value 2 to the power 23 instead.
    EXPECT_EQ(spot.distanceScale[1], 8388608.0f);
    EXPECT_EQ(spot.flags & oxGfxLight::kShaftCaster, 0u) << "no shaft block";
}

TEST_F(LightFlareTest, TheFirstHaloMaterialsColorMapIsTheSpotsProjectedMapOverItsFullCone) {
    CLightEntity& light = Make(Int("OfType", 1) + "," + Float("AngularCutOff", 0.5f));
    // The materials' texture maps take their nodes from the library's shared pools.
    struct Registry {
        // Saves the global registry and installs the local one, then restores the old one on
        // leaving the scope. The texture and materials are declared after it, so they are
        // destroyed while the local registry is still installed.
        Registry() : held(g_GfxPoolRegistry) { g_GfxPoolRegistry = &registry; }
        ~Registry() { g_GfxPoolRegistry = held; }
        oxGfxPoolRegistry registry;
        oxGfxPoolRegistry* held;
    } pools;
    oxGfxPCTexture texture;
    oxGfxMaterial plain, halo;
    // The map is held by the material; the test's entry takes no reference and is taken out again.
    ASSERT_TRUE(
        halo.textures.InsertUnique(oxGfxHashcode::FromString("ColorMap"), oxGfxTextureEntry{0, &texture})
            .second);
    ASSERT_TRUE(
        plain.textures.InsertUnique(oxGfxHashcode::FromString("NormalMap"), oxGfxTextureEntry{0, &texture})
            .second);
    // The material without a "ColorMap" comes first and the one with it second, so the first push
    // shows that no search goes on to a later material that has one.
    RefItem items[2] = {{1, &plain}, {2, &halo}};
    RefGroup group{1, kRefKindMaterial, items};
    light.haloMaterialsBound = {1, &group};

    oxGfxSpotLight spot;
    PushSpot(light, spot, true);
    EXPECT_EQ(spot.projectedTexture, nullptr)
        << "the first material has no \"ColorMap\": the light keeps none";
    // The group points at this array, so changing an item in place is enough for the next push to
    // see another first material.
    items[0].object = &halo;
    PushSpot(light, spot, true);
    EXPECT_EQ(spot.projectedTexture, &texture);
    EXPECT_FLOAT_EQ(spot.projectionAngle, 1.0f) << "the full cone";
    // A later material without one leaves the map the light has.
    items[0].object = &plain;
    PushSpot(light, spot, true);
    EXPECT_EQ(spot.projectedTexture, &texture);
    halo.textures.Clear();
    plain.textures.Clear();
}

}  // namespace
