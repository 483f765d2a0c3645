/*
 * Works out where a hand belongs on a moving door leaf and writes that into an IK limb. Attach
 * makes the limb call back into this target, Apply then refreshes the goal from the leaf's present
 * motion, and Detach ends it.
 */
#include "game/characters/behaviors/open/door_hand_target.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "game/objects/doors/phys_door.h"

Vec4 DoorHandleAhead(const CPhysDoor& leaf, bool front, float dt) {
    const CDoorPoint h = front ? leaf.HandleFront() : leaf.HandleRear();
    // The velocity of a point of the turning leaf: omega x (point - pivot).
    const CDoorPoint& a = leaf.hingeAxis;
    const float w = leaf.AngularVelocity();
    const float rx = h.x - leaf.hingePivot.x, ry = h.y - leaf.hingePivot.y, rz = h.z - leaf.hingePivot.z;
    const float vx = w * (a.y * rz - a.z * ry), vy = w * (a.z * rx - a.x * rz),
                vz = w * (a.x * ry - a.y * rx);
    return {h.x + vx * dt, h.y + vy * dt, h.z + vz * dt, 0.0f};
}

Quat DoorHandRotation(float leafAngle, const CDoorPoint& doorZ) {
    const float flat = std::hypot(doorZ.x, doorZ.z);
    // Rounding could push the quotient just past 1, where acos has no result. A vertical doorZ has
    // no heading and gives yaw 0.
    float yaw = flat > 0 ? std::acos(std::clamp(doorZ.z / flat, -1.0f, 1.0f)) : 0.0f;
    // acos only covers 0 to pi, so the sign comes from x.
    if (doorZ.x < 0) yaw = -yaw;
    return QuatFromAxisAngle({0, 1, 0, 0}, -leafAngle - yaw);
}

void CDoorHandTarget::Apply(CIKLimb& limb) const {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!leaf) return;
    if (cupboardMode) {
        limb.targetPosition = DoorHandleAhead(*leaf, true, frameTime);
        return;
    }
    if (leafMode) {
        limb.targetPosition = DoorHandleAhead(*leaf, side == 1, frameTime);
        limb.targetRotation = rotation;
    }
}

void CDoorHandTarget::Attach(CIKLimb& limb, float w) {
    ZORVA_ASSERT_MAIN_THREAD();
    limb.state = limb.requestedState = kLimbFollowCallback;
    limb.callback = this;
    limb.positionWeight = w;
    // The mode is read here once, so leafMode has to be set before attaching.
    limb.rotationWeight = leafMode ? w : 0.0f;
    limb.handleBlend = 0.0f;
}

void CDoorHandTarget::Detach(CIKLimb& limb) const {
    ZORVA_ASSERT_MAIN_THREAD();
    // A limb that another provider has taken over since keeps its new settings.
    if (limb.callback != this) return;
    limb.state = limb.requestedState = kLimbNone;
    limb.callback = nullptr;
    limb.positionWeight = limb.rotationWeight = limb.handleBlend = 0.0f;
}
