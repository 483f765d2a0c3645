// Golden frames of the OpenGL backend, one per feature family, each with what the picture shows.
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include "compat/gfx/gl/gl.h"
#include "support/test_support.h"
#include "tests/compat/gfx/gl/gl_fixture.h"

namespace gltest {
namespace {

void FillTexture(ITexture* texture, uint32_t level, const void* bytes, uint32_t rowBytes, uint32_t rows) {
    LockedRect locked;
    ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), kOk);
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch,
                    static_cast<const uint8_t*>(bytes) + y * rowBytes, rowBytes);
    ASSERT_EQ(texture->UnlockRect(level), kOk);
}

// Left half: a 2 × 2 A8R8G8B8 texture (red, green over blue, white), point sampled. Right half: one DXT1
// block, yellow in its top two rows and blue in its bottom two.
TEST_F(GlFrameTest, TexturedQuadsOfArgbAndDxt1) {
    ASSERT_EQ(device->SetVertexShader(Vs(kPassTexcoordVs)), kOk);
    ASSERT_EQ(device->SetPixelShader(Ps(kTexturePs)), kOk);
    DeclarePositionAnd(DeclUsage::TexCoord);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0), kOk);

    ITexture* argb = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, Format::A8R8G8B8, Pool::Managed, &argb, nullptr), kOk);
    const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    FillTexture(argb, 0, texels, 8, 2);
    ITexture* dxt = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, Format::Dxt1, Pool::Managed, &dxt, nullptr), kOk);
    // colour0 yellow (R5G6B5 0xFFE0) > colour1 blue (0x001F): four-colour block; rows 0-1 index 0, rows 2-3
    // index 1.
    const uint8_t block[8] = {0xE0, 0xFF, 0x1F, 0x00, 0x00, 0x00, 0x55, 0x55};
    FillTexture(dxt, 0, block, 8, 1);

    const float uv[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}};
    ASSERT_EQ(device->SetTexture(0, argb), kOk);
    DrawQuad(Quad(-1, 1, 0, -1, 0.5f, uv));
    ASSERT_EQ(device->SetTexture(0, dxt), kOk);
    DrawQuad(Quad(0, 1, 1, -1, 0.5f, uv));
    ASSERT_EQ(device->SetTexture(0, nullptr), kOk);
    argb->Release();
    dxt->Release();

    const zorva::test::Image frame = Frame();
    EXPECT_EQ(frame.At(8, 16), kRed);
    EXPECT_EQ(frame.At(24, 16), kGreen);
    EXPECT_EQ(frame.At(8, 48), kBlue);
    EXPECT_EQ(frame.At(24, 48), kWhite);
    EXPECT_EQ(frame.At(48, 8), kYellow);
    EXPECT_EQ(frame.At(48, 56), kBlue);
    ExpectGolden(frame, "textured_quads");
}

// Top: a red quad at depth 0.5; a green one behind it on the left is hidden, a blue one before it on the
// right shows. Bottom: a clockwise quad on the left writes stencil 2, a counter-clockwise one on the right
// increments to 1 (the counter-clockwise set of two-sided stencil); white then fills where stencil is 2 and
// yellow where it is 1.
TEST_F(GlFrameTest, DepthTestAndTwoSidedStencil) {
    ASSERT_EQ(device->SetVertexShader(Vs(kPassColorVs)), kOk);
    ASSERT_EQ(device->SetPixelShader(Ps(kColorPs)), kOk);
    DeclarePositionAnd(DeclUsage::Color);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget | kClearZBuffer | kClearStencil, 0xFF000000, 1.0f, 0),
              kOk);
    ASSERT_EQ(device->SetRenderState(RenderState::ZEnable, kZbTrue), kOk);
    ASSERT_EQ(device->SetRenderState(RenderState::ZFunc, kCmpLessEqual), kOk);
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1},
                white[4] = {1, 1, 1, 1}, yellow[4] = {1, 1, 0, 1};
    DrawQuad(Quad(-1, 1, 1, 0, 0.5f, red));
    DrawQuad(Quad(-1, 1, 0, 0, 0.75f, green));
    DrawQuad(Quad(0, 1, 1, 0, 0.25f, blue));

    ASSERT_EQ(device->SetRenderState(RenderState::ZEnable, kZbFalse), kOk);
    ASSERT_EQ(device->SetRenderState(RenderState::CullMode, kCullNone), kOk);
    ASSERT_EQ(device->SetRenderState(RenderState::ColorWriteEnable, 0), kOk);
    ASSERT_EQ(device->SetRenderState(RenderState::StencilEnable, 1), kOk);
    ASSERT_EQ(device->SetRenderState(RenderState::TwoSidedStencilMode, 1), kOk);
    ASSERT_EQ(device->SetRenderState(RenderState::StencilFunc, kCmpAlways), kOk);
    ASSERT_EQ(device->SetRenderState(RenderState::StencilPass, kStencilOpReplace), kOk);
    ASSERT_EQ(device->SetRenderState(RenderState::CcwStencilFunc, kCmpAlways), kOk);
    ASSERT_EQ(device->SetRenderState(RenderState::CcwStencilPass, kStencilOpIncr), kOk);
    ASSERT_EQ(device->SetRenderState(RenderState::StencilRef, 2), kOk);
    DrawQuad(Quad(-1, 0, 0, -1, 0.5f, white));  // clockwise on screen
    std::vector<Vertex> ccw = Quad(0, 0, 1, -1, 0.5f, white);
    std::swap(ccw[1], ccw[2]);  // the same rectangle wound the other way
    DrawQuad(ccw);

    ASSERT_EQ(device->SetRenderState(RenderState::ColorWriteEnable, 0xF), kOk);
    ASSERT_EQ(device->SetRenderState(RenderState::StencilFunc, kCmpEqual), kOk);
    ASSERT_EQ(device->SetRenderState(RenderState::CcwStencilFunc, kCmpEqual), kOk);
    ASSERT_EQ(device->SetRenderState(RenderState::StencilPass, kStencilOpKeep), kOk);
    ASSERT_EQ(device->SetRenderState(RenderState::CcwStencilPass, kStencilOpKeep), kOk);
    DrawQuad(Quad(-1, 0, 1, -1, 0.5f, white));
    ASSERT_EQ(device->SetRenderState(RenderState::StencilRef, 1), kOk);
    DrawQuad(Quad(-1, 0, 1, -1, 0.5f, yellow));

    const zorva::test::Image frame = Frame();
    EXPECT_EQ(frame.At(16, 16), kRed);
    EXPECT_EQ(frame.At(48, 16), kBlue);
    EXPECT_EQ(frame.At(16, 48), kWhite);
    EXPECT_EQ(frame.At(48, 48), kYellow);
    ExpectGolden(frame, "depth_stencil");
}

