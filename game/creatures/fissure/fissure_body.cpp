#include "game/creatures/fissure/fissure_body.h"

#include <cmath>

void CFissureBody::Reset() {
    mode = kIdle;
    headFrame = kMat44Identity;
    headFrameUnset = 1;
    groundCheck = 0;
    updatedThisFrame = 0;
    imprecision = 0.8f;
    reach = 0.8f;
    retractSpeed = -1.0f;
    headSpeed = 0.0f;
    headVelocity = {0, 0, 0, 0};
}

void CFissureBody::AdvanceHead(const Mat44& frame) {
    headFrame = frame;
    headFrameUnset = 0;
    mode = kGrow;
}

void CFissureBody::Update(const Vec4& headPosition, const Vec4& headUp, const Vec4& velocity, float speed,
                          float retract, float bodyLength, float variation) {
    updatedThisFrame = 1;
    headVelocity = velocity;
    headSpeed = speed;
    retractSpeed = retract;
    length = bodyLength;
    lengthVariation = variation;
    if (mode == kIdle) return;
    // The head frame follows the head: its up the surface's, its front the head's motion when it moves
    // across the surface, the previous front made square to the new up otherwise.
    const Vec4 up = Vec4NormalizedCopy({headUp.x, headUp.y, headUp.z, 0});
    Vec4 front = {velocity.x, velocity.y, velocity.z, 0};
    const float along = Vec4DotXYZ(front, up);
    front = {front.x - up.x * along, front.y - up.y * along, front.z - up.z * along, 0};
    if (Vec4DotXYZ(front, front) < 1e-6f) {
        const Vec4& old = headFrame.r[2];
        const float o = Vec4DotXYZ(old, up);
        front = {old.x - up.x * o, old.y - up.y * o, old.z - up.z * o, 0};
    }
    if (Vec4DotXYZ(front, front) < 1e-6f) return;
    front = Vec4NormalizedCopy(front);
    const Vec4 side = Vec3Cross(up, front);
    headFrame = Mat44FromAxesAndPosition({side.x, side.y, side.z, 0}, up, front,
                                         {headPosition.x, headPosition.y, headPosition.z, 1});
    headFrameUnset = 0;
}

bool CFissureBody::GetFrontFrame(Mat44& out) const {
    if (headFrameUnset) return false;
    out = headFrame;
    return true;
}
