/*
 * Checks the particle pipeline by recording the device calls it makes and reading them back, so no
 * picture is compared. The rectangle tests call its static functions alone. The others use a
 * fixture that builds a recording device, a small shader cache and a camera, add display-list
 * sprites with AddPrimitive and then call Render. Init comes first in those tests, and a frame's
 * sprites are gone once Render returns, so new ones are added for the next frame. Counters such as
 * CompositesDrawn run on across frames, while the call log holds what followed its last Clear.
 */
#include "engine/render/pipelines/particles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/records/helpers.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/scene/camera.h"
#include "engine/render/shaders/constants.h"
#include "support/test_support.h"
#include "tests/engine/render/core/shaders/shader_fixture.h"

namespace {

using compat::gfx::Call;
using compat::gfx::CallId;

// z' = z - 0.1, w = z: points with z above 0.1 lie in front of the camera.
Mat44 ParTestProjection() {
    // Vectors are rows here, so r[2] adds z to both z' and w, and r[3] adds the constant -0.1 to
    // z'. A point at z = 4 comes out with z' = 3.9 and w = 4; at z = 0.1 z' is 0, the limit one of
    // the boxes below touches. x and y pass unscaled, which makes x/w simply x/z.
    Mat44 m = kMat44Identity;
    m.r[2] = {0, 0, 1, 1};
    m.r[3] = {0, 0, -0.1f, 0};
    return m;
}

TEST(ParticlesRectangleTest, BoxesInFrontGiveAClampedRectangleOthersNone) {
    // lo and hi are opposite corners of a box before projection; rect is left, top, right and
    // bottom on a scale from -1 to 1.
    struct Case {
        Vec4 lo, hi;
        bool has;
        float rect[4];
    };
    // In the first box x runs from -1/4 to 1/4, while y from -1 to 2 becomes -2/4 = -0.5 at the
    // top and 1/4 = 0.25 at the bottom, since negating swaps the ends. In the second, 100/2 = 50
    // is cut to 1 and y stays at 0.5.
    const Case cases[] = {
        // x/z and y/z; y negated.
        {{-1, -1, 4, 0}, {1, 2, 4, 0}, true, {-0.25f, -0.5f, 0.25f, 0.25f}},
        {{-100, -1, 2, 0}, {100, 1, 2, 0}, true, {-1, -0.5f, 1, 0.5f}},  // clamped
        {{-1, -1, -2, 0}, {1, 1, 4, 0}, false, {}},                      // reaches behind the camera
        {{-1, -1, 0.05f, 0}, {1, 1, 0.1f, 0}, false, {}},                // projected z of 0 or less
        {{0, -1, 4, 0}, {0, 1, 4, 0}, false, {}},                        // no width
    };
    for (const Case& c : cases) {
        float rect[4] = {};
        EXPECT_EQ(oxGfxGenericPipelineParticles::ScreenRectangle(ParTestProjection(), c.lo, c.hi, rect),
                  c.has)
            << c.lo.x << " " << c.lo.z;
        // Where no rectangle is expected the contents of rect are left open, so only the return
        // value counts.
        if (!c.has) continue;
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(rect[i], c.rect[i], 1e-6f) << i;
    }
}

// The whole name is hashed, so a near miss such as VEXO_Sprites must fail although VEXO_Sprite
// passes, and VEXO_Laser must pass although nothing in its name says sprite.
TEST(ParticlesRectangleTest, OnlyTheSpriteShadersAreSprites) {
    for (const char* name :
         {"VEXO_Sprite", "VEXO_SpriteExtinguisher", "VEXO_SpriteFire", "VEXO_SpriteSmoke",
          "VEXO_FireAnimatedSprite", "VEXO_GrassSprite", "VEXO_LightSprite", "VEXO_ParticleSprite",
          "VEXO_PointSpriteZRestore", "oxSpriteFragments", "VEXO_Laser"})
        EXPECT_TRUE(oxGfxGenericPipelineParticles::IsSpriteShader(oxGfxHashcode::FromString(name))) << name;
    for (const char* name : {"VEXO_Gouraud", "VEXO_Sprites", "ScreenQuadShader", ""})
        EXPECT_FALSE(oxGfxGenericPipelineParticles::IsSpriteShader(oxGfxHashcode::FromString(name))) << name;
}

// Minimal shader model 3 sources: the position passes through unchanged and the pixel shader below
// returns opaque white. The tests look at calls and constants, not at colours.
const char* const kParVs = "vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n";
const char* const kParPs = "ps_3_0\ndef c0, 1, 1, 1, 1\nmov oC0, c0\n";
// Samples s0, which is the register that ParManifest gives to the quad's ColorMap symbol.
const char* const kParQuadPs = "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld r0, v0, s0\nmov oC0, r0\n";

// Makes a JSON string by writing each newline as a backslash and an n. Nothing else is escaped, so
// the text must hold no quotes, backslashes or other control characters; the three shader sources
// above meet that.
std::string ParQuoted(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c; ++c)
        out += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    return out + "\"";
}

