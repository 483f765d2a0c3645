// The tools held in the running game, each running its own taken behaviour. The lighter, struck by the
// hero's use of his left hand (E), goes through its opening and striking states to burn with its flame and
// light, and letting go closes it and puts both out. With the pistol made to fire bursts of three, one
// press of the mouse button fires three bullets on three consecutive frames, each with its muzzle effect,
// and the last bullet's transition plays before the last shot.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y). The hero stands 0.6 m
// before the object at x, facing it (+z); E picks it up, and the script puts it into his hand.
std::string TakeThread(float x, int type, const std::string& then, bool stepBack = false) {
    char place[64], back[64];
    std::snprintf(place, sizeof place, "gHeroTeleportTo(%.2f, -2.6, 0)", x);
    // Out of reach of every pick-up, where E only uses what he holds.
    std::snprintf(back, sizeof back, stepBack ? "gHeroTeleportTo(%.2f, -0.5, 0)" : "", x);
    return std::string(R"(
g_TakenThread = LuaThread()
g_TakenThread:Create(nil, function()
  local function wait_until(test)
    while not test() do ThreadIdle() end
  end
  wait_until(function() return GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3 end)
  )") + place +
           R"(
  DebugPrint("Taken test: at the object")
  wait_until(function() return gHeroInventoryGetNumObjectsOfType()" +
           std::to_string(type) + R"() >= 1 end)
  gHeroForceTakeObject()" +
           std::to_string(type) + R"(, 0)
  wait_until(function() return gHeroGetObjectOfTypeInHands()" +
           std::to_string(type) + R"() ~= nil end)
  )" + back +
           R"(
  for i = 1, 10 do ThreadIdle() end
)" + then + R"(
end)
g_TakenThread:Start()
)";
}

std::string Trace(const GameRun& run) {
    std::string text;
    for (const std::string& line : run.log)
        for (const char* part :
             {"test:", "Lamp ", "Weapon ", "Lighter", "nventory", "ERROR", "DemoLighter", "Hero:", "SCRIPT"})
            if (line.find(part) != std::string::npos) {
                text += line + "\n";
                break;
            }
    return text;
}

// E a few times, 20 frames apart, until the object is picked up.
constexpr char kPick[] =
    "E Left_Shift*20 E Left_Shift*20 E Left_Shift*20 E Left_Shift*20 E Left_Shift*20 E Left_Shift*20";

RunOptions Options(const std::string& keysAfter, const std::string& keys) {
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(40000);
    options.signalOnLog = "Taken test: done";
    options.keysAfter = keysAfter;
    options.keys = keys;
    return options;
}

// The lighter's light each frame a change is seen, until it has been lit and put out.
constexpr char kWatchLighter[] = R"(
  local flame = DebugGetEntity("DemoLighterFlame")
  local function lit() if flame:LightIsEnabled() then return 1 end return 0 end
  DebugPrint("Taken test: lighter in hand, lit " .. lit())
  local was = lit()
  local changes = 0
  local frame = 0
  while changes < 2 and frame < 900 do
    ThreadIdle()
    frame = frame + 1
    if lit() ~= was then
      was = lit()
      changes = changes + 1
      DebugPrint("Taken test: lighter lit " .. was)
    end
  end
  DebugPrint("Taken test: done")
)";

TEST(GameRunTakenTools, TheStruckLighterBurnsWithItsFlameAndLightAndClosingPutsThemOut) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) +
                                 TakeThread(41.0f, 4, kWatchLighter, true));
    // E picks the lighter up; in his left hand, E (its use) held for a second, then let go.
    const GameRun run =
        folder.Run(Options("Taken test: at the object",
                           "E*3 Left_Shift*40 E*20 Left_Shift*40 E*20 Left_Shift*40 E*20 Left_Shift*40"));
    ASSERT_FALSE(run.timedOut) << Trace(run) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"Inventory object DemoLighter: in \"BLIG\"", "Taken test: lighter in hand, lit 0",
                           "Entity DemoLighter: effect DEMO_SPARKS started", "Taken test: lighter lit 1",
                           "Taken test: lighter lit 0"}))
        << Trace(run);
}

