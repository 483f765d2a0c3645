// Small helpers of the AI layer: vectors in the AI's three-float form, a tracked position that keeps its
// previous value, a target point with its form in the navigation geometry, and a look-up in a counted
// array of values.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

struct CAiVector {
    float x = 0, y = 0, z = 0;
};

// x, y and z of a four-float vector.
void CopyToAiVector(const Vec4& from, CAiVector& to);

struct CAiTrackedPosition {
    bool positionSet = false;
    CAiVector current;
    CAiVector previous;
};

// The first call sets the flag and both positions to the point; later calls move the current position into
// the previous one and store the point as the current one.
void SetTrackedPosition(CAiTrackedPosition& object, const Vec4& point);

// The navigation geometry's form of a point (the AI middleware's conversion).
using CAiPointConversion = CAiVector (*)(const CAiVector& point);

struct CAiTargetRecord {
    CAiVector target;
    CAiVector convertedTarget;
};

// Stores the point as the target and the conversion's answer as the converted target (without a
// conversion the point itself).
void SetAiTarget(CAiTargetRecord& object, const Vec4& point, CAiPointConversion convert);

struct CAiValueArray {
    uint32_t count = 0;
    const uint32_t* values = nullptr;
};

// Whether the value is one of the array's; false for an empty array.
bool ContainsValue(const CAiValueArray& object, uint32_t value);
