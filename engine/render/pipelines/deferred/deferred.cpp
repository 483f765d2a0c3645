/*
 * Draws geometry into a G-buffer of three colour targets and a half-float position map, then
 * lights it into the colour target that was bound on entry. A primitive gets a slot record when it
 * is added; submitting it culls the record and puts it on the frame's list for its kind, and
 * rendering draws and empties those lists. Targets must be reserved before rendering and given
 * back after it, because a frame that finds some still held is refused. Lights sit in an ordered
 * map, directional ones of the first class in front, each with cached shader option keys and the
 * id of an occlusion query. The lighting quads and the position down-sampling share one vertex
 * buffer, index buffer and declaration.
 */
#include "engine/render/pipelines/deferred/deferred.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "compat/gfx/types.h"
#include "engine/platform/contract.h"
#include "engine/platform/jobs/framework.h"
#include "engine/platform/math/halffloat.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/heightmaps/heightmap.h"
#include "engine/render/core/library/gfx.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/shaders/shafile.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/deferred/skinning.h"
#include "engine/render/pipelines/meta/geometryview.h"
#include "engine/render/pipelines/meta/metapipeline.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/light.h"
#include "engine/render/scene/progressivemesh.h"
#include "engine/render/shaders/constants.h"

using compat::gfx::RenderState;

// Init points this at the pipeline, and Terminate clears it just when it still points there, so
// ending one pipeline does not unhook another that was initialised later.
oxGfxDeferredContext g_GfxDeferredContext;

namespace {

// Does the two casts once per shader change, so that DrawRecord need not repeat them for each
// draw. All four fields are set together; a resource of the wrong type leaves a null draw pointer,
// and DrawRecord then skips the record.
void SetRecordShaders(oxGfxGenericPipelineDeferred::oxGfxDeferredPrimitive& record, oxGfxResource* vertex,
                      oxGfxResource* pixel) {
    record.vertexShader = vertex;
    record.pixelShader = pixel;
    record.drawVertex = dynamic_cast<oxGfxD3DVertexShader*>(vertex);
    record.drawPixel = dynamic_cast<oxGfxD3DPixelShader*>(pixel);
}

// Device values of the states this pipeline sets.
enum : uint32_t {
    // These go to the device unchanged, so they have to keep the numbering of Direct3D 9's own
    // enumerations.
    kDfrCmpEqual = 3,
    kDfrCmpLessEqual = 4,
    kDfrCmpGreaterEqual = 7,
    kDfrCmpAlways = 8,
    kDfrOpKeep = 1,
    kDfrOpReplace = 3,
    // The decrement that wraps below zero. The light quads apply it where the stencil is exactly
    // 1, so the result there is 0.
    kDfrOpDecr = 8,
    kDfrCullNone = 1,
    kDfrCullCw = 2,
    kDfrCullCcw = 3,
    kDfrFillSolid = 3,
    kDfrBlendZero = 1,
    kDfrBlendOne = 2,
    kDfrBlendInvSrcColor = 4,
    kDfrBlendOpAdd = 1,
};
// A geometry material with this bit is declined by AddPrimitive; DeriveMaterial clears the bit for
// terrain instead.
constexpr uint32_t kDfrMaterialBlend = 1u << 19;
// Sends a record to the depth-sorted list and switches the alpha-test option on in its shader key.
constexpr uint32_t kDfrMaterialAlphaTest = 1u << 20;
constexpr uint32_t kDfrLightCastsShadows = 1u << 8;
// A light without this bit is left out of both the directional quads and the local lights.
constexpr uint32_t kDfrLightDeferred = 1u << 10;
// Eight floats per vertex: four of position, two of texture coordinate and two unused ones. The
// quad declaration describes the first six.
constexpr uint32_t kDfrQuadVertexBytes = 32;
// Frames a light's occlusion query outlives the last frame its light was drawn in.
constexpr uint32_t kDfrQueryAgeLimit = 8;
constexpr uint32_t kDfrWriteOnly = 8;
constexpr uint32_t kDfrManagedPool = 1;
constexpr uint32_t kDfrFormatColour = 0;     // A8R8G8B8
constexpr uint32_t kDfrFormatPosition = 29;  // G16R16F
// The owner value this pipeline's materials are derived under in the library's material cache.
constexpr int32_t kDfrMaterialOwner = 1;
// Point filters without mip levels, clamped in u and v: how the lighting quads read the G-buffer.
constexpr uint32_t kDfrGBufferSamplerWord = 0x2409;

// Shaders and materials are matched by these hashes, so each string has to be spelled exactly as
// the shader data spells it, odd spellings included.
struct DfrNames {
    oxGfxHashcode lightNormalMap = oxGfxHashcode::FromString("VEXO_DeferredLightNormalMap");
    oxGfxHashcode finalize = oxGfxHashcode::FromString("VEXO_DeferredFinalize");
    oxGfxHashcode shadowOnly = oxGfxHashcode::FromString("VEXO_DeferredShadowOnly");
    oxGfxHashcode shadowMap = oxGfxHashcode::FromString("ShadowMap0");
    oxGfxHashcode halfPosition = oxGfxHashcode::FromString("VEXO_Half_Position_Map");
    oxGfxHashcode sky = oxGfxHashcode::FromString("VEXO_Sky");
    oxGfxHashcode heightmap = oxGfxHashcode::FromString("VEXO_HeightMap");
    oxGfxHashcode useSpecular = oxGfxHashcode::FromString("useSpecular");
    // The row is the detail layer and the columns are its three options. TerrainBinder switches
    // off a whole row when the variant's bit for that layer is set.
    oxGfxHashcode detailKeys[3][3] = {
        {oxGfxHashcode::FromString("useDetail1"), oxGfxHashcode::FromString("useNormal1"),
         oxGfxHashcode::FromString("useGloss1")},
        {oxGfxHashcode::FromString("useDetail2"), oxGfxHashcode::FromString("useNormal2"),
         oxGfxHashcode::FromString("useGloss2")},
        {oxGfxHashcode::FromString("useDetail3"), oxGfxHashcode::FromString("useNormal3"),
         oxGfxHashcode::FromString("useGloss3")}};
    oxGfxHashcode numLights = oxGfxHashcode::FromString("NumLights");
    oxGfxHashcode samplingOffsets = oxGfxHashcode::FromString("SamplingOffsets");
    oxGfxHashcode uvOffset = oxGfxHashcode::FromString("g_ScreenQuadUVOffset");
    oxGfxHashcode sourceSampler = oxGfxHashcode::FromString("MRT0");
    oxGfxHashcode attenuateNormal = oxGfxHashcode::FromString("atenuateSurfaceNormal");
    oxGfxHashcode generateTexcoords = oxGfxHashcode::FromString("bGenerateTexcoords");
    oxGfxHashcode infinitePlane = oxGfxHashcode::FromString("UseInfinitePlane");
    oxGfxHashcode characterLights = oxGfxHashcode::FromString("nbCharacterLights");
    oxGfxHashcode gbuffer[4] = {oxGfxHashcode::FromString("MRT0"), oxGfxHashcode::FromString("MRT1"),
                                oxGfxHashcode::FromString("MRT2"), oxGfxHashcode::FromString("MRT3")};
    oxGfxHashcode gbufferMultisample[4] = {
        oxGfxHashcode::FromString("MRT0_MSAA"), oxGfxHashcode::FromString("MRT1_MSAA"),
        oxGfxHashcode::FromString("MRT2_MSAA"), oxGfxHashcode::FromString("MRT3_MSAA")};
    oxGfxHashcode positionMap = oxGfxHashcode::FromString("POSMAP");
};

// Built on the first call instead of at program start, so the hashing does not depend on the order
// in which global objects are constructed.
const DfrNames& Names() {
    static const DfrNames names;
    return names;
}

// The index is the light's place in a quad: 0 for the first light, 1 for the second of a
// directional pair. Without a registry the result is an empty hash code.
oxGfxHashcode IndexedOption(uint32_t family, uint32_t index) {
    return g_GfxSpecKeyRegistry ? g_GfxSpecKeyRegistry->IndexedHash(family, index) : oxGfxHashcode();
}

// State changes go through the cache, so its record stays in step with the device. Without a cache
// the call does nothing.
void SetState(oxGfxPCDevice& device, RenderState state, uint32_t value) {
    if (oxGfxPCCachedDevice* cache = device.Cache()) cache->SetD3DRenderStateCached(state, value);
}

// The material's and the transforms' named constants of a draw, into the device's constant shadows.
void DfrApplyDrawConstants(oxGfxPCCachedDevice& cache, const oxGfxD3DVertexShader& vertex,
                           const oxGfxD3DPixelShader& pixel, const oxGfxMaterial* material,
                           const oxGfxCamera* camera, const oxGfxInstance* instance,
                           const oxGfxLight* const* lights = nullptr, uint32_t lightCount = 0) {
    // The transforms and colours are read at this point, so the world matrix has to be set before
    // this function is called. It writes shadows; the caller still has to flush them before
    // drawing.
    oxGfxDrawContext draw;
    draw.material = material;
    draw.camera = camera;
    draw.instance = instance;
    // The lit lights: the shadow parameters and the shadow map follow the first. They are also the draw's
    // light list, whose blocks ("gPSLights", "gVSLights") carry each light's current colours: without it
    // the light quads would light with no light's values, and a dimmed or recoloured light would never
    // show.
    for (uint32_t i = 0; i < lightCount && i < oxGfxDrawContext::kMaxLights; ++i)
        draw.lights[i] = lights[i];
    // The count is cut to the capacity of draw.lights, which keeps it in step with the copy loop
    // above.
    draw.lightCount = std::min<uint32_t>(lightCount, oxGfxDrawContext::kMaxLights);
    if (lights && draw.lightCount > 0) {
        // This is the caller's array and not the copy in draw.lights, so it has to stay alive
        // until both tables have been applied.
        draw.drawLights = lights;
        draw.drawLightCount = draw.lightCount;
    }
    if (const oxGfxConstantTable* table = vertex.ConstantTable()) table->ApplyVertex(cache, &draw);
    if (const oxGfxConstantTable* table = pixel.ConstantTable()) table->ApplyPixel(cache, &draw);
}

// Turns a missing target into a null surface, so the loops over slots 1 to 3 can bind absent
// targets without a test of their own.
compat::gfx::ISurface* TargetSurface(oxGfxPCRenderTarget* target) {
    return target ? target->Surface() : nullptr;
}

// Radix passes over a key of `bytes` bytes, read by `byteOf`. Stable: each pass keeps the order of equal
// bytes, and a pass whose byte all keys share changes nothing and is skipped.
template <class ByteOf>
void RadixPasses(uint32_t count, uint32_t bytes, ByteOf byteOf, std::vector<uint32_t>& order,
                 std::vector<uint32_t>& scratch) {
    // The keys themselves stay where they are; what gets sorted is a list of their indices,
    // starting as 0, 1, 2 and so on.
    order.resize(count);
    scratch.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        order[i] = i;
    for (uint32_t pass = 0; pass < bytes; ++pass) {
        uint32_t histogram[256] = {};
        for (uint32_t i = 0; i < count; ++i)
            ++histogram[byteOf(order[i], pass)];
        // The test for an empty input has to come first, because the second half reads order[0].
        if (count == 0 || histogram[byteOf(order[0], pass)] == count) continue;
        uint32_t sum = 0;
        // Turns counts into start positions. Counts of 2, 0 and 3 become 0, 2 and 2: the first
        // value fills places 0 and 1, the third starts at place 2.
        for (uint32_t& h : histogram)
            sum += std::exchange(h, sum);
        // Walking forwards and advancing each start position is what keeps equal bytes in their
        // earlier order. The later passes rely on it, or they would undo the work of the earlier
        // ones.
        for (uint32_t i = 0; i < count; ++i)
            scratch[histogram[byteOf(order[i], pass)]++] = order[i];
        // After the swap the result is back in order, whatever the number of skipped passes;
        // scratch is left with stale indices.
        order.swap(scratch);
    }
}

}  // namespace

// Leaves in order the key indices from the smallest key to the largest, lowest byte first. For
// keys 0x0200, 0x0001 and 0x0200 the first pass gives 0, 2, 1 and the second 1, 0, 2, so the two
// equal keys keep their submission order.
void oxGfxRadixSortKeys(const uint64_t* keys, uint32_t count, std::vector<uint32_t>& order,
                        std::vector<uint32_t>& scratch) {
    RadixPasses(
        count, 8,
        [keys](uint32_t i, uint32_t pass) { return static_cast<uint32_t>(keys[i] >> (pass * 8)) & 0xFF; },
        order, scratch);
}

