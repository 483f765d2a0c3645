/*
 * Implements the base resource's copy defaults, reference handling and device lookup. Dropping the
 * last reference passes the resource to the resource manager for destruction. The device comes
 * from an atomic override first, then from the library.
 */
#include "engine/render/core/resources/resource.h"

#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/resources/resourcemanager.h"

namespace {

std::atomic<compat::gfx::IDevice*> g_ResourceDevice{nullptr};

}  // namespace

// fetch_or returns the old word, so the mask is applied again to give the new one: old 2 with mask
// 1 returns 3.
uint32_t AtomicOr(std::atomic<uint32_t>& word, uint32_t mask) {
    return word.fetch_or(mask, std::memory_order_acq_rel) | mask;
}

uint32_t oxGfxResource::LoadDeferred(const oxXMBNode&, oxGfxResourceManager&) {
    return kGfxOk;
}

uint32_t oxGfxResource::CopyFrom(const oxGfxResource* source) {
    SetStateBits(kGfxResourceConstructed);
    SetStateBits(kGfxResourceLoaded);
    if (source && (source->State() & kGfxResourceTemplated)) SetStateBits(kGfxResourceTemplated);
    return kGfxOk;
}

uint32_t oxGfxResource::InitFromTemplate(oxGfxResource* source, oxGfxTemplateParams*, oxGfxResourceManager&) {
    return CopyFrom(source);
}

int32_t ReleaseGfxResource(oxGfxResource* resource) {
    if (!resource) return 0;
    // The test uses this call's own decrement, so when two threads drop a count of 2, only the one
    // that gets 0 goes on to destroy.
    int32_t count = resource->DropRef();
    if (count > 0) return count;
    if (oxGfxResourceManager* manager = g_GfxResourceManager) manager->DestroyResource(resource);
    return 0;
}

void AssignGfxResource(oxGfxResource*& holder, oxGfxResource* resource) {
    // The new reference is taken first, so that assigning the held resource again cannot destroy it.
    if (resource) {
        resource->AddRef();
        resource->owner_ = &holder;
    }
    oxGfxResource* previous = holder;
    // The holder is switched before the release, so it no longer points at the old resource if
    // that is destroyed.
    holder = resource;
    ReleaseGfxResource(previous);
}

compat::gfx::IDevice* oxGfxResourceDevice() {
    // A device set by oxGfxSetResourceDevice wins; storing null there brings back the library
    // lookup.
    if (compat::gfx::IDevice* device = g_ResourceDevice.load(std::memory_order_acquire)) return device;
    oxGfxGenericLib* lib = g_GfxGenericLib;
    oxGfxPCCachedDevice* cache = lib && lib->deviceWrapper ? lib->deviceWrapper->Cache() : nullptr;
    return cache ? cache->Device() : nullptr;
}

void oxGfxSetResourceDevice(compat::gfx::IDevice* device) {
    g_ResourceDevice.store(device, std::memory_order_release);
}
