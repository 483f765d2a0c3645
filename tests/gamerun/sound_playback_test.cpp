// A sound in the running program: the main bank's "DEMOCHIM" chime, a mono 22050 Hz PCM WAVE written by the
// content tool, plays once through the stand-in pipeline (a source under a stereo buffer and a channel
// adapter to 5.1) and SDL's disk driver records what the output played. The chime's tones are 880, 1320 and
// 1760 Hz: played at the right pitch on a device that runs at the rate the log gives, its strongest tone is
// 880 Hz at the device's rate, and it lasts its 0.6 s there.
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

// The power of the frequency `hertz` in the samples at `rate` (Goertzel's recurrence).
double PowerAt(const std::vector<double>& x, double hertz, double rate) {
    const double k = 2.0 * std::cos(2.0 * M_PI * hertz / rate);
    double s1 = 0.0, s2 = 0.0;
    for (double v : x) {
        const double s0 = v + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

TEST(SoundPlayback, TheMainBanksChimePlaysOnceThroughTheOutput) {
    GameFolder folder;
    // The demo quits a few frames after its main bank has loaded: slow frames leave the 0.6 s chime time to
    // end before then.
    folder.SetIni("Video", "MaxFPS", "2");
    const std::filesystem::path sound = folder / "sound.raw";
    RunOptions options;
    options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", sound.string()}};
    options.audioSpec = folder / "audio_spec.txt";
    GameRun run = folder.Run(options);
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    // The device SDL opened runs at the rate the log gives.
    EXPECT_TRUE(run.LogHas("oxAudio: output on disk, 6 channels (mask 0x3F), 48000 Hz")) << run.Describe();
    const std::string spec = folder.Read("audio_spec.txt");
    int rate = 0, channels = 0;
    ASSERT_EQ(std::sscanf(spec.c_str(), "freq %d channels %d", &rate, &channels), 2) << spec;
    EXPECT_EQ(rate, 48000) << spec;
    EXPECT_EQ(channels, 6) << spec;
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

    // Pitch and length at the device's rate: the front left channel from the chime's first sample to its
    // last.
    size_t first = samples.size(), last = 0;
    for (size_t f = 0; f + 6 <= samples.size(); f += 6)
        if (samples[f] != 0) {
            first = std::min(first, f / 6);
            last = f / 6;
        }
    ASSERT_LT(first, last);
    std::vector<double> chime;
    for (size_t f = first; f <= last; ++f)
        chime.push_back(samples[f * 6]);
    EXPECT_NEAR(double(chime.size()) / rate, 13230.0 / 22050.0, 0.01) << chime.size() << " frames";
    double strongest = 0.0, best = 0.0;
    for (double hertz = 100.0; hertz <= 5000.0; hertz += 2.0) {
        const double power = PowerAt(chime, hertz, rate);
        if (power > best) {
            best = power;
            strongest = hertz;
        }
    }
    EXPECT_NEAR(strongest, 880.0, 4.0);
    // The second tone stands out too, in its place (the chime's overtone, not a resampling image).
    EXPECT_GT(PowerAt(chime, 1320.0, rate), 20.0 * PowerAt(chime, 1100.0, rate));
}

// The chime's entry holds its WAVE file cut to half its length, the next entry's bytes after it: the sound
// plays the frames its entry holds, with one line naming the entry and the two sizes.
TEST(SoundPlayback, AHalfCutChimePlaysTheFramesOfItsEntryOnly) {
    JsonValue json;
    WaveSpec spec;
    std::string error;
    ASSERT_TRUE(ParseJson(ReadFile((Build().sourceDir / "content/banks/zorva/DEMOCHIM.json").string()), &json,
                          &error))
        << error;
    ASSERT_TRUE(WaveSpecFromJson(json, &spec, &error)) << error;
    std::vector<uint8_t> wave = WriteWave(spec);
    ASSERT_EQ(wave.size(), 44u + 13230u * 2u);
    wave.resize(wave.size() / 2);
    GameFolder folder;
    const std::string path = folder.Write("HALFCHIM.WAV", std::string(wave.begin(), wave.end()));
    ASSERT_EQ(folder.BuildBank(ReplaceOnce(GameFolder::DemoBankManifest(), R"("wave": "DEMOCHIM.json")",
                                           R"("file": ")" + path + R"(")"),
                               "zorva.bnk"),
              0);
    folder.SetIni("Video", "MaxFPS", "2");
    RunOptions options;
    options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", (folder / "sound.raw").string()}};
    GameRun run = folder.Run(options);
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_EQ(run.LogLines("Sound DEMOCHIM: its header claims").size(), 1u) << run.Describe();
    EXPECT_TRUE(
        run.LogHas("Sound DEMOCHIM: its header claims 26504 bytes, its entry holds 13252; the 13252 there "
                   "are played"))
        << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Sound DEMOCHIM playing: PCM, 1 ch, 22050 Hz, 6604 frames", "Sound DEMOCHIM ended"}))
        << run.Describe();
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
