// The game's top-level state machine: the boot movies, loading the main bank ([Banks] LoadBank, until the
// bank manager has been idle for a few frames), the front end or game play, the teaser and the recap
// movies, and every quit request through unloading (every bank unloaded) to the exit state, where GameMain
// leaves its frame loop. Movies go through the movie player (game/core/movie_player.h).
//
// Stand-in for the menus: until the user interface drives the front end, the front end answers as a
// player choosing to quit would, requesting the quit on its first update. Game play runs until a quit
// request (the window closed, the process told to end).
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
    static constexpr uint32_t kBootMovieFlags = 15;
    static constexpr uint32_t kMenuMovieFlags = 0x2F;  // the teaser and the recaps
    static constexpr uint32_t kFlowPauseBit = 2;  // in the pause request word, while a movie holds the game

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
    // The recap movie "Previously\<chapter>.bik" before a chapter loads; chapter is the name of the
    // chapter's top-level checkpoint. Enters state 5 when the movie starts.
    void PlayRecap(const char* chapter);
    // The teaser from the front end: state 4 while it plays. Whether the movie started.
    bool PlayTeaser();

    // State 3 or 6 and not paused.
    bool IsRunning() const { return (state == kFrontEnd || state == kGamePlay) && !paused; }

    uint32_t state = kStart;
    uint32_t request = 0;  // the pending step of a restart or end-of-episode sequence
    int32_t idleFrames = 0;
    bool quitRequested = false;
    bool paused = false;
    bool reloadAfterRecap = false;  // the recap was started from state 2
};

extern CGameFlow g_GameFlow;

// Called once by CEngine::Start: the boot movies when the game starts at the main menu (and not after a
// display-mode change), else loading at once.
void StartBootSequence();
