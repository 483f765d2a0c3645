/*
 * Answers the calls of a graphics system from tables held in memory and keeps a record of the
 * calls. CreateRecordingSystem builds a System with one default adapter and default caps, then
 * applies the environment script to it before the caller gets the pointer. Each interface query
 * locks the mutex and records itself before it checks its arguments, so refused calls are in the
 * record too. The answers come from the adapter list, the caps and the format table, which the
 * setters change under the same mutex. CreateDevice tests the presentation parameters against
 * those tables and hands the scripted settings to the new Device.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compat/gfx/recording_impl.h"

namespace compat::gfx {

using recording::Device;
using recording::System;

// Modes are pushed format by format with seven sizes each, which makes 14, and the R5G6B5 ones
// begin at position 7. EnumAdapterModes walks them in this order, so moving an entry changes what
// a given index returns.
AdapterConfig DefaultRecordingAdapter() {
    AdapterConfig adapter{};
    std::snprintf(adapter.identifier.driver, sizeof adapter.identifier.driver, "recording");
    std::snprintf(adapter.identifier.description, sizeof adapter.identifier.description, "Recording Adapter");
    std::snprintf(adapter.identifier.deviceName, sizeof adapter.identifier.deviceName, "RECORDING1");
    adapter.monitor = {0, 0, 1920, 1080};
    // A windowed device that asks for an Unknown back buffer is given this format, which then has
    // to pass the back-buffer test like any other.
    adapter.desktop = {1920, 1080, 60, Format::X8R8G8B8};
    constexpr uint32_t kSizes[][2] = {{640, 480},   {800, 600},  {1024, 768}, {1280, 720},
                                      {1280, 1024}, {1600, 900}, {1920, 1080}};
    for (Format format : {Format::X8R8G8B8, Format::R5G6B5}) {
        for (const auto& size : kSizes)
            adapter.modes.push_back({size[0], size[1], 60, format});
    }
    return adapter;
}

// Builds a new value on each call, so the System constructor and the environment script start from
// equal but separate copies.
Caps DefaultRecordingCaps() {
    Caps caps{};
    caps.deviceType = DeviceType::Hal;
    caps.caps2 = kCaps2DynamicTextures | kCaps2CanAutoGenMipmap | kCaps2FullscreenGamma;
    // A fullscreen device may ask only for intervals found among these bits. Windowed devices are
    // held to a shorter fixed list in ValidatePresentParameters instead.
    caps.presentationIntervals = kPresentIntervalOne | kPresentIntervalTwo | kPresentIntervalThree |
                                 kPresentIntervalFour | kPresentIntervalImmediate;
    caps.devCaps = kDevCapsHwTransformAndLight | kDevCapsHwRasterization | kDevCapsPureDevice;
    caps.primitiveMiscCaps = kPrimMiscCapsMaskZ | kPrimMiscCapsCullNone | kPrimMiscCapsCullCw |
                             kPrimMiscCapsCullCcw | kPrimMiscCapsColorWriteEnable | kPrimMiscCapsBlendOp |
                             kPrimMiscCapsIndependentWriteMasks | kPrimMiscCapsSeparateAlphaBlend |
                             kPrimMiscCapsMrtIndependentBitDepths | kPrimMiscCapsMrtPostPixelShaderBlending;
    caps.rasterCaps = kRasterCapsMipmapLodBias | kRasterCapsAnisotropy | kRasterCapsScissorTest |
                      kRasterCapsSlopeScaleDepthBias | kRasterCapsDepthBias;
    caps.textureCaps = kTextureCapsAlpha | kTextureCapsProjected | kTextureCapsCubemap |
                       kTextureCapsVolumemap | kTextureCapsMipmap | kTextureCapsMipVolumemap |
                       kTextureCapsMipCubemap;
    caps.srcBlendCaps = 0x3FFF;  // every blend factor up to the blend factor itself
    caps.destBlendCaps = 0x3FFF;
    caps.textureFilterCaps = kFilterCapsMinPoint | kFilterCapsMinLinear | kFilterCapsMinAnisotropic |
                             kFilterCapsMipPoint | kFilterCapsMipLinear | kFilterCapsMagPoint |
                             kFilterCapsMagLinear | kFilterCapsMagAnisotropic;
    caps.vertexTextureFilterCaps = kFilterCapsMinPoint | kFilterCapsMipPoint | kFilterCapsMagPoint;
    caps.stencilCaps = 0x1FF;  // every operation and two-sided stencil
    caps.declTypes = 0x3FF;    // every declaration type
    caps.maxTextureWidth = 8192;
    caps.maxTextureHeight = 8192;
    caps.maxUserClipPlanes = 6;
    caps.maxPrimitiveCount = 0xFFFFFF;
    caps.maxVertexIndex = 0xFFFFFF;
    caps.maxStreams = 16;
    caps.maxStreamStride = 255;
    caps.maxVertexShaderConst = kVertexShaderFloatConstants;
    caps.numSimultaneousRTs = 4;
    caps.maxVertexShader30InstructionSlots = 32768;
    caps.maxPixelShader30InstructionSlots = 32768;
    caps.vertexShaderVersion = VertexShaderVersion(3, 0);
    caps.pixelShaderVersion = PixelShaderVersion(3, 0);
    return caps;
}

namespace {

// The environment script of a program run on the recording backend, for the tests that run the real
// program: items separated by ';' among "missing-format=ABCD" (a four-character format the adapter lacks),
// "pixel-shader=M.N", "lose-device-at-present=N" (that present of each device reports a lost device,
// which then becomes resettable after one more check), "write-scene=N:PATH" (the calls from the end of
// scene N - 1 to the end of scene N are written to PATH, one a line; the item may repeat, one per scene)
// "constant-values=1" (each shader-constant call of a written scene is followed on its line by the
// floats it uploads, in braces) and "vertex-bytes=1" (each user-memory draw of a written scene, and each
// indexed draw from a vertex buffer on stream 0, is followed on its line by the vertex bytes it reads, as
// little-endian 32-bit words in hex, in braces).
void ApplyEnvironmentScript(recording::System& system) {
    // The variable is read again for each system created, and without it the system keeps its
    // defaults.
    const char* script = std::getenv("ZORVA_RECORDING_SCRIPT");
    if (!script) return;
    std::string text(script);
    // Starts equal to what the System constructor stored, so passing the whole copy to SetCaps
    // changes nothing but the pixel shader version.
    Caps caps = DefaultRecordingCaps();
    size_t start = 0;
    // The last item sets end to the text's size, so start becomes one more than the size and the
    // loop ends. For "a=1;b=2", seven characters long, the items start at 0 and 4 and start
    // finishes at 8. A trailing ';' gives one empty item, which is skipped for want of an '='.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        start = end + 1;
        // Splitting at the first '=' lets the value hold further ones, as a path may. An item with
        // an unknown key falls through the tests below without effect.
        const size_t equals = item.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = item.substr(0, equals), value = item.substr(equals + 1);
        if (key == "missing-format" && value.size() == 4) {
            // The first character becomes the lowest byte: "DXT1" is 0x44, 0x58, 0x54, 0x31 and
            // gives 0x31545844. Going through uint8_t first stops a character above 0x7F from
            // being sign-extended over the other bytes.
            const uint32_t code = static_cast<uint32_t>(static_cast<uint8_t>(value[0])) |
                                  static_cast<uint32_t>(static_cast<uint8_t>(value[1])) << 8 |
                                  static_cast<uint32_t>(static_cast<uint8_t>(value[2])) << 16 |
                                  static_cast<uint32_t>(static_cast<uint8_t>(value[3])) << 24;
            // With supported false, Supports refuses the format before it looks at the usage mask,
            // so the mask passed here has no influence.
            system.SetFormatSupport(static_cast<Format>(code), false, kAllUsages);
        } else if (key == "pixel-shader" && value.size() == 3) {
            // One digit stands on each side of the separator, so "2.0" gives major 2 and minor 0.
            caps.pixelShaderVersion = PixelShaderVersion(static_cast<uint32_t>(value[0] - '0'),
                                                         static_cast<uint32_t>(value[2] - '0'));
            system.SetCaps(caps);
        } else if (key == "write-scene") {
            // Only the first colon separates, so "3:C:/calls.txt" means scene 3 and the path
            // "C:/calls.txt".
            const size_t colon = value.find(':');
            if (colon != std::string::npos) {
                const auto scene =
                    static_cast<uint32_t>(std::strtoul(value.substr(0, colon).c_str(), nullptr, 10));
                // strtoul gives 0 for text that does not start with a number, so such an item is
                // dropped together with an explicit scene 0. A second item for the same scene
                // replaces the path of the first.
                if (scene != 0) system.scenesToWrite[scene] = value.substr(colon + 1);
            }
        } else if (key == "constant-values") {
            // Values other than "1" switch the setting off, so the last item with this key
            // decides.
            system.writeConstantValues = value == "1";
        } else if (key == "vertex-bytes") {
            system.writeVertexBytes = value == "1";
        } else if (key == "lose-device-at-present") {
            system.losePresentAt = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        }
    }
}

}  // namespace

// The caller's pointer is written only after the script has been applied, so the caller never sees
// a half-configured system. A null argument is refused before anything is allocated.
Result CreateRecordingSystem(ISystem** system) {
    if (system == nullptr) return kErrInvalidCall;
    auto* created = new System();
    ApplyEnvironmentScript(*created);
    *system = created;
    return kOk;
}

// The cast gives null for a system of another class and for a null argument, so the result has to
// be tested before use.
RecordingSystem* AsRecording(ISystem* system) {
    return dynamic_cast<RecordingSystem*>(system);
}

RecordingDevice* AsRecording(IDevice* device) {
    return dynamic_cast<RecordingDevice*>(device);
}

namespace recording {

namespace {

// Decides which formats a screen can be in. A8R8G8B8 and A1R5G5B5 are refused here and accepted
// only by IsBackBufferFormat, which is why a back-buffer format goes through DisplayFormatOf
// before it is compared with a display mode.
bool IsDisplayFormat(Format format) {
    return format == Format::X8R8G8B8 || format == Format::R5G6B5 || format == Format::X1R5G5B5 ||
           format == Format::A2R10G10B10;
}

bool IsBackBufferFormat(Format format) {
    return IsDisplayFormat(format) || format == Format::A8R8G8B8 || format == Format::A1R5G5B5;
}

// The display format a back-buffer format is shown in.
Format DisplayFormatOf(Format backBuffer) {
    // Formats other than these two come back unchanged, even ones that cannot be a back buffer at
    // all. Callers therefore test IsBackBufferFormat as well.
    switch (backBuffer) {
        case Format::A8R8G8B8:
            return Format::X8R8G8B8;
        case Format::A1R5G5B5:
            return Format::X1R5G5B5;
        default:
            return backBuffer;
    }
}

constexpr uint32_t kBufferDefaultUsages = kUsageWriteOnly | kUsageSoftwareProcessing | kUsageDoNotClip |
                                          kUsagePoints | kUsageRtPatches | kUsageNPatches | kUsageDynamic;
// Bit n stands for the resource type whose value is n. Supports shifts 1 by the type in the same
// way to test it.
constexpr uint32_t kImageTypes = 1u << static_cast<uint32_t>(ResourceType::Surface) |
                                 1u << static_cast<uint32_t>(ResourceType::Volume) |
                                 1u << static_cast<uint32_t>(ResourceType::Texture) |
                                 1u << static_cast<uint32_t>(ResourceType::VolumeTexture) |
                                 1u << static_cast<uint32_t>(ResourceType::CubeTexture);

// The usages a format supports by default and the resource types (as bits) it can be.
struct DefaultSupport {
    // A set bit means that the usage may be asked for. SetFormatSupport can clear bits of this set
    // through its own mask but cannot add one.
    uint32_t usages;
    uint32_t types;
};

DefaultSupport DefaultSupportOf(Format format) {
    // Like the cards the blur passes fall back for: two half-float channels, but no filtering of them.
    if (format == Format::G16R16F) return {~uint32_t{kUsageDepthStencil | kUsageQueryFilter}, kImageTypes};
    // G16R16F has returned by now, so its kind plays no part. Color and compressed formats offer
    // every usage bit except the ones named, while the other kinds offer only the ones named; a
    // new usage bit is therefore granted to the first group by default and refused to the second.
    switch (DescribeFormat(format).kind) {
        case FormatKind::Color:
            return {~uint32_t{kUsageDepthStencil}, kImageTypes};
        case FormatKind::Compressed:
            return {~uint32_t{kUsageRenderTarget | kUsageDepthStencil | kUsageAutoGenMipmap}, kImageTypes};
        case FormatKind::Depth:
            return {kUsageDepthStencil | kUsageQueryFilter | kUsageQueryWrapAndMip | kUsageQuerySrgbRead,
                    kImageTypes};
        case FormatKind::Null:
            return {kUsageRenderTarget, kImageTypes};
        case FormatKind::Index:
            return {kBufferDefaultUsages, 1u << static_cast<uint32_t>(ResourceType::IndexBuffer)};
        case FormatKind::VertexData:
            return {kBufferDefaultUsages, 1u << static_cast<uint32_t>(ResourceType::VertexBuffer)};
        case FormatKind::Unknown:
            break;
    }
    // With no resource types, Supports fails at its first test whatever SetFormatSupport has
    // stored for the format.
    return {0, 0};
}

}  // namespace

System::System() : caps_(DefaultRecordingCaps()) {
    adapters_.push_back(DefaultRecordingAdapter());
}

uint32_t System::AddRef() {
    // fetch_add returns the count before the addition, hence the added 1.
    return refs_.fetch_add(1) + 1;
}

uint32_t System::Release() {
    // The remaining count is kept in a local because no member may be read once the object has
    // deleted itself.
    const uint32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

uint32_t System::GetAdapterCount() {
    // Recording under the lock keeps the record in the order in which the calls are answered. The
    // mutex has to be one that a thread can lock twice, since several methods below hold it while
    // they call Supports, CapsOf or ValidatePresentParameters, which lock it again.
    std::lock_guard lock(mutex_);
    Record(Call(CallId::GetAdapterCount));
    return static_cast<uint32_t>(adapters_.size());
}

Result System::GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* identifier) {
    std::lock_guard lock(mutex_);
    // Only input arguments are recorded; output pointers are left out, here and in the queries
    // below.
    Record(Call(CallId::GetAdapterIdentifier).U32(adapter).U32(flags));
    if (adapter >= adapters_.size() || identifier == nullptr) return kErrInvalidCall;
    *identifier = adapters_[adapter].identifier;
    return kOk;
}

uint32_t System::GetAdapterModeCount(uint32_t adapter, Format format) {
    std::lock_guard lock(mutex_);
    Record(Call(CallId::GetAdapterModeCount).U32(adapter).Enum(format));
    // The return type has no room for an error, so an adapter out of range simply has no modes.
    if (adapter >= adapters_.size()) return 0;
    uint32_t count = 0;
    for (const DisplayMode& mode : adapters_[adapter].modes)
        count += mode.format == format ? 1 : 0;
    return count;
}

Result System::EnumAdapterModes(uint32_t adapter, Format format, uint32_t index, DisplayMode* mode) {
    std::lock_guard lock(mutex_);
    Record(Call(CallId::EnumAdapterModes).U32(adapter).Enum(format).U32(index));
    if (adapter >= adapters_.size() || mode == nullptr) return kErrInvalidCall;
    // The index counts only modes of the requested format. On the default adapter, R5G6B5 with
    // index 1 passes the seven X8R8G8B8 modes without counting, lowers the index to 0 at 640x480
    // and returns 800x600.
    for (const DisplayMode& candidate : adapters_[adapter].modes) {
        if (candidate.format != format) continue;
        if (index-- == 0) {
            *mode = candidate;
            return kOk;
        }
    }
    // Reached when the index is at or past the number of modes in this format, which includes a
    // format with no modes.
    return kErrInvalidCall;
}

Result System::GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) {
    std::lock_guard lock(mutex_);
    Record(Call(CallId::GetAdapterDisplayMode).U32(adapter));
    if (adapter >= adapters_.size() || mode == nullptr) return kErrInvalidCall;
    *mode = adapters_[adapter].desktop;
    return kOk;
}

Result System::GetAdapterMonitorRect(uint32_t adapter, Rect* rect) {
    std::lock_guard lock(mutex_);
    Record(Call(CallId::GetAdapterMonitorRect).U32(adapter));
    if (adapter >= adapters_.size() || rect == nullptr) return kErrInvalidCall;
    *rect = adapters_[adapter].monitor;
    return kOk;
}

Result System::CheckDeviceType(uint32_t adapter, DeviceType type, Format displayFormat,
                               Format backBufferFormat, bool windowed) {
    std::lock_guard lock(mutex_);
    Record(Call(CallId::CheckDeviceType)
               .U32(adapter)
               .Enum(type)
               .Enum(displayFormat)
               .Enum(backBufferFormat)
               .U32(windowed));
    // An adapter out of range is an invalid call, whereas a combination that a valid adapter
    // cannot do is reported as not available. The checks below keep these two answers apart.
    if (adapter >= adapters_.size()) return kErrInvalidCall;
    if (type != DeviceType::Hal) return kErrNotAvailable;
    if (!IsDisplayFormat(displayFormat)) return kErrNotAvailable;
    // For a window, Unknown means the desktop's format, which ValidatePresentParameters fills in
    // later. In full screen it is refused below, because Unknown is not a back-buffer format.
    if (windowed && backBufferFormat == Format::Unknown) return kOk;
    // A8R8G8B8 is shown as X8R8G8B8, so it passes with that display format and fails with R5G6B5.
    return IsBackBufferFormat(backBufferFormat) && DisplayFormatOf(backBufferFormat) == displayFormat
               ? kOk
               : kErrNotAvailable;
}

Result System::CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat, uint32_t usage,
                                 ResourceType resourceType, Format checkFormat) {
    std::lock_guard lock(mutex_);
    Record(Call(CallId::CheckDeviceFormat)
               .U32(adapter)
               .Enum(type)
               .Enum(adapterFormat)
               .U32(usage)
               .Enum(resourceType)
               .Enum(checkFormat));
    // The adapter format only has to be a display format. It does not influence the answer, which
    // depends on the checked format, usage and resource type.
    if (adapter >= adapters_.size() || !IsDisplayFormat(adapterFormat)) return kErrInvalidCall;
    if (type != DeviceType::Hal) return kErrNotAvailable;
    return Supports(checkFormat, usage, resourceType) ? kOk : kErrNotAvailable;
}

Result System::CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format surfaceFormat,
                                          bool windowed, MultisampleType multiSample,
                                          uint32_t* qualityLevels) {
    std::lock_guard lock(mutex_);
    Record(Call(CallId::CheckDeviceMultiSampleType)
               .U32(adapter)
               .Enum(type)
               .Enum(surfaceFormat)
               .U32(windowed)
               .Enum(multiSample));
    if (adapter >= adapters_.size()) return kErrInvalidCall;
    if (type != DeviceType::Hal || !SupportsMultisample(surfaceFormat, multiSample)) return kErrNotAvailable;
    // The output is optional and is written only on success; a refused call leaves it as it was.
    if (qualityLevels != nullptr) *qualityLevels = 1;
    return kOk;
}

Result System::CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapterFormat,
                                      Format renderTargetFormat, Format depthStencilFormat) {
    std::lock_guard lock(mutex_);
    Record(Call(CallId::CheckDepthStencilMatch)
               .U32(adapter)
               .Enum(type)
               .Enum(adapterFormat)
               .Enum(renderTargetFormat)
               .Enum(depthStencilFormat));
    if (adapter >= adapters_.size() || !IsDisplayFormat(adapterFormat)) return kErrInvalidCall;
    // The two formats are tested separately, each as a surface in its own role, and not as a pair.
    // A format taken away with SetFormatSupport therefore makes every match with it fail.
    const bool match = type == DeviceType::Hal &&
                       Supports(renderTargetFormat, kUsageRenderTarget, ResourceType::Surface) &&
                       Supports(depthStencilFormat, kUsageDepthStencil, ResourceType::Surface);
    return match ? kOk : kErrNotAvailable;
}

Result System::CheckDeviceFormatConversion(uint32_t adapter, DeviceType type, Format sourceFormat,
                                           Format targetFormat) {
    std::lock_guard lock(mutex_);
    Record(Call(CallId::CheckDeviceFormatConversion)
               .U32(adapter)
               .Enum(type)
               .Enum(sourceFormat)
               .Enum(targetFormat));
    if (adapter >= adapters_.size()) return kErrInvalidCall;
    // Any back-buffer format converts to any other and to itself.
    const bool convertible =
        type == DeviceType::Hal && IsBackBufferFormat(sourceFormat) && IsBackBufferFormat(targetFormat);
    return convertible ? kOk : kErrNotAvailable;
}

Result System::GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) {
    std::lock_guard lock(mutex_);
    Record(Call(CallId::GetDeviceCaps).U32(adapter).Enum(type));
    if (adapter >= adapters_.size() || caps == nullptr) return kErrInvalidCall;
    if (type != DeviceType::Hal) return kErrNotAvailable;
    *caps = CapsOf(adapter);
    return kOk;
}

Result System::CreateDevice(uint32_t adapter, DeviceType type, void* focusWindow, uint32_t behaviorFlags,
                            PresentParameters* params, IDevice** device) {
    std::lock_guard lock(mutex_);
    Record(Call(CallId::CreateDevice)
               .U32(adapter)
               .Enum(type)
               .Object(focusWindow)
               .U32(behaviorFlags)
               .Value(params));
    if (device == nullptr) return kErrInvalidCall;
    *device = nullptr;
    // A planned failure is used up by one call. It comes after the null test of device, so that
    // call does not spend it, but before the other checks, so a call with bad parameters does.
    if (nextCreateFailure_ != kOk) {
        const Result failure = nextCreateFailure_;
        nextCreateFailure_ = kOk;
        return failure;
    }
    if (adapter >= adapters_.size() || params == nullptr) return kErrInvalidCall;
    if (type != DeviceType::Hal) return kErrNotAvailable;
    // Exactly one processing flag must be given: none, or two together, equals none of the three
    // values. The mask first removes the unrelated behavior flags.
    const uint32_t processing =
        behaviorFlags &
        (kCreateSoftwareVertexProcessing | kCreateHardwareVertexProcessing | kCreateMixedVertexProcessing);
    if (processing != kCreateSoftwareVertexProcessing && processing != kCreateHardwareVertexProcessing &&
        processing != kCreateMixedVertexProcessing) {
        return kErrInvalidCall;
    }
    // The caller's struct goes in by reference and may be completed, for example with a
    // back-buffer count of 1 for 0. The Device below is built from the completed values, so this
    // has to run first.
    const Result valid = ValidatePresentParameters(adapter, *params);
    if (Failed(valid)) return valid;
    auto* created = new Device(*this, adapter, type, focusWindow, behaviorFlags, *params);
    // The scripted settings are handed over at creation, so a script item must have been applied
    // to the system before its devices are made.
    created->LosePresentAt(losePresentAt);
    created->WriteConstantValues(writeConstantValues);
    created->WriteVertexBytes(writeVertexBytes);
    for (const auto& [scene, path] : scenesToWrite)
        created->WriteSceneAt(scene, path);
    *device = created;
    return kOk;
}

void System::SetAdapters(std::vector<AdapterConfig> adapters) {
    std::lock_guard lock(mutex_);
    // The whole list is replaced and adapter ordinals are positions in it, so an empty list puts
    // every ordinal out of range.
    adapters_ = std::move(adapters);
}

void System::SetCaps(const Caps& caps) {
    std::lock_guard lock(mutex_);
    caps_ = caps;
}

void System::SetFormatSupport(Format format, bool supported, uint32_t usages) {
    std::lock_guard lock(mutex_);
    // A later call for the same format replaces the earlier entry instead of merging with it.
    // Supports intersects the mask with the default usages, so an entry can only narrow a format.
    formats_[format] = {supported, usages};
}

void System::FailNextCreateDevice(Result result) {
    std::lock_guard lock(mutex_);
    // Passing kOk withdraws a failure that has not been used yet.
    nextCreateFailure_ = result;
}

// Combines the defaults for the format with the entry from SetFormatSupport, if there is one.
// G16R16F as a texture passes with kUsageRenderTarget and fails once kUsageQueryFilter is added,
// because its defaults leave that bit out.
bool System::Supports(Format format, uint32_t usage, ResourceType type) {
    std::lock_guard lock(mutex_);
    DefaultSupport support = DefaultSupportOf(format);
    if ((support.types & 1u << static_cast<uint32_t>(type)) == 0) return false;
    if (auto found = formats_.find(format); found != formats_.end()) {
        if (!found->second.supported) return false;
        support.usages &= found->second.usages;
    }
    // Each requested bit must be among the offered ones, so a usage of 0 passes for a format that
    // got this far.
    return (usage & ~support.usages) == 0;
}

// Depends on the format's kind alone and reads no member, so it takes no lock. No multisampling is
// accepted for every known kind, the listed sample types only for color and depth formats.
bool System::SupportsMultisample(Format format, MultisampleType multiSample) {
    const FormatKind kind = DescribeFormat(format).kind;
    if (multiSample == MultisampleType::None) return kind != FormatKind::Unknown;
    const bool sampled = multiSample == MultisampleType::NonMaskable ||
                         multiSample == MultisampleType::Samples2 || multiSample == MultisampleType::Samples4;
    return sampled && (kind == FormatKind::Color || kind == FormatKind::Depth);
}

Caps System::CapsOf(uint32_t adapter) {
    std::lock_guard lock(mutex_);
    // Filling in the ordinal on a copy leaves the shared caps free of any one adapter's number.
    Caps caps = caps_;
    caps.adapterOrdinal = adapter;
    return caps;
}

DisplayMode System::DesktopOf(uint32_t adapter) {
    std::lock_guard lock(mutex_);
    // An ordinal out of range gives a default DisplayMode and no error.
    return adapter < adapters_.size() ? adapters_[adapter].desktop : DisplayMode{};
}

// Tests the parameters and completes them in place. Completed fields stay changed even when a
// later test refuses the call.
Result System::ValidatePresentParameters(uint32_t adapter, PresentParameters& p) {
    std::lock_guard lock(mutex_);
    if (adapter >= adapters_.size()) return kErrInvalidCall;
    // This reference into the list stays valid because the lock is held to the end, which keeps
    // SetAdapters from replacing the list meanwhile.
    const AdapterConfig& config = adapters_[adapter];
    const Caps caps = CapsOf(adapter);
    // Must come before the tests on the count: SwapEffect::Copy with a count of 0 becomes one back
    // buffer and passes the test that Copy needs exactly one.
    if (p.backBufferCount == 0) p.backBufferCount = 1;
    if (p.backBufferCount > 3) return kErrInvalidCall;
    if (p.swapEffect != SwapEffect::Discard && p.swapEffect != SwapEffect::Flip &&
        p.swapEffect != SwapEffect::Copy) {
        return kErrInvalidCall;
    }
    if (p.swapEffect == SwapEffect::Copy && p.backBufferCount != 1) return kErrInvalidCall;
    if (p.multiSampleType != MultisampleType::None && p.swapEffect != SwapEffect::Discard)
        return kErrInvalidCall;
    if (p.windowed) {
        // Replaced before the format tests at the end, which would refuse Unknown.
        if (p.backBufferFormat == Format::Unknown) p.backBufferFormat = config.desktop.format;
        if (p.fullScreenRefreshRateInHz != 0) return kErrInvalidCall;
        if (p.presentationInterval != kPresentIntervalDefault &&
            p.presentationInterval != kPresentIntervalOne &&
            p.presentationInterval != kPresentIntervalImmediate) {
            return kErrInvalidCall;
        }
        // Without a window there is no client area to take a size from.
        if (p.backBufferWidth == 0 || p.backBufferHeight == 0) return kErrInvalidCall;
    } else {
        bool found = false;
        // Full screen needs a listed mode of exactly this size. A8R8G8B8 at 1280x720 is looked up
        // as X8R8G8B8 and found in the default list; a refresh rate of 0 accepts any rate, while
        // 75 would find nothing there because the modes are all at 60.
        for (const DisplayMode& mode : config.modes) {
            found |= mode.width == p.backBufferWidth && mode.height == p.backBufferHeight &&
                     mode.format == DisplayFormatOf(p.backBufferFormat) &&
                     (p.fullScreenRefreshRateInHz == 0 || mode.refreshRate == p.fullScreenRefreshRateInHz);
        }
        if (!found) return kErrInvalidCall;
        // Each bit of the requested interval must be present in the caps.
        if (p.presentationInterval != kPresentIntervalDefault &&
            (p.presentationInterval & caps.presentationIntervals) != p.presentationInterval) {
            return kErrInvalidCall;
        }
    }
    if (!IsBackBufferFormat(p.backBufferFormat)) return kErrInvalidCall;
    if (!SupportsMultisample(p.backBufferFormat, p.multiSampleType)) return kErrInvalidCall;
    // The depth format is looked at only when an automatic depth buffer is wanted, so its field
    // may hold anything otherwise.
    if (p.enableAutoDepthStencil &&
        (DescribeFormat(p.autoDepthStencilFormat).kind != FormatKind::Depth ||
         !Supports(p.autoDepthStencilFormat, kUsageDepthStencil, ResourceType::Surface))) {
        return kErrInvalidCall;
    }
    return kOk;
}

}  // namespace recording
}  // namespace compat::gfx
