/*
 * Drives one bank through its life as a state machine: repeated calls of Step read its files, fill
 * the kind lists, load and activate the type tables, and later undo that for the unload. Long
 * phases stop at a deadline and keep their place in resumeIndex and resumeValue, which the list
 * and table phases share; a phase that runs to its end leaves both at 0. RequestUnload and
 * OnRequestAgain set flags or the state and leave the teardown to Step. The Find functions search
 * a bank first and then its chain of parents.
 */
#include "game/resources/banks/resource_bank.h"
#include "game/objects/hashes.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "compat/sys/thread.h"
#include "engine/platform/debug.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/oxsys.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/config/game_config.h"
#include "game/core/debug/debug_draw.h"
#include "game/resources/banks/bank_helpers.h"
#include "game/resources/banks/bank_services.h"
#include "game/resources/banks/cluster_bank_manager.h"
#include "game/resources/readers/archive.h"

namespace {

using bank_helpers::DeadlinePassed;

// Container entry codes of the trailer.
struct TrailerCodes {
    uint32_t first, second;
};
constexpr TrailerCodes kVersionEntry = {667, 3666};
constexpr TrailerCodes kMainTreeEntry = {667, 4666};
constexpr TrailerCodes kFileInfoEntry = {668, 2666};
constexpr uint32_t kTrailerEntries = 3;

// Both codes have to match, since 667 alone stands for the version entry as well as the main tree.
bool Is(const oxBankEntryInfo& info, TrailerCodes codes) {
    return info.firstCode == codes.first && info.secondCode == codes.second;
}

// While the big-file manager has a head, bank names go without a folder; otherwise the configured
// path is put in front.
const char* BanksPrefix() {
    return g_BigFileManager.Head() ? "" : static_cast<const char*>(g_GameConfig.Banks.BanksPath);
}

}  // namespace

// The lists get their kinds and the tables are made once, here. Reset touches neither, so the same
// object can serve one bank after another.
CResourceBank::CResourceBank() {
    for (size_t i = 0; i < kKindListCount; ++i)
        lists_[i].kind = kKindCodes[i];
    for (size_t i = 0; i < kTypeTableCount; ++i)
        tables_[i] = MakeTypeTable(i);
    Reset();
}

CResourceBank::~CResourceBank() {
    if (IsFree()) return;
    // The program ends with the bank still held: its objects go without the engine's hooks (their other
    // holders give them back as the kind lists are released).
    if (state >= kBankLoaded && state <= kBankTablesDeinit) {
        // From kBankTablesDeinit on, Step has already deactivated the tables, so only the earlier
        // states do it here.
        if (state <= kBankUnloadRequested)
            for (size_t i = kTypeTableCount; i-- > 0;)
                tables_[i]->Deactivate(this);
        CloseAnchor(*this);
        // Resume value 0 and the largest possible deadline ask each table to do its whole phase in
        // one call.
        for (size_t i = kTypeTableCount; i-- > 0;)
            tables_[i]->Deinit(this, 0, UINT64_MAX);
    }
    for (size_t i = kTypeTableCount; i-- > 0;)
        tables_[i]->Destroy(this, 0, UINT64_MAX);
    ResetAnchoredRefs(*this);
    ReleaseKindLists();
    // ReleaseMemory begins the bank again when this flag is set, which must not happen to an
    // object being destroyed.
    reloadAfterUnload = false;
    ReleaseMemory();
}

// Makes the record free for the next Begin. It releases nothing: heap, file buffers and kind lists
// must be gone before it runs, which is why Release calls it last. The path and the id keep their
// old values until Begin overwrites them.
void CResourceBank::Reset() {
    OpenAnchor(*this);
    state = kBankFree;
    restState_ = kBankLoaded;
    unloadMode = kUnloadNone;
    owner = nullptr;
    step = 0;
    versionRecord = nullptr;
    waitsForUnloads = abortRequested = reloadAfterUnload = mayUnloadNow = false;
    mainTree = oxXMBNode();
    fileInfoTree = oxXMBNode();
    resumeIndex = 0;
    resumeValue = 0;
    refusedRecords = 0;
    loadCancelled_ = false;
    refusedGraphics_.clear();
    descriptor.Clear();
    descriptor.bank = nullptr;
    descriptor.id = 0;
    descriptor.name = "";
}

