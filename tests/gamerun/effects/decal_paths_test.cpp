// Decal paths, burning and stimulus decals and the gas jet in the running program (the demo chapter at a
// fixed 20 frames a second):
// - the Door's script activates DemoTrail (the Cart's flow generator, a trail of 48-byte strips in the
//   G-buffer's decal pass, growing while the Cart moves), DemoSplat (one burning decal, whose fire block
//   hands the fire brushes one brush of kind 5) and DemoBurst (a ring of stimulus decals that post an AI
//   stimulus 0.02 above the ground, at most once a second within 2 m of one another) at 1.5 s;
// - DemoJet's sparks leave their emitter along the jet's y axis, towards JetWall: the reach ray stops at
//   the wall's face, and the script makes the jet burn at 3 s.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// A line of the game's clock: the Lantern's script prints once a game second.
constexpr char kEightSeconds[] = "Lantern at 8 s";

struct DecalStimulus {
    int type = 0;
    float x = 0, y = 0, z = 0, time = 0;
};

std::vector<DecalStimulus> DecalStimuli(const GameRun& run) {
    std::vector<DecalStimulus> out;
    for (const std::string& line : run.LogLines("Decal stimulus: ")) {
        DecalStimulus s;
        if (std::sscanf(line.c_str() + line.find("Decal stimulus: "),
                        "Decal stimulus: type %d at (%f, %f, %f), game time %f", &s.type, &s.x, &s.y, &s.z,
                        &s.time) == 5)
            out.push_back(s);
    }
    return out;
}

TEST(GameRunDecalPaths, TheGeneratorsDecalsAndTheGasJetDoWhatTheyCompute) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = kEightSeconds;
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();

    // The burst's stimuli: 0.02 above the flat ground (height 0) around DemoBurst's foot (88, 0, 80), each
    // a second or more after the one before, every one posted with the decals' fixed record.
    const std::vector<DecalStimulus> stimuli = DecalStimuli(run);
    ASSERT_GE(stimuli.size(), 3u) << run.Describe();
    for (size_t i = 0; i < stimuli.size(); ++i) {
        const DecalStimulus& s = stimuli[i];
        EXPECT_EQ(s.type, 7) << i;
        EXPECT_NEAR(s.y, 0.02f, 0.002f) << i;
        EXPECT_LT(std::hypot(s.x - 88.0f, s.z - 80.0f), 2.0f) << i;
        EXPECT_GE(s.time, 1.5f) << i;
        if (i > 0) {
            EXPECT_GE(s.time - stimuli[i - 1].time, 1.0f - 1e-3f) << i;
        }
    }
    const size_t records =
        run.LogLines("radius 1.00, intensity 100.00, duration 1.00, senses 0x461/0x0/0x0, side -1").size();
    EXPECT_EQ(records, stimuli.size()) << run.Describe();

    // The splat's fire: one brush of kind 5 among those the host was handed.
    const std::vector<std::string> brushes = run.LogLines("Fire brushes: ");
    ASSERT_EQ(brushes.size(), 1u) << run.Describe();
    int kind5 = -1;
    const size_t at = brushes[0].find("kind 5: ");
    ASSERT_NE(at, std::string::npos) << brushes[0];
    ASSERT_EQ(std::sscanf(brushes[0].c_str() + at, "kind 5: %d", &kind5), 1) << brushes[0];
    EXPECT_EQ(kind5, 1) << brushes[0];

    // The jet: its largest reach 18.72 (the default phases and forces), spheres emitted, burning; the reach
    // is the emitter's distance to the wall. DemoJet stands at (96, 3, 80) turned so that its y axis points
    // along +z; the sparks' emitter sits 0.95 along that axis (z 80.95) and JetWall's face (its centre at z
    // 84.05, 0.1 thick either side) is at z 83.95.
    constexpr float kEmitterZ = 80.0f + 0.95f, kWallFaceZ = 84.05f - 0.1f;
    const std::vector<std::string> jets = run.LogLines("Gas DemoJet: ");
    ASSERT_EQ(jets.size(), 1u) << run.Describe();
    float reach = -1, maxReach = -1;
    int spheres = -1;
    char burning[8] = {};
    ASSERT_EQ(std::sscanf(jets[0].c_str() + jets[0].find("Gas DemoJet: "),
                          "Gas DemoJet: reach %f of %f, %d spheres emitted, burning %7s", &reach, &maxReach,
                          &spheres, burning),
              4)
        << jets[0];
    EXPECT_NEAR(reach, kWallFaceZ - kEmitterZ, 0.05f) << jets[0];
    EXPECT_NEAR(maxReach, 18.72f, 0.005f) << jets[0];
    EXPECT_GT(spheres, 0) << jets[0];
    EXPECT_STREQ(burning, "yes") << jets[0];

    int decals = -1, paths = -1, trails = -1, segments = -1;
    for (const std::string& line : run.LogLines("Decal manager: "))
        if (std::sscanf(line.c_str() + line.find("Decal manager: "),
                        "Decal manager: %d decals, %d paths, %d trails, %d segments", &decals, &paths,
                        &trails, &segments) == 4)
            break;
    EXPECT_GE(decals, 2) << "the splat and the burst";
    EXPECT_EQ(paths, 1) << "DemoTrail's";
    EXPECT_GT(segments, trails) << run.Describe();

    for (const char* ended :
         {"Stand-in: entity methods of gas generators", "Stand-in: light-fire actor: no segment",
          "Stand-in: entity methods of decal generators", "Stand-in: decal paths"})
        EXPECT_FALSE(run.LogHas(ended)) << ended;
    EXPECT_TRUE(run.LogHas("Stand-in: gas jets: no gas sphere asks a HumanZ for the body fissure it touches"))
        << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
}

