/*
 * Runs the light shaft pipeline on a recording device and checks the calls it makes. The fixture
 * brings up the libraries, builds a small shader cache from a manifest made here and supplies a
 * pipeline, a view context and a camera; a test then adds a spot light, runs PreRender and Render,
 * and searches the recorded calls as text. A full frame draws the slices into an offscreen target,
 * blurs them in two strips and adds the result onto the main target. Other tests need no device
 * and call the renderer's arithmetic and the pipeline's record functions directly.
 */
#include "engine/render/pipelines/lightshaft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/platform/math/halffloat.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/light.h"
#include "support/test_support.h"
#include "tests/engine/render/core/shaders/shader_fixture.h"

namespace {

using compat::gfx::Call;

// A minimal vertex shader that passes the position through and adds c0 and c1 to the texture
// coordinate. Every vertex shader in the manifest uses this text; the symbol lists alone tell them
// apart.
const char* const kLshQuadVs =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\n"
    "mov o0, v0\nadd o1, v1, c0\nadd o1, o1, c1\n";
const char* const kLshPlainPs =
    "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld r0, v0, s0\nadd r0, r0, c0\nmov oC0, r0\n";

// Turns shader text into a JSON string. Newlines are the only characters escaped, so the text must
// contain no quotes or backslashes.
std::string LshQuoted(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c; ++c)
        out += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    return out + "\"";
}

// The extra text is pasted in after the last field of the object, so it must be empty or begin
// with a comma.
std::string LshShader(const char* name, const std::string& extra) {
    return std::string("{\"name\": \"") + name + "\", \"kind\": 0, \"vs\": " + LshQuoted(kLshQuadVs) +
           ", \"ps\": " + LshQuoted(kLshPlainPs) + extra + "}";
}

// The shaft shaders with and without the textured option (no shadow value: variants 3 and 2 share the
// plain set), the blur with kernel size 9 and the back-buffer composite.
std::string LshManifest(bool withComposite) {
    // The names and registers listed here are what the renderer can find when it binds constants.
    // The uv_offsets entry spans four registers, the number of offset registers in one blur pass
    // after its first.
    const std::string blurSymbols =
        ", \"vs_symbols\": [{\"name\": \"g_ScreenQuadUVOffset\", \"register\": 0}, {\"name\": "
        "\"uv_offsets\", "
        "\"register\": 1, \"count\": 4}], \"ps_symbols\": [{\"name\": \"blur_params1\", \"register\": 0}, "
        "{\"name\": \"ColorMap\", \"sampler\": 0}]";
    const std::string shaftSymbols =
        ", \"vs_symbols\": [{\"name\": \"g_mTextureMatrix\", \"register\": 0, \"count\": 4}, "
        "{\"name\": \"g_vLightShaftParamVS\", \"register\": 4}], \"ps_symbols\": [{\"name\": "
        "\"gPSLightShaft\", \"register\": 0, \"count\": 2}]";
    std::string shaders = LshShader("InvalidShader", "") + "," + LshShader("VEXO_LightShaft", shaftSymbols);
    // The same shader name appears twice and differs only in its options, which is how the
    // textured variants get a shader set of their own.
    shaders += "," + LshShader("VEXO_LightShaft", shaftSymbols + ", \"options\": {\"UseProjectiveMap0\": 1}");
    shaders += "," + LshShader("VEXO_PostFXLargeBlur", blurSymbols + ", \"options\": {\"KernelSize\": 9}");
    std::string kinds =
        "{\"name\": \"InvalidShader\", \"kinds\": 1}, {\"name\": \"VEXO_LightShaft\", \"kinds\": 1}, "
        "{\"name\": \"VEXO_PostFXLargeBlur\", \"kinds\": 1}";
    // Without this entry the composite has no shader to build, the situation
    // LightShaftNoCompositeTest needs.
    if (withComposite) {
        shaders += "," + LshShader("VEXO_PostFXBackBuffer",
                                   ", \"ps_symbols\": [{\"name\": \"ColorMap\", "
                                   "\"sampler\": 0}]");
        kinds += ", {\"name\": \"VEXO_PostFXBackBuffer\", \"kinds\": 1}";
    }
    return "{\"offline\": {\"shaders\": [" + shaders + "], \"kinds\": [" + kinds + "]}}";
}

// Matches by prefix: rfind with position 0 can only hit at the start of the line. A text such as
// "DrawIndexedPrimitive(4," therefore finds that call whatever its remaining arguments are.
// Returns npos when nothing matches.
size_t LshFind(const std::vector<std::string>& trace, const std::string& text, size_t from = 0) {
    for (size_t i = from; i < trace.size(); ++i)
        if (trace[i].rfind(text, 0) == 0) return i;
    return std::string::npos;
}
// Counts prefix matches in the half-open range from..to, so passing the index of a draw as the end
// counts what came before that draw.
size_t LshCount(const std::vector<std::string>& trace, const std::string& text, size_t from = 0,
                size_t to = std::string::npos) {
    size_t n = 0;
    for (size_t i = from; i < trace.size() && i < to; ++i)
        n += trace[i].rfind(text, 0) == 0;
    return n;
}

