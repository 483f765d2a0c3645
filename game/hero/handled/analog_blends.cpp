/*
 * Turns stick, facing and target directions into animation blend weights. EvaluateAnalogBlend
 * keeps a smoothed direction and magnitude in CAnalogBlend between frames and spreads the
 * magnitude over a sector such as AnalogSectorFromMask builds. HeavyWalkTargets works out where
 * the quadrant weights should go, and UpdateHeavyWalkBlend steps them there, with the variable
 * list itself as its memory. SwitchSideWeights keeps no state and leaves the writing to its
 * caller.
 */
#include "game/hero/handled/analog_blends.h"

#include <cmath>
#include <cstring>

#include "game/characters/animation/anim_var_list.h"
#include "game/hero/handled/stick_gestures.h"
#include "game/objects/motions/curve.h"

namespace {

constexpr float kBlendPi = 3.14159265f;

float BlendLength4(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
}

// The angle between two horizontal directions, 0 to pi.
float BlendAngleBetween(const Vec4& a, const Vec4& b) {
    const float la = std::sqrt(a.x * a.x + a.z * a.z), lb = std::sqrt(b.x * b.x + b.z * b.z);
    // A vector without horizontal length has no direction, so it counts as aligned and the
    // division below is avoided.
    if (la <= 0.0f || lb <= 0.0f) return 0.0f;
    float c = (a.x * b.x + a.z * b.z) / (la * lb);
    // Rounding can push the cosine just past 1, where acos would return NaN.
    c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
    return std::acos(c);
}

Vec4 BlendTurnAboutVertical(const Vec4& v, float angle) {
    // Positive angles turn +z towards +x, as the cross term s.z*u.x - s.x*u.z measures.
    const float c = std::cos(angle), s = std::sin(angle);
    return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c, 0.0f};
}

float ReadBlendWeight(const CAnimVarList& list, const char* name, float fallback) {
    const CAnimVar* var = list.Find(name);
    // Only a variable of type 3 is read as a float, from the bits of its first word; anything else
    // gives the fallback.
    if (!var || var->current.type != 3) return fallback;
    float value = 0.0f;
    std::memcpy(&value, &var->current.words[0], sizeof value);
    return value;
}

}  // namespace

// Subdivision k is written under index 1 + k, so the order here is part of the contract.
const char* const kAnalogBlendNames[kAnalogBlendVariables] = {
    "$_RightBlendAnalogCenter",   "$_RightBlendAnalogSubdiv0", "$_RightBlendAnalogSubdiv1",
    "$_RightBlendAnalogSubdiv2",  "$_RightBlendAnalogSubdiv3", "$_RightBlendAnalogSubdiv4",
    "$_RightBlendAnalogSubdiv5",  "$_RightBlendAnalogSubdiv6", "$_RightBlendAnalogSubdiv7",
    "$_RightBlendAnalogSubdiv8",  "$_RightBlendAnalogSubdiv9", "$_RightBlendAnalogSubdiv10",
    "$_RightBlendAnalogSubdiv11",
};
const char* const kHeavyWalkBlendNames[8] = {
    "$_MainBlendHeavyWalkFront",   "$_MainBlendHeavyWalkLeft",     "$_MainBlendHeavyWalkBack",
    "$_MainBlendHeavyWalkRight",   "$_MainBlendHeavyWalkFrontAlt", "$_MainBlendHeavyWalkLeftAlt",
    "$_MainBlendHeavyWalkBackAlt", "$_MainBlendHeavyWalkRightAlt",
};
// The right-hand names come first, to match the offsets 0 and 3 in SwitchSideWeights.
const char* const kSwitchSideBlendNames[6] = {
    "$_RightBlendSwitchRightFront", "$_RightBlendSwitchRightRight", "$_RightBlendSwitchRightBack",
    "$_RightBlendSwitchLeftFront",  "$_RightBlendSwitchLeftLeft",   "$_RightBlendSwitchLeftBack",
};

CAnalogSector AnalogSectorFromMask(uint32_t mask) {
    CAnalogSector sector;
    int32_t count = 0, rotations = 0;
    float angle = 0.0f;
    Vec4 direction = kVec4Zero;
    if ((mask & 0xFF) == 0 || !IsContiguousOctantMask(mask & 0xFF, count, rotations) ||
        !OctantMaskCentre(mask & 0xFF, angle, direction))
        return sector;
    sector.reference = {direction.x, 0.0f, direction.z, 0.0f};
    // Three octants give 3 * 22.5 = 67.5 degrees either side of the centre; all eight give pi.
    sector.halfWidth = static_cast<float>(count) * (kBlendPi / 8.0f);
    return sector;
}

