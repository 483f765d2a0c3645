// The Playground's wiring panel station, as a player takes it on the OpenGL device with a game controller:
// the hero is put at the marker of the entry whose "station" says "walk": "wires" (1 m south of PgWires,
// facing it); E puts the panel's cable ends in his hands, and the left stick pushed right with the right
// stick pushed left pushes both home on the first cable of each hand, the right pair: the panel's script
// swings the locked door 3 m to his right (PgVaultDoor) open, and the game camera behind him sees its
// leaf turned about its hinge, where the frame before the pair showed it shut.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"
#include "tools/content/json.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_wires {
namespace {

using playground::FrameOfLines;
using playground::Number;

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y).
std::string WiresWalk(float x, float z) {
    char at[96];
    std::snprintf(at, sizeof at, "  gHeroTeleportTo(%.2f, %.2f, 0)\n", x, -z);
    return std::string(R"(
g_WiresTestThread = LuaThread()
g_WiresTestThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do ThreadIdle() end
)") + at + R"(  DebugGetEntity("Hero"):LookAt(DebugGetEntity("PgWires"))
  DebugPrint("Wires test: at the panel")
end)
g_WiresTestThread:Start()
)";
}

// The hands on the game controller; the action key stays the keyboard's.
void BindTheHands(GameFolder& folder) {
    folder.SetIni("Devices", "ConfigUsed", "\"Pad\"");
    folder.WriteIni(folder.Ini() +
                    "\n[DeviceConfig_Pad]\n"
                    "SetAction = \"FORWARD\" \"X360PAD\" \"STICK_0_UP\"\n"
                    "SetAction = \"BACKWARD\" \"X360PAD\" \"STICK_0_DOWN\"\n"
                    "SetAction = \"LEFT\" \"X360PAD\" \"STICK_0_LEFT\"\n"
                    "SetAction = \"RIGHT\" \"X360PAD\" \"STICK_0_RIGHT\"\n"
                    "SetAction = \"CAM_LEFT\" \"X360PAD\" \"STICK_1_LEFT\"\n"
                    "SetAction = \"ACTION_ENTER\" \"KEYBOARD\" \"E\"\n");
}

constexpr const char* kKeys = "?Wires_test:_at_the_panel K*20 E K*15 PadLX=32767+PadRX=-32767*20 K*80";

TEST(GameRunPlaygroundWires, TheRightPairSwingsTheDoorBesideThePanelOpenWhereThePlayerSeesIt) {
    const JsonValue layout = playground::Layout();
    float markerX = 0, markerZ = 0;
    for (const JsonValue& entity : layout.Find("entities")->items)
        if (const JsonValue* station = entity.Find("station");
            station && station->Find("walk") && station->Find("walk")->text == "wires") {
            markerX = Number(station->Find("marker")->items[0]);
            markerZ = Number(station->Find("marker")->items[1]);
        }
    ASSERT_NE(markerX, 0.0f) << "no wires station in the layout";

    GameFolder folder;
    BindTheHands(folder);
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + WiresWalk(markerX, markerZ));
    std::vector<int> kept;
    for (int f = 30; f <= 200; f += 10)
        kept.push_back(f);
    const GameRun run = playground::BaselineWalk(folder, kKeys, kept);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    ASSERT_TRUE(run.LogHasInOrder({"Wires test: at the panel",
                                   "Wires PgWires: state 5, sides 3 3, combination (0, 0)",
                                   "Playground: the right pair opens the keypad's door"}))
        << JoinLines(run.LogLines("Wires")) << run.Describe();

    // The frame as he takes the cables, and 1.7 s after the pair: the leaf has turned.
    const std::vector<int> lineFrames = FrameOfLines(run);
    const long at = LineOf(run, "Wires test: at the panel");
    const long opened = LineOf(run, "Playground: the right pair opens the keypad's door");
    ASSERT_GE(at, 0);
    ASSERT_GE(opened, 0);
    const int before = (lineFrames[size_t(at)] + 19) / 10 * 10;
    const int after = (lineFrames[size_t(opened)] + 59) / 10 * 10;
    ASSERT_GE(before, 30) << lineFrames[size_t(at)];
    ASSERT_LE(after, 200) << "the pair came too late to see the door open: " << lineFrames[size_t(opened)];
    playground::KeepShot(folder, before, "wires-before");
    playground::KeepShot(folder, after, "wires-open");
    // The hero stands in the middle of the frame and his hands move; the door is drawn on his right.
    const Image shut = playground::Frame(folder, before), open = playground::Frame(folder, after);
    ASSERT_TRUE(open.width == shut.width && open.height == shut.height && open.width > 0)
        << before << " " << after;
    size_t leaf = 0;
    for (uint32_t y = 0; y < open.height; ++y)
        for (uint32_t x = open.width * 5 / 8; x < open.width; ++x)
            leaf += playground::PixelsDiffer(open.At(x, y), shut.At(x, y));
    std::printf("wires door: frames %d and %d, %zu pixels differ right of x %u\n", before, after, leaf,
                open.width * 5 / 8);
    EXPECT_GT(leaf, playground::kFeaturePixels * 4) << "the door is not seen to open";
}

