#include "engine/render/pipelines/deferred/deferred.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compat/gfx/recording.h"
#include "compat/sys/thread.h"
#include "engine/platform/jobs/framework.h"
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
#include "engine/render/pipelines/meta/metapipeline.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/light.h"
#include "engine/render/scene/progressivemesh.h"
#include "engine/render/scene/scene.h"
#include "engine/render/shaders/constants.h"
#include "support/test_support.h"
#include "tests/engine/render/core/shaders/shader_fixture.h"

namespace {

using compat::gfx::Call;
using compat::gfx::CallId;

// ---- Sorts ---------------------------------------------------------------------------------------------

TEST(DeferredSortTest, KeysSortAscendingAndEqualKeysKeepTheirOrder) {
    const std::vector<uint64_t> keys = {
        0x0000000500000001ull, 3, 0x0000000500000001ull, 0xFFFFFFFFFFFFFFFFull, 3, 0x0100000000000000ull, 0};
    std::vector<uint32_t> order, scratch;
    oxGfxRadixSortKeys(keys.data(), static_cast<uint32_t>(keys.size()), order, scratch);
    EXPECT_EQ(order, (std::vector<uint32_t>{6, 1, 4, 0, 2, 5, 3}));

    std::mt19937_64 random(7);
    std::vector<uint64_t> many(5000);
    for (uint64_t& key : many)
        key = random() & 0xFF0000FF000000FFull;  // many equal keys, several bytes all keys share
    oxGfxRadixSortKeys(many.data(), static_cast<uint32_t>(many.size()), order, scratch);
    std::vector<uint32_t> expected(many.size());
    for (uint32_t i = 0; i < expected.size(); ++i)
        expected[i] = i;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](uint32_t a, uint32_t b) { return many[a] < many[b]; });
    EXPECT_EQ(order, expected);
}

