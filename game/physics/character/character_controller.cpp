// The character controller: creation, the three phases of a sub-step, the constraint callback with the
// movement solver and the gravity step.
#include "game/physics/character/character_controller.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/oxphys.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/physics/character/plane_fit.h"
#include "game/physics/manager/physics_manager.h"
#include "game/postfx/moving_curve.h"

namespace {

// A hit or contact must lie more than this below the foot sphere's centre to count as below it.
constexpr float kBelow = 0.001f;
// The greatest gap that the snap-down closes, before penetration and keep distance are taken off.
constexpr float kSnapGap = 0.1f;
// Share of the remaining way that the smoothed stair normal moves per solve: from 0 towards 1 it
// reads 0.3, 0.51, 0.657.
constexpr float kStairBlend = 0.3f;
constexpr float kStairPush = 5.0f;
constexpr float kStepMargin = 0.01f;
// Three degrees in radians.
constexpr float kStepAngleMargin = 3.0f * 0.0174533f;
constexpr float kCharacterSideSpeed = 4.0f;

// The w is kept, so it must be 0 before a four-component length is taken of the result.
Vec4 Horizontal(const Vec4& v) {
    return {v.x, 0, v.z, v.w};
}

float Length4(const Vec4& v) {
    return std::sqrt(Vec4Dot(v, v));
}

// A vector too short to have a direction becomes zero. Callers test the result's length for 0 and
// choose a fallback direction.
Vec4 Normalized4(const Vec4& v, float minLength = 1e-6f) {
    const float l = Length4(v);
    return l > minLength ? Vec4Scale(v, 1.0f / l) : Vec4{0, 0, 0, 0};
}

// Removes the part of v into the plane (one-sided: only when v points into it).
Vec4 ProjectOnPlane(const Vec4& v, const Vec4& n, bool twoSided) {
    // With n = (0, 1, 0), v = (1, -2, 0) becomes (1, 0, 0) in both modes, while (1, 2, 0) is
    // changed in the two-sided mode alone.
    const float d = Vec4DotXYZ(v, n);
    if (!twoSided && d >= 0) return v;
    return {v.x - n.x * d, v.y - n.y * d, v.z - n.z * d, v.w};
}

uint32_t SurfaceFlagsOf(const CQueryResult& hit) {
    return hit.owner.surface == kPhysNoSurface ? 0u : hit.owner.surface >> 8;
}

// Distance from a point to the segment [a, b].
float PointSegmentDistance(const Vec4& p, const Vec4& a, const Vec4& b) {
    const Vec4 ab = Vec4SubXYZ(b, a);
    const float len2 = Vec4DotXYZ(ab, ab);
    // When both ends coincide, as for a sphere, t is 0 and the result is the distance to that
    // point.
    float t = len2 > 0 ? Vec4DotXYZ(Vec4SubXYZ(p, a), ab) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const Vec4 q = Vec4AddXYZ(a, Vec4Scale(ab, t));
    const Vec4 d = Vec4SubXYZ(p, q);
    return std::sqrt(Vec4DotXYZ(d, d));
}

}  // namespace

// ---- Summaries -------------------------------------------------------------------------------------------

void CContactSummary::Add(const Vec4& n) {
    // Running mean, made unit length after each addition: (0, 1, 0) followed by (1, 0, 0) gives
    // (0.707, 0.707, 0). Opposite normals cancel to zero although the count rises, so code that
    // needs a direction must test the normal as well as the count.
    const float c = static_cast<float>(count);
    Vec4 a{(normal.x * c + n.x) / (c + 1), (normal.y * c + n.y) / (c + 1), (normal.z * c + n.z) / (c + 1), 0};
    ++count;
    const float l = std::sqrt(Vec4DotXYZ(a, a));
    normal = l > 0 ? Vec4{a.x / l, a.y / l, a.z / l, 0} : Vec4{0, 0, 0, 0};
}

// ---- Creation and release ---------------------------------------------------------------------------

CCharacterPhysController::CCharacterPhysController() = default;

CCharacterPhysController::~CCharacterPhysController() {
    Detach();
}

CCharacterPhysListener* CCharacterPhysController::Listener() const {
    return ownedListener;
}

CCharacterPhysProxy* CCharacterPhysController::GameProxy() const {
    return ownedProxy;
}

// Before the first step with a length there is no step time to invert, and the manager's rate
// stands in.
float CCharacterPhysController::WorldRate() const {
    return currentStep.stepTime > 0 ? 1.0f / currentStep.stepTime : g_PhysicsManager.subStepRate;
}

// The limit is a cosine, so larger means flatter. Without a listener of its own the controller
// uses 50 degrees, about 0.643.
float CCharacterPhysController::SlopeLimit() const {
    return ownedListener ? ownedListener->slopeLimit : std::cos(50.0f * 0.0174533f);
}

// With a limit of 50 degrees, ground sloping 40 degrees has an upward part of 0.766 and is
// accepted; exactly at the limit it is refused.
bool CCharacterPhysController::AcceptsAsGround(const Vec4& normal) const {
    return Vec4DotXYZ(normal, kCharacterUp) > SlopeLimit();
}

kit::Shape* CCharacterPhysController::ProxyShape() const {
    kit::Phantom* phantom = GetActivePhantom();
    return phantom ? phantom->GetShape() : nullptr;
}

void CCharacterPhysController::FillProxyCinfo(kit::CharacterProxyInfo& out, kit::Phantom* phantom,
                                              const oxPhysCharacterCreateInfo& info) const {
    oxPhysControllerCharacter::FillProxyCinfo(out, phantom, info);
    // Set after the base has filled the record, so it replaces the 0 that Create put there
    // beforehand.
    out.staticFriction = 1.0f;
}

