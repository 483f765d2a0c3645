#include "game/effects/rain/rain_param_block.h"

#include <algorithm>
#include <cmath>
#include <limits>

CRainParamBlock::CRainParamBlock() : oxGfxValueBlock(kTag, kColourWord + 4) {}

void CRainParamBlock::SetColour(const Vec4& colour) {
    SetFloat(kColourWord + 0, colour.x);
    SetFloat(kColourWord + 1, colour.y);
    SetFloat(kColourWord + 2, colour.z);
    SetFloat(kColourWord + 3, colour.w);
}

void CRainParamBlock::SetClipping(float nearDistance, float farDistance) {
    SetFloat(kNearWord, nearDistance);
    SetFloat(kFarWord, farDistance);
}

void CRainParamBlock::Publish() {
    oxGfxValueBlock::Publish();
    committedLights_ = lights_;
}

Vec4 CRainParamBlock::CommittedColour() const {
    return {Float(kColourWord + 0), Float(kColourWord + 1), Float(kColourWord + 2), Float(kColourWord + 3)};
}

float RainTiltAngle(float speed, bool driving, float limitDegrees) {
    const float full = driving ? kRainFullTiltSpeedDriving : kRainFullTiltSpeedOnFoot;
    float angle;
    if (!(speed > -full)) {
        // NaN lands here too: a speed that cannot be read leans nowhere past the limit.
        angle = std::isnan(speed) ? 0.0f : -kPi / 2.0f;
    } else if (speed >= full) {
        angle = kPi / 2.0f;
    } else {
        angle = (speed + full) * kPi / (2.0f * full) - kPi / 2.0f;
    }
    const float limit = std::fabs(limitDegrees) * 0.0174533f;
    return std::clamp(angle, -limit, limit);
}

namespace {

// Distance along dir from p (inside the box) to where it leaves the box.
float ExitDistance(const Aabb& box, const float p[3], const float dir[3]) {
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    float best = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 3; ++i) {
        if (dir[i] > 0.0f) best = std::min(best, (hi[i] - p[i]) / dir[i]);
        if (dir[i] < 0.0f) best = std::min(best, (lo[i] - p[i]) / dir[i]);
    }
    return best;
}

}  // namespace

float RainFadeDistance(const Aabb* area, const Vec4& cameraPosition, const Vec4& viewDirection,
                       float fadeDepth) {
    if (!area) return fadeDepth;
    const float p[3] = {cameraPosition.x, cameraPosition.y, cameraPosition.z};
    const float lo[3] = {area->min.x, area->min.y, area->min.z};
    const float hi[3] = {area->max.x, area->max.y, area->max.z};
    for (int i = 0; i < 3; ++i) {
        if (!(p[i] >= lo[i] && p[i] <= hi[i])) return 0.0f;
    }
    float dir[3] = {viewDirection.x, viewDirection.y, viewDirection.z};
    const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    // No line of sight, no face to leave the box by: as deep as it gets.
    if (!(length > kEps1)) return fadeDepth;
    for (float& c : dir)
        c /= length;
    const float back[3] = {-dir[0], -dir[1], -dir[2]};
    // From inside, both exits lie within the box's diagonal: the line of sight's own length needs no cap.
    const float f = std::min(ExitDistance(*area, p, dir), ExitDistance(*area, p, back));
    return std::min(f, fadeDepth);
}

Vec4 RainFadeColour(const Vec4& start, const Vec4& end, float distance, float fadeDepth) {
    if (!(fadeDepth > 0.0f)) return end;
    const float r = distance / fadeDepth;
    if (!(r > 0.0f)) return start;
    if (r >= 1.0f) return end;
    return {start.x + (end.x - start.x) * r, start.y + (end.y - start.y) * r, start.z + (end.z - start.z) * r,
            start.w + (end.w - start.w) * r};
}
