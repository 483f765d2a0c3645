// The rope body's wall solver and probes. A hero hanging on a rope near a wall puts his hands and feet on
// it: the solver predicts where the pending velocity carries the body this step, tests its sideways part
// against the geometry, looks for a steep wall in front within reach of the held link and of his limbs,
// gives the body the velocity that closes the gap (at most 2 m/s approaching) or pushes it back when the
// limbs are too deep, and records the contact the rope moves read. The probes answer the rope moves'
// questions (a floor below, a wall ahead, a step, an edge) with sweeps of the body's own shape.
#include <cmath>

#include "game/hero/entity/hero_entity.h"
#include "game/hero/rope/hero_rope.h"
#include "game/hero/rope/hero_rope_body.h"
#include "game/ropes/rope_controller.h"

namespace {

constexpr float kSideSweepMin = 0.001f;
constexpr float kSideFacing = -0.17364818f;   // cos 100 degrees
// With kFloorNormalY this leaves a band that is neither wall nor floor: a 45 degree slope has a
// normal y of 0.707, too steep for a floor and too flat for a wall.
constexpr float kWallNormalY = 0.64278761f;   // sin 40 degrees
constexpr float kFloorNormalY = 0.76604444f;  // sin 50 degrees
constexpr float kFacesHero = 0.70710678f;     // cos 45 degrees
constexpr float kBodyPlane = 0.201f;
constexpr float kReachInset = 0.2f;
constexpr float kCastBack = 0.5f;
constexpr float kMaxClosingSpeed = 2.0f;
constexpr float kNoDepth = 3.4028235e38f;

Vec4 Scaled(const Vec4& v, float s) {
    return {v.x * s, v.y * s, v.z * s, 0.0f};
}

// The result keeps the w of a and drops that of b, so a point plus an offset stays a point; put
// the point first.
Vec4 Plus(const Vec4& a, const Vec4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w};
}

float Len(const Vec4& v) {
    return std::sqrt(Vec4DotXYZ(v, v));
}

Mat44 At(const Mat44& t, const Vec4& position) {
    Mat44 m = t;
    m.r[3] = {position.x, position.y, position.z, 1.0f};
    return m;
}

// The plane is stored as (n, d) with n.p + d = 0 on the surface: a level floor at height 2 gives
// (0, 1, 0, -2).
Vec4 PlaneOf(const CQueryResult& hit) {
    const Vec4& n = hit.normal;
    return {n.x, n.y, n.z, -Vec4DotXYZ(n, hit.position)};
}

CHeroRopeCastFilter s_castFilter;
bool s_castFilterOwned = false;

}  // namespace

// ---- The cast filter -----------------------------------------------------------------------------------

bool CHeroRopeCastFilter::Accept(const CPhysicsHitOwner& owner) const {
    // A hit without a controller, such as plain geometry, passes once the layer test does; the
    // entity test then keeps the hero's own bodies from stopping his casts.
    if (!PhysFilterAcceptsCollidable(*this, owner)) return false;
    if (!owner.controller) return true;
    return owner.controller->ownerEntity != skipEntity;
}

// Callers share one filter object, and every call rewrites its rejectMarked. Fetch it in the cast
// call itself, as the code below does, rather than keep the reference across another call.
CHeroRopeCastFilter& CHeroRopePhysController::GetCastFilter(const CHeroRopePhysController& controller,
                                                            bool rejectMarked) {
    if (!s_castFilterOwned) {
        s_castFilter.skipEntity = controller.ownerEntity;
        s_castFilterOwned = controller.ownerEntity != nullptr;
    }
    s_castFilter.rejectMarked = rejectMarked ? 1 : 0;
    return s_castFilter;
}

// ---- Shapes --------------------------------------------------------------------------------------------

