/*
 * Evaluates cubic segments, derives key tangents for them and converts between a segment's
 * parameter and its arc length. The tangent functions turn three neighbouring keys and their times
 * into weights on the differences between the keys. The arc-length functions build the sampled
 * table on the stack through HermiteArcTable, so no state is kept between calls and each table
 * costs 31 curve evaluations. Lengths are sums of straight chords, so without a wanted length a
 * bent segment measures slightly short.
 */
#include "engine/platform/math/curve.h"

#include "engine/platform/math/geometry.h"

namespace {

constexpr int kSamples = ArcLengthTable::kSamples;

// Hermite basis weights for (p0, m0, p1, m1).
Vec4 Combine(const HermiteSegment& s, float a, float b, float c, float d) {
    return Vec4Add(Vec4Add(Vec4Scale(s.p0, a), Vec4Scale(s.m0, b)),
                   Vec4Add(Vec4Scale(s.p1, c), Vec4Scale(s.m1, d)));
}

struct TcbWeights {
    float incoming;  // weight of (value - prev)
    float outgoing;  // weight of (next - value)
};

// Time factor of a key: 0 when the neighbours' times coincide, which zeroes every tangent.
float TimeFactor(const TcbKeyTimes& times, float span, float continuity) {
    if (times.t1 == times.t0) return 0.0f;
    // With evenly spaced keys the factor is 0.5 at any continuity. For times 0, 1, 4 and
    // continuity 0 the incoming span gives 1/4 and the outgoing one 3/4; a continuity of 1 or -1
    // brings both to 0.5.
    float c = FabsF(continuity);
    return c * 0.5f + (1.0f - c) * span / (times.t1 - times.t0);
}

// With even spacing and all three parameters 0 both weights are 0.5, so the tangent is (next -
// prev) / 2. Tension 1 makes k zero and the tangent with it.
TcbWeights InWeights(const TcbKeyTimes& times, const TcbParams& p) {
    float k = TimeFactor(times, times.t - times.t0, p.continuity) * (1.0f - p.tension);
    return {k * (1.0f - p.continuity) * (1.0f + p.bias), k * (1.0f + p.continuity) * (1.0f - p.bias)};
}

TcbWeights OutWeights(const TcbKeyTimes& times, const TcbParams& p) {
    float k = TimeFactor(times, times.t1 - times.t, p.continuity) * (1.0f - p.tension);
    return {k * (1.0f + p.continuity) * (1.0f + p.bias), k * (1.0f - p.continuity) * (1.0f - p.bias)};
}

Vec4 ApplyWeights(const TcbWeights& w, const Vec4& prev, const Vec4& value, const Vec4& next) {
    return Vec4Add(Vec4Scale(Vec4Sub(value, prev), w.incoming), Vec4Scale(Vec4Sub(next, value), w.outgoing));
}

// The two log-space differences of a rotation key: A spans prev to next, D points from the key to prev.
struct QuatKeyLogs {
    Vec4 a, d;
};

// q and -q are the same rotation, so prev is first brought to value's side and then next to
// prev's; otherwise a logarithm could describe the long way round. The order matters, because next
// is compared with the prev that may just have been flipped.
QuatKeyLogs KeyLogs(Quat prev, const Quat& value, Quat next) {
    if (QuatDot(value, prev) < 0.0f) prev = QuatNegate(prev);
    if (QuatDot(next, prev) < 0.0f) next = QuatNegate(next);
    return {QuatAsVec4(QuatLog(QuatMul(QuatConjugate(prev), next))),
            QuatAsVec4(QuatLog(QuatMul(QuatConjugate(value), prev)))};
}

Quat QuatTangent(const QuatKeyLogs& logs, float weightA, float weightD) {
    return Vec4AsQuat(Vec4Add(Vec4Scale(logs.a, weightA), Vec4Scale(logs.d, weightD)));
}

// Interpolated arc length at u inside a built table.
float TableLengthAt(const ArcLengthTable& table, float u) {
    if (!(u > 0.0f)) u = 0.0f;
    if (u > 1.0f) u = 1.0f;
    int i = int(FloorF(u * kSamples));
    // At u = 1 there is no further entry to blend with. For u = 0.3 the position is 9.6, so the
    // result is 40% of length[9] and 60% of length[10].
    if (i >= kSamples) return table.length[kSamples];
    float f = (u - float(i) / kSamples) * kSamples;
    return table.length[i] * (1.0f - f) + table.length[i + 1] * f;
}

}  // namespace

