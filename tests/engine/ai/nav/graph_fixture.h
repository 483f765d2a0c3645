// A small hierarchical graph for the walks' tests, loaded the way the game loads one: a ".HPD" written by
// the baker's writers into a file that the system interface's file entries read, and its tiles handed
// over as raw data.
//
//   key 1:  A(0,0,0) --10-- B(10,0,0)        key 2:  E(20,0,10)
//           |               |                         |
//           10              10                        (a border edge of 10 from D, and back)
//           |               |
//           C(0,0,10) --30-- D(10,0,10)
//           I(50,0,50), an island without edges
#pragma once

#include <vector>

#include "engine/ai/nav/hpd_file.h"

namespace graph_fixture {

using hpd_file::Both;
using hpd_file::Items;

inline uint32_t A = Kaim::PathNodeId(1, 0), B = Kaim::PathNodeId(1, 1), C = Kaim::PathNodeId(1, 2),
                D = Kaim::PathNodeId(1, 3), I = Kaim::PathNodeId(1, 4), E = Kaim::PathNodeId(2, 0);

inline std::vector<hpd_file::Tile> Tiles() {
    std::vector<hpd_file::Tile> tiles(3);
    tiles[0].nodes = {{Kaim::PathNodeId(0, 0), 5, 0, 5, 1}, {Kaim::PathNodeId(0, 1), 20, 0, 10, 2}};
    Both(tiles[0].edges, Kaim::PathNodeId(0, 0), Kaim::PathNodeId(0, 1), 15);
    tiles[1].nodes = {
        {A, 0, 0, 0, 0}, {B, 10, 0, 0, 0}, {C, 0, 0, 10, 0}, {D, 10, 0, 10, 0}, {I, 50, 0, 50, 0}};
    Both(tiles[1].edges, A, B, 10);
    Both(tiles[1].edges, A, C, 10);
    Both(tiles[1].edges, B, D, 10);
    Both(tiles[1].edges, C, D, 30);
    tiles[1].edges.push_back({D, E, 10, 2});
    tiles[2].nodes = {{E, 20, 0, 10, 0}};
    tiles[2].edges = {{E, D, 10, 2}};
    return tiles;
}

// Writes the file and installs the interface; the graph then loads it.
struct GraphFile {
    hpd_file::Interface interface;
    hpd_file::File file{"graph_fixture", Tiles(), 0x1234};
    const std::filesystem::path& path = file.path;

    // Loads the file and the tiles asked for.
    bool Load(Kaim::CHierarchicalGraph& graph, std::initializer_list<uint32_t> keys = {1, 2}) const {
        return file.Load(graph, keys);
    }
};

}  // namespace graph_fixture
