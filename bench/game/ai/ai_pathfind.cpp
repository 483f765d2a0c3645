// The path finder's whole search on a 10 000-node graph with walls (a 100 x 100 grid, 1 m apart, joined to
// its eight neighbours, three long walls that make the way snake across the area), as the game's
// path-finder service runs it, against the navigation library's findPath on a walkable mesh that the
// mesh builder bakes of the same area. Both must find the way and agree on its length (the grid's way is
// at most a few percent longer than the mesh's straight path); otherwise the bench reports an error and
// measures nothing. Throughput: nodes expanded per second (the counter "expansions_per_ms" shows it per
// millisecond), the library's side counting the nodes its search touched.
#include <benchmark/benchmark.h>

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <DetourNode.h>
#include <Recast.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/settings.h"
#include "engine/ai/class_registry.h"
#include "engine/ai/nav/hierarchical_graph.h"
#include "engine/ai/nav/path_data_format.h"
#include "engine/ai/system_interface.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "game/ai/pathfinding/zorva_pathfinder.h"
#include "game/ai/registry/ai_classes.h"
#include "tests/engine/ai/nav/hpd_file.h"

namespace {

constexpr int kSide = 100;
// Both points lie exactly on grid nodes, (2, 2) and (97, 97), at opposite corners of the area.
const float kStart[3] = {2.0f, 0.0f, 2.0f}, kGoal[3] = {97.0f, 0.0f, 97.0f};

// The walls: cells without a node (and boxes on the mesh).
bool Wall(int x, int z) {
    // The first and third walls are open from z = 80 up, the middle one below z = 20. A way from
    // the start therefore climbs past 80, comes down under 20 and climbs again: (24, 79) is wall
    // and (24, 80) is free.
    return (x >= 24 && x <= 25 && z < 80) || (x >= 49 && x <= 50 && z >= 20) ||
           (x >= 74 && x <= 75 && z < 80);
}

// The parts point at one another: the entity at the world, the brain at the entity, the path
// finder at the brain and the graph. They live in one object that has to stay in place. The flag
// ready is set as the constructor's last step, so a return on any failure leaves it false.
struct OurSide {
    hpd_file::Interface interface;
    std::unique_ptr<hpd_file::File> file;
    Kaim::CWorldDefinition root;
    Kaim::CWorld world;
    Kaim::CHierarchicalGraph graph{"GRID", false};
    Kaim::CEntity entity;
    Kaim::CBrain brain;
    std::unique_ptr<CZorvaPathfinder> pf;
    Kaim::CWorldDefinition service;
    bool ready = false;

