// The height-map manager on maps with grids of their own: grid coordinates of staggered sector rows, the
// cover marks of finer maps, the border stitching between neighbours, and the ground material under a point.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game/world/visibility/height_maps.h"

namespace {

constexpr int32_t kSide = CHeightMapRecord::kGridSide;

// A map of a class at grid cell (gx, gz) of its size (scale 1: 256 units), with a patch grid of its own.
struct TestMap {
    TestMap(int32_t mapClass, int32_t gx, int32_t gz, const char* name = "map") {
        record.name = name;
        record.mapClass = mapClass;
        const float s = 256.0f;
        // Odd sector rows lie half a cell to the right.
        const float shift = mapClass == kHeightMapSector && (gz & 1) ? s * 0.5f : 0.0f;
        const float x0 = float(gx) * s + shift, z0 = float(gz) * s;
        record.keys.box = {{x0, -1, z0, 1}, {x0 + s, 1, z0 + s, 1}};
        cells.fill(0);
        record.testCells = cells.data();
    }
    uint16_t Cell(int32_t column, int32_t row) const {
        return cells[CHeightMapRecord::CellIndex(column, row)];
    }
    void SetCell(int32_t column, int32_t row, uint16_t value) {
        cells[CHeightMapRecord::CellIndex(column, row)] = value;
    }

    CHeightMapRecord record;
    std::array<uint16_t, kSide * kSide> cells;
};

class HeightMapManagerTest : public ::testing::Test {
  protected:
    HeightMapManagerTest() { manager.Init(4, 8); }
    TestMap& Add(int32_t mapClass, int32_t gx, int32_t gz) {
        maps.push_back(std::make_unique<TestMap>(mapClass, gx, gz));
        EXPECT_TRUE(manager.RegisterMap(maps.back()->record));
        return *maps.back();
    }

