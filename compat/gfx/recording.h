// The recording backend: a device without a display that keeps every call it receives, in order,
// with its arguments, and answers creations with objects that hold their data.
//
// What is recorded: every device call and every resource call that reads or changes device data
// (locks, unlocks, dirty regions, mip generation, query issues and reads, state-block captures and
// applies, swap-chain presents and reads), each as a Call with its arguments in parameter order.
// Reference counting and plain descriptions (AddRef, Release, GetDevice, GetDesc, GetLevelDesc,
// GetLevelCount, GetType, GetDataSize, GetDeclaration, GetFunction, GetPresentParameters) are not.
// Argument encoding: enumerations, flags and bools as U32, signed values as I32, floats as F32,
// objects and handles by identity (Object), records and data blocks by value (Bytes), absent
// pointers as Null. Output parameters are not recorded.
//
// The device keeps its state (Get... returns what Set... stored, defaults after creation and Reset),
// enforces the rules a renderer can trip over (draws only inside a scene, Reset only after the
// default-pool resources and implicit-surface references are released, locks only on lockable
// surfaces), writes Clear and ColorFill colours into 32-bit ARGB targets and copies surface data in
// StretchRect, GetRenderTargetData, UpdateSurface, UpdateTexture and Present (front-buffer reads of a
// back buffer in another format read zeros). It draws nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "compat/gfx/gfx.h"

