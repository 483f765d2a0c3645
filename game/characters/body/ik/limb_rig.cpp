/*
 * Keeps a body's limbs in a linked list and runs its IK pass on a local pose. Read creates the
 * limbs from bone ids, and Bind must then resolve them against a skeleton before SolveBody can use
 * them. SolveBody plans procedural steps when a step phase is set, places the feet, shifts the
 * pelvis to suit, lets a listener correct it, and writes it back before the limbs are updated. The
 * step phase, step weight and pelvis inputs last for one pass, so whoever drives the rig sets them
 * again for each frame.
 */
#include "game/characters/body/ik/limb_rig.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/body/ik/ik_maths.h"
#include "game/characters/body/maths/body_maths.h"

namespace {

using namespace ik;

constexpr float kPitchPerUnit = 0.6283185f;  // 36 degrees
constexpr float kYawPerUnit = 0.9424779f;    // 54 degrees
// Used twice: as the largest lean in radians, and as the share of the legs' extra horizontal
// distance that becomes pelvis drop.
constexpr float kLeanLimit = 0.19f;
constexpr float kMaxDrop = -0.12f;
constexpr float kStepsPerMetre = 2.479974f;
constexpr int32_t kMaxUncappedSteps = 5;
const Vec4 kUp = {0, 1, 0, 0};

float HorizontalDistance(const Vec4& a, const Vec4& b) {
    const Vec4 d = Sub3(a, b);
    // Rounding can make the difference slightly negative for points almost above each other; the
    // clamp keeps the square root defined.
    return std::sqrt(std::max(0.0f, Vec4DotXYZ(d, d) - d.y * d.y));
}

// The local transform that gives a bone the model-space transform under its parent's.
void ToLocal(oxAnmTransform& local, const oxAnmTransform& model, const oxAnmTransform& parent) {
    local.rotation = QuatNormalizedCopy(QuatMul(model.rotation, QuatConjugate(parent.rotation)));
    Vec4 t = RotateVectorByQuat(QuatConjugate(parent.rotation), Sub3(model.translation, parent.translation));
    t.w = local.translation.w;
    local.translation = t;
}

CIKLimb& DummyLimb() {
    static CIKLimb dummy;
    return dummy;
}

}  // namespace

// ---- Step plan ----------------------------------------------------------------------------------------

void CStepPlan::Init(const Mat44& reference, const Mat44& destination, bool aligned) {
    // The reference frame as seen from the destination. At progress 0 none of this motion is
    // applied and a foot stands in the destination frame; at 1 the whole translation is.
    const Mat44 relative = Mat44Mul(reference, Mat44InverseRigid(destination));
    motionRotation = MatrixRotation(relative);
    motionTranslation = {relative.r[3].x, relative.r[3].y, relative.r[3].z, 0.0f};
    // Slow at both ends: progress 0.25 gives eased 0.146 and easedRoot 0.383.
    eased = 0.5f - 0.5f * std::cos(progress * kIkPi);
    easedRoot = std::sqrt(eased);
    // Truncation after adding 1 keeps the count at 1 or more, so PlaceFoot can divide by it. A
    // motion of 1.0 gives 3.48, so 3 steps; one of 3.0 gives 8, cut to 5 unless aligned.
    stepCount = static_cast<int32_t>(Length3(motionTranslation) * kStepsPerMetre + 1.0f);
    if (stepCount > kMaxUncappedSteps && !aligned) stepCount = kMaxUncappedSteps;
    const float r = 1.0f / std::sqrt(2.0f);
    diagonal = {r, 0, r, 0};
    side = Vec4DotXYZ(Normalised3(motionTranslation), diagonal);
}

