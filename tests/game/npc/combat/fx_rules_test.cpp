/*
 * Checks how a table of effect rules is filled from a descriptor tree and which effect and blood
 * volume a lookup gives back. Id, Blood and Hit write the pieces of the tree, and the fixture's
 * Load reads them into a fixed set of entries. A lookup first finds an entry by kind, weapon class
 * and fire, then searches that entry's items by the type of the struck actor, and falls back to
 * the entry's own effect when no item fits.
 */
#include "game/npc/combat/fx_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::FakeBanks;
using zorva::test::ItemTree;
using zorva::test::Root;

std::string Id(const char* key, uint64_t id) {
    return std::string(R"({"name": ")") + key + R"(", "type": "UINT64", "value": )" + std::to_string(id) +
           "}";
}

std::string Blood(const char* key, float volume) {
    return std::string(R"({"name": ")") + key +
           R"(", "type": "Blood", "children": [{"name": "BloodVolume", "type": "FLOAT", "value": )" +
           std::to_string(volume) + "}]}";
}

// A hit child: its default effect and blood, then actor items {type, effect, blood}.
std::string Hit(const char* key, uint64_t fx, float blood,
                const std::vector<std::tuple<int, uint64_t, float>>& items) {
    std::string values;
    for (const auto& [type, itemFx, itemBlood] : items) {
        if (!values.empty()) values += ",";
        values += R"({"children": [{"name": "TypeActor", "type": "SINT32", "value": )" +
                  std::to_string(type) + "}," + Id("FxForActor", itemFx) + "," +
                  Blood("BloodForActor", itemBlood) + "]}";
    }
    return std::string(R"({"name": ")") + key + R"(", "type": "HitFx", "children": [)" + Id("DefaultFx", fx) +
           "," + Blood("DefaultBlood", blood) +
           R"(, {"name": "SpecificFx", "type": "SpecificFx", "array": true, "values": [)" + values + "]}]}";
}

class FxRulesTest : public zorva::test::ObjectModelTest {
  protected:
    // The destructor's body runs before the members are destroyed, so Clear still finds the fake
    // banks alive.
    ~FxRulesTest() override { rules.Clear(); }
    void Load(const std::string& fields) {
        image = ItemTree(fields);
        rules.Load(nullptr, Root(image));
    }
    // A lookup that finds nothing reads as 0, and so does an entry whose effect id is 0; the tests
    // therefore give real effects ids above 0.
    uint64_t Found(int32_t actorType, int32_t kind, int32_t weaponCode, int32_t fire) const {
        const CFxRuleEffect* effect = rules.FindFx(actorType, kind, weaponCode, fire);
        return effect ? effect->effectId : 0;
    }

    FakeBanks banks;
    FxRules rules;
    std::vector<uint8_t> image;
};

TEST_F(FxRulesTest, TheElevenEntriesComeInTheirFixedOrderWithTheirKindsClassesAndFires) {
    Load(Id("Guard", 1) + "," + Id("Woosh", 2) + "," + Id("WooshFireD", 7) + "," +
         Hit("HitFire", 11, 0.5f, {}));
    // The tree names four keys, yet all eleven entries exist: an absent key keeps its place with
    // effect 0, so the indexes used in these tests never move.
    ASSERT_EQ(rules.count, 11u);
    // The columns are kind, weapon class, fire and effect id. Class 3 and fire 2 in the first row
    // accept anything, which is why a guard is found with whatever weapon and fire.
    const int expected[11][4] = {{0, 3, 2, 1}, {1, 0, 0, 2}, {1, 1, 0, 0}, {1, 2, 0, 0},
                                 {1, 0, 1, 0}, {1, 1, 1, 0}, {1, 2, 1, 7}, {2, 0, 0, 0},
                                 {2, 1, 0, 0}, {2, 2, 0, 0}, {2, 3, 1, 11}};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(rules.entries[i].kind, expected[i][0]) << i;
        EXPECT_EQ(rules.entries[i].weaponClass, expected[i][1]) << i;
        EXPECT_EQ(rules.entries[i].fire, expected[i][2]) << i;
        EXPECT_EQ(rules.entries[i].effect.effectId, uint64_t(expected[i][3])) << i;
    }
    EXPECT_FLOAT_EQ(rules.entries[10].effect.bloodVolume, 0.5f);
}

TEST_F(FxRulesTest, TheFirstMatchingEntryThenItsFirstItemForTheStruckActorsKind) {
    Load(Id("Guard", 1) + "," + Id("Woosh", 2) + "," + Id("WooshC", 3) + "," + Id("WooshFire", 5) + "," +
         Hit("Hit", 20, 1.0f, {{1, 21, 2.0f}, {2, 22, 3.0f}, {3, 23, 4.0f}}) + "," +
         Hit("HitC", 30, 0, {{0, 31, 0}}) + "," + Hit("HitFire", 40, 0, {}));
    struct Case {
        int32_t actorType, kind, weaponCode, fire;
        uint64_t effect;
    };
    // The weapon code is first turned into a class: 1 gives class 1, 2 and 3 give class 0, and 9
    // gives class 3. So {0, 1, 2, 1} looks for a woosh of class 0 with fire 1, passes over Woosh
    // because its fire is 0, and ends at WooshFire with effect 5.
    const Case cases[] = {
        {0, 0, 9, 0, 1},                     // a guard: any class, any fire
        {0, 0, 1, 1, 1},  {0, 1, 2, 0, 2},   // code 2 is the plain class
        {0, 1, 3, 0, 2},                     // and so is 3
        {0, 1, 1, 0, 3},                     // code 1 is class "C"
        {0, 1, 1, 5, 3},                     // fire counts only when exactly 1
        {0, 1, 2, 1, 5},  {0, 1, 9, 0, 0},   // class 3 (any) matches no woosh entry
        {1, 2, 2, 0, 21},                    // a hit on a kind-1 actor
        {5, 2, 2, 0, 22},                    // kinds 4 to 7 take the type-2 item
        {3, 2, 2, 0, 23}, {0, 2, 2, 0, 20},  // no item for kind 0: the entry's own effect
        {6, 2, 1, 0, 31},                    // type 0 answers any actor
        {0, 2, 9, 1, 40},                    // the burning hit takes any class
        {0, 2, 9, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Found(c.actorType, c.kind, c.weaponCode, c.fire), c.effect)
            << "actor " << c.actorType << " kind " << c.kind << " code " << c.weaponCode << " fire "
            << c.fire;
    // The blood comes from the same place as the effect: 3.0 from the type 2 item, or 1.0 from the
    // entry itself when no item fits.
    EXPECT_FLOAT_EQ(rules.FindFx(5, 2, 2, 0)->bloodVolume, 3.0f);
    EXPECT_FLOAT_EQ(rules.FindFx(0, 2, 2, 0)->bloodVolume, 1.0f);
}

TEST_F(FxRulesTest, AbsentKeysLeaveNoEffectAndAFullArenaLeavesNoItems) {
    // Has to be set before Load, which is when room for the items is asked for.
    banks.arenaFull = true;
    Load(Hit("Hit", 20, 0, {{1, 21, 0}}));
    EXPECT_EQ(rules.entries[7].itemCount, 0u);
    EXPECT_EQ(rules.entries[0].effect.effectId, 0u);
    bool logged = false;
    for (const std::string& text : sink.texts)
        logged |= text.find("no room for the 1 actor effects of \"Hit\"") != std::string::npos;
    EXPECT_TRUE(logged);
    // With its items an actor of type 1 would get 21; without them the entry still answers with
    // its own 20.
    EXPECT_EQ(Found(1, 2, 2, 0), 20u);
}

TEST(FxRuleActorTypes, CharacterCategoriesGiveTheRulesKinds) {
    // The index is the category. Categories 2, 9, 10 and 11 give types 4 to 7, which share the
    // type 2 items in a lookup; a category outside the table, such as -1, gives 0.
    const int expected[14] = {0, 1, 4, 3, 0, 0, 0, 1, 1, 5, 6, 7, 1, 0};
    for (int category = 0; category < 14; ++category)
        EXPECT_EQ(FxRuleActorType(category), expected[category]) << category;
    EXPECT_EQ(FxRuleActorType(-1), 0);
}

}  // namespace
