// The composition that follows the fire passes: it turns the frame's fire, smoke, heat and position maps
// into the final picture (bloom of the flames, heat distortion of what lies behind them, smoke over the
// scene). The post-effect library provides it; the fire pipeline owns one and drives it on the render
// thread: Init from its Init, PrepareFrame before the fire passes, AfterFlush after them, Release from its
// Terminate.
#pragma once

#include <cstdint>

class oxGfxPCDevice;
class oxGfxPCRenderTarget;

// The fire rendering values of the game's settings the composition reads.
struct oxGfxFirePostFxSettings {
    int32_t bloomNbPass = 1;
    float bloomThresholdMin = 0.0f;
    float bloomThresholdMax = 1.0f;
    float bloomAlphaFactor = 1.0f;
    float bloomAlphaFix = 0.0f;
    float bloomBoost[3] = {1.1f, 1.0f, 1.0f};
    float heatDecal[2] = {0.02f, 0.02f};
};

class oxGfxFirePostFx {
  public:
    virtual ~oxGfxFirePostFx() = default;
    // Builds the composition's graph once. 0, or 1 when a part of it cannot be made.
    virtual uint32_t Init(uint32_t mipLevels, uint8_t lowPrecision) = 0;
    // This frame's values: the heat rectangle {left, top, right, bottom} and what the frame holds.
    virtual void PrepareFrame(const float rect[4], bool hasFire, bool hasSmoke, bool hasHeat) = 0;
    // Binds the maps and composes them into the frame. firePair: fire and position map; smokePair: smoke
    // and heat map; any may be null. 0, or 1 when nothing could be shown.
    virtual uint32_t AfterFlush(oxGfxPCDevice* device, const void* scene, bool hasFire, bool hasSmoke,
                                bool hasHeat, oxGfxPCRenderTarget* const* firePair,
                                oxGfxPCRenderTarget* const* smokePair, oxGfxPCRenderTarget* spare) = 0;
    // Gives the graph back.
    virtual void Release() = 0;

    oxGfxFirePostFxSettings settings;
    // 0 the composition; 1 to 6 one map shown as it is; 7 nothing (the pipeline draws nothing either).
    uint32_t mode = 0;
};

// How the fire pipeline gets its composition: installed by the post-effect library's registration (null:
// the pipeline draws its maps but shows none of them, and says so once).
using oxGfxFirePostFxFactory = oxGfxFirePostFx* (*)();
void oxGfxSetFirePostFxFactory(oxGfxFirePostFxFactory factory);
oxGfxFirePostFxFactory oxGfxGetFirePostFxFactory();
