// Textures ("TEXT") and render targets ("RT  "): the device textures behind them, their bank record
// ("oxGfxTexture" with its levels "oxGfxTexture::Level"), the texture manager ("TEXM") that knows every
// device texture and holds the missing texture, and the render-target manager ("RTMN") that shares
// intermediate targets between the pipelines.
//
// A record's level is an array of 16-bit or 32-bit units (the format's unit size decides which): its
// faces (six for a cube) one after another, each h rows of w elements of n units, where w and h are the
// level's size in texels, or in 4x4 blocks for the block-compressed formats. The device's rows may be
// longer than the record's (its pitch): levels are copied row by row.
#pragma once

#include <cstdint>

#include "compat/gfx/types.h"
#include "engine/render/core/device/screenquad.h"
#include "engine/render/core/resources/module.h"
#include "engine/render/core/resources/resource.h"

namespace compat::gfx {
class IBaseTexture;
class ITexture;
class ISurface;
}  // namespace compat::gfx
class oxGfxTypeInstance;
class oxGfxPCRenderTarget;

// The engine's texture formats: their unit size in bytes and units per element (0 for formats whose
// levels are created but never filled from a record).
struct oxGfxTextureFormatInfo {
    uint32_t unitBytes;
    uint32_t unitsPerElement;
    bool blocks;  // 4x4 blocks are the elements
};
oxGfxTextureFormatInfo oxGfxTextureFormat(uint32_t engineFormat);
bool oxGfxIsDepthFormat(uint32_t engineFormat);
// The number of levels a full chain of a size needs beyond level 0: 1 for sizes up to 2, else the
// smallest b with 2^b >= size.
uint32_t oxGfxLevelBits(uint32_t size);

enum oxGfxTextureType : uint32_t {
    kGfxTexture2D = 1,
    kGfxTextureVolume = 2,
    kGfxTextureCube = 3,
    kGfxTextureTarget = 4,
    kGfxTextureScreenTarget = 5,
    kGfxTextureDepthSurface = 6,
    kGfxTextureDepth = 7,
};

class oxGfxPCTexture : public oxGfxResource {
  public:
    static constexpr uint32_t kType = MemoryOrderFourCC("TEXT");
    static constexpr uint32_t kMaxSize = 8192;  // the largest edge a device texture can have
    static constexpr uint32_t kMaxLevels = 14;
    static constexpr uint32_t kUsageLevelSurface = 0x400;

    oxGfxPCTexture() : oxGfxResource(kType) {}
    ~oxGfxPCTexture() override;

    // The record type and its level type, registered once.
    static void RegisterType();

