// A character's fire hits and burn-out ("FireHit"): while it stands in fire it loses a fire resistance
// value and is hit at a steady rhythm; out of fire the value recovers; once the value is used up it burns
// out and is told to die by fire. The fire is asked through the fire brush manager's published zones.
// Whole-body mode only: the owner's position is tested with the default radius.
//
// The owner's side (its position, cinematic state, request test, messages) goes through the virtual
// operations, so that the character answers them and tests can stand in. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/resources/descriptors.h"

class CEntity;
class oxXMBNode;

// One custom entry: the hit rule for fire powers in [minPower, maxPower].
struct CFireHitInfo {
    float minPower = 0.0f;
    float maxPower = 100.0f;
    float decreaseSpeed = 30.0f;
    float hitTimerAccelerator = 1.0f;
    int32_t usedForBurnout = 1;
    CDamageDesc hitInfo;
    CDamageDesc saved;
    void Load(const oxXMBNode& node);
    void Restore() { hitInfo = saved; }
};

class CFireHit {
  public:
    static constexpr int32_t kCustomInfos = 8;
    static constexpr int32_t kBurnoutRequest = 21;
    static constexpr int32_t kFireDeath = 7;

    virtual ~CFireHit() = default;

    // The keys in order, each with its default, then Reset. At most kCustomInfos custom entries are kept:
    // returns how many were left out, for the caller's log.
    int32_t Load(const oxXMBNode& node);
    void Init(CEntity* owner);
    void Reset();
    void Update(float dt);
    // Whole-body mode: every zone burns while the owner burns out.
    bool IsZoneBurnt(int32_t zone) const;

    // The query as the owner asks it: (in fire, power).
    bool QueryFireAtOwner(float& power);

    // ---- Settings ----
    uint32_t flags = 0;  // bit 1: custom entries by power; bit 2: ignore zones with zone flag 2
    float defaultRadius = 0.3f;
    float burnoutTransferTime = 0.5f;
    float burnoutDuration = 10.0f;
    float minimalFirePower = 10.0f;
    float fullValue = 100.0f;
    float decreaseSpeed = 30.0f;
    float increaseSpeed = 5.0f;
    float hitFrequency = 2.0f;
    CDamageDesc hitInfo;
    CDamageDesc savedHitInfo;
    CFireHitInfo custom[kCustomInfos];
    int32_t customCount = 0;

    // ---- State ----
    CEntity* owner = nullptr;
    int32_t index = -1;
    float value = 100.0f;
    float burnTimer = 0.0f;
    float burnoutLeft = 10.0f;
    float hitTimer = 2.0f;
    // Figures for tests and the log.
    int32_t hitsSent = 0;
    int32_t deathsSent = 0;

  protected:
    // The owner's world position.
    virtual Vec4 OwnerPosition() const;
    // While the owner takes part in a cinematic: no fire, no hit, no death, the burn-out frozen.
    virtual bool OwnerInCinematic() const { return false; }
    // The owner's request test with request 21.
    virtual bool OwnerAcceptsBurnout() { return true; }
    // An NPC whose "ANPC" component has flag bit 1 is not told to die by fire.
    virtual bool OwnerSparedBurnoutDeath() const { return false; }
    // The fire at a point (the fire brush manager's QueryFire).
    virtual bool Query(const Vec4& at, float radius, float minPower, float& power, uint32_t mask) const;
    // The hit and the death message, dispatched to the owner.
    virtual void DeliverHit(const CDamageDesc& hit, float power);
    virtual void DeliverDeath();

  private:
    const CFireHitInfo* EntryFor(float power) const;
};
