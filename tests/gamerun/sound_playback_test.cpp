// A sound in the running program: the main bank's "DEMOCHIM" chime, a mono 22050 Hz PCM WAVE written by the
// content tool, plays once through the stand-in pipeline (a source under a stereo buffer and a channel
// adapter to 5.1) and SDL's disk driver records what the output played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(SoundPlayback, TheMainBanksChimePlaysOnceThroughTheOutput) {
    GameFolder folder;
    // The demo quits a few frames after its main bank has loaded: slow frames leave the 0.6 s chime time to
    // end before then.
    folder.SetIni("Video", "MaxFPS", "2");
    const std::filesystem::path sound = folder / "sound.raw";
    RunOptions options;
    options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", sound.string()}};
    GameRun run = folder.Run(options);
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Sound DEMOCHIM playing: PCM, 1 ch, 22050 Hz, 13230 frames", "Sound DEMOCHIM ended"}))
        << run.Describe();
    EXPECT_EQ(run.LogLines("Sound DEMOCHIM playing").size(), 1u) << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
    EXPECT_TRUE(run.LogHas("oxAudio: terminated, 0 heap bytes in 0 blocks still used")) << run.Describe();

    // 5.1 in the device order: front left, front right, centre, low frequency, back left, back right.
    const std::string bytes = folder.Read("sound.raw");
    ASSERT_EQ(bytes.size() % 12, 0u);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    int peak[6] = {};
    int worstRear = 0;
    for (size_t f = 0; f + 6 <= samples.size(); f += 6) {
        for (int c = 0; c < 6; ++c)
            peak[c] = std::max(peak[c], std::abs(int(samples[f + size_t(c)])));
        for (int c = 0; c < 2; ++c) {
            const double rear = 0.5623413 * double(samples[f + size_t(c)]);
            worstRear =
                std::max(worstRear, int(std::ceil(std::fabs(rear - double(samples[f + 4 + size_t(c)])))));
        }
    }
    EXPECT_GT(peak[0], 1000);
    EXPECT_GT(peak[1], 1000);
    EXPECT_EQ(peak[2], 0);
    EXPECT_EQ(peak[3], 0);
    EXPECT_GT(peak[4], 500);
    EXPECT_LE(worstRear, 1);
}

}  // namespace
}  // namespace zorva::test
