// Height maps: the shared patch tables, the record's load and its checks, level selection, the tile
// grid's hand-over, the vertex data and the draw on the recording device.
#include "engine/render/core/heightmaps/heightmap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/specmanager.h"
#include "tests/engine/render/core/resources/scenedata_fixture.h"

using namespace scenetest;
using compat::gfx::CallId;

namespace {

// What the record holds, before it is written as a data tree.
struct HmtSource {
    // The length the record states and the bytes it really carries are separate, so that a test
    // can make them disagree. Both default to 8 * 66049 = 528392.
    uint32_t length = kGfxHmRecordVertexSize * kGfxHmVertexCount;
    uint32_t dataBytes = kGfxHmRecordVertexSize * kGfxHmVertexCount;
    uint32_t detailBytes = kGfxHmTileCount;
    uint32_t lodTiles = kGfxHmTileCount;
    // Every tile gets this same list. A shorter list leaves the remaining error slots of the tile
    // at -1.
    std::vector<float> errors = {0.5f, 2.0f, 8.0f, 32.0f};
    std::function<uint8_t(uint32_t)> detail = [](uint32_t) { return uint8_t(0); };
    uint64_t material = 0;  // the name hash of the height map's material
    // The sphere tree: its header's count of nodes with children, and its spheres.
    uint32_t inner = 1;
    std::vector<std::vector<float>> spheres = std::vector<std::vector<float>>(5, {128, 0, 128, 200});
    // Sample byte k of vertex v.
    static uint8_t DataByte(uint32_t v, uint32_t k) { return uint8_t(v * 7 + k * 31 + (v >> 8)); }
};

// Writes the source as it stands, without checking it, so damaged descriptions reach the loader
// unchanged.
XmbTree HmtRecord(const HmtSource& source) {
    std::string data(source.dataBytes, '\0');
    // Byte 10 is sample byte 2 of vertex 1: 7 + 62 = 69. The v >> 8 term in DataByte matters
    // because 256 * 7 is a multiple of 256; without it, vertices 256 apart would carry the same
    // bytes.
    for (uint32_t i = 0; i < source.dataBytes; ++i)
        data[i] = char(HmtSource::DataByte(i / 8, i % 8));
    XmbTree vb =
        Record("oxGfxVertexBuffer", {U32("FourCC", MemoryOrderFourCC("VB  ")), U64("Name", 0),
                                     U32("Usage", 0), U32("Pool", 0), U32("Length", source.length),
                                     Objects("BlockArray", "oxGfxVertexBuffer::oxGfxVertexBlock", {}),
                                     XmbTree::String("Data", data)});
    // Record is given only the type name, so the field name of the nested buffer is set
    // afterwards.
    vb.name = "HeightAndNormalVB";
    std::vector<XmbTree> spheres;
    for (const std::vector<float>& sphere : source.spheres) {
        XmbTree value = XmbTree::Array("Value", kXmbFloat);  // as the content tool writes it
        // Scalar takes the value as raw bits, so the float is passed by its bit pattern; a plain
        // conversion would turn 0.5 into 0.
        for (float v : sphere)
            value.Add(Scalar("", kXmbFloat, std::bit_cast<uint32_t>(v)));
        spheres.push_back(Record("oxGfxHeightmap::BS", {std::move(value)}));
    }
    std::vector<XmbTree> lods;
    for (uint32_t t = 0; t < source.lodTiles; ++t) {
        XmbTree errors = XmbTree::Array("Errors", kXmbFloat);
        for (float e : source.errors)
            errors.Add(Scalar("", kXmbFloat, std::bit_cast<uint32_t>(e)));
        lods.push_back(Record("oxGfxHeightmap::Error", {F32("TileHeight", 0), std::move(errors)}));
    }
    XmbTree details = XmbTree::Array("Details", kXmbUInt8);
    for (uint32_t i = 0; i < source.detailBytes; ++i)
        details.Add(Scalar("", kXmbUInt8, source.detail(i)));
    return Record("oxGfxHeightmap",
                  {U32("FourCC", oxGfxPCHeightmap::kType), U64("Name", 0x48454D4100000001ull),
                   U64("Material", source.material), std::move(vb), U32("HBSAtomic", source.inner),
                   Objects("HBS", "oxGfxHeightmap::BS", std::move(spheres)),
                   Objects("Lods", "oxGfxHeightmap::Error", std::move(lods)), std::move(details)});
}

class HeightmapTest : public SceneDataTest {
  public:
    // Public because HmtBinder, which is not derived from this class, calls it during a draw. It
    // counts from the last time the call log was cleared.
    uint32_t DrawCount() { return uint32_t(Calls().Count(CallId::DrawIndexedPrimitive)); }

