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

#include "game/core/progress/chunk_stream.h"
#include "game/inventory/contents/object_contents.h"

#include "game/inventory/objects/object_links.h"
#include "game/inventory/objects/object_messages.h"
#include "game/inventory/objects/object_type_key.h"
#include "game/npc/combat/fx_rules.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/entities/entity_links.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/weak_ref.h"
#include "game/resources/banks/resource_bank.h"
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

// One action of a combination rule: its kind and three values whose meaning the kind gives (for an
// attachment, value A is the link type).
struct CObjectAction {
    int32_t kind = 0;
    int32_t a = 0, b = 0, c = 0;
};

// Where an instance made from one unit of an object's content comes from: the hero inventory's pools.
// Without a source no such instance is made.
class CInventoryObject;
class CLiquidContent;
class IContentInstanceSource {
  public:
    virtual ~IContentInstanceSource() = default;
    // An instance of the type key made from the top unit of the object's content of that spawned type.
    virtual CInventoryObject* Take(uint32_t typeKey, CInventoryObject* from) = 0;
    // An instance that found no use goes back to its pool.
    virtual void Release(CInventoryObject* instance) = 0;
};
void SetContentInstanceSource(IContentInstanceSource* source);

// The datum of object event 15: the content of the sender's contents the object was made from, and the
// unit's index in it (-1: its top unit).
struct CObjectMadeFromUnit {
    CObjectContent* content = nullptr;
    int32_t index = -1;
};

// The "OBJ" save chunk: version 2, sixteen payload words.
inline constexpr uint32_t kObjectSaveTag = ChunkTag("OBJ");
inline constexpr uint8_t kObjectSaveVersion = 2;
inline constexpr uint32_t kObjectSaveWords = 16;

// State bits of a running object (cleared at every state reset).
inline constexpr uint32_t kObjectStateLit = 0x1;
inline constexpr uint32_t kObjectStateBroken = 0x2;
inline constexpr uint32_t kObjectStateExplodes = 0x8;

