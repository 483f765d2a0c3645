// Graphs for the path finder's tests, loaded as the game loads one: a ".HPD" written by the baker's
// writers, read through the system interface's file entries, its tiles handed over as raw data. One tile
// (key 1) of the nodes and edges given, or the items of an ".HPD" read from disk (the demo's bake).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/ai/nav/hierarchical_graph.h"
#include "engine/ai/nav/path_data_format.h"
#include "engine/ai/system_interface.h"

namespace path_graph {

inline std::map<uint32_t, std::vector<uint8_t>>& Items() {
    static std::map<uint32_t, std::vector<uint8_t>> items;
    return items;
}

inline void Both(std::vector<Kaim::CPathEdge>& edges, uint32_t a, uint32_t b, float length) {
    edges.push_back({a, b, length, 0});
    edges.push_back({b, a, length, 0});
}

// Installs file and raw-data entries over the items of Items(); the previous interface comes back after.
struct Interface {
    Kaim::SystemInterface before = Kaim::GetSystemInterface();
    Interface() {
        Kaim::SystemInterface sys = before;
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
            auto it = Items().find(key);
            *found = it != Items().end() && it->second.size() == expected;
            if (*found) *payload = it->second.data();
            return true;
        };
        Kaim::InstallSystemInterface(sys);
    }
    ~Interface() { Kaim::InstallSystemInterface(before); }
};

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One tile of the nodes and edges given (their ids of key 1), a one-node skeleton.
struct TileGraph {
    std::filesystem::path path;
    Interface interface;

    TileGraph(const std::vector<Kaim::CPathNode>& nodes, const std::vector<Kaim::CPathEdge>& edges) {
        static int serial = 0;
        path = std::filesystem::temp_directory_path() /
               ("path_graph_" + std::to_string(::getpid()) + "_" + std::to_string(serial++) + ".HPD");
        const std::vector<Kaim::CPathNode> n0 = {{Kaim::PathNodeId(0, 0), 0, 0, 0, 1}};
        const std::vector<std::vector<uint8_t>> items = {Kaim::WriteItem(n0, {}),
                                                         Kaim::WriteItem(nodes, edges)};
        Kaim::CHpdHeader header;
        header.entryCount = 2;
        header.nodeTotal = static_cast<uint32_t>(nodes.size() + 1);
        header.edgeTotal = static_cast<uint32_t>(edges.size());
        header.bakeStamp = 0x77;
        header.agentHeight = 1.8f;
        std::vector<Kaim::CHpdEntry> entries;
        uint32_t offset = 0;
        for (uint32_t key = 0; key < 2; ++key) {
            Kaim::CHpdEntry e;
            e.key = key;
            e.checkA = Kaim::PathDataCrc32(items[key].data(), items[key].size());
            e.checkB = header.bakeStamp;
            e.size = static_cast<uint32_t>(items[key].size());
            e.offset = offset;
            e.nodeCount = key == 0 ? 1u : static_cast<uint32_t>(nodes.size());
            e.edgeCount = key == 0 ? 0u : static_cast<uint32_t>(edges.size());
            offset += e.size;
            entries.push_back(e);
            Items()[key] = items[key];
        }
        const std::vector<uint8_t> file = Kaim::WriteHpd(header, entries, items);
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(file.data(), 1, file.size(), f);
            std::fclose(f);
        }
    }
    ~TileGraph() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    bool Load(Kaim::CHierarchicalGraph& graph) const {
        if (!graph.LoadHpd(path.c_str()) || !graph.QueueRawDataLoad(1)) return false;
        return graph.UpdateStreaming() == 1;
    }
};

// A W x H grid of nodes 1 m apart on the ground (x = column, z = row), joined to their four neighbours
// (and with `diagonals` to the four diagonal ones whose two sides are free); the cells of `walls`
// (row-major, '#') have no node.
inline void Grid(int32_t w, int32_t h, const std::string& walls, std::vector<Kaim::CPathNode>& nodes,
                 std::vector<Kaim::CPathEdge>& edges, bool diagonals = false) {
    std::vector<int32_t> index(static_cast<size_t>(w * h), -1);
    for (int32_t z = 0; z < h; ++z)
        for (int32_t x = 0; x < w; ++x) {
            const size_t cell = static_cast<size_t>(z * w + x);
            if (cell < walls.size() && walls[cell] == '#') continue;
            index[cell] = static_cast<int32_t>(nodes.size());
            nodes.push_back({Kaim::PathNodeId(1, static_cast<uint32_t>(nodes.size())), static_cast<float>(x),
                             0.0f, static_cast<float>(z), 0});
        }
    for (int32_t z = 0; z < h; ++z)
        for (int32_t x = 0; x < w; ++x) {
            const int32_t a = index[static_cast<size_t>(z * w + x)];
            if (a < 0) continue;
            if (x + 1 < w && index[static_cast<size_t>(z * w + x + 1)] >= 0)
                Both(edges, nodes[a].id, nodes[index[static_cast<size_t>(z * w + x + 1)]].id, 1.0f);
            if (z + 1 < h && index[static_cast<size_t>((z + 1) * w + x)] >= 0)
                Both(edges, nodes[a].id, nodes[index[static_cast<size_t>((z + 1) * w + x)]].id, 1.0f);
            if (!diagonals || z + 1 >= h) continue;
            const auto at = [&](int32_t cx, int32_t cz) { return index[static_cast<size_t>(cz * w + cx)]; };
            for (int32_t dx : {-1, 1}) {
                if (x + dx < 0 || x + dx >= w) continue;
                if (at(x + dx, z + 1) >= 0 && at(x + dx, z) >= 0 && at(x, z + 1) >= 0)
                    Both(edges, nodes[a].id, nodes[at(x + dx, z + 1)].id, 1.4142135f);
            }
        }
}

}  // namespace path_graph
