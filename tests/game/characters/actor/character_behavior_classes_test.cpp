// The behaviour classes of the actors and characters as registered at start-up: one row per class (code,
// parent, default state, state count, the animation ids of its states), and the class tests of the
// parts' common parent. The link record of the characters in vehicles starts empty.
#include "game/characters/actor/character_behavior_classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/characters/actor/actor_follow_path.h"
#include "game/characters/actor/actor_handover_behaviors.h"
#include "game/characters/actor/actor_idle_behavior.h"
#include "game/characters/actor/actor_ragdoll_tuning.h"
#include "game/characters/body/fissure/fissure_catch.h"
#include "game/characters/body/reactions/char_projection_behavior.h"
#include "game/characters/body/reactions/ragdoll_reactions.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"

namespace zorva::test::character_behavior_classes {
namespace {

// The expected registration of one class. Parent and owner are written as four-letter codes, so
// the table can be compared without naming the records themselves.
struct ClassRow {
    const char* code;
    const char* parent;
    const char* owner;  // the entity class
    int32_t defaultState;
    std::vector<int64_t> anims;  // one per state; none for an abstract class
};

// A default state of -1 with no animations marks an abstract class, here CFIS and CHPB. The test
// derives from these two columns whether a factory and a state table must exist.
const ClassRow kRows[] = {
    {"ACST", "_ACT", "_ACT", 0, {0}},
    {"ADYN", "_ACT", "_ACT", 0, {0}},
    {"ARDT", "_ACT", "_ACT", 0, {11, -1}},
    {"AFPA", "_ACT", "_ACT", 0, {27, 27}},
    {"ASCI", "_ACT", "_ACT", 0, {-2}},
    {"AMWA", "_ACT", "_ACT", 0, {0}},
    {"CCDF", "_CHR", "ACHR", 0, {513, 0}},
    {"CCPR", "_CHR", "ACHR", 0, {501, 502, 503, 504, 505, 506, 507}},
    {"CCSU", "_CHR", "ACHR", 0, {508, 509, 510, 511, -1}},
    {"CCVC", "_CHR", "ACHR", 0, {500}},
    {"CFIS", "_CHR", "ACHR", -1, {}},
    {"CHPB", "_CHR", "ACHR", -1, {}},
    {"CHUP", "_CHR", "ACHR", 0, {581, -2, -2, -2}},
    {"CWK1", "_CHR", "ACHR", 0, {572, 573, 572, 575, 582, 572, 577, 578, 579, 580, -2, -2}},
};

// Unpacks a class code with its first character in the top byte, so 0x41435354 gives "ACST".
// Comparing text rather than numbers makes a mismatch readable in the test output.
std::string CodeText(uint32_t code) {
    return {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
            static_cast<char>(code)};
}

class CharacterBehaviorClassesTest : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite, so the tests share one set of registered
    // classes and must not change it.
    static void SetUpTestSuite() {
        RegisterCharacterClasses();
        RegisterActorBehaviorClasses();
        RegisterActorIdleBehaviorClass();
        RegisterActorRagdollTuningBehaviorClass();
        RegisterActorFollowPathBehaviorClass();
        RegisterActorHandoverBehaviorClasses();
        RegisterFissureCatchClasses();
        RegisterCharProjectionBehaviorClass();
        RegisterRagdollReactionClasses();
        RegisterCharacterBehaviorClasses();
        // Comes after all the registrations, since the tests look classes up by code in the
        // registry built here.
        BuildBehaviorClassRegistry();
    }
};

TEST_F(CharacterBehaviorClassesTest, EveryClassIsRegisteredWithItsRow) {
    for (const ClassRow& row : kRows) {
        SCOPED_TRACE(row.code);
        // The lookup returns the address of a registry slot that holds the record's pointer, hence
        // the double dereference below; null means the code is not registered.
        CBehaviorClassDesc** found = FindBehaviorClass(MakeClassCode(row.code));
        // A fatal check leaves the whole test, not just this row, because everything after it
        // reads through the pointer.
        ASSERT_NE(found, nullptr);
        const CBehaviorClassDesc& desc = **found;
        ASSERT_NE(desc.parent, nullptr);
        EXPECT_EQ(CodeText(desc.parent->code), row.parent);
        ASSERT_NE(desc.entityClass, nullptr);
        EXPECT_EQ(CodeText(desc.entityClass->code), row.owner);
        EXPECT_EQ(desc.defaultStartState, row.defaultState);
        EXPECT_EQ(desc.classFlag, 0u);
        EXPECT_EQ(desc.graphHandOver, 0);
        EXPECT_EQ(desc.stateCount, row.anims.size());
        // Only a class that can be created has a factory, and in this table those are the rows
        // starting in state 0. For CHPB, with -1, both sides are false and the check passes.
        EXPECT_EQ(desc.factory != nullptr, row.defaultState == 0);
        EXPECT_EQ(desc.stateTable != nullptr, !row.anims.empty());
        // An index below the first state gives null, for classes with a state table as well as for
        // those without.
        EXPECT_EQ(desc.GetStateRecord(-1), nullptr);
        for (size_t i = 0; i < row.anims.size(); ++i) {
            const auto* record =
                static_cast<const CActorBehaviorStateRecord*>(desc.GetStateRecord(static_cast<int32_t>(i)));
            // Fatal, as the checks after it read the record.
            ASSERT_NE(record, nullptr) << "state " << i;
            EXPECT_EQ(record->value, row.anims[i]) << "state " << i;
            EXPECT_EQ(record->mask, 0u);
            EXPECT_EQ(record->flags, 0u);
        }
        if (desc.factory) {
            // The factory builds the behaviour in memory supplied by the caller, so the block
            // needs suitable alignment and at least the size the class declares; the size is
            // checked before anything is built in it.
            alignas(16) unsigned char memory[4096];
            ASSERT_LE(desc.size, sizeof memory);
            EXPECT_EQ(desc.factory(nullptr), nullptr) << "no memory, no behaviour";
            CBehavior* behavior = desc.factory(memory);
            ASSERT_NE(behavior, nullptr);
            // The block is a local array, so the object has to be ended through the class's own
            // destroy function and never with delete.
            desc.destroy(behavior);
        }
    }
}

// The parts' common parent: behaviours derived from it are of it and of the character behaviours; the
// projection is not.
TEST_F(CharacterBehaviorClassesTest, TheCommonParentOfTheHeroAndInVehicleBehaviours) {
    // These two records are never registered. IsKindOf needs only the parent links, here from CHVH
    // or HHDB to CHPB and on to _CHR, so a code and a parent are enough.
    CBehaviorClassDesc derived[2];
    derived[0].code = MakeClassCode("CHVH");
    derived[1].code = MakeClassCode("HHDB");
    for (CBehaviorClassDesc& desc : derived) {
        desc.parent = &g_CharacterPartBehaviorClassDesc;
        EXPECT_TRUE(desc.IsKindOf(MakeClassCode("CHPB")));
        EXPECT_TRUE(desc.IsKindOf(MakeClassCode("_CHR")));
    }
    // The projection is a plain character behaviour.
    CBehaviorClassDesc** projection = FindBehaviorClass(MakeClassCode("CCPR"));
    ASSERT_NE(projection, nullptr);
    // The projection's parent is _CHR itself, so CHPB does not occur anywhere on its chain.
    EXPECT_FALSE((*projection)->IsKindOf(MakeClassCode("CHPB")));
    EXPECT_TRUE((*projection)->IsKindOf(MakeClassCode("_CHR")));
}

TEST(VehicleCharacterLink, TheConstructorLeavesEveryReferenceEmpty) {
    CVehicleCharacterLink record;
    int anchor = 0;
    for (CWeakRef* ref :
         {&record.character, &record.vehicle, &record.links[0], &record.links[1], &record.links[2]}) {
        // The references are first filled with non-null values and linked to themselves, so the
        // nulls found later in these fields must come from the initialiser and not from a fresh
        // record.
        ref->value = &anchor;
        ref->next = ref->prev = ref;
    }
    record.name = "seat";
    record.values[0] = record.values[1] = 3.0f;
    // The initialiser works in place and returns the record it was given.
    EXPECT_EQ(&InitVehicleCharacterLink(record), &record);
    for (const CWeakRef* ref :
         {&record.character, &record.vehicle, &record.links[0], &record.links[1], &record.links[2]}) {
        EXPECT_EQ(ref->value, nullptr);
        EXPECT_EQ(ref->anchor, nullptr);
        EXPECT_EQ(ref->next, nullptr);
        EXPECT_EQ(ref->prev, nullptr);
    }
    EXPECT_STREQ(record.name, "");
    EXPECT_EQ(record.values[0], 0.0f);
    EXPECT_EQ(record.values[1], 0.0f);
}

}  // namespace
}  // namespace zorva::test::character_behavior_classes
