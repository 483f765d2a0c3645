// The graphics device layer: a device interface in the shape the renderer was written against, with
// its resource objects and the system object that enumerates adapters and creates devices.
//
// Backends implement these interfaces; the renderer sees nothing else. Objects are reference
// counted: a creation or a Get... that returns an object adds a reference which the caller gives
// back with Release. Every object that holds references keeps its device alive. A device keeps the
// objects bound to it (textures, streams, indices, shaders, declaration, targets) alive without
// changing their counts, so an object released while still bound lives until it is unbound. The
// surfaces and volumes of a texture share the texture's count. Devices serialise their calls, so
// objects may be created and locked from any thread.
#pragma once

#include <cstdint>

#include "compat/gfx/types.h"

namespace compat::gfx {

class IDevice;
class ISystem;
class ISurface;
class IVolume;
class ISwapChain;
class IBaseTexture;
class ITexture;
class IVolumeTexture;
class ICubeTexture;
class IVertexBuffer;
class IIndexBuffer;
class IVertexDeclaration;
class IVertexShader;
class IPixelShader;
class IQuery;
class IStateBlock;

// Register files of the shader constants.
constexpr uint32_t kVertexShaderFloatConstants = 256;
constexpr uint32_t kPixelShaderFloatConstants = 224;
constexpr uint32_t kShaderIntConstants = 16;
constexpr uint32_t kShaderBoolConstants = 16;

class IObject {
  public:
    virtual uint32_t AddRef() = 0;
    // Returns the count left; the object is gone at 0 unless a device still holds it bound.
    virtual uint32_t Release() = 0;

  protected:
    ~IObject() = default;
};

class IResource : public IObject {
  public:
    virtual Result GetDevice(IDevice** device) = 0;
    virtual ResourceType GetType() = 0;

  protected:
    ~IResource() = default;
};

class IBaseTexture : public IResource {
  public:
    virtual uint32_t GetLevelCount() = 0;
    // Managed textures only: the most detailed level to load; returns the previous value.
    virtual uint32_t SetLOD(uint32_t lod) = 0;
    virtual uint32_t GetLOD() = 0;
    // Textures with automatic mip generation: the filter (kTexFilter...) used to generate levels.
    virtual Result SetAutoGenFilterType(uint32_t filter) = 0;
    virtual uint32_t GetAutoGenFilterType() = 0;
    virtual void GenerateMipSubLevels() = 0;

  protected:
    ~IBaseTexture() = default;
};

class ITexture : public IBaseTexture {
  public:
    virtual Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) = 0;
    virtual Result GetSurfaceLevel(uint32_t level, ISurface** surface) = 0;
    // rect null locks the whole level.
    virtual Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect(uint32_t level) = 0;
    virtual Result AddDirtyRect(const Rect* rect) = 0;

  protected:
    ~ITexture() = default;
};

class ICubeTexture : public IBaseTexture {
  public:
    virtual Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) = 0;
    virtual Result GetCubeMapSurface(CubeFace face, uint32_t level, ISurface** surface) = 0;
    virtual Result LockRect(CubeFace face, uint32_t level, LockedRect* locked, const Rect* rect,
                            uint32_t flags) = 0;
    virtual Result UnlockRect(CubeFace face, uint32_t level) = 0;
    virtual Result AddDirtyRect(CubeFace face, const Rect* rect) = 0;

  protected:
    ~ICubeTexture() = default;
};

class IVolumeTexture : public IBaseTexture {
  public:
    virtual Result GetLevelDesc(uint32_t level, VolumeDesc* desc) = 0;
    virtual Result GetVolumeLevel(uint32_t level, IVolume** volume) = 0;
    virtual Result LockBox(uint32_t level, LockedBox* locked, const Box* box, uint32_t flags) = 0;
    virtual Result UnlockBox(uint32_t level) = 0;
    virtual Result AddDirtyBox(const Box* box) = 0;

  protected:
    ~IVolumeTexture() = default;
};

class ISurface : public IResource {
  public:
    virtual Result GetDesc(SurfaceDesc* desc) = 0;
    virtual Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect() = 0;

  protected:
    ~ISurface() = default;
};

class IVolume : public IObject {
  public:
    virtual Result GetDevice(IDevice** device) = 0;
    virtual Result GetDesc(VolumeDesc* desc) = 0;
    virtual Result LockBox(LockedBox* locked, const Box* box, uint32_t flags) = 0;
    virtual Result UnlockBox() = 0;

  protected:
    ~IVolume() = default;
};

class IVertexBuffer : public IResource {
  public:
    // size 0 locks from offset to the end.
    virtual Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
    virtual Result GetDesc(VertexBufferDesc* desc) = 0;

