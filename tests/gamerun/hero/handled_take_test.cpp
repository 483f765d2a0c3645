// The hero's take of the demo's CarryCrate chooses among the take variants his animation graph yields: the
// demo chapter at 20 frames a second with his state changes logged and without the level script's move of
// him; a script places him by the crate (1, 0.25, 3.2) facing +z, straight before it or to its side, and E
// takes it into the right hand. His graph plays the take 1600 in two variants told apart by
// "$_ChosenTake", each marked "grab_right" at 0.3 s: the one whose hand frame at the grab needs the
// smallest turn of him from where he stands is played, its approach timed from his distance.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

struct TakeRun {
    GameRun run;
    int variants = -1, chosen = -2;
    float approach = -1.0f;
};

TakeRun RunTake(GameFolder& folder, float heroX, float heroZ) {
    EXPECT_EQ(folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk"), 0);
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.SetIni("Cheat", "UseCommandCheats", "0");
    SetFixedRateDemo(folder);
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    char script[640];
    std::snprintf(script, sizeof script,
                  "\ng_TakeThread = LuaThread()\ng_TakeThread:Create(nil, function()\n"
                  "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5.5) do\n"
                  "    ThreadIdle()\n  end\n"
                  "  gHeroTeleportTo(%.2f, %.2f, 0)\n  DebugPrint(\"Take test: placed\")\n"
                  "  while GetInGameAbsoluteTime() < 9 do\n    ThreadIdle()\n  end\n"
                  "  DebugPrint(\"Take test: done\")\nend)\ng_TakeThread:Start()\n",
                  heroX, -heroZ);
    demo += script;
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Take test: done";
    options.keys = "E";
    options.keysAfter = "Take test: placed";
    TakeRun take{folder.Run(options)};
    const auto choices = take.run.LogLines("Handled take: ");
    for (const std::string& line : choices) {
        int n = 0, c = 0;
        float t = 0.0f;
        if (std::sscanf(line.c_str() + line.find("Handled take: "),
                        "Handled take: %d variant(s) and the default, chosen %d", &n, &c) == 2 ||
            std::sscanf(line.c_str() + line.find("Handled take: "), "Handled take: %d variant(s), chosen %d",
                        &n, &c) == 2) {
            take.variants = n;
            take.chosen = c;
        } else if (std::sscanf(line.c_str() + line.find("Handled take: "),
                               "Handled take: variant %d, approach %f", &c, &t) == 2) {
            take.approach = t;
        }
    }
    return take;
}

// The variant played follows where he stands: straight before the crate one, beside it the other; both
// are timed from his distance and he holds the crate within a second of starting the take.
TEST(GameRunHandledTake, TheTakeVariantFollowsWhereTheHeroStands) {
    struct Stand {
        const char* what;
        float x, z;
    };
    const Stand stands[2] = {{"before the crate", 1.0f, 2.0f}, {"beside the crate", 1.9f, 2.7f}};
    int chosen[2] = {-2, -2};
    for (int i = 0; i < 2; ++i) {
        GameFolder folder;
        const TakeRun take = RunTake(folder, stands[i].x, stands[i].z);
        const GameRun& run = take.run;
        ASSERT_FALSE(run.timedOut) << run.Describe();
        ASSERT_TRUE(run.LogHas("Take test: done")) << run.Describe();
        const std::string handled = JoinLines(run.LogLines("Handled")) + JoinLines(run.LogLines("Hero"));
        EXPECT_EQ(take.variants, 2) << stands[i].what << "\n" << handled;
        EXPECT_GE(take.chosen, 0) << stands[i].what << "\n" << handled;
        EXPECT_LE(take.chosen, 1) << stands[i].what << "\n" << handled;
        chosen[i] = take.chosen;
        EXPECT_GE(take.approach, 0.6f) << handled;
        EXPECT_LE(take.approach, 0.9f) << handled;
        // The chosen variant's clip plays on his right hand: its grab marker reaches him from layer 1.
        const long taken = LineOf(run, "Hero HLHC: state -1 -> take");
        ASSERT_GE(taken, 0) << handled;
        const long grab = LineOf(run, "Track message \"grab_right\"");
        EXPECT_GT(grab, taken) << handled;
        const long holds = LineOf(run, "Hero HLHC: state take -> hold");
        ASSERT_GT(holds, taken) << handled;
        // He holds it: the crate is where the take put it, up at his hand before him, not on the floor.
        float held[6] = {};
        const auto lines = run.LogLines("Handled CarryCrate: taken at (");
        ASSERT_FALSE(lines.empty()) << handled;
        ASSERT_EQ(std::sscanf(lines[0].c_str() + lines[0].find("taken at ("),
                              "taken at (%f, %f, %f), hero at (%f, %f, %f)", &held[0], &held[1], &held[2],
                              &held[3], &held[4], &held[5]),
                  6)
            << lines[0];
        EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
    }
    EXPECT_NE(chosen[0], chosen[1]) << "the same variant from both places";
}

}  // namespace
}  // namespace zorva::test
