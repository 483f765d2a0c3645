/*
 * Turns a head frame and an optional watched point into a yaw and a pitch that move at a limited
 * speed. EyeWatchHeadFrame builds a world-space frame; Update measures from WatchPoint, picks the
 * state and hands a direction to StepAngles. When no point is near enough, that direction is the
 * head's own forward axis, so the same stepping brings both angles home. Limits and speed are held
 * in degrees, the two angles in radians.
 */
#include "game/characters/body/ik/eye_watch.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/body/ik/ik_maths.h"

namespace {

using namespace ik;

Vec4 Unit3(const Vec4& v) {
    const float length = std::sqrt(Vec4DotXYZ(v, v));
    return length > 0.0f ? Vec4{v.x / length, v.y / length, v.z / length, 0} : Vec4{0, 0, 0, 0};
}

// v without its component along the unit axis, normalised.
Vec4 Flattened(const Vec4& v, const Vec4& axis) {
    const float along = Vec4DotXYZ(v, axis);
    return Unit3({v.x - axis.x * along, v.y - axis.y * along, v.z - axis.z * along, 0});
}

// The angle moved towards its target by the step, set to the target rather than past it.
float StepTowards(float angle, float target, float step) {
    if (target > angle) return std::min(angle + step, target);
    return std::max(angle - step, target);
}

}  // namespace

void CEyeWatch::Read(const oxXMBNode& node) {
    mode = XmbReadInt(node, "Mode", 0);
    headBoneId = ReadXmbInt(node, "HeadBone", 0);
    leftEyeBoneId = ReadXmbInt(node, "EyeLeftBone", 0);
    rightEyeBoneId = ReadXmbInt(node, "EyeRightBone", 0);
    radius = XmbReadFloat(node, "Radius", 0.015f);
    leftRightMaxAngle = XmbReadFloat(node, "LeftRightMaxAngle", 40.0f);
    upMaxAngle = XmbReadFloat(node, "UpMaxAngle", 15.0f);
    rotationSpeed = XmbReadFloat(node, "RotationSpeed", 360.0f);
    maxWatchDistance = XmbReadFloat(node, "DistanceMaxToWatch", 15.0f);
}

Mat44 EyeWatchHeadFrame(const Vec4& head, const Vec4& leftEye, const Vec4& rightEye, const Mat44& world) {
    const Vec4 h = MatrixTransformPoint({head.x, head.y, head.z, 1.0f}, world);
    const Vec4 l = MatrixTransformPoint({leftEye.x, leftEye.y, leftEye.z, 1.0f}, world);
    const Vec4 r = MatrixTransformPoint({rightEye.x, rightEye.y, rightEye.z, 1.0f}, world);
    Mat44 frame;
    frame.r[2] = Unit3(
        {(l.x - h.x + r.x - h.x) * 0.5f, (l.y - h.y + r.y - h.y) * 0.5f, (l.z - h.z + r.z - h.z) * 0.5f, 0});
    frame.r[0] = Unit3(Vec4SubXYZ(l, r));
    // Forward and side are perpendicular only when both eyes are equally far from the head bone;
    // otherwise this row is shorter than 1, and StepAngles normalises it before use.
    frame.r[1] = Vec3Cross(frame.r[2], frame.r[0]);
    frame.r[1].w = 0.0f;
    frame.r[3] = {h.x, h.y, h.z, 1.0f};
    return frame;
}

Vec4 CEyeWatch::WatchPoint(const Mat44& f) const {
    return {f.r[3].x - f.r[2].x * radius, f.r[3].y - f.r[2].y * radius, f.r[3].z - f.r[2].z * radius, 1.0f};
}

bool CEyeWatch::StepAngles(const Mat44& f, const Vec4& d, float dt) {
    const Vec4 up = Unit3(f.r[1]);
    const Vec4 dh = Flattened(d, up);
    const Vec4 fh = Flattened(f.r[2], up);
    float yawTarget = std::min(SafeAcos(Vec4DotXYZ(fh, dh)), leftRightMaxAngle * kDegrees);
    // The arc cosine has no sign, so the cross product supplies it: with up +y and forward +z, a
    // direction towards +x gives a negative yaw.
    if (Vec4DotXYZ(up, Vec3Cross(dh, fh)) < 0.0f) yawTarget = -yawTarget;
    // Pitch is the angle between the direction and its flattened copy; upMaxAngle bounds it
    // downwards as well as upwards.
    float pitchTarget = std::min(SafeAcos(Vec4DotXYZ(Unit3(d), dh)), upMaxAngle * kDegrees);
    if (Vec4DotXYZ(up, d) < 0.0f) pitchTarget = -pitchTarget;
    // At 360 degrees per second and a dt of 1/60, each angle may move 6 degrees.
    const float step = rotationSpeed * kDegrees * dt;
    yaw = StepTowards(yaw, yawTarget, step);
    pitch = StepTowards(pitch, pitchTarget, step);
    return std::fabs(yaw - yawTarget) <= 0.00001f && std::fabs(pitch - pitchTarget) <= 0.00001f;
}

int32_t CEyeWatch::Update(const Mat44& headFrame, const Vec4* watched, float dt) {
    const int32_t before = state;
    const Vec4 from = WatchPoint(headFrame);
    bool counts = false;
    if (watched) {
        const float dx = watched->x - from.x, dz = watched->z - from.z;
        counts = std::sqrt(dx * dx + dz * dz) <= maxWatchDistance;
    }
    state = counts ? kEyeWatching : kEyeReturning;
    if (state == kEyeWatching) {
        StepAngles(headFrame, Unit3(Vec4SubXYZ(*watched, from)), dt);
    } else if (StepAngles(headFrame, headFrame.r[2], dt)) {
        // Rounding in the arc cosine can leave a tiny target angle, so arrival sets both angles to
        // exactly 0.
        state = kEyeAtRest;
        yaw = pitch = 0.0f;
    }
    return before;
}
