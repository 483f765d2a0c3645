/*
 * Swaps a rigid capsule in for the hero's character controller while he is on a rope, and steers
 * that capsule around each physics step. CreateBody must come first and leaves the body parked;
 * Attach brings it into the world at the hero, SetMode moves between hanging and following, and
 * Release hands position and velocity back. Callers leave velocities and forces as pending values,
 * which PreStep writes to the body in each sub-step and drops on the last one. PostStep then
 * compares the resulting speed with the reference recorded at the frame's start. The flag word,
 * the mode and the inactive mark in managerFlags are shared by these methods, so the order in
 * which they change matters.
 */
#include "game/hero/rope/hero_rope_body.h"

#include <cmath>

#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/oxphys.h"
#include "engine/platform/contract.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/rope/hero_rope.h"
#include "game/physics/character/character_controller.h"
#include "game/physics/manager/controller_registry.h"
#include "game/physics/manager/physics_manager.h"

namespace {

// Metres a second: ClampedVelocity passes speeds up to and including this one, whatever the
// reference is.
constexpr float kClampFloor = 1.0f;
constexpr float kClampRatio = 1.5f;
constexpr float kSupportNormalY = 0.76604444f;  // sin 50 degrees
constexpr float kLinkTurnRate = 0.5235988f;     // 30 degrees a second
// Radians. At or below this the turn snaps to its target, so the division by the remaining angle
// in TurnToward never has a divisor near zero.
constexpr float kLinkTurnWhole = 0.001f;

float BodyLength(const Vec4& v) {
    return std::sqrt(Vec4DotXYZ(v, v));
}

Vec4 Along(const Vec4& axis, float d) {
    return {axis.x * d, axis.y * d, axis.z * d, 0.0f};
}

// The rotation part of `from` turned toward `to` by at most `angle` radians.
Mat44 TurnToward(const Mat44& from, const Mat44& to, float angle) {
    // Only rotations are compared. For a quarter turn still to go and a limit of 0.00873 (30
    // degrees a second over 1/60 s), the slerp fraction is 0.00873 / 1.571, about 0.0056.
    const Quat a = QuatFromMat44(from);
    const Quat b = QuatFromMat44(to);
    // A quaternion and its negative are the same rotation, so the sign of the dot product is
    // dropped. Without that, two equal frames could measure as a full turn apart.
    const float cosHalf = std::fabs(QuatDot(a, b));
    // Rounding can push the cosine slightly above 1, where acos would return NaN; the cap turns
    // that into an angle of 0.
    const float remaining = 2.0f * std::acos(cosHalf > 1.0f ? 1.0f : cosHalf);
    Mat44 out;
    if (remaining <= kLinkTurnWhole || remaining <= angle)
        out = Mat44FromQuat(b);
    else
        out = Mat44FromQuat(QuatSlerp(a, b, angle / remaining));
    // The position row is reset, so a caller gets a pure rotation and loses any translation `from`
    // had.
    out.r[3] = {0, 0, 0, 1};
    return out;
}

}  // namespace

CHeroRopePhysController::~CHeroRopePhysController() {
    // The controller lets go of its body before the body goes: the base's own detach, run after this,
    // would read the freed body.
    oxPhysControllerPureDyn::Detach();
    if (ownBody_) {
        // The body leaves its world before its reference is dropped, and the pointer is nulled
        // because the other methods test it to learn whether there is a body.
        if (kit::World* world = ownBody_->GetWorld()) world->RemoveBody(ownBody_);
        ownBody_->RemoveReference();
        ownBody_ = nullptr;
    }
}

