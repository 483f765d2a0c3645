// The inventory menu's screens in the running demo chapter: the item information and the cursor's prompts
// when the cursor settles on the carried bottle, and the hemo gauge that counts the bleeding hero's last
// minute down on the in-play page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gamerun/inventory/menu_player.h"
#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"

namespace zorva::test {
namespace {

// The hero picks the demo's bottle (pocket 5) and waits with it.
constexpr char kBottleThread[] = R"(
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
  DebugPrint("Screens test: pick")
  wait_until(function() return gHeroGetObjectInRightHand() ~= nil end)
  gHeroTeleportTo(41.8, -2.6, 0)
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(2) >= 1 end)
  wait_for(1)
  DebugPrint("Screens test: ready")
  wait_for(8)
  DebugPrint("Screens test: done")
end)
g_MenuThread:Start()
)";

// The hero carries the demo's pike (pocket 9) and bottle (pocket 5), and the clip he passes (pocket 0). "I"
// opens the inventory on the pike; INV_LEFT ("A") and INV_RIGHT ("D") walk the cursor to the bottle. Each
// settled cursor's "change" asks the game for the prompts ("curask1") and the item's information
// ("infoitem"): the bottle holds water and can be handled (case 1); INV_SELECT is the mouse's first button,
// another input than the pad's, shown as its name in brackets. "I" closes.
TEST(GameRunInventoryScreens, TheCursorOnTheBottleShowsItsWaterAndTheHandlePrompt) {
    GameFolder folder;
    SetMenuPlayer(folder);
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kBottleThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(90000);
    options.signalOnLog = "Screens test: done";
    options.keys =
        "?Screens_test:_pick E*3 E*3 E*3 E*3 E*3 E*3 E*3 E*3 ?Screens_test:_ready I F12*30 A F12*20 A F12*20 "
        "D F12*20 D F12*20 D F12*20 I";
    folder.SetIni("Debug", "LogInventorySelection", "1");
    const GameRun run = folder.Run(options);
    const std::string menu = JoinLines(run.LogLines("nventory menu"));
    ASSERT_FALSE(run.timedOut) << menu << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Screens test: ready", "Inventory menu: inventory on /", "Inventory selection: slot 5 ",
         "FSCommand \"curask1\"", "Inventory menu: /:whatcase = 1",
         "Inventory menu: /clip_general/curseur/cases/cases/handle:what_to_display = 4",
         "Inventory menu: /clip_general/curseur/cases/cases/handle:handle_key = [", "FSCommand \"infoitem\"",
         "Inventory menu: /:item_details = default", "Inventory menu: /:item_details = bottle_liq",
         "Inventory menu: /:nb_liq = ", "Inventory menu: /:liquid_type = water",
         "Inventory menu: inventory_out on clip_general"}))
        << menu;
    // The bottle's water units, as the pockets told at the close count them.
    const std::vector<std::string> liquid = run.LogLines("Inventory menu: /:nb_liq = ");
    const std::vector<std::string> pocket = run.LogLines("Inventory menu: pocket 5: ");
    ASSERT_FALSE(liquid.empty()) << menu;
    ASSERT_EQ(pocket.size(), 1u) << menu;
    const std::string units = liquid.back().substr(liquid.back().find(" = ") + 3);
    EXPECT_NE(pocket[0].find("(" + units + " units)"), std::string::npos)
        << pocket[0] << " / " << liquid.back();
    EXPECT_NE(units, "0") << menu;
    // The side flag is set as the cursor settles (its panel) and when it changes, not every frame.
    EXPECT_LE(run.LogLines("Inventory menu: /:cases_left = ").size(), 12u) << menu;
}

// The right arm takes an open wound at 5 s; the bleeding is shown from 62 s on, after a delay of 0.5 s.
constexpr char kWoundThread[] = R"(
g_WoundThread = LuaThread()
g_WoundThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5) do
    ThreadIdle()
  end
  DebugPrint("Hemo test: open wound " .. tostring(gHeroApplyWound(1, 4)))
end)
g_WoundThread:Start()
)";

GameRun RunBleeding(GameFolder& folder, const char* until) {
    folder.SetIni("Debug", "LogInventoryMenu", "1");
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    FramesAfterLog::FollowFrames(folder);
    SetFixedRateDemo(folder);
    std::string manifest = GameFolder::DemoBankManifest();
    manifest = ReplaceOnce(manifest, R"({"name": "OpenWoundDeathTime", "type": "FLOAT", "value": 60.0})",
                           R"({"name": "OpenWoundDeathTime", "type": "FLOAT", "value": 62.0})");
    manifest = ReplaceOnce(manifest, R"({"name": "CountdownDelay", "type": "FLOAT", "value": 2.0})",
                           R"({"name": "CountdownDelay", "type": "FLOAT", "value": 0.5})");
    EXPECT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + kWoundThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = until;
    return folder.Run(options);
}

// The index of the first log line at or after `from` that holds the text; the log's size when none does.
size_t ScreensLineOf(const GameRun& run, const std::string& text, size_t from = 0) {
    for (size_t i = from; i < run.log.size(); ++i)
        if (run.log[i].find(text) != std::string::npos) return i;
    return run.log.size();
}

// The "View frame" lines between two log lines: the frames the game handed over between them.
int ScreensFramesBetween(const GameRun& run, size_t first, size_t last) {
    int frames = 0;
    for (size_t i = first; i < last && i < run.log.size(); ++i)
        frames +=
            run.log[i].find("View frame ") == 0 || run.log[i].find(": View frame ") != std::string::npos;
    return frames;
}

// The countdown crosses 62 s: the in-play page comes back and says it is there ("shcuinga"), the gauge
// opens ("hemo_ok" at its end) and the seconds count down, one a second; at 60 s the second alarm level
// begins, whose loop the gauge takes at its next "hemoloop" (each loop of the first level's ends with one).
TEST(GameRunInventoryScreens, TheBleedingHerosLastMinuteCountsDownOnTheHemoGauge) {
    GameFolder folder;
    const GameRun run = RunBleeding(folder, "Inventory menu: /:HemSec = 58\"");
    const std::string menu = JoinLines(run.LogLines("nventory menu")) + JoinLines(run.LogLines("FSCommand"));
    ASSERT_FALSE(run.timedOut) << menu << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Hemo test: open wound true", "Inventory menu: in_game on /",
                                   "FSCommand \"shcuinga\"", "Inventory menu: open on /hemo",
                                   "FSCommand \"hemo_ok\"", "Inventory menu: /:HemMin = 01'",
                                   "Inventory menu: /:HemSec = 01\"", "Inventory menu: /:HemSec = 00\"",
                                   "FSCommand \"hemoloop\"", "Inventory menu: anim2 on /hemo",
                                   "Inventory menu: /:HemMin = 00'", "Inventory menu: /:HemSec = 59\""}))
        << menu;
    // A second of the game apart, 20 frames, give or take one.
    const size_t wound = ScreensLineOf(run, "Hemo test: open wound");
    const size_t one = ScreensLineOf(run, "Inventory menu: /:HemSec = 01\"", wound);
    const size_t zero = ScreensLineOf(run, "Inventory menu: /:HemSec = 00\"", one);
    const size_t last = ScreensLineOf(run, "Inventory menu: /:HemSec = 59\"", zero);
    ASSERT_LT(last, run.log.size()) << menu;
    for (const auto& [from, to] : {std::pair{one, zero}, std::pair{zero, last}}) {
        const int frames = ScreensFramesBetween(run, from, to);
        EXPECT_GE(frames, 19) << run.log[from] << " .. " << run.log[to];
        EXPECT_LE(frames, 21) << run.log[from] << " .. " << run.log[to];
    }
    // Nothing of the gauge closes while the hero bleeds.
    EXPECT_FALSE(run.LogHas("Inventory menu: close on /hemo")) << menu;
}

// The hero picks the demo's clip (pocket 0, four bullets) and then the pistol (pocket 9, six of twelve) and
// the lamp beside it: the clip taken first stays a pocket object of its own.
constexpr char kChargerThread[] = R"(
g_DecantThread = LuaThread()
g_DecantThread:Create(nil, function()
  local function wait_until(test)
    while not test() do ThreadIdle() end
  end
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  wait_until(function() return GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3 end)
  gHeroTeleportTo(41.4, -2.6, 0)
  DebugPrint("Decant test: pick")
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(23) >= 1 end)
  gHeroTeleportTo(39.8, -2.6, 0)
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(1) >= 1 end)
  wait_for(1)
  DebugPrint("Decant test: ready " .. gHeroGetCurrentWeaponAmmoCount())
  wait_for(14)
  DebugPrint("Decant test: done")
end)
g_DecantThread:Start()
)";

GameRun RunChargerDecant(GameFolder& folder, const std::string& screenKeys) {
    SetMenuPlayer(folder);
    folder.SetIni("Debug", "LogInventorySelection", "1");
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kChargerThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(90000);
    options.signalOnLog = "Decant test: done";
    // "I" opens on the pistol (pocket 9); INV_LEFT ("A") twice reaches the clip (pocket 0) past the hand lamp
    // the E presses also picked beside the pistol (pocket 11); the right mouse button takes the
    // clip as the pair's first object, INV_RIGHT ("D") goes back to the pistol, the right button again
    // combines them: the decant screen opens on the clip's charger.
    options.keys =
        "?Decant_test:_pick E*3 E*3 E*3 E*3 E*3 E*3 E*3 E*3 ?Decant_test:_ready I F12*30 A F12*15 A F12*15 "
        "MouseRight F12*20 D F12*15 MouseRight F12*40 " +
        screenKeys + " F12*40 I";
    return folder.Run(options);
}

