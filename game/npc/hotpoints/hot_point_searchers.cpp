/*
 * Implements the filters, scores and set-up of four hot point searches: box, sphere, view cone and
 * ballistic throw. Each constructor wires a query to the searcher's own contexts and handle array;
 * the caller then sets the geometry and runs the manager's query, which calls back into the filter
 * and, for view and throw, the score. The view and throw filters test geometry first and cast a
 * ray last. The throw filter leaves its result in the shared context for the score, so the two
 * have to run in that order for each point.
 */
#include "game/npc/hotpoints/hot_point_searchers.h"

#include <cfloat>
#include <cmath>

#include "engine/physics/queries/phys_query.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
// The line-of-sight rays' filter value.
constexpr uint32_t kSightFilter = 3;

Vec4 Sub4(const Vec4& a, const Vec4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
float Dot4(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
float Dot3(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The hot point's translation row; false for a handle that does not resolve or has no position.
bool PointOf(const CHotPointHandle* handle, Vec4& p) {
    Mat44 matrix;
    if (!handle || !CHotPointHandle::GetPosition(*handle, matrix)) return false;
    p = matrix.r[3];
    return true;
}

// A hit counts for the point when its body belongs to the point's entity and, with a "RefBody", is it.
bool HitIsThePoint(const CHotPointHandle& handle, const CHotPointRayHit& hit) {
    // Checked for null first: a handle whose entity is gone also yields null, and two nulls must
    // not count as a match.
    if (!hit.entity || hit.entity != handle.Entity()) return false;
    const uint64_t body = CHotPointHandle::GetRefBody(handle);
    return body == 0 || body == hit.bodyHash;
}

}  // namespace

bool CastHotPointRay(const Vec4& origin, const Vec4& direction, float length, uint32_t filterValue,
                     CHotPointRayHit& hit) {
    CPhysicsRay ray;
    ray.origin = origin;
    ray.direction = direction;
    ray.length = length;
    CQueryResult result;
    // A result value of 1 or more counts as no hit, and hit then keeps what it held.
    if (!ray.CastWithFilterFlags(&result, filterValue) || result.value >= 1.0f) return false;
    hit.position = result.position;
    const auto entityOf = PhysQueryHooks().entityOf;
    hit.entity = entityOf && result.owner.controller
                     ? static_cast<const CEntity*>(entityOf(result.owner.controller))
                     : nullptr;
    hit.bodyHash = result.owner.bodyHash;
    return true;
}

// ---- Box and sphere -----------------------------------------------------------------------------------

namespace {

// Within the box's half extents along each of its three axes, faces included.
bool InBox(const CHotPointHandle* handle, const Mat44& box, const Vec4& halfExtents) {
    Vec4 p;
    if (!PointOf(handle, p)) return false;
    // The offset is projected on each axis row, so the rows have to be of unit length for the half
    // extents to be distances. With a half extent of 2, a projection of 2 passes and 2.1 fails.
    const Vec4 d = Sub4(p, box.r[3]);
    const float e[3] = {halfExtents.x, halfExtents.y, halfExtents.z};
    for (int k = 0; k < 3; ++k) {
        const float along = Dot4(d, box.r[k]);
        if (along < -e[k] || along > e[k]) return false;
    }
    return true;
}

}  // namespace

bool HotPointBoxFilter(const CHotPointHandle* handle, void* context) {
    const auto* box = static_cast<const CHotPointBoxContext*>(context);
    return box && InBox(handle, box->box, box->halfExtents);
}

CHotPointBoxSearch::CHotPointBoxSearch() {
    query.filter = &HotPointBoxFilter;
    // The query points into this object, which is why searchers cannot be copied. The context's
    // header is its first member, so the manager can write the mask through the same pointer.
    query.filterContext = &box;
    query.results = {kHotPointSearchCapacity, 0, handles};
}

bool HotPointSphereFilter(const CHotPointHandle* handle, void* context) {
    const auto* sphere = static_cast<const CHotPointSphereContext*>(context);
    Vec4 p;
    if (!sphere || !PointOf(handle, p)) return false;
    const Vec4 d = Sub4(p, sphere->centre);
    // Strictly inside, unlike the box: at radius 2 a point 2 away gives 4 < 4 and fails. The w
    // difference counts too, so the centre needs the points' w.
    return Dot4(d, d) < sphere->radiusSquared;
}

CHotPointSphereSearch::CHotPointSphereSearch() {
    query.filter = &HotPointSphereFilter;
    query.filterContext = &sphere;
    query.results = {kHotPointSearchCapacity, 0, handles};
}

void CHotPointSphereSearch::SetSphere(const Vec4& centre, float radius) {
    sphere.centre = centre;
    sphere.radius = radius;
    sphere.radiusSquared = radius * radius;
}

// ---- View ---------------------------------------------------------------------------------------------

void CHotPointViewParams::Read(const oxXMBNode& node) {
    // Distances are from the eye; Configure makes them relative to the shifted origin. The angles
    // are full openings: 15 degrees becomes about 0.262 radians, which Build halves.
    OriginDistance = XmbReadFloat(node, "OriginDistance", 2.0f);
    NearDistance = XmbReadFloat(node, "NearDistance", 3.0f);
    FarDistance = XmbReadFloat(node, "FarDistance", 12.0f);
    VerticalFov = XmbReadFloat(node, "VerticalFov", 15.0f) * kDegreesToRadians;
    HorizontalFov = XmbReadFloat(node, "HorizontalFov", 15.0f) * kDegreesToRadians;
}

void CHotPointFrustum::Build(const Mat44& view, float frustumDistance) {
    const Vec4& side = view.r[0];
    const Vec4& up = view.r[1];
    const Vec4& front = view.r[2];
    const Vec4& eye = view.r[3];
    auto plane = [&](const Vec4& n) {
        // Normal pointing inwards; the offset puts the eye on every side plane.
        return Vec4{n.x, n.y, n.z, -(n.x * eye.x + n.y * eye.y + n.z * eye.z)};
    };
    // Zero or a negative distance falls back to farDistance, which Setup has set to 1e10, in
    // effect no far limit.
    const float farAt = frustumDistance > 0.0f ? frustumDistance : farDistance;
    planes[0] = plane(front);
    planes[0].w -= nearDistance;
    planes[1] = plane(Vec4{-front.x, -front.y, -front.z, 0});
    planes[1].w += farAt;
    // Half the opening lies on either side of the axis. At 90 degrees a point 1 to the side and 1
    // ahead lies on a side plane.
    const float ch = std::cos(horizontalFov * 0.5f), sh = std::sin(horizontalFov * 0.5f);
    const float cv = std::cos(verticalFov * 0.5f), sv = std::sin(verticalFov * 0.5f);
    auto mix = [](const Vec4& a, float ka, const Vec4& b, float kb) {
        return Vec4{a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb, 0};
    };
    planes[2] = plane(mix(side, ch, front, sh));   // left side: x cos + z sin >= 0
    planes[3] = plane(mix(side, -ch, front, sh));  // right side
    planes[4] = plane(mix(up, cv, front, sv));     // bottom
    planes[5] = plane(mix(up, -cv, front, sv));    // top
    built = true;
}

bool CHotPointFrustum::Contains(const Vec4& p) const {
    if (!built) return false;
    for (const Vec4& plane : planes)
        if (plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w < 0.0f) return false;
    return true;
}

bool HotPointViewFilter(const CHotPointHandle* handle, void* context) {
    auto* view = static_cast<CHotPointViewFilterContext*>(context);
    Vec4 p;
    if (!view || !PointOf(handle, p)) return false;
    if (!view->frustum || !view->frustum->Contains(p)) return false;
    if (!view->lineOfSight) return true;
    const Vec4 d = Sub4(p, view->eye);
    const float length = std::sqrt(Dot4(d, d));
    // With the eye on the point there is no direction to divide out; such a point counts as seen,
    // as does one without a cast function.
    if (!(length > 0.0f) || !view->cast) return true;
    const Vec4 direction{d.x / length, d.y / length, d.z / length, d.w / length};
    CHotPointRayHit hit;
    // Nothing in the way means the point is visible; the throw filter takes the same answer as a
    // refusal.
    if (!view->cast(view->eye, direction, length, kSightFilter, hit)) return true;
    const float radius = CHotPointHandle::GetRadius(*handle);
    // The ray may stop short of the point by up to its radius: at radius 1, a hit 1.5 away gives
    // 2.25 > 1 and fails. A radius of 0 or less skips this test.
    if (radius > 0.0f) {
        const Vec4 miss = Sub4(hit.position, p);
        if (Dot4(miss, miss) > radius * radius) return false;
    }
    return HitIsThePoint(*handle, hit);
}

float HotPointViewScore(const CHotPointHandle* handle, void* context) {
    const auto* score = static_cast<const CHotPointViewScoreContext*>(context);
    Vec4 p;
    // The best search wants a score strictly above its start of -FLT_MAX, so this value cannot
    // win.
    if (!score || !PointOf(handle, p)) return -FLT_MAX;
    const Vec4& axis = score->reference.r[2];
    const Vec4 to = Sub4(p, score->reference.r[3]);
    const float la = std::sqrt(Dot4(axis, axis)), lt = std::sqrt(Dot4(to, to));
    if (!(la > 0.0f) || !(lt > 0.0f)) return 1.0f;
    // The cosine of the angle off the axis, whatever the distance: 1 straight ahead, 0.5 at 60
    // degrees, -1 behind.
    return Dot4(axis, to) / (la * lt);
}

CHotPointViewSearch::CHotPointViewSearch() {
    query.filter = &HotPointViewFilter;
    query.filterContext = &filterContext;
    query.score = &HotPointViewScore;
    query.scoreContext = &scoreContext;
    query.results = {kHotPointSearchCapacity, 0, handles};
    filterContext.frustum = &frustum;
    filterContext.view = &view;
}

CHotPointViewSearch::~CHotPointViewSearch() {
    CHotPointManager::UnlinkAll(query.results);
    frustum.built = false;
}

void CHotPointViewSearch::Configure(const CHotPointViewParams& params) {
    originDistance = params.OriginDistance;
    frustum.verticalFov = params.VerticalFov;
    frustum.horizontalFov = params.HorizontalFov;
    // The frustum starts OriginDistance ahead of the eye, so that is taken off both limits: the
    // defaults 2, 3 and 12 give 1 and 10. The planes change at the next Setup.
    frustum.nearDistance = params.NearDistance - params.OriginDistance;
    frustumDistance = params.FarDistance - params.OriginDistance;
}

void CHotPointViewSearch::Setup(const Mat44& viewMatrix, const Vec4& eye, const Mat44& reference) {
    view = viewMatrix;
    const Vec4& front = view.r[2];
    // Moves the apex forward along the view, while filterContext.eye below keeps the real eye as
    // the start of the sight ray.
    view.r[3] = {eye.x + front.x * originDistance, eye.y + front.y * originDistance,
                 eye.z + front.z * originDistance, eye.w};
    view = Mat44Mul(extra, view);
    frustum.built = false;
    frustum.farDistance = 1.0e10f;
    frustum.Build(view, frustumDistance);
    filterContext.eye = eye;
    scoreContext.reference = reference;
}

// ---- Throw --------------------------------------------------------------------------------------------

void CHotPointThrowParams::Read(const oxXMBNode& node) {
    Radius = XmbReadFloat(node, "Radius", 1.0f);
    MaxTime = XmbReadFloat(node, "MaxTime", 3.0f);
}

Vec4 CHotPointThrowSearch::At(const CHotPointThrowContext& c, float t) {
    const float h = 0.5f * t * t;
    return {c.p0.x + c.v.x * t + c.gravity.x * h, c.p0.y + c.v.y * t + c.gravity.y * h,
            c.p0.z + c.v.z * t + c.gravity.z * h, c.p0.w + c.v.w * t};
}

void CHotPointThrowSearch::Setup(const Mat44& launch, const Vec4& velocity, float timeLimit) {
    CHotPointThrowContext& c = context;
    c.p0 = launch.r[3];
    c.v = velocity;
    // The shorter limit bounds the box below; ClosestApproach itself does not look at endTime.
    c.endTime = timeLimit < c.params.MaxTime ? timeLimit : c.params.MaxTime;
    c.flag = false;
    const Vec4 pe = At(c, c.endTime);
    const Vec4 flight = Sub4(pe, c.p0);
    const float length = std::sqrt(Dot4(flight, flight));
    float ymin = c.p0.y < pe.y ? c.p0.y : pe.y;
    float ymax = c.p0.y < pe.y ? pe.y : c.p0.y;
    // Without vertical gravity the flight has no apex: the box spans the straight flight alone.
    if (c.gravity.y != 0.0f) {
        // Vertical speed is zero at -v.y / g: 4.905 up under -9.81 peaks at 0.5 s, 1.226 above the
        // launch. A downward throw gives a time before the launch, which can only make the box
        // taller.
        const float apex = At(c, -c.v.y / c.gravity.y).y;
        ymin = apex < ymin ? apex : ymin;
        ymax = apex > ymax ? apex : ymax;
    }
    const float r = c.params.Radius;
    c.box = launch;
    // Padded by the radius, the box starts at the launch and runs along its third row: with a
    // chord of 10 and radius 1 the half length is 6 and the centre 6 ahead, covering 0 to 12.
    c.halfExtents = {r, std::fabs(ymax - ymin) * 0.5f + r, length * 0.5f + r, 0};
    c.box.r[3] = MatrixTransformPoint(Vec4{0, (ymax + ymin) * 0.5f - c.p0.y, length * 0.5f + r, 1}, launch);
}

bool CHotPointThrowSearch::ClosestApproach(const CHotPointThrowContext& c, const Vec4& q, float& t,
                                           float& d2) {
    const float g = c.gravity.y;
    const Vec4 w = Sub4(c.p0, q);
    const float vv = Dot3(c.v, c.v);
    float roots[3];
    int count = 0;
    if (g != 0.0f) {
        // Half the derivative of the squared distance, as a cubic in t, highest power first. Only
        // gravity's y enters, so gravity has to be vertical for the roots to match At.
        count = SolveCubic(0.5f * g * g, 1.5f * g * c.v.y, vv + g * w.y, Dot3(w, c.v), roots);
    } else {
        // A straight flight: one root, the foot of the perpendicular (the launch for a still object).
        roots[0] = vv > 0.0f ? -Dot3(w, c.v) / vv : 0.0f;
        count = 1;
    }
    bool found = false;
    for (int i = 0; i < count; ++i) {
        if (!(roots[i] >= 0.0f)) continue;
        const Vec4 miss = Sub4(At(c, roots[i]), q);
        const float m = Dot4(miss, miss);
        // A root may also be a farthest point, so the misses are compared; found keeps d2 from
        // being read before it is set.
        if (!found || m < d2) {
            t = roots[i];
            d2 = m;
            found = true;
        }
    }
    return found;
}

bool HotPointThrowFilter(const CHotPointHandle* handle, void* context) {
    auto* c = static_cast<CHotPointThrowContext*>(context);
    if (!c || !InBox(handle, c->box, c->halfExtents)) return false;
    Vec4 q;
    if (!PointOf(handle, q)) return false;
    float t = -1.0f, d2 = -1.0f;
    if (!CHotPointThrowSearch::ClosestApproach(*c, q, t, d2)) {
        // Negative values mark that there is no approach, and the score turns them into -FLT_MAX.
        c->closestTime = -1.0f;
        c->missSquared = -1.0f;
        return false;
    }
    c->closestTime = t;
    c->missSquared = d2;
    const float r = c->params.Radius;
    if (!(d2 >= 0.0f && d2 <= r * r)) return false;
    const Vec4 d = Sub4(q, c->p0);
    const float length = std::sqrt(Dot4(d, d));
    if (!(length > 0.0f) || !c->cast) return false;
    const Vec4 direction{d.x / length, d.y / length, d.z / length, d.w / length};
    CHotPointRayHit hit;
    // The straight line from the launch, not the arc, has to meet the point's own body; a ray that
    // meets nothing is refused.
    if (!c->cast(c->p0, direction, length, kSightFilter, hit)) return false;
    return HitIsThePoint(*handle, hit);
}

float HotPointThrowScore(const CHotPointHandle*, void* context) {
    const auto* c = static_cast<const CHotPointThrowContext*>(context);
    if (!c || c->closestTime < 0.0f || c->missSquared < 0.0f) return -FLT_MAX;
    // The miss outweighs the time: 1 s with a squared miss of 0.25 scores -0.26 and loses to 2 s
    // with 0.04 at -0.06. The values belong to the point filtered last, so this search has to run
    // without the late filter.
    return -(0.01f * c->closestTime) - c->missSquared;
}

CHotPointThrowSearch::CHotPointThrowSearch() {
    query.filter = &HotPointThrowFilter;
    query.filterContext = &context;
    query.score = &HotPointThrowScore;
    query.scoreContext = &context;
    query.results = {kHotPointSearchCapacity, 0, handles};
}