// Packs what decides a light's shader variant into one word, which CachedSpec compares and
// BuildLightSpec unpacks; the bit positions must agree in both. A shadow-casting projective spot
// with map format 20 and shadow type 3 gives 1 + 6 + 0x800 = 0x807.
uint32_t oxGfxDeferredOptionWord(uint32_t lightFlags, bool projectiveSpot, uint32_t shadowMapFormat,
                                 uint32_t shadowType) {
    uint32_t word = 0;
    // For a light that casts no shadow, format and type are left at 0, so a change of either does
    // not cost it a new key.
    if (lightFlags & kDfrLightCastsShadows) {
        if (shadowMapFormat >= 17 && shadowMapFormat <= 21) word |= 1;
        // Ten bits are kept. A larger type would otherwise spill into bit 11, which means a
        // projective spot.
        word |= (shadowType & 0x3FF) << 1;
    }
    if (projectiveSpot) word |= 1u << 11;
    if (lightFlags & (1u << 14)) word |= 1u << 12;
    if (lightFlags & (1u << 13)) word |= 1u << 13;
    if (lightFlags & (1u << 15)) word |= 1u << 16;
    return word;
}

// A light's option word with the shadow manager's map format and the light's technique mask as its shadow
// type.
static uint32_t DfrLightOptionWord(const oxGfxLight& light, uint32_t flags, bool projective) {
    // The flags come as a separate argument because DrawDirectionalPair removes the shadow bit for
    // lights other than the main one while leaving the light itself untouched.
    const oxGfxShadowManager* shadows = g_GfxShadowManager;
    const bool shadowed = shadows && (flags & kDfrLightCastsShadows);
    return oxGfxDeferredOptionWord(flags, projective, shadowed ? shadows->MapFormat() : 0,
                                   shadowed ? shadows->GetLightTechniqueMask(&light) : 0);
}

// Turns a rectangle from clip space into pixels. The y axis is flipped, and the corners may come
// in either order. For x from -0.5 to 0.5 and y from 0 to 1 on 800 by 600 the result is left 200,
// top 0, right 600, bottom 300. Nothing is clamped here, so corners beyond -1 and 1 give pixels
// beyond the target.
oxGfxScissorRect oxGfxDeferredScissor(float x0, float y0, float x1, float y1, uint32_t width,
                                      uint32_t height) {
    const float w = static_cast<float>(width) * 0.5f, h = static_cast<float>(height) * 0.5f;
    return {static_cast<int32_t>((std::min(x0, x1) + 1.0f) * w),
            static_cast<int32_t>((std::min(-y0, -y1) + 1.0f) * h),
            static_cast<int32_t>((std::max(x0, x1) + 1.0f) * w),
            static_cast<int32_t>((std::max(-y0, -y1) + 1.0f) * h)};
}

// Orders the light map by the two class bits, then by type, then by content. The map's lookups
// rest on this order, so the fields read here must not change while a light is registered.
bool oxGfxGenericPipelineDeferred::LightPtrCmp::operator()(const oxGfxLight* a, const oxGfxLight* b) const {
    const uint32_t ca = a->flags & 3, cb = b->flags & 3;
    if (ca != cb) return ca < cb;
    // Within a class the directional lights come first, so that the walk over them meets every one.
    const bool da = a->Type() == kGfxDirectionalLightType, db = b->Type() == kGfxDirectionalLightType;
    if (da != db) return da;
    // Then by what the content names them, not by where they happen to be in memory: the order follows
    // whichever light loaded first otherwise, and with it the order of the volumes' marks and quads.
    return oxGfxLightContentLess(a, b);
}

// The worker's sort of the alpha-tested list by view depth.
class oxGfxGenericPipelineDeferred::SortTask final : public oxFwTask {
  public:
    explicit SortTask(oxGfxGenericPipelineDeferred& pipeline) : pipeline_(pipeline) {}
    void Prepare() override {}
    // May run on a worker while the render thread draws opaque records and terrain. The
    // alpha-tested list and viewRow_ have to stay untouched between posting the job and waiting
    // for it.
    void Execute() override { pipeline_.SortAlphaTested(); }
    void Finish() override {}

  private:
    // Terminate waits for a posted job before it deletes the task, so the reference stays valid as
    // long as the task can run.
    oxGfxGenericPipelineDeferred& pipeline_;
};

// Touches neither device nor library; everything that needs them waits for Init.
oxGfxGenericPipelineDeferred::oxGfxGenericPipelineDeferred() : oxGfxPipeline(kTag) {}

// Light keys and primitive records outlive Terminate, so that a pipeline can be initialised again
// with what is registered. They are therefore given back here and not there.
oxGfxGenericPipelineDeferred::~oxGfxGenericPipelineDeferred() {
    Terminate();
    for (auto& entry : lights_)
        for (uint64_t& spec : entry.second.specs)
            ReleaseSpecKey(spec);
    lights_.clear();
    for (uint64_t& spec : lightTypeSpecs_)
        ReleaseSpecKey(spec);
    for (oxGfxDeferredPrimitive* record : slots_) {
        // A record without an owner sits on the free list and gave its material back when it was
        // released.
        if (record->owner) ReleaseRecordMaterial(*record);
        delete record;
    }
}

// An explicitly set device wins over the library's. The result is null when there is neither, and
// callers have to test for that.
oxGfxPCDevice* oxGfxGenericPipelineDeferred::Device() const {
    if (device_) return device_;
    oxGfxGenericLib* lib = g_GfxGenericLib;
    return lib ? lib->deviceWrapper : nullptr;
}

// Each part is made just when it is missing, so a repeated call keeps what exists. A return of 1
// leaves the parts made so far in place for Terminate to release.
uint32_t oxGfxGenericPipelineDeferred::Init() {
    g_GfxDeferredContext.pipeline = this;
    // The builder place is taken when it is free. If another pipeline holds it,
    // AcquireRecordMaterial finds a different builder and this pipeline's records draw with their
    // materials as they are.
    if (g_GfxDeferredMaterialCache && !g_GfxDeferredMaterialCache->Builder())
        g_GfxDeferredMaterialCache->SetBuilder(this);
    if (!framework_) framework_ = g_oxFramework;
    if (framework_ && !job_) {
        // Without a free job slot there is no task either, and Render sorts the alpha-tested list
        // on its own thread.
        job_ = FindFreeRecordSlot(framework_->JobTable());
        if (job_) {
            task_ = new SortTask(*this);
            JobBindTask(job_, task_);
        }
    }
    // Makes the next PreRender ask for new position maps and the next lighting pass write the
    // quad's vertices again.
    positionChain_ = 0;
    quadWritten_ = 0;
    if (!material_) {
        material_ = oxGfxMaterialPool::Acquire();
        if (material_) {
            // The entries start with a sampler word and no texture. PublishTexture fills in the
            // frame's targets, and BindInternalTextures skips names that are still empty.
            oxGfxTextureEntry entry;
            entry.samplerWord = kDfrGBufferSamplerWord;
            for (uint32_t i = 0; i < 4; ++i) {
                material_->AddTexture(Names().gbuffer[i], entry);
                material_->AddTexture(Names().gbufferMultisample[i], entry);
            }
        }
    }
    if (!CreateQuad()) return 1;
    if (!volumesReady_) {
        volumes_.device = device_;
        // A half-made set is released at once, since volumesReady_ stays false and the passes that
        // use the volumes test that flag.
        if (CreateLightVolumes(volumes_) != 0) {
            ReleaseLightVolumes(volumes_);
            return 1;
        }
        volumesReady_ = true;
    }
    oxGfxPCShaderManager* shaders = g_GfxShaderManager;
    // The down-sampling after the lighting needs this shader, so its absence is reported here once
    // and not in each frame.
    if (!shaders || !shaders->HasShader(Names().halfPosition)) {
        oxGfxLogPrintf(kGfxLogError,
                       "oxGfxGenericPipelineDeferred::Init() - VEXO_Half_Position_Map not loaded");
        return 1;
    }
    // Starting capacities in the order of the record kinds. The lists may grow beyond them.
    static const uint32_t kCapacities[kKindCount] = {5000, 5000, 20, 5};
    for (uint32_t k = 0; k < kKindCount; ++k)
        lists_[k].reserve(kCapacities[k]);
    sortedAlpha_.reserve(5000);
    opaqueKeys_.reserve(5000);
    order_.reserve(5000);
    scratch_.reserve(5000);
    depths_.reserve(5000);
    // One base key per light type, 0 to 6, each for a single light; BuildLightSpec limits the type
    // to the same range. Keys from an earlier Init are kept, because Terminate does not release
    // them and building them again would lose a reference.
    for (uint32_t t = 0; t < 7; ++t) {
        if (lightTypeSpecs_[t] != 0) continue;
        SetSpecOption(lightTypeSpecs_[t], IndexedOption(4, 0), t);
        SetSpecOption(lightTypeSpecs_[t], Names().numLights, 1);
    }
    if (!queries_ && owner) {
        // The meta pipeline owns the list from here on and ages its queries each frame.
        auto* list = new oxGfxQueryList;
        // The count before and after shows whether the list was taken. The pointer is kept just in
        // that case, and without it the query code does nothing.
        const uint32_t before = owner->TimedCacheCount();
        owner->AddTimedCache(list);
        if (owner->TimedCacheCount() > before) queries_ = list;
    }
    return oxGfxPipeline::Init();
}

// Undoes Init but leaves primitives and lights registered. Released pointers are set to null on
// the way, so the second call that comes from the destructor finds nothing left to release.
uint32_t oxGfxGenericPipelineDeferred::Terminate() {
    if (queries_) {
        // The device queries go back with the device's other resources; the empty list stays with the
        // meta pipeline for the next Init.
        ClearQueries(*queries_);
        // The queries behind these ids are gone. With 0 the next QueryPass makes new ones.
        for (auto& entry : lights_)
            entry.second.queryId = 0;
    }
    if (queriesIssued_ != 0)
        g_GfxLib.Message(
            "oxGfxGenericPipelineDeferred::Terminate() - %u occlusion queries issued, %u answered, "
            "%u with samples in view\n",
            queriesIssued_, queriesAnswered_, queriesSeen_);
    queriesIssued_ = queriesAnswered_ = queriesSeen_ = 0;
    if (job_) {
        // Render waits for its job within the same frame. Should one still be outstanding, it has
        // to end before the task it runs is unbound and deleted.
        if (jobsPosted_ > jobsWaited_) {
            ThreadPoolWaitAll(1, &job_);
            ++jobsWaited_;
        }
        // The task is unbound before the slot is given back, so that the slot's next user does not
        // inherit a pointer to a deleted task.
        JobBindTask(job_, nullptr);
        JobRelease(job_);
        job_ = nullptr;
    }
    delete task_;
    task_ = nullptr;
    // Has to come before the internal material is released, because it clears the published names
    // in that material.
    ReleaseTargets();
    for (oxGfxPCRenderTarget*& map : positionMaps_) {
        if (map) map->exclusive = 0;  // back to the shared targets
        ReleaseGfxResource(std::exchange(map, nullptr));
    }
    staleSizes_.clear();
    oxGfxMaterialPool::Release(std::exchange(material_, nullptr));
    // With sizes of 0 no earlier size is left that a new frame could be mistaken for.
    chainWidth_ = chainHeight_ = quadWidth_ = quadHeight_ = 0;
    if (quadDeclaration_) std::exchange(quadDeclaration_, nullptr)->Release();
    if (terrainDeclaration_) std::exchange(terrainDeclaration_, nullptr)->Release();
    ReleaseGfxResource(std::exchange(quadIndices_, nullptr));
    ReleaseGfxResource(std::exchange(quadVertices_, nullptr));
    ReleaseLightVolumes(volumes_);
    volumesReady_ = false;
    // The same caution applies to the material cache's builder below: each is cleared just while
    // it is still this pipeline.
    if (g_GfxDeferredContext.pipeline == this) g_GfxDeferredContext.pipeline = nullptr;
    if (materialsBuilt_ != 0)
        g_GfxLib.Message("oxGfxGenericPipelineDeferred::Terminate() - %u G-buffer materials built\n",
                         materialsBuilt_);
    materialsBuilt_ = 0;
    if (g_GfxDeferredMaterialCache && g_GfxDeferredMaterialCache->Builder() == this)
        g_GfxDeferredMaterialCache->SetBuilder(nullptr);
    return oxGfxPipeline::Terminate();
}

