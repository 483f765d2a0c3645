// Inventory objects in the running game: the demo's bottle loads from the demo bank as an inventory object
// with the type, slot and hand its data give, scripts read its type and send it the shared actor-object
// messages they make, and its body drops onto the ground and stands there upright.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// The demo chapter with a watcher script that reads the bottle's type and sub-type as soon as the bank has
// made it, then, after three seconds of game time, its height above the ground under its starting point
// and its distance from that point on the ground (scripts' points have Z up); its error ends the run.
GameRun PlayDemoWithBottleWatch(GameFolder& folder) {
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.Write("bottle.lua", R"(
g_BottleWatch = LuaThread()
g_BottleWatch:Create(nil, function()
  local bottle = DebugGetEntity("DemoBottle")
  while not bottle do
    ThreadIdle()
    bottle = DebugGetEntity("DemoBottle")
  end
  print("bottle type " .. bottle:GetActorObjectType() .. " sub-type " .. bottle:GetActorObjectSubType())
  local shared = CSharedMsgActorObject()
  print("shared message id " .. shared:GetId())
  local ok, problem = pcall(shared.GetId, 5)
  print("GetId on a number: " .. tostring(ok) .. ", " .. tostring(problem))
  shared:NotifyEntity(bottle, DebugGetEntity("Door"))
  shared:NotifyEntity(bottle, bottle)
  CSharedMsgActorObjectForbidHandling():NotifyEntity(bottle, bottle)
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 3 do ThreadIdle() end
  print("bottle after 3 s: " .. bottle:DistanceTo(41.8, -3.2, 0) .. " from its ground point, " .. bottle:DistanceTo(41.8, -3.2, 0.15) .. " from its start")
  error("bottle watch done")
end)
g_BottleWatch:Start()
)");
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"bottle.lua\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "bottle watch done";
    return folder.Run(options);
}

TEST(InventoryObjectsInGame, TheDemoBottleLoadsWithItsTypeAndStandsUprightOnTheGround) {
    GameFolder folder;
    GameRun run = PlayDemoWithBottleWatch(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHas(
        "Inventory object DemoBottle: type 2 sub-type 0, slot type 2, hand 1, flags 0x0, 1 link points"))
        << run.Describe();
    EXPECT_NE(run.out.find("bottle type 2 sub-type 0"), std::string::npos) << run.Describe();
    // A script makes the shared actor-object message with code 20; its method refuses what is not one.
    EXPECT_NE(run.out.find("shared message id 20"), std::string::npos) << run.Describe();
    EXPECT_NE(
        run.out.find("GetId on a number: false, bad argument #1 to '?' (CSharedMsgActorObject expected, "
                     "got number)"),
        std::string::npos)
        << run.Describe();
    const size_t at = run.out.find("bottle after 3 s: ");
    ASSERT_NE(at, std::string::npos) << run.Describe();
    float height = 0, moved = 0;
    ASSERT_EQ(std::sscanf(run.out.c_str() + at,
                          "bottle after 3 s: %f from its ground point, %f from its start", &height, &moved),
              2)
        << run.Describe();
    // It dropped from 0.15 m onto the terrain and stands upright on its end: its centre half its 0.15 m
    // height above the ground (on its side it would be 0.04), straight below where it started.
    EXPECT_NEAR(height, 0.075f, 0.01f) << run.Describe();
    EXPECT_NEAR(moved, 0.075f, 0.01f) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