void CHeroRopePhysController::CreateShapes() {
    // Without a root body the cast has no shape, which is why the solver and the probes test
    // GetShape before they sweep.
    bodyCast.SetShape(rootBody ? rootBody->GetShape() : nullptr);
    bodyCast.layer = kCastLayer;
    bodyCast.startCollector.UseStorage(startRecords_, kCastRecords);
    bodyCast.castCollector.UseStorage(castRecords_, kCastRecords);
    kit::Shape* thin = kit::CreateCapsule({0, 0.4f, 0, 0}, {0, -0.4f, 0, 0}, 0.05f);
    thinCast.SetShape(thin);
    thinCast.layer = kCastLayer;
    // The creation reference is given up only after SetShape has been handed the shape; the other
    // order could free it first.
    if (thin) thin->RemoveReference();
    kit::Shape* probe = kit::CreateCapsule({0, 0.1f, 0, 0}, {0, -0.1f, 0, 0}, 0.1f);
    kit::Shape* contact = kit::CreateCapsule({0, 0.0005f, 0, 0}, {0, -0.0005f, 0, 0}, 0.2f);
    // Both capsules are set or neither, because ProbeWallFromLink swaps between them by the
    // contact flag and would otherwise work in one state and fail in the other.
    if (probe && contact) {
        probeCast.SetShape(probe);
        contactCast.SetShape(contact);
    }
    probeCast.layer = contactCast.layer = kCastLayer;
    if (probe) probe->RemoveReference();
    if (contact) contact->RemoveReference();
}

// ---- The solver ----------------------------------------------------------------------------------------

Vec4 CHeroRopePhysController::HeldLinkPosition() const {
    const CRopeLink* link = rope ? rope->HeldLink() : nullptr;
    return link ? link->GetWorldPosition() : Vec4{0, 0, 0, 1};
}

bool CHeroRopePhysController::IsWallNormal(const Vec4& normal) {
    return std::fabs(normal.y) <= kWallNormalY;
}

bool CHeroRopePhysController::IsOffBodyPlane(const Vec4& hitPosition, const Vec4& planePoint,
                                             const Vec4& planeNormal) {
    return std::fabs(Vec4DotXYZ(Vec4SubXYZ(hitPosition, planePoint), planeNormal)) > kBodyPlane;
}

// When the held link drives the body's rotation (angular mode 1) the axes come from the link and
// only the position from the body, so that the solver measures along the facing the link imposes.
void CHeroRopePhysController::GetSolverTransform(Mat44& out) const {
    GetTransform(out);
    const CRopeLink* link = rope ? rope->HeldLink() : nullptr;
    if (!link || link->angularMode != 1) return;
    for (int i = 0; i < 3; ++i)
        out.r[i] = {link->bodyRotation.r[i].x, link->bodyRotation.r[i].y, link->bodyRotation.r[i].z, 0.0f};
}

float CHeroRopePhysController::LinkForwardOffset() const {
    Mat44 t;
    GetSolverTransform(t);
    return Vec4DotXYZ(Vec4SubXYZ(HeldLinkPosition(), t.r[3]), t.r[2]);
}

// Turns the pending velocity into this step's travel: whole, along the body's right, and along its
// forward axis. At a frame time of 0.02 s, 1 m/s right and 2 m/s forward give 0.02 and 0.04. With
// nothing pending all three are zero, so the solver tests the body where it stands.
void CHeroRopePhysController::PredictDisplacement() {
    Mat44 t;
    GetSolverTransform(t);
    if (flags & kPendingLinear) {
        stepDisplacement = Scaled(pendingLinearVelocity, frameTime);
        sideDisplacement = Scaled(t.r[0], Vec4DotXYZ(pendingLinearVelocity, t.r[0]) * frameTime);
    } else {
        stepDisplacement = sideDisplacement = {0, 0, 0, 0};
    }
    forwardDisplacement = Scaled(t.r[2], Vec4DotXYZ(stepDisplacement, t.r[2]));
}

