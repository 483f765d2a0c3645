// The boid flock: the three forces, one step's integration, the target choice, lifetimes, the pooled
// flock's lists and counts, and the configuration reader.
#include "game/effects/boids/boid_flock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

// The memory library is started for each test and stopped after it, and the random sequence is
// seeded again each time, so no test's draws depend on which tests ran before it.
class BoidFlockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_MemoryLib.Init());
        SeedRand15(1);
    }
    void TearDown() override {
        // The flock goes before the library is stopped, because its boids live in a pool and Term
        // is expected to succeed.
        flock.reset();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    // Builds the flock at the first call, so tests of lone boids never make one. Clear is what
    // gives a new flock its pool; without it Spawn returns null.
    CPooledBoidFlock& Flock() {
        if (!flock) {
            flock = std::make_unique<CPooledBoidFlock>();
            flock->Clear();
        }
        return *flock;
    }
    // Spawns at rest, with the fixture's config passed by address. A lifetime of -1 means
    // unlimited: such a boid does not age.
    CBoid* Add(const Vec4& p, int32_t kind, float lifetime = -1.0f) {
        return Flock().Spawn(p, kVec4Zero, kind, &config, lifetime, 1.0f);
    }
    CBoidConfig config;
    std::unique_ptr<CPooledBoidFlock> flock;
};

// A lone pair of boids at a distance along x: the force the first feels from the second.
Vec4 ForceBetween(CBoidConfig& config, int32_t otherKind, float distance) {
    CBoid self, other;
    self.Init(kBoidCreature, nullptr, &config, -1.0f);
    other.Init(otherKind, nullptr, &config, -1.0f);
    self.position = {0, 0, 0, 1};
    other.position = {distance, 0, 0, 1};
    Vec4 out = kVec4Zero;
    // The force is picked by the kind of the other boid, while the one that feels it is a creature
    // in each case. The sum starts at zero, so a force that does not apply reads back as exactly
    // zero.
    if (otherKind == kBoidCreature) self.CreatureForce(out, other);
    if (otherKind == kBoidRepeller) self.RepellerForce(out, other);
    if (otherKind == kBoidTarget) self.TargetForce(out, other);
    return out;
}

TEST_F(BoidFlockTest, ForcesFollowTheirDistanceRules) {
    struct Case {
        int32_t kind;
        float distance;
        float expectedX;  // along +x, towards the other boid
    } cases[] = {
        {kBoidCreature, 0.375f, -5.0f},  // half the reach: half of predatorForce, away
        {kBoidCreature, 0.75f, 0.0f},    // exactly at the reach: nothing
        {kBoidCreature, 0.03f, 0.0f},    // |d|^2 = 0.0009 <= 0.001: nothing
        {kBoidCreature, 0.0f, 0.0f},     // same position
        {kBoidRepeller, 0.5f, -12.5f},   // (1 - 0.5)^2 x 50
        {kBoidRepeller, 1.0f, 0.0f},    {kBoidRepeller, 1.5f, 0.0f},  // beyond the reach
        {kBoidRepeller, 0.0f, 0.0f},                                  // on it: no direction, nothing
        {kBoidRepeller, 0.03f, 0.0f},   {kBoidTarget, 1.1f, 25.0f},   // (1.1 - 0.1) x 25 towards it
        {kBoidTarget, 0.05f, -1.25f},                                 // inside the rest distance: pushed away
        {kBoidTarget, 0.0f, -2.5f},  // on it: the fallback direction +x, k = -0.1
    };
    // The other boid lies on +x, so a negative x is a push away. Two rows show the inner cut-off:
    // a repeller at 0.03 would give (1 - 0.03)^2 x 50, about 47, but the squared distance 0.0009
    // is under the limit and the result is 0. A target has no such cut-off: at 0.05 it gives (0.05
    // - 0.1) x 25 = -1.25.
    for (const Case& c : cases) {
        const Vec4 f = ForceBetween(config, c.kind, c.distance);
        EXPECT_NEAR(f.x, c.expectedX, 1e-4f) << "kind " << c.kind << " at " << c.distance;
        // Exact, unlike x: both boids are on the x axis, so no rounding may leak into the other
        // two components.
        EXPECT_EQ(f.y, 0.0f);
        EXPECT_EQ(f.z, 0.0f);
    }
}