// The decal strips of a recorded 3-D scene: each draw of joined quads from the 48-byte stream, by index
// count (triangles + 2).
std::vector<int> DecalStrips(const std::vector<std::string>& calls) {
    std::vector<int> out;
    for (int stream = FindCall(calls, "SetStreamSource(0, @", 0, ", 48)"); stream >= 0;
         stream = FindCall(calls, "SetStreamSource(0, @", stream + 1, ", 48)")) {
        const int next = FindCall(calls, "SetStreamSource(", stream + 1);
        for (int draw = FindCall(calls, "DrawIndexedPrimitive(5, ", stream);
             draw >= 0 && (next < 0 || draw < next);
             draw = FindCall(calls, "DrawIndexedPrimitive(5, ", draw + 1)) {
            int type = 0, base = 0, low = 0, count = 0, start = 0, primitives = 0;
            if (std::sscanf(calls[size_t(draw)].c_str(), "DrawIndexedPrimitive(%d, %d, %d, %d, %d, %d)",
                            &type, &base, &low, &count, &start, &primitives) == 6)
                out.push_back(primitives + 2);
        }
    }
    return out;
}

int Largest(const std::vector<int>& values) {
    int most = 0;
    for (int v : values)
        most = v > most ? v : most;
    return most;
}

TEST(GameRunDecalPaths, TheTrailsStripGrowsInTheGBufferWhileTheCartMoves) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    GameRun run;
    std::vector<std::vector<std::string>> recorded;
    // Scenes are recorded until 120 more are in after the first that draws a decal strip.
    const int found = RunToRecordedSceneWhere(
        folder, SceneNumbers(20, 1500),
        [](const std::vector<std::string>& scene) { return !DecalStrips(scene).empty(); }, recorded, run, 120,
        {}, std::chrono::milliseconds(150000));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_GE(found, 0) << run.Describe();
    const int first = Largest(DecalStrips(recorded[size_t(found)]));
    ASSERT_GE(first, 4) << JoinLines(recorded[size_t(found)]);
    int last = first;
    for (size_t i = size_t(found) + 1; i < recorded.size(); ++i)
        if (const int n = Largest(DecalStrips(recorded[i])); n > 0) last = n;
    EXPECT_GT(last, first) << "the trail's strip did not grow over the recorded scenes";
}

}  // namespace
}  // namespace zorva::test
