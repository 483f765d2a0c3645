// The dynamic ejector (`CDynamicEjector`): throws loose physical bodies out of the way of a moving sphere.
// Each frame its owner hands it its new placement; every dynamic body the sphere sweeps through from the
// previous placement gets one impulse up and away (never flatter than "MinVerticalAngle" above the
// ejector's plane), its strength the body mass's velocity on "RampImpulse" times a factor of the sweep's
// speed.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/platform/math/mathlib.h"

class CImpulseRamp;
class CPhysicsCastQuery;
class CResourceBank;
class oxXMBNode;
namespace kit {
class Shape;
}

class CDynamicEjector {
  public:
    static constexpr float kDefaultMinVerticalAngle = 1.047198f;
    // The characters' layer: the one whose pairs take in the loose bodies a character pushes.
    static constexpr uint32_t kQueryLayer = 5;
    static constexpr uint32_t kFilterFlags = 15;

    CDynamicEjector();
    ~CDynamicEjector();
    CDynamicEjector(const CDynamicEjector&) = delete;
    CDynamicEjector& operator=(const CDynamicEjector&) = delete;

    // "DynamicEjectorParam": "RampImpulse" (its "Ramp" rows from the bank's arena), "MinVerticalAngle"
    // (radians), "EjectorBreakConstraint".
    void Read(CResourceBank* bank, const oxXMBNode& node);
    // The sweep sphere of this radius, at this placement.
    void SetUp(const Mat44& placement, float radius);
    void Stop();
    void Teleport(const Mat44& placement);
    // Sweeps from the stored placement to the new one and throws what it hits; how many bodies it pushed.
    int32_t Update(const Mat44& placement, float frameTime);

    // The factor of the sweep's speed: 0.2 up to 3 m/s, 3 from 20 m/s, linear between.
    static float SpeedFactor(float speed);
    // The direction a hit at `towards` (unit, from the ejector) is thrown in: towards itself, or, flatter
    // than the smallest angle above the plane square to `up`, tilted up to that angle.
    static Vec4 EjectDirection(const Vec4& up, const Vec4& towards, float minVerticalAngle);

    // The mass ramp (game/props/explosions; held apart so that this header does not bring that library's
    // light reference beside the level props' own).
    std::unique_ptr<CImpulseRamp> ramp;
    // The ramp's rows in ascending mass (equal masses keep their order); false when they were not.
    static bool SortRamp(CImpulseRamp& ramp);
    float minVerticalAngle = kDefaultMinVerticalAngle;
    uint8_t breakConstraint = 1;
    Mat44 matrix = kMat44Identity;
    float radius = 0.0f;

  private:
    kit::Shape* shape_ = nullptr;
    CPhysicsCastQuery* query_ = nullptr;
};
