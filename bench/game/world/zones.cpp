// The zone point test: 10^6 points against zones of eight volumes (boxes, spheres and capsules placed
// around a small area), with the zone's coarse bounding sphere and box first, against testing every volume
// of each zone without them. Most points of a level lie far from any one zone, as here, so the coarse
// tests decide most answers. Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/settings.h"
#include "game/world/zones/zone.h"

namespace {

constexpr int kPoints = 1000000;

struct ZoneSet {
    ZoneSet() {
        for (int i = 0; i < 8; ++i) {
            ZoneVolume& v = volumes[i];
            v.matrixInv = Mat44SetTranslation({-float(i % 4) * 1.5f, 0, -float(i / 4) * 1.5f, 1});
            if (i % 3 == 0) {
                v.width = v.height = v.length = 1.0f;
            } else {
                v.radius = 0.6f;
                v.length = i % 3 == 1 ? 0.0f : 1.0f;
            }
        }
        zone.inclusive = volumes;
        zone.inclusiveCount = 8;
        zone.sphereCentre = {2.25f, 0, 0.75f, 1};
        zone.sphereRadius = 3.5f;
        zone.boxMin = {-1, -1.2f, -1, 1};
        zone.boxMax = {5.5f, 1.2f, 2.5f, 1};
        zone.props = kZoneActive;
        uint32_t s = 12345;
        auto next = [&s] {
            s = s * 214013u + 2531011u;
            return float((s >> 16) & 0x7FFF) / 32767.0f;
        };
        points.reserve(kPoints);
        for (int i = 0; i < kPoints; ++i)
            points.push_back({next() * 100.0f - 50.0f, next() * 4.0f - 2.0f, next() * 100.0f - 50.0f, 1.0f});
    }
    ~ZoneSet() { zone.inclusive = nullptr, zone.inclusiveCount = 0; }

    ZoneVolume volumes[8];
    CZone zone;
    std::vector<Vec4> points;
};

ZoneSet& Set() {
    static ZoneSet set;
    return set;
}

void BM_ZoneContainsPoint(benchmark::State& state) {
    ZoneSet& set = Set();
    for (auto _ : state) {
        int inside = 0;
        for (const Vec4& p : set.points)
            inside += set.zone.ContainsPoint(p) != nullptr;
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
}

void BM_EveryVolume(benchmark::State& state) {
    ZoneSet& set = Set();
    for (auto _ : state) {
        int inside = 0;
        for (const Vec4& p : set.points)
            inside += set.zone.ContainsPointWithoutBounds(p) != nullptr;
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
}

BENCHMARK(BM_ZoneContainsPoint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryVolume)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_ZoneContainsPoint", "BM_EveryVolume"}});
    benchmark::Shutdown();
    return 0;
}
