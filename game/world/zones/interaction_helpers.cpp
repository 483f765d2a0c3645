/*
 * Computes angles and octants from directions, starts and reads a progress track, and keeps two
 * weight tables that hold zeros until BuildBodyZoneWeights fills them.
 */
#include "game/world/zones/interaction_helpers.h"

#include <cmath>

#include "game/objects/hashes.h"

namespace {

BodyZoneWeight s_heavyZones[4] = {};
BodyZoneWeight s_lightZones[4] = {};

float ClampedArcCos(float c) {
    // Rounding can take the dot product of unit vectors slightly outside [-1, 1], where acos gives
    // NaN.
    if (c >= 1.0f) return 0.0f;
    if (c <= -1.0f) return kPi;
    return std::acos(c);
}

}  // namespace

bool SignedAngleClamped(const Vec4& a, const Vec4& b, float maximum, float& angle) {
    angle = ClampedArcCos(Vec4Dot(a, b));
    bool within = true;
    if (angle > maximum) {
        angle = maximum;
        within = false;
    }
    // The sign comes after the limit, so the maximum bounds the size of the turn either way: 2
    // with a maximum of 1 gives 1 or -1.
    if (a.x * b.z - b.x * a.z > 0.0f) angle = -angle;
    return within;
}

Vec4 OctantDirection(int32_t n) {
    constexpr float h = 0.70710677f;
    static const Vec4 kOctants[8] = {{-1, 0, 0, 0}, {-h, 0, h, 0}, {0, 0, 1, 0},  {h, 0, h, 0},
                                     {1, 0, 0, 0},  {h, 0, -h, 0}, {0, 0, -1, 0}, {-h, 0, -h, 0}};
    return n >= 1 && n <= 8 ? kOctants[n - 1] : Vec4{0, 0, 0, 0};
}

int32_t OctantIndex(const Vec4& direction) {
    float a = ClampedArcCos(-direction.x);
    // acos covers half a turn only, so the side of z picks the other half. Direction +Z gives pi /
    // 2, then 2 after scaling, hence octant 3.
    if (direction.z < 0.0f) a = 2.0f * kPi - a;
    return int32_t(std::floor(a * 4.0f / kPi)) + 1;
}

void ProgressTrack::Start(const float* newSource, float t, float r) {
    if (!source) {
        source = newSource;
        active = running = 0;
        return;
    }
    const float length = newSource ? newSource[2] : 0.0f;
    // Length 10 with t 0.25 leaves 7.5 remaining and 2.5 elapsed.
    remaining = length * (1.0f - t);
    elapsed = length * t;
    marker = -1.0f;
    spare = 0.0f;
    rate = r;
    active = running = r != 0.0f ? 1 : 0;
    source = newSource;
}

float ProgressTrack::GetFraction() const {
    if (active || !source || source[2] == 0.0f) return 0.0f;
    return elapsed / source[2];
}

void BuildBodyZoneWeights() {
    const char* const names[4] = {"HIPS", "STOMACH", "TRUNK", "SHOULDERS"};
    for (int i = 0; i < 4; ++i) {
        s_heavyZones[i] = {HashString(names[i]), 3.0f};
        s_lightZones[i] = {HashString(names[i]), 1.0f};
    }
}

const BodyZoneWeight* BodyZoneWeights(int32_t table) {
    if (table == 0) return s_heavyZones;
    if (table == 1) return s_lightZones;
    return nullptr;
}
