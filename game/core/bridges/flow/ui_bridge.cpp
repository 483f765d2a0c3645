#include "game/core/bridges/flow/ui_bridge.h"

#include "game/core/debug/debug_draw.h"
#include "game/core/frame/frame_timer.h"
#include "game/core/frame/movie_player.h"
#include "game/ui/menus/loading_anim.h"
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

// The loading screen is the corner animation while its owner keeps it.
bool IsLoadingScreenShown() {
    return g_LoadingAnim.IsActive();
}

void AdvanceLoadingScreen() {
    uint32_t width = 0, height = 0;
    if (IDebugDrawHost* host = GetDebugDrawHost()) {
        width = host->ScreenWidth();
        height = host->ScreenHeight();
    }
    g_LoadingAnim.Update(g_FrameTimer.realFrameTime, width, height);
}

void EndLoadingScreen() {}