// The base for the tests that need a device. The back buffer of 1040 x 600 gives quarter-size
// passes of 260 x 150, the same size a new renderer starts with.
class LightShaftTest : public testing::Test {
  protected:
    static constexpr uint32_t kWidth = 1040, kHeight = 600;

    explicit LightShaftTest(bool withComposite = true) {
        // The set-up order matters. PreInit comes before the global managers are used, the device
        // is created before it is wrapped and handed to the resources, and the shader cache is
        // written before it is read. The pipeline is initialised last, because its Init builds
        // shaders and buffers from all of this.
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        g_GfxLog->Open(logPath.c_str());
        compat::gfx::PresentParameters params;
        params.backBufferWidth = kWidth;
        params.backBufferHeight = kHeight;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.enableAutoDepthStencil = true;
        params.autoDepthStencilFormat = compat::gfx::Format::D24S8;
        params.windowed = true;
        EXPECT_EQ(compat::gfx::CreateDevice("recording", &params, &raw), compat::gfx::kOk);
        wrapper.WrapDevice(raw);
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        shadertest::BuildCache(LshManifest(withComposite), dir / "ShaderCache");
        EXPECT_EQ(g_GfxShaderManager->ReadShaderFromCache(dir.Path().c_str(), 0), 0u);
        pipeline = new oxGfxLightShaftPipeline;
        pipeline->SetDevice(&wrapper);
        EXPECT_EQ(pipeline->Init(), 0u);
        context.viewport.width = kWidth;
        context.viewport.height = kHeight;
        context.camera = &camera;
        material = oxGfxMaterialPool::Acquire();
        material->AddRef();  // the test owns it; the lights hold references of their own
    }
    // The pipeline is deleted first, while the libraries and the device it works with still exist.
    // The device reference taken by CreateDevice is given up last.
    ~LightShaftTest() override {
        delete pipeline;
        oxGfxMaterialPool::Release(material);
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        raw->Release();
    }