  protected:
    ~IVertexBuffer() = default;
};

class IIndexBuffer : public IResource {
  public:
    virtual Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
    virtual Result GetDesc(IndexBufferDesc* desc) = 0;

  protected:
    ~IIndexBuffer() = default;
};

class IVertexDeclaration : public IObject {
  public:
    virtual Result GetDevice(IDevice** device) = 0;
    // elements null: count receives the number of elements, the end marker included.
    virtual Result GetDeclaration(VertexElement* elements, uint32_t* count) = 0;

  protected:
    ~IVertexDeclaration() = default;
};

class IVertexShader : public IObject {
  public:
    virtual Result GetDevice(IDevice** device) = 0;
    // The token stream the shader was created from. data null: size receives its byte size.
    virtual Result GetFunction(void* data, uint32_t* size) = 0;

  protected:
    ~IVertexShader() = default;
};

class IPixelShader : public IObject {
  public:
    virtual Result GetDevice(IDevice** device) = 0;
    virtual Result GetFunction(void* data, uint32_t* size) = 0;

  protected:
    ~IPixelShader() = default;
};

class IQuery : public IObject {
  public:
    virtual Result GetDevice(IDevice** device) = 0;
    virtual QueryType GetType() = 0;
    virtual uint32_t GetDataSize() = 0;
    virtual Result Issue(uint32_t flags) = 0;  // kIssueBegin / kIssueEnd
    // kFalse while the answer is not ready; size is GetDataSize() or 0 to poll.
    virtual Result GetData(void* data, uint32_t size, uint32_t flags) = 0;

  protected:
    ~IQuery() = default;
};

class IStateBlock : public IObject {
  public:
    virtual Result GetDevice(IDevice** device) = 0;
    virtual Result Capture() = 0;
    virtual Result Apply() = 0;

  protected:
    ~IStateBlock() = default;
};

class ISwapChain : public IObject {
  public:
    virtual Result Present(const Rect* source, const Rect* dest, void* destWindow, const void* dirtyRegion,
                           uint32_t flags) = 0;
    virtual Result GetFrontBufferData(ISurface* dest) = 0;
    virtual Result GetBackBuffer(uint32_t index, BackBufferType type, ISurface** surface) = 0;
    virtual Result GetRasterStatus(RasterStatus* status) = 0;
    virtual Result GetDisplayMode(DisplayMode* mode) = 0;
    virtual Result GetDevice(IDevice** device) = 0;
    virtual Result GetPresentParameters(PresentParameters* params) = 0;

  protected:
    ~ISwapChain() = default;
};

