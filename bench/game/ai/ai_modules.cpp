// The NPC path-finder modules at their costliest: the queue with 200 NPCs standing in one corridor
// (each computation walks the AI world's entity list) against a uniform-grid neighbour query that finds
// the same first blocker from the cells the way crosses; the meta constraint with flags 0x41 and 0x61
// over 1 000 steps with 50 enemies in the world against the plain distance alone; one goal refinement
// with 256 graph nodes in its search box, typical (none can be stood on) and worst (every node a
// candidate, traced back to the goal). Before measuring, the queue's and the grid's stop points must
// agree, and the worst refinement must trace all 256 nodes; otherwise the bench reports an error. The
// typical refinement re-uses its last answer, as a still goal does every step but the refresh.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/settings.h"
#include "engine/ai/class_registry.h"
#include "engine/ai/nav/hierarchical_graph.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "game/ai/brains/ai_brains.h"
#include "game/ai/config/ai_world_definition.h"
#include "game/ai/constraints/ai_constraints.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/modules/npc_modules.h"
#include "game/ai/pathfinding/zorva_pathfinder.h"
#include "game/ai/queries/ai_queries.h"
#include "game/ai/registry/ai_classes.h"
#include "game/objects/entities/entity.h"
#include "tests/game/ai/pathfinding/path_graph.h"

namespace {

constexpr int kCorridor = 200;
constexpr int kQueueLength = 28;  // the queue acts within 20 of the asker: the 28th NPC stands at 19.6
constexpr int kEnemies = 50;
constexpr int kSteps = 1000;

struct Scene {
    Kaim::CWorldDefinition root;
    Kaim::CWorld world;
    ::CEntity game;
    std::vector<std::unique_ptr<CNPCHumanAiEntity>> npcs;
    CNPCHumanAiBrain brain;
    std::unique_ptr<CZorvaPathfinder> pf;
    CAiQueryContext queries;
    bool ok = false;

    Scene() {
        if (!Kaim::InitClassRegistries() || RegisterGameAiClasses() != kGameAiClassCount) return;
        BuildAiWorldDefinition(root);
        if (!world.Create(root)) return;
        // The asker at the corridor's mouth, then 200 NPCs 0.7 apart along +z, a little to either side.
        for (int i = 0; i <= kCorridor; ++i) {
            auto e = std::make_unique<CNPCHumanAiEntity>(&game);
            e->world = &world;
            e->SetSizes(0.6f, 1.8f, 0.0f);
            e->SetPosition({(i % 3 - 1) * 0.2f, 0.0f, i * 0.7f, 1.0f});
            world.AddEntity(e.get());
            npcs.push_back(std::move(e));
        }
        brain.entity = npcs[0].get();
        pf = std::make_unique<CZorvaPathfinder>(&brain);
        const Kaim::CWorldDefinition* services = root.FindChild("Services");
        for (size_t i = 0; services && i < services->ChildCount(); ++i)
            if (services->Child(i)->Name() == "HierarchicalPathfinder")
                ok = pf->Initialize(*services->Child(i));
        queries.world = &world;
        pf->queryContext = &queries;
    }
    ~Scene() {
        for (auto& e : npcs)
            world.RemoveEntity(e.get());
        pf.reset();
        brain.entity = nullptr;
    }
};
Scene& TheScene() {
    static Scene scene;
    return scene;
}

// The queue's stop point for a goal where the 28th NPC stands: it queues behind each in turn, walking the
// world's 201 entities for every one.
float QueueOnce(Scene& s) {
    const Kaim::CVec3 goal{0.0f, 0.0f, kQueueLength * 0.7f};
    s.pf->targetKind = static_cast<int32_t>(TargetKind::Goal);
    s.pf->targetPoint = goal;
    Kaim::CPointWrapper out;
    s.pf->queueModule->ComputeTargetPoint(Kaim::CPointWrapper({goal.x, goal.y, goal.z, 1.0f}), out);
    return out.position.z;
}

// The same first stop from a uniform grid of 1-m cells along the way: the nearest entity within two half
// widths grown by 10 % of the line, its stop 0.66 before it.
struct Grid {
    std::vector<std::vector<const Kaim::CEntity*>> cells;
    float z0 = -2.0f;
    void Build(const Scene& s) {
        cells.assign(kCorridor + 10, {});
        for (size_t i = 1; i < s.npcs.size(); ++i) {
            const int c = static_cast<int>((s.npcs[i]->position.z - z0) / 1.0f);
            if (c >= 0 && c < static_cast<int>(cells.size()))
                cells[static_cast<size_t>(c)].push_back(s.npcs[i].get());
        }
    }
    float FirstStop(float fromZ, float toZ) const {
        const float R = 1.1f * (0.3f + 0.3f);
        for (int c = std::max(0, static_cast<int>((fromZ - z0) / 1.0f)); c < static_cast<int>(cells.size());
             ++c) {
            float best = 1e30f;
            for (const Kaim::CEntity* e : cells[static_cast<size_t>(c)])
                if (std::fabs(e->position.x) < R && e->position.z > fromZ + R && e->position.z - R < best)
                    best = e->position.z - R;
            if (best < 1e29f) return std::min(best, toZ);
        }
        return toZ;
    }
};

bool Agree(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok || !s.pf->queueModule) {
        state.SkipWithError("the NPC path-finder service could not be made");
        return false;
    }
    Grid grid;
    grid.Build(s);
    // The queue pulls the goal back behind every NPC in turn: its last stop lies before the first NPC.
    const float queued = QueueOnce(s);
    const float first = grid.FirstStop(0.0f, kQueueLength * 0.7f);
    if (!(std::fabs(queued - first) < 0.05f)) {
        state.SkipWithError("the queue's stop lies beyond the grid's first blocker");
        return false;
    }
    return true;
}

