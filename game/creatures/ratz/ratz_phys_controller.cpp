/*
 * Steers the Ratz's physics body around the simulation step through two words of bits: modes say
 * what the body is doing, requests say what the next steps should do for it. PreStep holds, damps
 * and cancels gravity before the step, and PostStep corrects position and up direction after it.
 * The contact listener sets ground and side bits from the contacts and stores the contact that the
 * ground snap uses up. Impacts and a vehicle kill are queued under a lock and leave as messages
 * when Flush runs on the main thread.
 */
#include "game/creatures/ratz/ratz_phys_controller.h"

#include <cmath>

#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/kit/phys_events.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"

namespace {

constexpr float kAtRest = 0.01f;
constexpr float kStill = 0.001f;
constexpr float kTinyAxis = 1e-5f;
// Compared with the length of a cross product of unit vectors, which is the sine of their angle:
// 0.2 is about 11.5 degrees.
constexpr float kAlignClose = 0.2f;
// In radians, about 0.6 degrees; a smaller tilt is not turned away.
constexpr float kAlignDone = 0.01f;
// Turns the ray's hit fraction into a distance: a hit at 0.5 counts as 2.35 away.
constexpr float kLandingReach = 4.7f;
// The two weights add up to 1. Each snap takes 30% of the ground's normal and 70% of the present
// up, so the body leans into a slope over several steps instead of jerking.
constexpr float kSnapBlendNormal = 0.3f;
constexpr float kSnapBlendUp = 0.7f;
constexpr float kProbeReach = 0.25f;
// Above the lower speed a vehicle kills only when the contact normal points downwards; above the
// higher one the direction does not matter.
constexpr float kVehicleSlowKill = 0.1f;
constexpr float kVehicleFastKill = 1.0f;
constexpr float kHalfPi = 1.5707964f;
const Vec4 kWorldUp{0, 1, 0, 0};

float Length3(const Vec4& v) {
    return std::sqrt(Vec4DotXYZ(v, v));
}

Vec4 Dir(const Vec4& v) {
    return {v.x, v.y, v.z, 0};
}

// v normalised on x, y, z; `fallback` when it is zero within 1e-5.
Vec4 NormalisedOr(const Vec4& v, const Vec4& fallback) {
    const float l = Length3(v);
    return l > kTinyAxis ? Vec4{v.x / l, v.y / l, v.z / l, 0} : fallback;
}

// Expects unit vectors. Rounding can push their dot product just past 1, where acos gives no
// number, hence the clamp.
float AngleBetween(const Vec4& a, const Vec4& b) {
    float c = Vec4DotXYZ(a, b);
    c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
    return std::acos(c);
}

bool WithinGroundCone(const Vec4& normal) {
    const float c = Vec4DotXYZ(normal, kWorldUp);
    // The ends are settled before acos is called: a normal straight up is inside the cone, one
    // straight down is outside.
    return c >= 1.0f || (c > -1.0f && std::acos(c) < CRatzPhysController::kGroundCone);
}

// The axis rows of m turned about a unit axis by angle (so that, for axis = up x target, the up row moves
// towards the target); the position stays.
Mat44 RotateRows(const Mat44& m, const Vec4& axis, float angle) {
    const Mat44 r = Mat44FromAxisAngle(axis, angle);
    Mat44 out = m;
    for (int i = 0; i < 3; ++i) {
        const Vec4 row = Dir(m.r[i]);
        out.r[i] = Dir(Vec4MulMat44(row, r));
    }
    return out;
}

// A frame whose up row is `up`, its other rows taken from m's made orthogonal to it, at `position`.
Mat44 FrameWithUp(const Mat44& m, const Vec4& up, const Vec4& position) {
    const Vec4 u = Dir(up);
    // Removes the part of the x row that lies along up, which is right only for a unit `up`. When
    // the row is parallel to up nothing is left, and the old row is kept.
    Vec4 x = Vec4SubXYZ(Dir(m.r[0]), Vec4Scale(u, Vec4DotXYZ(m.r[0], u)));
    x = NormalisedOr(x, Dir(m.r[0]));
    Vec4 z = Vec3Cross(x, u);
    z = NormalisedOr(z, Dir(m.r[2]));
    Mat44 out;
    out.r[0] = x;
    out.r[1] = u;
    out.r[2] = z;
    out.r[3] = {position.x, position.y, position.z, 1};
    return out;
}

bool IsKindOf(const oxPhysController* controller, const char* code) {
    // The owner pointer is read as an entity without a check of its type, so controllers that
    // reach this test must be owned by entities. A null controller or owner answers false.
    const auto* entity = static_cast<const CEntity*>(controller ? controller->ownerEntity : nullptr);
    return entity && entity->IsKindOf(MakeClassCode(code));
}

}  // namespace

