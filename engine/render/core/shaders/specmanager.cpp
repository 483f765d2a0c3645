/*
 * Keeps sets of shader options, where a set is a sorted list of option hashes and values named by
 * a hash of that list. A handle is just this 64-bit key, and changing an option moves the handle's
 * use to another key instead of editing the list. New sets go into the calling thread's own map;
 * MergeThreadMaps folds those maps into the shared one, and FlushReleased then frees the lists
 * that were dropped. Use counts, not handles, decide what survives a merge. The rest builds on
 * this: a registry of built-in option names, reading and writing sets as records, and counted
 * handles.
 */
#include "engine/render/core/shaders/specmanager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/platform/strings/name_hash.h"
#include "engine/render/core/records/record.h"
#include "engine/render/core/records/typeregistry.h"
#include "engine/render/core/shaders/shadermanager.h"

// Set by the first manager constructed and cleared by that same manager's destructor. The free
// functions and handles below test it for null and then leave the counts alone.
oxGfxGenericSpecManager* g_GfxSpecManager = nullptr;
oxGfxSpecKeyRegistry* g_GfxSpecKeyRegistry = nullptr;

namespace {

// Selects the calling thread's map. A thread that never calls SetThreadSlot works with slot 0.
thread_local uint32_t t_SpecSlot = 0;

// Returns the count after the change. The sum is modulo 2^32, so a delta of -1 is added as
// 0xFFFFFFFF and takes 3 to 2. It is atomic because threads with different slots can change the
// count of the same shared node.
uint32_t AddUses(uint32_t& count, int32_t delta) {
    return std::atomic_ref<uint32_t>(count).fetch_add(static_cast<uint32_t>(delta),
                                                      std::memory_order_acq_rel) +
           static_cast<uint32_t>(delta);
}

oxGfxSpecEntry MakeEntry(uint64_t option, uint32_t value) {
    // Splits the hash into low and high halves. The last field is always 0 here because the set's
    // key is hashed over the entry's bytes, so a varying value would give equal sets different
    // keys.
    return {static_cast<uint32_t>(option), static_cast<uint32_t>(option >> 32), value, 0};
}

// Index of the first entry whose hash is not below option.
uint32_t LowerBound(const oxGfxSpecEntry* entries, uint32_t count, uint64_t option) {
    // Needs the entries in ascending hash order. For hashes 10, 20, 30 it gives 1 for option 20, 2
    // for option 25 and 3, the count, for option 40.
    const oxGfxSpecEntry* at = std::lower_bound(
        entries, entries + count, option, [](const oxGfxSpecEntry& e, uint64_t h) { return e.Hash() < h; });
    return static_cast<uint32_t>(at - entries);
}

// The entry arrays of new option sets are made on the stack up to this many entries.
constexpr uint32_t kStackEntries = 64;

// The text of an option hash: its name, or "" when no name made it.
const char* OptionName(uint64_t option) {
    return oxGfxHashcode::GetName(oxGfxHashcode{option});
}

// oxGfxShaderSpec::Read addresses these fields by position and Write by name, so reordering or
// renaming them affects one or the other.
constexpr oxGfxRecordField kSpecFields[] = {
    {"Hashcode", kGfxTypeUInt64},
    {"Specs", kGfxTypeObject, "ARRAY_OF_oxGfxShaderSpec::Entry"},
};
oxGfxRecordKind s_SpecKind("oxGfxShaderSpec", kSpecFields);

// Read takes positions 0 and 2 and ignores NameDebug, which Write adds as readable text.
constexpr oxGfxRecordField kSpecEntryFields[] = {
    {"Name", kGfxTypeUInt64},
    {"NameDebug", kGfxTypeString},
    {"Value", kGfxTypeSInt32},
};
oxGfxRecordKind s_SpecEntryKind("oxGfxShaderSpec::Entry", kSpecEntryFields);

// Installed as the shader manager's describer. Without a spec manager it gives the same text that
// FormatSpec gives for an empty set.
void DescribeSpec(oxGfxHashcode spec, char* out, size_t size) {
    if (g_GfxSpecManager)
        g_GfxSpecManager->FormatSpec(spec.value, out, size);
    else if (size > 0)
        std::snprintf(out, size, "{ }\n");
}

}  // namespace

