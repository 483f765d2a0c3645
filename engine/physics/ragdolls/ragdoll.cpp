/*
 * Turns the bodies and joints of an attached physics system into a ragdoll that can be driven
 * towards an animated pose, and reads the pose back from the bodies. CreateRagDoll ties each
 * shaped body to a bone record whose address the body carries, and poses pass between bones and
 * bodies through that record's two matrices. In phase 0, Update sets velocities, motor targets and
 * extra gravity from one anchor transform; phase 2 follows up the limit tuning and the contact
 * records. Powered chains hold the motors, and chainKeys finds them by hash and remembers which
 * links are released. The rest captures and applies a setup, judges contacts body by body, and
 * writes the tuned limits as XML.
 */
#include "engine/physics/ragdolls/ragdoll.h"

#include <algorithm>
#include <bitset>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/oxphys.h"

// Columns as RagPresetValues and SelectMotorPreset read them: 0-2 are the first stiffness drop,
// the drop per further depth and the stiffness floor, 3 is the stiffness at depth 0; 4-7 are the
// same four for damping; 8 is the motor force at full stiffness. Column 3 is also a divisor, so it
// must not be 0.
const float g_RagDollMotorPresets[kRagDollPresetCount][9] = {
    {0.01f, 0.01f, 0.0125f, 0.05f, 0.01f, 0.15f, 0.25f, 0.5f, 10.0f},
    {0.01f, 0.01f, 0.025f, 0.1f, 0.01f, 0.01f, 0.5f, 0.6f, 50.0f},
    {0.01f, 0.01f, 0.05f, 0.1f, 0.01f, 0.01f, 0.6f, 0.7f, 100.0f},
    {0.0f, 0.01f, 0.09f, 0.1f, 0.01f, 0.01f, 0.7f, 0.8f, 150.0f},
    {0.0f, 0.01f, 0.09f, 0.1f, 0.01f, 0.01f, 0.8f, 0.9f, 175.0f},
};

namespace {

// Largest gap between the two pivots of a joint before IsSystemStretched reports it; compared
// squared, which saves a square root.
constexpr float kRagStretchLimit = 0.0625f;
// Most bodies that one round of PropagateImpulse may take in.
constexpr int32_t kRagImpulseFront = 16;

bool RagFinite(const Vec4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Mat44Mul(a, b) applies a first and b second throughout, so a local matrix stands on the left of
// its parent's, and multiplying by this inverse on the right brings a world matrix into the other
// one's space.
Mat44 RagInverse(const Mat44& m) {
    Mat44 out = kMat44Identity;
    Mat44Inverse(m, out);
    return out;
}

Mat44 RagBodyTransform(const kit::Body& body) {
    return PhysFromKit(body.GetTransform());
}

// Accepts null, so callers can pass a constraint slot without testing it first.
bool RagIsJoint(const kit::Constraint* c) {
    return c && c->GetType() == kit::ConstraintType::kRagdoll;
}

Quat RagRotationOf(const Mat44& m) {
    Mat44 r = m;
    r.r[3] = {0, 0, 0, 1};
    return QuatNormalizedCopy(QuatFromMat44(r));
}

// The stiffness and damping a preset row gives a link at its record's depths.
void RagPresetValues(const float* p, const oxPhysRagDollBone* record, float& stiffness, float& damping) {
    // Without a record both depths count as 0, which gives the full values of the row. In row 2,
    // stiffness depth 3 gives 0.1 - 0.01 - 2 x 0.01 = 0.07, and from depth 5 on the floor of 0.05
    // holds; damping depth 2 gives 0.7 - 0.01 - 0.01 = 0.68.
    const int32_t s = record ? record->stiffnessDepth : 0;
    const int32_t d = record ? record->dampingDepth : 0;
    stiffness = s == 0 ? p[3] : std::max(p[2], p[3] - p[0] - static_cast<float>(s - 1) * p[1]);
    damping = d == 0 ? p[7] : std::max(p[6], p[7] - p[4] - static_cast<float>(d - 1) * p[5]);
}

// The data kind word of a constraint record: byte 12 of its parameters, where the physics data writes
// it and the breakables read their stabilisers' kind.
uint32_t RagDataKind(const oxPhysSystemInstance& system, int32_t constraint) {
    const uint8_t* data = system.GetConstraintData(constraint);
    uint32_t kind = 0;
    // Copied bytewise because a byte pointer promises no alignment for a 32-bit read. A constraint
    // without data keeps kind 0, which IsSystemStretched does not skip.
    if (data) std::memcpy(&kind, data + 12, sizeof kind);
    return kind;
}

}  // namespace

// ---- Construction ------------------------------------------------------------------------------------

oxPhysControllerRagDoll::oxPhysControllerRagDoll() {
    safeRestore.impactNormalSpeedLimit = 0.025f;
    safeRestore.impactTangentialSpeedMin = 0.25f;
    safeRestore.slideSpeedLimit = 0.2f;
    safeRestore.slideTangentialSpeedMin = 0.1f;
}

oxPhysControllerRagDoll::~oxPhysControllerRagDoll() {
    // The kit chains are reference counted and held by plain pointers, so they must be given back
    // by hand. After a Detach the lists are already empty and this does nothing.
    TearDownChains();
}

oxPhysRagDollBone* oxPhysControllerRagDoll::RecordOf(const kit::WorldObject* body) {
    // The property holds the address of an element of bones as an integer; a stored 0 becomes
    // null. This is why bones may not be resized while bodies carry these addresses.
    return body ? reinterpret_cast<oxPhysRagDollBone*>(
                      static_cast<uintptr_t>(body->GetProperty(kPhysPropertyBoneRecord)))
                : nullptr;
}

oxPhysRagDollBone* oxPhysControllerRagDoll::RecordOfHash(uint64_t hash) {
    // The search compares bodies and not hashes, because a record's bodyHash may be the name of an
    // ancestor record and not that of the body itself.
    kit::Body* body = BodyOf(hash);
    for (oxPhysRagDollBone& r : bones)
        if (r.body == body) return &r;
    return nullptr;
}

bool oxPhysControllerRagDoll::CreateRagDoll(oxPhysSystemInstance* sys, const uint64_t* hash,
                                            const oxPhysRagDollDesc& desc) {
    // The base attach runs before the description is checked, so a false result can still leave
    // the system attached.
    const bool attached = oxPhysControllerPureDyn::AttachToSystem(sys, hash, desc);
    if (!desc.skeleton || !desc.skeleton->block || !attached || !system) return false;
    const uint32_t boneCount = desc.skeleton->BoneCount();
    // The limit protects GetPoseFromBodies, whose bit set has exactly kRagDollMaxBones places.
    if (boneCount > kRagDollMaxBones) {
        g_oxPhys.Error("Ragdoll: a skeleton of %u bones is refused (at most %u)\n", boneCount,
                       kRagDollMaxBones);
        return false;
    }
    skeleton = desc.skeleton;
    int32_t withShape = 0;
    for (int32_t i = 0; i < system->GetBodyCount(); ++i)
        if (kit::Body* b = system->GetBody(i); b && b->GetShape()) ++withShape;
    // Counted first and sized once: the loop below stores the address of each record in its body,
    // and a growing vector would move the records and leave those addresses dangling.
    bones.assign(static_cast<size_t>(withShape), oxPhysRagDollBone{});

    // The bind pose in model space; parents come before their children. The local bind matrices stay for
    // the pose read-back, which runs every frame.
    bindLocal.assign(boneCount, kMat44Identity);
    if (boneCount) skeleton->GetBindMatrices(boneCount, bindLocal.data());
    // A copy, because the loop below turns these local matrices into model-space ones in place
    // while bindLocal has to stay local. A parent index that does not come before its child is
    // left out, since that parent would not be finished yet.
    std::vector<Mat44> binds = bindLocal;
    const int32_t* parents = skeleton->Parents();
    for (uint32_t i = 0; i < boneCount; ++i)
        if (parents[i] >= 0 && static_cast<uint32_t>(parents[i]) < i)
            binds[i] = Mat44Mul(binds[i], binds[parents[i]]);

    size_t next = 0;
    const float factor = desc.massFactor;
    for (int32_t i = 0; i < system->GetBodyCount(); ++i) {
        kit::Body* body = system->GetBody(i);
        if (!body || !body->GetShape()) continue;
        oxPhysRagDollBone& record = bones[next++];
        // The bone of the body's data record, else of its nearest ancestor record that has one.
        for (int32_t r = i, guard = 0; r >= 0 && guard <= system->GetBodyCount();
             r = system->GetBodyParent(r), ++guard) {
            // The 64-bit name is a pair of 32-bit ones, low word first: 0x0000000200000001 is
            // looked up as (1, 2). The walk up the parents is bounded by the body count, so a
            // parent list that loops still ends.
            const uint64_t h = system->GetBodyHash(r);
            const int32_t bone =
                skeleton->FindBonePair(static_cast<uint32_t>(h), static_cast<uint32_t>(h >> 32));
            if (bone >= 0 && static_cast<uint32_t>(bone) < boneCount) {
                record.bone = bone;
                // The name kept is that of the record that matched, so a body whose own name is no
                // bone carries its ancestor's.
                record.bodyHash = h;
                break;
            }
        }
        record.body = body;
        // Lowest bone index that has a body. GetPoseFromBodies uses it to tell the bones above the
        // simulated part from those inside it.
        if (record.bone >= 0 && (firstMappedBone < 0 || record.bone < firstMappedBone))
            firstMappedBone = record.bone;
        if (record.bone >= 0) {
            // The bone as seen from the body. With a bone bound at x = 2 and its body resting at x
            // = 5, both unrotated, this is x = -3; when the body is later at x = 10, bodyToBone x
            // body puts the bone at 7.
            record.bodyToBone = Mat44Mul(binds[static_cast<size_t>(record.bone)],
                                         RagInverse(system->GetBodyRestTransform(i)));
            // The opposite way, the body as seen from the bone (x = 3 in that example): boneInBody
            // x bone target gives where the body has to be.
            record.boneInBody = RagInverse(record.bodyToBone);
        }
        body->EditProperty(kPhysPropertyBoneRecord, reinterpret_cast<uintptr_t>(&record));
        // The factor scales the inverse mass: a body of mass 10 with factor 2 gets 1 / (0.1 x 2) =
        // 5. Bodies with inverse mass 0 are left as they are, which also avoids the division by
        // zero. The inertia is passed back unchanged.
        const float inverseMass = body->GetInverseMass() * factor;
        if (inverseMass > 0 && std::isfinite(inverseMass))
            body->SetMassProperties(1.0f / inverseMass, body->GetInertiaLocal());
    }
    if (desc.hasChains) {
        // The order matters: ComputeDepths walks the entities that BuildChains adds, and
        // SelectMotorPreset turns those depths into motor values.
        BuildChains(desc);
        ComputeDepths();
        SelectMotorPreset(2);
        // Mode 1 steers the chain motors; mode 0 sets velocities on the records whose driveFlag is
        // set.
        driveMode = 1;
    } else {
        driveMode = 0;
    }
    // At exactly 1 ApplyGravity leaves the bodies to the world's own gravity.
    gravityFactor = 1.0f;
    return true;
}

void oxPhysControllerRagDoll::Detach() {
    // Chains go first, while the bodies they join are still held by the base class.
    TearDownChains();
    bones.clear();
    bones.shrink_to_fit();
    bindLocal.clear();
    oxPhysControllerPureDyn::Detach();
}

void oxPhysControllerRagDoll::Reset(const Mat44& transform) {
    oxPhysControllerPureDyn::Reset(transform);
    // A reset moves the ragdoll away from the contacts its restore records were made for, so the
    // listener is taken off as well.
    UnregisterSafeCollisionRestore(*this);
}

// ---- Transforms ----------------------------------------------------------------------------------------

void oxPhysControllerRagDoll::GetTransform(Mat44& out) const {
    // Without a pose drive or a root body the base class answers. With them the result is worked
    // back from the root body and its record's target, so it changes as soon as that body moves.
    if (!poseDrive || !rootBody) {
        oxPhysControllerPureDyn::GetTransform(out);
        return;
    }
    const oxPhysRagDollBone* record = RecordOf(rootBody);
    out = record ? Mat44Mul(RagInverse(record->boneTarget), RagBodyTransform(*rootBody))
                 : RagBodyTransform(*rootBody);
}

void oxPhysControllerRagDoll::SetPosition(const Vec4& position) {
    Mat44 t;
    GetTransform(t);
    // Replaces the translation alone, so the rotation is kept; the w of the argument is ignored
    // and set to 1.
    t.r[3] = {position.x, position.y, position.z, 1};
    SetTransform(t);
}

void oxPhysControllerRagDoll::GetPosition(Vec4& out) const {
    Mat44 t;
    GetTransform(t);
    out = t.r[3];
}

void oxPhysControllerRagDoll::GetAnchorTransform(Mat44& out) const {
    // The order decides: tuning pins the ragdoll to the place stored by BeginLimitTuning, whatever
    // else is set; then a reference object leads it; otherwise it is its own anchor. The offset is
    // in the object's space: offset x = 1 on an unrotated object at x = 4 gives an anchor at x =
    // 5.
    if (tuningActive) {
        out = tuningTransform;
    } else if (referenceObject) {
        Mat44 t;
        referenceObject->GetTransform(t);
        out = Mat44Mul(referenceOffset, t);
    } else {
        GetTransform(out);
    }
}

void oxPhysControllerRagDoll::SetBodyTransform(const Mat44& transform, uint64_t hash, uint32_t mode) {
    // Mode 0 moves the one body the hash names; any other mode ignores the hash and moves the
    // whole ragdoll.
    if (!mode) {
        oxPhysControllerPureDyn::SetBodyTransform(transform, hash, mode);
        return;
    }
    // Every body follows the change from the old ragdoll transform to the new one, keeping the pose.
    Mat44 old;
    // Read before any body moves, because the result can depend on the root body. With the ragdoll
    // going from x = 3 to x = 5 unrotated, a body at x = 4 ends at x = 6.
    GetTransform(old);
    const Mat44 change = Mat44Mul(RagInverse(old), transform);
    for (kit::Body* body : Bodies())
        body->SetTransform(PhysToKit(Mat44Mul(RagBodyTransform(*body), change)));
}

void oxPhysControllerRagDoll::SetActivationSink(oxPhysActivationSink* sink) {
    // Without a root body there is nothing to listen to, so the sink is just remembered.
    if (!rootBody) {
        activationSink = sink;
        return;
    }
    // The listener is made at the first sink and reused afterwards. It is added only where the
    // root body does not have it yet, so setting a sink twice does not register it twice; while an
    // updateHook is set it is not added at all.
    if (sink && !activationListener) activationListener = new oxPhysActivationListenerInternal(this);
    if (sink && !updateHook && activationListener && !rootBody->HasActivationListener(activationListener))
        rootBody->AddActivationListener(activationListener);
    if (!sink && activationListener && rootBody->HasActivationListener(activationListener))
        rootBody->RemoveActivationListener(activationListener);
    activationSink = sink;
}

void oxPhysControllerRagDoll::SelectRootBody(uint64_t hash) {
    // The listener hangs on the root body, so the sink is taken off the old root before the change
    // and put onto the new one after it.
    oxPhysActivationSink* sink = activationSink;
    if (sink) SetActivationSink(nullptr);
    if (!referenceObject) {
        oxPhysControllerPureDyn::SelectRootBody(hash);
    } else {
        // The anchor has to be read while the reference object is still set, because it is worked
        // out from that object. The old root gets its motion type back while rootHash still names
        // it, and SetTransform then returns the ragdoll to the place it was held at.
        Mat44 anchor;
        GetAnchorTransform(anchor);
        referenceObject = nullptr;
        RestoreBodyMotionType(rootHash, false);
        oxPhysControllerPureDyn::SelectRootBody(hash);
        SetTransform(anchor);
    }
    if (sink) SetActivationSink(sink);
}

// ---- Update ----------------------------------------------------------------------------------------------

void oxPhysControllerRagDoll::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) {
    const float t = step.stepTime;
    // A step of zero length is skipped, since the pose drive works out velocities over the step.
    // The anchor is read once up front so that all parts of this phase use the same one, although
    // the drive changes the bodies.
    if (phase == 0 && t > 0) {
        Mat44 anchor;
        GetAnchorTransform(anchor);
        // Clamped at 0, so the last call runs with exactly nothing left and leaves the limits at
        // full strength.
        if (stiffeningLeft > 0) {
            stiffeningLeft = std::max(0.0f, stiffeningLeft - t);
            ApplyStiffening();
        }
        if (poseDrive) {
            // The joint planes are turned to the new pose before the motors and velocities pull
            // the bodies towards it.
            ReaimJointPlanes();
            PoseDrive(t, anchor);
            poseDriveTime -= t;
        }
        animationTarget = anchor;
        ApplyGravity(t);
        // First half of a mark and sweep: marks are cleared here, contacts reported during the
        // step set them again, and phase 2 drops the records that stayed unmarked.
        if (IsSafeCollisionRestoreRegistered(*this)) safeRestore.ClearTouchedMarks();
    } else if (phase == 2) {
        TickLimitTuning(*this, t);
        if (IsSafeCollisionRestoreRegistered(*this)) safeRestore.DropUntouchedRecords();
    }
    oxPhysControllerPureDyn::Update(phase, step, extra);
}

