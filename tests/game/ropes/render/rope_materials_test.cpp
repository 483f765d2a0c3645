// The renderer's start-up on the recording device and the rope instances' materials.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "compat/gfx/gfx.h"
#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/records/hashcode.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/shadersource.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/pipelines/shadowmap.h"
#include "game/ropes/render/rope_renderer.h"
#include "tools/content/graphics/shader_cache_tool.h"

namespace {

// Hands out a shader pair for every request (placeholders: nothing here draws) and counts the requests.
class AnyShaders final : public oxGfxPipelineShaderSource {
  public:
    bool HasShader(oxGfxHashcode) override { return true; }
    bool HasPipelineKind(oxGfxHashcode, uint32_t) override { return true; }
    // Reports success (0) with the same two objects for each request, so a binding can be checked
    // without making a device shader. The kinds are logged in call order, which lets a test count
    // the requests as well as read their variant.
    uint32_t GetShader(uint64_t, oxGfxHashcode name, uint32_t kind, oxGfxResource** vertex,
                       oxGfxResource** pixel) override {
        names.push_back(name.value);
        kinds.push_back(kind);
        *vertex = &vertexShader;
        *pixel = &pixelShader;
        return 0;
    }
    // Materials can be handed out because the interface asks only for an oxGfxResource. They are
    // members, so whatever is bound to them must let go before this object is destroyed.
    oxGfxMaterial vertexShader, pixelShader;
    std::vector<uint64_t> names;
    std::vector<uint32_t> kinds;
};

// A pair of real (minimal) shaders for every request, so that draws reach the device.
class DrawingShaders final : public oxGfxPipelineShaderSource {
  public:
    bool HasShader(oxGfxHashcode) override { return true; }
    bool HasPipelineKind(oxGfxHashcode, uint32_t) override { return true; }
    // The pair is made on the first request, not in the constructor: v and p stay null until then,
    // and later requests return the same two. The checks are EXPECT because gtest's ASSERT macros
    // need a function that returns void.
    uint32_t GetShader(uint64_t, oxGfxHashcode, uint32_t, oxGfxResource** vertex,
                       oxGfxResource** pixel) override {
        if (!v) {
            v = static_cast<oxGfxD3DVertexShader*>(g_GfxResourceManager->CreateNamedResource(
                kGfxNullHashcode, kGfxNullHashcode, oxGfxD3DVertexShader::kType));
            p = static_cast<oxGfxD3DPixelShader*>(g_GfxResourceManager->CreateNamedResource(
                kGfxNullHashcode, kGfxNullHashcode, oxGfxD3DPixelShader::kType));
            std::vector<uint32_t> vt, pt;
            std::string error;
            // The vertex shader passes the position through and the pixel shader writes constant
            // white, so neither depends on constants set by the renderer.
            EXPECT_TRUE(AssembleShader("vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n", &vt, &error))
                << error;
            EXPECT_TRUE(AssembleShader("ps_3_0\ndef c0, 1, 1, 1, 1\nmov oC0, c0\n", &pt, &error)) << error;
            EXPECT_EQ(v->CreateFromTokens(vt.data(), uint32_t(vt.size())), 0u);
            EXPECT_EQ(p->CreateFromTokens(pt.data(), uint32_t(pt.size())), 0u);
            // This object's own reference on each shader, given back in the destructor, so the
            // pair outlasts the bindings that use it.
            v->AddRef();
            p->AddRef();
        }
        *vertex = v;
        *pixel = p;
        return 0;
    }
    // For a source local to a test this runs before the fixture's destructor terminates the
    // library. A source that was never asked still holds nulls and releases nothing.
    ~DrawingShaders() override {
        if (v) ReleaseGfxResource(v);
        if (p) ReleaseGfxResource(p);
    }
    oxGfxD3DVertexShader* v = nullptr;
    oxGfxD3DPixelShader* p = nullptr;
};

// A hanging rope of ten particles with a material.
class HangingRope final : public IRopeRenderSource {
  public:
    // The particles hang straight down from y = 5 in steps of 0.3, the last at 5 - 0.3 * 9 = 2.3.
    // A straight rope gets no inserted rings, so its vertex count follows from the ten particles
    // alone.
    explicit HangingRope(oxGfxMaterial* m, float x) : material(m) {
        for (int i = 0; i < 10; ++i)
            points.push_back({x, 5.0f - 0.3f * float(i), 0, 1});
    }
    bool RopeHidden() const override { return false; }
    Values RopeValues() const override { return {}; }
    oxGfxMaterial* RopeMaterial() const override { return material; }
    const void* FirstParticle() const override { return &points.front(); }
    // The opaque particle handles are pointers into points, so the vector must not grow while a
    // caller walks it. Null ends the walk after the last element.
    const void* NextParticle(const void* q) const override {
        const auto* v = static_cast<const Vec4*>(q);
        return v + 1 < points.data() + points.size() ? v + 1 : nullptr;
    }
    const void* LastParticle() const override { return &points.back(); }
    Vec4 ParticlePosition(const void* q) const override { return *static_cast<const Vec4*>(q); }
    uint32_t ParticleId(const void*) const override { return 0; }
    // The pointer distance counts the steps, each 0.3 long: first to last is 9 steps, or 2.7.
    float ChainLength(const void* from, const void* to) const override {
        return 0.3f * float(static_cast<const Vec4*>(to) - static_cast<const Vec4*>(from));
    }
    Vec4 RenderOffset() const override { return {0, 0, 0, 0}; }
    uint32_t RenderEndId() const override { return 0; }
    oxGfxMaterial* material;
    std::vector<Vec4> points;
};

// A rope with only a material: the material binding reads nothing else.
class MaterialRope final : public IRopeRenderSource {
  public:
    explicit MaterialRope(oxGfxMaterial* m) : material(m) {}
    bool RopeHidden() const override { return false; }
    Values RopeValues() const override { return {}; }
    oxGfxMaterial* RopeMaterial() const override { return material; }
    const void* FirstParticle() const override { return nullptr; }
    const void* NextParticle(const void*) const override { return nullptr; }
    const void* LastParticle() const override { return nullptr; }
    Vec4 ParticlePosition(const void*) const override { return {0, 0, 0, 1}; }
    uint32_t ParticleId(const void*) const override { return 0; }
    float ChainLength(const void*, const void*) const override { return 0; }
    Vec4 RenderOffset() const override { return {0, 0, 0, 0}; }
    uint32_t RenderEndId() const override { return 0; }
    oxGfxMaterial* material;
};

class RopeRendererStartUp : public testing::Test {
  protected:
    // The order matters: raw is null until CreateDevice fills it, and only then can it be wrapped
    // and given to the resources. The checks are EXPECT, as gtest's ASSERT macros cannot be used
    // in a constructor.
    RopeRendererStartUp() {
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 64;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.windowed = true;
        EXPECT_EQ(compat::gfx::CreateDevice("recording", &params, &raw), compat::gfx::kOk);
        wrapper.WrapDevice(raw);
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
    }
    // Members are destroyed after this body, when the library is already terminated and the device
    // released, so the instances and the renderer are dropped by hand first.
    ~RopeRendererStartUp() override {
        instances.clear();
        renderer.reset();
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        if (raw) raw->Release();
    }
    // The unique_ptr keeps an instance at one address while the vector grows, so references
    // returned earlier stay valid. The rope remains the caller's and must outlive its use through
    // owner.
    RopeInstance& Instance(IRopeRenderSource& rope) {
        instances.emplace_back(std::make_unique<RopeInstance>());
        instances.back()->owner = &rope;
        return *instances.back();
    }

    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
    std::unique_ptr<CRopeRenderer> renderer;
    std::vector<std::unique_ptr<RopeInstance>> instances;
};

TEST_F(RopeRendererStartUp, InitMakesTwoBuffersOfEachKindTheGeneratorAndTheFallbackMaterial) {
    renderer = std::make_unique<CRopeRenderer>(CRopeRendererConfig{});
    ASSERT_EQ(renderer->Init(), 0u);
    EXPECT_TRUE(renderer->Initialised());
    for (uint32_t i = 0; i < 2; ++i) {
        ASSERT_NE(renderer->VertexBuffer(i), nullptr);
        ASSERT_NE(renderer->IndexBuffer(i), nullptr);
        EXPECT_EQ(renderer->VertexBuffer(i)->length, 506880u) << "15,840 vertices of 32 bytes";
        // The length is in bytes: 84,288 indices of two bytes each make 168,576.
        EXPECT_EQ(renderer->IndexBuffer(i)->length, 84288u * 2u);
        EXPECT_EQ(renderer->IndexBuffer(i)->format, oxGfxPCIndexBuffer::kFormat16);
        EXPECT_EQ(renderer->VertexBuffer(i)->usage, 0x208u) << "dynamic and write-only";
        EXPECT_EQ(renderer->IndexBuffer(i)->usage, 0x208u);
    }
    EXPECT_NE(renderer->VertexBuffer(0), renderer->VertexBuffer(1));
    // The cast gives null for a generator of another class as well as for none at all, so one
    // check covers both.
    EXPECT_NE(dynamic_cast<RopeInstanceGenerator*>(g_GfxResourceManager->FindGenerator(RopeInstance::kType)),
              nullptr);
    const oxGfxMaterial* fallback = renderer->FallbackMaterial();
    ASSERT_NE(fallback, nullptr);
    EXPECT_NE(fallback->flags & (1u << 16), 0u);
    EXPECT_NE(fallback->flags & (1u << 17), 0u);
    EXPECT_EQ(fallback->flags & (1u << 19), 0u);
    EXPECT_EQ(fallback->flags & (1u << 20), 0u);
    // The low two bits are the cull field, which the shadow test below sets to 1 and 2.
    EXPECT_EQ(fallback->flags & 3u, 1u);
    EXPECT_EQ(fallback->shaderName.value, oxGfxHashcode::FromString("VEXO_NormalMapTS").value);
    // A second Init has nothing to do.
    EXPECT_EQ(renderer->Init(), 0u);
}

TEST_F(RopeRendererStartUp, AFailedInitLetsGoOfWhatItMadeAndDrawsNothing) {
    CRopeRendererConfig none;
    none.maxRopesCount = 0;  // buffers of no size cannot be made
    renderer = std::make_unique<CRopeRenderer>(none);
    // Failure is all or nothing: Init answers 1 and the getters give null, so a caller cannot pick
    // up half a set.
    EXPECT_EQ(renderer->Init(), 1u);
    EXPECT_FALSE(renderer->Initialised());
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(renderer->VertexBuffer(i), nullptr);
        EXPECT_EQ(renderer->IndexBuffer(i), nullptr);
    }
    EXPECT_EQ(renderer->FallbackMaterial(), nullptr);
}

