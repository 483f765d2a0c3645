// The distortion record's maps and references, its blend, and what its drive writes into real nodes of the
// distortion type on the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/postfx/catalogue.h"
#include "engine/render/postfx/postfx.h"
#include "game/postfx/scenefx/scene_fx_blocks.h"
#include "game/postfx/setups/fx_entries.h"
#include "game/postfx/setups/fx_params.h"
#include "tests/engine/render/postfx/postfx_fixture.h"

namespace {

// Checks how a distortion record takes two textures from a material, counts its references to
// them, fades between two records and fills a distortion node. The fixture creates the maps and
// materials through the global resource manager and holds one reference to each until the test
// ends. A test resolves a record with TakeMaps, passes it to DriveDistortionNodes with two input
// nodes and the distortion node, and reads the node's parameters back by name. A record that took
// references has to give them back with Clear, and a test releases the nodes it created.
class FxDistortionTest : public postfxtest::PostFxTest {
  protected:
    // Gives back the one reference that NewTexture or NewMaterial took for each resource. It runs
    // after the test body, so the maps stay alive while a test compares their counts, even once a
    // record has dropped its own references.
    ~FxDistortionTest() override {
        for (oxGfxResource* resource : held)
            ReleaseGfxResource(resource);
    }
    // Creates a texture under a hashed name and keeps one reference to it in held. The static cast
    // relies on the type passed to CreateNamedResource, so the two must be changed together.
    oxGfxPCTexture* NewTexture(const char* name) {
        auto* texture = static_cast<oxGfxPCTexture*>(g_GfxResourceManager->CreateNamedResource(
            oxGfxHashcode::FromString(name), kGfxDefaultContext, oxGfxPCTexture::kType));
        texture->AddRef();
        held.push_back(texture);
        return texture;
    }
    // A material of the shader with both maps.
    oxGfxMaterial* NewMaterial(const char* name, const char* shader) {
        auto* material = static_cast<oxGfxMaterial*>(g_GfxResourceManager->CreateNamedResource(
            oxGfxHashcode::FromString(name), kGfxDefaultContext, oxGfxMaterial::kType));
        material->AddRef();
        held.push_back(material);
        // TakeMaps goes by this shader name, not by the maps present: a material of another shader
        // gets the same two textures here and still yields none.
        material->shaderName = oxGfxHashcode::FromString(shader);
        // Nothing is read from disk here, so the loaded bit is set by hand. Without it a record
        // takes no maps from the material.
        material->SetStateBits(kGfxResourceLoaded);
        oxGfxTextureEntry entry;
        entry.texture = mainMap;
        material->AddTexture(oxGfxHashcode::FromString("MainDistortionMap"), entry);
        entry.texture = detailMap;
        material->AddTexture(oxGfxHashcode::FromString("DetailDistortionMap"), entry);
        return material;
    }
    // Looks a parameter up by name and gives its value, or null for a null node. The tests read
    // straight through the result, which is why they assert the node before calling this.
    static oxGfxPostFxValue* Written(oxGfxPostFxShader* node, const char* name) {
        return node ? oxGfxPostFxParamValue(node->FindParam(name), 1) : nullptr;
    }

