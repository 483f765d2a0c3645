// The display-list material library: one copy per material identity and option set a frame, emptied at
// the hand-shake, a copy someone still holds kept until that holder lets it go.
#include "engine/render/core/displaylists/displaylistmateriallib.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/initparams.h"
#include "engine/render/core/shaders/specmanager.h"
#include "tests/engine/render/core/resources/resource_fixture.h"

namespace {

class MaterialLibTest : public restest::ResourceTest {
  protected:
    oxGfxMaterial* Source(const char* name, const char* bank = "Bank") {
        auto* m = static_cast<oxGfxMaterial*>(
            manager->CreateNamedResource(restest::Name(name), restest::Name(bank), oxGfxMaterial::kType));
        EXPECT_NE(m, nullptr);
        m->AddRef();
        held.push_back(m);
        return m;
    }
    void SetOption(oxGfxMaterial& m, const char* option, uint32_t value) {
        g_GfxSpecManager->SetSpecValue(m.spec, oxGfxHashcode::FromString(option).value, value);
    }
    ~MaterialLibTest() override {
        lib.reset();
        for (oxGfxMaterial* m : held)
            ReleaseGfxResource(m);
    }

    std::unique_ptr<oxGfxDisplayListMaterialLib> lib = std::make_unique<oxGfxDisplayListMaterialLib>();
    std::vector<oxGfxMaterial*> held;
};

TEST_F(MaterialLibTest, OneCopyPerMaterialAndOptionSet) {
    oxGfxMaterial* rock = Source("Rock");
    SetOption(*rock, "useColorMap", 1);
    rock->diffuse[0] = 0.5f;
    oxGfxMaterial* copy = lib->GetOrCreate(rock);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, rock);
    EXPECT_EQ(copy->diffuse[0], 0.5f);
    EXPECT_EQ(copy->spec, rock->spec);
    EXPECT_EQ(copy->RefCount(), 1);  // the library's own count
    // A change outside the key keeps the frame's copy.
    rock->diffuse[0] = 0.25f;
    EXPECT_EQ(lib->GetOrCreate(rock), copy);
    // A change of the option set alone makes a second copy.
    SetOption(*rock, "useColorMap", 0);
    SetOption(*rock, "nbUV", 2);
    oxGfxMaterial* second = lib->GetOrCreate(rock);
    EXPECT_NE(second, copy);
    EXPECT_EQ(second->diffuse[0], 0.25f);
    EXPECT_EQ(lib->Current().Count(), 2u);
    // Another material of the same name, bank and options (the first one gone) shares the copy; one of
    // another bank does not.
    const uint64_t options = rock->spec;
    g_GfxSpecManager->AddRefSpec(options);
    held.erase(std::find(held.begin(), held.end(), rock));
    ReleaseGfxResource(rock);
    oxGfxMaterial* again = Source("Rock");
    again->spec = options;  // takes over the use added above
    EXPECT_EQ(lib->GetOrCreate(again), second);
    oxGfxMaterial* elsewhere = Source("Rock", "Other");
    EXPECT_NE(lib->GetOrCreate(elsewhere), second);
    EXPECT_EQ(lib->GetOrCreate(nullptr), nullptr);
}

TEST_F(MaterialLibTest, ReleaseAllKeepsACopyThatIsStillHeld) {
    oxGfxMaterial* rock = Source("Rock");
    oxGfxMaterial* wood = Source("Wood");
    oxGfxMaterial* rockCopy = lib->GetOrCreate(rock);
    oxGfxMaterial* woodCopy = lib->GetOrCreate(wood);
    ASSERT_TRUE(rockCopy && woodCopy);
    rockCopy->AddRef();  // a draw record still holds it
    rockCopy->diffuse[1] = 0.125f;
    lib->ReleaseAll(lib->Current());
    EXPECT_EQ(lib->Current().Count(), 0u);
    EXPECT_EQ(rockCopy->RefCount(), 1);
    EXPECT_EQ(rockCopy->diffuse[1], 0.125f);  // alive and untouched
    // The released copy's slot is the first handed out again; the held one's is not.
    oxGfxMaterial* next = lib->GetOrCreate(wood);
    EXPECT_EQ(next, woodCopy);
    EXPECT_NE(lib->GetOrCreate(rock), rockCopy);
    ReleaseGfxResource(rockCopy);  // the last holder: now it goes
}

TEST_F(MaterialLibTest, TheHandShakeEmptiesTheMapOfTheFrameBefore) {
    oxGfxMaterial* rock = Source("Rock");
    oxGfxMaterial* first = lib->GetOrCreate(rock);
    first->AddRef();        // watch it
    lib->SwapAndRelease();  // the render frame draws with it now
    EXPECT_EQ(first->RefCount(), 2);
    EXPECT_EQ(lib->Other().Count(), 1u);
    oxGfxMaterial* second = lib->GetOrCreate(rock);
    EXPECT_NE(second, first);
    lib->SwapAndRelease();
    EXPECT_EQ(first->RefCount(), 1);  // only the watcher's count is left
    EXPECT_EQ(lib->Other().Count(), 1u);
    ReleaseGfxResource(first);
}

