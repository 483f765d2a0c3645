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

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/ai/nav/hierarchical_graph.h"
#include "engine/ai/nav/path_data_format.h"
#include "engine/ai/system_interface.h"

namespace graph_fixture {

inline std::map<uint32_t, std::vector<uint8_t>>& Items() {
    static std::map<uint32_t, std::vector<uint8_t>> items;
    return items;
}

inline uint32_t A = Kaim::PathNodeId(1, 0), B = Kaim::PathNodeId(1, 1), C = Kaim::PathNodeId(1, 2),
                D = Kaim::PathNodeId(1, 3), I = Kaim::PathNodeId(1, 4), E = Kaim::PathNodeId(2, 0);

inline void Both(std::vector<Kaim::CPathEdge>& edges, uint32_t a, uint32_t b, float length,
                 uint32_t flags = 0) {
    edges.push_back({a, b, length, flags});
    edges.push_back({b, a, length, flags});
}

// Writes the file and installs the interface; the graph then loads it.
struct GraphFile {
    std::filesystem::path path;
    Kaim::SystemInterface before = Kaim::GetSystemInterface();

    GraphFile() {
        path =
            std::filesystem::temp_directory_path() / ("graph_fixture_" + std::to_string(::getpid()) + ".HPD");
        std::vector<Kaim::CPathNode> n1 = {
            {A, 0, 0, 0, 0}, {B, 10, 0, 0, 0}, {C, 0, 0, 10, 0}, {D, 10, 0, 10, 0}, {I, 50, 0, 50, 0}};
        std::vector<Kaim::CPathEdge> e1;
        Both(e1, A, B, 10);
        Both(e1, A, C, 10);
        Both(e1, B, D, 10);
        Both(e1, C, D, 30);
        e1.push_back({D, E, 10, 2});
        std::vector<Kaim::CPathNode> n2 = {{E, 20, 0, 10, 0}};
        std::vector<Kaim::CPathEdge> e2 = {{E, D, 10, 2}};
        std::vector<Kaim::CPathNode> n0 = {{Kaim::PathNodeId(0, 0), 5, 0, 5, 1},
                                           {Kaim::PathNodeId(0, 1), 20, 0, 10, 2}};
        std::vector<Kaim::CPathEdge> e0;
        Both(e0, Kaim::PathNodeId(0, 0), Kaim::PathNodeId(0, 1), 15);
        const std::vector<std::vector<uint8_t>> items = {Kaim::WriteItem(n0, e0), Kaim::WriteItem(n1, e1),
                                                         Kaim::WriteItem(n2, e2)};
        Kaim::CHpdHeader header;
        header.entryCount = 3;
        header.nodeTotal = 8;
        header.edgeTotal = static_cast<uint32_t>(e0.size() + e1.size() + e2.size());
        header.bakeStamp = 0x1234;
        header.agentHeight = 1.8f;
        std::vector<Kaim::CHpdEntry> entries;
        uint32_t offset = 0;
        const uint32_t counts[3][2] = {{2, 2}, {5, 9}, {1, 1}};
        for (uint32_t key = 0; key < 3; ++key) {
            Kaim::CHpdEntry e;
            e.key = key;
            e.checkA = Kaim::PathDataCrc32(items[key].data(), items[key].size());
            e.checkB = header.bakeStamp;
            e.size = static_cast<uint32_t>(items[key].size());
            e.offset = offset;
            e.nodeCount = counts[key][0];
            e.edgeCount = counts[key][1];
            offset += e.size;
            entries.push_back(e);
            Items()[key] = items[key];
        }
        const std::vector<uint8_t> file = Kaim::WriteHpd(header, entries, items);
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(file.data(), 1, file.size(), f);
            std::fclose(f);
        }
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
    ~GraphFile() {
        Kaim::InstallSystemInterface(before);
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    // Loads the file and the tiles asked for.
    bool Load(Kaim::CHierarchicalGraph& graph, std::initializer_list<uint32_t> keys = {1, 2}) const {
        if (!graph.LoadHpd(path.c_str())) return false;
        for (uint32_t key : keys)
            if (!graph.QueueRawDataLoad(key)) return false;
        return graph.UpdateStreaming() == static_cast<int32_t>(keys.size());
    }
};

}  // namespace graph_fixture
