// Classes of the recording backend (see recording.h for what the backend does).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "compat/gfx/recording.h"

namespace compat::gfx::recording {

// One line of the backend's reports, to the sink SetRecordingLogSink gave (stderr without one).
void ReportLine(const std::string& line);

class Device;
class System;

// Cache slots of sampler numbers: pixel samplers 0-15 keep their number, the displacement-map
// sampler is slot 16 and the vertex-texture samplers 257-260 are slots 17-20.
constexpr uint32_t kSamplerSlotCount = 21;
// -1 for a number that names no sampler.
int SamplerSlot(uint32_t sampler);

// The reference-counted part of every object. An object handed out to the caller counts its
// references (refs) and, while bound to its device, its bindings. Sub-objects (the surfaces of a
// texture, the back buffers of a swap chain) count on their container. Standalone objects are
// deleted when both counts reach 0; objects owned by the device (implicit swap chain, automatic
// depth buffer) live until the device replaces them. Counts are changed under the device's lock.
class Node {
  public:
    enum class Lifetime : uint8_t { Standalone, Contained, DeviceOwned };

    Node(Device& device, Lifetime lifetime, Node* container)
        : device_(device), lifetime_(lifetime), container_(container) {}
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    Device& device() const { return device_; }
    Lifetime lifetime() const { return lifetime_; }
    Node& Root() { return container_ != nullptr ? container_->Root() : *this; }

    uint32_t Retain();
    uint32_t Drop();
    Result HandOutDevice(IDevice** device);

    uint32_t refs = 0;
    uint32_t bindings = 0;
    uint64_t videoBytes = 0;   // charged against the device's video-memory budget
    bool blocksReset = false;  // Reset fails while the caller holds a reference
    // Counts the caller's writes to the data (unlocks, dirty regions, copies into it), on the root, so
    // that a backend keeping its own copy sees when to refresh it. Buffers also keep the byte range
    // locked since the backend last took it.
    uint64_t generation = 0;
    uint32_t dirtyLow = UINT32_MAX;
    uint32_t dirtyHigh = 0;
    void Written() { ++Root().generation; }

  private:
    Device& device_;
    Lifetime lifetime_;
    Node* container_;
};

template <class I>
class Counted : public I, public Node {
  public:
    Counted(Device& device, Lifetime lifetime, Node* container = nullptr)
        : Node(device, lifetime, container) {}
    uint32_t AddRef() override { return Retain(); }
    uint32_t Release() override { return Drop(); }
};

struct SurfaceSpec {
    Format format;
    uint32_t width;
    uint32_t height;
    uint32_t usage;
    Pool pool;
    MultisampleType multiSample;
    uint32_t multiSampleQuality;
    bool lockable;
};

// Pixel storage of one surface, allocated zero-filled on first use.
class Surface final : public Counted<ISurface> {
  public:
    Surface(Device& device, Lifetime lifetime, Node* container, const SurfaceSpec& spec);

    Result GetDevice(IDevice** device) override { return HandOutDevice(device); }
    ResourceType GetType() override { return ResourceType::Surface; }
    Result GetDesc(SurfaceDesc* desc) override;
    Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) override;
    Result UnlockRect() override;

    const SurfaceSpec& spec() const { return spec_; }
    // Lock and unlock without recording, for the containers' own lock calls.
    Result Lock(LockedRect* locked, const Rect* rect);
    Result Unlock();
    uint8_t* Bytes();
    // Whether the pixels may be other than zeros (storage made, or a fill owed).
    bool HasBytes() const { return !bytes_.empty() || owedFill_; }
    // Owes a fill of every pixel with `argb` (a format of 4 bytes a pixel), made when the pixels are next
    // handed out: a whole target cleared, copied whole and cleared again each frame then costs nothing while
    // nobody reads it (draws write no pixels here). A locked surface is filled at once.
    void OweFill(uint32_t argb);
    // Whether a fill is owed, and its colour.
    bool OwesFill(uint32_t* argb) const {
        if (owedFill_) *argb = fill_;
        return owedFill_;
    }
    // Exchanges the pixels with a buffer (presenting without copying).
    void SwapBytes(std::vector<uint8_t>& other) {
        MakeOwedCopy();
        MakeOwedFill();
        bytes_.swap(other);
    }
    // Owes into a copy of the pixels as they are now. The copy is made only when the pixels are next
    // handed out (they may be changed then) or when MakeOwedCopy is called, so that a present that keeps
    // the back buffer costs nothing while nobody draws into it or reads what was shown. The owner of into
    // keeps it alive, and calls MakeOwedCopy before it reads into, and DropOwedCopy before it lets go.
    // A locked surface is copied at once: its holder writes through the address it was given.
    void OweCopy(std::vector<uint8_t>* into) {
        owedCopy_ = into;
        if (locked_) MakeOwedCopy();
    }
    void MakeOwedCopy();
    void DropOwedCopy(const std::vector<uint8_t>* into) {
        if (owedCopy_ == into) owedCopy_ = nullptr;
    }
    // The row length: the format's, plus the device's padding when the surface was made.
    uint32_t Pitch() const { return FormatPitch(spec_.format, spec_.width) + padding_; }
    uint64_t ByteSize() const { return uint64_t{Pitch()} * FormatRows(spec_.format, spec_.height); }
    bool IsRenderTarget() const { return (spec_.usage & kUsageRenderTarget) != 0; }
    bool IsDepthStencil() const { return (spec_.usage & kUsageDepthStencil) != 0; }

