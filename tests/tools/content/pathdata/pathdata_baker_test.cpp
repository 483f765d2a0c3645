// The path-data baker on the demo's own inputs: two bakes are byte for byte the same; the dump shows the
// header, every entry with its size and checks; the mesh holds the AI yard's ground, blocks the way
// through its west wall at the wall's face plus the body's radius and leaves the doorway open.
#include <gtest/gtest.h>

#include <cstdio>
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

}  // namespace pathdata_baker
