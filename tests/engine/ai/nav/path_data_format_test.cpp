// The navigation data files read back what was written, and every damaged count, size or offset is
// refused instead of read past; a bank block gives its payload only at the size and check words asked for.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/ai/nav/path_data_format.h"

namespace {

using namespace Kaim;

// Holds the parts beside the finished bytes, so a test can compare what it reads with what went
// in, or spoil a copy of the bytes.
struct Image {
    CHpdHeader header;
    std::vector<CHpdEntry> entries;
    std::vector<std::vector<uint8_t>> items;
    std::vector<uint8_t> bytes;
};

// Makes three tiles of two nodes and two edges each. Their items are all of one size, which lets
// the tests compute places in the file from entries[0].size.
Image MakeHpd() {
    Image im;
    im.header.familyId = 8;
    im.header.flags = kHpdFlagHasMesh;
    im.header.agentRadius = 0.6f;
    im.header.bakeStamp = 0xABCD1234u;
    uint32_t offset = 0;
    for (uint32_t key = 0; key < 3; ++key) {
        // The key goes into the ids and the coordinates, so a mix-up of tiles shows: for key 2 the
        // first node has x = 3 and the second z = 6.
        std::vector<CPathNode> nodes = {{PathNodeId(key, 0), 1.0f + key, 0.0f, 2.0f, 0},
                                        {PathNodeId(key, 1), 3.0f, 0.5f, 4.0f + key, 1}};
        std::vector<CPathEdge> edges = {{nodes[0].id, nodes[1].id, 2.5f, 0},
                                        {nodes[1].id, nodes[0].id, 2.5f, 0}};
        im.items.push_back(WriteItem(nodes, edges));
        CHpdEntry e;
        e.key = key;
        e.checkA = PathDataCrc32(im.items.back().data(), im.items.back().size());
        e.checkB = im.header.bakeStamp;
        e.size = static_cast<uint32_t>(im.items.back().size());
        // Offsets count from the end of the entry table, not from the start of the file; the first
        // item has offset 0.
        e.offset = offset;
        e.nodeCount = 2;
        e.edgeCount = 2;
        offset += e.size;
        im.entries.push_back(e);
    }
    // The header's entryCount is not set here, yet it reads back as 3, so the writer fills it in
    // from the list.
    im.bytes = WriteHpd(im.header, im.entries, im.items);
    return im;
}

// Copies bytes instead of writing through a pointer, since the place need not be aligned. The four
// bytes must lie inside the buffer; nothing here checks it.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}

TEST(PathDataFormat, AnHpdReadsBackItsHeaderEntriesAndItems) {
    const Image im = MakeHpd();
    // Header, entries and items follow each other without gaps.
    ASSERT_EQ(im.bytes.size(), kHpdHeaderSize + 3 * kHpdEntrySize + 3 * im.entries[0].size);
    CHpdHeader h;
    std::vector<CHpdEntry> entries;
    std::string why;
    ASSERT_TRUE(ReadHpdHeader(im.bytes.data(), im.bytes.size(), im.bytes.size(), &h, &entries, &why)) << why;
    EXPECT_EQ(h.familyId, 8u);
    EXPECT_EQ(h.flags, kHpdFlagHasMesh);
    EXPECT_FLOAT_EQ(h.agentRadius, 0.6f);
    EXPECT_EQ(h.entryCount, 3u);
    EXPECT_EQ(h.bakeStamp, 0xABCD1234u);
    ASSERT_EQ(entries.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].key, i);
        EXPECT_EQ(entries[i].checkA, im.entries[i].checkA);
        // Turns the entry's offset into a place in the file by adding the sizes of the header and
        // of the three entries.
        const uint8_t* item = im.bytes.data() + kHpdHeaderSize + 3 * kHpdEntrySize + entries[i].offset;
        EXPECT_EQ(PathDataCrc32(item, entries[i].size), entries[i].checkA);
        std::vector<CPathNode> nodes;
        std::vector<CPathEdge> edges;
        ASSERT_TRUE(ReadItem(item, entries[i].size, 2, 2, &nodes, &edges, &why)) << why;
        EXPECT_FLOAT_EQ(nodes[0].x, 1.0f + i);
        EXPECT_EQ(PathNodeKey(nodes[1].id), i);
        EXPECT_EQ(edges[0].to, nodes[1].id);
    }
}