// Sweeps a small capsule forward from the held link, at the place the whole step will carry it to.
// On a miss the outputs are left unwritten.
bool CHeroRopePhysController::ProbeWallFromLink(Vec4& outPoint, Vec4& outNormal) {
    // Once in contact the fatter capsule (radius 0.2 against 0.1) takes over, so a slight sideways
    // drift is less likely to lose the wall.
    CPhysicsCastQuery& cast = (flags & kWallContact) ? contactCast : probeCast;
    if (!cast.GetShape()) return false;
    Mat44 t;
    GetSolverTransform(t);
    const Vec4 link = HeldLinkPosition();
    const Vec4 o = Plus(Plus(link, {0, probeHeight, 0, 0}), stepDisplacement);
    // The capsule's axis lies across the body.
    const Vec4 minusX = Scaled(t.r[0], -1.0f);
    // The body's up and minus right as the first two axes leave forward as the third, so the frame
    // is a true rotation and not a mirror image.
    const Mat44 frame = Mat44FromAxesAndPosition(t.r[1], minusX, t.r[2], {o.x, o.y, o.z, 1.0f});
    Vec4 direction = {t.r[2].x, 0.0f, t.r[2].z, 0.0f};
    // The cast runs level. If the body's forward axis is almost vertical, its flat part is too
    // short to normalise and the reference facing is used.
    const float l = Len(direction);
    direction = l > 0.001f ? Scaled(direction, 1.0f / l) : referenceFacing;
    // The reach is counted from the body, so the link's lead over it is taken off, and so is the
    // capsule's radius, since its surface runs ahead of its centre. With reaches 0.5 and 0.3, a
    // lead of 0.1 and a radius of 0.1 the sweep is 0.6 long.
    const float length =
        std::fmax(0.0f, limbReach + probeReach - LinkForwardOffset() - cast.GetShape()->GetConvexRadius());
    cast.SetDirection(frame, direction, length);
    CQueryResult hit;
    if (!cast.GetClosestHit(&GetCastFilter(*this, true), &hit, 0)) return false;
    outPoint = hit.position;
    outNormal = hit.normal;
    return true;
}

void CHeroRopePhysController::ApplyBlockedResponse(const Vec4& facingVector) {
    flags |= kBlocked;
    // A normal from an existing contact is kept; the reversed facing stands in only when there is
    // none.
    if (!(flags & kWallContact)) {
        wallNormal = Scaled(facingVector, -1.0f);
        flags |= kWallContact;
    }
    if ((flags & kPendingLinear) && (blockMask & blockReasons)) {
        Mat44 t;
        GetSolverTransform(t);
        // A blocked body keeps just the part of its pending velocity along its forward axis, which
        // takes away the sideways and upright motion.
        pendingLinearVelocity = Scaled(t.r[2], Vec4DotXYZ(pendingLinearVelocity, t.r[2]));
    }
}

void CHeroRopePhysController::ResolveWithoutProbe() {
    if (blockMask & blockReasons) {
        ApplyBlockedResponse(referenceFacing);
        // This has to follow the response, which raises the contact flag itself; no wall was
        // found, so no contact may remain.
        flags &= ~kWallContact;
    } else {
        flags &= ~(kBlocked | kWallContact);
    }
}