bool CHeroRopePhysController::CreateBody(float radius, float height, float mass) {
    // A repeated call succeeds without looking at its arguments: the first body's size and mass
    // stay.
    if (ownBody_) return true;
    // The comparisons are negated so that NaN fails them as well. A height of 0 is accepted, as
    // the two end points may coincide.
    if (!(radius > 0.0f) || !(height >= 0.0f) || !(mass > 0.0f)) {
        g_oxPhys.Error("Hero rope body: a body of radius %.2f, height %.2f and mass %.2f cannot be made\n",
                       double(radius), double(height), double(mass));
        return false;
    }
    // The capsule centred on the body's origin, as the hero's capsule is centred 0.9 above his feet.
    const kit::Vector4 a{0, height * 0.5f, 0, 0}, b{0, -height * 0.5f, 0, 0};
    // The end points are the centres of the round caps, so the radius adds to both ends. With
    // radius 0.3 and height 1.2 they lie at y +0.6 and -0.6, the capsule is 1.8 tall and its
    // centre is 0.9 above its lowest point, which matches kBodyRise.
    kit::Shape* capsule = kit::CreateCapsule(a, b, radius);
    if (!capsule) {
        g_oxPhys.Error("Hero rope body: its capsule cannot be made\n");
        return false;
    }
    const kit::MassProperties props = kit::ComputeCapsuleMassProperties(a, b, radius, mass);
    kit::BodyInfo info;
    info.shape = capsule;
    info.mass = mass;
    info.centerOfMass = props.centerOfMass;
    // The diagonal is enough: a capsule along the y axis and centred on the origin has no products
    // of inertia.
    info.inertia = {props.inertia[0].x, props.inertia[1].y, props.inertia[2].z, 0};
    info.filterInfo = kHangingLayer;
    ownBody_ = kit::Body::Create(info);
    // The creating reference is given up before the body is checked, so success and failure both
    // release it.
    capsule->RemoveReference();
    if (!ownBody_) {
        g_oxPhys.Error("Hero rope body: its body cannot be made\n");
        return false;
    }
    ownBody_->SetProperty(kPhysPropertyController, 0);
    if (!AttachToBody(ownBody_, oxPhysAttachParams{})) {
        g_oxPhys.Error("Hero rope body: its controller cannot take its body\n");
        return false;
    }
    if (kit::World* world = ManagerWorld(); world && IsInWorld(world)) RemoveFromWorld(world);
    // The inactive mark is what makes IsActive false, and Attach refuses to run on an active
    // controller.
    managerFlags |= kPhysStateInactive;
    return true;
}

void CHeroRopePhysController::Detach() {
    // Release has to run while the body is still attached, because it reads the body's transform
    // and velocity to hand them to the character controller.
    if (IsActive()) Release();
    oxPhysControllerPureDyn::Detach();
}

bool CHeroRopePhysController::IsActive() const {
    return ownBody_ && !(managerFlags & kPhysStateInactive);
}

VoskarEntity* CHeroRopePhysController::Hero() const {
    return dynamic_cast<VoskarEntity*>(static_cast<CEntity*>(ownerEntity));
}

CCharacterPhysController* CHeroRopePhysController::HeroCharacter() const {
    VoskarEntity* hero = Hero();
    if (!hero) return nullptr;
    // While hanging, the hero's body is this very controller, so the character controller
    // remembered at Attach is the answer. Otherwise the hero's current body is used if its kind
    // and its dynamic type both fit.
    if (hero->body == this) return characterController;
    return hero->body && hero->body->IsType(kPhysKindCharacter)
               ? dynamic_cast<CCharacterPhysController*>(hero->body)
               : nullptr;
}

void CHeroRopePhysController::LogMode(uint32_t from, uint32_t to) const {
    if (from != to) g_oxPhys.Message("Hero rope body: mode %u -> %u\n", from, to);
}

// ---- Pending velocities and contact ------------------------------------------------------------------

void CHeroRopePhysController::SetPendingLinearVelocity(const Vec4& v) {
    // The flag, not the value, says that a velocity is pending, so a pending zero is a real order
    // that stops the body in PreStep.
    pendingLinearVelocity = v;
    flags |= kPendingLinear;
}

