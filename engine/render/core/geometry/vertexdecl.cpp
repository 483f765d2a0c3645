/*
 * Translates packed vertex element words to and from records, and turns whole layouts into shared,
 * counted display lists. CreateDisplayList converts the words of its streams into device elements,
 * hashes them and looks the hash up in a map; a hit gains a count, a miss creates a device
 * declaration and a new entry. Owners let go through Release, which the manager carries out under
 * the lock that also guards the look-up. The global manager pointer links lists to their manager,
 * and the code copes with it being null.
 */
#include "engine/render/core/geometry/vertexdecl.h"

#include <algorithm>
#include <cstring>

#include "compat/gfx/gfx.h"
#include "engine/platform/strings/name_hash.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/records/record.h"
#include "engine/render/core/resources/resource.h"

using compat::gfx::DeclMethod;
using compat::gfx::DeclType;
using compat::gfx::DeclUsage;
using compat::gfx::VertexElement;

// Set by the first manager constructed and cleared by that same manager's destructor. Display
// lists reach their pools through it.
oxGfxVertexDeclarationManager* g_GfxVertexDeclarations = nullptr;

namespace {

// Indexed by engine type, so the order of the entries is the mapping. The type field of a word is
// 5 bits wide and can exceed the table, hence the bounds check in ToD3DDeclType.
constexpr DeclType kDeclTypes[21] = {
    DeclType::Float1,  DeclType::Float2,    DeclType::Float3,    DeclType::Float4,   DeclType::Color,
    DeclType::Float4,  DeclType::UByte4,    DeclType::Short2,    DeclType::Short4,   DeclType::UByte4N,
    DeclType::Short2N, DeclType::Short4N,   DeclType::UShort2N,  DeclType::UShort4N, DeclType::UDec3,
    DeclType::Dec3N,   DeclType::Float16x2, DeclType::Float16x4, DeclType::Float4,   DeclType::Dec3N,
    DeclType::Unused,
};

constexpr DeclUsage kDeclUsages[15] = {
    DeclUsage::Position,   DeclUsage::BlendWeight, DeclUsage::BlendIndices, DeclUsage::Normal,
    DeclUsage::PSize,      DeclUsage::TexCoord,    DeclUsage::Tangent,      DeclUsage::Binormal,
    DeclUsage::TessFactor, DeclUsage::PositionT,   DeclUsage::Color,        DeclUsage::Color,
    DeclUsage::Fog,        DeclUsage::Depth,       DeclUsage::Sample,
};

constexpr oxGfxRecordField kElementFields[] = {
    {"Type", kGfxTypeUInt8},       {"Method", kGfxTypeUInt8},  {"Usage", kGfxTypeUInt8},
    {"UsageIndex", kGfxTypeUInt8}, {"Offset", kGfxTypeUInt32},
};
oxGfxRecordKind s_ElementKind("oxGfxVertexElement", kElementFields);

constexpr oxGfxRecordField kVertexStreamFields[] = {
    {"Elements", kGfxTypeObject, "ARRAY_OF_oxGfxVertexElement"},
};
oxGfxRecordKind s_StreamKind("oxGfxStream", kVertexStreamFields);

void SetUInt8(oxGfxTypeInstance& record, const char* field, uint32_t value) {
    if (oxGfxTypeInstance* child = record.Field(field))
        if (oxGfxValue* stored = child->Value()) stored->SetUInt8(static_cast<uint8_t>(value));
}

}  // namespace

DeclType ToD3DDeclType(uint32_t engineType) {
    return engineType < std::size(kDeclTypes) ? kDeclTypes[engineType] : DeclType::Float4;
}

DeclUsage ToD3DDeclUsage(uint32_t engineUsage) {
    return engineUsage < std::size(kDeclUsages) ? kDeclUsages[engineUsage] : DeclUsage::Position;
}

// The cast relies on DeclMethod numbering its values 0 to 6 as the engine does; there is no table
// in between.
DeclMethod ToD3DDeclMethod(uint32_t engineMethod) {
    return engineMethod <= 6 ? static_cast<DeclMethod>(engineMethod) : DeclMethod::Default;
}