    OurSide() {
        std::vector<Kaim::CPathNode> nodes;
        std::vector<Kaim::CPathEdge> edges;
        std::vector<int32_t> index(kSide * kSide, -1);
        for (int z = 0; z < kSide; ++z)
            for (int x = 0; x < kSide; ++x) {
                // Every cell gets a node, wall cells too, so the index is z * 100 + x. A wall is
                // kept out of the search by having no edges.
                index[z * kSide + x] = static_cast<int32_t>(nodes.size());
                nodes.push_back({Kaim::PathNodeId(1, static_cast<uint32_t>(nodes.size())),
                                 static_cast<float>(x), 0.0f, static_cast<float>(z), 0});
            }
        for (int z = 0; z < kSide; ++z)
            for (int x = 0; x < kSide; ++x) {
                // Each free cell adds the edges that leave it. Its neighbour adds the opposite one
                // on its own turn, so every link exists in both directions.
                if (Wall(x, z)) continue;
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, nz = z + dz;
                        if ((dx == 0 && dz == 0) || nx < 0 || nz < 0 || nx >= kSide || nz >= kSide) continue;
                        // A diagonal step also needs both cells beside it to be free, so no way
                        // cuts a wall's corner. From (23, 79) to (24, 80) is refused because (24,
                        // 79) is wall; the way has to go through (23, 80).
                        if (Wall(nx, nz) || (dx && dz && (Wall(x + dx, z) || Wall(x, z + dz)))) continue;
                        // The cost is the step's length: 1 for a straight step, about 1.414 for a
                        // diagonal.
                        edges.push_back({nodes[index[z * kSide + x]].id, nodes[index[nz * kSide + nx]].id,
                                         std::hypot(static_cast<float>(dx), static_cast<float>(dz)), 0});
                    }
            }
        // The file has two tiles: a first one with a single node and no edges, and the grid as the
        // second. The grid's node ids are made with 1, the same number that is queued for loading
        // below.
        file = std::make_unique<hpd_file::File>(
            "bench_ai_pathfind",
            std::vector<hpd_file::Tile>{{{{Kaim::PathNodeId(0, 0), 50, 0, 50, 1}}, {}}, {nodes, edges}},
            0x99);
        if (!Kaim::InitClassRegistries() || RegisterGameAiClasses() != kGameAiClassCount) return;
        // The order matters: the file is opened, the grid's tile is queued, and the streaming
        // update then has to report exactly one. A failure at any of these stops the set-up.
        if (!graph.LoadHpd(file->path.c_str()) || !graph.QueueRawDataLoad(1) || graph.UpdateStreaming() != 1)
            return;
        // A world whose search budget never ends a slice: the whole search in one update.
        root.AddChildWithText("OneMeter", "1.0");
        root.AddChildWithText("MaxEntity", "4");
        root.AddChildWithText("MaxTeam", "1");
        root.AddChildWithText("Tpf", "8");
        Kaim::CWorldDefinition& time = root.AddChild("TimeMgt");
        for (const char* name :
             {Kaim::CHierarchicalPathFinder::kAStarTask, Kaim::CHierarchicalPathFinder::kFollowPathTask}) {
            // Both tasks carry the same tag and are told apart by the name set on the next line,
            // taken from the path finder's own constants.
            Kaim::CWorldDefinition& task = time.AddChild("Aperiodic");
            task.SetName(name);
            task.AddChildWithText("Priority", "1.0");
            task.AddChildWithText("Tpf", "100000.0");
            task.AddChildWithText("MaxCall", "1000000");
        }
        root.AddChild("GlobalServices");
        if (!world.Create(root)) return;
        entity.world = &world;
        brain.entity = &entity;
        service.SetTag("Service");
        // The path finder is made once the brain has its entity and the entity its world. It gets
        // the graph only after it has initialized.
        pf = std::make_unique<CZorvaPathfinder>(&brain);
        if (!pf->Initialize(service)) return;
        pf->SetPathData(&graph);
        ready = true;
    }
    // The body runs before the members are destroyed, so the path finder and the brain are torn
    // down with no entity set.
    ~OurSide() { brain.entity = nullptr; }
    // One whole search from the start; false when it does not end at the goal.
    bool Search() {
        // The reset and the return to the start make each call a search from scratch instead of a
        // continuation of the last one. The world steps before the update, and a single update
        // must end in PATH_FOUND, which relies on the large task budgets set in the constructor.
        pf->Reset();
        entity.position = {kStart[0], kStart[1], kStart[2]};
        world.Step(1.0f / 30.0f);
        pf->Update({kGoal[0], kGoal[1], kGoal[2]});
        return pf->PathState() == Kaim::PATH_FOUND;
    }
    float PathLength() const {
        float length = 0.0f;
        const Kaim::CHpfPath& path = pf->Path();
        // Lengths are measured in the x-z plane. A path with fewer than two points gives 0, which
        // Agree turns down against a mesh way of any real length.
        for (size_t i = 1; i < path.size(); ++i)
            length += std::hypot(path[i].position.x - path[i - 1].position.x,
                                 path[i].position.z - path[i - 1].position.z);
        return length;
    }
};

// Bakes the same floor and walls into a navigation mesh and searches it. The mesh and the query
// are raw library objects that the destructor frees, so this object must not be copied. When a
// step of the constructor fails, ready stays false and the reason is left in why for Agree to
// report.
struct DetourSide {
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    dtQueryFilter filter;
    dtPolyRef startRef = 0, goalRef = 0;
    float start[3] = {}, goal[3] = {};
    bool ready = false;
    std::string why;