  private:
    SurfaceSpec spec_;
    uint32_t padding_ = 0;
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t>* owedCopy_ = nullptr;  // see OweCopy
    bool locked_ = false;
    bool owedFill_ = false;  // see OweFill
    uint32_t fill_ = 0;
    void MakeOwedFill();
};

struct VolumeSpec {
    Format format;
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t usage;
    Pool pool;
    bool lockable;
};

class Volume final : public Counted<IVolume> {
  public:
    Volume(Device& device, Node* container, const VolumeSpec& spec)
        : Counted(device, Lifetime::Contained, container), spec_(spec) {}

    Result GetDevice(IDevice** device) override { return HandOutDevice(device); }
    Result GetDesc(VolumeDesc* desc) override;
    Result LockBox(LockedBox* locked, const Box* box, uint32_t flags) override;
    Result UnlockBox() override;

    const VolumeSpec& spec() const { return spec_; }
    Result Lock(LockedBox* locked, const Box* box);
    Result Unlock();
    uint8_t* Bytes();
    uint32_t RowPitch() const { return FormatPitch(spec_.format, spec_.width); }
    uint64_t SlicePitch() const { return uint64_t{RowPitch()} * FormatRows(spec_.format, spec_.height); }
    uint64_t ByteSize() const { return SlicePitch() * spec_.depth; }

  private:
    VolumeSpec spec_;
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t>* owedCopy_ = nullptr;  // see OweCopy
    bool locked_ = false;
};

struct TextureSpec {
    Format format;
    uint32_t usage;
    Pool pool;
    uint32_t levels;  // the levels that exist (1 with automatic mip generation)
};

// What the three texture kinds share: levels, LOD and automatic mip generation.
template <class I>
class TextureCommon : public Counted<I> {
  public:
    TextureCommon(Device& device, ResourceType type, const TextureSpec& spec)
        : Counted<I>(device, Node::Lifetime::Standalone), type_(type), spec_(spec) {}

    Result GetDevice(IDevice** device) override { return this->HandOutDevice(device); }
    ResourceType GetType() override { return type_; }
    uint32_t GetLevelCount() override { return spec_.levels; }
    uint32_t SetLOD(uint32_t lod) override;
    uint32_t GetLOD() override { return lod_; }
    Result SetAutoGenFilterType(uint32_t filter) override;
    uint32_t GetAutoGenFilterType() override { return autoGenFilter_; }
    void GenerateMipSubLevels() override;

    const TextureSpec& spec() const { return spec_; }

  private:
    ResourceType type_;
    TextureSpec spec_;
    uint32_t lod_ = 0;
    uint32_t autoGenFilter_ = kTexFilterLinear;
};

class Texture final : public TextureCommon<ITexture> {
  public:
    Texture(Device& device, uint32_t width, uint32_t height, const TextureSpec& spec);

    Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) override;
    Result GetSurfaceLevel(uint32_t level, ISurface** surface) override;
    Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) override;
    Result UnlockRect(uint32_t level) override;
    Result AddDirtyRect(const Rect* rect) override;

    Surface* Level(uint32_t level) { return level < levels_.size() ? levels_[level].get() : nullptr; }

  private:
    std::vector<std::unique_ptr<Surface>> levels_;
};

class CubeTexture final : public TextureCommon<ICubeTexture> {
  public:
    CubeTexture(Device& device, uint32_t edge, const TextureSpec& spec);

    Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) override;
    Result GetCubeMapSurface(CubeFace face, uint32_t level, ISurface** surface) override;
    Result LockRect(CubeFace face, uint32_t level, LockedRect* locked, const Rect* rect,
                    uint32_t flags) override;
    Result UnlockRect(CubeFace face, uint32_t level) override;
    Result AddDirtyRect(CubeFace face, const Rect* rect) override;

    Surface* Face(CubeFace face, uint32_t level);

  private:
    std::vector<std::unique_ptr<Surface>> faces_;  // level-major: level * 6 + face
};

