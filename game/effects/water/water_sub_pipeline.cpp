/*
 * Draws the water surfaces of a scene and keeps the two lists they are drawn from. Surface
 * messages arrive through the listener, get a shader pair and become entries in changes_, guarded
 * by changeLock_. SwapSurfaceBuffers applies those entries at the hand-over and then flips the
 * height buffers, so the lists don't change while a pass walks them as long as the two calls never
 * overlap. Render picks one list by the calling pipeline; for the multipass list it first copies
 * the frame so that surfaces can sample it as a reflection. References move along with a surface:
 * one for the queued change, which then becomes the list's.
 */
#include "game/effects/water/water_sub_pipeline.h"

#include <algorithm>
#include <mutex>

#include "engine/platform/contract.h"
#include "engine/platform/math/mathlib.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/device/renderstates.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/shadersource.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/shaders/constants.h"
#include "game/effects/water/cluster_instance_generator.h"
#include "game/effects/water/liquid_surface_cluster.h"

namespace {

// Engine codes: blend factors source alpha and inverse source alpha, blend operation add.
constexpr uint32_t kBlendSourceAlpha = 4;
constexpr uint32_t kBlendInverseSourceAlpha = 5;
constexpr uint32_t kBlendAdd = 0;
// Engine primitive type of a triangle strip (one below the device's).
constexpr uint32_t kTriangleStrip = 4;
constexpr uint32_t kFillSolid = 3;  // the device's solid fill

// Hashes of the option and texture names, worked out once. The two options are kept as raw values
// because the option manager's calls take those, while the map name stays a hashcode because it is
// the key into a material's textures.
struct StageNames {
    uint64_t vertexTexture = oxGfxHashcode::FromString("useVertexTexture").value;
    uint64_t fakeReflection = oxGfxHashcode::FromString("useFakeReflection").value;
    oxGfxHashcode fakeReflectionMap = oxGfxHashcode::FromString("FakeReflectionMap");
};

const StageNames& StageNamesOf() {
    // Built on the first call and shared from then on, so the strings are not hashed again for
    // each draw.
    static const StageNames names;
    return names;
}

// A working copy of an option set: one use of its own, given back by the destructor.
struct StageSpec {
    explicit StageSpec(uint64_t source) : value(source) {
        if (g_GfxSpecManager && value != 0) g_GfxSpecManager->AddRefSpec(value);
    }
    ~StageSpec() {
        // Gives back whatever value the copy holds by now, which need not be the source it was
        // made from: BuildShaderPair passes value on to calls that set options in it. A value of 0
        // or an absent manager takes and returns nothing.
        if (g_GfxSpecManager && value != 0) g_GfxSpecManager->ReleaseSpec(value);
    }
    // A copied object would give back the same use a second time.
    StageSpec(const StageSpec&) = delete;
    StageSpec& operator=(const StageSpec&) = delete;
    uint64_t value;
};

// Binds the texture on the stage unless the device has it there already.
void BindStageTexture(oxGfxPCCachedDevice& cache, uint32_t stage, compat::gfx::IBaseTexture* texture) {
    if (cache.CachedTexture(stage) != texture) cache.SetTextureCached(stage, texture);
}

}  // namespace

WaterSubPipeline::Listener::Listener(WaterSubPipeline& stage)
    : oxGfxMessageListener(MemoryOrderFourCC("WATR")), stage_(stage) {}

// The flag is stored inverted: 1 means the processor writes the second vertex stream. It decides
// the stream count of the declaration, the shader option and how Create is called, and these three
// have to agree for a surface to draw.
WaterSubPipeline::WaterSubPipeline(bool vertexTextures)
    : oxGfxSubPipeline(kTag), noVertexTexture_(vertexTextures ? 0u : 1u), listener_(*this) {}

WaterSubPipeline::~WaterSubPipeline() {
    // Listening ends first, so that no further message can queue a change or start Init again
    // while Terminate is emptying everything.
    Unregister();
    Terminate();
}

