// The device's start-up: creation on the render thread, the capability test, the default render states,
// the gamma settings and ramp, the memory probe and the centred viewport.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "compat/sys/thread.h"
#include "engine/platform/contract.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/initparams.h"
#include "engine/render/core/textures/texture.h"

using namespace compat::gfx;

namespace {

// Counts real ramp builds for the whole program, not per device: ComputeGammaRamp raises it only
// after its cache check misses, and GammaRampComputations reads it.
uint32_t s_GammaComputations = 0;

// One row of the start-up table, in the device's own numbering rather than that of
// oxGfxRenderState. State 7 here is the depth test, while 7 in that enum is the destination blend.
// Values differ in the same way: less-or-equal is 4 here and 3 among the engine's compare
// functions.
struct DefaultState {
    uint32_t state;
    uint32_t value;
};

// The start-up render states, in the order they are applied.
constexpr DefaultState kDefaultStates[] = {
    {7, 1},            // depth test on
    {8, 3},            // solid fill
    {9, 2},            // Gouraud shading
    {14, 1},           // depth writes
    {15, 0},           // alpha test off
    {19, 2},           // source blend one
    {20, 1},           // destination blend zero
    {22, 3},           // counter-clockwise culling
    {23, 4},           // depth function less-or-equal
    {24, 0},           // alpha reference
    {25, 8},           // alpha function always
    {26, 0},           // dithering off
    {27, 0},           // alpha blending off
    {28, 0},           // fog off
    {52, 0},           // stencil off
    {53, 1},           // stencil fail: keep
    {54, 1},           // stencil depth fail: keep
    {55, 1},           // stencil pass: keep
    {56, 8},           // stencil function always
    {57, 0},           // stencil reference
    {58, 0xFFFFFFFF},  // stencil mask
    {137, 0},          // fixed-function lighting off
    {143, 0},          // normal normalisation off
    {152, 0},          // no clip planes
    {168, 15},         // colour writes: red, green, blue and alpha
};

// Keeps a gamma level within 0 to 10, so a base of 9 with an offset of 3 gives 10, not 12.
int32_t ClampLevel(int32_t level) {
    return std::clamp(level, 0, 10);
}

// Matches without regard to case by upper-casing a copy first. The description must end in a NUL,
// because the string constructor reads up to it; CreateDevice writes one before calling.
bool ContainsNvidia(const char* description) {
    std::string upper(description);
    // The cast to unsigned char matters: toupper is undefined for negative values other than EOF,
    // which a plain char above 127 may be.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return !upper.empty() && upper.find("NVIDIA") != std::string::npos;
}

// Declared ahead of its body at the end of the file, because the hook below takes its address.
bool DefaultWindowExists(void* window);

}  // namespace

// A replaceable hook shared by all devices; until something assigns another function it holds the
// default test.
bool (*oxGfxPCDevice::windowExists)(void* window) = &DefaultWindowExists;

// Finds the largest view that shows the mode's picture shape undistorted on a screen of the given
// aspect. With a zero height or a ratio that is not positive, the view stays the whole back
// buffer.
void oxGfxDisplayMode::FitAspect(const oxGfxDisplayMode& mode, float aspect, uint32_t& viewWidth,
                                 uint32_t& viewHeight) {
    const float w = static_cast<float>(mode.backBufferWidth), h = static_cast<float>(mode.backBufferHeight);
    viewWidth = mode.backBufferWidth;
    viewHeight = mode.backBufferHeight;
    if (mode.backBufferHeight == 0 || aspect <= 0.0f || mode.aspectRatio <= 0.0f) return;
    // Dividing the screen's aspect by w / h gives the shape of one pixel, so k is the picture's
    // width over its height counted in pixels. For 1280x1024 on a 1.25 screen the pixels are
    // square; a 16:9 picture gives k = 1.78 and a height of 720.
    const float k = mode.aspectRatio / (aspect / (w / h));
    const uint32_t width = static_cast<uint32_t>(std::lround(h * k));
    const uint32_t height = static_cast<uint32_t>(std::lround(w / k));
    // If the full-width picture fits in height, the bars go above and below; otherwise they go at
    // the sides. A 4:3 picture in 1920x1080 with square pixels would need 1440 lines, so the view
    // becomes 1440x1080.
    if (height <= mode.backBufferHeight) {
        viewWidth = mode.backBufferWidth;
        viewHeight = height;
    } else {
        viewWidth = width;
        viewHeight = mode.backBufferHeight;
    }
}