// A batch's entry is drawn a frame after it is written; its owner may let the material go in between (a
// bank unloading), so the entry draws with the frame's counted copy, whatever kind of batch wrote it.
TEST_F(MaterialLibTest, BatchEntriesDrawWithTheFramesCopyThatOutlivesTheOwnersMaterial) {
    oxGfxGenericDisplayListManager lists;
    ASSERT_EQ(lists.Init(4, 4096, 256), 0u);
    CGenericDisplayList batch{lists, BatchLayout::D};
    batch.Create();
    batch.SetEnabled(true);
    oxGfxMaterial* rock = Source("Rock");
    rock->diffuse[0] = 0.5f;
    ASSERT_EQ(batch.Begin(), 0u);
    batch.SetMaterial(rock);
    batch.AddQuad(BatchSprite{1, 2, 3, 4, 6, 0x10, 0x20, 0x30, 0x40});
    ASSERT_EQ(batch.Submit(), 0u);
    ASSERT_EQ(batch.BeginParticleBatch(), 0u);
    const float position[3] = {0, 0, 0};
    ASSERT_TRUE(batch.AppendStagedVertex(position, CGenericDisplayList::kQuadStride));
    const uint8_t specValues[3] = {};
    ASSERT_EQ(batch.SubmitParticleBatch(CGenericDisplayList::kQuadStride, specValues), 0u);
    ASSERT_EQ(batch.Records().size(), 2u);
    const oxGfxMaterial* quads = batch.Records()[0]->desc.material;
    EXPECT_EQ(batch.Records()[1]->desc.material, quads);  // one copy a frame for the same material
    ASSERT_NE(quads, nullptr);
    EXPECT_NE(quads, rock);
    held.erase(std::find(held.begin(), held.end(), rock));
    ReleaseGfxResource(rock);
    EXPECT_EQ(quads->RefCount(), 1);
    EXPECT_EQ(quads->diffuse[0], 0.5f);
    lists.Term();
}

// Strips (the ShaderZ surfaces' and the decals') set the four standard parameters the render settings name,
// 1, 1, 2 and 1, on the frame's copy; quads set none, a null name is skipped, the owner's material keeps
// none.
TEST_F(MaterialLibTest, StripsSetTheStandardParametersOnTheFramesCopy) {
    oxGfxInitParams* settings = GetGfxConfig();
    ASSERT_NE(settings, nullptr);
    const oxGfxHashcode names[4] = {oxGfxHashcode::FromString("StdA"), oxGfxHashcode::FromString("StdB"),
                                    oxGfxHashcode::FromString("StdC"), oxGfxHashcode()};
    for (int i = 0; i < 4; ++i)
        settings->standardPrimitiveParams[i] = names[i];
    oxGfxGenericDisplayListManager lists;
    ASSERT_EQ(lists.Init(4, 8192, 256), 0u);
    CGenericDisplayList quadsBatch{lists, BatchLayout::D};
    CGenericDisplayList strips{lists, BatchLayout::H};
    for (CGenericDisplayList* b : {&quadsBatch, &strips}) {
        b->Create();
        b->SetEnabled(true);
    }
    oxGfxMaterial* rock = Source("Rock");
    oxGfxMaterial* moss = Source("Moss");
    ASSERT_EQ(quadsBatch.Begin(), 0u);
    quadsBatch.SetMaterial(rock);
    quadsBatch.AddQuad(BatchSprite{1, 2, 3, 4, 6, 0x10, 0x20, 0x30, 0x40});
    ASSERT_EQ(quadsBatch.Submit(), 0u);
    ASSERT_EQ(strips.BeginParticleBatch(), 0u);
    strips.SetMaterial(moss);
    ASSERT_TRUE(strips.AddShaderZVertex());
    ASSERT_EQ(strips.CloseShaderZStrip(), 0u);
    const oxGfxMaterial* quadCopy = quadsBatch.Records()[0]->desc.material;
    const oxGfxMaterial* stripCopy = strips.Records()[0]->desc.material;
    ASSERT_NE(stripCopy, nullptr);
    ASSERT_NE(stripCopy, moss);
    const float expected[3] = {1.0f, 1.0f, 2.0f};
    for (int i = 0; i < 3; ++i) {
        float value = 0.0f;
        EXPECT_EQ(GetShaderParamFloat(stripCopy->statics, names[i], &value), 0u) << i;
        EXPECT_EQ(value, expected[i]) << i;
        EXPECT_EQ(quadCopy->FindStaticParam(names[i]), quadCopy->statics.End()) << i;
        EXPECT_EQ(moss->FindStaticParam(names[i]), moss->statics.End()) << i;
    }
    EXPECT_EQ(stripCopy->FindStaticParam(oxGfxHashcode()), stripCopy->statics.End());
    // A decal strip of 48-byte vertices takes them too.
    CGenericDisplayList decals{lists, BatchLayout::H};
    decals.Create();
    decals.SetEnabled(true);
    ASSERT_EQ(decals.Begin(), 0u);
    decals.SetMaterial(rock);
    ASSERT_NE(decals.ReserveVertices(1, 48), nullptr);
    ASSERT_NE(decals.ReserveIndices(1), nullptr);
    decals.CountIndices(1);
    ASSERT_EQ(decals.SubmitStrip(48), 0u);
    float fourth = 0.0f;
    EXPECT_EQ(GetShaderParamFloat(decals.Records()[0]->desc.material->statics, names[2], &fourth), 0u);
    EXPECT_EQ(fourth, 2.0f);
    for (oxGfxHashcode& name : settings->standardPrimitiveParams)
        name = oxGfxHashcode();
    lists.Term();
}

}  // namespace
