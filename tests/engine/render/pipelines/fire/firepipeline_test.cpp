/*
 * Checks the fire pipeline on a recording device, whose log of device calls a test can search for
 * what was set and in which order. The plain tests call static helpers for map sizes, colour words
 * and screen boxes; the fixture tests build a small shader cache, create the pipeline and run
 * whole frames. A frame adds particles, swaps the write and read halves, clears the log and runs
 * the three render steps, so positions in the log count from the render side's first call. A fake
 * composition, made through a factory that is set before the pipeline is initialised, notes the
 * log's length whenever the pipeline calls it, which places those moments among the logged draws.
 */
#include "engine/render/pipelines/fire/firepipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <memory>
#include <string>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/fire/burningmesh.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/scene/camera.h"
#include "support/test_support.h"
#include "tests/engine/render/core/shaders/shader_fixture.h"

namespace {

using compat::gfx::Call;

// Each side is halved and rounded up to a power of two: 1280 x 720 gives 640 x 360 and so 1024 x
// 512. A side that already fits is kept, as with 1024 halved to 512. The level count is the base
// two logarithm of the smaller side, 9 for 512 and 8 for 256. An empty back buffer still gives a 1
// x 1 map with no levels.
TEST(FirePipelineSizesTest, MapsArePowersOfTwoOfHalfTheBackBuffer) {
    struct Case {
        uint32_t w, h, mapW, mapH, levels;
    };
    const Case cases[] = {
        {1280, 720, 1024, 512, 9}, {1024, 768, 512, 512, 9}, {640, 360, 512, 256, 8},
        {2, 2, 1, 1, 0},           {0, 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        uint32_t w = 0, h = 0, levels = 0;
        oxGfxPipelineFire::MapSize(c.w, c.h, &w, &h, &levels);
        EXPECT_EQ(w, c.mapW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.mapH) << c.w << "x" << c.h;
        EXPECT_EQ(levels, c.levels) << c.w << "x" << c.h;
    }
}

// A component is scaled by 255 and the fraction dropped: 0.5 gives 127.5 and so 0x7F, 0.25 gives
// 63.75 and so 0x3F, 0.1 gives 25.5 and so 0x19. With x lowest and the fourth component on top the
// word is 0x193F7FFF.
TEST(FirePipelineSizesTest, ClearColoursKeepXInTheLowByteAndSmokeIsOpaque) {
    oxGfxPipelineFire pipeline;
    oxGfxFireRenderColours colours;
    const float c[4] = {1.0f, 0.5f, 0.25f, 0.1f};
    for (int i = 0; i < 4; ++i)
        colours.fire[i] = colours.smoke[i] = c[i];
    EXPECT_EQ(oxGfxPipelineFire::ColourWord(c), 0x193F7FFFu);
    // The swap is what takes the clear colours over. Smoke is given the same four numbers as fire,
    // yet its top byte comes out as 0xFF and not 0x19, so the alpha passed for smoke has no
    // effect.
    pipeline.SwapBuffers(colours);
    EXPECT_EQ(pipeline.FireClear(), 0x193F7FFFu);
    EXPECT_EQ(pipeline.SmokeClear(), 0xFF3F7FFFu);
    // Out of range and not a number stay inside their byte.
    const float odd[4] = {2.0f, -1.0f, std::nanf(""), 1.0f};
    // 2.0 is held at 0xFF and -1.0 at 0. The not-a-number also has to end as 0 by a test of its
    // own or a suitable comparison, since converting it to an integer is undefined in C++.
    EXPECT_EQ(oxGfxPipelineFire::ColourWord(odd), 0xFF0000FFu);
}

// z' = z - 0.1, w = z: points with z above 0.1 lie in front of the camera.
Mat44 FireTestProjection() {
    // Points are row vectors here: row 2 carries z into both z' and w, and row 3 adds the -0.1. x
    // and y pass unchanged, so after the divide a point at x = 1, z = 4 lands at 0.25, and the
    // expected values below can be worked out by hand.
    Mat44 m = kMat44Identity;
    m.r[2] = {0, 0, 1, 1};
    m.r[3] = {0, 0, -0.1f, 0};
    return m;
}

// The two helpers differ on a box wholly behind the camera: BoxOffScreen reports it as off, while
// HeatRectangle gives the whole screen for it. The rectangle alone therefore does not tell whether
// there is something to draw.
TEST(FirePipelineSizesTest, TheHeatRectangleIsTheBoxOnScreenOrTheWholeScreenWhenItReachesBehind) {
    struct Case {
        Vec4 lo, hi;
        float rect[4];
    };
    struct Off {
        Vec4 lo, hi;
        bool off;
    };
    // A box is off when all of it lies beyond one side of the view. With x from 20 to 30 and z
    // from 4 to 5 the smallest projected x is 20 / 5 = 4, past the edge at 1. The last box has
    // corners past all four sides, but no single side has the whole box beyond it, so it stays on.
    const Off offs[] = {
        {{-1, -1, 4, 1}, {1, 2, 4, 1}, false},     {{-1, -1, -3, 1}, {1, 1, -2, 1}, true},  // wholly behind
        {{-1, -1, -2, 1}, {1, 1, 4, 1}, false},     // partly behind: it may reach the screen
        {{20, -1, 4, 1}, {30, 1, 5, 1}, true},      // right of the view
        {{-1, -30, 4, 1}, {1, -20, 5, 1}, true},    // below it
        {{-30, -30, 4, 1}, {30, 30, 5, 1}, false},  // around it
    };
    for (const Off& o : offs)
        EXPECT_EQ(oxGfxPipelineFire::BoxOffScreen(FireTestProjection(), o.lo, o.hi), o.off)
            << o.lo.x << " " << o.lo.z;
    // The order is left, top, right, bottom, with y turned to point down. The first box has y from
    // -1 to 2 at z = 4, so its top is -2 / 4 = -0.5 and its bottom 1 / 4 = 0.25. In the second,
    // -100 / 2 = -50 is held at -1. Once a corner is behind the camera its divide by w gives no
    // usable position, so the whole screen is taken.
    const Case cases[] = {
        {{-1, -1, 4, 1}, {1, 2, 4, 1}, {-0.25f, -0.5f, 0.25f, 0.25f}},  // top = -max y
        {{-100, -1, 2, 1}, {100, 1, 2, 1}, {-1, -0.5f, 1, 0.5f}},       // clamped
        {{-1, -1, -3, 1}, {1, 1, -2, 1}, {-1, -1, 1, 1}},               // behind the camera
        {{-1, -1, -2, 1}, {1, 1, 4, 1}, {-1, -1, 1, 1}},                // reaching behind it
    };
    for (const Case& c : cases) {
        float rect[4] = {};
        oxGfxPipelineFire::HeatRectangle(FireTestProjection(), c.lo, c.hi, rect);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(rect[i], c.rect[i], 1e-6f) << c.lo.z << " " << i;
    }
}

// The tests read device calls and not pixels, so the shaders do next to nothing. What matters is
// the samplers they declare: kQuadPs reads s0, kTwoMapPs reads s0 and s1, and the register numbers
// in the manifest have to agree with these.
const char* const kFireVs = "vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n";
const char* const kFirePs = "ps_3_0\ndef c0, 1, 1, 1, 1\nmov oC0, c0\n";
const char* const kQuadPs = "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld r0, v0, s0\nmov oC0, r0\n";
const char* const kTwoMapPs =
    "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ndcl_2d s1\ntexld r0, v0, s0\ntexld r1, v0, s1\nadd r0, r0, r1\n"
    "mov oC0, r0\n";

// Makes a JSON string of shader text. The line break is the one character escaped, so the text
// must hold no quote, backslash or other control character.
std::string Quoted(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c; ++c)
        out += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    return out + "\"";
}

// Writes the JSON that the fixture turns into its shader cache. Entries may share a name and are
// then told apart by their options, so a further variant of a shader needs an entry of its own.
std::string FireManifest() {
    auto shader = [](const char* name, const char* ps, const std::string& options, const char* extra = "") {
        return std::string("{\"name\": \"") + name + "\", \"kind\": 0, \"vs\": " + Quoted(kFireVs) +
               ", \"ps\": " + Quoted(ps) + ", \"options\": {" + options + "}" + extra + "}";
    };
    std::string shaders;
    // Each string starts with its own comma because it continues the options begun with "noMRT"
    // and "userType8". Each turn also ends in a comma, which is why the next shader is appended
    // without one and the later ones bring theirs.
    for (const char* depth :
         {"", ", \"noMRT_DepthMap\": 1", ", \"noMRT_DepthMap\": 1, \"lowPrecisionRT\": 1"})
        shaders +=
            shader("VEXO_SpriteFire", kFirePs, std::string("\"noMRT\": 1, \"userType8\": 1") + depth) + ", ";
    shaders += shader("ScreenQuadShader", kQuadPs, "\"nbUV\": 1, \"useColorMap\": 1",
                      ", \"ps_symbols\": [{\"name\": \"ColorMap\", \"set\": 3, \"register\": 0}]");
    // The spray: plain, and with "haveFire" reading the fire pipeline's two maps.
    shaders += ", " + shader("VEXO_SpriteExtinguisher", kFirePs, "\"userType8\": 4");
    shaders += ", " + shader("VEXO_SpriteExtinguisher", kTwoMapPs, "\"haveFire\": 1, \"userType8\": 4",
                             ", \"ps_symbols\": [{\"name\": \"FireZMap\", \"set\": 3, \"register\": 0}, "
                             "{\"name\": \"FireColorMap\", \"set\": 3, \"register\": 1}]");
    // The burning brushes' embers: position and colour.
    shaders += ", " + shader("VEXO_FireEmber", "ps_3_0\ndcl_color v0\nmov oC0, v0\n", "\"nbPrelight\": 1");
    // The "kinds" number is a mask with one bit per shader kind. All shaders above are of kind 0,
    // so each name gets bit 0, the value 1.
    return "{\"offline\": {\"shaders\": [" + shaders +
           "], \"kinds\": [{\"name\": \"VEXO_SpriteFire\", \"kinds\": 1}, {\"name\": \"ScreenQuadShader\", "
           "\"kinds\": 1}, {\"name\": \"VEXO_SpriteExtinguisher\", \"kinds\": 1}, {\"name\": "
           "\"VEXO_FireEmber\", "
           "\"kinds\": 1}]}}";
}

// A composition that notes what the pipeline hands it.
struct FakeFirePostFx final : oxGfxFirePostFx {
    // The fake is made inside the pipeline, so tests reach it through this pointer. The destructor
    // clears it without looking which fake it names: a second fake has to be made after the first
    // is gone, or the pointer would be null while one still lives.
    static FakeFirePostFx* last;
    FakeFirePostFx() { last = this; }
    ~FakeFirePostFx() override { last = nullptr; }
    uint32_t Init(uint32_t levels, uint8_t low) override {
        mipLevels = levels;
        lowPrecision = low;
        return 0;
    }
    // The log's length is also the index the next device call will get. A call with a smaller
    // index than the noted number came before this moment, one with an equal or larger index after
    // it. Until a test sets the calls function the number is 0.
    void PrepareFrame(const float rect[4], bool fire, bool smoke, bool heat) override {
        prepared = {fire, smoke, heat};
        std::copy(rect, rect + 4, preparedRect);
        preparedAtCall = calls ? calls() : 0;
    }
    // Keeps bare pointers without a reference. After the frame they can be compared but must not
    // be followed, as the targets go back to the pool. onFlush runs last, when the fields are
    // filled and the pipeline is still inside this call.
    uint32_t AfterFlush(oxGfxPCDevice*, const void*, bool fire, bool smoke, bool heat,
                        oxGfxPCRenderTarget* const* firePair, oxGfxPCRenderTarget* const* smokePair,
                        oxGfxPCRenderTarget* spare) override {
        flushed = {fire, smoke, heat};
        maps[0] = firePair[0];
        maps[1] = firePair[1];
        maps[2] = smokePair[0];
        maps[3] = smokePair[1];
        maps[4] = spare;
        flushedAtCall = calls ? calls() : 0;
        ++frames;
        if (onFlush) onFlush();
        return 0;
    }
    void Release() override { ++releases; }
    struct Flags {
        bool fire = false, smoke = false, heat = false;
    } prepared, flushed;
    float preparedRect[4] = {};
    oxGfxPCRenderTarget* maps[5] = {};
    uint32_t mipLevels = 0, frames = 0, releases = 0;
    // Starts at 2, which equals neither 0 nor 1, so the comparison in the tests fails if Init was
    // not called.
    uint8_t lowPrecision = 2;
    size_t preparedAtCall = 0, flushedAtCall = 0;
    std::function<size_t()> calls;
    std::function<void()> onFlush;  // runs while the frame's maps are held
};
FakeFirePostFx* FakeFirePostFx::last = nullptr;

// Builds a full render setup on a 1280 x 720 recording device for each test. Frame drives the
// pipeline, Lines turns the log into text and Find searches it.
class FirePipelineTest : public testing::Test {
  protected:
    FirePipelineTest() {
        oxGfxSetFirePostFxFactory([]() -> oxGfxFirePostFx* { return new FakeFirePostFx; });
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        g_GfxLog->Open(logPath.c_str());
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 1280;
        params.backBufferHeight = 720;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.windowed = true;
        EXPECT_EQ(compat::gfx::CreateDevice("recording", &params, &raw), compat::gfx::kOk);
        wrapper.WrapDevice(raw);
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        g_GfxRenderTargetManager->screenWidth = 1280;
        g_GfxRenderTargetManager->screenHeight = 720;
        // The manifest becomes cache files in the test's own directory, which are then read back.
        // This comes before the pipeline is created, since its passes draw with these shaders.
        shadertest::BuildCache(FireManifest(), dir / "ShaderCache");
        EXPECT_EQ(g_GfxShaderManager->ReadShaderFromCache(dir.Path().c_str(), 0), 0u);
        pipeline = std::make_unique<oxGfxPipelineFire>();
        pipeline->SetDevice(&wrapper);
        // The entries belong to kinds 1 to 4 in turn, so kind k sits at index k - 1, and here only
        // the fire, kind 1, gets a count. It is set before Init, as in the spray test below.
        pipeline->counts = {64, 0, 0, 0};
        EXPECT_EQ(pipeline->Init(), 0u);
        EXPECT_NE(FakeFirePostFx::last, nullptr);
        if (FakeFirePostFx* fake = FakeFirePostFx::last)
            fake->calls = [this] { return Log().Calls().size(); };
        camera.projection = FireTestProjection();
        context.camera = &camera;
        context.viewport.width = 1280;
        context.viewport.height = 720;
        material = static_cast<oxGfxMaterial*>(g_GfxResourceManager->CreateUnregisteredResource(
            oxGfxHashcode(0x42414E4B), oxGfxMaterial::kType, oxGfxHashcode::FromString("FLAME")));
        material->AddRef();
        // No bank loads this material, so its loaded bit is set by hand. The reference taken above
        // is the fixture's own and is given back in the destructor.
        material->SetStateBits(kGfxResourceLoaded);
        material->shaderName = oxGfxHashcode::FromString("VEXO_SpriteFire");
        material->flags = (1u << 19) | (1u << 8) | (4u << 4);  // additive
    }
    ~FirePipelineTest() override {
        // The pipeline goes first, while the material, the managers and the device it works with
        // still exist. The factory is cleared because it is set outside the fixture and would
        // carry over into later tests. The device goes last, since the log is reached through it.
        pipeline.reset();
        oxGfxSetFirePostFxFactory(nullptr);
        ReleaseGfxResource(material);
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        raw->Release();
    }

