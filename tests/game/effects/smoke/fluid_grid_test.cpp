// The grid's world mapping and velocity query, the replayed flow files (decoding, coverage, the checks a
// file must pass) and the density nodes with their marched optical depths.
#include "game/effects/smoke/fluid_grid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/platform/memory/memalloc.h"
#include "game/effects/smoke/fluid_precalc.h"
#include "game/effects/smoke/fluid_solver.h"

namespace {

// A flow file as bytes, written field by field in little-endian order.
struct FlowFile {
    std::vector<uint8_t> bytes;
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void U16(uint32_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
};

struct Block {
    uint32_t first, count;
};

// Sizes n^3, every record (dx, dy, dz, speed) of the given bytes.
FlowFile MakeFile(uint32_t n, std::vector<Block> blocks, uint32_t highQuality, const uint32_t record[4],
                  float directionScale = 1.0f / 128, float speedScale = 0.5f, float speedBias = 0.25f) {
    FlowFile f;
    f.U32(n), f.U32(n), f.U32(n);
    f.F32(speedBias), f.F32(speedScale), f.F32(directionScale);
    f.U32(highQuality), f.U32(static_cast<uint32_t>(blocks.size()));
    f.U32(0xDEADBEEF);  // a stored position, ignored
    f.U32(0), f.U32(0), f.U32(0);
    for (const Block& b : blocks)
        f.U32(b.first), f.U32(b.count), f.U32(0xFFFFFFFF), f.U32(0);
    for (const Block& b : blocks)
        for (uint32_t i = 0; i < b.count; ++i)
            for (int c = 0; c < 4; ++c)
                if (highQuality)
                    f.U16(record[c]);
                else
                    f.bytes.push_back(static_cast<uint8_t>(record[c]));
    return f;
}

SFluidGridDesc Unit(int32_t n) {
    SFluidGridDesc d;
    d.sizeX = d.sizeY = d.sizeZ = n;
    return d;
}

TEST(FluidGridMapping, TheUpperBoundIsOutsideAndZeroInside) {
    CFluidSolver s;
    SFluidGridDesc d = Unit(8);
    d.worldMatrix.r[0] = {8, 0, 0, 0};
    d.worldMatrix.r[1] = {0, 8, 0, 0};
    d.worldMatrix.r[2] = {0, 0, 8, 0};
    d.worldMatrix.r[3] = {100, 0, 0, 1};
    ASSERT_TRUE(s.Init(d));
    SFluidSampleCoord c;
    // g = p - 100 + 4 along x with cells of 1 unit.
    EXPECT_TRUE(s.WorldToGrid({96, 0, 0, 1}, c));  // g = 0
    EXPECT_EQ(c.ix, 0);
    EXPECT_FLOAT_EQ(c.fx, 0.5f);                     // clamped half a cell inside
    EXPECT_FALSE(s.WorldToGrid({103, 0, 0, 1}, c));  // g = 7 = size - 1
    EXPECT_TRUE(s.WorldToGrid({102.99f, 0, 0, 1}, c));
    EXPECT_EQ(c.ix, 6);
    EXPECT_FLOAT_EQ(c.fx, 0.5f);  // clamped to size - 1.5
    EXPECT_FALSE(s.WorldToGrid({95.9f, 0, 0, 1}, c));
    EXPECT_TRUE(s.WorldToGrid({100.25f, -1.5f, 0, 1}, c));
    EXPECT_EQ(c.ix, 4);
    EXPECT_NEAR(c.fx, 0.25f, 1e-5f);
    EXPECT_EQ(c.iy, 2);
    EXPECT_NEAR(c.fy, 0.5f, 1e-5f);
    const Vec4 corner = s.CornerToWorld(8, 0, 4);
    EXPECT_FLOAT_EQ(corner.x, 104.0f);
    EXPECT_FLOAT_EQ(corner.y, -4.0f);
    EXPECT_FLOAT_EQ(corner.z, 0.0f);
    const Vec4 centre = s.CellCentreToWorld(0, 7, 3);
    EXPECT_FLOAT_EQ(centre.x, 96.5f);
    EXPECT_FLOAT_EQ(centre.y, 3.5f);
    EXPECT_FLOAT_EQ(centre.z, -0.5f);
}

TEST(FluidGridMapping, VelocitiesComeBackInWorldSpace) {
    CFluidSolver s;
    SFluidGridDesc d = Unit(6);
    d.worldMatrix.r[0] = {0, 0, -2, 0};  // turned a quarter about y, two units wide
    d.worldMatrix.r[1] = {0, 2, 0, 0};
    d.worldMatrix.r[2] = {2, 0, 0, 0};
    ASSERT_TRUE(s.Init(d));
    for (int32_t i = 0; i < s.cellCount; ++i)
        s.display[i].velocity = {1, 0.5f, 0, 0};
    Vec4 v;
    ASSERT_TRUE(s.VelocityAtWorldPoint({0.1f, 0.2f, 0.1f, 1}, v));
    EXPECT_NEAR(v.x, 0.0f, 1e-5f);
    EXPECT_NEAR(v.y, 1.0f, 1e-5f);
    EXPECT_NEAR(v.z, -2.0f, 1e-5f);
    EXPECT_EQ(v.w, 0.0f);
    EXPECT_FALSE(s.VelocityAtWorldPoint({5, 0, 0, 1}, v));
    EXPECT_EQ(v.y, 0.0f);
}

TEST(FluidFlowFile, RecordsDecodeInBothSizes) {
    const uint32_t still[4] = {128, 128, 128, 200};
    const uint32_t up[4] = {128, 256, 128, 4};
    struct Case {
        uint32_t highQuality;
        const uint32_t* record;
        Vec4 expected;
    } cases[] = {
        {0, still, {0, 0, 0, 0}},
        {0, up, {0, 0, 0, 0}},  // 256 does not fit a byte: it wraps to 0, direction -1
        {1, up, {0, 4 * 0.5f + 0.25f, 0, 0}},
    };
    cases[1].expected = {0, -(4 * 0.5f + 0.25f), 0, 0};
    for (const Case& c : cases) {
        FlowFile f = MakeFile(4, {{0, 64}}, c.highQuality, c.record);
        CFluidPrecalcGrid g;
        SFluidGridDesc d;
        ASSERT_TRUE(g.Init(f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), d));
        EXPECT_EQ(d.sizeX, 4);
        EXPECT_EQ(g.GetKind(), 1);
        Vec4 v;
        g.GetCellVelocity(v, 2, 1, 3);
        EXPECT_FLOAT_EQ(v.x, c.expected.x) << c.highQuality;
        EXPECT_FLOAT_EQ(v.y, c.expected.y) << c.highQuality;
        EXPECT_FLOAT_EQ(v.z, c.expected.z) << c.highQuality;
        EXPECT_FALSE(g.IsSolid(3, 3, 3));
    }
}

TEST(FluidFlowFile, EachCellReadsItsOwnRecord) {
    for (uint32_t high : {0u, 1u}) {
        // Two blocks of distinct records: cell i holds (i, 2i, 3i, 4i) (bytes wrap in the small form).
        FlowFile f;
        const uint32_t rec[4] = {0, 0, 0, 0};
        f = MakeFile(2, {{0, 3}, {5, 3}}, high, rec, 1.0f, 1.0f, 0.0f);
        const size_t data = 48 + 2 * 16;
        const size_t size = high ? 8 : 4;
        uint32_t cells[6] = {0, 1, 2, 5, 6, 7};
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 4; ++c) {
                const uint32_t v = (cells[r] + 1) * static_cast<uint32_t>(c + 1);
                if (high) {
                    f.bytes[data + r * size + 2 * c] = static_cast<uint8_t>(v);
                    f.bytes[data + r * size + 2 * c + 1] = 0;
                } else {
                    f.bytes[data + r * size + c] = static_cast<uint8_t>(v);
                }
            }
        CFluidPrecalcGrid g;
        SFluidGridDesc d;
        ASSERT_TRUE(g.Init(f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), d)) << high;
        EXPECT_EQ(d.sizeX, 2);  // the smallest grid there is
        EXPECT_EQ(d.sizeZ, 2);
        for (uint32_t cell : cells) {
            Vec4 v;
            g.DecodeCell(v, cell);
            const float n = static_cast<float>(cell + 1), speed = 4 * n;
            EXPECT_FLOAT_EQ(v.x, (n - 1) * speed) << high << " " << cell;
            EXPECT_FLOAT_EQ(v.y, (2 * n - 1) * speed) << high << " " << cell;
            EXPECT_FLOAT_EQ(v.z, (3 * n - 1) * speed) << high << " " << cell;
        }
        EXPECT_TRUE(g.IsUncovered(3));
        EXPECT_TRUE(g.IsUncovered(4));
    }
}

