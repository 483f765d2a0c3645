/*
 * Does the scalar, vector, quaternion and 4x4 matrix arithmetic declared in mathlib.h, plus a
 * processor query and the start-up of the global oxMath object. Vectors are rows multiplied on the
 * left of a matrix, so in a product a x b the transform a acts first, and translation sits in row
 * 3. Quaternion blends reduce to a weighted sum of two inputs, and the log, exp and power
 * functions work on the half angle that a unit quaternion stores. The maths functions keep no
 * state between calls; only oxMath::Init changes shared state and the floating-point mode.
 */
#include "engine/platform/math/mathlib.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "engine/platform/math/gameplay_math.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <xmmintrin.h>
#endif

oxMath g_oxMath;

// ---- Scalars ----------------------------------------------------------------------------------------

float SqrtF(float x) {
    return std::sqrt(x);
}
float FabsF(float x) {
    return std::fabs(x);
}
float SinF(float x) {
    return std::sin(x);
}
float CosF(float x) {
    return std::cos(x);
}
float ArcCos(float x) {
    return std::acos(x);
}
float FloorF(float x) {
    return std::floor(x);
}

// ---- Vectors ----------------------------------------------------------------------------------------

Vec4 Vec4SetConstant(int index) {
    // Indices 1 and 2 give the same vector, and every index outside 1 to 5 gives all zeros, w
    // included.
    switch (index) {
        case 1:
        case 2:
            return {0, 0, 0, 1};
        case 3:
            return {1, 0, 0, 0};
        case 4:
            return {0, 1, 0, 0};
        case 5:
            return {0, 0, 1, 0};
        default:
            return {0, 0, 0, 0};
    }
}

// x is divided directly while the other components use the reciprocal, so equal inputs may differ
// in the last bit between x and the rest. A zero s yields infinities or NaNs.
Vec4 Vec4DivScalar(const Vec4& v, float s) {
    float inverse = 1.0f / s;
    return {v.x / s, v.y * inverse, v.z * inverse, v.w * inverse};
}

float Vec4LengthXYZW(const Vec4& v) {
    return SqrtF(Vec4Dot(v, v));
}

float Vec4LengthXYZ(const Vec4& v) {
    return SqrtF(Vec4DotXYZ(v, v));
}

// Measures only x, y and z. A vector no longer than kEps1 becomes zero instead of being divided by
// a tiny length.
Vec4 Vec4NormalizedXYZ(const Vec4& v) {
    const float l = Vec4LengthXYZ(v);
    return l > kEps1 ? Vec4ScaleXYZ(v, 1.0f / l) : kVec4Zero;
}

// The length covers all four components, so a direction must carry w = 0 to come out with unit
// xyz. A zero vector is not caught and divides by zero.
Vec4 Vec4NormalizedCopy(const Vec4& v) {
    return Vec4DivScalar(v, Vec4LengthXYZW(v));
}

void QuatNormalize(Vec4& v) {
    v = Vec4NormalizedCopy(v);
}

void QuatNormalize(Quat& q) {
    q = QuatNormalizedCopy(q);
}

Quat QuatNormalizedCopy(const Quat& q) {
    return Vec4AsQuat(Vec4NormalizedCopy(QuatAsVec4(q)));
}

// t weighs a, not b: t = 1 returns a and t = 0 returns b, and t = 0.25 mixes a quarter of a with
// three quarters of b. The quaternion slerps run the other way, from q0 at 0 to q1 at 1.
Vec4 Vec4Lerp(const Vec4& a, const Vec4& b, float t) {
    float u = 1.0f - t;
    return {a.x * t + b.x * u, a.y * t + b.y * u, a.z * t + b.z * u, a.w * t + b.w * u};
}

// w is carried over from a, so callers that normalise the result over four components must clear
// it first, as Mat44LookAt does.
Vec4 Vec3Cross(const Vec4& a, const Vec4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, a.w};
}

