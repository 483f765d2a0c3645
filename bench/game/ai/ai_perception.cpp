// The costs of perception. A pass of 100 perceivers over 500 free stimuli: the sight and hearing values
// alone, against the same pass with every non-zero sight value's ray cast (a stand-in ray that only
// counts). The entity-info grid's query of the entities within 30 m, against a scan of every entity. A
// record list's copy (200 lists of 3 × 20 records from the node pool), against copies of std::vector. The
// brains' own passes: 100 perceivers' three senses over 500 stimuli in the game's world, each pair's
// value computed afresh, without rays and with every sight ray cast.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/settings.h"
#include "engine/ai/class_registry.h"
#include "engine/ai/services.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "game/ai/brains/ai_brains.h"
#include "game/ai/config/ai_world_definition.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/perception/ai_perception.h"
#include "game/ai/registry/ai_classes.h"
#include "game/ai/stimuli/ai_goal.h"

namespace {

constexpr int kPerceivers = 100;
constexpr int kStimuli = 500;

// The entities belong to these vectors alone and no world steps them. The seed is fixed, so every
// run builds the same layout, and the passes with and without rays measure the same pairs.
struct Crowd {
    std::vector<std::unique_ptr<CZorvaAiBaseEntity>> perceivers;
    std::vector<std::unique_ptr<CZorvaAiStimEntity>> stimuli;
    Crowd() {
        uint32_t seed = 7;
        auto next = [&seed] {
            // The product wraps modulo 2^32. The shift keeps the upper 24 bits, which a float
            // holds exactly, so dividing by 2^24 gives a value from 0 to just under 1, and the
            // result lies from -50 to just under 50. Seed 7 becomes 1025555898, the shift leaves
            // 4006077, the quotient is about 0.2388 and the coordinate about -26.12.
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) / 16777216.0f * 100.0f - 50.0f;
        };
        for (int i = 0; i < kPerceivers; ++i) {
            auto e = std::make_unique<CZorvaAiBaseEntity>(nullptr);
            // Braces evaluate their elements from left to right, so x takes the first draw and z
            // the second whatever the compiler. As arguments of an ordinary call their order would
            // be unspecified.
            e->SetPosition({next(), 0, next(), 1});
            e->SetFacing({next(), 0, next(), 0});
            // Eye and head are set by copying the entity's position and front, so these two lines
            // have to follow the setters above.
            e->eyePosition->value = e->position;
            e->headDirection->value = e->Front();
            e->vision->enabled = e->hearing->enabled = 1;
            e->vision->nearDistance = e->hearing->nearDistance = 5;
            e->vision->farDistance = e->hearing->farDistance = 30;
            e->vision->centralAngle = 1.0f;
            e->vision->peripheralAngle = 2.5f;
            perceivers.push_back(std::move(e));
        }
        for (int i = 0; i < kStimuli; ++i) {
            auto s = std::make_unique<CZorvaAiStimEntity>(nullptr);
            s->SetPosition({next(), 0, next(), 1});
            for (CAiGoal* g : s->stimuli.records) {
                g->flags = CAiGoal::kActive;
                g->radius = 1;
                g->intensity = 1;
                g->position = s->PositionVector();
            }
            stimuli.push_back(std::move(s));
        }
    }
};

// Runs at the start of every benchmark that needs a crowd or a world, so it is called many times
// in one process. A repeated call must again yield the full class count, or that benchmark is
// skipped with an error.
bool InitClasses() {
    return Kaim::InitClassRegistries() && RegisterGameAiClasses() == kGameAiClassCount;
}

int64_t g_rays = 0;
// Ignores its arguments and answers true, so the cost measured is that of reaching the ray call,
// not of tracing a ray.
bool CountingRay(const Vec4&, const Vec4&, uint32_t, const CEntity*, const CEntity*) {
    ++g_rays;
    return true;
}

