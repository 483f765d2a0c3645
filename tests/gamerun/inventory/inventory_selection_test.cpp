// The open inventory's selection in the running game: the hero picks up the demo's knife (pocket 9, kept
// in his right hand), lighter (pocket 0) and ammunition clip (pocket 1) where they lie (the view's poses go
// with him). "I" opens the inventory with the
// pad configuration: the default pocket 9 is highlighted and the view switches to the inventory camera.
// INV_LEFT crosses the centre to the lighter, INV_RIGHT goes back to the knife and on to the clip, a third
// finds nothing further right, INV_LEFT twice goes back to the lighter and the left mouse button
// (INV_SELECT) puts it into the left hand. "I" closes the inventory: the view has blended toward the
// lighter's side, a level camera is current again, the lighter is in the hero's left hand, whose lighter
// hand "HLLI" takes it to ready, and the knife still in his right.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr char kSelectionThread[] = R"(
g_SelThread = LuaThread()
g_SelThread:Create(nil, function()
  local function wait_until(test)
    while not test() do ThreadIdle() end
  end
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  wait_until(function() return GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3 end)
  gHeroTeleportTo(44.3, -2.7, 0)
  DebugPrint("Sel test: pick")
  wait_until(function() return gHeroGetObjectInRightHand() ~= nil end)
  gHeroTeleportTo(41.0, -2.6, 0)
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(4) >= 1 end)
  wait_for(1)
  DebugPrint("Sel test: ready")
end)
g_SelThread:Start()
)";

// After the close the hand's take runs; the script then says what the hands hold.
constexpr char kHandsThread[] = R"(
g_SelHands = LuaThread()
g_SelHands:Create(nil, function()
  local lighter = DebugGetEntity("DemoLighter")
  local pike = DebugGetEntity("DemoPike")
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3) do ThreadIdle() end
  while gHeroGetObjectInLeftHand() ~= lighter do ThreadIdle() end
  DebugPrint("Sel test: left hand lighter " .. tostring(gHeroGetObjectInLeftHand() == lighter) ..
             " right hand pike " .. tostring(gHeroGetObjectInRightHand() == pike))
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 1 do ThreadIdle() end
  DebugPrint("Sel test: done")
end)
g_SelHands:Start()
)";

