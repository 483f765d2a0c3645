// The hit pipeline from a physics contact to the entities involved. A contact listener that decides a
// contact is a hit offers the struck entity to the striker's cool-down table (one hit per pair every
// 0.5 s of game time) and fills a free slot of a hit dispatcher; at its owner's next update the
// dispatcher sends CMsgEntHit to the struck entity and "EHII" back to the striker and plays the impact
// effect. CPhysHitReceiver, an actor's "DynDamage" component, is a dispatcher that also watches the part
// speeds of a partly dynamic body: its hit ranges choose the description of a fast part and switch parts
// between fixed and dynamic motion, and its contact listener deals that description, with an impulse,
// to what the body strikes. Main thread only (the physics manager hands contacts over on the thread that
// steps the world, between the entity updates), except the material references of impact events, which
// change under the resource lock because the render thread walks them.
#pragma once

#include <cstdint>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/math/mathlib.h"
#include "game/objects/messages/damage_desc.h"
#include "game/objects/weak_ref.h"

class CEntity;
class CResourceBank;
class oxXMBNode;
struct CHitInfoPair;

// The class flag of objects the hero can hold.
inline constexpr uint32_t kEntityKindHeldByHero = 0x1000;

// Reads a hit description ("DamageValue", "DamageType", "HitType", "FixedQuat_Hidden", "HitAddDamageType",
// "MFTIntensity"), each with its default when absent; an orientation shorter than 0.00001 becomes the
// identity, any other is normalised.
void ReadDamageDesc(CDamageDesc& desc, const oxXMBNode& node);
struct CHitSlot;

// The contact data a listener records and the hit messages carry: two key words, the hit's damage scale
// and the listener's hit-zone data.
struct CHitContactData {
    uint32_t words[2] = {};
    float damageScale = 0.0f;
    const void* hitZone = nullptr;
};

struct CHitSlot {
    uint8_t used = 0;
    CEntity* striker = nullptr;
    uint64_t strikerPart = 0;
    oxPhysController* strikerBody = nullptr;
    uint32_t strikerContactKey = 0;
    uint32_t strikerContactCode = 0;
    CEntity* struck = nullptr;
    uint64_t struckPart = 0;
    oxPhysController* struckBody = nullptr;
    uint32_t struckContactKey = 0;
    uint32_t struckContactCode = 0;  // set to 13 when the hero holds what an NPC struck
    Vec4 contactPoint = {0, 0, 0, 1};
    CHitContactData contact;
    Vec4 contactNormal = {0, 0, 0, 0};
    CDamageDesc hit;
    // The push the hit gives the struck body, w its length; w = -1: the listener computed none, and the
    // contact data rides in the message's impulse item instead.
    Vec4 impulse = {0, 0, 0, -1};
};

// What the hit pipeline asks of the game around it. The default answers as a world without characters,
// hero or effects.
class CHitWorld {
  public:
    virtual ~CHitWorld() = default;
    // A character striker remembers that it hit, and whom.
    virtual void OnCharacterHitGiven(CEntity& striker, CEntity& struck) { (void)striker, (void)struck; }
    // True when the struck object's holder is the hero, in one of its holding states, handling it.
    virtual bool HeroHandles(const CEntity& struck) {
        (void)struck;
        return false;
    }
    // Resolves both sides' effect keys from the slot's bodies and parts and plays the impact.
    virtual void PlayImpact(CHitInfoPair& pair, const CHitSlot& slot) { (void)pair, (void)slot; }
};

// Null installs the default again.
void SetHitWorld(CHitWorld* world);
CHitWorld& HitWorld();

// Whether a striker of one group may hit an entity of another; -1 on either side lets every hit through.
bool HitGroupsAllow(int32_t strikerGroup, int32_t struckGroup);

// One side of an impact event: its contact code, the effect data, the material's effect resource (held
// through a reference on the resource's locked list) and a target index, -1 for none.
struct CHitInfo {
    uint32_t contactCode = 0;
    uintptr_t effectData[2] = {};
    uint8_t materialHeld = 0;
    CWeakRef material;
    int32_t target = -1;
};

struct CHitInfoPair {
    CHitInfo sides[2];
    Vec4 contactPoint = {0, 0, 0, 1};
    Vec4 negatedNormal = {0, 0, 0, 0};
    float intensity = 0.0f;
    uint32_t word = 0;
    uint8_t flags[2] = {};
};

// Under the resource lock, lets go of each side's held material reference.
void ReleaseHitResourceRefs(CHitInfoPair& pair);

// The entities an owner has hit lately. Ids are full entity addresses, so that no two entities share one.
class CHitCooldownTable {
  public:
    static constexpr uint32_t kCapacity = 64;
    static constexpr float kCooldown = 0.5f;

    void Clear();
    // False for id 0, an id already present and a full table; else the id is kept for 0.5 s.
    bool Add(uint64_t id);
    bool Contains(uint64_t id) const;
    // Every entry with time left loses the game frame time; an entry with none left is freed.
    void Update();
    uint32_t Count() const;

