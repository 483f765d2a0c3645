/*
 * Checks an actor's health and shield record through its whole cycle: read from content, refilled,
 * damaged and brought back over time. Most cases start from a refilled record, apply damage, then
 * step Update by hand and compare the numbers. Damage and recovery meet in shared state:
 * ApplyDamage sets the knocked-down and regenerating flags and restarts the shield timer, and
 * later updates act on them. Health regeneration and shield recovery are mostly tested apart, by
 * giving the record no shield or no regeneration time.
 */
#include "game/characters/body/life/actor_life.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

// Wraps comma-separated JSON field objects in a Life node and turns them into a binary image:
// text, then tree, then bytes. Failures are reported with EXPECT, so a bad field string fails the
// test but still returns whatever image there is.
std::vector<uint8_t> LifeImage(const std::string& fields) {
    JsonValue value;
    XmbTree tree;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(
        ParseJson(R"({"name": "Life", "type": "Life", "children": [)" + fields + "]}", &value, &error))
        << error;
    EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return image;
}

// The maxima must be set before Refill, which copies them into the current health and shield. The
// stand-up percentage, shield delay and shield duration keep the values a new record has.
CActorLife Full(float maxHealth, float regeneration = 0.0f, float maxShield = 25.0f) {
    CActorLife life;
    life.maxHealth = maxHealth;
    life.regenerationTime = regeneration;
    life.maxShield = maxShield;
    life.Refill();
    return life;
}

TEST(ActorLife, ReadsTheSixKeysWithTheirDefaults) {
    std::vector<uint8_t> image = LifeImage(R"({"name": "RegenerationTime", "type": "FLOAT", "value": 10},
        {"name": "Shield_Max", "type": "FLOAT", "value": 0})");
    CActorLife life;
    life.Read(oxXMBNode::InitFromBuffer(image.data(), image.size()));
    EXPECT_FLOAT_EQ(life.maxHealth, 100.0f);
    EXPECT_FLOAT_EQ(life.regenerationTime, 10.0f);
    EXPECT_FLOAT_EQ(life.standUpPercent, 30.0f);
    // A zero that is present counts as a value: it does not fall back to the default of 25.
    EXPECT_FLOAT_EQ(life.maxShield, 0.0f);
    EXPECT_FLOAT_EQ(life.shieldDelay, 3.0f);
    EXPECT_FLOAT_EQ(life.shieldDuration, 1.5f);

    image = LifeImage(R"({"name": "Health_Max", "type": "FLOAT", "value": 60},
        {"name": "LifePercentToStandUp", "type": "FLOAT", "value": 45},
        {"name": "Shield_Regeneration_Delay", "type": "FLOAT", "value": 2},
        {"name": "Shield_Regeneration_Duration", "type": "FLOAT", "value": 4})");
    life.Read(oxXMBNode::InitFromBuffer(image.data(), image.size()));
    EXPECT_FLOAT_EQ(life.maxHealth, 60.0f);
    // Reading again into the same record puts absent keys back to their defaults: the 10 from the
    // first read becomes 0, and the shield maximum goes from 0 to 25.
    EXPECT_FLOAT_EQ(life.regenerationTime, 0.0f);
    EXPECT_FLOAT_EQ(life.standUpPercent, 45.0f);
    EXPECT_FLOAT_EQ(life.maxShield, 25.0f);
    EXPECT_FLOAT_EQ(life.shieldDelay, 2.0f);
    EXPECT_FLOAT_EQ(life.shieldDuration, 4.0f);
}

TEST(ActorLife, RefillRestoresHealthShieldAndFlags) {
    CActorLife life = Full(80.0f, 5.0f);
    life.ApplyDamage(200.0f, false);
    life.dead = 1;
    life.Refill();
    EXPECT_FLOAT_EQ(life.health, 80.0f);
    EXPECT_FLOAT_EQ(life.shield, 25.0f);
    EXPECT_FLOAT_EQ(life.shieldTimer, 0.0f);
    // The sum is zero only when all three flags are clear.
    EXPECT_EQ(life.knockedDown + life.regenerating + life.dead, 0);
}

// One damage on a fresh record: the outcome and the numbers it leaves.
struct DamageCase {
    const char* name;
    // shieldBefore replaces the full shield that Refill gives, so a row can start with it partly
    // or wholly spent.
    float maxHealth, regeneration, maxShield, shieldBefore, damage;
    bool dryRun;
    uint32_t outcome;
    float health, shield;
    uint8_t knockedDown;
};

