/*
 * Runs the frame's post effects: it owns the registry of effect objects, lends pooled render
 * targets, measures the frame's adapted luminance and draws a scene's effect chain. The hooks
 * installed at the end let the render loop reach all this through one global manager. A chain run
 * saves the bound targets, copies the frame where a root will overwrite it, then invalidates and
 * updates each root in order. The luminance part borrows its targets from the same manager,
 * shrinks the frame down to one texel and blends that with the previous result. Every borrowed
 * target has to come back through the manager, which keeps the loan count.
 */
#include "engine/render/postfx/manager.h"

#include <algorithm>
#include <atomic>

#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/device/renderstates.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/threadmanager.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/scene/scene.h"

// The first manager constructed claims this pointer and its destructor clears it. The luminance
// code and the hooks reach the manager through it, so they test it for null.
oxGfxPostFxManager* g_GfxPostFxManager = nullptr;

namespace {

// Engine render states of the post passes, in the order they are set.
constexpr uint32_t kPostFxPassStates[] = {
    kGfxRsAlphaTestEnable, kGfxRsAlphaBlendEnable,  kGfxRsZEnable, kGfxRsZWriteEnable,
    kGfxRsStencilEnable,   kGfxRsScissorTestEnable, kGfxRsCullMode};

// Borrows a target the pool handed out: not on loan yet, and the pool agrees. Null otherwise.
oxGfxPCRenderTarget* PostFxLend(oxGfxPCRenderTarget* target, uint32_t& loans) {
    // The exclusive flag marks a target that is already lent. Checking it first keeps two
    // borrowers from drawing into the same target when the pool returns one that matches both
    // requests.
    if (!target || target->exclusive || oxGfxRenderTargetManager::Reserve(target) != 0) return nullptr;
    target->SetStateBits(kGfxResourceLoaded);
    // This reference belongs to the borrower and is dropped by ReleaseRenderTarget, which also
    // lowers the count raised here.
    target->AddRef();
    ++loans;
    return target;
}

// A missing texture counts as zero wide, so the luminance can be initialised before a frame target
// exists; its chain then consists of the 1x1 target alone.
uint32_t PostFxTexWidth(const oxGfxPCTexture* t) {
    return t ? t->width : 0;
}
uint32_t PostFxTexHeight(const oxGfxPCTexture* t) {
    return t ? t->height : 0;
}

}  // namespace

void oxGfxPostFxPassStates(oxGfxPCDevice& device) {
    for (uint32_t state : kPostFxPassStates)
        device.SetRenderState(state, 0);
}

// ---- Manager -------------------------------------------------------------------------------------------

oxGfxPostFxManager::oxGfxPostFxManager() : oxGfxTaggedObject(kTag) {
    quad_.shaderName = oxGfxHashcode::FromString("ScreenQuadShader");
    // A second manager leaves the global alone, so the luminance code keeps borrowing from the
    // first one.
    if (!g_GfxPostFxManager) g_GfxPostFxManager = this;
}

oxGfxPostFxManager::~oxGfxPostFxManager() {
    // Term has to run while the global still points here, because the luminance hands its targets
    // back through that pointer. After an explicit Term both members are null and the call is
    // skipped.
    if (mutex_ || luminance_) Term();
    if (g_GfxPostFxManager == this) g_GfxPostFxManager = nullptr;
}

uint32_t oxGfxPostFxManager::Init() {
    quad_.Init(false, 0, 0);
    // The mutex and the luminance are created only where they are still missing, so a repeated
    // Init keeps the existing ones.
    if (!mutex_ && g_GfxThreadManager) mutex_ = g_GfxThreadManager->CreateMutex("oxGfxPostFxManager Mutex");
    if (luminance_) return 0;
    luminance_ = new (std::nothrow) oxGfxPostFxLuminance;
    if (!luminance_) return 0;
    const oxGfxPCRenderTarget* frame = FrameTarget();
    const oxGfxPCTexture* texture = frame ? frame->Texture() : nullptr;
    // The size is taken from the frame target once, at this point; the reduction chain is derived
    // from it on every update.
    return luminance_->Init(PostFxTexWidth(texture), PostFxTexHeight(texture)) != 0 ? 1 : 0;
}