// Makes the buffers and declaration of the full-screen quad and the declaration of the terrain
// vertices. It returns false at the first part that cannot be had; Terminate releases the others.
bool oxGfxGenericPipelineDeferred::CreateQuad() {
    if (quadVertices_ && quadIndices_ && quadDeclaration_ && terrainDeclaration_) return true;
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!manager) return false;
    if (!quadDeclaration_) {
        oxGfxStreamDecl stream;
        stream.Append(3);                            // position, four floats
        // Byte 16 is where the four position floats end, which matches the rows that
        // WriteQuadVertices writes.
        stream.Append(1 | (5u << 8) | (16u << 18));  // texture coordinate 0, two floats at 16
        quadDeclaration_ = oxGfxGenericDisplayListManager::CreateDisplayList(&stream, 1);
        if (!quadDeclaration_) return false;  // made with our count
    }
    if (!terrainDeclaration_) {
        // The height maps' vertex: the grid position as two halves, then normal and height as four.
        oxGfxStreamDecl stream;
        stream.Append(0x10);
        stream.Append(0x100311);
        terrainDeclaration_ = oxGfxGenericDisplayListManager::CreateDisplayList(&stream, 1);
        if (!terrainDeclaration_) return false;
    }
    if (!quadVertices_) {
        quadVertices_ = static_cast<oxGfxPCVertexBuffer*>(
            manager->CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, oxGfxPCVertexBuffer::kType));
        if (!quadVertices_) return false;
        // This is the pipeline's own reference, matched by the ReleaseGfxResource in Terminate.
        quadVertices_->AddRef();
        // The contents are written by hand and there is nothing to load, so the buffer is marked
        // as loaded straight away.
        quadVertices_->SetStateBits(kGfxResourceLoaded);
        // The 128 bytes stay unwritten for now, since the texture coordinates depend on the
        // frame's size; the lighting pass fills them.
        if (quadVertices_->Create(4 * kDfrQuadVertexBytes, kDfrWriteOnly, kDfrManagedPool) != 0) return false;
    }
    if (!quadIndices_) {
        quadIndices_ = static_cast<oxGfxPCIndexBuffer*>(
            manager->CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, oxGfxPCIndexBuffer::kType));
        if (!quadIndices_) return false;
        quadIndices_->AddRef();
        quadIndices_->SetStateBits(kGfxResourceLoaded);
        void* data = nullptr;
        if (quadIndices_->Create(12, kDfrWriteOnly, oxGfxPCIndexBuffer::kFormat16, kDfrManagedPool) != 0 ||
            quadIndices_->LockRange(&data, 0, 12, 0) != 0)
            return false;
        // Two triangles that share the edge between corners 1 and 2 and have the same winding. Six
        // indices of two bytes make the 12 bytes locked above.
        static const uint16_t kIndices[6] = {0, 1, 2, 3, 2, 1};
        std::memcpy(data, kIndices, sizeof(kIndices));
        if (quadIndices_->Commit() != 0) return false;
    }
    return true;
}

// Fills the quad for a frame of this size, which must not be 0 in either direction. If the lock
// fails, quadWritten_ and the sizes stay as they were, and the next lighting pass tries again.
void oxGfxGenericPipelineDeferred::WriteQuadVertices(uint32_t width, uint32_t height) {
    void* data = nullptr;
    if (!quadVertices_ || quadVertices_->LockRange(&data, 0, 4 * kDfrQuadVertexBytes, 0) != 0) return;
    // Half a texel, because Direct3D 9 puts pixel centres on whole coordinates and texel centres
    // between them. For a width of 1280 the shift is 0.5 / 1280 = 0.000390625; without it each
    // pixel would read on the border between texels.
    const float du = 0.5f / static_cast<float>(width), dv = 0.5f / static_cast<float>(height);
    // Positions are already in clip space. The v coordinate runs against y: the bottom corners
    // have 1 and the top ones 0.
    const float vertices[4][8] = {{-1, -1, 0, 1, du, 1 + dv, 0, 0},
                                  {1, -1, 0, 1, 1 + du, 1 + dv, 0, 0},
                                  {-1, 1, 0, 1, du, dv, 0, 0},
                                  {1, 1, 0, 1, 1 + du, dv, 0, 0}};
    std::memcpy(data, vertices, sizeof(vertices));
    quadVertices_->Commit();
    quadWritten_ = 1;
    quadWidth_ = width;
    quadHeight_ = height;
}

// Puts a texture under a sampler name in the internal material, adding the name when it is new. A
// null texture empties the entry but keeps its sampler word, and BindInternalTextures then passes
// over it.
void oxGfxGenericPipelineDeferred::PublishTexture(oxGfxHashcode name, oxGfxPCTexture* texture) {
    if (!material_) return;
    auto* node = material_->textures.Find(name);
    if (node == oxGfxTextureMap::End()) {
        oxGfxTextureEntry entry;
        entry.samplerWord = kDfrGBufferSamplerWord;
        material_->AddTexture(name, entry);
        node = material_->textures.Find(name);
        if (node == oxGfxTextureMap::End()) return;
    }
    if (node->value.texture != texture) oxGfxResourceHandle::Assign(node->value, texture);
}

// Null can mean three things: there is no internal material, the name is unknown, or nothing is
// published under it at the moment.
oxGfxPCTexture* oxGfxGenericPipelineDeferred::PublishedTexture(oxGfxHashcode name) const {
    if (!material_) return nullptr;
    const auto* node = material_->textures.Find(name);
    return node != oxGfxTextureMap::End() ? node->value.texture : nullptr;
}

// Matches the shader's samplers with the internal material by name. A stage whose name is unknown
// or empty keeps what was bound to it, so DrawFullScreen can add the shadow map afterwards.
void oxGfxGenericPipelineDeferred::BindInternalTextures(oxGfxPCDevice& device,
                                                        const oxGfxSamplerTable* samplers) {
    oxGfxPCCachedDevice* cache = device.Cache();
    if (!material_ || !samplers || !cache) return;
    samplers->ForEach([&](const oxGfxSamplerTable::Entry& sampler) {
        const auto* node = material_->textures.Find(sampler.name);
        if (node == oxGfxTextureMap::End() || !node->value.texture) return;
        cache->SetTextureCached(sampler.stage, node->value.texture->DeviceTexture());
        device.ApplySamplerWord(sampler.stage, node->value.samplerWord);
    });
}

// Works on a partly filled set too, which PreRender needs when it fails half-way. Emptying the
// slots is also what lets the next PreRender begin.
void oxGfxGenericPipelineDeferred::ReleaseTargets() {
    // The published names hold the frame's targets only until the frame ends.
    for (uint32_t i = 0; i < 4; ++i)
        if (gbuffer_[i]) PublishTexture(Names().gbuffer[i], nullptr);
    for (uint32_t i = 0; i < 4; ++i) {
        oxGfxPCRenderTarget* target = std::exchange(gbuffer_[i], nullptr);
        if (!target) continue;
        // Slot 3 is the first position map, whose reservation lasts from frame to frame. Here it
        // loses the frame's reference and stays reserved.
        if (i < 3) target->exclusive = 0;
        ReleaseGfxResource(target);
    }
}

// Reserves the frame's three colour targets, keeps the position maps at the frame's size and
// publishes all of them by name. On a return of 1 nothing is left in the G-buffer slots and the
// frame has to be skipped.
uint32_t oxGfxGenericPipelineDeferred::PreRender(oxGfxViewContext& context) {
    oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
    // Targets still held from a frame that was not ended: this frame is skipped.
    if (!targets || gbuffer_[0] || gbuffer_[1] || gbuffer_[2]) return 1;
    const uint32_t width = context.viewport.width, height = context.viewport.height;
    static const uint32_t kOrder[3] = {1, 2, 0};
    for (uint32_t slot : kOrder) {
        oxGfxPCRenderTarget* target = targets->GetOrCreateTarget(width, height, kDfrFormatColour, 0, 0, 1);
        // Reserving keeps the manager from handing the same target to another pass, or to the next
        // round of this loop, before the frame ends.
        if (!target || oxGfxRenderTargetManager::Reserve(target) != 0) {
            ReleaseTargets();
            return 1;
        }
        target->AddRef();
        gbuffer_[slot] = target;
    }
    // The position maps are made once, and again when the frame no longer has their size (the back buffer
    // was resized): a G-buffer of the new size must not be lit from positions of the old one.
    if (positionChain_ && (chainWidth_ != width || chainHeight_ != height)) {
        positionChain_ = 0;
        // The targets of the old size are of no more use here: their memory is given back below.
        const std::pair<uint32_t, uint32_t> old{chainWidth_, chainHeight_};
        // Resizing back and forth can bring up the same old size more than once. One entry is
        // enough for ReleaseStaleTargets.
        if (std::find(staleSizes_.begin(), staleSizes_.end(), old) == staleSizes_.end())
            staleSizes_.push_back(old);
    }
    if (!positionChain_) {
        positionChain_ = 1;
        chainWidth_ = width;
        chainHeight_ = height;
        oxGfxLogPrintf(kGfxLogInfo, "oxGfxGenericPipelineDeferred - G-buffer and position maps of %ux%u",
                       width, height);
        // The published name still refers to the old map, so it is emptied before the map goes
        // back to the shared targets.
        PublishTexture(Names().positionMap, nullptr);
        for (uint32_t i = 0; i < 4; ++i) {
            if (oxGfxPCRenderTarget* old = std::exchange(positionMaps_[i], nullptr)) {
                old->exclusive = 0;  // back to the shared targets
                ReleaseGfxResource(old);
            }
            // Each map has half the size of the one before it: 1280x720, 640x360, 320x180 and
            // 160x90.
            oxGfxPCRenderTarget* map =
                targets->GetOrCreateTarget(width >> i, height >> i, kDfrFormatPosition, 0, 0, 1);
            if (!map || oxGfxRenderTargetManager::Reserve(map) != 0) {
                // Maps already made in this round stay in positionMaps_; the next frame's round
                // hands them back before it asks again.
                positionChain_ = 0;  // the maps are asked for again next frame
                ReleaseTargets();
                return 1;
            }
            map->AddRef();
            positionMaps_[i] = map;
        }
    }
    if (!staleSizes_.empty()) ReleaseStaleTargets(width, height);
    // The slot shares the first position map and takes a reference of its own, so ReleaseTargets
    // can give back all four slots in the same way.
    gbuffer_[3] = positionMaps_[0];
    if (gbuffer_[3]) gbuffer_[3]->AddRef();
    // Unlike the G-buffer names, this one is not emptied at the end of the frame, so the position
    // map can still be looked up afterwards.
    PublishTexture(Names().positionMap, positionMaps_[0] ? positionMaps_[0]->Texture() : nullptr);
    for (uint32_t i = 0; i < 4; ++i)
        PublishTexture(Names().gbuffer[i], gbuffer_[i] ? gbuffer_[i]->Texture() : nullptr);
    return 0;
}

// Gives back the free targets of sizes the frame has left behind. A size stays on the list until
// none of its targets is held elsewhere.
void oxGfxGenericPipelineDeferred::ReleaseStaleTargets(uint32_t width, uint32_t height) {
    oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
    if (!targets) return;
    // A size of the frame's own chain is never given back: its free targets serve this frame's passes.
    auto inUse = [width, height](uint32_t w, uint32_t h, uint32_t format) {
        // Colour targets exist at the full size alone, while position maps exist at four. After a
        // change from 640x360 to 1280x720, the old first position map has the size of the new
        // second one and is therefore kept.
        if (format == kDfrFormatColour) return w == width && h == height;
        for (uint32_t i = 0; i < 4; ++i)
            if (w == width >> i && h == height >> i) return true;
        return false;
    };
    std::erase_if(staleSizes_, [&](const std::pair<uint32_t, uint32_t>& size) {
        const auto [w, h] = size;
        if (w == width && h == height) return true;  // back at that size: its targets are used again
        // Each release call writes its own count into held, so the counts are added up separately
        // to decide whether the size can be forgotten.
        uint32_t held = 0, stillHeld = 0, released = 0;
        if (!inUse(w, h, kDfrFormatColour)) {
            released += targets->ReleaseFreeTargets(w, h, kDfrFormatColour, &held);
            stillHeld += held;
        }
        for (uint32_t i = 0; i < 4; ++i) {
            if (inUse(w >> i, h >> i, kDfrFormatPosition)) continue;
            released += targets->ReleaseFreeTargets(w >> i, h >> i, kDfrFormatPosition, &held);
            stillHeld += held;
        }
        if (released != 0)
            oxGfxLogPrintf(kGfxLogInfo, "oxGfxGenericPipelineDeferred - %u targets of %ux%u given back",
                           released, w, h);
        // Targets another pass still holds this frame stay; the next frame tries again.
        return stillHeld == 0;
    });
}

// Has to follow each PreRender that succeeded, since targets still held make the next PreRender
// refuse its frame.
uint32_t oxGfxGenericPipelineDeferred::PostRender(oxGfxViewContext& context) {
    ReleaseTargets();
    return oxGfxPipeline::PostRender(context);
}

// Binds one target and nothing else. Slots 1 to 3 are emptied because Direct3D 9 wants all the
// targets of a draw to have one size, and the smaller position maps differ from the G-buffer. The
// depth surface stays unbound afterwards. A target without a surface gives 1 before anything is
// changed.
uint32_t oxGfxGenericPipelineDeferred::SetSingleRenderTarget(oxGfxPCDevice& device,
                                                             oxGfxPCRenderTarget* target) {
    oxGfxPCCachedDevice* cache = device.Cache();
    if (!cache || !TargetSurface(target)) return 1;
    cache->SetRenderTargetCached(0, target->Surface());
    for (uint32_t i = 1; i < 4; ++i)
        cache->SetRenderTargetCached(i, nullptr);
    device.SetDepthStencilSurface(nullptr);
    return 0;
}

