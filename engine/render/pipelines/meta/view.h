// The view record of a render scene, with its defaults, and the scene's visibility set ("VISE").
#pragma once

#include <cstdint>

#include "engine/platform/containers/alignedvector.h"
#include "engine/platform/sync/lfpool.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/pipelines/meta/sceneitems.h"
#include "engine/render/pipelines/meta/viewcontext.h"

// A 48-byte entry of a view's entry list; the scene code gives the bytes their meaning.
struct oxGfxViewEntry {
    uint8_t bytes[48] = {};
};

// A node of a view's entry list.
struct oxGfxViewEntryNode {
    oxGfxViewEntryNode* next = nullptr;
    oxGfxViewEntry* entry = nullptr;
};

class oxGfxVisibilitySet : public oxGfxCoreResource {
  public:
    static constexpr uint32_t kType = MemoryOrderFourCC("VISE");

    oxGfxVisibilitySet() : oxGfxCoreResource(kType) {}

    // Bit 1 of every member's visibility word becomes a copy of bit 0. 0.
    uint32_t UpdateVisibilityHistory();
    // Empties both vectors. 0.
    uint32_t Unload(oxGfxResourceManager&) override;
    uint32_t LoadFromNode(const oxXMBNode&, oxGfxResourceManager&) override { return kGfxMissing; }
    // The second vector becomes a copy of source. 0, or 2 when it cannot grow.
    uint32_t CopyMembers(const oxGfxAlignedVector<oxGfxSceneInstance*>& source);

    oxGfxAlignedVector<oxGfxSceneInstance*> members;
    oxGfxAlignedVector<oxGfxSceneInstance*> second;
};

struct oxGfxSceneView {
    // The defaults of a new scene: 640 x 480, depth 0 to 1, clear colour 0xFF808000 with colour and
    // depth cleared to 1.0, and one all-zero entry. Node and entry pools come from the pool registry.
    explicit oxGfxSceneView(void* owner = nullptr);
    ~oxGfxSceneView();
    oxGfxSceneView(const oxGfxSceneView&) = delete;
    oxGfxSceneView& operator=(const oxGfxSceneView&) = delete;

    // Appends a copy of the entry. False when a node or an entry cannot be had.
    bool PushEntry(const oxGfxViewEntry& entry);
    // The clear colour as a Direct3D colour: alpha, red, green, blue from the high byte down.
    uint32_t ClearColour() const {
        return uint32_t(clearAlpha) << 24 | uint32_t(clearRed) << 16 | uint32_t(clearGreen) << 8 | clearBlue;
    }

    uint32_t stateWords[2] = {};
    void* owner = nullptr;
    oxGfxViewport viewport;
    oxGfxPCLFPool<oxGfxViewEntryNode>* nodePool = nullptr;
    oxGfxPCLFPool<oxGfxViewEntry>* entryPool = nullptr;
    oxGfxViewEntryNode* first = nullptr;
    oxGfxViewEntryNode* last = nullptr;
    oxGfxViewEntryNode* sentinel = nullptr;
    uint32_t entryCount = 0;
    uint8_t clearAlpha = 255;
    uint8_t clearRed = 128;
    uint8_t clearGreen = 128;
    uint8_t clearBlue = 0;
    uint32_t clearFlags = 3;  // colour target and depth
    float clearDepth = 1.0f;
    uint32_t clearStencil = 0;
    uint32_t countWord = 8;

    // What a frame reads: the camera, the camera of the shadow light (shadow-map scenes), the frustum
    // and the post-effect chains.
    oxGfxCamera* camera = nullptr;
    oxGfxCamera* shadowLightCamera = nullptr;
    Vec4 frustumPlanes[6] = {};
    oxGfxPostFxChain* postFxChains = nullptr;
    oxGfxShadow* shadow = nullptr;  // the shadow a shadow-map scene draws into
    // The scene's instances with their marks of this frame and the one before.
    oxGfxVisibilitySet visibility;
};
