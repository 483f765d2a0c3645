// The rope carry "HHMR" (`CHeroCarryRopeBehavior`): while the hero holds the free end of a rope his main
// layer runs it. It owns a rope carry controller, which stands in for his own while the carry runs and
// drives the rope's anchor after him; the hand that holds the rope end fastens the rope to that anchor
// (hand event 7) and lets it go (event 8). The move step walks him towards the input and turns him to it,
// or backs him away without turning when the input points behind him. Main thread, except `CarryStep`,
// which the controller calls from the world's step.
#pragma once

#include <cstdint>

#include "game/hero/carry/hero_carry.h"

class CCarryPhysControllerR;

// What hand event 7 points at: the rope link to fasten to the anchor, and the rope's length.
struct CCarryRopeRecord {
    void* link = nullptr;
    float length = 0.0f;
};

class CHeroCarryRopeBehavior : public CHeroCarryBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    static constexpr float kStillStrength = 0.1f;
    static constexpr float kBackwardAngle = 2.0944f;
    static constexpr float kTurnDeadAngle = 0.01745f;

    // The animation component's read, then the rope carry controller, activated.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The family's Init with the controller made from the hero's.
    void Init() override;
    void Term() override;
    // Without a controller the carry cannot move the hero: logged, and the next Manage gives him his
    // locomotion back.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // 1: the hero's action messages to the linked entity, then the base's; 4: the lock wish alone; 7: the
    // rope fastened; 8: the rope let go; others: the base's.
    bool OnHandObjectEvent(uint32_t code, void* data) override;
    void CarryStep(const oxPhysStepInfo& step, uint32_t k, const Vec4& moveDirection,
                   float moveMagnitude) override;
    CCarryPhysController* GetController() const override { return controller; }
    CCarryPhysController* GetCarryController() const override { return controller; }

    // The rope record's link fastened to the hero's rope anchor on the controller; a rope already held is
    // let go first. False when nothing could be fastened.
    bool AttachRope(const CCarryRopeRecord& rope);
    // The anchor and the link the controller holds let go; nothing when none is held.
    void ReleaseRope();
    CCarryPhysControllerR* RopeController() const;

  protected:
    virtual CCarryPhysControllerR* MakeController();
};
