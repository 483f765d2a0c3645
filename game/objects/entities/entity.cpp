/*
 * Loads the data common to entities, routes messages to them and tears them down. ReadProperties
 * copies plain values into the object and puts arrays into the memory of the resource bank, where
 * a failed allocation leaves an empty list instead of stopping the load. HandleMessage offers a
 * message to the running behavior, the scripts and the entity itself in turn. The script object is
 * made on first request and goes with the entity at the latest.
 */
#include "game/objects/entities/entity.h"

#include <new>

#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/config/game_config.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/entities/entity_hot_points.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_managers.h"

namespace {

// Up to four floats of the key's array, each left as it was where the array stops.
void ReadFloats(const oxXMBNode& node, const char* key, float* out, int32_t count) {
    const oxXMBNode values = node.GetChildByName(key);
    const int32_t stored = values.GetArraySize();
    for (int32_t i = 0; i < count && i < stored; ++i)
        out[i] = values.GetArrayItem(i).GetFloat();
}

// The 64-bit ids of the key's array, in the bank's arena; empty without a bank or memory.
template <class T>
TIdArray<T> ReadIdArray(CResourceBank* bank, const oxXMBNode& node, const char* key) {
    const oxXMBNode values = node.GetChildByName(key);
    const int32_t count = values.GetArraySize();
    TIdArray<T> array;
    if (count <= 0) return array;
    array.items =
        static_cast<TIdSlot<T>*>(EntityWorld().AllocInBank(bank, sizeof(TIdSlot<T>) * size_t(count)));
    // count is still 0 here, so a failed allocation returns an array that loops skip.
    if (!array.items) return array;
    array.count = uint32_t(count);
    // The ids alone are written; turning them into objects is a separate step, and
    // FindComponentByTag waits for resolved_ before it reads the object pointers.
    for (int32_t i = 0; i < count; ++i)
        array.items[i].id = values.GetArrayItem(i).GetUInt64();
    return array;
}

void ReadValidity(CResourceBank* bank, const oxXMBNode& node, CEntityValidity& validity) {
    const oxXMBNode data = node.GetChildByName("Validity");
    validity.validIn = ReadIdArray<CEntity>(bank, data, "ValidInChapters");
    validity.exceptIn = ReadIdArray<CEntity>(bank, data, "ExceptInChapters");
    validity.onlyWhenRestored.id = ReadPropertyU64(data, "ValidOnlyWhenThisChapterRestored");
}

// The record of the node's first child, when the node has data.
CCameraAimOffsets* ReadCameraAimOffsets(CResourceBank* bank, const oxXMBNode& node) {
    const oxXMBNode camera = node.GetChildByName("Camera");
    if (!camera.HasValue()) return nullptr;
    auto* offsets =
        static_cast<CCameraAimOffsets*>(EntityWorld().AllocInBank(bank, sizeof(CCameraAimOffsets)));
    if (!offsets) return nullptr;
    const oxXMBNode data = camera.GetChild(0);
    *offsets = {
        XmbReadFloat(data, "TargetOffsetLeft", 0.0f),    XmbReadFloat(data, "TargetOffsetUp", 0.0f),
        XmbReadFloat(data, "TargetOffsetFront", 0.0f),   XmbReadFloat(data, "DebugTargetOffsetLeft", 0.0f),
        XmbReadFloat(data, "DebugTargetOffsetUp", 0.0f), XmbReadFloat(data, "DebugTargetOffsetFront", 0.0f)};
    return offsets;
}

// The items of the key's array, each read by its reader, in the bank's arena; none without a bank or
// memory.
template <class Item>
Item* ReadItems(CResourceBank* bank, const oxXMBNode& node, const char* key, uint32_t& count,
                void (*read)(Item&, const oxXMBNode&)) {
    // Zeroed first and set again after the last item is read, so each early return pairs a null
    // pointer with a count of 0.
    count = 0;
    const oxXMBNode array = node.GetChildByName(key);
    const int32_t stored = array.GetArraySize();
    if (stored <= 0) return nullptr;
    auto* items = static_cast<Item*>(EntityWorld().AllocInBank(bank, sizeof(Item) * size_t(stored)));
    if (!items) return nullptr;
    // The allocation runs no constructor, so each item is constructed in place to get its defaults
    // before its reader runs.
    for (int32_t i = 0; i < stored; ++i)
        read(*new (&items[i]) Item(), array.GetArrayItem(i));
    count = uint32_t(stored);
    return items;
}

uint32_t s_liveScriptObjects = 0;

}  // namespace