void oxPhysControllerRagDoll::ApplyStiffening() {
    // The time test also guards the division below.
    if (!system || stiffeningTime <= 0) return;
    // Rises evenly from 0.5 at the start to 1 at the end: with a time of 2 and 1.5 left, (0.25 +
    // 1) x 0.5 = 0.625.
    const float factor = ((stiffeningTime - stiffeningLeft) / stiffeningTime + 1.0f) * 0.5f;
    for (int32_t i = 0; i < system->GetConstraintCount(); ++i) {
        kit::Constraint* c = system->GetConstraint(i);
        if (RagIsJoint(c)) c->SetRagdollLimitStrength(factor, factor, factor);
    }
}

void oxPhysControllerRagDoll::ReaimJointPlanes() {
    // Needs the motor drive and bit 1 of the flags; with any other drive mode the joint frames
    // stay as they are.
    if (driveMode != 1 || !(ragdollFlags & 0x2) || !system) return;
    for (int32_t i = 0; i < system->GetConstraintCount(); ++i) {
        kit::Constraint* c = system->GetConstraint(i);
        if (!RagIsJoint(c) || (system->ConstraintFlags(i) & kPhysConstraintBroken)) continue;
        oxPhysRagDollBone* first = RecordOf(c->GetBodyA());
        oxPhysRagDollBone* second = RecordOf(c->GetBodyB());
        if (!first || !second) continue;
        kit::RagdollFrame a, b;
        // Both frames are fetched because they are written back together, though B's plane axis is
        // the only part that changes.
        c->GetRagdollFrames(a, b);
        // A's plane axis carried into the world by A's target, then into B's body space by B's target.
        const Mat44 targetA = Mat44Mul(first->boneInBody, first->boneTarget);
        const Mat44 targetB = Mat44Mul(second->boneInBody, second->boneTarget);
        // The axis goes in with w 0, as a direction, so the positions of the targets have no
        // effect on it.
        Vec4 plane = Vec4MulMat44(PhysFromKit(a.plane, 0), targetA);
        plane = Vec4MulMat44(plane, RagInverse(targetB));
        // Inverting a degenerate target can give values that are not finite; the joint then keeps
        // its previous plane.
        if (!RagFinite(plane)) continue;
        b.plane = PhysToKit(plane);
        c->SetRagdollFrames(a, b);
    }
}

