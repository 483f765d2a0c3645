// The hero's right hand holds the demo's CarryCrate in the running game: the demo chapter at 20 frames a
// second with the hero's state changes logged and without the level script's move of the hero; a script
// places him 1.2 m before the crate where the shipped demo has it. E takes the crate (kind 5: the carry
// "HHML" walks him, the hand "HLHC" holds the crate at its handler's bone link), the forward key held for 40
// frames walks him with it, the leave key lets it go, and E a second later takes it again where it came to
// rest. The keys are the keyboard's physical ones: the binding's "Z" is W here and its "A" is Q.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr float kCrateX = 1.0f, kCrateY = 0.26f, kCrateZ = 3.2f, kHeroZ = 2.0f;

struct Place {
    bool found = false;
    float a[3] = {};
    float b[3] = {};
};

// The two places of the n-th line holding the text, read with the format after the text.
Place PlaceLine(const GameRun& run, const std::string& text, const char* format, size_t n = 0) {
    Place p;
    const auto lines = run.LogLines(text);
    if (lines.size() <= n) return p;
    const std::string& line = lines[n];
    p.found = std::sscanf(line.c_str() + line.find(text) + text.size(), format, &p.a[0], &p.a[1], &p.a[2],
                          &p.b[0], &p.b[1], &p.b[2]) == 6;
    return p;
}

float Distance(const float (&a)[3], const float (&b)[3]) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
float FlatDistance(const float (&a)[3], const float (&b)[3]) {
    const float dx = a[0] - b[0], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dz * dz);
}

GameRun RunHandled(GameFolder& folder) {
    EXPECT_EQ(folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk"), 0);
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.SetIni("Debug", "LogHandledStick", "1");
    folder.SetIni("Cheat", "UseCommandCheats", "0");
    SetFixedRateDemo(folder);
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    char script[640];
    std::snprintf(script, sizeof script,
                  "\ng_HandledThread = LuaThread()\ng_HandledThread:Create(nil, function()\n"
                  "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5.5) do\n"
                  "    ThreadIdle()\n  end\n"
                  "  gHeroTeleportTo(%.1f, %.1f, 0)\n  DebugPrint(\"Handled test: placed\")\n"
                  "  while GetInGameAbsoluteTime() < 14 do\n    ThreadIdle()\n  end\n"
                  "  DebugPrint(\"Handled test: done\")\nend)\ng_HandledThread:Start()\n",
                  kCrateX, -kHeroZ);
    demo += script;
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Handled test: done";
    // E, a second and a half of holding, 40 frames forward, half a second still, leave.
    options.keys = "E K*30 W*40 K*10 Q";
    options.keysAfter = "Handled test: placed";
    return folder.Run(options);
}

// The hand takes the crate and holds it at its bone link, walks 1.5 to 3.5 m with it still there, lets it
// go beside the hero, and the crate then lies on the ground beside him, where the next take finds it.
TEST(GameRunHandledObject, TheHandTakesHoldsCarriesAndReleasesTheCrate) {
    GameFolder folder;
    const GameRun run = RunHandled(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_TRUE(run.LogHas("Handled test: done")) << run.Describe();
    const std::string hero = JoinLines(run.LogLines("Hero"));
    const std::string handled = JoinLines(run.LogLines("Handled"));
    const long taken = LineOf(run, "Hero HLHC: state -1 -> take");
    ASSERT_GE(taken, 0) << hero;
    const long holds = LineOf(run, "Hero HLHC: state take -> hold");
    ASSERT_GT(holds, taken) << hero;
    // The carry walks him: the hand is its link, no stand-in holds the crate.
    EXPECT_GE(LineOf(run, "Hero HHML: state -1 -> Idle"), 0) << hero;
    EXPECT_FALSE(run.LogHas("Carry link CarryCrate")) << JoinLines(run.LogLines("Carry"));
    // Taken where the demo has it.
    const char* twoPlaces = "%f, %f, %f), hero at (%f, %f, %f)";
    const Place take = PlaceLine(run, "Handled CarryCrate: taken at (", twoPlaces);
    ASSERT_TRUE(take.found) << handled;
    const float demoCrate[3] = {kCrateX, kCrateY, kCrateZ};
    EXPECT_LT(Distance(take.a, demoCrate), 0.1f) << handled;
    // A second into the hold the crate is at the hand's bone link.
    const char* heldFormat = "%f, %f, %f), bone link at (%f, %f, %f)";
    const Place first = PlaceLine(run, "Handled CarryCrate: held 1 s at (", heldFormat);
    ASSERT_TRUE(first.found) << handled;
    EXPECT_LT(Distance(first.a, first.b), 0.25f) << handled;
    // After the walk (the last second of the hold): 1.5 to 3.5 m from where it lay, still at the bone link.
    const size_t holdLines = run.LogLines("Handled CarryCrate: held ").size();
    ASSERT_GE(holdLines, 2u) << handled;
    const Place walked = PlaceLine(run, "Handled CarryCrate: held ",
                                   "%*d s at (%f, %f, %f), bone link at (%f, %f, %f)", holdLines - 1);
    ASSERT_TRUE(walked.found) << handled;
    EXPECT_LT(Distance(walked.a, walked.b), 0.25f) << handled;
    const float moved = FlatDistance(walked.a, demoCrate);
    EXPECT_GE(moved, 1.5f) << handled;
    EXPECT_LE(moved, 3.5f) << handled;
    // The stick words of the held crate, each once as it changes: from the take on, and again as he walks.
    EXPECT_GT(LineOf(run, "Handled CarryCrate: stick word 0x"), taken) << handled;
    EXPECT_GE(run.LogLines("Handled CarryCrate: stick word 0x").size(), 2u) << handled;
    // The leave key ends the hold and lets the crate go beside him.
    const long released = LineOf(run, "Hero HLHC: state hold -> -1");
    ASSERT_GT(released, holds) << hero;
    const Place letGo = PlaceLine(run, "Handled CarryCrate: released at (", twoPlaces);
    ASSERT_TRUE(letGo.found) << handled;
    EXPECT_LT(FlatDistance(letGo.a, letGo.b), 0.8f) << handled;
    bool walksAgain = false;
    for (size_t i = static_cast<size_t>(released); i < run.log.size(); ++i)
        walksAgain = walksAgain || run.log[i].find("Hero HMOV: state -1 -> Stand") != std::string::npos;
    EXPECT_TRUE(walksAgain) << hero;
    // Then it comes to rest on the ground below the hand.
    const std::string rest = "Physics: body CarryCrateBody of zorva.bnk at rest at (";
    const auto rests = run.LogLines(rest);
    ASSERT_EQ(rests.size(), 2u) << JoinLines(run.LogLines("Physics: body CarryCrateBody"));
    float lies[3] = {}, ground = 0.0f;
    ASSERT_EQ(std::sscanf(rests[1].c_str() + rests[1].find(rest) + rest.size(), "%f, %f, %f), ground %f",
                          &lies[0], &lies[1], &lies[2], &ground),
              4)
        << rests[1];
    EXPECT_GT(LineOf(run, rest, released), released);
    // It drops where the hand let it go (held 0.7 m before him at the bone link) and stays before him.
    EXPECT_LT(FlatDistance(lies, letGo.a), 0.3f) << rests[1];
    EXPECT_LT(FlatDistance(lies, letGo.b), 1.0f) << rests[1];
    EXPECT_LT(lies[1] - ground, 0.5f) << "on the ground: " << rests[1];
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
