// The middleware's class registries: exact names, replacement by an equal name, the 256-entry bound,
// class tests along parent links, and its own classes with the entity-info class ids.
#include "engine/ai/class_registry.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace {
namespace class_registry {

using Kaim::CMetaClass;
using Kaim::EClassKind;

// Reports whatever class record the test puts in meta, so one object can pose first as a leaf and
// later as its base.
struct Thing : Kaim::CObject {
    const CMetaClass* meta = nullptr;
    const CMetaClass* GetMetaClass() const override { return meta; }
};

TEST(AiClassRegistry, NamesAreExactAnEqualNameReplacesAndTheTwoHundredFiftySeventhIsRefused) {
    Kaim::CClassRegistry registry;
    CMetaClass first(EClassKind::kAgent, "CAgent", nullptr, nullptr);
    CMetaClass again(EClassKind::kAgent, "CAgent", nullptr, nullptr);
    EXPECT_EQ(registry.Register(&first), 0);
    EXPECT_EQ(registry.Find("cagent"), nullptr) << "with case";
    EXPECT_EQ(registry.Register(&again), 0);
    EXPECT_EQ(registry.Find("CAgent"), &again);
    // The displaced record's position goes back to -1 while the newcomer takes over its slot, so
    // the count below stays at 1.
    EXPECT_EQ(first.position, -1);
    EXPECT_EQ(registry.Count(), 1);
    // The registry hands back the very pointers it was given, so the records must not move. A
    // deque keeps its elements in place when it grows at the end, where a vector would reallocate
    // and leave the registry pointing at freed records.
    std::deque<CMetaClass> many;
    // Slot 0 is already taken by "CAgent", so the loop starts at 1. The name number then equals
    // the position returned, and the last pass fills slot 255.
    for (int i = 1; i < Kaim::CClassRegistry::kCapacity; ++i) {
        many.emplace_back(EClassKind::kAgent, ("C" + std::to_string(i)).c_str(), nullptr, nullptr);
        ASSERT_EQ(registry.Register(&many.back()), i);
    }
    CMetaClass extra(EClassKind::kAgent, "CExtra", nullptr, nullptr);
    EXPECT_EQ(registry.Register(&extra), -1);
    EXPECT_EQ(extra.position, -1);
    EXPECT_EQ(registry.Find("CExtra"), nullptr);
    // "C7" was entered when i was 7, so its replacement must answer 7. Equal names have to be
    // looked up before the capacity test, or a full registry would refuse this one.
    CMetaClass replacing(EClassKind::kAgent, "C7", nullptr, nullptr);
    EXPECT_EQ(registry.Register(&replacing), 7) << "a full registry still takes an equal name";
}

TEST(AiClassRegistry, AClassTestFollowsTheParentLinks) {
    CMetaClass base(EClassKind::kEntity, "CBase", nullptr, nullptr);
    CMetaClass middle(EClassKind::kEntity, "CMiddle", nullptr, &base);
    CMetaClass leaf(EClassKind::kEntity, "CLeaf", nullptr, &middle);
    CMetaClass other(EClassKind::kEntity, "COther", nullptr, nullptr);
    Thing thing;
    thing.meta = &leaf;
    EXPECT_TRUE(Kaim::IsAiClassOf(&thing, &leaf));
    EXPECT_TRUE(Kaim::IsAiClassOf(&thing, &base));
    EXPECT_FALSE(Kaim::IsAiClassOf(&thing, &other));
    EXPECT_FALSE(Kaim::IsAiClassOf(nullptr, &base));
    EXPECT_FALSE(Kaim::IsAiClassOf(&thing, nullptr));
    thing.meta = &base;
    EXPECT_FALSE(Kaim::IsAiClassOf(&thing, &leaf)) << "a parent is not its child";
    const std::string longName(300, 'n');
    CMetaClass cut(EClassKind::kEntity, longName.c_str(), nullptr, nullptr);
    EXPECT_EQ(std::string(cut.name), longName.substr(0, 255));
}

TEST(AiClassRegistry, InitialisationEntersTheMiddlewaresOwnClassesAndBeginsClean) {
    ASSERT_TRUE(Kaim::InitClassRegistries());
    EXPECT_NE(Kaim::ClassRegistry(EClassKind::kTeam).Find("CTeam"), nullptr);
    EXPECT_NE(Kaim::ClassRegistry(EClassKind::kBrainService).Find("CHierarchicalPathFinder"), nullptr);
    EXPECT_NE(Kaim::ClassRegistry(EClassKind::kGoto).Find("CGoto_GapDynamicAvoidance_v2"), nullptr);
    EXPECT_NE(Kaim::ClassRegistry(EClassKind::kWorldService).Find("CGapManager"), nullptr);
    for (int32_t i = 0; i < Kaim::kEntityInfoClassCount; ++i)
        EXPECT_EQ(Kaim::EntityInfoClassId(i), i);
    EXPECT_EQ(Kaim::EntityInfoClassId(10), -1);
    // This record lives on the stack, so the second initialisation also has to drop it before the
    // test returns, or the registry would keep a pointer to a dead object.
    CMetaClass mine(EClassKind::kTeam, "CMine", nullptr, nullptr);
    Kaim::ClassRegistry(EClassKind::kTeam).Register(&mine);
    ASSERT_TRUE(Kaim::InitClassRegistries());
    EXPECT_EQ(Kaim::ClassRegistry(EClassKind::kTeam).Find("CMine"), nullptr);
    // Only "CTeam" is left: initialisation empties the registry first and then enters the built-in
    // class again, without counting it twice.
    EXPECT_EQ(Kaim::ClassRegistry(EClassKind::kTeam).Count(), 1);
}

}  // namespace class_registry
}  // namespace
