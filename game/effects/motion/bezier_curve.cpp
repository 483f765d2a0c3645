/*
 * Evaluates Bezier curves and answers questions of distance on them. Lengths are sums of chords
 * between sampled points, and ParameterAhead walks the same kind of chords to find its target.
 * ClosestParameter picks one of two searches from the shape of the control points; both work on
 * the quadratic of the first three points, even for a cubic. The binomial table serves the
 * Bernstein weights, which the quadratic tangent uses.
 */
#include "game/effects/motion/bezier_curve.h"

#include <algorithm>
#include <cmath>

namespace {

// A step of the parameter, not of distance: a whole curve is measured by about ten chords, however
// long it is.
constexpr float kArcStep = 0.1f;
constexpr float kAheadDistance = 0.5f;
constexpr int32_t kBracketIterations = 6;
// The plane search narrows its bracket by half each time; a bracket that stops narrowing (a degenerate
// curve) ends at its middle.
constexpr int32_t kPlaneIterations = 64;

float Length4(const Vec4& v) {
    return std::sqrt(Vec4Dot(v, v));
}

float Distance4(const Vec4& a, const Vec4& b) {
    return Length4(Vec4Sub(b, a));
}

Vec4 Normalized4(const Vec4& v) {
    const float length = Length4(v);
    // A vector of no length comes back unchanged, which avoids a division by zero.
    return length > 0.0f ? Vec4Scale(v, 1.0f / length) : v;
}

// A point over its fourth component (taken as 1 when it is 0), fourth component 0.
Vec4 Projected(const Vec4& v) {
    const float w = v.w != 0.0f ? v.w : 1.0f;
    return {v.x / w, v.y / w, v.z / w, 0.0f};
}

// (point - a) . (b - a) / |b - a|^2; 0 for a chord of no length.
float ProjectionRatio(const Vec4& point, const Vec4& a, const Vec4& b) {
    const Vec4 chord = Vec4Sub(b, a);
    const float squared = Vec4Dot(chord, chord);
    return squared > 0.0f ? Vec4Dot(Vec4Sub(point, a), chord) / squared : 0.0f;
}

bool Coincides(const Vec4& a, const Vec4& b) {
    const Vec4 d = Vec4Sub(a, b);
    constexpr float kSame = 0.00001f;
    return std::fabs(d.x) <= kSame && std::fabs(d.y) <= kSame && std::fabs(d.z) <= kSame &&
           std::fabs(d.w) <= kSame;
}

// The quadratic's tangent whatever the curve's kind (the searches treat every curve as that quadratic).
Vec4 QuadraticTangent(const CBezierCurve& curve, float t) {
    // Works on a copy, so the caller's curve keeps its kind.
    CBezierCurve quadratic = curve;
    quadratic.kind = CBezierCurve::kQuadratic;
    Vec4 tangent;
    Tangent(quadratic, tangent, t);
    return tangent;
}

// Looks for the parameter where the offset to the point is perpendicular to the tangent. `lo` and
// `hi` are the latest parameters whose step pointed forward and backward, `gLo` and `gHi` those
// steps; a step of 0 means that side has not been met yet.
float BracketedSearch(const CBezierCurve& curve, const Vec4& point, float tStart) {
    float lo = 0.0f, gLo = 0.0f, hi = 1.0f, gHi = 0.0f, t = tStart;
    for (int32_t i = 0; i < kBracketIterations; ++i) {
        t = std::clamp(t, lo, hi);
        const Vec4 b = EvaluateQuadratic(curve, t);
        const Vec4 tangent = QuadraticTangent(curve, t);
        const Vec4 d = Vec4Sub(point, b);
        const float dd = Vec4Dot(d, d), tt = Vec4Dot(tangent, tangent), dt = Vec4Dot(d, tangent);
        // Ends when the point is practically on the curve, the tangent vanishes, or offset and
        // tangent are nearly perpendicular. The first two tests also keep the divisions from a
        // near-zero divisor.
        if (dd < 0.001f || tt < 0.001f || std::fabs(dt) / (std::sqrt(dd) * std::sqrt(tt)) < 0.0001f) return t;
        // The parameter step suggested by the tangent: an offset of 1 along a tangent of length 2
        // gives 2 / 4 = 0.5.
        const float g = dt / tt;
        float factor = 1.0f;
        if (g > 0.0f && t >= lo) {
            // Secant correction, taken before `lo` and `gLo` are overwritten. If the step fell
            // from 0.4 at 0.2 to 0.2 at 0.3, the factor is 0.5 and the next t is 0.4, where the
            // line through both reaches zero.
            if (gLo != 0.0f && g + 0.001f < gLo) factor = (t - lo) / (gLo - g);
            lo = t, gLo = g;
            // Still pushed forward at the end of the curve, so the end itself is the answer.
            if (t >= 1.0f) return 1.0f;
        }
        if (g < 0.0f && t <= hi) {
            if (gHi != 0.0f && gHi < g - 0.001f) factor = (hi - t) / (g - gHi);
            hi = t, gHi = g;
            if (t <= 0.0f) return 0.0f;
        }
        // With one side known the move is capped at 0.1. With both, t divides the bracket by the
        // two steps: 0.3 and -0.1 put it at 0.75 of the width, and the clamp keeps it off the ends
        // so the bracket goes on shrinking.
        if (gLo == 0.0f || gHi == 0.0f)
            t += std::clamp(g * factor, -0.1f, 0.1f);
        else
            t = lo + (hi - lo) * std::clamp(gLo / (gLo - gHi), 0.1f, 0.9f);
    }
    // The last step may have left the bracket (and the curve): the answer stays on it.
    return std::clamp(t, lo, hi);
}

// Halves the range from `tStart` to 1, so it never answers with a parameter before `tStart`. The
// point's projections on the chords lo-mid and mid-hi tell which half to keep.
float PlaneSearch(const CBezierCurve& curve, const Vec4& point, float tStart) {
    float lo = tStart, hi = 1.0f, mid = tStart + (1.0f - tStart) * 0.5f;
    for (int32_t i = 0; i < kPlaneIterations; ++i) {
        const Vec4 bLo = EvaluateQuadratic(curve, lo), bMid = EvaluateQuadratic(curve, mid),
                   bHi = EvaluateQuadratic(curve, hi);
        if (Coincides(point, bLo)) return lo;
        if (Coincides(point, bMid)) return mid;
        if (Coincides(point, bHi)) return hi;
        const float r1 = ProjectionRatio(point, bLo, bMid), r2 = ProjectionRatio(point, bMid, bHi);
        // A ratio of 0 also comes from a chord of no length, so a collapsed bracket ends here too.
        if (r1 == 0.0f) return lo;
        if (r2 == 0.0f) return mid;
        // Negative means the point lies behind the middle, seen along the second chord: the first
        // half is kept.
        if (r2 < 0.0f) {
            hi = mid;
        } else if (r2 < 1.0f) {
            // Between 0 and 1 the point projects inside the second chord, so the second half is
            // kept.
            lo = mid;
        } else if (r1 > 0.0f || r2 == 1.0f) {
            return hi;
        } else if (r1 < 0.0f) {
            return lo + (hi - lo) * 0.5f;
        } else {
            break;  // not a number: the bracket's middle
        }
        const float width = hi - lo;
        // A bracket of width 1 gets here after ten halvings, at about 0.00098.
        if (width < 0.001f) return lo + width * 0.5f;
        mid = lo + width * 0.5f;
    }
    return lo + (hi - lo) * 0.5f;
}

}  // namespace