    DetourSide() {
        // The floor and a box for each wall's cells (half a metre either side of the node line).
        std::vector<float> verts;
        std::vector<int> tris;
        auto box = [&](float x0, float z0, float x1, float z1, float h) {
            // Taken before the corners are added, this is the index of the box's first corner.
            // Corners 0 to 3 are the bottom and 4 to 7 the top.
            const int b = static_cast<int>(verts.size() / 3);
            const float c[8][3] = {{x0, 0, z0}, {x1, 0, z0}, {x1, 0, z1}, {x0, 0, z1},
                                   {x0, h, z0}, {x1, h, z0}, {x1, h, z1}, {x0, h, z1}};
            for (auto& v : c)
                verts.insert(verts.end(), {v[0], v[1], v[2]});
            // The winding matters: the top's triangles have to face up, or the slope test would
            // not mark them walkable. The two floor triangles below follow the same order.
            const int faces[12][3] = {{4, 6, 5}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5},
                                      {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}, {0, 2, 1}, {0, 3, 2}};
            for (auto& f : faces)
                tris.insert(tris.end(), {b + f[0], b + f[1], b + f[2]});
        };
        // The floor reaches half a metre past the outermost nodes, from -0.5 to 99.5, so border
        // nodes do not lie on its edge.
        const float lo = -0.5f, hi = kSide - 0.5f;
        verts.insert(verts.end(), {lo, 0, lo, hi, 0, lo, hi, 0, hi, lo, 0, hi});
        tris.insert(tris.end(), {0, 2, 1, 0, 3, 2});
        // One box for each wall cell, 2.5 m high. That is far above the 0.4 m climb, so the wall
        // tops are not joined to the floor.
        for (int x = 0; x < kSide; ++x)
            for (int z = 0; z < kSide; ++z)
                if (Wall(x, z)) box(x - 0.5f, z - 0.5f, x + 0.5f, z + 0.5f, 2.5f);

