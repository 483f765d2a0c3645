/*
 * Drives the eye-closed effect on a recording device and checks the device calls it makes, with no
 * picture drawn. A frame follows one path: openness and the active flag are set on the game side,
 * HandOver passes them to the render side, Prepare readies the pass, claimed bindings are
 * submitted, and the effect and then the compositing pipeline render. The drawn flag travels back
 * to the game side at the next HandOver. Other tests cover the lid geometry, the pool that gives
 * each claimed binding its entry, and the lid material's references. The last one runs the same
 * frame path with the game and the renderer on separate threads.
 */
#include "game/postfx/eyeclosed/eye_closed_fx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/scene/instance.h"
#include "support/test_support.h"
#include "tests/engine/render/core/shaders/shader_fixture.h"

namespace {

using compat::gfx::Call;
using compat::gfx::CallId;

// Turns text into a JSON string. Newlines are the only characters escaped, so the text must hold
// no quotes or backslashes; the shader sources below have none.
std::string Quoted(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c; ++c)
        out += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    return out + "\"";
}

// The lids' quad pair and the spectral shader (the fissure variant is left out: its bindings cannot be
// built).
std::string Manifest() {
    // No test reads a pixel, so the shaders only have to build and bind. The vertex shader passes
    // the position through, the lid pixel shader samples at a constant coordinate, and the
    // spectral one writes a constant.
    const char* vs = "vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n";
    const char* ps = "ps_3_0\ndef c0, 0, 0, 1, 1\ndcl_2d s0\ntexld r0, c0, s0\nmov oC0, r0\n";
    const char* spectral = "ps_3_0\ndef c0, 1, 1, 1, 1\nmov oC0, c0\n";
    return std::string("{\"offline\": {\"shaders\": [") +
           "{\"name\": \"ScreenQuadShader\", \"kind\": 0, \"options\": {\"nbUV\": 1, \"useColorMap\": 1, "
           "\"useVertexColor\": 1}, \"vs\": " +
           Quoted(vs) + ", \"ps\": " + Quoted(ps) +
           ", \"ps_symbols\": [{\"name\": \"ColorMap\", \"set\": 3, \"register\": 0}]}, " +
           "{\"name\": \"VEXO_EyeClosed\", \"kind\": 0, \"options\": {\"useDynamicShadowMapTweak\": 1}, "
           "\"vs\": " +
           Quoted(vs) + ", \"ps\": " + Quoted(spectral) +
           "}], \"kinds\": [{\"name\": \"ScreenQuadShader\", \"kinds\": 1}, {\"name\": \"VEXO_EyeClosed\", "
           "\"kinds\": 1}]}}";
}

// Sets up the render library on a recording device with the effect and its compositing pipeline.
// The tests act on the game-side setters, on bindings made by Binding() and on whole frames run by
// Frame().
class EyeClosedFxTest : public testing::Test {
  protected:
    EyeClosedFxTest() {
        // Comes first because the global log and managers are used from the next line on.
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        g_GfxLog->Open(logPath.c_str());
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 640;
        params.backBufferHeight = 480;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.windowed = true;
        EXPECT_EQ(compat::gfx::CreateDevice("recording", &params, &raw), compat::gfx::kOk);
        wrapper.WrapDevice(raw);
        // Set before the resource manager is initialised and before any texture or buffer is made.
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        if (oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager) {
            targets->screenWidth = 640;
            targets->screenHeight = 480;
            targets->CreateMainTargets(640, 480, false);
        }
        // The cache has to be on disk before the shader manager reads it, and the effect is
        // created only once its shaders can be found.
        shadertest::BuildCache(Manifest(), dir / "ShaderCache");
        EXPECT_EQ(g_GfxShaderManager->ReadShaderFromCache(dir.Path().c_str(), 0), 0u);
        fx = std::make_unique<CEyeClosedFx>();
        fx->SetDevice(&wrapper);
        compositing = std::make_unique<CEyeClosedCompositingPipeline>(fx.get());
        // One triangle: three indices, with vertices 0 to 2.
        geometry.indexCount = 3;
        geometry.maxIndex = 2;
    }
    ~EyeClosedFxTest() override {
        // Entries go back while the effect and its pool still exist. Bindings that were declined
        // or already removed just give false, which is ignored here.
        for (auto& p : bindings)
            fx->RemoveBinding(&p);
        // The compositing pipeline was given a plain pointer to the effect, so it goes first.
        compositing.reset();
        fx.reset();
        // The materials' references are dropped after the effect is gone but before the library is
        // shut down.
        for (oxGfxResource* resource : held)
            ReleaseGfxResource(resource);
        delete instance;
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        // The raw device goes last, after the library and the resource device pointer have stopped
        // using it.
        raw->Release();
    }

