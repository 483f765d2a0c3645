// A device of the OpenGL backend for golden-frame tests: a small off-screen back buffer, shaders assembled
// by the content tool, quads drawn from memory, and frames compared pixel for pixel with stored PNGs.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "compat/gfx/gl/gl.h"
#include "support/outside_tools.h"
#include "support/png.h"
#include "support/test_paths.h"
#include "tools/content/graphics/shader_cache_tool.h"

namespace gltest {

using namespace compat::gfx;

constexpr uint32_t kSize = 64;

// 0xRRGGBBAA of opaque colours, as the frame reads.
constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0x00FF00FF, kBlue = 0x0000FFFF, kWhite = 0xFFFFFFFF,
                   kBlack = 0x000000FF, kYellow = 0xFFFF00FF, kMagenta = 0xFF00FFFF, kCyan = 0x00FFFFFF;

inline std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// A kSize-square system-memory surface of 32-bit pixels (BGRA in memory) as an RGBA image, opaque.
inline zorva::test::Image ReadSurface(ISurface* surface) {
    zorva::test::Image image;
    LockedRect locked;
    EXPECT_EQ(surface->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    image.width = kSize;
    image.height = kSize;
    image.rgba.resize(kSize * kSize * 4);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const uint8_t* p = static_cast<const uint8_t*>(locked.bits) + y * locked.pitch + x * 4;
            uint8_t* q = &image.rgba[(y * kSize + x) * 4];
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = 0xFF;
        }
    surface->UnlockRect();
    return image;
}

class GlFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterGlBackend();
        PresentParameters params;
        params.backBufferWidth = kSize;
        params.backBufferHeight = kSize;
        params.backBufferFormat = Format::X8R8G8B8;
        params.windowed = true;
        params.enableAutoDepthStencil = true;
        params.autoDepthStencilFormat = Format::D24S8;
        params.presentationInterval = kPresentIntervalImmediate;
        ZORVA_REQUIRE_OUTSIDE(Succeeded(CreateDevice("gl", &params, &device)) && device != nullptr,
                              "an OpenGL context (EGL surfaceless on Mesa)",
                              "libegl-mesa0 and libgl1-mesa-dri");
        const std::string renderer = GlRendererOf(device);
        if (renderer.find("llvmpipe") == std::string::npos) {
            GTEST_SKIP() << "golden frames are exact on Mesa's llvmpipe only; this context's renderer is \""
                         << renderer << "\"";
        }
        ASSERT_EQ(device->BeginScene(), kOk);
        // Tests that test depth turn it on; the others draw whatever the depth buffer holds.
        ASSERT_EQ(device->SetRenderState(RenderState::ZEnable, kZbFalse), kOk);
    }

    void TearDown() override {
        for (IVertexShader* s : vertexShaders)
            s->Release();
        for (IPixelShader* s : pixelShaders)
            s->Release();
        if (declaration != nullptr) declaration->Release();
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0u) << "a test left device objects alive";
        }
    }

    IVertexShader* Vs(const std::string& source) {
        std::vector<uint32_t> tokens;
        std::string error;
        EXPECT_TRUE(AssembleShader(source, &tokens, &error)) << error;
        IVertexShader* shader = nullptr;
        EXPECT_EQ(device->CreateVertexShader(tokens.data(), static_cast<uint32_t>(tokens.size()), &shader),
                  kOk);
        vertexShaders.push_back(shader);
        return shader;
    }

    IPixelShader* Ps(const std::string& source) {
        std::vector<uint32_t> tokens;
        std::string error;
        EXPECT_TRUE(AssembleShader(source, &tokens, &error)) << error;
        IPixelShader* shader = nullptr;
        EXPECT_EQ(device->CreatePixelShader(tokens.data(), static_cast<uint32_t>(tokens.size()), &shader),
                  kOk);
        pixelShaders.push_back(shader);
        return shader;
    }

    void Declare(std::vector<VertexElement> elements) {
        elements.push_back(kDeclEnd);
        if (declaration != nullptr) declaration->Release();
        ASSERT_EQ(device->CreateVertexDeclaration(elements.data(), &declaration), kOk);
        ASSERT_EQ(device->SetVertexDeclaration(declaration), kOk);
    }

    // Position (x, y, z, w) and a 4-float attribute: a texture coordinate or a colour.
    struct Vertex {
        float x, y, z, w;
        float a, b, c, d;
    };

    // A quad over the clip-space rectangle (left, top) - (right, bottom), y up, drawn clockwise on screen.
    static std::vector<Vertex> Quad(float left, float top, float right, float bottom, float z,
                                    const float (&attr)[4][4]) {
        return {{left, top, z, 1, attr[0][0], attr[0][1], attr[0][2], attr[0][3]},
                {right, top, z, 1, attr[1][0], attr[1][1], attr[1][2], attr[1][3]},
                {left, bottom, z, 1, attr[2][0], attr[2][1], attr[2][2], attr[2][3]},
                {right, bottom, z, 1, attr[3][0], attr[3][1], attr[3][2], attr[3][3]}};
    }
    static std::vector<Vertex> Quad(float left, float top, float right, float bottom, float z,
                                    const float (&attr)[4]) {
        const float all[4][4] = {{attr[0], attr[1], attr[2], attr[3]},
                                 {attr[0], attr[1], attr[2], attr[3]},
                                 {attr[0], attr[1], attr[2], attr[3]},
                                 {attr[0], attr[1], attr[2], attr[3]}};
        return Quad(left, top, right, bottom, z, all);
    }

    // Pixel rectangle (x0, y0) - (x1, y1) of the 64 × 64 frame in clip space.
    static float Cx(float x) { return x / kSize * 2.0f - 1.0f; }
    static float Cy(float y) { return 1.0f - y / kSize * 2.0f; }

    void DrawQuad(const std::vector<Vertex>& quad) {
        ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad.data(), sizeof(Vertex)), kOk);
    }

    // The position-and-attribute layout: the attribute as the usage given.
    void DeclarePositionAnd(DeclUsage usage) {
        Declare({{0, 0, DeclType::Float4, DeclMethod::Default, DeclUsage::Position, 0},
                 {0, 16, DeclType::Float4, DeclMethod::Default, usage, 0}});
    }

    // The back buffer as the frame shows it.
    zorva::test::Image Frame() {
        ISurface* back = nullptr;
        ISurface* copy = nullptr;
        EXPECT_EQ(device->GetBackBuffer(0, 0, BackBufferType::Mono, &back), kOk);
        EXPECT_EQ(device->CreateOffscreenPlainSurface(kSize, kSize, Format::X8R8G8B8, Pool::SystemMem, &copy,
                                                      nullptr),
                  kOk);
        EXPECT_EQ(device->GetRenderTargetData(back, copy), kOk);
        zorva::test::Image image = ReadSurface(copy);
        copy->Release();
        back->Release();
        return image;
    }

    // Compares the frame with tests/compat/gfx/gl/golden/<name>.png pixel for pixel. With
    // ZORVA_UPDATE_GOLDENS set, the candidate and its difference are written beside the golden (which
    // stays), and a changed frame fails until the golden is replaced by hand.
    void ExpectGolden(const zorva::test::Image& frame, const std::string& name) {
        const std::string path = zorva::test::SourceDir() + "/tests/compat/gfx/gl/golden/" + name + ".png";
        std::string error;
        if (zorva::test::UpdatingGoldens()) {
            const uint64_t changed = zorva::test::WriteGoldenCandidate(path, frame, &error);
            EXPECT_TRUE(error.empty()) << error;
            EXPECT_EQ(changed, 0u) << name << ": review " << name << ".diff.png, then replace the golden";
            return;
        }
        zorva::test::Image golden;
        ASSERT_TRUE(zorva::test::ReadPng(path, &golden, &error)) << error;
        ASSERT_EQ(golden.width, frame.width);
        ASSERT_EQ(golden.height, frame.height);
        for (uint32_t y = 0; y < frame.height; ++y)
            for (uint32_t x = 0; x < frame.width; ++x)
                if (golden.At(x, y) != frame.At(x, y)) {
                    const std::string actual = zorva::test::BinaryDir() + "/" + name + ".actual.png";
                    zorva::test::WritePng(actual, frame, &error);
                    FAIL() << name << ": pixel (" << x << ", " << y << ") is " << Hex(frame.At(x, y))
                           << ", the golden " << Hex(golden.At(x, y)) << "; the frame is in " << actual;
                }
    }

    IDevice* device = nullptr;
    IVertexDeclaration* declaration = nullptr;
    std::vector<IVertexShader*> vertexShaders;
    std::vector<IPixelShader*> pixelShaders;
};

// Passes the position and the first texture coordinate (or colour) through.
constexpr char kPassTexcoordVs[] =
    "vs_3_0\n"
    "dcl_position v0\n"
    "dcl_texcoord0 v1\n"
    "dcl_position o0\n"
    "dcl_texcoord0 o1\n"
    "mov o0, v0\n"
    "mov o1, v1\n";
constexpr char kPassColorVs[] =
    "vs_3_0\n"
    "dcl_position v0\n"
    "dcl_color0 v1\n"
    "dcl_position o0\n"
    "dcl_color0 o1\n"
    "mov o0, v0\n"
    "mov o1, v1\n";
constexpr char kTexturePs[] =
    "ps_3_0\n"
    "dcl_texcoord0 v0\n"
    "dcl_2d s0\n"
    "texld oC0, v0, s0\n";
constexpr char kColorPs[] =
    "ps_3_0\n"
    "dcl_color0 v0\n"
    "mov oC0, v0\n";
// The colour of constant c0.
constexpr char kConstantPs[] =
    "ps_3_0\n"
    "mov oC0, c0\n";

}  // namespace gltest
