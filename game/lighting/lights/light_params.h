// The parameter block of a light entity, the ShaderZ records a light carries, the counted list of
// material modifiers that follow a light's intensity, and the attenuation of a light at a point.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/objects/entities/entity_script_views.h"

class CResourceBank;
class oxXMBNode;

// The colours and ranges of a light. Scripts change them through the same layout (ScriptLightParams);
// the Phong pair reaches the render light only with the light's custom-Phong bit.
struct CLightParams : ScriptLightParams {
    CLightParams();
    float customPhongFactor = 1.0f;
    float customPhongShift = 0.0f;
};

// One record of "ShaderZInteractionWhenTaken".
struct CLightShaderZParams {
    float intensityForShaderZ = 1.0f;
    float distanceDropOffForShaderZ = 30.0f;
    float distanceCutOffForShaderZ = 40.0f;
    float angularDropOffForShaderZ = 1.0f;
    float angularCutOffForShaderZ = 2.0f;
    float intensity = -1.0f;
    float distanceDropOff = -1.0f;
    float distanceCutOff = -1.0f;
};
// Reads the record's keys; a negative intensity or distance takes the matching ShaderZ value.
void ReadLightShaderZParams(const oxXMBNode& node, CLightShaderZParams& out);

// The light's own ShaderZ values (their defaults differ from a record's).
struct CLightShaderZValues {
    float intensity = 1.0f;
    float distanceDropOff = 1.0f;
    float distanceCutOff = 1.0f;
    float angularDropOff = 3.1415927f;
    float angularCutOff = 3.1415927f;
};

// Reads a 4-float vector; a missing or short vector reads (0, 0, 0, 1).
Vec4 ReadLightColour(const oxXMBNode& node, const char* key);

// The attenuated intensity of a light at the point, and the distance to it. Point and spot lights fall
// linearly from full at the drop-off distance to nothing at the cut-off; a spot also from its drop-off
// half-angle to its cut-off half-angle about its forward axis (the matrix's Z row). A directional light
// lights everything at its intensity (distance 0).
float EvaluateLightAttenuation(const Vec4& point, const Mat44& light, int32_t type, float intensity,
                               float distanceDropOff, float distanceCutOff, float angularDropOff,
                               float angularCutOff, float* distance);
