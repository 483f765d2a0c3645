// The deferred pipeline ("PDFR", "Deferred Pipeline"): draws the opaque world in two steps. The geometry
// pass writes every primitive it took into a G-buffer of four targets (opaque records in the order of their
// 64-bit sort keys, terrain, alpha-tested records sorted by view depth on a framework worker, then the
// children, then the sky, which marks its pixels with stencil 64); the lighting pass then lights the frame
// from the G-buffer with full-screen quads: one finalize pass, the directional lights two at a time, and
// every local light inside its screen rectangle (scissor) and its volume (a stencil mark).
//
// Render thread only, except the alpha-tested sort, which runs on a worker between the post in Render and
// the wait before the alpha-tested draws; the render thread leaves both lists alone meanwhile.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "engine/platform/jobs/jobring.h"
#include "engine/platform/math/mathlib.h"
#include "engine/render/core/records/hashcode.h"
#include "engine/render/pipelines/deferred/lightvolumes.h"
#include "engine/render/pipelines/deferred/materialcache.h"
#include "engine/render/pipelines/meta/depthsort.h"
#include "engine/render/pipelines/meta/pipeline.h"

class oxGfxPCDevice;
class oxGfxPCRenderTarget;
class oxGfxPCTexture;
class oxGfxPCVertexBuffer;
class oxGfxPCIndexBuffer;
class oxGfxLight;
class oxGfxGenericPrimitive;
class oxGfxGenericGeometry;
class oxGfxInstance;
class oxGfxPCHeightmap;
class oxGfxD3DVertexShader;
class oxGfxD3DPixelShader;
struct oxGfxCamera;
class oxFwPCXenonFrameworkLib;
class oxGfxSamplerTable;
struct oxGfxGenericDisplayList;
struct oxGfxTextureBinding;

// The current deferred pipeline of the render library, while one is initialised.
struct oxGfxDeferredContext {
    class oxGfxGenericPipelineDeferred* pipeline = nullptr;
};
extern oxGfxDeferredContext g_GfxDeferredContext;

// Stable ascending radix sort of 64-bit keys, one byte a pass (a pass is skipped when every key shares its
// byte): order receives the indices of the keys in sorted order. scratch is reused between calls.
void oxGfxRadixSortKeys(const uint64_t* keys, uint32_t count, std::vector<uint32_t>& order,
                        std::vector<uint32_t>& scratch);

// A light's option word, which selects its shader variant: bit 0 shadow map of a depth format, bits 1-10
// the shadow type, 11 projective spot, 12 specular, 13 ambient, 16 attenuation by surface normal.
uint32_t oxGfxDeferredOptionWord(uint32_t lightFlags, bool projectiveSpot, uint32_t shadowMapFormat,
                                 uint32_t shadowType);

// The scissor rectangle of a normalized-device rectangle on a back buffer of width x height.
struct oxGfxScissorRect {
    int32_t left, top, right, bottom;
};
oxGfxScissorRect oxGfxDeferredScissor(float x0, float y0, float x1, float y1, uint32_t width,
                                      uint32_t height);

class oxGfxGenericPipelineDeferred final : public oxGfxPipeline, public oxGfxDeferredMaterialBuilder {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("PDFR");
    static constexpr uint32_t kMaxDirectionalLights = 8;
    static constexpr uint32_t kSkyStencil = 64;

    enum Kind : uint32_t { kOpaque = 0, kAlphaTested = 1, kTerrain = 2, kSky = 3, kKindCount = 4 };
    enum Flag : uint32_t { kSkinned = 1, kHasDeclaration = 2, kCharacterLit = 4 };

