/*
 * Draws sprite effects from two sources: geometry primitives, whose records stay until removed and
 * are submitted anew for each frame, and display-list entries, whose records last for one frame.
 * AddPrimitive admits a primitive by its material's shader name, and Bind resolves the shaders,
 * material and vertex layout its record needs. Render draws the submitted geometry first, then the
 * display-list sprites in list order, sending runs of suitable ones through a separate screen
 * buffer that Composite lays over the scene. FreeRecord gives back a record's references, so it
 * has to run before the record pools are reset.
 */
#include "engine/render/pipelines/particles.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "compat/gfx/types.h"
#include "engine/platform/contract.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/records/helpers.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"
#include "engine/render/shaders/constants.h"
#include "engine/render/shaders/spriteconstants.h"

using compat::gfx::RenderState;

namespace {

// The values come from separate Direct3D enumerations, so equal numbers do not clash: 1 is the
// zero blend factor, the add operation or the no-cull mode, depending on the render state it is
// given to.
enum : uint32_t {
    kParBlendOne = 2,
    kParBlendSrcAlpha = 5,
    kParBlendInvSrcAlpha = 6,
    kParBlendZero = 1,
    kParBlendOpAdd = 1,
    kParCullNone = 1,
    kParFillWireframe = 2,  // device fill modes
    kParFillSolid = 3,
    kParFormatColour = 0,  // A8R8G8B8
};
// The shader kind used for the sprites' shaders and for the composite quad's; AddPrimitive tests
// display-list sprites against the same kind before it spends a record on them.
constexpr uint32_t kParPipelineKind = 0;

struct ParNames {
    // The count is fixed by hand and has to grow with the list. A count larger than the list would
    // leave default-built hashcodes that IsSpriteShader also compares against.
    oxGfxHashcode sprites[11] = {
        oxGfxHashcode::FromString("VEXO_Sprite"),
        oxGfxHashcode::FromString("VEXO_SpriteExtinguisher"),
        oxGfxHashcode::FromString("VEXO_SpriteFire"),
        oxGfxHashcode::FromString("VEXO_SpriteSmoke"),
        oxGfxHashcode::FromString("VEXO_FireAnimatedSprite"),
        oxGfxHashcode::FromString("VEXO_GrassSprite"),
        oxGfxHashcode::FromString("VEXO_LightSprite"),
        oxGfxHashcode::FromString("VEXO_ParticleSprite"),
        oxGfxHashcode::FromString("VEXO_PointSpriteZRestore"),
        oxGfxHashcode::FromString("oxSpriteFragments"),
        oxGfxHashcode::FromString("VEXO_Laser"),
    };
    oxGfxHashcode colourMap = oxGfxHashcode::FromString("ColorMap");
    oxGfxHashcode useColorMap = oxGfxHashcode::FromString("useColorMap");
};
const ParNames& ParNamesOnce() {
    // The names are hashed once, on the first call; the language makes that initialisation happen
    // once even when threads race for it.
    static const ParNames names;
    return names;
}

void ParState(oxGfxPCDevice& device, RenderState state, uint32_t value) {
    // Without a cached device the state is dropped silently, so callers do not check for one
    // first.
    if (oxGfxPCCachedDevice* cache = device.Cache()) cache->SetD3DRenderStateCached(state, value);
}

// The cost a display-list sprite counts against the budget: the material's fourth free parameter.
float ParCost(const oxGfxMaterial* material) {
    return material ? material->materialParams[3] : 0.0f;
}

// The shaders' named parameters of a sprite draw (the view's transforms, the material's values), as every
// other pipeline sets them before its draws: without them a sprite's shader reads whatever the last
// draw left in its registers.
void ParApplyNamedParameters(oxGfxPCCachedDevice& cache, const oxGfxD3DVertexShader& vertex,
                             const oxGfxD3DPixelShader& pixel, const oxGfxMaterial* material,
                             const oxGfxCamera* camera) {
    // Just the material and the camera are filled in; the other fields of the draw context keep
    // their defaults. The values go through the cached device, which is why DrawRecord flushes the
    // shader constants after this call and before the draw.
    oxGfxDrawContext draw;
    draw.material = material;
    draw.camera = camera;
    if (const oxGfxConstantTable* table = vertex.ConstantTable()) table->ApplyVertex(cache, &draw);
    if (const oxGfxConstantTable* table = pixel.ConstantTable()) table->ApplyPixel(cache, &draw);
}

}  // namespace

