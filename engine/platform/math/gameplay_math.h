// Gameplay maths: angles, remapping, frames and turning helpers that game code calls every frame, and the
// keyed cubic curve that maps one value onto another. Plain functions on four-float vectors; dot products
// and lengths run over all four components. Helpers that move something over time take the frame's time
// step as their last argument.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"
#include "engine/platform/math/mathlib.h"

// ---- Random draws -----------------------------------------------------------------------------------

// The C runtime's draw as the game uses it: 0 to 32767 from a seedable generator of the calling thread
// (seeded 1 on every thread).
void SeedRand15(uint32_t seed);
int32_t Rand15();
// The calling thread's generator state: a caller that draws from a stream of its own seeds it with its
// state and gives the thread's back afterwards.
uint32_t Rand15State();

// ---- Scalars ----------------------------------------------------------------------------------------

// Maps x from [a, b] to [c, d]: c at a and beyond it, d at b and beyond it (a may exceed b); d when a = b
// or c = d.
float RemapClamped(float x, float a, float b, float c, float d);

// (x - a) / (b - a) clamped to [0, 1]; 1 when a = b.
float RemapToUnit(float x, float a, float b);

// acos of the dot product, 0 at or above 1 and pi at or below -1.
float SafeAcos(float x);
// asin: pi/2 at or above 1, -pi/2 at or below -1.
float SafeAsin(float x);
// The smallest whole number not below x.
double CeilF(float x);

// Real roots of a x^2 + b x + c. a = 0: -c/b twice (nothing, outputs untouched, when b = 0 too); a
// negative discriminant gives no root and both outputs 0; otherwise the smaller-sign root first,
// (-b - sqrt(D)) / 2a, then (-b + sqrt(D)) / 2a.
bool SolveQuadratic(float a, float b, float c, float& root1, float& root2);
// Real roots of a x^3 + b x^2 + c x + d (a not 0) by Cardano: 1 (all three outputs equal), 2 (a double
// root in the second and third) or 3.
int SolveCubic(float a, float b, float c, float d, float roots[3]);
// Box-Muller from two draws of Rand15.
float RandomGaussian(float mean, float sigma);
// Moves value towards target with a speed that accelerates towards maxSpeed and brakes (towards 0) once
// the target is within the braking distance 0.5 speed |speed| / braking; stops on the target.
void MoveValueWithAcceleration(float& value, float& speed, float target, float maxSpeed, float acceleration,
                               float braking, float dt);

// ---- Vectors ----------------------------------------------------------------------------------------

// Angle between two unit vectors.
float Vec4AngleBetween(const Vec4& a, const Vec4& b);

// Angle between two unit vectors, positive when axis . (b x a) > 0 (w terms included), negative otherwise.
float SignedAngleAroundAxis(const Vec4& a, const Vec4& b, const Vec4& axis);

// out = v / |v| and |v| is returned when |v| > 0.001; otherwise out = fallback and 0 is returned.
float QuatNormalizeCopy(const Vec4& v, const Vec4& fallback, Vec4& out);

// The signed angle between a and b projected on the plane of normal n (each normalised, fallback Z):
// positive when n . (a' x b'), w terms included, is positive.
float SignedAngleInPlane(const Vec4& a, const Vec4& b, const Vec4& n);
// The angle between the horizontal (x, z) parts of two unit vectors.
float HorizontalAngleBetween(const Vec4& a, const Vec4& b);
// The angle from the frame's forward row to the point, both seen from above; negative to one side
// (where forward.z dir.x - dir.z forward.x < 0).
float SignedHorizontalAngleToPoint(const Vec4& point, const Mat44& frame);
// The horizontal unit vectors (-v.z, 0, v.x, 0) and (v.z, 0, -v.x, 0); Z for a vertical v.
Vec4 HorizontalPerpendicularLeft(const Vec4& v);
Vec4 HorizontalPerpendicularRight(const Vec4& v);

// Distances over all four components; the horizontal one leaves y out.
float DistanceToPoint(const Vec4& a, const Vec4& b);
float Vec4DistanceSquared(const Vec4& a, const Vec4& b);
float HorizontalDistance(const Vec4& a, const Vec4& b);

// scale x (distance falloff from near to far) x (angle falloff from the frame's forward row, when
// useAngle and the distance factor is positive); scale itself within 0.001 of the frame's position. Not
// clamped. The direction and the distance to the point are written when asked.
float ComputeDistanceAngleFalloff(const Vec4& point, const Mat44& frame, bool useAngle, float scale,
                                  float nearDistance, float farDistance, float nearAngle, float farAngle,
                                  Vec4* direction, float* distance);

// v minus the plane's normal times v . plane (a point's signed distance when v.w = 1). One-sided, a v in
// front of the plane is copied and false returned.
bool ProjectPointOnPlane(const Vec4& v, const Vec4& plane, bool oneSided, Vec4& out);
// The same on the plane of the normal through the point.
bool ProjectOnPlaneThroughPoint(const Vec4& v, const Vec4& normal, const Vec4& point, bool oneSided,
                                Vec4& out);
