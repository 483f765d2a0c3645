// The position cost filters' cost, quiet and oversubscribed: candidates per second through a follow chain
// (3 filters: reserved points, standable, distance band) and a skirmish chain (7 filters: reserved points,
// standable, counts, half space, distance band over the enemies, clear lines from the enemies, crowd
// avoidance), with 5 and 20 enemies, against the same candidates costed by a plain loop with no filter
// objects. The middleware's answers come from a 100 x 100 m grid with three long walls (clear lines march
// the grid; standing tests its cell), so both sides ask the same world the same questions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/settings.h"
#include "engine/platform/memory/memlib.h"
#include "game/npc/base/npc.h"
#include "game/npc/base/npc_position_search.h"
#include "game/npc/behaviors/npc_position_filters.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/object_host.h"

namespace {

// Times position cost filters, linked through their next pointers, against loops that do the same
// arithmetic in place. Host installs the Grid functions in g_PositionCostServices and the loops
// call those functions directly, so both sides get the same answers from the world. Each iteration
// refills a candidate set on a ring and then looks for the lowest cost. A number changed in a
// chain's setup needs the same change in its loop, or the two stop doing comparable work.
bool Wall(float x, float z) {
    const int cx = int(x), cz = int(z);
    // The grid's edges are tested on the floats because the casts truncate towards zero: x = -0.5
    // lands in cell 0, and only x < 0 catches it. The first and third walls leave a gap from z =
    // 80 up, the middle one below z = 20.
    return (cx >= 24 && cx <= 25 && cz < 80) || (cx >= 49 && cx <= 50 && cz >= 20) ||
           (cx >= 74 && cx <= 75 && cz < 80) || x < 0 || z < 0 || x >= 100 || z >= 100;
}

bool GridStand(const Vec4& p, float) {
    return !Wall(p.x, p.z);
}

bool GridClear(const Vec4& a, const Vec4& b, float) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    // Samples lie at most half a metre apart and the walls are two cells thick, so a line crossing
    // one squarely cannot step over it. The + 1 keeps steps above zero when a equals b. From (40,
    // 40) to (55, 40) there are 31 steps, and sample 19, at x = 49.2, is the first in the middle
    // wall.
    const int steps = int(std::sqrt(dx * dx + dz * dz) * 2.0f) + 1;
    for (int i = 0; i <= steps; ++i) {
        const float t = float(i) / float(steps);
        if (Wall(a.x + t * dx, a.z + t * dz)) return false;
    }
    return true;
}

// The ring reaches at most 10 m from (45, 45) and the nearest of these points is about 21 m away,
// so no candidate matches and the loops scan the whole list for each one.
Vec4 g_Reserved[4] = {{10, 0, 10, 1}, {11, 0, 10, 1}, {60, 0, 60, 1}, {61, 0, 60, 1}};

const Vec4* GridReserved(int32_t& count) {
    count = 4;
    return g_Reserved;
}

void GridCounts(const CAiEntity*, int32_t& k1, int32_t& k2) {
    k1 = 1;
    k2 = 2;
}

struct Host {
    float frameTime = 0.05f;
    bool paused = false;
    oxLogChannel log{"bench", 1, 0, 0};
    Host() {
        g_MemoryLib.Init();
        PointerNodePool().Create(256, sizeof(PooledListNode));
        // The host is given the addresses of members, so a Host must outlive the timed loops. The
        // benchmarks keep it in a function's static, which is built on the first call and not on
        // reruns.
        BindObjectHost(&frameTime, &paused, &log);
        g_PositionCostServices.canStand = &GridStand;
        g_PositionCostServices.clearLine = &GridClear;
        g_PositionCostServices.reservedPoints = &GridReserved;
        g_PositionCostServices.counts = &GridCounts;
    }
};

std::vector<Vec4> Enemies(int count) {
    std::vector<Vec4> enemies;
    // Rows of five, 3 m apart: enemy 7 stands at x = 46, z = 43.
    for (int i = 0; i < count; ++i)
        enemies.push_back({40.0f + 3.0f * float(i % 5), 0.0f, 40.0f + 3.0f * float(i / 5), 1.0f});
    return enemies;
}

// 24 candidates on a ring about (45, 45), a new radius each round.
void Candidates(CCandidatePointSet& set, int round) {
    set.count = 0;
    // Cycles through 3 to 10 m. At 3 m no candidate gets past x = 48, so all can be stood on; at 5
    // m candidate 6 lies at x = 50, in the middle wall, and is rejected.
    const float radius = 3.0f + float(round % 8);
    for (int i = 0; i < CCandidatePointSet::kCapacity; ++i) {
        const float a = 6.2831853f * float(i) / float(CCandidatePointSet::kCapacity);
        set.Add({45.0f + radius * std::sin(a), 0.0f, 45.0f + radius * std::cos(a), 1.0f});
    }
}

void BM_FollowChain(benchmark::State& state) {
    static Host host;
    CReservedPointFilter reserved;
    CStandableCostFilter standable;
    CDistanceBandCostFilter band;
    band.centres[0] = {{45, 0, 45, 1}, 2.0f, 6.0f, 1.0f, 3.0f};
    reserved.next = &standable;
    standable.next = &band;
    CCandidatePointSet set;
    int round = 0;
    for (auto _ : state) {
        Candidates(set, round++);
        float cost = 0;
        Vec4 best;
        uint8_t early = 0;
        benchmark::DoNotOptimize(set.SelectBest(cost, best, &reserved, nullptr, 0.0f, early));
        benchmark::DoNotOptimize(cost);
    }
    state.SetItemsProcessed(state.iterations() * CCandidatePointSet::kCapacity);
}

