/*
 * Finds points where a gripped body can be held, follows the ground beneath them and decides which
 * contacts of a carried body count. Arming names the body; ComputeGripPoints then sweeps a capsule
 * along it, stores the hits in the body's frame and runs the first ground probe. Later probes
 * average the ground under those points and ease the stored centre, ground point and normal
 * towards the result. The contact test reads the same points, so they must be computed after
 * arming for the body in hand. The body-drag listener is separate and judges contacts by the
 * carry's reference volume.
 */
#include "game/hero/carry/carry_listener.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/kit/phys_primitive.h"
#include "game/hero/actions/handling_methods.h"
#include "game/hero/carry/carry_controller.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr float kGripNearContact = 0.15f;
constexpr float kGripCapsuleScale = 1.1f;
constexpr float kGripCapsuleExtra = 0.4f;
constexpr float kGripCapsuleRadius = 0.2f;
constexpr float kGripTurnLow = 1.4708f;   // a quarter turn less 0.1 rad
constexpr float kGripTurnHigh = 1.6708f;  // a quarter turn and 0.1 rad
constexpr float kGripSweepBelow = 0.22f;
constexpr float kGripSweepExtra = 0.44f;
constexpr float kGripSamePoint = 0.1f;
constexpr int32_t kGripNewPerPass = 2;
constexpr float kGripFirstProbeExtra = 0.2f;
constexpr float kProbeRadius = 0.1f;
constexpr float kProbeAbove = 0.75f;
constexpr float kProbeGroundNormalY = 0.866f;  // at most 30 degrees from vertical
constexpr float kProbePointRate = 4.0f;
constexpr float kProbeNormalRate = 0.4f;

// All four components count, so both points must carry the same w; the callers set it to 1.
float GripDistance4(const Vec4& a, const Vec4& b) {
    const Vec4 d = Vec4Sub(a, b);
    return std::sqrt(Vec4Dot(d, d));
}

Vec4 GripPoint(const Vec4& p, const Mat44& m) {
    Vec4 out = MatrixTransformPoint(p, m);
    out.w = 1.0f;
    return out;
}

// Uses the three axis rows without the translation, so the direction turns with the body but does
// not move with it.
Vec4 GripDirection(const Vec4& d, const Mat44& m) {
    Vec4 out = Vec4Add(Vec4Add(Vec4Scale(m.r[0], d.x), Vec4Scale(m.r[1], d.y)), Vec4Scale(m.r[2], d.z));
    out.w = 0.0f;
    return out;
}

Vec4 GripUnit(const Vec4& v, const Vec4& fallback) {
    const float length = std::sqrt(Vec4DotXYZ(v, v));
    return length > 1e-6f ? Vec4{v.x / length, v.y / length, v.z / length, 0.0f} : fallback;
}

// Moves towards the target by at most step without passing it.
float GripStepTowards(float value, float target, float step) {
    if (value < target) return std::min(value + step, target);
    return std::max(value - step, target);
}

// The ground probe sees everything but the gripped body itself (its own bottom would be ground).
class CGripProbeFilter : public CPhysicsHitFilter {
  public:
    explicit CGripProbeFilter(const CCarryPhysListener& l) : listener_(l) {}
    bool Accept(const CPhysicsHitOwner& owner) const override {
        // The null test comes first so that a hit without a rigid body is not taken for the
        // gripped one when no body is set.
        if (owner.rigidBody && owner.rigidBody == listener_.gripBody) return false;
        // Leaves out the controller's other parts too, not just the gripped one.
        return !(owner.controller && owner.controller == listener_.gripController);
    }

  private:
    const CCarryPhysListener& listener_;
};

// A stored point of the side that the hit repeats: within 0.1 of it, or at most half the box's first
// extent from it across the sweep; -1 for none.
int32_t FindGripPoint(const CCarryPhysListener& listener, const Vec4& hit, uint8_t side, const Vec4& sweep,
                      float halfX) {
    for (int32_t i = 0; i < listener.gripCount; ++i) {
        // The two sides are kept apart, so a hit of the return sweep does not merge with a point
        // of the first.
        if (listener.gripSides[i] != side) continue;
        const Vec4& p = listener.gripPoints[i];
        if (GripDistance4(p, hit) <= kGripSamePoint) return i;
        const Vec4 offset = Vec4Sub(p, hit);
        // Taking away the part along the sweep leaves the sideways distance. An offset of (0.3,
        // 0.8, 0) with a sweep along y leaves 0.3, which matches when halfX is 0.5 although the
        // points are 0.85 apart.
        const Vec4 across = Vec4Sub(offset, Vec4Scale(sweep, Vec4DotXYZ(offset, sweep)));
        if (std::sqrt(Vec4Dot(across, across)) <= halfX) return i;
    }
    return -1;
}

}  // namespace

