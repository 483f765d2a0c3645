/*
 * Supplies a light's starting values, reads its colours and ShaderZ records from XMB nodes, and
 * works out how strongly it lights a point. The readers put a default in place of a missing key,
 * so callers get a filled result without checking for errors. The attenuation keeps no state: it
 * multiplies the intensity by a distance fall and, for a spot, by an angular fall, both from the
 * same linear ramp.
 */
#include "game/lighting/lights/light_params.h"

#include <cstring>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"

namespace {

constexpr float kHalfTurn = 3.1415927f;

// Full at or before the start, nothing at or past the end, linear between; an empty span is a step.
float LinearFall(float value, float start, float end) {
    // These two tests leave only start < value < end for the division, so equal bounds never
    // divide by zero.
    if (value <= start) return 1.0f;
    if (value >= end) return 0.0f;
    return (end - value) / (end - start);
}

}  // namespace

CLightParams::CLightParams() : ScriptLightParams{} {
    const Vec4 unitW = Vec4SetUnitW();
    for (float* colour : {ambient, diffuse, specular})
        std::memcpy(colour, &unitW, sizeof(float) * 4);
    intensity = 1.0f;
    distanceDropOff = 1.0f;
    distanceCutOff = 1.0f;
    // With both angles at a half turn, the widest angle an arc cosine gives, the cone dims no
    // direction.
    angleDropOff = kHalfTurn;
    angleCutOff = kHalfTurn;
}

Vec4 ReadLightColour(const oxXMBNode& node, const char* key) {
    const oxXMBNode values = node.GetChildByName(key);
    if (!values.IsArray() || values.GetArraySize() < 4) return Vec4SetUnitW();
    return {values.GetArrayItem(0).GetFloat(), values.GetArrayItem(1).GetFloat(),
            values.GetArrayItem(2).GetFloat(), values.GetArrayItem(3).GetFloat()};
}

void ReadLightShaderZParams(const oxXMBNode& node, CLightShaderZParams& out) {
    out.intensityForShaderZ = XmbReadFloat(node, "IntensityForShaderZ", 1.0f);
    out.distanceDropOffForShaderZ = XmbReadFloat(node, "DistanceDropOffForShaderZ", 30.0f);
    out.distanceCutOffForShaderZ = XmbReadFloat(node, "DistanceCutOffForShaderZ", 40.0f);
    out.angularDropOffForShaderZ = XmbReadFloat(node, "AngularDropOffForShaderZ", 1.0f);
    out.angularCutOffForShaderZ = XmbReadFloat(node, "AngularCutOffForShaderZ", 2.0f);
    out.intensity = XmbReadFloat(node, "Intensity", -1.0f);
    out.distanceDropOff = XmbReadFloat(node, "DistanceDropOff", -1.0f);
    out.distanceCutOff = XmbReadFloat(node, "DistanceCutOff", -1.0f);
    // Negative means unset, so an explicit 0 is kept; a record giving only IntensityForShaderZ 0.5
    // ends with intensity 0.5.
    if (out.intensity < 0.0f) out.intensity = out.intensityForShaderZ;
    if (out.distanceDropOff < 0.0f) out.distanceDropOff = out.distanceDropOffForShaderZ;
    if (out.distanceCutOff < 0.0f) out.distanceCutOff = out.distanceCutOffForShaderZ;
}

float EvaluateLightAttenuation(const Vec4& point, const Mat44& light, int32_t type, float intensity,
                               float distanceDropOff, float distanceCutOff, float angularDropOff,
                               float angularCutOff, float* distance) {
    if (type == 2) {
        if (distance) *distance = 0.0f;
        return intensity;
    }
    const Vec4 toPoint = Vec4SubXYZ(point, light.r[3]);
    const float length = SqrtF(Vec4DotXYZ(toPoint, toPoint));
    if (distance) *distance = length;
    // With intensity 2, drop-off 10 and cut-off 20, a point at 15 gets 2 * 0.5 = 1.
    float value = intensity * LinearFall(length, distanceDropOff, distanceCutOff);
    // At the light's own position there is no direction to measure, so the cone test is skipped
    // and its division by length avoided.
    if (type == 1 && value > 0.0f && length > 0.0f) {
        const Vec4 axis = Vec4NormalizedCopy({light.r[2].x, light.r[2].y, light.r[2].z, 0.0f});
        float cosine = Vec4DotXYZ(axis, toPoint) / length;
        // Rounding can push the cosine just past 1 or -1, where the arc cosine is undefined.
        cosine = cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine);
        value *= LinearFall(ArcCos(cosine), angularDropOff, angularCutOff);
    }
    return value;
}
