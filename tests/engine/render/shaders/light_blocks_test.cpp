// The light generators "gVSLights" and "gPSLights" over the draw's light list, the sprite-orientation
// constants and the upload of part of a pixel constant.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/light.h"
#include "engine/render/shaders/constants.h"
#include "engine/render/shaders/spriteconstants.h"
#include "tests/engine/render/core/device/device_fixture.h"
#include "tools/content/graphics/shader_cache_tool.h"

namespace {

using compat::gfx::Call;
using compat::gfx::CallId;
using LbRegisters = std::map<uint32_t, std::vector<float>>;

class LightBlocksTest : public WrappedDeviceTest {
  protected:
    LightBlocksTest() {
        oxGfxRegisterShaderLibrary();
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        oxGfxConstantManager::SetRenderContext(&wrapper);
        oxGfxSetResourceDevice(raw);
    }
    ~LightBlocksTest() override {
        oxGfxSetResourceDevice(nullptr);
        oxGfxGenericLib::Term();
        oxGfxUnregisterShaderLibrary();
    }

    // What reached the device's constants of one kind after a flush.
    LbRegisters Uploaded(CallId id) {
        Cache().FlushShaderConstants();
        LbRegisters out;
        for (const Call& call : Calls({id})) {
            const std::vector<float> values = call.ArrayAt<float>(1);
            for (uint32_t r = 0; r < call.U32At(2); ++r)
                out[call.U32At(0) + r].assign(values.begin() + 4 * r, values.begin() + 4 * r + 4);
        }
        return out;
    }

