// The deferred light quads' pixel shaders on the OpenGL device: the shipped deferred_light.psh (local
// lights and directional lights without shadows) drawn over a one-texel G-buffer (an albedo and a view
// depth), with the constants its entry in content/shaders/shaders.json names at the registers it gives
// them, filled as the named generators fill them: the light's pixel block ("gPSLights"), its vertex block
// ("gVSLights", for its world position and axis), "gPSPosCoeff" from the projection and "g_mInverseView".
// The frame shows what a lit pixel gets: the albedo times the light's diffuse colour, faded from the
// drop-off to the cut-off distance and across a spot's cone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compat/gfx/gl/gl.h"
#include "engine/render/scene/light.h"
#include "support/outside_tools.h"
#include "support/png.h"
#include "support/test_paths.h"
#include "tools/content/graphics/shader_cache_tool.h"
#include "tools/content/json.h"

namespace {

using namespace compat::gfx;

constexpr uint32_t kSide = 64;

std::string LsRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The registers the first shaders.json entry drawn with `psFile` gives its pixel constants, by name.
std::vector<std::pair<std::string, uint32_t>> LsPixelRegisters(const std::string& psFile) {
    JsonValue root;
    std::string error;
    EXPECT_TRUE(ParseJson(LsRead(zorva::test::SourceDir() + "/content/shaders/shaders.json"), &root, &error))
        << error;
    std::vector<std::pair<std::string, uint32_t>> out;
    const JsonValue* offline = root.Find("offline");
    const JsonValue* shaders = offline ? offline->Find("shaders") : nullptr;
    if (!shaders) return out;
    for (const JsonValue& entry : shaders->items) {
        const JsonValue* file = entry.Find("ps_file");
        if (!file || file->text != psFile) continue;
        if (const JsonValue* symbols = entry.Find("ps_symbols"))
            for (const JsonValue& s : symbols->items)
                if (!s.Find("set") && !s.Find("sampler"))
                    out.emplace_back(s.Find("name")->text, uint32_t(std::stoul(s.Find("register")->text)));
        break;
    }
    return out;
}

struct LsRgb {
    int r, g, b;
};

class DeferredLightShadingTest : public ::testing::Test {
  protected:
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        // Under the thread sanitizer the frames' fading rings come out up to 9 levels from the fade on
        // either OpenGL driver here (the constants sent are the same as in the plain build, whose frames
        // match within 1.5): the shading is checked in the plain and address-sanitizer builds.
        GTEST_SKIP() << "the fading ring's pixels differ under the thread sanitizer";
#endif
        RegisterGlBackend();
        PresentParameters params;
        params.backBufferWidth = kSide;
        params.backBufferHeight = kSide;
        params.backBufferFormat = Format::X8R8G8B8;
        params.windowed = true;
        params.enableAutoDepthStencil = true;
        params.autoDepthStencilFormat = Format::D24S8;
        params.presentationInterval = kPresentIntervalImmediate;
        ZORVA_REQUIRE_OUTSIDE(Succeeded(CreateDevice("gl", &params, &device)) && device != nullptr,
                              "an OpenGL context (EGL surfaceless on Mesa)",
                              "libegl-mesa0 and libgl1-mesa-dri");
        ASSERT_EQ(device->BeginScene(), kOk);
        ASSERT_EQ(device->SetRenderState(RenderState::ZEnable, kZbFalse), kOk);
    }
    void TearDown() override {
        for (IObject* object : objects)
            object->Release();
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0u) << "the test left device objects alive";
        }
    }

    template <class Shader, class Create>
    Shader* Assemble(const std::string& source, Create create) {
        std::vector<uint32_t> tokens;
        std::string error;
        EXPECT_TRUE(AssembleShader(source, &tokens, &error)) << error;
        Shader* shader = nullptr;
        EXPECT_EQ(create(tokens.data(), static_cast<uint32_t>(tokens.size()), &shader), kOk);
        if (shader) objects.push_back(shader);
        return shader;
    }

    // A one-texel texture of `format` holding `bytes`.
    ITexture* Texel(Format format, const void* bytes, size_t size) {
        ITexture* t = nullptr;
        EXPECT_EQ(device->CreateTexture(1, 1, 1, 0, format, Pool::Managed, &t, nullptr), kOk);
        if (!t) return nullptr;
        objects.push_back(t);
        LockedRect locked;
        EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), kOk);
        std::memcpy(locked.bits, bytes, size);
        EXPECT_EQ(t->UnlockRect(0), kOk);
        return t;
    }

    // Draws the light's quad over a G-buffer of one albedo (8 bits a channel) at one view depth, the
    // camera kCameraZ metres behind the world's origin looking down +z (the light sits at the origin, its
    // axis +z), and reads the frame; an empty image when the quad could not be drawn.
    zorva::test::Image Light(const oxGfxLight& light, const uint8_t (&albedo)[3], float depth) {
        Bind(light, albedo, depth);
        if (HasFatalFailure()) return {};
        return Read();
    }

    void Bind(const oxGfxLight& light, const uint8_t (&albedo)[3], float depth) {
        ASSERT_EQ(device->SetVertexShader(Assemble<IVertexShader>(
                      LsRead(zorva::test::SourceDir() + "/content/shaders/screenquad.vsh"),
                      [this](const uint32_t* t, uint32_t n, auto** s) {
                          return device->CreateVertexShader(t, n, s);
                      })),
                  kOk);
        ASSERT_EQ(device->SetPixelShader(Assemble<IPixelShader>(
                      LsRead(zorva::test::SourceDir() + "/content/shaders/deferred_light.psh"),
                      [this](const uint32_t* t, uint32_t n, auto** s) {
                          return device->CreatePixelShader(t, n, s);
                      })),
                  kOk);
        const uint8_t colour[4] = {albedo[2], albedo[1], albedo[0], 0xFF};  // BGRA in memory
        ASSERT_EQ(device->SetTexture(0, Texel(Format::A8R8G8B8, colour, 4)), kOk);
        ASSERT_EQ(device->SetTexture(2, Texel(Format::R32F, &depth, 4)), kOk);

        // The constants by the names the shader's entry gives them.
        const auto registers = LsPixelRegisters("deferred_light.psh");
        ASSERT_FALSE(registers.empty()) << "no deferred_light.psh entry in shaders.json";
        float pixelBlock[16] = {}, vertexBlock[24] = {};
        light.GetPixelShaderConstants(pixelBlock);
        light.GetVertexShaderConstants(false, vertexBlock, nullptr);
        // Transposed, a register a column, as the generators write matrices: the camera's world matrix,
        // a translation back to z = -cameraZ.
        const float inverseView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -kCameraZ, 0, 0, 0, 1};
        const float posCoeff[4] = {1.0f / kProjX, 1.0f / kProjY, 0, 0};
        std::vector<std::string> missing = {"gPSLights", "gVSLights", "gPSPosCoeff", "g_mInverseView"};
        for (const auto& [name, first] : registers) {
            const float* values = nullptr;
            uint32_t count = 0;
            if (name == "gPSLights") values = pixelBlock, count = 4;
            if (name == "gVSLights") values = vertexBlock, count = 6;
            if (name == "gPSPosCoeff") values = posCoeff, count = 1;
            if (name == "g_mInverseView") values = inverseView, count = 4;
            if (!values) continue;
            ASSERT_EQ(device->SetPixelShaderConstantF(first, values, count), kOk) << name;
            std::erase(missing, name);
        }
        EXPECT_TRUE(missing.empty()) << "the entry names no " << missing.front();

        const VertexElement elements[] = {
            {0, 0, DeclType::Float4, DeclMethod::Default, DeclUsage::Position, 0},
            {0, 16, DeclType::Float4, DeclMethod::Default, DeclUsage::TexCoord, 0},
            kDeclEnd};
        IVertexDeclaration* declaration = nullptr;
        ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), kOk);
        objects.push_back(declaration);
        ASSERT_EQ(device->SetVertexDeclaration(declaration), kOk);
        ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0), kOk);
        // The full-screen quad as the pipeline writes it: texture coordinates 0 at the top left and 1 at
        // the bottom right, moved by half a texel so that each pixel reads its own texel's centre.
        const float h = 0.5f / kSide;
        const float quad[4][8] = {{-1, 1, 0, 1, h, h, 0, 0},
                                  {1, 1, 0, 1, 1 + h, h, 0, 0},
                                  {-1, -1, 0, 1, h, 1 + h, 0, 0},
                                  {1, -1, 0, 1, 1 + h, 1 + h, 0, 0}};
        ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(quad[0])), kOk);
        ASSERT_EQ(device->SetTexture(0, nullptr), kOk);
        ASSERT_EQ(device->SetTexture(2, nullptr), kOk);
    }

    zorva::test::Image Read() {
        zorva::test::Image image;
        ISurface* back = nullptr;
        ISurface* copy = nullptr;
        EXPECT_EQ(device->GetBackBuffer(0, 0, BackBufferType::Mono, &back), kOk);
        EXPECT_EQ(device->CreateOffscreenPlainSurface(kSide, kSide, Format::X8R8G8B8, Pool::SystemMem, &copy,
                                                      nullptr),
                  kOk);
        if (!back || !copy) return image;
        EXPECT_EQ(device->GetRenderTargetData(back, copy), kOk);
        LockedRect locked;
        EXPECT_EQ(copy->LockRect(&locked, nullptr, kLockReadOnly), kOk);
        image.width = image.height = kSide;
        image.rgba.resize(kSide * kSide * 4);
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x) {
                const uint8_t* p = static_cast<const uint8_t*>(locked.bits) + y * locked.pitch + x * 4;
                uint8_t* q = &image.rgba[(y * kSide + x) * 4];
                q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = 0xFF;
            }
        copy->UnlockRect();
        copy->Release();
        back->Release();
        return image;
    }

    static LsRgb At(const zorva::test::Image& image, uint32_t x, uint32_t y) {
        const uint8_t* p = &image.rgba[(y * image.width + x) * 4];
        return {p[0], p[1], p[2]};
    }

    // The world position pixel (x, y) shows at view depth `depth`: the pixel's centre through the
    // projection's scales, then the camera's translation.
    static void WorldOf(uint32_t x, uint32_t y, float depth, float out[3]) {
        const float ndcX = (float(x) + 0.5f) / kSide * 2.0f - 1.0f;
        const float ndcY = 1.0f - (float(y) + 0.5f) / kSide * 2.0f;
        out[0] = ndcX * depth / kProjX;
        out[1] = ndcY * depth / kProjY;
        out[2] = depth - kCameraZ;
    }

    // The projection's x and y scales and the camera's distance behind the origin.
    static constexpr float kProjX = 1.25f, kProjY = 1.0f, kCameraZ = 4.0f;

    IDevice* device = nullptr;
    std::vector<IObject*> objects;
};