// Needs Init to have run and the plan's handle to hold this limb's model-space handle. Writes the
// limb's world-space target and its foot blend.
void CStepPlan::PlaceFoot(CIKLimb& limb, const Mat44& destination) {
    // Decides which of the two alternating schedules the leg follows. Limb ids 2 and 3 start with
    // opposite values and the later flips hit both alike, so the legs never share a schedule.
    bool parity = (limb.limbId != 2) != (leadFoot != 0);
    parity = parity != (side > 0.0f);
    if (stepCount == 1) parity = !parity;
    float liftPhase = 0.0f;
    const float g = StepLift(eased, stepCount, parity, &liftPhase);
    // Half a sine wave: 0 at both ends of a step and 1 midway, so lift and side arc vanish while
    // the foot is planted.
    const float lift = std::sin(liftPhase * kIkPi);
    const Quat qg = QuatScaleAngle(motionRotation, g);
    const Quat qe = QuatScaleAngle(motionRotation, eased);
    const Vec4 carried = Add3(RotateVectorByQuat(qe, handle.translation), Scale3(motionTranslation, eased));
    Vec4 stepped = Add3(RotateVectorByQuat(qg, handle.translation), Scale3(motionTranslation, g));
    const float distance = Length3(motionTranslation);
    // The peak is 15% of one step's length: a motion of 1.2 in 3 steps lifts the foot by 0.06.
    stepped.y += distance * 0.15f / static_cast<float>(stepCount) * lift;
    // A sideways arc, away from the other foot.
    const Vec4 u = distance > 0.0f ? Scale3(motionTranslation, 1.0f / distance) : motionTranslation;
    const Quat quarter = RotationAboutAxis(kUp, kIkPi * 0.5f);
    const Vec4 w = RotateVectorByQuat(quarter, u);
    const float c = Vec4DotXYZ(u, RotateVectorByQuat(quarter, diagonal));
    float sign = c >= 0.0f ? 1.0f : -1.0f;
    if (parity) sign = -sign;
    // The width depends on the heading: 0.125 at the peak for c = 0, nothing at |c| = 0.5, and
    // 0.0625 to the opposite side from 0.75 on.
    stepped = Add3(stepped, Scale3(w, (0.5f - std::min(std::fabs(c), 0.75f)) * sign * lift * 0.25f));
    const Quat rotation =
        QuatSlerp(QuatMul(handle.rotation, motionRotation), handle.rotation, (easedRoot + g) * 0.5f);
    // A partial weight mixes in the carried position, which slides along the eased motion without
    // lift. Rotation and foot blend don't take part.
    if (weight < 1.0f) stepped = Add3(Scale3(carried, 1.0f - weight), Scale3(stepped, weight));
    limb.targetPosition = TransformPoint(stepped, destination);
    limb.targetRotation = QuatNormalizedCopy(QuatMul(rotation, MatrixRotation(destination)));
    // 1 for a planted foot, falling to a floor of 0.5 once lift reaches 0.75.
    limb.footBlend = std::sqrt(std::max(1.0f - lift, 0.25f));
}

// ---- Rig ---------------------------------------------------------------------------------------------

void CLimbRig::Read(const oxXMBNode& node) {
    const oxXMBNode list = node.GetChildByName("limb_list");
    const int32_t count = list.GetArraySize();
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode element = list.GetArrayItem(i);
        const oxXMBNode bones = element.GetChildByName("Bone_list");
        const oxXMBNode first = bones.GetArraySize() > 0 ? bones.GetArrayItem(0) : oxXMBNode();
        const uint32_t ids[4] = {ReadXmbInt(first, "BoneOrigin", 0), ReadXmbInt(first, "BoneMiddle", 0),
                                 ReadXmbInt(first, "BoneEffector", 0), ReadXmbInt(first, "BoneHandle", 0)};
        CIKLimb* limb = AddLimb(ids, ReadXmbInt(first, "BoneAlternativeHandle", 0));
        if (!limb) {
            ++lostLimbs;
            continue;
        }
        limb->limbId = XmbReadInt(element, "Limb", -1);
        limb->side = XmbReadInt(element, "Side", 0) == 0 ? 1 : 0;
        limb->coneLimited = XmbReadInt(element, "ConeLimited", 0) != 0 ? 1 : 0;
        // Bind reads this value as an axis and overwrites it with a rotation, so each limb has to
        // be bound from this starting value.
        limb->restRotation = {1, 0, 0, 0};  // the reference axis, turned into a rotation at binding
        limb->coneAngle = kConeAngle;
    }
}

// The rig owns the limb until Clear or a failed binding deletes it. New limbs go to the front, so
// the list runs in reverse order of adding.
CIKLimb* CLimbRig::AddLimb(const uint32_t boneIds[4], uint32_t alternativeHandleId) {
    CIKLimb* limb = new (std::nothrow) CIKLimb();
    if (!limb) return nullptr;
    limb->next = firstLimb;
    if (firstLimb) firstLimb->previous = limb;
    firstLimb = limb;
    if (!lastLimb) lastLimb = limb;
    limb->originId = boneIds[0];
    limb->middleId = boneIds[1];
    limb->effectorId = boneIds[2];
    limb->handleId = boneIds[3];
    limb->currentHandleId = boneIds[3];
    limb->alternativeHandleId = alternativeHandleId;
    return limb;
}

