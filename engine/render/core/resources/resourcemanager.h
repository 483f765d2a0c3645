// The resource manager ("RESM"): the one place where render resources are made, found by name and
// context (normally the bank that holds them, whose parent banks a failed lookup continues in), counted
// and destroyed, with one generator per resource type, default resources for missing names, and the
// queue of deferred loads that the render thread works off within a time budget each frame.
//
// Every operation runs under the manager's re-entrant lock except CreateUnregisteredResource, which only
// asks a generator. None of the creating or loading operations adds a reference: a caller that keeps the
// result adds one and gives it back through ReleaseGfxResource.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <mutex>

#include "engine/platform/containers/alignedvector.h"
#include "engine/platform/containers/tree.h"
#include "engine/platform/sync/mutex.h"
#include "engine/render/core/library/initparams.h"
#include "engine/render/core/resources/generator.h"
#include "engine/render/core/resources/resource.h"

// A deferred load: the resource that finishes loading and a copy of the bank record it reads (the bank's
// data stays loaded until the request has run).
struct oxGfxLinkRequest {
    oxGfxResource* owner = nullptr;
    oxXMBNode node;
    oxGfxLinkRequest* previous = nullptr;
    oxGfxLinkRequest* next = nullptr;
};

struct oxGfxResourceKey {
    oxGfxHashcode name;
    oxGfxHashcode context;
    friend constexpr auto operator<=>(const oxGfxResourceKey&, const oxGfxResourceKey&) = default;
};