class VolumeTexture final : public TextureCommon<IVolumeTexture> {
  public:
    VolumeTexture(Device& device, uint32_t width, uint32_t height, uint32_t depth, const TextureSpec& spec);

    Result GetLevelDesc(uint32_t level, VolumeDesc* desc) override;
    Result GetVolumeLevel(uint32_t level, IVolume** volume) override;
    Result LockBox(uint32_t level, LockedBox* locked, const Box* box, uint32_t flags) override;
    Result UnlockBox(uint32_t level) override;
    Result AddDirtyBox(const Box* box) override;

    Volume* Level(uint32_t level) { return level < levels_.size() ? levels_[level].get() : nullptr; }

  private:
    std::vector<std::unique_ptr<Volume>> levels_;
};

// Bytes of a vertex or index buffer; locks may nest.
class BufferData {
  public:
    explicit BufferData(uint32_t length) : bytes_(length) {}
    Result Lock(uint32_t offset, uint32_t size, void** data);
    Result Unlock();
    uint8_t* Bytes() { return bytes_.data(); }

  private:
    std::vector<uint8_t> bytes_;
    uint32_t locks_ = 0;
};

class VertexBuffer final : public Counted<IVertexBuffer> {
  public:
    VertexBuffer(Device& device, const VertexBufferDesc& desc)
        : Counted(device, Lifetime::Standalone), desc_(desc), data_(desc.size) {}

    Result GetDevice(IDevice** device) override { return HandOutDevice(device); }
    ResourceType GetType() override { return ResourceType::VertexBuffer; }
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override;
    Result Unlock() override;
    Result GetDesc(VertexBufferDesc* desc) override;

    uint8_t* Bytes() { return data_.Bytes(); }
    const VertexBufferDesc& desc() const { return desc_; }

  private:
    VertexBufferDesc desc_;
    BufferData data_;
};

class IndexBuffer final : public Counted<IIndexBuffer> {
  public:
    IndexBuffer(Device& device, const IndexBufferDesc& desc)
        : Counted(device, Lifetime::Standalone), desc_(desc), data_(desc.size) {}

    Result GetDevice(IDevice** device) override { return HandOutDevice(device); }
    ResourceType GetType() override { return ResourceType::IndexBuffer; }
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override;
    Result Unlock() override;
    Result GetDesc(IndexBufferDesc* desc) override;

    uint8_t* Bytes() { return data_.Bytes(); }
    const IndexBufferDesc& desc() const { return desc_; }

  private:
    IndexBufferDesc desc_;
    BufferData data_;
};

class VertexDeclaration final : public Counted<IVertexDeclaration> {
  public:
    VertexDeclaration(Device& device, std::vector<VertexElement> elements)
        : Counted(device, Lifetime::Standalone), elements_(std::move(elements)) {}

    Result GetDevice(IDevice** device) override { return HandOutDevice(device); }
    Result GetDeclaration(VertexElement* elements, uint32_t* count) override;

    const std::vector<VertexElement>& elements() const { return elements_; }

  private:
    std::vector<VertexElement> elements_;  // the end marker included
};

// A shader keeps the token stream it was created from.
template <class I>
class Shader final : public Counted<I> {
  public:
    Shader(Device& device, const uint32_t* tokens, uint32_t count)
        : Counted<I>(device, Node::Lifetime::Standalone), tokens_(tokens, tokens + count) {}

    Result GetDevice(IDevice** device) override { return this->HandOutDevice(device); }
    Result GetFunction(void* data, uint32_t* size) override;

    const std::vector<uint32_t>& tokens() const { return tokens_; }

  private:
    std::vector<uint32_t> tokens_;
};
using VertexShader = Shader<IVertexShader>;
using PixelShader = Shader<IPixelShader>;

class Query final : public Counted<IQuery> {
  public:
    Query(Device& device, QueryType type) : Counted(device, Lifetime::Standalone), type_(type) {}

    Result GetDevice(IDevice** device) override { return HandOutDevice(device); }
    QueryType GetType() override { return type_; }
    uint32_t GetDataSize() override { return DataSize(type_); }
    Result Issue(uint32_t flags) override;
    Result GetData(void* data, uint32_t size, uint32_t flags) override;

