// The fire particle sets on the recording device: Append of 3000 flame, 1500 smoke and 500 heat quads,
// SortAndBatch (the sets' heap sort, farthest first, and their batches) against std::sort of the same
// keys, Upload into the set's dynamic vertex buffer, and the passes that draw them (the flames' and the
// smoke's depth and colour passes, the heat's standard pass), with the heap allocations of a warm frame
// (none: the sets keep their storage).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "bench/malloc_count.h"
#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/particlewriters.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/pipelines/fire/fireparticles.h"
#include "engine/render/scene/camera.h"
#include "tools/content/graphics/shader_cache_tool.h"
#include "tools/content/json.h"

namespace {

// The backslashes are doubled so that the string holds a backslash and an n, not a line break:
// PassManifest pastes this text into JSON, where a raw line break inside a string is not allowed,
// and ParseJson turns the escape into the line break that the assembler source needs.
const char* const kPassVs = "vs_3_0\\ndcl_position v0\\ndcl_position o0\\nmov o0, v0\\n";
const char* const kPassPs = "ps_3_0\\ndef c0, 1, 1, 1, 1\\nmov oC0, c0\\n";

// The three sprite shaders of the passes, each with the options its passes ask for.
std::string PassManifest() {
    // A name may appear twice with different options: the flames and the smoke have one entry with
    // noMRT_DepthMap and one without, the heat a single entry. The options are already JSON text,
    // so their quotes are escaped here and they go between the braces as they stand.
    const struct {
        const char* name;
        const char* options;
    } shaders[] = {
        {"VEXO_SpriteFire", "\"noMRT\": 1, \"userType8\": 1"},
        {"VEXO_SpriteFire", "\"noMRT\": 1, \"noMRT_DepthMap\": 1, \"userType8\": 1"},
        {"VEXO_SpriteSmoke", "\"noMRT\": 1, \"userType8\": 2"},
        {"VEXO_SpriteSmoke", "\"noMRT\": 1, \"noMRT_DepthMap\": 1, \"userType8\": 2"},
        {"VEXO_HeatEffect", "\"userType8\": 3"},
    };
    std::string list;
    // The separator depends on the list so far: the first entry gets none and each later one
    // starts with a comma, so no trailing comma is left to spoil the JSON.
    for (const auto& shader : shaders)
        list += std::string(list.empty() ? "" : ", ") + "{\"name\": \"" + shader.name +
                "\", \"kind\": 0, \"vs\": \"" + kPassVs + "\", \"ps\": \"" + kPassPs + "\", \"options\": {" +
                shader.options + "}}";
    // The second array names each shader once, though the first holds five entries for three
    // names. A shader added to the table above under a new name needs an entry here too.
    return "{\"offline\": {\"shaders\": [" + list +
           "], \"kinds\": [{\"name\": \"VEXO_SpriteFire\", \"kinds\": 1}, {\"name\": \"VEXO_SpriteSmoke\", "
           "\"kinds\": 1}, {\"name\": \"VEXO_HeatEffect\", \"kinds\": 1}]}}";
}

// The render library on a recording device, a material and n particles scattered before the viewer.
struct FireBench {
    // Builds everything a set needs except the set itself, which Set() makes for the kind under
    // test. The device has to exist before it is wrapped and handed to the resource code.
    explicit FireBench(uint32_t n) {
        oxGfxGenericLib::PreInit();
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 1280;
        params.backBufferHeight = 720;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.windowed = true;
        compat::gfx::CreateDevice("recording", &params, &raw);
        wrapper.WrapDevice(raw);
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        material = static_cast<oxGfxMaterial*>(g_GfxResourceManager->CreateUnregisteredResource(
            oxGfxHashcode(0x42414E4B), oxGfxMaterial::kType, oxGfxHashcode(1)));
        // This reference is the one that ReleaseGfxResource gives back in the destructor.
        material->AddRef();
        // No file is read for this material, so its loaded bit is set by hand.
        material->SetStateBits(kGfxResourceLoaded);
        map.capacity = 128;
        // The call log stays off so that recording does not weigh on the timed loops;
        // BM_FirePasses turns it on for a single run.
        compat::gfx::AsRecording(raw)->Log().SetEnabled(false);
        // The fixed seed gives the same particles in each run. With a spread of -3 to 3, x stays
        // around 0, y lies between 0 and 6 and z between 7 and 13.
        std::mt19937 random(11);
        std::uniform_real_distribution<float> spread(-3.0f, 3.0f);
        particles.resize(n);
        for (oxGfxParticle& p : particles) {
            p = {};
            p.position[0] = spread(random);
            p.position[1] = spread(random) + 3.0f;
            p.position[2] = spread(random) + 10.0f;
            p.width = p.height = 0.5f;
            p.visibility = 1.0f;
        }
        system.material = material;
        system.worldReady = 1;
        // The descriptor points into this object, at its system and at the particles' storage, so
        // the vector must not be resized afterwards and a FireBench must not be copied or moved.
        descriptor.system = &system;
        descriptor.count = n;
        descriptor.particles = particles.data();
    }
    ~FireBench() {
        // Members are destroyed only after this body has run, when the device is already released,
        // so the set and the map are emptied by hand first, while the device, the material and the
        // library are still there.
        set.reset();
        map.Clear();
        ReleaseGfxResource(material);
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        raw->Release();
    }
    oxGfxFireParticleSet& Set(uint32_t kind) {
        // A second call destroys the set of the first, and references to it then dangle. The room
        // asked for is the particle count, enough for one Append of the descriptor.
        set = std::make_unique<oxGfxFireParticleSet>(kind);
        set->Init(static_cast<uint32_t>(particles.size()));
        return *set;
    }
    // One game frame's batch and the swap.
    void Fill() {
        static const float kWhite[4] = {1, 1, 1, 1};
        set->Append(descriptor, map, kWhite, viewer, false);
        set->Toggle();
    }

    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
    oxGfxMaterial* material = nullptr;
    oxGfxFireMaterialMap map;
    std::vector<oxGfxParticle> particles;
    oxGfxParticleSystem system;
    oxGfxParticleDrawDescriptor descriptor;
    oxGfxFireViewer viewer;
    std::unique_ptr<oxGfxFireParticleSet> set;
};

// The benchmarks index this with range(1), unchecked, so the argument must be 0, 1 or 2. The order
// has to match kShaders in BM_FirePasses.
constexpr uint32_t kKinds[3] = {oxGfxFireParticleSet::kFire, oxGfxFireParticleSet::kSmoke,
                                oxGfxFireParticleSet::kHeat};

// range(0): the quads, range(1): the kind.
void BM_FireAppend(benchmark::State& state) {
    FireBench bench(static_cast<uint32_t>(state.range(0)));
    oxGfxFireParticleSet& set = bench.Set(kKinds[state.range(1)]);
    bench.Fill();
    set.Clear();
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        static const float kWhite[4] = {1, 1, 1, 1};
        benchmark::DoNotOptimize(set.Append(bench.descriptor, bench.map, kWhite, bench.viewer, false));
        // The set is emptied with the timer stopped, so the time is that of Append alone. The
        // allocation counter knows no such pause: it spans the whole loop, toggles and clears
        // included.
        state.PauseTiming();
        set.Toggle();
        set.Clear();
        set.Toggle();
        state.ResumeTiming();
    }
    // A total over all iterations, not a figure per frame, so even one stray allocation shows.
    state.counters["allocations"] = static_cast<double>(bench::MallocCount() - before);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FireSortAndBatch(benchmark::State& state) {
    FireBench bench(static_cast<uint32_t>(state.range(0)));
    oxGfxFireParticleSet& set = bench.Set(oxGfxFireParticleSet::kFire);
    bench.Fill();
    set.SortAndBatch();  // warm
    const uint64_t before = bench::MallocCount();
    // The set is filled once and not again between iterations.
    for (auto _ : state)
        set.SortAndBatch();
    state.counters["allocations"] = static_cast<double>(bench::MallocCount() - before);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same number of keys, farthest first, by std::sort.
void BM_FireStdSort(benchmark::State& state) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> depth(4.0f, 16.0f);
    std::vector<float> keys(static_cast<size_t>(state.range(0)));
    for (float& k : keys)
        k = depth(random);
    std::vector<float> work;
    for (auto _ : state) {
        // The keys are copied back each time, since std::sort works in place and would otherwise
        // get sorted input from the second iteration on. The copy is timed too, but only the first
        // one allocates. Bare floats are moved here and no batches are built, so this is less work
        // than SortAndBatch does.
        work = keys;
        std::sort(work.begin(), work.end(), std::greater<float>());
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FireUpload(benchmark::State& state) {
    FireBench bench(static_cast<uint32_t>(state.range(0)));
    oxGfxFireParticleSet& set = bench.Set(oxGfxFireParticleSet::kFire);
    bench.Fill();
    set.SortAndBatch();
    set.Upload();  // warm
    const uint64_t before = bench::MallocCount();
    // Nothing is appended or sorted in between, so each iteration uploads the same sorted quads.
    for (auto _ : state)
        benchmark::DoNotOptimize(set.Upload());
    state.counters["allocations"] = static_cast<double>(bench::MallocCount() - before);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The passes of one frame over a sorted, uploaded set, drawn with its kind's shader: the flames and the
// smoke a depth and a colour pass each (range(0) quads, range(1) the kind), the heat its standard pass.
void BM_FirePasses(benchmark::State& state) {
    static const char* const kShaders[3] = {"VEXO_SpriteFire", "VEXO_SpriteSmoke", "VEXO_HeatEffect"};
    FireBench bench(static_cast<uint32_t>(state.range(0)));
    // The process id in the name keeps two benchmarks running at once out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zorva-bench-fire-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    JsonValue json;
    std::string error;
    ParseJson(PassManifest(), &json, &error);
    // The cache is built in the ShaderCache subfolder, but the reader is given its parent. The
    // read is tried only if the build succeeded; if the read is what fails, the message gains no
    // detail from it.
    if (!BuildShaderCache(json, "", (folder / "ShaderCache").string(), &error) ||
        g_GfxShaderManager->ReadShaderFromCache(folder.string().c_str(), 0) != 0) {
        std::filesystem::remove_all(folder);
        state.SkipWithError(("no shaders: " + error).c_str());
        return;
    }
    // The files are needed only for the read above, so they go before any pass runs, as on the
    // failure path.
    std::filesystem::remove_all(folder);
    // The descriptor reaches the material through its system, so the shader and flags are set
    // before Fill appends the quads.
    bench.material->shaderName = oxGfxHashcode::FromString(kShaders[state.range(1)]);
    bench.material->flags = (1u << 19) | (1u << 8) | (4u << 4);  // additive
    const uint32_t kind = kKinds[state.range(1)];
    oxGfxFireParticleSet& set = bench.Set(kind);
    bench.Fill();
    set.SortAndBatch();
    set.Upload();
    oxGfxCamera camera;
    auto passes = [&] {
        if (kind == oxGfxFireParticleSet::kHeat)
            return set.StandardPass(&bench.wrapper, &camera, bench.map, 1);
        // A single | runs both passes whatever they return; with || a nonzero result from one
        // would skip the other.
        return set.DepthPass(&bench.wrapper, &camera, bench.map, false) |
               set.ColourPass(&bench.wrapper, &camera, bench.map);
    };
    bench.raw->BeginScene();
    // Warm (the shaders' tables), and counted: a pass whose shader is missing draws nothing.
    compat::gfx::CallLog& log = compat::gfx::AsRecording(bench.raw)->Log();
    log.SetEnabled(true);
    // Cleared first, so that the count below covers one run of the passes: the counter is draws
    // per frame, and 0 means that no shader was found.
    log.Clear();
    passes();
    size_t draws = 0;
    for (const compat::gfx::Call& call : log.Calls())
        draws += call.id() == compat::gfx::CallId::DrawIndexedPrimitive;
    // Off again before the allocations are counted, or the log's own growth could be taken for the
    // passes'.
    log.SetEnabled(false);
    state.counters["draws"] = static_cast<double>(draws);
    const uint64_t before = bench::MallocCount();
    for (auto _ : state)
        benchmark::DoNotOptimize(passes());
    state.counters["allocations"] = static_cast<double>(bench::MallocCount() - before);
    bench.raw->EndScene();
    state.counters["batches"] = static_cast<double>(set.Batches().size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_FireAppend)->Args({3000, 0})->Args({1500, 1})->Args({500, 2});
// The same sizes as for BM_FireStdSort, so the two can be compared row by row.
BENCHMARK(BM_FireSortAndBatch)->Arg(500)->Arg(1500)->Arg(3000);
BENCHMARK(BM_FireStdSort)->Arg(500)->Arg(1500)->Arg(3000);
BENCHMARK(BM_FireUpload)->Arg(500)->Arg(3000);
BENCHMARK(BM_FirePasses)->Args({3000, 0})->Args({1500, 1})->Args({500, 2});

}  // namespace

BENCHMARK_MAIN();
