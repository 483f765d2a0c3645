// The walkable mesh's tests and the graph's searches on the demo's staged path data: 100k point, segment
// and trace tests through the game's wrapper against the navigation library's bare query making the same
// calls; the node under a point against a linear scan of the loaded nodes; a whole cheapest-first walk of
// the graph with each handle strategy against a plain priority-queue walk of the same nodes and edges.
#include <benchmark/benchmark.h>

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <queue>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/settings.h"
#include "engine/ai/class_registry.h"
#include "engine/ai/nav/ai_mesh.h"
#include "engine/ai/nav/graph_traversal.h"
#include "engine/ai/nav/hierarchical_graph.h"
#include "engine/ai/nav/path_data_format.h"
#include "engine/ai/system_interface.h"
#include "engine/ai/world_definition.h"

namespace {

// The benchmark loops wrap their index at this number, so they may run any number of iterations
// without leaving from and to. Agrees reads the first 10000 pairs, so it can't go below that.
constexpr int kTests = 100000;

// Looks for game-root beside the running program and then in each folder above it: for
// /a/b/bin/prog it tries /a/b/bin, /a/b and /a. The filesystem root itself is not tried. An empty
// path means nothing was found, and the fixture then ends the program with a message.
std::filesystem::path GameRoot() {
    std::error_code error;
    // With an error code passed, a link that can't be read gives an empty path instead of
    // throwing; the loop is then skipped and the result is empty.
    std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
        if (std::filesystem::exists(dir / "game-root" / "zorvaEPDFHUMAN.DMS")) return dir / "game-root";
    return {};
}

// A file that can't be opened yields an empty vector rather than an error, so a failure shows only
// when the bytes are parsed.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The rawData callback in LoadGraph captures nothing, so it reaches the file's bytes through this
// global. It hands out pointers into the buffer, so refilling or clearing it would leave them
// dangling.
std::vector<uint8_t> g_hpd;

// Counts every visit; never stops.
struct Counting final : Kaim::CHierarchicalGraphTraversal {
    // The walks here are plain locals, not objects made by class name, so there is no metaclass to
    // give.
    const Kaim::CMetaClass* GetMetaClass() const override { return nullptr; }
    // Adds up over every Start of the same object; Walk sets it back to 0 after its trial walk so
    // that only timed visits are counted.
    uint64_t visited = 0;
    bool VisitNode() override {
        ++visited;
        return true;
    }
};

// Holds both sides of each comparison: the same .DMS bytes feed the wrapper's mesh and a mesh set
// up by hand in Detour, so a difference in time comes from the code and not the data. Any load
// failure ends the process, since no benchmark could give a figure without the data.
struct Fixture {
    Kaim::CAiMeshData mesh;
    // Both raw Detour objects belong to the fixture and are freed in its destructor.
    dtNavMesh* bareMesh = dtAllocNavMesh();
    dtNavMeshQuery* bare = dtAllocNavMeshQuery();
    // Left as Detour builds it: a polygon passes when it has any flag set, and no flag excludes
    // it.
    dtQueryFilter filter;
    Kaim::CHierarchicalGraph graph{"EPDFHUMAN", true};
    // from[i] and to[i] make one segment or trace; the point tests and the node look-ups use from
    // alone.
    std::vector<Kaim::CMeshVec> from, to;

