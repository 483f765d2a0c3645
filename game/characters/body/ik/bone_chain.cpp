/*
 * Bends a limb of an animated skeleton so that its handle bone meets a world-space target, and
 * writes the result into the local bone transforms. SetBones finds the chain from the handle up to
 * the root; Update then loads it into model space, settles the target by the limb's state, solves
 * the joints, may slide the handle over the gap left, and reloads. Solving and measuring read the
 * model-space copies in `keys`, so LoadChain has to come first. A listener gathers limbs whose
 * goals are out of reach and can lower the pelvis for them. StepLift separately times alternating
 * steps.
 */
#include "game/characters/body/ik/bone_chain.h"

#include <algorithm>
#include <cmath>

#include "game/characters/body/ik/ik_maths.h"
#include "game/characters/body/maths/body_maths.h"

namespace {

using namespace ik;

const oxAnmTransform kIdentityTransform = {{0, 0, 0, 1}, {0, 0, 0, 0}, {1, 1, 1, 0}};
const Vec4 kWorldUp = {0, 1, 0, 0};

float Clamp01(float x) {
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

// Accepts finite quaternions whose length is within 0.000025 of 1, so a length of 1.0001 is
// already refused.
bool RotationValid(const Quat& q) {
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w))
        return false;
    const float length = std::sqrt(QuatDot(q, q));
    return std::fabs(length - 1.0f) <= 0.000025f;
}

// The default stepping callback: its reference is the world up, copied again on every use.
class CDefaultLimbCallback final : public CIKLimbCallback {
  public:
    // Pulls a goal that is out of reach back into it by shortening its horizontal part while
    // keeping its height. With a reach of 5 and a goal at (8, 3, 0) from the origin, the
    // horizontal part becomes sqrt(25 - 9) = 4 and the goal moves to (4, 3, 0). A goal within
    // reach, or straight above or below the origin, leaves the target as it was.
    void Target(CIKLimb& limb, const Mat44& root) override {
        reference_ = kWorldUp;
        limb.UpdateTargetFrame(root);
        Quat goalRotation;
        Vec4 goal;
        limb.GetTargetInLimbFrame(goalRotation, goal);
        const float reach = limb.MaxReach();
        const Vec4 origin = limb.Key(0).translation;
        const Vec4 v = Sub3(goal, origin);
        if (Length3(v) <= reach) return;
        const Vec4 along = Scale3(reference_, Vec4DotXYZ(v, reference_));
        const Vec4 rest = Sub3(v, along);
        const float restLength = Length3(rest);
        if (restLength <= 0.0f) return;
        // The cap keeps the square root below from going negative: a vertical part longer than the
        // reach leaves no horizontal part.
        const float alongSq = std::min(Vec4DotXYZ(along, along), reach * reach);
        const Vec4 moved = Add3(along, Scale3(rest, std::sqrt(reach * reach - alongSq) / restLength));
        // The reach was measured to the effector's goal, but the target belongs to the handle, so
        // the distance between the two is added back before going to world space.
        const Vec4 handleFromGoal = Sub3(limb.workingPosition, goal);
        limb.targetPosition = TransformPoint(Add3(Add3(origin, moved), handleFromGoal), root);
    }

  private:
    Vec4 reference_ = kWorldUp;
};

}  // namespace

// Takes the child from its parent's space into the space the parent is given in. The products run
// child first, then parent, and swapping them would turn the child about the wrong frame. Scale is
// not inherited: the parent's scale touches neither the child's scale nor its translation.
void ComposeTransform(oxAnmTransform& child, const oxAnmTransform& parent) {
    child.rotation = QuatMul(child.rotation, parent.rotation);
    const Vec4 moved = RotateVectorByQuat(parent.rotation, child.translation);
    child.translation = {parent.translation.x + moved.x, parent.translation.y + moved.y,
                         parent.translation.z + moved.z, 0.0f};
    child.scale.w = 0.0f;
}

