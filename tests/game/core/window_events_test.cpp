/*
 * Feeds window events to the game and checks the state they leave in the window object, the
 * application's active flag and the quit request. Events go straight to the dispatcher or through
 * SDL's queue, which needs the callbacks installed before the messages are pumped. The quit
 * request is global, so a test that raises it twice must clear it in between. A separate table
 * checks how video settings combine into display flags.
 */
#include "game/core/window_events.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "engine/platform/oxsys.h"
#include "engine_fixture.h"
#include "game/core/startup.h"

namespace zorva::test {
namespace {

using WindowEvents = EngineTest;

SDL_Event WindowEvent(uint8_t kind) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = kind;
    return event;
}

TEST_F(WindowEvents, FocusAndMinimisingFollowTheWindow) {
    g_GameApp.applicationActive = 1;
    oxGfxMainObject& window = *g_GfxGenericLib;
    struct Step {
        uint8_t kind;
        bool active, focus, minimised;
        uint32_t applicationActive;
    };
    // The rows run in order on one window, each starting from the state the last one left.
    // Restoring clears only the minimised flag; activity returns with the focus. Minimising a
    // focused window leaves it active.
    const Step steps[] = {
        {SDL_WINDOWEVENT_FOCUS_LOST, false, false, false, 0},
        {SDL_WINDOWEVENT_MINIMIZED, false, false, true, 0},
        {SDL_WINDOWEVENT_RESTORED, false, false, false, 0},
        {SDL_WINDOWEVENT_FOCUS_GAINED, true, true, false, 1},
        {SDL_WINDOWEVENT_MINIMIZED, true, true, true, 1},
        {SDL_WINDOWEVENT_MAXIMIZED, true, true, false, 1},
    };
    for (const Step& step : steps) {
        DispatchWindowEvent(WindowEvent(step.kind));
        EXPECT_EQ(window.active, step.active) << int(step.kind);
        EXPECT_EQ(window.focus, step.focus) << int(step.kind);
        EXPECT_EQ(window.minimised, step.minimised) << int(step.kind);
        EXPECT_EQ(g_GameApp.applicationActive, step.applicationActive) << int(step.kind);
    }
    EXPECT_EQ(g_QuitRequest.load(), 0u);
}

// A closed window and the quit event of the window system (also raised by SIGINT and SIGTERM) ask the
// game to quit; the next frame passes it to the game flow.
TEST_F(WindowEvents, CloseAndQuitEventsBecomeTheQuitRequest) {
    DispatchWindowEvent(WindowEvent(SDL_WINDOWEVENT_CLOSE));
    // Reading with exchange also clears the request, so the 1 expected below can only come from
    // the queued quit event.
    EXPECT_EQ(g_QuitRequest.exchange(0), 1u);

    InstallWindowCallbacks();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1) << SDL_GetError();
    PumpMessages();
    EXPECT_EQ(g_QuitRequest.load(), 1u);
}

TEST(PerformanceDisplay, FlagsFromTheVideoSettings) {
    struct Case {
        bool graph, margin, fullWidth, white;
        uint32_t flags;
    };
    // The graph gives 3, the white overlay 4, the full width 8 and the margin 16. Overlay and
    // width count only with the graph: the first row gives 0, the last 3 + 8 = 11.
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
