// The main bank's audio records in the running program: its 18 controllers load, resolve their parents and
// join the manager's list when the bank activates, and the chime (group "SFX", whose parent is "MASTER")
// plays at the gain of its controller chain. SDL's disk driver records the output; lowering MASTER by 6 dB
// scales the chime's peak by 10^(-6/20).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr const char* kMasterVolume =
    R"({"name": "__Name", "type": "STRING", "value": "MASTER"}, {"name": "Group", "type": "SINT32", "value": 0}, {"name": "Parent", "type": "UINT64", "value": "0x0"}, {"name": "Volume", "type": "FLOAT", "value": 0.0})";

struct ChimeRun {
    int peak = 0;
    std::string log;
};

// The demo run with the main bank built from the manifest; the front left channel's peak.
ChimeRun RunChime(const std::string& manifest) {
    ChimeRun result;
    GameFolder folder;
    if (folder.BuildBank(manifest, "zorva.bnk") != 0) {
        ADD_FAILURE() << "the bank does not build";
        return result;
    }
    folder.SetIni("Video", "MaxFPS", "2");
    RunOptions options;
    options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", (folder / "sound.raw").string()}};
    GameRun run = folder.Run(options);
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_EQ(run.LogLines("Audio records of zorva.bnk: 18 controllers, 1 mix preset, 1 reverb preset, 1 "
                           "fire preset")
                  .size(),
              1u)
        << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Sound DEMOCHIM playing", "Sound DEMOCHIM ended"})) << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
    const std::string bytes = folder.Read("sound.raw");
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    for (size_t f = 0; f + 6 <= samples.size(); f += 6)
        result.peak = std::max(result.peak, std::abs(int(samples[f])));
    result.log = run.Describe();
    return result;
}

TEST(AudioRecords, TheMasterControllersVolumeScalesTheChimesPeak) {
    const std::string manifest = GameFolder::DemoBankManifest();
    const ChimeRun full = RunChime(manifest);
    const ChimeRun lowered = RunChime(ReplaceOnce(
        manifest, kMasterVolume, ReplaceOnce(kMasterVolume, R"("value": 0.0})", R"("value": -6.0})")));
    ASSERT_GT(full.peak, 1000) << full.log;
    EXPECT_NEAR(double(lowered.peak) / double(full.peak), 0.5012, 0.002)
        << lowered.peak << " of " << full.peak << "\n"
        << lowered.log;
}

}  // namespace
}  // namespace zorva::test
