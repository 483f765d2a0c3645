// The body-drag controller: while the hero drags a character's body by an arm or by the feet, its contacts
// come from a sphere round the held parts (the reference sphere), and contacts inside that sphere are the
// dragged body's own business (the contact listener the drag registers on the body drops them). The carried
// body goes on collision layer 3. The step callback runs on the thread that steps the world; everything
// else on the main thread.
#pragma once

#include <cstdint>

#include "engine/physics/queries/phys_query.h"
#include "game/hero/carry/carry_controller.h"
#include "game/hero/carry/carry_listener.h"

class CCarryPhysControllerC : public CCarryPhysController, public ICarryReference {
  public:
    static constexpr uint32_t kCarryLayerC = 3;
    // OverloadedType of a body dragged by the feet: the sphere spans both held parts.
    static constexpr int32_t kDraggedByFeet = 12;
    static constexpr float kFeetRadiusPad = 0.1f;
    static constexpr float kPartRadiusShare = 0.8f;

    ~CCarryPhysControllerC() override;

    uint32_t GetCarryLayer() const override { return kCarryLayerC; }
    // Phase 0: the reference is stale; while a carried entity is referenced and the behaviour lets it step,
    // the carry move step and the solved move (no timers, no push). Then, every phase, the base step.
    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override;
    // The reference sphere at the reference point; false while the reference cannot be set.
    bool CollectContacts(CCarryContactFilter& filter, float dt) override;

    // The sphere the drag gathers its contacts with, radius 0 until the reference is set (the drag makes it
    // when its grip starts and lets it go when it ends).
    void CreateReferenceSphere();
    void ReleaseReferenceSphere();
    // Sets the sphere once per step: the midpoint of HeldBody and HeldBody2 and half their distance plus 0.1
    // for a body dragged by the feet, else HeldBody's position and 0.8 of its box's half diagonal. False
    // without the sphere or a carried rigid-body controller.
    bool UpdateReference();
    // Within the reference sphere (its centre and radius as last set).
    bool IsInsideReference(const Vec4& point) const override;
    float ReferenceRadius() const { return referencePoint.w; }

    // The contact listener the drag registers on the dragged body once it has pointed it back here.
    CCarryPhysListenerC listener;
    kit::Shape* referenceSphere = nullptr;
    // The sphere's centre (x, y, z) and its radius (w).
    Vec4 referencePoint{0, 0, 0, 0};
    uint8_t referenceSet = 0;
    // Runs the reference sphere through the world.
    CPhysicsCastQuery query;
};
