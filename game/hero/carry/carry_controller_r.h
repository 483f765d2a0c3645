// The rope carry's controller: while the hero holds the free end of a rope, the rope link is fastened to
// his rope anchor, a body that this controller drives to follow him every physics step. It gathers no
// contacts, so its solved move is the wanted one. The step callback runs on the thread that steps the
// world; everything else on the main thread.
#pragma once

#include <cstdint>

#include "game/hero/carry/carry_controller.h"

class CCarryPhysControllerR : public CCarryPhysController {
  public:
    // The base's, and the entity's physics controller kept as carriedController.
    void SetCarryTarget(CEntity* entity, const CHandlingMethod* method) override;
    // Every phase the base step; in phase 0 then the carry move step (always) and the anchor driven to the
    // controller's transform without the proxy's shape frame.
    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override;
    // No contacts.
    bool CollectContacts(CCarryContactFilter& filter, float dt) override;
    // The detach lets the rope go first.
    void Detach() override;

    // Fastens the link to the hero's rope anchor: the anchor placed at the controller's transform, on layer
    // 1, keyframed and in the world, the link fastened at the carry bone's world matrix with the length.
    // False (nothing held) without the ropes' service, an anchor, or when the rope refuses.
    bool AttachRope(void* link, float length);
    // The anchor given back its layer and motion and taken out of the world, the link unfastened, both and
    // the carried controller forgotten.
    void ReleaseRope();
    // Where the anchor is driven: the controller's transform without the proxy's shape frame.
    Mat44 AnchorTarget() const;

    oxPhysController* carriedController = nullptr;
    void* ropeLink = nullptr;
    oxPhysController* anchor = nullptr;
    uint32_t anchorLayer = 0;
};
