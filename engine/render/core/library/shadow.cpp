/*
 * Gives lights shadow maps frame by frame and drives their drawing through the pipeline hooks. The
 * Post methods queue commands that HandleMessage carries out on the render thread, where they
 * change the light records, the casters and the slots. In a frame, UpdateLight fills slots,
 * PrepareFrame picks lights and hands them maps from the pages, RenderShadows draws them, and
 * ResetFrame empties the slots and frees the maps for the next round. The slot bit in a light's
 * flags carries the decision from step to step. The binder at the end sets the device's targets
 * for a map.
 */
#include "engine/render/core/library/shadow.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "compat/gfx/gfx.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/textures/texture.h"

oxGfxShadowManager* g_GfxShadowManager = nullptr;
// Each hook is tested before it is called here, so an unset one skips its step; without
// renderShadow no shadow is drawn.
oxGfxShadowPipelineHooks g_GfxShadowPipelineHooks;

namespace {

// Largest first: CreatePages takes the first size in use as the largest, and AcquireShadowMap
// falls back from one page to the next smaller.
constexpr uint32_t kPageSizes[oxGfxShadowManager::kPageCount] = {1024, 512, 256, 128};
constexpr uint32_t kDepthTargetSize = 1024;
constexpr uint32_t kInstanceType = MemoryOrderFourCC("INST");
constexpr uint32_t kRopeInstanceType = MemoryOrderFourCC("ROPI");

// Bits 2 and 3 of the flags, so flags of 0x04 give mode 1 and 0x0C give mode 3. Mode 1 is the one
// that gets a shadow map from SetupShadowScene.
uint32_t ShadowMode(const oxGfxShadowLight& light) {
    return light.flags >> 2 & 3;
}

// A resource being loaded on another thread is complete before the manager touches resources.
void WaitForResourceLoads() {
    if (oxGfxResourceManager* resources = g_GfxResourceManager) resources->WaitForLoads();
}

bool IsPoint(const oxGfxShadowLight& light) {
    return light.type == oxGfxShadowLight::kPointType;
}

// Makes a square texture with one mip level. The format decides the usage: the hardware format is
// bound as a depth-stencil, others as a render target. Returns null when the device refuses; the
// caller owns the texture otherwise.
compat::gfx::ITexture* CreateTarget(compat::gfx::IDevice& device, uint32_t size, uint32_t engineFormat) {
    const compat::gfx::Format format = oxGfxPCDevice::ToD3DFormat(engineFormat);
    const uint32_t usage = engineFormat == oxGfxShadowManager::kHardwareFormat
                               ? compat::gfx::kUsageDepthStencil
                               : compat::gfx::kUsageRenderTarget;
    compat::gfx::ITexture* texture = nullptr;
    if (device.CreateTexture(size, size, 1, usage, format, compat::gfx::Pool::Default, &texture, nullptr) !=
        compat::gfx::kOk)
        return nullptr;
    return texture;
}

// Lights are held with interlocked counts: the scene owns them.
void HoldLight(oxGfxShadowLight* light) {
    // Two counts go up together, the light's own and its resource's, and ReleaseGfxLight takes
    // both down again. Each hold must be paired with one release.
    light->refCount.fetch_add(1, std::memory_order_acq_rel);
    if (light->resource) light->resource->AddRef();
}

void ReleaseGfxLight(oxGfxShadowLight* light) {
    if (!light) return;
    light->refCount.fetch_sub(1, std::memory_order_acq_rel);
    // Last: the light may go with its resource.
    if (light->resource) ReleaseGfxResource(light->resource);
}

// Takes the pointer by reference and nulls it, so a second call on the same field does nothing.
template <class Object>
void ReleaseObject(Object*& object) {
    if (object) object->Release();
    object = nullptr;
}

}  // namespace

// ---- Pages ------------------------------------------------------------------------------------------

oxGfxShadowPage::~oxGfxShadowPage() {
    for (oxGfxShadowMap& map : maps_)
        ReleaseObject(map.texture);
}

oxGfxShadowPage::oxGfxShadowPage(oxGfxShadowPage&& other) noexcept
    : size_(other.size_), format_(other.format_), maps_(std::move(other.maps_)) {
    // The source must end up without maps, since its destructor releases the texture of each map
    // it still lists.
    other.maps_.clear();
}

// Hands out the first free map, creating its texture on first use and keeping it for later frames.
// Null means that every map is taken or that the texture could not be made; in the second case the
// map stays free and a later call tries again. The pointer refers into the page and dies with it.
oxGfxShadowMap* oxGfxShadowPage::Allocate(compat::gfx::IDevice& device) {
    for (oxGfxShadowMap& map : maps_) {
        if (map.inUse) continue;
        if (!map.texture) {
            map.texture = CreateTarget(device, size_, format_);
            if (!map.texture) return nullptr;
        }
        map.size = size_;
        map.inUse = true;
        return &map;
    }
    return nullptr;
}

// Frees the map but keeps its texture. Returns 1 for a map of another page or one already free,
// which lets ReleaseShadowMap find the owner by asking each page in turn.
uint32_t oxGfxShadowPage::Release(const oxGfxShadowMap* map) {
    for (oxGfxShadowMap& own : maps_) {
        if (&own != map) continue;
        if (!own.inUse) return 1;
        own.inUse = false;
        return 0;
    }
    return 1;
}

void oxGfxShadowPage::ReleaseAll() {
    for (oxGfxShadowMap& map : maps_)
        map.inUse = false;
}

// ---- Life -------------------------------------------------------------------------------------------

oxGfxShadowManager::oxGfxShadowManager()
    : oxGfxMessageListener(kTag), binder_(std::make_unique<oxGfxShadowMapBinder>()) {}