class CInventoryObject : public CActorEntity,
                         public IScriptInventoryObject,
                         public CObjectMsgHandlers,
                         public IContentsOwner {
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
    // The actor's, then the contents' update.
    void Manage() override;
    // Entering or leaving the inventory behaviour attaches every attached object again.
    void OnBehaviorChanged(CBehavior* previous, CBehavior* next) override;
    // Every attached object comes apart, then the entity's disable.
    void Disable() override;
    // The loaded state again (flags, links, references, attached objects), then the entity's reset.
    void Reset() override;
    // The entity's chunks, the actor's generator chunk, the "OBJ" chunk, then the contents' "GCN" chunk.
    void SaveContext(CChunkWriter& stream) override;
    // The same order; the "OBJ" chunk re-attaches the saved objects and restores the taped and inactive
    // words, the contents' chunk their units.
    void RestoreContext(CChunkWriter& stream) override;

    // ---- States: the behaviour codes by which every state change is made ----------------------------
    virtual uint32_t GetStaticBehaviorCode() const { return MakeClassCode("OSTA"); }
    virtual uint32_t GetTakenBehaviorCode() const { return MakeClassCode("OTAK"); }
    virtual uint32_t GetInventoryBehaviorCode() const { return MakeClassCode("OINV"); }
    virtual uint32_t GetLinkedBehaviorCode() const { return MakeClassCode("OLNK"); }
    virtual uint32_t GetExitBehaviorCode() const { return MakeClassCode("OEXI"); }
    virtual uint32_t GetAltHandBehaviorCode() const { return MakeClassCode("OALH"); }
    virtual uint32_t GetStickyBehaviorCode() const { return MakeClassCode("OSTK"); }

    // ---- The light it carries, which decides where it is drawn while it lies or is stowed -------------
    // Null for an object without a resolved light (the lamp and the lighter return theirs).
    virtual IScriptLight* DisplayLight() const { return nullptr; }
    // When neither kDisplayByLight nor kDisplayKeptFixed is set and it has a light: kDisplayByLight is set
    // and the light's display flags applied (the states it is not held in).
    void ShowByLight();
    // When kDisplayByLight is set and it has a light: every view draws it again and the bit is cleared
    // (held, or its light about to be forgotten).
    void FixDisplay();
    // The running behaviour's code; kNoClassCode when none runs.
    uint32_t RunningBehaviorCode() const;
    bool IsTaken() const { return RunningBehaviorCode() == GetTakenBehaviorCode(); }
    virtual bool IsAvailable() const { return !(objectFlags & kObjectFlagUsedUp); }
    bool IsBroken() const { return (stateBits & kObjectStateBroken) != 0; }
    // Live unless its contents count their volume (data flag bit 0) and hold none, or keep no counter.
    bool HasLiveContents() const {
        if (!contents || !(contents->Flags & 1)) return true;
        return contents->counter && contents->counter->current > 0;
    }
    // Bottles, sprays and blood packs (object types 2, 14 and 28).
    bool HasStorableContainer() const;
    void SetTaped(bool on);
    // The model's "TAPE" node is shown while showTaped is set and the object is taped, and each "TAPE_i"
    // node of a content with unit states while showTaped is set and its unit i-1 is lit; hidden
    // otherwise. Missing nodes are skipped; nothing without a display.
    void RefreshTapeNodes(bool showTaped);
    void SetStateBit0(bool on);
    void SetStateBit3(bool on);

    // ---- Holders and links ---------------------------------------------------------------------------
    // Nothing when the object is already the linked one; otherwise a notified former holder whose class
    // flag word has bit 4 hears "AOWC" code 0, and the reference moves.
    void SetLinkedObject(CEntity* object, bool notify);
    CEntity* LinkedObject() const { return static_cast<CEntity*>(linkedObject.value); }
    void SetSourceObject(CEntity* object) { sourceObject.Assign(object); }
    void SetCollisionPartner(CEntity* object) { collisionPartner.Assign(object); }

    CObjectLinkPoint* GetLinkPointByType(int32_t type) const;
    // Stores the object in the first link point of that type; false when there is none.
    bool AttachAt(int32_t type, CInventoryObject* object);
    // The object at the first link point of the type (with useCounterpart, the type's pair index, then
    // once its counterpart when that point is empty); the element through out when given.
    CInventoryObject* GetAttachedByType(int32_t type, CObjectLinkPoint** out, bool useCounterpart) const;
    // Whether an attached object has that object type (-1: any).
    bool HasAttachedOfType(int32_t type) const;
    // The object at link type 1 is a flammable wick (object type 35) that burns (its lit state bit).
    bool HasLitWick() const;
    // Links the object to the holder at the pair of the action's link type (value A) and starts its linked
    // behaviour. False, changing nothing, without a holder or an action, when the object has no linked
    // behaviour, or when the holder has no link point of the type.
    static bool AttachObject(CInventoryObject* object, CInventoryObject* holder, const CObjectAction* action);
    // The link point holding the object lets it go; dropped with an active body, the object lies in the
    // world with this object's velocity; otherwise it stops and hears "MSAO" code 2.
    bool DetachObject(CInventoryObject* object, bool dropIt);
    // Every attached object released, stopped and told to come apart (object event 2), in link order.
    void DetachAll() override;
    void DetachAllKeep(bool dropIt);
    void ReattachAll();
    bool ReleaseAttached(CInventoryObject* object);
    // The update lists' sort key of the object and of every object attached to it, depth first, so that a
    // carried chain updates right after its carrier.
    void SetSortKeyTree(float key);
    // Each of them takes back the sort key it had at its last state reset.
    void RefreshSortKeyTree();
    // The object and every object attached to it come into (or out of) the inventory's display, which
    // draws their inventory models; with notify, each one that changes first tells itself (object event 1
    // entering, 0 leaving).
    void EnterInventoryDisplayTree(bool notify);
    void LeaveInventoryDisplayTree(bool notify);
    bool InInventoryDisplay() const { return inventoryDisplay != 0; }

    // ---- Combinations --------------------------------------------------------------------------------
    // The three actions of a rule: the first on this, the second on other, the third on this with other;
    // all three run; true only when all succeeded; false at once for a null other or rule.
    bool ApplyCombination(CInventoryObject* other, const CObjectAction* const rule[3]);
    // A null action succeeds. Kind 0 tapes an object that takes a tape itself (else lights a content's top
    // unlit unit); 1 sets a content's sub-type, 2 every bullet's state, 3 to 5 take units from the liquid,
    // the cloth or a content. With another object: 0 attaches to it, 3 moves bullets from a box into its
    // ammunition; the pooled and poured kinds fail.
    virtual bool ApplyAction(const CObjectAction* action);
    virtual bool ApplyActionWith(const CObjectAction* action, CInventoryObject* other);

    // ---- Contacts, hits and breaking ----------------------------------------------------------------
    struct CContact {
        Vec4 velocity;  // this object's body's
        Vec4 point;
        Vec4 normal;  // towards this object
        oxPhysController* otherBody = nullptr;
        CEntity* otherOwner = nullptr;
        uint64_t otherPartId = 0;
    };
    // Object event 4 with the contact; a collision partner is forgotten; a breakable object (flag bit 8)
    // that is not stuck breaks at |velocity . normal| >= 1.0.
    void OnContact(const CContact& contact);
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& message) override;
    void Break(bool flagA, bool dropAttached, bool flagC, const CContact* where, CEntity* source);

    // ---- Messages ------------------------------------------------------------------------------------
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override;
    int32_t OnMsgACTA(CEntity* sender, CMsgACTA& message) override;
    // A liquid flow starts (1) or stops (0): the liquid's spout pours while the message holds it, whatever
    // the bottle's tilt; a stop gives the spout back to its tilt, unless the hero keeps the object. An
    // object without a liquid spout ignores it.
    int32_t OnMsgAFLO(CEntity* sender, CMsgAFLO& message) override;
    // Taken into a hand or a pocket (true) or let go: kept by the hero, the spout pours only on the hand's
    // flow message, however the hand or the pocket turns the object (the hold grips a bottle mouth down,
    // which would empty it by its tilt, in his hand and in his pocket).
    void SetKeptByHero(bool held);
    bool KeptByHero() const { return keptByHero != 0; }

    // The effect and blood of a blow the object lands, from its rules: the struck actor's character
    // category (0 for none), the blow's event (0 guard, 1 woosh, 2 hit), its weapon class code and whether
    // it burns. Null without rules or without a matching rule.
    const CFxRuleEffect* FindDamageRule(int32_t hitterCategory, int32_t category, int32_t hitKind,
                                        bool fire) const;

    // The interaction state's second word: 0 spent, 3 held or linked, else by the hero's distance (1 at
    // 60 m or more, 2 nearer). Always true.
    bool GetInteractionState(int32_t* out) const;

    // The object's type key (type low, sub-type high).
    uint32_t GetTypeKey() const { return MakeObjectTypeKey(objectType, subType); }
    // Fills the item key; nothing for a null output.
    void GetItemKey(CInventoryItemKey* out) const;

    // Event 2 detaches all; 6 and 7 hide or show the contents' units and pass on to the attached objects;
    // 8 restarts the look of the liquid given (the modifier its display material names);
    // 15 remembers its source and takes the unit it was made from (a CObjectMadeFromUnit). Handled.
    int32_t HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) override;
    // The hero action of the static behaviour (and of the stable-positions one) is disabled; not handled.
    int32_t OnForbidHandling(CEntity* sender, CSharedMsgActorObjectForbidHandling& message) override;
    // The running object behaviour's answer; true while no object behaviour runs.
    bool CanBurn() const override;

    // Scripts' view: the type and sub-type as 16-bit values (65535 for none), and how often the hero took
    // an object of this type into his pockets and into a hand.
    uint16_t ObjectType() const override { return uint16_t(objectType); }
    uint16_t ObjectSubType() const override { return uint16_t(subType); }
    uint32_t TypeTakeCount() const override;
    uint32_t TypeHandleCount() const override;

    // ---- Contents: what the contents ask of the object that owns them --------------------------------
    int16_t ContentsObjectType() const override { return objectType; }
    int16_t ContentsObjectSubType() const override { return subType; }
    uint32_t ContentsObjectFlags() const override { return objectFlags; }
    CObjectContents* OwnContents() override { return contents; }
    Mat44 ContentsWorldMatrix() const override;
    const char* ContentsName() const override { return name ? name : "an object"; }
    CEntity* ContentsEntity() override { return this; }
    bool HearsContentEvents() const override { return true; }
    // Object events 9 and 10 (a battery put in, a battery exhausted) to the object itself.
    void OnContentEvent(int32_t code, void* datum = nullptr) override;

    int32_t slotType = 0;                     // "EInventorySlotType": the kind of pocket the object fits
    int32_t hand = 0;                         // "HandUsed": 0 left, 1 right, 2 both hands
    uint8_t keptByHero = 0;                   // in a hand or a pocket: the spout's tilt is off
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
    const FxRules* fxRules = nullptr;         // "FxRule" resolved by Init; null when no bank holds it
    CCarriedFx fxSlideOverload;               // "FxSlideOverload"
    // "CompControlledDeformation" present: the object deforms under blasts, which nothing triggers yet.
    uint8_t hasControlledDeformation = 0;
    // "CompGenericContainer": the object's contents, from the bank's arena; null without the key.
    CObjectContents* contents = nullptr;

    CWeakRef linkedObject;         // the holder while taken or stored
    CWeakRef sourceObject;         // the object out of whose contents this one was made
    CWeakRef collisionPartner;     // collisions with it are off until the next contact or reset
    uint32_t stateBits = 0;        // kObjectState* bits
    uint8_t inactive = 0;          // saved; restored set, the object leaves its update lists
    float sortTime = 0.5f;         // the update lists' sort key at the last state reset
    uint8_t inventoryDisplay = 0;  // in the inventory's display

  private:
    void TakeMadeFromUnit(CEntity* sender, const CObjectMadeFromUnit* unit);
    void RestartLiquidLook(const CLiquidContent* liquid);
    void RestoreObjectChunk(CChunkWriter& stream);
    void ResetState();
    void LeaveAllLists();
};

// The per-type tables of the objects the hero took (into his pockets) and handled (into a hand), shared
// by every object of a type. They saturate rather than wrap; a type outside 0..36 counts nothing and
// reads 0. The game's start clears them, so a second start begins at 0.
inline constexpr int32_t kObjectTypeCount = 37;
void CountObjectTypeTake(int32_t type);
void CountObjectTypeHandle(int32_t type);
uint32_t ObjectTypeTakeCount(int32_t type);
uint32_t ObjectTypeHandleCount(int32_t type);
void ResetObjectTypeCounters();

// Registers "AOBJ", "_OBJ" and the object state behaviours "OSTA", "OTAK", "OLNK" and "OEXI". Once.
void RegisterInventoryObjectClasses();
