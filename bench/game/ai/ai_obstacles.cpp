// The costs of the AI's obstacle trees. A build over 2048 small random boxes (the dynamic-obstacle tree's
// parameters) and over 4096 large overlapping ones (the fire-area tree's, where the link pool runs short).
// 100 000 segment tests against 1800 obstacles through the tree, against the same tests over every
// obstacle (a tree of one leaf). CanGoSegment with the base entity's three masks (0x4900, 0x24A00,
// 0x414600) against the trees, with physics casts that only count; and the creature-box test with 200
// creatures in the world.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "bench/settings.h"
#include "engine/ai/class_registry.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "game/ai/config/ai_world_definition.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/obstacles/ai_obstacles.h"
#include "game/ai/queries/ai_queries.h"
#include "game/ai/registry/ai_classes.h"
#include "game/objects/entities/entity.h"

namespace {

constexpr int kSegments = 100000;

// Puts up to count random boxes into the list and stops early when it has no record left to give.
// The boxes depend only on the arguments: the same seed and ranges give the same obstacles, so
// benchmarks that pass the same values work on equal scenes.
void Fill(ObstacleList& list, int count, float spread, float minHalf, float maxHalf, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> at(-spread, spread), half(minHalf, maxHalf);
    for (int i = 0; i < count; ++i) {
        ObstacleRecord* r = list.Take();
        if (!r) return;
        // Braced lists are evaluated from left to right, so the random draws come in a fixed
        // order: x and z of the centre, then the three half sizes.
        const Vec4 c = {at(rng), 0.5f, at(rng), 1};
        const Vec4 h = {half(rng), half(rng), half(rng), 0};
        r->localMin = {-h.x, -h.y, -h.z, 1};
        r->localMax = {h.x, h.y, h.z, 1};
        r->localToWorld = Mat44SetTranslation(c);
        // The matrix holds a translation alone, so the rigid inverse is enough.
        r->worldToLocal = Mat44InverseRigid(r->localToWorld);
        // Without a rotation the world box is just the centre plus and minus the half sizes. A
        // centre of (10, 0.5, -4) with halves (1, 2, 0.5) gives (9, -1.5, -4.5) to (11, 2.5,
        // -3.5).
        r->worldMin = {c.x - h.x, c.y - h.y, c.z - h.z, 1};
        r->worldMax = {c.x + h.x, c.y + h.y, c.z + h.z, 1};
        r->resistance = 20.0f;
        list.PushHead(r);
    }
}

void BM_BuildDynamicTree(benchmark::State& state) {
    ObstacleList list;
    list.Create(2048);
    Fill(list, 1800, 200.0f, 0.1f, 2.0f, 1);
    ObstacleTree tree;
    tree.CreatePools(8, 4, 512, 2048, true);
    // The pools are made once before the loop, so what is timed is the rebuild over the same list
    // and not the pools' creation.
    for (auto _ : state) {
        RebuildObstacleTree(tree, list);
        benchmark::DoNotOptimize(tree.root);
    }
    state.SetItemsProcessed(state.iterations() * 1800);
}

void BM_BuildOverlappingFireTree(benchmark::State& state) {
    ObstacleList list;
    list.Create(4096);
    // Centres lie within 20 of the origin on x and z while the half sizes run from 5 to 30, so a
    // box commonly covers many of the others' centres.
    Fill(list, 4096, 20.0f, 5.0f, 30.0f, 2);
    ObstacleTree tree;
    tree.CreatePools(8, 4, 1024, 4096, true);
    for (auto _ : state) {
        RebuildObstacleTree(tree, list);
        benchmark::DoNotOptimize(tree.root);
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}

// Short segments, at most 4 along x and along z, so no longer than about 5.7. They run at height
// 0.5, the height of the box centres Fill makes, so a box never lies wholly above or below a
// segment.
struct Segments {
    std::vector<Vec4> from, to;
    Segments() {
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> at(-200.0f, 200.0f), step(-4.0f, 4.0f);
        for (int i = 0; i < kSegments; ++i) {
            const Vec4 a = {at(rng), 0.5f, at(rng), 1};
            from.push_back(a);
            to.push_back({a.x + step(rng), 0.5f, a.z + step(rng), 1});
        }
    }
};

// 1800 obstacles: with all 2048 the root takes every link of the pool and the tree stays one leaf.
void SegmentTests(benchmark::State& state, int depth) {
    // Built once on the first call and kept, which gives the tree and the single leaf the same
    // segments and keeps their making out of the timed loop.
    static const Segments segments;
    ObstacleList list;
    list.Create(2048);
    Fill(list, 1800, 200.0f, 0.1f, 2.0f, 1);
    ObstacleTree tree;
    tree.CreatePools(depth, 4, 512, 2048, true);
    RebuildObstacleTree(tree, list);
    const CObstacleQuery query{0.3f, 0, -1.0f, false};
    int blocked = 0;
    for (auto _ : state) {
        ObstacleRecord* blocker = nullptr;
        for (int i = 0; i < kSegments; ++i)
            blocked += !TreeSegmentClear(tree, segments.from[i], segments.to[i], query, &blocker);
    }
    benchmark::DoNotOptimize(blocked);
    state.SetItemsProcessed(state.iterations() * kSegments);
}
void BM_TreeSegments(benchmark::State& state) {
    SegmentTests(state, 8);
}
void BM_ListSegments(benchmark::State& state) {
    SegmentTests(state, 0);  // one leaf: every obstacle tested
}

int g_casts = 0;
// The ray and sphere casts count and return false, and the contact test counts and returns true.
// None of them writes to its output pointers.
bool CountRay(const Vec4&, const Vec4&, uint32_t, uint32_t, const ::CEntity*, Vec4*, Vec4*) {
    return ++g_casts < 0;
}
bool CountSphere(const Vec4&, const Vec4&, float, uint32_t, uint32_t, float*, Vec4*) {
    return ++g_casts < 0;
}
bool CountContact(const Vec4&, float, Vec4*) {
    return ++g_casts >= 0;
}

// The context points at the world and the two obstacle sets of this same object, so a World must
// not be moved or copied once built.
struct World {
    Kaim::CWorldDefinition root;
    Kaim::CWorld world;
    std::vector<std::unique_ptr<CEntity>> games;
    DynamicObstacles dynamic;
    FireAreas fire;
    CAiQueryContext context;
    explicit World(int creatures) {
        Kaim::InitClassRegistries();
        RegisterGameAiClasses();
        BuildAiWorldDefinition(root);
        world.Create(root);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> at(-30.0f, 30.0f);
        for (int i = 0; i < creatures; ++i) {
            games.push_back(std::make_unique<CEntity>());
            // The game entity is stored first because its pointer is handed to CreateEntity. If no
            // AI entity comes back the loop goes on, so the world may hold fewer creatures than
            // asked for.
            auto* e = static_cast<CZorvaAiBaseEntity*>(
                world.CreateEntity("VoskarEntity", "walker", games.back().get()));
            if (!e) continue;
            // Creatures stand within 30 of the origin while the segments start anywhere within
            // 200, so only about 2 % of the segments ((60 / 400) squared) start among them.
            e->SetPosition({at(rng), 0, at(rng), 1});
            e->SetFacing({1, 0, 0, 0});
            e->SetSizes(0.6f, 1.8f, 0.4f);
        }
        InitDynamicObstacles(dynamic);
        InitFireAreas(fire);
        Fill(dynamic.aiSide, 1800, 200.0f, 0.1f, 2.0f, 1);
        Fill(fire.aiSide, 256, 200.0f, 0.5f, 3.0f, 3);
        // The lists were filled directly, so both trees have to be rebuilt here before a query can
        // find the obstacles through them.
        RebuildObstacleTree(dynamic.tree, dynamic.aiSide);
        RebuildObstacleTree(fire.tree, fire.aiSide);
        context.dynamic = &dynamic;
        context.fire = &fire;
        context.world = &world;
        context.physics = {&CountRay, &CountSphere, &CountContact};
    }
    ~World() {
        TermDynamicObstacles(dynamic);
        TermFireAreas(fire);
    }
};

void GoSegments(benchmark::State& state, uint32_t flags, int creatures) {
    static const Segments segments;
    World w(creatures);
    int passed = 0;
    // Only the first 10 000 of the 100 000 shared segments are used.
    constexpr int kQueries = 10000;
    for (auto _ : state)
        for (int i = 0; i < kQueries; ++i)
            passed += CanGoSegment(w.context, segments.from[i], segments.to[i], 0.3f, nullptr, flags);
    benchmark::DoNotOptimize(passed);
    state.SetItemsProcessed(state.iterations() * kQueries);
    // The library may call the benchmark several times while it settles on an iteration count. The
    // reset below makes each call divide its own casts by its own queries.
    state.counters["casts/query"] =
        static_cast<double>(g_casts) / static_cast<double>(state.iterations() * kQueries);
    g_casts = 0;
}
void BM_CanGoSegmentBaseMask(benchmark::State& state) {
    GoSegments(state, 0x4900, 0);
}
void BM_CanGoSegmentSecondMask(benchmark::State& state) {
    GoSegments(state, 0x24A00, 0);
}
void BM_CanGoSegmentPhysicsMask(benchmark::State& state) {
    GoSegments(state, 0x414600, 0);
}
void BM_CreatureBoxes200(benchmark::State& state) {
    // This bit is in none of the three masks above, and this is the one benchmark that puts
    // creatures into the world.
    GoSegments(state, 0x200000, 200);
}

BENCHMARK(BM_BuildDynamicTree);
BENCHMARK(BM_BuildOverlappingFireTree);
BENCHMARK(BM_TreeSegments);
BENCHMARK(BM_ListSegments);
BENCHMARK(BM_CanGoSegmentBaseMask);
BENCHMARK(BM_CanGoSegmentSecondMask);
BENCHMARK(BM_CanGoSegmentPhysicsMask);
BENCHMARK(BM_CreatureBoxes200);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_TreeSegments", "BM_ListSegments"},
                            {"BM_BuildDynamicTree", "BM_BuildOverlappingFireTree"},
                            {"BM_CanGoSegmentBaseMask", "BM_CanGoSegmentPhysicsMask"},
                            {"BM_CanGoSegmentSecondMask", "BM_CreatureBoxes200"}},
                           {"casts/query"});
    benchmark::Shutdown();
    return 0;
}
