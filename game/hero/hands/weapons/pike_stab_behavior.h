// "HLPI" and "HSCR" (`CHeroPikeStabBehavior`): the hand holding a pointed tool. Its use pierces the closed
// contents of the other hand's object, works on a special container held there, or (the "HSCR" code only,
// whose table has the strike state 13) strikes: he turns to the nearest character ahead within reach, and
// between the take's "StrikeBegin" and "StrikeEnd" his forearm and hand carry the stab's damage. Main
// thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "game/hero/hands/hero_hand.h"
#include "game/resources/descriptors.h"

// The stab's data ("PikeStabParams") and the lock search's result and work values.
struct CPikeStabParams {
    virtual ~CPikeStabParams() = default;

    uint64_t stabId = 0;     // "PikeStabHashcode": kept, unused
    CDamageDesc hit;         // the working damage the armed bones carry
    CDamageDesc hitRead;     // "PikeStabHit" as read, copied into `hit` at Init
    float lockAngle = 0.0f;  // radians ("LockAngle" in degrees)
    float lockDistance = 3.0f;
    CEntity* lockTarget = nullptr;
    Vec4 attackDirection = {0, 0, 0, 0};
    float bestDistance = 0.0f;
    CEntity* bestCandidate = nullptr;
};

// What the lock search sees of one character.
struct CPikeLockCandidate {
    CEntity* entity = nullptr;
    Vec4 position = {0, 0, 0, 1};
    bool isHero = false;
    bool isNpc = false;
    bool lockExcluded = false;
};

class CHeroPikeStabBehavior : public CHeroHandBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;        // "HLPI"
    static CBehaviorClassDesc s_ClassDescStrike;  // "HSCR"
    static constexpr int32_t kStateCount = 13, kStrikeStateCount = 14;
    static constexpr int32_t kReady = 2, kPiercing = 10, kAfterPiercing = 11, kContainerWork = 12,
                             kStrike = 13;
    static constexpr int64_t kStrikeAnim = 0x138b;
    static constexpr uint32_t kHardStrikeFlags = 0x280, kStrikeFlags = 0x80;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void EnterState(int32_t next, int32_t old) override;
    void LeaveState(int32_t old, int32_t next) override;
    void Update() override;
    void Manage() override;
    int32_t OnMsgCustom(CEntity* sender, CMsgEntCustom& message) override;
    void OnHandEvent(int32_t event) override;
    void ResetHandState() override;

    // The strike: to state 13 with a use pending when the tool's sub-kind word is above 0 and the class has
    // the strike state; otherwise nothing.
    void Strike();
    void OnStrikeBegin();
    void OnStrikeEnd();
    // The lock search over the characters: the nearest passing one within reach becomes the lock target.
    // Nothing is searched when the lock angle or the lock distance is 0.
    void SearchLockTarget(const Vec4& heroPosition, const Vec4& heroForward);
    // The hit gauge's flags of a strike: hard once the strike charge has reached a threshold of 0 or more.
    static uint32_t StrikeFlags(float charge, float threshold);

    CPikeStabParams params;
    float strikeTime = 0.0f;
    bool striking = false;

    // ---- What the behaviour reads and does (tests replace them)
    virtual bool OtherHandPresent() const;
    virtual CEntity* OtherObject() const;
    // The own object's sub-kind word (its second type word); 0 without an object.
    virtual int32_t OwnSubKind() const;
    // The other object is a special container ("ABTL") of sub-kind 2, 3 or 4.
    virtual bool OtherIsSpecialContainer() const;
    // The other object's contents have an entry of sub-type 0: 0 none, 1 closed, 2 already opened.
    virtual int32_t OtherPierceEntry() const;
    // Opens that entry and takes the other object (and its links) out of the inventory.
    virtual void OpenOtherEntry();
    virtual void PostToOther(int32_t event, int32_t parameter);
    // The two bones armed with the stab's damage, or disarmed; false when the hero has no hit zones.
    virtual bool ArmBones(bool armed);
    virtual void StopHero();
    virtual void FaceTowards(const Vec4& direction);
    // The hero's position and forward axis.
    virtual bool HeroFrame(Vec4& position, Vec4& forward) const;
    virtual void Characters(std::vector<CPikeLockCandidate>& out) const;
    // The first entity the hero's body touches overlaps the sphere (the hero's position, the radius).
    virtual bool TouchedInside(const Vec4& centre, float radius) const;
    virtual bool PlaysStrikeTake() const;
    virtual float FrameTime() const;
    virtual void AddStrikeHit(uint32_t flags, float time);
    // The strike charge raised by the hero's step, capped at his maximum.
    virtual void RaiseStrikeCharge();

    // The bones the strike arms.
    static uint64_t ForearmKey();
    static uint64_t HandKey();
};

// Registers "HLPI" and "HSCR".
void RegisterHeroPikeStabBehavior();
