/*
 * Renders shadow casters into a light's shadow map and works out the cameras that such maps are
 * drawn with. AddPrimitive turns a geometry primitive into a caster record, Submit queues the
 * record under its shader variant, and Render opens the target through the shadow renderer's
 * Begin, draws the queues and then the sub-pipelines; PostRender calls the matching End. A
 * primitive finds its record again through pipelineData, which holds the record's slot plus one.
 * The free functions at the end build a shadow camera, frustum planes and the light matrices
 * fitted to a view volume or to the casters inside it.
 */
#include "engine/render/pipelines/shadowmap.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "compat/gfx/gfx.h"
#include "engine/platform/contract.h"
#include "engine/platform/math/halffloat.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/device/renderstates.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/shadersource.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/scene.h"
#include "engine/render/shaders/constants.h"

namespace {

// Material state word fields read here.
constexpr uint32_t kShmBlending = 1u << 19;
constexpr uint32_t kShmAlphaTest = 1u << 20;

// Shader and parameter names stay hashcodes because they are compared or searched for; the spec
// options are kept as raw 64-bit values, the form the spec manager's calls take here.
struct ShmNames {
    oxGfxHashcode shadowMap = oxGfxHashcode::FromString("VEXO_ShadowMap");
    oxGfxHashcode lightBeam = oxGfxHashcode::FromString("VEXO_LightBeam");
    oxGfxHashcode bottle = oxGfxHashcode::FromString("VEXO_Bottle");
    oxGfxHashcode fissureBurn = oxGfxHashcode::FromString("VEXO_GouraudFissureBurn");
    oxGfxHashcode colourMap = oxGfxHashcode::FromString("ColorMap");
    oxGfxHashcode matrix = oxGfxHashcode::FromString("matWVP");
    uint64_t textureType = oxGfxHashcode::FromString("ShadowmapTextureType").value;
    uint64_t skinning = oxGfxHashcode::FromString("useSkinning").value;
    uint64_t alphaTest = oxGfxHashcode::FromString("useAlphaTest").value;
    uint64_t uvCount = oxGfxHashcode::FromString("nbUV").value;
    uint64_t uvMatrix = oxGfxHashcode::FromString("uvMatrixMask0").value;
    uint64_t decal = oxGfxHashcode::FromString("Decal").value;
};

const ShmNames& ShmNamesOf() {
    static const ShmNames names;
    return names;
}

// Without a spec manager every option reads as 0, so a material then counts as neither skinned nor
// a decal.
uint32_t ShmSpecValue(uint64_t spec, uint64_t option) {
    return g_GfxSpecManager ? g_GfxSpecManager->GetSpecValue(spec, option) : 0;
}

// Row-vector transform of a point, with the translation in row 3: (1, 2, 3) under an unrotated
// matrix whose row 3 is (10, 0, 0) gives (11, 2, 3). w is set to 1 without a divide, so the matrix
// must be affine.
Vec4 ShmTransform(const float c[3], const Mat44& w) {
    return {c[0] * w.r[0].x + c[1] * w.r[1].x + c[2] * w.r[2].x + w.r[3].x,
            c[0] * w.r[0].y + c[1] * w.r[1].y + c[2] * w.r[2].y + w.r[3].y,
            c[0] * w.r[0].z + c[1] * w.r[1].z + c[2] * w.r[2].z + w.r[3].z, 1.0f};
}

// Treats the rows as 16 floats in a line and writes to a separate matrix, so no element is
// overwritten before it is read. The x translation, for instance, moves from index 12 to index 3.
Mat44 ShmTranspose(const Mat44& m) {
    const float* a = &m.r[0].x;
    Mat44 t;
    float* b = &t.r[0].x;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            b[i * 4 + j] = a[j * 4 + i];
    return t;
}

// The library's shader manager as a pipeline's shader source.
class LibraryShaderSource final : public oxGfxPipelineShaderSource {
  public:
    bool HasShader(oxGfxHashcode name) override {
        return g_GfxShaderManager && g_GfxShaderManager->HasShader(name);
    }
    bool HasPipelineKind(oxGfxHashcode name, uint32_t kind) override {
        return g_GfxShaderManager && g_GfxShaderManager->HasPipelineKind(name, kind);
    }
    uint32_t GetShader(uint64_t spec, oxGfxHashcode name, uint32_t kind, oxGfxResource** vertex,
                       oxGfxResource** pixel) override {
        if (!g_GfxShaderManager) return 1;
        return g_GfxShaderManager->GetShader(oxGfxHashcode(spec), vertex, pixel, kind, name);
    }
};

}  // namespace

// One shared source for the whole program. It holds no state and looks up the shader manager at
// each call, so it may be handed out before that manager exists.
oxGfxPipelineShaderSource& oxGfxPipelineShaderSource::Library() {
    static LibraryShaderSource source;
    return source;
}

// The variants in fetch order: skinning, alpha test, UV sets, UV matrix.
const oxGfxPipelineShadowmap::VariantOptions oxGfxPipelineShadowmap::kVariants[kVariantCount] = {
    {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 1, 0}, {0, 1, 1, 1}, {1, 1, 1, 0}, {1, 1, 1, 1},
};

oxGfxPipelineShadowmap::oxGfxPipelineShadowmap() : oxGfxPipeline(kTag) {}

