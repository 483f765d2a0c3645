// The ranking pass of cluster streaming: 64 areas and 512 sectors scattered over a 20 km square, ranked
// around a reference that walks through it at a runner's pace, half a unit a frame, for 256 frames (keep 2
// areas; keep 5 and rank 8 sectors), against sorting the
// priorities of all clusters with std::partial_sort and taking the same number of best ones. The ranking
// keeps its few candidates sorted as it goes, and also runs the readiness test of every cluster (the game
// is in play), issues the requests and switches the display states; the sort first computes and stores
// every priority and does nothing else. The fake bank layer links a ready bank at once and counts the
// requests. Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "bench/settings.h"
#include "engine/platform/oxlib.h"
#include "game/core/config/game_config.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"
#include "game/world/streaming/cluster_streaming.h"

namespace {

constexpr int kAreas = 64;
constexpr int kSectors = 512;
constexpr int kSteps = 256;

// Links a ready bank into the record at once and takes it away at its release, as a bank layer that
// loads in no time would; counts the requests.
class CountingHost : public CStreamingHost {
  public:
    bool IsWorldRunning() const override { return true; }
    bool BankTableFull() const override { return false; }
    bool RequestBankLoad(const char*, uint64_t id, IBankOwner* owner, bool) override {
        ++requests;
        owner->SetClusterBank(owner->FindClusterIndex(id), &ready);
        return true;
    }
    void ReleaseBank(uint64_t id, uint32_t) override {
        ++requests;
        records[id - 1].bank = nullptr;
    }
    int32_t LanguageIndex() const override { return 0; }
    uint64_t requests = 0;
    ClusterRecord* records = nullptr;
    CResourceBank ready;
};

// The clusters' request lines go nowhere.
class Discard : public oxLogSink {
  public:
    uint32_t Output(int, const char*, const char*, int, const char*) override { return 0; }
};

struct World {
    World() {
        log.SetSink(&discard);
        BindObjectHost(&frameTime, &paused, &log);
        g_ClusterManager.SetHost(&host);
        g_ClusterManager.OnEngineStart();
        host.ready.state = 9;
        uint32_t s = 12345;
        auto next = [&s] {
            s = s * 214013u + 2531011u;
            return float((s >> 16) & 0x7FFF) / 32767.0f;
        };
        records = std::make_unique<ClusterRecord[]>(kAreas + kSectors);
        for (int i = 0; i < kAreas + kSectors; ++i) {
            auto cluster = std::make_unique<CClusterEntity>();
            const bool area = i < kAreas;
            const float size = area ? 2500.0f : 200.0f;
            const float x = next() * 20000.0f, z = next() * 20000.0f;
            ClusterRecord& r = records[i];
            r.boxMin = {x, 0, z, 1};
            r.boxMax = {x + size, 100, z + size, 1};
            r.bankId = uint64_t(i + 1);
            cluster->records = &r;
            cluster->recordCount = 1;
            cluster->kind = area ? kClusterArea : kClusterSector;
            cluster->name = "bench";
            cluster->stateFlags |= kEntityEnabled;
            (area ? areas : sectors).push_back(cluster.get());
            clusters.push_back(std::move(cluster));
        }
        host.records = records.get();
        for (int i = 0; i < kSteps; ++i)
            path.push_back({4000.0f + float(i) * 0.5f, 0, 10000.0f + float(i) * 0.1f, 1});
    }
    ~World() {
        g_ClusterManager.SetHost(nullptr);
        for (auto& c : clusters) {
            c->stateFlags &= ~kEntityEnabled;
            c->records = nullptr, c->recordCount = 0;
        }
        BindObjectHost(nullptr, nullptr, nullptr);
    }

    Discard discard;
    oxLogChannel log{"streaming bench", 1, 0, 0};
    float frameTime = 0.0f;
    bool paused = false;
    CountingHost host;
    std::unique_ptr<ClusterRecord[]> records;
    std::vector<std::unique_ptr<CClusterEntity>> clusters;
    std::vector<CClusterEntity*> areas, sectors;
    std::vector<Vec4> path;
};

World& TheWorld() {
    static World world;
    return world;
}

void BM_RankClusters(benchmark::State& state) {
    World& w = TheWorld();
    const CGameConfig::SStreaming& config = g_GameConfig.Streaming;
    for (auto _ : state) {
        for (const Vec4& p : w.path) {
            g_ClusterManager.RankClusters(w.areas, p, config.MaxSimultaneousAreas,
                                          config.MaxSimultaneousAreas, false);
            g_ClusterManager.RankClusters(w.sectors, p, config.MaxSimultaneousSectors,
                                          config.MaxMidResSectors, true);
        }
        benchmark::DoNotOptimize(w.host.requests);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSteps * (kAreas + kSectors));
}

// The same choice by sorting: every priority computed and stored, the best ones moved to the front.
void BM_PartialSortAll(benchmark::State& state) {
    World& w = TheWorld();
    const CGameConfig::SStreaming& config = g_GameConfig.Streaming;
    std::vector<std::pair<float, CClusterEntity*>> all;
    all.reserve(kSectors);
    auto best = [&all](std::vector<CClusterEntity*>& list, const Vec4& p, int32_t count) {
        all.clear();
        for (CClusterEntity* c : list) {
            const float priority = c->ComputePriority(p, false);
            if (priority >= 0.0f) all.push_back({priority, c});
        }
        const size_t n = std::min(all.size(), size_t(count));
        std::partial_sort(all.begin(), all.begin() + ptrdiff_t(n), all.end(),
                          [](const auto& a, const auto& b) { return a.first > b.first; });
        return n;
    };
    for (auto _ : state) {
        size_t chosen = 0;
        for (const Vec4& p : w.path) {
            chosen += best(w.areas, p, config.MaxSimultaneousAreas);
            chosen += best(w.sectors, p, config.MaxMidResSectors);
        }
        benchmark::DoNotOptimize(chosen);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSteps * (kAreas + kSectors));
}

BENCHMARK(BM_RankClusters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartialSortAll)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_RankClusters", "BM_PartialSortAll"}});
    benchmark::Shutdown();
    return 0;
}