    static bool Supported(QueryType type) { return DataSize(type) != 0; }

  private:
    enum class State : uint8_t { Signaled, Building, Issued };
    static uint32_t DataSize(QueryType type);

    QueryType type_;
    State state_ = State::Signaled;
    uint32_t pendingPolls_ = 0;
    uint64_t timestamp_ = 0;
};

// State blocks are kept as recorded calls: capturing and applying change no device state.
class StateBlock final : public Counted<IStateBlock> {
  public:
    explicit StateBlock(Device& device) : Counted(device, Lifetime::Standalone) { blocksReset = true; }

    Result GetDevice(IDevice** device) override { return HandOutDevice(device); }
    Result Capture() override;
    Result Apply() override;
};

class SwapChain final : public Counted<ISwapChain> {
  public:
    SwapChain(Device& device, Lifetime lifetime, const PresentParameters& params);
    ~SwapChain() override;

    Result Present(const Rect* source, const Rect* dest, void* destWindow, const void* dirtyRegion,
                   uint32_t flags) override;
    Result GetFrontBufferData(ISurface* dest) override;
    Result GetBackBuffer(uint32_t index, BackBufferType type, ISurface** surface) override;
    Result GetRasterStatus(RasterStatus* status) override;
    Result GetDisplayMode(DisplayMode* mode) override;
    Result GetDevice(IDevice** device) override { return HandOutDevice(device); }
    Result GetPresentParameters(PresentParameters* params) override;

    const PresentParameters& params() const { return params_; }
    Surface* BackBuffer(uint32_t index) {
        return index < backBuffers_.size() ? backBuffers_[index].get() : nullptr;
    }
    // The unrecorded work of the public operations, shared with the device's own forms.
    Result DoPresent(const Rect* source, const Rect* dest);
    Result DoGetFrontBufferData(ISurface* dest);
    Result DoGetBackBuffer(uint32_t index, ISurface** surface);
    Result DoGetDisplayMode(DisplayMode* mode);

    GammaRamp gamma{};

  private:
    PresentParameters params_;
    std::vector<std::unique_ptr<Surface>> backBuffers_;
    // What the last Present showed. After a copying present the back buffer owes it its copy: read it
    // only after FrontBytes.
    std::vector<uint8_t> front_;
    const std::vector<uint8_t>& FrontBytes();
};

struct FormatOverride {
    bool supported;
    uint32_t usages;
};

class System final : public RecordingSystem {
  public:
    System();

    uint32_t AddRef() override;
    uint32_t Release() override;

    const char* BackendName() override { return "recording"; }
    uint32_t GetAdapterCount() override;
    Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* identifier) override;
    uint32_t GetAdapterModeCount(uint32_t adapter, Format format) override;
    Result EnumAdapterModes(uint32_t adapter, Format format, uint32_t index, DisplayMode* mode) override;
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) override;
    Result GetAdapterMonitorRect(uint32_t adapter, Rect* rect) override;
    Result CheckDeviceType(uint32_t adapter, DeviceType type, Format displayFormat, Format backBufferFormat,
                           bool windowed) override;
    Result CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat, uint32_t usage,
                             ResourceType resourceType, Format checkFormat) override;
    Result CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format surfaceFormat, bool windowed,
                                      MultisampleType multiSample, uint32_t* qualityLevels) override;
    Result CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapterFormat,
                                  Format renderTargetFormat, Format depthStencilFormat) override;
    Result CheckDeviceFormatConversion(uint32_t adapter, DeviceType type, Format sourceFormat,
                                       Format targetFormat) override;
    Result GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) override;
    Result CreateDevice(uint32_t adapter, DeviceType type, void* focusWindow, uint32_t behaviorFlags,
                        PresentParameters* params, IDevice** device) override;

    CallLog& Log() override { return log_; }
    void SetAdapters(std::vector<AdapterConfig> adapters) override;
    void SetCaps(const Caps& caps) override;
    void SetFormatSupport(Format format, bool supported, uint32_t usages) override;
    void FailNextCreateDevice(Result result) override;

    // Checks and completes presentation parameters for a device on the adapter (creation and Reset).
    Result ValidatePresentParameters(uint32_t adapter, PresentParameters& params);
    // Whether the format can be used with the usages on a resource of the type.
    bool Supports(Format format, uint32_t usage, ResourceType type);
    bool SupportsMultisample(Format format, MultisampleType multiSample);
    Caps CapsOf(uint32_t adapter);
    DisplayMode DesktopOf(uint32_t adapter);

  private:
    ~System() = default;
    void Record(Call&& call) {
        if (log_.Enabled()) log_.Add(std::move(call));
    }
    void Record(Call& call) { Record(std::move(call)); }

    std::recursive_mutex mutex_;
    std::atomic<uint32_t> refs_{1};
    CallLog log_;
    std::vector<AdapterConfig> adapters_;
    Caps caps_;
    std::map<Format, FormatOverride> formats_;
    Result nextCreateFailure_ = kOk;

  public:
    uint32_t losePresentAt = 0;  // from the environment script: the device's present that reports a loss
    bool writeConstantValues = false;  // from the environment script: written scenes show constant values
    bool writeVertexBytes = false;  // from the environment script: written scenes show user-memory vertices
    // From the environment script: the scenes whose calls are written out, each to its own file.
    std::map<uint32_t, std::string> scenesToWrite;
};

