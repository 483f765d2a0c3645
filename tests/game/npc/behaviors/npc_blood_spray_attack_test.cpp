// The blood-spray attack's drops: how many a frame throws, which of them may strike, where they fly, what
// a drip lets fall, and the drip's run-down after a strike.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/npc/behaviors/npc_blood_spray_attack.h"
#include "game/npc/drops/npc_drops.h"

namespace npc_blood_spray_attack_test {
namespace {

// The number every draw returns, set by a test before it sprays. Draws are scaled by 32767, so 0
// gives r = 0 and 32767 gives r = 1.
int g_Draw = 0;
int Fixed() {
    return g_Draw;
}

class BloodSpray : public ::testing::Test {
  protected:
    // The pool must exist before anything is sprayed, since drops come out of it. The 64 places
    // are more than the count test throws in all its cases together (27).
    BloodSpray() {
        EXPECT_TRUE(CreateNpcDropPool(64));
        shot.start = {1, 1.5f, 2, 1};
        shot.end = {1, 1.5f, 6, 1};  // 4 m along +z
        shot.decal = 3;
        shot.random = &Fixed;
        hit.damageValue = 7.0f;
        hit.hitType = 2;
        shot.hit = &hit;
    }
    ~BloodSpray() override {
        // The list lets go of its drops while the pool still exists, because they live in the
        // pool's storage.
        ClearDrops(list);
        g_NpcDropPool.Destroy();
    }
    // Follows the links from the head, so index 0 is the first drop thrown and the wide extra drop
    // comes last.
    std::vector<CNpcDrop*> Drops() const {
        std::vector<CNpcDrop*> out;
        for (CNpcDrop* d = list.head; d; d = d->m_Next)
            out.push_back(d);
        return out;
    }
    CBloodSprayShot shot;
    CDamageDesc hit;
    CNpcDropList list;
};

TEST_F(BloodSpray, AFrameThrowsItsTimeTimes200DropsBetweenOneAndSixPlusOneMore) {
    // 200 times the frame time, cut to a whole number and held between 1 and 6: 1/60 s gives 3.33,
    // so 3; 0.001 s gives 0.2, raised to 1; 0.05 s gives 10, lowered to 6. The + 1 is the wide
    // drop.
    struct Case {
        float dt;
        int32_t drops;
    } cases[] = {{1.0f / 60.0f, 3 + 1}, {0.02f, 4 + 1}, {0.001f, 1 + 1},
                 {0.0f, 1 + 1},         {0.05f, 6 + 1}, {1.0f, 6 + 1}};
    g_Draw = 16383;
    for (const Case& c : cases) {
        ClearDrops(list);
        EXPECT_EQ(SprayBlood(list, shot, c.dt), c.drops) << c.dt;
        EXPECT_EQ(list.count, c.drops) << c.dt;
    }
}

TEST_F(BloodSpray, ADrawUnderThreeInTenMakesADropThatStrikesCarryingTheHitForTwoSeconds) {
    // The chance goes by the draw's last digit, not its size: 32762 ends in 2 and strikes, 32767
    // ends in 7 and does not. The speed uses the same draw scaled, so 32767 gives 6.0.
    struct Case {
        int draw;
        uint32_t flags;
        float life;
        float speed;  // r + 5
    } cases[] = {
        {0, 0x1C, 2.0f, 5.0f}, {32762, 0x1C, 2.0f, 5.0f + 32762.0f / 32767.0f}, {32767, 0x0, 1.0f, 6.0f}};
    for (const Case& c : cases) {
        ClearDrops(list);
        g_Draw = c.draw;
        ASSERT_EQ(SprayBlood(list, shot, 1.0f / 60.0f), 4);
        const std::vector<CNpcDrop*> drops = Drops();
        // A frame of 1/60 s throws three spray drops, so indices 0 to 2 are spray and 3 is the
        // wide one.
        for (int i = 0; i < 3; ++i) {
            const CNpcDrop& d = *drops[i];
            EXPECT_EQ(d.m_Flags, c.flags) << c.draw;
            EXPECT_FLOAT_EQ(d.m_LifeTime, c.life) << c.draw;
            // The speed is read as the vector's length because these draws also tilt the
            // direction, by -0.05 at r = 0 and +0.05 at r = 1.
            EXPECT_NEAR(std::sqrt(d.m_Velocity.x * d.m_Velocity.x + d.m_Velocity.y * d.m_Velocity.y +
                                  d.m_Velocity.z * d.m_Velocity.z),
                        c.speed, 1e-4f);
            EXPECT_FLOAT_EQ(d.m_Gravity, -9.81f);
            EXPECT_FLOAT_EQ(d.m_Spare[0], 0.2f);
            EXPECT_EQ(d.m_DecalId, 3u);
            EXPECT_FLOAT_EQ(d.m_Position.z, 2.0f);
            EXPECT_FLOAT_EQ(d.m_Hit.damageValue, c.flags ? 7.0f : 0.0f) << c.draw;
        }
        // The last is the slow wide drop: it lands but never strikes.
        const CNpcDrop& extra = *drops[3];
        EXPECT_EQ(extra.m_Flags, 0x0Cu);
        EXPECT_FLOAT_EQ(extra.m_LifeTime, 0.5f);
        EXPECT_FLOAT_EQ(extra.m_Hit.damageValue, 0.0f);
    }
}

TEST_F(BloodSpray, WithMidDrawsTheDropsFlyStraightAtTheEnd) {
    // r = 0.5 moves no axis: the spray's 0.1 r − 0.05 and the wide drop's r − 0.5 are both 0.
    g_Draw = 16383;
    shot.end = {1 + 4, 1.5f + 4, 2, 1};  // up and along +x at 45 degrees
    ASSERT_EQ(SprayBlood(list, shot, 1.0f / 60.0f), 4);
    const std::vector<CNpcDrop*> drops = Drops();
    for (const CNpcDrop* d : drops) {
        EXPECT_NEAR(d->m_Velocity.x - d->m_Velocity.y, 0.0f, 2e-3f);
        EXPECT_NEAR(d->m_Velocity.z, 0.0f, 2e-3f);
        EXPECT_GT(d->m_Velocity.x, 0.0f);
    }
    // At 45 degrees the length is x times the root of 2. The wide drop's speed is 2r + 1, here
    // just under 2.
    EXPECT_NEAR(drops[3]->m_Velocity.x * std::sqrt(2.0f), 16383.0f / 32767.0f * 2.0f + 1.0f, 1e-3f);
}

TEST_F(BloodSpray, AnEmptyPoolSkipsTheDropsItCannotGive) {
    // Replaces the fixture's pool with one of three places. A 0.05 s frame wants seven drops, so
    // the returned count is what was really thrown, not what was asked for.
    ASSERT_TRUE(CreateNpcDropPool(3));
    g_Draw = 0;
    EXPECT_EQ(SprayBlood(list, shot, 0.05f), 3);
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(SprayBlood(list, shot, 0.05f), 0);
}

TEST_F(BloodSpray, ADripFallsFromTheStartOneFrameInTen) {
    g_Draw = 10;  // 10 mod 10 = 0: it falls
    ASSERT_EQ(DripBlood(list, shot), 1);
    const CNpcDrop& d = *list.head;
    EXPECT_FLOAT_EQ(d.m_Velocity.x + d.m_Velocity.y + d.m_Velocity.z, 0.0f);
    EXPECT_FLOAT_EQ(d.m_Gravity, -12.0f);
    EXPECT_EQ(d.m_Flags, 0x0Cu);
    EXPECT_FLOAT_EQ(d.m_LifeTime, 1.0f);
    EXPECT_FLOAT_EQ(d.m_Position.y, 1.5f);
    // None of these is a multiple of 10, so nothing falls and the count below stays at the one
    // earlier drip.
    for (int draw : {1, 9, 11, 32767}) {
        g_Draw = draw;
        EXPECT_EQ(DripBlood(list, shot), 0) << draw;
    }
    EXPECT_EQ(list.count, 1);
}

TEST(BloodSprayAttack, TheDripRunsDownByThreeTenthsOfTheFrameAndStopsAtZero) {
    CreateNpcDropPool(8);
    CNpcBloodSprayAttack attack;
    attack.m_DripTimer = 1.0f;
    EXPECT_EQ(attack.Drip(1.0f), 0);  // no trail: nothing falls, the timer still runs
    EXPECT_NEAR(attack.m_DripTimer, 0.7f, 1e-6f);
    // 0.3 times 3 s would take 0.9 from the remaining 0.7, so the timer is held at 0 instead of
    // going negative.
    attack.Drip(3.0f);
    EXPECT_FLOAT_EQ(attack.m_DripTimer, 0.0f);
    EXPECT_EQ(attack.Spray(1.0f / 60.0f), 0);  // no NPC, no trail
    EXPECT_EQ(g_NpcDropList.count, 0);
    g_NpcDropPool.Destroy();
}

}  // namespace
}  // namespace npc_blood_spray_attack_test
