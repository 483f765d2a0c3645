// Liquid surfaces in the running game: the demo bank's entity "Pool" (class "ELSF") reads its liquid
// resource, a "LIQS" object of one 17 x 17 grid a quarter metre apart at rest level 1.0, and puts its
// liquid surface controller into the physics world. "FloatBox", a 0.5 m box of 40 kg, starts 2 m above it,
// falls in and floats: its immersed volume settles where the water it displaces weighs what it weighs,
// 0.040 m3 at a density of 1000. On its way down it enters "TriggerPool", a bank zone over the pool whose
// trigger volume logs what enters it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

std::string ReadPoolLog(const GameFolder& folder) {
    std::ifstream in(folder / "Zorva.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

constexpr const char* kVolumeLine = "Liquid Pool: FloatBox immersed volume ";

// The liquid's forces are applied in the step's second phase: inside the kit's step without additional
// physics threads, after it with them. Both must float the box.
class GameRunLiquids : public testing::TestWithParam<const char*> {};

TEST_P(GameRunLiquids, TheBoxFallsThroughTheTriggerZoneIntoThePoolAndFloatsOnFortyLitres) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Physics", "NbAdditionalThreadsPC", GetParam());
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    // About ten seconds in the water: one volume line a second.
    options.signalWhen = [&folder] { return CountOf(ReadPoolLog(folder), kVolumeLine) >= 10; };
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_EQ(run.LogLines("Liquid Pool: 1 cluster(s) in the world").size(), 1u) << run.Describe();
    // It enters the water once and stays in it.
    EXPECT_EQ(run.LogLines("Liquid Pool: FloatBox entered").size(), 1u) << run.Describe();
    EXPECT_TRUE(run.LogLines("Liquid Pool: FloatBox left").empty()) << run.Describe();
    // On its way down it enters the zone "TriggerPool" above the pool, once, and stays in it afloat.
    EXPECT_EQ(run.LogLines("Trigger TriggerPool: a volume of 1.50 x 2.50 x 1.50 m").size(), 1u)
        << run.Describe();
    EXPECT_EQ(run.LogLines("Trigger TriggerPool: body of FloatBox inside").size(), 1u) << run.Describe();
    // Nothing else enters it: neither the pool's own objects nor the volume's body.
    EXPECT_EQ(run.LogLines("Trigger TriggerPool: ").size(), 2u) << run.Describe();
    const auto volumes = run.LogLines(kVolumeLine);
    ASSERT_GE(volumes.size(), 10u) << run.Describe();
    const std::string& last = volumes.back();
    float volume = 0;
    ASSERT_EQ(
        std::sscanf(last.c_str() + last.find(kVolumeLine) + std::string(kVolumeLine).size(), "%f", &volume),
        1)
        << last;
    EXPECT_NEAR(volume, 0.040f, 0.006f) << last;
}

INSTANTIATE_TEST_SUITE_P(PhysicsThreads, GameRunLiquids, testing::Values("0", "1"));

}  // namespace
}  // namespace zorva::test
