// An instance set over a particle effect: each slot in use is one spawn source of every emitter, at the
// slot's position; an inactive slot emits nothing, and the alpha byte scales its particles' alpha.
#include "game/effects/fx_instance_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/objects/fx_resource.h"
#include "tests/engine/fx/particles/prt_fixture.h"
#include "tests/game/objects/fake_fx.h"

namespace zorva::test {
namespace {

// A point emitter that spawns 20 motionless particles a second living 5 s, alpha 200.
std::string PointEmitterJson() {
    return PrtJson("\"seed\": 3",
                   "\"shape\": 0, \"rate\": 20, \"speed\": [0, 0], \"lifetime\": [5, 0], "
                   "\"lifetimeDistribution\": 1, \"colour\": [10, 20, 30, 200], \"size\": 1, \"mass\": 1");
}

class FxInstanceSetTest : public ::testing::Test {
  protected:
    FxInstanceSetTest() {
        image = MakePrtImage(PointEmitterJson());
        EXPECT_TRUE(instance.Bind(image, 256));
        EXPECT_TRUE(set.Create(4, kBounds, CFxInstanceSet::kKindInstanceCount, 1.0f, false));
    }
    // Hands the slots to the effect and runs it for a second.
    void Run() {
        set.WriteSources();
        set.AttachTo(instance.effect);
        for (int i = 0; i < 10; ++i)
            instance.Update(0.1f);
    }
    std::vector<const oxPrtParticle*> Live() const {
        std::vector<const oxPrtParticle*> out;
        for (int32_t i = 0; i < instance.effect.System(0).live; ++i)
            out.push_back(&instance.particles[size_t(i)]);
        return out;
    }
    static float Distance(const oxPrtParticle& p, const Vec4& q) {
        return std::hypot(p.position[0] - q.x, p.position[1] - q.y, p.position[2] - q.z);
    }

