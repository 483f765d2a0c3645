// The hit messages the hit pipeline sends: CMsgEntHit ("EHIT") to the struck entity, "EHII" back to the
// striker, and "SEHI" for a dispatcher's pending request. The entity side reaches actors' handlers.
#pragma once

#include <cstdint>

#include "engine/platform/mathlib.h"
#include "game/objects/message.h"

// Entity class flags the hit pipeline tests: actors, and objects the hero can hold.
inline constexpr uint32_t kEntityKindActor = 0x10;
inline constexpr uint32_t kEntityKindHeldByHero = 0x1000;

class oxPhysBody;
class oxXMBNode;

// What a hit does: read from a node ("DamageValue", "DamageType", "HitType", "FixedQuat_Hidden",
// "HitAddDamageType", "MFTIntensity").
struct CDamageDesc {
    float damageValue = 0.0f;
    int32_t damageType = 0;
    int32_t hitType = 0;
    Quat fixedOrientation = {0, 0, 0, -1};
    int32_t additionalDamageType = 0;
    float effectIntensity = -1.0f;

    // The keys, each with its default when absent; an orientation shorter than 0.00001 becomes the
    // identity, any other is normalised.
    void Read(const oxXMBNode& node);
};

// Bits of CMsgEntHit::flags.
enum EHitFlags : uint32_t {
    kHitDamageCounted = 0x1,
    kHitNoPhysicalReaction = 0x4,
    kHitIgnorePoint = 0x8,
    kHitFightRulesConsulted = 0x10,
    kHitFire = 0x40,
};

class CMsgEntHit : public TMsg<CMsgEntHit> {
  public:
    explicit CMsgEntHit(const CDamageDesc& desc) : hit(desc) {}

    CDamageDesc hit;
    float reaction = -1.0f;
    Vec4 impulse = {0, 0, 0, -1};   // a physical hit: its contact's two key words and damage scale
    const void* hitZone = nullptr;  // a physical hit: the listener's hit-zone data
    Vec4 hitPoint = {0, 0, 0, -1};
    Vec4 unused = {0, 0, 0, -1};
    oxPhysBody* hitBody = nullptr;
    oxPhysBody* otherBody = nullptr;
    uint64_t hitPartId = 0;
    uint64_t otherPartId = 0;
    uint64_t extra = 0;
    float impactIntensity = -1.0f;  // an answer: a handler may set the intensity of the impact effect
    uint32_t flags = 0;

    static CMsgClassInfo s_ClassInfo;
    static int32_t EntityThunk(CEntity& receiver, CEntity* sender, CMsg& message);
    static int32_t BehaviorThunk(CBehavior&, CEntity*, CMsg&) { return 0; }
};

class CMsgEHII : public TMsg<CMsgEHII> {
  public:
    Vec4 contactData = {0, 0, 0, -1};  // the contact's two key words and damage scale
    const void* hitZone = nullptr;
    Vec4 contactPoint = {0, 0, 0, -1};
    Vec4 contactNormal = {0, 0, 0, -1};
    uint64_t struckPartId = 0;
    uint64_t strikerPartId = 0;
    oxPhysBody* struckBody = nullptr;
    oxPhysBody* strikerBody = nullptr;

    static CMsgClassInfo s_ClassInfo;
    static int32_t EntityThunk(CEntity& receiver, CEntity* sender, CMsg& message);
    static int32_t BehaviorThunk(CBehavior&, CEntity*, CMsg&) { return 0; }
};

class CMsgSEHI : public TMsg<CMsgSEHI> {
  public:
    static CMsgClassInfo s_ClassInfo;
    static int32_t EntityThunk(CEntity& receiver, CEntity* sender, CMsg& message);
    static int32_t BehaviorThunk(CBehavior&, CEntity*, CMsg&) { return 0; }
};