// The standard CRC-32 (the check value of "123456789").
TEST(PathDataFormat, TheCheckWordIsTheStandardCrc32) {
    EXPECT_EQ(PathDataCrc32("123456789", 9), 0xCBF43926u);
    // The check word of the first part goes in as the start value for the second, so data checked
    // in pieces gives the same word as data checked in one go.
    EXPECT_EQ(PathDataCrc32("6789", 4, PathDataCrc32("12345", 5)), 0xCBF43926u);
}

TEST(PathDataFormat, DamagedHpdFilesAreRefused) {
    const Image good = MakeHpd();
    // The second entry is the one spoiled, so the reader has to check past the first. From its
    // start the key is at +0, the size at +32, the offset at +36 and the node count at +40.
    const size_t entry1 = kHpdHeaderSize + kHpdEntrySize;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    // The large values aim at 32-bit sums. An offset of 0xFFFFFF00 is 256 below the wrap, so
    // adding header, entries and item in 32 bits would come out small and look valid; a count of
    // 0xFFFFFFFF times the node size would wrap too. Setting the second key to 0 repeats the first
    // entry's key, and cutting one byte leaves only the last item too long.
    const Case cases[] = {
        {"short header", [](std::vector<uint8_t>& b) { b.resize(100); }},
        {"wrong magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
        {"wrong version", [](std::vector<uint8_t>& b) { PutU32(b, 4, 2); }},
        {"too many entries", [](std::vector<uint8_t>& b) { PutU32(b, 56, 0x7FFFFFFF); }},
        {"entries cut short", [](std::vector<uint8_t>& b) { b.resize(kHpdHeaderSize + kHpdEntrySize + 10); }},
        {"size against counts", [&](std::vector<uint8_t>& b) { PutU32(b, entry1 + 32, 12); }},
        {"item past the end", [&](std::vector<uint8_t>& b) { PutU32(b, entry1 + 36, 0xFFFFFF00u); }},
        {"huge counts", [&](std::vector<uint8_t>& b) { PutU32(b, entry1 + 40, 0xFFFFFFFFu); }},
        {"two entries of one key", [&](std::vector<uint8_t>& b) { PutU32(b, entry1, 0); }},
        {"truncated items", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
    };
    for (const Case& c : cases) {
        // Each case spoils a fresh copy, so exactly one thing is wrong at a time.
        std::vector<uint8_t> b = good.bytes;
        c.spoil(b);
        std::string why;
        // The outputs may be null when only the verdict is wanted; the checks run all the same.
        EXPECT_FALSE(ReadHpdHeader(b.data(), b.size(), b.size(), nullptr, nullptr, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

TEST(PathDataFormat, AnItemWhoseSizeOrValuesDoNotHoldIsRefused) {
    const Image im = MakeHpd();
    const std::vector<uint8_t>& item = im.items[1];
    EXPECT_FALSE(ReadItem(item.data(), item.size() - 1, 2, 2, nullptr, nullptr, nullptr));
    // Three nodes need more bytes than the item has: the size must be exactly what the counts make
    // it.
    EXPECT_FALSE(ReadItem(item.data(), item.size(), 3, 2, nullptr, nullptr, nullptr));
    std::vector<uint8_t> nan = item;
    const float bad = std::numeric_limits<float>::quiet_NaN();
    // Byte 4 is just after the first node's id, where its x begins. Size and counts stay right, so
    // only the value can be the reason for the refusal.
    std::memcpy(nan.data() + 4, &bad, 4);
    EXPECT_FALSE(ReadItem(nan.data(), nan.size(), 2, 2, nullptr, nullptr, nullptr));
    std::vector<uint8_t> negative = item;
    const float minus = -1.0f;
    // Skips both nodes and then the two ids of the first edge, which leads to its length. A
    // negative length would break a cheapest-first walk, where costs may only grow.
    std::memcpy(negative.data() + 2 * kPathNodeSize + 8, &minus, 4);
    EXPECT_FALSE(ReadItem(negative.data(), negative.size(), 2, 2, nullptr, nullptr, nullptr));
}

TEST(PathDataFormat, ADmsReadsBackItsTilesAndRefusesDamage) {
    CDmsParams p;
    p.origin[2] = 0.06f;
    p.tileWidth = p.tileHeight = 64.0f;
    p.maxTiles = 4;
    p.maxPolys = 64;
    // The keys have a gap and the payloads are 3 and 2 bytes long, so neither a key taken from the
    // index nor a fixed tile size would read back correctly.
    const std::vector<CDmsTile> tiles = {{1, {1, 2, 3}}, {7, {4, 5}}};
    const std::vector<uint8_t> bytes = WriteDms(p, tiles);
    CDmsParams back;
    std::vector<CDmsTile> read;
    std::string why;
    ASSERT_TRUE(ReadDms(bytes.data(), bytes.size(), &back, &read, &why)) << why;
    EXPECT_FLOAT_EQ(back.origin[2], 0.06f);
    EXPECT_EQ(back.maxTiles, 4u);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].key, 7u);
    EXPECT_EQ(read[1].data, (std::vector<uint8_t>{4, 5}));
    // Tries every shorter length from 0 up, so a cut inside the header, a tile's header or its
    // data is refused.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(ReadDms(bytes.data(), cut, nullptr, nullptr, nullptr)) << cut;
    std::vector<uint8_t> longer = bytes;
    // One byte too many is refused as well: the tiles must use up the file exactly.
    longer.push_back(0);
    EXPECT_FALSE(ReadDms(longer.data(), longer.size(), nullptr, nullptr, nullptr));
    std::vector<uint8_t> flat = bytes;
    PutU32(flat, 20, 0);  // tile width 0
    EXPECT_FALSE(ReadDms(flat.data(), flat.size(), nullptr, nullptr, nullptr));
    std::vector<uint8_t> many = bytes;
    PutU32(many, 36, 5);  // more tiles than the mesh holds
    EXPECT_FALSE(ReadDms(many.data(), many.size(), nullptr, nullptr, nullptr));
}

TEST(PathDataFormat, ABlockGivesItsPayloadOnlyAtItsSizeAndCheckWords) {
    const std::vector<uint8_t> item = {9, 8, 7, 6, 5, 4, 3, 2};
    const std::vector<uint8_t> v2 = WriteBlock(0x11u, 0x22u, item);
    // The older form is made from the newer: the version becomes 1.0 and bytes 8 to 15 are cut
    // out, which leaves 8 bytes of header and the 8 of payload, 16 in all.
    std::vector<uint8_t> v1 = v2;
    const float one = 1.0f;
    std::memcpy(v1.data(), &one, 4);
    v1.erase(v1.begin() + 8, v1.begin() + 16);  // an 8-byte header
    struct Case {
        const char* what;
        const std::vector<uint8_t>* block;
        uint32_t stored, expected, a, b;
        long offset;  // -1: refused
    };
    // The stored size must be the header plus the expected payload: 16 + 8 = 24 for version 2.0
    // and 8 + 8 = 16 for 1.0. With 7 expected the sum is 23, so 24 is refused. The 0x99 words pass
    // only because version 1.0 does not compare them.
    const Case cases[] = {
        {"version 2.0, checks match", &v2, 24, 8, 0x11, 0x22, 16},
        {"version 2.0, check A differs", &v2, 24, 8, 0x12, 0x22, -1},
        {"version 2.0, check B differs", &v2, 24, 8, 0x11, 0x23, -1},
        {"version 2.0, stored size is not header + expected", &v2, 24, 7, 0x11, 0x22, -1},
        {"version 1.0, 8-byte header, checks not read", &v1, 16, 8, 0x99, 0x99, 8},
        {"version 1.0, stored size differs", &v1, 17, 8, 0, 0, -1},
        {"shorter than a header", &v2, 6, 0, 0x11, 0x22, -1},
    };
    for (const Case& c : cases) {
        // The result points into the block itself and is no copy, so it is valid only as long as
        // the block's bytes are.
        const uint8_t* payload = BlockPayload(c.block->data(), c.stored, c.expected, c.a, c.b);
        if (c.offset < 0)
            EXPECT_EQ(payload, nullptr) << c.what;
        else
            EXPECT_EQ(payload, c.block->data() + c.offset) << c.what;
    }
}

}  // namespace