// Culling follows the device's winding: with the default (counter-clockwise culled) a clockwise quad shows
// and the same quad wound the other way does not; culling clockwise swaps them.
TEST_F(GlFrameTest, CullModeFollowsTheDeviceWinding) {
    ASSERT_EQ(device->SetVertexShader(Vs(kPassColorVs)), kOk);
    ASSERT_EQ(device->SetPixelShader(Ps(kColorPs)), kOk);
    DeclarePositionAnd(DeclUsage::Color);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    const float green[4] = {0, 1, 0, 1};
    DrawQuad(Quad(-1, 1, 0, 0, 0.5f, green));  // clockwise: drawn
    std::vector<Vertex> ccw = Quad(0, 1, 1, 0, 0.5f, green);
    std::swap(ccw[1], ccw[2]);
    DrawQuad(ccw);  // counter-clockwise: culled
    ASSERT_EQ(device->SetRenderState(RenderState::CullMode, kCullCw), kOk);
    DrawQuad(Quad(-1, 0, 0, -1, 0.5f, green));  // culled
    std::vector<Vertex> ccw2 = Quad(0, 0, 1, -1, 0.5f, green);
    std::swap(ccw2[1], ccw2[2]);
    DrawQuad(ccw2);  // drawn
    const zorva::test::Image frame = Frame();
    EXPECT_EQ(frame.At(16, 16), kGreen);
    EXPECT_EQ(frame.At(48, 16), kBlack);
    EXPECT_EQ(frame.At(16, 48), kBlack);
    EXPECT_EQ(frame.At(48, 48), kGreen);
}

// Each 16 × 16 cell: the destination colour cleared, a source colour drawn with one blend set-up (or the
// alpha test); the cell's centre holds the result the device's formula gives.
TEST_F(GlFrameTest, AlphaTestAndBlendModes) {
    ASSERT_EQ(device->SetVertexShader(Vs(kPassTexcoordVs)), kOk);
    ASSERT_EQ(device->SetPixelShader(Ps(kConstantPs)), kOk);
    DeclarePositionAnd(DeclUsage::TexCoord);
    struct Case {
        const char* what;
        uint32_t dest;          // cleared ARGB
        float src[4];           // drawn r, g, b, a
        uint32_t states[8][2];  // render states set for the draw (state 0 ends)
        uint32_t expected;      // 0xRRGGBBAA
    };
    const auto S = [](RenderState s) { return static_cast<uint32_t>(s); };
    const uint32_t blendOn = S(RenderState::AlphaBlendEnable);
    const uint32_t src = S(RenderState::SrcBlend), dst = S(RenderState::DestBlend),
                   op = S(RenderState::BlendOp);
    const Case cases[] = {
        {"alpha test rejects 0x40 < 0x80",
         0xFF0000FF,
         {1, 0, 0, 0.25f},
         {{S(RenderState::AlphaTestEnable), 1},
          {S(RenderState::AlphaFunc), kCmpGreater},
          {S(RenderState::AlphaRef), 0x80}},
         kBlue},
        {"alpha test passes 0xC0 > 0x80",
         0xFF0000FF,
         {1, 0, 0, 0.75f},
         {{S(RenderState::AlphaTestEnable), 1},
          {S(RenderState::AlphaFunc), kCmpGreater},
          {S(RenderState::AlphaRef), 0x80}},
         kRed},
        {"src alpha, inverse src alpha",
         0xFF0000FF,
         {1, 0, 0, 0.5f},
         {{blendOn, 1}, {src, kBlendSrcAlpha}, {dst, kBlendInvSrcAlpha}},
         0x800080FF},
        {"one, one", 0xFF0000FF, {1, 0, 0, 1}, {{blendOn, 1}, {src, kBlendOne}, {dst, kBlendOne}}, kMagenta},
        {"reverse subtract: destination minus source",
         0xFFFFFFFF,
         {0, 1, 0, 1},
         {{blendOn, 1}, {src, kBlendOne}, {dst, kBlendOne}, {op, kBlendOpRevSubtract}},
         kMagenta},
        {"subtract: source minus destination",
         0xFF808080,
         {1, 1, 0, 1},
         {{blendOn, 1}, {src, kBlendOne}, {dst, kBlendOne}, {op, kBlendOpSubtract}},
         0x7F7F00FF},
        {"min",
         0xFF808080,
         {1, 0, 1, 1},
         {{blendOn, 1}, {src, kBlendOne}, {dst, kBlendOne}, {op, kBlendOpMin}},
         0x800080FF},
        {"max",
         0xFF808080,
         {1, 0, 1, 1},
         {{blendOn, 1}, {src, kBlendOne}, {dst, kBlendOne}, {op, kBlendOpMax}},
         0xFF80FFFF},
        {"dest colour, zero",
         0xFFFFFF00,
         {0, 1, 1, 1},
         {{blendOn, 1}, {src, kBlendDestColor}, {dst, kBlendZero}},
         kGreen},
        {"both src alpha",
         0xFF0000FF,
         {1, 0, 0, 0.5f},
         {{blendOn, 1}, {src, kBlendBothSrcAlpha}},
         0x800080FF},
        {"blend factor",
         0xFF000000,
         {1, 1, 1, 1},
         {{blendOn, 1},
          {src, kBlendBlendFactor},
          {dst, kBlendZero},
          {S(RenderState::BlendFactor), 0xFF00FF00}},
         kGreen},
        {"colour write mask keeps red out",
         0xFF000000,
         {1, 1, 0, 1},
         {{S(RenderState::ColorWriteEnable), kColorWriteGreen | kColorWriteBlue | kColorWriteAlpha}},
         kGreen},
    };
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    uint32_t cell = 0;
    std::vector<uint32_t> centres;
    for (const Case& c : cases) {
        const int32_t x = static_cast<int32_t>(cell % 4) * 16, y = static_cast<int32_t>(cell / 4) * 16;
        const Rect r{x, y, x + 16, y + 16};
        ASSERT_EQ(device->Clear(1, &r, kClearTarget, c.dest, 1.0f, 0), kOk);
        for (const auto& s : c.states) {
            if (s[0] != 0) {
                ASSERT_EQ(device->SetRenderState(static_cast<RenderState>(s[0]), s[1]), kOk);
            }
        }
        ASSERT_EQ(device->SetPixelShaderConstantF(0, c.src, 1), kOk);
        const float none[4] = {0, 0, 0, 0};
        DrawQuad(Quad(Cx(static_cast<float>(x)), Cy(static_cast<float>(y)), Cx(static_cast<float>(x + 16)),
                      Cy(static_cast<float>(y + 16)), 0.5f, none));
        for (const auto& s : c.states) {
            if (s[0] != 0) {
                ASSERT_EQ(device->SetRenderState(static_cast<RenderState>(s[0]),
                                                 DefaultRenderState(static_cast<RenderState>(s[0]), true)),
                          kOk);
            }
        }
        ++cell;
    }
    const zorva::test::Image frame = Frame();
    cell = 0;
    for (const Case& c : cases) {
        const uint32_t x = (cell % 4) * 16 + 8, y = (cell / 4) * 16 + 8;
        const uint32_t got = frame.At(x, y);
        // Blending rounds to the nearest of 256 levels; allow one step either way on each channel.
        for (int shift = 8; shift < 32; shift += 8) {
            const int a = static_cast<int>((got >> shift) & 0xFF),
                      b = static_cast<int>((c.expected >> shift) & 0xFF);
            EXPECT_LE(std::abs(a - b), 1) << c.what << ": " << Hex(got) << " against " << Hex(c.expected);
        }
        ++cell;
    }
    ExpectGolden(frame, "alpha_blend");
}

