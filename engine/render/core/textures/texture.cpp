/*
 * Creates device textures and render targets, fills them from bank records, writes them back out
 * as records and carries them through a device reset. A bank texture loads in two steps:
 * LoadFromNode() reads the parameters and queues a link request, then LoadDeferred() creates the
 * device object and copies the pixels. Creation stores its parameters first and
 * CreateDeviceObject() works from those fields, so the same fields can rebuild a texture later. A
 * render target holds one reference on its texture and another on the surface to draw to.
 */
#include "engine/render/core/textures/texture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "compat/gfx/gfx.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/device/renderstates.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/records/record.h"
#include "engine/render/core/records/typeregistry.h"
#include "engine/render/core/resources/generator.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/shadertables.h"

using namespace compat::gfx;

// Set by the first manager constructed and cleared by that same manager's destructor. Textures can
// outlive it, so the code here tests for null before using either global.
oxGfxTextureManager* g_GfxTextureManager = nullptr;
oxGfxRenderTargetManager* g_GfxRenderTargetManager = nullptr;

namespace {

// Indexed by engine format: bytes per unit, units per element, and whether an element is a 4x4
// block. Format 11 is {2, 4, true}, 8 bytes a block, so a 64x64 level is 16x16 blocks or 2048
// bytes. Entries with zero units get a device texture but no pixel copy.
constexpr oxGfxTextureFormatInfo kTextureFormats[] = {
    {4, 1, false}, {4, 1, false}, {2, 1, false}, {2, 1, false}, {2, 1, false},  // 0-4
    {1, 1, false}, {2, 2, false}, {4, 1, false}, {2, 4, false}, {1, 1, false},  // 5-9
    {2, 1, false}, {2, 4, true},  {2, 0, false}, {2, 8, true},  {2, 0, false},  // 10-14
    {2, 8, true},  {2, 8, true},  {4, 1, false}, {4, 1, false}, {4, 1, false},  // 15-19
    {4, 1, false}, {2, 1, false}, {2, 1, false}, {4, 1, false}, {2, 1, false},  // 20-24
    {0, 0, false}, {0, 0, false}, {0, 0, false}, {2, 1, false}, {2, 2, false},  // 25-29
    {2, 4, false}, {4, 1, false}, {4, 2, false}, {4, 4, false}, {4, 0, false},  // 30-34
    {4, 0, false}, {2, 4, false}, {2, 8, false}, {4, 1, false}, {2, 4, true},   // 35-39
    {0, 0, false}, {2, 4, false}, {2, 4, false}, {2, 4, false},                 // 40-43
};

// A level fills one of the two arrays, chosen by the format's unit size. CreateFromNode() reaches
// them by position, 0 for Data16 and 1 for Data32, so the order must stay.
constexpr oxGfxRecordField kLevelFields[] = {
    {"Data16", kGfxTypeArrayOfUInt16},
    {"Data32", kGfxTypeArrayOfUInt32},
};
oxGfxRecordKind s_LevelKind("oxGfxTexture::Level", kLevelFields);

// LoadFromNode() and CreateFromNode() read these by position: Width is 2, Format is 6, Usage is 9
// and Data is 11. Inserting or moving a field means changing those numbers too.
constexpr oxGfxRecordField kTextureFields[] = {
    {"FourCC", kGfxTypeUInt32}, {"Name", kGfxTypeUInt64},
    {"Width", kGfxTypeUInt32},  {"Height", kGfxTypeUInt32},
    {"Depth", kGfxTypeUInt32},  {"Levels", kGfxTypeUInt32},
    {"Format", kGfxTypeUInt32}, {"Type", kGfxTypeUInt32},
    {"Pool", kGfxTypeUInt32},   {"Usage", kGfxTypeUInt32},
    {"Factor", kGfxTypeUInt32}, {"Data", kGfxTypeObject, "ARRAY_OF_oxGfxTexture::Level"},
};
oxGfxRecordKind s_TextureKind("oxGfxTexture", kTextureFields);

// Folds device results into the library's codes: 0 for success, 2 for out of memory of either
// kind, 4 for an invalid call and 1 for other results.
uint32_t ToLibraryResult(Result result) {
    if (result == kOk) return 0;
    if (result == kErrOutOfMemory || result == kErrOutOfVideoMemory) return 2;
    if (result == kErrInvalidCall) return 4;
    return 1;
}

// A texture record with the texture's sizes, format and kind; its levels follow.
oxGfxTypeInstance* NewTextureRecord(const oxGfxPCTexture& t, uint32_t levelCount) {
    // The level count is passed in rather than taken from t.levels, because a stored 0 stands for
    // a full chain and the record carries the real number.
    oxGfxTypeInstance* record = s_TextureKind.CreateInstance();
    if (!record) return nullptr;
    record->SetUInt32("Width", t.width);
    record->SetUInt32("Height", t.height);
    record->SetUInt32("Depth", t.depth);
    record->SetUInt32("Levels", levelCount);
    record->SetUInt32("Format", t.format);
    record->SetUInt32("Type", t.type);
    record->SetUInt32("Pool", t.pool);
    record->SetUInt32("Usage", t.usage);
    record->SetUInt32("Factor", t.factor);
    return record;
}

// Appends `count` 16- or 32-bit units read from `from` (any alignment).
void AppendUnits(oxGfxValue& value, const uint8_t* from, uint64_t count, uint32_t unitBytes) {
    // The count is in units, not bytes. A unit size other than 2 is read as 4 bytes, so callers
    // check for 2 or 4 first.
    for (uint64_t k = 0; k < count; ++k) {
        if (unitBytes == 2) {
            uint16_t unit;
            std::memcpy(&unit, from + k * 2, 2);
            value.AppendUInt16(unit);
        } else {
            uint32_t unit;
            std::memcpy(&unit, from + k * 4, 4);
            value.AppendUInt32(unit);
        }
    }
}

// The size of level L in elements (texels, or 4x4 blocks).
uint32_t LevelElements(uint32_t size, uint32_t level, bool blocks) {
    // Shifting a 32-bit value by 32 or more is undefined, hence the test. The result never falls
    // below 1: 256 texels at level 7 leave 2 texels, which is 0 blocks, raised to 1.
    uint32_t texels = level < 32 ? size >> level : 0;
    if (blocks) texels /= 4;
    return std::max(texels, 1u);
}

// The six faces of a cube level lie one after another in that level's unit array, so the count
// also scales the data a level needs.
uint32_t FaceCount(uint32_t type) {
    return type == kGfxTextureCube ? 6 : 1;
}

// The device filters of the engine's filter codes 0-5.
constexpr uint32_t kAutoGenFilters[] = {kTexFilterNone,          kTexFilterPoint,
                                        kTexFilterLinear,        kTexFilterAnisotropic,
                                        kTexFilterPyramidalQuad, kTexFilterGaussianQuad};

constexpr uint32_t kAddressClamp = 2;

}  // namespace

// An unknown format gets zeros. A unit size of 0 fails the "2 or 4" tests in the load and export
// code, so no pixels are touched for it.
oxGfxTextureFormatInfo oxGfxTextureFormat(uint32_t engineFormat) {
    return engineFormat < std::size(kTextureFormats) ? kTextureFormats[engineFormat]
                                                     : oxGfxTextureFormatInfo{0, 0, false};
}

