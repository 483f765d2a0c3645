// Vectors, quaternions and 4x4 matrices: the value types every subsystem exchanges.
//
// Single precision throughout. Vectors are rows and multiply matrices on the left (v' = v x M); rows 0-2
// of a transform are its x, y, z axes and row 3 its translation, so A x B applies A first. Quaternions
// keep w last. Angles are radians. Every function is plain, re-entrant and allocates nothing; results
// are returned by value, so an output may always be one of the inputs.
#pragma once

#include <cstdint>

#include "engine/platform/math/halffloat.h"  // HalfToFloat
#include "engine/platform/oxlib.h"

struct alignas(16) Vec4 {
    float x, y, z, w;
};

struct alignas(16) Quat {
    float x, y, z, w;
};

struct alignas(16) Mat44 {
    Vec4 r[4];  // rows
};

constexpr float kPi = 3.14159265f;

// Tolerances shared by the maths and geometry code.
constexpr float kEps1 = 1e-6f;
constexpr float kEps2 = 1e-5f;
constexpr float kEps3 = 1e-4f;
constexpr float kEps4 = 0.001f;

constexpr Mat44 kMat44Identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
constexpr Mat44 kMat44Zero = {};
constexpr Vec4 kVec4Zero = {0, 0, 0, 0};
constexpr Quat kQuatIdentity = {0, 0, 0, 1};

// ---- Scalars ----------------------------------------------------------------------------------------

float SqrtF(float x);
float FabsF(float x);
float SinF(float x);
float CosF(float x);
float ArcCos(float x);
float FloorF(float x);

// ---- Vectors ----------------------------------------------------------------------------------------

inline constexpr Vec4 Vec4SetUnitW() {
    return {0, 0, 0, 1};
}
// 0: zero; 1 and 2: unit w; 3, 4, 5: unit x, y, z. Other indices give zero.
Vec4 Vec4SetConstant(int index);
inline void Vec4PairSetUnitW(Vec4 pair[2]) {
    pair[0] = pair[1] = Vec4SetUnitW();
}