void BM_QueueCorridor(benchmark::State& state) {
    if (!Agree(state)) return;
    Scene& s = TheScene();
    float sink = 0.0f;
    for (auto _ : state)
        sink += QueueOnce(s);
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations());
}

void BM_GridNeighbours(benchmark::State& state) {
    if (!Agree(state)) return;
    Scene& s = TheScene();
    Grid grid;
    float sink = 0.0f;
    for (auto _ : state) {
        grid.Build(s);
        sink += grid.FirstStop(0.0f, kQueueLength * 0.7f);
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations());
}

// 1 000 steps along a zigzag, 50 enemies of the asker scattered over the area.
struct Costs {
    std::vector<Kaim::CVec3> points;
    Costs() {
        for (int i = 0; i <= kSteps; ++i)
            points.push_back({static_cast<float>(i % 40), 0.0f, static_cast<float>(i / 40) * 2.0f});
    }
};

void Cost(benchmark::State& state, const Kaim::CConstraint& constraint) {
    Scene& s = TheScene();
    if (!s.ok) {
        state.SkipWithError("no scene");
        return;
    }
    // 50 of the corridor's NPCs stand as the enemies; the rest are moved far away.
    for (size_t i = 1; i < s.npcs.size(); ++i)
        s.npcs[i]->SetPosition({static_cast<float>(i % 10) * 4.0f, 0.0f,
                                i <= kEnemies ? static_cast<float>(i / 10) * 10.0f : 5000.0f + i, 1.0f});
    static const Costs costs;
    double sink = 0.0;
    for (auto _ : state)
        for (int i = 0; i < kSteps; ++i) {
            float c = 1.0f;
            constraint.GetSegmentCost(s.npcs[0].get(), costs.points[static_cast<size_t>(i)],
                                      costs.points[static_cast<size_t>(i + 1)], c);
            sink += c;
        }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kSteps);
    for (size_t i = 1; i < s.npcs.size(); ++i)
        s.npcs[i]->SetPosition(
            {(static_cast<int>(i % 3) - 1) * 0.2f, 0.0f, static_cast<float>(i) * 0.7f, 1.0f});
}