// A device set on the stage goes before the library's. The answer is null when there is neither,
// and the drawing methods check for that.
oxGfxPCDevice* WaterSubPipeline::Device() const {
    if (device_) return device_;
    return g_GfxGenericLib ? g_GfxGenericLib->deviceWrapper : nullptr;
}

oxGfxPipelineShaderSource& WaterSubPipeline::Shaders() const {
    return shaderSource_ ? *shaderSource_ : oxGfxPipelineShaderSource::Library();
}

// Repeated calls do nothing once it has succeeded. After a failure initialised_ stays 0, so the
// next surface message tries again; a declaration already made is kept and not built twice.
uint32_t WaterSubPipeline::Init() {
    if (initialised_) return 0;
    if (!g_GfxResourceManager || !RegisterClusterInstanceGenerator(*g_GfxResourceManager)) return 1;
    deferred_.reserve(kListReserve);
    multipass_.reserve(kListReserve);
    if (!declaration_) {
        oxGfxStreamDecl streams[2];
        for (uint32_t word : kWaterStream0)
            streams[0].Append(word);
        for (uint32_t word : kWaterStream1)
            streams[1].Append(word);
        // One stream when the heights come from a texture, two when normals, heights and tangents
        // are written by the processor. RenderInstance binds stream 1 under the matching
        // condition.
        declaration_ = oxGfxGenericDisplayListManager::CreateDisplayList(streams, noVertexTexture_ ? 2 : 1);
        if (!declaration_) {
            oxGfxLogPrintf(kGfxLogError, "WaterSubPipeline: the vertex declaration could not be made");
            return 1;
        }
    }
    initialised_ = 1;
    return 0;
}

// The generator is registered on each call, even when the stage is listening already; the listener
// is added only once. A null queue means the global one.
bool WaterSubPipeline::Register(oxGfxMessageQueue* queue) {
    if (!g_GfxResourceManager || !RegisterClusterInstanceGenerator(*g_GfxResourceManager)) return false;
    if (listenedQueue_) return true;
    if (!queue) queue = g_GfxMessageQueue;
    if (!queue) return false;
    // Set before the listeners are added, so that Unregister has a queue to undo on when only the
    // first of the two registrations worked.
    listenedQueue_ = queue;
    if (queue->RegisterListener(kGfxMsgLiquidSurface, &listener_) != 0 ||
        queue->RegisterListener(kGfxMsgScene, &listener_) != 0) {
        oxGfxLogPrintf(kGfxLogError, "WaterSubPipeline: no listener of the water messages");
        Unregister();
        return false;
    }
    return true;
}

void WaterSubPipeline::Unregister() {
    if (oxGfxMessageQueue* queue = listenedQueue_) {
        // Cleared first, which makes a second call do nothing.
        listenedQueue_ = nullptr;
        queue->UnregisterListener(kGfxMsgLiquidSurface, &listener_);
        queue->UnregisterListener(kGfxMsgScene, &listener_);
    }
}

// Gives up every reference the stage holds: the reflection copy, the changes not yet applied, the
// entries of both lists and the declaration. It does not stop listening, and since initialised_
// goes back to 0, a later surface message runs Init afresh.
uint32_t WaterSubPipeline::Terminate() {
    ReleaseReflectionCopy();
    {
        std::lock_guard<compat::CriticalSection> hold(changeLock_);
        for (const Change& change : changes_)
            ReleaseGfxResource(change.surface);  // adds and removals each hold one
        changes_.clear();
    }
    for (auto* list : {&deferred_, &multipass_}) {
        for (LiquidSurfaceCluster* surface : *list)
            ReleaseGfxResource(surface);
        list->clear();
    }
    if (oxGfxGenericDisplayList* list = declaration_) {
        declaration_ = nullptr;
        list->Release();
    }
    initialised_ = 0;
    return 0;
}

