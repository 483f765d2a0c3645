// The demo's world effects in the running game.
//
// The smoke volume "DemoSmoke" (class "WFMS", 2 x 2 x 2 m at (5, 0.5, 2), 8 x 8 x 8 cells) is fed by one
// constant source placed by the EffectorHelper "SmokeVent" and lit by the directional light "DemoSun";
// its behaviour "ASKP" runs the fresh grid ahead until its flow settles, and the demo sparks it links
// through its effect links take its medium and lighting: drawn through the smoke between them and the
// camera they fade. Two seconds in it says what alpha the records it was handed were left with.
//
// Made to replay (mode 1), the same volume takes its flow from a flow file its bank holds among its data
// blocks: the file's cells, no sources, and the flow the file's records decode to at its centre.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

struct ShadedSparks {
    bool found = false;
    unsigned long long records = 0;
    float alpha = -1.0f;
};

constexpr char kShaded[] = "Smoke DemoSmoke: ";

ShadedSparks Shaded(const GameRun& run) {
    ShadedSparks s;
    for (const std::string& line : run.LogLines(" particle records shaded, mean corner alpha ")) {
        const size_t at = line.find(kShaded);
        if (at == std::string::npos) continue;
        s.found =
            std::sscanf(line.c_str() + at + sizeof(kShaded) - 1,
                        "%llu particle records shaded, mean corner alpha %f", &s.records, &s.alpha) == 2;
    }
    return s;
}

GameRun RunSmokeDemo(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = " particle records shaded, mean corner alpha ";
    return folder.Run(options);
}

TEST(GameRunSmoke, TheDemoSmokeSettlesAndDimsTheSparksItCarries) {
    GameFolder folder;
    const GameRun run = RunSmokeDemo(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Smoke DemoSmoke: 8x8x8 cells, 1 sources, 0 holes, 0 occluders, 1 lights",
                                   "Smoke DemoSmoke: stable after "}))
        << run.Describe();
    const ShadedSparks smoky = Shaded(run);
    ASSERT_TRUE(smoky.found) << run.Describe();
    ASSERT_GT(smoky.records, 0u) << run.Describe();

    // The same sparks without the visibility test keep the alphas their curves gave them.
    GameFolder plain;
    std::string manifest =
        ReplaceOnce(GameFolder::DemoBankManifest(),
                    R"({"name": "ParticlesVisibilityDensityThreshold", "type": "FLOAT", "value": 0.001},)",
                    R"({"name": "ParticlesVisibilityDensityThreshold", "type": "FLOAT", "value": 0.001},
                       {"name": "ParticlesVisibilityTestEnabled", "type": "UINT8", "value": 0},)");
    ASSERT_EQ(plain.BuildBank(manifest, "zorva.bnk"), 0);
    const GameRun clear = RunSmokeDemo(plain);
    ASSERT_FALSE(clear.timedOut) << clear.Describe();
    const ShadedSparks bright = Shaded(clear);
    ASSERT_TRUE(bright.found) << clear.Describe();
    ASSERT_GT(bright.records, 0u) << clear.Describe();
    EXPECT_LT(smoky.alpha, bright.alpha * 0.9f) << run.Describe() << clear.Describe();
}

// A flow file of 6 x 4 x 5 cells, one block covering them all, each cell the 4-byte record (96, 80, 64, 8):
// direction (96, 80, 64) x 1/64 - 1 = (0.5, 0.25, 0), speed 8 x 0.25 + 0.5 = 2.5.
std::string UniformFlowFile() {
    std::string f;
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f.push_back(static_cast<char>(v >> (8 * i)));
    };
    const uint32_t cells = 6 * 4 * 5;
    put(6), put(4), put(5);
    put(0x3F000000), put(0x3E800000), put(0x3C800000);  // 0.5, 0.25, 1/64
    put(0), put(1), put(0), put(0), put(0), put(0);
    put(0), put(cells), put(0), put(0);
    for (uint32_t c = 0; c < cells; ++c)
        f += std::string("\x60\x50\x40\x08", 4);
    return f;
}

