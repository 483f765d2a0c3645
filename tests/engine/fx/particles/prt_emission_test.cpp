#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "engine/fx/particles/prt_fixture.h"

namespace zorva::test {
namespace {

TEST(ParticleEmission, TheGeneratorStepsAndItsUniformTakesTheLow23Bits) {
    uint32_t state = 1;
    EXPECT_EQ(PrtStep(state), 1015568748u);
    state = 1;
    EXPECT_FLOAT_EQ(PrtUniform(state), 547180.0f / 8388608.0f);
    EXPECT_NEAR(547180.0f / 8388608.0f, 0.0652289f, 1e-7f);
    // Distributions: uniform b + d s; another kind gives 0.
    uint32_t a = 5, b = 5;
    const float s = PrtSigned(b);
    EXPECT_FLOAT_EQ(PrtDistribution(1, 2.0f, 0.5f, a), 2.0f + 0.5f * s);
    EXPECT_EQ(PrtDistribution(9, 2.0f, 0.5f, a), 0.0f);
    uint32_t c = 5;
    const float falling = PrtDistribution(2, 1.0f, 1.0f, c);
    EXPECT_GE(falling, 1.0f);
    EXPECT_LE(falling, 1.0f + -std::log(0.1f));
}

TEST(ParticleEmission, ARateOfZeroNeverReachesAPeriod) {
    PrtImage image = MakePrtImage(PrtJson("\"seed\": 3", "\"shape\": 2, \"rate\": 0, \"lifetime\": [5, 0]"));
    PrtInstance instance;
    ASSERT_TRUE(instance.Bind(image));
    EXPECT_EQ(instance.Emitter().period, FLT_MAX);
    for (int i = 0; i < 10; ++i)
        instance.Update(1.0f);
    EXPECT_EQ(instance.System().live, 0);
}

TEST(ParticleEmission, FractionsCarryToTheNextPeriod) {
    // 2.5 particles an emission, one emission a second: 2 at the first update, then 3.
    PrtImage image = MakePrtImage(
        PrtJson("\"seed\": 3", "\"shape\": 2, \"rate\": 1, \"perEmission\": 2.5, \"lifetime\": [100, 0]"));
    PrtInstance instance;
    ASSERT_TRUE(instance.Bind(image));
    instance.Update(0.5f);
    EXPECT_EQ(instance.System().live, 2);
    EXPECT_FLOAT_EQ(instance.Emitter().carried, 0.5f);
    instance.Update(0.25f);
    EXPECT_EQ(instance.System().live, 2) << "a quarter of a period";
    instance.Update(0.25f);
    EXPECT_EQ(instance.System().live, 5);
    EXPECT_FLOAT_EQ(instance.Emitter().carried, 0.0f);
}

TEST(ParticleEmission, WithTheBudgetSpentRecyclingReplacesTheOldest) {
    // Capacity 4 and a budget of 4: the fifth particle takes the oldest's place.
    PrtImage image = MakePrtImage(
        PrtJson("\"seed\": 3", "\"shape\": 2, \"rate\": 1, \"recycle\": 1, \"lifetime\": [100, 0]"));
    PrtInstance recycling;
    ASSERT_TRUE(recycling.Bind(image, 4));
    for (int i = 0; i < 10 && recycling.System().live < 4; ++i)
        recycling.Update(1.0f);
    ASSERT_EQ(recycling.System().live, 4);
    EXPECT_EQ(recycling.System().budget, 0);
    float oldest = 0.0f;
    for (int i = 0; i < 4; ++i)
        oldest = std::max(oldest, recycling.particles[size_t(i)].age);
    recycling.Update(1.0f);
    EXPECT_EQ(recycling.System().live, 4);
    float newOldest = 0.0f;
    for (int i = 0; i < 4; ++i)
        newOldest = std::max(newOldest, recycling.particles[size_t(i)].age);
    EXPECT_EQ(newOldest, oldest)
        << "the oldest (now one step older) went; the next oldest is as old as it was";

    // Without recycling nothing new is made while all four live.
    PrtImage kept = MakePrtImage(PrtJson("\"seed\": 3", "\"shape\": 2, \"rate\": 1, \"lifetime\": [100, 0]"));
    PrtInstance full;
    ASSERT_TRUE(full.Bind(kept, 4));
    for (int i = 0; i < 6; ++i)
        full.Update(1.0f);
    EXPECT_EQ(full.System().live, 4);
}

TEST(ParticleEmission, AFullArrayStopsSpawningAndKeepsTheFraction) {
    // 4.5 an emission into three slots: three are made, the half stays with the emitter.
    PrtImage image = MakePrtImage(
        PrtJson("\"seed\": 3", "\"shape\": 2, \"rate\": 1, \"perEmission\": 4.5, \"lifetime\": [100, 0]"));
    PrtInstance instance;
    ASSERT_TRUE(instance.Bind(image, 3));
    instance.System().budget = 100;  // a budget beyond the array: the array is what stops
    instance.Update(1.0f);
    EXPECT_EQ(instance.System().live, 3);
    EXPECT_FLOAT_EQ(instance.Emitter().carried, 0.5f);
    EXPECT_EQ(instance.Emitter().accumulated, 0.0f) << "after a failed spawn the next period starts afresh";
}

TEST(ParticleEmission, ALifetimeShorterThanTheTimeSinceBirthStartsAtAgeZero) {
    // A step of two periods: the first particle was born 0.25 s into the past, longer than its lifetime.
    PrtImage image = MakePrtImage(
        PrtJson("\"seed\": 3, \"physics\": 0", "\"shape\": 2, \"rate\": 8, \"lifetime\": [0.15, 0]"));
    PrtInstance instance;
    ASSERT_TRUE(instance.Bind(image));
    oxPrtEffect::SetCurrent(&instance.effect);
    PrtRunEmitter(instance.effect, instance.System(), instance.Emitter(), nullptr, 0.25f);
    oxPrtEffect::SetCurrent(nullptr);
    ASSERT_EQ(instance.System().live, 3);
    EXPECT_EQ(instance.particles[0].age, 0.0f)
        << "born 0.25 s before the step's end, with a lifetime of 0.15 s";
    EXPECT_EQ(instance.particles[1].age, 0.125f);
    EXPECT_EQ(instance.particles[2].age, 0.0f);
}

TEST(ParticleEmission, TheSameSeedMakesTheSameParticlesOnEveryShape) {
    for (int shape : {1, 2, 3, 6, 7, 8, 9}) {
        for (int variant : {0, 1, 2, 3}) {
            const std::string emitter = "\"shape\": " + std::to_string(shape) +
                                        ", \"modeByte\": " + std::to_string(variant * 16 + 1) +
                                        ", \"rate\": 50, \"lifetime\": [9, 0], \"speed\": [1, 0.5], "
                                        "\"spreadAngle\": [0.3, 0.2]";
            PrtImage image = MakePrtImage(PrtJson("\"seed\": 42", emitter));
            PrtInstance a, b;
            ASSERT_TRUE(a.Bind(image));
            ASSERT_TRUE(b.Bind(image));
            a.Update(0.2f);
            b.Update(0.2f);
            ASSERT_EQ(a.System().live, 11) << "one at the first update, ten in 0.2 s: shape " << shape;
            EXPECT_EQ(std::memcmp(a.particles.data(), b.particles.data(), 10 * sizeof(oxPrtParticle)), 0)
                << "shape " << shape << " variant " << variant;
            for (int i = 0; i < 10; ++i)
                for (int k = 0; k < 3; ++k)
                    EXPECT_TRUE(std::isfinite(a.particles[size_t(i)].position[k])) << shape;
            if (shape == 2 && variant >= 2) {
                const float* p = a.particles[0].start;
                const float r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
                EXPECT_LE(r, 0.5f + 1e-4f + 0.2f * 1.5f) << "on or in the sphere of radius 0.5, then moved";
            }
        }
    }
}

// Data that would spawn without end (a period of 1e-30 s, recycling, a count of 1e9 an emission) ends its
// update with the array full, and the next update too.
// The entries of a grid cell that are set.
int32_t Listed(const oxPrtSpatialGrid::Cell& cell) {
    int32_t n = 0;
    for (uint32_t entry : cell.entries)
        n += entry != 0;
    return n;
}

// A system of target kind 2 lists each new particle in the cell of the game's grid that holds it, while the
// cell has room; particles leave it when they die, and a grid let go keeps none of them.
TEST(ParticleEmission, ASpatialGridListsTheLiveParticlesOfItsCells) {
    // Points at the origin that do not move: all of them in cell (1, 1, 1) of a 2 x 2 x 2 grid from -1.
    PrtImage image = MakePrtImage(
        PrtJson("\"seed\": 3, \"targetKind\": 2", "\"shape\": 7, \"rate\": 16, \"lifetime\": [1, 0]"));
    PrtInstance instance;
    ASSERT_TRUE(instance.Bind(image));
    oxPrtSpatialGrid grid;
    grid.origin[0] = grid.origin[1] = grid.origin[2] = -1.0f;
    grid.cellSize = 1.0f;
    grid.Resize(2);
    const float origin[3] = {0, 0, 0}, outside[3] = {0, 2.5f, 0};
    EXPECT_EQ(grid.CellOf(origin), (1 * 2 + 1) * 2 + 1);
    EXPECT_EQ(grid.CellOf(outside), -1);
    instance.effect.SetTargetObject(0, &grid);
    instance.Update(0.125f);
    ASSERT_GT(instance.System().live, 0);
    const oxPrtParticle& first = instance.particles[0];
    EXPECT_EQ(first.cell, 8u);
    EXPECT_EQ(grid.cell[7].entries[0], uint32_t(first.index) + 1);
    // More particles than a cell has entries: the first eight are listed, each once.
    for (int i = 0; i < 6; ++i)
        instance.Update(0.125f);
    ASSERT_GT(instance.System().live, kPrtGridCellEntries);
    EXPECT_EQ(Listed(grid.cell[7]), kPrtGridCellEntries);
    for (int32_t c = 0; c < 7; ++c)
        EXPECT_EQ(Listed(grid.cell[size_t(c)]), 0) << c;
    // The emitter stops: as the particles die, they leave the cell.
    instance.Emitter().active = 0;
    for (int i = 0; i < 20; ++i)
        instance.Update(0.125f);
    EXPECT_EQ(instance.System().live, 0);
    EXPECT_EQ(Listed(grid.cell[7]), 0);
    // A grid let go keeps none of the instance's particles.
    instance.Emitter().active = 1;
    instance.Update(0.125f);
    ASSERT_GT(Listed(grid.cell[7]), 0);
    instance.effect.SetTargetObject(0, static_cast<oxPrtSpatialGrid*>(nullptr));
    EXPECT_EQ(Listed(grid.cell[7]), 0);
    instance.Update(0.125f);
    EXPECT_EQ(Listed(grid.cell[7]), 0) << "without a grid nothing is listed";
}

// A system of target kind 3 copies the shape target's two words into the emitter at each spawn and leaves
// the new particle with the target; kind 0 leaves both alone.
TEST(ParticleEmission, AShapeTargetGivesItsWordsAndTakesTheNewParticles) {
    for (int kind : {3, 0}) {
        SCOPED_TRACE(kind);
        PrtImage image =
            MakePrtImage(PrtJson("\"seed\": 3, \"targetKind\": " + std::to_string(kind),
                                 "\"shape\": 2, \"modeByte\": 32, \"rate\": 8, \"lifetime\": [5, 0]"));
        PrtInstance instance;
        ASSERT_TRUE(instance.Bind(image));
        oxPrtShapeTarget target;
        target.words[0] = 0xAB;
        target.words[1] = 0xCD;
        instance.effect.SetTargetObject(0, &target);
        for (int i = 0; i < 3; ++i)
            instance.Update(0.125f);
        const int32_t live = instance.System().live;
        ASSERT_GT(live, 1);
        const oxPrtParticle& last = instance.particles[size_t(live - 1)];
        if (kind == 3) {
            EXPECT_EQ(instance.Emitter().targetWords[0], 0xABu);
            EXPECT_EQ(instance.Emitter().targetWords[1], 0xCDu);
            EXPECT_EQ(target.spawned, uint32_t(live));
            EXPECT_EQ(target.lastIndex, last.index);
            // Where it was born: the update that made it has moved it since only if it was made earlier.
            EXPECT_NE(target.last[0] + target.last[1] + target.last[2], 0.0f);
        } else {
            EXPECT_EQ(instance.Emitter().targetWords[0], 0u);
            EXPECT_EQ(target.spawned, 0u);
            EXPECT_EQ(target.lastIndex, -1);
        }
    }
}

TEST(ParticleEmission, ATinyPeriodOrAHugeCountEndsTheUpdate) {
    PrtImage image = MakePrtImage(
        PrtJson("\"seed\": 3",
                "\"shape\": 2, \"rate\": 1e30, \"perEmission\": 1e9, \"recycle\": 1, \"lifetime\": [9, 0]"));
    PrtInstance instance;
    ASSERT_TRUE(instance.Bind(image, 8));
    instance.Update(0.5f);
    instance.Update(0.5f);
    EXPECT_EQ(instance.System().live, 8);
    EXPECT_LT(instance.Emitter().carried, 1.0f);
}

}  // namespace
}  // namespace zorva::test
