// The test pipeline ("PTST"): the smallest complete pipeline. It takes the geometry primitives and display
// lists a scene offers, culls the primitives against the view, and draws everything in one pass into the
// bound targets: opaque primitives first, then display lists, then primitives whose material blends. No
// lighting or shadow passes.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "engine/render/pipelines/meta/pipeline.h"

class oxGfxPCDevice;
class oxGfxPCRenderTarget;
class oxGfxResource;
class oxGfxScene;
class oxGfxGenericPrimitive;
class oxGfxGenericGeometry;
struct oxGfxDisplayListEntry;
struct oxGfxGenericDisplayList;

struct oxGfxCamera;

class oxGfxGenericPipelineTest : public oxGfxPipeline {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("PTST");

    // What the pipeline keeps of an item it took: a geometry primitive (index 0) or a display list of the
    // frame (index -1).
    struct RenderTuple {
        uint32_t tag = MemoryOrderFourCC("PRIM");
        int32_t index = 0;
        oxGfxPipelinePrimitive* item = nullptr;
        oxGfxMaterial* material = nullptr;
        oxGfxResource* vertexShader = nullptr;
        oxGfxResource* pixelShader = nullptr;
        const oxGfxGenericPrimitive* source = nullptr;
        const oxGfxGenericGeometry* geometry = nullptr;
        const oxGfxDisplayListEntry* displayList = nullptr;
        const oxGfxGenericDisplayList* layout = nullptr;  // a display list's vertex layout
        Mat44 world = kMat44Identity;
    };

    oxGfxGenericPipelineTest();
    ~oxGfxGenericPipelineTest() override;

    uint32_t HandleMessage(oxGfxMessage*) override { return 0; }
    // Takes a geometry primitive (kind 'G', not of a multiple instance) or a display list (kind 'D') whose
    // material's shader pair exists: 0; otherwise 3.
    uint32_t AddPrimitive(oxGfxPipelinePrimitive* primitive) override;
    // Releases the record of a geometry primitive: true; false for anything else.
    bool RemovePrimitive(oxGfxPipelinePrimitive* primitive) override;
    // Culls a geometry primitive's bounding sphere against the view and queues it, with the blended
    // primitives, when visible.
    void Submit(oxGfxViewContext& context, oxGfxPipelinePrimitive* primitive) override;
    // Clears as asked, then draws the opaque queue, the display lists and the blended queue, and empties
    // them. Nothing at all when there is nothing to draw. 0, or 1 without a device.
    uint32_t Render(oxGfxViewContext& context) override;
    // Forgets every record and the children.
    uint32_t Terminate() override;
    const char* GetName() const override { return "Test pipeline"; }

    // Renders into a colour texture and a depth surface of its own of this size, made (and kept for it
    // alone) at its first render, instead of the bound targets; the frame's targets are bound again after.
    // Its scene, when it has none yet, takes the depth target as its render target and the colour target
    // as its first surface.
    void RenderIntoOwnTarget(uint32_t width, uint32_t height);
    // The scene the pipeline draws for.
    void SetScene(oxGfxScene* scene) { ownScene_ = scene; }
    oxGfxScene* Scene() const { return ownScene_; }
    uint32_t OwnWidth() const { return ownWidth_; }
    uint32_t OwnHeight() const { return ownHeight_; }
    oxGfxPCRenderTarget* OwnColourTarget() const { return ownColour_; }
    oxGfxPCRenderTarget* OwnDepthTarget() const { return ownDepth_; }
    // The engine format of the depth target.
    static constexpr uint32_t kOwnDepthFormat = 18;

    void SetDevice(oxGfxPCDevice* device) { device_ = device; }
    oxGfxPCDevice* Device() const;
    size_t OpaqueCount() const { return opaque_.size(); }
    size_t BlendedCount() const { return blended_.size(); }
    size_t DisplayListCount() const { return displayLists_.size(); }

    // Engine clear flags, colour and depth for the next Render (the flags are reset after it).
    uint32_t clearFlags = 0;
    uint32_t clearColour = 0;
    float clearDepth = 1.0f;
    // Refuses blended primitives (and display lists) while the device draws blended.
    uint8_t skipBlended = 0;

  protected:
    // The own targets, made when missing: false when the device cannot make them.
    bool OwnTargets();

  private:
    RenderTuple* Record(const oxGfxPipelinePrimitive* primitive) const;
    void ReleaseOwnTargets();
    void BindFrameTargets(oxGfxPCDevice& device);
    void DrawTuple(oxGfxPCDevice& device, const RenderTuple& tuple);
    void Empty();

    oxGfxPCDevice* device_ = nullptr;
    std::vector<RenderTuple*> records_;  // by slot; null where free
    std::vector<uint32_t> freeSlots_;
    std::vector<RenderTuple*> opaque_;
    std::vector<RenderTuple*> blended_;
    std::vector<RenderTuple> displayLists_;
    const oxGfxCamera* camera_ = nullptr;    // the scene's, while its display lists draw
    uint32_t ownWidth_ = 0, ownHeight_ = 0;  // 0: the bound targets
    oxGfxPCRenderTarget* ownColour_ = nullptr;
    oxGfxPCRenderTarget* ownDepth_ = nullptr;
    oxGfxScene* ownScene_ = nullptr;
};
