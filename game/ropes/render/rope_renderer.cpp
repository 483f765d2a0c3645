/*
 * Draws ropes as tubes from data that passes between two threads, and owns the buffers, materials
 * and bindings this needs. A bound instance gets a private material copy in AddInstance;
 * RegisterRope then snapshots it into the gathering side, HandOver turns that side into the
 * drawing side, and Render builds geometry once and draws the instances queued by AddToPass. The
 * two sides and the two pairs of buffers alternate at the hand-over, so one frame's snapshots can
 * be gathered while the previous frame's are drawn. Init has to succeed before there are buffers
 * to draw from, and an instance can be registered only after a hand-over has published its
 * material.
 */
#include "game/ropes/render/rope_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/platform/contract.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/device/renderstates.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/records/hashcode.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/shadersource.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/pipelines/shadowmap.h"
#include "engine/render/shaders/constants.h"

// Instances reach the renderer through this pointer when they submit or destroy themselves, and
// both places accept null.
CRopeRenderer* g_RopeRenderer = nullptr;

namespace {

// In Direct3D 9 a discard lock needs a dynamic buffer, and dynamic buffers cannot live in the
// managed pool, so these usage, pool and lock values belong together. Write-only means the mapped
// memory must not be read back while building.
constexpr uint32_t kUsageWriteOnly = 0x8;
constexpr uint32_t kUsageDynamic = 0x200;
constexpr uint32_t kPoolDefault = 0;
constexpr uint32_t kLockDiscard = compat::gfx::kLockDiscard;
constexpr uint32_t kTriangleList = 3;  // the engine's triangle list (one below the device's)
// The deferred pipeline's G-buffer variant: what a rope is drawn with in the main pass.
constexpr uint32_t kShaderKind = 1;
constexpr float kTwoPi = 6.2831855f;

// The comparison with the cache spares a device call when consecutive ropes share a texture on the
// same stage.
void BindStageTexture(oxGfxPCCachedDevice& cache, uint32_t stage, compat::gfx::IBaseTexture* texture) {
    if (cache.CachedTexture(stage) != texture) cache.SetTextureCached(stage, texture);
}

// Sampler states take a 32-bit word, so the float's bit pattern is passed, not its rounded value:
// -1.0f becomes 0xBF800000. 0.0f becomes 0, which is why DrawTube can reset and test the bias with
// a plain 0.
uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The tube's triangles with the primitive's mip bias on every stage, alpha test off; the bias is put back
// to 0 after, so that the next draw samples as its material says.
void DrawTube(oxGfxPCDevice& device, const CRopeRenderer::RopePrimitive& primitive) {
    // The cache is dereferenced unchecked; Render has already turned back when the device or its
    // cache is null.
    oxGfxPCCachedDevice& cache = *device.Cache();
    for (uint32_t stage = 0; stage < 8; ++stage)
        cache.SetSamplerStateCached(stage, compat::gfx::SamplerState::MipMapLodBias,
                                    FloatBits(primitive.mipBias));
    device.SetRenderState(kGfxRsAlphaTestEnable, 0);
    device.DrawIndexedPrimitive(kTriangleList, static_cast<int32_t>(primitive.baseVertexIndex),
                                primitive.firstVertex, primitive.vertexCount, primitive.firstIndex,
                                primitive.triangleCount);
    // Stages whose cached bias is already 0 are skipped, so a rope with no bias costs no extra
    // device calls here.
    for (uint32_t stage = 0; stage < 8; ++stage)
        if (cache.CachedSamplerState(stage, compat::gfx::SamplerState::MipMapLodBias) != 0)
            cache.SetSamplerStateCached(stage, compat::gfx::SamplerState::MipMapLodBias, 0);
}

}  // namespace

// ---- Sides ----------------------------------------------------------------------------------------------