    CHeightMapManager manager;
    std::vector<std::unique_ptr<TestMap>> maps;
};

TEST(HeightMapGrid, OddSectorRowsShiftByHalfACell) {
    struct Case {
        int32_t mapClass;
        float x, z;
        int32_t gx, gz;
    } cases[] = {
        {kHeightMapSector, 100, 100, 0, 0},    // even row
        {kHeightMapSector, 100, 300, -1, 1},   // odd row: 100 - 128 lies in column -1
        {kHeightMapSector, 300, 300, 0, 1},    // 300 - 128 = 172
        {kHeightMapArea, 100, 300, 0, 1},      // areas are not staggered
        {kHeightMapSector, -10, -10, -1, -1},  // floor, not truncation
    };
    for (const Case& c : cases) {
        CHeightMapRecord map;
        map.mapClass = c.mapClass;
        map.keys.box = {{c.x - 1, 0, c.z - 1, 1}, {c.x + 1, 0, c.z + 1, 1}};
        int32_t gx, gz;
        CHeightMapManager::GridCoordinates(map, gx, gz);
        EXPECT_EQ(gx, c.gx) << c.x << ", " << c.z;
        EXPECT_EQ(gz, c.gz) << c.x << ", " << c.z;
    }
    CHeightMapRecord scaled;
    scaled.scale = 0.5f;  // cells of 128
    scaled.keys.box = {{130, 0, 10, 1}, {132, 0, 12, 1}};
    int32_t gx, gz;
    CHeightMapManager::GridCoordinates(scaled, gx, gz);
    EXPECT_EQ(gx, 1);
    EXPECT_EQ(gz, 0);
}

TEST(HeightMapGrid, TheBankKindGivesTheClass) {
    EXPECT_EQ(HeightMapClassOfBankKind(1), kHeightMapGlobal);
    EXPECT_EQ(HeightMapClassOfBankKind(2), kHeightMapArea);
    for (int32_t kind : {0, 3, 4, 5, -1})
        EXPECT_EQ(HeightMapClassOfBankKind(kind), kHeightMapSector) << kind;
}

TEST_F(HeightMapManagerTest, ASectorCoversTwoByTwoPatchesOfItsArea) {
    TestMap& area = Add(kHeightMapArea, 0, 0);
    Add(kHeightMapSector, 2, 2);  // even row: local (2, 2)
    for (int32_t row = 0; row < 16; ++row)
        for (int32_t column = 0; column < 16; ++column) {
            const bool covered = (column == 4 || column == 5) && (row == 4 || row == 5);
            EXPECT_EQ(area.record.IsCovered(column, row), covered) << column << ", " << row;
            EXPECT_EQ((area.Cell(column, row) & CHeightMapRecord::kCovered) != 0, covered);
        }
}

TEST_F(HeightMapManagerTest, AnOddRowReachingColumn16MarksPatch0OfTheNextArea) {
    TestMap& area = Add(kHeightMapArea, 0, 0);
    TestMap& next = Add(kHeightMapArea, 1, 0);
    TestMap& sector = Add(kHeightMapSector, 7, 1);  // odd row: columns 15 and 16
    for (int32_t row : {2, 3}) {
        EXPECT_TRUE(area.record.IsCovered(15, row));
        EXPECT_FALSE(area.record.IsCovered(14, row));
        EXPECT_TRUE(next.record.IsCovered(0, row));
        EXPECT_FALSE(next.record.IsCovered(1, row));
    }
    // An area that goes takes its marks with it; without it only the first column is marked, and the
    // sector's going clears what it marked.
    manager.UnregisterMap(next.record);
    EXPECT_FALSE(next.record.IsCovered(0, 2));
    manager.UnregisterMap(sector.record);
    EXPECT_FALSE(area.record.IsCovered(15, 2));
    EXPECT_FALSE(next.record.IsCovered(0, 2));
    EXPECT_TRUE(manager.RegisterMap(sector.record));
    EXPECT_TRUE(area.record.IsCovered(15, 3));
    EXPECT_FALSE(next.record.IsCovered(0, 3));
}

TEST_F(HeightMapManagerTest, RemovingAnAreaUncoversItsGlobalPatch) {
    TestMap& global = Add(kHeightMapGlobal, 0, 0);
    TestMap& area = Add(kHeightMapArea, 2, 3);
    EXPECT_TRUE(global.record.IsCovered(2, 3));
    EXPECT_NE(global.Cell(2, 3) & CHeightMapRecord::kCovered, 0);
    manager.UnregisterMap(area.record);
    EXPECT_FALSE(global.record.IsCovered(2, 3));
    EXPECT_EQ(global.Cell(2, 3) & CHeightMapRecord::kCovered, 0) << "the global map shows there again";
    // A patch the map's own data hides stays hidden when a mark comes and goes.
    global.SetCell(5, 5, CHeightMapRecord::kCovered);
    EXPECT_TRUE(manager.RegisterMap(area.record));
    TestMap& other = Add(kHeightMapArea, 5, 5);
    manager.UnregisterMap(other.record);
    EXPECT_NE(global.Cell(5, 5) & CHeightMapRecord::kCovered, 0);
}

TEST_F(HeightMapManagerTest, ASecondGlobalMapAndAMapWithoutASlotAreNotRegistered) {
    TestMap& first = Add(kHeightMapGlobal, 0, 0);
    TestMap second(kHeightMapGlobal, 1, 1);
    EXPECT_FALSE(manager.RegisterMap(second.record));
    EXPECT_EQ(manager.GlobalMap(), &first.record);
    manager.UnregisterMap(second.record);
    EXPECT_EQ(manager.GlobalMap(), &first.record) << "only the map itself clears the global map";

    CHeightMapManager small;
    small.Init(1, 1);
    TestMap a(kHeightMapArea, 0, 0), b(kHeightMapArea, 1, 0), s(kHeightMapSector, 0, 0),
        t(kHeightMapSector, 1, 0);
    EXPECT_TRUE(small.RegisterMap(a.record));
    EXPECT_FALSE(small.RegisterMap(b.record));
    EXPECT_TRUE(small.RegisterMap(s.record));
    EXPECT_FALSE(small.RegisterMap(t.record));
    small.UnregisterMap(a.record);
    EXPECT_EQ(small.Areas()[0].map, nullptr);
    EXPECT_EQ(small.Areas()[0].x, -1);
    EXPECT_TRUE(small.RegisterMap(b.record)) << "the freed slot is taken again";
}

TEST_F(HeightMapManagerTest, AMissingSectorNeighbourGivesLevel4AndLevel1OnTheAreaBelowIt) {
    TestMap& area = Add(kHeightMapArea, 0, 0);
    TestMap& sector = Add(kHeightMapSector, 2, 2);
    sector.SetCell(-1, 3, CHeightMapRecord::kCovered | 2);  // a covered border cell keeps what it holds
    for (int32_t i = 0; i < 16; ++i)
        area.SetCell(i, 6, 3);
    manager.Stitch();
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(sector.Cell(16, i), 4) << i;
        EXPECT_EQ(sector.Cell(i, -1), 4) << i;
        EXPECT_EQ(sector.Cell(i, 16), 4) << i;
        if (i != 3) {
            EXPECT_EQ(sector.Cell(-1, i), 4) << i;
        }
    }
    EXPECT_EQ(sector.Cell(-1, 3), CHeightMapRecord::kCovered | 2);
    // The right neighbour (3, 2) would cover patches 6 and 7 of rows 4 and 5: level 1 there. The sector's
    // own patches are covered and keep their level.
    EXPECT_EQ(area.Cell(6, 4), 1);
    EXPECT_EQ(area.Cell(7, 5), 1);
    EXPECT_EQ(area.Cell(4, 4), CHeightMapRecord::kCovered);
    // The row above (z = 3, odd) meets the sector's top edge with its sectors (1, 3) and (2, 3), which would
    // cover columns 3 to 6 of rows 6 and 7.
    EXPECT_EQ(area.Cell(3, 6), 1);
    EXPECT_EQ(area.Cell(6, 6), 1);
    EXPECT_EQ(area.Cell(8, 6), 3) << "beyond every missing neighbour's patches";
}

