/*
 * Drives the game flow's state machine by hand, one Update or request at a time, and checks the
 * state, the pause request and the engine calls after the steps. Movies go to a recording player
 * installed by SetUp, so a test decides when a movie ends and reads back the names and flags it
 * was started with. The flow, the configuration, the pause request and the ini file are globals,
 * which is why a test that runs several cases begins each with a fresh CGameFlow.
 */
#include "game/core/game_flow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "game/core/config/ini_file.h"
#include "game/core/movie_player.h"

namespace zorva::test {
namespace {

// Records what the flow plays; a movie plays until Finish.
class RecordingMoviePlayer final : public IMoviePlayer {
  public:
    // Logs the name, a blank and the flags in decimal, as in "teaser.bik 47", so one comparison
    // checks both. playing turns true even when startable is false, so the flow has to go by the
    // return value.
    bool Play(const char* name, uint32_t flags) override {
        played.push_back(std::string(name) + " " + std::to_string(flags));
        playing = true;
        return startable;
    }
    // Counts calls, not movies ended: stops rises even when nothing was playing, as in the teaser
    // test.
    void Stop() override {
        ++stops;
        playing = false;
    }
    bool IsPlayingOrQueued() const override { return playing; }
    bool IsSkipRequested() const override { return skip; }
    void Finish() { playing = false; }

    std::vector<std::string> played;
    bool playing = false;
    // Neither Play nor Stop resets this; a test that sets it has to clear it again.
    bool skip = false;
    bool startable = true;
    int stops = 0;
};

class GameFlowTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        SetMoviePlayer(&movies_);
    }
    // movies_ dies with the fixture, so it leaves the global slot first. Closing the ini file
    // keeps the boot movies of one test from reaching the next.
    void TearDown() override {
        SetMoviePlayer(nullptr);
        g_ConfigIni.Close();
        EngineTest::TearDown();
    }

    RecordingMoviePlayer movies_;
};

// Element i is the state after update i + 1; the state before the first update is not in the list.
// With 0 updates the list is empty, so callers that use back() must ask for at least one.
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
    // The odd capitals are deliberate: the chapter name has to match the main menu whatever its
    // case.
    std::strcpy(g_GameConfig.Banks.StartChapter, "mainMENU");
    StartBootSequence();
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kStart);
    EXPECT_EQ(StatesOverUpdates(2), (std::vector<uint32_t>{0, 0}));  // the boot movies still play
    movies_.Finish();
    // The first update after the movies end enters loading (1), three more stay there, and the
    // fifth reaches the front end (3).
    EXPECT_EQ(StatesOverUpdates(5), (std::vector<uint32_t>{1, 1, 1, 1, 3}));
    EXPECT_TRUE(g_GameFlow.IsRunning());
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(StatesOverUpdates(3), (std::vector<uint32_t>{7, 8, 8}));
    EXPECT_TRUE(g_GameFlow.quitRequested);
    EXPECT_FALSE(g_GameFlow.IsRunning());
    EXPECT_EQ(calls_, Calls{"quit 20"});  // the engine dropped the game once
}

// The start state is skipped for another chapter, and also for the main menu when the display mode
// has changed. Game play then lasts until RequestQuit, while the front end quits by itself.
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
    // This is still the flow of the last case: from the front end, one update leads to unloading.
    EXPECT_EQ(StatesOverUpdates(1), std::vector<uint32_t>{7});

    g_GameFlow = CGameFlow{};
    std::strcpy(g_GameConfig.Banks.StartChapter, "Chapter1");
    StartBootSequence();
    // Four of the ten updates finish loading; the other six must leave game play as it is.
    EXPECT_EQ(StatesOverUpdates(10).back(), static_cast<uint32_t>(CGameFlow::kGamePlay));
    g_GameFlow.RequestQuit();
    // The request changes the state at once, without waiting for an update.
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kUnloading);
    EXPECT_EQ(StatesOverUpdates(1), std::vector<uint32_t>{8});
}