CRopeRenderer::RopePrimitive* CRopeRenderer::Side::Find(const RopeInstance* instance) const {
    // The scan returns the first match. RegisterRope keeps instances unique within a side, but
    // AppendDrawingPrimitive does not check, so the earlier of two entries for one instance would
    // win.
    for (const auto& [key, primitive] : map)
        if (key == instance) return primitive;
    return nullptr;
}

// The pool is left alone, so its slots keep old contents until they are reused. Clearing the
// vectors keeps their capacity, which avoids allocating again each frame.
void CRopeRenderer::Side::Reset() {
    list.clear();
    map.clear();
    count = 0;
}

// ---- Life ----------------------------------------------------------------------------------------------

CRopeRenderer::CRopeRenderer(const CRopeRendererConfig& config) : oxGfxSubPipeline(kTag), config_(config) {
    // Negative settings become 0 before the unsigned casts below; -1 would otherwise turn into
    // 4294967295 and wreck the capacities.
    config_.maxRopesCount = std::max(config_.maxRopesCount, 0);
    config_.additionalSubsectionsCountHint = std::max(config_.additionalSubsectionsCountHint, 0);
    // The table is indexed directly by side count, so entries 0 to 2 stay empty and must not be
    // used for a ring.
    for (uint32_t n = kRopeMinSides; n <= kRopeMaxSides; ++n) {
        circles_[n].resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            // Angles are evenly spaced and stop short of the full turn: for n = 4 they are 0, 90,
            // 180 and 270 degrees, so i = 1 gives s = 1 and c = 0.
            const float a = static_cast<float>(i) * kTwoPi / static_cast<float>(n);
            CircleEntry& e = circles_[n][i];
            e.s = std::sin(a);
            e.c = std::cos(a);
            e.rotation = Mat44SetIdentity();
            // Only rows 0 and 2 change, the two that span a section's cross-section; row 1, along
            // the rope, keeps its identity value.
            e.rotation.r[0] = {e.c, 0, e.s, 0};
            e.rotation.r[2] = {-e.s, 0, e.c, 0};
        }
    }
    const uint32_t m = static_cast<uint32_t>(config_.maxRopesCount);
    const uint32_t h = static_cast<uint32_t>(config_.additionalSubsectionsCountHint);
    // The worst case is taken for every rope: most sides, most sections, plus the hinted extra
    // rings, with one more vertex per ring than it has sides. The default configuration gives (10
    // + 100) * 16 * 9 = 15840 vertices, or 506880 bytes at 32 bytes each.
    vertexCapacity_ = (h + kRopeMaxSections) * m * (kRopeMaxSides + 1);
    vertexBufferBytes_ = vertexCapacity_ * static_cast<uint32_t>(sizeof(RopeVertex));
    // With the defaults this is (480 + 4788) * 16 = 84288 indices. It counts indices, not bytes,
    // so buffer creation and locking both double it.
    indexCapacity_ = (48 * h + 4788) * m;
    // Sized here so that the tests and the benchmark can feed the drawing side without the device.
    for (Side& side : sides_) {
        // The pool must not be resized once ropes are registered, because list and map hold raw
        // pointers into it.
        side.pool.resize(m);
        side.list.reserve(m);
        side.map.reserve(m);
    }
    pass_.reserve(16);
}

CRopeRenderer::~CRopeRenderer() {
    Term();
    // Only the renderer that is published clears the pointer, so destroying another one leaves it
    // in place. Instances that outlive the published renderer then find null and skip
    // RemoveInstance.
    if (g_RopeRenderer == this) g_RopeRenderer = nullptr;
}

// A device given through SetDevice takes precedence over the library's. The result can be null
// when neither exists, so callers have to check it.
oxGfxPCDevice* CRopeRenderer::Device() const {
    if (device_) return device_;
    return g_GfxGenericLib ? g_GfxGenericLib->deviceWrapper : nullptr;
}

