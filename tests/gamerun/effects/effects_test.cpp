// The effect library in the running program: the demo bank's "DEMO_SPARKS.FX" effect block (built by the
// content tool) becomes an effect object, its "Fx" record leads through its source data to that object,
// and the Lamp's effect link starts the effect when the entity starts: a Composite running a Particles
// node over the demo sparks image, advanced on the "Fx Thread" (or, with [Fx] UseSchedulingThread 0, on
// the main thread) and drawn through the 3-D scene. A block the library refuses is reported and the game
// goes on without the effect.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr char kDrawn[] = "Effect DEMO_SPARKS.PRT: particles drawn, ";
constexpr char kStarted[] = "Entity Lamp: effect DEMO_SPARKS started";

int CountLines(const GameRun& run, const std::string& text, const std::string& until = "") {
    int n = 0;
    for (const std::string& line : run.log) {
        if (!until.empty() && line.find(until) != std::string::npos) break;
        n += line.find(text) != std::string::npos;
    }
    return n;
}

GameRun RunDemo(GameFolder& folder, const char* useThread) {
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Fx", "UseSchedulingThread", useThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = kDrawn;
    return folder.Run(options);
}

void ExpectTheDemoEffectRuns(const GameRun& run) {
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    // Once while the game runs (quitting respawns the entities, which starts their effects again).
    EXPECT_EQ(CountLines(run, kStarted, "Progress committed"), 1) << run.Describe();
    EXPECT_TRUE(run.LogHas(kDrawn)) << run.Describe();
    EXPECT_EQ(CountLines(run, "ERROR"), 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("Effect block refused")) << run.Describe();
    for (const std::string& line : run.log) {
        if (line.rfind("Stand-in:", 0) == 0) {
            EXPECT_EQ(line.find("effect library"), std::string::npos) << line;
        }
    }
}

TEST(GameRunEffectTrees, TheLampStartsTheDemoEffectOnTheEffectThread) {
    GameFolder folder;
    const GameRun run = RunDemo(folder, "1");
    ExpectTheDemoEffectRuns(run);
}

TEST(GameRunEffectTrees, WithoutTheEffectThreadTheMainThreadRunsTheEffect) {
    GameFolder folder;
    const GameRun run = RunDemo(folder, "0");
    ExpectTheDemoEffectRuns(run);
}

TEST(GameRunEffectTrees, ARefusedEffectBlockIsReportedAndTheGameGoesOn) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    // A type-6 block whose root record names no registered node type.
    std::string block(16 + 0xA0, '\0');
    const uint32_t header[4] = {0x00010006u, 16u, uint32_t(block.size()), 0u};
    std::memcpy(block.data(), header, sizeof header);
    std::memset(block.data() + 16 + 0x48, 0x5A, 4);
    const std::filesystem::path path = folder / "BROKEN.FX";
    std::ofstream(path, std::ios::binary).write(block.data(), std::streamsize(block.size()));
    ASSERT_EQ(
        folder.BuildBank(ReplaceOnce(GameFolder::DemoBankManifest(), R"("effect": "DEMO_SPARKS.FX.json")",
                                     "\"file\": \"" + path.string() + "\""),
                         "zorva.bnk"),
        0);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "entities enabled";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_EQ(CountLines(run, "Effect block refused (record at 16: unregistered node type)"), 1)
        << run.Describe();
    EXPECT_FALSE(run.LogHas(kStarted)) << run.Describe();
    EXPECT_FALSE(run.LogHas(kDrawn)) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