class oxGfxResourceManager : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("RESM");
    static constexpr uint32_t kDefaultPoolSize = 64;
    static constexpr uint32_t kLinkPoolCapacity = 4096;
    static constexpr double kInGameBudget = 0.001;
    static constexpr double kOutOfGameBudget = 0.01;

    // Registers the generators of the library's types that have a class (see oxGfxBuiltinResourceTypes).
    oxGfxResourceManager();
    ~oxGfxResourceManager() override;

    // Sizes the pools from (type, count) pairs: a count of 0 anywhere removes the type; otherwise the last
    // pair naming a type gives its pool size, 64 when none does. Resets the streaming budgets. 0.
    uint32_t Init(const oxGfxAlignedVector<oxGfxInitParams::PoolSize>& poolSizes);
    // 0 when stored, 1 when the code has a generator already (the new one is neither stored nor freed),
    // 4 for null. The manager deletes the generators it stores.
    uint32_t RegisterGenerator(uint32_t code, oxGfxResourceGeneratorBase* generator);
    oxGfxResourceGeneratorBase* FindGenerator(uint32_t code);
    // Returns once no other thread holds the manager's lock: a resource being loaded is complete.
    void WaitForLoads() { std::lock_guard<oxGfxMutex> hold(lock_); }
    // The lock every load runs under.
    oxGfxMutex& LoadLock() { return lock_; }

    // A new resource of the type, entered in the table unless its name is null; null when the type has no
    // generator, when the name exists in the context already (parents are not consulted), or when the
    // generator fails (an "ECRM" message is posted then). A null context stands for the default one.
    oxGfxResource* CreateNamedResource(oxGfxHashcode name, oxGfxHashcode context, uint32_t code);
    // The same without the table and without the lock: the render thread registers it later.
    oxGfxResource* CreateUnregisteredResource(oxGfxHashcode context, uint32_t code, oxGfxHashcode name);
    // Enters the resource under (name, context) unless its name is null; an entry of that key takes it.
    void RegisterResource(oxGfxResource* resource);
    // A copy or instance of the template, in the template's context; null when the template is null, its
    // type has no generator, the name exists in the context or a parent, or the copy step fails.
    oxGfxResource* CreateFromTemplate(oxGfxResource* source, oxGfxTemplateParams* params, oxGfxHashcode name);
    oxGfxResource* CloneResource(oxGfxResource* source, oxGfxHashcode name);
    // The resource a bank record describes ("FourCC", "Name"): the registered one of that name, or a new
    // one loaded from the record. Null (with an "ECRM" message) for an unexpected type, a record without a
    // name, a name held by a resource of another type, or a failed load. expectedCode 0 accepts any type.
    oxGfxResource* GetOrLoadResource(uint32_t expectedCode, const oxXMBNode& node, oxGfxHashcode context);
    // Loads an existing resource again from a record: 0, or 1 (the resource is released, "ECRM" posted).
    uint32_t ReloadResource(oxGfxResource* resource, const oxXMBNode& node);

    // Finds (name, context), then with followParents the same name in the context's parents.
    bool LookupResource(oxGfxHashcode name, oxGfxResource** out, oxGfxHashcode context, bool followParents);
    bool ResourceExists(oxGfxHashcode name, oxGfxHashcode context, bool followParents);
    // The resource of that name (parents included), or a default one made for codes "TEXT", "MAT " and
    // "VB  " when missing. Null when the found resource has another code, or code is 0.
    oxGfxResource* FindOrCreateDefault(oxGfxHashcode name, uint32_t code, oxGfxHashcode context);
    // Marked as a placeholder: a record of that name and type read later in the same bank loads into it.
    oxGfxResource* CreateDefaultResource(uint32_t code, oxGfxHashcode name, oxGfxHashcode context);
    // The resource's description with its "FourCC" and "Name" filled in; null when it makes none.
    oxGfxResourceDescription* DescribeResource(oxGfxResource* resource);
    // Gives the context a parent when it has none yet (an existing parent is kept).
    void SetContextParent(oxGfxHashcode context, oxGfxHashcode parent);

    // Queues a deferred load of owner from a copy of node: 0, or 1 for a null owner.
    uint32_t AddLinkRequest(oxGfxResource* owner, const oxXMBNode& node);
    // Render thread, once per frame: runs queued loads in order until the frame's budget is spent (at
    // least one when the budget is above 0). A load that succeeds marks its owner loaded; one that fails
    // leaves it not loaded and is reported. 0.
    uint32_t ProcessLinkRequests();
    // Before the memory [begin, begin + size) is given back: drops the queued loads that would read it
    // (their owners, still held elsewhere, are left failed to load), waiting for one that runs. The count
    // dropped.
    uint32_t DropLinkRequestsReading(const void* begin, size_t size);
    void SetStreamingBudgets(double inGameSeconds, double outOfGameSeconds);
    uint32_t PendingLinkRequests() const { return linkCount_.load(std::memory_order_acquire); }

    // Unloads the resource, removes its own table entry and its queued loads, and gives it back to the
    // generator that made it: 0; 4 for null; 1 when a named resource is registered neither in its context
    // nor in an ancestor (it stays alive); the Unload result when that is not 0 (nothing changes).
    uint32_t DestroyResource(oxGfxResource* resource);
    // Destroys every registered resource nobody holds, reports the others and forgets them, empties the
    // link queue and reports every generator's pool (the first time). 0.
    uint32_t TerminateAll();

    uint32_t ResourceCount();

  private:
    using Table = oxTree<oxMapTraits<oxGfxResourceKey, oxGfxResource*>>;
    using GeneratorMap = oxTree<oxMapTraits<uint32_t, oxGfxResourceGeneratorBase*>>;
    using ParentMap = oxTree<oxMapTraits<oxGfxHashcode, oxGfxHashcode>>;

    static void PostCreationFailed();
    // Runs the resource's LoadFromNode: true when loaded or deferred; on failure the resource is released
    // and "ECRM" posted.
    bool LoadInto(oxGfxResource* resource, const oxXMBNode& node);
    // The default resource of that type for the name (CreateDefaultResource without the placeholder mark).
    oxGfxResource* CreatePlaceholder(uint32_t code, oxGfxHashcode name, oxGfxHashcode context);
    // Loads a record into the placeholder made for its name; a refused record leaves the placeholder.
    bool LoadIntoPlaceholder(oxGfxResource* resource, const oxXMBNode& node);
    // A named resource of T's type, null when none can be made or the type's class is not T.
    template <class T>
    T* CreateNamedAs(oxGfxHashcode name, oxGfxHashcode context);
    oxGfxResource* CreateDefaultTexture(oxGfxHashcode name, oxGfxHashcode context);
    // The table node holding resource under its name in context or an ancestor; End() when none.
    Table::Node* FindOwnEntry(oxGfxResource* resource);
    void RegisterLibraryGenerators();
    void DeleteGenerators();

    oxGfxLinkRequest* PopLinkRequest();
    void UnlinkRequest(oxGfxLinkRequest* request);
    void DropLinkRequests(oxGfxResource* owner);
    void EmptyLinkQueue();

    // What the base loop's message handlers ask of the manager.
    class Services final : public oxGfxResourceServices {
      public:
        explicit Services(oxGfxResourceManager& manager) : manager_(manager) {}
        uint64_t NameHash(const char* name) override;
        oxGfxResource* GetOrLoadResource(const oxXMBNode* node, uint64_t context) override;
        oxGfxResource* CreateNamedResource(uint32_t type, uint64_t name, uint64_t context) override;
        void RegisterResource(oxGfxResource* resource) override;
        uint32_t ReloadResource(oxGfxResource* resource, const oxXMBNode* node) override;
        void ReleaseResource(oxGfxResource* resource) override;
        void TerminateAll() override;

      private:
        oxGfxResourceManager& manager_;
    };

    oxGfxMutex lock_{"oxGfxResourceManager Mutex"};
    Services services_{*this};
    Table table_;
    GeneratorMap generators_;
    ParentMap parents_;
    oxGfxPCLFPool<oxGfxLinkRequest> linkPool_;
    oxGfxLinkRequest* linkHead_ = nullptr;
    oxGfxLinkRequest* linkTail_ = nullptr;
    std::atomic<uint32_t> linkCount_{0};
    std::atomic<double> inGameBudget_{kInGameBudget};
    std::atomic<double> outOfGameBudget_{kOutOfGameBudget};
    bool poolsReported_ = false;
};

extern oxGfxResourceManager* g_GfxResourceManager;

// A resource of the type with no name, made by the program-wide manager and held once by the caller (null
// without a manager or when the type has no generator); `ReleaseGfxResourceAndClear` gives the hold back.
template <class T>
T* CreateAnonymousGfxResource() {
    if (!g_GfxResourceManager) return nullptr;
    T* made = static_cast<T*>(
        g_GfxResourceManager->CreateNamedResource(oxGfxHashcode{}, oxGfxHashcode{}, T::kType));
    if (made) made->AddRef();
    return made;
}

template <class T>
void ReleaseGfxResourceAndClear(T*& resource) {
    if (resource) ReleaseGfxResource(resource);
    resource = nullptr;
}
