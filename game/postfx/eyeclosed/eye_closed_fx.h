// What the hero sees with his eyes closed. Objects whose material uses one of the two spectral shaders are
// claimed by the eye-closed sub-pipeline (`CEyeClosedFx`), which draws them each frame into a render target
// of its own; the compositing pipeline ("Eye closed compositing") closes black lids over the screen and
// lays the spectral image, blurred and radially smeared by a chain of six post-effect nodes, over it.
//
// Threads: the game writes only the game-side values (openness, active, the pending lid material and the
// chain nodes' main-thread parameter copies); the render thread reads only the render-side ones. HandOver,
// called by the frame submission while the render thread waits, copies the first to the second and
// publishes the chain's parameters. The chain is made on the main thread at scene set-up, never on the
// render thread while the game writes its parameters.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/platform/containers/alignedvector.h"
#include "engine/platform/sync/lfpool.h"
#include "engine/render/pipelines/meta/pipeline.h"

class oxGfxPCDevice;
class oxGfxPCRenderTarget;
class oxGfxPCTexture;
class oxGfxPostFxShader;
class oxGfxResource;
class oxGfxMaterial;
class oxGfxGenericPrimitive;
struct oxGfxGenericDisplayList;

// The spectral-drawn flag the render thread sets when it drew spectral objects in a frame; the frame
// hand-off takes it into the effect and clears it.
extern std::atomic<uint8_t> g_EyeClosedSpectralDrawn;

// The six post-effect nodes of the spectral image, in order: scene input, texture input, down-sampling,
// wide blur, radial blur, output into a target.
struct SEyeClosedFxChain {
    enum : uint32_t { kSceneInput, kTextureInput, kDownSample, kLargeBlur, kRadialBlur, kOutput, kCount };
    oxGfxPostFxShader* nodes[kCount] = {};

    // Main thread, at scene set-up: makes the nodes and writes their settings (main-thread copies). A node
    // that cannot be made is skipped with its settings. 0.
    uint32_t Create(void* sceneContext);
    // Each node out of the post-effect manager's set and its reference dropped.
    void Release();
    // Render thread: draws the chain from the texture into the target. 0, or 1 when either is missing.
    uint32_t Run(oxGfxPCTexture* texture, oxGfxPCRenderTarget* target, oxGfxPCDevice* device);
    // Main thread, while the render thread waits: every node's main-thread values over its render copy.
    void Publish();
    // Main thread: what the eyes' view asks of the wide blur ("SampleSpread", "PassNumber"), the radial
    // blur ("FallOff", "Spread", "PassNumber") and the output ("params" intensities, "BlendDest", whether
    // each intensity differs from 1), into the main-thread copies the next Publish hands over.
    struct Drive {
        float blurSampleSpread = 1.0f;
        int32_t blurPassNumber = 4;
        float radialFallOff[2] = {0.0f, 0.3f};
        float radialSpread = 0.0f;
        int32_t radialPassNumber = 8;
        float sourceIntensity = 1.0f;
        float destIntensity = 1.0f;
        int32_t blendDest = 6;
    };
    void SetDrive(const Drive& drive);
    // How many of the six nodes exist.
    uint32_t NodeCount() const;
};

// The values the game hands the effect each frame (main thread), and the copy the render thread reads.
struct SEyeClosedFrameValues {
    float openness = 1.0f;  // 1 eyes open, 0 closed
    uint8_t active = 0;     // the spectral image is drawn
};

class CEyeClosedFx final : public oxGfxSubPipeline {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("SUBP");
    static constexpr uint32_t kQueueReserve = 32;
    static constexpr uint32_t kPoolReserve = 256;
    static constexpr uint16_t kBindingKind = 0x47;
    static constexpr uint32_t kQuadVertexBytes = 28;
    // The depth bias spectral objects draw with: -0.0001 as the device takes it (the float's bits).
    static constexpr uint32_t kDepthBiasBits = 0xB8D1B717u;

    // One claimed binding: the private copy of its material, the shader pair built for it, its stream data
    // and the binding.
    struct Entry {
        oxGfxMaterial* material = nullptr;
        oxGfxResource* vertex = nullptr;
        oxGfxResource* pixel = nullptr;
        const oxGfxGenericPrimitive* stream = nullptr;
        oxGfxPipelinePrimitive* binding = nullptr;
    };
    // A lid vertex: position (x, y, z 0.5, w 1), texture coordinate, colour.
    struct QuadVertex {
        float position[4];
        float uv[2];
        uint32_t colour;
    };

    CEyeClosedFx();
    ~CEyeClosedFx() override;

    // ---- The sub-pipeline interface (render thread).
    uint32_t HandleMessage(oxGfxMessage*) override { return 0; }
    uint32_t Init() override { return Prepare(); }
    uint32_t Terminate() override { return Release(); }
    uint32_t Render(oxGfxViewContext& context) override;
    bool HasWork() override { return IsBusy(); }
    uint32_t AddPrimitive(oxGfxPipelinePrimitive* binding) override { return AcceptBinding(binding); }
    bool RemovePrimitive(oxGfxPipelinePrimitive* binding) override { return RemoveBinding(binding); }
    void Submit(oxGfxViewContext&, oxGfxPipelinePrimitive* binding) override;

