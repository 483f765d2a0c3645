#include "game/core/frame/movie_player.h"

#include "game/core/startup/log_channels.h"

namespace {

class CNoMoviePlayer final : public IMoviePlayer {
  public:
    bool Play(const char* name, uint32_t flags) override {
        g_GameLogChannel.Message("Movie \"%s\" would play (flags 0x%X)\n", name, flags);
        return true;
    }
    void Stop() override {}
    bool IsPlayingOrQueued() const override { return false; }
    bool IsSkipRequested() const override { return false; }
};

CNoMoviePlayer s_NoMoviePlayer;
IMoviePlayer* s_MoviePlayer = &s_NoMoviePlayer;

}  // namespace

CInterfaceWords g_InterfaceWords;

IMoviePlayer& MoviePlayer() {
    return *s_MoviePlayer;
}

void SetMoviePlayer(IMoviePlayer* player) {
    // The player is not owned: replace it here before destroying it.
    s_MoviePlayer = player != nullptr ? player : &s_NoMoviePlayer;
}
