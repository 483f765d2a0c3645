// Hot points in the running program: the demo chapter's bench offers two (a category point and a place to
// put things), the breakable Crate one that watches its links CrateLinkAB and CrateLinkCD, and the shooting
// board ShootTarget one offering a firearm's lock. The manager registers the three components while their
// entities are in the game; box G breaks the crate, whose point goes off with its links in the frame of the
// break; the Door's script switches the bench's group off at 3 s, and the bench leaves the manager's list
// with it, the board's point alone left.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {
namespace hot_points {

using namespace std::chrono_literals;

constexpr char kRegistered[] = "Hot points: ";
constexpr char kCrateOff[] = "Hot point Crate#0: off";
constexpr char kBreak[] = "Breakable Crate: link 0x";

// The demo chapter at a fixed rate until 5 s of game time.
GameRun RunDemoChapter(GameFolder& folder) {
    SetFixedRateDemo(folder);
    std::string demo = folder.Read("DEMO.LUA");
    demo += R"(
g_HotPointRun = LuaThread()
g_HotPointRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5) do
    ThreadIdle()
  end
  DebugPrint("Hot point run: done")
end)
g_HotPointRun:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 150s;
    options.signalOnLog = "Hot point run: done";
    return folder.Run(options);
}

// The index of the first log line holding the text at or after `from`; -1 for none.
int FindLine(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
        if (lines[static_cast<size_t>(i)].find(text) != std::string::npos) return i;
    return -1;
}

TEST(GameRunHotPoints, TheBenchAndTheCrateRegisterTheCratesPointGoesOffWithItsLinksAndTheBenchWithItsGroup) {
    GameFolder folder;
    const GameRun run = RunDemoChapter(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    const std::vector<std::string> counts = run.LogLines(kRegistered);
    ASSERT_FALSE(counts.empty()) << run.Describe();
    EXPECT_NE(counts.front().find("Hot points: 3 components registered (4 points)"), std::string::npos)
        << JoinLines(counts);

    // The crate's point goes off after its links broke, and the frame's end reports the bench alone.
    const std::vector<std::string> lines = run.LogLines("");
    const int off = FindLine(lines, kCrateOff);
    ASSERT_GE(off, 0) << JoinLines(run.LogLines("Breakable Crate")) << JoinLines(counts);
    EXPECT_EQ(run.LogLines(kCrateOff).size(), 1u);
    const int lastBreakBefore = [&] {
        int at = -1;
        for (int i = FindLine(lines, kBreak); i >= 0 && i < off; i = FindLine(lines, kBreak, i + 1))
            at = i;
        return at;
    }();
    EXPECT_GE(lastBreakBefore, 0) << "the point goes off only once links broke";
    const int alone = FindLine(lines, "Hot points: 2 components registered (3 points)", off);
    ASSERT_GT(alone, off) << JoinLines(counts);
    // Within the frame: no other count is reported between the point going off and the bench alone.
    EXPECT_EQ(FindLine(lines, kRegistered, off), alone);

    // At 3 s the script switches the bench's group off: the board's point is left alone in the list.
    const int boardAlone = FindLine(lines, "Hot points: 1 components registered (1 points)", alone);
    EXPECT_GT(boardAlone, alone) << JoinLines(counts);
    EXPECT_EQ(counts.back(), lines[static_cast<size_t>(boardAlone >= 0 ? boardAlone : 0)]);
}

}  // namespace hot_points
}  // namespace
}  // namespace zorva::test
