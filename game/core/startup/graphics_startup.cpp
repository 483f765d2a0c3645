/*
 * Turns the configuration record into one GfxStartupSettings value and starts the render library
 * with it. InitGraphics drives the work: it measures the screen when that is wanted, refuses a
 * resolution that is not positive, has BuildGfxStartupSettings fill the settings, then calls
 * StartRenderLibrary and passes any failure kind and detail on. The small helpers above it pack
 * single blocks of the device descriptor. The command-line device name sits in a file-level string
 * that is read while the settings are built, so it has to be set before InitGraphics runs.
 */
#include "game/core/startup/graphics_startup.h"

#include <cstring>

#include "engine/platform/fourcc.h"
#include "game/core/bridges/libraries/platform_bridge.h"
#include "game/core/bridges/render/render_bridge.h"
#include "game/core/startup/display_modes.h"
#include "game/core/startup/log_channels.h"
#include "game/core/startup/startup.h"

namespace {

constexpr float kDefaultAspectRatio = 16.0f / 9.0f;
constexpr int32_t kShadowBlockFirstWord = 1000;
constexpr uint32_t kFixedValues[7] = {16, 32, 8192, 1, 0, 2, 2097152};
// InitGraphics reports this kind when StartRenderLibrary fails without storing a kind of its own.
// The next one has two uses: InitGraphics returns it for a size that is not positive, and compares
// the library's answer with it to log the refused resolution.
constexpr int kRenderErrorBeforeChecks = 5;
constexpr int kRenderErrorNoDisplayMode = 3;

// Four bytes taken as they lie in memory.
uint32_t WordInMemoryOrder(const uint8_t (&bytes)[4]) {
    // The copy avoids reading a byte array through a uint32_t pointer, which alignment and
    // aliasing rules forbid. The value depends on the machine's byte order: 1, 2, 3, 4 gives
    // 0x04030201 on a little-endian one.
    uint32_t word;
    std::memcpy(&word, bytes, sizeof(word));
    return word;
}

int32_t Word(bool value) {
    return value ? 1 : 0;
}

GfxShadowBlock ShadowBlock(const CGameConfig::SVideo& v) {
    // The values are matched to GfxShadowBlock by position alone. Swapping two neighbours of the
    // same type still compiles and silently feeds the wrong setting, so a change in the struct's
    // order must be made here too. The second value is a sum: counts of 1, 2, 3 and 4 give 10.
    return {kShadowBlockFirstWord,
            v.MaxHardShadows_Full + v.MaxHardShadows_Half + v.MaxHardShadows_Quarter + v.MaxHardShadows_Safe,
            v.ShadowNearClipping,
            v.ShadowFarClipping,
            Word(v.ShadowAutoBias),
            v.ShadowAdditionalSlot,
            v.MaxHardShadows_Full,
            v.MaxHardShadows_Half,
            v.MaxHardShadows_Quarter,
            v.MaxHardShadows_Safe,
            Word(v.ShadowUseHardware),
            v.ShadowSpotBiasFactor,
            v.ShadowSpotBiasMin,
            v.ShadowSpotBiasMax,
            v.ShadowSpotBiasRangeMin,
            v.ShadowSpotBiasRangeMax,
            v.ShadowDirBiasFactor,
            v.ShadowDirBiasMin,
            v.ShadowDirBiasMax,
            v.ShadowDirBiasRangeMin,
            v.ShadowDirBiasRangeMax,
            v.ShadowSpotCamConstantBias,
            v.ShadowSpotCamLinearBias,
            v.ShadowDirCamConstantBias,
            v.ShadowDirCamLinearBias,
            v.HardwareConfig};
}

uint32_t BackgroundColour(const CGameConfig::SVideo& v) {
    // Each component keeps one byte. R 255, G 128, B 0, A 255 lies in memory as FF 80 00 FF, which
    // reads as 0xFF0080FF on a little-endian machine.
    const uint8_t bytes[4] = {
        static_cast<uint8_t>(v.BackgroundFillColor_R), static_cast<uint8_t>(v.BackgroundFillColor_G),
        static_cast<uint8_t>(v.BackgroundFillColor_B), static_cast<uint8_t>(v.BackgroundFillColor_A)};
    return WordInMemoryOrder(bytes);
}

}  // namespace

namespace {
std::string g_GraphicsDeviceOverride;
}  // namespace

void SetGraphicsDeviceOverride(const std::string& name) {
    g_GraphicsDeviceOverride = name;
}

float PhysicalScreenRatio(int32_t widthMm, int32_t heightMm) {
    // Zero in either size returns 0 before the division, and BuildGfxStartupSettings takes that 0
    // as "not measured". A screen of 160 by 90 mm gives about 1.78.
    if (widthMm == 0 || heightMm == 0) return 0.0f;
    return static_cast<float>(widthMm) / static_cast<float>(heightMm);
}

