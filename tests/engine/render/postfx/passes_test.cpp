// The passes of the blurs, down-sample, shrink and star; the clamps of their counts.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "tests/engine/render/postfx/postfx_fixture.h"

namespace {

using namespace postfxtest;
namespace code = oxGfxPostFxTypeCode;

class PassesTest : public PostFxTest {
  protected:
    // The cast is unchecked, so T has to be the class that the type code creates, or one of its
    // bases.
    template <class T>
    T* Make(uint32_t type) {
        return static_cast<T*>(Create(type));
    }
};

// The taps lie symmetrically about the centre: size 4 at plus and minus 0.5 and 1.5 steps, size 5
// at plus and minus 1 and 2 steps with zero passed over.
TEST_F(PassesTest, BlurTapsFollowTheKernelSize) {
    auto* blur = Make<oxGfxPostFxBlurBase>(code::kBlur);
    struct Case {
        uint32_t size;
        bool horizontal;
        std::vector<float> taps;  // the first component along the direction, per tap
    };
    // ComputeStep is asked for a 1 by 1 size, so the step equals the spread of 0.25 itself; the
    // outermost tap of size 4 is then -1.5 x 0.25 = -0.375.
    const float s = 0.25f;
    const Case cases[] = {
        {4, true, {-1.5f * s, -0.5f * s, 0.5f * s, 1.5f * s}},
        {5, true, {-2 * s, -s, s, 2 * s}},
        {5, false, {-2 * s, -s, s, 2 * s}},
        {2, true, {-0.5f * s, 0.5f * s}},
    };
    for (const Case& c : cases) {
        blur->horizontal = c.horizontal;
        float step[4] = {};
        blur->FindParam("SampleSpread")->Float() = 0.25f;
        ASSERT_EQ(blur->ComputeStep(1, 1, step), 0u);
        // The step the kernel walks is the one ComputeStep gave.
        EXPECT_FLOAT_EQ(step[0], s);
        ASSERT_EQ(blur->BuildKernelWith(step, 0, c.size), 0u);
        for (size_t k = 0; k < c.taps.size(); ++k) {
            // Two taps share one float4, as xy and zw. Tap 3 starts at float 4 x 1 + 2 x 1 = 6.
            const float* tap = blur->TapOffsets() + 4 * (k / 2) + 2 * (k % 2);
            EXPECT_FLOAT_EQ(tap[c.horizontal ? 0 : 1], c.taps[k]) << c.size << " tap " << k;
            EXPECT_FLOAT_EQ(tap[c.horizontal ? 1 : 0], 0.0f);
        }
    }
    float step[4] = {1, 1, 0, 0};
    // A size above 16 and a model other than 0 or 1 are refused with 1.
    EXPECT_EQ(blur->BuildKernelWith(step, 0, 17), 1u);
    EXPECT_EQ(blur->BuildKernelWith(step, 2, 4), 1u);
}

TEST_F(PassesTest, WeightedKernelsUseTheTableOrEqualWeights) {
    auto* blur = Make<oxGfxPostFxBlurBase>(code::kBlur);
    float step[4] = {1, 1, 0, 0};
    ASSERT_EQ(blur->BuildKernelWith(step, 1, 9), 0u);
    // Half of a symmetric kernel, from the outermost tap to the centre. The first four weights
    // count twice in the sum and the centre once.
    const float nine[5] = {0.00366852991f, 0.0250337999f, 0.0986886993f, 0.224756002f, 0.295706004f};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(blur->Weights()[i], nine[i]);
    // The full kernel sums to one.
    EXPECT_NEAR(2 * (nine[0] + nine[1] + nine[2] + nine[3]) + nine[4], 1.0f, 1e-5f);
    // Sizes 2 and 1 get equal weights of one over the size, so the sum stays one here too.
    ASSERT_EQ(blur->BuildKernelWith(step, 1, 2), 0u);
    EXPECT_FLOAT_EQ(blur->Weights()[0], 0.5f);
    EXPECT_FLOAT_EQ(blur->Weights()[1], 0.5f);
    ASSERT_EQ(blur->BuildKernelWith(step, 1, 1), 0u);
    EXPECT_FLOAT_EQ(blur->Weights()[0], 1.0f);
}

TEST_F(PassesTest, LargeBlurOffsetsSkipZeroAndUploadAllButTheLast) {
    auto* blur = Make<oxGfxPostFxLargeBlur>(code::kLargeBlur);
    float step[4] = {1, 1, 0, 0};
    blur->horizontal = true;
    ASSERT_EQ(blur->BuildLargeKernelWith(step, 0, 5), 0u);
    // Size 5 fills three registers, with one tap offset in x and one in z. The run goes -2, -1, 1,
    // 2, 3, 4: zero is skipped, and the last pair is built but lies beyond the two registers that
    // UploadedOffsets reports.
    const float pairs[3][2] = {{-2, -1}, {1, 2}, {3, 4}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(blur->TapOffsets()[4 * k], pairs[k][0]) << k;
        EXPECT_FLOAT_EQ(blur->TapOffsets()[4 * k + 2], pairs[k][1]) << k;
    }
    EXPECT_EQ(oxGfxPostFxLargeBlur::UploadedOffsets(5), 2u);
    EXPECT_EQ(blur->BuildLargeKernelWith(step, 1, 5), 1u);  // model 0 only
}

TEST_F(PassesTest, AlphaOptionsFromBlurParams) {
    auto* blur = Make<oxGfxPostFxBlurBase>(code::kBlur);
    struct Case {
        float x, y;
        uint32_t alphaFix, alphaFactor;
    };
    // The y values sit on both sides of the switch points: 0.999 still gives alpha fix 2 while
    // 0.9991 gives 1. The factor is off only where x is exactly 1; NaN equals nothing, so it turns
    // the factor on as 0.5 does.
    const Case cases[] = {{1.0f, 0.0005f, 0, 0}, {1.0f, 0.5f, 2, 0}, {1.0f, 0.999f, 2, 0},
                          {1.0f, 0.9991f, 1, 0}, {0.5f, 0.5f, 2, 1}, {NAN, 0.5f, 2, 1}};
    for (const Case& c : cases) {
        oxGfxPostFxParam* params = blur->FindParam("blur_params1");
        params->Float(0) = c.x;
        params->Float(1) = c.y;
        // The parameters reach the spec values through this call, so it has to follow the two
        // writes above.
        blur->ApplyOptions(context);
        EXPECT_EQ(g_GfxSpecManager->GetSpecValue(blur->Spec(), H("useAlphaFix").value), c.alphaFix) << c.y;
        EXPECT_EQ(g_GfxSpecManager->GetSpecValue(blur->Spec(), H("useAlphaFactor").value), c.alphaFactor)
            << c.x;
    }
}

TEST_F(PassesTest, OutOfRangeCountsAreClampedWithAWarning) {
    auto* blur = Make<oxGfxPostFxBlurBase>(code::kBlur);
    blur->FindParam("KernelSize")->Word() = 12;
    EXPECT_EQ(blur->KernelSize(), 8u);  // model 0 uploads one register per tap
    // The limit depends on the model: the same 12 that was cut to 8 now fits, and 40 is cut to 16.
    blur->FindParam("KernelModel")->Word() = 1;
    EXPECT_EQ(blur->KernelSize(), 12u);
    blur->FindParam("KernelSize")->Word() = 40;
    EXPECT_EQ(blur->KernelSize(), 16u);
    blur->FindParam("PassNumber")->Word() = 0;
    EXPECT_EQ(blur->PassNumber(), 1u);
    // Stored unsigned, -3 is 4294967293. The result of 1 shows that the count is compared as a
    // signed number; compared unsigned it would look like a huge count.
    blur->FindParam("PassNumber")->Word() = static_cast<uint32_t>(-3);
    EXPECT_EQ(blur->PassNumber(), 1u);
    auto* star = Make<oxGfxPostFxStar>(code::kStar);
    star->FindParam("SampleCount")->Word() = 40;
    EXPECT_EQ(star->SampleCount(), 16u);
    const std::string log = RenderLog();
    // The messages carry the value as it was set, before the clamp, together with the bound it
    // broke.
    EXPECT_NE(log.find("KernelSize 12 is above 8"), std::string::npos) << log;
    EXPECT_NE(log.find("PassNumber 0 is below 1"), std::string::npos) << log;
    EXPECT_NE(log.find("SampleCount 40 is above 16"), std::string::npos) << log;
}

TEST_F(PassesTest, BlurPassNumbersDrawTwoPassesPerIteration) {
    // The effects find their shaders by name, so both pairs are defined before any effect is made.
    Define("VEXO_PostFx_Blur", {Constant("g_ScreenQuadUVOffset", 0)}, {Sampler("ColorMap", 0)});
    Define("VEXO_PostFXColorize", {}, {});
    for (uint32_t n : {1u, 2u, 3u}) {
        // Starting from an empty log makes the draw count below belong to this value of n alone.
        Log().Clear();
        oxGfxPostFxShader* input = Create(code::kColorize);
        input->SetOutputSpec(0, 1, 0);
        auto* blur = Make<oxGfxPostFxBlurBase>(code::kBlur);
        blur->SetOutputSpec(0, 1, 0);
        blur->FindParam("PassNumber")->Word() = n;
        blur->FindParam("KernelSize")->Word() = 4;
        Link(blur, "ColorMap", input);
        // Only the blur is listed. Its input is drawn because the link makes the blur depend on
        // it.
        oxGfxPostFxShader* list[] = {blur};
        EXPECT_EQ(manager->RenderEffects(context, list, 1), 0u);
        // Three iterations give 6 inner draws, and 7 in the log with the input. The loan count
        // stays at 3 whatever n is, so intermediate targets do not pile up with the iterations.
        EXPECT_EQ(blur->InnerDraws(), 2 * n);
        EXPECT_EQ(Draws(), 2 * n + 1) << n;            // and the input once
        EXPECT_EQ(manager->TargetsOnLoan(), 3u) << n;  // the blur's own output is still held
        // Giving the output back here keeps the held target of one round out of the loan count of
        // the next.
        blur->ReleaseOutput(0);
    }
}

TEST_F(PassesTest, DownSampleFromTwoLevelsFinerTakesSixteenTaps) {
    Define("VEXO_PostFXColorize", {}, {});
    oxGfxPostFxShader* input = Create(code::kColorize);
    // The input is at level 0 and the output at level 2, so one output texel covers 2^2 = 4 source
    // texels each way, which makes 4 x 4 = 16 taps.
    input->SetOutputSpec(0, 0, 0);
    auto* down = Make<oxGfxPostFxDownSample>(code::kDownSample);
    down->SetOutputSpec(0, 2, 0);
    Link(down, "ColorMap", input);
    down->ApplyOptions(context);
    EXPECT_EQ(down->KernelFactor(), 4u);
    EXPECT_EQ(down->KernelCount(), 16u);
    EXPECT_EQ(g_GfxSpecManager->GetSpecValue(down->Spec(), H("KernelSize").value), 16u);
    const float* taps = nullptr;
    // The result counts float4 registers, not taps: 16 taps at two per register are 8.
    ASSERT_EQ(down->PostFxDownSampleOffsets(&taps), 8u);
    // The steps are texels of the source at its full 1280 x 720, not of the smaller output.
    const float dx = 1.0f / 1280, dy = 1.0f / 720;
    const float grid[4] = {-1.5f, -0.5f, 0.5f, 1.5f};
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = 0; j < 4; ++j) {
            // The outer index moves x and the inner one y. Tap 1 (i 0, j 1) is at -1.5 dx, -0.5 dy
            // and takes floats 2 and 3.
            EXPECT_FLOAT_EQ(taps[2 * (4 * i + j)], grid[i] * dx);
            EXPECT_FLOAT_EQ(taps[2 * (4 * i + j) + 1], grid[j] * dy);
        }
    // Without a linked input (or at the same level): one tap, no offsets.
    auto* alone = Make<oxGfxPostFxDownSample>(code::kDownSample);
    alone->SetOutputSpec(0, 2, 0);
    alone->ApplyOptions(context);
    EXPECT_EQ(alone->KernelFactor(), 1u);
    EXPECT_EQ(alone->PostFxDownSampleOffsets(&taps), 0u);
    // Three levels finer would overrun the offsets: clamped to four, reported.
    auto* far = Make<oxGfxPostFxDownSample>(code::kDownSample);
    // Level 3 from level 0 would ask for a factor of 8, which is 64 taps where 16 are held.
    far->SetOutputSpec(0, 3, 0);
    Link(far, "ColorMap", input);
    far->ApplyOptions(context);
    EXPECT_EQ(far->KernelFactor(), 4u);
    EXPECT_NE(RenderLog().find("levels finer"), std::string::npos);
}