// The fall-off depends on the ratio of distance to reach, so 1.0 of a reach of 2 gives the same
// 12.5 as 0.5 of the default reach of 1.
TEST_F(BoidFlockTest, RepellerReachFollowsTheConfiguration) {
    config.repulseForceDist = 2.0f;
    EXPECT_NEAR(ForceBetween(config, kBoidRepeller, 1.0f).x, -12.5f, 1e-4f);  // (1 - 1/2)^2 x 50
    EXPECT_EQ(ForceBetween(config, kBoidRepeller, 2.5f).x, 0.0f);
}

TEST_F(BoidFlockTest, MeasuredVelocityNeedsAFrameLongerThanAMillisecond) {
    CBoid boid;
    boid.Init(kBoidCreature, nullptr, &config, -1.0f);
    // A value the calculation cannot produce here: one unit in 0.001 s would read 1000. Finding 7
    // again shows that the short frame left the field alone, and that a frame of exactly 0.001 s
    // still counts as too short.
    boid.measuredVelocity = {7, 0, 0, 0};
    boid.position = {1, 0, 0, 1};
    boid.MeasureVelocity({0, 0, 0, 1}, 0.001f);
    EXPECT_EQ(boid.measuredVelocity.x, 7.0f);
    boid.MeasureVelocity({0, 0, 0, 1}, 0.002f);
    EXPECT_FLOAT_EQ(boid.measuredVelocity.x, 500.0f);
}

// Between the rest distance 0.1 and the configured 2.0 the pull is off, so 1.1 gives 0 where the
// defaults give 25. The push inside 0.1 remains. Past 2.0 the pull is still measured from the rest
// distance: (2.1 - 0.1) x 25 = 50.
TEST_F(BoidFlockTest, PreyDistanceWithNoForceStopsOnlyThePull) {
    config.preyDistanceWithNoForce = 2.0f;
    EXPECT_EQ(ForceBetween(config, kBoidTarget, 1.1f).x, 0.0f);
    EXPECT_NEAR(ForceBetween(config, kBoidTarget, 0.05f).x, -1.25f, 1e-5f);
    EXPECT_NEAR(ForceBetween(config, kBoidTarget, 2.1f).x, 50.0f, 1e-4f);
}

TEST_F(BoidFlockTest, OneStepIntegratesVelocityThenPosition) {
    CBoid boid;
    boid.Init(kBoidCreature, nullptr, &config, -1.0f);
    ASSERT_TRUE(boid.Spawn({1, 0, 0, 1}, kVec4Zero));
    boid.force = {25, 0, 0, 0};
    boid.Step(0.1f);
    // 0.1 s x 25 / 10, the default mass being 10. Friction takes nothing yet, since the boid
    // started at rest.
    EXPECT_NEAR(boid.velocity.x, 0.25f, 1e-6f);
    // The position moves by the new velocity, 0.1 x 0.25. Using the old one would have left it at
    // 1.
    EXPECT_NEAR(boid.position.x, 1.025f, 1e-6f);
    // Worked out from the distance covered, 0.025 / 0.1. The tolerance is wider because
    // subtracting two positions near 1 and dividing by a small time enlarges the rounding error.
    EXPECT_NEAR(boid.measuredVelocity.x, 0.25f, 1e-4f);
    EXPECT_EQ(boid.age, 0.0f);  // unlimited lifetime: no ageing
    // Friction: from 0.25 with no force, 0.25 - 0.1 x 3 x 0.25.
    boid.force = kVec4Zero;
    boid.Step(0.1f);
    EXPECT_NEAR(boid.velocity.x, 0.175f, 1e-6f);
    EXPECT_NEAR(boid.previousVelocity.x, 0.25f, 1e-6f);
}

TEST_F(BoidFlockTest, SpeedIsClampedAndCarrierVelocityCarries) {
    CBoid boid;
    boid.Init(kBoidCreature, nullptr, &config, -1.0f);
    ASSERT_TRUE(boid.Spawn({0, 0, 0, 1}, {0, 30, 40, 0}));
    boid.carrierVelocity = {1, 0, 0, 0};
    boid.force = kVec4Zero;
    boid.Step(0.01f);
    // 50 x (1 - 0.03) = 48.5 is clamped to 10 along (0, 0.6, 0.8).
    EXPECT_NEAR(boid.velocity.y, 6.0f, 1e-4f);
    EXPECT_NEAR(boid.velocity.z, 8.0f, 1e-4f);
    // The carrier's velocity is added to the movement alone, 0.01 x 1. It is neither slowed by
    // friction nor counted in the clamp, which has already used up the full 10 on y and z.
    EXPECT_NEAR(boid.position.x, 0.01f, 1e-6f);
    EXPECT_NEAR(boid.position.z, 0.08f, 1e-5f);
}

