/*
 * Translates engine numbers into device numbers through tables indexed by the engine value, small
 * arithmetic steps or bit masks. The functions keep no state, so they can be called in any order.
 * Input outside a table gets a marker value, a default or is passed through, depending on the
 * function, so callers have to know which applies.
 */
#include "engine/render/core/device/devicemaps.h"

#include <iterator>

#include "engine/render/core/device/pcdevice.h"

using namespace compat::gfx;

namespace {

// The position in the table is the engine state, so rows must not be reordered or removed. Engine
// state 1 with value 2 goes out as device state 8 with value 3. State 58 is the one without a
// device state. A row left off the end would be filled with {0, 0}, not with kGfxNoRenderState.
constexpr oxGfxRenderStateMap kRenderStates[kGfxEngineRenderStateCount] = {
    {7, 0},
    {8, 1},
    {9, 1},
    {14, 0},
    {15, 0},
    {16, 0},
    {19, 1},
    {20, 1},
    {22, 1},
    {23, 1},
    {24, 0},
    {25, 1},
    {26, 0},
    {27, 0},
    {28, 0},
    {29, 0},
    {34, 0},
    {35, 0},
    {36, 0},
    {37, 0},
    {38, 0},
    {48, 0},
    {52, 0},
    {53, 1},
    {54, 1},
    {55, 1},
    {56, 1},
    {57, 0},
    {58, 0},
    {59, 0},
    {60, 0},
    {136, 0},
    {137, 0},
    {139, 0},
    {143, 0},
    {152, 0},
    {154, 0},
    {155, 0},
    {156, 0},
    {157, 0},
    {158, 0},
    {159, 0},
    {160, 0},
    {161, 0},
    {162, 0},
    {163, 0},
    {165, 0},
    {166, 0},
    {168, 0},
    {171, 1},
    {174, 0},
    {175, 0},
    {176, 0},
    {185, 0},
    {186, 1},
    {187, 1},
    {188, 1},
    {189, 1},
    {kGfxNoRenderState, 0},
    {190, 0},
    {191, 0},
    {192, 0},
    {193, 0},
    {194, 0},
    {195, 0},
    {206, 0},
    {207, 1},
    {208, 1},
    {209, 1},
};

// Indexed by engine format; entries 17..21 must stay in line with the kGfxFormat depth constants
// in the header. Several engine formats share a device format (11, 36 and 39 all give Dxt1), so
// the table cannot be read backwards.
constexpr Format kDeviceFormats[] = {
    Format::A8R8G8B8,      Format::X8R8G8B8,
    Format::R5G6B5,        Format::A1R5G5B5,
    Format::A4R4G4B4,      Format::A8,
    Format::G16R16,        Format::A2B10G10R10,
    Format::A16B16G16R16,  Format::L8,
    Format::A8L8,          Format::Dxt1,
    Format::Dxt2,          Format::Dxt3,
    Format::Dxt4,          Format::Dxt5,
    Format::Dxt5,          Format::D32,
    Format::D24S8,         Format::D24X8,
    Format::D24X4S4,       Format::D16,
    Format::Df16,          Format::Df24,
    Format::L16,           Format::VertexData,
    Format::Index16,       Format::Index32,
    Format::R16F,          Format::G16R16F,
    Format::A16B16G16R16F, Format::R32F,
    Format::G32R32F,       Format::A32B32G32R32F,
    Format::Unknown,       Format::A8R8G8B8,
    Format::Dxt1,          Format::Dxt5,
    Format::Q8W8V8U8,      Format::Dxt1,
};

constexpr uint32_t kFilters[] = {kTexFilterNone,        kTexFilterPoint,         kTexFilterLinear,
                                 kTexFilterAnisotropic, kTexFilterPyramidalQuad, kTexFilterGaussianQuad};

constexpr uint32_t kKnownUsages =
    kUsageRenderTarget | kUsageDepthStencil | kUsageWriteOnly | kUsageSoftwareProcessing | kUsageDoNotClip |
    kUsagePoints | kUsageRtPatches | kUsageNPatches | kUsageDynamic | kUsageAutoGenMipmap | kUsageDmap |
    kUsageQueryLegacyBumpmap | kUsageQuerySrgbRead | kUsageQueryFilter | kUsageQuerySrgbWrite |
    kUsageQueryPostPixelShaderBlending | kUsageQueryVertexTexture | kUsageQueryWrapAndMip;

constexpr uint32_t kKnownLocks =
    kLockReadOnly | kLockNoSysLock | kLockNoOverwrite | kLockDiscard | kLockDoNotWait;

}  // namespace

oxGfxRenderStateMap ToD3DRenderState(uint32_t engineState) {
    return engineState < kGfxEngineRenderStateCount ? kRenderStates[engineState]
                                                    : oxGfxRenderStateMap{kGfxNoRenderState, 0};
}

PrimitiveType ToD3DPrimitive(uint32_t engineType) {
    // Type 0 becomes 1 and type 5 becomes 6.
    return engineType <= 5 ? static_cast<PrimitiveType>(engineType + 1)
                           : static_cast<PrimitiveType>(0xFFFFFFFF);
}

uint32_t ToD3DFilter(uint32_t engineFilter) {
    // A filter past the table is returned unchanged, so 6 stays 6.
    return engineFilter < std::size(kFilters) ? kFilters[engineFilter] : engineFilter;
}

uint32_t ToD3DPresentInterval(uint32_t engineInterval) {
    switch (engineInterval) {
        case 0:
            return kPresentIntervalImmediate;
        case 1:
            return kPresentIntervalOne;
        case 2:
            return kPresentIntervalTwo;
    }
    return kPresentIntervalDefault;
}

uint32_t ToD3DUsage(uint32_t engineUsage) {
    // Masking is enough only because engine and device use the same bit positions; no bit is
    // moved.
    return engineUsage & kKnownUsages;
}

uint32_t ToD3DLock(uint32_t engineLock) {
    return engineLock & kKnownLocks;
}

uint32_t oxGfxDepthStencilFormat(uint32_t depthBits, uint32_t stencilBits) {
    if (depthBits == 32 && stencilBits == 0) return kGfxFormatD32;
    if (depthBits == 24 && stencilBits == 8) return kGfxFormatD24S8;
    if (depthBits == 24 && stencilBits == 0) return kGfxFormatD24X8;
    if (depthBits == 24 && stencilBits == 4) return kGfxFormatD24X4S4;
    if (depthBits == 16 && stencilBits == 0) return kGfxFormatD16;
    // This value lies far past the end of kDeviceFormats, so ToD3DFormat turns it into
    // Format::Unknown.
    return kGfxNoFormat;
}

// Engine factors count from 0 and the device's from 1. There is no range check.
uint32_t oxGfxPCDevice::ToD3DBlend(uint32_t engineFactor) {
    return engineFactor + 1;
}

Format oxGfxPCDevice::ToD3DFormat(uint32_t engineFormat) {
    return engineFormat < std::size(kDeviceFormats) ? kDeviceFormats[engineFormat] : Format::Unknown;
}

// Only kOk itself gives 0: any other code, even a success code, that is not one of the two named
// errors gives 1.
uint32_t oxGfxPCDevice::ToResult(Result result) {
    if (result == kOk) return 0;
    if (result == kErrOutOfMemory) return 2;
    if (result == kErrInvalidCall) return 4;
    return 1;
}
