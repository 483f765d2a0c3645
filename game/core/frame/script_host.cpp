#include "game/core/frame/script_host.h"

#include "game/core/frame/frame_timer.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/script/script_classes.h"
#include "game/script/script_layer.h"
#include "game/script/script_utils.h"
#include "game/script/world/data_objects.h"
#include "game/script/world/latent_waits.h"
#include "game/script/world/path_proxy.h"

namespace {

class CFrameTimerScale final : public IScriptTimeScale {
  public:
    void SetTimeScale(float factor, float duration) override { g_FrameTimer.SetTimeScale(factor, duration); }
    void ResetTimeScale(float duration) override { g_FrameTimer.ResetTimeScale(duration); }
};

CFrameTimerScale s_timeScale;

}  // namespace

void InstallScriptLayer() {
    SetScriptTimeScale(&s_timeScale);
    SetScriptHandlers(&GameScriptHandlers());
    RegisterLatentScriptFunctions();
    RegisterScriptPathMethods();
    RegisterScriptDataObjects();
    RegisterScriptLayer();
}