TEST_F(BoidFlockTest, SpawnOnlyFromTheFreeState) {
    CBoid boid;
    boid.Init(kBoidCreature, nullptr, &config, -1.0f);
    EXPECT_TRUE(boid.Spawn({1, 2, 3, 1}, {1, 0, 0, 0}));
    EXPECT_EQ(boid.state, kBoidSpawned);
    // A refused spawn must change nothing: the position from the first call is still there.
    EXPECT_FALSE(boid.Spawn({5, 5, 5, 1}, kVec4Zero));
    EXPECT_EQ(boid.position.x, 1.0f);
}

TEST_F(BoidFlockTest, WallDistanceIsDrawnInItsRange) {
    for (int i = 0; i < 50; ++i) {
        CBoid boid;
        boid.Init(kBoidCreature, nullptr, &config, -1.0f);
        // The draw runs from a quarter of the default creature reach up to the whole of it, 0.1875
        // to 0.75.
        EXPECT_GE(boid.wallDistance, 0.25f * 0.75f);
        EXPECT_LE(boid.wallDistance, 0.75f);
    }
    EXPECT_EQ(BoidRandom(2.0f, 2.0f), 2.0f);
    // Bounds given in reverse order are accepted and still yield a value between them.
    const float swapped = BoidRandom(3.0f, 1.0f);
    EXPECT_GE(swapped, 1.0f);
    EXPECT_LE(swapped, 3.0f);
}

TEST_F(BoidFlockTest, ListIsNewestFirstAndCountsFollowKinds) {
    CBoid* a = Add({0, 0, 0, 1}, kBoidCreature);
    CBoid* b = Add({1, 0, 0, 1}, kBoidTarget);
    CBoid* c = Add({2, 0, 0, 1}, kBoidRepeller);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(Flock().head, c);
    EXPECT_EQ(c->GetNext(), b);
    EXPECT_EQ(b->GetNext(), a);
    EXPECT_EQ(Flock().tail, a);
    EXPECT_EQ(Flock().creatureCount, 1);
    EXPECT_EQ(Flock().targetCount, 1);
    EXPECT_EQ(Flock().repellerCount, 1);
    // Taking out the middle boid has to mend the links on both sides, next of the newer and prev
    // of the older, as the two checks below show.
    Flock().Remove(b);
    EXPECT_EQ(c->GetNext(), a);
    EXPECT_EQ(a->GetPrev(), c);
    EXPECT_EQ(Flock().targetCount, 0);
    Flock().Clear();
    EXPECT_EQ(Flock().head, nullptr);
    EXPECT_EQ(Flock().creatureCount + Flock().repellerCount + Flock().targetCount, 0);
    EXPECT_EQ(Flock().firstValue, 100.0f);
    // Clearing also hands the boids back to the pool instead of merely dropping the list.
    EXPECT_EQ(Flock().pool->GetCount(2), 0u);
    EXPECT_TRUE(Flock().CreatePool());  // made already: kept
}

TEST_F(BoidFlockTest, CreatureChoosesNearestTargetAndLosesItWhenRemoved) {
    CBoidConfig other = config;
    other.preyForce = 7.0f;
    CBoid* creature = Add({0, 0, 0, 1}, kBoidCreature);
    CBoid* far = Add({5, 0, 0, 1}, kBoidTarget);
    // Spawned directly because Add would pass the fixture's config. The different preyForce makes
    // it visible whose settings the creature uses.
    CBoid* near = Flock().Spawn({0, 0, 2, 1}, kVec4Zero, kBoidTarget, &other, -1.0f, 1.0f);
    Flock().Update(0.1f);  // spawned -> live, a step without forces
    near->carrierVelocity = {0, 0, 3, 0};
    Flock().Update(0.1f);  // forces, then a step
    EXPECT_EQ(creature->target, near);
    EXPECT_EQ(creature->config, &other);
    EXPECT_EQ(creature->carrierVelocity.z, 3.0f);
    // The creature takes over the chosen target's config before the force is worked out: 1.9 x 7 =
    // 13.3, where its own preyForce of 25 would give 47.5.
    EXPECT_NEAR(creature->force.z, (2.0f - 0.1f) * 7.0f, 1e-4f);  // the far target adds nothing
    EXPECT_EQ(creature->force.x, 0.0f);
    Flock().Remove(near);
    // Removing a target clears the pointer in creatures that chase it, so none is left holding a
    // boid that has gone back to the pool.
    EXPECT_EQ(creature->target, nullptr);
    EXPECT_EQ(creature->config, &other);  // no marker chosen: the configuration stays
    Flock().Remove(far);
    Flock().Update(0.1f);
    EXPECT_EQ(creature->target, nullptr);
}

