// The shadow-map pipeline ("SHPL", "Shadowmap Pipeline"): draws the depth of shadow-casting geometry into
// the shadow map of one light. The shadow manager owns the maps and the shadow-map scene; for each shadowed
// light it hands the scene a view whose frame carries the shadow, and this pipeline draws every caster that
// lies inside the view's frustum with one shader, "VEXO_ShadowMap", in six variants (plain, skinned,
// alpha-tested with or without a texture-coordinate matrix, skinned and alpha-tested with or without it).
// Alpha-tested casters sample their material's "ColorMap". A map nothing was drawn into goes back to the
// manager and its light stops casting for the frame.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "engine/platform/contract.h"
#include "engine/platform/sync/lfpool.h"
#include "engine/render/core/library/shadow.h"
#include "engine/render/core/records/hashcode.h"
#include "engine/render/pipelines/meta/pipeline.h"

namespace compat::gfx {
class IVertexDeclaration;
}
class oxGfxPCDevice;
class oxGfxGenericPrimitive;
class oxGfxPipelineShaderSource;
struct oxGfxGenericDisplayList;
struct oxGfxCamera;

// One caster the pipeline took: what drawing it needs, kept from AddPrimitive to RemovePrimitive.
struct oxGfxShadowCaster {
    oxGfxGenericDisplayList* displayList = nullptr;  // the geometry's layout, one count held
    oxGfxResource* vertexShader = nullptr;           // of the caster's variant
    oxGfxTextureSlot textureSlot{0x49, nullptr};     // the material's "ColorMap", one reference held
    uint8_t alphaReference = 255;
    uint8_t cullMode = 0;
    uint32_t variant = 0;
    // Drawing needs these too.
    oxGfxPipelinePrimitive* primitive = nullptr;
    oxGfxGenericPrimitive* geometry = nullptr;
    const oxGfxMaterial* material = nullptr;
    uint32_t slot = 0;  // the caster's place in the pipeline's table (the primitive's pipeline data - 1)
};

class oxGfxPipelineShadowmap final : public oxGfxPipeline {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("SHPL");
    static constexpr uint32_t kVariantCount = 6;
    static constexpr uint32_t kShaderKind = 0;
    static constexpr uint32_t kCasterCapacity = 10000;
    static constexpr uint32_t kCastShadowsBit = 1u << 8;  // of the light's flag word

    // The option values each variant is fetched with, in fetch order.
    struct VariantOptions {
        uint32_t skinning, alphaTest, uvCount, uvMatrix;
    };
    static const VariantOptions kVariants[kVariantCount];

    oxGfxPipelineShadowmap();
    ~oxGfxPipelineShadowmap() override;

    uint32_t HandleMessage(oxGfxMessage*) override { return 0; }
    uint32_t Render(oxGfxViewContext& context) override;
    uint32_t PreRender(oxGfxViewContext&) override { return 0; }
    uint32_t PostRender(oxGfxViewContext& context) override;
    uint32_t AddPrimitive(oxGfxPipelinePrimitive* primitive) override;
    bool RemovePrimitive(oxGfxPipelinePrimitive* primitive) override;
    uint32_t AddLight(void*) override { return 0; }
    uint32_t RemoveLight(void*) override { return 0; }
    const char* GetName() const override { return "Shadowmap Pipeline"; }
    void Submit(oxGfxViewContext& context, oxGfxPipelinePrimitive* primitive) override;

    // The scene set-up's call right after adding the pipeline to its meta pipeline: names the shader,
    // builds the variants when it can, sizes the lists and the caster pool, then the default Init. 0.
    uint32_t InitShadowmap();
    // 1 without the "VEXO_ShadowMap" shader; 8 when a variant cannot be fetched; else 0 with all six.
    uint32_t BuildShaders();

    void SetDevice(oxGfxPCDevice* device) { device_ = device; }
    void SetShaderSource(oxGfxPipelineShaderSource* source) { shaderSource_ = source; }
    // The manager whose maps are drawn: the one set here, else the library's.
    void SetShadowManager(oxGfxShadowManager* manager) { manager_ = manager; }

    oxGfxShadowCaster* Caster(const oxGfxPipelinePrimitive* primitive) const;
    bool ShadersBuilt() const { return shadersBuilt_ != 0; }
    std::pair<oxGfxResource*, oxGfxResource*> VariantShaders(uint32_t v) const {
        return {variants_[v].vertex, variants_[v].pixel};
    }
    uint32_t CasterCount() const { return casterCount_; }
    // Appends the world box of each caster whose instance is not hidden (its bounding sphere under the
    // instance's render-side world matrix and scale), then those of the sub-pipelines' casters.
    void CasterWorldBoxes(std::vector<oxGfxWorldBox>& boxes) const;
    // The casters drawn by the last Render.
    uint32_t CastersDrawn() const { return drawn_; }