    static constexpr Aabb kBounds = {{-100, -100, -100, 1}, {100, 100, 100, 1}};
    PrtImage image;
    PrtInstance instance;
    CFxInstanceSet set;
};

TEST_F(FxInstanceSetTest, EachActiveSlotSpawnsAtItsPositionAndAnInactiveOneNowhere) {
    const Vec4 a = {5, 1, -2, 1}, b = {-7, 0.5f, 3, 1}, off = {40, 0, 40, 1};
    ASSERT_TRUE(set.Place(0, a, true, 255));
    ASSERT_TRUE(set.Place(1, off, false, 255));
    ASSERT_TRUE(set.Place(2, b, true, 255));
    Run();
    int atA = 0, atB = 0;
    for (const oxPrtParticle* p : Live()) {
        const bool nearA = Distance(*p, a) < 1e-3f, nearB = Distance(*p, b) < 1e-3f;
        EXPECT_TRUE(nearA || nearB) << p->position[0] << ", " << p->position[1] << ", " << p->position[2];
        atA += nearA;
        atB += nearB;
    }
    // 20 a second for one second from each active source.
    EXPECT_GE(atA, 15);
    EXPECT_GE(atB, 15);
}

TEST_F(FxInstanceSetTest, WithNoSlotInUseTheEmitterMakesNothingEvenAtItsOwnPlace) {
    Run();
    EXPECT_EQ(instance.effect.System(0).live, 0);
    ASSERT_TRUE(set.Place(0, Vec4{1, 1, 1, 1}, true, 255));
    set.ClearInstances();
    Run();
    EXPECT_EQ(instance.effect.System(0).live, 0);
}

// The drawn colour of a slot's particle is the one the emitter's own particle would be drawn with, its
// alpha scaled by the slot's byte; the effect's alpha key (200 to 0 over the life) still fades it.
TEST(FxInstanceSetColour, ASlotsParticlesAreDrawnInTheEmittersColourScaledByTheSlotsAlpha) {
    PrtImage image = MakePrtImage(
        PrtJson("\"seed\": 3",
                "\"shape\": 0, \"rate\": 20, \"speed\": [0, 0], \"lifetime\": [5, 0], "
                "\"lifetimeDistribution\": 1, \"colour\": [10, 20, 30, 200], \"size\": 1, \"mass\": 1",
                "\"operations\": 64, \"curves\": [{\"field\": \"alpha\", \"input\": \"age\", "
                "\"from\": 200, \"to\": 0}]"));
    // The same emitter without a set: the colour an ordinary particle is drawn with.
    PrtInstance own;
    ASSERT_TRUE(own.Bind(image, 256));
    for (int i = 0; i < 10; ++i)
        own.Update(0.1f);
    own.effect.DrawImmediate(oxPrtView{});
    ASSERT_GT(own.effect.DrawRecord(0).count, 0);
    // The own particle nearest in age to a given one: the alpha key runs 40 a second.
    const auto ownNearest = [&](float age) {
        int32_t best = 0;
        for (int32_t i = 1; i < own.effect.DrawRecord(0).count; ++i)
            if (std::fabs(own.particles[size_t(i)].age - age) <
                std::fabs(own.particles[size_t(best)].age - age))
                best = i;
        EXPECT_LT(std::fabs(own.particles[size_t(best)].age - age), 0.03f);
        return own.effect.Vertices()[best].coloursA[0];
    };

    PrtInstance instance;
    ASSERT_TRUE(instance.Bind(image, 256));
    CFxInstanceSet set;
    ASSERT_TRUE(set.Create(2, {{-100, -100, -100, 1}, {100, 100, 100, 1}}, CFxInstanceSet::kKindInstanceCount,
                           1.0f, false));
    const Vec4 full = {1, 0, 0, 1}, faint = {-1, 0, 0, 1};
    ASSERT_TRUE(set.Place(0, full, true, 255));
    ASSERT_TRUE(set.Place(1, faint, true, 51));
    set.WriteSources();
    set.AttachTo(instance.effect);
    for (int i = 0; i < 10; ++i)
        instance.Update(0.1f);
    instance.effect.DrawImmediate(oxPrtView{});
    const int32_t drawn = instance.effect.DrawRecord(0).count;
    int seenFull = 0, seenFaint = 0;
    for (int32_t i = 0; i < drawn; ++i) {
        const oxGfxParticle& v = instance.effect.Vertices()[i];
        const oxPrtParticle& p = instance.particles[size_t(i)];
        const uint8_t* ownColour = ownNearest(p.age);
        ASSERT_GT(ownColour[3], 100) << "young particles are still mostly opaque";
        const bool isFull = std::fabs(v.position[0] - full.x) < 1e-3f;
        (isFull ? seenFull : seenFaint) += 1;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(v.coloursA[0][k], ownColour[k], 1) << "channel " << k;
        const float alpha = isFull ? ownColour[3] : ownColour[3] * 51.0f / 255.0f;
        EXPECT_NEAR(v.coloursA[0][3], alpha, 3.0f) << (isFull ? "slot alpha 255" : "slot alpha 51");
    }
    EXPECT_GT(seenFull, 0);
    EXPECT_GT(seenFaint, 0);
}

TEST_F(FxInstanceSetTest, PlacingBeyondTheCapacityIsRefusedAndTheUsedCountFollowsTheLastPlace) {
    EXPECT_FALSE(set.Place(4, Vec4{1, 2, 3, 1}, true, 9));
    EXPECT_FALSE(set.Place(-1, Vec4{1, 2, 3, 1}, true, 9));
    EXPECT_EQ(set.Used(), 0);
    EXPECT_TRUE(set.Place(2, Vec4{1, 2, 3, 1}, true, 9));
    EXPECT_EQ(set.Used(), 3);
    EXPECT_TRUE(set.Place(0, Vec4{4, 5, 6, 1}, false, 7));
    EXPECT_EQ(set.Used(), 1) << "a place makes i + 1 the slots in use";
    EXPECT_FLOAT_EQ(set.Position(0).x, 4.0f);
    EXPECT_FALSE(set.Active(0));
    EXPECT_EQ(set.Alpha(0), 7);
    set.SetUsed(99);
    EXPECT_EQ(set.Used(), 4);
}

TEST_F(FxInstanceSetTest, ASlotPlacedActiveAgainEmitsAndNoSourceBeyondTheUsedOnesIsWritten) {
    const Vec4 a = {2, 0, 2, 1};
    ASSERT_TRUE(set.Place(0, a, false, 255));
    Run();
    EXPECT_EQ(instance.effect.System(0).live, 0);
    EXPECT_EQ(set.Sources()[1].flags, 0u) << "slot 1 is not in use";
    ASSERT_TRUE(set.Place(0, a, true, 255));
    Run();
    EXPECT_GE(instance.effect.System(0).live, 15) << "the inactive slot's wait does not stay";
}

TEST(FxInstanceSetLife, EachDistributionGivesTheLifetimesItCanDraw) {
    struct Case {
        uint8_t distribution;
        float base, spread, low, high;
    } cases[] = {
        {1, 4.0f, 1.0f, 3.0f, 5.0f},          // base +- spread
        {1, 4.0f, -1.0f, 3.0f, 5.0f},         // the spread's sign does not matter
        {3, 2.0f, 0.5f, 1.5f, 2.5f},          // normal: base +- spread
        {2, 1.0f, 1.0f, 1.0f, 3.3025851f},    // base + spread x [0, -log 0.1]
        {2, 1.0f, -1.0f, -1.3025851f, 1.0f},  // a negative spread reaches below the base
        {0, 4.0f, 1.0f, 0.0f, 0.0f},          // no distribution draws 0
    };
    for (const Case& c : cases) {
        oxPrtEmitter e{};
        e.lifetimeDistribution = c.distribution;
        e.lifetime[0] = c.base;
        e.lifetime[1] = c.spread;
        float low = -9, high = -9;
        CFxInstanceSet::EmitterLifeRange(e, low, high);
        EXPECT_NEAR(low, c.low, 1e-5f) << int(c.distribution) << " " << c.spread;
        EXPECT_NEAR(high, c.high, 1e-5f) << int(c.distribution) << " " << c.spread;
    }
}

TEST(FxInstanceSetCreate, OnlyTheInstanceCountKindWithAPositiveCountMakesArrays) {
    const Aabb box = {{0, 0, 0, 1}, {1, 1, 1, 1}};
    CFxInstanceSet set;
    EXPECT_FALSE(set.Create(4, box, 3, 1.0f, false));
    EXPECT_FALSE(set.Create(0, box, CFxInstanceSet::kKindInstanceCount, 1.0f, false));
    EXPECT_EQ(set.Capacity(), 0);
    EXPECT_FALSE(set.Place(0, Vec4{0, 0, 0, 1}, true, 255));
    EXPECT_TRUE(set.Create(2, box, CFxInstanceSet::kKindInstanceCount, 1.0f, false));
    EXPECT_EQ(set.Capacity(), 2);
    set.Release();
    EXPECT_EQ(set.Capacity(), 0);
    EXPECT_EQ(set.Sources(), nullptr);
}

TEST(FxInstanceSetEffect, StartRunsOneEffectStopKeepsItWhileItFadesAndReleaseEndsIt) {
    FakeFxManager manager;
    CFxResource fx;
    CFxInstanceSet set;
    ASSERT_TRUE(set.Create(2, {{0, 0, 0, 1}, {1, 1, 1, 1}}, CFxInstanceSet::kKindInstanceCount, 1.0f, false));
    ASSERT_TRUE(set.Start(&fx));
    ASSERT_TRUE(set.Start(&fx));
    EXPECT_EQ(manager.effects.size(), 1u) << "a running effect is not started twice";
    float lifeMin = 0, lifeMax = 0;
    EXPECT_FALSE(set.GetLifeRange(lifeMin, lifeMax));
    EXPECT_EQ(lifeMin, -1.0f);
    EXPECT_EQ(lifeMax, -1.0f);
    set.StopEffect();
    EXPECT_EQ(manager.Last().fadeStops, 1);
    EXPECT_TRUE(set.IsStopping());
    set.StopWhenDone();
    manager.Last().Finish();
    EXPECT_FALSE(set.IsRunning());
    ASSERT_TRUE(set.Start(&fx)) << "an ended effect makes room for a new one";
    EXPECT_EQ(manager.effects.size(), 2u);
    EXPECT_EQ(manager.effects[0]->serial, 0u) << "the ended one was destroyed";
    set.Release();
    EXPECT_EQ(manager.effects[1]->serial, 0u);
    manager.refuse = true;
    EXPECT_FALSE(set.Start(&fx));
    EXPECT_FALSE(set.Start(nullptr));
}

// The per-frame update writes each slot in use as a source: the set's scale on the transform's three axes,
// the slot's position as its translation; an inactive slot waits for ever.
TEST(FxInstanceSetUpdate, TheUpdateWritesTheSlotsAsScaledSourcesAtTheirPositions) {
    CFxInstanceSet set;
    ASSERT_TRUE(set.Create(2, {{0, 0, 0, 1}, {1, 1, 1, 1}}, CFxInstanceSet::kKindInstanceCount, 2.5f, false));
    ASSERT_TRUE(set.Place(0, Vec4{3, 4, 5, 1}, true, 255));
    ASSERT_TRUE(set.Place(1, Vec4{-1, 0, 2, 1}, false, 255));
    set.Update();
    const oxPrtSpawnSource* s = set.Sources();
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(s[0].transform[r * 5], 2.5f) << "axis " << r;
    EXPECT_EQ(s[0].transform[12], 3.0f);
    EXPECT_EQ(s[0].transform[13], 4.0f);
    EXPECT_EQ(s[0].transform[14], 5.0f);
    EXPECT_EQ(s[0].flags, 1u);
    EXPECT_EQ(s[0].hasDelay, 0);
    EXPECT_EQ(s[1].transform[12], -1.0f);
    EXPECT_EQ(s[1].hasDelay, 1) << "the inactive slot";
}

// Creating a set again ends the effect the old one ran.
TEST(FxInstanceSetCreate, CreatingAgainEndsTheRunningEffect) {
    FakeFxManager manager;
    CFxResource fx;
    CFxInstanceSet set;
    const Aabb box = {{0, 0, 0, 1}, {1, 1, 1, 1}};
    ASSERT_TRUE(set.Create(2, box, CFxInstanceSet::kKindInstanceCount, 1.0f, false));
    ASSERT_TRUE(set.Start(&fx));
    ASSERT_TRUE(set.Create(3, box, CFxInstanceSet::kKindInstanceCount, 1.0f, false));
    EXPECT_EQ(manager.effects[0]->serial, 0u) << "the old effect was destroyed";
    EXPECT_FALSE(set.IsRunning());
    EXPECT_EQ(set.Capacity(), 3);
}

}  // namespace
}  // namespace zorva::test