// Builds the JSON from which BuildCache makes the shader cache. The sprite shader is in it either
// way; the quad's shader joins both lists, shaders and kinds, when withQuad is set. quadSpec must
// be the option value under which the pipeline will look the quad up, or Init finds no composite
// shader.
std::string ParManifest(uint64_t quadSpec, bool withQuad) {
    // Sixteen digits and the terminator take 17 of the 32 bytes. A spec of 1 is written with
    // fifteen leading zeros.
    char key[32];
    std::snprintf(key, sizeof(key), "%016llX", static_cast<unsigned long long>(quadSpec));
    // The sprite's transforms, as the demo's sprite shader declares them.
    std::string shaders = std::string("{\"name\": \"VEXO_Sprite\", \"kind\": 0, \"vs\": ") +
                          ParQuoted(kParVs) + ", \"ps\": " + ParQuoted(kParPs) +
                          ", \"vs_symbols\": [{\"name\": \"g_mWorldView\", \"register\": 0, \"count\": 4}, "
                          "{\"name\": \"g_mProjection\", \"register\": 4, \"count\": 4}]}";
    std::string kinds = "{\"name\": \"VEXO_Sprite\", \"kinds\": 1}";
    if (withQuad) {
        shaders += std::string(", {\"name\": \"ScreenQuadShader\", \"kind\": 0, \"spec\": \"") + key +
                   "\", \"vs\": " + ParQuoted(kParVs) + ", \"ps\": " + ParQuoted(kParQuadPs) +
                   ", \"ps_symbols\": [{\"name\": \"ColorMap\", \"set\": 3, \"register\": 0}]}";
        kinds += ", {\"name\": \"ScreenQuadShader\", \"kinds\": 1}";
    }
    return "{\"offline\": {\"shaders\": [" + shaders + "], \"kinds\": [" + kinds + "]}}";
}