// ---- Primitives ---------------------------------------------------------------------------------------

uint32_t oxGfxGenericPipelineDeferred::AddPrimitive(oxGfxPipelinePrimitive* primitive) {
    if (!primitive) return kGfxPrimitiveDeclined;
    // The children have to be asked first, or a decal with a suitable shader would be recorded
    // here as ordinary geometry.
    if (DispatchToChildren(primitive) == kGfxPrimitiveTaken) return kGfxPrimitiveTaken;
    oxGfxMaterial* material = primitive->material;
    // Height maps branch off before the test for blending, because DeriveMaterial removes the
    // blend flag from their copy of the material.
    if (material && primitive->IsKind(oxGfxPipelinePrimitive::kHeightmap)) return AddTerrain(primitive);
    if (!material || !primitive->IsKind(oxGfxPipelinePrimitive::kGeometry)) return kGfxPrimitiveDeclined;
    auto* instance = dynamic_cast<oxGfxInstance*>(primitive->instance);
    if (instance && instance->Type() == kGfxMultipleInstanceType) return kGfxPrimitiveDeclined;
    // A G-buffer keeps one surface per pixel, so there is nothing behind a blended surface to mix
    // it with.
    if (material->flags & kDfrMaterialBlend) return kGfxPrimitiveDeclined;
    oxGfxPCShaderManager* shaders = g_GfxShaderManager;
    if (!shaders || !shaders->HasPipelineKind(material->shaderName, 1)) return kGfxPrimitiveDeclined;
    auto* geometryPrimitive = static_cast<oxGfxPipelinePrimitiveGeometry*>(primitive);
    auto* sub = static_cast<oxGfxGenericPrimitive*>(geometryPrimitive->subGeometry);
    if (!sub || !sub->vertexBuffer) return kGfxPrimitiveDeclined;

    // From here on the primitive owns a slot, so a failure has to go through ReleaseRecord.
    oxGfxDeferredPrimitive* record = TakeRecord(primitive);
    record->material = material;
    // Comes after the assignment above, because it either replaces the material with the shared
    // derived copy or leaves the source in place.
    AcquireRecordMaterial(*record, primitive);
    record->source = sub;
    uint64_t spec = RecordSpec(*record);
    oxGfxResource* vertex = nullptr;
    oxGfxResource* pixel = nullptr;
    const uint32_t found =
        shaders->GetShader(oxGfxHashcode(spec), &vertex, &pixel, 1, record->material->shaderName);
    // The reference is no longer needed once the shaders are found. Below, spec serves just as a
    // number for the sort key.
    ReleaseSpecKey(spec);
    if (found != 0 || !vertex || !pixel) {
        ReleaseRecord(record);
        return kGfxPrimitiveDeclined;
    }
    SetRecordShaders(*record, vertex, pixel);
    BindRecordTextures(*record);
    record->geometry = dynamic_cast<const oxGfxGenericGeometry*>(sub->owner);
    record->instance = instance;
    // Culling tests the whole geometry's sphere, which every part of it shares.
    record->radius = record->geometry ? record->geometry->GetBoundingSphere()->radius : sub->sphereRadius;
    if (sub->displayList) record->flags |= kHasDeclaration;
    // Read from the source material. Submit uses the flag to demand a pose and to leave out
    // frustum culling, and DrawRecord uses it to set the bone palette.
    if (g_GfxSpecManager && g_GfxSpecKeyRegistry &&
        g_GfxSpecManager->GetSpecValue(
            material->spec, g_GfxSpecKeyRegistry->Hash(oxGfxSpecKeyRegistry::kUseSkinning).value) > 0)
        record->flags |= kSkinned;
    // The low word names the shader pair by the key it was asked for (its kind, shader and options), the
    // high word the material. Never the shaders' addresses: they differ from run to run, and records of one
    // material with two shader pairs would then be drawn in an order no two runs share.
    const uint64_t pairBits =
        oxGfxShaderKey(1, record->material->shaderName, oxGfxHashcode(spec)).value * 0x9E3779B97F4A7C15ull;
    const uint64_t identity = material->materialName.value;
    // The material comes first, so draws of one material stand together and are grouped by shader
    // pair inside it. Each half is folded from 64 bits to 32: 0x100000002 becomes 3. Two materials
    // that fold to the same value may mix in the order, which does not change what each one draws
    // with.
    record->sortKey = (uint64_t{static_cast<uint32_t>(identity ^ (identity >> 32))} << 32) |
                      static_cast<uint32_t>(pairBits ^ (pairBits >> 32));
    // The alpha test is asked before the sky, so a sky material with alpha test lands on the
    // depth-sorted list.
    if (material->flags & kDfrMaterialAlphaTest)
        record->kind = kAlphaTested;
    else if (material->shaderName == Names().sky)
        record->kind = kSky;
    else
        record->kind = kOpaque;
    primitive->handler = nullptr;
    return kGfxPrimitiveTaken;
}

// The returned key carries a reference that the caller has to release, also when the record has no
// material.
uint64_t oxGfxGenericPipelineDeferred::RecordSpec(const oxGfxDeferredPrimitive& record) {
    uint64_t spec = record.material ? record.material->spec : 0;
    // Setting an option changes the key held in this variable, so the variable needs a reference
    // apart from the material's.
    AddRefSpecKey(spec);
    if (!record.material) return spec;
    // A material built for the G-buffer already holds the alpha test, the light map and the vertex
    // layout's options. It is shared by every primitive of its material, so this sub-geometry's own
    // vertex layout decides the layout options. A material drawn as it is gets the alpha test only.
    const bool built =
        record.holdsCachedMaterial && record.owner && record.material != record.owner->material;
    if (built && record.source)
        record.source->ComputeVertexSpecs(spec);
    else if (!built && (record.material->flags & kDfrMaterialAlphaTest))
        SetBuiltinSpecValue(spec, oxGfxSpecKeyRegistry::kUseAlphaTest, 1);
    return spec;
}

// Records are allocated one by one, so pointers to them stay valid while slots_ grows. The most
// recently freed slot is used first, and its record is reset to the defaults.
oxGfxGenericPipelineDeferred::oxGfxDeferredPrimitive* oxGfxGenericPipelineDeferred::TakeRecord(
    oxGfxPipelinePrimitive* primitive) {
    uint32_t slot;
    if (!freeSlots_.empty()) {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
        *slots_[slot] = oxGfxDeferredPrimitive();
    } else {
        slot = static_cast<uint32_t>(slots_.size());
        slots_.push_back(new oxGfxDeferredPrimitive);
    }
    oxGfxDeferredPrimitive* record = slots_[slot];
    record->owner = primitive;
    // Stored with 1 added, so that 0 can mean a primitive without a record.
    primitive->pipelineData = slot + 1;
    return record;
}

// A height map joins the terrain list: drawn into the G-buffer after the opaque records, with the
// height-map shader of each of its variants.
uint32_t oxGfxGenericPipelineDeferred::AddTerrain(oxGfxPipelinePrimitive* primitive) {
    // A height map counts just when it is a view with a source behind it. Both are tested before a
    // slot is taken, so there is nothing to undo on a refusal.
    auto* view = dynamic_cast<const oxGfxHeightmapView*>(
        static_cast<oxGfxPipelinePrimitiveHeightmap*>(primitive)->heightmap);
    oxGfxPCHeightmap* heightmap = view ? view->Source() : nullptr;
    if (!heightmap) return kGfxPrimitiveDeclined;
    oxGfxDeferredPrimitive* record = TakeRecord(primitive);
    record->material = primitive->material;
    AcquireRecordMaterial(*record, primitive);
    record->heightmap = heightmap;
    record->kind = kTerrain;
    primitive->handler = nullptr;
    return kGfxPrimitiveTaken;
}

// The number in pipelineData may belong to a child: the decal sub-pipeline counts its own table
// the same way. Comparing the owner rejects such a number even when it falls inside this table.
oxGfxGenericPipelineDeferred::oxGfxDeferredPrimitive* oxGfxGenericPipelineDeferred::Record(
    const oxGfxPipelinePrimitive* primitive) const {
    if (!primitive || primitive->pipelineData == 0 || primitive->pipelineData > slots_.size()) return nullptr;
    oxGfxDeferredPrimitive* record = slots_[primitive->pipelineData - 1];
    return record->owner == primitive ? record : nullptr;
}

// Fills a new shared material for the cache and returns 0 on success. Geometry goes through
// BuildPrimitiveMaterial, which also checks for shaders; terrain gets a plain copy.
uint32_t oxGfxGenericPipelineDeferred::DeriveMaterial(oxGfxPipelinePrimitive* primitive, int32_t,
                                                      oxGfxMaterial* material, oxGfxDisplayListRef& params) {
    if (!primitive || !primitive->material || !material) return 1;
    if (primitive->IsKind(oxGfxPipelinePrimitive::kGeometry))
        return BuildPrimitiveMaterial(primitive,
                                      static_cast<oxGfxPipelinePrimitiveGeometry*>(primitive)->subGeometry,
                                      material, &params);
    if (material->CopyFrom(primitive->material) != kGfxOk) return 1;
    material->flags &= ~kDfrMaterialBlend;  // the G-buffer takes no blended terrain
    params.words[0] = material->flags;
    params.words[1] = oxGfxPipelinePrimitive::kHeightmap;
    return 0;
}

// Builds the G-buffer version of a material: a copy whose options also reflect the alpha test, the
// sub-geometry's textures and its vertex layout. It fails when no shader pair exists for the
// result, so a material that could not be drawn is not handed to the cache.
uint32_t oxGfxGenericPipelineDeferred::BuildPrimitiveMaterial(oxGfxPipelinePrimitive* primitive,
                                                              void* subGeometry, oxGfxMaterial* destination,
                                                              void* output) {
    if (!primitive || !primitive->material || !subGeometry || !destination || !output) return 1;
    auto* sub = static_cast<oxGfxGenericPrimitive*>(subGeometry);
    // The copy has to be first, since the steps after it add options to the copied key.
    if (destination->CopyFrom(primitive->material) != kGfxOk) return 1;
    sub->ComputeMaterialSpecs(*destination);
    if (destination->flags & kDfrMaterialAlphaTest)
        SetBuiltinSpecValue(destination->spec, oxGfxSpecKeyRegistry::kUseAlphaTest, 1);
    sub->ComputeVertexSpecs(destination->spec);
    oxGfxPCShaderManager* shaders = g_GfxShaderManager;
    oxGfxResource* vertex = nullptr;
    oxGfxResource* pixel = nullptr;
    if (!shaders ||
        shaders->GetShader(oxGfxHashcode(destination->spec), &vertex, &pixel, 1, destination->shaderName) !=
            0 ||
        !vertex || !pixel)
        return 1;
    auto& params = *static_cast<oxGfxDisplayListRef*>(output);
    params.words[0] = destination->flags;
    params.words[1] = oxGfxPipelinePrimitive::kGeometry;
    params.SetDisplayList(sub->displayList);
    ++materialsBuilt_;
    return 0;
}

// Returning early is no failure: the record keeps the source material that the caller gave it and
// is drawn with that.
void oxGfxGenericPipelineDeferred::AcquireRecordMaterial(oxGfxDeferredPrimitive& record,
                                                         oxGfxPipelinePrimitive* primitive) {
    oxGfxDeferredMaterialCache* cache = g_GfxDeferredMaterialCache;
    // The cache asks its builder to derive a material, so a cache that works for someone else
    // would give back copies made for another purpose.
    if (!cache || cache->Builder() != this) return;
    // The cache knows a material by its name and bank: materials without a name (the copies other code
    // makes at run time) would all share the first one's copy, so they are drawn as they are.
    if (!primitive->material) return;
    const oxGfxHashcode name = primitive->material->Name();
    if (name.value == 0 || name == kGfxNullHashcode) return;
    // Every primitive of the material shares the copy: a sub-geometry with textures of its own (a light
    // map) would lend them to all the others, so it is drawn with its material as it is.
    if (primitive->IsKind(oxGfxPipelinePrimitive::kGeometry)) {
        const auto* sub = static_cast<const oxGfxGenericPrimitive*>(
            static_cast<oxGfxPipelinePrimitiveGeometry*>(primitive)->subGeometry);
        if (sub && sub->Textures() && sub->Textures()->Count() != 0) return;
    }
    oxGfxMaterial* derived = nullptr;
    oxGfxDisplayListRef params;
    if (cache->Acquire(record.materialKey, primitive, kDfrMaterialOwner, derived, params) !=
        oxGfxDeferredMaterialCache::kOk)
        return;
    // The hold is noted even when no derived material came back, because each successful Acquire
    // has to be matched by one Release.
    record.holdsCachedMaterial = true;
    if (derived) record.material = derived;
}