// Handles surface messages and device resets. The sender's reference is released at the end
// whatever the kind was, so AddInstance and RemoveInstance must take their own before that if the
// surface is to outlive the message.
uint32_t WaterSubPipeline::HandleMessage(oxGfxMessage* message) {
    if (!message) return 0;
    if (message->Type() == kGfxMsgLiquidSurface) {
        auto* m = static_cast<oxGfxLiquidSurfaceMessage*>(message);
        auto* surface = static_cast<LiquidSurfaceCluster*>(m->object);
        if (!surface) return 0;
        if (!initialised_) Init();
        if (m->kind == kCreate) {
            // Registered whatever Create answered: a surface that is not ready is never fed, so never seen.
            // A surface sent twice keeps what it made the first time.
            if (!surface->ready) surface->Create(noVertexTexture_ == 0);
            AddInstance(surface);
        } else if (m->kind == kRemove) {
            RemoveInstance(surface);
        }
        // The sender's reference that kept the surface alive for the message.
        ReleaseGfxResource(surface);
        return 0;
    }
    if (message->Type() == kGfxMsgScene &&
        static_cast<oxGfxSceneMessage*>(message)->command == kDeviceResetKind) {
        // The rebuilt buffers hold nothing: flat data must be written again.
        for (auto* list : {&multipass_, &deferred_})
            for (LiquidSurfaceCluster* surface : *list) {
                surface->flatWritten[0] = surface->flatWritten[1] = 0;
                surface->flatWrittenCurrent = 0;
            }
    }
    return 0;
}

uint32_t WaterSubPipeline::ShaderKinds(const LiquidSurfaceCluster& surface) const {
    if (!surface.material) return 0;
    uint32_t kinds = 0;
    // A kind becomes the bit of its own number: kinds 1 and 3 together would give binary 1010. The
    // tests against kDeferredFlag and kMultipassFlag depend on this layout.
    for (uint32_t kind : {kDeferredKind, kMultipassKind})
        if (Shaders().HasPipelineKind(surface.material->shaderName, kind)) kinds |= 1u << kind;
    return kinds;
}

// Looks up the pair with options set on a working copy, so the material's own option set stays as
// it was. The caller must have checked that there is a material; AddInstance has, because
// ShaderKinds answers 0 without one. On failure the surface keeps the pair and declaration it had.
bool WaterSubPipeline::BuildShaderPair(LiquidSurfaceCluster& surface, uint32_t kind) {
    StageSpec spec(surface.material->spec);
    oxGfxComputeStreamSpecs(declaration_, spec.value);
    if (g_GfxSpecManager)
        g_GfxSpecManager->SetSpecValue(spec.value, StageNamesOf().vertexTexture, noVertexTexture_ ? 0 : 1);
    oxGfxResource* vertex = nullptr;
    oxGfxResource* pixel = nullptr;
    if (Shaders().GetShader(spec.value, surface.material->shaderName, kind, &vertex, &pixel) != 0 ||
        !vertex || !pixel)
        return false;
    surface.shaderPair[0] = vertex;
    surface.shaderPair[1] = pixel;
    // The new count is taken before the old one is released. For a surface sent twice both are the
    // same declaration, and the other order could drop its last count in between.
    if (declaration_) declaration_->AddRef();
    if (oxGfxGenericDisplayList* old = surface.declaration) old->Release();
    surface.declaration = declaration_;
    return true;
}