TcbNeighbours TcbSegmentNeighbours(int32_t count, int32_t i, bool closed) {
    TcbNeighbours r{};
    const int32_t last = count > 0 ? count - 1 : 0;
    if (closed && count >= 2) {
        // The last key repeats the first, so going round skips one of them: with 5 keys, segment 0
        // has prev 3, not 4, and segment 3 has next2 = 3 + 3 - 5 = 1, not 0.
        if (i <= 0) {
            r.prev = count - 2;
            r.prevWrap = -1;
        } else {
            r.prev = i - 1;
        }
        if (i + 1 >= count) {
            r.next = 1;
            r.nextWrap = 1;
        } else {
            r.next = i + 1;
        }
        if (i + 2 >= count) {
            r.next2 = i + 3 - count;
            r.next2Wrap = 1;
        } else {
            r.next2 = i + 2;
        }
        // Indices stay inside the track whatever i is.
        r.prev = r.prev < 0 ? 0 : (r.prev > last ? last : r.prev);
        r.next = r.next < 0 ? 0 : (r.next > last ? last : r.next);
        r.next2 = r.next2 < 0 ? 0 : (r.next2 > last ? last : r.next2);
        return r;
    }
    // Also taken by a closed track with fewer than two keys. Here i is not clamped, so it must be
    // a valid key; at an end the nearest key is repeated.
    r.prev = i > 0 ? i - 1 : i;
    r.next = i + 1 < count ? i + 1 : i;
    r.next2 = r.next + 1 < count ? r.next + 1 : r.next;
    return r;
}

Vec4 SegmentHermite(const HermiteSegment& s, float u) {
    float u2 = u * u, u3 = u2 * u;
    // Combine takes its weights in the order p0, m0, p1, m1, not in the struct's member order. At
    // u = 0.5 they are 0.5, 0.125, 0.5 and -0.125.
    return Combine(s, 2 * u3 - 3 * u2 + 1, u3 - 2 * u2 + u, 3 * u2 - 2 * u3, u3 - u2);
}

Vec4 HermiteTangent(const HermiteSegment& s, float u) {
    float u2 = u * u;
    // Derivatives of the weights above: at u = 0 only m0 remains and at u = 1 only m1.
    return Combine(s, 6 * u2 - 6 * u, 3 * u2 - 4 * u + 1, 6 * u - 6 * u2, 3 * u2 - 2 * u);
}

float TcbInTangentScalar(float prev, float value, float next, const TcbKeyTimes& times,
                         const TcbParams& tcb) {
    TcbWeights w = InWeights(times, tcb);
    return w.incoming * (value - prev) + w.outgoing * (next - value);
}

float TcbOutTangentScalar(float prev, float value, float next, const TcbKeyTimes& times,
                          const TcbParams& tcb) {
    TcbWeights w = OutWeights(times, tcb);
    return w.incoming * (value - prev) + w.outgoing * (next - value);
}

Vec4 TcbInTangent(const Vec4& prev, const Vec4& value, const Vec4& next, const TcbKeyTimes& times,
                  const TcbParams& tcb) {
    return ApplyWeights(InWeights(times, tcb), prev, value, next);
}

Vec4 TcbOutTangent(const Vec4& prev, const Vec4& value, const Vec4& next, const TcbKeyTimes& times,
                   const TcbParams& tcb) {
    return ApplyWeights(OutWeights(times, tcb), prev, value, next);
}

Quat QuatTcbInTangent(const Quat& prev, const Quat& value, const Quat& next, const TcbKeyTimes& times,
                      const TcbParams& tcb) {
    float k = TimeFactor(times, times.t - times.t0, tcb.continuity) * (1.0f - tcb.tension);
    if (k == 0.0f) return {0, 0, 0, 0};
    QuatKeyLogs logs = KeyLogs(prev, value, next);
    float c = tcb.continuity, b = tcb.bias;
    return QuatTangent(logs, k * (1 + c) * (1 - b), k * (1 - c) * (1 + b));
}

Quat QuatTcbOutTangent(const Quat& prev, const Quat& value, const Quat& next, const TcbKeyTimes& times,
                       const TcbParams& tcb) {
    float k = TimeFactor(times, times.t1 - times.t, tcb.continuity) * (1.0f - tcb.tension);
    if (k == 0.0f) return {0, 0, 0, 0};
    QuatKeyLogs logs = KeyLogs(prev, value, next);
    float c = tcb.continuity, b = tcb.bias;
    return QuatTangent(logs, k * (1 - c) * (1 - b), k * (1 + c) * (1 + b));
}

Quat QuatSplineSegment(const Quat& q0, const Quat& q1In, const Quat& outTangent0, const Quat& inTangent1,
                       float u) {
    // Puts q1 on q0's side for the short way round; the logarithm, the control rotation and the
    // squad must all use this same q1.
    Quat q1 = QuatDot(q0, q1In) < 0.0f ? QuatNegate(q1In) : q1In;
    Vec4 l = QuatAsVec4(QuatLog(QuatMul(QuatConjugate(q0), q1)));
    // Each control rotation is offset from its key by half the difference between the tangent and
    // the plain logarithm from q0 to q1. Where a tangent equals l, the control coincides with its
    // key.
    Vec4 e0 = Vec4Scale(Vec4Sub(QuatAsVec4(outTangent0), l), 0.5f);
    Vec4 e1 = Vec4Scale(Vec4Sub(l, QuatAsVec4(inTangent1)), 0.5f);
    e0.w = e1.w = 0.0f;
    Quat c0 = QuatMul(q0, QuatExp(Vec4AsQuat(e0)));
    Quat c1 = QuatMul(q1, QuatExp(Vec4AsQuat(e1)));
    return QuatNormalizedCopy(QuatSquad(q0, q1, c0, c1, u));
}