    // Reads the sizes and creation values and queues the link step: 7 (or 1 for values no device could
    // take, reported).
    uint32_t LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) override;
    // The link step: CreateFromNode; 0 when the device texture was made.
    uint32_t LoadDeferred(const oxXMBNode& node, oxGfxResourceManager& manager) override;
    // Creates the device texture and copies the record's levels into it. 0 when the device refuses, else
    // Height * unit size * Width (at least 1).
    uint32_t CreateFromNode(const oxXMBNode& node);
    // A new "oxGfxTexture" record of the texture: ExportRecordWithPixels while the texture manager's
    // exportWithPixels is set, else Export.
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager& manager) override;
    // The record with every level, read through the device's pitch.
    oxGfxTypeInstance* Export();
    // The record with one level: topLevelBytes of level 0 as they lie from the locked level's start, in
    // 16-bit or 32-bit units as the format's unit size says (no units for other sizes). Null when the
    // level cannot be locked or unlocked.
    oxGfxTypeInstance* ExportRecordWithPixels();

    // Creates the device object for the values (1, 4, 5, 7: 2-D texture; 2: volume; 3: cube; 6: none here)
    // and stores them; the texture manager then knows the texture. 0, 2 out of memory, 4 invalid call,
    // 1 other failures.
    uint32_t Create(uint32_t format, uint32_t usage, uint32_t pool, uint32_t levels, uint32_t width,
                    uint32_t height, uint32_t depth, uint32_t type, uint32_t variant);
    // A render texture of the back buffer's size shifted right by factor (type 5, one level, render-target
    // usage, default pool); the factor is kept, so that a device reset makes it again at the screen's new
    // size. Results as Create; 1 while no screen size is known.
    uint32_t CreateScreenTarget(uint32_t format, uint32_t factor, uint32_t variant);
    // Creation with every value given, topLevelBytes included: type 1 makes a 2-D texture and type 3 a cube
    // texture (edge = width); other types only keep the values. Results as Create.
    uint32_t CreateExplicit(uint32_t format, uint32_t usage, uint32_t pool, uint32_t topLevelBytes,
                            uint32_t levels, uint32_t width, uint32_t height, uint32_t depth, uint32_t type);
    // Shares the source texture's device texture (taking a device reference) and takes its values from
    // width to factor. 1 when the source is null or no texture.
    uint32_t CopyFrom(const oxGfxResource* source) override;
    // The filter the device makes the levels of an automatically generated chain with: 0 none, 1 point,
    // 2 linear, 3 anisotropic, 4 pyramidal quad, 5 gaussian quad. 0, or the device's result as Create
    // gives them; 1 without a device texture or for another code.
    uint32_t SetAutoGenFilter(uint32_t filter);
    // Has the device make the levels below level 0 again from it. 0; 1 without a device texture.
    uint32_t GenerateMipLevels();
    // Draws the texture over target's colour surface with the "VEXO_PostFXBackBuffer" pair, the
    // texture sampled with the filters given, clamped. Leaves alpha test, blending, depth, stencil and
    // scissor test off and culling none. 0; 1 when the pair, the target or the draw is missing.
    uint32_t CopyToTarget(oxGfxPCRenderTarget* target, uint32_t filter, uint32_t mipFilter);
    // The old entry point of the default textures: a 2-D texture of a device format.
    uint32_t CreateSurface(uint32_t width, uint32_t height, uint32_t levels, compat::gfx::Format format,
                           compat::gfx::Pool pool);
    // Locks a level (of a face for cubes; the first slice of a volume). 0 with the bits and the row pitch.
    // Types 1, 4 and 5 (2-D), 2 (volume) and 3 (cube) only: 1 for any other type.
    uint32_t LockLevel(uint32_t level, uint32_t face, void** bits, uint32_t* pitch);
    uint32_t UnlockLevel(uint32_t level, uint32_t face);
    uint32_t LockSurface(uint32_t level, void** bits, uint32_t* pitch) {
        return LockLevel(level, 0, bits, pitch);
    }
    uint32_t UnlockSurface(uint32_t level) { return UnlockLevel(level, 0); }
    // A depth-stencil surface of the size and format into the level-0 surface. 0, or the device result.
    uint32_t CreateDepthSurface(uint32_t format, uint32_t width, uint32_t height);

    // After a device reset: default-pool textures are made again (empty). 1 for any other texture.
    uint32_t RestoreDeviceObjects() override;
    // Before a device reset: default-pool textures give their device objects up. 1 without one.
    uint32_t ReleaseDeviceObjects() override;
    // Managed and system-memory textures keep their device objects through a reset.
    bool SurvivesReset() const override { return pool != 0; }
    uint32_t Unload(oxGfxResourceManager& manager) override;

    compat::gfx::IBaseTexture* DeviceTexture() const { return texture_; }
    // The device texture of a 2-D type (1, 4, 5, 7), else null.
    compat::gfx::ITexture* Texture2D() const;
    compat::gfx::ISurface* LevelSurface() const { return surface_; }

    uint32_t width = 0, height = 0, depth = 0, levels = 0, format = 0;
    uint32_t type = kGfxTexture2D;
    uint32_t pool = 1;
    uint32_t variant = 0;
    uint32_t usage = 0;
    uint32_t factor = 0;
    // Set by CreateExplicit only: the byte size of level 0 that ExportRecordWithPixels writes.
    uint32_t topLevelBytes = 0;

  private:
    // Whether LockLevel and UnlockLevel work on the type.
    bool Lockable() const;
    // The bytes of level 0 (of the first face) locked at that pitch.
    uint64_t LevelBytes(uint32_t pitch) const;
    uint32_t CreateDeviceObject();
    void StoreParameters(uint32_t format, uint32_t usage, uint32_t pool, uint32_t levels, uint32_t width,
                         uint32_t height, uint32_t depth, uint32_t type);
    void ReleaseDevice();
    // The device's level has room for `rows` rows of `rowBytes` bytes.
    bool LevelHolds(uint32_t level, uint64_t rowBytes, uint32_t rows) const;

    compat::gfx::IBaseTexture* texture_ = nullptr;
    compat::gfx::ISurface* surface_ = nullptr;
};

// "TEXM": every texture with a device object, and the missing texture that stands in for a sampler
// whose material has none.
class oxGfxTextureManager final : public oxGfxManager {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("TEXM");

    // Finds or creates "MissingTextureDebugFlush" in the bank "Default" and holds it.
    oxGfxTextureManager();
    ~oxGfxTextureManager() override;

