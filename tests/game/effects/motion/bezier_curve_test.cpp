// Bezier curves: evaluation, tangents, arc lengths and the parameter ahead, both closest-parameter
// searches, and the binomial table.
#include "game/effects/motion/bezier_curve.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

CBezierCurve Quadratic(Vec4 p0, Vec4 p1, Vec4 p2) {
    CBezierCurve c;
    c.kind = CBezierCurve::kQuadratic;
    c.p[0] = p0, c.p[1] = p1, c.p[2] = p2;
    return c;
}

TEST(BinomialTable, KeepsTheMiddleCoefficientsAndAnswersTheEdgesItself) {
    const struct {
        int32_t n, k, expected;
    } cases[] = {{9, 4, 126}, {8, 4, 70}, {9, 5, 126}, {6, 3, 20}, {4, 2, 6}, {7, 2, 21}, {5, 1, 5},
                 {9, 1, 9},   {9, 8, 9},  {3, 0, 1},   {3, 3, 1},  {4, 5, 0}, {4, -1, 0}, {11, 5, 462}};
    for (const auto& c : cases)
        EXPECT_EQ(Binomial(c.n, c.k), c.expected) << c.n << " " << c.k;
    // Where each is kept: n from 4 to 9, k from 2 to n / 2, twelve places in order.
    EXPECT_EQ(CBinomialTable::IndexOf(4, 2), 0);
    EXPECT_EQ(CBinomialTable::IndexOf(6, 3), 3);
    EXPECT_EQ(CBinomialTable::IndexOf(9, 4), 11);
    EXPECT_EQ(BinomialTable().values[CBinomialTable::IndexOf(8, 3)], 56);
    EXPECT_FLOAT_EQ(Bernstein(3, 1, 0.5f), 3 * 0.125f);
    EXPECT_EQ(Bernstein(3, 4, 0.5f), 0.0f);
}

TEST(BezierCurve, EvaluatesTangentsAndDerivatives) {
    const CBezierCurve arch = Quadratic({0, 0, 0, 1}, {1, 2, 0, 1}, {2, 0, 0, 1});
    const Vec4 mid = Evaluate(arch, 0.5f);
    EXPECT_FLOAT_EQ(mid.x, 1.0f);
    EXPECT_FLOAT_EQ(mid.y, 1.0f);
    EXPECT_FLOAT_EQ(mid.w, 1.0f);
    Vec4 tangent;
    Tangent(arch, tangent, 0.0f);
    EXPECT_EQ(tangent.y, 2.0f) << "at 0: P1 - P0";
    Tangent(arch, tangent, 0.5f);  // 2((1-t)(P1-P0) + t(P2-P1)) = (2, 0)
    EXPECT_FLOAT_EQ(tangent.x, 2.0f);
    EXPECT_NEAR(tangent.y, 0.0f, 1e-6f);
    EXPECT_EQ(tangent.w, 0.0f);
    Tangent(arch, tangent, 0.25f);  // (2, 2)
    EXPECT_FLOAT_EQ(tangent.x, 2.0f);
    EXPECT_FLOAT_EQ(tangent.y, 2.0f);

    CBezierCurve s;
    s.kind = CBezierCurve::kCubic;
    s.p[0] = {0, 0, 0, 1}, s.p[1] = {0, 3, 0, 1}, s.p[2] = {3, 3, 0, 1}, s.p[3] = {3, 0, 0, 1};
    const Vec4 at = Evaluate(s, 0.5f);
    EXPECT_FLOAT_EQ(at.x, 1.5f);
    EXPECT_FLOAT_EQ(at.y, 2.25f);
    CBezierCurve derivative;
    DerivativeControlPoints(s, derivative);
    EXPECT_EQ(derivative.kind, uint32_t(CBezierCurve::kQuadratic));
    EXPECT_EQ(derivative.p[2].y, -3.0f);
    Tangent(s, tangent, 0.5f);  // along +X, normalised
    EXPECT_NEAR(tangent.x, 1.0f, 1e-6f);
    EXPECT_NEAR(tangent.y, 0.0f, 1e-6f);
    Tangent(s, tangent, 0.25f);  // the derivative (1.125, 1.5) normalised
    EXPECT_NEAR(tangent.x, 0.6f, 1e-6f);
    EXPECT_NEAR(tangent.y, 0.8f, 1e-6f);
}

