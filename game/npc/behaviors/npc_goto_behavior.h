// The goto behaviour 'NPCG' (`CNpcGotoBehavior`, on 'NPCB'): walks or runs an NPC to a destination, slows
// down on the approach, faces an orientation point inside a distance, turns to the destination's front at
// the end, puts a stuck NPC that nobody sees onto its destination, tells its NPC it has arrived
// ("EBFI") once per run and switches to its follow-up behaviour.
//
// It moves the NPC only through the NPC's move order, its orient order (priority 2 and below) and its AI
// agent's mode, speed and face-target flag.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "game/npc/behaviors/npc_behavior.h"
#include "game/world/scene/position.h"

class CAiAgent;

class CNpcGotoBehavior : public CNpcBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'NPCG'
    enum EState : int32_t { kMoveToDestination = 29, kFinalReorient = 30, kStateCount = 31 };
    enum EFlags : uint32_t { kFlagFinalReorient = 0x1, kFlagApproachOrient = 0x2, kFlagSlowDown = 0x4 };
    // How long the AI layer may report no usable path before an unseen NPC is put on its destination.
    static constexpr float kBlockedTeleportTime = 8.0f;
    // The ray that finds the ground under the destination.
    static constexpr float kGroundRayLength = 2.0f;
    static constexpr uint32_t kGroundRayLayer = 7;

    // "SwitchToBehaviorIfDestinationReached", "DestinationToReach", "PositionToOrientTo",
    // "DistanceActivatingReorient", "DistanceActivatingDecreasingSpeed", "DecreasingSpeed",
    // "MinSpeedToReach"/"MaxSpeedToReach" (the travel speed drawn once here) and "Flags".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;
    int32_t GetEntryState(int32_t requested) const override {
        (void)requested;
        return kMoveToDestination;
    }
    // Out of action (situation 82) the NPC is put on its destination at once; true when it was.
    virtual bool TeleportToDestination();

    virtual void UpdateMove();
    virtual void UpdateFinalReorient();
    virtual void OnDestinationReached();
    virtual void GetDestination(Mat44& out) const;
    virtual void UpdateApproachOrientation();
    virtual void UpdateApproachSpeed();

    // The speed the agent is given now (travel or slow-down speed).
    float CurrentSpeed() const { return m_Speed; }

    // Whether the NPC's actor is drawn, whether a sphere lies in the current camera's view, and the
    // teleport itself. The game installs the camera test; tests install their own.
    static bool (*s_IsDrawn)(const CNpc& npc);
    static bool (*s_SphereInView)(const Vec4& centre, float radius);
    static bool (*s_TryTeleport)(CNpc& npc, const Mat44& at);

    uint64_t m_FollowUpBehaviorId = 0;
    CBehavior* m_FollowUpBehavior = nullptr;
    CPositionChoice m_Destination;
    CPositionChoice m_OrientTarget;
    float m_ReorientDistance = 5.0f;
    float m_SlowDownDistance = 10.0f;
    float m_SlowSpeed = 2.0f;
    float m_TravelSpeed = 2.0f;
    uint32_t m_GotoFlags = 0;
    uint8_t m_ArrivalNotified = 0;
    uint8_t m_TeleportedThisRun = 0;
    uint8_t m_TargetLogged = 0;
    Vec4 m_LoggedTarget = {0, 0, 0, 1};
    float m_Speed = 0.0f;

  protected:
    CAiAgent* Agent() const;
    void SetAgentMode(int32_t mode);
    void SetFaceTarget(bool on);
    // The move: an NPC the AI steers walks its AI path (the NPC's frame has taken the AI's steering; the
    // behaviour asks the AI for its speed and ends the walk on the AI's arrival), one without AI walks
    // straight at the move order's destination; either reaches it inside the agent's arrival radius, then
    // turns to the orient order's point, marking it done.
    void DriveNpc();
    void LogSteeringTarget(const CNpc& npc, const Vec4& target);
    // The orient order's point, taken when its priority is 2 or lower.
    void WriteOrientOrder(const Vec4& point);
};

// [Debug] "LogNpcMoves": the goto's arrivals and the guard's entries.
void SetNpcMoveLogging(bool on);
bool NpcMoveLogging();

// Registers 'NPCG'.
void RegisterNpcGotoBehaviorClass();
