/*
 * Runs a character's ragdoll from activation to the blend back into animation. Activate puts it in
 * a waiting state, Update counts that down and ApplyMode then turns the chosen mode into collision
 * layers, world membership and a behaviour mask. SetBehaviour compares that mask with the previous
 * one and switches root attachment, motors, pose drive and owner following to match. Update
 * exchanges poses with the animation each frame, UpdateHits sends out hits and captures the pose a
 * blend starts from, and the step Update adds the owner's motion to the bodies. State 0 is
 * inactive, 2 waiting and 1 active.
 */
#include "game/characters/body/ragdoll/character_ragdoll.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/oxphys.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/body/maths/body_maths.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"
#include "game/physics/manager/physics_manager.h"

namespace {

constexpr float kAxisEpsilon = 0.0001f;
constexpr float kStartDriveParameter = 0.25f;
// SaveState fills only slots below this limit, so the slot after a filled one exists.
constexpr int32_t kOpenSlotLimit = CCharacterRagDoll::kSavedStates - 1;

// W is left out on purpose: the cleared carry velocities are (0, 0, 0, 1) and have to count as
// zero.
bool IsZeroVector(const Vec4& v) {
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// A bone matrix's rotation, translation and scale.
oxAnmTransform DecomposeBone(const Mat44& m) {
    oxAnmTransform t;
    Mat44 axes = m;
    float scale[3];
    for (int32_t i = 0; i < 3; ++i) {
        const Vec4& r = m.r[i];
        // The length of each row is the scale on that axis: a row (0, 2, 0) gives scale 2 and the
        // unit axis (0, 1, 0).
        scale[i] = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
        if (scale[i] > kAxisEpsilon) {
            axes.r[i] = {r.x / scale[i], r.y / scale[i], r.z / scale[i], 0.0f};
        } else {
            // A collapsed axis has no direction to divide out, so the identity's stands in and the
            // scale becomes 0.
            axes.r[i] = kMat44Identity.r[i];
            scale[i] = 0.0f;
        }
    }
    axes.r[3] = {0, 0, 0, 1};
    t.rotation = QuatFromMat44(axes);
    t.translation = {m.r[3].x, m.r[3].y, m.r[3].z, 0.0f};
    t.scale = {scale[0], scale[1], scale[2], 0.0f};
    return t;
}

Vec4 Cross3(const Vec4& a, const Vec4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

Vec4 NormalisedAxis(const Vec4& v, const Vec4& fallback) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Written as a negation so that a NaN length also takes the fallback.
    if (!(length > kAxisEpsilon)) return fallback;
    return {v.x / length, v.y / length, v.z / length, 0.0f};
}

// The matrix with unit, orthonormal axes (X kept, Z rebuilt from X and Y, Y from Z and X) and its
// translation.
Mat44 OrthonormalBone(const Mat44& m) {
    Mat44 out;
    const Vec4 x = NormalisedAxis(m.r[0], kMat44Identity.r[0]);
    const Vec4 y0 = NormalisedAxis(m.r[1], kMat44Identity.r[1]);
    const Vec4 z0 = NormalisedAxis(m.r[2], kMat44Identity.r[2]);
    // When X and Y are parallel their cross product is zero, and the matrix's own normalised Z is
    // used instead.
    Vec4 z = NormalisedAxis(Cross3(x, y0), z0);
    Vec4 y = NormalisedAxis(Cross3(z, x), y0);
    out.r[0] = x;
    out.r[1] = y;
    out.r[2] = z;
    out.r[3] = {m.r[3].x, m.r[3].y, m.r[3].z, 1.0f};
    return out;
}

}  // namespace

// Gives the behaviour mask of a mode. Modes 5 and 6 share one and differ only in the layers
// ApplyMode sets; a mode outside 1 to 7 gets every bit.
uint32_t RagDollModeMask(int32_t mode) {
    switch (mode) {
        case 1:
            return 0x0A4;
        case 2:
            return 0x035;
        case 3:
            return 0x1BE;
        case 4:
            return 0x13F;
        case 5:
        case 6:
            return 0x251;
        case 7:
            return 0x2C0;
        default:
            return 0xFFFFFFFFu;
    }
}

// Tries the ids after current one by one. With current 4 and ids 4, 5 and 7 held, 5 is refused and
// 6 returned. Entries of -1, the mark of a free slot, never block a candidate.
int32_t NextFreeRagDollStateId(int32_t current, const int32_t* held, int32_t heldCount) {
    // At most heldCount + 1 steps: one of them is free.
    for (int32_t guard = 0; guard <= heldCount; ++guard) {
        // Wraps to 0 before the signed addition could overflow, which also keeps ids clear of the
        // -1 that marks a free slot.
        current = current == 0x7FFFFFFF ? 0 : current + 1;
        bool taken = false;
        for (int32_t i = 0; i < heldCount && !taken; ++i)
            taken = held[i] == current;
        if (!taken) return current;
    }
    return current;
}

void DriveRagdollToPose(oxPhysControllerRagDoll& ragdoll, const Mat44* bones, uint32_t boneCount,
                        float blendTime) {
    // A blend time of 0, as in a paused frame, leaves the previous drive and its targets as they
    // are.
    if (ragdoll.bones.empty() || !bones || !(blendTime > 0.0f)) return;
    ragdoll.poseDrive = 1;
    ragdoll.poseDriveTime = blendTime;
    // The engine ragdoll carries the bone-in-body offset itself when it drives a body, so the target is
    // the bone's own frame.
    for (oxPhysRagDollBone& record : ragdoll.bones)
        if (record.bone >= 0 && static_cast<uint32_t>(record.bone) < boneCount)
            record.boneTarget = OrthonormalBone(bones[record.bone]);
}

// ---- Life cycle ----------------------------------------------------------------------------------------

CCharacterRagDoll::CCharacterRagDoll() {
    // Hits stay off until Init has bound the zones to a character.
    hitZones.EnableHits(false);
}

CCharacterRagDoll::~CCharacterRagDoll() {
    // Term may already have removed the listener. It is a member of this object, so it must not
    // stay registered once the object is gone.
    if (HasListener(&contactListener)) RemoveListener(&contactListener);
}

void CCharacterRagDoll::Read(const oxXMBNode& node) {
    // The qualified call reaches the base's Activate and not the one below, which would start the
    // ragdoll.
    oxPhysControllerPureDyn::Activate();
    activeByDefault = ReadPropertyBool(node, "ActiveByDefault", true) ? 1 : 0;
    useSafeRestoreCollisions = ReadPropertyBool(node, "UseSafeRestoreCollisions", true) ? 1 : 0;
    useOnlyHitZone = ReadPropertyBool(node, "UseOnlyHitZone", false) ? 1 : 0;
    blendTime = XmbReadFloat(node, "BlendTime", 0.35f);
    forceRagdollCollision = ReadPropertyBool(node, "ForceRagdollCollision", false) ? 1 : 0;
    desc.Read(node.GetChildByName("Desc"));
    hitZones.zones.Read(node.GetChildByName("BonesInfos"));
}

Mat44 CCharacterRagDoll::CharacterWorldMatrix() const {
    return owner ? owner->WorldMatrix() : kMat44Identity;
}

// Out of the world the bodies stay where the activation put them while the pose drive gives each of them
// its target: the hit zones are taken where that target holds them, so a blow meets the body where the
// player sees it.
bool CCharacterRagDoll::PosedBodyOffset(uint64_t key, Mat44& out) {
    // Once the bodies are in the world their own transforms are the truth and no offset applies.
    // On false, out is left untouched.
    if (state != 1 || !poseDrive || BodiesInWorld()) return false;
    const oxPhysRagDollBone* record = RecordOfHash(key);
    if (!record || !record->body || record->bone < 0) return false;
    Mat44 anchor;
    GetAnchorTransform(anchor);
    // The product reads from left to right: body to bone, bone to its target in the pose, pose to
    // the world through the anchor.
    const Mat44 posed = Mat44Mul(Mat44Mul(record->boneInBody, record->boneTarget), anchor);
    Mat44 lying;
    GetBodyTransform(lying, key);
    // Solves lying x out = posed. With no rotation, a body lying at (1, 0, 0) and posed at (1, 2,
    // 0) gives a translation of (0, 2, 0).
    out = Mat44Mul(Mat44InverseRigid(lying), posed);
    return true;
}

bool CCharacterRagDoll::Create(oxPhysSystemInstance* physics, const oxAnmSkeleton* skeletonOfOwner) {
    oxPhysRagDollDesc desc;
    desc.skeleton = skeletonOfOwner;
    return CreateRagDoll(physics, nullptr, desc);
}

void CCharacterRagDoll::Init(CActorEntity* character, uint32_t boneCount) {
    ZORVA_ASSERT_MAIN_THREAD();
    ClearStateFields();
    ClearHits();
    hitZones.EnableHits(true);
    // Without a character or its skeleton block the ragdoll stays unbound and OwnerController
    // answers null, but the slots and the saved pose below are still set up.
    if (character && character->skeletonBlock) {
        owner = character;
        ownerEntity = character;
        ownerBound_ = true;
        g_PhysicsManager.RegisterObject(*this);
        if (!HasListener(&contactListener) && !AddListener(&contactListener))
            g_oxPhys.Error("Ragdoll %s: its bodies have no room for the contact listener\n",
                           character->name ? character->name : "?");
        // The bodies and the owner's movement controller occupy the same place, so they would push
        // each other apart if they collided.
        if (oxPhysController* controller = OwnerController()) SetPairCollision(*controller, false);
        hitZones.zones.InitAll(character);
    }
    FreeSlots();
    // The size chosen here also limits how many bones BlendPose and CaptureSavedPose handle later.
    savedPose.assign(boneCount, oxAnmTransform{});
    for (oxAnmTransform& t : savedPose)
        ClearTransformW(t);
}

void CCharacterRagDoll::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Has to come before the owner is dropped: ending the follow behaviour gives the owner's
    // controller its saved layer and movement flags back through OwnerController.
    DeactivateRagDoll();
    owner = nullptr;
    ownerBound_ = false;
    savedPose.clear();
    // DeactivateRagDoll returns early for an inactive ragdoll, which may still be in the world;
    // this takes it out in that case.
    if (!(flags & kPhysOutOfWorld)) {
        flags |= kPhysOutOfWorld;
        LeaveWorld();
    }
    g_PhysicsManager.UnregisterObject(*this);
    if (HasListener(&contactListener)) RemoveListener(&contactListener);
    ClearHits();
    hitZones.zones.Term();
}

