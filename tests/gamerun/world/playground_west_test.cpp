// The Playground's west walk, as a player takes it: from the start he turns right (towards -x) and walks on,
// typed key by key at a fixed frame rate on the OpenGL device, past the stations whose "station" has the
// "walk" "west" (content/layout/demo_layout.json): the Watcher, who turns his head after him, and when he
// comes near greets him and bleeds; then the mist, a zone where fog, depth of field and colour bloom fade in
// while he is in it and out when he leaves. Each station's frame at its marker is compared with the same
// frame of a run whose banks are placed from the layout without the stations' entities (one run for both:
// at the Watcher's frame the mist has not come on, and it changes nothing while he is out of it, which the
// frame after it shows; at the mist's frames the Watcher is behind the camera); every frame of the walk has
// a level camera outside the hero's capsule, and none is black where no geometry is.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tools/content/json.h"

// A namespace of its own: the unity build puts this file beside the other Playground walk's.
namespace zorva::test::playground_west {
namespace {

// Right and forward together turn him towards -x (the camera's right), then forward alone walks him on
// along the Watcher's side and through the mist; the keys start once the game camera looks.
constexpr const char* kRoute = "W+D*25 W*440";
constexpr int kLastFrame = 470;
// A frame a second and a half after he has walked out of the mist: its fade-out (0.3 s) is long over.
constexpr int kAfterMistFrame = 460;
// The station a player hears rather than sees: its own run reads the recorded speakers.
constexpr char kHeardStation[] = "PgWindZone";

using playground::Black;
using playground::Differing;
using playground::Frame;
using playground::HeroPlaces;
using playground::KeepShot;
using playground::Layout;
using playground::LayoutWithout;
using playground::Number;
using playground::Place;
using playground::ViewChecks;

struct Station {
    std::string name, entity;
    float x = 0.0f, z = 0.0f;
    int frame = 0;
};

std::vector<Station> WestStations(const JsonValue& layout) {
    std::vector<Station> stations;
    for (const JsonValue& entity : layout.Find("entities")->items) {
        const JsonValue* station = entity.Find("station");
        const JsonValue* walk = station ? station->Find("walk") : nullptr;
        if (!walk || walk->text != "west") continue;
        const JsonValue* marker = station->Find("marker");
        stations.push_back({station->Find("name")->text, entity.Find("name")->text, Number(marker->items[0]),
                            Number(marker->items[1]), int(Number(*station->Find("frame")))});
    }
    return stations;
}

GameRun Walk(GameFolder& folder, const std::string& frames) {
    return playground::Walk(folder, kRoute, kLastFrame, frames);
}

// The post-effect passes built and the nodes they hold, as the log last gave them before the first line
// that holds `marker` ({-1, -1} when the marker or a figure before it is missing).
std::pair<int, int> BuiltPassesBefore(const GameRun& run, std::string_view marker) {
    std::pair<int, int> figure{-1, -1};
    for (const std::string& line : run.log) {
        if (line.find(marker) != std::string::npos) return figure;
        const size_t at = line.find("Post effects: ");
        int passes = 0, nodes = 0;
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "Post effects: %d passes built (%d nodes)", &passes, &nodes) == 2)
            figure = {passes, nodes};
    }
    return {-1, -1};
}

