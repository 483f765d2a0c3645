// "HSTM" (`CHeroLockOnBehavior`): keeps the hero turned towards a locked target, or towards an aim point,
// while he moves. The carry behaviours run it as the sub-behaviour of their locked-on state and set its
// mode bits. Each frame it turns the move input into a linear velocity, computes the turn rate that brings
// the facing onto the aim, sets both on the hero's controller, picks one of five movement states from the
// direction of motion, and drops a target that stays too far for too long. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/hero/base/hero_behavior.h"

class VoskarEntity;

struct CHeroLockOnSetup {
    float cancelLockDist = 6.0f;
    float cancelLockTimeOut = 2.0f;
    float maxAngularSpeed = 2.0f;
    float maxLinearSpeed = 2.0f;
};

class CHeroLockOnBehavior : public CHeroMainBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    enum : uint32_t {
        kEngaged = 1u << 0,
        kHold = 1u << 1,
        kTargetMode = 1u << 2,
        kDirectionStates = 1u << 4,
        kUseDesiredVelocity = 1u << 5,
    };
    enum : int32_t { kIdle = 0, kForward = 1, kSide = 2, kBackward = 3, kOtherSide = 4, kStateCount = 5 };

    // The base's load, then "DefaultSetup"'s four keys; no target.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // Engaged and holding, velocities zero, state 0, the setup's speeds, direction states only.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // Disengages and stops the hero's controller (angular first, then linear).
    void End(CBehavior* next) override;
    void Manage() override;
    const char* HeroStateName(int32_t s) const override;

    // The frame's work after the base's Manage: engage, follow the fight lock's target, steer, choose the
    // state, check the cancel distance.
    void Step(float dt);
    // The hero's move direction x curLinearSpeed x his move magnitude.
    Vec4 DesiredVelocity() const;
    void Steer(float dt);
    void ChooseDirectionState();
    void CheckCancel(float dt);

    uint32_t modeFlags = 0;
    CHeroLockOnSetup setup;
    CEntity* target = nullptr;
    Vec4 aimPoint{0, 0, 0, 1};
    Vec4 linearVelocity{0, 0, 0, 0};
    Vec4 angularVelocity{0, 0, 0, 0};
    float curAngularSpeed = 2.0f;
    float curLinearSpeed = 2.0f;
    float cancelTimer = 0.0f;
    // The target CheckCancel last dropped; only compared, never read through.
    const CEntity* droppedTarget = nullptr;

  private:
    // The squared distance (four components) from the hero to the entity exceeds cancelLockDist squared.
    bool FartherThanCancel(const CEntity& entity) const;
};

// The turn rate about the vertical that brings a facing a radians off the aim onto it over the frame:
// f = |a| / 4 up to pi/2, w = sin f * a / dt clamped to +-maxSpeed; none for a frame of 0.001 s or less.
float LockOnTurnRate(float a, float dt, float maxSpeed);
// The movement state (0 to 4) for the yaw b (radians, any sign) from the facing to the direction of
// motion; a value above 2 pi gives -1 (no change).
int32_t LockOnDirectionState(float b);

// Registers "HSTM".
void RegisterHeroLockOnBehavior();
