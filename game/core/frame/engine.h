// The engine as a whole, seen from the start-up, the frame loop and the game flow: it walks the manager
// table to create, start, update, flush, quit, end and destroy every manager, tells the managers and the
// render thread about banks and checkpoints, and keeps the few values the frame loop shares.
//
// Walk orders: create, start, the update passes, flush, bank loaded and checkpoint go from the first slot
// to the last; destroy, term, quit, bank unloading and bank unloaded from the last to the first. Empty
// slots are skipped.
#pragma once

#include <atomic>
#include <cstdint>

class CResourceBank;
class oxFileHandle;

class CEngine {
  public:
    void Create();
    void Start();
    // Makes every manager drop the current game, under the fire scheduling lock and then the AI lock.
    void Quit(bool resetTimer);
    void Term();
    void Destroy();

    // Per frame: the pause notification, the update with its five passes, and the flush.
    void PreFrame();
    void Update();
    void PostUpdate();
    void Flush();

    void OnBankLoaded(CResourceBank* bank);
    void OnBankUnloading(CResourceBank* bank);
    void OnBankUnloaded(CResourceBank* bank);
    void OnCheckpoint(bool restarting);

    // Bits that hold game time; while any is set game time stands still and the managers were told.
    void SetTimeFreezeBits(uint32_t bits, bool set);
    // Lowers the problem level to the given one when it is lower.
    void LowerProblemLevel(uint32_t level) {
        if (level < problemLevel) problemLevel = level;
    }

    // The memory peaks, written on the game's log channel.
    void DBG_RequestDumpMaxMemoryUsage();

    // The file commands' default error handler from Create to Destroy, called on their threads: true
    // (retry the failed call) while the retry budget, lowered by one per call, stays above 0.
    bool FileErrorHandler(oxFileHandle* file, uint32_t errorCode, const char* errorText);

    // [System] MaxFileErrors at create; refilled by the update while nothing loads.
    std::atomic<int32_t> fileRetryBudget{0};
    bool running = false;            // the game flow runs; recomputed by every update, read by the flush
    bool resetting = false;          // while Quit runs
    bool checkpointRestart = false;  // the restarting argument of the last checkpoint reached
    bool cinematicStopping = false;
    uint32_t previousPauseRequest = 0;  // the pause request word at the last pre-frame
    // Bit 0x20 cluster streaming; bits 1, 2 and 4 the game flow and the loading screens.
    uint32_t timeFreezeMask = 0;
    // 4 when all is well; lowered by what meets a problem: arena exhaustion 0, allocation failure 1, bank
    // loading failure 2, streaming not ready 3.
    uint32_t problemLevel = 4;
    // Set while Quit resets the world: the clusters keep their requests as pending ones.
    uint8_t requestsSuspended = 0;
};

extern CEngine g_Engine;

// Bits that game systems set while they hold the game paused; only whether it is zero matters to the
// engine. Main thread only.
extern uint32_t g_PauseRequest;
// Any of bits 0 to 3 of the pause request word as it was at the last pre-frame.
bool IsPauseRequested();
