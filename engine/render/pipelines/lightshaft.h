// Volumetric light shafts below spot lights: the pipeline ("PLSH") keeps one record per shaft light,
// decides each frame whether the shaft is seen and how many slices it gets, and its renderer ("LSHI")
// fills the shaft's volume with slices parallel to the image plane into a quarter-size target, blurs
// that target and adds it onto the scene.
#pragma once

#include <cstdint>

#include "compat/gfx/types.h"
#include "engine/platform/containers/alignedvector.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/memory/gfxobject.h"
#include "engine/render/core/records/hashcode.h"
#include "engine/render/pipelines/meta/pipeline.h"

namespace compat::gfx {
class ISurface;
}
class oxGfxPCDevice;
class oxGfxPCRenderTarget;
class oxGfxPCVertexBuffer;
class oxGfxPCIndexBuffer;
class oxGfxLight;
class oxGfxSpotLight;
class oxGfxResource;
class oxGfxConstantTable;
class oxGfxSamplerTable;
class oxGfxGenericPipelineDeferred;
struct oxGfxGenericDisplayList;
struct oxGfxCamera;
struct oxGfxSceneView;

// One shaft light's per-frame record. The pipeline builds the frustum and the matrices, the renderer
// reads them and writes the scroll offsets and the drawn byte.
struct oxGfxLightShaftRecord {
    enum : uint32_t { kStateDraw = 0, kStateVisible = 1, kStateCulled = 2 };

    Mat44 shaftProjection = {};  // projection A: the cone angle times the shaft's angle ratio
    Mat44 coneProjection = {};   // projection B: the full cone angle
    Mat44 inverse = {};          // of projection A
    Mat44 transform = {};        // light world x camera view (the box matrix)
    Vec4 corners[8] = {};        // light space; index bits 1 x side, 2 y side, 4 far
    Vec4 planes[6] = {};         // light space, facing in
    Vec4 boxMin = {};            // view-space bounds of the corners, z at most 0
    Vec4 boxMax = {};
    Vec4 scroll1 = {};
    Vec4 scroll2 = {};
    oxGfxLight* light = nullptr;
    float coverage = 0.0f;  // percent of the screen
    uint32_t state = kStateDraw;
    uint8_t frustumValid = 0;
    uint8_t drawn = 0;
};

// The sphere-against-planes test of instance culling: 0 outside, 1 partly inside, 2 inside. Planes face
// in; `mask` holds the planes (bits 1..32 in plane order) the sphere is known to lie inside.
uint32_t oxGfxSphereInPlanes(const Vec4 (&planes)[6], const Vec4& centre, float radius, uint32_t mask = 0);

// The right-handed perspective of a shaft: depth 1 at the near plane and 0 at the far plane.
Mat44 oxGfxShaftPerspective(float fullAngle, float nearDistance, float farDistance);