Vec4 Vec4MulMat44(const Vec4& v, const Mat44& m) {
    const Vec4* r = m.r;
    return {v.x * r[0].x + v.y * r[1].x + v.z * r[2].x + v.w * r[3].x,
            v.x * r[0].y + v.y * r[1].y + v.z * r[2].y + v.w * r[3].y,
            v.x * r[0].z + v.y * r[1].z + v.z * r[2].z + v.w * r[3].z,
            v.x * r[0].w + v.y * r[1].w + v.z * r[2].w + v.w * r[3].w};
}

// Takes p.w as 1 whatever it holds, so translation is always added, and returns w = 0. Feeding the
// result to Vec4MulMat44 would therefore drop that matrix's translation.
Vec4 MatrixTransformPoint(const Vec4& p, const Mat44& m) {
    const Vec4* r = m.r;
    return {p.x * r[0].x + p.y * r[1].x + p.z * r[2].x + r[3].x,
            p.x * r[0].y + p.y * r[1].y + p.z * r[2].y + r[3].y,
            p.x * r[0].z + p.y * r[1].z + p.z * r[2].z + r[3].z, 0};
}

// ---- Quaternions ------------------------------------------------------------------------------------

namespace {

Quat QuatScale(const Quat& q, float s) {
    return {q.x * s, q.y * s, q.z * s, q.w * s};
}
Quat QuatAdd(const Quat& a, const Quat& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
float LengthXYZ(const Quat& q) {
    return SqrtF(q.x * q.x + q.y * q.y + q.z * q.z);
}

// q0 x a + q1 x b.
Quat Blend(const Quat& q0, float a, const Quat& q1, float b) {
    return QuatAdd(QuatScale(q0, a), QuatScale(q1, b));
}

}  // namespace

// Hamilton product. The order of the operands matters: conjugate(a) x b is the step from a to b
// that QuatLogDistance and QuatSlerpFast rely on.
Quat QuatMul(const Quat& a, const Quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// The axis may have any length, because dividing by it here normalises it; one shorter than kEps1
// gives the identity whatever the angle.
Quat QuatFromAxisAngle(const Vec4& axis, float angle) {
    float length = SqrtF(Vec4DotXYZ(axis, axis));
    if (length < kEps1) return kQuatIdentity;
    float s = SinF(angle * 0.5f) / length;
    return {axis.x * s, axis.y * s, axis.z * s, CosF(angle * 0.5f)};
}

Quat QuatExp(const Quat& v) {
    float theta = LengthXYZ(v);
    float s = SinF(theta);
    float c = CosF(theta);
    // sin(theta) / theta tends to 1 as theta nears 0, so the vector part passes unscaled there and
    // a zero vector never reaches the division.
    if (FabsF(s) >= kEps3) {
        float k = s / theta;
        return {v.x * k, v.y * k, v.z * k, c};
    }
    return {v.x, v.y, v.z, c};
}

// Turns a unit quaternion into its axis times the half angle, with w = 0. The test on w keeps
// ArcCos inside its domain when rounding pushes w to 1 or beyond.
Quat QuatLog(const Quat& q) {
    if (FabsF(q.w) < 1.0f) {
        float theta = ArcCos(q.w);
        float s = SinF(theta);
        if (FabsF(s) >= kEps3) {
            float k = theta / s;
            return {q.x * k, q.y * k, q.z * k, 0};
        }
    }
    return {q.x, q.y, q.z, 0};
}

// The length of the log is half the angle between the two rotations: unit quaternions 90 degrees
// apart give about 0.785, not 1.571.
float QuatLogDistance(const Quat& a, const Quat& b) {
    return Vec4LengthXYZW(QuatAsVec4(QuatLog(QuatMul(QuatConjugate(a), b))));
}

// Multiplies the half angle by t while keeping the axis, so t = 0.5 gives half the rotation. w is
// clamped because rounding beyond 1 would make ArcCos return NaN.
Quat QuatPow(const Quat& q, float t) {
    float w = q.w < -1.0f ? -1.0f : (q.w > 1.0f ? 1.0f : q.w);
    float theta = ArcCos(w);
    float s = LengthXYZ(q);
    float c = CosF(t * theta);
    if (s == 0.0f) return {0, 0, 0, c};
    float k = SinF(t * theta) / s;
    return {q.x * k, q.y * k, q.z * k, c};
}

// Takes the shorter arc: q and -q are the same rotation, so a negative dot product is flipped and
// the sign moves to the weight of q1.
Quat QuatSlerp(const Quat& q0, const Quat& q1, float t) {
    float d = QuatDot(q0, q1);
    float sign = 1.0f;
    if (d < 0.0f) {
        d = -d;
        sign = -1.0f;
    }
    if (d > 1.0f) d = 1.0f;
    float theta = ArcCos(d);
    float s = SinF(theta);
    // Nearly equal rotations would divide by a sine close to zero, so q1 is returned for every t,
    // with its own sign.
    if (s < kEps3) return q1;
    return Blend(q0, SinF((1.0f - t) * theta) / s, q1, sign * SinF(t * theta) / s);
}

// Keeps the sign of q1, so the blend may go the long way round.
Quat QuatSlerpNoFlip(const Quat& q0, const Quat& q1, float t) {
    float d = QuatDot(q0, q1);
    d = d < -1.0f ? -1.0f : (d > 1.0f ? 1.0f : d);
    float theta = ArcCos(d);
    float s = SinF(theta);
    if (s < kEps3) return q1;
    return Blend(q0, SinF((1.0f - t) * theta) / s, q1, SinF(t * theta) / s);
}

Quat QuatSlerpFast(const Quat& q0, const Quat& q1, float t) {
    float d = QuatDot(q0, q1);
    // Within about 11 degrees on the four-dimensional sphere, a normalised linear blend replaces
    // the trigonometry. This branch also catches a dot product rounded above 1 before it reaches
    // ArcCos.
    if (d >= 0.982f) return QuatNormalizedCopy(Blend(q1, t, q0, 1.0f - t));
    // Near-opposite quaternions make the sine below vanish, so the path goes through a power of
    // the relative rotation q0 to q1 instead.
    if (d <= -0.9995f) {
        Quat r = QuatNormalizedCopy(QuatMul(QuatConjugate(q0), q1));
        return QuatMul(q0, QuatPow(r, t));
    }
    float theta = ArcCos(d);
    // With d = cos(theta), the root is sin(theta), and cos(t theta) - s d equals sin((1 - t)
    // theta) / sin(theta), the usual slerp weight for q0. For d = 0 and t = 0.5 both weights are
    // about 0.707.
    float s = SinF(t * theta) / SqrtF(1.0f - d * d);
    return Blend(q1, s, q0, CosF(t * theta) - s * d);
}

// Blends the q0-q1 arc with the a-b arc. The outer weight 2t(1 - t) is 0 at both ends, where a and
// b drop out, and peaks at 0.5 for t = 0.5.
Quat QuatSquad(const Quat& q0, const Quat& q1, const Quat& a, const Quat& b, float t) {
    return QuatSlerpNoFlip(QuatSlerpNoFlip(q0, q1, t), QuatSlerpNoFlip(a, b, t), 2.0f * t * (1.0f - t));
}

Quat QuatSquadFast(const Quat& q0, const Quat& q1, const Quat& a, const Quat& b, float t) {
    return QuatSlerpFast(QuatSlerpFast(q0, q1, t), QuatSlerpFast(a, b, t), 2.0f * t * (1.0f - t));
}

// Undoes Mat44FromQuat, so the signs of the off-diagonal differences must change together with
// that function. Expects orthonormal axes without scale.
Quat QuatFromMat44(const Mat44& mat) {
    float m[3][3];
    for (int i = 0; i < 3; ++i) {
        m[i][0] = mat.r[i].x;
        m[i][1] = mat.r[i].y;
        m[i][2] = mat.r[i].z;
    }
    float trace = m[0][0] + m[1][1] + m[2][2];
    // Here r is twice w, so a positive trace keeps the divisor above 1. The identity has trace 3,
    // giving r = 2 and w = 1.
    if (trace > 0.0f) {
        float r = SqrtF(trace + 1.0f);
        float f = 0.5f / r;
        return {(m[2][1] - m[1][2]) * f, (m[0][2] - m[2][0]) * f, (m[1][0] - m[0][1]) * f, r * 0.5f};
    }
    // Otherwise the largest diagonal element picks the component to solve first, which keeps r
    // away from zero. A half turn about x has diagonal (1, -1, -1): i = 0, r = 2 and the result is
    // (1, 0, 0, 0).
    int i = 2;
    if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        i = 0;
    } else if (m[1][1] >= m[0][0] && m[1][1] > m[2][2]) {
        i = 1;
    }
    int j = (i + 1) % 3;
    int k = (i + 2) % 3;
    float r = SqrtF(m[i][i] - m[j][j] - m[k][k] + 1.0f);
    float f = 0.5f / r;
    float q[3];
    q[i] = r * 0.5f;
    q[j] = (m[j][i] + m[i][j]) * f;
    q[k] = (m[k][i] + m[i][k]) * f;
    return {q[0], q[1], q[2], (m[k][j] - m[j][k]) * f};
}

// ---- Matrices ---------------------------------------------------------------------------------------

Mat44 Mat44SetTranslation(const Vec4& p) {
    Mat44 m = kMat44Identity;
    m.r[3] = {p.x, p.y, p.z, 1};
    return m;
}

Mat44 Mat44SetScale(const Vec4& s) {
    return {{{s.x, 0, 0, 0}, {0, s.y, 0, 0}, {0, 0, s.z, 0}, {0, 0, 0, 1}}};
}

// For row vectors, a positive angle turns y towards z here, z towards x in Mat44RotationY and x
// towards y in Mat44RotationZ.
Mat44 Mat44RotationX(float angle) {
    float c = CosF(angle), s = SinF(angle);
    return {{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
}

Mat44 Mat44RotationY(float angle) {
    float c = CosF(angle), s = SinF(angle);
    return {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
}

Mat44 Mat44RotationZ(float angle) {
    float c = CosF(angle), s = SinF(angle);
    return {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

// The axis must already be a unit vector; unlike QuatFromAxisAngle, nothing here divides by its
// length. With the z axis it equals Mat44RotationZ.
Mat44 Mat44FromAxisAngle(const Vec4& axis, float angle) {
    float c = CosF(angle), s = SinF(angle), k = 1.0f - c;
    float x = axis.x, y = axis.y, z = axis.z;
    return {{{x * x * k + c, x * y * k + z * s, x * z * k - y * s, 0},
             {x * y * k - z * s, y * y * k + c, y * z * k + x * s, 0},
             {x * z * k + y * s, y * z * k - x * s, z * z * k + c, 0},
             {0, 0, 0, 1}}};
}

// Equals RotationX x RotationY x RotationZ multiplied out, so the x angle is applied first.
// Mat44ToEuler reads these exact elements back.
Mat44 Mat44FromEuler(const Vec4& angles) {
    float ca = CosF(angles.x), sa = SinF(angles.x);
    float cb = CosF(angles.y), sb = SinF(angles.y);
    float cc = CosF(angles.z), sc = SinF(angles.z);
    return {{{cc * cb, sc * cb, -sb, 0},
             {cc * sa * sb - sc * ca, sc * sa * sb + cc * ca, cb * sa, 0},
             {cc * ca * sb + sc * sa, sc * ca * sb - cc * sa, cb * ca, 0},
             {0, 0, 0, 1}}};
}

Vec4 Mat44ToEuler(const Mat44& m) {
    // Row 0 holds (cos c cos b, sin c cos b, -sin b), so this length is |cos b| and the recovered
    // y angle stays within -90 to 90 degrees.
    float len = SqrtF(m.r[0].x * m.r[0].x + m.r[0].y * m.r[0].y);
    if (len > kEps4) {
        return {std::atan2(m.r[1].z, m.r[2].z), std::atan2(-m.r[0].z, len), std::atan2(m.r[0].y, m.r[0].x),
                0};
    }
    // With the y angle at a quarter turn, the x and z angles act about the same line and only
    // their combination can be recovered. z is set to 0 and x takes all of it.
    float b = -m.r[0].z >= 0.0f ? kPi * 0.5f : -kPi * 0.5f;
    return {std::atan2(-m.r[2].y, m.r[1].y), b, 0, 0};
}

// Expects a unit quaternion. The layout is the transpose of the axis-angle matrices: a turn by
// angle about z gives row 0 as (cos, -sin, 0), where Mat44RotationZ has (cos, sin, 0).
Mat44 Mat44FromQuat(const Quat& q) {
    float x = q.x, y = q.y, z = q.z, w = q.w;
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), 0},
             {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w), 0},
             {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y), 0},
             {0, 0, 0, 1}}};
}

