// Scenario triggers and texts. Fifty zone triggers (entering, actors) over 200 actors per frame, each
// trigger running its whole frame (conditions updated, lists evaluated, switches sent), against a
// brute-force scan of every actor against every zone that only counts who is inside (it does less work:
// no entry and exit bookkeeping, no type filter, no receivers, no switching). And text lookups:
// 10^4 ids found in a language file (a sorted table searched by halves) against std::unordered_map. Quiet
// and oversubscribed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/settings.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/world/language/language_file.h"
#include "game/world/scenario/trigger_scenaric.h"
#include "game/world/zones/zone.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

constexpr int kTriggers = 50;
constexpr int kActors = 200;
constexpr int kTexts = 10000;

// Shared by placement and walking, so changing the number or order of Next calls changes the whole
// scene; the fixed start makes runs repeat.
uint32_t g_seed = 12345;
// Keeps bits 16 to 30 of the new seed and scales them to 0..1, both ends included. From 12345 the
// seed becomes 2644521496, its bits give 7584, and the first result is about 0.231.
float Next() {
    g_seed = g_seed * 214013u + 2531011u;
    return float((g_seed >> 16) & 0x7FFF) / 32767.0f;
}

// Borrows CActorEntity's descriptor but derives only from CEntity, so it must not be cast to
// CActorEntity.
class BenchActor : public CEntity {
  public:
    BenchActor() {
        classDesc = &CActorEntity::s_ClassDesc;
        disableOutOfWorld = 1;
    }
};

class BenchTrigger : public CTriggerScenaric {
  public:
    BenchTrigger() {
        classDesc = &CTriggerScenaric::s_ClassDesc;
        name = "Bench";
        disableOutOfWorld = 1;
    }
};

// The scene both zone benchmarks share. The memory library and the node pool are set up before any
// trigger is made or actor registered.
struct World {
    World() {
        g_MemoryLib.Init();
        PointerNodePool().Create(4096, sizeof(PooledListNode));
        // The host is given the address of a member, which holds because the one World is a static
        // that never moves.
        BindObjectHost(&frameTime, nullptr, nullptr);
        for (int z = 0; z < kTriggers; ++z) {
            ZoneVolume& v = volumes[z];
            v.width = v.height = v.length = 4.0f;
            // The inverse of a plain translation is its negation, so the volume stands where the
            // sign is turned back: the first x stored is about -23.1, for a centre at +23.1.
            v.matrixInv = Mat44SetTranslation({-Next() * 100.0f, 0, -Next() * 100.0f, 1});
            CZone& zone = zones[z];
            zone.inclusive = &v;
            zone.inclusiveCount = 1;
            zone.sphereCentre = {-v.matrixInv.r[3].x, 0, -v.matrixInv.r[3].z, 1};
            // Covers the coarse box below: its corners lie 2 m out on each axis, sqrt(12) = 3.46 m
            // from the centre.
            zone.sphereRadius = 3.5f;
            // The offsets have w = 0, so the corners keep the centre's w of 1.
            zone.boxMin = Vec4Add(zone.sphereCentre, {-2, -2, -2, 0});
            zone.boxMax = Vec4Add(zone.sphereCentre, {2, 2, 2, 0});
            zone.props = kZoneActive;
            auto trigger = std::make_unique<BenchTrigger>();
            CTriggerConditionItem item;
            item.type = kConditionZone;
            item.condition = MakeTriggerCondition(kConditionZone);
            // The condition points back at its trigger. The trigger lives on the heap, so this
            // address survives the move into the vector and the vector's growth.
            item.condition->owner = trigger.get();
            // The cast is right only for the kind asked of MakeTriggerCondition above; change both
            // together.
            static_cast<CTriggerConditionZone&>(*item.condition).zone = &zone;
            trigger->conditions[CTriggerScenaric::kOnRequired].push_back(std::move(item));
            trigger->ResetTriggerState();
            triggers.push_back(std::move(trigger));
        }
        for (int i = 0; i < kActors; ++i) {
            actors.push_back(std::make_unique<BenchActor>());
            actors.back()->worldMatrix.r[3] = {Next() * 100.0f, 0, Next() * 100.0f, 1};
            g_ActorManager.RegisterClient(*actors.back(), 0);
        }
    }
    // The actors leave the manager's list before they go (the manager outlives this static).
    ~World() {
        // Unregistering takes the actor's node for list 0, the list it was registered in, not the
        // actor itself.
        for (auto& actor : actors)
            g_ActorManager.UnregisterClient(actor->listNodes[0], 0);
    }
    // Actors walk a little each frame, in and out of zones.
    void Walk() {
        // Each axis moves by -0.5 to +0.5 a frame and y stays 0. Positions carry on from frame to
        // frame and from one benchmark to the next.
        for (auto& actor : actors) {
            actor->worldMatrix.r[3].x += Next() - 0.5f;
            actor->worldMatrix.r[3].z += Next() - 0.5f;
        }
    }

