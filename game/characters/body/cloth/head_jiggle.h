// Head flesh motion: thirteen blend weights (a neutral pose and three groups of four directional poses)
// that follow a damped spring driven by the motion of the skeleton's "HEAD" bone and by gravity, with a
// jitter drawn around an outside force (the wind that blows on the character's cloth). An upright head at
// rest without force settles to the neutral pose. The weights go to the character's blend animation through
// a sink. Main thread only; draws from the shared cloth generator.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

// Where the weights go: the blend animation on its layer.
class IHeadJiggleBlend {
  public:
    virtual ~IHeadJiggleBlend() = default;
    // The blend animation starts on its layer (the first update that runs).
    virtual void StartBlend() = 0;
    virtual void SetBlendValues(const float* values, int32_t count) = 0;
};

class CHeadJiggle {
  public:
    static constexpr int32_t kWeights = 13;

    CHeadJiggle() { ResetWeights(); }

    void ResetWeights();
    void SetBoxAroundVector(const Vec4& v);
    void Stop();
    // A start is requested (state 1, only from state 0).
    void RequestStart() {
        if (state == 0) state = 1;
    }
    // One frame: the ragdoll's activity (a requested start runs only once it is active), the head's world
    // matrix this frame, the frame time and the product of the frame timer's time-scale factors.
    void Update(bool bodyActive, const Mat44& head, float dt, float timeScale = 1.0f);
    void SetGroupWeights(int32_t group, float x, float y, float scale);

    struct Tracked {
        Vec4 value = {};
        Vec4 previous = {};
    };

    int32_t state = 0;
    IHeadJiggleBlend* blend = nullptr;
    int32_t layer = 0;
    int32_t headBone = -1;
    bool started = false;
    float weights[kWeights] = {};
    Mat44 previousHead = kMat44Identity;
    Tracked velocity, acceleration, springs[3];
    Vec4 boxMin = {};
    Vec4 boxMax = {};
    float tuning[6] = {0.3f, 2.0f, 0.033f, 0.9f, 0.83f, 2.5f};

  private:
    void ClearSimulation();
    void Push();
};