    Fixture() {
        const std::filesystem::path root = GameRoot();
        if (root.empty()) {
            std::fprintf(stderr, "no game-root with zorvaEPDFHUMAN.DMS above this program\n");
            std::exit(1);
        }
        const std::vector<uint8_t> dms = ReadBytes(root / "zorvaEPDFHUMAN.DMS");
        if (!mesh.Load(dms.data(), dms.size(), "EPDFHUMAN")) std::exit(1);
        Kaim::CDmsParams p;
        std::vector<Kaim::CDmsTile> tiles;
        // Splits the bytes the wrapper has just loaded into mesh parameters and tiles, which are
        // then added to the bare mesh one by one.
        if (!Kaim::ReadDms(dms.data(), dms.size(), &p, &tiles, nullptr)) std::exit(1);
        dtNavMeshParams params{};
        std::memcpy(params.orig, p.origin, sizeof(params.orig));
        params.tileWidth = p.tileWidth;
        params.tileHeight = p.tileHeight;
        params.maxTiles = static_cast<int>(p.maxTiles);
        params.maxPolys = static_cast<int>(p.maxPolys);
        if (dtStatusFailed(bareMesh->init(&params))) std::exit(1);
        for (Kaim::CDmsTile& t : tiles) {
            // DT_TILE_FREE_DATA makes the mesh release the tile with dtFree, so the buffer must
            // come from dtAlloc. The bytes are copied because t.data belongs to the local vector
            // and goes away with it at the end of the constructor.
            auto* data = static_cast<unsigned char*>(dtAlloc(t.data.size(), DT_ALLOC_PERM));
            std::memcpy(data, t.data.data(), t.data.size());
            if (dtStatusFailed(
                    bareMesh->addTile(data, static_cast<int>(t.data.size()), DT_TILE_FREE_DATA, 0, nullptr)))
                std::exit(1);
        }
        // 2048 sizes the node pool for path searches; the nearest-polygon and ray calls made here
        // don't draw on it.
        if (dtStatusFailed(bare->init(bareMesh, 2048))) std::exit(1);
        LoadGraph(root / "zorvaEPDFHUMAN.HPD");
        // Points over the AI yard and about it.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> x(70.0f, 110.0f), z(0.0f, 40.0f);
        for (int i = 0; i < kTests; ++i) {
            // Braces evaluate from left to right, so x is drawn before z and the order of random
            // numbers is settled. The height stays at 0.1.
            from.push_back({x(random), 0.1f, z(random)});
            to.push_back({x(random), 0.1f, z(random)});
        }
    }
    // The query keeps a pointer to the mesh, so it is freed first; freeing the mesh also releases
    // the tiles it was given.
    ~Fixture() {
        dtFreeNavMeshQuery(bare);
        dtFreeNavMesh(bareMesh);
    }
    // The graph reads the file through the interface's file entries and takes each tile's item from it.
    void LoadGraph(const std::filesystem::path& path) {
        // The steps depend on each other: the bytes must be in g_hpd before a callback can search
        // them, the callbacks must be installed before the graph opens its file, and the entry
        // table must be read before its keys can be queued.
        g_hpd = ReadBytes(path);
        // Starts from a copy of the current interface, so the entries not replaced below keep
        // their values.
        Kaim::SystemInterface sys = Kaim::GetSystemInterface();
        sys.fileOpen = [](const char* name, const char* mode) -> void* { return std::fopen(name, mode); };
        sys.fileClose = [](void* f) { return std::fclose(static_cast<FILE*>(f)); };
        sys.fileRead = [](void* b, size_t s, size_t c, void* f) {
            return std::fread(b, s, c, static_cast<FILE*>(f));
        };
        sys.fileSeek = [](void* f, long o, int w) { return std::fseek(static_cast<FILE*>(f), o, w); };
        sys.fileTell = [](void* f) { return std::ftell(static_cast<FILE*>(f)); };
        // Any name gets the same index; the look-up below goes by key and size alone.
        sys.familyIndex = [](const char*) -> uint32_t { return 1; };
        // Returns false only when the header can't be read. A readable file without the wanted
        // item returns true with *found left at 0, so a caller must look at both. The header and
        // entries are parsed again on each call.
        sys.rawData = [](uint32_t, uint32_t key, uint32_t expected, const void** payload, uint32_t, uint32_t,
                         uint8_t* found) {
            Kaim::CHpdHeader header;
            std::vector<Kaim::CHpdEntry> entries;
            *found = 0;
            if (!Kaim::ReadHpdHeader(g_hpd.data(), g_hpd.size(), g_hpd.size(), &header, &entries, nullptr))
                return false;
            // Key and size must both match. Offsets count from the end of the entry table, so with
            // 10 entries an offset of 0 is the byte after the tenth entry. The loop doesn't stop
            // at a match, so of two equal entries the last one wins.
            for (const Kaim::CHpdEntry& e : entries)
                if (e.key == key && e.size == expected) {
                    *payload =
                        g_hpd.data() + Kaim::kHpdHeaderSize + Kaim::kHpdEntrySize * entries.size() + e.offset;
                    *found = 1;
                }
            return true;
        };
        Kaim::InstallSystemInterface(sys);
        if (!graph.LoadHpd(path.c_str())) std::exit(1);
        // Its mesh lets a walk start from a point that sees a node.
        std::filesystem::path dms = path;
        // replace_extension changes the path it is called on, hence the copy: zorvaEPDFHUMAN.HPD
        // becomes zorvaEPDFHUMAN.DMS.
        if (!graph.LoadDms(dms.replace_extension(".DMS").c_str())) std::exit(1);
        // An entry with key 0 is passed over and never queued.
        for (uint32_t i = 0; i < graph.EntryCount(); ++i)
            if (graph.Entry(i).key != 0 && !graph.QueueRawDataLoad(graph.Entry(i).key)) std::exit(1);
        // Expects one less than the number of entries, which allows for exactly one entry with key
        // 0: 10 entries must give 9. Anything else ends the program, so no benchmark runs on a
        // partly loaded graph.
        if (graph.UpdateStreaming() != static_cast<int32_t>(graph.EntryCount()) - 1) std::exit(1);
    }
};

// Half sizes of the box searched for a polygon, taken from the wrapper's own constants so that
// both sides look equally far.
const float kHalf[3] = {Kaim::CAiMeshData::kSearchHalfXZ, Kaim::CAiMeshData::kSearchHalfY,
                        Kaim::CAiMeshData::kSearchHalfXZ};

// The navigation library's bare query making the wrapper's calls, with its rules written out here.
bool BarePoint(const Fixture& f, const Kaim::CMeshVec& p) {
    dtPolyRef ref = 0;
    float nearest[3], closest[3];
    // Leaves ref at 0 when no polygon is in reach. Passing &p.x relies on x, y and z lying next to
    // each other as three floats.
    f.bare->findNearestPoly(&p.x, kHalf, &f.filter, &ref, nearest);
    // The box search goes by polygon bounds, so the polygon found may still be too far away. The
    // distance is measured on the ground only, which narrows the square box to a circle of radius
    // kHalf[0]; height is limited by the box alone.
    return ref && !dtStatusFailed(f.bare->closestPointOnPoly(ref, &p.x, closest, nullptr)) &&
           std::hypot(closest[0] - p.x, closest[2] - p.z) <= kHalf[0];
}

// The cast from the polygon under a toward b: its t, or -1 when a has none.
float BareCast(const Fixture& f, const Kaim::CMeshVec& a, const float* b, float* start) {
    // raycast lists the polygons it crosses in path, which nobody reads here. A ray crossing more
    // than 64 still succeeds in Detour and its t stays valid.
    dtPolyRef ref = 0, path[64];
    float t = 0.0f, normal[3];
    int count = 0;
    // start receives the nearest point on the mesh, and the ray leaves from there rather than from
    // a itself. Without a polygon start isn't usable, so callers must check for -1 before reading
    // it.
    f.bare->findNearestPoly(&a.x, kHalf, &f.filter, &ref, start);
    if (!ref || dtStatusFailed(f.bare->raycast(ref, start, b, &f.filter, &t, normal, path, &count, 64)))
        return -1.0f;
    return t;
}

bool BareSegment(const Fixture& f, const Kaim::CMeshVec& a, const Kaim::CMeshVec& b) {
    float start[3];
    // Detour sets t to FLT_MAX when the ray reaches its end and to a fraction when it meets a
    // wall, so 0.4 is a wall 40% of the way along. The -1 for a missing start polygon also comes
    // out as false.
    return BareCast(f, a, &b.x, start) > 1.0f;
}

// Cast past b by the radius; the reach is b when the way is clear, else where the wall was met.
bool BareTrace(const Fixture& f, const Kaim::CMeshVec& a, const Kaim::CMeshVec& b, float radius,
               Kaim::CMeshVec* reach) {
    const float d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // For points 4 apart and a radius of 0.4 the factor is 1 + 0.401 / 4 = 1.10025, which puts the
    // end 0.401 past b. Equal points have no direction to stretch, and the 1 avoids dividing by
    // zero.
    const float stretch = length > 0.0f ? 1.0f + (radius + 0.001f) / length : 1.0f;
    const float end[3] = {a.x + d[0] * stretch, a.y + d[1] * stretch, a.z + d[2] * stretch};
    float start[3];
    const float t = BareCast(f, a, end, start);
    // No polygon under a: the trace fails and reach is left untouched.
    if (t < 0.0f) return false;
    // A clear way gives b and not the stretched end. A wall met in the added stretch counts as
    // met.
    if (t > 1.0f) {
        *reach = b;
    } else {
        *reach = {start[0] + (end[0] - start[0]) * t, start[1] + (end[1] - start[1]) * t,
                  start[2] + (end[2] - start[2]) * t};
    }
    // True says that the trace had a place to start, not that the way was clear; that shows only
    // in reach.
    return true;
}

// How many of the first `count` tests the wrapper answers otherwise than the bare query: a comparison is
// only worth its figure when both sides give the same answers.
int Disagreements(const Fixture& f, int count) {
    // Each index makes three tests, a point, a segment and a trace, and each can add 1. count must
    // not exceed kTests.
    int wrong = 0;
    for (int i = 0; i < count; ++i) {
        wrong += f.mesh.TestPoint(f.from[i], nullptr) != BarePoint(f, f.from[i]);
        wrong += f.mesh.TestSegment(f.from[i], f.to[i], nullptr) != BareSegment(f, f.from[i], f.to[i]);
        Kaim::CMeshVec ours{}, theirs{};
        const bool a = f.mesh.Trace(f.from[i], f.to[i], 0.4f, &ours);
        const bool b = BareTrace(f, f.from[i], f.to[i], 0.4f, &theirs);
        // Reach points are compared only when both traces succeed, each coordinate to within
        // 0.001. When both fail they agree, whatever the points hold.
        wrong +=
            a != b || (a && (std::fabs(ours.x - theirs.x) > 0.001f || std::fabs(ours.y - theirs.y) > 0.001f ||
                             std::fabs(ours.z - theirs.z) > 0.001f));
    }
    return wrong;
}

// Built on the first call and kept until the program ends. Benchmarks call it before their timed
// loop, so loading is not part of a figure.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// Checked once, by the first wrapper benchmark that runs.
bool Agrees(benchmark::State& state) {
    // 10000 indices at three tests each make the 30000 in the message, so the two numbers must
    // change together. The static result makes every wrapper benchmark skip alike once the sides
    // disagree.
    static const int wrong = Disagreements(Shared(), 10000);
    if (wrong == 0) return true;
    state.SkipWithError(
        ("the wrapper and the bare query disagree on " + std::to_string(wrong) + " of 30000 tests").c_str());
    return false;
}

void BM_WrapperPoint(benchmark::State& state) {
    Fixture& f = Shared();
    // Comes before the loop, so the check isn't timed. After an error has been set the benchmark
    // must return without a result.
    if (!Agrees(state)) return;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.mesh.TestPoint(f.from[i], nullptr));
        // Steps through the prepared points in order, so that no random numbers are drawn inside
        // the timed loop.
        i = (i + 1) % kTests;
    }
    state.SetItemsProcessed(state.iterations());
}

