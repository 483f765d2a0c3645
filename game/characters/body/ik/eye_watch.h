// The head and eye watch of a character with an "Eye" block: two angles, a yaw and a pitch of the head,
// turned at a fixed angular speed towards a watched point (the camera or the hero) while it is near
// enough, within limits, and back to rest when there is nothing to watch. The head frame comes from the
// head bone and the two eye bones (side, up, forward, position rows), else the character's world matrix.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_node.h"

enum EEyeWatchMode : int32_t { kEyeWatchCamera = 0, kEyeWatchHero = 2 };
enum EEyeWatchState : int32_t { kEyeAtRest = 0, kEyeWatching = 1, kEyeReturning = 2 };

struct CEyeWatch {
    // The nine keys of the first element of "Eye".
    void Read(const oxXMBNode& node);
    // The point the head watches from: the frame's position moved back along its forward axis.
    Vec4 WatchPoint(const Mat44& headFrame) const;
    // One frame: the watched point (null: none) counts within the horizontal distance; the angles step
    // towards it, or back to 0. Returns the state before the update.
    int32_t Update(const Mat44& headFrame, const Vec4* watched, float dt);
    // Moves both angles towards their targets for the direction; true when both have reached them.
    bool StepAngles(const Mat44& headFrame, const Vec4& direction, float dt);
    void Reset() {
        state = kEyeAtRest;
        yaw = pitch = 0.0f;
    }

    int32_t mode = 0;
    uint32_t headBoneId = 0;
    uint32_t leftEyeBoneId = 0;
    uint32_t rightEyeBoneId = 0;
    float radius = 0.015f;
    float leftRightMaxAngle = 40.0f;
    float upMaxAngle = 15.0f;
    float rotationSpeed = 360.0f;
    float maxWatchDistance = 15.0f;
    int32_t state = kEyeAtRest;
    float yaw = 0.0f;
    float pitch = 0.0f;
};

// The head frame from model-space bone positions (head, left eye, right eye) and the world matrix.
Mat44 EyeWatchHeadFrame(const Vec4& head, const Vec4& leftEye, const Vec4& rightEye, const Mat44& world);
