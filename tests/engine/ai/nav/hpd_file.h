// Path graphs written and read the way the game reads one: an ".HPD" made by the baker's writers, read
// through the system interface's file entries, its tiles handed over as raw data. Shared by the graph
// tests and the path benchmark, so each only says which nodes and edges it wants.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/ai/nav/hierarchical_graph.h"
#include "engine/ai/nav/path_data_format.h"
#include "engine/ai/system_interface.h"

namespace hpd_file {

// The tiles' raw data by key, as the raw-data entry hands them over.
inline std::map<uint32_t, std::vector<uint8_t>>& Items() {
    static std::map<uint32_t, std::vector<uint8_t>> items;
    return items;
}

inline void Both(std::vector<Kaim::CPathEdge>& edges, uint32_t a, uint32_t b, float length,
                 uint32_t flags = 0) {
    edges.push_back({a, b, length, flags});
    edges.push_back({b, a, length, flags});
}

// Installs file and raw-data entries over Items(); the previous interface comes back after.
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
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;
};

struct Tile {
    std::vector<Kaim::CPathNode> nodes;
    std::vector<Kaim::CPathEdge> edges;
};

// The bounds of a tile's nodes as the baker writes them: the middle of their box and the farthest node.
inline void SphereOf(const std::vector<Kaim::CPathNode>& nodes, float sphere[4]) {
    if (nodes.empty()) return;
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (const Kaim::CPathNode& n : nodes) {
        const float v[3] = {n.x, n.y, n.z};
        for (int i = 0; i < 3; ++i) {
            lo[i] = v[i] < lo[i] ? v[i] : lo[i];
            hi[i] = v[i] > hi[i] ? v[i] : hi[i];
        }
    }
    for (int i = 0; i < 3; ++i)
        sphere[i] = (lo[i] + hi[i]) * 0.5f;
    float r2 = 0.0f;
    for (const Kaim::CPathNode& n : nodes) {
        const float dx = n.x - sphere[0], dy = n.y - sphere[1], dz = n.z - sphere[2];
        r2 = dx * dx + dy * dy + dz * dz > r2 ? dx * dx + dy * dy + dz * dz : r2;
    }
    sphere[3] = std::sqrt(r2);
}

// A file in the temporary folder named after `stem`, the process and a serial, removed with the object;
// its tiles (key = index, key 0 the skeleton) are written to it and put in Items().
struct File {
    std::filesystem::path path;

    File(const std::string& stem, const std::vector<Tile>& tiles, uint32_t bakeStamp) {
        static int serial = 0;
        path = std::filesystem::temp_directory_path() /
               (stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(serial++) + ".HPD");
        Kaim::CHpdHeader header;
        header.entryCount = static_cast<uint32_t>(tiles.size());
        header.bakeStamp = bakeStamp;
        header.agentHeight = 1.8f;
        std::vector<std::vector<uint8_t>> items;
        std::vector<Kaim::CHpdEntry> entries;
        uint32_t offset = 0;
        for (uint32_t key = 0; key < tiles.size(); ++key) {
            const Tile& tile = tiles[key];
            items.push_back(Kaim::WriteItem(tile.nodes, tile.edges));
            Kaim::CHpdEntry e;
            e.key = key;
            e.checkA = Kaim::PathDataCrc32(items[key].data(), items[key].size());
            e.checkB = bakeStamp;
            e.size = static_cast<uint32_t>(items[key].size());
            e.offset = offset;
            e.nodeCount = static_cast<uint32_t>(tile.nodes.size());
            e.edgeCount = static_cast<uint32_t>(tile.edges.size());
            SphereOf(tile.nodes, e.sphere);
            header.nodeTotal += e.nodeCount;
            header.edgeTotal += e.edgeCount;
            offset += e.size;
            entries.push_back(e);
            Items()[key] = items[key];
        }
        const std::vector<uint8_t> bytes = Kaim::WriteHpd(header, entries, items);
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    ~File() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Loads the file and the tiles asked for; false unless all of them streamed in.
    bool Load(Kaim::CHierarchicalGraph& graph, std::initializer_list<uint32_t> keys) const {
        if (!graph.LoadHpd(path.c_str())) return false;
        for (uint32_t key : keys)
            if (!graph.QueueRawDataLoad(key)) return false;
        return graph.UpdateStreaming() == static_cast<int32_t>(keys.size());
    }
};

}  // namespace hpd_file
