// Movie variables: Find and FindOrCreate of the fixed 512-record table at 50, 90 and 99 % full, against
// std::unordered_map keyed by the case-folded std::string, the nearest standard alternative (which
// allocates where the table never does). And the CRC-32 of movie headers against zlib's crc32. The
// ratios are printed at the end, quiet and oversubscribed.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/settings.h"
#include "engine/flash/actions/variables.h"
#include "engine/platform/file/container.h"

namespace {

// Each lookup benchmark builds the same fixed set of names, stores them all before timing starts,
// and then looks up one name an iteration, going round the set in the order of insertion. The
// names looked up are those already stored, so the FindOrCreate pair measures finding, not
// creating. The map's side folds each key inside the timed loop, while the table is given the name
// as it is. The two CRC benchmarks read one shared buffer.
constexpr uint32_t kRecords = 512;

std::vector<std::string> Names(uint32_t count) {
    std::vector<std::string> names;
    // A fixed seed gives both sides the same names in every run.
    uint32_t s = 4242;
    // Returns bits 16 to 30 of the new state, 0 to 32767; the first call gives 13891, so the first
    // name is var_0_13891.
    auto next = [&s] { return ((s = s * 214013 + 2531011) >> 16) & 0x7FFF; };
    for (uint32_t i = 0; i < count; ++i) {
        char name[32];
        // The index keeps the names distinct even when the pseudo-random part repeats.
        std::snprintf(name, sizeof name, "var_%u_%u", i, next());
        names.emplace_back(name);
    }
    return names;
}

uint32_t Fill(int64_t percent) {
    // The division rounds down: 50, 90 and 99 % give 256, 460 and 506 names, so even the fullest
    // table has 6 records to spare.
    return static_cast<uint32_t>(kRecords * percent / 100);
}

void BM_VariableStoreFindOrCreate(benchmark::State& state) {
    const auto names = Names(Fill(state.range(0)));
    std::vector<flash::Variable> table(kRecords);
    flash::VariableStore store;
    store.Init(table.data(), kRecords);
    for (const auto& n : names)
        store.SetNumber(1, n.c_str(), 1.0f);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.FindOrCreate(1, names[i].c_str()));
        // Wrapping with a comparison keeps a division out of the timed loop.
        i = i + 1 == names.size() ? 0 : i + 1;
    }
}

void BM_VariableStoreFind(benchmark::State& state) {
    const auto names = Names(Fill(state.range(0)));
    std::vector<flash::Variable> table(kRecords);
    flash::VariableStore store;
    store.Init(table.data(), kRecords);
    for (const auto& n : names)
        store.SetNumber(1, n.c_str(), 1.0f);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.Find(1, names[i].c_str()));
        i = i + 1 == names.size() ? 0 : i + 1;
    }
}

std::string Folded(const char* name) {
    std::string key(name);
    // The cast matters because std::tolower is undefined for negative values other than EOF, which
    // a signed char can hold.
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

void BM_UnorderedMapFindOrCreate(benchmark::State& state) {
    const auto names = Names(Fill(state.range(0)));
    std::unordered_map<std::string, float> map;
    for (const auto& n : names)
        map[Folded(n.c_str())] = 1.0f;
    size_t i = 0;
    for (auto _ : state) {
        // The key is already present, so operator[] inserts nothing and the map does not grow. The
        // names are lower case already; folding leaves them unchanged, but its cost is counted.
        benchmark::DoNotOptimize(&map[Folded(names[i].c_str())]);
        i = i + 1 == names.size() ? 0 : i + 1;
    }
}

void BM_UnorderedMapFind(benchmark::State& state) {
    const auto names = Names(Fill(state.range(0)));
    std::unordered_map<std::string, float> map;
    for (const auto& n : names)
        map[Folded(n.c_str())] = 1.0f;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(Folded(names[i].c_str())));
        i = i + 1 == names.size() ? 0 : i + 1;
    }
}

const std::vector<uint8_t>& CrcData() {
    // Built on the first call, which both benchmarks make before their timed loop. Each byte is
    // the low 8 bits of the shifted state; the first is 61.
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(1 << 20);
        uint32_t s = 7;
        for (auto& b : d)
            b = static_cast<uint8_t>((s = s * 214013 + 2531011) >> 16);
        return d;
    }();
    return data;
}

void BM_ComputeCrc32(benchmark::State& state) {
    const auto& d = CrcData();
    for (auto _ : state)
        benchmark::DoNotOptimize(ComputeCrc32(d.data(), d.size()));
    // Counting bytes makes the report a throughput over the 1 MiB buffer.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.size()));
}

void BM_ZlibCrc32(benchmark::State& state) {
    const auto& d = CrcData();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0L, d.data(), static_cast<uInt>(d.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.size()));
}

BENCHMARK(BM_VariableStoreFindOrCreate)->Arg(50)->Arg(90)->Arg(99);
BENCHMARK(BM_UnorderedMapFindOrCreate)->Arg(50)->Arg(90)->Arg(99);
BENCHMARK(BM_VariableStoreFind)->Arg(50)->Arg(90)->Arg(99);
BENCHMARK(BM_UnorderedMapFind)->Arg(50)->Arg(90)->Arg(99);
BENCHMARK(BM_ComputeCrc32);
BENCHMARK(BM_ZlibCrc32);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_VariableStoreFindOrCreate", "BM_UnorderedMapFindOrCreate"},
                            {"BM_VariableStoreFind", "BM_UnorderedMapFind"},
                            {"BM_ComputeCrc32", "BM_ZlibCrc32"}});
    benchmark::Shutdown();
    return 0;
}
