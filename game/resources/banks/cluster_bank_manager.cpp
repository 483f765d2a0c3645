/*
 * Runs a fixed pool of banks from load request to release. A request takes the first position
 * behind the active ones in order_; Update then picks at most one bank to start reading, steps the
 * active banks against one shared deadline and finally packs the array. Unload requests run down a
 * bank's tree, but a parent gets leave to unload only when no child bank is left. Init has to come
 * before any request, since without it there is no position to hand out.
 */
#include "game/resources/banks/cluster_bank_manager.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>

#include "engine/platform/file/devicemanager.h"
#include "engine/platform/file/filedevice.h"
#include "engine/platform/file/filelib.h"
#include "engine/platform/memory/memalloc.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/oxsys.h"
#include "game/ai/manager/ai_manager.h"
#include "game/core/config/game_config.h"
#include "game/resources/banks/bank_services.h"
#include "game/resources/banks/kind_list.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/readers/archive.h"
#include "game/resources/readers/compressed_file.h"

CClusterBankManager g_ClusterBankManager;

namespace {

// One busy device is enough. Before the file library is initialised the answer is false, so a wait
// for the queues ends instead of lasting forever.
bool FileQueuesBusy() {
    if (!g_oxFile.IsInitialised()) return false;
    for (oxFileDevice* device = oxFileDeviceManager::FirstDevice(); device; device = device->next)
        if (device->IsBusy()) return true;
    return false;
}

// An unload request alone does not end the rest: such a bank still takes part in checkpoints and
// the quit passes, although IsIdle already counts it as busy.
bool Resting(const CResourceBank& bank) {
    return bank.state == kBankLoaded || bank.state == kBankStopped || bank.state == kBankUnloadRequested;
}

// Both ends are included. The test relies on the numeric order of the states, so a state inserted
// between two others joins every range that spans it.
bool InStates(const CResourceBank& bank, uint32_t first, uint32_t last) {
    return bank.state >= first && bank.state <= last;
}

}  // namespace

CClusterBankManager::CClusterBankManager() : CManager(kManagerId, "g_ClusterBankManager", true) {}

CClusterBankManager::~CClusterBankManager() {
    Term();
}

// Free banks stay in the active part until CompactBanks runs, so a test that must not see them has
// to check IsFree itself.
template <class Test>
bool CClusterBankManager::AnyActive(Test test) const {
    for (int32_t i = 0; i < activeCount_; ++i)
        if (test(*order_[i])) return true;
    return false;
}

namespace {

// A bank time slice that is no time (negative, or not a number) is refused for its default.
void CheckTimeSlice(float& seconds, float fallback, const char* key) {
    // NaN fails every comparison, so this single test lets through only zero and positive values.
    // Zero is kept and gives a deadline of the present tick.
    if (seconds >= 0.0f) return;
    OX_LOG_AT(g_oxBank, kLogWarning, "[System] %s %g is not a time in seconds: %g is used", key,
              double(seconds), double(fallback));
    seconds = fallback;
}

// The deadline a slice of that many seconds gives from now; the latest one for slices beyond the clock.
uint64_t DeadlineAfter(double seconds) {
    const uint64_t now = TimerReadTicks();
    const double ticks = seconds * static_cast<double>(TimerFrequency());
    // The comparison is negated so that NaN also ends in the latest deadline, and its limit keeps
    // the sum below from wrapping. For example, 0.002 s at 1,000,000 ticks per second gives now +
    // 2000.
    if (!(ticks < static_cast<double>(UINT64_MAX - now))) return UINT64_MAX;
    return now + static_cast<uint64_t>(ticks > 0.0 ? ticks : 0.0);
}

}  // namespace

