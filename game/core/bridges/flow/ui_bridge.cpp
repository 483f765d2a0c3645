#include "game/core/bridges/flow/ui_bridge.h"

#include "game/core/frame/movie_player.h"

bool IsMoviePlayingOrQueued() {
    return MoviePlayer().IsPlayingOrQueued();
}

uint32_t UserScreenState() {
    return g_InterfaceWords.screenState;
}

void SetLaunchedFromMediaCenter(bool) {}