// Needs a held link; without one the flags and reasons stay as the last solve left them. Reasons
// gathered on the way count as blocking only where blockMask has their bit, while a reason outside
// the mask still keeps a full contact from being recorded.
void CHeroRopePhysController::SolveWallContact(bool readOnly) {
    if (!rope || !rope->HeldLink()) return;
    blockReasons = 0;
    PredictDisplacement();
    Mat44 t;
    GetSolverTransform(t);
    const Vec4 X = t.r[0], Y = t.r[1], Z = t.r[2];
    const Vec4 minusRef = Scaled(referenceFacing, -1.0f);
    auto setPending = [&](const Vec4& v) {
        // readOnly holds back the velocities set through this lambda; the flags, reasons and
        // contact are written either way.
        if (!readOnly) SetPendingLinearVelocity(v);
    };
    auto withPending = [&](Vec4 v) { return (flags & kPendingLinear) ? Plus(v, pendingLinearVelocity) : v; };

    // Sideways: the body's own shape swept along the sideways displacement.
    const Vec4 s = Plus(pushVector, sideDisplacement);
    const float sl = Len(s);
    if (sl > kSideSweepMin && bodyCast.GetShape()) {
        const Vec4 dir = Scaled(s, 1.0f / sl);
        bodyCast.SetDirection(t, dir, sl);
        if (bodyCast.Run(&GetCastFilter(*this, false), CPhysicsCastQuery::kSort)) {
            for (int32_t i = 0; const CQueryResult* h = bodyCast.GetHit(i); ++i) {
                if (Vec4DotXYZ(h->normal, dir) > kSideFacing) continue;
                const oxPhysController* c = h->owner.controller;
                // A hit with no controller blocks, and so does a controller that fails the type
                // test; one that passes it does not stop the sideways move.
                if (!c || !PhysControllerPassesType(c, 0)) blockReasons |= kSideBlocked;
            }
        }
    }

    if (flags & kSolverOff) {
        if (blockMask & blockReasons)
            ApplyBlockedResponse(referenceFacing);
        else
            flags &= ~kBlocked;
        // Cleared before the probe, so the probe below runs with the thin capsule. In this mode no
        // contact is recorded and the body is only pushed back out of the wall.
        flags &= ~kWallContact;
        Vec4 pp, pn;
        if (ProbeWallFromLink(pp, pn)) {
            const float k = Vec4DotXYZ(Vec4SubXYZ(pp, t.r[3]), Z);
            // With a limb reach of 0.5, a wall 0.4 ahead and 50 steps a second, the push is (0.4 -
            // 0.5) * 50 = -5 m/s along the forward axis.
            if (k < limbReach && IsWallNormal(pn))
                setPending(withPending(Scaled(Z, (k - limbReach) * InverseFrameTime())));
        }
        return;
    }

    Vec4 pp, pn;
    if (!ProbeWallFromLink(pp, pn)) {
        ResolveWithoutProbe();
        return;
    }

    // The main cast: from 0.5 behind the reach point forward.
    const float r = std::fmax(0.0f, limbReach - kReachInset);
    // Starting 0.5 behind the reach lets the sweep meet a wall the limbs have already sunk into.
    // The vertical part of the step is left out.
    const Vec4 start = Plus(Plus(Plus(Plus(t.r[3], Scaled(Z, r - kCastBack)), pushVector), sideDisplacement),
                            forwardDisplacement);
    float best = kNoDepth;
    CQueryResult bestHit;
    bool found = false, inReach = false;
    if (bodyCast.GetShape()) {
        bodyCast.SetDirection(At(t, start), Z, kCastBack + r + probeReach);
        if (bodyCast.Run(&GetCastFilter(*this, true), 0)) {
            const Vec4 depthOrigin = Plus(start, Scaled(Z, kReachInset));
            for (int32_t i = 0; const CQueryResult* h = bodyCast.GetHit(i); ++i) {
                if (IsOffBodyPlane(h->position, start, X)) continue;
                // Depth is the gap left between the limbs' full reach and the wall after the step,
                // negative when the limbs are too deep. For a body at rest with reach 0.6 and the
                // wall 0.7 ahead, the start is at -0.1, the origin at 0.1, and 0.7 - 0.1 - 0.5 =
                // 0.1.
                const float depth = Vec4DotXYZ(Vec4SubXYZ(h->position, depthOrigin), Z) - kCastBack;
                if (!IsWallNormal(h->normal) || Vec4DotXYZ(minusRef, h->normal) < kFacesHero) continue;
                if (depth < best) {
                    best = depth;
                    bestHit = *h;
                    found = true;
                }
                // At least one accepted hit must lie less than a full reach too deep, roughly in
                // front of the body's centre; it need not be the hit kept as best.
                if (depth > -limbReach) inReach = true;
            }
        }
    }
    if (!(found && inReach)) {
        if (blockMask & blockReasons) {
            ApplyBlockedResponse(referenceFacing);
            flags &= ~kWallContact;
        } else {
            flags &= ~(kBlocked | kWallContact);
        }
        return;
    }
    if (best < -kCastBack) {
        blockReasons |= kWallTooClose;
    } else {
        // A finer normal where the link probe touched.
        CPhysicsRay ray;
        // The ray is centred on the touch point, 0.01 to either side, so it reads the face there.
        // Only the normal is replaced; the contact position remains the body sweep's.
        ray.origin = Vec4SubXYZ(pp, Scaled(Z, 0.01f));
        ray.origin.w = 1.0f;
        ray.direction = Z;
        ray.length = 0.02f;
        ray.layer = kCastLayer;
        CQueryResult refined;
        if (ray.Cast(&refined, &GetCastFilter(*this, true)) && refined.value < 1.0f)
            bestHit.normal = refined.normal;
        // Whether the held link itself reaches the wall.
        if (thinCast.GetShape()) {
            const Vec4 o = Plus(Plus(HeldLinkPosition(), Scaled(Y, probeHeight)), sideDisplacement);
            thinCast.SetDirection(Mat44SetTranslation({o.x, o.y, o.z, 1.0f}), Z,
                                  kCastBack + probeReach + kReachInset);
            CQueryResult linkHit;
            // A miss means the wall ends short of the hand, for instance at its top edge, though
            // the body still faces it. A missing shape is treated the same way.
            if (!thinCast.GetClosestHit(&GetCastFilter(*this, true), &linkHit, 0))
                blockReasons |= kLinkOutOfReach;
        } else {
            blockReasons |= kLinkOutOfReach;
        }
    }
    if (!(blockMask & blockReasons)) {
        Vec4 v = Scaled(Z, best * InverseFrameTime());
        // Only the approach is limited. At 50 steps a second a gap of 0.1 asks for 5 m/s and gets
        // 2, while a depth of -0.1 is pushed out at the full 5.
        if (best > 0.0f && Len(v) > kMaxClosingSpeed) v = Scaled(v, kMaxClosingSpeed / Len(v));
        // The depth was measured from the predicted place, so the correction is added to the
        // pending velocity instead of replacing it.
        v = withPending(v);
        setPending(v);
        flags &= ~kBlocked;
        if (blockReasons == 0) {
            // The ray may have returned a normal turned more than 45 degrees from the hero; the
            // reversed facing is then recorded instead.
            const Vec4 normal =
                Vec4DotXYZ(minusRef, bestHit.normal) >= kFacesHero ? bestHit.normal : minusRef;
            SetWallContact(&bestHit.position, &normal);
            return;
        }
        // The wall is near but some unmasked reason stands, so an earlier contact is kept as it
        // was, or one is opened with the reversed facing for its normal.
        if (flags & kWallContact) return;
        wallNormal = minusRef;
        flags |= kWallContact;
        return;
    }
    GetSolverTransform(t);
    if (IsWallNormal(pn)) {
        const Vec4 v =
            Scaled(t.r[2], (Vec4DotXYZ(Vec4SubXYZ(pp, t.r[3]), t.r[2]) - limbReach) * InverseFrameTime());
        // This comes before the blocked response, which then trims the sum to the forward axis:
        // the correction to arm's reach survives and the sideways part goes.
        setPending(withPending(v));
    }
    ApplyBlockedResponse(referenceFacing);
}