// GetOrCreateTarget() relies on this range to choose between colour and depth usage, so a depth
// format outside 17 to 21 would be created as a colour target.
bool oxGfxIsDepthFormat(uint32_t engineFormat) {
    return engineFormat >= 17 && engineFormat <= 21;
}

// Returns the smallest power of two exponent that reaches the size, but at least 1: 256 gives 8,
// 300 gives 9, and 0, 1 and 2 give 1. The exports add 1 to it to get the length of a full mip
// chain.
uint32_t oxGfxLevelBits(uint32_t size) {
    if (size <= 2) return 1;
    uint32_t bits = 0;
    while (bits < 32 && (uint64_t{1} << bits) < size)
        ++bits;
    return bits;
}

// ---- Textures --------------------------------------------------------------------------------------------

oxGfxPCTexture::~oxGfxPCTexture() {
    // The device references go first, then the texture leaves the manager's set, so that a later
    // release or restore walk cannot reach a destroyed object.
    ReleaseDevice();
    if (g_GfxTextureManager) g_GfxTextureManager->Remove(this);
}

// Both exports call this each time, so registering again has to be harmless. The level type comes
// first because the texture's Data field refers to it by name.
void oxGfxPCTexture::RegisterType() {
    s_LevelKind.RegisterType();
    s_TextureKind.RegisterType();
}

// Gives null for volumes, cubes and depth surfaces, which callers use to pick the right branch.
// The cast holds because CreateDeviceObject() stores an ITexture for exactly these four types, so
// type and texture_ must change together.
ITexture* oxGfxPCTexture::Texture2D() const {
    switch (type) {
        case kGfxTexture2D:
        case kGfxTextureTarget:
        case kGfxTextureScreenTarget:
        case kGfxTextureDepth:
            return static_cast<ITexture*>(texture_);
    }
    return nullptr;
}

// The surface has a reference of its own, separate from the texture's, so both are released.
// Nulling them makes a second call do nothing; the size and format fields stay for a later
// rebuild.
void oxGfxPCTexture::ReleaseDevice() {
    if (surface_) surface_->Release();
    surface_ = nullptr;
    if (texture_) texture_->Release();
    texture_ = nullptr;
}

uint32_t oxGfxPCTexture::LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) {
    oxGfxRecordReader record(node, s_TextureKind);
    // The numbers are positions in kTextureFields. Nothing is created yet, and the format is not
    // checked here because oxGfxTextureFormat() copes with unknown values.
    format = record.UInt32(6);
    width = record.UInt32(2);
    height = record.UInt32(3);
    depth = record.UInt32(4);
    levels = record.UInt32(5);
    usage = record.UInt32(9);
    pool = record.UInt32(8);
    type = record.UInt32(7);
    variant = 0;
    if (width > kMaxSize || height > kMaxSize || depth > kMaxSize || levels > kMaxLevels) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxTexture::Load() - %ux%ux%u with %u levels: no device takes it",
                       width, height, depth, levels);
        // The refused sizes are cleared so that later code does not compute with them.
        width = height = depth = levels = 0;
        return kGfxFailed;
    }
    // Pixels wait for the link step: the manager is given this node again for LoadDeferred().
    manager.AddLinkRequest(this, node);
    return kGfxDeferred;
}

uint32_t oxGfxPCTexture::LoadDeferred(const oxXMBNode& node, oxGfxResourceManager&) {
    return CreateFromNode(node) != 0 ? kGfxOk : kGfxFailed;
}

// Returns non-zero on success, the reverse of Create(). LoadDeferred() only tests it against 0.
uint32_t oxGfxPCTexture::CreateFromNode(const oxXMBNode& node) {
    if (Create(format, usage, pool, levels, width, height, depth, type, 0) != 0) return 0;
    const oxGfxTextureFormatInfo info = oxGfxTextureFormat(format);
    // Raised to at least 1 so that a product of 0 is not taken for the failure value.
    const uint32_t result = std::max(1u, height * info.unitBytes * width);
    // Formats with 1-byte units or no known unit count end here with a created but unfilled
    // texture, which still counts as success.
    if ((info.unitBytes != 2 && info.unitBytes != 4) || info.unitsPerElement == 0) return result;
    const oxXMBNode data = node.GetChild(11);
    const int32_t available = data.IsArray() ? data.GetArraySize() : 0;
    const uint32_t faces = FaceCount(type);
    // Bounded by both the level count and the length of the Data array, so a record with fewer
    // entries fills just the first levels.
    for (uint32_t level = 0; level < levels && static_cast<int32_t>(level) < available; ++level) {
        const oxXMBNode units =
            data.GetArrayItem(static_cast<int32_t>(level)).GetChild(info.unitBytes == 2 ? 0 : 1);
        if (!units.IsArray() || units.GetArraySize() == 0) continue;
        const uint32_t w = LevelElements(width, level, info.blocks);
        const uint32_t h = LevelElements(height, level, info.blocks);
        // Counted in 64 bits before the source is requested. A 32x32 cube level with one 4-byte
        // unit per texel has 1024 units a face, so six faces need 24576 bytes.
        const uint64_t faceUnits = uint64_t{w} * h * info.unitsPerElement;
        const uint64_t needed = faceUnits * faces * info.unitBytes;
        const uint8_t* source = units.GetDataBytes(needed);
        // Too little data for one level is logged and that level skipped; the remaining levels are
        // still copied.
        if (!source) {
            oxGfxLogPrintf(kGfxLogError,
                           "oxGfxTexture::CreateFromNode() - Level %u holds %d units, %llu needed", level,
                           units.GetArraySize(), static_cast<unsigned long long>(needed / info.unitBytes));
            continue;
        }
        const uint64_t rowBytes = uint64_t{w} * info.unitsPerElement * info.unitBytes;
        // The sizes come from the record while the memory belongs to the device. Without this
        // comparison a record that disagrees with the created level could write past the locked
        // rows.
        if (!LevelHolds(level, rowBytes, h)) {
            oxGfxLogPrintf(
                kGfxLogError,
                "oxGfxTexture::CreateFromNode() - Level %u of %u rows of %llu bytes does not fit the "
                "device's level",
                level, h, static_cast<unsigned long long>(rowBytes));
            continue;
        }
        for (uint32_t face = 0; face < faces; ++face) {
            void* bits = nullptr;
            uint32_t pitch = 0;
            if (LockLevel(level, face, &bits, &pitch) != 0) continue;
            // A second guard, now with the real pitch: rows wider than the pitch would run into
            // each other.
            if (pitch >= rowBytes) {
                // Rows are packed in the source but spaced by the pitch on the device, so they are
                // copied one at a time. With 16 rows a face, row 3 of face 2 is source row 35.
                for (uint32_t y = 0; y < h; ++y)
                    std::memcpy(static_cast<uint8_t*>(bits) + uint64_t{pitch} * y,
                                source + (uint64_t{face} * h + y) * rowBytes, rowBytes);
            }
            UnlockLevel(level, face);
        }
    }
    return result;
}