// Recomputes viewports[0] from the stored mode and the configured screen aspect, and only stores
// it: nothing is sent to the device here. Without a display mode the old value stays.
void oxGfxPCDevice::UpdateViewport() {
    if (!displayMode) return;
    const oxGfxDisplayMode& mode = *displayMode;
    uint32_t viewWidth = mode.backBufferWidth, viewHeight = mode.backBufferHeight;
    const oxGfxInitParams* config = GetGfxConfig();
    // A configured aspect of zero means no fitting, and the view covers the whole back buffer.
    if (config && config->screenAspectRatio != 0.0f)
        oxGfxDisplayMode::FitAspect(mode, config->screenAspectRatio, viewWidth, viewHeight);
    // Centres the view by subtracting half its size from half the back buffer's. A 1280x720 view
    // in 1280x1024 starts at x = 640 - 640 = 0 and y = 512 - 360 = 152.
    viewports[0] = {(mode.backBufferWidth >> 1) - (viewWidth >> 1),
                    (mode.backBufferHeight >> 1) - (viewHeight >> 1),
                    viewWidth,
                    viewHeight,
                    0.0f,
                    1.0f};
}

// Needs the cached device, so CreateDevice calls it after CreateD3DDevice has succeeded. Without a
// cache it does nothing and still returns 0.
uint32_t oxGfxPCDevice::ApplyDefaultRenderStates() {
    if (!cache_) return 0;
    for (const DefaultState& entry : kDefaultStates)
        cache_->SetD3DRenderStateCached(static_cast<RenderState>(entry.state), entry.value);
    return 0;
}

// Puts the base at 5, the middle of the 0 to 10 range, with no channel offsets. It does not build
// the ramp; the next ComputeGammaRamp call compares the new levels with the last ones and decides.
uint32_t oxGfxPCDevice::InitGammaSettings(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    creationValues[0] = a;
    creationValues[1] = b;
    creationValues[2] = c;
    creationValues[3] = d;
    gammaBase = 5;
    gammaRed = gammaBlue = gammaGreen = 0;
    return 0;
}

// Returns a pointer to the device's own ramp, which a later call may overwrite in place. Each
// channel's level is the base plus that channel's offset, clamped.
const GammaRamp* oxGfxPCDevice::ComputeGammaRamp() {
    const int32_t levels[3] = {ClampLevel(gammaBase + gammaRed), ClampLevel(gammaBase + gammaGreen),
                               ClampLevel(gammaBase + gammaBlue)};
    // The comparison uses clamped levels, so a change beyond the range costs nothing: with a base
    // of 9, moving an offset from 3 to 4 leaves the level at 10 and the ramp untouched.
    if (std::equal(levels, levels + 3, gammaLevels_)) return &gammaRamp;
    std::copy(levels, levels + 3, gammaLevels_);
    ++s_GammaComputations;
    uint16_t* channels[3] = {gammaRamp.red, gammaRamp.green, gammaRamp.blue};
    for (int c = 0; c < 3; ++c) {
        // Level 5 gives 1 / (0.7 + 0.6), about 0.77, which lifts mid-tones: entry 128 becomes
        // about 0.59 of full scale. Level 0 gives about 1.67 and darkens, level 10 gives 0.5 and
        // brightens. The divisor is never below 0.6 because the level cannot be negative.
        const float exponent = 1.0f / (static_cast<float>(levels[c]) * 0.1f * 1.4f + 0.6f);
        for (int i = 0; i < 256; ++i) {
            const float x = static_cast<float>(i) * (1.0f / 255.0f);
            channels[c][i] = static_cast<uint16_t>(std::pow(x, exponent) * 65535.0f);
        }
    }
    return &gammaRamp;
}

uint32_t oxGfxPCDevice::GammaRampComputations() {
    return s_GammaComputations;
}