void BM_FollowLoop(benchmark::State& state) {
    static Host host;
    CCandidatePointSet set;
    int round = 0;
    for (auto _ : state) {
        Candidates(set, round++);
        float best = 3.4028235e38f;
        for (int i = 0; i < set.count; ++i) {
            const Vec4& p = set.points[i];
            int32_t n = 0;
            const Vec4* r = GridReserved(n);
            bool taken = false;
            for (int k = 0; k < n; ++k)
                taken |= r[k].x == p.x && r[k].y == p.y && r[k].z == p.z;
            if (taken || !GridStand(p, 0.175f)) continue;
            const float d = std::sqrt((p.x - 45) * (p.x - 45) + p.y * p.y + (p.z - 45) * (p.z - 45));
            const float cost = set.startCosts[i] * DistanceBandFactor(d, 2.0f, 6.0f, 1.0f, 3.0f);
            if (cost < best) best = cost;
        }
        benchmark::DoNotOptimize(best);
    }
    state.SetItemsProcessed(state.iterations() * CCandidatePointSet::kCapacity);
}

void BM_SkirmishChain(benchmark::State& state) {
    static Host host;
    const std::vector<Vec4> enemies = Enemies(int(state.range(0)));
    CReservedPointFilter reserved;
    CStandableCostFilter standable;
    CCountCostFilter counts;
    CHalfSpaceCostFilter half;
    half.normal = {1, 0, 0, 0};
    half.planeDistance = 45.0f;
    half.factorAbove = 1.5f;
    CDistanceBandCostFilter24 band;
    CClearLineCostFilter24 lines;
    // One count serves both filters because the loop below fills both arrays together. The cap
    // keeps the index under 24; the arguments 5 and 20 do not reach it.
    band.count = lines.count = int32_t(enemies.size() < 24 ? enemies.size() : 24);
    for (int32_t i = 0; i < band.count; ++i) {
        band.centres[i] = {enemies[size_t(i)], 2.0f, 5.0f, 4.0f, 1.0f};
        lines.points[i] = {enemies[size_t(i)], 1.0f, 2.0f};
    }
    CNpcCrowdAvoidanceModifier crowd;
    reserved.next = &standable;
    standable.next = &counts;
    counts.next = &half;
    half.next = &band;
    band.next = &lines;
    lines.next = &crowd;
    CCandidatePointSet set;
    int round = 0;
    for (auto _ : state) {
        Candidates(set, round++);
        float cost = 0;
        Vec4 best;
        uint8_t early = 0;
        benchmark::DoNotOptimize(set.SelectBest(cost, best, &reserved, nullptr, 0.0f, early));
        benchmark::DoNotOptimize(cost);
    }
    state.SetItemsProcessed(state.iterations() * CCandidatePointSet::kCapacity);
}

void BM_SkirmishLoop(benchmark::State& state) {
    static Host host;
    const std::vector<Vec4> enemies = Enemies(int(state.range(0)));
    const int n = int(enemies.size() < 24 ? enemies.size() : 24);
    CCandidatePointSet set;
    int round = 0;
    for (auto _ : state) {
        Candidates(set, round++);
        float best = 3.4028235e38f;
        for (int i = 0; i < set.count; ++i) {
            const Vec4& p = set.points[i];
            int32_t reservedCount = 0;
            const Vec4* r = GridReserved(reservedCount);
            bool taken = false;
            for (int k = 0; k < reservedCount; ++k)
                taken |= r[k].x == p.x && r[k].y == p.y && r[k].z == p.z;
            if (taken || !GridStand(p, 0.175f)) continue;
            int32_t k1 = 0, k2 = 0;
            GridCounts(nullptr, k1, k2);
            float cost = set.startCosts[i] * float(k1) * float(k2);
            // A point exactly on the plane keeps the factor 1. Candidate 0 is such a point at
            // every radius, since sin(0) leaves its x at 45.
            cost *= p.x <= 45.0f ? 1.0f : 1.5f;
            float bandSum = 0, lineSum = 0;
            for (int e = 0; e < n; ++e) {
                const Vec4& q = enemies[size_t(e)];
                const float d = std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                                          (p.z - q.z) * (p.z - q.z));
                bandSum += DistanceBandFactor(d, 2.0f, 5.0f, 4.0f, 1.0f);
                // The march starts at the enemy, so a line from one at x = 49 ends at its first
                // sample, which is already in the middle wall.
                lineSum += GridClear(q, p, 0.35f) ? 1.0f : 2.0f;
            }
            // The enemies' factors are averaged, not multiplied together: with 5 enemies and 3
            // blocked lines the line factor is (2 * 1 + 3 * 2) / 5 = 1.6. The division needs at
            // least one enemy.
            cost *= bandSum / float(n);
            cost *= lineSum / float(n);
            if (cost < best) best = cost;
        }
        benchmark::DoNotOptimize(best);
    }
    state.SetItemsProcessed(state.iterations() * CCandidatePointSet::kCapacity);
}

BENCHMARK(BM_FollowChain);
BENCHMARK(BM_FollowLoop);
BENCHMARK(BM_SkirmishChain)->Arg(5)->Arg(20);
BENCHMARK(BM_SkirmishLoop)->Arg(5)->Arg(20);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The names must match the registered ones, with the argument after the slash.
    bench::RunBothSettings({{"BM_FollowChain", "BM_FollowLoop"},
                            {"BM_SkirmishChain/5", "BM_SkirmishLoop/5"},
                            {"BM_SkirmishChain/20", "BM_SkirmishLoop/20"}},
                           {"candidates"});
    benchmark::Shutdown();
    return 0;
}