// ---- Records ---------------------------------------------------------------------------------------------

void RegisterVertexElementType() {
    s_ElementKind.RegisterType();
}

// The element kind goes first, because the stream kind's array field refers to it by name.
void RegisterStreamType() {
    RegisterVertexElementType();
    s_StreamKind.RegisterType();
}

// Packing masks the small fields and shifts the offset by 18, so an offset of 16384 or more loses
// its high bits. Type 2, method 0, usage 3, index 0 and offset 12 give 0x300302, which the device
// tables read as a Float3 normal at byte 12.
uint32_t ReadVertexElement(const oxXMBNode& node) {
    // Read by position; an absent child reads 0.
    return MakeVertexElement(node.GetChild(0).GetUInt8(), node.GetChild(1).GetUInt8(),
                             node.GetChild(2).GetUInt8(), node.GetChild(3).GetUInt8(),
                             node.GetChild(4).GetUInt32());
}

// Does not register the element kind itself; WriteStream does so before calling it. Null when no
// record can be created.
oxGfxTypeInstance* WriteVertexElement(uint32_t word) {
    oxGfxTypeInstance* record = s_ElementKind.CreateInstance();
    if (!record) return nullptr;
    SetUInt8(*record, "Type", VertexElementType(word));
    SetUInt8(*record, "Method", VertexElementMethod(word));
    SetUInt8(*record, "Usage", VertexElementUsage(word));
    SetUInt8(*record, "UsageIndex", VertexElementUsageIndex(word));
    record->SetUInt32("Offset", VertexElementOffset(word));
    return record;
}

uint32_t ReadStream(const oxXMBNode& node, oxGfxStreamDecl& declaration) {
    // Reset before anything can fail, so a refused stream leaves the declaration empty instead of
    // holding its former elements.
    declaration.count = 0;
    const oxXMBNode elements = node.GetChild(0);
    const int32_t count = elements.IsArray() ? elements.GetArraySize() : 0;
    // Exactly 16 elements still pass, so Append cannot run out of room in the loop below. A child
    // that is not an array counts as an empty stream and succeeds.
    if (count > static_cast<int32_t>(oxGfxStreamDecl::kMaxElements)) return 1;
    for (int32_t i = 0; i < count; ++i)
        declaration.Append(ReadVertexElement(elements.GetArrayItem(i)));
    return 0;
}

oxGfxTypeInstance* WriteStream(const oxGfxStreamDecl& declaration) {
    RegisterStreamType();
    oxGfxTypeInstance* record = s_StreamKind.CreateInstance();
    if (!record) return nullptr;
    oxGfxTypeInstance* elements = record->Field("Elements");
    for (uint32_t i = 0; i < declaration.count && elements; ++i) {
        oxGfxTypeInstance* element = WriteVertexElement(declaration.words[i]);
        // A successful append hands the element over to the array; a refused one is still owned
        // here.
        if (element && !elements->AppendElement(element)) delete element;
    }
    return record;
}

// ---- Display lists ---------------------------------------------------------------------------------------

int32_t oxGfxGenericDisplayList::Release() {
    if (g_GfxVertexDeclarations) return g_GfxVertexDeclarations->ReleaseDisplayList(this);
    // No manager: nothing can hand the list out any more.
    int32_t count = refCount.load(std::memory_order_acquire);
    // A failed exchange reloads count, so the loop retries with the current value and stops at
    // zero instead of going negative. Nothing is destroyed on this path.
    while (count > 0 && !refCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
    }
    return count > 0 ? count - 1 : 0;
}

oxGfxDisplayListRef& oxGfxDisplayListRef::Assign(const oxGfxDisplayListRef& other) {
    words[0] = other.words[0];
    words[1] = other.words[1];
    SetDisplayList(other.displayList_);
    return *this;
}

// The member already names the new list when the old one is released, so it never points at a list
// that this release destroys.
void oxGfxDisplayListRef::SetDisplayList(oxGfxGenericDisplayList* list) {
    if (list) list->AddRef();
    oxGfxGenericDisplayList* old = displayList_;
    displayList_ = list;
    if (old) old->Release();
}

