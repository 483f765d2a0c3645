// Sampling a 100-key spline path: the time at a distance and the closest point of the curve, as the path
// does it (the 32-chord arc tables of the segments built at every call, no state kept), against a variant
// that builds every segment's table once and keeps it (the key search by bisection, the closest-point
// search over the kept chords, with only the chosen segment refined). The baseline only: the path keeps
// no cache.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/platform/math/curve.h"
#include "engine/platform/math/geometry.h"
#include "game/world/scene/anim_path.h"

namespace {

// One fixed pseudo-random path is built on first use and shared read-only by four timed loops: two
// call CAnimPath itself and two call CachedPath, which is built from the same path before its loop
// starts. Both variants therefore get the same keys, distances and query steps. The arrays the
// path points into belong to BenchPath, so it has to outlive its users.
constexpr int kKeys = 100;

struct BenchPath {
    BenchPath() {
        uint32_t s = 7;
        auto next = [&s] {
            s = s * 214013u + 2531011u;
            return float((s >> 16) & 0x7FFF) / 32767.0f;
        };
        for (int i = 0; i < kKeys; ++i) {
            times.push_back(float(i));
            points.insert(points.end(), {float(i) * 2.0f, next() * 4.0f, next() * 6.0f, 1.0f});
            tcb.insert(tcb.end(), {0.0f, 0.0f, 0.0f, 0.0f});
        }
        // Brought to full size before Point takes the address, because later growth would move the
        // buffer. The loop below writes through the vector and the path sees the values.
        dists.assign(kKeys, 0.0f);
        Point(path.positionTimes, times, 1);
        Point(path.positionDistances, dists, 1);
        Point(path.positions, points, 4);
        Point(path.positionTcb, tcb, 4);
        // The distances the 32-chord rule gives.
        for (int i = 0; i + 1 < kKeys; ++i) {
            ArcLengthTable table;
            HermiteArcTable(path.PositionSegment(i), 0.0f, table);
            // The last table entry is the length of the whole segment, so the distances are a
            // running sum: segments of 3 and 4 units would give 0, 3, 7.
            dists[size_t(i) + 1] = dists[size_t(i)] + table.length[ArcLengthTable::kSamples];
        }
        path.totalDuration = times.back();
        path.totalLength = dists.back();
    }
    // Makes a view that owns nothing. The count is in elements, not floats: 400 floats at stride 4
    // give 100 positions.
    static void Point(CPathArray& a, std::vector<float>& v, int32_t stride) {
        a.count = a.capacity = int32_t(v.size()) / stride;
        a.data = reinterpret_cast<uint8_t*>(v.data());
    }
    std::vector<float> times, dists, points, tcb;
    CAnimPath path;
};

// The variant: every segment's arc table built once.
struct CachedPath {
    // The 100 keys give 99 segments; segments[i] and tables[i] both describe the span from key i
    // to key i + 1.
    explicit CachedPath(const BenchPath& b) : bench(b) {
        for (int i = 0; i + 1 < kKeys; ++i) {
            segments.push_back(b.path.PositionSegment(i));
            tables.emplace_back();
            HermiteArcTable(segments.back(), b.dists[size_t(i) + 1] - b.dists[size_t(i)], tables.back());
        }
    }
    float TimeAtTrackDistance(float d) const {
        const auto at = std::upper_bound(bench.dists.begin(), bench.dists.end(), d);
        // The key before the first one beyond d starts the segment. At the total length no key
        // lies beyond, so 100 - 1 = 99 is clamped to 98, the last segment.
        const size_t i = size_t(std::clamp<std::ptrdiff_t>(at - bench.dists.begin() - 1, 0, kKeys - 2));
        const ArcLengthTable& t = tables[i];
        const float s = d - bench.dists[i];
        int c = 1;
        while (c < ArcLengthTable::kSamples && t.length[c] < s)
            ++c;
        // Chord c holds s, and f is the fraction of the segment in equal chord steps. Halfway
        // along chord 5, f = (4 + 0.5) / 32 = 0.140625, which in segment 10 gives the time
        // 10.140625.
        const float f = (float(c - 1) + (s - t.length[c - 1]) / (t.length[c] - t.length[c - 1])) /
                        float(ArcLengthTable::kSamples);
        return (1.0f - f) * bench.times[i] + f * bench.times[i + 1];
    }
    float ClosestDistance(const Vec4& x) const {
        float best = 1e20f;
        size_t segment = 0;
        for (size_t i = 0; i < tables.size(); ++i)
            for (int k = 0; k < ArcLengthTable::kSamples; ++k) {
                float t;
                const float d = PointSegmentClosestT(x, tables[i].sample[k], tables[i].sample[k + 1], &t);
                // Only the segment of the nearest chord is remembered; t is not used. On a tie the
                // earlier segment stays.
                if (d < best) {
                    best = d;
                    segment = i;
                }
            }
        return HermiteClosestPoint(segments[segment], tables[segment].length[ArcLengthTable::kSamples], x,
                                   1e10f);
    }
    const BenchPath& bench;
    std::vector<HermiteSegment> segments;
    std::vector<ArcLengthTable> tables;
};

const BenchPath& Path() {
    static const BenchPath path;
    return path;
}

void BM_PathTimeAtTrackDistance(benchmark::State& state) {
    const CAnimPath& path = Path().path;
    float d = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(path.TimeAtTrackDistance(d));
        d += 1.37f;
        if (d > path.totalLength) d -= path.totalLength;
    }
}
BENCHMARK(BM_PathTimeAtTrackDistance);

void BM_PathTimeAtTrackDistanceCached(benchmark::State& state) {
    // Built before the loop, so the cost of the tables is not timed.
    const CachedPath cached(Path());
    float d = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cached.TimeAtTrackDistance(d));
        d += 1.37f;
        if (d > Path().path.totalLength) d -= Path().path.totalLength;
    }
}
BENCHMARK(BM_PathTimeAtTrackDistanceCached);

void BM_PathFindClosestPoint(benchmark::State& state) {
    const CAnimPath& path = Path().path;
    float x = 0.0f;
    for (auto _ : state) {
        float gap = 0.0f;
        path.FindClosestPoint({x, 3.0f, 2.0f, 1.0f}, nullptr, nullptr, nullptr, &gap);
        benchmark::DoNotOptimize(gap);
        // Queries run along the keys' x range, 0 to 198: 65 points, the last near 198.4, and then
        // again from 0.
        x = x > 198.0f ? 0.0f : x + 3.1f;
    }
}
BENCHMARK(BM_PathFindClosestPoint);

void BM_PathFindClosestPointCached(benchmark::State& state) {
    const CachedPath cached(Path());
    float x = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cached.ClosestDistance({x, 3.0f, 2.0f, 1.0f}));
        x = x > 198.0f ? 0.0f : x + 3.1f;
    }
}
BENCHMARK(BM_PathFindClosestPointCached);

}  // namespace

BENCHMARK_MAIN();
