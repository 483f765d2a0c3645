// The game's top-level state machine: the boot movies, loading the main bank ([Banks] LoadBank) and
// running the start-up scripts, the front end or game play, the teaser and the recap movies, the reload
// after a change of the spoken language, the restart at the last checkpoint, the end-of-episode sequence
// with the credits, and every quit request through unloading (every bank unloaded) to the exit state,
// where GameMain leaves its frame loop.
//
// Movies go through the movie player (game/core/movie_player.h); the bank manager, the menus, the scripts
// and the other systems the flow drives go through IGameFlowServices. Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/weak_ref.h"

class ICheckpoint;

// The full-screen fade that the engine draws over the scene. The level counts seconds into the fade;
// the screen's darkness is rate x level while fading in (to black) and 1 - rate x level while fading
// out. A rate of 0 completes the fade on its next update. Named apart from game/objects' CFadeState, a
// class of its own: two classes of one name linked into one program would share their members' symbols.
struct CFlowFadeState {
    enum Mode : uint32_t { kIdle = 0, kFadingIn = 1, kOn = 2, kFadingOut = 3 };

    uint32_t mode = kIdle;
    float rate = 1.0f;
    float level = 0.0f;

    void StartIn(float duration);
    void StartOut(float duration);
    // Advances the fade by the frame's real time; the darkness, 0 to 1.
    float Update(float realFrameTime);
    bool IsFading() const { return mode == kFadingIn || mode == kFadingOut; }
};

// What the flow drives outside itself. The game's own (game/core/bridges/flow/game_flow_bridge.cpp) is used
// unless another is installed with SetGameFlowServices.
class IGameFlowServices {
  public:
    virtual ~IGameFlowServices() = default;

    // ---- Bank manager
    virtual bool IsBankManagerIdle() = 0;
    virtual bool HasActiveBanks() = 0;
    virtual bool HasFreeBankSlot() = 0;
    virtual void RequestBankLoad(const char* path) = 0;
    virtual void UnloadRootBanks() = 0;
    virtual void SetBankLoadingEnabled(bool enabled) = 0;
    // A stamp that changes whenever a bank completes a step (CClusterBankManager::Progress).
    virtual uint64_t BankProgress() = 0;
    // Processor time the bank loader's thread (the main thread) has used, in microseconds.
    virtual uint64_t LoaderCpuMicros() = 0;
    // The banks made no step in cpuSeconds of the loader's time while the game quit: says which one is
    // stuck and where, then ends the process without freeing anything their work may still use.
    virtual void EndWithStuckBanks(uint32_t cpuSeconds) = 0;
    // The AI world's copy of the main bank's path.
    virtual void PrepareMainBankPath(const char* banksPath, const char* loadBank) = 0;
    // The main bank has loaded: the AI world loads the level's path data from the kept path.
    virtual void LoadLevelPathData() = 0;

    // ---- Game data, scripts, audio, cinematics
    virtual bool IsGameDataReady() = 0;
    // Runs the text of a script file as a chunk of the main script state.
    virtual void RunScript(const char* name, const char* text, uint32_t size) = 0;
    // The audio manager's transition values 0 and 0.25, then its switch to game play.
    virtual void SwitchAudioToGamePlay() = 0;
    // Every playing cinematic that is not frozen counts its elapsed time from now on.
    virtual void RebaseCinematicClocks() = 0;

    // ---- Menus and HUD
    virtual void OpenMainMenuAtStart() = 0;
    virtual void ShowMainMenu() = 0;
    virtual void ShowEndOfEpisodePopup() = 0;
    // The HUD helpers and the inventory menu; clearSelection also clears the inventory menu's selection.
    virtual void ResetHudAndInventoryMenu(bool clearSelection) = 0;
};

// Null brings the game's own services back.
void SetGameFlowServices(IGameFlowServices* services);
IGameFlowServices& GameFlowServices();

