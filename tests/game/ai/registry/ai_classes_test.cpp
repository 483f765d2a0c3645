// The game's 76 AI classes in the middleware's registries, with the parents the class tests follow.
#include "game/ai/registry/ai_classes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {
namespace ai_classes {

using Kaim::EClassKind;

// Checks the registries against the table of GameAiClassRows(), then asks the class test about
// chosen pairs of names. The fixture initialises the registries and registers the classes before
// each test, as the lookups depend on both. Thing reports whatever meta class it is given, so
// IsAiClassOf can be asked about a class without building one of its objects.
struct Thing : Kaim::CObject {
    const Kaim::CMetaClass* meta = nullptr;
    const Kaim::CMetaClass* GetMetaClass() const override { return meta; }
};

struct AiClassesTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(Kaim::InitClassRegistries());
        ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
    }
    static const Kaim::CMetaClass* Find(EClassKind kind, const char* name) {
        return Kaim::ClassRegistry(kind).Find(name);
    }
    // Both names are looked up in the same kind. False can also mean that the first name is not
    // registered, so only a true result proves that the class exists.
    static bool Is(EClassKind kind, const char* name, const char* of) {
        Thing thing;
        thing.meta = Find(kind, name);
        return thing.meta && Kaim::IsAiClassOf(&thing, Find(kind, of));
    }
};

TEST_F(AiClassesTest, SeventySixClassesInTheirKindsWithTheirParents) {
    std::set<int32_t> kinds;
    for (int32_t i = 0; i < kGameAiClassCount; ++i) {
        const CAiClassRow& row = GameAiClassRows()[i];
        const Kaim::CMetaClass* meta = Find(row.kind, row.name);
        ASSERT_NE(meta, nullptr) << row.name;
        // Compares addresses: both lookups must lead to the same meta class object, not to equal
        // copies.
        EXPECT_EQ(meta, GameAiClass(row.kind, row.name));
        if (row.parent) {
            ASSERT_NE(meta->parent, nullptr) << row.name;
            EXPECT_STREQ(meta->parent->name, row.parent) << row.name;
        } else {
            EXPECT_EQ(meta->parent, nullptr) << row.name;
        }
        kinds.insert(static_cast<int32_t>(row.kind));
    }
    // The set drops repeats, so equal counts mean that no kind is left without a class.
    EXPECT_EQ(kinds.size(), size_t(Kaim::kClassKindCount));
    // Names match by exact case.
    EXPECT_EQ(Find(EClassKind::kEntity, "czorvaaibaseentity"), nullptr);
    EXPECT_EQ(Find(EClassKind::kEntity, "CZorvaAiTeam"), nullptr) << "each kind its own registry";
    // The odd spellings here and below are the registered keys; a corrected spelling would be a
    // different name to the lookup.
    EXPECT_NE(Find(EClassKind::kDetectAccident, "CAiFissureDetectAccidentModififer"), nullptr);
    EXPECT_NE(Find(EClassKind::kDetectGoalReached, "CAiFissureDectectGoalReachedModifier"), nullptr);
    // A second registration replaces the first's entries.
    const int32_t entities = Kaim::ClassRegistry(EClassKind::kEntity).Count();
    EXPECT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
    EXPECT_EQ(Kaim::ClassRegistry(EClassKind::kEntity).Count(), entities);
}

TEST_F(AiClassesTest, TheClassTestsTheGameReliesOn) {
    // A class has a single parent link, so for this and the next test to hold, both ancestors must
    // lie on one chain and at least one of them is reached through another class.
    EXPECT_TRUE(Is(EClassKind::kEntity, "CAiPlayAnimPathObject", "CAiScenaricPathObject"));
    EXPECT_TRUE(Is(EClassKind::kEntity, "CAiPlayAnimPathObject", "CZorvaAiPathObject"));
    EXPECT_TRUE(Is(EClassKind::kEntity, "CAiDoorPathObject", "CHierarchicalPathObject"));
    // Despite its name this action does not descend from the base action, so a test for the base
    // class passes it by.
    EXPECT_FALSE(Is(EClassKind::kAction, "CZorvaAiVehiculeAction", "CZorvaAiBaseAction"));
    EXPECT_TRUE(Is(EClassKind::kAction, "CFissureAiAction", "CZorvaAiBaseAction"));
    for (const char* creature :
         {"CVampireZAiEntity", "CVoskarAiEntity", "CRatZAiEntity", "CNPCHumanAiEntity", "CFissureAiEntity"})
        EXPECT_TRUE(Is(EClassKind::kEntity, creature, "CZorvaAiStimEntity")) << creature;
    EXPECT_FALSE(Is(EClassKind::kEntity, "CZorvaAiPathObject", "CZorvaAiStimEntity"));
    EXPECT_TRUE(Is(EClassKind::kTeam, "CAiButcherTeam", "CTeam"));
    EXPECT_TRUE(Is(EClassKind::kEntityInfo, "CZorvaAiSightEntityInfo", "CTwoEntityInfo"));
}

}  // namespace ai_classes
}  // namespace
