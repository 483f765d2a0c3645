// Liquids and explosives in the running game: the demo bottle the hero picks up with E holds its ten units
// of water in his pocket; the demo's flammable spring, told to explode by a script, sets off its own blast
// (which throws the demo's clip lying 2.3 m from it away), empties itself and tells its script once (a
// second call does nothing); and the scripts' weighted draw of object types gives its one entry once, then
// nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y).
constexpr char kLiquidsThread[] = R"(
g_LiquidsThread = LuaThread()
g_LiquidsThread:Create(nil, function()
  local function wait_until(test)
    while not test() do ThreadIdle() end
  end
  wait_until(function() return GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 2 end)
  DebugPrint("Liquids test: bottle shown " .. tostring(DebugGetEntity("DemoBottle"):IsDisplayed()))
  gHeroTeleportTo(41.8, -2.6, 0)
  DebugPrint("Liquids test: start")
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(2) >= 1 end)
  ThreadIdle()
  DebugPrint("Liquids test: water " .. gHeroInventoryGetContentNumUnitsStored(0, 0) .. " fuel " ..
             gHeroInventoryGetContentNumUnitsStored(0, 1) .. ", bottle shown " ..
             tostring(DebugGetEntity("DemoBottle"):IsDisplayed()))
  local spring = DebugGetEntity("DemoSpring")
  DebugPrint("Liquids test: spring found " .. tostring(spring ~= nil))
  spring:LiquidSpringExplode()
  ThreadIdle()
  spring:LiquidSpringExplode()
  ThreadIdle()
  DebugPrint("Liquids test: exploded twice")
  BeginAdvancedTypeRandomDraft()
  local added = AddAdvancedTypeRandomDraft(2, 0, 1, 1)
  local first = MakeChoiceAdvancedTypeRandomDraft()
  local chosen = GetRandomDraftChosenType() .. " " .. GetRandomDraftChosenSubType()
  local second = MakeChoiceAdvancedTypeRandomDraft()
  EndAdvancedTypeRandomDraft()
  DebugPrint("Liquids test: draft " .. tostring(added) .. " " .. tostring(first) .. " " .. chosen .. " " ..
             tostring(second))
  -- What the blast threw settles.
  local settled = GetInGameAbsoluteTime() + 3
  wait_until(function() return GetInGameAbsoluteTime() >= settled end)
  DebugPrint("Liquids test: done")
end)
g_LiquidsThread:Start()
)";

TEST(GameRunLiquidsExplosives, TheBottleKeepsItsWaterInThePocketAndTheSpringExplodesOnceWithItsOwnSetup) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kLiquidsThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Liquids test: done";
    options.keys = "E";
    options.keysAfter = "Liquids test: start";
    options.keysUntil = "Liquids test: done";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << JoinLines(run.LogLines("iquid")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // The game data made the manager; the spring loaded its ten units of flammable liquid.
    EXPECT_TRUE(run.LogHas("Explosive containers: 1 contents, 0 storage bonuses, 1 categories"))
        << run.Describe();
    EXPECT_TRUE(run.LogHas("Liquid spring DemoSpring: 10 units of sub-type 1, life 100")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Liquids test: spring found true")) << run.Describe();
    // Its own setup (radius 4, not the game data's category radius 3) went to the explosion service at its
    // place; the liquid went with it, and the script heard it once.
    const std::vector<std::string> explosions = run.LogLines("Explosion of DemoSpring: setup radius ");
    ASSERT_EQ(explosions.size(), 1u) << run.Describe();
    EXPECT_NE(
        explosions[0].find("setup radius 4.00, strength 1.00 at (43.70, 0.90, 3.20) goes off, a blast of "
                           "4.00 m"),
        std::string::npos)
        << explosions[0];
    // The blast struck the clip lying 2.3 m from it, which came to rest farther away than it lay (the first
    // rest is where it was placed).
    const std::vector<std::string> struck = run.LogLines("Explosion DemoSpring: hit DemoAmmoClip");
    EXPECT_EQ(struck.size(), 1u) << JoinLines(run.LogLines("Explosion DemoSpring"));
    const std::vector<std::string> rests =
        run.LogLines("Actor DemoAmmoClip: node 424F444D00000402 rests with its body at (");
    ASSERT_GE(rests.size(), 2u) << JoinLines(run.LogLines("DemoAmmoClip"));
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(rests.back().c_str() + rests.back().find("body at ("), "body at (%f, %f, %f)", &x,
                          &y, &z),
              3)
        << rests.back();
    EXPECT_GT(std::hypot(x - 43.7f, z - 3.2f), 2.3f + 0.5f) << rests.back();
    EXPECT_EQ(run.LogLines("Liquid spring DemoSpring: exploded, 10 units emptied").size(), 1u)
        << run.Describe();
    // The script class prints to the program's output: once, though the script asked twice.
    size_t heard = 0;
    for (size_t at = run.out.find("DemoSpring: exploded"); at != std::string::npos;
         at = run.out.find("DemoSpring: exploded", at + 1))
        ++heard;
    EXPECT_EQ(heard, 1u) << run.out;
    EXPECT_TRUE(run.LogHas("Liquids test: exploded twice")) << run.Describe();
    // One entry of type 2, sub-type 0, weight 1, drawn at most once: chosen, then nothing left.
    EXPECT_TRUE(run.LogHas("Liquids test: draft true true 2 0 false")) << JoinLines(run.LogLines("Liquids"));
    // Drawn in the world before the pick-up, gone from it after, its water with it.
    EXPECT_TRUE(run.LogHas("Liquids test: bottle shown true")) << JoinLines(run.LogLines("Liquids"));
    EXPECT_TRUE(run.LogHas("Liquids test: water 10 fuel 0, bottle shown false"))
        << JoinLines(run.LogLines("Liquids"));
}

