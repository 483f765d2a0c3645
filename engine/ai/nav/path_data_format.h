// The navigation data files as the baker writes them and the graphs read them, all little-endian.
//
// A ".HPD" file: a header of 33 words, then one 48-byte entry per raw-data item, then the items. Item key
// 0 is the cluster skeleton (one node per tile, edges between tiles that meet); keys 1... are the
// sub-graphs of one 64-m tile each (nodes at polygon centres and portal midpoints, edges both ways). An
// item lies at 132 + 48 x entryCount + its entry's offset. A ".DMS" file holds the walkable mesh of the
// same bake: its parameters and one navigation-mesh tile per key. A bank block carries one item behind a
// header: version 2.0, a reserved word and the item's two check words.
//
// The readers check every count, size and offset against the bytes they were given; none trusts a field.
//
// Threads: plain functions over the caller's buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Kaim {

constexpr uint32_t kHpdMagic = 0x4450485Au;  // "ZHPD" as it lies in the file
constexpr uint32_t kDmsMagic = 0x534D445Au;  // "ZDMS"
constexpr uint32_t kPathDataVersion = 1;
constexpr uint32_t kHpdHeaderSize = 132;
constexpr uint32_t kHpdEntrySize = 48;
constexpr uint32_t kHpdFlagHasMesh = 1u;   // a ".DMS" goes with the file
constexpr uint32_t kPathNodeSize = 20;     // u32 id, f32 x, y, z, u32 flags
constexpr uint32_t kPathEdgeSize = 16;     // u32 from, u32 to, f32 length, u32 flags
constexpr uint32_t kBlockHeaderSize = 16;  // f32 version, u32 reserved, u32 check A, u32 check B
constexpr float kBlockVersion = 2.0f;
// A file holds at most this many entries and an item at most this many nodes or edges.
constexpr uint32_t kMaxPathEntries = 4096;
constexpr uint32_t kMaxItemElements = 1u << 20;

struct CHpdHeader {
    uint32_t magic = kHpdMagic;
    uint32_t version = kPathDataVersion;
    uint32_t familyId = 0;
    uint32_t flags = 0;
    float oneMeter = 1.0f;
    float boundsMin[3] = {};
    float boundsMax[3] = {};
    float agentRadius = 0.0f, agentHeight = 0.0f, agentClimb = 0.0f;
    uint32_t entryCount = 0;
    uint32_t nodeTotal = 0, edgeTotal = 0;
    uint32_t bakeStamp = 0;
};

struct CHpdEntry {
    uint32_t key = 0;
    uint32_t checkA = 0;   // CRC-32 of the item
    uint32_t checkB = 0;   // the bake stamp
    float sphere[4] = {};  // centre, radius
    uint32_t kind = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
    uint32_t nodeCount = 0;
    uint32_t edgeCount = 0;
};

struct CPathNode {
    uint32_t id = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    uint32_t flags = 0;
};

struct CPathEdge {
    uint32_t from = 0, to = 0;
    float length = 0.0f;
    uint32_t flags = 0;
};

// A node's id: the key of the item it belongs to and its index there.
inline uint32_t PathNodeId(uint32_t key, uint32_t index) {
    return (key << 16) | (index & 0xFFFFu);
}
inline uint32_t PathNodeKey(uint32_t id) {
    return id >> 16;
}

// The walkable mesh's parameters as the ".DMS" keeps them (the navigation library's own record).
struct CDmsParams {
    float origin[3] = {};
    float tileWidth = 0.0f, tileHeight = 0.0f;
    uint32_t maxTiles = 0, maxPolys = 0;
};

struct CDmsTile {
    uint32_t key = 0;
    std::vector<uint8_t> data;  // the navigation library's tile
};

uint32_t PathDataCrc32(const void* data, size_t size, uint32_t crc = 0);

// ---- Writing (the baker) ----
std::vector<uint8_t> WriteHpd(const CHpdHeader& header, const std::vector<CHpdEntry>& entries,
                              const std::vector<std::vector<uint8_t>>& items);
std::vector<uint8_t> WriteItem(const std::vector<CPathNode>& nodes, const std::vector<CPathEdge>& edges);
std::vector<uint8_t> WriteDms(const CDmsParams& params, const std::vector<CDmsTile>& tiles);
std::vector<uint8_t> WriteBlock(uint32_t checkA, uint32_t checkB, const std::vector<uint8_t>& item);

// ---- Reading ----
// The header and entries of a ".HPD" image of `size` bytes (a prefix of the file is enough when it holds
// them). False, with the reason, for a wrong magic or version, too many entries, or an entry whose item
// would lie outside `fileSize` bytes.
bool ReadHpdHeader(const uint8_t* data, size_t size, uint64_t fileSize, CHpdHeader* header,
                   std::vector<CHpdEntry>* entries, std::string* why);
// The nodes and edges of an item of the entry's counts; false when the size does not match them.
bool ReadItem(const uint8_t* data, size_t size, uint32_t nodeCount, uint32_t edgeCount,
              std::vector<CPathNode>* nodes, std::vector<CPathEdge>* edges, std::string* why);
bool ReadDms(const uint8_t* data, size_t size, CDmsParams* params, std::vector<CDmsTile>* tiles,
             std::string* why);
// A bank block's payload of `expected` bytes: version above 1.0 needs the two check words and a 16-byte
// header, otherwise 8 bytes; `stored` is the block's size. Null when anything differs.
const uint8_t* BlockPayload(const uint8_t* block, uint32_t stored, uint32_t expected, uint32_t checkA,
                            uint32_t checkB);

}  // namespace Kaim
