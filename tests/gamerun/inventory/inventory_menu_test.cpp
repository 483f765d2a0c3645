// The inventory menu on its movie in the running demo chapter. The hero picks up the demo's knife (pocket
// 9), lighter (pocket 0) and clip (pocket 1); "I" opens the inventory: the movie goes from the in-play
// HUD to its "inventory" page and the cursor settles on the knife; INV_LEFT moves it to the lighter; "I"
// closes it with the pockets told and the page's way out played. On the OpenGL device the open menu's top
// bar stands over the view where the same walk without the inventory shows the level.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <future>
#include <string>

#include "gamerun/inventory/menu_player.h"
#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr char kMenuPickThread[] = R"(
g_MenuThread = LuaThread()
g_MenuThread:Create(nil, function()
  local function wait_until(test)
    while not test() do ThreadIdle() end
  end
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  wait_until(function() return GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3 end)
  gHeroTeleportTo(44.3, -2.7, 0)
  DebugPrint("Menu test: pick")
  wait_until(function() return gHeroGetObjectInRightHand() ~= nil end)
  gHeroTeleportTo(41.0, -2.6, 0)
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(4) >= 1 end)
  wait_for(1)
  DebugPrint("Menu test: ready")
  wait_for(8)
  DebugPrint("Menu test: done")
end)
g_MenuThread:Start()
)";

TEST(GameRunInventoryMenu, TheMenuOpensOnItsMovieFollowsTheCursorAndClosesWithThePockets) {
    GameFolder folder;
    SetMenuPlayer(folder);
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kMenuPickThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(90000);
    options.signalOnLog = "Menu test: done";
    // The keyboard set's INV_LEFT ("KEYBOARD Q") is the key SDL names A.
    options.keys = "?Menu_test:_pick E*3 E*3 E*3 E*3 E*3 E*3 E*3 E*3 ?Menu_test:_ready I F12*30 A F12*20 I";
    const GameRun run = folder.Run(options);
    const std::string menu = JoinLines(run.LogLines("Inventory menu"));
    ASSERT_FALSE(run.timedOut) << menu << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // The movie is the hero inventory's: made, playing the in-play HUD from the start.
    EXPECT_TRUE(run.LogHas("Hero inventory HeroInventory: 12 pockets, its Flash menu")) << run.Describe();
    EXPECT_FALSE(run.LogHas("the debug inventory draws the pockets")) << run.Describe();
    // Open: the page, the cursor on the knife (pocket 9) then, after INV_LEFT, on the lighter; the top bar
    // opens after the cursor settles. Close: the pockets and the way out.
    EXPECT_TRUE(run.LogHasInOrder(
        {"Inventory menu: in_game on /", "Menu test: ready", "Inventory menu: inventory on /",
         "Inventory menu: change on clip_general/curseur", "Inventory menu: open on clip_general",
         "Inventory menu: change on clip_general/curseur",
         "Inventory menu: change on clip_general/barre_haut", "Inventory menu: pocket 0: lighter (",
         "Inventory menu: pocket 9: flick_knife (", "Inventory menu: inventory_out on clip_general"}))
        << menu;
    // The pockets the hero holds, each once, at the close only.
    EXPECT_EQ(run.LogLines("Inventory menu: pocket 9:").size(), 1u) << menu;
    // Play goes on after the close.
    EXPECT_TRUE(run.LogHasInOrder({"Inventory menu: inventory_out on clip_general", "Menu test: done"}))
        << menu;
}

// The hero picks the bottle (pocket 5), the lighter (pocket 0) and the clip beside it (pocket 1); the
// script hands him the scotch of the demo's tape pool (pocket 10) and waits for all four.
constexpr char kCombinationThread[] = R"(
g_MenuThread = LuaThread()
g_MenuThread:Create(nil, function()
  local function wait_until(test)
    while not test() do ThreadIdle() end
  end
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  wait_until(function() return GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3 end)
  gHeroTeleportTo(41.8, -2.6, 0)
  DebugPrint("Menu test: pick")
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(2) >= 1 end)
  gHeroTeleportTo(41.0, -2.6, 0)
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(4) >= 1 end)
  gCheat_AddObjectInInventoryOfType(25, 0)
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(25) >= 1 end)
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(23) >= 1 end)
  wait_for(1)
  DebugPrint("Menu test: ready")
  wait_for(12)
  DebugPrint("Menu test: scotch " .. gHeroInventoryGetNumObjectsOfType(25) .. " bottles " ..
             gHeroInventoryGetNumObjectsOfType(2))
  DebugPrint("Menu test: done")
end)
g_MenuThread:Start()
)";

