// The ambience resource in the running program, heard on SDL's disk driver (5.1). The demo's audio trigger
// DemoRoomTrigger switches on when the wide camera becomes current and forces its ambience DemoWind on:
// one plain track looping WIND.WAV through the ambience's spatializer into the "AMBIANCE" pipeline, whose
// routing sends the pipeline's first input to the front left speaker. With a fade time of 1 s the level
// rises from silence to its full value over about a second of the game. The level is read at the tone
// the data make: the wave's tone raised by the track's pitch (the record's default when the data set
// none).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "game/audio/ambience/ambience_track.h"
#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace {

constexpr int kRate = 48000;
constexpr size_t kWindow = kRate / 20;  // one game frame at the demo's 20 frames a second
constexpr char kWindOn[] = "Audio: ambience DemoWind on";

// The named member of a data tree's children ({"name": ..., ...} objects), or null.
const JsonValue* ChildNamed(const JsonValue& node, const std::string& name) {
    const JsonValue* children = node.Find("children");
    if (!children) return nullptr;
    for (const JsonValue& child : children->items) {
        const JsonValue* key = child.Find("name");
        if (key && key->text == name) return &child;
    }
    return nullptr;
}

// The first object under `node` with a child "__Name" of that value, or null.
const JsonValue* RecordNamed(const JsonValue& node, const std::string& name) {
    const JsonValue* own = ChildNamed(node, "__Name");
    const JsonValue* value = own ? own->Find("value") : nullptr;
    if (value && value->text == name) return &node;
    for (const JsonValue& item : node.items)
        if (const JsonValue* found = RecordNamed(item, name)) return found;
    for (const JsonMember& member : node.members)
        if (const JsonValue* found = RecordNamed(member.value, name)) return found;
    return nullptr;
}

double Number(const JsonValue* value) {
    return value ? std::stod(value->text) : 0.0;
}

// The tone the wind plays, in hertz, from the demo bank's data: the only tone of the wave the manifest
// writes WIND.WAV from, times 2^(pitch / 12) with the pitch of DemoWind's track ("Pitch" in semitones; the
// track record's default when the data set none). Zero, with the reason, when the data do not give one.
double WindTone(std::string* why) {
    const std::string banks = (Build().sourceDir / "content" / "banks" / "zorva").string();
    JsonValue manifest, wave;
    std::string error;
    auto fail = [why](const std::string& reason) {
        *why = reason;
        return 0.0;
    };
    if (!ParseJson(ReadFile(banks + "/zorva.json"), &manifest, &error)) return fail(error);
    std::string waveFile;
    if (const JsonValue* entries = manifest.Find("entries"))
        for (const JsonValue& entry : entries->items) {
            const JsonValue* name = entry.Find("name");
            const JsonValue* from = entry.Find("wave");
            if (name && from && name->text == "Data/Sound/WIND.WAV") waveFile = from->text;
        }
    if (waveFile.empty()) return fail("no wave entry for Data/Sound/WIND.WAV");
    if (!ParseJson(ReadFile(banks + "/" + waveFile), &wave, &error)) return fail(error);
    const JsonValue* tones = wave.Find("tones");
    if (!tones || tones->items.size() != 1) return fail(waveFile + " has not one tone");
    const double hertz = Number(tones->items[0].Find("frequency"));

    const JsonValue* ambience = RecordNamed(manifest, "DemoWind");
    const JsonValue* tracks = ambience ? ChildNamed(*ambience, "Tracks") : nullptr;
    const JsonValue* values = tracks ? tracks->Find("values") : nullptr;
    if (!values || values->items.size() != 1) return fail("DemoWind has not one track");
    CAmbienceTrackAmbiance defaults;
    double low = defaults.pitch.min, high = defaults.pitch.max;
    if (const JsonValue* pitch = ChildNamed(values->items[0], "Pitch")) {
        if (const JsonValue* min = ChildNamed(*pitch, "Min")) low = Number(min->Find("value"));
        if (const JsonValue* max = ChildNamed(*pitch, "Max")) high = Number(max->Find("value"));
    }
    if (low != high) return fail("the track's pitch is drawn from a range: no single tone");
    return hertz * std::exp2(low / 12.0);
}

// The peak of a sine with the window's power: what the tone's amplitude is when the window holds the tone
// alone.
double SinePeakOf(const std::vector<int16_t>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to && i < x.size(); ++i)
        sum += double(x[i]) * double(x[i]);
    return to > from ? std::sqrt(2.0 * sum / double(to - from)) : 0.0;
}

