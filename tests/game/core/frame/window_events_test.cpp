#include "game/core/frame/window_events.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <vector>

#include "engine/platform/oxsys.h"
#include "game/core/bridges/render/render_bridge.h"
#include "game/core/startup/graphics_startup.h"
#include "game/core/startup/startup.h"
#include "tests/game/core/engine_fixture.h"
#include "tests/game/core/startup_fixture.h"

namespace zorva::test {
namespace {

// The callbacks installed on the render library's main object, called as its render thread calls them.
class WindowEvents : public EngineTest {
  protected:
    WindowEvents() {
        InstallWindowCallbacks();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        PumpMessages();  // no activation change left from before
        g_GameApp.applicationActive = 1;
    }
    ~WindowEvents() override { SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); }

    // Runs what the render thread does, on a thread of its own.
    template <class F>
    static void OnRenderThread(F&& f) {
        std::thread thread(std::forward<F>(f));
        thread.join();
    }
};

// The render thread reports activation changes; the main thread applies the last one in its next message
// pump, so the input devices and the application-active word are only ever touched there.
TEST_F(WindowEvents, ActivationReachesTheGameOnTheMainThread) {
    oxGfxMainObject& lib = *g_GfxGenericLib;
    struct Step {
        std::vector<uint8_t> reports;  // the window's active flag, in order, between two pumps
        uint32_t applicationActive;
    };
    const Step steps[] = {{{0}, 0}, {{1}, 1}, {{0, 1}, 1}, {{1, 0}, 0}, {{}, 0}, {{1, 0, 1}, 1}};
    uint32_t previous = g_GameApp.applicationActive;
    for (const Step& step : steps) {
        OnRenderThread([&] {
            for (uint8_t active : step.reports)
                lib.SetWindowFlag(lib.active, active, lib.onActivationChanged);
        });
        EXPECT_EQ(g_GameApp.applicationActive, previous);  // untouched by the render thread
        PumpMessages();
        EXPECT_EQ(g_GameApp.applicationActive, step.applicationActive) << step.reports.size();
        previous = step.applicationActive;
    }
    EXPECT_EQ(g_QuitRequest.load(), 0u);

    OnRenderThread([&] { lib.onClose(); });
    EXPECT_EQ(g_QuitRequest.load(), 1u);
}

SDL_Event EventOfType(Uint32 type) {
    SDL_Event event{};
    event.type = type;
    return event;
}

// The main thread never pumps the window system: it takes the quit event and the input events the render
// thread leaves, and leaves the window events to it. A quit raised by SIGTERM waits for the render
// thread's pump.
TEST_F(WindowEvents, MainThreadTakesWhatTheRenderThreadLeaves) {
    SDL_Event window = EventOfType(SDL_WINDOWEVENT);
    window.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_Event drop = EventOfType(SDL_DROPFILE);
    drop.drop.file = SDL_strdup("dropped.txt");  // the taker frees it
    for (SDL_Event event : {EventOfType(SDL_KEYDOWN), window, drop, EventOfType(SDL_QUIT)})
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    PumpMessages();
    EXPECT_EQ(g_QuitRequest.exchange(0), 1u);
    EXPECT_FALSE(SDL_HasEvents(SDL_KEYDOWN, SDL_DROPFILE));
    EXPECT_TRUE(SDL_HasEvent(SDL_WINDOWEVENT));

    struct sigaction handler {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &handler), 0);
    if (handler.sa_handler == SIG_DFL || handler.sa_handler == SIG_IGN)
        GTEST_SKIP() << "SDL handles no signals here";
    raise(SIGTERM);
    PumpMessages();
    EXPECT_EQ(g_QuitRequest.load(), 0u);
    OnRenderThread([] { SDL_PumpEvents(); });
    PumpMessages();
    EXPECT_EQ(g_QuitRequest.load(), 1u);
}

// The game's real window: the render thread pumps its events and reports them through the callbacks.
TEST(GameWindow, RenderThreadReportsCloseAndFocus) {
    ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
    // The library and its render thread end whatever the test's outcome: a failed check must not leave a
    // running thread to the tests after it.
    struct Restore {
        CGameConfig saved = g_GameConfig;
        ~Restore() {
            RenderTerm();
            SetGraphicsDeviceOverride("");
            g_QuitRequest = 0;
            g_GameConfig = saved;
        }
    } restore;
    g_GameConfig.Video.PCFullScreen = false;
    g_QuitRequest = 0;
    SetGraphicsDeviceOverride("recording");  // the device calls are kept, nothing is drawn
    RenderPreInit();                         // as the game starts it: the scene library makes the scenes
    InstallWindowCallbacks();
    int failureKind = 6;
    ASSERT_TRUE(InitGraphics(failureKind));
    g_GameApp.applicationActive = 1;
    auto* window = static_cast<SDL_Window*>(GameWindow());
    ASSERT_NE(window, nullptr);
    for (Uint8 kind : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_CLOSE}) {
        SDL_Event event = EventOfType(SDL_WINDOWEVENT);
        event.window.event = kind;
        event.window.windowID = SDL_GetWindowID(window);
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    // One frame: the render thread pumps again before it hands the next frame over.
    BeginFrameHandshake();
    EndFrameHandshake();
    BeginFrameHandshake();
    EXPECT_EQ(g_QuitRequest.load(), 1u);
    EXPECT_EQ(g_GfxGenericLib->active, 0);
    EXPECT_EQ(g_GameApp.applicationActive, 1u);  // until the main thread's pump
    PumpMessages();
    EXPECT_EQ(g_GameApp.applicationActive, 0u);
    EndFrameHandshake();
}

TEST(PerformanceDisplay, FlagsFromTheVideoSettings) {
    struct Case {
        bool graph, margin, fullWidth, white;
        uint32_t flags;
    };
    const Case cases[] = {{false, false, true, true, 0},
                          {false, true, true, true, 16},
                          {true, false, false, false, 3},
                          {true, true, true, true, 31},
                          {true, false, true, false, 11}};
    for (const Case& c : cases) {
        CGameConfig::SVideo video;
        video.ShowGraph = c.graph;
        video.ShowMargin = c.margin;
        video.GraphFullWidth = c.fullWidth;
        video.GraphWhiteOverlay = c.white;
        EXPECT_EQ(PerformanceDisplayFlags(video), c.flags) << c.graph << c.margin << c.fullWidth << c.white;
    }
}

}  // namespace
}  // namespace zorva::test