void CHeroRopePhysController::AddPendingLinearVelocity(const Vec4& v) {
    // With no velocity pending the sum starts afresh from v, so it does not depend on what the
    // field held before.
    pendingLinearVelocity = (flags & kPendingLinear) ? Vec4AddXYZ(pendingLinearVelocity, v) : v;
    pendingLinearVelocity.w = 0.0f;
    flags |= kPendingLinear;
}

void CHeroRopePhysController::AddPendingAngularVelocity(const Vec4& v) {
    pendingAngularVelocity = (flags & kPendingAngular) ? Vec4AddXYZ(pendingAngularVelocity, v) : v;
    pendingAngularVelocity.w = 0.0f;
    flags |= kPendingAngular;
}

void CHeroRopePhysController::AddPendingForce(const Vec4& force) {
    // Forces have no flag: PreStep looks at the components, so forces that cancel out to zero are
    // simply not applied.
    pendingForce = Vec4AddXYZ(pendingForce, force);
    pendingForce.w = 0.0f;
}

void CHeroRopePhysController::ClearPendingLinearVelocity() {
    flags &= ~kPendingLinear;
    pendingLinearVelocity = {0, 0, 0, 0};
}

void CHeroRopePhysController::ClearPendingAngularVelocity() {
    flags &= ~kPendingAngular;
    pendingAngularVelocity = {0, 0, 0, 0};
}

void CHeroRopePhysController::SetWallContact(const Vec4* point, const Vec4* normal) {
    // A null argument keeps the point or normal stored earlier, yet the contact is marked as
    // present either way.
    if (point) wallPoint = *point;
    if (normal) wallNormal = *normal;
    flags |= kWallContact;
}

bool CHeroRopePhysController::GetWallContact(Vec4* outPoint, Vec4* outNormal) const {
    // Without a contact the outputs are left untouched, so a caller must check the result before
    // reading them.
    if (!(flags & kWallContact)) return false;
    if (outPoint) *outPoint = wallPoint;
    if (outNormal) *outNormal = wallNormal;
    return true;
}

void CHeroRopePhysController::SetFacing(const Vec4& direction, bool alsoReference) {
    facing = direction;
    if (alsoReference) referenceFacing = direction;
}

// ---- Limb reach ----------------------------------------------------------------------------------------

float CHeroRopePhysController::LimbReachFromDistances(float footLeft, float footRight, float handLeft,
                                                      float handRight) {
    // The hands are tested in turn against the running maximum, padding included. With feet at 0.2
    // and 0.3 and hands at 0.35 and 0.4, the left hand raises 0.3 to 0.45, the right hand no
    // longer exceeds it, and the result is 0.5.
    float m = std::fmax(footLeft, footRight);
    if (handLeft > m) m = handLeft + 0.1f;
    if (handRight > m) m = handRight + 0.1f;
    return m > 0.0f ? m + 0.05f : 0.0f;
}

float CHeroRopePhysController::ComputeLimbReach() const {
    VoskarEntity* hero = Hero();
    if (!hero) return 0.0f;
    Mat44 t;
    GetSolverTransform(t);
    const EHeroBone bones[4] = {kHeroBoneFootLeft, kHeroBoneFootRight, kHeroBoneHandLeft, kHeroBoneHandRight};
    float d[4];
    for (int i = 0; i < 4; ++i) {
        const Mat44 bone = hero->GetBoneWorldMatrix(hero->BoneIndexOfId(hero->setup.bones[bones[i]]), false);
        // Projecting the offset from the body onto its forward axis gives a signed distance: a
        // bone behind the body counts as negative.
        d[i] = Vec4DotXYZ(Vec4SubXYZ(bone.r[3], t.r[3]), t.r[2]);
    }
    return LimbReachFromDistances(d[0], d[1], d[2], d[3]);
}

// ---- Attach, release, modes ----------------------------------------------------------------------------