namespace compat::gfx {

// Every recorded call, named after the operation (resource and swap-chain operations carry their
// interface in the name).
#define COMPAT_GFX_RECORDED_CALLS(X) \
    X(TestCooperativeLevel)          \
    X(GetAvailableTextureMem)        \
    X(EvictManagedResources)         \
    X(GetSystem)                     \
    X(GetDeviceCaps)                 \
    X(GetDisplayMode)                \
    X(GetCreationParameters)         \
    X(SetCursorProperties)           \
    X(SetCursorPosition)             \
    X(ShowCursor)                    \
    X(CreateAdditionalSwapChain)     \
    X(GetSwapChain)                  \
    X(GetNumberOfSwapChains)         \
    X(Reset)                         \
    X(Present)                       \
    X(GetBackBuffer)                 \
    X(GetRasterStatus)               \
    X(SetDialogBoxMode)              \
    X(SetGammaRamp)                  \
    X(GetGammaRamp)                  \
    X(CreateTexture)                 \
    X(CreateVolumeTexture)           \
    X(CreateCubeTexture)             \
    X(CreateVertexBuffer)            \
    X(CreateIndexBuffer)             \
    X(CreateRenderTarget)            \
    X(CreateDepthStencilSurface)     \
    X(UpdateSurface)                 \
    X(UpdateTexture)                 \
    X(GetRenderTargetData)           \
    X(GetFrontBufferData)            \
    X(StretchRect)                   \
    X(ColorFill)                     \
    X(CreateOffscreenPlainSurface)   \
    X(SetRenderTarget)               \
    X(GetRenderTarget)               \
    X(SetDepthStencilSurface)        \
    X(GetDepthStencilSurface)        \
    X(BeginScene)                    \
    X(EndScene)                      \
    X(Clear)                         \
    X(SetTransform)                  \
    X(GetTransform)                  \
    X(MultiplyTransform)             \
    X(SetViewport)                   \
    X(GetViewport)                   \
    X(SetMaterial)                   \
    X(GetMaterial)                   \
    X(SetLight)                      \
    X(GetLight)                      \
    X(LightEnable)                   \
    X(GetLightEnable)                \
    X(SetClipPlane)                  \
    X(GetClipPlane)                  \
    X(SetRenderState)                \
    X(GetRenderState)                \
    X(CreateStateBlock)              \
    X(BeginStateBlock)               \
    X(EndStateBlock)                 \
    X(SetClipStatus)                 \
    X(GetClipStatus)                 \
    X(GetTexture)                    \
    X(SetTexture)                    \
    X(GetTextureStageState)          \
    X(SetTextureStageState)          \
    X(GetSamplerState)               \
    X(SetSamplerState)               \
    X(ValidateDevice)                \
    X(SetPaletteEntries)             \
    X(GetPaletteEntries)             \
    X(SetCurrentTexturePalette)      \
    X(GetCurrentTexturePalette)      \
    X(SetScissorRect)                \
    X(GetScissorRect)                \
    X(SetSoftwareVertexProcessing)   \
    X(GetSoftwareVertexProcessing)   \
    X(SetNPatchMode)                 \
    X(GetNPatchMode)                 \
    X(DrawPrimitive)                 \
    X(DrawIndexedPrimitive)          \
    X(DrawPrimitiveUP)               \
    X(DrawIndexedPrimitiveUP)        \
    X(ProcessVertices)               \
    X(CreateVertexDeclaration)       \
    X(SetVertexDeclaration)          \
    X(GetVertexDeclaration)          \
    X(SetFVF)                        \
    X(GetFVF)                        \
    X(CreateVertexShader)            \
    X(SetVertexShader)               \
    X(GetVertexShader)               \
    X(SetVertexShaderConstantF)      \
    X(GetVertexShaderConstantF)      \
    X(SetVertexShaderConstantI)      \
    X(GetVertexShaderConstantI)      \
    X(SetVertexShaderConstantB)      \
    X(GetVertexShaderConstantB)      \
    X(SetStreamSource)               \
    X(GetStreamSource)               \
    X(SetStreamSourceFreq)           \
    X(GetStreamSourceFreq)           \
    X(SetIndices)                    \
    X(GetIndices)                    \
    X(CreatePixelShader)             \
    X(SetPixelShader)                \
    X(GetPixelShader)                \
    X(SetPixelShaderConstantF)       \
    X(GetPixelShaderConstantF)       \
    X(SetPixelShaderConstantI)       \
    X(GetPixelShaderConstantI)       \
    X(SetPixelShaderConstantB)       \
    X(GetPixelShaderConstantB)       \
    X(DrawRectPatch)                 \
    X(DrawTriPatch)                  \
    X(DeletePatch)                   \
    X(CreateQuery)                   \
    X(TextureSetLOD)                 \
    X(TextureSetAutoGenFilterType)   \
    X(TextureGenerateMipSubLevels)   \
    X(TextureGetSurfaceLevel)        \
    X(TextureLockRect)               \
    X(TextureUnlockRect)             \
    X(TextureAddDirtyRect)           \
    X(CubeTextureGetCubeMapSurface)  \
    X(CubeTextureLockRect)           \
    X(CubeTextureUnlockRect)         \
    X(CubeTextureAddDirtyRect)       \
    X(VolumeTextureGetVolumeLevel)   \
    X(VolumeTextureLockBox)          \
    X(VolumeTextureUnlockBox)        \
    X(VolumeTextureAddDirtyBox)      \
    X(SurfaceLockRect)               \
    X(SurfaceUnlockRect)             \
    X(VolumeLockBox)                 \
    X(VolumeUnlockBox)               \
    X(VertexBufferLock)              \
    X(VertexBufferUnlock)            \
    X(IndexBufferLock)               \
    X(IndexBufferUnlock)             \
    X(QueryIssue)                    \
    X(QueryGetData)                  \
    X(StateBlockCapture)             \
    X(StateBlockApply)               \
    X(SwapChainPresent)              \
    X(SwapChainGetFrontBufferData)   \
    X(SwapChainGetBackBuffer)        \
    X(SwapChainGetRasterStatus)      \
    X(SwapChainGetDisplayMode)       \
    X(GetAdapterCount)               \
    X(GetAdapterIdentifier)          \
    X(GetAdapterModeCount)           \
    X(EnumAdapterModes)              \
    X(GetAdapterDisplayMode)         \
    X(GetAdapterMonitorRect)         \
    X(CheckDeviceType)               \
    X(CheckDeviceFormat)             \
    X(CheckDeviceMultiSampleType)    \
    X(CheckDepthStencilMatch)        \
    X(CheckDeviceFormatConversion)   \
    X(CreateDevice)

enum class CallId : uint16_t {
#define COMPAT_GFX_CALL_ID(name) name,
    COMPAT_GFX_RECORDED_CALLS(COMPAT_GFX_CALL_ID)
#undef COMPAT_GFX_CALL_ID
};

#define COMPAT_GFX_COUNT_CALL(name) +1
constexpr size_t kRecordedCallCount = 0 COMPAT_GFX_RECORDED_CALLS(COMPAT_GFX_COUNT_CALL);
#undef COMPAT_GFX_COUNT_CALL

const char* CallName(CallId id);

enum class ArgKind : uint8_t { U32, I32, F32, Object, Null, Bytes };

struct Arg {
    ArgKind kind;
    uint64_t size;   // Bytes: byte count
    uint64_t value;  // U32/I32/F32: the 32 bits; Object: the address; Bytes: offset in the call's data
};

// One recorded call. Built by chaining the argument adders, which also make expected calls in tests:
//   Call(CallId::SetRenderState).U32(27).U32(1)
class Call {
  public:
    explicit Call(CallId id) : id_(id) {}

