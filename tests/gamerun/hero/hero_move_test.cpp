// The hero's locomotion in the running game: the demo chapter at 20 frames a second with the hero's state
// changes logged, and without the level script's move of the hero beside the demo sector, so that he stays
// where the layout puts him, at (0.45, 0, 2) on the terrain. At the end of the game the locomotion logs
// where he stands, where he faces and its state.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// Ends the run once this much game time has passed.
std::string TimerThread(double seconds, const std::string& before = {}) {
    return "\ng_MoveThread = LuaThread()\ng_MoveThread:Create(nil, function()\n" + before +
           "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= " + std::to_string(seconds) +
           ") do\n    ThreadIdle()\n  end\n  DebugPrint(\"Move test: done\")\nend)\ng_MoveThread:Start()\n";
}

struct Whereabouts {
    bool found = false;
    float x = 0, y = 0, z = 0, fx = 0, fz = 0;
    std::string state;
};

Whereabouts EndLine(const GameRun& run) {
    Whereabouts w;
    const auto lines = run.LogLines("Hero HMOV: at (");
    if (lines.empty()) return w;
    const std::string& line = lines.back();
    char name[64] = {};
    w.found = std::sscanf(line.c_str() + line.find("Hero HMOV: at ("),
                          "Hero HMOV: at (%f, %f, %f), forward (%f, %f), state %63s", &w.x, &w.y, &w.z, &w.fx,
                          &w.fz, name) == 6;
    w.state = name;
    return w;
}

GameRun RunMove(GameFolder& folder, const std::string& lua, const std::string& keys = {},
                const std::string& keysAfter = {}) {
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Debug", "LogHeroStates", "1");
    SetFixedRateDemo(folder);
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    folder.Write("DEMO.LUA", demo + lua);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Move test: done";
    options.keys = keys;
    options.keysAfter = keysAfter;
    return folder.Run(options);
}

// He begins in the locomotion's first state and, left alone, stands there where the layout put him,
// facing along his start matrix.
TEST(GameRunHeroMove, TheDemoHeroStandsInTheLocomotionsFirstStateWhereTheLayoutPutsHim) {
    GameFolder folder;
    const GameRun run = RunMove(folder, TimerThread(3.0));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Hero HMOV: state -1 -> Stand")) << run.Describe();
    const Whereabouts w = EndLine(run);
    ASSERT_TRUE(w.found) << run.Describe();
    EXPECT_EQ(w.state, "Stand");
    EXPECT_NEAR(w.x, 0.45f, 0.05f);
    EXPECT_NEAR(w.y, 0.0f, 0.05f);
    EXPECT_NEAR(w.z, 2.0f, 0.05f);
    EXPECT_NEAR(std::hypot(w.fx, w.fz), 1.0f, 0.01f);
}

// A level-script thread that logs the game time once a frame, so that a log line can be dated by the
// last time logged before it, and says when the hero's reactions to his own script's hits (2, 2.5 and 4 s)
// are over.
constexpr char kClockThread[] = R"(
g_ClockThread = LuaThread()
g_ClockThread:Create(nil, function()
  local told = false
  while true do
    if GetInGameAbsoluteTime then DebugPrint("Move test: clock " .. GetInGameAbsoluteTime()) end
    if not told and GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5.5 then
      told = true
      DebugPrint("Move test: his own hits are over")
    end
    ThreadIdle()
  end
end)
g_ClockThread:Start()
)";

// The game time of the first log line that holds `text`, by the clock logged before it; -1 when either
// is missing.
double TimeOfLine(const GameRun& run, std::string_view text) {
    double clock = -1.0;
    for (const std::string& line : run.log) {
        const size_t at = line.find("Move test: clock ");
        if (at != std::string::npos) clock = std::atof(line.c_str() + at + 17);
        if (line.find(text) != std::string::npos) return clock;
    }
    return -1.0;
}

