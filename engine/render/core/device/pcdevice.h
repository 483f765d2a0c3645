// The device wrapper ("DEVI"): the renderer's one way to draw. It takes the engine's own enumerations
// (render states, primitive types, filters, address modes, blend factors, formats, clear flags, colours
// with red in the lowest byte), turns them into device values and sends a state only when it differs from
// the one last sent, through its state cache. It also keeps the view transforms with their derived
// matrices, the packed sampler words and the scene brackets.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "compat/gfx/gfx.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/memory/gfxobject.h"
#include "engine/render/core/device/adapters.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/screenquad.h"

class oxGfxDeviceLostHandler;
struct oxGfxGenericDisplayList;
class oxGfxGenericLib;
class oxGfxResource;

// Something that sees every frame just before it is presented (a capture tool, an overlay), and that
// gives up and makes again its device objects around a reset.
class oxGfxPresentHook {
  public:
    virtual ~oxGfxPresentHook() = default;
    // Render thread, each frame, before the gamma ramp and Present.
    virtual void Frame() {}
    // Before the hook is freed with the device.
    virtual void Release() {}
    // After a device reset: 0 or more when the hook is ready again; a negative result fails the reset.
    virtual int32_t Restore() { return 0; }
};

// What else a device reset brings back, installed by the libraries that own it: the camera manager's
// cameras of the frame (the second set copied into the first) and the post effects' eye adaptation
// (started over). Each is skipped while null.
struct oxGfxDeviceResetHooks {
    void (*copyCameraSets)() = nullptr;
    void (*restartLuminance)() = nullptr;
};
extern oxGfxDeviceResetHooks g_GfxDeviceResetHooks;

// What the device is created for besides its mode: full screen or a window, and the engine's presentation
// interval (0 immediate, 1 every retrace, 2 every second retrace).
struct oxGfxDeviceSettings {
    uint8_t fullScreen = 0;
    uint32_t presentationInterval = 1;
};

// What the capability test found: one flag per test, in the order they run.
enum oxGfxCapability : uint32_t {
    kGfxCapHalfFloatTargetBlend,
    kGfxCapD16Texture,
    kGfxCapD24S8Texture,
    kGfxCapDF16Texture,
    kGfxCapDF24Texture,
    kGfxCapR16FTarget,
    kGfxCapR32FTarget,
    kGfxCapMipGeneratingTarget,
    kGfxCapDxt1,
    kGfxCapDxt2,
    kGfxCapDxt3,
    kGfxCapDxt4,
    kGfxCapDxt5,
    kGfxCapR16FFilter,
    kGfxCapVertexTextureMipPoint,
    kGfxCapShaders,
    kGfxCapFirstBit,  // then one flag per capability bit tested, in the test's order
    kGfxCapCount = kGfxCapFirstBit + 64,
};