// Hashes the raw entry bytes, so the order of entries counts: callers must pass them sorted by
// option hash, or the same options would get two keys. Key 0 stands for the empty set.
uint64_t oxGfxSpecKeyOf(const oxGfxSpecEntry* entries, uint32_t count) {
    if (count == 0) return 0;
    return HashNameCrc64(entries, static_cast<int32_t>(count * sizeof(oxGfxSpecEntry)), false);
}

// ---- The manager ---------------------------------------------------------------------------------------

oxGfxGenericSpecManager::oxGfxGenericSpecManager()
    : oxGfxTaggedObject(kTag), shared_(&nodePool_), threadMaps_{SpecMap(&nodePool_), SpecMap(&nodePool_)} {
    nodePool_.SetCapacity(1024);
    if (!g_GfxSpecManager) g_GfxSpecManager = this;
    oxGfxGenericShaderManager::SetSpecDescriber(&DescribeSpec);
}

// Map nodes do not free their headers, so the headers are freed before each map is cleared. Those
// still waiting in the release queue are no longer in a map and are freed by FlushReleased.
oxGfxGenericSpecManager::~oxGfxGenericSpecManager() {
    for (SpecMap* map : {&threadMaps_[0], &threadMaps_[1], &shared_}) {
        for (SpecMap::Node* n = map->Begin(); n != SpecMap::End(); n = SpecMap::Next(n))
            FreeHeader(n->value.header);
        map->Clear();
    }
    FlushReleased();
    FreeHeader(spare_);
    spare_ = nullptr;
    if (g_GfxSpecManager == this) {
        g_GfxSpecManager = nullptr;
        oxGfxGenericShaderManager::SetSpecDescriber(nullptr);
    }
}

// Returns 0 on success and 2 when a pool, the queue or the spare header cannot be had. It also
// puts the calling thread on slot 0.
uint32_t oxGfxGenericSpecManager::Init() {
    SetThreadSlot(0);
    if (!headerPool_.SetCapacity(kHeaderPoolSize)) return 2;
    if (!releaseQueue_.Reserve(kReleaseQueueSize)) return 2;
    if (!spare_) spare_ = headerPool_.Allocate();
    return spare_ ? 0 : 2;
}

// A slot out of range falls back to 0, which keeps the stored value a valid index into
// threadMaps_.
void oxGfxGenericSpecManager::SetThreadSlot(uint32_t slot) {
    t_SpecSlot = slot < kThreadSlots ? slot : 0;
}

uint32_t oxGfxGenericSpecManager::ThreadSlot() {
    return t_SpecSlot;
}

const oxGfxGenericSpecManager::SpecTuple* oxGfxGenericSpecManager::FindInThreadMap(uint32_t slot,
                                                                                   uint64_t key) const {
    if (slot >= kThreadSlots) return nullptr;
    SpecMap::Node* n = threadMaps_[slot].Find(key);
    return n == SpecMap::End() ? nullptr : &n->value;
}

const oxGfxGenericSpecManager::SpecTuple* oxGfxGenericSpecManager::FindShared(uint64_t key) const {
    SpecMap::Node* n = shared_.Find(key);
    return n == SpecMap::End() ? nullptr : &n->value;
}

// Looks in the thread's own map first, so a set made since the last merge is visible to threads on
// that slot only. Key 0 is never looked up and reads as no set.
const oxGfxGenericSpecManager::SpecTuple* oxGfxGenericSpecManager::Find(uint64_t key) const {
    if (key == 0) return nullptr;
    if (const SpecTuple* own = FindInThreadMap(ThreadSlot(), key)) return own;
    return FindShared(key);
}

// *shared tells which map the node came from and means something only when the result is not null.
// Callers need it because a change to a shared node's count also has to leave a trace in the own
// map for the merge.
oxGfxGenericSpecManager::SpecTuple* oxGfxGenericSpecManager::FindMutable(uint64_t key, bool* shared) {
    *shared = false;
    if (key == 0) return nullptr;
    SpecMap::Node* n = OwnMap().Find(key);
    if (n != SpecMap::End()) return &n->value;
    n = shared_.Find(key);
    if (n == SpecMap::End()) return nullptr;
    *shared = true;
    return &n->value;
}