oxGfxShadowManager::~oxGfxShadowManager() {
    Term();
    if (g_GfxShadowManager == this) g_GfxShadowManager = nullptr;
}

uint32_t oxGfxShadowManager::Init(const oxGfxShadowSettings& settings, compat::gfx::IDevice* device) {
    settings_ = settings;
    device_ = device;
    maximum_ = 0;
    for (uint32_t count : settings_.hardShadows)
        maximum_ += count;
    // Slots exceed the number of shadows allowed, so that a refused light can be replaced by a
    // later one: counts of 2, 1, 0 and 0 with 3 additional slots give a maximum of 3 and 6 slots.
    // A maximum of 0 makes no slots, and UpdateLight then marks no light.
    const uint32_t capacity = maximum_ == 0 ? 0 : maximum_ + settings_.additionalSlots;
    slots_.assign(capacity, nullptr);
    slotsUsed_ = 0;
    CreatePages();
    CreateTechniques();
    // A pipeline kept from an earlier Init is used again rather than replaced.
    if (!metaPipeline_ && g_GfxShadowPipelineHooks.createMetaPipeline)
        metaPipeline_ = g_GfxShadowPipelineHooks.createMetaPipeline();
    if (g_GfxMessageQueue) g_GfxMessageQueue->RegisterListener(kGfxMsgShadow, this);
    return 0;
}

uint32_t oxGfxShadowManager::CreatePages() {
    // The loop stops at the first page with maps: counts of 0, 0, 5 and 0 give 256 divided by the
    // divisor. It stays 0 when no page has any, and then no depth target is made.
    largestMapSize_ = 0;
    for (uint32_t i = 0; i < kPageCount && largestMapSize_ == 0; ++i)
        if (settings_.hardShadows[i] != 0) largestMapSize_ = kPageSizes[i] / SizeDivisor();
    // Without a device the pages stay empty, so AcquireShadowMap has nothing to hand out.
    if (!device_) return 1;
    if (largestMapSize_ != 0) {
        depthTarget_ = CreateTarget(*device_, kDepthTargetSize, kHardwareFormat);
        if (!depthTarget_) return 1;
    }
    // Hardware depth maps when asked for on the device's default texture type; float maps otherwise.
    format_ = settings_.useHardware != 0 && ShadowType() == 1 ? kHardwareFormat : kFloatFormat;
    pages_.reserve(kPageCount);
    // Pages with a count of 0 are made too: AcquireShadowMap passes through them on its way to a
    // smaller size.
    for (uint32_t i = 0; i < kPageCount; ++i)
        pages_.emplace_back(kPageSizes[i], settings_.hardShadows[i], format_);
    return 0;
}

void oxGfxShadowManager::DestroyPages() {
    // The records point at maps inside the pages, so these pointers must go before the pages do.
    for (auto& [light, record] : records_)
        record->map = nullptr;
    pages_.clear();
    ReleaseObject(depthTarget_);
}

void oxGfxShadowManager::CreateTechniques() {
    using T = oxGfxShadowTechnique;
    // These three indices are the ones that get an object. The other entries stay null, which is
    // why the loops over the techniques test each pointer. A technique that exists is kept, but is
    // initialised again.
    for (uint32_t index : {T::kPlain, T::kPcf, T::kGsm})
        if (!techniques_[index]) techniques_[index] = std::make_unique<T>(index);
    for (uint32_t i = 0; i < T::kCount; ++i) {
        if (!techniques_[i]) continue;
        techniques_[i]->Init();
        if (i < 6) techniques_[i]->enabled = true;
    }
}

void oxGfxShadowManager::DestroyTechniques() {
    for (std::unique_ptr<oxGfxShadowTechnique>& technique : techniques_) {
        if (technique) technique->Term();
        technique.reset();
    }
}

uint32_t oxGfxShadowManager::GetTechniqueMask() const {
    if (overrideMask_) return overrideValue_;
    uint32_t mask = 0;
    // The bit comes from the technique's TypeId, not from its place in the array. Techniques with
    // a test handler are left out.
    for (const auto& technique : techniques_)
        if (technique && technique->enabled && !technique->testHandler) mask |= 1u << technique->TypeId();
    return mask;
}

// The techniques a light may be drawn with this frame. The answer is 0 unless the light has a
// record and its slot bit is set, so it holds between UpdateLight and ResetFrame. An override mask
// wins over everything, even for a null light.
uint32_t oxGfxShadowManager::GetLightTechniqueMask(const oxGfxShadowLight* light) const {
    if (overrideMask_) return overrideValue_;
    const oxGfxShadow* record = light ? FindShadow(light) : nullptr;
    if (!record || (light->CurrentFlags() & oxGfxShadowLight::kSlotBit) == 0) return 0;
    uint32_t mask = 0;
    switch (ShadowMode(*light)) {
        // Mode 1 combines what the manager has enabled with what the light's last update chose for
        // its record.
        case 1:
            for (uint32_t i = 0; i < oxGfxShadowTechnique::kCount; ++i) {
                const oxGfxShadowTechnique* technique = techniques_[i].get();
                if (technique && technique->enabled && !technique->testHandler && record->TechniqueEnabled(i))
                    mask |= 1u << technique->TypeId();
            }
            return mask;
        // Mode 3 uses the plain technique alone, whatever the record enables.
        case 3: {
            const oxGfxShadowTechnique* plain = techniques_[oxGfxShadowTechnique::kPlain].get();
            return plain && plain->enabled ? 1u << plain->TypeId() : 0u;
        }
        default:
            return 0;
    }
}