// Chooses the list and builds the shaders at once, but only queues the change. A surface sent
// again passes through here again; ApplyChanges then drops the duplicate.
uint32_t WaterSubPipeline::AddInstance(LiquidSurfaceCluster* surface) {
    if (!surface) return 0;
    const uint32_t kinds = ShaderKinds(*surface);
    uint32_t list = 2;
    uint32_t kind = 0;
    // A shader that has both kinds goes to the multipass list alone, so such a surface is not
    // drawn in the other pipelines.
    if (kinds & kMultipassFlag) {
        list = 1;
        kind = kMultipassKind;
    } else if (kinds & kDeferredFlag) {
        list = 0;
        kind = kDeferredKind;
    }
    if (list == 2) return 0;  // a shader of neither kind: registered nowhere, never drawn
    if (!BuildShaderPair(*surface, kind)) {
        oxGfxLogPrintf(kGfxLogError, "WaterSubPipeline: no shader pair for a water surface");
        return kNoShader;
    }
    // Taken after the shader pair was built, so the failing path above has no reference to give
    // back.
    surface->AddRef();  // the list's, once the hand-over applies the change
    std::lock_guard<compat::CriticalSection> hold(changeLock_);
    changes_.push_back({surface, list});
    return 0;
}

// Needs no check that the surface is on a list: a removal that finds nothing in either one just
// gives back its own reference.
void WaterSubPipeline::RemoveInstance(LiquidSurfaceCluster* surface) {
    if (!surface) return;
    surface->AddRef();  // kept until the removal is applied
    std::lock_guard<compat::CriticalSection> hold(changeLock_);
    // Removals share the queue with additions and are marked by a value in place of the list
    // number, which is 0 for deferred and 1 for multipass.
    changes_.push_back({surface, kRemove + 1});
}

void WaterSubPipeline::Erase(std::vector<LiquidSurfaceCluster*>& list, const LiquidSurfaceCluster* surface) {
    auto it = std::find(list.begin(), list.end(), surface);
    if (it == list.end()) return;
    // Copied out because erasing invalidates the iterator, and released last so that the list no
    // longer names a surface that may be gone.
    LiquidSurfaceCluster* held = *it;
    list.erase(it);  // the others keep their order
    ReleaseGfxResource(held);
}

// Applies the changes in the order they were queued, so an addition followed by a removal leaves
// the surface off the lists. The lists themselves have no lock, so this must not run while Render
// is walking them.
void WaterSubPipeline::ApplyChanges() {
    std::vector<Change> changes;
    {
        std::lock_guard<compat::CriticalSection> hold(changeLock_);
        // The lock is held only for the swap. Releases, which may destroy a surface, happen
        // outside it, and messages arriving meanwhile go into the emptied queue for the next
        // hand-over.
        changes.swap(changes_);
    }
    for (const Change& change : changes) {
        if (change.list == kRemove + 1) {
            Erase(deferred_, change.surface);
            Erase(multipass_, change.surface);
            // This is the reference RemoveInstance took; Erase has already released the list's. A
            // surface on one list thus loses two counts here, one of them taken just for the
            // removal.
            ReleaseGfxResource(change.surface);
            continue;
        }
        std::vector<LiquidSurfaceCluster*>& list = change.list == 1 ? multipass_ : deferred_;
        if (std::find(list.begin(), list.end(), change.surface) != list.end())
            ReleaseGfxResource(change.surface);  // there already
        else
            list.push_back(change.surface);
    }
}

uint32_t WaterSubPipeline::SwapSurfaceBuffers(bool paused) {
    // Done even when paused, so surfaces can still appear and go; only the flip waits. A surface
    // added in this hand-over is flipped in the same one.
    ApplyChanges();
    if (paused) return 0;
    for (LiquidSurfaceCluster* surface : deferred_)
        surface->Flip();
    for (LiquidSurfaceCluster* surface : multipass_)
        surface->Flip();
    return 0;
}

// Looks only at the applied lists: a queued addition still answers false and a queued removal
// still answers true until the next hand-over.
bool WaterSubPipeline::IsRegistered(const LiquidSurfaceCluster* surface) const {
    return std::find(deferred_.begin(), deferred_.end(), surface) != deferred_.end() ||
           std::find(multipass_.begin(), multipass_.end(), surface) != multipass_.end();
}