// base + direction (direction . (point - base)), for a unit direction.
Vec4 ProjectPointOnLine(const Vec4& point, const Vec4& base, const Vec4& direction);
// t such that a + t (b - a) is the projection of p; not clamped.
float ProjectionParameter(const Vec4& a, const Vec4& b, const Vec4& p);
// The point projected on the line where two planes (normal, point) meet; false when they do not.
bool ProjectOnPlanesIntersection(const Vec4& point, const Vec4& normal1, const Vec4& point1,
                                 const Vec4& normal2, const Vec4& point2, Vec4& out);
// True when a and b both lie further than 0.001 from p in directions that are not within |dot| 0.999.
bool AreDirectionsDistinct(const Vec4& p, const Vec4& a, const Vec4& b);
// A unit axis perpendicular to b: a itself when it is not within |dot| 0.999 of b (true), else X, or Z
// when a is along X too (false).
bool PickNonParallelAxis(const Vec4& a, const Vec4& b, Vec4& out);

// Turns v about the axis by factor x the angle to target (factor 1 lands on the target for an axis
// perpendicular to both); true, with out = target, when v is already within 0.001 rad of it.
bool RotateTowardsByAngle(const Vec4& v, const Vec4& target, const Vec4& axis, float factor, Vec4& out);
// Turns v about the axis towards target by the angle between them, at most maxAngle.
Vec4 RotateVectorAroundAxisClamped(const Vec4& v, const Vec4& target, const Vec4& axis, float maxAngle);

// Where the segment start -> end crosses the sphere. Two crossings: the entry first, the exit second; one
// crossing (an end inside, a tangent): the first only; none for a segment inside or clear of the sphere.
// An exit exactly on the end of a segment that starts outside is not reported. A zero-length segment hits
// when it lies within 0.001 of the surface. Both points are the zero vector unless written.
bool IntersectSegmentSphere(const Vec4& start, const Vec4& end, const Vec4& centre, float radius, Vec4& first,
                            Vec4& second);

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

// BuildFrameFromAxes that still gives a frame for parallel axes: the side row is made perpendicular to
// the kept axis (PickNonParallelAxis) before the third row is built.
Mat44 BuildFrameFromAxesRobust(const Vec4& up, const Vec4& forward, const Vec4& position, bool keepForward);
// A frame at the eye whose forward row points at the target (Z when they coincide).
Mat44 BuildLookAtFrame(const Vec4& eye, const Vec4& target, const Vec4& up);
// A frame turned only about Y: up is Y, the side row normalise(Y x v) (fallback X).
Mat44 BuildFrameFromVector(const Vec4& v, const Vec4& position);
// Forward kept as row 2, row 1 = normalise(forward x hint) (fallback Y), row 0 = row 1 x row 2, at the
// origin.
Mat44 BuildFrameFromForwardAndHint(const Vec4& forward, const Vec4& hint);
// Rolls the frame about its forward row so that its up row turns towards target at speed rad/s; true
// when reached.
bool TurnFrameUpTowards(Mat44& frame, const Vec4& target, float speed, float dt);
// a for t <= 0, b for t >= 1, else the rotations slerped and the positions interpolated.
Mat44 BlendTransforms(const Mat44& a, const Mat44& b, float t);
// Turns current's rotation towards target's at 30 degrees per second; the position stays current's.
Mat44 TurnTransformTowards(const Mat44& current, const Mat44& target, float dt);
// Yaw, pitch and roll of a frame; each output is optional.
void FrameAngles(const Mat44& frame, float* yaw, float* pitch, float* roll);

// Frame whose first row follows direction: keepUp = false keeps direction exact as row 0, row 2 =
// normalise(direction x up) (fallback Z), row 1 = normalise(row 2 x row 0); keepUp = true keeps up exact
// as row 1 instead and rebuilds row 0 = normalise(row 1 x row 2). Row 3 is the position.
Mat44 BuildFrameFromAxesExt(const Vec4& direction, const Vec4& up, const Vec4& position, bool keepUp);

// ---- Boxes: x, y and z bound a box; w is carried along and counts only where said ------------------

// The box enclosing the eight corners of the box carried by the matrix (w 1).
Aabb ComputeWorldAabb(const Mat44& matrix, const Aabb& box);
// (min + max) / 2, all four components.
Vec4 Vector4Midpoint(const Aabb& box);
// Half the length of max - min, all four components.
float AabbHalfDiagonal(const Aabb& box);
// Moves every side (w too) inwards by 5 % of the extent.
void ShrinkAabbByTenPercent(Aabb& box);
// low >= box.min and high <= box.max in x, y and z (inclusive): with a box's corners, that it lies inside
// the other; with its corners swapped, that the two overlap.
bool AabbInsideAabb(const Vec4& low, const Vec4& high, const Aabb& box);
// The overlap of two boxes in x, y and z (out's w left as it was); false when they do not overlap.
bool AabbIntersect(const Aabb& a, const Aabb& b, Aabb& out);
// min <= point <= max in x, y and z.
bool PointInAabb(const Vec4& point, const Aabb& box);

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