Mat44 MatrixFromQuatPos(const Quat& rotation, const Vec4& position) {
    Mat44 m = Mat44FromQuat(rotation);
    m.r[3] = {position.x, position.y, position.z, 1};
    return m;
}

// sin(x/2) cos(x/2) is sin(x) / 2 and sin(x/2) squared is (1 - cos x) / 2. For a = 90 degrees and
// length 4, row 1 is (0, 1, -1, 0). Zero angles leave rows 0 and 1 empty, so the matrix then has
// no inverse.
Mat44 Mat44FromBendAngles(float a, float b, float length) {
    float sa = SinF(a * 0.5f), ca = CosF(a * 0.5f);
    float sb = SinF(b * 0.5f), cb = CosF(b * 0.5f);
    float half = length * 0.5f;
    return {{{-sb * cb * half, 0, -sb * sb * half, 0},
             {0, sa * ca * half, -sa * sa * half, 0},
             {0, 0, length, 0},
             {0, 0, 0, 1}}};
}

// The w components are stored as passed, so an affine matrix needs axes with w = 0 and a position
// with w = 1.
Mat44 Mat44FromAxesAndPosition(const Vec4& xAxis, const Vec4& yAxis, const Vec4& zAxis,
                               const Vec4& position) {
    return {{xAxis, yAxis, zAxis, position}};
}

