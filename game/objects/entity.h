// The base of every object placed in the world (class "_ENT"): a resource of a bank, created by class
// code, read from its data node by Load, updated as a client of its class's manager, and handed
// messages through HandleMessage.
#pragma once

#include <cstdint>

#include "engine/platform/mathlib.h"
#include "game/objects/behavior_services.h"
#include "game/objects/class_registry.h"
#include "game/objects/entity_msg_handlers.h"
#include "game/objects/manager.h"
#include "game/objects/message.h"
#include "game/objects/resource.h"

// Options bits read by the entity base.
enum EEntityOptions : uint32_t {
    kEntityOptionCinematicLists = 0x1,  // lists 2 and 3 only while its main-view cinematic is active
    kEntityOptionSaved = 0x2,           // saved with the game
    kEntityOptionKeepBodyOut = 0x20,    // joining list 3 leaves the body out of the physics world
    kEntityOptionNoLists = 0x80,        // joins no list after Init until the mask is set again
};

inline constexpr uint32_t kCollisionModeNone = 9;

class CEntity : public CResource, public CManagerClient, public CEntityMsgHandlers {
  public:
    CEntity() = default;

    // Reads the entity's keys after the resource's own, each with its default when absent.
    void Load(CResourceBank* owner, const oxXMBNode& node) override { ReadProperties(owner, node); }
    void ReadProperties(CResourceBank* owner, const oxXMBNode& node);

    // Who gets a message: nobody unless the message's target entity class is on this entity's class
    // chain; then the running behaviour when its class is of the target behaviour family, the primary
    // and secondary scripts for classes scripts see, and last the entity's own handler. The first
    // non-zero answer ends the walk.
    int32_t HandleMessage(CEntity* sender, CMsg& message, EntityMsgThunk entityHandler,
                          BehaviorMsgThunk behaviorHandler);

    // The handlers of the entity base; every other message is left to derived classes.
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& message) override;
    int32_t OnMsgEnterCinematic(CEntity* sender, CMsgEntEnterCinematic& message) override;
    int32_t OnMsgLeaveCinematic(CEntity* sender, CMsgEntLeaveCinematic& message) override;
    int32_t OnMsgCarriedBegin(CEntity* sender, CMsgEntCarriedBegin& message) override;
    int32_t OnMsgCarriedEnd(CEntity* sender, CMsgEntCarriedEnd& message) override;
    int32_t OnMsgEPAD(CEntity* sender, CMsgEPAD& message) override;
    int32_t OnMsgEPRM(CEntity* sender, CMsgEPRM& message) override;
    int32_t OnMsgEntDie(CEntity* sender, CMsgEntDie& message) override;

    bool IsKindOf(uint32_t classCode) const { return classDesc && classDesc->IsKindOf(classCode); }

    static CEntityClassDesc s_ClassDesc;  // "_ENT"

    uint8_t keepCollisionInCinematic = 0;         // "KeepCollisionInCinematic_HACK_NO_SUPPORT"
    uint8_t disableOutOfWorld = 0;                // "DisableOutOfWorld"
    const CEntityClassDesc* classDesc = nullptr;  // set by the creating resource type
    Quat rotation = kQuatIdentity;                // "Rot"
    Vec4 position = {0, 0, 0, 1};                 // "Pos"
    uint64_t parentGroupId = 0;                   // "ParentGroup"
    float priority = 0.5f;                        // "Priority"
    uint64_t beginBehaviorId = 0;                 // "BeginBehavior"
    uint32_t options = 0;                         // "Options"
    CScriptHandler primaryScript;                 // "FallBackScript"
    CScriptHandler secondaryScript;               // "SecondaryFallBackScript"
    uint32_t collisionMode = kCollisionModeNone;  // "CollisionNew" / "if"
    uint64_t standardHitFxOverload = 0;           // "MFTStandardOverload"
    uint64_t fightHitFxOverload = 0;              // "MFTFightOverload"
    float minTimeToAddAnotherHitFx = 0.7f;
    float intensityFactorToAddAnotherHitFx = 2.0f;
    float minTimeToPlayAnotherHitFxForEntity = 0.2f;
    uint32_t stateFlags = 0;
    CBehavior* runningBehavior = nullptr;
    CBehavior* previousBehavior = nullptr;
};

// The manager id that groups an entity in its bank: its class's manager's, 0 without one.
uint32_t EntityManagerId(const CEntity& entity);
