/*
 * Keeps a walker on the surfaces around it and works out its heading and speed. An attached step
 * probes around the host's contact points, drops unsuitable contacts, adopts the best remaining
 * surface and steers the target onto its plane or an edge beside it. When the host reports no
 * contact points, the walker turns detached and searches for a surface until attaching and
 * steering both succeed. The steps share the normal, position and collector, so attaching comes
 * before steering. Results leave through heading and the caller's speed, which can be lowered but
 * not raised.
 */
#include "game/creatures/fissure/fissure_walker.h"

#include <cmath>

#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"

namespace {

// Cosines between unit normals: -0.7 is about 134 degrees apart, 0.999 about 2.6 degrees.
constexpr float kFacing = -0.7f;
constexpr float kSamePlane = 0.999f;
constexpr float kOnPlane = 0.001f;
constexpr float kParallel = 0.001f;
constexpr float kWalkerStill = 0.001f;

// A frame whose third row is `axis`, its first row `up` made square to it, its origin `origin`.
Mat44 FrameFromAxis(const Vec4& axis, const Vec4& up, const Vec4& origin) {
    const Vec4 a = Vec4NormalizedXYZ(axis);
    Vec4 b = Vec4SubXYZ(up, Vec4ScaleXYZ(a, Vec4DotXYZ(a, up)));
    // An up vector along the axis leaves nothing to normalise, so another perpendicular is taken.
    // Crossing with y would fail for an axis close to y, hence the switch to x.
    if (Vec4LengthXYZ(b) < 1e-4f)
        b = std::fabs(a.y) < 0.9f ? Vec4CrossXYZ(a, Vec4{0, 1, 0, 0}) : Vec4CrossXYZ(a, Vec4{1, 0, 0, 0});
    b = Vec4NormalizedXYZ(b);
    const Vec4 c = Vec4CrossXYZ(a, b);
    Mat44 m = Mat44SetIdentity();
    m.r[0] = b;
    m.r[1] = c;
    m.r[2] = a;
    m.r[3] = Vec4PointXYZ(origin);
    return m;
}

}  // namespace

// ---- The collector ---------------------------------------------------------------------------------

void CSurfaceContactCollector::Collect(const Mat44& frame, float radius, uint32_t filterFlags,
                                       CPhysicsRay* ray) {
    CSurfaceProbeParams params;
    params.origin = Vec4PointXYZ(frame.r[3]);
    params.axisA = Vec4DirXYZ(frame.r[2]);
    params.axisB = Vec4DirXYZ(frame.r[0]);
    params.axisC = Vec4DirXYZ(frame.r[1]);
    params.size = radius * 2.0f;
    params.layer = filterFlags;
    params.ray = ray;
    // A probe stands alone: the plane a previous one found keeps nothing out here.
    filterFlag = 0;
    Detect(params);
}

void CSurfaceContactCollector::RemoveDuplicates() {
    RemoveNearDuplicates();
}

int32_t CSurfaceContactCollector::Count() const {
    int32_t n = 0;
    for (const CContactRecord* r = head; r; r = r->next)
        ++n;
    return n;
}

// ---- The walker ------------------------------------------------------------------------------------

void CFissureSurfaceWalker::Init(IFissureWalkerHost* owner) {
    host = owner;
    // Needs the host set first, as the starting normal and heading come from its matrix.
    Reset();
    const float s = host ? host->WalkerOwnerSize() : 0.0f;
    phantomHalfExtents = {s, s, s, 1};
    phantomChanged = 1;
}

void CFissureSurfaceWalker::Reset() {
    const Mat44 m = host ? host->WalkerOwnerMatrix() : Mat44SetIdentity();
    // A w of 0 marks that no surface point is known yet; attaching stores a point with w 1.
    position = {0, 0, 0, 0};
    normal = Vec4DirXYZ(m.r[1]);
    mode = kAttached;
    previousMode = -1;
    timeInMode = 0.0f;
    const Vec4 forward = Vec4DirXYZ(m.r[2]);
    wantedDirection = previousHeading = heading = forward;
    collector.Reset();
}

float CFissureSurfaceWalker::InverseFrameTime() const {
    return host ? host->WalkerInverseFrameTime() : 0.0f;
}

// With a unit normal, n.x + d is the signed distance, positive on the side the normal points to.
// Normal (0, 1, 0) through height 2 gives d = -2, and a point at height 5 measures 3.
CFissureSurfaceWalker::Plane CFissureSurfaceWalker::PlaneThrough(const Vec4& n, const Vec4& p) {
    return {Vec4DirXYZ(n), -Vec4DotXYZ(n, p)};
}