oxGfxGenericPipelineParticles::oxGfxGenericPipelineParticles()
    : oxGfxPipeline(kTag), quadShaderName_(oxGfxHashcode::FromString("ScreenQuadShader")) {}

oxGfxGenericPipelineParticles::~oxGfxGenericPipelineParticles() {
    // Terminate may have run before. It leaves the record lists empty and the composite spec at 0,
    // so a second run has no record or spec left to give back.
    Terminate();
}

oxGfxPCDevice* oxGfxGenericPipelineParticles::Device() const {
    // A device set on the pipeline wins over the one of the global library. The result is null
    // when neither exists, and Render then returns 1.
    if (device_) return device_;
    oxGfxGenericLib* lib = g_GfxGenericLib;
    return lib ? lib->deviceWrapper : nullptr;
}

bool oxGfxGenericPipelineParticles::IsSpriteShader(oxGfxHashcode shaderName) {
    for (const oxGfxHashcode& name : ParNamesOnce().sprites)
        if (name == shaderName) return true;
    return false;
}

uint32_t oxGfxGenericPipelineParticles::Init() {
    geometryPool_.SetCapacity(kPoolSize);
    displayListPool_.SetCapacity(kPoolSize);
    displayLists_.reserve(64);
    oxGfxPipeline::Init();
    displayLists_.clear();
    quad_.Init(false, 4, 8);
    return 0;
}

// Finds the option set and shader pair of the composite quad and keeps them until Terminate. The
// pair is stored only when both shaders were found, so testing the vertex shader is enough to know
// whether to look again, and a failed lookup is retried on the next call.
bool oxGfxGenericPipelineParticles::HasCompositeShader() {
    // Fetched on first need: only the separate buffer uses it.
    if (g_GfxSpecManager && !compositeSpec_)
        g_GfxSpecManager->SetSpecValue(compositeSpec_, ParNamesOnce().useColorMap.value, 1);
    if (oxGfxPCShaderManager* shaders = g_GfxShaderManager; shaders && !compositeVertex_) {
        oxGfxResource* vertex = nullptr;
        oxGfxResource* pixel = nullptr;
        if (shaders->GetShader(oxGfxHashcode(compositeSpec_), &vertex, &pixel, kParPipelineKind,
                               quadShaderName_) == 0 &&
            vertex && pixel) {
            compositeVertex_ = vertex;
            compositePixel_ = pixel;
        }
    }
    return compositeVertex_ && compositePixel_;
}

// Gives back what Bind took: the count on the vertex layout and, for a private material, the copy.
// The shaders and a shared material are merely forgotten, because Bind takes no count on them. The
// caller has to remove the record from its lists itself.
void oxGfxGenericPipelineParticles::FreeRecord(SpriteRecord* record) {
    if (!record) return;
    record->vertexShader = nullptr;
    record->pixelShader = nullptr;
    if (oxGfxGenericDisplayList* list = std::exchange(record->declaration, nullptr)) list->Release();
    if (record->privateMaterial) ReleaseGfxResource(record->material);
    record->material = nullptr;
    // The flag is set in AddPrimitive right after allocation, so that the record returns to the
    // pool it came from.
    if (record->fromDisplayListPool)
        displayListPool_.Release(record);
    else
        geometryPool_.Release(record);
}