template <class I>
struct Binding {
    I* object = nullptr;
    Node* node = nullptr;
};

struct StreamSource {
    Binding<IVertexBuffer> buffer;
    uint32_t offset = 0;
    uint32_t stride = 0;
    uint32_t frequency = 1;
};

struct LightSlot {
    Light light;
    bool enabled;
};

// Everything Get... reads back; the bound objects hold bindings on their nodes.
struct DeviceState {
    uint32_t renderStates[kRenderStateCount];
    uint32_t samplerStates[kSamplerSlotCount][kSamplerStateCount];
    uint32_t stageStates[kMaxTextureStages][kTextureStageStateCount];
    Binding<IBaseTexture> textures[kSamplerSlotCount];
    StreamSource streams[16];
    Binding<IIndexBuffer> indices;
    Binding<IVertexDeclaration> declaration;
    uint32_t fvf;
    Binding<IVertexShader> vertexShader;
    Binding<IPixelShader> pixelShader;
    float vertexFloats[kVertexShaderFloatConstants][4];
    float pixelFloats[kPixelShaderFloatConstants][4];
    int32_t vertexInts[kShaderIntConstants][4];
    int32_t pixelInts[kShaderIntConstants][4];
    int32_t vertexBools[kShaderBoolConstants];
    int32_t pixelBools[kShaderBoolConstants];
    Binding<ISurface> renderTargets[4];
    Binding<ISurface> depthStencil;
    Viewport viewport;
    Rect scissor;
    std::vector<Matrix> transforms;
    Material material;
    std::map<uint32_t, LightSlot> lights;
    float clipPlanes[6][4];
    ClipStatus clipStatus;
    std::map<uint32_t, std::array<PaletteEntry, kPaletteEntryCount>> palettes;
    uint32_t currentPalette;
    float nPatchSegments;
    bool softwareVertexProcessing;
};

// What a backend built over this device learns of its objects: an object is going away, the caller is
// about to read or write an object's data through a lock (a backend that draws into it brings the data
// up to date first), or a texture's levels are to be made again from its level 0 (GenerateMipSubLevels:
// a backend that draws into it makes them from what it drew, not from this device's copy). Called under
// the device's lock.
class Observer {
  public:
    virtual void NodeDestroyed(Node& node) = 0;
    virtual void BeforeLock(Node& node) = 0;
    virtual void MipLevelsWanted(Node& texture) = 0;
    // The device's last object is gone; the device itself goes next.
    virtual void DeviceDestroyed() = 0;

  protected:
    ~Observer() = default;
};

class Device final : public RecordingDevice {
  public:
    Device(System& system, uint32_t adapter, DeviceType type, void* focusWindow, uint32_t behaviorFlags,
           const PresentParameters& params);

    uint32_t AddRef() override;
    uint32_t Release() override;

