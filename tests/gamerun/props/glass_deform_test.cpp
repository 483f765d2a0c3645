// The demo's glass pane in the running game: PropPane, 2 x 2 pieces lying flat 1.5 m up at (205, 34), its two
// west pieces held to the world, takes the 20 kg PropPaneCrate dropped from 6 m. The impact breaks its links
// and shatters it: its four pieces are sorted as debris, the two loose ones fall below 1 m on the big-debris
// layer and the anchored two stay where they were.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr char kGlassThread[] = R"(
g_GlassThread = LuaThread()
g_GlassThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do ThreadIdle() end
  gHeroTeleportTo(208, -31, 0)
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 4 do ThreadIdle() end
  DebugPrint("Glass test: done")
end)
g_GlassThread:Start()
)";

struct Piece {
    double x = 0, y = 0, z = 0;
};

std::vector<Piece> PanePieces(const GameRun& run) {
    std::vector<Piece> pieces;
    const std::string head = "Breakable PropPane: piece ";
    for (const std::string& line : run.LogLines(head)) {
        const size_t at = line.find(" at (");
        Piece p;
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, " at (%lf, %lf, %lf)", &p.x, &p.y, &p.z) == 3)
            pieces.push_back(p);
    }
    return pieces;
}

GameRun RunPane(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.SetIni("Video", "MinFPS", "60");
    folder.SetIni("Video", "MaxFPS", "60");
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kGlassThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(180000);
    options.signalOnLog = "Glass test: done";
    return folder.Run(options);
}

TEST(GameRunGlass, TheDroppedCrateShattersThePaneIntoDebrisAndTheAnchoredPiecesStay) {
    GameFolder folder;
    const GameRun run = RunPane(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<std::string> shattered = run.LogLines("Glass PropPane: shattered");
    std::string lines;
    for (const char* head : {"Glass ", "Breakable PropPane"})
        for (const std::string& line : run.LogLines(head))
            lines += line + "\n";
    ASSERT_EQ(shattered.size(), 1u) << lines << run.Describe();
    EXPECT_NE(shattered[0].find("pieces 4"), std::string::npos) << shattered[0];
    EXPECT_EQ(run.LogLines("Glass PropPane: piece ").size(), 6u) << run.Describe();
    EXPECT_EQ(run.LogLines("stays anchored on layer 1").size(), 2u) << run.Describe();

    const std::vector<Piece> pieces = PanePieces(run);
    ASSERT_EQ(pieces.size(), 4u) << run.Describe();
    int fallen = 0, held = 0;
    for (const Piece& p : pieces) {
        if (p.y < 1.0) ++fallen;
        if (p.y > 1.45 && p.y < 1.55 && p.x < 205.0) ++held;
    }
    EXPECT_EQ(fallen, 2) << lines;
    EXPECT_EQ(held, 2) << lines;
}

// A script cracks the north-west piece by its name before the crate lands: one line for it, and the crate's
// crack of the north-east piece after it; a name that is no piece cracks nothing.
constexpr char kFakeBreakage[] = R"(
g_FakeThread = LuaThread()
g_FakeThread:Create(nil, function()
  while not GetInGameAbsoluteTime do ThreadIdle() end
  local pane = DebugGetEntity("PropPane")
  pane:FakeBodyBreakage("PropPaneNW")
  pane:FakeBodyBreakage("NoSuchPiece")
  DebugPrint("Glass test: cracked by name")
end)
g_FakeThread:Start()
)";

TEST(GameRunGlass, FakeBodyBreakageCracksThePieceItNames) {
    GameFolder folder;
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + kFakeBreakage);
    const GameRun run = RunPane(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const std::vector<std::string> cracked = run.LogLines("Glass PropPane: cracked piece ");
    ASSERT_GE(cracked.size(), 1u) << run.Describe();
    std::string lines;
    for (const std::string& line : cracked)
        lines += line + "\n";
    EXPECT_NE(cracked[0].find("life 50.0"), std::string::npos) << lines << "the script's crack costs no life";
    ASSERT_EQ(cracked.size(), 2u) << lines;
    EXPECT_NE(cracked[0].substr(cracked[0].find("piece ")), cracked[1].substr(cracked[1].find("piece ")))
        << lines;
}

}  // namespace
}  // namespace zorva::test