// Collects the bones from `bone` up to its root, then composes them back down from the root. The
// result is the identity for a null table, a negative bone or a chain of more than kBoneChainSlots
// bones.
void ModelSpaceTransform(oxAnmTransform& result, const oxAnmTransform* local, const int32_t* parents,
                         int32_t bone) {
    result = kIdentityTransform;
    if (!local || !parents || bone < 0) return;
    int32_t chain[kBoneChainSlots];
    int32_t n = 0;
    for (int32_t b = bone; b >= 0; b = parents[b]) {
        if (n == kBoneChainSlots) return;  // too long to walk: the identity
        chain[n++] = b;
        if (parents[b] >= b) break;  // parents come before their children
    }
    result = local[chain[n - 1]];
    ClearTransformW(result);
    for (int32_t i = n - 2; i >= 0; --i) {
        // Composed in a copy, because ComposeTransform overwrites its child while `result` is
        // still needed as the parent.
        oxAnmTransform t = local[chain[i]];
        ComposeTransform(t, result);
        result = t;
    }
}

Vec4 RotateVectorByQuat(const Quat& q, const Vec4& v) {
    return oxAnmRotateVector(q, v);
}

Quat RotationAboutAxis(const Vec4& axis, float angle) {
    // The row-vector rule turns against the axis-angle sense of the quaternion.
    return QuatFromAxisAngle(axis, -angle);
}

// ---- Chains ------------------------------------------------------------------------------------------

CIKBoneChain::CIKBoneChain() {
    for (int32_t i = 0; i < kBoneChainSlots; ++i) {
        indices[i] = -1;
        transforms[i] = kIdentityTransform;
    }
}

// Entry i + 1 is the parent of entry i, so the composition runs from the last entry, the root,
// down to 0: a parent must already be in model space when its child uses it. `local` must cover
// the indices held by the chain.
bool CIKBoneChain::LoadChain(const oxAnmTransform* local, const int32_t*) {
    for (int32_t i = 0; i < count; ++i)
        transforms[i] = local[indices[i]];
    for (int32_t i = count - 2; i >= 0; --i)
        ComposeTransform(transforms[i], transforms[i + 1]);
    dirty = 0;
    return true;
}

// Looks at the rotations of the incoming local pose, not at the loaded transforms; an empty chain
// counts as valid.
bool CIKBoneChain::IsValid(const oxAnmTransform* local) const {
    for (int32_t i = 0; i < count; ++i)
        if (!RotationValid(local[indices[i]].rotation)) return false;
    return true;
}

// Spreads a model-space rotation over the first n bones of the chain, by the given weights or by
// 1/n. With n = 4 and no weights a bone takes a quarter of the turn, even if the chain has just
// three bones. The parents' rotations come from the last LoadChain and are not refreshed as bones
// turn, so the chain is marked dirty and needs loading again afterwards.
void CIKBoneChain::DistributeRotation(oxAnmTransform* local, const Quat& rotation, const float* weights,
                                      int32_t n) {
    dirty = 1;
    if (n <= 0) return;
    for (int32_t i = 0; i < n && i < count; ++i) {
        const float w = weights ? weights[i] : 1.0f / static_cast<float>(n);
        // A weight beyond 1 in size, with a little room for rounding, skips its bone and does not
        // end the loop.
        if (std::fabs(w) > 1.0001f) continue;
        const Quat parent = i + 1 < count ? transforms[i + 1].rotation : Quat{0, 0, 0, 1};
        // The rotation applied after the parent's, seen from the parent's frame.
        const Quat inParent = QuatMul(QuatMul(parent, rotation), QuatConjugate(parent));
        oxAnmTransform& bone = local[indices[i]];
        // Multiplied by the parent's rotation, this gives the bone's old model rotation followed
        // by `rotation`; the slerp then takes the weighted share of it.
        const Quat turned = QuatNormalizedCopy(QuatMul(bone.rotation, inParent));
        bone.rotation = QuatSlerp(bone.rotation, turned, w);
    }
}

// ---- Listener and default callback ------------------------------------------------------------------

void CIKListener::Clear() {
    constraintCount = 0;
    for (int32_t i = 0; i < kMaxLimbs; ++i) {
        goals[i] = origins[i] = {0, 0, 0, 0};
        reaches[i] = 0.0f;
    }
    limbMask = ~0u;
    armed = false;
    raiseCorrection = lowerCorrection = 0.0f;
}

// One shared listener, wiped on each call: asking for it again discards the limbs recorded so far,
// as well as its mask and arming.
CIKListener& DefaultIKListener() {
    static CIKListener listener;
    listener.Clear();
    return listener;
}