// FreeCaster nulls a slot but never resizes casters_, so the loop's iterators stay valid while it
// runs.
oxGfxPipelineShadowmap::~oxGfxPipelineShadowmap() {
    for (oxGfxShadowCaster* caster : casters_)
        if (caster) FreeCaster(caster);
    oxGfxPipeline::Terminate();
}

oxGfxPCDevice* oxGfxPipelineShadowmap::Device() const {
    if (device_) return device_;
    return g_GfxGenericLib ? g_GfxGenericLib->deviceWrapper : nullptr;
}

oxGfxShadowManager* oxGfxPipelineShadowmap::Manager() const {
    return manager_ ? manager_ : g_GfxShadowManager;
}

oxGfxPipelineShaderSource& oxGfxPipelineShadowmap::Shaders() const {
    return shaderSource_ ? *shaderSource_ : oxGfxPipelineShaderSource::Library();
}

// A failed shader build is not an error here: shadersBuilt_ stays 0, and AddPrimitive, Render and
// BindPlainCaster each try again when they need the shaders.
uint32_t oxGfxPipelineShadowmap::InitShadowmap() {
    shaderName_ = ShmNamesOf().shadowMap;
    colourMapName_ = ShmNamesOf().colourMap;
    if (!shadersBuilt_) BuildShaders();
    // Draws index this table with a material's two low flag bits: 0, 1 and 2 give themselves, and
    // 3 gives 0.
    static constexpr uint32_t kCull[6] = {0, 1, 2, 0, 2, 1};
    std::copy(kCull, kCull + 6, cullTable_);
    for (std::vector<Entry>& list : lists_)
        list.reserve(64);
    casterPool_.SetCapacity(kCasterCapacity);
    return oxGfxPipeline::Init();
}

// Fetches the shader pair of every variant. Returns 1 when the source has no shadow shader, 8 when
// a pair is missing and 0 on success; only success sets shadersBuilt_, so after a failure the next
// call starts again from variant 0. The map format is read at build time and settles the texture
// type option for all variants: 18 gives 1, while 22, or no manager at all, gives 0.
uint32_t oxGfxPipelineShadowmap::BuildShaders() {
    const ShmNames& names = ShmNamesOf();
    oxGfxPipelineShaderSource& shaders = Shaders();
    if (!shaders.HasShader(names.shadowMap)) return 1;
    const oxGfxShadowManager* manager = Manager();
    const uint32_t format = manager ? manager->MapFormat() : 0;
    // One spec serves the whole loop. Each pass sets all four variant options, so no value lingers
    // from the variant before, and the texture type stays as set.
    uint64_t spec = 0;
    auto set = [&spec](uint64_t option, uint32_t value) {
        if (g_GfxSpecManager) g_GfxSpecManager->SetSpecValue(spec, option, value);
    };
    set(names.textureType, format >= 17 && format <= 21 ? 1 : 0);
    uint32_t result = 0;
    for (uint32_t v = 0; v < kVariantCount && result == 0; ++v) {
        set(names.skinning, kVariants[v].skinning);
        set(names.alphaTest, kVariants[v].alphaTest);
        set(names.uvCount, kVariants[v].uvCount);
        set(names.uvMatrix, kVariants[v].uvMatrix);
        Pair& pair = variants_[v];
        pair = {};
        if (shaders.GetShader(spec, names.shadowMap, kShaderKind, &pair.vertex, &pair.pixel) != 0 ||
            !pair.vertex || !pair.pixel) {
            // A lookup may fill just one of the two shaders; clearing both keeps a half pair out
            // of the table.
            pair = {};
            result = 8;
        }
    }
    if (g_GfxSpecManager && spec != 0) g_GfxSpecManager->ReleaseSpec(spec);
    if (result == 0) shadersBuilt_ = 1;
    return result;
}

// pipelineData 0 means no caster, and 5 means casters_[4]. The slot may have been emptied or given
// to another primitive since, so the record must also point back at this primitive.
oxGfxShadowCaster* oxGfxPipelineShadowmap::Caster(const oxGfxPipelinePrimitive* primitive) const {
    if (!primitive || primitive->pipelineData == 0 || primitive->pipelineData > casters_.size())
        return nullptr;
    oxGfxShadowCaster* caster = casters_[primitive->pipelineData - 1];
    return caster && caster->primitive == primitive ? caster : nullptr;
}