    // 0 when ready; 1 while the quad shader cannot be had yet (asked again).
    uint32_t Prepare();
    // The chain goes, the shader pair is forgotten and the declaration dropped. 0.
    uint32_t Release();
    // 0 when claimed; 3 for a binding that is not spectral or whose shader cannot be built.
    uint32_t AcceptBinding(oxGfxPipelinePrimitive* binding);
    // True when the binding was this sub-pipeline's (its entry goes back to the pool).
    bool RemoveBinding(oxGfxPipelinePrimitive* binding);
    // Appends a claimed binding's entry to this frame's queue.
    void QueueEntry(Entry* entry);
    // Active with queued entries, or the eyes not fully open (render side).
    bool IsBusy() const;
    // Draws the lids into the bound target by the render-side openness.
    void DrawLids(oxGfxViewContext& context);
    // The eight lid vertices for an openness (alpha in the colours' top byte); false when no strip is drawn.
    static bool BuildLidVertices(float openness, QuadVertex (&out)[8]);

    // ---- Game side (main thread).
    // Takes a reference to the material and drops the one on the previous pending material; the render
    // side switches at the next hand-over (the old one may be drawn until then).
    void SetLidMaterial(oxGfxResource* material);
    // The material last given to SetLidMaterial (null before any), for callers that hand over a change only.
    const oxGfxResource* GivenLidMaterial() const { return givenLidMaterial_; }
    SEyeClosedFrameValues& GameValues() { return game_; }
    void SetOpenness(float openness) { game_.openness = openness; }
    void SetActive(bool active) { game_.active = active ? 1 : 0; }
    // Whether spectral objects were drawn in the last frame handed over.
    bool SpectralDrawn() const { return spectralDrawn_ != 0; }
    // Makes the chain (scene set-up, main thread); the scene context is the scene input's.
    void CreateChain(void* sceneContext) { chain.Create(sceneContext); }
    // The frame hand-off, while the render thread waits.
    void HandOver();

    // ---- Render side.
    const SEyeClosedFrameValues& RenderValues() const { return render_; }
    oxGfxPCRenderTarget* SpectralTarget() const { return spectralTarget_; }
    // Draws the chain from the spectral target into the pass target.
    void RunChain(oxGfxPCRenderTarget* passTarget) { chain.Run(SpectralTexture(), passTarget, Device()); }
    uint32_t QueuedCount() const { return queue_.Count(); }
    const oxGfxPCLFPool<Entry>& Pool() const { return pool_; }
    // Where the passes draw (the library's device when null).
    void SetDevice(oxGfxPCDevice* device) { device_ = device; }
    oxGfxPCDevice* Device() const;
    // The pass target: the frame's main colour target.
    static oxGfxPCRenderTarget* PassTarget();

    SEyeClosedFxChain chain;
    QuadVertex lidVertices[8] = {};

  private:
    Entry* EntryOf(const oxGfxPipelinePrimitive* binding) const;
    void ReleaseEntry(Entry* entry);
    oxGfxPCTexture* SpectralTexture() const;

    uint8_t created_ = 0;
    oxGfxAlignedVector<Entry*> queue_;
    oxGfxPCLFPool<Entry> pool_;
    // The claimed entries by slot (the binding's pipeline word is slot + 1), and the free slots.
    oxGfxAlignedVector<Entry*> entries_;
    oxGfxAlignedVector<uint32_t> freeSlots_;
    oxGfxResource* lidMaterial_ = nullptr;         // the render side's, one reference held
    oxGfxResource* pendingLidMaterial_ = nullptr;  // the game side's, taken over at the hand-over
    bool lidMaterialChanged_ = false;
    const oxGfxResource* givenLidMaterial_ = nullptr;  // compared only: the references are held above
    oxGfxResource* quadVertex_ = nullptr;
    oxGfxResource* quadPixel_ = nullptr;
    uint64_t quadSpec_ = 0;
    oxGfxGenericDisplayList* quadLayout_ = nullptr;
    oxGfxPCRenderTarget* spectralTarget_ = nullptr;
    SEyeClosedFrameValues game_, render_;
    uint8_t spectralDrawn_ = 0;
    oxGfxPCDevice* device_ = nullptr;
};

// "ECCR": the compositing pipeline, last of the 3-D scene: the lids, then the spectral image when the
// sub-pipeline drew spectral objects this frame.
class CEyeClosedCompositingPipeline final : public oxGfxPipeline {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("ECCR");

    explicit CEyeClosedCompositingPipeline(CEyeClosedFx* effect) : oxGfxPipeline(kTag), effect_(effect) {}
    ~CEyeClosedCompositingPipeline() override { Terminate(); }

    uint32_t HandleMessage(oxGfxMessage*) override { return 0; }
    bool RemovePrimitive(oxGfxPipelinePrimitive* binding) override {
        oxGfxPipeline::RemovePrimitive(binding);
        return true;
    }
    uint32_t Prepare() {
        prepared_ = 1;
        return 0;
    }
    uint32_t Render(oxGfxViewContext& context) override;
    const char* GetName() const override { return "Eye closed compositing"; }
    CEyeClosedFx* Effect() const { return effect_; }

  private:
    uint8_t prepared_ = 0;
    CEyeClosedFx* effect_;
};
