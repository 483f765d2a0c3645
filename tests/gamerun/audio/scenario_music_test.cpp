// The scenario music in the running program, heard on SDL's disk driver (5.1). The demo's "DemoMusic"
// entity (class "EMGR") starts its entry container MusicCalm, whose master stream loops MUSIC_A.WAV (a 440 Hz
// tone of 1 s) in the "MUSIC" pipeline, which the game data's routing sends to the front speakers. The link
// CalmToTense waits for the wide camera: once it is current the link stops MusicCalm with a fade of 0.5 s
// and plays MusicTense, whose stream loops MUSIC_B.WAV (660 Hz) and fades in over 0.5 s. The runs end on
// lines of the log, never after a time on the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr int kMusicRate = 48000;
constexpr size_t kFrontLeft = 0;
constexpr size_t kMusicWindow = kMusicRate / 10;
constexpr char kWideCamera[] = "Camera CamWide current";
constexpr char kTensePlays[] = "Music DemoMusic: container MusicTense plays";

// The amplitude of the frequency `hertz` in the samples (Goertzel's recurrence, scaled so that a sine of
// amplitude A over whole periods gives A).
double ToneLevel(const std::vector<int16_t>& x, size_t from, size_t to, double hertz) {
    to = std::min(to, x.size());
    if (to <= from) return 0.0;
    const double k = 2.0 * std::cos(2.0 * M_PI * hertz / kMusicRate);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = from; i < to; ++i) {
        const double s0 = double(x[i]) + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / double(to - from);
}

// Each 0.1 s window's 440 and 660 Hz levels, for failure messages.
std::string ToneWindows(const std::vector<int16_t>& x) {
    std::string text = "\n";
    for (size_t w = 0; (w + 1) * kMusicWindow <= x.size(); ++w) {
        char line[96];
        std::snprintf(line, sizeof line, "%5.1f %7.0f %7.0f\n", double(w) / 10.0,
                      ToneLevel(x, w * kMusicWindow, (w + 1) * kMusicWindow, 440.0),
                      ToneLevel(x, w * kMusicWindow, (w + 1) * kMusicWindow, 660.0));
        text += line;
    }
    return text;
}

TEST(ScenarioMusic, TheCalmToneGivesWayToTheTenseOneWhenTheWideCameraIsCurrent) {
    GameFolder folder;
    const GameRun run = RunDemoChapterRecorded(folder, kTensePlays, 3.0);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // The entry plays once at the start, and the link moves the music once.
    EXPECT_EQ(run.LogLines("Music DemoMusic: container MusicCalm plays").size(), 1u) << run.Describe();
    EXPECT_EQ(run.LogLines(kTensePlays).size(), 1u) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Music DemoMusic: container MusicCalm plays", kWideCamera,
                                   "Music DemoMusic: container MusicCalm stops", kTensePlays}))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("stands in for CAudioMusic")) << run.Describe();

    const std::vector<std::vector<int16_t>> channels = RecordedChannels(folder);
    ASSERT_EQ(channels.size(), 6u);
    const std::vector<int16_t>& left = channels[kFrontLeft];
    // The first window in which the tense tone sounds: the link fired there.
    size_t change = SIZE_MAX;
    for (size_t w = 0; (w + 1) * kMusicWindow <= left.size(); ++w)
        if (ToneLevel(left, w * kMusicWindow, (w + 1) * kMusicWindow, 660.0) > 200.0) {
            change = w * kMusicWindow;
            break;
        }
    ASSERT_NE(change, SIZE_MAX) << ToneWindows(left) << run.Describe();
    // The calm tone has sounded for more than a second by then, the tense one not at all.
    ASSERT_GT(change, size_t(kMusicRate * 1.2)) << ToneWindows(left);
    const size_t before = change - size_t(kMusicRate * 1.1), beforeEnd = change - size_t(kMusicRate / 10);
    const double calm = ToneLevel(left, before, beforeEnd, 440.0);
    EXPECT_GT(calm, 1000.0) << ToneWindows(left);
    EXPECT_LT(ToneLevel(left, before, beforeEnd, 660.0), 0.01 * calm) << ToneWindows(left);
    // The calm tone's level holds over that second (it loops without a gap).
    for (size_t from = before; from + kMusicWindow <= beforeEnd; from += kMusicWindow)
        EXPECT_NEAR(ToneLevel(left, from, from + kMusicWindow, 440.0) / calm, 1.0, 0.02)
            << from << ToneWindows(left);
    // From 1.5 s after the change the tense tone alone sounds, at the calm tone's level (same amplitude,
    // same group, same routing).
    const size_t after = change + size_t(kMusicRate * 1.5), afterEnd = after + size_t(kMusicRate);
    ASSERT_LE(afterEnd, left.size()) << ToneWindows(left);
    const double tense = ToneLevel(left, after, afterEnd, 660.0);
    EXPECT_NEAR(tense / calm, 1.0, 0.05) << ToneWindows(left);
    EXPECT_LT(ToneLevel(left, after, afterEnd, 440.0), 0.01 * tense) << ToneWindows(left);
    // The fades of 0.5 s: half a second after the change the calm tone is gone, and the tense one, which was
    // rising through the first window, is at full level by then.
    const size_t settled = change + size_t(kMusicRate * 0.7);
    EXPECT_LT(ToneLevel(left, settled, settled + kMusicWindow, 440.0), 0.02 * calm) << ToneWindows(left);
    EXPECT_LT(ToneLevel(left, change, change + kMusicWindow, 660.0), 0.9 * tense) << ToneWindows(left);
    EXPECT_NEAR(ToneLevel(left, settled, settled + kMusicWindow, 660.0) / tense, 1.0, 0.05)
        << ToneWindows(left);
}

}  // namespace
}  // namespace zorva::test