// Sets up the library, the device and the shader cache for one test and takes them down again. It
// also holds the sprites' materials, entries and primitives, because the pipeline is handed bare
// pointers that must stay good until Render has used them.
class ParticlesPipelineTest : public testing::Test {
  protected:
    ParticlesPipelineTest() : ParticlesPipelineTest(true) {}
    // The order matters: PreInit comes before the first g_Gfx manager is touched, the device
    // exists before it is wrapped or given to the resources, and the cache is written before it is
    // read. The checks are EXPECT because googletest's fatal assertions return a value-less
    // result, which a constructor cannot do.
    explicit ParticlesPipelineTest(bool withQuad) {
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        g_GfxLog->Open(logPath.c_str());
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 640;
        params.backBufferHeight = 480;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.windowed = true;
        EXPECT_EQ(compat::gfx::CreateDevice("recording", &params, &raw), compat::gfx::kOk);
        wrapper.WrapDevice(raw);
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        g_GfxRenderTargetManager->screenWidth = 640;
        g_GfxRenderTargetManager->screenHeight = 480;
        // The spec starts at 0 and gets the single option useColorMap = 1, so the cached quad is
        // the variant that reads its colour map.
        uint64_t quadSpec = 0;
        g_GfxSpecManager->SetSpecValue(quadSpec, oxGfxHashcode::FromString("useColorMap").value, 1);
        shadertest::BuildCache(ParManifest(quadSpec, withQuad), dir / "ShaderCache");
        EXPECT_EQ(g_GfxShaderManager->ReadShaderFromCache(dir.Path().c_str(), 0), 0u);
        pipeline = std::make_unique<oxGfxGenericPipelineParticles>();
        pipeline->SetDevice(&wrapper);
        camera.projection = ParTestProjection();
        // The context keeps the camera's address, so a test can still change the camera
        // afterwards, as the draw tests do with its view.
        context.camera = &camera;
        context.viewport.width = 640;
        context.viewport.height = 480;
    }
    // The pipeline goes while the library still stands, the materials return to their pool before
    // Term, and the device is released last. A derived fixture may have reset the pipeline
    // already; the reset here then does nothing.
    ~ParticlesPipelineTest() override {
        pipeline.reset();
        for (oxGfxMaterial* material : materials)
            oxGfxMaterialPool::Release(material);
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        raw->Release();
    }

    compat::gfx::CallLog& Log() { return compat::gfx::AsRecording(raw)->Log(); }

    // A display-list sprite: blended into the separate buffer (alpha blending source SRCALPHA, destination
    // INVSRCALPHA) or straight into the scene (source ONE), with its bounding sphere and cost.
    uint32_t AddSprite(bool offscreen, Vec4 sphere = {0, 0, 4, 1}, float cost = 0.0f,
                       const char* shader = "VEXO_Sprite") {
        oxGfxMaterial* material = oxGfxMaterialPool::Acquire();
        material->shaderName = oxGfxHashcode::FromString(shader);
        // Blend factors are stored one below their device values: the field at bit 4 holds 4 for
        // SRCALPHA (5 on the device) or 1 for ONE (2), and the 5 at bit 8 is INVSRCALPHA (6). The
        // word is 0x90540 for the separate buffer and 0x90510 for the scene, so the source factor
        // alone decides the route.
        material->flags = (1u << 19) | (5u << 8) | ((offscreen ? 4u : 1u) << 4) | (1u << 16);
        // The budget reads a sprite's cost from this parameter; the default of 0 keeps it out of
        // the other tests.
        material->materialParams[3] = cost;
        materials.push_back(material);
        // Held by unique_ptr, so that a growing vector does not move entries that primitives
        // already point to. No vertex or index counts are set, which is why these sprites are
        // expected to add no indexed draws of their own.
        entries.push_back(std::make_unique<oxGfxDisplayListEntry>());
        oxGfxDisplayListEntry* entry = entries.back().get();
        entry->desc.material = material;
        entry->desc.worldTransform = kMat44Identity;
        entry->desc.boundingSphere[0] = sphere.x;
        entry->desc.boundingSphere[1] = sphere.y;
        entry->desc.boundingSphere[2] = sphere.z;
        entry->desc.boundingSphere[3] = sphere.w;
        primitives.push_back(std::make_unique<oxGfxPipelinePrimitiveDisplayList>());
        oxGfxPipelinePrimitiveDisplayList* primitive = primitives.back().get();
        // Every other sprite carries its material only in its entry, as the meta pipeline hands them over.
        primitive->material = primitives.size() % 2 ? material : nullptr;
        primitive->displayList = entry;
        return pipeline->AddPrimitive(primitive);
    }