bool EvaluateAnalogBlend(CAnalogBlend& blend, CAnimVarList* list, const CAnalogBlendInput& in,
                         const CAnalogSector& sector) {
    if (in.count < 1 || in.count > kAnalogBlendVariables) return false;
    float m = BlendLength4(in.stick);
    const bool zero = m <= 0.0001f;
    Vec4 u = {0, 0, 1, 0};
    if (zero)
        m = 0.0f;
    else
        u = {in.stick.x / m, in.stick.y / m, in.stick.z / m, in.stick.w / m};
    if (!in.immediate) {
        // With the stick released the smoothed direction stays put, so the weights fade along the
        // last heading while the magnitude falls.
        if (!zero) {
            const Vec4& s = blend.smoothed;
            const float sign = (s.z * u.x - s.x * u.z) < 0.0f ? -1.0f : 1.0f;
            const float a = BlendAngleBetween(s, u);
            // The turn slows as the gap closes. At 90 degrees f is 0.5, so without a curve a
            // turnRate of 10 over 0.02 s turns 0.1 rad.
            float f = a <= 0.0f ? 0.0f : (a >= kBlendPi ? 1.0f : a / kBlendPi);
            if (in.inertia) f = in.inertia->EvaluateAt(f);
            float turn = f * in.turnRate * in.frameTime;
            // Stops at the stick's direction; a longer step would swing past it and back.
            if (turn > a) turn = a;
            blend.smoothed = BlendTurnAboutVertical(blend.smoothed, sign * turn);
            blend.target = u;
        }
        float& M = blend.magnitude;
        if (M <= m) {
            M += in.frameTime * in.riseRate;
            if (M > m) M = m;
        } else {
            M -= in.frameTime * in.fallRate;
            if (M < m) M = m;
        }
        if (zero) blend.target = {0, 0, 1, 0};
        blend.rawMagnitude = m;
    } else {
        // Immediate mode skips the smoothing: the state jumps to the stick, or keeps its direction
        // at magnitude 0 when the stick is released.
        if (!zero) {
            blend.smoothed = u;
            blend.magnitude = m;
        } else {
            blend.magnitude = 0.0f;
        }
        blend.target = blend.smoothed;
        blend.rawMagnitude = blend.magnitude;
    }
    // Where the smoothed direction lies in the sector: alpha in [0, 2S].
    const float S = sector.halfWidth > 0.0f ? sector.halfWidth : kBlendPi;
    const Vec4& r = sector.reference;
    const Vec4& s = blend.smoothed;
    float angle = BlendAngleBetween(r, s);
    // The angle is signed, positive from the reference towards the same side as a positive turn
    // above.
    if ((r.z * s.x - r.x * s.z) < 0.0f) angle = -angle;
    bool inside = angle >= -S && angle <= S;
    const float clamped = angle < -S ? -S : (angle > S ? S : angle);
    const float alpha = clamped + S;
    if (m < 0.1f && blend.magnitude < 0.1f) inside = false;
    const int32_t N = in.count - 1;
    for (float& w : blend.subdivisions)
        w = 0.0f;
    if (N > 0) {
        // The sector is cut into N equal steps. With N = 4, S = pi/2 and alpha = 3pi/8, x is 1.5,
        // so subdivisions 1 and 2 get half each.
        const float x = static_cast<float>(N) * alpha / (2.0f * S);
        int32_t i = static_cast<int32_t>(std::floor(x));
        if (i < 0) i = 0;
        if (i >= N) {
            blend.subdivisions[N - 1] = 1.0f;
        } else {
            const int32_t j = (i + 1) % N;
            const float t = x - static_cast<float>(i);
            blend.subdivisions[i] = 1.0f - t;
            // Added rather than assigned because with N = 1 both indices are 0, and 1 - t plus t
            // must give 1.
            blend.subdivisions[j] += t;
        }
        for (int32_t k = 0; k < N; ++k)
            blend.subdivisions[k] *= blend.magnitude;
    }
    // The scaled subdivisions sum to the magnitude, so with N above 0 the centre brings the total
    // to 1.
    blend.centre = 1.0f - blend.magnitude;
    if (list) {
        list->SetFloat(kAnalogBlendNames[0], blend.centre);
        for (int32_t k = 0; k < N; ++k)
            list->SetFloat(kAnalogBlendNames[1 + k], blend.subdivisions[k]);
    }
    return inside;
}