    // For a sub-pipeline that draws casters of its own in this pipeline's pass (render thread): binds the
    // plain variant's shaders with `declaration`, the cull mode of `material`'s 2-bit cull field through the
    // pipeline's table and the shaders' constants, the view's transform for geometry placed by `world`.
    // 1, binding nothing, when the plain variant's shaders are missing.
    uint32_t BindPlainCaster(oxGfxPCDevice& device, const oxGfxViewContext& context,
                             const oxGfxMaterial* material, const Mat44& world,
                             compat::gfx::IVertexDeclaration* declaration);
    // A sub-pipeline's caster drawn into the map: the map is kept for the frame.
    void CountSubPipelineCaster() { ++drawn_; }
    size_t Submitted(uint32_t variant) const {
        ZORVA_ASSERT(variant < std::size(lists_), "Submitted(variant %u) of %zu", unsigned(variant),
                     size_t(std::size(lists_)));
        return lists_[variant].size();
    }

  private:
    struct Pair {
        oxGfxResource* vertex = nullptr;
        oxGfxResource* pixel = nullptr;
    };
    using Entry = std::pair<oxGfxPipelinePrimitive*, oxGfxShadowCaster*>;

    oxGfxPCDevice* Device() const;
    oxGfxShadowManager* Manager() const;
    oxGfxPipelineShaderSource& Shaders() const;
    void FreeCaster(oxGfxShadowCaster* caster);
    // Whether the caster's sphere lies inside the frame's frustum; its world matrix in `world`.
    bool Visible(const oxGfxViewContext& context, const Entry& entry, Mat44& world) const;
    // Draws the entries of a variant: false when nothing was drawn.
    uint32_t DrawVariant(oxGfxPCDevice& device, oxGfxViewContext& context, uint32_t variant);
    void DrawCaster(oxGfxPCDevice& device, oxGfxViewContext& context, const oxGfxShadowCaster& caster,
                    const Mat44& world, uint32_t variant);

    oxGfxHashcode shaderName_;
    Pair variants_[kVariantCount];
    oxGfxPCLFPool<oxGfxShadowCaster> casterPool_;
    std::vector<Entry> lists_[kVariantCount];
    oxGfxHashcode colourMapName_;
    uint8_t shadersBuilt_ = 0;
    uint32_t cullTable_[6] = {0, 1, 2, 0, 2, 1};
    std::vector<oxGfxShadowCaster*> casters_;  // by slot; null for a free slot
    std::vector<uint32_t> freeSlots_;
    uint32_t casterCount_ = 0;
    uint32_t drawn_ = 0;
    oxGfxPCDevice* device_ = nullptr;
    oxGfxPipelineShaderSource* shaderSource_ = nullptr;
    oxGfxShadowManager* manager_ = nullptr;
};

// The renderer that binds a shadow's map for the shadow-map pipeline through the manager's binder: the
// map as the render target over the manager's depth target (or, for hardware maps, as the depth target).
class oxGfxShadowMapRenderer final : public oxGfxShadowRenderer {
  public:
    explicit oxGfxShadowMapRenderer(oxGfxShadowManager& manager) : manager_(manager) {}
    uint32_t Begin(oxGfxViewContext& context) override;
    uint32_t End(oxGfxViewContext& context) override;
    void SetDevice(oxGfxPCDevice* device) { device_ = device; }

  private:
    oxGfxShadowManager& manager_;
    oxGfxPCDevice* device_ = nullptr;
};

// The camera a shadow is drawn from: its light's view and projection matrices.
void oxGfxShadowCamera(const oxGfxShadow& shadow, oxGfxCamera& camera);

// The main scene's camera as shadows are fitted to it: the camera "__3DScene__" draws through, its near
// plane raised to at least the manager's minimum near distance and its far plane lowered to at most its
// maximum far distance (the projection recomputed when either changed); the camera's position and its view
// axis (w = 0 each) in `position` and `axis`. 0; 1 without that scene or its camera.
uint32_t GetShadowFittingCamera(const oxGfxShadowManager& manager, oxGfxCamera& camera,
                                Vec4* position = nullptr, Vec4* axis = nullptr);
// A directional light's view and orthographic projection (Direct3D's 0..1 depth) that hold the whole of
// the camera's view volume: the light looks along `direction` at the centre of the volume's bounding
// sphere from outside it, and the projection spans the sphere. False (nothing written) for a camera whose
// volume cannot be had or a direction of zero length.
bool oxGfxFitDirectionalShadow(const oxGfxCamera& camera, const Vec4& direction, Mat44& view,
                               Mat44& projection);
// The same view, with the projection cropped to what can cast into the view volume: the casters' boxes,
// each cut to the volume's box in the light's frame (widened 50 units towards the light, so that casters
// between the light and the volume still count), and the map's texels spent on their union. A map spread
// over the whole volume gives an object of a metre a handful of texels. Without a caster box that meets
// the volume, the projection spans the volume's sphere as above. False (nothing written) as above.
bool oxGfxFitDirectionalShadow(const oxGfxCamera& camera, const Vec4& direction, const oxGfxWorldBox* casters,
                               size_t casterCount, Mat44& view, Mat44& projection);
// The six inward planes (left, right, bottom, top, near, far) of a view-projection matrix, each as
// (a, b, c, d) with a x + b y + c z + d >= 0 inside; Direct3D's 0..1 depth range.
void oxGfxFrustumPlanesFromMatrix(const Mat44& viewProjection, Vec4 planes[6]);