    // The log belongs to the raw device beneath the wrapper, so it shows what got through the
    // wrapper's state cache; a state that was already set may leave no call.
    compat::gfx::CallLog& Log() { return compat::gfx::AsRecording(raw)->Log(); }

    // A geometry binding of an instance whose material uses the shader.
    oxGfxPipelinePrimitiveGeometry* Binding(const char* shader, uint16_t kind = CEyeClosedFx::kBindingKind) {
        // Each binding gets a material of its own, so bindings in one test can use different
        // shaders. The reference taken here is dropped by the destructor through the held list.
        auto* material = static_cast<oxGfxMaterial*>(g_GfxResourceManager->CreateNamedResource(
            kGfxNullHashcode, kGfxDefaultContext, oxGfxMaterial::kType));
        material->AddRef();
        held.push_back(material);
        material->shaderName = oxGfxHashcode::FromString(shader);
        if (!instance) {
            // The test's own instance, made outside the resource manager: deleted by the test.
            instance = new oxGfxInstance;
            instance->AddRef();
        }
        // The container is a deque because growing it at the end leaves earlier elements where
        // they are; the tests keep pointers to several bindings at once.
        bindings.emplace_back();
        oxGfxPipelinePrimitiveGeometry& p = bindings.back();
        p.kind = kind;
        p.material = material;
        p.instance = instance;
        p.subGeometry = &geometry;
        return &p;
    }

    // One frame: hand-over, then the sub-pipeline's pass and the compositing pass; the calls made.
    std::vector<Call> Frame(float openness, bool active,
                            std::initializer_list<oxGfxPipelinePrimitive*> queued) {
        // The setters change the game side only; without the hand-over below, the pass would still
        // draw with the last frame's values.
        fx->SetOpenness(openness);
        fx->SetActive(active);
        fx->HandOver();
        EXPECT_EQ(fx->Prepare(), 0u);
        oxGfxViewContext context;
        for (oxGfxPipelinePrimitive* p : queued)
            fx->Submit(context, p);
        // Cleared after preparing and submitting, so the returned calls are those of the two
        // passes and the scene around them.
        Log().Clear();
        wrapper.BeginScene();
        // The spectral pass runs before the compositing pass, so the image is ready when the lids
        // and the image are put together.
        fx->Render(context);
        compositing->Render(context);
        wrapper.EndScene();
        return Log().Calls();
    }
    static size_t CountOf(const std::vector<Call>& calls, CallId id) {
        size_t n = 0;
        for (const Call& call : calls)
            n += call.id() == id;
        return n;
    }
    // Returns a pointer into the given vector, or null if there is no such call, so the vector
    // must outlive the result.
    static const Call* Last(const std::vector<Call>& calls, CallId id) {
        const Call* found = nullptr;
        for (const Call& call : calls)
            if (call.id() == id) found = &call;
        return found;
    }

    zorva::test::TempDir dir;
    // Built from dir, which therefore has to stay declared above it.
    std::string logPath = dir / "render.log";
    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
    std::unique_ptr<CEyeClosedFx> fx;
    std::unique_ptr<CEyeClosedCompositingPipeline> compositing;
    oxGfxGenericPrimitive geometry;
    oxGfxInstance* instance = nullptr;
    std::deque<oxGfxPipelinePrimitiveGeometry> bindings;
    std::vector<oxGfxResource*> held;
};

