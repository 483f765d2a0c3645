// The inventory object ("AOBJ", a child of "_ACT" managed by the actor manager): the actor entity of every
// object the hero can pick up, carry in a pocket, hold in a hand, combine or throw. This part holds the
// descriptor every derived object shares: the object type and sub-type, the pocket slot type and the hand,
// the object flag word, the link points at which other objects are attached, the storage conditions and
// the breakage and effect values, all read once when the entity's resource loads.
//
// The class record carries the "held by the hero" kind bit (0x1000) by which the hero's inventory knows
// inventory objects. Main thread only, as every entity.
#pragma once

#include <cstdint>

#include "game/inventory/objects/object_links.h"
#include "game/inventory/objects/object_messages.h"
#include "game/inventory/objects/object_type_key.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/entities/entity_links.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/world/scenario/object_type_condition.h"
#include "game/world/scene/position.h"

// Object flags the inventory objects themselves give a meaning (the others belong to the hero, hand and
// inventory code that tests them).
inline constexpr uint32_t kObjectFlagTakesTape = 0x8;          // a taping action tapes the object itself
inline constexpr uint32_t kObjectFlagTaped = 0x10;             // the model's "TAPE" node is shown
inline constexpr uint32_t kObjectFlagUsedUp = 0x80;            // set by the hero's inventory
inline constexpr uint32_t kObjectFlagBreaksOnImpact = 0x100;   // a hard enough contact breaks it
inline constexpr uint32_t kObjectFlagBreaksOnHit = 0x200;      // any hit from another entity breaks it
inline constexpr uint32_t kObjectFlagDisabledDisplay = 0x400;  // shown disabled by the inventory menu

class CInventoryObject : public CActorEntity, public IScriptInventoryObject, public CObjectMsgHandlers {
  public:
    static CEntityClassDesc s_ClassDesc;  // "AOBJ"
    // "_OBJ": the abstract base of the object behaviours, the behaviour side of the objects' messages.
    static CBehaviorClassDesc s_BehaviorClassDesc;

    // The actor's keys, then the descriptor's, each with its default when absent.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The link points and the spawning position cleared, then the actor's.
    void ClearRuntime() override;
    // The actor's Init, then the link points and the spawning position resolved.
    void Init() override;
    // The link points and the spawning position unresolved, then the actor's Term.
    void Term() override;
    void Manage() override { CActorEntity::Manage(); }

    // The object's type key (type low, sub-type high).
    uint32_t GetTypeKey() const { return MakeObjectTypeKey(objectType, subType); }
    // Fills the item key; nothing for a null output.
    void GetItemKey(CInventoryItemKey* out) const;

    // Object events reach no effect yet: not handled.
    int32_t HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) override;
    // No static or stable-positions behaviour offers a hero action yet, so the ban changes nothing: not
    // handled.
    int32_t OnForbidHandling(CEntity* sender, CSharedMsgActorObjectForbidHandling& message) override;

    // Scripts' view: the type and sub-type as 16-bit values (65535 for none). The type's take and handle
    // counters belong to the hero's inventory.
    uint16_t ObjectType() const override { return uint16_t(objectType); }
    uint16_t ObjectSubType() const override { return uint16_t(subType); }
    uint32_t TypeTakeCount() const override { return 0; }
    uint32_t TypeHandleCount() const override { return 0; }

    int32_t slotType = 0;                     // "EInventorySlotType": the kind of pocket the object fits
    int32_t hand = 0;                         // "HandUsed": 0 left, 1 right, 2 both hands
    uint32_t objectFlags = 0;                 // "Objectlags" (so spelled in the data), as changed at run time
    uint64_t heldBody = 0;                    // "HeldBody": name id of the body by which the object is held
    CObjectLinkPoints linkPoints;             // "LinkData"
    CPositionChoice spawningOffset;           // "SpawningOffset"
    CObjectTypeCondition storageObjectType;   // "StorageObjectType"
    CObjectTypeCondition storageContentType;  // "StorageContentType"
    float minVelocityToBeBroken = 0.0f;       // "MinVelocityToBeBroken"
    int16_t objectType = -1;                  // "ObjectType"'s "if"
    int16_t subType = -1;                     // "ObjectType"'s "then"/"SubTypeIs"
    uint32_t initialFlags = 0;                // the flags as read; a reset copies them back
    uint8_t needResetFix = 0;                 // "NeedResetFix"
    float blowVelocity = -1.0f;               // "MFT_BlowVelocity"
    uint64_t fxRuleId = 0;                    // "FxRule"
    CCarriedFx fxSlideOverload;               // "FxSlideOverload"
};

// Registers "AOBJ" and "_OBJ". Once.
void RegisterInventoryObjectClasses();