// Returns to the inactive state but, unlike Term, keeps the owner, the registration and the
// contact listener, so Activate can follow without a new Init.
void CCharacterRagDoll::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    DeactivateRagDoll();
    ClearHits();
    hitZones.ClearAllStrikes();
    hitZones.EnableHits(true);
    ClearStateFields();
}

// Only writes fields. Layers, motion types and the owner's controller are put back by
// SetBehaviour(0) in DeactivateRagDoll, which has to run first on a ragdoll in use.
void CCharacterRagDoll::ClearStateFields() {
    state = 0;
    mode = 0;
    appliedMode = 0;
    driveToAnimation = driving = ownerFollows = 0;
    activationCountdown = -1;
    blendTimer = 0.0f;
    blendArmed = 0;
    carryLinear = carryAngular = {0, 0, 0, 1};
}

void CCharacterRagDoll::ClearHits() {
    hitZones.ClearHits();
}

// A slot has three forms: id -1 is free, an id with filled 0 is open and waits for the next save,
// and an id with filled 1 holds a state.
void CCharacterRagDoll::FreeSlots() {
    for (CRagDollSavedState& slot : savedStates) {
        slot.id = -1;
        slot.filled = 0;
    }
}

// ---- Activation ----------------------------------------------------------------------------------------

void CCharacterRagDoll::Activate(const Mat44* transform) {
    ZORVA_ASSERT_MAIN_THREAD();
    // A waiting or active ragdoll is not restarted; it must be deactivated first.
    if (state != 0) return;
    flags &= ~kPhysOutOfWorld;
    EnterWorld();
    // The bodies wait outside the world during the countdown; ApplyMode adds them if the mode
    // needs them there.
    if (BodiesInWorld()) RemoveBodiesFromWorld();
    Mat44 place = kMat44Identity;
    if (transform) {
        // A transform from the caller wins over the owner's movement controller, then comes the
        // owner's world matrix and last the ragdoll's own transform.
        place = *transform;
    } else if (oxPhysController* controller = OwnerController()) {
        controller->GetTransform(place);
    } else if (owner) {
        // A character that no movement controller carries stands where its world matrix puts it.
        place = CharacterWorldMatrix();
    } else {
        GetTransform(place);
    }
    SetBodyTransform(place, 0, 1);
    SetBodyLinearVelocity({0, 0, 0, 0}, 0, 1);
    SetBodyAngularVelocity({0, 0, 0, 0}, 0, 1);
    if (GetCollisionLayer() != kStartCollisionLayer) SetAllLayers(kStartCollisionLayer);
    state = 2;
    // StateStep takes one off per Update, so the mode is applied in the second Update after this
    // call.
    activationCountdown = 2;
    // A mode chosen with SetMode before the activation is kept; 6 is the default.
    if (mode == 0) mode = 6;
    // Mode 0 never equals the mode chosen above, so ApplyMode does not return early when the
    // countdown ends.
    appliedMode = 0;
    SetBehaviour(0x251);
    // Drops the targets of an earlier drive, so that PlaceBodiesAtPoseTarget cannot put the bodies
    // into an old pose.
    if (poseDrive) {
        poseDrive = 0;
        poseDriveTime = 0;
    }
    stiffeningTime = kStartDriveParameter;
}

