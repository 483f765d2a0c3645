// The AI world of the real program, made from its definition at the start of the demo chapter: the start
// line counts what was built, the written definition equals the golden text typed from the
// configuration's tables, and the AI thread steps the world on while the hero walks the demo's path.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/game_run.h"
#include "support/test_paths.h"

namespace zorva::test {
namespace {
namespace ai_world {

std::string Golden() {
    std::ifstream in(SourceDir() + "/tests/data/ai_world_definition.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(GameRunAiWorld, TheDemoMakesItsAiWorldFromTheDefinitionAndStepsIt) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "DumpAiWorldDefinition", "1");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Path DemoLoop: key 1";
    options.timeout = std::chrono::seconds(120);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();

    // 76 classes in 23 kinds, 8 global services, 14 entity definitions, 9 brains, 5 agents, 16 services,
    // 1 team, 14 tasks.
    const std::vector<std::string> start = run.LogLines("AI world: ");
    ASSERT_EQ(start.size(), 1u) << run.Describe();
    int counts[9] = {};
    const size_t at = start[0].find("AI world: ");
    ASSERT_EQ(
        std::sscanf(start[0].c_str() + at,
                    "AI world: %d classes in %d kinds, %d global services, %d entity definitions, %d brains, "
                    "%d agents, %d services, %d teams, %d tasks",
                    &counts[0], &counts[1], &counts[2], &counts[3], &counts[4], &counts[5], &counts[6],
                    &counts[7], &counts[8]),
        9)
        << start[0];
    const int expected[9] = {76, 23, 8, 14, 9, 5, 16, 1, 14};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(counts[i], expected[i]) << "count " << i << " of " << start[0];

    ASSERT_TRUE(folder.Exists("AiWorldDefinition.txt"));
    const std::string golden = Golden();
    ASSERT_FALSE(golden.empty());
    EXPECT_TRUE(folder.Read("AiWorldDefinition.txt") == golden)
        << "the written definition differs from the golden";

    // The world was stepped by the frames' game time while the hero walked to the path's first key.
    EXPECT_TRUE(run.LogHasInOrder({"AI world: ", "Path DemoLoop: key 1", "AI manager: "})) << run.Describe();
    double worldTime = -1.0;
    unsigned shakes = 0, paused = 0, steps = 0;
    for (const std::string& line : run.LogLines("AI manager: "))
        std::sscanf(line.c_str() + line.find("AI manager: "),
                    "AI manager: %u hand-shakes (%u paused), %u steps, world time %lf s", &shakes, &paused,
                    &steps, &worldTime);
    EXPECT_GT(worldTime, 1.0) << run.Describe();
    // One world step per hand-shake and the stop's own, each by a frame's game time of 0.05 s (0 s while
    // a bank loads): the world's clock is whole frames, at most one per running hand-shake and the stop.
    EXPECT_GT(shakes, 20u);
    EXPECT_EQ(steps, shakes + 1);
    const double frames = worldTime / 0.05;
    EXPECT_NEAR(frames, std::round(frames), 0.02) << worldTime;
    EXPECT_LE(worldTime, 0.05 * (shakes - paused + 1) + 0.001);
    // The hero's AI entity is made at start with its brain (the base brain, which perceives): no class the
    // start asks for lacks its factory, and no brain fails to initialise.
    EXPECT_TRUE(run.LogLines("has no factory").empty()) << run.LogLines("has no factory").front();
    EXPECT_TRUE(run.LogLines("fails to initialise").empty()) << run.Describe();
    EXPECT_FALSE(run.LogHas("Stand-in: AI brains")) << "the brains and their path finder are built";
    // What the world still lacks is said as such, and the empty world is no longer one of them.
    EXPECT_FALSE(run.LogHas("Stand-in: AI entity infos")) << "the entity-info service keeps its values";
    EXPECT_FALSE(run.LogHas("Stand-in: AI path objects and teams")) << "the path objects have their pools";
    EXPECT_FALSE(run.LogHas("Stand-in: AI doors")) << "door entities feed their AI links";
    EXPECT_FALSE(run.LogHas("steps an empty world")) << run.Describe();

    // The world's objects and lists live in "AiAllocator", none on the heap, and all of them go back to it
    // with the world at the stop.
    const std::vector<std::string> memory = run.LogLines("\"AiAllocator\": the AI world ");
    ASSERT_EQ(memory.size(), 2u) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"AI world: ", "\"AiAllocator\": the AI world holds ", "Path DemoLoop: key 1",
                           "AI manager: ", "\"AiAllocator\": the AI world leaves "}))
        << run.Describe();
    struct Held {
        char verb[16] = {};
        unsigned blocks = 0, heap = 0;
        unsigned long long bytes = 0;
    } held[2];
    for (size_t i = 0; i < 2; ++i) {
        const char* text = memory[i].c_str() + memory[i].find("\"AiAllocator\"");
        ASSERT_EQ(
            std::sscanf(text,
                        "\"AiAllocator\": the AI world %15s %u blocks in %llu bytes, %u blocks on the heap",
                        held[i].verb, &held[i].blocks, &held[i].bytes, &held[i].heap),
            4)
            << memory[i];
    }
    EXPECT_STREQ(held[0].verb, "holds");
    // At least the world, its eight services with their lists, its tasks and the data reader.
    EXPECT_GT(held[0].blocks, 10u) << memory[0];
    EXPECT_GT(held[0].bytes, sizeof(void*) * 10) << memory[0];
    EXPECT_EQ(held[0].heap, 0u) << memory[0];
    EXPECT_STREQ(held[1].verb, "leaves");
    EXPECT_EQ(held[1].blocks, 0u) << memory[1];
    EXPECT_EQ(held[1].bytes, 0u) << memory[1];
    EXPECT_EQ(held[1].heap, 0u) << memory[1];
}

// Without the key the folder gets no dump.
TEST(GameRunAiWorld, WithoutTheDebugKeyNoDefinitionIsWritten) {
    GameFolder folder;
    const GameRun run = folder.Run();
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    EXPECT_TRUE(run.LogHas("AI world: 76 classes in 23 kinds")) << run.Describe();
    EXPECT_FALSE(folder.Exists("AiWorldDefinition.txt"));
}

}  // namespace ai_world
}  // namespace
}  // namespace zorva::test