    compat::gfx::CallLog& Log() { return compat::gfx::AsRecording(raw)->Log(); }

    // One frame: n particles appended on the game side, the swap, then the render thread's three steps.
    void Frame(uint32_t n) {
        // Particle i stands at z = 4 + i, so all are in front of the camera. The vector lives
        // until Frame returns, so the descriptor's pointer stays valid through the render steps
        // too.
        std::vector<oxGfxParticle> particles(n);
        for (uint32_t i = 0; i < n; ++i) {
            particles[i] = {};
            particles[i].position[2] = 4.0f + float(i);
            particles[i].width = particles[i].height = 1.0f;
        }
        system.material = material;
        system.worldReady = 1;
        oxGfxParticleDrawDescriptor d;
        d.system = &system;
        d.count = n;
        d.particles = particles.data();
        static const float kWhite[4] = {1, 1, 1, 1};
        // With n = 0 this call adds no particles, but the swap and the render steps still run,
        // which is how the tests make an idle frame or carry a pending change across.
        if (n) {
            EXPECT_EQ(pipeline->AddParticles(d, 1, kWhite), 0u);
        }
        // The swap makes what was added readable for the render steps. Clearing the log between
        // the two leaves only the render side's calls in it, with index 0 for the first. Render is
        // skipped when PreRender returns something other than 0; PostRender runs in either case.
        pipeline->SwapBuffers(colours);
        Log().Clear();
        if (pipeline->PreRender(context) == 0) pipeline->Render(context);
        pipeline->PostRender(context);
    }
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        for (const Call& call : Log().Calls())
            out.push_back(compat::gfx::ToString(call));
        return out;
    }
    // rfind with position 0 can match only at the start of a line, so this is a test for a prefix.
    // A miss gives npos, the largest size_t, so an EXPECT_LT on the result fails for an absent
    // call just as for a late one.
    static size_t Find(const std::vector<std::string>& lines, const std::string& start, size_t from = 0) {
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(start, 0) == 0) return i;
        return std::string::npos;
    }

    // Has to stay ahead of logPath, which is built from it: members are initialised in the order
    // of their declaration.
    zorva::test::TempDir dir;
    std::string logPath = dir / "render.log";
    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
    std::unique_ptr<oxGfxPipelineFire> pipeline;
    oxGfxViewContext context;
    oxGfxCamera camera;
    oxGfxParticleSystem system;
    oxGfxMaterial* material = nullptr;
    oxGfxFireRenderColours colours;
};