void oxPhysControllerRagDoll::DriveRecord(const oxPhysRagDollBone& record, float step, const Mat44& anchor) {
    // Refuses records without a bone, whose matrices were never worked out, and a step that is not
    // positive, over which no velocity can be formed.
    if (!record.body || record.bone < 0 || step <= 0) return;
    // From right to left: the anchor in the world, the bone's target relative to it, the body
    // relative to the bone. Unrotated, with the anchor at x = 10, the target at x = 2 and the body
    // 3 from its bone, the body is sent to x = 15.
    const Mat44 target = Mat44Mul(Mat44Mul(record.boneInBody, record.boneTarget), anchor);
    Vec4 linear, angular;
    PhysComputeVelocityToTarget(PhysFromKit(record.body->GetCenterOfMassLocal(), 1), target,
                                RagBodyTransform(*record.body), step, &linear, &angular);
    record.body->Activate();
    // Each velocity is checked on its own, so an unusable one leaves that part of the body's
    // motion as it was.
    if (RagFinite(linear)) record.body->SetLinearVelocity(PhysToKit(linear));
    if (RagFinite(angular)) record.body->SetAngularVelocity(PhysToKit(angular));
}

void oxPhysControllerRagDoll::PoseDrive(float step, const Mat44& anchor) {
    if (step <= 0) return;
    // Velocity drive: the joints play no part in working out the targets, and each flagged record
    // goes straight to its own place. Modes other than 0 and 1 drive nothing.
    if (driveMode == 0) {
        for (const oxPhysRagDollBone& r : bones)
            if (r.driveFlag) DriveRecord(r, step, anchor);
        return;
    }
    if (driveMode != 1) return;
    // Motors act between two bodies and cannot place the ragdoll as a whole, so with a reference
    // object the root body is moved to its target by velocity.
    if (referenceObject)
        if (const oxPhysRagDollBone* root = RecordOf(rootBody)) DriveRecord(*root, step, anchor);
    for (oxPhysRagDollChain& chain : chains) {
        kit::PoweredChain* instance = chain.instance;
        const bool inWorld = instance->GetWorld() != nullptr;
        // Link i joins entities i and i + 1; both counts bound the loop.
        for (int32_t i = 0; i + 1 < instance->GetEntityCount() && i < instance->GetLinkCount(); ++i) {
            const oxPhysRagDollBone* a = RecordOf(instance->GetEntity(i));
            const oxPhysRagDollBone* b = RecordOf(instance->GetEntity(i + 1));
            // One axis is enough to ask, because SwitchLink sets all three axes together.
            const bool on = instance->GetMotor(i, 0)->state != kit::kChainMotorOff;
            // Where no motor can work, the second body of the link falls back to the velocity
            // drive if its record is flagged.
            if (!inWorld || !on) {
                if (b && b->driveFlag) DriveRecord(*b, step, anchor);
                continue;
            }
            if (!a || !b) continue;
            // The wanted rotation of B's body in A's body space, taken as a turn from the link's initial one.
            const Mat44 ta = Mat44Mul(a->boneInBody, a->boneTarget);
            const Mat44 tb = Mat44Mul(b->boneInBody, b->boneTarget);
            const Quat relative = RagRotationOf(Mat44Mul(tb, RagInverse(ta)));
            const kit::Vector4 q0 = instance->GetInitialRotation(i);
            // The initial rotation is taken off because the motor's zero is the pose at build
            // time: if the wanted rotation equals it, the turn is the identity, the same target
            // SwitchLink sets.
            const Quat turn = QuatMul(QuatConjugate(Quat{q0.x, q0.y, q0.z, q0.w}), relative);
            instance->SetTarget(i, {turn.x, turn.y, turn.z, turn.w});
            // When the link's second body is fixed or keyframed, the root body is driven to its
            // target by velocity as well.
            if (instance->GetEntity(i + 1)->IsFixedOrKeyframed())
                if (const oxPhysRagDollBone* root = RecordOf(rootBody)) DriveRecord(*root, step, anchor);
        }
    }
}

kit::World* oxPhysControllerRagDoll::WorldOfBodies() const {
    // The first record body that is in a world decides; null when none is.
    for (const oxPhysRagDollBone& r : bones)
        if (r.body && r.body->GetWorld()) return r.body->GetWorld();
    return nullptr;
}

void oxPhysControllerRagDoll::ApplyGravity(float step) {
    (void)step;
    const bool cancel = (ragdollFlags & 0x1) != 0;
    // Returning early does more than save work: the loop below activates each body it pushes, so
    // an ordinary ragdoll would be kept awake for nothing.
    if (!cancel && gravityFactor == 1.0f) return;
    // The world already applies gravity once, so the force is just the difference. With factor
    // 0.25, mass 4 and gravity -10 it is 4 x -0.75 x -10 = 30 against the world's -40, which
    // leaves -10, a quarter. Bit 0 of the flags cancels gravity whatever the factor is.
    const float scale = cancel ? -1.0f : gravityFactor - 1.0f;
    for (const oxPhysRagDollBone& r : bones) {
        kit::Body* body = r.body;
        // Fixed and keyframed bodies do not respond to forces, and a body outside a world has no
        // gravity to read.
        if (!body || body->IsFixedOrKeyframed() || !body->GetWorld()) continue;
        const kit::Vector4 g = body->GetWorld()->GetGravity();
        const float m = body->GetMass() * scale;
        const Vec4 force{g.x * m, g.y * m, g.z * m, 0};
        if (!RagFinite(force)) continue;
        body->Activate();
        body->ApplyForce(PhysToKit(force));
    }
}

void oxPhysControllerRagDoll::AddToWorld(kit::World* world) {
    if (!world || !system) {
        oxPhysControllerPureDyn::AddToWorld(world);
        return;
    }
    // Bodies go in before the chains and constraints that join them. Those already in a world are
    // left there.
    for (int32_t i = 0; i < system->GetBodyCount(); ++i) {
        kit::Body* b = system->GetBody(i);
        if (b && !b->GetWorld()) {
            world->AddBody(b);
            b->Activate();
        }
    }
    AddChainsToWorld(world);
}

// ---- Pose read-back ---------------------------------------------------------------------------------------

void oxPhysControllerRagDoll::GetPoseFromBodies(Mat44* out, const Mat44& anchor, bool animateRest) const {
    if (!skeleton || !out) return;
    const uint32_t n = std::min(skeleton->BoneCount(), kRagDollMaxBones);
    const int32_t* parents = skeleton->Parents();
    std::vector<Mat44> fallback;
    const Mat44* rest = bindLocal.data();
    // Normally the matrices cached by CreateRagDoll serve; when they are fewer than the bones they
    // are fetched into a local buffer for this call.
    if (bindLocal.size() < n) {
        fallback.resize(n);
        skeleton->GetBindMatrices(n, fallback.data());
        rest = fallback.data();
    }
    if (animateRest) {
        for (uint32_t i = 0; i < n; ++i)
            out[i] = parents[i] >= 0 ? Mat44Mul(rest[i], out[parents[i]]) : rest[i];
    }
    std::bitset<kRagDollMaxBones> hasBody;
    const Mat44 inverseAnchor = RagInverse(anchor);
    for (const oxPhysRagDollBone& r : bones) {
        if (!r.body || r.bone < 0 || static_cast<uint32_t>(r.bone) >= n) continue;
        // A body marked as a piece, or one that has lost its record, no longer speaks for its
        // bone; the bone is then filled in by the loop below like one that never had a body.
        if (r.body->GetProperty(kPhysPropertyPiece) != 0 || RecordOf(r.body) == nullptr) continue;
        // Body to bone to world, then into the anchor's space: a bone at world x = 7 with the
        // anchor at x = 5, both unrotated, comes out at x = 2.
        out[r.bone] = Mat44Mul(Mat44Mul(r.bodyToBone, RagBodyTransform(*r.body)), inverseAnchor);
        hasBody.set(static_cast<size_t>(r.bone));
    }
    // Bones without a body: below the first mapped bone, each takes its bind matrix relative to its
    // parent's result; above it, the first one stays with the anchor and those after it follow it.
    bool parentRule = false;
    // Relies on parents coming before children. In a chain 0-1-2-3 where bone 2 alone has a body,
    // 0 and 1 become the identity, 2 keeps its body's result and 3 is its bind matrix on top of 2.
    // Once one bone has taken the parentRule branch or set the flag, later ones follow their
    // parents.
    for (uint32_t i = 0; i < n; ++i) {
        if (hasBody[i]) continue;
        if (parents[i] < 0) {
            out[i] = kMat44Identity;
        } else if (parentRule || (firstMappedBone >= 0 && static_cast<int32_t>(i) >= firstMappedBone)) {
            out[i] = Mat44Mul(rest[i], out[parents[i]]);
            parentRule = true;
        } else {
            out[i] = kMat44Identity;
            parentRule = true;
        }
    }
}

bool oxPhysControllerRagDoll::GetBoneChainTransformByIndex(int32_t bone, Mat44& out) const {
    // False means a bad index or no skeleton; a valid bone gets an answer even when no body is
    // found.
    if (!skeleton || bone < 0 || static_cast<uint32_t>(bone) >= skeleton->BoneCount()) return false;
    const int32_t* parents = skeleton->Parents();
    Mat44 local = kMat44Identity;
    // Climbs from the bone to the nearest one with a body, gathering bind matrices on the way. For
    // bone 5 with parent 4, where 4 has the body, the result is bind 5 x bone 4 in the world. The
    // guard ends the climb if the parent list loops.
    for (int32_t b = bone, guard = 0; b >= 0 && guard < static_cast<int32_t>(kRagDollMaxBones);
         b = parents[b], ++guard) {
        for (const oxPhysRagDollBone& r : bones) {
            if (r.bone == b && r.body) {
                out = Mat44Mul(local, Mat44Mul(r.bodyToBone, RagBodyTransform(*r.body)));
                return true;
            }
        }
        Mat44 bind;
        if (static_cast<size_t>(b) < bindLocal.size())
            bind = bindLocal[static_cast<size_t>(b)];
        else
            skeleton->GetBindMatrix(static_cast<uint32_t>(b), &bind);
        // The new matrix goes on the right because the climb runs from child to parent.
        local = Mat44Mul(local, bind);
    }
    // No body above the bone: the bind chain from the ragdoll's transform.
    Mat44 t;
    // The bind chain now reaches the skeleton's root, so the ragdoll's own transform finishes it.
    GetTransform(t);
    out = Mat44Mul(local, t);
    return true;
}