uint32_t oxGfxPostFxManager::Term() {
    bool failed = false;
    if (luminance_) {
        failed |= luminance_->Term() != 0;
        delete luminance_;
        luminance_ = nullptr;
    }
    if (mutex_) {
        // The mutex goes back to the thread manager that made it; if that has already gone, it is
        // deleted directly.
        if (g_GfxThreadManager)
            g_GfxThreadManager->DestroyMutex(mutex_);
        else
            delete mutex_;
        mutex_ = nullptr;
    }
    failed |= quad_.Release() != 0;
    // Releasing an effect may unregister it: collect the set first, then let go of each.
    oxGfxAlignedVector<oxGfxPostFxShader*> registered;
    registered.Reserve(effects_.Count());
    for (EffectSet::Node* n = effects_.Begin(); n != EffectSet::End(); n = EffectSet::Next(n))
        registered.PushBack(n->key);
    // Unregister returns 0 only for an effect still in the set. One that dropped out while an
    // earlier effect was released is skipped, and its pointer is only compared as a key, not
    // followed.
    for (uint32_t i = 0; i < registered.Count(); ++i)
        if (Unregister(registered[i]) == 0) ReleaseGfxResource(registered[i]);
    effects_.Clear();
    return failed ? 1 : 0;
}

// Returns an effect that is registered, carries one added reference and has been reset. Term drops
// one reference for each effect still registered, so whoever gives the effect up earlier must
// unregister it too, or Term would release it again.
oxGfxPostFxShader* oxGfxPostFxManager::CreateEffect(uint32_t type) {
    oxGfxResourceManager* resources = g_GfxResourceManager;
    if (!resources) return nullptr;
    oxGfxResource* made = resources->CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, type);
    auto* effect = dynamic_cast<oxGfxPostFxShader*>(made);
    if (!effect) {
        if (made) {
            // The type named something other than a post effect. Taking and returning a reference
            // sends the unwanted object through the ordinary release path.
            made->AddRef();
            ReleaseGfxResource(made);
        }
        return nullptr;
    }
    Register(effect);
    effect->AddRef();
    effect->Reset();
    return effect;
}

void oxGfxPostFxManager::Register(oxGfxPostFxShader* effect) {
    // Registering twice keeps a single entry, and the set takes no reference of its own.
    if (effect) effects_.InsertUnique(effect);
}

// Removes the entry without releasing the effect. The two error codes separate a null argument
// from an effect that was not registered, and Term relies on 0 meaning that an entry was really
// removed.
uint32_t oxGfxPostFxManager::Unregister(oxGfxPostFxShader* effect) {
    if (!effect) return kGfxMissing;
    EffectSet::Node* node = effects_.Find(effect);
    if (node == EffectSet::End()) return kGfxNotResolved;
    effects_.Erase(node);
    return 0;
}

bool oxGfxPostFxManager::IsRegistered(oxGfxPostFxShader* effect) const {
    return effects_.Find(effect) != EffectSet::End();
}

uint32_t oxGfxPostFxManager::RestoreAll() {
    uint32_t result = 0;
    // One effect that fails to restore does not stop the others; the failure only shows in the
    // result.
    for (EffectSet::Node* n = effects_.Begin(); n != EffectSet::End(); n = EffectSet::Next(n))
        if (n->key->RestoreDeviceObjects() != 0) result = 1;
    return result;
}

// Draws the given roots in order, skipping null entries. Every root is invalidated before the
// first is updated, so no invalidation falls between two updates. A failing root is remembered but
// the rest still run.
uint32_t oxGfxPostFxManager::RenderEffects(const oxGfxPostFxContext& context,
                                           oxGfxPostFxShader* const* effects, uint32_t count) {
    if (count == 0 || !effects) return 0;
    if (context.device) {
        oxGfxPostFxPassStates(*context.device);
        // The passes draw without a depth surface, and it is not put back here: RunSceneChain
        // saves the caller's surface beforehand and binds it again afterwards.
        context.device->SetDepthStencilSurface(nullptr);
    }
    bool failed = false;
    // A cyclic graph is refused by the invalidation (reported) and counts as a failure.
    for (uint32_t i = 0; i < count; ++i)
        if (effects[i] && effects[i]->Invalidate() != 0) failed = true;
    for (uint32_t i = 0; i < count; ++i)
        if (effects[i] && effects[i]->Update(context) != 0) failed = true;
    return failed ? 1 : 0;
}

oxGfxPCRenderTarget* oxGfxPostFxManager::AcquireRenderTarget(uint32_t sizeShift, uint32_t format,
                                                             uint32_t flags) {
    oxGfxRenderTargetManager* pool = g_GfxRenderTargetManager;
    if (!pool) return nullptr;
    return PostFxLend(pool->GetOrCreateScreenTarget(sizeShift, format, flags), loans_);
}

