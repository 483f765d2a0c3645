// The hero's quick-time prompt in the running game: a level script asks for a grip on the demo's ledge path
// "DemoLedge" 6.5 s in, once the demo script's own hits on him are over, from (16, 0, 2), where it puts him
// first (he hangs at (19.6, 0.2, 2), facing +x), and the demo's hit trigger "DemoHit", moved
// to the hanging point and made a fire hit (hit type 2), strikes him there: he loses his hold (grip state
// 8), and the grip's prompt ("CompGripQTE": button a, the demo's movie "QTE") opens over the scene. The
// button a is the keyboard's E ("PL_ACTION_QTE_A").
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
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 6) do
    ThreadIdle()
  end
  gHeroTeleportTo(16, -2, 0)
  while GetInGameAbsoluteTime() < 6.5 do
    ThreadIdle()
  end
  gHeroForceGrip(DemoLedge)
  while GetInGameAbsoluteTime() < 10.5 do
    ThreadIdle()
  end
  print("QTE test: 10.5 s")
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
    // 140..500 x 320..400 of its 640 x 480 stage) that show that blue.
    int PanelBluePoints() const {
        int n = 0;
        for (int i = 0; i < 8; ++i) {
            const double x = (310.0 + i * 22.0) / 640.0 * width, y = 392.0 / 480.0 * height;
            n += At(x, y, 2) > At(x, y, 0) + 80 && At(x, y, 2) > At(x, y, 1) + 60;
        }
        return n;
    }
};

GameRun RunPrompt(GameFolder& folder, const std::string& keys) {
    EXPECT_EQ(folder.BuildBank(DemoBankWithAFireHitAtTheLedge(), "zorva.bnk"), 0);
    SetFixedRateDemo(folder);
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + kGripThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "QTE test: 10.5 s";
    options.keys = keys;
    options.keysAfter = "QTE: open (action 1, \"a\")";
    options.timeout = std::chrono::milliseconds(300000);
    return folder.Run(options);
}

// The fire hit makes him lose his hold: the prompt opens over the scene (its panel on the screenshot taken
// once it opened) and closes unpumped when he lets go of the ledge, his locomotion taking over. He hangs
// 0.4 from the wall's end there, where the hanging update's hand probe finds no ledge under one hand in
// state 9's first frame, so he lets go before any press could count.
TEST(GameRunQuickTimePrompt, TheLosingHoldPromptShowsOverTheSceneAndClosesWhenHeLetsGo) {
    GameFolder folder;
    const GameRun run = RunPrompt(folder, "PrintScreen");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"Hero grip: state 8 ", "QTE: open (action 1, \"a\")", "Hero grip: state 9 ",
                           "QTE: closed, level 0.000, presses 0", "Hero HMOV: "}))
        << JoinLines(run.LogLines("Hero grip")) << JoinLines(run.LogLines("QTE: ")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Hero grip: state 10 "));
    Shot open;
    ASSERT_TRUE(open.Load(folder / "Screenshot0000.tga")) << run.Describe();
    EXPECT_GE(open.PanelBluePoints(), 7) << "the prompt's panel, of 8 points";
}

}  // namespace
}  // namespace zorva::test