// Sampler stages belong to the pixel shader, so the bindings are built again after each shader
// change. The old array and its count are passed in for that, and the missing-texture image serves
// as the fallback.
void oxGfxGenericPipelineDeferred::BindRecordTextures(oxGfxDeferredPrimitive& record) {
    oxGfxConstantManager* manager = g_GfxConstantManager;
    if (!manager || !record.drawPixel || !record.material) return;
    const oxGfxSamplerTable* samplers = record.drawPixel->SamplerTable();
    oxGfxPCTexture* fallback = g_GfxTextureManager ? g_GfxTextureManager->MissingTexture() : nullptr;
    record.textureBindings =
        BuildMaterialTextureBindings(*manager, samplers, *record.material, record.textureBindings,
                                     record.textureBindingCount, fallback, &record.textureBindingCount);
}

// Gives back bindings and cached material but leaves slot and owner alone, which allows the
// destructor to use it for records whose owners may be gone. A second call finds nothing to do.
void oxGfxGenericPipelineDeferred::ReleaseRecordMaterial(oxGfxDeferredPrimitive& record) {
    if (record.textureBindings) {
        if (oxGfxConstantManager* manager = g_GfxConstantManager)
            manager->FreeTextureBindings(record.textureBindingCount, record.textureBindings);
        record.textureBindings = nullptr;
        record.textureBindingCount = 0;
    }
    if (record.holdsCachedMaterial) {
        // After the library's end the cache has given every material back already.
        if (oxGfxDeferredMaterialCache* cache = g_GfxDeferredMaterialCache)
            cache->Release(record.materialKey);
        record.holdsCachedMaterial = false;
        record.materialKey = 0;
    }
    record.material = nullptr;  // the record is given back next; its owner may be gone already
}

// Accepts null and records that are already free, so RemovePrimitive can pass on the result of
// Record as it is. The owner has to be alive here, because its slot number is read and then
// cleared.
void oxGfxGenericPipelineDeferred::ReleaseRecord(oxGfxDeferredPrimitive* record) {
    if (!record || !record->owner) return;
    ReleaseRecordMaterial(*record);
    const uint32_t slot = record->owner->pipelineData - 1;
    record->owner->pipelineData = 0;
    record->owner = nullptr;
    freeSlots_.push_back(slot);
}

// Carries changed colours and parameters from the source material into the derived copy. The copy
// is shared, so the other primitives of that material follow as well. A record drawn with the
// source itself needs no update.
uint32_t oxGfxGenericPipelineDeferred::UpdatePrimitive(oxGfxPipelinePrimitive* primitive, uint32_t) {
    oxGfxDeferredPrimitive* record = Record(primitive);
    const oxGfxMaterial* source = primitive ? primitive->material : nullptr;
    oxGfxMaterial* built = record ? record->material : nullptr;
    if (!source || !built || built == source) return 0;
    std::copy(source->diffuse, source->diffuse + 4, built->diffuse);
    std::copy(source->emissive, source->emissive + 4, built->emissive);
    std::copy(source->materialParams, source->materialParams + 4, built->materialParams);
    // Tells users of the material that its values are new, since they were written directly into
    // its fields.
    built->MarkChanged();
    return 0;
}

// Returns true for an unknown primitive as well; there is simply nothing to release then.
bool oxGfxGenericPipelineDeferred::RemovePrimitive(oxGfxPipelinePrimitive* primitive) {
    if (RemoveFromChildren(primitive)) return true;
    ReleaseRecord(Record(primitive));
    return true;
}

// Decides whether a primitive is drawn this frame. It refreshes world matrix, centre and character
// lights, then puts the record on the list of its kind, where it stays until Render empties that
// list. A primitive without a record is passed over.
void oxGfxGenericPipelineDeferred::Submit(oxGfxViewContext& context, oxGfxPipelinePrimitive* primitive) {
    oxGfxDeferredPrimitive* found = Record(primitive);
    if (!found) return;
    oxGfxDeferredPrimitive& record = *found;
    auto* instance = dynamic_cast<oxGfxInstance*>(primitive->instance);
    // A skinned primitive is posed by the matrices its instance is handed; an instance nothing poses (a
    // bank's own copy of an actor's model) has no pose to be drawn in.
    if ((record.flags & kSkinned) && !(instance && instance->FindAttachment(oxGfxSkinningAttachment::kKind)))
        return;
    // An instance without a node, or no instance at all, is drawn at the origin with the identity
    // matrix.
    record.world = instance && instance->node ? instance->node->World(0) : kMat44Identity;
    const Mat44& w = record.world;
    const float* c = record.geometry ? record.geometry->GetBoundingSphere()->center
                     : record.source ? record.source->sphereCenter
                                     : nullptr;
    if (c) {
        // Points are row vectors here: the first three rows rotate and scale, and the fourth row
        // adds the translation.
        record.centre = {c[0] * w.r[0].x + c[1] * w.r[1].x + c[2] * w.r[2].x + w.r[3].x,
                         c[0] * w.r[0].y + c[1] * w.r[1].y + c[2] * w.r[2].y + w.r[3].y,
                         c[0] * w.r[0].z + c[1] * w.r[1].z + c[2] * w.r[2].z + w.r[3].z, 0.0f};
    }
    // A pose can move vertices out of the sphere of the rest shape, so skinned records pass
    // untested. Terrain is culled block by block in DrawTerrain.
    if ((record.kind == kOpaque || record.kind == kAlphaTested) && !(record.flags & kSkinned)) {
        // The instance's word holds its scale as a half float: 0x3C00 is 1 and 0x4000 is 2, which
        // doubles the radius.
        const float scale = instance ? HalfToFloat(instance->userWord) : 1.0f;
        const float radius = record.radius * scale;
        for (const Vec4& plane : context.frustumPlanes) {
            if (plane.x == 0 && plane.y == 0 && plane.z == 0) continue;  // an unset plane
            const float d =
                plane.x * record.centre.x + plane.y * record.centre.y + plane.z * record.centre.z + plane.w;
            // Dropped when the whole sphere lies behind one plane. With a radius of 3, a distance
            // of -4 is out while -2 still reaches inside.
            if (d < -radius) return;
        }
    }
    // Bits 3-4 of the instance's flags hold 1 for an instance lit by character lights.
    if (instance && ((instance->flags >> 3) & 3u) == 1u) UpdateCharacterLights(record, *instance);
    lists_[record.kind].push_back(&record);
    // Key and record have to be added together: Render sorts the keys and uses the resulting
    // indices on the list.
    if (record.kind == kOpaque) opaqueKeys_.push_back(record.sortKey);
}

// Switches a record to the shader variant for character lights and back. Calling it for each
// submit is cheap, because it leaves early while the record's state fits.
void oxGfxGenericPipelineDeferred::UpdateCharacterLights(oxGfxDeferredPrimitive& record,
                                                         const oxGfxInstance& instance) {
    // The character-light record: two light slots, each switched on or off.
    const auto* slots = static_cast<const oxGfxClipPlaneAttachment*>(
        instance.FindAttachment(oxGfxClipPlaneAttachment::kKind));
    uint32_t n = 0;
    for (uint32_t i = 0; slots && i < 2; ++i)
        n += slots->entries[i].enabled ? 1u : 0u;
    const bool lit = (record.flags & kCharacterLit) != 0;
    // Goes on in two cases: lights are on and the record is not marked as lit, or none is on and
    // it still is. With no lights and no mark the comparison gives true and nothing is done.
    if ((n == 0) != lit) return;
    oxGfxPCShaderManager* shaders = g_GfxShaderManager;
    if (!shaders || !record.material) return;
    uint64_t spec = RecordSpec(record);
    SetSpecOption(spec, Names().characterLights, n);
    // The flag changes whether or not a shader is found, so a missing variant is not asked for
    // again on each submit.
    record.flags &= ~kCharacterLit;
    if (n > 0) {
        SetBuiltinSpecValue(spec, oxGfxSpecKeyRegistry::kUseModulateDiffuse, 1);
        SetBuiltinSpecValue(spec, oxGfxSpecKeyRegistry::kUseEmissive, 1);
        SetBuiltinSpecValue(spec, oxGfxSpecKeyRegistry::kUseSpecular, 1);
        record.flags |= kCharacterLit;
    }
    oxGfxResource* vertex = nullptr;
    oxGfxResource* pixel = nullptr;
    // When the variant cannot be had, the record keeps the shaders and bindings it was drawn with
    // before.
    if (shaders->GetShader(oxGfxHashcode(spec), &vertex, &pixel, 1, record.material->shaderName) == 0 &&
        vertex && pixel) {
        SetRecordShaders(record, vertex, pixel);
        BindRecordTextures(record);
    }
    record.characterLights = n;
    ++characterLightRebuilds_;
    ReleaseSpecKey(spec);
}

// ---- The geometry pass ----------------------------------------------------------------------------------

void oxGfxGenericPipelineDeferred::SortAlphaTested() {
    // The z column of the view matrix: its product with a centre plus viewRow_.w is the depth in
    // view space. The order goes to sortedAlpha_ and the list itself stays as it was. Whoever runs
    // this also uses depths_ and alphaSorter_ until it ends.
    const float axis[3] = {viewRow_.x, viewRow_.y, viewRow_.z};
    SortItemsByDepth(lists_[kAlphaTested].data(), static_cast<uint32_t>(lists_[kAlphaTested].size()), axis,
                     viewRow_.w, alphaSorter_, depths_, sortedAlpha_);
}

// Draws one geometry record with the shared states that Render has set. World matrix and shaders
// come first, then the constants that depend on them, and the draw comes last.
void oxGfxGenericPipelineDeferred::DrawRecord(oxGfxPCDevice& device, const oxGfxDeferredPrimitive& record) {
    oxGfxPCCachedDevice* cache = device.Cache();
    oxGfxD3DVertexShader* vertex = record.drawVertex;
    oxGfxD3DPixelShader* pixel = record.drawPixel;
    if (!cache || !vertex || !pixel || !record.source) return;
    device.SetWorld(record.world);
    const oxGfxGenericDisplayList* list = record.source->displayList;
    device.SetShaders(vertex->DeviceShader(), pixel->DeviceShader(), list ? list->declaration : nullptr);
    record.source->BindStreams(*cache);
    // A primitive with collapses draws its instance's progressive copy when one can be had; otherwise, and
    // for every other primitive, the geometry's own indices.
    const oxGfxPrimitiveDrawFunctions functions = oxGfxSelectDrawFunctions(*record.source);
    // Without an instance bindIndices is not called at all. Its success also decides which draw
    // function runs below, since indices and draw call have to come from the same source.
    const bool ownIndices =
        record.instance && functions.bindIndices(*record.source, *cache, record.instance) == kGfxOk;
    if (!ownIndices && record.geometry) record.geometry->BindIndexBuffer(cache);
    const uint32_t flags = record.material ? record.material->flags : 0;
    // Indexed by the two lowest bits of the material flags; 0 and 3 both draw the two sides.
    static const uint32_t kCull[4] = {kDfrCullNone, kDfrCullCw, kDfrCullCcw, kDfrCullNone};
    SetState(device, RenderState::CullMode, kCull[flags & 3]);
    // The top byte of the flags is the alpha reference, so 0x80000000 gives 128.
    SetState(device, RenderState::AlphaRef, flags >> 24);
    DfrApplyDrawConstants(*cache, *vertex, *pixel, record.material, frameCamera_, record.instance);
    // The palette goes into the same constant shadows as the named constants, so it has to be
    // written before the flush.
    if (record.flags & kSkinned) DfrApplyBonePalette(*cache, record.source->BoneMap(), record.instance);
    ApplyTextureBindings(device, record.textureBindings, record.textureBindingCount);
    // Up to here the constants exist in the shadows alone. Values written after this line would
    // miss the draw.
    cache->FlushShaderConstants();
    if (ownIndices)
        functions.draw(*record.source, *cache, record.instance);
    else
        record.source->Draw(*cache);
}

