// The Fissure's body controller (`CFissureBody`): its mode, the head frame it grows from and the smoothed
// values it keeps between frames. Growing itself (laying trail pieces along the head's path) is not built
// yet: a body in the grow mode keeps its head frame up to date and lays nothing.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CFissureBody {
  public:
    enum EMode : int32_t { kIdle = 0, kGrowSmooth = 1, kGrow = 2, kShrink = 3, kBurn = 4 };

    // Idle, no head frame, the two imprecision distances 0.8, no retract speed (-1).
    void Reset();
    // Starts the body at a head frame: it grows from there.
    void AdvanceHead(const Mat44& frame);
    // The frame's head values of this frame (position, up, velocity and speed of the head, then the values
    // the body's length follows).
    void Update(const Vec4& headPosition, const Vec4& headUp, const Vec4& velocity, float headSpeed,
                float retract, float length, float lengthVariation);
    // The head frame; false while the body has none.
    bool GetFrontFrame(Mat44& out) const;
    bool IsGrowing() const { return mode == kGrowSmooth || mode == kGrow; }

    int32_t mode = kIdle;
    Mat44 headFrame = kMat44Identity;
    // The head frame is not set yet (after Reset): GetFrontFrame answers false.
    uint8_t headFrameUnset = 1;
    uint8_t groundCheck = 0;
    uint8_t updatedThisFrame = 0;
    float imprecision = 0.8f;
    float reach = 0.8f;
    float retractSpeed = -1.0f;
    float scale = 1.0f;  // the owner's "TrailScale"
    float headSpeed = 0.0f;
    float length = 0.0f;
    float lengthVariation = 0.0f;
    Vec4 headVelocity = {0, 0, 0, 0};
};