// The slope is still in degrees here; Create converts it to a cosine for the listener.
CCharacterCreateInfo CharacterCreateInfoFromDesc(const CPhysCharacterDesc& desc) {
    CCharacterCreateInfo info;
    info.characterMass = desc.mass;
    info.maxClimbSlope = desc.maxClimbSlope;
    info.uphillRatio = desc.ratioVelocityOnGroundUp;
    info.downhillRatio = desc.ratioVelocityOnGroundDown;
    info.gravityDistance = desc.gravityTotalDistanceOfTheMoving;
    info.gravityDuration = desc.gravityTotalDurationOfTheMoving;
    info.gravityStartVelocity = desc.gravityVelocityAtStart;
    info.gravityEndVelocity = desc.gravityVelocityAtEnd;
    info.pushFromProbe = desc.pureDynPushedWithKeepDistance;
    info.wantIgnoreList = desc.extraFlag;
    return info;
}

bool CCharacterPhysController::CreateFromDescriptor(kit::Phantom* phantom, const CCharacterCreateInfo& info) {
    // The other slots are null, so slot 0 is the one that can be active.
    kit::Phantom* phantoms[kShapeSlots] = {phantom};
    return Create(phantoms, 0, info);
}

bool CCharacterPhysController::Create(kit::Phantom* const phantoms[kShapeSlots], int32_t index,
                                      const CCharacterCreateInfo& info) {
    if (!phantoms || index < 0 || index >= kShapeSlots || !phantoms[index]) return false;
    // Foot, probe and step radii are defined for spheres and capsules only.
    const kit::Shape* shape = phantoms[index]->GetShape();
    if (!shape ||
        (shape->GetType() != kit::ShapeType::kSphere && shape->GetType() != kit::ShapeType::kCapsule)) {
        g_oxPhys.Error("Character controller: the character's shape must be a sphere or a capsule\n");
        return false;
    }
    // A copy, because the listener and proxy made below are entered into it before the base sees
    // it.
    CCharacterCreateInfo record = info;
    if (!record.listener) {
        // Made before the proxy, whose constructor takes it. If the caller brings a listener,
        // ownedListener stays null, and contact listing and classification have nothing to work
        // on.
        ownedListener = new CCharacterPhysListener(this, std::cos(info.maxClimbSlope * 0.0174533f));
        record.listener = ownedListener;
    }
    if (!record.proxy) {
        kit::CharacterProxyInfo cinfo;
        cinfo.dynamicFriction = 1.0f;
        cinfo.staticFriction = 0.0f;
        cinfo.keepContactTolerance = 0.1f;
        cinfo.keepDistance = 0.05f;
        cinfo.contactAngleSensitivity = 10;
        cinfo.userPlanes = 4;
        cinfo.maxCharacterSpeedForSolver = 10;
        cinfo.characterStrength = 3.4e38f;
        cinfo.maxSlope = 1.5707964f;
        cinfo.penetrationRecoverySpeed = 1.0f;
        cinfo.maxCastIterations = 10;
        // Runs after the defaults above, so whatever it writes takes precedence over them.
        FillProxyCinfo(cinfo, phantoms[index], record);
        ownedProxy = new CCharacterPhysProxy(cinfo, this, ownedListener);
        record.proxy = ownedProxy;
    }
    // The base must succeed before anything else is set up. On failure just the objects made here
    // are released and their pointers cleared, so the destructor's Detach does not release them
    // twice.
    if (!oxPhysControllerCharacter::Create(phantoms, index, record)) {
        if (ownedProxy) ownedProxy->RemoveReference();
        delete ownedListener;
        ownedProxy = nullptr;
        ownedListener = nullptr;
        return false;
    }
    GetProxy()->AddListener(GetListenerOfBase());
    characterPhantom = GetActivePhantom();
    gravityCurve = new CVelocityLedMoving;
    gravityCurve->Set(info.gravityDistance, info.gravityDuration, info.gravityStartVelocity,
                      info.gravityEndVelocity);
    gravityCurve->Stop();
    uphillRatio = info.uphillRatio;
    downhillRatio = info.downhillRatio;
    ground.Clear();
    wall.Clear();
    ceiling.Clear();
    movementFlags = kDefaultFlags;
    pushVelocity = platformVelocity = platformAngularVelocity = gravityVelocity = {0, 0, 0, 0};
    platformDamping = 1.0f;
    lastPosition = {0, 0, 0, 1};
    BuildProbe();
    // The default is remembered because Update forces probePush on in the air and restores it on
    // the ground.
    probePushDefault = probePush = info.pushFromProbe;
    if (info.wantIgnoreList) ignoreList = new IgnoreEntry[kIgnoreCapacity];
    stepPrimitive = oxPhysPrimitive{};
    stepPrimitive.type = oxPhysPrimitive::kSphere;
    // Slightly smaller than the character: a radius of 0.3 gives a test sphere of 0.29, so
    // surfaces that the character merely touches are less likely to block a step.
    stepPrimitive.radius = ProxyShape()->GetConvexRadius() - kStepMargin;
    if (stepPrimitive.CreateShape()) stepQuery.SetShape(stepPrimitive.shape);
    return true;
}

// Takes things down from the outside in: contact nodes go back to the pool while the listener
// still exists, then the character leaves the world and the listener leaves the proxy, and after
// that the owned objects are released.
void CCharacterPhysController::Detach() {
    if (ownedListener) ownedListener->ClearContacts();
    if (kit::Phantom* phantom = GetActivePhantom(); phantom && phantom->GetWorld())
        RemoveFromWorld(phantom->GetWorld());
    if (GetProxy() && GetListenerOfBase()) GetProxy()->RemoveListener(GetListenerOfBase());
    oxPhysControllerCharacter::Detach();
    // The proxy is reference counted and gives up one reference, while the listener and the curve
    // are deleted outright.
    if (ownedProxy) ownedProxy->RemoveReference();
    ownedProxy = nullptr;
    delete ownedListener;
    ownedListener = nullptr;
    delete gravityCurve;
    gravityCurve = nullptr;
    DetachAll(true);
    ResetProbe();
    delete[] ignoreList;
    ignoreList = nullptr;
    ignoreCount = 0;
    stepQuery.SetShape(nullptr);
    stepPrimitive.ReleaseShape();
    characterPhantom = nullptr;
}

