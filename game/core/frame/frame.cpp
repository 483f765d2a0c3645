/*
 * Runs the main thread's loop: the engine is created and started, then frames follow until the
 * game flow exits; term and destroy are separate calls. The timer's tick feeds both halves of a
 * frame: input takes its real duration, and the submission passes on its game time with the step
 * since the previous submission. A frame that does not advance skips the tick, so the renderer
 * gets the same time again with a step of 0.
 */
#include "game/core/frame/frame.h"

#include "compat/sys/thread.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/oxsys.h"
#include "engine/render/core/library/gfx.h"
#include "game/core/bridges/flow/ui_bridge.h"
#include "game/core/bridges/libraries/audio_bridge.h"
#include "game/core/bridges/libraries/input_bridge.h"
#include "game/core/bridges/render/render_bridge.h"
#include "game/core/bridges/render/scene_frame_bridge.h"
#include "game/core/bridges/world/script_bridge.h"
#include "game/core/config/game_config.h"
#include "game/core/frame/engine.h"
#include "game/core/frame/frame_timer.h"
#include "game/core/frame/game_flow.h"
#include "game/core/frame/window_events.h"
#include "game/core/render/render_scenes.h"
#include "game/core/render/render_shadows.h"
#include "game/ui/movie_host.h"

uint32_t g_FrameNumber = 0;

namespace {

constexpr uint32_t kFramesPerCycle = 10;
constexpr uint32_t kInactiveSleepMs = 1;

float g_previousGameTime = 0.0f;

// The window bytes of the render library's main object; without one the window counts as shown, active
// and focused.
bool WindowActive() {
    return !g_GfxGenericLib || g_GfxGenericLib->active != 0;
}
bool WindowMinimised() {
    return g_GfxGenericLib && g_GfxGenericLib->minimised != 0;
}
bool WindowFocused() {
    return !g_GfxGenericLib || g_GfxGenericLib->focus != 0;
}

}  // namespace

void RunFrame() {
    // A frame that does not advance also skips the timer's cap wait; this sleep keeps a background
    // loop from spinning.
    if (!WindowActive()) compat::SleepMs(kInactiveSleepMs);
    PumpMessages();

    // A window without focus still advances; only full screen stops then.
    bool advance = !WindowMinimised() && (!g_GameConfig.Video.PCFullScreen || WindowFocused());
    SetAudioFrameFlag(advance);
    if (advance) {
        g_Engine.PreFrame();
        g_GameFlow.Update();
        // Ticks before the input, which reads this tick's realFrameTime.
        g_FrameTimer.Tick();
        UpdateActiveInputConfig();
        UpdateInput();
        g_Engine.Update();
    }
    SubmitRenderFrame();
    g_Engine.Flush();

    if (g_QuitRequest.load() != 0) {
        g_GameFlow.RequestQuit();
        g_QuitRequest.exchange(0);
    }
    // 0 gives 1, 9 gives 10, and 10 wraps to 1.
    g_FrameNumber = g_FrameNumber % kFramesPerCycle + 1;
}

void UpdateInput() {
    ReadInputDevices(g_FrameTimer.realFrameTime);
    // After the read, which could set them again, and before the script step.
    if (!WindowActive()) ClearFirstMouseChannels();
    RunScriptStep();
}

void SubmitRenderFrame() {
    float gameTime = g_FrameTimer.gameTime;
    SetRenderFrameTime(gameTime, gameTime - g_previousGameTime);
    g_previousGameTime = gameTime;
    // The flow may have reached its exit earlier in this same frame.
    if (g_GameFlow.state == CGameFlow::kExit) return;
    RunFrameProducers();
    BeginFrameHandshake();
    HandOverFireFrame();
    HandOverRopeFrame();
    HandOverSceneFrames();
    RefreshShadowCasterBounds();
    HandOverWaterFrame();
    HandOverSceneCounter();
    HandOverPostFxFrame();
    EndFrameHandshake();
    // The head-up movie goes first into the display-list frame just begun.
    MovieHost().Draw();
}

void RunEngine(bool launchedFromMediaCenter) {
    g_Engine.Create();
    g_Engine.Start();
    SetLaunchedFromMediaCenter(launchedFromMediaCenter);
    RenderFrameHandshake();
    RenderFrameHandshake();
    g_MemoryLib.phase.fetch_add(1, std::memory_order_relaxed);
    // Started last, so that the first frame does not count the time spent on creation and the
    // hand-shakes.
    g_FrameTimer.Start(true);
    while (g_GameFlow.state != CGameFlow::kExit)
        RunFrame();
}

void TermEngine() {
    g_Engine.Term();
}

void DestroyEngine() {
    g_Engine.Destroy();
}
