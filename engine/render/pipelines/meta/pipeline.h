// The pipeline interface: every way of drawing the scene is a pipeline that a meta pipeline offers the
// drawable parts of the scene's instances to and drives once a frame. A pipeline may hand part of its
// work to sub-pipelines. "Base Pipeline" is the neutral pipeline that stands for none: a primitive that
// nobody took stays on its one shared instance and is drawn by nobody.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/containers/alignedvector.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/memory/gfxobject.h"

class oxGfxMessage;
class oxGfxMetaPipeline;
class oxGfxPipeline;
class oxGfxPipelinePrimitive;
class oxGfxResource;
class oxGfxMaterial;
struct oxGfxViewContext;

// Answers of AddPrimitive.
enum : uint32_t {
    kGfxPrimitiveTaken = 0,
    kGfxPrimitiveTakenOfferFurther = 1,
    kGfxPrimitiveDeclined = 3,
};

// An axis-aligned box in world space (w unused).
struct oxGfxWorldBox {
    Vec4 minimum;
    Vec4 maximum;
};

// A child of a pipeline that takes part of its work. Its parent holds one reference.
class oxGfxSubPipeline : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("SUBP");

    explicit oxGfxSubPipeline(uint32_t tag = kTag) : oxGfxTaggedObject(tag) {}

    virtual uint32_t HandleMessage(oxGfxMessage* message) = 0;
    virtual uint32_t Init() = 0;
    virtual uint32_t Terminate() = 0;
    virtual uint32_t Render(oxGfxViewContext& context) = 0;
    virtual bool HasWork() = 0;
    // 0 when taken, 3 when declined.
    virtual uint32_t AddPrimitive(oxGfxPipelinePrimitive* primitive) = 0;
    virtual bool RemovePrimitive(oxGfxPipelinePrimitive* primitive) = 0;
    virtual void Submit(oxGfxViewContext& context, oxGfxPipelinePrimitive* primitive) = 0;
    // Render thread: the world boxes of what it draws into a shadow map, appended, so that a light's view
    // is fitted to hold them too. None by default.
    virtual void ShadowCasterBoxes(std::vector<oxGfxWorldBox>&) const {}

    uint32_t refCount = 0;
    // The pipelines it was attached to, in order (it may serve several).
    oxGfxAlignedVector<oxGfxPipeline*> parents;
};

class oxGfxPipeline : public oxGfxTaggedObject {
  public:
    explicit oxGfxPipeline(uint32_t tag) : oxGfxTaggedObject(tag) {}
    // Frees both vectors' storage; the children are the concern of Terminate.
    ~oxGfxPipeline() override = default;

    virtual uint32_t HandleMessage(oxGfxMessage* message) = 0;
    // Marks the pipeline initialised, forgets the current scene, makes room for 4 filter scenes and
    // initialises the children. The number of parts that failed: 0.
    virtual uint32_t Init();
    virtual uint32_t Update() { return 0; }
    virtual uint32_t Render(oxGfxViewContext& context) = 0;
    // 0 to draw this frame.
    virtual uint32_t PreRender(oxGfxViewContext&) { return 0; }
    // Runs the frame's post-effect chain of the pipeline's tag, when it has one with effects; else 0.
    virtual uint32_t PostRender(oxGfxViewContext& context);
    virtual uint32_t AddPrimitive(oxGfxPipelinePrimitive*) { return kGfxPrimitiveDeclined; }
    // Passes the primitive to every child; false (the interface keeps nothing to release).
    virtual bool RemovePrimitive(oxGfxPipelinePrimitive* primitive);
    virtual uint32_t AddLight(void*) { return 0; }
    virtual uint32_t RemoveLight(void*) { return 0; }
    // Drops the reference held on each child (terminating and deleting one that falls below 1) and
    // empties the child list. 0.
    virtual uint32_t Terminate();
    virtual const char* GetName() const { return "Base Pipeline"; }
    virtual uint32_t UpdatePrimitive(oxGfxPipelinePrimitive*, uint32_t) { return 0; }
    // 0 when built.
    virtual uint32_t BuildPrimitiveMaterial(oxGfxPipelinePrimitive*, void* /*subGeometry*/,
                                            oxGfxMaterial* /*destination*/, void* /*output*/) {
        return 0;
    }
    virtual void Submit(oxGfxViewContext&, oxGfxPipelinePrimitive*) {}

    // Whether the pipeline draws in its current scene: an empty filter draws everywhere.
    bool DrawsInCurrentScene() const;
    // Drawn this frame, or a child has work.
    bool HasWork();
    // Offers the primitive to the children in order: the first that takes it becomes its handler (0);
    // 3 when none does.
    uint32_t DispatchToChildren(oxGfxPipelinePrimitive* primitive);
    // Asks every child to release the primitive; true when any did.
    bool RemoveFromChildren(oxGfxPipelinePrimitive* primitive);
    // Adds a child holding one reference on it. False when the list cannot grow.
    bool AddChild(oxGfxSubPipeline* child);

    uint32_t refCount = 0;
    uint8_t initialised = 0;
    uint8_t skipReported = 0;  // the frame noted once that it skipped the pipeline, not initialised
    oxGfxPipeline* next = nullptr;
    oxGfxMetaPipeline* owner = nullptr;
    uint32_t drawnThisFrame = 0;
    const void* currentScene = nullptr;
    oxGfxAlignedVector<const void*> sceneFilter;
    oxGfxAlignedVector<oxGfxSubPipeline*> children;
};

// The neutral pipeline: takes nothing, draws nothing, always lets a primitive go.
class oxGfxBasePipeline final : public oxGfxPipeline {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("SPIP");

    oxGfxBasePipeline() : oxGfxPipeline(kTag) {}
    uint32_t HandleMessage(oxGfxMessage*) override { return 0; }
    uint32_t Render(oxGfxViewContext&) override { return 1; }
    bool RemovePrimitive(oxGfxPipelinePrimitive*) override { return true; }
};

// The one shared "Base Pipeline", which every new primitive starts on.
oxGfxPipeline* oxGfxDefaultPipeline();

// The binding of one sampler: its state word and a counted texture.
struct oxGfxTextureSlot {
    uint32_t samplerWord = 0;
    oxGfxResource* texture = nullptr;

    // Holds the texture (a reference taken on it, the old one's dropped) and writes the state word: the
    // three filters in bits 0-8 and the three addressing modes in bits 9-17, 3 bits each; bits 18-31 0.
    static void Set(oxGfxTextureSlot& slot, oxGfxResource* texture, uint32_t filter0, uint32_t filter1,
                    uint32_t filter2, uint32_t address0, uint32_t address1, uint32_t address2);
};
