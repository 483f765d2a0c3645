// The conversions between the renderer's own enumerations and the device's values. Engine enumerations
// count from 0; only the device layer turns them into device numbers.
#pragma once

#include <cstdint>

#include "compat/gfx/types.h"

// A render state of the engine's numbering as the device knows it.
struct oxGfxRenderStateMap {
    uint32_t deviceState;  // kGfxNoRenderState for an engine state without a device state
    uint8_t plusOne;       // the engine value is an enumeration counted from 0: sent as value + 1
};

constexpr uint32_t kGfxEngineRenderStateCount = 69;
constexpr uint32_t kGfxNoRenderState = 0x7FFFFFFF;
// Engine states 0..68; anything else has no device state.
oxGfxRenderStateMap ToD3DRenderState(uint32_t engineState);

// Engine primitive types 0 point list .. 5 triangle fan; 6, 7 and any other have no device type and give
// 0xFFFFFFFF, which the device refuses.
compat::gfx::PrimitiveType ToD3DPrimitive(uint32_t engineType);

// Engine filters 0 none, 1 point, 2 linear, 3 anisotropic, 4 pyramidal quad, 5 gaussian quad.
uint32_t ToD3DFilter(uint32_t engineFilter);
// Engine address modes 0 wrap, 1 mirror, 2 clamp, 3 border, 4 mirror once.
constexpr uint32_t ToD3DAddress(uint32_t engineAddress) {
    return engineAddress + 1;
}

// Engine presentation intervals 0 immediate, 1 every retrace, 2 every second retrace; others the default.
uint32_t ToD3DPresentInterval(uint32_t engineInterval);
// Keeps the usage bits the device knows and drops the rest.
uint32_t ToD3DUsage(uint32_t engineUsage);
// Keeps the lock flags read-only, no system lock, no overwrite, discard and do-not-wait.
uint32_t ToD3DLock(uint32_t engineLock);

// Engine surface formats of the depth-stencil pairs the adapters are tested for.
constexpr uint32_t kGfxFormatD32 = 17;
constexpr uint32_t kGfxFormatD24S8 = 18;
constexpr uint32_t kGfxFormatD24X8 = 19;
constexpr uint32_t kGfxFormatD24X4S4 = 20;
constexpr uint32_t kGfxFormatD16 = 21;
constexpr uint32_t kGfxNoFormat = 0x7FFFFFFF;
// The engine format of a (depth bits, stencil bits) pair: (32, 0), (24, 8), (24, 0), (24, 4), (16, 0);
// kGfxNoFormat for any other pair.
uint32_t oxGfxDepthStencilFormat(uint32_t depthBits, uint32_t stencilBits);
