// The base of every render resource, and what the render thread's housekeeping asks of the services that
// own resources, shaders and post-effects.
//
// The services are installed by their owners when those exist (the resource manager, the shader cache,
// the post-effect manager); until then the render messages that need one fail (1) or do nothing.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/render/core/gfxobject.h"
#include "engine/render/core/messages.h"

class oxXMBNode;

// A resource's type code is its tag. State bit 0 marks a resource that is ready to draw. Other threads
// hold resources too: the state and the reference count change only atomically.
class oxGfxResource : public oxGfxTaggedObject {
  public:
    explicit oxGfxResource(uint32_t type) : oxGfxTaggedObject(type) {}
    uint32_t Type() const { return Tag(); }

    // Sets the resource up from the data its creator hands over. 0 on success.
    virtual uint32_t InitFromData(const void*) { return 0; }

    void AddRef() { references.fetch_add(1, std::memory_order_acq_rel); }
    void SetStateBits(uint32_t bits) { state.fetch_or(bits, std::memory_order_acq_rel); }

    std::atomic<uint32_t> state{2};
    std::atomic<int32_t> references{0};
    uint64_t nameHash = kGfxNullNameHash;
    uint64_t contextHash = kGfxNullNameHash;
};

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
