// The game audio manager in the running program, heard on SDL's disk driver (5.1). The demo's "DemoBell"
// entity at (4, 1, 3) starts its effect DEMO_BELL, an endless Sound node of group "SFX" over DEMOBELL.WAV
// (a 660 Hz chime of 0.25 s, then 0.75 s of silence): the effect gets its source from the audio manager in
// a spatial "SFX" pipeline, which pans it from the listener (the start camera at (2, 1.6, 4), looking down
// and away from +z, has the bell ahead on its right) and which the game data's 5.1 routing maps onto the
// speakers. Impacts of material 1 play DEMO_THUD, a one-shot Sound node of "SFX_PHYSIC", whose routing
// sends it to the rear speakers only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

enum Channel { kFrontLeft, kFrontRight, kCentre, kLowFrequency, kRearLeft, kRearRight };
constexpr int kRate = 48000;
constexpr char kBellStarted[] = "Entity DemoBell: effect DEMO_BELL started";

int Peak(const std::vector<int16_t>& samples, size_t from = 0, size_t to = SIZE_MAX) {
    int peak = 0;
    for (size_t i = from; i < std::min(to, samples.size()); ++i)
        peak = std::max(peak, std::abs(int(samples[i])));
    return peak;
}

// The power of the frequency `hertz` in the samples (Goertzel's recurrence).
double PowerAt(const std::vector<int16_t>& x, size_t from, size_t to, double hertz) {
    const double k = 2.0 * std::cos(2.0 * M_PI * hertz / kRate);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = from; i < std::min(to, x.size()); ++i) {
        const double s0 = double(x[i]) + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// Where the bell strikes on a channel: the first sample above the level after at least 0.2 s below it.
std::vector<size_t> Onsets(const std::vector<int16_t>& samples, int level) {
    std::vector<size_t> onsets;
    size_t quiet = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(int(samples[i])) < level) {
            ++quiet;
            continue;
        }
        if (quiet >= size_t(kRate / 5)) onsets.push_back(i);
        quiet = 0;
    }
    return onsets;
}

// The RMS of each channel in windows of 0.1 s, one line a window, for failure messages.
std::string Windows(const std::vector<std::vector<int16_t>>& channels) {
    std::string text = "\n";
    const size_t window = kRate / 10;
    for (size_t w = 0; !channels.empty() && (w + 1) * window <= channels[0].size(); ++w) {
        char line[128];
        int at = std::snprintf(line, sizeof line, "%5.1f", double(w) / 10.0);
        for (const std::vector<int16_t>& c : channels) {
            double sum = 0.0;
            for (size_t i = w * window; i < (w + 1) * window; ++i)
                sum += double(c[i]) * double(c[i]);
            at +=
                std::snprintf(line + at, sizeof line - size_t(at), " %6.0f", std::sqrt(sum / double(window)));
        }
        text += line;
        text += "\n";
    }
    return text;
}

// The median of the bell's strike peaks on a channel (0 without strikes).
int StrikePeak(const std::vector<int16_t>& samples) {
    std::vector<int> peaks;
    for (size_t onset : Onsets(samples, 1000))
        peaks.push_back(Peak(samples, onset, onset + size_t(kRate / 4)));
    if (peaks.empty()) return 0;
    std::sort(peaks.begin(), peaks.end());
    return peaks[peaks.size() / 2];
}

// The strongest frequency from 500 to 800 Hz in 1 Hz steps.
double StrongestTone(const std::vector<int16_t>& samples, size_t from, size_t to) {
    double best = 0.0, strongest = 0.0;
    for (double hertz = 500.0; hertz <= 800.0; hertz += 1.0) {
        const double power = PowerAt(samples, from, to, hertz);
        if (power > best) {
            best = power;
            strongest = hertz;
        }
    }
    return strongest;
}

// The demo chapter until 4 s after the bell starts: the start camera hears it for several strikes.
struct BellRun {
    GameRun run;
    std::vector<std::vector<int16_t>> channels;
};

BellRun RunBell(const std::string& manifest, bool buildBank = true, const std::string& until = kBellStarted,
                double seconds = 4.0) {
    BellRun result;
    GameFolder folder;
    if (buildBank && folder.BuildBank(manifest, "zorva.bnk") != 0) {
        ADD_FAILURE() << "the bank does not build";
        return result;
    }
    result.run = RunDemoChapterRecorded(folder, until, seconds);
    result.channels = RecordedChannels(folder);
    return result;
}

// The demo's 5.1 routing of "SFX": the pipeline's front inputs to the front speakers at 0 dB, its rear
// inputs to the rear speakers 5 dB down, into "ReverbSFX".
constexpr const char* kSfxSixChannels =
    R"({"name": "Mapping", "type": "FLOAT", "array": true, "values": [0, -200, -200, -200, -200, -200, -200, 0, -200, -200, -200, -200, -200, -200, -5, -200, -200, -200, -200, -200, -200, -5, -200, -200]}, {"name": "OutputName", "type": "STRING", "value": "ReverbSFX"})";

