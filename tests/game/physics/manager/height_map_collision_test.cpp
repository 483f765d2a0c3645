// Terrain collision from height samples: the cells' diagonals, holes, the ray walk over the cells, sphere
// contacts and the push out of a sunk sphere, the cell cache's window and its partial rebuilds, and a
// body resting on a sector in a kit world through the sphere agent.
#include "game/physics/manager/height_map_collision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kSamples = CHeightMapSectorData::kSamples;

// A sector of 256 x 256 cells of one metre at (100, 0, 200), heights from a function of (i, j).
struct TestSector {
    template <typename Height>
    explicit TestSector(Height height, float cellSize = 1.0f)
        : samples(kSamples * kSamples), flags(18 * 18, 0) {
        float lo = 1e9f, hi = -1e9f;
        for (int j = 0; j < kSamples; ++j)
            for (int i = 0; i < kSamples; ++i) {
                const float h = height(i, j);
                samples[static_cast<size_t>(j * kSamples + i)] = FloatToHalfFast(h);
                lo = std::min(lo, h);
                hi = std::max(hi, h);
            }
        data.sector = this;
        data.origin = {100, 0, 200, 1};
        data.cellSize = cellSize;
        data.samples = samples.data();
        data.blockFlags = flags.data();
        data.min = {100, lo, 200, 1};
        data.max = {100 + 256 * cellSize, hi, 200 + 256 * cellSize, 1};
    }
    void MakeHole(int bi, int bj) { flags[static_cast<size_t>((bi + 1) + (bj + 1) * 18)] |= 0x80; }

    std::vector<uint16_t> samples;
    std::vector<uint16_t> flags;
    CHeightMapSectorData data;
};

float Flat(int, int) {
    return 0.0f;
}

TEST(HeightMapSector, DiagonalsFollowTheBlockBorderRule) {
    EXPECT_TRUE(CHeightMapSectorShape::IsFlipped(16, 3));
    EXPECT_FALSE(CHeightMapSectorShape::IsFlipped(16, 4));
    EXPECT_FALSE(CHeightMapSectorShape::IsFlipped(5, 15));
    EXPECT_TRUE(CHeightMapSectorShape::IsFlipped(6, 15));
    EXPECT_FALSE(CHeightMapSectorShape::IsFlipped(5, 5));
    // A flipped cell is split from (i, j+1) to (i+1, j): its corner (i, j) and (i+1, j+1) differ in height
    // only across that diagonal, so the height at the cell's centre is the mean of the other two corners.
    TestSector sector([](int i, int j) { return (i == 16 && j == 3) ? 4.0f : 0.0f; });
    CHeightMapSectorShape shape;
    shape.Bind(&sector.data, 2.0f);
    CHeightMapCell cell;
    shape.CellTriangles(16, 3, cell.triangles);
    EXPECT_NEAR(cell.HeightAt(16.5f, 3.5f), 0.0f, 1e-5f);
    shape.CellTriangles(16, 4, cell.triangles);  // not flipped: split from (i, j) to (i+1, j+1)
    TestSector other([](int i, int j) { return (i == 16 && j == 4) ? 4.0f : 0.0f; });
    shape.Bind(&other.data, 2.0f);
    shape.CellTriangles(16, 4, cell.triangles);
    EXPECT_NEAR(cell.HeightAt(16.5f, 4.5f), 2.0f, 1e-5f);
}

TEST(HeightMapSector, TheBoxReachesTheThicknessBelowTheSector) {
    TestSector sector([](int i, int) { return i * 0.01f; });
    CHeightMapSectorShape shape;
    shape.Bind(&sector.data, 2.0f);
    kit::Vector4 min, max;
    shape.GetAabb(min, max);
    EXPECT_FLOAT_EQ(min.y, -2.0f);
    EXPECT_NEAR(max.y, 2.56f, 0.01f);
    EXPECT_EQ(min.x, 100.0f);
    EXPECT_EQ(max.z, 456.0f);
    shape.Bind(nullptr, 2.0f);
    shape.GetAabb(min, max);
    EXPECT_GT(min.x, max.x);  // no sector: an invalid box
}