void CCharacterRagDoll::DeactivateRagDoll() {
    if (state == 0) return;
    FreeSlots();
    // Must run while the old mask and flags still stand: it undoes the root attachment, the owner
    // following and the disabled self-collision by comparing against them.
    SetBehaviour(0);
    if (GetCollisionLayer() != kStartCollisionLayer) SetAllLayers(kStartCollisionLayer);
    flags |= kPhysOutOfWorld;
    LeaveWorld();
    state = 0;
    mode = 0;
    appliedMode = 0;
    driveToAnimation = driving = ownerFollows = 0;
    activationCountdown = -1;
    // Numbering starts over, so the first state id of the next activation is 1.
    currentStateId = 0;
    // SetBehaviour(0) starts a blend if the ragdoll was driving the animation. Clearing the timer
    // and the armed flag cancels it, so a deactivated ragdoll does not blend back.
    blendTimer = 0.0f;
    blendArmed = 0;
    carryLinear = carryAngular = {0, 0, 0, 1};
}

// An active ragdoll changes at once. A waiting one takes the mode when its countdown ends, and an
// inactive one keeps it for Activate.
void CCharacterRagDoll::SetMode(int32_t newMode) {
    if (newMode == mode) return;
    mode = newMode;
    if (state == 1) ApplyMode();
}

void CCharacterRagDoll::ApplyMode() {
    if (mode == appliedMode) return;
    // Mode 7 holds the bodies keyframed on the start layer and leaves them in or out of the world,
    // as they were.
    if (mode == 7) {
        SetAllLayers(kStartCollisionLayer);
        SetMotionType(kPhysMotionKeyframed);
        SetBehaviour(0x2C0);
        appliedMode = mode;
        return;
    }
    if (mode != 6) {
        // The bodies are placed first and added after, so that they do not enter the world at the
        // activation spot. Modes 5 and 6 run outside the world and skip this.
        if (mode != 5 && !BodiesInWorld()) {
            PlaceBodiesAtPoseTarget();
            AddBodiesToWorld();
        }
        SetAllLayers(static_cast<uint32_t>(defaultCollisionLayer));
        // The zones' layers go on after the common one, which would overwrite them.
        ApplyZoneLayers();
    }
    // Comes after the bodies are added, because SwitchAllBranchMotors does nothing while the
    // system is out of the world.
    SetBehaviour(RagDollModeMask(mode));
    if (mode == 5 || mode == 6) {
        if (BodiesInWorld()) RemoveBodiesFromWorld();
        if (mode == 6) {
            // Mode 6 rests on the passive layer unless ForceRagdollCollision was read as true, in
            // which case it keeps the default one.
            SetAllLayers(forceRagdollCollision ? static_cast<uint32_t>(defaultCollisionLayer)
                                               : static_cast<uint32_t>(kPassiveCollisionLayer));
            ApplyZoneLayers();
        }
    }
    // Written last, as the record that the mode has taken effect; StateStep compares against it.
    appliedMode = mode;
}