TEST_F(GameFlowTest, BootMoviesFromConfIniOrBuiltIn) {
    std::strcpy(g_GameConfig.Banks.StartChapter, "MainMenu");
    StartBootSequence();
    EXPECT_EQ(movies_.played, (std::vector<std::string>{"dovra.bik 15", "olvo.bik 15", "credits0.bik 15"}));

    // Teaser stands between the two boot movies to show that other keys are passed over and that a
    // repeated key gives one movie per line, in file order. The names are expected in upper case.
    static const char kConf[] =
        "[Movies]\r\nBootMovie = \"intro1.bik\"\r\nTeaser = \"t.bik\"\r\nBootMovie = \"intro2.bik\"\r\n";
    g_ConfigIni.LoadFromMemory(kConf, sizeof(kConf) - 1);
    movies_.played.clear();
    g_GameFlow = CGameFlow{};
    StartBootSequence();
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kStart);
    EXPECT_EQ(movies_.played, (std::vector<std::string>{"INTRO1.BIK 15", "INTRO2.BIK 15"}));

    // No boot movie after a display-mode change or at another chapter.
    movies_.played.clear();
    // The ini text and the main menu chapter are still in place, so the display change alone
    // suppresses the movies.
    g_GameConfig.Video.ResolutionHasChanged = 1;
    g_GameFlow = CGameFlow{};
    StartBootSequence();
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kLoading);
    EXPECT_TRUE(movies_.played.empty());
}

// The recap holds the game paused until the movie ends or is skipped, then loads (or reloads when it was
// started from state 2).
TEST_F(GameFlowTest, RecapPlaysThenLoads) {
    struct Case {
        uint32_t from;
        bool skip;
        uint32_t after;
    };
    const Case cases[] = {{CGameFlow::kFrontEnd, false, CGameFlow::kLoading},
                          {CGameFlow::kFrontEnd, true, CGameFlow::kLoading},
                          {CGameFlow::kReloading, false, CGameFlow::kReloading}};
    for (const Case& c : cases) {
        g_GameFlow = CGameFlow{};
        g_GameFlow.state = c.from;
        movies_.played.clear();
        g_GameFlow.PlayRecap("Chapter2");
        EXPECT_EQ(movies_.played, std::vector<std::string>{"Previously\\Chapter2.bik 47"});
        EXPECT_EQ(g_GameFlow.state, CGameFlow::kRecap);
        EXPECT_TRUE(g_GameFlow.paused);
        EXPECT_EQ(g_PauseRequest & CGameFlow::kFlowPauseBit, CGameFlow::kFlowPauseBit);
        g_GameFlow.Update();
        EXPECT_EQ(g_GameFlow.state, CGameFlow::kRecap);  // the movie still plays
        // With skip the movie still reports that it is playing, so the request alone must end the
        // recap; otherwise the end of the movie does.
        if (c.skip)
            movies_.skip = true;
        else
            movies_.Finish();
        g_GameFlow.Update();
        EXPECT_EQ(g_GameFlow.state, c.after);
        EXPECT_EQ(g_PauseRequest & CGameFlow::kFlowPauseBit, 0u);
        EXPECT_FALSE(g_GameFlow.reloadAfterRecap);
        // Left set, it would end the next recap on its first update, where the movie is expected
        // to go on.
        movies_.skip = false;
    }
}

// The player refuses to start but still reports that it is playing. A flow that looked at that and
// not at the result of Play would wait in a movie state with the game paused.
TEST_F(GameFlowTest, RecapThatCannotStartChangesNothing) {
    movies_.startable = false;
    g_GameFlow.state = CGameFlow::kFrontEnd;
    g_GameFlow.PlayRecap("Chapter2");
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kFrontEnd);
    EXPECT_FALSE(g_GameFlow.PlayTeaser());
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kFrontEnd);
    EXPECT_EQ(g_PauseRequest, 0u);
}

TEST_F(GameFlowTest, TeaserReturnsToTheFrontEnd) {
    g_GameFlow.state = CGameFlow::kFrontEnd;
    EXPECT_TRUE(g_GameFlow.PlayTeaser());
    EXPECT_EQ(movies_.played, std::vector<std::string>{"teaser.bik 47"});
    EXPECT_EQ(movies_.stops, 1);  // whatever played before is stopped
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kFrontEndMovie);
    EXPECT_FALSE(g_GameFlow.IsRunning());
    g_GameFlow.Update();
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kFrontEndMovie);
    movies_.Finish();
    g_GameFlow.Update();
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kFrontEnd);
}

// At the exit a request is ignored; in unloading it only sets quitRequested, and the next update
// acts on it.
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
    // Covers the states 0 to 8 with both pause settings, 18 combinations, of which two count as
    // running.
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