oxGfxLightValues LsValues(std::vector<float> diffuse, float dropOff, float cutOff) {
    oxGfxLightValues values;
    std::copy(diffuse.begin(), diffuse.end(), values.diffuse);
    values.distanceDropOff = dropOff;
    values.distanceCutOff = cutOff;
    values.distanceScale[0] = cutOff;
    values.distanceScale[1] = oxGfxLight::RangeScale(cutOff, dropOff);
    return values;
}

// The fade a pixel at distance d gets: full to the drop-off, none from the cut-off, linear between.
float LsFade(float d, float dropOff, float cutOff) {
    return std::fmin(1.0f, std::fmax(0.0f, (cutOff - d) / (cutOff - dropOff)));
}

// A green point light lights green and fades with distance: each pixel of the ground at the light's
// depth (the light at the origin, the ground 4 m in front of the camera through it) is the albedo times
// the light's colour times the fade at its distance from the light, within a step of rounding. The quad
// that lit with the light's strength alone drew grey, and the one without a fade a flat disc.
TEST_F(DeferredLightShadingTest, APointLightLightsWithItsColourFadedOverDistance) {
    oxGfxPointLight lamp;
    const float dropOff = 0.5f, cutOff = 2.5f;
    oxGfxApplyLightValues(lamp, LsValues({0.2f, 1.0f, 0.3f, 1.0f}, dropOff, cutOff));
    const uint8_t albedo[3] = {200, 200, 200};
    const zorva::test::Image frame = Light(lamp, albedo, kCameraZ);
    ASSERT_EQ(frame.width, kSide);

    int checked = 0, faded = 0;
    for (uint32_t y = 0; y < kSide; y += 3)
        for (uint32_t x = 0; x < kSide; x += 3) {
            float p[3];
            WorldOf(x, y, kCameraZ, p);
            const float d = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            const float fade = LsFade(d, dropOff, cutOff);
            const LsRgb c = At(frame, x, y);
            const float expected[3] = {200 * 0.2f * fade, 200 * 1.0f * fade, 200 * 0.3f * fade};
            const int got[3] = {c.r, c.g, c.b};
            for (int k = 0; k < 3; ++k)
                EXPECT_LE(std::fabs(float(got[k]) - expected[k]), 1.5f)
                    << "pixel (" << x << ", " << y << ") " << d << " m from the light, channel " << k;
            faded += fade > 0.05f && fade < 0.95f;
            ++checked;
        }
    EXPECT_GT(faded, checked / 10) << "the pixels checked barely reach the fading ring";

    // On the row through the light: green over red and blue where it lights, and a pixel twice as far
    // (within the ring) is lit less; beyond the cut-off nothing is lit.
    const auto along = [&](float metres) {
        const uint32_t x = uint32_t((metres * kProjX / kCameraZ + 1.0f) * 0.5f * kSide);
        return At(frame, x, kSide / 2);
    };
    const LsRgb near = along(0.6f), far = along(1.2f), out = along(2.8f);
    EXPECT_GT(near.g, near.r + 100);
    EXPECT_GT(near.g, near.b + 80);
    EXPECT_GT(far.g, 0);
    EXPECT_LT(far.g + 30, near.g) << "a pixel twice as far is not lit less";
    EXPECT_EQ(out.g, 0) << "a pixel beyond the cut-off is lit";
}

