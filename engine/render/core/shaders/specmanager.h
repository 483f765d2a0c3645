// Shader option sets: sorted lists of {option hash, value} entries, stored once each under a
// 64-bit key that is the name hash of the entries' bytes, so equal option sets share one key whatever the
// order they were set in. Code holds an option set by its key (an option-set handle) and counts its use.
//
// The main thread and the render thread each set option sets into a map of their own (copy on write from the
// shared map); the render hand-shake folds both into the shared map while neither thread sets option sets, so
// no lock is taken on the way.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "engine/platform/containers/alignedvector.h"
#include "engine/platform/containers/tree.h"
#include "engine/platform/contract.h"
#include "engine/platform/memory/gfxobject.h"
#include "engine/platform/sync/lfpool.h"
#include "engine/render/core/records/hashcode.h"

class oxXMBNode;
class oxGfxTypeInstance;

// One option of an option set, as its bytes are hashed: the option hash's low and high words, the value, 0.
struct oxGfxSpecEntry {
    uint32_t hashLow;
    uint32_t hashHigh;
    uint32_t value;
    uint32_t zero;

    uint64_t Hash() const { return (uint64_t{hashHigh} << 32) | hashLow; }
};
static_assert(sizeof(oxGfxSpecEntry) == 16);

// The key of an entry array: the name hash of its raw bytes (no upper-casing); 0 for no entry.
uint64_t oxGfxSpecKeyOf(const oxGfxSpecEntry* entries, uint32_t count);

class oxGfxGenericSpecManager final : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("SPMA");
    static constexpr uint32_t kThreadSlots = 2;
    static constexpr uint32_t kHeaderPoolSize = 1024;
    static constexpr uint32_t kReleaseQueueSize = 1024;
    static constexpr uint32_t kNewTupleRoom = 8;
    static constexpr size_t kFormatLimit = 32491;  // no entry is added once the text is this long

    // The entries of one stored option set.
    struct Header {
        uint32_t capacity;
        uint32_t count;
        oxGfxSpecEntry* entries;
    };
    struct SpecTuple {
        Header* header = nullptr;
        uint32_t useCount = 0;  // changed only through atomic_ref
    };
    using SpecMap = oxTree<oxMapTraits<uint64_t, SpecTuple>>;

    oxGfxGenericSpecManager();
    ~oxGfxGenericSpecManager() override;

    // Library start, on the main thread: its slot becomes 0; the header pool and the release queue are
    // sized. 0, or 2 when the memory cannot be had.
    uint32_t Init();

    // The map slot of the calling thread (0 main, 1 render thread); threads start at 0.
    static void SetThreadSlot(uint32_t slot);
    static uint32_t ThreadSlot();

    // The handle becomes the key of its option set with that option changed to value (0 removes it); the use
    // moves from the old option set to the new one.
    void SetSpecValue(uint64_t& handle, uint64_t option, uint32_t value);
    // 0 when the option set or the option is absent.
    uint32_t GetSpecValue(uint64_t key, uint64_t option) const;
    bool HasSpec(uint64_t key) const;
    void AddRefSpec(uint64_t key);
    void ReleaseSpec(uint64_t key);

    // The hand-shake: both thread maps folded into the shared map, then emptied.
    void MergeThreadMaps();
    // End of frame: the headers queued by the merge go back to the pool.
    void FlushReleased();

    // "{ ", "( name(HASH) = value ) " per entry, "}\n"; cut to size. Returns the text length.
    size_t FormatSpec(uint64_t key, char* text, size_t size) const;

    // Look-ups for tests and reports: the tuple in the calling thread's map, else the shared one.
    const SpecTuple* Find(uint64_t key) const;
    const SpecTuple* FindShared(uint64_t key) const;
    const SpecTuple* FindInThreadMap(uint32_t slot, uint64_t key) const;
    uint32_t SharedCount() const { return shared_.Count(); }
    uint32_t ThreadMapCount(uint32_t slot) const { return threadMaps_[slot].Count(); }
    uint32_t HeadersInUse() const { return headerPool_.UseCount(); }
    uint32_t QueuedReleases() const { return releaseQueue_.Count(); }

  private:
    SpecMap& OwnMap() { return threadMaps_[ThreadSlot() < kThreadSlots ? ThreadSlot() : 0]; }
    SpecTuple* FindMutable(uint64_t key, bool* shared);
    Header* NewHeader(const oxGfxSpecEntry* entries, uint32_t count, uint32_t room);
    void FreeHeader(Header* header);
    // Takes one use of key: a node of the own map, else of the shared map, else a new tuple holding a
    // copy of the entries.
    void UseKey(uint64_t key, const oxGfxSpecEntry* entries, uint32_t count);
    // A copy of a shared option set in the calling thread's map holding `uses` uses; null without memory.
    SpecTuple* OwnCopy(uint64_t key, const SpecTuple& source, uint32_t uses);

    Header* spare_ = nullptr;
    oxGfxPCLFPool<Header> headerPool_;
    oxGfxAlignedVector<Header*> releaseQueue_;
    SpecMap::Pool nodePool_;
    SpecMap shared_;
    SpecMap threadMaps_[kThreadSlots];
};