TEST_F(BoidFlockTest, ShortLifetimeDiesAtFirstStepAndGoesAtNextUpdate) {
    CBoid* boid = Add({0, 0, 0, 1}, kBoidCreature, 0.001f);
    ASSERT_NE(boid, nullptr);
    Flock().Update(0.016f);  // live, then its first step ages it past the lifetime
    EXPECT_EQ(boid->state, kBoidDead);
    // A dead boid stays in the list and in the count until the next Update, so the pointer may
    // still be read here but not after that call.
    EXPECT_EQ(Flock().creatureCount, 1);
    Flock().Update(0.016f);
    EXPECT_EQ(Flock().head, nullptr);
    EXPECT_EQ(Flock().creatureCount, 0);
    EXPECT_EQ(Flock().pool->GetCount(2), 0u);
}

TEST_F(BoidFlockTest, MarkersFeelNoForces) {
    CBoid* marker = Add({0, 0, 0, 1}, kBoidRepeller);
    Add({0.2f, 0, 0, 1}, kBoidCreature);
    // Add spawns at rest, so the speed is set by hand. One step brings it down to 0.7.
    marker->velocity = {1, 0, 0, 0};
    Flock().Update(0.1f);
    EXPECT_EQ(marker->force.x, 0.0f);
    EXPECT_NEAR(marker->position.x, 0.07f, 1e-5f);  // 0.1 x (1 - 0.3): friction only
}

TEST_F(BoidFlockTest, PoolGrowsBeyondOneChunk) {
    // The most boids that 4096 bytes can hold. Three times as many need at least three chunks of
    // that size, and more if a chunk has less room, hence the lower bound below.
    const uint32_t perChunk = 4096 / sizeof(CBoid);
    for (uint32_t i = 0; i < 3 * perChunk; ++i)
        ASSERT_NE(Add({float(i), 0, 0, 1}, kBoidCreature), nullptr);
    EXPECT_EQ(Flock().creatureCount, int32_t(3 * perChunk));
    EXPECT_GE(Flock().pool->CommittedChunks(), 3u);
}

TEST_F(BoidFlockTest, NoPoolSpawnsNothing) {
    CPooledBoidFlock bare;  // never cleared: no pool
    EXPECT_EQ(bare.Spawn({0, 0, 0, 1}, kVec4Zero, kBoidCreature, &config, -1.0f, 1.0f), nullptr);
    EXPECT_EQ(bare.creatureCount, 0);
}

