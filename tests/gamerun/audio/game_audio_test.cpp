// The game audio manager in the running program, heard on SDL's disk driver (5.1). The demo's "DemoBell"
// entity at (4, 1, 3) starts its effect DEMO_BELL, an endless Sound node of group "SFX" over DEMOBELL.WAV
// (a 660 Hz chime of 0.25 s, then 0.75 s of silence): the effect gets its source from the audio manager in
// a spatial "SFX" pipeline, which pans it from the listener (the start camera at (2, 1.6, 4), looking down
// and away from +z, has the bell ahead on its right) and which the game data's 5.1 routing maps onto the
// speakers through the reverb unit "ReverbSFX". Impacts of material 1 play DEMO_THUD, a one-shot Sound node
// of "SFX_PHYSIC", whose routing sends it to the rear speakers only. The runs end on lines of the log, which
// come at fixed frames of the 20 frames a second the demo runs at, never after a time on the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

enum Channel { kFrontLeft, kFrontRight, kCentre, kLowFrequency, kRearLeft, kRearRight };
constexpr int kRate = 48000;
// The wide camera becomes current in frame 130, 6.5 s into the chapter; a trigger on it sets the room.
constexpr char kWideCamera[] = "Camera CamWide current";
constexpr char kDemoRoom[] = "Audio: reverb preset DemoRoom on ReverbSFX";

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

// The demo chapter until the wide camera becomes current: the start camera hears the bell for several
// strikes.
struct BellRun {
    GameRun run;
    std::vector<std::vector<int16_t>> channels;
};

// The scenario music, which also plays on the front speakers, stays silent.
BellRun RunBell(const std::string& manifest) {
    BellRun result;
    GameFolder folder;
    if (folder.BuildBank(WithoutDemoMusic(manifest), "zorva.bnk") != 0) {
        ADD_FAILURE() << "the bank does not build";
        return result;
    }
    result.run = RunDemoChapterRecorded(folder, kWideCamera, 0.0);
    result.channels = RecordedChannels(folder);
    return result;
}

// The bell of the demo's own bank: one run (with its recording) that the tests hearing the bell as the
// demo has it share, instead of one run each.
BellRun DemoBell() {
    const SharedRun& shared = SharedGameRun(
        "game-audio-demo-bell",
        [](GameFolder& folder) {
            EXPECT_EQ(folder.BuildBank(WithoutDemoMusic(GameFolder::DemoBankManifest()), "zorva.bnk"), 0);
        },
        [](GameFolder& folder) { return RunDemoChapterRecorded(folder, kWideCamera, 0.0); }, {"sound.raw"});
    BellRun result;
    result.run = shared.run;
    result.channels = RecordedChannels(shared.files / "sound.raw");
    return result;
}

// The demo's 5.1 routing of "SFX": the pipeline's front inputs to the front speakers at 0 dB, its rear
// inputs to the rear speakers 5 dB down, into "ReverbSFX".
constexpr const char* kSfxSixChannels =
    R"({"name": "Mapping", "type": "FLOAT", "array": true, "values": [0, -200, -200, -200, -200, -200, -200, 0, -200, -200, -200, -200, -200, -200, -5, -200, -200, -200, -200, -200, -200, -5, -200, -200]}, {"name": "OutputName", "type": "STRING", "value": "ReverbSFX"})";

