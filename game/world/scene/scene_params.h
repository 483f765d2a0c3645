// The shader parameters the game adds to the render library's own when it sets its 3-D scene up: texture
// matrices of animated materials, per-instance values that game objects hang on their instances, and the
// screen effects' values. Each one evaluates at every draw from the draw's material and instance.
#pragma once

#include <cstdint>

#include "engine/render/shaders/constants.h"

class oxGfxConstantManager;
class oxGfxInstance;

// "g_RainProperties": the rain's clipping distances for its drops' shader, from the committed copy of the
// drawn instance's first "RAMP" block (near, far, 0, 0); zeros for an instance without one, or none.
class CRainPropertiesParam final : public oxGfxConstantGenerator {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("NIAR");  // the code "RAIN"

    CRainPropertiesParam() : oxGfxConstantGenerator(kTag) {}
    static void Evaluate(const oxGfxInstance* instance, float out[4]);
    // One row.
    void Apply(float* dest, const oxGfxDrawContext& context, uint32_t* first, uint32_t* count) override;
};

// Registers the game's seventeen scene parameters with the constant manager, which owns them from then on
// (a second set-up replaces the first set); returns how many it took. The eye-closed value is the screen
// effects' to write.
uint32_t RegisterSceneShaderParameters(oxGfxConstantManager& manager);

// The value "g_EyeClosedReveal" gives the shaders (x; y, z and w are 0): the game sets it (main thread),
// the frame hand-off copies it to the render side, which the shaders read.
struct SEyeClosedReveal {
    float game = 0.0f;
    float render = 0.0f;
};
void SetEyeClosedReveal(float value);
void HandOverEyeClosedReveal();  // while the render thread waits
const SEyeClosedReveal& EyeClosedRevealValues();