// Takes no lock, which lets ReleaseDisplayList call it while holding the manager's mutex. Without
// a manager the pointers are just cleared.
void oxGfxGenericDisplayList::FreeBlocks() {
    for (oxGfxStreamDecl*& block : blocks) {
        if (block && g_GfxVertexDeclarations) g_GfxVertexDeclarations->GiveBackBlock(block);
        block = nullptr;
    }
}

oxGfxVertexDeclarationManager::oxGfxVertexDeclarationManager() : oxGfxTaggedObject(kTag) {
    blocks_.SetCapacity(kPoolSize);
    lists_.SetCapacity(kPoolSize);
    // A manager built while another is registered does not replace it.
    if (!g_GfxVertexDeclarations) g_GfxVertexDeclarations = this;
}

oxGfxVertexDeclarationManager::~oxGfxVertexDeclarationManager() {
    DestroyAllDisplayLists();
    if (g_GfxVertexDeclarations == this) g_GfxVertexDeclarations = nullptr;
}

// Hashes the raw element bytes, 8 per element, so 3 elements give 24 bytes. Any change to a field,
// or to the order of the elements, gives different input and hence normally another list.
uint64_t oxGfxVertexDeclarationManager::LayoutKey(const VertexElement* elements, uint32_t count) {
    static_assert(sizeof(VertexElement) == 8, "the key covers the device's 8-byte elements");
    return HashNameCrc64(elements, static_cast<int32_t>(count * sizeof(VertexElement)), false);
}

oxGfxGenericDisplayList* oxGfxVertexDeclarationManager::CreateDisplayList(const oxGfxStreamDecl* streams,
                                                                          uint32_t count) {
    // The limit matches the 16 block slots of a display list. Zero streams are accepted, even with
    // a null pointer, and yield a layout made of the end marker alone.
    if (count > 16 || (count > 0 && !streams)) return nullptr;
    VertexElement elements[kMaxLayoutElements + 1];
    std::memset(elements, 0, sizeof(elements));
    uint32_t used = 0;
    for (uint32_t s = 0; s < count; ++s) {
        const uint32_t words = streams[s].count < oxGfxStreamDecl::kMaxElements
                                   ? streams[s].count
                                   : oxGfxStreamDecl::kMaxElements;
        for (uint32_t i = 0; i < words; ++i) {
            // The limit counts the elements of all streams together: streams of 10 and 7 elements
            // are refused at the last element of the second. The array has one more slot, kept for
            // the end marker.
            if (used == kMaxLayoutElements) {
                oxGfxLogPrintf(kGfxLogError,
                               "oxGfxGenericDisplayListManager::CreateDisplayList() - More than %u vertex "
                               "elements in %u streams",
                               kMaxLayoutElements, count);
                return nullptr;
            }
            const uint32_t word = streams[s].words[i];
            // The stream number is the position in the input, so an empty stream still uses up its
            // number and the later ones keep theirs.
            elements[used++] = VertexElement{static_cast<uint16_t>(s),
                                             static_cast<uint16_t>(VertexElementOffset(word)),
                                             ToD3DDeclType(VertexElementType(word)),
                                             ToD3DDeclMethod(VertexElementMethod(word)),
                                             ToD3DDeclUsage(VertexElementUsage(word)),
                                             static_cast<uint8_t>(VertexElementUsageIndex(word))};
        }
    }
    elements[used] = compat::gfx::kDeclEnd;
    const uint64_t key = LayoutKey(elements, used);

    // Held from the look-up to the insertion, so two threads asking for the same new layout cannot
    // both create it. The conversion and hashing above need no shared state and stay outside.
    std::lock_guard<std::mutex> hold(lock_);
    // A match rests on the device elements, not the engine words. Engine types 3 and 5 both become
    // Float4, so layouts differing just in that share one list, whose blocks keep the words of the
    // request that created it.
    if (auto found = map_.find(key); found != map_.end()) {
        found->second->AddRef();
        return found->second;
    }
    // Fetched after the look-up, so a known layout can be served even when there is no device.
    compat::gfx::IDevice* device = oxGfxResourceDevice();
    if (!device) return nullptr;
    oxGfxGenericDisplayList* list = lists_.Allocate();
    if (!list) return nullptr;
    compat::gfx::IVertexDeclaration* declaration = nullptr;
    if (device->CreateVertexDeclaration(elements, &declaration) != compat::gfx::kOk || !declaration) {
        // The list is not in the map yet, so giving it back to the pool is all the clean-up
        // needed.
        lists_.Release(list);
        return nullptr;
    }
    list->declaration = declaration;
    list->key = key;
    for (uint32_t s = 0; s < count; ++s) {
        // A block the list already carries is reused. If none can be had the slot stays null and
        // the list is handed out all the same, so code that reads blocks must allow for null.
        if (!list->blocks[s]) list->blocks[s] = blocks_.Allocate();
        if (list->blocks[s]) *list->blocks[s] = streams[s];
    }
    list->refCount.store(1, std::memory_order_release);
    map_.emplace(key, list);
    allDestroyed_ = false;
    return list;
}