oxGfxPipelineShaderSource& CRopeRenderer::Shaders() const {
    return shaderSource_ ? *shaderSource_ : oxGfxPipelineShaderSource::Library();
}

uint32_t CRopeRenderer::Init() {
    if (initialised_) return 0;
    // Must be known before any instance is bound, since BindMaterial compares every rope's shader
    // with it.
    normalMapShader_ = NormalMapShaderHash();
    // Each failure below leaves through this lambda, so Term undoes the steps already taken and a
    // later Init can start over.
    auto fail = [this](const char* what) {
        oxGfxLogPrintf(kGfxLogError, "CRopeRenderer::Init: %s; no rope is drawn", what);
        Term();
        return 1u;
    };
    // Term does not unregister the generator. A second Init therefore finds the existing one and
    // keeps the pool size it was first given.
    if (!g_GfxResourceManager ||
        !RegisterRopeInstanceGenerator(*g_GfxResourceManager, static_cast<uint32_t>(config_.maxRopesCount)))
        return fail("the rope instances' generator could not be registered");
    for (Side& side : sides_)
        side.Reset();
    if (!layout_) {
        oxGfxStreamDecl stream;
        // These element words have to stay in step with RopeVertex, because Render binds the
        // stream with sizeof(RopeVertex) as its stride.
        for (uint32_t word : kRopeVertexElements)
            stream.Append(word);
        layout_ = oxGfxGenericDisplayListManager::CreateDisplayList(&stream, 1);
        if (!layout_) return fail("the vertex layout could not be made");
    }
    for (oxGfxPCVertexBuffer*& buffer : vertexBuffers_) {
        // The loop variable refers to the member itself, so a buffer that was allocated but failed
        // in Create is still reached by Term.
        buffer = CreateAnonymousGfxResource<oxGfxPCVertexBuffer>();
        if (!buffer || buffer->Create(vertexBufferBytes_, kUsageDynamic | kUsageWriteOnly, kPoolDefault) != 0)
            return fail("a vertex buffer could not be made");
        buffer->SetStateBits(kGfxResourceLoaded);
    }
    // Dividing by 512 instead of 1024 reports both vertex buffers together: 506880 bytes each is
    // logged as 990.00KB.
    oxGfxLogPrintf(kGfxLogInfo, "***) RopeRendererVB Creation: %0.2fKB\n",
                   static_cast<double>(vertexBufferBytes_) / 512.0);
    currentVertexBuffer_ = vertexBuffers_[0];
    for (oxGfxPCIndexBuffer*& buffer : indexBuffers_) {
        buffer = CreateAnonymousGfxResource<oxGfxPCIndexBuffer>();
        if (!buffer || buffer->Create(indexCapacity_ * 2, kUsageDynamic | kUsageWriteOnly,
                                      oxGfxPCIndexBuffer::kFormat16, kPoolDefault) != 0)
            return fail("an index buffer could not be made");
        buffer->SetStateBits(kGfxResourceLoaded);
    }
    currentIndexBuffer_ = indexBuffers_[0];
    if (CreateFallbackMaterial() != 0) return fail("the fallback material could not be made");
    initialised_ = true;
    return 0;
}

uint32_t CRopeRenderer::Term() {
    for (oxGfxPCVertexBuffer*& buffer : vertexBuffers_)
        ReleaseGfxResourceAndClear(buffer);
    for (oxGfxPCIndexBuffer*& buffer : indexBuffers_)
        ReleaseGfxResourceAndClear(buffer);
    // These two only alias entries of the arrays above and hold no reference of their own, so they
    // are cleared without a release.
    currentVertexBuffer_ = nullptr;
    currentIndexBuffer_ = nullptr;
    ReleaseFallbackMaterial();
    // Both pointers may name the same layout, but each stands for its own reference, so each is
    // released once. Clearing the member first makes a repeated Term skip it.
    for (oxGfxGenericDisplayList** held : {&shadowLayout_, &layout_})
        if (oxGfxGenericDisplayList* list = *held) {
            *held = nullptr;
            list->Release();
        }
    // Bound instances are not touched: they hold their own material copies and layout references,
    // which RemoveInstance or Destroy gives back.
    for (Side& side : sides_)
        side.Reset();
    initialised_ = false;
    return 0;
}