TEST(FluidFlowFile, UncoveredCellsAreSolidAndSampleByMirroring) {
    const uint32_t rec[4] = {128, 192, 128, 2};  // (0, 0.5, 0) x (2 x 0.5 + 0.25)
    // Cells 0 ... 9 and 20 ... 63 covered; 10 ... 19 solid.
    FlowFile f = MakeFile(4, {{0, 10}, {20, 44}}, 0, rec);
    CFluidPrecalcGrid g;
    SFluidGridDesc d;
    ASSERT_TRUE(g.Init(f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), d));
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(g.IsUncovered(i), i >= 10 && i < 20) << i;
    Vec4 v;
    g.DecodeCell(v, 15);
    EXPECT_EQ(v.y, 0.0f);
    // Base cell 5 = (1, 1, 0) covered; its +y neighbour (1, 2, 0) = 9 covered, +z ones covered; cell
    // (2, 1, 0) = 6 covered. A base in the solid run samples zero.
    SFluidSampleCoord c;
    c.ix = 2, c.iy = 2, c.iz = 0, c.fx = 0.5f;  // base 10: uncovered
    g.SampleVelocity(c, v, false);
    EXPECT_EQ(v.y, 0.0f);
    c.ix = 1, c.iy = 1, c.iz = 0, c.fx = 0, c.fy = 1, c.fz = 0;  // towards (1, 2, 0) = 9: covered
    g.SampleVelocity(c, v, false);
    EXPECT_FLOAT_EQ(v.y, 0.625f);
    c.ix = 1, c.iy = 2, c.fy = 1;  // towards (1, 3, 0) = 13: uncovered, mirrored in y
    g.SampleVelocity(c, v, false);
    EXPECT_FLOAT_EQ(v.y, -0.625f);
}