// Copies the entries into a block of its own, so callers may pass stack memory. Returns null with
// nothing leaked when either allocation fails.
oxGfxGenericSpecManager::Header* oxGfxGenericSpecManager::NewHeader(const oxGfxSpecEntry* entries,
                                                                    uint32_t count, uint32_t room) {
    // At least one entry is allocated even for an empty list, and `room` is never below `count`,
    // so the copy below fits.
    room = std::max({room, count, 1u});
    auto* block = static_cast<oxGfxSpecEntry*>(oxGfxAllocator::Alloc(size_t{room} * sizeof(oxGfxSpecEntry)));
    if (!block) return nullptr;
    Header* header = headerPool_.Allocate();
    if (!header) {
        oxGfxAllocator::Free(block);
        return nullptr;
    }
    if (count) std::memcpy(block, entries, size_t{count} * sizeof(oxGfxSpecEntry));
    *header = {room, count, block};
    return header;
}

void oxGfxGenericSpecManager::FreeHeader(Header* header) {
    if (!header) return;
    // The entry block must go before the header is reset, since the header holds the only pointer
    // to it.
    oxGfxAllocator::Free(header->entries);
    *header = {};
    headerPool_.Release(header);
}

// Adds one use of the set, creating it in the own map when neither map knows the key. The key must
// be the hash of these entries, because a known key is counted without comparing the lists.
void oxGfxGenericSpecManager::UseKey(uint64_t key, const oxGfxSpecEntry* entries, uint32_t count) {
    SpecMap& own = OwnMap();
    if (SpecMap::Node* n = own.Find(key); n != SpecMap::End()) {
        AddUses(n->value.useCount, 1);
        return;
    }
    if (SpecMap::Node* n = shared_.Find(key); n != SpecMap::End()) {
        AddUses(n->value.useCount, 1);
        return;
    }
    Header* header = NewHeader(entries, count, kNewTupleRoom);
    if (!header) return;  // out of memory: the key stays unknown and reads as the empty option set
    // The map takes over the header only when the insertion succeeds; otherwise it is still ours
    // to free.
    if (!own.InsertUnique(key, SpecTuple{header, 1}).second) FreeHeader(header);
}

// Changes one option by moving the handle's use from the old set to the one with the new content.
// A value of 0 removes the option, so absent and zero mean the same. Since entries stay sorted,
// setting A then B ends at the same key as B then A.
void oxGfxGenericSpecManager::SetSpecValue(uint64_t& handle, uint64_t option, uint32_t value) {
    bool inShared = false;
    SpecTuple* found = FindMutable(handle, &inShared);
    // Reached for handle 0 and for a key neither map knows: both are treated as the empty set, so
    // the result has one entry, or is key 0 when the value is 0.
    if (!found) {
        if (value == 0) {
            handle = 0;
            return;
        }
        const oxGfxSpecEntry entry = MakeEntry(option, value);
        const uint64_t key = oxGfxSpecKeyOf(&entry, 1);
        UseKey(key, &entry, 1);
        handle = key;
        return;
    }
    if (inShared) {
        // Copy on write: the use leaves the shared node, and the calling thread's map gets a copy that
        // the merge folds back in (erasing the shared node once nobody uses it).
        SpecTuple* copy = OwnCopy(handle, *found, 1);
        if (!copy) return;  // out of memory: the handle keeps its option set and its use
        // The shared use is given up only after the copy exists, so a failed allocation leaves the
        // counts unchanged.
        AddUses(found->useCount, -1);
        found = copy;
    }
    const Header* header = found->header;
    const uint32_t count = header->count;
    const uint32_t at = LowerBound(header->entries, count, option);
    const bool present = at < count && header->entries[at].Hash() == option;
    // Nothing to change. If a copy was just made, it holds the moved use, and the merge adds that
    // back to the shared count.
    if (present && header->entries[at].value == value) return;
    if (!present && value == 0) return;

    // The new entry list, built beside the old one.
    oxGfxSpecEntry stackEntries[kStackEntries];
    oxGfxSpecEntry* entries = stackEntries;
    // A set of three entries becomes two when an option is removed, stays three when a value is
    // replaced and becomes four when an option is added.
    const uint32_t newCount = present ? (value == 0 ? count - 1 : count) : count + 1;
    if (newCount > kStackEntries) {
        entries =
            static_cast<oxGfxSpecEntry*>(oxGfxAllocator::Alloc(size_t{newCount} * sizeof(oxGfxSpecEntry)));
        if (!entries) return;  // out of memory: the handle keeps its option set
    }
    if (present && value == 0) {
        // Closes the gap: removing index 1 of three copies entry 0, then moves entry 2 to index 1.
        std::copy_n(header->entries, at, entries);
        std::copy(header->entries + at + 1, header->entries + count, entries + at);
    } else if (present) {
        std::copy_n(header->entries, count, entries);
        entries[at].value = value;
    } else {
        // Opens a gap at the lower bound, which keeps the list sorted for the key, the binary
        // search and the early exit in GetSpecValue.
        std::copy_n(header->entries, at, entries);
        entries[at] = MakeEntry(option, value);
        std::copy(header->entries + at, header->entries + count, entries + at + 1);
    }
    // The use moves off the old option set. A shared node stays in the shared map (the merge erases it when
    // its count reaches 0); the copy-on-write copy is the new option set itself.
    AddUses(found->useCount, -1);
    const uint64_t key = oxGfxSpecKeyOf(entries, newCount);
    // Removing the last option gives key 0, which has no node and no count, so there is no use to
    // take.
    if (key != 0) UseKey(key, entries, newCount);
    handle = key;
    // Only the heap list is freed; UseKey has made its own copy if it needed one.
    if (entries != stackEntries) oxGfxAllocator::Free(entries);
}