void CResourceBank::Begin(const char* bankPath, uint64_t bankId, IBankOwner* bankOwner, bool waits) {
    std::snprintf(path, sizeof(path), "%s", bankPath ? bankPath : "");
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    // Either separator counts and the later one wins: "a/b\c" gives the file name "c". A path
    // without separators is its own file name.
    const char* last = slash > backslash ? slash : backslash;
    fileName = last ? last + 1 : path;
    id = bankId;
    owner = bankOwner;
    waitsForUnloads = waits;
    state = kBankBegun;
    if (!owner) return;
    int32_t index = owner->FindClusterIndex(id);
    // A bank whose id is not among the owner's clusters still loads, but no cluster slot points to
    // it.
    if (index == -1) return;
    owner->SetClusterBank(index, this);
    // Release makes the matching OnBankDetached call under the same streaming state, before it
    // empties the cluster slot.
    if (owner->StreamingState() == 2) owner->OnBankAttached();
}

CResourceBank* CResourceBank::Parent() const {
    return owner ? owner->ParentBank() : nullptr;
}

uint64_t CResourceBank::HashPath() const {
    return HashString(path);
}

// Zero-filled memory that lives until ReleaseMemory. The result is null without a heap, for 0
// bytes, for a size beyond 32 bits or when the arena is out of memory, so callers have to test it.
void* CResourceBank::ArenaAlloc(size_t bytes) {
    if (!heap_ || bytes == 0 || bytes > UINT32_MAX) return nullptr;
    void* block = arena_.Alloc(static_cast<uint32_t>(bytes));
    if (block) std::memset(block, 0, bytes);
    return block;
}

bool CResourceBank::CreateHeap() {
    CAllocatorParams params;  // the bank heap's creation record: (2, 0, 1, 1, 0, 0, 0)
    params.kind = 2;
    params.initialSize = 0;
    params.smallBlocks = true;
    params.perGranuleCommit = true;
    params.externalHeaders = false;
    heap_ = g_MemoryLib.IsInitialised() ? g_MemoryLib.CreateAllocator(fileName, params) : nullptr;
    // The arena is set up even when no heap was made; ArenaAlloc then returns null because it
    // tests heap_ first.
    arena_ = CArena(heap_, kBankArenaBlockSize);
    return heap_ != nullptr;
}