TEST(FluidFlowFile, AFileWithoutBlocksIsSolidEverywhere) {
    const uint32_t rec[4] = {0, 0, 0, 0};
    FlowFile f = MakeFile(5, {}, 0, rec);
    CFluidPrecalcGrid g;
    SFluidGridDesc d;
    ASSERT_TRUE(g.Init(f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), d));
    for (float x : {-0.4f, -0.1f, 0.0f, 0.2f})
        for (float y : {-0.3f, 0.1f}) {
            Vec4 v{1, 1, 1, 1};
            EXPECT_TRUE(g.VelocityAtWorldPoint({x, y, 0.05f, 1}, v));
            EXPECT_EQ(v.x, 0.0f);
            EXPECT_EQ(v.y, 0.0f);
            EXPECT_EQ(v.z, 0.0f);
        }
    EXPECT_TRUE(g.IsSolid(2, 2, 2));
}

TEST(FluidFlowFile, RefusedFilesGiveNoGrid) {
    const uint32_t rec[4] = {128, 128, 128, 1};
    struct Case {
        const char* what;
        FlowFile file;
    };
    std::vector<Case> cases;
    cases.push_back({"size 1", MakeFile(1, {{0, 1}}, 0, rec)});
    cases.push_back({"too many cells", MakeFile(200, {}, 0, rec)});
    cases.push_back({"out of order", MakeFile(4, {{10, 2}, {4, 2}}, 0, rec)});
    cases.push_back({"overlapping", MakeFile(4, {{4, 8}, {10, 2}}, 0, rec)});
    cases.push_back({"beyond the last cell", MakeFile(4, {{60, 5}}, 0, rec)});
    FlowFile shortData = MakeFile(4, {{0, 8}}, 1, rec);
    shortData.bytes.resize(shortData.bytes.size() - 1);
    cases.push_back({"data cut short", shortData});
    FlowFile shortTable = MakeFile(4, {{0, 8}, {8, 8}}, 0, rec);
    shortTable.bytes.resize(48 + 20);
    cases.push_back({"table cut short", shortTable});
    FlowFile header = MakeFile(4, {}, 0, rec);
    header.bytes.resize(40);
    cases.push_back({"header cut short", header});
    FlowFile huge = MakeFile(4, {}, 0, rec);
    huge.bytes[28] = 0xFF, huge.bytes[29] = 0xFF, huge.bytes[30] = 0xFF, huge.bytes[31] = 0xFF;
    cases.push_back({"block count beyond the file", huge});
    for (Case& c : cases) {
        CFluidPrecalcGrid g;
        SFluidGridDesc d;
        EXPECT_FALSE(g.Init(c.file.bytes.data(), static_cast<uint32_t>(c.file.bytes.size()), d)) << c.what;
        EXPECT_FALSE(g.IsUsable()) << c.what;
        Vec4 v{1, 1, 1, 1};
        EXPECT_FALSE(g.VelocityAtWorldPoint({0, 0, 0, 1}, v)) << c.what;
        EXPECT_EQ(v.x, 0.0f);
    }
    // Touching blocks are accepted.
    FlowFile touching = MakeFile(4, {{4, 6}, {10, 2}}, 0, rec);
    CFluidPrecalcGrid g;
    SFluidGridDesc d;
    EXPECT_TRUE(g.Init(touching.bytes.data(), static_cast<uint32_t>(touching.bytes.size()), d));
}