// SRGBWRITEENABLE: what the pixel shader writes is linear and the target stores it sRGB-encoded, blending
// in linear; without it, and for clears, values are stored as given (Mesa's software rasteriser stores 187
// where 188 is expected, within the step allowed). Four quarters, each grey: top left,
// linear 0.5 written with sRGB writes stores 188; top right, the same without stores 128; bottom left,
// linear 0.5 at alpha 0.5 blended over white (1.0) makes linear 0.75, stored 225; bottom right, a clear of
// 0x80 with sRGB writes on stores 128. A render target of its own, read back, stores 188 for linear 0.5.
TEST_F(GlFrameTest, SrgbWritesStoreLinearOutputEncoded) {
    ASSERT_EQ(device->SetVertexShader(Vs(kPassTexcoordVs)), kOk);
    ASSERT_EQ(device->SetPixelShader(Ps(kConstantPs)), kOk);
    DeclarePositionAnd(DeclUsage::TexCoord);
    struct Case {
        const char* what;
        uint32_t srgb;
        bool blend;
        uint32_t clear;  // the quarter's colour before the draw
        float alpha;     // of the grey 0.5 drawn; 0 draws nothing
        uint32_t grey;   // the stored value
    };
    const Case cases[] = {
        {"linear 0.5 with sRGB writes", 1, false, 0xFF000000, 1.0f, 188},
        {"linear 0.5 without sRGB writes", 0, false, 0xFF000000, 1.0f, 128},
        {"0.5 at half alpha over white, blended in linear", 1, true, 0xFFFFFFFF, 0.5f, 225},
        {"a clear with sRGB writes", 1, false, 0xFF808080, 0.0f, 128},
    };
    const float none[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const int32_t x = static_cast<int32_t>(i % 2) * 32, y = static_cast<int32_t>(i / 2) * 32;
        const Rect quarter{x, y, x + 32, y + 32};
        ASSERT_EQ(device->SetRenderState(RenderState::SrgbWriteEnable, c.srgb), kOk);
        ASSERT_EQ(device->Clear(1, &quarter, kClearTarget, c.clear, 1.0f, 0), kOk);
        if (c.alpha == 0.0f) continue;
        ASSERT_EQ(device->SetRenderState(RenderState::AlphaBlendEnable, c.blend ? 1 : 0), kOk);
        ASSERT_EQ(device->SetRenderState(RenderState::SrcBlend, kBlendSrcAlpha), kOk);
        ASSERT_EQ(device->SetRenderState(RenderState::DestBlend, kBlendInvSrcAlpha), kOk);
        const float grey[4] = {0.5f, 0.5f, 0.5f, c.alpha};
        ASSERT_EQ(device->SetPixelShaderConstantF(0, grey, 1), kOk);
        DrawQuad(Quad(Cx(static_cast<float>(x)), Cy(static_cast<float>(y)), Cx(static_cast<float>(x + 32)),
                      Cy(static_cast<float>(y + 32)), 0.5f, none));
    }
    ASSERT_EQ(device->SetRenderState(RenderState::AlphaBlendEnable, 0), kOk);
    ASSERT_EQ(device->SetRenderState(RenderState::SrgbWriteEnable, 0), kOk);
    // sRGB encoding may round either way (linear 0.5 is 187.5 of 255): one step either way on each channel;
    // the golden frame holds the exact values.
    auto expectGrey = [](uint32_t got, uint32_t grey, const char* what) {
        for (int shift = 8; shift < 32; shift += 8)
            EXPECT_LE(std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>(grey)), 1)
                << what << ": " << Hex(got) << " against grey " << grey;
        EXPECT_EQ(got & 0xFF, 0xFFu) << what;
    };
    const zorva::test::Image frame = Frame();
    for (size_t i = 0; i < std::size(cases); ++i)
        expectGrey(frame.At(static_cast<uint32_t>(i % 2) * 32 + 16, static_cast<uint32_t>(i / 2) * 32 + 16),
                   cases[i].grey, cases[i].what);

    // A render target of its own, read back through system memory.
    ITexture* target = nullptr;
    ASSERT_EQ(
        device->CreateTexture(8, 8, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, &target, nullptr),
        kOk);
    ISurface* level = nullptr;
    ISurface* back = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), kOk);
    ASSERT_EQ(device->GetRenderTarget(0, &back), kOk);
    ASSERT_EQ(device->SetRenderTarget(0, level), kOk);
    ASSERT_EQ(device->SetRenderState(RenderState::SrgbWriteEnable, 1), kOk);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    ASSERT_EQ(device->SetPixelShaderConstantF(0, grey, 1), kOk);
    DrawQuad(Quad(-1, 1, 1, -1, 0.5f, none));
    ASSERT_EQ(device->SetRenderState(RenderState::SrgbWriteEnable, 0), kOk);
    ISurface* copy = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, Format::A8R8G8B8, Pool::SystemMem, &copy, nullptr),
              kOk);
    ASSERT_EQ(device->GetRenderTargetData(level, copy), kOk);
    LockedRect locked;
    ASSERT_EQ(copy->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    uint32_t argb = 0;
    std::memcpy(&argb, static_cast<uint8_t*>(locked.bits) + 4 * locked.pitch + 4 * 4, 4);
    copy->UnlockRect();
    expectGrey(argb << 8 | argb >> 24, 188, "a render target of its own");
    copy->Release();
    ASSERT_EQ(device->SetRenderTarget(0, back), kOk);
    back->Release();
    level->Release();
    target->Release();
    ExpectGolden(frame, "srgb_write");
}

