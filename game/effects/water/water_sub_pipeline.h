// The water render stage: a sub-pipeline of the 3-D scene's deferred and multipass pipelines that draws the
// height-field water surfaces (LiquidSurfaceCluster). Surfaces arrive by "LSMS" render messages (command 0
// creates and registers one, 1 unregisters it); the shader of a surface's material says which list it goes
// to: a shader with a multipass variant is drawn in the multipass pipeline's passes over a copy of the frame
// drawn so far ("FakeReflectionMap"), one with only a G-buffer variant in the deferred pipeline's.
//
// Threads: messages and passes run on the render thread; SwapSurfaceBuffers runs on the main thread during
// the frame's hand-over, while the render thread waits. The lists change only there: the render thread
// queues its adds and removes (under the stage's lock) and the hand-over applies them before it flips, so a
// pass never sees a list change under it and the flip never meets one.
#pragma once

#include <cstdint>
#include <vector>

#include "compat/sys/sync.h"
#include "engine/render/core/library/message.h"
#include "engine/render/pipelines/meta/pipeline.h"

class LiquidSurfaceCluster;
class oxGfxMessageQueue;
class oxGfxPCCachedDevice;
class oxGfxPCDevice;
class oxGfxPCRenderTarget;
class oxGfxPipelineShaderSource;
struct oxGfxGenericDisplayList;

class WaterSubPipeline final : public oxGfxSubPipeline {
  public:
    // The pipeline kinds (shader techniques) of the two lists and their bits in a shader's kind flags.
    static constexpr uint32_t kDeferredKind = 1;
    static constexpr uint32_t kMultipassKind = 4;
    static constexpr uint32_t kDeferredFlag = 1u << kDeferredKind;
    static constexpr uint32_t kMultipassFlag = 1u << kMultipassKind;
    // The scene message the render library sends after the device was reset.
    static constexpr uint32_t kDeviceResetKind = 5;
    static constexpr uint32_t kListReserve = 100;
    // AddInstance's answer when the surface's shader pair cannot be had.
    static constexpr uint32_t kNoShader = 3;
    static constexpr uint32_t kCreate = 0;
    static constexpr uint32_t kRemove = 1;

    // vertexTextures: whether the device samples textures in vertex shaders (the height-texture path);
    // without, the processor writes the normals (the second stream).
    explicit WaterSubPipeline(bool vertexTextures);
    ~WaterSubPipeline() override;

    // "LSMS" 0: Create the surface, then AddInstance; "LSMS" 1: RemoveInstance; "SMSG" of the device-reset
    // kind: every surface writes its flat data again. 0.
    uint32_t HandleMessage(oxGfxMessage* message) override;
    // Once: room in the lists and the vertex declaration. 0, or 1 (tried again next time) when the
    // declaration cannot be made or the surfaces' generator cannot be had.
    uint32_t Init() override;
    // Scene set-up, main thread, before any surface is asked for: the surfaces' generator ("ClusterInstance"
    // for "LSCI") and the stage's listeners of "LSMS" and "SMSG" on the queue (the library's when null).
    // False when either could not be had (logged).
    bool Register(oxGfxMessageQueue* queue);
    // Takes the listeners off their queue (the destructor does it too).
    void Unregister();
    // Gives the reflection copy back, empties both lists (dropping their surfaces) and the queue, drops the
    // declaration. 0.
    uint32_t Terminate() override;
    // Draws the list of the pipeline the pass belongs to. 1 when a surface was skipped or the frame copy
    // could not be had, 0 when every surface was drawn or there was nothing to draw.
    uint32_t Render(oxGfxViewContext& context) override;
    bool HasWork() override { return !deferred_.empty() || !multipass_.empty(); }
    // The stage takes no primitives: its surfaces come by message.
    uint32_t AddPrimitive(oxGfxPipelinePrimitive*) override { return kGfxPrimitiveDeclined; }
    bool RemovePrimitive(oxGfxPipelinePrimitive*) override { return false; }
    void Submit(oxGfxViewContext&, oxGfxPipelinePrimitive*) override {}

