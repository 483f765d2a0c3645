/*
 * Checks the pass that fades the screen, shows a full-screen movie frame and covers the corners,
 * by reading the device calls it makes from a recording device. Requests are made on the game side
 * of the pipeline, HandOver moves them to the render side and Render draws from there, so the
 * helper Frame runs the two in that order. A shader cache built from a small manifest gives each
 * kind of draw its own shader pair. Tests of the corner geometry and of the hand-over itself need
 * no device and run without the fixture.
 */
#include "game/postfx/screen/screen_fade_pipeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "support/test_support.h"
#include "tests/engine/render/core/shaders/shader_fixture.h"

namespace {

using compat::gfx::Call;
using compat::gfx::CallId;

// Turns shader text into a JSON string: a line feed becomes a backslash and an n, and quotes are
// put around the whole. Nothing else is escaped, so the text passed in must hold no quotes or
// backslashes.
std::string Quoted(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c; ++c)
        out += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    return out + "\"";
}

// The three screen-quad variants, each with a pixel shader of its own colour so that a draw tells which
// pair it used.
std::string FadeManifest() {
    // Passes the position through unchanged, so the vertices the pipeline builds are already in
    // clip space.
    const char* vs = "vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n";
    const char* plain = "ps_3_0\ndef c0, 1, 0, 0, 1\nmov oC0, c0\n";
    // Here c0 is only the texture coordinate and the output is the sampled texel. The differing
    // constant still makes this a different shader from the corner one, which is enough because
    // the tests compare shader objects and not pixels.
    const char* movie = "ps_3_0\ndef c0, 0, 1, 0, 1\ndcl_2d s0\ntexld r0, c0, s0\nmov oC0, r0\n";
    const char* corner = "ps_3_0\ndef c0, 0, 0, 1, 1\ndcl_2d s0\ntexld r0, c0, s0\nmov oC0, r0\n";
    // Ties the name ColorMap to register 0, the s0 that both sampling shaders read. It starts with
    // a comma so that it can be appended to an entry, and an entry without it stays valid JSON.
    const std::string colourMap = ", \"ps_symbols\": [{\"name\": \"ColorMap\", \"set\": 3, \"register\": 0}]";
    auto shader = [&](const char* options, const char* ps, const std::string& extra) {
        return std::string("{\"name\": \"ScreenQuadShader\", \"kind\": 0, \"options\": ") + options +
               ", \"vs\": " + Quoted(vs) + ", \"ps\": " + Quoted(ps) + extra + "}";
    };
    // The option sets tell the variants apart: vertex colour alone for the fade, a colour map
    // added for the movie, and nbUV added to that for the corners.
    return "{\"offline\": {\"shaders\": [" + shader("{\"useVertexColor\": 1}", plain, "") + ", " +
           shader("{\"useColorMap\": 1, \"useVertexColor\": 1}", movie, colourMap) + ", " +
           shader("{\"nbUV\": 1, \"useColorMap\": 1, \"useVertexColor\": 1}", corner, colourMap) +
           "], \"kinds\": [{\"name\": \"ScreenQuadShader\", \"kinds\": 1}]}}";
}

// Lives at file level because the pipeline's hook is a plain function pointer that cannot carry
// state. It outlasts a test, so the fixture's constructor resets it.
bool s_movieCurrent = false;
bool MovieCurrent() {
    return s_movieCurrent;
}

// Gives each test a running render library with the three shader variants loaded and a pipeline
// ready to draw at 640 by 480. Resources made through its helpers are kept in held until the end
// of the test.
class ScreenFadePipelineTest : public testing::Test {
  protected:
    ScreenFadePipelineTest() {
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
        // The cache has to be written before it is read, and the reader is given the directory
        // that contains ShaderCache, not ShaderCache itself.
        shadertest::BuildCache(FadeManifest(), dir / "ShaderCache");
        EXPECT_EQ(g_GfxShaderManager->ReadShaderFromCache(dir.Path().c_str(), 0), 0u);
        // The arguments are the corner block's starting colour and scale: alpha 0x7F and a
        // quarter.
        pipeline = std::make_unique<CScreenFadePipeline>(0x7FFFFFFFu, 0.25f);
        pipeline->SetDevice(&wrapper);
        pipeline->hasCurrentMovie = &MovieCurrent;
        s_movieCurrent = false;
        context.viewport.width = 640;
        context.viewport.height = 480;
    }
    // The pipeline goes first because it may hold a reference to a corner material. The held
    // resources follow while the resource manager still exists, and the device is released last.
    ~ScreenFadePipelineTest() override {
        pipeline.reset();
        for (oxGfxResource* resource : held)
            ReleaseGfxResource(resource);
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        raw->Release();
    }

