/*
 * Checks the table of entity messages and the classes behind it. The tests walk the records for
 * unique codes, common target classes and consecutive script ids, then build messages and read
 * their default fields, and at last send some to an entity with a running behaviour. Handlers take
 * the message by reference, so an answer comes back either as the return value or in a field that
 * the sender reads after the call.
 */
#include "game/objects/messages/entity_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "game/objects/hashes.h"

namespace {

// Linear search by code, null when no record has it. The test below dereferences the result at
// once, so its rows may list only codes that the table holds.
const CEntityMsgRecord* FindRecord(uint32_t code) {
    for (const CEntityMsgRecord& record : g_EntityMsgRecords)
        if (record.info->code == code) return &record;
    return nullptr;
}

TEST(EntityMessageCatalogue, EveryClassIsOfTheEntityFamilyAndNamesTakeIdsInTableOrder) {
    std::set<uint32_t> codes;
    uint32_t nextId = 11;  // after the cinematic messages' three names
    std::set<std::string> plain;
    for (const CEntityMsgRecord& record : g_EntityMsgRecords) {
        EXPECT_TRUE(codes.insert(record.info->code).second);
        EXPECT_EQ(record.info->targetEntityClass, &CEntity::s_ClassDesc);
        EXPECT_EQ(record.info->targetBehaviorClass, &CEntityBehavior::s_ClassDesc);
        EXPECT_EQ(record.info->scriptName, record.scriptName);
        if (record.scriptName) {
            // Only a named class uses up an id, so unnamed classes standing between named ones
            // leave no gap in the numbering.
            EXPECT_EQ(record.scriptName->scriptId, nextId++);
        } else {
            const uint32_t code = record.info->code;
            // Unpacks the code with its highest byte first, so 0x45484954 would give the letters
            // EHIT.
            plain.insert({char(code >> 24), char(code >> 16), char(code >> 8), char(code)});
        }
    }
    // The 60 codes are the 52 named classes and the 8 unnamed ones listed below; a new class
    // changes this count and one of the two checks after it.
    EXPECT_EQ(codes.size(), 60u);
    EXPECT_EQ(nextId, 63u);  // 52 names: 11 to 62
    EXPECT_EQ(plain, (std::set<std::string>{"EHII", "SEHI", "EPAD", "EPRM", "EPRI", "EOPD", "EUPA", "EBRO"}));
    EXPECT_EQ(CEntityBehavior::s_ClassDesc.code, MakeClassCode("_ENT"));
}

TEST(EntityMessageCatalogue, RowsNameTheirCodeHandlerAndId) {
    struct Row {
        // A reference and not a copy, because the lookup check below compares addresses with the
        // table's own pointer.
        const CMsgClassInfo& info;
        uint32_t code;
        const char* name;
        uint32_t id;
    };
    const Row rows[] = {
        {CMsgEntHit::s_ClassInfo, 0x45484954u, "OnMsgHit", 13},
        {CMsgEntUserDefined::s_ClassInfo, MakeClassCode("EUSR"), "OnMsgUserDefined", 11},
        {CMsgEntDie::s_ClassInfo, MakeClassCode("EDIE"), "OnMsgEntDie", 37},
        {CMsgVehiculeStuck::s_ClassInfo, 0x4D565320u, "OnMsgVehiculeStuck", 47},  // "MVS " keeps its space
        {CMsgVehicleAskDrivingBhvAfterSwicth::s_ClassInfo, MakeClassCode("MDAW"),
         "OnMsgVehicleAskDrivingBhvAfterSwitch", 51},
        {CMsgHeroDamageAcidInEyesNotify::s_ClassInfo, MakeClassCode("HDAM"), "OnMsgHeroDamageAcidInEyes", 62},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.info.code, row.code);
        ASSERT_NE(row.info.scriptName, nullptr);
        EXPECT_STREQ(row.info.scriptName->name, row.name);
        EXPECT_EQ(row.info.scriptName->scriptId, row.id);
        EXPECT_EQ(FindRecord(row.code)->info, &row.info);
    }
    EXPECT_EQ(CMsgEPRI::s_ClassInfo.scriptName, nullptr);
    EXPECT_EQ(&CMsgEntHit().GetClassInfo(), &CMsgEntHit::s_ClassInfo);
}