class CGameFlow {
  public:
    enum State : uint32_t {
        kStart = 0,      // boot movies
        kLoading = 1,    // the main bank
        kReloading = 2,  // after a change of the spoken language
        kFrontEnd = 3,
        kFrontEndMovie = 4,  // the teaser
        kRecap = 5,          // the movie before a chapter loads
        kGamePlay = 6,
        kUnloading = 7,
        kExit = 8,
    };
    // The steps of a restart at the last checkpoint (1, 2) and of the end of an episode (3 to 8).
    enum Request : uint32_t {
        kNoRequest = 0,
        kRestart = 1,
        kRestartResuming = 2,
        kTransitionDone = 3,
        kCredits = 4,
        kCreditsRolling = 5,
        kCreditsEnding = 6,
        kEndMovieEnding = 7,
        kBackToFrontEnd = 8,
    };
    static constexpr int32_t kIdleFramesToStart = 4;
    static constexpr uint32_t kBootMovieFlags = 15;
    static constexpr uint32_t kMenuMovieFlags = 0x2F;  // the teaser and the recaps
    static constexpr uint32_t kFirstCreditsFlags = 0x0C;
    static constexpr uint32_t kNextCreditsFlags = 0x1C;
    static constexpr uint32_t kFlowPauseBit = 2;  // in the pause request word, while the flow holds the game
    static constexpr uint32_t kLoadingTimeFreezeBit =
        2;  // in the engine's time-freeze mask, while banks load
    // Screen states the flow writes into the interface's screen state word.
    static constexpr uint32_t kScreenLoading = 0x1F;
    static constexpr uint32_t kScreenLoadingMenu = 0x20;
    static constexpr uint32_t kScreenInGame = 0x21;
    static constexpr uint32_t kScreenEndOfEpisode = 4;
    static constexpr uint32_t kScreenEpisodeMenu = 0x23;  // the menus answered the end of an episode
    static constexpr uint32_t kMenuFadeModeStart = 5;

    // Once per advancing frame.
    void Update();
    // The state change with its entry actions; nothing when the flow is already in that state. State 1
    // becomes 2 when the spoken language changed after the main bank's scripts ran.
    void SetState(uint32_t newState);
    void StartLoading();
    void Pause();
    void Resume();
    // Leaves the current game and ends the run: -> 7, then 8 once no bank is active, however long the
    // banks take while they make progress. Only marks the request in state 7, and does nothing in state 8.
    void RequestQuit();
    // Restart at the last checkpoint once the screen has faded to black over duration seconds.
    void RequestRestart(float duration);
    // The progress state changed chapter: fade out, then the end-of-episode sequence.
    void OnCheckpointTransition(bool instant);
    // Back from game play or the front end to loading; a full reset also drops the pending request and
    // the restart, and fades to black at once.
    void ResetFade(bool full);
    void ReturnToLoading();
    // The recap movie "Previously\<name>.bik" before a chapter loads, named after the chapter's
    // top-level checkpoint. Enters state 5 when the movie starts.
    void PlayRecap(ICheckpoint* chapter);
    // The teaser from the front end: state 4 while it plays. Whether the movie started.
    bool PlayTeaser();
    // The menus' answer during the end-of-episode sequence.
    void AdvanceEndSequence();
    void EndCredits();
    void ClearRestartReference();

    // State 3 or 6 and not paused.
    bool IsRunning() const { return (state == kFrontEnd || state == kGamePlay) && !paused; }

    uint32_t state = kStart;
    uint32_t request = kNoRequest;
    int32_t idleFrames = 0;
    int32_t loadedSpokenLanguage = 0;
    bool quitRequested = false;
    // How long a quit waits for banks that make no step, in the loader's own processor time: a loader
    // on a slow or busy machine is late, not stuck, and loses no processor time while it waits for one.
    static constexpr uint64_t kStuckLoaderCpuMicros = 30ull * 1000 * 1000;
    // The banks' last progress stamp seen by a quit, and the loader's processor time when it changed.
    uint64_t quitBankProgress = 0;
    uint64_t quitProgressCpuMicros = 0;
    bool quitWatchStarted = false;
    bool mainBankScriptsRun = false;
    bool initialLoadingScriptsRun = false;
    bool paused = false;
    bool firstCreditsPlayed = false;
    bool backFromEndOfEpisode = false;
    bool reloadAfterRecap = false;  // the recap was started from state 2
    CWeakRef restartReference;      // the checkpoint to restart at
    uint64_t requestedCheckpointId = 0;
    CFlowFadeState fade;

  private:
    void UpdateLoading(bool& restartSetNow);
    void EnterPlayOrFrontEnd();
    void UpdateRestart(bool restartSetNow);
    void UpdateRequest();
    void PlayCredits();
    void HoldForMovie();
    void KeepKeptCheckpointRequested();
    // While a quit waits for the banks: ends the process when they are stuck.
    void WatchQuitBanks();
};

extern CGameFlow g_GameFlow;

// Called once by CEngine::Start: the boot movies when the game starts at the main menu (and not after a
// display-mode change), else loading at once.
void StartBootSequence();
