// The Ratz's leap and bite ('RTZB', `CRatzLeapBite`): the attack of a Ratz on the ground. It approaches as
// any attacker from a distance ('NPAR'); when it may fire it plans a leap to where the target will be 1.1 s
// later and has the leap's path checked by the AI thread as ten segments along the curve; once the path is
// free it leaps, its body driven along the curve while "combo_bite_start" plays. A contact during the flight
// makes it rebound and play "combo_bite_success"; landing beside the target it bites (the success combo's
// first blow's hit). Main thread only.
#pragma once

#include <cstdint>

#include "game/creatures/ratz/ratz_jump.h"
#include "game/npc/behaviors/npc_ranged_attack.h"

class CRatz;
class CMsgEHII;

// The AI thread's segment queries, as the leap planner uses them (tests install their own).
class IRatzPathQueries {
  public:
    virtual ~IRatzPathQueries() = default;
    virtual bool BeginSegmentQuery(int32_t& id, uintptr_t user) = 0;
    virtual void AddQuerySegment(const float start[3], const float end[3], float radius, uint32_t flags) = 0;
    virtual void MarkQuery() = 0;
    virtual bool IsSegmentQueryDone(int32_t id, uint8_t& result) const = 0;
};

class CRatzLeapBite : public CNpcRangedAttack {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'RTZB'
    static constexpr int32_t kNoQuery = -241077;
    static constexpr int32_t kQueryPatience = 150;
    static constexpr float kPredictionTime = 1.1f;
    static constexpr uint32_t kQueryBits = 0x202000;
    static constexpr int32_t kLanded = 18;
    // How far beyond the two bodies' radii a landing still bites.
    static constexpr float kBiteReach = 0.6f;
    // Jump phases (the jump record's active word).
    enum EPhase : int32_t { kIdle = 0, kPlanned = 1, kRising = 2, kFalling = 3, kRebounded = 4 };

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Reset() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;

    int32_t OnMsgEHII(CEntity* sender, CMsgEHII& message) override;
    bool CanAttack(CEntity* entity, float& outCost) const override;
    // The leap planner: false while a plan waits for the AI thread's answer.
    bool CanStrike() const override;
    void FaceTarget() override;
    void UpdateStrike() override;
    void OnStrikeExit() override;
    bool MayAbandon() const { return state != kStrike && state != kLanded && state != 19; }
    float GetPredictionTime() const { return kPredictionTime; }
    ComboDef* ChooseCombo() const;

    // The planner's steps, as the fight state calls them.
    bool IsReadyToAttack();
    // The leap's frame (state 32) with the frame time.
    void LeapStep(float dt);

    static IRatzPathQueries* s_Queries;  // unset: the AI manager's

    // ---- Data ("keys" in load order)
    float m_MinYDiff = -10.0f;        // "MinYDiff"
    float m_MaxYDiff = 10.0f;         // "MaxYDiff"
    uint8_t m_CanAttackOnRope = 1;    // "CanAttackOnRope"
    uint8_t m_CanAttackGripped = 1;   // "CanAttackGripped"
    float m_JumpMaxDistance = 10.0f;  // "JumpMaxDistance": read and kept
    CRatzJump m_Jump;
    int32_t m_QueryId = kNoQuery;
    int32_t m_QueryPolls = 0;
    Vec4 m_LeapStart = {0, 0, 0, 0};
    Vec4 m_LeapEnd = {0, 0, 0, 0};
    uint8_t m_Replan = 1;
    int32_t m_BlowSeen = -1;
    uint8_t m_Bitten = 0;

  private:
    CRatz* Ratz() const;
    void ClearPlanning();
    void TakeOff();
    void Land(bool rebound);
    void Bite();
    // Rising or falling, the main layer's clip is stretched over that phase's duration; the landing and
    // the strike's end give the speed saved at the strike back.
    void MatchAnimationToFlight();
    void RestoreAnimationSpeed();
    Vec4 TargetVelocity() const;
};

// Registers 'RTZB' (after 'NPAR' and 'ARTZ'). Main thread only.
void RegisterRatzLeapBiteClass();
// [Debug] LogRatz: the leap and bite lines.
void SetRatzLeapLogging(bool on);