// In the loop, `continue` goes straight on to the next state within the same call, while `return`
// gives control back until the next call. A state that has to wait returns without changing
// `state`, so the same case runs again.
void CResourceBank::Step(bool mayStartReading, uint64_t deadline) {
    CBankServices& services = BankServices();
    for (;;) {
        switch (state) {
            case kBankBegun:
                CreateHeap();
                if (!owner) services.RefreshLanguageMask();
                state = kBankWaiting;
                continue;
            case kBankWaiting: {
                CResourceBank* parent = Parent();
                // A child must not start on a parent that is going away. Nothing has been read
                // yet, so RequestUnload sends the bank straight to kBankReleasingMemory.
                if (parent && parent->IsUnloading()) {
                    RequestUnload(kUnloadByParent);
                    return;
                }
                if (!mayStartReading) return;
                if (parent) services.SetBankParent(HashPath(), parent->HashPath());
                OpenNextFile();
                return;
            }
            case kBankReading: {
                BankFileSlot& slot = files_[step];
                // An abort is looked at only after the read has ended and FinishRead has run, so
                // the buffer is not released while a read may still be writing to it.
                if (slot.buffer && slot.PollRead()) return;
                slot.FinishRead();
                if (abortRequested) {
                    CancelLoading();
                    return;
                }
                if (!slot.OpenDocument() || !ReadFileTrailer()) {
                    g_oxBank.Error("Bank %s stopped: %s is no valid bank file of this version\n", path,
                                   GetCurrentFileName());
                    state = kBankStopped;
                    return;
                }
                state = kBankFillingLists;
                if (DeadlinePassed(deadline)) return;
                continue;
            }
            case kBankFillingLists:
                // The lists filled so far are released with the bank; the records not yet read stay empty.
                if (abortRequested) {
                    CancelLoading();
                    return;
                }
                // False means the deadline or an abort stopped the work. The state stays, and the
                // next call either cancels or resumes at the saved record.
                if (!LoadFileLists(deadline)) return;
                state = kBankWaitingGraphics;
                continue;
            case kBankWaitingGraphics:
                // An unload (a quit) does not wait for the graphics: their loads are dropped with them.
                if (abortRequested) {
                    CancelLoading();
                    return;
                }
                if (!GraphicsLoaded()) return;
                // The order matters: the refusal takes record names from this file's document,
                // which the early release below would take away. The data trees outlive that
                // release because ReadFileTrailer copied them into the arena.
                RefuseFailedGraphics();
                if (kBankFiles[step].flags & kBankFileReleaseEarly) files_[step].Release(heap_);
                ++step;
                OpenNextFile();
                return;
            // From here on abortRequested is no longer tested in Step. The bank finishes loading
            // and activates, and OnActivated then passes the unload request on.
            case kBankTablesLoad:
                if (!RunTables(false, deadline,
                               [this](CResourceTypeTable& table, int32_t resume, uint64_t d) {
                                   return table.Load(this, mainTree, resume, d);
                               }))
                    return;
                // Reached once, after the last table has loaded, because an unfinished RunTables
                // returns above.
                RunListPostLoad(*this);
                state = kBankTablesInit;
                if (DeadlinePassed(deadline)) return;
                continue;
            case kBankTablesInit:
                if (!RunTables(false, deadline,
                               [this](CResourceTypeTable& table, int32_t resume, uint64_t d) {
                                   return table.Init(this, resume, d);
                               }))
                    return;
                state = kBankWaitingReady;
                continue;
            case kBankWaitingReady:
                for (const auto& table : tables_)
                    if (table->waitReady && !table->AllReady()) return;
                state = kBankActivating;
                return;
            case kBankActivating:
                if (descriptor.bank) {
                    descriptor.Bind();
                    descriptor.Activate();
                }
                for (const auto& table : tables_)
                    table->Activate(this);
                OnActivated();
                return;
            case kBankUnloadRequested:
                // Until the flag is set nothing has been taken down, and OnRequestAgain can still
                // bring the bank back to rest.
                if (!mayUnloadNow) return;
                // The state is saved before the descriptor and the tables are deactivated; a
                // quitting program does not save it.
                if (!services.IsQuitting()) services.SaveBankState(this);
                services.OnBankUnloading(this);
                if (descriptor.bank) {
                    descriptor.Deactivate();
                    descriptor.Unbind();
                }
                for (size_t i = kTypeTableCount; i-- > 0;)
                    tables_[i]->Deactivate(this);
                // A script or a behaviour still running while the tables go may look an object of this bank
                // up again: the closed bank gives it the empty reference.
                CloseAnchor(*this);
                state = kBankTablesDeinit;
                return;
            case kBankTablesDeinit:
                if (!RunTables(true, deadline, [this](CResourceTypeTable& table, int32_t resume, uint64_t d) {
                        return table.Deinit(this, resume, d);
                    }))
                    return;
                services.OnBankUnloaded(this);
                state = kBankTablesDestroy;
                if (DeadlinePassed(deadline)) return;
                continue;
            // A separate pass, so that every table has finished Deinit before the first one
            // destroys its objects.
            case kBankTablesDestroy:
                if (!RunTables(true, deadline, [this](CResourceTypeTable& table, int32_t resume, uint64_t d) {
                        return table.Destroy(this, resume, d);
                    }))
                    return;
                state = kBankReleasingLists;
                if (DeadlinePassed(deadline)) return;
                continue;
            case kBankReleasingLists:
                ReleaseKindLists();
                state = kBankReleasingMemory;
                return;
            // Memory goes after the kind lists, because their objects may lie inside the file
            // buffers, as the physics items do.
            case kBankReleasingMemory:
                ReleaseMemory();
                return;
            default:  // loaded, stopped, free
                return;
        }
    }
}

// Runs one phase over all tables and returns true once the last is done. `run` returns a negative
// number when its table is finished, otherwise the value to resume it with. If the fourth table
// returns 40, resumeIndex stays 3 and resumeValue becomes 40, and the next call hands 40 to that
// same table.
template <class Run>
bool CResourceBank::RunTables(bool reverse, uint64_t deadline, Run run) {
    while (resumeIndex < static_cast<int32_t>(kTypeTableCount)) {
        // resumeIndex counts finished tables in both directions; in reverse, 0 stands for the last
        // table and 1 for the one before it.
        size_t index = reverse ? kTypeTableCount - 1 - static_cast<size_t>(resumeIndex)
                               : static_cast<size_t>(resumeIndex);
        CResourceTypeTable& table = *tables_[index];
        // Taken before the run, since a phase may empty the table; the count afterwards covers a
        // phase that fills it.
        bool hadObjects = table.Count() > 0;
        int32_t resume = run(table, static_cast<int32_t>(resumeValue), deadline);
        if (resume >= 0) {
            resumeValue = static_cast<uint32_t>(resume);
            return false;
        }
        resumeValue = 0;
        ++resumeIndex;
        if (reverse && hadObjects && TestBankUnloadDelayMs()) compat::SleepMs(TestBankUnloadDelayMs());
        // A table without objects did no work: it never costs a frame.
        bool worked = hadObjects || table.Count() > 0;
        // After the last table the deadline is not tested, so the phase can end here and Step
        // decides whether to go on.
        if (worked && resumeIndex < static_cast<int32_t>(kTypeTableCount) && DeadlinePassed(deadline))
            return false;
    }
    resumeIndex = 0;
    return true;
}

