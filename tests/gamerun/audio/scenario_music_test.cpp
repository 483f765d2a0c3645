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
#include "support/test_support.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace {

constexpr int kMusicRate = 48000;
constexpr size_t kFrontLeft = 0;
constexpr size_t kMusicWindow = kMusicRate / 10;
constexpr char kWideCamera[] = "Camera CamWide current";
constexpr char kTensePlays[] = "Music DemoMusic: container MusicTense plays";

// Each 0.1 s window's 440 and 660 Hz levels, for failure messages.
std::string ToneWindows(const std::vector<int16_t>& x) {
    std::string text = "\n";
    for (size_t w = 0; (w + 1) * kMusicWindow <= x.size(); ++w) {
        char line[96];
        std::snprintf(line, sizeof line, "%5.1f %7.0f %7.0f\n", double(w) / 10.0,
                      ToneAmplitude(x, w * kMusicWindow, (w + 1) * kMusicWindow, 440.0),
                      ToneAmplitude(x, w * kMusicWindow, (w + 1) * kMusicWindow, 660.0));
        text += line;
    }
    return text;
}

// The tree's child of that name ({"name": ..., ...} objects among "children"), or null.
const JsonValue* MusicChild(const JsonValue* node, const std::string& name) {
    const JsonValue* children = node ? node->Find("children") : nullptr;
    if (!children) return nullptr;
    for (const JsonValue& child : children->items)
        if (const JsonValue* key = child.Find("name"); key && key->text == name) return &child;
    return nullptr;
}

// The first record under `node` named `name` (a child "__Name" of that value), or null.
const JsonValue* MusicRecord(const JsonValue& node, const std::string& name) {
    const JsonValue* own = MusicChild(&node, "__Name");
    if (own && own->Find("value") && own->Find("value")->text == name) return &node;
    for (const JsonValue& item : node.items)
        if (const JsonValue* found = MusicRecord(item, name)) return found;
    for (const JsonMember& member : node.members)
        if (const JsonValue* found = MusicRecord(member.value, name)) return found;
    return nullptr;
}

// The fade time of the demo's link CalmToTense, as the bank's data give it; -1 when they give none.
double CalmToTenseFadeTime() {
    JsonValue manifest;
    std::string error;
    if (!ParseJson(ReadFile((Build().sourceDir / "content" / "banks" / "zorva" / "zorva.json").string()),
                   &manifest, &error))
        return -1.0;
    const JsonValue* link = MusicRecord(manifest, "CalmToTense");
    const JsonValue* fade =
        MusicChild(MusicChild(MusicChild(MusicChild(link, "Condition"), "AudioFade"), "then"), "FadeTime");
    return fade && fade->Find("value") ? std::stod(fade->Find("value")->text) : -1.0;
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
        if (ToneAmplitude(left, w * kMusicWindow, (w + 1) * kMusicWindow, 660.0) > 200.0) {
            change = w * kMusicWindow;
            break;
        }
    ASSERT_NE(change, SIZE_MAX) << ToneWindows(left) << run.Describe();
    // The calm tone has sounded for more than a second by then, the tense one not at all.
    ASSERT_GT(change, size_t(kMusicRate * 1.2)) << ToneWindows(left);
    const size_t before = change - size_t(kMusicRate * 1.1), beforeEnd = change - size_t(kMusicRate / 10);
    const double calm = ToneAmplitude(left, before, beforeEnd, 440.0);
    EXPECT_GT(calm, 1000.0) << ToneWindows(left);
    EXPECT_LT(ToneAmplitude(left, before, beforeEnd, 660.0), 0.01 * calm) << ToneWindows(left);
    // The calm tone's level holds over that second (it loops without a gap).
    for (size_t from = before; from + kMusicWindow <= beforeEnd; from += kMusicWindow)
        EXPECT_NEAR(ToneAmplitude(left, from, from + kMusicWindow, 440.0) / calm, 1.0, 0.02)
            << from << ToneWindows(left);
    // From 1.5 s after the change the tense tone alone sounds, at the calm tone's level (same amplitude,
    // same group, same routing).
    const size_t after = change + size_t(kMusicRate * 1.5), afterEnd = after + size_t(kMusicRate);
    ASSERT_LE(afterEnd, left.size()) << ToneWindows(left);
    const double tense = ToneAmplitude(left, after, afterEnd, 660.0);
    EXPECT_NEAR(tense / calm, 1.0, 0.05) << ToneWindows(left);
    EXPECT_LT(ToneAmplitude(left, after, afterEnd, 440.0), 0.01 * tense) << ToneWindows(left);
    // The fades of 0.5 s: half a second after the change the calm tone is gone, and the tense one, which was
    // rising through the first window, is at full level by then.
    const size_t settled = change + size_t(kMusicRate * 0.7);
    EXPECT_LT(ToneAmplitude(left, settled, settled + kMusicWindow, 440.0), 0.02 * calm) << ToneWindows(left);
    EXPECT_LT(ToneAmplitude(left, change, change + kMusicWindow, 660.0), 0.9 * tense) << ToneWindows(left);
    EXPECT_NEAR(ToneAmplitude(left, settled, settled + kMusicWindow, 660.0) / tense, 1.0, 0.05)
        << ToneWindows(left);
}