TEST(FluidFlowFile, ExternalMemoryIsNeverFreedNorWritten) {
    const uint32_t rec[4] = {128, 200, 100, 7};
    FlowFile f = MakeFile(4, {{0, 64}}, 1, rec);
    const std::vector<uint8_t> before = f.bytes;
    CFluidPrecalcGrid g;
    SFluidGridDesc d;
    for (int round = 0; round < 3; ++round) {  // a re-initialisation releases only what the grid owns
        ASSERT_TRUE(g.Init(f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), d));
        EXPECT_TRUE(g.external);
    }
    g.Release();
    EXPECT_EQ(f.bytes, before);
    // Owned memory goes with the grid.
    void* owned = MemAlloc(f.bytes.size());
    std::memcpy(owned, f.bytes.data(), f.bytes.size());
    ASSERT_TRUE(g.Init(owned, static_cast<uint32_t>(f.bytes.size()), d, true));
    EXPECT_FALSE(g.external);
    g.Release();
    EXPECT_EQ(g.fileData, nullptr);
}

// A grid just past the limit (128 x 128 x 65 cells) is refused before any of its five arrays is made: a
// bank's sizes must not ask for gigabytes.
TEST(FluidGridMapping, AGridPastTheCellLimitIsRefused) {
    CFluidSolver s;
    SFluidGridDesc d;
    d.sizeX = 128, d.sizeY = 128, d.sizeZ = 65;
    ASSERT_GT(int64_t{d.sizeX} * d.sizeY * d.sizeZ, kFluidMaxCells);
    EXPECT_FALSE(s.Init(d));
    EXPECT_EQ(s.cellCount, 0);
}

// Sizes whose product overflows even 64 bits (a damaged record's) are refused as too many cells, not
// wrapped to a small count that a grid of those sizes would overrun.
TEST(FluidGridMapping, SizesWhoseProductOverflowsAreRefused) {
    const struct {
        int32_t x, y, z;
    } cases[] = {{1 << 22, 1 << 21, 1 << 21}, {INT32_MAX, INT32_MAX, INT32_MAX}, {1 << 30, 4, 1 << 30}};
    for (const auto& c : cases) {
        CFluidSolver s;
        SFluidGridDesc d;
        d.sizeX = c.x, d.sizeY = c.y, d.sizeZ = c.z;
        EXPECT_FALSE(s.Init(d)) << c.x << " x " << c.y << " x " << c.z;
        EXPECT_EQ(s.cellCount, 0) << c.x << " x " << c.y << " x " << c.z;
    }
}

// ---- Density and depths -------------------------------------------------------------------------------

struct DepthGrid {
    DepthGrid() {
        SFluidGridDesc d = Unit(8);
        d.worldMatrix.r[0] = {8, 0, 0, 0};
        d.worldMatrix.r[1] = {0, 8, 0, 0};
        d.worldMatrix.r[2] = {0, 0, 8, 0};
        targets.vectors[0] = &down;  // light from above: march up, against it
        d.nodeTargets = &targets;
        solver.Init(d);
    }
    Vec4 down{0, -1, 0, 0};
    SFluidNodeTargets targets;
    CFluidSolver solver;
};

TEST(FluidDepth, WithoutDensityEveryDepthIsZero) {
    DepthGrid g;
    for (float y : {-3.9f, -1.0f, 0.5f, 2.9f}) {
        EXPECT_EQ(g.solver.LightDepthAt({0.3f, y, -1, 1}, 0), 0.0f);
        EXPECT_EQ(g.solver.ViewDepthAt({0.3f, y, -1, 1}), 0.0f);
    }
    EXPECT_EQ(g.solver.LightDepthAt({0, 0, 0, 1}, 1), 0.0f);  // no target 1
    EXPECT_EQ(g.solver.LightDepthAt({4, 0, 0, 1}, 0), 0.0f);  // outside
}

