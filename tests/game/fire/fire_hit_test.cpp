// A character's fire hits: the value falling in fire and recovering out of it, the rhythm of the hits,
// custom rules by power, the burn-out's death messages and the cinematic rule, over a fire that the test
// switches on and off.
#include "game/fire/fire_hit.h"

#include <gtest/gtest.h>

namespace {

class FakeFireHit final : public CFireHit {
  public:
    float firePower = 0.0f;  // 0: no fire
    bool cinematic = false;
    bool accepts = true;
    bool spared = false;
    std::vector<int> hitFrames, deathFrames;
    int frame = 0;
    float lastMinPower = -1.0f, lastRadius = -1.0f;
    uint32_t lastMask = 99;

    FakeFireHit() { Init(reinterpret_cast<CEntity*>(this)); }  // never read through: every use is faked
    void Frames(int n, float dt = 0.25f) {
        for (int i = 0; i < n; ++i) {
            ++frame;
            Update(dt);
        }
    }

  protected:
    Vec4 OwnerPosition() const override { return {1, 2, 3, 1}; }
    bool OwnerInCinematic() const override { return cinematic; }
    bool OwnerAcceptsBurnout() override { return accepts; }
    bool OwnerSparedBurnoutDeath() const override { return spared; }
    bool Query(const Vec4&, float radius, float minPower, float& power, uint32_t mask) const override {
        auto* self = const_cast<FakeFireHit*>(this);
        self->lastRadius = radius, self->lastMinPower = minPower, self->lastMask = mask;
        power = firePower > minPower ? firePower : 0.0f;
        return firePower > minPower;
    }
    void DeliverHit(const CDamageDesc&, float) override { hitFrames.push_back(frame); }
    void DeliverDeath() override { deathFrames.push_back(frame); }
};

TEST(FireHit, InFireTheValueFallsAndHitsComeEveryHitFrequency) {
    FakeFireHit hit;
    hit.Reset();
    hit.firePower = 50.0f;
    hit.Frames(4);
    EXPECT_FLOAT_EQ(hit.value, 70.0f);
    EXPECT_FLOAT_EQ(hit.lastRadius, 0.3f);
    EXPECT_FLOAT_EQ(hit.lastMinPower, 10.0f);
    EXPECT_EQ(hit.lastMask, 0u);
    hit.value = 1000.0f;  // far from burning out
    hit.Frames(14);
    // The timer must fall below 0: 2.0 s in quarter seconds is 8 frames, the hit comes on the 9th.
    EXPECT_EQ(hit.hitFrames, (std::vector<int>{9, 18}));
    // Out of fire: +1.25 a frame up to the full value, the hit timer back at its start.
    hit.firePower = 0.0f;
    hit.value = 50.0f;
    hit.Frames(1);
    EXPECT_FLOAT_EQ(hit.value, 51.25f);
    EXPECT_FLOAT_EQ(hit.hitTimer, 2.0f);
    hit.value = 99.5f;
    hit.Frames(1);
    EXPECT_FLOAT_EQ(hit.value, 100.0f);
}

TEST(FireHit, ACustomEntryByPowerSetsTheRhythmAndMayLeaveTheValue) {
    FakeFireHit hit;
    hit.flags = 2u | 4u;
    hit.customCount = 1;
    hit.custom[0].minPower = 0.0f;
    hit.custom[0].maxPower = 20.0f;
    hit.custom[0].hitTimerAccelerator = 2.0f;
    hit.custom[0].usedForBurnout = 0;
    hit.Reset();
    hit.firePower = 15.0f;
    hit.Frames(10);
    EXPECT_EQ(hit.hitFrames, (std::vector<int>{5, 10}));
    EXPECT_FLOAT_EQ(hit.value, 100.0f);
    EXPECT_EQ(hit.lastMask, 2u) << "flag bit 2 leaves zones with zone flag 2 out";
    // Above the entry's range the defaults apply again.
    hit.firePower = 50.0f;
    hit.Frames(1);
    EXPECT_FLOAT_EQ(hit.value, 100.0f - 30.0f * 0.25f);
}

TEST(FireHit, BurningOutSendsDeathOnAcceptedFramesUntilTheTimeIsUp) {
    struct Case {
        bool accepts, spared;
        size_t deaths;
    };
    for (const Case& c : {Case{true, false, 4}, Case{false, false, 0}, Case{true, true, 0}}) {
        FakeFireHit hit;
        hit.burnoutDuration = 1.0f;
        hit.Reset();
        hit.accepts = c.accepts;
        hit.spared = c.spared;
        hit.value = 1.0f;
        hit.firePower = 50.0f;
        hit.Frames(1);  // the value falls below 0
        ASSERT_LT(hit.value, 0.0f);
        EXPECT_TRUE(hit.IsZoneBurnt(0));
        hit.Frames(10);
        EXPECT_EQ(hit.deathFrames.size(), c.deaths);
        EXPECT_LE(hit.burnoutLeft, 0.0f);
        EXPECT_FALSE(hit.IsZoneBurnt(0));
        EXPECT_TRUE(hit.hitFrames.empty());
    }
}

TEST(FireHit, InACinematicNoFireNoHitNoDeathAndTheBurnOutWaits) {
    FakeFireHit hit;
    hit.Reset();
    hit.firePower = 50.0f;
    hit.cinematic = true;
    hit.value = 50.0f;
    hit.Frames(20);
    EXPECT_TRUE(hit.hitFrames.empty());
    EXPECT_FLOAT_EQ(hit.value, 75.0f) << "out of fire, the value recovers";
    hit.value = -1.0f;
    const float left = hit.burnoutLeft;
    hit.Frames(8);
    EXPECT_FLOAT_EQ(hit.burnoutLeft, left);
    EXPECT_TRUE(hit.deathFrames.empty());
    hit.cinematic = false;
    hit.Frames(1);
    EXPECT_FLOAT_EQ(hit.burnoutLeft, left - 0.25f);
    EXPECT_EQ(hit.deathFrames.size(), 1u);
}

}  // namespace