    LbRegisters Evaluate(const char* name, uint32_t first, uint32_t count, const oxGfxDrawContext& context,
                         bool pixel) {
        oxGfxShaderConstants table;
        table.AddConstant(oxGfxHashcode::FromString(name), first, count);
        table.Bind(*g_GfxConstantManager);
        Cache().FlushShaderConstants();
        Log().Clear();
        table.EvaluateConstants(Cache(), pixel, context);
        return Uploaded(pixel ? CallId::SetPixelShaderConstantF : CallId::SetVertexShaderConstantF);
    }
};

TEST_F(LightBlocksTest, EachLightOfTheDrawFillsItsBlockAndNothingMore) {
    oxGfxPointLight point;
    point.distanceScale[0] = 10.0f;
    point.distanceScale[1] = 0.2f;
    point.diffuse = {0.5f, 0.25f, 0.125f, 1.0f};
    oxGfxSpotLight spot;
    spot.diffuse = {1, 1, 1, 0.5f};
    const oxGfxLight* lights[] = {&point, &spot};
    oxGfxDrawContext context;
    context.drawLights = lights;
    context.drawLightCount = 2;

    // Registers that differ from anything a block writes, so that every written one reaches the device.
    const float nines[4] = {9, 9, 9, 9};
    for (uint32_t r = 0; r < 48; ++r) {
        Cache().SetPixelShaderConstants(r, nines, 1);
        Cache().SetVertexShaderConstants(r, nines, 1);
    }
    const LbRegisters pixel = Evaluate("gPSLights", 10, 16, context, true);
    ASSERT_EQ(pixel.size(), 8u);  // two blocks of four, from register 10
    EXPECT_EQ(pixel.begin()->first, 10u);
    EXPECT_EQ(pixel.rbegin()->first, 17u);
    EXPECT_EQ(pixel.at(14), (std::vector<float>{0, -0.0f, 0, 0}));  // a spot without range
    EXPECT_EQ(pixel.at(10), (std::vector<float>{2.0f, -0.2f, 1.0f, 0.0f}));
    EXPECT_EQ(pixel.at(11), (std::vector<float>{0.5f, 0.25f, 0.125f, 1.0f}));
    EXPECT_EQ(pixel.at(15), (std::vector<float>{1, 1, 1, 1.0f}));  // the spot's first extra float

    const LbRegisters vertex = Evaluate("gVSLights", 0, 24, context, false);
    ASSERT_EQ(vertex.size(), 12u);
    EXPECT_EQ(vertex.at(0), (std::vector<float>{0, 0, 1, 0}));  // no node: the identity's rows
    EXPECT_EQ(vertex.at(1), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(vertex.at(2), (std::vector<float>{2.0f, -0.2f, 1.0f, 0.0f}));
    EXPECT_EQ(vertex.at(9), (std::vector<float>{1, 1, 1, 0.5f}));

    // A constant too short for the second block gets the first only.
    EXPECT_EQ(Evaluate("gPSLights", 40, 6, context, true).size(), 4u);
}

// The rows that read the first light of the draw: its texture projection, the plane that bounds it, the
// shadow-map selector and its projected texture.
TEST_F(LightBlocksTest, RowsOfTheFirstLightReadItsProjectionPlaneKindAndTexture) {
    oxGfxSpotLight spot;
    spot.nearPlane = 1.0f;
    spot.farPlane = 11.0f;
    spot.projectionAngle = 3.14159265f / 2.0f;  // tan(45 degrees) = 1: the x and y scales are 1
    oxGfxCamera camera;
    camera.world.r[3] = {1, 2, 3, 1};
    oxGfxDrawContext context;
    context.lights[0] = &spot;
    context.lightCount = 1;
    context.camera = &camera;
    const float nines[4] = {9, 9, 9, 9};
    for (uint32_t r = 0; r < 8; ++r)
        Cache().SetPixelShaderConstants(r, nines, 1);

    // C x V x P x T with V the identity (a light without node), P for 90 degrees over 1 to 11.
    const Mat44 projection = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1.1f, -1}, {0, 0, -1.1f, 0}}};
    const Mat44 toTexture = {{{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 1}}};
    const Mat44 expected = Mat44Mul(Mat44Mul(camera.world, projection), toTexture);
    LbRegisters r = Evaluate("gProjMatrix", 0, 4, context, true);
    ASSERT_EQ(r.size(), 4u);
    const float* e = &expected.r[0].x;
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(r.at(c)[k], e[k * 4 + c], 1e-5f) << c << k;
    // A light without a projection angle has no projection: zeros, not infinities.
    spot.projectionAngle = 0.0f;
    r = Evaluate("gProjMatrix", 0, 4, context, true);
    ASSERT_EQ(r.size(), 4u);
    for (const auto& [reg, value] : r)
        EXPECT_EQ(value, (std::vector<float>{0, 0, 0, 0})) << reg;

    // A spot light's plane: its axis, through the point at its near distance along it.
    EXPECT_EQ(Evaluate("HalfOmniPlaneEquation", 4, 1, context, true).at(4),
              (std::vector<float>{0, 0, 1, -1}));
    // A half-sphere point light gives its stored plane; a whole one writes nothing.
    oxGfxPointLight point;
    point.plane = {0, 1, 0, -2.5f};
    context.lights[0] = &point;
    EXPECT_TRUE(Evaluate("HalfOmniPlaneEquation", 4, 1, context, true).empty());
    point.mode |= oxGfxPointLight::kHalfOmni;
    EXPECT_EQ(Evaluate("HalfOmniPlaneEquation", 4, 1, context, true).at(4),
              (std::vector<float>{0, 1, 0, -2.5f}));

    // The selector's w: 1 for a light without its shadowed variant (kinds 4 to 6), 0 for one with it.
    EXPECT_EQ(Evaluate("ShadowMapSelector", 5, 1, context, true).at(5), (std::vector<float>{0, 0, 0, 1}));
    point.flags |= oxGfxLight::kShadowVariant;
    EXPECT_EQ(Evaluate("ShadowMapSelector", 5, 1, context, true).at(5), (std::vector<float>{0, 0, 0, 0}));
    context.lightCount = 0;
    EXPECT_TRUE(Evaluate("ShadowMapSelector", 5, 1, context, true).empty());  // still zero

    // The projected texture of the first light, with its sampler word.
    auto* texture = static_cast<oxGfxPCTexture*>(
        g_GfxResourceManager->CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, oxGfxPCTexture::kType));
    ASSERT_NE(texture, nullptr);
    texture->AddRef();
    ASSERT_EQ(texture->CreateSurface(4, 4, 1, compat::gfx::Format::A8R8G8B8, compat::gfx::Pool::Managed), 0u);
    spot.projectedTexture = texture;
    context.lights[0] = &spot;
    context.lightCount = 1;
    oxGfxTextureGenerator* generator =
        g_GfxConstantManager->FindTextureGenerator(oxGfxHashcode::FromString("ProjectedMap0"));
    ASSERT_NE(generator, nullptr);
    compat::gfx::IBaseTexture* bound = nullptr;
    uint32_t word = 73;
    generator->GetTexture(oxGfxHashcode::FromString("ProjectedMap0"), context, bound, word);
    EXPECT_EQ(bound, texture->DeviceTexture());
    EXPECT_NE(bound, nullptr);
    EXPECT_EQ(word, 0xF881B612u);
    spot.projectedTexture = nullptr;
    ReleaseGfxResource(texture);
}

std::vector<uint32_t> LbAssemble(const char* source, const std::vector<ShaderSymbol>& symbols) {
    std::vector<uint32_t> tokens;
    std::string error;
    EXPECT_TRUE(AssembleShader(source, symbols, &tokens, &error)) << error;
    return tokens;
}

