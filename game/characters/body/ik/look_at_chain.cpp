/*
 * Turns a chain of bones and two eyes towards a point by editing the pose's local transforms. Read
 * and Init load the settings and build the chain's weights; LookAtPoint, LookAtEntity and Release
 * set or drop the target by starting fades that Solve then steps. Solve makes a limited yaw and
 * pitch from the target, scales them by fade and activation, lets `current` and `eyeRotation`
 * chase the result, spreads `current` over the chain, puts idle limbs back and sets the eyes last.
 * `current`, the activation and the blend weights carry over between frames. Read comes before
 * Init, and Solve needs the weights Init builds.
 */
#include "game/characters/body/ik/look_at_chain.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/body/ik/bone_chain.h"
#include "game/characters/body/ik/ik_maths.h"
#include "game/characters/body/ik/limb_rig.h"
#include "game/characters/body/maths/body_maths.h"
#include "game/resources/banks/finders.h"

namespace {

using namespace ik;

// Used twice: a target this far past maxAngle still counts as in view, and the head's accumulated
// turn is capped at the same sum. With maxAngle at 80 degrees, a target at 85 is clamped to 80 but
// stays active, while at 95 the activation sinks unless it is forced.
constexpr float kActivationMargin = 0.1745329f;  // 10 degrees beyond the maximum angle
constexpr float kNeutralHeight = 1.25f;          // the neutral look point's height above the character
constexpr float kSmallAngle = 0.001f;

// A rotation scaled to at most `limit` radians.
Quat LimitAngle(const Quat& q, float limit) {
    const Quat r = Shorter(q);
    const float angle = QuatAngle(r);
    if (angle > limit && angle > kSmallAngle) return QuatScaleAngle(r, limit / angle);
    return r;
}

// A model-space rotation seen from a frame whose model rotation is `frame`.
Quat InFrame(const Quat& rotation, const Quat& frame) {
    // QuatMul applies its left operand first, so this leaves the frame, turns in model space and
    // comes back.
    return QuatNormalizedCopy(QuatMul(QuatMul(frame, rotation), QuatConjugate(frame)));
}

float Interpolate(float first, float last, float t) {
    if (t <= 0.0f) return first;
    if (t >= 1.0f) return last;
    return first + (last - first) * t;
}

}  // namespace

// Ignoring the sign of w makes q and -q give the same angle, from 0 to pi. The test for 1 keeps a
// slightly unnormalized w from reaching acos as a NaN.
float QuatAngle(const Quat& q) {
    const float w = std::fabs(q.w);
    return w >= 1.0f ? 0.0f : 2.0f * std::acos(w);
}

// Yaw is the part of the turn about Y, pitch whatever remains, so QuatMul(pitch, yaw) gives q
// back. When y and w are both 0, as in a half turn about X, no yaw can be told and the whole turn
// goes to pitch.
void SplitYawPitch(const Quat& q, Quat& yaw, Quat& pitch) {
    const float length = std::sqrt(q.y * q.y + q.w * q.w);
    yaw = length > 0.0f ? Quat{0, q.y / length, 0, q.w / length} : Quat{0, 0, 0, 1};
    pitch = QuatNormalizedCopy(QuatMul(q, QuatConjugate(yaw)));
}