// The sub-pipelines get the first chance, and a primitive they take has no record here. The record
// is allocated only after the last test that can decline the primitive, so no refusal has anything
// to undo.
uint32_t oxGfxPipelineShadowmap::AddPrimitive(oxGfxPipelinePrimitive* primitive) {
    if (!primitive) return kGfxPrimitiveDeclined;
    if (DispatchToChildren(primitive) == kGfxPrimitiveTaken) return kGfxPrimitiveTaken;
    if (!primitive->IsKind(oxGfxPipelinePrimitive::kGeometry)) return kGfxPrimitiveDeclined;
    auto* geometryPrimitive = static_cast<oxGfxPipelinePrimitiveGeometry*>(primitive);
    auto* instance = dynamic_cast<oxGfxInstance*>(primitive->instance);
    if (instance && instance->Type() == kGfxMultipleInstanceType) return kGfxPrimitiveDeclined;
    if (!geometryPrimitive->geometry || geometryPrimitive->geometry->GeometryType() != kGfxGeometryType)
        return kGfxPrimitiveDeclined;
    auto* geometry = static_cast<oxGfxGenericPrimitive*>(geometryPrimitive->subGeometry);
    if (!geometry) return kGfxPrimitiveDeclined;
    if (!shadersBuilt_ && BuildShaders() != 0) return kGfxPrimitiveDeclined;

    const ShmNames& names = ShmNamesOf();
    const oxGfxMaterial* material = primitive->material;
    if (!material) return kGfxPrimitiveDeclined;
    // Light beams and bottles never cast; decals cast only as burning fissures.
    if (material->shaderName == names.lightBeam || material->shaderName == names.bottle)
        return kGfxPrimitiveDeclined;
    if (!(material->shaderName == names.fissureBurn) && ShmSpecValue(material->spec, names.decal) > 0)
        return kGfxPrimitiveDeclined;

    const bool skinned = ShmSpecValue(material->spec, names.skinning) != 0;
    // Picks the index into kVariants. Blended and alpha-tested materials both take a variant that
    // samples the colour map: skinned with a UV matrix gives 4 + 1 = 5, unskinned without one
    // gives 2. For other materials the UV matrix is ignored and only skinning counts, giving 0 or
    // 1.
    uint32_t variant = skinned ? 1 : 0;
    if (material->flags & (kShmBlending | kShmAlphaTest))
        variant = (skinned ? 4 : 2) + (ShmSpecValue(material->spec, names.uvMatrix) != 0 ? 1 : 0);

    oxGfxShadowCaster* caster = casterPool_.Allocate();
    if (!caster) return kGfxPrimitiveDeclined;
    caster->variant = variant;
    // Primitive, geometry and material are stored without taking a reference, so they must outlive
    // the record. The texture and display list below are counted, and FreeCaster gives them back.
    caster->primitive = primitive;
    caster->geometry = geometry;
    caster->material = material;
    oxGfxResource* texture = nullptr;
    uint32_t word = kGfxDefaultSamplerWord;
    if (auto* node = material->textures.Find(names.colourMap); node != oxGfxTextureMap::End()) {
        texture = node->value.texture;
        word = node->value.samplerWord;
    }
    AssignGfxResource(caster->textureSlot.texture, texture);
    caster->textureSlot.samplerWord = texture ? word : kGfxDefaultSamplerWord;
    caster->vertexShader = variants_[variant].vertex;
    caster->displayList = geometry->displayList;
    if (caster->displayList) caster->displayList->AddRef();
    // The top eight flag bits are the alpha reference and the lowest two the cull mode: flags
    // 0x80000003 give 0x80 and 3.
    caster->alphaReference = static_cast<uint8_t>(material->flags >> 24);
    caster->cullMode = static_cast<uint8_t>(material->flags & 3);

    // Freed slots are used again before the array grows. Records never move to another slot, since
    // the primitives hold slot numbers.
    if (freeSlots_.empty()) {
        caster->slot = static_cast<uint32_t>(casters_.size());
        casters_.push_back(caster);
    } else {
        caster->slot = freeSlots_.back();
        freeSlots_.pop_back();
        casters_[caster->slot] = caster;
    }
    ++casterCount_;
    primitive->pipelineData = caster->slot + 1;
    return kGfxPrimitiveTaken;
}

// Gives back what AddPrimitive took, frees the slot and returns the record to the pool, which must
// come last because the slot is read from the record. It leaves the queues and the primitive's
// pipelineData alone: a caller whose primitive lives on has to clear both, as RemovePrimitive
// does.
void oxGfxPipelineShadowmap::FreeCaster(oxGfxShadowCaster* caster) {
    if (oxGfxGenericDisplayList* list = std::exchange(caster->displayList, nullptr)) list->Release();
    ReleaseGfxResource(std::exchange(caster->textureSlot.texture, nullptr));
    if (caster->slot < casters_.size() && casters_[caster->slot] == caster) {
        casters_[caster->slot] = nullptr;
        freeSlots_.push_back(caster->slot);
        --casterCount_;
    }
    casterPool_.Release(caster);
}

// Answers true for any geometry primitive, even one that never had a record here, so true does not
// prove that something was removed.
bool oxGfxPipelineShadowmap::RemovePrimitive(oxGfxPipelinePrimitive* primitive) {
    if (RemoveFromChildren(primitive)) return true;
    if (!primitive || !primitive->IsKind(oxGfxPipelinePrimitive::kGeometry)) return false;
    if (oxGfxShadowCaster* caster = Caster(primitive)) {
        // The queues hold plain pointers to records. Purging them before the record is freed keeps
        // Render from drawing a record that the pool has since handed to another primitive.
        for (std::vector<Entry>& list : lists_)
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [caster](const Entry& e) { return e.second == caster; }),
                       list.end());
        FreeCaster(caster);
        primitive->pipelineData = 0;
    }
    return true;
}

// A primitive without a record is ignored. Repeats are not filtered out: submitted twice, it is
// drawn twice.
void oxGfxPipelineShadowmap::Submit(oxGfxViewContext&, oxGfxPipelinePrimitive* primitive) {
    if (oxGfxShadowCaster* caster = Caster(primitive)) lists_[caster->variant].push_back({primitive, caster});
}

// Render's result is not looked at, so a pass that opened the target and drew nothing still gets
// its End.
uint32_t oxGfxPipelineShadowmap::PostRender(oxGfxViewContext& context) {
    oxGfxShadowManager* manager = Manager();
    if (context.shadow && context.shadow->light && manager && manager->IsActive() &&
        manager->ShadowRenderer())
        manager->ShadowRenderer()->End(context);
    return 0;
}