// Binds the height-map shader of each variant: the material's option set with specular on and the
// detail layers the variant leaves out switched off.
class oxGfxGenericPipelineDeferred::TerrainBinder final : public oxGfxHeightmapVariantBinder {
  public:
    // Holds references and no counts, which is enough because a binder lives inside one
    // DrawTerrain call.
    TerrainBinder(oxGfxGenericPipelineDeferred& pipeline, oxGfxPCDevice& device,
                  const oxGfxDeferredPrimitive& record)
        : pipeline_(pipeline), device_(device), record_(record) {}
    // Called back while the height map draws, once the variant is known. False means that shaders,
    // cache or declaration are missing and nothing has been bound for the variant.
    bool BindVariant(const oxGfxPCHeightmap&, uint32_t variant) override {
        oxGfxPCShaderManager* shaders = g_GfxShaderManager;
        oxGfxPCCachedDevice* cache = device_.Cache();
        if (!shaders || !cache || !pipeline_.terrainDeclaration_) return false;
        uint64_t spec = record_.material ? record_.material->spec : 0;
        AddRefSpecKey(spec);
        SetSpecOption(spec, Names().useSpecular, 1);
        // A set bit stands for a layer that is left out. Variant 5, binary 101, switches off the
        // options of the first and third layers and keeps the second.
        for (uint32_t layer = 0; layer < 3; ++layer)
            if ((variant >> layer) & 1)
                for (oxGfxHashcode key : Names().detailKeys[layer])
                    SetSpecOption(spec, key, 0);
        oxGfxResource* vertexResource = nullptr;
        oxGfxResource* pixelResource = nullptr;
        const bool found = shaders->GetShader(oxGfxHashcode(spec), &vertexResource, &pixelResource, 1,
                                              Names().heightmap) == 0;
        ReleaseSpecKey(spec);
        auto* vertex = found ? dynamic_cast<oxGfxD3DVertexShader*>(vertexResource) : nullptr;
        auto* pixel = found ? dynamic_cast<oxGfxD3DPixelShader*>(pixelResource) : nullptr;
        if (!vertex || !pixel) {
            // The report is made once per shader name, although this point may be reached in each
            // frame.
            pipeline_.ReportUnbuildable(Names().heightmap);
            return false;
        }
        device_.SetShaders(vertex->DeviceShader(), pixel->DeviceShader(),
                           pipeline_.terrainDeclaration_->declaration);
        DfrApplyDrawConstants(*cache, *vertex, *pixel, record_.material, pipeline_.frameCamera_,
                              record_.instance);
        BindMaterialTextures(*pixel);
        cache->FlushShaderConstants();
        return true;
    }

  private:
    // The material's textures reach the variant's samplers by name (the colour map, the detail layers'
    // maps, with the addressing the height map's load gave them). Variants differ in their samplers, so
    // the array is built for the variant bound and given back once its textures are on the device.
    void BindMaterialTextures(const oxGfxD3DPixelShader& pixel) {
        oxGfxConstantManager* manager = g_GfxConstantManager;
        if (!manager || !record_.material) return;
        oxGfxPCTexture* fallback = g_GfxTextureManager ? g_GfxTextureManager->MissingTexture() : nullptr;
        uint32_t count = 0;
        // No earlier array is passed in, so the one returned belongs to this call and is freed
        // below.
        oxGfxTextureBinding* bindings = BuildMaterialTextureBindings(
            *manager, pixel.SamplerTable(), *record_.material, nullptr, 0, fallback, &count);
        ApplyTextureBindings(device_, bindings, count);
        manager->FreeTextureBindings(count, bindings);
    }

    oxGfxGenericPipelineDeferred& pipeline_;
    oxGfxPCDevice& device_;
    const oxGfxDeferredPrimitive& record_;
};

// Draws one height map under the manager's lock, with visible blocks marked first and shaders
// bound per variant by TerrainBinder.
void oxGfxGenericPipelineDeferred::DrawTerrain(oxGfxPCDevice& device, oxGfxViewContext& context,
                                               const oxGfxDeferredPrimitive& record) {
    oxGfxPCCachedDevice* cache = device.Cache();
    oxGfxHeightmapManager* manager = g_GfxHeightmapManager;
    if (!cache || !manager || !record.heightmap) return;
    // Set before the binder is called back, because the constants it applies read the world
    // matrix.
    device.SetWorld(record.world);
    const uint32_t flags = record.material ? record.material->flags : 0;
    static const uint32_t kCull[4] = {kDfrCullNone, kDfrCullCw, kDfrCullCcw, kDfrCullNone};
    SetState(device, RenderState::CullMode, kCull[flags & 3]);
    SetState(device, RenderState::AlphaRef, flags >> 24);
    TerrainBinder binder(*this, device, record);
    {
        // A bank that lets its height map go takes it out of the manager first, under this lock: a height
        // map still a member is alive for the whole draw.
        std::lock_guard<std::recursive_mutex> hold(manager->DrawLock());
        const std::vector<oxGfxPCHeightmap*> members = manager->Members();
        // The pointer is compared and not followed, so this works for a height map that is already
        // gone.
        if (std::find(members.begin(), members.end(), record.heightmap) == members.end()) return;
        bool planes = false;
        float frustum[6][4];
        for (uint32_t i = 0; i < 6; ++i) {
            const Vec4& p = context.frustumPlanes[i];
            frustum[i][0] = p.x, frustum[i][1] = p.y, frustum[i][2] = p.z, frustum[i][3] = p.w;
            // If all six planes have a zero normal, the context brings no frustum, and each block
            // is drawn.
            planes |= p.x != 0 || p.y != 0 || p.z != 0;
        }
        if (planes) {
            // The block test receives the translation alone; rotation and scale of the world
            // matrix do not enter into it.
            const float translation[3] = {record.world.r[3].x, record.world.r[3].y, record.world.r[3].z};
            record.heightmap->MarkVisibleBlocks(frustum, translation);
        } else {
            record.heightmap->MarkAllBlocks();
        }
        record.heightmap->Draw(0, &binder);
    }
    // The height map bound its buffers on the device itself: the cache forgets what it thought was bound.
    cache->SetIndicesCached(nullptr);
    cache->SetStreamSourceCached(0, nullptr, 0, 0);
}

// Remembers the low 32 bits of the names already reported, so a broken shader gives one log line
// and not one per draw.
void oxGfxGenericPipelineDeferred::ReportUnbuildable(oxGfxHashcode name) {
    const uint32_t low = static_cast<uint32_t>(name.value);
    if (std::find(unbuildableReported_.begin(), unbuildableReported_.end(), low) !=
        unbuildableReported_.end())
        return;
    unbuildableReported_.push_back(low);
    oxGfxLogPrintf(kGfxLogError, "oxGfxGenericPipelineDeferred - shader %016llX cannot be built, not drawn",
                   static_cast<unsigned long long>(name.value));
}

// Runs the whole frame between PreRender and PostRender: G-buffer, decals and other children, sky,
// lighting, queries and the smaller position maps. Each list is emptied after its draw, so what is
// submitted counts for one frame. Without a device cache it returns 1 and leaves the lists alone.
uint32_t oxGfxGenericPipelineDeferred::Render(oxGfxViewContext& context) {
    ZORVA_ASSERT_RENDER_THREAD();
    oxGfxPCDevice* device = Device();
    oxGfxPCCachedDevice* cache = device ? device->Cache() : nullptr;
    if (!cache) return 1;
    // Copied once, so the lighting and the query pass agree even if the mode is changed during the
    // frame.
    frameLightMode_ = lightMode;
    // Has to be read before the G-buffer is bound, because the lighting writes into this target.
    compat::gfx::ISurface* colourTarget = cache->CachedRenderTarget(0);
    // The frame statistics keep how many records the frame draws.
    size_t records = 0;
    for (const std::vector<oxGfxDeferredPrimitive*>& list : lists_)
        records += list.size();
    device->deferredCounts[device->frameSlot] = static_cast<uint32_t>(records);

    // Slot 0 keeps its old target when the G-buffer has none, since Direct3D 9 does not accept an
    // empty first target. The other slots may be null.
    if (TargetSurface(gbuffer_[0])) cache->SetRenderTargetCached(0, gbuffer_[0]->Surface());
    for (uint32_t i = 1; i < 4; ++i)
        cache->SetRenderTargetCached(i, TargetSurface(gbuffer_[i]));
    // Comes after the targets are bound, because setting target 0 in Direct3D 9 resets the
    // viewport to the whole surface.
    device->ApplyViewport({context.viewport.x, context.viewport.y, context.viewport.width,
                           context.viewport.height, context.viewport.minZ, context.viewport.maxZ});

    frameCamera_ = context.camera;
    volumeConstants_.SetCamera(context.camera);
    // The transforms the draws' named constants read: the frame camera's on this device.
    oxGfxConstantManager::SetRenderContext(device);
    if (context.camera) {
        device->SetView(context.camera->view);
        device->SetProjection(context.camera->projection);
    }
    if (context.camera) {
        const Mat44& view = context.camera->view;
        // Has to be in place before the sort job is posted, since the worker reads it.
        viewRow_ = {view.r[0].z, view.r[1].z, view.r[2].z, view.r[3].z};
    }
    bool posted = false;
    if (!lists_[kAlphaTested].empty()) {
        // The worker sorts while this thread draws opaque records and terrain. If the job cannot
        // be posted, the sort is done here at once, and posted stays false so that nobody waits
        // for it.
        if (job_ && framework_ && framework_->PostJob(job_)) {
            posted = true;
            ++jobsPosted_;
        } else {
            SortAlphaTested();
        }
    }

    // The frame's own clear (colour for the 3-D scene) with depth and stencil always: the G-buffer
    // starts empty, or the last frame's normals and positions show where nothing is drawn.
    device->Clear(context.clearFlags | 2, 0, context.clearDepth, context.clearStencil);
    SetState(*device, RenderState::ZEnable, 1);
    SetState(*device, RenderState::ZWriteEnable, 1);
    SetState(*device, RenderState::FillMode, kDfrFillSolid);
    SetState(*device, RenderState::AlphaBlendEnable, 0);
    SetState(*device, RenderState::AlphaTestEnable, 0);

    std::vector<oxGfxDeferredPrimitive*>& opaque = lists_[kOpaque];
    if (!opaque.empty()) {
        // The sort gives indices into the keys, which are also indices into the opaque list
        // because Submit fills both together.
        oxGfxRadixSortKeys(opaqueKeys_.data(), static_cast<uint32_t>(opaqueKeys_.size()), order_, scratch_);
        for (uint32_t index : order_)
            DrawRecord(*device, *opaque[index]);
    }
    // Emptied along with the list, so that next frame's indices start at 0 in both.
    opaqueKeys_.clear();
    opaque.clear();

    for (oxGfxDeferredPrimitive* record : lists_[kTerrain])
        DrawTerrain(*device, context, *record);
    lists_[kTerrain].clear();

    if (!lists_[kAlphaTested].empty()) {
        SetState(*device, RenderState::AlphaTestEnable, 0);
        SetState(*device, RenderState::AlphaFunc, kDfrCmpGreaterEqual);
        // The sorted items may be read only after this wait, and the list may be cleared only
        // after it too, since the worker reads it.
        if (posted) {
            ThreadPoolWaitAll(1, &job_);
            ++jobsWaited_;
        }
        for (const oxGfxDepthSortedItem& sorted : sortedAlpha_)
            DrawRecord(*device, *static_cast<oxGfxDeferredPrimitive*>(sorted.item));
        lists_[kAlphaTested].clear();
    }

    SetState(*device, RenderState::AlphaTestEnable, 0);
    for (oxGfxSubPipeline* child : children) {
        // Each child gets its own copy of the context, so its changes do not reach the next child
        // or the lighting. The G-buffer is still bound, which the decals depend on.
        oxGfxViewContext copy = context;
        copy.pipeline = this;
        child->Render(copy);
    }

    if (!lists_[kSky].empty()) {
        SetState(*device, RenderState::ZEnable, 1);
        // The sky is tested against the depth already drawn but leaves none of its own.
        SetState(*device, RenderState::ZWriteEnable, 0);
        SetState(*device, RenderState::AlphaTestEnable, 0);
        SetState(*device, RenderState::FillMode, kDfrFillSolid);
        SetState(*device, RenderState::StencilEnable, 1);
        SetState(*device, RenderState::StencilFunc, kDfrCmpAlways);
        // Visible sky pixels receive this value. The directional quads draw where the stencil is
        // 0, so a nonzero mark keeps them off the sky.
        SetState(*device, RenderState::StencilRef, kSkyStencil);
        SetState(*device, RenderState::StencilPass, kDfrOpReplace);
        SetState(*device, RenderState::StencilFail, kDfrOpKeep);
        SetState(*device, RenderState::StencilZFail, kDfrOpKeep);
        for (oxGfxDeferredPrimitive* record : lists_[kSky])
            DrawRecord(*device, *record);
        SetState(*device, RenderState::StencilEnable, 0);
        lists_[kSky].clear();
    }

    LightingPass(*device, context, colourTarget);
    // Has to run before the down-sampling, which unbinds the depth surface that the queries test
    // against.
    QueryPass(*device, context);

    // The order matters: the second call reads the map that the first one has just written.
    DownSample(*device, positionMaps_[0], positionMaps_[1]);
    DownSample(*device, positionMaps_[1], positionMaps_[2]);

    // Leaves the first G-buffer target bound for whatever follows, in place of the small position
    // map.
    if (TargetSurface(gbuffer_[0])) cache->SetRenderTargetCached(0, gbuffer_[0]->Surface());
    for (uint32_t i = 1; i < 4; ++i)
        cache->SetRenderTargetCached(i, nullptr);
    // The frame is cleared: the pipelines after this one draw over it.
    context.clearFlags = 0;
    return 0;
}

