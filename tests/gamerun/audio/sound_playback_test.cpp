// Sounds in the running program, recorded by SDL's disk driver: the device runs at the rate and layout the
// log gives, and a sound whose entry is cut short plays only the frames its entry holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "tools/content/data/wav_writer.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace {

TEST(SoundPlayback, TheDeviceRunsAtTheRateAndLayoutTheLogGives) {
    GameFolder folder;
    // The real clock: what the sound device records is what the mixer played in real time.
    UseGameClock(folder, GameClock::kReal);
    folder.SetIni("Video", "MaxFPS", "2");
    RunOptions options;
    options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", (folder / "sound.raw").string()}};
    options.audioSpec = folder / "audio_spec.txt";
    GameRun run = folder.Run(options);
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("oxAudio: output on disk, 6 channels (mask 0x3F), 48000 Hz")) << run.Describe();
    const std::string spec = folder.Read("audio_spec.txt");
    int rate = 0, channels = 0;
    ASSERT_EQ(std::sscanf(spec.c_str(), "freq %d channels %d", &rate, &channels), 2) << spec;
    EXPECT_EQ(rate, 48000) << spec;
    EXPECT_EQ(channels, 6) << spec;
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
    EXPECT_TRUE(run.LogHas("oxAudio: terminated, 0 heap bytes in 0 blocks still used")) << run.Describe();
}

// The bell's entry holds its WAVE file cut to half its length, the next entry's bytes after it: the sound
// plays the frames its entry holds, with one line naming the sound and the two sizes, so the looping bell
// strikes every half second.
TEST(SoundPlayback, AHalfCutBellPlaysTheFramesOfItsEntryOnly) {
    JsonValue json;
    WaveSpec spec;
    std::string error;
    ASSERT_TRUE(ParseJson(ReadFile((Build().sourceDir / "content/banks/zorva/DEMOBELL.json").string()), &json,
                          &error))
        << error;
    ASSERT_TRUE(WaveSpecFromJson(json, &spec, &error)) << error;
    std::vector<uint8_t> wave = WriteWave(spec);
    ASSERT_EQ(wave.size(), 44u + 22050u * 2u);
    wave.resize(wave.size() / 2);
    GameFolder folder;
    const std::string path = folder.Write("HALFBELL.WAV", std::string(wave.begin(), wave.end()));
    ASSERT_EQ(folder.BuildBank(ReplaceOnce(WithoutDemoMusic(GameFolder::DemoBankManifest()),
                                           R"("wave": "DEMOBELL.json")", R"("file": ")" + path + R"(")"),
                               "zorva.bnk"),
              0);
    GameRun run = RunDemoChapterRecorded(folder, "Entity DemoBell: effect DEMO_BELL started", 3.0);
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(
        run.LogHas("Sound DEMO_BELL: its header claims 44144 bytes, its entry holds 22072; the 22072 there "
                   "are played"))
        << run.Describe();
    // The front right speaker carries the bell: its strikes come every 11014 frames of 22050 Hz.
    const std::vector<int16_t> right = RecordedChannels(folder)[1];
    std::vector<size_t> strikes;
    size_t quiet = 0;
    for (size_t i = 0; i < right.size(); ++i) {
        if (std::abs(int(right[i])) < 300) {
            ++quiet;
            continue;
        }
        if (quiet >= 48000 / 5) strikes.push_back(i);
        quiet = 0;
    }
    ASSERT_GE(strikes.size(), 4u) << run.Describe();
    // Against a whole bell's strikes in the same run at the same pitch: 11014 of its 22050 frames.
    const double half = double(strikes[3] - strikes[2]);
    EXPECT_GT(half / 48000.0, 0.45);
    EXPECT_LT(half / 48000.0, 0.55);
}

// A driver SDL does not have: the log says which one failed and why before the output falls back to none.
TEST(SoundPlayback, ABogusAudioDriverIsNamedWithItsReason) {
    GameFolder folder;
    RunOptions options;
    options.env = {{"SDL_AUDIODRIVER", "bogus"}};
    GameRun run = folder.Run(options);
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"oxAudio: no output device: audio driver \"bogus\" (SDL_AUDIODRIVER) failed: "
                           "Audio target 'bogus' not available",
                           "oxAudio: output on none"}))
        << run.Describe();
    EXPECT_EQ(run.LogLines("no output device").size(), 1u) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