// Each search starts from the step found before it, so the order of the passes is tested along
// with their presence.
TEST_F(FirePipelineTest, AFireFrameClearsThePositionMapDrawsItsDepthWithMaxThenClearsAndDrawsTheFireMap) {
    EXPECT_EQ(pipeline->MapWidth(), 1024u);
    EXPECT_EQ(pipeline->MapHeight(), 512u);
    colours.fire[0] = 1.0f;  // red: 0x000000FF
    Frame(3);
    ASSERT_EQ(pipeline->FramesDrawn(), 1u);
    EXPECT_EQ(pipeline->LastFrame().quads[0], 3u);
    EXPECT_EQ(pipeline->LastFrame().targets, 2u);  // the fire map and the position map
    const std::vector<std::string> lines = Lines();
    const size_t positionClear = Find(lines, "Clear(");
    ASSERT_NE(positionClear, std::string::npos);
    // The device takes its clear colour as alpha, red, green, blue: opaque black.
    EXPECT_NE(lines[positionClear].find(", " + std::to_string(0xFF000000u) + ","), std::string::npos)
        << lines[positionClear];
    const size_t depthDraw = Find(lines, "DrawIndexedPrimitive(", positionClear);
    ASSERT_NE(depthDraw, std::string::npos);
    // Searched from the position map's clear, so a maximum set before that clear does not count.
    const size_t maxBlend = Find(lines, "SetRenderState(171, 5)", positionClear);
    EXPECT_LT(maxBlend, depthDraw) << "the depth pass keeps the maximum";
    const size_t fireClear = Find(lines, "Clear(", depthDraw);
    ASSERT_NE(fireClear, std::string::npos);
    // "FireRTColor" red, x in the word's low byte, reaches the device as red.
    EXPECT_NE(lines[fireClear].find(", " + std::to_string(0x00FF0000u) + ","), std::string::npos)
        << lines[fireClear];
    const size_t colourDraw = Find(lines, "DrawIndexedPrimitive(", fireClear);
    ASSERT_NE(colourDraw, std::string::npos);
    // The composition prepares the frame before the passes and is handed this frame's fire and position
    // maps after them, with the frame's flags; the maps are those of the mip levels the maps have.
    FakeFirePostFx* fake = FakeFirePostFx::last;
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(fake->mipLevels, 9u);
    EXPECT_EQ(fake->lowPrecision, pipeline->LowPrecision() ? 1 : 0);
    EXPECT_EQ(fake->frames, 1u);
    // Equality is allowed here and not in the next check: with a noted length of 5, the call at
    // index 5 came afterwards, and a draw at index 5 is in the log only once the length is 6.
    EXPECT_LE(fake->preparedAtCall, positionClear);
    EXPECT_GT(fake->flushedAtCall, colourDraw);
    EXPECT_TRUE(fake->prepared.fire && fake->flushed.fire);
    EXPECT_FALSE(fake->flushed.smoke || fake->flushed.heat);
    EXPECT_NE(fake->maps[0], nullptr);
    EXPECT_NE(fake->maps[1], nullptr);
    EXPECT_NE(fake->maps[0], fake->maps[1]);
    // Without smoke and heat the smoke pair and the spare stay null, which agrees with the two
    // targets counted above.
    EXPECT_EQ(fake->maps[2], nullptr);
    EXPECT_EQ(fake->maps[3], nullptr);
    EXPECT_EQ(fake->maps[4], nullptr);
    // The targets went back to the pool after the frame.
    EXPECT_EQ(pipeline->TargetFailures(), 0u);
}

