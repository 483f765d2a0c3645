// The Playground's wiring panel station, as a player takes it on the OpenGL device with a game controller:
// the hero is put at the marker of the entry whose "station" says "walk": "wires" (1 m south of PgWires,
// facing it); E puts the panel's cable ends in his hands, and the left stick pushed right with the right
// stick pushed left pushes both home on the first cable of each hand, the right pair: the panel's script
// swings the locked door 3 m to his right (PgVaultDoor) open, and the game camera behind him sees its
// leaf turned about its hinge, where the frame before the pair showed it shut.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zorva::test::playground_wires