TEST(GameRunInventorySelection, ThePadPicksPocketsTheSelectEquipsTheLeftHandAndTheViewBlendsTowardIt) {
    GameFolder folder;
    folder.SetIni("Inventory", "UseDebugInventory", "1");
    folder.SetIni("Inventory", "ConfigUsed", "1");
    folder.SetIni("Debug", "LogInventorySelection", "1");
    folder.SetIni("Debug", "LogHeroStates", "1");
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA",
                 WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kSelectionThread + kHandsThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(90000);
    options.signalOnLog = "Sel test: done";
    // E picks the two objects up; then the inventory's keys, each waiting for the game's answer.
    // The keyboard set's INV_LEFT ("KEYBOARD Q") is the key SDL names A; INV_RIGHT is D.
    options.keys =
        "?Sel_test:_pick E*3 E*3 E*3 E*3 E*3 E*3 E*3 E*3 ?Sel_test:_ready I F12*30 A F12*10 D F12*10 D "
        "F12*10 D "
        "F12*10 A F12*10 A F12*10 MouseLeft F12*90 I";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << JoinLines(run.LogLines("nventory")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::string all = JoinLines(run.LogLines("nventory"));
    // The pad configuration (index 1, kind 3) reads the keys; pocket 9 is the first highlight.
    EXPECT_TRUE(run.LogHas("Inventory selection: configuration 1 kind 3")) << all;
    // The highlights in order: the knife (right[0]); left crosses the centre to the lighter (left[0]);
    // right back to the knife, on to the clip (right[1]), then nothing further right; left twice back to
    // the lighter. Six highlights, the third right press none.
    std::vector<std::string> highlights;
    for (const std::string& line : run.LogLines("Inventory selection: slot "))
        highlights.push_back(line.substr(line.find("slot ")));
    const std::vector<std::string> expected = {"slot 9 side 1 index 0", "slot 0 side 0 index 0",
                                               "slot 9 side 1 index 0", "slot 1 side 1 index 1",
                                               "slot 9 side 1 index 0", "slot 0 side 0 index 0"};
    EXPECT_EQ(highlights, expected) << all;
    // The select puts the lighter (pocket 0) into the left hand.
    EXPECT_TRUE(run.LogHas("Inventory selection: hands 0 9")) << all;
    // The view: the inventory camera while open, blended to the lighter's side (third of six left slots:
    // -0.5) and fully off the top pose; the game camera after.
    const long viewOn = LineOf(run, "Camera InvView current");
    EXPECT_GT(viewOn, 0) << JoinLines(run.LogLines("Camera"));
    float blend = 0, top = 0;
    const auto view = run.LogLines("Inventory view: blend ");
    ASSERT_EQ(view.size(), 1u) << all;
    std::sscanf(view[0].c_str() + view[0].find("blend ") + 6, "%f, top weight %f", &blend, &top);
    EXPECT_NEAR(blend, -0.5f, 0.01f) << view[0];
    EXPECT_NEAR(top, 1.0f, 0.001f) << view[0];
    // Once it closes another camera than the inventory's is current again (the level's camera of the
    // hero's place).
    const long closed = LineOf(run, "Inventory view: blend ");
    const long after = LineOf(run, " current in frame ", closed);
    ASSERT_GT(after, closed) << JoinLines(run.LogLines("Camera"));
    EXPECT_EQ(run.log[size_t(after)].find("Camera InvView"), std::string::npos) << run.log[size_t(after)];
    // What the player sees after: the lighter in the left hand, the knife still in the right.
    EXPECT_TRUE(run.LogHas("Sel test: left hand lighter true right hand pike true"))
        << JoinLines(run.LogLines("test:"));
    // The demo's lighter is of the lighter's object type: his left hand takes it with the lighter hand, which
    // comes to ready (state 2).
    EXPECT_TRUE(run.LogHasInOrder(
        {"Inventory selection: hands 0 9", "Hero HLLI: state -1 -> 0", "Hero HLLI: state 1 -> 2"}))
        << JoinLines(run.LogLines("Hero HLLI"));
}

// The shipped demo chapter on the OpenGL device at 30 frames a second on the stepped clock, in the
// Playground walks' frame size, typing `keys` from its first frame of play, to frame `last`, keeping the
// frames `frames` as walk-N.png.
GameRun DemoWalk(GameFolder& folder, const std::string& keys, int last, const std::string& frames) {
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
    folder.SetIni("Debug", "LogHeroStates", "1");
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

// Half a second into the demo chapter a script moves the hero some 21 m from HeroStart, where the
// inventory's view poses stood; he walks on and opens the inventory there, before the demo's own move and
// cinematic. The view is his close up: his grey fills the middle of the frame, where the same walk without
// the inventory shows the start camera's picture.
constexpr char kAwayThread[] = R"(
g_AwayThread = LuaThread()
g_AwayThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 0.5) do ThreadIdle() end
  gHeroTeleportTo(20, -10, 0)
  DebugPrint("Away test: moved")
end)
g_AwayThread:Start()
)";

