// Cubic Hermite segments, Kochanek-Bartels (tension, continuity, bias) key tangents for scalars, vectors and
// rotations, and the 32-sample arc-length table that moves along a segment at constant speed.
#pragma once

#include "engine/platform/math/mathlib.h"

// A segment from p0 (u = 0) to p1 (u = 1) with tangents m0 and m1; all four components are used.
struct HermiteSegment {
    Vec4 p0, p1, m0, m1;
};

// The times of a key and of its neighbours (t0 previous, t1 next).
struct TcbKeyTimes {
    float t0, t, t1;
};

struct TcbParams {
    float tension, continuity, bias;
};

// Cumulative lengths and sample points of a segment at u = k / 32.
struct ArcLengthTable {
    static constexpr int kSamples = 32;
    float length[kSamples + 1];
    Vec4 sample[kSamples + 1];
};

// The neighbours of segment i (key i to key i + 1) of a track of `count` keys whose tangents are taken:
// the previous key, the next and the one after it. On a closed track, whose last key repeats the first,
// they run round the ends; a key taken round an end has its time shifted by wrap x the last key's time.
// On an open track they stop at the ends.
struct TcbNeighbours {
    int32_t prev, next, next2;
    int32_t prevWrap, nextWrap, next2Wrap;  // -1, 0 or +1
};
TcbNeighbours TcbSegmentNeighbours(int32_t count, int32_t i, bool closed);

Vec4 SegmentHermite(const HermiteSegment& s, float u);
// dp/du.
Vec4 HermiteTangent(const HermiteSegment& s, float u);

// Incoming and outgoing tangents at a key from its neighbours' values; zero when t0 = t1.
float TcbInTangentScalar(float prev, float value, float next, const TcbKeyTimes& times, const TcbParams& tcb);
float TcbOutTangentScalar(float prev, float value, float next, const TcbKeyTimes& times,
                          const TcbParams& tcb);
Vec4 TcbInTangent(const Vec4& prev, const Vec4& value, const Vec4& next, const TcbKeyTimes& times,
                  const TcbParams& tcb);
Vec4 TcbOutTangent(const Vec4& prev, const Vec4& value, const Vec4& next, const TcbKeyTimes& times,
                   const TcbParams& tcb);

// Log-space tangents of a rotation key (w = 0).
Quat QuatTcbInTangent(const Quat& prev, const Quat& value, const Quat& next, const TcbKeyTimes& times,
                      const TcbParams& tcb);
Quat QuatTcbOutTangent(const Quat& prev, const Quat& value, const Quat& next, const TcbKeyTimes& times,
                       const TcbParams& tcb);
// Rotation between keys q0 and q1 from q0's outgoing and q1's incoming tangent, in squad form.
Quat QuatSplineSegment(const Quat& q0, const Quat& q1, const Quat& outTangent0, const Quat& inTangent1,
                       float u);

// The arc table of a segment; a non-zero wantedLength scales it to end at exactly that length.
void HermiteArcTable(const HermiteSegment& s, float wantedLength, ArcLengthTable& table);
// Arc length at u (u is clamped into [0, 1]).
float HermiteArcLengthAt(const HermiteSegment& s, float wantedLength, float u);
// Parameter at arc length (clamped into [0, total length]).
float HermiteParamAtArcLength(const HermiteSegment& s, float wantedLength, float arcLength);
// Distance from x to the nearest point of the segment, searched among chords closer than maxDistance;
// maxDistance + 1 (and zero outputs) when none is. The optional outputs get that point's u and arc length.
float HermiteClosestPoint(const HermiteSegment& s, float wantedLength, const Vec4& x, float maxDistance,
                          float* u = nullptr, float* arcLength = nullptr);