// ---- Controller ----------------------------------------------------------------------------------------

bool CRatzPhysController::Activate() {
    // Starts from flat ground with no valid contact, so the first snap cannot use a contact from
    // before the activation.
    contactNormal = {0, 1, 0, 0};
    contactPoint = {0, 0, 0, 1};
    contactValid = false;
    ResetState();
    oxPhysControllerPureDyn::Activate();
    return true;
}

void CRatzPhysController::RemoveFromWorld(kit::World* world) {
    ResetState();
    oxPhysControllerPureDyn::RemoveFromWorld(world);
}

// Drops the requests and modes along with the values they work on. The B landing, the B damping
// pair, the alternative up and the held position keep their values, which are read only while a
// bit cleared here is set.
void CRatzPhysController::ResetState() {
    request = 0;
    landingUpA = {0, 0, 0, 0};
    landingDurationA = kRatzUnset;
    pairA = {};
    pairC = {};
    alignedUp = {0, 0, 0, 0};
    mode = 0;
    heldFrame = kMat44Identity;
    turnAxis = {0, 0, 0, 0};
    turnRate = 0;
}

// The Ratz's own work comes before the base's in each phase, in phases 0 and 2, and is left out
// while there is no root body.
void CRatzPhysController::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) {
    if (rootBody) {
        if (phase == 0) PreStep(step);
        if (phase == 2) PostStep(step);
    }
    oxPhysControllerPureDyn::Update(phase, step, extra);
}

// Takes a bit index and not a mask. An index of 32 or more changes nothing and still answers true,
// since shifting by that much is undefined.
bool CRatzPhysController::SetMode(uint32_t bit) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (bit >= 32) return true;
    switch (bit) {
        case kModeOnGround:
            mode &= ~(1u << kModeGroundLost);
            break;
        case kModeGroundContact: {
            Vec4 v;
            GetLinearVelocity(v);
            // A body that is moving upwards is leaving the ground, so the snap is not requested
            // and cannot pull it back down.
            if (v.y <= kStill) request |= kReqSnap;
            break;
        }
        case kModeFrameHeld:
            HoldFrame();
            break;
        case kModeCling:
            // Clinging, flying and being thrown each drop the requests and modes in their own mask
            // and forget the held frame, so that an earlier hold does not work against the new
            // motion.
            request &= ~0x2CBFu;
            mode &= ~0xFB1u;
            heldFrame = kMat44Identity;
            break;
        case kModeFlying:
            request &= ~0xCBFu;
            mode &= ~0xDA1u;
            request |= kReqNoSpin;
            heldFrame = kMat44Identity;
            break;
        case kModeThrown:
            request &= ~0x249Fu;
            mode &= ~0xB81u;
            heldFrame = kMat44Identity;
            break;
        case kModeGroundLost:
            mode &= ~(1u << kModeHeldOnly);
            break;
        default:
            break;
    }
    // Set after the switch, so a mask cleared above cannot take away the mode being set.
    mode |= 1u << bit;
    return true;
}

bool CRatzPhysController::ClearMode(uint32_t bit) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (bit >= 32) return true;
    mode &= ~(1u << bit);
    // Flying is the one mode whose request is withdrawn with it; after clearing another mode its
    // requests stay as they are.
    if (bit == kModeFlying) request &= ~kReqNoSpin;
    return true;
}

Mat44 CRatzPhysController::WorldMatrix() const {
    Mat44 m;
    GetTransform(m);
    return m;
}

// Records where the body is and stops its linear motion; the spin is not touched.
void CRatzPhysController::HoldFrame() {
    GetPosition(heldPosition);
    heldFrame = WorldMatrix();
    SetLinearVelocity({0, 0, 0, 0});
}