// Fills a fresh record and returns false when the material copy or a shader cannot be had. On
// failure the record holds no references, so the caller returns it straight to its pool instead of
// going through FreeRecord.
bool oxGfxGenericPipelineParticles::Bind(SpriteRecord& record, oxGfxPipelinePrimitive* primitive,
                                         void* geometry, bool privateMaterial) {
    record.owner = primitive;
    record.geometry = geometry;
    record.material = SpriteMaterial(primitive);
    oxGfxGenericDisplayList* declaration = nullptr;
    if (privateMaterial) {
        oxGfxResourceManager* manager = g_GfxResourceManager;
        auto* copy = manager ? dynamic_cast<oxGfxMaterial*>(manager->CreateNamedResource(
                                   kGfxNullHashcode, kGfxNullHashcode, oxGfxMaterial::kType))
                             : nullptr;
        if (!copy) return false;
        copy->AddRef();
        copy->CopyFrom(SpriteMaterial(primitive));
        auto* sub = static_cast<oxGfxGenericPrimitive*>(geometry);
        // The vertex options of the geometry go into the copy's spec, which leaves the primitive's
        // own material unchanged. This has to come before the shader lookup below, which picks the
        // pair by that spec.
        sub->ComputeVertexSpecs(copy->spec);
        record.material = copy;
        record.privateMaterial = 1;
        declaration = sub->displayList;
    } else if (geometry && primitive->IsKind(oxGfxPipelinePrimitive::kDisplayList)) {
        // A display-list entry's vertices are laid out as the group the meta pipeline took it from says.
        declaration = static_cast<oxGfxPipelinePrimitiveDisplayList*>(primitive)->layout;
    }
    oxGfxPCShaderManager* shaders = g_GfxShaderManager;
    oxGfxResource* vertex = nullptr;
    oxGfxResource* pixel = nullptr;
    if (!shaders ||
        shaders->GetShader(oxGfxHashcode(record.material->spec), &vertex, &pixel, kParPipelineKind,
                           record.material->shaderName) != 0 ||
        !vertex || !pixel) {
        // The copy is given back here and the flag cleared, so the record no longer claims to own
        // a material.
        if (record.privateMaterial) ReleaseGfxResource(record.material);
        record.material = nullptr;
        record.privateMaterial = 0;
        return false;
    }
    record.vertexShader = vertex;
    record.pixelShader = pixel;
    // The layout is counted only once the shaders are found; the failure paths above therefore
    // have no layout to release.
    if (declaration) {
        declaration->AddRef();
        record.declaration = declaration;
    }
    const uint32_t flags = record.material->flags;
    // Both four-bit fields have to match: flags of 0x540 give 4 from bits 4 to 7 and 5 from bits 8
    // to 11 and pass, while 0x240 fails on the second field.
    const bool alphaBlend = ((flags >> 4) & 15) == 4 && ((flags >> 8) & 15) == 5;
    uint32_t userType7 = 0;
    // Without the spec manager or the key registry the value stays 0, and the blend fields alone
    // decide whether the sprite asks for the separate buffer.
    if (g_GfxSpecManager && g_GfxSpecKeyRegistry)
        userType7 = g_GfxSpecManager->GetSpecValue(record.material->spec,
                                                   g_GfxSpecKeyRegistry->IndexedHash(0, 7).value);
    record.offscreenWish = alphaBlend && userType7 == 0 ? 1 : 0;
    return true;
}

oxGfxMaterial* oxGfxGenericPipelineParticles::SpriteMaterial(const oxGfxPipelinePrimitive* primitive) {
    if (!primitive) return nullptr;
    // A material on the primitive itself takes precedence. For kinds other than a display list the
    // result is that pointer even when it is null, since there is no entry to look into.
    if (primitive->material || !primitive->IsKind(oxGfxPipelinePrimitive::kDisplayList))
        return primitive->material;
    // A display-list sprite carries its material in the entry the effect wrote.
    const auto* entry = static_cast<const oxGfxDisplayListEntry*>(
        static_cast<const oxGfxPipelinePrimitiveDisplayList*>(primitive)->displayList);
    return entry ? entry->desc.material : nullptr;
}

// Takes sprites of two kinds and declines the rest, including those with no material or with a
// shader name outside the sprite list. A failure on the way returns the record to its pool and
// also declines.
uint32_t oxGfxGenericPipelineParticles::AddPrimitive(oxGfxPipelinePrimitive* primitive) {
    const oxGfxMaterial* material = SpriteMaterial(primitive);
    if (!material || !IsSpriteShader(material->shaderName)) return kGfxPrimitiveDeclined;
    if (primitive->IsKind(oxGfxPipelinePrimitive::kGeometry)) {
        void* sub = static_cast<oxGfxPipelinePrimitiveGeometry*>(primitive)->subGeometry;
        if (!sub) return kGfxPrimitiveDeclined;
        SpriteRecord* record = geometryPool_.Allocate();
        if (!record) return kGfxPrimitiveDeclined;
        // Geometry records outlive the frame, so they get a private copy of the material; the
        // one-frame display-list records below share the entry's.
        if (!Bind(*record, primitive, sub, true)) {
            geometryPool_.Release(record);
            return kGfxPrimitiveDeclined;
        }
        primitive->pipelineData = 0;
        primitive->handler = nullptr;
        // The record is found again through the pipeline's own list of geometry records.
        geometryRecords_.push_back(record);
        return kGfxPrimitiveTaken;
    }
    if (primitive->IsKind(oxGfxPipelinePrimitive::kDisplayList)) {
        oxGfxPCShaderManager* shaders = g_GfxShaderManager;
        if (!shaders || !shaders->HasPipelineKind(material->shaderName, kParPipelineKind))
            return kGfxPrimitiveDeclined;
        SpriteRecord* record = displayListPool_.Allocate();
        if (!record) return kGfxPrimitiveDeclined;
        record->fromDisplayListPool = 1;
        if (!Bind(*record, primitive, static_cast<oxGfxPipelinePrimitiveDisplayList*>(primitive)->displayList,
                  false)) {
            displayListPool_.Release(record);
            return kGfxPrimitiveDeclined;
        }
        displayLists_.push_back(record);
        return kGfxPrimitiveTaken;
    }
    return kGfxPrimitiveDeclined;
}