// Keeps a limb whose goal is out of reach but could be reached by moving the root vertically. The
// limb's chain must be loaded, since the origin and the reach come from its keys. Once the table
// holds kMaxLimbs records, further limbs are ignored.
void CIKListener::RecordLimb(CIKLimb& limb, const Mat44& root) {
    if (constraintCount >= kMaxLimbs) return;
    // A limb id selects bit (id mod 32): -1 answers bit 31.
    if (!(limbMask & (1u << (static_cast<uint32_t>(limb.limbId) & 31u)))) return;
    // An armed listener leaves limbs 0 and 1 out, so they have no say in how far the pelvis drops.
    if (armed && (limb.limbId == 0 || limb.limbId == 1)) return;
    limb.UpdateTargetFrame(root);
    Quat goalRotation;
    Vec4 goal;
    limb.GetTargetInLimbFrame(goalRotation, goal);
    const Vec4 origin = limb.Key(0).translation;
    const float reach = limb.MaxReach();
    // d runs from the goal to the origin; its horizontal part must lie within the reach.
    const Vec4 d = Sub3(origin, goal);
    const float horizontalSq = d.x * d.x + d.z * d.z;
    if (Length3(d) < reach || horizontalSq > reach * reach) return;
    // The vertical move that brings the origin exactly to the reach. With a reach of 5, a
    // horizontal distance of 3 and the origin 10 above the goal, the height may be sqrt(25 - 9) =
    // 4, so the correction is 6, negated below to -6.
    float correction = std::fabs(d.y) - std::sqrt(reach * reach - horizontalSq);
    if (d.y > 0.0f) correction = -correction;  // the origin above the goal: the root comes down
    const int32_t slot = constraintCount++;
    origins[slot] = origin;
    goals[slot] = goal;
    reaches[slot] = reach;
    raiseCorrection = std::max(raiseCorrection, correction);
    // The lowest correction wins, so the limb that needs the largest drop decides: -0.05 and -0.12
    // give -0.12.
    lowerCorrection = std::min(lowerCorrection, correction);
}

// Uses up the records: the closing Clear also disarms the listener and resets its mask, whether or
// not the pelvis moved, so both must be set again for the next pass.
void CIKListener::ApplyToRoot(oxAnmTransform& pelvis, const Mat44& root) {
    (void)root;
    bool outOfReach = false;
    for (int32_t i = 0; i < constraintCount; ++i)
        outOfReach = outOfReach || Length3(Sub3(goals[i], origins[i])) > reaches[i];
    // Only ever down: a goal above the origin's reach does not lift the body.
    if (outOfReach && armed && lowerCorrection < 0.0f) {
        pelvis.translation.y += lowerCorrection;
        pelvis.translation.w = 0.0f;
    }
    Clear();
}

// One instance serves the limbs without a callback of their own; its single field is rewritten at
// the start of Target, so nothing carries over from one limb to another.
CIKLimbCallback& DefaultIKLimbCallback() {
    static CDefaultLimbCallback callback;
    return callback;
}

// ---- The limb ---------------------------------------------------------------------------------------

CIKLimb::CIKLimb() {
    for (int32_t k = 0; k < 4; ++k)
        keys[k] = keyParents[k] = kIdentityTransform;
}

// Takes origin, middle, effector and handle, and records the path from the handle to the root. For
// bones 1, 2, 3, 4 in a line under root 0 the indices become 4, 3, 2, 1, 0, with the middle at
// position 2 and the origin at 3. Bone 0 is refused as a limb bone, as are negative indices.
// `count` is zeroed first and set last, so after a failure LoadChain refuses and Update does
// nothing.
bool CIKLimb::SetBones(const int32_t bones[4], const int32_t* parents, int32_t alternative) {
    count = 0;
    originPosition = middlePosition = -1;
    for (int32_t k = 0; k < 4; ++k)
        if (bones[k] <= 0) return false;
    origin = bones[0];
    middle = bones[1];
    effector = bones[2];
    handle = currentHandle = bones[3];
    alternativeHandle = alternative;
    int32_t n = 0;
    int32_t effectorAt = -1;
    for (int32_t b = handle; b >= 0; b = parents[b]) {
        if (n == kBoneChainMaxBuilt) {
            for (int32_t i = 0; i < kBoneChainSlots; ++i)
                indices[i] = -1;
            return false;  // a chain of 16 bones or more
        }
        if (b == origin) originPosition = n;
        if (b == middle) middlePosition = n;
        if (b == effector) effectorAt = n;
        indices[n++] = b;
        if (parents[b] >= b) break;
    }
    // The solve needs the origin above the middle above the effector, the handle's parent.
    if (originPosition < 0 || middlePosition < 0 || effectorAt != 1 || middlePosition <= effectorAt ||
        originPosition <= middlePosition) {
        for (int32_t i = 0; i < n; ++i)
            indices[i] = -1;
        return false;
    }
    count = n;
    dirty = 1;
    return true;
}