uint32_t oxGfxPCTexture::Create(uint32_t newFormat, uint32_t newUsage, uint32_t newPool, uint32_t newLevels,
                                uint32_t newWidth, uint32_t newHeight, uint32_t newDepth, uint32_t newType,
                                uint32_t newVariant) {
    // The fields are written before the device call because CreateDeviceObject() reads nothing
    // else. They keep the new values even when creation fails.
    StoreParameters(newFormat, newUsage, newPool, newLevels, newWidth, newHeight, newDepth, newType);
    variant = newVariant;
    return CreateDeviceObject();
}

void oxGfxPCTexture::StoreParameters(uint32_t newFormat, uint32_t newUsage, uint32_t newPool,
                                     uint32_t newLevels, uint32_t newWidth, uint32_t newHeight,
                                     uint32_t newDepth, uint32_t newType) {
    format = newFormat;
    usage = newUsage;
    pool = newPool;
    levels = newLevels;
    width = newWidth;
    height = newHeight;
    depth = newDepth;
    type = newType;
}

// Builds the device object from the stored fields and returns 0 or a library error. The restore
// path calls it without parameters, so whatever creation depends on must be kept in a field.
uint32_t oxGfxPCTexture::CreateDeviceObject() {
    // Anything held from before is given up first, so on failure the texture has no device object
    // rather than one that no longer matches its fields.
    ReleaseDevice();
    IDevice* device = oxGfxResourceDevice();
    if (!device) return 1;
    const Format deviceFormat = oxGfxPCDevice::ToD3DFormat(format);
    // The mask keeps the stored number within the values 0 to 3 before the cast.
    const Pool devicePool = static_cast<Pool>(pool & 3);
    Result result = kOk;
    switch (type) {
        case kGfxTexture2D:
        case kGfxTextureTarget:
        case kGfxTextureScreenTarget:
        case kGfxTextureDepth: {
            ITexture* created = nullptr;
            result = device->CreateTexture(width, height, levels, usage, deviceFormat, devicePool, &created,
                                           nullptr);
            texture_ = created;
            break;
        }
        case kGfxTextureVolume: {
            IVolumeTexture* created = nullptr;
            result = device->CreateVolumeTexture(width, height, depth, levels, usage, deviceFormat,
                                                 devicePool, &created, nullptr);
            texture_ = created;
            break;
        }
        case kGfxTextureCube: {
            ICubeTexture* created = nullptr;
            result =
                device->CreateCubeTexture(width, levels, usage, deviceFormat, devicePool, &created, nullptr);
            texture_ = created;
            break;
        }
        case kGfxTextureDepthSurface:
            // This counts as success with texture_ still null, and the object is not added to the
            // texture manager. CreateDepthSurface() has to follow.
            return 0;  // the render-target manager makes its surface
        default:
            return 1;
    }
    // A call that reports success but delivers no texture is treated as a failure too and gives 1.
    if (Failed(result) || !texture_) {
        texture_ = nullptr;
        return Failed(result) ? ToLibraryResult(result) : 1;
    }
    // Done after success, so a device reset finds a texture that really has something to release.
    if (g_GfxTextureManager) g_GfxTextureManager->Add(this);
    // Level 0 is kept as a surface for textures that are drawn to. GetSurfaceLevel() adds a
    // reference, which ReleaseDevice() gives back.
    if (ITexture* flat = Texture2D(); flat && (usage & (kUsageRenderTarget | kUsageLevelSurface)))
        flat->GetSurfaceLevel(0, &surface_);
    return 0;
}

// The factor halves the screen size that many times: factor 1 on 1920x1080 gives 960x540, factor 2
// gives 480x270. The manager's screen size must be current before this is called, also when a
// target is rebuilt after a mode change.
uint32_t oxGfxPCTexture::CreateScreenTarget(uint32_t newFormat, uint32_t newFactor, uint32_t newVariant) {
    factor = newFactor;
    const oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
    if (!targets) return 1;
    // A shift by 32 or more would be undefined. The factor field keeps the number as given,
    // because GetOrCreateScreenTarget() compares with it.
    const uint32_t shift = std::min(newFactor, 31u);
    return Create(newFormat, kUsageRenderTarget, 0, 1, targets->screenWidth >> shift,
                  targets->screenHeight >> shift, 0, kGfxTextureScreenTarget, newVariant);
}

// Records the byte count of the top level that ExportRecordWithPixels() later writes. Types other
// than 2D and cube just have their parameters stored and return 0 without a device object.
uint32_t oxGfxPCTexture::CreateExplicit(uint32_t newFormat, uint32_t newUsage, uint32_t newPool,
                                        uint32_t newTopLevelBytes, uint32_t newLevels, uint32_t newWidth,
                                        uint32_t newHeight, uint32_t newDepth, uint32_t newType) {
    topLevelBytes = newTopLevelBytes;
    StoreParameters(newFormat, newUsage, newPool, newLevels, newWidth, newHeight, newDepth, newType);
    return newType == kGfxTexture2D || newType == kGfxTextureCube ? CreateDeviceObject() : 0;
}

// Shares the source's device texture instead of duplicating pixels: both objects then hold a
// reference on one texture, and writes through one are seen through the other.
uint32_t oxGfxPCTexture::CopyFrom(const oxGfxResource* from) {
    // Copying from itself is refused because ReleaseDevice() below would drop the very texture
    // about to be shared. The type test makes the cast that follows valid.
    if (!from || from == this || !from->IsA(kType)) return kGfxFailed;
    const auto& source = static_cast<const oxGfxPCTexture&>(*from);
    oxGfxResource::CopyFrom(&source);
    ReleaseDevice();
    width = source.width;
    height = source.height;
    depth = source.depth;
    levels = source.levels;
    format = source.format;
    type = source.type;
    pool = source.pool;
    variant = source.variant;
    usage = source.usage;
    factor = source.factor;
    if (source.texture_) {
        texture_ = source.texture_;
        texture_->AddRef();
        if (g_GfxTextureManager) g_GfxTextureManager->Add(this);  // a device reset takes the reference back
    }
    return kGfxOk;
}

// Engine codes 0 to 5 index the table; 6 and above return 1, as does a texture without a device
// object.
uint32_t oxGfxPCTexture::SetAutoGenFilter(uint32_t filter) {
    if (!texture_ || filter >= std::size(kAutoGenFilters)) return 1;
    return ToLibraryResult(texture_->SetAutoGenFilterType(kAutoGenFilters[filter]));
}

uint32_t oxGfxPCTexture::GenerateMipLevels() {
    if (!texture_) return 1;
    texture_->GenerateMipSubLevels();
    return 0;
}