// Out of the world no step moves the bodies, however the drive to the animation sets their velocities: they
// stay where the activation put them. Entering it, each body of a bone starts where the animated pose the
// player sees holds that bone, at rest, so the simulation takes the character over from its pose.
void CCharacterRagDoll::PlaceBodiesAtPoseTarget() {
    // Without a running pose drive the bone targets hold nothing current, so the bodies enter
    // where they are.
    if (!poseDrive) return;
    Mat44 anchor;
    GetAnchorTransform(anchor);
    for (const oxPhysRagDollBone& record : bones) {
        if (!record.body || record.bone < 0) continue;
        const Mat44 target = Mat44Mul(Mat44Mul(record.boneInBody, record.boneTarget), anchor);
        record.body->SetTransform(PhysToKit(target));
        record.body->SetLinearVelocity({0, 0, 0, 0});
        record.body->SetAngularVelocity({0, 0, 0, 0});
    }
}

void CCharacterRagDoll::SetAllLayers(uint32_t layer) {
    SetBodyCollisionLayer(layer, 0, 1);
}

// ---- Behaviour mask --------------------------------------------------------------------------------------

void CCharacterRagDoll::SetBehaviour(uint32_t mask) {
    // Most switches below act only on a bit that changed, so setting the same mask again does not
    // save the owner's controller twice or restart a blend.
    const uint32_t old = behaviourMask;
    behaviourMask = mask;
    const auto was = [old](uint32_t bit) { return (old & bit) != 0; };
    const auto is = [mask](uint32_t bit) { return (mask & bit) != 0; };
    oxPhysController* controller = OwnerController();

    // Compared with rootAttached and not with the old mask: if there was no controller to attach
    // to, a later call with the same bit tries again.
    if (is(kRagBehaviourAttachRoot) && !rootAttached) {
        if (controller) AttachRoot(controller);
    } else if (!is(kRagBehaviourAttachRoot) && rootAttached) {
        DetachRoot();
        RestoreBodyMotionType(rootHash, false);
    }
    if (is(kRagBehaviourFlag1) != was(kRagBehaviourFlag1)) {
        if (is(kRagBehaviourFlag1))
            ragdollFlags |= 0x2u;
        else
            ragdollFlags &= ~0x2u;
    }
    // The sense is inverted: the gravity bit of the mask clears bit 0x1 of ragdollFlags, and its
    // absence sets it.
    if (is(kRagBehaviourGravity) != was(kRagBehaviourGravity)) {
        if (is(kRagBehaviourGravity))
            ragdollFlags &= ~0x1u;
        else
            ragdollFlags |= 0x1u;
    }
    // Repeated on each call and not only on a change, since a call made out of the world has no
    // effect on the motors.
    if (!useOnlyHitZone) SwitchAllBranchMotors(!is(kRagBehaviourReleaseMotors));
    driveToAnimation = is(kRagBehaviourDriveToAnimation) ? 1 : 0;
    for (oxPhysRagDollBone& b : bones)
        b.driveFlag = driveToAnimation;
    // Taking over the animation cancels a blend back that is still running.
    if (is(kRagBehaviourDriving) && !was(kRagBehaviourDriving)) {
        driving = 1;
        blendTimer = 0.0f;
    } else if (!is(kRagBehaviourDriving) && was(kRagBehaviourDriving)) {
        driving = 0;
        // The ragdoll lets go of the animation here: the timer starts the fade in Update, and the
        // armed flag makes UpdateHits capture the pose it fades from.
        blendTimer = blendTime;
        blendArmed = 1;
    }
    if (is(kRagBehaviourKeyframed)) {
        if (useSafeRestoreCollisions) StopSafeRestore();
        SetBodyMotionType(kPhysMotionKeyframed, 0, true);
    } else {
        // Restoring covers all bodies, the root included, so an attached root has to be made
        // keyframed again right after.
        RestoreBodyMotionType(0, true);
        if (rootAttached) SetBodyMotionType(kPhysMotionKeyframed, rootHash, false);
        // The zero mask belongs to deactivation, which must not start a safe restore on bodies
        // about to leave the world.
        if (useSafeRestoreCollisions && mask != 0 && !IsSafeRestoreRunning()) StartSafeRestore();
    }
    if (is(kRagBehaviourOwnerFollows) && !was(kRagBehaviourOwnerFollows)) {
        ownerFollows = 1;
        if (controller) SaveOwnerController(*controller);
    } else if (!is(kRagBehaviourOwnerFollows) && was(kRagBehaviourOwnerFollows)) {
        ownerFollows = 0;
        if (controller) {
            // The owner still has the velocity that carried it after the ragdoll and would drift
            // on with it.
            controller->SetLinearVelocity({0, 0, 0, 0});
            controller->SetAngularVelocity({0, 0, 0, 0});
            RestoreOwnerController(*controller);
        }
    }
    // A ragdoll that serves only as hit zones never gets this drive mode, just as its motors are
    // left alone above.
    driveMode = is(kRagBehaviourSwitch) && !useOnlyHitZone ? 1 : 0;
    // The flag pairs each disabling with one enabling, whatever order the masks come in.
    if (is(kRagBehaviourNoSelfCollision) && !selfCollisionDisabled) {
        SetPairCollision(*this, false);
        selfCollisionDisabled = 1;
    } else if (!is(kRagBehaviourNoSelfCollision) && selfCollisionDisabled) {
        SetPairCollision(*this, true);
        selfCollisionDisabled = 0;
    }
}

