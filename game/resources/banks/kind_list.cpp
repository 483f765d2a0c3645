/*
 * Loads, links, searches and releases the per-kind item lists of a resource bank. LoadKindList
 * reads a list's header from its record, then passes each file entry to LoadItem, which stores a
 * pointer to the data, a library object or a filled arena record. It can stop between items and
 * resume later. Once the lists are loaded, RunListPostLoad resolves the links that need other
 * items, patching DATA blocks in place. Lookups go from an id to an index shared by the parallel
 * arrays of a list. ReleaseKindList undoes the loading kind by kind and leaves an empty list.
 */
#include "game/resources/banks/kind_list.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "compat/sys/thread.h"
#include "engine/anim/clip/anm_animation.h"
#include "engine/cinematic/oxcinematic.h"
#include "engine/fx/particles/prt_effect.h"
#include "engine/fx/particles/prt_images.h"
#include "engine/platform/fourcc.h"
#include "engine/platform/memory/memalloc.h"
#include "engine/platform/oxsys.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/core/library/messagequeue.h"
#include "game/resources/banks/bank_helpers.h"
#include "game/resources/banks/bank_services.h"
#include "game/resources/banks/finders.h"
#include "game/resources/banks/kit_data.h"
#include "game/resources/banks/resource_bank.h"

// The position of a kind here is its list index, as KindListIndex returns it, so reordering the
// table renumbers the lists.
const uint32_t kKindCodes[kKindListCount] = {1666, 1671, 1670, 1669, 1668, 1667, 1672, 1673, 1674,
                                             1675, 1676, 1766, 5666, 5667, 5668, 1677, 1678, 1679,
                                             1680, 1681, 1683, 1682, 1684, 1685, 1686, 1687, 1688};

// Holds the same kinds as kKindCodes in another order, so a new kind belongs in both. Users come
// before what they use: animation sets (1674) go before the 1673 and 1675 items their links point
// at, and face sets (1687) before face actors (1686).
const uint32_t kKindReleaseOrder[kKindListCount] = {1687, 1686, 1685, 1684, 1683, 1681, 1682, 1680, 1679,
                                                    1678, 1677, 5667, 5666, 5668, 1676, 1766, 1675, 1674,
                                                    1673, 1672, 1670, 1668, 1667, 1669, 1688, 1671, 1666};

// Gives -1 for a kind outside the table, which must not be used as an index.
int32_t KindListIndex(uint32_t kind) {
    for (size_t i = 0; i < kKindListCount; ++i)
        if (kKindCodes[i] == kind) return static_cast<int32_t>(i);
    return -1;
}