uint32_t oxGfxGenericSpecManager::GetSpecValue(uint64_t key, uint64_t option) const {
    const SpecTuple* tuple = Find(key);
    if (!tuple) return 0;
    const Header* header = tuple->header;
    // The entries ascend, so the first hash not below the option settles the answer: either it
    // matches or the option is absent and reads as 0.
    for (uint32_t i = 0; i < header->count; ++i)
        if (header->entries[i].Hash() >= option)
            return header->entries[i].Hash() == option ? header->entries[i].value : 0;
    return 0;
}

bool oxGfxGenericSpecManager::HasSpec(uint64_t key) const {
    return Find(key) != nullptr;
}

// Key 0 and unknown keys are ignored. A shared node is counted in place, with no copy in the own
// map, because a growing count gives the merge nothing to erase.
void oxGfxGenericSpecManager::AddRefSpec(uint64_t key) {
    bool inShared = false;
    if (SpecTuple* tuple = FindMutable(key, &inShared)) AddUses(tuple->useCount, 1);
}

// Frees nothing itself; a set whose count reaches 0 stays findable until the next merge. Later
// releases on the same slot find the copy and take its count below 0: with 2 shared uses, the
// first release leaves shared 1 and copy 0, the second makes the copy 0xFFFFFFFF, and the merge
// adds them up to 0.
void oxGfxGenericSpecManager::ReleaseSpec(uint64_t key) {
    bool inShared = false;
    SpecTuple* tuple = FindMutable(key, &inShared);
    if (!tuple) return;
    AddUses(tuple->useCount, -1);
    // A use of a shared option set leaves a copy without uses in the thread's map, so that the next merge
    // looks at the shared node and frees it when this was its last use.
    if (inShared) OwnCopy(key, *tuple, 0);
}

// Expects that the own map does not have the key yet; otherwise the insertion is refused and null
// comes back. No spare room is asked for, as a changed set gets a new list under its own key.
oxGfxGenericSpecManager::SpecTuple* oxGfxGenericSpecManager::OwnCopy(uint64_t key, const SpecTuple& source,
                                                                     uint32_t uses) {
    Header* header = NewHeader(source.header->entries, source.header->count, source.header->count);
    if (!header) return nullptr;
    auto [node, inserted] = OwnMap().InsertUnique(key, SpecTuple{header, uses});
    if (!inserted) {
        FreeHeader(header);
        return nullptr;
    }
    return &node->value;
}