TEST(GameRunPlaygroundWest, TheWalkWestShowsTheWatcherAndTheMistAtTheirMarkersAndPassesTheWindsZone) {
    const JsonValue layout = Layout();
    const std::vector<Station> stations = WestStations(layout);
    ASSERT_EQ(stations.size(), 3u);
    std::string frames = std::to_string(kAfterMistFrame);
    for (const Station& s : stations)
        frames += "," + std::to_string(s.frame);

    // The full walk and, side by side, the walk without the stations a player sees, to the last frame read.
    GameFolder full, without;
    std::vector<std::string> seen;
    std::vector<int> compared = {kAfterMistFrame};
    for (const Station& s : stations)
        if (s.entity != kHeardStation) seen.push_back(s.entity), compared.push_back(s.frame);
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_EQ(without.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {}, LayoutWithout(layout, seen)),
              0);
    auto fullWalk = std::async(std::launch::async, [&] { return Walk(full, frames); });
    const GameRun bareRun = playground::BaselineWalk(without, kRoute, compared);
    const GameRun run = fullWalk.get();
    for (const GameRun* r : {&run, &bareRun})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    ASSERT_TRUE(run.RenderLogHas("gl device") || run.RenderLogHas("OpenGL")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // The game camera is the only camera: the rail camera, which the Cart's loop calls in the demo chapter
    // eight seconds in, never takes the Playground's view.
    EXPECT_FALSE(run.LogHas("Camera CamRail current")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Camera CamStart current")) << run.Describe();

    // He walks on without a stop (nothing strikes him): at each station's frame he stands at its marker.
    const std::map<int, Place> places = HeroPlaces(run);
    for (const Station& s : stations) {
        ASSERT_TRUE(places.count(s.frame)) << s.name;
        const Place p = places.at(s.frame);
        EXPECT_LT(std::hypot(p.x - s.x, p.z - s.z), 1.0f) << s.name << ": at " << p.x << ", " << p.z;
    }
    EXPECT_FALSE(run.LogHas("state Walk -> PlayToEnd")) << "he was struck on the way";

    size_t views = 0;
    double worstRoll = 0, nearest = 0;
    ViewChecks(run, &views, &worstRoll, &nearest);
    EXPECT_GT(views, size_t{kLastFrame} * 9 / 10) << "the game camera's views were not logged";
    EXPECT_LE(worstRoll, 0.5) << "the camera rolled";
    EXPECT_GT(nearest, 0.0) << "the camera's eye came inside the hero's capsule";
    std::printf("camera: %zu views, roll at most %.3f degrees, eye at least %.2f m outside the capsule\n",
                views, worstRoll, nearest);

    for (const Station& s : stations) {
        KeepShot(full, s.frame, s.name);
        if (s.entity == kHeardStation) continue;
        const Image a = Frame(full, s.frame), b = Frame(without, s.frame);
        ASSERT_EQ(a.width, playground::kWalkWidth) << s.name;
        ASSERT_EQ(a.height, playground::kWalkHeight) << s.name;
        const size_t pixels = size_t{a.width} * a.height, differing = Differing(a, b), black = Black(a);
        EXPECT_LE(black * 50, pixels) << s.name << ": " << black << " pure black pixels";
        std::printf("station %s, frame %d: %zu pixels differ without it, %zu black\n", s.name.c_str(),
                    s.frame, differing, black);
        if (s.entity == "PgWatcher") {
            // The walk compared has no mist either, which has not come on yet: only the Watcher differs.
            const std::vector<std::string> views = run.LogLines("View frame ");
            ASSERT_FALSE(views.empty());
            int firstView = 0;
            ASSERT_EQ(std::sscanf(views[0].c_str(), "View frame %d", &firstView), 1) << views[0];
            const std::string atFrame = "View frame " + std::to_string(firstView - 1 + s.frame) + ":";
            const long watched = LineOf(run, atFrame);
            ASSERT_GE(watched, 0) << atFrame;
            EXPECT_GT(LineOf(run, "Trigger PgMistTrigger on"), watched)
                << "the mist came on before the Watcher's frame";
            // A figure of his size a few metres ahead, and what he does once the hero is near.
            EXPECT_GE(differing, playground::kWalkPixels / 460) << s.name;
            EXPECT_TRUE(run.LogHasInOrder(
                {"Eye watch PgWatcher: watching", "Facial PgWatcher: track Greet started",
                 "Playground: the Watcher greets the hero and is hit", "Blood PgWatcher: empty after"}))
                << run.Describe();
        } else {
            // The mist changes the whole view: the far ground and the sky greyed, the near ground blurred.
            EXPECT_GE(differing, pixels / 5) << s.name;
            // And once he has walked out, the view is the one without it.
            const size_t after = Differing(Frame(full, kAfterMistFrame), Frame(without, kAfterMistFrame));
            EXPECT_LE(after, pixels / 200) << s.name << ": " << after << " pixels still differ after he left";
            std::printf("station %s: %zu pixels differ at frame %d, after he left\n", s.name.c_str(), after,
                        kAfterMistFrame);
            EXPECT_TRUE(
                run.LogHasInOrder({"Trigger PgMistTrigger on", "Video setups: Fog now from PgMist",
                                   "Trigger PgMistTrigger off", "Video setups: Fog now from nothing"}))
                << run.Describe();
            // The mist's passes are built while it shows and given back once it has gone: a pass kept after
            // its setup has left draws nothing but holds its nodes (and their shaders and parameters) for
            // the rest of the chapter. Before he enters, in the mist, and at the frame after it.
            const std::pair<int, int> before = BuiltPassesBefore(run, "Trigger PgMistTrigger on"),
                                      inside = BuiltPassesBefore(run, "Trigger PgMistTrigger off"),
                                      afterMist = BuiltPassesBefore(
                                          run, "View frame " + std::to_string(kAfterMistFrame) + ":");
            std::printf(
                "post-effect passes built: %d (%d nodes) before the mist, %d (%d nodes) in it, %d (%d "
                "nodes) at frame %d\n",
                before.first, before.second, inside.first, inside.second, afterMist.first, afterMist.second,
                kAfterMistFrame);
            EXPECT_GT(before.first, 0) << "the default setup's passes";
            EXPECT_GE(inside.first, before.first + 3) << "fog, depth of field and colour bloom";
            EXPECT_EQ(afterMist, before) << "the mist's passes were kept after he left";
        }
    }
}

constexpr int kRate = 48000;
constexpr size_t kWindow =
    kRate / 4;  // a quarter of a second: the music's 440 Hz stays out of the wind's tone

// The wind's zone, heard: the same walk at 20 frames a second on the real clock, with SDL's disk driver
// taking what the mixer plays. Before he reaches the zone the front left speaker carries no wind (its tone,
// WIND.WAV's 220 Hz a semitone up); while he walks through it the wind rises to a steady level; once he has
// walked out it dies away again (the ambience fades in and out over its second). The music plays throughout,
// at its own tone.
TEST(GameRunPlaygroundWest, TheWindIsHeardWhileTheHeroWalksThroughItsZoneAndNotBeforeOrAfter) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Video", "MinFPS", "20");
    folder.SetIni("Video", "MaxFPS", "20");
    UseGameClock(folder, GameClock::kReal);
    RunOptions options;
    options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", (folder / "sound.raw").string()}};
    options.keys = "W+D*17 W*200";
    options.keysAfter = "Camera CamGame current";
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(180000);
    // Three seconds of the game (60 frames) after he has left the zone: the wind's fade-out takes one. On
    // the wall clock a loaded machine's slower frames would end the run with the fade still going.
    FramesAfterLog::FollowFrames(folder);
    auto left = std::make_shared<FramesAfterLog>(folder / "Zorva.log",
                                                 std::vector<std::string>{"Trigger PgWindTrigger off"});
    options.signalWhen = [left] { return left->Passed(60); };
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    ASSERT_TRUE(run.LogHasInOrder({"Audio: ambience DemoWind on", "Trigger PgWindTrigger on",
                                   "Audio: ambience DemoWind off", "Trigger PgWindTrigger off"}))
        << run.Describe();

    const std::vector<std::vector<int16_t>> channels = RecordedChannels(folder);
    ASSERT_EQ(channels.size(), 6u);
    const std::vector<int16_t>& left_ = channels[0];
    const double tone = 220.0 * std::exp2(1.0 / 12.0);
    std::vector<double> levels;
    for (size_t at = 0; at + kWindow <= left_.size(); at += kWindow)
        levels.push_back(ToneAmplitude(left_, at, at + kWindow, tone));
    std::string table;
    for (size_t w = 0; w < levels.size(); ++w)
        table += "\n" + std::to_string(double(w) / 4.0).substr(0, 5) + " " + std::to_string(int(levels[w]));
    ASSERT_GT(levels.size(), 12u) << table;
    const size_t loudest = size_t(std::max_element(levels.begin(), levels.end()) - levels.begin());
    const double full = levels[loudest];
    EXPECT_GT(full, 500.0) << "the wind is heard in its zone" << table;
    // Before he enters: the first second recorded, while he turns at the start, 4 m from the zone.
    for (size_t w = 0; w < 4; ++w)
        EXPECT_LT(levels[w], 0.05 * full) << "heard before he came in, at " << w << table;
    // After he has left and the fade-out is over: the recording's last second but the quit's own last window.
    for (size_t w = levels.size() - 5; w + 1 < levels.size(); ++w)
        EXPECT_LT(levels[w], 0.05 * full) << "still heard after he left, at " << w << table;
    std::printf("wind at %.2f Hz: %.0f at its loudest (%.2f s), %.0f at the start, %.0f at the end\n", tone,
                full, double(loudest) / 4.0, levels[0], levels[levels.size() - 2]);
}

}  // namespace
}  // namespace zorva::test::playground_west
