// The head-up display as game objects use it: the movie that shows countdowns, the clips and text
// variables of a movie, the shared count of head-up elements on screen and whether the head-up display
// is hidden. The movie host (movie_host.h) implements CHudMovie over a Flash player. Main thread only.
#pragma once

#include <cstdint>

class CHudClip {
  public:
    static constexpr uint32_t kVisible = 0x1;
    static constexpr uint32_t kTextChanged = 0x200;

    virtual ~CHudClip() = default;
    // Moves the clip to the frame of the label and, with play, sets it playing.
    virtual void GotoLabel(const char* label, bool play) = 0;
    // The clip's flags (kVisible, kTextChanged and the player's others).
    virtual uint32_t Flags() const = 0;
    virtual void SetFlags(uint32_t flags) = 0;
};

class CHudMovie {
  public:
    virtual ~CHudMovie() = default;
    virtual bool IsLoaded() const = 0;
    // The clip at a path such as "/chrono"; null when there is none.
    virtual CHudClip* FindTarget(const char* path) = 0;
    // Sets the variable of a path such as "/:chrono_min" (clip path, then the variable after the colon)
    // to the text and raises that clip's text-changed flag.
    virtual void SetVariableString(const char* path, const char* text) = 0;
};

// The movie that shows countdowns; null while it is not loaded.
extern CHudMovie* g_ChronoHudMovie;

// The number of head-up elements on screen.
void RaiseHudElementCount();
// Never below 0.
void LowerHudElementCount();
int32_t HudElementCount();

// What hides the head-up display: hide flags of the interface, a suppression byte, and the game's own
// answer (a screen transition running or the world not running), which the game installs.
struct CHudHiding {
    uint32_t hideFlags = 0;
    uint8_t suppressed = 0;
    bool (*gameHidesHud)() = nullptr;  // null: the game never hides it
};
extern CHudHiding g_HudHiding;
bool IsHudHidden();