Vec4 CFissureSurfaceWalker::GetGroundPoint() const {
    if (position.w >= 1.0f) return position;
    if (!host) return position;
    const Vec4 start = host->WalkerBodyPointFromSurface(host->WalkerBodyPosition(), normal);
    Vec4 point, hitNormal;
    // Starts 0.06 above the estimated point and runs 0.12, so it finds a surface up to 0.06 to
    // either side. A miss returns the estimate.
    if (host->WalkerRay(Vec4AddXYZ(start, Vec4ScaleXYZ(normal, 0.06f)), Vec4ScaleXYZ(normal, -1.0f), 0.12f,
                        point, hitNormal))
        return Vec4PointXYZ(point);
    return Vec4PointXYZ(start);
}

void CFissureSurfaceWalker::ProbeSurfaces(const Vec4& point, const Vec4& axis, const Vec4& up, float radius,
                                          CSurfaceContactCollector& into) {
    if (!host) return;
    Vec4 origin = point;
    Vec4 probeAxis = Vec4ScaleXYZ(axis, -1.0f);
    Vec4 hit, hitNormal;
    // Starts half a radius out and reaches 1.5 radii behind the point. A hit re-centres the probe
    // on the surface found and aims it against that surface's normal.
    if (host->WalkerRay(Vec4AddXYZ(point, Vec4ScaleXYZ(axis, radius * 0.5f)), Vec4ScaleXYZ(axis, -1.0f),
                        radius * 2.0f, hit, hitNormal)) {
        origin = hit;
        probeAxis = Vec4ScaleXYZ(hitNormal, -1.0f);
    }
    const Mat44 frame = FrameFromAxis(probeAxis, up, origin);
    phantomHalfExtents = {radius * 2.0f, radius * 2.0f, radius * 2.0f, 0};
    phantomChanged = 1;
    host->WalkerCollect(frame, phantomHalfExtents, radius, into);
}

// True means drop the contact. Kind 1 is the same plane or a convex edge, kind 2 a concave corner.
// On a floor with normal (0, 1, 0) at the origin, a face with normal (1, 0, 0) touched at (1,
// -0.5, 0) gives s = -0.5, t = -1: kind 1. A wall with normal (-1, 0, 0) touched at (1, 0.5, 0)
// gives s = 0.5, t = 1: kind 2.
bool CFissureSurfaceWalker::ClassifyContact(const CContactRecord& contact, int32_t& kind) const {
    kind = 0;
    const Vec4& cn = contact.hit.normal;
    const float d = Vec4DotXYZ(cn, normal);
    if (d < kFacing) return true;
    if (d > kSamePlane) {
        kind = 1;
        return false;
    }
    const Vec4 ground = GetGroundPoint();
    const Plane q = PlaneThrough(normal, ground);
    const Plane r = PlaneThrough(cn, contact.hit.position);
    const float s = Vec4DotXYZ(q.n, contact.hit.position) + q.d;
    if (std::fabs(s) < kOnPlane) return true;
    const float t = Vec4DotXYZ(r.n, ground) + r.d;
    if (s < 0.0f) {
        // Behind the current surface: a convex edge.
        if (t > kOnPlane) return true;
        kind = 1;
        return false;
    }
    // Rising in front: a concave corner.
    if (t < -kOnPlane) return true;
    kind = 2;
    return false;
}

// Prunes the collector besides choosing, so later walks over it no longer meet the dropped
// contacts. The result points into the collector and must not be used after a reset.
CContactRecord* CFissureSurfaceWalker::SelectBestSurface(CSurfaceContactCollector& from,
                                                         const Vec4& direction) const {
    for (CContactRecord* c = from.head; c;) {
        CContactRecord* next = c->next;
        int32_t kind = 0;
        if (ClassifyContact(*c, kind)) from.Remove(*c);
        c = next;
    }
    from.RemoveDuplicates();
    CContactRecord* best = nullptr;
    float bestScore = -1.0f;
    for (CContactRecord* c = from.head; c; c = c->next) {
        const float dn = Vec4DotXYZ(c->hit.normal, normal);
        // Favours surfaces the direction runs along, with a small bonus for keeping the current
        // orientation. Moving along a floor scores it 1.1 * 1.1 = 1.21 and a wall met head-on 0.
        // Heading straight into the floor, the floor drops to 0.11 and an upright wall scores 1,
        // so the walker changes surface.
        float score = (1.0f - std::fabs(Vec4DotXYZ(c->hit.normal, direction))) + 0.1f * dn;
        if (dn > kSamePlane) score *= 1.1f;
        if (score > bestScore) {
            bestScore = score;
            best = c;
        }
    }
    return best;
}