// ---- Materials -------------------------------------------------------------------------------------------

uint32_t CRopeRenderer::CreateFallbackMaterial() {
    if (fallback_) return 0;
    if (!g_GfxResourceManager) return 1;
    static const oxGfxHashcode name = oxGfxHashcode::FromString("Rope Fallback Material");
    auto* material = static_cast<oxGfxMaterial*>(
        g_GfxResourceManager->CreateNamedResource(name, kGfxNullHashcode, oxGfxMaterial::kType));
    if (!material) return 1;
    // This reference belongs to fallback_ and is given back by ReleaseFallbackMaterial.
    material->AddRef();
    uint32_t word = material->flags;
    // Sets bits 16 and 17, clears bits 19 and 20, and forces the lowest two bits to 1 whatever
    // they held before (3 becomes 1, 0 becomes 1); the other bits keep their values. DrawPrimitive
    // passes a material's flags on to SetupMaterialBlendStates.
    word |= (1u << 16) | (1u << 17);
    word &= ~((1u << 19) | (1u << 20));
    word = (word & ~3u) | 1u;
    material->flags = word;
    material->MarkChanged();
    // Uses the same hash BindMaterial tests for, so ropes that fall back still draw with the
    // shader the renderer expects.
    material->shaderName = oxGfxHashcode(NormalMapShaderHash());
    material->MarkChanged();
    material->SetStateBits(kGfxResourceLoaded);
    fallback_ = material;
    return 0;
}

void CRopeRenderer::ReleaseFallbackMaterial() {
    ReleaseGfxResourceAndClear(fallback_);
}

bool CRopeRenderer::BindMaterial(RopeInstance& instance) {
    // An instance that already has a copy keeps it, so a change of the owner's material is picked
    // up only after the instance has been removed and bound again.
    if (instance.boundMaterial) return true;
    oxGfxMaterial* source = instance.owner ? instance.owner->RopeMaterial() : nullptr;
    // A rope material with any other shader is replaced as a whole by the fallback, as is a
    // missing one.
    if (!source || source->shaderName.value != normalMapShader_) source = fallback_;
    if (!source) return false;
    oxGfxMaterial* copy = oxGfxMaterialPool::Acquire();
    if (!copy) return false;
    // The copy is private to the instance because the next step writes stream specs into it, which
    // must not alter the source material.
    copy->CopyFrom(source);
    oxGfxComputeStreamSpecs(layout_, copy->spec);
    oxGfxResource* vertex = nullptr;
    oxGfxResource* pixel = nullptr;
    // The lookup uses copy->spec, so the stream specs have to be filled in first. On failure the
    // copy goes back to the pool and the instance has not been changed yet, so a later bind can
    // try again.
    if (Shaders().GetShader(copy->spec, copy->shaderName, kShaderKind, &vertex, &pixel) != 0 || !vertex ||
        !pixel) {
        oxGfxMaterialPool::Release(copy);
        return false;
    }
    instance.vertexShader = vertex;
    instance.pixelShader = pixel;
    // The new reference is taken before the old one is dropped. If both are the same layout, the
    // reverse order could release its last reference.
    if (layout_) layout_->AddRef();
    if (oxGfxGenericDisplayList* old = instance.layout) old->Release();
    instance.layout = layout_;
    instance.boundMaterial = copy;
    return true;
}

// ---- Bindings ---------------------------------------------------------------------------------------------

uint32_t CRopeRenderer::AddPrimitive(oxGfxPipelinePrimitive* primitive) {
    auto* instance = primitive ? dynamic_cast<RopeInstance*>(primitive->instance) : nullptr;
    if (!instance) return kGfxPrimitiveDeclined;
    return AddInstance(instance);
}