// Only takes the limb out of the list and clears its links; deleting it is the caller's job, and a
// loop must fetch next beforehand.
void CLimbRig::Unlink(CIKLimb* limb) {
    if (limb->previous)
        limb->previous->next = limb->next;
    else
        firstLimb = limb->next;
    if (limb->next)
        limb->next->previous = limb->previous;
    else
        lastLimb = limb->previous;
    limb->previous = limb->next = nullptr;
}

void CLimbRig::Bind(void* ownerOfRig, const uint8_t* skeleton, uint32_t pelvisId) {
    owner = ownerOfRig;
    pelvisBone = -1;
    this->skeleton = skeleton;
    if (!skeleton) return;
    const oxAnmSkeleton s{skeleton};
    const int32_t* parents = s.Parents();
    const oxAnmTransform* rest = s.BindTransforms();
    pelvisBone = s.FindBoneIndex(pelvisId);
    for (CIKLimb* limb = firstLimb; limb;) {
        CIKLimb* next = limb->next;
        const int32_t bones[4] = {s.FindBoneIndex(limb->originId), s.FindBoneIndex(limb->middleId),
                                  s.FindBoneIndex(limb->effectorId), s.FindBoneIndex(limb->handleId)};
        // Index 0 is refused along with missing bones, because SetBones accepts only indices above
        // 0. A chain too long for SetBones also costs the limb its place.
        const bool found = bones[0] > 0 && bones[1] > 0 && bones[2] > 0 && bones[3] > 0;
        if (!found || !limb->SetBones(bones, parents, s.FindBoneIndex(limb->alternativeHandleId))) {
            Unlink(limb);
            delete limb;
            ++discardedLimbs;
            limb = next;
            continue;
        }
        // The rest rotation: the reference axis turned onto the direction of the origin bone.
        oxAnmTransform originModel, parentModel;
        ModelSpaceTransform(originModel, rest, parents, bones[0]);
        ModelSpaceTransform(parentModel, rest, parents, parents[bones[0]]);
        const Vec4 d = Vec4NormalizedCopy(Vec4Sub(originModel.translation, parentModel.translation));
        const Vec4 a = QuatAsVec4(limb->restRotation);
        const float c = Vec4Dot(a, d);
        // For an axis of +x and a bone direction of +y, c is 0, the angle a quarter turn and the
        // axis +z.
        const float angle = c >= 1.0f ? 0.0f : (c <= -1.0f ? kIkPi : std::acos(c));
        const Vec4 axis = Vec3Cross(a, d);
        limb->restRotation =
            Vec4DotXYZ(axis, axis) < 1e-12f ? Quat{0, 0, 0, 1} : RotationAboutAxis(axis, angle);
        limb->LoadChain(rest, parents);
        limb = next;
    }
}

CIKLimb* CLimbRig::FindLimb(int32_t limbId) {
    for (CIKLimb* limb = firstLimb; limb; limb = limb->next)
        if (limb->limbId == limbId) return limb;
    // Callers get a usable limb even for an unknown id. What they write then lands in one static
    // limb shared by all rigs, which is in no list and so is never updated.
    return &DummyLimb();
}

void CLimbRig::Clear() {
    while (firstLimb) {
        CIKLimb* limb = firstLimb;
        Unlink(limb);
        delete limb;
    }
}

int32_t CLimbRig::LimbCount() const {
    int32_t n = 0;
    for (const CIKLimb* limb = firstLimb; limb; limb = limb->next)
        ++n;
    return n;
}

void CLimbRig::StartAlignment(const Mat44& from, const Mat44& to, float progress, float weight) {
    referenceMatrix = from;
    // The negative sign tells SolveBody to use targetMatrix as the destination instead of the
    // root. A progress of 0 starts no stepping.
    stepPhase = -progress;
    targetMatrix = to;
    stepWeight = weight;
}

