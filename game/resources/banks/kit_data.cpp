/*
 * Binds a bank's physics and facial animation items and undoes that at release. A physics item is
 * walked once by a cursor that places its areas and arrays one after another and writes their
 * offsets back into the item's own bytes; the placed elements are then handed to the physics
 * library through the shared g_Physics pointer. Post-load steps look up or finish what binding
 * left open, so they must follow the load of the same record. Face animation sets hang pointers to
 * their animations in a group of a face actor, so the actor must be loaded before its sets. The
 * loaders return null on success, else a text with the reason.
 */
#include "game/resources/banks/kit_data.h"
#include "game/objects/hashes.h"

#include <cstring>
#include <new>
#include <vector>

#include "engine/platform/file/container.h"
#include "engine/platform/memory/memalloc.h"
#include "game/resources/banks/bank_helpers.h"
#include "game/resources/banks/bank_ids.h"
#include "game/resources/banks/face_kit.h"
#include "game/resources/banks/finders.h"
#include "game/resources/banks/resource_bank.h"

namespace {

using bank_helpers::Load16;
using bank_helpers::Load32;
using bank_helpers::Store32;

IBankPhysics g_NoPhysics;
// Not null at any time, as SetBankPhysics puts the default object back for null; the calls below
// therefore need no check.
IBankPhysics* g_Physics = &g_NoPhysics;

// The physics world's write lock around the binding of one item.
class WorldLock {
  public:
    // Lock and unlock each read g_Physics, so the physics object must not be exchanged while a
    // WorldLock is alive, or one object would be locked and another unlocked.
    WorldLock() { g_Physics->LockWorld(); }
    ~WorldLock() { g_Physics->UnlockWorld(); }
    WorldLock(const WorldLock&) = delete;
    WorldLock& operator=(const WorldLock&) = delete;
};

// Data block header and entries.
constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kEntrySize = 32;
// These three are byte offsets within a 32-byte entry: the type at 12, the object slot at 16 and
// the 64-bit id at 24 to 31.
constexpr uint32_t kEntryTypeWord = 12;
constexpr uint32_t kEntryObjectWord = 16;
constexpr uint32_t kEntryIdWords = 24;
// Sizes in bytes of one element in area A and in area B. The elements of a physics object have the
// area A size too.
constexpr uint32_t kElementSizeA = 48;
constexpr uint32_t kElementSizeB = 16;
constexpr uint32_t kArrayHeaderSize = 16;
constexpr uint8_t kBlockVersion = 2;

// Places data at a cursor moving through a block: every placement is checked against the block.
class BlockCursor {
  public:
    BlockCursor(uint8_t* block, uint32_t size) : block_(block), size_(size) {}

    // The next `bytes` bytes, or null (and the cursor spent) when they do not fit.
    uint8_t* Take(uint64_t bytes) {
        // Comparing with the bytes left, rather than adding first, keeps a huge size from wrapping
        // round. The first test guards the subtraction once the cursor is spent.
        if (at_ > size_ || bytes > size_ - at_) {
            // One past the size marks the cursor as spent, so each later Take fails as well, even
            // one of 0 bytes. Callers can thus make several placements and check the results
            // together.
            at_ = uint64_t{size_} + 1;
            return nullptr;
        }
        uint8_t* p = block_ + at_;
        at_ += bytes;
        return p;
    }
    // Offset 0 can stand for "none" because the start of the block is its header, which is taken
    // first and whose offset is not stored.
    uint32_t OffsetOf(const uint8_t* p) const { return p ? static_cast<uint32_t>(p - block_) : 0; }
    uint8_t* Here() const { return at_ <= size_ ? block_ + at_ : nullptr; }
    // At the exact end of the block this is 0 while Here still gives a pointer, one past the last
    // byte, which must not be read.
    uint32_t Room() const { return at_ <= size_ ? static_cast<uint32_t>(size_ - at_) : 0; }

