// Names for the engine's render-state numbering (the device layer turns them into device states, see
// devicemaps.h) and for the enumerated values those states take. Enumerated values count from 0.
#pragma once

#include <cstdint>

enum oxGfxRenderState : uint32_t {
    kGfxRsZEnable = 0,
    kGfxRsZWriteEnable = 3,
    kGfxRsAlphaTestEnable = 4,
    kGfxRsSrcBlend = 6,
    kGfxRsDestBlend = 7,
    kGfxRsCullMode = 8,
    kGfxRsZFunc = 9,
    kGfxRsAlphaBlendEnable = 13,
    kGfxRsStencilEnable = 22,
    kGfxRsStencilFail = 23,
    kGfxRsStencilZFail = 24,
    kGfxRsStencilPass = 25,
    kGfxRsStencilFunc = 26,
    kGfxRsStencilRef = 27,
    kGfxRsStencilMask = 28,
    kGfxRsStencilWriteMask = 29,
    kGfxRsColorWriteEnable = 48,
    kGfxRsBlendOp = 49,
    kGfxRsScissorTestEnable = 50,
    kGfxRsTwoSidedStencilMode = 53,
    kGfxRsCcwStencilFail = 54,
    kGfxRsCcwStencilZFail = 55,
    kGfxRsCcwStencilPass = 56,
    kGfxRsCcwStencilFunc = 57,
    kGfxRsSeparateAlphaBlendEnable = 65,
};

// Cull modes: none, clockwise, counter-clockwise triangles removed.
enum : uint32_t { kGfxCullNone = 0, kGfxCullClockwise = 1, kGfxCullCounterClockwise = 2 };

// Compare functions.
enum : uint32_t {
    kGfxCmpNever = 0,
    kGfxCmpLess = 1,
    kGfxCmpEqual = 2,
    kGfxCmpLessEqual = 3,
    kGfxCmpGreater = 4,
    kGfxCmpNotEqual = 5,
    kGfxCmpGreaterEqual = 6,
    kGfxCmpAlways = 7,
};

// Stencil operations.
enum : uint32_t {
    kGfxStencilKeep = 0,
    kGfxStencilZero = 1,
    kGfxStencilReplace = 2,
    kGfxStencilIncrSat = 3,
    kGfxStencilDecrSat = 4,
    kGfxStencilInvert = 5,
    kGfxStencilIncr = 6,
    kGfxStencilDecr = 7,
};

// Blend factors and operations.
enum : uint32_t {
    kGfxBlendZero = 0,
    kGfxBlendOne = 1,
    kGfxBlendSrcColor = 2,
    kGfxBlendInvSrcColor = 3,
    kGfxBlendSrcAlpha = 4,
    kGfxBlendInvSrcAlpha = 5,
    kGfxBlendDestAlpha = 6,
    kGfxBlendInvDestAlpha = 7,
    kGfxBlendDestColor = 8,
    kGfxBlendInvDestColor = 9,
};
enum : uint32_t { kGfxBlendOpAdd = 0 };