TEST(GameRunInventorySelection, OpenedAwayFromTheStartTheViewShowsTheHeroCloseUp) {
    // Moved, forward for a second and a third, I, and the view settled (its camera's blend of a second and
    // the 0.6 s from the top pose), all within the start camera's six seconds.
    auto keys = [](bool open) { return std::string("K*30 W*40 K*20 ") + (open ? "I" : "K") + " K*60"; };
    constexpr int kBeforeFrame = 88, kOpenFrame = 150, kLast = 152;
    const std::string kept = playground::FrameList({kBeforeFrame, kOpenFrame});
    GameFolder opened, walked;
    for (GameFolder* folder : {&opened, &walked})
        folder->Write("DEMO.LUA", folder->Read("DEMO.LUA") + kAwayThread);
    auto openRun = std::async(std::launch::async, [&] { return DemoWalk(opened, keys(true), kLast, kept); });
    auto walkRun = std::async(std::launch::async, [&] { return DemoWalk(walked, keys(false), kLast, kept); });
    const GameRun run = openRun.get(), bare = walkRun.get();
    for (const GameRun* r : {&run, &bare})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Away test: moved", "Camera InvView current"}))
        << JoinLines(run.LogLines("Camera")) << JoinLines(run.LogLines("test:"));
    EXPECT_FALSE(run.LogHas("Demo thread: the hero moved beside DemoSector"))
        << "the demo's own move came first";

    // He stands far from HeroStart.
    const std::vector<std::string> at = run.LogLines("Hero HMOV: at (");
    ASSERT_FALSE(at.empty()) << run.Describe();
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(at.back().c_str(), "Hero HMOV: at (%f, %f, %f)", &x, &y, &z), 3) << at.back();
    EXPECT_GT(std::hypot(x - 0.45f, z - 2.0f), 15.0f) << at.back();

    for (int f : {kBeforeFrame, kOpenFrame}) {
        playground::KeepShot(opened, f, "demo-inventory-" + std::to_string(f));
        playground::KeepShot(walked, f, "demo-inventory-walked-" + std::to_string(f));
    }
    const double open = playground::HeroGreyInMiddle(playground::Frame(opened, kOpenFrame));
    const double level = playground::HeroGreyInMiddle(playground::Frame(walked, kOpenFrame));
    std::printf("demo inventory: the hero's grey in the middle %.3f open, %.3f by the start camera\n", open,
                level);
    EXPECT_GT(open, 0.15) << "the open view does not show the hero close up";
    EXPECT_GT(open, 3 * level);
    // Before I both walks show one frame.
    EXPECT_LE(playground::Differing(playground::Frame(opened, kBeforeFrame),
                                    playground::Frame(walked, kBeforeFrame)),
              playground::kFeaturePixels);
}

// The poses keep their place about the hero across a second start in one process: in the first start a
// script tells how far the centre pose stands from him, moves him some 21 m and tells it again; the player
// quits to the main menu and starts a new game, which puts him back at HeroStart; one second into it the
// script (which lives on) tells it once more. All three are the
// distance the bank gives (from his feet at HeroStart to the pose 1.4 m up and 1.4 m ahead).
constexpr char kPoseDistanceThread[] = R"(
g_PoseThread = LuaThread()
g_PoseThread:Create(nil, function()
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do ThreadIdle() end
  local hero, pose = DebugGetEntity("Hero"), DebugGetEntity("InvCenter")
  DebugPrint("Pose test: start " .. pose:DistanceTo(hero))
  gHeroTeleportTo(20, -10, 0)
  wait_for(0.5)
  DebugPrint("Pose test: moved " .. pose:DistanceTo(hero))
  -- The script lives on into the new game, whose clock starts again.
  while GetInGameAbsoluteTime() >= 1 do ThreadIdle() end
  while GetInGameAbsoluteTime() < 1 do ThreadIdle() end
  DebugPrint("Pose test: start " .. pose:DistanceTo(hero))
end)
g_PoseThread:Start()
)";

TEST(GameRunInventorySelection, TheViewPosesStayAboutTheHeroAcrossASecondStart) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + kPoseDistanceThread);
    RunOptions options;
    options.stayAtMenu = true;
    options.env = {{"XDG_DATA_HOME", (folder.TempFolder().parent_path() / "data").string()}};
    // Escape, Down twice from Resume to Quit to menu, its popup's OK; at the front end, Return: New game.
    options.keys =
        "?Pose_test:_moved Escape Left_Shift*100 Down*2 Down*2 Return*2 Left_Shift*100 Return*2 "
        "?Menus:_front_end_open Left_Shift*30 Return*2";
    options.timeout = std::chrono::milliseconds(120000);
    options.signal = SIGTERM;
    const std::filesystem::path log = folder / "Zorva.log";
    options.signalWhen = [log] {
        std::ifstream in(log);
        int starts = 0;
        for (std::string line; std::getline(in, line);)
            starts += line.find("Pose test: start") != std::string::npos;
        return starts >= 2;
    };
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << JoinLines(run.LogLines("test:")) << run.Describe();
    const std::vector<std::string> told = run.LogLines("Pose test: ");
    ASSERT_EQ(told.size(), 3u) << JoinLines(told) << JoinLines(run.LogLines("Menus"));
    const float kBankDistance = std::hypot(1.4f, 1.4f);
    for (const std::string& line : told) {
        float d = 0.0f;
        ASSERT_EQ(std::sscanf(line.c_str() + line.find_last_of(' '), " %f", &d), 1) << line;
        EXPECT_NEAR(d, kBankDistance, 0.05f) << line;
    }
}

}  // namespace
}  // namespace zorva::test
