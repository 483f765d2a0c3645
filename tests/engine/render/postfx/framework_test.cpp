// Declaration tables, parameters, the once-per-frame update, outputs and samplers of the effect base.
#include <gtest/gtest.h>

#include "engine/render/core/device/renderstates.h"
#include "support/thread_roles.h"
#include "tests/engine/render/postfx/postfx_fixture.h"

namespace {

using namespace postfxtest;
namespace code = oxGfxPostFxTypeCode;

// Checks the effect base from its declaration table up to shared producers: capacity and sealing,
// lookup, the once-per-frame update, and the binding of outputs, samplers and pass states.
// FrameworkTestEffect is a small effect with its own table, whose shader samples only one of its
// two declared inputs. Invalidate marks an effect as due, and Update or Process first brings the
// sampled inputs up to date, then draws and clears the mark. The tests read the results from the
// recorded device calls, the wrapper's cached state and the number of targets on loan.
TEST(PostFxDeclarationTest, TenPerBucketAndASealedTableRefusesEverything) {
    oxGfxPostFxParamTable table;
    table.Init();
    const oxGfxPostFxParamTemplate one{kGfxPostFxInt, 1, kGfxPostFxPlain};
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(table.AddParam(one, 1, H(("option" + std::to_string(i)).c_str())), 0u);
    // Bucket 1 is full after ten entries; the refused eleventh changes neither its count nor the
    // total.
    EXPECT_EQ(table.AddParam(one, 1, H("eleventh")), 1u);
    EXPECT_EQ(table.counts[1], 10u);
    EXPECT_EQ(table.total, 10u);
    EXPECT_EQ(table.AddParam(one, 0, H("constant")), 0u);  // other buckets still accept
    // The buckets are 0 to 3, so 4 is the first index out of range.
    EXPECT_EQ(table.AddParam(one, 4, H("nowhere")), 1u);
    EXPECT_EQ(table.Entry(1, 9).name, H("option9"));
    // Sealing closes buckets 2 and 3 too, although they are still empty.
    table.Seal(1);
    for (uint32_t bucket = 0; bucket < 4; ++bucket)
        EXPECT_EQ(table.AddParam(one, bucket, H("late")), 1u);
    // Ten options in bucket 1 and one constant in bucket 0 make 11; refused entries are not
    // counted.
    EXPECT_EQ(table.total, 11u);
    // Reset empties the buckets but leaves the records; the next declaration overwrites record 0.
    table.Reset();
    EXPECT_EQ(table.total, 0u);
    EXPECT_EQ(table.Entry(1, 0).name, H("option0"));
    // This add succeeds on a table that was sealed before, so Reset lifts the seal as well.
    EXPECT_EQ(table.AddParam(one, 1, H("again")), 0u);
    EXPECT_EQ(table.Entry(1, 0).name, H("again"));
}

// An effect class with a table of its own: a name declared in two buckets and three outputs.
oxGfxPostFxShaderDesc& FrameworkTestTable() {
    static oxGfxPostFxShaderDesc table;
    // The table is filled on the first call only; without this check a second effect would
    // initialise a table that an earlier one still points to.
    if (!table.IsSealed()) {
        table.Init();
        table.shaderName = H("FrameworkTestShader");
        table.AddParam({kGfxPostFxTextureValue, 1, kGfxPostFxLink}, 2, H("Shared"));
        table.AddParam({kGfxPostFxFloat, 4, kGfxPostFxPlain}, 0, H("Shared"));
        // The shader defined by the fixture has no sampler of this name, which gives the tests an
        // input that is declared but not sampled.
        table.AddParam({kGfxPostFxTextureValue, 1, kGfxPostFxLink}, 2, H("Unsampled"));
        table.Seal(3);
    }
    return table;
}

class FrameworkTestEffect final : public oxGfxPostFxShader {
  public:
    // The base is given the address of the table, which as a function-local static outlives every
    // effect of this class.
    FrameworkTestEffect() : oxGfxPostFxShader(MemoryOrderFourCC("FXZZ"), &FrameworkTestTable()) {}
};

class PostFxFrameworkTest : public PostFxTest {
  protected:
    PostFxFrameworkTest() {
        Define("FrameworkTestShader", {}, {Sampler("Shared", 0), Constant("Shared", 0)});
        effect.Reset();
        // The second argument is the size shift: 1 halves the 1280 by 720 frame to 640 by 360.
        effect.SetOutputSpec(0, 1, 0);
    }
    // The effect is a plain member that was not made through Create, so the fixture unloads it by
    // hand before the base is torn down.
    ~PostFxFrameworkTest() override { effect.Unload(*g_GfxResourceManager); }
    FrameworkTestEffect effect;
};

TEST_F(PostFxFrameworkTest, LookupsFindTheLowerBucketFirstAndStayInRange) {
    // The texture in bucket 2 was declared first, yet the lookup returns the floats in bucket 0:
    // the bucket order counts, not the order of declaration.
    EXPECT_EQ(effect.FindParameter(H("Shared")), effect.GetParameter(0, 0));
    EXPECT_EQ(effect.FindParam(kGfxNullHashcode), nullptr);
    EXPECT_EQ(effect.GetParam(4, 0), nullptr);
    EXPECT_EQ(effect.GetParam(-1, 0), nullptr);
    // Bucket 2 holds two entries, so column 2 is the first one past its end.
    EXPECT_EQ(effect.GetParam(2, 2), nullptr);
    EXPECT_EQ(effect.GetParam(1, 0), nullptr);  // no options
    EXPECT_NE(effect.GetParam(2, 1), nullptr);
    EXPECT_EQ(effect.GetParamCount(7), 0u);
}

TEST_F(PostFxFrameworkTest, ProcessedTwiceWithoutInvalidateDrawsOnce) {
    effect.Invalidate();
    EXPECT_EQ(effect.Process(context), 0u);
    // The first call cleared the mark, so this one reports success without drawing.
    EXPECT_EQ(effect.Process(context), 0u);
    EXPECT_EQ(Draws(), 1u);
    effect.Invalidate();
    EXPECT_EQ(effect.Process(context), 0u);
    EXPECT_EQ(Draws(), 2u);
}

TEST_F(PostFxFrameworkTest, ThreeOutputsBindTargetsZeroToTwoAndUnbindTheRest) {
    // Something bound before at 3, and a depth surface.
    oxGfxPCRenderTarget* stale = manager->AcquireRenderTarget(2, 0, 0);
    // The effect has outputs 0 to 2 only; a surface in slot 3 shows that the binding clears what
    // it does not use.
    wrapper.Cache()->SetRenderTargetCached(3, stale->Surface());
    EXPECT_EQ(effect.BindOutputs(context), 0u);
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_NE(effect.GetOutput(i)->target, nullptr) << i;
        EXPECT_EQ(wrapper.Cache()->CachedRenderTarget(i), effect.GetOutput(i)->target->Surface()) << i;
    }
    EXPECT_EQ(wrapper.Cache()->CachedRenderTarget(3), nullptr);
    const std::vector<Call> depth = Calls(CallId::SetDepthStencilSurface);
    ASSERT_FALSE(depth.empty());
    EXPECT_EQ(depth.back().ObjectAt(0), nullptr);
    EXPECT_EQ(wrapper.CurrentViewport().width, 640u);  // size shift 1 of 1280
    EXPECT_EQ(wrapper.CurrentViewport().height, 360u);
    // The test took this target from the manager itself, so it also has to give it back.
    manager->ReleaseRenderTarget(stale);
}