bool CRopeRenderer::RemovePrimitive(oxGfxPipelinePrimitive* primitive) {
    auto* instance = primitive ? dynamic_cast<RopeInstance*>(primitive->instance) : nullptr;
    // A primitive taken by another handler is refused, so it cannot lower the binding count here.
    return instance && primitive->handler == this && RemoveInstance(instance);
}

uint32_t CRopeRenderer::AddInstance(RopeInstance* instance) {
    if (!instance || !instance->IsType(RopeInstance::kType)) return kGfxPrimitiveDeclined;
    // One binding per pipeline the rope is drawn in (the main scene's and the shadow map's).
    auto it = std::find(instances_.begin(), instances_.end(), instance);
    // bindings counts only the extra ones: the first add leaves it at 0, a second makes it 1.
    if (it == instances_.end())
        instances_.push_back(instance);
    else
        ++instance->bindings;
    // The result is not needed here: without a copy renderMaterial stays null and RegisterRope
    // skips the rope, and the next AddInstance tries the bind again.
    BindMaterial(*instance);
    return kGfxPrimitiveTaken;
}

bool CRopeRenderer::RemoveInstance(RopeInstance* instance) {
    auto it = std::find(instances_.begin(), instances_.end(), instance);
    if (it == instances_.end()) return false;
    // Another pipeline still draws it: its material stays bound.
    if (instance->bindings > 0) {
        --instance->bindings;
        return true;
    }
    instances_.erase(it);
    // The render-side pointer keeps the copy until the instance is destroyed.
    if (instance->boundMaterial != instance->renderMaterial && instance->boundMaterial)
        oxGfxMaterialPool::Release(instance->boundMaterial);
    // Cleared even when the copy lives on through renderMaterial, so that a later AddInstance
    // makes a new one.
    instance->boundMaterial = nullptr;
    instance->vertexShader = instance->pixelShader = nullptr;
    if (oxGfxGenericDisplayList* old = instance->layout) {
        instance->layout = nullptr;
        old->Release();
    }
    return true;
}

// The pointers are borrowed until the next Render, which empties the list on every way out.
void CRopeRenderer::AddToPass(oxGfxPipelinePrimitive* primitive) {
    if (primitive) pass_.push_back(primitive);
}

// ---- Registration and hand-over ------------------------------------------------------------------------

uint32_t CRopeRenderer::RegisterRope(RopeInstance* instance) {
    if (!instance || !instance->owner) return 1;
    // Having nothing to draw counts as success. An instance without a renderMaterial is one whose
    // copy has not been through a hand-over yet, so a newly bound rope cannot appear before the
    // next one.
    if (instance->owner->RopeHidden() || !instance->renderMaterial) return 0;
    // With the default of 16, a seventeenth rope gets 1. The limit also keeps the pool index below
    // within range.
    if (gather_->count >= static_cast<uint32_t>(config_.maxRopesCount)) return 1;
    if (gather_->Find(instance)) return 0;
    // The slot may still hold a rope from an earlier frame and is not reset here, so whatever
    // drawing reads must be written by FillPrimitive or by the build.
    RopePrimitive& primitive = gather_->pool[gather_->count];
    FillPrimitive(primitive, *instance);
    gather_->list.push_back(&primitive);
    gather_->map.emplace_back(instance, &primitive);
    ++gather_->count;
    return 0;
}

CRopeRenderer::RopePrimitive* CRopeRenderer::AppendDrawingPrimitive(RopeInstance* instance) {
    if (draw_->count >= draw_->pool.size()) return nullptr;
    RopePrimitive& primitive = draw_->pool[draw_->count++];
    // Unlike RegisterRope, this path resets the slot to defaults, and the caller fills it in.
    primitive = RopePrimitive{};
    draw_->list.push_back(&primitive);
    draw_->map.emplace_back(instance, &primitive);
    return &primitive;
}