class IDevice : public IObject {
  public:
    // Device state: kOk, kErrDeviceLost while lost, kErrDeviceNotReset once Reset may succeed.
    virtual Result TestCooperativeLevel() = 0;
    virtual uint32_t GetAvailableTextureMem() = 0;
    virtual Result EvictManagedResources() = 0;
    virtual Result GetSystem(ISystem** system) = 0;
    virtual Result GetDeviceCaps(Caps* caps) = 0;
    virtual Result GetDisplayMode(uint32_t swapChain, DisplayMode* mode) = 0;
    virtual Result GetCreationParameters(DeviceCreationParameters* params) = 0;
    virtual Result SetCursorProperties(uint32_t hotSpotX, uint32_t hotSpotY, ISurface* bitmap) = 0;
    virtual void SetCursorPosition(int32_t x, int32_t y, uint32_t flags) = 0;
    // Returns whether the cursor was shown before.
    virtual bool ShowCursor(bool show) = 0;
    virtual Result CreateAdditionalSwapChain(PresentParameters* params, ISwapChain** swapChain) = 0;
    virtual Result GetSwapChain(uint32_t index, ISwapChain** swapChain) = 0;
    virtual uint32_t GetNumberOfSwapChains() = 0;
    // Fails with kErrInvalidCall while default-pool resources, explicit targets, state blocks,
    // additional swap chains or references to the implicit surfaces are held.
    virtual Result Reset(PresentParameters* params) = 0;
    virtual Result Present(const Rect* source, const Rect* dest, void* destWindow,
                           const void* dirtyRegion) = 0;
    virtual Result GetBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType type,
                                 ISurface** surface) = 0;
    virtual Result GetRasterStatus(uint32_t swapChain, RasterStatus* status) = 0;
    virtual Result SetDialogBoxMode(bool enable) = 0;
    virtual void SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp) = 0;
    virtual void GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) = 0;

    virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                 Format format, Pool pool, ITexture** texture, void* sharedHandle) = 0;
    virtual Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                       uint32_t usage, Format format, Pool pool, IVolumeTexture** texture,
                                       void* sharedHandle) = 0;
    virtual Result CreateCubeTexture(uint32_t edgeLength, uint32_t levels, uint32_t usage, Format format,
                                     Pool pool, ICubeTexture** texture, void* sharedHandle) = 0;
    virtual Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                      IVertexBuffer** buffer, void* sharedHandle) = 0;
    virtual Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                     IIndexBuffer** buffer, void* sharedHandle) = 0;
    virtual Result CreateRenderTarget(uint32_t width, uint32_t height, Format format,
                                      MultisampleType multiSample, uint32_t multisampleQuality, bool lockable,
                                      ISurface** surface, void* sharedHandle) = 0;
    virtual Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                             MultisampleType multiSample, uint32_t multisampleQuality,
                                             bool discard, ISurface** surface, void* sharedHandle) = 0;
    virtual Result UpdateSurface(ISurface* source, const Rect* sourceRect, ISurface* dest,
                                 const int32_t* destPoint) = 0;  // destPoint: x, y or null
    virtual Result UpdateTexture(IBaseTexture* source, IBaseTexture* dest) = 0;
    virtual Result GetRenderTargetData(ISurface* renderTarget, ISurface* dest) = 0;
    virtual Result GetFrontBufferData(uint32_t swapChain, ISurface* dest) = 0;
    virtual Result StretchRect(ISurface* source, const Rect* sourceRect, ISurface* dest, const Rect* destRect,
                               uint32_t filter) = 0;
    virtual Result ColorFill(ISurface* surface, const Rect* rect, uint32_t color) = 0;
    virtual Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                               ISurface** surface, void* sharedHandle) = 0;

    virtual Result SetRenderTarget(uint32_t index, ISurface* surface) = 0;
    virtual Result GetRenderTarget(uint32_t index, ISurface** surface) = 0;
    virtual Result SetDepthStencilSurface(ISurface* surface) = 0;
    virtual Result GetDepthStencilSurface(ISurface** surface) = 0;
    virtual Result BeginScene() = 0;
    virtual Result EndScene() = 0;
    // rects null (count 0) clears the whole viewport. color is A8R8G8B8 (blue in the lowest byte).
    virtual Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                         uint32_t stencil) = 0;
    virtual Result SetTransform(TransformState state, const Matrix* matrix) = 0;
    virtual Result GetTransform(TransformState state, Matrix* matrix) = 0;
    virtual Result MultiplyTransform(TransformState state, const Matrix* matrix) = 0;
    virtual Result SetViewport(const Viewport* viewport) = 0;
    virtual Result GetViewport(Viewport* viewport) = 0;
    virtual Result SetMaterial(const Material* material) = 0;
    virtual Result GetMaterial(Material* material) = 0;
    virtual Result SetLight(uint32_t index, const Light* light) = 0;
    virtual Result GetLight(uint32_t index, Light* light) = 0;
    virtual Result LightEnable(uint32_t index, bool enable) = 0;
    virtual Result GetLightEnable(uint32_t index, bool* enable) = 0;
    virtual Result SetClipPlane(uint32_t index, const float* plane) = 0;
    virtual Result GetClipPlane(uint32_t index, float* plane) = 0;
    virtual Result SetRenderState(RenderState state, uint32_t value) = 0;
    virtual Result GetRenderState(RenderState state, uint32_t* value) = 0;
    virtual Result CreateStateBlock(StateBlockType type, IStateBlock** block) = 0;
    virtual Result BeginStateBlock() = 0;
    virtual Result EndStateBlock(IStateBlock** block) = 0;
    virtual Result SetClipStatus(const ClipStatus* status) = 0;
    virtual Result GetClipStatus(ClipStatus* status) = 0;
    virtual Result GetTexture(uint32_t sampler, IBaseTexture** texture) = 0;
    virtual Result SetTexture(uint32_t sampler, IBaseTexture* texture) = 0;
    virtual Result GetTextureStageState(uint32_t stage, TextureStageState type, uint32_t* value) = 0;
    virtual Result SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) = 0;
    virtual Result GetSamplerState(uint32_t sampler, SamplerState type, uint32_t* value) = 0;
    virtual Result SetSamplerState(uint32_t sampler, SamplerState type, uint32_t value) = 0;
    virtual Result ValidateDevice(uint32_t* passes) = 0;
    virtual Result SetPaletteEntries(uint32_t palette, const PaletteEntry* entries) = 0;
    virtual Result GetPaletteEntries(uint32_t palette, PaletteEntry* entries) = 0;
    virtual Result SetCurrentTexturePalette(uint32_t palette) = 0;
    virtual Result GetCurrentTexturePalette(uint32_t* palette) = 0;
    virtual Result SetScissorRect(const Rect* rect) = 0;
    virtual Result GetScissorRect(Rect* rect) = 0;
    virtual Result SetSoftwareVertexProcessing(bool software) = 0;
    virtual bool GetSoftwareVertexProcessing() = 0;
    virtual Result SetNPatchMode(float segments) = 0;
    virtual float GetNPatchMode() = 0;

    virtual Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t minVertexIndex,
                                        uint32_t numVertices, uint32_t startIndex,
                                        uint32_t primitiveCount) = 0;
    // Draws from memory; stream 0 (and for the indexed form the index buffer) is unbound afterwards.
    virtual Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertexData,
                                   uint32_t vertexStride) = 0;
    virtual Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t numVertices,
                                          uint32_t primitiveCount, const void* indexData, Format indexFormat,
                                          const void* vertexData, uint32_t vertexStride) = 0;
    virtual Result ProcessVertices(uint32_t srcStartIndex, uint32_t destIndex, uint32_t vertexCount,
                                   IVertexBuffer* dest, IVertexDeclaration* declaration, uint32_t flags) = 0;
    // elements end with kDeclEnd.
    virtual Result CreateVertexDeclaration(const VertexElement* elements,
                                           IVertexDeclaration** declaration) = 0;
    virtual Result SetVertexDeclaration(IVertexDeclaration* declaration) = 0;
    virtual Result GetVertexDeclaration(IVertexDeclaration** declaration) = 0;
    virtual Result SetFVF(uint32_t fvf) = 0;
    virtual Result GetFVF(uint32_t* fvf) = 0;
    // tokens: a shader token stream (version token first, end token last) within tokenCount words.
    virtual Result CreateVertexShader(const uint32_t* tokens, uint32_t tokenCount,
                                      IVertexShader** shader) = 0;
    virtual Result SetVertexShader(IVertexShader* shader) = 0;
    virtual Result GetVertexShader(IVertexShader** shader) = 0;
    virtual Result SetVertexShaderConstantF(uint32_t startRegister, const float* data,
                                            uint32_t vector4fCount) = 0;
    virtual Result GetVertexShaderConstantF(uint32_t startRegister, float* data, uint32_t vector4fCount) = 0;
    virtual Result SetVertexShaderConstantI(uint32_t startRegister, const int32_t* data,
                                            uint32_t vector4iCount) = 0;
    virtual Result GetVertexShaderConstantI(uint32_t startRegister, int32_t* data,
                                            uint32_t vector4iCount) = 0;
    virtual Result SetVertexShaderConstantB(uint32_t startRegister, const int32_t* data,
                                            uint32_t boolCount) = 0;
    virtual Result GetVertexShaderConstantB(uint32_t startRegister, int32_t* data, uint32_t boolCount) = 0;
    virtual Result SetStreamSource(uint32_t stream, IVertexBuffer* buffer, uint32_t offset,
                                   uint32_t stride) = 0;
    virtual Result GetStreamSource(uint32_t stream, IVertexBuffer** buffer, uint32_t* offset,
                                   uint32_t* stride) = 0;
    virtual Result SetStreamSourceFreq(uint32_t stream, uint32_t setting) = 0;
    virtual Result GetStreamSourceFreq(uint32_t stream, uint32_t* setting) = 0;
    virtual Result SetIndices(IIndexBuffer* indices) = 0;
    virtual Result GetIndices(IIndexBuffer** indices) = 0;
    virtual Result CreatePixelShader(const uint32_t* tokens, uint32_t tokenCount, IPixelShader** shader) = 0;
    virtual Result SetPixelShader(IPixelShader* shader) = 0;
    virtual Result GetPixelShader(IPixelShader** shader) = 0;
    virtual Result SetPixelShaderConstantF(uint32_t startRegister, const float* data,
                                           uint32_t vector4fCount) = 0;
    virtual Result GetPixelShaderConstantF(uint32_t startRegister, float* data, uint32_t vector4fCount) = 0;
    virtual Result SetPixelShaderConstantI(uint32_t startRegister, const int32_t* data,
                                           uint32_t vector4iCount) = 0;
    virtual Result GetPixelShaderConstantI(uint32_t startRegister, int32_t* data, uint32_t vector4iCount) = 0;
    virtual Result SetPixelShaderConstantB(uint32_t startRegister, const int32_t* data,
                                           uint32_t boolCount) = 0;
    virtual Result GetPixelShaderConstantB(uint32_t startRegister, int32_t* data, uint32_t boolCount) = 0;
    virtual Result DrawRectPatch(uint32_t handle, const float* numSegments, const RectPatchInfo* info) = 0;
    virtual Result DrawTriPatch(uint32_t handle, const float* numSegments, const TriPatchInfo* info) = 0;
    virtual Result DeletePatch(uint32_t handle) = 0;
    // query null only asks whether the type is supported (kOk or kErrNotAvailable).
    virtual Result CreateQuery(QueryType type, IQuery** query) = 0;

  protected:
    ~IDevice() = default;
};

