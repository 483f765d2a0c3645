// The particles pipeline ("PPAR", "Particles Pipeline"): draws the sprites of the scene (particle systems,
// fire, smoke, spray, grass and light sprites, lasers, sprite fragments), each with its own material's
// blend states. It takes only primitives whose material uses one of the sprite shaders: geometry sprites
// stay while their instance lives, display-list sprites (the vertex data effects write every frame) are
// taken for one frame and dropped once drawn.
//
// Alpha-blended sprites can instead go into a separate colour buffer at a reduced size, whose alpha
// channel keeps the transmittance the sprites leave to the scene; each run of such sprites is then
// composited over the scene in one full-screen pass (scene x transmittance + sprites), restricted to the
// screen rectangle of the run's bounding box.
//
// Render thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "engine/platform/sync/lfpool.h"
#include "engine/render/core/device/screenquad.h"
#include "engine/render/core/records/hashcode.h"
#include "engine/render/pipelines/meta/pipeline.h"

class oxGfxPCDevice;
struct oxGfxCamera;
class oxGfxPCRenderTarget;
struct oxGfxGenericDisplayList;
struct oxGfxDisplayListEntry;

class oxGfxGenericPipelineParticles final : public oxGfxPipeline {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("PPAR");
    static constexpr uint32_t kPoolSize = 256;
    // The colour of the sprites' bounds in the debug view: opaque magenta (alpha, red, green, blue).
    static constexpr uint32_t kBoundsColour = 0xFFFF00FF;

    struct SpriteRecord {
        oxGfxPipelinePrimitive* owner = nullptr;
        void* geometry = nullptr;  // the sub-geometry, or the display-list entry
        oxGfxGenericDisplayList* declaration = nullptr;
        oxGfxResource* vertexShader = nullptr;
        oxGfxResource* pixelShader = nullptr;
        oxGfxMaterial* material = nullptr;
        uint8_t offscreenWish = 0;
        uint8_t offscreenNow = 0;
        uint8_t privateMaterial = 0;
        uint8_t fromDisplayListPool = 0;
    };

    oxGfxGenericPipelineParticles();
    ~oxGfxGenericPipelineParticles() override;

    uint32_t HandleMessage(oxGfxMessage*) override { return 0; }
    uint32_t Init() override;
    uint32_t Render(oxGfxViewContext& context) override;
    uint32_t AddPrimitive(oxGfxPipelinePrimitive* primitive) override;
    bool RemovePrimitive(oxGfxPipelinePrimitive* primitive) override;
    uint32_t Terminate() override;
    const char* GetName() const override { return "Particles Pipeline"; }
    void Submit(oxGfxViewContext& context, oxGfxPipelinePrimitive* primitive) override;

    // Whether a material's shader is one of the sprite shaders.
    static bool IsSpriteShader(oxGfxHashcode shaderName);
    // The screen rectangle (x0, y0, x1, y1 in normalised device coordinates) of a world-space box under a
    // view-projection matrix: false when a corner lies behind the camera or the rectangle is empty.
    static bool ScreenRectangle(const Mat44& viewProjection, const Vec4& minimum, const Vec4& maximum,
                                float rect[4]);

    void SetDevice(oxGfxPCDevice* device) {
        device_ = device;
        quad_.device = device;
    }

    uint8_t offscreenFlag = 0;
    // The debug view: each display-list sprite's bounding sphere drawn in lines through the debug-draw
    // manager, over the scene at its end.
    uint8_t boundsFlag = 0;
    uint8_t budgetFlag = 0;
    uint8_t optionBytes[2] = {0, 0};
    // The game's switches, set on its thread every frame and taken by the next render: the pipeline
    // draws nothing (and drops the frame's sprites) while it is not enabled or its rendering is disabled;
    // with wireframe the sprites are drawn as their triangles' edges.
    std::atomic<uint8_t> enabled{1};
    std::atomic<uint8_t> renderingDisabled{0};
    std::atomic<uint8_t> wireframe{0};
    float costBudget = 2.0f;
    uint32_t sizeLevel = 0;

    uint32_t DisplayListRecordCount() const { return static_cast<uint32_t>(displayLists_.size()); }
    uint32_t CompositesDrawn() const { return composites_; }
    // Any thread may read these two.
    uint32_t SpritesDrawn() const { return spritesDrawn_.load(std::memory_order_relaxed); }
    // Frames whose sprites were dropped undrawn because the pipeline was switched off.
    uint32_t FramesSwitchedOff() const { return framesSwitchedOff_.load(std::memory_order_relaxed); }
    uint32_t SpritesDropped() const { return spritesDropped_; }
    uint32_t BoundsDrawn() const { return boundsDrawn_; }
    // The composite shader ("ScreenQuadShader" with "useColorMap"), fetched on first use.
    bool HasCompositeShader();

  private:
    static oxGfxMaterial* SpriteMaterial(const oxGfxPipelinePrimitive* primitive);
    oxGfxPCDevice* Device() const;
    bool Bind(SpriteRecord& record, oxGfxPipelinePrimitive* primitive, void* geometry, bool privateMaterial);
    void FreeRecord(SpriteRecord* record);
    // Forgets the frame's sprites without drawing them.
    void DropFrame();
    void BindSceneTarget(oxGfxPCDevice& device, oxGfxViewContext& context);
    void BindOffscreen(oxGfxPCDevice& device, oxGfxViewContext& context);
    void Composite(oxGfxPCDevice& device, oxGfxViewContext& context);
    void DrawRecord(oxGfxPCDevice& device, SpriteRecord& record, bool displayList, const oxGfxCamera* camera);
    void DrawBounds(const oxGfxDisplayListEntry* entry);
    void ApplyView(oxGfxPCDevice& device, oxGfxViewContext& context);

    oxGfxPCDevice* device_ = nullptr;
    oxGfxPCLFPool<SpriteRecord> geometryPool_;
    oxGfxPCLFPool<SpriteRecord> displayListPool_;
    std::vector<SpriteRecord*> displayLists_;
    oxGfxPCRenderTarget* offscreen_ = nullptr;
    std::vector<SpriteRecord*> geometries_;       // this frame's submitted geometry sprites
    std::vector<SpriteRecord*> geometryRecords_;  // every geometry sprite taken
    oxGfxScreenQuad quad_;
    oxGfxHashcode quadShaderName_;
    oxGfxResource* compositeVertex_ = nullptr;
    oxGfxResource* compositePixel_ = nullptr;
    uint64_t compositeSpec_ = 0;
    Vec4 runMin_ = {0, 0, 0, 0}, runMax_ = {0, 0, 0, 0};
    bool runEmpty_ = true;
    uint32_t composites_ = 0;
    std::atomic<uint32_t> spritesDrawn_{0};
    std::atomic<uint32_t> framesSwitchedOff_{0};
    uint32_t spritesDropped_ = 0;
    uint32_t boundsDrawn_ = 0;
    bool wireframeNow_ = false;  // this frame's wireframe switch
};
