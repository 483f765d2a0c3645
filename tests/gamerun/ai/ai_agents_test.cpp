// The demo's follower drives its brain through its agent link in the real program: its first exchanges
// wait for the acknowledged fresh state, its path shortens while it walks, and its follow command reports
// the arrival once, beside the hero.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {
namespace ai_agents {

struct Exchange {
    int index = 0, results = -1, path = -1;
    float remaining = 0.0f;
};

// The hero teleported to AiHeroSpot a second in; the run ends 21 s later (the follower waits at the yard
// door until it opens at 8 s).
GameRun RunFollow(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogAiPaths", "1");
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    demo +=
        "\ng_AiAgents = LuaThread()\ng_AiAgents:Create(nil, function()\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do\n    ThreadIdle()\n  end\n"
        "  gHeroTeleportTo(80.45, -2, 0)\n"
        "  while GetInGameAbsoluteTime() < 22 do\n    ThreadIdle()\n  end\n"
        "  DebugPrint(\"walker off the hero: \", "
        "DebugGetEntity(\"AiFollower\"):DistanceTo(DebugGetEntity(\"Hero\")))\n"
        "  DebugPrint(\"AI agents: done\")\nend)\ng_AiAgents:Start()\n";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::seconds(180);
    options.signalOnLog = "AI agents: done";
    return folder.Run(options);
}

TEST(GameRunAiAgents, TheFollowerWaitsForItsFreshStateWalksItsPathAndArrivesOnceBesideTheHero) {
    GameFolder folder;
    const GameRun run = RunFollow(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
    EXPECT_TRUE(run.LogLines("no agent link").empty()) << run.Describe();

    const std::string prefix = "AI agent AiFollower: ";
    std::vector<Exchange> exchanges;
    for (const std::string& line : run.LogLines(prefix.c_str())) {
        Exchange e;
        if (std::sscanf(line.c_str() + line.find(prefix) + prefix.size(),
                        "exchange %d results %d path %d remaining %f", &e.index, &e.results, &e.path,
                        &e.remaining) == 4)
            exchanges.push_back(e);
    }
    ASSERT_GE(exchanges.size(), 5u) << run.Describe();
    // The results count only from the exchange after the acknowledgement of the fresh state.
    // The first three exchanges are each told.
    EXPECT_EQ(exchanges[0].index, 1);
    EXPECT_EQ(exchanges[1].index, 2);
    EXPECT_EQ(exchanges[2].index, 3);
    EXPECT_EQ(exchanges[0].results, 0);
    EXPECT_EQ(exchanges[1].results, 0);
    EXPECT_EQ(exchanges[2].results, 1);
    // While it walks (a found path with length left), each second's remaining length is below the last.
    int walking = 0;
    for (size_t i = 4; i < exchanges.size(); ++i) {
        if (exchanges[i].path != 1 || exchanges[i - 1].path != 1 || !(exchanges[i - 1].remaining > 0.3f))
            continue;
        EXPECT_LT(exchanges[i].remaining, exchanges[i - 1].remaining + 0.1f)
            << "exchange " << exchanges[i].index;
        ++walking;
    }
    EXPECT_GE(walking, 2);

    EXPECT_EQ(run.LogLines("AI walker AiFollower: follow arrived").size(), 1u) << run.Describe();
    float off = -1.0f;
    for (const std::string& line : run.LogLines("walker off the hero: "))
        std::sscanf(line.c_str() + line.find("walker off the hero: ") + 21, "%f", &off);
    EXPECT_GE(off, 2.1f);
    EXPECT_LE(off, 2.9f);
}

}  // namespace ai_agents
}  // namespace
}  // namespace zorva::test
