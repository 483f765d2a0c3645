/*
 * Registers the inventory classes, builds the entity and behaviour registries, then looks classes
 * up by four-character code and compares their descriptors with literal tables. The fixture
 * repeats registration and both builds before each test and calls FreeClassRegistries after it, so
 * registration has to work again after a free. Entity checks go through FindEntityClass directly,
 * while behaviour checks go through two small helpers that turn a failed lookup into a value the
 * assertions can tell apart.
 */
#include "game/inventory/hero/inventory_classes.h"

#include <gtest/gtest.h>

#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/registry/class_registry.h"

namespace zorva::test {
namespace {

// An absent code and a slot that holds null both come back as null, so a caller needs only one
// check.
const CBehaviorClassDesc* Behaviour(const char* code) {
    CBehaviorClassDesc** slot = FindBehaviorClass(MakeClassCode(code));
    return slot ? *slot : nullptr;
}

// Returns -99 when there is no record, because -1 is a legitimate expected value below and a
// missing record must not pass for it. The cast is unchecked, so desc must be a class whose state
// records are CActorBehaviorStateRecord.
int64_t StateValue(const CBehaviorClassDesc& desc, int32_t state) {
    const auto* record = static_cast<const CActorBehaviorStateRecord*>(desc.GetStateRecord(state));
    return record ? record->value : -99;
}

class InventoryClassesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterInventoryClasses();
        BuildEntityClassRegistry();
        BuildBehaviorClassRegistry();
    }
    void TearDown() override { FreeClassRegistries(); }
};

TEST_F(InventoryClassesTest, EveryInventoryEntityClassIsAnInventoryObjectOrAnActor) {
    const struct {
        const char* code;
        const char* parent;
        bool object;
    } kClasses[] = {{"AOBJ", "_ACT", true}, {"ALMP", "AOBJ", true},  {"APIK", "AOBJ", true},
                    {"AOAA", "AOBJ", true}, {"AOAB", "AOAA", true},  {"AOAC", "AOAA", true},
                    {"AOSC", "AOBJ", true}, {"AOHK", "AOBJ", true},  {"AOWP", "AOBJ", true},
                    {"AODE", "AOWP", true}, {"AOWG", "AOWP", true},  {"AOUZ", "AOWP", true},
                    {"AKEY", "AOBJ", true}, {"AOME", "AOBJ", true},  {"AOSP", "AOBJ", true},
                    {"AUSU", "AOBJ", true}, {"ACTG", "_ACT", false}, {"AHIV", "_ACT", false}};
    for (const auto& c : kClasses) {
        CEntityClassDesc** slot = FindEntityClass(MakeClassCode(c.code));
        // ASSERT ends the test here because the following lines dereference slot; the EXPECT
        // checks let the remaining rows run.
        ASSERT_NE(slot, nullptr) << c.code;
        EXPECT_TRUE((*slot)->IsKindOf(MakeClassCode(c.parent))) << c.code;
        EXPECT_NE((*slot)->factory, nullptr) << c.code;
        // Bit 0x1000 marks an inventory object; every class carries the actors' 0x10.
        EXPECT_EQ(((*slot)->kindMask & 0x1000u) != 0, c.object) << c.code;
        EXPECT_NE((*slot)->kindMask & 0x10u, 0u) << c.code;
    }
}

