/*
 * Builds grid records in memory as raw bytes, has CheckLiquidClusterGrid judge them and
 * ReadLiquidClusterGrid turn them into grids, then exercises those grids. MakeImage and Load feed
 * the later tests, which write straight into the height buffers or dent them with DisturbSample. A
 * wave step runs in two stages: StepWaves fills next from current and previous, and RotateBuffers
 * then makes it current. Links let one grid take border heights from another, and they hold
 * pointers, so the grids must stay in place once linked. The last tests put sphere queries and
 * sweeps to a shape that reads the same height buffer.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/physics/liquid/liquid_grid.h"

namespace {

// A "LIQC" record as the content tool writes it.
struct GridImage {
    std::vector<uint8_t> bytes;
    // Copies raw bytes at an offset from the start of the header, with no bounds check, so the
    // caller must keep offset + 4 within the image.
    void Put32(size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    void PutF(size_t at, float v) { std::memcpy(bytes.data() + at, &v, 4); }
    const uint8_t* Header() const { return bytes.data(); }
    const uint8_t* Parts() const { return bytes.data() + kLiquidGridHeaderSize; }
    // Bytes that follow the header, which is the limit the check gets for links, pairs, heights
    // and masks together.
    uint64_t Room() const { return bytes.size() - kLiquidGridHeaderSize; }
};

// Yields a record that passes the check, with key 7, still water and no blocked samples, since
// whatever is not written stays zero. Any pairs go into a single link to key 9, and pair p copies
// the neighbour's sample (0, p) to this grid's (nx - 1, p); pairs must therefore not exceed nz.
GridImage MakeImage(int32_t nx, int32_t nz, int32_t pairs = 0) {
    GridImage im;
    const size_t samples = size_t(nx) * nz;
    const size_t words = (samples + 31) / 32;
    auto r16 = [](size_t n) { return (n + 15) & ~size_t{15}; };
    const size_t links = pairs ? 1 : 0;
    // Three height buffers and two bit masks, each rounded up to 16 bytes. For 4 x 4 samples and 2
    // pairs, the part after the header is 32 + 32 + 3 x 64 + 2 x 16 = 288 bytes.
    im.bytes.assign(
        kLiquidGridHeaderSize + links * 32 + size_t(pairs) * 16 + 3 * r16(samples * 4) + 2 * r16(words * 4),
        0);
    im.Put32(0, kLiquidGridTag);
    im.Put32(8, 7);
    im.Put32(0x24, uint32_t(nx));
    im.Put32(0x28, uint32_t(nz));
    im.PutF(0x2C, -1);
    im.PutF(0x30, 1);
    im.PutF(0x34, 0.25f);
    im.PutF(0x38, 3);
    im.PutF(0x3C, 0.1f);
    im.PutF(0x40, 0.01f);
    im.Put32(0x44, uint32_t(links));
    if (links) {
        im.Put32(96, 9);  // neighbour key
        im.Put32(96 + 0x10, uint32_t(pairs));
        for (int32_t p = 0; p < pairs; ++p) {
            const size_t at = 96 + 32 + size_t(p) * 16;
            im.Put32(at, 0);
            im.Put32(at + 4, uint32_t(p));
            im.Put32(at + 8, uint32_t(nx - 1));
            im.Put32(at + 12, uint32_t(p));
        }
    }
    return im;
}

// A refused record fails the test with the checker's reason, but reading goes on, as EXPECT does
// not stop it.
LiquidClusterGrid Load(const GridImage& im) {
    std::string why;
    EXPECT_GE(CheckLiquidClusterGrid(im.Header(), im.Parts(), im.Room(), &why), 0) << why;
    LiquidClusterGrid g;
    ReadLiquidClusterGrid(g, im.Header(), im.Parts());
    return g;
}

TEST(LiquidGridLoader, EachCheckRefusesTheRecord) {
    const GridImage good = MakeImage(4, 4, 2);
    std::string why;
    // On success the check returns the bytes used. Here that is the whole room, which is why
    // taking one byte away at the end must make it fail.
    EXPECT_EQ(CheckLiquidClusterGrid(good.Header(), good.Parts(), good.Room(), &why), int64_t(good.Room()));
    struct Case {
        size_t offset;
        uint32_t bits;
        const char* what;
    };
    // Gives a float's bit pattern, so that one table column can hold both integer and float
    // fields.
    auto f = [](float v) {
        uint32_t b;
        std::memcpy(&b, &v, 4);
        return b;
    };
    const Case cases[] = {
        {0x00, 0x43514958, "tag"},
        {0x08, 0, "key"},
        {0x24, 0, "nx"},
        {0x28, 0xFFFFFFFF, "nz"},
        {0x2C, f(0), "hmin"},
        {0x30, f(0), "hmax"},
        {0x34, f(-0.25f), "spacing"},
        {0x38, f(0), "speed"},
        {0x3C, f(0), "viscosity"},
        {0x40, f(-0.1f), "damping"},
        {0x44, 0xFFFFFFFF, "link count"},
        {0x44, 5, "links past the end"},
        {96 + 0x10, 0, "pair count"},
        {96 + 32 + 8, 4, "pair target outside"},
        {0x10, f(INFINITY), "origin"},
        {0x24, 5000, "buffers past the end"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of the accepted record, so a refusal can only come
        // from the one field just overwritten.
        GridImage bad = good;
        bad.Put32(c.offset, c.bits);
        EXPECT_EQ(CheckLiquidClusterGrid(bad.Header(), bad.Parts(), bad.Room(), &why), -1) << c.what;
    }
    // Cut short.
    EXPECT_EQ(CheckLiquidClusterGrid(good.Header(), good.Parts(), good.Room() - 1, &why), -1);
}

TEST(LiquidGridLoader, APairWhoseSourceLiesOutsideTheNeighbourLeavesTheLinkUnresolved) {
    GridImage a = MakeImage(4, 4, 2), b = MakeImage(3, 3);
    b.Put32(8, 9);
    LiquidSurfaceData set;
    // Sized before any address is taken: the entries and the resolved links point into gridStore,
    // and growing it later would leave them dangling.
    set.gridStore.resize(2);
    set.gridStore[0] = Load(a);
    set.gridStore[1] = Load(b);
    set.entryStore.resize(2);
    for (int i = 0; i < 2; ++i)
        set.entryStore[size_t(i)] = {
            0, nullptr, nullptr, nullptr, set.gridStore[size_t(i)].key, &set.gridStore[size_t(i)]};
    set.entries = set.entryStore.data();
    set.entryCount = 2;
    EXPECT_TRUE(LinkClusterGrid(set.gridStore[0], set));
    EXPECT_EQ(set.gridStore[0].links[0].neighbour, &set.gridStore[1]);
    set.gridStore[0].links[0].pairs[1].sourceZ = 3;  // the neighbour has rows 0..2
    // Linking again must also undo the earlier success: one bad pair clears the neighbour pointer
    // for the whole link.
    EXPECT_FALSE(LinkClusterGrid(set.gridStore[0], set));
    EXPECT_EQ(set.gridStore[0].links[0].neighbour, nullptr);
}

TEST(LiquidWaves, TheWeightsFollowTheDampedWaveEquation) {
    LiquidClusterGrid g = Load(MakeImage(3, 3));
    g.propagationSpeed = 3;
    g.viscosity = 0.1f;
    g.spacing = 0.5f;
    LiquidWaveWeights w = ComputeWaveWeights(g, 0.25f / 60, 0);
    // With a zero last argument, a = -1 and b = 2, so a sample's own part of the next height is 2
    // x current - previous, its motion carried on undamped.
    EXPECT_FLOAT_EQ(w.a, -1);
    EXPECT_FLOAT_EQ(w.b, 2);
    const float t = 0.25f / 60;
    w = ComputeWaveWeights(g, t, t);
    // Worked through: r = (speed x t / spacing)^2 = (3 / 240 / 0.5)^2 = 0.000625 and m = viscosity
    // x t = 0.000417. Then a = (m - 2) / (m + 2), b = (4 - 8r) / (m + 2) and e = 2r / (m + 2).
    // Note that a + b + 4e = 1, so a level surface stays level before damping.
    EXPECT_NEAR(w.a, -0.99958f, 1e-5f);
    EXPECT_NEAR(w.b, 1.99708f, 1e-5f);
    EXPECT_NEAR(w.e, 0.000625f, 1e-6f);
    g.propagationSpeed = 0;
    EXPECT_EQ(ComputeWaveWeights(g, t, t).e, 0);
    // Limits: b within +-2, e at most 0.25.
    g.propagationSpeed = 1000;
    w = ComputeWaveWeights(g, 1, 1);
    EXPECT_EQ(w.b, -2);
    EXPECT_EQ(w.e, 0.25f);
}

TEST(LiquidWaves, ANextValueIsTheDampedStencilOfTheBuffers) {
    LiquidClusterGrid g = Load(MakeImage(5, 5));
    g.propagationSpeed = 3;
    g.viscosity = 0.1f;
    g.spacing = 0.5f;
    g.damping = 0.01f;
    const float t = 0.25f / 60;
    for (int i = 0; i < 25; ++i)
        g.current[i] = 0.01f * float(i % 7), g.previous[i] = 0.02f * float(i % 3);
    // Raised by hand, because writing to the buffers directly does not mark the grid as active.
    g.active = 1;
    const LiquidWaveWeights w = ComputeWaveWeights(g, t, t);
    StepWaves(g, t, t);
    const int i = 2 * 5 + 2;
    const double sum = double(w.a) * g.previous[i] + double(w.b) * g.current[i] +
                       double(w.e) * g.current[i - 1] + double(w.e) * g.current[i + 1] +
                       double(w.e) * g.current[i - 5] + double(w.e) * g.current[i + 5];
    // Compared exactly, so the sum above is kept in double and narrowed to float once, after the
    // factor 1 - damping = 0.99. Changing the precision or the order of the terms can change the
    // last bit.
    EXPECT_EQ(g.next[i], static_cast<float>(0.99 * sum));
    EXPECT_EQ(g.active, 1);
    // Rotation exchanges pointers: the new current is the old scratch.
    float* scratch = g.next;
    float* oldCurrent = g.current;
    RotateBuffers(g);
    EXPECT_EQ(g.current, scratch);
    EXPECT_EQ(g.previous, oldCurrent);
}

// The outer ring is not stepped, so a side of 2 leaves nothing to compute. The 0.5 lies on that
// ring and cannot keep the grid active.
TEST(LiquidWaves, AGridWithoutInteriorSamplesGoesQuietAtItsFirstStep) {
    for (auto [nx, nz] : {std::pair{2, 6}, std::pair{6, 2}}) {
        LiquidClusterGrid g = Load(MakeImage(nx, nz));
        g.active = 1;
        g.current[1] = 0.5f;
        StepWaves(g, 0.01f, 0.01f);
        EXPECT_EQ(g.active, 0);
    }
}

TEST(LiquidWaves, OnlyForcedMoversLetTheGridGoQuietWithTheirDentsKept) {
    LiquidClusterGrid g = Load(MakeImage(9, 9));
    g.propagationSpeed = 0.0001f;  // neighbours barely feel the dent
    DisturbSample(g, 4, 4, -0.3f);
    EXPECT_EQ(g.active, 1);
    StepWaves(g, 0.001f, 0.001f);
    EXPECT_EQ(g.active, 0);
    // The forced sample passes through the step unchanged; the stencil would have given about 0.99
    // x 2 x -0.3 = -0.59 over a flat previous buffer. Its mark lasts for this one step, and the
    // sample does not count as movement.
    EXPECT_EQ(g.next[4 * 9 + 4], -0.3f);
    EXPECT_EQ(g.forcedMask[(4 * 9 + 4) / 32] & (1u << ((4 * 9 + 4) % 32)), 0u);
}

TEST(LiquidWaves, DentsOnTheRingOnBlockedSamplesOrAboveTheSurfaceChangeNothing) {
    LiquidClusterGrid g = Load(MakeImage(6, 6));
    g.blockedMask[0] |= 1u << (2 * 6 + 2);
    g.current[3 * 6 + 3] = -0.5f;
    const std::vector<float> before(g.current, g.current + 36);
    // In order: four dents on the ring, one on the blocked sample, one shallower than the -0.5
    // already there, and two outside the grid. A dent can only deepen a sample.
    for (auto [x, z, v] : {std::tuple{0, 3, -0.2f}, std::tuple{5, 3, -0.2f}, std::tuple{3, 0, -0.2f},
                           std::tuple{2, 5, -0.2f}, std::tuple{2, 2, -0.2f}, std::tuple{3, 3, -0.4f},
                           std::tuple{-1, 3, -0.2f}, std::tuple{3, 9, -0.2f}}) {
        DisturbSample(g, x, z, v);
    }
    EXPECT_EQ(std::vector<float>(g.current, g.current + 36), before);
    EXPECT_EQ(g.active, 0);
    EXPECT_EQ(g.forcedMask[0] | g.forcedMask[1], 0u);
}

TEST(LiquidWaves, ABorderPulledAtExactlyTheThresholdDoesNotWakeTheGrid) {
    LiquidSurfaceData set;
    set.gridStore.resize(2);
    set.gridStore[0] = Load(MakeImage(4, 4, 2));
    GridImage nb = MakeImage(4, 4);
    nb.Put32(8, 9);
    set.gridStore[1] = Load(nb);
    set.entryStore = {{0, nullptr, nullptr, nullptr, 7, &set.gridStore[0]},
                      {0, nullptr, nullptr, nullptr, 9, &set.gridStore[1]}};
    set.entries = set.entryStore.data();
    set.entryCount = 2;
    ASSERT_TRUE(LinkClusterGrid(set.gridStore[0], set));
    LiquidClusterGrid& g = set.gridStore[0];
    LiquidClusterGrid& n = set.gridStore[1];
    // Pair 0 carries this height to g's sample 3, and pair 1 carries the one at index 4 to g's
    // sample 7. Heights at the threshold are still copied; waking takes a magnitude beyond it, on
    // either side of zero.
    n.current[0] = kLiquidActiveThreshold;
    n.current[4] = -kLiquidActiveThreshold;
    PullLinkedBorders(g);  // the neighbour is quiet: nothing copied
    EXPECT_EQ(g.current[3], 0);
    n.active = 1;
    PullLinkedBorders(g);
    EXPECT_EQ(g.current[3], kLiquidActiveThreshold);
    EXPECT_EQ(g.current[4 + 3], -kLiquidActiveThreshold);
    EXPECT_EQ(g.active, 0);
    n.current[4] = -0.004f;
    PullLinkedBorders(g);
    EXPECT_EQ(g.active, 1);
}

TEST(LiquidClusterShape, TheSphereQueryReadsTheCellsTriangleAlongItsDiagonal) {
    LiquidClusterGrid g = Load(MakeImage(3, 3));
    g.spacing = 1;
    oxPhysLiquidSurfaceClusterShape shape(&g);
    // Heights: (1, 0) 0.2 and (0, 1) 0.2 share the diagonal; (0, 0) 0 and (1, 1) 1.0.
    g.current[1] = 0.2f;
    g.current[3] = 0.2f;
    g.current[4] = 1.0f;
    Vec4 n;
    float d;
    // The separation is measured straight down, not along the normal: 2 - 0.2 x 0.25 - 0.2 x 0.25
    // - 0.5 = 1.4.
    shape.SphereQuery({0.25f, 2, 0.25f, 1}, 0.5f, n, d);  // lower triangle: 0.1 high
    EXPECT_NEAR(d, 2 - 0.1f - 0.5f, 1e-6f);
    EXPECT_NEAR(n.x, -0.2f / std::sqrt(1.08f), 1e-5f);
    // Beyond the diagonal the slopes are 1.0 - 0.2 = 0.8 both ways, so the height is 1.0 - 2 x
    // 0.25 x 0.8 = 0.6.
    shape.SphereQuery({0.75f, 2, 0.75f, 1}, 0.5f, n, d);  // upper triangle: 0.6 high
    EXPECT_NEAR(d, 2 - 0.6f - 0.5f, 1e-6f);
    // Three samples span two cells, so x ends at 2. Outside, the answer is FLT_MAX with an upward
    // normal, which reads as no water near.
    shape.SphereQuery({2.5f, 0, 0.5f, 1}, 0.5f, n, d);  // past the last cell
    EXPECT_EQ(d, FLT_MAX);
    EXPECT_EQ(n.y, 1);
    shape.SphereQuery({-0.1f, 0, 0.5f, 1}, 0.5f, n, d);
    EXPECT_EQ(d, FLT_MAX);
}

// A sphere swept onto the water meets it from above, where its separation first reaches zero, with the
// surface's normal there; from inside the water, upwards, off the grid or beyond the best so far, nothing.
TEST(LiquidClusterShape, ASweptSphereMeetsTheWaterFromAboveOnly) {
    LiquidClusterGrid g = Load(MakeImage(5, 5));
    g.spacing = 1;
    oxPhysLiquidSurfaceClusterShape shape(&g);
    for (int i = 0; i < 25; ++i)
        g.current[i] = 0;
    g.current[2 * 5 + 3] = 0.5f;  // a crest at (3, 2)
    struct Case {
        const char* name;
        kit::Vector4 from, to;
        // Hits later than this fraction are dropped: the straight fall touches at 1.75 / 4 =
        // 0.4375, so a best of 0.4 refuses it.
        float best;
        bool hit;
        float fraction;
        float normalX;
    } cases[] = {
        // From y 2 to y -2 with a radius of 0.25 the centre comes down to 0.25 after 1.75 m of 4.
        {"straight down on still water", {1.5f, 2, 1.5f, 1}, {1.5f, -2, 1.5f, 1}, 1, true, 1.75f / 4, 0},
        {"down onto the crest's slope",
         {2.75f, 2, 2.0f, 1},
         {2.75f, -2, 2.0f, 1},
         1,
         true,
         (2 - 0.25f - 0.375f) / 4,
         -0.5f / std::sqrt(1.25f)},
        // Sinking while it crosses, it meets the crest's rising side at x 2.5, two thirds along.
        {"across, sinking, into the crest",
         {0.5f, 1, 2.0f, 1},
         {3.5f, 0.25f, 2.0f, 1},
         1,
         true,
         2.0f / 3,
         -0.5f / std::sqrt(1.25f)},
        {"beyond the best so far", {1.5f, 2, 1.5f, 1}, {1.5f, -2, 1.5f, 1}, 0.4f, false, 0, 0},
        {"from inside the water", {1.5f, 0.1f, 1.5f, 1}, {1.5f, -2, 1.5f, 1}, 1, false, 0, 0},
        {"upwards", {1.5f, 1, 1.5f, 1}, {1.5f, 3, 1.5f, 1}, 1, false, 0, 0},
        {"beside the grid", {6, 2, 1.5f, 1}, {6, -2, 1.5f, 1}, 1, false, 0, 0},
        {"no number", {NAN, 2, 1.5f, 1}, {1.5f, -2, 1.5f, 1}, 1, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float fraction = -7;
        kit::Vector4 normal{};
        // A wrong verdict ends the test here, so fraction and normal are read only after a hit.
        ASSERT_EQ(shape.CastSegment(c.from, c.to, 0.25f, c.best, fraction, normal), c.hit);
        if (!c.hit) continue;
        // Where it stopped, the sphere just touches the water.
        const Vec4 at{c.from.x + (c.to.x - c.from.x) * fraction, c.from.y + (c.to.y - c.from.y) * fraction,
                      c.from.z + (c.to.z - c.from.z) * fraction, 1};
        Vec4 n;
        float d = 0;
        // Putting the stopping point back through SphereQuery ties the two together: the sweep
        // must end where the query finds zero separation, with the same normal.
        shape.SphereQuery(at, 0.25f, n, d);
        EXPECT_NEAR(d, 0, 1e-4f);
        EXPECT_NEAR(fraction, c.fraction, 1e-4f);
        EXPECT_NEAR(normal.x, c.normalX, 1e-4f);
        EXPECT_NEAR(normal.y, n.y, 1e-6f);
    }
}

}  // namespace