bool oxGfxGenericPipelineParticles::RemovePrimitive(oxGfxPipelinePrimitive* primitive) {
    if (!primitive) return true;
    if (primitive->IsKind(oxGfxPipelinePrimitive::kGeometry)) {
        for (auto it = geometryRecords_.begin(); it != geometryRecords_.end(); ++it) {
            if ((*it)->owner != primitive) continue;
            SpriteRecord* record = *it;
            geometryRecords_.erase(it);
            // The record may have been submitted already for the coming Render. Taking it out of
            // the frame's list before it is freed keeps Render from drawing a record that is back
            // in the pool.
            geometries_.erase(std::remove(geometries_.begin(), geometries_.end(), record), geometries_.end());
            FreeRecord(record);
            break;
        }
        return true;
    }
    // A display-list sprite lives for one frame: one still waiting is dropped with its primitive.
    for (auto it = displayLists_.begin(); it != displayLists_.end(); ++it) {
        if ((*it)->owner != primitive) continue;
        SpriteRecord* record = *it;
        displayLists_.erase(it);
        FreeRecord(record);
        break;
    }
    return true;
}

void oxGfxGenericPipelineParticles::Submit(oxGfxViewContext&, oxGfxPipelinePrimitive* primitive) {
    // Geometry is drawn only in frames where it is submitted, since Render empties geometries_.
    // The search is linear over the geometry records; a primitive without one, such as a
    // display-list sprite, is ignored.
    for (SpriteRecord* record : geometryRecords_)
        if (record->owner == primitive) {
            geometries_.push_back(record);
            return;
        }
}

uint32_t oxGfxGenericPipelineParticles::Terminate() {
    // The records are freed one by one before the pools are reset, because they hold counts on
    // layouts and material copies. geometries_ merely borrows pointers from geometryRecords_, so
    // clearing it is enough.
    for (SpriteRecord* record : displayLists_)
        FreeRecord(record);
    displayLists_.clear();
    for (SpriteRecord* record : geometryRecords_)
        FreeRecord(record);
    geometryRecords_.clear();
    geometries_.clear();
    geometryPool_.Reset();
    displayListPool_.Reset();
    quad_.Release();
    compositeVertex_ = nullptr;
    compositePixel_ = nullptr;
    if (compositeSpec_ && g_GfxSpecManager) g_GfxSpecManager->ReleaseSpec(compositeSpec_);
    compositeSpec_ = 0;
    return oxGfxPipeline::Terminate();
}

// ---- Targets -------------------------------------------------------------------------------------------

void oxGfxGenericPipelineParticles::ApplyView(oxGfxPCDevice& device, oxGfxViewContext& context) {
    // The viewport is set after the caller has bound its render target: in Direct3D, binding
    // target 0 resets the viewport to the whole target.
    device.ApplyViewport({context.viewport.x, context.viewport.y, context.viewport.width,
                          context.viewport.height, context.viewport.minZ, context.viewport.maxZ});
    if (context.camera) {
        device.SetView(context.camera->view);
        device.SetProjection(context.camera->projection);
    }
    // The scene target and the separate buffer both get the scene's depth surface, so sprites in
    // either are tested against the same depth.
    oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
    oxGfxPCRenderTarget* depth = targets ? targets->DepthBufferTarget() : nullptr;
    device.SetDepthStencilSurface(depth ? depth->Surface() : nullptr);
}

