// The meta pipeline ("META") of a render scene: keeps the scene's pipelines in drawing order, turns every
// instance that enters the scene into pipeline primitives and lets the pipelines claim them, forwards
// render messages to the pipelines and their children, and draws a frame: it picks each visible
// instance's level of detail, hands that level's primitives to their pipelines, then runs every
// pipeline's PreRender, Render and PostRender between one BeginScene and one EndScene.
#pragma once

#include <cstdint>

#include "engine/platform/containers/alignedvector.h"
#include "engine/platform/containers/tree.h"
#include "engine/platform/sync/lfpool.h"
#include "engine/render/pipelines/impostor.h"
#include "engine/render/pipelines/meta/pipeline.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/sceneitems.h"
#include "engine/render/pipelines/meta/viewcontext.h"

class oxGfxPCDevice;
class oxGfxDisplayListGroup;
struct oxGfxSceneView;

struct oxGfxQueryList;

class oxGfxMetaPipeline : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("META");
    static constexpr uint32_t kShadowPipelineTag = MemoryOrderFourCC("SHPL");
    static constexpr uint32_t kGeometryCapacity = 4096;
    static constexpr uint32_t kHeightmapCapacity = 16;
    static constexpr uint32_t kPlainCapacity = 16;
    static constexpr uint32_t kDisplayListCapacity = 256;
    static constexpr uint32_t kImpostorBlocks = 1000;  // the impostor block pool's array
    static constexpr uint8_t kNoLevelSelected = 255;

    using InstanceMap = oxTree<oxMapTraits<oxGfxSceneInstance*, oxGfxPipelinePrimitive*>>;

    oxGfxMetaPipeline();
    // Drops the reference held on each pipeline (deleting one that falls below 1), empties the instance
    // map (the primitives go back to their pools) and gives the pools back to the registry.
    ~oxGfxMetaPipeline() override;

    // Appends a pipeline at the end of the list, holding one reference on it.
    void AddPipeline(oxGfxPipeline* pipeline);

    // Takes the primitive pools and initialises every pipeline not yet initialised; ready when none
    // failed. 0.
    uint32_t Init();
    // Every pipeline in order, each followed by its children. 0.
    uint32_t HandleMessage(oxGfxMessage* message);
    // 0 when every primitive of the instance found a pipeline; 1 when one did not, or for null.
    uint32_t AddInstanceCustom(oxGfxSceneInstance* instance);
    // Takes the instance's primitives back from their pipelines and frees them. 1 for null or when a
    // pipeline refuses to let a primitive go, else 0 (also for an instance never added).
    uint32_t RemoveInstanceCustom(oxGfxSceneInstance* instance);
    // One display-list primitive per entry of the group, for this frame only. 1 when one found no
    // pipeline, else 0.
    uint32_t AddDisplayLists(oxGfxDisplayListGroup* group);
    // Offers the instance's primitives again after a change of material. 1 when it is not in the map.
    uint32_t Reassign(oxGfxSceneInstance* instance);
    // The pipeline's UpdatePrimitive for the instance's first primitive of the material. 1 when the
    // instance is not in the map.
    uint32_t UpdateOne(oxGfxMaterial* material, oxGfxSceneInstance* instance, uint32_t value);
    // The instance's primitives of material `replaced` are drawn with `drawn` instead (each holding a
    // reference to it) and offered to the pipelines again; the pipelines are told of a change of the
    // substitute already in place. 1 when the instance is not in the map or a material is null.
    uint32_t Substitute(oxGfxSceneInstance* instance, oxGfxMaterial* replaced, oxGfxMaterial* drawn);
    uint32_t SubstitutionCount() const { return substitutions_; }
    // Draws one frame of the scene with its view. 0.
    uint32_t Render(oxGfxSceneView& view);

    // The device whose scene brackets the frame: the one set here, else the library's.
    void SetDevice(oxGfxPCDevice* device) { device_ = device; }

    // The instance's chain of primitives, or null.
    oxGfxPipelinePrimitive* Chain(oxGfxSceneInstance* instance) const;
    bool Ready() const { return ready_; }
    oxGfxPipeline* FirstPipeline() const { return first_; }
    uint32_t FrameCounter() const { return frameCounter_; }
    // The caches that age by frames: occlusion-query lists, which the meta pipeline owns from here on. Each
    // frame drops their queries that have reached their age limit before the pipelines' Update, and stamps
    // the queries to be issued with the frame after it.
    void AddTimedCache(oxGfxQueryList* list);
    uint32_t TimedCacheCount() const { return timedCaches_.Count(); }
    uint32_t InstanceCount() const { return instances_.Count(); }
    const InstanceMap& Instances() const { return instances_; }
    oxGfxPostFxChain* FramePostEffects() const { return framePostEffects_; }
    oxGfxPCLFPool<oxGfxPipelinePrimitiveGeometry>* GeometryPool() const { return geometryPool_; }
    oxGfxPCLFPool<oxGfxPipelinePrimitiveHeightmap>* HeightmapPool() const { return heightmapPool_; }
    oxGfxPCLFPool<oxGfxPipelinePrimitiveDisplayList>* DisplayListPool() const { return displayListPool_; }
    oxGfxPCLFPool<oxGfxPipelinePrimitive>* PlainPool() const { return plainPool_; }
    // The impostor levels of the instances: their matrix blocks, kept while an instance is at that level.
    const oxGfxImpostors& Impostors() const { return impostors_; }

    // The instance that display-list primitives belong to.
    static oxGfxSceneInstance* DisplayListInstance();

    uint32_t refCount = 0;

  private:
    // Offers a new primitive to the pipelines in order, copying it for the next ones when a pipeline
    // answers 1. The chain head (the last primitive in hand) and whether a pipeline took the last one.
    template <class Primitive>
    oxGfxPipelinePrimitive* Offer(Primitive* primitive, oxGfxPCLFPool<Primitive>* pool, bool& failed);
    uint32_t AddGeometry(oxGfxSceneGeometry* geometry, oxGfxSceneInstance* instance, uint16_t level,
                         oxGfxPipelinePrimitive*& chain);
    void ReleasePools();
    // The impostor hooks: the shader options of a primitive's material when it is made, the flattening at
    // the level chosen each frame, the block given back when the instance leaves.
    void SetUpImpostor(oxGfxSceneInstance* instance, oxGfxMaterial* material);
    void UpdateImpostor(oxGfxSceneInstance* instance, oxGfxPipelinePrimitive* chain, oxGfxSceneGeometry& lod,
                        uint32_t selected, float d);
    void RemoveImpostor(oxGfxSceneInstance* instance, oxGfxPipelinePrimitive* chain);
    oxGfxPCDevice* Device() const;
    // The camera that level-of-detail choice measures from, or null.
    oxGfxCamera* ReferenceCamera(const oxGfxSceneView& view) const;

    bool ready_ = false;
    oxGfxPipeline* first_ = nullptr;
    oxGfxPCLFPool<oxGfxPipelinePrimitiveGeometry>* geometryPool_ = nullptr;
    oxGfxPCLFPool<oxGfxPipelinePrimitiveHeightmap>* heightmapPool_ = nullptr;
    oxGfxPCLFPool<oxGfxPipelinePrimitiveDisplayList>* displayListPool_ = nullptr;
    oxGfxPCLFPool<oxGfxPipelinePrimitive>* plainPool_ = nullptr;
    InstanceMap instances_;
    oxGfxPostFxChain* framePostEffects_ = nullptr;
    uint32_t frameCounter_ = 0;
    uint32_t substitutions_ = 0;
    oxGfxAlignedVector<oxGfxQueryList*> timedCaches_;
    oxGfxPCDevice* device_ = nullptr;
    oxGfxImpostors impostors_;
};
