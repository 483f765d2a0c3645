// Characters' ragdolls in the running game: the demo's character "Puppet" ("ACHR", a walking character
// with the Dummy's three-capsule physics system on a skeleton of its own) carries a "RagDoll" block that is
// active by default. Enabled, the character switches its ragdoll on; two frames later the ragdoll applies
// its mode, 6 (the mode an activation without one takes), whose bodies (each of the three) follow the
// animation out of the physics world on collision layer 12. A second into the chapter the Door's script hits
// the Puppet for the default 10 damage and logs its life ratio as the script reads it from the character's
// health record.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

GameRun RunDemoUntilThePuppetIsHit() {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Puppet life ";
    return folder.Run(options);
}

TEST(GameRunCharacterRagdolls, ThePuppetsRagdollBecomesActiveInModeSixOnLayerTwelve) {
    const GameRun run = RunDemoUntilThePuppetIsHit();
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const auto lines = run.LogLines("Ragdoll Puppet: active");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    int mode = -1;
    unsigned layer = 0;
    ASSERT_EQ(std::sscanf(std::string(lines[0]).c_str() + std::string(lines[0]).find("Ragdoll Puppet"),
                          "Ragdoll Puppet: active in mode %d, bodies on layer %u", &mode, &layer),
              2)
        << lines[0];
    EXPECT_EQ(mode, 6);
    EXPECT_EQ(layer, 12u);
    // Every one of its three bodies, not only the first: the hit zones re-apply their own layers after
    // the bodies are set, and a zone that kept its default layer would collide while following the pose.
    const std::string line(lines[0]);
    const size_t each = line.find("(each: ");
    ASSERT_NE(each, std::string::npos) << line;
    std::istringstream bodies(line.substr(each + 7));
    std::vector<unsigned> layers;
    for (unsigned l = 0; bodies >> l;)
        layers.push_back(l);
    EXPECT_EQ(layers, (std::vector<unsigned>{12u, 12u, 12u})) << line;
    EXPECT_FALSE(run.LogHas("Ragdoll Puppet: no")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Ragdoll Puppet: its physics system")) << run.Describe();
}

TEST(GameRunCharacterRagdolls, TheDoorsHitCostsThePuppetATenthOfItsHealth) {
    const GameRun run = RunDemoUntilThePuppetIsHit();
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const auto lines = run.LogLines("Puppet life ");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    const std::string line(lines[0]);
    const float ratio = std::strtof(line.c_str() + line.find("Puppet life ") + 12, nullptr);
    EXPECT_NEAR(ratio, 0.90f, 1e-4f) << line;
    EXPECT_FALSE(run.LogHas("script error")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