void ReadRigidBodyState(const kit::Body& body, RigidBodyState& out) {
    PhysReadRigidBodyState(body, out);
}

// Steps each component on its own and normalises the result, so maxStep is not an angle. From (0,
// 1, 0) towards (1, 0, 0) with a step of 0.1 the sum is (0.1, 0.9, 0), or about (0.11, 0.99, 0) as
// a unit vector. Opposite vectors can pass through zero, where the target itself is used, or up if
// that is zero too.
Vec4 ApproachUnitVector(const Vec4& current, const Vec4& target, float maxStep) {
    const Vec4 moved{GripStepTowards(current.x, target.x, maxStep),
                     GripStepTowards(current.y, target.y, maxStep),
                     GripStepTowards(current.z, target.z, maxStep), 0.0f};
    return GripUnit(moved, GripUnit(target, Vec4{0, 1, 0, 0}));
}

// ---- The grip listener ----------------------------------------------------------------------------------

Mat44 CCarryPhysListener::GripTransform() const {
    return gripBody ? PhysFromKit(gripBody->GetTransform()) : kMat44Identity;
}

bool CCarryPhysListener::AcceptContactPoint(const oxPhysCollisionInfo& info) const {
    // Until the listener is armed it filters nothing.
    if (!armed) return true;
    const kit::WorldObject* other = info.other;
    // Contacts with fixed bodies are refused wherever they lie, before the distance to the grip
    // points matters.
    if (other && other->GetKind() == kit::WorldObject::Kind::kBody &&
        static_cast<const kit::Body*>(other)->GetMotionType() == kit::kMotionFixed)
        return false;
    // The points are stored in the body's frame, so they are placed by its present transform
    // before they are compared with the world-space contact.
    const Mat44 m = GripTransform();
    Vec4 at = info.position;
    at.w = 1.0f;
    for (int32_t i = 0; i < gripCount; ++i)
        if (GripDistance4(GripPoint(gripPoints[i], m), at) < kGripNearContact) return false;
    return true;
}

void ArmGripListener(CCarryPhysListener& listener, kit::Body* body, oxPhysController* controller,
                     uint64_t part) {
    // A body passed in takes precedence; the controller is asked for the part's body when there is
    // none.
    if (!body && controller && PhysControllerPassesType(controller, kPhysKindRigid))
        if (auto* rigid = dynamic_cast<oxPhysControllerPureDyn*>(controller)) body = rigid->BodyOf(part);
    listener.gripBody = body;
    listener.gripController = controller;
    listener.gripPart = part;
    // Kept so that the cast filter can tell the gripped part from others of the same controller;
    // -1 when there is no controller.
    listener.gripPartIndex = controller ? controller->FindContactPart(part, 0) : -1;
}

// The reverse of the ground probe's filter: the gripped part alone may be hit, so other objects
// close by yield no grip points. Without a controller the body itself is compared, and a
// controller of one part needs no index check.
bool CCarryCastFilter::Accept(const CPhysicsHitOwner& owner) const {
    if (!owner.rigidBody) return false;
    const oxPhysController* controller = listener->gripController;
    if (!controller) return owner.rigidBody == listener->gripBody;
    if (owner.controller != controller) return false;
    if (controller->GetPartCount() <= 1) return true;
    return controller->FindContactPart(owner.bodyHash, 0) == listener->gripPartIndex;
}