// ---- Bone world matrices from the bodies

bool oxPhysControllerRagDoll::GetBoneWorldMatrix(const Mat44* boneMatrices, uint32_t count,
                                                 const Mat44& world, int32_t bone, Mat44& out) const {
    // Both limits are needed: count bounds boneMatrices, the skeleton's bone count bounds the
    // parent list.
    if (!skeleton || !boneMatrices || bone < 0 || static_cast<uint32_t>(bone) >= count ||
        static_cast<uint32_t>(bone) >= skeleton->BoneCount())
        return false;
    const int32_t* parents = skeleton->Parents();
    // The same climb as in GetBoneChainTransformByIndex, but the bones between the asked one and
    // the body keep their animated pose in place of the bind pose.
    Mat44 local = kMat44Identity;
    for (int32_t b = bone, guard = 0;
         b >= 0 && static_cast<uint32_t>(b) < count && guard < static_cast<int32_t>(kRagDollMaxBones);
         b = parents[b], ++guard) {
        for (const oxPhysRagDollBone& r : bones) {
            if (r.bone != b || !r.body || RecordOf(r.body) == nullptr) continue;
            out = Mat44Mul(local, Mat44Mul(r.bodyToBone, RagBodyTransform(*r.body)));
            return true;
        }
        const int32_t parent = parents[b];
        // Without a usable parent there is no local matrix to form, so the purely animated result
        // below is used.
        if (parent < 0 || static_cast<uint32_t>(parent) >= count) break;
        // The animated local matrix: the bone's matrix relative to its parent's.
        local = Mat44Mul(local, Mat44Mul(boneMatrices[b], RagInverse(boneMatrices[parent])));
    }
    // boneMatrices are in model space, so world alone takes them the rest of the way and what was
    // gathered in local is dropped.
    out = Mat44Mul(boneMatrices[bone], world);
    return true;
}

bool oxPhysControllerRagDoll::GetNamedBoneWorldMatrix(const Mat44* boneMatrices, uint32_t count,
                                                      const Mat44& world, uint64_t nameId, Mat44& out) const {
    if (!skeleton) return false;
    // Uses the low 32 bits of the name alone. A negative index from the lookup is refused by the
    // bounds test of GetBoneWorldMatrix.
    return GetBoneWorldMatrix(boneMatrices, count, world,
                              skeleton->FindBoneIndex(static_cast<uint32_t>(nameId)), out);
}

// ---- end of bone world matrices from the bodies

bool oxPhysControllerRagDoll::GetBoneChainTransform(uint32_t first, uint32_t second, Mat44& out) const {
    if (!skeleton) return false;
    // A pair that names no bone gives a negative index, which the call refuses with false.
    return GetBoneChainTransformByIndex(skeleton->FindBonePair(first, second), out);
}

// ---- Impulses and stretching ------------------------------------------------------------------------------

void oxPhysControllerRagDoll::PropagateImpulse(const Vec4& impulse, uint64_t hash, const Vec4& point,
                                               int32_t rounds) {
    kit::Body* hit = BodyOf(hash);
    if (!hit) return;
    // The hit body takes half, and each round passes half of the previous share on, split evenly.
    // An impulse of 8 gives 4 to the hit body, 1 each to two neighbours, then 0.5 to a single body
    // behind them. With no rounds the hit body is the only one pushed.
    Vec4 share = Vec4Scale(impulse, 0.5f);
    if (!hit->IsFixedOrKeyframed()) ApplyImpulse(share, &point, hash, 0);
    // front holds the bodies reached in the last round; seen holds all reached so far, so the
    // impulse does not run back or reach a body twice where chains share one.
    std::vector<kit::Body*> front{hit}, seen{hit};
    for (int32_t round = 0; round < rounds; ++round) {
        std::vector<kit::Body*> next;
        for (const oxPhysRagDollChain& chain : chains) {
            const kit::PoweredChain* c = chain.instance;
            for (int32_t i = 0; i + 1 < c->GetEntityCount(); ++i) {
                kit::Body* a = c->GetEntity(i);
                kit::Body* b = c->GetEntity(i + 1);
                for (kit::Body* f : front) {
                    kit::Body* joined = f == a ? b : (f == b ? a : nullptr);
                    if (!joined || std::find(seen.begin(), seen.end(), joined) != seen.end()) continue;
                    // A body over the cap is not entered in seen, so a later round may still reach
                    // it from another side.
                    if (static_cast<int32_t>(next.size()) >= kRagImpulseFront) continue;
                    next.push_back(joined);
                    seen.push_back(joined);
                }
            }
        }
        if (next.empty()) break;
        // Fixed bodies count in the division although they take no impulse: their part is dropped,
        // but they still pass the rest on to the bodies behind them.
        share = Vec4Scale(share, 0.5f / static_cast<float>(next.size()));
        for (kit::Body* b : next) {
            if (b->IsFixedOrKeyframed()) continue;
            const oxPhysRagDollBone* r = RecordOf(b);
            // The same world point is used for all bodies, so those away from it are also given
            // spin. The body's own hash serves where its record has none.
            ApplyImpulse(share, &point, r && r->bodyHash ? r->bodyHash : GetBodyHash(b), 0);
        }
        front.swap(next);
    }
}

bool oxPhysControllerRagDoll::IsSystemStretched() const {
    if (!system) return false;
    for (int32_t i = 0; i < system->GetConstraintCount(); ++i) {
        const uint32_t kind = RagDataKind(*system, i);
        // Constraints of these four kinds are not judged by the distance of their pivots.
        if (kind == 1 || kind == 3 || kind == 7 || kind == 9) continue;
        const kit::Constraint* c = system->GetConstraint(i);
        if (!c || c->IsBroken()) continue;
        kit::Vector4 a, b;
        if (!c->GetWorldPivots(a, b)) continue;
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        // A gap of (0.05, 0.04, 0) gives 0.0041 against 0.0625 squared = 0.0039 and counts as
        // stretched. One such joint is enough.
        if (dx * dx + dy * dy + dz * dz > kRagStretchLimit * kRagStretchLimit) return true;
    }
    return false;
}

// ---- Powered chains ---------------------------------------------------------------------------------------

void oxPhysControllerRagDoll::BuildChains(const oxPhysRagDollDesc& desc) {
    if (!desc.chains || desc.chainCount <= 0) return;
    // Sized once, before the joining step below takes addresses of its elements for children and
    // parents; growing it later would break those links.
    chains.resize(static_cast<size_t>(desc.chainCount));
    for (int32_t c = 0; c < desc.chainCount; ++c) {
        const oxPhysRagDollChainDesc& d = desc.chains[c];
        oxPhysRagDollChain& chain = chains[static_cast<size_t>(c)];
        // The reference from Create is owned by this ragdoll until TearDownChains drops it.
        chain.instance = kit::PoweredChain::Create();
        // The chain itself gets a key too, marked by kRagDollChainKey in place of a link index, so
        // one search serves chains and links.
        chainKeys.push_back({d.chainHash, static_cast<uint16_t>(c), kRagDollChainKey, 0});
        // A root hash of 0 counts as no body, whatever BodyOf would answer for it.
        chain.instance->AddEntity(BodyOf(d.rootBodyHash) && d.rootBodyHash ? BodyOf(d.rootBodyHash)
                                                                           : nullptr);
        for (int32_t j = 0; j < d.linkCount && d.linkHashes; ++j) {
            int32_t index = -1;
            kit::Constraint* joint =
                system->FindConstraintByHash(d.linkHashes[j], index) ? system->GetConstraint(index) : nullptr;
            if (!RagIsJoint(joint) || chain.instance->GetEntityCount() == 0) {
                // A link naming no ragdoll joint keeps its key, but the key names no link.
                chainKeys.push_back({d.linkHashes[j], static_cast<uint16_t>(c), kRagDollNoLink, 0});
                continue;
            }
            kit::Vector4 pivotA, pivotB;
            joint->GetRagdollPivots(pivotA, pivotB);
            const Mat44 ta = RagBodyTransform(*joint->GetBodyA());
            const Mat44 tb = joint->GetBodyB() ? RagBodyTransform(*joint->GetBodyB()) : kMat44Identity;
            // The rotation of B's body in A's space as the bodies stand now. It becomes the zero
            // of the link's motors, so the chains should be built in the pose that is meant as
            // neutral.
            const Quat initial = RagRotationOf(Mat44Mul(tb, RagInverse(ta)));
            // Taken before AddLink, when the count is the index of the link about to be added. It
            // can differ from j: if the second of three hashes names no ragdoll joint, the third
            // gets link 1.
            const uint16_t link = static_cast<uint16_t>(chain.instance->GetLinkCount());
            chain.instance->AddLink(pivotA, pivotB, {initial.x, initial.y, initial.z, initial.w});
            // Flag bit 0 set means the link is wanted powered; new links start that way.
            chainKeys.push_back({d.linkHashes[j], static_cast<uint16_t>(c), link, 1});
            ++poweredLinkCount;
            // One entity follows each link, so link i leads to entity i + 1. ComputeDepths,
            // SelectMotorPreset and PoseDrive depend on that.
            chain.instance->AddEntity(joint->GetBodyB());
        }
    }
    // Chains joined at their ends.
    for (size_t i = 0; i < chains.size(); ++i) {
        for (size_t k = 0; k < chains.size(); ++k) {
            if (i == k) continue;
            kit::PoweredChain* ci = chains[i].instance;
            kit::PoweredChain* ck = chains[k].instance;
            kit::Body* root = ci->GetEntity(0);
            // A chain that has no more than its root body cannot be a parent: its end is its own
            // start, and two chains that start at the same body would each become the other's
            // child.
            if (!root || ck->GetEntityCount() < 2) continue;
            if (root == ck->GetEntity(ck->GetEntityCount() - 1)) {
                chains[k].children.push_back(&chains[i]);
                chains[k].childIndices.push_back(static_cast<int32_t>(i));
                chains[i].parents.push_back(&chains[k]);
            }
        }
    }
}