    Call& U32(uint32_t value);
    Call& I32(int32_t value);
    Call& F32(float value);
    template <class E>
    Call& Enum(E value) {
        return U32(static_cast<uint32_t>(value));
    }
    // An object or handle by identity; null records Null.
    Call& Object(const void* object);
    // A copy of size bytes; a null pointer records Null.
    Call& Bytes(const void* data, size_t size);
    template <class T>
    Call& Value(const T* value) {
        return Bytes(value, sizeof(T));
    }

    CallId id() const { return id_; }
    size_t ArgCount() const { return args_.size(); }
    const Arg& ArgAt(size_t i) const { return args_.at(i); }
    uint32_t U32At(size_t i) const;
    int32_t I32At(size_t i) const;
    float F32At(size_t i) const;
    const void* ObjectAt(size_t i) const;
    std::span<const uint8_t> BytesAt(size_t i) const;
    // A Bytes argument read as an array of T (a record, a matrix, constants, vertices).
    template <class T>
    std::vector<T> ArrayAt(size_t i) const {
        std::span<const uint8_t> bytes = BytesAt(i);
        std::vector<T> values(bytes.size() / sizeof(T));
        if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }
    template <class T>
    T ValueAt(size_t i) const {
        std::vector<T> values = ArrayAt<T>(i);
        return values.empty() ? T{} : values[0];
    }

    // Same operation and equal arguments (Bytes compared by content).
    bool operator==(const Call& other) const;

  private:
    CallId id_;
    std::vector<Arg> args_;
    std::vector<uint8_t> data_;
};

// "SetRenderState(27, 1)": the name, numbers, "null", objects as addresses and byte blocks by size.
std::string ToString(const Call& call);
// ToString with the name of a numbered state or format after it, for a reader of recorded frames:
// "SetRenderState(57, 0)  # StencilRef", "CreateTexture(256, 256, 1, 0, 21, 1, null)  # A8R8G8B8". The
// line starts as ToString's does, so that what matches its start matches both.
std::string Describe(const Call& call);
void PrintTo(const Call& call, std::ostream* os);

// The calls of one device or system, oldest first. Read it while no other thread uses the device.
class CallLog {
  public:
    const std::vector<Call>& Calls() const { return calls_; }
    void Clear() { calls_.clear(); }
    size_t Count(CallId id) const;
    // While disabled nothing is kept (a long headless run renders without filling memory).
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool Enabled() const { return enabled_; }
    void Add(Call&& call) { calls_.push_back(std::move(call)); }