void Pass(benchmark::State& state, bool rays) {
    if (!InitClasses()) {
        state.SkipWithError("the game's AI classes did not register");
        return;
    }
    Crowd crowd;
    CZorvaAiSightEntityInfo sight;
    CZorvaAiHearEntityInfo hear;
    g_AiRayIsClear = rays ? &CountingRay : nullptr;
    // The library may call a benchmark function several times with growing iteration counts.
    // Without this reset, the rays of an earlier call would be divided by the iterations of this
    // one.
    g_rays = 0;
    for (auto _ : state) {
        float sum = 0;
        for (const auto& p : crowd.perceivers)
            for (const auto& s : crowd.stimuli) {
                float value = 0;
                bool valid = false;
                sight.ComputeValue(*p, *s, value, valid);
                sum += value;
                hear.ComputeValue(*p, *s, value, valid);
                sum += value;
            }
        // Makes the sum count as used. Otherwise the compiler could drop the additions and
        // whatever part of the value computation it can see through.
        benchmark::DoNotOptimize(sum);
    }
    // The hook is a global that outlives this function. Left set, it would make later benchmarks
    // cast rays as well.
    g_AiRayIsClear = nullptr;
    // An item is one perceiver and stimulus pair, 100 × 500 = 50,000 per pass, although two values
    // are computed for it.
    state.SetItemsProcessed(state.iterations() * kPerceivers * kStimuli);
    state.counters["rays/pass"] = state.iterations() ? static_cast<double>(g_rays) / state.iterations() : 0;
}

void BM_PerceptionValues(benchmark::State& state) {
    Pass(state, false);
}
void BM_PerceptionValuesAndRays(benchmark::State& state) {
    Pass(state, true);
}

// The world's entities, 600 of them over 100 m, with the service's grid refreshed once.
struct GridWorld {
    // Declared before the world because members are destroyed in reverse order: the definition is
    // still alive while the world created from it goes.
    Kaim::CWorldDefinition root;
    Kaim::CWorld world;
    Kaim::CEntityInfoManager* infos = nullptr;
    bool Make() {
        if (!InitClasses()) return false;
        BuildAiWorldDefinition(root);
        if (!world.Create(root)) return false;
        // A null result passes through the cast unchanged and is only tested in the return at the
        // end.
        infos = static_cast<Kaim::CEntityInfoManager*>(world.FindService("CEntityInfoManager"));
        uint32_t seed = 11;
        for (int i = 0; i < 600; ++i) {
            Kaim::CEntity* e =
                world.CreateEntity("PassiveDynamicEntity", ("e" + std::to_string(i)).c_str(), nullptr);
            if (!e) return false;
            // The same generator without the shift by 50: x and z run from 0 to just under 100,
            // which puts the queries' centre, (50, 0, 50), in the middle of the square.
            seed = seed * 1664525u + 1013904223u;
            e->position.x = static_cast<float>(seed >> 8) / 16777216.0f * 100.0f;
            seed = seed * 1664525u + 1013904223u;
            e->position.z = static_cast<float>(seed >> 8) / 16777216.0f * 100.0f;
        }
        // The step comes after all positions are written, since it is what refreshes the grid that
        // QueryGrid reads.
        world.Step(0.05f);
        return infos != nullptr;
    }
};

void BM_GridQuery(benchmark::State& state) {
    GridWorld g;
    if (!g.Make()) {
        state.SkipWithError("no world");
        return;
    }
    Kaim::CEntity* found[600];
    // The circle covers about 2827 of the 10,000 square metres, so roughly 170 of the 600 entities
    // are expected in range.
    for (auto _ : state)
        benchmark::DoNotOptimize(g.infos->QueryGrid({50, 0, 50}, 30.0f, found, 600));
}

void BM_ScanQuery(benchmark::State& state) {
    GridWorld g;
    if (!g.Make()) {
        state.SkipWithError("no world");
        return;
    }
    // Has to have room for as many entities as can be in range, because the scan stores without
    // checking a bound. A larger count in Make needs a larger array here.
    Kaim::CEntity* found[600];
    for (auto _ : state) {
        int n = 0;
        for (Kaim::CEntity* e : g.world.Entities()) {
            const float dx = e->position.x - 50, dz = e->position.z - 50;
            // Compares squares to spare a square root, with 900 = 30 × 30. The centre's height is
            // 0, so y needs no subtraction. An entity on the rim counts: dx 18 and dz 24 give 324
            // + 576 = 900.
            if (dx * dx + e->position.y * e->position.y + dz * dz <= 900.0f) found[n++] = e;
        }
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(found[0]);
    }
}

