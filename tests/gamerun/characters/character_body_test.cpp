// Characters' bodies in the running game: the demo chapter's "Watcher" and what its data gives its body.
// Its side cape: the demo chapter builds its 3 x 4 grid of cloth bones with the first row driven, settles it,
// and two seconds in the demo script blows a wind along +x on it: at the game's end the cape's mean offset
// from its rest pose lies further along +x than in a run without the wind, whether the cloth steps on the
// framework's workers or in place, and the Watcher's two body capsules stop it where it would swing through
// his body; with [Physics] DisableDynamicClothes there is no cloth at all.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// ---- Facial animation
// The demo chapter with every face at full detail, until the demo script's wait for the Watcher's face
// ends: two seconds in, DEMO.LUA plays his dialogue track "Greet", whose morph key plays Talk:Greet.
GameRun RunFacialWatcher() {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Debug", "ForcedFacialFXLOD", "0");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Demo thread: the Watcher's face is back to its mood";
    return folder.Run(options);
}

TEST(GameRunFacial, TheWatcherGreetsOverItsNeutralMoodAndItsWeightsComeFromItsFaceGraph) {
    const GameRun run = RunFacialWatcher();
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("Facial Watcher: level 0, mood Neutral")) << run.Describe();
    // The skeleton carries the face's six "MarkerJoint_*" bones: all six at level 0, the cheeks ("LMCH",
    // "RMCH") cut from level 1, the brows ("LMBR", "RMBR") from level 3, the lids ("LLID", "RLID") at 4.
    const std::vector<float> bones = NumbersAfter(run, "Facial Watcher: ");
    ASSERT_EQ(bones.size(), 6u) << run.Describe();
    const float mapped[6] = {6, 6, 4, 4, 2, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(bones[i], mapped[i]) << "count " << i;
    EXPECT_TRUE(
        run.LogHasInOrder({"Facial Watcher: level 0, mood Neutral", "Facial Watcher: track Greet started",
                           "Demo thread: the Watcher plays Greet", "Facial Watcher: Greet ended",
                           "Demo thread: the Watcher's face is back to its mood"}))
        << run.Describe();
    // Greet ends with "Smile" at 0.8 and "Anim_Nmap_Eye_R" at 0.3: the nose takes a quarter of the smile,
    // the mouth's corners a half and 0.6 of it, the brow nothing (no mood runs under Greet), the left eye
    // the right one's negative, clamped to 0.
    const std::vector<float> weights = NumbersAfter(run, "Facial Watcher: Greet ended, normal-map weights ");
    ASSERT_EQ(weights.size(), 6u) << run.Describe();
    const float expected[6] = {0.20f, 0.40f, 0.48f, 0.00f, 0.30f, 0.00f};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(weights[i], expected[i], 0.005f) << "weight " << i;
    for (const char* ended : {"facial-animation memory callbacks", "\"MORF\" keys play nothing",
                              "script facial waits", "entity methods of facial animation", "\"FaceFxTrks\""})
        EXPECT_FALSE(run.LogHas(ended)) << ended;
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}
// ---- end of facial animation

const char kWindLine[] = "  DemoEntity(\"Watcher\"):SetClothWindForce(4, 0, 0)\n";

// The demo chapter at 30 frames a second of game time until the cape has had a second of wind (or of
// none), then the game is ended. Without volumes, the demo bank is rebuilt with the cape's collisions off.
GameRun RunCloth(bool wind, const std::string& multithread, bool disabled = false, bool volumes = true) {
    GameFolder folder;
    if (!volumes) {
        const std::string manifest =
            ReplaceOnce(GameFolder::DemoBankManifest(),
                        R"({"name": "Collisions", "type": "ClothCollisions", "children": [{"name": "if", )"
                        R"("type": "SINT32", "value": 1})",
                        R"({"name": "Collisions", "type": "ClothCollisions", "children": [{"name": "if", )"
                        R"("type": "SINT32", "value": 0})");
        EXPECT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    }
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    folder.SetIni("Physics", "EnableClothMultithread", multithread);
    if (disabled) folder.SetIni("Physics", "DisableDynamicClothes", "1");
    if (!wind) {
        std::string script = folder.Read("DEMO.LUA");
        const size_t at = script.find(kWindLine);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) script.erase(at, sizeof kWindLine - 1);
        folder.Write("DEMO.LUA", script);
    }
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Demo thread: the Watcher's cloth 1 s in the wind";
    return folder.Run(options);
}

// The x of "Cloth Watcher: mean offset (x, y, z)"; NaN when the line is missing.
float MeanOffsetX(const GameRun& run) {
    const std::string marker = "Cloth Watcher: mean offset (";
    const std::vector<std::string> lines = run.LogLines(marker);
    if (lines.empty()) return std::nanf("");
    return std::strtof(lines.back().c_str() + lines.back().find(marker) + marker.size(), nullptr);
}

