/*
 * Draws geometry with forward lighting in several passes: a base pass for what a material shows
 * without lights, and passes that add up the lights touching it. AddPrimitive turns a primitive
 * into a pooled record with its own material copy, shader pairs and resolved textures. Each frame
 * Submit culls and queues records; Render then gathers the active lights, orders the queue and
 * takes each geometry record through DrawRecord, DrawSides and DrawPass. The light being drawn is
 * shared through currentLight_ and drawContext_, so it must be set before the pass that reads it.
 */
#include "engine/render/pipelines/multipass.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "engine/platform/containers/poolregistry.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/device/renderstates.h"
#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/library/shadow.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/deferred/deferred.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/light.h"
#include "engine/render/scene/progressivemesh.h"
#include "engine/render/scene/sceneitems.h"

namespace {

// Material state word fields.
constexpr uint32_t kMultipassBlending = 1u << 19;
// A blended material with this bit is still sorted by distance, but by itself and not together
// with the other parts of its instance.
constexpr uint32_t kMultipassUnsortedBlend = 1u << 22;
// The blend factors are four-bit fields: flags of 0x650 give a source factor of 5 here and a
// destination factor of 6 below.
constexpr uint32_t MultipassSrcBlend(uint32_t flags) {
    return (flags >> 4) & 0xF;
}
constexpr uint32_t MultipassDestBlend(uint32_t flags) {
    return (flags >> 8) & 0xF;
}
// Light flags word: bits 0-1 clear and bit 10 set for a light that takes part.
constexpr uint32_t kMultipassLightActive = 1u << 10;

struct MultipassPassEntry {
    bool shadowed;  // modifies the shadowed option set rather than the plain one
    uint32_t lightType;
    uint32_t projective;
};
// The position in this table is the pass number that oxGfxMultipassPassIndex returns, so the two
// must change together. The base pass has to stay first, because BuildPasses strips the base-only
// options from both option sets once it is built. Each row gives all its values, since an option
// set keeps what an earlier row wrote.
constexpr MultipassPassEntry kMultipassPasses[8] = {
    {false, 0, 0}, {false, 1, 0}, {true, 1, 0}, {false, 2, 0},
    {false, 3, 0}, {false, 3, 1}, {true, 3, 0}, {true, 3, 1},
};

uint64_t MultipassOption(const char* name) {
    return oxGfxHashcode::FromString(name).value;
}

// Without a spec manager every option reads as 0, and MultipassSetSpec leaves the set as it is.
uint32_t MultipassSpecValue(uint64_t spec, const char* name) {
    return g_GfxSpecManager ? g_GfxSpecManager->GetSpecValue(spec, MultipassOption(name)) : 0;
}

void MultipassSetSpec(uint64_t& spec, const char* name, uint32_t value) {
    if (g_GfxSpecManager) g_GfxSpecManager->SetSpecValue(spec, MultipassOption(name), value);
}

// True when the material shows something that no light pass supplies: one of these options, or an
// emissive colour with a channel above zero, so {0, 0.2, 0} is enough. DrawSides then draws the
// base pass even when lights touch the record.
bool MultipassNeedsBasePass(const oxGfxMaterial& material) {
    for (const char* option :
         {"isSelfIllum", "nbPrelight", "useLightMap", "useReflection", "isEmissiveSelfIllum"})
        if (MultipassSpecValue(material.spec, option) != 0) return true;
    return material.emissive[0] > 0 || material.emissive[1] > 0 || material.emissive[2] > 0;
}

// A material with isSelfIllum takes no light passes. An emissive one is refused only when
// useEmissive and isEmissiveSelfIllum are both set and useSelfIllumMask is not; with the mask,
// lights are still added.
bool MultipassReceivesLightPasses(const oxGfxMaterial& material) {
    if (MultipassSpecValue(material.spec, "isSelfIllum") != 0) return false;
    return MultipassSpecValue(material.spec, "useEmissive") == 0 ||
           MultipassSpecValue(material.spec, "isEmissiveSelfIllum") == 0 ||
           MultipassSpecValue(material.spec, "useSelfIllumMask") != 0;
}

// The shader manager's pairs of the pipeline's kind.
class MultipassManagerShaders final : public oxGfxGenericPipelineMultipass::ShaderSource {
  public:
    // Without a shader manager the answer is no, which makes AddPrimitive decline the primitive.
    bool HasShader(oxGfxHashcode name) override {
        return g_GfxShaderManager &&
               g_GfxShaderManager->HasPipelineKind(name, oxGfxGenericPipelineMultipass::kShaderKind);
    }
    uint32_t GetShader(uint64_t spec, oxGfxHashcode name, oxGfxResource** vertex,
                       oxGfxResource** pixel) override {
        if (!g_GfxShaderManager) return 1;
        return g_GfxShaderManager->GetShader(oxGfxHashcode(spec), vertex, pixel,
                                             oxGfxGenericPipelineMultipass::kShaderKind, name);
    }
};
MultipassManagerShaders s_MultipassManagerShaders;

// Left squared: comparing distances needs no root, and LightTouches squares its reach instead.
float MultipassDistanceSquared(const float a[3], const Vec4& b) {
    const float dx = a[0] - b.x, dy = a[1] - b.y, dz = a[2] - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The record's bounding sphere in the world: the geometry's sphere moved to the instance.
void MultipassSphere(const oxGfxMultipassPrimitive& record, float centre[3], float& radius) {
    // Only the translation is used, as in the world matrix that DrawRecord sets. A sphere centre
    // of (1, 0, 0) under an instance at (10, 5, 0) gives (11, 5, 0); without an instance the
    // centre stays as the geometry has it.
    const Vec4 at = record.instance ? record.instance->WorldTranslation() : Vec4{0, 0, 0, 1};
    centre[0] = record.geometry->sphereCenter[0] + at.x;
    centre[1] = record.geometry->sphereCenter[1] + at.y;
    centre[2] = record.geometry->sphereCenter[2] + at.z;
    radius = record.geometry->sphereRadius;
}

}  // namespace

// Maps a light kind to its row in kMultipassPasses. Kind 3 gives 4 when plain, 5 projective, 6
// shadowed and 7 with both, while kind 1 ignores projective. Kinds 0 and 2 have no shadowed row,
// so with a shadow they give kGfxMultipassNoPass and DrawSides passes over the light.
uint32_t oxGfxMultipassPassIndex(uint32_t kind, bool shadowed, bool projective) {
    switch (kind) {
        case 0:
            return shadowed ? kGfxMultipassNoPass : 0;
        case 1:
        case 4:
            return shadowed ? 2 : 1;
        case 2:
        case 5:
            return shadowed ? kGfxMultipassNoPass : 3;
        case 3:
        case 6:
            return shadowed ? (projective ? 7 : 6) : (projective ? 5 : 4);
        default:
            return kGfxMultipassNoPass;
    }
}

// Back to front by group, then by rising layer inside a group, then back to front again. The
// pointer comparisons at the end keep two different records from ever comparing equal; the set
// holds unique keys and would otherwise drop one of them.
bool oxGfxMultipassBlendedLess::operator()(const oxGfxMultipassBlendedKey& a,
                                           const oxGfxMultipassBlendedKey& b) const {
    if (a.groupDistance != b.groupDistance) return a.groupDistance > b.groupDistance;
    if (a.group != b.group) return std::less<const void*>{}(a.group, b.group);
    if (a.layer != b.layer) return a.layer < b.layer;
    if (a.distance != b.distance) return a.distance > b.distance;
    return std::less<const void*>{}(a.record, b.record);
}

// Takes only plain alpha blending with culling off. DrawSides draws such a surface once for each
// winding, so that its two sides do not blend in whatever order the indices happen to have.
bool oxGfxMultipassTechnique::IsTwoSided(const oxGfxMaterial& material) {
    const uint32_t flags = material.flags;
    return (flags & kMultipassBlending) && (flags & 3) == kGfxCullNone &&
           MultipassSrcBlend(flags) == kGfxBlendSrcAlpha && MultipassDestBlend(flags) == kGfxBlendInvSrcAlpha;
}

// Without a pool registry recordPool_ stays null, and AddPrimitive then declines whatever its
// children do not take.
oxGfxGenericPipelineMultipass::oxGfxGenericPipelineMultipass() : oxGfxPipeline(kTag) {
    if (g_GfxPoolRegistry) {
        g_GfxPoolRegistry->PresetCapacity<oxGfxMultipassPrimitive>(kRecordBlock);
        recordPool_ = g_GfxPoolRegistry->GetPool<oxGfxMultipassPrimitive>();
    }
    opaque_.reserve(1024);
}

oxGfxGenericPipelineMultipass::~oxGfxGenericPipelineMultipass() {
    // FreeRecord empties the slot but does not resize records_, so the loop stays valid while it
    // runs.
    for (oxGfxMultipassPrimitive* record : records_)
        if (record) FreeRecord(record);
    blended_.Clear();
    // The pool is given up only after the loop above, because each freed record goes back into it.
    if (recordPool_) oxGfxReleaseSharedPool<oxGfxMultipassPrimitive>();
    recordPool_ = nullptr;
    oxGfxPipeline::Terminate();
}

// Collects the first value of kGfxMsgAmod messages whose next two values are zero. Other messages
// are ignored but still answered with 0; only a null message gives 4.
uint32_t oxGfxGenericPipelineMultipass::HandleMessage(oxGfxMessage* message) {
    if (!message) return 4;
    if (message->Type() == kGfxMsgAmod) {
        const auto* amod = static_cast<const oxGfxAmodMessage*>(message);
        // Values beyond the room are dropped: nothing reads them past the sixteenth.
        if (amod->values[1] == 0 && amod->values[2] == 0 && messageCount_ < kMaxMessageValues)
            messageValues_[messageCount_++] = amod->values[0];
    }
    return 0;
}

uint32_t oxGfxGenericPipelineMultipass::Terminate() {
    return oxGfxPipeline::Terminate();
}

// The order of registration is the order of preference, since AddPrimitive takes the first
// technique that accepts a record. Records made earlier keep the technique they have. The bare
// pointer is stored here and in records, so the technique must outlive both uses.
bool oxGfxGenericPipelineMultipass::RegisterTechnique(oxGfxMultipassTechnique* technique) {
    if (!technique || techniqueCount_ >= kMaxTechniques) return false;
    techniques_[techniqueCount_++] = technique;
    return true;
}

// A device set on the pipeline wins over the library's. The result can be null: Render and
// DrawRecord check for that, while DrawSides and DrawPass rely on DrawRecord having done so.
oxGfxPCDevice* oxGfxGenericPipelineMultipass::Device() const {
    if (device_) return device_;
    return g_GfxGenericLib ? g_GfxGenericLib->deviceWrapper : nullptr;
}

// The primitive holds the slot number plus one, so 0 means no record and a value of 1 means slot
// 0. The comparison with the record's own primitive rejects a number left over from a slot that
// has since been given to another one.
oxGfxMultipassPrimitive* oxGfxGenericPipelineMultipass::Record(
    const oxGfxPipelinePrimitive* primitive) const {
    if (!primitive || primitive->pipelineData == 0 || primitive->pipelineData > records_.size())
        return nullptr;
    oxGfxMultipassPrimitive* record = records_[primitive->pipelineData - 1];
    return record && record->primitive == primitive ? record : nullptr;
}

// A light already in the list is accepted without a second entry. It is therefore lit once per
// record, and a single RemoveLight takes it out however often it was added.
uint32_t oxGfxGenericPipelineMultipass::AddLight(void* light) {
    auto* l = static_cast<const oxGfxLight*>(light);
    if (!l) return 1;
    if (std::find(sceneLights_.begin(), sceneLights_.end(), l) != sceneLights_.end()) return 0;
    // Kept in the content's order, so that a record's light passes do not follow the order of the loads.
    sceneLights_.insert(std::upper_bound(sceneLights_.begin(), sceneLights_.end(), l, oxGfxLightContentLess),
                        l);
    return 0;
}

// Erasing leaves the other lights in their order. A light that is not in the list gives 1.
uint32_t oxGfxGenericPipelineMultipass::RemoveLight(void* light) {
    auto found = std::find(sceneLights_.begin(), sceneLights_.end(), static_cast<const oxGfxLight*>(light));
    if (found == sceneLights_.end()) return 1;
    sceneLights_.erase(found);
    return 0;
}

// Fills the passes in table order from two option sets, which are local copies here and change
// from row to row. A result of 0 comes with passCount 1 for a self-illuminated material and 8 for
// the rest. On failure the passes made so far stay in the record, and the caller has to release
// them.
uint32_t oxGfxGenericPipelineMultipass::BuildPasses(oxGfxMultipassPrimitive& record, uint64_t plain,
                                                    uint64_t shadowed) {
    ShaderSource& shaders = shaderSource_ ? *shaderSource_ : s_MultipassManagerShaders;
    const oxGfxHashcode name = record.material->shaderName;
    record.passCount = 0;
    for (uint32_t k = 0; k < 8; ++k) {
        const MultipassPassEntry& entry = kMultipassPasses[k];
        uint64_t& spec = entry.shadowed ? shadowed : plain;
        MultipassSetSpec(spec, "useDynamicShadowMapTweak", 1);
        MultipassSetSpec(spec, "LightType0", entry.lightType);
        MultipassSetSpec(spec, "UseProjectiveMap0", entry.projective);
        oxGfxMultipassPass& pass = record.passes[k];
        if (shaders.GetShader(spec, name, &pass.vertexShader, &pass.pixelShader) != 0 || !pass.vertexShader ||
            !pass.pixelShader)
            return 1;
        oxGfxGenericDisplayList* list = record.geometry->displayList;
        // The new reference is taken before the old one is dropped, so a list that is already in
        // the pass cannot reach zero references in between.
        if (list) list->AddRef();
        if (pass.displayList) pass.displayList->Release();
        pass.displayList = list;
        record.passCount = k + 1;
        // What follows happens once, between the base pass and the first light pass.
        if (k != 0) continue;
        // Self-illuminated materials have only the base pass.
        if (MultipassSpecValue(plain, "isSelfIllum") != 0) return 0;
        // The light passes are summed on the screen, so anything the base pass already shows must
        // be switched off in them. Left on, a reflection under three lights would be added three
        // more times.
        for (uint64_t* s : {&plain, &shadowed}) {
            for (const char* option :
                 {"nbPrelight", "useLightDirection", "useReflection", "useLightMap", "useCubeMapReflection",
                  "useRefraction", "useEmissive", "isEmissiveSelfIllum"})
                MultipassSetSpec(*s, option, 0);
            MultipassSetSpec(*s, "MultipassLightPass", 1);
        }
    }
    return 0;
}

// Goes over every pass and not just the first passCount, and leaves each list pointer null, so a
// second call releases nothing twice.
void oxGfxGenericPipelineMultipass::ReleasePasses(oxGfxMultipassPrimitive& record) {
    record.baseTextures.Clear();
    record.lightTextures.Clear();
    for (oxGfxMultipassPass& pass : record.passes) {
        pass.vertexShader = pass.pixelShader = nullptr;
        if (oxGfxGenericDisplayList* list = std::exchange(pass.displayList, nullptr)) list->Release();
    }
    record.passCount = 0;
}

// Gives back the passes, the material copy, the slot and finally the record itself. Callers must
// first take the record out of the frame's queues, which hold bare pointers.
void oxGfxGenericPipelineMultipass::FreeRecord(oxGfxMultipassPrimitive* record) {
    ReleasePasses(*record);
    oxGfxMaterialPool::Release(std::exchange(record->material, nullptr));
    if (record->slot < records_.size() && records_[record->slot] == record) {
        // The slot is emptied and kept for reuse instead of being erased: erasing would shift
        // later records and break the numbers their primitives hold.
        records_[record->slot] = nullptr;
        freeSlots_.push_back(record->slot);
        recordCount_ -= 1;
    }
    if (recordPool_) recordPool_->Release(record);
}

// Offers the primitive to the child pipelines first and makes a record only when none takes it.
// Declining leaves the primitive unbound here, and each failure after the allocation gives back
// what was taken up to then. The primitive gets its number at the very end, so it cannot point at
// a half-built record.
uint32_t oxGfxGenericPipelineMultipass::AddPrimitive(oxGfxPipelinePrimitive* primitive) {
    if (DispatchToChildren(primitive) == kGfxPrimitiveTaken) return kGfxPrimitiveTaken;
    if (!primitive || !primitive->material || !primitive->IsKind(oxGfxPipelinePrimitive::kGeometry))
        return kGfxPrimitiveDeclined;
    ShaderSource& shaders = shaderSource_ ? *shaderSource_ : s_MultipassManagerShaders;
    const oxGfxMaterial& source = *primitive->material;
    if (!shaders.HasShader(source.shaderName)) return kGfxPrimitiveDeclined;
    if (source.flags & kMultipassBlending) {
        // Blended materials are accepted only with these four destination factors; any other is
        // left to another pipeline.
        const uint32_t dest = MultipassDestBlend(source.flags);
        if (dest != kGfxBlendZero && dest != kGfxBlendOne && dest != kGfxBlendSrcAlpha &&
            dest != kGfxBlendInvSrcAlpha)
            return kGfxPrimitiveDeclined;
    }
    auto* geometry = static_cast<oxGfxGenericPrimitive*>(
        static_cast<oxGfxPipelinePrimitiveGeometry*>(primitive)->subGeometry);
    if (!geometry || !recordPool_) return kGfxPrimitiveDeclined;
    oxGfxMultipassPrimitive* record = recordPool_->Allocate();
    if (!record) return kGfxPrimitiveDeclined;
    record->instance = primitive->instance;
    record->primitive = primitive;
    record->geometry = geometry;
    // The record draws with its own copy, so the computed options and the changes made by
    // BindFakeReflection do not reach the primitive's material.
    record->material = oxGfxMaterialPool::Acquire();
    if (!record->material || record->material->CopyFrom(&source) != 0) {
        oxGfxMaterialPool::Release(std::exchange(record->material, nullptr));
        recordPool_->Release(record);
        return kGfxPrimitiveDeclined;
    }
    oxGfxMaterial& material = *record->material;
    // Comes before the flags below, which are read from the copy's options after the geometry has
    // had its say.
    geometry->ComputeMaterialSpecs(material);
    if (MultipassSpecValue(material.spec, "useSkinning") > 0)
        record->flags |= oxGfxMultipassPrimitive::kSkinned;
    if (MultipassNeedsBasePass(material)) record->flags |= oxGfxMultipassPrimitive::kNeedsBasePass;
    if (MultipassReceivesLightPasses(material)) record->flags |= oxGfxMultipassPrimitive::kReceivesLights;

    // The default technique stays in place when no registered one accepts the record, so the
    // pointer is never null when DrawRecord uses it.
    record->technique = &defaultTechnique_;
    for (uint32_t i = 0; i < techniqueCount_; ++i)
        if (techniques_[i]->Accepts(*record)) {
            record->technique = techniques_[i];
            break;
        }

    // Both sets start from the material's options and part ways with the shadow settings. They are
    // held by reference counts while they are changed and looked up, and are released whether or
    // not the passes could be built.
    uint64_t plain = material.spec, shadowed = material.spec;
    if (g_GfxSpecManager && plain != 0) {
        g_GfxSpecManager->AddRefSpec(plain);
        g_GfxSpecManager->AddRefSpec(shadowed);
    }
    // The shadowed passes read the shadow manager's maps: their format and the kind of shadow.
    const uint32_t mapFormat = g_GfxShadowManager ? g_GfxShadowManager->MapFormat() : 0;
    MultipassSetSpec(shadowed, "ShadowmapTextureType", mapFormat >= 17 && mapFormat <= 21 ? 1 : 0);
    MultipassSetSpec(shadowed, "ShadowType0", g_GfxShadowManager ? g_GfxShadowManager->ShadowType() : 0);
    geometry->ComputeVertexSpecs(plain);
    geometry->ComputeVertexSpecs(shadowed);
    // The technique comes last, so it can override what the geometry and the shadow manager chose
    // before the shaders are looked up.
    record->technique->SetupSpecs(*record, plain, shadowed);
    const uint32_t built = BuildPasses(*record, plain, shadowed);
    if (g_GfxSpecManager) {
        if (plain != 0) g_GfxSpecManager->ReleaseSpec(plain);
        if (shadowed != 0) g_GfxSpecManager->ReleaseSpec(shadowed);
    }
    // The record has not entered records_ yet, so only its passes, its material copy and its place
    // in the pool are given back.
    if (built != 0) {
        ReleasePasses(*record);
        oxGfxMaterialPool::Release(std::exchange(record->material, nullptr));
        recordPool_->Release(record);
        return kGfxPrimitiveDeclined;
    }
    ResolveTextures(*record, 0, record->baseTextures);
    // Pass 1 stands for all the light passes: DrawPass uses this one table for passes 1 to 7, so
    // their shaders must agree on the stages of the material's textures.
    if (record->passCount > 1) ResolveTextures(*record, 1, record->lightTextures);
    if (record->technique->IsTwoSided(material)) record->flags |= oxGfxMultipassPrimitive::kTwoSided;
    // Sorted blended parts are grouped by instance, which keeps the parts of one object together
    // in DrawOrder; the geometry's sort index then decides the order inside the group. A part
    // without an index gets layer -1.
    if ((material.flags & kMultipassBlending) && !(material.flags & kMultipassUnsortedBlend)) {
        const uint32_t index = geometry->SortIndex();
        record->SetSortLayer(index == oxGfxGenericPrimitive::kNoSortIndex ? -1 : static_cast<int32_t>(index));
        record->sortGroup = record->instance;
    }
    // A freed slot is used before the vector grows. With slots 0 to 4 in use and slot 2 freed, the
    // next record takes slot 2 and its primitive gets the number 3.
    if (freeSlots_.empty()) {
        record->slot = static_cast<uint32_t>(records_.size());
        records_.push_back(record);
    } else {
        record->slot = freeSlots_.back();
        freeSlots_.pop_back();
        records_[record->slot] = record;
    }
    recordCount_ += 1;
    primitive->pipelineData = record->slot + 1;
    return kGfxPrimitiveTaken;
}

// The record leaves both queues before it is freed, because a primitive can be removed between
// Submit and Render. The answer is true even when there was no record.
bool oxGfxGenericPipelineMultipass::RemovePrimitive(oxGfxPipelinePrimitive* primitive) {
    if (RemoveFromChildren(primitive)) return true;
    if (oxGfxMultipassPrimitive* record = Record(primitive)) {
        opaque_.erase(std::remove(opaque_.begin(), opaque_.end(), record), opaque_.end());
        blendedThisFrame_.erase(std::remove(blendedThisFrame_.begin(), blendedThisFrame_.end(), record),
                                blendedThisFrame_.end());
        FreeRecord(record);
        primitive->pipelineData = 0;
    }
    return true;
}

// Refreshes the material copy only; the passes, the technique and the record's flags stay as
// AddPrimitive set them.
uint32_t oxGfxGenericPipelineMultipass::UpdatePrimitive(oxGfxPipelinePrimitive* primitive, uint32_t) {
    oxGfxMultipassPrimitive* record = Record(primitive);
    if (record && record->material && primitive->material) record->material->CopyFrom(primitive->material);
    return 0;
}

// Queues a record for the next Render, unless its sphere lies wholly outside the frustum. Opaque
// records are queued in the order they come, blended ones with their squared distance to the
// camera. Without a camera the distance is taken from the origin.
void oxGfxGenericPipelineMultipass::Submit(oxGfxViewContext& context, oxGfxPipelinePrimitive* primitive) {
    oxGfxMultipassPrimitive* record = Record(primitive);
    if (!record) return;
    float centre[3], radius;
    MultipassSphere(*record, centre, radius);
    // The planes face inwards. With the plane x + 5 = 0, a centre at x = -8 is at -3: a radius of
    // 2 is culled and a radius of 4 is kept. Skinned records skip the test, as their bones can
    // carry vertices out of the stored sphere.
    if (!(record->flags & oxGfxMultipassPrimitive::kSkinned)) {
        for (const Vec4& plane : context.frustumPlanes)
            if (plane.x * centre[0] + plane.y * centre[1] + plane.z * centre[2] + plane.w < -radius) return;
    }
    drawnThisFrame = 1;
    if (!(record->material->flags & kMultipassBlending)) {
        record->sortDistance = 0;
        opaque_.push_back(record);
        return;
    }
    const Vec4 camera = context.camera ? context.camera->world.r[3] : Vec4{0, 0, 0, 1};
    record->sortDistance = MultipassDistanceSquared(centre, camera);
    blendedThisFrame_.push_back(record);
}

// Gives the opaque records as submitted, then the blended ones back to front. Say instance A has
// parts at squared distances 4 and 25 and a part of B lies at 9: A's group counts as 25, so both
// parts of A come before B, even the one at 4.
std::vector<oxGfxMultipassPrimitive*> oxGfxGenericPipelineMultipass::DrawOrder() const {
    std::vector<oxGfxMultipassPrimitive*> order = opaque_;
    // The group distances of this frame's blended records, then the set's order.
    std::map<const void*, float> groupDistance;
    // A separate loop, because a group's distance is that of its farthest part and is known only
    // after all parts have been seen.
    for (const oxGfxMultipassPrimitive* record : blendedThisFrame_)
        if (record->sortGroup) {
            float& d = groupDistance[record->sortGroup];
            d = std::max(d, record->sortDistance);
        }
    BlendedSet set;
    for (oxGfxMultipassPrimitive* record : blendedThisFrame_) {
        const bool grouped = record->sortGroup != nullptr;
        // A record without a group is its own group, with its own distance and layer 0. A blended
        // record submitted twice has the same key both times and is drawn once.
        set.InsertUnique({grouped ? groupDistance[record->sortGroup] : record->sortDistance,
                          grouped ? record->sortGroup : record, grouped ? record->SortLayer() : 0,
                          record->sortDistance, record});
    }
    for (auto* node = set.Begin(); node != BlendedSet::End(); node = BlendedSet::Next(node))
        order.push_back(const_cast<oxGfxMultipassPrimitive*>(node->key.record));
    return order;
}

// Expects the frame's Submit calls to be done. The three frame arrays are filled side by side, so
// one index means the same light in all of them. The child pipelines draw after the pipeline's own
// records, and the queues are cleared last.
uint32_t oxGfxGenericPipelineMultipass::Render(oxGfxViewContext& context) {
    if (!HasWork()) return 0;
    oxGfxPCDevice* device = Device();
    frameLights_.clear();
    frameReach_.clear();
    frameFrusta_.clear();
    for (const oxGfxLight* light : sceneLights_) {
        if ((light->flags & 3) != 0 || !(light->CurrentFlags() & kMultipassLightActive)) continue;
        // The rectangle starts as the whole screen and stays so without a camera, which means the
        // scissor then cuts nothing.
        oxGfxMultipassLightRef ref{light, {-1, -1, 1, 1}, 0};
        if (context.camera) light->GetScreenRect(*context.camera, ref.rect);
        frameLights_.push_back(ref);
        float reach = -1.0f;
        oxGfxFrustum cone;
        if (light->Type() == kGfxPointLightType)
            reach = static_cast<const oxGfxPointLight*>(light)->distanceCutOff;
        if (light->Type() == kGfxSpotLightType) {
            const auto* spot = static_cast<const oxGfxSpotLight*>(light);
            reach = spot->distanceCutOff;
            // A light without a projection of its own reaches as far as its range.
            if (spot->farPlane > 0.0f)
                cone.FromSpotLight(*spot);
            else
                cone.FromSpot(spot->World(), spot->angularCutOff, spot->nearPlane, spot->distanceCutOff);
        }
        // Pushed for each light kept, even when unused, so that the indices stay in step with
        // frameLights_. A directional light leaves -1 here, which LightTouches does not read.
        frameReach_.push_back(reach);
        frameFrusta_.push_back(cone);
    }
    if (device && device->Cache()) BindFrameTargets(*device, context);
    if (device) device->SetRenderState(kGfxRsScissorTestEnable, 1);
    for (oxGfxMultipassPrimitive* record : DrawOrder())
        if (record->primitive && record->primitive->IsKind(oxGfxPipelinePrimitive::kGeometry))
            DrawRecord(*record, context);
    if (device) device->SetRenderState(kGfxRsScissorTestEnable, 0);
    // Copied after BindFrameTargets, which zeroes the clear flags, so the children do not clear
    // what was just drawn. The caller's context keeps its own pipeline pointer.
    oxGfxViewContext childContext = context;
    childContext.pipeline = this;
    for (oxGfxSubPipeline* child : children)
        child->Render(childContext);
    opaque_.clear();
    blendedThisFrame_.clear();
    return 0;
}

// Sets up everything the passes of one record share, picks the lights that touch it and lets its
// technique run. Without a cached device it returns before anything is reserved, so
// BindFakeReflection and ReleaseFakeReflection stay paired.
void oxGfxGenericPipelineMultipass::DrawRecord(oxGfxMultipassPrimitive& record, oxGfxViewContext& context) {
    oxGfxPCDevice* device = Device();
    if (!device || !device->Cache()) return;
    BindFakeReflection(record);
    // The fake reflection may have given the material a texture its base pass samples.
    if (MultipassSpecValue(record.material->spec, "useFakeReflection") != 0)
        ResolveTextures(record, 0, record.baseTextures);
    drawContext_ = {};
    drawContext_.material = record.material;
    drawContext_.camera = context.camera;
    drawContext_.instance = dynamic_cast<const oxGfxInstance*>(record.instance);
    // Comes after the context is reset, which would wipe the light word again. drawLights points
    // at currentLight_ itself, so later calls to SetCurrentLight reach the shaders without
    // touching the list.
    SetCurrentLight(nullptr);
    drawContext_.lightCount = 1;
    drawContext_.drawLights = &currentLight_;
    drawContext_.drawLightCount = 1;
    drawContext_.drawLightsObjectSpace = true;
    drawContext_.lightFlag = 1;
    // The passes read the deferred pipeline's positions of the frame as their pass texture.
    if (oxGfxPCRenderTarget* positions = deferred_ ? deferred_->PositionMap(0) : nullptr)
        if (const oxGfxPCTexture* texture = positions->Texture())
            drawContext_.passTexture = texture->DeviceTexture();
    float centre[3], radius;
    MultipassSphere(record, centre, radius);
    Mat44 world = kMat44Identity;
    if (record.instance) world.r[3] = record.instance->WorldTranslation();
    device->SetWorld(world);
    // The lights that touch the record.
    recordLights_.clear();
    for (uint32_t i = 0; i < frameLights_.size(); ++i)
        if (LightTouches(i, centre, radius)) recordLights_.push_back(frameLights_[i]);
    oxGfxMultipassTechnique& technique = *record.technique;
    // A technique runs at least one pass and at most six, whatever it asks for. Each of them draws
    // the record with its base and light passes again.
    const uint32_t passes = std::clamp<uint32_t>(technique.GetPassCount(), 1, 6);
    uint32_t count = static_cast<uint32_t>(recordLights_.size());
    technique.Begin(record, count, recordLights_.data());
    // Whatever count Begin leaves, it is held to the size of the list, because the loops below
    // index the array with it.
    count = std::min<uint32_t>(count, static_cast<uint32_t>(recordLights_.size()));
    for (uint32_t pass = 1; pass <= passes; ++pass) {
        technique.BeginPass(pass, record, count, recordLights_.data());
        DrawSides(record, count, recordLights_.data());
    }
    technique.End(record, count, recordLights_.data());
    // Waits until all the passes are drawn, since they may sample the copied frame.
    ReleaseFakeReflection();
}

void oxGfxGenericPipelineMultipass::SetCurrentLight(const oxGfxLight* light) {
    currentLight_ = light;
    // The first light word: the shadow parameters and the "ShadowMap0" sampler follow it.
    drawContext_.lights[0] = light;
}

// The index is that of the light in this frame's arrays. A directional light touches everything, a
// point light is tested as sphere against sphere, and any other type goes through the cone test.
bool oxGfxGenericPipelineMultipass::LightTouches(uint32_t i, const float centre[3], float radius) const {
    const oxGfxLight& light = *frameLights_[i].light;
    if (light.Type() == kGfxDirectionalLightType) return true;
    if (light.Type() == kGfxPointLightType) {
        const float reach = frameReach_[i];
        // With a reach of 10 and a radius of 2, a centre 11 away gives 121 against 144 and is lit,
        // and one 13 away gives 169 and is not.
        return MultipassDistanceSquared(centre, light.World().r[3]) <= (reach + radius) * (reach + radius);
    }
    // A spot light touches what meets its cone: the sphere lies on the inner side of no plane by more
    // than its radius.
    const Vec4 at = {centre[0], centre[1], centre[2], 1.0f};
    for (const oxGfxClipPlane& plane : frameFrusta_[i].planes)
        if (plane.Distance(at) < -radius) return false;
    return true;
}

void oxGfxGenericPipelineMultipass::BindFrameTargets(oxGfxPCDevice& device, oxGfxViewContext& context) {
    oxGfxPCCachedDevice& cache = *device.Cache();
    // The frame's colour target: the one the deferred pipeline lit and the particles draw over.
    oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
    oxGfxPCRenderTarget* main = targets ? targets->MainTarget() : nullptr;
    if (main && main->Surface()) cache.SetRenderTargetCached(0, main->Surface());
    // Targets left bound from an earlier pipeline would still be written to by these shaders, so
    // all but the first are taken off.
    for (uint32_t i = 1; i < 4; ++i)
        cache.SetRenderTargetCached(i, nullptr);
    if (oxGfxPCRenderTarget* depth = targets ? targets->DepthBufferTarget() : nullptr)
        if (depth->Surface()) device.SetDepthStencilSurface(depth->Surface());
    // Follows the targets, because Direct3D 9 sets the viewport to the whole surface when render
    // target 0 changes.
    device.ApplyViewport({context.viewport.x, context.viewport.y, context.viewport.width,
                          context.viewport.height, context.viewport.minZ, context.viewport.maxZ});
    oxGfxConstantManager::SetRenderContext(&device);
    if (context.camera) {
        device.SetView(context.camera->view);
        device.SetProjection(context.camera->projection);
    }
    if (context.clearFlags != 0)
        device.Clear(context.clearFlags, context.clearColour, context.clearDepth, context.clearStencil);
    // The context is the caller's own, so zeroing the flags makes the clear happen once; a later
    // user of the same context keeps what has been drawn.
    context.clearFlags = 0;
}

// Matches the material samplers of the pass's pixel shader with the material's textures. The table
// is cleared first, so without a Direct3D pixel shader or a sampler table it ends up empty and not
// stale.
void oxGfxGenericPipelineMultipass::ResolveTextures(oxGfxMultipassPrimitive& record, uint32_t pass,
                                                    oxGfxTextureBindingTable& table) {
    table.Clear();
    auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(record.passes[pass].pixelShader);
    const oxGfxSamplerTable* samplers = pixel ? pixel->SamplerTable() : nullptr;
    if (!samplers || !record.material) return;
    std::vector<oxGfxSamplerUse> uses;
    for (const oxGfxSamplerTable::Entry& entry : samplers->Material())
        uses.push_back({entry.name, entry.stage, 0});
    BuildTextureBindings(uses.data(), static_cast<uint32_t>(uses.size()), &record.material->textures, table);
}

// Binds the textures that are made for a draw and do not come from the material. The generators
// read drawContext_, so the current light must be set beforehand. A sampler without a generator
// keeps whatever its stage holds.
void oxGfxGenericPipelineMultipass::BindGeneratedTextures(oxGfxPCDevice& device,
                                                          const oxGfxSamplerTable* samplers) {
    if (!samplers || !g_GfxConstantManager) return;
    oxGfxPCCachedDevice& cache = *device.Cache();
    const oxGfxPCTexture* missing = g_GfxTextureManager ? g_GfxTextureManager->MissingTexture() : nullptr;
    for (const oxGfxSamplerTable::Entry& entry : samplers->Generated()) {
        oxGfxTextureGenerator* generator = g_GfxConstantManager->FindTextureGenerator(entry.name);
        if (!generator) continue;
        compat::gfx::IBaseTexture* texture = nullptr;
        uint32_t word = kGfxEmptyBindingWord;
        generator->GetTexture(entry.name, drawContext_, texture, word);
        if (!texture && missing) texture = missing->DeviceTexture();
        cache.SetTextureCached(entry.stage, texture);
        device.ApplySamplerWord(entry.stage, word);
    }
}

// Gives the material a copy of the frame drawn so far, to sample as its reflection. The copy is
// needed because a target cannot be read while it is drawn into. Every early return leaves
// fakeReflection_ null, so the release has nothing to undo.
void oxGfxGenericPipelineMultipass::BindFakeReflection(oxGfxMultipassPrimitive& record) {
    oxGfxMaterial& material = *record.material;
    if (MultipassSpecValue(material.spec, "useFakeReflection") != 1) return;
    // Replaces the cull mode in the two lowest bits and keeps the rest of the state word. This
    // takes effect even when no copy of the frame can be made.
    material.flags = (material.flags & ~3u) | kGfxCullClockwise;
    material.MarkChanged();
    oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
    oxGfxPCRenderTarget* frame = targets ? targets->MainTarget() : nullptr;
    oxGfxPCDevice* device = Device();
    if (!frame || !frame->Texture() || !frame->Surface() || !device || !device->Cache()) return;
    MultipassSetSpec(material.spec, "isSelfIllum", 1);
    oxGfxPCRenderTarget* copy = targets->GetOrCreateScreenTarget(0, frame->Texture()->format, 0);
    // A target another user holds, or one filled already, is not ours to fill.
    if (!copy || !copy->Surface() || copy == frame || oxGfxRenderTargetManager::Reserve(copy) != 0) return;
    // This reference and the reservation made above last until ReleaseFakeReflection, which ends
    // both.
    copy->AddRef();
    fakeReflection_ = copy;
    fakeReflectionFilled_ = true;
    ++fakeReflectionsMade_;
    oxGfxPCCachedDevice& cache = *device->Cache();
    cache.StretchRect(frame->Surface(), nullptr, copy->Surface(), nullptr, 2);
    static const oxGfxHashcode kFakeReflectionMap = oxGfxHashcode::FromString("FakeReflectionMap");
    auto* node = material.textures.Find(kFakeReflectionMap);
    if (node == oxGfxTextureMap::End()) {
        oxGfxTextureEntry entry;
        entry.samplerWord = 1 | (1u << 3);  // point minification and magnification, no mip, wrap
        material.AddTexture(kFakeReflectionMap, entry);
        // Looked up again, because the first search ended without a node to assign the texture to.
        node = material.textures.Find(kFakeReflectionMap);
    }
    if (node != oxGfxTextureMap::End()) oxGfxResourceHandle::Assign(node->value, copy->Texture());
    cache.SetRenderTargetCached(0, frame->Surface());
}

// Ends the reservation, so that the next record can fill the same target, and then drops the
// reference. Does nothing when no copy was made.
void oxGfxGenericPipelineMultipass::ReleaseFakeReflection() {
    oxGfxPCRenderTarget* copy = std::exchange(fakeReflection_, nullptr);
    if (!copy) return;
    if (fakeReflectionFilled_) copy->exclusive = 0;
    fakeReflectionFilled_ = false;
    ReleaseGfxResource(copy);
}

// Draws the base pass and the light passes of one technique pass, and does so twice for a
// two-sided record. The scissor test is expected to be on at entry. The result is false as soon as
// a pass cannot be drawn, and the passes left are then skipped.
bool oxGfxGenericPipelineMultipass::DrawSides(oxGfxMultipassPrimitive& record, uint32_t lightCount,
                                              const oxGfxMultipassLightRef* lights) {
    oxGfxPCDevice& device = *Device();
    const oxGfxMaterial& material = *record.material;
    const bool blends = (material.flags & kMultipassBlending) != 0;
    const uint32_t sides = (record.flags & oxGfxMultipassPrimitive::kTwoSided) ? 2 : 1;
    for (uint32_t side = 0; side < sides; ++side) {
        // Each round culls the opposite winding, so together they cover both sides with no
        // triangle drawn twice.
        if (sides == 2)
            device.SetRenderState(kGfxRsCullMode, side == 0 ? kGfxCullCounterClockwise : kGfxCullClockwise);
        device.SetRenderState(kGfxRsAlphaBlendEnable, blends ? 1 : 0);
        if (blends) {
            device.SetRenderState(kGfxRsSrcBlend, MultipassSrcBlend(material.flags));
            device.SetRenderState(kGfxRsDestBlend, MultipassDestBlend(material.flags));
            device.SetRenderState(kGfxRsBlendOp, kGfxBlendOpAdd);
        }
        device.SetRenderState(kGfxRsSeparateAlphaBlendEnable, 0);
        bool baseDrawn = false;
        // With no light touching it a record still gets its base pass; without one it would be
        // missing from the frame.
        if ((record.flags & oxGfxMultipassPrimitive::kNeedsBasePass) || lightCount == 0) {
            device.SetRenderState(kGfxRsScissorTestEnable, 0);
            SetCurrentLight(nullptr);
            if (!DrawPass(record, 0)) return false;
            device.SetRenderState(kGfxRsScissorTestEnable, 1);
            baseDrawn = true;
        }
        // Fewer than eight passes means that BuildPasses stopped after the base pass, so there are
        // no light shaders to use.
        if (!(record.flags & oxGfxMultipassPrimitive::kReceivesLights) || lightCount == 0 ||
            record.passCount < 8)
            continue;
        device.SetRenderState(kGfxRsScissorTestEnable, 1);
        auto additive = [&device] {
            device.SetRenderState(kGfxRsAlphaBlendEnable, 1);
            device.SetRenderState(kGfxRsSrcBlend, kGfxBlendOne);
            device.SetRenderState(kGfxRsDestBlend, kGfxBlendOne);
            device.SetRenderState(kGfxRsBlendOp, kGfxBlendOpAdd);
        };
        // The base pass has already covered the surface with the material's own blending, so even
        // the first light is added on top.
        if (record.flags & oxGfxMultipassPrimitive::kNeedsBasePass) additive();
        bool drewLight = false;
        for (uint32_t i = 0; i < lightCount; ++i) {
            const oxGfxLight& light = *lights[i].light;
            // The shadowed variant only for a light whose map the shadow manager drew this frame: one
            // without a map (none asked for, none free, nothing cast into it) is lit without shadow.
            const bool shadowed = g_GfxShadowManager && g_GfxShadowManager->FrameShadow(&light);
            const bool projective = light.Type() == kGfxSpotLightType && light.extra != nullptr;
            const uint32_t pass = oxGfxMultipassPassIndex(light.GetLightType(), shadowed, projective);
            if (pass == kGfxMultipassNoPass) continue;  // no shader exists for such a light
            // When no base pass was drawn, the first light pass takes its place. It covers the
            // whole geometry, since pixels outside the light's rectangle would otherwise never be
            // written.
            const bool scissorOff = !baseDrawn;
            if (scissorOff) {
                device.SetRenderState(kGfxRsScissorTestEnable, 0);
            } else {
                const float* r = lights[i].rect;
                // The rectangle has y pointing up and the scissor has it pointing down, so the y
                // values are negated and swapped: {-0.5, 0.25, 0.5, 0.75} becomes -0.5, -0.75,
                // 0.5, -0.25.
                device.SetScissorFromNormalized(r[0], -r[3], r[2], -r[1]);
            }
            SetCurrentLight(&light);
            if (!DrawPass(record, pass)) return false;
            // The first light was drawn with the material's own blending, in place of a base pass.
            // From here on lights are added; the check on drewLight makes the switch happen once.
            if (!drewLight && !(record.flags & oxGfxMultipassPrimitive::kNeedsBasePass)) additive();
            drewLight = true;
            if (scissorOff) {
                device.SetRenderState(kGfxRsScissorTestEnable, 1);
                baseDrawn = true;  // the next lights are limited to their rectangles
            }
        }
    }
    return true;
}

// Binds shaders, textures, streams, indices and constants for one pass and draws it. False means
// the shaders or streams cannot be used and stops the record; true also covers a geometry that is
// still waiting for its index buffer.
bool oxGfxGenericPipelineMultipass::DrawPass(oxGfxMultipassPrimitive& record, uint32_t pass) {
    oxGfxPCDevice& device = *Device();
    oxGfxPCCachedDevice& cache = *device.Cache();
    const oxGfxMultipassPass& p = record.passes[pass];
    auto* vertex = dynamic_cast<oxGfxD3DVertexShader*>(p.vertexShader);
    auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(p.pixelShader);
    if (!vertex || !pixel || !vertex->DeviceShader() || !pixel->DeviceShader()) return false;
    device.SetShaders(vertex->DeviceShader(), pixel->DeviceShader(),
                      p.displayList ? p.displayList->declaration : nullptr);
    BindTextures(pass == 0 ? record.baseTextures : record.lightTextures, device);
    BindGeneratedTextures(device, pixel->SamplerTable());
    // The indices are the instance's progressive copy's when it has one, else the owning geometry's: without
    // them the draw would read whatever index buffer the last draw left bound. A geometry whose index buffer
    // has not reached the device yet waits a frame.
    const auto* owner = dynamic_cast<const oxGfxGenericGeometry*>(record.geometry->owner);
    const oxGfxPCIndexBuffer* indices = owner ? owner->IndexBuffer() : nullptr;
    if (owner && (!indices || !indices->DeviceBuffer())) return true;
    if (record.geometry->BindStreams(cache) != 0) return false;
    const oxGfxPrimitiveDrawFunctions functions = oxGfxSelectDrawFunctions(*record.geometry);
    // The answer is kept, because the draw call has to match the indices bound: the instance's own
    // need the draw function that knows the instance, the shared ones the plain Draw.
    const bool ownIndices = drawContext_.instance &&
                            functions.bindIndices(*record.geometry, cache, drawContext_.instance) == kGfxOk;
    if (!ownIndices && owner) owner->BindIndexBuffer(&cache);
    if (const oxGfxConstantTable* table = vertex->ConstantTable()) table->ApplyVertex(cache, &drawContext_);
    if (const oxGfxConstantTable* table = pixel->ConstantTable()) table->ApplyPixel(cache, &drawContext_);
    // Comes after both tables have been applied and before the draw, so that the draw sees this
    // pass's light and material values.
    cache.FlushShaderConstants();
    if (ownIndices)
        functions.draw(*record.geometry, cache, drawContext_.instance);
    else
        record.geometry->Draw(cache);
    return true;
}