// The clip on the pistol asks for the bullet decant: the pair's end ("endanim") opens the screen with the
// clip's four bullets, all four movable (the pistol has room for six); INV_UP ("W", the keyboard's Z) at
// the four is refused, INV_DOWN ("S") takes one back, INV_UP gives it again and S takes it back; the three
// chosen light up, and INV_SELECT (the left mouse button) decants them: the pistol holds nine, the clip one,
// as the pockets at the close tell.
TEST(GameRunInventoryScreens, TheClipOnThePistolOpensTheDecantScreenAndMovesTheChosenBullets) {
    GameFolder folder;
    const GameRun run = RunChargerDecant(folder, "W F12*10 S F12*10 W F12*10 S F12*15 MouseLeft");
    const std::string menu = JoinLines(run.LogLines("nventory")) + JoinLines(run.LogLines("FSCommand"));
    ASSERT_FALSE(run.timedOut) << menu << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Decant test: ready 6", "Inventory menu: inventory on /",
         "Inventory menu: combine_1st_valid on clip_general/curseur",
         "Hero inventory: DemoAmmoClip with DemoPistol asks for request 2 (amount 4 of 4)",
         "Inventory menu: combine_2nd_valid on clip_general/curseur", "FSCommand \"endanim\"",
         "Inventory menu: /:choice_combinaison = decant_bullets", "FSCommand \"decastop\"",
         "Inventory menu: /:nb_decant = 3",
         "Inventory menu: on on clip_general/ecran_combinaison/decant/what_from/charger/b_3",
         "Inventory menu: valid on clip_general/ecran_combinaison/decant/what_from/charger/b_3",
         "Inventory menu: wait_charger on clip_general/ecran_combinaison/decant/what_from",
         "Hero inventory: DemoAmmoClip combined with DemoPistol on request 2 (amount 3): done",
         "FSCommand \"end_deca\"", "Inventory menu: inventory_out on clip_general", "Decant test: done"}))
        << menu;
    // The amount stays within 0 and the four the clip can give: 3, back to 4, 3 again, never 5.
    EXPECT_TRUE(run.LogHasInOrder({"FSCommand \"decastop\"", "Inventory menu: /:nb_decant = 3",
                                   "Inventory menu: /:nb_decant = 4", "Inventory menu: /:nb_decant = 3",
                                   "Inventory menu: wait_charger on"}))
        << menu;
    EXPECT_FALSE(run.LogHas("Inventory menu: /:nb_decant = 5")) << menu;
    // The slots by what the decant may take: two highlighted before the chosen third, the fourth movable.
    for (const char* line : {"high_light on clip_general/ecran_combinaison/decant/what_from/charger/b_1",
                             "high_light on clip_general/ecran_combinaison/decant/what_from/charger/b_2",
                             "full on clip_general/ecran_combinaison/decant/what_from/charger/b_4",
                             "empty on clip_general/ecran_combinaison/decant/what_from/charger/b_5"})
        EXPECT_TRUE(run.LogHas(line)) << line << "\n" << menu;
    EXPECT_FALSE(run.LogHas("valid on clip_general/ecran_combinaison/decant/what_from/charger/b_4")) << menu;
    // The pockets at the close: three bullets went from the clip into the pistol.
    EXPECT_TRUE(run.LogHas("Inventory menu: pocket 9: d_eagle (9 units)")) << menu;
    EXPECT_TRUE(run.LogHas("Inventory menu: pocket 0: ")) << menu;
    const std::vector<std::string> clip = run.LogLines("Inventory menu: pocket 0: ");
    ASSERT_EQ(clip.size(), 1u) << menu;
    EXPECT_NE(clip[0].find("(1 units)"), std::string::npos) << clip[0];
    // The movie has no picture for a clip: the line names the object, not "nothing".
    EXPECT_EQ(clip[0].find("nothing"), std::string::npos) << clip[0];
    EXPECT_NE(clip[0].find(", no item clip ("), std::string::npos) << clip[0];
}

// INV_CANCEL ("Q", the keyboard's A) backs out of the screen: nothing moves, the screen closes and the
// selection browses again.
TEST(GameRunInventoryScreens, CancellingTheDecantScreenMovesNoBullet) {
    GameFolder folder;
    const GameRun run = RunChargerDecant(folder, "S F12*15 Q");
    const std::string menu = JoinLines(run.LogLines("nventory")) + JoinLines(run.LogLines("FSCommand"));
    ASSERT_FALSE(run.timedOut) << menu << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"FSCommand \"decastop\"", "Inventory menu: /:nb_decant = 3",
                                   "Inventory menu: exit_back on clip_general/ecran_combinaison",
                                   "Inventory menu: inventory_out on clip_general"}))
        << menu;
    EXPECT_FALSE(run.LogHas("on request 2")) << menu;
    EXPECT_TRUE(run.LogHas("Inventory menu: pocket 9: d_eagle (6 units)")) << menu;
}

// "I" does not close the inventory while the decant screen is open; after INV_CANCEL it does, and the
// screen does not come back when "I" opens the inventory again (its one "decastop" is the first one's).
TEST(GameRunInventoryScreens, AfterBackingOutOfTheDecantScreenTheNextOpeningShowsNoScreen) {
    GameFolder folder;
    const GameRun run = RunChargerDecant(folder, "I F12*20 Q F12*20 I F12*30 I");
    const std::string menu = JoinLines(run.LogLines("nventory")) + JoinLines(run.LogLines("FSCommand"));
    ASSERT_FALSE(run.timedOut) << menu << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"FSCommand \"decastop\"", "Inventory menu: exit_back on",
                           "Inventory menu: inventory_out on clip_general", "Inventory menu: inventory on /",
                           "Inventory menu: inventory_out on clip_general"}))
        << menu;
    EXPECT_EQ(run.LogLines("FSCommand \"decastop\"").size(), 1u) << menu;
    EXPECT_FALSE(run.LogHas("on request 2")) << menu;
    EXPECT_TRUE(run.LogHas("Inventory menu: pocket 9: d_eagle (6 units)")) << menu;
}

// The shipped demo chapter on the OpenGL device at 30 frames a second on the stepped clock, in the
// Playground walks' frame size, its teleport left out and `thread` added to DEMO.LUA, the inventory menu
// and the movie's commands logged, typing `keys` to frame `last` and keeping `frames`.
GameRun DemoMenuWalk(GameFolder& folder, const char* thread, const std::string& keys, int last,
                     const std::vector<int>& frames, bool tips = false) {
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
    folder.SetIni("Inventory", "UseDebugInventory", "0");
    folder.SetIni("Inventory", "ConfigUsed", "1");
    // The walks about other screens open the inventory as a player who has seen its tips.
    folder.SetIni("Inventory", "UseInventoryTips", tips ? "1" : "0");
    folder.SetIni("Debug", "LogInventoryMenu", "1");
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    UseGameClock(folder, GameClock::kStepped);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + thread);
    RunOptions options;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "walk.png").string(), "--frame=" + std::to_string(last),
                    "--also=" + playground::FrameList(frames), kDrawNearKeptFrames};
    options.keys = keys;
    options.timeout = std::chrono::milliseconds(900000);
    return folder.Run(options);
}

// On the OpenGL device the decant screen stands over the open inventory once the clip meets the pistol,
// and is gone again after the decant: the frames kept along the run have no violet panel before the
// combination, have it while the screen is open, and none at the end; its slots light up yellow once S
// has chosen three bullets, not on its first frame.
TEST(GameRunInventoryScreens, TheDecantScreenStandsOverTheOpenInventoryUntilTheBulletsMove) {
    GameFolder folder;
    std::vector<int> frames;
    for (int f = 100; f <= 700; f += 10)
        frames.push_back(f);
    constexpr int kLast = 702;
    const GameRun run = DemoMenuWalk(
        folder, kChargerThread,
        "?Decant_test:_pick E*3 E*3 E*3 E*3 E*3 E*3 E*3 E*3 ?Decant_test:_ready I F12*30 A F12*15 A "
        "F12*15 MouseRight F12*20 D F12*15 MouseRight F12*40 S F12*15 MouseLeft F12*40 I",
        kLast, frames);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    ASSERT_TRUE(
        run.LogHasInOrder({"FSCommand \"decastop\"", "on request 2 (amount 3): done",
                           "FSCommand \"end_deca\"", "Inventory menu: inventory_out on clip_general"}))
        << JoinLines(run.LogLines("nventory"));
    std::vector<double> shares;
    int shown = -1;
    for (int f : frames) {
        shares.push_back(playground::DecantPanelInMiddle(playground::Frame(folder, f)));
        if (shown < 0 && shares.back() > 0.3) shown = f;
    }
    std::string trail;
    for (size_t i = 0; i < frames.size(); ++i)
        trail += std::to_string(frames[i]) + ":" + std::to_string(shares[i]).substr(0, 5) + " ";
    std::printf("decant screen: the panel's violet in the middle by frame %s\n", trail.c_str());
    ASSERT_GE(shown, 0) << "the decant screen never stands over the view: " << trail;
    playground::KeepShot(folder, shown, "decant-screen-" + std::to_string(shown));
    EXPECT_LT(shares.front(), 0.01) << trail;
    EXPECT_EQ(playground::ChosenSlotsYellow(playground::Frame(folder, shown)), 0u)
        << "slots chosen before any key";
    size_t lit = 0;
    for (size_t i = 0; i < frames.size(); ++i)
        if (shares[i] > 0.3)
            lit = std::max(lit, playground::ChosenSlotsYellow(playground::Frame(folder, frames[i])));
    EXPECT_GT(lit, 100u) << "no chosen slot lights up on the screen: " << trail;
    EXPECT_LT(shares.back(), 0.01) << "the screen stays after the decant: " << trail;
}

// The share of the frame's upper right part (where the in-play page puts the gauge) whose pixels are the
// gauge's dark red: red well above green and blue.
double GaugeRedInUpperRight(const Image& image) {
    size_t red = 0, all = 0;
    for (uint32_t y = 0; y < image.height * 3 / 10; ++y)
        for (uint32_t x = image.width * 6 / 10; x < image.width; ++x) {
            const uint32_t p = image.At(x, y);
            const int r = int(p >> 24), g = int((p >> 16) & 0xFF), b = int((p >> 8) & 0xFF);
            red += r > 110 && r > g + 60 && r > b + 60;
            ++all;
        }
    return all ? double(red) / double(all) : 0.0;
}

// The gauge's digit area, the left four fifths of its red panel (the level square fills the rest): the panel
// stands at (460, 30) on the 640 x 480 stage, 120 x 40 stage pixels, scaled to the frame.
struct GaugeDigits {
    size_t white = 0;    // the digits' white pixels
    size_t changed = 0;  // pixels that differ from the other frame by more than a dim step
};