// For use before the table phases only: it jumps straight to the kind lists, skipping Deactivate,
// Deinit and Destroy. loadCancelled_ selects the message ReleaseMemory prints.
void CResourceBank::CancelLoading() {
    loadCancelled_ = true;
    state = kBankReleasingLists;
}

// Starts the read of the next file from `step` on. Optional files that are absent leave no buffer
// and are passed over; once no row is left, the table phases begin.
void CResourceBank::OpenNextFile() {
    if (abortRequested) {
        CancelLoading();
        return;
    }
    for (; step < static_cast<int32_t>(kBankFileCount); ++step) {
        if (!ReadBankFile(static_cast<size_t>(step))) {
            state = kBankStopped;
            return;
        }
        if (files_[step].buffer) {
            // Emptied for each file, or a file without a file-info tree would have the previous
            // file's lists filled again. mainTree is kept, because the tables load from it after
            // all files are read.
            fileInfoTree = oxXMBNode();
            state = kBankReading;
            return;
        }
    }
    step = 0;
    state = kBankTablesLoad;
}

// Returns true when the read has started or when the file may be missing. The caller tells the two
// apart by the slot's buffer.
bool CResourceBank::ReadBankFile(size_t row) {
    const bool compressed = g_GameConfig.Banks.CompressedBanks;
    char name[kBankPathCapacity * 2];
    // Stays kAbsent when the name cannot be formatted: an optional file is then skipped and a
    // required one fails, with the bank's path in the message.
    BankReadStart result = BankReadStart::kAbsent;
    if (FormatBankFileName(name, sizeof(name), BanksPrefix(), path, row, BankServices().SpokenLanguageIndex(),
                           compressed))
        result = files_[row].StartRead(name, heap_, g_ClusterBankManager.Codec(), compressed);
    else
        std::snprintf(name, sizeof(name), "%s", path);
    bool ok = result == BankReadStart::kStarted ||
              ((result == BankReadStart::kAbsent || result == BankReadStart::kFolder) &&
               (kBankFiles[row].flags & kBankFileOptional));
    // ReleaseMemory leaves out ForgetDocument for a slot marked here.
    files_[row].failed = !ok;
    // An optional file may be absent, but a bank without its graphics file has none of the models,
    // textures and lights its entities name: say so, or the loss shows only as instances never made.
    if (ok && result == BankReadStart::kAbsent && std::strcmp(kBankFiles[row].shortName, "gfx") == 0)
        g_oxBank.Message("Bank %s: graphics file %s is missing\n", path, name);
    if (!ok) {
        char text[sizeof(name) + 64];
        std::snprintf(text, sizeof(text), "BANK LOADING FAILURE: %s (%s)", name, BankReadFailureText(result));
        g_oxBank.Error("%s\n", text);
        AddTimedText(0, text, 5.0f, kDebugPalette[kDebugRed]);
    }
    return ok;
}

