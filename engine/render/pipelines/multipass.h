// The multipass pipeline ("PMLP", "Multipass Pipeline"): forward shading of lit geometry. Every geometry
// primitive it takes keeps a record with eight shader pairs, one per pass: pass 0 draws the base shading
// (self-illumination, prelight, light map, reflection, emissive colour), passes 1 to 7 add one light each
// (directional, point, spot; with a shadow map; with a projected texture), blended additively over what
// the record drew before. Opaque records are drawn in submission order, then the blended ones back to
// front.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/containers/tree.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/sync/lfpool.h"
#include "engine/render/core/textures/textureentry.h"
#include "engine/render/pipelines/meta/pipeline.h"
#include "engine/render/scene/frustum.h"
#include "engine/render/shaders/constants.h"

class oxGfxGenericPipelineDeferred;
class oxGfxGenericPrimitive;
class oxGfxLight;
class oxGfxPCRenderTarget;
class oxGfxSamplerTable;
class oxGfxPCDevice;
class oxGfxSceneInstance;
struct oxGfxGenericDisplayList;

// The pass of a light of kind k (1 to 3 and 4 to 6: directional, point, spot), with a shadow map this
// frame and with a projected texture; kGfxMultipassNoPass when no pass exists for it.
inline constexpr uint32_t kGfxMultipassNoPass = 16;
uint32_t oxGfxMultipassPassIndex(uint32_t kind, bool shadowed, bool projective);

struct oxGfxMultipassPass {
    oxGfxResource* vertexShader = nullptr;
    oxGfxResource* pixelShader = nullptr;
    oxGfxGenericDisplayList* displayList = nullptr;  // one count held
};

class oxGfxMultipassTechnique;

class oxGfxMultipassPrimitive {
  public:
    static constexpr uint32_t kNeedsBasePass = 1u << 0;
    static constexpr uint32_t kReceivesLights = 1u << 1;
    static constexpr uint32_t kTwoSided = 1u << 2;
    static constexpr uint32_t kSkinned = 1u << 3;

    int32_t SortLayer() const { return static_cast<int32_t>(flags) >> 4; }
    void SetSortLayer(int32_t layer) { flags = (flags & 0xF) | (static_cast<uint32_t>(layer) << 4); }

    oxGfxMultipassPass passes[8];
    uint32_t passCount = 0;  // passes built: 8, or 1 for a self-illuminated material
    // The material copy's textures at the samplers of pass 0's pixel shader (the base pass) and of pass
    // 1's (every light pass); samplers a parameter generator serves are bound at the draw instead.
    oxGfxTextureBindingTable baseTextures;
    oxGfxTextureBindingTable lightTextures;
    oxGfxMaterial* material = nullptr;  // the record's own copy, from the material pool
    oxGfxGenericPrimitive* geometry = nullptr;
    oxGfxSceneInstance* instance = nullptr;
    oxGfxPipelinePrimitive* primitive = nullptr;
    oxGfxMultipassTechnique* technique = nullptr;
    float sortDistance = 0.0f;
    uint32_t flags = 0;
    const void* sortGroup = nullptr;  // the owning instance for a blended record with a sort layer
    uint32_t slot = 0;  // the record's place in its pipeline's table (the primitive's pipeline data - 1)
};

// The order of the blended records: by the group's distance (the farthest group first), then the layer
// (within a group), then the record's own distance (farther first), then the address. A group's distance
// is the largest sort distance among its records this frame; a record without group is a group of its own.
// The group itself decides between groups at equal distance.
// It is a strict weak order: every record lands in the set once.
struct oxGfxMultipassBlendedKey {
    float groupDistance;
    const void* group;
    int32_t layer;
    float distance;
    const oxGfxMultipassPrimitive* record;
};
struct oxGfxMultipassBlendedLess {
    bool operator()(const oxGfxMultipassBlendedKey& a, const oxGfxMultipassBlendedKey& b) const;
};

