// The manager base and the manager table. A manager is a singleton that owns a family of game objects;
// the engine walks the table by slot and calls the managers' operations in slot order (or in reverse
// where the engine says so), so a manager's id is also its place in every walk.
#pragma once

#include <cstdint>

class CResourceBank;

constexpr uint32_t kManagerSlots = 58;

class CManager {
  public:
    // Enters the manager in the table at its id; an id beyond the table leaves it out of every walk.
    CManager(uint32_t id, const char* name, bool runsWhilePaused = false);
    // Leaves the table when the slot still holds this manager.
    virtual ~CManager();
    CManager(const CManager&) = delete;
    CManager& operator=(const CManager&) = delete;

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
    virtual void OnPauseChanged(bool paused) { (void)paused; }

    uint32_t Id() const { return id_; }
    const char* Name() const { return name_; }
    // Whether the update passes and the flush also run while the game is not running.
    bool RunsWhilePaused() const { return runsWhilePaused_ != 0; }

  private:
    const char* name_;
    uint32_t id_;
    uint8_t runsWhilePaused_;
};

// Indexed by manager id; empty slots are null.
extern CManager* g_ManagerTable[kManagerSlots];