    compat::gfx::CallLog& Log() { return compat::gfx::AsRecording(raw)->Log(); }

    // One frame: the hand-over, then the render pass; the calls it made.
    std::vector<const Call*> Frame() {
        pipeline->HandOver();
        // The index at which BeginScene will be logged. With 10 calls before and 3 made by Render,
        // BeginScene is entry 10 and EndScene entry 14, so the loop below keeps entries 11 to 13.
        const size_t before = Log().Calls().size();
        wrapper.BeginScene();
        pipeline->Render(context);
        wrapper.EndScene();
        std::vector<const Call*> calls;
        // Without the scene brackets.
        for (size_t i = before + 1; i + 1 < Log().Calls().size(); ++i)
            calls.push_back(&Log().Calls()[i]);
        return calls;
    }
    static size_t CountOf(const std::vector<const Call*>& calls, CallId id) {
        size_t n = 0;
        // The comparison adds 1 for a matching call and 0 for any other.
        for (const Call* call : calls)
            n += call->id() == id;
        return n;
    }
    // Returns null when no call has this id, which callers must check before reading arguments.
    static const Call* Last(const std::vector<const Call*>& calls, CallId id) {
        const Call* found = nullptr;
        for (const Call* call : calls)
            if (call->id() == id) found = call;
        return found;
    }
    // The render states the calls leave, by state number.
    static std::vector<uint32_t> States(const std::vector<const Call*>& calls) {
        // A state that was never set keeps 0xDEAD, so it cannot pass for a 0 or 1 that the pass
        // really wrote. When a state is set more than once the last value stays.
        std::vector<uint32_t> states(256, 0xDEADu);
        for (const Call* call : calls)
            if (call->id() == CallId::SetRenderState && call->U32At(0) < 256)
                states[call->U32At(0)] = call->U32At(1);
        return states;
    }
    // The vertices of the last user-memory draw.
    template <class Vertex>
    std::vector<Vertex> DrawnVertices(const std::vector<const Call*>& calls) {
        const Call* draw = Last(calls, CallId::DrawPrimitiveUP);
        std::vector<Vertex> out;
        // No draw gives an empty vector, so a test that loops over the vertices should check
        // separately that a draw happened.
        if (!draw) return out;
        const auto bytes = draw->BytesAt(2);
        // Argument 2 holds the raw vertex bytes: 80 bytes at 20 each give 4 vertices. The division
        // rounds down, so the copy never reads past the recorded bytes.
        out.resize(bytes.size() / sizeof(Vertex));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(Vertex));
        return out;
    }

    oxGfxPCTexture* NewTexture(const char* name) {
        auto* texture = static_cast<oxGfxPCTexture*>(g_GfxResourceManager->CreateNamedResource(
            oxGfxHashcode::FromString(name), kGfxDefaultContext, oxGfxPCTexture::kType));
        // This reference belongs to held, and the fixture's destructor gives it back.
        texture->AddRef();
        // Nothing is streamed in for this texture, so it is marked as loaded by hand.
        texture->SetStateBits(kGfxResourceLoaded);
        held.push_back(texture);
        EXPECT_EQ(texture->Create(0, 0, 1, 1, 4, 4, 0, kGfxTexture2D, 0), 0u);
        return texture;
    }
    oxGfxMaterial* NewMaterial(const char* name, oxGfxPCTexture* colourMap) {
        auto* material = static_cast<oxGfxMaterial*>(g_GfxResourceManager->CreateNamedResource(
            oxGfxHashcode::FromString(name), kGfxDefaultContext, oxGfxMaterial::kType));
        material->AddRef();
        held.push_back(material);
        oxGfxTextureEntry entry;
        entry.texture = colourMap;
        // With a null colour map the material gets no ColorMap entry at all, which is enough for
        // tests that only count references.
        if (colourMap) material->AddTexture(oxGfxHashcode::FromString("ColorMap"), entry);
        return material;
    }
    // The pixel shader bound by the last SetPixelShader of the calls.
    const void* PixelShader(const std::vector<const Call*>& calls) {
        const Call* set = Last(calls, CallId::SetPixelShader);
        // Null when the calls bound no pixel shader, as in a frame that draws nothing.
        return set ? set->ObjectAt(0) : nullptr;
    }

    zorva::test::TempDir dir;
    std::string logPath = dir / "render.log";
    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
    // Held by pointer so that it can be destroyed before the library is shut down, and earlier
    // still by a test that checks what it releases.
    std::unique_ptr<CScreenFadePipeline> pipeline;
    oxGfxViewContext context;
    // One reference is owned for each entry, taken by NewTexture or NewMaterial.
    std::vector<oxGfxResource*> held;
};

