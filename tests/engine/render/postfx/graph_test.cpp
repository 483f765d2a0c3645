// The pull graph run by the manager: a bloom and tone-mapping chain drawn in one RenderEffects call.
#include <gtest/gtest.h>

#include "tests/engine/render/postfx/postfx_fixture.h"

namespace {

using namespace postfxtest;
namespace code = oxGfxPostFxTypeCode;

// FXIT (the frame) -> FXLF -> FXLB -> FXTM (+ FXIL) -> FXOF.
class BloomChainTest : public PostFxTest {
  protected:
    // Links a bloom and tone-mapping graph by hand and lets the manager draw it from its output
    // alone. Effects pull the inputs their shaders sample, so the draw counts tell which branches
    // were reached. Build always links the blur to the tone mapping; its flag only decides whether
    // the tone shader has a BloomMap sampler. A test then calls BeginFrame, which makes the
    // effects due again, and RenderEffects. Two luminance targets stay on loan throughout, so a
    // full return of the others shows as 2 and not as 0.
    void Build(bool toneMappingSamplesBloom) {
        Define("VEXO_PostFXLuminanceFilter", {Constant("g_ScreenQuadUVOffset", 0)},
               {Sampler("ColorMap", 0), Constant("threshold_minmax", 0)});
        Define("VEXO_PostFXLargeBlur", {Constant("g_ScreenQuadUVOffset", 0), Constant("uv_offsets", 1, 4)},
               {Sampler("ColorMap", 0)});
        std::vector<ShaderSymbol> toneSymbols = {Sampler("ColorMap", 0), Sampler("LuminanceMap", 1),
                                                 Constant("fToneParams", 0)};
        if (toneMappingSamplesBloom) toneSymbols.push_back(Sampler("BloomMap", 2));
        Define("VEXO_PostFXToneMapping_HDR", {}, toneSymbols);
        Define("VEXO_PostFXBackBufferHdr", {}, {Sampler("ColorMap", 0)});

        source = Create(code::kSourceTexture);
        // The source has no input effect; it gets the texture of the frame through its first
        // constant, addressed by position.
        source->GetParam(kGfxPostFxConstant, 0)->value.texture = manager->FrameTarget()->Texture();
        filter = Create(code::kLuminanceFilter);
        filter->SetOutputSpec(0, 1, 0);
        blur = static_cast<oxGfxPostFxLargeBlur*>(Create(code::kLargeBlur));
        blur->SetOutputSpec(0, 1, 0);
        // One pass costs two inner draws, the 2 that InnerDraws reports after a frame.
        blur->FindParam("PassNumber")->Word() = 1;
        blur->FindParam("KernelSize")->Word() = 5;
        blur->FindParam("SampleSpread")->Float() = 1.0f;
        luminance = Create(code::kSourceLuminance);
        tone = Create(code::kToneMapping);
        tone->SetOutputSpec(0, 0, 0);
        output = Create(code::kOutputFrameBuffer);
        Link(filter, "ColorMap", source);
        Link(blur, "ColorMap", filter);
        Link(tone, "ColorMap", source);
        Link(tone, "LuminanceMap", luminance);
        Link(tone, "BloomMap", blur);
        Link(output, "ColorMap", tone);
    }

