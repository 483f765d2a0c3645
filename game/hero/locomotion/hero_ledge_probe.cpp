/*
 * Finds a ledge to grip by casting rays at the world, and holds the geometry helpers for hanging
 * and standing at an edge. ProbeLedge works in stages that feed each other: the wall hit places
 * the cast for the top, the two planes give the grip point, and clearance and body fit are tested
 * around it. A failed stage returns false and leaves the candidate reset, since it is filled only
 * at the end. Ray and shape casts share one layer and one set of filter flags.
 */
#include "game/hero/locomotion/hero_ledge_probe.h"

#include <algorithm>
#include <cmath>

#include "compat/physics/kit.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"
#include "game/physics/manager/collision_filter.h"

using namespace ledge;

namespace {

// A surface of no material (an id below 0) has no flags.
uint32_t FlagsOf(const CQueryResult& hit) {
    if (static_cast<int32_t>(hit.owner.surface) < 0) return 0;
    return CPhysicsMaterialTable::GetMaterialFlags(hit.owner.surface);
}
// A restricted surface counts only where it is also allowed.
bool PassesRestricted(uint32_t flags) {
    return !(flags & kLedgeRestricted) || (flags & kLedgeAllowsRestricted);
}

// hit may be null where only the yes or no matters, as in the clearance casts.
bool CastLedgeRay(const Vec4& from, const Vec4& direction, float length, CQueryResult* hit) {
    CPhysicsRay ray;
    ray.origin = {from.x, from.y, from.z, 1};
    ray.direction = direction;
    ray.length = length;
    ray.layer = kLedgeRayLayer;
    const CPhysicsFlagFilter filter(kLedgeFilterFlags, kLedgeFilterGroup, 0);
    return ray.Cast(hit, &filter);
}

}  // namespace

// Drops w. A zero vector stays zero instead of dividing by zero; ProbeLedge then refuses a zero
// outward axis by its test on no.
Vec4 ledge::Normalized3(const Vec4& v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len <= 0.0f) return {0, 0, 0, 0};
    return {v.x / len, v.y / len, v.z / len, 0};
}

void GripCandidate::Reset() {
    // ProbeLedge resets its candidate first, so this check also covers each probe that is given
    // one.
    ZORVA_ASSERT_MAIN_THREAD();
    *this = GripCandidate{};
}

LedgeProbeRequest MakeLedgeProbeRequest(const Vec4& origin, const Vec4& direction,
                                        const CLedgeProbeBody* params, float angleDeg) {
    LedgeProbeRequest request;
    request.Origin = origin;
    request.Direction = direction;
    request.Params = params;
    request.AngleDeg = angleDeg;
    request.Flags = 0;
    return request;
}