bool CResourceBank::ReadFileTrailer() {
    const oxBankDocument& document = files_[step].document;
    const uint32_t count = BankEntryCount(document);
    if (count < kTrailerEntries) return false;
    const bool copy = kBankFiles[step].flags & kBankFileReleaseEarly;
    // The trailer is the last three entries, but a writer may have put records after it (a tool appending
    // its textures): then the look goes on towards the first entry until the file-info tree is found, and
    // takes the main tree from the two entries before it, so that the file's kind lists are not silently
    // left empty. The version record is checked where the trailer puts it, among the last three. Each kind
    // of trailer entry counts once (the last of its kind); they are then handled in file order, the
    // version record first.
    constexpr TrailerCodes kKinds[] = {kVersionEntry, kMainTreeEntry, kFileInfoEntry};
    int64_t found[3] = {-1, -1, -1};
    for (uint32_t i = count; i-- > 0;) {
        const bool inTrailer = i >= count - kTrailerEntries;
        // With 10 entries the last three are 7 to 9. If the file-info tree turns up at 5, entries
        // 4 and 3 are still examined and the search ends at 2, since 2 + 3 <= 5. If it is entry 9,
        // the search ends at 6, right after the trailer.
        if (!inTrailer && found[2] >= 0 && i + kTrailerEntries <= static_cast<uint32_t>(found[2])) break;
        oxBankEntryInfo info;
        EntryInfoInit(&info);
        if (BankGetEntryInfo(document, static_cast<int32_t>(i), &info) != kBankOk) return false;
        for (size_t k = inTrailer ? 0 : 1; k < 3; ++k)
            if (Is(info, kKinds[k]) && found[k] < 0) found[k] = i;
    }
    // Sorting loses which position belongs to which kind, so the loop below reads each entry again
    // and tests its codes. Kinds not found are still -1, come first and are skipped.
    std::sort(std::begin(found), std::end(found));
    for (int64_t index : found) {
        if (index < 0) continue;
        oxBankEntryInfo info;
        EntryInfoInit(&info);
        if (BankGetEntryInfo(document, static_cast<int32_t>(index), &info) != kBankOk) return false;
        // The bank owns the file's buffer: trees are adopted in place (or in the arena for a buffer that
        // goes early).
        auto* data = const_cast<uint8_t*>(info.data);
        if (Is(info, kVersionEntry)) {
            if (!CheckBankVersion(data, info.size, &id)) return false;
            versionRecord = data;
            continue;
        }
        const bool mainEntry = Is(info, kMainTreeEntry);
        // A file that is released early would take its trees along, so they are copied into the
        // arena, which lasts until the bank's memory is released.
        if (copy && data) {
            auto* copied = static_cast<uint8_t*>(ArenaAlloc(info.size));
            if (!copied) return false;
            std::memcpy(copied, data, info.size);
            data = copied;
        }
        oxXMBNode root = oxXMBNode::InitFromBuffer(data, info.size);
        if (mainEntry) {
            // When several files carry a main tree, the last one read is the one the tables load
            // from.
            mainTree = root;
            descriptor.Load(this, mainTree);
        } else {
            if (!root.HasValue()) return false;  // the Empty node: no data tree
            fileInfoTree = root;
        }
    }
    return true;
}

// Fills the kind lists named by the current file and returns true when all its records are done. A
// file without the array counts as having none. On a stop, resumeIndex names the record to go on
// with and resumeValue the place inside its list, 0 for its start.
bool CResourceBank::LoadFileLists(uint64_t deadline) {
    oxXMBNode records = fileInfoTree.GetChildByName("___CmdSaveFileInfoArray");
    const int32_t count = records.IsArray() ? records.GetArraySize() : 0;
    const KindLoadContext context{*this, files_[step].document,
                                  (kBankFiles[step].flags & kBankFileReleaseEarly) != 0, HashPath()};
    for (int32_t index = resumeIndex; index < count; ++index) {
        oxXMBNode record = records.GetArrayItem(index);
        const auto kind = static_cast<uint32_t>(XmbReadInt(record, "SubType", kNoKind));
        int32_t list = KindListIndex(kind);
        // A list is filled once: filling it again would lose what the first filling made.
        if (list >= 0 && resumeValue == 0 && lists_[list].bank) {
            g_oxBank.Error("Bank %s: kind %u listed twice: the second list is ignored\n", path, kind);
            list = -1;
        }
        // A record whose kind has no list is passed over without an error.
        if (list >= 0) {
            int32_t resume =
                LoadKindList(lists_[list], context, record, static_cast<int32_t>(resumeValue), deadline);
            if (resume >= 0) {
                resumeIndex = index;
                resumeValue = static_cast<uint32_t>(resume);
                return false;
            }
        }
        resumeValue = 0;
        // Stopping after record 2 of 5 saves index 3 with value 0. After the last record there is
        // no stop, so the function can report the file as done; Step looks at the abort and the
        // deadline itself.
        if (index + 1 < count && (abortRequested || DeadlinePassed(deadline))) {
            resumeIndex = index + 1;
            return false;
        }
    }
    resumeIndex = 0;
    resumeValue = 0;
    return true;
}

namespace {
// The order counts for RefuseFailedGraphics: an object that stands in two lists is reported under
// the kind that comes first here.
constexpr uint32_t kGraphicsKinds[] = {1671u, 1670u, 1669u, 1672u, 1667u, 1668u};
}  // namespace

// A failed load counts as finished, or one broken item would hold the bank in kBankWaitingGraphics
// for good. Empty object slots are skipped.
bool CResourceBank::GraphicsLoaded() const {
    CBankServices& services = BankServices();
    for (uint32_t kind : kGraphicsKinds) {
        const BankKindList& list = lists_[KindListIndex(kind)];
        const bool model = kind == 1667 || kind == 1668;
        for (uint32_t i = 0; i < list.objectCount; ++i) {
            void* object = list.objects[i];
            if (object && !services.IsGraphicsLoaded(object, model) && !services.GraphicsLoadFailed(object))
                return false;
        }
    }
    return true;
}