// Besides the chain, takes snapshots of the four limb bones and of the bone directly above each,
// with the identity standing in above the root. They do not follow later changes to `local`: the
// solver relies on them still holding the pose from before its own writes.
bool CIKLimb::LoadChain(const oxAnmTransform* local, const int32_t* parents) {
    if (count <= 0 || originPosition < 0 || middlePosition < 0) return false;
    CIKBoneChain::LoadChain(local, parents);
    const int32_t at[4] = {originPosition, middlePosition, effectorPosition, handlePosition};
    for (int32_t k = 0; k < 4; ++k) {
        keys[k] = transforms[at[k]];
        keyParents[k] = at[k] + 1 < count ? transforms[at[k] + 1] : kIdentityTransform;
    }
    return true;
}

// Covers both the pose last loaded into the keys and the local pose about to be used.
bool CIKLimb::IsValid(const oxAnmTransform* local) const {
    for (int32_t k = 0; k < 4; ++k)
        if (!RotationValid(keys[k].rotation)) return false;
    return CIKBoneChain::IsValid(local);
}

// The share of the solve that applies during a fade: it rises while the state is kLimbNone and
// falls in other states. With 0.1 left of a 0.4 fade, `left` is 0.25, giving 0.75 for kLimbNone
// and 0.25 otherwise. A zero duration means no fade and full weight, and also avoids the division.
float CIKLimb::FadeWeight() const {
    if (fadeDuration == 0.0f) return 1.0f;
    const float left = fadeTime / fadeDuration;
    return state == kLimbNone ? 1.0f - left : left;
}

// The law of cosines with `maxBend` as the angle inside the middle joint, where a straight limb
// has 180 degrees. Segments of 3 and 4 reach 5 at 90 degrees and 7 at 180. The max keeps rounding
// from putting a negative value under the root.
float CIKLimb::MaxReach() const {
    const float a = Length3(Sub3(keys[kMiddle].translation, keys[kOrigin].translation));
    const float b = Length3(Sub3(keys[kEffector].translation, keys[kMiddle].translation));
    return std::sqrt(std::max(0.0f, a * a + b * b - 2.0f * a * b * std::cos(maxBend)));
}

// The inverse of MaxReach: the inside angle of the middle joint that puts the effector at distance
// d. Segments of 3 and 4 with d = 5 give 90 degrees; a segment without length gives 0 instead of a
// division by zero.
float CIKLimb::BendAngleFor(float d) const {
    const float a = Length3(Sub3(keys[kMiddle].translation, keys[kOrigin].translation));
    const float b = Length3(Sub3(keys[kEffector].translation, keys[kMiddle].translation));
    if (a * b <= 0.0f) return 0.0f;
    return SafeAcos((d * d - a * a - b * b) / (-2.0f * a * b));
}

float CIKLimb::CurrentReach() const {
    return Length3(Sub3(keys[kEffector].translation, keys[kOrigin].translation));
}

void CIKLimb::SetTargetToHandle() {
    targetPosition = keys[kHandle].translation;
    targetRotation = keys[kHandle].rotation;
}

// Brings the world-space target into model space. The rotation is already weighted here, so at
// weight 0 it is the handle's own, while the position stays unweighted and Solve applies its
// weight at the write-back.
void CIKLimb::UpdateTargetFrame(const Mat44& root) {
    const Mat44 inverse = Mat44InverseRigid(root);
    workingPosition = TransformPoint(targetPosition, inverse);
    const Quat inModel = QuatNormalizedCopy(QuatMul(targetRotation, MatrixRotation(inverse)));
    const float wr = Clamp01(rotationWeight) * FadeWeight();
    workingRotation = QuatSlerp(keys[kHandle].rotation, inModel, wr);
}

// Turns the handle's goal into one for the effector, the bone the two segments actually place. It
// reads the working position and rotation, so UpdateTargetFrame must have run for the current
// target.
void CIKLimb::GetTargetInLimbFrame(Quat& goalRotation, Vec4& goalPosition) const {
    // The effector's rotation that gives the handle the working rotation.
    const Quat effectorFromHandle = QuatMul(keys[kEffector].rotation, QuatConjugate(keys[kHandle].rotation));
    goalRotation = QuatNormalizedCopy(QuatMul(effectorFromHandle, workingRotation));
    // The handle's offset in the effector's own frame; turned by the goal rotation and subtracted,
    // it tells where the effector must be for the handle to land on the target.
    const Vec4 offset = RotateVectorByQuat(QuatConjugate(keyParents[kHandle].rotation),
                                           Sub3(keys[kHandle].translation, keyParents[kHandle].translation));
    goalPosition = Sub3(workingPosition, RotateVectorByQuat(goalRotation, offset));
}