namespace {

using bank_helpers::DeadlinePassed;
using bank_helpers::Load32;
using bank_helpers::Store32;

constexpr uint32_t kTagAnm = MemoryOrderFourCC("ANM!");
constexpr uint32_t kTagBmk = MemoryOrderFourCC("BMK!");
constexpr uint32_t kTagBas = MemoryOrderFourCC("BAS!");
constexpr uint32_t kTagEvt = MemoryOrderFourCC("EVT!");
constexpr uint32_t kTagData = MemoryOrderFourCC("DATA");
constexpr uint32_t kTagRefs = MemoryOrderFourCC("REFS");
constexpr uint32_t kTagEnd = MemoryOrderFourCC("EOF!");

constexpr uint32_t kUvAnimationType = 0x20415655;  // "UVA "
constexpr uint32_t kSkeletonType = 0x4C454B53;     // "SKEL"
// 1.5 is exact in binary floating point, so comparing it with != is reliable.
constexpr float kAnimBlockVersion = 1.5f;
// Effect blocks of this type also get an object from the effect library; the others keep only
// their data.
constexpr uint16_t kEffectTypeWithObject = 6;

// Counts the kind 1677 records that hold data, over all banks. LoadItem raises it and ReleaseItems
// lowers it on the same test of the data pointer, which keeps the two in step.
uint32_t g_DataBlockRecords = 0;

// An array of the record taken in place: its elements when it is an array of `width`-byte values.
const uint8_t* ArrayOf(const oxXMBNode& record, const char* name, uint32_t width, uint32_t* count) {
    // The result points into the tree's own bytes, so the tree's memory must outlive the list. A
    // missing array, a wrong element width or an empty array gives null with a count of 0.
    oxXMBNode array = record.GetChildByName(name);
    *count = 0;
    if (!array.IsArray() || array.GetValueSize() != width || array.GetArraySize() <= 0) return nullptr;
    *count = static_cast<uint32_t>(array.GetArraySize());
    return array.GetData();
}

// Kinds whose items are records the list builds.
template <class Record>
bool BuildRecords(BankKindList& list, CResourceBank& bank) {
    // The records form one arena array, and each object slot points at its record. Find therefore
    // returns the record itself for these kinds, even when loading its item failed.
    auto* records = static_cast<Record*>(bank.ArenaAlloc(sizeof(Record) * list.objectCount));
    if (!records) return false;
    for (uint32_t i = 0; i < list.objectCount; ++i)
        list.objects[i] = new (records + i) Record;
    list.records = records;
    return true;
}

// The record type chosen for a kind must match the casts in LoadItem, ReleaseItems and
// RunListPostLoad, because list.records carries no type.
bool BuildListRecords(BankKindList& list, CResourceBank& bank) {
    switch (list.kind) {
        case 1674:
            return BuildRecords<CAnimSetRecord>(list, bank);
        case 1677:
            return BuildRecords<CDataBlockRecord>(list, bank);
        case 1681:
            return BuildRecords<CEffectRecord>(list, bank);
        case 1683:
            return BuildRecords<CTextTableRecord>(list, bank);
        case 1684:
            return BuildRecords<CEventRecord>(list, bank);
        case 1688:
            return BuildRecords<CVegetationRecord>(list, bank);
        case 5666:
        case 5667:
            return BuildRecords<CPhysicsDataSet>(list, bank);
        case 5668:
            return BuildRecords<CPhysicsObjectRecord>(list, bank);
        // The other kinds need no records: LoadItem writes their object slots directly. Returning
        // true keeps the object count.
        default:
            return true;
    }
}

// "FileIndices" and "FileReferences" in place, the object array (and the name array of the graphics
// file's kind 1670) from the arena, and the records.
void ReadKindListHeader(BankKindList& list, const KindLoadContext& context, const oxXMBNode& record) {
    CResourceBank& bank = context.bank;
    list.fileIndices = ArrayOf(record, "FileIndices", 4, &list.indexCount);
    list.ids = ArrayOf(record, "FileReferences", 8, &list.idCount);
    // Decides how FindListId searches. Equal neighbours still count as ascending; ids 5, 9, 7
    // clear the flag at the third, and lists of none or one keep it set.
    list.idsAscending = true;
    for (uint32_t i = 1; i < list.idCount && list.idsAscending; ++i)
        list.idsAscending = LoadId64(list.ids + 8 * size_t{i - 1}) <= LoadId64(list.ids + 8 * size_t{i});
    list.bank = &bank;
    list.records = nullptr;
    list.names = nullptr;
    list.nameCount = 0;
    // Kept so that ItemName can look names up later. Lists of the graphics file get no document
    // and rely on the names copied for kind 1670.
    list.document = context.graphicsFile ? nullptr : &context.document;
    list.objects =
        list.idCount ? static_cast<void**>(bank.ArenaAlloc(sizeof(void*) * list.idCount)) : nullptr;
    // When the allocation fails the count is 0, so loading, searching and releasing all treat the
    // list as empty although idCount keeps its value.
    list.objectCount = list.objects ? list.idCount : 0;
    // A failed name array costs only the names: nameCount stays 0 and the items still load.
    if (list.kind == 1670 && context.graphicsFile && list.objectCount) {
        list.names = static_cast<const char**>(bank.ArenaAlloc(sizeof(const char*) * list.objectCount));
        list.nameCount = list.names ? list.objectCount : 0;
    }
    list.sizes = nullptr;
    // Sounds (localized ones too), movies, cinematic files, scene files, the data trees of kind 1685
    // (audio routings) and path-data blocks (1666) are read against their size.
    if ((list.kind == 1666 || list.kind == 1676 || list.kind == 1766 || list.kind == 1678 ||
         list.kind == 1679 || list.kind == 1680 || list.kind == 1685) &&
        list.objectCount) {
        list.sizes = static_cast<uint32_t*>(bank.ArenaAlloc(sizeof(uint32_t) * list.objectCount));
        // Sizes start at 0, so an item that is never loaded reports no bytes. Without the size
        // array the whole list is dropped, since these kinds must not be read without their
        // bounds.
        if (list.sizes)
            std::fill(list.sizes, list.sizes + list.objectCount, 0u);
        else
            list.objectCount = 0;
    }
    // LoadItem indexes list.records without a null check, so a list whose records could not be
    // made must have no items.
    if (!BuildListRecords(list, bank)) list.objectCount = 0;
}

// The path after "Build" or "build" (from the sixth character on), or the whole path, in the arena.
const char* KeepGraphicsName(CResourceBank& bank, const char* path) {
    const char* from = path;
    // "Build" is tried over the whole path first, so it wins even over a "build" that stands
    // earlier.
    for (const char* word : {"Build", "build"}) {
        if (const char* at = std::strstr(path, word)) {
            // Skips the five letters and the separator: "x/Build/a/b" gives "a/b". The minimum
            // covers a path that ends in the word, where only five characters remain and the
            // result is the empty string.
            from = at + std::min<size_t>(6, std::strlen(at));
            break;
        }
    }
    size_t length = std::strlen(from);
    auto* copy = static_cast<char*>(bank.ArenaAlloc(length + 1));
    // The copy includes the terminator. When the arena is exhausted the name is simply null, which
    // ItemName treats as no name.
    if (copy) std::memcpy(copy, from, length + 1);
    return copy;
}

void* CreateFromTree(uint8_t* data, uint32_t size, uint64_t bankNamespace, uint32_t namedType) {
    CBankServices& services = BankServices();
    oxXMBNode root = oxXMBNode::InitFromBuffer(data, size);
    // A namedType of 0 lets the library create the resource from the tree alone; otherwise the
    // tree is loaded as a named resource of that type.
    void* resource = namedType ? services.LoadNamedGraphicsResource(namedType, root, bankNamespace)
                               : services.CreateGraphicsResource(root, bankNamespace);
    // The list holds its own reference, which ReleaseItems gives back through ReleaseReference or,
    // for kinds 1667 and 1668, through a render message.
    if (resource) services.AddReference(resource);
    return resource;
}

// Kind 1671: "ANM!" contents starting with the float 1.5 hand their animation to the UV-animation
// resource that words 2 and 3 name.
void* ReceiveUvAnimation(uint8_t* data, uint32_t size, uint64_t bankNamespace) {
    const uint32_t expected[] = {kTagAnm, kTagData};
    BankBlock blocks[2];
    ScanBlocks(data, size, expected, 2, blocks);
    const BankBlock& anm = blocks[0];
    float version = 0;
    // Sixteen bytes cover the version at 0 and the 64-bit name at 8 to 15, the parts read below.
    if (!anm.contents || anm.size < 16) return nullptr;
    std::memcpy(&version, anm.contents, sizeof(version));
    if (version != kAnimBlockVersion) return nullptr;
    uint64_t name;
    std::memcpy(&name, anm.contents + 8, sizeof(name));
    CBankServices& services = BankServices();
    void* resource = services.FindGraphicsResource(name, bankNamespace, kUvAnimationType);
    if (!resource) return nullptr;
    // The size runs from the ANM! contents to the end of the item, not to the end of that block,
    // so the blocks behind it are included: in a 100-byte item with contents at 8 it is 92.
    services.ReceiveAnimation(resource, anm.contents, static_cast<uint32_t>(data + size - anm.contents));
    services.AddReference(resource);
    return resource;
}

// The "DATA" contents of a blocked item whose header block has the given tag.
void* DataOfBlocks(uint8_t* data, uint32_t size, uint32_t headerTag) {
    // The header tag must be listed even though its block is not used, because ScanBlocks stops at
    // a tag it was not told to expect.
    const uint32_t expected[] = {headerTag, kTagData};
    BankBlock blocks[2];
    ScanBlocks(data, size, expected, 2, blocks);
    return blocks[1].contents;
}

// Used for messages only; an index past the ids gives 0. The bytes are copied out, so the id array
// needs no 8-byte alignment.
uint64_t ItemId(const BankKindList& list, uint32_t i) {
    uint64_t id = 0;
    if (i < list.idCount) std::memcpy(&id, list.ids + 8 * size_t{i}, 8);
    return id;
}

// Kind 1673: the "DATA" contents of an "ANM!" item, an animation block the animation library samples in
// place; null with the reason for one that has no such block or does not hold its channels.
void* CheckedAnimation(uint8_t* data, uint32_t size, const char** why) {
    const uint32_t expected[] = {kTagAnm, kTagData};
    BankBlock blocks[2];
    ScanBlocks(data, size, expected, 2, blocks);
    if (!blocks[1].contents) {
        *why = "it holds no animation block";
        return nullptr;
    }
    // The validator returns a reason or null, so the assignment inside the test both reports the
    // fault and, on success, leaves *why null for the caller.
    if ((*why = oxAnmValidateAnimation(blocks[1].contents, blocks[1].size))) return nullptr;
    return blocks[1].contents;
}

// Refuses item i of the list with a line naming its entry (the name is looked up only now: most kinds load
// without their names) or, when the entry has none, its number and kind.
void RefuseItem(const BankKindList& list, const KindLoadContext& context, uint32_t i,
                const oxBankEntryInfo& info, const char* reasonFormat, ...)
    __attribute__((format(printf, 5, 6)));
void RefuseItem(const BankKindList& list, const KindLoadContext& context, uint32_t i,
                const oxBankEntryInfo& info, const char* reasonFormat, ...) {
    char reason[384];
    va_list args;
    va_start(args, reasonFormat);
    // A reason longer than the buffer is cut, and still ends in a terminator.
    std::vsnprintf(reason, sizeof(reason), reasonFormat, args);
    va_end(args);
    // Works on a copy because the caller's info is const and may have been read without names.
    oxBankEntryInfo named = info;
    if (!named.name[0]) {
        EntryInfoInitWithNames(&named);
        // The result is not checked: if the lookup yields no name, the text falls back to a number
        // such as "3 of kind 1683".
        BankGetEntryInfo(context.document, static_cast<int32_t>(list.FileIndex(i)), &named);
    }
    char number[48];
    std::snprintf(number, sizeof(number), "%u of kind %u", i, list.kind);
    context.bank.RefuseRecord(named.name[0] ? named.name : number, "%s", reason);
}

// Splits an item into header, DATA and REFS. A missing block comes out as null with size 0, and
// FixUpLinks does nothing when DATA or REFS is null.
void LinkedBlocks(uint8_t* data, uint32_t size, uint32_t headerTag, BankBlock* header, CLinkedData* linked) {
    const uint32_t expected[] = {headerTag, kTagData, kTagRefs};
    BankBlock blocks[3];
    ScanBlocks(data, size, expected, 3, blocks);
    *header = blocks[0];
    linked->data = blocks[1].contents;
    linked->dataSize = blocks[1].size;
    linked->refs = blocks[2].contents;
    linked->refsSize = blocks[2].size;
}

// Kinds whose items the render library makes from a data tree.
bool IsGraphicsKind(uint32_t kind) {
    // LoadKindList uses this both to fetch names up front and to report a null object. Kind 1671
    // is not among them: its items feed an animation to a resource that already exists.
    return kind == 1667 || kind == 1668 || kind == 1669 || kind == 1670 || kind == 1672;
}

// One item: the entry's data turned into the list's object.
void LoadItem(BankKindList& list, const KindLoadContext& context, uint32_t i, const oxBankEntryInfo& info) {
    // The bank owns the file's buffer: items that bind in place write into it.
    auto* data = const_cast<uint8_t*>(info.data);
    const uint32_t size = info.size;
    CBankServices& services = BankServices();
    // Record kinds fill list.records[i], which the object slot already points at; the other kinds
    // store their result in list.objects[i].
    switch (list.kind) {
        case 1667:
        case 1668:
        case 1669:
            list.objects[i] = CreateFromTree(data, size, context.bankNamespace, 0);
            break;
        case 1670:
            list.objects[i] = CreateFromTree(data, size, context.bankNamespace, 0);
            // nameCount is 0 unless this is the graphics file's list, so nothing is stored
            // otherwise. The name is copied because info lasts only for this item.
            if (i < list.nameCount) list.names[i] = KeepGraphicsName(context.bank, info.name);
            break;
        case 1671:
            list.objects[i] = ReceiveUvAnimation(data, size, context.bankNamespace);
            break;
        case 1672:
            list.objects[i] = CreateFromTree(data, size, context.bankNamespace, kSkeletonType);
            break;
        case 1673: {
            const char* why = nullptr;
            list.objects[i] = CheckedAnimation(data, size, &why);
            if (why)
                RefuseItem(list, context, i, info, "its animation %016llX is left out: %s",
                           static_cast<unsigned long long>(ItemId(list, i)), why);
            break;
        }
        case 1675:
            list.objects[i] = DataOfBlocks(data, size, kTagBmk);
            break;
        case 1674: {
            // Only the entry is remembered here. Its blocks are split and linked in FixUpAnimSet,
            // since the links name items of lists that may not be loaded yet.
            auto& record = static_cast<CAnimSetRecord*>(list.records)[i];
            record.entry = data;
            record.entrySize = size;
            break;
        }
        case 1677: {
            auto& record = static_cast<CDataBlockRecord*>(list.records)[i];
            record.data = data;
            record.size = size;
            // Empty entries are not counted, matching the test made at release.
            if (data) ++g_DataBlockRecords;
            break;
        }
        case 1681: {
            auto& record = static_cast<CEffectRecord*>(list.records)[i];
            // The block is used where it lies in the file buffer, so its address must be a
            // multiple of 16: one ending in hexadecimal 8 is refused. The record then keeps its
            // defaults.
            if (!data || reinterpret_cast<uintptr_t>(data) % 16 != 0) {
                RefuseItem(list, context, i, info, "its effect block %s",
                           data ? "does not start on a 16-byte boundary" : "is empty");
                break;
            }
            record.data = data;
            uint16_t effectType;
            if (size < sizeof(effectType)) {
                RefuseItem(list, context, i, info,
                           "its effect block is too short to name its type (%u bytes)", size);
                break;
            }
            // The first two bytes of the block are its type, copied out once the size is known to
            // cover them.
            std::memcpy(&effectType, data, sizeof(effectType));
            if (effectType == kEffectTypeWithObject) {
                record.effect = services.CreateEffectObject(data, size);
                if (!record.effect)
                    RefuseItem(list, context, i, info, "the effect library could not make its effect object");
            }
            break;
        }
        case 1683: {
            void* table = services.LoadTextTable(&context.bank, data, size);
            // Stored even when null; the release step tests for that.
            static_cast<CTextTableRecord*>(list.records)[i].table = table;
            if (!table)
                RefuseItem(list, context, i, info, "%s",
                           size == 0 ? "its language file is empty" : "its language file could not be read");
            break;
        }
        case 1684: {
            auto& record = static_cast<CEventRecord*>(list.records)[i];
            BankBlock header;
            LinkedBlocks(data, size, kTagEvt, &header, &record.linked);
            record.event = header.contents;
            // A track whose blocks cannot all be read plays none of its keys: said here, not left to vanish.
            const char* why = !header.contents             ? "has no readable EVT! block"
                              : !record.linked.data        ? "has no readable DATA block"
                              : record.linked.dataSize < 8 ? "has a DATA block too short for its head"
                                                           : nullptr;
            if (why) {
                // Clears the half-filled record. With its DATA pointer null, FixUpEvent later
                // skips it.
                record = CEventRecord{};
                RefuseItem(list, context, i, info,
                           "its animation track %s (%u bytes): its keys are not played", why, size);
            }
            break;
        }
        case 1686:
            // The loader receives the address of the slot and fills it itself. It returns a reason
            // on failure and null on success, as do the face set and physics loaders below.
            if (const char* why = LoadFaceActor(&list.objects[i], data, size))
                RefuseItem(list, context, i, info, "%s", why);
            break;
        case 1687:
            if (const char* why = LoadFaceAnimSet(&list.objects[i], data, size))
                RefuseItem(list, context, i, info, "%s", why);
            break;
        case 1688: {
            void* vegetation = services.LoadVegetation(&context.bank, data, size);
            static_cast<CVegetationRecord*>(list.records)[i].vegetation = vegetation;
            if (!vegetation)
                context.bank.RefuseRecord(info.name[0] ? info.name : "(unnamed)", "%s",
                                          size == 0 ? "its entry is empty: no vegetation zone is made"
                                                    : "its vegetation zone could not be read");
            break;
        }
        case 5666:
            if (const char* why = LoadPhysicsDataSet(static_cast<CPhysicsDataSet*>(list.records)[i],
                                                     &context.bank, data, size))
                RefuseItem(list, context, i, info, "%s", why);
            break;
        // Path sets share the record type and release of kind 5666 but have their own loader, and
        // a second step in RunListPostLoad.
        case 5667:
            if (const char* why = LoadPhysicsPathSet(static_cast<CPhysicsDataSet*>(list.records)[i],
                                                     &context.bank, data, size))
                RefuseItem(list, context, i, info, "%s (a path set)", why);
            break;
        case 5668:
            if (const char* why =
                    LoadPhysicsObject(static_cast<CPhysicsObjectRecord*>(list.records)[i], data, size))
                RefuseItem(list, context, i, info, "%s", why);
            break;
        case 1682: {
            // A particle image: the particle library learns where it ends before anything reads it. A
            // damaged one is left out here, where its entry can be named, rather than by each user.
            const char* why = nullptr;
            if (!ValidatePrtImage(data, size, &why)) {
                RefuseItem(list, context, i, info, "its particle image is damaged (%s)",
                           why ? why : "header");
                break;
            }
            // Registration comes only after validation has succeeded, and it passes the bank along
            // with the image.
            oxPrtRegisterImage(data, size, &context.bank);
            list.objects[i] = data;
            break;
        }
        case 1679:
        case 1680:
            // Cinematic and scene files: checked whole here, where a damaged one can be named, before a
            // cinematic finds it; one that would not load is left out.
            if (const char* why = list.kind == 1679 ? oxCinValidateCinematicFile(data, size)
                                                    : oxCinValidateSceneFile(data, size)) {
                RefuseItem(list, context, i, info, "its %s file is damaged: %s",
                           list.kind == 1679 ? "cinematic" : "scene", why);
                break;
            }
            list.objects[i] = data;
            // A null item keeps size 0, so FindSized cannot pair a null pointer with a length.
            if (list.sizes) list.sizes[i] = data ? size : 0;
            break;
        default:  // 1666, 1676, 1766, 1678, 1685: the data itself
            // The object is a pointer into the file's buffer, not a copy, so it is valid only as
            // long as that buffer.
            list.objects[i] = data;
            if (list.sizes) list.sizes[i] = data ? size : 0;
            break;
    }
}

// ---- Links ----------------------------------------------------------------------------------------

struct LinkRecord {
    uint32_t type = 0;
    // Number of 32-bit offsets in patches, each a place in the DATA block that receives the link's
    // slot.
    uint32_t patchCount = 0;
    // Points into the REFS block, so the offsets are read where they lie.
    const uint8_t* patches = nullptr;
    uint64_t id = 0;     // 0 when the record carries none
    uint32_t value = 0;  // types 0 and 6
    // Bytes carried inside the record itself, also in the REFS block; null when there are none.
    const uint8_t* inlineData = nullptr;
};

// Layout of a record's first word: type in the low byte, flags in bits 8 and 9, record size in the
// upper 16 bits. For example, 0x00140101 is a 20-byte record of type 1 with an id, which leaves
// room for one patch: 8 + 4 + 8.
enum : uint32_t {
    kLinkTypeMask = 0xFF,
    kLinkHasId = 1u << 8,
    kLinkHasInline = 1u << 9,
};

// Walks the link records of a "REFS" block; each record is checked against the block.
class LinkReader {
  public:
    LinkReader(const uint8_t* refs, uint32_t size) : refs_(refs), size_(size) {
        // The block opens with its record count, so the first record starts at 4. A null or
        // shorter block counts as having none.
        count_ = refs && size >= 4 ? Load32(refs) : 0;
        at_ = 4;
    }
    uint32_t Count() const { return count_; }