void ResetAnalogBlend(CAnimVarList& list) {
    for (int32_t k = 0; k < kAnalogBlendVariables; ++k)
        list.SetFloat(kAnalogBlendNames[k], k == 0 ? 1.0f : 0.0f);
}

void ResetHeavyWalkBlend(CAnimVarList& list) {
    for (int32_t k = 0; k < 8; ++k)
        list.SetFloat(kHeavyWalkBlendNames[k], k == 0 ? 1.0f : 0.0f);
}

void HeavyWalkTargets(const Vec4& stick, const Vec4& facing, float (&out)[8]) {
    for (float& w : out)
        w = 0.0f;
    float angle = BlendAngleBetween(stick, facing);
    // A cross product of exactly 0 takes this branch too: 0 stays 0, and -pi becomes pi on the
    // next line.
    if (!(facing.z * stick.x - facing.x * stick.z > 0.0f)) angle = -angle;
    if (angle < 0.0f) angle += 2.0f * kBlendPi;
    // Measured in quarter turns: a stick 45 degrees from the facing gives 0.5, so quadrants 0 and
    // 1 share the weight equally.
    const float a = angle * 2.0f / kBlendPi;
    int32_t q = static_cast<int32_t>(std::floor(a));
    float t = a - static_cast<float>(q);
    // A tiny negative angle plus 2 pi can round to a full turn, which is quadrant 0 again.
    if (q >= 4) q = 0, t = 0.0f;
    if (q < 0) q = 0;
    out[q] = 1.0f - t;
    out[(q + 1) % 4] += t;
}

void UpdateHeavyWalkBlend(CAnimVarList& list, const float (&targets)[8], float frameTime) {
    // A full change from 0 to 1 takes a sixth of a second; at 60 frames a second the step is 0.1.
    const float step = 6.0f * frameTime;
    for (int32_t k = 0; k < 8; ++k) {
        float w = ReadBlendWeight(list, kHeavyWalkBlendNames[k], k == 0 ? 1.0f : 0.0f);
        if (w < targets[k]) {
            w += step;
            if (w > targets[k]) w = targets[k];
        } else if (w > targets[k]) {
            w -= step;
            if (w < targets[k]) w = targets[k];
        }
        list.SetFloat(kHeavyWalkBlendNames[k], w);
    }
}

bool SwitchSideWeights(const Vec4& heroPosition, const Vec4& facing, const Vec4& target, float (&out)[6],
                       bool& rightSide) {
    Vec4 d = {target.x - heroPosition.x, 0.0f, target.z - heroPosition.z, 0.0f};
    const float length = std::sqrt(d.x * d.x + d.z * d.z);
    // A target on top of the hero has no direction and counts as straight ahead.
    if (length <= 0.001f)
        d = {facing.x, 0.0f, facing.z, 0.0f};
    else
        d = {d.x / length, 0.0f, d.z / length, 0.0f};
    const Vec4& F = facing;
    rightSide = !(F.z * d.x - d.z * F.x > 0.0f);
    const int32_t offset = rightSide ? 0 : 3;
    // This is the cosine only if the facing has unit length in the horizontal plane.
    const float c = d.x * F.x + d.z * F.z;
    const float phi = c >= 1.0f ? 0.0f : (c <= -1.0f ? kBlendPi : std::acos(c));
    // At 45 degrees x is 0.5 and front and side share equally; at 135 degrees it is 1.5 and side
    // and back do.
    const float x = 2.0f * phi / kBlendPi;
    const int32_t k = static_cast<int32_t>(std::floor(x));
    // Reached at phi = pi, where there is no further weight to blend towards. `out` is left
    // untouched, though `rightSide` is already set.
    if (k >= 2) return false;
    float w = x - static_cast<float>(k);
    w = w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w);
    for (float& v : out)
        v = 0.0f;
    out[k + offset] = 1.0f - w;
    out[k + offset + 1] = w;
    return true;
}