    struct Composite {
        bool scissor;
        bool blend;  // ONE / SRCALPHA / ADD with blending on at the quad's draw
    };
    // Each draw of the composite quad (the full-screen quad's 8 x 4 grid): the scissor switch and blend
    // states in force at it.
    std::vector<Composite> Composites() {
        std::vector<Composite> out;
        // The states are replayed from the log. They start at 0, so one that was set before the
        // last Log().Clear() is not seen here.
        uint32_t state[256] = {};
        for (const Call& call : Log().Calls()) {
            const std::string line = compat::gfx::ToString(call);
            // rfind from position 0 is a prefix test. The bound keeps larger state numbers out of
            // the array; the highest one read below is 174.
            if (line.rfind("SetRenderState(", 0) == 0 && call.U32At(0) < 256)
                state[call.U32At(0)] = call.U32At(1);
            // An indexed draw can be taken for a quad because AddSprite's entries bring no
            // geometry. State 174 is the scissor switch, 19 and 20 the source and destination
            // blend, 171 the blend operation and 27 the blending switch.
            if (line.rfind("DrawIndexedPrimitive(", 0) == 0)
                out.push_back(
                    {state[174] == 1, state[19] == 2 && state[20] == 5 && state[171] == 1 && state[27] == 1});
        }
        return out;
    }

    // dir stands before logPath because members are initialised in the order of declaration and
    // logPath is made from it.
    zorva::test::TempDir dir;
    std::string logPath = dir / "render.log";
    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
    std::unique_ptr<oxGfxGenericPipelineParticles> pipeline;
    oxGfxViewContext context;
    oxGfxCamera camera;
    std::vector<oxGfxMaterial*> materials;
    std::vector<std::unique_ptr<oxGfxDisplayListEntry>> entries;
    std::vector<std::unique_ptr<oxGfxPipelinePrimitiveDisplayList>> primitives;
};

// The seven accepted sprites go offscreen, offscreen, scene, offscreen, scene, scene, offscreen.
// Neighbouring offscreen sprites share one pass through the separate buffer and a scene sprite
// ends the run, so the runs are sprites 1 and 2, sprite 4 and sprite 7: three composites.
TEST_F(ParticlesPipelineTest, OneCompositePerOffscreenRunWithItsOwnRectangle) {
    ASSERT_EQ(pipeline->Init(), 0u);
    ASSERT_TRUE(pipeline->HasCompositeShader());
    pipeline->offscreenFlag = 1;
    EXPECT_EQ(AddSprite(true, {0, 0, 4, 1}), kGfxPrimitiveTaken);
    EXPECT_EQ(AddSprite(true, {1, 0, 4, 1}), kGfxPrimitiveTaken);
    EXPECT_EQ(AddSprite(false), kGfxPrimitiveTaken);
    // This sphere spans z from 0.5 - 2 = -1.5 to 2.5, so it yields no rectangle and its composite
    // has to be drawn without a scissor.
    EXPECT_EQ(AddSprite(true, {0, 0, 0.5f, 2}), kGfxPrimitiveTaken);  // reaches behind the camera
    EXPECT_EQ(AddSprite(false), kGfxPrimitiveTaken);
    EXPECT_EQ(AddSprite(false), kGfxPrimitiveTaken);
    EXPECT_EQ(AddSprite(true, {0, 0, 8, 1}), kGfxPrimitiveTaken);
    // The blending alone does not make a sprite: with another shader the primitive is declined and
    // the last run keeps its single sprite.
    EXPECT_EQ(AddSprite(true, {0, 0, 4, 1}, 0, "VEXO_Gouraud"), kGfxPrimitiveDeclined);
    // Set-up and Init have logged calls too; emptying the log leaves only this Render's draws and
    // clears to count.
    Log().Clear();
    EXPECT_EQ(pipeline->Render(context), 0u);

    EXPECT_EQ(pipeline->CompositesDrawn(), 3u);
    const std::vector<Composite> composites = Composites();
    ASSERT_EQ(composites.size(), 3u);
    EXPECT_TRUE(composites[0].scissor);
    EXPECT_FALSE(composites[1].scissor) << "the run reaching behind the camera";
    EXPECT_TRUE(composites[2].scissor);
    for (const Composite& c : composites)
        EXPECT_TRUE(c.blend);
    // The separate buffer: cleared to alpha 255 once per run, with the transmittance blend of its alpha.
    uint32_t clears = 0;
    for (const Call& call : Log().Calls())
        if (compat::gfx::ToString(call).rfind("Clear(", 0) == 0) {
            ++clears;
            EXPECT_EQ(call.U32At(3), 0xFF000000u);
        }
    EXPECT_EQ(clears, 3u);
    // One frame only, and the target given back for the next.
    EXPECT_EQ(pipeline->DisplayListRecordCount(), 0u);
    Log().Clear();
    EXPECT_EQ(pipeline->Render(context), 0u);
    EXPECT_TRUE(Composites().empty());
    EXPECT_EQ(AddSprite(true), kGfxPrimitiveTaken);
    EXPECT_EQ(pipeline->Render(context), 0u);
    // The counter runs on: 3 from the first frame, none from the empty one and 1 now.
    EXPECT_EQ(pipeline->CompositesDrawn(), 4u);
}

