// The video-setup manager's frame: µs per ResetPass + DrivePass with a default setup, all 25 layers and a
// camera setup in place, each setup holding an entry of all 13 effect types, against copying the same
// setups' records by memcpy (the least a reset pass could cost). The entries make no instances, so what is
// measured is the manager's choice, blending and record copying; quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/settings.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/postfx/setups/video_setups.h"

namespace {

constexpr int kSetups = 1 + CVideoSetupManager::kLayers + 1;

// A setup with an active entry of every type, read from its defaults.
std::unique_ptr<CVideoSetup> FullSetup(float alpha) {
    auto setup = std::make_unique<CVideoSetup>();
    for (int32_t k = 0; k < kVideoEffectTypes; ++k) {
        setup->entries[k] = CFxEntryFactory(k);
        setup->entries[k]->Load(nullptr, oxXMBNode::Empty());
        setup->entries[k]->stored->flags = 1;
        if (k == static_cast<int32_t>(EVideoEffectType::Bloom))
            static_cast<CFxBloomParams*>(setup->entries[k]->stored)->AlphaFix = alpha;
        setup->entries[k]->RestoreParams();
        setup->entryIndices[k] = k;
    }
    return setup;
}

struct Stack {
    std::vector<std::unique_ptr<CVideoSetup>> setups;
    Stack() {
        g_FxEntryScene = nullptr;
        for (int i = 0; i < kSetups; ++i)
            setups.push_back(FullSetup(0.01f * static_cast<float>(i)));
        CVideoSetupManager& m = g_VideoSetupManager;
        m.frameTime = [] { return 1.0f / 60.0f; };
        m.CreateTypeEntries();
        m.Start();
        g_pDefaultVideoSetup = setups[0].get();
        for (int i = 0; i < CVideoSetupManager::kLayers; ++i)
            m.SetActiveSetup(i, setups[1 + i].get(), 0, 0.5f);
        m.SetCameraSetup(setups[kSetups - 1].get(), 0.5f);
    }
    ~Stack() {
        CVideoSetupManager& m = g_VideoSetupManager;
        g_pDefaultVideoSetup = nullptr;
        m.ResetLayers();
        m.SetCameraSetup(nullptr, 0.0f);
        for (int k = 0; k < kVideoEffectTypes; ++k) {
            m.transitions[k].previous.Reset();
            m.transitions[k].current.Reset();
            m.candidates[k].entry.Reset();
        }
        m.SnapshotLayers();
        m.DestroyTypeEntries();
    }
};

void BM_ManagerFrame(benchmark::State& state) {
    Stack stack;
    CVideoSetupManager& m = g_VideoSetupManager;
    for (auto _ : state) {
        m.ResetPass();
        m.DrivePass();
        benchmark::DoNotOptimize(m.drivenMask);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ManagerFrame)->Unit(benchmark::kMicrosecond);

// As many bytes as the setups' records hold (each counted at the size of the largest record), copied from
// one plain buffer into another with memcpy: the bytes a reset pass moves, without any of its choices.
void BM_MemcpyRecords(benchmark::State& state) {
    const size_t bytes = size_t(kSetups) * kVideoEffectTypes * sizeof(CFxRadialBlurParams);
    std::vector<unsigned char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemcpyRecords)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_ManagerFrame", "BM_MemcpyRecords"}});
    benchmark::Shutdown();
    return 0;
}