// Appends to the list without clearing it. Each box encloses the caster's scaled bounding sphere:
// centre (10, 0, 5) with radius 2 gives (8, -2, 3) to (12, 2, 7). The sub-pipelines then add their
// own.
void oxGfxPipelineShadowmap::CasterWorldBoxes(std::vector<oxGfxWorldBox>& boxes) const {
    for (const oxGfxShadowCaster* caster : casters_) {
        if (!caster || !caster->geometry || !caster->primitive) continue;
        auto* instance = dynamic_cast<oxGfxInstance*>(caster->primitive->instance);
        if (instance && (instance->flags & oxGfxInstance::kHidden)) continue;
        const Mat44& world = instance && instance->node ? instance->node->World(0) : kMat44Identity;
        const float scale = instance ? HalfToFloat(instance->userWord) : 1.0f;
        const Vec4 centre = ShmTransform(caster->geometry->sphereCenter, world);
        // The scale may be negative; without fabs the box would come out with its minimum above
        // its maximum.
        const float radius = std::fabs(caster->geometry->sphereRadius * scale);
        // Testing the sum covers all three coordinates at once, since an infinite or NaN term
        // cannot add up to a finite value.
        if (!std::isfinite(radius) || !std::isfinite(centre.x + centre.y + centre.z)) continue;
        boxes.push_back({{centre.x - radius, centre.y - radius, centre.z - radius, 1.0f},
                         {centre.x + radius, centre.y + radius, centre.z + radius, 1.0f}});
    }
    for (const oxGfxSubPipeline* child : children)
        child->ShadowCasterBoxes(boxes);
}

// Sphere test against the view's planes, whose normals point inwards and have unit length. With
// plane (1, 0, 0, 0) and radius 2, a centre at x = -3 is out because -3 < -2, while x = -1.5 still
// counts as visible. A sphere near a corner can pass although it lies outside. world is filled in
// whatever the answer, and DrawVariant passes it on to the draw.
bool oxGfxPipelineShadowmap::Visible(const oxGfxViewContext& context, const Entry& entry,
                                     Mat44& world) const {
    const oxGfxShadowCaster& caster = *entry.second;
    auto* instance = dynamic_cast<oxGfxInstance*>(entry.first->instance);
    world = instance && instance->node ? instance->node->World(0) : kMat44Identity;
    const float scale = instance ? HalfToFloat(instance->userWord) : 1.0f;
    const Vec4 centre = ShmTransform(caster.geometry->sphereCenter, world);
    const float radius = caster.geometry->sphereRadius * scale;
    for (const Vec4& plane : context.frustumPlanes) {
        if (plane.x == 0 && plane.y == 0 && plane.z == 0) continue;  // an unset plane
        if (plane.x * centre.x + plane.y * centre.y + plane.z * centre.z + plane.w < -radius) return false;
    }
    return true;
}

namespace {

// A caster's constants: the named parameters first, then the shadow view's own transform, which no
// generator knows.
void ApplyCasterConstants(oxGfxPCDevice& device, const oxGfxD3DVertexShader& vertex,
                          const oxGfxD3DPixelShader& pixel, oxGfxDrawContext& draw, const Mat44& world) {
    // Render and BindPlainCaster both turn away a device without a cache before control gets here.
    oxGfxPCCachedDevice& cache = *device.Cache();
    if (const oxGfxConstantTable* constants = vertex.ConstantTable()) {
        constants->Apply(cache, &draw);
        if (const oxGfxConstantTable::Entry* matrix = constants->Find(ShmNamesOf().matrix)) {
            // Points are row vectors, so the order is world, view, projection; the transpose then
            // puts one column of the product in each register. View and projection are read back
            // from the device, so they must be set before any caster is drawn.
            const Mat44 wvp =
                ShmTranspose(Mat44Mul(Mat44Mul(world, device.GetView()), device.GetProjection()));
            // Capped at 4 registers, the 16 floats of the matrix, so a longer parameter does not
            // read past its end. A parameter of 3 registers gets the first three columns.
            cache.SetVertexShaderConstants(matrix->firstRegister, &wvp.r[0].x,
                                           std::min<uint32_t>(matrix->registerCount, 4));
        }
    }
    if (const oxGfxConstantTable* constants = pixel.ConstantTable()) constants->Apply(cache, &draw);
}

}  // namespace

void oxGfxPipelineShadowmap::DrawCaster(oxGfxPCDevice& device, oxGfxViewContext& context,
                                        const oxGfxShadowCaster& caster, const Mat44& world,
                                        uint32_t variant) {
    oxGfxPCCachedDevice& cache = *device.Cache();
    auto* vertex = dynamic_cast<oxGfxD3DVertexShader*>(variants_[variant].vertex);
    auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(variants_[variant].pixel);
    if (!vertex || !pixel || !caster.geometry) return;
    // A caster offered at bank load can come before its index buffer reaches the device: it waits a frame
    // rather than drawing with no indices bound.
    const auto* owner = dynamic_cast<const oxGfxGenericGeometry*>(caster.geometry->owner);
    const oxGfxPCIndexBuffer* indices = owner ? owner->IndexBuffer() : nullptr;
    // Returning here skips the drawn_ count. If all casters of a pass are still waiting, and
    // nothing else raises the count, Render gives the light's shadow up for that frame. An owner
    // of another type passes this test and is drawn without binding an index buffer.
    if (owner && (!indices || !indices->DeviceBuffer())) return;
    oxGfxDrawContext draw;
    draw.material = caster.material;
    draw.instance =
        caster.primitive ? dynamic_cast<const oxGfxInstance*>(caster.primitive->instance) : nullptr;
    draw.lights[0] = context.shadow ? context.shadow->light : nullptr;
    draw.lightCount = 1;
    draw.lightFlag = 1;
    device.SetShaders(vertex->DeviceShader(), pixel->DeviceShader(),
                      caster.displayList ? caster.displayList->declaration : nullptr);
    ApplyCasterConstants(device, *vertex, *pixel, draw, world);
    caster.geometry->BindStreams(cache);
    if (owner) owner->BindIndexBuffer(&cache);
    device.SetRenderState(kGfxRsCullMode, cullTable_[caster.cullMode & 3]);
    cache.FlushShaderConstants();
    caster.geometry->Draw(cache);
    // DrawVariant's return value and Render's decision to keep the shadow both rest on this count.
    ++drawn_;
}