TEST(ActorLife, ApplyDamageTable) {
    // Damage is taken from health and shield alike, the shield absorbing nothing: 10 leaves 30 of
    // 40 and 15 of 25. When several outcomes fit, lethal goes before shield broken, and shield
    // broken before negligible. Negligible damage is still subtracted.
    const DamageCase cases[] = {
        {"damage equal to health is lethal", 40, 0, 25, 25, 40, false, kLifeLethal, 0, 0, 0},
        {"lethal over shield broken", 40, 0, 25, 10, 50, false, kLifeLethal, 0, 0, 0},
        {"lethal dry run empties the shield only", 40, 0, 25, 25, 40, true, kLifeLethal, 40, 0, 0},
        {"normal dry run changes nothing", 40, 0, 25, 25, 10, true, kLifeNormal, 40, 25, 0},
        {"normal damage costs health and shield", 40, 0, 25, 25, 10, false, kLifeNormal, 30, 15, 0},
        {"0.05 is negligible", 40, 0, 0, 0, 0.05f, false, kLifeNegligible, 39.95f, 0, 0},
        {"0.1 is taken", 40, 0, 0, 0, 0.1f, false, kLifeNormal, 39.9f, 0, 0},
        {"0 on an empty shield breaks it", 40, 0, 25, 0, 0, false, kLifeShieldBroken, 40, 0, 0},
        {"shield broken over negligible", 40, 0, 25, 0.05f, 0.05f, false, kLifeShieldBroken, 39.95f, 0, 0},
        {"emptying the shield exactly breaks it", 40, 0, 25, 10, 10, false, kLifeShieldBroken, 30, 0, 0},
        {"no shield: nothing breaks", 40, 0, 0, 0, 30, false, kLifeNormal, 10, 0, 0},
        {"lethal with regeneration knocks down", 40, 8, 25, 25, 60, false, kLifeLethal, 0, 0, 1},
        {"no regeneration: never knocked down", 40, 0, 25, 25, 60, false, kLifeLethal, 0, 0, 0},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        CActorLife life = Full(c.maxHealth, c.regeneration, c.maxShield);
        life.shield = c.shieldBefore;
        // A timer that is not zero lets the check below tell a restart from a timer left alone.
        life.shieldTimer = 2.0f;
        EXPECT_EQ(life.ApplyDamage(c.damage, c.dryRun), c.outcome);
        EXPECT_FLOAT_EQ(life.health, c.health);
        EXPECT_FLOAT_EQ(life.shield, c.shield);
        EXPECT_EQ(life.knockedDown, c.knockedDown);
        // Regenerating starts together with being knocked down, so one expected value serves both
        // flags.
        EXPECT_EQ(life.regenerating, c.knockedDown);
        // Lethal damage restarts the timer even in a dry run. Other damage does so only when it is
        // real and the actor has a shield, even if that shield is already empty.
        const bool timerRestarted = c.outcome == kLifeLethal || (!c.dryRun && c.maxShield > 0.0f);
        EXPECT_FLOAT_EQ(life.shieldTimer, timerRestarted ? 0.0f : 2.0f);
    }
}

TEST(ActorLife, KnockedDownStandsUpInTheFirstUpdateAtTheThreshold) {
    // 100 health regenerated over 10 s: 10 per second.
    CActorLife life = Full(100.0f, 10.0f, 0.0f);
    EXPECT_EQ(life.ApplyDamage(100.0f, false), kLifeLethal);
    ASSERT_EQ(life.knockedDown, 1);
    ASSERT_TRUE(life.CanRegenerate());
    int updates = 0;
    // The limit of 100 ends the loop if the actor never stands up, so the count check fails
    // instead of the test hanging.
    while (life.knockedDown && updates < 100) {
        life.Update(0.25f);  // 2.5 health each
        ++updates;
    }
    EXPECT_EQ(updates, 12);  // 30 reached in the twelfth
    EXPECT_FLOAT_EQ(life.health, 30.0f);
    EXPECT_EQ(life.regenerating, 1);  // keeps regenerating to full
    for (int i = 0; i < 40; ++i)
        life.Update(0.25f);
    EXPECT_FLOAT_EQ(life.health, 100.0f);

    // Exactly at the threshold (25 of 50 against 50 %) the actor stands up.
    CActorLife half = Full(50.0f, 10.0f, 0.0f);
    // Regeneration time is the time from empty to full, so the rate follows the maximum: 50 over
    // 10 s is 5 per second.
    half.standUpPercent = 50.0f;
    half.ApplyDamage(50.0f, false);
    updates = 0;
    while (half.knockedDown && updates < 100) {
        half.Update(0.5f);  // 2.5 health each
        ++updates;
    }
    EXPECT_EQ(updates, 10);
    EXPECT_FLOAT_EQ(half.health, 25.0f);

    // A damage while standing copies the clear knocked-down flag: regeneration stops.
    life.ApplyDamage(50.0f, false);
    EXPECT_EQ(life.regenerating, 0);
    life.Update(1.0f);
    // Health would be 60 after this second if regeneration had gone on.
    EXPECT_FLOAT_EQ(life.health, 50.0f);
}

