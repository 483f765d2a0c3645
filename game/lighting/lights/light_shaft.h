// A spot light's shaft parameters ("LightShaft"): the volumetric beam the render library's light-shaft
// pipeline draws from the values the light entity copies into its render light. One block per light at
// most, in the owner bank's arena.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/resources/ref_lists.h"

class CResourceBank;
class oxGfxMaterial;
class oxXMBNode;

// The first bound material of a material reference list: its material kinds (1669, then the graphics
// objects of 1670) in list order; null when none is bound.
oxGfxMaterial* FirstBoundMaterial(const ResourceRefList& list);

struct CLightShaftParams {
    int32_t rtResolution = 0;                        // "RTResolution"
    int32_t useCustomColor = 0;                      // "UseCustomColor"
    Vec4 shaftColor = {0, 0, 0, 1};                  // "ShaftColor"
    int32_t minNbSlices = 20;                        // "MinNbSlices"
    int32_t maxNbSlices = 50;                        // "MaxNbSlices", at least 1
    float nearRatio = 0.2f;                          // "NearRatio"
    float farRatio = 0.5f;                           // "FarRatio"
    float angleRatio = 1.0f;                         // "AngleRatio"
    int32_t useAngleRatioInProjective = 0;           // "UseAngleRatioInProjective"
    float maxAlphaFactor = 1.0f;                     // "MaxAlphaFactor"
    float minDistance = 1.0f;                        // "MinDistance"
    float maxDistance = 10.0f;                       // "MaxDistance"
    float minCoverage = 20.0f;                       // "MinCoverage"
    float maxCoverage = 80.0f;                       // "MaxCoverage"
    float speedPlaneRU = 0.0f, speedPlaneRV = 0.0f;  // "SpeedPlaneRU", "SpeedPlaneRV"
    float speedPlaneGU = 0.0f, speedPlaneGV = 0.0f;  // "SpeedPlaneGU", "SpeedPlaneGV"
    ResourceRefList material;                        // "Material", owned by the light's bank

    // The render light's alpha factor: "MaxAlphaFactor" / sqrt("MaxNbSlices" x 0.01).
    float AlphaFactor() const;
    // The first bound material of "Material"; null when none is bound.
    oxGfxMaterial* BoundMaterial() const { return FirstBoundMaterial(material); }
};

// A block read from element 0 of the "LightShaft" array, in the owner's arena; null for no array, an
// empty one, or an arena without room (the light then has no shaft).
CLightShaftParams* ReadLightShaft(CResourceBank* owner, const oxXMBNode& node);
// The keys of the block, each with its default when absent. A "MaxNbSlices" below 1 would divide the
// alpha factor by zero: it is read as 1, with an error logged.
void ReadLightShaftParams(CLightShaftParams& block, CResourceBank* owner, const oxXMBNode& node);