// A texture drawn into as a render target (red, with a green quad over its top-left quarter) is then
// sampled over the whole back buffer: the top-left quarter is green, the rest red, rows the right way up.
TEST_F(GlFrameTest, RenderTargetReadBackAsTexture) {
    ASSERT_EQ(device->SetVertexShader(Vs(kPassTexcoordVs)), kOk);
    ASSERT_EQ(device->SetPixelShader(Ps(kConstantPs)), kOk);
    DeclarePositionAnd(DeclUsage::TexCoord);
    ITexture* target = nullptr;
    ASSERT_EQ(device->CreateTexture(32, 32, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, &target,
                                    nullptr),
              kOk);
    ISurface* level = nullptr;
    ISurface* back = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), kOk);
    ASSERT_EQ(device->GetRenderTarget(0, &back), kOk);
    ASSERT_EQ(device->SetRenderTarget(0, level), kOk);
    ASSERT_EQ(device->SetDepthStencilSurface(nullptr), kOk);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFFFF0000, 1.0f, 0), kOk);
    const float green[4] = {0, 1, 0, 1}, none[4] = {0, 0, 0, 0};
    ASSERT_EQ(device->SetPixelShaderConstantF(0, green, 1), kOk);
    DrawQuad(Quad(-1, 1, 0, 0, 0.5f, none));

    // The target's pixels read back through a system-memory copy.
    ISurface* copy = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(32, 32, Format::A8R8G8B8, Pool::SystemMem, &copy, nullptr),
              kOk);
    ASSERT_EQ(device->GetRenderTargetData(level, copy), kOk);
    LockedRect locked;
    ASSERT_EQ(copy->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    auto texel = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, 4);
        return v;
    };
    EXPECT_EQ(texel(4, 4), 0xFF00FF00u);
    EXPECT_EQ(texel(28, 28), 0xFFFF0000u);
    copy->UnlockRect();
    copy->Release();

    ASSERT_EQ(device->SetRenderTarget(0, back), kOk);
    ASSERT_EQ(device->SetPixelShader(Ps(kTexturePs)), kOk);
    ASSERT_EQ(device->SetTexture(0, target), kOk);
    const float uv[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}};
    DrawQuad(Quad(-1, 1, 1, -1, 0.5f, uv));
    ASSERT_EQ(device->SetTexture(0, nullptr), kOk);
    level->Release();
    back->Release();
    target->Release();

    const zorva::test::Image frame = Frame();
    EXPECT_EQ(frame.At(8, 8), kGreen);
    EXPECT_EQ(frame.At(56, 8), kRed);
    EXPECT_EQ(frame.At(8, 56), kRed);
    EXPECT_EQ(frame.At(56, 56), kRed);
    ExpectGolden(frame, "render_target");
}

// A target with automatically generated levels, drawn half green and half red: once its levels are asked
// for, its smallest level (sampled alone over the whole back buffer) is the average of what was drawn.
TEST_F(GlFrameTest, GeneratedLevelsOfADrawnTargetAverageWhatWasDrawn) {
    ASSERT_EQ(device->SetVertexShader(Vs(kPassTexcoordVs)), kOk);
    ASSERT_EQ(device->SetPixelShader(Ps(kConstantPs)), kOk);
    DeclarePositionAnd(DeclUsage::TexCoord);
    ITexture* target = nullptr;
    ASSERT_EQ(device->CreateTexture(32, 32, 0, kUsageRenderTarget | kUsageAutoGenMipmap, Format::A8R8G8B8,
                                    Pool::Default, &target, nullptr),
              kOk);
    ISurface* level = nullptr;
    ISurface* back = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), kOk);
    ASSERT_EQ(device->GetRenderTarget(0, &back), kOk);
    ASSERT_EQ(device->SetRenderTarget(0, level), kOk);
    ASSERT_EQ(device->SetDepthStencilSurface(nullptr), kOk);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFFFF0000, 1.0f, 0), kOk);
    const float green[4] = {0, 1, 0, 1}, none[4] = {0, 0, 0, 0};
    ASSERT_EQ(device->SetPixelShaderConstantF(0, green, 1), kOk);
    DrawQuad(Quad(-1, 1, 0, -1, 0.5f, none));
    ASSERT_EQ(target->SetAutoGenFilterType(kTexFilterLinear), kOk);
    target->GenerateMipSubLevels();

    ASSERT_EQ(device->SetRenderTarget(0, back), kOk);
    ASSERT_EQ(device->SetPixelShader(Ps(kTexturePs)), kOk);
    ASSERT_EQ(device->SetTexture(0, target), kOk);
    ASSERT_EQ(device->SetSamplerState(0, SamplerState::MinFilter, kTexFilterPoint), kOk);
    ASSERT_EQ(device->SetSamplerState(0, SamplerState::MagFilter, kTexFilterPoint), kOk);
    ASSERT_EQ(device->SetSamplerState(0, SamplerState::MipFilter, kTexFilterPoint), kOk);
    ASSERT_EQ(device->SetSamplerState(0, SamplerState::MaxMipLevel, 5), kOk);  // the 1 x 1 level
    const float uv[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}};
    DrawQuad(Quad(-1, 1, 1, -1, 0.5f, uv));
    ASSERT_EQ(device->SetSamplerState(0, SamplerState::MaxMipLevel, 0), kOk);
    ASSERT_EQ(device->SetTexture(0, nullptr), kOk);
    level->Release();
    back->Release();
    target->Release();

    const zorva::test::Image frame = Frame();
    for (const auto& [x, y] : {std::pair{8u, 8u}, std::pair{56u, 56u}}) {
        const uint32_t pixel = frame.At(x, y);
        const int red = static_cast<int>(pixel >> 24), greenValue = static_cast<int>((pixel >> 16) & 0xFF);
        EXPECT_NEAR(red, 128, 2) << Hex(pixel);
        EXPECT_NEAR(greenValue, 128, 2) << Hex(pixel);
        EXPECT_EQ((pixel >> 8) & 0xFF, 0u) << Hex(pixel);
    }
}