// The root of the entity classes is its own parent, so a walk up the chain must stop at a repeated
// class, not at null.
CEntityClassDesc CEntity::s_ClassDesc = {
    .code = MakeClassCode("_ENT"),
    .manager = &g_EntityManager,
    .kindMask = 0x1,
    .size = sizeof(CEntity),
    .factory = &ConstructIn<CEntity, CEntity>,
    .destroy = &DestroyIn<CEntity>,
    .parent = &CEntity::s_ClassDesc,
};

void CEntity::ReadProperties(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    ReadValidity(owner, node, validity);
    ReadFloats(node, "Rot", &rotation.x, 4);
    ReadFloats(node, "Pos", &position.x, 4);
    parentGroupId = ReadPropertyU64(node, "ParentGroup");
    priority = XmbReadFloat(node, "Priority", 0.5f);
    beginBehaviorId = ReadPropertyU64(node, "BeginBehavior");
    options = XmbReadFirstIntDefault(node.GetChildByName("Options"), 0);
    systemBehaviors = ReadIdArray<CBehavior>(owner, node, "SystemBehaviors");
    instanciatedBehaviors = ReadIdArray<CBehavior>(owner, node, "InstanciatedBehaviors");
    ScriptHandlers().Read(primaryScript, node.GetChildByName("FallBackScript"));
    ScriptHandlers().Read(secondaryScript, node.GetChildByName("SecondaryFallBackScript"));
    const oxXMBNode collision = node.GetChildByName("CollisionNew");
    ReadCollision(owner, collision);
    carriedEntities = ReadItems(owner, node, "CarriedEntities", carriedEntityCount, &CCarriedEntity::Read);
    carriedZones = ReadItems(owner, node, "CarriedZones", carriedZoneCount, &CCarriedZone::Read);
    carriedPaths = ReadItems(owner, node, "CarriedPaths", carriedPathCount, &CCarriedPath::Read);
    fxLinks = ReadItems(owner, node, "FXes", fxLinkCount, &CCarriedFx::ReadProperties);
    cameraAimOffsets = ReadCameraAimOffsets(owner, node);
    standardHitFxOverload = ReadPropertyU64(node, "MFTStandardOverload");
    fightHitFxOverload = ReadPropertyU64(node, "MFTFightOverload");
    minTimeToAddAnotherHitFx = XmbReadFloat(node, "MFTMinTimeToAddAnotherHitFx", 0.7f);
    intensityFactorToAddAnotherHitFx = XmbReadFloat(node, "MFTIntensityFactorToAddAnotherHitFx", 2.0f);
    minTimeToPlayAnotherHitFxForEntity = XmbReadFloat(node, "MFTMinTimeToPlayAnotherHitFxForEntity", 0.2f);
    disableOutOfWorld = ReadPropertyBool(node, "DisableOutOfWorld", 0);
    keepCollisionInCinematic = ReadPropertyBool(node, "KeepCollisionInCinematic_HACK_NO_SUPPORT", 0);
    SetListSortKey(priority);
    // On a repeated read the old hot points are released before the pointer is overwritten;
    // otherwise they would be lost.
    if (hotPoints) EntityHotPoints().Release(*this, *hotPoints);
    hotPoints = EntityHotPoints().Read(*this, owner, node);
}

