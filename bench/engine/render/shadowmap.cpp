// The shadow pass on the recording device: processor time of drawing the shadow maps of 4 shadowed lights
// with 10^3 casters each frame (every caster submitted, culled against each light's frustum and drawn with
// its variant's shaders), against the same casters drawn by a bare loop that only binds and draws.
#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <vector>

#include "bench/draw_check.h"
#include "compat/gfx/recording.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/shadersource.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/pipelines/shadowmap.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/sceneitems.h"
#include "tools/content/graphics/shader_cache_tool.h"

namespace {

// Times Frame(), which submits all casters and renders once per light, and compares it with a loop
// that issues the same casters straight to the device. Both benchmarks build a ShadowScene, which
// owns the pipeline, the manager and the casters and passes pointers to its own members from one
// to another. Its constructor therefore has to finish before a frame is drawn, and its destructor
// unhooks the casters before anything they point to goes away. A DrawCheck is given the frame
// ahead of each timed loop and can end the benchmark there.
constexpr uint32_t kBenchLights = 4;

class BenchShadowShaders final : public oxGfxPipelineShaderSource {
  public:
    bool HasShader(oxGfxHashcode) override { return true; }
    bool HasPipelineKind(oxGfxHashcode, uint32_t) override { return true; }
    // Makes a new shader pair on every call, whatever is asked for: the arguments are not looked
    // at and made is not searched for an earlier pair. The pair goes back through the two out
    // pointers.
    uint32_t GetShader(uint64_t, oxGfxHashcode, uint32_t, oxGfxResource** vertex,
                       oxGfxResource** pixel) override {
        auto* v = static_cast<oxGfxD3DVertexShader*>(g_GfxResourceManager->CreateNamedResource(
            kGfxNullHashcode, kGfxNullHashcode, oxGfxD3DVertexShader::kType));
        auto* p = static_cast<oxGfxD3DPixelShader*>(g_GfxResourceManager->CreateNamedResource(
            kGfxNullHashcode, kGfxNullHashcode, oxGfxD3DPixelShader::kType));
        std::vector<uint32_t> vt, pt;
        std::string error;
        // m4x4 reads four registers in a row, c0 to c3, so matWVP has to fill all four.
        AssembleShader("vs_3_0\ndcl_position v0\ndcl_position o0\nm4x4 o0, v0, c0\n",
                       {{"matWVP", 2, 0, 4, 3, 3}}, &vt, &error);
        AssembleShader("ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld r0, v0, s0\nmov oC0, r0\n",
                       {{"ColorMap", 3, 0, 1, 4, 12}}, &pt, &error);
        v->CreateFromTokens(vt.data(), static_cast<uint32_t>(vt.size()));
        p->CreateFromTokens(pt.data(), static_cast<uint32_t>(pt.size()));
        // This reference goes with the entry in made, and ~ShadowScene gives it back.
        v->AddRef();
        p->AddRef();
        made.push_back(v);
        made.push_back(p);
        *vertex = v;
        *pixel = p;
        return 0;
    }
    std::vector<oxGfxResource*> made;
};

struct BenchGeometry final : oxGfxSceneGeometry {
    uint32_t GeometryType() const override { return kGfxGeometryType; }
};

struct ShadowScene {
    explicit ShadowScene(uint32_t casters) {
        oxGfxGenericLib::PreInit();
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 1280;
        params.backBufferHeight = 720;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.enableAutoDepthStencil = true;
        params.autoDepthStencilFormat = compat::gfx::Format::D24S8;
        params.windowed = true;
        compat::gfx::CreateDevice("recording", &params, &raw);
        // With the log on, the timed frames would also pay for recording each device call.
        compat::gfx::AsRecording(raw)->Log().SetEnabled(false);
        wrapper.WrapDevice(raw);
        // The resource device is set before the resource manager starts, and so before GetShader
        // can create a shader.
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());

        oxGfxShadowSettings settings;
        // Allows for as many hard shadows as there are lights; the loop below then gives the
        // lights slots 0 to 3.
        settings.hardShadows[1] = kBenchLights;
        manager.Init(settings, raw);
        manager.SetShadowRenderer(&renderer);
        for (uint32_t i = 0; i < kBenchLights; ++i) {
            manager.AddLight(&lights[i]);
            oxGfxShadowUpdate update;
            update.slot = i;
            manager.UpdateLight(&lights[i], update);
        }
        manager.PrepareFrame();