// A spot lights inside its cone with its colour and not outside it; a directional light (its attenuation
// vector all zeros) lights every pixel unfaded with its colour.
TEST_F(DeferredLightShadingTest, ASpotLightsItsConeAndADirectionalLightLightsEverywhere) {
    struct Case {
        const char* what;
        bool spot;
        std::vector<float> diffuse;
    };
    const Case cases[] = {{"spot", true, {1.0f, 0.5f, 0.25f, 1.0f}},
                          {"directional", false, {0.25f, 0.5f, 1.0f, 1.0f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint8_t albedo[3] = {240, 240, 240};
        // The ground 2 m beyond the light along its axis (+z).
        const float depth = kCameraZ + 2.0f;
        zorva::test::Image frame;
        oxGfxSpotLight spot;
        oxGfxDirectionalLight sun;
        if (c.spot) {
            oxGfxLightValues values = LsValues(c.diffuse, 4.0f, 6.0f);
            values.angularDropOff = 0.6f;  // full angles, in radians
            values.angularCutOff = 0.8f;
            oxGfxApplyLightValues(spot, values);
            frame = Light(spot, albedo, depth);
        } else {
            oxGfxApplyLightValues(sun, LsValues(c.diffuse, 0, 0));
            frame = Light(sun, albedo, depth);
        }
        ASSERT_EQ(frame.width, kSide);
        int inside = 0, outside = 0, wrong = 0;
        for (uint32_t y = 0; y < kSide; y += 2)
            for (uint32_t x = 0; x < kSide; x += 2) {
                float p[3];
                WorldOf(x, y, depth, p);
                const float angle = std::atan2(std::hypot(p[0], p[1]), p[2]);
                float fade = 1.0f;
                if (c.spot) {
                    const float inner = std::cos(0.3f), outer = std::cos(0.4f);
                    fade = std::fmin(1.0f, std::fmax(0.0f, (std::cos(angle) - outer) / (inner - outer)));
                }
                const LsRgb got = At(frame, x, y);
                const float expected[3] = {240 * c.diffuse[0] * fade, 240 * c.diffuse[1] * fade,
                                           240 * c.diffuse[2] * fade};
                wrong += std::fabs(got.r - expected[0]) > 1.5f || std::fabs(got.g - expected[1]) > 1.5f ||
                         std::fabs(got.b - expected[2]) > 1.5f;
                inside += fade >= 1.0f;
                outside += fade <= 0.0f;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(inside, 0);
        if (c.spot) {
            EXPECT_GT(outside, 0) << "the cone covers the whole frame";
        }
    }
}

// The forward path's light pass (the multipass pipeline's multipass_lit.vsh and multipass_light.psh) fades
// its light as the deferred quads do, so that an object lit forward and the ground lit deferred agree: a
// quad in the plane of a green point light (object space is clip space here, the light at its origin)
// shows the material's colour times the light's colour times the fade at each pixel's distance.
TEST_F(DeferredLightShadingTest, TheForwardLightPassFadesAsTheDeferredQuadsDo) {
    ASSERT_EQ(
        device->SetVertexShader(Assemble<IVertexShader>(
            LsRead(zorva::test::SourceDir() + "/content/shaders/multipass_lit.vsh"),
            [this](const uint32_t* t, uint32_t n, auto** s) { return device->CreateVertexShader(t, n, s); })),
        kOk);
    ASSERT_EQ(
        device->SetPixelShader(Assemble<IPixelShader>(
            LsRead(zorva::test::SourceDir() + "/content/shaders/multipass_light.psh"),
            [this](const uint32_t* t, uint32_t n, auto** s) { return device->CreatePixelShader(t, n, s); })),
        kOk);
    oxGfxPointLight lamp;
    const float dropOff = 0.3f, cutOff = 1.0f;
    oxGfxApplyLightValues(lamp, LsValues({0.2f, 1.0f, 0.3f, 1.0f}, dropOff, cutOff));
    float pixelBlock[16] = {}, vertexBlock[24] = {};
    lamp.GetPixelShaderConstants(pixelBlock);
    lamp.GetVertexShaderConstants(true, vertexBlock, nullptr);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float material[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    ASSERT_EQ(device->SetVertexShaderConstantF(0, identity, 4), kOk);  // g_mWorldViewProjection
    std::vector<std::string> missing = {"gMatParams", "gPSLights", "gVSLights"};
    for (const auto& [name, first] : LsPixelRegisters("multipass_light.psh")) {
        const float* values = name == "gMatParams"  ? material
                              : name == "gPSLights" ? pixelBlock
                              : name == "gVSLights" ? vertexBlock
                                                    : nullptr;
        const uint32_t at = name == "gMatParams" ? first + 2 : first;
        const uint32_t count = name == "gPSLights" ? 4 : name == "gVSLights" ? 6 : 1;
        if (!values) continue;
        ASSERT_EQ(device->SetPixelShaderConstantF(at, values, count), kOk) << name;
        std::erase(missing, name);
    }
    EXPECT_TRUE(missing.empty()) << "the entry names no " << missing.front();
    const VertexElement elements[] = {{0, 0, DeclType::Float4, DeclMethod::Default, DeclUsage::Position, 0},
                                      kDeclEnd};
    IVertexDeclaration* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), kOk);
    objects.push_back(declaration);
    ASSERT_EQ(device->SetVertexDeclaration(declaration), kOk);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    const float quad[4][4] = {{-1, 1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1}, {1, -1, 0, 1}};
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(quad[0])), kOk);
    const zorva::test::Image frame = Read();
    ASSERT_EQ(frame.width, kSide);
    int faded = 0;
    for (uint32_t y = 0; y < kSide; y += 3)
        for (uint32_t x = 0; x < kSide; x += 3) {
            // A pixel's centre as the device places it: at its top left corner, as Direct3D 9 does (the
            // deferred quads' texture coordinates carry the half texel instead).
            const float px = float(x) / kSide * 2.0f - 1.0f, py = 1.0f - float(y) / kSide * 2.0f;
            const float fade = LsFade(std::hypot(px, py), dropOff, cutOff);
            const LsRgb c = At(frame, x, y);
            const float expected[3] = {204 * 0.2f * fade, 204 * 1.0f * fade, 204 * 0.3f * fade};
            const int got[3] = {c.r, c.g, c.b};
            for (int k = 0; k < 3; ++k)
                EXPECT_LE(std::fabs(float(got[k]) - expected[k]), 2.0f)
                    << "pixel (" << x << ", " << y << ") channel " << k;
            faded += fade > 0.05f && fade < 0.95f;
        }
    EXPECT_GT(faded, 20) << "the pixels checked barely reach the fading ring";
}

}  // namespace
