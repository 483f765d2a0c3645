// A hit on a plain character in the running game: at 3 s the Door's script (a crafted copy of the demo's)
// hits the demo character "Tumbler" instead of knocking it over at 2 s. The character base takes no
// reaction of its own (only the hero and the NPCs react to hits), so the Tumbler stays on its feet where it
// stood, no projection runs, and its fight state, which the script reads, plays no blow.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

std::string SourceFile(const std::string& relative) {
    return ReadFile((Build().sourceDir / relative).string());
}

TEST(GameRunCharacterReactions, APlainCharacterTakesAHitWithoutReactingAndPlaysNoBlow) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    const std::string door =
        ReplaceOnce(SourceFile("content/banks/zorva/DEMODOOR.LUA"),
                    "    WaitTimeEx(2)\n    DemoTumbler:SetBehavior(DemoProjection)\n",
                    "    WaitTimeEx(3)\n    CMsgEntHit():NotifyEntity(door, DemoTumbler)\n"
                    "    DebugPrint(\"Tumbler hit, playing a blow \", DemoTumbler:FightIsPlayingABlow(), \", "
                    "in guard \", "
                    "DemoTumbler:FightIsInGuard())\n");
    ASSERT_NE(door.find("NotifyEntity(door, DemoTumbler)"), std::string::npos);
    const std::string path = folder.Write("HIT_DEMODOOR.LUA", door);
    const std::string manifest = ReplaceOnce(GameFolder::DemoBankManifest(), "\"file\": \"DEMODOOR.LUA\"",
                                             "\"file\": \"" + path + "\"");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Tumbler hit, playing a blow";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("Tumbler hit, playing a blow false, in guard false"))
        << JoinLines(run.LogLines("Tumbler"));
    EXPECT_FALSE(run.LogHas("Character Tumbler: reaction kind")) << JoinLines(run.LogLines("Tumbler"));
    EXPECT_FALSE(run.LogHas("Projection Tumbler: state")) << JoinLines(run.LogLines("Tumbler"));
    const std::vector<std::string> end = run.LogLines("Character Tumbler: at (");
    ASSERT_EQ(end.size(), 1u) << run.Describe();
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(end[0].c_str() + end[0].find("at ("), "at (%f, %f, %f)", &x, &y, &z), 3) << end[0];
    // Where it stands in the demo, on its feet.
    EXPECT_LT(std::hypot(x - 144.0f, z - 140.0f), 0.3f) << end[0];
    EXPECT_NEAR(y, 0.05f, 0.1f) << end[0];
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
}

}  // namespace
}  // namespace zorva::test