CContactRecord* CFissureSurfaceWalker::AttachToSurface(const Vec4& wantedDir) {
    collector.Reset();
    if (!host) return nullptr;
    Vec4 positions[IFissureWalkerHost::kMaxContactPoints];
    Vec4 normals[IFissureWalkerHost::kMaxContactPoints];
    const int32_t count = host->WalkerContactPoints(positions, normals);
    for (int32_t i = 0; i < count && i < IFissureWalkerHost::kMaxContactPoints; ++i)
        ProbeSurfaces(Vec4PointXYZ(positions[i]), Vec4DirXYZ(normals[i]), wantedDir, kAttachRadius,
                      collector);
    CContactRecord* best = SelectBestSurface(collector, wantedDir);
    // Normal and position keep their last values when no contact survives.
    if (!best) return nullptr;
    if (Vec4DotXYZ(best->hit.normal, normal) < kFacing) return best;
    // Both planes need the old normal and position, so they are built before the assignments
    // below.
    const Vec4 ground = GetGroundPoint();
    const Plane a = PlaneThrough(normal, ground);
    const Plane b = PlaneThrough(best->hit.normal, best->hit.position);
    const Vec4 u = Vec4CrossXYZ(a.n, b.n);
    const float uu = Vec4DotXYZ(u, u);
    Vec4 placed = Vec4PointXYZ(best->source);
    // The new position goes on the edge the two planes share: with floor y = 0 and face x = 1,
    // source (0.4, 0, 2) becomes (1, 0, 2). Parallel planes have no such line, and the source is
    // used as it is.
    if (uu > kParallel) {
        // A point of the edge line, then the base point's projection on it.
        const Vec4 p0 = Vec4ScaleXYZ(
            Vec4AddXYZ(Vec4ScaleXYZ(Vec4CrossXYZ(b.n, u), -a.d), Vec4ScaleXYZ(Vec4CrossXYZ(u, a.n), -b.d)),
            1.0f / uu);
        const Vec4 un = Vec4ScaleXYZ(u, 1.0f / std::sqrt(uu));
        placed = Vec4PointXYZ(Vec4AddXYZ(p0, Vec4ScaleXYZ(un, Vec4DotXYZ(Vec4SubXYZ(best->source, p0), un))));
    }
    normal = Vec4DirXYZ(best->hit.normal);
    position = placed;
    return best;
}

// Narrows the target plane by plane: the first projects it onto that plane, the second onto the
// line where the two cross, and later ones are ignored. The caller starts count at 0 and passes
// the same state through the calls.
void CFissureSurfaceWalker::AddPlaneConstraint(int32_t& count, const Vec4& point, const Vec4& planeNormal,
                                               Plane& first, Vec4& lineDir, Vec4& result, const Vec4& target,
                                               const Vec4& reference) {
    const Plane plane = PlaneThrough(planeNormal, point);
    if (count == 0) {
        result =
            Vec4PointXYZ(Vec4SubXYZ(target, Vec4ScaleXYZ(plane.n, Vec4DotXYZ(plane.n, target) + plane.d)));
        first = plane;
        count = 1;
        return;
    }
    if (count != 1) return;
    const Vec4 u = Vec4CrossXYZ(first.n, plane.n);
    const float uu = Vec4DotXYZ(u, u);
    if (uu <= kParallel) return;
    const Vec4 p0 = Vec4ScaleXYZ(Vec4AddXYZ(Vec4ScaleXYZ(Vec4CrossXYZ(plane.n, u), -first.d),
                                            Vec4ScaleXYZ(Vec4CrossXYZ(u, first.n), -plane.d)),
                                 1.0f / uu);
    const Vec4 un = Vec4ScaleXYZ(u, 1.0f / std::sqrt(uu));
    const Vec4 onLine =
        Vec4PointXYZ(Vec4AddXYZ(p0, Vec4ScaleXYZ(un, Vec4DotXYZ(Vec4SubXYZ(target, p0), un))));
    // A line point that coincides with the reference would leave no movement, so the plane is not
    // taken and the second place stays free.
    if (Vec4LengthXYZ(Vec4SubXYZ(onLine, reference)) > kWalkerStill) {
        lineDir = un;
        result = onLine;
        count = 2;
    }
}