    // False (and the walk ends) at a record that does not fit in the block.
    bool Next(LinkRecord* link) {
        if (at_ + 8 > size_) return false;
        const uint8_t* record = refs_ + at_;
        const uint32_t word = Load32(record);
        const uint64_t recordSize = word >> 16;
        const uint64_t patchCount = Load32(record + 4);
        // Computed in 64 bits: a patch count of 0x40000000 would wrap to a payload of 8 in 32 bits
        // and pass the check below.
        uint64_t payload = 8 + 4 * patchCount;
        // The record must hold its head and patches and end inside the block. Since the payload is
        // at least 8, an accepted record also moves the walk forward.
        if (recordSize < payload || at_ + recordSize > size_) return false;
        *link = LinkRecord{};
        link->type = word & kLinkTypeMask;
        link->patchCount = static_cast<uint32_t>(patchCount);
        link->patches = record + 8;
        // Type 4 carries an id whatever its flag says, types 0, 3 and 6 carry none, and the rest
        // follow the flag.
        const bool hasId =
            link->type == 4 || ((word & kLinkHasId) && link->type != 0 && link->type != 3 && link->type != 6);
        // These types keep a 32-bit value right after the patches. With two patches the payload is
        // 16, so the record must be at least 20 bytes long.
        if (link->type == 0 || link->type == 6) {
            if (payload + 4 > recordSize) return false;
            link->value = Load32(record + payload);
        } else if (hasId) {
            if (payload + 8 > recordSize) return false;
            std::memcpy(&link->id, record + payload, sizeof(link->id));
            // Moves past the id, so that inline data is taken from behind it.
            payload += 8;
        }
        if ((word & kLinkHasInline) && link->type != 0 && link->type != 4 && link->type != 6)
            link->inlineData = payload < recordSize ? record + payload : nullptr;
        // Advances by the stated size rather than by the bytes used, so unread bytes at a record's
        // end are skipped.
        at_ += static_cast<uint32_t>(recordSize);
        return true;
    }