// The built-in options: 32 single ones and 7 families of 10 indexed ones ("LightType%d"...), with the
// ids that keep their texts and their hashes.
class oxGfxSpecKeyRegistry final : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("SPMA");
    static constexpr uint32_t kSingleCount = 32;
    static constexpr uint32_t kFamilyCount = 7;
    static constexpr uint32_t kIndices = 10;
    enum Option : uint32_t {
        kUserType,
        kUseAmbient,
        kUseSpecular,
        kUseEmissive,
        kLightType,
        kShadowType,
        kUseProjectiveMap,
        kNbUV,
        kNbPrelight,
        kUseLightMap,
        kUseNormal,
        kUseBinormal,
        kUseTangent,
        kUseReflection,
        kUseGlossMap,
        kUseOffsetMap,
        kUseAlphaTest,
        kUseLightDirection,
        kUseHDRColor,
        kUseHDRLightmap,
        kNbCharacterLights,
        kUvMatrixMask0,
        kUvMatrixMask1,
        kUvMatrixMask2,
        kUvMatrixMask3,
        kUseSkinning,
        kUseModulateDiffuse,
        kIsSelfIllum,
        kMultipassLightPass,
        kNvidia,
        kUseFakeReflection,
        kShadowmapTextureType,
    };
    static const char* const kSingleNames[kSingleCount];
    static const char* const kFamilyFormats[kFamilyCount];

    oxGfxSpecKeyRegistry();
    ~oxGfxSpecKeyRegistry() override;

    oxGfxHashcode Hash(uint32_t option) const {
        ZORVA_ASSERT(option < std::size(hashes_), "Hash(option %u) of %zu", unsigned(option),
                     size_t(std::size(hashes_)));

        return hashes_[option];
    }
    oxGfxHashcode IndexedHash(uint32_t family, uint32_t index) const {
        return indexedHashes_[family * 10 + index];
    }
    const oxGfxId& Id(uint32_t option) const {
        ZORVA_ASSERT(option < std::size(ids_), "Id(option %u) of %zu", unsigned(option),
                     size_t(std::size(ids_)));
        return ids_[option];
    }

  private:
    oxGfxId ids_[kSingleCount];
    oxGfxId indexedIds_[kFamilyCount * kIndices];
    oxGfxHashcode hashes_[kSingleCount];
    oxGfxHashcode indexedHashes_[kFamilyCount * kIndices];
};

// Sets built-in option k of an option set through the library's option-set manager.
void SetBuiltinSpecValue(uint64_t& handle, uint32_t option, uint32_t value);

// The library's global table of built-in options by slot: the 32 single options, then the families' indexed
// ones (slot 32 + family x 10 + index). The option hash of a slot; the null hash beyond the table or
// without the library's registry.
uint64_t GlobalRenderTableKey(uint32_t slot);
// The value the option of slot `slot` has in the option set `spec`, read as the option-set manager reads
// (the calling thread's copy first, else the shared one): 0 when the set does not hold the option. False,
// with 0, for a slot beyond the table or without the library's registry and manager.
bool GetGlobalRenderTableParam(uint32_t slot, uint64_t spec, uint32_t& out);

// Through the library's option-set manager, doing nothing without one: sets the named option of an option
// set (a null name is ignored), and adds or drops one use of a key (0 is no key; dropping leaves 0).
void SetSpecOption(uint64_t& handle, oxGfxHashcode option, uint32_t value);
void AddRefSpecKey(uint64_t handle);
void ReleaseSpecKey(uint64_t& handle);

// The stored form of an option set: the record "oxGfxShaderSpec" {"Hashcode" UINT64, "Specs" array of
// "oxGfxShaderSpec::Entry" {"Name" UINT64, "NameDebug" STRING, "Value" SINT32}}.
struct oxGfxShaderSpec {
    static void RegisterTypes();
    // Fills the handle from a record: a key the manager holds is shared (one more use) without reading
    // the entries; otherwise the entries with a value are set one by one onto the handle. 0.
    static uint32_t Read(const oxXMBNode& node, uint64_t& handle);
    // A new record made from the option set (Hashcode 0 and no entries when the manager does not hold it);
    // null when the record types are not registered.
    static oxGfxTypeInstance* Write(uint64_t key, const oxGfxGenericSpecManager& manager);
};

// Option-set handle copies: a copy holds its own use of the option set.
class oxGfxSpecHandle {
  public:
    oxGfxSpecHandle() = default;
    explicit oxGfxSpecHandle(uint64_t key);  // takes a use of key
    oxGfxSpecHandle(const oxGfxSpecHandle& other);
    oxGfxSpecHandle& operator=(const oxGfxSpecHandle& other);
    ~oxGfxSpecHandle();
    uint64_t& Key() { return key_; }
    uint64_t Key() const { return key_; }

  private:
    uint64_t key_ = 0;
};

extern oxGfxGenericSpecManager* g_GfxSpecManager;
extern oxGfxSpecKeyRegistry* g_GfxSpecKeyRegistry;
