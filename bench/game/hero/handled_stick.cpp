// The held object's stick history: one frame's sample, statistics and classification at 19 samples (the
// default period of 0.15 s) and 120 (one second), against the same sample and statistics over a
// std::deque pushed and popped each frame, the plain alternative to a fixed ring. The deque side does no
// classification, so the ring also runs without it (BM_StickRingStatistics): that pair compares the
// containers, the first the frame's whole cost. Both report their heap allocations per frame: the ring
// must make none. Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <deque>

#include "bench/malloc_count.h"
#include "bench/settings.h"
#include "game/hero/handled/stick_gestures.h"

namespace {

constexpr float kFrame = 1.0f / 120.0f;

// The stick swept round at one turn a second, its length breathing between 0.6 and 1.
Vec4 StickAt(uint64_t frame) {
    const float t = static_cast<float>(frame % 1200) * kFrame;
    const float a = 6.2831853f * t;
    const float length = 0.8f + 0.2f * std::sin(3.0f * a);
    return {-length * std::cos(a), 0.0f, length * std::sin(a), 0.0f};
}

float PeriodOf(int64_t samples) {
    return samples == 19 ? 0.15f : static_cast<float>(samples) / PureDynStickHistory::kSamplesPerSecond;
}

void Report(benchmark::State& state, uint64_t mallocs) {
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["mallocs_per_frame"] =
        static_cast<double>(mallocs) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// One frame on the ring: a sample, the statistics and, unless left out, the classification (left out, the
// ring does the deque's work).
template <bool kClassify>
void StickRingFrames(benchmark::State& state) {
    PureDynStickHistory history;
    InitStickHistory(history, PeriodOf(state.range(0)), "bench");
    uint64_t frame = 0;
    for (; frame < static_cast<uint64_t>(history.capacity); ++frame)
        AddStickSample(history, StickAt(frame), kFrame);
    float sink = 0.0f;
    uint32_t words = 0;
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        AddStickSample(history, StickAt(frame++), kFrame);
        if (ComputeStickStatistics(history)) {
            if constexpr (kClassify)
                words ^= ClassifyStick(history, 0, true, {});
            else
                sink += history.meanMagnitude + history.angularTravel;
        }
        benchmark::DoNotOptimize(words);
        benchmark::DoNotOptimize(sink);
    }
    Report(state, bench::MallocCount() - before);
}

void BM_StickRing(benchmark::State& state) {
    StickRingFrames<true>(state);
}

void BM_StickRingStatistics(benchmark::State& state) {
    StickRingFrames<false>(state);
}

// The same sample and statistics over a deque of the same length.
struct DequeHistory {
    std::deque<PureDynStickSample> samples;
    size_t capacity = 0;
    float period = 0.0f;
    float magnitudeRate = 0, angularRate = 0, meanMagnitude = 0, magnitudeTravel = 0, angularTravel = 0;
    float octantTime[8] = {};

    void Add(const Vec4& v, float dt) {
        const Vec4 p = samples.empty() ? kVec4Zero : samples.back().vector;
        const float lv = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
        const float lp = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z + p.w * p.w);
        PureDynStickSample s;
        s.vector = v;
        s.dt = dt;
        s.magnitudeStep = lv - lp;
        if (lv > 0.85f && lp > 0.85f) {
            const float dot = (v.x * p.x + v.y * p.y + v.z * p.z + v.w * p.w) / (lv * lp);
            const float angle = dot >= 1.0f ? 0.0f : (dot <= -1.0f ? 3.1415927f : std::acos(dot));
            s.angularStep = (v.x * p.z - v.z * p.x) / (lv * lp) < 0.0f ? -angle : angle;
        }
        s.octants = lv != 0.0f ? OctantMask(v, 0.261799f) : 0u;
        samples.push_back(s);
        if (samples.size() > capacity) samples.pop_front();
    }
    bool Statistics() {
        magnitudeRate = angularRate = meanMagnitude = magnitudeTravel = angularTravel = 0.0f;
        for (float& t : octantTime)
            t = 0.0f;
        float time = 0.0f;
        int visited = 0;
        for (auto it = samples.rbegin(); it != samples.rend() && time < period; ++it, ++visited) {
            const PureDynStickSample& s = *it;
            const Vec4& v = s.vector;
            meanMagnitude += std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
            magnitudeTravel += std::fabs(s.magnitudeStep);
            angularTravel += std::fabs(s.angularStep);
            if (s.dt > 0.0f) {
                magnitudeRate += s.magnitudeStep / s.dt;
                angularRate += s.angularStep / s.dt;
            }
            for (int k = 0; k < 8; ++k)
                if (s.octants & (1u << k)) octantTime[k] += s.dt;
            time += s.dt;
        }
        if (visited > 0) {
            meanMagnitude /= static_cast<float>(visited);
            magnitudeRate /= static_cast<float>(visited);
            angularRate /= static_cast<float>(visited);
        }
        return time >= period;
    }
};

void BM_StickDeque(benchmark::State& state) {
    DequeHistory history;
    history.capacity = static_cast<size_t>(StickHistoryCapacity(PeriodOf(state.range(0))));
    history.period = PeriodOf(state.range(0));
    uint64_t frame = 0;
    for (; frame < history.capacity; ++frame)
        history.Add(StickAt(frame), kFrame);
    float sink = 0.0f;
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        history.Add(StickAt(frame++), kFrame);
        if (history.Statistics()) sink += history.meanMagnitude + history.angularTravel;
        benchmark::DoNotOptimize(sink);
    }
    Report(state, bench::MallocCount() - before);
}

BENCHMARK(BM_StickRing)->Arg(19)->Arg(120)->UseRealTime();
BENCHMARK(BM_StickRingStatistics)->Arg(19)->Arg(120)->UseRealTime();
BENCHMARK(BM_StickDeque)->Arg(19)->Arg(120)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_StickRing", "BM_StickDeque"}, {"BM_StickRingStatistics", "BM_StickDeque"}},
                           {"ns_per_frame", "mallocs_per_frame"});
    benchmark::Shutdown();
    return 0;
}