// Answers 0 when there was nothing to do or every surface was drawn, and 1 when something was
// missing or at least one surface was skipped. A surface that is not visible counts as skipped, so
// 1 need not mean an error.
uint32_t WaterSubPipeline::Render(oxGfxViewContext& context) {
    if (!HasWork()) return 0;
    oxGfxPCDevice* device = Device();
    if (!device || !device->Cache()) return 1;
    ZORVA_ASSERT_THREAD(device->renderThreadId, "the render thread");
    const bool multipass = context.pipeline && context.pipeline->Tag() == MemoryOrderFourCC("PMLP");
    bool skipped = false;
    if (!multipass) {
        for (LiquidSurfaceCluster* surface : deferred_)
            skipped |= RenderInstance(*surface, context, false) != 0;
        return skipped ? 1 : 0;
    }
    if (multipass_.empty()) return 0;
    // Without the copy none of the multipass surfaces is drawn in this pass, including those that
    // do not use the reflection.
    if (MakeReflectionCopy(*device) != 0) return 1;
    oxGfxPCCachedDevice& cache = *device->Cache();
    // The pass's textures on stages 0 to 3, put back after the surfaces.
    compat::gfx::IBaseTexture* passTextures[4];
    for (uint32_t stage = 0; stage < 4; ++stage)
        passTextures[stage] = cache.CachedTexture(stage);
    for (LiquidSurfaceCluster* surface : multipass_)
        skipped |= RenderInstance(*surface, context, true) != 0;
    for (uint32_t stage = 0; stage < 4; ++stage)
        if (stage > 0 || passTextures[stage]) BindStageTexture(cache, stage, passTextures[stage]);
    ReleaseReflectionCopy();
    return skipped ? 1 : 0;
}

// Copies the main target into a screen target of the same format, because a surface cannot sample
// the frame it is being drawn into. The copy stays reserved and referenced until
// ReleaseReflectionCopy, which Render calls once the list is drawn.
uint32_t WaterSubPipeline::MakeReflectionCopy(oxGfxPCDevice& device) {
    oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
    oxGfxPCRenderTarget* frame = targets ? targets->MainTarget() : nullptr;
    if (!frame || !frame->Texture() || !frame->Surface()) return 1;
    oxGfxPCRenderTarget* copy = targets->GetOrCreateScreenTarget(0, frame->Texture()->format, 0);
    // The manager may hand out the main target itself, and a copy onto itself would be no use as a
    // texture to sample.
    if (!copy || !copy->Surface() || copy == frame) return 1;
    // A copy some other user holds is not ours to fill.
    if (oxGfxRenderTargetManager::Reserve(copy) != 0) return 1;
    oxGfxPCCachedDevice& cache = *device.Cache();
    if (cache.StretchRect(frame->Surface(), nullptr, copy->Surface(), nullptr, 2) != compat::gfx::kOk) {
        // A failed copy gives the target back at once: the next pass may try again.
        copy->exclusive = 0;
        return 1;
    }
    copy->AddRef();
    reflectionCopy_ = copy;
    ++reflectionCopies_;
    // Points drawing at the frame again after the copy, so the surfaces land in the image they
    // were copied from.
    cache.SetRenderTargetCached(0, frame->Surface());
    return 0;
}

// Gives back both the reservation and the reference. Does nothing when no copy is held, so
// Terminate can call it at any point.
void WaterSubPipeline::ReleaseReflectionCopy() {
    oxGfxPCRenderTarget* copy = reflectionCopy_;
    if (!copy) return;
    reflectionCopy_ = nullptr;
    copy->exclusive = 0;
    ReleaseGfxResource(copy);
}

