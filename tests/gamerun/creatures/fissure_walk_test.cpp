// The demo chapter's Fissure DemoFissure in the real program: its head starts on the ground at (152, 0, 64)
// facing +x, its goto sends it to (160, 2.5, 64) on the west face of FissureWall (x = 160); the head
// crawls east over the ground, turns onto the wall at its foot and climbs it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {
namespace fissure_walk {

struct HeadLine {
    float x = 0, y = 0, z = 0, nx = 0, ny = 0, nz = 0;
    int walker = -1;
};

std::vector<HeadLine> HeadLines(const GameRun& run) {
    std::vector<HeadLine> out;
    const std::string head = "Fissure DemoFissure: head (";
    for (const std::string& line : run.LogLines(head)) {
        HeadLine h;
        if (std::sscanf(line.c_str() + line.find(head) + head.size(),
                        "%f, %f, %f) normal (%f, %f, %f) walker %d", &h.x, &h.y, &h.z, &h.nx, &h.ny, &h.nz,
                        &h.walker) == 7)
            out.push_back(h);
    }
    return out;
}

// The demo chapter at 20 frames a second for 12 s of game time (the head lines come once a second).
GameRun RunTheFissure(GameFolder& folder) {
    SetFixedRateDemo(folder);
    std::string demo = folder.Read("DEMO.LUA");
    demo += R"(
g_FissureRun = LuaThread()
g_FissureRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 12) do ThreadIdle() end
  DebugPrint("Fissure run: done")
end)
g_FissureRun:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Fissure run: done";
    options.timeout = std::chrono::milliseconds(180000);
    return folder.Run(options);
}

TEST(GameRunFissureWalk, TheHeadCrawlsOverTheGroundAndUpTheWall) {
    GameFolder folder;
    const GameRun run = RunTheFissure(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    const std::vector<HeadLine> lines = HeadLines(run);
    ASSERT_GE(lines.size(), 5u) << run.Describe();
    // It starts where it stands, on the ground.
    EXPECT_NEAR(lines.front().x, 152.0f, 0.2f);
    EXPECT_NEAR(lines.front().z, 64.0f, 0.05f);
    size_t onWall = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        const HeadLine& h = lines[i];
        SCOPED_TRACE(i);
        EXPECT_NEAR(h.z, 64.0f, 0.05f) << "it keeps to its straight way";
        if (onWall == lines.size() && std::fabs(h.x - 160.0f) < 0.15f && h.y >= 1.5f &&
            std::fabs(h.nx + 1.0f) < 0.05f && std::fabs(h.ny) < 0.05f && std::fabs(h.nz) < 0.05f &&
            h.walker == 0)
            onWall = i;
        if (onWall == lines.size() && h.y < 0.1f) {
            // On the ground its normal is the ground's.
            EXPECT_NEAR(h.ny, 1.0f, 0.05f);
            EXPECT_LT(h.x, 160.0f);
        }
    }
    ASSERT_LT(onWall, lines.size()) << "the head never climbed the wall\n" << run.Describe();
    // Before it got there it moved east over the ground, never back.
    for (size_t i = 1; i <= onWall; ++i)
        EXPECT_GE(lines[i].x + 0.01f, lines[i - 1].x) << i;
}

}  // namespace fissure_walk
}  // namespace
}  // namespace zorva::test
