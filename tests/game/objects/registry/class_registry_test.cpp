/*
 * Checks the registries that map class codes to descriptors, for entities, behaviours and
 * messages. Registration links descriptors into a list; the build then makes a table sorted by
 * code, ends each root's parent chain and passes kind bits down, and only after it do lookups
 * succeed. The global registries are shared by the tests, so their classes are registered through
 * one helper that runs once, while the size and order tests use registries of their own.
 */
#include "game/objects/registry/class_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_managers.h"

namespace {

// A few classes registered the way start-up registers them: by explicit calls, before the build. The
// root is the library's own.
CEntityClassDesc& g_entityRoot = CEntity::s_ClassDesc;
CEntityClassDesc g_actor{MakeClassCode("_ACT"), nullptr, 0x10, 1264, nullptr, nullptr, nullptr,
                         &g_entityRoot};
// This class and the hero have no kind bits of their own, so whatever they show after the build
// was inherited.
CEntityClassDesc g_character{MakeClassCode("ACHR"), nullptr, 0, 0, nullptr, nullptr, nullptr, &g_actor};
CEntityClassDesc g_hero{MakeClassCode("AHRO"), nullptr, 0, 0, nullptr, nullptr, nullptr, &g_character};
CEntityClassDesc g_object{MakeClassCode("AOBJ"), nullptr, 0x1000, 0, nullptr, nullptr, nullptr, &g_actor};

CBehaviorClassDesc MakeBehaviorClass(const char* code, CBehaviorClassDesc* parent) {
    CBehaviorClassDesc desc;
    desc.code = MakeClassCode(code);
    desc.parent = parent;
    return desc;
}
// The root names itself as parent. Taking the address of the global inside its own initialiser is
// allowed, and it stays right when the function's result is returned, because it is not the
// address of the local desc.
CBehaviorClassDesc g_behaviorRoot = MakeBehaviorClass("_ENT", &g_behaviorRoot);
CBehaviorClassDesc g_behaviorTest = MakeBehaviorClass("ETST", &g_behaviorRoot);

CMsgScriptName g_onHit{"OnMsgHit"};
CMsgScriptName g_onCinematicStart{"OnMsgCinematicStart"};
CMsgClassInfo g_hitMessage{MakeClassCode("EHIT"), &g_entityRoot, &g_behaviorRoot, &g_onHit};

// Once per test program, whichever test runs first.
void RegisterTestClasses() {
    // A local static runs its initialiser on the first call only. The order inside matters:
    // handler names get their ids, and the list its order, from the order of registration.
    static const bool registered = [] {
        for (CEntityClassDesc* desc : {&g_entityRoot, &g_actor, &g_character, &g_hero, &g_object})
            RegisterEntityClass(*desc);
        RegisterBehaviorClass(g_behaviorRoot);
        RegisterBehaviorClass(g_behaviorTest);
        RegisterMsgScriptName(g_onHit);
        RegisterMsgScriptName(g_onCinematicStart);
        RegisterMsgClass(g_hitMessage);
        return true;
    }();
    (void)registered;
}

TEST(ClassRegistries, RegisteredClassesAreBuiltAtEngineCreation) {
    RegisterTestClasses();
    EXPECT_EQ(FindEntityClass(MakeClassCode("AHRO")), nullptr);  // nothing is found before the build
    EXPECT_EQ(g_EntityClasses.Count(), 5u);
    std::vector<const CEntityClassDesc*> order;  // the list runs newest first
    for (const CEntityClassDesc* desc = g_EntityClasses.Head(); desc; desc = desc->next)
        order.push_back(desc);
    // The object class was registered after the hero, so it must come up earlier in the walk.
    EXPECT_LT(std::find(order.begin(), order.end(), &g_object),
              std::find(order.begin(), order.end(), &g_hero));

    BuildClassRegistries();
    // Until the build a root is its own parent; afterwards null ends the chain.
    EXPECT_EQ(g_entityRoot.parent, nullptr);
    EXPECT_EQ(g_behaviorRoot.parent, nullptr);
    // Every class takes over its ancestors' kind bits, the root's 0x1 included.
    EXPECT_EQ(g_entityRoot.kindMask, 0x1u);
    // Hero 0, character 0, actor 0x10 and root 0x1 combine to 0x11.
    EXPECT_EQ(g_hero.kindMask, 0x10u | 0x1u);
    EXPECT_EQ(g_object.kindMask, 0x1000u | 0x10u | 0x1u);

    // Find returns the address of a slot that holds the descriptor pointer, so a null result means
    // an unknown code and has to be checked before the slot is read.
    CEntityClassDesc** hero = FindEntityClass(MakeClassCode("AHRO"));
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(*hero, &g_hero);
    EXPECT_TRUE(g_hero.IsKindOf(MakeClassCode("_ACT")));
    EXPECT_TRUE(g_hero.IsKindOf(MakeClassCode("AHRO")));
    EXPECT_FALSE(g_hero.IsKindOf(MakeClassCode("AOBJ")));
    // The test runs towards the ancestors only: a parent is not of its child's kind.
    EXPECT_FALSE(g_actor.IsKindOf(MakeClassCode("ACHR")));

    // The code spaces are separate: "_ENT" names a class in each.
    ASSERT_NE(FindBehaviorClass(MakeClassCode("_ENT")), nullptr);
    EXPECT_EQ(*FindBehaviorClass(MakeClassCode("_ENT")), &g_behaviorRoot);
    EXPECT_EQ(*FindEntityClass(MakeClassCode("_ENT")), &g_entityRoot);
    EXPECT_TRUE(g_behaviorTest.IsKindOf(MakeClassCode("_ENT")));
    EXPECT_EQ(FindBehaviorClass(MakeClassCode("AHRO")), nullptr);
    ASSERT_NE(FindMsgClass(MakeClassCode("EHIT")), nullptr);
    EXPECT_EQ((*FindMsgClass(MakeClassCode("EHIT")))->scriptName, &g_onHit);

    FreeClassRegistries();
    EXPECT_EQ(FindEntityClass(MakeClassCode("AHRO")), nullptr);
}

TEST(ClassRegistries, RootEntityClassIsOwnedByTheEntityManager) {
    // This holds without RegisterTestClasses, so the link to the manager does not depend on the
    // registration done here.
    EXPECT_EQ(g_entityRoot.manager, &g_EntityManager);
    EXPECT_EQ(g_EntityManager.Id(), 17u);
}

TEST(ClassRegistries, ScriptHandlerNamesTakeIdsFromEightInRegistrationOrder) {
    RegisterTestClasses();
    EXPECT_EQ(g_onHit.scriptId, 8u);
    EXPECT_EQ(g_onCinematicStart.scriptId, 9u);
    EXPECT_EQ(MsgScriptNameCount(), 2u);
    // The names are listed newest first, so the head is the one with the highest id.
    EXPECT_EQ(FirstMsgScriptName(), &g_onCinematicStart);
}

// A second engine start in one process registers its classes again: each stays listed once, every class
// is found after the build, and a handler name keeps its id.
TEST(ClassRegistries, AClassRegisteredAgainStaysListedOnceAndEveryClassIsFound) {
    CEntityClassDesc first{MakeClassCode("EAAA"), nullptr, 0, 8, nullptr, nullptr, nullptr, nullptr};
    CEntityClassDesc second{MakeClassCode("EBBB"), nullptr, 0, 8, nullptr, nullptr, nullptr, nullptr};
    CEntityClassDesc third{MakeClassCode("ECCC"), nullptr, 0, 8, nullptr, nullptr, nullptr, nullptr};
    CClassRegistry<CEntityClassDesc> registry;
    // The second round registers descriptors that are already linked through their own next
    // pointers. Putting the first at the head again would close a loop, third to second to first
    // to third, so Register has to recognise it and leave the count at 3.
    for (int start = 0; start < 2; ++start) {
        for (CEntityClassDesc* desc : {&first, &second, &third})
            registry.Register(*desc);
        EXPECT_EQ(registry.Count(), 3u) << "start " << start;
        ASSERT_TRUE(registry.Build());
        for (const CEntityClassDesc* desc : {&first, &second, &third}) {
            CEntityClassDesc** slot = registry.Find(desc->code);
            ASSERT_NE(slot, nullptr) << "start " << start << " " << std::hex << desc->code;
            EXPECT_EQ(*slot, desc);
        }
    }
    registry.Free();

    RegisterTestClasses();
    // A repeated name keeps 8 instead of taking the next free id, 10.
    RegisterMsgScriptName(g_onHit);
    EXPECT_EQ(g_onHit.scriptId, 8u);
    EXPECT_EQ(MsgScriptNameCount(), 2u);
}

TEST(ClassRegistries, RootsAreTheirOwnParentUntilTheBuild) {
    // No build runs in this test, so IsKindOf meets a root whose parent is itself. It has to stop
    // there, or the search for a code that is not in the chain would never end.
    CEntityClassDesc root{MakeClassCode("_ENT"), nullptr, 0x1, 0, nullptr, nullptr, nullptr, &root};
    CEntityClassDesc child{MakeClassCode("EENG"), nullptr, 0, 0, nullptr, nullptr, nullptr, &root};
    EXPECT_TRUE(child.IsKindOf(MakeClassCode("_ENT")));
    EXPECT_FALSE(child.IsKindOf(MakeClassCode("_ACT")));  // the chain ends at the root
}

// Registries of n classes with shuffled codes: every code is found, by scan below 32 classes and by
// halving from 32, and codes between or beyond the registered ones are not.
TEST(ClassRegistries, EveryCodeIsFoundWhateverTheSizeAndNoOtherIs) {
    for (uint32_t n : {1u, 16u, 31u, 32u, 33u, 134u, 1000u}) {
        // The registry links these elements by address, so the vector gets its full size first and
        // must not grow while they are registered.
        std::vector<CMsgClassInfo> infos(n);
        CClassRegistry<CMsgClassInfo> registry;
        for (uint32_t i = 0; i < n; ++i) {
            // 7919 is prime and divides none of the sizes, so no index comes up twice. For n = 16
            // it leaves remainder 15, and the indices run 0, 15, 14 and so on down to 1, which
            // leaves the build real sorting to do.
            infos[i].code = 0x41000000u + ((i * 7919u) % n) * 4u;  // a permutation of 0..n-1, spaced by 4
            registry.Register(infos[i]);
        }
        ASSERT_TRUE(registry.Build());
        EXPECT_TRUE(
            std::is_sorted(registry.Array(), registry.Array() + n,
                           [](const CMsgClassInfo* a, const CMsgClassInfo* b) { return a->code < b->code; }));
        for (const CMsgClassInfo& info : infos) {
            CMsgClassInfo** slot = registry.Find(info.code);
            ASSERT_NE(slot, nullptr) << n << " " << std::hex << info.code;
            EXPECT_EQ(*slot, &info);
        }
        // The codes tried are 2 above the first, which falls in a gap when there is more than one
        // class, one spacing past the last, just below the first, and the largest possible value.
        for (uint32_t absent : {0x41000000u + 2u, 0x41000000u + 4u * n, 0x40FFFFFFu, 0xFFFFFFFFu})
            EXPECT_EQ(registry.Find(absent), nullptr) << n << " " << std::hex << absent;
        registry.Free();
    }
}

TEST(ClassRegistries, CodesCompareAsUnsignedNumbers) {
    CMsgClassInfo infos[40];
    CClassRegistry<CMsgClassInfo> registry;
    for (uint32_t i = 0; i < 40; ++i) {
        // Odd entries have the top bit set. Compared as signed numbers they would be negative and
        // sort first, with 0x80000001 at the front. Forty classes are enough for the search by
        // halving, which depends on the same order.
        infos[i].code = i % 2 ? 0x80000000u + i : i;
        registry.Register(infos[i]);
    }
    registry.Build();
    EXPECT_EQ(registry.Array()[0]->code, 0u);
    // 39 is 0x27, the highest odd index.
    EXPECT_EQ(registry.Array()[39]->code, 0x80000027u);
    ASSERT_NE(registry.Find(0x80000027u), nullptr);
    registry.Free();
}

TEST(BehaviorClasses, StateRecordsOfBothFormsAndNothingOutsideTheTable) {
    // The actor form adds a field to the plain record, so its elements are larger. The lookup has
    // to step by the class's stateRecordSize, whose default suits the plain form and is left alone
    // in plainClass.
    const CBehaviorStateRecord plain[2] = {{1, 0x10}, {2, 0x20}};
    const CActorBehaviorStateRecord actor[3] = {{{1, 0x10}, 1101}, {{2, 0x20}, -1}, {{3, 0x30}, -2}};
    CBehaviorClassDesc plainClass;
    plainClass.stateCount = 2;
    plainClass.stateTable = plain;
    CBehaviorClassDesc actorClass;
    actorClass.stateRecordSize = sizeof(CActorBehaviorStateRecord);
    actorClass.stateCount = 3;
    actorClass.stateTable = actor;

    EXPECT_EQ(plainClass.GetStateRecord(1), &plain[1]);
    EXPECT_EQ(actorClass.GetStateRecord(2), &actor[2]);
    // Reading flags through the base part confirms that the stride landed on the start of the
    // third record.
    EXPECT_EQ(actorClass.GetStateRecord(2)->flags, 0x30u);
    // An index equal to the count is already outside, and negative ones give null as well instead
    // of reading before the table.
    for (int32_t outside : {-1, 2, -5})
        EXPECT_EQ(plainClass.GetStateRecord(outside), nullptr) << outside;
    EXPECT_EQ(actorClass.GetStateRecord(3), nullptr);
}

}  // namespace