// Sets up variant 0, unskinned and without alpha test, for geometry that has no caster record. It
// binds no streams or indices and draws nothing, which is left to the caller. On 1 no shader has
// been bound; a null material uses cull entry 0.
uint32_t oxGfxPipelineShadowmap::BindPlainCaster(oxGfxPCDevice& device, const oxGfxViewContext& context,
                                                 const oxGfxMaterial* material, const Mat44& world,
                                                 compat::gfx::IVertexDeclaration* declaration) {
    if (!shadersBuilt_ && BuildShaders() != 0) return 1;
    auto* vertex = dynamic_cast<oxGfxD3DVertexShader*>(variants_[0].vertex);
    auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(variants_[0].pixel);
    if (!vertex || !pixel || !vertex->DeviceShader() || !pixel->DeviceShader() || !device.Cache()) return 1;
    oxGfxPCCachedDevice& cache = *device.Cache();
    oxGfxDrawContext draw;
    draw.material = material;
    draw.lights[0] = context.shadow ? context.shadow->light : nullptr;
    draw.lightCount = 1;
    draw.lightFlag = 1;
    device.SetShaders(vertex->DeviceShader(), pixel->DeviceShader(), declaration);
    ApplyCasterConstants(device, *vertex, *pixel, draw, world);
    device.SetRenderState(kGfxRsCullMode, cullTable_[material ? material->flags & 3 : 0]);
    cache.FlushShaderConstants();
    return 0;
}

uint32_t oxGfxPipelineShadowmap::DrawVariant(oxGfxPCDevice& device, oxGfxViewContext& context, uint32_t v) {
    std::vector<Entry>& list = lists_[v];
    const uint32_t before = drawn_;
    // An earlier variant may have left the alpha test on, and variants 0 and 1 never touch it
    // again.
    device.SetRenderState(kGfxRsAlphaTestEnable, 0);
    const oxGfxSamplerTable::Entry* colourMap = nullptr;
    if (v >= 2) {
        auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(variants_[v].pixel);
        const oxGfxSamplerTable* samplers = pixel ? pixel->SamplerTable() : nullptr;
        // Without a sampler table the whole queue is skipped. When the table merely has no colour
        // map, the casters are still drawn, as solid shapes with the alpha test off.
        if (!samplers) return 0;
        colourMap = samplers->FindSampler(colourMapName_);
        if (colourMap == oxGfxSamplerTable::EmptyBinding()) colourMap = nullptr;
    }
    for (const Entry& entry : list) {
        Mat44 world;
        if (!Visible(context, entry, world)) continue;
        device.SetWorld(world);
        if (colourMap) {
            const oxGfxShadowCaster& caster = *entry.second;
            auto* texture = dynamic_cast<oxGfxPCTexture*>(caster.textureSlot.texture);
            if (!texture && g_GfxTextureManager) texture = g_GfxTextureManager->MissingTexture();
            device.SetTexture(colourMap->stage, texture ? texture->DeviceTexture() : nullptr);
            device.ApplySamplerWord(colourMap->stage, caster.textureSlot.samplerWord);
            device.SetRenderState(kGfxRsAlphaTestEnable, 1);
            // Set for each caster, because every material brings its own threshold.
            device.Cache()->SetD3DRenderStateCached(compat::gfx::RenderState::AlphaRef,
                                                    caster.alphaReference);
        }
        DrawCaster(device, context, *entry.second, world, v);
    }
    return drawn_ - before;
}