TEST_F(ParticlesPipelineTest, TheBudgetDropsSpritesFromTheFront) {
    ASSERT_EQ(pipeline->Init(), 0u);
    pipeline->offscreenFlag = 1;
    pipeline->budgetFlag = 1;
    EXPECT_FLOAT_EQ(pipeline->costBudget, 2.0f);
    // Costs from the back: 0.5, 1.0 (1.5), then 1.0 more exceeds 2.0 at the second record: it and the first
    // go, which are the only offscreen ones, so nothing is composited.
    AddSprite(true, {0, 0, 4, 1}, 1.0f);
    AddSprite(true, {0, 0, 4, 1}, 1.0f);
    AddSprite(false, {0, 0, 4, 1}, 1.0f);
    AddSprite(false, {0, 0, 4, 1}, 0.5f);
    // Adding applies no budget. The four records stand until Render makes the cut.
    EXPECT_EQ(pipeline->DisplayListRecordCount(), 4u);
    EXPECT_EQ(pipeline->Render(context), 0u);
    EXPECT_EQ(pipeline->SpritesDropped(), 2u);
    EXPECT_EQ(pipeline->CompositesDrawn(), 0u);

    // Under the budget nothing goes.
    AddSprite(true, {0, 0, 4, 1}, 1.0f);
    AddSprite(false, {0, 0, 4, 1}, 1.0f);
    // 1.0 + 1.0 is exactly the budget of 2.0, and only a sum above it drops anything. The dropped
    // total therefore stays at the 2 of the frame before, and the offscreen sprite gives the first
    // composite.
    EXPECT_EQ(pipeline->Render(context), 0u);
    EXPECT_EQ(pipeline->SpritesDropped(), 2u);
    EXPECT_EQ(pipeline->CompositesDrawn(), 1u);
}