TEST(FluidDepth, SplatsAddAThousandthPerCellUpToSizeMinusTwo) {
    DepthGrid g;
    // A box of half size 1.2 around (2.9, 0.5, 0.5): cells x 5 ... 8 clamped to 6, y and z 3 ... 5.
    g.solver.AddDensity({2.9f, 0.5f, 0.5f, 1}, 1.2f, 1.2f);
    float total = 0;
    for (int32_t i = 0; i < g.solver.cellCount; ++i)
        total += g.solver.nodes[i].density;
    EXPECT_NEAR(total, 0.001f * 2 * 3 * 3, 1e-6f);
    EXPECT_FLOAT_EQ(g.solver.Node(5, 3, 5).density, 0.001f);
    EXPECT_FLOAT_EQ(g.solver.Node(6, 4, 4).density, 0.001f);
    EXPECT_EQ(g.solver.Node(7, 4, 4).density, 0.0f);
    g.solver.AddDensity({4.0f, 0.5f, 0.5f, 1}, 1, 1);  // on the upper bound: outside
    float again = 0;
    for (int32_t i = 0; i < g.solver.cellCount; ++i)
        again += g.solver.nodes[i].density;
    EXPECT_FLOAT_EQ(again, total);
}

TEST(FluidDepth, AColumnOfDensityAboveAPointGivesItsDepth) {
    DepthGrid g;
    for (int y = 0; y < 8; ++y)
        g.solver.Node(3, y, 3).density = 0.01f;
    // Node (3, 1, 3) marches up through y = 2 ... 6 (size - 2): five nodes.
    const float depth = g.solver.MarchDepth(3, 1, 3, {0, 1, 0, 0}, -1);
    EXPECT_FLOAT_EQ(depth, 0.05f);
    // A point at the centre of cell (3, 1, 3) samples nodes 3 ... 4 (fraction 0.5 after the half-cell
    // shift of the sampling coordinate).
    const float at = g.solver.LightDepthAt({-0.5f, -2.5f, -0.5f, 1}, 0);
    EXPECT_GT(at, 0.0f);
    EXPECT_TRUE(g.solver.IsDepthSet(3, 2, 3, 0));
    EXPECT_FALSE(g.solver.IsDepthSet(3, 2, 3, 1));
    EXPECT_EQ(g.solver.MarchDepth(3, 1, 3, {0, 0, 0, 0}, -1), 0.0f);  // no direction
}

TEST(FluidDepth, ADepthIsTheTrilinearBlendOfItsEightNodes) {
    DepthGrid g;
    // Density that differs along every axis, so that each of the eight nodes has its own depth.
    for (int z = 0; z < 8; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                g.solver.Node(x, y, z).density = 0.001f * float(1 + x + 3 * y + 7 * z);
    // Grid coordinates (3.25, 2.5, 4.75): base node (3, 2, 4), fractions 0.25, 0.5, 0.75.
    const Vec4 p = {3.25f - 4, 2.5f - 4, 4.75f - 4, 1};
    float depth[8];
    for (int i = 0; i < 8; ++i)
        depth[i] = g.solver.MarchDepth(3 + (i & 1), 2 + ((i >> 1) & 1), 4 + ((i >> 2) & 1), {0, 1, 0, 0}, -1);
    auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    const float expected =
        lerp(lerp(lerp(depth[0], depth[1], 0.25f), lerp(depth[2], depth[3], 0.25f), 0.5f),
             lerp(lerp(depth[4], depth[5], 0.25f), lerp(depth[6], depth[7], 0.25f), 0.5f), 0.75f);
    EXPECT_NEAR(g.solver.LightDepthAt(p, 0), expected, 1e-6f);
}

TEST(FluidDepth, ANeighbouringQueryReusesTheNodesAlreadySet) {
    DepthGrid g;
    for (int32_t i = 0; i < g.solver.cellCount; ++i)
        g.solver.nodes[i].density = 0.002f;
    // The light comes from above: marches run upwards and stop at the first node already known.
    g.solver.LightDepthAt({0.1f, -1.0f, 0.1f, 1}, 0);
    const uint64_t first = g.solver.marchSteps;
    const float reused = g.solver.LightDepthAt({0.1f, -2.0f, 0.1f, 1}, 0);  // one cell lower: four set
    const uint64_t second = g.solver.marchSteps - first;
    EXPECT_GT(first, 8u);
    EXPECT_LE(second, 4u);
    // After a reset everything is computed again.
    g.solver.ResetNodes();
    for (int32_t i = 0; i < g.solver.cellCount; ++i)
        g.solver.nodes[i].density = 0.002f;
    const uint64_t before = g.solver.marchSteps;
    EXPECT_FLOAT_EQ(g.solver.LightDepthAt({0.1f, -2.0f, 0.1f, 1}, 0), reused);  // the same depth either way
    EXPECT_GT(g.solver.marchSteps - before, second);
    EXPECT_NEAR(reused, 0.002f * 4, 1e-6f);  // fraction 0: node y 2, which sees y 3 ... 6 above it
}

}  // namespace