void oxGfxGenericPipelineParticles::BindSceneTarget(oxGfxPCDevice& device, oxGfxViewContext& context) {
    oxGfxPCCachedDevice* cache = device.Cache();
    oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
    oxGfxPCRenderTarget* main = targets ? targets->MainTarget() : nullptr;
    if (cache && main && main->Surface()) cache->SetRenderTargetCached(0, main->Surface());
    // Targets 1 to 3 are unbound, so that a sprite writes to target 0 alone.
    if (cache)
        for (uint32_t i = 1; i < 4; ++i)
            cache->SetRenderTargetCached(i, nullptr);
    ParState(device, RenderState::ZEnable, 1);
    ParState(device, RenderState::AlphaBlendEnable, 1);
    ParState(device, RenderState::SeparateAlphaBlendEnable, 0);
    ApplyView(device, context);
}

void oxGfxGenericPipelineParticles::BindOffscreen(oxGfxPCDevice& device, oxGfxViewContext& context) {
    oxGfxPCCachedDevice* cache = device.Cache();
    if (cache && offscreen_ && offscreen_->Surface()) {
        cache->SetRenderTargetCached(0, offscreen_->Surface());
        for (uint32_t i = 1; i < 4; ++i)
            cache->SetRenderTargetCached(i, nullptr);
    }
    ParState(device, RenderState::AlphaBlendEnable, 1);
    ParState(device, RenderState::SeparateAlphaBlendEnable, 1);
    // The alpha channel gathers how much of the scene still shows through: each sprite multiplies
    // it by one minus its own alpha. Two sprites of alpha 0.5 take it from 1 to 0.5 and then to
    // 0.25.
    ParState(device, RenderState::BlendOpAlpha, kParBlendOpAdd);
    ParState(device, RenderState::SrcBlendAlpha, kParBlendZero);
    ParState(device, RenderState::DestBlendAlpha, kParBlendInvSrcAlpha);
    ApplyView(device, context);
    // Colour 0, alpha 255: the scene is fully transmitted until a sprite covers it.
    device.Clear(1, 0xFF000000u, 1.0f, 0);
    // A new run starts without bounds; Render widens the box as it draws the run.
    runEmpty_ = true;
}

// Projects the eight corners of a box and returns the rectangle around them in normalised
// coordinates with y pointing down. False means that no usable rectangle exists, and Composite
// then covers the full target.
bool oxGfxGenericPipelineParticles::ScreenRectangle(const Mat44& m, const Vec4& lo, const Vec4& hi,
                                                    float rect[4]) {
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (uint32_t corner = 0; corner < 8; ++corner) {
        // The three low bits of the counter choose between lo and hi for each axis: corner 5 is
        // binary 101 and takes hi.x, lo.y and hi.z.
        const float x = corner & 1 ? hi.x : lo.x, y = corner & 2 ? hi.y : lo.y, z = corner & 4 ? hi.z : lo.z;
        const float px = x * m.r[0].x + y * m.r[1].x + z * m.r[2].x + m.r[3].x;
        const float py = x * m.r[0].y + y * m.r[1].y + z * m.r[2].y + m.r[3].y;
        const float pz = x * m.r[0].z + y * m.r[1].z + z * m.r[2].z + m.r[3].z;
        const float pw = x * m.r[0].w + y * m.r[1].w + z * m.r[2].w + m.r[3].w;
        // A corner at or behind the near plane has no meaningful projection, so the whole box is
        // given up. The negated comparison also rejects a NaN depth.
        if (!(pz > 0.0f) || !(pw != 0.0f)) return false;
        const float sx = px / pw, sy = -(py / pw);
        x0 = std::min(x0, sx);
        x1 = std::max(x1, sx);
        y0 = std::min(y0, sy);
        y1 = std::max(y1, sy);
    }
    rect[0] = std::clamp(x0, -1.0f, 1.0f);
    rect[1] = std::clamp(y0, -1.0f, 1.0f);
    rect[2] = std::clamp(x1, -1.0f, 1.0f);
    rect[3] = std::clamp(y1, -1.0f, 1.0f);
    // After clamping, a box wholly to one side of the screen collapses: x from 1.5 to 2 becomes 1
    // to 1, which has no width.
    return rect[2] - rect[0] != 0.0f && rect[3] - rect[1] != 0.0f;
}