class oxGfxLightShaftRenderer : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("LSHI");
    static constexpr uint32_t kSlices = 100;
    static constexpr uint32_t kSliceVertexBytes = 8;
    static constexpr uint32_t kVariants = 4;

    struct Variant {
        oxGfxResource* vertex = nullptr;
        oxGfxResource* pixel = nullptr;
    };
    // A constant found by name in a shader: values from `source`, `count` registers at `reg`.
    struct Binding {
        const float* source = nullptr;
        uint32_t reg = 0;
        uint32_t count = 0;
    };
    struct Bindings {
        Binding entries[8];
        uint32_t count = 0;
        int32_t colourMap = -1;  // sampler stages, -1 when absent
        int32_t diffuseMap = -1;
    };

    oxGfxLightShaftRenderer();
    ~oxGfxLightShaftRenderer() override;
    oxGfxLightShaftRenderer(const oxGfxLightShaftRenderer&) = delete;
    oxGfxLightShaftRenderer& operator=(const oxGfxLightShaftRenderer&) = delete;

    // Builds the slice and quad buffers and the declarations, and acquires the shaders. 0, or 1 when a
    // resource cannot be made.
    uint32_t Create(oxGfxPCDevice* device);
    // Drops every resource; the readiness flags stay for the shaders to be asked for again.
    void Release();
    // The three passes. 0 when each succeeded, 1 when a target was busy (nothing more is drawn). The shafts
    // are added onto the scene's frame: the main target (alone) and the depth buffer, in the view's viewport
    // (the device's when none is given); only without a main target do they go to the targets bound on
    // entry.
    uint32_t Render(oxGfxSceneView* view, oxGfxLightShaftRecord* records, uint32_t count,
                    oxGfxCamera* camera);

    // All three pass sizes; the blur offsets follow pass 1.
    void SetPassSizes(uint32_t width, uint32_t height);
    void BuildBlurTables();
    // Writes the screen quad of a pass from its size.
    void FillQuad(uint32_t pass);
    // The five matrices of a draw and the record's clip planes (results in the getters below).
    void ComputeMatrices(oxGfxLightShaftRecord& record, const Mat44& lightWorld, oxGfxCamera& camera,
                         uint32_t sliceCount, float time);
    static void BindBlurConstants(Bindings& bindings, const float* currentHalf, const float* params1,
                                  const float* params2, const oxGfxConstantTable* constants,
                                  const oxGfxSamplerTable* samplers);

    // A pass index's size.
    uint32_t PassWidth(uint32_t pass) const { return passSizes_[pass < 3 ? pass : 0][0]; }
    uint32_t PassHeight(uint32_t pass) const { return passSizes_[pass < 3 ? pass : 0][1]; }
    const float* BlurOffsets() const { return &blurOffsets_[0][0]; }
    const float* BlurParams1() const { return blurParams1_; }
    const float* BlurParams2() const { return blurParams2_; }
    const Mat44& TextureMatrix() const { return matrices_[0]; }
    const Mat44& ScrollMatrix1() const { return matrices_[1]; }
    const Mat44& ScrollMatrix2() const { return matrices_[2]; }
    const Mat44& ScreenMatrix() const { return matrices_[3]; }
    const Mat44& SliceMatrix() const { return matrices_[4]; }
    const float* ClipPlane(uint32_t i) const { return clipPlanes_[i < 6 ? i : 0]; }
    oxGfxPCVertexBuffer* SliceVertices() const { return sliceVertices_; }
    oxGfxPCIndexBuffer* SliceIndices() const { return sliceIndices_; }
    bool ShaftShadersReady() const { return shaftReady_; }
    bool BlurShadersReady() const { return blurReady_; }
    bool CompositeShadersReady() const { return compositeReady_; }
    const Variant& ShaftVariant(uint32_t k) const { return variants_[k < kVariants ? k : 0]; }
    // The order the variants were last asked of the shader cache (for the log and tests).
    const uint32_t* VariantBuildOrder() const { return buildOrder_; }
    uint32_t VariantBuildCount() const { return buildCount_; }

    // Whether a light has a shadow map this frame (the device's per-light shadow table); none without.
    static bool (*lightShadowed)(const oxGfxLight* light);
    // The device's shadow-map value given to the shadowed variants.
    static uint32_t shadowMapValue;

  private:
    uint32_t RenderPasses(oxGfxSceneView* view, oxGfxLightShaftRecord* records, uint32_t count,
                          oxGfxCamera* camera);
    uint32_t RenderPass(oxGfxSceneView* view, oxGfxLightShaftRecord* records, uint32_t count,
                        oxGfxCamera* camera, uint32_t pass);
    uint32_t DrawLight(oxGfxLightShaftRecord& record, oxGfxCamera* camera);
    void BlurTarget();
    void Composite(oxGfxSceneView* view, uint32_t pass);
    void AcquireShaftShaders();
    void AcquireBlurShaders();
    void AcquireCompositeShaders();
    void UploadBindings(const Bindings& vertex, const Bindings& pixel);
    void BindTargetTexture(int32_t stage, oxGfxPCRenderTarget* target);
    void ApplyQuadStates(bool additive);
    void DrawQuad(uint32_t pass, oxGfxResource* vertex, oxGfxResource* pixel,
                  oxGfxGenericDisplayList* declaration);
    void ReleaseVariants();

    oxGfxPCDevice* device_ = nullptr;
    oxGfxPCVertexBuffer* sliceVertices_ = nullptr;
    oxGfxPCIndexBuffer* sliceIndices_ = nullptr;
    oxGfxGenericDisplayList* sliceDeclaration_ = nullptr;
    uint32_t viewport_[4] = {0, 0, 256, 256};
    Variant variants_[kVariants];
    uint32_t buildOrder_[kVariants] = {};
    uint32_t buildCount_ = 0;
    Variant blur_;
    Variant composite_;
    oxGfxGenericDisplayList* quadDeclaration_ = nullptr;
    oxGfxPCVertexBuffer* quads_[3] = {};
    oxGfxPCIndexBuffer* quadIndices_ = nullptr;
    Mat44 matrices_[5] = {};  // texture, scroll 1, scroll 2, screen, slice (transposed)
    float clipPlanes_[6][4] = {};
    uint32_t passSizes_[3][2] = {};
    compat::gfx::ISurface* frameTargets_[4] = {};
    compat::gfx::ISurface* frameDepth_ = nullptr;
    compat::gfx::Viewport frameViewport_{0, 0, 640, 480, 0.0f, 1.0f};
    oxGfxPCRenderTarget* targetA_ = nullptr;
    oxGfxPCRenderTarget* targetB_ = nullptr;
    alignas(16) float blurOffsets_[10][4] = {};
    const float* currentHalf_ = nullptr;
    alignas(16) float blurParams1_[4] = {1.0f, 0.0f, 0.11111111f, 1.0f};
    alignas(16) float blurParams2_[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Bindings blurVertex_, blurPixel_, compositeVertex_, compositePixel_;
    bool blurReady_ = false;
    bool shaftReady_ = false;
    bool compositeReady_ = false;
    bool compositeReported_ = false;
};

