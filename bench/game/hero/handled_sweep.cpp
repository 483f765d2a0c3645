// A pose sampled on the hand's constraint surface (8 rows, 64 columns: the column and row found, four
// samples mixed in position and three spherical interpolations in rotation) against three bare
// btQuaternion::slerp calls, the rotation work it cannot do without. Both report their heap allocations
// per sample: the sampling must make none.
// The hand sweep's closest points (ten capsules, through the query phantom's
// candidates) against the world's own closest-point query of the same list shape, among 100 and 1000 fixed
// boxes; microseconds and allocations per query. Quiet and oversubscribed.
#include <LinearMath/btQuaternion.h>
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/malloc_count.h"
#include "bench/settings.h"
#include "compat/physics/kit.h"
#include "game/hero/hands/constraint_surfaces.h"
#include "game/hero/hands/hand_sweep.h"

namespace {

void Report(benchmark::State& state, uint64_t mallocs) {
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["mallocs_per_sample"] =
        static_cast<double>(mallocs) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_SamplePose(benchmark::State& state) {
    CConstraintSurface surface;
    surface.AllocRows(8, 64);
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t c = 0; c < 64; ++c) {
            const float a = 0.1f * static_cast<float>(c), b = 0.05f * static_cast<float>(r);
            surface.At(r, c).position = {std::sin(a), b, std::cos(a), 1.0f};
            surface.At(r, c).rotation = {0.0f, std::sin(0.5f * a), 0.0f, std::cos(0.5f * a)};
        }
    float angle = 0.0f, magnitude = 0.05f;
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        Vec4 position, rotation;
        SampleSurfacePose(&surface, angle, magnitude, &position, &rotation);
        benchmark::DoNotOptimize(position);
        benchmark::DoNotOptimize(rotation);
        angle = angle > 6.2f ? 0.0f : angle + 0.013f;
        magnitude = magnitude > 0.99f ? 0.05f : magnitude + 0.007f;
    }
    Report(state, bench::MallocCount() - before);
}

void BM_ThreeSlerps(benchmark::State& state) {
    btQuaternion a(btVector3(0, 1, 0), 0.3f), b(btVector3(0, 1, 0), 0.9f), c(btVector3(1, 0, 0), 0.4f),
        d(btVector3(1, 0, 0), 1.1f);
    float t = 0.0f;
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        const btQuaternion ab = a.slerp(b, t), cd = c.slerp(d, t);
        const btQuaternion out = ab.slerp(cd, 1.0f - t);
        benchmark::DoNotOptimize(out);
        t = t > 0.99f ? 0.0f : t + 0.007f;
    }
    Report(state, bench::MallocCount() - before);
}

// Counts the points; keeps nothing (no allocation).
struct CountPoints : kit::CdPointCollector {
    void AddPoint(const kit::CdPoint&) override { ++count; }
    int64_t count = 0;
};

// Fixed boxes (half 0.2 m) on a 1-m grid around the origin, the hand's ten capsules at one place (the world's
// list shape knows no child transforms), the phantom 1.5 m around them.
struct BoxField {
    explicit BoxField(int boxes) {
        world = kit::World::Create(kit::WorldInfo{});
        kit::Shape* box = kit::CreateBox({0.2f, 0.2f, 0.2f, 0}, 0);
        const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(boxes))));
        for (int i = 0; i < boxes; ++i) {
            kit::BodyInfo info;
            info.shape = box;
            info.motionType = kit::kMotionFixed;
            info.mass = 0;
            info.transform = kit::Transform::Translation(static_cast<float>(i % side - side / 2), 0.3f,
                                                         static_cast<float>(i / side - side / 2));
            kit::Body* body = kit::Body::Create(info);
            world->AddBody(body);
            body->RemoveReference();
        }
        box->RemoveReference();
        shape.Build({0.2f, 0.5f, 0.1f, 0}, 0.05f);
        phantom.Create(world, 0, {-1.5f, -1.5f, -1.5f, 0}, {1.5f, 1.5f, 1.5f, 0}, 0);
    }
    ~BoxField() {
        phantom.Destroy();
        shape.Release();
        world->RemoveReference();
    }
    kit::World* world = nullptr;
    CHandSweepShape shape;
    CHandSweepPhantom phantom;
    kit::Transform at = kit::Transform::Translation(0.3f, 0.5f, 0.1f);
};

void ReportQuery(benchmark::State& state, uint64_t mallocs, int64_t points) {
    state.counters["us_per_query"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["mallocs_per_query"] =
        static_cast<double>(mallocs) / static_cast<double>(state.iterations());
    state.counters["points_per_query"] =
        static_cast<double>(points) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_SweepClosestPoints(benchmark::State& state) {
    BoxField field(static_cast<int>(state.range(0)));
    CountPoints points;
    CHandClosestPointInput input;
    field.phantom.GetClosestPoints(field.shape, field.at, 0, 0, input, &points);  // the arrays' storage
    points.count = 0;
    const uint64_t before = bench::MallocCount();
    for (auto _ : state)
        field.phantom.GetClosestPoints(field.shape, field.at, 0, 0, input, &points);
    ReportQuery(state, bench::MallocCount() - before, points.count);
}

void BM_WorldClosestPoints(benchmark::State& state) {
    BoxField field(static_cast<int>(state.range(0)));
    CountPoints points;
    field.world->GetClosestPoints(*field.shape.Shape(), field.at, 0, CHandSweepPhantom::kInputTolerance,
                                  points);
    points.count = 0;
    const uint64_t before = bench::MallocCount();
    for (auto _ : state)
        field.world->GetClosestPoints(*field.shape.Shape(), field.at, 0, CHandSweepPhantom::kInputTolerance,
                                      points);
    ReportQuery(state, bench::MallocCount() - before, points.count);
}

BENCHMARK(BM_SamplePose)->UseRealTime();
BENCHMARK(BM_ThreeSlerps)->UseRealTime();
BENCHMARK(BM_SweepClosestPoints)->Arg(100)->Arg(1000)->UseRealTime();
BENCHMARK(BM_WorldClosestPoints)->Arg(100)->Arg(1000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings(
        {{"BM_SamplePose", "BM_ThreeSlerps"}, {"BM_SweepClosestPoints", "BM_WorldClosestPoints"}},
        {"ns_per_sample", "mallocs_per_sample", "us_per_query", "mallocs_per_query", "points_per_query"});
    benchmark::Shutdown();
    return 0;
}