// One light touching a record, as the passes see it.
struct oxGfxMultipassLightRef {
    const oxGfxLight* light;
    float rect[4];  // normalised device rectangle: min x, min y, max x, max y
    uint32_t value;
};

// A per-record wrapper of the passes. The default technique adds nothing.
class oxGfxMultipassTechnique {
  public:
    virtual ~oxGfxMultipassTechnique() = default;
    virtual void SetupSpecs(oxGfxMultipassPrimitive&, uint64_t& /*plain*/, uint64_t& /*shadowed*/) {}
    virtual bool Accepts(const oxGfxMultipassPrimitive&) { return true; }
    virtual uint32_t GetPassCount() { return 1; }
    // Blended source alpha over inverse source alpha without culling.
    virtual bool IsTwoSided(const oxGfxMaterial& material);
    virtual void Begin(oxGfxMultipassPrimitive&, uint32_t& /*lightCount*/, oxGfxMultipassLightRef*) {}
    virtual void End(oxGfxMultipassPrimitive&, uint32_t, oxGfxMultipassLightRef*) {}
    // Before technique pass number `pass` (1 to 6).
    virtual void BeginPass(uint32_t /*pass*/, oxGfxMultipassPrimitive&, uint32_t, oxGfxMultipassLightRef*) {}
};

class oxGfxGenericPipelineMultipass final : public oxGfxPipeline {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("PMLP");
    static constexpr uint32_t kShaderKind = 4;
    static constexpr uint32_t kMaxTechniques = 16;
    static constexpr uint32_t kMaxMessageValues = 16;
    static constexpr uint32_t kRecordBlock = 128;

    // Where the pass shaders come from: the shader manager's pairs of kind 4, unless replaced.
    class ShaderSource {
      public:
        virtual ~ShaderSource() = default;
        virtual bool HasShader(oxGfxHashcode name) = 0;
        // 0 with both shaders of the shader name under that option set.
        virtual uint32_t GetShader(uint64_t spec, oxGfxHashcode name, oxGfxResource** vertex,
                                   oxGfxResource** pixel) = 0;
    };

    oxGfxGenericPipelineMultipass();
    ~oxGfxGenericPipelineMultipass() override;

    uint32_t HandleMessage(oxGfxMessage* message) override;
    uint32_t Render(oxGfxViewContext& context) override;
    uint32_t AddPrimitive(oxGfxPipelinePrimitive* primitive) override;
    bool RemovePrimitive(oxGfxPipelinePrimitive* primitive) override;
    uint32_t AddLight(void* light) override;
    uint32_t RemoveLight(void* light) override;
    uint32_t Terminate() override;
    const char* GetName() const override { return "Multipass Pipeline"; }
    uint32_t UpdatePrimitive(oxGfxPipelinePrimitive* primitive, uint32_t value) override;
    void Submit(oxGfxViewContext& context, oxGfxPipelinePrimitive* primitive) override;

    // False when 16 techniques are registered already.
    bool RegisterTechnique(oxGfxMultipassTechnique* technique);
    void SetDevice(oxGfxPCDevice* device) { device_ = device; }
    void SetShaderSource(ShaderSource* source) { shaderSource_ = source; }
    // The deferred pipeline whose full position map the passes read as their pass texture.
    void SetDeferredPipeline(oxGfxGenericPipelineDeferred* deferred) { deferred_ = deferred; }

    // The record the pipeline keeps for a primitive it took, or null.
    oxGfxMultipassPrimitive* Record(const oxGfxPipelinePrimitive* primitive) const;
    uint32_t RecordCount() const { return recordCount_; }
    // The records submitted this frame, in drawing order (opaque ones, then the blended ones).
    std::vector<oxGfxMultipassPrimitive*> DrawOrder() const;
    uint32_t MessageValueCount() const { return messageCount_; }
    // The value of the i-th "AMOD" message taken (0 beyond the count).
    uint32_t MessageValue(uint32_t i) const { return i < messageCount_ ? messageValues_[i] : 0; }
    // Fake reflections made so far: a copy of the frame's colour target bound to a record's material.
    uint32_t FakeReflectionsMade() const { return fakeReflectionsMade_; }