inline Vec4 Vec4Add(const Vec4& a, const Vec4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline Vec4 Vec4Sub(const Vec4& a, const Vec4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline Vec4 Vec4AddXYZ(const Vec4& a, const Vec4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, 0};
}
inline Vec4 Vec4SubXYZ(const Vec4& a, const Vec4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0};
}
inline Vec4 Vec4Scale(const Vec4& v, float s) {
    return {v.x * s, v.y * s, v.z * s, v.w * s};
}
inline void Vec4NegateInPlace(Vec4& v) {
    v = {-v.x, -v.y, -v.z, -v.w};
}
inline float Vec4Dot(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
inline float Vec4DotXYZ(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// The XYZ forms read x, y, z only and give a direction (w 0); Vec4PointXYZ marks a position (w 1).
inline Vec4 Vec4ScaleXYZ(const Vec4& v, float s) {
    return {v.x * s, v.y * s, v.z * s, 0};
}
inline Vec4 Vec4CrossXYZ(const Vec4& a, const Vec4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0};
}
inline Vec4 Vec4DirXYZ(const Vec4& v) {
    return {v.x, v.y, v.z, 0};
}
inline Vec4 Vec4PointXYZ(const Vec4& v) {
    return {v.x, v.y, v.z, 1};
}
float Vec4LengthXYZ(const Vec4& v);
// v over its three-component length; a vector shorter than 1e-6 gives zero.
Vec4 Vec4NormalizedXYZ(const Vec4& v);

// x is divided by s; y, z and w are multiplied by 1/s.
Vec4 Vec4DivScalar(const Vec4& v, float s);
inline void Vec4DivScalarInPlace(Vec4& v, float s) {
    v = Vec4DivScalar(v, s);
}
float Vec4LengthXYZW(const Vec4& v);
// v divided by its four-component length; a zero vector is not caught.
Vec4 Vec4NormalizedCopy(const Vec4& v);
void QuatNormalize(Vec4& v);
void QuatNormalize(Quat& q);
// a x t + b x (1 - t): the first vector carries the weight t.
Vec4 Vec4Lerp(const Vec4& a, const Vec4& b, float t);
// a x b on x, y, z; w is a's w.
Vec4 Vec3Cross(const Vec4& a, const Vec4& b);
Vec4 Vec4MulMat44(const Vec4& v, const Mat44& m);
// p.xyz x the upper 3x3 of m, plus row 3; w = 0.
Vec4 MatrixTransformPoint(const Vec4& p, const Mat44& m);

// ---- Quaternions ------------------------------------------------------------------------------------

inline Vec4 QuatAsVec4(const Quat& q) {
    return {q.x, q.y, q.z, q.w};
}
inline Quat Vec4AsQuat(const Vec4& v) {
    return {v.x, v.y, v.z, v.w};
}
inline float QuatDot(const Quat& a, const Quat& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
inline Quat QuatConjugate(const Quat& q) {
    return {-q.x, -q.y, -q.z, q.w};
}
inline Quat QuatNegate(const Quat& q) {
    return {-q.x, -q.y, -q.z, -q.w};
}
Quat QuatNormalizedCopy(const Quat& q);

// Hamilton product a (x) b.
Quat QuatMul(const Quat& a, const Quat& b);
inline void QuatMulInPlace(Quat& a, const Quat& b) {
    a = QuatMul(a, b);
}
// Identity for an axis shorter than 1e-6; the axis need not be unit length.
Quat QuatFromAxisAngle(const Vec4& axis, float angle);
Quat QuatExp(const Quat& v);
Quat QuatLog(const Quat& q);
// Length of log(conj(a) (x) b): half the angle between the rotations, no shorter-arc choice.
float QuatLogDistance(const Quat& a, const Quat& b);
// q to the power t (q.w clamped into acos's domain).
Quat QuatPow(const Quat& q, float t);
// Spherical interpolation from q0 (t = 0) to q1 (t = 1) along the shorter arc.
Quat QuatSlerp(const Quat& q0, const Quat& q1, float t);
// The same without the arc choice.
Quat QuatSlerpNoFlip(const Quat& q0, const Quat& q1, float t);
// Normalised lerp for close rotations (d >= 0.982), a power step for nearly opposite ones, slerp between.
Quat QuatSlerpFast(const Quat& q0, const Quat& q1, float t);
Quat QuatSquad(const Quat& q0, const Quat& q1, const Quat& a, const Quat& b, float t);
Quat QuatSquadFast(const Quat& q0, const Quat& q1, const Quat& a, const Quat& b, float t);
Quat QuatFromMat44(const Mat44& m);

// ---- Matrices ---------------------------------------------------------------------------------------

inline Mat44 Mat44SetIdentity() {
    return kMat44Identity;
}
inline void Mat44Copy(Mat44& out, const Mat44& in) {
    out = in;
}
Mat44 Mat44SetTranslation(const Vec4& p);
Mat44 Mat44SetScale(const Vec4& s);
Mat44 Mat44RotationX(float angle);
Mat44 Mat44RotationY(float angle);
Mat44 Mat44RotationZ(float angle);
// Rotation by angle about a unit axis.
Mat44 Mat44FromAxisAngle(const Vec4& axis, float angle);
// Angles (a, b, c) as (x.x, x.y, x.z) of the argument.
Mat44 Mat44FromEuler(const Vec4& angles);
Vec4 Mat44ToEuler(const Mat44& m);
Mat44 Mat44FromQuat(const Quat& q);
Mat44 MatrixFromQuatPos(const Quat& rotation, const Vec4& position);
Mat44 Mat44FromBendAngles(float a, float b, float length);
// Rows x, y, z, position; each axis keeps its fourth component as given.
Mat44 Mat44FromAxesAndPosition(const Vec4& xAxis, const Vec4& yAxis, const Vec4& zAxis, const Vec4& position);
// Camera-style frame at position looking at target; an up vector parallel to the view is not caught.
Mat44 Mat44LookAt(const Vec4& position, const Vec4& target, const Vec4& up);
Mat44 Mat44Mul(const Mat44& a, const Mat44& b);

// In-place products, returning the changed matrix.
Mat44& MatrixPreRotateZ(Mat44& m, float angle);                        // m = Rz x m
Mat44& MatrixPreRotateY(Mat44& m, float angle);                        // m = Ry x m
Mat44& Mat44PreRotateX(Mat44& m, float angle);                         // m = Rx x m
Mat44& MatrixPostRotateY(Mat44& m, float angle);                       // m = m x Ry
Mat44& MatrixPostRotateAxis(Mat44& m, const Vec4& axis, float angle);  // m = m x R(axis, angle)
Mat44& Mat44MulInPlaceRight(Mat44& m, const Mat44& p);                 // m = m x p (p may be m)
Mat44& Mat44PreMulInPlace(const Mat44& a, Mat44& b);                   // b = a x b (a may be b)
Mat44& Mat44PostScale(Mat44& m, const Vec4& s);                        // m = m x S: the scale applies last
Mat44& Mat44PreScale(const Vec4& s, Mat44& m);                         // m = S x m: the scale applies first

// General inverse; false for a singular matrix, and then out is left as it was.
bool Mat44Inverse(const Mat44& m, Mat44& out);
// m = inverse(m) when m is invertible; unchanged otherwise.
bool Mat44InvertInPlace(Mat44& m);
// Inverse of a rotation-and-translation matrix.
Mat44 Mat44InverseRigid(const Mat44& m);
void Mat44TransposeInPlace(Mat44& m);
// Gram-Schmidt on the columns of the upper 3x3; the translation row is kept.
void Mat44NormalizeAxes(Mat44& m);
// Rows compared in order at tolerance 1e-5: 0 when all match, else the sign of the first difference.
int Mat44NearlyEqual(const Mat44& a, const Mat44& b);

// ---- Processor and library --------------------------------------------------------------------------

bool CpuHasSSE();

// The maths library object. Init sets flush-to-zero and denormals-are-zero on the calling thread.
class oxMath : public oxLib {
  public:
    oxMath() : oxLib("oxMath", 1, 4, 0, "May  5 2008", "12:24:18") {}
    uint32_t Init() override;
    void Term() override {}
};

extern oxMath g_oxMath;