void CLookAtChain::Read(const oxXMBNode& node, CResourceBank* bank) {
    const oxXMBNode first = node.GetChildByName("ChainFirstBone");
    firstBoneId = ReadXmbInt(first, "BoneRef", 0);
    firstBoneWeight = XmbReadFloat(first, "BoneWeight", 0.0f);
    const oxXMBNode last = node.GetChildByName("ChainLastBone");
    lastBoneId = ReadXmbInt(last, "BoneRef", 0);
    lastBoneWeight = XmbReadFloat(last, "BoneWeight", 0.0f);
    targetingBoneId = ReadXmbInt(node.GetChildByName("TargetingBone"), "BoneRef", 0);
    leftEyeId = ReadXmbInt(node, "LeftEyeBone", 0);
    rightEyeId = ReadXmbInt(node, "RightEyeBone", 0);
    sampleAtBoneEnd = ReadXmbInt(node, "SampleAtBoneEnd", 1) != 0 ? 1 : 0;
    scaleWithBoneLength = ReadXmbInt(node, "ScaleWithBoneLength", 0) != 0 ? 1 : 0;
    maxDistance = XmbReadFloat(node, "DistanceMax", 3.0f);
    maxAngle = XmbReadFloat(node, "AngleMax", 80.0f);
    maxPitchAngle = XmbReadFloat(node, "AngleMaxPitch", 40.0f);
    defaultTarget = ReadPropertyU64(node, "DefaultTarget");
    boneToTargetId = ReadXmbInt(node, "BoneToTarget", 0);
    activationSwitchTime = XmbReadFloat(node, "ActivationSwitchMaxTime", 0.4f);
    angularSpeed = XmbReadFloat(node, "AngularSpeed", 260.0f) * kDegrees;
    yawPitchSplit = ReadXmbInt(node, "TransformYawPitchSplit", 1) != 0 ? 1 : 0;
    eyesPitchThreshold = XmbReadFloat(node, "MoveEyesPitchAngleThreshold", 5.0f) * kDegrees;
    eyesYawThreshold = XmbReadFloat(node, "MoveEyesYawAngleThreshold", 10.0f) * kDegrees;
    headPitchThreshold = XmbReadFloat(node, "MoveHeadPitchAngleThreshold", 5.0f) * kDegrees;
    headYawThreshold = XmbReadFloat(node, "MoveHeadYawAngleThreshold", 10.0f) * kDegrees;
    // maxAngle and maxPitchAngle are still in degrees here, while the speed and the thresholds are
    // already in radians; clearing the mark makes the next Init convert them.
    bound = 0;
    setups.Read(bank, node);
}

void CLookAtChain::Init(const uint8_t* skeleton, CResourceBank* bank) {
    // Binding: the limits clamped to 20..90 degrees, then radians (once).
    if (!bound) {
        // Converting twice would ruin the limits: 80 degrees is 1.396 radians, which a second pass
        // would raise to 20 and turn into 0.349.
        maxAngle = std::clamp(maxAngle, 20.0f, 90.0f) * kDegrees;
        maxPitchAngle = std::clamp(maxPitchAngle, 20.0f, 90.0f) * kDegrees;
        bound = 1;
    }
    skeleton_ = skeleton;
    firstBone = lastBone = targetingBone = leftEye = rightEye = -1;
    if (skeleton) {
        const oxAnmSkeleton s{skeleton};
        firstBone = s.FindBoneIndex(firstBoneId);
        lastBone = s.FindBoneIndex(lastBoneId);
        targetingBone = s.FindBoneIndex(targetingBoneId);
        leftEye = s.FindBoneIndex(leftEyeId);
        rightEye = s.FindBoneIndex(rightEyeId);
        if (leftEye >= 0) leftEyeRest = s.BindTransforms()[leftEye].rotation;
        if (rightEye >= 0) rightEyeRest = s.BindTransforms()[rightEye].rotation;
    }
    defaultTargetEntity = bank && defaultTarget ? FindEntity(bank, defaultTarget) : nullptr;
    setups.Resolve(bank);
    chainLength = 0;
    Reset();
    weightMode = 0;
    snap = 0;
    windowStart = -2;
    // Comes last because it reads skeleton_ and the bone indices found above.
    BuildChain();
}