TEST(HeightMapSector, RaysWalkTheCellsAndPassHoles) {
    TestSector sector(Flat);
    sector.MakeHole(0, 0);
    CHeightMapSectorShape shape;
    shape.Bind(&sector.data, 2.0f);
    float fraction = 0;
    kit::Vector4 normal;
    // Straight down: one cell.
    ASSERT_TRUE(shape.CastSegment({150.5f, 10, 250.5f, 1}, {150.5f, -10, 250.5f, 1}, 0, 2, fraction, normal));
    EXPECT_EQ(shape.lastCellsTested.load(), 1u);
    EXPECT_NEAR(fraction, 0.5f, 1e-5f);
    EXPECT_NEAR(normal.y, 1.0f, 1e-5f);
    // A current best below the hit: no hit.
    EXPECT_FALSE(
        shape.CastSegment({150.5f, 10, 250.5f, 1}, {150.5f, -10, 250.5f, 1}, 0, 0.4f, fraction, normal));
    // From outside the grid into it.
    ASSERT_TRUE(shape.CastSegment({90, 5, 230.5f, 1}, {120, -5, 230.5f, 1}, 0, 2, fraction, normal));
    EXPECT_NEAR(fraction, 0.5f, 1e-4f);
    EXPECT_GT(shape.lastCellsTested.load(), 1u);
    // Through the hole block nothing; one block further the same ray hits.
    EXPECT_FALSE(shape.CastSegment({108, 10, 208, 1}, {108, -10, 208, 1}, 0, 2, fraction, normal));
    EXPECT_TRUE(shape.CastSegment({124, 10, 208, 1}, {124, -10, 208, 1}, 0, 2, fraction, normal));
    // A slanted ray that reaches the ground inside the hole goes on below it and finds nothing.
    EXPECT_FALSE(shape.CastSegment({101, 1, 208, 1}, {113, -1, 208, 1}, 0, 2, fraction, normal));
    EXPECT_TRUE(shape.CastSegment({117, 1, 208, 1}, {129, -1, 208, 1}, 0, 2, fraction, normal));
    // Segments whose length is no number, or overflows, find nothing.
    EXPECT_FALSE(
        shape.CastSegment({150.5f, 10, 250.5f, 1}, {150.5f, -3e38f, 250.5f, 1}, 0, 2, fraction, normal));
    EXPECT_FALSE(
        shape.CastSegment({std::nanf(""), 10, 250.5f, 1}, {150.5f, -10, 250.5f, 1}, 0, 2, fraction, normal));
    EXPECT_FALSE(
        shape.CastSegment({150.5f, 10, 250.5f, 1}, {INFINITY, -10, 250.5f, 1}, 0.5f, 2, fraction, normal));
    // A degenerate segment and a sector without samples.
    EXPECT_FALSE(shape.CastSegment({150, 1, 250, 1}, {150, 1, 250, 1}, 0, 2, fraction, normal));
    EXPECT_TRUE(shape.HasGroundAt({124, 0, 208, 1}));
    EXPECT_FALSE(shape.HasGroundAt({108, 0, 208, 1}));
    EXPECT_FALSE(shape.HasGroundAt({99, 0, 208, 1}));
    EXPECT_FALSE(shape.HasGroundAt({356, 0, 208, 1}));
}

TEST(HeightMapSector, ASphereCastStopsAtItsRadius) {
    TestSector sector(Flat);
    CHeightMapSectorShape shape;
    shape.Bind(&sector.data, 2.0f);
    float fraction = 0;
    kit::Vector4 normal;
    ASSERT_TRUE(
        shape.CastSegment({150.5f, 10, 250.5f, 1}, {150.5f, -10, 250.5f, 1}, 0.5f, 2, fraction, normal));
    EXPECT_NEAR(fraction, 9.5f / 20, 1e-3f);
    EXPECT_NEAR(normal.y, 1.0f, 1e-3f);
}