GfxStartupSettings BuildGfxStartupSettings(const CGameConfig& config, void* window, void* framework,
                                           float physicalRatio) {
    const CGameConfig::SVideo& v = config.Video;
    bool fullScreen = v.PCFullScreen;
    // Value initialisation zeroes every field first, so screenAspectRatio stays 0 when the game
    // runs in a window.
    GfxStartupSettings s{};
    s.tearingTolerance = v.TearingTolerance;
    s.framework = framework;
    // The measured ratio wins only if detection is on and the measurement succeeded. With
    // detection on, 1.6 is used as it is, while 0 falls back to the configured ScreenAspectRatio.
    if (fullScreen)
        s.screenAspectRatio =
            v.AutoDetectScreenRatio && physicalRatio != 0.0f ? physicalRatio : v.ScreenAspectRatio;
    s.descriptor.window = window;
    s.descriptor.moduleInstance = nullptr;
    // Filled by position in the order of GfxDisplayBlock. In a window the configured
    // GameAspectRatio is ignored and 16:9 is used.
    s.descriptor.display = {v.ActiveResolutionWidth,
                            v.ActiveResolutionHeight,
                            v.PCAdapter,
                            0,
                            fullScreen ? v.GameAspectRatio : kDefaultAspectRatio,
                            Word(fullScreen),
                            1};
    s.descriptor.shadows = ShadowBlock(v);
    s.descriptor.backgroundColour = BackgroundColour(v);
    s.maxDisplayList = v.MaxDisplayList;
    s.maxDisplayListPrimitives = v.MaxDisplayListPrimitives;
    s.displayListVertexBufferSize = v.DisplayListVertexBufferSize;
    s.displayListIndexBufferSize = v.DisplayListIndexBufferSize;
    s.maxDebugLines = v.MaxDebugLines;
    s.maxMultipleInstances = config.System.MaxMultipleInstances;
    s.grassFarVisibility = static_cast<int32_t>(config.GrassSystem.FarVisibility);
    s.grassScaleRange = static_cast<int32_t>(config.GrassSystem.ScaleRange);
    s.maxDirectionnalMerge = v.MaxDirectionnalMerge;
    s.heightmapLodSelection = v.HeightmapLodSelection;
    s.mipmapBias = v.PCMipmapBias;
    s.precompiledShadersOnly = config.Shaders.PrecompiledShadersOnly;
    s.logStreamingTimes = config.Streaming.LogStreamingTimes;
    s.lightBeamDropOff = v.LightBeamDropOff;
    s.lightBeamCutOff = v.LightBeamCutOff;
    s.deferredOpaqueMaterialSort = v.UseDeferredOpaqueMaterialSort;
    s.windowPosX = v.PCWindowPosX;
    s.windowPosY = v.PCWindowPosY;
    // Only a pointer is stored, into the configuration or into the override string. Calling
    // SetGraphicsDeviceOverride again while the settings are in use could leave it dangling.
    s.graphicsDevice =
        g_GraphicsDeviceOverride.empty() ? v.PCGraphicsDevice : g_GraphicsDeviceOverride.c_str();
    // The size comes from the source array, so kFixedValues and the fixedValues field must keep
    // the same length.
    std::memcpy(s.fixedValues, kFixedValues, sizeof(kFixedValues));
    s.resourceKinds = GameResourceKinds();
    return s;
}

std::vector<GfxResourceKind> GameResourceKinds() {
    // A code has exactly four characters, so the shorter names are padded with a space that
    // belongs to the code.
    return {{MemoryOrderFourCC("APB "), 0},
            {MemoryOrderFourCC("AGEO"), 0},
            {MemoryOrderFourCC("AVB "), 0},
            {MemoryOrderFourCC("IMG "), 0},
            {MemoryOrderFourCC("GLOD"), 512}};
}

bool InitGraphics(int& failureKind) {
    CGameConfig::SVideo& video = g_GameConfig.Video;
    float physicalRatio = 0.0f;
    if (video.PCFullScreen) {
        if (video.AutoDetectScreenRatio) {
            // The screen is asked for its size only in full screen with detection on. In the other
            // cases physicalRatio stays 0 and the configured ratio applies.
            ScreenSizeMm screen = PhysicalScreenSize(video.PCAdapter);
            physicalRatio = PhysicalScreenRatio(screen.width, screen.height);
        }
        // A full-screen game cannot show an assertion dialog.
        g_GameConfig.Debug.EnableDebugBreakDialog = false;
        // Clears bit 0 of the sink's break levels and keeps the other bits, so 7 becomes 6.
        // Without a sink on the game's channel there is nothing to change, so the sink has to be
        // installed before this runs.
        if (oxLogSink* sink = g_GameLogChannel.Sink()) sink->breakLevels &= static_cast<uint8_t>(~1u);
    }
    const int32_t width = video.ActiveResolutionWidth, height = video.ActiveResolutionHeight;
    // Checked ahead of the settings, so a zero or negative size never reaches the render library.
    if (width <= 0 || height <= 0) {
        g_GameLogChannel.Error("Resolution %dx%d refused: the width and the height must be positive\n", width,
                               height);
        failureKind = kRenderErrorNoDisplayMode;
        return false;
    }
    GfxStartupSettings settings =
        BuildGfxStartupSettings(g_GameConfig, GameWindow(), FrameworkLibrary(), physicalRatio);
    // Given a value beforehand so that the caller gets a defined failure kind even if the library
    // leaves it untouched.
    int errorKind = kRenderErrorBeforeChecks;
    if (!StartRenderLibrary(settings, errorKind)) {
        if (errorKind == kRenderErrorNoDisplayMode)
            g_GameLogChannel.Error("Resolution %dx%d refused: no display mode of adapter %d fits it %s\n",
                                   width, height, video.PCAdapter,
                                   video.PCFullScreen ? "in full screen" : "in a window");
        const std::string detail = RenderFailureDetail();
        if (!detail.empty()) g_GameLogChannel.Error("%s\n", detail.c_str());
        // Handed over even when it is empty; only the log line above depends on there being some
        // text.
        SetInitFailureDetail(detail);
        failureKind = errorKind;
        return false;
    }
    // Reached only once the render library has started; both failure paths return earlier.
    SetResourceLoadTimeSlices(video.LoadResourceTimeSliceInGame, video.LoadResourceTimeSliceOutOfGame);
    return true;
}
