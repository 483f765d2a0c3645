// Actor behaviours in the running game: the demo door begins in its graph behaviour ("ADYN", created from
// the bank by its class code), whose Begin hands the door's graph to its player and whose state 0 asks the
// graph for animation 0 on layer 0: the layer's requested id, read back from the player, moves from none
// to 0, and the graph keeps playing the door's two-second clips.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

RunOptions RunToLogLine(const std::string& line) {
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = line;
    return options;
}

TEST(ActorBehaviorInGame, TheDoorsGraphBehaviourHandsOverItsGraphAndRequestsItsStateAnimation) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    GameRun run = folder.Run(RunToLogLine("[SCRIPT]: door animation "));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    const std::vector<std::string> lines = run.LogLines("Actor behaviour DoorGraph of Door: ");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    int state = -9, layer = -9;
    long long requested = -9;
    unsigned long long graph = 0;
    char how[32] = {};
    ASSERT_EQ(std::sscanf(lines[0].c_str() + lines[0].find("Door: "),
                          "Door: state %d, layer %d requests animation %lld (%31[^)]), graph %llX", &state,
                          &layer, &requested, how, &graph),
              5)
        << lines[0];
    EXPECT_EQ(state, 0);
    EXPECT_EQ(layer, 0);
    EXPECT_EQ(requested, 0) << "the state's animation reaches the layer through the graph";
    EXPECT_STREQ(how, "through the graph");
    EXPECT_EQ(graph, 0x4752415000000001ull)
        << "the behaviour has no graph of its own: the door's is handed over";
    // The graph still plays the door's clips after the hand-over.
    const std::vector<std::string> script = run.LogLines("[SCRIPT]: door animation ");
    ASSERT_EQ(script.size(), 1u) << run.Describe();
    float length = -1, time = -1;
    ASSERT_EQ(std::sscanf(script[0].c_str() + script[0].find("door animation "),
                          "door animation %f s long, at %f s", &length, &time),
              2)
        << script[0];
    EXPECT_NEAR(length, 2.0f, 1e-4f);
    EXPECT_GT(time, 0.0f);
}

// In graph mode the layer's time is where its clip stands in seconds, not the share of its length it has
// played: the Door's script asks it a second after the Door's start, and at 20 frames a second its looping
// two-second clip has played one second of game time by then, within a frame.
TEST(ActorBehaviorInGame, TheDoorsGraphLayerTimeIsTheSecondsItsClipHasPlayed) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    SetFixedRateDemo(folder);
    GameRun run = folder.Run(RunToLogLine("[SCRIPT]: door animation "));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const std::vector<std::string> script = run.LogLines("[SCRIPT]: door animation ");
    ASSERT_EQ(script.size(), 1u) << run.Describe();
    float length = -1, time = -1;
    ASSERT_EQ(std::sscanf(script[0].c_str() + script[0].find("door animation "),
                          "door animation %f s long, at %f s", &length, &time),
              2)
        << script[0];
    EXPECT_NEAR(length, 2.0f, 1e-4f) << script[0];
    EXPECT_NEAR(time, 1.0f, 0.05f + 1e-4f) << script[0];
}

// Without the door's graph the behaviour plays directly: animation 0 is in no list, so layer 0 stops and
// the layer requests nothing.
TEST(ActorBehaviorInGame, WithoutAGraphTheStateAnimationIsLookedUpAndAnUnknownOneStopsTheLayer) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    std::string manifest = GameFolder::DemoBankManifest();
    const std::string line = R"({"name": "AnimGraph", "type": "UINT64", "value": "0x4752415000000001"},)";
    const size_t at = manifest.find(line);
    ASSERT_NE(at, std::string::npos);
    manifest.erase(at, line.size());
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    GameRun run = folder.Run(RunToLogLine("Actor behaviour DoorGraph of Door: "));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"Animation: Door loops clip 414E494D00000001",
                           "Actor behaviour DoorGraph of Door: state 0, layer 0 requests animation -1 "
                           "(direct), graph 0000000000000000"}))
        << run.Describe();
}

}  // namespace
}  // namespace zorva::test