oxGfxPCRenderTarget* oxGfxPostFxManager::AcquireSizedTarget(uint32_t width, uint32_t height,
                                                            uint32_t format) {
    oxGfxRenderTargetManager* pool = g_GfxRenderTargetManager;
    if (!pool) return nullptr;
    // Goes through the same lending check as the screen-sized targets, so both kinds share one
    // loan count and one way back.
    return PostFxLend(pool->GetOrCreateTarget(width, height, format, 0, 0, 1), loans_);
}

uint32_t oxGfxPostFxManager::ReleaseRenderTarget(oxGfxPCRenderTarget* target) {
    if (!target) return kGfxBadArgument;
    // The flag is cleared before the reference is dropped, as the target may be gone afterwards. A
    // target that is not on loan loses only a reference, and the count cannot fall below zero.
    if (target->exclusive) {
        target->exclusive = 0;
        if (loans_) --loans_;
    }
    ReleaseGfxResource(target);
    return 0;
}

// Unlike RenderEffects, which unbinds depth, this binds the pool's depth buffer, or none when
// there is no pool. The luminance passes call it before they set their own colour target.
void oxGfxPostFxManager::ResetPostFxPassStates(oxGfxPCDevice& device) {
    oxGfxPostFxPassStates(device);
    oxGfxPCRenderTarget* depth =
        g_GfxRenderTargetManager ? g_GfxRenderTargetManager->DepthBufferTarget() : nullptr;
    device.SetDepthStencilSurface(depth ? depth->Surface() : nullptr);
}

oxGfxPCRenderTarget* oxGfxPostFxManager::FrameTarget() const {
    return g_GfxRenderTargetManager ? g_GfxRenderTargetManager->MainTarget() : nullptr;
}

// ---- Luminance -----------------------------------------------------------------------------------------

uint32_t oxGfxPostFxLuminance::Init(uint32_t frameWidth, uint32_t frameHeight) {
    width = frameWidth;
    height = frameHeight;
    current = previous = nullptr;
    chain.Reserve(10);
    oxGfxPostFxManager* manager = g_GfxPostFxManager;
    uint32_t result = 0;
    // These two 1x1 targets stay on loan from Init to Term, unlike the chain's, because each
    // adaptation reads the result of the one before. A failed loan leaves its slot null and is
    // reported, but the set-up goes on.
    for (oxGfxPCRenderTarget** slot : {&current, &previous}) {
        *slot = manager ? manager->AcquireSizedTarget(1, 1, kFormat) : nullptr;
        if (!*slot) result = 1;
    }
    colorMap_ = oxGfxHashcode::FromString("ColorMap");
    adaptationSource_ = oxGfxHashcode::FromString("AdaptationSource");
    adaptationTarget_ = oxGfxHashcode::FromString("AdaptationTarget");
    elapsedTime_ = oxGfxHashcode::FromString("AdaptationElapsedTime");
    samplingOffsets_ = oxGfxHashcode::FromString("SamplingOffsets");
    uvOffset_ = oxGfxHashcode::FromString("g_ScreenQuadUVOffset");
    initialName_ = oxGfxHashcode::FromString("VEXO_PostFXComputeLuminanceInitial");
    cheapestName_ = oxGfxHashcode::FromString("VEXO_PostFXComputeLuminanceInitial_Cheapest");
    downSamplingName_ = oxGfxHashcode::FromString("VEXO_PostFXDownSampling");
    adaptationName_ = oxGfxHashcode::FromString("VEXO_PostFXLuminanceAdaptation");
    rate = kDefaultRate;
    timer_.Start();
    lastTime = Now();
    updateRequested = 1;
    // Makes the first update start adaptation afresh, whatever time was stored above.
    restart = 1;
    return result;
}

uint32_t oxGfxPostFxLuminance::Term() {
    uint32_t result = ReleaseChain();
    oxGfxPostFxManager* manager = g_GfxPostFxManager;
    for (oxGfxPCRenderTarget** slot : {&current, &previous}) {
        oxGfxPCRenderTarget* target = *slot;
        *slot = nullptr;
        if (!target) continue;
        // A target whose flag is already clear was returned by someone else during the loan; that
        // is reported as a failure, and the reference is still released.
        if (!target->exclusive) result = 1;
        if (manager)
            manager->ReleaseRenderTarget(target);
        else
            ReleaseGfxResource(target);
    }
    chain.Free();
    return result;
}