// Draws this texture over the whole target with a full-screen quad and a fixed shader pair.
// Returns 0 when the quad was drawn. The device state it sets is not put back, so the caller has
// to set its own again afterwards.
uint32_t oxGfxPCTexture::CopyToTarget(oxGfxPCRenderTarget* target, uint32_t filter, uint32_t mipFilter) {
    oxGfxPCDevice* device = g_GfxGenericLib ? g_GfxGenericLib->deviceWrapper : nullptr;
    oxGfxPCShaderManager* shaders = g_GfxShaderManager;
    if (!device || !device->Cache() || !shaders || !texture_) return 1;
    oxGfxPCCachedDevice& cache = *device->Cache();
    // 1. The pair, with no options.
    static const oxGfxHashcode kPairName = oxGfxHashcode::FromString("VEXO_PostFXBackBuffer");
    oxGfxResource* vertexResource = nullptr;
    oxGfxResource* pixelResource = nullptr;
    if (shaders->GetShader(oxGfxHashcode(uint64_t{0}), &vertexResource, &pixelResource, 0, kPairName) != 0)
        return 1;
    // The casts give null for a missing shader or one of the wrong kind. The test below comes
    // before the first state change, so a failure there leaves the bindings alone.
    auto* vertex = dynamic_cast<oxGfxD3DVertexShader*>(vertexResource);
    auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(pixelResource);
    ISurface* surface = target ? target->Surface() : nullptr;
    if (!vertex || !pixel || !surface) return 1;
    cache.SetVertexShaderCached(vertex->DeviceShader());
    cache.SetPixelShaderCached(pixel->DeviceShader());
    // 2. The target alone, without depth, over its whole surface.
    cache.SetRenderTargetCached(0, surface);
    // Slots 1 to 3 may still hold targets of an earlier pass, which would stay bound beside the
    // new one.
    for (uint32_t index = 1; index < 4; ++index)
        cache.SetRenderTargetCached(index, nullptr);
    device->SetDepthStencilSurface(nullptr);
    SurfaceDesc desc{};
    // The viewport comes from the target's surface, not from this texture, so the copy also scales
    // when the sizes differ.
    if (Succeeded(surface->GetDesc(&desc)))
        device->ApplyViewport({0, 0, desc.width, desc.height, 0.0f, 1.0f});
    // 3. Half a texel of this texture, and the texture on "ColorMap".
    static const oxGfxHashcode kUVOffset = oxGfxHashcode::FromString("g_ScreenQuadUVOffset");
    static const oxGfxHashcode kColorMap = oxGfxHashcode::FromString("ColorMap");
    // Half a texel of the source: for 1280x720 that is about 0.00039 and 0.00069. Raising the
    // sizes to 1 avoids a division by zero.
    const float offset[4] = {0.5f / static_cast<float>(std::max(width, 1u)),
                             0.5f / static_cast<float>(std::max(height, 1u)), 0.0f, 1.0f};
    // The vertex and the pixel shader are both offered the offset, and each gets it only if its
    // constant table names it.
    if (const oxGfxConstantTable* constants = vertex->ConstantTable())
        if (const oxGfxConstantTable::Entry* entry = constants->Find(kUVOffset))
            cache.SetVertexShaderConstants(entry->firstRegister, offset, 1);
    if (const oxGfxSamplerTable* samplers = pixel->SamplerTable()) {
        const oxGfxSamplerTable::Entry* entry = samplers->FindSampler(kColorMap);
        // A sampler that is not found is recognised by the shared empty entry, not by null, so the
        // comparison has to be with EmptyBinding().
        if (entry != oxGfxSamplerTable::EmptyBinding()) {
            device->SetTexture(entry->stage, texture_);
            device->SetSamplerFilter(entry->stage, filter, filter, mipFilter);
            // Clamping keeps the shifted coordinates at the border from wrapping round to the
            // opposite edge.
            device->SetSamplerAddress(entry->stage, kAddressClamp, kAddressClamp, kAddressClamp);
        }
    }
    if (const oxGfxConstantTable* constants = pixel->ConstantTable())
        if (const oxGfxConstantTable::Entry* entry = constants->Find(kUVOffset))
            cache.SetPixelShaderConstants(entry->firstRegister, offset, 1);
    // 4. A plain copy: no test, blend, depth, stencil, scissor or culling.
    constexpr uint32_t kOff[] = {kGfxRsAlphaTestEnable, kGfxRsAlphaBlendEnable, kGfxRsZEnable,
                                 kGfxRsZWriteEnable,    kGfxRsStencilEnable,    kGfxRsScissorTestEnable,
                                 kGfxRsCullMode};  // culling 0 is none
    for (uint32_t state : kOff)
        device->SetRenderState(state, 0);
    const oxGfxPCRenderTarget* depthBuffer =
        g_GfxRenderTargetManager ? g_GfxRenderTargetManager->DepthBufferTarget() : nullptr;
    // The depth buffer target's surface is bound again before the draw. Depth and stencil are
    // switched off by the loop above, so the copy neither tests against it nor writes it.
    device->SetDepthStencilSurface(depthBuffer ? depthBuffer->Surface() : nullptr);
    device->SetScissorTest(false);
    // The quad belongs to the texture manager and is built on first use; without a manager the
    // result is 1.
    oxGfxScreenQuad* quad = g_GfxTextureManager ? g_GfxTextureManager->CopyQuad() : nullptr;
    return quad && quad->Render() == 0 ? 0 : 1;
}

uint32_t oxGfxPCTexture::CreateSurface(uint32_t newWidth, uint32_t newHeight, uint32_t newLevels,
                                       Format deviceFormat, Pool devicePool) {
    uint32_t engineFormat = 0;
    // Searches for the engine format by its device format. If several ids map to the same one, the
    // lowest wins; with no match the id stays 0.
    for (uint32_t id = 0; id < std::size(kTextureFormats); ++id)
        if (oxGfxPCDevice::ToD3DFormat(id) == deviceFormat) {
            engineFormat = id;
            break;
        }
    return Create(engineFormat, 0, static_cast<uint32_t>(devicePool), newLevels, newWidth, newHeight, 0,
                  kGfxTexture2D, 0) == 0
               ? kGfxOk
               : kGfxFailed;
}

// Tells whether rows of packed data fit the level the device really has, by asking the device
// texture instead of trusting the width and height fields. Callers use it before touching locked
// memory. An unsupported type or a failed query counts as not fitting.
bool oxGfxPCTexture::LevelHolds(uint32_t level, uint64_t rowBytes, uint32_t rows) const {
    if (!texture_) return false;
    uint32_t levelWidth = 0, levelHeight = 0;
    Format deviceFormat = Format::Unknown;
    if (ITexture* flat = Texture2D()) {
        SurfaceDesc desc{};
        if (Failed(flat->GetLevelDesc(level, &desc))) return false;
        levelWidth = desc.width, levelHeight = desc.height, deviceFormat = desc.format;
    } else if (type == kGfxTextureCube) {
        SurfaceDesc desc{};
        if (Failed(static_cast<ICubeTexture*>(texture_)->GetLevelDesc(level, &desc))) return false;
        levelWidth = desc.width, levelHeight = desc.height, deviceFormat = desc.format;
    } else if (type == kGfxTextureVolume) {
        VolumeDesc desc{};
        if (Failed(static_cast<IVolumeTexture*>(texture_)->GetLevelDesc(level, &desc))) return false;
        levelWidth = desc.width, levelHeight = desc.height, deviceFormat = desc.format;
    } else {
        return false;
    }
    // Both directions have to fit: a 64x64 level of 4-byte texels needs 256 bytes a row and 64
    // rows. The device format decides how width and height turn into bytes and rows.
    return rowBytes <= FormatPitch(deviceFormat, levelWidth) && rows <= FormatRows(deviceFormat, levelHeight);
}

