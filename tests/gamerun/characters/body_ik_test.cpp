// Bodies bend to the world in the running game: the demo's "Watcher" (a character with the hero's model,
// 6 m from where the hero starts, facing him) and the hero bind their four IK limbs and their look-at
// chains to the skeleton at start-up, and its head watch turns towards the hero (raised by a metre, below the
// Watcher's head) from the first frames of play, before the door's script strikes the dummy a second in.
// Moved 20 m away, or with a mode that watches nothing, it never watches; with mode 0 it watches the camera.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// The demo chapter at 30 frames a second until the door's script strikes the dummy, a second into play.
GameRun RunWatcher(const std::string& from = "", const std::string& to = "") {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    if (!from.empty()) {
        std::string manifest = GameFolder::DemoBankManifest();
        const size_t at = manifest.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) manifest.replace(at, from.size(), to);
        EXPECT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    }
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Dummy life ";
    return folder.Run(options);
}

const char kWatcherPosition[] = R"("values": [0.5, 0.0, 8.0, 1.0])";
const char kWatchHeroMode[] = R"({"name": "Mode", "type": "SINT32", "value": 2})";

TEST(BodyIkInGame, TheWatcherAndTheHeroBindTheirLimbsAndChainsAndTheWatcherWatchesHimWithinTheFirstSecond) {
    const GameRun run = RunWatcher();
    ASSERT_FALSE(run.timedOut) << run.Describe();
    // Four limbs, found in the data in the reverse of their order: legs 3 and 2, then arms 1 and 0, each
    // pair of one reach, the legs' longer.
    const std::vector<float> limbs = NumbersAfter(run, "Limb rig Watcher: ");
    ASSERT_EQ(limbs.size(), 9u) << run.Describe();
    EXPECT_EQ(limbs[0], 4.0f);
    EXPECT_EQ(limbs[1], 3.0f);
    EXPECT_EQ(limbs[3], 2.0f);
    EXPECT_EQ(limbs[5], 1.0f);
    EXPECT_EQ(limbs[7], 0.0f);
    EXPECT_NEAR(limbs[2], limbs[4], 0.002f);
    EXPECT_NEAR(limbs[6], limbs[8], 0.002f);
    EXPECT_GT(limbs[2], limbs[6]);
    EXPECT_GT(limbs[6], 0.2f);
    // The look-at chain from "NECK" down to "TRUNK": four bones, their weights summing to 1, the neck's
    // the largest (the chain's weights rise from 0.25 at its first bone to 1 at its last).
    const std::vector<float> look = NumbersAfter(run, "Look-at Watcher: ");
    ASSERT_EQ(look.size(), 5u) << run.Describe();
    EXPECT_EQ(look[0], 4.0f);
    EXPECT_NEAR(look[1] + look[2] + look[3] + look[4], 1.0f, 0.003f);
    EXPECT_GT(look[1], look[2]);
    EXPECT_GT(look[3], look[4]);
    // The chain's "DefaultTarget" names the hero, found where he starts, and its set-up "HeroFace", placed
    // relative to him, stands 1.6 m above his feet and 0.5 m towards the Watcher.
    const std::vector<float> target = NumbersAfter(run, "Look-at Watcher: default target Hero at ");
    ASSERT_EQ(target.size(), 3u) << run.Describe();
    EXPECT_NEAR(target[0], 0.45f, 0.01f);
    EXPECT_NEAR(target[2], 2.0f, 0.01f);
    const std::vector<float> face = NumbersAfter(run, "Look-at Watcher: set-up \"HeroFace\" at ");
    ASSERT_GE(face.size(), 3u) << run.Describe();
    EXPECT_NEAR(face[0], target[0], 0.01f);
    EXPECT_NEAR(face[1], target[1] + 1.6f, 0.01f);
    EXPECT_NEAR(face[2], target[2] + 0.5f, 0.01f);
    const std::vector<std::string> setups = run.LogLines("Look-at Watcher: set-up \"HeroFace\"");
    ASSERT_EQ(setups.size(), 1u) << run.Describe();
    EXPECT_NE(setups[0].find(", following Hero"), std::string::npos) << setups[0];
    // The hero carries the same limbs and chain on the same skeleton: the same reaches and weights.
    EXPECT_EQ(NumbersAfter(run, "Limb rig Hero: "), limbs) << run.Describe();
    EXPECT_EQ(NumbersAfter(run, "Look-at Hero: "), look) << run.Describe();
    // Watching the hero straight ahead and below, within the watch's 15 degrees of pitch.
    ASSERT_TRUE(run.LogHasInOrder({"Eye watch Watcher: watching", "Dummy life "})) << run.Describe();
    const std::vector<float> angles = NumbersAfter(run, "Eye watch Watcher: watching, yaw ");
    ASSERT_EQ(angles.size(), 2u) << run.Describe();
    EXPECT_LT(std::abs(angles[0]), 10.0f);
    EXPECT_LT(angles[1], -1.0f);
    EXPECT_GE(angles[1], -15.0f);
    EXPECT_FALSE(run.LogHas("Eye watch Watcher: at rest")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

TEST(BodyIkInGame, AWatcherTwentyMetresAwayOrWatchingNothingNeverWatches) {
    struct Case {
        const char* from;
        const char* to;
    };
    for (const Case c : {Case{kWatcherPosition, R"("values": [0.5, 0.0, 22.0, 1.0])"},
                         Case{kWatchHeroMode, R"({"name": "Mode", "type": "SINT32", "value": 1})"}}) {
        const GameRun run = RunWatcher(c.from, c.to);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_TRUE(run.LogHas("Dummy life ")) << c.to << run.Describe();
        EXPECT_TRUE(run.LogHas("Look-at Watcher: 4 bones")) << c.to << run.Describe();
        EXPECT_FALSE(run.LogHas("Eye watch Watcher: watching")) << c.to << run.Describe();
    }
}

// The posed head bone turns towards the hero by the watch's yaw, within the watch's 40 degrees left and
// right: where the Watcher stands, and moved 8 m along x (the hero then further round). Angles are about the
// head's up axis as the animation holds it, from its forward axis (the head frame of the head and eye bones).
TEST(BodyIkInGame, TheWatchersHeadBoneTurnsTowardsTheHeroWithinItsLeftRightLimit) {
    for (const char* position : {kWatcherPosition, R"("values": [8.5, 0.0, 8.0, 1.0])"}) {
        const GameRun run = RunWatcher(kWatcherPosition, position);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        // "head bone turned T, the watched point at W (watch yaw Y)"
        const std::vector<float> turn = NumbersAfter(run, "Eye watch Watcher: head bone turned ");
        ASSERT_EQ(turn.size(), 3u) << position << run.Describe();
        std::printf("head turned %.1f towards %.1f (watch yaw %.1f)\n", turn[0], turn[1], turn[2]);
        EXPECT_NEAR(turn[0], turn[2], 1.5f) << position;
        EXPECT_GT(turn[0] * turn[1], 0.0f) << position;  // towards the hero's side
        if (std::abs(turn[1]) > 40.0f)
            EXPECT_NEAR(std::abs(turn[0]), 40.0f, 1.5f) << position;
        else
            EXPECT_NEAR(turn[0], turn[1], 1.5f) << position;
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    }
}

// Mode 0 watches the current camera, which stands within the watch's 15 m from the start of play.
TEST(BodyIkInGame, AWatcherOfModeZeroWatchesTheCurrentCamera) {
    const GameRun run = RunWatcher(kWatchHeroMode, R"({"name": "Mode", "type": "SINT32", "value": 0})");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Eye watch Watcher: watching", "Dummy life "})) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
