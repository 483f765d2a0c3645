// The render library's start-up settings. The game fills them from its configuration before it starts the
// library; the library only reads them afterwards.
#pragma once

#include <cstdint>

#include "compat/gfx/gfx.h"
#include "engine/platform/containers/alignedvector.h"
#include "engine/render/core/records/hashcode.h"

class oxGfxBaseLoop;

// The graphics backend the settings start with.
constexpr const char* kGfxDefaultBackend = "recording";

// An entry of the render framework's view table: free while its id word is all ones; a taken entry holds
// its own index with the top bit set, and the object linked to the view (null when none).
struct oxGfxView {
    static constexpr uint32_t kFree = 0xFFFFFFFFu;
    static constexpr uint32_t kTaken = 0x80000000u;
    uint32_t id = kFree;
    void* link = nullptr;
};

class oxGfxInitParams {
  public:
    static constexpr uint32_t kViewCount = 256;
    struct PoolSize {
        uint32_t type;  // resource type code
        uint32_t count;
    };

    // Every default below, with a default base loop.
    oxGfxInitParams();
    // Frees the pool-size table (the base loop belongs to the library's termination).
    virtual ~oxGfxInitParams() = default;

    // Appends the 18 default resource pool sizes.
    void AddDefaultPoolSizes();
    bool AddPoolSize(uint32_t type, uint32_t count) { return poolSizes.PushBack({type, count}); }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    uint32_t maxMultipleInstances = 35000;
    int32_t grassFarVisibility = 50;
    int32_t grassScaleRange = 20;
    uint8_t grassRendering = 1;  // cleared by the game when its grass rendering is off
    uint32_t instancingSwitch = 0;
    uint32_t waterSwitch = 1;
    uint32_t directionalMergeCount = 1;
    uint32_t maxDisplayLists = 10000;
    uint32_t maxDisplayListPrimitives = 10000;
    uint32_t displayListVertexBufferBytes = 8388608;
    uint32_t displayListIndexBufferBytes = 2000000;
    uint32_t maxDebugLines = 1000;
    float heightmapLodSelection = 0.004f;
    float mipmapBias = 0.0f;
    uint8_t logStreamingTimes = 0;
    uint8_t precompiledShadersOnly = 0;
    float lightBeamDropOff = 50.0f;
    float lightBeamCutOff = 70.0f;
    uint32_t mainRingBytes = 524288;
    uint32_t replyRingBytes = 16384;
    uint8_t deferredOpaqueMaterialSort = 0;
    const char* logFileName = "zuDidozuvo.log";  // null: standard output
    compat::gfx::IDevice* externalDevice = nullptr;
    const char* deviceBackend = kGfxDefaultBackend;  // the graphics backend the device is made with
    uint8_t recordDeviceCalls = 0;                   // a recording device keeps its calls (tests read them)
    uint16_t shaderCacheParameter = 16;
    char shaderCacheFolder[258] = ".";
    float screenAspectRatio = 0.0f;
    int32_t windowPosX = 0;
    int32_t windowPosY = 0;
    uint32_t tearingTolerance = 0;
    oxGfxBaseLoop* baseLoop = nullptr;
    void* graphicsMemoryAllocator = nullptr;
    oxGfxAlignedVector<PoolSize> poolSizes;
    oxGfxView views[kViewCount];
    // The names of the four standard parameters every immediate-geometry strip sets on its material (to
    // 1, 1, 2 and 1); a null name is not written. The game names none of them yet.
    oxGfxHashcode standardPrimitiveParams[4];
    // Non-zero: the Gouraud stage's materials never ask for the device's extra-option parameter.
    uint8_t extraOption = 0;

    // The first free view, now taken; -1 when every view is taken.
    int32_t TakeView();
    // Frees a taken view and its link; an index out of the table or of a free view changes nothing.
    void ReleaseView(int32_t index);
};

// The settings, made with their defaults on first use; null when they cannot be allocated.
oxGfxInitParams* GetGfxConfig();