TEST_F(RopeRendererStartUp, EachRopeDrawsWithItsOwnCopyOfANormalMappedMaterialAfterOneHandOver) {
    renderer = std::make_unique<CRopeRenderer>(CRopeRendererConfig{});
    AnyShaders shaders;
    renderer->SetShaderSource(&shaders);
    ASSERT_EQ(renderer->Init(), 0u);
    oxGfxMaterial braided, other;
    braided.shaderName = oxGfxHashcode::FromString("VEXO_NormalMapTS");
    braided.diffuse[0] = 0.7f;
    other.shaderName = oxGfxHashcode::FromString("VEXO_Gouraud");
    // Four cases of binding: two ropes sharing one normal-mapped material, one rope with another
    // shader and one with no material. AddInstance answers 0 for all four.
    MaterialRope first(&braided), second(&braided), third(&other), none(nullptr);
    RopeInstance& a = Instance(first);
    RopeInstance& b = Instance(second);
    RopeInstance& c = Instance(third);
    RopeInstance& d = Instance(none);
    for (RopeInstance* i : {&a, &b, &c, &d})
        EXPECT_EQ(renderer->AddInstance(i), 0u);
    ASSERT_NE(a.boundMaterial, nullptr);
    ASSERT_NE(b.boundMaterial, nullptr);
    EXPECT_NE(a.boundMaterial, &braided);
    EXPECT_NE(a.boundMaterial, b.boundMaterial) << "each instance its own copy";
    EXPECT_FLOAT_EQ(a.boundMaterial->diffuse[0], 0.7f);
    // Writing through a proves the copies separate: b still reads the 0.7 taken from braided.
    a.boundMaterial->diffuse[0] = 0.1f;
    EXPECT_FLOAT_EQ(b.boundMaterial->diffuse[0], 0.7f) << "one rope's change stays its own";
    // Another shader, or none, draws with the fallback's states and the normal-mapped shader.
    for (RopeInstance* i : {&c, &d}) {
        ASSERT_NE(i->boundMaterial, nullptr);
        EXPECT_EQ(i->boundMaterial->flags, renderer->FallbackMaterial()->flags);
        EXPECT_EQ(i->boundMaterial->shaderName.value, oxGfxHashcode::FromString("VEXO_NormalMapTS").value);
    }
    // One request per instance: the two ropes that share a material are still asked for
    // separately.
    EXPECT_EQ(shaders.kinds, std::vector<uint32_t>(4, 1u)) << "the G-buffer variant";
    EXPECT_NE(a.vertexShader, nullptr);
    EXPECT_NE(a.layout, nullptr);
    // Bound, not yet handed over: a submission registers nothing.
    EXPECT_EQ(a.renderMaterial, nullptr);
    // The gathering side works with boundMaterial and the drawing side with renderMaterial. The
    // snapshot carries the pointer across and makes no further copy.
    renderer->SnapshotMaterials();
    EXPECT_EQ(a.renderMaterial, a.boundMaterial);
    // Removed: no bound material, no shaders; the render side keeps its copy until the instance goes.
    EXPECT_TRUE(renderer->RemoveInstance(&b));
    EXPECT_EQ(b.boundMaterial, nullptr);
    EXPECT_EQ(b.vertexShader, nullptr);
    EXPECT_NE(b.renderMaterial, nullptr);
    // The first removal cleared the binding, so a repeat finds nothing and answers false.
    EXPECT_FALSE(renderer->RemoveInstance(&b));
    // The instances still refer to ropes declared in this body, which are gone before the
    // fixture's destructor runs, so they are destroyed here.
    instances.clear();
}

