// The game flow's view of the user interface: the movie manager and the words the flow shares with the
// menus. The user interface installs the real player; until it does, the stand-in logs which movie would
// play and reports it finished at once, so every sequence that waits for a movie moves straight on.
#pragma once

#include <cstdint>

// The words of the user interface that the game flow reads and writes.
struct CInterfaceWords {
    static constexpr uint32_t kScreenStateMask = 0x7FFFFFFF;  // bit 31 is the interface's own

    uint32_t screenState = 0;
    uint32_t previousScreenState = 0;
    bool screenChanged = false;
    bool endOfEpisode = false;  // the end-of-episode popup is not to be shown
    // The menus' key words: bit 7 of the first two holds the credits, bit 1 of the first marks the
    // teaser asked for from the menus and is copied into the third.
    uint32_t menuKeys[3] = {};
    bool menusBusy = false;
    bool languageChanged = false;
    uint32_t menuFadeMode = 0;

    // Keeps the old low 31 bits as the previous screen state and writes the new ones, keeping bit 31.
    void SetScreenState(uint32_t value) {
        screenChanged = false;
        previousScreenState = screenState & kScreenStateMask;
        screenState = (screenState & ~kScreenStateMask) | (value & kScreenStateMask);
    }
    uint32_t ScreenState() const { return screenState & kScreenStateMask; }
};

extern CInterfaceWords g_InterfaceWords;

class IMoviePlayer {
  public:
    virtual ~IMoviePlayer() = default;
    // Queues a movie (a file name below [Movies] MoviesPath) with its movie flags; false when it can't start.
    virtual bool Play(const char* name, uint32_t flags) = 0;
    virtual void Stop() = 0;
    virtual bool IsPlayingOrQueued() const = 0;
    // The player asked to skip the current movie.
    virtual bool IsSkipRequested() const = 0;
    // A full-screen movie plays: its pictures come by the wall clock, whatever clock the game's frames keep.
    virtual bool PlaysFullScreen() const { return false; }
};

IMoviePlayer& MoviePlayer();
// Installs the player the flow uses; null brings the stand-in back.
void SetMoviePlayer(IMoviePlayer* player);
