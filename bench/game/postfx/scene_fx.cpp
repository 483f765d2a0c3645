// The post-effect instance table's frame: µs per SubmitFrame with 16 instances requested every frame
// (held) or every other frame each (toggled, so that half of them are torn down and rebuilt each frame),
// and the heap allocations of a steady frame (0 expected), against a baseline that finds what is no longer
// requested by the difference of two std::set of the request lists. The instances build no nodes: what is
// measured is the table's own bookkeeping and the per-chain posting call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>
#include <set>
#include <vector>

#include "engine/render/postfx/postfx.h"
#include "game/postfx/scenefx/scene_fx.h"

namespace {

std::atomic<uint64_t> s_allocations{0};

}  // namespace

// Every allocation of the program is counted; the pair below is the whole replacement (the compiler cannot
// see that the replaced new hands out malloc's blocks).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

oxGfxScene* const kScene = reinterpret_cast<oxGfxScene*>(0x5CE0);
// A root node that is never drawn: the table reads only its stage.
oxGfxPostFxShader s_root(MemoryOrderFourCC("FXOS"), nullptr);
oxGfxPostFxShader* const kRoot = &s_root;

// A pass without nodes of its own: building and tearing down cost only the table's work.
class BenchFx final : public CSceneFx {
  public:
    int32_t GetKind() const override { return kSceneFxToneMapping; }
    void Build() override { Root = kRoot; }
    void Teardown() override { Root = nullptr; }
    uint32_t NodeCount() const override { return 0; }
};

uint64_t s_posted = 0;
bool CountPost(oxGfxScene*, oxGfxPostFxShader*) {
    ++s_posted;
    return true;
}

constexpr int kInstances = 16;

struct Table {
    Table() {
        table.factory = [](int32_t) -> CSceneFx* { return new BenchFx; };
        table.poster = &CountPost;
        table.surfaceFormat = [] { return 0u; };
        for (int i = 0; i < kInstances; ++i) {
            const int32_t kind = kSceneFxToneMapping;
            indices[i] = table.CreateInstance(kScene, kind);
        }
        table.Start();
    }
    ~Table() {
        table.Stop();
        table.Term();
    }
    CSceneFXManager table;
    int32_t indices[kInstances] = {};
};

void Frame(Table& t, uint64_t frame, bool toggled) {
    for (int i = 0; i < kInstances; ++i)
        if (!toggled || (static_cast<uint64_t>(i) + frame) % 2 == 0) t.table.EnableInstance(t.indices[i]);
    t.table.SubmitFrame();
}

void BM_SubmitFrame(benchmark::State& state) {
    const bool toggled = state.range(0) != 0;
    Table t;
    uint64_t frame = 0;
    for (int i = 0; i < 4; ++i)
        Frame(t, frame++, toggled);  // steady from here on
    const uint64_t before = s_allocations.load();
    for (auto _ : state)
        Frame(t, frame++, toggled);
    state.counters["allocs/frame"] = benchmark::Counter(static_cast<double>(s_allocations.load() - before) /
                                                        static_cast<double>(state.iterations()));
    state.SetLabel(toggled ? "toggled" : "held");
}
BENCHMARK(BM_SubmitFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The baseline: the same requests, what is no longer requested found as a set difference.
void BM_SetDifference(benchmark::State& state) {
    const bool toggled = state.range(0) != 0;
    std::set<int32_t> previous;
    uint64_t frame = 0;
    std::vector<int32_t> gone;
    const uint64_t before = s_allocations.load();
    for (auto _ : state) {
        std::set<int32_t> current;
        for (int i = 0; i < kInstances; ++i)
            if (!toggled || (static_cast<uint64_t>(i) + frame) % 2 == 0) current.insert(i);
        gone.clear();
        std::set_difference(previous.begin(), previous.end(), current.begin(), current.end(),
                            std::back_inserter(gone));
        for (int32_t index : current)
            CountPost(kScene, index >= 0 ? kRoot : nullptr);
        benchmark::DoNotOptimize(gone.data());
        previous.swap(current);
        ++frame;
    }
    state.counters["allocs/frame"] = benchmark::Counter(static_cast<double>(s_allocations.load() - before) /
                                                        static_cast<double>(state.iterations()));
    state.SetLabel(toggled ? "toggled" : "held");
}
BENCHMARK(BM_SetDifference)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