TEST_F(InventoryClassesTest, BehaviourParentsOwnersAndStateValues) {
    const CBehaviorClassDesc* stable = Behaviour("OEFP");
    ASSERT_NE(stable, nullptr);
    ASSERT_NE(stable->parent, nullptr);
    EXPECT_EQ(stable->parent->code, MakeClassCode("OSTA"));
    ASSERT_NE(stable->entityClass, nullptr);
    EXPECT_EQ(stable->entityClass->code, MakeClassCode("AOBJ"));
    // A code may appear twice to probe several states: WPTK has 8 states, so state 7 is its last
    // valid index and should yield 42. BLIG state 0 expects a real 0, which must stay distinct
    // from -1.
    const struct {
        const char* code;
        const char* parent;
        uint32_t states;
        int32_t state;
        int64_t value;
    } kBehaviours[] = {{"WPTK", "OTAK", 8, 1, 36},
                       {"WPTK", "OTAK", 8, 7, 42},
                       {"BLIG", "OTAK", 6, 5, 5},
                       {"BLIG", "OTAK", 6, 0, 0},
                       {"BHID", "BHHI", 4, 0, -1},
                       {"BHID", "BHHI", 4, 2, 29},
                       {"LTKN", "OTAK", 1, 0, -1},
                       {"KEYT", "OTAK", 1, 0, -1},
                       {"KEYV", "_KEY", 1, 0, -1},
                       // The tables the data leaves unfilled mean no transition, not transition 0.
                       {"OSTA", "_OBJ", 1, 0, -1},
                       {"OTAK", "_OBJ", 1, 0, -1},
                       {"OINV", "_OBJ", 2, 1, -1},
                       {"OLNK", "_OBJ", 1, 0, -1},
                       {"OEXI", "_OBJ", 1, 0, -1},
                       {"OEFP", "OSTA", 2, 1, -1},
                       {"OALH", "_OBJ", 1, 0, -1},
                       {"OSTK", "_OBJ", 2, 1, -1}};
    for (const auto& c : kBehaviours) {
        const CBehaviorClassDesc* desc = Behaviour(c.code);
        ASSERT_NE(desc, nullptr) << c.code;
        ASSERT_NE(desc->parent, nullptr) << c.code;
        EXPECT_EQ(desc->parent->code, MakeClassCode(c.parent)) << c.code;
        EXPECT_EQ(desc->stateCount, c.states) << c.code;
        EXPECT_EQ(StateValue(*desc, c.state), c.value) << c.code << " state " << c.state;
        // The tables store -1 as a value, so passing it back as a state index must give null, not
        // a read before the first record.
        EXPECT_EQ(desc->GetStateRecord(-1), nullptr) << c.code;
    }
    // Bit 32 of the class flag word.
    EXPECT_EQ(Behaviour("OINV")->classFlagsHigh, 1u);
    // Bit 32 of the whole flag word is bit 0 of the high half, hence 1. Equality also requires the
    // other high bits to be clear.
    EXPECT_EQ(Behaviour("OSTK")->classFlagsHigh, 1u);
    EXPECT_EQ(Behaviour("OTAK")->classFlagsHigh, 0u);
}

TEST_F(InventoryClassesTest, AbstractCodesAreParentsWithoutFactoryOrStates) {
    // These codes must still be found, since concrete classes name them as parents: BHID uses BHHI
    // and KEYV uses _KEY.
    for (const char* code : {"_LIG", "_KEY", "BHHI", "_OBJ"}) {
        const CBehaviorClassDesc* desc = Behaviour(code);
        ASSERT_NE(desc, nullptr) << code;
        EXPECT_EQ(desc->factory, nullptr) << code;
        EXPECT_EQ(desc->size, 0u) << code;
        EXPECT_EQ(desc->stateCount, 0u) << code;
        // With zero states even index 0 would be out of range, so the start state has to be -1.
        EXPECT_EQ(desc->defaultStartState, -1) << code;
    }
    EXPECT_EQ(Behaviour("BLIG")->entityClass->code, MakeClassCode("ALIG"));
    EXPECT_EQ(Behaviour("_LIG")->entityClass->code, MakeClassCode("ALIG"));
}

TEST_F(InventoryClassesTest, ASecondCallRegistersNothingTwice) {
    const uint32_t entities = g_EntityClasses.Count();
    const uint32_t behaviours = g_BehaviorClasses.Count();
    // SetUp already made the first call, so this is the repeat, and the counts taken above must
    // not move.
    RegisterInventoryClasses();
    EXPECT_EQ(g_EntityClasses.Count(), entities);
    EXPECT_EQ(g_BehaviorClasses.Count(), behaviours);
    // Rebuilding over an already built registry must leave the codes findable, abstract _LIG
    // included.
    BuildBehaviorClassRegistry();
    for (const char* code : {"OALH", "OSTK", "LTKN", "_LIG", "BLIG", "WPTK", "BHID", "KEYV"})
        EXPECT_NE(FindBehaviorClass(MakeClassCode(code)), nullptr) << code;
}

}  // namespace
}  // namespace zorva::test