// A straight quadratic of length 2: arc lengths and the parameter half a unit ahead; a curve of coincident
// points has no length and nothing ahead, nor has any curve from its end.
TEST(BezierCurve, MeasuresArcLengthAndThePointAhead) {
    const CBezierCurve line = Quadratic({0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1});
    EXPECT_NEAR(ArcLength(line), 2.0f, 1e-5f);
    EXPECT_NEAR(ArcLengthTo(line, 0.25f), 0.5f, 1e-5f);
    EXPECT_EQ(ArcLengthTo(line, 0.0f), 0.0f);
    EXPECT_NEAR(ParameterAhead(line, 0.25f), 0.5f, 1e-5f);
    EXPECT_NEAR(ParameterAhead(line, 0.0f), 0.25f, 1e-5f);
    // 0.4 left: the share of the rest in proportion.
    EXPECT_NEAR(ParameterAhead(line, 0.8f), 0.8f + (0.5f / 0.4f) * 0.2f, 1e-4f);
    EXPECT_EQ(ParameterAhead(line, 1.0f), -1.0f);
    const CBezierCurve point = Quadratic({1, 2, 3, 1}, {1, 2, 3, 1}, {1, 2, 3, 1});
    EXPECT_EQ(ArcLength(point), 0.0f);
    EXPECT_EQ(ParameterAhead(point, 0.0f), -1.0f);
    EXPECT_EQ(ParameterAhead(point, 1.0f), -1.0f);
}

// The bracketed search (control points on one side of the chord) and the plane search (P1 behind P0,
// P2 beyond: an angle of more than a right angle between P1 - P0 and P2 - P0) find the closest point.
TEST(BezierCurve, FindsTheClosestParameterByEitherSearch) {
    const CBezierCurve arch = Quadratic({0, 0, 0, 1}, {1, 2, 0, 1}, {2, 0, 0, 1});
    Vec4 out;
    EXPECT_EQ(ClosestParameter(arch, arch.p[0], out, 0.0f), 0.0f);
    EXPECT_NEAR(ClosestParameter(arch, {1, 3, 0, 1}, out, 0.3f), 0.5f, 1e-3f);
    EXPECT_NEAR(out.y, 1.0f, 1e-3f);
    EXPECT_NEAR(ClosestParameter(arch, {0.5f, 0.75f, 0, 1}, out, 0.5f), 0.25f, 2e-2f);
    // From 0.8 towards a point off the curve's rising side: the secant steps close in on 0.3344 within the
    // search's six iterations.
    EXPECT_NEAR(ClosestParameter(arch, {0, 1.9f, 0, 1}, out, 0.8f), 0.3344f, 5e-3f);
    // Started beyond the curve's end, the answer is still on the curve.
    const float clamped = ClosestParameter(arch, {-0.5f, -0.2f, 0, 1}, out, 0.5f);
    EXPECT_GE(clamped, 0.0f);
    EXPECT_LE(clamped, 1.0f);

    const CBezierCurve hook = Quadratic({0, 0, 0, 1}, {-1, 0, 0, 1}, {4, 0, 0, 1});  // x = 6t^2 - 2t
    EXPECT_EQ(ClosestParameter(hook, hook.p[0], out, 0.0f), 0.0f);
    const float t = ClosestParameter(hook, {2.5f, 1, 0, 1}, out, 0.0f);
    EXPECT_NEAR(6 * t * t - 2 * t, 2.5f, 2e-2f);
    EXPECT_NEAR(out.x, 2.5f, 2e-2f);
    EXPECT_EQ(ClosestParameter(hook, {9, 0, 0, 1}, out, 0.0f), 1.0f) << "beyond the end: the end";
    // Points of the curve at the first bracket's middle are answered at once, exactly.
    EXPECT_EQ(ClosestParameter(hook, EvaluateQuadratic(hook, 0.5f), out, 0.0f), 0.5f);
    EXPECT_EQ(ClosestParameter(hook, EvaluateQuadratic(hook, 0.75f), out, 0.5f), 0.75f);
    // P1 - P0 at a right angle to P2 - P0 takes the plane search too, which finds a point near the end
    // that six bracketed steps of 0.1 from 0 could not reach.
    const CBezierCurve corner = Quadratic({0, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 1});  // (t^2, 2t(1 - t))
    EXPECT_NEAR(ClosestParameter(corner, {0.9025f, 0.095f, 0, 1}, out, 0.0f), 0.95f, 2e-3f);
    // A curve of coincident points ends its search.
    const CBezierCurve point = Quadratic({1, 2, 3, 1}, {1, 2, 3, 1}, {1, 2, 3, 1});
    const float any = ClosestParameter(point, {5, 5, 5, 1}, out, 0.0f);
    EXPECT_GE(any, 0.0f);
    EXPECT_LE(any, 1.0f);
}

}  // namespace
