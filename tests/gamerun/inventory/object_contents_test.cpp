// Object contents in the running game: the demo's ammunition clip loads from the demo bank with its
// container, and the in-game menu's Save writes its contents after its object chunk: one slot of
// ammunition holding its four bullets; the bottle saves its ten units of water the same way.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/core/config/game_config.h"
#include "game/core/progress/chunk_stream.h"
#include "gamerun/inventory/menu_player.h"
#include "gamerun/inventory/saved_game.h"
#include "support/game_run.h"

namespace zorva::test {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kClipId = 0x454E540000000291ull;

TEST(GameRunObjectContents, TheSaveHoldsTheClipsContentsChunkAfterItsObjectChunk) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    const fs::path dataHome = folder.TempFolder().parent_path() / "data";
    const fs::path prefsFile = dataHome / "Dovra" / "VEXO" / "prefs.vexo";
    RunOptions options;
    options.env = {{"XDG_DATA_HOME", dataHome.string()}};
    options.stayAtMenu = true;
    // Escape opens the in-game menu, held open by Shift; Down twice reaches Save, Return chooses it and
    // Return answers the popup, once the loop's path has reached its second key, four seconds in.
    options.keys = "Escape Left_Shift*300 Down*2 Return Return";
    options.keysAfter = "Path DemoLoop: key 1";
    options.signal = SIGTERM;
    options.signalWhen = [prefsFile] { return fs::exists(prefsFile); };
    options.timeout = std::chrono::milliseconds(90000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(
        run.LogHas("Inventory object DemoAmmoClip: type 23 sub-type 0, slot type 1, hand 1, flags 0x2000, 0 "
                   "link points"))
        << run.Describe();

    CChunkWriter saved;
    ASSERT_TRUE(saved_game::ReadSave(folder.Read("../data/Dovra/VEXO/save.vexo"), saved)) << run.Describe();
    const uint32_t* entity = saved_game::SavedEntity(saved, kClipId);
    ASSERT_NE(entity, nullptr) << run.Describe();
    const uint32_t* object = saved.FindChunk(nullptr, ChunkTag("OBJ"), entity);
    ASSERT_NE(object, nullptr);
    // The contents chunk is the one right after the object's.
    const uint32_t* contents = object + kChunkHeaderWords + ChunkLengthOf(object);
    ASSERT_EQ(contents[0], 0x0147434Eu) << "the chunk after \"OBJ\"";
    ASSERT_EQ(ChunkLengthOf(contents), 1u + 9 + 515);
    const uint32_t* words = contents + kChunkHeaderWords;
    EXPECT_EQ(words[0], 1u) << "one slot";
    EXPECT_EQ(std::vector<uint32_t>(words + 1, words + 10),
              (std::vector<uint32_t>{1, 9, 9, 9, 9, 9, 9, 9, 9}));
    const uint32_t* ammo = words + 10;
    EXPECT_EQ(ammo[0], 4u) << "amount";
    EXPECT_EQ(ammo[1 + 512], 4u) << "bullet count";
    EXPECT_EQ(ammo[1 + 512 + 1], 0u) << "sub-type: bullets";
    // The bottle saves its water: ten units of sub-type 0 and the liquid's flag word (not pierced).
    const uint32_t* bottle = saved_game::SavedEntity(saved, 0x454E540000000290ull);
    ASSERT_NE(bottle, nullptr);
    const uint32_t* water = saved.FindChunk(nullptr, 0x0047434E, bottle);
    ASSERT_NE(water, nullptr);
    ASSERT_EQ(ChunkLengthOf(water), 1u + 9 + 3);
    const uint32_t* liquid = water + kChunkHeaderWords;
    EXPECT_EQ(std::vector<uint32_t>(liquid, liquid + 13),
              (std::vector<uint32_t>{1, 0, 9, 9, 9, 9, 9, 9, 9, 9, 10, 0, 0}));
}

// The hero stands 1.5 m before the bottle, then 0.6 m before it, facing it (+z); E is typed from then on
// until the bottle is in a pocket. Scripts give points with Z up: the engine's (x, y, z) is (x, -z, y).
constexpr char kBottleThread[] = R"(
g_BottleThread = LuaThread()
g_BottleThread:Create(nil, function()
  local function wait_until(test)
    while not test() do ThreadIdle() end
  end
  local function now() return GetInGameAbsoluteTime and GetInGameAbsoluteTime() or 0 end
  local function shown() return tostring(DebugGetEntity("DemoBottle"):IsDisplayed()) end
  wait_until(function() return now() >= 3 end)
  gHeroTeleportTo(41.8, -1.7, 0)
  DebugPrint("Bottle test: far, shown " .. shown())
  local t = now()
  wait_until(function() return now() >= t + 1 end)
  gHeroTeleportTo(41.8, -2.6, 0)
  DebugPrint("Bottle test: near")
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(2) >= 1 end)
  ThreadIdle()
  DebugPrint("Bottle test: taken, shown " .. shown())
end)
g_BottleThread:Start()
)";

