// The rope link a carry fastens to the hero's rope anchor, behind the one interface the ropes implement.
// No rope implements it yet: the service is null and the rope carry gathers nothing to hold. Main thread.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class oxPhysController;
class VoskarEntity;

class ICarryRopeLinks {
  public:
    virtual ~ICarryRopeLinks() = default;
    // The hero's rope-anchor physics controller (null when he has none).
    virtual oxPhysController* HeroRopeAnchor(VoskarEntity& hero) = 0;
    // Fastens the link to the anchor at the matrix (the hold's world frame) and the length, its slack reset;
    // false when the rope refuses.
    virtual bool AttachToBody(void* link, oxPhysController& anchor, const Mat44& at, float length) = 0;
    // Unfastens the link and resets its attachment.
    virtual void Detach(void* link) = 0;
    // The world position of the link's hold.
    virtual Vec4 GetWorldPosition(const void* link) const = 0;
};

// The ropes' implementation, null until the ropes land.
ICarryRopeLinks* CarryRopeLinks();
void SetCarryRopeLinks(ICarryRopeLinks* links);