// Moves both thread maps into the shared map and leaves them empty. Headers that are no longer
// needed go to the release queue, so their entries stay readable until FlushReleased. No lock is
// taken here.
void oxGfxGenericSpecManager::MergeThreadMaps() {
    for (SpecMap& map : threadMaps_) {
        for (SpecMap::Node* n = map.Begin(); n != SpecMap::End(); n = SpecMap::Next(n)) {
            // Looked up anew for each node, so a set made on both slots is inserted by the first
            // map and only counted by the second: 1 use and 2 uses end as 3.
            SpecMap::Node* shared = shared_.Find(n->key);
            if (shared == SpecMap::End()) {
                // An option set made and dropped again within the frame is not kept.
                if (n->value.useCount == 0 || !shared_.InsertUnique(n->key, n->value).second)
                    releaseQueue_.PushBack(n->value.header);
                continue;
            }
            // The shared node already holds the same entries under this key, so the thread's
            // duplicate is dropped whatever its count.
            releaseQueue_.PushBack(n->value.header);
            // A count that fell below 0 in the thread's map works as a negative number here:
            // shared 3 plus 0xFFFFFFFF gives 2.
            const uint32_t uses = AddUses(shared->value.useCount, static_cast<int32_t>(n->value.useCount));
            if (uses == 0) {
                releaseQueue_.PushBack(shared->value.header);
                shared_.Erase(shared);
            }
        }
        // Drops the nodes only; their headers now belong to the shared map or to the release
        // queue.
        map.Clear();
    }
}

// Headers queued by the merge are freed here, so pointers into those sets must not be used
// afterwards.
void oxGfxGenericSpecManager::FlushReleased() {
    for (uint32_t i = 0; i < releaseQueue_.Count(); ++i)
        FreeHeader(releaseQueue_[i]);
    releaseQueue_.Clear();
}

// Returns the length of the text actually in the buffer, without the terminating zero. An unknown
// key or key 0 gives "{ }" and a line end.
size_t oxGfxGenericSpecManager::FormatSpec(uint64_t key, char* text, size_t size) const {
    if (!text || size == 0) return 0;
    size_t length = 0;
    auto append = [&](const char* format, auto... args) {
        if (length >= size) return;
        const int n = std::snprintf(text + length, size - length, format, args...);
        // snprintf reports the length it wanted, which can exceed the space, so the sum is held to
        // size - 1. Further appends then have room for the zero byte alone and leave the text as
        // it is.
        if (n > 0) length = std::min(length + static_cast<size_t>(n), size - 1);
    };
    append("%s", "{ ");
    if (const SpecTuple* tuple = Find(key)) {
        const Header* header = tuple->header;
        // Once the text passes the limit no more options are added, but the closing brace is still
        // attempted.
        for (uint32_t i = 0; i < header->count && length <= kFormatLimit; ++i) {
            const oxGfxSpecEntry& e = header->entries[i];
            append("( %s(%llX) = %d ) ", OptionName(e.Hash()), static_cast<unsigned long long>(e.Hash()),
                   static_cast<int>(e.value));
        }
    }
    append("%s", "}\n");
    return length;
}

// ---- Built-in options ----------------------------------------------------------------------------------

const char* const oxGfxSpecKeyRegistry::kSingleNames[kSingleCount] = {
    "userType",           "useAmbient",
    "useSpecular",        "useEmissive",
    "LightType",          "ShadowType",
    "UseProjectiveMap",   "nbUV",
    "nbPrelight",         "useLightMap",
    "useNormal",          "useBinormal",
    "useTangent",         "useReflection",
    "useGlossMap",        "useOffsetMap",
    "useAlphaTest",       "useLightDirection",
    "useHDRColor",        "useHDRLightmap",
    "nbCharacterLights",  "uvMatrixMask0",
    "uvMatrixMask1",      "uvMatrixMask2",
    "uvMatrixMask3",      "useSkinning",
    "useModulateDiffuse", "isSelfIllum",
    "MultipassLightPass", "NVIDIA",
    "useFakeReflection",  "ShadowmapTextureType",
};

// The order matches the first names of kSingleNames, and a family's position here is part of the
// slot number that GlobalRenderTableKey decodes.
const char* const oxGfxSpecKeyRegistry::kFamilyFormats[kFamilyCount] = {
    "userType%d",  "useAmbient%d", "useSpecular%d",      "useEmissive%d",
    "LightType%d", "ShadowType%d", "UseProjectiveMap%d",
};

