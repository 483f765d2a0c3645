// The manager table and the manager base. A manager is a singleton that owns a family of game objects;
// the engine walks the table by slot and calls the managers' operations in slot order (or in reverse
// where the engine says so), so a manager's id is also its place in every walk.
//
// CManager, the base of the managers that own entities, keeps five client lists, one per update pass,
// each sorted from the highest priority to the lowest, and queues of list changes that clients make
// during a frame: re-sorts, list-0 checks and list-3 leaves. The queues are applied by FlushPending, at
// the end of the frame, when the game quits and after a bank is unloaded. Main thread only, no locks.
#pragma once

#include <cstdint>

#include "game/objects/pooled_list.h"

class CResourceBank;
class CManager;

constexpr uint32_t kManagerSlots = 58;
constexpr uint32_t kClientLists = 5;

// What the table holds. Every operation is empty; the client-list query answers false.
class CManagerInterface {
  public:
    // Enters the manager in the table at its id; an id beyond the table leaves it out of every walk. A
    // manager already in the slot steps aside until this one ends.
    CManagerInterface(uint32_t id, const char* name, bool runsWhilePaused = false);
    // Gives the slot back to the manager this one displaced (or to nobody).
    virtual ~CManagerInterface();
    CManagerInterface(const CManagerInterface&) = delete;
    CManagerInterface& operator=(const CManagerInterface&) = delete;

    // Engine life: create, destroy, start, second start, term, second term, quit the current game.
    virtual void OnEngineCreate() {}
    virtual void OnEngineDestroy() {}
    virtual void OnEngineStart() {}
    virtual void OnEngineStarted() {}
    virtual void OnEngineTerm() {}
    virtual void OnEngineTermDone() {}
    virtual void OnEngineQuit() {}
    // The five update passes of a frame; every manager finishes a pass before any starts the next.
    virtual void UpdatePass0() {}
    virtual void UpdatePass1() {}
    virtual void UpdatePass2() {}
    virtual void UpdatePass3() {}
    virtual void UpdatePass4() {}
    // The end of every frame.
    virtual void Flush() {}
    virtual void OnBankLoaded(CResourceBank* bank) { (void)bank; }
    virtual void OnBankUnloading(CResourceBank* bank) { (void)bank; }
    virtual void OnBankUnloaded(CResourceBank* bank) { (void)bank; }
    virtual void OnCheckpoint(bool restarting) { (void)restarting; }
    // World streaming: a cluster's bank has been loaded (told in table order) or is being released (in
    // reverse table order). The bank holds the cluster's id.
    virtual void OnClusterEntered(CResourceBank* cluster) { (void)cluster; }
    virtual void OnClusterLeft(CResourceBank* cluster) { (void)cluster; }
    // Before the engine sets its pause byte: paused is true when the game becomes paused.
    virtual void OnPauseChanged(bool paused) { (void)paused; }
    // Game time stops (frozen) or runs again while the game itself goes on.
    virtual void OnGameTimeFrozen(bool frozen) { (void)frozen; }
    // True for the managers that keep client lists.
    virtual bool HasClientLists() const { return false; }

    uint32_t Id() const { return id_; }
    const char* Name() const { return name_; }
    // Whether the update passes and the flush also run while the game is not running.
    bool RunsWhilePaused() const { return runsWhilePaused_ != 0; }

  private:
    const char* name_;
    uint32_t id_;
    uint8_t runsWhilePaused_;
    CManagerInterface* displaced_ = nullptr;  // the slot's previous holder, back in it when this one ends
};

// Indexed by manager id; empty slots are null.
extern CManagerInterface* g_ManagerTable[kManagerSlots];

// An object that takes part in the update passes of a manager (an entity). List k holds the clients
// that run in pass k; a client is in list k when bit k of its active-lists mask is set.
class CManagerClient {
  public:
    explicit CManagerClient(CManager* manager = nullptr) : manager_(manager) {}
    // Leaves every list and queue of its manager, which must outlive it.
    virtual ~CManagerClient();
    CManagerClient(const CManagerClient&) = delete;
    CManagerClient& operator=(const CManagerClient&) = delete;