void CHeroRopePhysController::SuspendCharacter() {
    kit::World* world = ManagerWorld();
    // The flag records that this call did the suspending. A character controller that was already
    // inactive leaves it clear, so Release and SetMode will not wake something they did not put to
    // sleep.
    if (characterController && !(characterController->managerFlags & kPhysStateInactive)) {
        characterController->managerFlags |= kPhysStateInactive;
        if (world && characterController->IsInWorld(world)) characterController->RemoveFromWorld(world);
        flags |= kCharacterSuspended;
    } else {
        flags &= ~kCharacterSuspended;
    }
}

void CHeroRopePhysController::BecomeHeroController() {
    SetCollisionLayer(kHangingLayer);
    RestoreMotionType();
    if (VoskarEntity* hero = Hero()) hero->SetBody(this);
    Vec4 v{0, 0, 0, 0};
    // The character's last velocity becomes the pending one, so the next PreStep starts the body
    // with the motion the hero already had instead of from rest.
    if (characterController) characterController->GetLinearVelocity(v);
    v.w = 0.0f;
    SetPendingLinearVelocity(v);
}

void CHeroRopePhysController::SetAttachedContacts(bool attached) {
    if (!ownBody_) return;
    if (attached) {
        // Calls must alternate: a second attached call would save the zeros set below and lose the
        // real values. Attach ensures this by returning early while active.
        savedFriction = ownBody_->GetFriction();
        savedRestitution = ownBody_->GetRestitution();
        // Contacts of an attached body neither rub nor bounce.
        ownBody_->SetFriction(0.0f);
        ownBody_->SetRestitution(0.0f);
    } else {
        ownBody_->SetFriction(savedFriction);
        ownBody_->SetRestitution(savedRestitution);
    }
}

void CHeroRopePhysController::Attach(uint32_t attachMode) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (IsActive() || !ownBody_) return;
    VoskarEntity* hero = Hero();
    CCharacterPhysController* character = HeroCharacter();
    if (!hero || !character) {
        g_oxPhys.Error("Hero rope body: the hero's controller is not a character controller; no attach\n");
        return;
    }
    // Cleared before SuspendCharacter, which records its result in these flags; clearing later
    // would make Release forget to bring the character controller back.
    flags = 0;
    characterController = character;
    Mat44 t;
    character->GetTransform(t);
    // The rise runs along the character's own up axis. For an upright hero at y 2.0 the body's
    // centre goes to y 2.9.
    t.r[3] = Vec4AddXYZ(t.r[3], Along(t.r[1], kBodyRise));
    if (attachMode == kHanging) SuspendCharacter();
    // The body is placed before it joins the world, so that it does not enter at the spot where it
    // was last left.
    SetTransform(t);
    managerFlags &= ~kPhysStateInactive;
    if (kit::World* world = ManagerWorld(); world && !IsInWorld(world)) AddToWorld(world);
    if (attachMode == kHanging) {
        BecomeHeroController();
    } else {
        SetCollisionLayer(kFollowingLayer);
        SetMotionType(kPhysMotionKeyframed);
        character->SetLinearVelocity({0, 0, 0, 0});
        character->SetAngularVelocity({0, 0, 0, 0});
        ClearPendingLinearVelocity();
    }
    SetAttachedContacts(true);
    // A body the kit lets fall asleep would leave the rope's link behind.
    PreventDeactivation();
    WakeUp();
    facing = t.r[2];
    // Just the angular velocity is cleared here, because in hanging mode BecomeHeroController has
    // already set a pending linear velocity that must survive until the first step.
    ClearPendingAngularVelocity();
    pushVector = {0, 0, 0, 0};
    // 3 covers kSideBlocked and kWallTooClose; kLinkOutOfReach, with value 8, lies outside the
    // mask.
    blockMask = 3;
    flags &= ~kBlocked;
    // Arming makes the next PreStep count as the first of a frame, so it measures reach and
    // reference velocity anew.
    flags |= kStepArmed | kSolverOff;
    heldLinkFrame = kMat44Identity;
    stepFlag = 0;
    limbReach = probeReach = probeReachOverride = 0.0f;
    referenceVelocity = freeSwingVelocity = {0, 0, 0, 0};
    LogMode(mode, attachMode);
    mode = attachMode;
}