// A 3 x 3 grid on the ground whose middle point has burnt out.
class EmberBrush final : public IFireBrushRenderView {
  public:
    EmberBrush() {
        desc.rows = desc.columns = 3;
        desc.emberMaterial = 0x4D41540000000001ull;
        desc.maxEmberTime = 6.0f;
        // Points are numbered row by row, so the middle one is 1 * 3 + 1 = 4.
        cells[4].state = 5;
        for (auto& c : cells)
            c.reference = 1.0f, c.value = 1.0f;
    }
    const oxGfxFireBrushDesc* Desc() const override { return &desc; }
    // Bit 0 of k steps one column on and bit 1 one row on: cell (1, 1) with k = 3 gives x = 2 and
    // z = 4 + 2 = 6. The added 4 keeps the grid in front of the camera.
    Vec4 CellCorner(uint32_t r, uint32_t c, uint32_t k) const override {
        return {float(c + (k & 1u)), 0.0f, 4.0f + float(r + (k >> 1)), 1.0f};
    }
    Vec4 CellNormal(uint32_t, uint32_t) const override { return {0, 1, 0, 0}; }
    oxGfxFireCellView PointCell(uint32_t i) const override { return cells[i]; }
    oxGfxFireBrushStats Stats() const override { return {}; }
    // Returned by reference, so a caller can store the start of the fade in the brush. GameTime
    // stays at 0, so no time passes for the embers however many frames run.
    float& FadeStart() override { return fadeStart; }
    float GameTime() const override { return 0.0f; }
    oxGfxFireBrushDesc desc;
    oxGfxFireCellView cells[9];
    float fadeStart = 0.0f;
};

