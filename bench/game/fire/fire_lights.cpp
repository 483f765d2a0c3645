// The fire lights' frame work: one cluster of eight lights matched to eight hearts and updated (colour,
// flicker, reach, move), and one spot group aiming eight spots at the strongest of 64 lit fire lights,
// each against the light writes alone (the same parameters and positions written with fixed values), which
// is the least a frame must do. Nothing is allocated in the loops. Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/settings.h"
#include "game/fire/fire_brush.h"
#include "game/fire/fire_handler.h"
#include "game/fire/lights/fire_lights.h"
#include "game/lighting/lights/light_entity.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr int kSlots = 8;
constexpr int kFires = 64;
// Must stay at or below kFires: the spot benchmark indexes the first kSpots entries of a list that
// holds one entry per fire.
constexpr int kSpots = 8;

// All four benchmarks share one instance, and none of them resets it. Lights moved by one
// iteration are the starting point of the next, and the clock keeps growing from one benchmark to
// another.
struct Scene {
    Scene() {
        // These calls take the addresses of the members dt, paused and clock, so the scene has to
        // stay at one address while the bindings are in use.
        BindObjectHost(&dt, &paused, nullptr);
        BindGameAbsoluteTime(&clock);
        auto prepare = [](CLightEntity& light, CLightParams& params, int type) {
            light.classDesc = &CLightEntity::s_ClassDesc;
            light.type = type;
            params.intensity = 1.0f;
            params.distanceDropOff = 0.5f;
            params.distanceCutOff = 1.5f;
            for (int c = 0; c < 4; ++c)
                params.diffuse[c] = params.specular[c] = params.ambient[c] = 0.5f;
            // The light points at the caller's block instead of owning one, so each light needs
            // its own element of a params array that lives as long as the light does.
            light.params = &params;
        };
        prepare(master, masterParams, 0);
        pool.master = &master;
        cluster.pool = &pool;
        for (int i = 0; i < kSlots; ++i) {
            prepare(lights[i], params[i], 0);
            lights[i].worldMatrix.r[3] = {float(i), 0.5f, 0.0f, 1.0f};
            cluster.lights[i] = &lights[i];
            cluster.slotPositions[i] = lights[i].worldMatrix.r[3];
            CFireClusterResult& r = cluster.results[1];
            // Heart i lies 0.1 to the side of light i and 0.1 above it, about 0.14 away. The next
            // light along x is 0.9 away on that axis, so each heart has one clearly nearest light.
            r.positions[i] = {float(i) + 0.1f, 0.6f, 0.0f, 1.0f};
            r.radius[i] = 0.4f;
            r.power[i] = 3.0f;
            r.counts[i] = 2;
        }
        cluster.lightCount = kSlots;
        cluster.results[1].heartCount = kSlots;
        cluster.camera = {-5, 1.5f, 0, 1};
        brush.kind = 2;
        brush.buffers[0].powerSum = 1.0f;
        brush.buffers[0].localBox[0] = {-0.5f, -0.5f, -0.5f, 1};
        brush.buffers[0].localBox[1] = {0.5f, 0.5f, 0.5f, 1};
        for (int i = 0; i < kFires; ++i) {
            prepare(fires[i], fireParams[i], 0);
            fires[i].worldMatrix.r[3] = {float(i % 8), 0.5f, float(i / 8), 1.0f};
            // The powers run from 0 to 16 in scrambled order and repeat every 17 fires: fire 1
            // gets 37 % 17 = 3, fire 11 gets 407 % 17 = 16. Among 64 fires, 16 and 15 occur four
            // times each, so the eight greatest powers are exactly those, with ties.
            fires[i].firePower = float((i * 37) % 17);
        }
        group.SetCapacity(kSpots);
        for (int i = 0; i < kSpots; ++i) {
            prepare(spots[i], spotParams[i], 1);
            group.spots[group.ReadSide()].push_back(&spots[i]);
        }
        // Room for every fire up front: clear() keeps the capacity, so refilling the list in the
        // measured loop does not reallocate.
        lit.reserve(kFires);
    }