void CHeroRopePhysController::Release() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!IsActive()) return;
    if (!characterController) {
        g_oxPhys.Error("Hero rope body: no character controller to give the hero back to\n");
        return;
    }
    kit::World* world = ManagerWorld();
    RestoreMotionType();
    pendingForce = {0, 0, 0, 0};
    managerFlags |= kPhysStateInactive;
    if (world && IsInWorld(world)) RemoveFromWorld(world);
    CCharacterPhysController* character = characterController;
    // Reactivation comes before the placement below, which skips a character controller that is
    // still marked inactive.
    if (flags & kCharacterSuspended) {
        character->managerFlags &= ~kPhysStateInactive;
        if (world && !character->IsInWorld(world)) character->AddToWorld(world);
        flags &= ~kCharacterSuspended;
    }
    Mat44 t;
    GetTransform(t);
    if (!(character->managerFlags & kPhysStateInactive)) {
        Mat44 c;
        character->GetTransform(c);
        Vec4 forward = t.r[2];
        forward.y = 0.0f;
        const float l = BodyLength(forward);
        // The hero is set upright, so the forward axis is flattened and rescaled: (0.6, 0.8, 0)
        // becomes (1, 0, 0). A body pointing almost straight up or down has no usable heading, and
        // the character's own forward is kept.
        forward = l > 0.001f ? Vec4Scale(forward, 1.0f / l) : c.r[2];
        forward.w = 0.0f;
        const Vec4 up{0, 1, 0, 0};
        const Vec4 side = Vec3Cross(up, forward);
        // Undoes the rise that Attach added, so the hero does not climb by 0.9 with each attach
        // and release.
        const Vec4 at = Vec4SubXYZ(t.r[3], Along(c.r[1], kBodyRise));
        character->SetTransform(Mat44FromAxesAndPosition(side, up, forward, {at.x, at.y, at.z, 1.0f}));
    }
    if (VoskarEntity* hero = Hero()) hero->SetBody(character);
    SetAttachedContacts(false);
    AllowDeactivation();
    Vec4 v;
    // The body's velocity passes to the character controller, so letting go in mid-swing keeps the
    // momentum; the spin is dropped.
    GetLinearVelocity(v);
    v.w = 0.0f;
    character->SetLinearVelocity(v);
    character->SetAngularVelocity({0, 0, 0, 0});
    if (blockMask & blockReasons)
        flags |= kBlocked;
    else
        flags &= ~kBlocked;
    flags &= ~kWallContact;
    LogMode(mode, kDetached);
    mode = kDetached;
    flags = 0;
}