    compat::gfx::CallLog& Log() { return compat::gfx::AsRecording(raw)->Log(); }
    // Turns the recorded calls into one line of text each, in call order, so that an index in the
    // result also says what happened before what.
    std::vector<std::string> Trace() {
        std::vector<std::string> out;
        for (const Call& call : Log().Calls())
            out.push_back(compat::gfx::ToString(call));
        return out;
    }
    std::string Dump() {
        std::string out;
        for (const std::string& line : Trace())
            out += line + "\n";
        return out;
    }
    // Reads the log back from disk through a stream of its own; a file that cannot be opened
    // yields an empty string.
    std::string LogText() {
        std::ifstream in(logPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A shaft light 10 units in front of the camera at the origin, looking down -z like the camera.
    void SetUpLight(oxGfxSpotLight& light, uint32_t flags) {
        light.AddRef();  // the test owns it
        light.flags = flags;
        light.distanceCutOff = 20.0f;
        light.angularCutOff = 0.8f;
        light.nearPlane = 0.1f;
        light.SetShaftMaterial(material);
        // With equal minimum and maximum the slice count is 50 at any distance and coverage, so
        // the draw arguments can be predicted.
        light.shaft.maxSlices = 50;
        light.shaft.minSlices = 50;
    }
    // Returns 2 when PreRender fails, without calling Render, and otherwise whatever Render
    // returns.
    uint32_t Frame() {
        if (pipeline->PreRender(context) != 0) return 2;
        return pipeline->Render(context);
    }

    zorva::test::TempDir dir;
    // Must stay below dir: members are initialised in the order they are declared, and this one
    // uses dir's path.
    std::string logPath = dir / "render.log";
    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
    oxGfxLightShaftPipeline* pipeline = nullptr;
    oxGfxViewContext context;
    oxGfxCamera camera;
    oxGfxMaterial* material = nullptr;
};

// The flags of a light whose shaft is really drawn. The test of passes that draw no slices leaves
// out one flag at a time to show what each is needed for.
constexpr uint32_t kLshShaft =
    oxGfxLight::kConstructed | oxGfxLight::kShaftEnabled | oxGfxLight::kShaftCaster;

TEST_F(LightShaftTest, SliceGeometryIsHalfFloatsWithTheLastSliceAtOne) {
    oxGfxPCVertexBuffer* vertices = pipeline->Renderer().SliceVertices();
    ASSERT_NE(vertices, nullptr);
    // 100 slices of 4 vertices, each vertex being 4 half floats of 2 bytes: 100 x 4 x 8 = 3200.
    EXPECT_EQ(vertices->length, 3200u);
    const auto* halves = reinterpret_cast<const uint16_t*>(vertices->Shadow());
    ASSERT_NE(halves, nullptr);
    // Slice i has its z at i / 99, so slice 99 ends exactly at 1. A half float cannot hold 1/99
    // exactly, so the expected value goes through the same conversion.
    const struct {
        uint32_t slice, vertex;
        float x, y, z;
    } cases[] = {{0, 0, 0, 0, 0},
                 {0, 2, 1, 1, 0},
                 {1, 1, 1, 0, HalfToFloat(FloatToHalfFast(1.0f / 99))},
                 {99, 3, 0, 1, 1.0f}};
    for (const auto& c : cases) {
        // Four vertices per slice and four halves per vertex. Slice 99, vertex 3 starts at (396 +
        // 3) x 4 = 1596, the last vertex among the 1600 halves.
        const uint16_t* v = halves + (4 * c.slice + c.vertex) * 4;
        EXPECT_EQ(HalfToFloat(v[0]), c.x) << c.slice;
        EXPECT_EQ(HalfToFloat(v[1]), c.y) << c.slice;
        EXPECT_EQ(HalfToFloat(v[2]), c.z) << c.slice;
        EXPECT_EQ(HalfToFloat(v[3]), 1.0f) << c.slice;
    }
    const auto* indices = reinterpret_cast<const uint16_t*>(pipeline->Renderer().SliceIndices()->Shadow());
    ASSERT_NE(indices, nullptr);
    // Slice 7 owns vertices 28 to 31 and six indices from 7 x 6 = 42 on: two triangles that share
    // the edge between 28 and 30.
    const uint16_t slice7[6] = {28, 29, 30, 30, 31, 28};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(indices[42 + i], slice7[i]);
}

TEST_F(LightShaftTest, VariantsAreBuiltInOrderThreeTwoOneZero) {
    const oxGfxLightShaftRenderer& r = pipeline->Renderer();
    ASSERT_EQ(r.VariantBuildCount(), 4u);
    EXPECT_EQ(std::vector<uint32_t>(r.VariantBuildOrder(), r.VariantBuildOrder() + 4),
              (std::vector<uint32_t>{3, 2, 1, 0}));
    EXPECT_TRUE(r.ShaftShadersReady());
    EXPECT_TRUE(r.BlurShadersReady());
    EXPECT_TRUE(r.CompositeShadersReady());
    // Variants 3 and 2 share the plain set here; 1 and 0 are the textured ones.
    EXPECT_EQ(r.ShaftVariant(3).vertex, r.ShaftVariant(2).vertex);
    // The textured option picks the other manifest entry, so the two pairs must not end up with
    // the same shader.
    EXPECT_NE(r.ShaftVariant(1).vertex, r.ShaftVariant(3).vertex);
}

TEST_F(LightShaftTest, FiftySlicesDrawOneIndexedListWithAllClipPlanes) {
    oxGfxSpotLight light;
    SetUpLight(light, kLshShaft);
    ASSERT_EQ(pipeline->AddLight(&light), 0u);
    ASSERT_EQ(pipeline->RecordCount(), 1u);
    // Cleared after the pipeline's Init and AddLight, so the trace holds the calls of this one
    // frame.
    Log().Clear();
    // The pipeline's Render gives 1 for a frame that draws, whereas the renderer's own Render
    // gives 0 when it succeeds.
    EXPECT_EQ(Frame(), 1u);
    const std::vector<std::string> trace = Trace();
    const std::string dump = Dump();
    EXPECT_EQ(light.shaft.sliceCount, 50u);
    EXPECT_EQ(pipeline->Records()[0].state, 1u);
    EXPECT_EQ(pipeline->Records()[0].drawn, 1u);
    // 50 slices make 50 x 4 = 200 vertices and 50 x 2 = 100 triangles, all in one call.
    const size_t draw = LshFind(trace, "DrawIndexedPrimitive(4, 0, 0, 200, 0, 100)");
    ASSERT_NE(draw, std::string::npos) << dump;
    EXPECT_EQ(LshCount(trace, "DrawIndexedPrimitive(4,"), 1u) << dump;
    // The planes must be set before the slices are drawn. The value 63 in the state below has the
    // six lowest bits set, one for each plane.
    EXPECT_EQ(LshCount(trace, "SetClipPlane(", 0, draw), 6u) << dump;
    EXPECT_NE(LshFind(trace, "SetRenderState(152, 63)"), std::string::npos) << dump;
    // One clear of target A (colour only), two blur strips, one additive composite.
    EXPECT_EQ(LshCount(trace, "Clear("), 1u) << dump;
    EXPECT_EQ(LshCount(trace, "DrawIndexedPrimitive(5, 0, 0, 4, 0, 2)", draw), 3u) << dump;
    // The index of the last strip, which is the composite. The lambda returns the distance from
    // the end: in a trace of 40 calls with the strip at 37 it gives 2, and 39 - 2 = 37. The count
    // of three strips above covers the case of no strip at all.
    const size_t lastStrip = trace.size() - 1 - [&] {
        for (size_t i = trace.size(); i-- > 0;)
            if (trace[i].rfind("DrawIndexedPrimitive(5,", 0) == 0) return trace.size() - 1 - i;
        return trace.size();
    }();
    EXPECT_NE(LshFind(trace, "SetRenderState(27, 1)", draw), std::string::npos) << dump;
    const size_t srcOne = LshFind(trace, "SetRenderState(19, 2)", draw);
    const size_t dstOne = LshFind(trace, "SetRenderState(20, 2)", draw);
    // Both blend factors must be set after the slices and before the composite. A state that was
    // never set comes back as npos, which is not below lastStrip, so the check fails then too.
    EXPECT_LT(srcOne, lastStrip) << dump;
    EXPECT_LT(dstOne, lastStrip) << dump;
    // The blur's constants: its parameters in the pixel shader.
    const float* p1 = pipeline->Renderer().BlurParams1();
    // The third value is 1/9, in step with the blur's kernel size of 9 in the manifest.
    EXPECT_EQ(std::vector<float>(p1, p1 + 4), (std::vector<float>{1, 0, 0.11111111f, 1}));
    EXPECT_EQ(pipeline->RemoveLight(&light), 0u);
}

// Separates three outcomes. Without the enabled flag the passes do not run at all. Without
// kConstructed the target is cleared and all three strips are drawn, but no slices. A culled
// record stops the passes before the clear.
TEST_F(LightShaftTest, PassesWithoutShaftLightsClearAndDrawNothing) {
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t forcedState;  // 99: left to the pipeline
        bool cleared, sliceDrawn;
    };
    const Case cases[] = {
        {"no shaft enabled", oxGfxLight::kConstructed | oxGfxLight::kShaftCaster, 99, false, false},
        {"bit 11 without bit 10", oxGfxLight::kShaftEnabled | oxGfxLight::kShaftCaster, 99, true, false},
        {"culled record", kLshShaft, 2, false, false},
    };
    for (const Case& c : cases) {
        oxGfxSpotLight light;
        SetUpLight(light, c.flags);
        // All three lights carry the caster flag, so each gets a record and Records()[0] can be
        // read below.
        pipeline->AddLight(&light);
        // A view that holds only what lies beyond z = 1000.
        if (c.forcedState != 99) context.frustumPlanes[4] = {0, 0, 1, -1000.0f};
        Log().Clear();
        Frame();
        const std::vector<std::string> trace = Trace();
        EXPECT_EQ(LshCount(trace, "Clear(") > 0, c.cleared) << c.what << "\n" << Dump();
        EXPECT_EQ(LshCount(trace, "DrawIndexedPrimitive(4,"), c.sliceDrawn ? 1u : 0u) << c.what;
        EXPECT_EQ(LshCount(trace, "DrawIndexedPrimitive(5,"), c.cleared ? 3u : 0u) << c.what;
        if (c.forcedState != 99) {
            EXPECT_EQ(pipeline->Records()[0].state, c.forcedState) << c.what;
        }
        EXPECT_EQ(pipeline->Records()[0].drawn, 0u) << c.what;
        pipeline->RemoveLight(&light);
        // An all-zero plane culls nothing, so the next case starts with an open view again. The
        // light is removed just before because it lives on the stack and ends with this pass of
        // the loop.
        context.frustumPlanes[4] = {};
    }
}

TEST_F(LightShaftTest, ATargetThatCannotBeHadEndsTheFrameWithOne) {
    oxGfxSpotLight light;
    SetUpLight(light, kLshShaft);
    pipeline->AddLight(&light);
    // PreRender works out the state of the record; the renderer is then called directly to see its
    // own return value.
    pipeline->PreRender(context);
    pipeline->Renderer().SetPassSizes(0, 0);  // the device makes no target of that size
    Log().Clear();
    EXPECT_EQ(pipeline->Renderer().Render(nullptr, pipeline->Records(), 1, &camera), 1u);
    EXPECT_EQ(LshCount(Trace(), "DrawIndexedPrimitive("), 0u);
    pipeline->Renderer().SetPassSizes(kWidth / 4, kHeight / 4);
    // The failure is not sticky: with a usable size again, the same record renders.
    EXPECT_EQ(pipeline->Renderer().Render(nullptr, pipeline->Records(), 1, &camera), 0u);
    // Targets of the right size that another pass holds, while the device can make no more: the first of
    // the pair is found free and taken, the second cannot be had, nothing is drawn and the first is given
    // back.
    oxGfxPCRenderTarget* first =
        g_GfxRenderTargetManager->GetOrCreateTarget(kWidth / 4, kHeight / 4, 0, 0, 0, 1);
    oxGfxPCRenderTarget* second =
        g_GfxRenderTargetManager->GetOrCreateTarget(kWidth / 4, kHeight / 4, 0, 0, 1, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second->Surface(), nullptr);
    // Plays the part of another pass holding the second target. Since creating textures also fails
    // from the next call on, the renderer can neither take this one nor make a replacement.
    ASSERT_EQ(oxGfxRenderTargetManager::Reserve(second), 0u);
    compat::gfx::AsRecording(raw)->FailCalls(compat::gfx::CallId::CreateTexture,
                                             compat::gfx::kErrOutOfVideoMemory);
    Log().Clear();
    EXPECT_EQ(pipeline->Renderer().Render(nullptr, pipeline->Records(), 1, &camera), 1u);
    EXPECT_EQ(LshCount(Trace(), "DrawIndexedPrimitive("), 0u);
    EXPECT_EQ(first->exclusive, 0u) << "the first target of the pair stays taken";
    EXPECT_NE(second->exclusive, 0u) << "the busy target was taken from its holder";
    compat::gfx::AsRecording(raw)->FailCalls(compat::gfx::CallId::CreateTexture, compat::gfx::kOk);
    // The reservation is lifted by hand and texture creation works again, so the same call must
    // now succeed.
    second->exclusive = 0;
    EXPECT_EQ(pipeline->Renderer().Render(nullptr, pipeline->Records(), 1, &camera), 0u);
    pipeline->RemoveLight(&light);
}

// The pipelines before the shafts leave other targets bound (the deferred pipeline its first G-buffer target,
// when nothing after it drew this frame): the shafts still go onto the scene's frame, the main target alone
// with the depth buffer, and the frame is left bound that way.
TEST_F(LightShaftTest, TheCompositeGoesOntoTheMainTargetWhateverWasBoundBefore) {
    oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
    ASSERT_EQ(targets->CreateMainTargets(kWidth, kHeight, false), 0u);
    oxGfxPCRenderTarget* main = targets->MainTarget();
    ASSERT_TRUE(main && main->Surface());
    ASSERT_TRUE(targets->DepthBufferTarget() && targets->DepthBufferTarget()->Surface());
    // The fifth argument, 7 or 8, keeps these two targets apart although they have the same size.
    oxGfxPCRenderTarget* strayColour = targets->GetOrCreateTarget(kWidth, kHeight, 0, 0, 7, 1);
    oxGfxPCRenderTarget* strayOther = targets->GetOrCreateTarget(kWidth, kHeight, 0, 0, 8, 1);
    ASSERT_TRUE(strayColour && strayColour->Surface() && strayOther && strayOther->Surface());
    oxGfxSpotLight light;
    SetUpLight(light, kLshShaft);
    pipeline->AddLight(&light);
    // The second frame shows that the result does not depend on a first-time set-up: the stray
    // targets are bound again and must be replaced again.
    for (int frame = 0; frame < 2; ++frame) {
        wrapper.Cache()->SetRenderTargetCached(0, strayColour->Surface());
        wrapper.Cache()->SetRenderTargetCached(1, strayOther->Surface());
        wrapper.SetDepthStencilSurface(nullptr);
        Log().Clear();
        Frame();
        // Without the composite, the targets read back below would be those of a blur, so its
        // presence is asserted first.
        ASSERT_EQ(LshCount(Trace(), "DrawIndexedPrimitive(5,"), 3u) << Dump();
        // The composite is the frame's last draw: what is bound now is what it drew into.
        compat::gfx::ISurface* bound[4] = {};
        for (uint32_t i = 0; i < 4; ++i)
            if (raw->GetRenderTarget(i, &bound[i]) != compat::gfx::kOk) bound[i] = nullptr;
        compat::gfx::ISurface* depth = nullptr;
        if (raw->GetDepthStencilSurface(&depth) != compat::gfx::kOk) depth = nullptr;
        EXPECT_EQ(bound[0], main->Surface()) << "frame " << frame;
        EXPECT_EQ(bound[1], nullptr) << "frame " << frame;
        EXPECT_EQ(depth, targets->DepthBufferTarget()->Surface()) << "frame " << frame;
        // The getters add a reference to each surface they return, and it has to be released on
        // every pass of the loop.
        for (compat::gfx::ISurface* s : bound)
            if (s) s->Release();
        if (depth) depth->Release();
    }
    pipeline->RemoveLight(&light);
}

// Ten registers in two halves of five, the first for the horizontal blur and the second for the
// vertical. Each half starts with a register of zeros, and the other four pack two offsets each,
// in texels: -2 and -1, -1 and 0, 0 and 1, 1 and 2.
TEST(LightShaftRendererTest, BlurOffsetsFollowPassOne) {
    oxGfxLightShaftRenderer renderer;  // 260 x 150 until resized
    const float a = 1.0f / 260, b = 1.0f / 150;
    const float expected[10][4] = {{0, 0, 0, 0},     {-2 * a, 0, -a, 0}, {-a, 0, 0, 0},      {0, 0, a, 0},
                                   {a, 0, 2 * a, 0}, {0, 0, 0, 0},       {0, -2 * b, 0, -b}, {0, -b, 0, 0},
                                   {0, 0, 0, b},     {0, b, 0, 2 * b}};
    for (uint32_t r = 0; r < 10; ++r)
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(renderer.BlurOffsets()[4 * r + i], expected[r][i]) << r << "," << i;
    renderer.SetPassSizes(1, 1);
    // With a pass of one texel the step is 1, so the first offset is -2. Index 4 is the x of
    // register 1, and 6 x 4 + 1 is the y of register 6.
    EXPECT_EQ(renderer.BlurOffsets()[4], -2.0f);
    EXPECT_EQ(renderer.BlurOffsets()[6 * 4 + 1], -2.0f);
    renderer.SetPassSizes(0, 0);  // never infinite
    EXPECT_TRUE(std::isfinite(renderer.BlurOffsets()[4]));
}

// The slice vertices have a fixed z of i / 99, so the matrix must stretch them for the count in
// use. In a box 10 deep, 100 slices lie 0.101 apart and 50 slices 0.202; with 50, slice 49 lands
// at -12 + 9.90 = -2.10, just inside the far end at -2.
TEST(LightShaftRendererTest, SliceMatrixSpacesSlicesByTheCount) {
    oxGfxLightShaftRenderer renderer;
    oxGfxSpotLight light;
    oxGfxLightShaftRecord record;
    record.light = &light;
    record.transform = kMat44Identity;
    record.boxMin = {-1, -2, -12, 0};
    record.boxMax = {3, 2, -2, 0};
    oxGfxCamera camera;
    for (uint32_t n : {100u, 50u}) {
        renderer.ComputeMatrices(record, kMat44Identity, camera, n, 0.0f);
        Mat44 slice = renderer.SliceMatrix();
        // The renderer keeps the matrix transposed; turning it back lets the test multiply row
        // vectors with it.
        Mat44TransposeInPlace(slice);
        auto at = [&](float x, float y, float z) { return Vec4MulMat44({x, y, z, 1}, slice); };
        const Vec4 first = at(0, 0, 0), last = at(1, 1, 1.0f);
        EXPECT_FLOAT_EQ(first.z, -12.0f) << n;
        EXPECT_FLOAT_EQ(last.x, 3.0f) << n;
        EXPECT_FLOAT_EQ(last.y, 2.0f) << n;
        // Slice i at min.z + i (max.z - min.z) 100 / (99 n).
        const float step = at(0, 0, 1.0f / 99).z - first.z;
        EXPECT_NEAR(step, 10.0f * 100.0f / (99.0f * static_cast<float>(n)), 1e-4f) << n;
    }
    EXPECT_FLOAT_EQ(record.scroll1.x, 0.5f);
    light.shaft.speed1[0] = 2.0f;
    renderer.ComputeMatrices(record, kMat44Identity, camera, 100, 0.25f);
    // A speed of 2 with 0.25 as the last argument moves the scroll by 0.5, from 0.5 to 1.0.
    EXPECT_FLOAT_EQ(record.scroll1.x, 1.0f);
}

// The table knows two constants, so p2 produces no entry, and neither does the null table. The
// entries store pointers into the caller's arrays rather than copies, so those arrays must live
// until the constants are set.
TEST(LightShaftRendererTest, BindingsListOnlyTheConstantsTheShaderHas) {
    oxGfxConstantTable table(0);
    table.AddEntry({oxGfxHashcode::FromString("blur_params1"), 3, 1});
    table.AddEntry({oxGfxHashcode::FromString("uv_offsets"), 5, 4});
    table.Finalize();
    float half[20] = {};
    const float p1[4] = {1, 0, 0.11111111f, 1}, p2[4] = {1, 1, 1, 1};
    oxGfxLightShaftRenderer::Bindings bindings;
    oxGfxLightShaftRenderer::BindBlurConstants(bindings, half, p1, p2, &table, nullptr);
    ASSERT_EQ(bindings.count, 2u);
    EXPECT_EQ(bindings.entries[0].source, half + 4);  // uv_offsets first, from the half's second register
    EXPECT_EQ(bindings.entries[0].reg, 5u);
    EXPECT_EQ(bindings.entries[0].count, 4u);
    EXPECT_EQ(bindings.entries[1].source, p1);
    EXPECT_EQ(bindings.entries[1].reg, 3u);
}

// Only spot lights with the caster flag get a record, and a light gets at most one. Neither Init
// nor the record functions need a device here.
TEST(LightShaftPipelineRecordsTest, RecordsAreAddedOnceAndRemovedByMovingTheLast) {
    oxGfxLightShaftPipeline pipeline;
    ASSERT_EQ(pipeline.Init(), 0u);
    oxGfxSpotLight spots[4];
    oxGfxPointLight point;
    for (oxGfxSpotLight& s : spots) {
        s.AddRef();
        s.flags |= oxGfxLight::kShaftCaster;
    }
    spots[3].flags &= ~oxGfxLight::kShaftCaster;
    point.AddRef();
    point.flags |= oxGfxLight::kShaftCaster;
    for (uint32_t i = 0; i < 3; ++i)
        pipeline.AddLight(&spots[i]);
    pipeline.AddLight(&spots[0]);  // already there
    pipeline.AddLight(&spots[3]);  // no shaft
    pipeline.AddLight(&point);     // not a spot light
    ASSERT_EQ(pipeline.RecordCount(), 3u);
    EXPECT_EQ(pipeline.RemoveLight(&spots[0]), 0u);
    ASSERT_EQ(pipeline.RecordCount(), 2u);
    // The last record moved into the freed place, so the order of the records is not kept and an
    // index is not valid across a removal.
    EXPECT_EQ(pipeline.Records()[0].light, &spots[2]);
    EXPECT_EQ(pipeline.Records()[1].light, &spots[1]);
    // The light has no record any more, which is reported as 1.
    EXPECT_EQ(pipeline.RemoveLight(&spots[0]), 1u);
    pipeline.Terminate();
}

TEST(LightShaftPipelineRecordsTest, SliceCountsStayInRangeAndDoNotRatchet) {
    struct Case {
        uint32_t minSlices, maxSlices;
        float distance, coverage;
        uint32_t expected;
    };
    // Distances 0..100 and coverages 0..100: n = m + trunc(0.5 ((1 - u) + v) (s - m)).
    const Case cases[] = {
        {20, 80, 0, 100, 80},   // near and covering: the maximum
        {20, 80, 100, 0, 20},   // far and small: the minimum
        {20, 80, 50, 50, 50},   // half way
        {0, 80, 100, 0, 10},    // below 11 stored as 10
        {60, 250, 0, 100, 100}  // the setting is held to 100
    };
    for (const Case& c : cases) {
        oxGfxSpotLight light;
        light.shaft.minSlices = c.minSlices;
        light.shaft.maxSlices = c.maxSlices;
        light.shaft.sliceSpacing = 2.0f;
        oxGfxLightShaftRecord record;
        record.light = &light;
        // The results go to sliceCount and currentSpacing while the settings stay as they were. If
        // the settings were overwritten, each frame would start from the last frame's answer and
        // the count would drift.
        for (int frame = 0; frame < 3; ++frame) {  // the same answer every frame
            EXPECT_EQ(oxGfxLightShaftPipeline::ChooseSliceCount(record, c.distance, c.coverage), c.expected)
                << c.minSlices << " " << c.distance << " frame " << frame;
            EXPECT_EQ(light.shaft.sliceCount, c.expected);
            const float s = static_cast<float>(std::min<uint32_t>(c.maxSlices, 100));
            // Fewer slices are spread further apart so that count times spacing stays the same: 80
            // slices at 2.0 become 50 at 3.2.
            EXPECT_FLOAT_EQ(light.shaft.currentSpacing, 2.0f * s / static_cast<float>(c.expected));
        }
        EXPECT_EQ(light.shaft.maxSlices, c.maxSlices);
        EXPECT_FLOAT_EQ(light.shaft.sliceSpacing, 2.0f);
    }
    // Empty distance and coverage ranges divide by nothing.
    oxGfxSpotLight flat;
    flat.shaft.minDistance = flat.shaft.maxDistance = 5.0f;
    flat.shaft.minCoverage = flat.shaft.maxCoverage = 5.0f;
    flat.shaft.minSlices = 20;
    flat.shaft.maxSlices = 60;
    oxGfxLightShaftRecord record;
    record.light = &flat;
    // Both fractions come out equal, so they cancel in (1 - u) + v and the count is the middle of
    // the range: 20 + 0.5 x 40 = 40.
    EXPECT_EQ(oxGfxLightShaftPipeline::ChooseSliceCount(record, 7.0f, 7.0f), 40u);
}

TEST(LightShaftPipelineRecordsTest, FrustumVisibilityAndMeasures) {
    oxGfxSpotLight light;
    light.distanceCutOff = 10.0f;
    light.angularCutOff = 1.0f;
    light.shaft.nearRatio = 0.1f;
    oxGfxLightShaftRecord record;
    record.light = &light;
    // The near end is nearRatio x distanceCutOff = 1 away and the far end 10. The angle of 1.0
    // spans the whole cone, so the half width at the far end is 10 tan(0.5), about 5.46.
    oxGfxLightShaftPipeline::UpdateFrustum(record, kMat44Identity, kMat44Identity);
    EXPECT_EQ(record.frustumValid, 1u);
    EXPECT_NEAR(record.corners[0].z, -1.0f, 1e-4f);   // near
    EXPECT_NEAR(record.corners[7].z, -10.0f, 1e-3f);  // far
    EXPECT_NEAR(record.corners[7].x, 10.0f * std::tan(0.5f), 1e-3f);
    // The planes face inwards. Corners lie on some of them, where the value is 0 up to rounding,
    // hence the small negative tolerance.
    for (const Vec4& corner : record.corners)
        for (const Vec4& plane : record.planes)
            EXPECT_GT(Vec4DotXYZ(plane, corner) + plane.w, -1e-3f);
    EXPECT_LE(record.boxMax.z, 0.0f);
    // The camera lies on the axis, one unit before the near end: the squared distance is 1.
    EXPECT_NEAR(oxGfxLightShaftPipeline::DistanceMeasure(record), 1.0f, 1e-4f);
    record.transform = Mat44SetTranslation({3, 0, 5, 1});  // the camera beside the shaft's middle
    // The shaft now runs from z = 4 to z = -5 along x = 3, so the nearest point of its axis is 3
    // away and the square is 9.
    EXPECT_NEAR(oxGfxLightShaftPipeline::DistanceMeasure(record), 9.0f, 1e-3f);

    Vec4 frustum[6] = {};
    frustum[0] = {0, 0, -1, -0.5f};  // only what lies beyond z = -0.5
    // The five planes left at zero reject nothing. Visibility answers 1 for a visible shaft and 2
    // for a culled one.
    EXPECT_EQ(oxGfxLightShaftPipeline::Visibility(record, kMat44Identity, frustum), 1u);
    frustum[0] = {0, 0, 1, -50.0f};  // only what lies beyond z = 50
    EXPECT_EQ(oxGfxLightShaftPipeline::Visibility(record, kMat44Identity, frustum), 2u);

    // Six planes facing inwards around a cube from -1 to 1. Unlike Visibility, this function gives
    // 2 for fully inside, 1 for touching a plane and 0 for outside: at x = 0.8 the plane x = 1 is
    // 0.2 away, less than the radius of 0.5.
    const Vec4 planes[6] = {{1, 0, 0, 1},  {-1, 0, 0, 1}, {0, 1, 0, 1},
                            {0, -1, 0, 1}, {0, 0, 1, 1},  {0, 0, -1, 1}};
    EXPECT_EQ(oxGfxSphereInPlanes(planes, {0, 0, 0, 1}, 0.5f), 2u);
    EXPECT_EQ(oxGfxSphereInPlanes(planes, {0.8f, 0, 0, 1}, 0.5f), 1u);
    EXPECT_EQ(oxGfxSphereInPlanes(planes, {3, 0, 0, 1}, 0.5f), 0u);
    // With all six mask bits set, even the sphere at x = 3 counts as inside, so a set bit means
    // that its plane is skipped.
    EXPECT_EQ(oxGfxSphereInPlanes(planes, {3, 0, 0, 1}, 0.5f, 63), 2u);
}

// Leaves the composite shader out of the cache before the pipeline is initialised; the base
// constructor still expects Init to succeed.
class LightShaftNoCompositeTest : public LightShaftTest {
  protected:
    LightShaftNoCompositeTest() : LightShaftTest(false) {}
};

TEST_F(LightShaftNoCompositeTest, ACompositeWithoutShadersIsLoggedOnceAndSkipped) {
    oxGfxSpotLight light;
    SetUpLight(light, kLshShaft);
    pipeline->AddLight(&light);
    Log().Clear();
    Frame();
    Frame();
    const std::vector<std::string> trace = Trace();
    // The slices and both blurs still run in each of the two frames, so a missing composite drops
    // only the last step.
    EXPECT_EQ(LshCount(trace, "DrawIndexedPrimitive(4,"), 2u);
    EXPECT_EQ(LshCount(trace, "DrawIndexedPrimitive(5,"), 4u);  // the blurs only
    const std::string log = LogText();
    const std::string line = "VEXO_PostFXBackBuffer cannot be built";
    const size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    // Two frames went through the composite step, so a second copy of the line would mean that the
    // failure is reported on every frame.
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
    pipeline->RemoveLight(&light);
}

}  // namespace