TEST_F(LightBlocksTest, SpriteOrientationGoesOnlyWhereTheShadersDeclareIt) {
    auto* vertex = static_cast<oxGfxD3DVertexShader*>(g_GfxResourceManager->CreateNamedResource(
        kGfxNullHashcode, kGfxNullHashcode, oxGfxD3DVertexShader::kType));
    auto* pixel = static_cast<oxGfxD3DPixelShader*>(g_GfxResourceManager->CreateNamedResource(
        kGfxNullHashcode, kGfxNullHashcode, oxGfxD3DPixelShader::kType));
    ASSERT_TRUE(vertex && pixel);
    vertex->AddRef();
    pixel->AddRef();
    // A 4-register matrix in the vertex shader; in the pixel shader the fade and a 2-register matrix.
    const std::vector<uint32_t> v = LbAssemble("vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, c4\n",
                                               {{"g_mSpriteOrientation", 2, 4, 4, 2, 3}});
    const std::vector<uint32_t> p =
        LbAssemble("ps_3_0\nadd r0, c1, c6\nmov oC0, r0\n",
                   {{"g_FadeOrientationCoef", 2, 1, 1, 1, 3}, {"g_mSpriteOrientation", 2, 6, 2, 2, 3}});
    ASSERT_EQ(vertex->CreateFromTokens(v.data(), uint32_t(v.size())), 0u);
    ASSERT_EQ(pixel->CreateFromTokens(p.data(), uint32_t(p.size())), 0u);

    oxGfxMaterial plain, fading;
    EXPECT_EQ(fading.SetStaticFloat(0.75f, oxGfxHashcode::FromString("FadeOrientationCoef")), 0u);
    const Quat quarterTurnZ = {0, 0, 0.70710678f, 0.70710678f};
    const Mat44 rotation = Mat44FromQuat(quarterTurnZ);

    Cache().FlushShaderConstants();
    Log().Clear();
    SetSpriteOrientationConstants(&plain, vertex, pixel, quarterTurnZ, &Cache());
    EXPECT_TRUE(Uploaded(CallId::SetVertexShaderConstantF).empty());  // no fade parameter: nothing at all
    EXPECT_TRUE(Uploaded(CallId::SetPixelShaderConstantF).empty());

    Log().Clear();
    SetSpriteOrientationConstants(&fading, vertex, pixel, quarterTurnZ, &Cache());
    const LbRegisters vs = Uploaded(CallId::SetVertexShaderConstantF);
    const LbRegisters ps = Uploaded(CallId::SetPixelShaderConstantF);
    ASSERT_EQ(vs.size(), 4u);
    for (uint32_t r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(vs.at(4 + r)[k], (&rotation.r[r].x)[k], 1e-6f) << r << k;
    ASSERT_EQ(ps.count(1), 1u);
    EXPECT_EQ(ps.at(1), (std::vector<float>{0.75f, 0, 0, 0}));
    ASSERT_EQ(ps.count(6), 1u);  // two rows of the matrix: the constant has two registers
    EXPECT_NEAR(ps.at(6)[1], rotation.r[0].y, 1e-6f);
    EXPECT_EQ(ps.count(8), 0u);
    ReleaseGfxResource(vertex);
    ReleaseGfxResource(pixel);
}

TEST_F(LightBlocksTest, PartOfAPixelConstantAtAnOffsetStaysInsideIt) {
    const oxGfxConstantTable::Entry entry{oxGfxHashcode::FromString("g_Params"), 20, 3};
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const struct {
        uint32_t n, o;
        std::vector<uint32_t> registers;
    } cases[] = {{2, 0, {20, 21}}, {2, 2, {22}}, {2, 3, {}}, {5, 1, {21, 22}}, {0, 0, {}}};
    for (const auto& c : cases) {
        Cache().FlushShaderConstants();
        for (uint32_t r = 20; r < 24; ++r) {  // make every register differ from what an upload writes
            const float zero[4] = {-1, -1, -1, -1};
            Cache().SetPixelShaderConstants(r, zero, 1);
        }
        Cache().FlushShaderConstants();
        Log().Clear();
        UploadPixelConstantsAt(entry, c.n, c.o, Cache(), values);
        const LbRegisters got = Uploaded(CallId::SetPixelShaderConstantF);
        std::vector<uint32_t> registers;
        for (const auto& [r, v] : got)
            registers.push_back(r);
        EXPECT_EQ(registers, c.registers) << "n " << c.n << " o " << c.o;
        if (!registers.empty()) {
            EXPECT_EQ(got.at(registers[0])[0], 1.0f);
        }
    }
}

}  // namespace
