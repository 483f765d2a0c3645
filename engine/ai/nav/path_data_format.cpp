/*
 * Turns navigation data into little-endian byte images and parses such images back. The writers
 * append fields one after another, while the readers fetch them at fixed offsets, so a change of
 * layout has to be made on both sides and in the size constants together. Each of the three Read
 * functions fills local objects and hands them over as its last step, so a refused image leaves
 * the caller's outputs untouched apart from the reason. Output pointers may be null, which turns a
 * read into a pure check.
 */
#include "engine/ai/nav/path_data_format.h"

#include <cmath>
#include <cstring>

namespace Kaim {

namespace {

// Lowest byte first whatever the host's byte order: 0x4450485A goes out as 5A 48 50 44.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The float's bits travel as a word through memcpy, which keeps them exact without breaking the
// aliasing rules as a pointer cast would.
void PutF32(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(out, v);
}
// Each byte is widened to unsigned before its shift, because p[3] << 24 in plain int could run
// into the sign bit. Reading bytewise also puts no alignment demand on p.
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
float F32(const uint8_t* p) {
    const uint32_t v = U32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
// Returns false so that a reader can record its reason and leave in one statement; a null `why`
// drops the text.
bool Fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

}  // namespace

// Table-driven CRC-32, low bit first. The inversion on entry undoes the one on exit, so data can
// be fed in pieces by passing the previous result as `crc`: the CRC of AB equals that of B started
// from the CRC of A.
uint32_t PathDataCrc32(const void* data, size_t size, uint32_t crc) {
    static uint32_t table[256];
    // A static's initialiser runs once, even with several threads arriving together, so the table
    // is complete before the loop below reads it.
    static const bool ready = [] {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        return true;
    }();
    (void)ready;
    const auto* p = static_cast<const uint8_t*>(data);
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// The entry count comes from the vector, not from the header's own entryCount. Offsets are written
// as the caller set them: they count from the end of the entry table, and the items follow in
// vector order without padding, so each offset must be the sum of the item sizes before it.
std::vector<uint8_t> WriteHpd(const CHpdHeader& h, const std::vector<CHpdEntry>& entries,
                              const std::vector<std::vector<uint8_t>>& items) {
    std::vector<uint8_t> out;
    PutU32(out, h.magic);
    PutU32(out, h.version);
    PutU32(out, h.familyId);
    PutU32(out, h.flags);
    PutF32(out, h.oneMeter);
    for (float f : h.boundsMin)
        PutF32(out, f);
    for (float f : h.boundsMax)
        PutF32(out, f);
    PutF32(out, h.agentRadius);
    PutF32(out, h.agentHeight);
    PutF32(out, h.agentClimb);
    PutU32(out, static_cast<uint32_t>(entries.size()));
    PutU32(out, h.nodeTotal);
    PutU32(out, h.edgeTotal);
    PutU32(out, h.bakeStamp);
    // The fields above end at byte 72; zeros fill the other 60 so that the first entry starts at
    // 132.
    out.resize(kHpdHeaderSize, 0);
    for (const CHpdEntry& e : entries) {
        PutU32(out, e.key);
        PutU32(out, e.checkA);
        PutU32(out, e.checkB);
        for (float f : e.sphere)
            PutF32(out, f);
        PutU32(out, e.kind);
        PutU32(out, e.size);
        PutU32(out, e.offset);
        PutU32(out, e.nodeCount);
        PutU32(out, e.edgeCount);
    }
    for (const std::vector<uint8_t>& item : items)
        out.insert(out.end(), item.begin(), item.end());
    return out;
}

// All nodes come before all edges with no counts stored, so a reader needs both counts from the
// item's entry to find where the edges begin.
std::vector<uint8_t> WriteItem(const std::vector<CPathNode>& nodes, const std::vector<CPathEdge>& edges) {
    std::vector<uint8_t> out;
    out.reserve(nodes.size() * kPathNodeSize + edges.size() * kPathEdgeSize);
    for (const CPathNode& n : nodes) {
        PutU32(out, n.id);
        PutF32(out, n.x);
        PutF32(out, n.y);
        PutF32(out, n.z);
        PutU32(out, n.flags);
    }
    for (const CPathEdge& e : edges) {
        PutU32(out, e.from);
        PutU32(out, e.to);
        PutF32(out, e.length);
        PutU32(out, e.flags);
    }
    return out;
}

std::vector<uint8_t> WriteDms(const CDmsParams& p, const std::vector<CDmsTile>& tiles) {
    std::vector<uint8_t> out;
    PutU32(out, kDmsMagic);
    PutU32(out, kPathDataVersion);
    for (float f : p.origin)
        PutF32(out, f);
    PutF32(out, p.tileWidth);
    PutF32(out, p.tileHeight);
    PutU32(out, p.maxTiles);
    PutU32(out, p.maxPolys);
    PutU32(out, static_cast<uint32_t>(tiles.size()));
    for (const CDmsTile& t : tiles) {
        PutU32(out, t.key);
        // The length goes ahead of the bytes because tiles vary in size and a reader steps from
        // one to the next by it.
        PutU32(out, static_cast<uint32_t>(t.data.size()));
        out.insert(out.end(), t.data.begin(), t.data.end());
    }
    return out;
}

std::vector<uint8_t> WriteBlock(uint32_t checkA, uint32_t checkB, const std::vector<uint8_t>& item) {
    std::vector<uint8_t> out;
    PutF32(out, kBlockVersion);
    PutU32(out, 0);
    PutU32(out, checkA);
    PutU32(out, checkB);
    out.insert(out.end(), item.begin(), item.end());
    return out;
}

bool ReadHpdHeader(const uint8_t* data, size_t size, uint64_t fileSize, CHpdHeader* header,
                   std::vector<CHpdEntry>* entries, std::string* why) {
    // `size` is what lies in memory and `fileSize` the whole file, so the entry table is tested
    // against both, but the items against the file alone.
    if (!data || size < kHpdHeaderSize) return Fail(why, "shorter than its header");
    CHpdHeader h;
    h.magic = U32(data);
    h.version = U32(data + 4);
    if (h.magic != kHpdMagic) return Fail(why, "not a path-data file");
    if (h.version != kPathDataVersion) return Fail(why, "unknown version");
    h.familyId = U32(data + 8);
    h.flags = U32(data + 12);
    h.oneMeter = F32(data + 16);
    for (int i = 0; i < 3; ++i) {
        h.boundsMin[i] = F32(data + 20 + 4 * i);
        h.boundsMax[i] = F32(data + 32 + 4 * i);
    }
    h.agentRadius = F32(data + 44);
    h.agentHeight = F32(data + 48);
    h.agentClimb = F32(data + 52);
    h.entryCount = U32(data + 56);
    h.nodeTotal = U32(data + 60);
    h.edgeTotal = U32(data + 64);
    h.bakeStamp = U32(data + 68);
    if (h.entryCount > kMaxPathEntries) return Fail(why, "too many entries");
    // Worked in 64 bits; two entries give 132 + 2 x 48 = 228, which is also where item offsets
    // start.
    const uint64_t area = kHpdHeaderSize + uint64_t{kHpdEntrySize} * h.entryCount;
    if (size < area) return Fail(why, "its entries are cut short");
    if (fileSize < area) return Fail(why, "its entries lie past the end");
    std::vector<CHpdEntry> list(h.entryCount);
    for (uint32_t i = 0; i < h.entryCount; ++i) {
        const uint8_t* p = data + kHpdHeaderSize + kHpdEntrySize * i;
        CHpdEntry& e = list[i];
        e.key = U32(p);
        e.checkA = U32(p + 4);
        e.checkB = U32(p + 8);
        for (int k = 0; k < 4; ++k)
            e.sphere[k] = F32(p + 12 + 4 * k);
        e.kind = U32(p + 28);
        e.size = U32(p + 32);
        e.offset = U32(p + 36);
        e.nodeCount = U32(p + 40);
        e.edgeCount = U32(p + 44);
        if (e.nodeCount > kMaxItemElements || e.edgeCount > kMaxItemElements)
            return Fail(why, "an entry counts too many nodes or edges");
        // Three nodes and two edges must give exactly 3 x 20 + 2 x 16 = 92 bytes.
        if (uint64_t{e.nodeCount} * kPathNodeSize + uint64_t{e.edgeCount} * kPathEdgeSize != e.size)
            return Fail(why, "an entry's size does not match its counts");
        // `area` is 64 bits wide, so the sum cannot wrap even with the largest offset and size.
        // With area 228, offset 100 and size 92, the file needs at least 420 bytes.
        if (area + e.offset + e.size > fileSize) return Fail(why, "an entry's item lies past the end");
        // Compares with the entries before it, which is at most about 8.4 million comparisons at
        // the 4096-entry limit.
        for (uint32_t k = 0; k < i; ++k)
            if (list[k].key == e.key) return Fail(why, "two entries share a key");
    }
    if (header) *header = h;
    if (entries) *entries = std::move(list);
    return true;
}

bool ReadItem(const uint8_t* data, size_t size, uint32_t nodeCount, uint32_t edgeCount,
              std::vector<CPathNode>* nodes, std::vector<CPathEdge>* edges, std::string* why) {
    if (nodeCount > kMaxItemElements || edgeCount > kMaxItemElements) return Fail(why, "too many elements");
    // An exact match here is what keeps the unchecked walk of `p` below inside the buffer. Null
    // data passes only for an empty item, where neither loop runs.
    if (uint64_t{nodeCount} * kPathNodeSize + uint64_t{edgeCount} * kPathEdgeSize != size || (!data && size))
        return Fail(why, "its size does not match its counts");
    std::vector<CPathNode> n(nodeCount);
    std::vector<CPathEdge> e(edgeCount);
    const uint8_t* p = data;
    for (CPathNode& node : n) {
        node.id = U32(p);
        node.x = F32(p + 4);
        node.y = F32(p + 8);
        node.z = F32(p + 12);
        node.flags = U32(p + 16);
        if (!std::isfinite(node.x) || !std::isfinite(node.y) || !std::isfinite(node.z))
            return Fail(why, "a node lies nowhere");
        p += kPathNodeSize;
    }
    for (CPathEdge& edge : e) {
        edge.from = U32(p);
        edge.to = U32(p + 4);
        edge.length = F32(p + 8);
        edge.flags = U32(p + 12);
        // Zero is accepted as a length; negative, infinite and NaN values are refused.
        if (!std::isfinite(edge.length) || edge.length < 0.0f) return Fail(why, "an edge has no length");
        p += kPathEdgeSize;
    }
    if (nodes) *nodes = std::move(n);
    if (edges) *edges = std::move(e);
    return true;
}

bool ReadDms(const uint8_t* data, size_t size, CDmsParams* params, std::vector<CDmsTile>* tiles,
             std::string* why) {
    constexpr size_t kFixed = 4 * 10;
    if (!data || size < kFixed) return Fail(why, "shorter than its header");
    if (U32(data) != kDmsMagic) return Fail(why, "not a mesh file");
    if (U32(data + 4) != kPathDataVersion) return Fail(why, "unknown version");
    CDmsParams p;
    for (int i = 0; i < 3; ++i)
        p.origin[i] = F32(data + 8 + 4 * i);
    p.tileWidth = F32(data + 20);
    p.tileHeight = F32(data + 24);
    p.maxTiles = U32(data + 28);
    p.maxPolys = U32(data + 32);
    const uint32_t count = U32(data + 36);
    // Written as !(x > 0) so that NaN fails as well as zero and negatives; the isfinite tests then
    // catch infinity.
    if (!(p.tileWidth > 0.0f) || !(p.tileHeight > 0.0f) || !std::isfinite(p.tileWidth) ||
        !std::isfinite(p.tileHeight) || !std::isfinite(p.origin[0]) || !std::isfinite(p.origin[1]) ||
        !std::isfinite(p.origin[2]))
        return Fail(why, "its tiles have no size");
    // Together these keep count <= maxTiles <= 4096.
    if (count > kMaxPathEntries || count > p.maxTiles || p.maxTiles > kMaxPathEntries)
        return Fail(why, "too many tiles");
    std::vector<CDmsTile> list;
    size_t at = kFixed;
    for (uint32_t i = 0; i < count; ++i) {
        // `at` never passes `size`, so the subtraction cannot wrap. With size 60 and at 40, 20
        // bytes remain: the tile's key and length take 8, and its data may take up to 12.
        if (size - at < 8) return Fail(why, "a tile is cut short");
        CDmsTile t;
        t.key = U32(data + at);
        const uint32_t n = U32(data + at + 4);
        at += 8;
        if (n > size - at) return Fail(why, "a tile is cut short");
        t.data.assign(data + at, data + at + n);
        at += n;
        list.push_back(std::move(t));
    }
    // The tiles must use up the image exactly, so a count that is too small is noticed too.
    if (at != size) return Fail(why, "bytes follow its last tile");
    if (params) *params = p;
    if (tiles) *tiles = std::move(list);
    return true;
}

// Returns a pointer into the caller's block, not a copy, so it is good for as long as the block
// is. An item of 92 bytes needs a stored size of 108 with the long header, or 100 with the short
// one, which carries no check words to compare.
const uint8_t* BlockPayload(const uint8_t* block, uint32_t stored, uint32_t expected, uint32_t checkA,
                            uint32_t checkB) {
    if (!block || stored < 8) return nullptr;
    const float version = F32(block);
    uint32_t header = 8;
    if (version > 1.0f) {
        if (stored < kBlockHeaderSize) return nullptr;
        if (U32(block + 8) != checkA || U32(block + 12) != checkB) return nullptr;
        header = kBlockHeaderSize;
    }
    // Equality rather than a minimum: a block with padding after its payload is refused.
    if (uint64_t{stored} != uint64_t{header} + expected) return nullptr;
    return block + header;
}

}  // namespace Kaim