// The pistol's bullets each frame they change, with the frame's number, until the second burst has gone.
constexpr char kWatchPistol[] = R"(
  local frame = 0
  local was = gHeroGetCurrentWeaponAmmoCount()
  DebugPrint("Taken test: pistol in hand, " .. was .. " bullets")
  while was > 0 and frame < 600 do
    ThreadIdle()
    frame = frame + 1
    local now = gHeroGetCurrentWeaponAmmoCount()
    if now ~= was then
      DebugPrint("Taken test: frame " .. frame .. " bullets " .. now)
      was = now
    end
  end
  for i = 1, 5 do ThreadIdle() end
  DebugPrint("Taken test: done")
)";

// The frames at which the bullets changed, and the counts, from the script's lines.
std::vector<std::pair<int, int>> BulletFrames(const GameRun& run) {
    std::vector<std::pair<int, int>> out;
    for (const std::string& line : run.LogLines("Taken test: frame ")) {
        int frame = 0, bullets = 0;
        if (std::sscanf(line.c_str() + line.find("Taken test: frame "), "Taken test: frame %d bullets %d",
                        &frame, &bullets) == 2)
            out.push_back({frame, bullets});
    }
    return out;
}

TEST(GameRunTakenTools, ABurstOfThreeFiresThreeBulletsOnConsecutiveFramesAndTheLastAfterItsTransition) {
    GameFolder folder;
    // The demo pistol made to fire bursts of three.
    const std::string manifest = ReplaceOnce(
        GameFolder::DemoBankManifest(), R"({"name": "DelayBetween2Shots", "type": "FLOAT", "value": 0.3},)",
        R"({"name": "DelayBetween2Shots", "type": "FLOAT", "value": 0.3},
                          {"name": "OneTimeNbBulletsToShoot", "type": "SINT32", "value": 3},)");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.Write("DEMO.LUA",
                 WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + TakeThread(39.8f, 1, kWatchPistol));
    // E picks the pistol up; in his hand, two presses of the mouse button, each held for a burst.
    const GameRun run = folder.Run(
        Options("Taken test: at the object",
                std::string(kPick) + " Left_Shift*60 MouseLeft*10 Left_Shift*40 MouseLeft*10 Left_Shift*40"));
    ASSERT_FALSE(run.timedOut) << Trace(run) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Inventory object DemoPistol: in \"WPTK\"")) << Trace(run);
    EXPECT_TRUE(run.LogHas("Taken test: pistol in hand, 6 bullets")) << Trace(run);
    const auto frames = BulletFrames(run);
    ASSERT_EQ(frames.size(), 6u) << Trace(run);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(frames[i].second, 5 - i) << Trace(run);
    // Each burst's three bullets leave on three consecutive frames; the bursts lie apart.
    EXPECT_EQ(frames[1].first, frames[0].first + 1) << Trace(run);
    EXPECT_EQ(frames[2].first, frames[1].first + 1) << Trace(run);
    EXPECT_GT(frames[3].first, frames[2].first + 5) << Trace(run);
    EXPECT_EQ(frames[4].first, frames[3].first + 1) << Trace(run);
    EXPECT_EQ(frames[5].first, frames[4].first + 1) << Trace(run);
    // Six shots, each with its muzzle effect; the last bullet's transition comes before the last shot.
    EXPECT_EQ(run.LogLines("Weapon DemoPistol: shot from ").size(), 6u) << Trace(run);
    EXPECT_EQ(run.LogLines("Weapon DemoPistol: muzzle effect DEMO_SPARKS started").size(), 6u) << Trace(run);
    const auto transitions = run.LogLines("Weapon DemoPistol: transition 39 before its last bullet");
    EXPECT_EQ(transitions.size(), 1u) << Trace(run);
    EXPECT_TRUE(run.LogHasInOrder({"Weapon DemoPistol: transition 39 before its last bullet",
                                   "Weapon DemoPistol: shot from ", "Taken test: frame "}))
        << Trace(run);
}

}  // namespace
}  // namespace zorva::test