  private:
    using BlendedSet = oxTree<oxSetTraits<oxGfxMultipassBlendedKey, oxGfxMultipassBlendedLess>>;

    uint32_t BuildPasses(oxGfxMultipassPrimitive& record, uint64_t plain, uint64_t shadowed);
    void ReleasePasses(oxGfxMultipassPrimitive& record);
    void FreeRecord(oxGfxMultipassPrimitive* record);
    void DrawRecord(oxGfxMultipassPrimitive& record, oxGfxViewContext& context);
    // Draws one technique pass of the record with its lights; false when a pass could not be applied.
    bool DrawSides(oxGfxMultipassPrimitive& record, uint32_t lightCount,
                   const oxGfxMultipassLightRef* lights);
    bool DrawPass(oxGfxMultipassPrimitive& record, uint32_t pass);
    oxGfxPCDevice* Device() const;
    // The material copy's textures for the samplers of a pass's pixel shader that no generator serves.
    void ResolveTextures(oxGfxMultipassPrimitive& record, uint32_t pass, oxGfxTextureBindingTable& table);
    // The samplers of the pixel shader that a parameter generator serves, from the draw context.
    void BindGeneratedTextures(oxGfxPCDevice& device, const oxGfxSamplerTable* samplers);
    // The frame's colour target, depth surface, view and clear, as the pipeline's frame starts.
    void BindFrameTargets(oxGfxPCDevice& device, oxGfxViewContext& context);
    void BindFakeReflection(oxGfxMultipassPrimitive& record);
    void ReleaseFakeReflection();
    bool LightTouches(uint32_t frameLight, const float centre[3], float radius) const;
    // The light a pass draws (null for the base pass), as the parameter generators see it.
    void SetCurrentLight(const oxGfxLight* light);

    oxGfxPCLFPool<oxGfxMultipassPrimitive>* recordPool_ = nullptr;
    std::vector<oxGfxMultipassPrimitive*> records_;  // by slot; null for a free slot
    std::vector<uint32_t> freeSlots_;
    uint32_t recordCount_ = 0;
    std::vector<oxGfxMultipassPrimitive*> opaque_;
    std::vector<oxGfxMultipassPrimitive*> blendedThisFrame_;
    BlendedSet blended_;
    uint32_t messageCount_ = 0;
    uint32_t messageValues_[kMaxMessageValues] = {};
    oxGfxGenericPipelineDeferred* deferred_ = nullptr;
    oxGfxPCRenderTarget* fakeReflection_ = nullptr;  // the target lent while one record is drawn
    bool fakeReflectionFilled_ = false;
    uint32_t fakeReflectionsMade_ = 0;
    oxGfxMultipassTechnique defaultTechnique_;
    oxGfxMultipassTechnique* techniques_[kMaxTechniques] = {};
    uint32_t techniqueCount_ = 0;
    std::vector<const oxGfxLight*> sceneLights_;
    std::vector<oxGfxMultipassLightRef> frameLights_;
    // Per frame light: its reach (a point light's radius, a spot light's range, -1 for a directional
    // light) and, for a spot light, its cone as a frustum.
    std::vector<float> frameReach_;
    std::vector<oxGfxFrustum> frameFrusta_;
    std::vector<oxGfxMultipassLightRef> recordLights_;
    // What the parameter generators see of the record being drawn: its material, the frame's camera and,
    // in a light pass, that pass's light as the draw's only light (its vertex block in object space).
    oxGfxDrawContext drawContext_;
    const oxGfxLight* currentLight_ = nullptr;
    oxGfxPCDevice* device_ = nullptr;
    ShaderSource* shaderSource_ = nullptr;
};