// Weights are stored last bone first: index 0 is lastBone, index n - 1 the bone nearest the root.
// On a missing bone or a failed allocation chainWeights stays null, which makes Solve return at
// once.
void CLookAtChain::BuildChain() {
    delete[] chainWeights;
    chainWeights = nullptr;
    chainLength = 0;
    if (!skeleton_ || firstBone < 0 || lastBone < 0 || targetingBone < 0) return;
    const oxAnmSkeleton s{skeleton_};
    const int32_t* parents = s.Parents();
    const oxAnmTransform* rest = s.BindTransforms();
    int32_t n = 0;
    for (int32_t b = lastBone; b >= 0; b = parents[b]) {
        ++n;
        // A first bone that is not an ancestor of the last is never met, and the chain then runs
        // up to the root. The second test ends the walk if a parent does not precede its child,
        // which could otherwise loop forever.
        if (b == firstBone || parents[b] >= b) break;
    }
    chainWeights = new (std::nothrow) float[static_cast<size_t>(n)];
    if (!chainWeights) return;
    chainLength = n;
    // Each bone's length, then the lengths summed from the first bone towards the last.
    float* cumulative = new (std::nothrow) float[static_cast<size_t>(n) + 1];
    if (!cumulative) {
        delete[] chainWeights;
        chainWeights = nullptr;
        chainLength = 0;
        return;
    }
    // chainWeights serves as scratch space for the lengths until the loops below overwrite it with
    // weights.
    int32_t b = lastBone;
    for (int32_t i = 0; i < n; ++i, b = b >= 0 ? parents[b] : -1)
        chainWeights[i] = b >= 0 ? Length3(rest[b].translation) : 0.0f;
    // The extra zero entry lets the first bone (index n - 1) read its lower end like the others.
    cumulative[n] = 0.0f;
    for (int32_t i = n - 1; i >= 0; --i)
        cumulative[i] = chainWeights[i] + cumulative[i + 1];
    const float total = cumulative[0];
    if ((sampleAtBoneEnd || scaleWithBoneLength) && total > 0.0f) {
        for (int32_t i = n - 1; i >= 0; --i) {
            // Bone i covers the stretch from next to ui of the chain's length. Lengths 0.1 (last)
            // and 0.3 (first) give 0.75 to 1 and 0 to 0.75; with end weights 0 and 1, sampling at
            // the bone end gives 1 and 0.75, sampling the middle 0.875 and 0.375. Scaling by
            // length applies just to the middle samples.
            const float ui = cumulative[i] / total, next = cumulative[i + 1] / total;
            const float t = sampleAtBoneEnd ? ui : (ui + next) * 0.5f;
            const float w = Interpolate(firstBoneWeight, lastBoneWeight, t);
            chainWeights[i] = scaleWithBoneLength && !sampleAtBoneEnd ? w * (ui - next) : w;
        }
    } else {
        // Without lengths the bones are spaced evenly: for n = 4, t runs 1, 0.75, 0.5, 0.25 from
        // the last bone to the first.
        for (int32_t i = 0; i < n; ++i)
            chainWeights[i] = Interpolate(firstBoneWeight, lastBoneWeight,
                                          static_cast<float>(n - i) / static_cast<float>(n));
    }
    delete[] cumulative;
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i)
        sum += chainWeights[i];
    // Weights that sum to nearly nothing are left as they are instead of being divided by almost
    // zero.
    if (sum > 0.00001f)
        for (int32_t i = 0; i < n; ++i)
            chainWeights[i] /= sum;
    // One entry more than the chain has bones; Distribute's weight modes 1 and 2 move weight onto
    // that extra entry. The start is an even share that sums to 1.
    if (!blendWeights) {
        blendWeights = new (std::nothrow) float[static_cast<size_t>(n) + 1];
        if (blendWeights)
            for (int32_t i = 0; i <= n; ++i)
                blendWeights[i] = 1.0f / static_cast<float>(n + 1);
    }
}

// With both arrays null Solve does nothing until Init has built them again.
void CLookAtChain::Term() {
    delete[] chainWeights;
    delete[] blendWeights;
    chainWeights = blendWeights = nullptr;
    chainLength = 0;
    defaultTargetEntity = nullptr;
    setups.Unresolve();
}

// A waiting completion is dropped without being called. `current` is left alone; LookAtPoint
// clears it when it starts from off.
void CLookAtChain::Reset() {
    targetPoint = {0, 0, 0, 0};
    targetEntity = nullptr;
    activation = 0.0f;
    fadeState = kLookAtOff;
    fadeRate = 1.0f;
    fadeRemaining = 0.0f;
    distanceCheck = 1;
    Release(0.0f);
    flags &= ~kLookAtRelativeToRest;
    completion = nullptr;
    completionContext = nullptr;
    clamped = 0;
}

// fadeRemaining times fadeRate is the fraction of the fade still to run: fading in over 0.4 s with
// 0.1 s left gives 1 - 0.1 * 2.5 = 0.75.
float CLookAtChain::FadeWeight() const {
    switch (fadeState) {
        case kLookAtFadingIn:
            return 1.0f - fadeRemaining * fadeRate;
        case kLookAtOn:
            return 1.0f;
        case kLookAtFadingOut:
            return fadeRemaining * fadeRate;
        default:
            return 0.0f;
    }
}