// A fall is kept and overrides the wanted height speed: falling at -4 with (2, 1, 0) wanted gives
// (2, -4, 0). Otherwise the wanted velocity is used whole.
void CRatzPhysController::DriveVelocity(const Vec4& wanted) {
    Vec4 v;
    GetLinearVelocity(v);
    const float keepY = v.y < 0.0f ? v.y : wanted.y;
    SetLinearVelocity({wanted.x, keepY, wanted.z, 0});
}

// Tries the body's own world, then the manager's, then a fixed earth gravity, so the compensation
// in PreStep has a value even before the body is in a world.
Vec4 CRatzPhysController::Gravity() const {
    kit::World* world = rootBody ? rootBody->GetWorld() : nullptr;
    if (!world) world = ManagerWorld();
    if (!world) return {0, -9.81f, 0, 0};
    return PhysFromKit(world->GetGravity(), 0);
}

void CRatzPhysController::PreStep(const oxPhysStepInfo& step) {
    // Without an owner the state is -1, which sends the hold decision to the second branch, where
    // the hold request alone counts.
    const int32_t state = owner ? owner->RatzLocomotionState() : -1;
    const bool holdWanted = HasMode(kModeHoldRequested);
    if (HasMode(kModeGroundContact) && state >= 0) {
        // On the ground the locomotion states 1 and 2 hold the frame just as a request does. The
        // hold is taken afresh each step, so the velocity is zeroed each time.
        if (state == 1 || state == 2 || holdWanted) {
            HoldFrame();
            mode |= 1u << kModeFrameHeld;
        } else {
            mode &= ~(1u << kModeFrameHeld);
        }
    } else if (holdWanted) {
        SetMode(kModeFrameHeld);
    } else {
        mode &= ~(1u << kModeFrameHeld);
    }
    if (HasMode(kModeRetakeHeld) && HasMode(kModeFrameHeld)) heldFrame = WorldMatrix();
    if (HasRequest(kReqNoSpin)) SetAngularVelocity({0, 0, 0, 0});
    ApplyDamping();
    if (HasRequest(kReqCompensateA | kReqCompensateB | kReqCompensateC)) {
        const Vec4 g = Gravity();
        const float m = GetMass();
        // Cancels gravity with an equal and opposite force: at 9.81 downwards a mass of 2 gets
        // 19.62 upwards.
        ApplyForce({-g.x * m, -g.y * m, -g.z * m, 0}, step.stepTime);
    }
    // Contact bits last for one step. They are cleared after the hold decision has read them, and
    // contacts reported later set them again.
    mode &= ~((1u << kModeGroundContact) | (1u << kModeSideContact) | (1u << kModeBelowInAir));
}

// Each active pair reads back the velocity left by the one before it, so their gains multiply: two
// pairs of 0.5 leave a quarter.
void CRatzPhysController::ApplyDamping() {
    const struct {
        uint32_t mask;
        GainPair* pair;
    } order[] = {{kReqDampC, &pairC}, {kReqDampA, &pairA}, {kReqDampB, &pairB}};
    for (const auto& o : order) {
        if (!HasRequest(o.mask)) continue;
        Vec4 v, w;
        GetLinearVelocity(v);
        GetAngularVelocity(w);
        const float keepY = v.y;
        v = Vec4Scale(v, o.pair->linear);
        // Damping must not slow a fall: (4, -3, 0) with a linear gain of 0.1 becomes (0.4, -3, 0).
        // A rising speed is damped like the rest.
        if (keepY < 0.0f) v.y = keepY;
        w = Vec4Scale(w, o.pair->angular);
        SetLinearVelocity(v);
        SetAngularVelocity(w);
        // Judged on the damped values, the kept falling speed included, so a body still falling is
        // not at rest. Requests C and A end themselves at rest, while B lasts until it is cleared
        // elsewhere.
        const bool rests = Vec4LengthXYZW(v) < kAtRest && Vec4LengthXYZW(w) < kAtRest;
        if (o.mask == kReqDampC && rests) {
            request &= ~kReqDampC;
            mode &= ~(1u << kModeSettling);
        } else if (o.mask == kReqDampA && rests) {
            request &= ~kReqDampA;
        }
    }
}