class oxGfxLightShaftPipeline final : public oxGfxPipeline {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("PLSH");
    static constexpr uint32_t kMaxRecords = 128;
    static constexpr uint32_t kMinSlices = 10;

    oxGfxLightShaftPipeline();
    ~oxGfxLightShaftPipeline() override;

    uint32_t HandleMessage(oxGfxMessage*) override { return 0; }
    uint32_t Init() override;
    uint32_t Render(oxGfxViewContext& context) override;
    // Sizes the renderer's passes to a quarter of the frame. 0 to draw.
    uint32_t PreRender(oxGfxViewContext& context) override;
    // A shaft-casting spot light (flag bit 12) gets a record, up to 128. 0.
    uint32_t AddLight(void* light) override;
    // 0 when the light had a record (the last record takes its place), 1 otherwise.
    uint32_t RemoveLight(void* light) override;
    uint32_t Terminate() override;
    const char* GetName() const override { return "Light Shaft Pipeline"; }

    void SetDevice(oxGfxPCDevice* device) { device_ = device; }
    void SetDeferredPipeline(oxGfxGenericPipelineDeferred* deferred) { deferred_ = deferred; }
    oxGfxGenericPipelineDeferred* DeferredPipeline() const { return deferred_; }
    // The view whose viewport and clear values the passes use; the device's viewport when none is set.
    void SetView(oxGfxSceneView* view) { view_ = view; }

    uint32_t RecordCount() const { return count_; }
    // Frames in which at least one shaft was drawn.
    uint32_t FramesDrawn() const { return framesDrawn_; }
    oxGfxLightShaftRecord* Records() { return records_; }
    oxGfxLightShaftRenderer& Renderer() { return renderer_; }

    // The frustum of a record (rebuilt while its valid byte is 0) and its box matrix and bounds.
    static void UpdateFrustum(oxGfxLightShaftRecord& record, const Mat44& lightWorld, const Mat44& view);
    // 2 culled, 1 seen, against the frame's view frustum.
    static uint32_t Visibility(const oxGfxLightShaftRecord& record, const Mat44& lightWorld,
                               const Vec4 (&frustum)[6]);
    // The squared distance from the camera to the shaft's axis.
    static float DistanceMeasure(const oxGfxLightShaftRecord& record);
    // Percent of the screen the shaft covers, held between its clipped and full coverage when it leaves
    // the screen.
    static float ScreenCoverage(const oxGfxLightShaftRecord& record, const Mat44& lightWorld,
                                const Mat44& viewProjection);
    // The slice count of a seen shaft, 10..100, from the light's configured settings (never from what an
    // earlier frame stored); the light's current count and spacing are written.
    static uint32_t ChooseSliceCount(oxGfxLightShaftRecord& record, float distance, float coverage);

  private:
    oxGfxPCDevice* Device() const;

    oxGfxPCDevice* device_ = nullptr;
    oxGfxGenericPipelineDeferred* deferred_ = nullptr;
    oxGfxSceneView* view_ = nullptr;
    oxGfxLightShaftRecord* records_ = nullptr;
    uint32_t count_ = 0;
    oxGfxLightShaftRenderer renderer_;
    bool created_ = false;
    bool reportedDrawn_ = false;
    uint32_t framesDrawn_ = 0;
};