  protected:
    // Runs the two load steps directly, so the height map is ready on return without the manager's
    // link queue. Both steps read the same node. A failed step is reported but the pointer is
    // still returned; it is null only if the object could not be made.
    oxGfxPCHeightmap* Load(const HmtSource& source = {}) {
        // A test may load several height maps, so each gets a name of its own: terrain0, terrain1
        // and so on.
        const std::string name = "terrain" + std::to_string(loads_++);
        auto* heightmap = Held<oxGfxPCHeightmap>(name.c_str());
        if (!heightmap) return nullptr;
        const oxXMBNode node = images.Root(HmtRecord(source));
        EXPECT_EQ(heightmap->ReadRecord(node, manager), kGfxOk);
        EXPECT_EQ(heightmap->Link(node), kGfxOk);
        return heightmap;
    }
    int loads_ = 0;
    compat::gfx::CallLog& Calls() { return compat::gfx::AsRecording(device)->Log(); }
    // Returns copies in the order the calls were made, so that the lists for two kinds of call can
    // be compared entry by entry and outlive a cleared log.
    std::vector<compat::gfx::Call> CallsOf(CallId id) {
        std::vector<compat::gfx::Call> out;
        for (const auto& call : Calls().Calls())
            if (call.id() == id) out.push_back(call);
        return out;
    }
    const oxGfxHeightmapIndexModule& Module() {
        EXPECT_NE(g_GfxHeightmapIndexModule, nullptr);
        // Also runs after a load has already used the grid table, so building must accept being
        // asked again and still return kGfxOk.
        EXPECT_EQ(g_GfxHeightmapIndexModule->BuildTables(), kGfxOk);
        return *g_GfxHeightmapIndexModule;
    }
    // Sets every selection cell (border included) to a level, then hands the grid over.
    static void HmtSetAll(oxGfxPCHeightmap* heightmap, uint16_t level) {
        // The border makes the grid 18 by 18 cells. Only the low seven bits are replaced: cell
        // 0x501 set to level 4 becomes 0x504, keeping its variant and its hidden bit. This changes
        // the selection copy alone, and the tests call SwapGrid afterwards to bring it into the
        // draw copy.
        for (int z = -1; z <= 16; ++z)
            for (int x = -1; x <= 16; ++x)
                heightmap->SetSelectionCell(x, z, uint16_t((heightmap->SelectionCell(x, z) & ~0x7F) | level));
    }
};

// ---- Modules and the patch tables -----------------------------------------------------------------------

TEST_F(HeightmapTest, ModulesStartWithTheFixedSizesAndAnEmptyTableOf105Entries) {
    ASSERT_NE(g_GfxHeightmapManager, nullptr);
    EXPECT_EQ(g_GfxHeightmapManager->Tag(), MemoryOrderFourCC("HMNG"));
    // 16 tiles of 16 cells make 256 cells, and so 257 vertices, along a side.
    EXPECT_EQ(g_GfxHeightmapManager->verticesPerSide, 257u);
    EXPECT_EQ(g_GfxHeightmapManager->tilesPerSide, 16u);
    EXPECT_EQ(g_GfxHeightmapManager->levelCount, 5u);
    EXPECT_EQ(g_GfxHeightmapManager->sizeFactor, 6u);
    EXPECT_EQ(g_GfxHeightmapManager->cellsPerTile, 16u);
    EXPECT_EQ(g_GfxHeightmapManager->scale, 1.0f);
    ASSERT_NE(g_GfxHeightmapManager->cellSteps, nullptr);
    // The number of cells along a tile's side at each level: level 0 is the finest, and at level 4
    // one quad covers the whole tile.
    const uint32_t steps[] = {16, 8, 4, 2, 1};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(g_GfxHeightmapManager->cellSteps[i], steps[i]) << i;
    ASSERT_NE(g_GfxHeightmapIndexModule, nullptr);
    EXPECT_EQ(g_GfxHeightmapIndexModule->Tag(), MemoryOrderFourCC("HLIM"));

    oxGfxHeightmapListDirectory table;
    ASSERT_EQ(table.InitPatchTable(), 0u);
    // The count equals 5 interiors plus 4 sides * 5 levels * 5 neighbour levels, 5 + 100.
    ASSERT_EQ(table.EntryCount(), 105u);
    for (uint32_t i = 0; i < 105; ++i) {
        const oxGfxHeightmapIndexList* entry = table.Entry(i);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->tag, MemoryOrderFourCC("LIBH"));
        // This value in first marks an entry that has no list yet, as distinct from a list that is
        // merely empty.
        EXPECT_EQ(entry->first, 0xFFFFFFFFu) << i;
        EXPECT_EQ(entry->minVertex + entry->vertexRange + entry->count, 0u);
    }
    table.ReleasePatchTable();
    table.ReleasePatchTable();  // a second release does nothing
    EXPECT_FALSE(table.Ready());
}

