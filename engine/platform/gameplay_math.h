// Gameplay maths: angles, remapping, frames and turning helpers that game code calls every frame, and the
// keyed cubic curve that maps one value onto another. Plain functions on four-float vectors; dot products
// and lengths run over all four components. Helpers that move something over time take the frame's time
// step as their last argument.
#pragma once

#include <cstdint>

#include "engine/platform/mathlib.h"

// Maps x from [a, b] to [c, d]: c at a and beyond it, d at b and beyond it (a may exceed b); d when a = b
// or c = d.
float RemapClamped(float x, float a, float b, float c, float d);

// acos of the dot product, 0 at or above 1 and pi at or below -1.
float SafeAcos(float x);

// Angle between two unit vectors.
float Vec4AngleBetween(const Vec4& a, const Vec4& b);

// Angle between two unit vectors, positive when axis . (b x a) > 0 (w terms included), negative otherwise.
float SignedAngleAroundAxis(const Vec4& a, const Vec4& b, const Vec4& axis);

// out = v / |v| and |v| is returned when |v| > 0.001; otherwise out = fallback and 0 is returned.
float QuatNormalizeCopy(const Vec4& v, const Vec4& fallback, Vec4& out);

// 0 when every component of b - a is strictly within the tolerance; otherwise the sign (+1 for >= 0) of
// the first component that is not.
int CompareVector4Tolerance(const Vec4& a, const Vec4& b, float tolerance);

// True when a . (c x b), w terms included, is not positive.
bool IsOnNegativeSide(const Vec4& a, const Vec4& b, const Vec4& c);

// Direction sectors relative to a reference (forward) axis.
enum DirectionSector : int32_t {
    kSectorNone = 0,
    kSectorFront = 1,
    kSectorBack = 2,
    kSectorSideA = 3,  // the side where (reference x direction) points against up
    kSectorSideB = 4,
};

// Front within frontAngle of the reference, back beyond backAngle, else a side; a negative angle selects
// the default (pi/4 front, 3pi/4 back).
int ClassifyDirectionSector(const Vec4& direction, const Vec4& reference, float frontAngle, float backAngle,
                            const Vec4& up);
// The sector of a direction of any length with the default angles; kSectorNone when it is not longer
// than 0.001.
int ClassifyDirectionSectorDefault(const Vec4& direction, const Vec4& reference, const Vec4& up);

// Moves point towards target by speed x dt; snaps onto it and answers true when the step reaches it.
bool MoveTowards(Vec4& point, const Vec4& target, float speed, float dt);

// Turns the unit vector v towards target about the unit normal by at most speed x dt radians; answers true
// (v = target) when reached. Mode 0 turns the short way; mode 1 always turns in the positive sense about
// the normal, the long way round when the target lies behind it. A negative speed snaps at once.
bool RotateTowardsByAngleInPlane(Vec4& v, const Vec4& target, const Vec4& normal, float speed, int mode,
                                 float dt);

// Frame rows 0 side, 1 up, 2 forward, 3 position. keepForward = false: row 1 = up exactly, row 0 =
// normalise(up x forward) (fallback X), row 2 = row 0 x row 1. keepForward = true: row 2 = forward exactly,
// row 0 as before, row 1 = row 2 x row 0.
Mat44 BuildFrameFromAxes(const Vec4& up, const Vec4& forward, const Vec4& position, bool keepForward);

// Frame whose first row follows direction: keepUp = false keeps direction exact as row 0, row 2 =
// normalise(direction x up) (fallback Z), row 1 = normalise(row 2 x row 0); keepUp = true keeps up exact
// as row 1 instead and rebuilds row 0 = normalise(row 1 x row 2). Row 3 is the position.
Mat44 BuildFrameFromAxesExt(const Vec4& direction, const Vec4& up, const Vec4& position, bool keepUp);

// A key or tangent of a curve.
struct CurvePoint {
    float x, y;
};

// A float-pair array as the data stores it: the pair count (twice) and the pairs.
struct CurvePointArray {
    uint32_t count = 0;
    uint32_t capacity = 0;
    const CurvePoint* points = nullptr;
};

// A keyed cubic curve: keys ordered by x, with parallel in- and out-tangent arrays.
class CCurveKeys {
  public:
    // Index of the key that starts the segment holding x; -1 without keys.
    int FindSegment(float x) const;
    // y at x: the Hermite segment's x(t) is inverted by 32 bisection steps; the end keys' y outside.
    float EvaluateAt(float x) const;

    CurvePointArray keys;
    CurvePointArray tangentsIn;
    CurvePointArray tangentsOut;
};