        pipeline.SetDevice(&wrapper);
        pipeline.SetShaderSource(&shaders);
        pipeline.SetShadowManager(&manager);
        pipeline.InitShadowmap();
        material = oxGfxMaterialPool::Acquire();
        material->shaderName = oxGfxHashcode::FromString("Lit");
        alphaTested = oxGfxMaterialPool::Acquire();
        alphaTested->shaderName = material->shaderName;
        // Sets bit 20 and puts 100 in the top byte, so 0x64100000 is ORed over the defaults. Of
        // the fields set here only the flags differ from the first material; the shader name is
        // shared.
        alphaTested->flags = kGfxDefaultMaterialStates | (1u << 20) | (100u << 24);
        geometry.indexCount = 300;
        geometry.maxIndex = 200;
        geometry.sphereRadius = 1.0f;
        for (uint32_t i = 0; i < casters; ++i) {
            primitives.emplace_back();
            oxGfxPipelinePrimitiveGeometry& p = primitives.back();
            // Every fourth caster takes the second material: casters 3, 7, 11 and so on, 250 out
            // of 1000.
            p.material = i % 4 == 3 ? alphaTested : material;
            p.subGeometry = &geometry;
            p.geometry = &sceneGeometry;
            pipeline.AddPrimitive(&p);
        }
        camera.projectionType = 4;
        camera.changed = 0;
        context.camera = &camera;
        context.clearFlags = 3;
        context.viewport.width = context.viewport.height = 512;
    }
    // Undoes the constructor. The casters leave the pipeline first, while their materials are
    // still held; the device reference is dropped last, after the library and the resource device
    // setting no longer need it.
    ~ShadowScene() {
        for (auto& p : primitives)
            pipeline.RemovePrimitive(&p);
        oxGfxMaterialPool::Release(material);
        oxGfxMaterialPool::Release(alphaTested);
        for (oxGfxResource* shader : shaders.made)
            ReleaseGfxResource(shader);
        manager.Term();
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        raw->Release();
    }

    // The four maps of a frame, inside the device's scene as the render thread draws them.
    void Frame() {
        raw->BeginScene();
        for (oxGfxShadowLight& light : lights) {
            // One context serves all the lights, so its shadow is pointed at the current light's
            // before anything is submitted.
            context.shadow = manager.FindShadow(&light);
            light.flags |= oxGfxPipelineShadowmap::kCastShadowsBit;
            for (auto& p : primitives)
                pipeline.Submit(context, &p);
            // Written again before each Render, so all four maps start from the same value.
            pipeline.drawnThisFrame = 1;
            pipeline.Render(context);
            pipeline.PostRender(context);
        }
        raw->EndScene();
    }

    // Gives the manager a renderer to call that does no work of its own.
    class NullRenderer final : public oxGfxShadowRenderer {
      public:
        uint32_t Begin(oxGfxViewContext&) override { return 0; }
        uint32_t End(oxGfxViewContext&) override { return 0; }
    };

    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
    oxGfxShadowManager manager;
    NullRenderer renderer;
    oxGfxShadowLight lights[kBenchLights];
    BenchShadowShaders shaders;
    // Declared after the wrapper, manager and shaders it is given pointers to, so it is destroyed
    // before them.
    oxGfxPipelineShadowmap pipeline;
    oxGfxMaterial* material = nullptr;
    oxGfxMaterial* alphaTested = nullptr;
    oxGfxGenericPrimitive geometry;
    BenchGeometry sceneGeometry;
    // A deque, because the pipeline keeps being given addresses of elements while more are
    // appended. emplace_back on a deque leaves earlier elements where they are; a vector would
    // move them as it grew.
    std::deque<oxGfxPipelinePrimitiveGeometry> primitives;
    oxGfxCamera camera;
    oxGfxViewContext context;
};

void BM_ShadowPass(benchmark::State& state) {
    ShadowScene scene(static_cast<uint32_t>(state.range(0)));
    bench::DrawCheck check(scene.raw);
    if (!check.FrameDraws(state, [&] { scene.Frame(); })) return;
    for (auto _ : state) {
        scene.Frame();
        benchmark::DoNotOptimize(scene.pipeline.CastersDrawn());
    }
    // Counts casters submitted, not casters that survive culling: 1000 casters and 4 lights make
    // 4000 items a frame.
    state.SetItemsProcessed(state.iterations() * state.range(0) * kBenchLights);
    state.counters["casters_drawn_last_map"] = scene.pipeline.CastersDrawn();
}
BENCHMARK(BM_ShadowPass)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The floor: the same draws, bound and issued by a bare loop with no culling, variants or constants.
void BM_ShadowPassBareDraws(benchmark::State& state) {
    // Builds the same scene as the full pass, pipeline included, but the loop below bypasses the
    // pipeline and goes to the wrapper and its cache.
    ShadowScene scene(static_cast<uint32_t>(state.range(0)));
    oxGfxPCCachedDevice& cache = *scene.wrapper.Cache();
    auto frame = [&] {
        scene.raw->BeginScene();
        for (uint32_t light = 0; light < kBenchLights; ++light)
            for (auto& p : scene.primitives) {
                scene.wrapper.SetWorld(kMat44Identity);
                // The cast holds because the constructor points each caster's subGeometry at the
                // one oxGfxGenericPrimitive of the scene.
                static_cast<oxGfxGenericPrimitive*>(p.subGeometry)->BindStreams(cache);
                // Flushed after the world matrix is set and before the draw, so the draw sees the
                // constants pending for it.
                cache.FlushShaderConstants();
                static_cast<oxGfxGenericPrimitive*>(p.subGeometry)->Draw(cache);
            }
        scene.raw->EndScene();
    };
    bench::DrawCheck check(scene.raw);
    if (!check.FrameDraws(state, frame)) return;
    for (auto _ : state)
        frame();
    // Counted the same way as in BM_ShadowPass, so the two item rates can be compared directly.
    state.SetItemsProcessed(state.iterations() * state.range(0) * kBenchLights);
}
BENCHMARK(BM_ShadowPassBareDraws)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
