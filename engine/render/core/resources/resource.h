// The base of every render resource: its type code, state bits, interlocked reference count, name and
// context, and the operations through which the resource manager creates, loads and destroys it; and
// what the render thread's housekeeping asks of the services that own resources, shaders and
// post-effects (installed by their owners when those exist; until then the render messages that need
// one fail or do nothing).
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/platform/memory/gfxobject.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/records/hashcode.h"

namespace compat::gfx {
class IDevice;
}

class oxGfxResourceManager;
class oxGfxResourceGeneratorBase;

// State bits of a resource.
enum : uint32_t {
    kGfxResourceLoaded = 1,              // the load finished (clear while a deferred load is pending)
    kGfxResourceConstructed = 2,         // set by the constructor
    kGfxResourceTemplated = 4,           // copied from the template by InitFromTemplate
    kGfxResourceLoadFailed = 1u << 30,   // its deferred load failed: it never becomes loaded (bits 3 to 29
                                         // are the kinds' own)
    kGfxResourcePlaceholder = 1u << 31,  // made for a name nothing had loaded yet: the record of that name,
                                         // when its bank reads it later, loads into it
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
    // Whether the device objects outlive a device reset (managed-pool objects), so that the walks before
    // a reset pass the resource over.
    virtual bool SurvivesReset() const { return false; }
    // Releases what the resource holds. 0 allows its destruction; anything else stops it.
    virtual uint32_t Unload(oxGfxResourceManager& manager) = 0;
    // Reads the resource from its bank record: 0 loaded, 7 when it queued a link request and finishes
    // later, anything else on failure.
    virtual uint32_t LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) = 0;
    // Finishes a deferred load from the node its LoadFromNode queued. 0 when loaded.
    virtual uint32_t LoadDeferred(const oxXMBNode& node, oxGfxResourceManager& manager);
    // A new record describing the resource, or null.
    virtual oxGfxResourceDescription* CreateDescription(oxGfxResourceManager& manager) = 0;
    // The base of every copy: marks the resource loaded and constructed, and carries the source's
    // templated bit over (a clear bit in the source leaves this one as it is). 0.
    virtual uint32_t CopyFrom(const oxGfxResource* source);
    // Makes the resource a copy or an instance of the template (the base runs CopyFrom). 0 on success.
    virtual uint32_t InitFromTemplate(oxGfxResource* source, oxGfxTemplateParams* params,
                                      oxGfxResourceManager& manager);
    // Sets the resource up from the data its creator hands over (display lists made on the render
    // thread). 0 on success.
    virtual uint32_t InitFromData(const void*) { return kGfxOk; }

    uint32_t Type() const { return Tag(); }
    uint32_t State() const { return state_.load(std::memory_order_acquire); }
    bool IsLoaded() const { return State() & kGfxResourceLoaded; }
    bool LoadFailed() const { return State() & kGfxResourceLoadFailed; }
    uint32_t SetStateBits(uint32_t bits) { return AtomicOr(state_, bits); }
    void ClearLoaded() { state_.fetch_and(~kGfxResourceLoaded, std::memory_order_acq_rel); }
    // Interlocked; returns the new value.
    uint32_t ClearStateBits(uint32_t bits) {
        return state_.fetch_and(~bits, std::memory_order_acq_rel) & ~bits;
    }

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

// The device the resources create their device objects on: the one set here (by a host or a test that
// runs no render thread), else the library's device; null while there is none.
compat::gfx::IDevice* oxGfxResourceDevice();
void oxGfxSetResourceDevice(compat::gfx::IDevice* device);

constexpr uint32_t kGfxResourceDisplayList = MemoryOrderFourCC("DLG ");

// A request of the display-list geometry for a display list made on the render thread.
struct oxGfxDisplayListRequest {
    const void* data = nullptr;            // handed to the new display list's initialisation
    uint32_t* state = nullptr;             // bit 0 set once the display list exists
    oxGfxResource* displayList = nullptr;  // receives the display list (with one reference)
};

class oxGfxResourceServices {
  public:
    virtual ~oxGfxResourceServices() = default;
    // The library's 64-bit hash of a name.
    virtual uint64_t NameHash(const char* name) = 0;
    // The resource a data node describes, of any type, in a context: found, or created and loaded. Null
    // when none could be had.
    virtual oxGfxResource* GetOrLoadResource(const oxXMBNode* node, uint64_t context) = 0;
    virtual oxGfxResource* CreateNamedResource(uint32_t type, uint64_t name, uint64_t context) = 0;
    // Enters a resource in the resource table.
    virtual void RegisterResource(oxGfxResource* resource) = 0;
    // Loads a resource from its data node. 0 on success.
    virtual uint32_t ReloadResource(oxGfxResource* resource, const oxXMBNode* node) = 0;
    // Drops one reference; the resource is destroyed when the count falls below 1.
    virtual void ReleaseResource(oxGfxResource* resource) = 0;
    // Destroys every resource left, at shutdown.
    virtual void TerminateAll() = 0;
};

class oxGfxShaderCacheServices {
  public:
    virtual ~oxGfxShaderCacheServices() = default;
    // Loads the shader cache of a folder.
    virtual void Load(const char* folder, uint16_t parameter) = 0;
};

class oxGfxPostFxServices {
  public:
    virtual ~oxGfxPostFxServices() = default;
    virtual void SetLuminance(uint32_t first, uint32_t second) = 0;
};

extern oxGfxResourceServices* g_GfxResourceServices;
extern oxGfxShaderCacheServices* g_GfxShaderCacheServices;
extern oxGfxPostFxServices* g_GfxPostFxServices;