// The lid strip by openness: none, a black clear, or eight vertices whose band and alpha follow it.
TEST(EyeClosedLids, TheStripFollowsTheOpenness) {
    // The value a is half the height of the texture slice shown, b is the height where the lids
    // begin, and alpha is the strip's opacity.
    struct Case {
        float openness;
        bool drawn;
        float a, b;
        uint32_t alpha;
    };
    // The figures follow from the openness o: a is 1 - o but at most 0.5, b is 2 * o but at most
    // 1, and alpha is 255 * 5 * (1 - o), cut to a whole number and at most 255. For 0.9 that gives
    // 0.1, 1 and 127; for 0.25 it gives 0.5, 0.5 and 255. From 1 upwards nothing is drawn.
    const Case cases[] = {
        {1.0f, false, 0, 0, 0},        {1.5f, false, 0, 0, 0},         {0.25f, true, 0.5f, 0.5f, 255},
        {0.9f, true, 0.1f, 1.0f, 127}, {0.5f, true, 0.5f, 1.0f, 255},  {0.8f, true, 0.2f, 1.0f, 255},
        {0.1f, true, 0.5f, 0.2f, 255}, {0.99f, true, 0.01f, 1.0f, 12},
    };
    for (const Case& c : cases) {
        CEyeClosedFx::QuadVertex v[8] = {};
        ASSERT_EQ(CEyeClosedFx::BuildLidVertices(c.openness, v), c.drawn) << c.openness;
        if (!c.drawn) continue;
        // Four rows of two vertices from bottom to top: -1, -b, b, 1. The outer bands keep the
        // same texture row from edge to edge and form the lids, while the middle band shows the
        // slice. At 0.25 the lids cover -1 to -0.5 and 0.5 to 1; when b is 1 they have no height.
        const float expected[8][4] = {{-1, -1, 0, 0.5f - c.a},   {1, -1, 1, 0.5f - c.a},
                                      {-1, -c.b, 0, 0.5f - c.a}, {1, -c.b, 1, 0.5f - c.a},
                                      {-1, c.b, 0, 0.5f + c.a},  {1, c.b, 1, 0.5f + c.a},
                                      {-1, 1, 0, 0.5f + c.a},    {1, 1, 1, 0.5f + c.a}};
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(v[i].position[0], expected[i][0]) << c.openness << " vertex " << i;
            EXPECT_NEAR(v[i].position[1], expected[i][1], 1e-6) << c.openness << " vertex " << i;
            EXPECT_EQ(v[i].position[2], 0.5f);
            EXPECT_EQ(v[i].position[3], 1.0f);
            EXPECT_EQ(v[i].uv[0], expected[i][2]) << c.openness << " vertex " << i;
            EXPECT_NEAR(v[i].uv[1], expected[i][3], 1e-6) << c.openness << " vertex " << i;
            // The colour is black with the opacity in the top byte, so full opacity is 0xFF000000.
            EXPECT_EQ(v[i].colour, c.alpha << 24) << c.openness << " vertex " << i;
        }
    }
}

