// Height-map export: the sphere trees of both forms, the vertex-buffer form read back by the runtime height
// map, the texture form's embedded resources, the material name.
#include "engine/render/core/heightmaps/heightmapexport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/platform/math/halffloat.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "tests/engine/render/core/resources/scenedata_fixture.h"

using namespace scenetest;

namespace {

// Four packed floats, 16 bytes in all, matching the "Value" bytes of a node so that Spheres can
// copy an item straight in. A field added or moved here would misread the nodes.
struct HmxSphere {
    float x, y, z, radius;
};

class HeightmapExportTest : public SceneDataTest {
  protected:
    template <class T>
    // Made through the resource manager under its generator code; the object answers to "HEMA".
    T* Exporter(const char* name) {
        auto* exporter =
            static_cast<T*>(manager->CreateNamedResource(restest::Name(name), kGfxDefaultContext, T::kCode));
        // ASSERT_NE cannot be used in a function that returns a value, so execution carries on
        // after a failure and the pointer is tested again before it is used.
        EXPECT_NE(exporter, nullptr);
        if (exporter) {
            EXPECT_TRUE(exporter->IsA(oxGfxPCHeightmap::kType));
            // The reference taken here goes with the entry in held, so the two lines belong
            // together.
            exporter->AddRef();
            held.push_back(exporter);
        }
        return exporter;
    }
    // Reads the sphere tree back in stored order. A missing "HBS", or one that is not an array,
    // gives an empty list. An item without 16 readable bytes gives a zero sphere, so the indexes
    // still match the node numbers.
    static std::vector<HmxSphere> Spheres(const oxXMBNode& record) {
        std::vector<HmxSphere> out;
        const oxXMBNode hbs = record.GetChildByName("HBS");
        for (int32_t i = 0; hbs.IsArray() && i < hbs.GetArraySize(); ++i) {
            HmxSphere sphere{};
            if (const uint8_t* bytes = hbs.GetArrayItem(i).GetChildByName("Value").GetDataBytes(16))
                std::memcpy(&sphere, bytes, 16);
            out.push_back(sphere);
        }
        return out;
    }
};

TEST_F(HeightmapExportTest, FlatTerrainGivesTheSphereTreesOfBothForms) {
    // Each tree level has four times the nodes of the one above: 1 + 4 + 16 + 64 = 85 inner nodes
    // over 16 x 16 = 256 leaves make 341, and 341 inner nodes over 32 x 32 = 1024 leaves make
    // 1365. The terrain is 256 wide, so a leaf is 16 or 8 across and its corner lies sqrt(8 * 8 +
    // 8 * 8) or sqrt(4 * 4 + 4 * 4) from its centre.
    const struct {
        bool textureForm;
        int32_t nodes;
        uint32_t inner;
        float leafRadius;
    } cases[] = {{false, 341, 85, std::sqrt(128.0f)}, {true, 1365, 341, std::sqrt(32.0f)}};
    for (const auto& c : cases) {
        oxXMBNode record;
        if (c.textureForm) {
            auto* exporter = Exporter<oxGfxX360OnPCHeightmap>("flat3");
            record = images.Root(exporter->ToInstance(*manager));
        } else {
            auto* exporter = Exporter<oxGfxExportPCHeightmap>("flat");
            record = images.Root(exporter->ToInstance(*manager));
        }
        // Both forms carry the type code of the runtime height map rather than one of their own.
        EXPECT_EQ(record.GetChildByName("FourCC").GetUInt32(), oxGfxPCHeightmap::kType);
        EXPECT_EQ(record.GetChildByName("HBSAtomic").GetUInt32(), c.inner);
        const std::vector<HmxSphere> spheres = Spheres(record);
        // A wrong count ends the test here, since spheres[0] below needs at least one entry.
        ASSERT_EQ(int32_t(spheres.size()), c.nodes);
        // Every leaf (the last N x N nodes) lies at height 0 with the radius of its corner.
        for (size_t i = c.inner; i < spheres.size(); ++i) {
            EXPECT_EQ(spheres[i].y, 0.0f);
            EXPECT_NEAR(spheres[i].radius, c.leafRadius, 1e-4f) << i;
        }
        // The root covers the whole terrain, so its centre is halfway along 0..256 on both axes.
        EXPECT_NEAR(spheres[0].x, 128.0f, 1e-3f);
        EXPECT_NEAR(spheres[0].z, 128.0f, 1e-3f);
        const oxXMBNode details = record.GetChildByName("Details");
        // There is one detail entry for each leaf tile: 32 x 32 or 16 x 16.
        EXPECT_EQ(details.GetArraySize(), c.textureForm ? 1024 : 256);
    }
    EXPECT_NEAR(std::sqrt(128.0f), 11.3137f, 1e-4f);
}

TEST_F(HeightmapExportTest, VertexFormTilesQuadrantsAndLods) {
    auto* exporter = Exporter<oxGfxExportPCHeightmap>("quadrants");
    // Tile (x, z) of the upper right quadrant raised by 10; errors numbered per tile.
    for (uint32_t z = 0; z < kGfxHmVerticesPerSide; ++z)
        for (uint32_t x = 0; x < kGfxHmVerticesPerSide; ++x)
            exporter->heights[z * kGfxHmVerticesPerSide + x] = (x > 128 && z > 128) ? 10.0f : 0.0f;
    for (uint32_t i = 0; i < exporter->errors.size(); ++i)
        exporter->errors[i] = float(i);
    const oxXMBNode record = images.Root(exporter->ToInstance(*manager));
    const std::vector<HmxSphere> spheres = Spheres(record);
    ASSERT_EQ(spheres.size(), 341u);
    // Nodes 1 to 4: tiles 0-7 x 0-7, 8-15 x 0-7, 0-7 x 8-15, 8-15 x 8-15 (centres of 8 x 8 tiles of 16
    // cells).
    const HmxSphere expected[] = {{64, 0, 64, 0}, {192, 0, 64, 0}, {64, 0, 192, 0}, {192, 0, 192, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(spheres[1 + i].x, expected[i].x, 1e-3f) << i;
        EXPECT_NEAR(spheres[1 + i].z, expected[i].z, 1e-3f) << i;
    }
    EXPECT_GT(spheres[4].y, 0.0f);  // the raised quadrant
    EXPECT_EQ(spheres[1].y, 0.0f);
    const oxXMBNode lods = record.GetChildByName("Lods");
    ASSERT_EQ(lods.GetArraySize(), 256);
    EXPECT_EQ(lods.GetArrayItem(0).GetChildByName("TileHeight").GetFloat(), 0.0f);
    // Tile (8, 8) spans samples 128..144: heights 0 and 10 meet there.
    EXPECT_EQ(lods.GetArrayItem(8 * 16 + 8).GetChildByName("TileHeight").GetFloat(), 5.0f);
    EXPECT_EQ(lods.GetArrayItem(15 * 16 + 15).GetChildByName("TileHeight").GetFloat(), 10.0f);
    // Errors are stored four to a tile, so tile 3 starts at 3 * 4 = 12 and ends at 15.
    const oxXMBNode errors = lods.GetArrayItem(3).GetChildByName("Errors");
    ASSERT_EQ(errors.GetArraySize(), 4);
    float values[4] = {};
    std::memcpy(values, errors.GetDataBytes(16), 16);
    EXPECT_EQ(values[0], 12.0f);
    EXPECT_EQ(values[3], 15.0f);
}

TEST_F(HeightmapExportTest, VertexFormReloadsThroughTheHeightMapLoaderWithIdenticalVertexBytes) {
    auto* exporter = Exporter<oxGfxExportPCHeightmap>("terrain");
    for (uint32_t v = 0; v < kGfxHmVertexCount; ++v) {
        // Heights step by a quarter from -3 up to 96 * 0.25 - 3 = 21. The period of 97 does not
        // divide the row length, so neighbouring rows differ and a shifted or swapped row would
        // show.
        exporter->heights[v] = float(v % 97) * 0.25f - 3.0f;
        exporter->normals[3 * v] = float(v % 7) / 7.0f;
        exporter->normals[3 * v + 1] = 1.0f;
        // Where v % 5 is 0 this gives -0.0, whose sign bit counts in the byte comparison below.
        exporter->normals[3 * v + 2] = -float(v % 5) / 5.0f;
    }
    for (uint32_t t = 0; t < kGfxHmTileCount; ++t)
        exporter->details[t] = uint8_t(t % 9);
    const oxXMBNode record = images.Root(exporter->ToInstance(*manager));
    auto* heightmap = Held<oxGfxPCHeightmap>("reloaded");
    ASSERT_EQ(heightmap->ReadRecord(record, manager), kGfxOk) << Log();
    // Link follows a successful ReadRecord and is given the same record; the vertices and spheres
    // are examined only after both.
    ASSERT_EQ(heightmap->Link(record), kGfxOk) << Log();
    const std::vector<uint8_t>& vertices = heightmap->Vertices();
    ASSERT_EQ(vertices.size(), size_t(kGfxHmVertexCount) * kGfxHmVertexSize);
    uint32_t mismatches = 0;
    for (uint32_t v = 0; v < kGfxHmVertexCount; ++v) {
        // The expected bytes are three half floats of the normal followed by one of the height,
        // converted from the exporter's own arrays.
        const uint16_t want[4] = {FloatToHalf(std::bit_cast<uint32_t>(exporter->normals[3 * v])),
                                  FloatToHalf(std::bit_cast<uint32_t>(exporter->normals[3 * v + 1])),
                                  FloatToHalf(std::bit_cast<uint32_t>(exporter->normals[3 * v + 2])),
                                  FloatToHalf(std::bit_cast<uint32_t>(exporter->heights[v]))};
        // The comparison covers the 8 bytes from offset 4 of each vertex. Mismatches are counted
        // so that a broken layout gives one failure instead of one per vertex.
        if (std::memcmp(&vertices[size_t(v) * kGfxHmVertexSize + 4], want, 8) != 0) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(heightmap->Spheres().size(), 341u);
    EXPECT_EQ(heightmap->InnerSphereCount(), 85u);
    // Tile 3 was given the detail 3 % 9 = 3, and the shift drops the cell's low eight bits to
    // leave that level.
    EXPECT_EQ(heightmap->SelectionCell(3, 0) >> 8, 3);  // the detail byte's level bits reached the grid
}

// The vertex-buffer form leaves "Material" out (0) for the null name; the texture form writes the null hash.
TEST_F(HeightmapExportTest, MaterialNameIsWrittenByNameAndTheNullNameOnlyInTheTextureForm) {
    auto* named = Create<oxGfxMaterial>("rock");
    ASSERT_NE(named, nullptr);
    // Create takes a text name, so the material with the null name is made directly through the
    // manager and added to held by hand.
    auto* unnamed = static_cast<oxGfxMaterial*>(
        manager->CreateNamedResource(oxGfxHashcode(), kGfxDefaultContext, oxGfxMaterial::kType));
    ASSERT_NE(unnamed, nullptr);
    ASSERT_TRUE(unnamed->Name().IsNull());
    held.push_back(unnamed);
    unnamed->AddRef();
    const struct {
        oxGfxResource* material;
        uint64_t vertexForm;
        uint64_t textureForm;
    } cases[] = {{named, restest::Name("rock").value, restest::Name("rock").value},
                 {unnamed, 0, kGfxNullHashcode.value}};
    int i = 0;
    for (const auto& c : cases) {
        auto* vertexForm = Exporter<oxGfxExportPCHeightmap>(("v" + std::to_string(i)).c_str());
        // The counter rises only in this second call, so the exporters of one case share a number:
        // v0 with t0, then v1 with t1.
        auto* textureForm = Exporter<oxGfxX360OnPCHeightmap>(("t" + std::to_string(i++)).c_str());
        vertexForm->material = c.material;
        textureForm->material = c.material;
        EXPECT_EQ(images.Root(vertexForm->ToInstance(*manager)).GetChildByName("Material").GetUInt64(),
                  c.vertexForm);
        const oxXMBNode texture = images.Root(textureForm->ToInstance(*manager));
        EXPECT_EQ(texture.GetChildByName("Material").GetUInt64(), c.textureForm);
        // The texture form's resources: 4096 tessellation factors of 6.5 and a 257 x 257 R16F texture.
        const oxXMBNode ib = texture.GetChildByName("TesselateIB");
        // 4096 factors of 4 bytes each are 16384 bytes, or 0x4000.
        EXPECT_EQ(ib.GetChildByName("Length").GetUInt32(), 0x4000u);
        const oxXMBNode height = texture.GetChildByName("Height16");
        // 256 cells along a side need 257 samples, one more to close the last cell.
        EXPECT_EQ(height.GetChildByName("Width").GetUInt32(), 257u);
        EXPECT_EQ(height.GetChildByName("Height").GetUInt32(), 257u);
    }
}

}  // namespace