const CRopeRenderer::RopePrimitive* CRopeRenderer::DrawingPrimitiveOf(const RopeInstance* instance) const {
    return draw_->Find(instance);
}

// The buffer filled for the frame just drawn is left alone while the next build locks the other
// one. Vertex and index buffers alternate together.
void CRopeRenderer::SwapBuffers() {
    currentVertexBuffer_ = currentVertexBuffer_ == vertexBuffers_[0] ? vertexBuffers_[1] : vertexBuffers_[0];
    currentIndexBuffer_ = currentIndexBuffer_ == indexBuffers_[0] ? indexBuffers_[1] : indexBuffers_[0];
}

void CRopeRenderer::SwapFrames() {
    // The old drawing side must be emptied before the swap, as it becomes the new gathering side;
    // resetting after the swap would wipe the snapshots just gathered. With 3 ropes gathered, the
    // drawing side ends with 3 and the gathering side with 0.
    draw_->Reset();
    std::swap(gather_, draw_);
}

// Binding changes boundMaterial on the render thread, while RegisterRope tests renderMaterial on
// the main thread. Copying the pointer only at the hand-over keeps the two apart.
void CRopeRenderer::SnapshotMaterials() {
    for (RopeInstance* instance : instances_)
        instance->renderMaterial = instance->boundMaterial;
}

void CRopeRenderer::HandOver() {
    // A frame without ropes never reaches BuildInto and leaves built_ as it was, so it adds no
    // line to the log.
    if (built_ != logged_) {
        logged_ = built_;
        oxGfxLogPrintf(kGfxLogInfo, "Rope frame: %d ropes, %d vertices, %d indices, %d split rings\n",
                       static_cast<int>(built_.ropes), static_cast<int>(built_.vertices),
                       static_cast<int>(built_.indices), static_cast<int>(built_.splitRings));
    }
    SwapBuffers();
    SwapFrames();
    SnapshotMaterials();
    // Without this the next Render would skip the build and draw the new snapshots from buffers
    // that do not hold them.
    ClearBuiltFlag();
}

// ---- Render thread ----------------------------------------------------------------------------------------

uint32_t CRopeRenderer::BuildGeometry() {
    if (draw_->count == 0) return 0;
    if (!currentVertexBuffer_ || !currentIndexBuffer_) return 1;
    void* vertices = nullptr;
    void* indices = nullptr;
    if (vertexBufferBytes_ == 0 || indexCapacity_ == 0 ||
        currentVertexBuffer_->LockRange(&vertices, 0, vertexBufferBytes_, kLockDiscard) != 0 ||
        currentIndexBuffer_->LockRange(&indices, 0, indexCapacity_ * 2, kLockDiscard) != 0)
        return 1;
    built_ = BuildInto(static_cast<RopeVertex*>(vertices), static_cast<uint16_t*>(indices));
    ++builds_;
    // Both commits run before either result is judged, so a failed vertex commit does not keep the
    // index buffer from its own.
    const uint32_t v = currentVertexBuffer_->Commit();
    const uint32_t i = currentIndexBuffer_->Commit();
    return v != 0 || i != 0 ? 1 : 0;
}

