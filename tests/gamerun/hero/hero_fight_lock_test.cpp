// The hero's fight lock in the running game: the demo bank's fight-lock trigger "DemoFightLock" watches the
// zone around the hero's start; when the hero stands in it, its limits (two attackers, a ticket sum of 6)
// go to the hero's own fight lock, which says so. Moved away from him, the trigger never switches and the
// lock keeps the global data's limits.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr const char* kLimits = "Hero fight lock: at most 2 attackers, ticket sum 6.00";

// The zone's volume and box, and the same 60 m along x, away from the hero.
constexpr const char* kZoneVolume = "0.0, 0.0, 1.0, 0.0, -0.5, -1.0, -2.0, 1.0]}";
constexpr const char* kZoneVolumeAway = "0.0, 0.0, 1.0, 0.0, -60.5, -1.0, -2.0, 1.0]}";
constexpr const char* kZoneBox = R"("values": [-1.5, -1.0, 0.0, 1.0]},
                            {"name": "max", "type": "FLOAT", "array": true, "values": [2.5, 3.0, 4.0, 1.0]})";
constexpr const char* kZoneBoxAway = R"("values": [58.5, -1.0, 0.0, 1.0]},
                            {"name": "max", "type": "FLOAT", "array": true, "values": [62.5, 3.0, 4.0, 1.0]})";
constexpr const char* kZoneCentre = R"("values": [0.5, 1.0, 2.0, 1.0]})";
constexpr const char* kZoneCentreAway = R"("values": [60.5, 1.0, 2.0, 1.0]})";

// Both runs go on until the hero's script has spoken, two seconds of game time after his initialisation.
GameRun RunUntilTheHeroSpeaks(GameFolder& folder) {
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "[SCRIPT]: DemoHero: on ground ";
    options.timeout = std::chrono::milliseconds(120000);
    return folder.Run(options);
}

TEST(GameRunHeroFightLock, TheTriggerAroundTheHeroGivesHisFightLockItsLimits) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    const GameRun run = RunUntilTheHeroSpeaks(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_EQ(run.LogLines(kLimits).size(), 1u) << run.Describe();
    EXPECT_EQ(run.LogLines("Hero fight lock: at most").size(), 1u) << run.Describe();
    // The switch hands the limits over before the trigger tells it switched, and the hero's script speaks
    // later: the hero stands in the zone from his first frames.
    EXPECT_TRUE(run.LogHasInOrder(
        {kLimits, "Trigger DemoFightLock on (count 1, 1 receivers)", "[SCRIPT]: DemoHero: on ground "}))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("Stand-in: hero fight lock")) << run.Describe();
}

TEST(GameRunHeroFightLock, MovedAwayFromTheHeroTheTriggerGivesNoLimits) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    std::string manifest = GameFolder::DemoBankManifest();
    manifest = ReplaceOnce(manifest, kZoneVolume, kZoneVolumeAway);
    manifest = ReplaceOnce(manifest, kZoneBox, kZoneBoxAway);
    manifest = ReplaceOnce(manifest, kZoneCentre, kZoneCentreAway);
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    const GameRun run = RunUntilTheHeroSpeaks(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Hero fight lock: at most")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Trigger DemoFightLock on")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