// Ids come first because the indexed hashes are computed from the names those ids hold. Families
// are laid out one after another, so an option sits at family * kIndices + index.
oxGfxSpecKeyRegistry::oxGfxSpecKeyRegistry() : oxGfxTaggedObject(kTag) {
    for (uint32_t k = 0; k < kSingleCount; ++k)
        ids_[k] = oxGfxId::Get(kSingleNames[k]);
    for (uint32_t i = 0; i < kIndices; ++i)
        for (uint32_t f = 0; f < kFamilyCount; ++f) {
            char name[32];
            std::snprintf(name, sizeof(name), kFamilyFormats[f], static_cast<int>(i));
            indexedIds_[f * kIndices + i] = oxGfxId::Get(name);
        }
    for (uint32_t k = 0; k < kSingleCount; ++k)
        hashes_[k] = oxGfxHashcode::FromString(kSingleNames[k]);
    for (uint32_t f = 0; f < kFamilyCount; ++f)
        for (uint32_t i = 0; i < kIndices; ++i)
            indexedHashes_[f * kIndices + i] =
                oxGfxHashcode::FromString(indexedIds_[f * kIndices + i].Name());
    if (!g_GfxSpecKeyRegistry) g_GfxSpecKeyRegistry = this;
}

oxGfxSpecKeyRegistry::~oxGfxSpecKeyRegistry() {
    for (uint32_t i = kFamilyCount * kIndices; i-- > 0;)
        indexedIds_[i] = oxGfxId();
    for (uint32_t k = kSingleCount; k-- > 0;)
        ids_[k] = oxGfxId();
    if (g_GfxSpecKeyRegistry == this) g_GfxSpecKeyRegistry = nullptr;
}

// Does nothing when either global is missing or the option number is out of range. Only plain
// names can be set this way, not the indexed ones.
void SetBuiltinSpecValue(uint64_t& handle, uint32_t option, uint32_t value) {
    if (!g_GfxSpecManager || !g_GfxSpecKeyRegistry || option >= oxGfxSpecKeyRegistry::kSingleCount) return;
    g_GfxSpecManager->SetSpecValue(handle, g_GfxSpecKeyRegistry->Hash(option).value, value);
}

// Slots below kSingleCount are the plain names, and the indexed families follow. Slot kSingleCount
// + kIndices + 2 splits into family 1 and index 2, which is "useAmbient2". An unknown slot gives
// kGfxNullNameHash.
uint64_t GlobalRenderTableKey(uint32_t slot) {
    const oxGfxSpecKeyRegistry* registry = g_GfxSpecKeyRegistry;
    if (!registry) return kGfxNullNameHash;
    if (slot < oxGfxSpecKeyRegistry::kSingleCount) return registry->Hash(slot).value;
    // Cannot wrap below zero, because smaller slots have already returned.
    const uint32_t indexed = slot - oxGfxSpecKeyRegistry::kSingleCount;
    if (indexed >= oxGfxSpecKeyRegistry::kFamilyCount * oxGfxSpecKeyRegistry::kIndices)
        return kGfxNullNameHash;
    return registry
        ->IndexedHash(indexed / oxGfxSpecKeyRegistry::kIndices, indexed % oxGfxSpecKeyRegistry::kIndices)
        .value;
}

// The result tells whether the slot names an option and a manager exists, not whether the set has
// that option: an absent one gives true with out = 0.
bool GetGlobalRenderTableParam(uint32_t slot, uint64_t spec, uint32_t& out) {
    out = 0;
    const uint64_t key = GlobalRenderTableKey(slot);
    if (key == kGfxNullNameHash || !g_GfxSpecManager) return false;
    out = g_GfxSpecManager->GetSpecValue(spec, key);
    return true;
}

// ---- Stored option sets --------------------------------------------------------------------------------

void oxGfxShaderSpec::RegisterTypes() {
    s_SpecEntryKind.RegisterType();
    s_SpecKind.RegisterType();
}

