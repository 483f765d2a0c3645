#include "game/core/bridges/flow/ui_bridge.h"

#include "game/core/frame/movie_player.h"
#include "game/ui/user_files/user_files.h"

bool IsMoviePlayingOrQueued() {
    return MoviePlayer().IsPlayingOrQueued();
}

uint32_t UserScreenState() {
    return g_InterfaceWords.screenState;
}

void SetLaunchedFromMediaCenter(bool launched) {
    g_UserSysInterface.mediaCenter = launched;
}

void ReadUserResolution(int32_t& width, int32_t& height, int32_t& resolutionChanged, int32_t& previousWidth,
                        int32_t& previousHeight) {
    g_UserSysInterface.resolutionRead =
        g_UserSysInterface.ReadResolution(width, height, resolutionChanged, previousWidth, previousHeight);
}

void ReadUserAudioQuality(int32_t& sampleRate, int32_t& reverbComplexity) {
    g_UserSysInterface.ReadAudioQuality(sampleRate, reverbComplexity);
}