TEST(GameAudio, TheBellIsPannedRoutedAndPitchedAndTheThudPlaysOnTheRearSpeakers) {
    // Until the wide camera takes over, long after the box has landed twice.
    const BellRun bell = DemoBell();
    const GameRun& run = bell.run;
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_EQ(run.LogLines("Audio: routing for 6 channels").size(), 1u) << run.Describe();
    EXPECT_FALSE(run.LogHas("g_AudioManager not built")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    ASSERT_EQ(bell.channels.size(), 6u);
    const std::vector<int16_t>& right = bell.channels[kFrontRight];
    // Ahead on the listener's right: each strike, the first included, sounds on the front right speaker and
    // the front left carries nothing of it (the sound starts once both the bell and the listener are placed).
    const std::vector<size_t> strikes = Onsets(right, 1000);
    ASSERT_GE(strikes.size(), 3u) << Windows(bell.channels) << run.Describe();
    const int firstPeak = Peak(right, strikes[0], strikes[0] + size_t(kRate / 4));
    EXPECT_GT(firstPeak, 2000) << Windows(bell.channels);
    for (size_t i = 0; i < 3; ++i) {
        const size_t end = strikes[i] + size_t(kRate / 4);
        EXPECT_EQ(Peak(bell.channels[kFrontLeft], strikes[i], end), 0) << i << Windows(bell.channels);
        EXPECT_NEAR(double(Peak(right, strikes[i], end)) / double(firstPeak), 1.0, 0.01) << i;
    }
    EXPECT_EQ(Peak(bell.channels[kLowFrequency]), 0);
    // It strikes once a second, at its own pitch: the 22050 Hz chime played at 48 kHz keeps its 660 Hz and
    // its second, from the first strike on.
    for (size_t i = 0; i < 2; ++i) {
        const size_t chime = strikes[i] + size_t(kRate / 5);
        const double tone = StrongestTone(right, strikes[i], chime);
        EXPECT_NEAR(tone, 660.0, 2.0) << i;
        EXPECT_NEAR(double(strikes[i + 1] - strikes[i]) / kRate, 1.0, 0.002) << i;
        EXPECT_GT(PowerAt(right, strikes[i], chime, tone),
                  20.0 * PowerAt(right, strikes[i], chime, tone - 60.0));
        EXPECT_GT(PowerAt(right, strikes[i], chime, tone),
                  20.0 * PowerAt(right, strikes[i], chime, tone + 60.0));
    }
    // Between strikes the bell is silent.
    EXPECT_LE(Peak(right, strikes[1] + size_t(kRate * 0.35), strikes[2] - size_t(kRate / 20)), 2);

    // The box's impacts play the thud: both rear speakers alike, far above the bell's share there. The bell,
    // right of the listener, also reaches the rear right (never the rear left), as a scaled copy of its front
    // right; where a strike and an impact meet they add up, so the bell's share is taken out before the two
    // rear speakers are compared. Its scale comes from the samples the thud leaves silent.
    EXPECT_FALSE(run.LogLines("Physics FX: kind 0 id ").empty()) << run.Describe();
    EXPECT_TRUE(run.LogHas("plays 4658495800000005 on BoxG")) << run.Describe();
    const std::vector<int16_t>& rearLeft = bell.channels[kRearLeft];
    const std::vector<int16_t>& rearRight = bell.channels[kRearRight];
    double product = 0.0, power = 0.0;
    for (size_t i = 0; i < right.size(); ++i) {
        if (rearLeft[i] != 0 || std::abs(int(right[i])) < 100) continue;
        product += double(right[i]) * double(rearRight[i]);
        power += double(right[i]) * double(right[i]);
    }
    ASSERT_GT(power, 0.0);
    const double bellShare = product / power;
    EXPECT_GT(bellShare, 0.1);
    EXPECT_LT(bellShare, 1.0);
    double thudRight = 0.0;
    for (size_t i = 0; i < right.size(); ++i)
        thudRight = std::max(thudRight, std::fabs(double(rearRight[i]) - bellShare * double(right[i])));
    const int thudLeft = Peak(rearLeft);
    EXPECT_GT(thudLeft, 8000) << Windows(bell.channels) << run.Describe();
    EXPECT_NEAR(thudRight / double(thudLeft), 1.0, 0.01) << bellShare << Windows(bell.channels);
}

// A record's four floats of `field` after the record named `name` in the demo bank's manifest.
std::array<double, 4> RecordFloats(const std::string& name, const char* field) {
    static const std::string manifest =
        ReadFile((Build().sourceDir / "content" / "banks" / "zorva" / "zorva.json").string());
    std::array<double, 4> v{};
    const size_t record = manifest.find(R"("value": ")" + name + "\"");
    const size_t at = manifest.find(std::string(R"({"name": ")") + field + R"(", "type": "FLOAT")", record);
    if (record == std::string::npos || at == std::string::npos) {
        ADD_FAILURE() << name << " has no " << field;
        return v;
    }
    const char* p = manifest.c_str() + manifest.find('[', at) + 1;
    for (double& d : v) {
        char* end = nullptr;
        d = std::strtod(p, &end);
        p = end + 1;
    }
    return v;
}

struct SpeakerGains {
    double frontLeft, frontRight, centre;
};

// What the bell gives the front speakers through a camera, from the demo's records: the listener takes the
// camera's place, front (the rotation's z row) and up (its y row), its right is front x up; the bell's
// direction in that frame pans onto the five speakers by the spatializer's law.
SpeakerGains ExpectedGains(const std::string& camera) {
    const auto q = RecordFloats(camera, "Rot"), at = RecordFloats(camera, "Pos");
    const auto bell = RecordFloats("DemoBell", "Pos");
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double front[3] = {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)};
    const double up[3] = {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)};
    const double right[3] = {front[1] * up[2] - front[2] * up[1], front[2] * up[0] - front[0] * up[2],
                             front[0] * up[1] - front[1] * up[0]};
    const double d[3] = {bell[0] - at[0], bell[1] - at[1], bell[2] - at[2]};
    auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    double n[3] = {dot(d, right), dot(d, up), dot(d, front)};
    const double length = std::sqrt(dot(n, n));
    for (double& c : n)
        c /= length;
    const double spread = 1.0 - std::fabs(n[1]);
    auto gain = [&](double sx, double sz) {
        return std::max(0.0, (sx * n[0] + sz * n[2] - 1.0) * spread + 1.0);
    };
    return {gain(-0.707, 0.707), gain(0.707, 0.707), gain(0.0, 1.0)};
}