void CResourceBank::RefuseFailedGraphics() {
    CBankServices& services = BankServices();
    // An object may stand in several lists (its own kind's and the named one), and the lists stay for the
    // bank's next files: it is refused once, by the first list, which names it best, while the file that
    // made it is the one at hand.
    std::vector<const void*>& refused = refusedGraphics_;
    for (uint32_t kind : kGraphicsKinds) {
        const BankKindList& list = lists_[KindListIndex(kind)];
        for (uint32_t i = 0; i < list.objectCount; ++i) {
            const void* object = list.objects[i];
            if (!object || !services.GraphicsLoadFailed(list.objects[i])) continue;
            if (std::find(refused.begin(), refused.end(), object) != refused.end()) continue;
            refused.push_back(object);
            oxBankEntryInfo info;
            EntryInfoInitWithNames(&info);
            char record[sizeof(info.name) + 32];
            // Only the first indexCount objects have an entry in the file to take a name from. The
            // others, and entries without a name, are reported by position, such as "3 of kind
            // 1671".
            if (i < list.indexCount &&
                BankGetEntryInfo(files_[step].document, static_cast<int32_t>(list.FileIndex(i)), &info) ==
                    kBankOk &&
                info.name[0])
                std::snprintf(record, sizeof(record), "%s", info.name);
            else
                std::snprintf(record, sizeof(record), "%u of kind %u", i, kind);
            RefuseRecord(record, "its graphics did not load (the render log says why)");
        }
    }
}

// Takes a printf format, and a reason longer than 511 characters is cut. Each call raises
// refusedRecords, which makes OnActivated report the loaded bank as an error with that count.
void CResourceBank::RefuseRecord(const char* record, const char* reasonFormat, ...) {
    char reason[512];
    va_list args;
    va_start(args, reasonFormat);
    std::vsnprintf(reason, sizeof(reason), reasonFormat, args);
    va_end(args);
    ++refusedRecords;
    g_oxBank.Error("Bank %s: record %s refused: %s\n", path, record, reason);
}

void CResourceBank::OnActivated() {
    CBankServices& services = BankServices();
    services.OnBankLoaded(this);
    // Set before the restore, because RestoreTableStates does nothing in the states that come
    // before kBankLoaded.
    state = kBankLoaded;
    services.RestoreBankState(this);
    // The tables are already active in this case, so a stopped bank also goes through the full
    // unload when asked.
    if (!descriptor.bank) state = kBankStopped;
    if (state == kBankLoaded && refusedRecords == 0)
        g_oxBank.Message("Bank %s loaded (id 0x%016llX)\n", path, static_cast<unsigned long long>(id));
    else if (state == kBankLoaded)
        g_oxBank.Error("Bank %s loaded (id 0x%016llX), %u record%s refused\n", path,
                       static_cast<unsigned long long>(id), refusedRecords, refusedRecords == 1 ? "" : "s");
    else
        g_oxBank.Error("Bank %s incomplete: no bank file described it\n", path);
    // An unload requested during the table phases was only noted; it is handed to the manager now,
    // with the mode it was asked with.
    if (abortRequested) g_ClusterBankManager.ProcessBankTree(this, unloadMode);
}

// Asks for the unload and returns without waiting for it. How far the bank has come decides
// whether it can go at once, has to reach a point where the abort is handled, or starts the
// regular teardown.
void CResourceBank::RequestUnload(uint32_t mode) {
    unloadMode = mode;
    // The latest request wins: an unload withdraws a reload asked for earlier.
    reloadAfterUnload = false;
    switch (state) {
        case kBankBegun:
        case kBankWaiting:
            // No file has been read in these two states, so there are no lists or tables to
            // release.
            loadCancelled_ = true;
            state = kBankReleasingMemory;
            break;
        case kBankReading:
            abortRequested = true;
            g_ClusterBankManager.FlushFileQueuesOnce();
            break;
        case kBankFillingLists:
        case kBankWaitingGraphics:
        case kBankTablesLoad:
        case kBankTablesInit:
        case kBankWaitingReady:
        case kBankActivating:
            abortRequested = true;
            break;
        case kBankLoaded:
        case kBankStopped:
            // Remembered so that OnRequestAgain can put a loaded bank back to loaded and a stopped
            // one back to stopped.
            restState_ = state;
            state = kBankUnloadRequested;
            break;
        // A bank already on its way out just takes the new mode.
        default:
            break;
    }
}

