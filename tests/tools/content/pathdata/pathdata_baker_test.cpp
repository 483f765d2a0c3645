// The path-data baker on the demo's own inputs: two bakes are byte for byte the same; the dump shows the
// header, every entry with its size and checks; the mesh holds the AI yard's ground, blocks the way
// through its west wall at the wall's face plus the body's radius and leaves the doorway open.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/ai/nav/ai_mesh.h"
#include "engine/ai/nav/path_data_format.h"
#include "support/test_paths.h"
#include "tools/content/pathdata/pathdata_baker.h"

namespace pathdata_baker {

namespace fs = std::filesystem;

std::vector<uint8_t> BakedBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Bake {
    fs::path dir;
    explicit Bake(const char* name) : dir(fs::temp_directory_path() / (std::string("pathdata_") + name)) {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Bake() { fs::remove_all(dir); }
    bool Run(std::string* error) const {
        const fs::path physics = fs::path(zorva::test::SourceDir()) / "content/banks/zorva/DEMO.PHY.json";
        const fs::path bank = fs::path(zorva::test::BinaryDir()) / "content/generated/placed/zorva.json";
        return zorva::tools::RunPathDataBake(physics.string(), bank.string(), dir.string(), "zorva",
                                             "EPDFHUMAN", error);
    }
};

TEST(PathDataBaker, TheDemoBakesTheSameBytesTwiceAndItsMeshStopsAtTheYardWall) {
    Bake first("first"), second("second");
    std::string error;
    ASSERT_TRUE(first.Run(&error)) << error;
    ASSERT_TRUE(second.Run(&error)) << error;
    for (const char* file :
         {"zorvaEPDFHUMAN.HPD", "zorvaEPDFHUMAN.DMS", "zorvaEPDFHUMAN_3.BLK", "zorvaEPDFHUMAN.blocks.json"}) {
        const std::vector<uint8_t> a = BakedBytes(first.dir / file);
        EXPECT_FALSE(a.empty()) << file;
        EXPECT_EQ(a, BakedBytes(second.dir / file)) << file;
    }

    const std::vector<uint8_t> hpd = BakedBytes(first.dir / "zorvaEPDFHUMAN.HPD");
    Kaim::CHpdHeader h;
    std::vector<Kaim::CHpdEntry> entries;
    ASSERT_TRUE(Kaim::ReadHpdHeader(hpd.data(), hpd.size(), hpd.size(), &h, &entries, &error)) << error;
    EXPECT_EQ(h.flags, Kaim::kHpdFlagHasMesh);
    EXPECT_FLOAT_EQ(h.agentRadius, 0.4f);
    EXPECT_FLOAT_EQ(h.agentHeight, 1.8f);
    EXPECT_EQ(entries.size(), 17u);  // the skeleton and the 16 tiles of 64 m over the 256-m terrain
    uint32_t nodes = 0;
    for (const Kaim::CHpdEntry& e : entries) {
        EXPECT_EQ(e.checkB, h.bakeStamp) << e.key;
        EXPECT_EQ(
            Kaim::PathDataCrc32(
                hpd.data() + Kaim::kHpdHeaderSize + Kaim::kHpdEntrySize * entries.size() + e.offset, e.size),
            e.checkA)
            << e.key;
        if (e.key) nodes += e.nodeCount;
        // The tile's block is its item behind the block header.
        if (e.key == 3) {
            const std::vector<uint8_t> block = BakedBytes(first.dir / "zorvaEPDFHUMAN_3.BLK");
            EXPECT_NE(Kaim::BlockPayload(block.data(), static_cast<uint32_t>(block.size()), e.size, e.checkA,
                                         e.checkB),
                      nullptr);
        }
    }
    EXPECT_EQ(nodes, h.nodeTotal);

    // The dump tells the header and each entry.
    const fs::path dumpPath = first.dir / "dump.txt";
    std::FILE* out = std::fopen(dumpPath.c_str(), "w");
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(zorva::tools::RunPathDataDump((first.dir / "zorvaEPDFHUMAN.HPD").string(), out, &error))
        << error;
    std::fclose(out);
    const std::vector<uint8_t> dumpBytes = BakedBytes(dumpPath);
    const std::string dump(dumpBytes.begin(), dumpBytes.end());
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), "entries 17 nodes %u edges %u stamp 0x%08X", h.nodeTotal, h.edgeTotal,
                  h.bakeStamp);
    EXPECT_NE(dump.find(stamp), std::string::npos) << dump;
    char key3[80];
    std::snprintf(key3, sizeof(key3), "entry key 3 kind 0 size %u", entries[3].size);
    EXPECT_NE(dump.find(key3), std::string::npos) << dump;