uint32_t oxGfxPCDevice::SetNVidiaSLIModeToAFR() {
    // The multi-GPU switch goes through a vendor's Windows control-panel library; this platform has none,
    // so there is nothing to load and nothing to switch.
    return 0;
}

// Returns 0 when the adapter is good enough and 1 at the first required item that is missing, so
// flags tested after that point are not written by this call. It reads the system member, which
// must be set beforehand.
uint32_t oxGfxPCDevice::CheckCapabilities() {
    ISystem* sys = system;
    if (!sys) return 1;
    const uint32_t adapter = 0;
    // Asks whether the format works as a texture with the given usage beside an X8R8G8B8 display.
    // The query bits in a usage ask about an ability, such as filtering or blending, instead of
    // describing how the texture is created.
    auto supports = [&](Format format, uint32_t usage) {
        return Succeeded(sys->CheckDeviceFormat(adapter, DeviceType::Hal, Format::X8R8G8B8, usage,
                                                ResourceType::Texture, format));
    };
    struct FormatTest {
        uint32_t flag;
        Format format;
        uint32_t usage;
    };
    const FormatTest formats[] = {
        {kGfxCapHalfFloatTargetBlend, Format::A16B16G16R16F,
         kUsageRenderTarget | kUsageQueryPostPixelShaderBlending},
        {kGfxCapD16Texture, Format::D16, kUsageDepthStencil},
        {kGfxCapD24S8Texture, Format::D24S8, kUsageDepthStencil},
        {kGfxCapDF16Texture, Format::Df16, kUsageDepthStencil},
        {kGfxCapDF24Texture, Format::Df24, kUsageDepthStencil},
        {kGfxCapR16FTarget, Format::R16F, kUsageRenderTarget},
        {kGfxCapR32FTarget, Format::R32F, kUsageRenderTarget},
        {kGfxCapMipGeneratingTarget, Format::A8R8G8B8, kUsageRenderTarget | kUsageAutoGenMipmap},
        {kGfxCapDxt1, Format::Dxt1, 0},
        {kGfxCapDxt2, Format::Dxt2, 0},
        {kGfxCapDxt3, Format::Dxt3, 0},
        {kGfxCapDxt4, Format::Dxt4, 0},
        {kGfxCapDxt5, Format::Dxt5, 0},
    };
    // This loop only records the answers; of these formats, just the compressed ones are required,
    // by the loop that follows.
    for (const FormatTest& test : formats)
        capabilities[test.flag] = supports(test.format, test.usage) ? 1 : 0;
    // Relies on the five DXT flags having consecutive values. One missing format is enough to
    // refuse the adapter.
    for (uint32_t flag = kGfxCapDxt1; flag <= kGfxCapDxt5; ++flag)
        if (!capabilities[flag]) {
            failureReason = kGfxFailureDxt;
            return 1;
        }
    capabilities[kGfxCapR16FFilter] = supports(Format::R16F, kUsageQueryFilter) ? 1 : 0;
    CanFilterG16R16F = supports(Format::G16R16F, kUsageQueryFilter) ? 1 : 0;

    Caps caps{};
    if (Failed(sys->GetDeviceCaps(adapter, DeviceType::Hal, &caps))) return 1;
    capabilities[kGfxCapVertexTextureMipPoint] = (caps.vertexTextureFilterCaps & kFilterCapsMipPoint) ? 1 : 0;
    // Note the primitive and index limits: 65636, not 65536.
    const std::pair<uint32_t Caps::*, uint32_t> required[] = {
        {&Caps::maxTextureWidth, 2048},
        {&Caps::maxTextureHeight, 2048},
        {&Caps::maxUserClipPlanes, 6},
        {&Caps::maxPrimitiveCount, 65636},
        {&Caps::maxVertexIndex, 65636},
        {&Caps::maxStreams, 8},
        {&Caps::maxStreamStride, 255},
        {&Caps::maxVertexShaderConst, 256},
        {&Caps::numSimultaneousRTs, 4},
        {&Caps::maxVertexShader30InstructionSlots, 512},
        {&Caps::maxPixelShader30InstructionSlots, 256},
    };
    // The member pointers let one table row name the same field in both structures, the reported
    // caps and the stored limits.
    for (const auto& [member, minimum] : required) {
        // Stored before it is tested, so a value that is too low can still be read afterwards.
        // With 4 streams against the required 8, limits.maxStreams holds 4 and the rows below it
        // are not copied.
        limits.*member = caps.*member;
        if (caps.*member < minimum) return 1;
    }
    limits.vertexShaderVersion = caps.vertexShaderVersion;
    limits.pixelShaderVersion = caps.pixelShaderVersion;
    if (ShaderVersionMajor(caps.vertexShaderVersion) < 3 || ShaderVersionMajor(caps.pixelShaderVersion) < 3) {
        failureReason = kGfxFailureShaderModel;
        return 1;
    }
    capabilities[kGfxCapShaders] = caps.vertexShaderVersion != 0 && caps.pixelShaderVersion != 0;

    // Describes one bit of one caps word. A missing bit ends the test when required is 1, sets
    // failureReason but lets the test go on when it is 0, and shows only in the recorded flag when
    // it is 2.
    struct BitTest {
        uint32_t Caps::*word;
        uint32_t bit;
        uint8_t required;  // 0 optional, 1 required, 2 recorded only
    };
    // Row order is part of the data: the first row fills flag kGfxCapFirstBit, the third
    // kGfxCapFirstBit + 2, and so on. Inserting or moving a row shifts the flags of the rows after
    // it, so the flag numbering must change with it.
    const BitTest bits[] = {
        {&Caps::caps2, kCaps2DynamicTextures, 1},
        {&Caps::presentationIntervals, kPresentIntervalOne, 1},
        {&Caps::presentationIntervals, kPresentIntervalTwo, 0},
        {&Caps::presentationIntervals, kPresentIntervalThree, 0},
        {&Caps::presentationIntervals, kPresentIntervalFour, 0},
        {&Caps::presentationIntervals, kPresentIntervalImmediate, 1},
        {&Caps::devCaps, kDevCapsPureDevice, 1},
        {&Caps::devCaps, kDevCapsHwRasterization, 1},
        {&Caps::devCaps, kDevCapsHwTransformAndLight, 1},
        {&Caps::primitiveMiscCaps, kPrimMiscCapsColorWriteEnable, 1},
        {&Caps::primitiveMiscCaps, kPrimMiscCapsIndependentWriteMasks, 1},
        {&Caps::primitiveMiscCaps, kPrimMiscCapsSeparateAlphaBlend, 1},
        {&Caps::primitiveMiscCaps, kPrimMiscCapsMrtPostPixelShaderBlending, 1},
        {&Caps::rasterCaps, kRasterCapsScissorTest, 1},
        {&Caps::textureCaps, kTextureCapsMipmap, 1},
        {&Caps::textureCaps, kTextureCapsMipCubemap, 1},
        {&Caps::textureCaps, kTextureCapsMipVolumemap, 1},
        {&Caps::srcBlendCaps, kBlendCapsZero, 1},
        {&Caps::srcBlendCaps, kBlendCapsOne, 1},
        {&Caps::srcBlendCaps, kBlendCapsSrcColor, 1},
        {&Caps::srcBlendCaps, kBlendCapsInvSrcColor, 1},
        {&Caps::srcBlendCaps, kBlendCapsSrcAlpha, 1},
        {&Caps::srcBlendCaps, kBlendCapsInvSrcAlpha, 1},
        {&Caps::srcBlendCaps, kBlendCapsDestAlpha, 1},
        {&Caps::srcBlendCaps, kBlendCapsInvDestAlpha, 1},
        {&Caps::srcBlendCaps, kBlendCapsDestColor, 1},
        {&Caps::srcBlendCaps, kBlendCapsInvDestColor, 1},
        {&Caps::srcBlendCaps, kBlendCapsSrcAlphaSat, 1},
        {&Caps::srcBlendCaps, kBlendCapsBothSrcAlpha, 1},
        {&Caps::srcBlendCaps, kBlendCapsBothInvSrcAlpha, 1},
        {&Caps::srcBlendCaps, kBlendCapsBlendFactor, 1},
        {&Caps::textureFilterCaps, kFilterCapsMinPoint, 1},
        {&Caps::textureFilterCaps, kFilterCapsMinLinear, 1},
        {&Caps::textureFilterCaps, kFilterCapsMinAnisotropic, 2},
        {&Caps::textureFilterCaps, kFilterCapsMipPoint, 1},
        {&Caps::textureFilterCaps, kFilterCapsMipLinear, 1},
        {&Caps::textureFilterCaps, kFilterCapsMagPoint, 1},
        {&Caps::textureFilterCaps, kFilterCapsMagLinear, 1},
        {&Caps::stencilCaps, kStencilCapsKeep, 1},
        {&Caps::stencilCaps, kStencilCapsZero, 1},
        {&Caps::stencilCaps, kStencilCapsReplace, 1},
        {&Caps::stencilCaps, kStencilCapsIncrSat, 1},
        {&Caps::stencilCaps, kStencilCapsDecrSat, 1},
        {&Caps::stencilCaps, kStencilCapsInvert, 1},
        {&Caps::stencilCaps, kStencilCapsIncr, 1},
        {&Caps::stencilCaps, kStencilCapsDecr, 1},
        {&Caps::stencilCaps, kStencilCapsTwoSided, 1},
        {&Caps::declTypes, kDeclTypeCapsUByte4, 0},
        {&Caps::declTypes, kDeclTypeCapsUByte4N, 0},
        {&Caps::declTypes, kDeclTypeCapsShort2N, 0},
        {&Caps::declTypes, kDeclTypeCapsShort4N, 0},
        {&Caps::declTypes, kDeclTypeCapsFloat16x2, 0},
        {&Caps::declTypes, kDeclTypeCapsFloat16x4, 0},
    };
    uint32_t flag = kGfxCapFirstBit;
    for (const BitTest& test : bits) {
        const bool present = (caps.*test.word & test.bit) != 0;
        // The bound protects the array: a row beyond kGfxCapCount is still tested, but its answer
        // is not stored.
        if (flag < kGfxCapCount) capabilities[flag++] = present ? 1 : 0;
        if (present || test.required == 2) continue;
        if (test.required == 1) return 1;
        // The test can therefore end with 0 and a failure reason set, for example when only a
        // present interval of two is missing.
        failureReason = kGfxFailureOptionalCapability;
    }
    return 0;
}