// Depth textures are left out although Texture2D() returns them, so LockLevel() refuses them
// before reaching the device.
bool oxGfxPCTexture::Lockable() const {
    switch (type) {
        case kGfxTexture2D:
        case kGfxTextureTarget:
        case kGfxTextureScreenTarget:
        case kGfxTextureVolume:
        case kGfxTextureCube:
            return true;
    }
    return false;
}

// Locks one whole level, of one face for a cube; face is ignored for other types. Success must be
// paired with UnlockLevel() for the same level and face. For a volume the row pitch alone is
// reported, not the distance between slices.
uint32_t oxGfxPCTexture::LockLevel(uint32_t level, uint32_t face, void** bits, uint32_t* pitch) {
    if (!texture_ || !bits || !pitch || !Lockable()) return 1;
    // Starts as an error so that a case no branch takes, such as face 6 of a cube, returns 1.
    Result result = kErrInvalidCall;
    if (ITexture* flat = Texture2D()) {
        LockedRect locked;
        result = flat->LockRect(level, &locked, nullptr, 0);
        *bits = locked.bits;
        *pitch = static_cast<uint32_t>(locked.pitch);
    } else if (type == kGfxTextureCube && face < 6) {
        LockedRect locked;
        result = static_cast<ICubeTexture*>(texture_)->LockRect(static_cast<CubeFace>(face), level, &locked,
                                                                nullptr, 0);
        *bits = locked.bits;
        *pitch = static_cast<uint32_t>(locked.pitch);
    } else if (type == kGfxTextureVolume) {
        LockedBox locked;
        result = static_cast<IVolumeTexture*>(texture_)->LockBox(level, &locked, nullptr, 0);
        *bits = locked.bits;
        *pitch = static_cast<uint32_t>(locked.rowPitch);
    }
    return Succeeded(result) && *bits ? 0 : 1;
}

// Chooses its branch by the same tests as LockLevel(), so type must not change between the two
// calls.
uint32_t oxGfxPCTexture::UnlockLevel(uint32_t level, uint32_t face) {
    if (!texture_ || !Lockable()) return 1;
    Result result = kErrInvalidCall;
    if (ITexture* flat = Texture2D())
        result = flat->UnlockRect(level);
    else if (type == kGfxTextureCube && face < 6)
        result = static_cast<ICubeTexture*>(texture_)->UnlockRect(static_cast<CubeFace>(face), level);
    else if (type == kGfxTextureVolume)
        result = static_cast<IVolumeTexture*>(texture_)->UnlockBox(level);
    return Succeeded(result) ? 0 : 1;
}

// Makes a surface without a texture behind it, for devices whose depth cannot be sampled as well
// as for restoring such targets. It has to run after Create(), which would release the surface
// again.
uint32_t oxGfxPCTexture::CreateDepthSurface(uint32_t surfaceFormat, uint32_t surfaceWidth,
                                            uint32_t surfaceHeight) {
    IDevice* device = oxGfxResourceDevice();
    if (!device) return 1;
    // The old surface goes before the new one is requested, so a failure does not leave the
    // previous size in place.
    if (surface_) surface_->Release();
    surface_ = nullptr;
    return ToLibraryResult(device->CreateDepthStencilSurface(
        surfaceWidth, surfaceHeight, oxGfxPCDevice::ToD3DFormat(surfaceFormat), MultisampleType::None, 0,
        false, &surface_, nullptr));
}

// Writes the levels with packed rows, the layout CreateFromNode() expects, for the faces of a cube
// one after another. The caller receives the record and owns it.
oxGfxTypeInstance* oxGfxPCTexture::Export() {
    RegisterType();
    // For 256x128 the larger side gives 1 + 8 = 9 levels, from 256 down to 1. It stands in for a
    // stored level count of 0.
    const uint32_t fullChain = 1 + oxGfxLevelBits(std::max(width, height));
    const uint32_t levelCount = levels != 0 ? levels : fullChain;
    oxGfxTypeInstance* record = NewTextureRecord(*this, levelCount);
    if (!record) return nullptr;
    oxGfxTypeInstance* data = record->Field("Data");
    const oxGfxTextureFormatInfo info = oxGfxTextureFormat(format);
    // No texture has more levels than its full chain.
    for (uint32_t level = 0; data && level < std::min(levelCount, fullChain); ++level) {
        oxGfxTypeInstance* entry = s_LevelKind.CreateInstance();
        if (!entry) break;
        if ((info.unitBytes == 2 || info.unitBytes == 4) && info.unitsPerElement != 0 && texture_) {
            oxGfxTypeInstance* units = entry->Field(info.unitBytes == 2 ? "Data16" : "Data32");
            oxGfxValue* value = units ? units->Value() : nullptr;
            const uint32_t w = LevelElements(width, level, info.blocks);
            const uint32_t h = LevelElements(height, level, info.blocks);
            const uint32_t rowUnits = w * info.unitsPerElement;
            // Checked once per level and before locking; a level that does not fit the device is
            // exported without pixels.
            const bool fits = LevelHolds(level, uint64_t{rowUnits} * info.unitBytes, h);
            for (uint32_t face = 0; value && fits && face < FaceCount(type); ++face) {
                void* bits = nullptr;
                uint32_t pitch = 0;
                if (LockLevel(level, face, &bits, &pitch) != 0) continue;
                // The row stride on the device is the pitch, which may be larger than the row, so
                // the padding is left out. A pitch smaller than the row ends the loop at once.
                for (uint32_t y = 0; pitch >= uint64_t{rowUnits} * info.unitBytes && y < h; ++y)
                    AppendUnits(*value, static_cast<const uint8_t*>(bits) + uint64_t{pitch} * y, rowUnits,
                                info.unitBytes);
                UnlockLevel(level, face);
            }
        }
        // The entry is added even without pixels, so that its position in Data remains its level
        // number; CreateFromNode() skips empty ones. If the record refuses the entry it is still
        // owned here and must be deleted.
        if (!data->AppendElement(entry)) delete entry;
    }
    return record;
}