void ComputeGripPoints(CCarryPhysListener& listener, bool bothSides) {
    kit::Body* body = listener.gripBody;
    const oxPhysController* controller = listener.gripController;
    // Returning here, or when the shape cannot be made, leaves the earlier grip points as they
    // were, because the count is cleared further down.
    if (!body || !body->GetShape() || (controller && controller->GetPartCount() == 0)) return;
    // The part's box in its own frame (the box frame is the part's).
    const Mat44 m = listener.GripTransform();
    kit::Vector4 lo, hi;
    body->GetShape()->GetAabb(kit::Transform{}, lo, hi);
    const Vec4 min{lo.x, lo.y, lo.z, 1}, max{hi.x, hi.y, hi.z, 1};
    listener.probeAxis = {0, 1, 0, 0};
    const float x = max.x - min.x;
    const float y = max.y - min.y;

    CCapsuleDesc desc;
    // The height follows the box's width with a margin: a width of 1 gives 1.1 + 0.4 = 1.5.
    desc.SetFromHeightRadius(x * kGripCapsuleScale + kGripCapsuleExtra, kGripCapsuleRadius);
    oxPhysPrimitive primitive;
    primitive.type = desc.kind == 1 ? oxPhysPrimitive::kCapsule : oxPhysPrimitive::kSphere;
    primitive.capsuleA = desc.a;
    primitive.capsuleB = desc.b;
    primitive.radius = desc.radius;
    if (!primitive.CreateShape() || !primitive.shape) return;
    CPhysicsCastQuery query;
    query.SetShape(primitive.shape);
    const CCarryCastFilter filter(listener);

    listener.gripCount = 0;
    // Picks the z face further from the part's origin: with z from -0.3 to 0.5 the sweep runs
    // along 0.5. A tie takes the upper one.
    const float far = std::fabs(max.z) >= std::fabs(min.z) ? max.z : min.z;
    const Vec4 sweep = GripUnit(GripDirection(listener.probeAxis, m), Vec4{0, 1, 0, 0});
    // The sweep begins 0.22 below the box and ends 0.22 above it. For y from 0 to 1 the length is
    // 1.44, from -0.22 to 1.22.
    const float length = y + kGripSweepExtra;
    const Vec4 centre = GripPoint(Vec4Scale(Vec4Add(min, max), 0.5f), m);
    const Vec4 start0 = GripPoint({(min.x + max.x) * 0.5f, min.y - kGripSweepBelow, far, 1}, m);
    const int passes = bothSides ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const uint8_t side = static_cast<uint8_t>(pass);
        // The second pass starts where the first one's sweep ends and sweeps back.
        Vec4 start = pass == 0 ? start0 : Vec4AddXYZ(start0, Vec4Scale(sweep, length));
        start.w = 1.0f;
        const Vec4 dir = pass == 0 ? sweep : Vec4Scale(sweep, -1.0f);
        // Counts over both turns of a pass, so one side gains at most two new points.
        int32_t added = 0;
        // The two turns lean the capsule 0.1 rad to either side of a quarter turn, so the two
        // sweeps can touch the body at different points.
        for (const float turn : {kGripTurnLow, kGripTurnHigh}) {
            Mat44 at = Mat44Mul(Mat44RotationZ(turn), m);
            // The product also moved the position, so the start point is put back over it.
            at.r[3] = start;
            query.SetDirection(at, dir, length);
            if (!query.Run(&filter, CPhysicsCastQuery::kCastOnly | CPhysicsCastQuery::kSort)) continue;
            for (int32_t h = 0; h < query.HitCount(); ++h) {
                const CQueryResult* hit = query.GetHit(h);
                if (!hit) break;
                Vec4 point = hit->position;
                point.w = 1.0f;
                const int32_t match = FindGripPoint(listener, point, side, dir, x * 0.5f);
                if (match < 0) {
                    // A new point is dropped once the pass has its two or the list is full, but
                    // later hits are still examined because they can improve stored points.
                    if (listener.gripCount < CCarryPhysListener::kMaxGripPoints && added < kGripNewPerPass) {
                        listener.gripPoints[listener.gripCount] = point;
                        listener.gripSides[listener.gripCount] = side;
                        ++listener.gripCount;
                        ++added;
                    }
                    continue;
                }
                Vec4& stored = listener.gripPoints[match];
                const float along = std::fabs(Vec4DotXYZ(Vec4Sub(point, stored), dir));
                // A repeated hit replaces the stored point if it lies further from the box's
                // centre and less than 0.1 away along the sweep, which moves the grip outwards
                // without sliding it up or down the body.
                if (along < kGripSamePoint && GripDistance4(point, centre) > GripDistance4(stored, centre))
                    stored = point;
            }
        }
    }
    // The points were gathered and compared in world space; from here on they are kept in the
    // body's frame, so they stay valid as it moves.
    Mat44 inverse;
    if (!Mat44Inverse(m, inverse)) inverse = Mat44InverseRigid(m);
    for (int32_t i = 0; i < listener.gripCount; ++i)
        listener.gripPoints[i] = GripPoint(listener.gripPoints[i], inverse);
    // The query lets go of the shape before the primitive releases it.
    query.SetShape(nullptr);
    primitive.ReleaseShape();
    // Marks that there is no earlier ground, so the first probe takes its result at once rather
    // than easing from old values.
    listener.groundFound = 0;
    UpdateGripProbe(listener, kGripFirstProbeExtra);
}