TEST_F(ScreenFadePipelineTest, AnOpaqueFadeWithoutMovieIsOneClearOfItsColour) {
    // Alpha 0xFF hides everything beneath, so the pass can clear instead of blending a quad.
    pipeline->RequestFade(0xFF102030u);
    const auto calls = Frame();
    ASSERT_EQ(CountOf(calls, CallId::Clear), 1u);
    const Call* clear = Last(calls, CallId::Clear);
    EXPECT_EQ(clear->U32At(3), 0xFF102030u);  // count, rectangles, flags, colour, depth, stencil
    EXPECT_EQ(clear->F32At(4), 0.0f);
    EXPECT_EQ(CountOf(calls, CallId::DrawPrimitiveUP), 0u);
    EXPECT_EQ(pipeline->fadeFrames.load(), 1u);
}

TEST_F(ScreenFadePipelineTest, AHalfFadeBlendsATwoTriangleStripOfItsColourOverTheScreen) {
    pipeline->RequestFade(0x80000000u);
    const auto calls = Frame();
    EXPECT_EQ(CountOf(calls, CallId::Clear), 0u);
    const Call* draw = Last(calls, CallId::DrawPrimitiveUP);
    ASSERT_NE(draw, nullptr);
    // A strip of 2 triangles over 4 vertices of 20 bytes: 16 for the position and 4 for the
    // colour.
    EXPECT_EQ(compat::gfx::ToString(*draw), "DrawPrimitiveUP(5, 2, [80 bytes], 20)");
    const auto states = States(calls);
    EXPECT_EQ(states[27], 1u);   // blending on
    EXPECT_EQ(states[19], 5u);   // source alpha
    EXPECT_EQ(states[20], 6u);   // inverse source alpha
    EXPECT_EQ(states[171], 1u);  // add
    EXPECT_EQ(states[22], 1u);   // no culling
    const auto vertices = DrawnVertices<CScreenFadePipeline::QuadVertex>(calls);
    ASSERT_EQ(vertices.size(), 4u);
    // In strip order: lower left, lower right, upper left, upper right. Together they cover the
    // whole of clip space.
    const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vertices[i].position[0], corners[i][0]) << i;
        EXPECT_EQ(vertices[i].position[1], corners[i][1]) << i;
        EXPECT_EQ(vertices[i].position[2], 0.5f) << i;
        EXPECT_EQ(vertices[i].position[3], 1.0f) << i;
        EXPECT_EQ(vertices[i].colour, 0x80000000u) << i;
    }
    EXPECT_EQ(pipeline->fadeFrames.load(), 1u);
}

TEST_F(ScreenFadePipelineTest, ARequestLastsOneFrameAndAZeroAlphaDrawsNothing) {
    pipeline->RequestFade(0x80FFFFFFu);
    EXPECT_EQ(CountOf(Frame(), CallId::DrawPrimitiveUP), 1u);
    EXPECT_TRUE(pipeline->IsActive());
    // HandOver used up the request in the frame before, so this one has nothing to draw and the
    // pass turns inactive.
    EXPECT_TRUE(Frame().empty());
    EXPECT_FALSE(pipeline->IsActive());
    // White with alpha 0 would change nothing on screen; the request is skipped and the frame
    // counter below stays at 1.
    pipeline->RequestFade(0x00FFFFFFu);
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(pipeline->fadeFrames.load(), 1u);
}