// Writes a single entry holding the top level, face 0, as one run of topLevelBytes bytes. Unlike
// Export() it does not go row by row, so any padding between rows is part of the output.
oxGfxTypeInstance* oxGfxPCTexture::ExportRecordWithPixels() {
    RegisterType();
    oxGfxTypeInstance* record =
        NewTextureRecord(*this, levels != 0 ? levels : 1 + oxGfxLevelBits(std::max(width, height)));
    if (!record) return nullptr;
    oxGfxTypeInstance* data = record->Field("Data");
    oxGfxTypeInstance* entry = s_LevelKind.CreateInstance();
    // Without a place for pixels the record is still returned with its parameters. Deleting a null
    // entry does nothing.
    if (!data || !entry) {
        delete entry;
        return record;
    }
    const uint32_t unitBytes = oxGfxTextureFormat(format).unitBytes;
    if (unitBytes == 2 || unitBytes == 4) {
        oxGfxTypeInstance* units = entry->Field(unitBytes == 2 ? "Data16" : "Data32");
        oxGfxValue* value = units ? units->Value() : nullptr;
        void* bits = nullptr;
        uint32_t pitch = 0;
        if (LockLevel(0, 0, &bits, &pitch) != 0) {
            // The entry is not part of the record yet, so both have to be deleted.
            delete entry;
            delete record;
            return nullptr;
        }
        // The word is the creator's: what it asks beyond the locked level is not read.
        const uint64_t held = LevelBytes(pitch);
        uint64_t bytes = topLevelBytes;
        if (bytes > held) {
            oxGfxLogPrintf(
                kGfxLogError,
                "oxGfxTexture::ExportRecordWithPixels() - %u bytes asked of a level of %llu: only the "
                "level's bytes are written",
                topLevelBytes, static_cast<unsigned long long>(held));
            bytes = held;
        }
        // The division drops a trailing part of a unit: 4098 bytes in 4-byte units give 1024
        // units.
        if (value) AppendUnits(*value, static_cast<const uint8_t*>(bits), bytes / unitBytes, unitBytes);
        // A failed unlock discards the whole record, although the pixels have been read by then.
        if (UnlockLevel(0, 0) != 0) {
            delete entry;
            delete record;
            return nullptr;
        }
    }
    if (!data->AppendElement(entry)) delete entry;
    return record;
}

// Computes the size of the locked top level from the pitch and the device's own description, times
// the slices for a volume. A failed query or another type gives 0, which makes the export write no
// pixels.
uint64_t oxGfxPCTexture::LevelBytes(uint32_t pitch) const {
    if (ITexture* flat = Texture2D()) {
        SurfaceDesc desc{};
        if (Failed(flat->GetLevelDesc(0, &desc))) return 0;
        return uint64_t{pitch} * FormatRows(desc.format, desc.height);
    }
    if (type == kGfxTextureCube) {
        SurfaceDesc desc{};
        if (Failed(static_cast<ICubeTexture*>(texture_)->GetLevelDesc(0, &desc))) return 0;
        return uint64_t{pitch} * FormatRows(desc.format, desc.height);
    }
    if (type == kGfxTextureVolume) {
        VolumeDesc desc{};
        if (Failed(static_cast<IVolumeTexture*>(texture_)->GetLevelDesc(0, &desc))) return 0;
        return uint64_t{pitch} * FormatRows(desc.format, desc.height) * desc.depth;
    }
    return 0;
}

oxGfxResourceDescription* oxGfxPCTexture::CreateDescription(oxGfxResourceManager&) {
    // Both paths write pixels. The flag selects the single top-level run, while Export() covers
    // the level chain.
    if (g_GfxTextureManager && g_GfxTextureManager->exportWithPixels) return ExportRecordWithPixels();
    return Export();
}

uint32_t oxGfxPCTexture::RestoreDeviceObjects() {
    // Only pool 0 is released for a reset, so other pools have nothing to restore and get 1.
    if (!IsLoaded() || pool != 0) return 1;
    // Render-target and depth types are refused here because oxGfxPCRenderTarget rebuilds them,
    // with the screen's size where that applies.
    if (type != kGfxTexture2D && type != kGfxTextureVolume && type != kGfxTextureCube) return 1;
    if (texture_) return 0;  // restored already (a texture may be reached by two restore walks)
    // Recreates an empty texture from the stored fields; the pixels are not read again here.
    return CreateDeviceObject() == 0 ? 0 : 1;
}

uint32_t oxGfxPCTexture::ReleaseDeviceObjects() {
    if (!IsLoaded()) return 1;
    // Managed and system-memory textures survive a reset: only the default pool is given up.
    if (pool != 0) return 0;
    ReleaseDevice();
    return 0;
}

// Leaves the manager as well as the device, so a reset does not bring an unloaded texture back.
// The parameters remain in the fields.
uint32_t oxGfxPCTexture::Unload(oxGfxResourceManager&) {
    ReleaseDevice();
    if (g_GfxTextureManager) g_GfxTextureManager->Remove(this);
    return kGfxOk;
}

// ---- The texture manager ---------------------------------------------------------------------------------

oxGfxTextureManager::oxGfxTextureManager() : oxGfxManager(kTag) {
    // A second manager does not displace the first, and the destructor clears the global only if
    // it names that manager.
    if (!g_GfxTextureManager) g_GfxTextureManager = this;
    CreateMissingTexture();
}

oxGfxTextureManager::~oxGfxTextureManager() {
    // The quad and the missing texture are released while the global is still set, so a texture
    // destroyed by this can still remove itself from the manager.
    copyQuad_.Release();
    ReleaseMissingTexture();
    if (g_GfxTextureManager == this) g_GfxTextureManager = nullptr;
}

// Finds or makes the placeholder and keeps a reference on it. Does nothing if it is already held
// or there is no resource manager yet.
void oxGfxTextureManager::CreateMissingTexture() {
    if (missing_ || !g_GfxResourceManager) return;
    oxGfxResourceManager& manager = *g_GfxResourceManager;
    // Held across the lookup and the creation, so that another thread using the load lock cannot
    // add the same name in between.
    std::lock_guard<oxGfxMutex> hold(manager.LoadLock());
    const oxGfxHashcode bank = oxGfxHashcode::FromString("Default");
    const oxGfxHashcode name = oxGfxHashcode::FromString("MissingTextureDebugFlush");
    oxGfxResource* found = nullptr;
    if (!manager.LookupResource(name, &found, bank, false))
        found = manager.CreateNamedResource(name, bank, oxGfxPCTexture::kType);
    // A resource of another type under this name is not used; missing_ then stays null.
    if (!found || !found->IsA(oxGfxPCTexture::kType)) return;
    found->AddRef();
    missing_ = static_cast<oxGfxPCTexture*>(found);
}

oxGfxScreenQuad* oxGfxTextureManager::CopyQuad() {
    // Built at the first copy. A failed Init() is not remembered, so the next call tries again.
    if (!copyQuad_.Ready() && copyQuad_.Init(false, 0, 0) != 0) return nullptr;
    return &copyQuad_;
}

void oxGfxTextureManager::ReleaseMissingTexture() {
    oxGfxPCTexture* held = missing_;
    // Cleared before the release, so that code running during the release does not find a pointer
    // to a dying texture.
    missing_ = nullptr;
    if (held) ReleaseGfxResource(held);
}

// ---- Render targets --------------------------------------------------------------------------------------

oxGfxPCRenderTarget::~oxGfxPCRenderTarget() {
    // The surface belongs to the texture's device object, so this reference is dropped before the
    // one on the texture.
    ReleaseSurface();
    oxGfxPCTexture* held = texture_;
    texture_ = nullptr;
    if (held) ReleaseGfxResource(held);
}

void oxGfxPCRenderTarget::ReleaseSurface() {
    if (surface_) surface_->Release();
    surface_ = nullptr;
}

// Takes over the caller's reference without adding one, which suits surfaces from GetBackBuffer()
// and GetDepthStencilSurface(), already counted for the receiver. Passing null just drops the old
// surface.
void oxGfxPCRenderTarget::AdoptSurface(ISurface* surface) {
    ReleaseSurface();
    surface_ = surface;
}