// Takes a use of the stored set when its key is already known; otherwise builds the set option by
// option from the list. Returns 0 in both cases, and also when there is no manager, which leaves
// the handle untouched.
uint32_t oxGfxShaderSpec::Read(const oxXMBNode& node, uint64_t& handle) {
    oxGfxGenericSpecManager* manager = g_GfxSpecManager;
    if (!manager) return 0;
    oxGfxRecordReader record(node, s_SpecKind);
    const uint64_t stored = record.UInt64(0);
    if (manager->HasSpec(stored)) {
        handle = stored;
        manager->AddRefSpec(stored);
        return 0;
    }
    // The rebuild starts from the set the handle holds on entry, and the final key comes from the
    // entries rather than from the stored Hashcode. Steps in between leave sets without uses,
    // which the merge drops.
    const oxXMBNode specs = record.Child(1);
    const int32_t count = specs.IsArray() ? specs.GetArraySize() : 0;
    for (int32_t i = 0; i < count; ++i) {
        oxGfxRecordReader entry(specs.GetArrayItem(i), s_SpecEntryKind);
        const uint64_t name = entry.UInt64(0);
        const uint32_t value = static_cast<uint32_t>(entry.SInt32(2));
        if (value != 0) manager->SetSpecValue(handle, name, value);
    }
    return 0;
}

// Returns a new record, or null when it cannot be created. A key the manager does not know is
// written as Hashcode 0 with no entries.
oxGfxTypeInstance* oxGfxShaderSpec::Write(uint64_t key, const oxGfxGenericSpecManager& manager) {
    RegisterTypes();
    oxGfxTypeInstance* record = s_SpecKind.CreateInstance();
    if (!record) return nullptr;
    const oxGfxGenericSpecManager::SpecTuple* tuple = manager.Find(key);
    if (!tuple) {
        record->SetUInt64("Hashcode", 0);
        return record;
    }
    record->SetUInt64("Hashcode", key);
    oxGfxTypeInstance* array = record->Field("Specs");
    const oxGfxGenericSpecManager::Header* header = tuple->header;
    for (uint32_t i = 0; array && i < header->count; ++i) {
        const oxGfxSpecEntry& e = header->entries[i];
        if (e.value == 0) continue;
        oxGfxTypeInstance* entry = s_SpecEntryKind.CreateInstance();
        if (!entry) break;
        entry->SetSInt32("Value", static_cast<int32_t>(e.value));
        entry->SetUInt64("Name", e.Hash());
        entry->SetString("NameDebug", OptionName(e.Hash()));
        // The array takes over the element only when the append succeeds, so a refused one is
        // deleted here.
        if (!array->AppendElement(entry)) delete entry;
    }
    return record;
}

// ---- Handles -------------------------------------------------------------------------------------------

oxGfxSpecHandle::oxGfxSpecHandle(uint64_t key) : key_(key) {
    // An unknown key is kept in key_ but takes no use.
    if (g_GfxSpecManager) g_GfxSpecManager->AddRefSpec(key_);
}

oxGfxSpecHandle::oxGfxSpecHandle(const oxGfxSpecHandle& other) : oxGfxSpecHandle(other.key_) {}

oxGfxSpecHandle& oxGfxSpecHandle::operator=(const oxGfxSpecHandle& other) {
    if (g_GfxSpecManager) {
        // The new use is taken before the old one is released, so assigning a handle to itself or
        // to an equal one does not bring the count to 0 in between.
        g_GfxSpecManager->AddRefSpec(other.key_);
        g_GfxSpecManager->ReleaseSpec(key_);
    }
    key_ = other.key_;
    return *this;
}

oxGfxSpecHandle::~oxGfxSpecHandle() {
    if (g_GfxSpecManager) g_GfxSpecManager->ReleaseSpec(key_);
}

// The hash of a null name is refused, so it cannot become an option in a set.
void SetSpecOption(uint64_t& handle, oxGfxHashcode option, uint32_t value) {
    if (g_GfxSpecManager && option.value != kGfxNullNameHash)
        g_GfxSpecManager->SetSpecValue(handle, option.value, value);
}

void AddRefSpecKey(uint64_t handle) {
    if (g_GfxSpecManager && handle != 0) g_GfxSpecManager->AddRefSpec(handle);
}

// Clears the caller's key even without a manager, so a second call on the same variable releases
// nothing.
void ReleaseSpecKey(uint64_t& handle) {
    if (g_GfxSpecManager && handle != 0) g_GfxSpecManager->ReleaseSpec(handle);
    handle = 0;
}
