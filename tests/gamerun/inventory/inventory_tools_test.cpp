// The tools and weapons in the running game: the demo hero picks up the pistol, the hand lamp and the
// lighter with E, each into the pocket of its slot type; the ammunition clip picked after them pours its four
// bullets into the pistol's six. The scripts count the pistol's bullets, fill it to its twelve and set the
// lamp to a quarter of its 900 units of energy; a chapter reached afterwards commits the progress, the
// in-game menu's Save writes both contents, and a later Continue gives them back.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/core/config/game_config.h"
#include "game/core/progress/chunk_stream.h"
#include "gamerun/inventory/saved_game.h"
#include "support/game_run.h"

namespace zorva::test {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kPistolId = 0x454E5400000004B0ull;
constexpr uint64_t kLampId = 0x454E5400000004B1ull;

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y). Each stop is 0.6 m
// before its object, facing it (+z); E is typed until the script has seen all of them taken.
constexpr char kPickThread[] = R"(
g_ToolsThread = LuaThread()
g_ToolsThread:Create(nil, function()
  local function wait_until(test)
    while not test() do ThreadIdle() end
  end
  wait_until(function() return GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3 end)
  DebugPrint("Tools test: before " .. gHeroGetCurrentWeaponAmmoCount())
  gHeroTeleportTo(39.8, -2.6, 0)
  DebugPrint("Tools test: start")
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(1) >= 1 end)
  gHeroTeleportTo(40.3, -2.6, 0)
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(0) >= 1 end)
  DebugPrint("Tools test: picked " .. gHeroGetCurrentWeaponAmmoCount())
  gHeroTeleportTo(41.0, -2.6, 0)
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(4) >= 1 end)
  gHeroTeleportTo(41.4, -2.6, 0)
  wait_until(function() return gHeroGetCurrentWeaponAmmoCount() >= 10 end)
  ThreadIdle()
  DebugPrint("Tools test: poured " .. gHeroGetCurrentWeaponAmmoCount() .. " clips " ..
             gHeroInventoryGetNumObjectsOfType(23))
  gHeroFillWeapon()
  gHeroSetLampEnergyRatio(0.25)
  DebugPrint("Tools test: filled " .. gHeroGetCurrentWeaponAmmoCount())
  for i = 1, 5 do ThreadIdle() end
  gHeroTeleportTo(4, -4.9, 0)
  DebugPrint("Tools test: to the zone")
end)
g_ToolsThread:Start()
)";

// What a later start reads once it plays in the saved chapter.
constexpr char kCountThread[] = R"(
g_CountThread = LuaThread()
g_CountThread:Create(nil, function()
  local saved = DebugGetEntity("DemoChapter2")
  while not rawequal(GameGetCurrentChapter(), saved) do ThreadIdle() end
  for i = 1, 30 do ThreadIdle() end
  DebugPrint("Tools test: restored " .. gHeroGetCurrentWeaponAmmoCount())
end)
g_CountThread:Start()
)";

std::string Progress(const GameRun& run) {
    std::string text;
    for (const std::string& line : run.log)
        for (const char* part : {"hapter", "rogress", "enu", "Inventory:", "test:", "Lamp"})
            if (line.find(part) != std::string::npos) {
                text += line + "\n";
                break;
            }
    return text;
}