    // One primitive the pipeline took.
    struct oxGfxDeferredPrimitive {
        Vec4 centre = {0, 0, 0, 0};
        uint64_t sortKey = 0;
        Mat44 world = kMat44Identity;
        oxGfxPipelinePrimitive* owner = nullptr;
        oxGfxResource* vertexShader = nullptr;
        oxGfxResource* pixelShader = nullptr;
        // The same two shaders as their device classes, found once when they are set rather than at
        // every draw; null when either is not of its class.
        oxGfxD3DVertexShader* drawVertex = nullptr;
        oxGfxD3DPixelShader* drawPixel = nullptr;
        oxGfxMaterial* material = nullptr;
        oxGfxGenericPrimitive* source = nullptr;
        const oxGfxGenericGeometry* geometry = nullptr;
        const oxGfxInstance* instance = nullptr;  // whose progressive copies a primitive with collapses draws
        oxGfxPCHeightmap* heightmap = nullptr;    // a terrain record's height map
        float radius = 0.0f;
        uint32_t flags = 0;
        uint32_t kind = kOpaque;
        uint32_t characterLights = 0;
        // The material drawn is the copy the library's material cache derived for the primitive's
        // material and this pipeline (shared by the records of one material), held under this key; the
        // primitive's own material when the cache gave none.
        uint64_t materialKey = 0;
        bool holdsCachedMaterial = false;
        // The drawn material's textures matched to the pixel shader's material samplers, one binding each,
        // in an array of the constant manager's binding pools.
        oxGfxTextureBinding* textureBindings = nullptr;
        uint32_t textureBindingCount = 0;
    };
    // A light's two cached shader variants: the last two option words a variant was built for.
    struct DeferredLight {
        static constexpr uint32_t kEmpty = 1u << 15;
        uint32_t optionWords[2] = {kEmpty, kEmpty};
        uint64_t specs[2] = {0, 0};
        uint32_t current = 0;
        uint32_t builds = 0;   // variants built over the entry's life
        uint32_t queryId = 0;  // its occlusion query's identity, 0 for none
    };
    // Class first (bits 0-1 of the flag word), then address.
    struct LightPtrCmp {
        bool operator()(const oxGfxLight* a, const oxGfxLight* b) const;
    };
    using LightMap = std::map<oxGfxLight*, DeferredLight, LightPtrCmp>;

    oxGfxGenericPipelineDeferred();
    ~oxGfxGenericPipelineDeferred() override;

    uint32_t HandleMessage(oxGfxMessage* message) override { return message ? 0 : 4; }
    uint32_t Init() override;
    uint32_t Render(oxGfxViewContext& context) override;
    uint32_t PreRender(oxGfxViewContext& context) override;
    uint32_t PostRender(oxGfxViewContext& context) override;
    uint32_t AddPrimitive(oxGfxPipelinePrimitive* primitive) override;
    bool RemovePrimitive(oxGfxPipelinePrimitive* primitive) override;
    // The primitive's material changed its colours (a material modifier's copy took a new factor): the
    // material built for the G-buffer from it takes them too. Its shader and options stay.
    uint32_t UpdatePrimitive(oxGfxPipelinePrimitive* primitive, uint32_t value) override;
    uint32_t AddLight(void* light) override;
    uint32_t RemoveLight(void* light) override;
    uint32_t Terminate() override;
    const char* GetName() const override { return "Deferred Pipeline"; }
    void Submit(oxGfxViewContext& context, oxGfxPipelinePrimitive* primitive) override;
    // The material cache's builder: a geometry's material is built by BuildPrimitiveMaterial; a height
    // map's is a copy of its material without blending. The draw parameters hold the copy's state word,
    // the primitive's kind and a geometry's display list. 0; 1 when nothing was built.
    uint32_t DeriveMaterial(oxGfxPipelinePrimitive* primitive, int32_t owner, oxGfxMaterial* material,
                            oxGfxDisplayListRef& params) override;
    // Builds the G-buffer material of a geometry primitive into `destination`: a copy of the primitive's
    // material with its shader options derived (the sub-geometry's own textures, the alpha test, the
    // vertex layout's options), checked to give a shader; `output` (an oxGfxDisplayListRef) receives the
    // copy's state word, the kind and the sub-geometry's display list. 0 when built; 1 when any of the
    // three is missing or no shader answers the options.
    uint32_t BuildPrimitiveMaterial(oxGfxPipelinePrimitive* primitive, void* subGeometry,
                                    oxGfxMaterial* destination, void* output) override;
    uint32_t MaterialsBuilt() const { return materialsBuilt_; }

    // Binds the target as the only colour target and unbinds the depth-stencil surface. 0; 1 without one.
    uint32_t SetSingleRenderTarget(oxGfxPCDevice& device, oxGfxPCRenderTarget* target);

    // The device drawn on: the one set here, else the library's.
    void SetDevice(oxGfxPCDevice* device) { device_ = device; }
    // The framework whose workers sort the alpha-tested list; none sorts on the render thread.
    void SetFramework(oxFwPCXenonFrameworkLib* framework) { framework_ = framework; }