// Gives the target its own reference on the texture's top surface. It has to run again whenever
// the texture's device object is remade, or the target would go on drawing to the old surface.
void oxGfxPCRenderTarget::TakeTextureSurface() {
    ReleaseSurface();
    if (!texture_) return;
    if (ISurface* level = texture_->LevelSurface()) {
        // An existing surface needs this extra reference, while GetSurfaceLevel() below adds one
        // by itself.
        level->AddRef();
        surface_ = level;
    } else if (ITexture* flat = texture_->Texture2D()) {
        flat->GetSurfaceLevel(0, &surface_);
    }
}

uint32_t oxGfxPCRenderTarget::SetTexture(oxGfxPCTexture* texture) {
    // The new reference is taken before the old one is dropped. In the other order, setting the
    // same texture again could destroy it.
    if (texture) texture->AddRef();
    oxGfxPCTexture* old = texture_;
    texture_ = texture;
    if (old) ReleaseGfxResource(old);
    TakeTextureSurface();
    return 0;
}

// Rebuilds the texture in the way its type was made, then picks up the new surface. Targets
// without a texture return 1: the back buffer and the depth buffer get theirs from
// FetchDeviceSurfaces().
uint32_t oxGfxPCRenderTarget::RestoreDeviceObjects() {
    if (!texture_) return 1;
    oxGfxPCTexture& t = *texture_;
    switch (t.type) {
        case kGfxTextureScreenTarget:
            // At the screen's size now: the reset may have been a change of display mode.
            if (t.CreateScreenTarget(t.format, t.factor, t.variant) != 0) return 1;
            break;
        case kGfxTextureTarget:
        case kGfxTextureDepth:
            if (t.Create(t.format, t.usage, 0, 1, t.width, t.height, 0, t.type, t.variant) != 0) return 1;
            break;
        case kGfxTextureDepthSurface:
            if (t.CreateDepthSurface(t.format, t.width, t.height) != 0) return 1;
            break;
    }
    TakeTextureSurface();
    return 0;
}

uint32_t oxGfxPCRenderTarget::ReleaseDeviceObjects() {
    // A reset fails while surfaces from the default pool are still referenced, so the target's own
    // reference has to go along with the texture's.
    ReleaseSurface();
    if (texture_ && texture_->pool == 0) texture_->ReleaseDeviceObjects();
    return 0;
}

uint32_t oxGfxPCRenderTarget::Unload(oxGfxResourceManager&) {
    ReleaseSurface();
    oxGfxPCTexture* held = texture_;
    texture_ = nullptr;
    if (held) ReleaseGfxResource(held);
    return kGfxOk;
}

// ---- The render-target manager ---------------------------------------------------------------------------

oxGfxRenderTargetManager::oxGfxRenderTargetManager() : oxGfxManager(kTag) {
    if (!g_GfxRenderTargetManager) g_GfxRenderTargetManager = this;
}

oxGfxRenderTargetManager::~oxGfxRenderTargetManager() {
    Clear();
    if (g_GfxRenderTargetManager == this) g_GfxRenderTargetManager = nullptr;
}

// Makes an unnamed target and texture that are not connected yet and have no reference taken. The
// caller either joins them with SetTexture() or hands both to DiscardNew().
oxGfxPCRenderTarget* oxGfxRenderTargetManager::NewTarget(oxGfxPCTexture** texture) {
    *texture = nullptr;
    if (!g_GfxResourceManager) return nullptr;
    auto* target = static_cast<oxGfxPCRenderTarget*>(g_GfxResourceManager->CreateNamedResource(
        oxGfxHashcode{}, oxGfxHashcode{}, oxGfxPCRenderTarget::kType));
    if (!target) return nullptr;
    *texture = static_cast<oxGfxPCTexture*>(
        g_GfxResourceManager->CreateNamedResource(oxGfxHashcode{}, oxGfxHashcode{}, oxGfxPCTexture::kType));
    if (!*texture) {
        // A new resource has no reference of its own here; taking one first lets the release bring
        // the count down to zero and destroy it.
        target->AddRef();
        ReleaseGfxResource(target);
        return nullptr;
    }
    // No bank data follows: the texture is complete once created.
    (*texture)->SetStateBits(kGfxResourceLoaded);
    return target;
}

namespace {

// Gives up a new target and its texture after a failed creation.
void DiscardNew(oxGfxPCRenderTarget* target, oxGfxPCTexture* texture) {
    // A texture already attached goes with its target. One that is not yet attached has no owner
    // and is released separately.
    if (target->Texture() != texture) {
        texture->AddRef();
        ReleaseGfxResource(texture);
    }
    target->AddRef();
    ReleaseGfxResource(target);
}

}  // namespace

// Returns a shared target of the same description or makes one. The result carries no reference
// for the caller; whoever keeps it takes one, which also protects it from ReleaseFreeTargets().
// The level count applies just to a new target.
oxGfxPCRenderTarget* oxGfxRenderTargetManager::GetOrCreateTarget(uint32_t width, uint32_t height,
                                                                 uint32_t format, uint32_t usage,
                                                                 uint32_t variant, uint32_t levels) {
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        for (oxGfxResource* member : members_) {
            auto* target = static_cast<oxGfxPCRenderTarget*>(member);
            const oxGfxPCTexture* t = target->Texture();
            // Reserved targets are not handed out again, and one without a texture has nothing to
            // compare.
            if (target->exclusive || !t) continue;
            // Creation adds usage bit 1 for colour or 2 for depth, so the stored value is compared
            // with both: a request with usage 0 matches a texture that has 1 or 2.
            if (t->width == width && t->height == height && t->format == format && t->variant == variant &&
                (t->usage == (usage | 1) || t->usage == (usage | 2)) &&
                (t->type == kGfxTextureTarget || t->type == kGfxTextureDepthSurface ||
                 t->type == kGfxTextureDepth))
                return target;
        }
    }
    oxGfxPCTexture* texture = nullptr;
    oxGfxPCRenderTarget* target = NewTarget(&texture);
    if (!target) return nullptr;
    const bool depthFormat = oxGfxIsDepthFormat(format);
    const uint32_t targetUsage = (depthFormat ? 2u : 1u) | usage;
    // Depth becomes a texture if depthTextures is set, otherwise a plain surface that cannot be
    // sampled.
    const uint32_t type =
        !depthFormat ? kGfxTextureTarget : (depthTextures ? kGfxTextureDepth : kGfxTextureDepthSurface);
    if (texture->Create(format, targetUsage, 0, levels, width, height, 0, type, variant) != 0) {
        DiscardNew(target, texture);
        return nullptr;
    }
    // Create() makes nothing for this type, so the surface is created here, before SetTexture()
    // looks for it.
    if (type == kGfxTextureDepthSurface && texture->CreateDepthSurface(format, width, height) != 0) {
        DiscardNew(target, texture);
        return nullptr;
    }
    target->SetTexture(texture);
    // This is the manager's own reference, given back by Clear() or ReleaseFreeTargets().
    // SetTexture() above took the one on the texture.
    target->AddRef();
    Add(target);
    return target;
}

