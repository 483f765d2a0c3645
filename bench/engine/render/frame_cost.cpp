// The frame's own processor time, apart from the graphics driver: the render library's frame (records
// submitted, sorted and drawn, lights marked and lit, particles written as geometry) on the recording
// device, which stands in for the driver and does no drawing. Scenes grow in one direction at a time
// from 10^4 instances with 64 point lights: 10^3, 10^4 and 10^5 instances; 8, 64 and 256 lights; 10^3
// and 10^4 particles on top. The table at the end gives the processor time per frame of each scene
// (one thread: the frame runs on the calling thread) and the slope of each series on log-log axes (1 is
// linear growth).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/deferred_scene.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/displaylists/particlewriters.h"

namespace {

// Billboards of the 32-byte layout, written into display-list batches as the particle systems write
// them each frame; one batch holds 4096 (16-bit indices).
class ParticleLoad {
  public:
    static constexpr uint32_t kPerBatch = 4096;

    explicit ParticleLoad(uint32_t count) : particles_(count) {
        manager_.Init(16, 8388608, 2000000);
        for (uint32_t i = 0; i < count; ++i) {
            oxGfxParticle& p = particles_[i];
            p = oxGfxParticle{};
            p.position[0] = float(i % 100);
            p.position[2] = float(i / 100);
            p.visibility = 1.0f;
            p.width = 1.0f + float(i % 7);
            p.height = 2.0f;
            for (int k = 0; k < 4; ++k) {
                p.coloursA[k][0] = uint8_t(i);
                p.coloursA[k][3] = 255;
                p.texCoords[k][0] = float(k & 1);
                p.texCoords[k][1] = float(k >> 1);
            }
        }
        for (uint32_t at = 0; at < count; at += kPerBatch) {
            batches_.push_back(std::make_unique<CGenericDisplayList>(manager_, BatchLayout::I));
            batches_.back()->Create();
            batches_.back()->SetEnabled(true);
        }
    }
    void Frame() {
        if (particles_.empty()) return;
        manager_.BeginFrame();
        const float scales[2] = {1.0f, 1.0f};
        for (size_t b = 0; b < batches_.size(); ++b) {
            const auto at = static_cast<uint32_t>(b * kPerBatch);
            const uint32_t n = std::min<uint32_t>(kPerBatch, static_cast<uint32_t>(particles_.size()) - at);
            batches_[b]->PublishRecords();
            batches_[b]->Begin();
            WriteBillboardQuads(oxGfxParticleLayout::A, particles_.data() + at, scales, n, *batches_[b], 1,
                                false);
        }
        benchmark::DoNotOptimize(manager_.EditFrame().vertices);
    }

  private:
    oxGfxGenericDisplayListManager manager_;
    std::vector<std::unique_ptr<CGenericDisplayList>> batches_;
    std::vector<oxGfxParticle> particles_;
};

// range(0) instances, range(1) point lights, range(2) particles.
void BM_FrameCost(benchmark::State& state) {
    bench::DeferredScene scene(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
    ParticleLoad particles(static_cast<uint32_t>(state.range(2)));
    for (int warm = 0; warm < 2; ++warm) {  // targets, position maps, light specs
        scene.Frame();
        particles.Frame();
    }
    for (auto _ : state) {
        scene.Frame();
        particles.Frame();
    }
    state.counters["local lights"] = scene.pipeline->LocalLightsDrawn();
}
BENCHMARK(BM_FrameCost)
    ->ArgNames({"instances", "lights", "particles"})
    ->Args({1000, 64, 0})
    ->Args({10000, 64, 0})
    ->Args({100000, 64, 0})
    ->Args({10000, 8, 0})
    ->Args({10000, 256, 0})
    ->Args({10000, 64, 1000})
    ->Args({10000, 64, 10000})
    ->Unit(benchmark::kMillisecond);

// The particles alone, for the slope of their own time (on top of a scene it is lost in the scene's).
void BM_ParticleFrameCost(benchmark::State& state) {
    ParticleLoad particles(static_cast<uint32_t>(state.range(0)));
    particles.Frame();
    for (auto _ : state)
        particles.Frame();
}
BENCHMARK(BM_ParticleFrameCost)
    ->ArgNames({"particles"})
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

// Keeps each scene's processor time per frame (the median of the repetitions, when there are several).
class FrameTable : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const double ms =
                run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
            times_[run.run_name.args].push_back(ms);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // A scene's time; with `instances` below zero, that of the particles alone.
    double Ms(long instances, long lights, long particles) {
        const std::string key = instances < 0 ? "particles:" + std::to_string(particles)
                                              : "instances:" + std::to_string(instances) +
                                                    "/lights:" + std::to_string(lights) +
                                                    "/particles:" + std::to_string(particles);
        auto it = times_.find(key);
        if (it == times_.end() || it->second.empty()) return 0;
        std::vector<double> values = it->second;
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }

  private:
    std::map<std::string, std::vector<double>> times_;
};

// One series: the time per frame of each scene, and its slope from the row above (none for loads added to
// a scene, whose time is the scene's more than the load's).
void PrintSeries(FrameTable& table, const char* name, const std::vector<std::vector<long>>& scenes,
                 int growing, bool slopes = true) {
    std::printf("\n%-22s %12s %8s\n", name, "ms/frame", "slope");
    double lastSize = 0, lastMs = 0;
    for (const std::vector<long>& s : scenes) {
        const double ms = table.Ms(s[0], s[1], s[2]);
        const auto size = static_cast<double>(s[growing]);
        char slope[32] = "";
        if (slopes && lastSize > 0 && lastMs > 0 && ms > 0)
            std::snprintf(slope, sizeof slope, "%.2f", std::log(ms / lastMs) / std::log(size / lastSize));
        std::printf("%-22ld %12.3f %8s\n", s[growing], ms, slope);
        lastSize = size;
        lastMs = ms;
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    FrameTable table;
    benchmark::RunSpecifiedBenchmarks(&table);
    std::printf(
        "\n== processor time per frame on one thread, recording device (slope: growth on log-log axes "
        "from the row above; 1 is linear)\n");
    PrintSeries(table, "instances (64 lights)", {{1000, 64, 0}, {10000, 64, 0}, {100000, 64, 0}}, 0);
    PrintSeries(table, "lights (10^4 inst.)", {{10000, 8, 0}, {10000, 64, 0}, {10000, 256, 0}}, 1);
    PrintSeries(table, "particles on 10^4/64", {{10000, 64, 1000}, {10000, 64, 10000}}, 2, false);
    PrintSeries(table, "particles alone", {{-1, 0, 1000}, {-1, 0, 10000}}, 2);
    const double reference = table.Ms(10000, 64, 0);
    if (reference > 0)
        std::printf("\n10^4 instances and 64 lights: %.3f ms per frame (%s 8 ms)\n", reference,
                    reference < 8 ? "under" : "NOT under");
    benchmark::Shutdown();
    return 0;
}