// Moves the character and forgets its motion. Contact summaries, probe results and the step flag
// describe the old place, so keeping them would let the next solve act on ground that is no longer
// there.
void CCharacterPhysController::Reset(const Mat44& transform) {
    oxPhysControllerCharacter::Reset(transform);
    requestedVelocity = requestedAngularVelocity = {0, 0, 0, 0};
    if (gravityCurve) gravityCurve->Stop();
    lastPosition = transform.r[3];
    lastPosition.w = 1.0f;
    pushVelocity = platformVelocity = platformAngularVelocity = gravityVelocity = {0, 0, 0, 0};
    wallTime = 0;
    ground.Clear();
    wall.Clear();
    ceiling.Clear();
    if (ownedProxy) ownedProxy->stepping = 0;
    probe.startCollector.Reset(nullptr);
    probe.castCollector.Reset(nullptr);
    PurgeDeadAttachments();
    // The entries are dropped, but the array stays allocated for reuse.
    ignoreCount = 0;
}

void CCharacterPhysController::AddToWorld(kit::World* world) {
    oxPhysControllerCharacter::AddToWorld(world);
    probe.link.AddToWorld(world);
}

void CCharacterPhysController::RemoveFromWorld(kit::World* world) {
    // The reverse of AddToWorld: the probe's link leaves first, while the base is still in the
    // world.
    probe.link.RemoveFromWorld(world);
    oxPhysControllerCharacter::RemoveFromWorld(world);
}

void CCharacterPhysController::SetLinearVelocity(const Vec4& velocity) {
    // Kept apart from the base's velocity, because phase 0 starts each integration from the
    // requested value and not from what the solver made of it.
    requestedVelocity = velocity;
    oxPhysControllerCharacter::SetLinearVelocity(velocity);
}

void CCharacterPhysController::SetAngularVelocity(const Vec4& velocity) {
    requestedAngularVelocity = velocity;
    oxPhysControllerCharacter::SetAngularVelocity(velocity);
}

// Includes the platform's velocity, so the result must not be passed back to SetLinearVelocity.
// With a request of 2 on a platform moving at 1 this returns 3; setting 3 would make it read 4.
void CCharacterPhysController::GetLinearVelocity(Vec4& out) const {
    Vec4 v;
    oxPhysControllerCharacter::GetLinearVelocity(v);
    out = Vec4AddXYZ(v, platformVelocity);
    out.w = 0;
}

void CCharacterPhysController::GetAngularVelocity(Vec4& out) const {
    Vec4 v;
    oxPhysControllerCharacter::GetAngularVelocity(v);
    out = Vec4AddXYZ(v, platformAngularVelocity);
    out.w = 0;
}

void CCharacterPhysController::SetMotionType(uint32_t kind) {
    oxPhysControllerCharacter::SetMotionType(kind);
}

// Adds to the requested velocity instead of the getter's result, which would bring in the
// platform's share.
void AddLinearVelocity(CCharacterPhysController& controller, const Vec4& v) {
    controller.SetLinearVelocity(Vec4AddXYZ(controller.requestedVelocity, v));
}

void AddAngularVelocity(CCharacterPhysController& controller, const Vec4& v) {
    controller.SetAngularVelocity(Vec4AddXYZ(controller.requestedAngularVelocity, v));
}

// ---- Phases ----------------------------------------------------------------------------------------------

void CCharacterPhysController::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) {
    // Stored first, since WorldRate reads it during the phases.
    currentStep = step;
    oxPhysCharacterProxy* proxy = GetProxy();
    kit::Phantom* phantom = GetActivePhantom();
    // A character without proxy, phantom or world skips its own movement, but the base update
    // still runs in each phase.
    const bool live = proxy && phantom && phantom->GetWorld();
    const float dt = step.stepTime;
    // Phase 0 moves the character: probe, push, integrate, then read the result back. The
    // constraint callback runs inside Integrate and relies on the probe hits and on the cleared
    // contact list.
    if (phase == 0) {
        if (live) {
            PurgeDeadAttachments();
            // The position before the move; it has to be read before Integrate changes it.
            GetPosition(lastPosition);
            RunProbe(dt);
            if (probePush) PushBodiesFromProbe(step);
            // Contacts of the previous step go now, because AcceptContact fills the list again
            // during Integrate. Clearing the flag lets the solver's work run once in this
            // integration.
            if (ownedListener) {
                ownedListener->ClearContacts();
                ownedListener->solvedThisIntegration = false;
            }
            // The push received from other characters counts for one step and is cleared at once,
            // otherwise it would act again in each step.
            const Vec4 v = Vec4AddXYZ(requestedVelocity, pushVelocity);
            pushVelocity = {0, 0, 0, 0};
            proxy->SetLinearVelocity(PhysToKit(Vec4{v.x, v.y, v.z, 0}));
            proxy->SetAngularVelocity(requestedAngularVelocity);
            proxy->Integrate(kVec4Zero, step, 10);
            ReadBackVelocities();
            StandingPass(dt);
        }
        oxPhysController::Update(phase, step, extra);
        return;
    }
    if (phase == 1) {
        oxPhysController::Update(phase, step, extra);
        if (live) CarryPass(step);
        return;
    }
    oxPhysController::Update(phase, step, extra);
    if (phase != 2) return;
    // The freeze lasts until the end of the step, so whoever wants gravity frozen must set the
    // flag again for the next one.
    movementFlags &= ~kGravityFrozen;
    if (ground.Empty()) {
        // In the air bodies are pushed from the probe; AcceptContact then leaves them alone.
        probePush = 1;
        const float vy = proxy ? proxy->GetLinearVelocity().y : 0.0f;
        // The time counts while gravity pulls down but the proxy does not actually sink. A single
        // step that falls faster than 0.001 starts it again from 0.
        if (!wall.Empty() && gravityVelocity.y < -0.001f && vy >= -0.001f)
            wallTime += dt;
        else
            wallTime = 0;
        // A character stuck falling against a wall counts as standing.
        if (wallTime > kWallStandTime) ground.Add(kCharacterUp);
    } else {
        wallTime = 0;
    }
    // Tested again instead of using an else branch, because the wall rule above may just have
    // added ground.
    if (!ground.Empty()) probePush = probePushDefault;
    // The flag makes the message appear once, for the first landing.
    if (reportName && !landingReported && !ground.Empty()) {
        landingReported = true;
        Vec4 p;
        GetPosition(p);
        g_oxPhys.Message("Character %s: on the ground at (%.2f, %.2f, %.2f)\n", reportName, p.x, p.y, p.z);
    }
}

