/*
 * Exercises named material creation and the overlay pipelines against a recording device whose
 * call log shows what reached the device. The fixture brings up the render library, wraps the raw
 * device and takes both down again, while the test without it covers the case where no resource
 * manager exists. The material tests follow reference counts, shader names and cull bits through
 * repeated lookups of one name. The pipeline tests go on to bind a target texture to such a
 * material, render a pass and read the clear back from the log.
 */
#include "game/postfx/screen/overlay_pipeline.h"

#include <gtest/gtest.h>

#include <string>

#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/metapipeline.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/pipelines/multipass.h"
#include "support/test_support.h"

namespace {

using compat::gfx::Call;
using compat::gfx::CallId;

class OverlayPipelineTest : public testing::Test {
  protected:
    // Failures here use EXPECT because the fatal ASSERT macros return from the function and cannot
    // be used in a constructor.
    OverlayPipelineTest() {
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        g_GfxLog->Open(logPath.c_str());
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 640;
        params.backBufferHeight = 480;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.windowed = true;
        EXPECT_EQ(compat::gfx::CreateDevice("recording", &params, &raw), compat::gfx::kOk);
        // The wrapper and the resource code share this one raw device, so the calls of both land
        // in the same log.
        wrapper.WrapDevice(raw);
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        g_GfxRenderTargetManager->screenWidth = 640;
        g_GfxRenderTargetManager->screenHeight = 480;
    }
    // The order matters: the material goes back while the library still runs, and the resource
    // device is cleared before the raw device loses its reference.
    ~OverlayPipelineTest() override {
        // Null in tests that never fill the slot, such as the overlay set test, which releases its
        // own material.
        if (material) ReleaseGfxResource(material);
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        raw->Release();
    }
    compat::gfx::CallLog& Log() { return compat::gfx::AsRecording(raw)->Log(); }
    oxGfxMaterial* Material() const { return static_cast<oxGfxMaterial*>(material); }