// The x of "Cloth Watcher: posed bones' mean offset (x, y, z)": where the skeleton's cloth bones, which the
// skinning draws, stand; NaN when the line is missing.
float PosedOffsetX(const GameRun& run) {
    const std::string marker = "Cloth Watcher: posed bones' mean offset (";
    const std::vector<std::string> lines = run.LogLines(marker);
    if (lines.empty()) return std::nanf("");
    return std::strtof(lines.back().c_str() + lines.back().find(marker) + marker.size(), nullptr);
}

TEST(GameRunCloth, TheWatchersCapeSettlesAndTheWindBlowsItAlongXOnWorkersOrInPlace) {
    for (const char* multithread : {"1", "0"}) {
        const GameRun windy = RunCloth(true, multithread);
        ASSERT_FALSE(windy.timedOut) << windy.Describe();
        EXPECT_TRUE(
            windy.LogHasInOrder({"Cloth Watcher: 12 particles (3 x 4), 3 driven",
                                 "Cloth Watcher: rest pose from its default animation",
                                 "Cloth Watcher: 2 + 0 capsules in 1 + 0 filters, 1 corpse volumes kept",
                                 "Cloth Watcher: settled", "Demo thread: wind on the Watcher's cloth",
                                 "Cloth Watcher: mean offset"}))
            << multithread << windy.Describe();
        EXPECT_EQ(windy.LogHas("oxPhysClothTask\" task"), false) << windy.Describe();
        EXPECT_FALSE(windy.LogHas("ERROR")) << windy.Describe();
        const GameRun calm = RunCloth(false, multithread);
        ASSERT_FALSE(calm.timedOut) << calm.Describe();
        const float blown = MeanOffsetX(windy);
        const float still = MeanOffsetX(calm);
        ASSERT_FALSE(std::isnan(blown)) << windy.Describe();
        ASSERT_FALSE(std::isnan(still)) << calm.Describe();
        std::printf("cloth offset x: wind %.3f, none %.3f (multithread %s)\n", blown, still, multithread);
        // Without wind the settled cape hangs in its rest pose (its default animation's first pose); the
        // wind's drag across its normal moves its nine free particles by decimetres.
        EXPECT_LT(std::fabs(still), 0.01f) << multithread;
        EXPECT_GT(blown, still + 0.05f) << multithread << " " << blown << " " << still;
        // The skeleton's cloth bones stand where the solved particles are: the cape a player sees blows too.
        const float posedBlown = PosedOffsetX(windy);
        const float posedStill = PosedOffsetX(calm);
        ASSERT_FALSE(std::isnan(posedBlown)) << windy.Describe();
        ASSERT_FALSE(std::isnan(posedStill)) << calm.Describe();
        EXPECT_NEAR(posedBlown, blown, 0.02f) << multithread;
        EXPECT_NEAR(posedStill, still, 0.02f) << multithread;
    }
}

// The wind blows the cape towards the Watcher's body: his two capsules ("WATCHER_CAPE.PHY", following his
// "Root" bone, 12 cm from the cape at rest) hold its lower rows on their surface, where without them the
// cape swings on through where his body is.
TEST(GameRunCloth, TheWindPressesTheCapeOnTheWatchersTwoCapsulesInsteadOfThroughThem) {
    const GameRun held = RunCloth(true, "1");
    ASSERT_FALSE(held.timedOut) << held.Describe();
    const std::vector<float> start = NumbersAfter(held, "Cloth Watcher: 2 + 0 capsules");
    // "in 1 + 0 filters, 1 corpse volumes kept, 9 particles tested, rest clearance 0.120": one filter, the
    // kept "Corpse_Volumes" entry, the particles of lines 1 to 3, and the cape 12 cm off the capsules.
    ASSERT_EQ(start.size(), 5u) << held.Describe();
    EXPECT_EQ(start[0], 1.0f);
    EXPECT_EQ(start[2], 1.0f);
    EXPECT_EQ(start[3], 9.0f);
    EXPECT_NEAR(start[4], 0.12f, 0.005f);
    const std::vector<float> end = NumbersAfter(held, "Cloth Watcher: capsule clearance ");
    ASSERT_FALSE(end.empty()) << held.Describe();
    const GameRun through = RunCloth(true, "1", false, false);
    ASSERT_FALSE(through.timedOut) << through.Describe();
    EXPECT_FALSE(through.LogHas("capsule")) << through.Describe();
    const float withCapsules = MeanOffsetX(held);
    const float without = MeanOffsetX(through);
    std::printf("cloth offset x in the wind: capsules %.3f (clearance %.3f), none %.3f\n", withCapsules,
                end[0], without);
    // Pressed on the capsules: at most a centimetre or two inside them (the constraints after the
    // collision pass pull a little), and the cape's mean stops well short of where it swings without them.
    EXPECT_GT(end[0], -0.03f);
    EXPECT_GT(withCapsules, 0.05f);
    EXPECT_LT(withCapsules, without - 0.04f);
    EXPECT_FALSE(held.LogHas("ERROR")) << held.Describe();
}

TEST(GameRunCloth, WithDynamicClothesDisabledTheWatcherHasNoCloth) {
    const GameRun run = RunCloth(true, "1", true);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("Demo thread: wind on the Watcher's cloth")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Cloth Watcher")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
