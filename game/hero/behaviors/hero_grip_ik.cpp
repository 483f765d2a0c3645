// The grip's hand and pelvis IK: the arm limbs follow targets on the ledge that the hand callback finds
// under each hand, and the rig's listener raises the pelvis when a hand cannot reach the ledge above it.
#include <algorithm>
#include <cmath>

#include "game/characters/body/ik/limb_rig.h"
#include "game/hero/behaviors/hero_grip.h"
#include "game/hero/entity/hero_entity.h"

using namespace ledge;

namespace {

constexpr int32_t kEffectorKey = 2;
constexpr int32_t kOriginKey = 0;
// Indexed by nothing: both loops only need the two ids, and the side of a hand is read from
// `limb.side` instead.
constexpr int32_t kArmLimbIds[2] = {1, 0};

CLimbRig* RigOf(const CBehavior& behavior) {
    VoskarEntity* hero = behavior.owner ? dynamic_cast<VoskarEntity*>(behavior.owner) : nullptr;
    return hero ? hero->limbRig : nullptr;
}

}  // namespace

// Without a hero or a rig this does nothing. The weights of 1 are only starting values, since
// `Target` overwrites them whenever it runs for a limb.
void CHeroGripBehavior::BindIk() {
    CLimbRig* rig = RigOf(*this);
    if (!rig) return;
    rig->listener = &pelvisListener;
    for (int32_t id : kArmLimbIds) {
        CIKLimb* limb = rig->FindLimb(id);
        limb->positionWeight = 1.0f;
        limb->rotationWeight = 1.0f;
        limb->state = kLimbFollowCallback;
        limb->requestedState = kLimbFollowCallback;
        limb->stepActive = 1;
        limb->callback = &handCallback;
        limb->handleBlend = 0.0f;
    }
}

void CHeroGripBehavior::UnbindIk() {
    CLimbRig* rig = RigOf(*this);
    if (!rig) return;
    // Another listener may have taken the slot since `BindIk`, and it must stay in place, so only
    // our own pointer is cleared.
    if (rig->listener == &pelvisListener) rig->listener = nullptr;
    for (int32_t id : kArmLimbIds) {
        CIKLimb* limb = rig->FindLimb(id);
        limb->state = kLimbNone;
        limb->requestedState = kLimbNone;
        limb->stepActive = 1;
        limb->callback = nullptr;
        limb->positionWeight = 0.0f;
        limb->rotationWeight = 0.0f;
        limb->handleBlend = 0.0f;
    }
}

void CHeroGripBehavior::EndFadesAtOnce() {
    for (CFadeState& fade : handFades)
        fade.StartOut(0.0f);
    pelvisFade.StartOut(0.0f);
}

// While `kGripStepping` is set the fades are ignored and both hands count fully. A side outside 0
// and 1 weighs 0.
float CHeroGripBehavior::HandWeight(int32_t side) const {
    if (gripFlags & kGripStepping) return 1.0f;
    return side >= 0 && side < 2 ? handFades[side].GetLevel() : 0.0f;
}

