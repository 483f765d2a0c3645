// The shader parameters the game adds to the render library's own when it sets its 3-D scene up: texture
// matrices of animated materials, per-instance values that game objects hang on their instances, and the
// screen effects' values. Each one evaluates at every draw from the draw's material and instance.
#pragma once

class oxGfxConstantManager;

// Registers the game's seventeen scene parameters with the constant manager, which owns them from then on
// (a second set-up replaces the first set); returns how many it took. The eye-closed value is the screen
// effects' to write.
uint32_t RegisterSceneShaderParameters(oxGfxConstantManager& manager);

// The value "g_EyeClosedReveal" gives the shaders (x; y, z and w are 0).
void SetEyeClosedReveal(float value);
