// The physics side of the entity base's message handlers: a hit's impulse reaches the struck body
// through the rigid-body kit. Installed by the game's start-up with the object model's other parts.
#pragma once

#include <cstdint>

#include "game/objects/entities/entity_parts.h"

class CPhysicsEntityParts : public CEntityParts {
  public:
    // True when the body is a rigid controller over a system of bodies and one of them is named by the
    // part id (a single body has no named parts).
    bool BodyHasPart(oxPhysController* body, uint64_t partId) override;
    // The impulse (x, y, z; w is its length and is not applied) on the named part, or the root body for
    // part 0, at the point when there is one; a body that is not a rigid controller takes none.
    void ApplyImpulse(oxPhysController* body, const Vec4& impulse, const Vec4* point,
                      uint64_t partId) override;
};

// Makes the physics parts the entity base's parts; Remove puts the default back. Main thread only, at
// start-up and shutdown, while no message is dispatched.
void InstallPhysicsEntityParts();
void RemovePhysicsEntityParts();