// Estimates video memory by creating render targets until creation fails, halving the side after
// each failure. A side of 1 that fails becomes 0 and ends the loop; the count of 1024 surfaces and
// the byte budget end it sooner.
uint32_t oxGfxPCDevice::ProbeVideoMemory() {
    if (!cache_) return 0;
    IDevice* device = cache_->Device();
    std::vector<ISurface*> surfaces;
    uint32_t size = 1024;
    uint64_t total = 0;
    bool capped = false;
    while (size != 0 && surfaces.size() < 1024) {
        // Four bytes per pixel, in 64 bits: a 1024 target counts as 4 MiB and a 512 one as 1 MiB.
        const uint64_t bytes = uint64_t{size} * size * 4;
        // A software rasteriser's render targets are system memory: the probe stops at a budget rather
        // than allocate up to 4 GiB, which only lowers the figure it reports as a lower bound anyway.
        if (total + bytes > kProbeBudgetBytes) {
            capped = true;
            break;
        }
        ISurface* surface = nullptr;
        if (Failed(device->CreateRenderTarget(size, size, Format::A8R8G8B8, MultisampleType::None, 0, false,
                                              &surface, nullptr)) ||
            !surface) {
            size >>= 1;
            continue;
        }
        surfaces.push_back(surface);
        total += bytes;
    }
    // The targets are held until the loop is over; freeing each at once would let the next reuse
    // its memory, and the total would say nothing about capacity.
    for (ISurface* surface : surfaces)
        surface->Release();
    // 1024 surfaces of 4 MiB make exactly 2^32 bytes, which would turn into 0 in 32 bits, so the
    // total is held at the largest value.
    const uint32_t result = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
    if (capped)
        oxGfxLogPrintf(
            kGfxLogInfo,
            "oxGfxPCDevice::ProbeVideoMemory() - stopped at the probe's budget of %u MiB: at least "
            "%u MiB of render targets",
            static_cast<uint32_t>(kProbeBudgetBytes >> 20), result >> 20);
    return result;
}

