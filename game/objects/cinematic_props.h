// What a cinematic keeps per entity and view while it has the entity, and the per-frame props and
// effect events it plays on it.
#pragma once

#include <cstdint>

#include "engine/platform/mathlib.h"
#include "game/objects/weak_ref.h"

class CBehavior;

class CCinEntityState {
  public:
    uint8_t active = 0;  // 1 while the view is in use
};