TEST_F(EyeClosedFxTest, TheLidsPassDrawsByTheRenderSideOpenness) {
    struct Case {
        float openness;
        size_t clears, strips;
        uint32_t clearColour;
    };
    // Fully open draws nothing and almost shut is a plain opaque black clear with no strip. The
    // two values between need the strip.
    const Case cases[] = {{1.0f, 0, 0, 0}, {1e-6f, 1, 0, 0xFF000000u}, {0.25f, 0, 1, 0}, {0.9f, 0, 1, 0}};
    for (const Case& c : cases) {
        // Culling on before the pass, so that the pass's own setting shows.
        wrapper.Cache()->SetD3DRenderStateCached(compat::gfx::RenderState::CullMode, 3);
        // The effect is inactive and nothing is queued, so any clear or draw in the log comes from
        // the lids.
        const auto calls = Frame(c.openness, false, {});
        EXPECT_EQ(CountOf(calls, CallId::Clear), c.clears) << c.openness;
        if (c.clears) {
            EXPECT_EQ(Last(calls, CallId::Clear)->U32At(3), c.clearColour);
        }
        EXPECT_EQ(CountOf(calls, CallId::DrawPrimitiveUP), c.strips) << c.openness;
        if (!c.strips) continue;
        // The first strip binds the quad pair and its declaration.
        if (c.openness == 0.25f) {
            // Checked only for 0.25, the first case to draw a strip. By the next strip the same
            // shader and declaration may still be bound, so the cases' order matters here.
            EXPECT_EQ(CountOf(calls, CallId::SetVertexShader), 1u);
            EXPECT_EQ(CountOf(calls, CallId::SetVertexDeclaration), 1u);
        }
        const Call* draw = Last(calls, CallId::DrawPrimitiveUP);
        // Type 5 is a triangle strip, and eight vertices make 8 - 2 = 6 triangles. A vertex is 16
        // bytes of position, 8 of texture coordinate and 4 of colour, so 28 in all and 224 for
        // eight.
        EXPECT_EQ(compat::gfx::ToString(*draw), "DrawPrimitiveUP(5, 6, [224 bytes], 28)");
        const auto bytes = draw->BytesAt(2);
        CEyeClosedFx::QuadVertex drawn[8];
        // Guards the copy below: the recorded data must be exactly eight vertices long.
        ASSERT_EQ(bytes.size(), sizeof(drawn));
        std::memcpy(drawn, bytes.data(), sizeof(drawn));
        CEyeClosedFx::QuadVertex expected[8];
        CEyeClosedFx::BuildLidVertices(c.openness, expected);
        EXPECT_EQ(std::memcmp(drawn, expected, sizeof(drawn)), 0) << c.openness;
        // State 22 is the cull mode and 1 means no culling. The last value set wins, and the
        // starting 0 makes the check fail if the pass never sets it.
        uint32_t cull = 0;
        for (const Call& call : calls)
            if (call.id() == CallId::SetRenderState && call.U32At(0) == 22) cull = call.U32At(1);
        EXPECT_EQ(cull, 1u) << "culling off";
    }
}

