// Recording managers and a fixture that gives each engine test a fresh engine, flow, timer and window.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/platform/oxsys.h"
#include "engine/render/core/library/gfx.h"
#include "game/core/config/game_config.h"
#include "game/core/frame/engine.h"
#include "game/core/frame/frame_timer.h"
#include "game/core/frame/game_flow.h"
#include "game/core/frame/window_events.h"
#include "game/core/startup/graphics_startup.h"
#include "game/objects/registry/manager.h"

namespace zorva::test {

using Calls = std::vector<std::string>;

// Notes every engine call as "<operation> <id>".
class RecordingManager : public CManagerInterface {
  public:
    // The list is held by reference, so several managers can share one and their calls are
    // recorded in true relative order. It must outlive each manager that writes to it.
    RecordingManager(uint32_t id, Calls& calls, bool runsWhilePaused = false)
        : CManagerInterface(id, "g_RecordingManager", runsWhilePaused), calls_(calls) {}

    // Optional hooks that let a test act in the middle of an engine call. They run after the call
    // is noted, so "quit 3" precedes anything the hook itself records. An unset hook is skipped,
    // since calling an empty std::function throws.
    std::function<void()> onQuit;
    std::function<void()> onPass0;

    void OnEngineCreate() override { Note("create"); }
    void OnEngineDestroy() override { Note("destroy"); }
    void OnEngineStart() override { Note("start"); }
    void OnEngineStarted() override { Note("started"); }
    void OnEngineTerm() override { Note("term"); }
    void OnEngineTermDone() override { Note("termDone"); }
    void OnEngineQuit() override {
        Note("quit");
        if (onQuit) onQuit();
    }
    void UpdatePass0() override {
        Note("pass0");
        if (onPass0) onPass0();
    }
    void UpdatePass1() override { Note("pass1"); }
    void UpdatePass2() override { Note("pass2"); }
    void UpdatePass3() override { Note("pass3"); }
    void UpdatePass4() override { Note("pass4"); }
    void Flush() override { Note("flush"); }
    void OnBankLoaded(CResourceBank*) override { Note("bankLoaded"); }
    void OnBankUnloading(CResourceBank*) override { Note("bankUnloading"); }
    void OnBankUnloaded(CResourceBank*) override { Note("bankUnloaded"); }
    // The flag becomes part of the recorded word, so a test can tell both variants apart by
    // comparing strings.
    void OnCheckpoint(bool restarting) override { Note(restarting ? "checkpointRestart" : "checkpoint"); }
    void OnPauseChanged(bool paused) override { Note(paused ? "paused" : "unpaused"); }
    void OnGameTimeFrozen(bool frozen) override { Note(frozen ? "frozen" : "thawed"); }

  private:
    void Note(const char* what) { calls_.push_back(std::string(what) + " " + std::to_string(Id())); }
    Calls& calls_;
};

// Fresh process-wide engine state and a render library's main object around every test; frames are not
// capped.
class EngineTest : public ::testing::Test {
  protected:
    EngineTest() {
        // The tests keep the device calls without drawing, whatever the configuration names.
        SetGraphicsDeviceOverride("recording");
        oxGfxPreInit();
        TimerInit();
        // A limit this high leaves about a microsecond per frame, so the cap does not slow tests
        // down.
        g_GameConfig.Video.MaxFPS = 1e6f;
        // Comes after oxGfxPreInit because the reset also sets the window flags on the render
        // library's main object when there is one.
        ResetEngineState();
        g_FrameTimer.Start(true);
    }
    ~EngineTest() override {
        g_GameConfig = savedConfig_;
        // Must precede oxGfxGenericLib::Term, since the reset writes through g_GfxGenericLib.
        ResetEngineState();
        oxGfxGenericLib::Term();
        SetGraphicsDeviceOverride("");
    }

    // Clears the listed globals field by field; other members of g_Engine and g_FrameTimer keep
    // their values, so a test that changes one has to restore it or add it here. The window ends
    // up active, focused and not minimised.
    static void ResetEngineState() {
        g_GameFlow = CGameFlow{};
        g_Engine.running = g_Engine.resetting = g_Engine.checkpointRestart = false;
        g_Engine.previousPauseRequest = 0;
        g_PauseRequest = 0;
        g_FrameTimer.paused = false;
        g_Engine.timeFreezeMask = 0;
        g_FrameTimer.frozen = false;
        g_QuitRequest = 0;
        if (oxGfxMainObject* window = g_GfxGenericLib) {
            window->active = window->focus = 1;
            window->minimised = 0;
        }
    }

    // The flow in game play, running.
    static void Play() {
        // Touches the flow only: g_Engine.running and g_PauseRequest stay as they are.
        g_GameFlow.state = CGameFlow::kGamePlay;
        g_GameFlow.paused = false;
    }

    // Copied before the constructor body runs, so it does not contain the raised MaxFPS.
    CGameConfig savedConfig_ = g_GameConfig;
    Calls calls_;
};

}  // namespace zorva::test