    zorva::test::TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    std::string logPath = dir / "render.log";
    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
    // The slot most tests pass to CreateNamedMaterial. It owns one reference, which the destructor
    // gives back.
    oxGfxResource* material = nullptr;
};

TEST_F(OverlayPipelineTest, AnUnknownNameGetsANewMaterialWithTheDefaultShaderAndNoCulling) {
    const uint64_t name = oxGfxHashcode::FromString("never loaded").value;
    ASSERT_TRUE(CreateNamedMaterial(material, name));
    ASSERT_NE(material, nullptr);
    EXPECT_TRUE(material->IsType(oxGfxMaterial::kType));
    EXPECT_EQ(Material()->shaderName, oxGfxHashcode::FromString("VEXO_SimpleGouraud"));
    EXPECT_EQ(Material()->flags & 0x3u, 0u);
    EXPECT_TRUE(material->IsLoaded());
    // Found again by its name: the same material, the shader given this time, one more reference.
    oxGfxResource* again = nullptr;
    // Read before the second lookup, so the checks compare differences and do not depend on how
    // many references a new material starts with.
    const int32_t references = material->RefCount();
    ASSERT_TRUE(CreateNamedMaterial(again, name, oxGfxHashcode::FromString("VEXO_Gouraud").value));
    EXPECT_EQ(again, material);
    EXPECT_EQ(material->RefCount(), references + 1);
    EXPECT_EQ(Material()->shaderName, oxGfxHashcode::FromString("VEXO_Gouraud"));
    // A slot given back drops its reference.
    ASSERT_TRUE(CreateNamedMaterial(again, oxGfxHashcode::FromString("another").value));
    EXPECT_NE(again, material);
    EXPECT_EQ(material->RefCount(), references);
    // The destructor releases only the fixture's slot, so a second slot has to be given back by
    // the test itself.
    ReleaseGfxResource(again);
}

TEST_F(OverlayPipelineTest, TheCullBitsOfAFoundMaterialAreCleared) {
    const uint64_t name = oxGfxHashcode::FromString("culled").value;
    ASSERT_TRUE(CreateNamedMaterial(material, name));
    // Sets both cull bits by hand; a lookup that merely returned the found material would leave
    // them at 3.
    Material()->flags |= 0x3u;
    oxGfxResource* again = nullptr;
    ASSERT_TRUE(CreateNamedMaterial(again, name));
    EXPECT_EQ(Material()->flags & 0x3u, 0u);
    ReleaseGfxResource(again);
}

// A plain TEST, so no fixture has run PreInit for it.
TEST(OverlayPipelineNoLibrary, WithoutTheResourceManagerTheSlotIsEmptied) {
    oxGfxResource* slot = nullptr;
    EXPECT_FALSE(CreateNamedMaterial(slot, oxGfxHashcode::FromString("x").value));
    EXPECT_EQ(slot, nullptr);
}

TEST_F(OverlayPipelineTest, PrepareTargetBindsTheColourMapOnceWithItsSamplerWord) {
    ASSERT_TRUE(CreateNamedMaterial(material, oxGfxHashcode::FromString("tips rt material").value));
    // The pipeline is given the address of the slot, not the material in it.
    CTestPipeline pipeline(&material);
    pipeline.SetDevice(&wrapper);
    EXPECT_STREQ(pipeline.GetName(), "Test pipeline");
    EXPECT_EQ(pipeline.OwnWidth(), 256u);
    EXPECT_EQ(pipeline.OwnHeight(), 256u);
    EXPECT_EQ(pipeline.PrepareTarget(), 0u);
    ASSERT_NE(pipeline.target, nullptr);
    ASSERT_NE(pipeline.OwnColourTarget(), nullptr);
    EXPECT_EQ(pipeline.target, pipeline.OwnColourTarget()->Texture());
    const oxGfxTextureMap::Node* map = Material()->textures.Find(oxGfxHashcode::FromString("ColorMap"));
    ASSERT_NE(map, oxGfxTextureMap::End());
    EXPECT_EQ(map->value.samplerWord, 0x52u);
    EXPECT_EQ(map->value.texture, pipeline.target);
    // The first call returned 0 and made the target; this one returns 1, and the texture count of
    // 1 below shows that no second entry was added.
    EXPECT_EQ(pipeline.PrepareTarget(), 1u);
    EXPECT_EQ(Material()->textures.Count(), 1u);
}

TEST_F(OverlayPipelineTest, TheOverlayClearsToItsColourInsideItsOwnTarget) {
    ASSERT_TRUE(CreateNamedMaterial(material, oxGfxHashcode::FromString("tips rt material").value));
    CTestPipeline pipeline(&material);
    pipeline.SetDevice(&wrapper);
    oxGfxViewContext pass;
    pass.clearFlags = 1;
    // Deliberately unlike the overlay's own colour, so a clear that used the pass's colour would
    // show in the log.
    pass.clearColour = 0xFF00FF00u;
    wrapper.BeginScene();
    EXPECT_EQ(pipeline.Render(pass), 0u);
    wrapper.EndScene();
    EXPECT_EQ(pass.clearColour, 0xFF00FF00u) << "the pass given is left as it was";
    // Ends up at the last clear of the log, or null if there was none.
    const Call* clear = nullptr;
    for (const Call& call : Log().Calls())
        if (call.id() == CallId::Clear) clear = &call;
    ASSERT_NE(clear, nullptr);
    // The bytes 80 00 00 FF as the device takes them (red and blue swapped into its colour word).
    EXPECT_EQ(clear->U32At(3), 0xFF800000u);
    EXPECT_NE(pipeline.target, nullptr) << "the frame prepared the target";
}

TEST_F(OverlayPipelineTest, TheOverlaySetHoldsAMultipassPipelineAndThenTheTestPipeline) {
    g_OverlayMaterialName = oxGfxHashcode::FromString("overlay set").value;
    COverlayMaterialSet set;
    ASSERT_TRUE(CreateOverlayMaterialPipeline(set));
    ASSERT_NE(set.material, nullptr);
    EXPECT_EQ(static_cast<oxGfxMaterial*>(set.material)->shaderName,
              oxGfxHashcode::FromString("VEXO_Gouraud"));
    ASSERT_NE(set.metaPipeline, nullptr);
    // The set's pipelines form a linked list through next, and the order of that list is what this
    // test fixes.
    oxGfxPipeline* first = set.metaPipeline->FirstPipeline();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(dynamic_cast<oxGfxGenericPipelineMultipass*>(first), nullptr);
    EXPECT_EQ(first->next, set.testPipeline);
    // The pipeline keeps a pointer into the set, so the set must stay at its address for as long
    // as the pipeline may use the slot.
    EXPECT_EQ(set.testPipeline->materialSlot, &set.material);
    ReleaseGfxResource(set.material);
    delete set.metaPipeline;
}

}  // namespace
