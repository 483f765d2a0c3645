// The hand and interaction class rows and the start-up check against them: what the registry holds is
// counted and compared row by row, a wrong descriptor is named in the log; "HLKY" and "HLSY" are the hand
// base under two codes that differ only in state 2; abstract and unbuilt classes give no instance.
#include "game/hero/hands/hand_classes.h"
#include "game/hero/hands/aim_layer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <typeinfo>

#include "engine/platform/memory/arena.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/hero/base/hero_behavior.h"
#include "game/hero/behaviors/hero_wake_up.h"
#include "game/hero/carry/hero_carry.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/hands/hero_hand.h"
#include "game/hero/hands/hero_inventory_hand.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "tests/game/objects/objects_fixture.h"
#include "tools/content/data/xmb_tree.h"

namespace hand_classes_test {
namespace {

class HandClassesTest : public zorva::test::ObjectModelTest {
  protected:
    // Each test starts from the registry it found and leaves it so.
    HandClassesTest() {
        g_BehaviorClasses.Free();
        saved_ = g_BehaviorClasses;
    }
    ~HandClassesTest() override {
        g_BehaviorClasses.Free();
        g_BehaviorClasses = saved_;
    }

    // The hand side's classes as start-up registers them.
    static void RegisterStartUpClasses() {
        RegisterHeroBehaviorBases();
        RegisterHeroWakeUpBehaviors();
        RegisterHeroCarryBehaviors();
        RegisterHeroHandBehaviorClasses();
        RegisterHeroPlainHandBehaviorClasses();
        RegisterHeroInventoryHandBehavior();
        RegisterHeroAimLayer();
        BuildBehaviorClassRegistry();
    }
    bool Logged(const std::string& text) const {
        for (const std::string& line : sink.texts)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    static CBehavior* Create(CArena& arena, const char* code) {
        XmbTree root = XmbTree::Object("Item", "Behavior");
        XmbTree classId;
        classId.name = "ClassId";
        classId.type = kXmbUInt32;
        classId.bits = MakeClassCode(code);
        root.Add(classId);
        std::vector<uint8_t> image;
        std::string error;
        EXPECT_TRUE(WriteXmbImage(root, false, &image, &error)) << error;
        return CreateBehaviorByClassId(arena, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    }

  private:
    CClassRegistry<CBehaviorClassDesc> saved_;
};

const CHandClassRow& Row(const char* code) {
    for (const CHandClassRow& row : kHandClassRows)
        if (std::strcmp(row.code, code) == 0) return row;
    ADD_FAILURE() << "no row " << code;
    return kHandClassRows[0];
}

// Every code once; every parent is a row of its own or one of the two bases the rows grow from.
TEST(HandClassRows, EachCodeOnceAndEveryParentKnown) {
    std::set<std::string> codes;
    for (const CHandClassRow& row : kHandClassRows)
        EXPECT_TRUE(codes.insert(row.code).second) << row.code;
    for (const CHandClassRow& row : kHandClassRows)
        EXPECT_TRUE(codes.count(row.parent) || !std::strcmp(row.parent, "_HRO") ||
                    !std::strcmp(row.parent, "_CHR"))
            << row.code << " of " << row.parent;
    // The aim layer's code lies in memory with its first character in the most significant byte.
    const uint32_t code = MakeClassCode(Row("HLTO").code);
    char bytes[4];
    std::memcpy(bytes, &code, 4);
    EXPECT_EQ(std::string(bytes, 4), "OTLH");
    EXPECT_EQ(Row("HLTO").flags, 0x0000000a00000000ull);
}

// The start-up set: thirteen of the rows are built, all as their rows say, and the log has the count.
TEST_F(HandClassesTest, TheRegisteredClassesMatchTheirRows) {
    RegisterStartUpClasses();
    const CHandClassCheck check = CheckHandClassTable();
    EXPECT_EQ(check.registered, 13);
    EXPECT_EQ(check.differing, 0);
    EXPECT_TRUE(Logged("Hand classes: 13 of 48 registered, 0 differ\n"));
    EXPECT_FALSE(Logged("ERROR")) << sink.texts.size();
    for (const char* code :
         {"_HLA", "HLKY", "HLSY", "HLIN", "HLTO", "_HML", "HHMV", "HHMC", "HWAK", "HHEA"}) {
        CBehaviorClassDesc** slot = FindBehaviorClass(MakeClassCode(code));
        ASSERT_NE(slot, nullptr) << code;
        EXPECT_TRUE(HandClassMatchesRow(*slot, Row(code))) << code;
    }
    // The high halves of the flag words are kept on the descriptors.
    EXPECT_EQ(ClassFlagWord(**FindBehaviorClass(MakeClassCode("_HML"))), 0xffffffff00000000ull);
    EXPECT_EQ(ClassFlagWord(**FindBehaviorClass(MakeClassCode("HLIN"))), 0x0000000a00000000ull);
}

// Each field of a descriptor that strays from its row makes it differ.
TEST_F(HandClassesTest, AnyStrayFieldMakesADescriptorDiffer) {
    CBehaviorClassDesc good = {};
    good.code = MakeClassCode("HLPI");
    good.parent = &CHeroLayerBehavior::s_ClassDesc;
    good.entityClass = &VoskarEntity::s_ClassDesc;
    good.stateCount = 13;
    EXPECT_TRUE(HandClassMatchesRow(&good, Row("HLPI")));
    struct Case {
        const char* what;
        void (*stray)(CBehaviorClassDesc&);
    };
    const Case cases[] = {
        {"parent", [](CBehaviorClassDesc& d) { d.parent = &CHeroMainBehavior::s_ClassDesc; }},
        {"no parent", [](CBehaviorClassDesc& d) { d.parent = nullptr; }},
        {"states", [](CBehaviorClassDesc& d) { d.stateCount = 12; }},
        {"low flags", [](CBehaviorClassDesc& d) { d.categoryMask = 0x2; }},
        {"high flags", [](CBehaviorClassDesc& d) { d.classFlagsHigh = 0x1; }},
        {"owner", [](CBehaviorClassDesc& d) { d.entityClass = nullptr; }},
        {"code", [](CBehaviorClassDesc& d) { d.code = MakeClassCode("HSCR"); }},
    };
    for (const Case& c : cases) {
        CBehaviorClassDesc stray = good;
        c.stray(stray);
        EXPECT_FALSE(HandClassMatchesRow(&stray, Row("HLPI"))) << c.what;
    }
    EXPECT_FALSE(HandClassMatchesRow(nullptr, Row("HLPI")));
}

// A registered class that strays is counted and named with what it has and what its row says.
TEST_F(HandClassesTest, AStrayClassIsCountedAndNamed) {
    static CBehaviorClassDesc stray = {};
    stray.code = MakeClassCode("HLPI");
    stray.parent = &CHeroLayerBehavior::s_ClassDesc;
    stray.entityClass = &VoskarEntity::s_ClassDesc;
    stray.stateCount = 12;
    RegisterBehaviorClass(stray);
    RegisterStartUpClasses();
    const CHandClassCheck check = CheckHandClassTable();
    EXPECT_EQ(check.registered, 14);
    EXPECT_EQ(check.differing, 1);
    EXPECT_TRUE(Logged("Hand classes: 14 of 48 registered, 1 differ\n"));
    EXPECT_TRUE(
        Logged("Hand class HLPI: parent _HLA, 12 states, flags 0x00000000_00000000, owner AHRO; expected "
               "parent _HLA, 13 states, flags 0x00000000_00000000, owner AHRO"));
}

// One class under two codes: the same factory, the hand base's type; state 2 alone tells them apart.
TEST_F(HandClassesTest, TheTwoPlainCodesShareTheHandBaseAndDifferInStateTwoOnly) {
    RegisterStartUpClasses();
    EXPECT_EQ(g_HeroHandClassHLKY.factory, g_HeroHandClassHLSY.factory);
    CArena arena(g_MemoryLib.DefaultAllocator(), 4096);
    CBehavior* ky = Create(arena, "HLKY");
    CBehavior* sy = Create(arena, "HLSY");
    ASSERT_NE(ky, nullptr);
    ASSERT_NE(sy, nullptr);
    EXPECT_EQ(typeid(*ky), typeid(CHeroHandBehavior));
    EXPECT_EQ(typeid(*sy), typeid(CHeroHandBehavior));
    EXPECT_EQ(ky->classDesc, &g_HeroHandClassHLKY);
    EXPECT_EQ(sy->classDesc, &g_HeroHandClassHLSY);
    for (int32_t s = 0; s < CHeroHandBehavior::kCommonStates; ++s) {
        const auto* k = static_cast<const CActorBehaviorStateRecord*>(ky->classDesc->GetStateRecord(s));
        const auto* y = static_cast<const CActorBehaviorStateRecord*>(sy->classDesc->GetStateRecord(s));
        ASSERT_TRUE(k && y) << s;
        const CActorBehaviorStateRecord& common = CHeroHandBehavior::kCommonStateRecords[s];
        EXPECT_EQ(k->mask, common.mask) << s;
        EXPECT_EQ(k->flags, common.flags) << s;
        EXPECT_EQ(k->value, common.value) << s;
        if (s == 2) continue;
        EXPECT_EQ(y->mask, common.mask) << s;
        EXPECT_EQ(y->flags, common.flags) << s;
        EXPECT_EQ(y->value, common.value) << s;
    }
    const auto* k2 = static_cast<const CActorBehaviorStateRecord*>(ky->classDesc->GetStateRecord(2));
    const auto* y2 = static_cast<const CActorBehaviorStateRecord*>(sy->classDesc->GetStateRecord(2));
    EXPECT_EQ(k2->value, 0xfa0);
    EXPECT_EQ(k2->flags, 0x8000000000280007ull);
    EXPECT_EQ(y2->value, 0x157c);
    EXPECT_EQ(y2->flags, 0x8000000000288007ull);
    EXPECT_EQ(y2->mask, 0u);
    EXPECT_EQ(ky->classDesc->GetStateRecord(-1), nullptr);
    DestroyBehaviorByClassId(ky);
    DestroyBehaviorByClassId(sy);
    arena.Release();
}

// The abstract main-layer base and the unbuilt rope move base give nothing to create.
TEST_F(HandClassesTest, AbstractAndUnbuiltClassesGiveNoInstance) {
    RegisterStartUpClasses();
    CArena arena(g_MemoryLib.DefaultAllocator(), 4096);
    EXPECT_NE(FindBehaviorClass(MakeClassCode("_HML")), nullptr);
    EXPECT_EQ(Create(arena, "_HML"), nullptr);
    EXPECT_EQ(FindBehaviorClass(MakeClassCode("HRPA")), nullptr);
    EXPECT_EQ(Create(arena, "HRPA"), nullptr);
    arena.Release();
}

}  // namespace
}  // namespace hand_classes_test