void CCharacterPhysController::ReportGameEnd() const {
    if (!reportName || !GetProxy()) return;
    Vec4 p;
    GetPosition(p);
    g_oxPhys.Message("Character %s: at (%.2f, %.2f, %.2f) at game end\n", reportName, p.x, p.y, p.z);
}

// ---- Constraint callback ---------------------------------------------------------------------------------

CCharacterPhysListener::CCharacterPhysListener(CCharacterPhysController* c, float limit)
    : oxPhysCharacterListener(c), controller(c), slopeLimit(limit) {}

void CCharacterPhysListener::ProcessConstraints(kit::CharacterProxy& proxy, kit::SurfaceSolverInput& input,
                                                std::vector<kit::SurfaceConstraint>& constraints) {
    if (!controller) return;
    Vec4 v = PhysFromKit(input.velocity, 0);
    // Light bodies the character may push lose their surface velocity, so they do not carry it.
    const std::vector<kit::CdPoint>& manifold = proxy.GetManifold();
    // Constraints and contacts are paired by index; entries beyond the shorter list have no
    // partner and are left alone.
    const size_t n = std::min(constraints.size(), manifold.size());
    for (size_t i = 0; i < n; ++i) {
        const kit::CdPoint& point = manifold[i];
        oxPhysController* other = point.object ? GetPhysControllerOfObject(point.object) : nullptr;
        if (!other || !PhysControllerPassesType(other, 0)) continue;
        if (point.object->GetKind() != kit::WorldObject::Kind::kBody) continue;
        CPhysicsHitOwner owner;
        ResolveCollidableOwner(point.object, point.shapeKey, PhysFromKit(point.position, 1), owner);
        const Vec4 normal = PhysFromKit(point.normal, 0);
        if (!controller->BodyResistsPush(other, static_cast<kit::Body*>(point.object), normal, owner.bodyHash,
                                         CCharacterPhysController::kPushMassLimit, true))
            constraints[i].velocity = {0, 0, 0, 0};
    }
    // While the guard is set the velocity stays as the proxy gave it; the surface velocities above
    // have been cleared all the same.
    if (controller->platformPassGuard) return;
    // The proxy solves again after each cast hit within one integration: the callback's work (and the
    // gravity curve's advance) happens once, the later solves keep the velocity it gave.
    if (solvedThisIntegration) return;
    solvedThisIntegration = true;
    // The contacts must be sorted first: the movement solver, gravity and damping all read the
    // three summaries.
    controller->ClassifyContacts();
    controller->ProcessSolverVelocity(v, input.deltaTime);
    // The velocity goes to both the running solve and the proxy. Without the second write the
    // proxy would keep its old velocity for later solves.
    input.velocity = PhysToKit(Vec4{v.x, v.y, v.z, 0});
    proxy.SetLinearVelocity(input.velocity);
    if (auto* p = dynamic_cast<oxPhysCharacterProxy*>(&proxy))
        p->SetAngularVelocity(controller->requestedAngularVelocity);
    // Airborne, walkable probe hits count as ground.
    if (controller->ground.Empty() &&
        !(controller->movementFlags & CCharacterPhysController::kNoAirProbeGround)) {
        // Done after the solve, so gravity and the slope rules still treated the character as
        // airborne. The added ground is seen by the rest of the step, such as the landing test in
        // phase 2, and is cleared by the next classification.
        for (int32_t i = 0; i < controller->GetProbeHitCount(); ++i) {
            const CQueryResult* hit = controller->GetProbeHit(i);
            if (hit && Vec4DotXYZ(hit->normal, kCharacterUp) > slopeLimit)
                controller->ground.Add(hit->normal);
        }
    }
}

// Sorts each listed contact by the upward part of its normal. With a limit of 50 degrees, c is
// 0.643: above 0.643 is ground, from there down to just above -0.643 is wall, and the rest is
// ceiling.
void CCharacterPhysController::ClassifyContacts() {
    ground.Clear();
    wall.Clear();
    ceiling.Clear();
    const float c = SlopeLimit();
    for (CCharacterContactNode* node = ownedListener ? ownedListener->Contacts() : nullptr; node;
         node = node->next) {
        const Vec4 n{node->normal.x, node->normal.y, node->normal.z, 0};
        const float d = Vec4DotXYZ(n, kCharacterUp);
        if (AcceptsAsGround(n))
            ground.Add(n);
        else if (d > -c)
            wall.Add(n);
        else
            ceiling.Add(n);
    }
}