TEST(DeferredLightTest, OptionWordAndScissor) {
    struct Case {
        uint32_t flags;
        bool projective;
        uint32_t format, shadowType, word;
    };
    const Case cases[] = {
        {0, false, 0, 0, 0},
        {1u << 8, false, 17, 5, 1 | (5u << 1)},
        {1u << 8, false, 22, 5, 5u << 1},                // not a depth format
        {0, false, 20, 5, 0},                            // no shadows: neither bit 0 nor the type
        {1u << 8, false, 21, 0x7FF, 1 | (0x3FFu << 1)},  // the type masked to 10 bits
        {1u << 14, true, 0, 0, (1u << 12) | (1u << 11)},
        {(1u << 13) | (1u << 15), false, 0, 0, (1u << 13) | (1u << 16)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(oxGfxDeferredOptionWord(c.flags, c.projective, c.format, c.shadowType), c.word) << c.flags;

    const oxGfxScissorRect r = oxGfxDeferredScissor(0.5f, 0.25f, -0.5f, -0.75f, 1280, 720);
    EXPECT_EQ(r.left, 320);
    EXPECT_EQ(r.right, 960);
    EXPECT_EQ(r.top, 270);     // (min(-0.25, 0.75) + 1) * 360
    EXPECT_EQ(r.bottom, 630);  // (0.75 + 1) * 360
}

// ---- The pipeline on a recording device --------------------------------------------------------------

const char* const kDfrQuadVs =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\n"
    "mov o0, v0\nadd o1, v1, c0\n";
const char* const kDfrHalfPs =
    "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld r0, v0, s0\nadd r0, r0, c0\nadd r0, r0, c1\nmov oC0, r0\n";
const char* const kDfrPlainPs = "ps_3_0\ndef c0, 1, 1, 1, 1\nmov oC0, c0\n";
// The light quads' shader: the light's diffuse colour, the second register of its block at c12.
const char* const kDfrLightPs = "ps_3_0\nmov oC0, c13\n";
constexpr uint32_t kDfrLightBlock = 12;
// A lighting-pass shader that reads three G-buffer targets, at stages that are not their numbers.
const char* const kDfrGBufferPs =
    "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ndcl_2d s1\ndcl_2d s2\ntexld r0, v0, s0\ntexld r1, v0, s1\n"
    "texld r2, v0, s2\nadd r0, r0, r1\nadd r0, r0, r2\nmov oC0, r0\n";

std::string DfrQuoted(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c; ++c)
        out += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    return out + "\"";
}

std::string DfrShader(const char* name, uint32_t kind, const char* ps, const std::string& extra = "") {
    return std::string("{\"name\": \"") + name + "\", \"kind\": " + std::to_string(kind) +
           ", \"vs\": " + DfrQuoted(kDfrQuadVs) + ", \"ps\": " + DfrQuoted(ps) +
           ", \"vs_symbols\": [{\"name\": \"g_ScreenQuadUVOffset\", \"register\": 0}]" + extra + "}";
}

std::string DfrManifest() {
    const char* names[] = {"LGShader",
                           "VEXO_DeferredFinalize",
                           "VEXO_DeferredLightNormalMap",
                           "VEXO_DeferredShadowOnly",
                           "VEXO_Gouraud",
                           "VEXO_Sky"};
    std::string shaders =
        DfrShader("InvalidShader", 0, kDfrPlainPs) + "," + DfrShader("InvalidShader", 1, kDfrPlainPs);
    std::string kinds = "{\"name\": \"InvalidShader\", \"kinds\": 3}";
    for (const char* name : names) {
        const uint32_t kind = std::string(name) == "LGShader" ? 0 : 1;
        const bool light = std::string(name) == "VEXO_DeferredFinalize";
        shaders +=
            "," + DfrShader(name, kind, light ? kDfrGBufferPs : kDfrPlainPs,
                            light ? ", \"ps_symbols\": [{\"name\": \"MRT1\", \"set\": 3, \"register\": 0}, "
                                    "{\"name\": \"MRT3\", \"set\": 3, \"register\": 1}, "
                                    "{\"name\": \"MRT0\", \"set\": 3, \"register\": 2}]"
                                  : "");
        kinds += std::string(", {\"name\": \"") + name + "\", \"kinds\": " + std::to_string(1u << kind) + "}";
    }
    // The quad of a plain point light (light type 5) reads its light's block.
    shaders += "," + DfrShader("VEXO_DeferredLightNormalMap", 1, kDfrLightPs,
                               ", \"ps_symbols\": [{\"name\": \"gPSLights\", \"register\": " +
                                   std::to_string(kDfrLightBlock) +
                                   ", \"count\": 4}], \"options\": {\"LightType0\": 5, \"NumLights\": 1}");
    shaders +=
        "," + DfrShader("VEXO_Half_Position_Map", 1, kDfrHalfPs,
                        ", \"ps_symbols\": [{\"name\": \"SamplingOffsets\", \"register\": 0, \"count\": 2}, "
                        "{\"name\": \"MRT0\", \"set\": 3, \"register\": 0}]");
    kinds += ", {\"name\": \"VEXO_Half_Position_Map\", \"kinds\": 2}";
    return "{\"offline\": {\"shaders\": [" + shaders + "], \"kinds\": [" + kinds + "]}}";
}

class DeferredPipelineTest : public testing::Test {
  protected:
    static constexpr uint32_t kWidth = 1280, kHeight = 720;

    DeferredPipelineTest() {
        oxGfxRegisterShaderLibrary();  // the named constants' generators
        oxGfxRegisterSceneLibrary();   // the lights' generators, whichever test runs first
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
        shadertest::BuildCache(DfrManifest(), dir / "ShaderCache");
        EXPECT_EQ(g_GfxShaderManager->ReadShaderFromCache(dir.Path().c_str(), 0), 0u);
        pipeline = new oxGfxGenericPipelineDeferred;
        pipeline->SetDevice(&wrapper);
        context.viewport.width = kWidth;
        context.viewport.height = kHeight;
        context.camera = &camera;
    }
    ~DeferredPipelineTest() override {
        for (auto& p : primitives)
            pipeline->RemovePrimitive(p.get());
        delete pipeline;
        for (oxGfxMaterial* material : materials)
            oxGfxMaterialPool::Release(material);
        for (auto& sub : subs)
            sub->Clear();
        ReleaseGfxResource(vertexBuffer);
        oxGfxGenericLib::Term();
        oxGfxUnregisterShaderLibrary();
        oxGfxSetResourceDevice(nullptr);
        raw->Release();
    }

    compat::gfx::CallLog& Log() { return compat::gfx::AsRecording(raw)->Log(); }
    std::vector<std::string> Trace() {
        std::vector<std::string> out;
        for (const Call& call : Log().Calls())
            out.push_back(compat::gfx::ToString(call));
        return out;
    }

    // A geometry primitive with a material of the shader and state word, offered to the pipeline.
    oxGfxPipelinePrimitiveGeometry* AddGeometry(const char* shader, uint32_t materialFlags,
                                                uint64_t identity = 1) {
        if (!vertexBuffer) {
            vertexBuffer = static_cast<oxGfxPCVertexBuffer*>(g_GfxResourceManager->CreateNamedResource(
                kGfxNullHashcode, kGfxNullHashcode, oxGfxPCVertexBuffer::kType));
            vertexBuffer->AddRef();
            vertexBuffer->Create(3 * 32, 8, 1);
            vertexBuffer->Blocks().push_back({0, 32, {}});
        }
        oxGfxMaterial* material = oxGfxMaterialPool::Acquire();
        material->shaderName = oxGfxHashcode::FromString(shader);
        material->materialName = oxGfxHashcode{identity};
        material->flags = materialFlags;
        materials.push_back(material);
        subs.push_back(std::make_unique<oxGfxGenericPrimitive>());
        oxGfxGenericPrimitive* sub = subs.back().get();
        sub->AttachVertexBuffer(vertexBuffer, 0);
        sub->indexCount = 3;
        sub->maxIndex = 2;
        sub->sphereRadius = 1.0f;
        primitives.push_back(std::make_unique<oxGfxPipelinePrimitiveGeometry>());
        oxGfxPipelinePrimitiveGeometry* primitive = primitives.back().get();
        primitive->material = material;
        primitive->subGeometry = sub;
        EXPECT_EQ(pipeline->AddPrimitive(primitive), kGfxPrimitiveTaken) << shader;
        return primitive;
    }

    // One frame: every primitive submitted, then PreRender, Render and PostRender.
    uint32_t Frame() {
        for (auto& p : primitives)
            pipeline->Submit(context, p.get());
        const uint32_t pre = pipeline->PreRender(context);
        if (pre != 0) return pre;
        pipeline->Render(context);
        pipeline->PostRender(context);
        return 0;
    }

    zorva::test::TempDir dir;
    std::string logPath = dir / "render.log";
    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
    oxGfxGenericPipelineDeferred* pipeline = nullptr;
    oxGfxViewContext context;
    oxGfxCamera camera;
    oxGfxPCVertexBuffer* vertexBuffer = nullptr;
    std::vector<oxGfxMaterial*> materials;
    std::vector<std::unique_ptr<oxGfxGenericPrimitive>> subs;
    std::vector<std::unique_ptr<oxGfxPipelinePrimitiveGeometry>> primitives;
};

constexpr uint32_t kDfrAlphaTest = 1u << 20;

// Index of the first trace line at or after `from` that starts with `text`; npos when none.
size_t DfrFind(const std::vector<std::string>& trace, const std::string& text, size_t from = 0) {
    for (size_t i = from; i < trace.size(); ++i)
        if (trace[i].rfind(text, 0) == 0) return i;
    return std::string::npos;
}
size_t DfrCount(const std::vector<std::string>& trace, const std::string& text, size_t from = 0,
                size_t to = std::string::npos) {
    size_t n = 0;
    for (size_t i = from; i < trace.size() && i < to; ++i)
        n += trace[i].rfind(text, 0) == 0;
    return n;
}

TEST_F(DeferredPipelineTest, OneFrameRunsTheGeometryLightingAndDownSamplePassesInOrder) {
    ASSERT_EQ(pipeline->Init(), 0u);
    AddGeometry("VEXO_Gouraud", kGfxDefaultMaterialStates);
    AddGeometry("VEXO_Gouraud", kGfxDefaultMaterialStates | kDfrAlphaTest, 2);
    AddGeometry("VEXO_Sky", kGfxDefaultMaterialStates, 3);
    oxGfxDirectionalLight sun;
    oxGfxPointLight lamp;
    pipeline->AddLight(&lamp);
    pipeline->AddLight(&sun);
    Log().Clear();

    // Targets: the three colour targets and, once, the four position maps.
    for (auto& p : primitives)
        pipeline->Submit(context, p.get());
    ASSERT_EQ(pipeline->PreRender(context), 0u);
    for (uint32_t i = 0; i < 3; ++i) {
        const oxGfxPCTexture* t = pipeline->GBuffer(i)->Texture();
        EXPECT_EQ(t->format, 0u);
        EXPECT_EQ(t->width, kWidth);
        EXPECT_EQ(t->height, kHeight);
    }
    for (uint32_t i = 0; i < 4; ++i) {
        const oxGfxPCTexture* t = pipeline->PositionMap(i)->Texture();
        EXPECT_EQ(t->format, 29u);
        EXPECT_EQ(t->width, kWidth >> i);
        EXPECT_EQ(t->height, kHeight >> i);
    }
    EXPECT_EQ(pipeline->GBuffer(3), pipeline->PositionMap(0));
    EXPECT_NE(pipeline->GBuffer(0), pipeline->GBuffer(1));
    EXPECT_NE(pipeline->GBuffer(1), pipeline->GBuffer(2));
    EXPECT_EQ(pipeline->PreRender(context), 1u) << "the targets are still held";

    // The 3-D scene's frame clears colour and depth.
    context.clearFlags = 3;
    context.clearDepth = 0.75f;
    context.clearStencil = 0;
    pipeline->Render(context);
    EXPECT_EQ(context.clearFlags, 0u);  // the frame's clear is spent
    const std::vector<std::string> trace = Trace();
    const std::string dump = [&] {
        std::string s;
        for (const std::string& line : trace)
            s += line + "\n";
        return s;
    }();

    // The G-buffer: four targets, then depth and stencil cleared with colour 0.
    const size_t clear = DfrFind(trace, "Clear(");
    ASSERT_NE(clear, std::string::npos) << dump;
    EXPECT_EQ(DfrCount(trace, "SetRenderTarget(", 0, clear), 4u) << dump;
    const Call& clearCall = Log().Calls()[clear];
    // The frame's flags (colour and depth) plus depth and stencil: target, z-buffer and stencil.
    EXPECT_EQ(clearCall.U32At(2), 7u) << dump;
    EXPECT_EQ(clearCall.U32At(3), 0u);  // colour
    EXPECT_EQ(clearCall.F32At(4), 0.75f);

    // Three records drawn, the sky last with its stencil mark.
    const size_t skyRef = DfrFind(trace, "SetRenderState(57, 64)");
    ASSERT_NE(skyRef, std::string::npos) << dump;
    EXPECT_NE(DfrFind(trace, "SetRenderState(55, 3)", clear), std::string::npos);
    EXPECT_NE(DfrFind(trace, "SetRenderState(56, 8)", clear), std::string::npos);
    EXPECT_EQ(DfrCount(trace, "DrawIndexedPrimitive(", clear, skyRef), 2u) << dump;
    // The lighting pass goes back to the frame's target alone.
    const size_t lighting = DfrFind(trace, "SetRenderTarget(1, null)", skyRef + 1);
    ASSERT_NE(lighting, std::string::npos) << dump;
    EXPECT_EQ(DfrCount(trace, "DrawIndexedPrimitive(", skyRef, lighting), 1u) << dump;

    // Lighting: finalize, one directional pair on stencil 0, then the point light on stencil 1 with its
    // scissor rectangle, stencil decremented and depth test ALWAYS.
    const size_t finalize = DfrFind(trace, "DrawIndexedPrimitive(", lighting);
    const size_t pairRef = DfrFind(trace, "SetRenderState(57, 0)", finalize);
    const size_t pair = DfrFind(trace, "DrawIndexedPrimitive(", finalize + 1);
    ASSERT_NE(pairRef, std::string::npos) << dump;
    EXPECT_LT(pairRef, pair);
    // The volume mark: two-sided stencil on, after the pairs.
    const size_t mark = DfrFind(trace, "SetRenderState(185, 1)", pair);
    ASSERT_NE(mark, std::string::npos) << dump;
    const size_t localRef = DfrFind(trace, "SetRenderState(57, 1)", pair);
    const size_t scissor = DfrFind(trace, "SetScissorRect(", pair);
    const size_t markDraw = DfrFind(trace, "DrawIndexedPrimitive(", pair + 1);
    const size_t local = DfrFind(trace, "DrawIndexedPrimitive(", markDraw + 1);
    ASSERT_NE(localRef, std::string::npos) << dump;
    ASSERT_NE(scissor, std::string::npos) << dump;
    EXPECT_LT(scissor, local);
    EXPECT_LT(localRef, local);
    EXPECT_LT(mark, markDraw);
    EXPECT_LT(markDraw, localRef) << "the volume is marked before the light's quad";
    EXPECT_EQ(Log().Calls()[local].U32At(3), 4u) << "the quad";
    EXPECT_NE(DfrFind(trace, "SetRenderState(55, 8)", pair), std::string::npos);      // DECR
    EXPECT_NE(DfrFind(trace, "SetRenderState(23, 8)", lighting), std::string::npos);  // ZFUNC ALWAYS
    EXPECT_EQ(pipeline->LocalLightsDrawn(), 1u);

    // Two down-sample draws with their sampling offsets.
    const size_t down1 = DfrFind(trace, "DrawIndexedPrimitive(", local + 1);
    const size_t down2 = DfrFind(trace, "DrawIndexedPrimitive(", down1 + 1);
    ASSERT_NE(down2, std::string::npos) << dump;
    EXPECT_EQ(DfrFind(trace, "DrawIndexedPrimitive(", down2 + 1), std::string::npos) << dump;
    std::vector<std::vector<float>> offsets;
    for (size_t i = local; i < trace.size(); ++i)
        if (Log().Calls()[i].id() == CallId::SetPixelShaderConstantF)
            offsets.push_back(Log().Calls()[i].ArrayAt<float>(1));
    ASSERT_EQ(offsets.size(), 2u) << dump;
    const float sizes[2][2] = {{kWidth, kHeight}, {kWidth / 2, kHeight / 2}};
    for (int i = 0; i < 2; ++i) {
        const float dx = 0.5f / sizes[i][0], dy = 0.5f / sizes[i][1];
        EXPECT_EQ(offsets[i], (std::vector<float>{-dx, dy, dx, dy, -dx, -dy, dx, -dy})) << i;
    }

    // The full-screen quad's first vertex.
    void* data = nullptr;
    ASSERT_EQ(pipeline->QuadVertexBuffer()->LockRange(&data, 0, 32, 0), 0u);
    const float* v = static_cast<const float*>(data);
    EXPECT_EQ((std::vector<float>(v, v + 6)), (std::vector<float>{-1, -1, 0, 1, 0.000390625f, 1.0006944f}));

    pipeline->PostRender(context);
    EXPECT_EQ(pipeline->GBuffer(0), nullptr);
    EXPECT_EQ(Frame(), 0u) << "a frame after PostRender gets its targets again";
}

TEST_F(DeferredPipelineTest, TheGBufferIsPublishedUnderItsNamesAndTheLightQuadsReadItThroughThem) {
    ASSERT_EQ(pipeline->Init(), 0u);
    AddGeometry("VEXO_Gouraud", kGfxDefaultMaterialStates);
    oxGfxDirectionalLight sun;
    pipeline->AddLight(&sun);
    const oxGfxMaterial* material = pipeline->InternalMaterial();
    ASSERT_NE(material, nullptr);
    const char* names[4] = {"MRT0", "MRT1", "MRT2", "MRT3"};
    // Between frames the names hold nothing; the multisample names are bound, never filled.
    for (const char* base : names)
        for (const std::string& name : {std::string(base), std::string(base) + "_MSAA"}) {
            const auto* node = material->textures.Find(oxGfxHashcode::FromString(name.c_str()));
            ASSERT_NE(node, oxGfxTextureMap::End()) << name;
            EXPECT_EQ(node->value.samplerWord, 0x2409u) << name;
            EXPECT_EQ(node->value.texture, nullptr) << name;
        }

    for (auto& p : primitives)
        pipeline->Submit(context, p.get());
    ASSERT_EQ(pipeline->PreRender(context), 0u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(pipeline->PublishedTexture(oxGfxHashcode::FromString(names[i])),
                  pipeline->GBuffer(i)->Texture())
            << names[i];
    EXPECT_EQ(pipeline->PublishedTexture(oxGfxHashcode::FromString("POSMAP")),
              pipeline->PositionMap(0)->Texture());
    EXPECT_EQ(pipeline->PublishedTexture(oxGfxHashcode::FromString("MRT0_MSAA")), nullptr);
    Log().Clear();
    pipeline->Render(context);

    // The finalize quad: each of the shader's samplers got the target of its name.
    const std::vector<std::string> trace = Trace();
    const size_t lighting = DfrFind(trace, "SetRenderTarget(1, null)");
    const size_t finalize = DfrFind(trace, "DrawIndexedPrimitive(", lighting);
    ASSERT_NE(finalize, std::string::npos);
    const void* bound[3] = {};
    for (size_t i = lighting; i < finalize; ++i) {
        const Call& call = Log().Calls()[i];
        if (call.id() == CallId::SetTexture && call.U32At(0) < 3) bound[call.U32At(0)] = call.ObjectAt(1);
    }
    EXPECT_EQ(bound[0], pipeline->GBuffer(1)->Texture()->DeviceTexture());
    EXPECT_EQ(bound[1], pipeline->GBuffer(3)->Texture()->DeviceTexture());
    EXPECT_EQ(bound[2], pipeline->GBuffer(0)->Texture()->DeviceTexture());
    EXPECT_EQ(wrapper.SamplerWord(0), 0x2409u);
    EXPECT_EQ(wrapper.SamplerWord(2), 0x2409u);

    // The frame's end takes the names back.
    pipeline->PostRender(context);
    for (const char* name : names)
        EXPECT_EQ(pipeline->PublishedTexture(oxGfxHashcode::FromString(name)), nullptr) << name;
}

TEST_F(DeferredPipelineTest, TheTargetsAndTheQuadFollowTheFrameWhenTheBackBufferChangesSize) {
    ASSERT_EQ(pipeline->Init(), 0u);
    AddGeometry("VEXO_Gouraud", kGfxDefaultMaterialStates);
    oxGfxRenderTargetManager& targets = *g_GfxRenderTargetManager;
    compat::gfx::RecordingDevice& device = *compat::gfx::AsRecording(raw);
    struct Size {
        uint32_t width, height;
    };
    const Size sizes[] = {{1280, 720}, {1024, 768}, {1024, 768}, {1280, 720}};
    std::vector<oxGfxPCRenderTarget*> maps;  // each frame's full position map
    std::vector<uint32_t> counts;            // the render-target manager's targets after each frame
    std::vector<uint64_t> memory;            // the device's memory after each frame
    oxGfxPCRenderTarget* held = nullptr;     // a first-size G-buffer target another pass holds a while
    for (size_t frame = 0; frame < std::size(sizes); ++frame) {
        const Size& size = sizes[frame];
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        context.viewport.width = size.width;
        context.viewport.height = size.height;
        for (auto& p : primitives)
            pipeline->Submit(context, p.get());
        ASSERT_EQ(pipeline->PreRender(context), 0u);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(pipeline->GBuffer(i)->Texture()->width, size.width);
            EXPECT_EQ(pipeline->GBuffer(i)->Texture()->height, size.height);
        }
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(pipeline->PositionMap(i)->Texture()->width, size.width >> i);
            EXPECT_EQ(pipeline->PositionMap(i)->Texture()->height, size.height >> i);
        }
        EXPECT_EQ(pipeline->GBuffer(3), pipeline->PositionMap(0));
        maps.push_back(pipeline->PositionMap(0));
        if (frame == 0) {
            held = pipeline->GBuffer(1);
            held->AddRef();
        }
        Log().Clear();
        pipeline->Render(context);
        pipeline->PostRender(context);
        counts.push_back(targets.Count());
        memory.push_back(device.VideoMemoryUsed());
        // The quad's half-texel terms and the first down-sample's offsets are the new size's.
        void* data = nullptr;
        ASSERT_EQ(pipeline->QuadVertexBuffer()->LockRange(&data, 0, 32, 0), 0u);
        const float* v = static_cast<const float*>(data);
        EXPECT_EQ(v[4], 0.5f / static_cast<float>(size.width));
        EXPECT_EQ(v[5], 1.0f + 0.5f / static_cast<float>(size.height));
        std::vector<float> offsets;
        for (const Call& call : Log().Calls())
            if (call.id() == CallId::SetPixelShaderConstantF && offsets.empty())
                offsets = call.ArrayAt<float>(1);
        ASSERT_EQ(offsets.size(), 8u);
        EXPECT_EQ(offsets[2], 0.5f / static_cast<float>(size.width));
        if (frame == 1) {
            // The old size's targets went back with their memory, but the one still held stays usable.
            EXPECT_EQ(counts[1], counts[0] + 1);
            EXPECT_TRUE(targets.Contains(held));
            ASSERT_NE(held->Texture(), nullptr);
            EXPECT_EQ(held->Texture()->width, 1280u);
            EXPECT_NE(held->Surface(), nullptr);
            ReleaseGfxResource(held);  // its user lets it go: the next frame gives it back too
        }
    }
    // A size kept keeps its maps; the sizes left behind keep nothing in the manager: the set and the
    // device's memory are what the current size needs, whatever sizes came before.
    EXPECT_EQ(maps[1], maps[2]);
    EXPECT_NE(maps[0], maps[1]);
    EXPECT_EQ(counts[2], counts[0]);
    EXPECT_EQ(counts[3], counts[0]);
    // Three colour targets and four position maps, four bytes a pixel each.
    auto setBytes = [](uint64_t w, uint64_t h) {
        uint64_t bytes = 3 * w * h * 4;
        for (uint32_t i = 0; i < 4; ++i)
            bytes += (w >> i) * (h >> i) * 4;
        return bytes;
    };
    EXPECT_EQ(memory[0] - memory[2], setBytes(1280, 720) - setBytes(1024, 768));
    EXPECT_EQ(memory[1] - memory[2], 1280u * 720u * 4u);  // the held target, given back a frame later
    EXPECT_EQ(memory[3], memory[0]);
}