  private:
    struct Entry {
        float timer;
        uint64_t id;
    };
    Entry entries_[kCapacity] = {};
};

inline uint64_t HitCooldownId(const CEntity* entity) {
    return reinterpret_cast<uintptr_t>(entity);
}

class CHitDispatcher {
  public:
    static constexpr uint32_t kSlots = 8;

    // The first free slot; null when all eight hold hits (the hit is then dropped).
    CHitSlot* FindFreeHitSlot();
    // Sends the pending "SEHI", then the messages of every used slot, freeing each one; impact effects
    // play from the second dispatch of a fresh dispatcher on.
    void Dispatch();
    // Builds and plays the slot's impact; an intensity of -1 takes the description's, and when that is
    // below 0 the hit type x 10.
    void PlayImpact(const CHitSlot& slot, float intensity);
    // Frees every slot and the pending request and marks the first pass done.
    void Reset();

    CHitSlot slots[kSlots];
    CHitSlot pending;  // a pending "SEHI" while used; its struck entity receives it
    uint8_t firstPassDone = 0;
};

class CPhysHitReceiver;

// The receiver's ear on its body: each accepted contact point goes to CPhysHitReceiver::OnBodyContact.
class CPhysHitContactListener final : public oxPhysControllerListener {
  public:
    explicit CPhysHitContactListener(CPhysHitReceiver& receiver) : receiver_(receiver) {}
    void OnContactPointAccepted(oxPhysCollisionInfo& info) override;
    uint32_t GetEventMask() const override { return kPhysEventContactAccepted; }

  private:
    CPhysHitReceiver& receiver_;
};

// The impulse of a hit the receiver deals: the striking part's velocity times this share of the damage.
inline constexpr float kHitImpulsePerDamage = 0.01f;

struct CHitRange {
    float linearMin = 1.0f;
    float angularMin = 1.0f;
    CDamageDesc working;
    CDamageDesc read;
};

// An actor's "DynDamage" component.
class CPhysHitReceiver {
  public:
    CPhysHitReceiver() = default;
    virtual ~CPhysHitReceiver();
    CPhysHitReceiver(const CPhysHitReceiver&) = delete;
    CPhysHitReceiver& operator=(const CPhysHitReceiver&) = delete;

    // "HitRanges" (each with "HitInfo", "LinearVelocityMin", "AngularVelocityMin"; the ranges come from the
    // bank's arena), then "LinearVelocityMin" and "AngularVelocityMin", 1 each by default.
    void Read(CResourceBank* bank, const oxXMBNode& node);
    // Ranges back to their read descriptions, dispatcher and cool-downs cleared, hit state ended.
    void Reset();
    // Hit state, auto-end and hitter cleared, every part untouched.
    void EndHit();
    // The body the receiver watches (null to detach); a body gets a fresh part table and the contact
    // listener, which the old body loses. The owner detaches the body this way before it destroys it.
    void SetBody(oxPhysController* newBody);
    // One entry per part of the body, -1 each.
    void RebuildPartTable();
    void Term();
    // The per-frame speed check; forced re-applies the hit state's motion.
    void UpdateParts(bool forced);
    // Plays a hit on the whole body.
    void SetHitInfo(const CDamageDesc& desc, uint8_t autoEnd, uint32_t hitterValue);
    // The description for a part's current speeds.
    const CDamageDesc& GetHitDesc(uint32_t part);
    // The description for a contact on the body; the empty one without a body or for an unknown part.
    const CDamageDesc& ComputeContactHitInfo(uint64_t partId, uint32_t contactKey);

    // A contact of the body (the receiving side of the record) with another entity's body: when the part
    // that touched has a description with damage and the other entity is not in the cool-down table, a
    // hit goes into a free slot, striker the owner, with the impulse of kHitImpulsePerDamage. Contacts
    // with the owner's own body, with bodies of no entity and without an owner are no hits.
    void OnBodyContact(const oxPhysCollisionInfo& info);

    static const CDamageDesc& EmptyDesc();

    oxPhysController* body = nullptr;
    CEntity* owner = nullptr;  // the actor whose body it watches; a vehicle's parts move as such
    int32_t* partStates = nullptr;
    uint32_t partCount = 0;
    CHitDispatcher dispatcher;
    CHitCooldownTable cooldowns;
    uint8_t autoEnd = 0;
    uint32_t rangeCount = 0;
    uint32_t rangeCapacity = 0;
    CHitRange* ranges = nullptr;
    uint8_t hitActive = 0;
    CDamageDesc current;
    float linearVelocityMin = 1.0f;
    float angularVelocityMin = 1.0f;
    uint32_t hitter = 0;
    CPhysHitContactListener contactListener{*this};

  private:
    void FreePartTable();
    int32_t DynamicMotionType() const;
};