  private:
    const uint8_t* refs_;
    uint32_t size_;
    uint32_t count_ = 0;
    // Offset of the next record from the start of the block.
    uint32_t at_ = 0;
};

// Writes the link's slot value at each patch offset (type 7 also its id 8 bytes further); offsets whose
// write would leave the "DATA" block are refused with a report.
void ApplyLink(const CLinkedData& linked, const LinkRecord& link, uint32_t slot, const char* bankPath) {
    // Type 7 writes the slot in bytes 0 to 3 and the id in bytes 8 to 15, leaving the four between
    // them alone.
    const uint64_t width = link.type == 7 ? 16 : 4;
    for (uint32_t p = 0; p < link.patchCount; ++p) {
        const uint32_t offset = Load32(link.patches + 4 * p);
        // The sum is 64-bit, so a huge offset cannot wrap. In a DATA block of 64 bytes, offset 60
        // is fine for a 4-byte slot but refused for type 7, which would reach 76.
        if (uint64_t{offset} + width > linked.dataSize) {
            g_oxBank.Error("Bank %s: link patch offset %u lies outside a DATA block of %u bytes\n", bankPath,
                           offset, linked.dataSize);
            continue;
        }
        Store32(linked.data + offset, slot);
        if (link.type == 7) std::memcpy(linked.data + offset + 8, &link.id, sizeof(link.id));
    }
}

// Resolves every link of a record with `resolve` (false: the link type writes nothing) and applies it.
template <class Resolve>
void FixUpLinks(CResourceBank& bank, CLinkedData& linked, Resolve resolve) {
    if (!linked.data || !linked.refs) return;
    LinkReader reader(linked.refs, linked.refsSize);
    // A record takes at least 8 bytes, which bounds the count the block claims: 64 bytes claiming
    // a million links allocate 8 slots. This keeps a damaged count from draining the arena.
    const uint32_t count = std::min(reader.Count(), linked.refsSize / 8);
    linked.links = count ? static_cast<void**>(bank.ArenaAlloc(sizeof(void*) * count)) : nullptr;
    if (!linked.links) return;
    LinkRecord link;
    uint32_t i = 0;
    for (; i < count && reader.Next(&link); ++i) {
        void* value = nullptr;
        // An unhandled type is passed over with its patches unwritten, but it still uses up its
        // index, so slots keep matching record positions.
        if (!resolve(link, &value)) continue;
        linked.links[i] = value;
        // Slots are stored from 1 up so that 0 can mean null: the third record patches in 3, which
        // stands for links[2].
        ApplyLink(linked, link, value ? i + 1 : 0, bank.path);
    }
    // Counts the records walked, including those that resolved to nothing.
    linked.linkCount = i;
    if (i < count) g_oxBank.Error("Bank %s: a REFS block ends inside its link record %u\n", bank.path, i);
}

// A pointer into the record's "DATA" contents at an offset, null past its end.
void* DataAt(const CLinkedData& linked, uint64_t offset) {
    return offset < linked.dataSize ? linked.data + offset : nullptr;
}

// Splits the item remembered by LoadItem, resolves its links, then finds the key table. Each early
// return leaves the fields not yet reached at their defaults, so keyCount and keyTable are set
// together or not at all.
void FixUpAnimSet(CResourceBank& bank, CAnimSetRecord& record) {
    BankBlock header;
    LinkedBlocks(const_cast<uint8_t*>(record.entry), record.entrySize, kTagBas, &header, &record.linked);
    CLinkedData& linked = record.linked;
    FixUpLinks(bank, linked, [&](const LinkRecord& link, void** value) {
        switch (link.type) {
            case 0: {
                // An indirect offset: the value is a word index, and the word there holds the
                // offset. A value of 3 reads the word at byte 12; if that holds 64, the link
                // points at byte 64 of DATA.
                const uint64_t at = 4 * uint64_t{link.value};
                *value = at + 4 <= linked.dataSize ? DataAt(linked, Load32(linked.data + at)) : nullptr;
                return true;
            }
            // Here the value is the byte offset itself, with no word in between.
            case 6:
                *value = DataAt(linked, link.value);
                return true;
            case 1:
            // An id of 0 resolves to null and still counts as handled, so the patches are written
            // with 0. The finder also searches the parent banks.
            case 7:
                *value = link.id ? FindObjectOfKind<1673>(&bank, link.id) : nullptr;
                return true;
            case 2:
                *value = link.id ? FindObjectOfKind<1674>(&bank, link.id) : nullptr;
                return true;
            case 5:
                *value = link.id ? FindObjectOfKind<1675>(&bank, link.id) : nullptr;
                return true;
            // Returning false leaves the patched words as the file had them.
            default:
                return false;
        }
    });
    // The root and its current element, each checked against the "DATA" contents.
    if (!linked.data || linked.dataSize < 4) return;
    // The first word of DATA is the offset of the root, whose 12-byte head must fit before its
    // last word is read.
    const uint64_t rootOffset = Load32(linked.data);
    if (rootOffset + 12 > linked.dataSize) return;
    record.root = linked.data + rootOffset;
    // The root's word at 8 selects the current element among 16-byte entries that start behind the
    // head. With the root at 16 and index 2, the element lies at 16 + 12 + 32 = 60.
    const uint64_t element = rootOffset + 12 + 16 * uint64_t{Load32(record.root + 8)};
    // Guarantees that the type and key count of the element can be read.
    if (element + 16 > linked.dataSize) return;
    const uint32_t type = Load32(linked.data + element + 4);
    if (type < 1 || type > 3) return;
    const uint32_t keys = Load32(linked.data + element + 8);
    // The 4-byte keys start 12 bytes into the element: for an element at 60 with 5 keys, DATA must
    // reach 72 + 20 = 92. The product is 64-bit, so a large count cannot wrap.
    if (element + 12 + 4 * uint64_t{keys} > linked.dataSize) {
        g_oxBank.Error("Bank %s: an animation set's %u keys run past its DATA block\n", bank.path, keys);
        return;
    }
    record.keyCount = keys;
    record.keyTable = linked.data + element + 12;
}

void FixUpEvent(CResourceBank& bank, CEventRecord& record) {
    FixUpLinks(bank, record.linked, [&](const LinkRecord& link, void** value) {
        switch (link.type) {
            // The value is the data inside the record, so it stays valid only while the REFS block
            // does.
            case 3:
                *value = const_cast<uint8_t*>(link.inlineData);
                return true;
            // The target comes from a bank's "Fx" type table, not from a kind list.
            case 4:
                *value = link.id ? FindFx(&bank, link.id) : nullptr;
                return true;
            default:
                return false;
        }
    });
}

// Posts release messages of up to 16 resources for the render thread; nothing without a render queue.
void ReleaseOnRenderThread(void* const* resources, uint32_t count) {
    oxGfxMessageQueue* queue = g_GfxMessageQueue;
    if (!queue) return;
    auto* message = static_cast<oxGfxReleaseResourcesMessage*>(queue->Post(kGfxMsgReleaseResources));
    if (!message) return;
    // The caller must keep count within the message's kMaxObjects; ReleaseItems does so by
    // flushing each full batch.
    for (uint32_t i = 0; i < count; ++i)
        message->objects[i] = static_cast<oxGfxResource*>(resources[i]);
    message->count = count;
}

// Visits the records from last to first, and does nothing when the list has no records. The
// caller's Record type must be the one BuildListRecords used.
template <class Record, class Release>
void ForEachRecordReversed(BankKindList& list, Release release) {
    auto* records = static_cast<Record*>(list.records);
    for (uint32_t i = list.objectCount; records && i-- > 0;)
        release(records[i]);
}

void ReleaseItems(BankKindList& list) {
    CBankServices& services = BankServices();
    switch (list.kind) {
        case 1667:
        case 1668: {
            void* batch[oxGfxReleaseResourcesMessage::kMaxObjects];
            uint32_t n = 0;
            // The test happens before the decrement, so the unsigned index runs from objectCount -
            // 1 down to 0 and an empty list is not entered.
            for (uint32_t i = list.objectCount; i-- > 0;) {
                if (!list.objects[i]) continue;
                batch[n++] = list.objects[i];
                // Sends a full batch and starts another: with 16 per message, 40 resources go out
                // as 16, 16 and 8, the last after the loop.
                if (n == oxGfxReleaseResourcesMessage::kMaxObjects) {
                    ReleaseOnRenderThread(batch, n);
                    n = 0;
                }
            }
            if (n) ReleaseOnRenderThread(batch, n);
            break;
        }
        case 1669:
        case 1670:
        case 1671:
        case 1672:
            for (uint32_t i = list.objectCount; i-- > 0;)
                if (list.objects[i]) services.ReleaseReference(list.objects[i]);
            break;
        case 1674:
            // The record owns nothing to free: its links are arena memory and its blocks lie in
            // the file buffer. Resetting it drops those pointers.
            ForEachRecordReversed<CAnimSetRecord>(list, [](CAnimSetRecord& r) { r = CAnimSetRecord{}; });
            break;
        case 1677:
            ForEachRecordReversed<CDataBlockRecord>(list, [](CDataBlockRecord& r) {
                if (r.object) {
                    // The object is emptied before it is deleted.
                    r.object->Clear();
                    delete r.object;
                }
                MemFree(r.buffer);
                // Must come before the reset below, which clears the pointer being tested. The
                // data itself is not freed, as it belongs to the file's buffer.
                if (r.data) --g_DataBlockRecords;
                r = CDataBlockRecord{};
            });
            break;
        case 1681:
            ForEachRecordReversed<CEffectRecord>(list, [&](CEffectRecord& r) {
                // Only type 6 effects have an object, so most other records just drop their data
                // pointer here.
                if (r.effect) services.ReleaseEffectObject(r.effect);
                r = CEffectRecord{};
            });
            break;
        case 1683:
            ForEachRecordReversed<CTextTableRecord>(list, [&](CTextTableRecord& r) {
                if (r.table) services.ReleaseTextTable(r.table);
                r.table = nullptr;
            });
            break;
        case 1684:
            ForEachRecordReversed<CEventRecord>(list, [](CEventRecord& r) { r = CEventRecord{}; });
            break;
        case 1686:
            // Takes the slot's address, as the loader did.
            for (uint32_t i = list.objectCount; i-- > 0;)
                ReleaseFaceActor(&list.objects[i]);
            break;
        case 1687:
            for (uint32_t i = list.objectCount; i-- > 0;)
                ReleaseFaceAnimSet(&list.objects[i]);
            break;
        case 1688:
            ForEachRecordReversed<CVegetationRecord>(list, [&](CVegetationRecord& r) {
                if (r.vegetation) services.ReleaseVegetation(r.vegetation);
                r.vegetation = nullptr;
            });
            break;
        case 5666:
        case 5667:
            ForEachRecordReversed<CPhysicsDataSet>(list,
                                                   [](CPhysicsDataSet& r) { ReleasePhysicsDataSet(r); });
            break;
        case 5668:
            ForEachRecordReversed<CPhysicsObjectRecord>(
                list, [](CPhysicsObjectRecord& r) { ReleasePhysicsObject(r); });
            break;
        // The remaining kinds store pointers into the file's buffer, so the list has no object or
        // reference of its own to give back.
        default:
            break;
    }
}

}  // namespace