// The order matters. The movement solver may add ground through a snap or an edge, and GravityStep
// must see it to stop the fall; damping comes last and so acts on the finished velocity.
void CCharacterPhysController::ProcessSolverVelocity(Vec4& v, float dt) {
    v.w = 0;
    MovementSolver(v, dt);
    GravityStep(v, dt);
    ApplyDamping(v, dt);
}

void CCharacterPhysController::GravityStep(Vec4& v, float dt) {
    // While frozen, the curve does not advance and the last gravity velocity is kept.
    if (!(movementFlags & kGravityFrozen)) {
        if (movementFlags & kGravityCurve) {
            if (gravityCurve) {
                // The curve starts afresh with each fall, because the ground branch below stops
                // it.
                if (!gravityCurve->IsRunning()) gravityCurve->Start();
                float speed = 0;
                gravityCurve->Evaluate(dt, speed);
                // The curve gives a downward speed as a positive number, hence the sign change.
                gravityVelocity.y = std::clamp(-speed, -kGravityClamp, kGravityClamp);
            }
        } else {
            if (gravityCurve) gravityCurve->Stop();
            gravityVelocity = {0, 0, 0, 0};
        }
    }
    // Ground ends the fall even when gravity is frozen, so the character does not carry old
    // falling speed off the next edge.
    if (!ground.Empty()) {
        if (gravityCurve) gravityCurve->Stop();
        gravityVelocity = {0, 0, 0, 0};
    }
    if (!(movementFlags & kGravityNotAdded)) v = Vec4AddXYZ(v, gravityVelocity);
}

void CCharacterPhysController::ApplyDamping(Vec4& v, float dt) const {
    float rate = 0;
    if (!ground.Empty() && (movementFlags & kGroundDamping))
        rate = groundDamping;
    else if (ground.Empty() && (movementFlags & kAirDamping))
        rate = airDamping;
    else
        return;
    // Exponential decay gives the same result however the time is divided into steps. Rate 2 over
    // 0.5 seconds leaves 0.368 of the speed. The vertical part is not damped, so falling is
    // unaffected.
    const float k = std::exp(-rate * dt);
    v.x *= k;
    v.z *= k;
}

// ---- Movement solver -------------------------------------------------------------------------------------

bool CCharacterPhysController::GetFootSphere(Vec4& centre, float& radius) const {
    // The lower end of the capsule is the foot; for a sphere it is the sphere itself.
    Vec4 high;
    return GetCapsule(centre, high, radius);
}

// World positions of the two end spheres, sorted by height, so a tilted or upside-down capsule
// still yields its lower end in low. A sphere gives the same point twice. On failure the outputs
// are not written.
bool CCharacterPhysController::GetCapsule(Vec4& low, Vec4& high, float& radius) const {
    kit::Phantom* phantom = GetActivePhantom();
    const kit::Shape* shape = phantom ? phantom->GetShape() : nullptr;
    if (!shape) return false;
    const Mat44 t = PhysFromKit(phantom->GetTransform());
    if (shape->GetType() == kit::ShapeType::kSphere) {
        low = high = t.r[3];
    } else if (shape->GetType() == kit::ShapeType::kCapsule) {
        kit::Vector4 a, b;
        shape->GetCapsuleSegment(a, b);
        const Vec4 wa = MatrixTransformPoint(PhysFromKit(a, 1), t);
        const Vec4 wb = MatrixTransformPoint(PhysFromKit(b, 1), t);
        low = wa.y <= wb.y ? wa : wb;
        high = wa.y <= wb.y ? wb : wa;
    } else {
        return false;
    }
    low.w = high.w = 1;
    radius = shape->GetConvexRadius();
    return true;
}

