// The Ratz's reactions to a blow that throws it: the projection 'RTZP' (`CRatzProjection`, on the NPCs'
// projection 'NPPR') and the stand-up 'RTZS' (`CRatzStandUp`, on the NPCs' stand-up 'NPSS'). A free rigid
// body has no ragdoll to throw: the projection launches the body itself (a kicked Ratz spins, one struck
// by a weapon leaves on a slightly turned and raised course), looks for the ground along its flight and
// asks the controller to turn the body to the side it will land on. The stand-up reads the side it lies
// on from the body; a kicked Ratz on its back wriggles for a while, rolls over and gets up.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/characters/body/reactions/ragdoll_reactions.h"
#include "game/npc/behaviors/npc_behavior.h"
#include "game/npc/modules/npc_projection_module.h"
#include "game/npc/modules/npc_support_module.h"

class CRatz;
class CRatzPhysController;

// The time a fall from speed `vy` takes to cover `distance` downwards under the vertical gravity `g`
// (negative): the root of 0.5 g t^2 + vy t + distance; -1 when there is none.
float SolveFallTime(float g, float vy, float distance);

class CRatzProjection : public CNpcProjectionModule {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'RTZP'
    static constexpr float kLift = 0.05f;
    static constexpr float kLongFall = 3.0f;
    static constexpr float kLandingDamping = 0.1f;
    // Landing phases of the flight.
    enum EPhase : int32_t { kInAir = 0, kOnFeet = 1, kOnBack = 2 };

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void UpdateProjected() override { FlightStep(); }
    void UpdateLanded() override;
    void UpdateLying() override {}
    void UpdateFallingA() override { FallStep(false); }
    void UpdateFallingB() override { FallStep(true); }

    void FlightStep();
    void FallStep(bool onBack);

    int32_t landingPhase = kInAir;
    float angularLimitRestoration = 0.5235988f;  // "AngularLimitRestoration", read in degrees; kept
    CRatz* ratz = nullptr;

  private:
    CRatzPhysController* Controller() const;
    void Lift();
    void Launch();
    void LandOn(bool onBack);
};

class CRatzStandUp : public CNpcSupportModule {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'RTZS'
    enum EState : int32_t { kGetUp = 5, kWriggle = 6, kRoll = 7, kStateCount = 8 };
    static constexpr float kAlignGain = 6.0f;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void EnterState(int32_t state, int32_t previous) override;
    void Manage() override;
    // States 1 and 3: on its back, waiting for the body to be turned upright.
    void WaitAnimEndB() override;
    // The side from the body: on its back (or its side) when its up axis does not point up.
    bool DetermineSide() override { return IsOnBack(); }
    void Finish() override { StandUpDone(); }

    bool IsOnBack() const;
    void WriggleStep();
    void RollStep();
    void StandUpDone();

    CRatz* ratz = nullptr;
    Mat44 rollFrame = kMat44Identity;
    float wriggleStart = -1.0f;
    float wrigglingTimeAfterKick = 3.0f;  // "WrigglingTimeAfterKick"

  private:
    CRatzPhysController* Controller() const;
    bool LayerFinished() const;
    void LeaveRopeAndWall();
};

// Registers 'RTZP' and 'RTZS' (after 'NPPR', 'NPSS' and the characters' reactions). Main thread only.
void RegisterRatzReactionClasses();
// [Debug] LogRatz: the stand-up lines.
void SetRatzReactionLogging(bool on);
