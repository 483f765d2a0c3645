// The rain technique claims "VEXO_Rain" materials, prepares their option sets, and before a draw takes the
// drawn instance's rain block: its colour, its lights among those the pipeline offers, and the blend fields.
#include "game/effects/rain/rain_material_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/scene/instance.h"
#include "game/effects/rain/rain_param_block.h"

namespace zorva::test {
namespace {

uint32_t Option(uint64_t spec, const char* name) {
    return g_GfxSpecManager->GetSpecValue(spec, oxGfxHashcode::FromString(name).value);
}

// The key is taken by reference because setting an option changes the caller's variable; a key
// that started at 0 is handed back with ReleaseSpecKey later.
void SetOption(uint64_t& spec, const char* name, uint32_t value) {
    SetSpecOption(spec, oxGfxHashcode::FromString(name), value);
}

// Holds one rain material from the pool, an instance and a rain block, with a draw record pointing
// at the first two. The block starts unattached, so each test chooses whether the instance has
// one.
class RainMaterialHandlerTest : public testing::Test {
  protected:
    RainMaterialHandlerTest() {
        // Runs before the pool and the option keys are used. It has to be EXPECT, because gtest's
        // ASSERT macros return from the function and cannot stand in a constructor.
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        // Created only when no global set exists, so the destructor's reset destroys just a set
        // that this fixture owns.
        if (!g_GfxAttachmentSet) attachments = std::make_unique<oxGfxAttachmentSet>();
        material = oxGfxMaterialPool::Acquire();
        material->shaderName = oxGfxHashcode::FromString("VEXO_Rain");
        record.material = material;
        record.instance = &instance;
    }
    ~RainMaterialHandlerTest() override {
        // Members die in reverse order, the block before the instance, so it is detached here;
        // otherwise the instance could still refer to a dead block. Tests that never attached it
        // come through here too.
        instance.RemoveAttachment(&block);
        ReleaseSpecKey(plain);
        ReleaseSpecKey(shadowed);
        oxGfxMaterialPool::Release(material);
        attachments.reset();
        oxGfxGenericLib::Term();
    }
    // Light records the pipeline offers: addresses only, never read.
    const oxGfxLight* Light(int i) const { return reinterpret_cast<const oxGfxLight*>(&fakeLights[i]); }