std::string Levels(const std::vector<double>& levels) {
    std::string text = "\n";
    for (size_t w = 0; w < levels.size(); ++w)
        text += std::to_string(double(w) / 20.0).substr(0, 5) + " " + std::to_string(int(levels[w])) + "\n";
    return text;
}

TEST(Ambience, TheTriggersWindFadesInOverASecondOnTheFrontLeft) {
    GameFolder folder;
    ASSERT_TRUE(KeepSectorCinematicIdle(folder));
    // The demo music plays on the same speaker: its tones would leak into the wind's short windows.
    ASSERT_EQ(folder.BuildBank(WithoutDemoMusic(GameFolder::DemoBankManifest()), "zorva.bnk"), 0);
    const GameRun run = RunDemoChapterRecorded(folder, kWindOn, 4.0);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_TRUE(run.LogHasInOrder({"Camera CamWide current", kWindOn})) << run.Describe();
    EXPECT_EQ(run.LogLines(kWindOn).size(), 1u) << run.Describe();
    for (const std::string& line : run.LogLines("Stand-in:"))
        EXPECT_EQ(line.find("CAudioAmbience"), std::string::npos) << line;
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();

    const std::vector<std::vector<int16_t>> channels = RecordedChannels(folder);
    ASSERT_EQ(channels.size(), 6u);
    const std::vector<int16_t>& left = channels[0];
    std::string why;
    const double tone = WindTone(&why);
    ASSERT_GT(tone, 0.0) << why;
    std::vector<double> levels, peaks;
    for (size_t at = 0; at + kWindow <= left.size(); at += kWindow) {
        levels.push_back(ToneAmplitude(left, at, at + kWindow, tone));
        peaks.push_back(SinePeakOf(left, at, at + kWindow));
    }
    // The quit stops the sounds a few windows before the disk device closes: the silence after the last
    // window at half the loudest level is the quit's, and that window itself is cut short by it.
    const double loudest = levels.empty() ? 0.0 : *std::max_element(levels.begin(), levels.end());
    size_t heard = levels.size();
    while (heard > 0 && levels[heard - 1] < 0.5 * loudest)
        --heard;
    levels.resize(heard > 0 ? heard - 1 : 0);
    ASSERT_GT(levels.size(), 100u) << "at least 5 s recorded" << Levels(levels);

    // The full level: the last second recorded (the fade is long over by then).
    std::vector<double> tail(levels.end() - 20, levels.end());
    std::sort(tail.begin(), tail.end());
    const double full = tail[tail.size() / 2];
    ASSERT_GT(full, 500.0) << "the wind is heard" << Levels(levels) << run.Describe();
    EXPECT_LT(tail.back() - tail.front(), 0.1 * full) << "held once faded in" << Levels(levels);
    // The tone holds the whole of the held sound: read beside the tone, a window shows a fraction of it.
    std::vector<double> tailPeaks(peaks.begin() + std::ptrdiff_t(levels.size()) - 20,
                                  peaks.begin() + std::ptrdiff_t(levels.size()));
    std::sort(tailPeaks.begin(), tailPeaks.end());
    EXPECT_NEAR(full / tailPeaks[tailPeaks.size() / 2], 1.0, 0.05)
        << "the level at " << tone << " Hz against the sound's peak " << tailPeaks[tailPeaks.size() / 2];

    // Where the level first passes 10 % and then 90 % of it: about one second apart, rising all the way.
    size_t low = 0;
    while (low < levels.size() && levels[low] < 0.1 * full)
        ++low;
    size_t high = low;
    while (high < levels.size() && levels[high] < 0.9 * full)
        ++high;
    ASSERT_LT(high, levels.size()) << Levels(levels);
    // The fade counts game time, which a loaded machine's game spends slower than the mixer plays: the
    // windows are placed in the game's clock.
    const GameClockOfSamples clock(run);
    ASSERT_FALSE(clock.Empty()) << run.Describe();
    const auto gameAt = [&](size_t window) { return clock.At(window * kWindow); };
    const double rise = gameAt(high) - gameAt(low);
    // A linear fade of 1 s spends 0.8 s between 10 % and 90 %.
    EXPECT_GE(rise, 0.55) << Levels(levels);
    EXPECT_LE(rise, 1.3) << Levels(levels);
    ASSERT_GE(low, 20u) << "silent before the trigger" << Levels(levels);
    for (size_t w = 0; w + 10 < low; ++w)
        EXPECT_LT(levels[w], 0.02 * full) << w << Levels(levels);
    // Half way up, about half the level (the frames' steps of 5 % and the window's place allow some play).
    size_t half = low;
    while (half < high && levels[half] < 0.5 * full)
        ++half;
    EXPECT_GT(half, low);
    EXPECT_LT(half, high);
    // Half a second of the game after the wind is first heard it is about half way up.
    size_t start = 0;
    while (start < levels.size() && levels[start] < 0.01 * full)
        ++start;
    size_t halfSecond = start;
    while (halfSecond < levels.size() && gameAt(halfSecond) < gameAt(start) + 0.5)
        ++halfSecond;
    ASSERT_LT(halfSecond, levels.size());
    EXPECT_GE(levels[halfSecond], 0.35 * full) << Levels(levels);
    EXPECT_LE(levels[halfSecond], 0.7 * full) << Levels(levels);
    // A loaded machine's mixer is late now and then, and a window loses up to about 3 % of the full level
    // (the held level varies as much there): the fade never falls by more.
    for (size_t w = low + 1; w <= high; ++w)
        EXPECT_GE(levels[w], levels[w - 1] - 0.06 * full) << w << ": the fade only rises" << Levels(levels);
}