TEST_F(DeferredPipelineTest, OpaqueRecordsDrawInKeyOrder) {
    ASSERT_EQ(pipeline->Init(), 0u);
    // Equal shaders: the material identity orders them; equal identities keep their order.
    const uint64_t identities[] = {0x0000000300000000ull, 0x0000000100000000ull, 0x0000000300000000ull,
                                   0x0000000200000000ull};
    for (uint64_t id : identities)
        AddGeometry("VEXO_Gouraud", kGfxDefaultMaterialStates | (static_cast<uint32_t>(id >> 32) << 24), id);
    Log().Clear();
    ASSERT_EQ(Frame(), 0u);
    std::vector<uint32_t> refs;
    for (const Call& call : Log().Calls())
        if (call.id() == CallId::SetRenderState && call.U32At(0) == 24) refs.push_back(call.U32At(1));
    // The alpha reference carries the identity: 1, 2, 3 (the two 3s share one set).
    ASSERT_GE(refs.size(), 3u);
    EXPECT_EQ((std::vector<uint32_t>(refs.begin(), refs.begin() + 3)), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(pipeline->JobsPosted(), 0u) << "no alpha-tested record, no job";
    EXPECT_EQ(pipeline->JobsWaited(), 0u);
    // The frame statistics hold the frame's four records.
    EXPECT_EQ(wrapper.deferredCounts[wrapper.frameSlot], 4u);
}

// Culling tests the sphere of the whole geometry the part belongs to: a part whose own sphere lies
// outside the view is drawn while its geometry's sphere reaches into it, and culled once that does not.
TEST_F(DeferredPipelineTest, CullingUsesTheGeometrysSphereNotThePartsOwn) {
    ASSERT_EQ(pipeline->Init(), 0u);
    auto* geometry = static_cast<oxGfxGenericGeometry*>(g_GfxResourceManager->CreateNamedResource(
        kGfxNullHashcode, kGfxNullHashcode, oxGfxGenericGeometry::kType));
    ASSERT_NE(geometry, nullptr);
    geometry->AddRef();
    const float inside[3] = {0, 0, 0};
    geometry->SetBoundingSphere(inside, 2.0f);
    oxGfxPipelinePrimitiveGeometry* primitive = AddGeometry("VEXO_Gouraud", kGfxDefaultMaterialStates);
    pipeline->RemovePrimitive(primitive);
    subs.back()->owner = geometry;
    subs.back()->sphereCenter[0] = 50.0f;  // the part alone: far beyond the plane x = 10
    ASSERT_EQ(pipeline->AddPrimitive(primitive), kGfxPrimitiveTaken);
    context.frustumPlanes[0] = {-1, 0, 0, 10};  // keeps x <= 10
    ASSERT_EQ(Frame(), 0u);
    EXPECT_EQ(wrapper.deferredCounts[wrapper.frameSlot], 1u);
    const float outside[3] = {20, 0, 0};
    geometry->SetBoundingSphere(outside, 2.0f);
    pipeline->RemovePrimitive(primitive);
    ASSERT_EQ(pipeline->AddPrimitive(primitive), kGfxPrimitiveTaken);
    ASSERT_EQ(Frame(), 0u);
    EXPECT_EQ(wrapper.deferredCounts[wrapper.frameSlot], 0u);
    pipeline->RemovePrimitive(primitive);
    primitives.clear();
    subs.back()->owner = nullptr;
    ReleaseGfxResource(geometry);
}

// The pipeline derives its materials through the library's material cache: records of one named material
// share one copy, drawn in place of the material (a later change of the material does not reach it), and
// the copy goes back when the last of them leaves; a material without a name is drawn as it is.
TEST_F(DeferredPipelineTest, RecordsOfOneMaterialShareTheCopyTheMaterialCacheDerived) {
    oxGfxDeferredMaterialCache cache;
    g_GfxDeferredMaterialCache = &cache;
    ASSERT_EQ(pipeline->Init(), 0u);
    EXPECT_EQ(cache.Builder(), pipeline);
    auto* named = static_cast<oxGfxMaterial*>(g_GfxResourceManager->CreateNamedResource(
        oxGfxHashcode::FromString("Rock"), oxGfxHashcode::FromString("Bank"), oxGfxMaterial::kType));
    ASSERT_NE(named, nullptr);
    named->AddRef();
    named->shaderName = oxGfxHashcode::FromString("VEXO_Gouraud");
    named->flags = kGfxDefaultMaterialStates | (5u << 24);  // alpha reference 5
    const uint32_t poolBefore = oxGfxMaterialPool::Pool()->UseCount();
    oxGfxPipelinePrimitiveGeometry* first =
        AddGeometry("VEXO_Gouraud", kGfxDefaultMaterialStates | (7u << 24));
    oxGfxPipelinePrimitiveGeometry* second =
        AddGeometry("VEXO_Gouraud", kGfxDefaultMaterialStates | (7u << 24));
    AddGeometry("VEXO_Gouraud", kGfxDefaultMaterialStates | (8u << 24));  // a material without a name
    for (oxGfxPipelinePrimitiveGeometry* p : {first, second}) {
        pipeline->RemovePrimitive(p);
        p->material = named;
        ASSERT_EQ(pipeline->AddPrimitive(p), kGfxPrimitiveTaken);
    }
    const uint64_t key = oxGfxDeferredMaterialCache::Key(named->Name().value, named->Context().value, 1);
    ASSERT_EQ(cache.Count(), 1u);
    ASSERT_NE(cache.Find(key), nullptr);
    EXPECT_EQ(cache.Find(key)->value.useCount, 2u);
    ASSERT_NE(cache.Find(key)->value.material, nullptr);
    EXPECT_NE(cache.Find(key)->value.material, named);
    EXPECT_EQ(oxGfxMaterialPool::Pool()->UseCount(), poolBefore + 3 + 1);  // three made here, one copy

    named->flags = kGfxDefaultMaterialStates | (9u << 24);  // not seen: the copy is drawn
    Log().Clear();
    ASSERT_EQ(Frame(), 0u);
    std::vector<uint32_t> refs;
    for (const Call& call : Log().Calls())
        if (call.id() == CallId::SetRenderState && call.U32At(0) == 24) refs.push_back(call.U32At(1));
    EXPECT_NE(std::find(refs.begin(), refs.end(), 5u), refs.end());
    EXPECT_NE(std::find(refs.begin(), refs.end(), 8u), refs.end());
    EXPECT_EQ(std::find(refs.begin(), refs.end(), 9u), refs.end());

    // A part with a texture of its own (a light map) would lend it to every sharer of the copy: it is drawn
    // with the material as it is, and the copy's count stays.
    oxGfxPipelinePrimitiveGeometry* lightMapped = AddGeometry("VEXO_Gouraud", kGfxDefaultMaterialStates);
    pipeline->RemovePrimitive(lightMapped);
    lightMapped->material = named;
    static_cast<oxGfxGenericPrimitive*>(lightMapped->subGeometry)
        ->AddTexture(oxGfxHashcode::FromString("LightMap"), oxGfxTextureEntry{});
    ASSERT_EQ(pipeline->AddPrimitive(lightMapped), kGfxPrimitiveTaken);
    EXPECT_EQ(cache.Find(key)->value.useCount, 2u);
    pipeline->RemovePrimitive(lightMapped);

    pipeline->RemovePrimitive(first);
    EXPECT_EQ(cache.Find(key)->value.useCount, 1u);
    pipeline->RemovePrimitive(second);
    EXPECT_EQ(cache.Find(key), nullptr);
    EXPECT_EQ(oxGfxMaterialPool::Pool()->UseCount(), poolBefore + 4);
    pipeline->Terminate();
    EXPECT_EQ(cache.Builder(), nullptr);
    ReleaseGfxResource(named);
}

// A material changed after the cache derived the G-buffer copy from it (a material modifier's copy taking
// a new factor) is drawn as it was until the meta pipeline's update reaches the primitive; then the copy
// takes its colours, and keeps the options it was built with.
TEST_F(DeferredPipelineTest, AnUpdatedPrimitiveGivesItsMaterialsNewColoursToTheDerivedCopy) {
    oxGfxDeferredMaterialCache cache;
    g_GfxDeferredMaterialCache = &cache;
    ASSERT_EQ(pipeline->Init(), 0u);
    auto* named = static_cast<oxGfxMaterial*>(g_GfxResourceManager->CreateNamedResource(
        oxGfxHashcode::FromString("Crate copy"), oxGfxHashcode::FromString("Bank"), oxGfxMaterial::kType));
    ASSERT_NE(named, nullptr);
    named->AddRef();
    named->shaderName = oxGfxHashcode::FromString("VEXO_Gouraud");
    named->flags = kGfxDefaultMaterialStates | kDfrAlphaTest;
    oxGfxPipelinePrimitiveGeometry* primitive = AddGeometry("VEXO_Gouraud", kGfxDefaultMaterialStates);
    pipeline->RemovePrimitive(primitive);
    primitive->material = named;
    ASSERT_EQ(pipeline->AddPrimitive(primitive), kGfxPrimitiveTaken);
    const uint64_t key = oxGfxDeferredMaterialCache::Key(named->Name().value, named->Context().value, 1);
    ASSERT_NE(cache.Find(key), nullptr);
    oxGfxMaterial* derived = cache.Find(key)->value.material;
    ASSERT_NE(derived, nullptr);
    const uint64_t builtSpec = derived->spec;

    const float yellow[4] = {1.6f, 1.5f, 0.3f, 1.0f};
    std::copy(yellow, yellow + 4, named->diffuse);
    named->emissive[0] = 0.25f;
    named->materialParams[2] = 0.5f;
    EXPECT_NE(derived->diffuse[0], 1.6f);  // not seen before the update
    EXPECT_EQ(pipeline->UpdatePrimitive(primitive, 0), 0u);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(derived->diffuse[i], yellow[i]) << i;
    EXPECT_FLOAT_EQ(derived->emissive[0], 0.25f);
    EXPECT_FLOAT_EQ(derived->materialParams[2], 0.5f);
    EXPECT_EQ(derived->spec, builtSpec);
    EXPECT_NE(derived->State() & oxGfxMaterial::kChangedBit, 0u);

    // A primitive drawn with its material as it is and one the pipeline never took: nothing to update.
    oxGfxPipelinePrimitiveGeometry* plain = AddGeometry("VEXO_Gouraud", kGfxDefaultMaterialStates);
    EXPECT_EQ(pipeline->UpdatePrimitive(plain, 0), 0u);
    EXPECT_EQ(pipeline->UpdatePrimitive(nullptr, 0), 0u);

    pipeline->RemovePrimitive(plain);
    pipeline->RemovePrimitive(primitive);
    pipeline->Terminate();
    ReleaseGfxResource(named);
}

// A geometry primitive's G-buffer material: a copy of its material whose options add the alpha test (the
// primitive's own material keeps its options); the draw parameters hold the state word, the kind and the
// sub-geometry's display list.
TEST_F(DeferredPipelineTest, APrimitivesMaterialIsBuiltAsACopyWithItsOwnOptions) {
    ASSERT_EQ(pipeline->Init(), 0u);
    oxGfxPipelinePrimitiveGeometry* primitive =
        AddGeometry("VEXO_Gouraud", kGfxDefaultMaterialStates | kDfrAlphaTest);
    const uint64_t useAlphaTest = g_GfxSpecKeyRegistry->Hash(oxGfxSpecKeyRegistry::kUseAlphaTest).value;
    oxGfxMaterial* built = oxGfxMaterialPool::Acquire();
    oxGfxDisplayListRef params;
    // Any of the three missing builds nothing.
    EXPECT_NE(pipeline->BuildPrimitiveMaterial(primitive, nullptr, built, &params), 0u);
    EXPECT_NE(pipeline->BuildPrimitiveMaterial(primitive, primitive->subGeometry, nullptr, &params), 0u);
    EXPECT_NE(pipeline->BuildPrimitiveMaterial(primitive, primitive->subGeometry, built, nullptr), 0u);
    EXPECT_EQ(pipeline->MaterialsBuilt(), 0u);

    ASSERT_EQ(pipeline->BuildPrimitiveMaterial(primitive, primitive->subGeometry, built, &params), 0u);
    EXPECT_EQ(pipeline->MaterialsBuilt(), 1u);
    EXPECT_EQ(built->shaderName, primitive->material->shaderName);
    EXPECT_EQ(g_GfxSpecManager->GetSpecValue(built->spec, useAlphaTest), 1);
    EXPECT_LE(g_GfxSpecManager->GetSpecValue(primitive->material->spec, useAlphaTest), 0);
    EXPECT_EQ(params.words[0], built->flags);
    EXPECT_EQ(params.words[1], uint32_t{oxGfxPipelinePrimitive::kGeometry});
    EXPECT_EQ(params.DisplayList(), static_cast<oxGfxGenericPrimitive*>(primitive->subGeometry)->displayList);

    oxGfxMaterialPool::Release(built);
}

TEST_F(DeferredPipelineTest, TheAlphaTestedSortRunsOnAWorkerAndIsWaitedFor) {
    auto* framework = new oxFwPCXenonFrameworkLib;
    // Two workers, on processors this process may use: a run bound to other processors (taskset) would
    // otherwise start none, and the wait for the posted job would never end.
    const uint32_t allowed = static_cast<uint32_t>(compat::ProcessAffinityMask());
    const uint32_t first = allowed & (0u - allowed);
    const uint32_t rest = allowed & ~first;
    framework->SetProcessorFilter(first | (rest & (0u - rest)));
    framework->Init();
    ASSERT_GT(framework->workerCount, 0u);
    pipeline->SetFramework(framework);
    ASSERT_EQ(pipeline->Init(), 0u);
    AddGeometry("VEXO_Gouraud", kGfxDefaultMaterialStates);
    for (int i = 0; i < 20; ++i)
        AddGeometry("VEXO_Gouraud", kGfxDefaultMaterialStates | kDfrAlphaTest, 10 + i);
    for (int frame = 0; frame < 5; ++frame)
        ASSERT_EQ(Frame(), 0u);
    EXPECT_EQ(pipeline->JobsPosted(), 5u);
    EXPECT_EQ(pipeline->JobsWaited(), 5u);
    pipeline->Terminate();
    framework->Term();
    delete framework;
}

TEST_F(DeferredPipelineTest, DirectionalLightsDrawInPairsWithTheMainLightFirst) {
    ASSERT_EQ(pipeline->Init(), 0u);
    struct Case {
        uint32_t lights;
        uint32_t pairs;
    };
    for (const Case c : {Case{9, 4}, Case{3, 2}, Case{1, 1}, Case{0, 0}}) {
        std::vector<std::unique_ptr<oxGfxDirectionalLight>> suns(c.lights);
        for (auto& sun : suns) {
            sun = std::make_unique<oxGfxDirectionalLight>();
            pipeline->AddLight(sun.get());
        }
        Log().Clear();
        ASSERT_EQ(Frame(), 0u);
        const std::vector<std::string> trace = Trace();
        const size_t lighting = DfrFind(trace, "SetRenderTarget(1, null)");
        // finalize + pairs + two down-sample draws
        EXPECT_EQ(DfrCount(trace, "DrawIndexedPrimitive(", lighting), 1 + c.pairs + 2) << c.lights;
        EXPECT_EQ(pipeline->FrameDirectionalLights().size(), std::min<uint32_t>(c.lights, 8)) << c.lights;
        for (auto& sun : suns)
            pipeline->RemoveLight(sun.get());
    }

    // The main light: the first shadow caster from the second light on swaps with the first light;
    // neither light's word is written. Three and more casters tell first from last.
    std::vector<std::unique_ptr<oxGfxDirectionalLight>> suns(4);
    for (auto& sun : suns) {
        sun = std::make_unique<oxGfxDirectionalLight>();
        pipeline->AddLight(sun.get());
    }
    std::vector<oxGfxDirectionalLight*> byMap;
    for (auto& entry : pipeline->Lights())
        byMap.push_back(static_cast<oxGfxDirectionalLight*>(entry.first));
    struct MainCase {
        std::vector<int> casters;
        std::vector<int> order;  // the frame's lights by map position
    };
    for (const MainCase& c : {MainCase{{1, 2, 3}, {1, 0, 2, 3}}, MainCase{{0, 2, 3}, {2, 1, 0, 3}},
                              MainCase{{1, 3}, {1, 0, 2, 3}}, MainCase{{3}, {3, 1, 2, 0}},
                              MainCase{{0}, {0, 1, 2, 3}}, MainCase{{}, {0, 1, 2, 3}}}) {
        for (oxGfxDirectionalLight* sun : byMap)
            sun->flags &= ~(1u << 8);
        for (int i : c.casters)
            byMap[i]->flags |= 1u << 8;
        ASSERT_EQ(Frame(), 0u);
        ASSERT_EQ(pipeline->FrameDirectionalLights().size(), 4u);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(pipeline->FrameDirectionalLights()[i], byMap[c.order[i]])
                << c.casters.size() << " " << i;
        for (int i : c.casters)
            EXPECT_TRUE(byMap[i]->flags & (1u << 8)) << "the game's word is left alone";
    }
    // A disabled light is passed over.
    byMap[1]->flags &= ~(1u << 10);
    ASSERT_EQ(Frame(), 0u);
    EXPECT_EQ(pipeline->FrameDirectionalLights().size(), 3u);
    for (auto& sun : suns)
        pipeline->RemoveLight(sun.get());
}

// The local lights are marked and lit in the order of their names, not of their addresses: two lamps made
// in one order and then in the other (so lying in memory the other way round) make the same calls.
TEST_F(DeferredPipelineTest, LocalLightsAreDrawnInTheOrderOfTheirNamesHoweverTheyWereMade) {
    ASSERT_EQ(pipeline->Init(), 0u);
    const oxGfxHashcode names[2] = {oxGfxHashcode::FromString("Lamp"), oxGfxHashcode::FromString("Shaft")};
    // Both sets live to the end, so the second cannot take the first's places in the pool.
    std::vector<oxGfxPointLight*> made[2];
    std::vector<std::string> lighting[2];
    for (int order = 0; order < 2; ++order) {
        for (int i = 0; i < 2; ++i) {
            const int which = order == 0 ? i : 1 - i;
            auto* light = static_cast<oxGfxPointLight*>(g_GfxResourceManager->CreateUnregisteredResource(
                oxGfxHashcode::FromString("Bank"), oxGfxPointLight::kType, names[which]));
            ASSERT_NE(light, nullptr);
            light->AddRef();
            // The two reaches differ, and with them the scissor rectangles the trace shows.
            light->distanceCutOff = which == 0 ? 2.0f : 5.0f;
            made[order].push_back(light);
        }
        for (oxGfxPointLight* light : made[order])
            pipeline->AddLight(light);
        std::vector<oxGfxHashcode> walked;
        for (const auto& entry : pipeline->Lights())
            walked.push_back(entry.first->Name());
        EXPECT_EQ(walked,
                  (std::vector<oxGfxHashcode>{std::min(names[0], names[1]), std::max(names[0], names[1])}))
            << "made in order " << order;
        // The second frame: the first makes the shaders.
        ASSERT_EQ(Frame(), 0u);
        Log().Clear();
        ASSERT_EQ(Frame(), 0u);
        EXPECT_EQ(pipeline->LocalLightsDrawn(), 2u);
        const std::vector<std::string> trace = Trace();
        lighting[order].assign(trace.begin() + std::ptrdiff_t(std::min(
                                                   DfrFind(trace, "SetRenderTarget(1, null)"), trace.size())),
                               trace.end());
        for (oxGfxPointLight* light : made[order])
            pipeline->RemoveLight(light);
    }
    // The test means something only if the two sets lie in memory in opposite orders.
    EXPECT_NE(made[0][0] < made[0][1], made[1][1] < made[1][0]);
    EXPECT_EQ(DfrCount(lighting[0], "SetScissorRect("), 2u);
    EXPECT_EQ(lighting[0], lighting[1]);
    for (auto& set : made)
        for (oxGfxPointLight* light : set)
            ReleaseGfxResource(light);
}

// Each light's quad is drawn with that light's colours as they are when it is drawn: the render thread
// applies a light's new values (a lamp dimmed to nothing, another recoloured) between two frames, and the
// next frame's quads show them. The pixel registers are followed across both frames as the device holds
// them, so an upload skipped for values the cache wrongly thinks it holds shows as the old colour.
TEST_F(DeferredPipelineTest, EachLightQuadIsLitWithItsLightsCurrentColours) {
    ASSERT_EQ(pipeline->Init(), 0u);
    AddGeometry("VEXO_Gouraud", kGfxDefaultMaterialStates);
    oxGfxPointLight lampA, lampB;
    oxGfxPointLight* lamps[2] = {&lampA, &lampB};
    for (oxGfxPointLight* lamp : lamps)
        pipeline->AddLight(lamp);
    // The quads' order is the lights' walk.
    std::vector<const oxGfxLight*> walk;
    for (const auto& entry : pipeline->Lights())
        walk.push_back(entry.first);
    ASSERT_EQ(walk.size(), 2u);
    const auto set = [](oxGfxLight& light, std::vector<float> diffuse) {
        oxGfxLightValues values;
        std::copy(diffuse.begin(), diffuse.end(), values.diffuse);
        values.distanceCutOff = 3.0f;
        oxGfxApplyLightValues(light, values);
    };
    float registers[32][4] = {};
    // The colour each local light's quad is drawn with: the diffuse register at each quad after the marks.
    const auto frame = [&] {
        Log().Clear();
        EXPECT_EQ(Frame(), 0u);
        std::vector<std::vector<float>> quads;
        bool lighting = false;
        int draws = 0;
        for (const Call& call : Log().Calls()) {
            if (call.id() == CallId::SetPixelShaderConstantF) {
                const uint32_t start = call.U32At(0), count = call.U32At(2);
                for (uint32_t r = start; r < start + count && r < 32; ++r)
                    std::memcpy(registers[r], call.BytesAt(1).data() + 16 * (r - start), 16);
            }
            // The lighting pass starts at the last unbinding of the G-buffer's second target.
            if (compat::gfx::ToString(call) == "SetRenderTarget(1, null)") {
                lighting = true;
                draws = 0;
                quads.clear();
            }
            if (call.id() != CallId::DrawIndexedPrimitive || !lighting) continue;
            // After the finalize quad each light is a volume mark and then its quad.
            if (++draws >= 3 && draws % 2 == 1 && quads.size() < 2)
                quads.emplace_back(registers[kDfrLightBlock + 1], registers[kDfrLightBlock + 1] + 4);
        }
        EXPECT_EQ(pipeline->LocalLightsDrawn(), 2u);
        return quads;
    };
    using Colours = std::vector<std::vector<float>>;
    set(*lamps[0], {0.2f, 1.0f, 0.3f, 1.0f});
    set(*lamps[1], {1.0f, 0.5f, 0.25f, 1.0f});
    frame();  // the first frame makes the shaders
    const auto colour = [&](int i) { return walk[0] == lamps[i] ? 0 : 1; };
    Colours expected(2);
    expected[size_t(colour(0))] = {0.2f, 1.0f, 0.3f, 1.0f};
    expected[size_t(colour(1))] = {1.0f, 0.5f, 0.25f, 1.0f};
    EXPECT_EQ(frame(), expected);
    // One dimmed to nothing, the other recoloured.
    set(*lamps[0], {0.0f, 0.0f, 0.0f, 1.0f});
    set(*lamps[1], {0.5f, 0.25f, 0.125f, 1.0f});
    expected[size_t(colour(0))] = {0.0f, 0.0f, 0.0f, 1.0f};
    expected[size_t(colour(1))] = {0.5f, 0.25f, 0.125f, 1.0f};
    EXPECT_EQ(frame(), expected);
    for (oxGfxPointLight* lamp : lamps)
        pipeline->RemoveLight(lamp);
}

TEST_F(DeferredPipelineTest, ShadowOnlyLightsDarkenAndSpecsAreCachedInTwoSlots) {
    ASSERT_EQ(pipeline->Init(), 0u);
    oxGfxPointLight shade;
    shade.flags = (shade.flags & ~3u) | 2u | (1u << 8);
    oxGfxPointLight skipped;
    skipped.flags = (skipped.flags & ~3u) | 2u;  // shadow-only without shadows
    oxGfxPointLight notLit;
    notLit.flags = (notLit.flags & ~3u) | 1u;  // class 1 never enters
    pipeline->AddLight(&shade);
    pipeline->AddLight(&skipped);
    pipeline->AddLight(&notLit);
    EXPECT_EQ(pipeline->Lights().size(), 2u);
    Log().Clear();
    ASSERT_EQ(Frame(), 0u);
    EXPECT_EQ(pipeline->LocalLightsDrawn(), 1u);
    const std::vector<std::string> trace = Trace();
    EXPECT_NE(DfrFind(trace, "SetRenderState(19, 1)"), std::string::npos);  // ZERO
    EXPECT_NE(DfrFind(trace, "SetRenderState(20, 4)"), std::string::npos);  // INVSRCCOLOR

    // A light whose option word alternates between two values builds two specs, then never again.
    oxGfxPointLight lamp;
    pipeline->AddLight(&lamp);
    for (int frame = 0; frame < 6; ++frame) {
        lamp.flags ^= 1u << 14;
        ASSERT_EQ(Frame(), 0u);
    }
    EXPECT_EQ(pipeline->Lights().at(&lamp).builds, 2u);
    pipeline->RemoveLight(&lamp);
    pipeline->RemoveLight(&shade);
    pipeline->RemoveLight(&skipped);
}

// ---- Progressive copies ---------------------------------------------------------------------------------

// Clears a library global for the scope of a test and puts back what was there.
template <class T>
class DfrTestSwapGlobal {
  public:
    explicit DfrTestSwapGlobal(T*& global) : global_(global), saved_(global) { global = nullptr; }
    ~DfrTestSwapGlobal() { global_ = saved_; }
    DfrTestSwapGlobal(const DfrTestSwapGlobal&) = delete;
    DfrTestSwapGlobal& operator=(const DfrTestSwapGlobal&) = delete;

  private:
    T*& global_;
    T* saved_;
};

// A primitive with collapses draws, for an instance registered with the progressive-mesh manager, from
// that instance's copy of its indices (bound in place of the geometry's, drawn from its start); without an
// instance, or for a primitive without collapses, it draws from the geometry's own indices at its offset.
TEST_F(DeferredPipelineTest, RecordsWithCollapsesDrawTheirInstancesProgressiveCopy) {
    ASSERT_EQ(pipeline->Init(), 0u);
    // Another test of this program may have left the library's manager in place (the sanitizer builds run
    // a program's tests in one process): this test's own stands in for it meanwhile.
    DfrTestSwapGlobal<oxGfxProgressiveMeshManager> aside(g_GfxProgressiveMeshManager);
    oxGfxProgressiveMeshManager progressive;
    ASSERT_EQ(g_GfxProgressiveMeshManager, &progressive);
    auto* indices = static_cast<oxGfxPCIndexBuffer*>(g_GfxResourceManager->CreateUnregisteredResource(
        kGfxDefaultContext, oxGfxPCIndexBuffer::kType, kGfxNullHashcode));
    ASSERT_NE(indices, nullptr);
    indices->AddRef();
    ASSERT_EQ(indices->Create(9 * 2, 8, oxGfxPCIndexBuffer::kFormat16, 1), 0u);
    void* data = nullptr;
    ASSERT_EQ(indices->LockRange(&data, 0, 9 * 2, 0), 0u);
    const uint16_t values[9] = {7, 7, 7, 0, 1, 2, 2, 1, 0};
    std::memcpy(data, values, sizeof(values));
    indices->Commit();
    auto* geometry = static_cast<oxGfxGenericGeometry*>(g_GfxResourceManager->CreateNamedResource(
        kGfxNullHashcode, kGfxNullHashcode, oxGfxGenericGeometry::kType));
    ASSERT_NE(geometry, nullptr);
    geometry->AddRef();
    geometry->SetIndexBuffer(indices);
    oxGfxInstance instanceObject;  // the scene library, which would make one, is not registered here
    oxGfxInstance* instance = &instanceObject;

    struct Case {
        const char* what;
        bool collapses;
        bool withInstance;
        bool copy;
    } cases[] = {
        {"collapses, registered instance", true, true, true},
        {"collapses, no instance", true, false, false},
        {"no collapses", false, true, false},
    };
    for (const Case& c : cases) {
        for (auto& p : primitives)
            pipeline->RemovePrimitive(p.get());
        primitives.clear();
        oxGfxPipelinePrimitiveGeometry* primitive = AddGeometry("VEXO_Gouraud", kGfxDefaultMaterialStates);
        pipeline->RemovePrimitive(primitive);
        oxGfxGenericPrimitive* sub = subs.back().get();
        sub->owner = geometry;
        sub->type = kGfxPrimTriangleList;
        sub->indexCount = 6;
        sub->offset = 3;
        sub->maxIndex = 2;
        if (c.collapses) {
            std::vector<oxGfxCollapseRecord>& records = sub->GetOrCreateProgressive();
            records.assign(1, {});
            records[0].indexChanges = {0};
            records[0].numIndicesToLose = 3;
        }
        primitive->instance = c.withInstance ? instance : nullptr;
        ASSERT_EQ(pipeline->AddPrimitive(primitive), kGfxPrimitiveTaken) << c.what;
        if (c.withInstance) progressive.Register(instance, sub);
        Log().Clear();
        ASSERT_EQ(Frame(), 0u) << c.what;
        const std::vector<std::string> trace = Trace();
        const size_t clear = DfrFind(trace, "Clear(0, null, 6, 0,");
        const size_t lighting = DfrFind(trace, "SetRenderTarget(1, null)", clear);
        ASSERT_NE(lighting, std::string::npos) << c.what;
        std::string draw;
        for (size_t i = clear; i < lighting; ++i)
            if (trace[i].rfind("DrawIndexedPrimitive(", 0) == 0) draw = trace[i];
        EXPECT_EQ(draw, c.copy ? "DrawIndexedPrimitive(4, 0, 0, 3, 0, 2)"
                               : "DrawIndexedPrimitive(4, 0, 0, 3, 3, 2)")
            << c.what;
        progressive.Unregister(instance, sub);
        sub->Clear();
    }
    for (auto& p : primitives)
        pipeline->RemovePrimitive(p.get());
    primitives.clear();
    ReleaseGfxResource(geometry);
    ReleaseGfxResource(indices);
}

}  // namespace

