// The effect renderers on the OpenGL device, pixel for pixel: a soft-bordered laser beam, an electric arc's
// oriented strip and a ribbon trailing a point that swings over the ground, drawn over the demo ground as
// the effects batch draws them: the vertices and indices the writers leave in the batch's frame (layout D),
// the laser shader of the shader cache (content/shaders/laser.vsh and .psh) with the view's transforms in
// the registers the cache's manifest gives them, and the render states of the demo's laser material
// (DEMO_LASER.MAT from the demo bank) set by the engine's material-state setter: depth tested but not
// written, no culling, additive blending by source alpha. The ground under them is the demo ground's
// colour map (DEMO_GROUND.png) under its material's diffuse colour, written with depth. The picture:
// green ground with patches of earth up to the horizon under the clear colour; the red beam 4 m across
// the view 1 m up, orange where it adds to the green, its long edges and both ends fading into the
// ground; the cyan arc zigzagging in front of it half a metre up, pale where it adds to the ground; and
// the pink ribbon bending over the ground in front of both, widest and brightest at its head on the
// right, turning blue, thinning and fading out towards its tail on the left.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compat/gfx/gl/gl.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/scene/camera.h"
#include "game/effects/ribbons/ribbons.h"
#include "game/effects/strips/laser_render.h"
#include "game/effects/strips/strip_render.h"
#include "support/outside_tools.h"
#include "support/png.h"
#include "support/test_paths.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/graphics/shader_cache_tool.h"
#include "tools/content/json.h"

