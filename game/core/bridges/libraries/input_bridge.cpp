/*
 * Passes the game's input work on to the device library and the active input configuration, and
 * answers the configuration's questions about options and pause through one static object.
 * StartInputConfig installs that object before it sets up g_InputConfig, and StopInputConfig takes
 * it away last.
 */
#include "game/core/bridges/libraries/input_bridge.h"

#include "game/core/frame/engine.h"
#include "game/core/frame/frame_timer.h"
#include "game/core/frame/game_flow.h"
#include "game/core/input/input_config.h"
#include "game/core/input/input_game.h"
#include "game/core/progress/options.h"
#include "game/core/startup/startup.h"

void UpdateActiveInputConfig() {
    // With no active configuration, as after StopInputConfig, the frame is skipped.
    if (CInputConfig* config = GetActiveInputConfig()) config->Update(g_FrameTimer.realFrameTime);
}

void ReadInputDevices(float realFrameTime) {
    // Reading comes before the update, so the update works on this frame's values; output goes
    // last.
    oxDevReadAll();
    oxDevUpdate(realFrameTime);
    oxDevOutputAll();
}

void ClearFirstMouseChannels() {
    if (oxDevice* mouse = oxDevFindDeviceByType(kDevMouse)) oxDevClearChannels(mouse);
}

void SuspendInputDevices() {
    oxDevSuspendAll();
}

void ResumeInputDevices() {
    oxDevResumeAll();
}

bool HasKeyboard() {
    return oxDevFindDeviceByType(kDevKeyboard) != nullptr;
}

KeyChannelState ReadKeyboardChannel(const char* name) {
    const oxDevice* keyboard = oxDevFindDeviceByType(kDevKeyboard);
    // A missing keyboard gives the same -1 as an unknown name, so both end as {false, false}
    // below.
    int32_t index = keyboard ? oxDevFindChannelByName(keyboard, name) : -1;
    if (index < 0) return {false, false};
    const oxDevChannel& channel = keyboard->channels[index];
    return {(channel.state & kChannelDown) != 0, (channel.state & kChannelPressed) != 0};
}

namespace {

// What the input configuration reads of the game: the player's options, and whether the game stands
// still (a pause requested, the flow neither in the front end nor in play, or paused).
class CGameInput final : public IInputGame {
  public:
    uint32_t OptionFlags() const override { return g_Options.flags; }
    float Sensitivity1() const override { return g_Options.controls.sensitivity1; }
    float Sensitivity2() const override { return g_Options.controls.sensitivity2; }
    bool IsPaused() const override {
        const auto state = g_GameFlow.state;
        return IsPauseRequested() || (state != CGameFlow::kFrontEnd && state != CGameFlow::kGamePlay) ||
               g_GameFlow.paused;
    }
    IInputHero* Hero() const override { return nullptr; }  // the hero is not built yet
};

CGameInput s_GameInput;

}  // namespace

void InstallInputGame(bool installed) {
    SetInputGame(installed ? &s_GameInput : nullptr);
}

void StartInputConfig() {
    // The game's answers go in first, so options and pause can be asked for during Init, Reset and
    // SelectBindings.
    InstallInputGame(true);
    CInputConfig::LoadBuiltInBindings();
    SetActiveInputConfig(&g_InputConfig);
    g_InputConfig.Init(0, PL_ACTION_COUNT);
    g_InputConfig.Reset();
    g_InputConfig.defaultDeviceIndex = 0;
    g_InputConfig.SelectBindings(g_ConfigIni);
}

void StopInputConfig() {
    // End runs while the binding sets are still loaded and the game's answers still installed.
    // With no active configuration only this call is skipped.
    if (CInputConfig* config = GetActiveInputConfig()) config->End();
    SetActiveInputConfig(nullptr);
    CInputConfig::ReleaseBindingSets();
    InstallInputGame(false);
}