// Builds the object's placement, with its z axis towards the target, not the inverse view
// transform. Position and target must differ and up must not be parallel to the line between them,
// or a zero length is divided by.
Mat44 Mat44LookAt(const Vec4& position, const Vec4& target, const Vec4& up) {
    Vec4 z = Vec4NormalizedCopy(Vec4SubXYZ(target, position));
    Vec4 x = Vec3Cross(up, z);
    // The cross product copied up.w, which would otherwise count in the four-component length.
    x.w = 0;
    x = Vec4NormalizedCopy(x);
    Vec4 y = Vec3Cross(z, x);
    return {{{x.x, x.y, x.z, 0},
             {y.x, y.y, y.z, 0},
             {z.x, z.y, z.z, 0},
             {position.x, position.y, position.z, 1}}};
}

Mat44 Mat44Mul(const Mat44& a, const Mat44& b) {
    return {
        {Vec4MulMat44(a.r[0], b), Vec4MulMat44(a.r[1], b), Vec4MulMat44(a.r[2], b), Vec4MulMat44(a.r[3], b)}};
}

// Pre-multiplying turns about the matrix's own axes and leaves row 3 as it was. The product is
// complete before it is assigned, so m can be both operand and destination.
Mat44& MatrixPreRotateZ(Mat44& m, float angle) {
    return m = Mat44Mul(Mat44RotationZ(angle), m);
}
Mat44& MatrixPreRotateY(Mat44& m, float angle) {
    return m = Mat44Mul(Mat44RotationY(angle), m);
}
Mat44& Mat44PreRotateX(Mat44& m, float angle) {
    return m = Mat44Mul(Mat44RotationX(angle), m);
}
// Post-multiplying turns about the outer space's axes, so the translation in row 3 swings round
// the origin too.
Mat44& MatrixPostRotateY(Mat44& m, float angle) {
    return m = Mat44Mul(m, Mat44RotationY(angle));
}