// Ends a run: rebinds the scene target and draws the separate buffer over it as a quad, limited to
// the run's rectangle when there is one. Afterwards the scene target stays bound, so the next
// sprite can be drawn straight to it.
void oxGfxGenericPipelineParticles::Composite(oxGfxPCDevice& device, oxGfxViewContext& context) {
    BindSceneTarget(device, context);
    ParState(device, RenderState::SeparateAlphaBlendEnable, 0);
    ParState(device, RenderState::AlphaBlendEnable, 0);
    float rect[4];
    if (!runEmpty_ && ScreenRectangle(device.GetViewProjection(), runMin_, runMax_, rect)) {
        // The device's helper takes y upwards.
        device.SetScissorFromNormalized(rect[0], -rect[1], rect[2], -rect[3]);
        device.SetScissorTest(true);
    } else {
        device.SetScissorTest(false);
    }
    auto* vertex = dynamic_cast<oxGfxD3DVertexShader*>(compositeVertex_);
    auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(compositePixel_);
    oxGfxPCCachedDevice* cache = device.Cache();
    if (vertex && pixel && cache) {
        device.SetShaders(
            vertex->DeviceShader(), pixel->DeviceShader(),
            oxGfxScreenQuad::SharedLayout() ? oxGfxScreenQuad::SharedLayout()->declaration : nullptr);
        const oxGfxSamplerTable::Entry* sampler =
            pixel->SamplerTable() ? pixel->SamplerTable()->FindSampler(ParNamesOnce().colourMap)
                                  : oxGfxSamplerTable::EmptyBinding();
        const oxGfxPCTexture* texture = offscreen_ ? offscreen_->Texture() : nullptr;
        if (sampler != oxGfxSamplerTable::EmptyBinding() && texture) {
            device.SetTexture(sampler->stage, texture->DeviceTexture());
            device.SetSamplerFilter(sampler->stage, 1, 1, 0);
            device.SetSamplerAddress(sampler->stage, 2, 2, 0);
        }
        // The result is the buffer's colour plus the scene times the buffer's alpha. Take one
        // sprite of colour 0.8 and alpha 0.5, blended by source alpha: the buffer holds 0.4 and
        // 0.5, and a scene of 0.6 becomes 0.4 + 0.3 = 0.7, the same as blending it directly.
        ParState(device, RenderState::SrcBlend, kParBlendOne);
        ParState(device, RenderState::DestBlend, kParBlendSrcAlpha);
        ParState(device, RenderState::BlendOp, kParBlendOpAdd);
        ParState(device, RenderState::AlphaBlendEnable, 1);
        ParState(device, RenderState::CullMode, kParCullNone);
        cache->FlushShaderConstants();
        if (quad_.Render() == 0) ++composites_;
        // The buffer is unbound as a texture because a later run renders into it again, and
        // Direct3D does not allow a texture to be read and rendered to at once.
        if (sampler) device.SetTexture(sampler->stage, nullptr);
    }
    ParState(device, RenderState::ScissorTestEnable, 0);
    runEmpty_ = true;
}

// ---- Drawing -------------------------------------------------------------------------------------------

void oxGfxGenericPipelineParticles::DrawBounds(const oxGfxDisplayListEntry* entry) {
    const float* sphere = entry ? entry->desc.boundingSphere : nullptr;
    // The fourth value is the radius. A negative or NaN radius fails the test, while a radius of 0
    // passes.
    if (!sphere || !(sphere[3] >= 0.0f)) return;  // written without bounds
    DrawDebugSphere(sphere, sphere[3], kBoundsColour);
    ++boundsDrawn_;
}

