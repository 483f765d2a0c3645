// The geometry of the hero's ledge grips: the probe that finds a grippable ledge edge in front of a point
// (a wall ray, a top ray, the edge where their planes meet, clearance rays and an optional fit test of the
// hero's shape), the corner test at the edge of a drop, the comparison of two hands' wall normals and the
// approach velocity that pulls the hanging body onto its point. Every ray runs on the hero's body layer with
// the static-and-bodies filter of his probes. Main thread only; nothing here keeps state.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CPhysicsCastQuery;
class oxPhysController;
namespace kit {
class Shape;
}

// Material flags the probes read (the surface word shifted down by 8).
enum ELedgeMaterialFlags : uint32_t {
    kLedgeNotGrippable = 0x10,
    kLedgeNoClimb = 0x20,
    kLedgeAllowsRestricted = 0x4000,
    kLedgeRestricted = 0x40000,
    kLedgeLosesGrip = 0x400000,
};

inline constexpr uint32_t kLedgeRayLayer = 21;
inline constexpr uint32_t kLedgeFilterFlags = 0x10003;
inline constexpr uint32_t kLedgeFilterGroup = 8;
// How far the hanging body's root lies below the grip point.
inline constexpr float kLedgeHangDepth = 2.2f;

// One hand's ledge: the point on the edge (w 1 valid, -1 empty), the wall's horizontal normal toward the
// hero, the top's normal, the top's direction out over the edge, the body the top belongs to.
struct GripCandidate {
    void Reset();

    Vec4 Point = {0, 0, 0, -1};
    Vec4 WallNormal = {0, 0, 0, 0};
    Vec4 TopNormal = {0, 0, 0, 0};
    Vec4 TopOutward = {0, 0, 0, 0};
    oxPhysController* Body = nullptr;  // a pure-dynamics controller's body only
    uint32_t BodyKey[2] = {0, 0};      // the hit body's name hash, low and high words
    bool NoClimb = false;
    bool LosesGrip = false;
};

// Exact: a candidate is valid when its point's w is 1.
inline bool IsGripCandidateValid(const GripCandidate& candidate) {
    return candidate.Point.w == 1.0f;
}

// What the probes know of the hero's body: his controller's slope limit and, for the fit tests, his
// character shape with the height of its centre above his feet.
struct CLedgeProbeBody {
    float SlopeCos = 0.6427876f;  // cos 50 degrees
    kit::Shape* Shape = nullptr;
    float ShapeRaise = 0.0f;
    float CapsuleLength = 0.0f;          // the whole capsule, axis plus both caps (0: unknown)
    CPhysicsCastQuery* Query = nullptr;  // the hero's own query; null: one made for each test
};

struct LedgeProbeRequest {
    static constexpr uint32_t kQuick = 0x1;    // no clearance rays
    static constexpr uint32_t kFitTest = 0x2;  // the hanging body must fit

    Vec4 Origin = {0, 0, 0, 1};
    Vec4 Direction = {0, 0, 1, 0};  // horizontal, toward the wall
    const CLedgeProbeBody* Params = nullptr;
    float AngleDeg = 60.0f;
    uint32_t Flags = 0;
};

LedgeProbeRequest MakeLedgeProbeRequest(const Vec4& origin, const Vec4& direction,
                                        const CLedgeProbeBody* params, float angleDeg);

// The single-hand probe; the candidate (when given) is reset first and filled on success.
bool ProbeLedge(const LedgeProbeRequest& request, GripCandidate* out);

// The hanging root for a ledge point: 2.2 down, 0.4 out along the wall normal.
Vec4 HangPointFromLedge(const Vec4& point, const Vec4& wallNormal);

// Whether the hero's shape placed at the start and swept toward the target meets anything (the same point:
// an overlap test). Without a shape nothing blocks.
bool HeroShapeBlocked(const CLedgeProbeBody& body, const Vec4& target, const Vec4& start, uint32_t group);
// The same with a shape of the caller's (centre at the point raised by `raise`).
bool ShapeBlocked(kit::Shape* shape, float raise, CPhysicsCastQuery* query, const Vec4& target,
                  const Vec4& start, uint32_t group);

// Four vertical rays at the corners of a rectangle around the origin.
struct CEdgeCornerResult {
    // front +s, back +s, front -s, back -s
    bool supported[4] = {};
    int32_t count = 0;
    Vec4 unsupportedMean = {0, 0, 0, -1};
};
bool TestEdgeCorners(const Vec4& origin, const Vec4& direction, float reach, float halfWidth, float depth,
                     CEdgeCornerResult& out);

// The ratio r of two hands' wall normals (0 on a straight ledge), the angle between them and whether the
// pair counts as level (angle below the limit, or an inner corner).
float CompareHandNormals(const Vec4& leftPoint, const Vec4& leftNormal, const Vec4& rightNormal,
                         const Vec4& rightPoint, float maxAngle, float* outAngle, bool* outVerdict);

// Adds to the velocity what brings the hero at `position` onto the target along the axis and vertically
// within a frame, at most 0.5 m/s each.
void ApproachVelocity(const Vec4& position, const Vec4& target, const Vec4& axis, float dt, Vec4& velocity);

// The side axis (d.z, 0, -d.x) of a horizontal direction, normalised.
Vec4 LedgeSideAxis(const Vec4& direction);

// The three-component helpers the grip code shares (w of a point kept, of a direction 0).
namespace ledge {
inline constexpr Vec4 kUp = {0, 1, 0, 0};
inline Vec4 Along(const Vec4& p, const Vec4& d, float s) {
    return {p.x + d.x * s, p.y + d.y * s, p.z + d.z * s, p.w};
}
inline Vec4 Raised(const Vec4& p, float h) {
    return {p.x, p.y + h, p.z, p.w};
}
inline float Dot3(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec4 Cross3(const Vec4& a, const Vec4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0};
}
// Zero for a zero vector.
Vec4 Normalized3(const Vec4& v);
}  // namespace ledge