TEST_F(HeightMapManagerTest, PresentSectorNeighboursGiveTheirFacingLevelsHalfAnEdgeEach) {
    TestMap& a = Add(kHeightMapSector, 0, 0);  // even row
    TestMap& b = Add(kHeightMapSector, 0, 1);  // odd row above: faces a's right half
    TestMap& c = Add(kHeightMapSector, 1, 0);  // a's right neighbour
    for (int32_t i = 0; i < 16; ++i) {
        b.SetCell(i, 0, uint16_t(10 + i));
        c.SetCell(0, i, uint16_t(40 + i));
        a.SetCell(i, 15, uint16_t(70 + i));
    }
    for (int32_t i = 0; i < 16; ++i)
        c.SetCell(i, 15, uint16_t(90 + i));
    b.SetCell(3, 0, uint16_t(0x300 | 13));  // the render library's other bits do not travel
    manager.Stitch();
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(a.Cell(i, 16), 4) << "(-1, 1) is missing";
        EXPECT_EQ(a.Cell(8 + i, 16), 10 + i) << "b's left half";
        // b (odd: p = 1) meets a with its bottom left half: a's right half of its last row.
        EXPECT_EQ(b.Cell(i, -1), 78 + i);
        // Its bottom right half faces c's left half.
        EXPECT_EQ(b.Cell(8 + i, -1), 90 + i);
        EXPECT_EQ(b.Cell(-1, i), 4) << "(-1, 1) is missing";
    }
    for (int32_t i = 0; i < 15; ++i)
        EXPECT_EQ(a.Cell(16, i), 40 + i);
    EXPECT_EQ(a.Cell(16, 15), 90);
    EXPECT_EQ(a.Cell(11, 16), 13);
}

TEST_F(HeightMapManagerTest, AreaBordersCopyTheirNeighboursOrShowTheGlobalMapBeyondThem) {
    TestMap& global = Add(kHeightMapGlobal, 0, 0);
    TestMap& a = Add(kHeightMapArea, 1, 1);
    TestMap& b = Add(kHeightMapArea, 2, 1);
    for (int32_t i = 0; i < 16; ++i) {
        b.SetCell(0, i, uint16_t(20 + i));
        a.SetCell(15, i, uint16_t(50 + i));
    }
    for (int32_t z = 0; z < 16; ++z)
        for (int32_t x = 0; x < 16; ++x)
            if (!global.record.IsCovered(x, z)) global.SetCell(x, z, 3);
    manager.Stitch();
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(a.Cell(16, i), 20 + i);
        EXPECT_EQ(b.Cell(-1, i), 50 + i);
        EXPECT_EQ(a.Cell(-1, i), 4);
        EXPECT_EQ(a.Cell(i, 16), 4);
    }
    // a's missing neighbours (0, 1), (1, 0), (1, 2) show the global map at level 0.
    EXPECT_EQ(global.Cell(0, 1), 0);
    EXPECT_EQ(global.Cell(1, 0), 0);
    EXPECT_EQ(global.Cell(1, 2), 0);
    EXPECT_EQ(global.Cell(5, 5), 3);
    EXPECT_NE(global.Cell(1, 1) & CHeightMapRecord::kCovered, 0) << "covered by a, left as it is";
}