    const std::vector<uint8_t> dms = BakedBytes(first.dir / "zorvaEPDFHUMAN.DMS");
    Kaim::CAiMeshData mesh;
    ASSERT_TRUE(mesh.Load(dms.data(), dms.size(), "EPDFHUMAN"));
    EXPECT_EQ(mesh.TileCount(), 16);
    EXPECT_EQ(mesh.RefusedTiles(), 0);
    EXPECT_TRUE(mesh.TestPoint({84.0f, 0.0f, 19.0f}, nullptr));
    Kaim::CMeshVec inside;
    EXPECT_FALSE(mesh.TestPoint({84.0f, 0.0f, 14.0f}, &inside))
        << inside.x << " " << inside.y << " " << inside.z;
    EXPECT_FALSE(mesh.TestSegment({84.0f, 0.0f, 19.0f}, {84.0f, 0.0f, 9.0f}, nullptr));
    EXPECT_TRUE(mesh.TestSegment({84.0f, 0.0f, 19.0f}, {78.0f, 0.0f, 19.0f}, nullptr));
    EXPECT_TRUE(mesh.TestSegment({88.0f, 0.0f, 19.0f}, {88.0f, 0.0f, 9.0f}, nullptr));  // the doorway
    Kaim::CMeshVec reach;
    ASSERT_TRUE(mesh.Trace({84.0f, 0.0f, 19.0f}, {84.0f, 0.0f, 9.0f}, 0.4f, &reach));
    EXPECT_GE(reach.z, 14.25f + 0.4f - 0.001f);
    EXPECT_LE(reach.z, 14.25f + 0.4f + 0.05f);

    // Inputs it cannot use are refused with the reason.
    EXPECT_FALSE(zorva::tools::RunPathDataBake("/no/such.json", "/no/such.json", first.dir.string(), "zorva",
                                               "EPDFHUMAN", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(zorva::tools::RunPathDataBake("", "", first.dir.string(), "zorva", "EPDFNOBODY", &error));
}

// A door's seed edge in the bank is the only link through its doorway: its two ends are nodes of the tile,
// linked both ways and each to the tile's nodes on its own side; no other link of the tile crosses the
// wall's line there. The yard's AI door gives its edge in a seed frame ("Edges", "SeedEdgesMat"), the props
// area's door entity in the world ("SeedEdgesArray").
TEST(PathDataBaker, ADoorsSeedEdgeIsItsDoorwaysOnlyLink) {
    Bake bake("door");
    std::string error;
    ASSERT_TRUE(bake.Run(&error)) << error;
    const std::vector<uint8_t> hpd = BakedBytes(bake.dir / "zorvaEPDFHUMAN.HPD");
    Kaim::CHpdHeader h;
    std::vector<Kaim::CHpdEntry> entries;
    ASSERT_TRUE(Kaim::ReadHpdHeader(hpd.data(), hpd.size(), hpd.size(), &h, &entries, &error)) << error;
    auto f32 = [](const uint8_t* p) {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    };
    auto u32 = [](const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    };
    struct Node {
        uint32_t id;
        float x, z;
    };
    // The free-standing PropDoor's ends lie on open ground with no node of the tile within the reach: the
    // path finder enters the graph there from where the walker stands, so they need no side links.
    const struct {
        const char* door;
        float x, northZ, southZ, wallZ;
        bool sideLinks;
    } doors[] = {{"AiYardDoor", 88.0f, 15.0f, 13.0f, 14.0f, true},
                 {"PropDoor", 210.0f, 11.2f, 8.8f, 10.0f, false}};
    for (const auto& d : doors) {
        SCOPED_TRACE(d.door);
        const uint8_t* item = nullptr;
        const Kaim::CHpdEntry* tile = nullptr;
        std::vector<Node> nodes;
        const Node *north = nullptr, *south = nullptr;
        auto find = [&](float x, float z) -> const Node* {
            for (const Node& n : nodes)
                if (std::fabs(n.x - x) < 0.01f && std::fabs(n.z - z) < 0.01f) return &n;
            return nullptr;
        };
        // The tile that holds both ends.
        for (const Kaim::CHpdEntry& e : entries) {
            const uint8_t* at =
                hpd.data() + Kaim::kHpdHeaderSize + Kaim::kHpdEntrySize * entries.size() + e.offset;
            nodes.clear();
            for (uint32_t i = 0; i < e.nodeCount; ++i) {
                const uint8_t* n = at + i * Kaim::kPathNodeSize;
                nodes.push_back({u32(n), f32(n + 4), f32(n + 12)});
            }
            north = find(d.x, d.northZ);
            south = find(d.x, d.southZ);
            if (north && south) {
                item = at;
                tile = &e;
                break;
            }
        }
        ASSERT_NE(tile, nullptr) << "no tile holds both ends of the edge";
        const uint8_t* edges = item + tile->nodeCount * Kaim::kPathNodeSize;
        auto at = [&](uint32_t id) -> const Node* {
            for (const Node& n : nodes)
                if (n.id == id) return &n;
            return nullptr;
        };
        int door = 0, northLinks = 0, southLinks = 0;
        for (uint32_t i = 0; i < tile->edgeCount; ++i) {
            const uint8_t* e = edges + i * Kaim::kPathEdgeSize;
            const Node *a = at(u32(e)), *b = at(u32(e + 4));
            if (!a || !b) continue;  // a link to the next tile's border
            if ((a == north && b == south) || (a == south && b == north)) {
                ++door;
                continue;
            }
            if (a == north) northLinks += b->z > d.wallZ ? 1 : -100;
            if (a == south) southLinks += b->z < d.wallZ ? 1 : -100;
            if ((a->z > d.wallZ) == (b->z > d.wallZ)) continue;
            const float x = a->x + (b->x - a->x) * (d.wallZ - a->z) / (b->z - a->z);
            EXPECT_GT(std::fabs(x - d.x), 1.5f) << "a link crosses the doorway at x " << x;
        }
        EXPECT_EQ(door, 2);
        EXPECT_GE(northLinks, d.sideLinks ? 1 : 0);
        EXPECT_GE(southLinks, d.sideLinks ? 1 : 0);
    }
}

}  // namespace pathdata_baker