namespace {

// The test-only slow loader (see SetTestBankDelays): milliseconds from the environment, capped at 10 s.
uint32_t TestDelayFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    // The whole text must be a number: "50ms" leaves end at the "m" and is refused. "-1" is
    // refused too, because strtoul turns it into a huge unsigned value.
    if (*end != '\0' || value > 10000) {
        g_oxBank.Error("%s=%s is no delay of 0 to 10000 ms: ignored\n", name, text);
        return 0;
    }
    g_oxBank.Message("%s: the banks are slowed by %lu ms for a test\n", name, value);
    return static_cast<uint32_t>(value);
}

}  // namespace

bool CClusterBankManager::Init() {
    // A repeated Init starts from an empty manager, so the banks and codec of an earlier one are
    // not leaked.
    Term();
    SetTestBankDelays(TestDelayFromEnvironment("ZORVA_TEST_BANK_LOAD_DELAY_MS"),
                      TestDelayFromEnvironment("ZORVA_TEST_BANK_UNLOAD_DELAY_MS"));
    const CGameConfig::SSystem defaults;
    CGameConfig::SSystem& system = g_GameConfig.System;
    CheckTimeSlice(system.BankTimeSliceInGameAllowedTime, defaults.BankTimeSliceInGameAllowedTime,
                   "BankTimeSliceInGameAllowedTime");
    CheckTimeSlice(system.BankTimeSliceOutOfGameAllowedTime, defaults.BankTimeSliceOutOfGameAllowedTime,
                   "BankTimeSliceOutOfGameAllowedTime");
    // A negative setting counts as 0. With no banks Init can still succeed, but every request for
    // a new bank is then refused as over capacity.
    const int32_t capacity = std::max(g_GameConfig.System.MaxClusterBanks, 0);
    if (capacity > 0) {
        banks_ = static_cast<CResourceBank*>(MemAlloc(sizeof(CResourceBank) * static_cast<size_t>(capacity)));
        order_ =
            static_cast<CResourceBank**>(MemAlloc(sizeof(CResourceBank*) * static_cast<size_t>(capacity)));
        if (!banks_ || !order_) {
            g_oxBank.Error("g_ClusterBankManager: no memory for %d banks\n", capacity);
            Term();
            return false;
        }
        for (int32_t i = 0; i < capacity; ++i)
            order_[i] = new (banks_ + i) CResourceBank;
        // Set only once all banks are constructed: Term destroys capacity_ banks, so after a
        // failed allocation it must find 0 here and run no destructor on raw memory.
        capacity_ = capacity;
    }
    if (!g_GameConfig.Banks.CompressedBanks) return true;
    if (strcasecmp(g_GameConfig.Banks.CompressMethod, "MiniLZO") == 0)
        codec_ = std::make_unique<oxLZOCodecPC>();
    else
        codec_ = std::make_unique<oxLZ77CodecPC>();
    // The archive manager gets a plain pointer while codec_ keeps the ownership, which is why Term
    // withdraws the pointer before it destroys the codec.
    g_BigFileManager.SetBankCodec(codec_.get());
    if (codec_->Init()) return true;
    g_oxBank.Error(
        "g_ClusterBankManager: the %s codec of the compressed banks cannot start: its task module %s\n",
        codec_->GetName(), codec_->TaskModule() ? "does not load" : "has no free record");
    return false;
}

void CClusterBankManager::Term() {
    if (codec_) {
        g_BigFileManager.SetBankCodec(nullptr);
        codec_.reset();
    }
    {
        // The count drops to 0 under the lock before the arrays go, so a lookup made under the
        // same lock finds no bank instead of reading freed memory.
        compat::ScopedLock hold(CAiManager::AiLock());
        activeCount_ = 0;
    }
    MemFree(order_);
    order_ = nullptr;
    // The banks were built by placement new in one raw block, so each destructor is called by hand
    // before the block is freed.
    for (int32_t i = capacity_; i-- > 0;)
        banks_[i].~CResourceBank();
    MemFree(banks_);
    banks_ = nullptr;
    capacity_ = 0;
    needsCompaction_ = false;
    waitFileQueues = false;
}