// Screen targets are matched by factor and not by size, so a request still finds its target after
// the screen size has changed.
oxGfxPCRenderTarget* oxGfxRenderTargetManager::GetOrCreateScreenTarget(uint32_t factor, uint32_t format,
                                                                       uint32_t variant) {
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        for (oxGfxResource* member : members_) {
            auto* target = static_cast<oxGfxPCRenderTarget*>(member);
            const oxGfxPCTexture* t = target->Texture();
            if (!target->exclusive && t && t->factor == factor && t->variant == variant &&
                t->format == format && t->type == kGfxTextureScreenTarget)
                return target;
        }
    }
    oxGfxPCTexture* texture = nullptr;
    oxGfxPCRenderTarget* target = NewTarget(&texture);
    if (!target) return nullptr;
    if (texture->CreateScreenTarget(format, factor, variant) != 0) {
        DiscardNew(target, texture);
        return nullptr;
    }
    target->SetTexture(texture);
    target->AddRef();
    Add(target);
    return target;
}

// Drops unused targets of one size and format and returns how many; held, if given, receives the
// number that matched but were in use. The main target is neither released nor counted.
uint32_t oxGfxRenderTargetManager::ReleaseFreeTargets(uint32_t width, uint32_t height, uint32_t format,
                                                      uint32_t* held) {
    std::vector<oxGfxResource*> released;
    uint32_t stillHeld = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        for (auto at = members_.begin(); at != members_.end();) {
            auto* target = static_cast<oxGfxPCRenderTarget*>(*at);
            const oxGfxPCTexture* t = target->Texture();
            const bool matches = t && t->width == width && t->height == height && t->format == format &&
                                 (t->type == kGfxTextureTarget || t->type == kGfxTextureDepthSurface ||
                                  t->type == kGfxTextureDepth);
            if (!matches || target == main_) {
                ++at;
                continue;
            }
            // A reserved target, or one someone took a reference on, is in use: it stays.
            if (target->exclusive || target->RefCount() > 1) {
                ++stillHeld;
                ++at;
                continue;
            }
            released.push_back(target);
            // erase() returns the following element, so this path does not advance the iterator
            // itself.
            at = members_.erase(at);
        }
    }
    // Released after the lock is given up, so that destroying the targets does not run under it.
    for (oxGfxResource* target : released)
        ReleaseGfxResource(target);
    if (held) *held = stillHeld;
    return static_cast<uint32_t>(released.size());
}

uint32_t oxGfxRenderTargetManager::Reserve(oxGfxPCRenderTarget* target) {
    // A target can be reserved once; a second attempt returns 1, which tells the caller that it is
    // already taken.
    if (!target || target->exclusive) return 1;
    target->exclusive = 1;
    return 0;
}

// Asks the device for its present back buffer and depth surface. Needed at start and again after a
// reset, when the earlier surfaces have been given up. If a call delivers nothing, the target is
// left without a surface.
void oxGfxRenderTargetManager::FetchDeviceSurfaces() {
    IDevice* device = oxGfxResourceDevice();
    if (!device) return;
    if (backBuffer_) {
        ISurface* surface = nullptr;
        device->GetBackBuffer(0, 0, BackBufferType::Mono, &surface);
        backBuffer_->AdoptSurface(surface);
    }
    if (depthBuffer_) {
        ISurface* surface = nullptr;
        device->GetDepthStencilSurface(&surface);
        depthBuffer_->AdoptSurface(surface);
    }
}

uint32_t oxGfxRenderTargetManager::CreateMainTargets(uint32_t width, uint32_t height,
                                                     bool floatingPointMain) {
    if (main_ || depthBuffer_ || !g_GfxResourceManager) return 0;
    // Stored before targets are made, because CreateScreenTarget() derives its sizes from these
    // two.
    screenWidth = width;
    screenHeight = height;
    depthBuffer_ = static_cast<oxGfxPCRenderTarget*>(g_GfxResourceManager->CreateNamedResource(
        oxGfxHashcode::FromString("DepthBuffer RenderTarget"), oxGfxHashcode{}, oxGfxPCRenderTarget::kType));
    backBuffer_ = static_cast<oxGfxPCRenderTarget*>(g_GfxResourceManager->CreateNamedResource(
        oxGfxHashcode::FromString("BackBuffer RenderTarget"), oxGfxHashcode{}, oxGfxPCRenderTarget::kType));
    if (depthBuffer_) depthBuffer_->AddRef();
    if (backBuffer_) backBuffer_->AddRef();
    FetchDeviceSurfaces();
    // Format 30 has four 2-byte units, 8 bytes a texel; format 0 has one 4-byte unit.
    main_ = GetOrCreateTarget(width, height, floatingPointMain ? 30 : 0, 0, 0, 1);
    if (!main_ || Reserve(main_) != 0) {
        main_ = nullptr;
        return 1;
    }
    // A second reference beside the one for membership: Clear() gives back one through main_ and
    // the other through members_.
    main_->AddRef();
    return 0;
}

void oxGfxRenderTargetManager::ReleaseDeviceSurfaces() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Goes through the shared and reserved targets. The back buffer and depth buffer targets are
    // not in members_ and are handled separately below.
    for (oxGfxResource* member : members_)
        member->ReleaseDeviceObjects();
    if (backBuffer_) backBuffer_->ReleaseSurface();
    if (depthBuffer_) depthBuffer_->ReleaseSurface();
}

uint32_t oxGfxRenderTargetManager::RestoreAll() {
    oxGfxManager::RestoreAll();
    // These two have no texture to rebuild from, so their surfaces are fetched from the device
    // again.
    FetchDeviceSurfaces();
    return 0;
}

void oxGfxRenderTargetManager::Clear() {
    // Each pointer is nulled before its release, and these references go before those of the set,
    // so the main target survives until the loop at the end.
    for (oxGfxPCRenderTarget** held : {&main_, &depthBuffer_, &backBuffer_}) {
        oxGfxPCRenderTarget* target = *held;
        *held = nullptr;
        if (target) ReleaseGfxResource(target);
    }
    std::set<oxGfxResource*> members;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        // The set is emptied under the lock and released outside it, so that code reached from a
        // destructor sees an empty set.
        members.swap(members_);
    }
    for (oxGfxResource* member : members)
        ReleaseGfxResource(member);
}

// ---- Registration ----------------------------------------------------------------------------------------

void oxGfxInstallDeviceResourceTypes() {
    // Pairs each kType with the factory for its own class. The casts after CreateNamedResource()
    // rely on that pairing: a wrong class under a type would make them invalid.
    oxGfxSetBuiltinGeneratorFactory(oxGfxPCTexture::kType, &oxGfxMakeGenerator<oxGfxPCTexture>);
    oxGfxSetBuiltinGeneratorFactory(oxGfxPCRenderTarget::kType, &oxGfxMakeGenerator<oxGfxPCRenderTarget>);
    oxGfxSetBuiltinGeneratorFactory(oxGfxPCVertexBuffer::kType, &oxGfxMakeGenerator<oxGfxPCVertexBuffer>);
    oxGfxSetBuiltinGeneratorFactory(oxGfxPCIndexBuffer::kType, &oxGfxMakeGenerator<oxGfxPCIndexBuffer>);
}
