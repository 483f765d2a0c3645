// The hero's ground locomotion in the running game: the demo chapter at 20 frames a second with the hero's
// state changes logged and without the level script's move of the hero; one second in, a script places him
// in the open at (60, 0, 60), far from the terrain's edge and from every placed entity. The keys (the
// keyboard's physical keys: forward is the one that the binding names "Z" on its own layout, W here) are
// held for a number of frames once he stands on the ground; at the end of the game his character controller
// logs where he stands.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr float kStartX = 60.0f, kStartZ = 60.0f;

struct WalkEnd {
    bool found = false;
    float x = 0, y = 0, z = 0;
};

WalkEnd EndOfGame(const GameRun& run) {
    WalkEnd w;
    const auto lines = run.LogLines("Character Hero: at (");
    if (lines.empty()) return w;
    const std::string& line = lines.back();
    w.found = std::sscanf(line.c_str() + line.find("Character Hero: at ("), "Character Hero: at (%f, %f, %f)",
                          &w.x, &w.y, &w.z) == 3;
    return w;
}

GameRun RunKeys(GameFolder& folder, const std::string& keys, double seconds) {
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Debug", "LogHeroStates", "1");
    // The run key also toggles the flying cheat, which the command cheats would start.
    folder.SetIni("Cheat", "UseCommandCheats", "0");
    SetFixedRateDemo(folder);
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    demo +=
        "\ng_WalkThread = LuaThread()\ng_WalkThread:Create(nil, function()\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do\n    ThreadIdle()\n  end\n"
        "  gHeroTeleportTo(60, -60, 0)\n"
        "  DebugPrint(\"Walk test: placed\")\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= " +
        std::to_string(seconds) +
        ") do\n    ThreadIdle()\n  end\n  DebugPrint(\"Walk test: done\")\nend)\ng_WalkThread:Start()\n";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Walk test: done";
    options.keys = keys;
    options.keysAfter = "DemoHero: on ground true";
    return folder.Run(options);
}

// Forward held for 40 frames (2 s): he walks at the walk velocity (2 m/s, reached within 0.2 s) and stops
// once the key is let go, about 4 m ahead of where he stood and on the same ground.
TEST(GameRunHeroWalk, ForwardHeldFortyFramesWalksHimAboutFourMetresAndHeStopsAgain) {
    GameFolder folder;
    const GameRun run = RunKeys(folder, "W*40", 6.0);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Hero HMOV: state Stand -> Walk", "Hero HMOV: state Walk -> Stand"}))
        << run.Describe();
    const WalkEnd w = EndOfGame(run);
    ASSERT_TRUE(w.found) << run.Describe();
    const float walked = std::hypot(w.x - kStartX, w.z - kStartZ);
    EXPECT_GE(walked, 3.3f) << run.Describe();
    EXPECT_LE(walked, 4.1f) << run.Describe();
    EXPECT_NEAR(w.y, 0.0f, 0.1f) << run.Describe();
}

// Forward with the run key held for 40 frames: he walks off, and runs once the run input has lasted past its
// 0.02 s and his move start has played out (the demo's clip lasts 1 s), reaching the run velocity (5 m/s)
// within 0.2 s. About 1.9 m of walk and 4.4 m of run: between 5.6 and 7 m from where he stood, well past
// the 4 m that the walk alone gives in the same time.
TEST(GameRunHeroWalk, ForwardAndRunHeldFortyFramesWalkHimOffThenRunHimAboutSixMetres) {
    GameFolder folder;
    const GameRun run = RunKeys(folder, "W+Left_Shift*40", 6.0);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Hero HMOV: state Stand -> Walk", "Hero HMOV: state Walk -> Run"}))
        << run.Describe();
    const WalkEnd w = EndOfGame(run);
    ASSERT_TRUE(w.found) << run.Describe();
    const float ran = std::hypot(w.x - kStartX, w.z - kStartZ);
    EXPECT_GE(ran, 5.6f) << run.Describe();
    EXPECT_LE(ran, 7.0f) << run.Describe();
    EXPECT_NEAR(w.y, 0.0f, 0.1f) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