float oxGfxPostFxLuminance::Now() const {
    // A clock function, when set, replaces the timer, so the adaptation time can be driven from
    // outside.
    return clock ? clock() : static_cast<float>(timer_.Elapsed());
}

// Borrows the reduction targets: half the frame first, then a quarter of each side per step while
// both sides are at least 2, and finally 1x1. For 1920x1080 that gives 960x540, 240x135, 60x33,
// 15x8, 3x2 and 1x1. When a loan fails, the targets already borrowed stay in the chain for the
// caller to release.
uint32_t oxGfxPostFxLuminance::BuildChain() {
    // Targets left by a failed update go back before the chain is built again.
    ReleaseChain();
    oxGfxPostFxManager* manager = g_GfxPostFxManager;
    if (!manager) return 1;
    auto borrow = [&](uint32_t w, uint32_t h) {
        oxGfxPCRenderTarget* target = manager->AcquireSizedTarget(w, h, kFormat);
        if (!target) return false;
        chain.PushBack(target);
        return true;
    };
    for (uint32_t w = width / 2, h = height / 2; w >= 2 && h >= 2; w >>= 2, h >>= 2)
        if (!borrow(w, h)) return 1;
    return borrow(1, 1) ? 0 : 1;
}

uint32_t oxGfxPostFxLuminance::ReleaseChain() {
    uint32_t result = 0;
    oxGfxPostFxManager* manager = g_GfxPostFxManager;
    for (uint32_t i = 0; i < chain.Count(); ++i) {
        oxGfxPCRenderTarget* target = chain[i];
        if (!target->exclusive) result = 1;
        if (manager)
            manager->ReleaseRenderTarget(target);
        else
            ReleaseGfxResource(target);
    }
    // Emptying the list keeps a second call, such as the one that opens BuildChain, from returning
    // the same targets twice.
    chain.Clear();
    return result;
}

uint32_t oxGfxPostFxLuminance::LoadShaders() {
    // The initial pair doubles as the loaded mark for all three shader sets, which is why it is
    // looked up first and cleared again when any lookup fails.
    if (initial_.vertex && initial_.pixel) return 0;
    uint64_t cheap = 0;
    // Without a spec manager the value stays 0 and the lookup uses the plain variant. Otherwise
    // the spec is held across the lookups and released after them.
    if (g_GfxSpecManager)
        g_GfxSpecManager->SetSpecValue(cheap, oxGfxHashcode::FromString("useCheapLuminanceComputation").value,
                                       1);
    uint32_t result = g_GfxPostFxShaderLookup(initialName_, cheap, &initial_);
    if (result == 0) result = g_GfxPostFxShaderLookup(downSamplingName_, 0, &downSampling_);
    if (result == 0) result = g_GfxPostFxShaderLookup(adaptationName_, 0, &adaptation_);
    if (cheap && g_GfxSpecManager) g_GfxSpecManager->ReleaseSpec(cheap);
    // Clearing the mark makes the next update repeat all the lookups instead of drawing with a
    // partly loaded set.
    if (result != 0) initial_ = {};
    return result != 0 ? 1 : 0;
}

// Fills a 4x4 grid of sample offsets, two source texels apart and centred half a target texel from
// the origin. From 240 wide to 60 wide the step is 2/240 = 0.00833 and the base 0.00833 - 0.0125 =
// -0.00417, so the x offsets are -0.00417, 0.00417, 0.0125 and 0.02083. All four sizes must be
// non-zero.
void oxGfxPostFxLuminance::ComputeOffsets(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t targetWidth,
                                          uint32_t targetHeight) {
    const float stepX = 2.0f / static_cast<float>(sourceWidth),
                stepY = 2.0f / static_cast<float>(sourceHeight);
    const float baseX = 0.5f / static_cast<float>(targetWidth) - 1.5f * stepX;
    const float baseY = 0.5f / static_cast<float>(targetHeight) - 1.5f * stepY;
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = 0; j < 4; ++j) {
            // Pairs are stored x then y, with y changing fastest: i = 1, j = 2 lands at indices 12
            // and 13.
            offsets[2 * (4 * i + j)] = baseX + static_cast<float>(i) * stepX;
            offsets[2 * (4 * i + j) + 1] = baseY + static_cast<float>(j) * stepY;
        }
}