// Returns 0 when there was nothing to do or something was drawn, and 1 when the pass could not run
// or left the map empty. With no work it returns before Begin, so the targets are neither bound
// nor cleared.
uint32_t oxGfxPipelineShadowmap::Render(oxGfxViewContext& context) {
    ZORVA_ASSERT_RENDER_THREAD();
    drawn_ = 0;
    if (!shadersBuilt_ && BuildShaders() != 0) return 1;
    bool work = drawnThisFrame != 0;
    for (oxGfxSubPipeline* child : children)
        work = work || child->HasWork();
    if (!work) return 0;
    oxGfxPCDevice* device = Device();
    oxGfxShadowManager* manager = Manager();
    oxGfxShadow* shadow = context.shadow;
    // Begin stands last in the chain so that the targets are bound only once everything else is
    // known to be present. On failure the queues are dropped, as their record pointers must not
    // last into another frame.
    if (!device || !device->Cache() || !shadow || !shadow->light || !manager || !manager->IsActive() ||
        !manager->ShadowRenderer() || manager->ShadowRenderer()->Begin(context) != 0) {
        for (std::vector<Entry>& list : lists_)
            list.clear();
        return 1;
    }

    // v refers to context.viewport itself, so it shows the shrunken values once they are assigned
    // below; each size is read before it is overwritten. A width of 1024 becomes 1022, leaving
    // columns 0 and 1023 undrawn.
    const oxGfxViewport& v = context.viewport;
    device->ApplyViewport({v.x, v.y, v.width, v.height, v.minZ, v.maxZ});
    device->Cache()->SetD3DRenderStateCached(compat::gfx::RenderState::FillMode, 3);  // solid
    device->SetRenderState(kGfxRsZEnable, 1);
    device->SetRenderState(kGfxRsZWriteEnable, 1);
    device->SetRenderState(kGfxRsAlphaTestEnable, 0);
    device->SetRenderState(kGfxRsAlphaBlendEnable, 0);
    if (oxGfxCamera* camera = context.camera) {
        // Matrices must be current before they are copied to the device. A camera from
        // oxGfxShadowCamera has this flag at 0, so its fitted projection is not recomputed.
        if (camera->changed) camera->UpdateProjection();
        device->SetView(camera->view);
        device->SetProjection(camera->projection);
    }
    if (shadow->map && shadow->map->texture) {
        // The clear runs while the full viewport is still applied, so that it covers the border
        // too.
        device->Clear(context.clearFlags, context.clearColour, context.clearDepth, context.clearStencil);
        // The outermost pixel border keeps the cleared value: lookups clamped to the edge read "lit".
        context.viewport.x = 1;
        context.viewport.y = 1;
        context.viewport.width = v.width > 2 ? v.width - 2 : 0;
        context.viewport.height = v.height > 2 ? v.height - 2 : 0;
        device->ApplyViewport({1, 1, context.viewport.width, context.viewport.height, v.minZ, v.maxZ});
    }

    for (uint32_t variant = 0; variant < kVariantCount; ++variant)
        if (!lists_[variant].empty()) DrawVariant(*device, context, variant);
    // The sub-pipelines know whose pass this is from the context.
    for (oxGfxSubPipeline* child : children) {
        // Each child gets its own copy, so nothing it changes in the context reaches the next
        // child or the caller. The shrunken viewport was written to the context itself and is seen
        // by all of them.
        oxGfxViewContext copy = context;
        copy.pipeline = this;
        child->Render(copy);
    }
    for (std::vector<Entry>& list : lists_)
        list.clear();
    if (drawn_ != 0) return 0;
    // Nothing cast into the map: the light is drawn without its shadow and the map serves another.
    oxGfxClearShadowLightBits(*shadow->light, kCastShadowsBit);
    // The pointer is nulled after the release so that this shadow does not go on using a map that
    // may already serve another light.
    if (shadow->map) manager->ReleaseShadowMap(shadow->map);
    shadow->map = nullptr;
    return 1;
}

// ---- The renderer ---------------------------------------------------------------------------------------

uint32_t oxGfxShadowMapRenderer::Begin(oxGfxViewContext& context) {
    // Any 1 returned here makes Render drop its queues and skip the pass.
    oxGfxShadow* shadow = context.shadow;
    if (!shadow || !shadow->map || !shadow->map->texture) return 1;
    oxGfxPCDevice* device = device_ ? device_ : (g_GfxGenericLib ? g_GfxGenericLib->deviceWrapper : nullptr);
    if (!device) return 1;
    oxGfxShadowMapBinder& binder = manager_.Binder();
    binder.SetDevice(device);
    // Set again at each Begin, so the binder follows the manager's current map format.
    binder.SetUseHardware(manager_.MapFormat() == oxGfxShadowManager::kHardwareFormat);
    compat::gfx::ISurface* map = nullptr;
    if (shadow->map->texture->GetSurfaceLevel(0, &map) != compat::gfx::kOk || !map) return 1;
    compat::gfx::ISurface* depth = nullptr;
    // Depth is optional: with no depth target, or when its surface cannot be fetched, the set goes
    // on with a null depth.
    if (manager_.DepthTarget()) manager_.DepthTarget()->GetSurfaceLevel(0, &depth);
    oxGfxShadowTargetSet set;
    set.colour[0] = map;
    set.depth = depth;
    const uint32_t result = binder.BeginShadowMap(set);
    // The device holds its own references to bound surfaces.
    map->Release();
    if (depth) depth->Release();
    return result;
}

uint32_t oxGfxShadowMapRenderer::End(oxGfxViewContext&) {
    return manager_.Binder().EndShadowMap();
}

// ---- Shadow views ---------------------------------------------------------------------------------------

void oxGfxShadowCamera(const oxGfxShadow& shadow, oxGfxCamera& camera) {
    // Init comes first, as it would otherwise wipe the matrices. With changed at 0, Render uses
    // the projection as given. The camera's world is the inverse of its view, and row 3 of that is
    // the eye position; if the view cannot be inverted, both keep what Init gave them.
    camera.Init();
    camera.view = shadow.view;
    camera.projection = shadow.projection;
    camera.projectionType = 4;  // kept as set
    camera.changed = 0;
    Mat44 world;
    if (Mat44Inverse(shadow.view, world)) {
        camera.world = world;
        camera.position = world.r[3];
    }
}

