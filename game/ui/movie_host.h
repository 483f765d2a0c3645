// Plays the main bank's head-up movie ("DEMOHUD1", a kind-1678 object) until the Flash manager with its
// screens takes over: one player, in a block taken with MemAlloc (handle word, player, arena), created when
// the main bank has loaded and destroyed before the bank lets its data go. It neither updates nor draws the
// movie: it shows that the game reads its movies from its banks and refuses those that fail their checks.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/flash/player.h"

class oxLogChannel;

class CMovieHost {
  public:
    static constexpr uint64_t kDemoHudId = 0x44454D4F48554431ull;  // "DEMOHUD1"

    // Where its lines go (null: nowhere).
    void SetLog(oxLogChannel* log) { log_ = log; }
    // The main bank's movie (null: the bank has none, and nothing happens). Logs the movie's frames and
    // arena, or its refusal. A movie already playing is destroyed first.
    void Play(const uint8_t* movie, uint32_t size);
    // Destroys the player and frees its block; nothing when none plays.
    void Stop();

    // The playing movie's handle; null when none plays.
    flash::PlayerHandle Movie() const { return handle_; }

  private:
    oxLogChannel* log_ = nullptr;
    void* block_ = nullptr;
    flash::PlayerHandle handle_ = nullptr;
};

CMovieHost& MovieHost();