// A walking owner leaves its layer and its movement word while it follows: without gravity and ground
// contacts it cannot walk off from under the ragdoll nor fall through the ground it no longer collides
// with; the ground probe of the follow step places it.
void CCharacterRagDoll::SaveOwnerController(oxPhysController& controller) {
    // There is room for one saved layer and one movement word. A second save without a restore
    // between them would store the follow values as the owner's own.
    savedOwnerLayer = controller.GetCollisionLayer();
    controller.SetCollisionLayer(kStartCollisionLayer);
    if (auto* walking = dynamic_cast<CCharacterPhysController*>(&controller)) {
        savedOwnerFilter = walking->movementFlags;
        walking->movementFlags = kFollowFilterWord;
    }
}

void CCharacterRagDoll::RestoreOwnerController(oxPhysController& controller) {
    controller.SetCollisionLayer(savedOwnerLayer);
    if (auto* walking = dynamic_cast<CCharacterPhysController*>(&controller))
        walking->movementFlags = savedOwnerFilter;
}

// ---- Library seams ---------------------------------------------------------------------------------------

void CCharacterRagDoll::AddBodiesToWorld() {
    // Without a physics world the request is dropped and the bodies stay outside.
    if (kit::World* world = g_PhysicsManager.world) oxPhysControllerRagDoll::AddToWorld(world);
}

void CCharacterRagDoll::RemoveBodiesFromWorld() {
    oxPhysControllerRagDoll::RemoveFromWorld(g_PhysicsManager.world);
}

void CCharacterRagDoll::EnterWorld() {
    g_PhysicsManager.RegisterObject(*this);
}

void CCharacterRagDoll::LeaveWorld() {
    // Either sign of presence is enough to remove the ragdoll; when both are absent the base is
    // not called.
    if (BodiesInWorld() || IsInWorld(g_PhysicsManager.world))
        oxPhysControllerRagDoll::RemoveFromWorld(g_PhysicsManager.world);
}

void CCharacterRagDoll::AttachRoot(oxPhysController* controller) {
    ReattachReferenceObject(controller, *this);
    rootAttached = 1;
    // A keyframed root goes where its reference takes it instead of being moved by forces.
    SetBodyMotionType(kPhysMotionKeyframed, rootHash, false);
}

// Cuts only the link. The root is still keyframed afterwards, so callers follow up with
// RestoreBodyMotionType on rootHash.
void CCharacterRagDoll::DetachRoot() {
    referenceObject = nullptr;
    rootAttached = 0;
}

void CCharacterRagDoll::SwitchAllBranchMotors(bool on) {
    if (!IsSystemInWorld()) return;
    if (on)
        PowerAllChains();
    else
        ReleaseAllChains();
}

void CCharacterRagDoll::SetPairCollision(oxPhysController& other, bool enabled) {
    g_PhysicsManager.SetPairCollision(*this, other, enabled);
}

void CCharacterRagDoll::ReadBodyPose(Mat44* out, uint32_t count) const {
    // GetPoseFromBodies is not told the size of the array, so one shorter than the skeleton is
    // refused here and left unchanged.
    if (!skeleton || count < skeleton->BoneCount()) return;
    Mat44 anchor;
    GetAnchorTransform(anchor);
    GetPoseFromBodies(out, anchor, true);
}

oxPhysController* CCharacterRagDoll::OwnerController() const {
    // Read from the owner on each call and not cached, so a body swapped on the owner is seen at
    // once.
    return ownerBound_ && owner ? owner->body : nullptr;
}

// ---- Saved states
// ------------------------------------------------------------------------------------------

void CCharacterRagDoll::NewStateId() {
    int32_t held[kSavedStates];
    for (int32_t i = 0; i < kSavedStates; ++i)
        held[i] = savedStates[i].id;
    currentStateId = NextFreeRagDollStateId(currentStateId, held, kSavedStates);
}