// Takes the six planes from a view-projection matrix, normals inwards. A row vector's clip x is
// its product with column 0 and its w that with column 3, so -w <= x <= w becomes c3 + c0 >= 0 and
// c3 - c0 >= 0. Depth runs from 0 to w, so the near plane is column 2 alone. The identity matrix
// gives (1, 0, 0, 1) first, meaning x >= -1.
void oxGfxFrustumPlanesFromMatrix(const Mat44& m, Vec4 planes[6]) {
    // Column j of the row-vector matrix.
    auto column = [&m](int j) {
        const float* a = &m.r[0].x;
        return Vec4{a[0 * 4 + j], a[1 * 4 + j], a[2 * 4 + j], a[3 * 4 + j]};
    };
    const Vec4 c0 = column(0), c1 = column(1), c2 = column(2), c3 = column(3);
    auto add = [](const Vec4& a, const Vec4& b) { return Vec4{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; };
    auto sub = [](const Vec4& a, const Vec4& b) { return Vec4{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; };
    planes[0] = add(c3, c0);
    planes[1] = sub(c3, c0);
    planes[2] = add(c3, c1);
    planes[3] = sub(c3, c1);
    planes[4] = c2;
    planes[5] = sub(c3, c2);
    for (int i = 0; i < 6; ++i) {
        Vec4& p = planes[i];
        const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        // Unit normals make the plane product a distance that Visible can compare with a radius. A
        // plane with a zero normal is left alone, and Visible skips it.
        if (length > 0.0f) p = {p.x / length, p.y / length, p.z / length, p.w / length};
    }
}

// ---- Shadow fitting --------------------------------------------------------------------------------------

uint32_t GetShadowFittingCamera(const oxGfxShadowManager& manager, oxGfxCamera& camera, Vec4* position,
                                Vec4* axis) {
    // Returns 1 with all outputs untouched when the scene or its view camera is absent. The limits
    // are applied to a copy, so the scene's own camera keeps its range.
    oxGfxSceneManager* scenes = g_GfxSceneManager;
    oxGfxScene* scene = scenes ? scenes->FindScene("__3DScene__") : nullptr;
    const oxGfxCamera* main = scene ? scene->ViewCamera() : nullptr;
    if (!main) return 1;
    oxGfxCamera fitted;
    fitted.CopyFrom(*main);
    bool changed = false;
    // The range is only ever narrowed: with a limit of 0.5, a near plane of 0.1 becomes 0.5 and
    // one of 1 stays. A shorter volume lets the fit spread the map over less space.
    if (fitted.nearPlane < manager.minNearDistance) {
        fitted.nearPlane = manager.minNearDistance;
        changed = true;
    }
    if (fitted.farPlane > manager.maxFarDistance) {
        fitted.farPlane = manager.maxFarDistance;
        changed = true;
    }
    if (changed) fitted.changed = 1;
    if (fitted.changed) fitted.UpdateProjection();
    camera.CopyFrom(fitted);
    // A right-handed view looks down its -z axis.
    const Vec4 where = {fitted.world.r[3].x, fitted.world.r[3].y, fitted.world.r[3].z, 0.0f};
    // Both vectors carry w = 0, the position included, so a matrix product with it as it stands
    // would leave out the translation.
    const Vec4 look = {-fitted.world.r[2].x, -fitted.world.r[2].y, -fitted.world.r[2].z, 0.0f};
    if (position) *position = where;
    if (axis) *axis = look;
    return 0;
}

// Fits the light to a sphere around the camera's view volume. It fails on a zero direction, a
// view-projection that cannot be inverted, a corner with w = 0 or an unusable radius, and the
// outputs are written only after all of these tests.
bool oxGfxFitDirectionalShadow(const oxGfxCamera& camera, const Vec4& direction, Mat44& view,
                               Mat44& projection) {
    const float length = std::sqrt(Vec4DotXYZ(direction, direction));
    Mat44 inverse;
    if (!(length > 0.0f) || !Mat44Inverse(Mat44Mul(camera.view, camera.projection), inverse)) return false;
    const Vec4 d = {direction.x / length, direction.y / length, direction.z / length, 0.0f};
    // The eight corners of the view volume, back in the world.
    Vec4 corners[8];
    Vec4 centre = {0, 0, 0, 0};
    for (uint32_t i = 0; i < 8; ++i) {
        // The three bits of i choose the corner, with clip depth from 0 to 1: i = 5 is binary 101,
        // so x = 1, y = -1 and z = 1.
        const Vec4 clip = {i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : 0.0f, 1.0f};
        const Vec4 p = Vec4MulMat44(clip, inverse);
        if (p.w == 0.0f) return false;
        corners[i] = {p.x / p.w, p.y / p.w, p.z / p.w, 1.0f};
        centre = {centre.x + corners[i].x / 8, centre.y + corners[i].y / 8, centre.z + corners[i].z / 8,
                  0.0f};
    }
    // The largest distance from the corners' mean, so the sphere holds all eight.
    float radius = 0.0f;
    for (const Vec4& c : corners) {
        const Vec4 r = {c.x - centre.x, c.y - centre.y, c.z - centre.z, 0.0f};
        radius = std::max(radius, std::sqrt(Vec4DotXYZ(r, r)));
    }
    if (!(radius > 0.0f) || !std::isfinite(radius)) return false;
    // From outside the sphere, looking along the light; any up that is not the light's own axis.
    const Vec4 eye = {centre.x - d.x * 2.0f * radius, centre.y - d.y * 2.0f * radius,
                      centre.z - d.z * 2.0f * radius, 1.0f};
    const Vec4 up = std::fabs(d.y) > 0.99f ? Vec4{1, 0, 0, 0} : Vec4{0, 1, 0, 0};
    oxGfxCamera light;
    BuildLookAtMatrix(light, eye, {centre.x, centre.y, centre.z, 1.0f}, up);
    // Right-handed orthographic projection over the sphere: depth 0 at radius in front of the eye, 1 at
    // three radii.
    const float nearZ = radius, farZ = 3.0f * radius;
    projection = kMat44Identity;
    projection.r[0].x = 1.0f / radius;
    projection.r[1].y = 1.0f / radius;
    // With radius 10, near is 10 and far 30, so the scale is -0.05 and the offset -0.5. View z =
    // -10 then maps to depth 0, the centre at -20 to 0.5 and -30 to 1.
    projection.r[2].z = 1.0f / (nearZ - farZ);
    projection.r[3].z = nearZ / (nearZ - farZ);
    view = light.view;
    return true;
}

namespace {

// A box in the light's frame grown by points; valid once each extent passes a tenth of a millimetre.
struct ShmBox {
    // Starts inside out, so the first point sets both ends. Adding a box that is still empty
    // changes nothing.
    float lo[3] = {INFINITY, INFINITY, INFINITY};
    float hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    void Add(const Vec4& p) {
        const float v[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], v[i]);
            hi[i] = std::max(hi[i], v[i]);
        }
    }
    void Add(const ShmBox& b) {
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], b.lo[i]);
            hi[i] = std::max(hi[i], b.hi[i]);
        }
    }
    // The negated comparison also turns away NaN, which a plain <= would let through. The finite
    // test rejects boxes of infinite extent.
    bool Valid() const {
        for (int i = 0; i < 3; ++i)
            if (!(hi[i] - lo[i] > 0.0001f) || !std::isfinite(hi[i] - lo[i])) return false;
        return true;
    }
    // Boxes that do not meet end with lo above hi, which Valid rejects: 0..1 with 2..3 gives lo 2
    // and hi 1.
    void Intersect(const ShmBox& b) {
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::max(lo[i], b.lo[i]);
            hi[i] = std::min(hi[i], b.hi[i]);
        }
    }
};

}  // namespace

