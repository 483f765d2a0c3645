// A character's fight state: whom it fights and who fights it, the blow it deals, the last hit it took with
// the count of hits in a row, and the blow volumes it sweeps this frame; beside it the fissure-catch gauge
// that a Fissure's hits fill. The blow volumes live in fight-info lists whose nodes come from one pool made
// at start-up ([System] "MaxFightInfoNode"); the pool never grows. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/geometry.h"
#include "game/objects/motions/fades.h"
#include "game/objects/weak_ref.h"

class CCharacter;
class CEntity;
class oxXMBNode;
struct CDamageDesc;

// One blow volume: an oriented box, a value and a kind.
struct CFightInfoNode {
    Obb box = {kMat44Identity, {0, 0, 0, 0}};
    float value = 0.0f;
    uint32_t kind = 0;
    CFightInfoNode* next = nullptr;
};

// Sizes the shared node pool (at least one node). Nodes in use keep the pool as it is: false, logged.
bool InitFightInfoPool(int32_t nodeCount);
// The pool's size and the nodes taken from it.
int32_t FightInfoPoolSize();
int32_t FightInfoNodesInUse();

// The blow volumes of a frame, newest first, with their count and the box round them all.
class CFightInfoList {
  public:
    CFightInfoList() = default;
    CFightInfoList(const CFightInfoList&) = delete;
    CFightInfoList& operator=(const CFightInfoList&) = delete;
    ~CFightInfoList() { Clear(); }

    // Every node back to the pool; an empty list is left as it is (its box unchanged).
    void Clear();
    // A copy of the box with the kind and the value at the head of the list; null when the pool is
    // exhausted (the volume is dropped).
    CFightInfoNode* Add(const Obb& box, uint32_t kind, float value);
    // A volume of `length` along the matrix's forward axis (its third row) with the radius as its two
    // other half extents; nothing for kind 0.
    CFightInfoNode* AddBlowVolume(const Mat44& matrix, float length, float radius, uint32_t kind,
                                  float value);
    // A frame has passed for a list whose values are times: each counts down by `dt`, and a volume whose
    // time has run out goes back to the pool; the box is made again round the volumes that remain.
    void Age(float dt);

    const CFightInfoNode* Nodes() const { return head_; }
    int32_t Count() const { return count_; }
    bool Empty() const { return empty_ != 0; }
    // The box round every volume; (+max, -max) after a clear.
    const Aabb& Box() const { return box_; }

  private:
    void Widen(const Obb& box);

    CFightInfoNode* head_ = nullptr;
    int32_t count_ = 0;
    Aabb box_ = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    uint8_t empty_ = 1;
};

// The part of a hit description a fight state keeps.
struct CFightHitRecord {
    float strength = 0.0f;
    uint32_t hitId = 0;
    uint32_t secondId = 0;
    Vec4 direction = {0, 0, 0, -1};
    uint32_t word = 0;
    float value = -1.0f;
};

// What a blow hands to the fight state when it begins.
struct CFightBlow {
    float range = 0.0f;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    Vec4 vector = {0, 0, 0, -1};
    uint32_t value3 = 0;
    float value4 = -1.0f;
};

class CFightState {
  public:
    CFightState() = default;
    CFightState(const CFightState&) = delete;
    CFightState& operator=(const CFightState&) = delete;
    // Out of its target's attackers, its attackers without a target, its volumes back to the pool.
    ~CFightState();

    void Reset();
    void ResetCombat();
    void BeginBlow(const CFightBlow& blow);
    // Counts the hit in a row when its id is the last one's and it came within 1.5 s.
    void RecordHit(const CFightHitRecord& hit, const void* source);
    // Off the current target's attackers, then onto the new one's (at the front, once).
    void SetFightTarget(CCharacter* target);
    CCharacter* Target() const { return static_cast<CCharacter*>(m_Target.value); }
    bool IsEngagedByHumanZ() const;
    // The frame's time added to the clocks the character's management runs.
    void AdvanceTime(float dt) {
        m_TimeSinceHit += dt;
        m_BlowTimer += dt;
    }

    CCharacter* m_Owner = nullptr;
    CWeakRef m_Target;
    std::vector<CCharacter*> m_Attackers;
    int32_t m_BlowMode = 0;
    float m_BlowRange = 0.0f;
    uint32_t m_BlowValue1 = 0;
    uint32_t m_BlowValue2 = 0;
    Vec4 m_BlowVector = {0, 0, 0, -1};
    uint32_t m_BlowValue3 = 0;
    float m_BlowValue4 = -1.0f;
    Mat44 m_ReactionFrameA = kMat44Identity;
    Vec4 m_ReactionVectorA = {0, 0, 0, 0};
    Mat44 m_ReactionFrameB = kMat44Identity;
    Vec4 m_ReactionVectorB = {0, 0, 0, 0};
    CFightInfoList m_FightInfo;
    const void* m_LastHitSource = nullptr;
    CFightHitRecord m_LastHit;
    int32_t m_ConsecutiveHits = 0;
    uint8_t m_LastHitHasId = 0;
    float m_TimeSinceHit = 0.0f;
    const CFightBlow* m_Blow = nullptr;
    float m_BlowTimer = 9999.0f;
    uint8_t m_BlowHit = 0;
    CWeakRef m_BlowVictim;
    CWeakRef m_BlowWeapon;
    uint8_t m_BlowFlag1 = 0;
    uint8_t m_BlowFlag2 = 0;

  private:
    void RemoveAttacker(CCharacter* attacker);
};

// A press gauge the hits of a Fissure fill ("FissureCatch"): the Fissure may catch its owner once the level
// reaches the gauge's "PercentToBeValid".
class CFissureCatchGauge {
  public:
    virtual ~CFissureCatchGauge() = default;
    // "HitGauge" by the press-gauge reader, then "MinTimeBetweenTwoHits" (0.2 s).
    void Read(const oxXMBNode& node);
    void Reset();
    // A hit counts only once more than the minimum time has passed since the last counted one.
    bool AddHit();
    // Each frame while the owner runs a behaviour.
    void Update(float dt);
    bool IsValid() const { return gauge.level >= gauge.params.percentToBeValid / 100.0f; }

    CPressGauge gauge;
    float m_MinTimeBetweenHits = 0.2f;
    float m_TimeSinceHit = 0.0f;
};