// A sphere resting on the ground hits it when it moves down, not when it rises or slides along it: the
// cast of a character standing on the terrain must let it step off or walk.
TEST(HeightMapSector, ASphereTouchingTheGroundHitsItOnlyMovingIntoIt) {
    TestSector sector(Flat);
    CHeightMapSectorShape shape;
    shape.Bind(&sector.data, 2.0f);
    struct Case {
        kit::Vector4 move;
        bool hit;
    } cases[] = {{{0, -1, 0, 0}, true},
                 {{0.5f, -0.5f, 0, 0}, true},
                 {{0, 1, 0, 0}, false},
                 {{1, 0, 0, 0}, false},
                 {{1, 0.2f, 1, 0}, false}};
    for (const Case& c : cases) {
        const kit::Vector4 from{150.5f, 0.3f, 250.5f, 1};
        const kit::Vector4 to{from.x + c.move.x, from.y + c.move.y, from.z + c.move.z, 1};
        float fraction = -1;
        kit::Vector4 normal;
        EXPECT_EQ(shape.CastSegment(from, to, 0.3f, 2, fraction, normal), c.hit)
            << c.move.x << " " << c.move.y;
        if (c.hit) {
            EXPECT_NEAR(fraction, 0.0f, 1e-4f);
        }
    }
}

TEST(HeightMapSector, SpheresTouchingOrSunkArePushedOutAlongTheCellNormal) {
    TestSector sector([](int i, int) { return 0.25f * i; });  // a slope rising along x
    CHeightMapSectorShape shape;
    shape.Bind(&sector.data, 2.0f);
    const float n = 1.0f / std::sqrt(1.0f + 0.0625f);
    const kit::Vector4 up{-0.25f * n, n, 0, 0};
    const float ground = 0.25f * 20.5f;
    struct Case {
        float lift;  // of the sphere's bottom above the ground, straight up
        bool contact;
    } cases[] = {{0.02f, true}, {-0.3f, true}, {-1.0f, true}, {-2.5f, false}, {0.5f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lift);
        const kit::Vector4 sphere{120.5f, ground + c.lift + 0.5f, 250.5f, 0.5f};
        kit::Vector4 out;
        shape.CollideSpheres(&sphere, 1, 0.05f, &out, nullptr);
        if (!c.contact) {
            EXPECT_GT(out.w, 0.05f);
            continue;
        }
        EXPECT_LE(out.w, 0.05f);
        EXPECT_NEAR(out.x, up.x, 1e-3f);
        EXPECT_NEAR(out.y, up.y, 1e-3f);
        EXPECT_LT(out.w, c.lift * n + 0.01f);
    }
    // Sunk 1 m, too deep for the closest-point test: the ground under the centre answers.
    const kit::Vector4 sunk{120.5f, ground - 1.0f + 0.2f, 250.5f, 0.2f};
    kit::Vector4 out;
    shape.CollideSpheres(&sunk, 1, 0.05f, &out, nullptr);
    EXPECT_NEAR(out.w, -1.0f, 1e-3f);
    EXPECT_NEAR(out.x, up.x, 1e-4f);
    EXPECT_NEAR(out.y, up.y, 1e-4f);
}

// Samples kept as in the height map's records: four big-endian halves a sample, the height the last.
TEST(HeightMapSector, InterleavedBigEndianSamplesGiveTheSameGround) {
    TestSector plain([](int i, int j) { return 0.5f * std::sin(i * 0.2f) + 0.1f * j; });
    std::vector<uint16_t> records(static_cast<size_t>(kSamples * kSamples * 4), 0x1234);
    for (size_t k = 0; k < plain.samples.size(); ++k) {
        const uint16_t h = plain.samples[k];
        records[k * 4 + 3] = static_cast<uint16_t>((h >> 8) | (h << 8));
    }
    CHeightMapSectorData interleaved = plain.data;
    interleaved.samples = records.data() + 3;
    interleaved.sampleStride = 4;
    interleaved.bigEndian = true;
    CHeightMapSectorShape a, b;
    a.Bind(&plain.data, 2.0f);
    b.Bind(&interleaved, 2.0f);
    for (int k = 0; k < 50; ++k) {
        const Vec4 p{100.0f + 5.1f * k, 0, 200.0f + 3.7f * k, 1};
        float ha = 0, hb = 1;
        Vec4 n;
        ASSERT_TRUE(a.GroundAt(p, ha, n));
        ASSERT_TRUE(b.GroundAt(p, hb, n));
        EXPECT_EQ(ha, hb) << k;
    }
}

