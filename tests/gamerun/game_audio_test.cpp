// The game audio manager in the running program: the game data's routing for the output's channel count is
// chosen once when the data binds, and the demo's chime (a sound of group "SFX") reaches the output through
// the "SFX" pipeline as that routing maps it. SDL's disk driver records the 5.1 output.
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

// The demo's 5.1 routing of "SFX": the stereo pipeline's front inputs to the front speakers at 0 dB, its rear
// inputs to the rear speakers 5 dB down.
constexpr const char* kSfxSixChannels =
    R"({"name": "Name", "type": "STRING", "value": "SFX"}, {"name": "OutputChannelCount", "type": "SINT32", "value": 6}, {"name": "Mapping", "type": "FLOAT", "array": true, "values": [0, -200, -200, -200, -200, -200, )";

struct ChimeRun {
    int peak[6] =
        {};  // the device's order: front left, front right, centre, low frequency, rear left, rear right
    std::string log;
};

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
    EXPECT_EQ(run.LogLines("Audio: routing for 6 channels").size(), 1u) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Sound DEMOCHIM playing", "Sound DEMOCHIM ended"})) << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
    EXPECT_TRUE(run.LogLines("not built yet)").size() > 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("g_AudioManager not built")) << run.Describe();
    const std::string bytes = folder.Read("sound.raw");
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    for (size_t f = 0; f + 6 <= samples.size(); f += 6)
        for (int c = 0; c < 6; ++c)
            result.peak[c] = std::max(result.peak[c], std::abs(int(samples[f + size_t(c)])));
    result.log = run.Describe();
    return result;
}

// The routing's gains are the entry adapter's: the front left channel at -6.0206 dB halves the chime there
// and leaves the front right as it was; the centre and low-frequency channels, which the pipeline's own
// up-mix would feed, stay silent.
TEST(GameAudio, TheSfxRoutingSetsTheChimesLevelPerSpeaker) {
    const std::string manifest = GameFolder::DemoBankManifest();
    const ChimeRun routed = RunChime(manifest);
    const ChimeRun lowered = RunChime(
        ReplaceOnce(manifest, kSfxSixChannels, ReplaceOnce(kSfxSixChannels, "[0, -200,", "[-6.0206, -200,")));
    ASSERT_GT(routed.peak[0], 1000) << routed.log;
    EXPECT_EQ(routed.peak[2], 0) << routed.log;
    EXPECT_EQ(routed.peak[3], 0) << routed.log;
    EXPECT_NEAR(double(routed.peak[4]) / double(routed.peak[0]), 0.5623, 0.002) << routed.log;
    EXPECT_NEAR(double(lowered.peak[0]) / double(routed.peak[0]), 0.5, 0.002)
        << lowered.peak[0] << " of " << routed.peak[0] << "\n"
        << lowered.log;
    EXPECT_EQ(lowered.peak[1], routed.peak[1]) << lowered.log;
}

}  // namespace
}  // namespace zorva::test
