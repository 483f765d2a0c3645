// The hit description: what a hit does to the entity it strikes. Carried by hit messages, hit ranges
// and the fight rules.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

struct CDamageDesc {
    float damageValue = 0.0f;
    int32_t damageType = 0;
    int32_t hitType = 0;
    Quat fixedOrientation = {0, 0, 0, -1};
    int32_t additionalDamageType = 0;
    float effectIntensity = -1.0f;  // -1: the impact effect's own intensity
};
