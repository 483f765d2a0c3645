// The standing jump of the hero's locomotion in the running game (the demo chapter at 20 frames a second,
// without the level script's move of the hero): placed 0.4 in front of the end face of the demo's
// "LedgeWall" (x 20 to 20.5, top at 2.4, the face at z 0), facing it (+z), he jumps, the grip behaviour's
// search finds the ledge above and the jump starts the grip from its entry 11 (its state 1). His left hand's
// probe, 0.4 to his left (+x), meets the face at x 20.25; the grip holds him under that point, 0.4 out from
// the face. Placed in the open, the same jump takes off.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

std::string JumpPlaceAndWait(const std::string& place) {
    return "\ng_JumpThread = LuaThread()\ng_JumpThread:Create(nil, function()\n"
           "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5.5) do\n    ThreadIdle()\n  "
           "end\n"
           "  " +
           place +
           "\n  DebugPrint(\"Jump test: placed\")\n"
           "  while GetInGameAbsoluteTime() < 8.5 do\n    ThreadIdle()\n  end\n"
           "  DebugPrint(\"Jump test: done\")\nend)\ng_JumpThread:Start()\n";
}

GameRun RunStandingJump(GameFolder& folder, const std::string& place) {
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Debug", "LogHeroStates", "1");
    SetFixedRateDemo(folder);
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    folder.Write("DEMO.LUA", demo + JumpPlaceAndWait(place));
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Jump test: done";
    options.keys = "Space";
    options.keysAfter = "Jump test: placed";
    options.keysUntil = "Hero HMOV: state Stand -> ";
    return folder.Run(options);
}

struct JumpGripEntry {
    int state = -1;
    float x = 0, y = 0, z = 0;
};

std::vector<JumpGripEntry> JumpGripEntries(const GameRun& run) {
    std::vector<JumpGripEntry> out;
    for (const std::string& line : run.LogLines("Hero grip: state ")) {
        JumpGripEntry e;
        long long anim = 0;
        if (std::sscanf(line.c_str() + line.find("Hero grip: state "),
                        "Hero grip: state %d (animation %lld) at (%f, %f, %f)", &e.state, &anim, &e.x, &e.y,
                        &e.z) == 5)
            out.push_back(e);
    }
    return out;
}

TEST(GameRunHeroMoveJump, StandingBeforeALedgeTheJumpStartsTheGripFromItsEntryElevenAtTheLedgesPoint) {
    GameFolder folder;
    const GameRun run =
        RunStandingJump(folder, "gHeroTeleportTo(19.85, 0.4, 0)");  // (19.85, 0, -0.4), facing +z
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // Once the grip has let him go he lands, and a later press of the script may jump: none before it.
    EXPECT_FALSE(run.LogHasInOrder(
        {"Jump test: placed", "Hero HMOV: state Stand -> JumpStandTakeoff", "Hero grip: state 1 "}))
        << run.Describe();
    const std::vector<JumpGripEntry> entries = JumpGripEntries(run);
    ASSERT_FALSE(entries.empty()) << run.Describe();
    const JumpGripEntry& first = entries[0];
    EXPECT_EQ(first.state, 1) << "the entry 11";
    EXPECT_NEAR(first.x, 20.25f, 0.02f) << "where his left hand's probe meets the face";
    EXPECT_NEAR(first.z, -0.4f, 0.011f) << "held 0.4 out from the face";
    EXPECT_LT(first.y, 2.4f - 2.0f) << "hanging under the edge";
}

TEST(GameRunHeroMoveJump, InTheOpenTheStandingJumpTakesOff) {
    GameFolder folder;
    const GameRun run = RunStandingJump(folder, "DebugPrint(\"Jump test: where the layout put him\")");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Jump test: placed", "Hero HMOV: state Stand -> JumpStandTakeoff"}))
        << run.Describe();
    EXPECT_TRUE(JumpGripEntries(run).empty()) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