    // Must stay declared before the two maps: members are initialised in declaration order, and
    // NewTexture, which initialises the maps, appends to this vector.
    std::vector<oxGfxResource*> held;
    oxGfxPCTexture* mainMap = NewTexture("main distortion");
    oxGfxPCTexture* detailMap = NewTexture("detail distortion");
    // Just the address of this int matters: tests pass it to TakeMaps as the marker that says a
    // record has been resolved.
    const int marker = 0;
};

TEST_F(FxDistortionTest, OnlyADistortionShaderMaterialGivesItsMapsEachWithOneReference) {
    oxGfxMaterial* plain = NewMaterial("other", "VEXO_Gouraud");
    oxGfxMaterial* distortion = NewMaterial("distortion", "VEXO_PostFx_Distortion");
    // The counts are read after both materials exist, so whatever the fixture and the materials
    // hold is already in the baseline and a difference comes from the records.
    const int32_t mainBefore = mainMap->RefCount(), detailBefore = detailMap->RefCount();
    CFxDistortionParams other;
    // The marker is set even though the shader does not match, so a resolved record may well have
    // no maps. The drive therefore has to look at the maps and not at the marker.
    other.TakeMaps(&marker, plain);
    EXPECT_EQ(other.resolved, &marker);
    EXPECT_EQ(other.mainMap, nullptr);
    EXPECT_EQ(other.detailMap, nullptr);
    EXPECT_FALSE(DriveDistortionNodes(other, nullptr, nullptr, nullptr)) << "no maps: no drive";

    CFxDistortionParams record;
    record.TakeMaps(&marker, distortion);
    EXPECT_EQ(record.mainMap, mainMap);
    EXPECT_EQ(record.detailMap, detailMap);
    EXPECT_EQ(mainMap->RefCount(), mainBefore + 1);
    EXPECT_EQ(detailMap->RefCount(), detailBefore + 1);
    // Copies share the maps without references of their own.
    CFxDistortionParams copy;
    copy.CopyFrom(record);
    EXPECT_EQ(copy.mainMap, mainMap);
    EXPECT_EQ(mainMap->RefCount(), mainBefore + 1);
    // The count returns to the baseline although the copy still points at the map, which shows
    // that the copy added nothing. It also means a copy must not be used to reach the maps after
    // its source has been cleared.
    record.Clear();
    EXPECT_EQ(record.mainMap, nullptr);
    EXPECT_EQ(record.resolved, nullptr);
    EXPECT_EQ(mainMap->RefCount(), mainBefore);
    EXPECT_EQ(detailMap->RefCount(), detailBefore);
    record.Clear();  // no marker: nothing released twice
    EXPECT_EQ(mainMap->RefCount(), mainBefore);
    EXPECT_EQ(detailMap->RefCount(), detailBefore);
}

// A bank binds its video setups while its graphics file may still be loading the material: the record
// takes no map from a material that has not loaded, and takes them (one reference each) at the first
// reset of its entry's records after the load, which copies them into the live record; a record that holds
// its maps takes nothing more.
TEST_F(FxDistortionTest, AMaterialThatLoadsAfterTheResolveGivesItsMapsAtTheNextReset) {
    oxGfxMaterial* distortion = NewMaterial("distortion", "VEXO_PostFx_Distortion");
    // NewMaterial marks its material as loaded, so the bit is taken away again to stand at the
    // point where the load is still running.
    distortion->ClearLoaded();
    const int32_t mainBefore = mainMap->RefCount(), detailBefore = detailMap->RefCount();
    CFxDistortionEntry entry;
    // A list of one group with one material, built on the stack. The stored record just points at
    // it, so the list has to be unhooked before the test returns.
    RefItem item{0x4D415400000000E9ull, distortion};
    RefGroup group{1, kRefKindMaterial, &item};
    CFxDistortionParams& stored = entry.Stored();
    stored.materials.groupCount = 1;
    stored.materials.groups = &group;
    // The resolve sets the marker although the material gives nothing yet. That marker is what
    // lets a later reset try again.
    stored.TakeMaps(&stored.materials, GetFirstRefListObject(stored.materials));
    EXPECT_EQ(stored.resolved, &stored.materials);
    EXPECT_EQ(stored.mainMap, nullptr) << "still loading";
    entry.RestoreParams();
    EXPECT_EQ(entry.Live().mainMap, nullptr);
    distortion->SetStateBits(kGfxResourceLoaded);
    // This reset does two things in order: the stored record takes the maps, then the live record
    // is copied from it. In the other order the live record would stay without maps until one more
    // reset.
    entry.RestoreParams();
    EXPECT_EQ(stored.mainMap, mainMap);
    EXPECT_EQ(stored.detailMap, detailMap);
    EXPECT_EQ(entry.Live().mainMap, mainMap);
    EXPECT_EQ(entry.Live().detailMap, detailMap);
    // A further reset must not add references. The count stays one above the baseline for the
    // stored and live records together, as the live one shares the stored one's reference.
    entry.RestoreParams();
    EXPECT_EQ(mainMap->RefCount(), mainBefore + 1);
    EXPECT_EQ(detailMap->RefCount(), detailBefore + 1);
    stored.Clear();
    EXPECT_EQ(mainMap->RefCount(), mainBefore);
    // The material is loaded by now, yet nothing is taken, because the clear removed the marker
    // that RetakeMaps depends on.
    stored.RetakeMaps();
    EXPECT_EQ(stored.mainMap, nullptr) << "cleared: no marker, nothing taken";
    EXPECT_EQ(mainMap->RefCount(), mainBefore);
    // The live record still has the map pointers copied before the clear, with no reference behind
    // them, so it is emptied by assignment and not by Clear, which would release references it
    // does not own.
    entry.Live() = CFxDistortionParams();
    // The entry is declared before the item and the group and so outlives them. Its list is
    // emptied here so that it does not point at dead stack objects when it is destroyed.
    stored.materials = ResourceRefList();
}

// Without a render thread's queue to hand a map to, nothing can be sampling it any more: the clear drops
// the reference at once.
TEST_F(FxDistortionTest, WithoutAMessageQueueTheClearDropsTheReferencesAtOnce) {
    // The queue is global and is put back at the end. The checks in between are EXPECTs, which
    // carry on after a failure; an ASSERT would return early and leave later tests without a
    // queue.
    oxGfxMessageQueue* const saved = g_GfxMessageQueue;
    g_GfxMessageQueue = nullptr;
    oxGfxMaterial* distortion = NewMaterial("distortion", "VEXO_PostFx_Distortion");
    const int32_t mainBefore = mainMap->RefCount(), detailBefore = detailMap->RefCount();
    CFxDistortionParams record;
    record.TakeMaps(&marker, distortion);
    EXPECT_EQ(mainMap->RefCount(), mainBefore + 1);
    record.Clear();
    EXPECT_EQ(mainMap->RefCount(), mainBefore);
    EXPECT_EQ(detailMap->RefCount(), detailBefore);
    g_GfxMessageQueue = saved;
}

TEST(FxDistortionBlend, TheFactorsFadeOnlyForAPositiveFactorTheRestComesFromTheSource) {
    CFxDistortionParams from, to, out;
    // The factors run in opposite directions, so a swapped source or a reversed t shows up. At t =
    // 0.25 the main factor is 1.0 * 0.75 = 0.75 and the detail factor 0.8 * 0.25 = 0.2.
    from.MainDistortionFactor = 1.0f, from.DetailDistortionFactor = 0.0f;
    to.MainDistortionFactor = 0.0f, to.DetailDistortionFactor = 0.8f;
    to.DetailScale1_V = 3.0f, to.DetailTranslate0_U = 0.25f;
    int marker = 0;
    to.resolved = &marker;
    to.flags = 1;
    // The output gets flags that differ from the source's 1, to show that a blend leaves the
    // output's own flags alone while it does take over the marker.
    out.flags = 0x40;
    out.Blend(&from, &to, 0.0f, false);
    EXPECT_EQ(out.MainDistortionFactor, 0.0f) << "t = 0: to's factors";
    EXPECT_EQ(out.DetailDistortionFactor, 0.8f);
    EXPECT_EQ(out.resolved, &marker);
    EXPECT_EQ(out.flags, 0x40u);
    out.Blend(&from, &to, 0.25f, false);
    EXPECT_FLOAT_EQ(out.MainDistortionFactor, 0.75f);
    EXPECT_FLOAT_EQ(out.DetailDistortionFactor, 0.2f);
    EXPECT_EQ(out.DetailScale1_V, 3.0f) << "never interpolated";
    EXPECT_EQ(out.DetailTranslate0_U, 0.25f);
    // With no first record its factors count as 0, so the detail factor is 0.8 * 0.5 = 0.4.
    out.Blend(nullptr, &to, 0.5f, false);
    EXPECT_FLOAT_EQ(out.DetailDistortionFactor, 0.4f) << "a missing record counts 0";
}

TEST_F(FxDistortionTest, AZeroMainFactorDrivesTheDetailLayerAlone) {
    oxGfxPostFxShader* mainInput = CreateSceneFxNode(oxGfxPostFxTypeCode::kSourceTexture, 21, 0, 0);
    oxGfxPostFxShader* detailInput = CreateSceneFxNode(oxGfxPostFxTypeCode::kSourceTexture, 21, 0, 0);
    oxGfxPostFxShader* node = CreateSceneFxNode(oxGfxPostFxTypeCode::kDistortion, 21, 0, 0);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(detailInput, nullptr);
    CFxDistortionParams record;
    record.TakeMaps(&marker, NewMaterial("distortion", "VEXO_PostFx_Distortion"));
    record.MainDistortionFactor = 0.0f;
    record.DetailDistortionFactor = 0.5f;
    // Eight different values, so that a swapped axis or layer in the packed vectors cannot go
    // unnoticed.
    record.DetailTranslate0_U = 0.1f, record.DetailTranslate0_V = 0.2f;
    record.DetailTranslate1_U = 0.3f, record.DetailTranslate1_V = 0.4f;
    record.DetailScale0_U = 1.5f, record.DetailScale0_V = 2.0f;
    record.DetailScale1_U = 2.5f, record.DetailScale1_V = 3.0f;
    ASSERT_TRUE(DriveDistortionNodes(record, mainInput, detailInput, node));
    // The flag is compared in its lowest byte, so the other bytes of the word do not affect the
    // result.
    EXPECT_EQ(Written(node, "useMainDistortion")->words[0] & 0xFFu, 0u);
    EXPECT_EQ(Written(node, "useDetailDistortion")->words[0] & 0xFFu, 1u);
    // The detail factor fills the last two components of the vector; the main factor goes into the
    // first two.
    const oxGfxPostFxValue* factor = Written(node, "g_PostFxDistortFactor");
    EXPECT_EQ(factor->floats[2], 0.5f);
    EXPECT_EQ(factor->floats[3], 0.5f);
    // Both vectors are packed as U and V of the first layer, then U and V of the second.
    const float translate[4] = {0.1f, 0.2f, 0.3f, 0.4f}, scale[4] = {1.5f, 2.0f, 2.5f, 3.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Written(node, "g_PostFxDistortDetailTranslate")->floats[i], translate[i]) << i;
        EXPECT_EQ(Written(node, "g_PostFxDistortDetailScale")->floats[i], scale[i]) << i;
    }
    EXPECT_EQ(oxGfxPostFxParamValue(detailInput->GetParam(kGfxPostFxConstant, 0), 1)->texture, detailMap);
    // The main input gets no texture although the record has a main map, because a layer with a
    // zero factor is not fed.
    EXPECT_EQ(oxGfxPostFxParamValue(mainInput->GetParam(kGfxPostFxConstant, 0), 1)->texture, nullptr);
    // Both factors below 0.00001: the record is not driven. A factor of exactly 0.00001 is not below it:
    // the record is driven, though no layer is (a layer wants more than 0.00001).
    record.DetailDistortionFactor = 0.000001f;
    EXPECT_FALSE(DriveDistortionNodes(record, mainInput, detailInput, node));
    for (const auto& [mainFactor, detailFactor] : {std::pair{0.00001f, 0.0f}, std::pair{0.0f, 0.00001f}}) {
        record.MainDistortionFactor = mainFactor, record.DetailDistortionFactor = detailFactor;
        EXPECT_TRUE(DriveDistortionNodes(record, mainInput, detailInput, node)) << mainFactor;
        EXPECT_EQ(Written(node, "useMainDistortion")->words[0] & 0xFFu, 0u) << mainFactor;
        EXPECT_EQ(Written(node, "useDetailDistortion")->words[0] & 0xFFu, 0u) << mainFactor;
    }
    // This record took its references through TakeMaps, so it has to be cleared by hand before the
    // counts of the fixture's maps are right again.
    record.Clear();
    for (oxGfxPostFxShader* n : {mainInput, detailInput, node})
        ReleaseSceneFxNode(n);
}