    // The pass hooks: 0 PreUpdate, 1 EarlyUpdate, 2 MidUpdate (MidUpdatePaused while the game is paused),
    // 3 Manage (ManagePaused), 4 PostUpdate.
    virtual void PreUpdate() {}
    virtual void EarlyUpdate() {}
    virtual void MidUpdate() {}
    virtual void MidUpdatePaused() {}
    virtual void Manage() {}
    virtual void ManagePaused() {}
    virtual void PostUpdate() {}
    // Told by the manager when the game's pause state changes, while the client is in list 3.
    virtual void OnPauseChanged(bool paused) { (void)paused; }

    virtual bool CanJoinList(uint32_t k) const {
        (void)k;
        return true;
    }
    // False when the client is already in list k, may not join it, or the manager has no node for it
    // (the list bit then stays clear).
    virtual bool JoinList(uint32_t k);
    // False when the client is not in list k.
    virtual bool LeaveList(uint32_t k);

    bool IsInList(uint32_t k) const { return (activeLists_ >> k & 1) != 0; }
    uint32_t ActiveLists() const { return activeLists_; }
    CManager* Manager() const { return manager_; }
    void SetManager(CManager* manager) { manager_ = manager; }
    float ListSortKey() const { return sortKey_; }
    // Stores a new sort key; while the client is in lists, each of them re-sorts it at the next flush.
    void SetListSortKey(float key);

    // The client's node in list k, null while it is not in it. Written by the manager.
    PooledListNode* listNodes[kClientLists] = {};

  private:
    friend class CManager;

    CManager* manager_;
    float sortKey_ = 0.5f;
    uint32_t activeLists_ = 0;
};

// A test over clients, for CollectListThreeClients.
class CClientFilter {
  public:
    virtual ~CClientFilter() = default;
    virtual bool Test(CManagerClient& client) = 0;
};

class CManager : public CManagerInterface {
  public:
    static constexpr uint32_t kIdle = 5;  // the pass state outside the passes

    CManager(uint32_t id, const char* name, bool runsWhilePaused = false);
    // Returns every node of its lists and queues to the pool; clients lose their nodes.
    ~CManager() override;

    void OnEngineQuit() override { FlushPending(); }
    void UpdatePass0() override;
    void UpdatePass1() override;
    void UpdatePass2() override;
    void UpdatePass3() override;
    void UpdatePass4() override;
    void Flush() override { FlushPending(); }
    void OnBankUnloaded(CResourceBank* bank) override;
    void OnPauseChanged(bool paused) override;
    bool HasClientLists() const override { return true; }

    // Inserts the client into list k by priority, after the clients of higher priority and before those
    // of the same or lower priority. False, with an error logged and the node slot null, when the
    // pointer-node pool is exhausted.
    bool RegisterClient(CManagerClient& client, uint32_t k);
    // Unlinks the node from list k and returns it to the pool.
    void UnregisterClient(PooledListNode* node, uint32_t k);

    // Queue a change for the next flush, in order (nothing when the pool is exhausted).
    void QueueListZeroCheck(CManagerClient& client);
    void QueueResort(CManagerClient& client, uint32_t k);
    void QueueLeaveListThree(CManagerClient& client);
    // Drops every queued change of the client.
    void ForgetQueued(CManagerClient& client);

    // Appends to out, head to tail, every client of list 3 that the filter accepts.
    void CollectListThreeClients(CClientFilter& filter, PooledList& out);

    // Re-sorts the queued clients of every list, applies the list-0 checks, then the list-3 leaves.
    void FlushPending();
    // Takes every client out of every list without calling it: each loses its node and its list bit,
    // as a client that never joined; the nodes of the lists and of the queues go back to the pool.
    void RemoveAllClients();

    // The pass being run (0 to 4), kIdle between passes.
    uint32_t PassState() const { return passState_; }
    const PooledList& ClientList(uint32_t k) const { return lists_[k]; }
    // Changes whenever list k gains, loses or reorders a client: a caller that copied the list may keep
    // its copy while this stays the same.
    uint64_t ClientListChanges(uint32_t k) const { return listChanges_[k]; }

  private:
    void RunPass(uint32_t k, void (CManagerClient::*hook)());
    void ApplyListZeroChecks();
    void ApplyResorts(uint32_t k);

    PooledList lists_[kClientLists];
    PooledList resorts_[kClientLists];
    PooledList listZeroChecks_;
    PooledList listThreeLeaves_;
    uint64_t listChanges_[kClientLists] = {};
    uint32_t passState_ = kIdle;
};