// The first pass finishes for all resting banks before the second starts for any, so a second pass
// can count on every other resting bank having done its first.
void CClusterBankManager::Quit() {
    for (int32_t i = 0; i < activeCount_; ++i)
        if (Resting(*order_[i])) order_[i]->QuitFirstPass();
    for (int32_t i = 0; i < activeCount_; ++i)
        if (Resting(*order_[i])) order_[i]->QuitSecondPass();
}

void CClusterBankManager::OnCheckpoint(bool restarting) {
    for (int32_t i = 0; i < activeCount_; ++i)
        if (Resting(*order_[i])) order_[i]->OnCheckpoint(restarting);
}

// The order within a frame matters: the choice and the leave to unload come before the steps that
// use them, and packing comes last so that it does not move banks under the loops.
void CClusterBankManager::Update() {
    CBankServices& services = BankServices();
    const bool running = services.IsGameRunning();
    const double seconds = running ? g_GameConfig.System.BankTimeSliceInGameAllowedTime
                                   : g_GameConfig.System.BankTimeSliceOutOfGameAllowedTime;
    const uint64_t deadline = DeadlineAfter(seconds);
    const bool unloading = AnyActive([](const CResourceBank& b) { return b.IsUnloading(); });

    // While the game runs, an unload holds back only the banks that asked to wait for unloads;
    // outside it, any unload stops all new reads.
    bool mayChoose = loadingEnabled && !waitFileQueues && (!unloading || running);
    // Cleared after mayChoose was computed, so the first read after a flush starts one frame later
    // at the earliest.
    if (waitFileQueues && !FileQueuesBusy()) waitFileQueues = false;

    CResourceBank* chosen = nullptr;
    // A bank keeps the others from starting from its first read until its graphics have arrived,
    // not merely while its files are read.
    if (mayChoose &&
        !AnyActive([](const CResourceBank& b) { return InStates(b, kBankReading, kBankWaitingGraphics); })) {
        float best = -1.0f;
        for (int32_t i = 0; i < activeCount_; ++i) {
            CResourceBank& bank = *order_[i];
            if (!InStates(bank, kBankBegun, kBankWaiting) || (unloading && bank.waitsForUnloads)) continue;
            const float priority = bank.owner ? bank.owner->LoadPriority() : 1.0f;
            // The strict comparison keeps the earlier bank on a tie: priorities 1.0, 2.0, 2.0
            // choose the second. The start value of -1.0 means that a priority of -1.0 or less is
            // never chosen.
            if (priority > best) {
                best = priority;
                chosen = &bank;
            }
        }
    }
    for (int32_t i = 0; i < activeCount_; ++i) {
        CResourceBank& bank = *order_[i];
        if (bank.state == kBankActivating && bank.owner) bank.owner->OnBankActivating(&bank);
    }
    for (int32_t i = 0; i < activeCount_; ++i) {
        CResourceBank& bank = *order_[i];
        // A parent stays in this state frame after frame until its last child is free. The flag is
        // set before the step loop, so the bank can act on it in the same frame.
        if (bank.state != kBankUnloadRequested || HasChildBank(&bank)) continue;
        bank.mayUnloadNow = true;
        if (bank.owner) bank.owner->OnBankUnloading(&bank);
    }
    // All banks share one deadline, so time spent by an early bank is lost to the later ones.
    for (int32_t i = 0; i < activeCount_; ++i)
        order_[i]->Step(order_[i] == chosen, deadline);
    CompactBanks();
}

// The reading state lies inside the filling range, so the two flags add up: a reading bank gives 1
// + 1 = 2, one waiting for graphics 1 + 0 = 1. The exchange pairs with the acquire load in
// LoadState.
void CClusterBankManager::PublishLoadState() {
    const uint32_t filling =
        AnyActive([](const CResourceBank& b) { return InStates(b, kBankReading, kBankWaitingGraphics); });
    const uint32_t reading = AnyActive([](const CResourceBank& b) { return b.state == kBankReading; });
    loadState_.exchange(filling + reading, std::memory_order_acq_rel);
}