namespace {

// Both shaders of the pair are dereferenced, so it must have been loaded; Update guarantees this
// by calling LoadShaders before any pass.
void PostFxBindShaders(oxGfxPCDevice& device, const oxGfxPostFxShaders& shaders) {
    if (oxGfxPCCachedDevice* cache = device.Cache()) {
        cache->SetVertexShaderCached(static_cast<oxGfxD3DVertexShader*>(shaders.vertex)->DeviceShader());
        cache->SetPixelShaderCached(static_cast<oxGfxD3DPixelShader*>(shaders.pixel)->DeviceShader());
    }
}

void PostFxUpload(oxGfxPCDevice& device, const oxGfxConstantTable* table, oxGfxHashcode name,
                  const float* values, uint32_t registers, bool pixel) {
    const oxGfxConstantTable::Entry* entry = table ? table->Find(name) : nullptr;
    // A shader that does not declare the constant is accepted silently, which lets one binding
    // routine serve shaders with different inputs.
    if (!entry || !device.Cache()) return;
    // Writing no more registers than the shader declares keeps the upload from spilling into the
    // constants that follow.
    const uint32_t count = std::min<uint32_t>(registers, entry->registerCount);
    if (count == 0) return;
    if (pixel)
        device.Cache()->SetPixelShaderConstants(entry->firstRegister, values, count);
    else
        device.Cache()->SetVertexShaderConstants(entry->firstRegister, values, count);
}

// Binds a texture to a pixel sampler of that name with point-point-none filters, clamped.
bool PostFxBindLuminanceSampler(oxGfxPCDevice& device, const oxGfxPostFxShaders& shaders, oxGfxHashcode name,
                                oxGfxPCTexture* texture) {
    const oxGfxSamplerTable* samplers = shaders.PixelSamplers();
    const oxGfxSamplerTable::Entry* entry =
        samplers ? samplers->FindSampler(name) : oxGfxSamplerTable::EmptyBinding();
    // The empty binding stands for a sampler that was not found, including a shader without a
    // sampler table; device state is then left untouched.
    if (entry == oxGfxSamplerTable::EmptyBinding()) return false;
    device.SetTexture(entry->stage, texture ? texture->DeviceTexture() : nullptr);
    device.SetSamplerFilter(entry->stage, 1, 1, 0);
    device.SetSamplerAddress(entry->stage, 2, 2, 2);
    return true;
}

// The quad belongs to the manager, so without one nothing is drawn and the pass counts as failed.
bool PostFxDrawFullScreen() {
    return g_GfxPostFxManager && g_GfxPostFxManager->Quad().RenderDefault() == 0;
}

}  // namespace

uint32_t oxGfxPostFxLuminance::BindSource(oxGfxPCDevice& device, const oxGfxPostFxShaders& shaders,
                                          oxGfxPCTexture* source) {
    // Half a texel of the source in each direction, so 1/3840 across for a source 1920 wide. It
    // goes to both the vertex and the pixel constants, whichever the shader declares. The lower
    // limit of 1 prevents a division by zero.
    const float offset[4] = {0.5f / static_cast<float>(std::max(source->width, 1u)),
                             0.5f / static_cast<float>(std::max(source->height, 1u)), 0.0f, 1.0f};
    PostFxUpload(device, shaders.VertexConstants(), uvOffset_, offset, 1, false);
    PostFxBindLuminanceSampler(device, shaders, colorMap_, source);
    PostFxUpload(device, shaders.PixelConstants(), uvOffset_, offset, 1, true);
    return 0;
}

void oxGfxPostFxLuminance::SetSamplingOffsets(oxGfxPCDevice& device, const oxGfxPostFxShaders& shaders,
                                              uint32_t count) {
    // One register holds four floats, that is two offset pairs, so 4 samples take 2 registers and
    // 16 samples take 8.
    PostFxUpload(device, shaders.PixelConstants(), samplingOffsets_, offsets, count / 2, true);
}