uint32_t DataBlockRecordCount() {
    return g_DataBlockRecords;
}

namespace {

int64_t FindListId(const BankKindList& list, uint64_t id) {
    // objectCount can be 0 after a failed allocation while idCount is not. Taking the smaller
    // keeps a returned index valid for the object array.
    const uint32_t count = std::min(list.idCount, list.objectCount);
    if (list.idsAscending) return FindSortedId64(list.ids, count, id);
    // Used for unsorted ids; with duplicates, the first one wins.
    for (uint32_t i = 0; list.ids && i < count; ++i)
        if (LoadId64(list.ids + 8 * size_t{i}) == id) return int64_t{i};
    return -1;
}

}  // namespace

// Null means either that the id is not in this list or that its item has no object. Parent banks
// are not searched here.
void* BankKindList::Find(uint64_t id) const {
    int64_t i = FindListId(*this, id);
    return i < 0 ? nullptr : objects[i];
}

void* BankKindList::FindSized(uint64_t id, uint32_t* size) const {
    int64_t i = FindListId(*this, id);
    // The size is 0 when the id is unknown or the kind keeps no sizes; callers that do not need it
    // may pass null.
    if (size) *size = i >= 0 && sizes ? sizes[i] : 0;
    return i < 0 ? nullptr : objects[i];
}