bool ProbeLedge(const LedgeProbeRequest& request, GripCandidate* out) {
    if (out) out->Reset();
    static const CLedgeProbeBody kDefaultBody;
    const CLedgeProbeBody& body = request.Params ? *request.Params : kDefaultBody;
    // One limit splits walls from tops, so no surface is both: at 0.5, a normal.y of 0.5 can still
    // be a wall and 0.51 a top.
    const float slope = body.SlopeCos;
    const Vec4& dir = request.Direction;
    // The least opposition between wall normal and direction: 60 degrees gives 0.5. The direction
    // has to be of unit length for this to hold.
    const float facing = std::cos(request.AngleDeg * kPi / 180.0f);

    // 1. The wall: two casts toward the wall, 2.1 and 2.0 above the origin.
    Vec4 start = Raised(Along(request.Origin, dir, -0.4f), 2.2f);
    CQueryResult wall;
    bool found = false;
    for (int attempt = 0; attempt < 2 && !found; ++attempt) {
        start.y -= 0.1f;
        if (!CastLedgeRay(start, dir, 1.4f, &wall)) continue;
        const uint32_t flags = FlagsOf(wall);
        // A surface marked not grippable ends the probe at once; the other misfits only send the
        // loop on to the lower ray.
        if (flags & kLedgeNotGrippable) return false;
        if (!PassesRestricted(flags)) continue;
        const Vec4& n = wall.normal;
        if (!(-slope < n.y && n.y <= slope)) continue;
        if (-Dot3(n, dir) < facing) continue;
        found = true;
    }
    if (!found) return false;

    // 2. The top, straight down from 0.1 inside the wall.
    const Vec4 nh = Normalized3({wall.normal.x, 0, wall.normal.z, 0});
    // The ray starts 0.35 above the wall hit and is 0.35 long, so with the 0.05 margin below it
    // accepts tops from the height of the hit up to 0.30 above it.
    const Vec4 topStart = Raised(Along(wall.position, nh, -0.1f), 0.35f);
    CQueryResult top;
    if (!CastLedgeRay(topStart, {0, -1, 0, 0}, 0.35f, &top)) return false;
    if (!(top.normal.y > slope)) return false;
    // A top that starts right at the ray's start is a wall going on upward (10 um of the ray's rounding
    // allowed).
    if (std::max(top.value, 0.0f) * 0.35f < 0.05f - 1e-5f) return false;
    const uint32_t topFlags = FlagsOf(top);
    if ((topFlags & kLedgeNotGrippable) || !PassesRestricted(topFlags)) return false;

    // 3. The edge where the wall plane and the top plane meet.
    const Vec4& n = wall.normal;
    const Vec4& m = top.normal;
    const Vec4 nm = Cross3(n, m);
    // For unit normals this is the squared sine of their angle; 0.001 is about 1.8 degrees. Planes
    // closer to parallel have no stable line where they meet.
    if (Dot3(nm, nm) <= 0.001f) return false;
    const Vec4 d = Normalized3(Vec4Sub(top.position, wall.position));
    // a runs level along the edge, and a x m then lies in the top plane and points out over the
    // wall.
    const Vec4 a = Normalized3({-d.z, 0, d.x, 0});
    const Vec4 o = Normalized3(Cross3(a, m));
    const float no = Dot3(n, o);
    if (std::fabs(no) < 0.00001f) return false;
    // Slides from the top hit along o until the wall plane is reached. With the wall at x = 0
    // facing +x and a level top hit at x = -0.1, o is +x, no is 1 and t is 0.1, which puts the
    // grip at x = 0.
    const float t = Dot3(n, Vec4Sub(wall.position, top.position)) / no;
    Vec4 grip = Along(top.position, o, t);
    grip.w = 1.0f;

    // 4. Room for the hands in front of the wall and over the edge.
    if (!(request.Flags & LedgeProbeRequest::kQuick)) {
        // A point 0.05 off the top and 0.2 outward. The three casts check below it from
        // underneath, below it from above, and back across the top; any hit means no room.
        const Vec4 clear = Along(Along(top.position, m, 0.05f), o, 0.2f);
        if (CastLedgeRay(Raised(clear, -0.45f), kUp, 0.45f, nullptr)) return false;
        if (CastLedgeRay(clear, {0, -1, 0, 0}, 0.45f, nullptr)) return false;
        if (CastLedgeRay(clear, {-o.x, -o.y, -o.z, 0}, 0.2f, nullptr)) return false;
    }
    // 5. The hanging body fits.
    if (request.Flags & LedgeProbeRequest::kFitTest) {
        // Passed as both target and start, so the body is tested in place and not along a path.
        const Vec4 hang = Raised(Along(grip, nh, 0.5f), -kLedgeHangDepth);
        if (HeroShapeBlocked(body, hang, hang, kLedgeFilterGroup)) return false;
    }
    // 6. The candidate.
    if (out) {
        out->Point = grip;
        out->WallNormal = nh;
        out->TopNormal = {m.x, m.y, m.z, 0};
        out->TopOutward = o;
        out->NoClimb = (topFlags & kLedgeNoClimb) != 0;
        out->LosesGrip = (topFlags & kLedgeLosesGrip) != 0;
        oxPhysController* owner = top.owner.controller;
        // Otherwise Body and BodyKey keep their reset values, though the ledge is still accepted.
        if (owner && PhysControllerPassesType(owner, 0)) {
            out->Body = owner;
            // Low half first: 0x1122334455667788 is stored as 0x55667788, 0x11223344.
            out->BodyKey[0] = static_cast<uint32_t>(top.owner.bodyHash);
            out->BodyKey[1] = static_cast<uint32_t>(top.owner.bodyHash >> 32);
        }
    }
    return true;
}

// Expects a level wall normal, as ProbeLedge supplies; a tilted one would shift the height as
// well.
Vec4 HangPointFromLedge(const Vec4& point, const Vec4& wallNormal) {
    Vec4 out = point;
    out.y -= kLedgeHangDepth;
    return Vec4Add(out, Vec4Scale(wallNormal, 0.4f));
}

// No shape counts as not blocked. A caller's query gets its own shape back afterwards, but keeps
// the direction and layer set here.
bool ShapeBlocked(kit::Shape* shape, float raise, CPhysicsCastQuery* query, const Vec4& target,
                  const Vec4& start, uint32_t group) {
    if (!shape) return false;
    CPhysicsCastQuery local;
    CPhysicsCastQuery& q = query ? *query : local;
    kit::Shape* kept = q.GetShape();
    // Keeps the previous shape alive while the query holds the other one; released once it is back
    // in place.
    if (kept) kept->AddReference();
    q.SetShape(shape);
    Mat44 at = kMat44Identity;
    at.r[3] = {start.x, start.y + raise, start.z, 1};
    Vec4 to = target;
    to.y += raise;
    to.w = 1;
    q.SetDirectionTo(at, to);
    q.layer = kLedgeRayLayer;
    const CPhysicsFlagFilter filter(kLedgeFilterFlags, group, 0);
    const bool blocked = q.Run(&filter, 0);
    q.SetShape(kept);
    if (kept) kept->RemoveReference();
    return blocked;
}