uint32_t oxGfxShadowManager::Term() {
    // The records go first: letting a light go may destroy it.
    std::vector<oxGfxShadowLight*> lights;
    // The lights are copied out because clearing the records destroys the pointers to them.
    for (auto& [light, record] : records_)
        lights.push_back(record->light);
    records_.clear();
    for (oxGfxShadowLight* light : lights)
        ReleaseGfxLight(light);
    DestroyTechniques();
    DestroyPages();
    slots_.clear();
    slotsUsed_ = 0;
    // The same pattern for the casters: the set is emptied before any reference is dropped, so a
    // caster that dies during the loop is no longer listed.
    std::vector<oxGfxResource*> casters;
    for (const oxGfxResource* caster : casters_)
        casters.push_back(const_cast<oxGfxResource*>(caster));
    casters_.clear();
    for (oxGfxResource* caster : casters) {
        // The pipeline lets go of the caster before its reference does, because the caster must
        // outlive the primitives made from it.
        if (metaPipeline_ && g_GfxShadowPipelineHooks.removeCaster)
            g_GfxShadowPipelineHooks.removeCaster(metaPipeline_, caster);
        ReleaseGfxResource(caster);
    }
    // Released after the loop above, which still needs the pipeline to take the casters out.
    if (metaPipeline_ && g_GfxShadowPipelineHooks.releaseMetaPipeline)
        g_GfxShadowPipelineHooks.releaseMetaPipeline(metaPipeline_);
    metaPipeline_ = nullptr;
    device_ = nullptr;
    return 0;
}

// ---- Messages ---------------------------------------------------------------------------------------

uint32_t oxGfxShadowManager::HandleMessage(oxGfxMessage* message) {
    WaitForResourceLoads();
    if (!message) return 1;
    // Messages of other types are not an error: they are passed over with 0.
    if (message->Type() != kGfxMsgShadow) return 0;
    auto* m = static_cast<oxGfxShadowMessage*>(message);
    // The command decides which of these two views of the object is real. The other must not be
    // used.
    auto* light = static_cast<oxGfxShadowLight*>(m->object);
    auto* resource = static_cast<oxGfxResource*>(m->object);
    switch (m->command) {
        case kShadowAddLight:
            return AddLight(light);
        case kShadowRemoveLight:
            return RemoveLight(light);
        case kShadowUpdateLight:
            return UpdateLight(light, m->update);
        case kShadowAddCasters:
        case kShadowRemoveCasters:
        case kShadowAddCaster:
        case kShadowRemoveCaster: {
            if (!resource) return 0;
            const uint32_t result = HandleCasterCommand(m->command, resource);
            ReleaseGfxResource(resource);  // the message's reference, whatever the handler did
            return result;
        }
        case kShadowSetLightMatrices:
            return SetLightMatrices(light, m->first, m->second);
        case kShadowSetQuality:
            return SetQuality(m->level);
        case kShadowSetLightFlags:
            // Bits outside the mask keep their value: flags 0101 with mask 0110 and bits 0010
            // become 0011.
            if (light) light->flags = (light->flags & ~m->flagMask) | (m->flagBits & m->flagMask);
            // Released after the write, so that whatever the holder keeps alive lasts until the
            // flags are stored. It is released even when the light is null.
            if (m->holder) ReleaseGfxResource(m->holder);
            return light ? 0 : 6;
        default:
            return 6;
    }
}

// Post has already queued the message when it returns, so the caller must fill in the remaining
// fields at once, before the frame is handed over. Null when there is no queue or the message
// could not be posted.
oxGfxShadowMessage* oxGfxShadowManager::NewMessage(uint32_t command, void* object) {
    oxGfxMessageQueue* queue = g_GfxMessageQueue;
    auto* message = queue ? static_cast<oxGfxShadowMessage*>(queue->Post(kGfxMsgShadow)) : nullptr;
    if (!message) return nullptr;
    message->target = this;
    message->command = command;
    message->object = object;
    return message;
}

// Takes no reference: AddLight takes the hold when the message is handled, so the light has to
// live until then. Like the other Post methods that take an object, it returns 6 for null and 2
// when nothing was posted.
uint32_t oxGfxShadowManager::PostAddLight(oxGfxShadowLight* light) {
    if (!light) return 6;
    return NewMessage(kShadowAddLight, light) ? 0 : 2;
}

uint32_t oxGfxShadowManager::PostRemoveLight(oxGfxShadowLight* light) {
    if (!light) return 6;
    return NewMessage(kShadowRemoveLight, light) ? 0 : 2;
}

uint32_t oxGfxShadowManager::PostUpdateLight(oxGfxShadowLight* light, const oxGfxShadowUpdate& update) {
    if (!light) return 6;
    oxGfxShadowMessage* message = NewMessage(kShadowUpdateLight, light);
    if (!message) return 2;
    message->update = update;
    // These two fields are set here whatever the caller put in them: directional follows the
    // light's type, and the dual depth value is fixed at 5.
    message->update.directional = light->type == oxGfxShadowLight::kDirectionalType;
    message->update.dualDepthValue = 5.0f;
    return 0;
}

uint32_t oxGfxShadowManager::PostSetLightFlags(oxGfxShadowLight* light, oxGfxResource* holder, uint32_t mask,
                                               uint32_t bits) {
    if (!light) return 6;
    // The reference is taken before posting and travels with the message; HandleMessage drops it.
    // If posting fails, no handler will run, so it is given back here.
    if (holder) holder->AddRef();
    oxGfxShadowMessage* message = NewMessage(kShadowSetLightFlags, light);
    if (!message) {
        if (holder) ReleaseGfxResource(holder);
        return 2;
    }
    message->flagMask = mask;
    message->flagBits = bits;
    message->holder = holder;
    return 0;
}

