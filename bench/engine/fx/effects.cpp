// The effect library: creating and destroying a node from its type's pool against new/delete of the same
// node; both per-frame passes over 2,560 Particles nodes; the draw pass's sort of 1,500 nodes by distance
// against std::sort; and the main thread's time from the early to the late call with the "Fx Thread"
// advancing the particle effects against the main thread doing it all. Quiet and oversubscribed
// (bench/settings.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/settings.h"
#include "engine/fx/effects/fx_types.h"
#include "engine/fx/particles/prt_images.h"
#include "tools/content/graphics/particle_image.h"
#include "tools/content/json.h"

namespace {

// One Library, built on the first call of Lib() and kept until the program exits, holds what the
// node benchmarks share: the registered types with their pools, the particle image, and two
// effects whose roots are a Particles and a Blank record. Nodes are created from those roots
// through handles, and the handles are released at the end so that the next benchmark finds the
// pools free. The threaded frame runs early update and draw, wake, sync, then late update and
// draw. The sorting benchmarks use none of this, only made-up entries.
constexpr uint32_t kParticleNodes = 2560;

const char* kSparks = R"({"capacity": 64, "materials": ["0x4D415400000000D1"],
  "systems": [{"gravity": [0, -0.5, 0], "seed": 1234, "physics": 1, "timeScale": 1,
               "emitters": [0], "modifiers": [0], "renderers": [0]}],
  "emitters": [{"worldSpace": 1, "shape": 2, "modeByte": 32, "rate": 20, "speed": [0.4, 0.1],
                "lifetime": [1.5, 0.3], "colour": [255, 230, 40, 255], "size": 0.3, "mass": 1}],
  "modifiers": [{"operations": 96, "dragCoefficient": 0.5}],
  "renderers": [{"mode": 1, "material": 0}]})";

// The types with pools of 2,560 nodes, a Composite over one Particles record bound to the sparks.
struct Library {
    // The order matters: type ids are set before records store them, the pools and callbacks are
    // in the context before effects are created, and the thread starts last, when everything is in
    // place.
    Library() {
        FxInitTypeIds();
        for (oxFxTypeDesc* type : kFxTypesInRegistrationOrder) {
            oxFxLib::RegisterType(type);
            const uint64_t bytes = oxFxNodePools::AreaBytes(*type, kParticleNodes);
            // Dividing by 8 rounds down and the 2 extra words more than cover the remainder: 100
            // bytes give 14 words, or 112 bytes. The pools keep working in these areas; growth of
            // the vector moves only the owning pointers, not the areas.
            areas.emplace_back(new uint64_t[bytes / 8 + 2]);
            pools.AddPool(type, kParticleNodes, areas.back().get(), bytes);
        }
        oxFxContext& c = oxFxLib::Context();
        c.nodeAllocator = &pools;
        // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up to
        // 16: 20 becomes 32.
        c.allocCallback = [](void*, uint32_t size) { return std::aligned_alloc(16, (size + 15) & ~15u); };
        c.freeCallback = [](void*, void* p) { std::free(p); };
        JsonValue source;
        std::string error;
        ParseJson(kSparks, &source, &error);
        std::vector<uint8_t> bytes;
        BuildParticleImage(source, &bytes, &error);
        // Held in 64-bit words for alignment. The image is registered and bound by address, so
        // this vector must not be resized afterwards.
        image.assign(bytes.size() / 8 + 2, 0);
        std::memcpy(image.data(), bytes.data(), bytes.size());
        oxPrtRegisterImage(image.data(), bytes.size(), this);
        // The block: header, a Particles record, then a Blank.
        block.assign(16 + 0xA0 + 0xA0, 0);
        // The second word, at byte 4, is the offset of the root record, here the Particles record
        // at 16; the third is the size of the whole block, 16 + 160 + 160 = 336.
        const uint32_t header[4] = {0x00010006u, 16u, uint32_t(block.size()), 0};
        std::memcpy(block.data(), header, sizeof header);
        Record(16, oxFxParticles::s_Type.typeId);
        Record(16 + 0xA0, oxFxBlank::s_Type.typeId);
        const float endless = FLT_MAX;
        std::memcpy(block.data() + 16 + 0xA0 + kFxDataDuration, &endless, 4);
        particles = oxFxEffectObject::Create(block.data(), uint32_t(block.size()));
        // Ties the image to the Particles record before any node is created from it.
        oxFxParticles::s_Type.bindHook(particles->Root(), image.data(), -1, kFxKindParticles, 0, 0);
        // The same bytes serve for the second effect; only the root offset at byte 4 changes, to
        // 16 + 160 = 176, so that its root is the Blank record.
        std::vector<uint8_t> blankBlock(block.begin(), block.end());
        std::memcpy(blankBlock.data() + 4, &header[1], 4);
        const uint32_t blankRoot = 16 + 0xA0;
        std::memcpy(blankBlock.data() + 4, &blankRoot, 4);
        blank = oxFxEffectObject::Create(blankBlock.data(), uint32_t(blankBlock.size()));
        oxFxLib::StartThread();
    }
    // Writes ones at floats 0, 5, 10 and 15, the diagonal of a 4x4 identity matrix at the start of
    // the record, then the type id. The rest stays zero from the block's assign. `at` is a byte
    // offset into the block.
    void Record(uint32_t at, uint32_t typeId) {
        for (int i = 0; i < 16; i += 5) {
            const float one = 1.0f;
            std::memcpy(block.data() + at + 4 * i, &one, 4);
        }
        std::memcpy(block.data() + at + kFxDataTypeId, &typeId, 4);
    }
    oxFxNodePools pools;
    std::vector<std::unique_ptr<uint64_t[]>> areas;
    std::vector<uint64_t> image;
    std::vector<uint8_t> block;
    oxFxEffectObject* particles = nullptr;
    oxFxEffectObject* blank = nullptr;
};