void BM_MetaConstraint41(benchmark::State& state) {
    CMetaConstraint meta;
    meta.flags = 0x41;
    Cost(state, meta);
}
void BM_MetaConstraint61(benchmark::State& state) {
    CMetaConstraint meta;
    meta.flags = 0x61;
    Cost(state, meta);
}
void BM_ShortestPathOnly(benchmark::State& state) {
    Kaim::CConstraintShortestPath plain;
    Cost(state, plain);
}

// A 16 x 16 patch of nodes 0.25 apart, all inside the first pass's box (0.2 x 10 each way) around the
// goal, on the asker's path data; nothing blocks, so every node is a candidate traced back to the goal.
struct Patch {
    std::unique_ptr<path_graph::TileGraph> file;
    Kaim::CHierarchicalGraph graph{"PATCH", false};
    bool ok = false;
    Patch() {
        std::vector<Kaim::CPathNode> nodes;
        std::vector<Kaim::CPathEdge> edges;
        for (uint32_t i = 0; i < 256; ++i)
            nodes.push_back({Kaim::PathNodeId(1, i), 10.0f + 0.25f * static_cast<float>(i % 16), 0.0f,
                             -20.0f + 0.25f * static_cast<float>(i / 16), 0});
        for (uint32_t i = 1; i < 256; ++i)
            path_graph::Both(edges, Kaim::PathNodeId(1, i - 1), Kaim::PathNodeId(1, i), 0.25f);
        file = std::make_unique<path_graph::TileGraph>(nodes, edges);
        ok = file->Load(graph);
    }
};

void Refine(benchmark::State& state, bool worst) {
    Scene& s = TheScene();
    static Patch patch;
    auto* refine = dynamic_cast<CAiRefineGoal_Npc*>(s.pf->ActiveRefineGoal());
    if (!s.ok || !patch.ok || !refine) {
        state.SkipWithError("no refinement module or no patch");
        return;
    }
    s.npcs[0]->pathDataFamily = &patch.graph;
    // The search's clock stands still here: the worst case is a whole pass, and a loaded machine (the
    // busy threads of the oversubscribed setting among them) would otherwise cut it at the search's time
    // budget in some repetitions and not in others.
    CAiRefineGoal_Npc::SetClock(+[] { return 0.0; });
    const Kaim::CPointWrapper goal({11.9f, 0.0f, -18.1f, 1.0f});
    Kaim::CPointWrapper out;
    refine->Reset();
    refine->RefineGoal(goal, out);
    if (refine->lastTraces < 256 && worst) {
        CAiRefineGoal_Npc::SetClock(nullptr);
        s.npcs[0]->pathDataFamily = nullptr;
        state.SkipWithError("the first pass did not trace all 256 nodes");
        return;
    }
    int64_t traces = 0;
    for (auto _ : state) {
        if (worst) refine->Reset();
        s.world.TimeManager().BeginStep(0.0);  // a new step: the refinement's task may run again
        refine->RefineGoal(goal, out);
        traces += worst ? refine->lastTraces : 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["traces"] =
        benchmark::Counter(static_cast<double>(traces), benchmark::Counter::kAvgIterations);
    CAiRefineGoal_Npc::SetClock(nullptr);
    s.npcs[0]->pathDataFamily = nullptr;
}
void BM_RefineTypical(benchmark::State& state) {
    Refine(state, false);
}
void BM_RefineWorst256(benchmark::State& state) {
    Refine(state, true);
}

BENCHMARK(BM_RefineTypical);
BENCHMARK(BM_RefineWorst256);
BENCHMARK(BM_QueueCorridor);
BENCHMARK(BM_GridNeighbours);
BENCHMARK(BM_MetaConstraint41);
BENCHMARK(BM_MetaConstraint61);
BENCHMARK(BM_ShortestPathOnly);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_QueueCorridor", "BM_GridNeighbours"},
                            {"BM_MetaConstraint41", "BM_ShortestPathOnly"},
                            {"BM_MetaConstraint61", "BM_ShortestPathOnly"}},
                           {"traces"});
    benchmark::Shutdown();
    return 0;
}