// The link's own fade: once the wide camera fires CalmToTense, the calm tone falls from its full level to
// silence over the link's fade time, heard in windows of 50 ms (whole periods of both tones, so that
// neither leaks into the other's level). The tense tone's first window marks when the link fired.
TEST(ScenarioMusic, TheLinkFadesTheCalmToneOutOverItsFadeTime) {
    const double fade = CalmToTenseFadeTime();
    ASSERT_GT(fade, 0.2) << "the demo's link fades over a time a window can follow";
    GameFolder folder;
    const GameRun run = RunDemoChapterRecorded(folder, kTensePlays, 3.0);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_TRUE(run.LogHasInOrder({kWideCamera, "Music DemoMusic: container MusicCalm stops", kTensePlays}))
        << run.Describe();
    const std::vector<std::vector<int16_t>> channels = RecordedChannels(folder);
    ASSERT_EQ(channels.size(), 6u);
    const std::vector<int16_t>& left = channels[kFrontLeft];
    constexpr size_t kStep = kMusicRate / 20;
    constexpr double kStepSeconds = 0.05;
    std::vector<double> calm, tense;
    for (size_t at = 0; at + kStep <= left.size(); at += kStep) {
        calm.push_back(ToneAmplitude(left, at, at + kStep, 440.0));
        tense.push_back(ToneAmplitude(left, at, at + kStep, 660.0));
    }
    std::string table = "\n";
    for (size_t w = 0; w < calm.size(); ++w)
        table += std::to_string(double(w) * kStepSeconds).substr(0, 5) + " " + std::to_string(int(calm[w])) +
                 " " + std::to_string(int(tense[w])) + "\n";

    // The tense tone's first window once the calm one has started (a tone's start in mid-window spreads
    // over every frequency); the full calm level, the median of the second before it.
    size_t fired = 0;
    while (fired < calm.size() && calm[fired] < 1000.0)
        ++fired;
    fired += 2;
    while (fired < tense.size() && tense[fired] < 100.0)
        ++fired;
    ASSERT_LT(fired + size_t(2.0 * fade / kStepSeconds), calm.size()) << table;
    ASSERT_GT(fired, size_t(1.2 / kStepSeconds)) << table;
    std::vector<double> held(calm.begin() + std::ptrdiff_t(fired) - 21,
                             calm.begin() + std::ptrdiff_t(fired) - 1);
    std::sort(held.begin(), held.end());
    const double full = held[held.size() / 2];
    ASSERT_GT(full, 1000.0) << table;

    // From the window before the tense tone's first: the last window still above 90 % and the first one
    // below 10 %. A linear fade spends 80 % of its time between them; a stop without a fade, one window.
    size_t high = fired > 0 ? fired - 1 : 0;
    while (high + 1 < calm.size() && calm[high + 1] >= 0.9 * full)
        ++high;
    size_t low = high;
    while (low < calm.size() && calm[low] > 0.1 * full)
        ++low;
    ASSERT_LT(low, calm.size()) << "the calm tone never falls silent" << table;
    const double fall = double(low - high) * kStepSeconds;
    EXPECT_GE(fall, 0.8 * fade - 2 * kStepSeconds) << "the calm tone stops short of the link's fade" << table;
    EXPECT_LE(fall, 0.8 * fade + 2 * kStepSeconds) << "the calm tone outlasts the link's fade" << table;
    // Half way through the fade, about half the level; the fall never turns back up.
    const size_t middle = fired + size_t(std::lround(0.5 * fade / kStepSeconds));
    EXPECT_GT(calm[middle], 0.25 * full) << table;
    EXPECT_LT(calm[middle], 0.75 * full) << table;
    for (size_t w = high + 1; w <= low; ++w)
        EXPECT_LE(calm[w], calm[w - 1] + 0.06 * full) << w << ": the fade only falls" << table;
    // And once the fade is over, silence (a late block of a loaded mixer leaves a trace of a few %).
    const size_t over = fired + size_t(std::lround((fade + 0.1) / kStepSeconds));
    for (size_t w = over; w < std::min(calm.size(), over + 10); ++w)
        EXPECT_LT(calm[w], 0.05 * full) << w << table;
}

}  // namespace
}  // namespace zorva::test