    Result TestCooperativeLevel() override;
    uint32_t GetAvailableTextureMem() override;
    Result EvictManagedResources() override;
    Result GetSystem(ISystem** system) override;
    Result GetDeviceCaps(Caps* caps) override;
    Result GetDisplayMode(uint32_t swapChain, DisplayMode* mode) override;
    Result GetCreationParameters(DeviceCreationParameters* params) override;
    Result SetCursorProperties(uint32_t hotSpotX, uint32_t hotSpotY, ISurface* bitmap) override;
    void SetCursorPosition(int32_t x, int32_t y, uint32_t flags) override;
    bool ShowCursor(bool show) override;
    Result CreateAdditionalSwapChain(PresentParameters* params, ISwapChain** swapChain) override;
    Result GetSwapChain(uint32_t index, ISwapChain** swapChain) override;
    uint32_t GetNumberOfSwapChains() override;
    Result Reset(PresentParameters* params) override;
    Result Present(const Rect* source, const Rect* dest, void* destWindow, const void* dirtyRegion) override;
    Result GetBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType type,
                         ISurface** surface) override;
    Result GetRasterStatus(uint32_t swapChain, RasterStatus* status) override;
    Result SetDialogBoxMode(bool enable) override;
    void SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp) override;
    void GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) override;

    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                         Pool pool, ITexture** texture, void* sharedHandle) override;
    Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                               uint32_t usage, Format format, Pool pool, IVolumeTexture** texture,
                               void* sharedHandle) override;
    Result CreateCubeTexture(uint32_t edgeLength, uint32_t levels, uint32_t usage, Format format, Pool pool,
                             ICubeTexture** texture, void* sharedHandle) override;
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                              IVertexBuffer** buffer, void* sharedHandle) override;
    Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IIndexBuffer** buffer,
                             void* sharedHandle) override;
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
    Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                       ISurface** surface, void* sharedHandle) override;

    Result SetRenderTarget(uint32_t index, ISurface* surface) override;
    Result GetRenderTarget(uint32_t index, ISurface** surface) override;
    Result SetDepthStencilSurface(ISurface* surface) override;
    Result GetDepthStencilSurface(ISurface** surface) override;
    Result BeginScene() override;
    Result EndScene() override;
    Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                 uint32_t stencil) override;
    Result SetTransform(TransformState state, const Matrix* matrix) override;
    Result GetTransform(TransformState state, Matrix* matrix) override;
    Result MultiplyTransform(TransformState state, const Matrix* matrix) override;
    Result SetViewport(const Viewport* viewport) override;
    Result GetViewport(Viewport* viewport) override;
    Result SetMaterial(const Material* material) override;
    Result GetMaterial(Material* material) override;
    Result SetLight(uint32_t index, const Light* light) override;
    Result GetLight(uint32_t index, Light* light) override;
    Result LightEnable(uint32_t index, bool enable) override;
    Result GetLightEnable(uint32_t index, bool* enable) override;
    Result SetClipPlane(uint32_t index, const float* plane) override;
    Result GetClipPlane(uint32_t index, float* plane) override;
    Result SetRenderState(RenderState state, uint32_t value) override;
    Result GetRenderState(RenderState state, uint32_t* value) override;
    Result CreateStateBlock(StateBlockType type, IStateBlock** block) override;
    Result BeginStateBlock() override;
    Result EndStateBlock(IStateBlock** block) override;
    Result SetClipStatus(const ClipStatus* status) override;
    Result GetClipStatus(ClipStatus* status) override;
    Result GetTexture(uint32_t sampler, IBaseTexture** texture) override;
    Result SetTexture(uint32_t sampler, IBaseTexture* texture) override;
    Result GetTextureStageState(uint32_t stage, TextureStageState type, uint32_t* value) override;
    Result SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) override;
    Result GetSamplerState(uint32_t sampler, SamplerState type, uint32_t* value) override;
    Result SetSamplerState(uint32_t sampler, SamplerState type, uint32_t value) override;
    Result ValidateDevice(uint32_t* passes) override;
    Result SetPaletteEntries(uint32_t palette, const PaletteEntry* entries) override;
    Result GetPaletteEntries(uint32_t palette, PaletteEntry* entries) override;
    Result SetCurrentTexturePalette(uint32_t palette) override;
    Result GetCurrentTexturePalette(uint32_t* palette) override;
    Result SetScissorRect(const Rect* rect) override;
    Result GetScissorRect(Rect* rect) override;
    Result SetSoftwareVertexProcessing(bool software) override;
    bool GetSoftwareVertexProcessing() override;
    Result SetNPatchMode(float segments) override;
    float GetNPatchMode() override;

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
    Result CreateVertexDeclaration(const VertexElement* elements, IVertexDeclaration** declaration) override;
    Result SetVertexDeclaration(IVertexDeclaration* declaration) override;
    Result GetVertexDeclaration(IVertexDeclaration** declaration) override;
    Result SetFVF(uint32_t fvf) override;
    Result GetFVF(uint32_t* fvf) override;
    Result CreateVertexShader(const uint32_t* tokens, uint32_t tokenCount, IVertexShader** shader) override;
    Result SetVertexShader(IVertexShader* shader) override;
    Result GetVertexShader(IVertexShader** shader) override;
    Result SetVertexShaderConstantF(uint32_t startRegister, const float* data,
                                    uint32_t vector4fCount) override;
    Result GetVertexShaderConstantF(uint32_t startRegister, float* data, uint32_t vector4fCount) override;
    Result SetVertexShaderConstantI(uint32_t startRegister, const int32_t* data,
                                    uint32_t vector4iCount) override;
    Result GetVertexShaderConstantI(uint32_t startRegister, int32_t* data, uint32_t vector4iCount) override;
    Result SetVertexShaderConstantB(uint32_t startRegister, const int32_t* data, uint32_t boolCount) override;
    Result GetVertexShaderConstantB(uint32_t startRegister, int32_t* data, uint32_t boolCount) override;
    Result SetStreamSource(uint32_t stream, IVertexBuffer* buffer, uint32_t offset, uint32_t stride) override;
    Result GetStreamSource(uint32_t stream, IVertexBuffer** buffer, uint32_t* offset,
                           uint32_t* stride) override;
    Result SetStreamSourceFreq(uint32_t stream, uint32_t setting) override;
    Result GetStreamSourceFreq(uint32_t stream, uint32_t* setting) override;
    Result SetIndices(IIndexBuffer* indices) override;
    Result GetIndices(IIndexBuffer** indices) override;
    Result CreatePixelShader(const uint32_t* tokens, uint32_t tokenCount, IPixelShader** shader) override;
    Result SetPixelShader(IPixelShader* shader) override;
    Result GetPixelShader(IPixelShader** shader) override;
    Result SetPixelShaderConstantF(uint32_t startRegister, const float* data,
                                   uint32_t vector4fCount) override;
    Result GetPixelShaderConstantF(uint32_t startRegister, float* data, uint32_t vector4fCount) override;
    Result SetPixelShaderConstantI(uint32_t startRegister, const int32_t* data,
                                   uint32_t vector4iCount) override;
    Result GetPixelShaderConstantI(uint32_t startRegister, int32_t* data, uint32_t vector4iCount) override;
    Result SetPixelShaderConstantB(uint32_t startRegister, const int32_t* data, uint32_t boolCount) override;
    Result GetPixelShaderConstantB(uint32_t startRegister, int32_t* data, uint32_t boolCount) override;
    Result DrawRectPatch(uint32_t handle, const float* numSegments, const RectPatchInfo* info) override;
    Result DrawTriPatch(uint32_t handle, const float* numSegments, const TriPatchInfo* info) override;
    Result DeletePatch(uint32_t handle) override;
    Result CreateQuery(QueryType type, IQuery** query) override;

    CallLog& Log() override { return log_; }
    void SetLossState(LossState state) override;
    LossState GetLossState() override;
    void FailNextReset(Result result) override;
    void FailNextCreate(Result result) override;
    void ScriptPresentResults(std::vector<Result> results) override;
    void ScriptCooperativeLevels(std::vector<Result> results) override;
    void FailCalls(CallId id, Result result) override;
    void LosePresentAt(uint32_t present) { losePresentAt_ = present; }
    // The written scenes show the floats that each shader-constant call uploads after its line.
    void WriteConstantValues(bool on) { writeConstantValues_ = on; }
    // The written scenes show the bytes that each user-memory draw reads after its line.
    void WriteVertexBytes(bool on) { writeVertexBytes_ = on; }
    // At the scene's EndScene (1 for the first), the calls since the EndScene before are written to the
    // file, one a line. Several scenes may be asked for, each with its own file.
    void WriteSceneAt(uint32_t scene, const std::string& path) {
        if (scene == 0) return;
        scenesToWrite_[scene] = path;
        lastSceneToWrite_ = std::max(lastSceneToWrite_, scene);
    }
    void SetVideoMemoryBudget(uint64_t bytes) override;
    void SetPitchPadding(uint32_t bytes) override;
    uint32_t PitchPadding() const { return pitchPadding_; }
    uint64_t VideoMemoryUsed() override;
    void SetOcclusionPixels(uint32_t pixels) override;
    void SetQueryLatency(uint32_t polls) override;

    // ---- Used by a backend built over this device ----
    // The device the objects hand out (GetDevice) instead of this one, and the observer of the objects.
    void SetOuter(IDevice* outer, Observer* observer) {
        outer_ = outer;
        observer_ = observer;
    }
    // Whether Clear, ColorFill and Present touch pixels here (off when another backend draws them).
    void SetPixelWork(bool enabled) { pixelWork_ = enabled; }
    const DeviceState& State() const { return state_; }
    SwapChain* ImplicitSwapChain() { return swapChain_.get(); }
    Surface* AutoDepthStencil() { return autoDepthStencil_.get(); }
    IDevice* Outer() { return outer_ != nullptr ? outer_ : this; }
    Observer* GetObserver() { return observer_; }
    bool PixelWork() const { return pixelWork_; }

    // ---- Used by the objects ----
    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock<std::recursive_mutex>(mutex_); }
    // Calls are kept while the log is on, and up to the scene the environment script asks to be written.
    bool Recording() const { return log_.Enabled() || scenesEnded_ < lastSceneToWrite_; }
    void Record(Call&& call) { log_.Add(std::move(call)); }
    void Record(Call& call) { log_.Add(std::move(call)); }
    uint32_t RetainNode(Node& node);
    uint32_t DropNode(Node& node);
    bool Lost() const { return loss_ != LossState::Operational; }
    bool InScene() const { return inScene_; }
    DisplayMode DesktopMode() { return system_.DesktopOf(adapter_); }
    uint32_t OcclusionPixels() const { return occlusionPixels_; }
    uint32_t QueryLatency() const { return queryLatency_; }
    uint64_t NextTimestamp() { return timestamp_ += 1000; }
    // The failure switched on for a kind of call, or kOk.
    Result Injected(CallId id) const;
    // The recording object behind an interface pointer, when it is one of this device's.
    template <class T, class I>
    T* Resolve(I* object) {
        T* resolved = dynamic_cast<T*>(object);
        return resolved != nullptr && &resolved->device() == this ? resolved : nullptr;
    }

  private:
    ~Device();

    void CreateImplicitObjects(const PresentParameters& params);
    void DestroyImplicitObjects();
    void ResetState();
    void UnbindAll();
    template <class I>
    void Rebind(Binding<I>& slot, I* object, Node* node);
    void Unbind(Node* node);
    void DestroyNode(Node& node);
    template <class T>
    Result HandOut(T* object, T** out);
    template <class T>
    Result Adopt(T* object, uint64_t videoBytes, bool blocksReset, T** out);
    Result CheckCreate(CallId id, Pool pool, uint64_t videoBytes);
    Result TextureCreationCheck(uint32_t usage, Format format, Pool pool, ResourceType type);
    Result CheckDraw(CallId id, PrimitiveType type, uint32_t primitiveCount);
    Result ShaderConstants(CallId id, uint32_t start, const void* data, uint32_t count, void* file,
                           uint32_t limit, size_t registerBytes, bool set);
    void ClearSurface(Surface& surface, uint32_t count, const Rect* rects, uint32_t color);
    SwapChain* SwapChainAt(uint32_t index);

    System& system_;
    const uint32_t adapter_;
    const DeviceType type_;
    void* const focusWindow_;
    const uint32_t behaviorFlags_;
    Caps caps_;

    std::recursive_mutex mutex_;
    std::atomic<uint32_t> refs_{1};
    CallLog log_;
    std::unique_ptr<SwapChain> swapChain_;
    std::unique_ptr<Surface> autoDepthStencil_;
    DeviceState state_{};
    uint32_t resetBlockers_ = 0;  // caller-held objects that keep Reset from succeeding
    bool inScene_ = false;
    uint32_t outsideSceneReported_ = 0;  // one bit per draw call already reported outside a scene
    bool recordingStateBlock_ = false;
    bool cursorShown_ = false;
    LossState loss_ = LossState::Operational;
    Result nextResetFailure_ = kOk;
    Result nextCreateFailure_ = kOk;
    std::deque<Result> presentScript_;
    uint32_t presents_ = 0;
    uint32_t losePresentAt_ = 0;
    void WriteSceneCalls();
    std::map<uint32_t, std::string> scenesToWrite_;
    uint32_t lastSceneToWrite_ = 0;
    bool writeConstantValues_ = false;
    bool writeVertexBytes_ = false;
    // With writeVertexBytes_: the vertices each indexed draw of the current scene read from stream 0, by
    // the draw's place in the log.
    std::map<size_t, std::vector<uint8_t>> indexedVertexBytes_;
    uint32_t scenesEnded_ = 0;  // scenes ended, and where the current scene's calls start
    size_t sceneStart_ = 0;
    std::deque<Result> cooperativeScript_;
    std::array<Result, kRecordedCallCount> callFailures_{};
    uint64_t budget_ = uint64_t{256} << 20;
    uint32_t pitchPadding_ = 0;
    uint64_t videoUsed_ = 0;
    uint32_t occlusionPixels_ = 0;
    uint32_t queryLatency_ = 0;
    uint64_t timestamp_ = 0;
    IDevice* outer_ = nullptr;
    Observer* observer_ = nullptr;
    bool pixelWork_ = true;
};

}  // namespace compat::gfx::recording