GaugeDigits GaugeDigitsOf(const Image& image, const Image* other = nullptr) {
    GaugeDigits digits;
    const double sx = image.width / 640.0, sy = image.height / 480.0;
    for (uint32_t y = uint32_t(32 * sy); y < uint32_t(68 * sy); ++y)
        for (uint32_t x = uint32_t(462 * sx); x < uint32_t(555 * sx); ++x) {
            const uint32_t p = image.At(x, y);
            const int r = int(p >> 24), g = int((p >> 16) & 0xFF), b = int((p >> 8) & 0xFF);
            digits.white += r > 200 && g > 200 && b > 200;
            if (other && x < other->width && y < other->height) {
                const uint32_t q = other->At(x, y);
                const int dr = r - int(q >> 24), dg = g - int((q >> 16) & 0xFF),
                          db = b - int((q >> 8) & 0xFF);
                digits.changed += std::abs(dr) + std::abs(dg) + std::abs(db) > 90;
            }
        }
    return digits;
}

// On the OpenGL device the gauge stands over the view once the bleeding is shown: the frame before the
// wound has no red panel there, the frame after its opening has. Its minutes and seconds are drawn on the
// panel in white, and some seconds on the seconds read otherwise.
TEST(GameRunInventoryScreens, TheHemoGaugeStandsOverTheViewWhileTheHeroBleeds) {
    GameFolder folder;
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
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    UseGameClock(folder, GameClock::kStepped);
    std::string manifest = GameFolder::DemoBankManifest();
    manifest = ReplaceOnce(manifest, R"({"name": "CountdownDelay", "type": "FLOAT", "value": 2.0})",
                           R"({"name": "CountdownDelay", "type": "FLOAT", "value": 0.5})");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + kWoundThread);
    // The demo's cinematic (from 6 s on, to frame 372 or so) holds the wounds, and so the countdown: the
    // digits are read after it, 70 frames (some seconds of the game) apart.
    constexpr int kBeforeFrame = 60, kShownFrame = 330, kCounting = 400, kSecondLater = 470, kLast = 472;
    RunOptions options;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "walk.png").string(), "--frame=" + std::to_string(kLast),
                    "--also=" + playground::FrameList({kBeforeFrame, kShownFrame, kCounting, kSecondLater}),
                    kDrawNearKeptFrames};
    options.timeout = std::chrono::milliseconds(900000);
    const GameRun run = folder.Run(options);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Hemo test: open wound true", "Inventory menu: open on /hemo", "FSCommand \"hemo_ok\""}))
        << JoinLines(run.LogLines("nventory menu"));
    for (int f : {kBeforeFrame, kShownFrame, kCounting, kSecondLater})
        playground::KeepShot(folder, f, "hemo-gauge-" + std::to_string(f));
    const double before = GaugeRedInUpperRight(playground::Frame(folder, kBeforeFrame));
    const double shown = GaugeRedInUpperRight(playground::Frame(folder, kShownFrame));
    std::printf("hemo gauge: the red in the upper right %.3f before the wound, %.3f shown\n", before, shown);
    EXPECT_LT(before, 0.01) << "red in the upper right before any bleeding";
    EXPECT_GT(shown, 0.04) << "the gauge does not stand over the view";
    const Image shownFrame = playground::Frame(folder, kCounting);
    const Image laterFrame = playground::Frame(folder, kSecondLater);
    const GaugeDigits none = GaugeDigitsOf(playground::Frame(folder, kBeforeFrame));
    const GaugeDigits first = GaugeDigitsOf(shownFrame);
    const GaugeDigits later = GaugeDigitsOf(laterFrame, &shownFrame);
    std::printf(
        "hemo gauge: %zu white digit pixels before the wound, %zu shown, %zu seconds later (%zu changed)\n",
        none.white, first.white, later.white, later.changed);
    EXPECT_EQ(none.white, 0u) << "digits before the gauge opens";
    EXPECT_GT(first.white, 40u) << "no minutes and seconds on the gauge";
    EXPECT_GT(later.white, 40u) << "the digits are gone seconds later";
    EXPECT_GT(later.changed, 15u) << "the seconds read the same seconds later";
}

// The share of a cell's inner 12 x 12 pixels (of the 640 x 480 stage, scaled to the frame) in a colour.
// The munition box's cells stand 22.5 stage pixels apart, 8 to a row, from (180, 80) on the stage.
template <typename Pred>
double CellShare(const Image& image, int row, int column, Pred colour) {
    const double sx = image.width / 640.0, sy = image.height / 480.0;
    const double cx = (180.0 + column * 22.5 + 10.0) * sx, cy = (80.0 + row * 22.5 + 10.0) * sy;
    size_t hits = 0, all = 0;
    for (int y = int(cy - 6 * sy); y <= int(cy + 6 * sy); ++y)
        for (int x = int(cx - 6 * sx); x <= int(cx + 6 * sx); ++x) {
            if (x < 0 || y < 0 || x >= int(image.width) || y >= int(image.height)) continue;
            const uint32_t p = image.At(uint32_t(x), uint32_t(y));
            hits += colour(int(p >> 24), int((p >> 16) & 0xFF), int((p >> 8) & 0xFF));
            ++all;
        }
    return all ? double(hits) / double(all) : 0.0;
}

bool CellYellow(int r, int g, int b) {
    return r > 200 && g > 160 && b < 90;
}
bool CellGrey(int r, int g, int b) {
    return r > 120 && r < 170 && std::abs(r - g) < 12 && std::abs(r - b) < 12;
}

// In the Playground's shooting walk the hero takes the pistol (six of twelve) and the box beside it (a box
// of five cartridges and 36 loose ones). The box joined with the pistol in the inventory opens the
// munition-box screen ("box_in" shows its grid): the 36 lie as a block of 5 rows and 8 columns (the eighth
// column holds one), the pistol's room for six chooses the first row's six, which light up yellow, the
// other cartridges are grey, the cells without one dark. INV_SELECT (the left mouse button) pours the six
// into the pistol: twelve, and the screen closes.
TEST(GameRunInventoryScreens, TheBoxOnThePistolShowsItsCartridgesAsAGridOfCells) {
    GameFolder folder;
    SetMenuPlayer(folder);
    folder.SetIni("Debug", "LogInventorySelection", "1");
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    std::vector<int> frames;
    for (int f = 480; f <= 640; f += 10)
        frames.push_back(f);
    constexpr int kLast = 642;
    // "I" opens on the pistol (pocket 9); INV_LEFT ("A") reaches the box (pocket 0); the right mouse button
    // takes it as the pair's first object, INV_RIGHT ("D") goes back to the pistol and the right button
    // again joins them.
    const std::string keys =
        "W+D*42 W*230 K*30 E K*40 E K*40 I F12*30 A F12*15 MouseRight F12*20 D F12*15 "
        "MouseRight F12*60 MouseLeft F12*60 I";
    const GameRun run = playground::Walk(folder, keys, kLast, playground::FrameList(frames));
    const std::string menu = JoinLines(run.LogLines("nventory")) + JoinLines(run.LogLines("FSCommand"));
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // The box in the pocket is the inventory's spare of the demo's pool, holding the picked box's contents.
    const std::string cells = "on clip_general/ecran_combinaison/decant/what_from/munition_box/b_";
    ASSERT_TRUE(run.LogHasInOrder(
        {"with PgPistol asks for request 3 (amount 6 of 6)", "FSCommand \"box_in\"",
         "Inventory menu: /:nb_decant = 6", "Inventory menu: high_light " + cells + "0",
         "Inventory menu: valid " + cells + "5",
         "Inventory menu: wait_munition_box on clip_general/ecran_combinaison/decant/what_from",
         "with PgPistol on request 3 (amount 6): done"}))
        << menu;
    // The chosen block is the first row's six; the others hold a cartridge but for column 7 of rows 1 to 4.
    for (int cell = 0; cell < 40; ++cell) {
        const char* look = cell < 6 ? "high_light " : (cell % 8 == 7 && cell > 7) ? "empty " : "full ";
        EXPECT_TRUE(run.LogHas("Inventory menu: " + std::string(look) + cells + std::to_string(cell)))
            << look << cell << "\n"
            << menu;
        if (cell >= 6) {
            EXPECT_FALSE(run.LogHas("Inventory menu: valid " + cells + std::to_string(cell))) << cell;
        }
    }
    EXPECT_TRUE(run.LogHas("Inventory menu: pocket 9: d_eagle (12 units)")) << menu;
    // On the screen: no cell before the screen opens; while it is open the first row's six are the chosen
    // yellow, its last two and the last row the grey of cartridges left in the box, the empty cells of the
    // eighth column neither; none after it closed. All forty cells and the brackets draw in one frame.
    int shown = -1;
    std::string trail;
    for (int f : frames) {
        const Image image = playground::Frame(folder, f);
        const double yellow = CellShare(image, 0, 0, CellYellow), grey = CellShare(image, 0, 7, CellGrey);
        trail += std::to_string(f) + ":" + std::to_string(yellow).substr(0, 4) + "/" +
                 std::to_string(grey).substr(0, 4) + " ";
        if (shown < 0 && yellow > 0.8) shown = f;
    }
    std::printf("munition box: the first cell's yellow / the eighth's grey by frame %s\n", trail.c_str());
    ASSERT_GE(shown, 0) << "the chosen cell never lights up: " << trail;
    playground::KeepShot(folder, shown, "munition-box-" + std::to_string(shown));
    const Image open = playground::Frame(folder, shown);
    enum class Look { kYellow, kGrey, kDark };
    const struct {
        int row, column;
        Look look;
    } looks[] = {{0, 5, Look::kYellow}, {0, 6, Look::kGrey}, {0, 7, Look::kGrey}, {2, 3, Look::kGrey},
                 {4, 0, Look::kGrey},   {4, 6, Look::kGrey}, {1, 7, Look::kDark}, {4, 7, Look::kDark}};
    for (const auto& l : looks) {
        const double yellow = CellShare(open, l.row, l.column, CellYellow),
                     grey = CellShare(open, l.row, l.column, CellGrey);
        const std::string at = "cell " + std::to_string(l.row) + "," + std::to_string(l.column) +
                               " in frame " + std::to_string(shown) + ": yellow " + std::to_string(yellow) +
                               ", grey " + std::to_string(grey);
        if (l.look == Look::kYellow) {
            EXPECT_GT(yellow, 0.8) << at;
        } else if (l.look == Look::kGrey) {
            EXPECT_GT(grey, 0.8) << at;
        } else {
            EXPECT_LT(yellow + grey, 0.05) << at;
        }
    }
    EXPECT_LT(CellShare(playground::Frame(folder, frames.front()), 0, 0, CellYellow), 0.05) << trail;
    EXPECT_LT(CellShare(playground::Frame(folder, frames.back()), 0, 0, CellYellow), 0.05) << trail;
}