TEST(GameAudio, TheBellIsPannedRoutedAndPitchedAndTheThudPlaysOnTheRearSpeakers) {
    // Until the box has landed twice, a while after the bell started.
    const BellRun bell =
        RunBell(GameFolder::DemoBankManifest(), false, "id 4 plays 4658495800000005 on BoxG", 1.5);
    const GameRun& run = bell.run;
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_EQ(run.LogLines("Audio: routing for 6 channels").size(), 1u) << run.Describe();
    EXPECT_FALSE(run.LogHas("g_AudioManager not built")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    ASSERT_EQ(bell.channels.size(), 6u);
    const std::vector<int16_t>& right = bell.channels[kFrontRight];
    // Ahead on the listener's right: each strike sounds on the front right speaker, the front left carries
    // nothing of it. (The first strike is left out: on a slow start it can sound before the bell's placement
    // reaches its source, on every speaker.)
    const std::vector<size_t> strikes = Onsets(right, 1000);
    ASSERT_GE(strikes.size(), 3u) << Windows(bell.channels) << run.Describe();
    EXPECT_GT(Peak(right), 2000) << Windows(bell.channels);
    for (size_t i = 1; i < 3; ++i) {
        const size_t end = strikes[i] + size_t(kRate / 4);
        EXPECT_EQ(Peak(bell.channels[kFrontLeft], strikes[i], end), 0) << i << Windows(bell.channels);
    }
    EXPECT_EQ(Peak(bell.channels[kLowFrequency]), 0);
    // It strikes once a second of its sound, at its own pitch: whatever pitch the mixer plays it at, its
    // tone and its period change together, 660 Hz over a second.
    const size_t first = strikes[1];
    const size_t chime = first + size_t(kRate / 5);
    const double tone = StrongestTone(right, first, chime);
    EXPECT_NEAR(tone, 660.0, 33.0);
    EXPECT_NEAR(tone * double(strikes[2] - strikes[1]) / kRate, 660.0, 4.0);
    EXPECT_GT(PowerAt(right, first, chime, tone), 20.0 * PowerAt(right, first, chime, tone - 60.0));
    EXPECT_GT(PowerAt(right, first, chime, tone), 20.0 * PowerAt(right, first, chime, tone + 60.0));
    // Between strikes the bell is silent.
    EXPECT_LE(Peak(right, first + size_t(kRate * 0.35), strikes[2] - size_t(kRate / 20)), 2);

    // The box's impacts play the thud: both rear speakers alike, far above the bell's share there.
    EXPECT_FALSE(run.LogLines("Physics FX: kind 0 id ").empty()) << run.Describe();
    EXPECT_TRUE(run.LogHas("plays 4658495800000005 on BoxG")) << run.Describe();
    const int rearLeft = Peak(bell.channels[kRearLeft]);
    EXPECT_GT(rearLeft, 8000) << Windows(bell.channels) << run.Describe();
    EXPECT_NEAR(double(Peak(bell.channels[kRearRight])) / double(rearLeft), 1.0, 0.05);
}

// The routing's gains are the entry adapter's: the front right speaker's input at -6.0206 dB halves the bell
// there and leaves the rear right as it was.
TEST(GameAudio, TheSfxRoutingSetsTheBellsLevelPerSpeaker) {
    const std::string manifest = GameFolder::DemoBankManifest();
    const BellRun routed = RunBell(manifest);
    const BellRun lowered = RunBell(ReplaceOnce(
        manifest, kSfxSixChannels, ReplaceOnce(kSfxSixChannels, "-200, 0, -200", "-200, -6.0206, -200")));
    ASSERT_EQ(routed.channels.size(), 6u);
    ASSERT_EQ(lowered.channels.size(), 6u);
    const int full = StrikePeak(routed.channels[kFrontRight]);
    ASSERT_GT(full, 2000) << routed.run.Describe();
    EXPECT_NEAR(double(StrikePeak(lowered.channels[kFrontRight])) / double(full), 0.5, 0.002)
        << lowered.run.Describe();
}

// The master group's volume scales every sound below it: -6 dB on "MASTER" scales the bell by 10^(-6/20).
TEST(GameAudio, TheMasterGroupsVolumeScalesTheBell) {
    constexpr const char* kMasterVolume =
        R"({"name": "__Name", "type": "STRING", "value": "MASTER"}, {"name": "Group", "type": "SINT32", "value": 0}, {"name": "Parent", "type": "UINT64", "value": "0x0"}, {"name": "Volume", "type": "FLOAT", "value": 0.0})";
    const std::string manifest = GameFolder::DemoBankManifest();
    const BellRun full = RunBell(manifest);
    const BellRun lowered = RunBell(ReplaceOnce(
        manifest, kMasterVolume, ReplaceOnce(kMasterVolume, R"("value": 0.0})", R"("value": -6.0})")));
    ASSERT_EQ(full.channels.size(), 6u);
    ASSERT_EQ(lowered.channels.size(), 6u);
    const int peak = StrikePeak(full.channels[kFrontRight]);
    ASSERT_GT(peak, 2000) << full.run.Describe();
    EXPECT_NEAR(double(StrikePeak(lowered.channels[kFrontRight])) / double(peak), 0.5012, 0.002)
        << lowered.run.Describe();
}

}  // namespace
}  // namespace zorva::test
