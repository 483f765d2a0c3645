// The game flow's view of the movie manager. The user interface installs the real player; until it does,
// the stand-in logs which movie would play and reports it finished at once, so every sequence that waits
// for a movie moves straight on.
#pragma once

#include <cstdint>

class IMoviePlayer {
  public:
    virtual ~IMoviePlayer() = default;
    // Queues a movie (a file name below [Movies] MoviesPath) with its movie flags; false when it can't start.
    virtual bool Play(const char* name, uint32_t flags) = 0;
    virtual void Stop() = 0;
    virtual bool IsPlayingOrQueued() const = 0;
    // The player asked to skip the current movie.
    virtual bool IsSkipRequested() const = 0;
};

IMoviePlayer& MoviePlayer();
// Installs the player the flow uses; null brings the stand-in back.
void SetMoviePlayer(IMoviePlayer* player);