// Applies only to materials whose option set turns the reflection on. The texture goes into the
// material's entry as well as onto stage 0, so that the sampler loop in ApplyShaderPair finds it
// under its name.
void WaterSubPipeline::BindFakeReflection(oxGfxPCDevice& device, LiquidSurfaceCluster& surface) {
    oxGfxMaterial* material = surface.material;
    if (!material || !g_GfxSpecManager ||
        g_GfxSpecManager->GetSpecValue(material->spec, StageNamesOf().fakeReflection) != 1)
        return;
    if (!reflectionCopy_ || !reflectionCopy_->Texture()) return;
    auto* node = material->textures.Find(StageNamesOf().fakeReflectionMap);
    if (node == oxGfxTextureMap::End()) {
        // Needed once per material: later draws find the entry and change its texture only when
        // the copy is a different one.
        oxGfxTextureEntry entry;
        entry.samplerWord = kGfxPassTextureWord;
        material->AddTexture(StageNamesOf().fakeReflectionMap, entry);
        node = material->textures.Find(StageNamesOf().fakeReflectionMap);
    }
    if (node != oxGfxTextureMap::End() && node->value.texture != reflectionCopy_->Texture())
        oxGfxResourceHandle::Assign(node->value, reflectionCopy_->Texture());
    BindStageTexture(*device.Cache(), 0, reflectionCopy_->Texture()->DeviceTexture());
}

// Sets the shaders, then their constants, then the textures their samplers name. The textures come
// from the material's entries, so the height and reflection entries must be up to date before this
// call.
bool WaterSubPipeline::ApplyShaderPair(oxGfxPCDevice& device, LiquidSurfaceCluster& surface,
                                       oxGfxViewContext& context) {
    auto* vertex = dynamic_cast<oxGfxD3DVertexShader*>(surface.shaderPair[0]);
    auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(surface.shaderPair[1]);
    // A null or wrongly typed entry ends the draw here. RenderInstance casts the vertex shader
    // without a check afterwards and relies on this test.
    if (!vertex || !pixel) return false;
    oxGfxPCCachedDevice& cache = *device.Cache();
    device.SetShaders(vertex->DeviceShader(), pixel->DeviceShader(),
                      surface.declaration ? surface.declaration->declaration : nullptr);
    oxGfxDrawContext draw;
    draw.material = surface.material;
    draw.camera = context.camera;
    draw.lightFlag = 1;
    if (const oxGfxConstantTable* constants = vertex->ConstantTable()) constants->Apply(cache, &draw);
    if (const oxGfxConstantTable* constants = pixel->ConstantTable()) constants->Apply(cache, &draw);
    // The material's textures on the samplers both shaders name (the height texture on a vertex sampler).
    for (const oxGfxSamplerTable* samplers : {vertex->SamplerTable(), pixel->SamplerTable()}) {
        if (!samplers || !surface.material) continue;
        samplers->ForEach([&](const oxGfxSamplerTable::Entry& entry) {
            auto* node = surface.material->textures.Find(entry.name);
            // A sampler the material has no texture for keeps what is bound on its stage.
            if (node == oxGfxTextureMap::End() || !node->value.texture) return;
            BindStageTexture(cache, entry.stage, node->value.texture->DeviceTexture());
            device.ApplySamplerWord(entry.stage, node->value.samplerWord);
        });
    }
    return true;
}

