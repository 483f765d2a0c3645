#include "engine/render/core/records/idmanager.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <utility>

#include "engine/platform/strings/name_hash.h"

oxGfxIdManager* g_GfxIdManager = nullptr;

namespace {

uint64_t HashText(const char* text, size_t length) {
    return HashNameCrc64(text, static_cast<int32_t>(std::min<size_t>(length, INT32_MAX)), true);
}

}  // namespace

bool oxGfxIdManager::TextLess::operator()(const RefCountedID* a, const RefCountedID* b) const {
    if (!a->text || !b->text) return a->text && !b->text;  // a missing text orders last
    if (a->length != b->length) return a->length < b->length;
    for (size_t i = 0; i < a->length; ++i) {
        auto ca = static_cast<signed char>(a->text[i]);
        auto cb = static_cast<signed char>(b->text[i]);
        if (ca != cb) return ca < cb;
    }
    return false;
}

oxGfxIdManager::oxGfxIdManager() : oxGfxTaggedObject(kTag) {
    records_.SetCapacity(kInitialRecords);
    idNodes_.SetCapacity(kInitialRecords);
    idToHashNodes_.SetCapacity(kInitialRecords);
    hashToIdNodes_.SetCapacity(kInitialRecords);
    pendingNodes_.SetCapacity(1u << kReleaseSlotBits);
    releaseQueue_.Init(kReleaseSlotBits);
}

oxGfxIdManager::~oxGfxIdManager() {
    Clear();
}

oxGfxIdManager* oxGfxIdManager::Instance() {
    if (!g_GfxIdManager) g_GfxIdManager = new oxGfxIdManager;
    return g_GfxIdManager;
}

bool oxGfxIdManager::SetText(RefCountedID* record, const char* text, size_t length) {
    if (length < kInlineBytes) {
        record->text = record->inlineText;
        record->capacity = kInlineBytes;
    } else {
        record->text = static_cast<char*>(oxGfxAllocator::Alloc(length + 1));
        if (!record->text) return false;
        record->capacity = static_cast<uint16_t>(std::min<size_t>(length + 1, UINT16_MAX));
    }
    std::memcpy(record->text, text, length);
    record->text[length] = '\0';
    record->length = length;
    return true;
}

void oxGfxIdManager::FreeRecord(RefCountedID* record) {
    if (record->text != record->inlineText) oxGfxAllocator::Free(record->text);
    record->text = nullptr;
    records_.Release(record);
}

uintptr_t oxGfxIdManager::Acquire(const char* text) {
    if (!text) return uintptr_t{anonymousCounter_.fetch_add(1, std::memory_order_relaxed)} * 2 | 1;
    RefCountedID probe;
    probe.text = const_cast<char*>(text);
    probe.length = std::strlen(text);
    std::lock_guard<oxGfxMutex> lock(lock_);
    IdSet::Node* node = ids_.Find(&probe);
    if (node != IdSet::End()) {
        node->key->refCount.fetch_add(1, std::memory_order_relaxed);
        return reinterpret_cast<uintptr_t>(node->key);
    }
    RefCountedID* record = records_.Allocate();
    if (!record) return 0;
    if (!SetText(record, text, probe.length)) {
        records_.Release(record);
        return 0;
    }
    record->refCount.store(1, std::memory_order_relaxed);
    if (ids_.InsertUnique(record).first == IdSet::End()) {
        FreeRecord(record);
        return 0;
    }
    return reinterpret_cast<uintptr_t>(record);
}

void oxGfxIdManager::Release(uintptr_t id) {
    if (id == 0 || (id & 1)) return;
    // A full queue keeps the record interned with count 0; fetching its text again revives it.
    if (Record(id)->refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1)
        releaseQueue_.Push(reinterpret_cast<void*>(id));
}

const char* oxGfxIdManager::GetName(uintptr_t id) {
    if (id == 0 || (id & 1)) return "";
    const char* text = Record(id)->text;
    return text ? text : "";
}

int32_t oxGfxIdManager::RefCount(uintptr_t id) {
    return id == 0 || (id & 1) ? 0 : Record(id)->refCount.load(std::memory_order_relaxed);
}

