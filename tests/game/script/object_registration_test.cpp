/*
 * Checks the process-wide registries of messages, entities and behaviours after the object model
 * has registered its classes. Registration comes first and gives the message names their script
 * ids; BuildClassRegistries then makes classes findable by code, and FreeClassRegistries ends
 * that. A separate test checks the default box.
 */
#include "game/objects/registry/object_registration.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/entities/countdown_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_managers.h"

namespace {

TEST(ObjectRegistration, ScriptIdsFollowTheRegistrationOrder) {
    // The names are counted for the whole process, so this test needs to be the first to register
    // them. If something had done so earlier, the counts below would mean nothing, hence the
    // ASSERT.
    ASSERT_EQ(MsgScriptNameCount(), 0u);
    // Message classes may be present already, so the test measures the increase, 60 + 12 = 72, and
    // not the total.
    const uint32_t messagesBefore = g_MsgClasses.Count();
    RegisterObjectModelClasses();
    RegisterObjectModelClasses();  // once only

    EXPECT_EQ(MsgScriptNameCount(), 62u);
    std::map<std::string, uint32_t> ids;
    for (const CMsgScriptName* name = FirstMsgScriptName(); name; name = name->next)
        ids[name->name] = name->scriptId;
    // A map merges equal names, so 62 entries mean that no name occurs twice. The size is checked
    // before the lookups because operator[] adds a missing name with the id 0. The ids have gaps:
    // 62 names reach up to 69.
    EXPECT_EQ(ids.size(), 62u);
    EXPECT_EQ(ids["OnMsgCinematicStart"], 8u);
    EXPECT_EQ(ids["OnMsgCinematicLoop"], 10u);
    EXPECT_EQ(ids["OnMsgHit"], 13u);
    EXPECT_EQ(ids["OnMsgActProjected"], 63u);
    EXPECT_EQ(ids["OnMsgInfoHeroAction"], 65u);
    EXPECT_EQ(ids["OnMsgActorObject"], 66u);
    EXPECT_EQ(ids["OnMsgTriggerScenaricEvent"], 69u);
    EXPECT_EQ(CMsgEntUserDefined::s_ClassInfo.scriptName->scriptId, 11u);
    EXPECT_EQ(CMsgEntHit::s_ClassInfo.scriptName->scriptId, 13u);
    EXPECT_EQ(CMsgEntDie::s_ClassInfo.scriptName->scriptId, 37u);
    EXPECT_EQ(CMsgHeroDamageAcidInEyesNotify::s_ClassInfo.scriptName->scriptId, 62u);
    EXPECT_EQ(g_MsgClasses.Count() - messagesBefore, 60u + 12u);

    // The finders give a pointer to a registry entry that itself holds the class pointer, hence
    // the double dereference below. An ASSERT on null stands before each of those dereferences.
    BuildClassRegistries();
    EXPECT_NE(FindBehaviorClass(MakeClassCode("_ENG")), nullptr);
    EXPECT_NE(FindBehaviorClass(MakeClassCode("ETST")), nullptr);
    ASSERT_NE(FindBehaviorClass(MakeClassCode("ETFP")), nullptr);
    EXPECT_EQ((*FindBehaviorClass(MakeClassCode("ETFP")))->stateCount, 2u);
    EXPECT_NE(FindBehaviorClass(MakeClassCode("LPXE")), nullptr);
    ASSERT_NE(FindBehaviorClass(MakeClassCode("EANA")), nullptr);
    EXPECT_EQ((*FindBehaviorClass(MakeClassCode("EANA")))->stateCount, 3u);
    ASSERT_NE(FindEntityClass(MakeClassCode("CONT")), nullptr);
    EXPECT_EQ(*FindEntityClass(MakeClassCode("CONT")), &CCountdownEntity::s_ClassDesc);
    ASSERT_NE(FindEntityClass(MakeClassCode("EENG")), nullptr);
    EXPECT_EQ((*FindEntityClass(MakeClassCode("EENG")))->kindMask, 0x1u);
    EXPECT_NE(FindMsgClass(MakeClassCode("HDAM")), nullptr);
    ASSERT_NE(FindMsgClass(MakeClassCode("ARSO")), nullptr);
    EXPECT_EQ((*FindMsgClass(MakeClassCode("ARSO")))->targetEntityClass, &CActorEntity::s_ClassDesc);
    ASSERT_NE(FindEntityClass(MakeClassCode("_ACT")), nullptr);
    EXPECT_EQ((*FindEntityClass(MakeClassCode("_ACT")))->kindMask, 0x10u | 0x1u);  // its own and _ENT's
    ASSERT_NE(FindEntityClass(MakeClassCode("_ENT")), nullptr);
    EXPECT_EQ(*FindEntityClass(MakeClassCode("_ENT")), &CEntity::s_ClassDesc);
    EXPECT_EQ(CEntity::s_ClassDesc.kindMask, 0x1u);
    EXPECT_EQ(CEntity::s_ClassDesc.manager, &g_EntityManager);
    // The code _ACT names an entity class above and a behaviour class here. Each kind has its own
    // registry, so the two do not collide.
    ASSERT_NE(FindBehaviorClass(MakeClassCode("_ACT")), nullptr);
    EXPECT_EQ(*FindBehaviorClass(MakeClassCode("_ACT")), &CActorBehavior::s_ClassDesc);
    FreeClassRegistries();
}

// The side runs from -0.5 to 0.5, a length of 1 around the origin. The fourth component of the
// corner is 1.
TEST(ObjectRegistration, DefaultBoxIsTheUnitBox) {
    EXPECT_EQ(g_DefaultBox.min.x, -0.5f);
    EXPECT_EQ(g_DefaultBox.max.z, 0.5f);
    EXPECT_EQ(g_DefaultBox.max.w, 1.0f);
}

}  // namespace
