// Graphs for the path finder's tests, loaded as the game loads one: a ".HPD" written by the baker's
// writers, read through the system interface's file entries, its tiles handed over as raw data. One tile
// (key 1) of the nodes and edges given, or the items of an ".HPD" read from disk (the demo's bake).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/ai/nav/hpd_file.h"

namespace path_graph {

using hpd_file::Both;
using hpd_file::Interface;
using hpd_file::Items;

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One tile of the nodes and edges given (their ids of key 1), a one-node skeleton.
struct TileGraph {
    Interface interface;
    hpd_file::File file;
    const std::filesystem::path& path = file.path;

    TileGraph(const std::vector<Kaim::CPathNode>& nodes, const std::vector<Kaim::CPathEdge>& edges)
        : file("path_graph", {{{{Kaim::PathNodeId(0, 0), 0, 0, 0, 1}}, {}}, {nodes, edges}}, 0x77) {}
    bool Load(Kaim::CHierarchicalGraph& graph) const { return file.Load(graph, {1}); }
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
