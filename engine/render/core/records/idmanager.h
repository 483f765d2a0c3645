// The identifier manager ("IDMA"): interns name texts as reference-counted records, frees released ones
// once per frame, and caches the hash code of every identifier ever hashed, with the way back from a
// code to its text.
//
// Interning and collection run under the manager's lock; a release only decrements the record's count
// and, at zero, pushes the identifier on a lock-free queue, so releasing never blocks. A record released
// to zero may be fetched again before the next collection, which then leaves it alone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/platform/containers/tree.h"
#include "engine/platform/sync/lfpool.h"
#include "engine/platform/sync/lfring.h"
#include "engine/platform/sync/mutex.h"
#include "engine/render/core/records/hashcode.h"

class oxGfxIdManager : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("IDMA");
    static constexpr uint32_t kInlineBytes = 64;  // names of up to 63 characters stay in the record
    static constexpr uint32_t kReleaseSlotBits = 13;
    static constexpr uint32_t kInitialRecords = 4096;

    struct RefCountedID {
        std::atomic<int32_t> refCount;
        size_t length;
        char* text;         // inlineText, or a block of the library allocator
        uint16_t capacity;  // kInlineBytes for the inline buffer
        char inlineText[kInlineBytes];
    };

    oxGfxIdManager();
    ~oxGfxIdManager() override;  // runs Clear

    // The process-wide manager, created on first use.
    static oxGfxIdManager* Instance();

    // An identifier holding one reference for the caller: a new anonymous one for null, else the record
    // of the text; 0 when no record can be had.
    uintptr_t Acquire(const char* text);
    void Release(uintptr_t id);
    // The text of an even identifier, "" for odd and null ones.
    static const char* GetName(uintptr_t id);
    // Frees the records released to zero since the last collection. Once per frame.
    void CollectReleased();
    // Frees every record, empties the caches and clears the singleton pointer when it is this manager.
    void Clear();

    // The hash code of an identifier the caller holds, computed once and cached.
    oxGfxHashcode HashOf(uintptr_t id);
    // The text of the identifier stored for a code, "" when no text was hashed to it.
    const char* NameOf(oxGfxHashcode code);

    // Records currently interned.
    uint32_t RecordCount();
    static int32_t RefCount(uintptr_t id);

  private:
    static RefCountedID* Record(uintptr_t id) { return reinterpret_cast<RefCountedID*>(id); }

    // Length first, then the bytes as signed characters: interning is case-sensitive.
    struct TextLess {
        bool operator()(const RefCountedID* a, const RefCountedID* b) const;
    };
    using IdSet = oxTree<oxSetTraits<RefCountedID*, TextLess>>;
    using PendingSet = oxTree<oxSetTraits<RefCountedID*>>;
    using IdToHash = oxTree<oxMapTraits<uintptr_t, oxGfxHashcode>>;
    using HashToId = oxTree<oxMapTraits<oxGfxHashcode, uintptr_t>>;

    bool SetText(RefCountedID* record, const char* text, size_t length);
    void FreeRecord(RefCountedID* record);

    oxGfxPCLFPool<RefCountedID> records_;
    oxGfxPCLFPool<IdSet::Node> idNodes_;
    oxGfxPCLFPool<PendingSet::Node> pendingNodes_;
    oxGfxPCLFPool<IdToHash::Node> idToHashNodes_;
    oxGfxPCLFPool<HashToId::Node> hashToIdNodes_;
    IdSet ids_{&idNodes_};
    PendingSet pending_{&pendingNodes_};
    IdToHash idToHash_{&idToHashNodes_};  // each entry holds a reference on its identifier
    HashToId hashToId_{&hashToIdNodes_};  // likewise
    oxGfxLFRing releaseQueue_;
    std::atomic<uint32_t> anonymousCounter_{1};
    oxGfxMutex lock_{"oxGfxIdManager Mutex"};
};

extern oxGfxIdManager* g_GfxIdManager;