void oxPhysControllerRagDoll::ComputeDepths() {
    for (oxPhysRagDollChain& chain : chains) {
        kit::PoweredChain* c = chain.instance;
        const oxPhysRagDollBone* root = RecordOf(c->GetEntity(0));
        // A chain continues its parent when its root was already given a depth there. That needs
        // the parent to stand earlier in the list; otherwise the root's damping depth is still 0
        // and the chain counts from its own root.
        const bool continued = !chain.parents.empty() && root && root->dampingDepth != 0;
        uint16_t previousStiffness = root ? root->stiffnessDepth : 0;
        for (int32_t i = 1; i < c->GetEntityCount(); ++i) {
            oxPhysRagDollBone* r = RecordOf(c->GetEntity(i));
            if (!r) continue;
            // Root, A, B, C gives A, B, C stiffness depths 0, 1, 2 and damping depths 1, 2, 3. A
            // chain going on from C with D, E takes stiffness depths 3, 4, while its damping
            // depths start again at 1, 2.
            if (!continued) {
                r->stiffnessDepth = static_cast<uint16_t>(i - 1);
                r->dampingDepth = static_cast<uint16_t>(i);
            } else {
                r->stiffnessDepth = static_cast<uint16_t>(previousStiffness + 1);
                r->dampingDepth = static_cast<uint16_t>(i);
                previousStiffness = r->stiffnessDepth;
            }
        }
    }
}

void oxPhysControllerRagDoll::TearDownChains() {
    for (oxPhysRagDollChain& chain : chains) {
        if (chain.instance) {
            // Out of the world first, since dropping the reference may destroy the chain.
            chain.instance->RemoveFromWorld();
            chain.instance->RemoveReference();
        }
    }
    // Emptying the lists makes a second call harmless, as when the destructor follows Detach.
    chains.clear();
    chainKeys.clear();
    poweredLinkCount = 0;
}

void oxPhysControllerRagDoll::SelectMotorPreset(int32_t row) {
    // A row out of range changes nothing, not even motorPreset.
    if (row < 0 || row >= kRagDollPresetCount) return;
    motorPreset = row;
    const float* p = g_RagDollMotorPresets[row];
    for (oxPhysRagDollChain& chain : chains) {
        kit::PoweredChain* c = chain.instance;
        for (int32_t i = 0; i < c->GetLinkCount(); ++i) {
            float stiffness, damping;
            RagPresetValues(p, RecordOf(c->GetEntity(i + 1)), stiffness, damping);
            for (int32_t axis = 0; axis < 3; ++axis) {
                kit::ChainMotor* m = c->GetMotor(i, axis);
                m->tau = stiffness;
                m->damping = damping;
                // The force shrinks with the stiffness: in row 2 a stiffness of 0.07 gives 0.07 /
                // 0.1 x 100 = 70. This overwrites forces set by SetChainLinkMaxForce, and
                // CaptureSetup repeats the same formula to find the changed ones.
                m->maxForce = stiffness / p[3] * p[8];
            }
        }
    }
}

bool oxPhysControllerRagDoll::IsLinkPowered(int32_t chain, int32_t link) const {
    // The chain index is checked here; for the link, a null motor counts as not powered.
    if (chain < 0 || static_cast<size_t>(chain) >= chains.size()) return false;
    kit::ChainMotor* m = chains[static_cast<size_t>(chain)].instance->GetMotor(link, 0);
    return m && m->state != kit::kChainMotorOff;
}

void oxPhysControllerRagDoll::SwitchLink(int32_t chain, int32_t link, bool on) {
    // The caller must pass a valid chain and keep poweredLinkCount and the key's flag in step;
    // this changes just the motors.
    kit::PoweredChain* c = chains[static_cast<size_t>(chain)].instance;
    for (int32_t axis = 0; axis < 3; ++axis)
        if (kit::ChainMotor* m = c->GetMotor(link, axis))
            m->state = on ? kit::kChainMotorOn : kit::kChainMotorOff;
    // The identity is the rotation the link was built with, so a link switched on again does not
    // start from an old target.
    c->SetTarget(link, {0, 0, 0, 1});
}

const oxPhysRagDollChainKey* oxPhysControllerRagDoll::FindKey(const uint64_t* hash) const {
    if (!hash) return nullptr;
    // The first key with the hash wins, and a chain's own key stands before those of its links.
    for (const oxPhysRagDollChainKey& k : chainKeys)
        if (k.hash == *hash) return &k;
    return nullptr;
}

void oxPhysControllerRagDoll::PowerChain(const uint64_t* hash) {
    if (!IsSystemInWorld()) return;
    const oxPhysRagDollChainKey* key = FindKey(hash);
    // The hash of a single link is refused here; PowerChainLink takes those.
    if (!key || key->link != kRagDollChainKey) return;
    kit::PoweredChain* c = chains[key->chain].instance;
    for (int32_t i = 0; i < c->GetLinkCount(); ++i) {
        // A link that already runs in the world is passed over, so that poweredLinkCount does not
        // count it twice.
        if (!c->GetWorld() || !IsLinkPowered(key->chain, i)) {
            SwitchLink(key->chain, i, true);
            ++poweredLinkCount;
        }
    }
    // The flags keep the wanted state apart from the motors, and AddChainsToWorld reads them when
    // the chains enter a world again.
    for (oxPhysRagDollChainKey& k : chainKeys)
        if (k.chain == key->chain && k.link != kRagDollChainKey) k.flags |= 1;
}

void oxPhysControllerRagDoll::ReleaseChain(const uint64_t* hash) {
    // With no powered link left there is nothing to switch, and the flags are not touched either.
    if (!IsSystemInWorld() || poweredLinkCount <= 0) return;
    const oxPhysRagDollChainKey* key = FindKey(hash);
    if (!key || key->link != kRagDollChainKey) return;
    kit::PoweredChain* c = chains[key->chain].instance;
    for (int32_t i = 0; i < c->GetLinkCount(); ++i) {
        // The mirror of PowerChain: just the links that run are counted down, which keeps the
        // counter from falling below the real number.
        if (c->GetWorld() && IsLinkPowered(key->chain, i)) {
            SwitchLink(key->chain, i, false);
            --poweredLinkCount;
        }
    }
    for (oxPhysRagDollChainKey& k : chainKeys)
        if (k.chain == key->chain && k.link != kRagDollChainKey) k.flags &= ~1u;
}

void oxPhysControllerRagDoll::PowerChainLink(const uint64_t* hash) {
    if (!IsSystemInWorld()) return;
    // Casting const away is allowed because the key lies in this object's own list and this method
    // may change it.
    auto* key = const_cast<oxPhysRagDollChainKey*>(FindKey(hash));
    // Refuses keys of whole chains, keys without a link and links already marked as powered, so
    // repeated calls count once.
    if (!key || key->link == kRagDollChainKey || key->link == kRagDollNoLink || (key->flags & 1)) return;
    key->flags |= 1;
    if (!chains[key->chain].instance->GetWorld() || !IsLinkPowered(key->chain, key->link)) {
        SwitchLink(key->chain, key->link, true);
        ++poweredLinkCount;
    }
}

void oxPhysControllerRagDoll::ReleaseChainLink(const uint64_t* hash) {
    if (!IsSystemInWorld() || poweredLinkCount <= 0) return;
    auto* key = const_cast<oxPhysRagDollChainKey*>(FindKey(hash));
    // A link whose flag is already clear is refused, so releasing it twice does not lower the
    // count twice.
    if (!key || key->link == kRagDollChainKey || key->link == kRagDollNoLink || !(key->flags & 1)) return;
    key->flags &= ~1u;
    if (chains[key->chain].instance->GetWorld() && IsLinkPowered(key->chain, key->link)) {
        SwitchLink(key->chain, key->link, false);
        --poweredLinkCount;
    }
}

void oxPhysControllerRagDoll::PowerAllChains() {
    // PowerChain changes flags in chainKeys but adds and removes no key, so walking the list here
    // stays valid.
    for (const oxPhysRagDollChainKey& k : chainKeys)
        if (k.link == kRagDollChainKey) PowerChain(&k.hash);
}

void oxPhysControllerRagDoll::ReleaseAllChains() {
    for (const oxPhysRagDollChainKey& k : chainKeys)
        if (k.link == kRagDollChainKey) ReleaseChain(&k.hash);
}

void oxPhysControllerRagDoll::KeyframeChain(const uint64_t* hash) {
    const oxPhysRagDollChainKey* key = FindKey(hash);
    if (!key || key->link != kRagDollChainKey || !system) return;
    const kit::PoweredChain* c = chains[key->chain].instance;
    for (int32_t i = 0; i < system->GetBodyCount(); ++i) {
        kit::Body* b = system->GetBody(i);
        bool member = false;
        // Goes through the system's bodies and asks which belong to the chain, so a chain member
        // from outside this system is left alone.
        for (int32_t e = 0; e < c->GetEntityCount(); ++e)
            member = member || c->GetEntity(e) == b;
        if (!member) continue;
        // Motion type and quality are set before the world's filter is refreshed, so the refresh
        // sees the final state. The chain's motors and flags are not changed.
        b->SetMotionType(kit::kMotionKeyframed);
        b->Activate();
        b->SetQuality(kit::kQualityKeyframed);
        if (b->GetWorld()) b->GetWorld()->UpdateCollisionFilter(b, kit::FilterUpdateMode::kFull);
    }
}

