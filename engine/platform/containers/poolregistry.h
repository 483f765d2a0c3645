// The safe-pool registry: one reference-counted pool per element type, shared by every holder of that type
// (the node pools of the library's trees, chiefly). The last holder's release writes the pool's
// termination report and deletes it; pools still registered when the registry shuts down are reported
// as leaks. The registry's operations may be called from several threads.
#pragma once

#include <cstdint>
#include <mutex>

#include "compat/sys/sync.h"
#include "engine/platform/containers/tree.h"
#include "engine/platform/sync/lfpool.h"

class oxGfxPoolRegistry : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("TMAN");
    static constexpr uint32_t kDefaultCapacity = 1024;
    static constexpr uint32_t kNodePoolCapacity = 128;

    using LeakReporter = void (*)(oxGfxTaggedObject* pool);
    struct Entry {
        int32_t refCount = 0;
        oxGfxTaggedObject* pool = nullptr;  // an oxGfxPCLFPool of the entry's type, null until requested
        uint32_t capacity = kDefaultCapacity;
        LeakReporter reportLeak = nullptr;
    };

    oxGfxPoolRegistry();
    ~oxGfxPoolRegistry() override;  // runs Term

    // T's pool, created with its entry's capacity on first request; null when it cannot be created.
    template <class T>
    oxGfxPCLFPool<T>* GetPool() {
        std::lock_guard<compat::CriticalSection> lock(lock_);
        uint32_t index = TypeIndex<T>();
        typename Map::Node* node = entries_.Find(index);
        if (node != Map::End() && node->value.pool) {
            node->value.refCount += 1;
            return static_cast<oxGfxPCLFPool<T>*>(node->value.pool);
        }
        Entry* entry = entries_.FindOrInsert(index);
        if (!entry) return nullptr;
        auto* pool = new oxGfxPCLFPool<T>;
        if (pool && !pool->SetCapacity(entry->capacity)) {
            delete pool;
            pool = nullptr;
        }
        if (!pool) return nullptr;
        entry->refCount = 1;
        entry->pool = pool;
        entry->reportLeak = &oxGfxPCLFPool<T>::ReportLeak;
        return pool;
    }

    // Drops one reference to T's pool; the last one reports and deletes the pool.
    template <class T>
    void ReleasePool() {
        std::lock_guard<compat::CriticalSection> lock(lock_);
        typename Map::Node* node = entries_.Find(TypeIndex<T>());
        if (node == Map::End() || !node->value.pool) return;
        if (--node->value.refCount > 0) return;
        auto* pool = static_cast<oxGfxPCLFPool<T>*>(node->value.pool);
        pool->ReportTermination();
        delete pool;
        entries_.Erase(node);
    }

    // Gives T's pool a capacity other than the default, when it does not exist yet.
    template <class T>
    Entry* PresetCapacity(uint32_t n) {
        std::lock_guard<compat::CriticalSection> lock(lock_);
        Entry* entry = entries_.FindOrInsert(TypeIndex<T>());
        if (entry && !entry->pool) {
            entry->capacity = n;
            entry->reportLeak = &oxGfxPCLFPool<T>::ReportLeak;
        }
        return entry;
    }

    // Reports (and deletes) every pool still registered, in type-index order, and empties the registry.
    void Term();
    uint32_t EntryCount() const { return entries_.Count(); }

  private:
    using Map = oxTree<oxMapTraits<uint32_t, Entry>>;

    // Each element type draws a stable index on its first use, in order of first use.
    template <class T>
    static uint32_t TypeIndex() {
        static uint32_t index = 0xFFFFFFFFu;  // read and written under the registry lock
        if (index == 0xFFFFFFFFu) index = s_nextTypeIndex++;
        return index;
    }

    static uint32_t s_nextTypeIndex;
    oxGfxPCLFPool<Map::Node> nodePool_;
    Map entries_{&nodePool_};
    compat::CriticalSection lock_;
};

extern oxGfxPoolRegistry* g_GfxPoolRegistry;

template <class NodeT>
oxGfxPCLFPool<NodeT>* oxGfxAcquireSharedPool() {
    return g_GfxPoolRegistry ? g_GfxPoolRegistry->GetPool<NodeT>() : nullptr;
}

template <class NodeT>
void oxGfxReleaseSharedPool() {
    if (g_GfxPoolRegistry) g_GfxPoolRegistry->ReleasePool<NodeT>();
}