uint32_t oxGfxShadowManager::PostResource(uint32_t command, oxGfxResource* resource) {
    if (!resource) return 6;
    // The message holds a reference until the render thread has handled it.
    resource->AddRef();
    // From here on the reference belongs to the message, and HandleMessage releases it whatever
    // the caster command returns.
    if (NewMessage(command, resource)) return 0;
    ReleaseGfxResource(resource);
    return 2;
}

uint32_t oxGfxShadowManager::PostAddCasters(oxGfxResource* collection) {
    return PostResource(kShadowAddCasters, collection);
}

uint32_t oxGfxShadowManager::PostRemoveCasters(oxGfxResource* collection) {
    return PostResource(kShadowRemoveCasters, collection);
}

uint32_t oxGfxShadowManager::PostAddCaster(oxGfxResource* instance) {
    return PostResource(kShadowAddCaster, instance);
}

uint32_t oxGfxShadowManager::PostRemoveCaster(oxGfxResource* instance) {
    return PostResource(kShadowRemoveCaster, instance);
}

uint32_t oxGfxShadowManager::PostSetLightMatrices(oxGfxShadowLight* light, const float* first,
                                                  const float* second) {
    if (!light) return 6;
    oxGfxShadowMessage* message = NewMessage(kShadowSetLightMatrices, light);
    if (!message) return 2;
    // Both matrices are copied, 16 floats each, so the caller's arrays may go as soon as this
    // returns. Neither pointer may be null.
    std::copy(first, first + 16, message->first);
    std::copy(second, second + 16, message->second);
    return 0;
}

uint32_t oxGfxShadowManager::PostSetQuality(uint32_t level) {
    oxGfxShadowMessage* message = NewMessage(kShadowSetQuality, nullptr);
    if (!message) return 2;
    // The level is not checked here; SetQuality decides what an unknown one does.
    message->level = level;
    return 0;
}

// ---- Lights -----------------------------------------------------------------------------------------

uint32_t oxGfxShadowManager::AddLight(oxGfxShadowLight* light) {
    // The codes tell the refusals apart: 6 for null, 4 for a light that has a record already, 2
    // when records are switched off by a capacity of 0, and 1 for a point light.
    if (light == nullptr) return 6;
    WaitForResourceLoads();
    if (records_.count(light) != 0) return 4;
    if (settings_.recordCapacity == 0) return 2;
    if (IsPoint(*light)) return 1;
    auto record = std::make_unique<oxGfxShadow>();
    // The hold lasts as long as the record; RemoveLight or Term gives it back.
    HoldLight(light);
    record->light = light;
    records_.emplace(light, std::move(record));
    return 0;
}

uint32_t oxGfxShadowManager::RemoveLight(oxGfxShadowLight* light) {
    if (light == nullptr) return 6;
    WaitForResourceLoads();
    auto found = records_.find(light);
    if (found == records_.end()) return 1;
    oxGfxShadow* record = found->second.get();
    // The map goes back to its page first, while the record still knows it. Otherwise it would
    // stay in use until the frame is reset.
    if (record->map != nullptr) ReleaseShadowMap(record->map);
    // Slots hold bare pointers to records, and one light may sit in several, so each copy is
    // cleared before the record is erased. The holes this leaves are skipped by PrepareFrame and
    // RenderShadows.
    std::replace(slots_.begin(), slots_.end(), record, static_cast<oxGfxShadow*>(nullptr));
    // Read out now, because the erase below destroys the record that names the light.
    oxGfxShadowLight* held = record->light;
    records_.erase(found);
    ReleaseGfxLight(held);  // last: the light may go with it
    return 0;
}

oxGfxShadow* oxGfxShadowManager::FindShadow(const oxGfxShadowLight* light) const {
    auto found = records_.find(light);
    return found == records_.end() ? nullptr : found->second.get();
}

// The record of a light whose shadow can be used this frame, or null. It asks for the slot bit and
// for a map with a texture, so the answer is null until SetupShadowScene has given the light its
// map.
const oxGfxShadow* oxGfxShadowManager::FrameShadow(const oxGfxShadowLight* light) const {
    if (!light || (light->CurrentFlags() & oxGfxShadowLight::kSlotBit) == 0) return nullptr;
    const oxGfxShadow* record = FindShadow(light);
    return record && record->map && record->map->texture ? record : nullptr;
}

uint32_t oxGfxShadowManager::UpdateLight(oxGfxShadowLight* light, const oxGfxShadowUpdate& update) {
    if (light == nullptr) return 6;
    oxGfxShadow* record = FindShadow(light);
    if (record == nullptr) return 4;
    // PrepareFrame looks at the first slotsUsed_ entries, so slots should be filled from 0
    // upwards: a single update to slot 3 leaves the count at 1 and entry 3 unexamined. A slot past
    // the end still stores the settings below, but does not mark the light for the frame.
    if (update.slot < slots_.size()) {
        slots_[update.slot] = record;
        oxGfxSetShadowLightBits(*light, oxGfxShadowLight::kSlotBit);
        ++slotsUsed_;  // counts updates: a slot updated twice counts twice
    }
    record->nearOffset = std::max(update.nearOffset, 0.0f);
    record->pcfEnabled = update.pcfEnabled;
    record->pcfSize = update.pcfSize;
    record->gsmEnabled = update.gsmEnabled;
    record->gsmClamp = update.gsmClamp;
    record->gsmScale = update.gsmScale;
    record->gsmFuzzy = update.gsmFuzzy;
    record->dualDepthEnabled = update.directional;
    record->dualDepthSet = true;
    record->dualDepthValue = update.dualDepthValue;
    // A provisional size. SetupShadowScene replaces it with that of the map actually obtained,
    // which may be smaller.
    record->mapSize = 1024 / SizeDivisor();
    record->bias = update.bias;
    record->biasExtra = 0.0f;
    return 0;
}