Library& Lib() {
    static Library library;
    return library;
}

void BM_FxNodePool(benchmark::State& state) {
    Library& lib = Lib();
    oxFxData* data = lib.blank->Root();
    for (auto _ : state) {
        // The handle is released in the same iteration, so the benchmark holds one node at a time.
        oxFxHandle h;
        oxFxLib::CreateInstance(oxFxLib::Context(), data, h, 1);
        h.Release();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_FxNodeNewDelete(benchmark::State& state) {
    Library& lib = Lib();
    oxFxData* data = lib.blank->Root();
    for (auto _ : state) {
        auto* node = new oxFxBlank;
        // Called by hand with the same record and final argument that CreateInstance gets in the
        // pool's benchmark, so both sides pay for setting the node up.
        node->Setup(data, 1);
        benchmark::DoNotOptimize(node);
        delete node;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Both passes over 2,560 running Particles nodes, and the main thread's share of a frame with and without
// the thread (range(0): 1 with the thread).
void BM_FxPasses(benchmark::State& state) {
    Library& lib = Lib();
    const bool threaded = state.range(0) != 0;
    // As many handles as the pool has nodes: the whole pool is in use until the release loop
    // below.
    std::vector<oxFxHandle> handles(kParticleNodes);
    for (oxFxHandle& h : handles) {
        oxFxLib::CreateInstance(oxFxLib::Context(), lib.particles->Root(), h, 1);
        h.Start(0.0f);
    }
    // The switches outlast a benchmark, so each run sets them for its own variant.
    oxFxLib::SetSwitches(false, threaded);
    for (auto _ : state) {
        // The early call, then (with the thread) the main thread's own work would run here; the late call.
        oxFxLib::UpdateInstances(oxFxLib::Context(), threaded, false, 1.0f / 30.0f);
        oxFxLib::DrawInstances(threaded, false);
        if (threaded) {
            // The sync follows the wake at once. The main thread has no work of its own in
            // between, so the time includes waiting for the thread and shows no gain from overlap.
            oxFxLib::WakeThread();
            oxFxLib::SyncThread(oxFxLib::Context());
        }
        oxFxLib::UpdateInstances(oxFxLib::Context(), false, threaded, 1.0f / 30.0f);
        oxFxLib::DrawInstances(false, threaded);
    }
    for (oxFxHandle& h : handles)
        h.Release();
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticleNodes);
}

// The early call alone: what the main thread spends before it goes on with its frame.
void BM_FxEarlyCall(benchmark::State& state) {
    Library& lib = Lib();
    const bool threaded = state.range(0) != 0;
    std::vector<oxFxHandle> handles(kParticleNodes);
    for (oxFxHandle& h : handles) {
        oxFxLib::CreateInstance(oxFxLib::Context(), lib.particles->Root(), h, 1);
        h.Start(0.0f);
    }
    oxFxLib::SetSwitches(false, threaded);
    for (auto _ : state) {
        // With the thread, only these three calls are timed. Without it, the full update and draw
        // after ResumeTiming are timed instead.
        if (threaded) {
            oxFxLib::UpdateInstances(oxFxLib::Context(), true, false, 1.0f / 30.0f);
            oxFxLib::DrawInstances(true, false);
            oxFxLib::WakeThread();
        }
        // Both variants pause and resume, so that overhead is the same for both. The sync must
        // still happen before the next iteration updates the same nodes.
        state.PauseTiming();
        if (threaded) oxFxLib::SyncThread(oxFxLib::Context());
        state.ResumeTiming();
        if (!threaded) {
            oxFxLib::UpdateInstances(oxFxLib::Context(), false, false, 1.0f / 30.0f);
            oxFxLib::DrawInstances(false, false);
        }
    }
    for (oxFxHandle& h : handles)
        h.Release();
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticleNodes);
}

std::vector<oxFxLib::DrawEntry> Entries() {
    std::vector<oxFxLib::DrawEntry> entries(1500);
    uint32_t s = 1;
    for (size_t i = 0; i < entries.size(); ++i) {
        s = s * 214013u + 2531011u;
        // The pointers are distinct multiples of 16 that refer to no node, so a sort may move them
        // but not follow them. Keys are whole numbers from 0 to 32767, exact in a float; the first
        // is 41.
        entries[i] = {reinterpret_cast<oxFxFx*>(uintptr_t(i + 1) * 16), float((s >> 16) & 0x7FFF)};
    }
    return entries;
}

void BM_FxSortByDistance(benchmark::State& state) {
    const std::vector<oxFxLib::DrawEntry> source = Entries();
    std::vector<oxFxLib::DrawEntry> entries;
    for (auto _ : state) {
        // Restores the unsorted order, since otherwise every iteration after the first would sort
        // sorted data. Both sorts include this copy in their time.
        entries = source;
        oxFxLib::SortByDistance(entries.data(), uint32_t(entries.size()));
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1500);
}

void BM_FxStdSort(benchmark::State& state) {
    const std::vector<oxFxLib::DrawEntry> source = Entries();
    std::vector<oxFxLib::DrawEntry> entries;
    for (auto _ : state) {
        entries = source;
        // Largest key first, so the farthest node leads. Equal keys may come out in any order.
        std::sort(entries.begin(), entries.end(),
                  [](const oxFxLib::DrawEntry& a, const oxFxLib::DrawEntry& b) { return a.key > b.key; });
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1500);
}

BENCHMARK(BM_FxNodePool);
BENCHMARK(BM_FxNodeNewDelete);
// Wall time is needed here because the main thread uses little processor time while it waits for
// the other thread.
BENCHMARK(BM_FxPasses)->Arg(1)->UseRealTime();
BENCHMARK(BM_FxPasses)->Arg(0)->UseRealTime();
BENCHMARK(BM_FxEarlyCall)->Arg(1)->UseRealTime();
BENCHMARK(BM_FxEarlyCall)->Arg(0)->UseRealTime();
BENCHMARK(BM_FxSortByDistance);
BENCHMARK(BM_FxStdSort);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The names must match the registered ones in full: Arg adds /1 or /0 and UseRealTime adds
    // /real_time.
    bench::RunBothSettings({{"BM_FxNodePool", "BM_FxNodeNewDelete"},
                            {"BM_FxEarlyCall/1/real_time", "BM_FxEarlyCall/0/real_time"},
                            {"BM_FxSortByDistance", "BM_FxStdSort"}});
    benchmark::Shutdown();
    // The static Library is destroyed after main returns, so the thread is stopped while the pools
    // and the image still exist.
    oxFxLib::StopThread();
    return 0;
}
