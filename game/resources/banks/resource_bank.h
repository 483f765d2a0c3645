// A resource bank: everything one loaded bank (up to three bank files) brought into memory. Its objects
// live in 27 engine resource lists (one per kind code) and 54 game type tables (one per game type); all
// of them belong to the bank and live as long as it does. Banks form a tree: the bank requested by a
// cluster of the world has as parent the bank of that cluster's parent, and every lookup by id searches
// the bank first and then its ancestors.
//
// The cluster bank manager owns the banks: it builds them once and hands out free ones. A bank's state
// says where it stands:
//   16 free; 0 begun; 1 waiting for permission to read; 2 reading file `step`; 3 filling the kind lists
//   of file `step`; 4 waiting for that file's graphics objects; 5 to 8 the type tables' Load, Init, the
//   wait for their objects to be ready, and Activate; 9 loaded; 10 stopped (a file failed or the bank is
//   incomplete); 11 unload requested; 12 Deinit; 13 Destroy; 14 releasing the lists; 15 releasing memory.
// Each Step advances the state machine until the deadline (an absolute timer value) passes; long steps
// stop after one unit of work past it and resume on the next frame. Everything runs on the main thread;
// the reads run on the file library's or the archives' threads and the bank only polls them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/platform/memory/arena.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/resource.h"
#include "game/objects/weak_ref.h"
#include "game/resources/banks/bank_file.h"
#include "game/resources/banks/kind_list.h"
#include "game/resources/banks/type_table.h"
#include "game/resources/banks/ui_settings/bank_ui_settings.h"

class CChunkWriter;
class CDynAllocator;
class IBankOwner;

enum BankState : uint32_t {
    kBankBegun = 0,
    kBankWaiting = 1,
    kBankReading = 2,
    kBankFillingLists = 3,
    kBankWaitingGraphics = 4,
    kBankTablesLoad = 5,
    kBankTablesInit = 6,
    kBankWaitingReady = 7,
    kBankActivating = 8,
    kBankLoaded = 9,
    kBankStopped = 10,
    kBankUnloadRequested = 11,
    kBankTablesDeinit = 12,
    kBankTablesDestroy = 13,
    kBankReleasingLists = 14,
    kBankReleasingMemory = 15,
    kBankFree = 16,
};

// Unload modes.
enum : uint32_t {
    kUnloadDirect = 0,
    kUnloadByParent = 1,
    kUnloadNone = 2,  // after a reset
};

inline constexpr size_t kBankPathCapacity = 512;
inline constexpr uint32_t kBankArenaBlockSize = 65520;

// A package entry of a bank: the bytes of the item an id names.
struct CPackageEntry {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

class CResourceBank : public CWeakRefAnchor {
  public:
    CResourceBank();
    ~CResourceBank();
    CResourceBank(const CResourceBank&) = delete;
    CResourceBank& operator=(const CResourceBank&) = delete;

    // State 16, nothing held, no request.
    void Reset();
    // Stores a request (the path is cut to 511 characters) and enters state 0; a bank of a cluster
    // enters itself in the owner's cluster record of its id.
    void Begin(const char* path, uint64_t id, IBankOwner* owner, bool waitsForUnloads);
    // Advances the state machine; only the bank the manager chose may start reading files.
    void Step(bool mayStartReading, uint64_t deadline);
    // Direct (0) or caused by the parent's unload (1).
    void RequestUnload(uint32_t mode);
    // A load request for this bank while it exists: an unload not yet under way is cancelled, one under
    // way is followed by a new load of the same request.
    void OnRequestAgain();
    bool IsUnloading() const { return state >= kBankUnloadRequested && state <= kBankReleasingMemory; }
    bool IsFree() const { return state == kBankFree; }
    // While files are read (states 0 to 4): the name of the current file without the banks folder,
    // else the file name of the path.
    const char* GetCurrentFileName() const;
    // Bit l set when the bank's language file of language l exists.
    uint32_t GetLanguageFileMask() const;

    // The parent: the owner's parent bank; none for a bank without owner.
    CResourceBank* Parent() const;
    // The bank's namespace in the render library: HashStringUpper64 of its path.
    uint64_t HashPath() const;

    // From the bank's arena, zeroed; null when the heap has no memory.
    void* ArenaAlloc(size_t bytes);
    // The arena itself, for objects whose builders allocate their own memory (valid while loaded).
    CArena& Arena() { return arena_; }
    CResourceTypeTable& Table(size_t index) { return *tables_[index]; }
    const CResourceTypeTable& Table(size_t index) const { return *tables_[index]; }
    BankKindList& KindList(size_t index) { return lists_[index]; }
    const BankKindList& KindList(size_t index) const { return lists_[index]; }
    const BankFileSlot& File(size_t row) const { return files_[row]; }