CBinomialTable::CBinomialTable() {
    // Rows must be filled in rising order, because Binomial reads the row before from this same
    // table: C(5, 2) = C(4, 1) + C(4, 2) = 4 + 6 = 10.
    for (int32_t n = 4; n <= kMaxDegree; ++n)
        for (int32_t k = 2; k <= n / 2; ++k)
            values[IndexOf(n, k)] = Binomial(n - 1, k - 1) + Binomial(n - 1, k);
}

int32_t CBinomialTable::Binomial(int32_t n, int32_t k) const {
    if (n < 0 || k < 0 || k > n) return 0;
    // Folds k into the lower half, the only one stored: C(7, 5) is read as C(7, 2).
    k = std::min(k, n - k);
    if (k == 0) return 1;
    if (k == 1) return n;
    if (n <= maxDegree) return values[IndexOf(n, k)];
    int64_t c = 1;
    // Each division is exact, since c is itself a binomial coefficient after every step: C(10, 3)
    // goes 8, 36, 120.
    for (int32_t i = 1; i <= k; ++i)
        c = c * (n - k + i) / i;
    return static_cast<int32_t>(c);
}

const CBinomialTable& BinomialTable() {
    // Built on the first call and shared by later ones.
    static const CBinomialTable table;
    return table;
}