    std::unique_ptr<oxGfxAttachmentSet> attachments;
    CRainMaterialHandler handler;
    oxGfxMaterial* material = nullptr;
    oxGfxInstance instance;
    CRainParamBlock block;
    oxGfxMultipassPrimitive record;
    uint64_t plain = 0, shadowed = 0;
    int fakeLights[4] = {};
};

TEST_F(RainMaterialHandlerTest, ClaimsOnlyRainMaterials) {
    EXPECT_TRUE(handler.Accepts(record));
    EXPECT_TRUE(CRainMaterialHandler::IsRainMaterial(*material));
    material->shaderName = oxGfxHashcode::FromString("VEXO_Water");
    EXPECT_FALSE(handler.Accepts(record));
    // Clears only the record's pointer; the fixture's own pointer still serves IsTwoSided below
    // and the release in the destructor.
    record.material = nullptr;
    EXPECT_FALSE(handler.Accepts(record));
    EXPECT_FALSE(handler.IsTwoSided(*material));
    EXPECT_EQ(handler.GetPassCount(), 1u);
}

TEST_F(RainMaterialHandlerTest, OptionSetsGetNoShadowAndSpecularUnlessTheMaterialHasIt) {
    // The two sets start with different non-zero shadow values, so a set that was skipped shows up
    // as 1 or 2 instead of 0.
    SetOption(plain, "ShadowType0", 1);
    SetOption(shadowed, "ShadowType0", 2);
    material->emissive[0] = 0.5f;
    // Cleared first, so that finding the bit set afterwards proves the call raised it.
    material->ClearStateBits(oxGfxMaterial::kChangedBit);
    EXPECT_EQ(handler.PrepareRainOptionSets(*material, plain, shadowed), 0u);
    EXPECT_NE(material->State() & oxGfxMaterial::kChangedBit, 0u);  // its emissive colour changed
    for (uint64_t spec : {plain, shadowed}) {
        EXPECT_EQ(Option(spec, "ShadowType0"), 0u);
        EXPECT_EQ(Option(spec, "useSpecular"), 1u);
    }
    EXPECT_EQ(std::vector<float>(material->emissive, material->emissive + 4),
              (std::vector<float>{0, 0, 0, 0}));

    // A material whose own set asks for specular already keeps its emissive colour and answers the value.
    uint64_t a = 0, b = 0;
    // With a non-zero value of its own, the material takes the other path: 3 is returned, the
    // shadow option is still reset, and neither set receives useSpecular.
    SetOption(material->spec, "useSpecular", 3);
    SetOption(a, "ShadowType0", 1);
    material->emissive[1] = 0.25f;
    EXPECT_EQ(handler.PrepareRainOptionSets(*material, a, b), 3u);
    EXPECT_EQ(Option(a, "ShadowType0"), 0u);
    EXPECT_EQ(Option(a, "useSpecular"), 0u);
    EXPECT_EQ(Option(b, "useSpecular"), 0u);
    EXPECT_FLOAT_EQ(material->emissive[1], 0.25f);
    // Local keys are unknown to the fixture's destructor, so the test releases them itself.
    ReleaseSpecKey(a);
    ReleaseSpecKey(b);
}

TEST_F(RainMaterialHandlerTest, WithoutABlockTheMaterialIsSelfLitAndHasNoLights) {
    oxGfxMultipassLightRef lights[2] = {{Light(0), {}, 0}, {Light(1), {}, 0}};
    uint32_t count = 2;
    // The count goes in as the number of lights offered and comes out as the number kept, here 2
    // in and 0 out.
    handler.Begin(record, count, lights);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Option(material->spec, "isEmissiveSelfIllum"), 1u);
    EXPECT_EQ(Option(material->spec, "useModulateDiffuse"), 0u);
}

TEST_F(RainMaterialHandlerTest, TheBlocksColourAndItsLightsThatReachTheRecordInTheBlocksOrder) {
    instance.AddAttachment(&block);
    block.SetColour({0.1f, 0.2f, 0.3f, 0.4f});
    block.Publish();
    // The values 10, 11 and 12 tag the lights, so the checks below notice a light that moved
    // without its own value.
    oxGfxMultipassLightRef lights[3] = {{Light(0), {}, 10}, {Light(1), {}, 11}, {Light(2), {}, 12}};
    uint32_t count = 3;
    handler.Begin(record, count, lights);
    // A block of no light: self-lit, the diffuse colour modulated by the block's.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Option(material->spec, "isEmissiveSelfIllum"), 1u);
    EXPECT_EQ(Option(material->spec, "useModulateDiffuse"), 1u);
    EXPECT_EQ(std::vector<float>(material->diffuse, material->diffuse + 4),
              (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));

    // Lights 2 and 0 of the block reach the record, light 3 does not: 2 then 0, each with its own values.
    block.AddLight(Light(2));
    block.AddLight(Light(3));
    block.AddLight(Light(0));
    block.Publish();
    count = 3;
    // Offers and result share one array. Light 2 goes into slot 0, where light 0 was offered, and
    // light 0 must still be found afterwards for slot 1, so the offers have to survive until
    // matching is done.
    handler.Begin(record, count, lights);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(lights[0].light, Light(2));
    EXPECT_EQ(lights[0].value, 12u);
    EXPECT_EQ(lights[1].light, Light(0));
    EXPECT_EQ(lights[1].value, 10u);
    EXPECT_EQ(Option(material->spec, "isEmissiveSelfIllum"), 0u);

    // No more than the room the pipeline gave.
    oxGfxMultipassLightRef one[1] = {{Light(0), {}, 10}};
    // The block still lists three lights, but only light 0 is offered and the array has one slot;
    // a second write would run past its end.
    count = 1;
    handler.Begin(record, count, one);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(one[0].light, Light(0));
}

TEST_F(RainMaterialHandlerTest, BlendFieldsAreSetNotToggledAndEachIsAChange) {
    material->flags = 0xFFFFF5AFu;  // fields 4-7 = 0xA, 8-11 = 0x5
    uint32_t count = 0;
    // The second round starts with both fields already 1. Toggling would change them again, while
    // setting leaves them at 1.
    for (int call = 0; call < 2; ++call) {
        material->ClearStateBits(oxGfxMaterial::kChangedBit);
        // A count of 0 comes with a null array, so the lights must not be touched.
        handler.Begin(record, count, nullptr);
        EXPECT_EQ((material->flags >> 4) & 0xF, 1u);
        EXPECT_EQ((material->flags >> 8) & 0xF, 1u);
        EXPECT_EQ(material->flags & ~0xFF0u, 0xFFFFF00Fu & ~0xFF0u);
        EXPECT_NE(material->State() & oxGfxMaterial::kChangedBit, 0u);
    }
}

TEST_F(RainMaterialHandlerTest, PredefinedOptionsByNumber) {
    SetOption(material->spec, "useSpecular", 7);
    SetOption(material->spec, "ShadowType0", 4);
    SetOption(material->spec, "UseProjectiveMap9", 5);
    SetOption(material->spec, "userType0", 6);
    // The last entry is an unknown number: the call returns false and leaves out at its starting
    // 99. Number 0 is known but unset, so it answers true with 0.
    struct Case {
        uint32_t index;
        bool known;
        uint32_t value;
    } cases[] = {{2, true, 7}, {82, true, 4}, {101, true, 5}, {32, true, 6}, {0, true, 0}, {102, false, 99}};
    for (const Case& c : cases) {
        uint32_t out = 99;
        EXPECT_EQ(CRainMaterialHandler::GetPredefinedOptionValue(c.index, material->spec, out), c.known)
            << c.index;
        EXPECT_EQ(out, c.value) << c.index;
    }
}

}  // namespace
}  // namespace zorva::test