// The brush's address names its mesh in each call. Changes cross over at swaps: after the first
// frame the mesh exists but an update still returns 1, after the second an update is accepted with
// 0, and the third frame draws it.
TEST_F(FirePipelineTest, ABurningBrushsEmberMeshIsCommittedAtTheFrameStartThenDrawnUntilItIsRemoved) {
    EmberBrush brush;
    ASSERT_EQ(pipeline->AddBurningBrush(&brush), 0u);
    Frame(0);  // the swap hands the builder over, the render side commits it
    EXPECT_EQ(pipeline->EmberMeshCount(), 1u);
    EXPECT_EQ(pipeline->UpdateBurningBrush(&brush), 1u) << "seen from the next swap on";
    Frame(0);
    ASSERT_EQ(pipeline->UpdateBurningBrush(&brush), 0u);
    Frame(0);  // the flip hands the update over: uploaded and drawn, though no particle burns
    EXPECT_EQ(pipeline->ActiveEmberMeshCount(), 1u);
    EXPECT_EQ(pipeline->EmberMeshesDrawn(), 1u);
    const std::vector<std::string> lines = Lines();
    // Nine points, eight triangles, with blending over the scene.
    const size_t draw = Find(lines, "DrawIndexedPrimitive(");
    ASSERT_NE(draw, std::string::npos);
    // 3 x 3 points enclose 2 x 2 squares of two triangles each, which gives the nine vertices and
    // eight triangles in the call.
    EXPECT_NE(lines[draw].find("0, 0, 9, 0, 8"), std::string::npos) << lines[draw];
    float remaining = 0, fade = 0;
    EXPECT_TRUE(pipeline->BurningBrushEmber(&brush, &remaining, &fade));
    EXPECT_FLOAT_EQ(remaining, 1.0f);
    // Fire rendering off: nothing drawn, the mesh kept.
    pipeline->renderingEnabled = 0;
    pipeline->UpdateBurningBrush(&brush);
    Frame(0);
    // The count runs on across frames: it still holds the earlier draw, and the log shows that
    // this frame added none.
    EXPECT_EQ(pipeline->EmberMeshesDrawn(), 1u);
    EXPECT_EQ(Find(Lines(), "DrawIndexedPrimitive("), std::string::npos);
    pipeline->renderingEnabled = 1;
    // The brush is a local and dies before the fixture's pipeline, so its mesh is removed here,
    // and the frame after it carries the removal to the render side.
    ASSERT_EQ(pipeline->RemoveBurningBrush(&brush), 0u);
    Frame(0);
    EXPECT_EQ(pipeline->EmberMeshCount(), 0u);
    EXPECT_EQ(Find(Lines(), "DrawIndexedPrimitive("), std::string::npos);
}