Mat44& MatrixPostRotateAxis(Mat44& m, const Vec4& axis, float angle) {
    return m = Mat44Mul(m, Mat44FromAxisAngle(axis, angle));
}

Mat44& Mat44MulInPlaceRight(Mat44& m, const Mat44& p) {
    return m = Mat44Mul(m, p);
}
Mat44& Mat44PreMulInPlace(const Mat44& a, Mat44& b) {
    return b = Mat44Mul(a, b);
}
// Scales the columns, translation included, whereas Mat44PreScale scales rows 0 to 2 and leaves
// the translation alone.
Mat44& Mat44PostScale(Mat44& m, const Vec4& s) {
    return m = Mat44Mul(m, Mat44SetScale(s));
}
Mat44& Mat44PreScale(const Vec4& s, Mat44& m) {
    return m = Mat44Mul(Mat44SetScale(s), m);
}

// Returns false for a matrix it finds singular. out is written only after the last check, so it
// keeps its contents on failure and may be the same object as m, as Mat44InvertInPlace needs.
bool Mat44Inverse(const Mat44& m, Mat44& out) {
    // Gauss-Jordan on [M | I] with scaled partial pivoting.
    float a[4][8];
    float scale[4];
    for (int i = 0; i < 4; ++i) {
        const float* row = &m.r[i].x;
        scale[i] = 0.0f;
        for (int j = 0; j < 4; ++j) {
            a[i][j] = row[j];
            a[i][j + 4] = i == j ? 1.0f : 0.0f;
            if (FabsF(row[j]) > scale[i]) scale[i] = FabsF(row[j]);
        }
        if (scale[i] < kEps1) return false;
    }
    auto swapRows = [&](int p, int q) {
        for (int j = 0; j < 8; ++j)
            std::swap(a[p][j], a[q][j]);
        // Each scale belongs to its row and must move with it, or later pivot ratios would use the
        // wrong divisor.
        std::swap(scale[p], scale[q]);
    };
    for (int k = 0; k < 4; ++k) {
        int pivot = k;
        // Candidates are compared relative to the largest original element of their row: 10 in a
        // row that peaks at 1000 scores 0.01 and loses to 0.5 in a row that peaks at 1.
        float best = FabsF(a[k][k] / scale[k]);
        for (int r = k + 1; r < 4; ++r) {
            float ratio = FabsF(a[r][k] / scale[r]);
            if (ratio > best) {
                best = ratio;
                pivot = r;
            }
        }
        // A column without any pivot makes the matrix singular; dividing by it would only spread NaNs.
        if (best == 0.0f) return false;
        if (pivot != k) swapRows(pivot, k);
        for (int r = k + 1; r < 4; ++r) {
            float f = a[r][k] / a[k][k];
            for (int j = k + 1; j < 8; ++j)
                a[r][j] -= a[k][j] * f;
            a[r][k] = 0.0f;
        }
    }
    if (FabsF(a[3][3]) < kEps1) return false;
    // The left half is now upper triangular; this clears what lies above the diagonal, from the
    // last column back. Only the diagonal remains, and dividing by it below turns the right half
    // into the inverse.
    for (int k = 3; k >= 1; --k) {
        for (int r = 0; r < k; ++r) {
            float f = a[r][k] / a[k][k];
            for (int j = 0; j < 8; ++j)
                a[r][j] -= a[k][j] * f;
            a[r][k] = 0.0f;
        }
    }
    for (int i = 0; i < 4; ++i) {
        float d = a[i][i];
        out.r[i] = {a[i][4] / d, a[i][5] / d, a[i][6] / d, a[i][7] / d};
    }
    return true;
}

