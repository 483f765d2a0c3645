// The legs' ground probe: while ground adaptation is on, the rigs of the two legs take their target from a
// short ray cast from just above the animated foot, so the foot is set down on the ground it finds.
#include <cmath>

#include "engine/physics/queries/phys_query.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/math/mathlib.h"
#include "game/characters/body/ik/limb_rig.h"
#include "game/characters/character/character.h"

namespace {

constexpr int32_t kLeftLeg = 2;
constexpr int32_t kRightLeg = 3;
constexpr uint32_t kGroundLayer = 3;
constexpr uint32_t kGroundQueryMode = 8;

bool IsLeg(int32_t limbId) {
    return limbId == kLeftLeg || limbId == kRightLeg;
}

Vec4 Scaled(const Vec4& v, float s) {
    return {v.x * s, v.y * s, v.z * s, 0.0f};
}

Vec4 Unit3(const Vec4& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(length > 0.0f)) return {0, 0, 0, 0};
    return Scaled(v, 1.0f / length);
}

}  // namespace

bool CLimbGroundProbe::CastGround(const Vec4& start, const Vec4& direction, float length, Vec4& point,
                                  Vec4& normal) const {
    CPhysicsRay ray;
    ray.origin = start;
    ray.direction = direction;
    ray.length = length;
    ray.layer = kGroundLayer;
    CQueryResult hit;
    if (!ray.CastWithFilterFlags(&hit, kGroundQueryMode)) return false;
    point = hit.position;
    normal = hit.normal;
    return true;
}

void CLimbGroundProbe::CastFoot(const CIKLimb& limb, const Mat44& foot, Mat44& out) const {
    (void)limb;
    const Vec4 direction = Unit3(foot.r[2]);
    const Vec4 up = Scaled(foot.r[1], kRayRaise);
    const Vec4 start = {foot.r[3].x + up.x, foot.r[3].y + up.y, foot.r[3].z + up.z, 1.0f};
    Vec4 point, normal;
    if (!(direction.x || direction.y || direction.z) ||
        !CastGround(start, direction, kRayLength, point, normal)) {
        out = foot;
        return;
    }
    normal = Unit3(normal);
    const Vec4 at = {point.x + normal.x * kFootLift, point.y + normal.y * kFootLift,
                     point.z + normal.z * kFootLift, 1.0f};
    out = BuildFrameFromAxesRobust(normal, direction, at, false);
}

void CLimbGroundProbe::Target(CIKLimb& limb, const Mat44& root) {
    if (!IsLeg(limb.limbId)) return;
    // The foot as the animation places it, in the world.
    const oxAnmTransform& effector = limb.Key(2);
    const Mat44 foot = Mat44Mul(
        MatrixFromQuatPos(effector.rotation,
                          {effector.translation.x, effector.translation.y, effector.translation.z, 1.0f}),
        root);
    Mat44 planted;
    CastFoot(limb, foot, planted);
    // Back into the model space the limb's target lives in.
    const Mat44 model = Mat44Mul(planted, Mat44InverseRigid(root));
    limb.positionWeight = 1.0f;
    limb.rotationWeight = 1.0f;
    limb.handleBlend = 0.0f;
    limb.targetPosition = {model.r[3].x, model.r[3].y, model.r[3].z, 0.0f};
    limb.targetRotation = QuatFromMat44(model);
}

void CCharacter::SetupLimbGroundAdaptation() {
    m_GroundProbe.owner = this;
    if (!limbRig) return;
    for (const int32_t id : {kLeftLeg, kRightLeg}) {
        CIKLimb* limb = limbRig->FindLimb(id);
        if (!limb || limb->limbId != id) continue;  // the shared dummy limb is never touched
        limb->state = limb->requestedState = kLimbFollowCallback;
        limb->callback = &m_GroundProbe;
    }
}

void CCharacter::ClearLimbGroundAdaptation() {
    if (!limbRig) return;
    for (const int32_t id : {kLeftLeg, kRightLeg}) {
        CIKLimb* limb = limbRig->FindLimb(id);
        if (!limb || limb->limbId != id || limb->callback != &m_GroundProbe) continue;
        limb->state = limb->requestedState = kLimbNone;
        limb->callback = nullptr;
    }
}