// Has no check of its own; a disagreement is reported by the wrapper's benchmark.
void BM_BarePoint(benchmark::State& state) {
    Fixture& f = Shared();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BarePoint(f, f.from[i]));
        i = (i + 1) % kTests;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_WrapperSegment(benchmark::State& state) {
    Fixture& f = Shared();
    if (!Agrees(state)) return;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.mesh.TestSegment(f.from[i], f.to[i], nullptr));
        i = (i + 1) % kTests;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BareSegment(benchmark::State& state) {
    Fixture& f = Shared();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BareSegment(f, f.from[i], f.to[i]));
        i = (i + 1) % kTests;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_WrapperTrace(benchmark::State& state) {
    Fixture& f = Shared();
    if (!Agrees(state)) return;
    size_t i = 0;
    for (auto _ : state) {
        Kaim::CMeshVec reach;
        benchmark::DoNotOptimize(f.mesh.Trace(f.from[i], f.to[i], 0.4f, &reach));
        // The written point is kept alive as well as the result, so the compiler can't drop the
        // work of computing it.
        benchmark::DoNotOptimize(reach);
        i = (i + 1) % kTests;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BareTrace(benchmark::State& state) {
    Fixture& f = Shared();
    size_t i = 0;
    for (auto _ : state) {
        Kaim::CMeshVec reach;
        benchmark::DoNotOptimize(BareTrace(f, f.from[i], f.to[i], 0.4f, &reach));
        benchmark::DoNotOptimize(reach);
        i = (i + 1) % kTests;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_NodeUnder(benchmark::State& state) {
    Fixture& f = Shared();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.graph.NodeUnder(f.from[i]));
        i = (i + 1) % kTests;
    }
    state.SetItemsProcessed(state.iterations());
}

// Every node of the loaded keys looked at in turn, with the same rule.
void BM_LinearNodeScan(benchmark::State& state) {
    Fixture& f = Shared();
    // The nodes are copied into one block before timing, so the scan itself pays for no look-ups
    // by id. FindNode's result is used unchecked because each id comes from a loaded key and an
    // index below its node count.
    std::vector<Kaim::CPathNode> nodes;
    for (int32_t k = 0; k < f.graph.LoadedKeyCount(); ++k) {
        const uint32_t key = f.graph.LoadedKey(k);
        for (uint32_t n = 0; n < f.graph.KeyNodeCount(key); ++n)
            nodes.push_back(*f.graph.FindNode(Kaim::PathNodeId(key, n)));
    }
    const float height = f.graph.Header().agentHeight;
    size_t i = 0;
    for (auto _ : state) {
        const Kaim::CMeshVec& p = f.from[i];
        const Kaim::CPathNode* best = nullptr;
        float bestD2 = 0.0f;
        for (const Kaim::CPathNode& n : nodes) {
            const float dx = n.x - p.x, dy = n.y - p.y, dz = n.z - p.z;
            // A node counts within 2 units on the ground (4.0 is 2 squared), at most 0.5 above the
            // point and at most the agent's height below it. For a point at height 0.1, a node at
            // 0.5 may count and one at 0.7 may not.
            if (dx * dx + dz * dz > 4.0f || n.y > p.y + 0.5f || n.y < p.y - height) continue;
            const float d2 = dx * dx + dy * dy + dz * dz;
            // Nearest in all three axes; of two equally near nodes the first one stays.
            if (!best || d2 < bestD2) {
                best = &n;
                bestD2 = d2;
            }
        }
        benchmark::DoNotOptimize(best);
        i = (i + 1) % kTests;
    }
    state.SetItemsProcessed(state.iterations());
}

// The plain walk's graph: the loaded nodes' edges by node id, and the node the traversal starts at.
struct PlainGraph {
    // Maps a node to its targets and edge lengths. A node without outgoing edges has no entry, so
    // look-ups must allow for a miss.
    std::unordered_map<uint32_t, std::vector<std::pair<uint32_t, float>>> edges;
    uint32_t first = 0;
};

const PlainGraph& Plain() {
    static const PlainGraph plain = [] {
        Fixture& f = Shared();
        PlainGraph g;
        for (int32_t k = 0; k < f.graph.LoadedKeyCount(); ++k) {
            const uint32_t key = f.graph.LoadedKey(k);
            for (uint32_t n = 0; n < f.graph.KeyNodeCount(key); ++n) {
                const Kaim::CPathEdge* out[64];
                const uint32_t id = Kaim::PathNodeId(key, n);
                const int32_t count = f.graph.EdgesFrom(id, out, 64);
                for (int32_t e = 0; e < count; ++e)
                    g.edges[id].push_back({out[e]->to, out[e]->length});
            }
        }
        // Lets the real traversal choose the start node by taking one step from the start point,
        // so the plain walk need not repeat that choice.
        Counting probe;
        Kaim::InitClassRegistries();
        Kaim::CWorldDefinition configuration;
        configuration.SetTag("Traversal");
        if (!probe.Initialize(configuration)) std::exit(1);
        // Must be the same point as start in Walk; another one could begin the two walks at
        // different nodes and make their visit counts differ.
        if (!probe.Start(f.graph, Kaim::CMeshVec{84.0f, 0.1f, 19.0f}, nullptr)) std::exit(1);
        probe.Advance(1);
        g.first = probe.CurrentNodeId();
        return g;
    }();
    return plain;
}

// The standard priority queue and hash map over the same nodes and edges, within the same distance: the
// nodes it settles.
uint64_t PlainWalk(const PlainGraph& g) {
    uint64_t visited = 0;
    std::unordered_map<uint32_t, float> best{{g.first, 0.0f}};
    // std::greater turns the queue round so that the lowest cost is on top; equal costs go by the
    // lower id.
    std::priority_queue<std::pair<float, uint32_t>, std::vector<std::pair<float, uint32_t>>, std::greater<>>
        open;
    open.push({0.0f, g.first});
    while (!open.empty()) {
        const auto [cost, id] = open.top();
        open.pop();
        // The queue can't lower a cost already in it, so a cheaper way to a node pushes it again
        // and the dearer copy is dropped here. A node pushed at 7 and then at 5 settles at 5, and
        // the 7 is skipped later.
        if (cost > best[id]) continue;
        ++visited;
        const auto out = g.edges.find(id);
        if (out == g.edges.end()) continue;
        for (const auto& [to, length] : out->second) {
            const float next = cost + length;
            auto it = best.find(to);
            // The limit must match the MaxDistance text in Walk. A total of exactly 500 is kept;
            // 498 + 3 = 501 is not. An equal cost isn't pushed again, so a node settles only once.
            if (next > 500.0f || (it != best.end() && it->second <= next)) continue;
            best[to] = next;
            open.push({next, to});
        }
    }
    return visited;
}

// Shared body of the two walk benchmarks, which differ only in the class name put into the
// configuration.
void Walk(benchmark::State& state, const char* strategy) {
    Fixture& f = Shared();
    const uint64_t plainVisits = PlainWalk(Plain());
    Kaim::InitClassRegistries();
    Kaim::CWorldDefinition configuration;
    configuration.SetTag("Traversal");
    configuration.SetName("Walk");
    configuration.AddChildWithText("MaxDistance", "500");
    configuration.AddChild("HandleStrategy").AddChildWithText("Class", strategy);
    Counting walk;
    if (!walk.Initialize(configuration)) std::exit(1);
    const Kaim::CMeshVec start{84.0f, 0.1f, 19.0f};
    // One walk first: it must settle the nodes the plain walk does, or the figures compare unlike work.
    if (!walk.Start(f.graph, start, nullptr)) std::exit(1);
    while (walk.Advance(1024)) {
    }
    // Compares how many nodes were visited, not which ones.
    if (walk.visited != plainVisits) {
        state.SkipWithError(("the walk visits " + std::to_string(walk.visited) + " nodes, the plain walk " +
                             std::to_string(plainVisits))
                                .c_str());
        return;
    }
    walk.visited = 0;
    for (auto _ : state) {
        // The result needs no check: the trial walk has already started with the same arguments.
        walk.Start(f.graph, start, nullptr);
        while (walk.Advance(1024)) {
        }
    }
    // Counts nodes over all iterations, as BM_PlainDijkstra does, so both report nodes per second.
    state.SetItemsProcessed(static_cast<int64_t>(walk.visited));
}
void BM_WalkFlat(benchmark::State& state) {
    Walk(state, "CHierarchicalFlatHandleStrategy");
}
void BM_WalkSimple(benchmark::State& state) {
    Walk(state, "CHierarchicalSimpleHandleStrategy");
}

// PlainWalk makes a new queue and cost map each time, so their allocations are part of this
// figure.
void BM_PlainDijkstra(benchmark::State& state) {
    const PlainGraph& g = Plain();
    uint64_t visited = 0;
    for (auto _ : state)
        visited += PlainWalk(g);
    state.SetItemsProcessed(static_cast<int64_t>(visited));
}

BENCHMARK(BM_WrapperPoint);
BENCHMARK(BM_BarePoint);
BENCHMARK(BM_WrapperSegment);
BENCHMARK(BM_BareSegment);
BENCHMARK(BM_WrapperTrace);
BENCHMARK(BM_BareTrace);
BENCHMARK(BM_NodeUnder);
BENCHMARK(BM_LinearNodeScan);
BENCHMARK(BM_WalkFlat);
BENCHMARK(BM_WalkSimple);
BENCHMARK(BM_PlainDijkstra);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The pairs are matched by name, so each string must equal the name of a benchmark registered
    // above.
    bench::RunBothSettings({{"BM_WrapperPoint", "BM_BarePoint"},
                            {"BM_WrapperSegment", "BM_BareSegment"},
                            {"BM_WrapperTrace", "BM_BareTrace"},
                            {"BM_NodeUnder", "BM_LinearNodeScan"},
                            {"BM_WalkFlat", "BM_PlainDijkstra"},
                            {"BM_WalkSimple", "BM_PlainDijkstra"}});
    benchmark::Shutdown();
    return 0;
}