TEST_F(PostFxFrameworkTest, AnUnsampledInputIsNeitherUpdatedNorBound) {
    oxGfxPostFxShader* producer = Create(code::kColorize);
    Define("VEXO_PostFXColorize", {}, {Sampler("ColorMap", 0)});
    // Linking needs only the declared parameter and succeeds even though the shader never samples
    // it.
    EXPECT_EQ(LinkEffectInput(&effect, H("Unsampled"), producer, {2, 2, 0, 2, 2, 2}), 0u);
    effect.Invalidate();
    EXPECT_TRUE(producer->NeedsRendering());
    // The update follows the samplers of the shader, not the links, so the producer stays due and
    // the single draw is the effect's own.
    EXPECT_EQ(effect.Update(context), 0u);
    EXPECT_TRUE(producer->NeedsRendering());
    EXPECT_EQ(Draws(), 1u);
    EXPECT_EQ(LinkEffectInput(&effect, H("NoSuchInput"), producer, {2, 2, 0, 2, 2, 2}), 1u);
    // A null producer is accepted for a known name, unlike an unknown name, which returns 1 in the
    // line above.
    EXPECT_EQ(LinkEffectInput(&effect, H("Unsampled"), nullptr, {2, 2, 0, 2, 2, 2}), 0u);
}

