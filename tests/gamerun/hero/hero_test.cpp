// The hero in the running game: the demo bank's "Hero" is the hero entity ("AHRO"), loaded, initialised and
// enabled by the demo chapter's start; with [Physics] EnableDebugSerializeConstraintsSurfaces his enabling
// writes his (empty) handling constraint surfaces, big-endian, into the temporary folder. His controller, a
// walking character's on the demo's capsule, stands him on the terrain where the layout puts him, his graph
// switching on "$Main" plays his standing clip, and his script class asks his contexts two seconds in.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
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
        // The set's tag, then its two counts (two groups, no surface), then the groups: the carrying hand's
        // ("HLHC") and the rope hand's ("HLHR"), whose sampling found no valid combination in the demo's
        // graph, each with its unset pointer.
        const std::vector<unsigned char> expected = {
            0x46, 0x52, 0x55, 0x53, 0x44, 0x4E, 0x41, 0x48, 0, 0, 0, 2, 0,    0,    0,    0,
            0x46, 0x53, 0x43, 0x48, 0x48, 0x4C, 0x48, 0x43, 0, 0, 0, 0, 0xCD, 0xCD, 0xCD, 0xCD,
            0x46, 0x53, 0x43, 0x48, 0x48, 0x4C, 0x48, 0x52, 0, 0, 0, 0, 0xCD, 0xCD, 0xCD, 0xCD};
        EXPECT_EQ(bytes, expected);
    }
}

// The terrain's height under the hero (the demo's height map is flat at 0 there).
constexpr float kTerrainHeight = 0.0f;

TEST(GameRunHero, TheDemoHeroStandsOnTheTerrainOnHisCapsuleAndHisScriptSeesHimOnTheGround) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "[SCRIPT]: DemoHero: on ground ";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const auto landing = run.LogLines("Character Hero: on the ground at (");
    ASSERT_EQ(landing.size(), 1u) << run.Describe();
    float at[3] = {};
    ASSERT_EQ(std::sscanf(landing[0].c_str() + landing[0].find(" at (") + 4, "(%f, %f, %f)", &at[0], &at[1],
                          &at[2]),
              3)
        << landing[0];
    // Where the layout puts him (HeroStart's z, beside the terrain's edge), his feet the controller's keep
    // distance (at most 0.05 m) above the terrain.
    EXPECT_NEAR(at[0], 0.45f, 0.005f) << landing[0];
    EXPECT_NEAR(at[2], 2.0f, 0.005f) << landing[0];
    EXPECT_NEAR(at[1], kTerrainHeight, 0.06f) << landing[0];
    EXPECT_TRUE(run.LogHas("Animation graph of Hero: ")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Animation graph of Hero does not compile")) << run.Describe();
    // His script class asks two seconds of game time in: the controller's ground test keeps him standing.
    EXPECT_TRUE(run.LogHasInOrder(
        {"Character Hero: on the ground at (", "[SCRIPT]: DemoHero: on ground true, in air false"}))
        << run.Describe();
}

// His script class has the Door hit him at 2, 2.5 and 4 s (a script's hit: 10 damage of type 3). His life is
// his life system's health: its damage table makes 10 minor damage, which pools below the 25 that make a
// flesh wound and decays between the hits (the demo's "InvincibleDelayBetweenHits" is 0 s: each hit counts),
// so his life stays whole.
TEST(GameRunHero, TheDoorsLightHitsPoolAsMinorDamageAndLeaveTheHeroHisLife) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "[SCRIPT]: DemoHero: life ";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const auto lines = run.LogLines("[SCRIPT]: DemoHero: life ");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    float life[3] = {};
    ASSERT_EQ(
        std::sscanf(lines[0].c_str() + lines[0].find("life "), "life %f %f %f", &life[0], &life[1], &life[2]),
        3)
        << lines[0];
    EXPECT_FLOAT_EQ(life[0], 1.0f) << lines[0];
    EXPECT_FLOAT_EQ(life[1], 1.0f) << lines[0];
    EXPECT_FLOAT_EQ(life[2], 1.0f) << lines[0];
    EXPECT_NE(lines[0].find("DemoHero: life 1.00 1.00 1.00"), std::string::npos) << lines[0];
    EXPECT_FALSE(run.LogHas("Hero life: wound ")) << "no hit made a wound";
    EXPECT_FALSE(run.LogHas("Hero: death kind")) << "no hit kills him";
    // His chapter's start-up is taken as the game starts, before his first update (and again by the game's
    // end reset).
    EXPECT_TRUE(run.LogHasInOrder({"Hero: start-up in chapter DemoChapter", "Entity Hero: first update"}))
        << run.Describe();
    const auto startUp = run.LogLines("Hero: start-up in chapter ");
    ASSERT_EQ(startUp.size(), 2u) << run.Describe();
    EXPECT_NE(startUp[0].find("Hero: start-up in chapter DemoChapter: 0 items, 0 objects, 0 wounds"),
              std::string::npos)
        << startUp[0];
}

// The invincibility window after a hit: the hero's data here gives it 1 s (the demo ships 0 s), keeps his
// minor damage from decaying and makes 15 of it a flesh wound, so that what each of his script's three Door
// hits (10 damage at 2, 2.5 and 4 s) costs shows in his life. The first opens the window and pools 10; the
// second, inside it, costs nothing; the third, after it, pools its 10 into a flesh wound that takes a tenth
// of his life.
TEST(GameRunHero, AHitInsideTheInvincibilityWindowCostsNothingAndOneAfterItCostsItsDamage) {
    GameFolder folder;
    std::string manifest = GameFolder::DemoBankManifest();
    manifest = ReplaceOnce(manifest, R"("InvincibleDelayBetweenHits", "type": "FLOAT", "value": 0.0)",
                           R"("InvincibleDelayBetweenHits", "type": "FLOAT", "value": 1.0)");
    manifest = ReplaceOnce(manifest, R"("MinorWoundsMaxAmmount", "type": "FLOAT", "value": 25.0)",
                           R"("MinorWoundsMaxAmmount", "type": "FLOAT", "value": 15.0)");
    manifest = ReplaceOnce(manifest, R"("MinorWoundsDecaySpeed", "type": "FLOAT", "value": 5.0)",
                           R"("MinorWoundsDecaySpeed", "type": "FLOAT", "value": 0.0)");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "[SCRIPT]: DemoHero: life ";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const auto lines = run.LogLines("[SCRIPT]: DemoHero: life ");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    float life[3] = {};
    ASSERT_EQ(
        std::sscanf(lines[0].c_str() + lines[0].find("life "), "life %f %f %f", &life[0], &life[1], &life[2]),
        3)
        << lines[0];
    EXPECT_FLOAT_EQ(life[0], 1.0f) << "10 pooled, below the 15 of a wound: " << lines[0];
    EXPECT_FLOAT_EQ(life[1], 1.0f) << "inside the window: " << lines[0];
    EXPECT_NEAR(life[2], 0.9f, 0.005f) << "after the window: " << lines[0];
    EXPECT_EQ(run.LogLines("Hero life: wound ").size(), 1u) << JoinLines(run.LogLines("Hero life"));
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