// Draws the source into the first chain target, then each target into the next, until the last
// holds the whole frame in one texel. It needs a built chain and loaded shaders, and stops at the
// first pass that cannot be drawn.
uint32_t oxGfxPostFxLuminance::ComputeLuminance(oxGfxPCDevice& device, oxGfxPCTexture* source) {
    if (!source) return kGfxBadArgument;
    if (chain.Count() == 0 || !g_GfxPostFxManager) return 1;
    g_GfxPostFxManager->ResetPostFxPassStates(device);
    device.SetRenderTarget(0, chain[0]->Surface());
    PostFxBindShaders(device, initial_);
    BindSource(device, initial_, source);
    const float hx = 0.5f / static_cast<float>(std::max(source->width, 1u));
    const float hy = 0.5f / static_cast<float>(std::max(source->height, 1u));
    // The first pass takes four samples, half a source texel to each side of the centre. They
    // share the offsets array with the later passes, so they must be uploaded before
    // ComputeOffsets overwrites it.
    const float first[8] = {-hx, hy, hx, hy, -hx, -hy, hx, -hy};
    std::copy(std::begin(first), std::end(first), offsets);
    SetSamplingOffsets(device, initial_, 4);
    if (!PostFxDrawFullScreen()) return 1;
    for (uint32_t i = 1; i < chain.Count(); ++i) {
        oxGfxPCTexture* from = chain[i - 1]->Texture();
        oxGfxPCTexture* to = chain[i]->Texture();
        if (!from || !to) return 1;
        device.SetRenderTarget(0, chain[i]->Surface());
        PostFxBindShaders(device, downSampling_);
        BindSource(device, downSampling_, from);
        ComputeOffsets(from->width, from->height, to->width, to->height);
        SetSamplingOffsets(device, downSampling_, 16);
        if (!PostFxDrawFullScreen()) return 1;
    }
    return 0;
}

uint32_t oxGfxPostFxLuminance::Adapt(oxGfxPCDevice& device, float elapsed) {
    if (!g_GfxPostFxManager) return 1;
    g_GfxPostFxManager->ResetPostFxPassStates(device);
    // The swap turns the last result into the source and frees the older target for drawing, so
    // the pass does not read the texture it writes.
    std::swap(current, previous);
    if (!current || !current->Surface()) return 1;
    device.SetRenderTarget(0, current->Surface());
    PostFxBindShaders(device, adaptation_);
    PostFxBindLuminanceSampler(device, adaptation_, adaptationSource_,
                               previous ? previous->Texture() : nullptr);
    // The end of the chain is the 1x1 target with this frame's measurement, so the chain must not
    // be released before this draw.
    PostFxBindLuminanceSampler(device, adaptation_, adaptationTarget_,
                               chain.Count() ? chain[chain.Count() - 1]->Texture() : nullptr);
    const oxGfxConstantTable* table = adaptation_.PixelConstants();
    if (!table || !table->Find(elapsedTime_)) return 1;
    // A positive time is squared and scaled by the rate, so 0.1 becomes 0.01 times the rate. Zero
    // and the negative restart mark pass through unchanged.
    const float e = elapsed > 0.0f ? elapsed * elapsed * rate : elapsed;
    const float value[4] = {e, 0.0f, 0.0f, 0.0f};
    PostFxUpload(device, table, elapsedTime_, value, 1, true);
    lastElapsedValue = e;
    return PostFxDrawFullScreen() ? 0 : 1;
}

// Measures and adapts when an update is requested. The request and the restart mark are cleared
// only at the very end, so after a failure the next call tries again, and every path past the
// chain's building gives the borrowed targets back.
uint32_t oxGfxPostFxLuminance::Update(const oxGfxPostFxContext& context) {
    if (!updateRequested) return 0;
    if (!context.device || !g_GfxPostFxManager) return 1;
    if (BuildChain() != 0 || LoadShaders() != 0) {
        ReleaseChain();
        return 1;
    }
    oxGfxPCRenderTarget* frame = g_GfxPostFxManager->FrameTarget();
    if (ComputeLuminance(*context.device, frame ? frame->Texture() : nullptr) != 0) {
        ReleaseChain();
        return 1;
    }
    const float now = Now();
    // Negative times are marks. A restart stores -1 and passes -1 to the adaptation; the next
    // update turns the mark into -2, passes -1 once more and stores the real time; the one after
    // that is the first to pass a true difference. Both swapped targets are thus written once with
    // the restart value.
    if (restart)
        lastTime = -1.0f;
    else if (lastTime == -1.0f)
        lastTime = -2.0f;
    const float elapsed = lastTime >= 0.0f ? now - lastTime : -1.0f;
    if (lastTime != -1.0f) lastTime = now;
    const uint32_t adapted = Adapt(*context.device, elapsed);
    // The chain goes back whether or not the adaptation succeeded; only the two 1x1 results are
    // kept between updates.
    const uint32_t released = ReleaseChain();
    if (adapted != 0 || released != 0) return 1;
    updateRequested = 0;
    restart = 0;
    return 0;
}