// One frame with two passes (the main pass and a second one): the geometry is built by the first pass only,
// and each pass draws every rope it was given, one indexed draw each; the next frame builds again.
TEST_F(RopeRendererStartUp, TheFirstPassOfAFrameBuildsAndEveryPassDraws) {
    renderer = std::make_unique<CRopeRenderer>(CRopeRendererConfig{});
    DrawingShaders shaders;
    renderer->SetShaderSource(&shaders);
    renderer->SetDevice(&wrapper);
    ASSERT_EQ(renderer->Init(), 0u);
    oxGfxMaterial braided;
    braided.shaderName = oxGfxHashcode::FromString("VEXO_NormalMapTS");
    HangingRope left(&braided, 0.0f), right(&braided, 1.0f);
    oxGfxPipelinePrimitive bindings[2];
    RopeInstance* ropes[2] = {&Instance(left), &Instance(right)};
    for (int i = 0; i < 2; ++i) {
        bindings[i].instance = ropes[i];
        EXPECT_EQ(renderer->AddPrimitive(&bindings[i]), 0u);
    }
    oxGfxPipelinePrimitive plain;  // an instance of another kind is declined
    EXPECT_EQ(renderer->AddPrimitive(&plain), 3u);
    // Two hand-overs are needed. Without a material on the render side RegisterRope takes no rope,
    // and the ropes registered after this hand-over reach the drawing side only at the next.
    renderer->HandOver();  // the materials reach the render side
    for (RopeInstance* rope : ropes)
        EXPECT_EQ(rope->Submit(), 1u) << "no program-wide renderer: not registered";
    for (RopeInstance* rope : ropes)
        EXPECT_EQ(renderer->RegisterRope(rope), 0u);
    renderer->HandOver();
    ASSERT_EQ(renderer->DrawingCount(), 2u);
    auto& log = compat::gfx::AsRecording(raw)->Log();
    oxGfxViewContext pass;
    uint32_t draws[2] = {};
    for (int p = 0; p < 2; ++p) {
        // Cleared for each pass, so that draws[p] holds that pass's count alone. The comparison
        // below adds 1 for an indexed draw and 0 for other calls.
        log.Clear();
        for (auto& binding : bindings)
            renderer->Submit(pass, &binding);
        wrapper.BeginScene();
        EXPECT_EQ(renderer->Render(pass), 0u);
        wrapper.EndScene();
        for (const compat::gfx::Call& call : log.Calls())
            draws[p] += call.id() == compat::gfx::CallId::DrawIndexedPrimitive;
    }
    EXPECT_EQ(renderer->BuildCount(), 1u);
    EXPECT_EQ(draws[0], 2u);
    EXPECT_EQ(draws[1], 2u);
    EXPECT_EQ(renderer->LastBuilt().ropes, 2u);
    EXPECT_EQ(renderer->LastBuilt().vertices, 2u * 10u * 4u) << "ten rings of three sides and a seam each";
    // The next frame: nothing registered, nothing to draw, nothing built.
    renderer->HandOver();
    // The hand-over brought forward what was gathered since the last one, which is nothing. Render
    // still succeeds, but leaves the build count alone.
    EXPECT_FALSE(renderer->HasWork());
    EXPECT_EQ(renderer->Render(pass), 0u);
    EXPECT_EQ(renderer->BuildCount(), 1u);
    for (RopeInstance* rope : ropes)
        renderer->RemoveInstance(rope);
    instances.clear();
}