namespace {

using namespace compat::gfx;

constexpr uint32_t kWidth = 256, kHeight = 144;
constexpr uint32_t kLinearFilter = 2;  // the device's linear texture filter

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class EffectsGoldenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterGlBackend();
        PresentParameters params;
        params.backBufferWidth = kWidth;
        params.backBufferHeight = kHeight;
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
        ASSERT_TRUE(g_MemoryLib.Init());
        memoryStarted = true;
        ASSERT_EQ(oxGfxGenericLib::PreInit(), 0u);
        libraryStarted = true;
        lists.Init(16, 256 * 1024, 64 * 1024);
        batch.Create();
        batch.SetEnabled(true);
    }

    void TearDown() override {
        CRibbonManager::Term();
        if (cache) cache->Release();
        delete cache;
        for (IObject* object : objects)
            object->Release();
        if (libraryStarted) oxGfxGenericLib::Term();
        if (memoryStarted) {
            EXPECT_TRUE(g_MemoryLib.Term());
        }
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0u) << "the test left device objects alive";
        }
    }

    // The demo bank's record of the named material, loaded as the game loads it.
    void LoadMaterial(const std::string& name, oxGfxMaterial* material) {
        JsonValue bank;
        std::string error;
        ASSERT_TRUE(ParseJson(ReadText(zorva::test::SourceDir() + "/content/banks/zorva/zorva__gfx.json"),
                              &bank, &error))
            << error;
        const JsonValue* tree = nullptr;
        if (const JsonValue* entries = bank.Find("entries"))
            for (const JsonValue& entry : entries->items) {
                const JsonValue* entryName = entry.Find("name");
                if (entryName && entryName->text == name) tree = entry.Find("tree");
            }
        ASSERT_NE(tree, nullptr) << name;
        XmbTree record;
        ASSERT_TRUE(XmbTreeFromJson(*tree, &record, &error)) << error;
        images.emplace_back();
        ASSERT_TRUE(WriteXmbImage(record, false, &images.back(), &error)) << error;
        ASSERT_EQ(
            material->LoadFromNode(oxXMBNode::InitFromBuffer(images.back().data(), images.back().size()),
                                   *g_GfxResourceManager),
            0u);
    }

    template <class Shader, class Create>
    Shader* Assemble(const std::string& source, Create create) {
        std::vector<uint32_t> tokens;
        std::string error;
        EXPECT_TRUE(AssembleShader(source, &tokens, &error)) << error;
        Shader* shader = nullptr;
        EXPECT_EQ(create(tokens.data(), static_cast<uint32_t>(tokens.size()), &shader), kOk);
        return shader;
    }
    IVertexShader* Vs(const std::string& source) {
        IVertexShader* shader = Assemble<IVertexShader>(
            source,
            [this](const uint32_t* t, uint32_t n, auto** s) { return device->CreateVertexShader(t, n, s); });
        if (shader) objects.push_back(shader);
        return shader;
    }
    IPixelShader* Ps(const std::string& source) {
        IPixelShader* shader = Assemble<IPixelShader>(
            source,
            [this](const uint32_t* t, uint32_t n, auto** s) { return device->CreatePixelShader(t, n, s); });
        if (shader) objects.push_back(shader);
        return shader;
    }
    IVertexDeclaration* Declaration(std::vector<VertexElement> elements) {
        elements.push_back(kDeclEnd);
        IVertexDeclaration* declaration = nullptr;
        EXPECT_EQ(device->CreateVertexDeclaration(elements.data(), &declaration), kOk);
        if (declaration) objects.push_back(declaration);
        return declaration;
    }

    // The view's world-to-view and projection matrices in registers c0 and c4, as the shaders' named
    // parameters write them (each matrix transposed: a register per column).
    void SetViewConstants() {
        Mat44 view = camera.view, projection = camera.projection;
        Mat44TransposeInPlace(view);
        Mat44TransposeInPlace(projection);
        ASSERT_EQ(device->SetVertexShaderConstantF(0, &view.r[0].x, 4), kOk);
        ASSERT_EQ(device->SetVertexShaderConstantF(4, &projection.r[0].x, 4), kOk);
    }

    // The demo ground: a 120 m square at height 0 around the camera, its colour map once every 3 m.
    void DrawGround() {
        zorva::test::Image map;
        std::string error;
        ASSERT_TRUE(zorva::test::ReadPng(zorva::test::SourceDir() + "/content/banks/zorva/DEMO_GROUND.png",
                                         &map, &error))
            << error;
        ITexture* texture = nullptr;
        ASSERT_EQ(device->CreateTexture(map.width, map.height, 1, 0, Format::A8R8G8B8, Pool::Managed,
                                        &texture, nullptr),
                  kOk);
        objects.push_back(texture);
        LockedRect locked;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), kOk);
        for (uint32_t y = 0; y < map.height; ++y)
            for (uint32_t x = 0; x < map.width; ++x) {
                const uint8_t* p = &map.rgba[(y * map.width + x) * 4];
                uint8_t* q = static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4;
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
                q[3] = 0xFF;
            }
        ASSERT_EQ(texture->UnlockRect(0), kOk);

        oxGfxMaterial ground;
        LoadMaterial("Data\\Build\\Materials\\DEMO_GROUND.MAT", &ground);
        ASSERT_EQ(device->SetVertexShader(Vs("vs_3_0\n"
                                             "dcl_position v0\n"
                                             "dcl_texcoord0 v1\n"
                                             "dcl_position o0\n"
                                             "dcl_texcoord0 o1\n"
                                             "m4x4 r0, v0, c0\n"
                                             "m4x4 o0, r0, c4\n"
                                             "mov o1, v1\n")),
                  kOk);
        ASSERT_EQ(device->SetPixelShader(Ps("ps_3_0\n"
                                            "dcl_texcoord0 v0\n"
                                            "dcl_2d s0\n"
                                            "texld r0, v0, s0\n"
                                            "mul oC0, r0, c0\n")),
                  kOk);
        ASSERT_EQ(device->SetPixelShaderConstantF(0, ground.diffuse, 1), kOk);
        ASSERT_EQ(device->SetVertexDeclaration(
                      Declaration({{0, 0, DeclType::Float3, DeclMethod::Default, DeclUsage::Position, 0},
                                   {0, 12, DeclType::Float2, DeclMethod::Default, DeclUsage::TexCoord, 0}})),
                  kOk);
        SetViewConstants();
        ASSERT_EQ(device->SetTexture(0, texture), kOk);
        ASSERT_EQ(device->SetSamplerState(0, SamplerState::MinFilter, kLinearFilter), kOk);
        ASSERT_EQ(device->SetSamplerState(0, SamplerState::MagFilter, kLinearFilter), kOk);
        SetupMaterialBlendStates(*cache, ground.flags);
        struct GroundVertex {
            float x, y, z, u, v;
        };
        const GroundVertex quad[4] = {
            {-60, 0, -60, 0, 0}, {-60, 0, 60, 0, 40}, {60, 0, -60, 40, 0}, {60, 0, 60, 40, 40}};
        ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(GroundVertex)), kOk);
        ASSERT_EQ(device->SetTexture(0, nullptr), kOk);
    }

    // Every record the effects batch holds, drawn from the frame's vertices and indices with the laser
    // shader and the record's material states.
    void DrawEffectsBatch() {
        ASSERT_EQ(
            device->SetVertexShader(Vs(ReadText(zorva::test::SourceDir() + "/content/shaders/laser.vsh"))),
            kOk);
        ASSERT_EQ(
            device->SetPixelShader(Ps(ReadText(zorva::test::SourceDir() + "/content/shaders/laser.psh"))),
            kOk);
        // Layout D: position, texture coordinate, colour, normal.
        ASSERT_EQ(device->SetVertexDeclaration(
                      Declaration({{0, 0, DeclType::Float3, DeclMethod::Default, DeclUsage::Position, 0},
                                   {0, 12, DeclType::Float2, DeclMethod::Default, DeclUsage::TexCoord, 0},
                                   {0, 20, DeclType::Color, DeclMethod::Default, DeclUsage::Color, 0},
                                   {0, 24, DeclType::Float3, DeclMethod::Default, DeclUsage::Normal, 0}})),
                  kOk);
        SetViewConstants();
        const oxGfxDisplayListFrame& frame = lists.EditFrame();
        for (const oxGfxDisplayListEntry* record : batch.Records()) {
            const GenericPrimitiveDesc& desc = record->desc;
            ASSERT_NE(desc.material, nullptr);
            SetupMaterialBlendStates(*cache, desc.material->flags);
            const bool list = desc.type == kPrimitiveTriangleList;
            ASSERT_TRUE(list || desc.type == kPrimitiveTriangleStrip) << desc.type;
            ASSERT_EQ(
                device->DrawIndexedPrimitiveUP(
                    list ? PrimitiveType::TriangleList : PrimitiveType::TriangleStrip, 0, desc.vertexCount,
                    list ? desc.indexCount / 3 : desc.indexCount - 2, frame.indices + desc.indexStart,
                    Format::Index16, frame.vertices + desc.vertexStart, sizeof(CGenericDisplayListVertex)),
                kOk);
        }
    }

    // The back buffer as the frame shows it, opaque RGBA.
    zorva::test::Image Frame() {
        ISurface* back = nullptr;
        ISurface* copy = nullptr;
        zorva::test::Image image;
        EXPECT_EQ(device->GetBackBuffer(0, 0, BackBufferType::Mono, &back), kOk);
        EXPECT_EQ(device->CreateOffscreenPlainSurface(kWidth, kHeight, Format::X8R8G8B8, Pool::SystemMem,
                                                      &copy, nullptr),
                  kOk);
        EXPECT_EQ(device->GetRenderTargetData(back, copy), kOk);
        LockedRect locked;
        EXPECT_EQ(copy->LockRect(&locked, nullptr, kLockReadOnly), kOk);
        image.width = kWidth;
        image.height = kHeight;
        image.rgba.resize(kWidth * kHeight * 4);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint8_t* p = static_cast<const uint8_t*>(locked.bits) + y * locked.pitch + x * 4;
                uint8_t* q = &image.rgba[(y * kWidth + x) * 4];
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
                q[3] = 0xFF;
            }
        copy->UnlockRect();
        copy->Release();
        back->Release();
        return image;
    }

    // Compares the frame with the golden beside this test pixel for pixel. With ZORVA_UPDATE_GOLDENS set,
    // the candidate and its difference are written beside the golden, which stays.
    void ExpectGolden(const zorva::test::Image& frame, const std::string& name) {
        const std::string path =
            zorva::test::SourceDir() + "/tests/game/effects/strips/golden/" + name + ".png";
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
                    char text[64];
                    std::snprintf(text, sizeof text, "%08X, the golden %08X", frame.At(x, y),
                                  golden.At(x, y));
                    FAIL() << name << ": pixel (" << x << ", " << y << ") is " << text << "; the frame is in "
                           << actual;
                }
    }

    IDevice* device = nullptr;
    oxGfxPCCachedDevice* cache = nullptr;
    std::vector<IObject*> objects;
    std::vector<std::vector<uint8_t>> images;
    bool memoryStarted = false;
    bool libraryStarted = false;
    oxGfxGenericDisplayListManager lists;
    CGenericDisplayList batch{lists, BatchLayout::D};
    oxGfxCamera camera;
};

