// The demo's path data in the real program: the human family's graph and walkable mesh, baked around the
// AI yard's walls and staged beside the main bank, load once the main bank has; every tile block the bank
// carries is taken by the graph; the [Debug] "AiProbeMesh" probe walks from the yard toward the west wall
// and stops where a body of the family's radius meets it, as the navigation library itself answers on
// the staged mesh. A block whose check word is not the graph's is refused, unless production mode reads
// the item from the ".HPD".
#include <gtest/gtest.h>

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/ai/nav/path_data_format.h"
#include "support/game_run.h"

namespace zorva::test {
namespace {
namespace ai_path_data {

using namespace std::chrono_literals;

constexpr float kWallFaceZ = 14.25f;  // AiYardWallWest's north face
constexpr float kHumanRadius = 0.4f;
// The points stand a little above the yard's ground: each of their numbers is read as given.
const float kFrom[3] = {84.0f, 0.25f, 19.0f}, kTo[3] = {84.0f, 0.1f, 9.0f};

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

GameRun RunProbe(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "AiProbeMesh", "\"84 0.25 19 84 0.1 9\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "AI crowd probe:";
    options.timeout = 120s;
    return folder.Run(options);
}

struct Probe {
    int stand = -1, segment = -1;
    float reach[3] = {};
};

bool ParseProbe(const GameRun& run, Probe& p) {
    for (const std::string& line : run.LogLines("AI mesh probe: stand")) {
        const char* at = std::strstr(line.c_str(), "AI mesh probe:");
        if (std::sscanf(at, "AI mesh probe: stand %d, segment %d, reach (%f, %f, %f)", &p.stand, &p.segment,
                        &p.reach[0], &p.reach[1], &p.reach[2]) == 5)
            return true;
    }
    return false;
}

// The staged mesh as the navigation library answers on it, without the game's code.
struct BareMesh {
    dtNavMesh* mesh = dtAllocNavMesh();
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    ~BareMesh() {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }
    bool Load(const std::vector<uint8_t>& file) {
        Kaim::CDmsParams p;
        std::vector<Kaim::CDmsTile> tiles;
        if (!Kaim::ReadDms(file.data(), file.size(), &p, &tiles, nullptr)) return false;
        dtNavMeshParams params{};
        std::memcpy(params.orig, p.origin, sizeof(params.orig));
        params.tileWidth = p.tileWidth;
        params.tileHeight = p.tileHeight;
        params.maxTiles = static_cast<int>(p.maxTiles);
        params.maxPolys = static_cast<int>(p.maxPolys);
        if (dtStatusFailed(mesh->init(&params))) return false;
        for (Kaim::CDmsTile& t : tiles) {
            auto* data = static_cast<unsigned char*>(dtAlloc(t.data.size(), DT_ALLOC_PERM));
            std::memcpy(data, t.data.data(), t.data.size());
            if (dtStatusFailed(
                    mesh->addTile(data, static_cast<int>(t.data.size()), DT_TILE_FREE_DATA, 0, nullptr)))
                return false;
        }
        return !dtStatusFailed(query->init(mesh, 2048));
    }
};

struct Dump {
    unsigned entries = 0, nodes = 0, edges = 0;
    std::vector<std::pair<unsigned, unsigned>> keysAndChecks;  // key, check A
    unsigned stamp = 0;
    unsigned tileNodes = 0;  // the nodes of keys 1…
};

// What the graph held of its tiles when its path data had loaded, and after the AI step that streamed them.
struct Streamed {
    unsigned step = 0;
    int loaded = -1, tiles = -1, queued = -1, nearest = -2;
    unsigned nodes = 0;
    float at[3] = {};
};

bool ParseStreamed(const GameRun& run, const char* when, Streamed& s) {
    const std::string head = std::string("AI path data probe ") + when;
    for (const std::string& line : run.LogLines(head)) {
        const char* at = std::strstr(line.c_str(), head.c_str()) + head.size();
        if (std::sscanf(at, " %u", &s.step) != 1) continue;
        at = std::strchr(at, ':');
        if (at &&
            std::sscanf(at, ": %d of %d tiles loaded, %d queued, %u nodes, nearest node %d at (%f, %f, %f)",
                        &s.loaded, &s.tiles, &s.queued, &s.nodes, &s.nearest, &s.at[0], &s.at[1],
                        &s.at[2]) == 8)
            return true;
    }
    return false;
}

Dump ReadDump(const GameFolder& folder) {
    std::string text;
    EXPECT_EQ(folder.Tool({"pathdata", "dump", (folder / "zorvaEPDFHUMAN.HPD").string()}, &text), 0) << text;
    Dump d;
    size_t at = text.find("entries ");
    if (at != std::string::npos)
        std::sscanf(text.c_str() + at, "entries %u nodes %u edges %u stamp 0x%X", &d.entries, &d.nodes,
                    &d.edges, &d.stamp);
    for (at = text.find("entry key "); at != std::string::npos; at = text.find("entry key ", at + 1)) {
        unsigned key = 0, kind = 0, size = 0, offset = 0, nodes = 0, edges = 0, checkA = 0;
        if (std::sscanf(text.c_str() + at,
                        "entry key %u kind %u size %u offset %u nodes %u edges %u check A 0x%X", &key, &kind,
                        &size, &offset, &nodes, &edges, &checkA) == 7) {
            d.keysAndChecks.push_back({key, checkA});
            if (key != 0) d.tileNodes += nodes;
        }
    }
    return d;
}

// The tile nodes of the staged file, by id.
std::map<uint32_t, std::array<float, 3>> TileNodesOnFile(const std::vector<uint8_t>& hpd) {
    std::map<uint32_t, std::array<float, 3>> nodes;
    Kaim::CHpdHeader header;
    std::vector<Kaim::CHpdEntry> entries;
    if (!Kaim::ReadHpdHeader(hpd.data(), hpd.size(), hpd.size(), &header, &entries, nullptr)) return nodes;
    for (const Kaim::CHpdEntry& e : entries) {
        if (e.key == 0) continue;
        std::vector<Kaim::CPathNode> n;
        std::vector<Kaim::CPathEdge> ed;
        const size_t at = Kaim::kHpdHeaderSize + Kaim::kHpdEntrySize * entries.size() + e.offset;
        if (!Kaim::ReadItem(hpd.data() + at, e.size, e.nodeCount, e.edgeCount, &n, &ed, nullptr)) return {};
        for (const Kaim::CPathNode& node : n)
            nodes[node.id] = {node.x, node.y, node.z};
    }
    return nodes;
}

TEST(GameRunAiPathData, TheProbeOnTheStagedMeshStandsInTheYardAndStopsAtTheWestWall) {
    GameFolder folder;
    const GameRun run = RunProbe(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();

    // What loaded is what the staged file holds, and every tile's block in the bank was taken.
    const Dump dump = ReadDump(folder);
    ASSERT_GT(dump.keysAndChecks.size(), 1u);
    BareMesh bare;
    ASSERT_TRUE(bare.Load(ReadBytes(folder / "zorvaEPDFHUMAN.DMS")));
    const std::string loaded = "AI path data: EPDFHUMAN loaded (" + std::to_string(dump.nodes) + " nodes, " +
                               std::to_string(dump.edges) + " edges, " + std::to_string(dump.entries) +
                               " entries, mesh " + std::to_string(dump.entries - 1) + " tiles)";
    EXPECT_TRUE(run.LogHas(loaded)) << loaded << "\n" << run.Describe();
    for (const auto& [key, checkA] : dump.keysAndChecks) {
        if (key == 0) continue;  // the skeleton comes with the file
        EXPECT_TRUE(run.LogHas("AI path data: EPDFHUMAN key " + std::to_string(key) +
                               " from bank zorva.bnk: accepted"))
            << key << "\n"
            << run.Describe();
    }
    EXPECT_TRUE(run.LogLines("from bank zorva.bnk: refused").empty()) << run.Describe();
    // The families the demo has no data for stay unloaded, without a word.
    EXPECT_TRUE(run.LogLines("EPDFRATZ").empty()) << run.Describe();

    // The accepted tiles were only queued: before the AI step the graph had none of their nodes; that step's
    // streaming took them all, and the graph then knows the yard's nodes as the file has them.
    const unsigned tiles = static_cast<unsigned>(dump.keysAndChecks.size() - 1);
    Streamed before, after;
    ASSERT_TRUE(ParseStreamed(run, "before AI step", before)) << run.Describe();
    ASSERT_TRUE(ParseStreamed(run, "after AI step", after)) << run.Describe();
    EXPECT_EQ(before.loaded, 0);
    EXPECT_EQ(before.tiles, static_cast<int>(tiles));
    EXPECT_EQ(before.queued, static_cast<int>(tiles));
    EXPECT_EQ(before.nodes, 0u);
    EXPECT_EQ(before.nearest, -1);
    EXPECT_EQ(after.loaded, static_cast<int>(tiles));
    EXPECT_EQ(after.queued, 0);
    EXPECT_EQ(after.nodes, dump.tileNodes);
    EXPECT_GE(after.step, 1u);
    EXPECT_EQ(after.step, before.step);
    EXPECT_TRUE(run.LogHasInOrder({"key " + std::to_string(tiles) + " from bank zorva.bnk: accepted",
                                   "AI path data probe before AI step", "AI path data probe after AI step",
                                   "AI mesh probe: stand"}))
        << run.Describe();
    ASSERT_GE(after.nearest, 0) << run.Describe();
    const auto fileNodes = TileNodesOnFile(ReadBytes(folder / "zorvaEPDFHUMAN.HPD"));
    const auto node = fileNodes.find(static_cast<uint32_t>(after.nearest));
    ASSERT_NE(node, fileNodes.end()) << after.nearest;
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(after.at[i], node->second[i], 0.001f) << i;
    EXPECT_LE(std::hypot(after.at[0] - kFrom[0], after.at[1] - kFrom[1], after.at[2] - kFrom[2]), 8.0f);

    Probe probe;
    ASSERT_TRUE(ParseProbe(run, probe)) << run.Describe();
    // The yard's ground holds him; the way south runs into AiYardWallWest; he gets as far as its face and
    // his radius, no nearer (the doorway lies 3.4 m to the east).
    EXPECT_EQ(probe.stand, 1);
    EXPECT_EQ(probe.segment, 0);
    EXPECT_NEAR(probe.reach[0], 84.0f, 0.01f);
    EXPECT_GE(probe.reach[2], kWallFaceZ + kHumanRadius - 0.001f);
    EXPECT_LE(probe.reach[2], kWallFaceZ + kHumanRadius + 0.05f);

    // The navigation library on the staged mesh, asked directly, says the same.
    dtQueryFilter filter;
    const float half[3] = {0.5f, 2.0f, 0.5f};
    dtPolyRef start = 0;
    float onMesh[3];
    ASSERT_FALSE(dtStatusFailed(bare.query->findNearestPoly(kFrom, half, &filter, &start, onMesh)));
    ASSERT_NE(start, 0u);
    float nearest[3];
    ASSERT_FALSE(dtStatusFailed(bare.query->closestPointOnPoly(start, kFrom, nearest, nullptr)));
    const float across = std::hypot(nearest[0] - kFrom[0], nearest[2] - kFrom[2]);
    EXPECT_EQ(probe.stand, across <= 0.5f ? 1 : 0);
    float t = 0.0f, normal[3];
    dtPolyRef path[64];
    int count = 0;
    ASSERT_FALSE(
        dtStatusFailed(bare.query->raycast(start, onMesh, kTo, &filter, &t, normal, path, &count, 64)));
    EXPECT_EQ(probe.segment, t > 1.0f ? 1 : 0);
    // The trace casts a little past its end, by the radius, and reaches where the wall was met.
    const float length = std::hypot(kTo[0] - kFrom[0], kTo[1] - kFrom[1], kTo[2] - kFrom[2]);
    const float stretch = 1.0f + (kHumanRadius + 0.001f) / length;
    float end[3];
    for (int i = 0; i < 3; ++i)
        end[i] = kFrom[i] + (kTo[i] - kFrom[i]) * stretch;
    ASSERT_FALSE(
        dtStatusFailed(bare.query->raycast(start, onMesh, end, &filter, &t, normal, path, &count, 64)));
    ASSERT_LE(t, 1.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(probe.reach[i], onMesh[i] + (end[i] - onMesh[i]) * t, 0.001f) << i;
}

struct Route {
    int found = -1, visits = -1;
    std::vector<std::array<float, 3>> points;
    int crowdFound = -1;
    float crowd[3] = {};
};

bool ParseRoute(const GameRun& run, Route& r) {
    bool route = false, crowd = false;
    for (const std::string& line : run.LogLines("AI route probe: found")) {
        const char* at = std::strstr(line.c_str(), "AI route probe:");
        int count = 0, used = 0;
        if (std::sscanf(at, "AI route probe: found %d, %d visits, %d points:%n", &r.found, &r.visits, &count,
                        &used) < 3)
            continue;
        at += used;
        for (int i = 0; i < count; ++i) {
            std::array<float, 3> p{};
            if (std::sscanf(at, " (%f, %f, %f)%n", &p[0], &p[1], &p[2], &used) < 3) return false;
            at += used;
            r.points.push_back(p);
        }
        route = true;
    }
    for (const std::string& line : run.LogLines("AI crowd probe: found")) {
        const char* at = std::strstr(line.c_str(), "AI crowd probe:");
        crowd = std::sscanf(at, "AI crowd probe: found %d at (%f, %f, %f)", &r.crowdFound, &r.crowd[0],
                            &r.crowd[1], &r.crowd[2]) == 4;
    }
    return route && crowd;
}

// The cheapest way between two nodes of the staged graph (given by their positions), over every tile's
// nodes and edges: the test's own walk of the file.
float CheapestOnFile(const std::vector<uint8_t>& hpd, const std::array<float, 3>& a,
                     const std::array<float, 3>& b) {
    Kaim::CHpdHeader header;
    std::vector<Kaim::CHpdEntry> entries;
    if (!Kaim::ReadHpdHeader(hpd.data(), hpd.size(), hpd.size(), &header, &entries, nullptr)) return -1.0f;
    std::map<uint32_t, std::array<float, 3>> nodes;
    std::multimap<uint32_t, std::pair<uint32_t, float>> edges;
    for (const Kaim::CHpdEntry& e : entries) {
        if (e.key == 0) continue;
        std::vector<Kaim::CPathNode> n;
        std::vector<Kaim::CPathEdge> ed;
        const size_t at = Kaim::kHpdHeaderSize + Kaim::kHpdEntrySize * entries.size() + e.offset;
        if (!Kaim::ReadItem(hpd.data() + at, e.size, e.nodeCount, e.edgeCount, &n, &ed, nullptr))
            return -1.0f;
        for (const Kaim::CPathNode& node : n)
            nodes[node.id] = {node.x, node.y, node.z};
        for (const Kaim::CPathEdge& edge : ed)
            edges.insert({edge.from, {edge.to, edge.length}});
    }
    auto find = [&](const std::array<float, 3>& p) {
        for (const auto& [id, q] : nodes)
            if (std::fabs(q[0] - p[0]) < 0.002f && std::fabs(q[1] - p[1]) < 0.002f &&
                std::fabs(q[2] - p[2]) < 0.002f)
                return id;
        return 0xFFFFFFFFu;
    };
    const uint32_t from = find(a), to = find(b);
    if (from == 0xFFFFFFFFu || to == 0xFFFFFFFFu) return -1.0f;
    std::map<uint32_t, float> best{{from, 0.0f}};
    std::set<std::pair<float, uint32_t>> open{{0.0f, from}};
    while (!open.empty()) {
        const auto [cost, id] = *open.begin();
        open.erase(open.begin());
        if (id == to) return cost;
        auto [first, last] = edges.equal_range(id);
        for (auto it = first; it != last; ++it) {
            const float next = cost + it->second.second;
            auto known = best.find(it->second.first);
            if (known != best.end() && known->second <= next) continue;
            if (known != best.end()) open.erase({known->second, it->second.first});
            best[it->second.first] = next;
            open.insert({next, it->second.first});
        }
    }
    return -1.0f;
}

TEST(GameRunAiPathData, TheRouteProbeWalksTheGraphThroughTheDoorwayAndTheCrowdProbeFindsAFreePlace) {
    GameFolder folder;
    const GameRun run = RunProbe(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
    Route route;
    ASSERT_TRUE(ParseRoute(run, route)) << run.Describe();
    ASSERT_EQ(route.found, 1) << run.Describe();
    ASSERT_GE(route.points.size(), 3u) << run.Describe();
    EXPECT_EQ(route.points.front(), (std::array<float, 3>{kFrom[0], kFrom[1], kFrom[2]}));
    EXPECT_EQ(route.points.back(), (std::array<float, 3>{kTo[0], kTo[1], kTo[2]}));

    // The route crosses the wall's line once, and there within the doorway's 1.2 m.
    int crossings = 0;
    for (size_t i = 0; i + 1 < route.points.size(); ++i) {
        const auto& a = route.points[i];
        const auto& b = route.points[i + 1];
        if ((a[2] - 14.0f) * (b[2] - 14.0f) > 0.0f || a[2] == b[2]) continue;
        const float x = a[0] + (b[0] - a[0]) * (14.0f - a[2]) / (b[2] - a[2]);
        EXPECT_GE(x, 87.4f) << i;
        EXPECT_LE(x, 88.6f) << i;
        ++crossings;
    }
    EXPECT_EQ(crossings, 1) << run.Describe();

    // Every leg of it stays on the staged mesh, as the navigation library itself answers.
    BareMesh bare;
    ASSERT_TRUE(bare.Load(ReadBytes(folder / "zorvaEPDFHUMAN.DMS")));
    dtQueryFilter filter;
    const float half[3] = {0.5f, 2.0f, 0.5f};
    for (size_t i = 0; i + 1 < route.points.size(); ++i) {
        dtPolyRef start = 0;
        float onMesh[3];
        ASSERT_FALSE(dtStatusFailed(
            bare.query->findNearestPoly(route.points[i].data(), half, &filter, &start, onMesh)));
        ASSERT_NE(start, 0u) << i;
        float t = 0.0f, normal[3];
        dtPolyRef path[64];
        int count = 0;
        ASSERT_FALSE(dtStatusFailed(bare.query->raycast(start, onMesh, route.points[i + 1].data(), &filter,
                                                        &t, normal, path, &count, 64)));
        EXPECT_GT(t, 1.0f) << "leg " << i << " meets a wall";
    }

    // The walk is the cheapest over the staged graph's own nodes and edges (the first and last points are
    // the probe's, the others the graph's).
    const std::vector<uint8_t> hpd = ReadBytes(folder / "zorvaEPDFHUMAN.HPD");
    float walked = 0.0f;
    for (size_t i = 1; i + 2 < route.points.size(); ++i)
        walked += std::hypot(route.points[i + 1][0] - route.points[i][0],
                             route.points[i + 1][1] - route.points[i][1],
                             route.points[i + 1][2] - route.points[i][2]);
    const float cheapest = CheapestOnFile(hpd, route.points[1], route.points[route.points.size() - 2]);
    ASSERT_GE(cheapest, 0.0f);
    EXPECT_NEAR(walked, cheapest, 0.01f);

    // The free place lies two to six metres from the second point, on ground where he stands.
    ASSERT_EQ(route.crowdFound, 1) << run.Describe();
    const float d = std::hypot(route.crowd[0] - kTo[0], route.crowd[1] - kTo[1], route.crowd[2] - kTo[2]);
    EXPECT_GE(d, 2.0f);
    EXPECT_LE(d, 6.0f);
    dtPolyRef at = 0;
    float nearest[3];
    ASSERT_FALSE(dtStatusFailed(bare.query->findNearestPoly(route.crowd, half, &filter, &at, nearest)));
    ASSERT_NE(at, 0u);
    EXPECT_LE(std::hypot(nearest[0] - route.crowd[0], nearest[2] - route.crowd[2]), 0.01f);
}

// The demo's main bank built again as the content build makes it, but with key 3's block carrying a check
// word that is not its graph's (the bank's own file checksum is then the new bank's).
void SpoilKeyThree(GameFolder& folder) {
    const std::filesystem::path generated = Build().binaryDir / "content" / "generated";
    std::vector<uint8_t> block = ReadBytes(generated / "pathdata" / "zorvaEPDFHUMAN_3.BLK");
    ASSERT_GT(block.size(), Kaim::kBlockHeaderSize);
    block[8] ^= 0xFF;
    folder.Write("spoiled/zorvaEPDFHUMAN_3.BLK", std::string(block.begin(), block.end()));
    std::string out;
    ASSERT_EQ(folder.Tool({"container", "build", (generated / "placed" / "zorva_paths.json").string(),
                           (folder / "zorva.bnk").string(), "--source", (folder / "spoiled").string(),
                           "--source", (Build().sourceDir / "content" / "banks" / "zorva").string(),
                           "--source", generated.string(), "--source", (generated / "pathdata").string()},
                          &out),
              0)
        << out;
}

TEST(GameRunAiPathData, ABlockWithAnotherCheckWordIsRefusedForItsKeyOnlyUnlessProductionModeReadsTheFile) {
    GameFolder folder;
    const Dump dump = ReadDump(folder);
    SpoilKeyThree(folder);
    const GameRun run = RunProbe(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("AI path data: EPDFHUMAN key 3 from bank zorva.bnk: refused")) << run.Describe();
    EXPECT_EQ(run.LogLines("from bank zorva.bnk: refused").size(), 1u) << run.Describe();
    EXPECT_EQ(run.LogLines(": accepted").size(), dump.keysAndChecks.size() - 2) << run.Describe();
    // The mesh is the file's: the probe is as before.
    Probe probe;
    ASSERT_TRUE(ParseProbe(run, probe)) << run.Describe();
    EXPECT_EQ(probe.segment, 0);

    folder.SetIni("Debug", "UseHPDProductionMode", "1");
    const GameRun production = RunProbe(folder);
    ASSERT_FALSE(production.timedOut) << production.Describe();
    EXPECT_TRUE(production.LogLines("ERROR").empty()) << production.Describe();
    EXPECT_TRUE(production.LogHas("AI path data: EPDFHUMAN key 3 from bank zorva.bnk: accepted"))
        << production.Describe();
    EXPECT_TRUE(production.LogLines("from bank zorva.bnk: refused").empty()) << production.Describe();
}

// A probe that is not six finite numbers is refused with its reason, once, and nothing is probed; the path
// data loads and streams all the same.
TEST(GameRunAiPathData, AProbeThatIsNotSixNumbersIsRefusedAndNothingIsProbed) {
    const char* const kBad[] = {"84 0 19 84 0", "84 0 19 84 0 9 10", "84 0 19 84 0 nan", "inf 0 19 84 0 9",
                                "84 0 19 84 0 nine"};
    for (const char* text : kBad) {
        SCOPED_TRACE(text);
        GameFolder folder;
        SetFixedRateDemo(folder);
        folder.SetIni("Debug", "AiProbeMesh", std::string("\"") + text + "\"");
        RunOptions options;
        options.signal = SIGTERM;
        options.signalOnLog = "AI mesh probe: \"";
        options.timeout = 120s;
        const GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_EQ(run.LogLines(std::string("AI mesh probe: \"") + text +
                               "\" is not six numbers \"x0 y0 z0 x1 y1 z1\"")
                      .size(),
                  1u)
            << run.Describe();
        EXPECT_TRUE(run.LogLines("AI mesh probe: stand").empty()) << run.Describe();
        EXPECT_TRUE(run.LogLines("AI route probe:").empty()) << run.Describe();
        EXPECT_TRUE(run.LogLines("AI path data probe").empty()) << run.Describe();
        EXPECT_TRUE(run.LogHas("AI path data: EPDFHUMAN loaded")) << run.Describe();
    }
}

}  // namespace ai_path_data
}  // namespace
}  // namespace zorva::test
