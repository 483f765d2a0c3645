// The catch move "HRPE" (`CHeroRopeCatchBehavior`) that brings the hero onto a rope. Main thread only.
#pragma once

#include <cstdint>

#include "game/hero/rope/hero_rope_behavior.h"

class CHeroRopeCatchBehavior final : public CHeroRopeBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    enum EState : int32_t {
        kReachStart = 8,
        kReachApproach = 9,
        kReachGrab = 10,
        kStepUpStart = 11,
        kStepUpEnd = 12,
        kCatchHand = 13,
        kWind = 14,
        kWindTurn = 15,
        kReachApproachDirect = 16,
        kPassToHang = 17,
        kLeaveHands = 18,
        kLeaveHandsToSwing = 19,
        kStateCount = 20,
    };
    enum ECatchFlags : uint32_t {
        kCatchRopeEvent = 0x1000,
        kWindRopeEvent = 0x2000,
        kAgainstWallFlag = 0x4000
    };
    // The approach lasts its offset over at least 3 m/s, within [0.1, 0.4] s.
    static float ApproachDuration(float offset, float speed);
    // The first state of an entry code (-1 for a code of no path).
    static int32_t EntryState(int32_t entry);

    int32_t GetStartState(const int32_t* arguments) override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;
    int32_t OnMsgCustom(CEntity* sender, CMsgEntCustom& message) override;
    void OnSequenceEnd(bool interrupted) override;
    void ResetCatchState();
    // The rope point nearest the anchor bone of the mode: point, direction and ratio.
    void ComputeGrabPoint(int32_t anchorMode, Vec4& point, Vec4& direction, float& ratio) const;

    Vec4 grabPoint{0, 0, 0, 0};
    Vec4 grabDirection{0, 0, 0, 0};
    float grabRatio = 0.0f;
    float anchorCorrection = 0.0f;
    float windDistance = 0.0f;
    float windDuration = 0.0f;
    float windTimer = -1.0f;
    float approachDuration = 0.0f;
    Vec4 approachOffset{0, 0, 0, 0};
    Vec4 catchVelocity{0, 0, 0, 0};

  private:
    void Approach();
    void Grab();
};

// Logs a rope move's state entry: where the hero is, the held link's ratio and the hang factor.
void LogRopeMoveState(const CHeroRopeBehavior& move, const char* name, int32_t state);

// Registers "HRPE" and the swing move "HRPD" (once).
void RegisterHeroRopeMoves();
