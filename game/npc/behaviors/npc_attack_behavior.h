// The behaviour an NPC runs while it fights one target ('NPAB'): the attack's speeds, distances and
// durations, the cost by which an NPC with several attacks picks the one to run, and the pursuit states
// 29 to 36 (wait, reposition, fight, strike, track, search, look around, taunt) that move the NPC through
// its move order, facing record and look request. Concrete attacks derive from it and replace single
// state operations.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "game/ai/stimuli/ai_goal.h"
#include "game/npc/behaviors/npc_behavior.h"
#include "game/objects/motions/fades.h"

class CNpc;

// "AttackCostFormula": the factors of the attack's cost.
struct CAttackCostFormula {
    uint8_t Automatic_Choice_Enabled = 1;
    float Base_Cost = 1.0f;
    float Low_Cost_If_Time_Elapsed_Is_Smaller_Than = 0.0f;
    float Hi_Cost_If_Time_Elapsed_Is_Greater_Than = 3600.0f;
    float Hi_Cost_After_Use_If_Time_Elapsed_Is_Smaller_Than = 0.0f;
    float Minimum_Target_Distance = 0.0f;
    float Maximum_Target_Distance = 0.0f;
    float Target_Distance_Ratio = 1.0f;
    float Minimum_Target_Life_Percent = 0.0f;
    float Maximum_Target_Life_Percent = 0.0f;
    float Target_Life_Ratio = 1.0f;
    float Minimum_Life_Percent = 0.0f;
    float Maximum_Life_Percent = 0.0f;
    float Life_Ratio = 1.0f;
    float Handling_Ratio = 1.0f;
    float Maximum_Burning_Object_Distance = 0.0f;
    float Burning_Object_Ratio = 1.0f;
    float Gun_Ratio = 1.0f;
    float Hard_Player_Attack_Level_Ratio = 1.0f;
    float Imminent_Danger_Ratio = 1.0f;
    float Bad_Case_Ratio = 1.0f;
    float Near_Fire_Ratio = 1.0f;
    float Y_Delta_Ratio = 1.0f;
    float Minimum_Random = 1.0f;
    float Maximum_Random = 1.0f;

    void Read(const oxXMBNode& node);
};

// The speed law between the near and the far distance: held at near inside, at far outside, the line
// between them; with equal distances the near speed applies at and beyond it, the far speed inside.
float AttackMoveSpeed(float nearSpeed, float farSpeed, float nearDistance, float farDistance, float d);
// One frame of the tracked value's pull toward the perceived one (time constant 0.08 s): dt >= 0.08
// snaps, dt 0 changes nothing.
float SmoothTowards(float tracked, float perceived, float dt);