// The share of the band under the munition box's grid (stage y 196 to 201, x 182 to 340, scaled to the
// frame; the brackets' corner stands right of it) in the brackets' near-white.
double BracketsBand(const Image& image) {
    const double sx = image.width / 640.0, sy = image.height / 480.0;
    size_t hits = 0, all = 0;
    for (int y = int(196 * sy); y <= int(201 * sy); ++y)
        for (int x = int(182 * sx); x <= int(340 * sx); ++x) {
            const uint32_t p = image.At(uint32_t(x), uint32_t(y));
            const int r = int(p >> 24), g = int((p >> 16) & 0xFF), b = int((p >> 8) & 0xFF);
            hits += r > 215 && g > 215 && b > 215;
            ++all;
        }
    return all ? double(hits) / double(all) : 0.0;
}

// The same walk to the munition-box screen; there INV_LEFT ("A") narrows the chosen block to five: the
// brackets restart from the frame labelled with their own path (a white band under the grid for eight
// frames), the sixth cell turns from the chosen yellow to grey, and the left button pours five.
TEST(GameRunInventoryScreens, TheBracketsReplayWhenTheChosenBlockNarrows) {
    GameFolder folder;
    SetMenuPlayer(folder);
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    // "A" is pressed in frame 529; the brackets' eight frames have passed by 545.
    constexpr int kPress = 529, kLast = 580;
    std::vector<int> frames = {500, 545};
    for (int f = kPress; f <= kPress + 8; f += 2)
        frames.push_back(f);
    const std::string keys =
        "W+D*42 W*230 K*30 E K*40 E K*40 I F12*30 A F12*15 MouseRight F12*20 D F12*15 "
        "MouseRight F12*40 A F12*40 MouseLeft F12*10";
    const GameRun run = playground::Walk(folder, keys, kLast, playground::FrameList(frames));
    const std::string menu = JoinLines(run.LogLines("nventory")) + JoinLines(run.LogLines("FSCommand"));
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::string brackets =
        "Inventory menu: play on clip_general/ecran_combinaison/decant/what_from/munition_box/crochets";
    const std::string cells = "on clip_general/ecran_combinaison/decant/what_from/munition_box/b_";
    // The screen's own re-show ("box_in") keeps the rectangle: the brackets play once, on the narrowing.
    EXPECT_TRUE(
        run.LogHasInOrder({"FSCommand \"box_in\"", "Inventory menu: high_light " + cells + "5", brackets,
                           "Inventory menu: full " + cells + "5", "Inventory menu: valid " + cells + "4",
                           "with PgPistol on request 3 (amount 5): done"}))
        << menu;
    EXPECT_EQ(run.LogLines(brackets).size(), 1u) << menu;
    EXPECT_FALSE(run.LogHas("Inventory menu: valid " + cells + "5")) << menu;
    std::string trail;
    double most = 0.0;
    int brightest = kPress;
    for (int f : frames) {
        const double band = BracketsBand(playground::Frame(folder, f));
        trail += std::to_string(f) + ":" + std::to_string(band).substr(0, 4) + " ";
        if (f >= kPress && band > most) {
            most = band;
            brightest = f;
        }
    }
    std::printf("munition box: the brackets' band by frame %s\n", trail.c_str());
    playground::KeepShot(folder, brightest, "munition-box-brackets-" + std::to_string(brightest));
    EXPECT_LT(BracketsBand(playground::Frame(folder, 500)), 0.05) << "the band before the change: " << trail;
    EXPECT_GT(most, 0.6) << "the brackets do not replay: " << trail;
    EXPECT_LT(BracketsBand(playground::Frame(folder, 545)), 0.05) << "the band stays: " << trail;
    EXPECT_GT(CellShare(playground::Frame(folder, 500), 0, 5, CellYellow), 0.8) << trail;
    EXPECT_GT(CellShare(playground::Frame(folder, 545), 0, 5, CellGrey), 0.8) << trail;
}

// The share of the middle of the frame (the tips panel's place, over the inventory screen) in the tips
// panel's rust red.
double TipsPanelRust(const Image& image) {
    size_t rust = 0, all = 0;
    for (uint32_t y = image.height * 30 / 100; y < image.height * 55 / 100; ++y)
        for (uint32_t x = image.width * 25 / 100; x < image.width * 75 / 100; ++x) {
            const uint32_t p = image.At(x, y);
            const int r = int(p >> 24), g = int((p >> 16) & 0xFF), b = int((p >> 8) & 0xFF);
            rust += r > 110 && r > g + 60 && r > b + 80;
            ++all;
        }
    return all ? double(rust) / double(all) : 0.0;
}

// A player who has not seen the inventory's tips opens it the first time with several objects in his
// pockets (the pike, the clip, the bottle): the menu opens on the first tips page, whose panel stands over
// the middle of the screen with its text; after a second it may be passed, and the left mouse button
// (INV_SELECT) goes past it to the inventory, marking it seen. "I" closes; the second opening shows the
// inventory at once, without the page.
TEST(GameRunInventoryScreens, TheFirstOpeningShowsTheTipsPageWhichSelectPassesAndTheSecondShowsNone) {
    GameFolder folder;
    folder.SetIni("Debug", "LogInventorySelection", "1");
    std::vector<int> frames;
    for (int f = 120; f <= 330; f += 10)
        frames.push_back(f);
    constexpr int kLast = 332;
    const GameRun run =
        DemoMenuWalk(folder, kBottleThread,
                     "?Screens_test:_pick E*3 E*3 E*3 E*3 E*3 E*3 E*3 E*3 ?Screens_test:_ready I "
                     "F12*50 MouseLeft F12*30 I F12*30 I F12*30 I",
                     kLast, frames, true);
    const std::string menu = JoinLines(run.LogLines("nventory")) + JoinLines(run.LogLines("FSCommand"));
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Screens test: ready", "Hero inventory: the menu opens on tips page 0",
         "Inventory menu: tips_inventory on /", "FSCommand \"tipshere\"",
         "Inventory menu: open on tips_inventory", "Inventory menu: skippable on tips_inventory",
         "FSCommand \"sktipon\"", "Inventory menu: skippable_out on tips_inventory",
         "Inventory selection: tips page 0 seen", "FSCommand \"sktipout\"", "Inventory menu: after_tips on /",
         "FSCommand \"aftertip\"", "Inventory selection: slot 9 side 1",
         "Inventory menu: inventory_out on clip_general", "Inventory menu: inventory on /",
         "Inventory menu: change on clip_general/curseur", "Inventory menu: inventory_out on clip_general"}))
        << menu;
    EXPECT_EQ(run.LogLines("Hero inventory: the menu opens on tips page").size(), 1u) << menu;
    std::string trail;
    std::vector<double> rust;
    for (int f : frames) {
        rust.push_back(TipsPanelRust(playground::Frame(folder, f)));
        trail += std::to_string(f) + ":" + std::to_string(rust.back()).substr(0, 5) + " ";
    }
    std::printf("tips page: the panel's rust in the middle by frame %s\n", trail.c_str());
    // Shown from the first opening until the select, and never again.
    int first = -1, last = -1;
    for (size_t i = 0; i < frames.size(); ++i)
        if (rust[i] > 0.5) {
            if (first < 0) first = frames[i];
            last = frames[i];
        }
    ASSERT_GE(first, 0) << "the tips page never shows: " << trail;
    playground::KeepShot(folder, first, "tips-page-" + std::to_string(first));
    playground::KeepShot(folder, last, "tips-page-skippable-" + std::to_string(last));
    playground::KeepShot(folder, last + 20, "tips-page-passed-" + std::to_string(last + 20));
    EXPECT_LT(rust.front(), 0.1) << trail;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i] < first || frames[i] > last)
            EXPECT_LT(rust[i], 0.1) << "frame " << frames[i] << ": " << trail;
        else
            EXPECT_GT(rust[i], 0.5) << "frame " << frames[i] << ": " << trail;
    }
    EXPECT_LT(rust.back(), 0.1) << "the second opening shows the page: " << trail;
}

// The hero picks the demo's pike into his right hand, the bottle and the lighter into pockets.
constexpr char kBothHandsThread[] = R"(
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
  DebugPrint("Screens test: pick")
  wait_until(function() return gHeroGetObjectInRightHand() ~= nil end)
  gHeroTeleportTo(41.8, -2.6, 0)
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(2) >= 1 end)
  gHeroTeleportTo(41.0, -2.6, 0)
  DebugPrint("Screens test: lighter")
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(4) >= 1 end)
  wait_for(1)
  DebugPrint("Screens test: ready")
  wait_for(20)
end)
g_MenuThread:Start()
)";

// The white (text) pixels in a rectangle [x0, x1) x [y0, y1) of the 640 x 480 stage, scaled to the frame.
size_t WhitePixelsOnStage(const Image& image, int x0, int y0, int x1, int y1) {
    size_t white = 0;
    const double sx = image.width / 640.0, sy = image.height / 480.0;
    for (int y = int(y0 * sy); y < int(y1 * sy); ++y)
        for (int x = int(x0 * sx); x < int(x1 * sx); ++x) {
            const uint32_t p = image.At(uint32_t(x), uint32_t(y));
            white += int(p >> 24) > 200 && int((p >> 16) & 0xFF) > 200 && int((p >> 8) & 0xFF) > 200;
        }
    return white;
}

