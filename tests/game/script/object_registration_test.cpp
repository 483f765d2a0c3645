#include "game/objects/object_registration.h"

#include <gtest/gtest.h>

#include "game/objects/countdown_entity.h"
#include "game/objects/entity_messages.h"
#include "game/objects/hashes.h"

namespace {

// The cinematic classes register their three names before the object model.
CMsgScriptName g_cinematicNames[3] = {
    {"OnMsgCinematicStart"}, {"OnMsgCinematicStop"}, {"OnMsgCinematicLoop"}};

TEST(ObjectRegistration, ScriptIdsFollowTheRegistrationOrder) {
    ASSERT_EQ(MsgScriptNameCount(), 0u);
    const uint32_t messagesBefore = g_MsgClasses.Count();
    for (CMsgScriptName& name : g_cinematicNames)
        RegisterMsgScriptName(name);
    RegisterObjectModelClasses();
    RegisterObjectModelClasses();  // once only

    EXPECT_EQ(MsgScriptNameCount(), 3u + 52u);
    EXPECT_EQ(CMsgEntUserDefined::s_ClassInfo.scriptName->scriptId, 11u);
    EXPECT_EQ(CMsgEntHit::s_ClassInfo.scriptName->scriptId, 13u);
    EXPECT_EQ(CMsgEntDie::s_ClassInfo.scriptName->scriptId, 37u);
    EXPECT_EQ(CMsgHeroDamageAcidInEyesNotify::s_ClassInfo.scriptName->scriptId, 62u);
    EXPECT_EQ(g_MsgClasses.Count() - messagesBefore, 60u);

    BuildClassRegistries();
    EXPECT_NE(FindBehaviorClass(MakeClassCode("_ENG")), nullptr);
    EXPECT_NE(FindBehaviorClass(MakeClassCode("ETST")), nullptr);
    ASSERT_NE(FindBehaviorClass(MakeClassCode("EANA")), nullptr);
    EXPECT_EQ((*FindBehaviorClass(MakeClassCode("EANA")))->stateCount, 3u);
    ASSERT_NE(FindEntityClass(MakeClassCode("CONT")), nullptr);
    EXPECT_EQ(*FindEntityClass(MakeClassCode("CONT")), &CCountdownEntity::s_ClassDesc);
    ASSERT_NE(FindEntityClass(MakeClassCode("EENG")), nullptr);
    EXPECT_EQ((*FindEntityClass(MakeClassCode("EENG")))->kindMask, 0x1u);
    EXPECT_NE(FindMsgClass(MakeClassCode("HDAM")), nullptr);
    FreeClassRegistries();
}

TEST(ObjectRegistration, DefaultBoxIsTheUnitBox) {
    EXPECT_EQ(g_DefaultBox.min.x, -0.5f);
    EXPECT_EQ(g_DefaultBox.max.z, 0.5f);
    EXPECT_EQ(g_DefaultBox.max.w, 1.0f);
}

}  // namespace