TEST_F(EyeClosedFxTest, QueuedSpectralEntriesDrawIntoTheSpectralTargetWithTheDepthBias) {
    // The entry's geometry is owned by a model whose indices are on the device: the pass binds them.
    oxGfxResourceManager& resources = *g_GfxResourceManager;
    auto* owner = static_cast<oxGfxGenericGeometry*>(resources.CreateNamedResource(
        oxGfxHashcode{0x3E0C0DE0}, kGfxDefaultContext, oxGfxGenericGeometry::kType));
    auto* indices = static_cast<oxGfxPCIndexBuffer*>(resources.CreateNamedResource(
        oxGfxHashcode{0x3E0C0DF0}, kGfxDefaultContext, oxGfxPCIndexBuffer::kType));
    ASSERT_TRUE(owner && indices);
    owner->AddRef();
    owner->SetIndexBuffer(indices);
    // Creates the buffer on the device, which is what allows the entry to be drawn.
    ASSERT_EQ(indices->Create(6, 0, oxGfxPCIndexBuffer::kFormat16, 1), 0u);
    geometry.owner = owner;
    oxGfxPipelinePrimitiveGeometry* binding = Binding("VEXO_EyeClosed");
    // An answer of 0 means that the binding was claimed. The test then sets the handler itself.
    ASSERT_EQ(fx->AcceptBinding(binding), 0u);
    binding->handler = fx.get();
    // Prepared once ahead of the frame, because the spectral target is asked for on the next line.
    ASSERT_EQ(fx->Prepare(), 0u);
    ASSERT_NE(fx->SpectralTarget(), nullptr);
    // Targets 1-3 bound before the pass, so that the pass's own unbinding shows.
    oxGfxPCRenderTarget* main = CEyeClosedFx::PassTarget();
    ASSERT_TRUE(main && main->Surface());
    for (uint32_t t = 1; t < 4; ++t)
        wrapper.Cache()->SetRenderTargetCached(t, main->Surface());
    const auto calls = Frame(0.5f, true, {binding});
    // Render target 0 the spectral target, 1-3 none, then the clear to transparent black.
    std::vector<const Call*> targets;
    for (const Call& call : calls) {
        // Only the targets bound ahead of the first clear belong to the spectral pass's start; the
        // compositing pass may bind others later.
        if (call.id() == CallId::Clear) break;
        if (call.id() == CallId::SetRenderTarget) targets.push_back(&call);
    }
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[0]->U32At(0), 0u);
    EXPECT_EQ(targets[0]->ObjectAt(1), fx->SpectralTarget()->Surface());
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(targets[i]->U32At(0), i);
        EXPECT_EQ(targets[i]->ObjectAt(1), nullptr);
    }
    const Call* clear = nullptr;
    for (const Call& call : calls)
        if (call.id() == CallId::Clear) {
            clear = &call;
            break;
        }
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->U32At(3), 0u);
    // The bias states in order: slope 0, bias -0.0001 around the draw, then 0.
    std::vector<std::pair<uint32_t, uint32_t>> bias;
    size_t drawAt = 0, i = 0;
    const void* bound = nullptr;
    // The bound buffer is followed call by call, so at the first indexed draw it is the one that
    // draw reads. The position counts from 1, which leaves 0 to mean that no draw was found.
    for (const Call& call : calls) {
        ++i;
        if (call.id() == CallId::SetIndices) bound = call.ObjectAt(0);
        if (call.id() == CallId::DrawIndexedPrimitive && drawAt == 0) {
            drawAt = i;
            EXPECT_EQ(bound, indices->DeviceBuffer()) << "the draw reads its own model's indices";
        }
        // State 175 is the slope-scaled depth bias and 195 the constant one. The device takes
        // floats as raw bits, so -0.0001 shows up as 0xB8D1B717.
        if (call.id() == CallId::SetRenderState && (call.U32At(0) == 175 || call.U32At(0) == 195))
            bias.push_back({call.U32At(0), call.U32At(1)});
    }
    EXPECT_NE(drawAt, 0u) << "the entry is drawn";
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{175, 0}, {195, 0xB8D1B717u}, {195, 0}};
    EXPECT_EQ(bias, expected);
    // Rendering empties the queue, so an entry has to be submitted again for each frame.
    EXPECT_EQ(fx->QueuedCount(), 0u);
    // The drawn flag reaches the game side at the next hand-over, then clears.
    EXPECT_EQ(g_EyeClosedSpectralDrawn.load(), 1u);
    // The first hand-over moves the 1 to the game side and leaves 0 behind. The second finds that
    // 0, since no frame was drawn between them.
    fx->HandOver();
    EXPECT_TRUE(fx->SpectralDrawn());
    EXPECT_EQ(g_EyeClosedSpectralDrawn.load(), 0u);
    fx->HandOver();
    EXPECT_FALSE(fx->SpectralDrawn());
    // The geometry belongs to the fixture and outlives the owner, so its pointer is cleared before
    // the reference is released.
    geometry.owner = nullptr;
    ReleaseGfxResource(owner);
}

// An entry whose model's indices have not reached the device is left out of the frame, not drawn with
// whatever indices the last draw left bound.
TEST_F(EyeClosedFxTest, AnEntryWhoseIndicesAreNotOnTheDeviceWaits) {
    oxGfxResourceManager& resources = *g_GfxResourceManager;
    auto* owner = static_cast<oxGfxGenericGeometry*>(resources.CreateNamedResource(
        oxGfxHashcode{0x3E0C0DE1}, kGfxDefaultContext, oxGfxGenericGeometry::kType));
    auto* indices = static_cast<oxGfxPCIndexBuffer*>(resources.CreateNamedResource(
        oxGfxHashcode{0x3E0C0DF1}, kGfxDefaultContext, oxGfxPCIndexBuffer::kType));
    ASSERT_TRUE(owner && indices);
    owner->AddRef();
    // The index buffer is attached but Create is not called on it, which is the one difference
    // from the set-up that does draw.
    owner->SetIndexBuffer(indices);
    geometry.owner = owner;
    oxGfxPipelinePrimitiveGeometry* binding = Binding("VEXO_EyeClosed");
    ASSERT_EQ(fx->AcceptBinding(binding), 0u);
    binding->handler = fx.get();
    ASSERT_EQ(fx->Prepare(), 0u);
    const auto calls = Frame(0.5f, true, {binding});
    // The effect is active and the entry is queued, so the missing device buffer is the only
    // reason left for drawing nothing.
    EXPECT_EQ(CountOf(calls, CallId::DrawIndexedPrimitive), 0u);
    geometry.owner = nullptr;
    ReleaseGfxResource(owner);
}