// The debug view's lines, caught where the debug-draw manager would take them.
struct ParLine {
    float a[3], b[3];
    uint32_t colour;
};
// Global because ParCatchLine is installed by its bare address and has no object to store into.
std::vector<ParLine> g_ParLines;
void ParCatchLine(const float a[3], const float b[3], uint32_t colour) {
    // The points are copied, since the arrays belong to the caller and need not outlive the call.
    g_ParLines.push_back({{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, colour});
}

TEST_F(ParticlesPipelineTest, TheDebugViewDrawsEachSpritesBoundsInMagenta) {
    ASSERT_EQ(pipeline->Init(), 0u);
    // The drawer is shared by the whole process, so the earlier one is kept and put back at the
    // end; otherwise later tests would send their lines to g_ParLines.
    const oxGfxDebugLineDrawer previous = g_GfxDebugLineDrawer;
    g_GfxDebugLineDrawer = &ParCatchLine;
    struct Case {
        uint8_t flag;
        size_t lines;  // a sphere is three circles of 16 segments and three axes
    };
    // A sphere takes 3 x 16 + 3 = 51 lines. The third sprite's radius of -1 stands for no bounds,
    // so three sprites give 2 x 51 = 102 lines with the flag on and none with it off.
    for (const Case c : {Case{0, 0}, Case{1, 2 * 51}}) {
        SCOPED_TRACE(c.flag);
        g_ParLines.clear();
        pipeline->boundsFlag = c.flag;
        AddSprite(false, {1, 2, 3, 0.5f});
        AddSprite(true, {0, 0, 4, 1});
        AddSprite(false, {0, 0, 4, -1});  // written without bounds
        EXPECT_EQ(pipeline->Render(context), 0u);
        ASSERT_EQ(g_ParLines.size(), c.lines);
        for (size_t i = 0; i < g_ParLines.size(); ++i) {
            const ParLine& line = g_ParLines[i];
            EXPECT_EQ(line.colour, 0xFFFF00FFu);
            // The first sphere's lines stay within its radius of its centre.
            const float centre[3] = {1, 2, 3};
            // Lines arrive in the order the sprites were added: 0 to 50 belong to the sphere at
            // (1, 2, 3) with radius 0.5, and 51 to 101 to the one at (0, 0, 4) with radius 1.
            const float radius = i < 51 ? 0.5f : 1.0f;
            for (const float* p : {line.a, line.b}) {
                // Null stands for the second sphere, whose centre is filled in below as 0, 0 and
                // 4.
                const float* o = i < 51 ? centre : nullptr;
                const float dx = p[0] - (o ? o[0] : 0), dy = p[1] - (o ? o[1] : 0),
                            dz = p[2] - (o ? o[2] : 4);
                EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), radius + 1e-4f) << i;
            }
        }
    }
    // Counts spheres, not lines, over both cases: none with the flag off, two with it on.
    EXPECT_EQ(pipeline->BoundsDrawn(), 2u);
    g_GfxDebugLineDrawer = previous;
}