// "if" holds the mode and "then" the data for that mode. At most one of the two descriptions
// exists afterwards; with another mode value both stay null while collisionMode keeps the number
// read.
void CEntity::ReadCollision(CResourceBank* owner, const oxXMBNode& collision) {
    physicsDesc.reset();
    characterDesc.reset();
    collisionMode = XmbReadFirstIntDefault(collision.GetChildByName("if"), kCollisionModeNone);
    // The debug switch rewrites collisionMode itself, so the breakable data is then loaded by the
    // plain body reader below.
    if (collisionMode == kCollisionModeBreakableBody && g_GameConfig.Physics.EnableDebugNoPartialDyn)
        collisionMode = kCollisionModeBody;
    const CPhysDescContext context{owner};
    const oxXMBNode then = collision.GetChildByName("then");
    if (collisionMode == kCollisionModeBody) {
        physicsDesc = std::make_unique<CPhysBodyDesc>();
        physicsDesc->Load(context, then);
    } else if (collisionMode == kCollisionModeBreakableBody) {
        // Kept in a variable of its own type because convexity is set after Load, where the loaded
        // value can no longer replace it; ownership then moves to physicsDesc.
        auto breakable = std::make_unique<CPhysBreakableBodyDesc>();
        breakable->Load(context, then);
        if (g_GameConfig.Physics.EnableDebugForceConcavePartialDyn) breakable->convexity = 1;
        physicsDesc = std::move(breakable);
    } else if (collisionMode == kCollisionModeCharacter) {
        characterDesc = std::make_unique<CPhysCharacterDesc>();
        ReadCharacterDesc(*characterDesc, context, then);
    }
}

// A message is refused with 0 unless the entity is of its target class. After that the first taker
// wins: if the behavior returns 0 and a script takes the message, the result is 1 and
// entityHandler is not run. A message without a script name goes past the scripts.
int32_t CEntity::HandleMessage(CEntity* sender, CMsg& message, EntityMsgThunk entityHandler,
                               BehaviorMsgThunk behaviorHandler) {
    const CMsgClassInfo& info = message.GetClassInfo();
    if (!info.targetEntityClass || !IsKindOf(info.targetEntityClass->code)) return 0;
    if (runningBehavior && runningBehavior->classDesc && info.targetBehaviorClass &&
        runningBehavior->classDesc->IsKindOf(info.targetBehaviorClass->code)) {
        if (int32_t result = runningBehavior->HandleMessage(sender, message, behaviorHandler)) return result;
    }
    // Ragdoll auto-tuning runs with the entities' scripts silenced.
    if (info.scriptName && !g_GameConfig.Physics.EnableDebugAutoTuneRagdolls &&
        OfferMessageToScripts(primaryScript, secondaryScript, sender, message))
        return 1;
    return entityHandler(*this, sender, message);
}

CEntity::~CEntity() {
    // Lists are left from the last to the first. The test comes before the decrement, so with k
    // starting at 3 the body would see 2, 1 and 0, and the unsigned k never wraps inside it.
    if (classDesc)
        for (uint32_t k = kClientLists; k-- > 0;)
            if (IsInList(k)) LeaveList(k);
    ReleaseAttachments();
    carrier.Reset();
    ReleaseScriptObject();
    if (hotPoints) EntityHotPoints().Release(*this, *hotPoints);
    hotPoints = nullptr;
}

// Looks among the system behaviors alone and wants the exact class code: a behavior of a derived
// class does not match. The first match wins, and slots without an object are skipped.
CBehavior* CEntity::FindComponentByTag(uint32_t classCode) const {
    if (classCode == kNoClassCode || !resolved_) return nullptr;
    for (uint32_t i = 0; i < systemBehaviors.count; ++i) {
        CBehavior* behavior = systemBehaviors.items[i].object;
        if (behavior && behavior->classDesc && behavior->classDesc->code == classCode) return behavior;
    }
    return nullptr;
}

void* CEntity::GetScriptObject() {
    if (!scriptObject) {
        void* block = ScriptHandlers().CreateEntityObject(this);
        // On failure scriptObject stays null and the count is unchanged, so the next call tries
        // again.
        if (!block) return nullptr;
        scriptObject = block;
        ++s_liveScriptObjects;
    }
    return scriptObject;
}

void CEntity::ReleaseScriptObject() {
    // Makes a second call harmless; without it the unsigned count could drop below 0 and wrap.
    if (!scriptObject) return;
    ScriptHandlers().DestroyEntityObject(scriptObject);
    scriptObject = nullptr;
    --s_liveScriptObjects;
}

uint32_t CEntity::LiveScriptObjects() {
    return s_liveScriptObjects;
}

// The result 0 also covers an entity with no class description or whose class has no manager.
uint32_t EntityManagerId(const CEntity& entity) {
    const CManager* manager = entity.classDesc ? entity.classDesc->manager : nullptr;
    return manager ? manager->Id() : 0;
}
