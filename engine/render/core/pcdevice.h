// The device wrapper ("DEVI"): the renderer's one way to draw. It takes the engine's own enumerations
// (render states, primitive types, filters, address modes, blend factors, formats, clear flags, colours
// with red in the lowest byte), turns them into device values and sends a state only when it differs from
// the one last sent, through its state cache. It also keeps the view transforms with their derived
// matrices, the packed sampler words and the scene brackets.
//
// Render thread only.
#pragma once

#include <cstdint>

#include "compat/gfx/gfx.h"
#include "engine/platform/mathlib.h"
#include "engine/render/core/adapters.h"
#include "engine/render/core/cacheddevice.h"
#include "engine/render/core/gfxobject.h"

// What the device is created for besides its mode: full screen or a window, and the engine's presentation
// interval (0 immediate, 1 every retrace, 2 every second retrace).
struct oxGfxDeviceSettings {
    uint8_t fullScreen = 0;
    uint32_t presentationInterval = 1;
};

class oxGfxPCDevice : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("DEVI");

    // Packed sampler word: bits 0-2 minification, 3-5 magnification, 6-8 mip filter, 9-11, 12-14, 15-17
    // address modes U, V, W (engine values), 18-21 maximum anisotropy - 1, 22-31 mip LOD bias in signed
    // half steps. A fresh word has every filter and address field at 7, a value no set can have, so that
    // the first set of each group always reaches the device.
    static constexpr uint32_t kFreshSamplerWord = 0x3FFFF;
    static constexpr uint32_t kSamplerWords = 32;

    // Stale marks of the derived transforms.
    enum : uint32_t {
        kWorldViewStale = 0x1,
        kViewProjectionStale = 0x2,
        kWorldViewProjectionStale = 0x4,
        kInverseWorldStale = 0x8,
        kInverseViewStale = 0x10,
        kInverseProjectionStale = 0x20,
        kInverseWorldViewStale = 0x40,
        kInverseViewProjectionStale = 0x80,
        kInverseWorldViewProjectionStale = 0x100,
        kWorldChanges = 0x14D,
        // The view feeds world x view too, so its change marks that product and its inverse as well.
        kViewChanges = 0x196 | kWorldViewStale | kInverseWorldViewStale,
        kProjectionChanges = 0x1A6,
        kAllTransformsStale = 0x1FF,
    };

    oxGfxPCDevice();
    // Releases a device still wrapped.
    ~oxGfxPCDevice() override;

    // ---- The device itself. ------------------------------------------------------------------------
    // Creates the device of the system's adapter for a display mode, a depth-stencil pair and the settings,
    // showing in window, wraps it and shows one black frame. 0 on success; 2 when the device ran out of
    // memory, 4 for a refused call (a mode or depth format the adapter cannot take), 1 otherwise.
    uint32_t CreateD3DDevice(compat::gfx::ISystem* system, uint32_t adapter, const oxGfxDisplayMode& mode,
                             oxGfxDepthFormat depth, const oxGfxDeviceSettings& settings, void* window);
    // Puts a state cache in front of a device made elsewhere (taking its own reference). 0; the cache stays
    // null when it cannot be allocated.
    uint32_t WrapDevice(compat::gfx::IDevice* device);
    // Gives the device back and frees the cache: 1 when the device still had references after that, else
    // 0 (also without a device).
    uint32_t ReleaseWrappedDevice();
    oxGfxPCCachedDevice* Cache() const { return cache_; }

    // ---- Engine-valued operations. ---------------------------------------------------------------
    // Engine flags: bit 0 colour, bit 1 depth and stencil, bit 3 stencil, bit 2 keeps the stencil. Until
    // the main target has been cleared once, a clear while the main target is render target 0 also clears
    // the colour. Flags that come to nothing make no call.
    void Clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil);
    // Nested brackets: only the outermost reaches the device; an EndScene without a BeginScene is ignored.
    void BeginScene();
    void EndScene();
    // Engine states 0..68 (58 and any other are ignored).
    void SetRenderState(uint32_t engineState, uint32_t value);
    void DrawIndexedPrimitive(uint32_t engineType, int32_t baseVertex, uint32_t minIndex,
                              uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount);
    // Draws from memory; the device unbinds stream 0 and the index buffer, and the cache forgets them.
    void DrawPrimitiveUP(uint32_t engineType, uint32_t primitiveCount, const void* vertices, uint32_t stride);
    // A line list from vertex 0 of the bound stream.
    void DrawLineList(uint32_t lineCount);
    // Samplers 0..15 and the vertex-texture samplers 257..260; others are ignored.
    void SetTexture(uint32_t sampler, compat::gfx::IBaseTexture* texture);
    // Targets 0..3. Target 0 is never unbound: a null surface there changes nothing.
    void SetRenderTarget(uint32_t index, compat::gfx::ISurface* surface);
    // Sent every time.
    void SetDepthStencilSurface(compat::gfx::ISurface* surface);
    void SetShaders(compat::gfx::IVertexShader* vertexShader, compat::gfx::IPixelShader* pixelShader,
                    compat::gfx::IVertexDeclaration* declaration);
    // The surface a first clear recognises as the main target (the render-target manager's).
    void SetMainTarget(const compat::gfx::ISurface* surface) { mainTarget_ = surface; }

    // ---- Sampler words. ------------------------------------------------------------------------------
    // Engine address modes: 0 wrap, 1 mirror, 2 clamp, 3 border, 4 mirror once.
    void SetSamplerAddress(uint32_t sampler, uint32_t u, uint32_t v, uint32_t w);
    // Engine filters: 0 none, 1 point, 2 linear, 3 anisotropic, 4 pyramidal quad, 5 gaussian quad. Also
    // puts a bias or anisotropy left by a word back to 0.0 and 1.
    void SetSamplerFilter(uint32_t sampler, uint32_t magnification, uint32_t minification, uint32_t mip);
    void ApplySamplerWord(uint32_t sampler, uint32_t word);
    // Every word back to fresh: after a device reset.
    void ResetSamplerWords();
    // kFreshSamplerWord for a sampler without a slot.
    uint32_t SamplerWord(uint32_t sampler) const;

    // ---- Transforms (row vectors: A x B applies A first). --------------------------------------------
    void SetWorld(const Mat44& world);
    void SetView(const Mat44& view);
    void SetProjection(const Mat44& projection);
    // Derived matrices, computed when asked for and stale. A singular matrix leaves its inverse as it was.
    // The view and projection setters of the render helpers.
    void SetTransformA(const Mat44& view) { SetView(view); }
    void SetTransformB(const Mat44& projection) { SetProjection(projection); }
    const Mat44& GetWorld() const { return world_; }
    const Mat44& GetView() const { return view_; }
    const Mat44& GetProjection() const { return projection_; }
    const Mat44& GetWorldView();
    const Mat44& GetViewProjection();
    const Mat44& GetWorldViewProjection();
    const Mat44& GetInverseWorld();
    const Mat44& GetInverseView();
    const Mat44& GetInverseProjection();
    const Mat44& GetInverseWorldView();
    const Mat44& GetInverseViewProjection();
    const Mat44& GetInverseWorldViewProjection();
    uint32_t TransformsStale() const { return stale_; }

    // ---- Viewport and frame. -------------------------------------------------------------------------
    void ApplyViewport(const compat::gfx::Viewport& viewport);
    const compat::gfx::Viewport& CurrentViewport() const { return viewport_; }
    // Presents the frame. 0, or the result code of a failed present.
    uint32_t PresentFrame();
    uint32_t PresentCount() const { return presentCount_; }

    // ---- Conversions. --------------------------------------------------------------------------------
    // Engine blend factors 0 zero .. 12 both inverse source alpha (then the blend factor and its inverse).
    static uint32_t ToD3DBlend(uint32_t engineFactor);
    // Engine formats 0..39; 40 and above give Unknown.
    static compat::gfx::Format ToD3DFormat(uint32_t engineFormat);
    // Success 0, out of memory 2, refused call 4, any other failure (or other non-zero result) 1.
    static uint32_t ToResult(compat::gfx::Result result);

    float mipLodBias = 0.0f;  // from the settings, once the device exists

  private:
    void WorldViewUpToDate();
    void WorldViewProjectionUpToDate();

    Mat44 world_ = kMat44Identity;
    Mat44 view_ = kMat44Identity;
    Mat44 projection_ = kMat44Identity;
    Mat44 worldView_ = kMat44Identity;
    Mat44 worldViewProjection_ = kMat44Identity;
    Mat44 inverseWorldView_ = kMat44Identity;
    Mat44 inverseWorldViewProjection_ = kMat44Identity;
    Mat44 viewProjection_ = kMat44Identity;
    Mat44 inverseWorld_ = kMat44Identity;
    Mat44 inverseView_ = kMat44Identity;
    Mat44 inverseProjection_ = kMat44Identity;
    Mat44 inverseViewProjection_ = kMat44Identity;
    uint32_t stale_ = kAllTransformsStale;
    oxGfxPCCachedDevice* cache_ = nullptr;
    uint32_t sceneDepth_ = 0;
    uint32_t mainTargetCleared_ = 0;
    const compat::gfx::ISurface* mainTarget_ = nullptr;
    compat::gfx::Viewport viewport_{0, 0, 640, 480, 0.0f, 1.0f};
    uint32_t presentCount_ = 0;
    uint32_t samplerWords_[kSamplerWords];
};