TEST_F(ScreenFadePipelineTest, AMovieWithoutRequestIsDrawnOpaqueThroughTheColourMapPair) {
    oxGfxPCTexture* movie = NewTexture("movie frame");
    s_movieCurrent = true;
    pipeline->RequestFade(0x80000000u);
    Frame();  // the plain pair's frame, for its shader
    // This is a second frame after the fade's own, and the request is already spent, so no shader
    // is bound.
    const void* plainShader = PixelShader(Frame());
    EXPECT_EQ(plainShader, nullptr);  // no request: nothing drawn
    pipeline->ShowMovieFrame(movie);
    const auto calls = Frame();
    const Call* draw = Last(calls, CallId::DrawPrimitiveUP);
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(States(calls)[27], 0u);  // no blending with a movie
    // The movie is drawn with full alpha even though the last fade asked for was 0x80.
    for (const auto& vertex : DrawnVertices<CScreenFadePipeline::QuadVertex>(calls))
        EXPECT_EQ(vertex.colour >> 24, 0xFFu);
    // Calls that bind a null texture are passed over, leaving the last real texture bound.
    const Call* texture = nullptr;
    for (const Call* call : calls)
        if (call->id() == CallId::SetTexture && call->ObjectAt(1)) texture = call;
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->ObjectAt(1), movie->DeviceTexture());
    EXPECT_EQ(pipeline->movieFrames.load(), 1u);
    // The movie lasts one frame per request; without a current movie the texture is dropped.
    EXPECT_TRUE(Frame().empty());
    pipeline->ShowMovieFrame(movie);
    // The frame has been requested, but the hook now reports no current movie, so nothing is drawn
    // and the render side lets go of the texture.
    s_movieCurrent = false;
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(pipeline->renderMovie, nullptr);
}

TEST_F(ScreenFadePipelineTest, TheMovieAndTheFadeUseDifferentPairs) {
    pipeline->RequestFade(0x80000000u);
    // The fade has to come first: the movie flag is still false here, so this frame uses the pair
    // without a colour map.
    const void* fadeShader = PixelShader(Frame());
    s_movieCurrent = true;
    pipeline->ShowMovieFrame(NewTexture("movie"));
    const void* movieShader = PixelShader(Frame());
    ASSERT_NE(fadeShader, nullptr);
    ASSERT_NE(movieShader, nullptr);
    EXPECT_NE(fadeShader, movieShader);
}

TEST(ScreenFadeCorners, TheCornerVerticesFollowTheSizesAndTheScale) {
    CScreenFadePipeline::CornerBlock block;
    block.colour = 0x7FFFFFFFu;
    block.scale = 0.25f;
    for (int i = 0; i < 8; ++i)
        block.sizes[i] = 1.0f + float(i);  // a0 = 1 ... a7 = 8, to tell them apart
    CScreenFadePipeline::CornerVertex v[12];
    CScreenFadePipeline::BuildCornerVertices(block, v);
    struct Expect {
        float x, y, u, t;
    };
    const float s = 0.25f;
    // Four triangles: lower left, upper left, upper right, lower right. Each starts at its corner,
    // 0.01 beyond the screen edge, and runs along both edges by a size times the scale. Vertex 1
    // uses sizes[4], which is 5, so its x is 5 x 0.25 - 1.01 = 0.24. The corner has uv (1, 0), the
    // vertex along the horizontal edge (0, 0) and the one along the vertical edge (1, 1).
    const Expect expected[12] = {
        {-1.01f, -1.01f, 1, 0}, {5 * s - 1.01f, -1.01f, 0, 0}, {-1.01f, 6 * s - 1.01f, 1, 1},
        {-1.01f, 1.01f, 1, 0},  {-1.01f, 1.01f - 2 * s, 1, 1}, {1 * s - 1.01f, 1.01f, 0, 0},
        {1.01f, 1.01f, 1, 0},   {1.01f - 3 * s, 1.01f, 0, 0},  {1.01f, 1.01f - 4 * s, 1, 1},
        {1.01f, -1.01f, 1, 0},  {1.01f, 8 * s - 1.01f, 1, 1},  {1.01f - 7 * s, -1.01f, 0, 0},
    };
    for (int i = 0; i < 12; ++i) {
        EXPECT_FLOAT_EQ(v[i].position[0], expected[i].x) << i;
        EXPECT_FLOAT_EQ(v[i].position[1], expected[i].y) << i;
        EXPECT_EQ(v[i].position[2], 0.5f) << i;
        EXPECT_EQ(v[i].position[3], 1.0f) << i;
        EXPECT_EQ(v[i].uv[0], expected[i].u) << i;
        EXPECT_EQ(v[i].uv[1], expected[i].t) << i;
        EXPECT_EQ(v[i].colour, 0x7FFFFFFFu) << i;
    }
}

