// The hero's quick-time prompt in the running game, in the Playground chapter (where the demo's scripts
// strike the hero with nothing): a level script puts him at (16, 0, 2) and asks for a grip on the demo's
// ledge path "DemoLedge" (he hangs at (19.6, 0.2, 2), facing +x). The test moves the demo's hit trigger
// "DemoHit" around the hanging point and makes it a fire hit (hit type 2) that strikes once the level
// script asks for it (a trigger message), when he hangs still (the shipped Playground's own station, a
// wall whose west end strikes him, has its game run in tests/gamerun/world/playground_qte_test.cpp): he loses
// his hold (grip state 8), and the grip's prompt ("CompGripQTE": button a, the demo's movie "QTE") opens over
// the scene. The button a is the keyboard's E ("PL_ACTION_QTE_A").
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr char kGripThread[] = R"(
g_QteThread = LuaThread()
g_QteThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 2.5) do
    ThreadIdle()
  end
  gHeroTeleportTo(16, -2, 0)
  while GetInGameAbsoluteTime() < 3 do
    ThreadIdle()
  end
  gHeroForceGrip(DemoLedge)
  while GetInGameAbsoluteTime() < 5 do
    ThreadIdle()
  end
  local strike = CMsgEntCustom()
  strike:Set("TM trigger=7170")
  strike:NotifyEntity(DebugGetEntity("Hero"), DebugGetEntity("DemoHit"))
  while GetInGameAbsoluteTime() < 9 do
    ThreadIdle()
  end
  print("QTE test: 9 s")
end)
g_QteThread:Start()
)";

// The demo bank with "DemoHit" around the hanging point, above the ground where he stood, as a fire hit.
std::string DemoBankWithAFireHitAtTheLedge() {
    std::string manifest = GameFolder::DemoBankManifest();
    const std::pair<const char*, const char*> moves[] = {
        {R"("Center", "type": "FLOAT", "array": true, "values": [0.0, 1.0, 8.0, 1.0])",
         R"("Center", "type": "FLOAT", "array": true, "values": [19.6, 1.0, 2.0, 1.0])"},
        {R"("min", "type": "FLOAT", "array": true, "values": [-2.0, 0.0, 7.5, 1.0])",
         R"("min", "type": "FLOAT", "array": true, "values": [19.2, 0.1, 1.5, 1.0])"},
        {R"("max", "type": "FLOAT", "array": true, "values": [2.0, 2.0, 8.5, 1.0])",
         R"("max", "type": "FLOAT", "array": true, "values": [20.0, 2.0, 2.5, 1.0])"},
        {"0.0, 0.0, 1.0, 0.0, 0.0, -1.0, -8.0, 1.0]", "0.0, 0.0, 1.0, 0.0, -19.6, -1.0, -2.0, 1.0]"},
    };
    const size_t zone = manifest.find(R"("value": "DemoHitZone")");
    if (zone == std::string::npos) {
        ADD_FAILURE() << "no DemoHitZone in the demo bank";
        return manifest;
    }
    std::string head = manifest.substr(0, zone), tail = manifest.substr(zone);
    for (const auto& [from, to] : moves)
        tail = ReplaceOnce(tail, from, to);
    manifest = head + tail;
    // The zone answers every frame he is inside it, and a second required condition, a trigger message
    // (7170), only in the frame the level script sends it: the trigger fires then, with him as the zone's
    // receiver. The items of one array share their layout, so the message condition carries the zone's
    // keys too (it reads only "MessageId", the zone condition none of that).
    manifest = ReplaceOnce(manifest, R"({"name": "UserType", "type": "SINT32", "value": 3},
                                {"name": "Zone", "type": "UINT64", "value": "0x5A4F4E45000000D7"}]}]}]}]},)",
                           R"({"name": "UserType", "type": "SINT32", "value": 3},
                                {"name": "ActivationType", "type": "SINT32", "value": 2},
                                {"name": "Zone", "type": "UINT64", "value": "0x5A4F4E45000000D7"},
                                {"name": "MessageId", "type": "SINT32", "value": -1}]}]}]},
                            {"children": [{"name": "Trigger", "type": "TriggerConditionVariant", "children": [
                              {"name": "if", "type": "TriggerConditionKind", "children": [
                                {"name": "Type", "type": "SINT32", "value": 4}]},
                              {"name": "then", "type": "TriggerConditionZone", "children": [
                                {"name": "UserType", "type": "SINT32", "value": 0},
                                {"name": "ActivationType", "type": "SINT32", "value": 0},
                                {"name": "Zone", "type": "UINT64", "value": "0x0"},
                                {"name": "MessageId", "type": "SINT32", "value": 7170}]}]}]}]},)");
    return ReplaceOnce(manifest,
                       R"({"name": "DamageType", "type": "SINT32", "value": 3},
                            {"name": "HitType", "type": "SINT32", "value": 1}]}]})",
                       R"({"name": "DamageType", "type": "SINT32", "value": 3},
                            {"name": "HitType", "type": "SINT32", "value": 2}]}]})");
}