// Draws the source map onto a smaller target with the shared quad. It relies on Init having made
// the quad, and it returns without drawing when a shader, the source or the target's surface is
// missing.
void oxGfxGenericPipelineDeferred::DownSample(oxGfxPCDevice& device, oxGfxPCRenderTarget* source,
                                              oxGfxPCRenderTarget* target) {
    oxGfxPCShaderManager* shaders = g_GfxShaderManager;
    oxGfxPCCachedDevice* cache = device.Cache();
    if (!shaders || !cache || !source || !source->Texture()) return;
    oxGfxResource* vertexResource = nullptr;
    oxGfxResource* pixelResource = nullptr;
    if (shaders->GetShader(oxGfxHashcode(0), &vertexResource, &pixelResource, 1, Names().halfPosition) != 0)
        return;
    auto* vertex = dynamic_cast<oxGfxD3DVertexShader*>(vertexResource);
    auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(pixelResource);
    if (!vertex || !pixel) return;
    device.SetShaders(vertex->DeviceShader(), pixel->DeviceShader(), quadDeclaration_->declaration);
    if (SetSingleRenderTarget(device, target) != 0) return;
    const oxGfxPCTexture* texture = source->Texture();
    const float ws = static_cast<float>(texture->width), hs = static_cast<float>(texture->height);
    // Half a texel of the source, not of the target: for a source 1280 wide, dx is 0.000390625.
    const float dx = 0.5f / ws, dy = 0.5f / hs;
    if (const oxGfxSamplerTable* samplers = pixel->SamplerTable()) {
        if (const oxGfxSamplerTable::Entry* entry = samplers->FindSampler(Names().sourceSampler);
            entry != oxGfxSamplerTable::EmptyBinding()) {
            device.SetTexture(entry->stage, texture->DeviceTexture());
            device.SetSamplerFilter(entry->stage, 1, 1, 0);
            device.SetSamplerAddress(entry->stage, 2, 2, 0);
        }
    }
    // Offered to both shaders, since either may declare the constant; a shader that does not is
    // skipped.
    const float uvOffset[4] = {dx, dy, 0.0f, 1.0f};
    if (const oxGfxConstantTable* table = vertex->ConstantTable())
        if (const auto* entry = table->Find(Names().uvOffset))
            cache->SetVertexShaderConstants(entry->firstRegister, uvOffset, 1);
    if (const oxGfxConstantTable* table = pixel->ConstantTable())
        if (const auto* entry = table->Find(Names().uvOffset))
            cache->SetPixelShaderConstants(entry->firstRegister, uvOffset, 1);
    // The passes before this one leave their own blend, depth, stencil and scissor states, so each
    // one that could suppress pixels is switched off here.
    SetState(device, RenderState::AlphaTestEnable, 0);
    SetState(device, RenderState::AlphaBlendEnable, 0);
    SetState(device, RenderState::ZEnable, 0);
    SetState(device, RenderState::ZWriteEnable, 0);
    SetState(device, RenderState::StencilEnable, 0);
    SetState(device, RenderState::ScissorTestEnable, 0);
    SetState(device, RenderState::CullMode, kDfrCullNone);
    // Four points, two to a register, lying diagonally around the position. Neighbouring points
    // are one source texel apart, so together they cover a block of two by two texels.
    const float offsets[8] = {-dx, dy, dx, dy, -dx, -dy, dx, -dy};
    if (const oxGfxConstantTable* table = pixel->ConstantTable())
        if (const auto* entry = table->Find(Names().samplingOffsets))
            cache->SetPixelShaderConstants(entry->firstRegister, offsets, 2);
    cache->SetIndicesCached(quadIndices_->DeviceBuffer());
    cache->SetStreamSourceCached(0, quadVertices_->DeviceBuffer(), 0, kDfrQuadVertexBytes);
    device.SetWorld(kMat44Identity);
    cache->FlushShaderConstants();
    device.DrawIndexedPrimitive(kGfxPrimTriangleList, 0, 0, 4, 0, 2);
}

// ---- The lighting pass ----------------------------------------------------------------------------------

uint32_t oxGfxGenericPipelineDeferred::AddLight(void* light) {
    // The pointer has to come from an oxGfxResource pointer, because the cast back from void does
    // not adjust it.
    auto* l = dynamic_cast<oxGfxLight*>(static_cast<oxGfxResource*>(light));
    // Lights of class 1 are not kept here at all; the classes that remain are handled by the
    // comparison and by DrawsLocalLight.
    if (!l || (l->flags & 3) == 1) return 0;
    // Adding a light twice leaves its first entry alone, with its cached keys and its query.
    lights_.try_emplace(l);
    return 0;
}

// Gives back both cached keys and the light's query before the entry goes. The query was made for
// this very light and must not stay in the list without it.
uint32_t oxGfxGenericPipelineDeferred::RemoveLight(void* light) {
    auto* l = dynamic_cast<oxGfxLight*>(static_cast<oxGfxResource*>(light));
    if (!l) return 0;
    auto found = lights_.find(l);
    if (found == lights_.end()) return 0;
    for (uint64_t& spec : found->second.specs)
        ReleaseSpecKey(spec);
    DropQuery(found->second.queryId);
    lights_.erase(found);
    return 0;
}

// Entries hold ids and not pointers because the meta pipeline ages the queries. An id whose query
// is gone gives null, as does 0, and QueryPass then makes a new one.
oxGfxLightVolumeQuery* oxGfxGenericPipelineDeferred::FindQuery(uint32_t id) const {
    if (!queries_ || id == 0) return nullptr;
    for (oxGfxOcclusionQuery* query : queries_->queries)
        if (query->id == id) return static_cast<oxGfxLightVolumeQuery*>(query);  // only ours are in the list
    return nullptr;
}

void oxGfxGenericPipelineDeferred::DropQuery(uint32_t id) {
    if (!queries_ || id == 0) return;
    std::vector<oxGfxOcclusionQuery*>& list = queries_->queries;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->id != id) continue;
        (*it)->Release();
        delete *it;
        list.erase(it);
        // Ids are unique in the list, and the iterator is no longer valid after the erase, so the
        // search ends here.
        return;
    }
}

// False means that no answer exists yet, which is different from true with 0 samples, a light
// whose volume was hidden. The output is left untouched on false.
bool oxGfxGenericPipelineDeferred::LightVisibleSamples(const oxGfxLight* light, uint32_t& samples) const {
    auto found = lights_.find(const_cast<oxGfxLight*>(light));
    if (found == lights_.end()) return false;
    const oxGfxLightVolumeQuery* query = FindQuery(found->second.queryId);
    if (!query || !query->Answered()) return false;
    samples = query->Samples();
    return true;
}

// Used by the lighting loop and by QueryPass alike, so queries are issued for the same lights that
// are drawn.
bool oxGfxGenericPipelineDeferred::DrawsLocalLight(const oxGfxLight& light) {
    // A directional light of a later class has no volume to mark.
    if (!(light.flags & kDfrLightDeferred) || light.Type() == kGfxDirectionalLightType) return false;
    // Class 2 lights do nothing but darken by their shadow, so one that casts no shadow at the
    // moment has nothing to draw.
    return !((light.flags & 3) == 2 && !(light.CurrentFlags() & kDfrLightCastsShadows));
}

// Collects answers from earlier frames, then issues new queries for the local lights. It does not
// wait for the device: a light whose query is still pending sits this frame out.
void oxGfxGenericPipelineDeferred::QueryPass(oxGfxPCDevice& device, const oxGfxViewContext& context) {
    if (!queries_ || !volumesReady_) return;
    // Answers come in whenever the device has them, also for lights no longer drawn.
    for (oxGfxOcclusionQuery* query : queries_->queries) {
        auto* light = static_cast<oxGfxLightVolumeQuery*>(query);
        if (light->Poll()) {
            ++queriesAnswered_;
            if (light->Samples() != 0) ++queriesSeen_;
        }
        // Marked as unused first. Queries of lights drawn this frame are set back to 1 below, so
        // the remaining ones can grow old.
        query->state = 0;
    }
    // In these modes the lighting pass draws no lights, so no new queries are issued; the answers
    // above were still collected.
    if (frameLightMode_ >= 3) return;
    std::vector<oxGfxLightVolumeQuery*> issue;
    for (auto& [light, entry] : lights_) {
        if (!DrawsLocalLight(*light)) continue;
        oxGfxLightVolumeQuery* query = FindQuery(entry.queryId);
        if (!query) {
            query = new oxGfxLightVolumeQuery(volumes_, *light);
            query->id = nextQueryId_++;
            // When the counter wraps, 0 is left out, because it stands for a light without a
            // query.
            if (nextQueryId_ == 0) nextQueryId_ = 1;
            query->ageLimit = kDfrQueryAgeLimit;
            // Stamped with the current frame, so that its age is counted from now on.
            query->stampedFrame = owner ? owner->FrameCounter() : 0;
            queries_->queries.push_back(query);
            entry.queryId = query->id;
        }
        query->state = 1;
        // Issued again only once its last answer is in.
        if (!query->Pending()) issue.push_back(query);
    }
    if (issue.empty()) return;
    // Drawing the volumes changes the world matrix, so it is kept here and set again at the end.
    const Mat44 world = device.GetWorld();
    compat::gfx::ISurface* depth = nullptr;
    // The device hands out the surface with a reference, which is released after the pass.
    if (device.Cache()->GetDepthStencilSurface(&depth) != compat::gfx::kOk) depth = nullptr;
    device.BeginQueryPass(depth, {context.viewport.x, context.viewport.y, context.viewport.width,
                                  context.viewport.height, context.viewport.minZ, context.viewport.maxZ});
    SetState(device, RenderState::ZFunc, kDfrCmpLessEqual);
    SetState(device, RenderState::CullMode, kDfrCullNone);
    for (oxGfxLightVolumeQuery* query : issue) {
        query->SetParameters(&volumeConstants_);
        query->Begin(device);
        query->Draw(device);
        query->End(device);
        // Just the queries that are really under way after End are counted, so the totals do not
        // include failed ones.
        if (query->Pending()) {
            ++queries_->issued;
            ++queriesIssued_;
        }
    }
    device.EndQueryPass();
    if (depth) depth->Release();
    device.SetWorld(world);
}

// Starts from the light type's base key and unpacks the option word into it. For 0x807 this sets
// the shadow-map type to 1, the shadow type to 3 and the projective option to 1. The caller
// receives a reference to the key.
uint64_t oxGfxGenericPipelineDeferred::BuildLightSpec(const oxGfxLight& light, uint32_t word) {
    // Types beyond 6 share the last base key, as Init makes seven.
    const uint32_t type = std::min<uint32_t>(light.GetLightType(), 6);
    uint64_t spec = lightTypeSpecs_[type];
    AddRefSpecKey(spec);
    SetBuiltinSpecValue(spec, oxGfxSpecKeyRegistry::kShadowmapTextureType, word & 1);
    SetSpecOption(spec, IndexedOption(5, 0), (word >> 1) & 0x3FF);
    SetSpecOption(spec, IndexedOption(6, 0), (word >> 11) & 1);
    SetSpecOption(spec, IndexedOption(2, 0), (word >> 12) & 1);
    SetSpecOption(spec, IndexedOption(1, 0), (word >> 13) & 1);
    SetSpecOption(spec, Names().attenuateNormal, (word >> 16) & 1);
    SetSpecOption(spec, Names().generateTexcoords, 0);
    SetSpecOption(spec, Names().infinitePlane, 0);
    return spec;
}

// Remembers the keys of two option words per light, so one that alternates between shadowed and
// unshadowed builds each key once. A third word replaces the entry that is not current. The caller
// gets a reference of its own and has to release it.
uint64_t oxGfxGenericPipelineDeferred::CachedSpec(oxGfxLight& light, DeferredLight& entry, uint32_t word) {
    if (entry.optionWords[entry.current] != word) {
        if (entry.optionWords[entry.current ^ 1] == word) {
            entry.current ^= 1;
        } else {
            entry.current ^= 1;
            ReleaseSpecKey(entry.specs[entry.current]);
            entry.optionWords[entry.current] = word;
            entry.specs[entry.current] = BuildLightSpec(light, word);
            ++entry.builds;
        }
    }
    // With its own reference the caller can set further options, as DrawDirectionalPair does for a
    // second light, while the cached key stays as it is.
    AddRefSpecKey(entry.specs[entry.current]);
    return entry.specs[entry.current];
}