    oxGfxPostFxShader *source = nullptr, *filter = nullptr, *luminance = nullptr, *tone = nullptr,
                      *output = nullptr;
    oxGfxPostFxLargeBlur* blur = nullptr;
};

TEST_F(BloomChainTest, OneCallDrawsEveryEffectOnceAndGivesEveryTargetBack) {
    Build(true);
    const uint32_t heldBefore = manager->TargetsOnLoan();  // the two adapted-luminance targets
    EXPECT_EQ(heldBefore, 2u);
    manager->BeginFrame();
    oxGfxPostFxShader* list[] = {output};
    EXPECT_EQ(manager->RenderEffects(context, list, 1), 0u);
    // Luminance filter 1, blur 2, luminance 5 + 1, tone mapping 1, output 1.
    EXPECT_EQ(Draws(), 11u);
    EXPECT_EQ(blur->InnerDraws(), 2u);
    for (oxGfxPostFxShader* effect : {filter, static_cast<oxGfxPostFxShader*>(blur), tone, output})
        EXPECT_FALSE(effect->NeedsRendering()) << std::hex << effect->Type();
    EXPECT_EQ(manager->TargetsOnLoan(), heldBefore);
    EXPECT_EQ(tone->GetOutput(0)->target, nullptr);  // back after its consumer drew
    EXPECT_EQ(manager->ReleaseRenderTarget(nullptr), 6u);

    // The next frame draws everything again, and an effect listed twice renders once.
    Log().Clear();
    manager->BeginFrame();
    // The null entry is skipped, and the second output entry finds its effect already drawn, so
    // the total stays 11.
    oxGfxPostFxShader* twice[] = {output, nullptr, output};
    EXPECT_EQ(manager->RenderEffects(context, twice, 3), 0u);
    EXPECT_EQ(Draws(), 11u);
    EXPECT_EQ(manager->TargetsOnLoan(), heldBefore);
}

TEST_F(BloomChainTest, AToneMappingVariantWithoutBloomMapLeavesTheBloomChainUndrawn) {
    Build(false);
    manager->BeginFrame();
    oxGfxPostFxShader* list[] = {output};
    EXPECT_EQ(manager->RenderEffects(context, list, 1), 0u);
    EXPECT_EQ(Draws(), 8u);  // luminance 6, tone mapping, output
    // Filter and blur are linked but not sampled: they stay due, and their 1 + 2 draws are what 11
    // has over 8.
    EXPECT_TRUE(filter->NeedsRendering());
    EXPECT_TRUE(blur->NeedsRendering());
    EXPECT_EQ(blur->InnerDraws(), 0u);
    EXPECT_EQ(manager->TargetsOnLoan(), 2u);
}

TEST_F(BloomChainTest, AMissingShaderFailsTheChainWithoutDrawingIt) {
    Build(true);
    // The shader goes after the graph is linked, so the failure appears only while the frame is
    // drawn.
    Shaders().erase(H("VEXO_PostFXToneMapping_HDR").value);
    manager->BeginFrame();
    oxGfxPostFxShader* list[] = {output};
    EXPECT_EQ(manager->RenderEffects(context, list, 1), 1u);
    // A failed effect stays due, and so does the output that depends on it.
    EXPECT_TRUE(tone->NeedsRendering());
    EXPECT_TRUE(output->NeedsRendering());
    // Targets taken before the failure must be back as well; only the two luminance targets
    // remain.
    EXPECT_EQ(manager->TargetsOnLoan(), 2u);
}

TEST_F(BloomChainTest, ACyclicGraphIsRefusedWithALoggedError) {
    Build(true);
    // The new link replaces the filter's link to the source, which closes the loop.
    Link(filter, "ColorMap", blur);  // blur -> filter -> blur
    manager->BeginFrame();
    oxGfxPostFxShader* list[] = {output};
    EXPECT_EQ(manager->RenderEffects(context, list, 1), 1u);
    EXPECT_NE(RenderLog().find("The effect graph has a cycle"), std::string::npos) << RenderLog();
    Link(filter, "ColorMap", source);  // the cycle broken, the next frame draws
    Log().Clear();
    manager->BeginFrame();
    // The refusal must leave nothing behind in the effects, because the same graph has to draw
    // fully here.
    EXPECT_EQ(manager->RenderEffects(context, list, 1), 0u);
    EXPECT_EQ(Draws(), 11u);
}

TEST_F(PostFxTest, RenderEffectsOfAnEmptyListTouchesNothing) {
    // A null list is accepted together with a count of zero.
    EXPECT_EQ(manager->RenderEffects(context, nullptr, 0), 0u);
    EXPECT_EQ(Log().Calls().size(), 0u);
}

}  // namespace

namespace {

// Counts live effects in the resource pools and not in the manager, so an effect that left the
// manager without being freed would still show.
uint32_t GraphTestLiveEffects() {
    uint32_t live = 0;
    // A type without a generator is passed over and adds nothing to the sum.
    for (uint32_t i = 0; i < kGfxPostFxTypeCount; ++i)
        if (oxGfxResourceGeneratorBase* generator =
                g_GfxResourceManager->FindGenerator(oxGfxPostFxTypes()[i])) {
            oxGfxPoolStats stats{};
            generator->GetPoolStats(stats);
            live += stats.useCount;
        }
    return live;
}

TEST_F(BloomChainTest, TermReleasesTheWholeLinkedChain) {
    Build(true);
    manager->BeginFrame();
    oxGfxPostFxShader* list[] = {output};
    EXPECT_EQ(manager->RenderEffects(context, list, 1), 0u);
    // The six are the source, filter, blur, luminance, tone mapping and output that Build creates.
    EXPECT_EQ(GraphTestLiveEffects(), 6u);
    // The test releases nothing itself, so Term alone has to free effects that are still linked to
    // each other.
    EXPECT_EQ(manager->Term(), 0u);
    EXPECT_EQ(GraphTestLiveEffects(), 0u);
    EXPECT_EQ(manager->EffectCount(), 0u);
}

}  // namespace