// Start-up failure reasons the capability test writes (the start-up code shows their texts).
enum : uint32_t {
    kGfxFailureShaderModel = 0,
    kGfxFailureDxt = 2,
    kGfxFailureOptionalCapability = 4,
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
    // The whole start-up of the device on the render thread: CreateD3DDevice, then the default render
    // states and gamma settings, the capability test (a refused card leaves no device: 1, with the reason
    // in failureReason), the vendor, both viewports, the screen quad, the render targets, a black frame
    // inside a scene and one closing step. The render targets' result, or CreateD3DDevice's failure.
    uint32_t CreateDevice(compat::gfx::ISystem* system, uint32_t adapter, const oxGfxDisplayMode& mode,
                          oxGfxDepthFormat depth, const oxGfxDeviceSettings& settings, void* window);
    // 0 when the card is accepted, 1 when it is refused (failureReason then says why, unless a limit
    // fell short). A missing optional capability sets failureReason 4 and still accepts the card.
    uint32_t CheckCapabilities();
    // Multi-GPU switch of a vendor's control-panel library: there is none on this platform. 0.
    uint32_t SetNVidiaSLIModeToAFR();
    // Bytes of render-target memory that could be allocated, probed with square A8R8G8B8 targets from
    // 1024 down, never holding more than kProbeBudgetBytes at once (the result is a lower bound).
    uint32_t ProbeVideoMemory();
    static constexpr uint64_t kProbeBudgetBytes = uint64_t{512} << 20;
    // The first viewport, centred, from the current display mode and the configured aspect ratio.
    void UpdateViewport();
    // The fixed start-up render states, each sent only when the cache holds another value. 0.
    uint32_t ApplyDefaultRenderStates();
    // Stores the creation values and puts the gamma settings to their defaults (base 5, offsets 0). 0.
    uint32_t InitGammaSettings(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    // The gamma ramp of the current settings, recomputed only when a channel's level changed.
    const compat::gfx::GammaRamp* ComputeGammaRamp();
    // How many times the ramp was computed (for the reports and the tests).
    static uint32_t GammaRampComputations();

    // The closing step of the frame and Present: 0 presented (or the device came back, or the window is
    // gone), 1 failure, 2 out of memory, 4 refused call.
    uint32_t EndFrame();
    // Puts the frame's final image (the main target) on the back buffer through the screen quad, as EndFrame
    // does before it presents; a high-resolution screenshot composes each of its frames so.
    void ComposeFrameImage();
    // The next EndFrame calls capture(context) once, after the composition and before the gamma ramp and
    // Present: the back buffer then holds the picture the player sees.
    void CaptureBeforePresent(void (*capture)(void*), void* context);
    // Resets the device with the stored parameters, restores the cache, the render targets and the present
    // hook, and makes every sampler word fresh. 0, 1 when the reset failed, or the hook's negative
    // result.
    uint32_t Reset();
    // Selects a new mode of the size and resets the device through the lost-device handler. 0, or 1
    // without a handler, a mode, or when the mode cannot be set.
    uint32_t ChangeDisplayMode(uint32_t width, uint32_t height);
    // Releases the screen quad (and the present hook's part).
    void Release();

    // Switches the scissor test through the state cache; sets the scissor rectangle from two corners in
    // normalised device coordinates of the current viewport.
    void SetScissorTest(bool enabled);
    void SetScissorFromNormalized(float x0, float y0, float x1, float y1);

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

    // ---- Creation results. ----------------------------------------------------------------------------
    // The thread CreateDevice ran on, the only one that may then draw, present, reset or change the mode
    // (the scene brackets, Clear, PresentFrame, EndFrame, Reset, ChangeDisplayMode check it: a call from
    // another thread is a broken contract). 0 for a device wrapped without CreateDevice: any thread.
    uint32_t renderThreadId = 0;
    compat::gfx::PresentParameters presentParameters{};
    uint8_t capabilities[kGfxCapCount] = {};
    // Whether textures of two 16-bit float channels filter linearly: the blur passes reduce their targets
    // to the default format where they cannot.
    uint8_t CanFilterG16R16F = 0;
    compat::gfx::Caps limits{};
    uint32_t vendor = 0;  // 1 NVIDIA, 2 any other
    uint32_t failureReason = 0xFFFFFFFF;
    // The 64-bit name of the parameter a Gouraud material whose state word has bit 20 set gets as 1 when it
    // is next drawn; 0: none is named.
    uint64_t extraOptionParam = 0;
    compat::gfx::Viewport viewports[2] = {{0, 0, 640, 480, 0.0f, 1.0f}, {0, 0, 640, 480, 0.0f, 1.0f}};
    oxGfxScreenQuad screenQuad;
    const oxGfxDisplayMode* displayMode = nullptr;
    uint32_t adapterOrdinal = 0;
    oxGfxDepthFormat depthSettings;
    oxGfxDeviceSettings windowSettings;
    compat::gfx::ISystem* system = nullptr;
    void* window = nullptr;

    // ---- Occlusion-query pass. -------------------------------------------------------------------------
    // Before the queries of a view are issued: the view's depth surface (none when null) and viewport,
    // the identity world, no colour writes, depth tested but not written, no stencil, lighting, alpha test
    // or blending.
    void BeginQueryPass(compat::gfx::ISurface* depthStencil, const compat::gfx::Viewport& viewport);
    // After them: colour and depth writes and lighting back on.
    void EndQueryPass();

    // ---- Frame statistics and their overlay. -----------------------------------------------------------
    // Four sample rings and two marker rings of kStatsRingSlots slots; the history uses the first
    // 2^historyLog2 of them, the write index always below that length.
    static constexpr uint32_t kStatsRingSlots = 1024;
    static constexpr uint32_t kMaxHistoryLog2 = 10;
    static constexpr uint32_t kFrameSlotBits = 6;  // the history length until the game chooses one
    static constexpr uint32_t kFrameSlots = 1u << kFrameSlotBits;
    // Overlay flags: any bit but bit 2 shows the overlay; bit 2 draws the panel's background, bit 3 widens
    // the panel, bit 4 outlines the screen's inner area.
    enum : uint32_t {
        kOverlayBackground = 0x4,
        kOverlayFullWidth = 0x8,
        kOverlayScreenRectangle = 0x10,
    };
    // Render thread, once a frame: ring 2 := 4.0, ring 1 := the frame rate since the previous frame (0 for
    // the first frame), then RecordMemorySample.
    void RecordFrameSample();
    // Ring 3 := the render allocator's bytes in use in MiB; the write index moves on (wrapping at the
    // history length) and marker ring A's slot there is cleared.
    void RecordMemorySample();
    // A new history length (log2, above kMaxHistoryLog2 taken as kMaxHistoryLog2): the write index goes
    // back to 0 and the history's slots of the sample rings and of marker ring B are cleared. The current
    // length changes nothing. Render thread (the game asks through oxGfxPerfDisplay).
    void SetHistorySize(uint32_t log2);
    uint32_t HistoryLength() const { return 1u << historyLog2; }
    // Draws the history as graphs in a panel at the lower right of the current viewport, with 2-D lines
    // and quads through the "VEXO_2DLine" shader, when a flag other than bit 2 is set. End of frame.
    void DrawStatsOverlay();
    // The overlay's shader pair and 2-D vertex layout, made on the first frame that draws.
    // Gives up the overlay's layout (the pair belongs to the shader manager); the next drawn frame makes
    // them again.
    void ReleaseStatsOverlay();
    bool OverlayReady() const { return overlayVertexShader_ && overlayPixelShader_ && overlayLayout_; }

    uint32_t frameSlot = 0;  // the write index
    float framesPerSecond[kStatsRingSlots] = {};
    float frameStartValues[kStatsRingSlots] = {};
    float memoryInUse[kStatsRingSlots] = {};
    uint32_t deferredCounts[kStatsRingSlots] = {};  // written by the deferred pipeline at the write index
    uint8_t slotFlags[kStatsRingSlots] = {};        // marker ring A
    uint8_t markers[kStatsRingSlots] = {};          // marker ring B
    uint32_t historyLog2 = kFrameSlotBits;
    uint32_t overlayFlags = 0;
    // The render allocator's bytes in use, read by RecordMemorySample; the library installs it.
    static uint64_t (*memoryInUseBytes)();

    // ---- Frame end. ----------------------------------------------------------------------------------
    // Owned by the device: freed (after its Release) by the device's Release or by a new hook.
    void SetPresentHook(oxGfxPresentHook* hook);
    oxGfxPresentHook* PresentHook() const { return presentHook_; }
    uint32_t frameImagePending = 0;
    int32_t gammaBase = 5;
    int32_t gammaRed = 0;
    int32_t gammaBlue = 0;
    int32_t gammaGreen = 0;
    compat::gfx::GammaRamp gammaRamp{};
    uint32_t creationValues[4] = {};
    oxGfxDeviceLostHandler* lostHandler = nullptr;
    // Whether the window still exists; a frame for a destroyed window presents nothing.
    static bool (*windowExists)(void* window);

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
    oxGfxPresentHook* presentHook_ = nullptr;
    void (*beforePresent_)(void*) = nullptr;
    void* beforePresentContext_ = nullptr;
    // The frame-time source: the counter reading of the last frame start (0 before the first frame).
    uint64_t lastFrameStart_ = 0;
    uint32_t samplerWords_[kSamplerWords];
    oxGfxResource* overlayVertexShader_ = nullptr;
    oxGfxResource* overlayPixelShader_ = nullptr;
    oxGfxGenericDisplayList* overlayLayout_ = nullptr;
    std::vector<uint8_t> overlayVertices_;
    // The levels the ramp was last computed for, kept with the ramp itself so that a new device never
    // hands out an unfilled ramp. No call gives a level below 0, so the first call always fills it (a
    // cache starting at 0, 0, 0 would hand out an all-black ramp for three zero levels).
    int32_t gammaLevels_[3] = {-1, -1, -1};
};

// Recovers a lost device: frees what lives in the default pool, waits for the window's focus and a device
// that can be reset, resets it, makes everything again and tells the scenes the view size.
class oxGfxDeviceLostHandler {
  public:
    virtual ~oxGfxDeviceLostHandler() = default;
    // 0 when the device was reset; else the reset's result, or 1 when a quit came while waiting.
    virtual uint32_t HandleLost();
    // The library's system object and its window.
    void SetOwner(oxGfxGenericLib* system);

    oxGfxGenericLib* owner = nullptr;
    void* window = nullptr;
    oxGfxPCDevice* device = nullptr;
    // One pass over the window's messages while the device waits: true when the program is quitting. The
    // render loop installs its own; without one the wait only sleeps a little.
    bool (*pumpMessages)() = nullptr;
};