TEST(ScreenFadeCorners, UnitSizesAtAQuarterGiveTheLowerLeftTriangle) {
    CScreenFadePipeline::CornerBlock block;
    block.scale = 0.25f;
    for (float& a : block.sizes)
        a = 1.0f;
    CScreenFadePipeline::CornerVertex v[12];
    CScreenFadePipeline::BuildCornerVertices(block, v);
    EXPECT_FLOAT_EQ(v[0].position[0], -1.01f);
    // 1 x 0.25 - 1.01 = -0.76, so the triangle's legs are a quarter of a clip-space unit long.
    EXPECT_FLOAT_EQ(v[1].position[0], -0.76f);
    EXPECT_FLOAT_EQ(v[1].position[1], -1.01f);
    EXPECT_FLOAT_EQ(v[2].position[0], -1.01f);
    EXPECT_FLOAT_EQ(v[2].position[1], -0.76f);
}

TEST_F(ScreenFadePipelineTest, CornersNeedTheActiveByteAMaterialAndAColourAlpha) {
    oxGfxMaterial* material = NewMaterial("corner material", NewTexture("corner texture"));
    pipeline->gameCorners.active = 1;
    for (float& a : pipeline->gameCorners.sizes)
        a = 1.0f;
    struct Case {
        bool material;
        uint32_t colour;
        uint8_t active;
        bool drawn;
    };
    // The first case meets all three conditions and each later one takes away a single condition,
    // so a missing check shows up as an extra draw.
    const Case cases[] = {
        {true, 0x7FFFFFFFu, 1, true},
        {false, 0x7FFFFFFFu, 1, false},
        {true, 0x00FFFFFFu, 1, false},
        {true, 0x7FFFFFFFu, 0, false},
    };
    for (const Case& c : cases) {
        pipeline->SetCornerMaterial(c.material ? material : nullptr);
        pipeline->gameCorners.colour = c.colour;
        pipeline->gameCorners.active = c.active;
        // Requests last one frame, so the fade is asked for again in each case. Its alpha is below
        // 0xFF, which makes it a quad: one draw for the fade and a second only when the corners
        // show.
        pipeline->RequestFade(0x40000000u);
        const auto calls = Frame();
        ASSERT_EQ(CountOf(calls, CallId::DrawPrimitiveUP), c.drawn ? 2u : 1u) << c.colour;
        if (!c.drawn) continue;
        // The corners are drawn after the fade, so the last draw is theirs.
        const Call* corners = Last(calls, CallId::DrawPrimitiveUP);
        // A list of 4 triangles over 12 vertices of 28 bytes: 16 for the position, 8 for the uv
        // and 4 for the colour.
        EXPECT_EQ(compat::gfx::ToString(*corners), "DrawPrimitiveUP(4, 4, [336 bytes], 28)");
        const auto v = DrawnVertices<CScreenFadePipeline::CornerVertex>(calls);
        EXPECT_FLOAT_EQ(v[1].position[0], -0.76f);
        EXPECT_EQ(v[0].colour, 0x7FFFFFFFu);
    }
    // Corners need a fade or a movie to be drawn at all; the block persists across frames.
    EXPECT_TRUE(Frame().empty());
    // The zero comes from the last case, handed over with its frame. The counter of 1 matches the
    // single case that drew corners.
    EXPECT_EQ(pipeline->renderCorners.active, 0u);
    EXPECT_EQ(pipeline->cornerFrames.load(), 1u);
}

TEST_F(ScreenFadePipelineTest, TheCornerMaterialKeepsOneReferenceAndSwitchesAtTheHandOver) {
    oxGfxMaterial* first = NewMaterial("first", nullptr);
    oxGfxMaterial* second = NewMaterial("second", nullptr);
    // Taken before the pipeline sees either material, so each later check measures only the
    // pipeline's own reference.
    const int32_t firstCount = first->RefCount(), secondCount = second->RefCount();
    pipeline->SetCornerMaterial(first);
    // The reference is taken as soon as the material is set, before the render side knows of it,
    // so the material stays alive until the hand-over.
    EXPECT_EQ(first->RefCount(), firstCount + 1);
    EXPECT_EQ(pipeline->cornerMaterial, nullptr);  // the render side switches at the hand-over
    pipeline->HandOver();
    EXPECT_EQ(pipeline->cornerMaterial, first);
    pipeline->SetCornerMaterial(second);
    pipeline->HandOver();
    EXPECT_EQ(pipeline->cornerMaterial, second);
    // After the switch the first material is back at its starting count, and only the second
    // carries the pipeline's reference.
    EXPECT_EQ(first->RefCount(), firstCount);
    EXPECT_EQ(second->RefCount(), secondCount + 1);
    // Destroying the pipeline must give back the reference to the material still in use.
    pipeline.reset();
    EXPECT_EQ(second->RefCount(), secondCount);
}

