// Walking characters in the running game: the demo bank's actor "Walker" is a walking character whose
// controller the actor world makes from its "CollisionNew" character block; it starts 2 m above the
// terrain, falls under its gravity curve, lands on the height map's sector and stays where it landed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

std::string ReadWorldLog(const GameFolder& folder) {
    std::ifstream in(folder / "Zorva.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ParsePosition(const std::string& line, const char* after, float xyz[3]) {
    const size_t at = line.find(after);
    return at != std::string::npos && std::sscanf(line.c_str() + at + std::string(after).size(),
                                                  "(%f, %f, %f)", &xyz[0], &xyz[1], &xyz[2]) == 3;
}

TEST(GameRunCharacterPhysics, WalkerLandsOnTheTerrainAndStaysThere) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(60000);
    int polls = 0;
    // Some frames after the landing, so that a character sliding or sinking afterwards shows at the end.
    options.signalWhen = [&folder, &polls] {
        if (ReadWorldLog(folder).find("Character Walker: on the ground at") == std::string::npos)
            return false;
        return ++polls > 20;
    };
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const auto landed = run.LogLines("Character Walker: on the ground at ");
    ASSERT_EQ(landed.size(), 1u) << run.Describe();
    float at[3];
    ASSERT_TRUE(ParsePosition(landed[0], "on the ground at ", at)) << landed[0];
    EXPECT_NEAR(at[0], 128.0f, 0.005f);
    EXPECT_NEAR(at[2], 132.0f, 0.005f);
    EXPECT_GE(at[1], 0.0f);
    EXPECT_LE(at[1], 0.06f);
    const auto end = run.LogLines("Character Walker: at (");
    ASSERT_EQ(end.size(), 1u) << run.Describe();
    float last[3];
    ASSERT_TRUE(ParsePosition(end[0], "Character Walker: at ", last)) << end[0];
    EXPECT_TRUE(end[0].find("at game end") != std::string::npos) << end[0];
    EXPECT_NEAR(last[0], at[0], 0.01f);
    EXPECT_NEAR(last[2], at[2], 0.01f);
    EXPECT_GE(last[1], 0.0f);
    EXPECT_LE(last[1], 0.06f);
}

}  // namespace
}  // namespace zorva::test
