#include "game/objects/registry/object_registration.h"

#include <iterator>

#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/behaviors/simple_behaviors.h"
#include "game/objects/engine/engine_entity.h"
#include "game/objects/entities/countdown_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_managers.h"

const Aabb g_DefaultBox = {{-0.5f, -0.5f, -0.5f, 1.0f}, {0.5f, 0.5f, 0.5f, 1.0f}};

namespace {

// Each script-visible class's handler name first (its script id is the next one), then the class.
void RegisterMessages(const CEntityMsgRecord* records, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (records[i].scriptName) RegisterMsgScriptName(*records[i].scriptName);
        RegisterMsgClass(*records[i].info);
    }
}

// The handler names of the message classes of the cinematic, object, liquid-spring and scenario-trigger
// code, which register around the object model's: their script ids are fixed by that order. They are
// registered here, as names only, until those subsystems register them with their classes.
CMsgScriptName s_cinematicNames[] = {{"OnMsgCinematicStart"}, {"OnMsgCinematicStop"}, {"OnMsgCinematicLoop"}};
const CEntityMsgRecord* s_cinematicMessages = nullptr;
CMsgScriptName s_actorObjectNames[] = {{"OnMsgActorObject"}, {"OnMsgActorObjectForbidHandling"}};
const CEntityMsgRecord* s_actorObjectMessages = nullptr;
CMsgScriptName s_laterNames[] = {{"OnMsgActLiquidSpringHasExploded"}};
CMsgClassInfo* s_springClass = nullptr;
CMsgScriptName* s_springScriptName = nullptr;
// The scenario triggers' event message takes the last place; its bare name stands in without them.
CMsgScriptName s_triggerEventName = {"OnMsgTriggerScenaricEvent"};
CMsgClassInfo* s_triggerEventClass = nullptr;
CMsgScriptName* s_triggerEventScriptName = nullptr;

void RegisterNames(CMsgScriptName* names, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        RegisterMsgScriptName(names[i]);
}

}  // namespace

void RegisterObjectModelClasses() {
    static bool registered = false;
    if (registered) return;
    registered = true;

    RegisterEntityClass(CEntity::s_ClassDesc);  // the root of every entity class
    if (s_cinematicMessages)
        RegisterMessages(s_cinematicMessages, kCinematicMessageCount);
    else
        RegisterNames(s_cinematicNames, std::size(s_cinematicNames));
    RegisterBehaviorClass(CBhvETST::s_ClassDesc);
    RegisterBehaviorClass(CBhvFollowPath::s_ClassDesc);
    RegisterBehaviorClass(CBhvExplosion::s_ClassDesc);
    RegisterBehaviorClass(CBhvAskNPCAttack::s_ClassDesc);
    RegisterMessages(g_EntityMsgRecords, kEntityMsgClassCount);
    // The engine entity placeholders and their abstract behaviour class.
    RegisterEntityClass(CEngineEntity::s_ClassDesc);
    RegisterBehaviorClass(CEngineEntity::s_BehaviorClassDesc);
    RegisterEntityClass(CActorEntity::s_ClassDesc);
    RegisterActorBehaviorClasses();
    RegisterMessages(g_ActorMsgRecords, kActorMsgClassCount);
    RegisterEntityClass(CCountdownEntity::s_ClassDesc);
    if (s_actorObjectMessages)
        RegisterMessages(s_actorObjectMessages, kActorObjectMessageCount);
    else
        RegisterNames(s_actorObjectNames, std::size(s_actorObjectNames));
    if (s_springClass && s_springScriptName) {
        RegisterMsgScriptName(*s_springScriptName);
        RegisterMsgClass(*s_springClass);
    } else {
        RegisterNames(s_laterNames, std::size(s_laterNames));
    }
    if (s_triggerEventClass && s_triggerEventScriptName) {
        RegisterMsgScriptName(*s_triggerEventScriptName);
        RegisterMsgClass(*s_triggerEventClass);
    } else {
        RegisterMsgScriptName(s_triggerEventName);
    }
}

void SetTriggerEventMessage(CMsgClassInfo* info, CMsgScriptName* scriptName) {
    s_triggerEventClass = info;
    s_triggerEventScriptName = scriptName;
}

void SetLiquidSpringMessage(CMsgClassInfo* info, CMsgScriptName* scriptName) {
    s_springClass = info;
    s_springScriptName = scriptName;
}

void SetCinematicMessages(const CEntityMsgRecord* records) {
    s_cinematicMessages = records;
}

void SetActorObjectMessages(const CEntityMsgRecord* records) {
    s_actorObjectMessages = records;
}