bool CIKLimb::ClampTargetToReach(const Mat44& root) {
    UpdateTargetFrame(root);
    Quat goalRotation;
    Vec4 goal;
    GetTargetInLimbFrame(goalRotation, goal);
    const Vec4 v = Sub3(goal, keys[kOrigin].translation);
    const float d = Length3(v);
    const float reach = MaxReach();
    if (d <= reach || d <= 0.0f) return false;
    // Runs from the goal back towards the origin: with d = 10 and a reach of 8 the factor is -0.2,
    // a move of 2 units. The handle's target moves by the same vector, which keeps its offset from
    // the effector's goal.
    const Vec4 back = Scale3(v, reach / d - 1.0f);
    workingPosition = Add3(workingPosition, back);
    targetPosition = TransformPoint(workingPosition, root);
    return true;
}

// The order matters: the chain is loaded before the target is chosen, because callbacks and states
// read the keys, and the target is settled before Solve, which converts it to model space. Stretch
// comes last because it closes the gap that Solve leaves.
void CIKLimb::Update(oxAnmTransform* local, const int32_t* parents, const Mat44& root, float dt) {
    const int32_t current = GetState();
    if (current == kLimbNone || (current == kLimbAimAtBone && aimBone < 0)) return;
    if (!LoadChain(local, parents)) return;
    if (current == kLimbStep) (callback ? *callback : DefaultIKLimbCallback()).Target(*this, root);
    // Aiming at the handle itself keeps the target already set, since recomputing it would just
    // return the handle's present place.
    if (current == kLimbAimAtBone && aimBone != handle) {
        oxAnmTransform aim;
        ModelSpaceTransform(aim, local, parents, aimBone);
        targetPosition = TransformPoint(aim.translation, root);
        targetRotation = QuatNormalizedCopy(QuatMul(aim.rotation, MatrixRotation(root)));
    }
    if (current == kLimbFollowHandle) {
        // On entry the target position acts as an offset from the handle, and the sum replaces it.
        // An offset not set anew before the next update would therefore be added to the old sum.
        targetPosition = Add3(targetPosition, TransformPoint(keys[kHandle].translation, root));
        targetRotation = QuatNormalizedCopy(QuatMul(keys[kHandle].rotation, MatrixRotation(root)));
    }
    if (current == kLimbFollowCallback && callback && !inListener) callback->Target(*this, root);
    if (GetState() == kLimbStep) {
        // The callback kept the step: it ends here.
        positionWeight = rotationWeight = 1.0f;
        handleBlend = 0.0f;
        // Cleared before Solve, so the step is still solved in this update, and the next one
        // returns at the top unless a new state is set. A fade still running now takes
        // FadeWeight's kLimbNone branch.
        state = requestedState = kLimbNone;
        stepActive = 1;
    }
    Solve(local, root);
    if (stretchLimit > 0.0f) Stretch(local, parents, root);
    if (fadeDuration != 0.0f) {
        // Counted down after the solve, so this frame used the time left at its start. When it
        // runs out, the requested state takes over and the zero duration restores full weight.
        fadeTime -= dt;
        if (fadeTime <= 0.0f) {
            fadeTime = fadeDuration = 0.0f;
            state = requestedState;
        }
    }
    // Refreshes the keys from the solved pose, so that later readers such as CurrentReach measure
    // the new limb.
    LoadChain(local, parents);
}