TEST(HeightMapCellCache, WindowSizesFollowTheBodysBoxAndEndAtTheLastCell) {
    CHeightMapWindow w = HeightMapWindowFor({10.2f, 0, 20.2f, 0}, {10.6f, 0, 20.6f, 0}, 1.0f);
    EXPECT_EQ(w.size, 2);
    EXPECT_EQ(w.firstI, 10);
    EXPECT_EQ(w.lastJ, 21);
    w = HeightMapWindowFor({10, 0, 20, 0}, {17.6f, 0, 21, 0}, 1.0f);
    EXPECT_EQ(w.size, 8);
    w = HeightMapWindowFor({30, 0, 30, 0}, {50, 0, 31, 0}, 1.0f);
    EXPECT_EQ(w.size, 8);
    w = HeightMapWindowFor({254.5f, 0, 300, 0}, {258, 0, 303, 0}, 1.0f);
    EXPECT_EQ(w.lastI, 255);
    EXPECT_EQ(w.lastJ, 255);
    EXPECT_EQ(w.firstI, 255 - w.size + 1);
}

TEST(HeightMapCellCache, AShiftOfLessThanTheWindowRebuildsOnlyTheEnteringCells) {
    TestSector sector([](int i, int j) { return 0.1f * i + 0.05f * j; });
    sector.MakeHole(1, 0);
    CHeightMapSectorShape shape;
    shape.Bind(&sector.data, 2.0f);
    CHeightMapCellCache* cache = CHeightMapCellCache::Create(4, &shape);
    ASSERT_TRUE(cache->HasCells());
    EXPECT_TRUE(cache->MoveWindow(10, 10, 11, 11));
    EXPECT_EQ(cache->buildCount, 16u);
    EXPECT_FALSE(cache->MoveWindow(11, 11, 13, 13));  // inside: nothing
    EXPECT_EQ(cache->buildCount, 16u);
    EXPECT_TRUE(cache->MoveWindow(13, 10, 16, 13));  // a shift of N - 1 on x
    EXPECT_EQ(cache->buildCount, 16u + 12u);
    EXPECT_EQ(cache->originX, 13);
    EXPECT_TRUE(cache->MoveWindow(12, 9, 15, 12));  // back one and down one
    EXPECT_EQ(cache->buildCount, 28u + 7u);
    EXPECT_TRUE(cache->MoveWindow(40, 9, 43, 12));  // a jump: everything
    EXPECT_EQ(cache->buildCount, 35u + 16u);
    // Every cached cell equals one built from scratch, wherever the ring put it; hole cells are invalid.
    for (int32_t j = 0; j < 4; ++j)
        for (int32_t i = 14; i < 18; ++i) {
            const CHeightMapCell& cell = cache->GetCell(i, j);
            EXPECT_EQ(cell.valid, i < 16 ? 1 : 0) << i << ", " << j;
            if (!cell.valid) continue;
            CHeightMapCell fresh;
            shape.CellTriangles(i, j, fresh.triangles);
            EXPECT_EQ(cell.mainDiagonal, CHeightMapSectorShape::IsFlipped(i, j) ? 0 : 1);
            EXPECT_NEAR(cell.HeightAt(i + 0.3f, j + 0.6f), fresh.HeightAt(i + 0.3f, j + 0.6f), 1e-5f);
            EXPECT_NEAR(cell.HeightAt(i + 0.3f, j + 0.6f), 0.1f * (i + 0.3f) + 0.05f * (j + 0.6f), 2e-3f);
        }
    EXPECT_EQ(cache->GetCellAt(-1, 3), nullptr);
    delete cache;
}

