// The Playground's music zone, heard: from the start the hero turns left and walks east (the east walk's
// route) through the square 4.5 m on (4 m across) (PgMusicZone, the entry of content/layout/demo_layout.json
// whose "station" says "walk": "music") at 30 frames a second on the real clock, with SDL's disk driver
// taking what the mixer plays. The Playground's own music (PgMusic, a copy of the demo's player) plays its
// calm container, MUSIC_A.WAV's 440 Hz; while he is in the square the tense one, MUSIC_B.WAV's 660 Hz, has
// taken its place, and once he has walked out the calm one comes back. The demo's own player is kept out of
// the Playground, so no second calm tone plays beside the copy's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_music {
namespace {

constexpr int kRate = 48000;
// Windows of 0.1 s: whole periods of both tones, so neither leaks into the other's level.
constexpr size_t kWindow = kRate / 10;
constexpr double kCalm = 440.0, kTense = 660.0;

TEST(GameRunPlaygroundMusic, TheTenseMusicPlaysWhileTheHeroIsInTheSquareAndTheCalmOneBeforeAndAfter) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    // The east walk's frame rate, at which its route turns him to +x.
    folder.SetIni("Video", "MinFPS", "30");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Debug", "LogHeroStates", "1");
    UseGameClock(folder, GameClock::kReal);
    RunOptions options;
    options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", (folder / "sound.raw").string()}};
    // A step on, left for 26 frames (from +z to +x), then east through the square and on past it.
    options.keys = "W*10 W+A*26 W*260";
    options.keysAfter = "Camera CamGame current";
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(180000);
    // Three seconds of the game (90 frames) after the calm music has come back: counted on the wall clock,
    // a loaded machine's slower frames would end the run before the music had crossed back.
    FramesAfterLog::FollowFrames(folder);
    auto back = std::make_shared<FramesAfterLog>(
        folder / "Zorva.log", std::vector<std::string>{"Music PgMusic: container PgMusicTense plays",
                                                       "Music PgMusic: container PgMusicCalm plays"});
    options.signalWhen = [back] { return back->Passed(90); };
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << JoinLines(run.LogLines("Music")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Music DemoMusic")) << "the demo's own player plays in the Playground";
    ASSERT_TRUE(run.LogHasInOrder(
        {"Music PgMusic: container PgMusicCalm plays", "Music PgMusic: container PgMusicCalm stops",
         "Music PgMusic: container PgMusicTense plays", "Music PgMusic: container PgMusicTense stops",
         "Music PgMusic: container PgMusicCalm plays"}))
        << JoinLines(run.LogLines("Music"));

    const std::vector<std::vector<int16_t>> channels = RecordedChannels(folder);
    ASSERT_EQ(channels.size(), 6u);
    const std::vector<int16_t>& left = channels[0];
    std::vector<double> calm, tense;
    for (size_t at = 0; at + kWindow <= left.size(); at += kWindow) {
        calm.push_back(ToneAmplitude(left, at, at + kWindow, kCalm));
        tense.push_back(ToneAmplitude(left, at, at + kWindow, kTense));
    }
    std::string table;
    for (size_t w = 0; w < calm.size(); ++w)
        table += "\n" + std::to_string(double(w) / 10.0).substr(0, 5) + " " + std::to_string(int(calm[w])) +
                 " " + std::to_string(int(tense[w]));
    ASSERT_GT(calm.size(), 40u) << table;
    const double full = *std::max_element(calm.begin(), calm.end());
    ASSERT_GT(full, 1000.0) << "the calm music is heard" << table;
    // The windows in which the tense tone alone sounds (at least half the calm one's full level, the calm
    // one under a tenth of it): one stretch while he is in the square, with calm windows before and after.
    std::vector<size_t> alone;
    for (size_t w = 0; w < calm.size(); ++w)
        if (tense[w] > 0.5 * full && calm[w] < 0.1 * full) alone.push_back(w);
    ASSERT_FALSE(alone.empty()) << "the tense music is never heard alone" << table;
    const size_t first = alone.front(), last = alone.back();
    // His walk and the fades count game time, which a loaded machine's game spends slower than the mixer
    // plays: the windows are placed in the game's clock.
    const GameClockOfSamples clock(run);
    ASSERT_FALSE(clock.Empty()) << run.Describe();
    const auto gameAt = [&](size_t window) { return clock.At(window * kWindow); };
    // The windows that start between `from` and `to` seconds of the game.
    const auto windowsBetween = [&](double from, double to) {
        std::vector<size_t> windows;
        for (size_t w = 0; w < calm.size(); ++w)
            if (gameAt(w) >= from && gameAt(w) < to) windows.push_back(w);
        return windows;
    };
    // He crosses 4 m at a walk, under three seconds less the two fades: the tense music holds alone for about
    // two seconds of the game, never in two stretches.
    EXPECT_EQ(last - first + 1, alone.size()) << "the tense music comes and goes" << table;
    const double aloneFor = gameAt(last + 1) - gameAt(first);
    EXPECT_GE(aloneFor, 1.2) << table;
    EXPECT_LE(aloneFor, 3.0) << table;
    // Before: the calm tone alone for a second, the tense one silent. The fades last half a second; the
    // samples' game times come from per-frame clock lines, which on a starved machine (two cores under load)
    // place the fade's first window up to a tenth of a second late, so the second ends 0.8 s before.
    const std::vector<size_t> before = windowsBetween(gameAt(first) - 1.8, gameAt(first) - 0.8);
    ASSERT_GE(before.size(), 9u) << table;
    for (size_t w : before) {
        EXPECT_GT(calm[w], 0.9 * full) << w << table;
        EXPECT_LT(tense[w], 0.02 * full) << w << table;
    }
    // After: the calm tone alone again, once both fades are over.
    const std::vector<size_t> after = windowsBetween(gameAt(last) + 1.0, gameAt(last) + 2.0);
    ASSERT_GE(after.size(), 9u) << table;
    for (size_t w : after) {
        EXPECT_GT(calm[w], 0.9 * full) << w << table;
        EXPECT_LT(tense[w], 0.02 * full) << w << table;
    }
    std::printf("music: calm %.0f, tense alone from %.1f s to %.1f s\n", full, double(first) / 10.0,
                double(last) / 10.0);
}

}  // namespace
}  // namespace zorva::test::playground_music
