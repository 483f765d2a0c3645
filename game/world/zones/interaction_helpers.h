// Helpers of the hero's hand behaviours that live with the world's structure: the turn between two
// directions about the vertical, the eight horizontal octants around an object, a progress track along a
// length, and the body-zone weight tables of carried bodies.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

// The angle between a and b (acos of their four-component dot product; 0 at 1 or more, pi at -1 or
// less), limited to the maximum (the result is then false), negated when the turn from a to b about the
// vertical is positive (a.x b.z - b.x a.z > 0).
bool SignedAngleClamped(const Vec4& a, const Vec4& b, float maximum, float& angle);

// The horizontal unit direction of octant 1 to 8 (1 is -X, the octants following toward +Z); the zero
// vector for any other n.
Vec4 OctantDirection(int32_t n);
// The octant (1 to 8) of a horizontal unit direction.
int32_t OctantIndex(const Vec4& direction);

// A position along a source's length (its third float).
struct ProgressTrack {
    const float* source = nullptr;
    float remaining = 0.0f;
    float elapsed = 0.0f;
    float marker = -1.0f;
    float spare = 0.0f;
    float rate = 0.0f;
    uint8_t active = 0;
    uint8_t running = 0;

    // Without a source yet only the source is stored (inactive). Otherwise the track starts at fraction t
    // of the length and runs at rate r (inactive for r 0).
    void Start(const float* newSource, float t, float r);
    // elapsed / length while inactive with a source of non-zero length; 0 otherwise.
    float GetFraction() const;
};

struct BodyZoneWeight {
    uint64_t nameHash;
    float weight;
};

// "HIPS", "STOMACH", "TRUNK", "SHOULDERS": table 0 weighs each 3.0, table 1 each 1.0. Built at start-up.
void BuildBodyZoneWeights();
const BodyZoneWeight* BodyZoneWeights(int32_t table);  // 4 entries; null for a table other than 0 or 1