// The item must be below indexCount, which is not checked here.
uint32_t BankKindList::FileIndex(uint32_t item) const {
    return Load32(fileIndices + 4 * size_t{item});
}

bool BankKindList::ItemName(uint64_t id, char* out, size_t capacity) const {
    if (!out || capacity == 0) return false;
    // Emptied first, so a caller that ignores a false result still has a terminated string.
    out[0] = 0;
    const int64_t i = FindListId(*this, id);
    if (i < 0) return false;
    const char* name = nullptr;
    // Declared outside the branch because name may point into it until the copy at the end.
    oxBankEntryInfo info;
    // Names copied at load time are preferred; otherwise the entry is looked up again in the
    // bank's document.
    if (names && uint64_t(i) < nameCount) {
        name = names[i];
    } else if (document && uint64_t(i) < indexCount) {
        EntryInfoInitWithNames(&info);
        if (BankGetEntryInfo(*document, static_cast<int32_t>(FileIndex(uint32_t(i))), &info) == kBankOk)
            name = info.name;
    }
    if (!name || !name[0]) return false;
    std::snprintf(out, capacity, "%s", name);
    return true;
}

// Walks blocks of tag, length and contents, filling one output per expected tag in the order of
// expected, not of the file. The outputs point into the item, so writing through them changes the
// item.
void ScanBlocks(uint8_t* item, uint32_t size, const uint32_t* expected, size_t expectedCount,
                BankBlock* out) {
    // All outputs start out null, so a scan that ends early reports the blocks it did not reach as
    // missing.
    for (size_t k = 0; k < expectedCount; ++k)
        out[k] = BankBlock{expected[k], nullptr, 0};
    if (!item) return;
    for (uint64_t at = 0; at + 8 <= size;) {
        const uint32_t tag = Load32(item + at);
        // Widened to 64 bits so that a length near the 32-bit limit cannot wrap past the check
        // below.
        const uint64_t length = Load32(item + at + 4);
        // A block that overruns the item ends the scan, but those found before it are kept.
        if (tag == kTagEnd || at + 8 + length > size) return;
        size_t k = 0;
        while (k < expectedCount && expected[k] != tag)
            ++k;
        // An unexpected tag also ends the scan, which hides any block after it.
        if (k == expectedCount) return;
        // The first block of a tag is kept and repeats are skipped.
        if (!out[k].contents) out[k] = BankBlock{tag, item + at + 8, static_cast<uint32_t>(length)};
        // Blocks follow each other without padding: one at 0 with 16 bytes of contents puts the
        // next at 24.
        at += 8 + length;
    }
}