void CRatzPhysController::PostStep(const oxPhysStepInfo& step) {
    // A body that is only held gets no turning or snapping; at most it is put back where the hold
    // was taken.
    if (HasRequest(kReqHeldOnlyA | kReqHeldOnlyB) || HasMode(kModeHeldOnly)) {
        if (HasMode(kModeRetakeHeld) && HasMode(kModeFrameHeld)) SetPosition(heldPosition);
        return;
    }
    // Done again after the step, since the step itself may have given the body spin.
    if (HasRequest(kReqNoSpin)) SetAngularVelocity({0, 0, 0, 0});
    if (HasRequest(kReqSnap) && HasMode(kModeOnGround)) {
        GroundSnapStep(step);
    } else {
        OrientStep(WorldMatrix());
        // The matrix is read anew, since OrientStep may just have changed the transform.
        UpAlignStep(WorldMatrix(), step.stepTime);
    }
    // Comes last, so an alignment that it requests takes effect in the next PostStep.
    if (HasRequest(kReqLandingSearch)) LandingSearch();
}

// Looks along the velocity for the coming surface and turns the body so that its up reaches the
// landing up by the time it arrives. Without motion or a hit it does nothing, and the request
// stays for the next step.
void CRatzPhysController::LandingSearch() {
    Vec4 v;
    GetLinearVelocity(v);
    if (Length3(v) <= kStill) return;
    const Vec4 d = NormalisedOr(v, {0, 0, 1, 0});
    Vec4 position;
    GetPosition(position);
    float fraction = 1.0f;
    if (!RaycastHit(position, d, fraction)) return;
    const float t = fraction > 0.0f ? kLandingReach * fraction : 0.0f;
    const float fall = std::fabs(v.y);
    // t / |vy| is zero when the hit is at the body or nothing falls: no finite turn rate, no turn now.
    if (!(t > 0.0f) || !(fall > 0.0f)) return;
    const Mat44 m = WorldMatrix();
    const float a = std::fabs(SignedAngleAroundAxis(Dir(m.r[1]), landingUpA, {0, -1, 0, 0}));
    // Angle left over time left. A hit at 0.5 is 2.35 away, which at a falling speed of 4.7 takes
    // 0.5 s; an angle of 1 radian then needs 2 radians a second.
    const float gain = a / (t / fall);
    // Once the up has been set, the search is over and the alignment request takes its place to
    // keep the up there.
    if (AlignUpTo(landingUpA, gain)) {
        request &= ~kReqLandingSearch;
        alignedUp = landingUpA;
        request |= kReqAlignUp;
    }
}

// Turns the whole angle in one step, unlike UpAlignStep, and writes the transform back even
// without a turn, with its axes made clean.
void CRatzPhysController::OrientStep(const Mat44& current) {
    if (!HasRequest(kReqAlignUp)) return;
    Mat44 m = current;
    const Vec4 target = HasRequest(kReqAlignAlternative) ? alignedUpAlternative : alignedUp;
    const Vec4 up = Dir(m.r[1]);
    const float c = Vec4DotXYZ(up, target);
    const float angle = c >= 1.0f ? 0.0f : (c <= -1.0f ? kPi : std::acos(c));
    if (c < 1.0f && angle > kAlignDone) {
        // For opposite directions the cross product is zero and gives no axis. The sum of the x
        // and z rows is perpendicular to up, so it serves for the half turn.
        Vec4 axis = angle >= kPi ? Vec4AddXYZ(Dir(m.r[0]), Dir(m.r[2])) : Vec3Cross(up, target);
        axis = NormalisedOr(Dir(axis), Dir(m.r[2]));
        m = RotateRows(m, axis, angle);
        for (int i = 0; i < 3; ++i)
            m.r[i] = NormalisedOr(m.r[i], m.r[i]);
    }
    Orthonormalise(m);
    SetTransform(m);
}

