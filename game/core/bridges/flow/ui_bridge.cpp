#include "game/core/bridges/flow/ui_bridge.h"

#include <mutex>
#include <utility>

#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/textures/texture.h"
#include "game/core/debug/debug_draw.h"
#include "game/core/frame/frame_timer.h"
#include "game/core/frame/movie_player.h"
#include "game/core/render/movie_output.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/global_game_data.h"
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

namespace {

// The demo's frames come with the main bank: its "LoadingAnimTex" is drawn once it has loaded, else the
// texture the material was made with. The one drawn is held, so that it outlives its bank while the render
// side may still draw a frame with it.
oxGfxResource* s_heldFrames = nullptr;

void HoldFrames(oxGfxResource* frames) {
    if (frames == s_heldFrames) return;
    if (frames) frames->AddRef();
    if (oxGfxResource* old = std::exchange(s_heldFrames, frames)) ReleaseGfxResource(old);
}

uintptr_t LoadingAnimFrames() {
    oxGfxResourceManager* manager = g_GfxResourceManager;
    CResourceBank* bank = g_GameData.IsReady() ? g_GameData.bank : nullptr;
    oxGfxResource* found = nullptr;
    if (manager && bank) {
        std::lock_guard<oxGfxMutex> hold(manager->LoadLock());
        if (!manager->LookupResource(oxGfxHashcode::FromString("LoadingAnimTex"), &found,
                                     oxGfxHashcode{bank->HashPath()}, true) ||
            !found->IsType(oxGfxPCTexture::kType) || !found->IsLoaded() ||
            (found->State() & kGfxResourcePlaceholder))
            found = nullptr;
        HoldFrames(found);
    }
    return reinterpret_cast<uintptr_t>(found);
}

}  // namespace

void AdvanceLoadingScreen() {
    uint32_t width = 0, height = 0;
    if (IDebugDrawHost* host = GetDebugDrawHost()) {
        width = host->ScreenWidth();
        height = host->ScreenHeight();
    }
    g_LoadingAnim.Update(g_FrameTimer.realFrameTime, width, height);
    DrawLoadingScreen(LoadingAnimFrames());
}

void EndLoadingScreen() {
    HoldFrames(nullptr);
    ReleaseLoadingAnimMaterial();
}
