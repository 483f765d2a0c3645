// The engine resource lists of a bank: one list per engine resource kind, filled from a bank file's
// file-info tree. Each item is one entry of the bank container; its 64-bit id comes from the tree, and
// the list's loader turns the entry into the item's object (a graphics resource, a pointer into the
// file buffer, or a record the list builds itself in the bank's arena).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/platform/file/container.h"
#include "engine/platform/xmb/xmb_node.h"

class CResourceBank;
class CResource;

inline constexpr size_t kKindListCount = 27;
// The kind codes, in the bank's list order.
extern const uint32_t kKindCodes[kKindListCount];
// The position of a kind code in that order, -1 for a code that is no list.
int32_t KindListIndex(uint32_t kind);
// The kind of no list: the default of "SubType", and the empty kind of reference lists.
inline constexpr uint32_t kNoKind = 5669;

// The release order at unload.
extern const uint32_t kKindReleaseOrder[kKindListCount];

struct BankKindList {
    uint32_t kind = 0;
    // "FileIndices": the container entry index of each item, taken in place from the file-info tree.
    uint32_t indexCount = 0;
    const uint8_t* fileIndices = nullptr;
    // "FileReferences": the items' ids, ascending, taken in place from the file-info tree. A list whose
    // ids are out of order is searched item by item rather than missing the ids a halving search skips.
    uint32_t idCount = 0;
    const uint8_t* ids = nullptr;
    bool idsAscending = true;
    // One object per id, parallel to ids, from the bank's arena.
    uint32_t objectCount = 0;
    void** objects = nullptr;
    // Kind 1670 in the graphics file only: each item's path, copied into the arena.
    uint32_t nameCount = 0;
    const char** names = nullptr;
    // The container the list was filled from, while its file stays with the bank (not the graphics file,
    // whose buffer goes early): the items' entry names are read from it.
    const oxBankDocument* document = nullptr;
    CResourceBank* bank = nullptr;
    // Kinds whose items are records the list builds: one record per item, from the arena.
    void* records = nullptr;
    // Kinds 1678 to 1680 (movies, cinematic and scene files), whose data is read against its size: each
    // item's size in bytes, parallel to objects (0 for an item without data).
    uint32_t* sizes = nullptr;

    // The object of an id, or null (also for an item whose object is null).
    void* Find(uint64_t id) const;
    // The same, with the item's size where the list keeps sizes (0 otherwise).
    void* FindSized(uint64_t id, uint32_t* size) const;
    uint32_t FileIndex(uint32_t item) const;
    // The name of the item of an id: its kept path (kind 1670 of the graphics file) or its entry's name in
    // the container; false (and "") when the id is not listed or no name is kept. Cut to `capacity`.
    bool ItemName(uint64_t id, char* out, size_t capacity) const;
};

// Link table of a "REFS" block: patch offsets into the record's "DATA" contents and what to write there.
// Pointers never go into the data: a patched slot receives the 1-based index of its link in the
// record's resolved table (0 for no object), which ResolveLink turns back into the object.
struct CLinkedData {
    uint8_t* data = nullptr;  // the "DATA" contents
    uint32_t dataSize = 0;
    const uint8_t* refs = nullptr;  // the "REFS" contents
    uint32_t refsSize = 0;
    void** links = nullptr;  // one resolved value per link record, from the arena
    uint32_t linkCount = 0;

    // The value a patched 32-bit slot stands for: null for 0 or an index past the table.
    void* ResolveLink(uint32_t slot) const {
        return slot != 0 && slot <= linkCount ? links[slot - 1] : nullptr;
    }
};

// Kind 1674: an animation set.
struct CAnimSetRecord {
    const uint8_t* entry = nullptr;
    uint32_t entrySize = 0;
    CLinkedData linked;
    const uint8_t* root = nullptr;  // inside the "DATA" contents; null when the data has no room for it
    uint32_t keyCount = 0;
    const uint8_t* keyTable = nullptr;
};

// Kind 1677: a data block; the users of the kind fill object and buffer.
struct CDataBlockRecord {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    CResource* object = nullptr;
    void* buffer = nullptr;  // from MemAlloc
};
// Kind 1677 records alive in every bank.
uint32_t DataBlockRecordCount();

// Kind 1681: an effect block and, for effect type 6, the effect library's object.
struct CEffectRecord {
    const uint8_t* data = nullptr;  // null unless 16-byte aligned
    void* effect = nullptr;
};

// Kind 1683: a text table of the language file manager.
struct CTextTableRecord {
    void* table = nullptr;
};

// Kind 1684: an event.
struct CEventRecord {
    const uint8_t* event = nullptr;  // the "EVT!" contents
    CLinkedData linked;
};

// Kind 1688: a vegetation quad tree of the vegetation list.
struct CVegetationRecord {
    void* vegetation = nullptr;
};

// A block of a blocked item: {tag, size, size bytes}; tags compare as they lie in memory.
struct BankBlock {
    uint32_t tag = 0;
    uint8_t* contents = nullptr;
    uint32_t size = 0;
};
// Scans the blocks of an item from its start, keeping the first of each expected tag. The scan stops at
// "EOF!", at a tag not in `expected`, and at a block that would run past the item. The result has one
// slot per expected tag, in the order given (contents null when absent).
void ScanBlocks(uint8_t* item, uint32_t size, const uint32_t* expected, size_t expectedCount, BankBlock* out);

// What a list's loader works with: the bank, the open container of the file being loaded, whether it
// is the graphics file (whose buffer goes once its lists are complete), and the bank's namespace.
struct KindLoadContext {
    CResourceBank& bank;
    const oxBankDocument& document;
    bool graphicsFile;
    uint64_t bankNamespace;
};

// Fills a list from a file-info record: on resume 0 its arrays, then its items from `resume` on, checking
// the deadline after each item. -1 when done, else the item to resume with. An unload requested meanwhile
// stops the filling before the next item (the items not yet loaded stay empty).
int32_t LoadKindList(BankKindList& list, const KindLoadContext& context, const oxXMBNode& record,
                     int32_t resume, uint64_t deadline);
// After the type tables have loaded: the links of the animation sets and events, then the physics-kit
// post-loads.
void RunListPostLoad(CResourceBank& bank);
// Releases what the list's items hold and empties it.
void ReleaseKindList(BankKindList& list);

// For tests that need a slow loader: a sleep of loadMs after each item a list loads, and of unloadMs
// after each type table with objects that an unload deinitialises or destroys. Both 0 in a game.
void SetTestBankDelays(uint32_t loadMs, uint32_t unloadMs);
uint32_t TestBankLoadDelayMs();
uint32_t TestBankUnloadDelayMs();