TEST_F(PostFxFrameworkTest, SamplerWordsAndTheFormatThatCannotBeFiltered) {
    const oxGfxSamplerTable* samplers = Shaders()[H("FrameworkTestShader").value].PixelSamplers();
    ASSERT_NE(samplers, nullptr);
    struct Case {
        uint32_t format;
        uint32_t expectedMin, expectedMag;
    };
    // Both cases ask for 2 as the min and mag filter; format 0x22 brings them down to 1, while the
    // field at bit 9 keeps its 2.
    const Case cases[] = {{0, 2, 2}, {0x22, 1, 1}};
    for (const Case& c : cases) {
        oxGfxPCTexture texture;
        texture.format = c.format;
        effect.Update(context);  // the effect draws on the fixture's device from now on
        const uint32_t word = oxGfxPostFxShader::PackSamplerWord({2, 2, 0, 2, 2, 2});
        EXPECT_EQ(effect.SetSampler(H("Shared"), word, &texture, samplers, false), 0u);
        // The word holds three bits per field: min in bits 0 to 2, mag in bits 3 to 5.
        const uint32_t applied = wrapper.SamplerWord(0);
        EXPECT_EQ(applied & 7u, c.expectedMin) << c.format;
        EXPECT_EQ((applied >> 3) & 7u, c.expectedMag) << c.format;
        EXPECT_EQ((applied >> 9) & 7u, 2u);
        EXPECT_EQ(effect.SetSampler(H("NotASampler"), word, &texture, samplers, false), 1u);
    }
}

TEST_F(PostFxFrameworkTest, ViewportRangesAndTheFullScreenRectangle) {
    EXPECT_EQ(effect.SetViewport(-1, 1, -1, 1), 0u);
    EXPECT_EQ(effect.SetViewport(0.5f, 0.0f, -1, 1), 1u);
    EXPECT_EQ(effect.Viewport()[0], 0.5f);  // kept although refused
    // The refused range was stored, so a valid one has to be set again before the effect draws.
    EXPECT_EQ(effect.SetViewport(-1, 1, -1, 1), 0u);
    effect.EnableViewport(true);
    effect.Invalidate();
    EXPECT_EQ(effect.Update(context), 0u);
    // The full-screen rectangle draws without the scissor test.
    bool scissorOn = false;
    // The last write to the scissor state decides; when none is recorded the flag stays false.
    for (const Call& call : Calls(CallId::SetRenderState))
        if (call.U32At(0) == 174) scissorOn = call.U32At(1) != 0;
    EXPECT_FALSE(scissorOn);
}