// While a look is fading in or fully on, a call with a positive fade time just swaps the target
// and leaves the fade running as it was.
void CLookAtChain::LookAtPoint(const Vec4& point, float fadeTime) {
    if (fadeState == kLookAtOff) current = {0, 0, 0, 1};  // starts where the bone is
    targetPoint = {point.x, point.y, point.z, 1.0f};
    targetEntity = nullptr;
    if (fadeTime <= 0.0f) {
        if (fadeState == kLookAtOn) return;
        // Nothing remaining at rate 0 makes FadeWeight 1 at once, and the next StepFade moves the
        // state to on.
        fadeRemaining = 0.0f;
        fadeRate = 0.0f;
        fadeState = kLookAtFadingIn;
        return;
    }
    if (fadeState == kLookAtOff) {
        fadeRemaining = fadeTime;
        fadeRate = 1.0f / fadeTime;
        fadeState = kLookAtFadingIn;
    } else if (fadeState == kLookAtFadingOut) {
        // The new fade takes up the weight the old one had reached, so the head does not jump. At
        // weight 0.25 with a fade time of 0.4, 0.3 s remain, and 1 - 0.3 / 0.4 is again 0.25. The
        // old rate is needed here, so fadeRate is replaced afterwards.
        fadeRemaining = (1.0f - fadeRemaining * fadeRate) * fadeTime;
        fadeRate = 1.0f / fadeTime;
        fadeState = kLookAtFadingIn;
    }
}

void CLookAtChain::LookAtEntity(const void* entity) {
    LookAtPoint({0, 0, 0, 0}, 0.4f);
    // Must follow the call, which sets w to 1 and clears the entity. A w of 0 marks a target given
    // by an entity.
    targetPoint.w = 0.0f;
    targetEntity = entity;
}

// Releasing during a fade in starts from the weight reached so far; releasing again during a timed
// fade out changes nothing, so repeated calls do not prolong it.
void CLookAtChain::Release(float fadeTime) {
    if (fadeTime > 0.0f) {
        if (fadeState == kLookAtOff || fadeState == kLookAtFadingOut) return;
        if (fadeState == kLookAtFadingIn)
            fadeRemaining = (1.0f - fadeRemaining * fadeRate) * fadeTime;
        else
            fadeRemaining = fadeTime;
        fadeRate = 1.0f / fadeTime;
        fadeState = kLookAtFadingOut;
        return;
    }
    if (fadeState == kLookAtOff) return;
    fadeSource = 0.0f;
    fadeTarget = 1.0f;
    // Nothing remaining gives weight 0 immediately; the state becomes off at the next StepFade.
    fadeRate = 1.0f;
    fadeRemaining = 0.0f;
    fadeState = kLookAtFadingOut;
}

// For an entity target this returns the origin, since the entity itself is not consulted here.
Vec4 CLookAtChain::GetTargetPoint() const {
    if (targetPoint.w != 0.0f) return targetPoint;
    return {0, 0, 0, 1};
}

// The result is in model space. The zero vector returned on failure cannot be told from a bone at
// the origin.
Vec4 CLookAtChain::GetTargetingBonePosition(const oxAnmTransform* local) const {
    if (targetingBoneId == 0 || targetingBone < 0 || !skeleton_ || !local) return {0, 0, 0, 0};
    oxAnmTransform t;
    ModelSpaceTransform(t, local, oxAnmSkeleton{skeleton_}.Parents(), targetingBone);
    return {t.translation.x, t.translation.y, t.translation.z, 0.0f};
}

void CLookAtChain::StepFade(float dt) {
    if (fadeState == kLookAtFadingIn) {
        fadeRemaining -= dt;
        if (fadeRemaining <= 0.0f) {
            fadeRemaining = 0.0f;
            fadeState = kLookAtOn;
        }
    } else if (fadeState == kLookAtFadingOut) {
        fadeRemaining -= dt;
        if (fadeRemaining <= 0.0f) {
            fadeRemaining = 0.0f;
            fadeState = kLookAtOff;
        }
    }
    // Runs on every step spent off, so a relative-to-rest flag set while off lasts only if a look
    // starts before the next Solve.
    if (fadeState == kLookAtOff) flags &= ~kLookAtRelativeToRest;
}