int32_t oxGfxVertexDeclarationManager::ReleaseDisplayList(oxGfxGenericDisplayList* list) {
    if (!list) return 0;
    std::lock_guard<std::mutex> hold(lock_);
    // At shutdown every list goes at once (DestroyAllDisplayLists), while resources released later may
    // still name theirs: a list the manager no longer has is then already gone, and its memory is not
    // touched. The manager holds a few dozen layouts, so the search costs little.
    if (allDestroyed_ &&
        std::none_of(map_.begin(), map_.end(), [list](const auto& entry) { return entry.second == list; }))
        return 0;
    // Owners holding a count may AddRef outside the lock, so the drop itself stays atomic.
    const int32_t count = list->refCount.fetch_sub(1, std::memory_order_acq_rel);
    // count is the value before the drop: 1 means the last owner has left, 3 means two remain.
    // Below 1 nobody held a count, so the drop is undone and the list stays as it was.
    if (count < 1) {
        list->refCount.fetch_add(1, std::memory_order_acq_rel);
        oxGfxLogPrintf(kGfxLogWarning,
                       "oxGfxGenericDisplayList::Release() - Released with no reference held: refused");
        return 0;
    }
    if (count - 1 > 0) return count - 1;
    // The blocks go back first, because DestroyLocked leaves them alone and afterwards the list
    // belongs to the pool. DestroyDisplayList cannot be used here: it would lock the mutex this
    // thread already holds.
    list->FreeBlocks();
    DestroyLocked(list);
    return 0;
}

void oxGfxVertexDeclarationManager::DestroyDisplayList(oxGfxGenericDisplayList* list) {
    if (!list) return;
    std::lock_guard<std::mutex> hold(lock_);
    DestroyLocked(list);
}

// The caller must hold lock_. Both the key and the pointer have to match, so a list that is not
// the one mapped under its key is left untouched and the mapped one survives.
void oxGfxVertexDeclarationManager::DestroyLocked(oxGfxGenericDisplayList* list) {
    auto found = map_.find(list->key);
    if (found == map_.end() || found->second != list) return;
    if (list->declaration) list->declaration->Release();
    list->declaration = nullptr;
    // The entry is erased before the list returns to the pool, so the map does not keep a pointer
    // to a list that may be handed out again.
    map_.erase(found);
    lists_.Release(list);
}

// Ignores the counts, so owners may be left with pointers to lists that are gone; the flag set
// here makes ReleaseDisplayList search the map before touching such a list.
void oxGfxVertexDeclarationManager::DestroyAllDisplayLists() {
    std::lock_guard<std::mutex> hold(lock_);
    allDestroyed_ = true;
    for (auto& [key, list] : map_) {
        if (list->declaration) list->declaration->Release();
        for (oxGfxStreamDecl*& block : list->blocks) {
            if (block) blocks_.Release(block);
            block = nullptr;
        }
        lists_.Release(list);
    }
    // Cleared after the loop, as the entries point at pooled lists by then. The lock keeps other
    // threads from seeing that state.
    map_.clear();
}

// Counts distinct layouts, not their owners.
uint32_t oxGfxVertexDeclarationManager::DisplayListCount() const {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<uint32_t>(map_.size());
}