uint32_t CRopeRenderer::Render(oxGfxViewContext& context) {
    if (!HasWork()) {
        // The queue has to be emptied even when nothing is drawn, or its pointers would carry over
        // into the next pass.
        pass_.clear();
        return 0;
    }
    oxGfxPCDevice* device = Device();
    if (!device || !device->Cache()) {
        pass_.clear();
        return 1;
    }
    // Passes after the first one since the hand-over, such as the main pass after a shadow pass,
    // reuse the same buffers.
    if (!builtThisFrame_) {
        BuildGeometry();
        builtThisFrame_ = true;
    }
    oxGfxPCCachedDevice& cache = *device->Cache();
    if (!currentVertexBuffer_ || !currentVertexBuffer_->DeviceBuffer() || !currentIndexBuffer_ ||
        !currentIndexBuffer_->DeviceBuffer()) {
        pass_.clear();
        return 1;
    }
    cache.SetStreamSourceCached(0, currentVertexBuffer_->DeviceBuffer(), 0, sizeof(RopeVertex));
    cache.SetIndicesCached(currentIndexBuffer_->DeviceBuffer());
    // No per-rope transform is applied, so the vertices must already be in world space.
    device->SetWorld(Mat44SetIdentity());
    bool failed = false;
    for (oxGfxPipelinePrimitive* binding : pass_) {
        auto* instance = dynamic_cast<RopeInstance*>(binding->instance);
        // A queued instance may have no snapshot this frame, for instance because it was hidden or
        // over the limit; it is passed over without counting as a failure.
        const RopePrimitive* primitive = instance ? draw_->Find(instance) : nullptr;
        // The draw call is evaluated whatever failed already holds, so one failing rope does not
        // stop the rest.
        if (primitive && primitive->triangleCount > 0) failed |= DrawPrimitive(*primitive, context) != 0;
    }
    pass_.clear();
    return failed ? 1 : 0;
}

void CRopeRenderer::ShadowCasterBoxes(std::vector<oxGfxWorldBox>& boxes) const {
    for (const RopePrimitive* primitive : draw_->list) {
        // This check also guarantees that sections[0], read below, holds a point of this rope.
        if (!Drawable(*primitive)) continue;
        // A negative radius would shrink the box instead of widening it, hence the absolute value.
        const float r = std::fabs(primitive->radius);
        Vec4 low = primitive->sections[0].position, high = low;
        // A spine point that is not finite makes no box: it would spread the light's view over nothing.
        bool finite = std::isfinite(r);
        for (uint32_t i = 0; i < primitive->sectionCount && finite; ++i) {
            const Vec4& p = primitive->sections[i].position;
            finite = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
            // Spine points at x = 1 and x = 4 with a radius of 0.5 give a box from 0.5 to 4.5
            // along x.
            low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z), 1.0f};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z), 1.0f};
        }
        if (!finite) continue;
        boxes.push_back(
            {{low.x - r, low.y - r, low.z - r, 1.0f}, {high.x + r, high.y + r, high.z + r, 1.0f}});
    }
}