void HermiteArcTable(const HermiteSegment& s, float wantedLength, ArcLengthTable& table) {
    table.sample[0] = s.p0;
    table.length[0] = 0.0f;
    for (int k = 1; k <= kSamples; ++k) {
        table.sample[k] = k < kSamples ? SegmentHermite(s, float(k) / kSamples) : s.p1;
        table.length[k] = table.length[k - 1] + Vec4LengthXYZW(Vec4Sub(table.sample[k], table.sample[k - 1]));
    }
    float total = table.length[kSamples];
    // A segment of zero length keeps its zeros even when a length is wanted. A measured 8 with 10
    // wanted scales the entries by 1.25, and the last is then set outright so that rounding cannot
    // miss the wanted value.
    if (wantedLength != 0.0f && total != 0.0f) {
        float scale = wantedLength / total;
        for (int k = 1; k <= kSamples; ++k)
            table.length[k] *= scale;
        table.length[kSamples] = wantedLength;
    }
}

float HermiteArcLengthAt(const HermiteSegment& s, float wantedLength, float u) {
    ArcLengthTable table;
    HermiteArcTable(s, wantedLength, table);
    return TableLengthAt(table, u);
}

float HermiteParamAtArcLength(const HermiteSegment& s, float wantedLength, float arcLength) {
    if (!(arcLength > 0.0f)) return 0.0f;
    if (wantedLength != 0.0f && arcLength == wantedLength) return 1.0f;
    ArcLengthTable table;
    HermiteArcTable(s, wantedLength, table);
    int c = 1;
    while (c <= kSamples && table.length[c] < arcLength)
        ++c;
    if (c > kSamples) return 1.0f;  // beyond the end of the segment
    float before = table.length[c - 1];
    if (arcLength == before) return float(c - 1) / kSamples;
    // The loop stopped at the first entry that reaches arcLength, so the divisor is above zero.
    // With entries 9 and 10 around an arcLength of 9.25, c is 10 and the result is (0.25 + 9) / 32
    // = 0.289.
    return ((arcLength - before) / (table.length[c] - before) + float(c - 1)) / kSamples;
}

float HermiteClosestPoint(const HermiteSegment& s, float wantedLength, const Vec4& x, float maxDistance,
                          float* u, float* arcLength) {
    ArcLengthTable table;
    HermiteArcTable(s, wantedLength, table);

    int best = -1;
    // Distances stay squared until the return. The comparison is strict, so a chord exactly
    // maxDistance away is not taken, and among equally near chords the first wins.
    float bestDistance = maxDistance * maxDistance;
    float bestT = 0.0f;
    for (int k = 0; k < kSamples; ++k) {
        float t;
        float d = PointSegmentClosestT(x, table.sample[k], table.sample[k + 1], &t);
        if (d < bestDistance) {
            best = k;
            bestDistance = d;
            bestT = t;
        }
    }
    if (best < 0) {
        if (u) *u = 0.0f;
        if (arcLength) *arcLength = 0.0f;
        return maxDistance + 1.0f;
    }

    // When the nearest point is a chord's end, the curve may come closer just beyond that sample,
    // so the range takes in the neighbouring chord as well.
    int lo = best, hi = best + 1;
    if (bestT == 0.0f) {
        lo = best - 1;
    } else if (bestT == 1.0f) {
        hi = best + 2;
    }
    if (lo < 0) lo = 0;
    if (hi > kSamples) hi = kSamples;
    // Each pass but the last halves the range: one chord shrinks from 1/32 to 1/256 in three
    // passes, two chords from 1/16 to 1/2048 in seven. The last pass reads the result off the
    // nearer half.
    int passes = hi - lo == 1 ? 4 : 8;

    float uLo = float(lo) / kSamples, uHi = float(hi) / kSamples;
    Vec4 a = table.sample[lo], b = table.sample[hi];
    float result = 0.0f, distance = 0.0f;
    for (int pass = 1; pass <= passes; ++pass) {
        float uMid = (uLo + uHi) * 0.5f;
        Vec4 m = SegmentHermite(s, uMid);
        float t1, t2;
        float d1 = PointSegmentClosestT(x, a, m, &t1);
        float d2 = PointSegmentClosestT(x, m, b, &t2);
        if (pass == passes) {
            if (d2 > d1) {
                result = uLo + t1 * (uMid - uLo);
                distance = d1;
            } else {
                result = uMid + t2 * (uHi - uMid);
                distance = d2;
            }
        } else if (t1 == 1.0f && t2 == 0.0f) {
            // Both chords are nearest at their shared end: keep the middle half around it.
            uLo = (uLo + uMid) * 0.5f;
            uHi = (uMid + uHi) * 0.5f;
            a = SegmentHermite(s, uLo);
            b = SegmentHermite(s, uHi);
        } else if (d2 > d1) {
            uHi = uMid;
            b = m;
        } else {
            uLo = uMid;
            a = m;
        }
    }
    if (u) *u = result;
    if (arcLength) *arcLength = TableLengthAt(table, result);
    return SqrtF(distance);
}
