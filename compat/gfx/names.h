// The names of the device's numbered render states, sampler states, texture-stage states and formats,
// spelt as their enumerators in types.h ("ZEnable", "A8R8G8B8"), for what people read: recorded frames
// and reports. Null for a number that names none.
#pragma once

#include <cstdint>

namespace compat::gfx {

const char* RenderStateName(uint32_t state);
const char* SamplerStateName(uint32_t type);
const char* TextureStageStateName(uint32_t type);
const char* FormatName(uint32_t format);

}  // namespace compat::gfx