int32_t CFissureSurfaceWalker::SteerOnSurface(const Vec4& target, float& speed) {
    Vec4 positions[IFissureWalkerHost::kMaxContactPoints];
    Vec4 normals[IFissureWalkerHost::kMaxContactPoints];
    // Returns before touching speed or heading.
    if (!host || host->WalkerContactPoints(positions, normals) <= 0) return kNoContact;
    int32_t status = kAtTarget;
    const Vec4 ground = GetGroundPoint();
    int32_t count = 0;
    Plane first{};
    Vec4 lineDir = kVec4Zero;
    Vec4 constrained = target;
    // The current surface goes first, so whatever neighbour is added, the result still lies in its
    // plane.
    AddPlaneConstraint(count, ground, normal, first, lineDir, constrained, target, ground);
    for (CContactRecord* c = collector.head; c; c = c->next) {
        if (std::fabs(Vec4DotXYZ(c->hit.normal, normal)) >= kSamePlane) continue;
        int32_t kind = 0;
        // Classified again because attaching may have changed the normal since the collector was
        // pruned. Concave corners do not constrain the target.
        if (ClassifyContact(*c, kind) || kind != 1) continue;
        const float facing = Vec4DotXYZ(c->hit.normal, wantedDirection);
        if (facing > 0.0f && facing < kSamePlane)
            AddPlaneConstraint(count, c->hit.position, c->hit.normal, first, lineDir, constrained, target,
                               ground);
    }
    const Vec4 v = Vec4SubXYZ(constrained, ground);
    const float len = Vec4LengthXYZ(v);
    Vec4 candidate = wantedDirection;
    if (len > kWalkerStill) {
        candidate = Vec4ScaleXYZ(v, 1.0f / len);
        status = kMoving;
    }
    // Covers at most half the remaining distance in a frame, which eases the walker in. With 0.1
    // left at 60 frames per second the cap is 3.
    speed = std::fmin(speed, len * InverseFrameTime() * 0.5f);
    if (status == kMoving) heading = candidate;
    return status;
}

Vec4 CFissureSurfaceWalker::SearchSurface(const Vec4& wantedDir, float& speed) {
    if (!host || position.w <= 0.0f) return Vec4ScaleXYZ(normal, -1.0f);
    const Vec4 h = host->WalkerSurfacePointFromBody(host->WalkerBodyPosition(), normal);
    CSurfaceContactCollector local;
    ProbeSurfaces(position, normal, wantedDir, host->WalkerOwnerSize() * 0.5f, local);
    // Called for its pruning; the chosen surface is not used here.
    SelectBestSurface(local, wantedDir);
    Vec4 x = position;
    int32_t count = 0;
    Plane first{};
    Vec4 lineDir = kVec4Zero;
    // The current surface is not entered first here, so one neighbour puts the position on its own
    // plane and two put it on their common line.
    for (CContactRecord* c = local.head; c; c = c->next) {
        if (std::fabs(Vec4DotXYZ(c->hit.normal, normal)) >= kSamePlane) continue;
        int32_t kind = 0;
        if (ClassifyContact(*c, kind) || kind != 1) continue;
        const float facing = Vec4DotXYZ(c->hit.normal, wantedDir);
        if (facing > 0.0f && facing < kSamePlane)
            AddPlaneConstraint(count, c->hit.position, c->hit.normal, first, lineDir, x, position, h);
    }
    const Vec4 d = Vec4SubXYZ(x, h);
    const float len = Vec4LengthXYZ(d);
    const Vec4 dir = len > kWalkerStill ? Vec4ScaleXYZ(d, 1.0f / len) : Vec4ScaleXYZ(normal, -1.0f);
    // Lets one frame close the whole gap, twice the steering cap: 0.1 at 60 frames per second
    // allows 6.
    speed = std::fmin(speed, len * InverseFrameTime());
    local.Reset();
    return dir;
}

void CFissureSurfaceWalker::StepAttached(const Vec4& target, const Vec4& wantedDir, float& speed) {
    // Runs first because steering reads the normal, position and collector it leaves. On failure
    // the previous wanted direction stays in force.
    if (AttachToSurface(wantedDir)) wantedDirection = wantedDir;
    const int32_t status = SteerOnSurface(target, speed);
    previousHeading = heading;
    if (status == kNoContact) {
        // Steering left the speed uncapped in this case, so the search limits the caller's value.
        heading = SearchSurface(wantedDir, speed);
        previousMode = mode;
        timeInMode = 0.0f;
        mode = kDetached;
    }
}

void CFissureSurfaceWalker::StepDetached(const Vec4& target, const Vec4& wantedDir, float& speed) {
    if (!AttachToSurface(wantedDir)) {
        heading = SearchSurface(wantedDir, speed);
        return;
    }
    wantedDirection = wantedDir;
    const int32_t status = SteerOnSurface(target, speed);
    // A surface alone does not end the detached mode; steering must also see contact points from
    // the host.
    if (status != kNoContact) {
        previousMode = mode;
        timeInMode = 0.0f;
        mode = kAttached;
    }
}