// The U-turn key tapped once (a press of one frame, 0.05 s) turns him on the spot; the turn's clip played
// out, he stands again where he stood.
TEST(GameRunHeroMove, TheUTurnKeyTappedOnceTurnsHimOnTheSpotAndHeStandsAgainAtTheClipsEnd) {
    GameFolder folder;
    const GameRun run =
        RunMove(folder, TimerThread(8.0) + kClockThread, "Left_Alt", "Move test: his own hits are over");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"DemoHero: on ground true", "Hero HMOV: state Stand -> StandUTurn",
                                   "Hero HMOV: state StandUTurn -> Stand"}))
        << run.Describe();
    EXPECT_EQ(run.LogLines("Hero HMOV: state Stand -> StandUTurn").size(), 1u) << run.Describe();
    // He stands again when the U-turn's clip (0.5 s, content/models/hero_bones.json) has played to its
    // end on the main layer: its length after the turn began, the end being seen within two frames.
    const double turned = TimeOfLine(run, "Hero HMOV: state Stand -> StandUTurn");
    const double stood = TimeOfLine(run, "Hero HMOV: state StandUTurn -> Stand");
    ASSERT_GE(turned, 0.0) << run.Describe();
    EXPECT_GE(stood - turned, 0.5 - 1e-3) << run.Describe();
    EXPECT_LE(stood - turned, 0.5 + 0.1 + 1e-3) << run.Describe();
    const Whereabouts w = EndLine(run);
    ASSERT_TRUE(w.found) << run.Describe();
    EXPECT_EQ(w.state, "Stand");
    EXPECT_NEAR(w.x, 0.45f, 0.05f);
    EXPECT_NEAR(w.z, 2.0f, 0.05f);
}

// Placed 3 m above the ground he has no ground under him: within 0.15 s (three frames) he falls.
TEST(GameRunHeroMove, PlacedThreeMetresUpHeFallsWithinThreeFrames) {
    GameFolder folder;
    const std::string place = R"(
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5.5) do
    ThreadIdle()
  end
  gHeroTeleportTo(0.45, -2, 3)
  DebugPrint("Move test: placed up at " .. GetInGameAbsoluteTime())
  local frames = 0
  while frames < 3 do
    frames = frames + 1
    ThreadIdle()
  end
  DebugPrint("Move test: three frames later")
)";
    const GameRun run = RunMove(folder, TimerThread(6.5, place));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Move test: placed up at", "Hero HMOV: state Stand -> Fall", "Move test: three frames later"}))
        << run.Describe();
    EXPECT_FALSE(run.LogHasInOrder(
        {"Move test: placed up at", "Move test: three frames later", "Hero HMOV: state Stand -> Fall"}))
        << "not later than three frames" << run.Describe();
}

// Placed 3 m up, his airborne time grows by 0.05 s a frame and must pass 0.1 s: he still stands after two
// frames without ground and falls on the third.
TEST(GameRunHeroMove, PlacedUpHeFallsOnTheThirdFrameWithoutGround) {
    GameFolder folder;
    const std::string place = R"(
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5.5) do
    ThreadIdle()
  end
  gHeroTeleportTo(0.45, -2, 3)
  DebugPrint("Move test: placed up")
  for frame = 1, 5 do
    ThreadIdle()
    DebugPrint("Move test: frame " .. frame)
  end
)";
    const GameRun run = RunMove(folder, TimerThread(6.5, place));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Move test: placed up", "Move test: frame 2",
                                   "Hero HMOV: state Stand -> Fall", "Move test: frame 3"}))
        << run.Describe();
    EXPECT_FALSE(
        run.LogHasInOrder({"Move test: placed up", "Hero HMOV: state Stand -> Fall", "Move test: frame 2"}))
        << "0.1 s without ground is not yet more than 0.1 s" << run.Describe();
    EXPECT_EQ(run.LogLines("Hero HMOV: state Stand -> Fall").size(), 1u) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