// In a pass of the shadow-map pipeline the ropes are drawn with that pipeline's own (plain) shaders and the
// cull of each rope's material, each draw counted as one of the map's casters; the main pass that follows
// draws them with their materials' shaders from the same build.
TEST_F(RopeRendererStartUp, AShadowPassDrawsTheRopesWithTheShadowShadersAndEachMaterialsCull) {
    renderer = std::make_unique<CRopeRenderer>(CRopeRendererConfig{});
    // Two separate sources, so the vertex shader set on the device tells which pipeline's shaders
    // a draw used.
    DrawingShaders materialShaders, shadowShaders;
    renderer->SetShaderSource(&materialShaders);
    renderer->SetDevice(&wrapper);
    ASSERT_EQ(renderer->Init(), 0u);
    oxGfxPipelineShadowmap shadowmap;
    shadowmap.SetShaderSource(&shadowShaders);
    shadowmap.SetDevice(&wrapper);
    ASSERT_EQ(shadowmap.BuildShaders(), 0u);
    oxGfxMaterial clockwise, counter;
    for (oxGfxMaterial* m : {&clockwise, &counter})
        m->shaderName = oxGfxHashcode::FromString("VEXO_NormalMapTS");
    // Only the low two bits are replaced, so the two materials differ in their cull field alone.
    clockwise.flags = (clockwise.flags & ~3u) | 1u;
    counter.flags = (counter.flags & ~3u) | 2u;
    HangingRope left(&clockwise, 0.0f), right(&counter, 1.0f);
    oxGfxPipelinePrimitive bindings[2];
    RopeInstance* ropes[2] = {&Instance(left), &Instance(right)};
    for (int i = 0; i < 2; ++i) {
        bindings[i].instance = ropes[i];
        ASSERT_EQ(renderer->AddPrimitive(&bindings[i]), 0u);
    }
    renderer->HandOver();
    for (RopeInstance* rope : ropes)
        ASSERT_EQ(renderer->RegisterRope(rope), 0u);
    renderer->HandOver();
    auto& log = compat::gfx::AsRecording(raw)->Log();
    struct Draw {
        const void* vertexShader;
        uint32_t cull;
    };
    // Runs one pass and turns the call log into draws; a null pipeline means the main pass. Shader
    // and cull are device states that last until set again, so the loop carries the latest values
    // forward and stamps them on each indexed draw.
    auto pass = [&](const oxGfxPipeline* pipeline) {
        log.Clear();
        oxGfxViewContext context;
        context.pipeline = pipeline;
        for (auto& binding : bindings)
            renderer->Submit(context, &binding);
        wrapper.BeginScene();
        EXPECT_EQ(renderer->Render(context), 0u);
        wrapper.EndScene();
        std::vector<Draw> draws;
        const void* shader = nullptr;
        // Direct3D 9 has no cull mode 0, so a draw issued before this pass set a cull would fail
        // the comparison.
        uint32_t cull = 0;
        for (const compat::gfx::Call& call : log.Calls()) {
            if (call.id() == compat::gfx::CallId::SetVertexShader) shader = call.ObjectAt(0);
            // Render state 22 is the cull mode; the second argument is its new value.
            if (call.id() == compat::gfx::CallId::SetRenderState && call.U32At(0) == 22) cull = call.U32At(1);
            if (call.id() == compat::gfx::CallId::DrawIndexedPrimitive) draws.push_back({shader, cull});
        }
        return draws;
    };
    const std::vector<Draw> shadow = pass(&shadowmap);
    ASSERT_EQ(shadow.size(), 2u);
    // The source fills v at its first request, so it can be read only after the shadow pipeline
    // has asked for its shaders.
    const void* shadowVertex = shadowShaders.v->DeviceShader();
    ASSERT_NE(shadowVertex, nullptr);
    EXPECT_EQ(shadow[0].vertexShader, shadowVertex);
    EXPECT_EQ(shadow[1].vertexShader, shadowVertex);
    // Cull fields 1 and 2 through the pipeline's table (1, 2), one above on the device.
    EXPECT_EQ(shadow[0].cull, 2u);
    EXPECT_EQ(shadow[1].cull, 3u);
    EXPECT_EQ(shadowmap.CastersDrawn(), 2u);
    // No hand-over lies between the two passes, so this is still the same frame and the geometry
    // built for the shadow pass is drawn again.
    const std::vector<Draw> main = pass(nullptr);
    ASSERT_EQ(main.size(), 2u);
    EXPECT_EQ(main[0].vertexShader, materialShaders.v->DeviceShader());
    EXPECT_EQ(renderer->BuildCount(), 1u) << "one build serves both passes";
    for (RopeInstance* rope : ropes)
        renderer->RemoveInstance(rope);
    instances.clear();
}

