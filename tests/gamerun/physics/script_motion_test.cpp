// A script holds a body of its own still and lets it go again: PgCarryCrate, the Playground's crate to
// carry (a primitive made where the copy stands, no physics data), is made static and pushed upwards, which
// moves it not at all; once its motion type is restored the same push throws it up and it falls back to
// the ground, as a player watching it would see.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test::script_motion {
namespace {

// Scripts give points with Z up: the crate stands at the engine's (200, 0.26, 205). Each phase reports the
// highest the crate rose from its place and how far from it it ended.
constexpr char kHoldAndRelease[] = R"(
g_MotionRestoreThread = LuaThread()
g_MotionRestoreThread:Create(nil, function()
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 1 do ThreadIdle() end
  local crate = DebugGetEntity("PgCarryCrate")
  local function push(phase)
    crate:ApplyImpulseToBody(200, -205, 0.26, 5, "")
    local from, highest = GetInGameAbsoluteTime(), 0
    while GetInGameAbsoluteTime() < from + 2.5 do
      local d = crate:DistanceTo(200, -205, 0.26)
      if d > highest then highest = d end
      ThreadIdle()
    end
    DebugPrint("Motion restore " .. phase .. ": rose " .. highest .. ", ended " .. crate:DistanceTo(200, -205, 0.26))
  end
  crate:SetMotionStatic()
  push("held")
  crate:RestoreMotionType()
  push("restored")
  DebugPrint("Motion restore: done")
end)
g_MotionRestoreThread:Start()
)";

struct Phase {
    double rose = -1, ended = -1;
};

Phase ReadPhase(const GameRun& run, const std::string& phase) {
    Phase p;
    const std::string head = "Motion restore " + phase + ": ";
    for (const std::string& line : run.LogLines(head))
        std::sscanf(line.c_str() + line.find(head) + head.size(), "rose %lf, ended %lf", &p.rose, &p.ended);
    return p;
}

TEST(GameRunScriptMotion, ARestoredCrateOfItsOwnBodyMovesAgainAfterBeingHeldStatic) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    UseGameClock(folder, GameClock::kStepped);
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + kHoldAndRelease);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Motion restore: done";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << JoinLines(run.LogLines("script error")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    ASSERT_TRUE(run.LogHasInOrder({"Motion restore held", "Motion restore restored", "Motion restore: done"}))
        << run.Describe();

    // Held: the push moves nothing (the crate settled a centimetre from its place). Restored: 5 m/s up lifts
    // it over a metre, and it lands near its place.
    const Phase held = ReadPhase(run, "held"), restored = ReadPhase(run, "restored");
    EXPECT_GE(held.rose, 0.0);
    std::printf("held: rose %.3f ended %.3f; restored: rose %.3f ended %.3f\n", held.rose, held.ended,
                restored.rose, restored.ended);
    EXPECT_LT(held.rose, 0.05);
    EXPECT_GT(restored.rose, 0.8);
    EXPECT_GE(restored.ended, 0.0);
    EXPECT_LT(restored.ended, 0.5);
}

}  // namespace
}  // namespace zorva::test::script_motion