namespace {
// Pause after each item in LoadKindList; 0 means none.
uint32_t s_TestLoadDelayMs = 0;
uint32_t s_TestUnloadDelayMs = 0;
}  // namespace

void SetTestBankDelays(uint32_t loadMs, uint32_t unloadMs) {
    s_TestLoadDelayMs = loadMs;
    s_TestUnloadDelayMs = unloadMs;
}

uint32_t TestBankLoadDelayMs() {
    return s_TestLoadDelayMs;
}

uint32_t TestBankUnloadDelayMs() {
    return s_TestUnloadDelayMs;
}

// Loads items from index resume on and returns the index to continue at, or -1 when the list is
// done. The stop test follows the item, so each call with items left loads at least one even if
// the deadline has passed. Stopping after item 3 of 10 returns 4.
int32_t LoadKindList(BankKindList& list, const KindLoadContext& context, const oxXMBNode& record,
                     int32_t resume, uint64_t deadline) {
    // The header is read only on the first call; later ones rely on the arrays already in the
    // list. A returned resume index is at least 1, so it cannot trigger a second read.
    if (resume == 0) ReadKindListHeader(list, context, record);
    // The two arrays are parallel; an item needs both its entry index and its object slot.
    const uint32_t count = std::min(list.indexCount, list.objectCount);
    for (uint32_t i = static_cast<uint32_t>(resume); i < count; ++i) {
        oxBankEntryInfo info;
        // Graphics records are named in their refusals.
        if ((list.kind == 1670 && list.names) || list.kind == 1688 || IsGraphicsKind(list.kind))
            EntryInfoInitWithNames(&info);
        else
            EntryInfoInit(&info);
        const uint32_t fileIndex = list.FileIndex(i);
        const int32_t found = BankGetEntryInfo(context.document, static_cast<int32_t>(fileIndex), &info);
        if (found == kBankOk) {
            // Refusals inside LoadItem do not stop the list, so one damaged item leaves the others
            // usable.
            LoadItem(list, context, i, info);
            // CreateFromTree gives no reason for a null result, so these kinds are reported here.
            // An entry without data is not reported.
            if (IsGraphicsKind(list.kind) && info.data && !list.objects[i])
                context.bank.RefuseRecord(info.name[0] ? info.name : "(unnamed)",
                                          "the render library refused it (the render log says why)");
        } else {
            // An entry in range is named when its name is known, even when its data lies outside the file.
            char number[48];
            std::snprintf(number, sizeof(number), "%u of kind %u", i, list.kind);
            const char* record = info.name[0] ? info.name : number;
            if (found == kBankBadSize)
                context.bank.RefuseRecord(record, "its entry %u lies outside the file", fileIndex);
            else
                context.bank.RefuseRecord(record, "its file index %u names no entry of the file", fileIndex);
        }
        if (s_TestLoadDelayMs) compat::SleepMs(s_TestLoadDelayMs);
        // A quit or an unload does not wait for the rest of a long list.
        if (i + 1 < count && (context.bank.abortRequested || DeadlinePassed(deadline)))
            return static_cast<int32_t>(i + 1);
    }
    return -1;
}

