// The Ratz's locomotion on the ground ('RTSD', `CRatzGroundModule`): the standard NPC locomotion with
// three changes for a free rigid body: the Ratz turns by an angular velocity about its up axis, it moves by
// driving its body's horizontal velocity (so that it still falls freely), and beginning the module takes
// it off its rope and its wall. Threads: main thread only.
#pragma once

#include <cstdint>

#include "game/npc/behaviors/npc_standard_behavior.h"

class CRatz;
class CRatzPhysController;

class CRatzGroundModule : public CNpcStandardBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'RTSD'
    static constexpr float kArrivalTolerance = 0.01745f;

    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // The motion of this frame: the turn towards the wanted facing (always while standing), the horizontal
    // travel velocity.
    void ApplyPhysics(bool moving, bool turning) override;
    // Turns the body towards `direction` (mode 0: the short way, 1: the negative side, 2: the positive
    // side; a negative time step is the frame's). True once the facing is within the tolerance.
    virtual bool TurnTowards(const Vec4& direction, float turnSpeed, float timeStep, int32_t mode,
                             float tolerance);

    CRatz* Ratz() const;
    CRatzPhysController* Body() const;
};

void RegisterRatzGroundModuleClass();