// The tips page's text field: 135-505 x 125-260 of the stage.
size_t PanelTextPixels(const Image& image) {
    return WhitePixelsOnStage(image, 135, 125, 505, 260);
}

// Both hands full, to a player who has not seen the inventory's tips: the pike in his right hand, the
// bottle and the lighter in pockets. The first opening shows tips page 0, which the left mouse button
// passes; A and the button put the lighter into his left hand and I closes. The next opening shows the
// favourites page: the top bar opens in its neutral form and the panel gets the language's favourites tip.
// The favourites key held opens the bar over it, Down makes the hands favourite a (the tip is seen), and
// letting the key go closes bar and page ("shcutout"): the inventory is his to browse. The third opening
// shows no page.
TEST(GameRunInventoryScreens, BothHandsFullTheOpeningShowsTheFavouritesTipUntilTheBarIsUsed) {
    GameFolder folder;
    folder.SetIni("Debug", "LogInventorySelection", "1");
    std::vector<int> frames;
    for (int f = 330; f <= 500; f += 10)
        frames.push_back(f);
    constexpr int kLast = 502;
    const GameRun run = DemoMenuWalk(
        folder, kBothHandsThread,
        "?Screens_test:_pick E*3 E*3 E*3 E*3 E*3 E*3 E*3 E*3 ?Screens_test:_lighter E*3 E*3 E*3 "
        "E*3 ?Screens_test:_ready I F12*50 MouseLeft F12*20 A F12*20 MouseLeft F12*40 I F12*40 I "
        "F12*40 `>Down*40 F12*30 I F12*40 I F12*40 I",
        kLast, frames, true);
    const std::string menu = JoinLines(run.LogLines("nventory")) + JoinLines(run.LogLines("FSCommand"));
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    // Each time the lighter comes into his left hand in its taken state ("BLIG"), the hand grips it once,
    // lifted from where it lay (41.0, 0.015, 3.2) to his hand, its body held fixed.
    const std::vector<std::string> taken = run.LogLines("Inventory object DemoLighter: in \"BLIG\"");
    const std::vector<std::string> grips =
        run.LogLines("Inventory object DemoLighter: the hand grips it at (");
    EXPECT_TRUE(
        run.LogHasInOrder({"Inventory: pocket 0 <- DemoLighter", "Inventory object DemoLighter: in \"BLIG\"",
                           "Inventory object DemoLighter: the hand grips it at ("}))
        << JoinLines(run.LogLines("DemoLighter"));
    EXPECT_FALSE(taken.empty());
    EXPECT_EQ(grips.size(), taken.size()) << JoinLines(run.LogLines("DemoLighter"));
    // Its body is held by the part its "HeldBody" names from the start of each taken state to its end.
    EXPECT_EQ(run.LogLines("DemoLighter: its body is held by part 4C49475430303031").size(), taken.size())
        << JoinLines(run.LogLines("DemoLighter"));
    EXPECT_EQ(run.LogLines("DemoLighter: its body forgets its held part").size(), taken.size())
        << JoinLines(run.LogLines("DemoLighter"));
    EXPECT_TRUE(run.LogHasInOrder(
        {"DemoLighter: its body is held by part 4C49475430303031", "DemoLighter: the hand grips it at (",
         "DemoLighter: its body forgets its held part", "Inventory object DemoLighter: in \"OINV\""}))
        << JoinLines(run.LogLines("DemoLighter"));
    for (const std::string& line : grips) {
        float x = 0, y = 0, z = 0;
        int motion = -1;
        ASSERT_EQ(std::sscanf(line.substr(line.find(" at (")).c_str(),
                              " at (%f, %f, %f), body motion type %d", &x, &y, &z, &motion),
                  4)
            << line;
        EXPECT_GT(y, 0.5f) << line;
        EXPECT_LT(y, 2.3f) << line;
        EXPECT_LT(std::hypot(x - 41.0f, z - 3.2f), 1.5f) << line;
        EXPECT_EQ(motion, 1) << line;
    }
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Hero inventory: the menu opens on tips page 0",
                                   "Inventory selection: tips page 0 seen",
                                   "Inventory selection: hands 0 9",
                                   "Hero inventory: the menu opens on tips page 2",
                                   "FSCommand \"tipshere\"",
                                   "Inventory menu: /:what_tips = 2",
                                   "Inventory menu: open_neutral on clip_general",
                                   "Inventory menu: tips_inventory/txt/:txt = Hold ",
                                   "Inventory menu: the favourites tip is linked into tips_inventory/txt",
                                   "Inventory menu: open on shortcuts",
                                   "Inventory menu: to_favorites on tips_inventory",
                                   "Inventory selection: favourite 0 stores hands 0 9",
                                   "Inventory selection: tips page 2 seen",
                                   "Inventory menu: exit on shortcuts",
                                   "Inventory menu: close on tips_inventory",
                                   "FSCommand \"shcutout\"",
                                   "Inventory selection: slot 9 side 1",
                                   "Inventory menu: inventory_out on clip_general",
                                   "Inventory menu: inventory on /",
                                   "Inventory menu: change on clip_general/curseur"}))
        << menu;
    EXPECT_EQ(run.LogLines("Hero inventory: the menu opens on tips page").size(), 2u) << menu;
    EXPECT_TRUE(run.LogHas("favourites, then press a favourite key")) << menu;
    std::string trail;
    std::vector<double> rust, teal;
    for (int f : frames) {
        const Image image = playground::Frame(folder, f);
        rust.push_back(TipsPanelRust(image));
        teal.push_back(playground::FavouritesBarTeal(image));
        trail += std::to_string(f) + ":" + std::to_string(rust.back()).substr(0, 4) + "/" +
                 std::to_string(teal.back()).substr(0, 4) + " ";
    }
    std::printf("favourites tip: the panel's rust / the bar's teal by frame %s\n", trail.c_str());
    // The page stands first, then the bar in its place while the key is held, then neither.
    size_t page = 0, bar = 0, after = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!bar && rust[i] > 0.5) page = page ? page : i + 1;
        if (page && teal[i] > 0.3) bar = bar ? bar : i + 1;
        if (bar && teal[i] < 0.01 && rust[i] < 0.1) after = after ? after : i + 1;
    }
    ASSERT_GT(page, 0u) << "the favourites page never shows: " << trail;
    ASSERT_GT(bar, 0u) << "the bar never opens over the page: " << trail;
    ASSERT_GT(after, 0u) << "the page or the bar stays: " << trail;
    // The tip's words stand in white on the page, in its text field (a page without its text shows none).
    const size_t words = PanelTextPixels(playground::Frame(folder, frames[page - 1]));
    std::printf("favourites tip: %zu white pixels in the page's text field\n", words);
    EXPECT_GT(words, 150u) << "the favourites tip is not drawn on the page";
    playground::KeepShot(folder, frames[page - 1], "favourites-tip-page");
    playground::KeepShot(folder, frames[bar - 1], "favourites-tip-bar");
    for (size_t i = after - 1; i < frames.size(); ++i)
        EXPECT_LT(rust[i], 0.1) << "frame " << frames[i] << ": the page shows again: " << trail;
}

// The bright (text) pixels of the items centre's right half, where the right hand's picture is named.
size_t RightHandTextPixels(const Image& image) {
    return WhitePixelsOnStage(image, 325, 285, 425, 305);
}

// In the open inventory the favourites key (held) opens the bar: the items centre names what the hands
// hold (the right one the knife the demo hero carries) and the four favourites, none of them set, show
// "empty". Before the key no bar stands there, and releasing it takes the bar away again ("shcutout").
TEST(GameRunInventoryScreens, TheFavouritesKeyShowsTheBarWithTheHandsInTheOpenInventory) {
    GameFolder folder;
    std::vector<int> frames;
    for (int f = 140; f <= 260; f += 10)
        frames.push_back(f);
    constexpr int kLast = 262;
    const GameRun run = DemoMenuWalk(
        folder, kBottleThread,
        "?Screens_test:_pick E*3 E*3 E*3 E*3 E*3 E*3 E*3 E*3 ?Screens_test:_ready I F12*20 `*30 F12*10 I",
        kLast, frames);
    const std::string menu = JoinLines(run.LogLines("nventory menu")) + JoinLines(run.LogLines("FSCommand"));
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"Screens test: ready", "Inventory menu: open on clip_general",
                           "Inventory menu: open on shortcuts", "Inventory menu: /:right = flick_knife",
                           "Inventory menu: /:status_a = empty", "Inventory menu: /:status_y = empty",
                           "Inventory menu: exit on shortcuts", "FSCommand \"shcutout\""}))
        << menu;
    std::string trail;
    int shown = -1;
    for (int f : frames) {
        const double teal = playground::FavouritesBarTeal(playground::Frame(folder, f));
        trail += std::to_string(f) + ":" + std::to_string(teal).substr(0, 5) + " ";
        if (shown < 0 && teal > 0.3) shown = f;
    }
    std::printf("favourites bar: the items centre's teal in the middle by frame %s\n", trail.c_str());
    ASSERT_GE(shown, 0) << "the bar never shows: " << trail;
    playground::KeepShot(folder, shown, "shortcuts-" + std::to_string(shown));
    EXPECT_LT(playground::FavouritesBarTeal(playground::Frame(folder, frames.front())), 0.01) << trail;
    EXPECT_LT(playground::FavouritesBarTeal(playground::Frame(folder, frames.back())), 0.01)
        << "the bar stays after the key is released: " << trail;
    // The letters of "flick_knife" light some 50 pixels there.
    EXPECT_GT(RightHandTextPixels(playground::Frame(folder, shown)), 25u)
        << "the right hand's picture is not named on the bar";
}

