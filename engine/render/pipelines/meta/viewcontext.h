// The frame context that a meta pipeline hands its pipelines: a copy of the scene's view (camera,
// viewport, frustum) and the frame's post-effect chains, one per pipeline tag.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

struct oxGfxCamera;
struct oxGfxShadow;

// A chain of post-effects run after the pipeline whose tag it carries.
struct oxGfxPostFxChain {
    uint32_t tag = 0;
    void* const* effects = nullptr;
    uint32_t count = 0;
    oxGfxPostFxChain* next = nullptr;
};

// Runs a chain's effects with the frame context. The post-effect manager installs it; until then a
// chain is not run (0).
class oxGfxPipeline;
struct oxGfxViewContext;
using oxGfxPostFxRunner = uint32_t (*)(oxGfxPostFxChain& chain, oxGfxViewContext& context);
extern oxGfxPostFxRunner g_GfxPostFxRunner;

struct oxGfxViewport {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 640;
    uint32_t height = 480;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

struct oxGfxViewContext {
    static constexpr uint32_t kFrustumTag = 0x53555246;  // "FRUS"

    oxGfxCamera* camera = nullptr;
    oxGfxCamera* shadowLightCamera = nullptr;  // the camera of the view's shadow light, when it has one
    oxGfxViewport viewport;
    uint32_t frustumTag = kFrustumTag;
    Vec4 frustumPlanes[6] = {};
    oxGfxPostFxChain* postFxChains = nullptr;
    uint32_t words[6] = {};
    // A shadow-map scene's frame: the shadow drawn into and how its map is cleared.
    oxGfxShadow* shadow = nullptr;
    uint32_t clearFlags = 0;
    uint32_t clearColour = 0;
    float clearDepth = 1.0f;
    uint32_t clearStencil = 0;
    // The pipeline whose pass this is, as a pipeline hands the context to its sub-pipelines (null before).
    const oxGfxPipeline* pipeline = nullptr;

    // The first chain of the tag, or null.
    oxGfxPostFxChain* FindChain(uint32_t tag) const {
        for (oxGfxPostFxChain* chain = postFxChains; chain; chain = chain->next)
            if (chain->tag == tag) return chain;
        return nullptr;
    }
};