    // Render thread: builds the surface's shader pair for the list its shader chooses (multipass before
    // deferred) and queues the surface for that list. 0; kNoShader when no pair can be built (the surface
    // stays unregistered). A surface whose shader has neither kind is registered nowhere.
    uint32_t AddInstance(LiquidSurfaceCluster* surface);
    // Render thread: queues the surface's removal from both lists.
    void RemoveInstance(LiquidSurfaceCluster* surface);
    // Main thread, once per frame at the hand-over: applies the queued list changes, then, unless paused,
    // flips every surface of the deferred list and then of the multipass list. 0.
    uint32_t SwapSurfaceBuffers(bool paused);
    // Main thread: whether the surface is in one of the lists (its buffers are then the owner's to write).
    bool IsRegistered(const LiquidSurfaceCluster* surface) const;

    // 0 drawn, 1 skipped.
    uint32_t RenderInstance(LiquidSurfaceCluster& surface, oxGfxViewContext& context, bool multipass);

    void SetDevice(oxGfxPCDevice* device) { device_ = device; }
    void SetShaderSource(oxGfxPipelineShaderSource* source) { shaderSource_ = source; }

    const std::vector<LiquidSurfaceCluster*>& DeferredInstances() const { return deferred_; }
    const std::vector<LiquidSurfaceCluster*>& MultipassInstances() const { return multipass_; }
    oxGfxGenericDisplayList* Declaration() const { return declaration_; }
    bool VertexTextures() const { return noVertexTexture_ == 0; }
    bool Initialised() const { return initialised_ != 0; }
    // Frame copies made for multipass passes so far.
    uint32_t ReflectionCopies() const { return reflectionCopies_; }

    // The scene's deferred pipeline, set by the scene set-up.
    oxGfxPipeline* deferredPipeline = nullptr;

  private:
    // The stage's ear on the message queue: "LSMS" and "SMSG" broadcasts.
    class Listener final : public oxGfxMessageListener {
      public:
        explicit Listener(WaterSubPipeline& stage);
        uint32_t HandleMessage(oxGfxMessage* message) override { return stage_.HandleMessage(message); }

      private:
        WaterSubPipeline& stage_;
    };

    struct Change {
        LiquidSurfaceCluster* surface;
        uint32_t list;  // 0 deferred, 1 multipass, kRemove+1 both (removal)
    };

    oxGfxPCDevice* Device() const;
    oxGfxPipelineShaderSource& Shaders() const;
    uint32_t ShaderKinds(const LiquidSurfaceCluster& surface) const;
    bool BuildShaderPair(LiquidSurfaceCluster& surface, uint32_t kind);
    bool ApplyShaderPair(oxGfxPCDevice& device, LiquidSurfaceCluster& surface, oxGfxViewContext& context);
    // 0 with the copy held; 1 when it is in use, cannot be had or cannot be filled.
    uint32_t MakeReflectionCopy(oxGfxPCDevice& device);
    void BindFakeReflection(oxGfxPCDevice& device, LiquidSurfaceCluster& surface);
    void ReleaseReflectionCopy();
    void ApplyChanges();
    static void Erase(std::vector<LiquidSurfaceCluster*>& list, const LiquidSurfaceCluster* surface);

    uint8_t initialised_ = 0;
    oxGfxPCRenderTarget* reflectionCopy_ = nullptr;
    std::vector<LiquidSurfaceCluster*> deferred_;
    std::vector<LiquidSurfaceCluster*> multipass_;
    oxGfxGenericDisplayList* declaration_ = nullptr;
    uint32_t noVertexTexture_ = 1;
    uint32_t reflectionCopies_ = 0;

    compat::CriticalSection changeLock_;
    std::vector<Change> changes_;  // queued by the render thread, applied at the hand-over
    Listener listener_;
    oxGfxMessageQueue* listenedQueue_ = nullptr;  // where the listener is registered
    oxGfxPCDevice* device_ = nullptr;
    oxGfxPipelineShaderSource* shaderSource_ = nullptr;
};

// The stage's vertex declaration words: stream 0 (position, then texture coordinates) and, on the
// processor-normal path, stream 1 (normal and height, then tangent).
inline constexpr uint32_t kWaterStream0[2] = {0x03, 0x400503};
inline constexpr uint32_t kWaterStream1[2] = {0x303, 0x400603};
