// The base of every render resource: its type code, state bits, interlocked reference count, name and
// context, and the operations through which the resource manager creates, loads and destroys it.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/render/core/gfxobject.h"
#include "engine/render/core/hashcode.h"

namespace compat::gfx {
class IDevice;
}

class oxGfxResourceManager;
class oxGfxResourceGeneratorBase;

// State bits of a resource.
enum : uint32_t {
    kGfxResourceLoaded = 1,       // the load finished (clear while a deferred load is pending)
    kGfxResourceConstructed = 2,  // set by the constructor
    kGfxResourceTemplated = 4,    // copied from the template by InitFromTemplate
};

// Results of the resource operations.
enum : uint32_t {
    kGfxOk = 0,
    kGfxFailed = 1,
    kGfxOutOfMemory = 2,
    kGfxMissing = 4,
    kGfxNotSupported = 5,
    kGfxBadArgument = 6,
    kGfxDeferred = 7,
    kGfxNotResolved = 8,
};

// Interlocked OR of mask into word; returns the new value.
uint32_t AtomicOr(std::atomic<uint32_t>& word, uint32_t mask);

// A field-named record describing a resource, as the library's type registry builds it.
class oxGfxResourceDescription {
  public:
    virtual ~oxGfxResourceDescription() = default;
    // Each writes the field when the record has one of that name able to take the value; false when not.
    virtual bool SetUInt32(const char* field, uint32_t value) = 0;
    virtual bool SetUInt64(const char* field, uint64_t value) = 0;
};

// The parameter block of a copy made from a template. A copy step that leaves a heap block in `buffer`
// hands it to the caller, who frees it with oxGfxAllocator::Free.
struct oxGfxTemplateParams {
    uint32_t words[3] = {};
    void* buffer = nullptr;
};

class oxGfxResource : public oxGfxTaggedObject {
  public:
    explicit oxGfxResource(uint32_t typeCode) : oxGfxTaggedObject(typeCode) {}
    ~oxGfxResource() override = default;

    // (Re)creates the resource's device objects.
    virtual uint32_t RestoreDeviceObjects() = 0;
    virtual uint32_t ReleaseDeviceObjects() { return kGfxOk; }
    // Releases what the resource holds. 0 allows its destruction; anything else stops it.
    virtual uint32_t Unload(oxGfxResourceManager& manager) = 0;
    // Reads the resource from its bank record: 0 loaded, 7 when it queued a link request and finishes
    // later, anything else on failure.
    virtual uint32_t LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) = 0;
    // Finishes a deferred load from the node its LoadFromNode queued. 0 when loaded.
    virtual uint32_t LoadDeferred(const oxXMBNode& node, oxGfxResourceManager& manager);
    // A new record describing the resource, or null.
    virtual oxGfxResourceDescription* CreateDescription(oxGfxResourceManager& manager) = 0;
    // Makes the resource a copy or an instance of the template. 0 on success.
    virtual uint32_t InitFromTemplate(oxGfxResource* source, oxGfxTemplateParams* params,
                                      oxGfxResourceManager& manager);

    uint32_t TypeCode() const { return Tag(); }
    uint32_t State() const { return state_.load(std::memory_order_acquire); }
    bool IsLoaded() const { return State() & kGfxResourceLoaded; }
    uint32_t SetStateBits(uint32_t bits) { return AtomicOr(state_, bits); }
    void ClearLoaded() { state_.fetch_and(~kGfxResourceLoaded, std::memory_order_acq_rel); }

    int32_t RefCount() const { return refCount_.load(std::memory_order_acquire); }
    // Interlocked; each returns the new count.
    int32_t AddRef() { return refCount_.fetch_add(1, std::memory_order_acq_rel) + 1; }
    int32_t DropRef() { return refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

    oxGfxHashcode Name() const { return name_; }
    oxGfxHashcode Context() const { return context_; }
    // The holder recorded by AssignGfxResource.
    const void* Owner() const { return owner_; }
    // The generator whose pool holds the resource (null for one made outside a generator).
    oxGfxResourceGeneratorBase* Generator() const { return generator_; }

  private:
    friend class oxGfxResourceManager;
    friend class oxGfxResourceGeneratorBase;
    friend void AssignGfxResource(oxGfxResource*& holder, oxGfxResource* resource);

    std::atomic<uint32_t> state_{kGfxResourceConstructed};
    std::atomic<int32_t> refCount_{0};
    oxGfxHashcode name_;
    oxGfxHashcode context_;
    const void* owner_ = nullptr;
    oxGfxResourceGeneratorBase* generator_ = nullptr;
    uint32_t pendingLinks_ = 0;  // link requests queued for it; under the manager's lock
};

// One interlocked decrement; at 0 or below the resource is destroyed through the resource manager and
// 0 returned. Null gives 0.
int32_t ReleaseGfxResource(oxGfxResource* resource);
// Drops the held resource (destroying it at 0 or below), holds the new one with a reference and records
// the holder as its owner.
void AssignGfxResource(oxGfxResource*& holder, oxGfxResource* resource);

// The device the resources create their device objects on; the device layer sets it once its device
// exists and clears it before releasing the device. Null until then.
compat::gfx::IDevice* oxGfxResourceDevice();
void oxGfxSetResourceDevice(compat::gfx::IDevice* device);