// ---- Probes --------------------------------------------------------------------------------------------

bool CHeroRopePhysController::FindFloorBelow(const Vec4& point, float length, Vec4* outPlane) {
    if (!bodyCast.GetShape()) return false;
    Mat44 t;
    GetTransform(t);
    bodyCast.SetDirection(At(t, point), {0, -1, 0, 0}, length);
    if (!bodyCast.Run(&GetCastFilter(*this, false), CPhysicsCastQuery::kSort)) return false;
    for (int32_t i = 0; const CQueryResult* h = bodyCast.GetHit(i); ++i) {
        if (h->normal.y > kFloorNormalY) {
            if (outPlane) *outPlane = PlaneOf(*h);
            return true;
        }
    }
    return false;
}

// The shape is swept upright, without the body's rotation. One steep hit is enough, so the hits
// need no sorting.
bool CHeroRopePhysController::IsAgainstWall(const Vec4& origin, const Vec4& direction, float length) {
    if (!bodyCast.GetShape()) return false;
    bodyCast.SetDirection(Mat44SetTranslation({origin.x, origin.y, origin.z, 1.0f}), direction, length);
    if (!bodyCast.Run(&GetCastFilter(*this, false), 0)) return false;
    for (int32_t i = 0; const CQueryResult* h = bodyCast.GetHit(i); ++i)
        if (IsWallNormal(h->normal)) return true;
    return false;
}