TEST_F(EyeClosedFxTest, InactiveOrEmptyFramesDrawNoSpectralImage) {
    oxGfxPipelinePrimitiveGeometry* binding = Binding("VEXO_EyeClosed");
    ASSERT_EQ(fx->AcceptBinding(binding), 0u);
    binding->handler = fx.get();
    // Each round leaves out one of the two conditions: first an entry is queued while the effect
    // is inactive, then the effect is active with nothing queued. With the openness at 1 the lids
    // add no calls of their own.
    for (bool active : {false, true}) {
        const auto calls = Frame(1.0f, active,
                                 active ? std::initializer_list<oxGfxPipelinePrimitive*>{}
                                        : std::initializer_list<oxGfxPipelinePrimitive*>{binding});
        EXPECT_EQ(CountOf(calls, CallId::Clear), 0u) << active;
        EXPECT_EQ(CountOf(calls, CallId::DrawIndexedPrimitive), 0u) << active;
        EXPECT_EQ(g_EyeClosedSpectralDrawn.load(), 0u) << active;
        EXPECT_FALSE(fx->IsBusy());
        // The inactive round submitted an entry, so this also shows that it is dropped and does
        // not wait for a later frame.
        EXPECT_EQ(fx->QueuedCount(), 0u);
    }
    // Just under fully open still counts as busy, even with the effect inactive since no entry is
    // queued.
    fx->SetOpenness(0.99999f);
    fx->HandOver();
    EXPECT_TRUE(fx->IsBusy()) << "the lids keep the pass busy";
}

TEST_F(EyeClosedFxTest, OnlySpectralGeometryBindingsOfInstancesAreClaimed) {
    // An answer of 0 means claimed and 3 means declined.
    struct Case {
        const char* shader;
        uint16_t kind;
        bool withInstance;
        uint32_t answer;
    };
    // The first row is the accepted one, and each row after it changes a single thing: the kind,
    // the instance or the shader.
    const Case cases[] = {
        {"VEXO_EyeClosed", CEyeClosedFx::kBindingKind, true, 0},
        {"VEXO_EyeClosed", oxGfxPipelinePrimitive::kDisplayList, true, 3},
        {"VEXO_EyeClosed", CEyeClosedFx::kBindingKind, false, 3},
        {"VEXO_Gouraud", CEyeClosedFx::kBindingKind, true, 3},
        // A spectral shader the cache cannot build: the entry goes back and the binding is declined.
        {"VEXO_FissureEyeClosed", CEyeClosedFx::kBindingKind, true, 3},
    };
    for (const Case& c : cases) {
        oxGfxPipelinePrimitiveGeometry* binding = Binding(c.shader, c.kind);
        if (!c.withInstance) binding->instance = nullptr;
        // Taken afresh for each case, so a declined binding that kept its pool entry would show at
        // once.
        const uint32_t before = fx->Pool().UseCount();
        EXPECT_EQ(fx->AcceptBinding(binding), c.answer) << c.shader << " " << c.kind;
        EXPECT_EQ(fx->Pool().UseCount(), before + (c.answer == 0 ? 1u : 0u)) << c.shader;
        binding->handler = c.answer == 0 ? fx.get() : nullptr;
    }
    // Removing the claimed one gives its entry back; the others are not this sub-pipeline's.
    EXPECT_TRUE(fx->RemoveBinding(&bindings[0]));
    // A second removal must give false and must not return the same entry twice. Index 3 is the
    // binding with the other shader, which was never claimed.
    EXPECT_FALSE(fx->RemoveBinding(&bindings[0]));
    EXPECT_FALSE(fx->RemoveBinding(&bindings[3]));
    EXPECT_EQ(fx->Pool().UseCount(), 0u);
}