// Sets up and draws one sprite with the world transform and target the caller has chosen. The
// layout and shaders come first, then the buffers, the material's states, the named parameters and
// the flush, so that the draw sees all of them.
void oxGfxGenericPipelineParticles::DrawRecord(oxGfxPCDevice& device, SpriteRecord& record, bool displayList,
                                               const oxGfxCamera* camera) {
    auto* vertex = dynamic_cast<oxGfxD3DVertexShader*>(record.vertexShader);
    auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(record.pixelShader);
    oxGfxPCCachedDevice* cache = device.Cache();
    // A sprite whose shader is not ready is skipped: no states, no draw.
    if (!vertex || !pixel || !cache || !record.material || !vertex->DeviceShader() || !pixel->DeviceShader())
        return;
    if (displayList) {
        auto* entry = static_cast<const oxGfxDisplayListEntry*>(record.geometry);
        oxGfxGenericDisplayListManager* lists = oxGfxGenericDisplayListManager::Existing();
        if (!entry || !lists || entry->indexCount == 0) return;
        const oxGfxGenericDisplayList* layout = record.declaration;
        device.SetShaders(vertex->DeviceShader(), pixel->DeviceShader(),
                          layout ? layout->declaration : nullptr);
        // The sprites turn with the camera.
        SetSpriteOrientationConstants(record.material, vertex, pixel,
                                      camera ? QuatFromMat44(camera->world) : kQuatIdentity, cache);
        if (!lists->BindEntry(*cache, *entry)) return;
        // In Direct3D a vertex format code and a vertex declaration replace each other, and the
        // later call wins. An entry with its own format therefore sets it after SetShaders has
        // bound the layout's declaration.
        if (entry->desc.vertexFormat != 0) cache->Device()->SetFVF(entry->desc.vertexFormat);
        SetupMaterialBlendStates(*cache, record.material->flags);
        // This has to follow the material's states, which would otherwise put the material's fill
        // mode back.
        if (wireframeNow_) ParState(device, RenderState::FillMode, kParFillWireframe);
        ParApplyNamedParameters(*cache, *vertex, *pixel, record.material, camera);
        cache->FlushShaderConstants();
        lists->DrawIndexed(device, *entry);
    } else {
        auto* sub = static_cast<const oxGfxGenericPrimitive*>(record.geometry);
        device.SetShaders(vertex->DeviceShader(), pixel->DeviceShader(),
                          record.declaration ? record.declaration->declaration : nullptr);
        sub->BindStreams(*cache);
        SetupMaterialBlendStates(*cache, record.material->flags);
        if (wireframeNow_) ParState(device, RenderState::FillMode, kParFillWireframe);
        ParApplyNamedParameters(*cache, *vertex, *pixel, record.material, camera);
        cache->FlushShaderConstants();
        sub->Draw(*cache);
    }
    // Sprites skipped by the early returns above are not counted.
    spritesDrawn_.fetch_add(1, std::memory_order_relaxed);
}

