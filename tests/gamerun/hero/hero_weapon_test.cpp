// The firearm in the hero's hand in the running game.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr char kShootThread[] = R"(
g_ShootThread = LuaThread()
g_ShootThread:Create(nil, function()
  local function wait_until(test)
    while not test() do ThreadIdle() end
  end
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  wait_until(function() return GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3 end)
  gHeroTeleportTo(39.8, -2.6, 0)
  DebugPrint("Shoot test: start")
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(1) >= 1 end)
  DebugPrint("Shoot test: picked " .. tostring(gHeroForceTakeObject(1, 0)))
  wait_until(function() return gHeroGetObjectInRightHand() ~= nil end)
  DebugPrint("Shoot test: in hand " .. gHeroGetCurrentWeaponAmmoCount())
  wait_for(8)
  DebugPrint("Shoot test: fired " .. gHeroGetCurrentWeaponAmmoCount())
  DebugPrint("Shoot test: done")
end)
g_ShootThread:Start()
)";

TEST(GameRunHeroWeapon, Explore) {
    GameFolder folder;
    folder.SetIni("Debug", "LogHeroStates", "1");
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kShootThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(60000);
    options.signalOnLog = "Shoot test: done";
    options.keys = "E Left_Shift*100 MouseLeft*10 Left_Shift*40 MouseLeft*3 Left_Shift*40 R";
    options.keysAfter = "Hero: action prompt 2 for DemoPistol (valid)";
    const GameRun run = folder.Run(options);
    std::string text;
    for (const std::string& line : run.log)
        if (line.find("Hero HL") != std::string::npos || line.find("test:") != std::string::npos ||
            line.find("nventory") != std::string::npos || line.find("ERROR") != std::string::npos || line.find("Stand-in") == 0 || line.find("cript") != std::string::npos)
            text += line + "\n";
    ADD_FAILURE() << text;
}

}  // namespace
}  // namespace zorva::test