// A cube texture of one texel a face, sampled along each axis: six columns of the face colours, +X red,
// -X green, +Y blue, -Y yellow, +Z white, -Z magenta.
TEST_F(GlFrameTest, CubeTextureFaces) {
    ASSERT_EQ(device->SetVertexShader(Vs(kPassTexcoordVs)), kOk);
    ASSERT_EQ(device->SetPixelShader(Ps("ps_3_0\n"
                                        "dcl_texcoord0 v0\n"
                                        "dcl_cube s0\n"
                                        "texld oC0, v0, s0\n")),
              kOk);
    DeclarePositionAnd(DeclUsage::TexCoord);
    ICubeTexture* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(1, 1, 0, Format::A8R8G8B8, Pool::Managed, &cube, nullptr), kOk);
    const uint32_t colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFFFFFF, 0xFFFF00FF};
    for (uint32_t f = 0; f < 6; ++f) {
        LockedRect locked;
        ASSERT_EQ(cube->LockRect(static_cast<CubeFace>(f), 0, &locked, nullptr, 0), kOk);
        std::memcpy(locked.bits, &colours[f], 4);
        ASSERT_EQ(cube->UnlockRect(static_cast<CubeFace>(f), 0), kOk);
    }
    ASSERT_EQ(device->SetTexture(0, cube), kOk);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    const float axes[6][4] = {{1, 0, 0, 0},  {-1, 0, 0, 0}, {0, 1, 0, 0},
                              {0, -1, 0, 0}, {0, 0, 1, 0},  {0, 0, -1, 0}};
    for (int f = 0; f < 6; ++f)
        DrawQuad(
            Quad(Cx(static_cast<float>(f * 10)), 1, Cx(static_cast<float>(f * 10 + 10)), -1, 0.5f, axes[f]));
    ASSERT_EQ(device->SetTexture(0, nullptr), kOk);
    cube->Release();
    const zorva::test::Image frame = Frame();
    const uint32_t expected[6] = {kRed, kGreen, kBlue, kYellow, kWhite, kMagenta};
    for (uint32_t f = 0; f < 6; ++f)
        EXPECT_EQ(frame.At(f * 10 + 5, 32), expected[f]) << "face " << f;
    ExpectGolden(frame, "cube_texture");
}

// Two user clip planes in clip space keep x >= 0 and y <= 0: of a full-screen red quad only the
// bottom-right quarter remains.
TEST_F(GlFrameTest, UserClipPlanes) {
    ASSERT_EQ(device->SetVertexShader(Vs(kPassColorVs)), kOk);
    ASSERT_EQ(device->SetPixelShader(Ps(kColorPs)), kOk);
    DeclarePositionAnd(DeclUsage::Color);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    const float right[4] = {1, 0, 0, 0}, below[4] = {0, -1, 0, 0};
    ASSERT_EQ(device->SetClipPlane(0, right), kOk);
    ASSERT_EQ(device->SetClipPlane(1, below), kOk);
    ASSERT_EQ(device->SetRenderState(RenderState::ClipPlaneEnable, 3), kOk);
    const float red[4] = {1, 0, 0, 1};
    DrawQuad(Quad(-1, 1, 1, -1, 0.5f, red));
    const zorva::test::Image frame = Frame();
    EXPECT_EQ(frame.At(16, 16), kBlack);
    EXPECT_EQ(frame.At(48, 16), kBlack);
    EXPECT_EQ(frame.At(16, 48), kBlack);
    EXPECT_EQ(frame.At(48, 48), kRed);
    ExpectGolden(frame, "clip_planes");
}

// A clip plane on depth keeps Direct3D's meaning: planes see the position the shader wrote, before the
// backend moves depth from 0..1 to OpenGL's -1..1. The plane keeps z <= 0.5: of a red quad at z = 0.4 on the
// left and a green one at z = 0.6 on the right only the red one remains (planes applied after the move
// would keep both, at -0.2 and 0.2).
TEST_F(GlFrameTest, UserClipPlanesOnDepthSeeTheShadersDepth) {
    ASSERT_EQ(device->SetVertexShader(Vs(kPassColorVs)), kOk);
    ASSERT_EQ(device->SetPixelShader(Ps(kColorPs)), kOk);
    DeclarePositionAnd(DeclUsage::Color);
    ASSERT_EQ(device->SetRenderState(RenderState::ZEnable, 0), kOk);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    const float nearHalf[4] = {0, 0, -1, 0.5f};
    ASSERT_EQ(device->SetClipPlane(0, nearHalf), kOk);
    ASSERT_EQ(device->SetRenderState(RenderState::ClipPlaneEnable, 1), kOk);
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    DrawQuad(Quad(-1, 1, 0, -1, 0.4f, red));
    DrawQuad(Quad(0, 1, 1, -1, 0.6f, green));
    const zorva::test::Image frame = Frame();
    EXPECT_EQ(frame.At(16, 32), kRed);
    EXPECT_EQ(frame.At(48, 32), kBlack);
}

