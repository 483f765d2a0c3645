// The walkable mesh's tests on a mesh of one square tile, 10 m a side: a point on it stands, one beside it
// does not; a segment inside stays on it, one that leaves it meets its edge; a trace stops where a body
// meets the edge. A damaged tile is refused and the others still load.
#include <gtest/gtest.h>

#include <DetourAlloc.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>

#include <cstring>
#include <vector>

#include "engine/ai/nav/ai_mesh.h"
#include "engine/ai/nav/path_data_format.h"

namespace {

using namespace Kaim;

// A tile of polygons at height 0 (vertices in 0.5-m cells, six slots a polygon: its vertices, then its
// neighbours), spanning `width` metres along x from tile column tx's edge and 10 m along z.
std::vector<uint8_t> Tile(const std::vector<unsigned short>& verts, const std::vector<unsigned short>& polys,
                          float width, int tx) {
    const int polyCount = static_cast<int>(polys.size() / 12);
    const std::vector<unsigned short> flags(static_cast<size_t>(polyCount), 1);
    const std::vector<unsigned char> areas(static_cast<size_t>(polyCount), 63);
    dtNavMeshCreateParams p{};
    p.verts = verts.data();
    p.vertCount = static_cast<int>(verts.size() / 3);
    p.polys = polys.data();
    p.polyFlags = flags.data();
    p.polyAreas = areas.data();
    p.polyCount = polyCount;
    p.nvp = 6;
    p.walkableHeight = 1.8f;
    p.walkableRadius = 0.4f;
    p.walkableClimb = 0.4f;
    p.tileX = tx;
    p.bmin[0] = 10.0f * static_cast<float>(tx);
    p.bmin[1] = -1.0f;
    p.bmax[0] = p.bmin[0] + width;
    p.bmax[1] = 1.0f;
    p.bmax[2] = 10.0f;
    p.cs = 0.5f;
    p.ch = 0.1f;
    p.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&p, &data, &size)) return {};
    std::vector<uint8_t> out(data, data + size);
    dtFree(data);
    return out;
}