// The post passes turn off, in order, alpha test, alpha blending, depth test, depth writes, stencil and
// the scissor test, and cull nothing; range fog is not theirs to touch.
TEST_F(PostFxTest, PostPassStatesReachTheDeviceByName) {
    using compat::gfx::RenderState;
    // Each state starts with the opposite value, so a write skipped as redundant cannot hide a
    // missing state.
    for (uint32_t state : std::initializer_list<uint32_t>{kGfxRsAlphaTestEnable, kGfxRsAlphaBlendEnable,
                                                          kGfxRsZEnable, kGfxRsZWriteEnable,
                                                          kGfxRsStencilEnable, kGfxRsScissorTestEnable, 21u})
        wrapper.SetRenderState(state, 1);
    wrapper.SetRenderState(kGfxRsCullMode, kGfxCullCounterClockwise);
    Log().Clear();
    oxGfxPostFxPassStates(wrapper);
    std::vector<std::pair<uint32_t, uint32_t>> sent;
    for (const Call& call : Calls(CallId::SetRenderState))
        sent.emplace_back(call.U32At(0), call.U32At(1));
    // The expected list uses the device's own enumeration, so it also checks how the kGfxRs names
    // map to it.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {uint32_t(RenderState::AlphaTestEnable), 0}, {uint32_t(RenderState::AlphaBlendEnable), 0},
        {uint32_t(RenderState::ZEnable), 0},         {uint32_t(RenderState::ZWriteEnable), 0},
        {uint32_t(RenderState::StencilEnable), 0},   {uint32_t(RenderState::ScissorTestEnable), 0},
        {uint32_t(RenderState::CullMode), 1},  // none
    };
    // The whole sequence is compared, so an additional state or a different order fails as well.
    EXPECT_EQ(sent, expected);
}

TEST_F(PostFxTest, AProducerWithTwoConsumersKeepsItsTargetUntilTheSecondIsDone) {
    Define("VEXO_PostFXColorize", {}, {Sampler("ColorMap", 0)});
    Define("VEXO_PostFXInverse", {}, {Sampler("ColorMap", 0)});
    oxGfxPostFxShader* producer = Create(code::kColorize);
    producer->SetOutputSpec(0, 1, 0);
    oxGfxPostFxShader* first = Create(code::kInverse);
    oxGfxPostFxShader* second = Create(code::kInverse);
    first->SetOutputSpec(0, 2, 0);
    second->SetOutputSpec(0, 2, 0);
    Link(first, "ColorMap", producer);
    Link(second, "ColorMap", producer);
    // Colorize reads nothing: a texture source stands in.
    first->Invalidate();
    second->Invalidate();
    EXPECT_EQ(first->Update(context), 0u);
    // The producer has been drawn and read once, but its second consumer is still due, so the
    // target has to stay.
    EXPECT_NE(producer->GetOutput(0)->target, nullptr);
    EXPECT_EQ(second->Update(context), 0u);
    EXPECT_EQ(producer->GetOutput(0)->target, nullptr);
    // One draw for the producer and one for each consumer: the second consumer reuses the image.
    EXPECT_EQ(Draws(), 3u);
    // Nothing reads the outputs of the two consumers, so no later draw would give these targets
    // back.
    first->ReleaseOutput(0);
    second->ReleaseOutput(0);
    EXPECT_EQ(manager->TargetsOnLoan(), 2u);
}

TEST_F(PostFxTest, ASourceWithoutItsImageFails) {
    // The sources get no image between Create and Update, and each type must report that as a
    // failure.
    for (uint32_t type : {code::kSourceTexture, code::kSourceScene, code::kSourcePosition}) {
        oxGfxPostFxShader* source = Create(type);
        EXPECT_EQ(source->Update(context), 1u) << std::hex << type;
    }
}

#if ZORVA_ASSERTS
TEST_F(PostFxFrameworkTest, ADrawFromAnotherThreadThanTheRenderThreadAborts) {
    // In this style the child process runs the test binary again up to the death statement, which
    // suits a process that has other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            zorva::test::GiveRoleToAnotherThread(zorva::ThreadRole::kRender);
            oxGfxPostFxContext context{};
            static_cast<void>(effect.Draw(context));
        },
        "postfx\\.cpp:[0-9]+: contract broken: wrong thread: the render thread only");
}
#endif

}  // namespace