// A backend's entry object: its adapters, what they support, and device creation.
class ISystem : public IObject {
  public:
    virtual const char* BackendName() = 0;
    virtual uint32_t GetAdapterCount() = 0;
    virtual Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* identifier) = 0;
    virtual uint32_t GetAdapterModeCount(uint32_t adapter, Format format) = 0;
    virtual Result EnumAdapterModes(uint32_t adapter, Format format, uint32_t index, DisplayMode* mode) = 0;
    // The desktop's mode.
    virtual Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) = 0;
    // The rectangle of the adapter's monitor on the desktop.
    virtual Result GetAdapterMonitorRect(uint32_t adapter, Rect* rect) = 0;
    virtual Result CheckDeviceType(uint32_t adapter, DeviceType type, Format displayFormat,
                                   Format backBufferFormat, bool windowed) = 0;
    virtual Result CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat, uint32_t usage,
                                     ResourceType resourceType, Format checkFormat) = 0;
    virtual Result CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format surfaceFormat,
                                              bool windowed, MultisampleType multiSample,
                                              uint32_t* qualityLevels) = 0;
    virtual Result CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapterFormat,
                                          Format renderTargetFormat, Format depthStencilFormat) = 0;
    virtual Result CheckDeviceFormatConversion(uint32_t adapter, DeviceType type, Format sourceFormat,
                                               Format targetFormat) = 0;
    virtual Result GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) = 0;
    // params is completed (a back-buffer count of 0 becomes 1, an unknown windowed back-buffer format
    // the desktop's).
    virtual Result CreateDevice(uint32_t adapter, DeviceType type, void* focusWindow, uint32_t behaviorFlags,
                                PresentParameters* params, IDevice** device) = 0;

  protected:
    ~ISystem() = default;
};