TEST_F(PassesTest, ShrinkLevelsFollowTheSourceSize) {
    auto* shrink = Make<oxGfxPostFxShrink>(code::kShrink);
    struct Case {
        uint32_t w, h, levels;
    };
    // The small sizes match the base-two logarithm of the longer side: 16 gives 4 and 64 gives 6.
    // For 1280 that would be 10, and the count stops at 8.
    for (const Case& c : {Case{1280, 720, 8}, Case{16, 16, 4}, Case{16, 64, 6}}) {
        EXPECT_EQ(shrink->ComputeLevelOffsets(c.w, c.h), c.levels) << c.w << "x" << c.h;
        // A level's offset is half of its texel, which doubles with the level. For 16 x 64 the
        // last y is 0.5 x 32 / 64 = 0.25.
        EXPECT_FLOAT_EQ(shrink->LevelOffsets()[0], 0.5f / static_cast<float>(c.w));
        EXPECT_FLOAT_EQ(shrink->LevelOffsets()[2 * (c.levels - 1) + 1],
                        0.5f * static_cast<float>(1u << (c.levels - 1)) / static_cast<float>(c.h));
    }
}

TEST_F(PassesTest, AFourBranchStarDrawsFourBranchesAndClearsOnlyForTheFirst) {
    // Offsets take c0 to c15 and weights c16 to c31, so tap 1 is found in c1 and c17 at the end.
    Define("VEXO_PostFXStar", {},
           {Sampler("ColorMap", 0), Constant("SampleOffsets", 0, 16), Constant("SampleWeights", 16, 16)});
    Define("VEXO_PostFXColorize", {}, {});
    oxGfxPostFxShader* input = Create(code::kColorize);
    input->SetOutputSpec(0, 1, 0);
    auto* star = Make<oxGfxPostFxStar>(code::kStar);
    star->SetOutputSpec(0, 1, 0);
    star->FindParam("BranchCount")->Word() = 4;
    star->FindParam("Angle")->Float() = 0.0f;
    star->FindParam("SampleCount")->Word() = 4;
    star->FindParam("SampleSpread")->Float() = 1.0f;
    star->FindParam("BlurFactor")->Float() = 0.5f;
    star->FindParam("Opacity")->Float() = 1.0f;
    Link(star, "ColorMap", input);
    oxGfxPostFxShader* list[] = {star};
    EXPECT_EQ(manager->RenderEffects(context, list, 1), 0u);
    EXPECT_EQ(Draws(), 5u);  // the input, then four branches
    // A clear before a later branch would wipe what the earlier ones had drawn into the same
    // output.
    EXPECT_EQ(Log().Count(CallId::Clear), 1u);
    EXPECT_FALSE(star->NeedsRendering());
    // The last branch points down (3/2 pi): its second tap steps in -y by the spread over the height.
    std::map<uint32_t, std::vector<float>> registers;
    // Replaying the uploads in order lets later values overwrite earlier ones, which leaves the
    // registers as the last branch saw them. Argument 0 is the first register, 1 the data and 2
    // the register count.
    for (const Call& call : Calls(CallId::SetPixelShaderConstantF)) {
        const std::vector<float> values = call.ArrayAt<float>(1);
        for (uint32_t r = 0; r < call.U32At(2); ++r)
            registers[call.U32At(0) + r].assign(values.begin() + 4 * r, values.begin() + 4 * r + 4);
    }
    ASSERT_EQ(registers.count(1), 1u);
    EXPECT_NEAR(registers[1][0], 0.0f, 1e-6f);
    // At level 1 the height is 720 / 2 = 360, so a spread of 1 moves the tap by 1/360.
    EXPECT_NEAR(registers[1][1], -1.0f / 360, 1e-6f);
    EXPECT_NEAR(registers[17][0], 0.5f, 1e-6f);  // weight of tap 1: BlurFactor x Opacity
    star->ReleaseOutput(0);
}

}  // namespace