// The key pressed while the menu is still opening: the bar shows while it is held and goes when it is
// released. A click then puts the picked object in hand with the bar closed, and the key opens the bar
// again (the hand change once left the menu waiting for an animation that was not there).
TEST(GameRunInventoryScreens, TheFavouritesBarPressedDuringTheOpeningClosesAndOpensAgain) {
    GameFolder folder;
    folder.SetIni("Debug", "LogInventorySelection", "1");
    const std::vector<int> frames = {130, 150, 190, 215, 240, 270};
    constexpr int kLast = 272;
    const GameRun run =
        DemoMenuWalk(folder, kBottleThread,
                     "?Screens_test:_pick E*3 E*3 E*3 E*3 E*3 E*3 E*3 E*3 ?Screens_test:_ready I `*30 F12*30 "
                     "MouseLeft F12*20 `*30 F12*20",
                     kLast, frames);
    const std::string menu = JoinLines(run.LogLines("nventory")) + JoinLines(run.LogLines("FSCommand"));
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Screens test: ready", "Inventory menu: open on shortcuts",
                                   "Inventory menu: exit on shortcuts", "Inventory selection: hands",
                                   "Inventory menu: open on shortcuts", "Inventory menu: exit on shortcuts"}))
        << menu;
    std::string trail;
    std::vector<double> teal;
    for (int f : frames) {
        teal.push_back(playground::FavouritesBarTeal(playground::Frame(folder, f)));
        trail += std::to_string(f) + ":" + std::to_string(teal.back()).substr(0, 5) + " ";
    }
    std::printf("favourites bar: the items centre's teal in the middle by frame %s\n", trail.c_str());
    playground::KeepShot(folder, 240, "shortcuts-again-240");
    // Held from the opening, released, clicked, held again, released. Without the bar, the bottle's
    // inventory model resting at its pocket stands in the band, its crate's teal about 1 % of it.
    const bool shown[] = {false, true, false, false, true, false};
    for (size_t i = 0; i < frames.size(); ++i) {
        if (shown[i])
            EXPECT_GT(teal[i], 0.3) << "frame " << frames[i] << ": the bar is not there: " << trail;
        else
            EXPECT_LT(teal[i], 0.03) << "frame " << frames[i] << ": the bar stands: " << trail;
    }
}

// The hands as the player's scripts see them: a line each time the type of what the right hand holds
// changes (-1: nothing).
constexpr char kHandWatchThread[] = R"(
g_HandWatch = LuaThread()
g_HandWatch:Create(nil, function()
  local last = -1
  while true do
    local held = gHeroGetObjectInRightHand and gHeroGetObjectInRightHand()
    local now = held and held:GetActorObjectType() or -1
    if now ~= last then
      DebugPrint("Hand watch: right " .. tostring(now))
      last = now
    end
    ThreadIdle()
  end
end)
g_HandWatch:Start()
)";

// The pixels of a stage rectangle (640 x 480 stage units, scaled to the frame) that differ between two
// frames by more than a faint shade.
size_t ChangedPixels(const Image& a, const Image& b, int left, int top, int right, int bottom) {
    size_t changed = 0;
    const double sx = a.width / 640.0, sy = a.height / 480.0;
    for (int y = int(top * sy); y < int(bottom * sy); ++y)
        for (int x = int(left * sx); x < int(right * sx); ++x) {
            const uint32_t p = a.At(uint32_t(x), uint32_t(y)), q = b.At(uint32_t(x), uint32_t(y));
            int most = 0;
            for (int shift : {24, 16, 8})
                most = std::max(most, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
            changed += most > 60;
        }
    return changed;
}

// Favourite a's right-hand name on the bar (its slot stands at (255, 225) of the stage).
constexpr int kFavouriteA[] = {318, 226, 382, 250};
// The items centre's right-hand name.
constexpr int kItemsCentreRight[] = {325, 285, 425, 305};

// The player sets a favourite in the open inventory and calls it in play. With the knife in his right
// hand he holds the favourites key and presses INV_FAVORITE_1 (Down): favourite a now names the knife.
// With the bar open again he puts the bottle (pocket 5) into his right hand: the bar's items centre
// replays and names the bottle. He closes the inventory holding the bottle; in play the favourites key
// opens the bar over the game ("open_ig"), Down calls favourite a, its arrow flashes ("valid_ig"), the bar
// closes by itself ("shcuinga") and the knife is back in his right hand.
TEST(GameRunInventoryScreens, AFavouriteSetInTheMenuPutsTheKnifeBackInHandFromTheBarInPlay) {
    GameFolder folder;
    folder.SetIni("Debug", "LogInventorySelection", "1");
    std::vector<int> frames;
    for (int f = 140; f <= 500; f += 5)
        frames.push_back(f);
    constexpr int kLast = 502;
    const std::string thread = std::string(kBottleThread) + kHandWatchThread;
    const GameRun run = DemoMenuWalk(
        folder, thread.c_str(),
        "?Screens_test:_pick E*3 E*3 E*3 E*3 E*3 E*3 E*3 E*3 ?Screens_test:_ready I F12*20 `>Down*40 F12*10 "
        "A F12*15 A F12*15 D F12*15 D F12*15 D F12*15 `>MouseLeft*40 F12*10 I F12*40 `>Down*40 F12*40",
        kLast, frames);
    const std::string menu = JoinLines(run.LogLines("nventory")) + JoinLines(run.LogLines("FSCommand")) +
                             JoinLines(run.LogLines("Hand watch"));
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Screens test: ready",
                                   "Inventory menu: open on shortcuts",
                                   "Inventory menu: /:status_a = empty",
                                   "Inventory selection: favourite 0 stores hands 12 9",
                                   "Inventory menu: valid on shortcuts/arr_a",
                                   "FSCommand \"stshcuch\"",
                                   "Inventory menu: /:right_a = flick_knife",
                                   "Inventory menu: /:status_a = full",
                                   "Inventory menu: exit on shortcuts",
                                   "Inventory selection: slot 5 ",
                                   "Inventory menu: open on shortcuts",
                                   "Inventory menu: change_right on shortcuts/items_center",
                                   "FSCommand \"shcuchri\"",
                                   "Inventory menu: /:right = p_bottle",
                                   "Inventory menu: inventory_out on clip_general",
                                   "Hand watch: right 2",
                                   "Inventory menu: open_ig on shortcuts",
                                   "Inventory menu: /:right = p_bottle",
                                   "Inventory menu: /:right_a = flick_knife",
                                   "Inventory menu: /:status_b = empty_ig",
                                   "Inventory menu: valid_ig on shortcuts/arr_a",
                                   "FSCommand \"shcuinga\""}))
        << menu;
    EXPECT_TRUE(run.LogHasInOrder({"Inventory menu: valid_ig on shortcuts/arr_a", "Hand watch: right 6"}))
        << menu;
    // The in-play bar opens once, and never while the inventory is open.
    EXPECT_EQ(run.LogLines("Inventory menu: open_ig on shortcuts").size(), 1u) << menu;
    // The bar by frame: held in the menu for the favourite, closed, held for the bottle, closed, held in
    // play, closed by the call.
    const std::vector<std::pair<int, bool>> bar = {{160, false}, {175, true}, {210, false}, {320, true},
                                                   {350, false}, {405, true}, {430, false}};
    std::string trail;
    for (const auto& [f, shown] : bar) {
        const double teal = playground::FavouritesBarTeal(playground::Frame(folder, f));
        trail += std::to_string(f) + ":" + std::to_string(teal).substr(0, 5) + " ";
        if (shown)
            EXPECT_GT(teal, 0.3) << "frame " << f << ": the bar is not there: " << trail;
        else
            EXPECT_LT(teal, 0.01) << "frame " << f << ": the bar stands: " << trail;
    }
    std::printf("favourites: the items centre's teal in the middle by frame %s\n", trail.c_str());
    for (int f : {175, 200, 320, 330, 405, 430})
        playground::KeepShot(folder, f, "favourites-" + std::to_string(f));
    auto changed = [&](int from, int to, const int(&r)[4]) {
        return ChangedPixels(playground::Frame(folder, from), playground::Frame(folder, to), r[0], r[1], r[2],
                             r[3]);
    };
    // Favourite a's name is written on the bar when the key sets it, and the in-play bar names the same.
    const size_t still = changed(170, 175, kFavouriteA), set = changed(175, 200, kFavouriteA);
    const size_t inPlay = changed(200, 405, kFavouriteA), unset = changed(175, 405, kFavouriteA);
    // The items centre names the bottle once it is put in hand with the bar open.
    const size_t handStill = changed(315, 320, kItemsCentreRight),
                 hand = changed(320, 330, kItemsCentreRight);
    std::printf(
        "favourite a: %zu then %zu changed, in play %zu from the set one, %zu from the unset one; "
        "the right hand's name: %zu then %zu\n",
        still, set, inPlay, unset, handStill, hand);
    EXPECT_LT(still, 20u);
    EXPECT_GT(set, 100u) << "favourite a's name is not written on the bar";
    // (the panel lets a little of the view through: the same name differs far less than another would)
    EXPECT_LT(inPlay * 3, unset) << "the in-play bar does not name the knife as the menu's did";
    EXPECT_GT(unset, 100u);
    EXPECT_LT(handStill, 20u);
    EXPECT_GT(hand, 200u) << "the items centre does not follow the hand";
}
}  // namespace
}  // namespace zorva::test