void oxGfxIdManager::CollectReleased() {
    std::lock_guard<oxGfxMutex> lock(lock_);
    while (void* id = releaseQueue_.Pop())
        pending_.InsertUnique(static_cast<RefCountedID*>(id));
    for (PendingSet::Node* node = pending_.Begin(); node != PendingSet::End();
         node = PendingSet::Next(node)) {
        RefCountedID* record = node->key;
        if (record->refCount.load(std::memory_order_acquire) > 0) continue;  // fetched again meanwhile
        IdSet::Node* entry = ids_.Find(record);
        if (entry == IdSet::End() || entry->key != record) continue;
        ids_.Erase(entry);
        FreeRecord(record);
    }
    pending_.Clear();
}

void oxGfxIdManager::Clear() {
    {
        std::lock_guard<oxGfxMutex> lock(lock_);
        while (releaseQueue_.Pop()) {
        }
        pending_.Clear();
        idToHash_.Clear();
        hashToId_.Clear();
        for (IdSet::Node* node = ids_.Begin(); node != IdSet::End(); node = IdSet::Next(node))
            FreeRecord(node->key);
        ids_.Clear();
    }
    if (g_GfxIdManager == this) g_GfxIdManager = nullptr;
}

oxGfxHashcode oxGfxIdManager::HashOf(uintptr_t id) {
    if (id == 0 || (id & 1)) return kGfxNullHashcode;  // anonymous names have the empty text
    std::lock_guard<oxGfxMutex> lock(lock_);
    IdToHash::Node* cached = idToHash_.Find(id);
    if (cached != IdToHash::End()) return cached->value;
    const RefCountedID* record = Record(id);
    oxGfxHashcode code{HashText(record->text, record->length)};
    auto [named, inserted] = hashToId_.InsertUnique(code, id);
    if (named == HashToId::End()) return code;  // no node: the code is right, only not cached
    if (inserted) {
        oxGfxId::AddRef(id);
    } else if (named->value != id) {  // another spelling of the name hashed to this code before
        oxGfxId::AddRef(id);
        Release(named->value);
        named->value = id;
    }
    if (idToHash_.InsertUnique(id, code).second) oxGfxId::AddRef(id);
    return code;
}

const char* oxGfxIdManager::NameOf(oxGfxHashcode code) {
    std::lock_guard<oxGfxMutex> lock(lock_);
    HashToId::Node* node = hashToId_.Find(code);
    return node == HashToId::End() ? "" : GetName(node->value);
}

uint32_t oxGfxIdManager::RecordCount() {
    std::lock_guard<oxGfxMutex> lock(lock_);
    return ids_.Count();
}

// ---- Identifiers and hash codes ------------------------------------------------------------------------

oxGfxId oxGfxId::Get(const char* text) {
    return Adopt(oxGfxIdManager::Instance()->Acquire(text));
}

const char* oxGfxId::Name() const {
    return oxGfxIdManager::GetName(value_);
}

void oxGfxId::AddRef(uintptr_t value) {
    if (value != 0 && !(value & 1))
        reinterpret_cast<oxGfxIdManager::RefCountedID*>(value)->refCount.fetch_add(1,
                                                                                   std::memory_order_relaxed);
}

void oxGfxId::Release(uintptr_t value) {
    if (oxGfxIdManager* manager = g_GfxIdManager) manager->Release(value);
}

oxGfxHashcode oxGfxHashcode::FromString(const char* text) {
    if (!text) return kGfxNullHashcode;
    oxGfxId id = oxGfxId::Get(text);
    if (id.Value() == 0) return oxGfxHashcode{HashText(text, std::strlen(text))};  // not interned: not cached
    return FromId(std::move(id));
}

oxGfxHashcode oxGfxHashcode::FromId(oxGfxId id) {
    oxGfxIdManager* manager = g_GfxIdManager;
    return manager ? manager->HashOf(id.Value()) : kGfxNullHashcode;
}

const char* oxGfxHashcode::GetName(oxGfxHashcode code) {
    oxGfxIdManager* manager = g_GfxIdManager;
    return manager ? manager->NameOf(code) : "";
}
