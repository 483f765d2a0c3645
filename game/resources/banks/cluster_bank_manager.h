// The cluster bank manager owns every bank. It builds MaxClusterBanks banks once, hands a free bank to
// each load request (the main bank from the game flow, cluster banks from the world streaming), steps
// every active bank once per frame within a time budget, lets one bank read files at a time (the waiting
// bank whose owner has the highest priority, the earliest of equal ones), and unloads banks children
// first. It also holds the codec of compressed banks.
//
// Everything runs on the main thread. The active banks are kept packed at the front of the order array
// and sorted by id; the array changes only under the AI lock, because the AI thread looks banks up.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "game/objects/registry/manager.h"

class CResource;
class CResourceBank;
class IBankOwner;
class oxFileCompressedFileFormat;

class CClusterBankManager : public CManager {
  public:
    static constexpr uint32_t kManagerId = 2;

    CClusterBankManager();
    ~CClusterBankManager() override;

    // Engine create and destroy, quit, the first and last update pass, checkpoints.
    void OnEngineCreate() override { Init(); }
    void OnEngineDestroy() override { Term(); }
    void OnEngineQuit() override { Quit(); }
    void UpdatePass0() override { Update(); }
    void UpdatePass4() override { PublishLoadState(); }
    void OnCheckpoint(bool restarting) override;

    // Builds the banks and, for compressed banks, the codec ("MiniLZO": LZO, else LZ77). False when the
    // codec cannot start or the banks cannot be allocated.
    bool Init();
    void Term();
    // The engine quits the current game: every loaded bank's tables run their two quit passes.
    void Quit();
    void Update();
    // 0 idle, 1 a bank fills its lists or waits for graphics, 2 a bank also reads: for other threads.
    void PublishLoadState();

    // False while the game flow quits, and (reported) when every bank is in use. A request for a bank
    // that exists goes to that bank.
    bool RequestBankLoad(const char* path, uint64_t id, IBankOwner* owner, bool waitsForUnloads);
    void RequestBankUnload(uint64_t id, uint32_t mode);
    // The bank's children (unloaded by their parent), then the bank itself.
    void ProcessBankTree(CResourceBank* bank, uint32_t mode);
    // Every bank without a parent, with its tree.
    void UnloadRootBanks();
    // Frees the positions of free banks and sorts the active ones by id.
    void CompactBanks();

    CResourceBank* FindBankById(uint64_t id) const;
    CResourceBank* FindRootBank() const;
    bool HasChildBank(const CResourceBank* bank) const;
    // No bank loads or unloads: every active bank rests in state 9 or 10 (or is free).
    bool IsIdle() const;
    // The "FightRules" object of an id among the active banks (the last match wins); null for id 0.
    CResource* FindFightRules(uint64_t id) const;

    // A stamp of where the active banks stand (their ids, states, steps and resume points): it changes
    // whenever any of them completes a step, so a quit can tell a slow loader from a stuck one.
    uint64_t Progress() const;
    // Logs one error for a quit that found the banks stuck for cpuSeconds of the loader's processor time:
    // the first active bank with its state and the file it is at, and how many banks are active.
    void ReportStuck(uint32_t cpuSeconds) const;

    // An unload stopped a bank's reads: the file queues are flushed once, and no bank starts reading
    // until they are empty again.
    void FlushFileQueuesOnce();

    int32_t Capacity() const { return capacity_; }
    int32_t ActiveCount() const { return activeCount_; }
    CResourceBank* ActiveBank(int32_t position) const { return order_[position]; }
    oxFileCompressedFileFormat* Codec() const { return codec_.get(); }
    uint32_t LoadState() const { return loadState_.load(std::memory_order_acquire); }

    // While 0 no bank starts reading (switched by the game flow and by movies that need the disk).
    uint8_t loadingEnabled = 1;
    bool waitFileQueues = false;

  private:
    template <class Test>
    bool AnyActive(Test test) const;

    CResourceBank* banks_ = nullptr;
    CResourceBank** order_ = nullptr;
    int32_t capacity_ = 0;
    int32_t activeCount_ = 0;
    bool needsCompaction_ = false;
    std::unique_ptr<oxFileCompressedFileFormat> codec_;
    std::atomic<uint32_t> loadState_{0};
};

extern CClusterBankManager g_ClusterBankManager;
