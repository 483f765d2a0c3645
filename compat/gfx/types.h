// Values and records of the graphics device layer.
//
// The numbers are the ones the renderer stores in its tables, banks and shader caches: render and
// sampler state numbers, formats (four-character formats included), usages, pools, lock flags,
// primitive and declaration types, query types, result codes and capability bits. Enumerations that
// appear as parameter types are scoped; value sets that travel as 32-bit state values or flag words
// are plain constants so that they combine and compare as numbers.
#pragma once

#include <cstdint>

namespace compat::gfx {

// A four-character code with its first character in the lowest byte, as the characters lie in
// memory ("DXT1" is 0x31545844).
constexpr uint32_t MemoryOrderFourCC(const char (&code)[5]) {
    // Each character goes through uint8_t first because char may be signed: a byte above 0x7F
    // would otherwise widen with ones in the upper bits and spoil the other characters. The array
    // parameter of five accepts just a four-character literal with its terminator, so a shorter or
    // longer code fails to compile.
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

// ---- Results -------------------------------------------------------------------------------------

// Negative values are failures.
using Result = int32_t;

// Turns an unsigned code with its top bit set into the negative number of the same bits:
// 0x80004005 becomes -2147467259. A code below 0x80000000 would stay positive here and pass
// Succeeded, so a new failure code must have bit 31 set.
constexpr Result MakeFailure(uint32_t code) {
    return static_cast<Result>(code);
}

constexpr Result kOk = 0;
// Being positive, it passes Succeeded. A caller that needs the answer itself has to compare with
// kOk, or it would read data that was not delivered.
constexpr Result kFalse = 1;  // success without data: a query whose answer is not ready
constexpr Result kErrNotImplemented = MakeFailure(0x80004001);
constexpr Result kErrFail = MakeFailure(0x80004005);
constexpr Result kErrOutOfMemory = MakeFailure(0x8007000E);
constexpr Result kErrInvalidArg = MakeFailure(0x80070057);
constexpr Result kErrOutOfVideoMemory = MakeFailure(0x8876017C);
constexpr Result kErrWasStillDrawing = MakeFailure(0x8876021C);
constexpr Result kErrDriverInternalError = MakeFailure(0x88760827);
constexpr Result kErrNotFound = MakeFailure(0x88760866);
constexpr Result kErrMoreData = MakeFailure(0x88760867);
constexpr Result kErrDeviceLost = MakeFailure(0x88760868);
constexpr Result kErrDeviceNotReset = MakeFailure(0x88760869);
constexpr Result kErrNotAvailable = MakeFailure(0x8876086A);
constexpr Result kErrInvalidCall = MakeFailure(0x8876086C);

// Tests the sign and not equality with kOk, so kFalse counts as success. Failed is its exact
// complement.
constexpr bool Succeeded(Result r) {
    return r >= 0;
}
constexpr bool Failed(Result r) {
    return r < 0;
}

// ---- Scoped enumerations ---------------------------------------------------------------------------

enum class RenderState : uint32_t {
    ZEnable = 7,
    FillMode = 8,
    ShadeMode = 9,
    ZWriteEnable = 14,
    AlphaTestEnable = 15,
    LastPixel = 16,
    SrcBlend = 19,
    DestBlend = 20,
    CullMode = 22,
    ZFunc = 23,
    AlphaRef = 24,
    AlphaFunc = 25,
    DitherEnable = 26,
    AlphaBlendEnable = 27,
    FogEnable = 28,
    SpecularEnable = 29,
    FogColor = 34,
    FogTableMode = 35,
    FogStart = 36,
    FogEnd = 37,
    FogDensity = 38,
    RangeFogEnable = 48,
    StencilEnable = 52,
    StencilFail = 53,
    StencilZFail = 54,
    StencilPass = 55,
    StencilFunc = 56,
    StencilRef = 57,
    StencilMask = 58,
    StencilWriteMask = 59,
    TextureFactor = 60,
    // Wrap0 + i holds for i from 0 to 7 only. The eight further states start at Wrap8 = 198, so
    // coordinate set 10 is 198 + 2 = 200, while Wrap0 + 8 would be 136, which is Clipping.
    Wrap0 = 128,
    Wrap1 = 129,
    Wrap2 = 130,
    Wrap3 = 131,
    Wrap4 = 132,
    Wrap5 = 133,
    Wrap6 = 134,
    Wrap7 = 135,
    Clipping = 136,
    Lighting = 137,
    Ambient = 139,
    FogVertexMode = 140,
    ColorVertex = 141,
    LocalViewer = 142,
    NormalizeNormals = 143,
    DiffuseMaterialSource = 145,
    SpecularMaterialSource = 146,
    AmbientMaterialSource = 147,
    EmissiveMaterialSource = 148,
    VertexBlend = 151,
    ClipPlaneEnable = 152,
    PointSize = 154,
    PointSizeMin = 155,
    PointSpriteEnable = 156,
    PointScaleEnable = 157,
    PointScaleA = 158,
    PointScaleB = 159,
    PointScaleC = 160,
    MultisampleAntialias = 161,
    MultisampleMask = 162,
    PatchEdgeStyle = 163,
    DebugMonitorToken = 165,
    PointSizeMax = 166,
    IndexedVertexBlendEnable = 167,
    ColorWriteEnable = 168,
    TweenFactor = 170,
    BlendOp = 171,
    PositionDegree = 172,
    NormalDegree = 173,
    ScissorTestEnable = 174,
    SlopeScaleDepthBias = 175,
    AntialiasedLineEnable = 176,
    MinTessellationLevel = 178,
    MaxTessellationLevel = 179,
    AdaptiveTessX = 180,
    AdaptiveTessY = 181,
    AdaptiveTessZ = 182,
    AdaptiveTessW = 183,
    EnableAdaptiveTessellation = 184,
    TwoSidedStencilMode = 185,
    // The four counter-clockwise states keep the order of StencilFail to StencilFunc at a distance
    // of 133: 53 becomes 186 and 56 becomes 189. StencilRef and the two stencil masks have no
    // second form in this list.
    CcwStencilFail = 186,
    CcwStencilZFail = 187,
    CcwStencilPass = 188,
    CcwStencilFunc = 189,
    // Not adjacent to ColorWriteEnable (168): for target i from 1 to 3 the number is 190 + (i -
    // 1), while 168 + 1 is an unused number.
    ColorWriteEnable1 = 190,
    ColorWriteEnable2 = 191,
    ColorWriteEnable3 = 192,
    BlendFactor = 193,
    SrgbWriteEnable = 194,
    DepthBias = 195,
    Wrap8 = 198,
    Wrap9 = 199,
    Wrap10 = 200,
    Wrap11 = 201,
    Wrap12 = 202,
    Wrap13 = 203,
    Wrap14 = 204,
    Wrap15 = 205,
    SeparateAlphaBlendEnable = 206,
    SrcBlendAlpha = 207,
    DestBlendAlpha = 208,
    // The highest number in the list. kRenderStateCount is one more, so a state added above it
    // needs that bound raised, or tables sized by the bound would be indexed past their end.
    BlendOpAlpha = 209,
};
// Render states are numbered below this bound; the numbers between the listed ones are unused.
constexpr uint32_t kRenderStateCount = 210;

enum class SamplerState : uint32_t {
    AddressU = 1,
    AddressV = 2,
    AddressW = 3,
    BorderColor = 4,
    MagFilter = 5,
    MinFilter = 6,
    MipFilter = 7,
    MipMapLodBias = 8,
    MaxMipLevel = 9,
    MaxAnisotropy = 10,
    SrgbTexture = 11,
    ElementIndex = 12,
    DmapOffset = 13,
};
// One more than the highest state, DmapOffset = 13. A table of this size can be indexed by the
// state number directly, with slot 0 left unused because the states start at 1.
constexpr uint32_t kSamplerStateCount = 14;

enum class TextureStageState : uint32_t {
    ColorOp = 1,
    ColorArg1 = 2,
    ColorArg2 = 3,
    AlphaOp = 4,
    AlphaArg1 = 5,
    AlphaArg2 = 6,
    BumpEnvMat00 = 7,
    BumpEnvMat01 = 8,
    BumpEnvMat10 = 9,
    BumpEnvMat11 = 10,
    TexCoordIndex = 11,
    BumpEnvLScale = 22,
    BumpEnvLOffset = 23,
    TextureTransformFlags = 24,
    ColorArg0 = 26,
    AlphaArg0 = 27,
    ResultArg = 28,
    Constant = 32,
};
// One more than Constant = 32, again for indexing by number. The numbers 12 to 21, 25 and 29 to 31
// name no state, so a loop over the whole range has to expect gaps.
constexpr uint32_t kTextureStageStateCount = 33;
constexpr uint32_t kMaxTextureStages = 8;

// Sampler numbers: pixel samplers 0 to 15, the displacement-map sampler and the four vertex-texture
// samplers.
constexpr uint32_t kPixelSamplerCount = 16;
// Sampler numbers jump from 15 to 256, so they cannot index an array of 21 samplers directly. One
// dense mapping puts 256 at slot 16 and 257 to 260 at slots 17 to 20.
constexpr uint32_t kDisplacementMapSampler = 256;
constexpr uint32_t kVertexTextureSampler0 = 257;
constexpr uint32_t kVertexTextureSamplerCount = 4;

// Small numbers and four-character codes share one 32-bit space without clashing: a code made of
// printable characters is at least 0x20202020, far above the largest plain number, 117. A format
// therefore cannot index a small table without a range check or a switch.
enum class Format : uint32_t {
    Unknown = 0,
    R8G8B8 = 20,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    X1R5G5B5 = 24,
    A1R5G5B5 = 25,
    A4R4G4B4 = 26,
    R3G3B2 = 27,
    A8 = 28,
    A8R3G3B2 = 29,
    X4R4G4B4 = 30,
    A2B10G10R10 = 31,
    A8B8G8R8 = 32,
    X8B8G8R8 = 33,
    G16R16 = 34,
    A2R10G10B10 = 35,
    A16B16G16R16 = 36,
    A8P8 = 40,
    P8 = 41,
    L8 = 50,
    A8L8 = 51,
    A4L4 = 52,
    V8U8 = 60,
    L6V5U5 = 61,
    X8L8V8U8 = 62,
    Q8W8V8U8 = 63,
    V16U16 = 64,
    A2W10V10U10 = 67,
    D16Lockable = 70,
    D32 = 71,
    D15S1 = 73,
    D24S8 = 75,
    D24X8 = 77,
    D24X4S4 = 79,
    D16 = 80,
    L16 = 81,
    D32FLockable = 82,
    D24FS8 = 83,
    VertexData = 100,
    Index16 = 101,
    Index32 = 102,
    Q16W16V16U16 = 110,
    R16F = 111,
    G16R16F = 112,
    A16B16G16R16F = 113,
    R32F = 114,
    G32R32F = 115,
    A32B32G32R32F = 116,
    CxV8U8 = 117,
    // MemoryOrderFourCC is constexpr, which lets its results serve as enumerators and case labels.
    // The digit lands in the top byte, so neighbouring DXT codes lie 0x01000000 apart and are not
    // consecutive numbers.
    Dxt1 = MemoryOrderFourCC("DXT1"),
    Dxt2 = MemoryOrderFourCC("DXT2"),
    Dxt3 = MemoryOrderFourCC("DXT3"),
    Dxt4 = MemoryOrderFourCC("DXT4"),
    Dxt5 = MemoryOrderFourCC("DXT5"),
    // Depth textures sampled as colour, and a render target without memory.
    Df16 = MemoryOrderFourCC("DF16"),
    Df24 = MemoryOrderFourCC("DF24"),
    Intz = MemoryOrderFourCC("INTZ"),
    // A real format whose value is the bytes of the word "NULL", 0x4C4C554E. It is not zero and
    // must not be confused with Unknown, which is.
    Null = MemoryOrderFourCC("NULL"),
};

enum class Pool : uint32_t { Default = 0, Managed = 1, SystemMem = 2, Scratch = 3 };

// Numbering starts at 1, so a zero-filled description record names no resource type. Pool differs:
// its zero is the valid value Default.
enum class ResourceType : uint32_t {
    Surface = 1,
    Volume = 2,
    Texture = 3,
    VolumeTexture = 4,
    CubeTexture = 5,
    VertexBuffer = 6,
    IndexBuffer = 7,
};

// The type decides how many vertices n primitives consume: n points, 2n for a line list, n + 1 for
// a line strip, 3n for a triangle list, n + 2 for a strip or fan. Ten triangles take 30 vertices
// as a list and 12 as a strip.
enum class PrimitiveType : uint32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

enum class DeviceType : uint32_t { Hal = 1, Ref = 2, Sw = 3, NullRef = 4 };

// From Samples2 upwards the value equals the sample count and may be cast to it. The first two do
// not follow this: None is 0, and NonMaskable is 1 without meaning one sample.
enum class MultisampleType : uint32_t {
    None = 0,
    NonMaskable = 1,
    Samples2 = 2,
    Samples3 = 3,
    Samples4 = 4,
    Samples5 = 5,
    Samples6 = 6,
    Samples7 = 7,
    Samples8 = 8,
    Samples9 = 9,
    Samples10 = 10,
    Samples11 = 11,
    Samples12 = 12,
    Samples13 = 13,
    Samples14 = 14,
    Samples15 = 15,
    Samples16 = 16,
};

enum class SwapEffect : uint32_t { Discard = 1, Flip = 2, Copy = 3 };

enum class BackBufferType : uint32_t { Mono = 0, Left = 1, Right = 2 };

// Faces come in pairs, so the value splits into axis and sign: face / 2 is the axis (0 X, 1 Y, 2
// Z) and an odd value is the negative side. NegativeY = 3 gives axis 1, negative.
enum class CubeFace : uint32_t {
    PositiveX = 0,
    NegativeX = 1,
    PositiveY = 2,
    NegativeY = 3,
    PositiveZ = 4,
    NegativeZ = 5
};
constexpr uint32_t kCubeFaceCount = 6;

enum class QueryType : uint32_t {
    VCache = 4,
    ResourceManager = 5,
    VertexStats = 6,
    Event = 8,
    Occlusion = 9,
    Timestamp = 10,
    TimestampDisjoint = 11,
    TimestampFreq = 12,
};

enum class StateBlockType : uint32_t { All = 1, PixelState = 2, VertexState = 3 };

// Texture0 + i is the matrix of stage i, for i below kMaxTextureStages: 16 to 23. The numbers from
// 24 to 255 are unused, so a range check against kTransformStateCount alone lets meaningless
// values through.
enum class TransformState : uint32_t {
    View = 2,
    Projection = 3,
    Texture0 = 16,
    Texture1 = 17,
    Texture2 = 18,
    Texture3 = 19,
    Texture4 = 20,
    Texture5 = 21,
    Texture6 = 22,
    Texture7 = 23,
    World = 256,  // World + i is world matrix i, up to 255
};
// World + 255 = 511 is the last valid number, hence 512.
constexpr uint32_t kTransformStateCount = 512;

enum class LightType : uint32_t { Point = 1, Spot = 2, Directional = 3 };

// Vertex declaration element fields.
enum class DeclType : uint8_t {
    // For the four float types the component count is the value plus one, so Float3 = 2 has three
    // components. The enumeration is one byte wide, as are DeclMethod and DeclUsage, which keeps
    // VertexElement at eight bytes.
    Float1 = 0,
    Float2 = 1,
    Float3 = 2,
    Float4 = 3,
    Color = 4,
    UByte4 = 5,
    Short2 = 6,
    Short4 = 7,
    UByte4N = 8,
    Short2N = 9,
    Short4N = 10,
    UShort2N = 11,
    UShort4N = 12,
    UDec3 = 13,
    Dec3N = 14,
    Float16x2 = 15,
    Float16x4 = 16,
    Unused = 17,
};

enum class DeclMethod : uint8_t {
    Default = 0,
    PartialU = 1,
    PartialV = 2,
    CrossUV = 3,
    UV = 4,
    Lookup = 5,
    LookupPresampled = 6,
};

enum class DeclUsage : uint8_t {
    Position = 0,
    BlendWeight = 1,
    BlendIndices = 2,
    Normal = 3,
    PSize = 4,
    TexCoord = 5,
    Tangent = 6,
    Binormal = 7,
    TessFactor = 8,
    PositionT = 9,
    Color = 10,
    Fog = 11,
    Depth = 12,
    Sample = 13,
};

// ---- State values ---------------------------------------------------------------------------------

enum : uint32_t {
    // Three values, not a boolean: comparing with kZbTrue misses kZbUseW, which also turns depth
    // testing on. Test against kZbFalse to learn whether depth is in use.
    kZbFalse = 0,
    kZbTrue = 1,
    kZbUseW = 2,
};

enum : uint32_t {
    kFillPoint = 1,
    kFillWireframe = 2,
    kFillSolid = 3,
};

enum : uint32_t {
    kShadeFlat = 1,
    kShadeGouraud = 2,
    kShadePhong = 3,
};

// No culling is 1, not 0. The matching kPrimMiscCapsCull bit is 1 << (value + 3): kCullCcw = 3
// gives 0x40.
enum : uint32_t {
    kCullNone = 1,
    kCullCw = 2,
    kCullCcw = 3,
};

enum : uint32_t {
    kBlendZero = 1,
    kBlendOne = 2,
    kBlendSrcColor = 3,
    kBlendInvSrcColor = 4,
    kBlendSrcAlpha = 5,
    kBlendInvSrcAlpha = 6,
    kBlendDestAlpha = 7,
    kBlendInvDestAlpha = 8,
    kBlendDestColor = 9,
    kBlendInvDestColor = 10,
    kBlendSrcAlphaSat = 11,
    kBlendBothSrcAlpha = 12,
    kBlendBothInvSrcAlpha = 13,
    kBlendBlendFactor = 14,
    kBlendInvBlendFactor = 15,
};

enum : uint32_t {
    kBlendOpAdd = 1,
    kBlendOpSubtract = 2,
    kBlendOpRevSubtract = 3,
    kBlendOpMin = 4,
    kBlendOpMax = 5,
};

// Value minus one is a set of accepted outcomes: bit 0 less, bit 1 equal, bit 2 greater.
// kCmpLessEqual = 4 gives 3, less or equal; kCmpNotEqual = 6 gives 5, less or greater; kCmpNever
// gives 0 and kCmpAlways 7. Reordering the values would break this.
enum : uint32_t {
    kCmpNever = 1,
    kCmpLess = 2,
    kCmpEqual = 3,
    kCmpLessEqual = 4,
    kCmpGreater = 5,
    kCmpNotEqual = 6,
    kCmpGreaterEqual = 7,
    kCmpAlways = 8,
};

// The Sat forms stop at the ends of the stencil range and the plain ones wrap: with eight bits,
// incrementing 255 stays 255 under kStencilOpIncrSat and becomes 0 under kStencilOpIncr. The
// capability bit of an operation is 1 << (value - 1), so kStencilOpDecr = 8 is 0x80.
enum : uint32_t {
    kStencilOpKeep = 1,
    kStencilOpZero = 2,
    kStencilOpReplace = 3,
    kStencilOpIncrSat = 4,
    kStencilOpDecrSat = 5,
    kStencilOpInvert = 6,
    kStencilOpIncr = 7,
    kStencilOpDecr = 8,
};

enum : uint32_t {
    kFogNone = 0,
    kFogExp = 1,
    kFogExp2 = 2,
    kFogLinear = 3,
};

// COLORWRITEENABLE bits.
enum : uint32_t {
    kColorWriteRed = 1,
    kColorWriteGreen = 2,
    kColorWriteBlue = 4,
    kColorWriteAlpha = 8,
};

enum : uint32_t {
    kTexFilterNone = 0,
    kTexFilterPoint = 1,
    kTexFilterLinear = 2,
    kTexFilterAnisotropic = 3,
    kTexFilterPyramidalQuad = 6,
    kTexFilterGaussianQuad = 7,
};

enum : uint32_t {
    kTexAddressWrap = 1,
    kTexAddressMirror = 2,
    kTexAddressClamp = 3,
    kTexAddressBorder = 4,
    kTexAddressMirrorOnce = 5,
};

// Texture stage operations and arguments.
enum : uint32_t {
    kTexOpDisable = 1,
    kTexOpSelectArg1 = 2,
    kTexOpSelectArg2 = 3,
    kTexOpModulate = 4,
    kTexOpModulate2x = 5,
    kTexOpModulate4x = 6,
    kTexOpAdd = 7,
    kTexOpAddSigned = 8,
    kTexOpAddSigned2x = 9,
    kTexOpSubtract = 10,
    kTexOpAddSmooth = 11,
    kTexOpBlendDiffuseAlpha = 12,
    kTexOpBlendTextureAlpha = 13,
    kTexOpBlendFactorAlpha = 14,
    kTexOpBlendTextureAlphaPm = 15,
    kTexOpBlendCurrentAlpha = 16,
    kTexOpPremodulate = 17,
    kTexOpModulateAlphaAddColor = 18,
    kTexOpModulateColorAddAlpha = 19,
    kTexOpModulateInvAlphaAddColor = 20,
    kTexOpModulateInvColorAddAlpha = 21,
    kTexOpBumpEnvMap = 22,
    kTexOpBumpEnvMapLuminance = 23,
    kTexOpDotProduct3 = 24,
    kTexOpMultiplyAdd = 25,
    kTexOpLerp = 26,
};

enum : uint32_t {
    // The sources are numbers in the low four bits, not flags, so they cannot be combined:
    // kTaCurrent | kTaTexture is 3, which is kTaTFactor. The two modifiers above them can be
    // added: kTaTexture | kTaComplement is 0x12.
    kTaDiffuse = 0,
    kTaCurrent = 1,
    kTaTexture = 2,
    kTaTFactor = 3,
    kTaSpecular = 4,
    kTaTemp = 5,
    kTaConstant = 6,
    // Apply this mask before comparing an argument with a source. 0x12 & 0x0F is 2, kTaTexture,
    // while the unmasked word equals no source.
    kTaSelectMask = 0x0F,
    kTaComplement = 0x10,
    kTaAlphaReplicate = 0x20,
};

// SetStreamSourceFreq settings: the count in the low bits with one of these marks.
enum : uint32_t {
    // The marks occupy bits 30 and 31, so the count has to stay below 1 << 30; 100 instances of
    // indexed data are 0x40000064. The operands are unsigned because 2 << 30 does not fit a signed
    // 32-bit int.
    kStreamSourceIndexedData = 1u << 30,
    kStreamSourceInstanceData = 2u << 30,
};

// ---- Flag words ------------------------------------------------------------------------------------

enum : uint32_t {
    kUsageRenderTarget = 0x1,
    kUsageDepthStencil = 0x2,
    kUsageWriteOnly = 0x8,
    kUsageSoftwareProcessing = 0x10,
    kUsageDoNotClip = 0x20,
    kUsagePoints = 0x40,
    kUsageRtPatches = 0x80,
    kUsageNPatches = 0x100,
    kUsageDynamic = 0x200,
    kUsageAutoGenMipmap = 0x400,
    kUsageDmap = 0x4000,
    kUsageQueryLegacyBumpmap = 0x8000,
    kUsageQuerySrgbRead = 0x10000,
    kUsageQueryFilter = 0x20000,
    kUsageQuerySrgbWrite = 0x40000,
    kUsageQueryPostPixelShaderBlending = 0x80000,
    kUsageQueryVertexTexture = 0x100000,
    kUsageQueryWrapAndMip = 0x200000,
};

enum : uint32_t {
    kLockReadOnly = 0x10,
    kLockNoSysLock = 0x800,
    kLockNoOverwrite = 0x1000,
    kLockDiscard = 0x2000,
    kLockDoNotWait = 0x4000,
    kLockNoDirtyUpdate = 0x8000,
};

enum : uint32_t {
    kClearTarget = 0x1,
    kClearZBuffer = 0x2,
    kClearStencil = 0x4,
};

enum : uint32_t {
    kCreateFpuPreserve = 0x2,
    kCreateMultithreaded = 0x4,
    kCreatePureDevice = 0x10,
    kCreateSoftwareVertexProcessing = 0x20,
    kCreateHardwareVertexProcessing = 0x40,
    kCreateMixedVertexProcessing = 0x80,
};

// Presentation intervals; also the bits of Caps::presentationIntervals.
enum : uint32_t {
    // The default is zero and has no bit, so testing it with & against Caps::presentationIntervals
    // always gives zero; it needs its own case. The others are bits and not counts:
    // kPresentIntervalThree is 0x4, while 3 would be one and two together.
    kPresentIntervalDefault = 0,
    kPresentIntervalOne = 0x1,
    kPresentIntervalTwo = 0x2,
    kPresentIntervalThree = 0x4,
    kPresentIntervalFour = 0x8,
    kPresentIntervalImmediate = 0x80000000,
};

// PresentParameters::flags.
enum : uint32_t {
    kPresentFlagLockableBackBuffer = 0x1,
    kPresentFlagDiscardDepthStencil = 0x2,
};

enum : uint32_t {
    kIssueEnd = 0x1,
    kIssueBegin = 0x2,
};

enum : uint32_t { kGetDataFlush = 0x1 };

// ---- Capability bits -------------------------------------------------------------------------------

enum : uint32_t {
    kCaps2FullscreenGamma = 0x20000,
    kCaps2CanCalibrateGamma = 0x100000,
    kCaps2DynamicTextures = 0x20000000,
    kCaps2CanAutoGenMipmap = 0x40000000,
};

enum : uint32_t {
    kDevCapsHwTransformAndLight = 0x10000,
    kDevCapsHwRasterization = 0x80000,
    kDevCapsPureDevice = 0x100000,
    kDevCapsRtPatches = 0x400000,
    kDevCapsNPatches = 0x1000000,
};

enum : uint32_t {
    kPrimMiscCapsMaskZ = 0x2,
    kPrimMiscCapsCullNone = 0x10,
    kPrimMiscCapsCullCw = 0x20,
    kPrimMiscCapsCullCcw = 0x40,
    kPrimMiscCapsColorWriteEnable = 0x80,
    kPrimMiscCapsBlendOp = 0x800,
    kPrimMiscCapsIndependentWriteMasks = 0x4000,
    kPrimMiscCapsSeparateAlphaBlend = 0x20000,
    kPrimMiscCapsMrtIndependentBitDepths = 0x40000,
    kPrimMiscCapsMrtPostPixelShaderBlending = 0x80000,
};

enum : uint32_t {
    kRasterCapsMipmapLodBias = 0x2000,
    kRasterCapsAnisotropy = 0x20000,
    kRasterCapsScissorTest = 0x1000000,
    kRasterCapsSlopeScaleDepthBias = 0x2000000,
    kRasterCapsDepthBias = 0x4000000,
};

enum : uint32_t {
    kTextureCapsPow2 = 0x2,
    kTextureCapsAlpha = 0x4,
    kTextureCapsNonPow2Conditional = 0x100,
    kTextureCapsProjected = 0x400,
    kTextureCapsCubemap = 0x800,
    kTextureCapsVolumemap = 0x2000,
    kTextureCapsMipmap = 0x4000,
    kTextureCapsMipVolumemap = 0x8000,
    kTextureCapsMipCubemap = 0x10000,
};

// Source and destination blend caps: bit (blend value - 1).
enum : uint32_t {
    kBlendCapsZero = 0x1,
    kBlendCapsOne = 0x2,
    kBlendCapsSrcColor = 0x4,
    kBlendCapsInvSrcColor = 0x8,
    kBlendCapsSrcAlpha = 0x10,
    kBlendCapsInvSrcAlpha = 0x20,
    kBlendCapsDestAlpha = 0x40,
    kBlendCapsInvDestAlpha = 0x80,
    kBlendCapsDestColor = 0x100,
    kBlendCapsInvDestColor = 0x200,
    kBlendCapsSrcAlphaSat = 0x400,
    kBlendCapsBothSrcAlpha = 0x800,
    kBlendCapsBothInvSrcAlpha = 0x1000,
    // By the rule above this is bit 13 for kBlendBlendFactor = 14. kBlendInvBlendFactor = 15 has
    // no bit of its own in this set.
    kBlendCapsBlendFactor = 0x2000,
};

// Minification bits start at bit 8, mip bits at 16 and magnification bits at 24. Filters 1 to 3
// sit at start + value - 1, so linear magnification is bit 25, 0x2000000. Filter values 6 and 7
// break the formula: they follow at start + 3 and start + 4, and the mip group has only point and
// linear.
enum : uint32_t {
    kFilterCapsMinPoint = 0x100,
    kFilterCapsMinLinear = 0x200,
    kFilterCapsMinAnisotropic = 0x400,
    kFilterCapsMinPyramidalQuad = 0x800,
    kFilterCapsMinGaussianQuad = 0x1000,
    kFilterCapsMipPoint = 0x10000,
    kFilterCapsMipLinear = 0x20000,
    kFilterCapsMagPoint = 0x1000000,
    kFilterCapsMagLinear = 0x2000000,
    kFilterCapsMagAnisotropic = 0x4000000,
    kFilterCapsMagPyramidalQuad = 0x8000000,
    kFilterCapsMagGaussianQuad = 0x10000000,
};

enum : uint32_t {
    kStencilCapsKeep = 0x1,
    kStencilCapsZero = 0x2,
    kStencilCapsReplace = 0x4,
    kStencilCapsIncrSat = 0x8,
    kStencilCapsDecrSat = 0x10,
    kStencilCapsInvert = 0x20,
    kStencilCapsIncr = 0x40,
    kStencilCapsDecr = 0x80,
    kStencilCapsTwoSided = 0x100,
};

// For declaration types 8 to 16 the bit number is the type minus 7: Float16x4 = 16 gives bit 9,
// 0x200. UByte4 = 5 is the exception at bit 0. The float types, Color, Short2 and Short4 have no
// bit to test.
enum : uint32_t {
    kDeclTypeCapsUByte4 = 0x1,
    kDeclTypeCapsUByte4N = 0x2,
    kDeclTypeCapsShort2N = 0x4,
    kDeclTypeCapsShort4N = 0x8,
    kDeclTypeCapsUShort2N = 0x10,
    kDeclTypeCapsUShort4N = 0x20,
    kDeclTypeCapsUDec3 = 0x40,
    kDeclTypeCapsDec3N = 0x80,
    kDeclTypeCapsFloat16x2 = 0x100,
    kDeclTypeCapsFloat16x4 = 0x200,
};

// Shader version words: major version in bits 8-15, minor in bits 0-7, the kind in the high half.
constexpr uint32_t VertexShaderVersion(uint32_t major, uint32_t minor) {
    // Version 3.0 gives 0xFFFE0300. Both numbers must stay below 256: a larger minor runs into the
    // major version and a larger major into the kind, with no check here.
    return 0xFFFE0000u | major << 8 | minor;
}
constexpr uint32_t PixelShaderVersion(uint32_t major, uint32_t minor) {
    // Differs from the vertex form in the high half alone, so 2.1 gives 0xFFFF0201. Words of one
    // kind order by major, then minor, and compare directly; across kinds the high half decides
    // and the result says nothing about the version.
    return 0xFFFF0000u | major << 8 | minor;
}
constexpr uint32_t ShaderVersionMajor(uint32_t version) {
    // Works for either kind because the mask drops the high half: 0xFFFE0300 shifted is
    // 0x00FFFE03, and its low byte is 3. A zero word gives 0.
    return (version >> 8) & 0xFF;
}

// ---- Records --------------------------------------------------------------------------------------

struct Rect {
    // Edges are signed, so a rectangle may reach left of or above the origin; those of Box are
    // unsigned, and subtracting its edges in the wrong order wraps to a huge number. The default
    // is an empty rectangle at the origin, not the whole surface.
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The depth pair comes last, so a braced list reads left, top, right, bottom, front, back and not
// corner by corner.
struct Box {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    uint32_t front = 0;
    uint32_t back = 0;
};

// The pitch is the distance in bytes between rows and may exceed the bytes the pixels need. Rows
// of 100 four-byte pixels with a pitch of 512 start at 0, 512 and 1024, not 0, 400 and 800. Cast
// bits to a byte pointer before adding row * pitch.
struct LockedRect {
    int32_t pitch = 0;
    void* bits = nullptr;
};

// The texel row is found in two steps: bits + slice * slicePitch + row * rowPitch, in bytes.
// Neither pitch should be derived from the width and height.
struct LockedBox {
    int32_t rowPitch = 0;
    int32_t slicePitch = 0;
    void* bits = nullptr;
};

struct Viewport {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

// Row-major, row vectors.
struct Matrix {
    // First index row, second column, so translation lies in m[3][0] to m[3][2] and transforms
    // compose left to right: world * view * projection. The same 16 floats read as column-major
    // are the matrix for column vectors, without a transpose. There is no initialiser: a plain
    // Matrix is neither identity nor zero.
    float m[4][4];
};

struct Vector3 {
    float x, y, z;
};

struct ColorValue {
    float r, g, b, a;
};

struct Material {
    ColorValue diffuse;
    ColorValue ambient;
    ColorValue specular;
    ColorValue emissive;
    float power;
};

// Members have no defaults, and zero is not a LightType, so even a zero-filled record needs its
// type set. Each member is built of four-byte values, which leaves no padding between them.
struct Light {
    LightType type;
    ColorValue diffuse;
    ColorValue specular;
    ColorValue ambient;
    Vector3 position;
    Vector3 direction;
    float range;
    float falloff;
    float attenuation0;
    float attenuation1;
    float attenuation2;
    float theta;
    float phi;
};

struct ClipStatus {
    uint32_t clipUnion;
    uint32_t clipIntersection;
};

struct PaletteEntry {
    uint8_t red, green, blue, flags;
};
constexpr uint32_t kPaletteEntryCount = 256;

// Three separate tables, one per channel, each mapping an 8-bit level to a 16-bit output. An
// identity ramp is i * 257, which takes 0 to 0 and 255 to 65535; i * 256 would stop at 65280.
struct GammaRamp {
    uint16_t red[256];
    uint16_t green[256];
    uint16_t blue[256];
};

// The bool is followed by padding before scanLine, so compare the members and not the bytes.
struct RasterStatus {
    bool inVBlank;
    uint32_t scanLine;
};

struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
    Format format = Format::Unknown;
};

// Laid out without padding so that a recorded copy compares byte for byte.
struct PresentParameters {
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    Format backBufferFormat = Format::Unknown;
    uint32_t backBufferCount = 0;  // 0 is taken as 1 and written back
    MultisampleType multiSampleType = MultisampleType::None;
    uint32_t multiSampleQuality = 0;
    SwapEffect swapEffect = SwapEffect::Discard;
    uint32_t flags = 0;  // kPresentFlag...
    Format autoDepthStencilFormat = Format::Unknown;
    uint32_t fullScreenRefreshRateInHz = 0;
    uint32_t presentationInterval = kPresentIntervalDefault;
    bool windowed = true;
    bool enableAutoDepthStencil = false;
    // Fills the word begun by the two bools. Eleven four-byte fields and these four bytes make 48,
    // so the pointer is aligned at eight bytes without a hidden gap. One more four-byte field
    // before it would open a gap on 64-bit builds, with undefined bytes in a byte comparison or
    // hash.
    uint8_t unused[2] = {};
    void* deviceWindow = nullptr;  // the platform window, or null without a display
};

struct DeviceCreationParameters {
    uint32_t adapterOrdinal;
    DeviceType deviceType;
    void* focusWindow;
    uint32_t behaviorFlags;
};

struct AdapterIdentifier {
    char driver[512];
    char description[512];
    char deviceName[32];
    uint64_t driverVersion;
    uint32_t vendorId;
    uint32_t deviceId;
    uint32_t subSysId;
    uint32_t revision;
};

// All four description records begin with format, type, usage and pool in this order; the sizes
// that follow differ. None has defaults, so a record is meaningful only after it has been filled.
struct SurfaceDesc {
    Format format;
    ResourceType type;
    uint32_t usage;
    Pool pool;
    MultisampleType multiSampleType;
    uint32_t multiSampleQuality;
    uint32_t width;
    uint32_t height;
};

struct VolumeDesc {
    Format format;
    ResourceType type;
    uint32_t usage;
    Pool pool;
    uint32_t width;
    uint32_t height;
    uint32_t depth;
};

struct VertexBufferDesc {
    Format format;
    ResourceType type;
    uint32_t usage;
    Pool pool;
    uint32_t size;
    uint32_t fvf;
};

struct IndexBufferDesc {
    Format format;
    ResourceType type;
    uint32_t usage;
    Pool pool;
    uint32_t size;
};

// Two 16-bit and four 8-bit fields give eight bytes without padding, so declarations can be
// compared or hashed as raw bytes. A Float3 position, Float3 normal and Float2 coordinate in one
// stream have offsets 0, 12 and 24 in a 32-byte vertex.
struct VertexElement {
    uint16_t stream;
    uint16_t offset;
    DeclType type;
    DeclMethod method;
    DeclUsage usage;
    uint8_t usageIndex;
};
// Ends every declaration.
constexpr VertexElement kDeclEnd{0xFF, 0, DeclType::Unused, DeclMethod::Default, DeclUsage::Position, 0};
// Leaves 63 real elements. A declaration carries no count, so a walk stops at stream 0xFF (255,
// not 0xFFFF); bounding it by this length too keeps an array without the end marker from being
// read without limit.
constexpr uint32_t kMaxDeclLength = 64;  // elements, the end marker included

struct RectPatchInfo {
    uint32_t startVertexOffsetWidth;
    uint32_t startVertexOffsetHeight;
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    uint32_t basis;
    uint32_t degree;
};

struct TriPatchInfo {
    uint32_t startVertexOffset;
    uint32_t numVertices;
    uint32_t basis;
    uint32_t degree;
};

// The capabilities the renderer tests and the limits a device enforces.
struct Caps {
    // No member has a default, so a plain local Caps holds undefined values. Starting from Caps{}
    // makes each bit and limit zero, which reads as unsupported until it is filled in.
    DeviceType deviceType;
    uint32_t adapterOrdinal;
    uint32_t caps2;
    uint32_t presentationIntervals;
    uint32_t devCaps;
    uint32_t primitiveMiscCaps;
    uint32_t rasterCaps;
    uint32_t textureCaps;
    uint32_t srcBlendCaps;
    uint32_t destBlendCaps;
    uint32_t textureFilterCaps;
    uint32_t vertexTextureFilterCaps;
    uint32_t stencilCaps;
    uint32_t declTypes;
    uint32_t maxTextureWidth;
    uint32_t maxTextureHeight;
    uint32_t maxUserClipPlanes;
    uint32_t maxPrimitiveCount;
    uint32_t maxVertexIndex;
    uint32_t maxStreams;
    uint32_t maxStreamStride;
    uint32_t maxVertexShaderConst;
    uint32_t numSimultaneousRTs;
    uint32_t maxVertexShader30InstructionSlots;
    uint32_t maxPixelShader30InstructionSlots;
    // Full version words, kind included: compare this one with VertexShaderVersion(3, 0) and the
    // pixel one with PixelShaderVersion. Comparing with a bare 3 would always pass for a word
    // built by those functions; use ShaderVersionMajor for the plain number.
    uint32_t vertexShaderVersion;
    uint32_t pixelShaderVersion;
};

}  // namespace compat::gfx
