// The rain's block on each of its render instances, and the per-frame values the rain computes for it:
// how far the drops lean with the viewer's speed and how the colour fades in with the camera's depth
// inside the rainy area.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/geometry.h"
#include "engine/platform/math/mathlib.h"
#include "engine/render/scene/instance.h"

class oxGfxLight;

// "RAMP": the game thread writes colour, clipping distances and lights; Publish (run during the hand-over,
// while the render thread waits) commits them, and the render side reads only the committed copies.
// Its committed words: 0 the kind, 2 near, 3 far, 4-7 the colour.
class CRainParamBlock final : public oxGfxValueBlock {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("RAMP");
    static constexpr uint32_t kNearWord = 2;
    static constexpr uint32_t kFarWord = 3;
    static constexpr uint32_t kColourWord = 4;

    CRainParamBlock();

    void SetColour(const Vec4& colour);
    void SetClipping(float nearDistance, float farDistance);
    // Empties the game-side light list.
    void ClearLights() { lights_.clear(); }
    void AddLight(const oxGfxLight* light) { lights_.push_back(light); }

    // Commit: every value into its committed copy.
    void Publish() override;

    // Render side.
    Vec4 CommittedColour() const;
    float CommittedNear() const { return Float(kNearWord); }
    float CommittedFar() const { return Float(kFarWord); }
    const std::vector<const oxGfxLight*>& CommittedLights() const { return committedLights_; }

  private:
    std::vector<const oxGfxLight*> lights_;
    std::vector<const oxGfxLight*> committedLights_;
};

// Speed limits at which the drops lean fully: on foot and while driving (in the cockpit or not).
constexpr float kRainFullTiltSpeedOnFoot = 20.0f;
constexpr float kRainFullTiltSpeedDriving = 40.0f;

// The lean of the drops, radians: -pi/2 at -L or less, +pi/2 at L or more, linear between (L the full-tilt
// speed of the mode), then clamped to +-limitDegrees.
float RainTiltAngle(float speed, bool driving, float limitDegrees);

// How deep the camera is in the rainy area: 0 outside the box; inside, the shorter of the distances at
// which the line of sight leaves the box ahead of and behind the camera, capped at fadeDepth. Without a box
// (null) the full fadeDepth.
float RainFadeDistance(const Aabb* area, const Vec4& cameraPosition, const Vec4& viewDirection,
                       float fadeDepth);

// The rain colour at that depth: the end colour for a fade depth of 0 or less; otherwise start + (end -
// start) * distance / fadeDepth, clamped to the two ends.
Vec4 RainFadeColour(const Vec4& start, const Vec4& end, float distance, float fadeDepth);