TEST_F(EffectsGoldenTest, ABeamAnArcStripAndARibbonOverTheDemoGround) {
    cache = new oxGfxPCCachedDevice(device);
    oxGfxMaterial laser;
    LoadMaterial("Data\\Build\\Materials\\DEMO_LASER.MAT", &laser);
    ASSERT_EQ(laser.flags >> 19 & 1, 1u) << "the laser material blends";
    ASSERT_EQ(laser.flags >> 17 & 1, 0u) << "and writes no depth";

    camera.aspect = float(kWidth) / float(kHeight);
    camera.nearPlane = 0.1f;
    camera.farPlane = 100.0f;
    BuildLookAtMatrix(camera, {0, 1.5f, 3.8f, 1}, {0, 0.6f, 0, 1}, {0, 1, 0, 0});
    camera.UpdateProjection();

    // The beam: 4 m across the view, 1 m up, 0.1 m wide with 0.04 m soft edges and 0.6 m fades at its ends.
    CLaserBeamBlock beam;
    beam.material = &laser;
    beam.radius = 0.1f;
    beam.borderBottomTop = 0.04f;
    beam.borderFrom = beam.borderTo = 0.6f;
    beam.color0 = beam.color1 = 0xFF2020FFu;  // red
    DrawLaserBeam(batch, camera.world, {-2, 1, 0, 1}, {2, 1, 0, 1}, beam);
    ASSERT_EQ(batch.Records().size(), 1u) << "the beam";

    // The arc: nine points zigzagging 0.5 m up in front of the beam, each facing the camera along its
    // segment's direction.
    CStripPoint arc[9];
    for (int i = 0; i < 9; ++i) {
        const float x = -1.6f + 0.4f * float(i), y = 0.5f + (i % 2 ? 0.25f : -0.05f);
        const float dy = (i % 2 ? -0.3f : 0.3f);
        arc[i] = {{x, y, 1.2f, 1}, {0.4f, dy, 0, 0}, 0.04f, 1.0f, float(i) / 8.0f, 0xFFFFE040u, 0};
    }
    DrawOrientedStrip(batch, camera.world, &laser, arc, 8);
    ASSERT_EQ(batch.Records().size(), 2u) << "the arc";

    // The ribbon: a point swinging over the ground on a half circle of 1.2 m for 1.2 s at 30 frames a
    // second, its points living 1.5 s and narrowing from 0.12 m to nothing.
    CRibbonManager::Init();
    ASSERT_TRUE(CRibbonManager::IsInitialised());
    CRibbonDesc desc;
    desc.directMaterial = &laser;
    desc.lifeTime = 1.5f;
    desc.startWidth = 0.12f;
    desc.endWidth = 0.0f;
    desc.maxSegmentLength = 0.15f;
    desc.useAngularLimit = 0;
    desc.startColor = {1, 0.3f, 0.9f, 1};
    desc.endColor = {0.3f, 0.2f, 1, 0};
    CRibbon* ribbon = CRibbonManager::CreateRibbon(&desc);
    ASSERT_NE(ribbon, nullptr);
    for (int frame = 0; frame <= 36; ++frame) {
        const float angle = 3.14159265f * float(frame) / 36.0f;
        ribbon->PushPosition({-1.2f * std::cos(angle), 0.15f, 2.0f - 1.2f * std::sin(angle), 0});
        if (frame < 36) CRibbonManager::Update(1.0f / 30.0f);
    }
    CRibbonManager::Render(batch, camera.world.r[3]);
    ASSERT_EQ(batch.Records().size(), 3u) << "the beam, the arc and the ribbon";

    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF405060u, 1.0f, 0), kOk);
    DrawGround();
    DrawEffectsBatch();
    ASSERT_EQ(device->EndScene(), kOk);
    const zorva::test::Image frame = Frame();
    ExpectGolden(frame, "effect_renderers");
}

}  // namespace