namespace zorva::test {
namespace {

// The pixels of `shot` that differ from `plain` and are the highlight's strong yellow (the crate's texture
// is white, blue and green; the highlight multiplies it by a yellow of little blue).
size_t HighlightPixels(const Image& shot, const Image& plain) {
    size_t count = 0;
    for (uint32_t y = 0; y < shot.height; ++y)
        for (uint32_t x = 0; x < shot.width; ++x) {
            const uint32_t p = shot.At(x, y);
            if (!playground::PixelsDiffer(p, plain.At(x, y))) continue;
            const int r = PixelRed(p), g = PixelGreen(p), b = PixelBlue(p);
            count += r > 120 && g > 110 && b * 2 < g;
        }
    return count;
}

// Of the pixels the model changes, those of the hand mark's green.
size_t GreenPixels(const Image& shot, const Image& plain) {
    size_t count = 0;
    for (uint32_t y = 0; y < shot.height; ++y)
        for (uint32_t x = 0; x < shot.width; ++x) {
            const uint32_t p = shot.At(x, y);
            if (!playground::PixelsDiffer(p, plain.At(x, y))) continue;
            const int r = PixelRed(p), g = PixelGreen(p), b = PixelBlue(p);
            count += g > 120 && g > r + 60 && g > b + 60;
        }
    return count;
}

// The mean of the brightest channel over the pixels the model changes (0 when none).
int MeanBrightness(const Image& shot, const Image& plain) {
    size_t count = 0, sum = 0;
    for (uint32_t y = 0; y < shot.height; ++y)
        for (uint32_t x = 0; x < shot.width; ++x) {
            const uint32_t p = shot.At(x, y);
            if (!playground::PixelsDiffer(p, plain.At(x, y))) continue;
            sum += size_t(std::max({PixelRed(p), PixelGreen(p), PixelBlue(p)}));
            ++count;
        }
    return count ? int(sum / count) : 0;
}

// The shipped layout without the inventory model it gives the bottle's stored state.
std::string LayoutWithoutTheBottlesInventoryModel() {
    return ReplaceOnce(ReadFile(SourceDir() + "/content/layout/demo_layout.json"),
                       R"("inventoryDisplay": ["BottleStored"],)", "");
}

// The frames of the bottle's inventory-model walk: every fifth from before the pick-up to after the close.
std::vector<int> ModelWalkFrames() {
    std::vector<int> frames;
    for (int f = 20; f <= 460; f += 5)
        frames.push_back(f);
    return frames;
}

constexpr char kModelWalkKeys[] =
    "?Screens_test:_pick E*3 E*3 E*3 E*3 E*3 E*3 E*3 E*3 ?Screens_test:_ready I F12*30 A F12*20 A F12*20 "
    "D F12*20 D F12*20 D F12*40 MouseLeft F12*20 A F12*30 A F12*15 MouseRight F12*30 Q F12*20 I";

// The walk's cursor reaches the bottle, marks it for his hand (the left mouse button), leaves it for the
// pike, then takes the clip as a pair's first object (the right mouse button) and backs out ("Q") before
// the close.
//
// While the inventory is open, the bottle's inventory model (the box mesh its stored state is given) stands
// at its pocket: resting there in its own colours while the cursor is elsewhere; out at the pocket, turning
// slowly and blinking yellow while the cursor is on it; resting green (its hand mark) once the cursor has
// left it marked for his hand; dark (disabled) while the clip, which cannot be paired with it, is the
// pair's first object; green again after the pair is given up; gone at the close. Against the same walk on
// banks whose bottle has no inventory model, the frames are the same before the opening and after the
// close, and differ in a patch of the screen that small model covers while it is open.
TEST(GameRunInventoryScreens, TheBottlesInventoryModelStandsAtItsPocketWhileTheCursorIsOnIt) {
    const std::vector<int> frames = ModelWalkFrames();
    constexpr int kLast = 462;
    GameFolder folder;
    folder.SetIni("Debug", "LogInventorySelection", "1");
    folder.SetIni("Debug", "LogGameCamera", "1");
    const GameRun run = DemoMenuWalk(folder, kBottleThread, kModelWalkKeys, kLast, frames);
    const std::string log = JoinLines(run.LogLines("nventory"));
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    GameFolder bare;
    ASSERT_EQ(bare.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                             LayoutWithoutTheBottlesInventoryModel()),
              0);
    bare.SetIni("Debug", "LogInventorySelection", "1");
    bare.SetIni("Debug", "LogGameCamera", "1");
    const GameRun without = DemoMenuWalk(bare, kBottleThread, kModelWalkKeys, kLast, frames);
    ASSERT_EQ(without.exitCode, 0) << without.Describe();
    EXPECT_FALSE(without.LogHas("DemoBottle's inventory model")) << JoinLines(without.LogLines("nventory"));

    // The frames of play at which the walk's steps happen.
    const std::vector<int> lineFrames = playground::FrameOfLines(run);
    const std::vector<std::string> lines = run.LogLines("");
    int openedAt = -1, shownAt = -1, markedAt = -1, hiddenAt = -1, pairedAt = -1, backAt = -1, closedAt = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        auto has = [&](const char* text) { return lines[i].find(text) != std::string::npos; };
        const int at = lineFrames[i];
        if (openedAt < 0 && has("Inventory menu: inventory on /")) openedAt = at;
        if (shownAt < 0 && has("Hero inventory: pocket 5 shows DemoBottle's inventory model")) shownAt = at;
        if (markedAt < 0 && has("Inventory selection: hands 12 5")) markedAt = at;
        if (hiddenAt < 0 && has("Hero inventory: DemoBottle's inventory model hidden")) hiddenAt = at;
        if (pairedAt < 0 && has("Inventory menu: combine_1st_valid on ")) pairedAt = at;
        if (pairedAt > 0 && backAt < 0 && at > pairedAt &&
            has("Inventory menu: change on clip_general/curseur"))
            backAt = at;
        if (closedAt < 0 && has("Inventory menu: inventory_out on clip_general")) closedAt = at;
    }
    ASSERT_GT(openedAt, 0) << log;
    ASSERT_GT(shownAt, openedAt + 20) << log;
    ASSERT_GT(markedAt, shownAt) << log;
    ASSERT_GT(hiddenAt, markedAt) << log;
    ASSERT_GT(pairedAt, hiddenAt + 20) << log;
    ASSERT_GT(backAt, pairedAt + 20) << log;
    ASSERT_GT(closedAt, backAt + 20) << log;
    ASSERT_LT(closedAt, frames.back() - 10) << log;
    EXPECT_TRUE(run.LogHasInOrder(
        {"Inventory menu: inventory on /", "Hero inventory: DemoBottle's inventory model rests at pocket 5",
         "Inventory selection: slot 5 ", "Hero inventory: pocket 5 shows DemoBottle",
         "Inventory selection: hands 12 5", "Hero inventory: DemoBottle's inventory model hidden",
         "Hero inventory: DemoBottle's inventory model rests at pocket 5", "Inventory menu: inventory_out"}))
        << log;
    std::string trail, glow;
    size_t seen = 0;
    // The frames of each phase: the model's pixels, its highlight's, its hand mark's and their brightness.
    struct Shown {
        int frame;
        size_t pixels, yellow, green;
        int brightness;
    };
    std::vector<Shown> resting, shown, marked, disabled;
    // Each frame's model against the plain run's frame, read once.
    struct Sample {
        Shown s;
        playground::DifferingArea area;
    };
    std::vector<Sample> samples;
    for (int f : frames) {
        const Image shot = playground::Frame(folder, f), plain = playground::Frame(bare, f);
        const playground::DifferingArea area = playground::DifferingBox(shot, plain);
        // While the cursor blinks on the pocket, the model turns yellow at its high phases (the display's
        // "HIGHLIGHT_HIGH" modifier) and back to the crate's own colours at its low ones.
        samples.push_back({{f, area.count, HighlightPixels(shot, plain), GreenPixels(shot, plain),
                            MeanBrightness(shot, plain)},
                           area});
        trail += std::to_string(f) + ":" + std::to_string(area.count) + " ";
        glow += std::to_string(f) + ":" + std::to_string(samples.back().s.yellow) + "/" +
                std::to_string(samples.back().s.green) + "/" + std::to_string(samples.back().s.brightness) +
                " ";
    }
    // The opening's camera turns to him first: the first frame that shows the model.
    int seenFrom = -1;
    for (const Sample& sample : samples)
        if (seenFrom < 0 && sample.s.frame > openedAt && sample.area.count > 0) seenFrom = sample.s.frame;
    ASSERT_GT(seenFrom, 0) << log;
    ASSERT_LT(seenFrom, openedAt + 45) << "not seen in the opening's first second and a half";
    ASSERT_LT(seenFrom, shownAt - 30) << "not seen resting before the cursor reached it";
    for (const Sample& sample : samples) {
        const Shown& s = sample.s;
        const playground::DifferingArea& area = sample.area;
        const int f = s.frame;
        if (f < openedAt || f > closedAt + 3) {
            EXPECT_EQ(area.count, 0u) << "frame " << f << " differs with the inventory closed: " << trail;
            continue;
        }
        // The frames at which a step happens may show either side of it.
        auto within = [f](int from, int to) { return f >= from + 3 && f <= to - 3; };
        if (within(seenFrom - 3, shownAt)) resting.push_back(s);
        if (within(shownAt, hiddenAt)) shown.push_back(s);
        if (within(hiddenAt, pairedAt) || within(backAt, closedAt)) marked.push_back(s);
        if (within(pairedAt, backAt)) disabled.push_back(s);
        if (!within(seenFrom - 3, closedAt)) continue;
        // The model: a patch of some pixels, small beside the screen.
        EXPECT_GT(area.count, 30u) << "frame " << f << ": " << trail;
        EXPECT_LT(area.count, playground::kWalkPixels / 20) << "frame " << f << ": " << trail;
        EXPECT_LT(area.right - area.left, playground::kWalkWidth / 4) << "frame " << f;
        EXPECT_LT(area.bottom - area.top, playground::kWalkHeight / 3) << "frame " << f;
        ++seen;
    }
    std::printf("bottle's inventory model: differing pixels by frame %s\n", trail.c_str());
    std::printf("bottle's inventory model: yellow/green pixels/brightness by frame %s\n", glow.c_str());
    EXPECT_GE(seen, 35u) << trail;
    ASSERT_GE(resting.size(), 4u) << trail;
    ASSERT_GE(marked.size(), 8u) << trail;
    ASSERT_GE(disabled.size(), 4u) << trail;
    // Resting unmarked: the crate's own colours, none of the hand mark's green, not lit up by the blink.
    int plainBrightness = 0;
    for (const Shown& s : resting) {
        EXPECT_EQ(s.green, 0u) << "frame " << s.frame << ": " << glow;
        EXPECT_LT(s.yellow * 3, s.pixels) << "frame " << s.frame << ": " << glow;
        plainBrightness = std::max(plainBrightness, s.brightness);
    }
    // The cursor stays on the pocket: of the frames that show the model in full (not behind his legs),
    // more than a third of its pixels are the highlight's yellow on some (the blink's high phases) and
    // almost none on others (its low ones), each phase seen on more than one sampled frame. The blink
    // starts high as the cursor arrives: the full frames of its first half second (15 frames) are yellow.
    // Marked for his hand meanwhile, it keeps blinking: the blink wins over the hand mark.
    size_t most = 0;
    for (const Shown& s : shown)
        most = std::max(most, s.pixels);
    int highFrame = -1, lowFrame = -1;
    size_t high = 0, low = 0, first = 0;
    for (const Shown& s : shown) {
        EXPECT_EQ(s.green, 0u) << "frame " << s.frame << ": " << glow;
        if (s.pixels * 2 < most) continue;
        const bool yellowNow = s.yellow * 3 > s.pixels;
        if (yellowNow) ++high, highFrame = s.frame;
        if (s.yellow * 10 < s.pixels) ++low, lowFrame = s.frame;
        if (s.frame < shownAt + 14) {
            ++first;
            EXPECT_TRUE(yellowNow) << "frame " << s.frame << " in the blink's first half second: " << glow;
        }
    }
    EXPECT_GE(first, 1u) << trail;
    EXPECT_GE(high, 2u) << glow << "\n" << trail;
    EXPECT_GE(low, 2u) << glow << "\n" << trail;
    // Resting marked for his hand: the "HAND_OBJECT_HIGH" green, steadily (no blink), before the pair and
    // after it is given up.
    for (const Shown& s : marked)
        EXPECT_GT(s.green * 3, s.pixels) << "frame " << s.frame << ": " << glow;
    // The clip as the pair's first object: the bottle, which it cannot be paired with, is disabled, and
    // "DISABLE_OBJECT" wins over its hand mark: no longer green, far darker than the crate's own colours.
    for (const Shown& s : disabled) {
        EXPECT_LT(s.green * 2, s.pixels) << "frame " << s.frame << ": " << glow;
        EXPECT_LT(s.brightness * 4, plainBrightness * 3) << "frame " << s.frame << ": " << glow;
    }
    if (highFrame > 0) playground::KeepShot(folder, highFrame, "bottle-model-highlight-high");
    if (lowFrame > 0) playground::KeepShot(folder, lowFrame, "bottle-model-highlight-low");
    playground::KeepShot(folder, 250, "bottle-model-shown-250");
    playground::KeepShot(bare, 250, "bottle-model-none-250");
    playground::KeepShot(folder, resting.back().frame, "bottle-model-resting");
    playground::KeepShot(folder, marked.front().frame, "bottle-model-hand-mark");
    playground::KeepShot(folder, disabled.back().frame, "bottle-model-disabled");
}

}  // namespace
}  // namespace zorva::test