bool Mat44InvertInPlace(Mat44& m) {
    return Mat44Inverse(m, m);
}

// Transposes the rotation and turns the negated translation through it. This holds only for
// orthonormal axes with w = 0 in rows 0 to 2; a scaled matrix needs Mat44Inverse. Without
// rotation, a translation of (5, 0, 0) becomes (-5, 0, 0).
Mat44 Mat44InverseRigid(const Mat44& m) {
    Mat44 out = m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            (&out.r[i].x)[j] = (&m.r[j].x)[i];
    const Vec4& t = m.r[3];
    out.r[3] = {-Vec4Dot(t, m.r[0]), -Vec4Dot(t, m.r[1]), -Vec4Dot(t, m.r[2]), 1};
    return out;
}

void Mat44TransposeInPlace(Mat44& m) {
    // Only pairs above the diagonal are visited, since a second visit would swap them back.
    float* e = &m.r[0].x;
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            std::swap(e[i * 4 + j], e[j * 4 + i]);
}

// Gram-Schmidt over the columns, not the rows: column 0 keeps its direction, and the later ones
// lose their parts along those before. Columns must be linearly independent, or a zero length is
// divided by. The position in row 3 is kept.
void Mat44NormalizeAxes(Mat44& m) {
    Vec4 c[3];
    for (int j = 0; j < 3; ++j)
        c[j] = {(&m.r[0].x)[j], (&m.r[1].x)[j], (&m.r[2].x)[j], 0};
    c[0] = Vec4NormalizedCopy(c[0]);
    c[1] = Vec4NormalizedCopy(Vec4Sub(c[1], Vec4Scale(c[0], Vec4Dot(c[1], c[0]))));
    c[2] = Vec4Sub(c[2], Vec4Scale(c[0], Vec4Dot(c[2], c[0])));
    c[2] = Vec4NormalizedCopy(Vec4Sub(c[2], Vec4Scale(c[1], Vec4Dot(c[2], c[1]))));
    for (int i = 0; i < 3; ++i)
        m.r[i] = {(&c[0].x)[i], (&c[1].x)[i], (&c[2].x)[i], 0};
    m.r[3].w = 1;
}

// Zero means equal, so the result reads the opposite way to a bool. Otherwise it is the comparison
// value of the first row that differs.
int Mat44NearlyEqual(const Mat44& a, const Mat44& b) {
    for (int i = 0; i < 4; ++i) {
        int row = CompareVector4Tolerance(a.r[i], b.r[i], kEps2);
        if (row != 0) return row;
    }
    return 0;
}

// ---- Processor and library --------------------------------------------------------------------------

bool CpuHasSSE() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax, ebx, ecx, edx;
    // Leaf 1 reports the feature flags, with SSE in bit 25 of edx. A processor without that leaf
    // counts as having no SSE.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (edx >> 25) & 1;
#else
    return false;
#endif
}

// On x86 the denormal mode lives in a per-thread register, so this call changes it for the calling
// thread and other running threads keep theirs. Returns 0 on every path.
uint32_t oxMath::Init() {
    state = 1;
    OX_LOG_AT(*this, kLogError, "[oxMath compilation version : %s]\n", "Software");
#if defined(__x86_64__) || defined(__i386__)
    // Flush-to-zero (bit 15) and denormals-are-zero (bit 6): denormals cost too much on the hot paths.
    _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
    return 0;
}