float oxPhysControllerRagDoll::GetChainLinkMaxForce(const uint64_t* hash) const {
    const oxPhysRagDollChainKey* key = FindKey(hash);
    // -1 stands for no such link.
    if (!key || key->link == kRagDollChainKey || key->link == kRagDollNoLink) return -1.0f;
    const kit::ChainMotor* m = chains[key->chain].instance->GetMotor(key->link, 0);
    return m ? m->maxForce : -1.0f;
}

void oxPhysControllerRagDoll::SetChainLinkMaxForce(const uint64_t* hash, float force) {
    const oxPhysRagDollChainKey* key = FindKey(hash);
    // Values that are not finite are refused before they reach the solver. The force holds until a
    // preset is selected again, which rewrites all motors.
    if (!key || key->link == kRagDollChainKey || key->link == kRagDollNoLink || !std::isfinite(force)) return;
    for (int32_t axis = 0; axis < 3; ++axis)
        if (kit::ChainMotor* m = chains[key->chain].instance->GetMotor(key->link, axis)) m->maxForce = force;
}

bool oxPhysControllerRagDoll::IsSystemInWorld() const {
    if (!system) return false;
    for (int32_t i = 0; i < system->GetConstraintCount(); ++i) {
        const kit::Constraint* c = system->GetConstraint(i);
        // The first constraint that exists and is not broken answers for the whole system. A
        // system without such a constraint counts as outside the world even when its bodies are in
        // one, so its chains cannot be powered or released.
        if (!c || (c->IsBreakable() && c->IsBroken())) continue;
        return c->GetWorld() != nullptr;
    }
    return false;
}

void oxPhysControllerRagDoll::AddChainsToWorld(kit::World* world) {
    // Chains and constraints already in a world are skipped, so calling this again adds nothing
    // twice.
    for (oxPhysRagDollChain& chain : chains)
        if (!chain.instance->GetWorld()) chain.instance->AddToWorld(world);
    for (int32_t i = 0; i < system->GetConstraintCount(); ++i) {
        kit::Constraint* c = system->GetConstraint(i);
        if (c && !c->GetWorld()) world->AddConstraint(c);
    }
    // Counted afresh: the links were counted once already when the chains were built.
    poweredLinkCount = 0;
    for (const oxPhysRagDollChainKey& k : chainKeys) {
        if (k.link == kRagDollChainKey || k.link == kRagDollNoLink) continue;
        // Brings the motors in line with the flags: with five links of which two were released,
        // those two are switched off and the count ends at 3.
        if (!(k.flags & 1)) {
            if (IsLinkPowered(k.chain, k.link)) SwitchLink(k.chain, k.link, false);
        } else {
            ++poweredLinkCount;
        }
    }
    // Entering the world starts the stiffening anew, with the joint limits at half strength; a
    // time of 0 leaves it out.
    stiffeningLeft = stiffeningTime;
}

void oxPhysControllerRagDoll::RemoveChainsFromWorld(kit::World* world) {
    // Constraints and chains leave before the bodies they hold on to. The keys keep their flags,
    // so links released earlier are released again when the chains come back.
    for (int32_t i = 0; i < system->GetConstraintCount(); ++i) {
        kit::Constraint* c = system->GetConstraint(i);
        if (c && c->GetWorld()) c->GetWorld()->RemoveConstraint(c);
    }
    for (oxPhysRagDollChain& chain : chains)
        chain.instance->RemoveFromWorld();
    poweredLinkCount = 0;
    // Taking out the constraints above makes this test pass, and the bodies follow. Without a
    // world argument each body leaves the one it is in.
    if (!IsSystemInWorld()) {
        for (int32_t i = 0; i < system->GetBodyCount(); ++i) {
            kit::Body* b = system->GetBody(i);
            if (b && b->GetWorld()) (world ? world : b->GetWorld())->RemoveBody(b);
        }
    }
}

void oxPhysControllerRagDoll::ApplySetup(const oxPhysRagDollSetup& s, kit::World* world) {
    if (!system) return;
    driveMode = s.driveMode;
    // Has to come before the force changes below, because selecting a preset rewrites the force of
    // each motor.
    SelectMotorPreset(s.motorPreset);
    if (s.inWorld && world) {
        for (int32_t i = 0; i < system->GetBodyCount(); ++i) {
            kit::Body* b = system->GetBody(i);
            if (b && !b->GetWorld()) {
                world->AddBody(b);
                b->Activate();
            }
        }
        if (s.withConstraints) AddChainsToWorld(world);
    } else if (!s.inWorld) {
        RemoveChainsFromWorld(world);
    }
    // Brings the bodies back to their own motion types first, so the changes below start from a
    // known state and not from the last setup.
    RestoreBodyMotionType(0, true);
    for (const oxPhysRagDollMotionChange& m : s.motionChanges) {
        kit::Body* b = system->GetBody(m.body);
        if (!b) continue;
        // Kind 0 is the body's initial motion type, 1 fixed, 2 keyframed. Any other kind leaves
        // the type alone, but the body is still activated and filtered afresh.
        if (m.kind == 0) {
            b->SetMotionType(system->GetBodyInitialMotionType(m.body));
        } else if (m.kind == 1) {
            b->SetMotionType(kit::kMotionFixed);
        } else if (m.kind == 2) {
            b->SetMotionType(kit::kMotionKeyframed);
            b->SetQuality(kit::kQualityKeyframed);
        }
        b->Activate();
        if (b->GetWorld()) b->GetWorld()->UpdateCollisionFilter(b, kit::FilterUpdateMode::kFull);
    }
    for (const oxPhysRagDollForceChange& f : s.forceChanges) {
        // The setup may come from a ragdoll with other chains, so an index past the end is passed
        // over.
        if (f.chain >= chains.size()) continue;
        for (int32_t axis = 0; axis < 3; ++axis)
            if (kit::ChainMotor* m = chains[f.chain].instance->GetMotor(f.link, axis))
                m->maxForce = f.maxForce;
    }
    if (IsSystemInWorld()) {
        // Everything is powered before the listed links are released, so the outcome does not
        // depend on which links ran before. This comes last because it needs the constraints in
        // the world.
        PowerAllChains();
        for (const oxPhysRagDollLinkRef& r : s.releasedLinks) {
            // A link that is not running is passed over, which also keeps a link listed twice from
            // being counted down twice.
            if (r.chain >= chains.size() || !IsLinkPowered(r.chain, r.link)) continue;
            SwitchLink(r.chain, r.link, false);
            --poweredLinkCount;
            for (oxPhysRagDollChainKey& k : chainKeys)
                if (k.chain == r.chain && k.link == r.link) k.flags &= ~1u;
        }
    }
}

void oxPhysControllerRagDoll::CaptureSetup(kit::World* world, oxPhysRagDollSetup& s) const {
    // Starts from an empty setup, so a reused one keeps nothing from an earlier capture.
    s = oxPhysRagDollSetup{};
    s.inWorld = IsInWorld(world) ? 1 : 0;
    s.withConstraints = IsSystemInWorld() ? 1 : 0;
    s.driveMode = driveMode;
    s.motorPreset = motorPreset;
    if (system) {
        for (int32_t i = 0; i < system->GetBodyCount(); ++i) {
            const kit::Body* b = system->GetBody(i);
            // Bodies without a name are not recorded. The others are recorded by index, so the
            // setup fits a system with the same body order.
            if (!b || system->GetBodyHash(i) == 0) continue;
            const uint32_t motion = b->GetMotionType();
            if (motion == kit::kMotionFixed) s.motionChanges.push_back({static_cast<uint16_t>(i), 1});
            if (motion == kit::kMotionKeyframed) s.motionChanges.push_back({static_cast<uint16_t>(i), 2});
        }
    }
    const float* p = g_RagDollMotorPresets[std::clamp(motorPreset, 0, kRagDollPresetCount - 1)];
    for (const oxPhysRagDollChainKey& k : chainKeys) {
        if (k.link == kRagDollChainKey || k.link == kRagDollNoLink) continue;
        const kit::ChainMotor* m = chains[k.chain].instance->GetMotor(k.link, 0);
        if (!m) continue;
        // An exact comparison works because SelectMotorPreset computed the force from the same
        // numbers in the same order; an untouched motor matches to the last bit. Changing one
        // formula without the other would report all links as changed.
        if (m->maxForce != m->tau / p[3] * p[8]) s.forceChanges.push_back({k.chain, k.link, m->maxForce});
    }
    // Just the released links are stored, since ApplySetup powers all the others.
    if (driveMode == 1 && s.withConstraints) {
        for (const oxPhysRagDollChainKey& k : chainKeys)
            if (k.link != kRagDollChainKey && k.link != kRagDollNoLink && !(k.flags & 1))
                s.releasedLinks.push_back({k.chain, k.link});
    }
}

// ---- Safe collision restore ----------------------------------------------------------------------------