uint32_t oxGfxShadowManager::SetLightMatrices(oxGfxShadowLight* light, const float* first,
                                              const float* second) {
    if (light == nullptr) return 8;
    oxGfxShadow* record = FindShadow(light);
    if (record == nullptr) return 1;
    record->matricesSet = true;
    // Writes 16 floats starting at the first row, which relies on the matrix being four rows of
    // four floats with no gaps.
    std::copy(first, first + 16, &record->view.r[0].x);
    std::copy(second, second + 16, &record->projection.r[0].x);
    return 0;
}

// ---- Casters ----------------------------------------------------------------------------------------

uint32_t oxGfxShadowManager::WalkCasters(oxGfxResource* collection, bool add) {
    // A resource that is not a collection is refused with 1. Children of other types are passed
    // over, and the result of each child is ignored, so one that is already listed does not stop
    // the walk.
    const auto* children = dynamic_cast<const oxGfxShadowCasterCollection*>(collection);
    if (!children) return 1;
    for (uint32_t i = 0; i < children->ChildCount(); ++i) {
        oxGfxResource* child = children->Child(i);
        if (!child || (child->Type() != kInstanceType && child->Type() != kRopeInstanceType)) continue;
        if (add)
            AddCaster(child);
        else
            RemoveCaster(child);
    }
    return 0;
}

uint32_t oxGfxShadowManager::HandleCasterCommand(uint32_t command, oxGfxResource* resource) {
    switch (command) {
        case kShadowAddCasters:
            return AddCasters(resource);
        case kShadowRemoveCasters:
            return RemoveCasters(resource);
        case kShadowAddCaster:
            return AddCaster(resource);
        // HandleMessage passes four commands here, so what is left is kShadowRemoveCaster.
        default:
            return RemoveCaster(resource);
    }
}

uint32_t oxGfxShadowManager::AddCasters(oxGfxResource* collection) {
    return collection ? WalkCasters(collection, true) : 1;
}

uint32_t oxGfxShadowManager::RemoveCasters(oxGfxResource* collection) {
    return collection ? WalkCasters(collection, false) : 1;
}

uint32_t oxGfxShadowManager::AddCaster(oxGfxResource* instance) {
    if (!instance) return 1;
    // The set allows one reference per caster: adding it again returns 4 and takes none, so a
    // single RemoveCaster undoes any number of adds.
    if (!casters_.insert(instance).second) return 4;
    // The shadow-map scene keeps the caster's primitives: the caster stays until it is taken out.
    instance->AddRef();
    // The shadow-map scene turns the caster into primitives its pipelines take.
    if (metaPipeline_ && g_GfxShadowPipelineHooks.addCaster)
        g_GfxShadowPipelineHooks.addCaster(metaPipeline_, instance);
    return 0;
}

uint32_t oxGfxShadowManager::RemoveCaster(oxGfxResource* instance) {
    if (!instance) return 1;
    if (casters_.erase(instance) == 0) return 4;
    // Runs while the set's reference still keeps the instance alive; the release below may destroy
    // it.
    if (metaPipeline_ && g_GfxShadowPipelineHooks.removeCaster)
        g_GfxShadowPipelineHooks.removeCaster(metaPipeline_, instance);
    ReleaseGfxResource(instance);
    return 0;
}

// ---- Frames -----------------------------------------------------------------------------------------

uint32_t oxGfxShadowManager::SetQuality(uint32_t level) {
    // One row per level, with the map counts for 1024, 512, 256 and 128 texels. Level 3 asks for
    // four maps of 1024 and one of 512, and level 0 for none. A level above 3 keeps the current
    // counts but still rebuilds the pages.
    static constexpr uint32_t kLevels[4][4] = {{0, 0, 0, 0}, {0, 0, 5, 0}, {0, 5, 0, 0}, {4, 1, 0, 0}};
    if (level < 4) std::copy(kLevels[level], kLevels[level] + 4, settings_.hardShadows);
    // Must come first, since CreatePages appends to the page list. Records lose their maps here
    // and get new ones at the next PrepareFrame.
    DestroyPages();
    CreatePages();
    const uint32_t* counts = settings_.hardShadows;
    oxGfxLogPrintf(
        kGfxLogInfo,
        "Shadow quality %u: %u, %u, %u and %u maps of 1024, 512, 256 and 128 texels, sizes divided by %u",
        level, counts[0], counts[1], counts[2], counts[3], SizeDivisor());
    return 0;
}