// One 16 × 16 quad drawn four times by stream frequencies: each instance moves it by its own offset and
// colours it (red, green, blue, white along the diagonal).
TEST_F(GlFrameTest, InstancedDraws) {
    ASSERT_EQ(device->SetVertexShader(Vs("vs_3_0\n"
                                         "dcl_position v0\n"
                                         "dcl_texcoord0 v1\n"
                                         "dcl_color0 v2\n"
                                         "dcl_position o0\n"
                                         "dcl_color0 o1\n"
                                         "add o0, v0, v1\n"
                                         "mov o1, v2\n")),
              kOk);
    ASSERT_EQ(device->SetPixelShader(Ps(kColorPs)), kOk);
    Declare({{0, 0, DeclType::Float4, DeclMethod::Default, DeclUsage::Position, 0},
             {1, 0, DeclType::Float4, DeclMethod::Default, DeclUsage::TexCoord, 0},
             {1, 16, DeclType::Color, DeclMethod::Default, DeclUsage::Color, 0}});
    const float quad[4][4] = {
        {-1, 1, 0.5f, 1}, {Cx(16), 1, 0.5f, 1}, {-1, Cy(16), 0.5f, 1}, {Cx(16), Cy(16), 0.5f, 1}};
    struct Instance {
        float offset[4];
        uint32_t colour;
    };
    const Instance instances[4] = {{{0, 0, 0, 0}, 0xFFFF0000},
                                   {{0.5f, -0.5f, 0, 0}, 0xFF00FF00},
                                   {{1.0f, -1.0f, 0, 0}, 0xFF0000FF},
                                   {{1.5f, -1.5f, 0, 0}, 0xFFFFFFFF}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    IVertexBuffer* geometry = nullptr;
    IVertexBuffer* perInstance = nullptr;
    IIndexBuffer* ib = nullptr;
    void* data = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof quad, kUsageWriteOnly, 0, Pool::Default, &geometry, nullptr),
              kOk);
    ASSERT_EQ(geometry->Lock(0, 0, &data, 0), kOk);
    std::memcpy(data, quad, sizeof quad);
    ASSERT_EQ(geometry->Unlock(), kOk);
    ASSERT_EQ(device->CreateVertexBuffer(sizeof instances, kUsageWriteOnly, 0, Pool::Default, &perInstance,
                                         nullptr),
              kOk);
    ASSERT_EQ(perInstance->Lock(0, 0, &data, 0), kOk);
    std::memcpy(data, instances, sizeof instances);
    ASSERT_EQ(perInstance->Unlock(), kOk);
    ASSERT_EQ(device->CreateIndexBuffer(sizeof indices, kUsageWriteOnly, Format::Index16, Pool::Default, &ib,
                                        nullptr),
              kOk);
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), kOk);
    std::memcpy(data, indices, sizeof indices);
    ASSERT_EQ(ib->Unlock(), kOk);
    ASSERT_EQ(device->SetStreamSource(0, geometry, 0, 16), kOk);
    ASSERT_EQ(device->SetStreamSource(1, perInstance, 0, sizeof(Instance)), kOk);
    ASSERT_EQ(device->SetStreamSourceFreq(0, kStreamSourceIndexedData | 4), kOk);
    ASSERT_EQ(device->SetStreamSourceFreq(1, kStreamSourceInstanceData | 1), kOk);
    ASSERT_EQ(device->SetIndices(ib), kOk);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    ASSERT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2), kOk);
    ASSERT_EQ(device->SetStreamSourceFreq(0, 1), kOk);
    ASSERT_EQ(device->SetStreamSourceFreq(1, 1), kOk);
    ASSERT_EQ(device->SetStreamSource(0, nullptr, 0, 0), kOk);
    ASSERT_EQ(device->SetStreamSource(1, nullptr, 0, 0), kOk);
    ASSERT_EQ(device->SetIndices(nullptr), kOk);
    geometry->Release();
    perInstance->Release();
    ib->Release();
    const zorva::test::Image frame = Frame();
    EXPECT_EQ(frame.At(8, 8), kRed);
    EXPECT_EQ(frame.At(24, 24), kGreen);
    EXPECT_EQ(frame.At(40, 40), kBlue);
    EXPECT_EQ(frame.At(56, 56), kWhite);
    EXPECT_EQ(frame.At(56, 8), kBlack);
    ExpectGolden(frame, "instanced");
}

uint16_t Half(float f) {
    // Exact for the values used here (0, ±0.5, ±1 and the like).
    if (f == 0.0f) return 0;
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint32_t sign = (bits >> 16) & 0x8000;
    const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
    return static_cast<uint16_t>(sign | static_cast<uint32_t>(exponent) << 10 | ((bits >> 13) & 0x3FF));
}

// Positions and colours as half floats: a cyan quad over the middle half of the frame.
TEST_F(GlFrameTest, HalfFloatVertexData) {
    ASSERT_EQ(device->SetVertexShader(Vs(kPassColorVs)), kOk);
    ASSERT_EQ(device->SetPixelShader(Ps(kColorPs)), kOk);
    Declare({{0, 0, DeclType::Float16x4, DeclMethod::Default, DeclUsage::Position, 0},
             {0, 8, DeclType::Float16x4, DeclMethod::Default, DeclUsage::Color, 0}});
    const float corners[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
    uint16_t vertices[4][8];
    for (int i = 0; i < 4; ++i) {
        const float v[8] = {corners[i][0], corners[i][1], 0.5f, 1, 0, 1, 1, 1};
        for (int k = 0; k < 8; ++k)
            vertices[i][k] = Half(v[k]);
    }
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, vertices, sizeof vertices[0]), kOk);
    const zorva::test::Image frame = Frame();
    EXPECT_EQ(frame.At(32, 32), kCyan);
    EXPECT_EQ(frame.At(16, 16), kCyan);  // the quad's first pixel: D3D's pixel centres
    EXPECT_EQ(frame.At(15, 15), kBlack);
    EXPECT_EQ(frame.At(47, 47), kCyan);
    EXPECT_EQ(frame.At(48, 48), kBlack);
    ExpectGolden(frame, "half_float");
}

// The frame as presented: what the window shows after the gamma ramp.
zorva::test::Image FrontImage(IDevice* device) {
    ISurface* front = nullptr;
    EXPECT_EQ(
        device->CreateOffscreenPlainSurface(kSize, kSize, Format::A8R8G8B8, Pool::SystemMem, &front, nullptr),
        kOk);
    EXPECT_EQ(device->GetFrontBufferData(0, front), kOk);
    zorva::test::Image image = ReadSurface(front);
    front->Release();
    return image;
}

void Present(IDevice* device) {
    ASSERT_EQ(device->EndScene(), kOk);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
}

struct HookFrame {
    uint32_t width = 0, height = 0, calls = 0;
    std::vector<uint8_t> bgrx;
};

void KeepFrame(const uint8_t* bgrx, uint32_t width, uint32_t height, uint32_t pitch, void* user) {
    auto* frame = static_cast<HookFrame*>(user);
    frame->width = width;
    frame->height = height;
    ++frame->calls;
    frame->bgrx.assign(bgrx, bgrx + uint64_t{pitch} * height);
}