// Here q and t are the motion's rotation and translation, e its eased progress and s the root of
// that. pelvisDrop must already be known. The offset and lean factor are used up here; SolveBody
// clears the pitch and yaw inputs.
void CLimbRig::AdjustPelvis(oxAnmTransform& pelvis, const Quat& q, const Vec4& t, float e, float s) {
    // 1. Gameplay's pitch and yaw.
    pelvis.rotation =
        QuatMul(pelvis.rotation, RotationAboutAxis({1, 0, 0, 0}, pelvisPitchInput * kPitchPerUnit));
    pelvis.rotation = QuatMul(pelvis.rotation, RotationAboutAxis(kUp, pelvisYawInput * kYawPerUnit));
    // 2. The offset, eased in, lowering the pelvis by its length.
    pelvis.translation = Add3(pelvis.translation, Scale3(pelvisOffset, e));
    // An offset of (0.3, 0, 0.4) has length 0.5, so at e = 0.5 the pelvis moves by (0.15, 0, 0.2)
    // and sinks by 0.25.
    pelvis.translation.y -= Length3(pelvisOffset) * e;
    pelvisOffset = {0, 0, 0, 0};
    // 3. A lean into the motion, and back.
    const float distance = Length3(t);
    if (distance > 0.0f) {
        const Vec4 up = RotateVectorByQuat(pelvis.rotation, kUp);
        const float c = Vec4DotXYZ(Scale3(t, 1.0f / distance), up);
        float limit = kLeanLimit;
        if (c > std::sin(kLeanLimit)) limit = kLeanLimit - std::acos(std::min(c, 1.0f));
        if (limit > 0.0f) {
            const float amount = std::min(distance * 0.3f, limit);
            // Zero at e = 0 and e = 1. The sine changes sign near e = 0.63, so the body leans one
            // way and then the other, the second swing damped by the first factor.
            const float angle =
                (1.0f - e * e) * std::sin(2.0f * kIkPi * std::pow(e, 1.5f)) * amount * leanFactor;
            const Vec4 axis = Vec3Cross(t, kUp);
            // A vertical motion gives no horizontal axis to lean about.
            if (Vec4DotXYZ(axis, axis) > 0.0f)
                pelvis.rotation = QuatMul(pelvis.rotation, RotationAboutAxis(Normalised3(axis), angle));
        }
    }
    leanFactor = 1.0f;
    // 4. Carried along the eased motion.
    const Quat carry = QuatSlerp(q, {0, 0, 0, 1}, e);
    pelvis.translation = Add3(RotateVectorByQuat(carry, pelvis.translation), Scale3(t, e));
    // 5. The drop that lets the legs reach their planted feet.
    if (pelvisDrop != 0.0f) {
        // pelvisDrop is a positive distance: 0.25 lowers the pelvis by 0.0475, and from about 0.63
        // on the fall stays at 0.12.
        const float drop = std::max(pelvisDrop * -kLeanLimit, kMaxDrop);
        pelvis.translation.y += drop;
        appliedPelvisDrop = drop;
    }
    // 6. The rotation follows the motion's, eased out.
    pelvis.rotation = QuatNormalizedCopy(QuatSlerp(QuatMul(pelvis.rotation, q), pelvis.rotation, s));
    pelvis.translation.w = 0.0f;
}

