// The numbers of the device layer: the renderer's tables, banks and caches store them, so each must
// be exactly the value the renderer was written against.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "compat/gfx/gfx.h"

namespace {

using namespace compat::gfx;

constexpr uint32_t U(auto value) {
    return static_cast<uint32_t>(value);
}

TEST(GfxValues, RenderStateNumbers) {
    const std::pair<RenderState, uint32_t> kStates[] = {
        {RenderState::ZEnable, 7},
        {RenderState::FillMode, 8},
        {RenderState::ShadeMode, 9},
        {RenderState::ZWriteEnable, 14},
        {RenderState::AlphaTestEnable, 15},
        {RenderState::LastPixel, 16},
        {RenderState::SrcBlend, 19},
        {RenderState::DestBlend, 20},
        {RenderState::CullMode, 22},
        {RenderState::ZFunc, 23},
        {RenderState::AlphaRef, 24},
        {RenderState::AlphaFunc, 25},
        {RenderState::DitherEnable, 26},
        {RenderState::AlphaBlendEnable, 27},
        {RenderState::FogEnable, 28},
        {RenderState::SpecularEnable, 29},
        {RenderState::FogColor, 34},
        {RenderState::FogTableMode, 35},
        {RenderState::FogStart, 36},
        {RenderState::FogEnd, 37},
        {RenderState::FogDensity, 38},
        {RenderState::RangeFogEnable, 48},
        {RenderState::StencilEnable, 52},
        {RenderState::StencilFail, 53},
        {RenderState::StencilZFail, 54},
        {RenderState::StencilPass, 55},
        {RenderState::StencilFunc, 56},
        {RenderState::StencilRef, 57},
        {RenderState::StencilMask, 58},
        {RenderState::StencilWriteMask, 59},
        {RenderState::TextureFactor, 60},
        {RenderState::Wrap0, 128},
        {RenderState::Wrap1, 129},
        {RenderState::Wrap2, 130},
        {RenderState::Wrap3, 131},
        {RenderState::Wrap4, 132},
        {RenderState::Wrap5, 133},
        {RenderState::Wrap6, 134},
        {RenderState::Wrap7, 135},
        {RenderState::Clipping, 136},
        {RenderState::Lighting, 137},
        {RenderState::Ambient, 139},
        {RenderState::FogVertexMode, 140},
        {RenderState::ColorVertex, 141},
        {RenderState::LocalViewer, 142},
        {RenderState::NormalizeNormals, 143},
        {RenderState::DiffuseMaterialSource, 145},
        {RenderState::SpecularMaterialSource, 146},
        {RenderState::AmbientMaterialSource, 147},
        {RenderState::EmissiveMaterialSource, 148},
        {RenderState::VertexBlend, 151},
        {RenderState::ClipPlaneEnable, 152},
        {RenderState::PointSize, 154},
        {RenderState::PointSizeMin, 155},
        {RenderState::PointSpriteEnable, 156},
        {RenderState::PointScaleEnable, 157},
        {RenderState::PointScaleA, 158},
        {RenderState::PointScaleB, 159},
        {RenderState::PointScaleC, 160},
        {RenderState::MultisampleAntialias, 161},
        {RenderState::MultisampleMask, 162},
        {RenderState::PatchEdgeStyle, 163},
        {RenderState::DebugMonitorToken, 165},
        {RenderState::PointSizeMax, 166},
        {RenderState::IndexedVertexBlendEnable, 167},
        {RenderState::ColorWriteEnable, 168},
        {RenderState::TweenFactor, 170},
        {RenderState::BlendOp, 171},
        {RenderState::PositionDegree, 172},
        {RenderState::NormalDegree, 173},
        {RenderState::ScissorTestEnable, 174},
        {RenderState::SlopeScaleDepthBias, 175},
        {RenderState::AntialiasedLineEnable, 176},
        {RenderState::MinTessellationLevel, 178},
        {RenderState::MaxTessellationLevel, 179},
        {RenderState::AdaptiveTessX, 180},
        {RenderState::AdaptiveTessY, 181},
        {RenderState::AdaptiveTessZ, 182},
        {RenderState::AdaptiveTessW, 183},
        {RenderState::EnableAdaptiveTessellation, 184},
        {RenderState::TwoSidedStencilMode, 185},
        {RenderState::CcwStencilFail, 186},
        {RenderState::CcwStencilZFail, 187},
        {RenderState::CcwStencilPass, 188},
        {RenderState::CcwStencilFunc, 189},
        {RenderState::ColorWriteEnable1, 190},
        {RenderState::ColorWriteEnable2, 191},
        {RenderState::ColorWriteEnable3, 192},
        {RenderState::BlendFactor, 193},
        {RenderState::SrgbWriteEnable, 194},
        {RenderState::DepthBias, 195},
        {RenderState::Wrap8, 198},
        {RenderState::Wrap9, 199},
        {RenderState::Wrap10, 200},
        {RenderState::Wrap11, 201},
        {RenderState::Wrap12, 202},
        {RenderState::Wrap13, 203},
        {RenderState::Wrap14, 204},
        {RenderState::Wrap15, 205},
        {RenderState::SeparateAlphaBlendEnable, 206},
        {RenderState::SrcBlendAlpha, 207},
        {RenderState::DestBlendAlpha, 208},
        {RenderState::BlendOpAlpha, 209},
    };
    for (const auto& [state, number] : kStates) {
        EXPECT_EQ(U(state), number);
        EXPECT_TRUE(IsRenderState(number)) << number;
    }
    // Exactly the listed numbers are render states: a set of an unused number is refused.
    uint32_t valid = 0;
    for (uint32_t n = 0; n < 256; ++n)
        valid += IsRenderState(n) ? 1 : 0;
    EXPECT_EQ(valid, std::size(kStates));
    EXPECT_EQ(kRenderStateCount, 210u);
}

TEST(GfxValues, StateValueSets) {
    const std::pair<uint32_t, uint32_t> kValues[] = {
        // blend factors: the renderer's factors 0-12 are these minus one
        {kBlendZero, 1},
        {kBlendOne, 2},
        {kBlendSrcColor, 3},
        {kBlendInvSrcColor, 4},
        {kBlendSrcAlpha, 5},
        {kBlendInvSrcAlpha, 6},
        {kBlendDestAlpha, 7},
        {kBlendInvDestAlpha, 8},
        {kBlendDestColor, 9},
        {kBlendInvDestColor, 10},
        {kBlendSrcAlphaSat, 11},
        {kBlendBothSrcAlpha, 12},
        {kBlendBothInvSrcAlpha, 13},
        {kBlendBlendFactor, 14},
        {kBlendInvBlendFactor, 15},
        {kBlendOpAdd, 1},
        {kBlendOpSubtract, 2},
        {kBlendOpRevSubtract, 3},
        {kBlendOpMin, 4},
        {kBlendOpMax, 5},
        {kCmpNever, 1},
        {kCmpLess, 2},
        {kCmpEqual, 3},
        {kCmpLessEqual, 4},
        {kCmpGreater, 5},
        {kCmpNotEqual, 6},
        {kCmpGreaterEqual, 7},
        {kCmpAlways, 8},
        {kStencilOpKeep, 1},
        {kStencilOpZero, 2},
        {kStencilOpReplace, 3},
        {kStencilOpIncrSat, 4},
        {kStencilOpDecrSat, 5},
        {kStencilOpInvert, 6},
        {kStencilOpIncr, 7},
        {kStencilOpDecr, 8},
        {kCullNone, 1},
        {kCullCw, 2},
        {kCullCcw, 3},
        {kFillPoint, 1},
        {kFillWireframe, 2},
        {kFillSolid, 3},
        {kShadeFlat, 1},
        {kShadeGouraud, 2},
        // filters and address modes of the packed sampler word
        {kTexFilterNone, 0},
        {kTexFilterPoint, 1},
        {kTexFilterLinear, 2},
        {kTexFilterAnisotropic, 3},
        {kTexFilterPyramidalQuad, 6},
        {kTexFilterGaussianQuad, 7},
        {kTexAddressWrap, 1},
        {kTexAddressMirror, 2},
        {kTexAddressClamp, 3},
        {kTexAddressBorder, 4},
        {kTexAddressMirrorOnce, 5},
        {kColorWriteRed | kColorWriteGreen | kColorWriteBlue | kColorWriteAlpha, 0xF},
        {kStreamSourceIndexedData, 0x40000000},
        {kStreamSourceInstanceData, 0x80000000},
    };
    for (const auto& [value, expected] : kValues)
        EXPECT_EQ(value, expected);

    const std::pair<uint32_t, uint32_t> kEnums[] = {
        {U(SamplerState::AddressU), 1},
        {U(SamplerState::AddressV), 2},
        {U(SamplerState::AddressW), 3},
        {U(SamplerState::BorderColor), 4},
        {U(SamplerState::MagFilter), 5},
        {U(SamplerState::MinFilter), 6},
        {U(SamplerState::MipFilter), 7},
        {U(SamplerState::MipMapLodBias), 8},
        {U(SamplerState::MaxMipLevel), 9},
        {U(SamplerState::MaxAnisotropy), 10},
        {U(SamplerState::SrgbTexture), 11},
        {U(SamplerState::ElementIndex), 12},
        {U(SamplerState::DmapOffset), 13},
        {kSamplerStateCount, 14},
        {U(TextureStageState::ColorOp), 1},
        {U(TextureStageState::AlphaArg2), 6},
        {U(TextureStageState::TexCoordIndex), 11},
        {U(TextureStageState::TextureTransformFlags), 24},
        {U(TextureStageState::ResultArg), 28},
        {U(TextureStageState::Constant), 32},
        {U(PrimitiveType::PointList), 1},
        {U(PrimitiveType::LineList), 2},
        {U(PrimitiveType::LineStrip), 3},
        {U(PrimitiveType::TriangleList), 4},
        {U(PrimitiveType::TriangleStrip), 5},
        {U(PrimitiveType::TriangleFan), 6},
        {U(Pool::Default), 0},
        {U(Pool::Managed), 1},
        {U(Pool::SystemMem), 2},
        {U(Pool::Scratch), 3},
        {U(QueryType::Event), 8},
        {U(QueryType::Occlusion), 9},
        {U(QueryType::Timestamp), 10},
        {U(QueryType::TimestampDisjoint), 11},
        {U(QueryType::TimestampFreq), 12},
        {U(TransformState::View), 2},
        {U(TransformState::Projection), 3},
        {U(TransformState::Texture0), 16},
        {U(TransformState::World), 256},
        {U(DeclType::Float1), 0},
        {U(DeclType::Float4), 3},
        {U(DeclType::Color), 4},
        {U(DeclType::UByte4), 5},
        {U(DeclType::UByte4N), 8},
        {U(DeclType::Short2N), 9},
        {U(DeclType::Short4N), 10},
        {U(DeclType::Dec3N), 14},
        {U(DeclType::Float16x2), 15},
        {U(DeclType::Float16x4), 16},
        {U(DeclType::Unused), 17},
        {U(DeclUsage::Position), 0},
        {U(DeclUsage::Normal), 3},
        {U(DeclUsage::TexCoord), 5},
        {U(DeclUsage::Tangent), 6},
        {U(DeclUsage::Binormal), 7},
        {U(DeclUsage::PositionT), 9},
        {U(DeclUsage::Color), 10},
        {U(DeclUsage::Sample), 13},
        {U(DeclMethod::Default), 0},
        {U(DeclMethod::LookupPresampled), 6},
        {U(SwapEffect::Discard), 1},
        {U(SwapEffect::Flip), 2},
        {U(SwapEffect::Copy), 3},
        {U(DeviceType::Hal), 1},
        {U(StateBlockType::All), 1},
        {U(CubeFace::NegativeZ), 5},
        {U(MultisampleType::Samples4), 4},
        {U(ResourceType::Texture), 3},
        {U(ResourceType::IndexBuffer), 7},
        {kVertexTextureSampler0, 257},
        {kDisplacementMapSampler, 256},
    };
    for (const auto& [value, expected] : kEnums)
        EXPECT_EQ(value, expected);
}

TEST(GfxValues, Formats) {
    const std::pair<Format, uint32_t> kFormats[] = {
        {Format::Unknown, 0},
        {Format::A8R8G8B8, 21},
        {Format::X8R8G8B8, 22},
        {Format::R5G6B5, 23},
        {Format::A1R5G5B5, 25},
        {Format::A4R4G4B4, 26},
        {Format::A8, 28},
        {Format::A2B10G10R10, 31},
        {Format::G16R16, 34},
        {Format::A16B16G16R16, 36},
        {Format::L8, 50},
        {Format::A8L8, 51},
        {Format::Q8W8V8U8, 63},
        {Format::D32, 71},
        {Format::D24S8, 75},
        {Format::D24X8, 77},
        {Format::D24X4S4, 79},
        {Format::D16, 80},
        {Format::L16, 81},
        {Format::VertexData, 100},
        {Format::Index16, 101},
        {Format::Index32, 102},
        {Format::R16F, 111},
        {Format::G16R16F, 112},
        {Format::A16B16G16R16F, 113},
        {Format::R32F, 114},
        {Format::G32R32F, 115},
        {Format::A32B32G32R32F, 116},
        {Format::Dxt1, 0x31545844},
        {Format::Dxt2, 0x32545844},
        {Format::Dxt3, 0x33545844},
        {Format::Dxt4, 0x34545844},
        {Format::Dxt5, 0x35545844},
        {Format::Df16, 0x36314644},
        {Format::Df24, 0x34324644},
        {Format::Intz, 0x5A544E49},
        {Format::Null, 0x4C4C554E},
    };
    for (const auto& [format, value] : kFormats)
        EXPECT_EQ(U(format), value);

    // A four-character format lies in memory as its characters.
    for (const auto& [format, text] : {std::pair{Format::Dxt5, "DXT5"}, std::pair{Format::Df24, "DF24"},
                                       std::pair{Format::Intz, "INTZ"}, std::pair{Format::Null, "NULL"}}) {
        char bytes[4];
        const uint32_t value = U(format);
        std::memcpy(bytes, &value, 4);
        EXPECT_EQ(std::memcmp(bytes, text, 4), 0) << text;
    }
}

TEST(GfxValues, FlagWordsAndResults) {
    // The usage bits the renderer passes through, in its order.
    const std::pair<uint32_t, uint32_t> kFlags[] = {
        {kUsageRenderTarget, 0x1},
        {kUsageDepthStencil, 0x2},
        {kUsageWriteOnly, 0x8},
        {kUsageSoftwareProcessing, 0x10},
        {kUsageDoNotClip, 0x20},
        {kUsagePoints, 0x40},
        {kUsageRtPatches, 0x80},
        {kUsageNPatches, 0x100},
        {kUsageDynamic, 0x200},
        {kUsageAutoGenMipmap, 0x400},
        {kUsageDmap, 0x4000},
        {kUsageQueryLegacyBumpmap, 0x8000},
        {kUsageQuerySrgbRead, 0x10000},
        {kUsageQueryFilter, 0x20000},
        {kUsageQuerySrgbWrite, 0x40000},
        {kUsageQueryPostPixelShaderBlending, 0x80000},
        {kUsageQueryVertexTexture, 0x100000},
        {kUsageQueryWrapAndMip, 0x200000},
        {kLockReadOnly, 0x10},
        {kLockNoSysLock, 0x800},
        {kLockNoOverwrite, 0x1000},
        {kLockDiscard, 0x2000},
        {kLockDoNotWait, 0x4000},
        {kClearTarget, 1},
        {kClearZBuffer, 2},
        {kClearStencil, 4},
        {kPresentIntervalDefault, 0},
        {kPresentIntervalOne, 1},
        {kPresentIntervalTwo, 2},
        {kPresentIntervalImmediate, 0x80000000},
        {kCreateHardwareVertexProcessing | kCreateMultithreaded, 0x44},
        {kIssueEnd, 1},
        {kIssueBegin, 2},
    };
    for (const auto& [flag, value] : kFlags)
        EXPECT_EQ(flag, value);

    const std::pair<Result, uint32_t> kResults[] = {
        {kErrInvalidCall, 0x8876086C},     {kErrOutOfMemory, 0x8007000E},  {kErrDeviceLost, 0x88760868},
        {kErrDeviceNotReset, 0x88760869},  {kErrNotAvailable, 0x8876086A}, {kErrOutOfVideoMemory, 0x8876017C},
        {kErrWasStillDrawing, 0x8876021C}, {kErrNotFound, 0x88760866},     {kErrFail, 0x80004005},
    };
    for (const auto& [result, value] : kResults) {
        EXPECT_EQ(static_cast<uint32_t>(result), value);
        EXPECT_TRUE(Failed(result));
    }
    EXPECT_TRUE(Succeeded(kOk));
    EXPECT_TRUE(Succeeded(kFalse));
}

TEST(GfxValues, CapabilityBits) {
    const std::pair<uint32_t, uint32_t> kBits[] = {
        {kCaps2DynamicTextures, 0x20000000},
        {kDevCapsHwTransformAndLight, 0x10000},
        {kDevCapsHwRasterization, 0x80000},
        {kDevCapsPureDevice, 0x100000},
        {kPrimMiscCapsColorWriteEnable, 0x80},
        {kPrimMiscCapsIndependentWriteMasks, 0x4000},
        {kPrimMiscCapsSeparateAlphaBlend, 0x20000},
        {kPrimMiscCapsMrtPostPixelShaderBlending, 0x80000},
        {kRasterCapsScissorTest, 0x1000000},
        {kTextureCapsMipmap, 0x4000},
        {kTextureCapsMipVolumemap, 0x8000},
        {kTextureCapsMipCubemap, 0x10000},
        {kFilterCapsMinPoint, 0x100},
        {kFilterCapsMinLinear, 0x200},
        {kFilterCapsMinAnisotropic, 0x400},
        {kFilterCapsMipPoint, 0x10000},
        {kFilterCapsMipLinear, 0x20000},
        {kFilterCapsMagPoint, 0x1000000},
        {kFilterCapsMagLinear, 0x2000000},
        {kStencilCapsKeep, 0x1},
        {kStencilCapsDecr, 0x80},
        {kStencilCapsTwoSided, 0x100},
        {kDeclTypeCapsUByte4, 0x1},
        {kDeclTypeCapsUByte4N, 0x2},
        {kDeclTypeCapsShort2N, 0x4},
        {kDeclTypeCapsShort4N, 0x8},
        {kDeclTypeCapsFloat16x2, 0x100},
        {kDeclTypeCapsFloat16x4, 0x200},
    };
    for (const auto& [bit, value] : kBits)
        EXPECT_EQ(bit, value);
    // A blend factor's capability bit is bit (factor - 1).
    const std::pair<uint32_t, uint32_t> kBlendCaps[] = {
        {kBlendCapsZero, kBlendZero},
        {kBlendCapsOne, kBlendOne},
        {kBlendCapsSrcColor, kBlendSrcColor},
        {kBlendCapsInvSrcColor, kBlendInvSrcColor},
        {kBlendCapsSrcAlpha, kBlendSrcAlpha},
        {kBlendCapsInvSrcAlpha, kBlendInvSrcAlpha},
        {kBlendCapsDestAlpha, kBlendDestAlpha},
        {kBlendCapsInvDestAlpha, kBlendInvDestAlpha},
        {kBlendCapsDestColor, kBlendDestColor},
        {kBlendCapsInvDestColor, kBlendInvDestColor},
        {kBlendCapsSrcAlphaSat, kBlendSrcAlphaSat},
        {kBlendCapsBothSrcAlpha, kBlendBothSrcAlpha},
        {kBlendCapsBothInvSrcAlpha, kBlendBothInvSrcAlpha},
        {kBlendCapsBlendFactor, kBlendBlendFactor},
    };
    for (const auto& [cap, factor] : kBlendCaps)
        EXPECT_EQ(cap, 1u << (factor - 1)) << factor;
    EXPECT_EQ(VertexShaderVersion(3, 0), 0xFFFE0300u);
    EXPECT_EQ(PixelShaderVersion(2, 0), 0xFFFF0200u);
    EXPECT_EQ(ShaderVersionMajor(PixelShaderVersion(2, 0)), 2u);
}

TEST(GfxFormats, DescribeSizesPitchesAndDepthBits) {
    struct Case {
        Format format;
        FormatKind kind;
        uint32_t width;
        uint32_t pitch;
        uint32_t height;
        uint32_t rows;
        uint8_t depthBits;
        uint8_t stencilBits;
    };
    const Case kCases[] = {
        {Format::A8R8G8B8, FormatKind::Color, 7, 28, 3, 3, 0, 0},
        {Format::R5G6B5, FormatKind::Color, 7, 14, 3, 3, 0, 0},
        {Format::A32B32G32R32F, FormatKind::Color, 2, 32, 1, 1, 0, 0},
        {Format::Dxt1, FormatKind::Compressed, 8, 16, 8, 2, 0, 0},
        {Format::Dxt5, FormatKind::Compressed, 5, 32, 1, 1, 0, 0},  // partial blocks count whole
        {Format::D24S8, FormatKind::Depth, 4, 16, 4, 4, 24, 8},
        {Format::Intz, FormatKind::Depth, 4, 16, 4, 4, 24, 8},
        {Format::Df24, FormatKind::Depth, 4, 16, 4, 4, 24, 0},
        {Format::Df16, FormatKind::Depth, 4, 8, 4, 4, 16, 0},
        {Format::D24X4S4, FormatKind::Depth, 1, 4, 1, 1, 24, 4},
        {Format::Index16, FormatKind::Index, 3, 6, 1, 1, 0, 0},
        {Format::Null, FormatKind::Null, 64, 0, 64, 64, 0, 0},
        {Format::Unknown, FormatKind::Unknown, 8, 0, 8, 8, 0, 0},
    };
    for (const Case& c : kCases) {
        const FormatInfo info = DescribeFormat(c.format);
        EXPECT_EQ(info.kind, c.kind) << U(c.format);
        EXPECT_EQ(FormatPitch(c.format, c.width), c.pitch) << U(c.format);
        EXPECT_EQ(FormatRows(c.format, c.height), c.rows) << U(c.format);
        EXPECT_EQ(info.depthBits, c.depthBits) << U(c.format);
        EXPECT_EQ(info.stencilBits, c.stencilBits) << U(c.format);
    }
    EXPECT_TRUE(DescribeFormat(Format::D16Lockable).lockable);
    EXPECT_FALSE(DescribeFormat(Format::D24S8).lockable);
}

TEST(GfxDefaults, FreshDeviceStateValues) {
    EXPECT_EQ(DefaultRenderState(RenderState::ZEnable, true), kZbTrue);
    EXPECT_EQ(DefaultRenderState(RenderState::ZEnable, false), kZbFalse);
    EXPECT_EQ(DefaultRenderState(RenderState::CullMode, false), kCullCcw);
    EXPECT_EQ(DefaultRenderState(RenderState::SrcBlend, false), kBlendOne);
    EXPECT_EQ(DefaultRenderState(RenderState::DestBlend, false), kBlendZero);
    EXPECT_EQ(DefaultRenderState(RenderState::ZFunc, false), kCmpLessEqual);
    EXPECT_EQ(DefaultRenderState(RenderState::StencilMask, false), 0xFFFFFFFFu);
    EXPECT_EQ(DefaultRenderState(RenderState::ColorWriteEnable, false), 0xFu);
    EXPECT_EQ(DefaultRenderState(RenderState::FogEnd, false), 0x3F800000u);  // 1.0f
    EXPECT_EQ(DefaultRenderState(RenderState::AlphaBlendEnable, false), 0u);
    EXPECT_EQ(DefaultSamplerState(SamplerState::AddressU), kTexAddressWrap);
    EXPECT_EQ(DefaultSamplerState(SamplerState::MinFilter), kTexFilterPoint);
    EXPECT_EQ(DefaultSamplerState(SamplerState::MipFilter), kTexFilterNone);
    EXPECT_EQ(DefaultSamplerState(SamplerState::MaxAnisotropy), 1u);
    EXPECT_EQ(DefaultTextureStageState(0, TextureStageState::ColorOp), kTexOpModulate);
    EXPECT_EQ(DefaultTextureStageState(1, TextureStageState::ColorOp), kTexOpDisable);
    EXPECT_EQ(DefaultTextureStageState(3, TextureStageState::TexCoordIndex), 3u);
}

TEST(GfxShaderTokens, CountsUpToTheEndToken) {
    constexpr uint32_t kEnd = 0x0000FFFF;
    constexpr uint32_t kComment2 = 0xFFFE | 2u << 16;  // two words of comment follow
    // vs_3_0: a comment holding an end-token lookalike, a two-operand instruction, the end.
    const uint32_t vs30[] = {VertexShaderVersion(3, 0),
                             kComment2,
                             kEnd,
                             0x12345678,
                             0x02000001,
                             0x800F0000,
                             0x90E40000,
                             kEnd,
                             0xDEADBEEF};
    EXPECT_EQ(ShaderTokenCount(vs30, 9, false), 8u);
    EXPECT_EQ(ShaderTokenCount(vs30, 9, true), 0u);   // not a pixel shader
    EXPECT_EQ(ShaderTokenCount(vs30, 7, false), 0u);  // cut before its end
    // ps_1_1: a def whose literals have bit 31 clear, then a texture instruction.
    const uint32_t ps11[] = {
        PixelShaderVersion(1, 1), 0x51, 0x800F0000, 0x3F800000, 0, 0, kEnd, 0x42, 0xB00F0000, kEnd};
    EXPECT_EQ(ShaderTokenCount(ps11, 10, true), 10u);
    // A comment that claims more words than the stream has.
    const uint32_t runaway[] = {PixelShaderVersion(3, 0), 0xFFFE | 0x7FFFu << 16, kEnd};
    EXPECT_EQ(ShaderTokenCount(runaway, 3, true), 0u);
    EXPECT_EQ(ShaderTokenCount(nullptr, 3, true), 0u);
}

TEST(GfxPrimitives, VertexCounts) {
    EXPECT_EQ(VertexCountForPrimitives(PrimitiveType::PointList, 5), 5u);
    EXPECT_EQ(VertexCountForPrimitives(PrimitiveType::LineList, 5), 10u);
    EXPECT_EQ(VertexCountForPrimitives(PrimitiveType::LineStrip, 5), 6u);
    EXPECT_EQ(VertexCountForPrimitives(PrimitiveType::TriangleList, 5), 15u);
    EXPECT_EQ(VertexCountForPrimitives(PrimitiveType::TriangleStrip, 5), 7u);
    EXPECT_EQ(VertexCountForPrimitives(PrimitiveType::TriangleFan, 0), 0u);
    EXPECT_EQ(VertexCountForPrimitives(static_cast<PrimitiveType>(0xFFFFFFFF), 5), 0u);
    EXPECT_EQ(VertexCountForPrimitives(PrimitiveType::TriangleList, 0xFFFFFFFF), 3ull * 0xFFFFFFFF);
}

}  // namespace