        // False turns the library's logging and timers off.
        rcContext context(false);
        rcConfig cfg{};
        cfg.cs = 0.25f;
        cfg.ch = 0.2f;
        cfg.walkableSlopeAngle = 45.0f;
        // These are counted in voxels: 9 * 0.2 = 1.8 m of headroom, 2 * 0.2 = 0.4 m of climb and 1
        // * 0.25 = 0.25 m of radius. The navigation data further down repeats them in metres, so a
        // change here or to the cell sizes has to be made there as well.
        cfg.walkableHeight = 9;
        cfg.walkableClimb = 2;
        cfg.walkableRadius = 1;
        cfg.maxEdgeLen = 48;
        cfg.maxSimplificationError = 1.3f;
        // Region sizes are in cells: 64 cells of 0.25 x 0.25 m are 4 square metres, and 400 are
        // 25.
        cfg.minRegionArea = 64;
        cfg.mergeRegionArea = 400;
        cfg.maxVertsPerPoly = 6;
        cfg.detailSampleDist = 1.5f;
        cfg.detailSampleMaxError = 0.2f;
        rcCalcBounds(verts.data(), static_cast<int>(verts.size() / 3), cfg.bmin, cfg.bmax);
        cfg.bmax[1] += 3.0f;
        // The area is 100 m on a side, which at 0.25 m a cell gives 400 x 400 cells.
        rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
        const int nv = static_cast<int>(verts.size() / 3), nt = static_cast<int>(tris.size() / 3);
        rcHeightfield* solid = rcAllocHeightfield();
        rcCompactHeightfield* compact = rcAllocCompactHeightfield();
        rcContourSet* contours = rcAllocContourSet();
        rcPolyMesh* pm = rcAllocPolyMesh();
        rcPolyMeshDetail* detail = rcAllocPolyMeshDetail();
        // Zero is the unwalkable area, and the marking step below changes just the triangles that
        // are flat enough.
        std::vector<unsigned char> areas(static_cast<size_t>(nt), 0);
        bool ok =
            solid && compact && contours && pm && detail &&
            rcCreateHeightfield(&context, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch);
        if (ok) {
            rcMarkWalkableTriangles(&context, cfg.walkableSlopeAngle, verts.data(), nv, tris.data(), nt,
                                    areas.data());
            ok = rcRasterizeTriangles(&context, verts.data(), nv, tris.data(), areas.data(), nt, *solid,
                                      cfg.walkableClimb);
        }
        if (ok) {
            // The order of the filters counts: the first can make spans walkable again, so it has
            // to come before the two that take ledges and low passages away.
            rcFilterLowHangingWalkableObstacles(&context, cfg.walkableClimb, *solid);
            rcFilterLedgeSpans(&context, cfg.walkableHeight, cfg.walkableClimb, *solid);
            rcFilterWalkableLowHeightSpans(&context, cfg.walkableHeight, *solid);
            // Each stage reads what the one before it made, and the chain stops at the first
            // failure. The regions, for instance, need the distance field.
            ok = rcBuildCompactHeightfield(&context, cfg.walkableHeight, cfg.walkableClimb, *solid,
                                           *compact) &&
                 rcErodeWalkableArea(&context, cfg.walkableRadius, *compact) &&
                 rcBuildDistanceField(&context, *compact) &&
                 rcBuildRegions(&context, *compact, 0, cfg.minRegionArea, cfg.mergeRegionArea) &&
                 rcBuildContours(&context, *compact, cfg.maxSimplificationError, cfg.maxEdgeLen, *contours) &&
                 rcBuildPolyMesh(&context, *contours, cfg.maxVertsPerPoly, *pm) &&
                 rcBuildPolyMeshDetail(&context, *pm, *compact, cfg.detailSampleDist,
                                       cfg.detailSampleMaxError, *detail);
        }
        unsigned char* data = nullptr;
        int size = 0;
        if (ok) {
            // The polygon mesh comes with its flags at zero, and the default query filter passes
            // only polygons with some flag set. Without this no polygon could be found or crossed.
            for (int i = 0; i < pm->npolys; ++i)
                pm->flags[i] = 1;
            dtNavMeshCreateParams p{};
            p.verts = pm->verts;
            p.vertCount = pm->nverts;
            p.polys = pm->polys;
            p.polyAreas = pm->areas;
            p.polyFlags = pm->flags;
            p.polyCount = pm->npolys;
            p.nvp = pm->nvp;
            p.detailMeshes = detail->meshes;
            p.detailVerts = detail->verts;
            p.detailVertsCount = detail->nverts;
            p.detailTris = detail->tris;
            p.detailTriCount = detail->ntris;
            p.walkableHeight = 1.8f;
            p.walkableRadius = 0.25f;
            p.walkableClimb = 0.4f;
            rcVcopy(p.bmin, pm->bmin);
            rcVcopy(p.bmax, pm->bmax);
            p.cs = cfg.cs;
            p.ch = cfg.ch;
            p.buildBvTree = true;
            // This packs the mesh into a single block of its own, so the intermediate objects can
            // be freed straight after.
            ok = dtCreateNavMeshData(&p, &data, &size);
        }
        // Reached after success and failure alike, so the constructor has no return above this
        // point. The free functions accept null for an object that was not allocated.
        rcFreeHeightField(solid);
        rcFreeCompactHeightfield(compact);
        rcFreeContourSet(contours);
        rcFreePolyMesh(pm);
        rcFreePolyMeshDetail(detail);
        if (!ok) {
            why = "the mesh builder could not bake the area";
            return;
        }
        mesh = dtAllocNavMesh();
        query = dtAllocNavMeshQuery();
        // With DT_TILE_FREE_DATA the mesh takes over the data block and frees it with itself. The
        // query gets room for 65535 search nodes.
        if (!mesh || dtStatusFailed(mesh->init(data, size, DT_TILE_FREE_DATA)) ||
            dtStatusFailed(query->init(mesh, 65535))) {
            why = "the navigation library refused the baked mesh";
            return;
        }
        // Half sizes of the box searched around each point. A reference that stays 0 means no
        // polygon was found in it. The points found on the mesh, and not the raw start and goal,
        // are what the searches use.
        const float extents[3] = {1.0f, 2.0f, 1.0f};
        query->findNearestPoly(kStart, extents, &filter, &startRef, start);
        query->findNearestPoly(kGoal, extents, &filter, &goalRef, goal);
        if (!startRef || !goalRef) {
            why = "the start or the goal is off the baked mesh";
            return;
        }
        ready = true;
    }
    ~DetourSide() {
        // The query refers to the mesh, so it goes first. Both calls accept the null left by a
        // failed bake.
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }
    // findPath, then the straight path's length; -1 when the way does not reach the goal's polygon.
    int polys = 0;
    dtPolyRef path[4096];
    float Search(int* touched) {
        // The polygons and their count stay in the members for StraightLength to read. The count
        // passed back is of nodes the search took from its pool, and it is set whether or not the
        // goal was reached.
        query->findPath(startRef, goalRef, start, goal, &filter, path, &polys, 4096);
        *touched = query->getNodePool()->getNodeCount();
        // When the goal cannot be reached, findPath still gives the way to the nearest polygon it
        // found, so the last polygon has to be compared with the goal's. The empty case is tested
        // first, as there is no last polygon then. On success the result is 0, and only its sign
        // carries meaning.
        if (polys == 0 || path[polys - 1] != goalRef) return -1.0f;
        return 0.0f;
    }
    float StraightLength() {
        static float points[3 * 512];
        int count = 0;
        // Works on the polygons of the last Search and needs one that succeeded. At most 512
        // corners are kept.
        query->findStraightPath(start, goal, path, polys, points, nullptr, nullptr, &count, 512);
        float length = 0.0f;
        for (int i = 1; i < count; ++i)
            length += std::hypot(points[3 * i] - points[3 * i - 3], points[3 * i + 2] - points[3 * i - 1]);
        return length;
    }
};

