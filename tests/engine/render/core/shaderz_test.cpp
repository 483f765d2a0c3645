/*
 * Feeds draw primitives to a pipeline that gathers them over a frame and then draws them on a
 * recording device. Accept answers 0 when it stores a primitive and 3 when it refuses one. A frame
 * ends through EndFrame or Render, and the entry count is back at 0 after either. The device's
 * call log shows what was really drawn.
 */
#include "engine/render/core/shaderz.h"

#include <gtest/gtest.h>

#include "engine/render/core/displaylist.h"
#include "engine/render/core/hashcode.h"
#include "engine/render/core/resourcetypes.h"
#include "tests/engine/render/core/device_fixture.h"

namespace {

class ShaderZTest : public WrappedDeviceTest {
  protected:
    ShaderZTest() {
        shaderZ.shaderName = oxGfxHashcode::FromString("VEXO_ShaderZ");
        other.shaderName = oxGfxHashcode::FromString("VEXO_Gouraud");
        entry.primitiveType = kPrimitiveTriangleStrip;
        entry.indexCount = 6;
        entry.maxVertex = 3;
        displayLists.Init(4, 256, 64, raw);
        // Drops whatever was logged during setup, because one test demands an entirely empty log.
        Log().Clear();
    }
    ShaderZPrimitive Primitive(oxGfxMaterial* material, uint16_t kind = ShaderZPrimitive::kKind) {
        ShaderZPrimitive primitive;
        primitive.kind = kind;
        primitive.material = material;
        primitive.geometry = &entry;
        return primitive;
    }

    oxGfxMaterial shaderZ, other;
    oxGfxDisplayListEntry entry;
    oxGfxGenericDisplayListManager displayLists;
    // Must stay below displayLists, since members are built in declaration order and this one is
    // built from that one.
    CShaderZPipeline pipeline{displayLists};
};

TEST_F(ShaderZTest, AcceptsSixteenShaderZPrimitivesAFrame) {
    // Three separate grounds for refusal: another shader name, another kind, and no material. None
    // of them uses up one of the sixteen places.
    EXPECT_EQ(pipeline.Accept(Primitive(&other)), 3u);
    EXPECT_EQ(pipeline.Accept(Primitive(&shaderZ, 0x45)), 3u);
    EXPECT_EQ(pipeline.Accept(Primitive(nullptr)), 3u);
    EXPECT_EQ(pipeline.EntryCount(), 0u);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(pipeline.Accept(Primitive(&shaderZ)), 0u) << i;
    EXPECT_EQ(pipeline.Accept(Primitive(&shaderZ)), 3u);
    EXPECT_EQ(pipeline.EntryCount(), 16u);
    pipeline.EndFrame();
    EXPECT_EQ(pipeline.EntryCount(), 0u);
}

TEST_F(ShaderZTest, RenderWithoutEntriesTouchesNoDevice) {
    ShaderZFrameTargets targets;
    EXPECT_FALSE(pipeline.Render(wrapper, targets));
    EXPECT_TRUE(Log().Calls().empty());
}

TEST_F(ShaderZTest, RenderDrawsEveryEntryAndEmptiesTheFrame) {
    pipeline.Accept(Primitive(&shaderZ));
    pipeline.Accept(Primitive(&shaderZ));
    ShaderZFrameTargets targets;
    targets.viewport = {0, 0, 320, 200, 0.0f, 1.0f};
    EXPECT_FALSE(pipeline.Render(wrapper, targets));
    std::vector<compat::gfx::Call> draws = Calls({compat::gfx::CallId::DrawIndexedPrimitive});
    ASSERT_EQ(draws.size(), 2u);
    // The last argument is the primitive count. A strip of n indices makes n - 2 triangles, so six
    // indices give 4.
    EXPECT_EQ(draws[0].U32At(draws[0].ArgCount() - 1), 4u);
    EXPECT_EQ(pipeline.EntryCount(), 0u);
}

TEST_F(ShaderZTest, AnEntryWithoutDisplayListBuffersIsReportedAndNotDrawn) {
    oxGfxGenericDisplayListManager unbuffered;
    CShaderZPipeline own{unbuffered};
    own.Accept(Primitive(&shaderZ));
    // True reports a failure here; an empty frame and a fully drawn one both answered false.
    EXPECT_TRUE(own.Render(wrapper, {}));
    EXPECT_TRUE(Calls({compat::gfx::CallId::DrawIndexedPrimitive}).empty());
}

}  // namespace