TEST_F(FxDistortionTest, AMainMapAloneDrivesTheMainLayer) {
    oxGfxPostFxShader* mainInput = CreateSceneFxNode(oxGfxPostFxTypeCode::kSourceTexture, 21, 0, 0);
    oxGfxPostFxShader* detailInput = CreateSceneFxNode(oxGfxPostFxTypeCode::kSourceTexture, 21, 0, 0);
    oxGfxPostFxShader* node = CreateSceneFxNode(oxGfxPostFxTypeCode::kDistortion, 21, 0, 0);
    ASSERT_NE(node, nullptr);
    CFxDistortionParams record;  // resolved with a main map only (no references taken here)
    // The fields are set directly and no reference is taken, so this record must not be cleared:
    // Clear would release references that belong to the fixture.
    record.resolved = &marker;
    record.mainMap = mainMap;
    record.MainDistortionFactor = 0.7f;
    record.DetailDistortionFactor = 0.9f;
    record.DetailTranslate1_U = 0.3f;
    // A null node is allowed: the result then just tells whether the record has a layer worth
    // driving.
    EXPECT_TRUE(DriveDistortionNodes(record, mainInput, detailInput, nullptr)) << "usable, without a node";
    ASSERT_TRUE(DriveDistortionNodes(record, mainInput, detailInput, node));
    EXPECT_EQ(Written(node, "useMainDistortion")->words[0] & 0xFFu, 1u);
    // The detail factor is 0.9, well above the limit, but a layer needs its map as well as its
    // factor.
    EXPECT_EQ(Written(node, "useDetailDistortion")->words[0] & 0xFFu, 0u) << "no detail map";
    EXPECT_EQ(Written(node, "g_PostFxDistortFactor")->floats[0], 0.7f);
    EXPECT_EQ(Written(node, "g_PostFxDistortFactor")->floats[1], 0.7f);
    EXPECT_EQ(oxGfxPostFxParamValue(mainInput->GetParam(kGfxPostFxConstant, 0), 1)->texture, mainMap);
    // With the detail map too, its second translation is the record's.
    record.detailMap = detailMap;
    ASSERT_TRUE(DriveDistortionNodes(record, mainInput, detailInput, node));
    EXPECT_EQ(Written(node, "g_PostFxDistortDetailTranslate")->floats[2], 0.3f);
    // DetailTranslate1_V was not set, so this 0 is the record's default and shows that the U value
    // did not spill into V.
    EXPECT_EQ(Written(node, "g_PostFxDistortDetailTranslate")->floats[3], 0.0f);
    for (oxGfxPostFxShader* n : {mainInput, detailInput, node})
        ReleaseSceneFxNode(n);
}