// The game's world with 100 perceivers (the hero's entity class, whose base brain perceives) and 500
// perceivable entities over 100 m; the time manager's clock stands still so that every pass is granted.
double StillClock(void*) {
    return 0.0;
}

struct BrainWorld {
    Kaim::CWorldDefinition root;
    Kaim::CWorld world;
    // Borrowed pointers to the brains of the world's entities. They must not be used once the
    // world is reset.
    std::vector<CZorvaAiBaseBrain*> brains;
    bool Make() {
        // Room for the worst case, in which each perceiver keeps a record of each stimulus for all
        // three senses: 100 × 3 × 500 = 150,000, plus 1024 to spare.
        if (!InitClasses() || !AiGoalPool(0).Create(kPerceivers * 3 * kStimuli + 1024)) return false;
        BuildAiWorldDefinition(root);
        if (!world.Create(root)) return false;
        world.TimeManager().SetClock(&StillClock, nullptr);
        // The same seed, formula and order of draws as in Crowd, so perceivers and stimuli stand
        // at the same places there and here. A draw added to one loop alone would end that match.
        uint32_t seed = 7;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) / 16777216.0f * 100.0f - 50.0f;
        };
        for (int i = 0; i < kPerceivers; ++i) {
            auto* e = static_cast<CZorvaAiBaseEntity*>(
                world.CreateEntity("VoskarEntity", ("p" + std::to_string(i)).c_str(), nullptr));
            if (!e || !e->Brain()) return false;
            e->SetPosition({next(), 0, next(), 1});
            e->SetFacing({next(), 0, next(), 0});
            e->eyePosition->value = e->position;
            e->headDirection->value = e->Front();
            e->vision->enabled = e->hearing->enabled = e->smelling->enabled = 1;
            e->vision->nearDistance = e->hearing->nearDistance = e->smelling->nearDistance = 5;
            e->vision->farDistance = e->hearing->farDistance = e->smelling->farDistance = 30;
            e->vision->centralAngle = 1.0f;
            e->vision->peripheralAngle = 2.5f;
            // The cast is unchecked and relies on this entity class having a brain derived from
            // CZorvaAiBaseBrain.
            brains.push_back(static_cast<CZorvaAiBaseBrain*>(e->Brain()));
        }
        for (int i = 0; i < kStimuli; ++i) {
            auto* s = static_cast<CZorvaAiStimEntity*>(
                world.CreateEntity("PassiveDynamicEntity", ("s" + std::to_string(i)).c_str(), nullptr));
            if (!s) return false;
            s->SetPosition({next(), 0, next(), 1});
            s->stimuli.CreateAll();
            for (CAiGoal* g : s->stimuli.records) {
                g->flags = CAiGoal::kActive | CAiGoal::kIdentity;
                g->radius = 1;
                g->intensity = 1;
                g->position = s->PositionVector();
                g->entity = reinterpret_cast<CEntity*>(s);  // a source of its own for each
            }
        }
        world.Step(0.05f);  // the grid
        return true;
    }
    // The world goes first because its brains' lists hold records from the pool. Leaving it to the
    // member's own destructor would be too late, since that runs after this body has destroyed the
    // pool. It also runs after a Make that failed halfway.
    ~BrainWorld() {
        world.Reset();
        AiGoalPool(0).Destroy();
    }
};

void BrainPasses(benchmark::State& state, bool rays) {
    BrainWorld w;
    if (!w.Make()) {
        state.SkipWithError("no world");
        return;
    }
    g_AiRayIsClear = rays ? &CountingRay : nullptr;
    g_rays = 0;
    int64_t records = 0;
    for (auto _ : state) {
        // A second later each time: the kept values are stale and every pair is computed again.
        state.PauseTiming();
        // Stepping the world is kept out of the measured time, which covers the perception loop
        // below.
        w.world.Step(1.0f);
        state.ResumeTiming();
        const double ms = w.world.Time() * 1000.0;
        for (CZorvaAiBaseBrain* brain : w.brains) {
            // Begun anew for each brain, at the same time for the whole pass, so that a brain's
            // pass does not depend on what the brains before it used.
            w.world.TimeManager().BeginStep(ms);
            brain->Perceive();
            // Adds the lengths of the lists as this pass left them. Brains with 40, 25 and 10
            // records would add 75 each, or 7500 for the hundred.
            records += brain->sightList.count + brain->hearingList.count + brain->smellList.count;
        }
    }
    g_AiRayIsClear = nullptr;
    state.SetItemsProcessed(state.iterations() * kPerceivers * kStimuli);
    // The conditional avoids a division by zero, which would report NaN, when no iteration ran.
    state.counters["rays/pass"] = state.iterations() ? static_cast<double>(g_rays) / state.iterations() : 0;
    state.counters["records/pass"] =
        state.iterations() ? static_cast<double>(records) / state.iterations() : 0;
}

