// The progressive-mesh detail parameters of a model's owner and the frame's detail update they drive.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_node.h"

class IDisplayModel;

struct ProgressiveMeshParams {
    float maxError = 3.0f;  // "ProgressiveMeshMaxError"
    uint64_t curveId = 0;   // "ProgressiveMeshDetailCurve"
    void* curve = nullptr;
};
void ReadProgressiveMeshParams(ProgressiveMeshParams& params, const oxXMBNode& node);
// Every instance of the model with a progressive-mesh attachment gets the detail the curve gives at its
// distance from the camera (the distance from the camera to its geometry's world bounding sphere), 1.0
// without a curve, and the error threshold of the parameters. evaluate reads a bound curve at a distance.
// Returns how many instances took the detail.
using DetailCurveEvaluator = float (*)(const void* curve, float distance);
int32_t UpdateProgressiveMeshDetail(IDisplayModel& model, const ProgressiveMeshParams& params,
                                    const Vec4& camera, DetailCurveEvaluator evaluate);