// The ramp of swap chain 0 is applied to the frame shown: red inverted, green squared, blue as it is. Every
// pixel shown is the ramp's high byte at the drawn value; the back buffer keeps the drawn values. The
// picture: black in the top left corner shows red 0xFF, yellow in the bottom right shows green 0xFF and no
// red; blue is 0x80 everywhere.
TEST_F(GlFrameTest, GammaRampAppliesToThePresentedFrame) {
    // A quad whose colour runs over every red and green value: in its corners black, red, green and
    // yellow, with blue 0x80.
    auto drawGradient = [&] {
        ASSERT_EQ(device->SetVertexShader(Vs(kPassColorVs)), kOk);
        ASSERT_EQ(device->SetPixelShader(Ps(kColorPs)), kOk);
        DeclarePositionAnd(DeclUsage::Color);
        const float colours[4][4] = {{0, 0, 0.5f, 1}, {1, 0, 0.5f, 1}, {0, 1, 0.5f, 1}, {1, 1, 0.5f, 1}};
        DrawQuad(Quad(-1, 1, 1, -1, 0.5f, colours));
    };
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    drawGradient();
    GammaRamp ramp{};
    for (uint32_t i = 0; i < 256; ++i) {
        ramp.red[i] = static_cast<uint16_t>((255 - i) * 257);
        ramp.green[i] = static_cast<uint16_t>((i * i / 255) << 8 | 0x7F);  // the low byte does not show
        ramp.blue[i] = static_cast<uint16_t>(i * 257);
    }
    device->SetGammaRamp(0, 0, &ramp);
    const zorva::test::Image drawn = Frame();
    HookFrame hooked;
    SetGlPresentHook(&KeepFrame, &hooked);
    Present(device);
    SetGlPresentHook(nullptr, nullptr);
    const zorva::test::Image shown = FrontImage(device);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const uint32_t d = drawn.At(x, y);
            const uint32_t r = d >> 24, g = (d >> 16) & 0xFF, b = (d >> 8) & 0xFF;
            const uint32_t expected =
                (ramp.red[r] >> 8) << 24 | (ramp.green[g] >> 8) << 16 | (ramp.blue[b] >> 8) << 8 | 0xFF;
            ASSERT_EQ(shown.At(x, y), expected) << "at (" << x << ", " << y << ") drawn " << Hex(d);
        }
    EXPECT_EQ(shown.At(0, 0), 0xFF0080FFu);
    // The bottom right pixel, drawn nearly yellow, shows nearly no red and nearly full green.
    EXPECT_LE(shown.At(63, 63) >> 24, 0x08u);
    EXPECT_GE((shown.At(63, 63) >> 16) & 0xFF, 0xF0u);
    // The present hook is given the same shown frame, rows top first, B G R X.
    ASSERT_EQ(hooked.calls, 1u);
    ASSERT_EQ(hooked.width, kSize);
    ASSERT_EQ(hooked.height, kSize);
    for (uint32_t i : {0u, 37u * kSize + 5u, kSize * kSize - 1u}) {
        const uint8_t* p = &hooked.bgrx[i * 4];
        const uint32_t rgba = uint32_t{p[2]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[0]} << 8 | 0xFF;
        EXPECT_EQ(rgba, shown.At(i % kSize, i / kSize)) << i;
    }
    ExpectGolden(shown, "gamma_ramp");

    // Back to the identity ramp: the frame shown is the frame drawn, bit for bit.
    for (uint32_t i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<uint16_t>(i * 257);
    device->SetGammaRamp(0, 0, &ramp);
    drawGradient();
    const zorva::test::Image again = Frame();
    Present(device);
    EXPECT_EQ(FrontImage(device).rgba, again.rgba);
}

// What a present hook sees of each frame: how many it was given, how many without pixels, and the middle
// pixel of the last one with pixels (R G B A).
struct HookNotes {
    uint32_t calls = 0, withoutPixels = 0, middle = 0;
};

void NoteFrame(const uint8_t* bgrx, uint32_t width, uint32_t height, uint32_t pitch, void* user) {
    auto* notes = static_cast<HookNotes*>(user);
    ++notes->calls;
    if (bgrx == nullptr) {
        ++notes->withoutPixels;
        return;
    }
    const uint8_t* p = bgrx + uint64_t{pitch} * (height / 2) + (width / 2) * 4;
    notes->middle = uint32_t{p[2]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[0]} << 8 | 0xFF;
}

// With rasterizing off, from the frame after the present that turned it off, neither clears nor draws of
// any kind (plain and indexed, from memory) change the frame, and the present hook is given the frame
// without pixels (it shows the last frame drawn); turned on again, the next frame is drawn and handed over.
TEST_F(GlFrameTest, FramesAfterRasterizingIsTurnedOffKeepTheLastDrawnPictureAndHandNoPixels) {
    ASSERT_EQ(device->SetVertexShader(Vs(kPassColorVs)), kOk);
    ASSERT_EQ(device->SetPixelShader(Ps(kColorPs)), kOk);
    DeclarePositionAnd(DeclUsage::Color);
    const float cyan[4] = {0, 1, 1, 1};
    const float red[4] = {1, 0, 0, 1};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    auto drawRed = [&] {
        ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFFFFFFFF, 1.0f, 0), kOk);
        const std::vector<Vertex> quad = Quad(-1, 1, 1, -1, 0.5f, red);
        DrawQuad(quad);
        ASSERT_EQ(device->DrawIndexedPrimitiveUP(PrimitiveType::TriangleList, 0, 4, 2, indices,
                                                 Format::Index16, quad.data(), sizeof(Vertex)),
                  kOk);
    };
    HookNotes notes;
    SetGlPresentHook(&NoteFrame, &notes);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    DrawQuad(Quad(-1, 1, 1, -1, 0.5f, cyan));
    SetGlRasterizing(false);
    Present(device);  // drawn: the switch holds from the next frame on
    EXPECT_EQ(notes.calls, 1u);
    EXPECT_EQ(notes.withoutPixels, 0u);
    EXPECT_EQ(notes.middle, kCyan);
    for (int frame = 0; frame < 2; ++frame) {
        drawRed();
        EXPECT_EQ(Frame().At(32, 32), kCyan) << frame;
        Present(device);
    }
    SetGlRasterizing(true);
    drawRed();
    Present(device);  // still undrawn: it turns rasterizing on for the next frame
    EXPECT_EQ(notes.calls, 4u);
    EXPECT_EQ(notes.withoutPixels, 3u);
    EXPECT_EQ(notes.middle, kCyan);
    EXPECT_EQ(FrontImage(device).At(32, 32), kCyan);
    drawRed();
    EXPECT_EQ(Frame().At(32, 32), kRed);
    Present(device);
    SetGlPresentHook(nullptr, nullptr);
    EXPECT_EQ(notes.calls, 5u);
    EXPECT_EQ(notes.withoutPixels, 3u);
    EXPECT_EQ(notes.middle, kRed);
    EXPECT_EQ(FrontImage(device).At(32, 32), kRed);
}