// ---- The render loop's steps ---------------------------------------------------------------------------

namespace {

// May be null, in which case a frame only goes through BeginFrame.
oxGfxPostFxFrameChain g_PostFxFrameChain = nullptr;

void PostFxInitVideo() {
    // The effects read and write the frame target: the device's start-up makes it; where that did not
    // happen yet, it is made here at the back buffer's size (nothing happens when it exists).
    if (oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
        targets && !targets->MainTarget() && targets->screenWidth && targets->screenHeight)
        targets->CreateMainTargets(targets->screenWidth, targets->screenHeight, false);
    // Comes after the frame target is made, because Init takes the luminance size from it. A
    // failure is logged and start-up continues.
    if (g_GfxPostFxManager && g_GfxPostFxManager->Init() != 0)
        oxGfxLogPrintf(kGfxLogError,
                       "oxGfxPostFxManager::Init() - The luminance measurement could not start.");
}

void PostFxRenderFrame(oxGfxPCDevice& device) {
    oxGfxPostFxManager* manager = g_GfxPostFxManager;
    if (!manager || !manager->Initialised()) return;
    manager->BeginFrame();
    oxGfxPostFxContext context;
    context.device = &device;
    if (g_PostFxFrameChain) g_PostFxFrameChain(*manager, context);
}

// Whether a chain ending at the root writes into the main colour target.
bool WritesMainTarget(oxGfxPostFxShader* root) {
    return root->RenderToMainTarget() != 0 || root->IsOutput();
}

// A scene's chain of the frame: its roots drawn in order through the manager. When a root writes into the
// main colour target, the scene is first copied, and its sources read the copy; the copy is taken again
// before each root that follows one that wrote there, so that every root reads the picture the roots before
// it left (a root that replaces the frame would otherwise put back the picture from before them all). The
// render targets and the depth surface bound before the chain are bound again after it, for the pipelines
// that follow.
uint32_t RunSceneChain(oxGfxPostFxChain& chain, oxGfxViewContext&) {
    // Everything the run depends on is checked before any state changes, so this early return
    // leaves the device as it was.
    oxGfxPostFxManager* manager = g_GfxPostFxManager;
    oxGfxGenericLib* lib = g_GfxGenericLib;
    oxGfxPCDevice* device = lib ? lib->deviceWrapper : nullptr;
    if (!manager || !manager->Initialised() || !device || !device->Cache()) return 1;
    oxGfxPostFxShader* roots[oxGfxScene::kMaxEffectsPerGroup] = {};
    uint32_t count = 0;
    bool writesMain = false;
    // Null entries are skipped without using up a slot, and roots beyond the array's capacity are
    // left out.
    for (uint32_t i = 0; i < chain.count && count < oxGfxScene::kMaxEffectsPerGroup; ++i)
        if (auto* resource = static_cast<oxGfxResource*>(chain.effects[i])) {
            roots[count] = static_cast<oxGfxPostFxShader*>(resource);
            writesMain |= WritesMainTarget(roots[count]);
            ++count;
        }
    if (count == 0) return 0;
    oxGfxPCCachedDevice& cache = *device->Cache();
    // The bindings are saved before the first effect changes them. The depth surface comes with a
    // reference that is released at the end, after it has been bound again.
    compat::gfx::ISurface* targets[4] = {};
    for (uint32_t i = 0; i < 4; ++i)
        targets[i] = cache.CachedRenderTarget(i);
    compat::gfx::ISurface* depth = nullptr;
    if (cache.GetDepthStencilSurface(&depth) != compat::gfx::kOk) depth = nullptr;

    oxGfxPCRenderTarget* copy = nullptr;
    oxGfxPCRenderTarget* main = manager->FrameTarget();
    const oxGfxPCTexture* mainTexture = main ? main->Texture() : nullptr;
    if (writesMain && mainTexture && main->Surface())
        copy = manager->AcquireSizedTarget(mainTexture->width, mainTexture->height, mainTexture->format);
    // A copy without a surface cannot be stretched into, so it is returned at once and the chain
    // runs without one.
    if (copy && !copy->Surface()) {
        manager->ReleaseRenderTarget(copy);
        copy = nullptr;
    }
    oxGfxPostFxContext context;
    context.device = device;
    // The composite outputs blend into the scene's image: the main colour target.
    context.sceneTargets[0] = main;
    uint32_t result = 0;
    bool copyStale = true;
    for (uint32_t i = 0; i < count; ++i) {
        // If the first of three roots writes the frame and the other two do not, the copy is taken
        // before the first and the second, and the third reuses it.
        if (copy && copyStale) {
            const bool copied =
                cache.StretchRect(main->Surface(), nullptr, copy->Surface(), nullptr, 2) == compat::gfx::kOk;
            // A failed copy clears the texture, so the effects are not handed an outdated picture.
            oxGfxPostFxSetMainTargetCopy(copied ? copy->Texture() : nullptr);
            copyStale = false;
        }
        if (manager->RenderEffects(context, &roots[i], 1) != 0) result = 1;
        copyStale = WritesMainTarget(roots[i]);
    }
    // Cleared before the copy returns to the pool, so no later effect is pointed at a target that
    // may be lent to someone else.
    oxGfxPostFxSetMainTargetCopy(nullptr);
    if (copy) manager->ReleaseRenderTarget(copy);
    // The first drawn chain and the first failure are reported, not every frame's.
    static std::atomic<uint32_t> s_reported{0};
    // Bit 1 stands for success and bit 2 for failure. The fetch returns the earlier bits, so each
    // outcome is logged once per run of the program, even with several threads.
    const uint32_t bit = result == 0 ? 1u : 2u;
    if ((s_reported.fetch_or(bit, std::memory_order_relaxed) & bit) == 0) {
        // The tag packs four characters, lowest byte first; a tag of zero is reported as the end
        // of the frame.
        const char tag[5] = {char(chain.tag), char(chain.tag >> 8), char(chain.tag >> 16),
                             char(chain.tag >> 24), 0};
        if (result == 0)
            oxGfxLogPrintf(
                kGfxLogInfo,
                "Post effects: first scene chain drawn at stage %s (%u roots, %s, %u targets on loan "
                "after it)",
                chain.tag ? tag : "frame end", count, copy ? "scene copied first" : "no copy",
                manager->TargetsOnLoan());
        else
            oxGfxLogPrintf(kGfxLogWarning,
                           "Post effects: a scene chain at stage %s could not be drawn whole.",
                           chain.tag ? tag : "frame end");
    }

    // Only the slots an effect actually changed are bound again, while the depth surface is set
    // unconditionally because RenderEffects unbinds it.
    for (uint32_t i = 0; i < 4; ++i)
        if (cache.CachedRenderTarget(i) != targets[i]) device->SetRenderTarget(i, targets[i]);
    device->SetDepthStencilSurface(depth);
    if (depth) depth->Release();
    return result;
}

// A scene groups its effects by the stage their chains draw at.
uint32_t EffectStage(oxGfxResource* effect) {
    return static_cast<oxGfxPostFxShader*>(effect)->PipelineStage;
}

void PostFxShutdown() {
    // Ends the manager's work but does not delete it; its destructor then finds nothing left to
    // terminate.
    if (g_GfxPostFxManager) g_GfxPostFxManager->Term();
}

}  // namespace

