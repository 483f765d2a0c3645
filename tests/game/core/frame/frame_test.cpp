#include "game/core/frame/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "game/core/startup/game_main.h"
#include "support/test_paths.h"
#include "tests/game/core/engine_fixture.h"
#include "tests/game/core/startup_fixture.h"

namespace zorva::test {
namespace {

using FrameLoop = EngineTest;

// Whether one frame advanced the game: the timer ticked and the managers were updated.
struct FrameOutcome {
    bool ticked;
    bool updated;
    bool flushed;
};

FrameOutcome RunOneFrame(Calls& calls) {
    calls.clear();
    uint32_t ticks = g_FrameTimer.frameCount;
    RunFrame();
    auto has = [&](const char* call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); };
    return {g_FrameTimer.frameCount != ticks, has("pass3 20"), has("flush 20")};
}

// The game advances unless the window is minimised, or has lost the focus in full screen; the frame is
// always handed on and flushed.
TEST_F(FrameLoop, GameAdvancesUnlessMinimisedOrUnfocusedInFullScreen) {
    RecordingManager manager(20, calls_);
    struct Case {
        bool fullScreen, focus, minimised;
        bool advances;
    };
    const Case cases[] = {
        {false, true, false, true},  {false, false, false, true}, {true, true, false, true},
        {true, false, false, false}, {false, true, true, false},  {true, true, true, false},
    };
    for (const Case& c : cases) {
        Play();
        g_GameConfig.Video.PCFullScreen = c.fullScreen;
        g_GfxGenericLib->focus = c.focus;
        g_GfxGenericLib->minimised = c.minimised;
        FrameOutcome outcome = RunOneFrame(calls_);
        EXPECT_EQ(outcome.ticked, c.advances) << c.fullScreen << c.focus << c.minimised;
        EXPECT_EQ(outcome.updated, c.advances) << c.fullScreen << c.focus << c.minimised;
        EXPECT_TRUE(outcome.flushed) << c.fullScreen << c.focus << c.minimised;
    }
}

TEST_F(FrameLoop, QuitRequestIsHandledEvenWhileMinimised) {
    RecordingManager manager(20, calls_);
    Play();
    g_GfxGenericLib->minimised = 1;
    OnWindowClose();
    RunFrame();
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kUnloading);
    EXPECT_TRUE(g_GameFlow.quitRequested);
    EXPECT_EQ(g_QuitRequest.load(), 0u);
    EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "quit 20"), 1);
}

TEST_F(FrameLoop, FrameNumberCyclesFromOneToTen) {
    g_FrameNumber = 0;
    std::vector<uint32_t> numbers;
    for (int i = 0; i < 12; ++i) {
        RunFrame();
        numbers.push_back(g_FrameNumber);
    }
    EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2}));
}

TEST_F(FrameLoop, InactiveWindowSleepsEveryFrame) {
    g_GfxGenericLib->active = 0;
    g_GfxGenericLib->minimised = 1;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i)
        RunFrame();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

// The README's run: the demo's CONF.INI, the real start-up, frames until the game ends by itself.
class DemoRun : public GameRunTest {
  protected:
    DemoRun() {
        std::filesystem::copy_file(SourceDir() + "/content/root/CONF.INI", dir_ / "CONF.INI",
                                   std::filesystem::copy_options::overwrite_existing);
        g_GameFlow = CGameFlow{};
    }
    ~DemoRun() override { g_GameFlow = CGameFlow{}; }
};

TEST_F(DemoRun, RunsFramesWithTheFivePassesAndEndsByItself) {
    Calls calls;
    RecordingManager world(20, calls);
    RecordingManager first(15, calls, true);
    RecordingManager second(16, calls, true);
    char* args[] = {const_cast<char*>(""), const_cast<char*>("-quitatmenu")};
    testing::internal::CaptureStdout();
    EXPECT_EQ(GameMain(2, args), 1);
    const std::string renderLog = testing::internal::GetCapturedStdout();  // where the render log goes

    auto count = [&](const std::string& call) { return std::count(calls.begin(), calls.end(), call); };
    // The flow holds the front end paused for the menus, so the world never ran; the managers that run
    // while paused ran in every frame that advanced.
    for (const char* pass : {"pass0 20", "pass4 20", "flush 20"})
        EXPECT_EQ(count(pass), 0) << pass;
    EXPECT_GE(count("pass4 15"), 6);
    EXPECT_EQ(count("pass0 15"), count("pass4 15"));
    EXPECT_EQ(count("flush 15"), count("pass4 15"));
    auto at = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    ASSERT_GT(at("pass0 15"), at("started 20"));
    // Every manager finishes a pass before any starts the next.
    const Calls frame = {"pass0 15", "pass0 16", "pass1 15", "pass1 16", "pass2 15",
                         "pass2 16", "pass3 15", "pass3 16", "pass4 15", "pass4 16"};
    ASSERT_LE(at("pass0 15") + 10, static_cast<std::ptrdiff_t>(calls.size()));
    EXPECT_EQ(Calls(calls.begin() + at("pass0 15"), calls.begin() + at("pass0 15") + 10), frame);
    EXPECT_LT(at("pass4 15"), at("quit 20"));
    EXPECT_EQ(calls.back(), "destroy 15");
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kExit);
    EXPECT_GE(g_FrameTimer.frameCount, 6u);

    std::string log = ReadFile("Zorva.log");
    size_t position = 0;
    // The boot movie, which the folder does not hold, the front end, the quit the option asks for (the
    // test's folder holds no main bank).
    for (const char* line :
         {"Movie Movies\\DOVRA.BIK: no such file, not played", "Main menu: quit (-quitatmenu)"}) {
        size_t found = log.find(line, position);
        ASSERT_NE(found, std::string::npos) << line << log;
        position = found;
    }
    // The shutdown's steps, reported on the render library's channel, are in the render log.
    position = 0;
    for (const char* line : {"-> Calling Exit\n", "-> Calling Term\n", "-> GetGameEvent()->Send()\n",
                             "-> GetEngineEvent()->Receive()\n"}) {
        size_t found = renderLog.find(line, position);
        ASSERT_NE(found, std::string::npos) << line << renderLog;
        position = found;
    }
}

}  // namespace
}  // namespace zorva::test