// Feels round a corner: from a point set off from the body by offset, given in the body's axes, it
// sweeps along direction, which must be clear, then back by the offset's length. A hit on the way
// back is the face beneath the edge. With 0.4 right and 1.8 down, it looks back left at the lower
// level.
bool CHeroRopePhysController::TestStep(const Vec4& offset, const Vec4& direction, float length,
                                       Vec4* outPlane) {
    if (!bodyCast.GetShape()) return false;
    Mat44 t;
    GetTransform(t);
    const Vec4 p = Plus(Plus(Plus(Plus(t.r[3], Scaled(t.r[0], offset.x)), Scaled(t.r[1], offset.y)),
                             Scaled(t.r[2], offset.z)),
                        Scaled(t.r[3], offset.w));
    bodyCast.SetDirection(At(t, p), direction, length);
    if (bodyCast.Run(&GetCastFilter(*this, false), 0)) return false;
    const Vec4 e = Plus(p, Scaled(direction, length));
    const float ol = std::sqrt(Vec4Dot(offset, offset));
    // An offset too short to normalise falls back to the forward axis, which avoids a division by
    // zero.
    const Vec4 u =
        ol > 0.001f ? Vec4{offset.x / ol, offset.y / ol, offset.z / ol, offset.w / ol} : Vec4{0, 0, 1, 0};
    Vec4 back =
        Plus(Plus(Plus(Scaled(t.r[0], u.x), Scaled(t.r[1], u.y)), Scaled(t.r[2], u.z)), Scaled(e, u.w));
    back = Scaled(back, -1.0f);
    bodyCast.SetDirection(At(t, e), back, ol);
    if (!bodyCast.Run(&GetCastFilter(*this, false), CPhysicsCastQuery::kSort)) return false;
    const CQueryResult* first = bodyCast.GetHit(0);
    if (!first) return false;
    // For an upward offset, a face found too far below the body's origin (0.3 for an upright body)
    // is not accepted as a step.
    if (offset.y > 0.001f && !(first->position.y > t.r[3].y - 0.3f * t.r[1].y)) return false;
    if (outPlane) *outPlane = PlaneOf(*first);
    return true;
}

// Tries right, left, front and back in turn and takes the first face whose plane has the point no
// more than 2 in front of it. The point needs w = 1 for that distance to hold. outPlane is written
// for any face found, so it can change even when the result is false.
bool CHeroRopePhysController::FindEdgeAround(const Vec4& point, Vec4* outPlane) {
    static const float kPairs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    Vec4 plane{0, 0, 0, 0};
    for (const auto& pair : kPairs) {
        const Vec4 offset{0.4f * pair[0], 0.0f, 0.4f * pair[1], 0.0f};
        if (!TestStep(offset, {0, -1, 0, 0}, 1.8f, &plane)) continue;
        if (outPlane) *outPlane = plane;
        if (Vec4DotXYZ(plane, point) + plane.w * point.w <= 2.0f) return true;
    }
    return false;
}
