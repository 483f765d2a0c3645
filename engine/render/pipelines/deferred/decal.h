// The decal sub-pipeline ("SUBP"): draws decals into the frame's G-buffer on top of the geometry already
// written there. A host pipeline (the deferred one) offers it every primitive first and calls its Render
// while the G-buffer is bound. It takes geometry primitives (decals modelled as meshes on instances, kept
// until removed) and display-list primitives (decal geometry written each frame, kept for one frame) whose
// material has the option "Decal". A display-list primitive carries the frame's entry (its material, world
// matrix, bounds and place in the display-list manager's buffers) and the layout of its group. Each decal is
// drawn twice: a main pass that blends colour and normals into the targets, and a specular pass
// ("SpecularPass" = 1) that writes alpha channels only. Because the decal shaders read the targets they draw
// into, targets 0, 1 and 3 are first copied into borrowed targets, bound to the samplers "MRT0" to "MRT3"
// (target 2 is never read and never copied).
//
// Render thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "engine/platform/sync/lfpool.h"
#include "engine/render/pipelines/meta/pipeline.h"

class oxGfxPCDevice;
class oxGfxPCCachedDevice;
class oxGfxPCRenderTarget;
class oxGfxGenericPrimitive;
class oxGfxPipelineShaderSource;
struct oxGfxGenericDisplayList;
struct oxGfxDisplayListEntry;
class oxGfxGenericDisplayListManager;

// A pass: its shader pair and one count on the layout it draws.
struct oxGfxDecalPass {
    oxGfxResource* vertexShader = nullptr;
    oxGfxResource* pixelShader = nullptr;
    oxGfxGenericDisplayList* displayList = nullptr;
};

struct oxGfxDecalGeometryRecord {
    oxGfxDecalPass mainPass;
    oxGfxDecalPass specularPass;
    oxGfxMaterial* material = nullptr;  // the record's own copy, from the material pool
    oxGfxPipelinePrimitive* primitive = nullptr;
    uint8_t skinned = 1;  // skinned decals are never frustum-culled
    uint8_t writePosition = 0;
    uint8_t hasNormals = 1;
    uint8_t noPrelightIncrust = 0;
    float zBias = 0.0f;
    uint32_t slot = 0;  // the record's place in the table (the primitive's pipeline data - 1)
};

struct oxGfxDecalDisplayListRecord {
    oxGfxDecalPass mainPass;
    oxGfxDecalPass specularPass;
    const oxGfxDisplayListEntry* displayList = nullptr;
    const oxGfxMaterial* material = nullptr;  // the primitive's, else the entry's
    uint8_t visible = 0;
    uint8_t hasNormals = 0;
};

class oxGfxDecalSubPipeline final : public oxGfxSubPipeline {
  public:
    static constexpr uint32_t kShaderKind = 1;
    static constexpr uint32_t kPoolSize = 256;
    static constexpr float kPositionDepthBias = -0.00003f;

    // Channel masks of the four targets for a pass.
    struct Masks {
        uint32_t target[4];
    };
    static Masks MainPassMasks(bool hasNormals, bool noPrelightIncrust);
    static Masks SpecularPassMasks(bool writePosition, bool noPrelightIncrust, uint32_t vendor,
                                   bool halfFloatBlending);
    // The decal depth bias of a material: "HIDDEN_DecalZBias", else "DecalZBias", else 0; times 0.001.
    static float MaterialZBias(const oxGfxMaterial& material);

    oxGfxDecalSubPipeline();
    ~oxGfxDecalSubPipeline() override;

    uint32_t HandleMessage(oxGfxMessage*) override { return 0; }
    uint32_t Init() override { return 0; }
    // Releases the display-list decals and every geometry decal. 0.
    uint32_t Terminate() override;
    // 0; 1 when a target copy cannot be made (nothing is drawn then).
    uint32_t Render(oxGfxViewContext& context) override;
    bool HasWork() override { return !displayLists_.empty() || !visible_.empty(); }
    uint32_t AddPrimitive(oxGfxPipelinePrimitive* primitive) override;
    bool RemovePrimitive(oxGfxPipelinePrimitive* primitive) override;
    void Submit(oxGfxViewContext& context, oxGfxPipelinePrimitive* primitive) override;

