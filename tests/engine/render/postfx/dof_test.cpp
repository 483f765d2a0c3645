// Depth of field: the two packers of the distances, the cheap effect's reset and its blended quad.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "tests/engine/render/postfx/postfx_fixture.h"

namespace {

using namespace postfxtest;
namespace code = oxGfxPostFxTypeCode;

void DofSet(oxGfxPostFxShader& effect, uint32_t category, uint32_t index, float x) {
    oxGfxPostFxParam* param = effect.GetParam(category, index);
    ASSERT_NE(param, nullptr) << category << "," << index;
    param->Float(0) = x;
}

TEST_F(PostFxTest, PackersPutFocusAndInverseSpansIntoTheFirstConstant) {
    // Plain packing on the depth effect: (0, 0) focus, (0, 1) near, (0, 2) far.
    const struct {
        float focus, nearDistance, farDistance;
        float y, z;
    } plain[] = {{10, 5, 30, 0.2f, 0.05f}, {100, 0, 200, 0.01f, 0.01f}, {10, 10, 30, INFINITY, 0.05f}};
    oxGfxPostFxShader* depth = Create(code::kDof);
    ASSERT_NE(depth, nullptr);
    for (const auto& c : plain) {
        DofSet(*depth, kGfxPostFxConstant, 0, c.focus);
        DofSet(*depth, kGfxPostFxConstant, 1, c.nearDistance);
        DofSet(*depth, kGfxPostFxConstant, 2, c.farDistance);
        EXPECT_EQ(PackDofParams(*depth), 0u);
        const float* packed = depth->GetParam(kGfxPostFxConstant, 0)->value.floats;
        EXPECT_EQ(packed[0], c.focus);
        EXPECT_FLOAT_EQ(packed[1], c.y);
        EXPECT_FLOAT_EQ(packed[2], c.z);
        EXPECT_EQ(packed[3], 42.0f);
    }
    // Scaled packing on the cheap effect after its reset: both scales 2.
    oxGfxPostFxShader* cheap = Create(code::kDofCheap);
    ASSERT_NE(cheap, nullptr);
    EXPECT_EQ(static_cast<oxGfxPostFxDofCheap*>(cheap)->nearScale, 2.0f);
    EXPECT_EQ(static_cast<oxGfxPostFxDofCheap*>(cheap)->farScale, 2.0f);
    DofSet(*cheap, kGfxPostFxConstant, 0, 10);
    DofSet(*cheap, kGfxPostFxData, 0, 6);
    DofSet(*cheap, kGfxPostFxData, 1, 14);
    DofSet(*cheap, kGfxPostFxData, 2, 0.5f);
    EXPECT_EQ(PackDofParamsScaled(*cheap), 0u);
    const float* packed = cheap->GetParam(kGfxPostFxConstant, 0)->value.floats;
    EXPECT_EQ(packed[0], 10.0f);
    EXPECT_EQ(packed[1], 0.5f);
    EXPECT_EQ(packed[2], 0.5f);
    EXPECT_EQ(packed[3], 0.5f);
    // An effect without the parameters the packer reads is left alone.
    EXPECT_EQ(PackDofParamsScaled(*depth), kGfxMissing);
}

TEST_F(PostFxTest, CheapDepthOfFieldBlendsItsQuadOverTheFrame) {
    auto* cheap = static_cast<oxGfxPostFxDofCheap*>(Create(code::kDofCheap));
    ASSERT_NE(cheap, nullptr);
    cheap->nearScale = 5.0f;
    cheap->Reset();
    EXPECT_EQ(cheap->nearScale, 2.0f);
    Log().Clear();
    cheap->DrawQuad(context);
    EXPECT_EQ(cheap->drawMode, 1u);
    // Alpha blending on with source alpha, inverse source alpha and add (device values 5, 6, 1), then off.
    std::vector<std::pair<uint32_t, uint32_t>> blendStates;
    for (const Call& call : Calls(CallId::SetRenderState)) {
        const uint32_t state = call.U32At(0);
        if (state == 27 || state == 19 || state == 20 || state == 171)
            blendStates.emplace_back(state, call.U32At(1));
    }
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {27, 1}, {19, 5}, {20, 6}, {171, 1}, {27, 0}};
    EXPECT_EQ(blendStates, expected);
}

}  // namespace
