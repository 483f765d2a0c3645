/*
 * Runs the game's frames from start-up until the game flow reaches its exit state. RunEngine
 * creates and starts the engine, then repeats RunFrame, which updates the game when the window
 * allows it and hands the frame to the renderer in either case. The timer's game time links the
 * two halves.
 */
#include "game/core/frame.h"

#include "compat/sys/thread.h"
#include "engine/platform/oxsys.h"
#include "game/core/config/game_config.h"
#include "game/core/engine.h"
#include "game/core/engine_seams.h"
#include "game/core/frame_timer.h"
#include "game/core/game_flow.h"
#include "game/core/startup_seams.h"
#include "game/core/window_events.h"

uint32_t g_FrameNumber = 0;

namespace {

constexpr uint32_t kFramesPerCycle = 10;
constexpr uint32_t kInactiveSleepMs = 1;

float g_previousGameTime = 0.0f;

}  // namespace

void RunFrame() {
    const GameWindowState& window = WindowState();
    if (!window.active) compat::SleepMs(kInactiveSleepMs);
    PumpMessages();

    // A windowed game goes on without the focus; a full-screen one stops until it has it again. A
    // skipped update still submits and flushes below.
    bool advance = !window.minimised && (!g_GameConfig.Video.PCFullScreen || window.focus);
    SetAudioFrameFlag(advance);
    if (advance) {
        g_Engine.PreFrame();
        g_GameFlow.Update();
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
    // Counts 1 to 10 and starts again at 1, since 10 % 10 + 1 is 1; 0 is seen only before the
    // first frame ends.
    g_FrameNumber = g_FrameNumber % kFramesPerCycle + 1;
}

void UpdateInput() {
    ReadInputDevices(g_FrameTimer.realFrameTime);
    if (!WindowState().active) ClearFirstMouseChannels();
    RunScriptStep();
}

void SubmitRenderFrame() {
    float gameTime = g_FrameTimer.gameTime;
    // The step is measured between submissions, so it is 0 when game time has not moved since the
    // last one.
    SetRenderFrameTime(gameTime, gameTime - g_previousGameTime);
    g_previousGameTime = gameTime;
    if (g_GameFlow.state == CGameFlow::kExit) return;
    RunFrameProducers();
    BeginFrameHandshake();
    HandOverFireFrame();
    HandOverRopeFrame();
    HandOverSceneFrames();
    HandOverWaterFrame();
    HandOverSceneCounter();
    HandOverPostFxFrame();
    EndFrameHandshake();
}

void RenderFrameHandshake() {
    BeginFrameHandshake();
    EndFrameHandshake();
}

void RunEngine(bool launchedFromMediaCenter) {
    g_Engine.Create();
    g_Engine.Start();
    SetLaunchedFromMediaCenter(launchedFromMediaCenter);
    RenderFrameHandshake();
    RenderFrameHandshake();
    RaiseMemoryPhase();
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