namespace zorva::test {
namespace {

// The hero picks the demo's bottle (pocket 5); a script thread then says every tenth frame whether the
// bottle is in the display list (drawn) and in the manage list, and whether a bottle is in his hands.
constexpr char kStoredWatchThread[] = R"(
g_MenuThread = LuaThread()
g_MenuThread:Create(nil, function()
  local function wait_until(test)
    while not test() do ThreadIdle() end
  end
  wait_until(function() return GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3 end)
  local bottle = DebugGetEntity("DemoBottle")
  local function word(yes) if yes then return 1 end return 0 end
  local function state()
    return word(bottle:IsDisplayed()) .. " " .. word(bottle:IsManaged()) .. " " ..
           word(gHeroGetObjectOfTypeInHands(2) ~= nil) .. " d " ..
           tostring(bottle:DistanceTo(41.8, -2.6, 0)) .. " " .. tostring(bottle:DistanceTo(41.8, -2.6, 100))
  end
  DebugPrint("Stored test: lying " .. state())
  gHeroTeleportTo(44.3, -2.7, 0)
  DebugPrint("Screens test: pick")
  wait_until(function() return gHeroGetObjectInRightHand() ~= nil end)
  gHeroTeleportTo(41.8, -2.6, 0)
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(2) >= 1 end)
  -- The pocket takes it on the frame after the count says so.
  ThreadIdle()
  ThreadIdle()
  local frames = 0
  while true do
    if frames % 10 == 0 then DebugPrint("Stored test: tick " .. state()) end
    if frames == 30 then DebugPrint("Screens test: ready") end
    ThreadIdle()
    frames = frames + 1
  end
end)
g_MenuThread:Start()
)";

// The walk of the bottle's model (the cursor ends on its pocket and the inventory closes), the inventory
// opened and closed once more, then opened a third time to handle the bottle (the first button) and closed.
constexpr char kStoredWalkKeys[] =
    "?Screens_test:_pick E*3 E*3 E*3 E*3 E*3 E*3 E*3 E*3 ?Screens_test:_ready I F12*30 A F12*20 A F12*20 "
    "D F12*20 D F12*20 D F12*40 I F12*40 I F12*30 I F12*40 I F12*30 D F12*20 D F12*20 D F12*20 MouseLeft "
    "F12*20 I F12*60";

// The ticks the thread logged between the log lines at `from` and `to` (the whole log's end for npos).
std::vector<std::string> StoredTicks(const std::vector<std::string>& lines, size_t from, size_t to) {
    std::vector<std::string> ticks;
    for (size_t i = from; i < std::min(to, lines.size()); ++i) {
        const size_t at = lines[i].find("Stored test: tick ");
        if (at != std::string::npos) ticks.push_back(lines[i].substr(at + 18));
    }
    return ticks;
}

// A bottle lying in the world is drawn and managed; once the hero has put it into his pocket it is neither:
// it is not drawn where its matrix stands (it is not in the world), nor updated there, and each closing of
// the inventory, after the open inventory brought it out to present it, puts it back the same way. Handled
// from the inventory it leaves the stored state and is drawn again, in his hand.
TEST(GameRunInventoryScreens, ThePocketedBottleIsOutOfTheWorldUntilTheInventoryPutsItInHisHand) {
    GameFolder folder;
    folder.SetIni("Debug", "LogInventorySelection", "1");
    const GameRun run =
        DemoMenuWalk(folder, kStoredWatchThread, kStoredWalkKeys, 800, {540, 560, 580, 600, 700, 800});
    for (int f : {540, 560, 580, 600, 700, 800})
        playground::KeepShot(folder, f, "stored-" + std::to_string(f));
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<std::string> lines = run.LogLines("");
    std::string trace;
    std::vector<size_t> opened, closed;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.find("Inventory menu: inventory on /") != std::string::npos) opened.push_back(i);
        if (line.find("Inventory menu: inventory_out on ") != std::string::npos) closed.push_back(i);
        if (line.find("test:") != std::string::npos ||
            line.find("Inventory menu: inventory") != std::string::npos ||
            line.find("DemoBottle") != std::string::npos)
            trace += line + "\n";
    }
    EXPECT_TRUE(run.LogHas("Stored test: lying 1 1 0")) << trace;
    ASSERT_EQ(opened.size(), 3u) << trace;
    ASSERT_EQ(closed.size(), 3u) << trace;
    // Stored, before each opening and after each of the first two closings.
    const size_t spans[][2] = {{0, opened[0]}, {closed[0], opened[1]}, {closed[1], opened[2]}};
    for (const auto& span : spans) {
        const std::vector<std::string> ticks = StoredTicks(lines, span[0], span[1]);
        ASSERT_GE(ticks.size(), 2u) << "lines " << span[0] << "-" << span[1] << "\n" << trace;
        for (const std::string& tick : ticks)
            EXPECT_EQ(tick.substr(0, 5), "0 0 0") << "lines " << span[0] << "-" << span[1] << "\n" << trace;
    }
    // The stored state's two states: each opening brings the pocketed bottle out into state 0 first (in
    // the update lists, so that the open inventory can present it), and each closing puts it back into
    // state 1, out of them: the ticks after the first two closings say it is neither drawn nor managed.
    auto lastState = [&](size_t before) {
        for (size_t i = std::min(before, lines.size()); i-- > 0;)
            if (const size_t at = lines[i].find("DemoBottle: stored state "); at != std::string::npos)
                return lines[i].substr(at + 25);
        return std::string("none");
    };
    auto firstState = [&](size_t after) {
        for (size_t i = after; i < lines.size(); ++i)
            if (const size_t at = lines[i].find("DemoBottle: stored state "); at != std::string::npos)
                return lines[i].substr(at + 25);
        return std::string("none");
    };
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(lastState(opened[k]), "0") << "opening " << k << "\n" << trace;
        EXPECT_EQ(firstState(closed[k]), "1") << "closing " << k << "\n" << trace;
        EXPECT_EQ(lastState(closed[k]), "0") << "open " << k << "\n" << trace;
    }
    // In his hand after the last closing: drawn and managed.
    const std::vector<std::string> after = StoredTicks(lines, closed[2], std::string::npos);
    ASSERT_GE(after.size(), 20u) << trace;
    EXPECT_TRUE(run.LogHasInOrder({"Hero inventory: pocket 5 shows DemoBottle's inventory model",
                                   "Hero inventory: DemoBottle's inventory model hidden"}))
        << trace;
    // He keeps it in his hand for the rest of play, held at his side: it lies again (the begin behaviour)
    // only when the world is reset after the last frame.
    // The distances: to where he stands, and to a point 100 m above it (a lying bottle is 99.93 m away).
    for (size_t i = 1; i < after.size(); ++i) {
        const std::string& tick = after[i];
        EXPECT_EQ(tick.substr(0, 5), "1 1 1") << trace;
        float near = 0.0f, above = 0.0f;
        ASSERT_EQ(std::sscanf(tick.c_str() + 5, " d %f %f", &near, &above), 2) << tick;
        EXPECT_LT(near, 2.5f) << tick << "\n" << trace;
        EXPECT_LT(above, 99.6f) << "held off the floor: " << tick << "\n" << trace;
    }
    size_t gameEnd = std::string::npos, lying = std::string::npos;
    for (size_t i = closed[2]; i < lines.size(); ++i) {
        if (gameEnd == std::string::npos && lines[i].find("Character Hero: at ") != std::string::npos &&
            lines[i].find(" at game end") != std::string::npos)
            gameEnd = i;
        if (lying == std::string::npos &&
            lines[i].find("Inventory object DemoBottle: in \"OSTA\"") != std::string::npos)
            lying = i;
    }
    ASSERT_NE(gameEnd, std::string::npos) << trace;
    if (lying != std::string::npos) {
        EXPECT_GT(lying, gameEnd) << trace;
    }
}

}  // namespace
}  // namespace zorva::test