bool CClusterBankManager::RequestBankLoad(const char* path, uint64_t id, IBankOwner* owner,
                                          bool waitsForUnloads) {
    if (BankServices().IsQuitting()) return false;
    // For an id already in use the new path, owner and waitsForUnloads are ignored; the existing
    // bank decides what a repeated request means for it.
    if (CResourceBank* bank = FindBankById(id)) {
        bank->OnRequestAgain();
        return true;
    }
    // Banks that became free but are not yet packed away still count here, so their positions can
    // be reused only after CompactBanks.
    if (activeCount_ >= capacity_) {
        g_oxBank.Error("g_ClusterBankManager: cannot load %s: all %d banks are in use (MaxClusterBanks)\n",
                       path ? path : "", capacity_);
        return false;
    }
    // Held until Begin has returned, so a lookup under this lock cannot meet a bank that is
    // counted but only half set up.
    compat::ScopedLock hold(CAiManager::AiLock());
    CResourceBank* bank = order_[activeCount_++];
    // The newcomer is appended at the end, which breaks the order by id until the next compaction.
    needsCompaction_ = true;
    bank->Begin(path, id, owner, waitsForUnloads);
    return true;
}

void CClusterBankManager::RequestBankUnload(uint64_t id, uint32_t mode) {
    if (CResourceBank* bank = FindBankById(id)) ProcessBankTree(bank, mode);
}

// Descends depth first, so the request reaches the deepest banks before their parents. Children
// get kUnloadByParent whatever the mode of the caller; the check against the bank itself keeps one
// that is its own parent from recursing without end.
void CClusterBankManager::ProcessBankTree(CResourceBank* bank, uint32_t mode) {
    for (int32_t i = 0; i < activeCount_; ++i)
        if (order_[i] != bank && order_[i]->Parent() == bank) ProcessBankTree(order_[i], kUnloadByParent);
    bank->RequestUnload(mode);
}

void CClusterBankManager::UnloadRootBanks() {
    // Banks with a parent are skipped here because the tree walk reaches them, with the mode for
    // children instead of the direct one.
    for (int32_t i = 0; i < activeCount_; ++i)
        if (!order_[i]->Parent()) ProcessBankTree(order_[i], kUnloadDirect);
    CompactBanks();
    ++g_MemoryLib.phase;
}

void CClusterBankManager::CompactBanks() {
    // Most frames change nothing, and this test then spares them the lock and the sort.
    if (!needsCompaction_ && !AnyActive([](const CResourceBank& b) { return b.IsFree(); })) return;
    compat::ScopedLock hold(CAiManager::AiLock());
    for (int32_t i = 0; i < activeCount_;) {
        if (order_[i]->IsFree())
            std::swap(order_[i], order_[--activeCount_]);
        else
            ++i;
    }
    std::sort(order_, order_ + activeCount_,
              [](const CResourceBank* a, const CResourceBank* b) { return a->id < b->id; });
    needsCompaction_ = false;
}

// Free banks do not match, so a request for an id whose bank has just been released starts a new
// bank. The scan is linear and does not depend on the sorting.
CResourceBank* CClusterBankManager::FindBankById(uint64_t id) const {
    for (int32_t i = 0; i < activeCount_; ++i)
        if (!order_[i]->IsFree() && order_[i]->id == id) return order_[i];
    return nullptr;
}

CResourceBank* CClusterBankManager::FindRootBank() const {
    for (int32_t i = 0; i < activeCount_; ++i)
        if (!order_[i]->IsFree() && !order_[i]->Parent()) return order_[i];
    return nullptr;
}

bool CClusterBankManager::HasChildBank(const CResourceBank* bank) const {
    return AnyActive(
        [bank](const CResourceBank& b) { return &b != bank && !b.IsFree() && b.Parent() == bank; });
}