// A square polygon from (x0, z0) to x0 + 10, z0 + 10 at height 0, as tile (tx, 0) of a grid of 10 m tiles.
std::vector<uint8_t> SquareTile(int tx) {
    return Tile({0, 10, 0, 0, 10, 20, 20, 10, 20, 20, 10, 0},
                {0, 1, 2, 3, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 10.0f, tx);
}

// Two squares side by side, (0, 0)–(10, 10) and (10, 0)–(20, 10), sharing the edge x = 10.
std::vector<uint8_t> TwoSquaresTile() {
    return Tile({0, 10, 0, 0, 10, 20, 20, 10, 20, 20, 10, 0, 40, 10, 20, 40, 10, 0},
                {0, 1, 2, 3, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 1,      0xFFFF, 0xFFFF, 0xFFFF,  //
                 3, 2, 4, 5, 0xFFFF, 0xFFFF, 0,      0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
                20.0f, 0);
}

std::vector<uint8_t> MeshFile(const std::vector<std::vector<uint8_t>>& tiles) {
    CDmsParams params;
    params.origin[1] = -1.0f;
    params.tileWidth = params.tileHeight = 10.0f;
    params.maxTiles = 4;
    params.maxPolys = 8;
    std::vector<CDmsTile> list;
    for (size_t i = 0; i < tiles.size(); ++i)
        list.push_back({static_cast<uint32_t>(i + 1), tiles[i]});
    return WriteDms(params, list);
}

TEST(AiMesh, PointSegmentAndTraceTestsOnASquare) {
    const std::vector<uint8_t> file = MeshFile({SquareTile(0)});
    CAiMeshData mesh;
    ASSERT_TRUE(mesh.Load(file.data(), file.size(), "TEST"));
    EXPECT_EQ(mesh.TileCount(), 1);
    CMeshVec on;
    EXPECT_TRUE(mesh.TestPoint({5.0f, 0.3f, 5.0f}, &on));
    EXPECT_NEAR(on.y, 0.0f, 0.11f);
    EXPECT_FALSE(mesh.TestPoint({12.0f, 0.0f, 5.0f}, nullptr));  // beyond the edge's search box
    EXPECT_FALSE(mesh.TestPoint({5.0f, 5.0f, 5.0f}, nullptr));   // far above
    float t = 0.0f;
    EXPECT_TRUE(mesh.TestSegment({2.0f, 0.0f, 5.0f}, {8.0f, 0.0f, 5.0f}, &t));
    EXPECT_GT(t, 1.0f);
    EXPECT_FALSE(mesh.TestSegment({5.0f, 0.0f, 5.0f}, {5.0f, 0.0f, 15.0f}, &t));
    EXPECT_NEAR(t, 0.5f, 0.001f);
    CMeshVec reach;
    // The edge at z 10 stops the body where it is met; a way that ends short of the edge by less than the
    // body's radius is blocked too.
    ASSERT_TRUE(mesh.Trace({5.0f, 0.0f, 5.0f}, {5.0f, 0.0f, 15.0f}, 0.4f, &reach));
    EXPECT_NEAR(reach.z, 10.0f, 0.001f);
    ASSERT_TRUE(mesh.Trace({5.0f, 0.0f, 5.0f}, {5.0f, 0.0f, 9.8f}, 0.4f, &reach));
    EXPECT_NEAR(reach.z, 10.0f, 0.001f);
    ASSERT_TRUE(mesh.Trace({5.0f, 0.0f, 5.0f}, {5.0f, 0.0f, 9.0f}, 0.4f, &reach));
    EXPECT_NEAR(reach.z, 9.0f, 0.001f);
    EXPECT_FALSE(mesh.Trace({50.0f, 0.0f, 5.0f}, {5.0f, 0.0f, 5.0f}, 0.4f, &reach));
}

// The library's ray cast walks from polygon to polygon with no bound on its steps: it ends because each
// polygon is convex and each inner edge is shared, reversed, by the neighbour it names. A tile that
// breaks either is refused (a damaged one held a ray cast for minutes).
TEST(AiMesh, ATileWhosePolygonsAreNotConvexOrDoNotNameEachOtherBackIsRefused) {
    const std::vector<uint8_t> good = TwoSquaresTile();
    ASSERT_FALSE(good.empty());
    EXPECT_TRUE(ValidateMeshTile(good.data(), good.size()));
    const size_t verts = (sizeof(dtMeshHeader) + 3) & ~size_t{3};
    const size_t polys = verts + ((6 * 3 * 4 + 3) & ~size_t{3});
    dtPoly second;
    std::memcpy(&second, good.data() + polys + sizeof(dtPoly), sizeof(second));
    ASSERT_EQ(second.neis[0], 1);  // the second names the first back through the shared edge
    // The second square no longer names the first: the first still leads into it.
    std::vector<uint8_t> oneWay = good;
    const unsigned short none = 0;
    std::memcpy(oneWay.data() + polys + sizeof(dtPoly) + offsetof(dtPoly, neis), &none, 2);
    EXPECT_FALSE(ValidateMeshTile(oneWay.data(), oneWay.size()));
    // The shared corner (10, 10) pulled in to (2.5, 2.5): both squares fold in on themselves.
    std::vector<uint8_t> folded = good;
    const float corner[3] = {2.5f, 0.0f, 2.5f};
    std::memcpy(folded.data() + verts + 12 * 2, corner, 12);
    EXPECT_FALSE(ValidateMeshTile(folded.data(), folded.size()));

    const std::vector<uint8_t> file = MeshFile({good});
    CAiMeshData mesh;
    ASSERT_TRUE(mesh.Load(file.data(), file.size(), "TEST"));
    EXPECT_TRUE(mesh.TestSegment({2.0f, 0.0f, 5.0f}, {18.0f, 0.0f, 5.0f}, nullptr));
}

TEST(AiMesh, ADamagedTileIsRefusedAndTheOthersLoad) {
    std::vector<uint8_t> good = SquareTile(0);
    ASSERT_FALSE(good.empty());
    EXPECT_TRUE(ValidateMeshTile(good.data(), good.size()));
    std::vector<uint8_t> cut(good.begin(), good.end() - 4);
    EXPECT_FALSE(ValidateMeshTile(cut.data(), cut.size()));
    // The polygon's first vertex index past the tile's vertices.
    std::vector<uint8_t> wild = SquareTile(1);
    const size_t polys = ((sizeof(dtMeshHeader) + 3) & ~size_t{3}) + ((4 * 3 * 4 + 3) & ~size_t{3});
    const unsigned short far = 900;
    std::memcpy(wild.data() + polys + offsetof(dtPoly, verts), &far, 2);
    EXPECT_FALSE(ValidateMeshTile(wild.data(), wild.size()));
    // A polygon that is its own neighbour would walk a ray cast round in circles.
    std::vector<uint8_t> circle = SquareTile(1);
    const unsigned short self = 1;
    std::memcpy(circle.data() + polys + offsetof(dtPoly, neis), &self, 2);
    EXPECT_FALSE(ValidateMeshTile(circle.data(), circle.size()));
    // A polygon whose detail triangles have no outer edge gives the library's nearest point nothing to
    // read (it read a null point).
    std::vector<uint8_t> inner = SquareTile(1);
    dtMeshHeader h;
    std::memcpy(&h, inner.data(), sizeof(h));
    const auto align = [](size_t n) { return (n + 3) & ~size_t{3}; };
    const size_t tris =
        align(sizeof(dtMeshHeader)) + align(12 * size_t(h.vertCount)) +
        align(sizeof(dtPoly) * size_t(h.polyCount)) + align(sizeof(dtLink) * size_t(h.maxLinkCount)) +
        align(sizeof(dtPolyDetail) * size_t(h.detailMeshCount)) + align(12 * size_t(h.detailVertCount));
    ASSERT_GT(h.detailTriCount, 0);
    for (int t = 0; t < h.detailTriCount; ++t)
        inner[tris + 4 * size_t(t) + 3] = 0;
    EXPECT_FALSE(ValidateMeshTile(inner.data(), inner.size()));
    std::vector<uint8_t> magic = SquareTile(1);
    magic[0] ^= 0xFF;
    EXPECT_FALSE(ValidateMeshTile(magic.data(), magic.size()));
    std::vector<uint8_t> version = SquareTile(1);
    version[offsetof(dtMeshHeader, version)] ^= 0x01;
    EXPECT_FALSE(ValidateMeshTile(version.data(), version.size()));
    std::vector<uint8_t> counts = SquareTile(1);
    const int polyCount = 100000;
    std::memcpy(counts.data() + offsetof(dtMeshHeader, polyCount), &polyCount, 4);
    EXPECT_FALSE(ValidateMeshTile(counts.data(), counts.size()));

    const std::vector<uint8_t> file = MeshFile({good, wild});
    CAiMeshData mesh;
    ASSERT_TRUE(mesh.Load(file.data(), file.size(), "TEST"));
    EXPECT_EQ(mesh.TileCount(), 1);
    EXPECT_EQ(mesh.RefusedTiles(), 1);
    EXPECT_TRUE(mesh.TestPoint({5.0f, 0.0f, 5.0f}, nullptr));
    EXPECT_FALSE(mesh.TestPoint({15.0f, 0.0f, 5.0f}, nullptr));

    // A file that is no mesh leaves nothing loaded.
    const uint8_t junk[8] = {1, 2, 3};
    EXPECT_FALSE(mesh.Load(junk, sizeof(junk), "TEST"));
    EXPECT_FALSE(mesh.Loaded());
    EXPECT_FALSE(mesh.TestPoint({5.0f, 0.0f, 5.0f}, nullptr));
}

}  // namespace