    float frameTime = 0.05f;
    // Members are destroyed in reverse order, so the triggers go before the zones their conditions
    // point at.
    ZoneVolume volumes[kTriggers];
    CZone zones[kTriggers];
    std::vector<std::unique_ptr<BenchTrigger>> triggers;
    std::vector<std::unique_ptr<BenchActor>> actors;
};

// Built on the first call, which both benchmarks make ahead of their timed loop, so the setup is
// not measured.
World& TheWorld() {
    static World world;
    return world;
}

void BM_ZoneTriggersPerFrame(benchmark::State& state) {
    World& world = TheWorld();
    for (auto _ : state) {
        // The walk is timed here and in the brute-force loop alike, so it adds the same work to
        // both.
        world.Walk();
        for (auto& trigger : world.triggers)
            trigger->Manage();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTriggers * kActors);
}

void BM_EveryActorAgainstEveryZone(benchmark::State& state) {
    World& world = TheWorld();
    for (auto _ : state) {
        world.Walk();
        int inside = 0;
        for (const CZone& zone : world.zones)
            for (const auto& actor : world.actors)
                inside += zone.ContainsPoint(actor->worldMatrix.r[3]) != nullptr;
        // Hands the count to the benchmark library, so the compiler can't drop the tests as
        // unused.
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTriggers * kActors);
}

// Builds one set of texts twice: as a map, and as JSON turned into a tree, then an image, then a
// LanguageFile linked to the manager. Ids and strings are parallel arrays, matched by position.
struct Texts {
    Texts() {
        std::string json =
            R"({"name": "L", "type": "L", "children": [{"name": "VersionMajor", "type": "SINT32", "value": 2},)"
            R"({"name": "Hashcodes", "type": "UINT64", "array": true, "values": [)";
        std::string strings;
        for (int i = 0; i < kTexts; ++i) {
            // Ids rise with i, so the table is written already sorted: 0x1000, then 0x2EEF, up to
            // 79186177.
            const uint64_t id = 0x1000 + uint64_t(i) * 7919;
            ids.push_back(id);
            map[id] = "text " + std::to_string(i);
            // Room for two quotes, 0x, sixteen digits and the terminator: 21 characters at most.
            char hex[24];
            std::snprintf(hex, sizeof hex, "\"0x%llX\"", static_cast<unsigned long long>(id));
            json += (i ? ", " : "") + std::string(hex);
            strings += (i ? ", \"text " : "\"text ") + std::to_string(i) + "\"";
        }
        // The closing brackets end, in turn, the Strings array, the language entry, Languages and
        // the root.
        json +=
            R"(]}, {"name": "Languages", "type": "R", "array": true, "values": [{"children": [)"
            R"({"name": "LanguageId", "type": "STRING", "value": "EN"}, {"name": "Strings", "type": "STRING", "array": true, "values": [)" +
            strings + "]}]}]}]}";
        JsonValue value;
        XmbTree tree;
        std::string error;
        // Each step needs the one before it, so the first failure skips the rest and its message
        // is printed.
        if (!ParseJson(json, &value, &error) || !XmbTreeFromJson(value, &tree, &error) ||
            !WriteXmbImage(tree, false, &image, &error))
            std::fprintf(stderr, "texts: %s\n", error.c_str());
        file.ReadImage(image.data(), image.size());
        if (file.IdCount() != kTexts) std::fprintf(stderr, "texts: %u ids read\n", file.IdCount());
        g_LanguageFileManager.Link(file);
    }
    // Declared before file, so the buffer is destroyed after it.
    std::vector<uint8_t> image;
    std::vector<uint64_t> ids;
    std::unordered_map<uint64_t, std::string> map;
    LanguageFile file;
};

Texts& TheTexts() {
    static Texts texts;
    return texts;
}

void BM_GetText(benchmark::State& state) {
    Texts& texts = TheTexts();
    for (auto _ : state) {
        // Sums first characters, not lengths, so that each text found is also read.
        size_t length = 0;
        for (uint64_t id : texts.ids)
            length += g_LanguageFileManager.GetText(id)[0];
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTexts);
}

void BM_UnorderedMap(benchmark::State& state) {
    Texts& texts = TheTexts();
    for (auto _ : state) {
        size_t length = 0;
        // The result of find is used without a test for end, which holds because the constructor
        // put each of these ids in the map.
        for (uint64_t id : texts.ids)
            length += texts.map.find(id)->second[0];
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTexts);
}

BENCHMARK(BM_ZoneTriggersPerFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EveryActorAgainstEveryZone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnorderedMap)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Each inner list pairs the engine's way with its comparison. The names repeat those
    // registered above, so renaming a benchmark means changing both places.
    bench::RunBothSettings(
        {{"BM_ZoneTriggersPerFrame", "BM_EveryActorAgainstEveryZone"}, {"BM_GetText", "BM_UnorderedMap"}});
    benchmark::Shutdown();
    return 0;
}
