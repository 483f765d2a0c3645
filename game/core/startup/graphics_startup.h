// The graphics start-up: the render library's settings from the configuration record, then the render
// library itself (device and render thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/core/config/game_config.h"

// The display block of the device descriptor, in its order.
struct GfxDisplayBlock {
    int32_t width, height;  // the display size
    int32_t adapter;
    int32_t renderOwned;  // the colour depth, which the render library chooses itself
    float gameAspectRatio;
    int32_t fullScreen;
    int32_t presentationInterval;  // every retrace
};

// The shadow block of the device descriptor, in its order.
struct GfxShadowBlock {
    int32_t fixed1000;
    int32_t shadowCount;  // the four MaxHardShadows counts together
    float nearClipping, farClipping;
    int32_t autoBias;
    int32_t additionalSlot;
    int32_t full, half, quarter, safe;
    int32_t useHardware;
    float spotBiasFactor, spotBiasMin, spotBiasMax, spotBiasRangeMin, spotBiasRangeMax;
    float dirBiasFactor, dirBiasMin, dirBiasMax, dirBiasRangeMin, dirBiasRangeMax;
    float spotCamConstantBias, spotCamLinearBias, dirCamConstantBias, dirCamLinearBias;
    int32_t hardwareConfig;
};

struct GfxDeviceDescriptor {
    void* window;
    void* moduleInstance;  // none on this platform
    GfxDisplayBlock display;
    GfxShadowBlock shadows;
    uint32_t backgroundColour;  // the bytes R, G, B, A in memory order
};

// A resource kind the render library is told about: a four-character code in memory order and a word.
struct GfxResourceKind {
    uint32_t code;
    uint32_t word;
};

struct GfxStartupSettings {
    int32_t tearingTolerance;
    void* framework;
    float screenAspectRatio;  // full screen only; 0 keeps the render library's own
    GfxDeviceDescriptor descriptor;
    int32_t maxDisplayList, maxDisplayListPrimitives, displayListVertexBufferSize, displayListIndexBufferSize;
    int32_t maxDebugLines;
    int32_t maxMultipleInstances;
    int32_t grassFarVisibility, grassScaleRange;  // truncated toward zero
    int32_t maxDirectionnalMerge;
    float heightmapLodSelection, mipmapBias;
    bool precompiledShadersOnly;
    bool logStreamingTimes;
    float lightBeamDropOff, lightBeamCutOff;
    bool deferredOpaqueMaterialSort;
    int32_t windowPosX, windowPosY;
    const char* graphicsDevice;  // the backend's name; lives as long as the configuration
    // The render library's fixed values, in this order: three counts its core does not read (16, 32,
    // 8192), a count of 1, the instancing switch (0), a count of 2 and the main message ring's bytes.
    uint32_t fixedValues[7];
    std::vector<GfxResourceKind> resourceKinds;
};

// The graphics backend named on the command line ("-gfx=NAME"), which wins over [Video] PCGraphicsDevice;
// empty for none.
void SetGraphicsDeviceOverride(const std::string& name);

// Width over height of the physical screen; 0 when a size is unknown.
float PhysicalScreenRatio(int32_t widthMm, int32_t heightMm);

// The settings from the record. physicalRatio is the screen's measured shape (0 when unknown), used in
// full screen when [Video] AutoDetectScreenRatio is set.
GfxStartupSettings BuildGfxStartupSettings(const CGameConfig& config, void* window, void* framework,
                                           float physicalRatio);

// Builds the settings and starts the render library. In full screen, assertions no longer stop the game.
// On failure the failure kind becomes the render library's error kind.
bool InitGraphics(int& failureKind);