class CNpcAttackBehavior : public CNpcBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'NPAB'
    static constexpr int32_t kStateCount = 37;
    enum EState : int32_t {
        kWait = 29,
        kReposition = 30,
        kFight = 31,
        kStrike = 32,
        kTrack = 33,
        kSearch = 34,
        kLookAround = 35,
        kTaunt = 36
    };

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;
    int32_t GetEntryState(int32_t requested) const override;

    // ---- Target
    virtual void SetTarget(CEntity* entity, uint8_t fresh, const CAiGoal* goal);
    virtual bool IsValidTarget(const CEntity* entity) const;
    virtual bool CanAttackTarget() const;
    virtual bool DropsInvalidTarget() const { return true; }
    // The cost for the entity; false (the cost untouched) when it is no valid target.
    virtual bool CanAttack(CEntity* entity, float& outCost) const;
    virtual bool IsStriking() const;
    virtual bool CheckAttackRequest();
    void ResetTarget() { m_LastEndTime = -1.0f; }
    void ReleaseTarget();
    void RedrawCostFactor();

    // ---- States
    virtual void OnWaitEnter();
    virtual void UpdateWait();
    virtual void OnRepositionEnter();
    virtual void UpdateReposition();
    virtual void UpdateApproach();
    virtual void UpdateFight();
    virtual bool CanStrike() const;
    virtual void StartStrike() { SetState(kStrike); }
    virtual void FaceTarget();
    virtual void UpdateStrike() {}
    virtual void OnStrikeExit();
    virtual void OnTrackEnter();
    virtual void UpdateTrack();
    virtual void OnSearchEnter();
    virtual void UpdateSearch();
    virtual void OnLookAroundEnter();
    virtual void UpdateLookAround();
    virtual void OnTauntEnter();
    virtual void UpdateTaunt();
    virtual void OnTauntExit();
    void OnMoveExit();
    // The reposition state's exit: the move states' shared one.
    virtual void OnRepositionExit() { OnMoveExit(); }
    void OnLookExit();

    // ---- Points and laws
    virtual void GetWaitPoint(Vec4& out) const;
    virtual float GetWaitingRadius() const;
    virtual float GetWaitAngle() const;
    virtual bool IsTauntDue();
    virtual void GetDesiredPosition(Vec4& out) const;
    virtual void GetTrackPoint(Vec4& out) const { out = m_TrackedPosition; }
    virtual void PredictPosition(Vec4& out, const Vec4& from, float t) const;
    void PredictTargetPosition(Vec4& out, float t) const { PredictPosition(out, m_TrackedPosition, t); }
    void UpdateMoveSpeed();
    // The perceived record pulled into the tracked values over dt.
    void Smooth(const CAiGoal& perceived, float dt);
    bool IsFacingSettled() const;
    // The bad-choice delay is drawn and has run out, the target is in sight and moves fast enough.
    bool IsBadChoice() const {
        return m_BadChoiceDelay.value > 0.0f && m_BadChoiceDelay.value <= m_FightTime &&
               m_TargetLostTime <= 0.0f && m_TrackedSpeed >= m_MinTargetSpeed;
    }

    // ---- Data
    CRandomRange m_MoveSpeed;
    float m_FarDistance = 0.0f;
    float m_NearDistance = 0.0f;
    CRandomRange m_NearMoveSpeed;
    CRandomRange m_AttackNearMoveSpeed;
    CRandomRange m_InVoskarsBackSpeed;
    CRandomRange m_TrackingSpeed;
    CRandomRange m_AttackRequestDuration;
    CRandomRange m_AttackDuration;
    CRandomRange m_WaitBetweenBlow;
    CRandomRange m_WaitBeforeFirstBlow;
    float m_LostToTrack = 0.0f;
    float m_LostLookExtrapolate = 0.0f;
    float m_LostLookAround = 0.0f;
    float m_WaitingDistance = 0.0f;
    float m_RepositionDistance = 0.0f;
    float m_MaxStrafeDistance = 0.0f;
    CRandomRange m_TauntDelay;
    float m_TauntForbidDuration = 0.0f;
    float m_ForbiddenWaitingDistance = 0.0f;
    CRandomRange m_BadChoiceDelay;
    float m_BadChoiceFactor = 0.0f;
    float m_MinTargetSpeed = 0.0f;
    CAttackCostFormula m_Cost;
    CEntity* m_Target = nullptr;
    float m_TargetLostTime = 0.0f;
    Vec4 m_Destination = {0, 0, 0, 1};
    CAiGoal m_PerceivedTarget;
    Vec4 m_TrackedPosition = {0, 0, 0, 1};
    Vec4 m_TrackedVelocity = {0, 0, 1, 0};
    float m_TrackedSpeed = 0.0f;
    float m_TrackedTurnRate = 0.0f;
    uint8_t m_FreshTarget = 0;
    float m_ApproachAngleBase = 0.0f;
    float m_ApproachAngleSpread = 0.0f;
    float m_ApproachPhase = 0.0f;
    float m_AttackRequestTimer = 0.0f;
    float m_AttackTimer = 0.0f;
    float m_LastEndTime = -1.0f;
    float m_FightTime = 0.0f;
    float m_RandomCostFactor = 1.0f;
    // The attack's own stream of the NPCs' generator: its delays and choices do not move with what other
    // NPCs draw (another NPC added to the level leaves this one's fight as it was).
    uint32_t m_OwnRandom = 1;
    float m_LowCostTime = 0.0f;
    float m_HiCostTime = 3600.0f;
    float m_HiCostAfterUseTime = 0.0f;
    // What the behaviour asks of the NPC's movement: the mode (1 stand, 2 move), the speed and strafing.
    int32_t m_MoveMode = 1;
    float m_DesiredSpeed = 0.0f;
    uint8_t m_Strafing = 0;
    uint8_t m_TargetSeen = 0;

    // The frame's move handed to the NPC's locomotion (see the definition).
    void DriveNpc();
    void Face(const Vec4& point);
    void LookAtTarget();
    void SendMoveOrder(const Vec4& to, bool follow);
    // Whether the target is perceived this frame (the tracked values smoothed when it is).
    bool PerceiveTarget(float dt);

  private:
    void Stand();
    void Move();
    bool TargetSeen();
};

// The cheapest attack behaviour of the NPC for the target (of equal costs the earlier); null when none.
CNpcAttackBehavior* FindAttackBehavior(CNpc& npc, CEntity* target, float* outCost);
// Every automatic attack of the NPC draws a new random cost factor.
void ResetAttackDelays(CNpc& npc);

// For an NPC without a "TargetSelection" block (one with it chooses through CNpc::SelectTarget): when its
// strongest stimulus is the hero in sight and it runs no attack, he goes to its cheapest attack (logged
// with its cost).
void OfferSeenHeroToAttacks(CNpc& npc);

// Registers 'NPAB' (after 'NPCB') and the NPC's hooks into its attacks.
void RegisterNpcAttackBehaviorClass();
