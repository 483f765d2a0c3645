// The Playground's keypad station, as a player takes it on the OpenGL device: the hero is put at the marker
// of the entry whose "station" says "walk": "keypad" (1 m south of PgKeypad, facing it); E puts his hand on
// key 1, D moves it to 2, S three times a row down each (5, 8, 0), E on each presses it. The right code
// has the keypad's script swing the locked door 3 m to his right (PgVaultDoor) open, and the game camera
// behind him sees its leaf turned about its hinge where the same walk with a wrong last key (W: 5 instead of
// 0) leaves it shut.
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
namespace zorva::test::playground_keypad {
namespace {

using playground::FrameOfLines;
using playground::Number;

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y).
std::string KeypadWalk(float x, float z) {
    char at[96];
    std::snprintf(at, sizeof at, "  gHeroTeleportTo(%.2f, %.2f, 0)\n", x, -z);
    return std::string(R"(
g_KeypadTestThread = LuaThread()
g_KeypadTestThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do ThreadIdle() end
)") + at + R"(  DebugGetEntity("Hero"):LookAt(DebugGetEntity("PgKeypad"))
  DebugPrint("Keypad test: at the keypad")
end)
g_KeypadTestThread:Start()
)";
}

// E at the keypad, then each key: a movement key moves the hand, E presses once the last press has ended.
std::string CodeKeys(const char* last) {
    std::string keys = "?Keypad_test:_at_the_keypad K*10 E K*15";
    for (const char* move : {"D*3", "S*3", "S*3", last})
        keys += std::string(" ") + move + " K*4 E K*45";
    return keys;
}

constexpr int kLast = 420;
// The frame's columns left of this one show the door and not the hero.
constexpr uint32_t kDoorSide = 250;

TEST(GameRunPlaygroundKeypad, TheRightCodeOpensTheDoorBesideTheKeypadWhereThePlayerSeesIt) {
    const JsonValue layout = playground::Layout();
    float markerX = 0, markerZ = 0;
    for (const JsonValue& entity : layout.Find("entities")->items)
        if (const JsonValue* station = entity.Find("station");
            station && station->Find("walk") && station->Find("walk")->text == "keypad") {
            markerX = Number(station->Find("marker")->items[0]);
            markerZ = Number(station->Find("marker")->items[1]);
        }
    ASSERT_NE(markerX, 0.0f) << "no keypad station in the layout";

    GameFolder right, wrong;
    for (GameFolder* folder : {&right, &wrong})
        folder->Write("DEMO.LUA", folder->Read("DEMO.LUA") + KeypadWalk(markerX, markerZ));
    std::vector<int> kept;
    for (int f = 300; f <= kLast; f += 10)
        kept.push_back(f);
    const GameRun run = playground::Walk(right, CodeKeys("S*3"), kLast, playground::FrameList(kept));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    ASSERT_TRUE(run.LogHasInOrder({"Keypad test: at the keypad", "Keypad PgKeypad: success"}))
        << JoinLines(run.LogLines("Keypad")) << run.Describe();

    // 1.5 s after the code the leaf stands open.
    const std::vector<int> lineFrames = FrameOfLines(run);
    const long success = LineOf(run, "Keypad PgKeypad: success");
    ASSERT_GE(success, 0);
    int frame = lineFrames[size_t(success)] + 50;
    frame = (frame + 9) / 10 * 10;  // a kept frame
    ASSERT_LE(frame, kLast) << "the code was entered too late to see the door open";
    const GameRun shut = playground::BaselineWalk(wrong, CodeKeys("W*3"), {frame});
    ASSERT_FALSE(shut.timedOut) << shut.Describe();
    EXPECT_TRUE(shut.LogHas("Keypad PgKeypad: failure")) << JoinLines(shut.LogLines("Keypad"));
    EXPECT_FALSE(shut.LogHas("Keypad PgKeypad: success"));
    playground::KeepShot(right, frame, "keypad-open");
    playground::KeepShot(wrong, frame, "keypad-shut");
    // The hero stands in the middle of the frame (after the wrong code he still works the keypad, so his pose
    // differs); the door is drawn in the left part, where only its leaf can change.
    const Image open = playground::Frame(right, frame), closed = playground::Frame(wrong, frame);
    size_t leaf = 0;
    for (uint32_t y = 0; y < open.height; ++y)
        for (uint32_t x = 0; x < kDoorSide && x < open.width; ++x)
            leaf += playground::PixelsDiffer(open.At(x, y), closed.At(x, y));
    std::printf("keypad door: frame %d, %zu pixels differ left of x %u\n", frame, leaf, kDoorSide);
    EXPECT_GT(leaf, playground::kFeaturePixels * 4) << "the door is not seen to open";
}

}  // namespace
}  // namespace zorva::test::playground_keypad