// Runs once the bank's lists are loaded, since animation sets look up items of kinds 1673, 1674
// and 1675 by id. Lists without records are skipped, and path sets are finished before physics
// objects.
void RunListPostLoad(CResourceBank& bank) {
    BankKindList& animSets = bank.KindList(KindListIndex(1674));
    for (uint32_t i = 0; animSets.records && i < animSets.objectCount; ++i)
        FixUpAnimSet(bank, static_cast<CAnimSetRecord*>(animSets.records)[i]);
    BankKindList& events = bank.KindList(KindListIndex(1684));
    for (uint32_t i = 0; events.records && i < events.objectCount; ++i)
        FixUpEvent(bank, static_cast<CEventRecord*>(events.records)[i]);
    BankKindList& pathSets = bank.KindList(KindListIndex(5667));
    for (uint32_t i = 0; pathSets.records && i < pathSets.objectCount; ++i)
        PostLoadPhysicsPathSet(static_cast<CPhysicsDataSet*>(pathSets.records)[i]);
    BankKindList& objects = bank.KindList(KindListIndex(5668));
    for (uint32_t i = 0; objects.records && i < objects.objectCount; ++i)
        PostLoadPhysicsObject(static_cast<CPhysicsObjectRecord*>(objects.records)[i]);
}

void ReleaseKindList(BankKindList& list) {
    // Has to run before the list is cleared, because it needs the kind, the count and the arrays.
    ReleaseItems(list);
    const uint32_t kind = list.kind;
    // Drops the pointers into arena and file memory but keeps the kind, so the list can be loaded
    // again and a repeated release finds no items.
    list = BankKindList{};
    list.kind = kind;
}