void CGripHandIkCallback::Target(CIKLimb& limb, const Mat44& root) {
    if (!grip || limb.side > 1) return;
    const Vec4 n = grip->gripNormal;
    const oxAnmTransform& effector = limb.Key(kEffectorKey);
    const Vec4 world = MatrixTransformPoint(
        {effector.translation.x, effector.translation.y, effector.translation.z, 1}, root);
    // 1. The hand's signed offset along the ledge from the hanging position.
    Vec4 offset = Vec4SubXYZ(world, grip->savedGripPosition);
    offset.y = 0.0f;
    offset.w = 0.0f;
    // Removing the part along the normal leaves only the distance along the wall, so a hand held
    // away from the wall does not shift the probe.
    offset = Vec4Sub(offset, Vec4Scale(n, Dot3(offset, n)));
    offset.w = 0.0f;
    float lateral = std::sqrt(Dot3(offset, offset));
    // The sign has to agree with the axis chosen below. With n = (0, 0, 1) and a hand at x = +1,
    // the cross product points up and lateral becomes -1; the fallback axis is (-1, 0, 0), so the
    // product lands at x = +1 again.
    if (Dot3(Cross3(offset, {-n.x, -n.y, -n.z, 0}), kUp) > 0.0f) lateral = -lateral;
    // 2. The ledge's axis.
    Vec4 axis;
    // In states 3 and 4 a valid candidate of the matching hand gives the axis, which can then
    // slope with the edge. Otherwise it is horizontal and at right angles to `gripNormal`.
    if (grip->state == 3 && IsGripCandidateValid(grip->leftHand))
        axis = Normalized3(Cross3(grip->leftHand.WallNormal, grip->leftHand.TopNormal));
    else if (grip->state == 4 && IsGripCandidateValid(grip->rightHand))
        axis = Normalized3(Cross3(grip->rightHand.WallNormal, grip->rightHand.TopNormal));
    else
        axis = Normalized3({-n.z, 0, n.x, 0});
    // 3. A quick probe under the hand.
    const CLedgeProbeBody body = grip->ProbeBody();
    const Vec4 from = Vec4Add(grip->savedGripPosition, Vec4Scale(axis, lateral));
    LedgeProbeRequest request = MakeLedgeProbeRequest(from, {-n.x, 0, -n.z, 0}, &body, 90.0f);
    request.Flags |= LedgeProbeRequest::kQuick;
    GripCandidate found;
    if (ProbeLedge(request, &found)) {
        limb.targetPosition = {found.Point.x, found.Point.y, found.Point.z, 0};
        const Vec4 f = found.WallNormal;
        Mat44 frame = kMat44Identity;
        frame.r[0] = Normalized3(Cross3(kUp, f));
        frame.r[1] = kUp;
        frame.r[2] = f;
        limb.targetRotation = QuatFromMat44(frame);
        // The larger value wins, so `handsLevelBlend` can hold a hand on the ledge even when its
        // own fade is at 0.
        const float weight = std::max(grip->HandWeight(limb.side), grip->handsLevelBlend);
        limb.positionWeight = weight;
        limb.rotationWeight = weight;
        limb.handleBlend = 0.0f;
        return;
    }
    // 5. No ledge under the hand: it follows the animation.
    limb.positionWeight = 0.0f;
    limb.rotationWeight = 0.0f;
    limb.handleBlend = 0.0f;
    // The target is still filled with the animated pose in world space, so position and rotation
    // stay meaningful at weight 0.
    limb.targetPosition = {world.x, world.y, world.z, 0};
    Mat44 rootRotation = root;
    // Only the rotation of the root is wanted here; the effector's own rotation is then applied on
    // top of it.
    rootRotation.r[3] = {0, 0, 0, 1};
    Quat rotation = QuatFromMat44(rootRotation);
    QuatMulInPlace(rotation, effector.rotation);
    limb.targetRotation = rotation;
}

// Relies on `limb.targetPosition` being up to date, and keeps the largest rise that either hand
// asks for.
void CGripPelvisIkListener::RecordLimb(CIKLimb& limb, const Mat44& root) {
    if (!grip || limb.side > 1 || grip->HandWeight(limb.side) == 0.0f) return;
    const oxAnmTransform& origin = limb.Key(kOriginKey);
    const Vec4 originWorld =
        MatrixTransformPoint({origin.translation.x, origin.translation.y, origin.translation.z, 1}, root);
    const Vec4 d = {limb.targetPosition.x - originWorld.x, limb.targetPosition.y - originWorld.y,
                    limb.targetPosition.z - originWorld.z, 0};
    const float reach = limb.CurrentReach();
    const float length = std::sqrt(Dot3(d, d));
    if (length < reach) return;
    const Vec4 h = {d.x, 0, d.z, 0};
    const float horizontal = std::sqrt(Dot3(h, h));
    // No vertical shift can bring such a target within reach, and the square root below would get
    // a negative number.
    if (horizontal > reach) return;
    // With reach 0.6, horizontal 0.36 and d.y 0.58, the arm covers 0.48 of height, so the pelvis
    // must rise by 0.10.
    float v = std::fabs(d.y) - std::sqrt(reach * reach - horizontal * horizontal);
    if (d.y < 0.0f) v = -v;
    // A target below gives a negative v, which loses against the 0 left by `ApplyToRoot`, so the
    // pelvis is not lowered.
    grip->pelvisOffset = std::max(grip->pelvisOffset, v);
}

void CGripPelvisIkListener::ApplyToRoot(oxAnmTransform& pelvis, const Mat44& root) {
    (void)root;
    if (!grip) return;
    pelvis.translation.y += grip->PelvisWeight() * grip->pelvisOffset;
    pelvis.translation.w = 0.0f;
    // The offset is gathered as a maximum, so without this reset an old rise would carry over into
    // the next pass.
    grip->pelvisOffset = 0.0f;
}