TEST(ActorLife, DeadOrWithoutRegenerationTimeNeverRegenerates) {
    CActorLife life = Full(100.0f, 10.0f, 0.0f);
    life.ApplyDamage(100.0f, false);
    // The lethal damage has already set regenerating, so it is the dead flag alone that stops the
    // recovery here.
    life.dead = 1;
    EXPECT_FALSE(life.CanRegenerate());
    EXPECT_FALSE(life.IsAlive());
    life.Update(5.0f);
    EXPECT_FLOAT_EQ(life.health, 0.0f);

    CActorLife plain = Full(100.0f, 0.0f, 0.0f);
    plain.regenerating = 1;  // even with the flag forced
    plain.health = 20.0f;
    EXPECT_FALSE(plain.CanRegenerate());
    plain.Update(5.0f);
    EXPECT_FLOAT_EQ(plain.health, 20.0f);
    EXPECT_FLOAT_EQ(plain.shieldTimer, 0.0f);  // no shield, no shield timer
}

TEST(ActorLife, ShieldRestartsAfterTheDelayAndIsFullAfterTheDuration) {
    CActorLife life = Full(100.0f);  // shield 25, delay 3 s, duration 1.5 s
    // 30 empties the shield of 25 but leaves 70 health, so the shield breaks without the damage
    // being lethal.
    life.ApplyDamage(30.0f, false);
    ASSERT_FLOAT_EQ(life.shield, 0.0f);
    for (int i = 0; i < 30; ++i)
        life.Update(0.1f);
    EXPECT_NEAR(life.shieldTimer, 3.0f, 1e-4f);
    EXPECT_FLOAT_EQ(life.shield, 0.0f);  // still within the delay
    // Recovery runs at maximum over duration: 25 / 1.5 * 0.75 = 12.5.
    life.Update(0.75f);
    EXPECT_NEAR(life.shield, 12.5f, 1e-4f);  // half-way
    life.ApplyDamage(1.0f, false);           // any damage restarts the delay
    EXPECT_NEAR(life.shield, 11.5f, 1e-4f);
    life.Update(2.9f);
    EXPECT_NEAR(life.shield, 11.5f, 1e-4f);
    life.Update(0.2f);
    // A full duration is worth 25 on top of at least 11.5, so the result has to be clamped.
    life.Update(1.5f);
    EXPECT_FLOAT_EQ(life.shield, 25.0f);  // clamped to the maximum

    // A timer exactly at the delay has not exceeded it.
    life.ApplyDamage(30.0f, false);
    // Steps of 0.75 add up to 3 without rounding, which steps of 0.1 do not, so the timer lands
    // exactly on the delay.
    for (int i = 0; i < 4; ++i)
        life.Update(0.75f);
    EXPECT_FLOAT_EQ(life.shieldTimer, 3.0f);
    EXPECT_FLOAT_EQ(life.shield, 0.0f);
}

TEST(ActorLife, AShieldWithoutDurationComesBackWholeAfterTheDelay) {
    CActorLife life = Full(100.0f);
    // Dividing by this duration would give an infinite rate, and infinity times a step of zero is
    // NaN.
    life.shieldDuration = 0.0f;
    life.ApplyDamage(30.0f, false);
    life.Update(3.5f);
    life.Update(0.0f);  // a paused frame must not make it NaN
    EXPECT_FLOAT_EQ(life.shield, 25.0f);
}

}  // namespace