// Shapes the requested velocity in numbered steps, each working on the result of the one before.
// Later steps depend on what earlier ones found: ground added by the snap or an edge changes the
// wall rule, and stairs or a raised edge switch the wall rule off.
void CCharacterPhysController::MovementSolver(Vec4& v, float dt) {
    CCharacterPhysProxy* proxy = GameProxy();
    const float c = SlopeLimit();
    // 1. A step ends on the ground.
    if (proxy && proxy->stepping && !ground.Empty()) proxy->stepping = 0;
    // 2. Foot.
    Vec4 C{0, 0, 0, 1};
    float r = 0;
    // Without a foot sphere none of the distances below can be formed, so the velocity stays as
    // requested.
    if (!GetFootSphere(C, r)) return;
    // The lowest point of the foot sphere.
    const Vec4 F{C.x, C.y - r, C.z, 1};
    // 3. Stairs below and walkable probe hits.
    bool stairBelow = false, walkableProbeHit = false;
    const int32_t hits = GetProbeHitCount();
    for (int32_t i = 0; i < hits; ++i) {
        const CQueryResult* hit = GetProbeHit(i);
        // A stair hit below the centre is not counted as walkable, even when it is flat; the stair
        // rule uses that difference further down.
        if ((SurfaceFlagsOf(*hit) & kSurfaceStairs) && hit->position.y < C.y - kBelow)
            stairBelow = true;
        else if (Vec4DotXYZ(hit->normal, kCharacterUp) > c)
            walkableProbeHit = true;
    }
    // 4. Stairs.
    bool stairRuleRan = false;
    if (stairBelow) {
        stairRuleRan = true;
        // For a sphere both ends stay at the centre, and the segment shrinks to a point.
        Vec4 A = C, B = C;
        kit::Phantom* phantom = GetActivePhantom();
        const kit::Shape* shape = phantom->GetShape();
        if (shape->GetType() == kit::ShapeType::kCapsule) {
            kit::Vector4 a, b;
            shape->GetCapsuleSegment(a, b);
            const Mat44 t = PhysFromKit(phantom->GetTransform());
            A = MatrixTransformPoint(PhysFromKit(a, 1), t);
            B = MatrixTransformPoint(PhysFromKit(b, 1), t);
        }
        // Each counted hit may add a combined record: room for all of them.
        Vec4 records[2 * kStairHits];
        int32_t recordCount = 0, counted = 0;
        Mat44 transform;
        GetTransform(transform);
        for (int32_t i = 0; i < std::min(hits, kStairHits); ++i) {
            const CQueryResult* hit = GetProbeHit(i);
            Vec4 h = Normalized4(Horizontal(Vec4{hit->normal.x, hit->normal.y, hit->normal.z, 0}));
            // A flat tread has no horizontal normal, so the reversed third axis of the character's
            // transform is used, flattened.
            if (Length4(h) == 0) h = Vec4Scale(transform.r[2], -1.0f), h.y = 0, h.w = 0;
            Vec4 dir = Vec4SubXYZ(B, A);
            dir.w = 0;
            dir = Normalized4(dir);
            // For a sphere the line is taken along h, so denom is about 1 and D becomes the
            // distance from the centre to the upright plane through the hit.
            if (Length4(dir) == 0) dir = h;
            float D;
            const float denom = Vec4DotXYZ(dir, h);
            if (std::fabs(denom) > 1e-6f) {
                // Where the capsule's line meets the upright plane through the hit. The crossing
                // may lie beyond the ends, which is why its distance to the segment is measured.
                const float s = Vec4DotXYZ(Vec4SubXYZ(hit->position, A), h) / denom;
                const Vec4 cross = Vec4AddXYZ(A, Vec4Scale(dir, s));
                D = PointSegmentDistance(cross, A, B);
            } else {
                // The line runs parallel to the plane: the hit point's distance to it.
                const Vec4 ap = Vec4SubXYZ(hit->position, A);
                const Vec4 along = Vec4Scale(dir, Vec4DotXYZ(ap, dir));
                const Vec4 off = Vec4SubXYZ(ap, along);
                D = std::sqrt(Vec4DotXYZ(off, off));
            }
            // How far the plane reaches into the radius, with a margin of 0.01: r = 0.3 and D =
            // 0.25 give 0.06. Hits out of reach, and walkable hits that are not stairs, do not
            // count.
            const float m = r + 0.01f - D;
            const bool counts = m > 0 && (Vec4DotXYZ(hit->normal, kCharacterUp) <= c ||
                                          (SurfaceFlagsOf(*hit) & kSurfaceStairs));
            if (!counts) continue;
            Vec4 record{h.x, 0, h.z, m};
            for (int32_t k = 0; k < recordCount; ++k) {
                // Directions more than 135 degrees apart oppose each other, as between two facing
                // risers. Both lose their weight, so neither drives the character into the other.
                if (Vec4DotXYZ(records[k], h) < -0.7071f) {
                    records[k].w = 0;
                    record.w = 0;
                }
            }
            if (recordCount >= 2 * kStairHits) break;
            // Adds the direction halfway between the previous record and this one, weighted with
            // the full radius, so that a corner is met along its diagonal. Directions that cancel
            // leave none, and a horizontal one at right angles to h is taken.
            if (counted < kStairRecords && recordCount > 0 && recordCount < 2 * kStairHits) {
                Vec4 sum = Vec4AddXYZ(records[recordCount - 1], h);
                sum.w = 0;
                Vec4 combined = Normalized4(sum);
                if (Length4(combined) == 0) combined = Normalized4(Vec3Cross(h, kCharacterUp));
                combined.w = r;
                records[recordCount++] = combined;
            }
            if (recordCount < 2 * kStairHits) records[recordCount++] = record;
            ++counted;
        }
        if (counted > 0) {
            Vec4 T;
            FitPlaneSetDirection(records, recordCount, T);
            // Follows the fitted direction gradually, which keeps the push from jumping as hits
            // come and go between solves. The w is taken over at once.
            if (stairNormal.x != T.x) stairNormal.x += (T.x - stairNormal.x) * kStairBlend;
            if (stairNormal.y != T.y) stairNormal.y += (T.y - stairNormal.y) * kStairBlend;
            if (stairNormal.z != T.z) stairNormal.z += (T.z - stairNormal.z) * kStairBlend;
            stairNormal.w = T.w;
            const float len = Length4(stairNormal);
            const Vec4 n = len > 0.001f ? Vec4Scale(stairNormal, 1.0f / len) : Vec4{0, 0, 0, 0};
            // Standing against stairs with no other walkable hit replaces the velocity by the push
            // alone. Otherwise the push is added: moving against the normal, K is the speed into
            // it, so n = (0, 0, 1, 0) and v = (0, 0, -2, 0) give K = 2 and the motion into the
            // stair is cancelled.
            const bool pressed = !walkableProbeHit && !ground.Empty();
            float K = kStairPush;
            if (!pressed) {
                const float speed = Length4(v);
                const Vec4 u = speed > 0.001f ? Vec4Scale(v, 1.0f / speed) : Vec4{0, 0, 0, 0};
                K = Vec4Dot(n, u) < -0.001f ? std::fabs(Vec4Dot(n, v)) : kStairPush;
            }
            const Vec4 P = Vec4Scale(n, K);
            v = pressed ? P : Vec4Add(v, P);
        }
    } else {
        // Away from stairs the smoothing starts over, so an old direction does not leak into the
        // next flight.
        stairNormal = {0, 0, 0, 0};
    }
    // 5. Slopes.
    if (!ground.Empty() && (movementFlags & (kGroundOneSided | kGroundTwoSided))) {
        const bool twoSided = (movementFlags & kGroundTwoSided) != 0;
        const Vec4& n = ground.normal;
        if (movementFlags & kKeepSpeed) {
            // The speed is measured before projection and given back afterwards, so a slope turns
            // the movement without shortening it, apart from the ratio.
            const float s = Length4(v);
            if (s <= 0.0001f) {
                v = {0, 0, 0, 0};
            } else {
                const float d = Vec4DotXYZ(v, n);
                const Vec4 u = Normalized4(ProjectOnPlane(v, n, twoSided));
                // The ratio comes in gradually with the speed into or out of the slope and is
                // complete at 1. For uphillRatio = 0.6 and d = -0.5 the factor is 1 - 0.4 × 0.5 =
                // 0.8.
                float factor = 1.0f;
                if (d < 0)
                    factor = uphillRatio == 1.0f ? 1.0f : 1 + (uphillRatio - 1) * std::min(-d, 1.0f);
                else if (d > 0)
                    factor = downhillRatio == 1.0f ? 1.0f : 1 + (downhillRatio - 1) * std::min(d, 1.0f);
                v = Vec4Scale(u, factor * s);
            }
        } else {
            v = ProjectOnPlane(v, n, twoSided);
        }
    }
    // 6. No upward speed in the air.
    if (ground.Empty() && (movementFlags & kKeepSpeed) && v.y > 0) v.y = 0;
    // 7. Snap-down.
    if (movementFlags & kKeepSpeed) {
        // Finds the deepest penetrating probe hit below the foot's centre. Hits that do not
        // penetrate leave e at 0 and cause no snap.
        const CQueryResult* deepest = nullptr;
        float e = 0;
        for (int32_t i = 0; i < hits; ++i) {
            const CQueryResult* hit = GetProbeHit(i);
            if (hit->position.y >= C.y - kBelow) continue;
            const float pen = hit->value < 0 ? -hit->value : 0.0f;
            if (pen > e) {
                e = pen;
                deepest = hit;
            }
        }
        // The proxy keeps its keep distance from the ground: snapping closer only presses the character into
        // the ground, where the ground's friction would hold it still however it is asked to walk.
        const float keep = GetProxy() ? GetProxy()->GetInfo().keepDistance : 0.0f;
        // What is left of the gap: a depth of 0.02 and a keep distance of 0.05 leave 0.03.
        const float g = kSnapGap - e - keep;
        if (deepest && e > 0 && g >= 0.001f) {
            CPhysicsRay ray;
            ray.origin = F;
            ray.direction = {0, -1, 0, 0};
            // The ray starts at the lowest point of the foot and is shorter for a steeper slope
            // limit, since c is its cosine.
            ray.length = r * c;
            ray.layer = GetCollisionLayer() & 31;
            CQueryResult rayHit;
            if (ray.Cast(&rayHit, &GetProbeFilter(true))) {
                // Speed away from the surface is removed, so the snap does not have to fight it.
                if (Vec4DotXYZ(v, rayHit.normal) > 0) v = ProjectOnPlane(v, rayHit.normal, true);
                if (ground.Empty() && Vec4DotXYZ(rayHit.normal, kCharacterUp) > c) ground.Add(rayHit.normal);
            }
            // Closes the whole gap in this step: g = 0.03 on flat ground at 60 steps per second
            // gives -1.8. A step without length is skipped, as it would divide by zero.
            if (dt > 0) v.y += g * (-deepest->normal.y) / dt + platformVelocity.y;
        }
    }
    // 8. Edges and characters below.
    bool edgeRaised = false;
    const CCharacterContactNode* edge = nullptr;
    const CCharacterContactNode* character = nullptr;
    // Larger than any real depth, so the first candidate is taken.
    float edgeDepth = 3.4e38f, characterDepth = 3.4e38f;
    for (const CCharacterContactNode* node = ownedListener ? ownedListener->Contacts() : nullptr; node;
         node = node->next) {
        const float depth = C.y - node->position.y;
        if (depth <= kBelow) continue;
        const bool phantom = node->object && node->object->GetKind() == kit::WorldObject::Kind::kPhantom;
        // Phantom contacts below are candidates for the character rule and never serve as edges.
        // Of several, the one nearest in height to the foot's centre wins.
        if (phantom) {
            if (depth < characterDepth) characterDepth = depth, character = node;
            continue;
        }
        const Vec4 toward = Vec4SubXYZ(node->position, F);
        // An edge matters when the velocity leads towards it; the highest such contact is chosen,
        // being the one with the smallest depth.
        if (Vec4DotXYZ(v, toward) > 0.001f && depth < edgeDepth) edgeDepth = depth, edge = node;
    }
    // A character underneath takes precedence, and the edge is then ignored for this solve.
    if (character) {
        auto* other = oxPhysControllerCharacter::GetCharacterControllerOfCollidable(character->object);
        Vec4 t;
        float ro = 0;
        auto* otherChar = dynamic_cast<CCharacterPhysController*>(other);
        if (dt > 0 && otherChar && otherChar->GetFootSphere(t, ro)) {
            // The other's upper sphere: the capsule end with the larger y.
            kit::Phantom* op = otherChar->GetActivePhantom();
            const kit::Shape* os = op->GetShape();
            if (os->GetType() == kit::ShapeType::kCapsule) {
                kit::Vector4 a, b;
                os->GetCapsuleSegment(a, b);
                const Mat44 ot = PhysFromKit(op->GetTransform());
                const Vec4 wa = MatrixTransformPoint(PhysFromKit(a, 1), ot);
                const Vec4 wb = MatrixTransformPoint(PhysFromKit(b, 1), ot);
                t = wa.y >= wb.y ? wa : wb;
            }
            // The rule applies while the other's top sphere is lower; side by side, characters are
            // not moved here.
            if (t.y < C.y) {
                Vec4 m = Horizontal(Vec4SubXYZ(F, character->position));
                m.w = 0;
                m = Normalized4(m);
                // Exactly above the contact there is no sideways direction, so a fixed one is used
                // to get the character off.
                if (Length4(m) == 0) m = {0, 0, 1, 0};
                // Slides the foot sideways at 4 units per second, then puts it on the sphere of
                // radius ro + r around the other's top. The added velocity reaches that place in
                // one step, so the character slips off without sinking in.
                const Vec4 C2 = Vec4AddXYZ(C, Vec4Scale(m, kCharacterSideSpeed * dt));
                Vec4 w = Vec4SubXYZ(C2, t);
                w.w = 0;
                w = Normalized4(w);
                const Vec4 target = Vec4AddXYZ(t, Vec4Scale(w, ro + r));
                v = Vec4AddXYZ(v, Vec4Scale(Vec4SubXYZ(target, C), 1.0f / dt));
            }
        }
    } else if (edge) {
        Vec4 forward = Normalized4(Vec4{v.x, v.y, v.z, 0});
        // The frame needs a forward direction that is not parallel to up, so standing still or
        // moving straight up or down uses a fixed one.
        if (Length4(forward) == 0 || std::fabs(forward.y) > 0.999f) forward = {0, 0, 1, 0};
        const Mat44 frame = BuildFrameFromAxes(kCharacterUp, forward, F, true);
        const Vec4 uf = frame.r[1];
        const Vec4 p{edge->position.x, edge->position.y, edge->position.z, 1};
        // A contact level with the lowest point of the foot is no step, since there is nothing to
        // climb.
        if (Vec4DotXYZ(Vec4SubXYZ(p, F), uf) > 0.001f) {
            Vec4 h = Horizontal(Vec4SubXYZ(p, F));
            h.w = 0;
            // An edge practically above the lowest point has no approach direction; it is accepted
            // without a query.
            bool accept = Vec4Dot(h, h) <= 0.000001f;
            if (!accept) {
                h = Normalized4(h);
                const float limitAngle = c >= 1 ? 0.0f : (c <= -1 ? 3.14159265f : std::acos(c));
                // A little under the slope limit: 50 degrees become 47. The direction t rises from
                // the foot towards the edge at this angle.
                const float A = limitAngle - kStepAngleMargin;
                const Vec4 t{h.x * std::cos(A), std::sin(A), h.z * std::cos(A), h.w * std::cos(A)};
                Vec4 S = C;
                const float d = Vec4Dot(Vec4Sub(C, p), t);
                if (d < 0) {
                    // The point nearest to the foot's centre on the line through the edge along t.
                    // A negative d means the centre has not yet reached the edge.
                    const Vec4 q = Vec4Add(p, Vec4Scale(t, d));
                    const Vec4 e = Vec4Sub(C, q);
                    const float L = Length4(e);
                    if (L < r && L > 0.001f) {
                        const float u = e.y / L;
                        // Lifts the start until the sphere clears that line. Raising it by x adds
                        // x × u to the distance, so r = 0.3, L = 0.25 and u = 0.5 need 0.1, plus
                        // 0.01 to spare.
                        if (u > 0.001f) S.y = C.y + (r - L) / u + 0.01f;
                    }
                }
                Mat44 at = kMat44Identity;
                at.r[3] = S;
                stepQuery.SetDirection(at, t, r);
                stepQuery.layer = GetCollisionLayer() & 31;
                // The step is taken when the query along t finds nothing in the way.
                accept = !stepQuery.Run(&GetProbeFilter(false), 0);
            }
            if (accept) {
                // Makes AcceptContact stop pushing bodies until a later solve finds ground.
                if (proxy) proxy->stepping = 1;
                const Vec4 next = Vec4AddXYZ(C, Vec4Scale(v, dt));
                const Vec4 delta{p.x - next.x, p.y - next.y, p.z - next.z, 0};
                // The edge must lie within the radius after this step's movement, otherwise the
                // root below has no meaning and the rise waits for a later step.
                if (Length4(delta) <= r && dt > 0) {
                    // Raises the foot so that the edge lies exactly on the sphere's surface. With
                    // r = 0.3, a horizontal distance of 0.18 and delta.y = -0.2, the root is 0.24
                    // and the rise 0.04, or 2.4 per second at 60 steps per second.
                    v.y += (std::sqrt(std::max(r * r - (delta.x * delta.x + delta.z * delta.z), 0.0f)) +
                            delta.y) /
                           dt;
                    edgeRaised = true;
                    // Counts as ground so that GravityStep does not pull the character back down
                    // during the step.
                    if (ground.Empty()) ground.Add(kCharacterUp);
                }
            }
        }
    }
    // 9. Walls.
    const Vec4& wn = wall.normal;
    // Opposing walls can cancel to a zero normal, which gives no plane to project on.
    const bool wallNonZero =
        std::fabs(wn.x) > 0.00001f || std::fabs(wn.y) > 0.00001f || std::fabs(wn.z) > 0.00001f;
    // Skipped after a stair or edge rule, whose riser is often a wall contact too: projecting on
    // it would take away the forward speed the climb needs.
    if (!wall.Empty() && (movementFlags & (kWallOneSided | kWallTwoSided)) && !stairRuleRan && !edgeRaised &&
        wallNonZero) {
        Vec4 n = wn;
        // On the ground a leaning wall is treated as upright, so its tilt does not alter how much
        // horizontal speed is removed.
        if ((movementFlags & kKeepSpeed) && !ground.Empty()) {
            n.y = 0;
            n = Normalized4(n);
        }
        const Vec4 projected =
            ProjectOnPlane(Horizontal(Vec4{v.x, 0, v.z, 0}), n, (movementFlags & kWallTwoSided) != 0);
        // Only the horizontal part is taken over; the vertical speed from the snap and slope steps
        // stays.
        v.x = projected.x;
        v.z = projected.z;
    }
    // 10. Ceilings.
    if (!ceiling.Empty() && (movementFlags & (kCeilingOneSided | kCeilingTwoSided)))
        v = ProjectOnPlane(v, ceiling.normal, (movementFlags & kCeilingTwoSided) != 0);
}