void CLookAtChain::Solve(oxAnmTransform* local, const Mat44& world, const Vec4& targetWorld, CLimbRig* rig,
                         float dt) {
    // Existing chain weights also prove that the first, last and targeting bones were found, so
    // their indices need no further test.
    if (!chainWeights || !blendWeights || !local || !skeleton_) return;
    // 1. The fade.
    StepFade(dt);
    // 2-4. The target in model space, seen from the targeting bone.
    const int32_t* parents = oxAnmSkeleton{skeleton_}.Parents();
    const Vec4 p =
        MatrixTransformPoint({targetWorld.x, targetWorld.y, targetWorld.z, 1.0f}, Mat44InverseRigid(world));
    targetInOwner = {p.x, p.y, p.z, 1.0f};
    oxAnmTransform bone;
    ModelSpaceTransform(bone, local, parents, targetingBone);
    const Vec4 from = {bone.translation.x, bone.translation.y, bone.translation.z, 1.0f};
    lastDistance = Length3(Vec4SubXYZ(targetInOwner, from));
    // The bone's forward axis (its Z row) in model space, and the turn that brings it onto the target.
    const Vec4 forward = RotateVectorByQuat(bone.rotation, {0, 0, 1, 0});
    const Vec4 toTarget = Vec4SubXYZ(targetInOwner, from);
    const float toLength = Length3(toTarget);
    // A target exactly on the bone has no direction; the bone's own forward stands in and avoids a
    // division by zero.
    const Vec4 aim = toLength > 0.0f
                         ? Vec4{toTarget.x / toLength, toTarget.y / toLength, toTarget.z / toLength, 0}
                         : forward;
    // 5. Relative to the rest pose the turn starts from the neutral look (from the bone to a point 1 m ahead
    // of the character and 1.25 m up) instead of the bone's own axis, so the bone keeps its present
    // deviation from it.
    Vec4 reference = forward;
    if (flags & kLookAtRelativeToRest) {
        const Vec4 neutral = Vec4SubXYZ({0, kNeutralHeight, 1.0f, 1.0f}, from);
        const float length = Length3(neutral);
        if (length > 1e-6f) reference = {neutral.x / length, neutral.y / length, neutral.z / length, 0};
    }
    // 6. The turn: the yaw about Y first, then the pitch that lifts the flattened forward onto the aim.
    const Vec4 flatForward = {reference.x, 0, reference.z, 0}, flatAim = {aim.x, 0, aim.z, 0};
    Quat yaw = {0, 0, 0, 1};
    // A reference or aim pointing straight up or down has no heading, so yaw stays at identity and
    // the pitch does the whole turn.
    if (Length3(flatForward) > 1e-6f && Length3(flatAim) > 1e-6f)
        yaw = oxAnmShortestArc(Vec4NormalizedCopy(flatForward), Vec4NormalizedCopy(flatAim));
    const Vec4 yawed = RotateVectorByQuat(yaw, reference);
    // After the yaw both directions share a heading, so this arc is pure elevation. From forward
    // (0, 0, 1) to aim (0.707, 0.5, 0.5), the yaw is about 54.7 degrees and the pitch 30.
    Quat pitch = oxAnmShortestArc(Vec4NormalizedCopy(yawed), aim);
    yaw = Shorter(yaw);
    pitch = Shorter(pitch);
    // 7-8. Limits.
    const float a = QuatAngle(yaw), pa = QuatAngle(pitch);
    // Taken before the limits are applied, so activation judges where the target really is and not
    // the clamped turn.
    const float m = std::max(a, pa);
    clamped = 0;
    if (a > maxAngle) {
        yaw = QuatScaleAngle(yaw, maxAngle / a);
        clamped = 1;
    }
    if (pa > maxPitchAngle) pitch = QuatScaleAngle(pitch, maxPitchAngle / pa);
    // Yaw goes first because the pitch was measured from the already yawed reference.
    const Quat limited = QuatNormalizedCopy(QuatMul(yaw, pitch));
    // 9. Activation.
    const float step = activationSwitchTime > 0.0f ? dt / activationSwitchTime : 1.0f;
    const bool near = !distanceCheck || lastDistance <= maxDistance;
    // Forcing overrides both the angle and the distance; otherwise both have to hold.
    if ((flags & kLookAtForceActivation) || (m <= maxAngle + kActivationMargin && near))
        activation = std::min(1.0f, activation + step);
    else
        activation = std::max(0.0f, activation - step);
    // 10-11. The desired turn, and the head and eyes moving towards it.
    const float w = FadeWeight() * activation;
    const Quat desired = QuatSlerp({0, 0, 0, 1}, limited, w);
    TurnHeadAndEyes(desired, limited, dt);
    // 12. The chain, the eyes.
    current = QuatNormalizedCopy(current);
    Distribute(local, rig, world, dt);
    // Has to follow the bending, because the eyes are set relative to the model rotation of their
    // parent bones, which the chain may just have changed.
    SetEyes(local);
}