TEST_F(EyeClosedFxTest, BindingsPastTheReservedBlockComeFromTheOverflowPool) {
    // The reserved block serves 255 entries (its slot 0 is never handed out).
    for (uint32_t i = 0; i < CEyeClosedFx::kPoolReserve - 1; ++i) {
        oxGfxPipelinePrimitiveGeometry* binding = Binding("VEXO_EyeClosed");
        ASSERT_EQ(fx->AcceptBinding(binding), 0u);
        binding->handler = fx.get();
    }
    EXPECT_EQ(fx->Pool().Overflow(), nullptr);
    EXPECT_EQ(fx->Pool().Taken(), CEyeClosedFx::kPoolReserve - 1);
    oxGfxPipelinePrimitiveGeometry* past = Binding("VEXO_EyeClosed");
    ASSERT_EQ(fx->AcceptBinding(past), 0u);
    past->handler = fx.get();
    ASSERT_NE(fx->Pool().Overflow(), nullptr);
    // Binding 256 is the first one that the overflow pool serves, so the use count is 255 + 1.
    EXPECT_EQ(fx->Pool().Overflow()->Taken(), 1u);
    EXPECT_EQ(fx->Pool().UseCount(), CEyeClosedFx::kPoolReserve);
    // A returned entry is handed out again before the overflow pool grows.
    ASSERT_TRUE(fx->RemoveBinding(&bindings[10]));
    oxGfxPipelinePrimitiveGeometry* again = Binding("VEXO_EyeClosed");
    ASSERT_EQ(fx->AcceptBinding(again), 0u);
    again->handler = fx.get();
    EXPECT_EQ(fx->Pool().Overflow()->Taken(), 1u);
}

// A slot given back is taken by the next binding, and each binding keeps its own entry.
TEST_F(EyeClosedFxTest, AFreedSlotServesOneBindingAtATime) {
    oxGfxPipelinePrimitiveGeometry* first = Binding("VEXO_EyeClosed");
    oxGfxPipelinePrimitiveGeometry* second = Binding("VEXO_EyeClosed");
    for (oxGfxPipelinePrimitiveGeometry* b : {first, second}) {
        ASSERT_EQ(fx->AcceptBinding(b), 0u);
        b->handler = fx.get();
    }
    // One slot is now free and two more bindings follow: one can reuse the slot and the other
    // needs a new one.
    ASSERT_TRUE(fx->RemoveBinding(first));
    oxGfxPipelinePrimitiveGeometry* third = Binding("VEXO_EyeClosed");
    oxGfxPipelinePrimitiveGeometry* fourth = Binding("VEXO_EyeClosed");
    for (oxGfxPipelinePrimitiveGeometry* b : {third, fourth}) {
        ASSERT_EQ(fx->AcceptBinding(b), 0u);
        b->handler = fx.get();
    }
    // Would fail if the freed slot stayed marked as free after being handed out, as both bindings
    // would then share one entry.
    EXPECT_NE(third->pipelineData, fourth->pipelineData);
    // Four bindings were accepted and one was removed.
    EXPECT_EQ(fx->Pool().UseCount(), 3u);
    for (oxGfxPipelinePrimitiveGeometry* b : {second, third, fourth})
        EXPECT_TRUE(fx->RemoveBinding(b));
    EXPECT_EQ(fx->Pool().UseCount(), 0u);
}

TEST_F(EyeClosedFxTest, TheLidMaterialSwitchesAtTheHandOver) {
    auto* first = static_cast<oxGfxMaterial*>(g_GfxResourceManager->CreateNamedResource(
        oxGfxHashcode::FromString("lids"), kGfxDefaultContext, oxGfxMaterial::kType));
    first->AddRef();
    // Taken after the test's own reference, so later differences are the effect's alone.
    const uint32_t refs = first->RefCount();
    fx->SetLidMaterial(first);
    // The setter takes its reference at once, before any hand-over.
    EXPECT_EQ(first->RefCount(), refs + 1);
    fx->HandOver();
    // Clearing the material also needs a hand-over to take effect on the render side. Only after
    // it must the effect have given back its references, so the count is compared there.
    fx->SetLidMaterial(nullptr);
    fx->HandOver();
    EXPECT_EQ(first->RefCount(), refs);
    ReleaseGfxResource(first);
}