void UpdateGripProbe(CCarryPhysListener& listener, float extra) {
    listener.gripSum = listener.groundSum = listener.normalSum = Vec4{0, 0, 0, 0};
    const Mat44 m = listener.GripTransform();
    kit::Shape* sphere = kit::CreateSphere(kProbeRadius);
    if (!sphere) {
        listener.groundFound = 0;
        return;
    }
    CPhysicsCastQuery query;
    query.SetShape(sphere);
    const CGripProbeFilter filter(listener);
    // The probe follows the body's own axis, so a tilted body is probed at a slant, not straight
    // down.
    const Vec4 down = Vec4Scale(GripUnit(GripDirection(listener.probeAxis, m), Vec4{0, 1, 0, 0}), -1.0f);
    int32_t found = 0;
    for (int32_t i = 0; i < listener.gripCount; ++i) {
        const Vec4& p = listener.gripPoints[i];
        Mat44 at = m;
        // Starting 0.75 before the grip point lets the probe find ground that lies above it. With
        // an extra of 0.2 the sweep is 0.95 long and ends 0.2 past the point.
        at.r[3] = GripPoint(Vec4AddXYZ(p, Vec4Scale(listener.probeAxis, kProbeAbove)), m);
        query.SetDirection(at, down, kProbeAbove + extra);
        if (!query.Run(&filter, CPhysicsCastQuery::kSort)) continue;
        for (int32_t h = 0; h < query.HitCount(); ++h) {
            const CQueryResult* hit = query.GetHit(h);
            // Steep hits are passed over and the next one is tried. The absolute value also admits
            // normals that point downwards.
            if (!hit || std::fabs(hit->normal.y) < kProbeGroundNormalY) continue;
            listener.gripSum = Vec4AddXYZ(listener.gripSum, p);
            listener.groundSum = Vec4AddXYZ(listener.groundSum, hit->position);
            listener.normalSum = Vec4AddXYZ(listener.normalSum, hit->normal);
            ++found;
            // One ground hit is enough for a grip point, so each point weighs the same in the
            // average.
            break;
        }
    }
    query.SetShape(nullptr);
    sphere->RemoveReference();
    if (found == 0) {
        // The last centre, ground and normal stay in place, but clearing the flag makes the next
        // success jump to its result.
        listener.groundFound = 0;
        return;
    }
    // Divides by the points that found ground, not by all of them: two hits at heights 0.1 and 0.3
    // give 0.2 even with four grip points. The normals need no division because their sum is
    // normalised.
    const float share = 1.0f / static_cast<float>(found);
    Vec4 grip = Vec4Scale(listener.gripSum, share);
    Vec4 ground = Vec4Scale(listener.groundSum, share);
    grip.w = ground.w = 1.0f;
    const Vec4 normal = GripUnit(listener.normalSum, Vec4{0, 1, 0, 0});
    if (!listener.groundFound) {
        listener.gripCentre = grip;
        listener.groundPoint = ground;
        listener.groundNormal = normal;
    } else {
        const float dt = GameFrameTime();
        // The limit holds for each component: at 1/60 s a coordinate moves by at most 0.067 and a
        // component of the normal by 0.0067, which smooths jumps when points gain or lose their
        // ground.
        const float step = kProbePointRate * dt;
        Vec4& c = listener.gripCentre;
        Vec4& g = listener.groundPoint;
        c = {GripStepTowards(c.x, grip.x, step), GripStepTowards(c.y, grip.y, step),
             GripStepTowards(c.z, grip.z, step), 1.0f};
        g = {GripStepTowards(g.x, ground.x, step), GripStepTowards(g.y, ground.y, step),
             GripStepTowards(g.z, ground.z, step), 1.0f};
        listener.groundNormal = ApproachUnitVector(listener.groundNormal, normal, kProbeNormalRate * dt);
    }
    listener.groundFound = 1;
}

// ---- The body-drag listener ---------------------------------------------------------------------------

void CCarryPhysListenerC::PointAt(CCarryPhysController* owner) {
    controller = owner;
    // The cast gives null for a null owner or one without a reference volume, and the contact test
    // then accepts everything.
    reference_ = dynamic_cast<const ICarryReference*>(owner);
}

bool CCarryPhysListenerC::AcceptContactPoint(const oxPhysCollisionInfo& info) const {
    if (!controller || !reference_ || !controller->Carried()) return true;
    const oxPhysController* carried = controller->CarriedController();
    if (!carried) return true;
    // Contacts with the carried body itself count even inside the reference volume; those with
    // anything else count just outside it.
    if (GetPhysControllerOfObject(info.other) == carried) return true;
    Vec4 at = info.position;
    at.w = 1.0f;
    return !reference_->IsInsideReference(at);
}