void CLookAtChain::TurnHeadAndEyes(const Quat& desired, const Quat& limited, float dt) {
    // The turn still missing, such that QuatMul(current, e) equals desired.
    const Quat e = Shorter(QuatMul(QuatConjugate(current), desired));
    const float angle = QuatAngle(e);
    // Also guards the division by angle below. eyeRotation keeps its last value in this case.
    if (angle < 0.0000001f) return;
    const float easeLimit = maxAngle + kActivationMargin;
    float g = 1.0f;
    if (!(flags & kLookAtNoEase)) {
        if (easeLimit <= 0.0f || angle >= easeLimit)
            g = 1.0f;
        else
            g = angle <= 0.0f ? 0.0f : angle / easeLimit;
    }
    // The share of the remaining turn made this frame. At 260 degrees per second and 60 frames per
    // second the limit is 4.33 degrees; with 45 degrees missing and an ease limit of 90, g is 0.5
    // and the head's speed allowance halves to about 2.17, so the motion slows as it nears the
    // target.
    const float fraction = std::clamp(std::min(angle, angularSpeed * dt) / angle * g, 0.0f, 1.0f);
    Quat ey, ep;
    SplitYawPitch(e, ey, ep);
    ey = Shorter(ey);
    ep = Shorter(ep);
    const float yawAngle = QuatAngle(ey), pitchAngle = QuatAngle(ep);
    // Small turns are left to the eyes; from the head's threshold on, the head takes all but the
    // eyes' part. With both yaw thresholds at 10 degrees, a turn of 8 gives head 0 and eyes 8, a
    // turn of 30 gives head 20 and eyes 10.
    const float headYaw = yawAngle >= headYawThreshold ? yawAngle - eyesYawThreshold : 0.0f;
    const float headPitch = pitchAngle >= headPitchThreshold ? pitchAngle - eyesPitchThreshold : 0.0f;
    const Quat headYawPart =
        yawAngle > kSmallAngle ? QuatScaleAngle(ey, headYaw / yawAngle) : Quat{0, 0, 0, 1};
    const Quat headPitchPart =
        pitchAngle > kSmallAngle ? QuatScaleAngle(ep, headPitch / pitchAngle) : Quat{0, 0, 0, 1};
    // Pitch before yaw, the order in which SplitYawPitch took the turn apart.
    const Quat head = QuatMul(headPitchPart, headYawPart);
    const Quat eyeYaw =
        yawAngle > kSmallAngle
            ? LimitAngle(QuatScaleAngle(ey, (yawAngle - headYaw) / yawAngle), eyesYawThreshold)
            : Quat{0, 0, 0, 1};
    const Quat eyePitch =
        pitchAngle > kSmallAngle
            ? LimitAngle(QuatScaleAngle(ep, (pitchAngle - headPitch) / pitchAngle), eyesPitchThreshold)
            : Quat{0, 0, 0, 1};
    eyeRotation = QuatNormalizedCopy(QuatMul(eyePitch, eyeYaw));
    Quat headTarget = QuatNormalizedCopy(QuatMul(current, head));
    if (snap) headTarget = desired;
    current = QuatSlerp(current, headTarget, fraction);
    current = LimitAngle(current, easeLimit);
    // Kept within a quarter turn of the limited target.
    const Quat apart = Shorter(QuatMul(QuatConjugate(current), limited));
    const float gap = QuatAngle(apart);
    // Pulls back just the excess: a gap of 120 degrees gives a fraction of 0.25, which closes 30
    // and leaves 90.
    if (gap > kIkPi * 0.5f) current = QuatSlerp(current, limited, (gap - kIkPi * 0.5f) / gap);
}

