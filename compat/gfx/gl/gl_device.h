// The classes of the OpenGL backend (see gl.h for what it does).
#pragma once

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "compat/gfx/gl/gl_context.h"
#include "compat/gfx/gl/gl_formats.h"
#include "compat/gfx/gl/gl_shader.h"
#include "compat/gfx/recording_impl.h"

namespace compat::gfx::gl {

// Logs a line once per distinct text.
void LogOnce(const std::string& line);
// Without a second argument the line goes out as a warning; plain information has to pass false.
void Log(const std::string& line, bool warning = true);

// An ARGB colour as four floats, red first.
inline void ColorOf(uint32_t argb, float* rgba) {
    // Each channel is a byte divided by 255, so 0 gives 0.0 and 0xFF gives exactly 1.0. For
    // 0x80FF0000 the result is red 1, green 0, blue 0 and alpha 128/255, about 0.502.
    rgba[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    rgba[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    rgba[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    // Alpha sits in the top byte, and shifting an unsigned value fills with zeros, so it needs no
    // mask.
    rgba[3] = static_cast<float>(argb >> 24) / 255.0f;
}

// The float whose bits a 32-bit state value holds.
inline float FloatOf(uint32_t bits) {
    float f;
    // Copies the bits instead of converting the number: 0x3F800000 becomes 1.0f, not
    // 1065353216.0f. Reading the value through a cast float pointer would break the aliasing
    // rules.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

class Device;

// The adapters, modes and format answers of the recording system, without the formats OpenGL cannot hold.
class System final : public RecordingSystem {
  public:
    // The forwarding methods dereference inner_ without a test and its initializer is null, so
    // construction has to leave it set before the object is handed out.
    System();

    // fetch_add returns the count from before the addition, hence the + 1 to report the new one.
    uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
    // The destructor is private, so a holder gives up its reference here and cannot delete the
    // object itself.
    uint32_t Release() override;

    const char* BackendName() override { return "gl"; }
    uint32_t GetAdapterCount() override { return inner_->GetAdapterCount(); }
    Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* identifier) override {
        return inner_->GetAdapterIdentifier(adapter, flags, identifier);
    }
    uint32_t GetAdapterModeCount(uint32_t adapter, Format format) override {
        return inner_->GetAdapterModeCount(adapter, format);
    }
    Result EnumAdapterModes(uint32_t adapter, Format format, uint32_t index, DisplayMode* mode) override {
        return inner_->EnumAdapterModes(adapter, format, index, mode);
    }
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) override {
        return inner_->GetAdapterDisplayMode(adapter, mode);
    }
    Result GetAdapterMonitorRect(uint32_t adapter, Rect* rect) override {
        return inner_->GetAdapterMonitorRect(adapter, rect);
    }
    // Passed on as it is, as are the depth-stencil match and the conversion check below.
    // CheckDeviceFormat and CheckDeviceMultiSampleType are the format questions that have code of
    // their own in this class.
    Result CheckDeviceType(uint32_t adapter, DeviceType type, Format displayFormat, Format backBufferFormat,
                           bool windowed) override {
        return inner_->CheckDeviceType(adapter, type, displayFormat, backBufferFormat, windowed);
    }
    Result CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat, uint32_t usage,
                             ResourceType resourceType, Format checkFormat) override;
    Result CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format surfaceFormat, bool windowed,
                                      MultisampleType multiSample, uint32_t* qualityLevels) override;
    Result CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapterFormat,
                                  Format renderTargetFormat, Format depthStencilFormat) override {
        return inner_->CheckDepthStencilMatch(adapter, type, adapterFormat, renderTargetFormat,
                                              depthStencilFormat);
    }
    Result CheckDeviceFormatConversion(uint32_t adapter, DeviceType type, Format sourceFormat,
                                       Format targetFormat) override {
        return inner_->CheckDeviceFormatConversion(adapter, type, sourceFormat, targetFormat);
    }
    Result GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) override {
        return inner_->GetDeviceCaps(adapter, type, caps);
    }
    Result CreateDevice(uint32_t adapter, DeviceType type, void* focusWindow, uint32_t behaviorFlags,
                        PresentParameters* params, IDevice** device) override;

    // Inside this class the plain name Log finds this method, not the namespace's function of that
    // name; code here that wants to write a line has to qualify the call.
    CallLog& Log() override { return inner_->Log(); }
    // The settings go to the same inner system that answers the queries above, so a changed
    // adapter list, caps or format support shows in the answers forwarded from it.
    void SetAdapters(std::vector<AdapterConfig> adapters) override {
        inner_->SetAdapters(std::move(adapters));
    }
    void SetCaps(const Caps& caps) override { inner_->SetCaps(caps); }
    void SetFormatSupport(Format format, bool supported, uint32_t usages) override {
        inner_->SetFormatSupport(format, supported, usages);
    }
    void FailNextCreateDevice(Result result) override { inner_->FailNextCreateDevice(result); }

  private:
    ~System();
    // Begins at one, the reference that belongs to whoever creates the object.
    std::atomic<uint32_t> refs_{1};
    // A raw pointer: nothing lets go of the inner system by itself, so this class's own code has
    // to do it.
    RecordingSystem* inner_ = nullptr;
    // Whether the last device's context filters RG16F textures linearly (none made yet: no).
    std::atomic<bool> filterRG16F_{false};
};