// The lines of the run from the first one holding `from` up to (not with) the first one holding `to`.
std::vector<std::string> LinesBetween(const GameRun& run, const char* from, const char* to) {
    std::vector<std::string> lines;
    bool inside = false;
    for (const std::string& line : run.log) {
        if (!inside && line.find(from) != std::string::npos) inside = true;
        if (inside && line.find(to) != std::string::npos) break;
        if (inside) lines.push_back(line);
    }
    return lines;
}

TEST(GameRunObjectContents, TheBottleLiesOffersItsPickUpOnlyWithinReachAndEPutsItFrozenIntoAPocket) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kBottleThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Bottle test: taken";
    options.keys = "E";
    options.keysAfter = "Bottle test: near";
    options.keysUntil = "Bottle test: taken";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << JoinLines(run.LogLines("Bottle")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // It lies in the world on a dynamic body, drawn.
    const std::vector<std::string> states = run.LogLines("Inventory object DemoBottle: in ");
    ASSERT_FALSE(states.empty()) << run.Describe();
    EXPECT_NE(states[0].find("in \"OSTA\", body motion type 0"), std::string::npos) << states[0];
    EXPECT_TRUE(run.LogHas("Bottle test: far, shown true")) << run.Describe();
    // Its dynamic body fell from 0.15 m and came to rest standing on its end, half its 0.15 m height up,
    // before the hero came near.
    // (Its model node's number follows the bank's other models, so it is not named here.)
    std::vector<std::string> rested;
    for (const std::string& line : LinesBetween(run, "Actor DemoBottle: node ", "Bottle test: near"))
        if (line.find("Actor DemoBottle: node ") != std::string::npos &&
            line.find(" rests ") != std::string::npos)
            rested.push_back(line);
    ASSERT_FALSE(rested.empty()) << run.Describe();
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(
        std::sscanf(rested[0].c_str() + rested[0].find("body at ("), "body at (%f, %f, %f)", &x, &y, &z), 3)
        << rested[0];
    EXPECT_NEAR(x, 41.8f, 0.05f) << rested[0];
    EXPECT_NEAR(y, 0.075f, 0.01f) << rested[0];
    EXPECT_NEAR(z, 3.2f, 0.05f) << rested[0];
    // 1.5 m away the hero is offered nothing for it; 0.6 m before it he is.
    for (const std::string& line : LinesBetween(run, "Bottle test: far", "Bottle test: near"))
        EXPECT_EQ(line.find("for DemoBottle"), std::string::npos) << line;
    const std::vector<std::string> near = LinesBetween(run, "Bottle test: near", "Inventory: pocket");
    bool offered = false;
    for (const std::string& line : near)
        offered = offered || (line.find("Hero: action prompt") != std::string::npos &&
                              line.find("for DemoBottle") != std::string::npos);
    EXPECT_TRUE(offered) << JoinLines(near);
    // E puts it into its pocket: it leaves the ground, no longer drawn, and its stored state holds the body
    // fixed.
    EXPECT_TRUE(run.LogHas("Inventory: pocket 5 <- DemoBottle (slot 2)")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Bottle test: taken, shown false")) << run.Describe();
    const std::vector<std::string> stored = run.LogLines("Inventory object DemoBottle: in \"OINV\"");
    ASSERT_EQ(stored.size(), 1u) << JoinLines(states);
    EXPECT_NE(stored[0].find("body motion type 1"), std::string::npos) << stored[0];
    // Whenever it lies in the world again (the game's reset as it stops puts it back), its body is dynamic.
    for (const std::string& line : states) {
        if (line.find("\"OSTA\"") != std::string::npos) {
            EXPECT_NE(line.find("body motion type 0"), std::string::npos) << JoinLines(states);
        }
    }
}

// The hero picks the bottle up (E puts it into pocket 5) and waits; "I" then opens the inventory.
constexpr char kShownBottleThread[] = R"(
g_BottleThread = LuaThread()
g_BottleThread:Create(nil, function()
  local function wait_until(test)
    while not test() do ThreadIdle() end
  end
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  wait_until(function() return GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3 end)
  gHeroTeleportTo(41.8, -2.6, 0)
  DebugPrint("Bottle test: near")
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(2) >= 1 end)
  wait_for(1)
  DebugPrint("Bottle test: ready")
  wait_for(4)
  DebugPrint("Bottle test: done")
end)
g_BottleThread:Start()
)";