// The frame protocol with two threads (run under ThreadSanitizer too): the game writes its values while
// the render thread draws the frame before, and hands them over only while the render thread waits.
TEST_F(EyeClosedFxTest, GameWritesAndHandOffsWhileTheCompositingDraws) {
    constexpr uint32_t kFrames = 1000;
    oxGfxPipelinePrimitiveGeometry* binding = Binding("VEXO_EyeClosed");
    ASSERT_EQ(fx->AcceptBinding(binding), 0u);
    binding->handler = fx.get();
    ASSERT_EQ(fx->Prepare(), 0u);
    // The openness repeats every five frames and the active flag every three, so the pairs repeat
    // only after fifteen. Frame 4 is fully open, and frame 5 is shut.
    auto opennessOf = [](uint32_t f) { return float(f % 5) * 0.25f; };  // 0, 0.25 .. 1
    auto activeOf = [](uint32_t f) { return f % 3 != 0; };
    std::mutex mutex;
    std::condition_variable changed;
    // Both counters are guarded by the mutex: handed is the last frame given to the render thread,
    // drawn the last one it finished.
    uint32_t handed = 0, drawn = 0;
    // Indexed by frame, with slot 0 unused. The render thread writes this list and the next, and
    // the main thread reads them only after the join. The -1 is no possible openness, so a frame
    // that was skipped would show.
    std::vector<float> seenOpenness(kFrames + 1, -1.0f);
    std::vector<uint8_t> drewSpectral(kFrames + 1, 0);
    std::thread render([&] {
        for (uint32_t f = 1; f <= kFrames; ++f) {
            {
                std::unique_lock lock(mutex);
                // Frame f is drawn only once its values have been handed over.
                changed.wait(lock, [&] { return handed >= f; });
            }
            oxGfxViewContext context;
            fx->Submit(context, binding);
            // Read without the lock: the next hand-over waits until drawn reaches f, so the render
            // values cannot change during this frame.
            seenOpenness[f] = fx->RenderValues().openness;
            fx->Render(context);
            compositing->Render(context);
            // Read before the frame is reported as drawn, because the next hand-over clears the
            // flag.
            drewSpectral[f] = g_EyeClosedSpectralDrawn.load();
            {
                std::lock_guard lock(mutex);
                drawn = f;
            }
            changed.notify_all();
        }
    });
    std::vector<uint8_t> reported(kFrames + 1, 0);
    for (uint32_t f = 1; f <= kFrames; ++f) {
        // Written while the render thread may still draw frame f - 1.
        fx->SetOpenness(opennessOf(f));
        fx->SetActive(activeOf(f));
        {
            std::unique_lock lock(mutex);
            // Waits for frame f - 1 to be finished. For frame 1 the test is 0 + 1 >= 1, so the
            // first hand-over goes ahead at once.
            changed.wait(lock, [&] { return drawn + 1 >= f; });
            fx->HandOver();
            // This hand-over collects the flag of the frame just finished, so it is stored under f
            // - 1. The first one has no frame behind it and fills the unused slot 0.
            reported[f - 1] = fx->SpectralDrawn() ? 1 : 0;
            handed = f;
        }
        changed.notify_all();
    }
    // After the join the lists can be read without the lock.
    render.join();
    for (uint32_t f = 1; f <= kFrames; ++f) {
        ASSERT_EQ(seenOpenness[f], opennessOf(f)) << "frame " << f;
        ASSERT_EQ(drewSpectral[f], activeOf(f) ? 1u : 0u) << "frame " << f;
        // The last frame has no hand-over after it, so its flag is never reported to the game
        // side.
        if (f < kFrames) {
            ASSERT_EQ(reported[f], drewSpectral[f]) << "frame " << f;
        }
    }
}

}  // namespace