// A rope drawn in two pipelines is bound once by each: the first pipeline to let it go leaves its material
// bound for the other; the second lets it go.
TEST_F(RopeRendererStartUp, ARopeBoundByTwoPipelinesKeepsItsMaterialUntilBothLetItGo) {
    renderer = std::make_unique<CRopeRenderer>(CRopeRendererConfig{});
    DrawingShaders shaders;
    renderer->SetShaderSource(&shaders);
    renderer->SetDevice(&wrapper);
    ASSERT_EQ(renderer->Init(), 0u);
    oxGfxMaterial braided;
    braided.shaderName = oxGfxHashcode::FromString("VEXO_NormalMapTS");
    HangingRope hanging(&braided, 0.0f);
    RopeInstance& rope = Instance(hanging);
    oxGfxPipelinePrimitive main, shadow;
    // Both primitives point to one instance, so the renderer has to keep track of bindings per
    // rope: two adds need two removals before the material goes.
    main.instance = shadow.instance = &rope;
    ASSERT_EQ(renderer->AddPrimitive(&main), 0u);
    ASSERT_EQ(renderer->AddPrimitive(&shadow), 0u);
    ASSERT_NE(rope.boundMaterial, nullptr);
    shadow.handler = renderer.get();
    EXPECT_TRUE(renderer->RemovePrimitive(&shadow));
    EXPECT_NE(rope.boundMaterial, nullptr) << "still drawn in the main pass";
    renderer->HandOver();
    // With one binding left the rope still takes part: it has its material on the render side and
    // is gathered.
    EXPECT_EQ(renderer->RegisterRope(&rope), 0u);
    EXPECT_EQ(renderer->GatheredCount(), 1u);
    main.handler = renderer.get();
    EXPECT_TRUE(renderer->RemovePrimitive(&main));
    EXPECT_EQ(rope.boundMaterial, nullptr);
    // Both bindings are gone, so a further removal has nothing to let go of and answers false.
    EXPECT_FALSE(renderer->RemovePrimitive(&main)) << "let go of already";
    instances.clear();
}

}  // namespace