TEST_F(FirePipelineTest, AnIdleFrameTakesNoTargetAndTheReadHalvesAreEmptyAfterADrawnOne) {
    Frame(0);
    EXPECT_EQ(pipeline->FramesDrawn(), 0u);
    EXPECT_EQ(Find(Lines(), "Clear("), std::string::npos);
    EXPECT_EQ(Find(Lines(), "SetRenderTarget("), std::string::npos);
    Frame(2);
    EXPECT_EQ(pipeline->FramesDrawn(), 1u);
    // Set takes the kind and not an index from 0, so 1 is the fire that Frame adds.
    EXPECT_EQ(pipeline->Set(1).ReadQuads(), 0u);
    // A frame that added nothing after it draws nothing: the halves do not replay the last frame.
    Frame(0);
    EXPECT_EQ(pipeline->FramesDrawn(), 1u);
}

TEST_F(FirePipelineTest, StageModeSevenAndCheapestFireStopWhatTheyStop) {
    pipeline->cheapestFire = 1;
    std::vector<oxGfxParticle> one(1);
    one[0] = {};
    one[0].position[2] = 4;
    one[0].width = one[0].height = 1;
    system.material = material;
    oxGfxParticleDrawDescriptor d;
    d.system = &system;
    d.count = 1;
    d.particles = one.data();
    const float white[4] = {1, 1, 1, 1};
    // A refusal returns 1. The cheapest fire turns heat away but leaves the pipeline as a whole
    // enabled, as the check below shows.
    EXPECT_EQ(pipeline->AddParticles(d, 3, white), 1u);  // heat refused
    EXPECT_EQ(pipeline->AddParticles(d, 5, white), 1u);  // no such kind
    EXPECT_TRUE(pipeline->Enabled());
    pipeline->stageMode = oxGfxPipelineFire::kModeOff;
    EXPECT_FALSE(pipeline->Enabled());
    // Frame expects its AddParticles to return 0 in this mode as well: particles are still
    // accepted, and it is the drawing that stops.
    Frame(2);
    EXPECT_EQ(pipeline->FramesDrawn(), 0u);
}

}  // namespace