int32_t Binomial(int32_t n, int32_t k) {
    return BinomialTable().Binomial(n, k);
}

float Bernstein(int32_t n, int32_t k, float t) {
    if (k < 0 || k > n) return 0.0f;
    return static_cast<float>(Binomial(n, k)) * std::pow(t, static_cast<float>(k)) *
           std::pow(1.0f - t, static_cast<float>(n - k));
}

// The polynomials in powers of t (the same curves as the Bernstein sums): coincident control points give
// that very point at every t, so such a curve measures exactly 0.
Vec4 EvaluateQuadratic(const CBezierCurve& curve, float t) {
    const Vec4& p0 = curve.p[0];
    // With one-dimensional points 0, 1, 0 and t = 0.5, a is 2 and b is -2, giving (2 - 1) * 0.5 =
    // 0.5.
    const Vec4 a = Vec4Scale(Vec4Sub(curve.p[1], p0), 2.0f);
    const Vec4 b = Vec4Add(Vec4Sub(p0, Vec4Scale(curve.p[1], 2.0f)), curve.p[2]);
    return Vec4Add(p0, Vec4Scale(Vec4Add(a, Vec4Scale(b, t)), t));
}

Vec4 EvaluateCubic(const CBezierCurve& curve, float t) {
    const Vec4 &p0 = curve.p[0], &p1 = curve.p[1], &p2 = curve.p[2], &p3 = curve.p[3];
    const Vec4 a = Vec4Scale(Vec4Sub(p1, p0), 3.0f);
    const Vec4 b = Vec4Scale(Vec4Add(Vec4Sub(p0, Vec4Scale(p1, 2.0f)), p2), 3.0f);
    const Vec4 c = Vec4Sub(Vec4Add(Vec4Sub(p3, Vec4Scale(p2, 3.0f)), Vec4Scale(p1, 3.0f)), p0);
    return Vec4Add(p0, Vec4Scale(Vec4Add(a, Vec4Scale(Vec4Add(b, Vec4Scale(c, t)), t)), t));
}

Vec4 Evaluate(const CBezierCurve& curve, float t) {
    return curve.kind == CBezierCurve::kCubic ? EvaluateCubic(curve, t) : EvaluateQuadratic(curve, t);
}

void DerivativeControlPoints(const CBezierCurve& curve, CBezierCurve& out) {
    // The differences are taken before `out` is written, so `out` may be the curve itself. The
    // derivative's constant factor 3 is left out; Tangent normalises the result anyway.
    const Vec4 d0 = Vec4Sub(curve.p[1], curve.p[0]), d1 = Vec4Sub(curve.p[2], curve.p[1]),
               d2 = Vec4Sub(curve.p[3], curve.p[2]);
    out.p[0] = d0, out.p[1] = d1, out.p[2] = d2;
    out.kind = CBezierCurve::kQuadratic;
}