// Draws one surface, or answers 1 if it can't. The steps depend on each other: the upload comes
// first, the height texture goes into the material before the shaders read its entries, and the
// constants are flushed after the last one is set.
uint32_t WaterSubPipeline::RenderInstance(LiquidSurfaceCluster& surface, oxGfxViewContext& context,
                                          bool multipass) {
    if (!surface.visible) return 1;
    oxGfxPCDevice* device = Device();
    if (!device || !device->Cache()) return 1;
    // Asked again for each draw rather than remembered from registration, so the surface is drawn
    // only while its shader still has the kind this pass needs.
    const uint32_t kinds = ShaderKinds(surface);
    // The owner may turn the surface flat or moving while this draw runs: one reading of the flag decides
    // the upload, the cell constant and the geometry alike.
    const uint32_t flatNow = surface.flat.load();
    if ((kinds & kDeferredFlag) && !multipass) {
        surface.Upload(flatNow);
    } else if ((kinds & kMultipassFlag) && multipass) {
        surface.Upload(flatNow);
        BindFakeReflection(*device, surface);
    } else {
        return 1;
    }
    oxGfxPCCachedDevice& cache = *device->Cache();
    // The surface is only moved, never turned or scaled; the fourth component of its position is
    // not used.
    Mat44 world = kMat44Identity;
    world.r[3] = {surface.position.x, surface.position.y, surface.position.z, 1.0f};
    device->SetWorld(world);
    if (surface.material) SetupMaterialBlendStates(cache, surface.material->flags);
    device->SetRenderState(kGfxRsAlphaTestEnable, 0);
    // Set after the material's own blend states, so that water is blended by source alpha whatever
    // the material's flags asked for.
    device->SetRenderState(kGfxRsAlphaBlendEnable, 1);
    SetBlendModeStates(cache, kBlendSourceAlpha, kBlendInverseSourceAlpha, kBlendAdd);
    // Must come before ApplyShaderPair, which binds whatever texture the material's entry holds at
    // that moment.
    if (surface.VertexTexturePath() && surface.heightTextureCurrent)
        surface.BindHeightTexture(surface.material);
    if (!ApplyShaderPair(*device, surface, context)) return 1;
    if (surface.VertexTexturePath()) {
        auto* vertex = static_cast<oxGfxD3DVertexShader*>(surface.shaderPair[0]);
        // Follows the constant tables applied in ApplyShaderPair, so they cannot overwrite the
        // value, and precedes the flush below, which sends it with the rest.
        surface.SetCellOffset(vertex->ConstantTable(), cache, flatNow);
    }
    const bool flat = flatNow != 0;
    oxGfxPCVertexBuffer* positions = flat ? surface.flatStaticVertexBuffer : surface.staticVertexBuffer;
    oxGfxPCIndexBuffer* indices = flat ? surface.flatIndexBuffer : surface.indexBuffer;
    if (!positions || !indices || !positions->DeviceBuffer() || !indices->DeviceBuffer()) return 1;
    cache.SetStreamSourceCached(0, positions->DeviceBuffer(), 0, LiquidSurfaceCluster::kVertexBytes);
    if (!surface.VertexTexturePath()) {
        // Indexed by shape, not by frame: 0 is the full grid and 1 the flat quad, matching the
        // static buffers chosen above.
        oxGfxPCVertexBuffer* normals = surface.dynamicVertexBuffers[flat ? 1 : 0];
        if (!normals || !normals->DeviceBuffer()) return 1;
        cache.SetStreamSourceCached(1, normals->DeviceBuffer(), 0, LiquidSurfaceCluster::kVertexBytes);
    }
    cache.FlushShaderConstants();
    cache.SetIndicesCached(indices->DeviceBuffer());
    const uint32_t w = surface.GetColumns(flatNow), h = surface.GetRows(flatNow);
    // The same count BuildStripIndices gives, valid from two rows and two columns up. A 2 x 2 quad
    // has 2 * 2 * 1 + 0 = 4 indices and so 2 triangles; a 4 x 3 grid has 2 * 4 * 2 + 1 = 17
    // indices and 15 triangles, some of them empty ones that join the row pairs.
    const uint32_t indexCount = 2 * w * (h - 1) + h - 2;
    device->DrawIndexedPrimitive(kTriangleStrip, 0, 0, w * h, 0, indexCount - 2);
    cache.SetD3DRenderStateCached(compat::gfx::RenderState::FillMode, kFillSolid);
    // Blending is switched off again so that it does not carry over into the draws that follow.
    device->SetRenderState(kGfxRsAlphaBlendEnable, 0);
    return 0;
}