namespace {

// The render thread's bank messages reach the pipeline through its listener: an unloading bank (kind 1)
// waits for the next swap, which drops its fire materials from both halves; a loaded one (kind 0) changes
// nothing; the listener goes with the pipeline.
TEST_F(FirePipelineTest, AnUnloadingBanksMessageDropsItsFireMaterialsAtTheNextSwap) {
    ASSERT_NE(g_GfxMessageQueue, nullptr);
    ASSERT_TRUE(pipeline->ListensToBanks());
    EXPECT_EQ(g_GfxMessageQueue->ListenerCount(kGfxMsgBank), 1u);
    Frame(3);
    // The halves are summed because the material may be in either of them after the swap.
    ASSERT_GT(pipeline->ReadMaterials().Count() + pipeline->WriteMaterials().Count(), 0u);
    oxGfxBankMessage loaded;
    loaded.kind = 0;
    g_GfxMessageQueue->Broadcast(&loaded);
    EXPECT_EQ(pipeline->PendingBanks(), 0u);
    oxGfxBankMessage unloading;
    unloading.kind = 1;
    unloading.nameHash = kGfxNullNameHash;  // every bank
    // The same message sent twice leaves one bank waiting, so a repeat adds no second entry.
    g_GfxMessageQueue->Broadcast(&unloading);
    g_GfxMessageQueue->Broadcast(&unloading);
    EXPECT_EQ(pipeline->PendingBanks(), 1u);
    pipeline->SwapBuffers(colours);
    EXPECT_EQ(pipeline->PendingBanks(), 0u);
    EXPECT_EQ(pipeline->ReadMaterials().Count(), 0u);
    EXPECT_EQ(pipeline->WriteMaterials().Count(), 0u);
    // The fixture destroys the pipeline after this, so destruction has to work on a pipeline that
    // is already terminated.
    pipeline->Terminate();
    EXPECT_EQ(g_GfxMessageQueue->ListenerCount(kGfxMsgBank), 0u);
}

// The graphics quality's fire part: the cheapest fire at once (the game thread's), the position level and
// the emptied fire materials only at the next swap, while the render thread waits; a quality out of range
// changes nothing.
TEST_F(FirePipelineTest, TheFireQualitySetsItsLevelAndEmptiesTheMaterialsAtTheNextSwap) {
    const struct {
        int32_t quality;
        uint8_t cheapest;
        uint32_t level;
    } cases[] = {{0, 1, 2}, {1, 1, 1}, {2, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        Frame(3);
        ASSERT_GT(pipeline->ReadMaterials().Count() + pipeline->WriteMaterials().Count(), 0u);
        // 0 is a level that no case expects, so the check before the swap shows it untouched and
        // the one after it shows it written.
        pipeline->positionLevel = 0;
        EXPECT_EQ(pipeline->ApplyFireQuality(c.quality), 0u);
        EXPECT_EQ(pipeline->cheapestFire, c.cheapest);
        EXPECT_EQ(pipeline->positionLevel, 0u) << "the render thread's level waits for the swap";
        pipeline->SwapBuffers(colours);
        EXPECT_EQ(pipeline->positionLevel, c.level);
        EXPECT_EQ(pipeline->ReadMaterials().Count(), 0u);
        EXPECT_EQ(pipeline->WriteMaterials().Count(), 0u);
        // Back to 0, so that the next case does not inherit the flag. The emptied materials need
        // no such step: Frame at the top of the loop adds the material again.
        pipeline->cheapestFire = 0;
    }
    pipeline->positionLevel = 1;
    EXPECT_EQ(pipeline->ApplyFireQuality(3), 1u);
    EXPECT_EQ(pipeline->ApplyFireQuality(-1), 1u);
    pipeline->SwapBuffers(colours);
    EXPECT_EQ(pipeline->positionLevel, 1u);
    EXPECT_EQ(pipeline->cheapestFire, 0u);
}

// The spray is drawn into the scene after the composition, depth-tested; the pipeline clears its
// "haveFire" first, so the plain variant draws and nothing reads the fire maps. Drawn with "haveFire",
// the spray finds the fire pipeline in its pipeline list and reads the position map through "FireZMap"
// and the fire map through "FireColorMap", point filtered and wrapped; without a fire pipeline in the
// list it binds nothing.
TEST_F(FirePipelineTest, TheSprayIsDrawnAfterTheCompositionAndReadsTheFireMapsOnlyWithHaveFire) {
    // The fixture's pipeline has a count of 0 for kind 4, so another is made with 64 at index 3.
    // It brings its own fake, so the pointer is read again and the calls function set again.
    pipeline = std::make_unique<oxGfxPipelineFire>();
    pipeline->SetDevice(&wrapper);
    pipeline->counts = {64, 0, 0, 64};
    ASSERT_EQ(pipeline->Init(), 0u);
    FakeFirePostFx* fake = FakeFirePostFx::last;
    ASSERT_NE(fake, nullptr);
    fake->calls = [this] { return Log().Calls().size(); };
    oxGfxMaterial* spray = static_cast<oxGfxMaterial*>(g_GfxResourceManager->CreateUnregisteredResource(
        oxGfxHashcode(0x42414E4B), oxGfxMaterial::kType, oxGfxHashcode::FromString("SPRAY")));
    spray->AddRef();
    spray->SetStateBits(kGfxResourceLoaded);
    spray->shaderName = oxGfxHashcode::FromString("VEXO_SpriteExtinguisher");
    spray->flags = (1u << 19) | (1u << 8) | (4u << 4);
    oxGfxParticleSystem spraySystem;
    spraySystem.material = spray;
    spraySystem.worldReady = 1;
    std::vector<oxGfxParticle> particles(2);
    for (uint32_t i = 0; i < 2; ++i) {
        particles[i] = {};
        particles[i].position[2] = 5.0f + float(i);
        particles[i].width = particles[i].height = 1.0f;
    }
    oxGfxParticleDrawDescriptor d;
    d.system = &spraySystem;
    d.count = 2;
    d.particles = particles.data();
    const float white[4] = {1, 1, 1, 1};

    // Through the frame, with fire: "haveFire" left set is cleared before the pass.
    pipeline->Set(4).haveFire = 1;
    pipeline->Set(4).renderWithFire = 1;
    // Goes into the same write half as the fire that Frame adds next, so one swap hands both over.
    EXPECT_EQ(pipeline->AddParticles(d, 4, white), 0u);
    Frame(3);
    EXPECT_EQ(pipeline->FramesDrawn(), 1u);
    EXPECT_EQ(pipeline->LastFrame().quads[3], 2u);
    EXPECT_EQ(pipeline->Set(4).haveFire, 0u);
    EXPECT_EQ(pipeline->Set(4).renderWithFire, 0u);
    EXPECT_EQ(pipeline->Set(4).ReadQuads(), 0u) << "the pass empties the read half";
    std::vector<std::string> lines = Lines();
    size_t lastDraw = std::string::npos;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("DrawIndexedPrimitive(", 0) == 0) lastDraw = i;
    ASSERT_NE(lastDraw, std::string::npos);
    EXPECT_GT(lastDraw, fake->flushedAtCall) << "the spray goes over the composed frame";
    const size_t zOn = Find(lines, "SetRenderState(7, 1)", fake->flushedAtCall);
    EXPECT_LT(zOn, lastDraw) << "the spray is depth-tested against the scene";
    // Stage 1 is where the variant with "haveFire" has its fire map, so a texture set there after
    // the composition would mean that the wrong variant was drawn.
    for (size_t i = fake->flushedAtCall; i < lines.size(); ++i)
        EXPECT_NE(lines[i].rfind("SetTexture(1,", 0), 0u) << "nothing reads the fire map: " << lines[i];

    // Drawn with "haveFire" (no pipeline sets it; a caller may), while the frame's maps are held.
    struct Case {
        const oxGfxPipeline* pipelines;
        bool binds;
    } cases[] = {{nullptr, false}, {pipeline.get(), true}};
    // Both turns draw with "haveFire" set and differ only in the pipeline list, so the list alone
    // decides whether the maps are bound.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binds);
        size_t from = 0, to = 0;
        std::string zMap, colourMap;
        // Runs inside AfterFlush, before the pipeline's own spray pass, so the two quads are still
        // in the read half. A failing ASSERT leaves only this lambda; from and to then stay 0, and
        // the ASSERT_LT after the frame ends the test.
        fake->onFlush = [&] {
            oxGfxFireParticleSet& set = pipeline->Set(4);
            ASSERT_EQ(set.ReadQuads(), 2u);
            ASSERT_NE(pipeline->PositionMapTarget(), nullptr);
            ASSERT_NE(pipeline->FireMapTarget(), nullptr);
            char text[64];
            std::snprintf(text, sizeof text, "SetTexture(0, @%p)",
                          static_cast<void*>(pipeline->PositionMapTarget()->Texture()->DeviceTexture()));
            zMap = text;
            std::snprintf(text, sizeof text, "SetTexture(1, @%p)",
                          static_cast<void*>(pipeline->FireMapTarget()->Texture()->DeviceTexture()));
            colourMap = text;
            // Clamped by an earlier draw: the spray wraps them again.
            wrapper.SetSamplerAddress(0, 2, 2, 0);
            wrapper.SetSamplerAddress(1, 2, 2, 0);
            set.haveFire = 1;
            // Taken after the two clamping calls, so the stretch from here to the second reading
            // holds the calls of this one pass.
            from = Log().Calls().size();
            EXPECT_EQ(set.StandardPass(&wrapper, &camera, pipeline->ReadMaterials(), 0, c.pipelines), 0u);
            to = Log().Calls().size();
            set.haveFire = 0;
        };
        EXPECT_EQ(pipeline->AddParticles(d, 4, white), 0u);
        Frame(3);
        // The lambda refers to locals of this loop turn, so it is removed before they go out of
        // scope.
        fake->onFlush = nullptr;
        lines = Lines();
        ASSERT_LT(from, to);
        // Frame cleared the log before the render steps and Lines gives one line per call, so the
        // two noted lengths serve directly as indexes.
        std::vector<std::string> pass(lines.begin() + long(from), lines.begin() + long(to));
        const size_t draw = Find(pass, "DrawIndexedPrimitive(");
        ASSERT_NE(draw, std::string::npos);
        const size_t z = Find(pass, zMap), colour = Find(pass, colourMap);
        if (!c.binds) {
            EXPECT_EQ(z, std::string::npos);
            EXPECT_EQ(colour, std::string::npos);
            continue;
        }
        EXPECT_LT(z, draw) << zMap;
        EXPECT_LT(colour, draw) << colourMap;
        // MAGFILTER and MINFILTER point, ADDRESSU and ADDRESSV wrap, on both stages.
        for (const char* state :
             {"SetSamplerState(0, 5, 1)", "SetSamplerState(0, 6, 1)", "SetSamplerState(1, 5, 1)",
              "SetSamplerState(1, 6, 1)", "SetSamplerState(0, 1, 1)", "SetSamplerState(0, 2, 1)",
              "SetSamplerState(1, 1, 1)", "SetSamplerState(1, 2, 1)"})
            EXPECT_LT(Find(pass, state), draw) << state;
    }
    // Same order as in the fixture's destructor, the user before the material. The destructor's
    // own reset then finds a null pointer and does nothing.
    pipeline.reset();
    ReleaseGfxResource(spray);
}

}  // namespace
