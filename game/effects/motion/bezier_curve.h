// Bezier curves of 4-float control points, quadratic or cubic, for creature moves along ropes and walls:
// evaluation, tangent, arc length by fixed steps of the parameter, the parameter half a unit of arc ahead
// and the parameter closest to a point. Every distance uses all four components. A table of binomial
// coefficients gives Bernstein polynomials up to degree 9.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CBezierCurve {
  public:
    enum EKind : uint32_t { kQuadratic = 0, kCubic = 1 };

    uint32_t kind = kQuadratic;
    Vec4 p[4] = {};  // P3 is not used by the quadratic
};

// The binomial coefficients C(n, k) for n up to 9: those of k from 2 to n / 2 for n from 4 to 9 are kept,
// built each from the row before; the rest follow from symmetry, C(n, 0) = 1 and C(n, 1) = n.
class CBinomialTable {
  public:
    static constexpr int32_t kMaxDegree = 9;
    static constexpr int32_t kEntries = 12;

    CBinomialTable();
    // C(n, k); 0 for k outside 0..n. Beyond the table's degree it is computed.
    int32_t Binomial(int32_t n, int32_t k) const;
    // Where C(n, k) is kept, for 4 <= n <= 9 and 2 <= k <= n / 2.
    static int32_t IndexOf(int32_t n, int32_t k) { return (n - 3) * (n - 3) / 4 + k - 2; }

    int32_t maxDegree = kMaxDegree;
    int32_t values[kEntries] = {};
};

const CBinomialTable& BinomialTable();
int32_t Binomial(int32_t n, int32_t k);
// C(n, k) t^k (1 - t)^(n - k); 0 for k outside 0..n.
float Bernstein(int32_t n, int32_t k, float t);

Vec4 EvaluateQuadratic(const CBezierCurve& curve, float t);
Vec4 EvaluateCubic(const CBezierCurve& curve, float t);
// The evaluation of the curve's kind.
Vec4 Evaluate(const CBezierCurve& curve, float t);
// The control points of the derivative: P1 - P0, P2 - P1, P3 - P2, as a quadratic.
void DerivativeControlPoints(const CBezierCurve& curve, CBezierCurve& out);
// At t = 0, P1 - P0. A cubic's tangent is normalised over its first three components; a quadratic's is
// the derivative itself, with fourth component 0.
void Tangent(const CBezierCurve& curve, Vec4& out, float t);
// The length of the polyline through the curve at t = 0, 0.1, ... 1.
float ArcLength(const CBezierCurve& curve);
// The same up to t (the last step shortened to end there).
float ArcLengthTo(const CBezierCurve& curve, float t);
// The parameter 0.5 units of arc beyond t0; -1 when the curve has no length or none is left after t0.
float ParameterAhead(const CBezierCurve& curve, float t0);
// The parameter of the curve (taken as the quadratic of P0, P1, P2) closest to the point, searched from
// tStart, with the curve's point there in `out`.
float ClosestParameter(const CBezierCurve& curve, const Vec4& point, Vec4& out, float tStart);
