// The hero in the running game: the demo bank's "Hero" is the hero entity ("AHRO"), loaded, initialised and
// enabled by the demo chapter's start; with [Physics] EnableDebugSerializeConstraintsSurfaces his enabling
// writes his (empty) handling constraint surfaces, big-endian, into the temporary folder.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(GameRunHero, EnablingTheDemoHeroWritesHisConstraintSurfacesWhenAskedTo) {
    for (const bool dump : {false, true}) {
        GameFolder folder;
        folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
        folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
        if (dump) folder.SetIni("Physics", "EnableDebugSerializeConstraintsSurfaces", "1");
        const auto path = folder.TempFolder() / "VoskarHandlerConstraintSurfaces.bin";
        std::filesystem::remove(path);
        RunOptions options;
        options.signal = SIGTERM;
        options.signalOnLog = "Entity Hero: first update by g_ActorManager";
        const GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        ASSERT_EQ(std::filesystem::exists(path), dump) << path;
        if (!dump) continue;
        std::ifstream file(path, std::ios::binary);
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                               std::istreambuf_iterator<char>());
        // The set's tag, then its two counts (no surface, no further record).
        const std::vector<unsigned char> expected = {0x46, 0x52, 0x55, 0x53, 0x44, 0x4E, 0x41, 0x48,
                                                     0,    0,    0,    0,    0,    0,    0,    0};
        EXPECT_EQ(bytes, expected);
    }
}

}  // namespace
}  // namespace zorva::test