// A seeded flock of creatures, repellers and targets, three configurations of different reaches (a
// target's larger one passes to the creatures that choose it), a boid far out and one left free: the
// same frames with the neighbour grid and with the whole walk.
struct SeededFlock {
    explicit SeededFlock(bool grid, float spread) {
        flock.neighbourGrid = grid;
        flock.Clear();
        wide.predatorForceDist = 1.5f;
        wide.repulseForceDist = 2.5f;
        narrow.predatorForceDist = 0.3f;
        narrow.repulseForceDist = 0.4f;
        CBoidConfig* configs[3] = {&base, &narrow, &wide};
        // Seeding here makes the two flocks of a comparison identical, whatever was drawn before
        // each was built.
        SeedRand15(7);
        for (int i = 0; i < 300; ++i) {
            // Over 300 boids this gives 6 targets, 33 repellers and 261 creatures; number 0 fits
            // both tests and becomes a target.
            const int32_t kind = i % 50 == 0 ? kBoidTarget : (i % 9 == 0 ? kBoidRepeller : kBoidCreature);
            const Vec4 p = {BoidRandom(0, spread), BoidRandom(0, 1), BoidRandom(0, spread), 1};
            const Vec4 v = {BoidRandom(-1, 1), 0, BoidRandom(-1, 1), 0};
            // Just the targets may draw the wide config, so a creature comes to the large reaches
            // by choosing such a target, after the flock has started running.
            flock.Spawn(p, v, kind, configs[Rand15() % (kind == kBoidTarget ? 3 : 2)], -1.0f, 1.0f);
        }
        flock.Spawn({1e7f, 0, -3e6f, 1}, kVec4Zero, kBoidCreature, &base, -1.0f, 1.0f);
        // The pair is set apart along y because a float near 1e7 has steps of 1, and an offset of
        // 0.2 in x would be lost.
        flock.Spawn({1e7f, 0.2f, -3e6f, 1}, kVec4Zero, kBoidCreature, &base, -1.0f, 1.0f);
        // The list is newest first, so this frees the first of the far pair while leaving it
        // linked in the list.
        flock.head->next->state = kBoidFree;  // free boids give and feel nothing
    }
    // Sixteen floats for each boid in list order, without pointers or padding, so two flocks can
    // be compared as raw memory.
    std::vector<float> State() const {
        std::vector<float> out;
        for (const CBoid* b = flock.head; b; b = b->next)
            for (const Vec4* v : {&b->position, &b->velocity, &b->force, &b->carrierVelocity})
                out.insert(out.end(), {v->x, v->y, v->z, v->w});
        return out;
    }
    CBoidConfig base, narrow, wide;
    CPooledBoidFlock flock;
};

TEST_F(BoidFlockTest, TheNeighbourGridGivesTheWholeWalksForcesBitForBit) {
    for (float spread : {3.0f, 12.0f, 40.0f}) {
        SeededFlock gridded(true, spread), walked(false, spread);
        for (int frame = 0; frame < 40; ++frame) {
            gridded.flock.Update(0.02f);
            walked.flock.Update(0.02f);
        }
        const std::vector<float> a = gridded.State(), b = walked.State();
        ASSERT_EQ(a.size(), b.size());
        // Float sums depend on the order of their terms, so equal bits mean the grid must hand
        // over neighbours in an order that adds up as the whole walk does, not merely find the
        // same ones.
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << spread;
        // The creatures did move, and the last one gathered from its neighbourhood, not the whole list.
        EXPECT_NE(std::memcmp(a.data(), SeededFlock(true, spread).State().data(), a.size() * sizeof(float)),
                  0);
        // With 302 boids spread over 40 x 40 units a neighbourhood is a small part of the list. At
        // the closer spreads it may rightly hold far more, so no limit is checked there.
        if (spread > 30) {
            EXPECT_LT(gridded.flock.Neighbours().size(), 60u) << spread;
        }
    }
}

TEST(BoidConfigTest, ReadsKeysWithConstantDefaults) {
    JsonValue json;
    std::string error;
    ASSERT_TRUE(ParseJson(R"({"name": "BoidConfig", "type": "BoidConfig", "children": [
        {"name": "PredatorForceDist", "type": "FLOAT", "value": 2.0},
        {"name": "Mass", "type": "FLOAT", "value": 4.0},
        {"name": "FactorNumberPoints", "type": "FLOAT", "value": 0.5}]})",
                          &json, &error))
        << error;
    XmbTree tree;
    ASSERT_TRUE(XmbTreeFromJson(json, &tree, &error)) << error;
    std::vector<uint8_t> image;
    ASSERT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    CBoidConfig config;
    config.friction = 99.0f;  // the default is the constant, not the current value
    config.Read(oxXMBNode::InitFromBuffer(image.data(), image.size()));
    EXPECT_EQ(config.predatorForceDist, 2.0f);
    // The square is stored beside the distance, so reading a new distance has to renew both.
    EXPECT_EQ(config.predatorForceDistSq, 4.0f);
    EXPECT_EQ(config.mass, 4.0f);
    EXPECT_EQ(config.factorNumberPoints, 0.5f);
    // Keys absent from the node fall back to their defaults, so the 99 set above is overwritten.
    EXPECT_EQ(config.friction, 3.0f);
    EXPECT_EQ(config.repulseForceDist, 1.0f);
    EXPECT_FLOAT_EQ(config.drawingDistance, 0.15f);
}

}  // namespace
