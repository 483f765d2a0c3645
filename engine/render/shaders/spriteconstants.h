// Two constant uploads the pipelines make themselves, outside the constant maps: the sprite orientation
// of the particle and fire pipelines, and part of a named pixel constant at a register offset.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "engine/render/core/shaders/shadertables.h"

class oxGfxMaterial;
class oxGfxResource;
class oxGfxPCCachedDevice;

// Uploads, after the shader pair is applied and before the draw, the rotation matrix of q to
// "g_mSpriteOrientation" of both shaders and the material's float "FadeOrientationCoef" to the pixel
// shader's "g_FadeOrientationCoef". Nothing at all without that float parameter; a shader lacking a name
// does not get that constant; no upload passes the register count the shader declares. The values reach
// the device's constant shadows; the draw's flush sends them. The library's device when none is given.
void SetSpriteOrientationConstants(const oxGfxMaterial* material, const oxGfxResource* vertexShader,
                                   const oxGfxResource* pixelShader, const Quat& q,
                                   oxGfxPCCachedDevice* device = nullptr);

// Uploads up to n registers of values to the pixel constant's registers from offset o on, never past
// the constant's end. Nothing when no register is left.
void UploadPixelConstantsAt(const oxGfxConstantTable::Entry& entry, uint32_t n, uint32_t o,
                            oxGfxPCCachedDevice& device, const float* values);