void CLookAtChain::Distribute(oxAnmTransform* local, CLimbRig* rig, const Mat44& world, float dt) {
    const int32_t n = chainLength;
    const int32_t* parents = oxAnmSkeleton{skeleton_}.Parents();
    // 2. The limbs' handles where the animation put them.
    struct Captured {
        CIKLimb* limb;
        oxAnmTransform handle;
        oxAnmTransform bones[3];
    } captured[4];
    int32_t capturedCount = 0;
    for (int32_t id = 0; rig && id < 4; ++id) {
        CIKLimb* limb = rig->FindLimb(id);
        // FindLimb returns a dummy limb when the id is absent, so the id has to be compared. Limbs
        // in any state but kLimbNone are left alone.
        if (limb->limbId != id || limb->count <= 0 || limb->GetState() != kLimbNone) continue;
        Captured& c = captured[capturedCount++];
        c.limb = limb;
        // Must be read before the chain bends, since bending the body carries the handles along.
        ModelSpaceTransform(c.handle, local, parents, limb->handle);
    }
    // 3. The target weights.
    float target[kMaxBent + 1];
    // Capped to the size of the stack arrays; for a longer chain entries falls short of n + 1 and
    // the blending below is skipped.
    const int32_t entries = std::min(n + 1, kMaxBent + 1);
    for (int32_t i = 0; i < entries; ++i)
        target[i] = i < n ? chainWeights[i] : 0.0f;
    auto normalise = [&](float* w) {
        float sum = 0.0f;
        for (int32_t i = 0; i < entries; ++i)
            sum += w[i];
        if (sum > 0.0f)
            for (int32_t i = 0; i < entries; ++i)
                w[i] /= sum;
    };
    if (weightBias != 0.0f && n > 1) {
        const float s = std::fabs(weightBias);
        for (int32_t i = 0; i < n && i < entries; ++i) {
            // x runs from 0 at the last bone to 1 at the first. A bias of 1 over three bones
            // scales them by 1, 0.707 and 0.5, favouring the last; a bias of -1 gives 0.5, 0.707
            // and 1.
            const float x = static_cast<float>(i) / static_cast<float>(n - 1);
            target[i] *= weightBias > 0.0f ? std::exp2(-s * x) : std::exp2(s * (x - 1.0f));
        }
        normalise(target);
    }
    if (weightMode == 1) {
        for (int32_t i = 0; i < entries; ++i)
            target[i] = i == n ? 1.0f : 0.0f;
    } else if (weightMode == 2) {
        // Wraps a negative start round the n + 1 entries: -2 with n = 4 gives 3, so entries 3 and
        // 4 share the weight equally.
        const int32_t r = ((windowStart + n + 1) % (n + 1) + (n + 1)) % (n + 1);
        for (int32_t i = 0; i < entries; ++i)
            target[i] = i < r ? 0.0f : 1.0f;
        normalise(target);
    }
    // 4. The blend weights turn towards the target on the sphere of square roots, 2 dt radians at most.
    if (entries == n + 1) {
        float dot = 0.0f;
        float from[kMaxBent + 1], to[kMaxBent + 1];
        for (int32_t i = 0; i < entries; ++i) {
            // Roots of weights that sum to 1 form a unit vector, so turning along the arc and
            // squaring again keeps the sum at 1 and no weight negative.
            from[i] = std::sqrt(std::max(0.0f, blendWeights[i]));
            to[i] = std::sqrt(std::max(0.0f, target[i]));
            dot += from[i] * to[i];
        }
        const float angle = std::acos(std::clamp(dot, -1.0f, 1.0f));
        // Such vectors are at most a quarter turn apart, so even a complete change of weights
        // takes about 0.79 s.
        const float t = angle > 1e-6f ? std::min(1.0f, 2.0f * dt / angle) : 1.0f;
        const float s = std::sin(angle);
        for (int32_t i = 0; i < entries; ++i) {
            float v = s > 1e-6f ? (std::sin((1.0f - t) * angle) * from[i] + std::sin(t * angle) * to[i]) / s
                                : to[i];
            blendWeights[i] = v * v;
        }
        normalise(blendWeights);
    }
    // 5. The chain's bones, the last first; too long a chain is not bent.
    CIKBoneChain chain;
    int32_t count = 0;
    // Same order as chainWeights, last bone first, so index i means the same bone in both.
    for (int32_t b = lastBone; b >= 0 && count < kBoneChainSlots && count < n; b = parents[b]) {
        chain.indices[count++] = b;
        if (parents[b] >= b) break;
    }
    chain.count = count;
    if (count + 1 <= kMaxBent && count == n) {
        oxAnmTransform above;
        const int32_t rootParent = parents[chain.indices[count - 1]];
        if (rootParent >= 0) ModelSpaceTransform(above, local, parents, rootParent);
        Quat turn = current;
        if (snap) {
            // The snap rotation replaces `current` for one bend. If the chain is not bent, the
            // request stays pending.
            turn = snapRotation;
            snap = 0;
        }
        if (yawPitchSplit) {
            Quat yaw, pitch;
            SplitYawPitch(turn, yaw, pitch);
            chain.LoadChain(local, parents);
            chain.DistributeRotation(local, InFrame(pitch, above.rotation), blendWeights, count);
            // Loaded again because the pitch has just changed the pose. `above` remains valid for
            // both passes, as the first bone's parent is not part of the chain.
            chain.LoadChain(local, parents);
            chain.DistributeRotation(local, InFrame(yaw, above.rotation), blendWeights, count);
        } else {
            chain.LoadChain(local, parents);
            chain.DistributeRotation(local, InFrame(turn, above.rotation), blendWeights, count);
        }
    }
    // 7. The limbs back to where they were.
    for (int32_t i = 0; i < capturedCount; ++i) {
        Captured& c = captured[i];
        CIKLimb& limb = *c.limb;
        const bool arm = limb.limbId == 0 || limb.limbId == 1;
        const bool armsOff = weightMode == 1 || weightMode == 2;
        // In weight modes 1 and 2 the arms get no weight for their captured handles, while the
        // legs are held in every mode.
        limb.positionWeight = arm && armsOff ? 0.0f : 1.0f;
        limb.rotationWeight = arm && armsOff ? 0.0f : 1.0f;
        limb.handleBlend = arm && !armsOff ? -0.5f : 0.0f;
        // Kept so that a failed solve can put the three bones back as the bend left them.
        c.bones[0] = local[limb.origin];
        c.bones[1] = local[limb.middle];
        c.bones[2] = local[limb.effector];
        if (!limb.LoadChain(local, parents)) continue;
        // The handle was captured in model space, while the limb's targets are given in world
        // space.
        const Vec4 p = MatrixTransformPoint(
            {c.handle.translation.x, c.handle.translation.y, c.handle.translation.z, 1.0f}, world);
        limb.targetPosition = {p.x, p.y, p.z, 0.0f};
        limb.targetRotation = QuatNormalizedCopy(QuatMul(c.handle.rotation, MatrixRotation(world)));
        if (!limb.Solve(local, world)) {
            local[limb.origin] = c.bones[0];
            local[limb.middle] = c.bones[1];
            local[limb.effector] = c.bones[2];
        }
        // Refreshes the limb's stored chain from the final pose, whether it was solved or
        // restored.
        limb.LoadChain(local, parents);
    }
    // 8. The one-shot completion.
    if (completion) {
        // Cleared before the call, so a callback that sets a new completion does not have it
        // wiped. It runs after the bend but before the eyes are set.
        void (*call)(void*) = completion;
        completion = nullptr;
        call(completionContext);
    }
}

void CLookAtChain::SetEyes(oxAnmTransform* local) {
    // Scaled by fade and activation, so at weight 0 the eyes sit at their rest rotation. The
    // animation's own eye rotation is overwritten whenever Solve gets this far, even with the look
    // off.
    const Quat scaled = QuatScaleAngle(Shorter(eyeRotation), FadeWeight() * activation);
    const int32_t* parents = oxAnmSkeleton{skeleton_}.Parents();
    const int32_t eyes[2] = {leftEye, rightEye};
    const Quat rests[2] = {leftEyeRest, rightEyeRest};
    for (int32_t k = 0; k < 2; ++k) {
        if (eyes[k] < 0) continue;
        oxAnmTransform parent;
        ModelSpaceTransform(parent, local, parents, parents[eyes[k]]);
        local[eyes[k]].rotation = QuatNormalizedCopy(QuatMul(rests[k], InFrame(scaled, parent.rotation)));
    }
}
