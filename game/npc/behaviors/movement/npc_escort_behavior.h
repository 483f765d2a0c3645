// The escort behaviour 'NPGE' (`CNpcEscortBehavior`, on 'NPCB'): the NPC escorts a leader character. It
// joins the leader's escort formation ("CompLeader", `CEscortLeader`) while it runs, keeps to the post the
// formation gives it, and while the leader stands it adds its own small wanderings of place and aim; a slow
// leader looking at it (within "LeaderWatchMeAngle") has it turn to him. Its speed follows the leader's near
// the post, is "LeaderNoVelMaxEscortSpeed" while he stands, and is otherwise its fastest.
//
// No NPC can board a vehicle yet: the seat query answers none, so states 30 to 32 are never entered from
// the escort; were they entered, the NPC goes back to escorting (29).
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "game/npc/behaviors/npc_behavior.h"

class CCharacter;
class CEscortLeader;
class oxXMBNode;

// The behaviour's keys (angles read in degrees, kept in radians).
struct CNpcEscortParams {
    void Read(const oxXMBNode& node);

    uint64_t leaderCharacter = 0;
    float leaderNoVelMaxEscortSpeed = 1.4f;
    bool useLeaderSpeedNearTargetPos = false;
    float leaderMaxSpeedToMatchOrient = 1.0f;
    float maxDistanceToTargetPosToMatchOrient = 2.0f;
    float leaderWatchMeAngle = 25.0f * 3.14159265f / 180.0f;
    float variationPosMinDist = 0.0f;
    float variationPosMaxDist = 0.0f;
    float variationPosRadius = 0.0f;
    float variationPosMinTime = 0.0f;
    float variationPosMaxTime = 0.0f;
    float variationAimMinAngle = 0.0f;
    float variationAimMaxAngle = 0.0f;
    float variationAimMinTime = 0.0f;
    float variationAimMaxTime = 0.0f;
    bool variationAimUseLeader = false;
    float variationAimUseLeaderFrequency = 0.0f;
    float maxDistanceToLeaderInAttack = -1.0f;  // read by the gun attack, not by the escort
};

class CNpcEscortBehavior : public CNpcBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'NPGE'
    enum EState : int32_t {
        kEscort = 29,
        kGoToSeat = 30,
        kInVehicle = 31,
        kLeaveVehicle = 32,
        kStateCount = 33
    };
    static constexpr float kEnterSpeed = 5.0f;
    static constexpr float kSeatSpeed = 3.0f;
    static constexpr float kNoLimitSpeed = 1000.0f;

    // What one frame of the escort sees.
    struct StepInput {
        bool hasPlace = false;           // the NPC holds a post of the formation
        Vec4 place = {0, 0, 0, 0};       // P (zero: no place)
        Vec4 placeFront = {0, 0, 0, 1};  // F ((0, 0, 0, 1): none)
        Vec4 leader = {0, 0, 0, 1};      // L
        Vec4 leaderFront = {0, 0, 1, 0};
        Vec4 npc = {0, 0, 0, 1};
        Vec4 npcFront = {0, 0, 1, 0};
        float leaderSpeed = 0.0f;
        float distanceToGoal = 0.0f;
        float goalTolerance = 0.2f;
        float noVelMaxSpeed = -1.0f;   // the post's "LeaderNoVelMaxSpeed" (-1: no post)
        float noVelDistToRun = -1.0f;  // the post's "LeaderNoVelDistToRun"
        float now = 0.0f;
    };
    // What it asks of the NPC.
    struct StepOutput {
        bool valid = false;  // false: no usable place this frame, nothing ordered
        Vec4 target = {0, 0, 0, 1};
        Vec4 facePoint = {0, 0, 0, 1};
        bool faceTarget = false;
        bool facesLeader = false;
        float speed = kNoLimitSpeed;
    };
    // The escort step (variations drawn from the NPCs' generator, kept in the behaviour between frames).
    StepOutput Step(const StepInput& in);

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
        return kEscort;
    }

    // The leader's formation (null without a leader or when he has none).
    CEscortLeader* Formation() const;
    // One frame of state 29 on the NPC.
    void UpdateEscort();

    CNpcEscortParams m_Params;
    CCharacter* m_Leader = nullptr;
    float m_NextPosVariationTime = 0.0f;
    float m_NextAimVariationTime = 0.0f;
    float m_VarExtraDistance = 0.0f;
    float m_VarOffsetLength = 0.0f;
    float m_VarOffsetAngle = 0.0f;
    float m_VarAim = 0.0f;
    const void* m_SeatReservation = nullptr;  // no seat can be reserved yet
    uint8_t m_Member = 0;
    uint8_t m_NoLeaderTold = 0;
    uint8_t m_Logged = 0;
};

// Registers 'NPGE'.
void RegisterNpcEscortBehaviorClass();