// A screenshot's pixel (red, green, blue) counted from the top.
struct Shot {
    std::string bytes;
    uint32_t width = 0, height = 0;
    bool Load(const std::filesystem::path& path) {
        bytes = ReadFile(path);
        if (bytes.size() <= 18) return false;
        width = uint8_t(bytes[12]) | uint8_t(bytes[13]) << 8;
        height = uint8_t(bytes[14]) | uint8_t(bytes[15]) << 8;
        return bytes.size() == 18 + size_t(width) * height * 3;
    }
    int At(double x, double y, int c) const {
        const size_t at = 18 + (size_t(height - 1 - uint32_t(y)) * width + uint32_t(x)) * 3;
        return int(uint8_t(bytes[at + 2 - c]));
    }
    // Points of the prompt's panel (its blue under the button and the help text: the movie's rectangle
    // 115..525 x 320..400 of its 640 x 480 stage) that show that blue.
    int PanelBluePoints() const {
        int n = 0;
        for (int i = 0; i < 8; ++i) {
            const double x = (310.0 + i * 22.0) / 640.0 * width, y = 392.0 / 480.0 * height;
            n += At(x, y, 2) > At(x, y, 0) + 80 && At(x, y, 2) > At(x, y, 1) + 60;
        }
        return n;
    }
    // White points of the help text's end ("... again and again": the movie's 440..500 x 340..366, right
    // of where a text cut after "Press" stops).
    int HelpTextEndPoints() const {
        int n = 0;
        for (int sx = 440; sx < 500; ++sx)
            for (int sy = 340; sy < 366; ++sy) {
                const double x = sx / 640.0 * width, y = sy / 480.0 * height;
                n += At(x, y, 0) > 170 && At(x, y, 1) > 170 && At(x, y, 2) > 170;
            }
        return n;
    }
};

// The run until 9 s of game time; `keys` are typed once the log holds `after`. Every frame is drawn, and the
// software rasteriser's time goes with the pixels: a run whose frames are not looked at draws them small,
// one whose screenshot is read at a quarter of the default screen (the shot is read at points placed by
// the prompt movie's stage, whatever the screen's size).
GameRun RunPrompt(GameFolder& folder, const std::string& keys, const std::string& after,
                  bool framesRead = true) {
    EXPECT_EQ(folder.BuildBank(DemoBankWithAFireHitAtTheLedge(), "zorva.bnk"), 0);
    SetFixedRateDemo(folder);
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Video", "ResolutionWidth", framesRead ? "640" : "320");
    folder.SetIni("Video", "ResolutionHeight", framesRead ? "360" : "180");
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + kGripThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "QTE test: 9 s";
    options.keys = keys;
    options.keysAfter = after;
    options.timeout = std::chrono::milliseconds(300000);
    return folder.Run(options);
}

// The level and the presses of the prompt's first close; false without one.
bool FirstClose(const GameRun& run, float& level, int& presses) {
    const std::vector<std::string> lines = run.LogLines("QTE: closed, ");
    return !lines.empty() && std::sscanf(lines[0].c_str() + lines[0].find("QTE: closed, "),
                                         "QTE: closed, level %f, presses %d", &level, &presses) == 2;
}

// The fire hit makes him lose his hold: the prompt opens over the scene (its panel on the screenshot taken
// once it opened). Unpumped, it closes as he falls off: hanging, he touches the wall, so 0.2 s into the
// prompt (state 9) he lets go (state 11) and his locomotion takes over.
TEST(GameRunQuickTimePrompt, TheLosingHoldPromptShowsOverTheSceneAndUnpumpedHeFallsOff) {
    GameFolder folder;
    const GameRun run = RunPrompt(folder, "PrintScreen", "QTE: open (action 1, \"a\")");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Hero grip: state 8 ", "Trigger DemoHit on (count 1, 1 receivers)",
                                   "Hero grip: state 9 ", "QTE: closed, level 0.000, presses 0",
                                   "Hero grip: state 11 ", "Hero HMOV: "}))
        << JoinLines(run.LogLines("Hero grip")) << JoinLines(run.LogLines("QTE: ")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Hero grip: state 10 "));
    Shot open;
    ASSERT_TRUE(open.Load(folder / "Screenshot0000.tga")) << run.Describe();
    ASSERT_EQ(open.width, 640u);
    std::printf("prompt shot: %d of 8 panel points blue, %d help-text end points white\n",
                open.PanelBluePoints(), open.HelpTextEndPoints());
    EXPECT_GE(open.PanelBluePoints(), 7) << "the prompt's panel, of 8 points";
    // The help text is drawn whole, past its button's coloured mark.
    EXPECT_GE(open.HelpTextEndPoints(), 60) << "the end of the help text";
}

// E, the keyboard's button a, pressed every third frame from the prompt's start fills its gauge: he pulls
// himself up with it (state 10) and, at its valid level (PercentToBeValid 100), hangs from the ledge again
// where he hung before the hit (state 2) and the prompt closes with the presses it counted.
TEST(GameRunQuickTimePrompt, PressingTheAskedButtonFillsTheGaugeAndPullsHimBackOntoTheLedge) {
    GameFolder folder;
    std::string keys;
    for (int i = 0; i < 8; ++i)
        keys += "E Left_Shift*2 ";
    const GameRun run = RunPrompt(folder, keys, "Hero grip: state 9 ", false);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"Hero grip: state 8 ", "Hero grip: state 9 ", "Hero grip: state 10 ",
                           "QTE: closed, ", "Hero grip: state 2 (animation 1208) at (19.60, 0.20, 2.00)"}))
        << JoinLines(run.LogLines("Hero grip")) << JoinLines(run.LogLines("QTE: ")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Hero grip: state 11 "));
    float level = 0.0f;
    int presses = 0;
    ASSERT_TRUE(FirstClose(run, level, presses)) << JoinLines(run.LogLines("QTE: "));
    EXPECT_GE(level, 1.0f);
    EXPECT_GE(presses, 4) << "a quarter of the gauge a press";
    EXPECT_LE(presses, 8);
}

}  // namespace
}  // namespace zorva::test