  private:
    uint8_t* block_;
    uint32_t size_;
    uint64_t at_ = 0;
};

// Area B: {count, offset} and count x 128 bytes, and with flag bit 0 a second {count, offset} with
// count x 80 bytes. The element's words 2 and 3 keep the offsets of its headers (0: none).
bool PlaceElementB(BlockCursor& cursor, uint8_t* element) {
    const uint32_t itemSizes[2] = {128, 80};
    const int headers = (Load32(element) & 1) ? 2 : 1;
    // Cleared first, so that an element without flag bit 0 reads "none" for its second header
    // whatever the file held there.
    Store32(element + 12, 0);
    for (int h = 0; h < headers; ++h) {
        uint8_t* header = cursor.Take(kArrayHeaderSize);
        if (!header) return false;
        // With the cursor at 1000 and a count of 3, the first header lies at 1000, its items at
        // 1016 to 1399, and the next placement starts at 1400. The product is taken in 64 bits so
        // that a large count cannot wrap to a small size.
        uint8_t* items = cursor.Take(uint64_t{Load32(header)} * itemSizes[h]);
        if (!items) return false;
        Store32(header + 4, cursor.OffsetOf(items));
        Store32(element + 8 + 4 * h, cursor.OffsetOf(header));
    }
    return true;
}

// Area A: a table header {records, index entries, offset1, offset2} with that many 16-byte records and
// index entries, a second such header (the constraint table) with flag bit 0; then the element's words 4
// and 5 (cursor, has-extra) become -1 and 0 and words 6 and 7 keep the offsets of the headers (0: none).
// Only the records' object slots (word 2) are cleared: word 2 of an index entry is its record number.
bool PlaceElementA(BlockCursor& cursor, uint8_t* element) {
    const int headers = (Load32(element) & 1) ? 2 : 1;
    Store32(element + 28, 0);
    for (int h = 0; h < headers; ++h) {
        uint8_t* header = cursor.Take(kArrayHeaderSize);
        if (!header) return false;
        // Pass 0 places the records and pass 1 the index entries, each count in header word a and
        // its offset in word 2 + a. The two arrays follow each other in the block, so the passes
        // cannot be swapped.
        for (int a = 0; a < 2; ++a) {
            const uint32_t count = Load32(header + 4 * a);
            uint8_t* items = cursor.Take(uint64_t{count} * 16);
            if (!items) return false;
            Store32(header + 8 + 4 * a, cursor.OffsetOf(items));
            if (a == 0)
                for (uint32_t i = 0; i < count; ++i)
                    Store32(items + 16 * i + 8, 0);
        }
        Store32(element + 24 + 4 * h, cursor.OffsetOf(header));
    }
    Store32(element + 16, 0xFFFFFFFF);
    Store32(element + 20, 0);
    return true;
}

// Binds a data block in place: entries, areas B, A and C at the cursor with their offsets written into
// the header, then the elements' arrays, each element registered with the physics library. A block of
// another version, or whose areas do not fit, stays unbound. Returns why it is unbound or damaged; null
// when it was bound whole.
const char* BindPhysicsBlock(CPhysicsDataSet& set, CResourceBank* bank, uint8_t* data, uint32_t size) {
    // A set that is already bound is left as it is and reported as success; binding again would
    // register its elements twice.
    if (set.bound) return nullptr;
    if (!bank) return "it has no bank";
    if (!data || size < kHeaderSize) return "its physics data block is shorter than its header";
    if (data[0] != kBlockVersion || data[1] != kBlockVersion)
        return "its physics data block is of another version";
    const uint32_t entryCount = Load16(data + 2);
    const uint32_t sizeA = Load32(data + 4), sizeB = Load32(data + 8), sizeC = Load32(data + 24);
    BlockCursor cursor(data, size);
    cursor.Take(kHeaderSize);
    uint8_t* entries = cursor.Take(uint64_t{entryCount} * kEntrySize);
    // Area B lies before area A in the block, although the header gives the size of A first. With
    // 2 entries, sizeB 32, sizeA 96 and sizeC 0, the entries start at 32, B at 96 and A at 128,
    // and the elements' arrays begin at 224.
    uint8_t* areaB = cursor.Take(sizeB);
    uint8_t* areaA = cursor.Take(sizeA);
    uint8_t* areaC = cursor.Take(sizeC);
    void** objects = entryCount ? static_cast<void**>(bank->ArenaAlloc(sizeof(void*) * entryCount)) : nullptr;
    // One check covers the four placements, as a failed one spends the cursor for those after it.
    // An empty area still gives a pointer here, which is why the offsets below test the sizes
    // instead.
    if (!entries || !areaB || !areaA || !areaC) return "its physics data block's areas run past its end";
    if (entryCount && !objects) return "the bank has no memory for its entries";
    Store32(data + 12, entryCount ? cursor.OffsetOf(entries) : 0);
    Store32(data + 16, sizeA ? cursor.OffsetOf(areaA) : 0);
    Store32(data + 20, sizeB ? cursor.OffsetOf(areaB) : 0);
    Store32(data + 28, sizeC ? cursor.OffsetOf(areaC) : 0);
    // The set is filled in before any call to the physics library, which receives it and could not
    // store an object through SetEntryObject without the objects array and the entry count.
    set.block = data;
    set.size = size;
    set.bound = true;
    set.bank = bank;
    set.entryCount = entryCount;
    set.entries = entries;
    set.objects = objects;
    for (uint32_t e = 0; e < entryCount; ++e)
        Store32(entries + kEntrySize * e + kEntryObjectWord, 0);
    set.areaA = sizeA ? areaA : nullptr;
    set.sizeA = sizeA;
    set.areaB = sizeB ? areaB : nullptr;
    set.sizeB = sizeB;
    set.areaC = sizeC ? areaC : nullptr;
    set.sizeC = sizeC;
    if (set.areaC) g_Physics->ProcessAreaC(set);
    bool placed = true;
    // The arrays of the B elements come first behind the areas, then those of A; the shared cursor
    // ties both loops to this order. The first element that does not fit ends both, since the
    // place of later arrays depends on it. Elements registered before it stay, and so does the
    // bound state, so that release still reaches the physics library.
    for (uint32_t e = 0; placed && e < sizeB / kElementSizeB; ++e) {
        uint8_t* element = areaB + kElementSizeB * e;
        if ((placed = PlaceElementB(cursor, element))) g_Physics->RegisterElement(set, 'B', element);
    }
    for (uint32_t e = 0; placed && e < sizeA / kElementSizeA; ++e) {
        uint8_t* element = areaA + kElementSizeA * e;
        if ((placed = PlaceElementA(cursor, element))) g_Physics->RegisterElement(set, 'A', element);
    }
    if (set.areaC) g_Physics->ElementsRegistered(set);
    return placed ? nullptr
                  : "its physics data block's element arrays run past its end: the elements from there on "
                    "are left out";
}

}  // namespace