void CHeroRopePhysController::SetMode(uint32_t newMode) {
    ZORVA_ASSERT_MAIN_THREAD();
    VoskarEntity* hero = Hero();
    if (!hero || !characterController) {
        g_oxPhys.Error("Hero rope body: the hero's controller is not a character controller; mode kept\n");
        return;
    }
    const uint32_t old = mode;
    // Controllers change places only between hanging and following. Any other pair of modes just
    // stores the new number, so giving the hero back for good takes Release.
    if (old == kFollowing && newMode == kHanging) {
        SuspendCharacter();
        BecomeHeroController();
        SetAngularVelocity({0, 0, 0, 0});
    } else if (old == kHanging && newMode == kFollowing) {
        SetCollisionLayer(kFollowingLayer);
        SetMotionType(kPhysMotionKeyframed);
        kit::World* world = ManagerWorld();
        CCharacterPhysController* character = characterController;
        if (flags & kCharacterSuspended) {
            character->managerFlags &= ~kPhysStateInactive;
            if (world && !character->IsInWorld(world)) character->AddToWorld(world);
            flags &= ~kCharacterSuspended;
        }
        if (!(character->managerFlags & kPhysStateInactive)) {
            Mat44 t, c;
            GetTransform(t);
            character->GetTransform(c);
            const float hang = rope ? rope->hangFactor : 0.0f;
            // The character keeps its own axes and goes below the body by 0.9 plus up to the
            // rope's share: a hangFactor of 1 gives 1.35, a missing rope 0.9.
            c.r[3] = Vec4SubXYZ(t.r[3], Along(c.r[1], kBodyRise + 0.45f * hang));
            c.r[3].w = 1.0f;
            character->SetTransform(c);
        }
        hero->SetBody(character);
        Vec4 v;
        GetLinearVelocity(v);
        v.w = 0.0f;
        character->SetLinearVelocity(v);
        character->SetAngularVelocity({0, 0, 0, 0});
    }
    LogMode(old, newMode);
    mode = newMode;
}

// ---- The step ------------------------------------------------------------------------------------------

Vec4 CHeroRopePhysController::ClampedVelocity(const Vec4& v, const Vec4& reference, float allowance) {
    // Too fast a velocity is replaced by the reference as a whole, direction included, rather than
    // scaled down. With a reference speed of 4 and an allowance of 0.2 the limit is 6.2: a speed
    // of 6 stays, while 7 gives back the reference.
    const float speed = BodyLength(v);
    if (speed <= kClampFloor) return v;
    return kClampRatio * BodyLength(reference) + allowance < speed ? reference : v;
}

void CHeroRopePhysController::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) {
    if (!rope || !rope->IsBound() || !ownBody_) return;
    if (phase == 0)
        PreStep(step, extra);
    else if (phase == 2)
        PostStep(extra);
}

