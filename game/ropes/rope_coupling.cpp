// Links bound to bodies: the rope carries the body's mass at its link particle, the particle is carried
// along with the body before the rope moves, and after the solve the body gets the impulse that brings
// its link point onto the particle. Fixed and keyframed bodies are never driven: their particles are
// pinned. All of it runs inside the rope's step, on the thread that steps the physics manager.
#include <cmath>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/kit_convert.h"
#include "game/objects/registry/object_host.h"
#include "game/ropes/rope_controller.h"

namespace {

// The kit's inertia of a body that may not turn: its inverse is zero for every practical purpose.
constexpr float kRopeRestrictedInertia = 1.0e12f;
// Lies outside the modes 0 to 4 that ApplyAngularMode acts on, so on a link with a controller this
// request changes nothing.
constexpr int32_t kRopeNoAngularRequest = 5;

// Looks at x, y and z only; a bad w passes unnoticed, so callers set w themselves.
bool Finite3(const Vec4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The body's transform with its translation replaced by (0, 0, 0, 1).
Mat44 RotationOnly(Mat44 m) {
    // Matrices here carry their translation in row 3 and transform row vectors, so in a product
    // the left factor acts first.
    m.r[3] = {0, 0, 0, 1};
    return m;
}

Mat44 BodyTransform(const kit::Body& body) {
    return PhysFromKit(body.GetTransform());
}

bool MotionFixed(const kit::Body& body) {
    return body.GetMotionType() == kit::kMotionFixed;
}
bool MotionKeyframed(const kit::Body& body) {
    return body.GetMotionType() == kit::kMotionKeyframed;
}

// out = a * b for 3x3 matrices.
void Mul3(const float a[3][3], const float b[3][3], float out[3][3]) {
    // Each element of out is written while a and b are still being read, so out must not be the
    // same array as either input.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

// False when the matrix has no usable inverse.
bool Invert3(const float m[3][3], float out[3][3]) {
    // The three cofactors of the first row serve twice: they give the determinant and, divided by
    // it, the first column of the inverse.
    const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    // Written as a negated comparison so that a NaN determinant fails too. In ApplyLinkImpulse a
    // body that cannot turn has its inverse mass cubed here: 1000 units of mass give about 1e-9,
    // well above the threshold.
    if (!(std::fabs(det) > 1e-20f) || !std::isfinite(det)) return false;
    const float inv = 1.0f / det;
    out[0][0] = c00 * inv;
    out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv;
    out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
    out[1][0] = c01 * inv;
    out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
    out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv;
    out[2][0] = c02 * inv;
    out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv;
    out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
    return true;
}

}  // namespace

// ---- The link's body --------------------------------------------------------------------------------------

kit::Body* CRopeLink::FindLinkBody() const {
    // The cast yields null for a null controller and for any other kind of controller; callers
    // then fall back on the controller's own transform or leave the body alone.
    auto* dyn = dynamic_cast<oxPhysControllerPureDyn*>(controller);
    return dyn ? dyn->BodyOf(bodyHash) : nullptr;
}

// A link without a controller counts as fixed, since its target is a world point. A controller
// whose body cannot be found is neither fixed nor keyframed.
bool CRopeLink::IsFixed() const {
    if (!controller) return true;
    const kit::Body* body = FindLinkBody();
    return body && MotionFixed(*body);
}

bool CRopeLink::IsKeyframed() const {
    const kit::Body* body = controller ? FindLinkBody() : nullptr;
    return body && MotionKeyframed(*body);
}

// The target is in the body's space when there is a controller and in world space when there is
// none, which is why the second case returns it untransformed.
Vec4 CRopeLink::GetWorldPosition() const {
    if (!controller) return target;
    Mat44 m = kMat44Identity;
    if (const kit::Body* body = FindLinkBody())
        m = BodyTransform(*body);
    else
        controller->GetTransform(m);
    Vec4 at = MatrixTransformPoint({target.x, target.y, target.z, 1.0f}, m);
    at.w = 1.0f;
    return at;
}

// The old registration is dropped first, so one listener is never recorded against two
// controllers. registeredWith is set only when the controller accepted the listener, and
// StopListening relies on that.
void CRopeLink::Listen() {
    StopListening();
    auto* dyn = dynamic_cast<oxPhysControllerPureDyn*>(controller);
    listener.link = this;
    if (dyn && dyn->AddStateListener(&listener)) listener.registeredWith = controller;
}

void CRopeLink::StopListening() {
    // Goes by registeredWith and not by the link's controller, because SetupLink has already
    // stored the new controller by the time Listen gets here.
    if (oxPhysController* with = listener.registeredWith) {
        listener.registeredWith = nullptr;
        if (auto* dyn = dynamic_cast<oxPhysControllerPureDyn*>(with)) dyn->RemoveStateListener(&listener);
    }
}

void CRopeLinkListener::OnControllerEvent(oxPhysController* from, uint32_t event) {
    if (event != kPhysControllerEventDestroyed || !link || from != registeredWith) return;
    // The controller is going: nothing of it (its bodies, its listener slots) may be touched again.
    registeredWith = nullptr;
    // The link may be bound to something else by now, so it is released only if it still points at
    // the dying controller. Clearing the controller and inertiaRestricted before Release makes
    // RestoreBodyInertia return at once instead of looking for the body.
    if (link->controller == from) {
        link->controller = nullptr;
        link->bodyHash = 0;
        link->inertiaRestricted = 0;
        link->Release();
    }
}

// Does nothing unless ApplyAngularMode has replaced the inertia, so it may be called repeatedly.
// The flag is cleared even when the body can no longer be found.
void CRopeLink::RestoreBodyInertia() {
    if (!inertiaRestricted) return;
    inertiaRestricted = 0;
    if (kit::Body* body = FindLinkBody()) body->SetInertiaLocal(PhysToKit(savedInertia));
}

Vec4 CRopePhysController::WorldToBodyLocal(oxPhysController* controller, uint64_t bodyHash,
                                           const Vec4& worldPoint) {
    // A temporary link, filled in just far enough for FindLinkBody to work; it is never attached
    // and never listens.
    CRopeLink probe;
    probe.controller = controller;
    probe.bodyHash = bodyHash;
    Mat44 m = kMat44Identity;
    if (const kit::Body* body = probe.FindLinkBody())
        m = BodyTransform(*body);
    else if (controller)
        controller->GetTransform(m);
    // The inverse of what GetWorldPosition does: for an unrotated body at (10, 0, 0), the world
    // point (12, 1, 0) becomes (2, 1, 0).
    Vec4 local = MatrixTransformPoint({worldPoint.x, worldPoint.y, worldPoint.z, 1.0f}, Mat44InverseRigid(m));
    local.w = 1.0f;
    return local;
}

// ---- Binding ------------------------------------------------------------------------------------------

bool CRopePhysController::SetupLink(CRopeLink& link, uint64_t bodyHash, oxPhysController* controller,
                                    const Vec4& point, float ratio, int32_t angularMode, float mass) {
    if (link.attached) link.Release();
    // This also clears the pinned bit 0x02, so PinLinksToStaticBodies judges the new body afresh.
    link.flags = 0;
    // Taken before any binding field is written, so when no particle is free the new controller
    // and body hash are not stored.
    link.own = AllocParticle();
    if (!link.own) {
        // With no particle left the link stays released.
        ObjectLog().Error("Rope: no free particle for a link at ratio %.3f: the link stays released\n",
                          double(ratio));
        return false;
    }
    // Controller and hash must be in place before FindLinkBody below, which reads both.
    link.controller = controller;
    link.bodyHash = bodyHash;
    link.inertiaRestricted = 0;
    if (controller) {
        const kit::Body* body = link.FindLinkBody();
        Mat44 transform = kMat44Identity;
        if (body)
            transform = BodyTransform(*body);
        else
            controller->GetTransform(transform);
        // The rotation at the moment of binding becomes the reference that DriveBody holds in mode
        // 1 and turns from in modes 2 to 4.
        link.bodyRotation = RotationOnly(transform);
        // A positive mass from the caller wins; otherwise the body's mass is used, and the
        // controller's only if there is no body. PinLinksToStaticBodies puts this value back when
        // a pinned body becomes movable.
        link.mass = mass > 0.0f ? mass : (body ? body->GetMass() : controller->GetMass());
        Vec4 at = MatrixTransformPoint({point.x, point.y, point.z, 1.0f}, transform);
        at.w = 1.0f;
        PlaceParticle(*link.own, at);
        link.own->extraMass = link.mass;
        SyncParticlePhantom(*link.own);
        if (body) link.savedInertia = PhysFromKit(body->GetInertiaLocal(), 0.0f);
        link.Listen();
    } else {
        link.bodyRotation = kMat44Identity;
        // With no controller the point is already in world space, and the particle is pinned
        // there.
        link.mass = kRopePinnedMass;
        PlaceParticle(*link.own, point);
        link.own->extraMass = kRopePinnedMass;
        SyncParticlePhantom(*link.own);
    }
    // The mode is only requested here. The change happens in ApplyAngularMode, which can postpone
    // it while the body may not be restricted.
    link.angularMode = 0;
    link.angularModeRequest = angularMode;
    link.StoreTarget(point);
    link.target = point;
    UpdateLinkState(link, ratio);
    return true;
}

bool CRopePhysController::SetupLinkAtWorldPoint(CRopeLink& link, uint64_t bodyHash,
                                                oxPhysController* controller, const Vec4& worldPoint,
                                                float ratio, int32_t angularMode, float mass) {
    // Without a controller the point stays in world space, which is the form SetupLink expects in
    // that case.
    const Vec4 point = controller ? WorldToBodyLocal(controller, bodyHash, worldPoint) : worldPoint;
    return SetupLink(link, bodyHash, controller, point, ratio, angularMode, mass);
}

// ---- Angular restriction
// ------------------------------------------------------------------------------------

bool CRopePhysController::CanRestrictBody() const {
    // Refuses only when both ends hang on the same body, where two links would each dictate its
    // rotation. Two links on one controller whose bodies are both missing also compare equal and
    // are refused.
    const CRopeLink& a = links[0];
    const CRopeLink& b = links[1];
    if (!a.attached || !b.attached || !a.controller || a.controller != b.controller) return true;
    return a.FindLinkBody() != b.FindLinkBody();
}

void CRopePhysController::ApplyAngularMode(CRopeLink& link) {
    if (link.angularModeRequest == link.angularMode) {
        link.angularModeRequest = kRopeNoAngularRequest;
        return;
    }
    // There is no body to restrict, so the mode is simply recorded.
    if (!link.controller) {
        link.angularMode = link.angularModeRequest;
        link.angularModeRequest = kRopeNoAngularRequest;
        return;
    }
    kit::Body* body = link.FindLinkBody();
    if (link.angularModeRequest >= 1 && link.angularModeRequest <= 4) {
        // The request is left in place, so a later call tries again once the other end has let go
        // of the body.
        if (!CanRestrictBody()) return;  // stays pending
        // The body may no longer turn by itself: its rotation is the link's to give.
        if (body && !link.inertiaRestricted) {
            // Saved only while inertiaRestricted is clear. Going from mode 1 to mode 3 would
            // otherwise store the huge replacement as the body's own inertia, and
            // RestoreBodyInertia could never bring the real one back.
            link.savedInertia = PhysFromKit(body->GetInertiaLocal(), 0.0f);
            const float big = kRopeRestrictedInertia;
            body->SetInertiaLocal({big, big, big, 0});
            link.inertiaRestricted = 1;
        }
        link.angularMode = link.angularModeRequest;
        link.angularModeRequest = kRopeNoAngularRequest;
    } else if (link.angularModeRequest == 0) {
        link.RestoreBodyInertia();
        link.angularMode = 0;
        link.angularModeRequest = kRopeNoAngularRequest;
    }
}

// ---- The coupling in the step ---------------------------------------------------------------------------

void CRopePhysController::PinLinksToStaticBodies() {
    if (!links[0].attached || !links[1].attached) return;
    bool changed = false;
    for (CRopeLink& link : links) {
        if (!link.controller) continue;
        // Bit 0x02 remembers that the particle is pinned, so mass and phantom are touched only
        // when the body changes between still and movable. A body may be switched at run time,
        // hence the check in both directions.
        const bool still = link.IsFixed() || link.IsKeyframed();
        if (still && !(link.flags & 0x02)) {
            link.flags |= 0x02;
            link.attached->extraMass = kRopePinnedMass;
        } else if (!still && (link.flags & 0x02)) {
            link.flags &= ~0x02u;
            link.attached->extraMass = link.mass;
        } else {
            continue;
        }
        SyncParticlePhantom(*link.attached);
        changed = true;
    }
    // The anchor is updated once, after both links have their new masses.
    if (changed) UpdateAnchor();
}

// Works over two calls. With 0x04 set, the first saves the body's velocity and the particle's
// position, lifts the speed limit and moves on to 0x08. The next call restores the limit and the
// velocity and clears 0x08. In between, FollowBody sees 0x08 and blends towards the saved
// position.
void CRopePhysController::CouplingPreFlags(CRopeLink& link) {
    if (!link.attached || !link.controller) return;
    kit::Body* body = link.FindLinkBody();
    if (!body) return;
    const Vec4 v = PhysFromKit(body->GetLinearVelocity(), 0.0f);
    if (link.flags & 0x04) {
        link.savedBodyVelocity = v;
        link.savedParticlePosition = link.attached->position;
        body->SetMaxLinearSpeed(kRopeFloatMax);
        link.flags = (link.flags & ~0x04u) | 0x08u;
    } else if (link.flags & 0x08) {
        body->SetMaxLinearSpeed(200.0f);
        const Vec4 s = link.savedBodyVelocity;
        // The blend runs from the present velocity at 0 to the saved one at 1: with 8 now, 4 saved
        // and a blend of 0.25, the result is 7. keepVelocity takes the saved velocity whole.
        const float b = link.velocityBlend;
        const Vec4 restored =
            link.keepVelocity ? s
                              : Vec4{v.x + (s.x - v.x) * b, v.y + (s.y - v.y) * b, v.z + (s.z - v.z) * b, 0};
        body->SetLinearVelocity(PhysToKit(restored));
        link.flags &= ~0x08u;
    }
}

// Puts the particle where the body's link point will be at the end of the step. Keyframed bodies
// are followed too; fixed or sleeping ones leave the particle where it is.
void CRopePhysController::FollowBody(CRopeLink& link, float dt, float invDt) {
    if (!link.attached || !link.controller) return;
    kit::Body* body = link.FindLinkBody();
    if (!body || MotionFixed(*body) || !body->IsActive()) return;
    CRopeParticle& P = *link.attached;
    // The old position must be kept before the move, so that the sweep covers the whole distance
    // the body drags the particle.
    P.previousPosition = P.position;
    P.sweepStart = P.previousPosition;
    // At a blend of 1 the mix below cancels the predicted position entirely, so it need not be
    // computed.
    if (!(link.flags & 0x08) || link.velocityBlend < 1.0f) {
        const Vec4 W = link.GetWorldPosition();
        const Vec4 vw = PhysFromKit(body->GetPointVelocity(PhysToKit(W)), 0.0f);
        // Particles are stored relative to the rope's origin: a link point at x = 5 moving at 2,
        // with the origin at 3 and dt 0.02, gives 2.04.
        P.position = {W.x + vw.x * dt - origin.x, W.y + vw.y * dt - origin.y, W.z + vw.z * dt - origin.z,
                      1.0f};
    }
    if (link.flags & 0x08) {
        const Vec4 v = PhysFromKit(body->GetLinearVelocity(), 0.0f);
        const Vec4 s = link.savedParticlePosition;
        const float b = link.velocityBlend;
        P.position = {P.position.x + (s.x - P.position.x) * b + v.x * b * dt,
                      P.position.y + (s.y - P.position.y) * b + v.y * b * dt,
                      P.position.z + (s.z - P.position.z) * b + v.z * b * dt, 1.0f};
    }
    const Vec4 d = Vec4SubXYZ(P.position, P.previousPosition);
    // Wakes the rope once the particle has been moved noticeably. At 60 steps a second the
    // threshold is a shift of about 0.004.
    if (!IsSolved() && Vec4DotXYZ(d, d) * invDt > 0.001f) asleep = 0;
}

// Sets the rotation first and the impulse last, because ApplyLinkImpulse reads the angular
// velocity that AlignBodyRotation has just given the body.
void CRopePhysController::DriveBody(CRopeLink& link, float dt) {
    if (!link.attached || !link.controller || !params) return;
    kit::Body* body = link.FindLinkBody();
    if (!body || MotionFixed(*body) || MotionKeyframed(*body)) return;
    const Mat44 current = BodyTransform(*body);
    Vec4 W = MatrixTransformPoint({link.target.x, link.target.y, link.target.z, 1.0f}, current);
    W.w = 1.0f;
    switch (link.angularMode) {
        case 0:
            break;
        case 1:
            AlignBodyRotation(link, current, link.bodyRotation, dt);
            break;
        case 2:
        case 3:
        case 4: {
            const Vec4 d = link.angularMode == 2   ? DirectionAtLink(link)
                           : link.angularMode == 3 ? DirectionAtLinkToEnd(link)
                                                   : DirectionAtLinkToContact(link);
            // Modes 2 to 4 turn the bound rotation by the shortest arc that takes its y axis onto
            // the rope's direction d. With y = (0, 1, 0) and d = (1, 0, 0) that is a quarter turn
            // about (0, 0, -1).
            const Vec4 y = link.bodyRotation.r[1];
            // Rounding can push the dot product of two unit vectors just past 1, where acos
            // returns NaN.
            const float cosine = std::fmax(-1.0f, std::fmin(1.0f, Vec4DotXYZ(y, d)));
            const float angle = std::acos(cosine);
            Vec4 axis = Vec3Cross(y, d);
            // The cross product vanishes when y and d are parallel or opposite. The bound x axis
            // then stands in: it is perpendicular to y, so it serves for the half turn, and at
            // angle zero the axis does not matter.
            const float length = std::sqrt(Vec4DotXYZ(axis, axis));
            if (length > 0.0001f)
                axis = {axis.x / length, axis.y / length, axis.z / length, 0};
            else
                axis = link.bodyRotation.r[0];
            const Mat44 turned = Mat44Mul(link.bodyRotation, Mat44FromAxisAngle(axis, angle));
            AlignBodyRotation(link, current, turned, dt);
            break;
        }
        default:
            // An unknown mode gives the body neither rotation nor impulse.
            return;
    }
    ApplyLinkImpulse(link, W, WorldPosition(*link.attached), dt, params->maxAppliedImpulse);
}

void CRopePhysController::AlignBodyRotation(CRopeLink& link, const Mat44& current, const Mat44& target,
                                            float dt) {
    kit::Body* body = link.FindLinkBody();
    if (!body || !(dt > 0.0f)) return;
    Vec4 angular{0, 0, 0, 0};
    // The target takes the current translation, so the two poses differ in rotation alone and only
    // an angular velocity is asked for.
    PhysComputeVelocityToTarget(current.r[3],
                                Mat44Mul(RotationOnly(target), Mat44SetTranslation(current.r[3])), current,
                                dt, nullptr, &angular);
    if (!Finite3(angular)) return;
    body->Activate();
    body->SetAngularVelocity(PhysToKit(angular));
}

// Solves K J = b. K turns an impulse at W into the velocity change of that point; b is the
// velocity that closes the gap to Pw within dt, less the velocity the point already has. With W at
// the centre of mass, mass 2, a gap of 0.1, dt 0.02 and a body at rest, b is 5 and J is 10.
// Returns the impulse applied, or zero if none was.
Vec4 CRopePhysController::ApplyLinkImpulse(CRopeLink& link, const Vec4& W, const Vec4& Pw, float dt,
                                           float maxImpulse) {
    kit::Body* body = link.FindLinkBody();
    if (!body || !(dt > 0.0f)) return {0, 0, 0, 0};
    oxPhysRigidBodyState state;
    PhysReadRigidBodyState(*body, state);
    const Vec4 r = Vec4SubXYZ(W, state.centerOfMass);
    // K = m' 1 - [r] I' [r], [r] the matrix of r x.
    const float R[3][3] = {{0, -r.z, r.y}, {r.z, 0, -r.x}, {-r.y, r.x, 0}};
    float I[3][3];
    for (int i = 0; i < 3; ++i) {
        I[i][0] = state.inverseInertia.r[i].x;
        I[i][1] = state.inverseInertia.r[i].y;
        I[i][2] = state.inverseInertia.r[i].z;
    }
    float RI[3][3], RIR[3][3], K[3][3], Kinv[3][3];
    // For a body restricted by ApplyAngularMode the inverse inertia is close to zero, so this term
    // all but disappears and K is practically the inverse mass on the diagonal.
    Mul3(R, I, RI);
    Mul3(RI, R, RIR);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            K[i][j] = (i == j ? state.inverseMass : 0.0f) - RIR[i][j];
    if (!Invert3(K, Kinv)) return {0, 0, 0, 0};
    const Vec4 v = state.linearVelocity;
    const Vec4 wr = Vec3Cross(state.angularVelocity, r);
    const float inv = 1.0f / dt;
    const float b[3] = {(Pw.x - W.x) * inv - (v.x + wr.x), (Pw.y - W.y) * inv - (v.y + wr.y),
                        (Pw.z - W.z) * inv - (v.z + wr.z)};
    Vec4 J{Kinv[0][0] * b[0] + Kinv[0][1] * b[1] + Kinv[0][2] * b[2],
           Kinv[1][0] * b[0] + Kinv[1][1] * b[1] + Kinv[1][2] * b[2],
           Kinv[2][0] * b[0] + Kinv[2][1] * b[1] + Kinv[2][2] * b[2], 0};
    const float lengthSq = Vec4DotXYZ(J, J);
    // A limit of zero or less means no limit. The whole vector is scaled, so its direction
    // survives: (30, 40, 0) with a limit of 10 becomes (6, 8, 0).
    if (maxImpulse > 0.0f && lengthSq > maxImpulse * maxImpulse) {
        const float s = maxImpulse / std::sqrt(lengthSq);
        J = {J.x * s, J.y * s, J.z * s, 0};
    }
    // Checked after the limit because a NaN length fails the comparison above and comes through
    // unscaled.
    if (!Finite3(J) || !Finite3(W)) return {0, 0, 0, 0};
    body->Activate();
    body->ApplyPointImpulse(PhysToKit(J), PhysToKit(W));
    return J;
}

// ---- Hold points ----------------------------------------------------------------------------------------

Vec4 CRopePhysController::HoldTargetRopeLocal(const CRopeLink& link) const {
    // Like the link's target, holdTarget is in body space with a controller and in world space
    // without one; either way the result is relative to the rope's origin.
    Vec4 at = link.holdTarget;
    if (link.controller) {
        Mat44 m = kMat44Identity;
        if (const kit::Body* body = link.FindLinkBody())
            m = BodyTransform(*body);
        else
            link.controller->GetTransform(m);
        at = MatrixTransformPoint({at.x, at.y, at.z, 1.0f}, m);
    }
    return {at.x - origin.x, at.y - origin.y, at.z - origin.z, 1.0f};
}

void CRopePhysController::PinHoldParticle(CRopeLink& link) {
    if (link.holdAttached) link.holdAttached->position = HoldTargetRopeLocal(link);
}

bool CRopePhysController::AddHoldPoint(CRopeLink& link, const Vec4& target, float ratio) {
    // A link has at most one hold. holdOwn is reserved even if SetHoldPoint then pins a particle
    // already in the chain, so it is there when the hold later moves to a place with none.
    if (!link.attached || link.holdOwn) return false;
    link.holdOwn = AllocParticle();
    if (!link.holdOwn) return false;
    SetHoldPoint(link, target, ratio);
    return true;
}

void CRopePhysController::SetHoldPoint(CRopeLink& link, const Vec4& target, float ratio) {
    if (!link.holdOwn) return;
    const float L = params ? params->computedLength : 0.0f;
    bool attachedNow = false;
    // The ratio change is measured as rope length: from 0.50 to 0.51 on a rope of 10 is 0.1,
    // enough to move the hold. Without params the length is 0, so only the target can change.
    if (std::fabs(link.holdRatio - ratio) * L > 0.0001f && chainHead && chainHead->next) {
        // Let go of the current hold first.
        if (link.holdAttached == link.holdOwn) {
            RemoveParticle(link.holdOwn, true);
        } else if (link.holdAttached) {
            // The mass goes back before a particle is chosen again. If the same one were picked
            // while still pinned, the pinned mass would be saved as its own.
            link.holdAttached->extraMass = link.holdSavedExtraMass;
            SyncParticlePhantom(*link.holdAttached);
        }
        link.holdAttached = nullptr;
        link.holdRatio = ratio;
        CRopeParticle* p0 = nullptr;
        float insertAt = 0.0f;
        // A null result means no existing particle serves; p0 and insertAt then say where holdOwn
        // enters the chain.
        if (CRopeParticle* chosen = ParticleForLinkAt(ratio, link.attached, p0, insertAt)) {
            // The pinned particle's own mass comes back when the hold lets go of it: a constraint
            // stays pinned, a carried mass stays carried.
            link.holdSavedExtraMass = chosen->extraMass;
            link.holdAttached = chosen;
            chosen->extraMass = kRopePinnedMass;
            SyncParticlePhantom(*chosen);
        } else {
            InsertParticleBetween(p0, link.holdOwn, insertAt);
            link.holdAttached = link.holdOwn;
            link.holdOwn->extraMass = kRopePinnedMass;
            SyncParticlePhantom(*link.holdOwn);
        }
        attachedNow = true;
    }
    const Vec4 d = Vec4SubXYZ(target, link.holdTarget);
    // The limit is squared, so moves up to 0.001 are ignored. The comparison is with the stored
    // target, so a slow drift adds up until it counts.
    if (Vec4DotXYZ(d, d) > 1e-6f) {
        link.holdTarget = {target.x, target.y, target.z, 1.0f};
        PinHoldParticle(link);
    } else if (attachedNow) {
        // A particle newly held is put on the target at once, not at the next step.
        PinHoldParticle(link);
    }
}

void CRopePhysController::ReleaseHoldPoint(CRopeLink& link) {
    if (!link.attached || !link.holdOwn) return;
    // A borrowed chain particle stays in the rope and only gets its mass back; holdOwn is taken
    // out of the chain if it was inserted. In both cases holdOwn then goes back to the pool.
    if (link.holdAttached && link.holdAttached != link.holdOwn) {
        link.holdAttached->extraMass = link.holdSavedExtraMass;
        SyncParticlePhantom(*link.holdAttached);
    } else if (link.holdAttached == link.holdOwn) {
        RemoveParticle(link.holdOwn, true);
    }
    ReturnParticle(link.holdOwn);
    link.holdAttached = link.holdOwn = nullptr;
    // Far from any ratio along the rope, so the next SetHoldPoint sees a change and attaches
    // afresh.
    link.holdRatio = -1.0f;
}

void CRopePhysController::TeleportHoldPoints() {
    for (CRopeLink& link : links) {
        // A hold without a controller has a world target that no body can carry away, so it is
        // skipped.
        if (!link.attached || !link.holdAttached || !link.controller) continue;
        CRopeParticle& p = *link.holdAttached;
        p.previousPosition = p.sweepStart = p.position;
        p.position = HoldTargetRopeLocal(link);
    }
}

// The counterpart of FollowBody for the hold: the particle is put on its target and then, if an
// active body carries it, moved on by that point's velocity over dt.
void CRopePhysController::FollowHoldPoint(CRopeLink& link, float dt) {
    if (!link.attached || !link.holdAttached) return;
    CRopeParticle& p = *link.holdAttached;
    p.previousPosition = p.sweepStart = p.position;
    p.position = HoldTargetRopeLocal(link);
    if (!link.controller) return;
    kit::Body* body = link.FindLinkBody();
    if (!body || MotionFixed(*body) || !body->IsActive()) return;
    // The body is asked for the velocity at a world point, so the origin is added back first.
    const Vec4 world = Vec4AddXYZ(p.position, origin);
    const Vec4 v =
        PhysFromKit(body->GetPointVelocity(PhysToKit(Vec4{world.x, world.y, world.z, 1.0f})), 0.0f);
    p.position = {p.position.x + v.x * dt, p.position.y + v.y * dt, p.position.z + v.z * dt, 1.0f};
}
