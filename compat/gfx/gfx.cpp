/*
 * Creates graphics systems and devices by backend name and holds the fixed tables and rules of the
 * API: format layouts, default states, valid state numbers, shader length and vertex counts.
 * CreateDevice relies on CreateSystem, which looks first at the trace prefix, then at the built-in
 * backends and last at those added through RegisterBackend. The list of added backends is the only
 * shared state that changes, and its own mutex guards it. The remaining functions depend on their
 * arguments alone.
 */
#include "compat/gfx/gfx.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "compat/gfx/recording.h"
#include "compat/gfx/trace.h"

namespace compat::gfx {

namespace {

struct Backend {
    const char* name;
    Result (*create)(ISystem** system);
};

constexpr Backend kBackends[] = {
    {"recording", &CreateRecordingSystem},
};

struct Registered {
    std::mutex mutex;
    std::vector<Backend> backends;
};

Registered& RegisteredBackends() {
    // Built on the first call, so a backend may register from a static initialiser in another
    // source file without depending on initialisation order.
    static Registered registered;
    return registered;
}

// Render states are plain 32-bit values, so floats travel as their bit pattern: 1.0f is 0x3F800000
// and 64.0f is 0x42800000.
constexpr uint32_t FloatBits(float f) {
    return std::bit_cast<uint32_t>(f);
}

}  // namespace

Result CreateSystem(const char* backend, ISystem** system) {
    if (system == nullptr) return kErrInvalidCall;
    *system = nullptr;
    if (backend == nullptr) return kErrNotAvailable;
    // The text after the prefix names the backend to wrap. The call is recursive, so any name
    // CreateSystem accepts can follow, including another prefixed one.
    if (std::strncmp(backend, kTracePrefix, std::strlen(kTracePrefix)) == 0) {
        ISystem* inner = nullptr;
        const Result r = CreateSystem(backend + std::strlen(kTracePrefix), &inner);
        if (Failed(r)) return r;
        // An unset and an empty variable both select the default file name.
        const char* path = std::getenv("ZORVA_GFX_TRACE");
        return CreateTracingSystem(inner, path != nullptr && path[0] != '\0' ? path : "gfx_trace.txt",
                                   system);
    }
    for (const Backend& b : kBackends) {
        if (std::strcmp(b.name, backend) == 0) return b.create(system);
    }
    // Only the function pointer is copied under the lock, and the call comes after it is released.
    // A create function that itself calls RegisterBackend would otherwise deadlock.
    Result (*create)(ISystem**) = nullptr;
    {
        Registered& registered = RegisteredBackends();
        std::lock_guard lock(registered.mutex);
        for (const Backend& b : registered.backends)
            if (std::strcmp(b.name, backend) == 0) create = b.create;
    }
    return create != nullptr ? create(system) : kErrNotAvailable;
}

// The first registration of a name wins; later ones and those that repeat a built-in name are
// ignored without notice. Only the pointer to the name is stored, so the string must outlive the
// registry's use, as a literal does.
void RegisterBackend(const char* name, Result (*create)(ISystem** system)) {
    if (name == nullptr || create == nullptr) return;
    for (const Backend& b : kBackends)
        if (std::strcmp(b.name, name) == 0) return;
    Registered& registered = RegisteredBackends();
    // The lock covers both the search and the insertion, so two threads cannot add the same name.
    std::lock_guard lock(registered.mutex);
    for (const Backend& b : registered.backends)
        if (std::strcmp(b.name, name) == 0) return;
    registered.backends.push_back({name, create});
}

Result CreateDevice(const char* backend, PresentParameters* params, IDevice** device) {
    if (device == nullptr) return kErrInvalidCall;
    *device = nullptr;
    ISystem* system = nullptr;
    Result r = CreateSystem(backend, &system);
    if (Failed(r)) return r;
    r = system->CreateDevice(0, DeviceType::Hal, params != nullptr ? params->deviceWindow : nullptr,
                             kCreateHardwareVertexProcessing | kCreateMultithreaded, params, device);
    // Released whether or not the device was created, as this function owns the reference it got
    // from CreateSystem.
    system->Release();  // the device keeps its own reference
    return r;
}

// Sizes are given per block. Uncompressed formats use a block of 1 by 1, so their block size is
// the size of one pixel, index or byte; the Dxt formats pack 4 by 4 pixels into 8 or 16 bytes.
FormatInfo DescribeFormat(Format format) {
    // The values run in the order kind, bytes per block, block width, block height, depth bits,
    // stencil bits, lockable.
    auto color = [](uint8_t bytes) { return FormatInfo{FormatKind::Color, bytes, 1, 1, 0, 0, true}; };
    auto depth = [](uint8_t bytes, uint8_t depthBits, uint8_t stencilBits, bool lockable) {
        return FormatInfo{FormatKind::Depth, bytes, 1, 1, depthBits, stencilBits, lockable};
    };
    switch (format) {
        case Format::R3G3B2:
        case Format::A8:
        case Format::P8:
        case Format::L8:
        case Format::A4L4:
            return color(1);
        case Format::R5G6B5:
        case Format::X1R5G5B5:
        case Format::A1R5G5B5:
        case Format::A4R4G4B4:
        case Format::A8R3G3B2:
        case Format::X4R4G4B4:
        case Format::A8P8:
        case Format::A8L8:
        case Format::V8U8:
        case Format::L6V5U5:
        case Format::L16:
        case Format::R16F:
        case Format::CxV8U8:
            return color(2);
        case Format::R8G8B8:
            return color(3);
        case Format::A8R8G8B8:
        case Format::X8R8G8B8:
        case Format::A2B10G10R10:
        case Format::A8B8G8R8:
        case Format::X8B8G8R8:
        case Format::G16R16:
        case Format::A2R10G10B10:
        case Format::X8L8V8U8:
        case Format::Q8W8V8U8:
        case Format::V16U16:
        case Format::A2W10V10U10:
        case Format::G16R16F:
        case Format::R32F:
            return color(4);
        case Format::A16B16G16R16:
        case Format::Q16W16V16U16:
        case Format::A16B16G16R16F:
        case Format::G32R32F:
            return color(8);
        case Format::A32B32G32R32F:
            return color(16);
        case Format::Dxt1:
            return {FormatKind::Compressed, 8, 4, 4, 0, 0, true};
        case Format::Dxt2:
        case Format::Dxt3:
        case Format::Dxt4:
        case Format::Dxt5:
            return {FormatKind::Compressed, 16, 4, 4, 0, 0, true};
        case Format::D16Lockable:
            return depth(2, 16, 0, true);
        case Format::D32:
            return depth(4, 32, 0, false);
        case Format::D15S1:
            return depth(2, 15, 1, false);
        case Format::D24S8:
        case Format::Intz:
            return depth(4, 24, 8, false);
        case Format::D24X8:
        case Format::Df24:
            return depth(4, 24, 0, false);
        case Format::D24X4S4:
            return depth(4, 24, 4, false);
        case Format::D16:
        case Format::Df16:
            return depth(2, 16, 0, false);
        case Format::D32FLockable:
            return depth(4, 32, 0, true);
        case Format::D24FS8:
            return depth(4, 24, 8, false);
        case Format::Index16:
            return {FormatKind::Index, 2, 1, 1, 0, 0, true};
        case Format::Index32:
            return {FormatKind::Index, 4, 1, 1, 0, 0, true};
        case Format::VertexData:
            // One byte per unit makes FormatPitch return the width unchanged, so a vertex buffer
            // is measured directly in bytes.
            return {FormatKind::VertexData, 1, 1, 1, 0, 0, true};
        case Format::Null:
            // Zero bytes per block give a pitch of 0 at any width.
            return {FormatKind::Null, 0, 1, 1, 0, 0, false};
        case Format::Unknown:
            break;
    }
    // Reached for Unknown and for values outside the enumeration. The block stays 1 by 1 so that
    // FormatPitch and FormatRows never divide by zero.
    return {FormatKind::Unknown, 0, 1, 1, 0, 0, false};
}

uint32_t FormatPitch(Format format, uint32_t width) {
    FormatInfo info = DescribeFormat(format);
    // Rounds up to whole blocks before multiplying: Dxt1 at width 10 gives (10 + 3) / 4 = 3 blocks
    // of 8 bytes, so 24. A8R8G8B8 at the same width gives 40.
    return (width + info.blockWidth - 1) / info.blockWidth * info.blockBytes;
}

uint32_t FormatRows(Format format, uint32_t height) {
    FormatInfo info = DescribeFormat(format);
    // Counts rows of blocks, not of pixels: a Dxt texture of height 10 has 3, and one of height 1
    // still has 1. Pitch times rows is the size of a tightly packed surface.
    return (height + info.blockHeight - 1) / info.blockHeight;
}

// Gives the value a state has before anything sets it. The second argument matters for ZEnable
// alone: depth testing starts switched on only when the device comes with its own depth buffer.
uint32_t DefaultRenderState(RenderState state, bool autoDepthStencil) {
    switch (state) {
        case RenderState::ZEnable:
            return autoDepthStencil ? kZbTrue : kZbFalse;
        case RenderState::FillMode:
            return kFillSolid;
        case RenderState::ShadeMode:
            return kShadeGouraud;
        case RenderState::ZWriteEnable:
        case RenderState::LastPixel:
        case RenderState::Clipping:
        case RenderState::Lighting:
        case RenderState::ColorVertex:
        case RenderState::LocalViewer:
        case RenderState::MultisampleAntialias:
            return 1;
        case RenderState::SrcBlend:
        case RenderState::SrcBlendAlpha:
            // One for the source and zero for the destination write the source colour unchanged,
            // so blending has no effect until these factors are set.
            return kBlendOne;
        case RenderState::DestBlend:
        case RenderState::DestBlendAlpha:
            return kBlendZero;
        case RenderState::CullMode:
            return kCullCcw;
        case RenderState::ZFunc:
            return kCmpLessEqual;
        case RenderState::AlphaFunc:
        case RenderState::StencilFunc:
        case RenderState::CcwStencilFunc:
            return kCmpAlways;
        case RenderState::StencilFail:
        case RenderState::StencilZFail:
        case RenderState::StencilPass:
        case RenderState::CcwStencilFail:
        case RenderState::CcwStencilZFail:
        case RenderState::CcwStencilPass:
            // Together with the "always" comparison above, this leaves the stencil buffer as it
            // is.
            return kStencilOpKeep;
        case RenderState::StencilMask:
        case RenderState::StencilWriteMask:
        case RenderState::TextureFactor:
        case RenderState::MultisampleMask:
        case RenderState::BlendFactor:
            // All bits set: for the masks every bit takes part, and for the two colour factors it
            // is opaque white.
            return 0xFFFFFFFF;
        case RenderState::FogEnd:
        case RenderState::FogDensity:
        case RenderState::PointSize:
        case RenderState::PointSizeMin:
        case RenderState::PointScaleA:
        case RenderState::MinTessellationLevel:
        case RenderState::MaxTessellationLevel:
        case RenderState::AdaptiveTessZ:
            return FloatBits(1.0f);
        case RenderState::PointSizeMax:
            return FloatBits(64.0f);
        case RenderState::DiffuseMaterialSource:
            return 1;  // vertex colour 1
        case RenderState::SpecularMaterialSource:
            return 2;  // vertex colour 2
        case RenderState::PositionDegree:
            return 3;  // cubic
        case RenderState::NormalDegree:
            return 1;  // linear
        case RenderState::ColorWriteEnable:
        case RenderState::ColorWriteEnable1:
        case RenderState::ColorWriteEnable2:
        case RenderState::ColorWriteEnable3:
            return kColorWriteRed | kColorWriteGreen | kColorWriteBlue | kColorWriteAlpha;
        case RenderState::BlendOp:
        case RenderState::BlendOpAlpha:
            return kBlendOpAdd;
        default:
            return 0;  // off, zero, none
    }
}

uint32_t DefaultSamplerState(SamplerState state) {
    switch (state) {
        case SamplerState::AddressU:
        case SamplerState::AddressV:
        case SamplerState::AddressW:
            return kTexAddressWrap;
        case SamplerState::MagFilter:
        case SamplerState::MinFilter:
            return kTexFilterPoint;
        case SamplerState::MaxAnisotropy:
            return 1;
        default:
            return 0;
    }
}

uint32_t DefaultTextureStageState(uint32_t stage, TextureStageState state) {
    switch (state) {
        case TextureStageState::ColorOp:
            // Only stage 0 starts active, multiplying its texture with the current colour. Each
            // later stage is disabled until it is set up.
            return stage == 0 ? kTexOpModulate : kTexOpDisable;
        case TextureStageState::AlphaOp:
            return stage == 0 ? kTexOpSelectArg1 : kTexOpDisable;
        case TextureStageState::ColorArg1:
        case TextureStageState::AlphaArg1:
            return kTaTexture;
        case TextureStageState::ColorArg2:
        case TextureStageState::AlphaArg2:
        case TextureStageState::ColorArg0:
        case TextureStageState::AlphaArg0:
        case TextureStageState::ResultArg:
            return kTaCurrent;
        case TextureStageState::TexCoordIndex:
            // Each stage starts with the texture coordinate set of its own number, so stage 2
            // reads set 2.
            return stage;
        default:
            return 0;
    }
}

// Tells whether a number is a defined render state, for raw values that may not be in the
// enumeration. The defined numbers have gaps: single ones are listed as cases, and whole runs are
// excluded in the default branch.
bool IsRenderState(uint32_t state) {
    if (state < 7 || state >= kRenderStateCount) return false;
    switch (state) {
        case 10:
        case 11:
        case 12:
        case 13:
        case 17:
        case 18:
        case 21:
        case 30:
        case 31:
        case 32:
        case 33:
        case 138:
        case 144:
        case 149:
        case 150:
        case 153:
        case 164:
        case 169:
        case 177:
        case 196:
        case 197:
            return false;
        default:
            // The bounds are exclusive, so the runs left out are 39 to 47, 49 to 51 and 61 to 127.
            // State 48 passes, while 50 does not.
            return !(state > 38 && state < 48) && !(state > 48 && state < 52) && !(state > 60 && state < 128);
    }
}

bool IsSamplerState(uint32_t state) {
    return state >= 1 && state < kSamplerStateCount;
}

bool IsTextureStageState(uint32_t state) {
    // The defined numbers are 1 to 11, 22 to 24, 26 to 28 and 32; 25, for example, is refused.
    return (state >= 1 && state <= 11) || (state >= 22 && state <= 24) || (state >= 26 && state <= 28) ||
           state == 32;
}

// Returns the length of a shader in tokens, counting the version and end tokens. The result is 0
// for no input, for the wrong kind of shader, or when no end token is found within maxTokens, so
// the walk never reads past that limit.
uint32_t ShaderTokenCount(const uint32_t* tokens, uint32_t maxTokens, bool isPixel) {
    constexpr uint32_t kEndToken = 0x0000FFFF;
    constexpr uint32_t kCommentOpcode = 0xFFFE;
    constexpr uint32_t kDefOpcode = 0x51;
    if (tokens == nullptr || maxTokens == 0) return 0;
    const uint32_t kind = tokens[0] & 0xFFFF0000u;
    // The upper half of the version token tells the kind: 0xFFFF for pixel shaders and 0xFFFE for
    // vertex shaders.
    if (kind != (isPixel ? 0xFFFF0000u : 0xFFFE0000u)) return 0;
    const uint32_t major = ShaderVersionMajor(tokens[0]);
    // 64 bits keep the index from wrapping when a length field near the limit is added; it then
    // passes maxTokens and ends the loop.
    uint64_t i = 1;
    while (i < maxTokens) {
        const uint32_t token = tokens[i];
        if (token == kEndToken) return static_cast<uint32_t>(i + 1);
        const uint32_t opcode = token & 0xFFFF;
        if (opcode == kCommentOpcode) {
            // The comment's length is in bits 16 to 30 and leaves out the token itself: 0x0003FFFE
            // skips 4 tokens. Its body must be jumped over, because it may hold a value equal to
            // the end token.
            i += 1 + ((token >> 16) & 0x7FFF);
        } else if (major >= 2) {
            // The length leaves out the instruction token itself. With 0x02000001 at index 1, the
            // walk moves on by 1 + 2 to index 4; an end token there gives a result of 5.
            i += 1 + ((token >> 24) & 0x0F);  // instruction length is encoded from model 2 on
        } else if (opcode == kDefOpcode) {
            // The literals are raw floats that may lack bit 31, as 1.0f does, so the scan below
            // would take them for instructions. The fixed step is 1 + 1 + 4.
            i += 6;  // destination and four literal values
        } else {
            ++i;  // earlier models: parameter tokens carry bit 31
            while (i < maxTokens && (tokens[i] & 0x80000000u) != 0)
                ++i;
        }
    }
    return 0;
}

uint64_t VertexCountForPrimitives(PrimitiveType type, uint32_t primitiveCount) {
    // Widened to 64 bits because a large count times 3 does not fit in 32.
    const uint64_t n = primitiveCount;
    // Without this, zero primitives would give 1 vertex for a line strip and 2 for a triangle
    // strip or fan.
    if (n == 0) return 0;
    switch (type) {
        case PrimitiveType::PointList:
            return n;
        case PrimitiveType::LineList:
            return n * 2;
        case PrimitiveType::LineStrip:
            return n + 1;
        case PrimitiveType::TriangleList:
            return n * 3;
        case PrimitiveType::TriangleStrip:
        case PrimitiveType::TriangleFan:
            // After the first triangle, each further one reuses two vertices: 5 triangles need 7
            // vertices here but 15 as a list.
            return n + 2;
    }
    return 0;
}

}  // namespace compat::gfx