void CRatzPhysController::UpAlignStep(const Mat44& matrix, float stepTime) {
    const bool a = HasRequest(kReqLandingSearch);
    const bool b = HasRequest(kReqLandingUpB);
    // Works for exactly one of the two landing requests; with both or neither there is no single
    // target and nothing is turned.
    if (a == b) return;
    const Vec4 target = a ? landingUpA : landingUpB;
    const float duration = a ? landingDurationA : landingDurationB;
    // The step's share of the duration is applied to the angle still left: 0.02 s of 0.5 s turns
    // 4% of it. The duration is not counted down here, so the turn slows as it nears the target.
    float f = duration > 0.0f ? stepTime / duration : 0.0f;
    // A duration no longer than the step, zero and negative ones included, turns the whole way at
    // once.
    if (duration - stepTime <= 0.0f) f = 1.0f;
    Mat44 m = matrix;
    const Vec4 up = Dir(m.r[1]);
    const float angle = AngleBetween(up, target);
    if (angle > 0.0f) {
        const Vec4 axis = NormalisedOr(Vec3Cross(up, target), Dir(m.r[2]));
        m = RotateRows(m, axis, angle * f);
    }
    Orthonormalise(m);
    SetTransform(m);
}

// Seats the body on the ground, either from the contact stored by the listener or from the owner's
// own probe. Finding no ground ends the on-ground mode; a surface that cannot be used leaves the
// body as it is.
void CRatzPhysController::GroundSnapStep(const oxPhysStepInfo& step) {
    const Mat44 m = WorldMatrix();
    const Vec4 up = Dir(m.r[1]);
    Vec4 position;
    GetPosition(position);
    const float radius = owner ? owner->RatzBodyRadius() : 0.2f;
    Vec4 newUp = up;
    Vec4 newPosition = position;
    if (!(owner && owner->RatzProbesGround())) {
        if (!contactValid) {
            mode &= ~(1u << kModeOnGround);
            return;
        }
        // Used up before the cone test, so a contact that is too steep is dropped as well and the
        // next snap needs a new one.
        contactValid = false;
        if (!WithinGroundCone(contactNormal)) return;
        newUp = NormalisedOr(
            Vec4AddXYZ(Vec4Scale(Dir(contactNormal), kSnapBlendNormal), Vec4Scale(up, kSnapBlendUp)), up);
        if (HasMode(kModeFrameHeld)) {
            newPosition = heldPosition;
        } else {
            const Vec4 n = Dir(contactNormal);
            // The body's centre belongs one radius off the surface. Flat ground at height 0 and a
            // radius of 0.2 give 0.2; only the height is taken, so the snap does not shift the
            // body sideways.
            const Vec4 raised = Vec4AddXYZ(contactPoint, Vec4Scale(n, radius));
            Vec4 projected;
            if (ProjectOnPlaneThroughPoint(position, n, {raised.x, raised.y, raised.z, 1}, false, projected))
                newPosition.y = projected.y;
        }
    } else {
        Vec4 point, normal;
        float distance = 0;
        const Vec4 from{position.x, position.y + kProbeReach, position.z, 1};
        const Vec4 to{position.x, position.y - kProbeReach, position.z, 1};
        const int32_t found = owner->RatzProbe(from, to, point, normal, distance);
        if (found == 0) {
            mode &= ~(1u << kModeOnGround);
            return;
        }
        // An answer of 0 means no ground and 1 means usable ground; with other answers the body
        // stays as it is and keeps its on-ground mode.
        if (found != 1) return;
        newUp = NormalisedOr(
            Vec4AddXYZ(Vec4Scale(Dir(normal), kSnapBlendNormal), Vec4Scale(up, kSnapBlendUp)), up);
        if (HasMode(kModeFrameHeld)) {
            newPosition = heldPosition;
        } else {
            // A negative distance is added as extra height: a point at 1 with an upright normal, a
            // radius of 0.2 and a distance of -0.05 gives 1.25.
            const float depth = distance < 0.0f ? -distance : 0.0f;
            newPosition.y = point.y + normal.y * (radius + depth);
        }
    }
    newPosition.w = 1;
    Mat44 frame = BuildFrameFromAxesExt(Dir(m.r[0]), newUp, newPosition, true);
    // A wanted turn is spent in one snap: 2 radians a second over a step of 0.02 s turns 0.04,
    // then axis and rate are cleared and must be set again for the next.
    if (turnRate != 0.0f && Length3(turnAxis) > kTinyAxis) {
        frame = RotateRows(frame, NormalisedOr(turnAxis, kWorldUp), turnRate * step.stepTime);
        turnAxis = {0, 0, 0, 0};
        turnRate = 0;
    }
    SetTransform(frame);
    // The held frame follows the snap, so that the hold does not keep the tilt from before it.
    if (HasMode(kModeFrameHeld)) heldFrame = WorldMatrix();
}