// Decides whether the light keeps its slot this frame and lets each technique in use prepare the
// record. False means refused, and PrepareFrame then clears the slot bit.
bool oxGfxShadowManager::PrepareShadow(oxGfxShadow& record) const {
    if (IsPoint(*record.light) || (record.light->CurrentFlags() & oxGfxShadowLight::kSlotBit) == 0)
        return false;
    for (uint32_t i = 0; i < oxGfxShadowTechnique::kCount; ++i) {
        oxGfxShadowTechnique* technique = techniques_[i].get();
        if (!technique || !technique->enabled || !record.TechniqueEnabled(i)) continue;
        technique->Prepare(record);
        // A technique with a test handler can veto the light: any result but 0 refuses it, and the
        // techniques after it are not prepared.
        if (technique->testHandler && technique->Test(record) != 0) return false;
    }
    // The depth the light's frustum spans: its near and far clip-space centres taken back to view space.
    Mat44 inverse;
    // A matrix that cannot be inverted leaves the old depth in place and does not refuse the
    // light.
    if (Mat44Inverse(Mat44Mul(record.view, record.projection), inverse)) {
        Vec4 nearPoint = Vec4MulMat44({0, 0, 0, 1}, inverse);
        Vec4 farPoint = Vec4MulMat44({0, 0, 1, 1}, inverse);
        // Both points are divided by w below, which a w of 0 would break. For an orthographic
        // light with planes at 1 and 101, the points land 100 apart and the depth is 100.
        if (nearPoint.w != 0.0f && farPoint.w != 0.0f) {
            const float dx = farPoint.x / farPoint.w - nearPoint.x / nearPoint.w;
            const float dy = farPoint.y / farPoint.w - nearPoint.y / nearPoint.w;
            const float dz = farPoint.z / farPoint.w - nearPoint.z / nearPoint.w;
            record.frustumDepth = std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
    return true;
}

bool oxGfxShadowManager::SetupShadowScene(oxGfxShadow& record) {
    // A light in another mode gets no map, so it fails here and loses its slot bit. The size is a
    // wish: AcquireShadowMap may return a smaller map.
    record.map = ShadowMode(*record.light) == 1 ? AcquireShadowMap(1024 / SizeDivisor()) : nullptr;
    if (record.map == nullptr || record.map->texture == nullptr) return false;
    record.mapSize = record.map->size;
    record.viewport = {0, 0, record.mapSize, record.mapSize, 0.0f, 1.0f};
    // Needs the mapSize set above, because the bias is scaled by the real size of the map.
    if (settings_.autoBias) record.ComputeDepthBias(settings_, SizeDivisor());
    return true;
}

uint32_t oxGfxShadowManager::PrepareFrame() {
    // More updates than slots in a frame still examine only the slot array.
    const uint32_t examined = std::min<uint32_t>(slotsUsed_, uint32_t(slots_.size()));
    // The first pass chooses the lights and the second hands out maps, so no map goes to a light
    // that is refused. With a maximum of 2 and three willing lights, the first two slots win and
    // the third light loses its slot bit.
    uint32_t accepted = 0;
    for (uint32_t i = 0; i < examined; ++i) {
        oxGfxShadow* record = slots_[i];
        if (record == nullptr) continue;
        // A light asked for twice in a frame is examined at its first slot only.
        if (std::find(slots_.begin(), slots_.begin() + i, record) != slots_.begin() + i) continue;
        // Runs before the checks, so that the techniques and the frustum depth work from the
        // refreshed record.
        if (g_GfxShadowPipelineHooks.refreshShadow) g_GfxShadowPipelineHooks.refreshShadow(*record);
        // The count is tested first, so once the maximum is reached no further record is prepared.
        if (accepted < maximum_ && PrepareShadow(*record))
            ++accepted;
        else
            oxGfxClearShadowLightBits(*record->light, oxGfxShadowLight::kSlotBit);
    }
    for (uint32_t i = 0; i < examined; ++i) {
        oxGfxShadow* record = slots_[i];
        if (record == nullptr || (record->light->CurrentFlags() & oxGfxShadowLight::kSlotBit) == 0) continue;
        // A light asked for twice in a frame gets its map once: a second would hold a page's map unused.
        if (std::find(slots_.begin(), slots_.begin() + i, record) != slots_.begin() + i) continue;
        // The ready bit is set once the light really holds a map. A light left without one, for
        // instance because the pages are full, drops out of the frame here.
        if (SetupShadowScene(*record))
            oxGfxSetShadowLightBits(*record->light, oxGfxShadowLight::kReadyBit);
        else
            oxGfxClearShadowLightBits(*record->light, oxGfxShadowLight::kSlotBit);
    }
    return 0;
}

// Tests the same hooks and flags as RenderShadows without drawing. Order does not matter for a yes
// or no, so it walks the records and stops at the first hit.
bool oxGfxShadowManager::HasShadowsToDraw() const {
    if (!metaPipeline_ || !g_GfxShadowPipelineHooks.renderShadow || !IsActive()) return false;
    for (const auto& [light, record] : records_)
        if (record->map && (record->light->CurrentFlags() & oxGfxShadowLight::kSlotBit) != 0) return true;
    return false;
}

uint32_t oxGfxShadowManager::RenderShadows() {
    shadowsDrawn_ = 0;
    if (!metaPipeline_ || !g_GfxShadowPipelineHooks.renderShadow || !IsActive()) return 0;
    // In the order the frame's requests took their slots (the order the maps were handed out in), not
    // the order of the records' keys: the lights' addresses, which differ from run to run.
    const uint32_t examined = std::min<uint32_t>(slotsUsed_, uint32_t(slots_.size()));
    for (uint32_t i = 0; i < examined; ++i) {
        oxGfxShadow* record = slots_[i];
        if (!record || !record->map || (record->light->CurrentFlags() & oxGfxShadowLight::kSlotBit) == 0)
            continue;
        // A light asked for twice in a frame holds two slots but draws its one map once.
        if (std::find(slots_.begin(), slots_.begin() + i, record) != slots_.begin() + i) continue;
        // The hook returns 0 for a shadow it has drawn; others are left out of the count.
        if (g_GfxShadowPipelineHooks.renderShadow(metaPipeline_, *record) == 0) ++shadowsDrawn_;
    }
    return shadowsDrawn_;
}

// Looks for a free map of the wanted size and falls back to smaller ones. With counts of 0, 0, 5
// and 0, a request for 1024 finds the first page empty, is halved to 512, finds that page empty
// too, and gets a map of 256. Larger pages are never used for a smaller request.
oxGfxShadowMap* oxGfxShadowManager::AcquireShadowMap(uint32_t size) {
    if (!device_) return nullptr;
    for (oxGfxShadowPage& page : pages_) {
        while (page.Size() < size)
            size /= 2;
        // The halved size must match exactly: a request for 341 becomes 170 and then 85, equals no
        // page, and ends in null.
        if (page.Size() != size) continue;
        if (oxGfxShadowMap* map = page.Allocate(*device_)) return map;
    }
    return nullptr;
}

uint32_t oxGfxShadowManager::ReleaseShadowMap(const oxGfxShadowMap* map) {
    for (oxGfxShadowPage& page : pages_)
        if (page.Release(map) == 0) return 0;
    return 1;
}

void oxGfxShadowManager::ReleaseFrameMaps() {
    // The pointers are cleared together with the marks, so no record keeps a map that the next
    // frame may give to another light. The textures stay.
    for (auto& [light, record] : records_)
        record->map = nullptr;
    for (oxGfxShadowPage& page : pages_)
        page.ReleaseAll();
}

uint32_t oxGfxShadowManager::ResetFrame() {
    WaitForResourceLoads();
    for (auto& [light, record] : records_) {
        oxGfxClearShadowLightBits(*record->light, oxGfxShadowLight::kSlotBit);
        // Lights whose low two flag bits are not 2 keep their ready bit from one frame to the
        // next.
        if ((record->light->flags & 3) == 2)
            oxGfxClearShadowLightBits(*record->light, oxGfxShadowLight::kReadyBit);
    }
    ReleaseFrameMaps();
    // The slots keep their number and lose their contents. The count must return to 0 with them,
    // since it bounds the scans of the next frame.
    std::fill(slots_.begin(), slots_.end(), nullptr);
    slotsUsed_ = 0;
    return 0;
}

// ---- Shadow records ------------------------------------------------------------------------------------

namespace {

// The scale of the bias terms for the map size: 1 for 1024 / divisor, 2 for 512, 4 for 256, else 0.
float MapSizeScale(uint32_t mapSize, uint32_t divisor) {
    // A divisor of 0 counts as 1, which avoids a division by zero.
    if (divisor == 0) divisor = 1;
    if (mapSize == 1024 / divisor * divisor) return 1.0f;
    if (mapSize == 512 / divisor * divisor) return 2.0f;
    if (mapSize == 256 / divisor * divisor) return 4.0f;
    return 0.0f;
}

// Gives five floats: the factor, the lower and upper limits of the result, then the lower and
// upper limits of the light's own bias. Null for other types of light, which get no depth bias.
const float* BiasOfKind(const oxGfxShadowSettings& settings, uint32_t type) {
    if (type == MemoryOrderFourCC("SLIG")) return settings.spotBias;
    if (type == oxGfxShadowLight::kDirectionalType) return settings.directionalBias;
    return nullptr;
}

}  // namespace

void oxGfxShadow::ComputeDepthBias(const oxGfxShadowSettings& settings, uint32_t divisor) {
    if (!light) return;
    const float* b = BiasOfKind(settings, light->type);
    if (!b) {
        depthBias = 0.0f;
        return;
    }
    const float scale = MapSizeScale(mapSize, divisor);
    // Smaller maps get a smaller PCF scale: 0.75 at scale 2 and 0.5 at scale 4. Any other scale, 0
    // included, gives 1.
    pcfScale = scale == 2.0f ? 0.75f : scale == 4.0f ? 0.5f : 1.0f;
    const float factor = b[0] * scale;
    // The upper limit is raised to the lower one where needed, because std::clamp is undefined
    // when they are reversed. Take a table of 0.5, 0, 3, 1 and 4, a scale of 2 and a bias of 6:
    // the bias is cut to 4, the factor is 1, and the result of 4 is cut to 3.
    const float v = std::clamp(bias, b[3], std::max(b[3], b[4]));
    depthBias = std::clamp(v * factor, b[1], std::max(b[1], b[2]));
}

void oxGfxShadow::GetCameraBias(const oxGfxShadowSettings& settings, uint32_t divisor, float nearPlane,
                                float farPlane, float* constant, float* linear) const {
    // Without a light neither output is written, so the caller should set them beforehand.
    if (!light) return;
    const bool spot = light->type == MemoryOrderFourCC("SLIG");
    if (!spot && light->type != oxGfxShadowLight::kDirectionalType) {
        *constant = *linear = 0.0f;
        return;
    }
    const float scale = MapSizeScale(mapSize, divisor);
    // Spot lights use the first two camera bias entries and directional lights the last two. The
    // linear term is negated.
    const float a = (spot ? settings.cameraBias[0] : settings.cameraBias[2]) * scale;
    const float b = -(spot ? settings.cameraBias[1] : settings.cameraBias[3]) * scale;
    // The depth range is held between 0 and 500000, so r ends between 0 and 5. With planes at 0
    // and 100000, r is 1, and entries of 2 and 3 at scale 1 give a constant of 2 and a linear term
    // of -3.
    float r = std::clamp(farPlane - nearPlane, 0.0f, 500000.0f);
    r *= 0.00001f;
    *constant = a * r;
    *linear = b * r;
}

bool oxGfxShadow::TechniqueEnabled(uint32_t index) const {
    switch (index) {
        case oxGfxShadowTechnique::kPlain:
            return true;
        case oxGfxShadowTechnique::kGsm:
            return gsmEnabled;
        case oxGfxShadowTechnique::kPcf:
            return pcfEnabled;
        // Techniques without a switch in the record count as off, so PrepareShadow never prepares
        // them.
        default:
            return false;
    }
}

void oxGfxShadow::UpdateLightDirection(const Mat44& lightWorld) {
    // The light looks along the third row of its world matrix. Scaling in the matrix is removed
    // below, and a row of length 0 is kept as it is rather than divided by 0.
    const Vec4 axis = {lightWorld.r[2].x, lightWorld.r[2].y, lightWorld.r[2].z, 0.0f};
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    lightDirection = length > 0.0f ? Vec4{axis.x / length, axis.y / length, axis.z / length, 0.0f} : axis;
}

// ---- The shadow-map binder -----------------------------------------------------------------------------

oxGfxShadowMapBinder::~oxGfxShadowMapBinder() {
    ReturnBorrowed();
}

void oxGfxShadowMapBinder::ReturnBorrowed() {
    // Safe to call at any time: with nothing borrowed it does nothing, which is what the
    // destructor and BeginDepthShadowMap count on.
    if (!borrowed_) return;
    borrowed_->exclusive = 0;  // back to the shared targets
    ReleaseGfxResource(borrowed_);
    borrowed_ = nullptr;
}

uint32_t oxGfxShadowMapBinder::BeginShadowMap(const oxGfxShadowTargetSet& set) {
    // EndShadowMap makes the same choice from the same field, so useHardware_ must not change
    // between the two calls, or the wrong state is restored.
    return useHardware_ ? BeginDepthShadowMap(set) : BeginColourShadowMap(set);
}

uint32_t oxGfxShadowMapBinder::EndShadowMap() {
    return useHardware_ ? EndDepthShadowMap() : EndColourShadowMap();
}

namespace {
// The map to draw into is the first surface present in the colour list. On the hardware path this
// is the depth surface itself.
compat::gfx::ISurface* FirstColour(const oxGfxShadowTargetSet& set) {
    for (compat::gfx::ISurface* surface : set.colour)
        if (surface) return surface;
    return nullptr;
}
}  // namespace

uint32_t oxGfxShadowMapBinder::BeginColourShadowMap(const oxGfxShadowTargetSet& set) {
    oxGfxPCCachedDevice* cache = device_ ? device_->Cache() : nullptr;
    compat::gfx::ISurface* first = FirstColour(set);
    if (!cache || !first) return 1;
    cache->SetRenderTargetCached(0, first);
    // Targets 1 to 3 are unbound so that nothing left from an earlier pass is written along with
    // the map.
    for (uint32_t i = 1; i < 4; ++i)
        cache->SetRenderTargetCached(i, nullptr);
    // The colour targets are already bound when this fails: a result of 1 does not mean that the
    // device is unchanged.
    if (!set.depth) return 1;
    device_->SetDepthStencilSurface(set.depth);
    return 0;
}

uint32_t oxGfxShadowMapBinder::EndColourShadowMap() {
    oxGfxPCCachedDevice* cache = device_ ? device_->Cache() : nullptr;
    if (!cache) return 1;
    // Target 0 stays bound to the shadow map; whoever draws next must set its own.
    for (uint32_t i = 1; i < 4; ++i)
        cache->SetRenderTargetCached(i, nullptr);
    return 0;
}

// Here the shadow map is the depth buffer. A colour target of matching size is borrowed to go with
// it, and colour writes are switched off, so that depth alone is recorded.
uint32_t oxGfxShadowMapBinder::BeginDepthShadowMap(const oxGfxShadowTargetSet& set) {
    using namespace compat::gfx;
    oxGfxPCCachedDevice* cache = device_ ? device_->Cache() : nullptr;
    ISurface* depth = FirstColour(set);
    if (!cache || !depth) return 1;
    device_->SetDepthStencilSurface(depth);
    SurfaceDesc desc{};
    if (depth->GetDesc(&desc) != kOk) return 1;
    // A target left from a Begin without its End is given back first, which also makes it
    // available to the request below.
    ReturnBorrowed();
    oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
    oxGfxPCRenderTarget* target =
        targets
            ? targets->GetOrCreateTarget(desc.width, desc.width, oxGfxShadowManager::kFloatFormat, 0, 0, 1)
            : nullptr;
    if (!target || !target->Surface() || oxGfxRenderTargetManager::Reserve(target) != 0) return 1;
    // This reference and the reservation above are both undone by ReturnBorrowed.
    target->AddRef();
    borrowed_ = target;
    cache->SetRenderTargetCached(0, target->Surface());
    for (uint32_t i = 1; i < 4; ++i)
        cache->SetRenderTargetCached(i, nullptr);
    cache->SetD3DRenderStateCached(RenderState::ColorWriteEnable, 0);
    return 0;
}

uint32_t oxGfxShadowMapBinder::EndDepthShadowMap() {
    using namespace compat::gfx;
    // Comes before the device check, so the borrowed target is given back even when there is no
    // device.
    ReturnBorrowed();
    oxGfxPCCachedDevice* cache = device_ ? device_->Cache() : nullptr;
    if (!cache) return 1;
    // Undoes the 0 set by BeginDepthShadowMap: the four low bits enable the four colour channels.
    cache->SetD3DRenderStateCached(RenderState::ColorWriteEnable, 0xF);
    // Render states take 32-bit words, so floats are passed by their bit pattern: 1.0 travels as
    // 0x3F800000, not as the integer 1.
    cache->SetD3DRenderStateCached(RenderState::DepthBias, std::bit_cast<uint32_t>(0.0f));
    cache->SetD3DRenderStateCached(RenderState::SlopeScaleDepthBias, std::bit_cast<uint32_t>(1.0f));
    return 0;
}