double Rms(const std::vector<int16_t>& samples, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double(samples[i]) * double(samples[i]);
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// With the sector's cinematic kept idle the wide camera stays current after the start camera (in the demo as
// it is, the cinematic's camera takes the view 5 frames later and hears the bell behind it). The listener
// follows the camera: the bell's levels on the front speakers are those its direction gives from each
// camera's record. (Seen from either camera the bell is right of the view, about 81 and 22 degrees: its
// louder front channel stays the right one, and the left one, silent at the start, takes half its level.)
// The trigger on the wide camera puts DemoRoom on "ReverbSFX": the silent gaps between strikes fill with the
// room's tail on the centre channel, which carries the bell in both views.
TEST(GameAudio, TheBellPansWithTheWideCameraAndDemoRoomFillsTheGapsOnTheCentre) {
    const SpeakerGains start = ExpectedGains("CamStart"), wide = ExpectedGains("CamWide");
    ASSERT_EQ(start.frontLeft, 0.0);
    ASSERT_GT(wide.frontLeft, 0.4);
    GameFolder folder;
    ASSERT_TRUE(KeepSectorCinematicIdle(folder));
    // The music, and the wind ambience the trigger forces on, would fill the front speakers the strikes are
    // compared on: this run leaves both out.
    ASSERT_EQ(folder.BuildBank(ReplaceOnce(WithoutDemoMusic(GameFolder::DemoBankManifest()),
                                           R"("values": ["0x414D424900000220"])", R"("values": [])"),
                               "zorva.bnk"),
              0);
    // The wide camera gives way to the rail camera for 14 frames, then is current again until the cart's
    // path next reaches its second key, about 4 s of the game later. The real clock: the recording is what
    // the mixer played in real time, strike by strike against the cameras.
    SetFixedRateDemo(folder, GameClock::kReal);
    RunOptions options;
    options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", (folder / "sound.raw").string()}};
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalWhen = [&folder] {
        const std::string log = ReadFile((folder / "Zorva.log").string());
        const size_t rail = log.find("Camera CamRail current");
        const size_t wideAgain = rail == std::string::npos ? rail : log.find(kWideCamera, rail);
        return wideAgain != std::string::npos &&
               log.find("Path DemoLoop: key 1", wideAgain) != std::string::npos;
    };
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_TRUE(run.LogHasInOrder(
        {kWideCamera, kDemoRoom, "Camera CamRail current", kWideCamera, "Path DemoLoop: key 1"}))
        << run.Describe();
    const std::vector<std::vector<int16_t>> channels = RecordedChannels(folder);
    ASSERT_EQ(channels.size(), 6u);
    const std::vector<int16_t>& right = channels[kFrontRight];
    const std::vector<int16_t>& centre = channels[kCentre];
    const std::vector<size_t> strikes = Onsets(right, 1000);
    const size_t strike = size_t(kRate / 4);
    // Each whole strike is heard through the start camera or, once the blend is over, the wide one.
    std::vector<size_t> throughStart, throughWide;
    for (size_t onset : strikes) {
        if (onset + size_t(kRate * 0.6) > right.size()) break;
        const double r = Peak(right, onset, onset + strike);
        const double left = Peak(channels[kFrontLeft], onset, onset + strike) / r;
        const double middle = Peak(centre, onset, onset + strike) / r;
        if (left == 0.0 && std::fabs(middle - start.centre / start.frontRight) < 0.02)
            throughStart.push_back(onset);
        else if (std::fabs(left - wide.frontLeft / wide.frontRight) < 0.02 &&
                 std::fabs(middle - wide.centre / wide.frontRight) < 0.02)
            throughWide.push_back(onset);
    }
    ASSERT_GE(throughStart.size(), 3u) << Windows(channels) << run.Describe();
    ASSERT_GE(throughWide.size(), 2u) << Windows(channels) << run.Describe();
    EXPECT_EQ(throughStart[0], strikes[0]) << "the first strike already from its place";
    EXPECT_LT(throughStart.back(), throughWide.front());
    // Before DemoRoom the gaps between strikes are silent on the centre; from the room's first strike on
    // they ring (RMS over 0.3 to 0.6 s after the strike). The room comes with the wide camera, but while the
    // game waits for the sector it loads then, the start camera's view may hold for a few more strikes.
    auto silent = [&](size_t onset, size_t next) {
        return Peak(centre, onset + size_t(kRate * 0.3), next - size_t(kRate / 20)) <= 2;
    };
    auto rings = [&](size_t onset) {
        return Rms(centre, onset + size_t(kRate * 0.3), onset + size_t(kRate * 0.6)) >= 30.0;
    };
    // The gap in which the room arrives may ring only faintly, with only the end of that strike in it.
    size_t silentGaps = 0;
    bool rang = false;
    for (size_t i = 0; i + 1 < throughStart.size(); ++i) {
        const bool quiet = silent(throughStart[i], throughStart[i + 1]);
        EXPECT_FALSE(quiet && rang) << i << ": silent after the room rang" << Windows(channels);
        if (rang) {
            EXPECT_TRUE(rings(throughStart[i])) << i << Windows(channels);
        }
        rang = rang || !quiet;
        silentGaps += quiet ? 1 : 0;
    }
    EXPECT_GE(silentGaps, 2u) << Windows(channels);
    for (size_t onset : throughWide)
        EXPECT_TRUE(rings(onset)) << onset << Windows(channels);
}

// The routing's gains are the entry adapter's: the front right speaker's input at -6.0206 dB halves the bell
// there and leaves the rear right as it was.
TEST(GameAudio, TheSfxRoutingSetsTheBellsLevelPerSpeaker) {
    const std::string manifest = GameFolder::DemoBankManifest();
    const BellRun routed = DemoBell();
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
    const BellRun full = DemoBell();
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