TEST(FxDistortionLists, ClearUnbindsTheListAndUnloadUnresolvesTheStoredRecordAndReleasesTheLiveList) {
    // The list's object is a plain int, so Clear may reset the pointer but must not treat the
    // object as a material.
    int material = 0;
    RefItem item{0x4D41540000000001ull, &material};
    RefGroup group{1, kRefKindMaterial, &item};
    CFxDistortionParams record;
    record.materials.groupCount = 1;
    record.materials.groups = &group;
    record.Clear();
    EXPECT_EQ(item.object, nullptr) << "unbound even without a marker";

    CFxDistortionEntry entry;
    int marker = 0;
    entry.Stored().resolved = &marker;
    entry.Stored().materials.groupCount = 1;
    entry.Live().materials.groupCount = 1;
    // The owner is the address of an int, not of a bank. The unload may forget it but must not
    // read through it.
    entry.Live().listOwner = reinterpret_cast<CResourceBank*>(&marker);
    entry.Unload();
    // The unload empties both records: the stored one loses its marker and list, the live one its
    // list and the owner of that list.
    EXPECT_EQ(entry.Stored().resolved, nullptr);
    EXPECT_EQ(entry.Stored().materials.groupCount, 0);
    EXPECT_EQ(entry.Live().materials.groupCount, 0);
    EXPECT_EQ(entry.Live().listOwner, nullptr);
    EXPECT_EQ(entry.owner, nullptr);
}

}  // namespace