// The wind's level at 220 Hz on each of the six speakers over the last second before the quit.
struct WindTail {
    std::vector<double> levels;  // one a speaker
    // Windows recorded after the last loud one, and how many the quit's time allows: the quit stops the
    // sounds a few windows before the disk device closes, and a loaded machine's quit takes longer.
    size_t silentAtEnd = 0, quitWindows = 0;
};
WindTail WindLevels(const GameFolder& folder, const GameRun& run, bool heard) {
    const std::vector<std::vector<int16_t>> channels = RecordedChannels(folder);
    std::vector<std::vector<double>> levels;
    double loudest = 0.0;
    for (const std::vector<int16_t>& channel : channels) {
        levels.emplace_back();
        for (size_t at = 0; at + kWindow <= channel.size(); at += kWindow) {
            levels.back().push_back(ToneAmplitude(channel, at, at + kWindow, 220.0));
            loudest = std::max(loudest, levels.back().back());
        }
    }
    WindTail tail;
    const size_t count = levels.empty() ? 0 : levels[0].size();
    // The quit's silence is cut off: the last window of any speaker still at half the loudest level is
    // itself cut short by it, and the second before it is the one read. When the wind is not to be heard
    // (`heard` false): the second before the recording's last half.
    const bool loud = heard && loudest >= 50.0;
    size_t last = count;
    if (loud)
        while (last > 0 && std::all_of(levels.begin(), levels.end(), [&](const std::vector<double>& l) {
                   return l[last - 1] < 0.5 * loudest;
               }))
            --last;
    tail.silentAtEnd = count - last;
    const size_t end = loud ? (last > 0 ? last - 1 : 0) : (count > 10 ? count - 10 : 0);
    tail.quitWindows = size_t(std::max<long long>(0, (run.duration - run.signalledAt).count()) / 50) + 5;
    for (const std::vector<double>& channel : levels) {
        tail.levels.push_back(0.0);
        if (end < 40) continue;
        std::vector<double> second(channel.begin() + std::ptrdiff_t(end) - 20,
                                   channel.begin() + std::ptrdiff_t(end));
        std::sort(second.begin(), second.end());
        tail.levels.back() = second[second.size() / 2];
    }
    return tail;
}

std::string Speakers(const std::vector<double>& levels) {
    std::string text = "\nspeakers:";
    for (double level : levels)
        text += " " + std::to_string(int(level));
    return text;
}

// The demo's bank without its music, with the given replacements (each of its first occurrence); the
// sources beside it, with TORN.WAV: a sound whose header is cut in the middle of its format chunk.
void BuildDamagedAudio(GameFolder& folder, std::vector<std::pair<std::string, std::string>> edits) {
    std::string manifest = WithoutDemoMusic(GameFolder::DemoBankManifest());
    for (const auto& [from, to] : edits)
        manifest = ReplaceOnce(manifest, from, to);
    const std::string demo = SourceDir() + "/content/banks/zorva";
    for (const auto& entry : std::filesystem::directory_iterator(demo))
        if (entry.is_regular_file())
            folder.Write("sources/" + entry.path().filename().string(), ReadFile(entry.path().string()));
    folder.Write("sources/TORN.WAV",
                 std::string("RIFF\x24\x10\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00", 24));
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk", folder / "sources"), 0);
}

// What a listener hears of the wind once it has faded in: on the front pair, and on the centre speaker.
enum class Heard { kFrontPair, kFrontPairAndCentre, kNothing };