// Answers true once the up has been set exactly; until then it sets a spin towards the target and
// has to be called again each step. The target must be a unit vector.
bool CRatzPhysController::AlignUpTo(const Vec4& target, float gain) {
    const Mat44 m = WorldMatrix();
    const Vec4 up = Dir(m.r[1]);
    const Vec4 t = Dir(target);
    const Vec4 axis = Vec3Cross(t, up);
    const float l = Length3(axis);
    if (l > kAlignClose) {
        Vec4 w;
        GetAngularVelocity(w);
        // The spin about the target direction is kept, since it does not tilt the body; the rest
        // is replaced by the turn.
        const Vec4 keep = Vec4Scale(t, Vec4DotXYZ(w, t));
        // The axis turns target into up; the body turns the other way round it, up into the target.
        SetAngularVelocity(Dir(Vec4AddXYZ(Vec4Scale(axis, -gain / l), keep)));
        return false;
    }
    SetTransform(FrameWithUp(m, t, m.r[3]));
    return true;
}

void CRatzPhysController::Orthonormalise(Mat44& m) {
    Mat44NormalizeAxes(m);
    for (int i = 0; i < 3; ++i) {
        const float l = Vec4LengthXYZW(m.r[i]);
        // A row of zero length is left alone rather than divided by zero.
        if (l > 0.0f) m.r[i] = Vec4Scale(m.r[i], 1.0f / l);
    }
}

bool CRatzPhysController::RaycastHit(const Vec4& origin, const Vec4& direction, float& fraction) {
    CPhysicsRay ray;
    ray.origin = {origin.x, origin.y, origin.z, 1};
    ray.direction = Dir(direction);
    ray.length = kRayLength;
    ray.layer = kRayLayer;
    const CPhysicsFlagFilter filter(1);
    CQueryResult hit;
    // A value of 1 or more counts as a miss, and `fraction` is then left as the caller set it.
    if (!ray.Cast(&hit, &filter) || !(hit.value < 1.0f)) return false;
    fraction = hit.value;
    return true;
}

// ---- Contact listener ----------------------------------------------------------------------------------

bool CRatzContactListener::OnContactPoint(const oxPhysCollisionInfo& info) {
    // Contacts with no other object are accepted and not queued. The return value depends only on
    // the other controller's flag, whether or not an impact was stored.
    if (!info.other) return true;
    oxPhysController* other = GetPhysControllerOfObject(info.other);
    if (body && body->HasMode(CRatzPhysController::kModeFlying) && !IsKindOf(other, "ACHR")) {
        const std::lock_guard<std::mutex> hold(lock_);
        // When the queue is full, further impacts are dropped until Flush empties it; the earliest
        // ones are kept.
        if (pendingCount_ < kMaxPending) pending_[pendingCount_++] = {info.position, info.normal, other};
    }
    return !(other && (other->flags & 0x10));
}

void CRatzContactListener::OnVehicleContact(const oxPhysCollisionInfo& info) {
    oxPhysController* other = info.other ? GetPhysControllerOfObject(info.other) : nullptr;
    // Also returns for a null controller, so `other` can be used below.
    if (!IsKindOf(other, "AVHC")) return;
    Vec4 v;
    other->GetLinearVelocity(v);
    const float s = Vec4LengthXYZW(v);
    const bool fromAbove = AngleBetween(Dir(info.normal), kWorldUp) > kHalfPi;
    // At a speed of 0.5 the vehicle kills only from above, at 1.5 from any side. The kill is
    // stored and sent by Flush; the latest vehicle replaces an earlier one.
    if (s > kVehicleFastKill || (s > kVehicleSlowKill && fromAbove)) {
        const std::lock_guard<std::mutex> hold(lock_);
        pendingKiller_ = static_cast<CEntity*>(other->ownerEntity);
    }
}