// Fills the open slot and opens the next one, whose id is returned. After activation slot 0 is
// open with id 1; the first save fills it, opens slot 1 with id 2 and returns 2. RestoreState(2)
// then brings back what slot 0 holds. Returns -1 when the ragdoll is not active or no slot is
// left.
int32_t CCharacterRagDoll::SaveState() {
    if (state != 1) return -1;
    int32_t open = -1;
    for (int32_t i = 0; i < kOpenSlotLimit && open < 0; ++i)
        if (savedStates[i].id >= 0 && !savedStates[i].filled) open = i;
    if (open < 0) return -1;
    CRagDollSavedState& slot = savedStates[open];
    if (kit::Body* root = rootBody) {
        slot.rootScalars[0] = root->GetLinearDamping();
        slot.rootScalars[1] = root->GetAngularDamping();
    }
    GetBodyTransform(slot.rootTransform, 0);
    slot.mode = mode;
    slot.rootKey = rootHash;
    slot.attachmentOffset = referenceOffset;
    CaptureSetup(g_PhysicsManager.world, slot.setup);
    slot.filled = 1;
    NewStateId();
    // The slot after the one filled takes the next id: the search above stops one short of the last slot.
    ZORVA_ASSERT(open + 1 < kSavedStates, "saved state %d has no slot after it (%d slots)", open,
                 kSavedStates);
    savedStates[open + 1].id = currentStateId;
    savedStates[open + 1].filled = 0;
    return currentStateId;
}

// The id of an open slot restores the state saved just before it. The id of a filled slot discards
// that state without applying it. An unknown id changes nothing.
void CCharacterRagDoll::RestoreState(int32_t id) {
    if (state != 1 || id < 0) return;
    int32_t index = -1;
    for (int32_t i = 0; i < kSavedStates && index < 0; ++i)
        if (savedStates[i].id == id) index = i;
    if (index < 0) return;
    if (!savedStates[index].filled) {
        // The first slot has no saved state before it to return to.
        if (index == 0) return;
        CRagDollSavedState& earlier = savedStates[index - 1];
        ApplySetup(earlier.setup, g_PhysicsManager.world);
        // Applied before the root's values because changing the mode can place bodies and change
        // motion types. SelectRootBody also chooses its motion types by the mode now in force.
        SetMode(earlier.mode);
        if (kit::Body* root = rootBody) {
            root->SetLinearDamping(earlier.rootScalars[0]);
            root->SetAngularDamping(earlier.rootScalars[1]);
        }
        SetBodyTransform(earlier.rootTransform, 0, 0);
        SelectRootBody(earlier.rootKey);
        referenceOffset = earlier.attachmentOffset;
        // The earlier slot keeps its id and is open again, ready for the next save; the slot after
        // it becomes free.
        earlier.filled = 0;
        savedStates[index].id = -1;
        savedStates[index].filled = 0;
        return;
    }
    // Later slots move down so that the used ones stay without a gap. Discarding id 1 from slots
    // holding 1, 2 and 3 leaves 2 and 3, with the third slot free. If nothing follows, last stays
    // at the discarded slot itself.
    int32_t last = index;
    for (int32_t i = index; i + 1 < kSavedStates && savedStates[i + 1].id >= 0; ++i) {
        savedStates[i] = savedStates[i + 1];
        last = i + 1;
    }
    savedStates[last].id = -1;
    savedStates[last].filled = 0;
}

// ---- Per frame --------------------------------------------------------------------------------------------

void CCharacterRagDoll::StateStep() {
    if (state == 2) {
        if (--activationCountdown <= 0) {
            ApplyMode();
            state = 1;
            activationCountdown = -1;
            NewStateId();
            // Opens the first slot, without which SaveState would find nowhere to write.
            savedStates[0].id = currentStateId;
            savedStates[0].filled = 0;
            if (owner) {
                // Every body's layer, in the system's order: the hit zones re-apply their own layers, so
                // the first body alone does not tell what the others collide with.
                std::string layers;
                for (kit::Body* body : Bodies())
                    layers += (layers.empty() ? "" : " ") + std::to_string(body->GetFilterInfo() & 0x1Fu);
                g_oxPhys.Message("Ragdoll %s: active in mode %d, bodies on layer %u (each: %s)\n",
                                 owner->name, appliedMode, GetCollisionLayer(), layers.c_str());
            }
        }
    } else if (state == 1 && mode != appliedMode) {
        // SetMode applies its change directly, so this catches a mode field written in another
        // way.
        ApplyMode();
    }
}

