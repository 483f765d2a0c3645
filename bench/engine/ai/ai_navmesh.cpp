// The walkable mesh's tests and the graph's searches on the demo's staged path data: 100k point, segment
// and trace tests through the game's wrapper against the navigation library's bare query making the same
// calls; the node under a point against a linear scan of the loaded nodes; a whole cheapest-first walk of
// the graph with each handle strategy against a plain priority-queue walk of the same nodes and edges.
#include <benchmark/benchmark.h>

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <queue>
#include <random>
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

constexpr int kTests = 100000;

std::filesystem::path GameRoot() {
    std::error_code error;
    std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
        if (std::filesystem::exists(dir / "game-root" / "zorvaEPDFHUMAN.DMS")) return dir / "game-root";
    return {};
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> g_hpd;

// Counts every visit; never stops.
struct Counting final : Kaim::CHierarchicalGraphTraversal {
    const Kaim::CMetaClass* GetMetaClass() const override { return nullptr; }
    uint64_t visited = 0;
    bool VisitNode() override {
        ++visited;
        return true;
    }
};

struct Fixture {
    Kaim::CAiMeshData mesh;
    dtNavMesh* bareMesh = dtAllocNavMesh();
    dtNavMeshQuery* bare = dtAllocNavMeshQuery();
    dtQueryFilter filter;
    Kaim::CHierarchicalGraph graph{"EPDFHUMAN", true};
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
        if (!Kaim::ReadDms(dms.data(), dms.size(), &p, &tiles, nullptr)) std::exit(1);
        dtNavMeshParams params{};
        std::memcpy(params.orig, p.origin, sizeof(params.orig));
        params.tileWidth = p.tileWidth;
        params.tileHeight = p.tileHeight;
        params.maxTiles = static_cast<int>(p.maxTiles);
        params.maxPolys = static_cast<int>(p.maxPolys);
        if (dtStatusFailed(bareMesh->init(&params))) std::exit(1);
        for (Kaim::CDmsTile& t : tiles) {
            auto* data = static_cast<unsigned char*>(dtAlloc(t.data.size(), DT_ALLOC_PERM));
            std::memcpy(data, t.data.data(), t.data.size());
            if (dtStatusFailed(
                    bareMesh->addTile(data, static_cast<int>(t.data.size()), DT_TILE_FREE_DATA, 0, nullptr)))
                std::exit(1);
        }
        if (dtStatusFailed(bare->init(bareMesh, 2048))) std::exit(1);
        LoadGraph(root / "zorvaEPDFHUMAN.HPD");
        // Points over the AI yard and about it.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> x(70.0f, 110.0f), z(0.0f, 40.0f);
        for (int i = 0; i < kTests; ++i) {
            from.push_back({x(random), 0.1f, z(random)});
            to.push_back({x(random), 0.1f, z(random)});
        }
    }
    ~Fixture() {
        dtFreeNavMeshQuery(bare);
        dtFreeNavMesh(bareMesh);
    }
    // The graph reads the file through the interface's file entries and takes each tile's item from it.
    void LoadGraph(const std::filesystem::path& path) {
        g_hpd = ReadBytes(path);
        Kaim::SystemInterface sys = Kaim::GetSystemInterface();
        sys.fileOpen = [](const char* name, const char* mode) -> void* { return std::fopen(name, mode); };
        sys.fileClose = [](void* f) { return std::fclose(static_cast<FILE*>(f)); };
        sys.fileRead = [](void* b, size_t s, size_t c, void* f) {
            return std::fread(b, s, c, static_cast<FILE*>(f));
        };
        sys.fileSeek = [](void* f, long o, int w) { return std::fseek(static_cast<FILE*>(f), o, w); };
        sys.fileTell = [](void* f) { return std::ftell(static_cast<FILE*>(f)); };
        sys.familyIndex = [](const char*) -> uint32_t { return 1; };
        sys.rawData = [](uint32_t, uint32_t key, uint32_t expected, const void** payload, uint32_t, uint32_t,
                         uint8_t* found) {
            Kaim::CHpdHeader header;
            std::vector<Kaim::CHpdEntry> entries;
            *found = 0;
            if (!Kaim::ReadHpdHeader(g_hpd.data(), g_hpd.size(), g_hpd.size(), &header, &entries, nullptr))
                return false;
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
        if (!graph.LoadDms(dms.replace_extension(".DMS").c_str())) std::exit(1);
        for (uint32_t i = 0; i < graph.EntryCount(); ++i)
            if (graph.Entry(i).key != 0 && !graph.QueueRawDataLoad(graph.Entry(i).key)) std::exit(1);
        if (graph.UpdateStreaming() != static_cast<int32_t>(graph.EntryCount()) - 1) std::exit(1);
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_WrapperPoint(benchmark::State& state) {
    Fixture& f = Shared();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.mesh.TestPoint(f.from[i], nullptr));
        i = (i + 1) % kTests;
    }
    state.SetItemsProcessed(state.iterations());
}

const float kHalf[3] = {Kaim::CAiMeshData::kSearchHalfXZ, Kaim::CAiMeshData::kSearchHalfY,
                        Kaim::CAiMeshData::kSearchHalfXZ};

void BM_BarePoint(benchmark::State& state) {
    Fixture& f = Shared();
    size_t i = 0;
    for (auto _ : state) {
        dtPolyRef ref = 0;
        float nearest[3], closest[3];
        f.bare->findNearestPoly(&f.from[i].x, kHalf, &f.filter, &ref, nearest);
        bool stands = false;
        if (ref && !dtStatusFailed(f.bare->closestPointOnPoly(ref, &f.from[i].x, closest, nullptr)))
            stands = std::hypot(closest[0] - f.from[i].x, closest[2] - f.from[i].z) <= kHalf[0];
        benchmark::DoNotOptimize(stands);
        i = (i + 1) % kTests;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_WrapperSegment(benchmark::State& state) {
    Fixture& f = Shared();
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
        dtPolyRef ref = 0, path[64];
        float nearest[3], t = 0.0f, normal[3];
        int count = 0;
        f.bare->findNearestPoly(&f.from[i].x, kHalf, &f.filter, &ref, nearest);
        bool clear = false;
        if (ref && !dtStatusFailed(
                       f.bare->raycast(ref, nearest, &f.to[i].x, &f.filter, &t, normal, path, &count, 64)))
            clear = t > 1.0f;
        benchmark::DoNotOptimize(clear);
        i = (i + 1) % kTests;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_WrapperTrace(benchmark::State& state) {
    Fixture& f = Shared();
    size_t i = 0;
    for (auto _ : state) {
        Kaim::CMeshVec reach;
        benchmark::DoNotOptimize(f.mesh.Trace(f.from[i], f.to[i], 0.4f, &reach));
        benchmark::DoNotOptimize(reach);
        i = (i + 1) % kTests;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BareTrace(benchmark::State& state) {
    Fixture& f = Shared();
    size_t i = 0;
    for (auto _ : state) {
        dtPolyRef ref = 0, path[64];
        float nearest[3], t = 0.0f, normal[3], reach[3];
        int count = 0;
        f.bare->findNearestPoly(&f.from[i].x, kHalf, &f.filter, &ref, nearest);
        if (ref && !dtStatusFailed(
                       f.bare->raycast(ref, nearest, &f.to[i].x, &f.filter, &t, normal, path, &count, 64))) {
            const float k = t > 1.0f ? 1.0f : t;
            for (int a = 0; a < 3; ++a)
                reach[a] = nearest[a] + ((&f.to[i].x)[a] - nearest[a]) * k;
            benchmark::DoNotOptimize(reach);
        }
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
            if (dx * dx + dz * dz > 4.0f || n.y > p.y + 0.5f || n.y < p.y - height) continue;
            const float d2 = dx * dx + dy * dy + dz * dz;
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

void Walk(benchmark::State& state, const char* strategy) {
    Fixture& f = Shared();
    Kaim::InitClassRegistries();
    Kaim::CWorldDefinition configuration;
    configuration.SetTag("Traversal");
    configuration.SetName("Walk");
    configuration.AddChildWithText("MaxDistance", "500");
    configuration.AddChild("HandleStrategy").AddChildWithText("Class", strategy);
    Counting walk;
    if (!walk.Initialize(configuration)) std::exit(1);
    const Kaim::CMeshVec start{84.0f, 0.1f, 19.0f};
    if (!walk.Start(f.graph, start, nullptr)) std::exit(1);
    for (auto _ : state) {
        walk.Start(f.graph, start, nullptr);
        while (walk.Advance(1024)) {
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(walk.visited));
}
void BM_WalkFlat(benchmark::State& state) {
    Walk(state, "CHierarchicalFlatHandleStrategy");
}
void BM_WalkSimple(benchmark::State& state) {
    Walk(state, "CHierarchicalSimpleHandleStrategy");
}

// The same walk with the standard priority queue and hash map over the file's nodes and edges, from the
// node the traversal starts at.
void BM_PlainDijkstra(benchmark::State& state) {
    Fixture& f = Shared();
    std::unordered_map<uint32_t, std::vector<std::pair<uint32_t, float>>> edges;
    for (int32_t k = 0; k < f.graph.LoadedKeyCount(); ++k) {
        const uint32_t key = f.graph.LoadedKey(k);
        for (uint32_t n = 0; n < f.graph.KeyNodeCount(key); ++n) {
            const Kaim::CPathEdge* out[64];
            const uint32_t id = Kaim::PathNodeId(key, n);
            const int32_t count = f.graph.EdgesFrom(id, out, 64);
            for (int32_t e = 0; e < count; ++e)
                edges[id].push_back({out[e]->to, out[e]->length});
        }
    }
    Counting probe;
    Kaim::InitClassRegistries();
    Kaim::CWorldDefinition configuration;
    configuration.SetTag("Traversal");
    if (!probe.Initialize(configuration)) std::exit(1);
    if (!probe.Start(f.graph, Kaim::CMeshVec{84.0f, 0.1f, 19.0f}, nullptr)) std::exit(1);
    probe.Advance(1);
    const uint32_t first = probe.CurrentNodeId();
    uint64_t visited = 0;
    for (auto _ : state) {
        std::unordered_map<uint32_t, float> best{{first, 0.0f}};
        std::priority_queue<std::pair<float, uint32_t>, std::vector<std::pair<float, uint32_t>>,
                            std::greater<>>
            open;
        open.push({0.0f, first});
        while (!open.empty()) {
            const auto [cost, id] = open.top();
            open.pop();
            if (cost > best[id]) continue;
            ++visited;
            for (const auto& [to, length] : edges[id]) {
                const float next = cost + length;
                auto it = best.find(to);
                if (next > 500.0f || (it != best.end() && it->second <= next)) continue;
                best[to] = next;
                open.push({next, to});
            }
        }
    }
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
    bench::RunBothSettings({{"BM_WrapperPoint", "BM_BarePoint"},
                            {"BM_WrapperSegment", "BM_BareSegment"},
                            {"BM_WrapperTrace", "BM_BareTrace"},
                            {"BM_NodeUnder", "BM_LinearNodeScan"},
                            {"BM_WalkFlat", "BM_PlainDijkstra"},
                            {"BM_WalkSimple", "BM_PlainDijkstra"}});
    benchmark::Shutdown();
    return 0;
}
