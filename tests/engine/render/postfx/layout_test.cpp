// The parameter layouts the effect owners address by (row, column): each class's names in registration
// order per row, its shader name and its count word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/render/postfx/postfx_fixture.h"

namespace postfxtest {
namespace {

namespace code = oxGfxPostFxTypeCode;

// Pins the position of every listed effect parameter, because code that addresses parameters by
// row and column gets a different one as soon as a name moves. Each entry of the table gives an
// effect type, the shader name and the parameter names in order for four rows. The test creates
// each effect, compares its layout with the entry by hashed names and releases it before the next
// one. The order inside a row is therefore part of what is tested, not just the set of names.
struct Layout {
    uint32_t type;
    const char* shader;
    // The test indexes all four rows, so an empty row has to be written as {} and cannot be left
    // out.
    std::vector<std::vector<const char*>> rows;  // rows 0 to 3
};

// The same name can sit in different places: Near is row 0, column 1 in kDof but row 3, column 0
// in kDofCheap. A name inserted in the middle of a row shifts every later column of that row.
const std::vector<Layout>& Layouts() {
    // The table is built on the first call and lives until the program ends, so the returned
    // reference stays valid.
    static const std::vector<Layout> layouts = {
        {code::kBlend,
         "VEXO_PostFXBackBufferHdr",
         {{"params", "g_ColorizeRGB_Intensity", "FrameBufferBlendOp", "FrameBufferBlendSrc",
           "FrameBufferBlendDst"},
          {"BlendOp", "BlendSrc", "BlendDest", "IsInterpolated", "IsIntensitySrc", "IsIntensityDest",
           "MergeColorize"},
          {"ColorMap", "ColorMap2"},
          {}}},
        {code::kBlur,
         "VEXO_PostFx_Blur",
         {{"PassNumber", "SampleSpread", "blur_params1"}, {"KernelModel", "KernelSize"}, {"ColorMap"}, {}}},
        {code::kColorFilter, "VEXO_PostFXColorFilter", {{"color"}, {}, {"ColorMap"}, {}}},
        {code::kColorize, "VEXO_PostFXColorize", {{"g_ColorizeRGB_Intensity"}, {}, {"ColorMap"}, {}}},
        {code::kCurve, "VEXO_PostFXCurve", {{"RampMap"}, {}, {"ColorMap"}, {}}},
        {code::kDistortion,
         "VEXO_PostFX_Distortion",
         {{"g_PostFxDistortFactor", "g_PostFxDistortDetailScale", "g_PostFxDistortDetailTranslate"},
          {"useMainDistortion", "useDetailDistortion"},
          {"ColorMap", "DistortionMainMap", "DistortionDetailMap"},
          {}}},
        {code::kDof,
         "VEXO_PostFxDofDepth",
         {{"dof_params_depth", "Near", "Far"}, {"model", "PS3Packing"}, {"DepthMap"}, {}}},
        {code::kDofFinal,
         "VEXO_PostFxDofFinal",
         {{}, {"usePoisson"}, {"ColorMap", "BlurMap", "ColorLowMap", "BlurLowMap"}, {"Alpha"}}},
        {code::kDofCheap,
         "VEXO_PostFxDofCheap",
         {{"dof_params_depth"},
          {"model"},
          {"ColorMap", "ColorLowMap", "DepthMap"},
          {"Near", "Far", "Alpha"}}},
        {code::kDownSample,
         "VEXO_PostFx_DownSample",
         {{}, {}, {"ColorMap"}, {"UseFixedDownSample", "MaxDownSample"}}},
        {code::kInverseHdr, "VEXO_PostFXInverseHDR", {{}, {}, {"ColorMap"}, {}}},
        {code::kBrightPass,
         "VEXO_PostFXBrightPassFilter",
         {{"g_PostFxBrightPassParams"}, {}, {"ColorMap"}, {}}},
        {code::kInverse, "VEXO_PostFXInverse", {{"g_InverseIntensity"}, {}, {"ColorMap"}, {}}},
        {code::kLargeBlur,
         "VEXO_PostFXLargeBlur",
         {{"PassNumber", "SampleSpread", "blur_params1"},
          {"KernelModel", "KernelSize", "userType1", "ExtendDarkBlur", "PS3Packing"},
          {"ColorMap"},
          {}}},
        {code::kLuminanceFilter, "VEXO_PostFXLuminanceFilter", {{"threshold_minmax"}, {}, {"ColorMap"}, {}}},
        {code::kRadialBlur,
         "VEXO_PostFXRadialBlur",
         {{"Center", "Alpha", "Spread", "FallOff"}, {"PassNumber"}, {"ColorMap"}, {}}},
        {code::kStar,
         "VEXO_PostFXStar",
         {{"BranchCount", "BlurFactor", "SampleSpread", "Angle", "Opacity"},
          {"SampleCount"},
          {"ColorMap"},
          {}}},
        {code::kToneMapping,
         "VEXO_PostFXToneMapping_HDR",
         {{"fToneParams", "g_ColorizeRGB_Intensity"},
          {"ToneOperator", "MergeBloom", "MergeColorize"},
          {"ColorMap", "LuminanceMap", "BloomMap"},
          {}}},
    };
    return layouts;
}

TEST_F(PostFxTest, EachOfTheEighteenLayoutsNamesItsParametersByRowAndColumn) {
    for (const Layout& layout : Layouts()) {
        oxGfxPostFxShader* node = Create(layout.type);
        ASSERT_NE(node, nullptr);
        SCOPED_TRACE(layout.shader);
        // Layouts keep the hash of the shader name, so the readable name is hashed the same way
        // before the comparison.
        EXPECT_EQ(node->GetLayoutNameHash(), H(layout.shader).value);
        for (uint32_t row = 0; row < 4; ++row) {
            // A wrong row size ends the test here, before the columns are read up to the expected
            // size.
            ASSERT_EQ(node->GetLayoutRowCount(row), layout.rows[row].size()) << "row " << row;
            for (uint32_t column = 0; column < layout.rows[row].size(); ++column) {
                // The pointer starts as null for each column, so a call that reports success
                // without setting it is caught below.
                const oxGfxPostFxParamDesc* desc = nullptr;
                EXPECT_EQ(node->GetLayoutParam(&desc, row, column), 0u);
                ASSERT_NE(desc, nullptr);
                // Only hashes are compared; the message adds the readable name, without which a
                // failure would show two numbers.
                EXPECT_EQ(desc->name, H(layout.rows[row][column])) << layout.rows[row][column];
            }
        }
        // Rows past 3 must answer with an empty count; 4 is the first such row and 100 lies far
        // beyond.
        for (uint32_t row : {4u, 5u, 100u})
            EXPECT_EQ(node->GetLayoutRowCount(row), 0u);
        // The large blur and the curve have a count word of 1 and all the other listed types have
        // 0, so a new entry in the table has to fit this condition too.
        const bool counted = layout.type == code::kLargeBlur || layout.type == code::kCurve;
        EXPECT_EQ(node->GetLayoutCount(), counted ? 1u : 0u);
        // Each effect is given back before the next type is created.
        ReleaseGfxResource(node);
    }
}

}  // namespace
}  // namespace postfxtest