bool CLimbRig::SolveBody(const Mat44& root, oxAnmTransform* local, const int32_t* parents, float dt) {
    const bool hasPelvis = pelvisBone > 0 && local && parents;
    oxAnmTransform pelvis;
    if (hasPelvis) ModelSpaceTransform(pelvis, local, parents, pelvisBone);
    // Kept for the comparison after the listener has run, which decides whether the pelvis is
    // written back.
    const oxAnmTransform pelvisBefore = pelvis;
    Mat44 destination = root;
    bool aligned = false;
    float phase = stepPhase;
    if (phase < 0.0f) {
        phase = -phase;
        aligned = true;
        destination = targetMatrix;
    }
    bool stepped = false;
    if (phase > 0.0f) {
        // Takes the root's height, so that with the root as destination the planned motion holds
        // no climb or fall between the two positions.
        referenceMatrix.r[3].y = root.r[3].y;
        Mat44 inverse;
        if (!Mat44Inverse(destination, inverse)) inverse = Mat44InverseRigid(destination);
        for (CIKLimb* limb = firstLimb; limb; limb = limb->next) {
            // Only idle limbs are drafted into stepping; one that already follows another target
            // keeps it.
            if (limb->state != kLimbNone || limb->requestedState != kLimbNone) continue;
            if (limb->limbId == 0 || limb->limbId == 1) continue;  // arms never step
            limb->state = limb->requestedState = kLimbStep;
            limb->stepActive = 1;
            oxAnmTransform h;
            ModelSpaceTransform(h, local, parents, limb->currentHandle);
            limb->targetPosition = TransformPoint(h.translation, destination);
            limb->targetRotation = QuatNormalizedCopy(QuatMul(h.rotation, MatrixRotation(destination)));
        }
        CStepPlan plan;
        plan.progress = phase;
        plan.leadFoot = leadFoot != 0 ? 1 : 0;
        plan.weight = stepWeight;
        plan.Init(referenceMatrix, destination, aligned);
        // Consumed now, so the next pass steps only if a phase is set again.
        stepPhase = 0.0f;
        stepWeight = 1.0f;
        stepped = true;
        Quat q = plan.motionRotation;
        // Both signs mean the same rotation; a non-negative w makes the scaled and blended turns
        // take the shorter way.
        if (q.w <= 0.0f) q = QuatNegate(q);
        const Quat easedRotation = QuatScaleAngle(q, plan.eased);
        const Vec4 easedTranslation = Scale3(plan.motionTranslation, plan.eased);
        if (hasPelvis) {
            // Without a stepping leg the pelvis keeps its height: the drop starts at 0.
            pelvisDrop = 0.0f;
            for (CIKLimb* limb = firstLimb; limb; limb = limb->next) {
                if (limb->GetState() != kLimbStep) continue;
                oxAnmTransform o;
                ModelSpaceTransform(plan.handle, local, parents, limb->currentHandle);
                ModelSpaceTransform(o, local, parents, limb->origin);
                plan.PlaceFoot(*limb, destination);
                // The planted foot in the body's frame, the eased motion taken back.
                const Vec4 inBody = TransformPoint(limb->targetPosition, inverse);
                const Vec4 foot =
                    RotateVectorByQuat(QuatConjugate(easedRotation), Sub3(inBody, easedTranslation));
                const float a = HorizontalDistance(o.translation, plan.handle.translation);
                const float b = HorizontalDistance(o.translation, foot);
                // Keeps the largest growth in horizontal distance from limb origin to foot: 0.10
                // before and 0.35 after gives 0.25. Feet that come closer don't count.
                if (b - a > pelvisDrop) pelvisDrop = b - a;
            }
            AdjustPelvis(pelvis, q, plan.motionTranslation, plan.eased, plan.easedRoot);
            if (aligned) {
                // Shown through R, the body must stand at the target.
                Mat44 p = MatrixFromQuatPos(pelvis.rotation, pelvis.translation);
                // The pelvis was worked out in the destination's frame but will be displayed
                // through the root, so the root's inverse is appended to cancel it.
                p = Mat44Mul(Mat44Mul(p, destination), Mat44InverseRigid(root));
                Quat r = MatrixRotation(p);
                if (QuatDot(r, pelvis.rotation) < 0.0f) r = QuatNegate(r);
                pelvis.rotation = r;
                pelvis.translation = {p.r[3].x, p.r[3].y, p.r[3].z, 0.0f};
            }
        }
    }
    // 4. The pending corrections, every frame.
    const bool pending = pendingPelvisTranslation.x != 0.0f || pendingPelvisTranslation.y != 0.0f ||
                         pendingPelvisTranslation.z != 0.0f || pendingPelvisRotation.w != 1.0f;
    bool touched = stepped || (hasPelvis && pending);
    if (hasPelvis) {
        pelvis.rotation = QuatNormalizedCopy(QuatMul(pelvis.rotation, pendingPelvisRotation));
        pelvis.translation = Add3(pelvis.translation, pendingPelvisTranslation);
    }
    pelvisPitchInput = pelvisYawInput = 0.0f;
    pendingPelvisRotation = {0, 0, 0, 1};
    pendingPelvisTranslation = {0, 0, 0, 0};

    // 5 to 7. The listener sees every running limb, then the pelvis.
    CIKListener& observer = listener ? *listener : DefaultIKListener();
    // A listener set on the rig is not armed here. The default one is shared and goes idle in
    // ApplyToRoot, so it is armed anew for each pass that needs it.
    if (!listener && (stepped || legTracking)) observer.Arm();
    for (CIKLimb* limb = firstLimb; limb; limb = limb->next) {
        if (limb->state == kLimbNone && limb->requestedState == kLimbNone) continue;
        // The chain is loaded first so that the callback and the listener work from this frame's
        // pose, still without the pelvis change.
        limb->LoadChain(local, parents);
        if (limb->callback) limb->callback->Target(*limb, root);
        limb->inListener = 1;
        observer.RecordLimb(*limb, root);
    }
    observer.ApplyToRoot(pelvis, root);
    // An unchanged pelvis leaves the pose alone. A changed one must be stored before the limb
    // updates, since they compose their chains from the local pose.
    if (hasPelvis && std::memcmp(&pelvis, &pelvisBefore, sizeof pelvis) != 0) {
        oxAnmTransform parent;
        ModelSpaceTransform(parent, local, parents, parents[pelvisBone]);
        ToLocal(local[pelvisBone], pelvis, parent);
        touched = true;
    }
    // 8. Every limb's update on the pose.
    for (CIKLimb* limb = firstLimb; limb; limb = limb->next) {
        touched = touched || limb->GetState() != kLimbNone;
        // Limbs without a state are updated too, because a fade-out runs while the state is 0.
        limb->Update(local, parents, root, dt);
        limb->inListener = 0;
    }
    return touched;
}