TEST(EntityMessageCatalogue, ConstructorsGiveTheDefaults) {
    const CMsgEntHit scripted;
    EXPECT_EQ(scripted.damage.damageType, 3);
    EXPECT_EQ(scripted.damage.damageValue, 10.0f);
    EXPECT_EQ(scripted.damage.hitType, 0);
    EXPECT_EQ(scripted.damage.fixedOrientation.w, -1.0f);
    EXPECT_EQ(scripted.damage.effectIntensity, -1.0f);
    EXPECT_EQ(scripted.reaction, -1.0f);
    EXPECT_EQ(scripted.impulse.w, -1.0f);
    EXPECT_EQ(scripted.hitPoint.w, -1.0f);
    EXPECT_EQ(scripted.hitBody, nullptr);
    EXPECT_EQ(scripted.impactIntensity, -1.0f);
    EXPECT_EQ(scripted.flags, 0u);

    CDamageDesc description;
    description.damageValue = 4.5f;
    description.hitType = 2;
    const CMsgEntHit described(description);
    EXPECT_EQ(described.damage.damageValue, 4.5f);
    // Building from a description fills the damage part; reaction keeps the same -1 as in the
    // default message.
    EXPECT_EQ(described.damage.hitType, 2);
    EXPECT_EQ(described.reaction, -1.0f);

    EXPECT_EQ(CMsgEntEnterLayerCinematic().layer, 3);
    EXPECT_EQ(CMsgEntLeaveLayerCinematic().layer, 3);
    EXPECT_EQ(CMsgEntCarriedBegin().carryFlags, 6u);
    EXPECT_EQ(CMsgEntCarriedEnd().attachId, 0u);
    EXPECT_EQ(CMsgEntCarryEnd().carryFlags, 6u);
    EXPECT_EQ(CMsgEOPD().word1, -1);

    const CMsgEntityCloud cloud(7);
    EXPECT_EQ(cloud.reference, 7u);
    EXPECT_EQ(cloud.words[2], -1);
    // Compares the matrices byte for byte, so even a negative zero in place of a zero would fail.
    EXPECT_EQ(std::memcmp(&cloud.transform, &kMat44Identity, sizeof(Mat44)), 0);

    const CMsgNPCAttack attack;
    EXPECT_EQ(attack.GetTargetEntity(), nullptr);  // an empty reference reports no target
    EXPECT_EQ(attack.npcId, -1);
    EXPECT_EQ(attack.accepted, 0);
}

TEST(EntityMessageCatalogue, CustomMessagesReadTheirParameterText) {
    // The text holds an id, here T, and then name=value pairs split by semicolons. Names and id
    // are compared without regard to case, and the id as a whole, so TX does not match. An absent
    // name reads as 0, which a caller cannot tell from a stored 0.
    const CMsgEntCustom custom("T x=2.5;Speed=3", 1.0f, 2.0f);
    EXPECT_EQ(custom.GetNamedParamFloat("x"), 2.5f);
    EXPECT_EQ(custom.GetNamedParamFloat("SPEED"), 3.0f);
    EXPECT_EQ(custom.GetNamedParamFloat("absent"), 0.0f);
    EXPECT_TRUE(custom.IsId("t"));
    EXPECT_FALSE(custom.IsId("TX"));
    EXPECT_EQ(custom.firstValue, 1.0f);
    EXPECT_EQ(custom.secondValue, 2.0f);

    const CMsgEntCustom scripted;
    EXPECT_STREQ(scripted.params.Name(), "");
    EXPECT_EQ(scripted.params.Count(), 0u);
    EXPECT_EQ(scripted.firstValue, -1.0f);
    EXPECT_EQ(scripted.secondValue, 0.0f);
}

// Each class reaches the handler of its own name, on the entity and on the behaviour; answers written by
// a handler that still returns 0 reach the sender.
struct AnsweringEntity : CEntity {
    int32_t OnMsgVehiculeStuck(CEntity*, CMsgVehiculeStuck&) override { return 11; }
    int32_t OnMsgEPRI(CEntity*, CMsgEPRI& message) override {
        // Differs from the default of 3, so the sender can see that the handler wrote it.
        message.state = 0;
        return 0;
    }
    int32_t OnMsgNPCGuard(CEntity*, CMsgNPCGuard& message) override {
        message.accepted = 1;
        return 0;
    }
};
struct AnsweringBehavior : CEntityBehavior {
    int32_t OnMsgVehicleAskDrivingBhvAfterSwitch(CEntity*,
                                                 CMsgVehicleAskDrivingBhvAfterSwicth& message) override {
        // Stores its own address, which lets the test tell exactly who answered.
        message.behavior = this;
        return 0;
    }
    // Returning 0 lets the message go on to the entity, whose 11 then becomes the result of Send.
    int32_t OnMsgVehiculeStuck(CEntity*, CMsgVehiculeStuck&) override { return 0; }
};

TEST(EntityMessageCatalogue, MessagesReachTheHandlersOfTheirNameAndCarryAnswersBack) {
    AnsweringEntity entity;
    entity.classDesc = &CEntity::s_ClassDesc;
    AnsweringBehavior behavior;
    behavior.classDesc = &CEntityBehavior::s_ClassDesc;
    entity.runningBehavior = &behavior;

    EXPECT_EQ(CMsgVehiculeStuck().Send(nullptr, &entity), 11);

    CMsgEPRI priority;
    EXPECT_EQ(priority.state, 3);
    EXPECT_EQ(priority.Send(nullptr, &entity), 0);
    EXPECT_EQ(priority.state, 0);

    CMsgNPCGuard guard;
    EXPECT_EQ(guard.Dispatch(&entity, &entity), 0);
    EXPECT_EQ(guard.accepted, 1);

    CMsgVehicleAskDrivingBhvAfterSwicth ask;
    // The return value is 0 whether or not somebody answered; only the behavior field tells the
    // two cases apart.
    EXPECT_EQ(ask.Send(nullptr, &entity), 0);
    EXPECT_EQ(ask.behavior, &behavior);

    CMsgVehicleAskInVehicleBhvAfterSwitch unanswered;  // nobody answers: the sender sees the cleared value
    EXPECT_EQ(unanswered.Send(nullptr, &entity), 0);
    EXPECT_EQ(unanswered.behavior, nullptr);
}

}  // namespace