// Solves the two segments analytically: bend the middle joint to the wanted length, turn the limb
// onto the goal line, then swivel it if the cone demands it. False means a degenerate pose or
// goal, and no bone has been written by then.
bool CIKLimb::Solve(oxAnmTransform* local, const Mat44& root) {
    const float fade = FadeWeight();
    float wp = Clamp01(positionWeight) * fade;
    const float wr = Clamp01(rotationWeight) * fade;

    // 2. The goal in model space.
    UpdateTargetFrame(root);
    Quat goalRotation;
    Vec4 goal;
    GetTargetInLimbFrame(goalRotation, goal);
    // A positive blend is an exponent on the weights, a negative one a fixed share: with a weight
    // of 0.5, a blend of 2 gives 0.25, while -0.3 gives 0.3 whatever the weight. The goal is drawn
    // from the effector's present pose by that share.
    if (handleBlend != 0.0f) {
        const float h = handleBlend;
        const float tr = h > 0.0f ? std::pow(wr, h) : -h;
        const float tp = h > 0.0f ? std::pow(wp, h) : -h;
        goalRotation = QuatSlerp(keys[kEffector].rotation, goalRotation, tr);
        goal = LerpVec3(keys[kEffector].translation, goal, tp);
    }

    // 3. The origin-goal line.
    const Vec4 originPos = keys[kOrigin].translation;
    Vec4 n = Sub3(goal, originPos);
    const float d2 = Vec4DotXYZ(n, n);
    if (d2 < 1e-12f) return false;
    const float d = std::sqrt(d2);
    if (d < 0.00001f) {
        dirty = 1;
        return false;
    }
    n = Scale3(n, 1.0f / d);

    // 4. The segments and the bends.
    const Vec4 middlePos = keys[kMiddle].translation;
    const Vec4 v = Sub3(middlePos, originPos);
    const Vec4 u = Sub3(keys[kEffector].translation, middlePos);
    const float a = Length3(v), b = Length3(u);
    const Vec4 reachNow = Sub3(keys[kEffector].translation, originPos);
    // Refuses a segment without length or an effector lying on the origin, either of which would
    // leave the divisions and directions below undefined.
    if (a * b * Vec4DotXYZ(reachNow, reachNow) <= 0.000001f) return false;
    const float currentBend = SafeAcos(-Vec4DotXYZ(u, v) / (a * b));
    // Both angles are measured inside the joint, 180 degrees being straight. With segments of 1
    // and d squared equal to 2 the wanted angle is 90 degrees; the cap by `maxBend` stops the limb
    // from opening further even for a distant goal.
    const float wantedBend = std::min(SafeAcos((d2 - a * a - b * b) / (-2.0f * a * b)), maxBend);

    // 5. Beyond full extension the position weight fades over the softness.
    if (a + b < d && reachSoftness > 0.0f)
        wp = d > a + b + reachSoftness ? 0.0f : wp * (1.0f - (d - a - b) / reachSoftness);

    // 6. The bend about the segments' normal: turning u towards v opens the joint.
    const Vec4 normal = Vec3Cross(u, v);
    // In a straight limb u and v are parallel and define no plane to bend in, so the incoming pose
    // needs at least a slight bend to be solved.
    if (Vec4DotXYZ(normal, normal) < 1e-12f) return false;
    const Quat bend = RotationAboutAxis(Normalised3(normal), wantedBend - currentBend);
    const Vec4 newEffector = Add3(middlePos, RotateVectorByQuat(bend, u));
    Vec4 e = Sub3(newEffector, originPos);
    if (Vec4DotXYZ(e, e) < 1e-12f) {
        dirty = 1;
        return false;
    }
    e = Normalised3(e);

    // 7. The turn that carries the bent limb onto the goal line.
    Quat turn = {0, 0, 0, 1};
    const float en = Vec4DotXYZ(e, n);
    if (std::fabs(std::fabs(en) - 1.0f) > 0.00001f) {
        const Vec4 axis = Vec3Cross(e, n);
        if (Vec4DotXYZ(axis, axis) < 1e-16f)
            dirty = 1;
        else
            turn = RotationAboutAxis(Normalised3(axis), SafeAcos(en));
    }

    // 8. The upper segment kept within a cone about the bone above the origin, by a swivel about n.
    Quat total = turn;
    // Swivelling about n leaves the effector on the goal line and carries the upper segment round
    // a circle at `angleToLine` from it. The code looks for the point of that circle on the cone's
    // edge. The cone's axis k is the direction from the bone above to the origin, tipped upwards
    // by 0.3.
    if (coneLimited) {
        const float c2 = std::cos(kConeHalfAngle);
        const Vec4 down = Normalised3(Sub3(originPos, keyParents[kOrigin].translation));
        const Vec4 k = Normalised3(Add3(down, {0, 0.3f, 0, 0}));
        const Vec4 s = Normalised3(RotateVectorByQuat(turn, v));
        const float angleToLine = SafeAcos(Vec4DotXYZ(s, n));
        if (SafeAcos(Vec4DotXYZ(s, k)) > kConeHalfAngle) {
            const float c1 = std::cos(angleToLine);
            const float s1 = std::sqrt(std::max(0.0f, 1.0f - c1 * c1));
            const Vec4 B = Normalised3(Vec3Cross(n, k));
            const Vec4 C = Normalised3(Vec3Cross(B, n));
            // Distance inside the cone, as a difference of cosines, at a quarter turn from k's
            // side (f0) and at the point nearest k (f1). It is linear in the cosine t of the
            // swivel, so f0 = -0.2 and f1 = 0.2 cross zero at t = 0.5.
            const float f0 = c1 * Vec4DotXYZ(n, k) - c2;
            const float f1 = Vec4DotXYZ(Add3(Scale3(n, c1), Scale3(C, s1)), k) - c2;
            // Equal values: the circle never meets the boundary at one swivel; no swivel.
            if (f0 != f1 && Vec4DotXYZ(B, B) > 0.0f) {
                // A circle that does not reach the edge gives a t outside -1 to 1; the clamp then
                // takes its nearest or farthest point from k.
                const float t = std::clamp(f0 / (f0 - f1), -1.0f, 1.0f);
                const float h = s1 * std::sqrt(std::max(0.0f, 1.0f - t * t));
                const Vec4 base = Add3(Scale3(n, c1), Scale3(C, t * s1));
                const Vec4 first = Normalised3(Add3(base, Scale3(B, h)));
                const Vec4 second = Normalised3(Sub3(base, Scale3(B, h)));
                const Vec4 d1 = Sub3(first, s), dd2 = Sub3(second, s);
                // The edge is met at two points mirrored across the plane of n and k; the one
                // closer to the present direction needs the smaller swivel.
                const Vec4 candidate = Vec4DotXYZ(d1, d1) < Vec4DotXYZ(dd2, dd2) ? first : second;
                const Vec4 sp = Normalised3(Sub3(s, Scale3(n, Vec4DotXYZ(s, n))));
                const Vec4 cp = Normalised3(Sub3(candidate, Scale3(n, Vec4DotXYZ(candidate, n))));
                float swivel = SafeAcos(Vec4DotXYZ(sp, cp));
                // The arc cosine has no sign, so the side is read from the cross product against
                // n.
                if (Vec4DotXYZ(n, Vec3Cross(sp, cp)) < 0.0f) swivel = -swivel;
                // Keeps a nearly straight limb from spinning: 0.1 rad off the line allows 0.7 rad
                // of swivel, while from about 0.45 rad the limit exceeds half a turn and no longer
                // binds.
                const float limit = 7.0f * angleToLine;
                swivel = std::clamp(swivel, -limit, limit);
                total = QuatMul(turn, RotationAboutAxis(n, swivel));
            }
        }
    }

    // 9. Write-back, each bone's rotation moved from its current local one.
    const Quat originModel = QuatNormalizedCopy(QuatMul(keys[kOrigin].rotation, total));
    const Quat originLocal = QuatMul(originModel, QuatConjugate(keyParents[kOrigin].rotation));
    local[origin].rotation = QuatNormalizedCopy(QuatSlerp(local[origin].rotation, originLocal, wp));
    const Quat bendThenTurn = QuatMul(bend, total);
    const Quat middleModel = QuatNormalizedCopy(QuatMul(keys[kMiddle].rotation, bendThenTurn));
    // The bone directly above the middle need not be the origin, but it turns with it, so its old
    // model rotation followed by `total` is the frame the local rotation must be taken from. The
    // effector's parent likewise follows both bend and turn.
    const Quat middleParent = QuatMul(keyParents[kMiddle].rotation, total);
    const Quat middleLocal = QuatMul(middleModel, QuatConjugate(middleParent));
    local[middle].rotation = QuatNormalizedCopy(QuatSlerp(local[middle].rotation, middleLocal, wp));
    const Quat effectorParent = QuatMul(keyParents[kEffector].rotation, bendThenTurn);
    const Quat effectorLocal = QuatMul(goalRotation, QuatConjugate(effectorParent));
    local[effector].rotation =
        QuatNormalizedCopy(QuatSlerp(local[effector].rotation, effectorLocal, wp * footBlend));
    // The foot blend lasts for one successful solve; whoever wants the effector held back must set
    // it again each time.
    footBlend = 1.0f;
    dirty = 1;
    return true;
}