TEST_F(HeightmapTest, ListsOfEveryLevelAndStitchHaveTheirSizes) {
    const oxGfxHeightmapIndexModule& module = Module();
    using M = oxGfxHeightmapIndexModule;
    // At level 1 a side has 8 cells: 6 * 6 quads of 6 indices inside and 8 + 6 = 14 triangles in
    // each stitch. At level 3 the four stitches of 2 triangles each cover the 2 * 2 cells alone.
    struct Case {
        uint32_t level, interiorIndices, sameLevelStitchIndices;
    };
    // n cells: (n-2)^2 quads inside, n + (n-2) triangles per same-level stitch; 2 cells: no interior;
    // 1 cell: one quad and no stitches.
    const Case cases[] = {
        {0, 14 * 14 * 6, 30 * 3}, {1, 6 * 6 * 6, 14 * 3}, {2, 2 * 2 * 6, 6 * 3}, {3, 0, 2 * 3}, {4, 6, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // The neighbour level does not matter for the interior: 0 is passed here and the tile's
        // own level in the coverage test below, and both must give a usable list.
        EXPECT_EQ(module.GetList(M::kInterior, c.level, 0)->count, c.interiorIndices);
        for (uint32_t kind = M::kLeft; kind <= M::kTop; ++kind) {
            const oxGfxHeightmapIndexList* list = module.GetList(kind, c.level, c.level);
            ASSERT_NE(list, nullptr);
            // At level 4 the stitches hold no indices, but they still count as built lists, so the
            // marker must be gone there too.
            EXPECT_NE(list->first, 0xFFFFFFFFu);
            EXPECT_EQ(list->count, c.sameLevelStitchIndices) << kind;
            // The finer of two tiles adapts its edge to the coarser one. A coarse tile therefore
            // has no list of its own against a finer neighbour.
            for (uint32_t finer = 0; finer < c.level; ++finer)
                EXPECT_EQ(module.GetList(kind, c.level, finer)->first, 0xFFFFFFFFu)
                    << "no list against a finer level";
        }
    }
    // Kinds run from 0 to 4 and levels from 0 to 4; the first number beyond either gives null
    // instead of reading past the table.
    EXPECT_EQ(module.GetList(5, 0, 0), nullptr);
    EXPECT_EQ(module.GetList(M::kLeft, 5, 0), nullptr);
}

// Every level, with its four neighbours at any coarser-or-equal levels, covers the tile's 16 x 16 cells
// exactly once with triangles of one winding: no crack and no overlap.
TEST_F(HeightmapTest, InteriorAndStitchesTileThePatchWithOneWinding) {
    const oxGfxHeightmapIndexModule& module = Module();
    const std::vector<uint16_t>& indices = module.Indices();
    for (uint32_t level = 0; level < 5; ++level) {
        // Starts at the tile's own level, since no lists exist against finer neighbours. All four
        // sides use the same neighbour level in one pass.
        for (uint32_t neighbour = level; neighbour < 5; ++neighbour) {
            SCOPED_TRACE(testing::Message() << "level " << level << " against " << neighbour);
            double area = 0;
            int windingSigns[3] = {};
            for (uint32_t kind = 0; kind <= 4; ++kind) {
                const oxGfxHeightmapIndexList* list =
                    module.GetList(kind, level, kind == 0 ? level : neighbour);
                ASSERT_NE(list, nullptr);
                ASSERT_EQ(list->count % 3, 0u);
                for (uint32_t i = 0; i < list->count; i += 3) {
                    int p[3][2];
                    for (int k = 0; k < 3; ++k) {
                        const uint32_t v = indices[list->first + i + k];
                        // The range is inclusive: minVertex + vertexRange is itself a vertex the
                        // list may use.
                        ASSERT_GE(v, list->minVertex);
                        ASSERT_LE(v, list->minVertex + list->vertexRange);
                        // Vertices are numbered by rows of 257, so 4113 = 16 * 257 + 1 is column 1
                        // of row 16. The patch is built for the tile at the origin, hence the
                        // limit of 16 on both axes.
                        p[k][0] = int(v % 257), p[k][1] = int(v / 257);
                        ASSERT_LE(p[k][0], 16);
                        ASSERT_LE(p[k][1], 16);
                    }
                    // Twice the signed area of the triangle; the sign gives its winding and zero
                    // means its corners lie on one line.
                    const int cross =
                        (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
                    // Slot 0 counts negative windings, slot 1 degenerate triangles and slot 2
                    // positive ones.
                    ++windingSigns[(cross > 0) - (cross < 0) + 1];
                    area += std::abs(cross) / 2.0;
                }
            }
            // 16 * 16 cells. The areas are halves of whole numbers, so the sum is exact and can be
            // compared without a tolerance.
            EXPECT_EQ(area, 256.0);
            EXPECT_EQ(windingSigns[1], 0) << "degenerate triangles";
            EXPECT_TRUE(windingSigns[0] == 0 || windingSigns[2] == 0) << "mixed windings";
        }
    }
}

TEST_F(HeightmapTest, GridTableHoldsHalfFloatPositions) {
    const std::vector<uint32_t>& grid = Module().GridTable();
    ASSERT_EQ(grid.size(), 66049u);
    EXPECT_EQ(grid[0], 0u);
    // 0x3C00 is 1.0 as a half float. The x position sits in the low 16 bits and y in the high
    // ones.
    EXPECT_EQ(grid[1], 0x3C00u);          // x = 1
    EXPECT_EQ(grid[257], 0x3C00u << 16);  // y = 1
    // 0x5C00 is 256.0, the last column and row. Half floats hold whole numbers up to 2048 exactly,
    // so no grid position is rounded.
    EXPECT_EQ(grid[66048], 0x5C005C00u);  // 256, 256
}

// ---- Loading -------------------------------------------------------------------------------------------

TEST_F(HeightmapTest, VertexBufferHoldsTheGridWordThenTheByteSwappedHalves) {
    oxGfxPCHeightmap* heightmap = Load();
    ASSERT_NE(heightmap, nullptr);
    EXPECT_TRUE(heightmap->IsLoaded());
    EXPECT_TRUE(g_GfxHeightmapManager->Contains(heightmap));
    const std::vector<uint8_t>& vertices = heightmap->Vertices();
    ASSERT_EQ(vertices.size(), 66049u * 12);
    const std::vector<uint32_t>& grid = Module().GridTable();
    // The first two vertices, row 3 column 5, one from the middle and the last one, so that both a
    // wrong stride and a short copy would be seen.
    for (uint32_t v : {0u, 1u, 257u * 3 + 5, 40000u, 66048u}) {
        SCOPED_TRACE(v);
        uint32_t word;
        std::memcpy(&word, &vertices[v * 12], 4);
        EXPECT_EQ(word, grid[v]);
        // Each vertex takes 12 bytes: the 4-byte grid word and the 8 sample bytes, exchanged in
        // pairs. For vertex 0 the source bytes 0 and 31 are stored as 31 and 0.
        for (uint32_t k = 0; k < 8; k += 2) {
            EXPECT_EQ(vertices[v * 12 + 4 + k], HmtSource::DataByte(v, k + 1));
            EXPECT_EQ(vertices[v * 12 + 5 + k], HmtSource::DataByte(v, k));
        }
    }
    const auto created = CallsOf(CallId::CreateVertexBuffer);
    ASSERT_FALSE(created.empty());
    EXPECT_EQ(created.back().U32At(0), 66049u * 12);
    EXPECT_EQ(created.back().U32At(1), compat::gfx::kUsageWriteOnly);
    ASSERT_NE(heightmap->DeviceBuffer(), nullptr);
    EXPECT_EQ(heightmap->Spheres().size(), 5u);
    EXPECT_EQ(heightmap->InnerSphereCount(), 1u);
    // The errors start at index 1 of a tile's values, so the fourth one, 32, is at index 4.
    EXPECT_EQ(heightmap->TileLods(17)[4], 32.0f);
    EXPECT_EQ(heightmap->TileLods(17)[5], -1.0f) << "errors not given read -1";
}

TEST_F(HeightmapTest, LoadThroughTheManagerFinishesInTheLinkStep) {
    auto* heightmap = Held<oxGfxPCHeightmap>("linked");
    ASSERT_NE(heightmap, nullptr);
    // Budgets wide enough for a single ProcessLinkRequests call to finish the load.
    manager->SetStreamingBudgets(10.0, 10.0);
    // Deferred is not a failure: the record was accepted, but the height map does not count as
    // loaded until the link step has run.
    EXPECT_EQ(heightmap->LoadFromNode(images.Root(HmtRecord({})), *manager), kGfxDeferred);
    EXPECT_FALSE(heightmap->IsLoaded());
    manager->ProcessLinkRequests();
    EXPECT_TRUE(heightmap->IsLoaded());
    EXPECT_EQ(heightmap->Vertices().size(), 66049u * 12);
}

// Loading tiles the material: "TileParam" takes the hidden tiling, a scale other than 1 asks for the
// main-scale shaders, and every texture but the colour and light maps wraps.
TEST_F(HeightmapTest, TheLoadTilesItsMaterial) {
    auto* material = Held<oxGfxMaterial>("ground material");
    ASSERT_NE(material, nullptr);
    // The material must be complete before the height map is loaded, since the load is what
    // changes it. "TileParam" itself is not set here, so the value read back below comes from the
    // load.
    material->SetStaticVector(oxGfxHashcode::FromString("HIDDEN_TileParam"), 256, 512, 768, 4);
    // One component that differs from 1, the second, is enough to ask for the main-scale shaders.
    material->SetStaticVector(oxGfxHashcode::FromString("ScaleParam"), 1.0f, 1.1f, 1, 1);
    constexpr uint32_t kClamped = 0x12409;
    for (const char* sampler : {"Color", "Light", "Normal", "Detail"})
        material->textures.FindOrInsert(oxGfxHashcode::FromString(sampler))->samplerWord = kClamped;
    HmtSource source;
    // The record refers to its material by name hash, so this has to be the hash of the name given
    // to Held above.
    source.material = restest::Name("ground material").value;
    ASSERT_NE(Load(source), nullptr);

    float tile[4] = {};
    ASSERT_EQ(
        GetShaderParamVector4(material->FindStaticParam(oxGfxHashcode::FromString("TileParam"))->value, tile),
        0u);
    EXPECT_EQ(std::vector<float>(tile, tile + 4), (std::vector<float>{256, 512, 768, 4}));
    auto word = [&](const char* sampler) {
        return material->textures.Find(oxGfxHashcode::FromString(sampler))->value.samplerWord;
    };
    EXPECT_EQ(word("Color"), kClamped);
    EXPECT_EQ(word("Light"), kClamped);
    // Clears bits 9 to 14 and keeps the rest: 0x12409 becomes 0x10009.
    EXPECT_EQ(word("Normal"), kClamped & ~0x7E00u);
    EXPECT_EQ(word("Detail"), kClamped & ~0x7E00u);
    ASSERT_NE(g_GfxSpecManager, nullptr);
    EXPECT_EQ(g_GfxSpecManager->GetSpecValue(material->spec, oxGfxHashcode::FromString("useMainScale").value),
              1u);
}

TEST_F(HeightmapTest, RecordsThatDoNotHoldTheirDataAreRefused) {
    struct Case {
        const char* what;
        std::function<void(HmtSource&)> change;
        const char* logged;
    };
    // Each change damages one property, so the logged text shows which check refused the record.
    // The case without spheres also sets the inner count to 0; otherwise the missing children
    // would be reported before the empty tree.
    const Case cases[] = {
        {"length not 8 x 66049", [](HmtSource& s) { s.length = 8 * 66049 - 8; },
         "vertex data (Length 528384) does not hold the 528392 bytes"},
        {"length beyond the data", [](HmtSource& s) { s.length = 8 * 66049 + 8; },
         "vertex data (Length 528400) does not hold"},
        {"data shorter than its length", [](HmtSource& s) { s.dataBytes = 1000; },
         "vertex data (Length 528392) does not hold"},
        {"255 detail bytes", [](HmtSource& s) { s.detailBytes = 255; },
         "\"Details\" holds fewer than 256 bytes"},
        {"255 tiles of levels", [](HmtSource& s) { s.lodTiles = 255; },
         "\"Lods\" holds fewer than 256 tiles"},
        // The sphere tree's header against what the tree holds.
        {"one node with children but four spheres", [](HmtSource& s) { s.spheres.pop_back(); },
         "its sphere tree (HBSAtomic 1, 4 spheres) is damaged: HBSAtomic names nodes whose children lie "
         "beyond its spheres: the height map is refused"},
        {"HBSAtomic all ones", [](HmtSource& s) { s.inner = 0xFFFFFFFFu; },
         "(HBSAtomic 4294967295, 5 spheres) is damaged"},
        {"no sphere", [](HmtSource& s) { s.inner = 0, s.spheres.clear(); }, "is damaged: it holds no sphere"},
        {"a negative radius", [](HmtSource& s) { s.spheres[3][3] = -1.0f; },
         "is damaged: a sphere is not finite or has a negative radius"},
        {"a centre not a number", [](HmtSource& s) { s.spheres[0][1] = std::nanf(""); },
         "is damaged: a sphere is not finite"},
        {"a sphere of three values", [](HmtSource& s) { s.spheres[2].pop_back(); },
         "is damaged: a sphere holds fewer than 4 values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts again from a valid source, so that only the current change can cause the refusal.
        HmtSource source;
        c.change(source);
        auto* heightmap = Held<oxGfxPCHeightmap>(c.what);
        ASSERT_NE(heightmap, nullptr);
        // A damaged record fails at once, where a good one returns kGfxDeferred; nothing is left
        // for the link step.
        EXPECT_EQ(heightmap->LoadFromNode(images.Root(HmtRecord(source)), *manager), kGfxFailed);
        EXPECT_FALSE(heightmap->IsLoaded());
        EXPECT_TRUE(LogHas(c.logged)) << Log();
    }
}

// ---- Level selection -----------------------------------------------------------------------------------

TEST_F(HeightmapTest, LevelIsTheFirstWhoseErrorSeenFromTheCameraReachesTheThreshold) {
    struct Case {
        std::vector<float> errors;
        float threshold;
        uint16_t level;
    };
    // The last two cases enclose the limit: 0.99 / 100 stays below 0.01 and leads to level 4,
    // while 1.0 / 100 just reaches it and gives level 3. Reaching the threshold exactly therefore
    // counts.
    const Case cases[] = {
        {{0.5f, 2.0f, 8.0f, 32.0f}, 0.01f, 1},        // 0.5/100 < 0.01, 2/100 reaches it
        {{1.0f, 2.0f, 8.0f, 32.0f}, 0.01f, 0},        // the first error already reaches it
        {{0.1f, 0.2f, 0.3f, 0.4f}, 0.01f, 4},         // all four below: the coarsest level
        {{0.1f, 0.2f, 0.3f, 0.4f, 99.0f}, 0.01f, 4},  // a fifth error is kept but never compared
        {{0.1f, 0.2f, 0.3f, 0.99f}, 0.01f, 4},       {{0.1f, 0.2f, 0.3f, 1.0f}, 0.01f, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "errors from " << c.errors[0] << " expect " << c.level);
        HmtSource source;
        source.errors = c.errors;
        oxGfxPCHeightmap* heightmap = Load(source);
        ASSERT_NE(heightmap, nullptr);
        // Tile (0, 0)'s centre is (8, 0, 8) with unit cells: a camera 100 above it is 100 away.
        heightmap->SelectLods(8.0f, 100.0f, 8.0f, 1.0f, c.threshold);
        // The low seven bits hold the level. Only the corner tile and its border are checked,
        // because the other tiles lie further from the camera and may come out at another level.
        EXPECT_EQ(heightmap->SelectionCell(0, 0) & 0x7F, c.level);
        // Border cells take the level of the nearest edge tile.
        EXPECT_EQ(heightmap->SelectionCell(-1, -1) & 0x7F, c.level);
        EXPECT_EQ(heightmap->SelectionCell(0, -1) & 0x7F, c.level);
    }
}

TEST_F(HeightmapTest, TileWithoutErrorsIsHiddenAtLevelZero) {
    HmtSource source;
    source.errors = {};
    oxGfxPCHeightmap* heightmap = Load(source);
    ASSERT_NE(heightmap, nullptr);
    heightmap->SelectLods(8, 100, 8, 1, 0.01f);
    // Compares the whole cell, so the level and the variant must be 0 as well as the hidden bit
    // set.
    EXPECT_EQ(heightmap->SelectionCell(3, 3), oxGfxPCHeightmap::kHidden);
}

// ---- Details and the hand-over -------------------------------------------------------------------------

TEST_F(HeightmapTest, DetailsPickTheVariantAndHideTiles) {
    HmtSource source;
    // The low three bits choose the variant and bit 3 hides the tile. 5 gives variant 5, 8 hides,
    // and 0xF7 has bit 3 clear and so gives variant 7, visible.
    source.detail = [](uint32_t tile) {
        return uint8_t(tile == 0 ? 5 : tile == 1 ? 8 : tile == 2 ? 0xF7 : 0);
    };
    oxGfxPCHeightmap* heightmap = Load(source);
    ASSERT_NE(heightmap, nullptr);
    // The variant is stored from bit 8 up, above the hidden bit 0x80 and the level. The load sets
    // these bits before any level selection has run.
    EXPECT_EQ(heightmap->SelectionCell(0, 0), 0x500);
    EXPECT_EQ(heightmap->SelectionCell(1, 0), 0x80);
    EXPECT_EQ(heightmap->SelectionCell(2, 0), 0x700) << "bits 4-7 are ignored";
    EXPECT_EQ(heightmap->DrawCell(1, 0), 0) << "the draw copy waits for the hand-shake";

    heightmap->SelectLods(8, 100, 8, 1, 0.01f);
    EXPECT_EQ(heightmap->SelectionCell(1, 0), 0x80) << "a hidden tile keeps its level";
    // Copies the selection into the draw cells for the manager's height maps. Before this call
    // tile (1, 0) still read 0 in the draw copy, although its selection cell was hidden.
    g_GfxHeightmapManager->SwapGrids();
    // Variant 5 with level 1: the first error, 0.5 at distance 100, is below the threshold and the
    // second reaches it.
    EXPECT_EQ(heightmap->DrawCell(0, 0), 0x501);
    EXPECT_EQ(heightmap->DrawCell(1, 0), 0x80);

    // Visibility is kept per variant, so a tile shows under its own variant only: tile 0 under 5
    // but not under 0. It is worked out from the draw cells, so the swap has to come first.
    heightmap->MarkAllBlocks();
    EXPECT_TRUE(heightmap->Visible(5, 0));
    EXPECT_FALSE(heightmap->Visible(0, 0));
    for (uint32_t v = 0; v < 8; ++v)
        EXPECT_FALSE(heightmap->Visible(v, 1)) << "hidden under variant " << v;
    EXPECT_TRUE(heightmap->Visible(0, 3));
}

TEST_F(HeightmapTest, VariantsTurnOffTheDetailLayersOfTheirBits) {
    struct Case {
        uint32_t variant;
        const char* key;
        int32_t value;
    };
    // Variant 5 is binary 101, so layers 1 and 3 are turned off with 0, while layer 2 gets -1,
    // which leaves the key alone. "useSpecular" gets 1 for both variants asked about, and a key
    // that belongs to no layer, such as "useMainScale", gets -1.
    const Case cases[] = {
        {5, "useSpecular", 1}, {5, "useDetail1", 0},  {5, "useNormal1", 0}, {5, "useGloss1", 0},
        {5, "useDetail2", -1}, {5, "useGloss2", -1},  {5, "useDetail3", 0}, {5, "useNormal3", 0},
        {0, "useSpecular", 1}, {0, "useDetail1", -1}, {7, "useGloss2", 0},  {7, "useMainScale", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(oxGfxPCHeightmap::VariantValue(c.variant, c.key), c.value) << c.variant << " " << c.key;
}

TEST_F(HeightmapTest, EdgesStitchAgainstTheCoarserOfTheTwoLevels) {
    oxGfxPCHeightmap* heightmap = Load();
    ASSERT_NE(heightmap, nullptr);
    const oxGfxHeightmapIndexModule& module = Module();
    using M = oxGfxHeightmapIndexModule;
    // Sets a common background of level 2, then makes two neighbours differ from it and from each
    // other. The tile at (3, 3) thus has a coarser neighbour on its right and another, at level 2,
    // on its left.
    HmtSetAll(heightmap, 2);
    heightmap->SetSelectionCell(3, 3, 1);
    heightmap->SetSelectionCell(4, 3, 3);
    // TilePatches works on the draw copy, so the edited cells have to be handed over first.
    heightmap->SwapGrid();
    const oxGfxHeightmapIndexList* left[5];
    const oxGfxHeightmapIndexList* right[5];
    // Fills five pointers ordered by kind: interior, left, right, bottom, top. They point into the
    // module's own table, which is why the checks below can compare addresses.
    heightmap->TilePatches(3, 3, left);
    heightmap->TilePatches(4, 3, right);
    EXPECT_EQ(left[0], module.GetList(M::kInterior, 1, 1));
    EXPECT_EQ(left[2], module.GetList(M::kRight, 1, 3)) << "the LOD-1 tile's shared edge";
    EXPECT_EQ(left[1], module.GetList(M::kLeft, 1, 2));
    EXPECT_EQ(right[1], module.GetList(M::kLeft, 3, 3)) << "the LOD-3 tile's shared edge";
    EXPECT_EQ(right[2], module.GetList(M::kRight, 3, 3)) << "against a finer neighbour: its own level";

    // Edge tiles stitch their outer edges against the border, which carries their own level.
    heightmap->SelectLods(8, 100, 8, 1, 0.01f);
    heightmap->SwapGrid();
    const oxGfxHeightmapIndexList* corner[5];
    heightmap->TilePatches(0, 0, corner);
    EXPECT_EQ(corner[1], module.GetList(M::kLeft, 1, 1));
    EXPECT_EQ(corner[3], module.GetList(M::kBottom, 1, 1));
}

// ---- Drawing -------------------------------------------------------------------------------------------

TEST_F(HeightmapTest, DrawMakesOneDiscardedIndexedDrawPerHalfAndVariant) {
    struct Case {
        const char* what;
        std::function<uint8_t(uint32_t)> detail;
        size_t draws;
    };
    // The grid is drawn in two halves of 128 tiles, with one draw for each variant present in a
    // half: one variant makes 2 draws, all eight in both halves make 16, and one variant confined
    // to a single half makes 1.
    const Case cases[] = {
        {"one variant", [](uint32_t) { return uint8_t(0); }, 2},
        {"every variant in both halves", [](uint32_t tile) { return uint8_t(tile % 8); }, 16},
        {"variant 3 in the lower half only", [](uint32_t tile) { return uint8_t(tile < 128 ? 3 : 8); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HmtSource source;
        source.detail = c.detail;
        oxGfxPCHeightmap* heightmap = Load(source);
        ASSERT_NE(heightmap, nullptr);
        heightmap->SelectLods(8, 100, 8, 1, 0.01f);
        heightmap->SwapGrid();
        heightmap->MarkAllBlocks();
        // Loading makes device calls too; clearing here leaves only those of Draw in the log.
        Calls().Clear();
        EXPECT_EQ(heightmap->Draw(), kGfxOk);
        const auto draws = CallsOf(CallId::DrawIndexedPrimitive);
        EXPECT_EQ(draws.size(), c.draws);
        EXPECT_LE(draws.size(), 16u);
        const auto locks = CallsOf(CallId::IndexBufferLock);
        EXPECT_EQ(locks.size(), c.draws);
        for (const auto& lock : locks) {
            EXPECT_EQ(lock.U32At(1), 0u) << "from offset 0";
            EXPECT_EQ(lock.U32At(3), compat::gfx::kLockDiscard);
        }
        for (size_t i = 0; i < draws.size(); ++i) {
            EXPECT_EQ(draws[i].U32At(0), uint32_t(compat::gfx::PrimitiveType::TriangleList));
            // Argument 5 is the triangle count: 3 indices of 2 bytes each per triangle must equal
            // the byte count of the matching lock.
            EXPECT_EQ(draws[i].U32At(5) * 3 * 2, locks[i].U32At(2))
                << "the locked bytes hold the drawn indices";
            const uint32_t base = uint32_t(draws[i].I32At(1));
            // The second half starts at row 128, and 128 * 257 = 32896. All 66049 vertices would
            // not fit 16-bit indices, but the 129 rows of one half, 33153 vertices, do once the
            // base is added by the device.
            EXPECT_TRUE(base == 0 || base == 32896u) << base;
        }
        // Released in each round and taken out of held, so that the fixture does not release the
        // same height map again.
        ReleaseGfxResource(heightmap);
        held.pop_back();
    }
}

TEST_F(HeightmapTest, DrawWritesEachPatchOffsetToItsTile) {
    HmtSource source;
    // Only tile (1, 0) is shown, at the coarsest level: its interior quad lies at columns 16-32.
    source.detail = [](uint32_t tile) { return uint8_t(tile == 1 ? 0 : 8); };
    oxGfxPCHeightmap* heightmap = Load(source);
    ASSERT_NE(heightmap, nullptr);
    // Keeps the hidden bits, so tile (1, 0) is still the only one shown. At level 4 its stitches
    // are empty and just the two triangles of the interior remain.
    HmtSetAll(heightmap, 4);
    heightmap->SwapGrid();
    heightmap->MarkAllBlocks();
    Calls().Clear();
    ASSERT_EQ(heightmap->Draw(), kGfxOk);
    const auto draws = CallsOf(CallId::DrawIndexedPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].U32At(5), 2u) << "two triangles";
    EXPECT_EQ(draws[0].U32At(2), 16u) << "smallest vertex: column 16";
    EXPECT_EQ(heightmap->LastRange(0).minVertex, 16u);
    EXPECT_EQ(heightmap->LastRange(0).maxVertex, 34953u) << "the maximum starts high and only rises";
    // The written indices: the quad (S, S) (S, 0) (0, 0) / (S, S) (0, 0) (0, S) moved by 16 columns.
    void* data = nullptr;
    // Twelve bytes are the six 16-bit indices of the quad. The lock flags are 0 and not discard,
    // because the contents written by Draw must survive to be read.
    ASSERT_EQ(g_GfxHeightmapIndexModule->IndexBuffer(0)->Lock(0, 12, &data, 0), compat::gfx::kOk);
    const auto* indices = static_cast<const uint16_t*>(data);
    // Column 16 + 16 = 32 of row 16 is vertex 16 * 257 + 32 = 4144. The tile offset is already in
    // the indices, so the base vertex only has to select the half.
    const uint16_t expected[] = {16 * 257 + 32, 32, 16, 16 * 257 + 32, 16, 16 * 257 + 16};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(indices[i], expected[i]) << i;
    g_GfxHeightmapIndexModule->IndexBuffer(0)->Unlock();
}

// Binds variants 2 and 5 only, counting the draws made before each bind.
class HmtBinder final : public oxGfxHeightmapVariantBinder {
  public:
    // Keeps a plain pointer, so the test object has to outlive the binder.
    explicit HmtBinder(HeightmapTest* test) : test_(test) {}
    // Returning false makes Draw leave out that variant and go on with the next. The draw count is
    // taken here, before the variant's own draws are made, and the two vectors stay in step.
    bool BindVariant(const oxGfxPCHeightmap&, uint32_t variant) override {
        asked.push_back(variant);
        drawsBefore.push_back(test_->DrawCount());
        return variant == 2 || variant == 5;
    }
    std::vector<uint32_t> asked, drawsBefore;

  private:
    HeightmapTest* test_;
};

TEST_F(HeightmapTest, EachVariantIsBoundBeforeItsDrawsAndAnUnboundOneIsLeftOut) {
    HmtSource source;
    // Tiles carry variants 0, 2 and 5 in turn, all in the upper half of the grid.
    source.detail = [](uint32_t tile) {
        // Tiles from 128 on are hidden, so each variant can make at most one draw.
        return uint8_t(tile >= 128 ? 8 : tile % 3 == 0 ? 0 : tile % 3 == 1 ? 2 : 5);
    };
    oxGfxPCHeightmap* heightmap = Load(source);
    ASSERT_NE(heightmap, nullptr);
    // No levels are selected first; the swap is still needed to bring the variants and hidden bits
    // into the draw copy.
    heightmap->SwapGrid();
    heightmap->MarkAllBlocks();
    Calls().Clear();
    HmtBinder binder(this);
    ASSERT_EQ(heightmap->Draw(0, &binder), kGfxOk);
    // Only variants with tiles are asked for, in order; the refused variant 0 draws nothing.
    EXPECT_EQ(binder.asked, (std::vector<uint32_t>{0, 2, 5}));
    // Variant 0 is refused and draws nothing, so variant 2 is still bound at a count of 0; its one
    // draw makes the count 1 when variant 5 is bound.
    EXPECT_EQ(binder.drawsBefore, (std::vector<uint32_t>{0, 0, 1}));
    EXPECT_EQ(DrawCount(), 2u);
}

TEST_F(HeightmapTest, NothingIsDrawnBeforeTheLoadEnds) {
    // Only created, with no record read; Draw has to report failure without touching the device.
    auto* heightmap = Held<oxGfxPCHeightmap>("unloaded");
    ASSERT_NE(heightmap, nullptr);
    Calls().Clear();
    EXPECT_EQ(heightmap->Draw(), kGfxFailed);
    EXPECT_EQ(Calls().Count(CallId::DrawIndexedPrimitive), 0u);
}

TEST_F(HeightmapTest, WireframeSwitchWrapsTheDrawsInFillModes) {
    oxGfxPCHeightmap* heightmap = Load();
    ASSERT_NE(heightmap, nullptr);
    heightmap->MarkAllBlocks();
    Calls().Clear();
    ASSERT_EQ(heightmap->Draw(oxGfxPCHeightmap::kWireframe), kGfxOk);
    const auto states = CallsOf(CallId::SetRenderState);
    // Exactly two state changes, 2 and then 3, so the mode chosen for this height map is not left
    // on for whatever is drawn next.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].U32At(1), 2u);
    EXPECT_EQ(states[1].U32At(1), 3u);
}

TEST_F(HeightmapTest, UnloadLeavesTheManager) {
    oxGfxPCHeightmap* heightmap = Load();
    ASSERT_NE(heightmap, nullptr);
    ASSERT_TRUE(g_GfxHeightmapManager->Contains(heightmap));
    // Unloading empties the height map but does not destroy it, so the same object can still be
    // asked below and must refuse to draw.
    EXPECT_EQ(heightmap->Unload(*manager), kGfxOk);
    EXPECT_FALSE(g_GfxHeightmapManager->Contains(heightmap));
    EXPECT_TRUE(heightmap->Vertices().empty());
    EXPECT_EQ(heightmap->Draw(), kGfxFailed);
}

}  // namespace

namespace {

TEST_F(HeightmapTest, AHeightMapLetGoWhileTheRenderThreadDrawsWaitsForTheDraw) {
    ASSERT_NE(g_GfxHeightmapManager, nullptr);
    // Several rounds, because the moment at which the release meets a running draw differs from
    // one run to the next.
    for (int round = 0; round < 3; ++round) {
        oxGfxPCHeightmap* heightmap = Load();
        ASSERT_NE(heightmap, nullptr);
        ASSERT_TRUE(g_GfxHeightmapManager->Contains(heightmap));
        std::atomic<bool> stop{false};
        std::atomic<uint32_t> passes{0};
        // The lambda uses stop and passes by reference, so the thread must be joined before they
        // go out of scope. Nothing from here to the join may leave the test early: destroying a
        // joinable std::thread ends the program, hence EXPECT and not ASSERT below.
        std::thread render([&] {
            while (!stop.load()) {
                g_GfxHeightmapManager->DrawAll();
                passes.fetch_add(1);
                std::this_thread::yield();  // a frame's other work
            }
        });
        // Two finished passes show that the render thread is really drawing before the height map
        // is released.
        while (passes.load() < 2)
            std::this_thread::yield();
        // The bank's release on the game thread: the height map leaves the manager before its data goes.
        ReleaseGfxResource(heightmap);
        held.pop_back();
        EXPECT_FALSE(g_GfxHeightmapManager->Contains(heightmap));
        // Stopped only after the release, so that the thread keeps drawing all the way through it.
        stop.store(true);
        render.join();
    }
}

}  // namespace