// The bottle's stored state makes its inventory model (the crate mesh at the bottle's bounds) as the chapter
// loads, hidden. The pockets keep their objects out of the update lists, so the bottle in its pocket shows
// no model of its own: no crate appears where the hand last held the bottle. The open inventory, whose
// cursor stays on the pike's pocket here, shows it resting at its pocket by his hip, not where it lay on the
// ground, and never out at the pocket (the cursor on the bottle does that:
// GameRunInventoryScreens.TheBottlesInventoryModelStandsAtItsPocketWhileTheCursorIsOnIt).
TEST(GameRunObjectContents, TheBottlesInventoryModelIsMadeHiddenAndStaysHiddenInItsPocket) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    SetMenuPlayer(folder);
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kShownBottleThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Bottle test: done";
    options.keys = "?Bottle_test:_near E*3 E*3 E*3 E*3 E*3 E*3 ?Bottle_test:_ready I F12*30 I";
    const GameRun run = folder.Run(options);
    const std::string bottle = JoinLines(run.LogLines("DemoBottle"));
    ASSERT_FALSE(run.timedOut) << bottle << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // Its full model and the half-height one of a bottle no longer full; full, it rests as the first.
    EXPECT_TRUE(run.LogHas("Inventory object DemoBottle: 2 inventory display instances made")) << bottle;
    EXPECT_TRUE(run.LogHas("Inventory object DemoBottle: shows inventory model 424F444D")) << bottle;
    EXPECT_FALSE(run.LogHas("Inventory object DemoBottle: shows inventory model 434F4E4D")) << bottle;
    EXPECT_TRUE(run.LogHasInOrder({"Inventory: pocket 5 <- DemoBottle", "Bottle test: ready",
                                   "Inventory menu: inventory on /", "Inventory menu: inventory_out on"}))
        << JoinLines(run.LogLines("Inventory"));
    EXPECT_FALSE(run.LogHas("DemoBottle: inventory model shown")) << bottle;
    const std::string hero = JoinLines(run.LogLines("Hero inventory"));
    EXPECT_FALSE(run.LogHas("shows DemoBottle's inventory model")) << hero;
    EXPECT_TRUE(
        run.LogHasInOrder({"Inventory menu: inventory on /", "DemoBottle's inventory model rests at pocket 5",
                           "Inventory menu: inventory_out on"}))
        << hero;
    // It lay on the ground at (41.8, 0.15, 3.2); he stands about (41.8, 0, 2.6): the pocket is at his hip.
    const std::vector<std::string> rests =
        run.LogLines("DemoBottle's inventory model rests at pocket 5 at (");
    ASSERT_EQ(rests.size(), 1u) << hero;
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(rests[0].c_str() + rests[0].find(" at (") + 5, "%f, %f, %f", &x, &y, &z), 3)
        << rests[0];
    EXPECT_LT(std::hypot(x - 41.8f, z - 2.6f), 1.5f) << rests[0];
    EXPECT_GT(y, 0.5f) << "not at his hip: " << rests[0];
    EXPECT_LT(y, 1.4f) << "not at his hip: " << rests[0];
}

}  // namespace
}  // namespace zorva::test