// Physics learns of a sector once its heights are there, and before it gives its slot back.
TEST_F(HeightMapManagerTest, ASectorJoinsPhysicsWhenItCanAndLeavesItBeforeItsSlot) {
    struct FakePhysics final : IHeightMapPhysics {
        bool RegisterSector(CHeightMapRecord& map) override {
            calls.push_back(std::string(ready ? "+" : "?") + map.name);
            return ready;
        }
        void UnregisterSector(CHeightMapRecord& map) override {
            calls.push_back(std::string("-") + map.name);
        }
        bool ready = false;
        std::vector<std::string> calls;
    } physics;
    manager.SetPhysics(&physics);
    TestMap& area = Add(kHeightMapArea, 0, 0);
    TestMap& sector = Add(kHeightMapSector, 1, 1);
    EXPECT_FALSE(sector.record.inPhysics);
    manager.UpdateLevels(nullptr);
    physics.ready = true;
    manager.UpdateLevels(nullptr);
    manager.UpdateLevels(nullptr);
    EXPECT_TRUE(sector.record.inPhysics);
    manager.UnregisterMap(area.record);  // areas never go to physics
    manager.UnregisterMap(sector.record);
    EXPECT_EQ(physics.calls, (std::vector<std::string>{"?map", "?map", "+map", "-map"}));
    manager.SetPhysics(nullptr);
}

// Materials: six 5-bit codes a word, width / 6 words a row.
class HeightMapMaterialTest : public ::testing::Test {
  protected:
    static uint32_t Word(std::array<uint32_t, 6> codes) {
        uint32_t word = 0;
        for (int k = 0; k < 6; ++k)
            word |= (codes[size_t(k)] & 31u) << (5 * k);
        return word;
    }
    void Setup(int32_t width, int32_t height, std::vector<uint32_t> data) {
        words = std::move(data);
        map.mapClass = kHeightMapSector;
        map.keys.box = {{0, 0, 0, 1}, {12, 1, 4, 1}};
        map.width = width;
        map.height = height;
        map.materials = reinterpret_cast<const uint8_t*>(words.data());
        map.materialWords = int32_t(words.size());
    }
    uint32_t At(float x, float z) const { return GetMaterialAt(map, {x, 0, z, 1}); }

    CHeightMapRecord map;
    std::vector<uint32_t> words;
};

TEST_F(HeightMapMaterialTest, CellsReadTheirCodeAndTheMaxEdgeTheLastCell) {
    Setup(12, 2,
          {Word({1, 2, 3, 4, 5, 6}), Word({7, 8, 9, 10, 11, 12}), Word({13, 14, 15, 16, 17, 18}),
           Word({19, 20, 21, 22, 23, 31})});
    EXPECT_EQ(At(0.5f, 0.5f), 1u);
    EXPECT_EQ(At(5.5f, 0.5f), 6u);
    EXPECT_EQ(At(6.5f, 0.5f), 7u);
    EXPECT_EQ(At(0.5f, 2.5f), 13u);
    EXPECT_EQ(At(12.0f, 4.0f), 31u) << "the max corner reads the last column and row";
    EXPECT_EQ(At(-50.0f, -50.0f), 1u) << "clamped to the first cell";
    EXPECT_EQ(At(1e30f, 1e30f), 31u);
    EXPECT_EQ(At(std::numeric_limits<float>::quiet_NaN(), 1.0f), 0u);
}

TEST_F(HeightMapMaterialTest, CellsTheDataDoesNotHoldAnswer0) {
    // Width 8: a row has one word, so columns 6 and 7 have none (not the next row's first cells).
    Setup(8, 2, {Word({1, 2, 3, 4, 5, 6}), Word({7, 8, 9, 10, 11, 12})});
    EXPECT_EQ(At(0.5f, 0.5f), 1u);
    EXPECT_EQ(At(11.0f, 0.5f), 0u);
    EXPECT_EQ(At(0.5f, 3.0f), 7u);
    // An array shorter than its rows.
    Setup(12, 2, {Word({1, 2, 3, 4, 5, 6})});
    EXPECT_EQ(At(0.5f, 0.5f), 1u);
    EXPECT_EQ(At(7.0f, 0.5f), 0u);
    EXPECT_EQ(At(0.5f, 3.0f), 0u);
}

TEST_F(HeightMapMaterialTest, OnlySectorMapsWithDataAnswer) {
    Setup(6, 1, {Word({9, 9, 9, 9, 9, 9})});
    EXPECT_EQ(At(1, 1), 9u);
    map.mapClass = kHeightMapArea;
    EXPECT_EQ(At(1, 1), 0u);
    map.mapClass = kHeightMapSector;
    map.materials = nullptr;
    EXPECT_EQ(At(1, 1), 0u);
    Setup(0, 1, {Word({9, 9, 9, 9, 9, 9})});
    EXPECT_EQ(At(1, 1), 0u);
    Setup(6, 1, {Word({9, 9, 9, 9, 9, 9})});
    map.keys.box.max.x = map.keys.box.min.x;  // a flat box
    EXPECT_EQ(At(1, 1), 0u);
}

}  // namespace
