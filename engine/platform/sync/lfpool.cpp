#include "engine/platform/sync/lfpool.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "engine/platform/oxlib.h"
#include "engine/platform/sync/reports.h"

std::atomic<oxGfxMutex*> g_GfxPoolMutex{nullptr};

__thread oxGfxPoolCaches::Entry* oxGfxPoolCaches::t_Entries = nullptr;
__thread uint32_t oxGfxPoolCaches::t_EntryCount = 0;

// Which pool holds which place in the threads' tables. Its lock serialises a pool's first use by a
// thread, the end of a thread and the end of a pool, so that an ending thread gives its elements only to
// pools that still exist. It lives for the whole run: pools and threads may end in any order at exit.
struct oxGfxPoolCacheRegistry {
    std::mutex mutex;
    std::vector<oxGfxPoolCaches*> places;  // null where the place is free
    std::vector<uint32_t> freePlaces;
    uint64_t lastId = 0;

    static oxGfxPoolCacheRegistry& Get() {
        static oxGfxPoolCacheRegistry* const registry = new oxGfxPoolCacheRegistry;
        return *registry;
    }

    // At the end of a thread: its cached elements go back to the free lists of the pools that still
    // exist, and its caches wait for other threads.
    static void ThreadEnded() {
        oxGfxPoolCacheRegistry& registry = Get();
        {
            std::lock_guard<std::mutex> lock(registry.mutex);
            for (uint32_t i = 0; i < oxGfxPoolCaches::t_EntryCount; ++i) {
                const oxGfxPoolCaches::Entry& entry = oxGfxPoolCaches::t_Entries[i];
                if (entry.id == 0 || i >= registry.places.size()) continue;
                oxGfxPoolCaches* pool = registry.places[i];
                if (!pool || pool->id_.load(std::memory_order_relaxed) != entry.id) continue;
                oxGfxPoolCache* cache = entry.cache;
                uint32_t n = cache->count.load(std::memory_order_relaxed);
                for (uint32_t k = 0; k < n; ++k)
                    pool->freeList_.Push(cache->items[k]);
                cache->count.store(0, std::memory_order_relaxed);
                cache->owned = false;
            }
        }
        std::free(oxGfxPoolCaches::t_Entries);
        oxGfxPoolCaches::t_Entries = nullptr;
        oxGfxPoolCaches::t_EntryCount = 0;
    }
};

namespace {

__thread bool t_PoolCachesEnded = false;

struct ThreadEndGuard {
    bool armed = false;
    ~ThreadEndGuard() {
        t_PoolCachesEnded = true;
        oxGfxPoolCacheRegistry::ThreadEnded();
    }
};
thread_local ThreadEndGuard t_ThreadEndGuard;

}  // namespace

oxGfxPoolCaches::~oxGfxPoolCaches() {
    if (id_.load(std::memory_order_relaxed) != 0) {
        oxGfxPoolCacheRegistry& registry = oxGfxPoolCacheRegistry::Get();
        std::lock_guard<std::mutex> lock(registry.mutex);
        uint32_t index = index_.load(std::memory_order_relaxed);
        registry.places[index] = nullptr;
        registry.freePlaces.push_back(index);
    }
    for (oxGfxPoolCache* c = all_.load(std::memory_order_relaxed); c;) {
        oxGfxPoolCache* next = c->next;
        c->~oxGfxPoolCache();
        std::free(c);
        c = next;
    }
}

oxGfxPoolCache* oxGfxPoolCaches::Attach(uint32_t limit) {
    if (t_PoolCachesEnded) return nullptr;  // the thread is ending: the shared list serves it
    oxGfxPoolCacheRegistry& registry = oxGfxPoolCacheRegistry::Get();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (id_.load(std::memory_order_relaxed) == 0) {
        uint32_t index;
        if (!registry.freePlaces.empty()) {
            index = registry.freePlaces.back();
            registry.freePlaces.pop_back();
            registry.places[index] = this;
        } else {
            index = static_cast<uint32_t>(registry.places.size());
            registry.places.push_back(this);
        }
        index_.store(index, std::memory_order_relaxed);
        id_.store(++registry.lastId, std::memory_order_release);
    }
    uint32_t index = index_.load(std::memory_order_relaxed);
    if (index >= t_EntryCount) {
        uint32_t count = std::max(index + 1, t_EntryCount * 2);
        auto* entries = static_cast<Entry*>(std::realloc(t_Entries, sizeof(Entry) * count));
        if (!entries) return nullptr;
        for (uint32_t i = t_EntryCount; i < count; ++i)
            entries[i] = Entry{0, nullptr};
        t_Entries = entries;
        t_EntryCount = count;
    }
    oxGfxPoolCache* cache = nullptr;
    for (oxGfxPoolCache* c = all_.load(std::memory_order_relaxed); c && !cache; c = c->next)
        if (!c->owned) cache = c;  // left by a thread that ended
    if (!cache) {
        void* memory = std::aligned_alloc(alignof(oxGfxPoolCache), sizeof(oxGfxPoolCache));
        if (!memory) return nullptr;
        cache = new (memory) oxGfxPoolCache;
        cache->limit = limit;
        cache->next = all_.load(std::memory_order_relaxed);
        all_.store(cache, std::memory_order_release);
    }
    cache->owned = true;
    t_ThreadEndGuard.armed = true;  // the thread's caches are given back when it ends
    t_Entries[index] = Entry{id_.load(std::memory_order_relaxed), cache};
    return cache;
}

const char* oxGfxDemangledName(const char* mangled) {
    int status = 0;
    char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    return status == 0 && name ? name : mangled;  // kept for the whole run
}

char* oxGfxCleanTypeName(const char* source, char* buffer, size_t size) {
    char* out = buffer;
    char* const last = buffer + size - 1;  // room for the terminator
    auto put = [&](char c) {
        if (out < last) *out++ = c;
    };
    for (const char* p = source; *p;) {
        if (std::strncmp(p, "class ", 6) == 0 || std::strncmp(p, "struct ", 7) == 0) {
            p += *p == 'c' ? 6 : 7;
            if (*p) put(*p++);  // the character after the keyword is copied as it is
            continue;
        }
        char c = *p++;
        if (c == ' ') continue;
        put(c);
        if (c == ',' || c == '<' || (c == '>' && *p != '\0' && *p != ':')) put(' ');
    }
    *out = '\0';
    return out;
}

void oxGfxReportPoolTermination(const char* cleanName, uint32_t used, uint32_t slots, uint32_t overflowCount,
                                uint64_t bytes) {
    char line[1280];  // room for the longest clean name (1023 characters) and the figures
    std::snprintf(line, sizeof(line),
                  "Terminating safe pool( %s ): %u/%u (used/max) with %u overflow for %llu kb", cleanName,
                  used, slots, overflowCount, static_cast<unsigned long long>(bytes >> 10));
    if (oxLogChannel* channel = g_GfxReportChannel.load(std::memory_order_acquire))
        channel->Error("%s", line);
}

void oxGfxReportPoolLeak(const char* poolTypeName) {
    if (oxLogChannel* channel = g_GfxReportChannel.load(std::memory_order_acquire))
        channel->Error("----->LEAK %s\n", poolTypeName);
}