bool CClusterBankManager::IsIdle() const {
    // The two ranges leave out the loaded and stopped states between them and the free state after
    // them.
    return !AnyActive([](const CResourceBank& b) {
        return InStates(b, kBankBegun, kBankActivating) ||
               InStates(b, kBankUnloadRequested, kBankReleasingMemory);
    });
}

CResource* CClusterBankManager::FindFightRules(uint64_t id) const {
    if (id == 0) return nullptr;
    constexpr size_t kFightRules = static_cast<size_t>(TypeTableIndex("FightRules"));
    CResource* found = nullptr;
    for (int32_t i = 0; i < activeCount_; ++i) {
        const CResourceTypeTable& table = order_[i]->Table(kFightRules);
        // There is no early exit, so a later match replaces an earlier one. Entries whose type
        // made no object are null and are skipped.
        for (int32_t k = 0; k < table.Count(); ++k)
            if (table.Objects()[k] && table.Objects()[k]->id == id) found = table.Objects()[k];
    }
    return found;
}

uint64_t CClusterBankManager::Progress() const {
    // A running hash of the words that move as a bank works: it only has to change when one of them does.
    uint64_t stamp = 14695981039346656037ull;
    // The multiplication after each XOR makes the position of a word count, so two banks that swap
    // their states still change the stamp.
    auto mix = [&stamp](uint64_t word) { stamp = (stamp ^ word) * 1099511628211ull; };
    mix(static_cast<uint64_t>(activeCount_));
    for (int32_t i = 0; i < activeCount_; ++i) {
        const CResourceBank& bank = *order_[i];
        mix(bank.id);
        mix(bank.state);
        // The cast through 32 bits avoids sign extension: a step of -1 enters as 4294967295.
        mix(static_cast<uint64_t>(static_cast<uint32_t>(bank.step)));
        // The index goes into the upper half and the value is merged in below: index 3 with value
        // 5 gives 12884901893.
        mix(static_cast<uint64_t>(static_cast<uint32_t>(bank.resumeIndex)) << 32 | bank.resumeValue);
    }
    return stamp;
}

void CClusterBankManager::ReportStuck(uint32_t cpuSeconds) const {
    // Indexed by the state number, so the names must stay in the order of the states.
    static constexpr const char* kStateNames[] = {"begun",
                                                  "waiting to read",
                                                  "reading",
                                                  "filling its lists",
                                                  "waiting for graphics",
                                                  "loading tables",
                                                  "initialising",
                                                  "waiting ready",
                                                  "activating",
                                                  "loaded",
                                                  "stopped",
                                                  "unload requested",
                                                  "deinitialising",
                                                  "destroying",
                                                  "releasing lists",
                                                  "releasing memory",
                                                  "free"};
    if (activeCount_ == 0) return;
    // The bank that blocks the others: the first not yet resting in a loaded or stopped state.
    const CResourceBank* bank = order_[0];
    // When every bank rests, the first active one is reported instead.
    for (int32_t i = 0; i < activeCount_; ++i)
        if (!Resting(*order_[i])) {
            bank = order_[i];
            break;
        }
    const char* name = bank->state < std::size(kStateNames) ? kStateNames[bank->state] : "unknown";
    g_oxBank.Error(
        "Quit: bank %s made no step in %u s of the loader's processor time: stuck in state %u (%s) at %s, "
        "%d bank%s active: the game ends without freeing what that work may still use\n",
        bank->path, cpuSeconds, bank->state, name, bank->GetCurrentFileName(), activeCount_,
        activeCount_ == 1 ? "" : "s");
}

// The cancel reaches all devices, so the flag keeps further unloads from repeating it until Update
// sees the queues empty. With nothing in flight there is neither a cancel nor a wait.
void CClusterBankManager::FlushFileQueuesOnce() {
    if (waitFileQueues || !FileQueuesBusy()) return;
    for (oxFileDevice* device = oxFileDeviceManager::FirstDevice(); device; device = device->next)
        device->CancelAll();
    waitFileQueues = true;
}