namespace {

// Two world objects are the same party when they share a controller, or are one object when neither has one.
bool RagSameObject(const kit::WorldObject* a, const kit::WorldObject* b) {
    const uint64_t ca = a ? a->GetProperty(kPhysPropertyController) : 0;
    const uint64_t cb = b ? b->GetProperty(kPhysPropertyController) : 0;
    // An object with a controller and one without are never the same party, and two without one
    // must be the same object.
    if (ca || cb) return ca && ca == cb;
    return a == b;
}

// Copies the points out, so they can be worked through after the closest-point query has returned.
class RagAllPoints : public kit::CdPointCollector {
  public:
    void AddPoint(const kit::CdPoint& point) override { points.push_back(point); }
    std::vector<kit::CdPoint> points;
};

Vec4 RagUnitFromTo(const Vec4& from, const Vec4& to) {
    const Vec4 d{to.x - from.x, to.y - from.y, to.z - from.z, 0};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Points that nearly coincide give a zero vector, whose dot product is 0; the tests for > 0
    // then count it as not accepted.
    return length > 1e-12f ? Vec4{d.x / length, d.y / length, d.z / length, 0} : Vec4{0, 0, 0, 0};
}

float RagDot(const Vec4& a, const kit::Vector4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

}  // namespace

void oxPhysSafeCollisionRestoreListener::AddBody(Record& record, kit::WorldObject* body, bool accept,
                                                 bool reject) {
    // Bit 0 means accepted, bit 1 refused. Bits add up over several points: a body accepted at one
    // and refused at another holds 3, and the refusal stays.
    const uint32_t bits = (reject ? 2u : 0u) | (accept ? 1u : 0u);
    for (int32_t i = 0; i < record.bodyCount; ++i) {
        if (record.bodies[i].body == body) {
            record.bodies[i].flags |= bits;
            return;
        }
    }
    // When the list is full a new body is ignored; its contacts are then answered like those of a
    // body that was not recorded.
    if (record.bodyCount >= kBodies) return;
    record.bodies[record.bodyCount++] = {body, bits};
}

void oxPhysSafeCollisionRestoreListener::Register(kit::WorldObject* other, kit::WorldObject* body,
                                                  bool accept, bool reject) {
    // The attach body is left out, so its contacts are not judged here.
    if (controller && controller->BodyOf(controller->attachHash) == body) return;
    for (int32_t i = 0; i < recordCount; ++i) {
        // Objects of one controller share a record, so several bodies of the same opponent take
        // one place.
        if (RagSameObject(records[i].other, other)) {
            AddBody(records[i], body, accept, reject);
            return;
        }
    }
    if (recordCount >= kRecords) return;
    Record& r = records[recordCount++];
    // The place may still hold a record that DropUntouchedRecords left behind, so it is emptied
    // before use.
    r = Record{};
    r.other = other;
    AddBody(r, body, accept, reject);
}

bool oxPhysSafeCollisionRestoreListener::OnContactPointAdded(oxPhysCollisionInfo& info) {
    // A pair without a record gets true. A recorded body gets true just for flags 1, accepted and
    // nowhere refused; 0, 2 and 3 give false. Flags 0 come from a chain walk that found the body
    // on the wrong side.
    for (int32_t i = 0; i < recordCount; ++i) {
        Record& r = records[i];
        if (!RagSameObject(r.other, info.other)) continue;
        for (int32_t k = 0; k < r.bodyCount; ++k) {
            if (r.bodies[k].body != info.object) continue;
            // The mark is set even when the answer is false: the two still touch, so the record
            // must outlive this step.
            r.flags |= 1;
            return r.bodies[k].flags == 1;
        }
        return true;
    }
    return true;
}

void oxPhysSafeCollisionRestoreListener::ClearTouchedMarks() {
    for (int32_t i = 0; i < recordCount; ++i)
        records[i].flags &= ~1u;
}

void oxPhysSafeCollisionRestoreListener::DropUntouchedRecords() {
    int32_t kept = 0;
    // Moves the kept records down in place. kept never runs ahead of i, so no record is
    // overwritten before it is read.
    for (int32_t i = 0; i < recordCount; ++i)
        if (records[i].flags & 1) records[kept++] = records[i];
    recordCount = kept;
}

void oxPhysSafeCollisionRestoreListener::Clear() {
    // Empties the whole array but keeps the controller and the speed limits.
    for (Record& r : records)
        r = Record{};
    recordCount = 0;
}

bool IsSafeCollisionRestoreRegistered(const oxPhysControllerRagDoll& ragdoll) {
    return ragdoll.HasListener(&ragdoll.safeRestore);
}

void UnregisterSafeCollisionRestore(oxPhysControllerRagDoll& ragdoll) {
    if (IsSafeCollisionRestoreRegistered(ragdoll)) ragdoll.RemoveListener(&ragdoll.safeRestore);
}

namespace {

// Walks a chain from entity k on, then its child chains from their entity 1.
void RagWalkChain(oxPhysSafeCollisionRestoreListener& l, const oxPhysRagDollChain& chain, int32_t k,
                  kit::WorldObject* other, bool reject, const kit::CdPoint& point, int32_t depth) {
    // Ends the recursion should child chains lead back to a chain above them.
    if (depth > 64) return;
    const kit::PoweredChain* c = chain.instance;
    const Vec4 position = PhysFromKit(point.position, 1);
    for (int32_t j = k; j < c->GetEntityCount(); ++j) {
        kit::Body* e = c->GetEntity(j);
        // If the starting body was refused, all bodies behind it are refused too. Otherwise each
        // is judged by itself: accepted when it lies on the side of the contact the normal points
        // to, and entered without a bit when it does not.
        if (reject) {
            l.Register(other, e, false, true);
        } else {
            const Vec4 d = RagUnitFromTo(position, PhysFromKit(e->GetPosition(), 1));
            l.Register(other, e, RagDot(d, point.normal) > 0, false);
        }
    }
    // Entity 0 of a child chain is the last entity of this one and has been handled, so the walk
    // goes on at 1.
    for (const oxPhysRagDollChain* child : chain.children)
        RagWalkChain(l, *child, 1, other, reject, point, depth + 1);
}

}  // namespace

void RegisterSafeCollisionRestore(oxPhysControllerRagDoll& r) {
    // While registered, the records belong to contacts under way and are not rebuilt. Update drops
    // them as the contacts end.
    if (IsSafeCollisionRestoreRegistered(r)) return;
    oxPhysSafeCollisionRestoreListener& l = r.safeRestore;
    l.Clear();
    l.controller = &r;
    kit::Body* attach = r.BodyOf(r.attachHash);
    Mat44 attachTransform;
    r.GetBodyTransform(attachTransform, r.attachHash);
    const Vec4 p = attachTransform.r[3];
    // The bone records' bodies (a body without a shape has none and is no bone).
    for (const oxPhysRagDollBone& bone : r.bones) {
        kit::Body* body = bone.body;
        // The attach body is the reference the others are judged by, so it is not tested against
        // itself.
        if (!body || body == attach || !body->GetWorld()) continue;
        RagAllPoints points;
        body->GetWorld()->GetClosestPoints(*body, 0.01f, points);
        for (const kit::CdPoint& point : points.points) {
            if (!point.object || point.object->GetKind() != kit::WorldObject::Kind::kBody) continue;
            // Accepted when the attach body is on the side the normal points to. For a point at
            // the origin with normal (0, 1, 0), an attach body at (0, 2, 0) gives 1 and is
            // accepted; at (0, -2, 0) it gives -1 and is refused.
            const Vec4 d = RagUnitFromTo(PhysFromKit(point.position, 1), p);
            const bool accept = RagDot(d, point.normal) > 0;
            l.Register(point.object, body, accept, !accept);
            for (const oxPhysRagDollChain& chain : r.chains) {
                const kit::PoweredChain* c = chain.instance;
                for (int32_t k = 0; k < c->GetEntityCount(); ++k) {
                    if (c->GetEntity(k) != body) continue;
                    // The bodies further along from the touching one get their verdict now, before
                    // they touch anything. The touching body itself was registered above, so the
                    // walk starts one further.
                    RagWalkChain(l, chain, k + 1, point.object, !accept, point, 0);
                    break;
                }
            }
        }
    }
    // Added last, when the records are complete, so no contact is judged against a half-filled
    // list.
    r.AddListener(&l);
}

// ---- Joint-limit tuning
// ------------------------------------------------------------------------------------

namespace {

// Radians added to a pushed limit per update: opening planeMin from 0 to -pi/2 takes about 1571
// updates, whatever the length of the step.
constexpr float kRagTuningStep = 0.001f;
// Limit impulses up to this size count as not pushed, so solver noise does not keep the limits
// opening.
constexpr float kRagTuningPushed = 0.0001f;
// Time without any opening after which the limits count as found, in the unit of the step time.
constexpr float kRagTuningHold = 2.0f;
constexpr float kRagHalfPi = 1.57079633f;
constexpr float kRagPi = 3.14159265f;

// Opens the limits the solver still pushes against by one step; true when none needed it.
bool RagOpenLimits(kit::Constraint& c) {
    kit::RagdollLimits l;
    float cone = 0, plane = 0, twist = 0;
    // A joint that cannot give its limits or impulses counts as done; otherwise it would hold up
    // the tuning for good.
    if (!c.GetRagdollLimits(l) || !c.GetRagdollLimitImpulses(cone, plane, twist)) return true;
    bool done = true;
    if (std::fabs(cone) > kRagTuningPushed) {
        // The cone is symmetric here: it widens on every side.
        done = done && l.coneAngle >= kRagPi;
        // A limit still short of its bound makes the joint not done. One that has reached it
        // counts as done even while pushed, so the tuning can end.
        l.coneAngle = std::min(kRagPi, l.coneAngle + kRagTuningStep);
    }
    if (std::fabs(plane) > kRagTuningPushed) {
        // The sign tells which end is pushed. An impulse of 0.5 with planeMin at -0.2 moves it to
        // -0.201 and reports not done; a negative one raises planeMax in the same way.
        if (plane >= 0) {
            done = done && !(l.planeMin > -kRagHalfPi);
            l.planeMin = std::max(-kRagHalfPi, l.planeMin - kRagTuningStep);
        } else {
            done = done && !(l.planeMax < kRagHalfPi);
            l.planeMax = std::min(kRagHalfPi, l.planeMax + kRagTuningStep);
        }
    }
    if (std::fabs(twist) > kRagTuningPushed) {
        if (twist >= 0) {
            done = done && !(l.twistMin > -kRagHalfPi);
            l.twistMin = std::max(-kRagHalfPi, l.twistMin - kRagTuningStep);
        } else {
            done = done && !(l.twistMax < kRagHalfPi);
            l.twistMax = std::min(kRagHalfPi, l.twistMax + kRagTuningStep);
        }
    }
    c.SetRagdollLimits(l);
    return done;
}

}  // namespace

void ReattachReferenceObject(oxPhysController* object, oxPhysControllerRagDoll& ragdoll) {
    ragdoll.referenceObject = object;
}

void BeginLimitTuning(oxPhysControllerRagDoll& r, bool closeLimits) {
    // The saving and switching happen just once. A second call during tuning must not store the
    // tuning's own values as the ones to return to; it merely starts the opening and the waiting
    // time again.
    if (!r.tuningActive) {
        r.savedFlags = r.ragdollFlags;
        r.savedDriveMode = r.driveMode;
        r.savedReferenceObject = r.referenceObject;
        // Mode 0 with all records flagged lets PoseDrive pull each body to its target by velocity,
        // without the motors.
        r.driveMode = 0;
        for (oxPhysRagDollBone& b : r.bones)
            b.driveFlag = 1;
        r.ragdollFlags |= 0x3;
        if (r.poweredLinkCount > 0) r.ReleaseAllChains();
        if (r.referenceObject) {
            // Cleared so that the reference object no longer leads the ragdoll; the saved pointer
            // is put back by EndLimitTuning.
            r.referenceObject = nullptr;
            r.RestoreBodyMotionType(r.rootHash, false);
        }
        r.SetBodyLinearVelocity({0, 0, 0, 0}, 0, 1);
        r.SetBodyAngularVelocity({0, 0, 0, 0}, 0, 1);
        r.SetBodyMotionType(kPhysMotionKeyframed, 0, true);
        if (closeLimits && r.system) {
            for (int32_t i = 0; i < r.system->GetConstraintCount(); ++i) {
                kit::Constraint* c = r.system->GetConstraint(i);
                // Replaces the joint's limits by the default ones, from which RagOpenLimits widens
                // them as far as the pose demands.
                if (RagIsJoint(c)) c->SetRagdollLimits(kit::RagdollLimits{});
            }
        }
        // Stored before tuning is marked active. From then on GetAnchorTransform returns this
        // fixed place, so the ragdoll does not wander while its limits are adjusted.
        r.GetTransform(r.tuningTransform);
        r.tuningActive = 1;
    }
    r.limitsOpening = 1;
    r.tuningHoldTime = 0;
}

bool TickLimitTuning(oxPhysControllerRagDoll& r, float step) {
    // True means that there is nothing left to open, which also holds when no tuning runs.
    if (!r.tuningActive) return true;
    if (r.limitsOpening && r.system && r.system->GetConstraintCount() > 0) {
        bool done = true;
        for (int32_t i = 0; i < r.system->GetConstraintCount(); ++i) {
            kit::Constraint* c = r.system->GetConstraint(i);
            // The call stands on the left of && on purpose: the other way round, the first joint
            // that is not done would keep the rest from being opened in this update.
            if (RagIsJoint(c)) done = RagOpenLimits(*c) && done;
        }
        if (!done) {
            // Any limit that opens restarts the wait, so the two seconds must pass without a
            // break: about 120 updates at 60 per second.
            r.tuningHoldTime = 0;
            return false;
        }
        r.tuningHoldTime += step;
        if (r.tuningHoldTime < kRagTuningHold) return false;
    }
    r.limitsOpening = 0;
    return true;
}

void EndLimitTuning(oxPhysControllerRagDoll& r) {
    // Without this test a stray call would write back saved values that no tuning has set.
    if (!r.tuningActive) return;
    r.RestoreBodyMotionType(0, true);
    if (r.savedReferenceObject) ReattachReferenceObject(r.savedReferenceObject, r);
    // Just the two bits that BeginLimitTuning sets are taken back, and only where they were clear
    // before; other flag bits changed meanwhile are kept.
    if (!(r.savedFlags & 0x1)) r.ragdollFlags &= ~0x1u;
    if (!(r.savedFlags & 0x2)) r.ragdollFlags &= ~0x2u;
    r.driveMode = r.savedDriveMode;
    for (oxPhysRagDollBone& b : r.bones)
        b.driveFlag = 0;
    r.tuningActive = 0;
    r.limitsOpening = 0;
}

// ---- Export
// -------------------------------------------------------------------------------------------------

namespace {

// A small XML writer: elements with attributes in the order given, empty elements closed in place.
class RagXmlWriter {
  public:
    // The parent's start tag is finished first, then the indent is taken before the name goes on
    // the stack: two spaces for each element already open.
    void Open(const char* name) {
        CloseStart();
        Indent();
        text_ += '<';
        text_ += name;
        stack_.push_back(name);
        startOpen_ = true;
        hasChildren_.push_back(false);
    }
    // Must be called right after Open, before any text or child, because it appends to a start tag
    // that is still open. Quotes, ampersands and < are escaped, which is what a double-quoted
    // value needs.
    void Attribute(const char* name, const char* value) {
        text_ += ' ';
        text_ += name;
        text_ += "=\"";
        for (const char* p = value; *p; ++p) {
            if (*p == '"') {
                text_ += "&quot;";
            } else if (*p == '&') {
                text_ += "&amp;";
            } else if (*p == '<') {
                text_ += "&lt;";
            } else {
                text_ += *p;
            }
        }
        text_ += '"';
    }
    void Text(const char* value) {
        // Set before CloseStart so that no line break follows the start tag, giving
        // <Type>RAGDOLL</Type> on one line. The value is written as it is, so it must hold no
        // markup characters.
        textOnly_ = true;
        CloseStart();
        text_ += value;
    }
    void Close() {
        const std::string name = stack_.back();
        stack_.pop_back();
        const bool children = hasChildren_.back();
        hasChildren_.pop_back();
        // An element whose start tag is still open got neither text nor children and is closed in
        // place. Otherwise the indent, taken after the name left the stack, lines the end tag up
        // with its start.
        if (startOpen_) {
            text_ += "/>\n";
            startOpen_ = false;
        } else {
            if (children && !textOnly_) Indent();
            text_ += "</" + name + ">\n";
        }
        // The element that held text is finished; its parent goes back to one child per line.
        textOnly_ = false;
    }
    const std::string& Result() const { return text_; }