    void SetDevice(oxGfxPCDevice* device) { device_ = device; }
    void SetShaderSource(oxGfxPipelineShaderSource* source) { shaderSource_ = source; }
    // The manager whose buffers hold the display-list decals' vertices (the program's when none is set).
    void SetDisplayLists(oxGfxGenericDisplayListManager* lists) { listManager_ = lists; }
    // The frame's targets 0 to 3 (null where absent). Without them the current deferred pipeline's
    // G-buffer is used.
    void SetFrameTargets(oxGfxPCRenderTarget* const targets[4]);

    oxGfxDecalGeometryRecord* Record(const oxGfxPipelinePrimitive* primitive) const;
    const std::vector<oxGfxDecalDisplayListRecord*>& DisplayListDecals() const { return displayLists_; }
    const std::vector<oxGfxDecalGeometryRecord*>& VisibleGeometryDecals() const { return visible_; }
    // The copies held now (null outside Render), and the targets the last Render copied (bit i: target i).
    oxGfxPCRenderTarget* Copy(uint32_t i) const { return i < 4 ? copies_[i] : nullptr; }
    uint32_t LastCopyMask() const { return lastCopyMask_; }
    uint32_t GeometryDecalCount() const { return geometryCount_; }

  private:
    oxGfxPCDevice* Device() const;
    oxGfxPipelineShaderSource& Shaders() const;
    oxGfxGenericDisplayListManager* DisplayLists() const;
    oxGfxPCRenderTarget* FrameTarget(uint32_t i) const;
    uint32_t AddDisplayListDecal(oxGfxPipelinePrimitive* primitive);
    uint32_t AddGeometryDecal(oxGfxPipelinePrimitive* primitive);
    void BuildPasses(uint64_t spec, const oxGfxMaterial& material, oxGfxGenericDisplayList* list,
                     oxGfxDecalPass& mainPass, oxGfxDecalPass& specularPass);
    static void ReleasePass(oxGfxDecalPass& pass);
    void FreeGeometryRecord(oxGfxDecalGeometryRecord* record);
    void ReleaseDisplayListDecals();
    // 0 with copies of targets 0, 1 and 3 held and the frame targets bound; 1 otherwise (nothing held).
    uint32_t CopyTargets(oxGfxPCDevice& device);
    void ReleaseCopies();
    void ApplyBlendStates(oxGfxPCDevice& device, bool specular);
    void ApplyMasks(oxGfxPCDevice& device, const Masks& masks);
    uint32_t DrawGeometryDecal(oxGfxPCDevice& device, oxGfxDecalGeometryRecord& record);
    uint32_t DrawDisplayListDecal(oxGfxPCDevice& device, oxGfxDecalDisplayListRecord& record);
    // Binds the pass's shaders, constants and target copies. False when the pass cannot be applied.
    bool ApplyPass(oxGfxPCDevice& device, const oxGfxDecalPass& pass, const oxGfxMaterial* material);

    oxGfxPCLFPool<oxGfxDecalDisplayListRecord> displayListPool_;
    std::vector<oxGfxDecalDisplayListRecord*> displayLists_;
    oxGfxPCLFPool<oxGfxDecalGeometryRecord> geometryPool_;
    std::vector<oxGfxDecalGeometryRecord*> visible_;
    oxGfxPCRenderTarget* copies_[4] = {};
    bool claimed_[4] = {};
    uint32_t lastCopyMask_ = 0;
    std::vector<oxGfxDecalGeometryRecord*> records_;  // by slot; null for a free slot
    std::vector<uint32_t> freeSlots_;
    uint32_t geometryCount_ = 0;
    oxGfxPCRenderTarget* frameTargets_[4] = {};
    bool frameTargetsSet_ = false;
    oxGfxPCDevice* device_ = nullptr;
    oxGfxPipelineShaderSource* shaderSource_ = nullptr;
    oxGfxGenericDisplayListManager* listManager_ = nullptr;
};