// The demo bank with DemoSmoke replaying a flow file its bank holds as a data block, its simulated
// branch's keys and source list left in its data.
std::string DemoBankWithReplayedSmoke(const std::string& flowPath) {
    std::string manifest = GameFolder::DemoBankManifest();
    manifest = ReplaceOnce(manifest,
                           R"({"name": "Type", "type": "SINT32", "value": 0}]},
                            {"name": "then", "type": "SmokeSimulated", "children": [)",
                           R"({"name": "Type", "type": "SINT32", "value": 1}]},
                            {"name": "then", "type": "SmokeSimulated", "children": [
                              {"name": "PrecalcFile", "type": "UINT64", "value": "0x464C4F5700000001"},)");
    // The file goes in just before the bank's trailer; entries are counted by their lines.
    const std::string trailer = "\n    {\"name\": \"Bank/VERSION\"";
    const size_t at = manifest.find(trailer);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no Bank/VERSION entry";
        return manifest;
    }
    int index = 0;
    for (size_t p = manifest.find("\n    {\"name\": \""); p < at;
         p = manifest.find("\n    {\"name\": \"", p + 1))
        ++index;
    manifest.insert(at, "\n    {\"name\": \"Data\\\\Build\\\\Fluids\\\\DEMOSMOKE.FLW\", \"file\": \"" +
                            flowPath + "\", \"codes\": [0, 0]},");
    // Listed among the bank's data blocks.
    const size_t group = manifest.find(R"({"name": "SubType", "type": "SINT32", "value": 1677},)");
    const size_t indices = manifest.find("]", manifest.find(R"("name": "FileIndices")", group));
    if (group == std::string::npos || indices == std::string::npos) {
        ADD_FAILURE() << "no data-block group in the file info";
        return manifest;
    }
    manifest.insert(indices, ", " + std::to_string(index));
    const size_t references = manifest.find("]", manifest.find(R"("name": "FileReferences")", indices));
    manifest.insert(references, R"(, "0x464C4F5700000001")");
    return manifest;
}

TEST(GameRunSmoke, AReplayedSmokeVolumeCarriesItsParticlesWithTheFlowFileOfItsBank) {
    GameFolder folder;
    const std::string flow = folder.Write("DEMOSMOKE.FLW", UniformFlowFile());
    ASSERT_EQ(folder.BuildBank(DemoBankWithReplayedSmoke(flow), "zorva.bnk"), 0);
    const GameRun run = RunSmokeDemo(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // The cells are the file's, and the source list of the simulated branch is not the volume's.
    EXPECT_TRUE(run.LogHas("Smoke DemoSmoke: 6x4x5 cells, 0 sources, 0 holes, 0 occluders, 1 lights"))
        << run.Describe();
    // The 2 m box carries the cells' flow (1.25, 0.625, 0) as (2.5, 1.25, 0) m/s.
    EXPECT_TRUE(run.LogHas(
        "Smoke DemoSmoke: replays flow file 464c4f5700000001, flow at its centre (2.500, 1.250, 0.000)"))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("Smoke DemoSmoke: stable after ")) << "a replayed flow does not settle";
    const ShadedSparks sparks = Shaded(run);
    ASSERT_TRUE(sparks.found) << run.Describe();
    EXPECT_GT(sparks.records, 0u) << run.Describe();
}

TEST(GameRunSmoke, ATruncatedFlowFileIsRefusedAndTheVolumeReplaysNothing) {
    GameFolder folder;
    std::string bytes = UniformFlowFile();
    bytes.resize(bytes.size() - 3);
    const std::string flow = folder.Write("DEMOSMOKE.FLW", bytes);
    ASSERT_EQ(folder.BuildBank(DemoBankWithReplayedSmoke(flow), "zorva.bnk"), 0);
    const GameRun run = RunSmokeDemo(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("flow file refused: block data beyond the end of the file")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Smoke DemoSmoke: its flow file (541 bytes) is refused")) << run.Describe();
    EXPECT_FALSE(run.LogHas("replays flow file")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
