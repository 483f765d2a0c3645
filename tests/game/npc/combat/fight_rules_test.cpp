/*
 * Checks which damage rule a table picks for a hit, and which hit type and damage come out of it.
 * The string helpers nest into one descriptor tree: Field writes a key, Specific and FullRule
 * gather keys, Attacker wraps rules, and the fixture's Load turns the whole into an image and
 * reads it into the table. The lookup tests then build a hit with Hit, pass it to FindRule and
 * read the result that this call filled in. The shield and no-more-life steps come after a lookup,
 * because they need the rule it returned.
 */
#include "game/npc/combat/fight_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/objects/hashes.h"
#include "game/resources/descriptors.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::FakeBanks;
using zorva::test::ItemTree;
using zorva::test::Root;

// Letter case does not matter to this hash: the tests compare Hash("hero") with a table loaded
// from "Hero", and Hash("SENTRY") with one loaded from "Sentry".
uint64_t Hash(const char* text) {
    return HashStringUpper64(text, int32_t(std::strlen(text)));
}

// The value is pasted in as it stands, so a number is passed bare, while a string has to bring its
// own quotes, as "Stun" and "Hero" do below.
std::string Field(const char* key, const char* type, const std::string& value) {
    return std::string(R"({"name": ")") + key + R"(", "type": ")" + type + R"(", "value": )" + value + "}";
}

// A damage rule of the given fields.
std::string Rule(const std::string& fields) {
    return R"({"children": [)" + fields + "]}";
}

// One exception to a rule's default: a hit that comes in with type `in` leaves with type `out`,
// and its damage is multiplied by `factor`.
std::string Specific(int in, int out, float factor) {
    return R"({"children": [)" + Field("HitType_In", "SINT32", std::to_string(in)) + "," +
           Field("HitType_Out", "SINT32", std::to_string(out)) + "," +
           Field("DamageFactor", "FLOAT", std::to_string(factor)) + "]}";
}

// An empty list still writes the SpecificRules key with an empty array, so a rule without
// exceptions keeps the same layout as one that has them.
std::string Specifics(const std::vector<std::string>& items) {
    std::string values;
    for (const std::string& item : items)
        values += (values.empty() ? "" : ",") + item;
    return R"({"name": "SpecificRules", "type": "SpecificRule", "array": true, "values": [)" + values + "]}";
}

// An attacker entry: its name ("" for any) and its rules.
std::string Attacker(const char* name, const std::vector<std::string>& rules) {
    std::string values;
    for (const std::string& rule : rules)
        values += (values.empty() ? "" : ",") + rule;
    return R"({"children": [)" + Field("ActorName", "STRING", std::string("\"") + name + "\"") +
           R"(, {"name": "DamageRules", "type": "DamageRule", "array": true, "values": [)" + values + "]}]}";
}

// Every rule of one array shares its layout: each carries every key.
std::string FullRule(uint64_t handler, int damageType, int defaultRule, float factor, float shieldFactor,
                     const std::string& specifics) {
    // The keys written with fixed values are expectations elsewhere: the tests look for hit type 5
    // after the shield step, 6 after the no-more-life step and 2.5 as the lying duration.
    return Rule(Field("Handler", "UINT64", std::to_string(handler)) + "," +
                Field("MalusName", "STRING", "\"Stun\"") + "," +
                Field("DamageType", "SINT32", std::to_string(damageType)) + "," +
                Field("DefaultRule", "SINT32", std::to_string(defaultRule)) + "," +
                Field("DefaultDamageFactor", "FLOAT", std::to_string(factor)) + "," +
                Field("LyingDuration", "FLOAT", "2.5") + "," + Field("ShieldOff_HitType", "SINT32", "5") +
                "," + Field("ShieldOff_DamageFactor", "FLOAT", std::to_string(shieldFactor)) + "," +
                Field("NoMoreLife_HitType", "SINT32", "6") + "," + specifics);
}

class FightRulesTest : public zorva::test::ObjectModelTest {
  protected:
    // The table is made for Hero, the same name Hit passes first to BuildFightHit. Calling Load
    // again on one fixture replaces the earlier rules, which the default rule test relies on for
    // each of its cases.
    void Load(const std::vector<std::string>& attackers) {
        std::string values;
        for (const std::string& a : attackers)
            values += (values.empty() ? "" : ",") + a;
        image = ItemTree(Field("ForActor", "STRING", "\"Hero\"") +
                         R"(, {"name": "FromActors", "type": "FromActor", "array": true, "values": [)" +
                         values + "]}");
        rules.Load(nullptr, Root(image));
    }
    // With the default damage of 10, an expected damage is ten times the factor in force: a factor
    // of 1.5 gives 15, and 0.5 gives 5.
    CFightHit Hit(const char* hitter, int damageType, int hitType, float value = 10.0f,
                  uint64_t handler = 0) {
        CDamageDesc damage;
        damage.damageValue = value;
        damage.damageType = damageType;
        damage.hitType = hitType;
        return BuildFightHit(Hash("Hero"), Hash(hitter), handler, damage);
    }

    FakeBanks banks;
    FightRules rules;
    // Held as a member so that the bytes the rules were loaded from stay in place after Load
    // returns.
    std::vector<uint8_t> image;
};

TEST_F(FightRulesTest, ARuleReadsItsKeysAndTheShieldFactorIsNeverBelowTheDefaultFactor) {
    const std::string none = Specifics({Specific(1, 1, 1.0f)});
    Load({Attacker("Sentry", {FullRule(7, 3, 6, 2.0f, 0.5f, none)})});
    EXPECT_EQ(rules.forActorHash, Hash("hero"));
    ASSERT_EQ(rules.attackerCount, 1);
    EXPECT_EQ(rules.attackers[0].actorHash, Hash("SENTRY"));
    ASSERT_EQ(rules.attackers[0].ruleCount, 1);
    const CFightDamageRule& rule = rules.attackers[0].rules[0];
    EXPECT_EQ(rule.Handler, 7u);
    EXPECT_EQ(rule.MalusName, Hash("Stun"));
    EXPECT_EQ(rule.DamageType, 3);
    EXPECT_EQ(rule.DefaultRule, 6);
    EXPECT_FLOAT_EQ(rule.DefaultDamageFactor, 2.0f);
    // The tree says 0.5, which is below the default factor of 2.0, so the loaded value is raised
    // to 2.0.
    EXPECT_FLOAT_EQ(rule.ShieldOff_DamageFactor, 2.0f);
    EXPECT_FLOAT_EQ(rule.LyingDuration, 2.5f);
    EXPECT_EQ(rule.NoMoreLife_HitType, 6);
    // `rule` refers into the table and is read again after this call, so Unbind has to leave the
    // rule in place and clear the bound handler.
    rules.Unbind();
    EXPECT_EQ(rule.handlerBound, 0u);
    EXPECT_EQ(rule.Handler, 7u);  // lookups keep comparing the second copy
}

TEST_F(FightRulesTest, TheDefaultRuleShiftsTheHitTypeClampedAndZeroAlwaysGivesZero) {
    struct Case {
        int defaultRule, in, out;
    };
    // The results fit a shift of defaultRule - 4, held between 0 and 6. Rule 6 adds 2, so 1
    // becomes 3 and 5 becomes 7, cut to 6; rule 1 takes off 3, so 2 becomes -1, raised to 0; rule
    // 4 changes nothing.
    const Case cases[] = {{6, 5, 6}, {6, 1, 3}, {0, 4, 0}, {1, 2, 0}, {4, 3, 3}, {7, 2, 5}, {2, 6, 4}};
    for (const Case& c : cases) {
        // The empty attacker name accepts Sentry, and the rule's damage type 0 accepts the hit's
        // 3.
        Load({Attacker("", {FullRule(0, 0, c.defaultRule, 1.5f, 1.0f, Specifics({}))})});
        CFightResult out;
        const CFightHit hit = Hit("Sentry", 3, c.in);
        ASSERT_NE(FightRules::FindRule(hit, rules, out), nullptr) << c.defaultRule;
        EXPECT_EQ(out.hitType, c.out) << c.defaultRule << " " << c.in;
        EXPECT_FLOAT_EQ(out.damageValue, 15.0f);
        EXPECT_FLOAT_EQ(out.extra[1], -1.0f);
    }
}

TEST_F(FightRulesTest, ASpecificItemBeatsTheDefault) {
    // Hit type 1 matches the second item, not the first: type 4 and 10 * 0.5 = 5. Type 3 matches
    // neither, so the default rule applies with its factor of 1.
    Load({Attacker(
        "", {FullRule(0, 0, 6, 1.0f, 1.0f, Specifics({Specific(2, 5, 3.0f), Specific(1, 4, 0.5f)}))})});
    CFightResult out;
    FightRules::FindRule(Hit("Sentry", 0, 1), rules, out);
    EXPECT_EQ(out.hitType, 4);
    EXPECT_FLOAT_EQ(out.damageValue, 5.0f);
    FightRules::FindRule(Hit("Sentry", 0, 3), rules, out);
    EXPECT_EQ(out.hitType, 5);  // default: 3 + 2
    EXPECT_FLOAT_EQ(out.damageValue, 10.0f);
}

TEST_F(FightRulesTest, TheFirstAttackerEntryDecidesALaterWildcardIsNeverTried) {
    const std::string none = Specifics({});
    // A named entry hides the wildcard even when none of its own rules match, so it has to carry
    // each rule its attacker needs.
    Load({Attacker("Sentry", {FullRule(9, 2, 6, 1.0f, 1.0f, none)}),
          Attacker("", {FullRule(0, 0, 6, 1.0f, 1.0f, none)})});
    struct Case {
        const char* hitter;
        int damageType;
        uint64_t handler;
        bool ruled;
    };
    const Case cases[] = {
        {"Sentry", 2, 9, true},   // its own rule
        {"Sentry", 3, 9, false},  // its entry has no match: no rule, the wildcard is not tried
        {"Sentry", 2, 8, false},  // another handler
        {"Watcher", 3, 0, true},  // the wildcard entry
    };
    for (const Case& c : cases) {
        CFightResult out;
        const CFightHit hit = Hit(c.hitter, c.damageType, 1, 10.0f, c.handler);
        EXPECT_EQ(FightRules::FindRule(hit, rules, out) != nullptr, c.ruled)
            << c.hitter << " " << c.damageType;
        // Without a rule the result still holds the hit's own type and damage, so a caller can use
        // it whatever FindRule returned.
        if (!c.ruled) {
            EXPECT_EQ(out.hitType, 1);
            EXPECT_FLOAT_EQ(out.damageValue, 10.0f);
        }
    }
}

TEST_F(FightRulesTest, ShieldOffAndNoMoreLifeReplaceTheResultWithTheirHitTypes) {
    // Default rule 4 shifts by nothing and the default factor is 1, so the changes checked below
    // come from the two Apply calls.
    Load({Attacker("", {FullRule(0, 0, 4, 1.0f, 3.0f, Specifics({}))})});
    CFightResult out;
    const CFightHit hit = Hit("Sentry", 2, 1);
    const CFightDamageRule* rule = FightRules::FindRule(hit, rules, out);
    ASSERT_NE(rule, nullptr);
    FightRules::ApplyShieldOff(out, hit, *rule);
    EXPECT_FLOAT_EQ(out.damageValue, 30.0f);
    EXPECT_EQ(out.hitType, 5);
    EXPECT_EQ(out.damageType, 2);
    // This works from the hit, not from the result so far: the damage goes back to 10 instead of
    // staying at the shield's 30.
    FightRules::ApplyNoMoreLife(out, hit, *rule);
    EXPECT_FLOAT_EQ(out.damageValue, 10.0f);
    EXPECT_EQ(out.hitType, 6);
    CDamageDesc damage;
    WriteFightResult(out, damage);
    EXPECT_EQ(damage.hitType, 6);
    EXPECT_FLOAT_EQ(damage.damageValue, 10.0f);
}

TEST_F(FightRulesTest, NoEntriesGiveTheHitUnchanged) {
    Load({});
    CFightResult out;
    EXPECT_EQ(FightRules::FindRule(Hit("Sentry", 1, 2, 7.0f), rules, out), nullptr);
    EXPECT_EQ(out.hitType, 2);
    EXPECT_FLOAT_EQ(out.damageValue, 7.0f);
}

}  // namespace
