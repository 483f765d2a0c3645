// The animation players' shared structures: a variable list of 8, 32 and 64 records (a frame's sets by
// name of every variable, then a look-up of each, as a player publishing its layers' variables does)
// against std::unordered_map keyed by the same names.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/settings.h"
#include "engine/platform/memory/memlib.h"
#include "game/characters/animation/anim_var_list.h"
#include "game/characters/animation/animation_manager.h"

namespace {

// Times one frame's work on a set of named variables in two containers: set each by name, look
// each up, then clear the flags. Both benchmarks take the same generated names, such as
// $Layer07_Gait for index 7, and build them before the timed loop. Containers persist across
// iterations, so after the first pass the names already exist and the sets are updates.
std::vector<std::string> VariableNames(int64_t count) {
    std::vector<std::string> names;
    for (int64_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "$Layer%02lld_Gait", static_cast<long long>(i));
        names.emplace_back(name);
    }
    return names;
}

void BM_AnimVarList(benchmark::State& state) {
    g_MemoryLib.Init();
    g_AnimationManager.Init(16);
    const std::vector<std::string> names = VariableNames(state.range(0));
    {
        // The inner block destroys the list before the Term calls, which undo the two Init calls
        // in reverse order.
        CAnimVarList list;
        uint32_t value = 0;
        for (auto _ : state) {
            ++value;
            for (const std::string& name : names)
                list.SetId(name.c_str(), value, 0);
            for (const std::string& name : names)
                benchmark::DoNotOptimize(list.Find(name.c_str()));
            for (CAnimVar* record = list.First(); record; record = record->next)
                record->flags = 0;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    g_AnimationManager.Term();
    g_MemoryLib.Term();
}

struct MapValue {
    uint32_t type = 0;
    uint32_t words[2] = {};
    uint32_t previous[2] = {};
    uint32_t flags = 0;
};

void BM_StdUnorderedMap(benchmark::State& state) {
    const std::vector<std::string> names = VariableNames(state.range(0));
    std::unordered_map<std::string, MapValue> map;
    uint32_t value = 0;
    for (auto _ : state) {
        ++value;
        for (const std::string& name : names) {
            MapValue& v = map[name];
            // Bit 2 marks a value already set this frame, so the old words are saved on the first
            // set alone. In frame 5, flags are 0: previous[0] becomes 4, then words[0] becomes 5.
            if (!(v.flags & 2)) v.previous[0] = v.words[0], v.previous[1] = v.words[1];
            v.type = 2;
            v.words[0] = value;
            v.flags |= 2;
        }
        for (const std::string& name : names) {
            auto it = map.find(name);
            benchmark::DoNotOptimize(it == map.end() ? nullptr : &it->second);
        }
        // Without this reset, bit 2 would stay set and previous would stop being updated after the
        // first frame.
        for (auto& entry : map)
            entry.second.flags = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_AnimVarList)->Arg(8)->Arg(32)->Arg(64);
BENCHMARK(BM_StdUnorderedMap)->Arg(8)->Arg(32)->Arg(64);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The names are given without the argument suffix that Google Benchmark appends, as in
    // BM_AnimVarList/8.
    bench::RunBothSettings({{"BM_AnimVarList", "BM_StdUnorderedMap"}});
    benchmark::Shutdown();
    return 0;
}