namespace {

// An instance marked as lit by character lights (flag bits 3-4 holding 1) rebuilds its records' shaders
// when its active light slots go from none to some or back; a change among some, or an instance not so
// marked, keeps them.
TEST_F(DeferredPipelineTest, CharacterLightsRebuildTheShaderOnlyBetweenNoneAndSome) {
    ASSERT_EQ(pipeline->Init(), 0u);
    // The instance outlives the attachment set, which gives back its hold on it as it goes; the test's own
    // reference keeps the set from destroying an object on the stack.
    oxGfxInstance instance;
    instance.AddRef();
    DfrTestSwapGlobal<oxGfxAttachmentSet> aside(g_GfxAttachmentSet);
    oxGfxAttachmentSet attachments;
    ASSERT_EQ(g_GfxAttachmentSet, &attachments);
    auto* slots = new oxGfxClipPlaneAttachment;
    instance.AddAttachment(slots);
    ASSERT_EQ(instance.FindAttachment(oxGfxClipPlaneAttachment::kKind), slots);
    oxGfxPipelinePrimitiveGeometry* primitive = AddGeometry("VEXO_Gouraud", kGfxDefaultMaterialStates);
    primitive->instance = &instance;
    struct Step {
        uint32_t flagBits;  // bits 3-4 of the instance's flags
        uint8_t on[2];
        uint32_t rebuilds;  // so far
    } steps[] = {
        {1, {0, 0}, 0},                  // none, as at the start
        {1, {1, 0}, 1},                  // none to one
        {1, {1, 1}, 1},                  // one to two: the same shader
        {0, {0, 0}, 1},                  // not marked: nothing looked at
        {3, {0, 0}, 1}, {1, {0, 0}, 2},  // back to none
        {1, {0, 1}, 3},
    };
    for (const Step& step : steps) {
        instance.flags = step.flagBits << 3;
        slots->entries[0].enabled = step.on[0];
        slots->entries[1].enabled = step.on[1];
        ASSERT_EQ(Frame(), 0u);
        EXPECT_EQ(pipeline->CharacterLightRebuilds(), step.rebuilds)
            << "bits " << step.flagBits << " slots " << int(step.on[0]) << int(step.on[1]);
    }
    // The records go before the instance they point at.
    for (auto& p : primitives)
        pipeline->RemovePrimitive(p.get());
    primitives.clear();
    instance.RemoveAttachment(slots);
    delete slots;
}

std::string DfrJoin(const std::vector<std::string>& trace) {
    std::string out;
    for (const std::string& line : trace)
        out += line + "\n";
    return out;
}

size_t DfrCountContaining(const std::vector<std::string>& trace, const std::string& text) {
    size_t n = 0;
    for (const std::string& line : trace)
        n += line.find(text) != std::string::npos;
    return n;
}

// Each local light the lighting pass draws gets an occlusion query over the scene's depth, in the meta
// pipeline's aged list; a query goes out again only once its answer is in, one whose light is no longer
// drawn ages out, and a removed light's query goes at once.
TEST_F(DeferredPipelineTest, DrawnLocalLightsAreQueriedAgainOnceAnsweredAndTheRestAgeOut) {
    // The meta pipeline owns the pipeline from here, and its list outlives the pipeline's end.
    auto* meta = new oxGfxMetaPipeline;
    meta->AddPipeline(pipeline);
    ASSERT_EQ(pipeline->Init(), 0u);
    ASSERT_EQ(meta->TimedCacheCount(), 1u);
    const oxGfxQueryList* list = pipeline->Queries();
    ASSERT_NE(list, nullptr);

    oxGfxPointLight shade;
    shade.flags = (shade.flags & ~3u) | 2u | (1u << 8);
    oxGfxPointLight skipped;
    skipped.flags = (skipped.flags & ~3u) | 2u;  // shadow-only without shadows: not drawn, not queried
    pipeline->AddLight(&shade);
    pipeline->AddLight(&skipped);
    compat::gfx::AsRecording(raw)->SetQueryLatency(2);
    compat::gfx::AsRecording(raw)->SetOcclusionPixels(37);

    // Frame 1 issues; frames 2 and 3 find no answer yet and issue nothing; frame 4 reads it and issues.
    const uint32_t issuedAfter[4] = {1, 1, 1, 2};
    const uint32_t answeredAfter[4] = {0, 0, 0, 1};
    for (int frame = 0; frame < 4; ++frame) {
        Log().Clear();
        ASSERT_EQ(Frame(), 0u);
        const std::vector<std::string> trace = Trace();
        EXPECT_EQ(pipeline->QueriesIssued(), issuedAfter[frame]) << "frame " << frame + 1;
        EXPECT_EQ(pipeline->QueriesAnswered(), answeredAfter[frame]) << "frame " << frame + 1;
        EXPECT_EQ(DfrCountContaining(trace, "QueryIssue("),
                  2u * (issuedAfter[frame] - (frame ? issuedAfter[frame - 1] : 0)))
            << DfrJoin(trace);
    }
    ASSERT_EQ(list->queries.size(), 1u);
    EXPECT_EQ(list->queries[0]->state, 1u);
    uint32_t samples = 0;
    EXPECT_TRUE(pipeline->LightVisibleSamples(&shade, samples));
    EXPECT_EQ(samples, 37u);
    EXPECT_FALSE(pipeline->LightVisibleSamples(&skipped, samples));

    // The query's volume is drawn with colour and depth writes off, between its begin and its end.
    compat::gfx::AsRecording(raw)->SetQueryLatency(0);
    // The frame that reads frame 4's answer issues again.
    for (uint32_t issued = pipeline->QueriesIssued(), frame = 0; pipeline->QueriesIssued() == issued;
         ++frame) {
        ASSERT_LT(frame, 3u);
        Log().Clear();
        ASSERT_EQ(Frame(), 0u);
    }
    {
        const std::vector<std::string> trace = Trace();
        size_t begin = std::string::npos;
        for (size_t i = 0; i < trace.size(); ++i)
            if (trace[i].find("QueryIssue(") != std::string::npos &&
                trace[i].find(", 2)") != std::string::npos)
                begin = i;
        ASSERT_NE(begin, std::string::npos) << DfrJoin(trace);
        const size_t draw = DfrFind(trace, "DrawIndexedPrimitive(", begin);
        ASSERT_NE(draw, std::string::npos);
        EXPECT_NE(trace[draw + 1].find("QueryIssue("), std::string::npos) << DfrJoin(trace);
        size_t colourOff = std::string::npos;
        for (size_t i = 0; i < begin; ++i)
            if (trace[i].rfind("SetRenderState(168, ", 0) == 0) colourOff = i;  // ColorWriteEnable
        ASSERT_NE(colourOff, std::string::npos);
        EXPECT_EQ(trace[colourOff].rfind("SetRenderState(168, 0)", 0), 0u) << trace[colourOff];
    }

    // No longer drawn: the query stays unissued and the frame's ageing drops it after its age limit.
    shade.flags &= ~(1u << 8);
    ASSERT_EQ(Frame(), 0u);
    ASSERT_EQ(list->queries.size(), 1u);
    EXPECT_EQ(list->queries[0]->state, 0u);
    const uint32_t stamp = list->queries[0]->stampedFrame;
    auto* aged = const_cast<oxGfxQueryList*>(list);
    KillOlder(*aged, stamp + list->queries[0]->ageLimit - 1);
    EXPECT_EQ(list->queries.size(), 1u);
    KillOlder(*aged, stamp + list->queries[0]->ageLimit);
    EXPECT_TRUE(list->queries.empty());

    // Drawn again it gets a new query; removed, its query goes with it.
    shade.flags |= 1u << 8;
    ASSERT_EQ(Frame(), 0u);
    EXPECT_EQ(list->queries.size(), 1u);
    pipeline->RemoveLight(&shade);
    EXPECT_TRUE(list->queries.empty());
    pipeline->RemoveLight(&skipped);

    delete meta;  // ends the pipeline first, then frees the list
    pipeline = nullptr;
}

}  // namespace