    // Every type table's states, last table first (banks in state 9, 11 or 12 only), and their restore
    // (banks in state 9 or 11): every table's first pass, then every table's second pass.
    void SaveTableStates(CChunkWriter* stream);
    void RestoreTableStates(CChunkWriter* stream);
    // The engine quits the current game: the tables' two passes, and the checkpoint reached.
    void QuitFirstPass();
    void QuitSecondPass();
    void OnCheckpoint(bool restarting);

    // Lookups through the bank and its ancestors. The first non-null object wins.
    static CResource* FindInTypeTables(const CResourceBank* bank, uint64_t id);
    static CResource* FindTypeObject(const CResourceBank* bank, size_t table, uint64_t id);
    static void* FindKindObject(const CResourceBank* bank, uint32_t kind, uint64_t id);
    // The "AudioStreamContainer" of the id, the bank first; null for id 0 or when none has it.
    static CResource* FindAudioStreamContainer(const CResourceBank* bank, uint64_t id);
    // The sound data (kind 1676) of the id, the bank first, with its size in bytes; null (size 0) for id 0
    // or when none lists it.
    static const void* FindSoundData(const CResourceBank* bank, uint64_t id, uint32_t* size);
    // The object of an id in the kind's list with the size it was read at (0 when the kind keeps no
    // sizes), the bank first; null when none lists it.
    static const void* FindSizedKindObject(const CResourceBank* bank, uint32_t kind, uint64_t id,
                                           uint32_t* size);
    // The package (a kind-1666 item: a bank container of named files) of an id: the first entry of that id
    // that holds data, the bank first, then its ancestors; false (the entry empty) when none does.
    static bool OpenPackageEntryById(uint64_t id, const CResourceBank* bank, CPackageEntry& entry);
    // The file name of the item of an id in the kind's list (BankKindList::ItemName), the bank first.
    static bool FindKindItemName(const CResourceBank* bank, uint32_t kind, uint64_t id, char* out,
                                 size_t capacity);
    // The first path-data entry of the family in the bank's interface settings, then in its ancestors'.
    static const PathDataEntry* FindDescriptorRecord(const CResourceBank* bank, int32_t family);

    uint64_t id = 0;
    IBankOwner* owner = nullptr;
    uint32_t state = kBankFree;
    int32_t step = 0;
    uint32_t unloadMode = kUnloadNone;
    char path[kBankPathCapacity] = {};
    const char* fileName = path;
    bool waitsForUnloads = false;
    bool abortRequested = false;
    bool reloadAfterUnload = false;
    bool mayUnloadNow = false;
    const uint8_t* versionRecord = nullptr;
    oxXMBNode mainTree;
    oxXMBNode fileInfoTree;
    int32_t resumeIndex = 0;
    uint32_t resumeValue = 0;
    // The interface settings, read with the main tree; bound and activated with the type tables.
    CBankUiSettings descriptor;
    // Records of this load that were refused (each said so in the log); the bank's own line counts them.
    uint32_t refusedRecords = 0;

    // Logs "Bank <path>: record <record> refused: <reason>" and counts the record.
    void RefuseRecord(const char* record, const char* reasonFormat, ...)
        __attribute__((format(printf, 3, 4)));

  private:
    // An unload came while the bank's files were still being read or listed: their work so far is
    // released without the type tables ever seeing it.
    void CancelLoading();
    void OpenNextFile();
    bool ReadBankFile(size_t row);
    bool ReadFileTrailer();
    bool LoadFileLists(uint64_t deadline);
    // True once every graphics object of the lists is loaded or has failed for good.
    bool GraphicsLoaded() const;
    // Refuses each graphics object whose load failed, by its entry's name.
    void RefuseFailedGraphics();
    // Runs a time-sliced table operation over the tables in list order (or reverse) from resumeIndex;
    // true once every table is done.
    template <class Run>
    bool RunTables(bool reverse, uint64_t deadline, Run run);
    void OnActivated();
    void ReleaseKindLists();
    void ReleaseMemory();
    void Release();
    bool CreateHeap();

    bool loadCancelled_ = false;        // the unload under way ends a load that never completed
    uint32_t restState_ = kBankLoaded;  // 9 or 10: where the bank rested before an unload request
    CDynAllocator* heap_ = nullptr;
    CArena arena_{nullptr, kBankArenaBlockSize};
    BankFileSlot files_[kBankFileCount];
    BankKindList lists_[kKindListCount];
    std::unique_ptr<CResourceTypeTable> tables_[kTypeTableCount];
    mutable char currentName_[kBankPathCapacity + 16] = {};
    std::vector<const void*> refusedGraphics_;  // graphics objects refused by this load
};