// Gathers the frame's directional lights and hands back the place where the local ones begin.
void oxGfxGenericPipelineDeferred::CollectDirectionalLights(LightMap::iterator& localStart) {
    directional_.clear();
    auto it = lights_.begin();
    // The loop walks on past the maximum, leaving out the surplus lights, because localStart has
    // to point behind the last directional light of this first run.
    for (; it != lights_.end() && it->first->Type() == kGfxDirectionalLightType; ++it)
        if (directional_.size() < kMaxDirectionalLights && (it->first->flags & kDfrLightDeferred))
            directional_.push_back(it->first);
    localStart = it;
    // The main light is the first shadow caster from the second collected light on (the first light
    // stays main when none follows); it goes first. The choice is the render thread's own for this
    // frame: the lights' flag words, which the game side writes too, stay as they are.
    for (size_t i = 1; i < directional_.size(); ++i) {
        if (directional_[i]->CurrentFlags() & kDfrLightCastsShadows) {
            std::swap(directional_[0], directional_[i]);
            break;
        }
    }
}

// The states for a quad that lights a marked volume: it draws where the stencil is 1 and takes the
// mark away as it goes, so the next light starts without it. Depth is not compared, since the quad
// has no meaningful depth.
void oxGfxGenericPipelineDeferred::ApplyLightQuadStates(oxGfxPCDevice& device) {
    SetState(device, RenderState::StencilEnable, 1);
    SetState(device, RenderState::TwoSidedStencilMode, 0);
    SetState(device, RenderState::StencilFunc, kDfrCmpEqual);
    SetState(device, RenderState::StencilRef, 1);
    SetState(device, RenderState::StencilFail, kDfrOpKeep);
    SetState(device, RenderState::StencilPass, kDfrOpDecr);
    SetState(device, RenderState::ZEnable, 1);
    SetState(device, RenderState::ZFunc, kDfrCmpAlways);
}

// Draws the quad with the named shader and the given options. The caller keeps its reference to
// the key and has to set the targets, the blend and stencil states and the quad's lights
// beforehand. False means that nothing was drawn.
bool oxGfxGenericPipelineDeferred::DrawFullScreen(oxGfxHashcode name, uint64_t spec) {
    oxGfxPCDevice* device = Device();
    oxGfxPCShaderManager* shaders = g_GfxShaderManager;
    oxGfxPCCachedDevice* cache = device ? device->Cache() : nullptr;
    if (!shaders || !cache || !quadVertices_ || !quadIndices_ || !quadDeclaration_) return false;
    oxGfxResource* vertexResource = nullptr;
    oxGfxResource* pixelResource = nullptr;
    auto* vertex = shaders->GetShader(oxGfxHashcode(spec), &vertexResource, &pixelResource, 1, name) == 0
                       ? dynamic_cast<oxGfxD3DVertexShader*>(vertexResource)
                       : nullptr;
    // If the lookup failed, pixelResource may still be null; the cast then gives null and the test
    // below catches it.
    auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(pixelResource);
    if (!vertex || !pixel) {
        // Drawing with whatever was bound before would light the frame with a stranger's shaders.
        const uint32_t low = static_cast<uint32_t>(name.value);
        if (std::find(unbuildableReported_.begin(), unbuildableReported_.end(), low) ==
            unbuildableReported_.end()) {
            unbuildableReported_.push_back(low);
            oxGfxLogPrintf(kGfxLogError,
                           "oxGfxGenericPipelineDeferred - shader %016llX cannot be built, not drawn",
                           static_cast<unsigned long long>(name.value));
        }
        return false;
    }
    device->SetShaders(vertex->DeviceShader(), pixel->DeviceShader(), quadDeclaration_->declaration);
    // The G-buffer through the internal material: its samplers named after the targets.
    BindInternalTextures(*device, pixel->SamplerTable());
    // The first light's shadow map at the shadowed variants' sampler.
    if (const oxGfxSamplerTable* samplers = pixel->SamplerTable()) {
        const oxGfxShadowManager* shadows = g_GfxShadowManager;
        // Just the first light's shadow map is bound, so in a pair the shadow caster has to be
        // first. For the finalize quad the light count is 0 and no map is looked up.
        const oxGfxShadow* shadow =
            shadows && quadLightCount_ > 0 ? shadows->FrameShadow(quadLights_[0]) : nullptr;
        const oxGfxSamplerTable::Entry* entry = samplers->FindSampler(Names().shadowMap);
        if (entry != oxGfxSamplerTable::EmptyBinding() && shadow) {
            device->SetTexture(entry->stage, shadow->map->texture);
            device->ApplySamplerWord(entry->stage, oxGfxShadowMapSamplerWord(shadows->MapFormat()));
        }
    }
    cache->SetIndicesCached(quadIndices_->DeviceBuffer());
    cache->SetStreamSourceCached(0, quadVertices_->DeviceBuffer(), 0, kDfrQuadVertexBytes);
    // The corners are already in clip space, so a world matrix left from an earlier draw must not
    // move them.
    device->SetWorld(kMat44Identity);
    DfrApplyDrawConstants(*cache, *vertex, *pixel, material_, frameCamera_, nullptr, quadLights_,
                          quadLightCount_);
    cache->FlushShaderConstants();
    device->DrawIndexedPrimitive(kGfxPrimTriangleList, 0, 0, 4, 0, 2);
    return true;
}

// Lights the frame with one or two directional lights in a single quad; b may be null. The key
// starts as the first light's and is extended for the second.
void oxGfxGenericPipelineDeferred::DrawDirectionalPair(oxGfxPCDevice& device, oxGfxLight* a, oxGfxLight* b) {
    ApplyLightQuadStates(device);
    // Changes the shared quad states: directional light falls where the stencil is 0, and the
    // value is kept so that the following pairs meet the same pixels.
    SetState(device, RenderState::StencilFunc, kDfrCmpEqual);
    SetState(device, RenderState::StencilRef, 0);
    SetState(device, RenderState::StencilPass, kDfrOpKeep);
    SetState(device, RenderState::StencilFail, kDfrOpKeep);
    const bool mainLight = a == directional_.front();
    uint32_t flags = a->CurrentFlags();
    if (!mainLight) flags &= ~kDfrLightCastsShadows;  // only the main light casts shadows this frame
    uint64_t spec = CachedSpec(*a, lights_[a], DfrLightOptionWord(*a, flags, false));
    if (b) {
        // The second light's options use index 1 of each family. It has no shadow option, so it is
        // lit without one. For a single light the base key's count of 1 stands.
        SetSpecOption(spec, IndexedOption(4, 1), std::min<uint32_t>(b->GetLightType(), 6));
        SetSpecOption(spec, IndexedOption(2, 1), (b->flags >> 14) & 1);
        SetSpecOption(spec, IndexedOption(1, 1), (b->flags >> 13) & 1);
        SetSpecOption(spec, Names().numLights, 2);
    }
    quadLights_[0] = a;
    quadLights_[1] = b;
    quadLightCount_ = b ? 2 : 1;
    DrawFullScreen(Names().lightNormalMap, spec);
    // Set back to 0, or the next finalize quad would be given these lights and their shadow map.
    quadLightCount_ = 0;
    ReleaseSpecKey(spec);
}

// Lights the pixels inside one local light's volume. The volume is marked first, and the blend and
// stencil states are set after that, because the marking draws with states of its own.
void oxGfxGenericPipelineDeferred::DrawLocalLight(oxGfxPCDevice& device, oxGfxLight& light,
                                                  DeferredLight& entry) {
    // Without its mark the light's quad meets no pixel of stencil 1 and lights nothing.
    if (volumesReady_) MarkLightVolume(volumes_, light, &volumeConstants_);
    const bool shadowOnly = (light.flags & 3) == 2;
    // A shadow-only light scales the target by 1 minus the source: 0.8 under a source of 0.25
    // becomes 0.6. Other lights are added to it.
    SetState(device, RenderState::SrcBlend, shadowOnly ? kDfrBlendZero : kDfrBlendOne);
    SetState(device, RenderState::DestBlend, shadowOnly ? kDfrBlendInvSrcColor : kDfrBlendOne);
    SetState(device, RenderState::BlendOp, kDfrBlendOpAdd);
    ApplyLightQuadStates(device);
    // A spot light counts as projective when it has something in extra; this selects another
    // shader variant.
    const bool projective = light.Type() == kGfxSpotLightType && light.extra != nullptr;
    uint64_t spec = CachedSpec(light, entry, DfrLightOptionWord(light, light.CurrentFlags(), projective));
    quadLights_[0] = &light;
    quadLightCount_ = 1;
    DrawFullScreen(shadowOnly ? Names().shadowOnly : Names().lightNormalMap, spec);
    quadLightCount_ = 0;
    ReleaseSpecKey(spec);
}

// Composes the image in the target that was bound before the G-buffer: the finalize quad, then
// pairs of directional lights, then each local light within its scissor rectangle. Depth is tested
// but not written, so it stays usable for the passes that follow.
void oxGfxGenericPipelineDeferred::LightingPass(oxGfxPCDevice& device, oxGfxViewContext& context,
                                                void* colourTarget) {
    oxGfxPCCachedDevice* cache = device.Cache();
    cache->SetRenderTargetCached(0, static_cast<compat::gfx::ISurface*>(colourTarget));
    for (uint32_t i = 1; i < 4; ++i)
        cache->SetRenderTargetCached(i, nullptr);
    device.Clear(0, 0, 0.0f, 0);
    // The half-texel terms follow the frame's size, which changes with the back buffer's.
    if (!quadWritten_ || quadWidth_ != context.viewport.width || quadHeight_ != context.viewport.height)
        WriteQuadVertices(context.viewport.width, context.viewport.height);

    SetState(device, RenderState::ZWriteEnable, 0);
    SetState(device, RenderState::FillMode, kDfrFillSolid);
    SetState(device, RenderState::CullMode, kDfrCullNone);
    SetState(device, RenderState::AlphaTestEnable, 0);
    // Blending is off for the finalize quad, which has to replace the old contents; the lights
    // after it add to its result.
    SetState(device, RenderState::AlphaBlendEnable, 0);
    SetState(device, RenderState::SeparateAlphaBlendEnable, 0);
    SetState(device, RenderState::SrcBlend, kDfrBlendOne);
    SetState(device, RenderState::DestBlend, kDfrBlendOne);
    SetState(device, RenderState::BlendOp, kDfrBlendOpAdd);

    LightMap::iterator local;
    CollectDirectionalLights(local);

    // Without the stencil test the finalize quad covers the sky as well, which the directional
    // quads leave out.
    SetState(device, RenderState::StencilEnable, 0);
    DrawFullScreen(Names().finalize, 0);
    localDrawn_ = 0;
    if (frameLightMode_ >= 3) return;

    SetState(device, RenderState::ZEnable, 1);
    SetState(device, RenderState::ZFunc, kDfrCmpAlways);
    SetState(device, RenderState::AlphaBlendEnable, 1);
    SetState(device, RenderState::SrcBlend, kDfrBlendOne);
    SetState(device, RenderState::DestBlend, kDfrBlendOne);
    SetState(device, RenderState::BlendOp, kDfrBlendOpAdd);
    device.SetScissorTest(false);
    // Five lights make three quads: 0 with 1, 2 with 3, and 4 alone.
    for (size_t i = 0; i < directional_.size(); i += 2)
        DrawDirectionalPair(device, directional_[i],
                            i + 1 < directional_.size() ? directional_[i + 1] : nullptr);

    device.SetScissorTest(true);
    // No directional quad has set the stencil states in this case. The sky pass leaves replace as
    // its pass operation, so neutral values are set before the first volume is marked.
    if (directional_.empty()) {
        SetState(device, RenderState::StencilZFail, kDfrOpKeep);
        SetState(device, RenderState::StencilPass, kDfrOpKeep);
        SetState(device, RenderState::StencilFunc, kDfrCmpAlways);
    }
    // Continues behind the directional lights. Directional lights of a later class can still turn
    // up here and are refused by DrawsLocalLight.
    for (; local != lights_.end(); ++local) {
        oxGfxLight& light = *local->first;
        if (!DrawsLocalLight(light)) continue;
        // The whole screen, which is also what remains when the context has no camera.
        float rect[4] = {-1, -1, 1, 1};
        if (context.camera) light.GetScreenRect(*context.camera, rect);
        // Set before the light is drawn, so it limits the marking as well as the quad.
        device.SetScissorFromNormalized(rect[0], rect[1], rect[2], rect[3]);
        DrawLocalLight(device, light, local->second);
        ++localDrawn_;
    }
    // Ends the scissor and stencil tests and restores the usual depth comparison, so that later
    // draws are not cut to the last light's rectangle.
    device.SetScissorTest(false);
    SetState(device, RenderState::StencilEnable, 0);
    SetState(device, RenderState::ZEnable, 1);
    SetState(device, RenderState::ZFunc, kDfrCmpLessEqual);
}