void CResourceBank::OnRequestAgain() {
    if (!IsUnloading()) return;
    CResourceBank* parent = Parent();
    // While the parent is still unloading, a bank begun again would meet the same test in
    // kBankWaiting and be unloaded once more.
    if (unloadMode == kUnloadByParent && parent && parent->IsUnloading()) return;
    // The teardown has not started while mayUnloadNow is unset. Later it cannot be undone, so it
    // runs to its end and ReleaseMemory begins the bank anew.
    if (state == kBankUnloadRequested && !mayUnloadNow)
        state = restState_;  // the unload is cancelled: the bank rests where it rested before
    else
        reloadAfterUnload = true;
}

void CResourceBank::ReleaseKindLists() {
    // The services are told first, while the objects of the lists still exist.
    BankServices().OnBankDiscarding(this);
    for (uint32_t kind : kKindReleaseOrder)
        ReleaseKindList(lists_[KindListIndex(kind)]);
}

// Ends the bank's life and, when a reload was asked for, begins it again with the same path, id,
// owner and wait flag.
void CResourceBank::ReleaseMemory() {
    if (loadCancelled_)
        g_oxBank.Message("Bank %s: loading cancelled\n", path);
    else
        g_oxBank.Message("Bank %s unloaded\n", path);
    arena_.Release();
    for (BankFileSlot& slot : files_)
        if (!slot.failed) slot.ForgetDocument();
    // Everything Begin needs is copied before Release, whose Reset clears the owner and both
    // flags. The path needs a buffer of its own because Begin prints its argument into `path`, and
    // source and target must not overlap.
    const bool reload = reloadAfterUnload;
    char savedPath[kBankPathCapacity];
    std::memcpy(savedPath, path, sizeof(savedPath));
    const uint64_t savedId = id;
    IBankOwner* savedOwner = owner;
    const bool savedWaits = waitsForUnloads;
    Release();
    if (reload) Begin(savedPath, savedId, savedOwner, savedWaits);
}

void CResourceBank::Release() {
    if (owner) {
        // The owner lets go first: the cluster slot must stop pointing here before the buffers and
        // the heap are gone.
        int32_t index = owner->FindClusterIndex(id);
        if (index != -1) {
            if (owner->StreamingState() == 2) owner->OnBankDetached();
            owner->SetClusterBank(index, nullptr);
        }
    }
    // The file buffers are released through heap_, so this has to come before the heap is
    // destroyed. The services hear of each buffer while it still exists.
    for (size_t row = kBankFileCount; row-- > 0;) {
        if (files_[row].buffer) BankServices().OnBankFileReleasing(files_[row].buffer, files_[row].size);
        files_[row].Release(heap_);
    }
    if (heap_) g_MemoryLib.DestroyAllocator(heap_);
    heap_ = nullptr;
    arena_ = CArena(nullptr, kBankArenaBlockSize);
    Reset();
}

// The result may point into currentName_, which the next call overwrites, so a caller that keeps
// the name has to copy it. Past the file states there is no current file, and the bank's own file
// name is returned.
const char* CResourceBank::GetCurrentFileName() const {
    if (state > kBankWaitingGraphics) return fileName;
    if (!FormatBankFileName(currentName_, sizeof(currentName_), "", fileName, static_cast<size_t>(step),
                            BankServices().SpokenLanguageIndex(), false))
        return fileName;
    return currentName_;
}

// Bit n is set when at least one per-language file exists for language n: files for languages 0
// and 2 give 5. It tests the files themselves and does not depend on the bank being loaded.
uint32_t CResourceBank::GetLanguageFileMask() const {
    uint32_t mask = 0;
    char name[kBankPathCapacity * 2];
    for (size_t row = 0; row < kBankFileCount; ++row) {
        if (!(kBankFiles[row].flags & kBankFilePerLanguage)) continue;
        for (int32_t language = 0; language < kLanguageCount; ++language)
            if (FormatBankFileName(name, sizeof(name), BanksPrefix(), path, row, language,
                                   g_GameConfig.Banks.CompressedBanks) &&
                BankFileExists(name))
                mask |= 1u << language;
    }
    return mask;
}

// Saving is still allowed while the tables are being deinitialised, restoring is not. Outside the
// listed states the call does nothing and writes nothing to the stream.
void CResourceBank::SaveTableStates(CChunkWriter* stream) {
    if (state != kBankLoaded && state != kBankUnloadRequested && state != kBankTablesDeinit) return;
    for (size_t i = kTypeTableCount; i-- > 0;)
        tables_[i]->SaveStates(stream);
}

void CResourceBank::RestoreTableStates(CChunkWriter* stream) {
    if (state != kBankLoaded && state != kBankUnloadRequested) return;
    for (const auto& table : tables_)
        table->RestoreStates(stream);
    // A second loop, so that every table has its states back before the first PostRestoreStates
    // runs.
    for (const auto& table : tables_)
        table->PostRestoreStates(stream);
}