// Returns 4 without a system, CreateD3DDevice's own code if that fails, 1 if the adapter falls
// short, and otherwise the result of making the main targets. The last case returns only after the
// first frame has run.
uint32_t oxGfxPCDevice::CreateDevice(ISystem* sys, uint32_t adapter, const oxGfxDisplayMode& mode,
                                     oxGfxDepthFormat depth, const oxGfxDeviceSettings& settings, void* win) {
    // The calling thread is recorded as the render thread before anything can fail.
    renderThreadId = zorva::ThisThreadId();
    if (!sys) return 4;
    const uint32_t created = CreateD3DDevice(sys, adapter, mode, depth, settings, win);
    if (created != 0) return created;
    ApplyDefaultRenderStates();
    InitGammaSettings(0, 0, 0, 0);
    // These members come before the later steps for a reason: CheckCapabilities reads system, and
    // UpdateViewport reads displayMode.
    system = sys;
    adapterOrdinal = adapter;
    // Only the address is kept, so the caller's mode must live as long as the device may use it.
    displayMode = &mode;
    depthSettings = depth;
    windowSettings = settings;
    window = win;
    SetNVidiaSLIModeToAFR();
    if (CheckCapabilities() != 0) {
        ReleaseWrappedDevice();
        return 1;
    }
    AdapterIdentifier identifier{};
    if (Succeeded(sys->GetAdapterIdentifier(0, 0, &identifier))) {
        // Forces an end to the text, since ContainsNvidia reads up to the first NUL.
        identifier.description[sizeof identifier.description - 1] = '\0';
        vendor = ContainsNvidia(identifier.description) ? 1 : 2;
    } else {
        // A failed query counts as any other vendor: 1 is kept for NVIDIA alone.
        vendor = 2;
    }
    // Slot 1 is the whole back buffer and is applied now; slot 0, filled by UpdateViewport, is the
    // fitted view and is only stored.
    viewports[1] = {0, 0, mode.backBufferWidth, mode.backBufferHeight, 0.0f, 1.0f};
    ApplyViewport(viewports[1]);
    UpdateViewport();
    // The quad is tied to this device directly, so drawing it does not depend on the library's
    // global device pointer.
    screenQuad.device = this;
    screenQuad.shaderName = oxGfxHashcode::FromString("ScreenQuadShader");
    // The shader cache is loaded later, on the game's request: the quad's pair is resolved then.
    screenQuad.InitBeforeShaders(0, 0);
    uint32_t result = 0;
    // Without a render target manager this step is skipped and the result stays 0.
    if (oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager) {
        targets->screenWidth = mode.backBufferWidth;
        targets->screenHeight = mode.backBufferHeight;
        // The device's own targets: its depth and back buffers, and the main colour target the scenes
        // draw into and the frame's closing step shows.
        result = targets->CreateMainTargets(mode.backBufferWidth, mode.backBufferHeight, false);
        oxGfxPCRenderTarget* main = targets->MainTarget();
        if (result == 0 && main && main->Texture())
            oxGfxLogPrintf(
                kGfxLogInfo, "Render targets created: main %ux%u, back buffer %s, depth buffer %s",
                main->Texture()->width, main->Texture()->height,
                targets->BackBufferTarget() && targets->BackBufferTarget()->Surface() ? "held" : "none",
                targets->DepthBufferTarget() && targets->DepthBufferTarget()->Surface() ? "held" : "none");
        else
            oxGfxLogPrintf(kGfxLogError,
                           "oxGfxPCDevice::CreateDevice() - The main render target could not be made");
        if (main) SetMainTarget(main->Surface());
    }
    BeginScene();
    Clear(1, 0, 0.0f, 0);
    EndScene();
    EndFrame();
    return result;
}

namespace {

// The render window is the library's until the render loop destroys it and clears the library's handle; a
// device made without a window (a host's, a test's) always draws.
bool DefaultWindowExists(void* window) {
    // For a window that is not null, having no library at all also answers false.
    return window == nullptr || (g_GfxGenericLib && g_GfxGenericLib->window == window);
}

}  // namespace