void CRatzContactListener::OnContactBegin(const oxPhysCollisionInfo& info) {
    oxPhysController* other = info.other ? GetPhysControllerOfObject(info.other) : nullptr;
    if (!other) {
        OnStaticContact(info);
        return;
    }
    if (!body || IsKindOf(other, "ACHR")) return;
    using C = CRatzPhysController;
    const bool flying = body->HasMode(C::kModeFlying) || body->HasMode(C::kModeThrown);
    // Landing on top of a movable body ends the flight or throw and lets the Ratz settle. The
    // gains of 0.1 take a sideways speed of 5 to 0.5, 0.05 and 0.005, below the rest limit on the
    // third step.
    if (flying && AngleBetween(Dir(info.normal), kWorldUp) <= kBoxLandingCone) {
        body->request &= ~C::kReqNoSpin;
        body->mode &= ~((1u << C::kModeFlying) | (1u << C::kModeThrown));
        body->mode |= 1u << C::kModeSettling;
        body->pairC = {0.1f, 0.1f};
        body->request |= C::kReqDampC;
    }
}

void CRatzContactListener::OnStaticContact(const oxPhysCollisionInfo& info) {
    using C = CRatzPhysController;
    // While the body is being kept at its held place, contacts must not change its ground state.
    if (!body || body->HasMode(C::kModeRetakeHeld)) return;
    oxPhysController* other = info.other ? GetPhysControllerOfObject(info.other) : nullptr;
    if (!other) {
        if (WithinGroundCone(info.normal)) {
            body->mode &= ~(1u << C::kModeGroundLost);
            body->mode |= 1u << C::kModeOnGround;
        }
        Mat44 m = body->WorldMatrix();
        if (const auto* entity = owner) m = entity->worldMatrix;
        // A contact exactly at the origin has no direction and is taken as straight below.
        const Vec4 d = NormalisedOr(Vec4SubXYZ(info.position, m.r[3]), {0, -1, 0, 0});
        const float angle = AngleBetween(d, Dir(m.r[1]));
        const bool onGround = body->HasMode(C::kModeOnGround);
        // The angle runs from the body's own up to the contact, so a large one means a contact
        // under the body, whichever way it is tilted.
        if (angle > kBelowAngle) {
            if (onGround) {
                Vec4 v;
                body->GetLinearVelocity(v);
                // The same rule as in SetMode: no snap is requested while the body is rising.
                if (v.y <= kStill) body->request |= C::kReqSnap;
                body->mode |= 1u << C::kModeGroundContact;
            } else {
                body->SetMode(C::kModeBelowInAir);
            }
        } else if (onGround) {
            body->SetMode(C::kModeSideContact);
        }
    }
    // Stored only when a snap will read it. With several contacts the last one is used.
    if (body->HasRequest(C::kReqSnap) && body->HasMode(C::kModeOnGround)) {
        body->contactNormal = info.normal;
        body->contactPoint = info.position;
        body->contactValid = true;
    }
}

int32_t CRatzContactListener::PendingImpacts() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return pendingCount_;
}

void CRatzContactListener::Flush() {
    ZORVA_ASSERT_MAIN_THREAD();
    PendingImpact impacts[kMaxPending];
    int32_t count = 0;
    CEntity* killer = nullptr;
    {
        // Everything is copied out under the lock and sent after it is released, since a message
        // handler that asked for PendingImpacts would otherwise wait on this same lock.
        const std::lock_guard<std::mutex> hold(lock_);
        count = pendingCount_;
        for (int32_t i = 0; i < count; ++i)
            impacts[i] = pending_[i];
        pendingCount_ = 0;
        killer = pendingKiller_;
        pendingKiller_ = nullptr;
    }
    // Without an owner the entries just taken are dropped, so they do not reach a later one.
    if (!owner) return;
    for (int32_t i = 0; i < count; ++i) {
        CMsgEHII impact;
        impact.contactPoint = impacts[i].point;
        impact.contactNormal = impacts[i].normal;
        impact.strikerBody = body;
        impact.struckBody = impacts[i].other;
        impact.Send(nullptr, owner);
    }
    // Sent after the impacts, so the owner handles its contacts before its death.
    if (killer) {
        CMsgEntDie death;
        death.Send(killer, owner);
    }
}
