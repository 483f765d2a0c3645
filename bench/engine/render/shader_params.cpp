// Shader option sets and constants: option-set keys made per second for option sets of 1 to 16 options (the
// content- addressed set against a std::map of option sets), and the constants of a typical lit material
// evaluated and uploaded per draw on the recording device through the shader tables the pipelines draw
// with (bound to their generators at the first draw), with the heap allocations a warm draw makes (none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <vector>

#include "bench/malloc_count.h"
#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/shadow.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/shaders/constants.h"

namespace {

struct Library {
    Library() {
        oxGfxRegisterShaderLibrary();
        oxGfxGenericLib::PreInit();
        g_GfxSpecManager->Init();
    }
    ~Library() {
        oxGfxGenericLib::Term();
        oxGfxUnregisterShaderLibrary();
    }
};

// An option set of n options; each iteration changes the last option and changes it back: two keys made.
void BM_SpecKeys(benchmark::State& state) {
    Library library;
    oxGfxGenericSpecManager& specs = *g_GfxSpecManager;
    const int n = static_cast<int>(state.range(0));
    std::vector<uint64_t> options;
    for (int i = 0; i < n; ++i)
        options.push_back(0x9E3779B97F4A7C15ull * uint64_t(i + 1));
    uint64_t handle = 0;
    for (uint64_t option : options)
        specs.SetSpecValue(handle, option, 1);
    for (auto _ : state) {
        specs.SetSpecValue(handle, options.back(), 2);
        specs.SetSpecValue(handle, options.back(), 1);
        benchmark::DoNotOptimize(handle);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_SpecKeys)->DenseRange(1, 16, 3);

// The standard alternative: option sets kept as sorted vectors in a std::map, found by value.
void BM_SpecKeysStdMap(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::map<std::vector<std::pair<uint64_t, uint32_t>>, uint32_t> sets;
    std::vector<std::pair<uint64_t, uint32_t>> spec;
    for (int i = 0; i < n; ++i)
        spec.emplace_back(0x9E3779B97F4A7C15ull * uint64_t(i + 1), 1);
    for (auto _ : state) {
        for (uint32_t value : {2u, 1u}) {
            std::vector<std::pair<uint64_t, uint32_t>> changed = spec;
            changed.back().second = value;
            benchmark::DoNotOptimize(++sets[changed]);
        }
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_SpecKeysStdMap)->DenseRange(1, 16, 3);

// A lit material's draw: transforms, material values, two lights' blocks and shadow terms, time and
// screen offsets; the world matrix changes every draw, as it does from object to object.
void BM_LitMaterialDraw(benchmark::State& state) {
    Library library;
    compat::gfx::PresentParameters params;
    params.backBufferWidth = 1280;
    params.backBufferHeight = 720;
    params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
    compat::gfx::IDevice* raw = nullptr;
    compat::gfx::CreateDevice("recording", &params, &raw);
    compat::gfx::AsRecording(raw)->Log().SetEnabled(false);
    oxGfxPCDevice device;
    device.WrapDevice(raw);
    raw->Release();
    device.ApplyViewport({0, 0, 1280, 720, 0.0f, 1.0f});
    oxGfxConstantManager::SetRenderContext(&device);

    oxGfxConstantTable vertex(oxGfxConstantTable::kVertexTag), pixel(oxGfxConstantTable::kPixelTag);
    uint32_t reg = 0;
    for (auto [name, count] : {std::pair{"matWVP", 4u},
                               {"matW", 4u},
                               {"g_mWorldViewForNormals", 4u},
                               {"g_mInverseView", 4u},
                               {"gVSLights", 12u}})
        vertex.AddEntry({oxGfxHashcode::FromString(name), uint16_t(reg), uint16_t(count)}), reg += count;
    reg = 0;
    for (auto [name, count] : {std::pair{"gMatParams", 3u},
                               {"gPSLights", 8u},
                               {"gPSShadowZBiases", 2u},
                               {"gPSShadowSizes", 2u},
                               {"TransparencyFactor", 1u},
                               {"gEnvMapParam", 1u},
                               {"g_Time", 1u},
                               {"g_ScreenOffsetPS", 1u},
                               {"gInstanceParameters", 1u}})
        pixel.AddEntry({oxGfxHashcode::FromString(name), uint16_t(reg), uint16_t(count)}), reg += count;
    vertex.Finalize();
    pixel.Finalize();

    oxGfxMaterial material;
    oxGfxShadowLight lights[2];
    oxGfxDrawContext context;
    context.material = &material;
    context.lights[0] = &lights[0];
    context.lights[1] = &lights[1];
    context.lightCount = 2;
    uint64_t uploads = 0;
    auto draw = [&](uint64_t i) {
        Mat44 world = kMat44Identity;
        world.r[3] = {float(i % 97), 0, float(i % 13), 1};
        device.SetWorld(world);
        oxGfxConstantManager::SetTime(float(i) * 0.016f);
        vertex.ApplyVertex(*device.Cache(), &context);
        pixel.ApplyPixel(*device.Cache(), &context);
        device.Cache()->FlushShaderConstants();
        ++uploads;
    };
    draw(0);  // warm
    const uint64_t before = bench::MallocCount();
    uint64_t i = 1;
    for (auto _ : state)
        draw(i++);
    const uint64_t allocations = bench::MallocCount() - before;
    state.counters["allocations/draw"] = double(allocations) / double(state.iterations());
    uint32_t registers = 0;
    for (const oxGfxConstantTable* table : {&vertex, &pixel})
        for (const oxGfxConstantTable::Entry& c : table->Entries())
            registers += c.registerCount;
    state.counters["bindings"] = double(vertex.Bindings() + pixel.Bindings());
    state.counters["registers/draw"] = double(registers);
    state.SetItemsProcessed(state.iterations());
    oxGfxConstantManager::SetRenderContext(nullptr);
    benchmark::DoNotOptimize(uploads);
}
BENCHMARK(BM_LitMaterialDraw);

}  // namespace

BENCHMARK_MAIN();