// The object is not owned here and must outlive its use by the bank items; null brings back the
// default one.
void SetBankPhysics(IBankPhysics* physics) {
    g_Physics = physics ? physics : &g_NoPhysics;
}

// There is no range check: the set must be bound and the entry below entryCount.
uint32_t CPhysicsDataSet::EntryType(uint32_t entry) const {
    return Load32(entries + kEntrySize * entry + kEntryTypeWord);
}

void* CPhysicsDataSet::EntryObject(uint32_t entry) const {
    return objects ? objects[entry] : nullptr;
}

// The pointer goes into the side array, and the 32-bit slot in the block gets the entry number
// plus 1, so entry 0 stores 1 and 0 means no object. An entry out of range is ignored.
void CPhysicsDataSet::SetEntryObject(uint32_t entry, void* object) {
    if (!objects || entry >= entryCount) return;
    objects[entry] = object;
    Store32(entries + kEntrySize * entry + kEntryObjectWord, object ? entry + 1 : 0);
}

uint64_t CPhysicsDataSet::EntryId(uint32_t entry) const {
    uint64_t id;
    std::memcpy(&id, entries + kEntrySize * entry + kEntryIdWords, sizeof(id));
    return id;
}

// The tests run from strongest to weakest: flags 0xC0040 give 14 because bit 6 wins over bits 18
// and 19, 0xC0000 gives 26, 0x40000 gives 22 and 0x80000 gives 25.
uint32_t BodyCollisionLayer(uint32_t materialFlags, uint32_t defaultLayer) {
    if (materialFlags & 0x3C0) return 14;  // bits 6 to 9
    const bool bit18 = materialFlags & (1u << 18), bit19 = materialFlags & (1u << 19);
    if (bit18 && bit19) return 26;
    if (bit18) return 22;
    if (bit19) return 25;
    return defaultLayer;
}