  private:
    void CloseStart() {
        // Runs before Open pushes the new element, so the top of the stack is the parent.
        if (!hasChildren_.empty()) hasChildren_.back() = true;
        if (startOpen_) {
            text_ += '>';
            startOpen_ = false;
            if (!textOnly_) text_ += '\n';
        }
    }
    void Indent() { text_.append(2 * stack_.size(), ' '); }
    std::string text_;
    std::vector<std::string> stack_;
    std::vector<bool> hasChildren_;
    bool startOpen_ = false;
    bool textOnly_ = false;
};

void RagFloatAttribute(RagXmlWriter& x, const char* name, float value) {
    char buffer[128];
    // Six decimals, so 0.1 becomes 0.100000. Even the largest float needs fewer than 50 characters
    // in this form, so the buffer holds it.
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
    x.Attribute(name, buffer);
}

void RagHashAttribute(RagXmlWriter& x, const char* name, uint64_t value) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%" PRIu64, value);
    x.Attribute(name, buffer);
}

void RagAxes(RagXmlWriter& x, const char* body, const kit::RagdollFrame& frame) {
    x.Open(body);
    x.Open("Plane");
    RagFloatAttribute(x, "x", frame.plane.x);
    RagFloatAttribute(x, "y", frame.plane.y);
    RagFloatAttribute(x, "z", frame.plane.z);
    x.Close();
    x.Open("Twist");
    RagFloatAttribute(x, "x", frame.twist.x);
    RagFloatAttribute(x, "y", frame.twist.y);
    RagFloatAttribute(x, "z", frame.twist.z);
    x.Close();
    x.Close();
}

// Only joints that are directly ragdoll joints are written (a breakable one is not).
bool RagExported(const kit::Constraint* c) {
    return RagIsJoint(c) && !c->IsBreakable();
}

}  // namespace

std::string MechanismOverloadText(const oxPhysControllerRagDoll& r) {
    // Empty text means there is nothing to export. A system whose constraints are all left out
    // still gives the outer element, with a count of 0.
    if (!r.system || r.system->GetConstraintCount() == 0) return std::string();
    RagXmlWriter x;
    x.Open("MechanismOverload");
    RagHashAttribute(x, "hashcode", r.system->GetHash());
    int32_t count = 0;
    // Counted in a pass of its own because the number is an attribute and has to be written before
    // the first child. Both passes use RagExported, so the number matches the elements that
    // follow.
    for (int32_t i = 0; i < r.system->GetConstraintCount(); ++i)
        count += RagExported(r.system->GetConstraint(i)) ? 1 : 0;
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%d", count);
    x.Attribute("nb_constraints_overload", buffer);
    for (int32_t i = 0; i < r.system->GetConstraintCount(); ++i) {
        const kit::Constraint* c = r.system->GetConstraint(i);
        if (!RagExported(c)) continue;
        kit::RagdollLimits l;
        kit::RagdollFrame a, b;
        c->GetRagdollLimits(l);
        c->GetRagdollFrames(a, b);
        x.Open("Constraint");
        RagHashAttribute(x, "hashcode_local", r.system->GetConstraintHash(i));
        x.Open("Type");
        x.Text("RAGDOLL");
        x.Close();
        x.Open("DofLimiters");
        RagFloatAttribute(x, "angle_min", l.planeMin);
        RagFloatAttribute(x, "angle_max", l.planeMax);
        RagFloatAttribute(x, "angle_cone", l.coneAngle);
        RagFloatAttribute(x, "twist_min", l.twistMin);
        RagFloatAttribute(x, "twist_max", l.twistMax);
        x.Close();
        RagAxes(x, "BodyA", a);
        RagAxes(x, "BodyB", b);
        x.Close();
    }
    x.Close();
    return x.Result();
}

bool ExportMechanismOverload(const oxPhysControllerRagDoll& r, const char* path) {
    const std::string text = MechanismOverloadText(r);
    // Nothing to save is not an error, and no file is created for it.
    if (text.empty() || !path) return true;
    // Opened in binary so the line ends are written the same on each platform.
    FILE* file = std::fopen(path, "wb");
    const bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Closed even after a short write. Its result counts too, because buffered data may reach the
    // disk only here and fail then.
    const bool closed = file && std::fclose(file) == 0;
    if (!written || !closed) g_oxPhys.Error("Ragdoll: the tuned limits could not be saved to %s\n", path);
    // The result is true even when saving failed; the log line is the one sign of it.
    return true;
}