  private:
    std::vector<Call> calls_;
    bool enabled_ = true;
};

// One adapter of the recording system.
struct AdapterConfig {
    AdapterIdentifier identifier;
    Rect monitor;
    DisplayMode desktop;
    std::vector<DisplayMode> modes;  // every format; enumerated per format in this order
};

// A 1920 × 1080 desktop in X8R8G8B8 with the usual 60 Hz modes in X8R8G8B8 and R5G6B5.
AdapterConfig DefaultRecordingAdapter();
// Capabilities that pass the renderer's requirements (shader model 3, four targets, DXT, ...).
Caps DefaultRecordingCaps();

constexpr uint32_t kAllUsages = 0xFFFFFFFF;

class RecordingSystem : public ISystem {
  public:
    virtual CallLog& Log() = 0;
    virtual void SetAdapters(std::vector<AdapterConfig> adapters) = 0;
    virtual void SetCaps(const Caps& caps) = 0;
    // Overrides the default answer of CheckDeviceFormat for a format: unsupported, or supported
    // only with the usages given.
    virtual void SetFormatSupport(Format format, bool supported, uint32_t usages = kAllUsages) = 0;
    // The next CreateDevice fails with this result.
    virtual void FailNextCreateDevice(Result result) = 0;

  protected:
    ~RecordingSystem() = default;
};

enum class LossState : uint8_t {
    Operational,
    Lost,      // TestCooperativeLevel, Present and Reset report kErrDeviceLost
    NotReset,  // TestCooperativeLevel reports kErrDeviceNotReset; Reset may succeed
};

class RecordingDevice : public IDevice {
  public:
    virtual CallLog& Log() = 0;

    // Device-loss simulation. A failed Reset leaves the device in NotReset; a successful one
    // makes it Operational.
    virtual void SetLossState(LossState state) = 0;
    virtual LossState GetLossState() = 0;
    virtual void FailNextReset(Result result) = 0;
    // The next Create... call fails with this result.
    virtual void FailNextCreate(Result result) = 0;
    // Answers of the next Present calls, one each, before the device's own (kOk lets the call go on).
    // A scripted kErrDeviceLost makes the device lost.
    virtual void ScriptPresentResults(std::vector<Result> results) = 0;
    // Answers of the next TestCooperativeLevel calls, one each; each moves the device into the state it
    // reports (lost, not reset, operational).
    virtual void ScriptCooperativeLevels(std::vector<Result> results) = 0;
    // Every call of one kind fails with this result until switched off with kOk: the creations, Present,
    // Reset, TestCooperativeLevel, Clear, BeginScene and the locks of surfaces. The call is still recorded.
    virtual void FailCalls(CallId id, Result result) = 0;

    // Default-pool resources beyond the budget fail with kErrOutOfVideoMemory (256 MiB by default).
    virtual void SetVideoMemoryBudget(uint64_t bytes) = 0;
    virtual uint64_t VideoMemoryUsed() = 0;
    // Surfaces made from now on have rows this many bytes longer than their pixels need, as many devices
    // lay them out: code that copies rows without the pitch it was given shows its fault.
    virtual void SetPitchPadding(uint32_t bytes) = 0;

    // Answers of queries: the pixel count of occlusion queries, and how many GetData polls after an
    // End issue report kFalse before the answer is ready.
    virtual void SetOcclusionPixels(uint32_t pixels) = 0;
    virtual void SetQueryLatency(uint32_t polls) = 0;

  protected:
    ~RecordingDevice() = default;
};

Result CreateRecordingSystem(ISystem** system);

// Where the backend reports a call it refused for breaking a rule a renderer can trip over (a draw
// outside BeginScene/EndScene), once per device and kind of call: one line each, without line end;
// stderr until set. The backends built on the recording device's checks report through it too.
void SetRecordingLogSink(void (*sink)(const char* line));

// The recording view of a system or device; null when it belongs to another backend.
RecordingSystem* AsRecording(ISystem* system);
RecordingDevice* AsRecording(IDevice* device);

// Called at every present of a recording device's swap chains that the device accepts, on the thread
// that presents (for benchmarks that count a program's frames); null switches it off.
using RecordingPresentHook = void (*)(void* user);
void SetRecordingPresentHook(RecordingPresentHook hook, void* user);

}  // namespace compat::gfx