TEST(HeightMapCellCache, CachedAndUncachedSphereContactsAgree) {
    TestSector sector([](int i, int j) { return std::sin(i * 0.3f) + std::cos(j * 0.2f); });
    sector.MakeHole(2, 2);
    CHeightMapSectorShape shape;
    shape.Bind(&sector.data, 2.0f);
    void* cache = shape.CreatePairState({130, -5, 230, 1}, {131, 5, 231, 1});
    ASSERT_NE(cache, nullptr);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> x(125, 145), z(225, 245), lift(-1.2f, 0.6f), radius(0.1f, 0.8f);
    int contacts = 0;
    for (int k = 0; k < 300; ++k) {
        kit::Vector4 sphere{x(random), 0, z(random), radius(random)};
        float height = 0;
        Vec4 n;
        if (shape.GroundAt({sphere.x, 0, sphere.z, 1}, height, n))
            sphere.y = height + sphere.w + lift(random);
        kit::Vector4 plain, cached;
        shape.CollideSpheres(&sphere, 1, 0.05f, &plain, nullptr);
        shape.CollideSpheres(&sphere, 1, 0.05f, &cached, cache);
        EXPECT_NEAR(plain.w, cached.w, 1e-5f) << k;
        EXPECT_NEAR(plain.y, cached.y, 1e-5f) << k;
        contacts += plain.w <= 0.05f;
    }
    EXPECT_GT(contacts, 50);
    shape.DestroyPairState(cache);
}

// A box dropped onto a sector in a kit world lands on the terrain; over a hole block it falls through.
TEST(HeightMapSector, ABoxRestsOnTheTerrainAndFallsThroughAHole) {
    TestSector sector(Flat);
    sector.MakeHole(0, 0);
    CHeightMapSectorShape shape;
    shape.Bind(&sector.data, 2.0f);
    kit::World* world = kit::World::Create({});
    kit::BodyInfo ground;
    ground.shape = shape.KitShape();
    ground.motionType = kit::kMotionFixed;
    ground.mass = 0;
    kit::Body* terrain = kit::Body::Create(ground);
    world->AddBody(terrain);
    kit::Shape* cube = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
    kit::Body* boxes[2];
    const float xs[2] = {130.5f, 108.5f};
    for (int k = 0; k < 2; ++k) {
        kit::BodyInfo info;
        info.shape = cube;
        info.transform = kit::Transform::Translation(xs[k], 3, 230.5f - 22 * k);
        boxes[k] = kit::Body::Create(info);
        world->AddBody(boxes[k]);
    }
    for (int step = 0; step < 180; ++step)
        world->Step(1.0f / 60);
    EXPECT_NEAR(boxes[0]->GetPosition().y, 0.5f, 0.05f);
    EXPECT_LT(boxes[1]->GetPosition().y, -1.0f);
    // A ray from above finds the terrain through the world, with the shape's normal.
    kit::ClosestRayCollector closest;
    world->CastRay({{140, 10, 240, 1}, {140, -10, 240, 1}, 0}, closest);
    ASSERT_TRUE(closest.HasHit());
    EXPECT_EQ(closest.hit.object, terrain);
    EXPECT_NEAR(closest.hit.fraction, 0.5f, 1e-4f);
    // Sweeps meet it too: a sphere stops at its radius above the ground, a box at its lowest corner.
    kit::Shape* ball = kit::CreateSphere(0.5f);
    kit::ClosestCdPointCollector sweep;
    world->LinearCast(*ball, kit::Transform::Translation(140, 10, 240), {140, -10, 240, 1}, 0, nullptr,
                      sweep);
    ASSERT_TRUE(sweep.HasHit());
    EXPECT_EQ(sweep.point.object, terrain);
    EXPECT_NEAR(sweep.point.distance, 9.5f / 20, 1e-3f);
    EXPECT_NEAR(sweep.point.position.y, 0.0f, 1e-3f);
    EXPECT_NEAR(sweep.point.normal.y, 1.0f, 1e-3f);
    kit::ClosestCdPointCollector boxSweep;
    world->LinearCast(*cube, kit::Transform::Translation(140, 10, 240), {140, -10, 240, 1}, 0, nullptr,
                      boxSweep);
    ASSERT_TRUE(boxSweep.HasHit());
    EXPECT_NEAR(boxSweep.point.distance, 9.5f / 20, 1e-3f);
    ball->RemoveReference();
    for (kit::Body* b : boxes) {
        world->RemoveBody(b);
        b->RemoveReference();
    }
    world->RemoveBody(terrain);
    terrain->RemoveReference();
    cube->RemoveReference();
    world->RemoveReference();
}

}  // namespace