// GL storage of a texture (keyed by the texture) or of a surface of its own (keyed by the surface).
struct TexStore {
    // Zero is never the name of a texture made by OpenGL, so it stands for a store without one.
    GLuint name = 0;
    GLenum target = GL_TEXTURE_2D;
    // Begins at the largest 64-bit value and not at zero, so that a new store cannot pass for one
    // that already holds generation 0.
    uint64_t generation = UINT64_MAX;
    bool gpuNewer = false;  // drawn into since the CPU copy was last brought up to date
    Format format = Format::Unknown;
    GlFormat gl{};
    // The defaults describe a flat texture with a single level; depth matters to volume textures.
    uint32_t width = 0, height = 0, depth = 1, levels = 1;
    bool autoMip = false;
    bool mipsWanted = false;  // GenerateMipSubLevels was called: the levels are made before the next use
    uint32_t mipFilter = 0;   // the texture's automatic-generation filter then
    GLuint srgbView = 0;      // the same texels read as sRGB (SRGBTEXTURE), made when first so sampled
    // The texels' state: a number drawn afresh from the device's count at each write into the store (its
    // making, an upload, a generation of its levels, a draw, clear or copy that reaches it), so that an
    // equal number means the same texels.
    uint64_t contents = 0;
    // The last copy into the store made while rasterizing was off (StretchRect) and the contents of its
    // source then and of the store after it: in the undrawn frames the same copy over unchanged texels
    // would write what they already hold.
    struct Copy {
        // Example: a copy from a source numbered 7 leaves this store at 9, so from is 7 and after
        // is 9. While both numbers still stand, the same copy would change nothing; a draw into
        // the store moves it to 10, and the copy has to run again. Numbers given out by
        // Device::Wrote begin at 1, so the zeros here match no store written through it.
        uint64_t from = 0, after = 0;
        GLenum fromTarget = 0;
        GLint fromLevel = 0, toLevel = 0;
        GLenum toTarget = 0;
        // Room for both rectangles of a StretchRect, four coordinates each.
        int32_t rects[8] = {};
        uint32_t filter = 0;
        bool srgb = false;
        // Compares member by member, the array included. Anything else that can change what a copy
        // writes must become a member here, or two different copies would compare equal.
        bool operator==(const Copy&) const = default;
    } lastCopy;
};

// The OpenGL counterpart of a vertex or index buffer, kept in Device::buffers_ under the buffer's
// node. As in TexStore, the starting generation marks a store that holds nothing yet.
struct BufStore {
    GLuint name = 0;
    uint64_t generation = UINT64_MAX;
    uint32_t size = 0;
};

// Where a surface's pixels live in OpenGL.
struct Attachment {
    // Stores of textures live in Device::textures_, an unordered_map, whose elements keep their
    // address while others are added. The pointer ends when its own entry is erased, so it should
    // not outlive the call that resolved it.
    TexStore* store = nullptr;
    GLenum target = GL_TEXTURE_2D;  // a cube face's target for a face
    GLint level = 0;
    uint32_t width = 0, height = 0;
};

// The translation of one shader, kept in Device::stages_ under the shader's node. A failure is
// kept as well, so that it can be remembered instead of tried again at the next draw.
struct StageEntry {
    StageShader stage;
    bool failed = false;
};