TEST(GameRunInventoryTools, ThePistolTheLampAndTheLighterGoIntoTheirPocketsAndTheSaveKeepsBulletsAndEnergy) {
    GameFolder folder;
    const std::string manifest = saved_game::WithChapterZone(GameFolder::DemoBankManifest());
    ASSERT_FALSE(manifest.empty());
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    SetFixedRateDemo(folder);
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Debug", "LogHeroStates", "1");
    const std::string demo = WithoutTheDemosTeleport(folder.Read("DEMO.LUA"));
    folder.Write("DEMO.LUA", demo + kPickThread);
    const fs::path dataHome = folder.TempFolder().parent_path() / "data";
    RunOptions save;
    save.env = {{"XDG_DATA_HOME", dataHome.string()}};
    save.stayAtMenu = true;
    // E a few times, 20 frames apart, for the pick-ups; then, once the chapter has committed, Escape opens
    // the in-game menu (held open by Shift), Down twice reaches Save, Return chooses it, the popup's Return
    // answers OK, and Up, Return resumes.
    save.keys =
        "E Left_Shift*20 E Left_Shift*20 E Left_Shift*20 E Left_Shift*20 E Left_Shift*20 E Left_Shift*20 "
        "E Left_Shift*20 E Left_Shift*20 E Left_Shift*150 Escape Left_Shift*100 Down*2 Return*2 "
        "Left_Shift*100 Return*2 Left_Shift*200 Up*2 "
        "Return*2";
    save.keysAfter = "Tools test: start";
    save.signal = SIGTERM;
    save.signalOnLog = "Menus: in-game menu closed";
    save.timeout = std::chrono::milliseconds(150000);
    const GameRun saved = folder.Run(save);
    ASSERT_FALSE(saved.timedOut) << Progress(saved) << saved.Describe();
    EXPECT_FALSE(saved.LogHas("ERROR")) << saved.Describe();
    // Before the pick-ups no weapon is carried; each object goes to the pocket of its slot type.
    EXPECT_TRUE(saved.LogHas("Tools test: before -1")) << Progress(saved);
    EXPECT_TRUE(saved.LogHas("Inventory: pocket 9 <- DemoPistol (slot 4)")) << Progress(saved);
    EXPECT_TRUE(saved.LogHas("Inventory: pocket 11 <- DemoHandLamp (slot 3)")) << Progress(saved);
    EXPECT_TRUE(saved.LogHas("Inventory: pocket 0 <- DemoLighter (slot 1)")) << Progress(saved);
    EXPECT_TRUE(saved.LogHas("Tools test: picked 6")) << Progress(saved);
    // The clip's four bullets joined the pistol's six, and the clip took no pocket.
    EXPECT_TRUE(saved.LogHas("Tools test: poured 10 clips 0")) << Progress(saved);
    EXPECT_FALSE(saved.LogHas("<- DemoAmmoClip")) << Progress(saved);
    EXPECT_TRUE(saved.LogHas("Tools test: filled 12")) << Progress(saved);
    ASSERT_TRUE(saved.LogHasInOrder({"Tools test: to the zone",
                                     "Chapter DemoChapter2: the hero entered its trigger zone",
                                     "Progress committed", "Menus: in-game menu closed"}))
        << Progress(saved) << saved.Describe();

    CChunkWriter stream;
    ASSERT_TRUE(saved_game::ReadSave(folder.Read("../data/Dovra/VEXO/save.vexo"), stream))
        << saved.Describe();
    // The pistol's contents: one ammunition slot of twelve bullets.
    const uint32_t* pistol = saved_game::SavedContents(stream, kPistolId);
    ASSERT_NE(pistol, nullptr);
    EXPECT_EQ(pistol[0], 1u) << "one slot";
    EXPECT_EQ(pistol[10], 12u) << "amount";
    EXPECT_EQ(pistol[10 + 1 + 512], 12u) << "bullet count";
    // The lamp's: one battery of 225 units of energy (amount, sub-type, energy).
    const uint32_t* lamp = saved_game::SavedContents(stream, kLampId);
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp[0], 1u) << "one slot";
    EXPECT_EQ(lamp[10], 1u) << "one battery";
    float energy = 0.0f;
    std::memcpy(&energy, &lamp[12], sizeof energy);
    EXPECT_EQ(energy, 225.0f);

    // The front end's Continue (its sixth item) starts from the save.
    folder.Write("DEMO.LUA", demo + kCountThread);
    const GameRun run = saved_game::ContinueFromTheFrontEnd(folder, save.env, "Tools test: restored");
    ASSERT_FALSE(run.timedOut) << Progress(run) << run.Describe();
    // The banks' states come back before the pockets are filled again, and before the script counts.
    EXPECT_TRUE(run.LogHasInOrder(
        {"Main menu: saved game loaded at DemoChapter2", "Lamp DemoHandLamp: 225.0 units of energy",
         "Inventory: pocket 9 <- DemoPistol (slot 4)", "Inventory: pocket 11 <- DemoHandLamp (slot 3)",
         "Tools test: restored 12"}))
        << Progress(run) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
