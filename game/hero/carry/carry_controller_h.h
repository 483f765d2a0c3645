// The heavy carry's controller: while the hero pushes, pulls or turns a heavy body with both hands, its
// contacts come from a box the size of the carried body placed on that body's frame, and the carried body's
// damping is raised (0.99 linear, 0.9 angular at least) while the hands hold it on the ground. The step
// callback runs on the thread that steps the world; everything else on the main thread.
#pragma once

#include <cstdint>

#include "engine/physics/queries/phys_query.h"
#include "game/hero/carry/carry_controller.h"

class oxPhysControllerPureDyn;

class CCarryPhysControllerH : public CCarryPhysController {
  public:
    static constexpr float kRaisedLinearDamping = 0.99f;
    static constexpr float kRaisedAngularDamping = 0.9f;
    static constexpr float kQueryConvexRadius = 0.05f;

    ~CCarryPhysControllerH() override;

    // Phase 0: the carry move step while a carried entity is referenced and the behaviour lets it step;
    // then, every phase, the base step.
    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override;
    // The base's, then with a carried rigid body and a handling method: its damping saved and raised, and
    // the box query made to the held part's bounds.
    void TakeOver() override;
    // The damping given back and the box let go, then the base's.
    void HandBack() override;
    // The box query placed at queryFrame on the behaviour's aligned carry frame (the identity without a
    // behaviour); false without a box.
    bool CollectContacts(CCarryContactFilter& filter, float dt) override;

    // The carried body's damping: the larger of the saved values and 0.99 / 0.9.
    void RaiseCarriedDamping();
    // The carried body's damping back to the values TakeOver saved.
    void RestoreCarriedDamping();
    // The carried entity's controller when it is a rigid-body controller.
    oxPhysControllerPureDyn* CarriedRigid() const;

    // The box (its shape is the controller's) that the contacts are gathered with; no shape outside a carry.
    CPhysicsCastQuery query;
    Mat44 queryFrame = kMat44Identity;  // the box's centre in the held part's frame
    float savedLinearDamping = 0.0f;
    float savedAngularDamping = 0.0f;
    // TakeOver took the damping values: only then are they given back.
    uint8_t dampingSaved = 0;

  private:
    void MakeQuery(const oxPhysControllerPureDyn& body);
    void ReleaseQuery();
};
