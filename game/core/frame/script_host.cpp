#include "game/core/frame/script_host.h"

#include "game/core/frame/frame_timer.h"
#include "game/core/frame/game_flow.h"
#include "game/core/frame/movie_player.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/script/debug/debug_functions.h"
#include "game/script/script_classes.h"
#include "game/script/script_layer.h"
#include "game/script/script_utils.h"
#include "game/script/world/actor_functions.h"
#include "game/script/world/behavior_proxy.h"
#include "game/script/world/camera_functions.h"
#include "game/script/world/data_objects.h"
#include "game/script/world/entity/entity_device_methods.h"
#include "game/script/world/entity/entity_physics_methods.h"
#include "game/script/world/entity/entity_placement_methods.h"
#include "game/script/world/entity/entity_state_methods.h"
#include "game/script/world/feedback_functions.h"
#include "game/script/world/hero_functions.h"
#include "game/script/world/latent_waits.h"
#include "game/script/world/path_proxy.h"
#include "game/script/world/streaming_functions.h"
#include "game/script/world/video_setup_functions.h"

namespace {

class CFrameTimerScale final : public IScriptTimeScale {
  public:
    void SetTimeScale(float factor, float duration) override { g_FrameTimer.SetTimeScale(factor, duration); }
    void ResetTimeScale(float duration) override { g_FrameTimer.ResetTimeScale(duration); }
};

CFrameTimerScale s_timeScale;

// Scripts' movies go to the movie player. The menu requests wait for the pause manager, the phone's
// state for the phone (a stand-in entry each: nobody reads them, and the phone is never open).
class CScriptFrontEnd final : public IScriptFrontEnd {
  public:
    void PlayMovie(const char* name, uint32_t flags) override { MoviePlayer().Play(name, flags); }
    ScriptMenuRequests& Menus() override { return menus_; }
    ScriptPhoneState& Phone() override { return phone_; }

  private:
    ScriptMenuRequests menus_;
    ScriptPhoneState phone_;
};

CScriptFrontEnd s_frontEnd;

// Back to the loading state, which enters game play again once the bank manager has been idle a few
// frames.
void BlockGameplayUntilEndOfLoadings() {
    g_GameFlow.ReturnToLoading();
}

}  // namespace

void InstallScriptLayer() {
    SetScriptTimeScale(&s_timeScale);
    SetScriptHandlers(&GameScriptHandlers());
    SetScriptFrontEnd(&s_frontEnd);
    RegisterLatentScriptFunctions();
    RegisterDebugScriptFunctions();
    SetScriptBlockGameplayHook(&BlockGameplayUntilEndOfLoadings);
    RegisterStreamingScriptFunctions();
    RegisterVideoSetupScriptFunctions();
    RegisterHeroScriptFunctions();
    RegisterActorScriptFunctions();
    RegisterFeedbackScriptFunctions();
    RegisterCameraScriptFunctions();
    InstallPlacementEntityMethods();
    InstallPhysicsEntityMethods();
    InstallStateEntityMethods();
    InstallDeviceEntityMethods();
    RegisterScriptPathMethods();
    RegisterScriptDataObjects();
    RegisterBehaviorProxyMethods();
    RegisterScriptLayer();
}