// Slides the handle bone over what is left between it and the target. It must follow Solve, whose
// working position it uses, and it recomputes both poses from `local` because the keys still
// describe the pose before the solve.
void CIKLimb::Stretch(oxAnmTransform* local, const int32_t* parents, const Mat44& root) {
    const float w = Clamp01(positionWeight) * FadeWeight();
    oxAnmTransform h, p;
    ModelSpaceTransform(h, local, parents, handle);
    ModelSpaceTransform(p, local, parents, parents[handle]);
    Vec4 g = Sub3(workingPosition, h.translation);
    const float length = Length3(g);
    // Small gaps are left alone unless an offset is set: a gap of 0.02 at weight 0.5 counts as
    // 0.01 and moves nothing.
    if (length * w <= 0.0135f && Vec4DotXYZ(handleOffset, handleOffset) == 0.0f) return;
    if (length > stretchLimit) g = Scale3(g, stretchLimit / length);
    // The offset is turned from world into model space and added after the cap, so `stretchLimit`
    // does not shorten it.
    const Vec4 offset = TransformDirection(handleOffset, Mat44InverseRigid(root));
    const Vec4 position = Add3(Add3(h.translation, g), offset);
    Vec4 inParent = RotateVectorByQuat(QuatConjugate(p.rotation), Sub3(position, p.translation));
    inParent.w = local[handle].translation.w;
    local[handle].translation = inParent;
}