// Sprites drawn from the frame's display lists, with the shader library evaluating named constants on
// this device.
class ParticlesDrawTest : public ParticlesPipelineTest {
  protected:
    ParticlesDrawTest() {
        oxGfxRegisterShaderLibrary();
        constants = std::make_unique<oxGfxConstantManager>();
        oxGfxConstantManager::SetRenderContext(&wrapper);
        lists = oxGfxGenericDisplayListManager::GetInstance();
        EXPECT_EQ(lists->Init(32, 4096, 512, raw), 0u);
    }
    ~ParticlesDrawTest() override {
        // This body runs before the base destructor, so the pipeline has to be dropped here, while
        // the constants and lists still exist. The lists end while the device they were given is
        // still held.
        pipeline.reset();
        constants.reset();
        oxGfxUnregisterShaderLibrary();
        lists->Term();
    }
    // One sprite quad of the frame placed at (1, 2, 3), with its material in its entry only.
    oxGfxDisplayListEntry* SpriteQuad(oxGfxMaterial* material) {
        // Four corners of three floats make 48 bytes at a stride of 12; the six indices cut the
        // quad into the triangles 0-1-2 and 0-2-3.
        const float vertices[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        std::memcpy(lists->GetEditVertexData(sizeof(vertices)), vertices, sizeof(vertices));
        for (uint16_t index : {0, 1, 2, 0, 2, 3})
            lists->AppendIndex(index);
        GenericPrimitiveDesc desc{};
        desc.type = 3;  // triangle list
        desc.vertexCount = 4;
        desc.indexCount = 6;
        desc.vertexStride = 12;
        desc.worldTransform = Mat44SetTranslation({1, 2, 3, 1});
        desc.material = material;
        desc.boundingSphere[3] = -1.0f;
        // Vertices and indices go in before the entry is taken, and the frame is begun and
        // uploaded last, so the draw finds finished data. TakeEntry can return null, which is
        // passed on for the caller to assert.
        oxGfxDisplayListEntry* entry = lists->TakeEntry();
        if (entry) oxGfxGenericDisplayListManager::FillEntry(*entry, desc);
        lists->BeginFrame();
        lists->UploadFrame();
        return entry;
    }

    std::unique_ptr<oxGfxConstantManager> constants;
    oxGfxGenericDisplayListManager* lists = nullptr;
};

TEST_F(ParticlesDrawTest, ASpriteDrawsWithItsShadersNamedTransformsUploadedBeforeIt) {
    ASSERT_EQ(pipeline->Init(), 0u);
    oxGfxMaterial* material = oxGfxMaterialPool::Acquire();
    material->shaderName = oxGfxHashcode::FromString("VEXO_Sprite");
    material->flags = (1u << 19) | (5u << 8) | (1u << 4) | (1u << 16);
    materials.push_back(material);
    oxGfxDisplayListEntry* entry = SpriteQuad(material);
    ASSERT_NE(entry, nullptr);
    oxGfxPipelinePrimitiveDisplayList primitive;
    primitive.displayList = entry;
    ASSERT_EQ(pipeline->AddPrimitive(&primitive), kGfxPrimitiveTaken);
    // With an identity view the world-view matrix is the placement itself, which gives the 1, 2
    // and 3 checked below.
    camera.view = kMat44Identity;
    Log().Clear();
    ASSERT_EQ(pipeline->Render(context), 0u);
    // The vertex constants the device held when the sprite was drawn: the world-view transform (the
    // entry's placement, transposed: translation in the last column) at c0 and the camera's projection at
    // c4. Without them the sprite's shader would place it with whatever an earlier draw left there.
    float registers[8][4] = {};
    bool drawn = false;
    // Replays the uploads into a copy of c0 to c7 and stops at the first indexed draw, because
    // constants sent later could not have placed this sprite.
    for (const Call& call : Log().Calls()) {
        if (call.id() == CallId::DrawIndexedPrimitive) {
            drawn = true;
            break;
        }
        if (call.id() != CallId::SetVertexShaderConstantF) continue;
        const uint32_t first = call.U32At(0), count = call.U32At(2);
        const auto bytes = call.BytesAt(1);
        // A register is four floats, 16 bytes. An upload starting at c4 puts its first 16 bytes
        // into registers[4], and anything past c7 is cut off.
        for (uint32_t r = first; r < first + count && r < 8; ++r)
            std::memcpy(registers[r], bytes.data() + 16 * (r - first), 16);
    }
    EXPECT_TRUE(drawn);
    EXPECT_EQ(registers[0][0], 1.0f);
    EXPECT_EQ(registers[0][3], 1.0f) << "world-view translation x";
    EXPECT_EQ(registers[1][3], 2.0f) << "world-view translation y";
    EXPECT_EQ(registers[2][3], 3.0f) << "world-view translation z";
    // c4 to c7 hold the projection's columns. The third is (0, 0, 1, -0.1), which puts -0.1 last
    // in c6; the fourth is (0, 0, 1, 0), which puts 1 and 0 last in c7.
    EXPECT_EQ(registers[6][3], -0.1f) << "projection";
    EXPECT_EQ(registers[7][2], 1.0f) << "projection";
    EXPECT_EQ(registers[7][3], 0.0f) << "projection";
    EXPECT_EQ(pipeline->SpritesDrawn(), 1u);
}

class ParticlesWithoutQuadTest : public ParticlesPipelineTest {
  protected:
    // Passing false leaves ScreenQuadShader out of the manifest; the rest of the set-up is the
    // same.
    ParticlesWithoutQuadTest() : ParticlesPipelineTest(false) {}
};

TEST_F(ParticlesWithoutQuadTest, WithoutTheCompositeShaderEverySpriteGoesStraightIntoTheScene) {
    ASSERT_EQ(pipeline->Init(), 0u);
    EXPECT_FALSE(pipeline->HasCompositeShader());
    pipeline->offscreenFlag = 1;
    AddSprite(true);
    AddSprite(false);
    Log().Clear();
    EXPECT_EQ(pipeline->Render(context), 0u);
    // The test set this flag after Init, so it is the pipeline that has withdrawn it by the end of
    // the frame.
    EXPECT_EQ(pipeline->offscreenFlag, 0u);
    EXPECT_EQ(pipeline->CompositesDrawn(), 0u);
    // The separate buffer is cleared for each run, so a clear in the log would mean it had been
    // used after all.
    for (const Call& call : Log().Calls())
        EXPECT_NE(compat::gfx::ToString(call).rfind("Clear(", 0), 0u);
}

// Switched off (by the game's options or by its configuration) the pipeline draws nothing and drops the
// frame's sprites; with wireframe the sprites are drawn with the wireframe fill mode, solid again after.
TEST_F(ParticlesDrawTest, TheGamesSwitchesTurnTheSpritesOffOrToWireframe) {
    ASSERT_EQ(pipeline->Init(), 0u);
    oxGfxMaterial* material = oxGfxMaterialPool::Acquire();
    material->shaderName = oxGfxHashcode::FromString("VEXO_Sprite");
    material->flags = (1u << 19) | (5u << 8) | (1u << 4) | (1u << 16);
    materials.push_back(material);
    oxGfxPipelinePrimitiveDisplayList primitive;
    // Makes a new frame's quad each time. The one primitive can be reused because the pipeline has
    // dropped its records by then. A failed assertion leaves the lambda, not the test.
    const auto addSprite = [&] {
        primitive.displayList = SpriteQuad(material);
        ASSERT_NE(primitive.displayList, nullptr);
        ASSERT_EQ(pipeline->AddPrimitive(&primitive), kGfxPrimitiveTaken);
    };
    camera.view = kMat44Identity;
    const auto draws = [this] {
        uint32_t count = 0;
        for (const Call& call : Log().Calls())
            count += compat::gfx::ToString(call).rfind("DrawIndexedPrimitive(", 0) == 0 ? 1 : 0;
        return count;
    };
    // The first pass has enabled = 0 and renderingDisabled = 0, the second 1 and 1, so either
    // switch is shown to stop the drawing on its own.
    for (int off = 0; off < 2; ++off) {
        pipeline->enabled = off == 0 ? 0 : 1;
        pipeline->renderingDisabled = off == 1 ? 1 : 0;
        addSprite();
        Log().Clear();
        EXPECT_EQ(pipeline->Render(context), 0u);
        EXPECT_EQ(draws(), 0u) << off;
        EXPECT_EQ(pipeline->DisplayListRecordCount(), 0u) << off;
        EXPECT_EQ(pipeline->FramesSwitchedOff(), uint32_t(off + 1));
    }
    EXPECT_EQ(pipeline->SpritesDrawn(), 0u);
    // The second pass left enabled at 1, so clearing this one switch brings the drawing back.
    pipeline->renderingDisabled = 0;
    pipeline->wireframe = 1;
    addSprite();
    Log().Clear();
    EXPECT_EQ(pipeline->Render(context), 0u);
    EXPECT_EQ(draws(), 1u);
    // The fill mode (render state 8) at the sprite's draw and after the frame.
    constexpr uint32_t kFillMode = 8;
    // fill follows the last value set and begins at solid. atDraw begins at 0, which is no fill
    // mode, so it cannot match unless a draw was seen.
    uint32_t fill = 3, atDraw = 0;
    for (const Call& call : Log().Calls()) {
        const std::string line = compat::gfx::ToString(call);
        if (line.rfind("SetRenderState(", 0) == 0 && call.U32At(0) == kFillMode) fill = call.U32At(1);
        if (line.rfind("DrawIndexedPrimitive(", 0) == 0) atDraw = fill;
    }
    EXPECT_EQ(atDraw, 2u);  // wireframe
    EXPECT_EQ(fill, 3u);    // solid
}

}  // namespace