// Tightens the sphere fit to the casters that can matter. Each caster's box is taken into the
// light's frame, clipped to the view volume and merged with the rest; the volume is first
// stretched 50 units towards the light so that casters between it and the view still count. With
// no usable caster the sphere projection is returned, so false comes only from the sphere fit
// itself.
bool oxGfxFitDirectionalShadow(const oxGfxCamera& camera, const Vec4& direction, const oxGfxWorldBox* casters,
                               size_t casterCount, Mat44& view, Mat44& projection) {
    Mat44 lightView, sphereProjection;
    if (!oxGfxFitDirectionalShadow(camera, direction, lightView, sphereProjection)) return false;
    Mat44 inverse;
    ShmBox volume, cast;
    if (casters && casterCount && Mat44Inverse(Mat44Mul(camera.view, camera.projection), inverse)) {
        for (uint32_t i = 0; i < 8; ++i) {
            const Vec4 clip = {i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : 0.0f, 1.0f};
            const Vec4 p = Vec4MulMat44(clip, inverse);
            // No test for w = 0 is needed: the sphere fit above did it on the same corners and
            // would have returned false.
            volume.Add(Vec4MulMat44({p.x / p.w, p.y / p.w, p.z / p.w, 1.0f}, lightView));
        }
        // The light's view looks down its -z: towards the light is up the z axis.
        volume.hi[2] += 50.0f;
        for (size_t c = 0; c < casterCount; ++c) {
            const oxGfxWorldBox& b = casters[c];
            ShmBox box;
            for (uint32_t i = 0; i < 8; ++i)
                box.Add(Vec4MulMat44({i & 1 ? b.maximum.x : b.minimum.x, i & 2 ? b.maximum.y : b.minimum.y,
                                      i & 4 ? b.maximum.z : b.minimum.z, 1.0f},
                                     lightView));
            // Clipped before merging, so that one huge or distant caster cannot stretch the box
            // and waste the map. What is left flat or empty is skipped.
            box.Intersect(volume);
            if (box.Valid()) cast.Add(box);
        }
    }
    // Both outcomes share this view; the caster box was measured in its frame, so only the
    // projection differs.
    view = lightView;
    if (!cast.Valid()) {
        projection = sphereProjection;
        return true;
    }
    // Orthographic over the casters: x and y onto -1..1, depth 0 at the side nearest the light.
    const float ex = cast.hi[0] - cast.lo[0], ey = cast.hi[1] - cast.lo[1], ez = cast.hi[2] - cast.lo[2];
    // Valid has ruled out extents near zero, so the divisions hold. For x from -2 to 6 the scale
    // is 0.25 and the offset -0.5, which takes the ends to -1 and 1. For z from -25 to -5 they are
    // -0.05 and -0.25, so -5 maps to depth 0 and -25 to 1. A surface beyond the last caster, say
    // at -35, comes out above 1, at 1.5.
    projection = kMat44Identity;
    projection.r[0].x = 2.0f / ex;
    projection.r[1].y = 2.0f / ey;
    projection.r[2].z = -1.0f / ez;
    projection.r[3].x = -(cast.lo[0] + cast.hi[0]) / ex;
    projection.r[3].y = -(cast.lo[1] + cast.hi[1]) / ey;
    projection.r[3].z = cast.hi[2] / ez;
    return true;
}