    oxGfxPCTexture* MissingTexture() const { return missing_; }
    // Holds the missing texture unless one is held already (the name found with another type gives
    // none).
    void CreateMissingTexture();
    void ReleaseMissingTexture();
    // The quad CopyToTarget draws (without a shader of its own), built on first use.
    oxGfxScreenQuad* CopyQuad();

    // Records of textures hold the pixels of their first level as the device lays them out.
    uint8_t exportWithPixels = 0;

  private:
    oxGfxPCTexture* missing_ = nullptr;
    oxGfxScreenQuad copyQuad_;
};

extern oxGfxTextureManager* g_GfxTextureManager;

class oxGfxPCRenderTarget : public oxGfxResource {
  public:
    static constexpr uint32_t kType = MemoryOrderFourCC("RT  ");

    oxGfxPCRenderTarget() : oxGfxResource(kType) {}
    ~oxGfxPCRenderTarget() override;

    // Holds the texture (releasing the one held) and takes its surface. 0.
    uint32_t SetTexture(oxGfxPCTexture* texture);
    oxGfxPCTexture* Texture() const { return texture_; }
    compat::gfx::ISurface* Surface() const { return surface_; }
    // Takes a device surface (the back buffer, the depth buffer) with its reference.
    void AdoptSurface(compat::gfx::ISurface* surface);
    void ReleaseSurface();

    uint32_t RestoreDeviceObjects() override;
    uint32_t ReleaseDeviceObjects() override;
    uint32_t Unload(oxGfxResourceManager& manager) override;
    uint32_t LoadFromNode(const oxXMBNode&, oxGfxResourceManager&) override { return kGfxNotSupported; }
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager&) override { return nullptr; }

    uint8_t exclusive = 0;

  private:
    void TakeTextureSurface();

    oxGfxPCTexture* texture_ = nullptr;
    compat::gfx::ISurface* surface_ = nullptr;
};

// "RTMN": the shared render targets, and the targets of the device's back and depth buffers.
class oxGfxRenderTargetManager final : public oxGfxManager {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("RTMN");

    oxGfxRenderTargetManager();
    ~oxGfxRenderTargetManager() override;

    // A target of the size, format and variant that nobody reserved, shared with earlier callers (no
    // reference added), or a new one. Null when the device refuses it.
    oxGfxPCRenderTarget* GetOrCreateTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t usage,
                                           uint32_t variant, uint32_t levels);
    // The same for a target of the back buffer's size shifted right by factor.
    oxGfxPCRenderTarget* GetOrCreateScreenTarget(uint32_t factor, uint32_t format, uint32_t variant);
    // The depth-buffer, back-buffer and main targets, once. 0, or 1 when the main target was reserved.
    uint32_t CreateMainTargets(uint32_t width, uint32_t height, bool floatingPointMain);
    // 0 when the target was free and is now the caller's; 1 when it was reserved already.
    static uint32_t Reserve(oxGfxPCRenderTarget* target);

    // Gives back the shared targets of this size and format (not the screen-sized ones) that nobody
    // reserved and nobody but the set holds: they leave the set and their device memory goes with them.
    // The number given back; *held (when given) receives the number of such targets that another user
    // still holds, which stay.
    uint32_t ReleaseFreeTargets(uint32_t width, uint32_t height, uint32_t format, uint32_t* held = nullptr);

    void ReleaseDeviceSurfaces();
    uint32_t RestoreAll() override;
    // Releases every target and empties the set.
    void Clear();

    // Whether the device samples depth formats as textures (depth targets are then type 7).
    bool depthTextures = false;
    // The back buffer's size, for screen targets.
    uint32_t screenWidth = 0, screenHeight = 0;

    oxGfxPCRenderTarget* MainTarget() const { return main_; }
    oxGfxPCRenderTarget* DepthBufferTarget() const { return depthBuffer_; }
    oxGfxPCRenderTarget* BackBufferTarget() const { return backBuffer_; }

  private:
    oxGfxPCRenderTarget* NewTarget(oxGfxPCTexture** texture);
    void FetchDeviceSurfaces();

    oxGfxPCRenderTarget* main_ = nullptr;
    oxGfxPCRenderTarget* depthBuffer_ = nullptr;
    oxGfxPCRenderTarget* backBuffer_ = nullptr;
};

extern oxGfxRenderTargetManager* g_GfxRenderTargetManager;

// Installs the generators of the device resource classes (textures, render targets, vertex and index
// buffers, shaders) among the library's resource types. Runs before the resource manager is made.
void oxGfxInstallDeviceResourceTypes();
