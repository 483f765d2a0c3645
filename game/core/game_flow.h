// The game's top-level state machine, reduced to what the frame loop needs until the boot movies, the
// menus and the checkpoints exist: it walks start -> loading (the main bank, [Banks] LoadBank, until the
// bank manager has been idle for a few frames) -> front end or game play, and every quit request goes
// through unloading (every bank unloaded) to the exit state, where GameMain leaves its frame loop.
//
// With no menu yet, the front end answers as a player choosing to quit would: on its first update it
// requests the quit. Game play runs until a quit request (the window closed, the process told to end).
#pragma once

#include <cstdint>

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
    static constexpr int32_t kIdleFramesToStart = 4;

    // Once per advancing frame.
    void Update();
    // The state change with its entry actions; nothing when the flow is already in that state.
    void SetState(uint32_t newState);
    void StartLoading();
    void Pause();
    void Resume();
    // Leaves the current game and ends the run: -> 7, then 8 once no bank is active. Only marks the
    // request in state 7, and does nothing in state 8.
    void RequestQuit();
    // Back from game play or the front end to loading; a full reset also drops the pending request.
    void ResetFade(bool full);
    void ReturnToLoading();

    // State 3 or 6 and not paused.
    bool IsRunning() const { return (state == kFrontEnd || state == kGamePlay) && !paused; }

    uint32_t state = kStart;
    uint32_t request = 0;  // the pending step of a restart or end-of-episode sequence
    int32_t idleFrames = 0;
    bool quitRequested = false;
    bool paused = false;
};

extern CGameFlow g_GameFlow;

// Called once by CEngine::Start: the boot movies when the game starts at the main menu (and not after a
// display-mode change), else loading at once.
void StartBootSequence();