void BM_BrainPerceptionValues(benchmark::State& state) {
    BrainPasses(state, false);
}
void BM_BrainPerceptionValuesAndRays(benchmark::State& state) {
    BrainPasses(state, true);
}

constexpr int kLists = 200;
constexpr int kRecords = 20;

void BM_GoalListCopy(benchmark::State& state) {
    // Sized for both sets of lists: 200 × 3 × 20 = 12,000 records in the sources and as many in
    // the copies.
    AiGoalPool(0).Create(kLists * 3 * kRecords * 2);
    std::vector<std::unique_ptr<CAiGoalList>> from, to;
    for (int i = 0; i < kLists * 3; ++i) {
        from.push_back(std::make_unique<CAiGoalList>(0));
        to.push_back(std::make_unique<CAiGoalList>(0));
        for (int j = 0; j < kRecords; ++j) {
            CAiGoal g;
            // Each list holds records of a single kind, and the kinds 0, 1 and 2 take turns from
            // list to list.
            g.kind = i % 3;
            g.position.x = static_cast<float>(j);
            from.back()->Add(g);
        }
    }
    for (auto _ : state) {
        for (size_t i = 0; i < from.size(); ++i)
            to[i]->CopyFrom(*from[i]);
        benchmark::DoNotOptimize(to.back()->tail);
    }
    state.SetItemsProcessed(state.iterations() * kLists * 3 * kRecords);
    // Both sets are emptied before the pool is destroyed. Left to the end of the function, the
    // lists would be destroyed after the pool their nodes come from.
    from.clear();
    to.clear();
    AiGoalPool(0).Destroy();
}

void BM_VectorCopy(benchmark::State& state) {
    // The targets start empty, so the first pass allocates their storage. Later passes assign the
    // same sizes into capacity already there, so a long run mostly measures copying elements.
    std::vector<std::vector<CAiGoal>> from(kLists * 3), to(kLists * 3);
    for (int i = 0; i < kLists * 3; ++i)
        for (int j = 0; j < kRecords; ++j) {
            CAiGoal g;
            g.kind = i % 3;
            g.position.x = static_cast<float>(j);
            from[static_cast<size_t>(i)].push_back(g);
        }
    for (auto _ : state) {
        for (size_t i = 0; i < from.size(); ++i)
            to[i] = from[i];
        benchmark::DoNotOptimize(to.back().data());
    }
    // Counts the same 12,000 records per pass as the pool version, so the two item rates compare
    // directly.
    state.SetItemsProcessed(state.iterations() * kLists * 3 * kRecords);
}

BENCHMARK(BM_PerceptionValues);
BENCHMARK(BM_PerceptionValuesAndRays);
BENCHMARK(BM_BrainPerceptionValues);
BENCHMARK(BM_BrainPerceptionValuesAndRays);
BENCHMARK(BM_GridQuery);
BENCHMARK(BM_ScanQuery);
BENCHMARK(BM_GoalListCopy);
BENCHMARK(BM_VectorCopy);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The names repeat the benchmarks registered above and the keys set in state.counters, as
    // plain strings the compiler cannot check. A rename has to be made in both places.
    bench::RunBothSettings({{"BM_PerceptionValues", "BM_PerceptionValuesAndRays"},
                            {"BM_BrainPerceptionValues", "BM_BrainPerceptionValuesAndRays"},
                            {"BM_GridQuery", "BM_ScanQuery"},
                            {"BM_GoalListCopy", "BM_VectorCopy"}},
                           {"rays/pass", "records/pass"});
    benchmark::Shutdown();
    return 0;
}
