// The ShaderZ scene constants: each provider copies the drawn material's animation parameters into its
// rows, leaving a row whose parameter is missing or of another type as it was, and writes nothing without
// a material.
#include "game/world/scene/shaderz_constants.h"

#include <gtest/gtest.h>

#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"

namespace {

// Materials keep their parameters in trees whose nodes come from the render library's shared pools.
class ShaderZConstants : public testing::Test {
  protected:
    // The shader library is registered before the generic library starts, and the destructor
    // undoes the two steps in reverse. A setup step added here needs its counterpart there, in
    // that order.
    ShaderZConstants() {
        oxGfxRegisterShaderLibrary();
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
    }
    ~ShaderZConstants() override {
        oxGfxGenericLib::Term();
        oxGfxUnregisterShaderLibrary();
    }
};

TEST_F(ShaderZConstants, OnlyThePresentVectorRowsAreWritten) {
    oxGfxMaterial material;
    ASSERT_EQ(material.SetStaticVector(oxGfxHashcode::FromString("NmWaterScale"), 1, 2, 3, 4), 0u);
    oxGfxDrawContext context;
    context.material = &material;
    CShaderZNormalsTransformParam normals;
    float out[16];
    for (float& v : out)
        v = -7.0f;
    // Count goes in as the constant's four rows of four floats. It comes back as 4 even though one
    // row is written, so it does not tell how many rows had a parameter.
    uint32_t count = 4;
    normals.Apply(out, context, nullptr, &count);
    EXPECT_EQ(count, 4u);
    for (int i = 0; i < 16; ++i) {
        const bool row1 = i >= 4 && i < 8;
        // Floats 4 to 7 form row 1, so i - 3 runs from 1 to 4, the vector set above. The -7
        // prefill shows that the other rows were not touched.
        EXPECT_EQ(out[i], row1 ? float(i - 3) : -7.0f) << i;
    }
    EXPECT_EQ(normals.Tag(), MemoryOrderFourCC("SZNM"));
}

TEST_F(ShaderZConstants, AParameterOfAnotherTypeChangesNothing) {
    oxGfxMaterial material;
    // BorderFade is stored as a float here while the provider looks for a vector, which is the
    // mismatch under test.
    ASSERT_EQ(material.SetStaticFloat(0.5f, oxGfxHashcode::FromString("BorderFade")), 0u);
    ASSERT_EQ(material.SetStaticVector(oxGfxHashcode::FromString("NoizBrdrScale"), 5, 6, 7, 8), 0u);
    oxGfxDrawContext context;
    context.material = &material;
    CShaderZBorderFadeParam fade;
    float out[4] = {9, 9, 9, 9};
    uint32_t count = 1;
    fade.Apply(out, context, nullptr, &count);
    EXPECT_EQ(out[0], 9.0f);
    EXPECT_EQ(out[3], 9.0f);
    float vector[4] = {1, 1, 1, 1};
    // The lookup returns 0 when found, 1 when the name is absent and 6 when the type differs. Both
    // failures leave the output vector at its ones.
    EXPECT_EQ(FindShaderParamVector4(material, oxGfxHashcode::FromString("BorderFade"), vector), 6u);
    EXPECT_EQ(FindShaderParamVector4(material, oxGfxHashcode::FromString("Absent"), vector), 1u);
    EXPECT_EQ(vector[0], 1.0f);
    EXPECT_EQ(FindShaderParamVector4(material, oxGfxHashcode::FromString("NoizBrdrScale"), vector), 0u);
    EXPECT_EQ(vector[2], 7.0f);
    // The noise rows: only row 3.
    CShaderZNoiseTransformParam noise;
    // Row 3 starts at float 3 * 4 = 12, so rows[12] takes the vector's x.
    float rows[16] = {};
    count = 4;
    noise.Apply(rows, context, nullptr, &count);
    EXPECT_EQ(rows[12], 5.0f);
    EXPECT_EQ(rows[0], 0.0f);
}

TEST_F(ShaderZConstants, RevealTakesTheVectorsXYAndTheReflection) {
    oxGfxMaterial material;
    // The 9s in z and w would show up in out[2] or out[3] if more than x and y were copied.
    material.SetStaticVector(oxGfxHashcode::FromString("NormalReveal"), 0.25f, 0.5f, 9, 9);
    material.SetStaticFloat(0.75f, oxGfxHashcode::FromString("ReflectionReveal"));
    oxGfxDrawContext context;
    context.material = &material;
    CShaderZRevealParam reveal;
    float out[4] = {9, 9, 9, 9};
    uint32_t count = 1;
    reveal.Apply(out, context, nullptr, &count);
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(out[1], 0.5f);
    EXPECT_EQ(out[2], 0.75f);
    EXPECT_EQ(out[3], 0.0f);
    // Missing values read 0.
    oxGfxMaterial bare;
    context.material = &bare;
    // The buffer still holds 0.25, 0.5 and 0.75, so the zeros prove that this provider overwrites
    // for missing parameters, unlike the row providers above.
    reveal.Apply(out, context, nullptr, &count);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[2], 0.0f);
}

TEST_F(ShaderZConstants, NoMaterialWritesNothing) {
    oxGfxDrawContext context;
    float out[16] = {3, 3, 3, 3};
    CShaderZNormalsTransformParam normals;
    CShaderZRevealParam reveal;
    uint32_t count = 4;
    normals.Apply(out, context, nullptr, &count);
    EXPECT_EQ(count, 0u);
    // The call above set count to 0, so it is set again before the second provider is tried.
    count = 1;
    reveal.Apply(out, context, nullptr, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(out[0], 3.0f);
}

}  // namespace
