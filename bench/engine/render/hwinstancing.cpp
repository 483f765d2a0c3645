// Instance data of the hardware-instancing stream: 10^4 vegetation plants packed (half position plus
// origin, orientation as half floats, tinted colour, displacement) per frame, against a plain copy of the
// same bytes, the floor any packing has to pay. The items counter gives instances per second; divided by
// 1000, instances packed per millisecond.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "engine/platform/math/halffloat.h"
#include "engine/render/pipelines/hwinstancing.h"
#include "engine/render/scene/vegetation.h"

namespace {

struct BenchPlants {
    std::vector<oxGfxMultipleInstanceData> plants;
    std::vector<std::array<float, 4>> extra;
    std::vector<uint32_t> visible;
};

BenchPlants MakeBenchPlants(size_t count) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> place(0.0f, 64.0f), unit(0.0f, 1.0f);
    BenchPlants out;
    out.plants.resize(count);
    out.extra.resize(count);
    for (size_t i = 0; i < count; ++i) {
        oxGfxMultipleInstanceData& p = out.plants[i];
        p = {};
        p.upY = 1.0f;
        p.rotation = unit(random) * 6.28f;
        uint32_t bits;
        float v = place(random);
        std::memcpy(&bits, &v, 4);
        p.posX = FloatToHalf(bits);
        v = place(random);
        std::memcpy(&bits, &v, 4);
        p.posZ = FloatToHalf(bits);
        p.colorR = 90;
        p.colorG = 160;
        p.colorB = 60;
        p.shadow = 255;
        out.extra[i] = {unit(random) * 0.1f, unit(random) * 0.1f, unit(random), 0.8f + unit(random) * 0.4f};
    }
    // The draw list's order: near to far, which scatters the source reads.
    out.visible.resize(count);
    for (size_t i = 0; i < count; ++i)
        out.visible[i] = static_cast<uint32_t>(i);
    std::shuffle(out.visible.begin(), out.visible.end(), random);
    return out;
}

void BM_PackInstances(benchmark::State& state) {
    const BenchPlants data = MakeBenchPlants(static_cast<size_t>(state.range(0)));
    const oxGfxInstanceLayout layout = oxGfxInstanceLayout::FromFlags(7);
    const float origin[3] = {124, 0, 124};
    std::vector<uint8_t> out(data.plants.size() * layout.stride);
    for (auto _ : state) {
        uint8_t* slot = out.data();
        for (uint32_t plant : data.visible) {
            oxGfxWriteInstance(layout, data.plants[plant], data.extra[plant].data(), origin, slot);
            slot += layout.stride;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}

void BM_CopyInstances(benchmark::State& state) {
    const BenchPlants data = MakeBenchPlants(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> out(data.plants.size() * 32);
    for (auto _ : state) {
        uint8_t* slot = out.data();
        for (uint32_t plant : data.visible) {
            std::memcpy(slot, &data.plants[plant], 32);
            slot += 32;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}

BENCHMARK(BM_PackInstances)->Arg(10000);
BENCHMARK(BM_CopyInstances)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