void CHeroRopePhysController::PreStep(const oxPhysStepInfo& step, uint32_t extra) {
    const float t = step.stepTime;
    // Runs once a frame: the block disarms itself and the last sub-step arms it again. With
    // `extra` 2 and a step of 1/60 s, frameTime becomes 0.05 s.
    if (flags & kStepArmed) {
        // The armed step is the frame's first: it and the `extra` sub-steps after it make up the frame.
        frameTime = t * static_cast<float>(extra + 1);
        flags &= ~kSupported;
        limbReach = ComputeLimbReach();
        probeReach = (flags & kProbeReachOverride) ? probeReachOverride : kProbeReach;
        if (mode == kHanging) {
            // Free swing means that neither an ordered velocity nor a wall contact guides the
            // body. This is decided before SolveWallContact(false), which may itself write a
            // pending velocity.
            if (!(flags & (kPendingLinear | kWallContact))) {
                flags |= kFreeSwing;
                GetLinearVelocity(freeSwingVelocity);
                freeSwingVelocity.w = 0.0f;
            } else {
                flags &= ~kFreeSwing;
                freeSwingVelocity = {0, 0, 0, 0};
            }
            SolveWallContact(false);
        } else {
            SolveWallContact(true);
            // When the solver is on but left no contact, the character's position with an upward
            // normal stands in for one.
            if (!(flags & (kWallContact | kSolverOff)) && characterController) {
                Vec4 at;
                characterController->GetPosition(at);
                const Vec4 up{0, 1, 0, 0};
                SetWallContact(&at, &up);
            }
        }
        pushVector = {0, 0, 0, 0};
        flags &= ~kStepArmed;
        stepFlag = extra;
        // Read after the solver, so a velocity it has just written becomes the reference for
        // PostStep's clamp too.
        if (flags & kPendingLinear)
            referenceVelocity = pendingLinearVelocity;
        else
            GetLinearVelocity(referenceVelocity);
        referenceVelocity.w = 0.0f;
    }
    if (mode == kFollowing && characterController && t > 0.0f) {
        Mat44 body, character;
        GetTransform(body);
        characterController->GetTransform(character);
        const float hang = rope ? rope->hangFactor : 0.0f;
        // The body settles this far above the character controller within the step.
        Mat44 target = body;
        target.r[3] = Vec4SubXYZ(body.r[3], Vec4{0, kBodyRise + 0.45f * hang, 0, 0});
        Vec4 linear, angular;
        PhysComputeVelocityToTarget({0, 0, 0, 1}, character, target, t, &linear, &angular);
        SetPendingLinearVelocity(linear);
        pendingAngularVelocity = angular;
        flags |= kPendingAngular;
    }
    // Adds just the part of gravity beyond the normal one. With a factor of 1.5, a mass of 80 and
    // gravity of 9.81, the added force is 80 * 0.5 * 9.81, about 392 newtons; a factor of 1 or
    // less adds nothing.
    if (gravityFactor > 1.0f && t > 0.0f) {
        if (kit::World* world = ManagerWorld()) {
            const Vec4 g = PhysFromKit(world->GetGravity(), 0.0f);
            ApplyForce(Vec4Scale(g, GetMass() * (gravityFactor - 1.0f)), t);
        }
    }
    // The held link's own frame is what the rope turns the body to while the link restricts its rotation:
    // it follows the facing the rope moves give, at most 30 degrees a second.
    if (CRopeLink* link = rope ? rope->HeldLink() : nullptr)
        link->bodyRotation = TurnToward(link->bodyRotation, heldLinkFrame, kLinkTurnRate * t);
    // Straight onto the one body: the base's by-name selection would take memory every step.
    if (flags & kPendingLinear) {
        // Woken first, so that the new velocity acts on a body that is awake.
        ownBody_->Activate();
        ownBody_->SetLinearVelocity(PhysToKit(pendingLinearVelocity));
    }
    if (flags & kPendingAngular) {
        ownBody_->Activate();
        ownBody_->SetAngularVelocity(PhysToKit(pendingAngularVelocity));
    }
    if (pendingForce.x != 0.0f || pendingForce.y != 0.0f || pendingForce.z != 0.0f)
        ApplyForce(pendingForce, t);
    // Pending values outlive the earlier sub-steps on purpose: each sub-step applies them again,
    // and the last one clears them and arms the next frame.
    if (extra == 0) {
        ClearPendingLinearVelocity();
        ClearPendingAngularVelocity();
        pendingForce = {0, 0, 0, 0};
        flags |= kStepArmed;
    }
}

void CHeroRopePhysController::PostStep(uint32_t extra) {
    // The speed is judged once, after the frame's last sub-step, against the reference taken in
    // its first.
    if (extra != 0) return;
    Vec4 v;
    GetLinearVelocity(v);
    float allowance = 0.0f;
    // A freely swinging body may gain speed from gravity, so one sub-step's worth is allowed on
    // top: 9.81 * 1.5 / 60 is about 0.25 m/s at 60 sub-steps a second and a factor of 1.5. A rate
    // of 0 gives no allowance instead of a division by zero.
    if (flags & kFreeSwing) {
        kit::World* world = ManagerWorld();
        const Vec4 g = world ? PhysFromKit(world->GetGravity(), 0.0f) : Vec4{0, 0, 0, 0};
        const float dt = g_PhysicsManager.subStepRate > 0.0f ? 1.0f / g_PhysicsManager.subStepRate : 0.0f;
        allowance = BodyLength(g) * gravityFactor * dt;
    }
    const Vec4 clamped = ClampedVelocity(v, referenceVelocity, allowance);
    // The body is written to only when the clamp changed something; otherwise the velocity left by
    // the world step stands.
    if (clamped.x != v.x || clamped.y != v.y || clamped.z != v.z)
        ownBody_->SetLinearVelocity(PhysToKit(clamped));
}