void CCharacterRagDoll::OwnerFollowStep(float dt) {
    oxPhysController* controller = OwnerController();
    if (!controller) return;
    Mat44 rootMatrix;
    if (!ReadRootBodyMatrix(rootMatrix)) {
        // With no body to follow, the owner is stopped instead of keeping its last follow
        // velocity.
        controller->SetLinearVelocity({0, 0, 0, 0});
        controller->SetAngularVelocity({0, 0, 0, 0});
        return;
    }
    Mat44 current;
    controller->GetTransform(current);
    Vec4 linear{0, 0, 0, 0}, angular{0, 0, 0, 0};
    // Any controller that is not a character takes over the root's full rotation as well as its
    // position.
    if (controller->GetType() != kPhysKindCharacter) {
        PhysComputeVelocityToTarget(current.r[3], rootMatrix, current, dt, &linear, &angular);
        controller->SetLinearVelocity(linear);
        controller->SetAngularVelocity(angular);
        return;
    }
    // The root's Y axis, flattened to the ground, gives the heading, and it is reversed when the
    // root's Z axis points upwards. A Y axis of (0, 0.6, 0.8) with Z pointing down gives the
    // heading (0, 0, 1).
    Vec4 facing{rootMatrix.r[1].x, 0.0f, rootMatrix.r[1].z, 0.0f};
    if (rootMatrix.r[2].y > 0.0f) facing = {-facing.x, 0.0f, -facing.z, 0.0f};
    const float length = std::sqrt(facing.x * facing.x + facing.z * facing.z);
    // A root whose Y axis is vertical has no heading. Both velocities then stay 0 and only the
    // ground probe moves the owner.
    if (length > kAxisEpsilon) {
        Mat44 target;
        const Vec4 z{facing.x / length, 0.0f, facing.z / length, 0.0f};
        const Vec4 y{0, 1, 0, 0};
        target.r[0] = Cross3(y, z);
        target.r[1] = y;
        target.r[2] = z;
        target.r[3] = {rootMatrix.r[3].x, rootMatrix.r[3].y, rootMatrix.r[3].z, 1.0f};
        PhysComputeVelocityToTarget(current.r[3], target, current, dt, &linear, &angular);
        // Only the turn about the vertical is kept, so the character stays upright.
        angular.x = angular.z = 0.0f;
    }
    controller->SetLinearVelocity(linear);
    controller->SetAngularVelocity(angular);
    // The walking character stands where the ground below the ragdoll's root is, its owner left out.
    CPhysicsRay ray;
    ray.origin = {rootMatrix.r[3].x, rootMatrix.r[3].y, rootMatrix.r[3].z, 1.0f};
    ray.direction = {0, -1, 0, 0};
    ray.length = kGroundProbeLength;
    ray.layer = kGroundProbeLayer;
    CPhysicsExceptFilter filter;
    filter.flags = kPhysFilterStatic | kPhysFilterDynamic | kPhysFilterCharacter;
    filter.except = owner;
    CQueryResult hit;
    if (ray.Cast(&hit, &filter)) {
        // The position is set directly, so the linear velocity is cleared to keep it from being
        // moved a second time; the turn goes on. Without a hit the velocity does the work.
        controller->SetPosition(hit.position);
        controller->SetLinearVelocity({0, 0, 0, 0});
    }
}

bool CCharacterRagDoll::ReadRootBodyMatrix(Mat44& out) const {
    // Returns false and leaves out unchanged when no body has the attachment key.
    if (!BodyOf(attachHash)) return false;
    GetBodyTransform(out, attachHash);
    return true;
}

void CCharacterRagDoll::Update(float dt, Mat44* pose, uint32_t boneCount) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (state == 0) return;
    if (dt > 0.0f && ownerFollows) OwnerFollowStep(dt);
    StateStep();
    if (state != 0 && blendTimer > 0.0f) {
        // The weight of the saved pose falls from 1 to 0: with a BlendTime of 0.35 s and 0.28 s
        // left it is 0.8. At 0 the animated pose is left as it came.
        blendTimer = std::max(0.0f, blendTimer - dt);
        if (pose && blendTime > 0.0f) BlendPose(pose, boneCount, blendTimer / blendTime);
    }
    if (driveToAnimation && pose) {
        DriveRagdollToPose(*this, pose, boneCount, dt);
    } else if (poseDrive) {
        // A frame without a drive ends the last one, otherwise the bodies would keep being pulled
        // to old targets.
        poseDrive = 0;
        poseDriveTime = 0.0f;
    }
    // While the ragdoll drives the animation the character is drawn as its bodies lie, once the animated
    // pose has given the drive its targets; out of the world the bodies do not move and the animation
    // stands.
    if (driving && pose && state == 1 && BodiesInWorld()) ReadPosedBodies(pose, boneCount);
}

void CCharacterRagDoll::ReadPosedBodies(Mat44* pose, uint32_t boneCount) const {
    if (!skeleton || boneCount < skeleton->BoneCount()) return;
    // Measured from the character's world matrix, with which the pose is drawn, and not from the
    // anchor that ReadBodyPose uses.
    GetPoseFromBodies(pose, CharacterWorldMatrix(), true);
}

void CCharacterRagDoll::BlendPose(Mat44* pose, uint32_t boneCount, float t) const {
    // Bones beyond the shorter of the two arrays keep their animated transform.
    const uint32_t n = std::min<uint32_t>(boneCount, static_cast<uint32_t>(savedPose.size()));
    for (uint32_t i = 0; i < n; ++i) {
        oxAnmTransform bone = DecomposeBone(pose[i]);
        // The animated bone moves towards the saved one by t, so a falling t hands the character
        // back to the animation.
        BlendBoneTransform(bone, savedPose[i], t);
        pose[i] = oxAnmBoneToMatrix(bone);
    }
}

void CCharacterRagDoll::UpdateHits() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The cooldowns run down, then the hits the contacts made go out.
    hitZones.UpdateHits();
    hitZones.DispatchHits();
    // One capture for each release of the animation: the flag drops at once, and the saved pose
    // then stays fixed while Update fades it out.
    if (blendArmed) {
        blendArmed = 0;
        CaptureSavedPose();
    }
}

void CCharacterRagDoll::CaptureSavedPose() {
    if (savedPose.empty() || !skeleton) return;
    // Starts as identity matrices, so a pose that ReadBodyPose refuses to fill still decomposes
    // into valid transforms.
    std::vector<Mat44> pose(savedPose.size(), kMat44Identity);
    ReadBodyPose(pose.data(), static_cast<uint32_t>(pose.size()));
    for (size_t i = 0; i < pose.size(); ++i)
        savedPose[i] = DecomposeBone(pose[i]);
}