// Undrawn frames leave out a copy that would write what its target already holds: the same copy again with
// neither its source nor its target written since. Every copy whose source or target was written in
// between (by another copy, or by a drawn frame's clear) still lands; read back after each copy, the target
// holds what the copy brings.
TEST_F(GlFrameTest, CopiesInUndrawnFramesLandWheneverTheirSourceOrTargetChanged) {
    struct Target {
        ITexture* texture = nullptr;
        ISurface* level = nullptr;
    };
    auto make = [&](Target& t, uint32_t argb) {
        ASSERT_EQ(device->CreateTexture(8, 8, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default,
                                        &t.texture, nullptr),
                  kOk);
        ASSERT_EQ(t.texture->GetSurfaceLevel(0, &t.level), kOk);
        ASSERT_EQ(device->ColorFill(t.level, nullptr, argb), kOk);
    };
    Target a, b, c, d;
    make(a, 0xFFFF0000);
    make(b, 0xFF000000);
    make(c, 0xFF00FF00);
    make(d, 0xFF0000FF);
    ISurface* copy = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, Format::A8R8G8B8, Pool::SystemMem, &copy, nullptr),
              kOk);
    auto texel = [&](const Target& t) {
        EXPECT_EQ(device->GetRenderTargetData(t.level, copy), kOk);
        LockedRect locked;
        EXPECT_EQ(copy->LockRect(&locked, nullptr, kLockReadOnly), kOk);
        uint32_t argb = 0;
        std::memcpy(&argb, static_cast<uint8_t*>(locked.bits) + 4 * locked.pitch + 4 * 4, 4);
        copy->UnlockRect();
        return argb;
    };
    SetGlRasterizing(false);
    Present(device);  // undrawn from the next frame on
    struct Step {
        Target* from;
        Target* to;
        uint32_t expected;
        const char* what;
    } steps[] = {
        {&a, &b, 0xFFFF0000, "the first copy"},
        {&a, &b, 0xFFFF0000, "the same copy again"},
        {&d, &b, 0xFF0000FF, "another source into the target"},
        {&a, &b, 0xFFFF0000, "the first copy over the target another copy wrote"},
        {&c, &a, 0xFF00FF00, "a copy into the source"},
        {&a, &b, 0xFF00FF00, "the first copy from the source another copy wrote"},
    };
    for (const Step& step : steps) {
        ASSERT_EQ(device->StretchRect(step.from->level, nullptr, step.to->level, nullptr, kTexFilterNone),
                  kOk);
        EXPECT_EQ(texel(*step.to), step.expected) << step.what;
        Present(device);
    }
    // A drawn frame clears the source; the copy in the undrawn frame after it brings the clear's colour.
    SetGlRasterizing(true);
    Present(device);
    ISurface* back = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &back), kOk);
    ASSERT_EQ(device->SetRenderTarget(0, a.level), kOk);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFFFFFFFF, 1.0f, 0), kOk);
    ASSERT_EQ(device->SetRenderTarget(0, back), kOk);
    back->Release();
    SetGlRasterizing(false);
    Present(device);
    ASSERT_EQ(device->StretchRect(a.level, nullptr, b.level, nullptr, kTexFilterNone), kOk);
    EXPECT_EQ(texel(b), 0xFFFFFFFFu) << "the copy after a drawn frame's clear of its source";
    SetGlRasterizing(true);
    copy->Release();
    for (Target* t : {&a, &b, &c, &d}) {
        t->level->Release();
        t->texture->Release();
    }
}

// A re-bless never overwrites the golden: the candidate and a difference picture go beside it, and the
// number of changed pixels is what the reviewer is told.
TEST(GoldenRebless, WritesTheCandidateAndTheDifferenceBesideTheGolden) {
    zorva::test::TempDir dir;
    zorva::test::Image golden;
    golden.width = 4;
    golden.height = 2;
    golden.rgba.assign(4 * 2 * 4, 0x40);
    std::string error;
    ASSERT_TRUE(zorva::test::WritePng(dir / "scene.png", golden, &error)) << error;
    zorva::test::Image frame = golden;
    frame.rgba[(1 * 4 + 2) * 4] = 0x41;  // (2, 1) one step redder
    frame.rgba[0] = 0;                   // (0, 0)
    EXPECT_EQ(zorva::test::WriteGoldenCandidate(dir / "scene.png", frame, &error), 2u);
    EXPECT_TRUE(error.empty()) << error;
    zorva::test::Image kept, written, diff;
    ASSERT_TRUE(zorva::test::ReadPng(dir / "scene.png", &kept, &error)) << error;
    EXPECT_EQ(kept.rgba, golden.rgba);
    ASSERT_TRUE(zorva::test::ReadPng(dir / "scene.new.png", &written, &error)) << error;
    EXPECT_EQ(written.rgba, frame.rgba);
    ASSERT_TRUE(zorva::test::ReadPng(dir / "scene.diff.png", &diff, &error)) << error;
    EXPECT_EQ(diff.At(2, 1), 0xFF00FFFFu);
    EXPECT_EQ(diff.At(0, 0), 0xFF00FFFFu);
    EXPECT_EQ(diff.At(1, 0), 0x101010FFu);
    // Without a golden every pixel counts as changed.
    EXPECT_EQ(zorva::test::WriteGoldenCandidate(dir / "none.png", frame, &error), 8u);
}

// A pixel shader reading its position gets Direct3D 9's: integer coordinates, x right and y down from
// the top row. The colour carries them: red = x / 255, green = y / 255.
TEST_F(GlFrameTest, PixelShadersReadTheirPositionAsDirect3DDoes) {
    ASSERT_EQ(device->SetVertexShader(Vs(kPassColorVs)), kOk);
    ASSERT_EQ(device->SetPixelShader(Ps("ps_3_0\n"
                                        "def c1, 0.0039215686, 0, 0, 1\n"
                                        "dcl vPos.xy\n"
                                        "mul r0.xy, vPos, c1.x\n"
                                        "mov r0.zw, c1.zzzw\n"
                                        "mov oC0, r0\n")),
              kOk);
    DeclarePositionAnd(DeclUsage::Color);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    const float white[4] = {1, 1, 1, 1};
    DrawQuad(Quad(-1, 1, 1, -1, 0.5f, white));
    const zorva::test::Image frame = Frame();
    EXPECT_EQ(frame.At(10, 20), 0x0A1400FFu) << Hex(frame.At(10, 20));
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            ASSERT_EQ(frame.At(x, y), x << 24 | y << 16 | 0xFF) << "at (" << x << ", " << y << ")";
    ExpectGolden(frame, "pixel_position");
}

}  // namespace
}  // namespace gltest
