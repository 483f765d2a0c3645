// The ShaderZ swarm's costs. A flock Update of 100, 400 and 1000 creatures (forces through the neighbour
// grid) against the same update with every creature walking every boid of both lists;
// marker churn (a light marker spawned and removed per cell and frame, through the growing pool); the light
// measurement of 400 cells under 8 lights with and without occlusion rays; one power-field update with 300
// creatures; and the surface's 44-byte vertex append against a plain memcpy. Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/settings.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/memory/memlib.h"
#include "engine/render/core/displaylists/batch.h"
#include "game/effects/boids/shaderz_flock.h"
#include "game/lighting/lights/light_entity.h"
#include "game/lighting/shaderz/shaderz_system.h"
#include "game/lighting/shaderz_element.h"

namespace {

struct MemoryLib {
    MemoryLib() { g_MemoryLib.Init(); }
    ~MemoryLib() { g_MemoryLib.Term(); }
};

// A flock of n creatures spread over a square of side sqrt(n) / 2 (four a square metre).
struct Flock {
    explicit Flock(int n) {
        flock.Init(nullptr);
        SeedRand15(1);
        const float side = std::sqrt(float(n)) * 0.5f;
        for (int i = 0; i < n; ++i)
            flock.Spawn({BoidRandom(0, side), 0, BoidRandom(0, side), 1}, kVec4Zero, kBoidCreature, &config,
                        -1, 1);
        flock.Update(0.016f);
    }
    CBoidConfig config;
    CShaderZFlock flock;
};

void BM_FlockUpdate(benchmark::State& state) {
    MemoryLib memory;
    Flock f(int(state.range(0)));
    for (auto _ : state) {
        f.flock.Update(0.016f);
        benchmark::DoNotOptimize(f.flock.creatureHead->position);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// The same update with every creature walking both whole lists: the results are the same bit for bit.
void BM_FlockUpdateWholeWalk(benchmark::State& state) {
    MemoryLib memory;
    Flock f(int(state.range(0)));
    f.flock.neighbourGrid = false;
    for (auto _ : state) {
        f.flock.Update(0.016f);
        benchmark::DoNotOptimize(f.flock.creatureHead->position);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_MarkerChurn(benchmark::State& state) {
    MemoryLib memory;
    CBoidConfig config;
    CShaderZFlock flock;
    flock.Init(nullptr);
    for (auto _ : state) {
        for (int i = 0; i < 400; ++i)
            flock.Spawn({float(i % 20), 0, float(i / 20), 1}, kVec4Zero, kBoidRepeller, &config, 0.001f, 1);
        flock.Update(0.016f);  // all die
        flock.Update(0.016f);  // all go
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 400);
}

// A 20 x 20 patch with its swarm, as the system's Init would leave it.
struct Patch {
    Patch() {
        for (int r = 0; r < 20; ++r)
            for (int c = 0; c < 20; ++c) {
                points.insert(points.end(), {float(c) * 0.25f, 0, float(r) * 0.25f, 1});
                normals.insert(normals.end(), {0, 1, 0, 0});
            }
        cells.resize(400);
        element.points = reinterpret_cast<const uint8_t*>(points.data());
        element.pointCount = 400;
        element.normals = reinterpret_cast<const uint8_t*>(normals.data());
        element.normalCount = 400;
        element.cells = cells.data();
        element.cellCount = 400;
        element.system = &swarm;
        element.Init();
        item = {1, &element};
        swarm.elementIds = IdArray{1, 1, &item};
        swarm.box = element.worldBox;
        swarm.ComputeBudget();
        swarm.flock.Init(&swarm);
    }
    std::vector<float> points, normals;
    std::vector<CShaderZCell> cells;
    CShaderZElement element;
    CShaderZSystem swarm;
    IdItem item;
};

// Rays that pass the time a short query would take.
class RayWorld final : public CShaderZWorld {
  public:
    bool RayHits(const Vec4& from, const Vec4& direction, float length) override {
        benchmark::DoNotOptimize(from.x + direction.x * length);
        return false;
    }
};

void BM_LightMeasurement(benchmark::State& state) {
    MemoryLib memory;
    RayWorld rays;
    SetShaderZWorld(&rays);
    auto patch = std::make_unique<Patch>();
    patch->element.flags = state.range(0) ? CShaderZElement::kOccludedLights : 0;
    std::vector<std::unique_ptr<CLightEntity>> lights;
    std::vector<CShaderZLightInfluence> nodes(8);
    for (int i = 0; i < 8; ++i) {
        lights.push_back(std::make_unique<CLightEntity>());
        CLightEntity& light = *lights.back();
        light.on = 1;
        light.lightProps = CLightEntity::kPropCastsShadows;
        light.shaderZ.distanceDropOff = 1;
        light.shaderZ.distanceCutOff = 3;
        light.worldMatrix.r[3] = {float(i % 4) * 1.5f, 1, float(i / 4) * 3.0f, 1};
        nodes[size_t(i)].light = &light;
        nodes[size_t(i)].next = i < 7 ? &nodes[size_t(i) + 1] : nullptr;
    }
    // The lights are in no update list here: give them list 3 through the client mask.
    for (auto& light : lights)
        light->JoinList(3);
    for (auto _ : state) {
        patch->element.MeasureLights(nodes.data());
        patch->swarm.flock.Update(0.016f);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 400 * 8);
    for (auto& light : lights)
        light->LeaveList(3);
    SetShaderZWorld(nullptr);
}

void BM_UpdatePower(benchmark::State& state) {
    MemoryLib memory;
    auto patch = std::make_unique<Patch>();
    SeedRand15(2);
    for (int i = 0; i < 300; ++i)
        patch->swarm.flock.Spawn({BoidRandom(0, 4.75f), 0, BoidRandom(0, 4.75f), 1}, kVec4Zero, kBoidCreature,
                                 &patch->swarm.config, -1, 1);
    for (auto _ : state) {
        patch->element.UpdatePower(0.016f);
        benchmark::DoNotOptimize(patch->cells[210].displayedPower);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 300);
}

void BM_AddShaderZVertex(benchmark::State& state) {
    oxGfxGenericDisplayListManager manager;
    manager.Init(2, 44u * 4096u, 2u * 4096u);
    CGenericDisplayList batch{manager, BatchLayout::H};
    batch.Create();
    batch.SetEnabled(true);
    for (auto _ : state) {
        manager.EditFrame().vertexBytesUsed = 0;
        manager.EditFrame().indexBytesUsed = 0;
        batch.BeginParticleBatch();
        for (int i = 0; i < 4096; ++i)
            batch.AddShaderZVertex();
        benchmark::DoNotOptimize(manager.EditFrame().vertices);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}

void BM_MemcpyVertex(benchmark::State& state) {
    std::vector<uint8_t> vertices(44u * 4096u);
    std::vector<uint16_t> indices(4096);
    uint8_t staged[44] = {};
    for (auto _ : state) {
        for (int i = 0; i < 4096; ++i) {
            std::memcpy(vertices.data() + size_t(i) * 44, staged, 44);
            indices[size_t(i)] = uint16_t(i);
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}

BENCHMARK(BM_FlockUpdate)->Arg(100)->Arg(400)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlockUpdateWholeWalk)->Arg(100)->Arg(400)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MarkerChurn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LightMeasurement)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdatePower)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddShaderZVertex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyVertex)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_FlockUpdate/100", "BM_FlockUpdateWholeWalk/100"},
                            {"BM_FlockUpdate/400", "BM_FlockUpdateWholeWalk/400"},
                            {"BM_FlockUpdate/1000", "BM_FlockUpdateWholeWalk/1000"},
                            {"BM_LightMeasurement/1", "BM_LightMeasurement/0"},
                            {"BM_AddShaderZVertex", "BM_MemcpyVertex"}},
                           {});
    benchmark::Shutdown();
    return 0;
}