    float dt = 1.0f / 30.0f, clock = 0.0f;
    bool paused = false;
    CLightEntity master;
    CLightParams masterParams;
    CFireOmniLightPool pool;
    CFireHeartCluster cluster;
    CLightEntity lights[kSlots];
    CLightParams params[kSlots];
    CFireBrushState brush;
    CLightEntity fires[kFires];
    CLightParams fireParams[kFires];
    CLightEntity spots[kSpots];
    CLightParams spotParams[kSpots];
    CFireSpotGroup group;
    CFireNodeList brushes;
    std::vector<const CLightEntity*> lit;
};

// Built on first use and held by a plain pointer, so no destructor runs at exit and the addresses
// bound in the constructor stay valid until the process ends.
Scene& TheScene() {
    static auto* scene = new Scene();
    return *scene;
}

void BM_ClusterUpdate(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        s.clock += s.dt;
        // The matching runs once per frame, before the slots are updated one by one.
        s.cluster.MatchHearts();
        for (int i = 0; i < kSlots; ++i)
            s.cluster.UpdateLight(i, s.brush, 4.0f, s.cluster.camera);
        benchmark::DoNotOptimize(s.params[0].intensity);
    }
    // Items are lights, not frames: 1000 iterations count as 8000 items.
    state.SetItemsProcessed(int64_t(state.iterations()) * kSlots);
}

void BM_ClusterLightWritesAlone(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        for (int i = 0; i < kSlots; ++i) {
            CLightEntity& light = s.lights[i];
            light.SetIntensity(0.9f);
            light.SetDistanceCutOff(1.5f);
            light.SetDistanceDropOff(0.5f);
            for (int c = 0; c < 4; ++c)
                light.params->diffuse[c] = light.params->specular[c] = 0.5f;
            // Puts each light back at the position the constructor gave it.
            light.worldMatrix.r[3] = {float(i), 0.5f, 0.0f, 1.0f};
        }
        benchmark::DoNotOptimize(s.params[0].intensity);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSlots);
}

void BM_SpotGroupOver64Lights(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        s.clock += s.dt;
        // The list is refilled on every pass because the sort reorders it in place; without this,
        // later passes would sort an already ordered list. The 64 pushes are part of the measured
        // time.
        s.lit.clear();
        for (const CLightEntity& f : s.fires)
            s.lit.push_back(&f);
        CFireSpotGroup::SortByPower(s.lit);
        // Relies on the sort just above: spot k takes entry k of the ordered list.
        for (uint32_t k = 0; k < uint32_t(kSpots); ++k)
            s.group.AimSpot(s.brushes, k, *s.lit[k], 1);
        benchmark::DoNotOptimize(s.spotParams[0].intensity);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSpots);
}

void BM_SpotWritesAlone(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        for (int k = 0; k < kSpots; ++k) {
            CLightEntity& spot = s.spots[k];
            spot.SetIntensity(1.0f);
            spot.SetDistanceDropOff(2.0f);
            spot.SetDistanceCutOff(6.0f);
            spot.SetAngularDropOff(1.0f);
            spot.SetAngularCutOff(1.0f);
            spot.worldMatrix.r[3] = {float(k), 1.0f, 0.0f, 1.0f};
        }
        benchmark::DoNotOptimize(s.spotParams[0].intensity);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSpots);
}

BENCHMARK(BM_ClusterUpdate)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ClusterLightWritesAlone)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_SpotGroupOver64Lights)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_SpotWritesAlone)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Each pair names a benchmark and its baseline by string, so renaming a function means
    // changing its name here too.
    bench::RunBothSettings({{"BM_ClusterUpdate", "BM_ClusterLightWritesAlone"},
                            {"BM_SpotGroupOver64Lights", "BM_SpotWritesAlone"}});
    benchmark::Shutdown();
    return 0;
}