struct AudioDamage {
    const char* name;
    std::vector<std::pair<std::string, std::string>> edits;
    const char* line;  // in Zorva.log, once
    Heard heard;
};

class DamagedAmbience : public ::testing::TestWithParam<AudioDamage> {};

// The wind's routing or its track damaged in the demo's bank: the game names what it refused and goes on,
// and the speakers play what is left.
TEST_P(DamagedAmbience, IsNamedInALineAndTheSpeakersPlayWhatIsLeft) {
    const AudioDamage& d = GetParam();
    GameFolder folder;
    ASSERT_TRUE(KeepSectorCinematicIdle(folder));
    ASSERT_NO_FATAL_FAILURE(BuildDamagedAudio(folder, d.edits));
    const GameRun run = RunDemoChapterRecorded(folder, kWindOn, 3.0);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_TRUE(run.LogHas(kWindOn)) << run.Describe();
    EXPECT_EQ(run.LogLines(d.line).size(), 1u) << d.line << run.Describe();
    const WindTail tail = WindLevels(folder, run, d.heard != Heard::kNothing);
    const std::vector<double>& levels = tail.levels;
    ASSERT_EQ(levels.size(), 6u);
    // Heard until the quit stopped it.
    if (d.heard != Heard::kNothing) {
        EXPECT_LE(tail.silentAtEnd, tail.quitWindows) << "windows silent before the end" << run.Describe();
    }
    // The front pair at the undamaged level (3475 on this mix), the centre silent unless the routing that
    // keeps the ambience off it was refused; nothing at all without a readable wave.
    constexpr double kFront = 3475.0;
    const bool front = d.heard != Heard::kNothing;
    for (int speaker : {0, 1}) {
        const double level = levels[size_t(speaker)];
        EXPECT_TRUE(front ? std::fabs(level - kFront) < 0.1 * kFront : level < 50.0)
            << speaker << Speakers(levels);
    }
    const bool centre = d.heard == Heard::kFrontPairAndCentre;
    EXPECT_TRUE(centre ? std::fabs(levels[2] - kFront) < 0.1 * kFront : levels[2] < 50.0) << Speakers(levels);
    for (int speaker : {4, 5})
        EXPECT_LT(levels[size_t(speaker)], 50.0) << speaker << Speakers(levels);
}

// The 5.1 routing's entries, from its array's name to the ambience's first mapping level.
const std::string kRouting6 = R"(\ROUTING6.RTG", "codes": [0, 0], "tree":
      {"name": "Routing", "type": "AudioRouting", "children": [
       {"name": "Routings")";
const std::string kAmbianceMapping =
    R"({"name": "Name", "type": "STRING", "value": "AMBIANCE"}, {"name": "OutputChannelCount", "type": "SINT32", )"
    R"("value": 6}, {"name": "Mapping", "type": "FLOAT", "array": true, "values": [0, )";

INSTANTIATE_TEST_SUITE_P(
    Ambience, DamagedAmbience,
    ::testing::Values(
        AudioDamage{"Undamaged", {}, "Audio: routing for 6 channels", Heard::kFrontPair},
        // The routing's array renamed: refused, and the pipelines keep the routes they had, the ambience's
        // reaching the centre too.
        AudioDamage{"RoutingWithoutItsArray",
                    {{kRouting6, ReplaceOnce(kRouting6, "Routings", "Routingz")}},
                    "Audio routing 52544e4700000006 for 6 channels has no \"Routings\" array; the pipelines "
                    "keep their routes",
                    Heard::kFrontPairAndCentre},
        // The ambience's front-left level at 3e38 dB: that element keeps its gain, the wind is heard as it
        // was and does not blow up.
        AudioDamage{"AmbianceLevelBeyondAnyGain",
                    {{kAmbianceMapping, ReplaceOnce(kAmbianceMapping, "[0, ", "[3e38, ")}},
                    "Audio routing AMBIANCE: 1 mapping levels give no usable gain and are left as they were",
                    Heard::kFrontPair},
        // The wind's wave torn in its header: silent, and said once.
        AudioDamage{
            "WindWaveTorn",
            {{R"({"name": "Data/Sound/WIND.WAV", "wave": "WIND.json", "codes": [0, 0]})",
              R"({"name": "Data/Sound/WIND.WAV", "file": "TORN.WAV", "codes": [0, 0]})"}},
            "Ambience track: wave 4658495800000220: no codec reads its 24 bytes of data; it plays nothing",
            Heard::kNothing}),
    [](const ::testing::TestParamInfo<AudioDamage>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorva::test
