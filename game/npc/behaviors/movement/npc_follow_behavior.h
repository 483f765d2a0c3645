// The follow behaviour 'NPCF' (`CNpcFollowBehavior`, on 'NPCB'): the NPC keeps near an entity, normally the
// hero. In its follow state (29) it works out a follow point about the followed entity ("FollowPosition" 1:
// at a side of him, 2: on its own bearing from him, 3: within a sector about a bearing), has its position
// search find a good spot near that point (clear of other characters, in the followed entity's sight) and
// walks there at a speed that grows with the distance left; standing near a followed entity that stands, it
// turns to him. An NPC far behind and out of view may be put back near him ("TeleportFlags" bit 0). Its
// look alternates between the hero and nothing in particular.
//
// In danger (a hide-and-flee module's 'NMHF' with "UseDangerPositionning") the follow point lies on the far
// side of the followed entity from the NPCs seen about it, weighted by how recently each was seen. No NPC has
// a hide-and-flee module yet, so danger mode stays off.
//
// The hero's follower count (`g_NbFollowingNpc`, read by `gHeroGetNbFollowingNpc`) counts the running
// follow behaviours whose entity is the hero. No NPC can board a vehicle yet: the seat, holder and exit
// queries answer none, so states 30 to 32 are never entered from the vehicle decision.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "game/npc/behaviors/npc_behavior.h"
#include "game/npc/behaviors/npc_position_filters.h"
#include "game/objects/weak_ref.h"

class oxXMBNode;

// The behaviour's keys ("AngleRange" kept in radians).
struct CNpcFollowParams {
    void Read(const oxXMBNode& node);

    uint64_t entityToFollow = 0;
    int32_t holdPositionFirstChoice = 0;
    int32_t holdPositionSecondChoice = 0;
    float distanceToEntity = 4.0f;
    float angleFromEntity = 180.0f;  // degrees
    float minimalImportantMove = 3.0f;
    float distFromTargetToTeleport = 50.0f;
    float minSpeedToReach = 2.0f;
    float maxSpeedToReach = 7.0f;
    int32_t teleportFlags = 0;
    int32_t followPosition = 0;
    bool useEntityVelocity = true;
    bool useDangerPositionning = true;
    bool orientNearStandingTarget = true;
    float orientNearStrafeDistance = 3.0f;
    float angleRange = 30.0f * 0.0174532924f;  // radians
    float lookAtCycleHero = 2.0f;
    float lookAtCycleSomething = 2.0f;
    float lookAtMemoryDuration = 10.0f;  // kept; nothing reads it
};

// The mean over its points of 1 + weight x |wanted distance - distance| / count, times the incoming cost.
class CDistanceTargetCostFilter : public CNpcPositionFilter {
  public:
    static constexpr int32_t kCapacity = 3;
    struct Point {
        Vec4 point = {0, 0, 0, 1};
        float distance = 0.0f;
        float weight = 0.0f;
    };
    bool Evaluate(float& cost, const Vec4& candidate, void* query, void* a, void* b) override;
    int32_t count = 0;
    Point points[kCapacity];
};

class CNpcFollowBehavior : public CNpcBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'NPCF'
    enum EState : int32_t {
        kFollow = 29,
        kGoToSeat = 30,
        kInVehicle = 31,
        kLeaveVehicle = 32,
        kStateCount = 33
    };
    static constexpr float kSeatWaitLimit = 10.0f;
    static constexpr float kBlockedTeleportTime = 8.0f;
    static constexpr float kSearchRadius = 20.0f;
    static constexpr int32_t kSearchBudget = 500;

    // The direction U from the followed entity and the follow point Q = P + D x U, before the lead along the
    // velocity.
    struct FollowGeometry {
        int32_t mode = 1;
        Vec4 followed = {0, 0, 0, 1};       // P
        Vec4 followedFront = {0, 0, 1, 0};  // F
        Vec4 npc = {0, 0, 0, 1};
        Vec4 npcFront = {0, 0, 1, 0};
        float distance = 4.0f;           // D
        float angleFromEntity = 180.0f;  // degrees
        float angleRange = 0.5235988f;   // radians
        bool danger = false;
        Vec4 dangerPoint = {0, 0, 0, 1};
    };
    static Vec4 FollowDirection(const FollowGeometry& g);
    // Q moved 0.5 along the normalised velocity (unchanged for a zero velocity).
    static Vec4 LeadAlongVelocity(const Vec4& q, const Vec4& velocity);

    // The NPCs seen near it in danger: four, each with its age in seconds.
    static constexpr int32_t kRememberedNpcs = 4;
    static constexpr float kRememberedNpcLife = 8.0f;
    struct RememberedNpc {
        CWeakRef entity;
        float age = 0.0f;
    };
    // An NPC already remembered gets age 0; otherwise it takes an empty slot, else the oldest one's.
    void RememberNpc(CEntity* npc);
    // The remembered NPCs' positions weighted by age (4.0 new, 0.5 less each second), those gone or older
    // than 8 s forgotten; every entry used ages by `elapsed`. Zero without any weight.
    Vec4 AverageRememberedNpcs(float elapsed);
    // The 'NMHF' message's danger switch: on with a hide-and-flee module ('NPHF'), else off.
    void UpdateDangerMode();
    int32_t OnMsgNpcHideAndFlee(CEntity* sender, CMsgNpcHideAndFlee& message) override;
    int32_t OnMsgVehicleExit(CEntity* sender, CMsgVehicleExit& message) override;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;
    int32_t GetEntryState(int32_t requested) const override {
        (void)requested;
        return kFollow;
    }

    // 0 nothing, 5 teleport next to the followed entity (1 to 4 need a vehicle: none yet).
    int32_t DecideVehicleAction();
    void UpdateFollow();
    void UpdateLookAtCycle();
    void UpdateOrientation(bool moving);
    void RequestPositionSearch(const Vec4& followPoint, const CAiEntity* followedAi, const Vec4& followedAt);
    // The followed entity when it is a character (the vehicle code's question); null otherwise.
    CEntity* GetFollowedCharacter() const;
    bool CanTakeOrder() const { return true; }
    bool FollowsHero() const;

    // Put near the followed entity without a given place; the game's default stands the NPC at its follow
    // distance behind him. Tests install their own.
    static bool (*s_TryTeleportNear)(CNpc& npc, const CEntity& followed, float distance);

    CNpcFollowParams m_Params;
    float m_TravelSpeed = 2.0f;
    float m_Speed = 2.0f;
    CEntity* m_Followed = nullptr;
    Vec4 m_Anchor = {0, 0, 0, 1};
    Vec4 m_FollowPoint = {0, 0, 0, 1};
    Vec4 m_Direction = {0, 0, 1, 0};
    Vec4 m_SearchResult = {0, 0, 0, 0};
    Vec4 m_DangerPoint = {0, 0, 0, 0};
    uint8_t m_SearchIssued = 0;
    uint8_t m_Counted = 0;
    uint8_t m_LookCycleActive = 0;
    uint8_t m_LookingAtHero = 0;
    uint8_t m_DangerMode = 0;
    uint8_t m_DangerSubState = 0;
    RememberedNpc m_Remembered[kRememberedNpcs];
    float m_LookTimeLeft = 0.0f;
    float m_SeatWait = 0.0f;
    float m_VehicleWait = 0.0f;
    CCandidatePointSet m_Candidates;
    CDistanceTargetCostFilter m_DistanceTargetFilter;
    CCharacterProximityCostFilter m_ProximityFilter;
    CClearLineCostFilter24 m_SightFilter;
};

// Registers 'NPCF'.
void RegisterNpcFollowBehaviorClass();