    // The directional lights of this frame's pairs, in drawing order (the main light first), and the local
    // lights drawn; filled by the lighting pass.
    const std::vector<oxGfxLight*>& FrameDirectionalLights() const { return directional_; }
    uint32_t LocalLightsDrawn() const { return localDrawn_; }
    // The occlusion queries of the local lights' volumes: issued and answered over the pipeline's life,
    // the list its meta pipeline ages (null before Init with an owner), and the last answer for a light
    // (false while it has none).
    uint32_t QueriesIssued() const { return queriesIssued_; }
    uint32_t QueriesAnswered() const { return queriesAnswered_; }
    const oxGfxQueryList* Queries() const { return queries_; }
    bool LightVisibleSamples(const oxGfxLight* light, uint32_t& samples) const;
    const LightMap& Lights() const { return lights_; }
    oxGfxPCRenderTarget* GBuffer(uint32_t i) const { return i < 4 ? gbuffer_[i] : nullptr; }
    // The pipeline's own material, whose textures are the G-buffer's names: "MRT0" to "MRT3" point at the
    // G-buffer targets from PreRender to PostRender, "POSMAP" at the full position map, and the passes of
    // the frame (the lighting quads) bind their samplers of those names through it. Null before Init.
    const oxGfxMaterial* InternalMaterial() const { return material_; }
    // The texture published under a G-buffer name for this frame ("MRT0" to "MRT3"), or null.
    oxGfxPCTexture* PublishedTexture(oxGfxHashcode name) const;
    oxGfxPCRenderTarget* PositionMap(uint32_t i) const { return i < 4 ? positionMaps_[i] : nullptr; }
    oxGfxPCVertexBuffer* QuadVertexBuffer() const { return quadVertices_; }
    uint32_t JobsPosted() const { return jobsPosted_; }
    // Shader rebuilds for character lights so far.
    uint32_t CharacterLightRebuilds() const { return characterLightRebuilds_; }
    uint32_t JobsWaited() const { return jobsWaited_; }
    uint32_t lightMode = 0;

    // Exposed for the tests of the light choice: the option set of the entry for an option word.
    uint64_t CachedSpec(oxGfxLight& light, DeferredLight& entry, uint32_t optionWord);
    // Picks the frame's directional lights from the map (at most eight, enabled ones) with the main light
    // (the last shadow caster in map order) first. Leaves the lights' flag words alone.
    void CollectDirectionalLights(LightMap::iterator& localStart);

  private:
    class SortTask;
    class TerrainBinder;
    oxGfxPCDevice* Device() const;
    bool DrawFullScreen(oxGfxHashcode shaderName, uint64_t spec);
    // The lights a light quad draws, which its draw context hands to the shader parameters.
    const oxGfxLight* quadLights_[2] = {};
    uint32_t quadLightCount_ = 0;
    void DrawRecord(oxGfxPCDevice& device, const oxGfxDeferredPrimitive& record);
    // The record's shaders follow the number of active character lights of its instance: rebuilt when
    // the instance goes from none to some or back, not when only the count of some changes.
    void UpdateCharacterLights(oxGfxDeferredPrimitive& record, const oxGfxInstance& instance);
    uint32_t characterLightRebuilds_ = 0;
    uint32_t materialsBuilt_ = 0;
    void DrawTerrain(oxGfxPCDevice& device, oxGfxViewContext& context, const oxGfxDeferredPrimitive& record);
    uint32_t AddTerrain(oxGfxPipelinePrimitive* primitive);
    oxGfxDeferredPrimitive* TakeRecord(oxGfxPipelinePrimitive* primitive);
    // The option set the record's shaders are fetched with, with a reference the caller releases: that of
    // the material it draws with.
    static uint64_t RecordSpec(const oxGfxDeferredPrimitive& record);
    void ReportUnbuildable(oxGfxHashcode name);
    void LightingPass(oxGfxPCDevice& device, oxGfxViewContext& context, void* colourTarget);
    // Whether the lighting pass draws the local light.
    static bool DrawsLocalLight(const oxGfxLight& light);
    // The occlusion-query pass over the scene's depth, after the lighting pass (which writes no depth):
    // a query for each local light the lighting pass draws, issued when its last answer is in; the
    // queries of other lights are left to age out.
    void QueryPass(oxGfxPCDevice& device, const oxGfxViewContext& context);
    oxGfxLightVolumeQuery* FindQuery(uint32_t id) const;
    void DropQuery(uint32_t id);
    void DrawDirectionalPair(oxGfxPCDevice& device, oxGfxLight* a, oxGfxLight* b);
    void DrawLocalLight(oxGfxPCDevice& device, oxGfxLight& light, DeferredLight& entry);
    void ApplyLightQuadStates(oxGfxPCDevice& device);
    void DownSample(oxGfxPCDevice& device, oxGfxPCRenderTarget* source, oxGfxPCRenderTarget* target);
    bool CreateQuad();
    void WriteQuadVertices(uint32_t width, uint32_t height);
    void SortAlphaTested();
    void ReleaseRecord(oxGfxDeferredPrimitive* record);
    // The record's material copy from the library's cache (kept as it is when the cache gives none), and
    // its texture bindings matched to the record's pixel shader.
    void AcquireRecordMaterial(oxGfxDeferredPrimitive& record, oxGfxPipelinePrimitive* primitive);
    void BindRecordTextures(oxGfxDeferredPrimitive& record);
    // Gives back what AcquireRecordMaterial and BindRecordTextures took.
    void ReleaseRecordMaterial(oxGfxDeferredPrimitive& record);
    void ReleaseTargets();
    // Gives the render-target manager back the free targets of the frame sizes left behind (the G-buffer's
    // and the position maps'), keeping the sizes whose targets another user still holds for a later try.
    void ReleaseStaleTargets(uint32_t width, uint32_t height);
    // Points the internal material's entry of that sampler name at the texture (null: none).
    void PublishTexture(oxGfxHashcode name, oxGfxPCTexture* texture);
    // The drawn pixel shader's samplers that name a texture of the internal material get it, with its word.
    void BindInternalTextures(oxGfxPCDevice& device, const oxGfxSamplerTable* samplers);
    uint64_t BuildLightSpec(const oxGfxLight& light, uint32_t optionWord);