// The renderFrame hook calls this function each frame, after BeginFrame; null turns it off.
void oxGfxSetPostFxFrameChain(oxGfxPostFxFrameChain chain) {
    g_PostFxFrameChain = chain;
}

// Connects the render loop, the scene chains, the effect grouping and the device reset to this
// code. Only plain pointers are stored, so installing twice changes nothing.
void oxGfxInstallPostFxHooks() {
    g_GfxPostFxHooks.initVideo = &PostFxInitVideo;
    g_GfxPostFxHooks.renderFrame = &PostFxRenderFrame;
    g_GfxPostFxHooks.shutdown = &PostFxShutdown;
    g_GfxPostFxRunner = &RunSceneChain;
    oxGfxScene::effectKey = &EffectStage;
    // A device reset loses the adapted luminance with the targets: measure again from the next frame.
    g_GfxDeviceResetHooks.restartLuminance = &oxGfxPostFxRestartLuminance;
}

// Takes back every pointer set by the installation, but leaves the frame chain function in place,
// so it is still there if the hooks are installed again.
void oxGfxRemovePostFxHooks() {
    g_GfxPostFxHooks = {};
    g_GfxPostFxRunner = nullptr;
    oxGfxScene::effectKey = nullptr;
    g_GfxDeviceResetHooks.restartLuminance = nullptr;
}

void oxGfxPostFxRestartLuminance() {
    if (g_GfxPostFxManager) g_GfxPostFxManager->RestartLuminance();
}
