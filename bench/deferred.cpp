// The deferred pipeline's frame on the recording device: processor time of a frame of 10^3 and 10^4 opaque
// records with one directional and 100 point lights (each point light marked in the stencil buffer and lit
// by its quad), and the heap allocations of a warm frame; and the 64-bit opaque key sort against
// std::stable_sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/malloc_count.h"
#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/pipelines/deferred/deferred.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/light.h"
#include "tools/content/json.h"
#include "tools/content/shader_cache_tool.h"

namespace {

// The doubled backslashes leave a backslash and an n in the string, which the JSON parser turns
// into a line break when it reads the manifest; a real line break inside a JSON string would not
// be valid. The shader passes position and texture coordinate through unchanged.
const char* const kBenchQuadVs =
    "vs_3_0\\ndcl_position v0\\ndcl_texcoord0 v1\\ndcl_position o0\\ndcl_texcoord0 o1\\nmov o0, v0\\nmov o1, "
    "v1\\n";
const char* const kBenchPs = "ps_3_0\\ndef c0, 1, 1, 1, 1\\nmov oC0, c0\\n";

// Builds the JSON text that BuildShaderCache works from. Each name in the array gets an entry for
// kind 0 and one for kind 1, LGShader only kind 0, so the text holds 6 * 2 + 1 = 13 shader entries
// and 7 kinds entries, all with the same shader pair.
std::string BenchManifest() {
    const char* names[] = {"InvalidShader",           "VEXO_DeferredFinalize", "VEXO_DeferredLightNormalMap",
                           "VEXO_DeferredShadowOnly", "VEXO_Gouraud",          "VEXO_Half_Position_Map"};
    std::string shaders, kinds;
    for (const char* name : names) {
        for (int kind = 0; kind < 2; ++kind) {
            if (!shaders.empty()) shaders += ",";
            shaders += std::string("{\"name\": \"") + name + "\", \"kind\": " + std::to_string(kind) +
                       ", \"vs\": \"" + kBenchQuadVs + "\", \"ps\": \"" + kBenchPs + "\"}";
        }
        if (!kinds.empty()) kinds += ",";
        kinds += std::string("{\"name\": \"") + name + "\", \"kinds\": 3}";
    }
    // The leading comma is unconditional, which is valid JSON only while the array above has at
    // least one name.
    shaders += std::string(", {\"name\": \"LGShader\", \"kind\": 0, \"vs\": \"") + kBenchQuadVs +
               "\", \"ps\": \"" + kBenchPs + "\"}";
    kinds += ", {\"name\": \"LGShader\", \"kinds\": 1}";
    return "{\"offline\": {\"shaders\": [" + shaders + "], \"kinds\": [" + kinds + "]}}";
}

struct DeferredScene {
    // The device is created and set as the resource device before the resource manager, the
    // shaders and the pipeline are set up; geometry and lights come last, once the pipeline is
    // initialised. The pipeline and the context are given addresses of members, so a scene must
    // stay where it was constructed.
    explicit DeferredScene(uint32_t records) {
        // The process id keeps benchmark processes that run at the same time out of each other's
        // folder. Two scenes alive in one process would share it, and the first one destroyed
        // would delete it for both.
        folder =
            std::filesystem::temp_directory_path() / ("zorva-bench-deferred-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        oxGfxGenericLib::PreInit();
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 1280;
        params.backBufferHeight = 720;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.enableAutoDepthStencil = true;
        params.autoDepthStencilFormat = compat::gfx::Format::D24S8;
        params.windowed = true;
        compat::gfx::CreateDevice("recording", &params, &raw);
        compat::gfx::AsRecording(raw)->Log().SetEnabled(false);
        wrapper.WrapDevice(raw);
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        JsonValue json;
        std::string error;
        ParseJson(BenchManifest(), &json, &error);
        BuildShaderCache(json, "", (folder / "ShaderCache").string(), &error);
        // The reader is given the parent folder, not the ShaderCache path the cache was just built
        // at.
        g_GfxShaderManager->ReadShaderFromCache(folder.string().c_str(), 0);

        pipeline = new oxGfxGenericPipelineDeferred;
        pipeline->SetDevice(&wrapper);
        pipeline->Init();
        vertexBuffer = static_cast<oxGfxPCVertexBuffer*>(g_GfxResourceManager->CreateNamedResource(
            kGfxNullHashcode, kGfxNullHashcode, oxGfxPCVertexBuffer::kType));
        // Paired with ReleaseGfxResource in the destructor. The records all attach this one
        // buffer, so a higher count adds submissions but no vertex data.
        vertexBuffer->AddRef();
        vertexBuffer->Create(3 * 32, 8, 1);
        vertexBuffer->Blocks().push_back({0, 32, {}});
        for (uint32_t m = 0; m < 16; ++m) {
            oxGfxMaterial* material = oxGfxMaterialPool::Acquire();
            material->shaderName = oxGfxHashcode::FromString("VEXO_Gouraud");
            material->materialName = oxGfxHashcode{0x1000u + m * 7919u};
            materials.push_back(material);
        }
        for (uint32_t i = 0; i < records; ++i) {
            subs.push_back(std::make_unique<oxGfxGenericPrimitive>());
            subs.back()->AttachVertexBuffer(vertexBuffer, 0);
            subs.back()->indexCount = 3;
            subs.back()->maxIndex = 2;
            subs.back()->sphereRadius = 1.0f;
            primitives.push_back(std::make_unique<oxGfxPipelinePrimitiveGeometry>());
            // 13 and 16 share no factor, so the index runs 0, 13, 10, 7, 4 and so on through all
            // 16 materials before repeating. Neighbouring records never share a material, and the
            // opaque records do not arrive already grouped.
            primitives.back()->material = materials[(i * 13) % materials.size()];
            primitives.back()->subGeometry = subs.back().get();
            pipeline->AddPrimitive(primitives.back().get());
        }
        pipeline->AddLight(&sun);
        for (int i = 0; i < 100; ++i) {
            lamps.push_back(std::make_unique<oxGfxPointLight>());
            pipeline->AddLight(lamps.back().get());
        }
        context.viewport.width = 1280;
        context.viewport.height = 720;
        context.camera = &camera;
    }
    // The pipeline lets go of the records and is deleted before the materials, geometry and lights
    // it was given go away; the device is released after the library has shut down.
    ~DeferredScene() {
        for (auto& p : primitives)
            pipeline->RemovePrimitive(p.get());
        delete pipeline;
        for (oxGfxMaterial* material : materials)
            oxGfxMaterialPool::Release(material);
        // The vectors are destroyed only after this body, when the library is already down, so the
        // geometry is cleared here, ahead of the buffer's release.
        for (auto& sub : subs)
            sub->Clear();
        ReleaseGfxResource(vertexBuffer);
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        raw->Release();
        std::filesystem::remove_all(folder);
    }
    // Submissions last for one frame's work, so each record is submitted again on every call and
    // that loop is part of the measured time. If PreRender returns non-zero, the frame ends before
    // BeginScene, which keeps BeginScene and EndScene paired.
    void Frame() {
        for (auto& p : primitives)
            pipeline->Submit(context, p.get());
        if (pipeline->PreRender(context) != 0) return;
        wrapper.BeginScene();
        pipeline->Render(context);
        wrapper.EndScene();
        pipeline->PostRender(context);
    }

    std::filesystem::path folder;
    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
    oxGfxGenericPipelineDeferred* pipeline = nullptr;
    oxGfxPCVertexBuffer* vertexBuffer = nullptr;
    std::vector<oxGfxMaterial*> materials;
    std::vector<std::unique_ptr<oxGfxGenericPrimitive>> subs;
    std::vector<std::unique_ptr<oxGfxPipelinePrimitiveGeometry>> primitives;
    oxGfxDirectionalLight sun;
    std::vector<std::unique_ptr<oxGfxPointLight>> lamps;
    oxGfxViewContext context;
    oxGfxCamera camera;
};

void BM_DeferredFrame(benchmark::State& state) {
    DeferredScene scene(static_cast<uint32_t>(state.range(0)));
    scene.Frame();  // warm: targets, position maps, quad, light specs
    scene.Frame();
    // Read after the two warm frames, so what they allocate is left out of the count.
    const uint64_t before = bench::MallocCount();
    for (auto _ : state)
        scene.Frame();
    // An average, so a rare allocation shows as a fraction: 5 allocations over 100 frames give
    // 0.05. The max keeps the divisor from being zero.
    state.counters["allocations/frame"] =
        double(bench::MallocCount() - before) / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["local lights"] = scene.pipeline->LocalLightsDrawn();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DeferredFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The fixed seed gives both sorts the same input. At most 64 * 16 = 1024 different keys exist, so
// 10000 keys must contain many duplicates and the order of equal keys matters.
std::vector<uint64_t> BenchKeys(uint32_t count) {
    std::mt19937_64 random(3);
    std::vector<uint64_t> keys(count);
    for (uint64_t& key : keys)
        key = (random() % 64) << 32 | (random() % 16);  // few materials and shaders, as in a scene
    return keys;
}

void BM_OpaqueKeySort_Radix(benchmark::State& state) {
    const std::vector<uint64_t> keys = BenchKeys(static_cast<uint32_t>(state.range(0)));
    // Declared outside the loop so that their storage can be reused from one iteration to the
    // next. The keys are const, so each pass starts from the same unsorted input.
    std::vector<uint32_t> order, scratch;
    for (auto _ : state) {
        oxGfxRadixSortKeys(keys.data(), static_cast<uint32_t>(keys.size()), order, scratch);
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpaqueKeySort_Radix)->Arg(1000)->Arg(10000);

void BM_OpaqueKeySort_StdStableSort(benchmark::State& state) {
    const std::vector<uint64_t> keys = BenchKeys(static_cast<uint32_t>(state.range(0)));
    std::vector<uint32_t> order(keys.size());
    for (auto _ : state) {
        // Refilled inside the timed loop, because otherwise every pass after the first would sort
        // an already sorted order. Indices are sorted, not keys: keys 7, 2, 7 give the order 1, 0,
        // 2, with the equal keys left in index order.
        for (uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpaqueKeySort_StdStableSort)->Arg(1000)->Arg(10000);

}  // namespace

// Expands to main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