    oxGfxPCDevice* device_ = nullptr;
    oxFwPCXenonFrameworkLib* framework_ = nullptr;
    uint64_t lightTypeSpecs_[7] = {};
    uint32_t positionChain_ = 0;
    uint32_t quadWritten_ = 0;
    // The frame size the position maps and the quad's texel offsets were made for: both follow the frame
    // when the back buffer changes size.
    uint32_t chainWidth_ = 0, chainHeight_ = 0;
    // Frame sizes the pipeline no longer draws at whose targets are still in the render-target manager.
    std::vector<std::pair<uint32_t, uint32_t>> staleSizes_;
    uint32_t quadWidth_ = 0, quadHeight_ = 0;
    oxGfxMaterial* material_ = nullptr;
    oxGfxPCRenderTarget* gbuffer_[4] = {};
    oxGfxPCRenderTarget* positionMaps_[4] = {};
    oxGfxPCVertexBuffer* quadVertices_ = nullptr;
    oxGfxPCIndexBuffer* quadIndices_ = nullptr;
    oxGfxGenericDisplayList* quadDeclaration_ = nullptr;
    oxGfxGenericDisplayList* terrainDeclaration_ = nullptr;
    LightMap lights_;
    uint32_t frameLightMode_ = 0;
    oxGfxLightVolumeSet volumes_;
    // The volumes' transforms for the marking and query draws: the frame camera's.
    oxGfxLightVolumeTableConstants volumeConstants_;
    bool volumesReady_ = false;
    std::vector<oxGfxDeferredPrimitive*> lists_[kKindCount];
    std::vector<oxGfxDepthSortedItem> sortedAlpha_;  // {record, 21 for a skinned one, else 0}
    oxGfxDepthSorter alphaSorter_;
    std::vector<uint64_t> opaqueKeys_;
    std::vector<uint32_t> order_, scratch_;
    std::vector<float> depths_;
    Vec4 viewRow_ = {0, 0, 1, 0};
    const oxGfxCamera* frameCamera_ = nullptr;
    std::vector<oxGfxLight*> directional_;
    uint32_t localDrawn_ = 0;
    oxGfxQueryList* queries_ = nullptr;  // owned by the meta pipeline, which ages it
    uint32_t nextQueryId_ = 1;
    uint32_t queriesIssued_ = 0;
    uint32_t queriesAnswered_ = 0;
    uint32_t queriesSeen_ = 0;  // answers of more than no sample
    oxFwJob* job_ = nullptr;
    SortTask* task_ = nullptr;
    uint32_t jobsPosted_ = 0;
    uint32_t jobsWaited_ = 0;
    oxGfxDeferredPrimitive* Record(const oxGfxPipelinePrimitive* primitive) const;
    std::vector<oxGfxDeferredPrimitive*> slots_;  // a primitive's pipeline word is its slot + 1
    std::vector<uint32_t> freeSlots_;
    std::vector<uint32_t> unbuildableReported_;
};
