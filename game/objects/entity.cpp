/*
 * Loads the common properties of an entity from its data node, registers the "_ENT" class and
 * routes messages. Loading only stores values and ids; HandleMessage later relies on the class
 * description and the running behaviour being set by other code. A message passes from behaviour
 * to scripts to the entity's own handler until one answers with non-zero.
 */
#include "game/objects/entity.h"

#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/config/game_config.h"
#include "game/objects/behavior.h"
#include "game/objects/hashes.h"

namespace {

// Up to four floats of the key's array, each left as it was where the array stops.
void ReadFloats(const oxXMBNode& node, const char* key, float* out, int32_t count) {
    const oxXMBNode values = node.GetChildByName(key);
    const int32_t stored = values.GetArraySize();
    for (int32_t i = 0; i < count && i < stored; ++i)
        out[i] = values.GetArrayItem(i).GetFloat();
}

}  // namespace

// The root class names itself as parent, so code that climbs the chain cannot count on meeting a
// null here.
CEntityClassDesc CEntity::s_ClassDesc = {
    .code = MakeClassCode("_ENT"),
    .size = sizeof(CEntity),
    .factory = &ConstructIn<CEntity, CEntity>,
    .destroy = &DestroyIn<CEntity>,
    .parent = &CEntity::s_ClassDesc,
};

namespace {
// Runs during static initialisation, and must stay below the description it refers to so that this
// is built first.
CClassRegistration s_entityRegistration(CEntity::s_ClassDesc);
}  // namespace

void CEntity::ReadProperties(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    ReadFloats(node, "Rot", &rotation.x, 4);
    // An array of three values leaves w unchanged, which is 1 on a newly constructed entity.
    ReadFloats(node, "Pos", &position.x, 4);
    // Kept as a plain id here, like the begin behaviour; the object pointers are separate fields.
    parentGroupId = ReadPropertyU64(node, "ParentGroup");
    priority = XmbReadFloat(node, "Priority", 0.5f);
    beginBehaviorId = ReadPropertyU64(node, "BeginBehavior");
    options = XmbReadFirstIntDefault(node.GetChildByName("Options"), 0);
    ScriptHandlers().Read(primaryScript, node.GetChildByName("FallBackScript"));
    ScriptHandlers().Read(secondaryScript, node.GetChildByName("SecondaryFallBackScript"));
    collisionMode =
        XmbReadFirstIntDefault(node.GetChildByName("CollisionNew").GetChildByName("if"), kCollisionModeNone);
    standardHitFxOverload = ReadPropertyU64(node, "MFTStandardOverload");
    fightHitFxOverload = ReadPropertyU64(node, "MFTFightOverload");
    minTimeToAddAnotherHitFx = XmbReadFloat(node, "MFTMinTimeToAddAnotherHitFx", 0.7f);
    intensityFactorToAddAnotherHitFx = XmbReadFloat(node, "MFTIntensityFactorToAddAnotherHitFx", 2.0f);
    minTimeToPlayAnotherHitFxForEntity = XmbReadFloat(node, "MFTMinTimeToPlayAnotherHitFxForEntity", 0.2f);
    disableOutOfWorld = ReadPropertyBool(node, "DisableOutOfWorld", 0);
    keepCollisionInCinematic = ReadPropertyBool(node, "KeepCollisionInCinematic_HACK_NO_SUPPORT", 0);
    // Has to follow the reading of the priority, or the list would be sorted by the old value.
    // Without the key, the sort key is 0.5.
    SetListSortKey(priority);
}

int32_t CEntity::HandleMessage(CEntity* sender, CMsg& message, EntityMsgThunk entityHandler,
                               BehaviorMsgThunk behaviorHandler) {
    const CMsgClassInfo& info = message.GetClassInfo();
    // Rejects the message before behaviour or scripts see it, also when it names no target entity
    // class.
    if (!info.targetEntityClass || !IsKindOf(info.targetEntityClass->code)) return 0;
    if (runningBehavior && runningBehavior->classDesc && info.targetBehaviorClass &&
        runningBehavior->classDesc->IsKindOf(info.targetBehaviorClass->code)) {
        // A zero answer is not final: the message goes on to the scripts and then to the entity's
        // handler. The behaviour's own non-zero value is passed back, whereas a script's answer is
        // reported as 1.
        if (int32_t result = runningBehavior->HandleMessage(sender, message, behaviorHandler)) return result;
    }
    // Ragdoll auto-tuning runs with the entities' scripts silenced.
    if (info.scriptName && !g_GameConfig.Physics.EnableDebugAutoTuneRagdolls &&
        OfferMessageToScripts(primaryScript, secondaryScript, sender, message))
        return 1;
    return entityHandler(*this, sender, message);
}

uint32_t EntityManagerId(const CEntity& entity) {
    // An entity without a class description and one whose class has no manager both end up with id
    // 0.
    const CManager* manager = entity.classDesc ? entity.classDesc->manager : nullptr;
    return manager ? manager->Id() : 0;
}
