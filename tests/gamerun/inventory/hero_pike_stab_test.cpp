// The pike hand in the running game: the demo's knife, of the striking tool kind, taken with E goes into
// the hero's right hand, where the pike hand "HSCR" starts on it and stands ready; the use (the left mouse
// button) with nothing in his left hand is the strike: state 13 and back to ready, the knife still in his
// hand. The hand layers play no takes yet, so the strike window itself is not opened in the game.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y). The hero stands at
// PickPike, 0.6 m before the knife, and takes it; he is then put 3 m on, away from the Lever, to strike.
constexpr char kStabThread[] = R"(
g_StabThread = LuaThread()
g_StabThread:Create(nil, function()
  local function wait_until(test)
    while not test() do ThreadIdle() end
  end
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  wait_until(function() return GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3 end)
  local pike = DebugGetEntity("DemoPike")
  gHeroTeleportTo(44.3, -2.7, 0)
  DebugPrint("Stab test: start")
  wait_until(function() return gHeroGetObjectInRightHand() ~= nil end)
  gHeroTeleportTo(47.3, -2.7, 0)
  DebugPrint("Stab test: held")
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 4 do
    DebugPrint("Stab test: knife " .. (GetInGameAbsoluteTime() - start) .. " " .. pike:DistanceTo(47.3, -2.7, 0) ..
               " " .. pike:DistanceTo(47.3, -2.7, 2))
    ThreadIdle()
  end
  DebugPrint("Stab test: after " .. tostring(gHeroGetObjectInRightHand() == pike) .. " " ..
             pike:DistanceTo(47.3, -2.7, 0) .. " " .. tostring(pike:IsDisplayed()))
  DebugPrint("Stab test: done")
end)
g_StabThread:Start()
)";

TEST(GameRunHeroPikeStab, TheKnifeInTheRightHandStrikesOnUseAndStaysInHand) {
    GameFolder folder;
    folder.SetIni("Debug", "LogHeroStates", "1");
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kStabThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Stab test: done";
    options.keys = "E K*40 MouseLeft*3 K*40";
    options.keysAfter = "Stab test: start";
    options.keysUntil = "Stab test: done";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << JoinLines(run.LogLines("test:")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    std::printf("%s\n", JoinLines(run.LogLines("")).c_str());
    // The pike hand starts on the knife in his right hand and stands ready; the use strikes and returns.
    EXPECT_TRUE(run.LogHasInOrder({"Inventory: pocket 9 <- DemoPike (slot 4)", "Hero HSCR: state -1 -> 0",
                                   "Hero HSCR: state 1 -> 2", "Hero HSCR: state 2 -> 13",
                                   "Hero HSCR: state 13 -> 2", "Stab test: after"}))
        << JoinLines(run.LogLines("Hero HSCR")) << JoinLines(run.LogLines("test:"));
    // After the strikes the knife is still in his hand, drawn, up at his hand a metre or so above the
    // ground under his feet.
    const auto after = run.LogLines("Stab test: after ");
    ASSERT_FALSE(after.empty());
    char held[8] = {}, shown[8] = {};
    float fromFeet = -1.0f;
    std::sscanf(after[0].c_str() + after[0].find("after ") + 6, "%7s %f %7s", held, &fromFeet, shown);
    EXPECT_STREQ(held, "true") << after[0];
    EXPECT_STREQ(shown, "true") << after[0];
    EXPECT_GT(fromFeet, 0.6f) << after[0];
    EXPECT_LT(fromFeet, 1.6f) << after[0];
}

}  // namespace
}  // namespace zorva::test
