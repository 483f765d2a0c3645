#include "game/core/game_flow.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine_fixture.h"

namespace zorva::test {
namespace {

using GameFlowTest = EngineTest;

std::vector<uint32_t> StatesOverUpdates(int updates) {
    std::vector<uint32_t> states;
    for (int i = 0; i < updates; ++i) {
        g_GameFlow.Update();
        states.push_back(g_GameFlow.state);
    }
    return states;
}

// At the main menu: start, four idle frames of loading, the front end (running), and, with no menu to
// choose from, the quit through unloading to the exit state, where the flow stays.
TEST_F(GameFlowTest, MainMenuStartLoadsThenQuitsFromTheFrontEnd) {
    RecordingManager manager(20, calls_);
    std::strcpy(g_GameConfig.Banks.StartChapter, "mainMENU");
    StartBootSequence();
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kStart);
    EXPECT_EQ(StatesOverUpdates(5), (std::vector<uint32_t>{1, 1, 1, 1, 3}));
    EXPECT_TRUE(g_GameFlow.IsRunning());
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(StatesOverUpdates(3), (std::vector<uint32_t>{7, 8, 8}));
    EXPECT_TRUE(g_GameFlow.quitRequested);
    EXPECT_FALSE(g_GameFlow.IsRunning());
    EXPECT_EQ(calls_, Calls{"quit 20"});  // the engine dropped the game once
}

TEST_F(GameFlowTest, OtherChapterOrDisplayChangeLoadsAtOnceAndPlaysUntilQuit) {
    struct Case {
        const char* chapter;
        int32_t resolutionChanged;
        uint32_t playState;
    };
    const Case cases[] = {{"Chapter1", 0, CGameFlow::kGamePlay}, {"MainMenu", 1, CGameFlow::kFrontEnd}};
    for (const Case& c : cases) {
        g_GameFlow = CGameFlow{};
        std::strcpy(g_GameConfig.Banks.StartChapter, c.chapter);
        g_GameConfig.Video.ResolutionHasChanged = c.resolutionChanged;
        StartBootSequence();
        EXPECT_EQ(g_GameFlow.state, CGameFlow::kLoading) << c.chapter;
        EXPECT_EQ(StatesOverUpdates(4).back(), c.playState) << c.chapter;
        EXPECT_TRUE(g_GameFlow.IsRunning()) << c.chapter;
    }
    EXPECT_EQ(StatesOverUpdates(1), std::vector<uint32_t>{7});

    g_GameFlow = CGameFlow{};
    std::strcpy(g_GameConfig.Banks.StartChapter, "Chapter1");
    StartBootSequence();
    EXPECT_EQ(StatesOverUpdates(10).back(), static_cast<uint32_t>(CGameFlow::kGamePlay));
    g_GameFlow.RequestQuit();
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kUnloading);
    EXPECT_EQ(StatesOverUpdates(1), std::vector<uint32_t>{8});
}

TEST_F(GameFlowTest, QuitRequestsInUnloadingAndExit) {
    RecordingManager manager(20, calls_);
    g_GameFlow.state = CGameFlow::kExit;
    g_GameFlow.RequestQuit();
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kExit);
    EXPECT_FALSE(g_GameFlow.quitRequested);

    g_GameFlow.state = CGameFlow::kUnloading;
    g_GameFlow.RequestQuit();
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kUnloading);
    EXPECT_TRUE(g_GameFlow.quitRequested);
    EXPECT_TRUE(calls_.empty());

    // Unloading without a quit request starts loading again.
    g_GameFlow.quitRequested = false;
    g_GameFlow.Update();
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kLoading);
    EXPECT_EQ(calls_, Calls{"quit 20"});
}

TEST_F(GameFlowTest, RunningOnlyInFrontEndAndGamePlayWhenNotPaused) {
    for (uint32_t state = CGameFlow::kStart; state <= CGameFlow::kExit; ++state)
        for (bool paused : {false, true}) {
            g_GameFlow.state = state;
            g_GameFlow.paused = paused;
            bool expected = (state == CGameFlow::kFrontEnd || state == CGameFlow::kGamePlay) && !paused;
            EXPECT_EQ(g_GameFlow.IsRunning(), expected) << state << paused;
        }
}

// The engine's quit returns the flow from game play to loading, and a full reset drops the request.
TEST_F(GameFlowTest, EngineQuitReturnsToLoading) {
    Play();
    g_GameFlow.request = 6;
    g_Engine.Quit(false);
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kLoading);
    EXPECT_EQ(g_GameFlow.request, 6u);
    Play();
    g_Engine.Quit(true);
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kLoading);
    EXPECT_EQ(g_GameFlow.request, 0u);
}

}  // namespace
}  // namespace zorva::test