// The wired keypad's station, on the headless device at 20 frames a second: the hero is put at the marker
// of the entry whose "station" says "walk": "keypad-wires" (1 m south of PgWiredKeypad, facing it). Its
// wires come first, so E takes their two cables at once; each stick a little over half way (a push of
// about 0.3 a hand past the dead zone, 0.6 together, inside the band) on the first cable of each hand is
// the right pair: the locked door beside it (PgVaultDoor, hinged at (183.05, 230)) turns a right angle
// open, and held past 5 s the wires are used and put back. The angle is the leaf's turn about its hinge,
// read toward a point 5 m north of it (scripts give points with Z up: the engine's (x, y, z) is the
// script's (x, -z, y)).
std::string KeypadWiresWalk(float x, float z) {
    char at[96];
    std::snprintf(at, sizeof at, "  gHeroTeleportTo(%.2f, %.2f, 0)\n", x, -z);
    return std::string(R"(
g_KeypadWiresThread = LuaThread()
g_KeypadWiresThread:Create(nil, function()
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do ThreadIdle() end
  local door = DebugGetEntity("PgVaultDoor")
)") + at + R"(  DebugGetEntity("Hero"):LookAt(DebugGetEntity("PgWiredKeypad"))
  wait_for(0.5)
  DebugPrint("Wires test: closed angle " .. door:GetAngleTo(183.05, -235, 0.05))
  DebugPrint("Wires test: start")
  wait_for(9.0)
  DebugPrint("Wires test: angle after " .. door:GetAngleTo(183.05, -235, 0.05))
  DebugPrint("Wires test: done")
end)
g_KeypadWiresThread:Start()
)";
}

float AngleAfter(const GameRun& run, const std::string& head) {
    const std::vector<std::string> lines = run.LogLines(head);
    float angle = 999.0f;
    if (!lines.empty()) std::sscanf(lines[0].c_str() + lines[0].find(head) + head.size(), "%f", &angle);
    return angle;
}

TEST(GameRunPlaygroundWires, TheKeypadsWiresHeldInTheBandSwingTheDoorBesideItOpen) {
    const std::vector<playground::Station> stations =
        playground::WalkStations(playground::Layout(), "keypad-wires");
    ASSERT_EQ(stations.size(), 1u) << "no keypad-wires station in the layout";

    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    BindTheHands(folder);
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + KeypadWiresWalk(stations[0].x, stations[0].z));
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Wires test: done";
    options.keys = "E K*20 PadLX=18300+PadRX=-18300*130 K*40";
    options.keysAfter = "Wires test: start";
    const GameRun run = folder.Run(options);
    ASSERT_TRUE(run.LogHas("Wires test: done")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // No code is offered: his action takes the cables, whose right pair in the band opens the door.
    EXPECT_TRUE(run.LogHasInOrder(
        {"Wires test: start", "Wires PgWiredKeypadWires: state 5, sides 6 2, combination (0, 0)",
         "Playground: the right pair opens the keypad's door", "Wires PgWiredKeypadWires: state 7, sides 6 6",
         "Wires PgWiredKeypadWires: state 8", "Wires PgWiredKeypadWires: state 2"}))
        << JoinLines(run.LogLines("Wires")) << JoinLines(run.LogLines("Keypad")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Wires PgWiredKeypadWires: failed contact"));
    // Their arc is off until the pair touches, crackles from 1 m above the keypad down onto it while the pair
    // is held, and goes off as the wires are used.
    EXPECT_TRUE(run.LogHasInOrder(
        {"Arc PgWiredKeypadArc: switched off", "Wires test: start",
         "Wires PgWiredKeypadWires: state 5, sides 6 2, combination (0, 0)",
         "Arc PgWiredKeypadArc: switched on", "Arc PgWiredKeypadArc: spark 0 grown to (181.50, 1.35, 229.85)",
         "Arc PgWiredKeypadArc: switched off", "Wires PgWiredKeypadWires: state 8"}))
        << JoinLines(run.LogLines("Arc PgWiredKeypadArc"))
        << JoinLines(run.LogLines("Wires PgWiredKeypadWires"));
    EXPECT_FALSE(run.LogHasInOrder({"Arc PgWiredKeypadArc: spark", "Wires test: start"}))
        << "no spark before the pair";
    // The code keypad beside it keeps wires of its own: none of this reaches them.
    for (const std::string& line : run.LogLines("Wires PgKeypadWires:"))
        EXPECT_NE(line.find("state 0,"), std::string::npos) << line;
    EXPECT_FALSE(run.LogHas("Keypad PgKeypad:")) << JoinLines(run.LogLines("Keypad"));
    const float closed = AngleAfter(run, "Wires test: closed angle ");
    const float after = AngleAfter(run, "Wires test: angle after ");
    std::printf("keypad wires: the door at %.1f degrees before, %.1f after\n", closed, after);
    EXPECT_NEAR(closed, 0.0f, 1.0f);
    EXPECT_NEAR(std::fabs(after) * 3.14159265f / 180.0f, 1.571f, 0.08f) << after;
}

}  // namespace
}  // namespace zorva::test::playground_wires