// The hero takes the demo pistol and shoots at the spring's tank from 2.4 m in front of it: first 0.25 m
// beside its hit zone (the shot strikes the tank, but not where it is vulnerable), then into the zone.
constexpr char kSpringShotThread[] = R"(
g_SpringShotThread = LuaThread()
g_SpringShotThread:Create(nil, function()
  local function wait_until(test)
    while not test() do ThreadIdle() end
  end
  wait_until(function() return GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3 end)
  gHeroTeleportTo(39.8, -2.6, 0)
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(1) >= 1 end)
  gHeroForceTakeObject(1, 0)
  wait_until(function() return gHeroGetObjectInRightHand() ~= nil end)
  gHeroTeleportTo(43.95, -0.5, 0)
  DebugPrint("Spring shot test: beside the zone")
  wait_until(function() return gHeroGetCurrentWeaponAmmoCount() < 6 end)
  DebugPrint("Spring shot test: first shot")
  gHeroTeleportTo(43.7, -0.5, 0)
  wait_until(function() return gHeroGetCurrentWeaponAmmoCount() < 5 end)
  DebugPrint("Spring shot test: second shot")
  wait_until(function() return gHeroGetCurrentWeaponAmmoCount() < 4 end)
  DebugPrint("Spring shot test: third shot")
  ThreadIdle()
  DebugPrint("Spring shot test: done")
end)
g_SpringShotThread:Start()
)";

TEST(GameRunLiquidsExplosives, APistolShotInTheSpringsHitZoneMakesItExplodeAndOneBesideItDoesNothing) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kSpringShotThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Spring shot test: done";
    // E takes the pistol; then a press of the mouse button every second, three in all.
    std::string keys = "E Left_Shift*60 MouseLeft*8 Left_Shift*60";
    for (int shot = 0; shot < 4; ++shot)
        keys += " MouseLeft*3 Left_Shift*60";
    options.keys = keys;
    options.keysAfter = "Hero: action prompt 2 for DemoPistol (valid)";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << JoinLines(run.LogLines("pring")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Liquid spring DemoSpring: 10 units of sub-type 1, life 100, a hit zone"))
        << run.Describe();
    const std::vector<std::string> trace = run.LogLines("pring");
    std::string text = JoinLines(trace);
    // The shot beside the zone took nothing; the one in it took the whole life, and the spring exploded
    // then, not before.
    const std::vector<std::string> hits = run.LogLines("Liquid spring DemoSpring: hit of kind 4");
    ASSERT_EQ(hits.size(), 1u) << text;
    EXPECT_NE(hits[0].find("life 0 left"), std::string::npos) << hits[0];
    size_t first = trace.size(), second = trace.size(), exploded = trace.size();
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].find("Spring shot test: first shot") != std::string::npos) first = i;
        if (trace[i].find("Spring shot test: second shot") != std::string::npos) second = i;
        if (trace[i].find("Liquid spring DemoSpring: exploded, 10 units emptied") != std::string::npos)
            exploded = i;
    }
    ASSERT_LT(second, trace.size()) << text;
    EXPECT_LT(first, exploded) << text;
    EXPECT_LT(exploded, second) << text;
    EXPECT_EQ(run.LogLines("Explosion of DemoSpring: setup radius 4.00").size(), 1u) << text;
    size_t heard = 0;
    for (size_t at = run.out.find("DemoSpring: exploded"); at != std::string::npos;
         at = run.out.find("DemoSpring: exploded", at + 1))
        ++heard;
    EXPECT_EQ(heard, 1u) << run.out;
}

}  // namespace
}  // namespace zorva::test
