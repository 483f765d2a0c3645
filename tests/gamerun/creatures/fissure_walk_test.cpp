// The demo chapter's Fissure DemoFissure in the real program: its head starts on the ground at (152, 0, 64)
// facing +x, its goto sends it to (160, 2.5, 64) on the west face of FissureWall (x = 160); the head
// crawls east over the ground, turns onto the wall at its foot and climbs it. Its body ("Length" 6, 20 %
// either way) grows behind the head, folds over the wall's foot and keeps its length.
#include <gtest/gtest.h>

#include <algorithm>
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

struct BodyLine {
    float length = 0;
    int pieces = 0, mode = -1;
};

std::vector<BodyLine> BodyLines(const GameRun& run) {
    std::vector<BodyLine> out;
    const std::string body = "Fissure DemoFissure: body ";
    for (const std::string& line : run.LogLines(body)) {
        BodyLine b;
        if (std::sscanf(line.c_str() + line.find(body) + body.size(), "%f m in %d pieces, mode %d", &b.length,
                        &b.pieces, &b.mode) == 3)
            out.push_back(b);
    }
    return out;
}

// The demo chapter at 20 frames a second for `seconds` of game time (the head lines come once a second).
GameRun RunTheFissure(GameFolder& folder, int seconds = 12) {
    SetFixedRateDemo(folder);
    std::string demo = folder.Read("DEMO.LUA");
    demo += R"(
g_FissureRun = LuaThread()
g_FissureRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= )" +
            std::to_string(seconds) + R"() do ThreadIdle() end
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

// Its body grows behind the head, folds at the wall's foot and keeps its length (checked on the walk's run).
void CheckTheBody(const GameRun& run) {
    const std::vector<BodyLine> lines = BodyLines(run);
    ASSERT_GE(lines.size(), 8u) << run.Describe();
    // The window is 4.8 to 7.2 m; the rear retracts only once the body is past it, so it may overshoot a
    // little.
    bool reached = false;
    int mostPieces = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(lines[i].length, 7.7f);
        if (reached) {
            EXPECT_GE(lines[i].length, 4.8f) << "once grown it stays in its window";
        }
        reached = reached || lines[i].length >= 4.8f;
        mostPieces = std::max(mostPieces, lines[i].pieces);
        if (i > 0) {
            EXPECT_EQ(lines[i].mode, 2) << "it grows";
        }
    }
    EXPECT_TRUE(reached) << run.Describe();
    EXPECT_GE(mostPieces, 6);
    // The first fold lies on the edge where the ground meets the wall's west face.
    const std::vector<std::string> folds = run.LogLines("Fissure DemoFissure: fold at (");
    ASSERT_FALSE(folds.empty()) << run.Describe();
    float x = 0, y = 0, z = 0;
    const std::string& first = folds.front();
    ASSERT_EQ(std::sscanf(first.c_str() + first.find("fold at (") + 9, "%f, %f, %f", &x, &y, &z), 3) << first;
    EXPECT_NEAR(x, 160.0f, 0.3f);
    EXPECT_NEAR(y, 0.0f, 0.3f);
    EXPECT_NEAR(z, 64.0f, 0.3f);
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
    CheckTheBody(run);
}

// The level's trail pool lends what it has: cut to its first three pieces, it leaves the body two at most
// (a pool with fewer than two idle pieces stops growth and retracts the rear).
TEST(GameRunFissureWalk, APoolOfThreePiecesNeverLaysMoreThanTwo) {
    GameFolder folder;
    std::string manifest = GameFolder::DemoBankManifest();
    const std::string third = R"("value": "0x454E540000000A43"}]})";
    const std::string last = R"("value": "0x454E540000000A4C"}]})";
    const size_t from = manifest.find(third), to = manifest.find(last);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    ASSERT_LT(from, to);
    manifest.erase(from + third.size(), to + last.size() - (from + third.size()));
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    const GameRun run = RunTheFissure(folder, 6);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    const std::vector<BodyLine> lines = BodyLines(run);
    ASSERT_GE(lines.size(), 4u) << run.Describe();
    int most = 0;
    for (const BodyLine& b : lines)
        most = std::max(most, b.pieces);
    EXPECT_GE(most, 1) << "it lays pieces from the pool it has";
    EXPECT_LE(most, 2) << run.Describe();
}

}  // namespace fissure_walk
}  // namespace
}  // namespace zorva::test
