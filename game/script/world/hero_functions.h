// The hero script functions: level scripts query and steer the hero (contexts, view, eyes, hands,
// inventory, weapon and lamp, life, rope, walking, company) through the hero's script side. Without a
// hero every function answers its default: false, 0, -1 for the ammunition count, 1.0 for the eyelids'
// opening, true for the hit video setup, nil or no value for objects. Numbers are single-precision
// floats and integer arguments are truncated toward zero; an object kind is the 16-bit type in the low
// half and the 16-bit sub-type (0xFFFF: any) in the high half. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/camera/camera_context.h"  // kHeroContextCount: contexts from 60 on are characters' only
#include "game/postfx/spectral/spectral_view.h"

class CEntity;

inline constexpr int32_t kHeroBlockableActions = 17;
inline constexpr uint32_t kAnySubType = 0xFFFF;

// The hero's eyes control record: his spectral view's.
using HeroEyesControl = CSpectralEyesRecord;

// A content of an inventory object (its energy, its ammunition): how much it holds and can hold.
struct HeroObjectContent {
    float amount = 0.0f;
    float capacity = 0.0f;
    uint8_t freeze = 0;
};

// A request to add an object of a kind to the inventory, with up to 8 contents of 12 bytes each.
struct HeroAddObjectRequest {
    static constexpr int32_t kContents = 8;
    struct Content {
        uint32_t kind;
        int32_t amount;
        uint32_t unused;
    };
    uint32_t kind = 0;
    int32_t count = 1;
    int32_t contentCount = 0;
    Content contents[kContents] = {};
};

// The hero's inventory as the script functions use it.
class IScriptHeroInventory {
  public:
    virtual ~IScriptHeroInventory() = default;
    // The object of hand entry 0 (left), 1 (right) or 2 (both hands); null when empty.
    virtual CEntity* HandEntryObject(int32_t entry) = 0;
    // The object of the inventory menu's selected pocket; null when none.
    virtual CEntity* SelectedPocketObject() = 0;
    // The matching object held in a hand, or null.
    virtual CEntity* GetObjectInHands(uint32_t kind) = 0;
    // The pocket's object (0 to 11) and its kind; false for an empty pocket.
    virtual bool PocketObjectKind(int32_t pocket, uint32_t& kind) = 0;
    virtual int32_t CountStoredObjectsOfKind(uint32_t kind) = 0;
    virtual int32_t CountContentUnitsInPockets(uint32_t kind, bool flag) = 0;
    virtual int32_t CountStoredContentUnits(uint32_t kind) = 0;
    // The pocket object whose kind matches (the type only for sub-type 0xFFFF), or null.
    virtual CEntity* FindObjectByHandle(uint32_t kind) = 0;
    virtual void RemoveObject(CEntity& object, int32_t mode) = 0;
    // An inventory object's kind and the hand entry it goes to.
    virtual uint32_t ObjectKind(const CEntity& object) = 0;
    virtual int32_t ObjectHandEntry(const CEntity& object) = 0;
    // Whether the object is known as an item, and whether the fallback item search lets it be taken.
    virtual bool FindItem(const CEntity& object) = 0;
    virtual bool FallbackItemAccepts(const CEntity& object) = 0;
    // False when the queue of 8 requests is full.
    virtual bool QueueRequest(int32_t code, CEntity& object, int32_t handEntry, uint32_t flags) = 0;
    virtual void AddObjectOfKind(const HeroAddObjectRequest& request) = 0;
    // Whether an entity's class is an inventory object's.
    virtual bool IsInventoryObject(const CEntity& entity) = 0;
    // The weapon's (kind 1, any) ammunition: its unit count and fire-ammunition test; false when the
    // weapon, its tool data or its ammunition is missing.
    virtual bool WeaponAmmoCount(int32_t& count) = 0;
    virtual bool WeaponFullOfFireAmmo() = 0;
    // Fills the weapon's ammunition to the weapon's capacity and tells the hero when it is still unloaded.
    virtual void FillWeapon() = 0;
    // The lamp's (kind 0, any) energy content; null when missing.
    virtual HeroObjectContent* LampEnergy() = 0;
    // Hands back what was changed in the record LampEnergy gave, for an inventory that keeps it elsewhere.
    virtual void CommitLampEnergy() {}
};

// The hero as the script functions see it; the hero entity implements it.
class IScriptHero {
  public:
    virtual ~IScriptHero() = default;
    // The hero's value of a context below 60.
    virtual float ContextValue(int32_t context) = 0;
    virtual uint32_t& ViewFlags() = 0;       // 1, 2 force subjective view, 4
    virtual uint32_t& EyesCloseFlags() = 0;  // 8 released, 16 closed
    virtual uint8_t* ActionBlocking() = 0;   // kHeroBlockableActions bytes
    virtual HeroEyesControl* Eyes() = 0;     // null when the hero has no eyes record
    virtual bool UsingHitVideoSetup() = 0;
    virtual IScriptHeroInventory* Inventory() = 0;  // null when none

    virtual void SetUnbalancedMode(bool on) = 0;
    virtual void PlayContextLayerAnim(float value) = 0;
    virtual void ForceOrientation(const Mat44& transform, float time) = 0;
    virtual void ForceGrip(void* path, float first, float second) = 0;
    // The game's spectrometer value; storing it lets the phone deliver the calls it now reaches.
    virtual float SpectroMeterValue() = 0;
    virtual void StoreSpectroMeterValue(float value) = 0;
    virtual bool BlinkEyes() = 0;

    virtual bool IsHandlingObject(CEntity* object) = 0;  // any object for null
    virtual bool IsStrikingWithObject(CEntity* object) = 0;
    virtual bool IsHandUsingSameType(CEntity* object) = 0;

    // The life system's untreated wounds, and those of one kind (or worse, with the flag).
    virtual int32_t CountUntreatedWounds() = 0;
    virtual int32_t CountWounds(int32_t kind, bool atLeast) = 0;
    // A wound of the kind on the zone; false when the zone does not take it.
    virtual bool ApplyWound(int32_t zone, int32_t kind) = 0;
    virtual void RestoreLife() = 0;

    // Whether the object attached to the hero passes its kind test for kind 0 (a rope).
    virtual bool AttachedRopeOfKind0() = 0;
    virtual void ForceSlideOnRope(float a, float b, float c, float angle, bool flag) = 0;
    // Whether the rope controller's current value is not above its limit.
    virtual bool RopeWithinLimit() = 0;
    virtual void RequestBehavior(uint32_t classCode, int32_t value) = 0;
    virtual void SetWalkVelocity(float velocity) = 0;  // both walk velocities
    virtual void RestoreDefaultWalkVelocity() = 0;
    virtual void SetWalkAngularVelocity(float radiansPerSecond) = 0;
    virtual void RestoreDefaultWalkAngularVelocity() = 0;
    virtual void Teleport(const Mat44& transform) = 0;
    virtual bool EscortCount(int32_t& count) = 0;  // false without an escort record
    // Points the snap target at the entity (none for null) with the value, clearing the field after it.
    virtual void TriggerSnap(CEntity* entity, float value) = 0;
};

// The hero scripts see: null while there is none (every function answers its default).
void SetScriptHero(IScriptHero* hero);
IScriptHero* ScriptHero();

// Registers the functions as script globals (defined when the script modules open).
void RegisterHeroScriptFunctions();