// Wraps a recording device, which holds the API state and the CPU copies, and adds the OpenGL
// side. Most setters and getters go straight to inner_; a draw lets inner_ check and record it,
// then Prepare turns the recorded state into OpenGL state, the call is issued and Finish marks the
// targets. OpenGL objects hang on maps keyed by the inner device's nodes. Observer is a private
// base, so its callbacks are not part of what users of the device see.
class Device final : public IDevice, private recording::Observer {
  public:
    // The system is held by reference and must outlive the device.
    Device(System& system, recording::Device* inner);
    // Separate from the constructor so that a failure can be returned, with its reason in error; a
    // device whose Init failed must not be used for drawing.
    bool Init(void* window, std::string* error);
    // Undoes what Init and the constructor set on the inner device (a failed creation).
    void Detach();
    std::string Renderer() const { return renderer_; }

    // There is one reference count for the pair, the inner device's. This object has none of its
    // own, so its lifetime follows the inner one's.
    uint32_t AddRef() override { return inner_->AddRef(); }
    uint32_t Release() override { return inner_->Release(); }

    Result TestCooperativeLevel() override { return inner_->TestCooperativeLevel(); }
    uint32_t GetAvailableTextureMem() override { return inner_->GetAvailableTextureMem(); }
    Result EvictManagedResources() override { return inner_->EvictManagedResources(); }
    Result GetSystem(ISystem** system) override;
    // Answered from caps_, not by the inner device, so the caller sees the limits of the OpenGL
    // context. Until SetCaps has run these are all zeros.
    Result GetDeviceCaps(Caps* caps) override {
        if (caps == nullptr) return kErrInvalidCall;
        *caps = caps_;
        return kOk;
    }
    // The limits of the current context over the given ones (what OpenGL can be asked).
    void QueryCaps(Caps* caps) const;
    // Whether the context filters RG16F textures linearly (on the device's thread, its context current).
    bool CanFilterRG16F() const;
    // Stores without taking the lock, so it belongs to the set-up, before other threads can ask
    // for the caps.
    void SetCaps(const Caps& caps) { caps_ = caps; }
    Result GetDisplayMode(uint32_t swapChain, DisplayMode* mode) override {
        return inner_->GetDisplayMode(swapChain, mode);
    }
    Result GetCreationParameters(DeviceCreationParameters* params) override {
        return inner_->GetCreationParameters(params);
    }
    Result SetCursorProperties(uint32_t hotSpotX, uint32_t hotSpotY, ISurface* bitmap) override {
        return inner_->SetCursorProperties(hotSpotX, hotSpotY, bitmap);
    }
    void SetCursorPosition(int32_t x, int32_t y, uint32_t flags) override {
        inner_->SetCursorPosition(x, y, flags);
    }
    bool ShowCursor(bool show) override { return inner_->ShowCursor(show); }
    Result CreateAdditionalSwapChain(PresentParameters* params, ISwapChain** swapChain) override;
    Result GetSwapChain(uint32_t index, ISwapChain** swapChain) override {
        return inner_->GetSwapChain(index, swapChain);
    }
    uint32_t GetNumberOfSwapChains() override { return inner_->GetNumberOfSwapChains(); }
    Result Reset(PresentParameters* params) override;
    Result Present(const Rect* source, const Rect* dest, void* destWindow, const void* dirtyRegion) override;
    Result GetBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType type,
                         ISurface** surface) override {
        return inner_->GetBackBuffer(swapChain, index, type, surface);
    }
    Result GetRasterStatus(uint32_t swapChain, RasterStatus* status) override {
        return inner_->GetRasterStatus(swapChain, status);
    }
    Result SetDialogBoxMode(bool enable) override { return inner_->SetDialogBoxMode(enable); }
    void SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp) override;
    void GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) override { inner_->GetGammaRamp(swapChain, ramp); }

    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                         Pool pool, ITexture** texture, void* sharedHandle) override;
    Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                               uint32_t usage, Format format, Pool pool, IVolumeTexture** texture,
                               void* sharedHandle) override;
    Result CreateCubeTexture(uint32_t edgeLength, uint32_t levels, uint32_t usage, Format format, Pool pool,
                             ICubeTexture** texture, void* sharedHandle) override;
    // No OpenGL buffer is made here or in CreateIndexBuffer. The bytes live in the inner buffer
    // until a draw needs them and BufferStore brings them over, so creation does not depend on the
    // thread that owns the context.
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                              IVertexBuffer** buffer, void* sharedHandle) override {
        return inner_->CreateVertexBuffer(length, usage, fvf, pool, buffer, sharedHandle);
    }
    Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IIndexBuffer** buffer,
                             void* sharedHandle) override {
        return inner_->CreateIndexBuffer(length, usage, format, pool, buffer, sharedHandle);
    }
    Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, MultisampleType multiSample,
                              uint32_t multisampleQuality, bool lockable, ISurface** surface,
                              void* sharedHandle) override;
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                     MultisampleType multiSample, uint32_t multisampleQuality, bool discard,
                                     ISurface** surface, void* sharedHandle) override;
    Result UpdateSurface(ISurface* source, const Rect* sourceRect, ISurface* dest,
                         const int32_t* destPoint) override;
    Result UpdateTexture(IBaseTexture* source, IBaseTexture* dest) override;
    Result GetRenderTargetData(ISurface* renderTarget, ISurface* dest) override;
    Result GetFrontBufferData(uint32_t swapChain, ISurface* dest) override;
    Result StretchRect(ISurface* source, const Rect* sourceRect, ISurface* dest, const Rect* destRect,
                       uint32_t filter) override;
    Result ColorFill(ISurface* surface, const Rect* rect, uint32_t color) override;
    // Forwarded whole, unlike the render targets above: such a surface begins as CPU memory, and
    // creating it takes no OpenGL call.
    Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                       ISurface** surface, void* sharedHandle) override {
        return inner_->CreateOffscreenPlainSurface(width, height, format, pool, surface, sharedHandle);
    }

    // Changes the inner device's state and binds no framebuffer. BindTargets does that when a draw
    // or clear comes, so targets set and replaced without a draw between them cost no OpenGL work.
    Result SetRenderTarget(uint32_t index, ISurface* surface) override {
        return inner_->SetRenderTarget(index, surface);
    }
    Result GetRenderTarget(uint32_t index, ISurface** surface) override {
        return inner_->GetRenderTarget(index, surface);
    }
    Result SetDepthStencilSurface(ISurface* surface) override {
        return inner_->SetDepthStencilSurface(surface);
    }
    Result GetDepthStencilSurface(ISurface** surface) override {
        return inner_->GetDepthStencilSurface(surface);
    }
    Result BeginScene() override { return inner_->BeginScene(); }
    // Not a plain forward like BeginScene: it also flushes OpenGL's queued commands.
    Result EndScene() override;
    Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                 uint32_t stencil) override;
    // From here on the state setters record into the inner device and leave OpenGL alone. The
    // Apply methods take the state over at the next draw, so setting one state many times costs
    // nothing in OpenGL, and an error in applying it shows at the draw and not at the setter.
    Result SetTransform(TransformState state, const Matrix* matrix) override {
        return inner_->SetTransform(state, matrix);
    }
    Result GetTransform(TransformState state, Matrix* matrix) override {
        return inner_->GetTransform(state, matrix);
    }
    Result MultiplyTransform(TransformState state, const Matrix* matrix) override {
        return inner_->MultiplyTransform(state, matrix);
    }
    Result SetViewport(const Viewport* viewport) override { return inner_->SetViewport(viewport); }
    Result GetViewport(Viewport* viewport) override { return inner_->GetViewport(viewport); }
    Result SetMaterial(const Material* material) override { return inner_->SetMaterial(material); }
    Result GetMaterial(Material* material) override { return inner_->GetMaterial(material); }
    Result SetLight(uint32_t index, const Light* light) override { return inner_->SetLight(index, light); }
    Result GetLight(uint32_t index, Light* light) override { return inner_->GetLight(index, light); }
    Result LightEnable(uint32_t index, bool enable) override { return inner_->LightEnable(index, enable); }
    Result GetLightEnable(uint32_t index, bool* enable) override {
        return inner_->GetLightEnable(index, enable);
    }
    Result SetClipPlane(uint32_t index, const float* plane) override {
        return inner_->SetClipPlane(index, plane);
    }
    Result GetClipPlane(uint32_t index, float* plane) override { return inner_->GetClipPlane(index, plane); }
    Result SetRenderState(RenderState state, uint32_t value) override;
    Result GetRenderState(RenderState state, uint32_t* value) override {
        return inner_->GetRenderState(state, value);
    }
    // State blocks need no OpenGL part: capturing and applying them works on the inner device's
    // state, which is where the draws read from.
    Result CreateStateBlock(StateBlockType type, IStateBlock** block) override {
        return inner_->CreateStateBlock(type, block);
    }
    Result BeginStateBlock() override { return inner_->BeginStateBlock(); }
    Result EndStateBlock(IStateBlock** block) override { return inner_->EndStateBlock(block); }
    Result SetClipStatus(const ClipStatus* status) override { return inner_->SetClipStatus(status); }
    Result GetClipStatus(ClipStatus* status) override { return inner_->GetClipStatus(status); }
    Result GetTexture(uint32_t sampler, IBaseTexture** texture) override {
        return inner_->GetTexture(sampler, texture);
    }
    // Binds nothing in OpenGL; ApplyTextures does so at a draw, when the contents may also need
    // uploading.
    Result SetTexture(uint32_t sampler, IBaseTexture* texture) override {
        return inner_->SetTexture(sampler, texture);
    }
    Result GetTextureStageState(uint32_t stage, TextureStageState type, uint32_t* value) override {
        return inner_->GetTextureStageState(stage, type, value);
    }
    Result SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) override {
        return inner_->SetTextureStageState(stage, type, value);
    }
    Result GetSamplerState(uint32_t sampler, SamplerState type, uint32_t* value) override {
        return inner_->GetSamplerState(sampler, type, value);
    }
    Result SetSamplerState(uint32_t sampler, SamplerState type, uint32_t value) override {
        return inner_->SetSamplerState(sampler, type, value);
    }
    Result ValidateDevice(uint32_t* passes) override { return inner_->ValidateDevice(passes); }
    Result SetPaletteEntries(uint32_t palette, const PaletteEntry* entries) override {
        return inner_->SetPaletteEntries(palette, entries);
    }
    Result GetPaletteEntries(uint32_t palette, PaletteEntry* entries) override {
        return inner_->GetPaletteEntries(palette, entries);
    }
    Result SetCurrentTexturePalette(uint32_t palette) override {
        return inner_->SetCurrentTexturePalette(palette);
    }
    Result GetCurrentTexturePalette(uint32_t* palette) override {
        return inner_->GetCurrentTexturePalette(palette);
    }
    Result SetScissorRect(const Rect* rect) override { return inner_->SetScissorRect(rect); }
    Result GetScissorRect(Rect* rect) override { return inner_->GetScissorRect(rect); }
    Result SetSoftwareVertexProcessing(bool software) override {
        return inner_->SetSoftwareVertexProcessing(software);
    }
    bool GetSoftwareVertexProcessing() override { return inner_->GetSoftwareVertexProcessing(); }
    // Forwards zero and below, and refuses what would turn N-patches on.
    Result SetNPatchMode(float segments) override;
    float GetNPatchMode() override { return inner_->GetNPatchMode(); }

    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
    Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t minVertexIndex,
                                uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) override;
    Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertexData,
                           uint32_t vertexStride) override;
    Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t numVertices,
                                  uint32_t primitiveCount, const void* indexData, Format indexFormat,
                                  const void* vertexData, uint32_t vertexStride) override;
    Result ProcessVertices(uint32_t srcStartIndex, uint32_t destIndex, uint32_t vertexCount,
                           IVertexBuffer* dest, IVertexDeclaration* declaration, uint32_t flags) override;
    Result CreateVertexDeclaration(const VertexElement* elements, IVertexDeclaration** declaration) override {
        return inner_->CreateVertexDeclaration(elements, declaration);
    }
    Result SetVertexDeclaration(IVertexDeclaration* declaration) override {
        return inner_->SetVertexDeclaration(declaration);
    }
    Result GetVertexDeclaration(IVertexDeclaration** declaration) override {
        return inner_->GetVertexDeclaration(declaration);
    }
    Result SetFVF(uint32_t fvf) override { return inner_->SetFVF(fvf); }
    Result GetFVF(uint32_t* fvf) override { return inner_->GetFVF(fvf); }
    // The tokens are kept by the inner shader, and Stage translates them later. A shader that
    // cannot be expressed in OpenGL therefore does not fail here but when it is first drawn with;
    // the same holds for CreatePixelShader.
    Result CreateVertexShader(const uint32_t* tokens, uint32_t tokenCount, IVertexShader** shader) override {
        return inner_->CreateVertexShader(tokens, tokenCount, shader);
    }
    Result SetVertexShader(IVertexShader* shader) override { return inner_->SetVertexShader(shader); }
    Result GetVertexShader(IVertexShader** shader) override { return inner_->GetVertexShader(shader); }
    Result SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) override {
        return inner_->SetVertexShaderConstantF(start, data, count);
    }
    Result GetVertexShaderConstantF(uint32_t start, float* data, uint32_t count) override {
        return inner_->GetVertexShaderConstantF(start, data, count);
    }
    Result SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) override {
        return inner_->SetVertexShaderConstantI(start, data, count);
    }
    Result GetVertexShaderConstantI(uint32_t start, int32_t* data, uint32_t count) override {
        return inner_->GetVertexShaderConstantI(start, data, count);
    }
    Result SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override {
        return inner_->SetVertexShaderConstantB(start, data, count);
    }
    Result GetVertexShaderConstantB(uint32_t start, int32_t* data, uint32_t count) override {
        return inner_->GetVertexShaderConstantB(start, data, count);
    }
    // Recorded only; ApplyVertexInput turns the streams and the declaration together into
    // attribute pointers, since neither is enough alone.
    Result SetStreamSource(uint32_t stream, IVertexBuffer* buffer, uint32_t offset,
                           uint32_t stride) override {
        return inner_->SetStreamSource(stream, buffer, offset, stride);
    }
    Result GetStreamSource(uint32_t stream, IVertexBuffer** buffer, uint32_t* offset,
                           uint32_t* stride) override {
        return inner_->GetStreamSource(stream, buffer, offset, stride);
    }
    Result SetStreamSourceFreq(uint32_t stream, uint32_t setting) override {
        return inner_->SetStreamSourceFreq(stream, setting);
    }
    Result GetStreamSourceFreq(uint32_t stream, uint32_t* setting) override {
        return inner_->GetStreamSourceFreq(stream, setting);
    }
    Result SetIndices(IIndexBuffer* indices) override { return inner_->SetIndices(indices); }
    Result GetIndices(IIndexBuffer** indices) override { return inner_->GetIndices(indices); }
    Result CreatePixelShader(const uint32_t* tokens, uint32_t tokenCount, IPixelShader** shader) override {
        return inner_->CreatePixelShader(tokens, tokenCount, shader);
    }
    Result SetPixelShader(IPixelShader* shader) override { return inner_->SetPixelShader(shader); }
    Result GetPixelShader(IPixelShader** shader) override { return inner_->GetPixelShader(shader); }
    Result SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) override {
        return inner_->SetPixelShaderConstantF(start, data, count);
    }
    Result GetPixelShaderConstantF(uint32_t start, float* data, uint32_t count) override {
        return inner_->GetPixelShaderConstantF(start, data, count);
    }
    Result SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) override {
        return inner_->SetPixelShaderConstantI(start, data, count);
    }
    Result GetPixelShaderConstantI(uint32_t start, int32_t* data, uint32_t count) override {
        return inner_->GetPixelShaderConstantI(start, data, count);
    }
    Result SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override {
        return inner_->SetPixelShaderConstantB(start, data, count);
    }
    Result GetPixelShaderConstantB(uint32_t start, int32_t* data, uint32_t count) override {
        return inner_->GetPixelShaderConstantB(start, data, count);
    }
    // Both patch draws are refused, while DeletePatch still goes to the inner device.
    Result DrawRectPatch(uint32_t handle, const float* numSegments, const RectPatchInfo* info) override;
    Result DrawTriPatch(uint32_t handle, const float* numSegments, const TriPatchInfo* info) override;
    Result DeletePatch(uint32_t handle) override { return inner_->DeletePatch(handle); }
    // Not forwarded, because a query needs an OpenGL object; the three methods below are what it
    // uses of the device.
    Result CreateQuery(QueryType type, IQuery** query) override;

    // ---- Used by the queries ----
    bool OnGlThread(const char* call);
    // The lock is the inner device's own, so one mutex covers both its state and the OpenGL
    // stores. It is recursive: a thread that holds it may enter it again through another method.
    // Keep the result in a variable, as a discarded one unlocks at once.
    std::unique_lock<std::recursive_mutex> Lock() { return inner_->Lock(); }
    // Puts the name aside instead of deleting it, as a query may be released on a thread where the
    // context is not current.
    void DeleteQueryLater(GLuint name);

  private:
    ~Device();

    // The maps below use node addresses as keys, so entries must go when the node goes; a new node
    // at the same address would otherwise find the old one's store, program or framebuffer. The
    // OpenGL names go to the dead lists, since a node can end on a thread without the context.
    void NodeDestroyed(recording::Node& node) override;
    // The point at which pixels that are newer in OpenGL have to come back to the CPU copy, or the
    // application would lock what was there before the draw.
    void BeforeLock(recording::Node& node) override;
    void MipLevelsWanted(recording::Node& texture) override;
    // Since the reference count is the inner device's, this callback is how the wrapper learns
    // that the pair has come to its end.
    void DeviceDestroyed() override;

    // The draws that refuse a call ignore the result and return kErrInvalidCall themselves.
    bool Unsupported(const char* call, const std::string& why);
    // Deletes the names in the dead lists, so it must run where the context is current.
    void FlushDeleted();
    // The root is the texture for a texture's level or face, and the surface itself for one that
    // belongs to no texture; all levels of a texture thus share one store.
    TexStore* TextureStore(recording::Node& root);
    bool MakeStore(TexStore& store, GLenum target, Format format, uint32_t width, uint32_t height,
                   uint32_t depth, uint32_t levels, uint32_t usage);
    // Brings one level or face from the CPU copy to OpenGL; for a cube, target names the face
    // while the store keeps the target of the whole texture.
    void UploadSurface(TexStore& store, GLenum target, GLint level, recording::Surface& surface);
    // Turns a surface into its store, face and level, so that copies and framebuffers need not
    // know whether it belongs to a texture. On false the attachment must not be used.
    bool Resolve(recording::Surface* surface, Attachment* out);
    // The opposite way of UploadSurface, from OpenGL to the CPU copy.
    bool ReadBack(recording::Surface& surface);
    // srgb: colour targets of 8-bit formats are attached through their sRGB views, so that with
    // GL_FRAMEBUFFER_SRGB on, what the pixel shader writes (and blends) is linear and stored encoded.
    GLuint FramebufferFor(const std::array<recording::Surface*, 5>& surfaces, bool srgb, const char* call);
    // srgbWrites: SRGBWRITEENABLE as it applies to the call (draws, not clears).
    bool BindTargets(const char* call, bool srgbWrites = false);
    // The bound targets were drawn into (Finish) or cleared: marked newer than their CPU copies, and, with
    // `wrote` (a draw or clear that the rasterizer did not discard), given new contents.
    void MarkTargetsDrawn(bool wrote);
    // Counts up before assigning, so the first number is 1 and 0 is left for stores never written.
    // The count belongs to the device and not to the store: if one store's write takes 3, the next
    // write into another takes 4, and two separate writes never share a number.
    void Wrote(TexStore& store) { store.contents = ++contentsCount_; }
    // Looks the shader up by node in stages_, and translates the tokens when it is not there yet.
    StageEntry* Stage(recording::Node* node, const std::vector<uint32_t>& tokens, bool pixel);
    // Does everything a draw needs before its OpenGL call. upStride is 0 for draws from the bound
    // streams and the vertex stride for the UP draws, whose vertices must already be in
    // scratchVertices_. On false no call may be issued and Finish is not reached; instanced and
    // instances carry the instancing back to the caller.
    bool Prepare(const char* call, uint32_t upStride, bool* instanced, GLsizei* instances);
    void ApplyRenderStates();
    // Needs both stages, since a program is linked from a pair; a pair that failed before is found
    // in failedPrograms_.
    bool ApplyProgram(const char* call);
    void ApplyTextures();
    bool ApplyVertexInput(const char* call, uint32_t upStride);
    // Closes a draw by marking the bound targets. It also runs when the call itself was left out,
    // so the bookkeeping is the same in drawn and undrawn frames.
    void Finish();
    // Brings the OpenGL buffer up to date with the bytes and leaves it bound to target, which
    // DrawIndexedPrimitive relies on for its indices.
    BufStore* BufferStore(recording::Node& node, const uint8_t* bytes, uint32_t size, GLenum target);
    // The view shares the texels of the store, so it needs no upload of its own; it depends on
    // textureViews_.
    GLuint SrgbView(TexStore& store);
    bool RampBytes(std::array<uint8_t, 1024>* bytes);
    bool GammaPass(const Attachment& back);
    void CallPresentHook();

    System& system_;
    recording::Device* inner_;
    Caps caps_{};  // the context's limits (set by the system once the device is made)
    Context context_;
    // The thread the context belongs to; EndScene compares against it before it flushes.
    std::thread::id owner_;
    std::string renderer_;
    bool attached_ = false;
    bool textureViews_ = false;  // GL_ARB_texture_view: sRGB reads of the textures
    bool presented_ = false;
    bool rasterizing_ = true;     // GL_RASTERIZER_DISCARD off (SetGlRasterizing)
    uint64_t contentsCount_ = 0;  // TexStore::contents

    // Keyed by raw pointers, which keep nothing alive: NodeDestroyed has to remove the entries.
    std::unordered_map<recording::Node*, TexStore> textures_;
    std::unordered_map<recording::Node*, BufStore> buffers_;
    std::unordered_map<recording::Node*, StageEntry> stages_;
    // An ordered map, as std::pair has no standard hash. Its elements do not move when others are
    // added, so program_ can point at one.
    std::map<std::pair<recording::Node*, recording::Node*>, Program> programs_;
    // Remembers the pairs that would not link, so that a broken pair costs one attempt and not one
    // for each draw.
    std::set<std::pair<recording::Node*, recording::Node*>> failedPrograms_;
    // The key is the full set of surfaces, so changing a single target asks for another
    // framebuffer, and going back to an earlier set finds the one made before.
    std::map<std::array<recording::Surface*, 5>, GLuint> framebuffers_;
    std::map<std::array<recording::Surface*, 5>, GLuint> srgbFramebuffers_;  // the same through sRGB views
    // Names whose owners are gone, waiting for FlushDeleted on the context's thread.
    std::vector<GLuint> deadTextures_, deadBuffers_, deadFramebuffers_, deadPrograms_, deadShaders_,
        deadQueries_;

    // A core profile context refuses to draw without a vertex array bound.
    GLuint vertexArray_ = 0;
    // Sampler objects keep filtering and addressing apart from the texture, so one texture can be
    // sampled in different ways by two samplers at once.
    GLuint samplers_[20] = {};
    // Refilled by each UP draw with the caller's vertices, as scratchIndices_ is with its indices;
    // the contents mean nothing after that draw.
    GLuint scratchVertices_ = 0;
    GLuint scratchIndices_ = 0;
    GLuint readFramebuffer_ = 0;
    GLuint drawFramebuffer_ = 0;
    // Belongs to no node and so is not in textures_; NodeDestroyed cannot clean it up.
    TexStore front_;
    int windowWidth_ = 0, windowHeight_ = 0;
    GLuint gammaProgram_ = 0;
    GLuint gammaVertexArray_ = 0;
    GLuint gammaLut_ = 0;
    // Set once the gamma pass could not be made, so that presents need not try again.
    bool gammaFailed_ = false;
    // Needed beside the bytes below: these start as zeros, which could also be a real ramp, so
    // comparing them alone could not tell a loaded table from an empty one.
    bool gammaLutLoaded_ = false;
    std::array<uint8_t, 1024> gammaLutBytes_{};
    // A member and not a local, so its memory can be used again from one present to the next.
    std::vector<uint8_t> hookPixels_;
    uint32_t enabledAttributes_ = 0;
    // What BindTargets bound last. MarkTargetsDrawn takes no list of targets, so it depends on
    // this one.
    std::array<recording::Surface*, 5> boundTargets_{};
    // Set for the draw in progress and owned by programs_; it must not be used after its entry is
    // erased. The two stage pointers below stand in the same relation to stages_.
    Program* program_ = nullptr;
    GLuint usedProgram_ = 0;  // the program in use, to skip setting it again
    const StageShader* vertexStage_ = nullptr;
    const StageShader* pixelStage_ = nullptr;
};

}  // namespace compat::gfx::gl