uint32_t oxGfxGenericPipelineParticles::Render(oxGfxViewContext& context) {
    ZORVA_ASSERT_RENDER_THREAD();
    if (displayLists_.empty() && geometries_.empty() && !HasWork()) return 0;
    // While switched off, the frame's sprites are discarded instead of kept, so they do not pile
    // up or appear late once drawing is switched on again.
    if (!enabled.load(std::memory_order_relaxed) || renderingDisabled.load(std::memory_order_relaxed)) {
        DropFrame();
        framesSwitchedOff_.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    oxGfxPCDevice* device = Device();
    if (!device || !device->Cache()) return 1;
    // The materials set their own fill modes: the switch overrides each sprite's.
    wireframeNow_ = wireframe.load(std::memory_order_relaxed) != 0;
    const bool offscreen = offscreenFlag && HasCompositeShader();
    // If the composite shader is missing, the request itself is cleared: later frames draw
    // straight to the scene until the flag is set again.
    if (!offscreen) offscreenFlag = 0;
    drawnThisFrame = 0;
    if (offscreen) {
        oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
        oxGfxPCRenderTarget* target =
            targets ? targets->GetOrCreateScreenTarget(sizeLevel, kParFormatColour, 0) : nullptr;
        if (!target || oxGfxRenderTargetManager::Reserve(target) != 0) return 1;
        // The count taken here is given back at the end of Render.
        target->AddRef();
        offscreen_ = target;
    }
    ParState(*device, RenderState::MultisampleAntialias, 1);
    BindSceneTarget(*device, context);

    // Submitted geometry goes straight to the scene target, whatever its record's offscreen wish.
    // An owner without an instance or node is drawn with the identity transform.
    for (SpriteRecord* record : geometries_) {
        auto* instance = record->owner ? dynamic_cast<oxGfxInstance*>(record->owner->instance) : nullptr;
        device->SetWorld(instance && instance->node ? instance->node->World(0) : kMat44Identity);
        DrawRecord(*device, *record, false, context.camera);
    }
    geometries_.clear();

    if (offscreen)
        for (SpriteRecord* record : displayLists_)
            record->offscreenNow = record->offscreenWish;

    // The budget keeps the sprites at the back of the list: from the first one (walking backwards) at
    // which the summed cost exceeds it, everything to the front goes.
    if (budgetFlag && !displayLists_.empty()) {
        // With costs 3, 2 and 4 and a budget of 5, the walk sums 4, then 6 at index 1, so the cut
        // is 2: the first two sprites go and the last stays. A sum equal to the budget is still
        // accepted, and if it is not exceeded the cut stays 0.
        float sum = 0.0f;
        size_t cut = 0;
        for (size_t i = displayLists_.size(); i-- > 0;) {
            sum += ParCost(displayLists_[i]->material);
            if (sum > costBudget) {
                cut = i + 1;
                break;
            }
        }
        for (size_t i = 0; i < cut; ++i)
            FreeRecord(displayLists_[i]);
        spritesDropped_ += static_cast<uint32_t>(cut);
        displayLists_.erase(displayLists_.begin(), displayLists_.begin() + static_cast<std::ptrdiff_t>(cut));
    }

    for (size_t i = 0; i < displayLists_.size(); ++i) {
        SpriteRecord& record = *displayLists_[i];
        const auto* entry = static_cast<const oxGfxDisplayListEntry*>(record.geometry);
        device->SetWorld(entry ? entry->desc.worldTransform : kMat44Identity);
        // Switching targets at each change of offscreenNow keeps the list order on screen. For 1,
        // 1, 0, 1 the buffer is bound at the first sprite, composited before the third, bound and
        // cleared again at the fourth and composited after the loop.
        if (offscreen) {
            if (i == 0) {
                if (record.offscreenNow) BindOffscreen(*device, context);
            } else if (record.offscreenNow && !displayLists_[i - 1]->offscreenNow) {
                BindOffscreen(*device, context);
            } else if (!record.offscreenNow && displayLists_[i - 1]->offscreenNow) {
                Composite(*device, context);
            }
            const float* sphere = entry ? entry->desc.boundingSphere : nullptr;
            // The sphere becomes a box and is merged into the run's box. Centres at x 0 and 5 with
            // radii 1 and 2 give x from -1 to 7.
            if (record.offscreenNow && sphere && sphere[3] >= 0.0f) {
                const Vec4 lo{sphere[0] - sphere[3], sphere[1] - sphere[3], sphere[2] - sphere[3], 0};
                const Vec4 hi{sphere[0] + sphere[3], sphere[1] + sphere[3], sphere[2] + sphere[3], 0};
                if (runEmpty_) {
                    runMin_ = lo;
                    runMax_ = hi;
                    runEmpty_ = false;
                } else {
                    runMin_ = {std::min(runMin_.x, lo.x), std::min(runMin_.y, lo.y),
                               std::min(runMin_.z, lo.z), 0};
                    runMax_ = {std::max(runMax_.x, hi.x), std::max(runMax_.y, hi.y),
                               std::max(runMax_.z, hi.z), 0};
                }
            }
        }
        if (boundsFlag) DrawBounds(entry);
        DrawRecord(*device, record, true, context.camera);
    }
    // A run that reaches the end of the list has no following sprite to trigger its composite, so
    // it is done here, while the records still exist.
    if (offscreen && !displayLists_.empty() && displayLists_.back()->offscreenNow)
        Composite(*device, context);

    for (SpriteRecord* record : displayLists_)
        FreeRecord(record);
    displayLists_.clear();
    // The records were freed individually just before, which gave back their references; the reset
    // then readies the pool for the next frame.
    displayListPool_.Reset();

    if (offscreen_) {
        // The mark is cleared before the release, since the target may not outlive the pipeline's
        // reference.
        offscreen_->exclusive = 0;
        ReleaseGfxResource(std::exchange(offscreen_, nullptr));
    }
    ParState(*device, RenderState::SeparateAlphaBlendEnable, 0);
    // The last sprite's wireframe mode would otherwise carry over into whatever is drawn next.
    if (wireframeNow_) ParState(*device, RenderState::FillMode, kParFillSolid);
    wireframeNow_ = false;
    return 0;
}

// Discards the frame's sprites without drawing. The geometry records and their pool are left
// alone, because they persist and can be submitted again in a later frame.
void oxGfxGenericPipelineParticles::DropFrame() {
    geometries_.clear();
    for (SpriteRecord* record : displayLists_)
        FreeRecord(record);
    displayLists_.clear();
    displayListPool_.Reset();
}
