// The entities' debris listener: told when a link of a breakable object breaks, it turns each of the
// link's two pieces that is small enough into debris (layer 7, scenery only, and the lowest collision
// quality). An entity adds it to its controller when the entity has a debris threshold above 0; the
// threshold is asked of the entity side through a hook (none set: nothing becomes debris).
#pragma once

#include <cstdint>

#include "engine/physics/controllers/phys_controller.h"

class CPhysicsDebrisListener final : public oxPhysControllerListener {
  public:
    static constexpr uint32_t kDebrisLayer = 7;

    // The squared debris threshold of the controller's owner; 0 or less: never debris.
    using ThresholdSource = float (*)(const oxPhysController& controller);
    void SetThresholdSource(ThresholdSource source) { threshold_ = source; }

    void OnLinkBroken(const oxPhysLinkEvent& event) override;
    uint32_t GetEventMask() const override { return kPhysLinkBroken; }

  private:
    ThresholdSource threshold_ = nullptr;
};