// A block damaged in its element arrays still counts as bound, so the objects it did yield are set
// up and the reason is returned as well.
const char* LoadPhysicsDataSet(CPhysicsDataSet& set, CResourceBank* bank, uint8_t* data, uint32_t size) {
    WorldLock lock;
    const char* why = BindPhysicsBlock(set, bank, data, size);
    set.bank = bank;
    set.kindWord = 0;
    set.defaultLayer = 2;
    std::vector<void*> bodies;
    for (uint32_t e = 0; set.bound && e < set.entryCount; ++e) {
        void* object = set.EntryObject(e);
        if (!object) continue;
        if (set.EntryType(e) == CPhysicsDataSet::kBody) {
            // The layer is set before the body joins the world, and the bodies are gathered to be
            // added in one call after the loop.
            g_Physics->SetBodyLayer(
                object, BodyCollisionLayer(g_Physics->BodyMaterialFlags(object), set.defaultLayer));
            bodies.push_back(object);
        } else if (set.EntryType(e) == CPhysicsDataSet::kOther) {
            if (uint32_t* filter = g_Physics->FilterWord(object))
                *filter = (*filter & ~0x1Fu) | set.defaultLayer;
        }
    }
    if (!bodies.empty()) g_Physics->AddBodies(bodies.data(), static_cast<uint32_t>(bodies.size()));
    return why;
}

const char* LoadPhysicsPathSet(CPhysicsDataSet& set, CResourceBank* bank, uint8_t* data, uint32_t size) {
    WorldLock lock;
    const char* why = BindPhysicsBlock(set, bank, data, size);
    set.bank = bank;
    set.kindWord = 1;
    // The path constraints are counted first so that their slots can be one array of exact size.
    // If its allocation fails, the slots stay null and the post-load does nothing.
    uint32_t paths = 0;
    for (uint32_t e = 0; set.bound && e < set.entryCount; ++e)
        if (set.EntryType(e) == CPhysicsDataSet::kConstraint && set.EntryObject(e) &&
            g_Physics->ConstraintKind(set.EntryObject(e)) == CPhysicsDataSet::kPathConstraintKind)
            ++paths;
    if (paths) {
        set.pathSlots = static_cast<CPathConstraintSlot*>(MemAlloc(sizeof(CPathConstraintSlot) * paths));
        if (set.pathSlots) {
            // MemAlloc gives raw memory, so each slot is constructed in place.
            for (uint32_t i = 0; i < paths; ++i)
                new (set.pathSlots + i) CPathConstraintSlot;
            set.pathConstraintCount = paths;
        }
    }
    g_Physics->CompletePathSet(set);
    return why;
}

void PostLoadPhysicsPathSet(CPhysicsDataSet& set) {
    if (!set.pathSlots) return;
    WorldLock lock;
    for (uint32_t e = 0; e < set.entryCount; ++e) {
        void* constraint = set.EntryObject(e);
        if (set.EntryType(e) != CPhysicsDataSet::kConstraint || !constraint ||
            g_Physics->ConstraintKind(constraint) != CPhysicsDataSet::kPathConstraintKind)
            continue;
        const uint64_t pathId = set.EntryId(e);
        // An entry without an id, or whose path is not found, is still bound below, with a null
        // path.
        CResource* path = pathId ? FindPath(set.bank, pathId) : nullptr;
        CPathConstraintSlot* slot = nullptr;
        // A constraint that got a slot earlier keeps it, so a repeated post-load does not use up
        // further slots.
        for (uint32_t s = 0; s < set.pathSlotsUsed && !slot; ++s)
            if (set.pathSlots[s].constraint == constraint) slot = &set.pathSlots[s];
        if (!slot && set.pathSlotsUsed < set.pathConstraintCount) slot = &set.pathSlots[set.pathSlotsUsed++];
        if (!slot) continue;
        slot->constraint = constraint;
        g_Physics->BindPathConstraint(set, constraint, path, *slot);
    }
}

// The data and size are recorded before the checks, but bound is set only at the end: unlike a
// data set, an object with one bad element stays unbound as a whole.
const char* LoadPhysicsObject(CPhysicsObjectRecord& record, uint8_t* data, uint32_t size) {
    WorldLock lock;
    record.data = data;
    record.size = size;
    constexpr uint32_t kObjectHeader = 16, kElementData = 96, kElementDataWord = 24;
    if (!data || size < kObjectHeader) return "its physics object is shorter than its header";
    if (Load32(data) != CPhysicsObjectRecord::kMagic) return "its physics object does not start with its tag";
    if (Load16(data + 4) != 1 || Load16(data + 6) != 1) return "its physics object is of another version";
    BlockCursor cursor(data, size);
    cursor.Take(kObjectHeader);
    const uint32_t count = Load32(data + 8);
    uint8_t* elements = cursor.Take(uint64_t{count} * kElementSizeA);
    if (!elements) return "its physics object's elements run past its end";
    for (uint32_t e = 0; e < count; ++e) {
        uint8_t* element = elements + kElementSizeA * e;
        // Each element's 96 bytes are followed directly by its liquid records, whose size only the
        // physics library can tell, so elements must be walked in order. With 2 elements, their
        // headers fill 16 to 111, the first data starts at 112 and its liquid records at 208.
        uint8_t* elementData = cursor.Take(kElementData);
        if (!elementData) return "its physics object's element data runs past its end";
        Store32(element + kElementDataWord, cursor.OffsetOf(elementData));
        if (!cursor.Here() ||
            !cursor.Take(g_Physics->LiquidSubRecordsSize(element, elementData, cursor.Here(), cursor.Room())))
            return "an element's liquid records are damaged or run past its end";
    }
    record.count = count;
    record.elements = elements;
    record.bound = true;
    return nullptr;
}