// ---- Step schedule ----------------------------------------------------------------------------------

namespace {

// A step keeps its foot down for its first 10 % and completes at 90 %.
float StepPhase(float s) {
    // The factor 1.25 is 1 / 0.8, stretching the span from 0.1 to 0.9 over the full 0 to 1.
    return SmoothStep01(std::clamp((s - 0.1f) * 1.25f, 0.0f, 1.0f));
}

}  // namespace

// Returns how far one of two feet has come at time t (0 to 1) of a move of n alternating steps,
// the first foot starting. `liftPhase`, which may be null, receives the phase of the step that
// foot is taking, or 0 while the other one moves.
float StepLift(float t, int32_t n, bool second, float* liftPhase) {
    float lift = 0.0f, progress = 0.0f;
    if (n == 2) {
        if (t <= 0.5f) {
            const float f = StepPhase(2.0f * t);
            if (!second) lift = progress = f;
        } else {
            const float f = StepPhase(2.0f * t - 1.0f);
            if (second)
                lift = progress = f;
            else
                progress = 1.0f;
        }
    } else if (n == 3) {
        // The first foot takes steps one and three, the second just the middle one, which ends at
        // two thirds. At t = 0.5 the second foot is halfway through its step, at 1/3, while the
        // first waits at 2/3.
        constexpr float kTwoThirds = 2.0f / 3.0f;
        if (t <= 1.0f / 3.0f) {
            const float f = StepPhase(3.0f * t);
            if (!second) lift = f, progress = kTwoThirds * f;
        } else if (t <= kTwoThirds) {
            const float f = StepPhase(3.0f * t - 1.0f);
            if (second)
                lift = f, progress = kTwoThirds * f;
            else
                progress = kTwoThirds;
        } else {
            const float f = StepPhase(3.0f * t - 2.0f);
            if (second)
                progress = kTwoThirds;
            else
                lift = f, progress = kTwoThirds + f / 3.0f;
        }
    } else {
        // A step covers 2/m of the way, m being n rounded up to even. With n = 4 and t = 0.375, k
        // is 1 and f is 0.5: the second foot stands at 0.25 and the first waits at 0.5. With n = 5
        // the first foot finishes at 1 and the second at 2/3. A count below 1 is taken as 1.
        const int32_t steps = std::max(n, 1);
        const float nt = static_cast<float>(steps) * t;
        const int32_t k = static_cast<int32_t>(nt);
        const float f = StepPhase(nt - static_cast<float>(k));
        const int32_t m = steps + (steps & 1);
        const float c = 2.0f / static_cast<float>(m);
        const bool firstSteps = (k & 1) == 0;
        if (firstSteps) {
            if (!second)
                lift = f, progress = (static_cast<float>(k / 2) + f) * c;
            else
                progress = static_cast<float>(k / 2) * c;
        } else {
            if (second)
                lift = f, progress = (static_cast<float>((k - 1) / 2) + f) * c;
            else
                progress = static_cast<float>((k + 1) / 2) * c;
        }
    }
    if (liftPhase) *liftPhase = lift;
    return progress;
}