TEST(ScreenFadeHandOver, TheRequestsLastOneFrameAndTheCornerBlockPersists) {
    // No device or library is set up here: the hand-over only moves state between the two sides.
    CScreenFadePipeline pipeline(0x7FFFFFFFu, 0.25f);
    EXPECT_EQ(pipeline.GetName(), std::string("Screen Fade and full screen movie"));
    EXPECT_EQ(pipeline.Tag(), MemoryOrderFourCC("SFRE"));
    auto* movie = reinterpret_cast<oxGfxPCTexture*>(&pipeline);  // never drawn: a marker
    pipeline.RequestFade(0x80102030u);
    pipeline.ShowMovieFrame(movie);
    pipeline.gameCorners.active = 1;
    pipeline.gameCorners.sizes[7] = 3.0f;
    pipeline.HandOver();
    EXPECT_EQ(pipeline.renderFadeColour, 0x80102030u);
    EXPECT_EQ(pipeline.renderFadeRequest, 1u);
    EXPECT_EQ(pipeline.renderMovie, movie);
    // The game side is emptied as the render side is filled, which is why the second hand-over
    // below delivers nothing.
    EXPECT_EQ(pipeline.gameFadeRequest, 0u);
    EXPECT_EQ(pipeline.gameMovie, nullptr);
    EXPECT_TRUE(pipeline.IsActive());
    pipeline.HandOver();
    EXPECT_EQ(pipeline.renderFadeRequest, 0u);
    EXPECT_EQ(pipeline.renderMovie, nullptr);
    EXPECT_FALSE(pipeline.IsActive());
    // The corner block is copied and not cleared on the game side, so it is still there after two
    // hand-overs, together with the colour and scale given to the constructor.
    EXPECT_EQ(pipeline.renderCorners.active, 1u);
    EXPECT_EQ(pipeline.renderCorners.sizes[7], 3.0f);
    EXPECT_EQ(pipeline.renderCorners.colour, 0x7FFFFFFFu);
    EXPECT_EQ(pipeline.renderCorners.scale, 0.25f);
}

}  // namespace

namespace {

// The pass draws into the frame's main target whatever target the scenes before it left bound.
TEST_F(ScreenFadePipelineTest, TheFadeDrawsIntoTheMainTarget) {
    // The fixture creates no main targets, so this test makes them before the frame is drawn.
    ASSERT_EQ(g_GfxRenderTargetManager->CreateMainTargets(640, 480, false), 0u);
    oxGfxPCRenderTarget* main = g_GfxRenderTargetManager->MainTarget();
    ASSERT_NE(main, nullptr);
    pipeline->RequestFade(0x80000000u);
    const auto calls = Frame();
    const Call* target = nullptr;
    // Only binds to target slot 0 count, and the last of them is the one in force when the frame
    // ends.
    for (const Call* call : calls)
        if (call->id() == CallId::SetRenderTarget && call->U32At(0) == 0) target = call;
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->ObjectAt(1), main->Surface());
}

// Without the shader library nothing can be drawn: the pass stays unprepared and draws nothing.
TEST_F(ScreenFadePipelineTest, WithoutTheShaderLibraryNothingIsDrawn) {
    // The manager is taken away for one frame only. It must be put back before Prepare is called
    // below and before the fixture shuts the library down.
    oxGfxGenericSpecManager* specs = std::exchange(g_GfxSpecManager, nullptr);
    pipeline->RequestFade(0x80000000u);
    const auto calls = Frame();
    g_GfxSpecManager = specs;
    EXPECT_EQ(CountOf(calls, CallId::DrawPrimitiveUP), 0u);
    // The failed frame must not stick: with the library back, the same pipeline can still be
    // prepared, and 0 means success.
    EXPECT_EQ(pipeline->Prepare(), 0u) << "ready once the library is there";
}

// Any corner alpha from 1 up shows the corners.
TEST_F(ScreenFadePipelineTest, ACornerAlphaOfOneShowsTheCorners) {
    pipeline->SetCornerMaterial(NewMaterial("corner", NewTexture("corner texture")));
    pipeline->gameCorners.active = 1;
    // Alpha 1 is the smallest value that is not 0, so any threshold above it would lose the
    // corners.
    pipeline->gameCorners.colour = 0x01FFFFFFu;
    pipeline->RequestFade(0x40000000u);
    // One draw for the fade's quad and one for the corners.
    EXPECT_EQ(CountOf(Frame(), CallId::DrawPrimitiveUP), 2u);
}

}  // namespace