void PostLoadPhysicsObject(CPhysicsObjectRecord& record) {
    if (!record.bound) return;
    WorldLock lock;
    g_Physics->PostLoadObject(record);
}

void ReleasePhysicsDataSet(CPhysicsDataSet& set) {
    // The physics library lets go first, while the path slots it was given still exist. The reset
    // afterwards clears bound, so a second release does not reach the library again.
    if (set.bound) g_Physics->ReleaseDataSet(set);
    MemFree(set.pathSlots);
    set = CPhysicsDataSet{};
}

void ReleasePhysicsObject(CPhysicsObjectRecord& record) {
    if (record.bound) g_Physics->ReleaseObject(record);
    record = CPhysicsObjectRecord{};
}

// ---- Facial animation ------------------------------------------------------------------------------

const char* LoadFaceActor(void** slot, uint8_t* data, uint32_t size) {
    auto* actor = new facekit::FxActor;
    *slot = actor;
    actor->groups.reserve(20);
    if (!facekit::LoadFromMemory(*actor, data, size))
        return "its face actor could not be read: the face has no bones and plays nothing";
    // An element's id is the low 32 bits of its name's 64-bit hash; a lookup by id must cut the
    // hash the same way.
    for (size_t i = 0; i < actor->elementNames.size(); ++i)
        actor->SetElementId(i, static_cast<uint32_t>(HashName64(actor->elementNames[i].c_str())));
    return nullptr;
}

const char* LoadFaceAnimSet(void** slot, uint8_t* data, uint32_t size) {
    auto* set = new facekit::FxAnimSet;
    *slot = set;
    if (!facekit::LoadFromMemory(*set, data, size))
        return "its face animation set could not be read: none of its animations is played";
    facekit::FxActor* actor = facekit::FindActor(set->actor);
    if (!actor)
        return "its face animation set names a face actor that is not loaded: none of its animations is "
               "played";
    facekit::FxAnimGroup* group = actor->FindGroup(set->group);
    if (!group)
        return "its face animation set names a group its face actor has not: none of its animations is "
               "played";
    const size_t count = group->animations.size(), n = set->animations.size();
    // Growth leaves room for two more sets of this size: with 10 animations held, no spare room
    // and 4 to add, 22 places are reserved and 14 used.
    if (group->animations.capacity() < count + n) group->animations.reserve(count + 3 * n);
    for (facekit::FxAnim& animation : set->animations) {
        actor->BindAnimation(animation);
        // The group holds pointers into the set's own array, so that array must not be resized or
        // freed while they are listed.
        group->animations.push_back(&animation);
    }
    return nullptr;
}

void ReleaseFaceAnimSet(void** slot) {
    auto* set = static_cast<facekit::FxAnimSet*>(*slot);
    if (!set) return;
    // Actor and group are looked up again by name, since either may have gone before the set; then
    // only the set itself is deleted.
    facekit::FxActor* actor = facekit::FindActor(set->actor);
    if (facekit::FxAnimGroup* group = actor ? actor->FindGroup(set->group) : nullptr) {
        // The pointers must leave the group before the set is deleted, or the actor would keep
        // pointers to freed animations.
        for (const facekit::FxAnim& animation : set->animations)
            std::erase(group->animations, &animation);
        if (group->animations.empty()) actor->RemoveGroup(group);
    }
    delete set;
    *slot = nullptr;
}

void ReleaseFaceActor(void** slot) {
    auto* actor = static_cast<facekit::FxActor*>(*slot);
    if (!actor) return;
    // Unregistering comes before the delete, so that FindActor cannot hand out a freed actor to a
    // set released later.
    facekit::UnregisterActor(actor);
    delete actor;
    *slot = nullptr;
}