// Creates the system object of a backend by name ("recording", and those registered); kErrNotAvailable for
// an unknown name.
Result CreateSystem(const char* backend, ISystem** system);

// Adds a backend by name (a name already known keeps its first maker). Called by start-up, not from static
// initialisers.
void RegisterBackend(const char* name, Result (*create)(ISystem** system));

// Creates a device of a backend on its first adapter (hardware vertex processing, multithreaded).
Result CreateDevice(const char* backend, PresentParameters* params, IDevice** device);

// ---- Format and state facts shared by the backends ---------------------------------------------------

enum class FormatKind : uint8_t { Unknown, Color, Compressed, Depth, Index, VertexData, Null };

struct FormatInfo {
    FormatKind kind;
    uint8_t blockBytes;   // bytes per pixel, or per block of a compressed format
    uint8_t blockWidth;   // pixels per block across (4 for compressed formats, else 1)
    uint8_t blockHeight;  // pixels per block down
    uint8_t depthBits;
    uint8_t stencilBits;
    bool lockable;  // depth formats: whether their surfaces can be locked
};

FormatInfo DescribeFormat(Format format);
// Bytes of one row of blocks and number of block rows of a width × height image.
uint32_t FormatPitch(Format format, uint32_t width);
uint32_t FormatRows(Format format, uint32_t height);

// Values of a freshly created or reset device.
uint32_t DefaultRenderState(RenderState state, bool autoDepthStencil);
uint32_t DefaultSamplerState(SamplerState state);
uint32_t DefaultTextureStageState(uint32_t stage, TextureStageState state);
bool IsRenderState(uint32_t state);
bool IsSamplerState(uint32_t state);
bool IsTextureStageState(uint32_t state);

// Number of 32-bit words of a shader token stream up to and including its end token, or 0 when the
// stream is not a vertex (isPixel false) or pixel shader, or does not end within maxTokens.
uint32_t ShaderTokenCount(const uint32_t* tokens, uint32_t maxTokens, bool isPixel);

// Vertices (or indices) a draw of primitiveCount primitives reads; 0 for an unknown primitive type.
uint64_t VertexCountForPrimitives(PrimitiveType type, uint32_t primitiveCount);

}  // namespace compat::gfx