// Moves the root attachment and the follow state to another movement controller. Call it while the
// owner's body is still the old controller, since the old one is found through OwnerController.
// With null the root ends up detached.
void CCharacterRagDoll::Rebind(oxPhysController* newController) {
    if (state == 0) return;
    oxPhysController* old = OwnerController();
    const bool wasAttached = rootAttached != 0;
    if (wasAttached) {
        DetachRoot();
        RestoreBodyMotionType(rootHash, false);
    }
    // The old controller gets its layer and flags back before the new one's are saved into the
    // same fields.
    if (ownerFollows && old) RestoreOwnerController(*old);
    if (newController) {
        SetPairCollision(*newController, false);
        if (wasAttached) AttachRoot(newController);
        if (ownerFollows) SaveOwnerController(*newController);
    }
}

// ---- Engine operations replaced ---------------------------------------------------------------------------

void CCharacterRagDoll::ApplyCarry(float sign) {
    // Adds or removes the carry velocity on each body. With a carry of (2, 0, 0), a body moving at
    // (1, 0, 0) goes to (3, 0, 0) for sign 1 and loses the 2 again for sign -1.
    for (kit::Body* body : Bodies()) {
        if (!IsZeroVector(carryLinear)) {
            kit::Vector4 v = body->GetLinearVelocity();
            body->SetLinearVelocity(
                {v.x + sign * carryLinear.x, v.y + sign * carryLinear.y, v.z + sign * carryLinear.z, v.w});
        }
        if (!IsZeroVector(carryAngular)) {
            kit::Vector4 w = body->GetAngularVelocity();
            body->SetAngularVelocity(
                {w.x + sign * carryAngular.x, w.y + sign * carryAngular.y, w.z + sign * carryAngular.z, w.w});
        }
    }
}

void CCharacterRagDoll::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (state == 1) {
        oxPhysController* controller = OwnerController();
        // Only an attached root on a character controller is carried, and only for a step with a
        // length, since the velocity is worked out over that time.
        if (phase == 1 && controller && controller->GetType() == kPhysKindCharacter && rootAttached &&
            controller->GetCharacterValue() > 0 && step.stepTime > 0.0f) {
            Mat44 from, to;
            GetTransform(from);
            controller->GetTransform(to);
            Vec4 linear{0, 0, 0, 0}, angular{0, 0, 0, 0};
            // The velocities that would bring the ragdoll's transform to the controller's within
            // this step; they are kept so that phase 0 can take the same amount off again.
            PhysComputeVelocityToTarget(from.r[3], to, from, step.stepTime, &linear, &angular);
            carryLinear = linear;
            carryAngular = angular;
            ApplyCarry(1.0f);
            SetBodyTransform(to, 0, 1);
        } else if (phase == 0) {
            // Modes 5 and 6 keep the bodies out of the world, so the carry is forgotten there
            // without being subtracted.
            if (mode != 5 && mode != 6) ApplyCarry(-1.0f);
            if (!IsZeroVector(carryLinear)) carryLinear = {0, 0, 0, 1};
            if (!IsZeroVector(carryAngular)) carryAngular = {0, 0, 0, 1};
        }
    }
    // The base update runs in every state and phase, after the carry has been changed.
    oxPhysControllerRagDoll::Update(phase, step, extra);
}

void CCharacterRagDoll::Deactivate() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Only the base's deactivation runs: state, mode and saved slots stay as they are, and
    // DeactivateRagDoll is the call that ends the ragdoll.
    oxPhysControllerPureDyn::Deactivate();
}

void CCharacterRagDoll::SelectRootBody(uint64_t key) {
    // Read before the base call, which puts the new key in its place.
    const uint64_t previous = rootHash;
    oxPhysControllerRagDoll::SelectRootBody(key);
    if (state != 1) return;
    switch (mode) {
        case 1:
        case 2:
        case 3:
            SetBodyMotionType(kPhysMotionDynamic, key, false);
            SetBodyMotionType(kPhysMotionDynamic, previous, false);
            break;
        case 4:
            // The new root is written last, so selecting the current root again leaves it
            // keyframed and not dynamic.
            SetBodyMotionType(kPhysMotionDynamic, previous, false);
            SetBodyMotionType(kPhysMotionKeyframed, key, false);
            break;
        case 5:
        case 6:
            SetBodyMotionType(kPhysMotionKeyframed, key, false);
            SetBodyMotionType(kPhysMotionKeyframed, previous, false);
            break;
        // Mode 7 needs no change here, because ApplyMode has already made the bodies keyframed.
        default:
            break;
    }
}

// Branch and bone motors act only while the bodies are in the world.
void CCharacterRagDoll::ReleaseChain(const uint64_t* key) {
    // A call made out of the world is dropped, not remembered. On entering, ApplyMode sets the
    // motors of all chains through SetBehaviour, unless only the hit zones are used.
    if (BodiesInWorld()) oxPhysControllerRagDoll::ReleaseChain(key);
}

void CCharacterRagDoll::PowerChain(const uint64_t* key) {
    if (BodiesInWorld()) oxPhysControllerRagDoll::PowerChain(key);
}

void CCharacterRagDoll::ReleaseChainLink(const uint64_t* key) {
    if (BodiesInWorld()) oxPhysControllerRagDoll::ReleaseChainLink(key);
}

void CCharacterRagDoll::PowerChainLink(const uint64_t* key) {
    if (BodiesInWorld()) oxPhysControllerRagDoll::PowerChainLink(key);
}