// The inventory opens on the clip (pocket 1, first of the right list); INV_LEFT moves the cursor to the
// scotch (pocket 10, first of the left list); the combine button starts a combination from it: the cursor
// plays "combine_1st_valid" and its "curstop1" puts the selection into the pair's lists, where only the
// bottle is left (the lighter and the clip take no rule with the scotch), so INV_RIGHT twice stays on the
// bottle. Combining them runs the demo's tape rule: the scotch is fixed to the bottle and leaves its pocket,
// the menu plays the pair's end ("endanim"), and the pockets told at the close show the taped bottle.
TEST(GameRunInventoryMenu, TheScotchTapesTheBottleThroughTheMenusCombination) {
    GameFolder folder;
    SetMenuPlayer(folder);
    folder.SetIni("Debug", "LogInventorySelection", "1");
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kCombinationThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(90000);
    options.signalOnLog = "Menu test: done";
    // The keyboard set's INV_LEFT ("KEYBOARD Q") is the key SDL names A, INV_RIGHT is D; INV_COMBI is the
    // right mouse button.
    options.keys =
        "?Menu_test:_pick E*3 E*3 E*3 E*3 E*3 E*3 E*3 E*3 ?Menu_test:_ready I F12*30 A F12*10 "
        "MouseRight F12*20 D F12*10 D F12*10 MouseRight F12*30 I";
    const GameRun run = folder.Run(options);
    const std::string menu = JoinLines(run.LogLines("nventory"));
    ASSERT_FALSE(run.timedOut) << menu << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Inventory: pocket 10 <- DemoScotch (slot 5)", "Menu test: ready", "Inventory menu: inventory on /",
         "Inventory selection: slot 10 ", "Inventory menu: combine_1st_valid on clip_general/curseur",
         "FSCommand \"curstop1\"", "Inventory selection: slot 5 ",
         "Hero inventory: DemoScotch combined with DemoBottle: done",
         "Inventory menu: /:choice_combinaison = empty",
         "Inventory menu: combine_2nd_valid on clip_general/curseur", "FSCommand \"endanim\"",
         // Back to browsing: the cursor follows the selected pocket again.
         "Inventory menu: change on clip_general/curseur", "Inventory menu: pocket 0: lighter (",
         "Inventory menu: pocket 5: p_bottle_taped (", "Inventory menu: inventory_out on clip_general",
         "Menu test: done"}))
        << menu;
    // The prompts of the top bar name their keys after the language file's words.
    EXPECT_TRUE(run.LogHas("Inventory menu: /:key_quit_inv = EXIT #color:")) << menu;
    EXPECT_TRUE(run.LogHas("Inventory menu: /:key_favorites = SHORTCUTS #color:")) << menu;
    // In the pair's lists the cursor never reaches the lighter (pocket 0).
    const std::vector<std::string> slots = run.LogLines("Inventory selection: slot ");
    for (const std::string& line : slots)
        EXPECT_EQ(line.find("slot 0 "), std::string::npos) << line;
    // The scotch rides on the bottle now: no pocket holds it, the bottle is still carried.
    EXPECT_TRUE(run.LogLines("Inventory menu: pocket 10:").empty()) << menu;
    EXPECT_TRUE(run.LogHas("Menu test: scotch 0 bottles 1")) << menu;
}

// The shipped demo chapter on the OpenGL device, its start camera's frame, with and without I.
GameRun InventoryMenuWalk(GameFolder& folder, const std::string& keys, int last, const std::string& frames) {
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    folder.SetIni("Video", "ResolutionWidth", std::to_string(playground::kWalkWidth));
    folder.SetIni("Video", "ResolutionHeight", std::to_string(playground::kWalkHeight));
    folder.SetIni("Flash", "CheckpointFadeDuration", "0");
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
    folder.SetIni("Flash", "EnableMiniMap", "0");
    folder.SetIni("Debug", "LogInventoryMenu", "1");
    UseGameClock(folder, GameClock::kStepped);
    RunOptions options;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "walk.png").string(), "--frame=" + std::to_string(last),
                    "--also=" + frames, kDrawNearKeptFrames};
    options.keys = keys;
    options.keysAfter = "Camera CamStart current";
    options.timeout = std::chrono::milliseconds(900000);
    return folder.Run(options);
}

// The share of the frame's top band (its first 30 rows of 360, where the menu's bar stands) whose pixels are
// the bar's dark blue: blue above red and green, and not bright.
double MenuBarBlueInTopBand(const Image& image) {
    size_t blue = 0, all = 0;
    for (uint32_t y = 2; y < 30 && y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t p = image.At(x, y);
            const int r = int(p >> 24), g = int((p >> 16) & 0xFF), b = int((p >> 8) & 0xFF);
            blue += b > r + 20 && b > g + 10 && b < 140;
            ++all;
        }
    return all ? double(blue) / double(all) : 0.0;
}

TEST(GameRunInventoryMenu, TheOpenMenusBarStandsOverTheView) {
    auto keys = [](bool open) { return std::string("K*30 ") + (open ? "I" : "K") + " K*60"; };
    constexpr int kBeforeFrame = 40, kOpenFrame = 110, kLast = 112;
    const std::string kept = playground::FrameList({kBeforeFrame, kOpenFrame});
    GameFolder opened, walked;
    auto openRun =
        std::async(std::launch::async, [&] { return InventoryMenuWalk(opened, keys(true), kLast, kept); });
    auto walkRun =
        std::async(std::launch::async, [&] { return InventoryMenuWalk(walked, keys(false), kLast, kept); });
    const GameRun run = openRun.get(), bare = walkRun.get();
    for (const GameRun* r : {&run, &bare})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Inventory menu: inventory on /")) << JoinLines(run.LogLines("Inventory menu"));
    for (int f : {kBeforeFrame, kOpenFrame}) {
        playground::KeepShot(opened, f, "inventory-menu-" + std::to_string(f));
        playground::KeepShot(walked, f, "inventory-menu-walked-" + std::to_string(f));
    }
    const double open = MenuBarBlueInTopBand(playground::Frame(opened, kOpenFrame));
    const double level = MenuBarBlueInTopBand(playground::Frame(walked, kOpenFrame));
    std::printf("inventory menu: the bar's blue in the top band %.3f open, %.3f without\n", open, level);
    EXPECT_GT(open, 0.8) << "the open menu's bar does not stand over the view";
    EXPECT_LT(level, 0.3) << "the in-play HUD shows no bar";
}

}  // namespace
}  // namespace zorva::test