void CResourceBank::QuitFirstPass() {
    for (const auto& table : tables_)
        table->QuitFirstPass();
}

void CResourceBank::QuitSecondPass() {
    for (const auto& table : tables_)
        table->QuitSecondPass();
}

void CResourceBank::OnCheckpoint(bool restarting) {
    for (const auto& table : tables_)
        table->OnCheckpoint(restarting);
}

// The nearest bank wins: a key present in both a child and its parent gives the child's object.
// Within one bank the tables are asked in their fixed order. A null bank gives null.
CResource* CResourceBank::FindInTypeTables(const CResourceBank* bank, uint64_t key) {
    for (; bank; bank = bank->Parent())
        for (const auto& table : bank->tables_)
            if (CResource* object = table->Find(key)) return object;
    return nullptr;
}

// Same search, limited to one table; `table` is used as an index unchecked and must be below
// kTypeTableCount.
CResource* CResourceBank::FindTypeObject(const CResourceBank* bank, size_t table, uint64_t key) {
    for (; bank; bank = bank->Parent())
        if (CResource* object = bank->tables_[table]->Find(key)) return object;
    return nullptr;
}

CResource* CResourceBank::FindAudioStreamContainer(const CResourceBank* bank, uint64_t id) {
    static constexpr size_t kContainers = size_t(TypeTableIndex("AudioStreamContainer"));
    // Id 0 means no container, so it is answered without a search.
    return id == 0 ? nullptr : FindTypeObject(bank, kContainers, id);
}

// `size` must not be null. It is cleared again after a search without a hit, so a miss leaves 0
// whatever the lists wrote on the way.
const void* CResourceBank::FindSoundData(const CResourceBank* bank, uint64_t id, uint32_t* size) {
    *size = 0;
    const int32_t list = KindListIndex(1676);
    if (id == 0 || list < 0) return nullptr;
    for (; bank; bank = bank->Parent())
        if (const void* object = bank->lists_[list].FindSized(id, size)) return object;
    *size = 0;
    return nullptr;
}

// Works like FindSoundData, for a kind chosen by the caller; a kind without a list gives null and
// size 0.
const void* CResourceBank::FindSizedKindObject(const CResourceBank* bank, uint32_t kind, uint64_t id,
                                               uint32_t* size) {
    *size = 0;
    const int32_t list = KindListIndex(kind);
    if (id == 0 || list < 0) return nullptr;
    for (; bank; bank = bank->Parent())
        if (const void* object = bank->lists_[list].FindSized(id, size)) return object;
    *size = 0;
    return nullptr;
}

bool CResourceBank::OpenPackageEntryById(uint64_t id, const CResourceBank* bank, CPackageEntry& entry) {
    uint32_t size = 0;
    const void* data = FindSizedKindObject(bank, 1666, id, &size);
    // An item of size 0 counts as not found, so data and size are either both set or both empty.
    entry.data = data && size > 0 ? static_cast<const uint8_t*>(data) : nullptr;
    entry.size = entry.data ? size : 0;
    return entry.data != nullptr;
}

// Unlike the sized lookups, it does not treat key 0 as "none" but passes it on to the lists.
void* CResourceBank::FindKindObject(const CResourceBank* bank, uint32_t kind, uint64_t key) {
    int32_t list = KindListIndex(kind);
    if (list < 0) return nullptr;
    for (; bank; bank = bank->Parent())
        if (void* object = bank->lists_[list].Find(key)) return object;
    return nullptr;
}

bool CResourceBank::FindKindItemName(const CResourceBank* bank, uint32_t kind, uint64_t key, char* out,
                                     size_t capacity) {
    // Emptied before the kind is checked, so a caller that ignores the result reads an empty name
    // when the kind has no list.
    if (out && capacity) out[0] = 0;
    const int32_t list = KindListIndex(kind);
    if (list < 0) return false;
    for (; bank; bank = bank->Parent())
        if (bank->lists_[list].ItemName(key, out, capacity)) return true;
    return false;
}

// Returns the first record of the family in the nearest bank that has one. The pointer leads into
// that bank's descriptor, which Reset clears, so it must not be kept beyond the bank's unload.
const PathDataEntry* CResourceBank::FindDescriptorRecord(const CResourceBank* bank, int32_t family) {
    for (; bank; bank = bank->Parent())
        for (int32_t i = 0; i < bank->descriptor.pathDataCount; ++i)
            if (bank->descriptor.pathData[i].family == family) return &bank->descriptor.pathData[i];
    return nullptr;
}