uint32_t CRopeRenderer::DrawPrimitive(const RopePrimitive& primitive, oxGfxViewContext& context) {
    oxGfxPCDevice& device = *Device();
    oxGfxPCCachedDevice& cache = *device.Cache();
    // A shadow pass: the ropes' depth with the shadow-map pipeline's own shaders and the material's cull.
    if (context.pipeline && context.pipeline->Tag() == oxGfxPipelineShadowmap::kTag) {
        // The context holds the pipeline as const, but binding a caster and counting it go through
        // a non-const pointer.
        auto* shadowmap = dynamic_cast<oxGfxPipelineShadowmap*>(const_cast<oxGfxPipeline*>(context.pipeline));
        if (!shadowmap || !primitive.material) return 1;
        // The second reference is taken at the first shadow draw and given back by Term.
        if (!shadowLayout_ && layout_) {
            layout_->AddRef();
            shadowLayout_ = layout_;
        }
        // Only the layout's declaration is needed; the rope's own shader pair plays no part in a
        // shadow pass.
        if (!shadowLayout_ || shadowmap->BindPlainCaster(device, context, primitive.material,
                                                         Mat44SetIdentity(), shadowLayout_->declaration) != 0)
            return 1;
        DrawTube(device, primitive);
        shadowmap->CountSubPipelineCaster();
        return 0;
    }
    // dynamic_cast gives null for a null pointer as well as for a wrong type, so a rope without
    // shaders returns 1 before any device state has changed.
    auto* vertex = dynamic_cast<oxGfxD3DVertexShader*>(primitive.vertexShader);
    auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(primitive.pixelShader);
    if (!vertex || !pixel || !vertex->DeviceShader() || !pixel->DeviceShader() || !primitive.material)
        return 1;
    SetupMaterialBlendStates(cache, primitive.material->flags);
    device.SetShaders(vertex->DeviceShader(), pixel->DeviceShader(),
                      primitive.layout ? primitive.layout->declaration : nullptr);
    oxGfxDrawContext draw;
    // The constant tables take their inputs from this context, so it must be filled before either
    // Apply.
    draw.material = primitive.material;
    draw.camera = context.camera;
    if (const oxGfxConstantTable* constants = vertex->ConstantTable()) constants->Apply(cache, &draw);
    if (const oxGfxConstantTable* constants = pixel->ConstantTable()) constants->Apply(cache, &draw);
    for (const oxGfxSamplerTable* samplers : {vertex->SamplerTable(), pixel->SamplerTable()}) {
        if (!samplers) continue;
        samplers->ForEach([&](const oxGfxSamplerTable::Entry& sampler) {
            auto* node = primitive.material->textures.Find(sampler.name);
            // The return leaves only the lambda and goes on to the next sampler. A sampler the
            // material has no texture for keeps whatever its stage already holds.
            if (node == oxGfxTextureMap::End() || !node->value.texture) return;
            BindStageTexture(cache, sampler.stage, node->value.texture->DeviceTexture());
            device.ApplySamplerWord(sampler.stage, node->value.samplerWord);
        });
    }
    // Has to come after both Apply calls and before the draw, so that the tube is drawn with this
    // rope's constants.
    cache.FlushShaderConstants();
    DrawTube(device, primitive);
    return 0;
}

// ---- Instances ------------------------------------------------------------------------------------------

RopeInstance::RopeInstance() : oxGfxInstance(kType) {}

RopeInstance::~RopeInstance() {
    Destroy();
}

uint32_t RopeInstance::Destroy() {
    if (g_RopeRenderer) {
        // With a count left above 0, RemoveInstance would only decrement it and keep a pointer to
        // this dying object in instances_.
        bindings = 0;
        g_RopeRenderer->RemoveInstance(this);
    }
    // Both pointers may name the same copy, which must go back to the pool only once. After
    // RemoveInstance has unbound the instance boundMaterial is null; the second line matters when
    // there was no renderer to do that.
    if (renderMaterial) oxGfxMaterialPool::Release(renderMaterial);
    if (boundMaterial && boundMaterial != renderMaterial) oxGfxMaterialPool::Release(boundMaterial);
    renderMaterial = boundMaterial = nullptr;
    vertexShader = pixelShader = nullptr;
    // Still set only if RemoveInstance did not run or did not know this instance. All pointers are
    // null afterwards, so the destructor can repeat an explicit Destroy.
    if (oxGfxGenericDisplayList* old = layout) {
        layout = nullptr;
        old->Release();
    }
    return 0;
}

uint32_t RopeInstance::Submit() {
    return g_RopeRenderer ? g_RopeRenderer->RegisterRope(this) : 1;
}

RopeInstanceGenerator* RegisterRopeInstanceGenerator(oxGfxResourceManager& manager, uint32_t count) {
    // An existing generator is returned unchanged, and count is then ignored.
    if (auto* existing = dynamic_cast<RopeInstanceGenerator*>(manager.FindGenerator(RopeInstance::kType)))
        return existing;
    auto* generator = new RopeInstanceGenerator("RopeInstance");
    if (!generator) return nullptr;
    // The pool is sized before the manager learns of the generator. If either step fails the
    // manager has not accepted it, so it is deleted here.
    if (!generator->SetPoolSize(count) || manager.RegisterGenerator(RopeInstance::kType, generator) != 0) {
        delete generator;
        return nullptr;
    }
    return generator;
}