void Tangent(const CBezierCurve& curve, Vec4& out, float t) {
    if (t == 0.0f) {
        out = Vec4Sub(curve.p[1], curve.p[0]);
        return;
    }
    if (curve.kind == CBezierCurve::kCubic) {
        CBezierCurve derivative;
        DerivativeControlPoints(curve, derivative);
        out = EvaluateQuadratic(derivative, t);
        const float length = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z);
        if (length > 0.0f) out = Vec4Scale(out, 1.0f / length);
        return;
    }
    const float b0 = Bernstein(1, 0, t), b1 = Bernstein(1, 1, t);
    // The two points that slide along P0-P1 and P1-P2 at t; the curve's tangent runs from one to
    // the other. Each is divided by its fourth component before the subtraction.
    const Vec4 q0 = Vec4Add(Vec4Scale(curve.p[0], b0), Vec4Scale(curve.p[1], b1));
    const Vec4 q1 = Vec4Add(Vec4Scale(curve.p[1], b0), Vec4Scale(curve.p[2], b1));
    out = Vec4Scale(Vec4Sub(Projected(q1), Projected(q0)), 2.0f);
}

float ArcLengthTo(const CBezierCurve& curve, float t) {
    float length = 0.0f, at = 0.0f;
    Vec4 previous = Evaluate(curve, 0.0f);
    // The tolerance drops a tiny last step left by rounding; it also makes any t below 0.001
    // measure 0. For t = 0.25 the samples are 0.1, 0.2 and 0.25.
    while (t - at >= 0.001f) {
        const float next = std::min(at + kArcStep, t);
        const Vec4 point = Evaluate(curve, next);
        length += Distance4(previous, point);
        previous = point;
        at = next;
    }
    return length;
}

float ArcLength(const CBezierCurve& curve) {
    return ArcLengthTo(curve, 1.0f);
}

float ParameterAhead(const CBezierCurve& curve, float t0) {
    const float total = ArcLength(curve);
    if (total <= 0.0f) return -1.0f;
    const float remaining = total - ArcLengthTo(curve, t0);
    if (remaining <= 0.0f) return -1.0f;
    // Scales the rest of the parameter range linearly, so the result can pass 1: with 0.25 left
    // after t0 = 0.8 it is 1.2.
    if (remaining < kAheadDistance + 0.001f) return t0 + (kAheadDistance / remaining) * (1.0f - t0);
    float sum = 0.0f, previousT = t0;
    Vec4 previous = Evaluate(curve, t0);
    while (previousT < 0.999f) {
        const float t = std::min(previousT + kArcStep, 1.0f);
        const Vec4 point = Evaluate(curve, t);
        const float d = Distance4(previous, point);
        // Interpolates inside the step that crosses the distance: with 0.4 walked and a chord of
        // 0.2 from t = 0.3 to 0.4, the answer is 0.35.
        if (sum + d > kAheadDistance) return previousT + ((kAheadDistance - sum) / d) * (t - previousT);
        sum += d;
        previous = point;
        previousT = t;
    }
    // Reached when the chords from t0 add up to no more than the distance; they sample other
    // parameters than ArcLengthTo, so the two lengths can differ slightly.
    return -1.0f;
}

// `tStart` is only a first guess for the bracketed search, which may answer with a smaller
// parameter, but a lower bound for the plane search.
float ClosestParameter(const CBezierCurve& curve, const Vec4& point, Vec4& out, float tStart) {
    const Vec4 u = Normalized4(Vec4Sub(curve.p[1], curve.p[0]));
    const Vec4 w = Normalized4(Vec4Sub(curve.p[2], curve.p[0]));
    const float c = Vec4Dot(u, w);
    // Tests whether P1 and P2 lie less than 90 degrees apart as seen from P0. Values at or beyond
    // 1 and -1 are settled without acos, which has no result when rounding carries c out of its
    // range.
    const bool bracketed = c >= 1.0f || (c > -1.0f && std::acos(c) < 1.5707964f);
    const float t = bracketed ? BracketedSearch(curve, point, tStart) : PlaneSearch(curve, point, tStart);
    out = EvaluateQuadratic(curve, t);
    return t;
}