OurSide& Ours() {
    // Built on first use and shared by every later call, so the graph, the world and the path
    // finder are set up once, outside the timed loops.
    static OurSide side;
    return side;
}
DetourSide& Theirs() {
    static DetourSide side;
    return side;
}

// Both sides find the way and agree on its length, or neither is measured.
bool Agree(benchmark::State& state) {
    OurSide& ours = Ours();
    DetourSide& theirs = Theirs();
    if (!ours.ready) {
        state.SkipWithError("the path finder could not be made on the grid");
        return false;
    }
    if (!theirs.ready) {
        state.SkipWithError(theirs.why.c_str());
        return false;
    }
    int touched = 0;
    // The two searches do more than check: they leave behind the ways whose lengths are compared
    // below.
    if (!ours.Search()) {
        state.SkipWithError("the path finder finds no way across the grid");
        return false;
    }
    if (theirs.Search(&touched) < 0.0f) {
        state.SkipWithError("findPath finds no way across the baked mesh");
        return false;
    }
    // For a mesh way of 300 m the grid's may be 291 to 330 m. Steps in eight directions make a way
    // up to about 8 % longer than a straight line, which the upper bound leaves room for. Written
    // as a negated test, it also turns down a length that is not a number.
    const float a = ours.PathLength(), b = theirs.StraightLength();
    if (!(a >= 0.97f * b && a <= 1.10f * b)) {
        state.SkipWithError(("the ways disagree: " + std::to_string(a) + " m on the grid, " +
                             std::to_string(b) + " m on the mesh")
                                .c_str());
        return false;
    }
    return true;
}

void BM_PathFinderSearch(benchmark::State& state) {
    if (!Agree(state)) return;
    OurSide& ours = Ours();
    int64_t expansions = 0;
    for (auto _ : state) {
        ours.Search();
        expansions += ours.pf->SearchExpansions();
    }
    // The items are expansions and not searches, so the rate does not depend on how many nodes one
    // search needs.
    state.SetItemsProcessed(expansions);
    // kIsRate divides by the seconds measured, so a count in thousands comes out per millisecond:
    // 5 000 000 expansions in 2 s are 5000 / 2 = 2500.
    state.counters["expansions_per_ms"] =
        benchmark::Counter(static_cast<double>(expansions) / 1000.0, benchmark::Counter::kIsRate);
}

void BM_DetourFindPath(benchmark::State& state) {
    if (!Agree(state)) return;
    DetourSide& theirs = Theirs();
    int64_t touchedAll = 0;
    for (auto _ : state) {
        int touched = 0;
        theirs.Search(&touched);
        touchedAll += touched;
    }
    // These are nodes touched, which include some that were reached but never expanded, so the two
    // rates do not count quite the same thing.
    state.SetItemsProcessed(touchedAll);
    state.counters["expansions_per_ms"] =
        benchmark::Counter(static_cast<double>(touchedAll) / 1000.0, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PathFinderSearch);
BENCHMARK(BM_DetourFindPath);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_PathFinderSearch", "BM_DetourFindPath"}}, {"expansions_per_ms"});
    benchmark::Shutdown();
    return 0;
}