bool HeroShapeBlocked(const CLedgeProbeBody& body, const Vec4& target, const Vec4& start, uint32_t group) {
    return ShapeBlocked(body.Shape, body.ShapeRaise, body.Query, target, start, group);
}

// Level and at right angles to the direction: (0, 0, 1) gives (1, 0, 0), a vertical direction
// gives zero.
Vec4 LedgeSideAxis(const Vec4& direction) {
    return Normalized3({direction.z, 0, -direction.x, 0});
}

// True means that fewer than three corners have ground below them, and only then is
// unsupportedMean filled in.
bool TestEdgeCorners(const Vec4& origin, const Vec4& direction, float reach, float halfWidth, float depth,
                     CEdgeCornerResult& out) {
    out = CEdgeCornerResult{};
    const Vec4 s = {direction.z, 0, -direction.x, 0};
    // Cast order: front +s, back +s, back -s, front -s; stored as front +s, back +s, front -s, back -s.
    const struct {
        float front, side;
        int slot;
    } corners[4] = {{1, 1, 0}, {-1, 1, 1}, {-1, -1, 3}, {1, -1, 2}};
    Vec4 sum = {0, 0, 0, 0};
    int unsupported = 0;
    for (int i = 0; i < 4; ++i) {
        const Vec4 corner =
            Along(Along(origin, direction, corners[i].front * reach), s, corners[i].side * halfWidth);
        // The skipped corner's supported entry stays false without having been tested, and count
        // never exceeds 3.
        if (i == 3 && out.count >= 3) break;  // three corners carry him: the fourth is not asked
        if (CastLedgeRay(Raised(corner, 0.1f), {0, -1, 0, 0}, depth + 2.2f, nullptr)) {
            out.supported[corners[i].slot] = true;
            ++out.count;
        } else {
            sum = Vec4Add(sum, {corner.x, corner.y, corner.z, 0});
            ++unsupported;
        }
    }
    if (out.count >= 3) return false;
    // At most two corners held, so unsupported is at least 2 here and the division is sound.
    out.unsupportedMean = {sum.x / unsupported, sum.y / unsupported, sum.z / unsupported, 1.0f};
    return true;
}

float CompareHandNormals(const Vec4& leftPoint, const Vec4& leftNormal, const Vec4& rightNormal,
                         const Vec4& rightPoint, float maxAngle, float* outAngle, bool* outVerdict) {
    // Rounding can push the dot product of unit vectors just past 1, where acos gives NaN.
    const float dot = std::clamp(Dot3(leftNormal, rightNormal), -1.0f, 1.0f);
    float angle = std::acos(dot);
    // The sign tells which way the normals turn. A negative angle passes the verdict whatever its
    // size; only positive ones are held to maxAngle.
    if (rightNormal.x * leftNormal.z - leftNormal.x * rightNormal.z <= 0.0f) angle = -angle;
    if (outVerdict) *outVerdict = std::fabs(angle) < maxAngle || angle < 0.0f;
    if (outAngle) *outAngle = std::fabs(angle);
    const Vec4 v = Normalized3({leftPoint.x - rightPoint.x, 0, leftPoint.z - rightPoint.z, 0});
    const float d1 = std::fabs(Dot3(rightNormal, v));
    const float d2 = std::fabs(Dot3(leftNormal, v));
    // The left normal's share of the two slants against the line between the hands: d1 = 0.1 and
    // d2 = 0.3 give 0.75. Near-zero slants give 0 instead of an unstable ratio.
    return d1 + d2 <= 0.002f ? 0.0f : d2 / (d1 + d2);
}

void ApproachVelocity(const Vec4& position, const Vec4& target, const Vec4& axis, float dt, Vec4& velocity) {
    if (dt <= 0.0f) return;
    // Limits each added speed to 0.5. With dt 0.02 the cap is 0.01: a gap of 0.3 adds 0.5, a gap
    // of 0.004 adds 0.2 and closes exactly in one step. Height is handled separately below, so the
    // axis should be level and of unit length.
    const float m = 0.5f * dt;
    const Vec4 delta = Vec4Sub(target, position);
    float a = Vec4Dot(axis, delta);
    if (std::fabs(a) > 0.001f) {
        a = std::clamp(a, -m, m);
        velocity = Vec4Add(velocity, Vec4Scale(axis, a / dt));
    }
    if (std::fabs(delta.y) > 0.001f) velocity.y += std::clamp(delta.y, -m, m) / dt;
}
