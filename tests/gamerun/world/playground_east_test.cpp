// The Playground's east walk: from the start the hero turns left and walks east along the stations whose
// "station" says "walk": "east" (content/layout/demo_layout.json), typed key by key at a fixed frame rate on
// the OpenGL device. At each station's marker the frame shows the station's feature: it differs from the
// same frame of a run whose banks are placed from a layout without that station's entities (its entry and
// the copies after it that have no station of their own), the camera stays level and outside the hero,
// and no frame is black. The copies are in the bank whatever the chapter, so the demo chapter's own runs
// must not see them: a copy out of its chapter starts no effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace playground_east {
namespace {

// Left for 26 frames turns him from +z to +x; then he walks east past every station.
constexpr const char* kRoute = "W*10 W+A*26 W*900";
// Pixels of a station's frame (of 921,600) that its feature must change, by more than 12 in a channel.
constexpr size_t kFeaturePixels = 300;

struct Station {
    std::string name;
    float x = 0.0f, z = 0.0f;
    int frame = 0;
    std::vector<std::string> entities;  // the layout entries that make it
};

JsonValue Layout() {
    JsonValue layout;
    std::string error;
    EXPECT_TRUE(ParseJson(ReadFile(SourceDir() + "/content/layout/demo_layout.json"), &layout, &error))
        << error;
    return layout;
}

float Number(const JsonValue& v) {
    return std::strtof(v.text.c_str(), nullptr);
}

std::vector<Station> EastStations(const JsonValue& layout) {
    std::vector<Station> stations;
    bool inStation = false;
    for (const JsonValue& e : layout.Find("entities")->items) {
        const JsonValue* kind = e.Find("kind");
        const JsonValue* station = e.Find("station");
        const JsonValue* walk = station ? station->Find("walk") : nullptr;
        if (walk && walk->text == "east") {
            const JsonValue* marker = station->Find("marker");
            stations.push_back({station->Find("name")->text,
                                Number(marker->items[0]),
                                Number(marker->items[1]),
                                int(Number(*station->Find("frame"))),
                                {e.Find("name")->text}});
            inStation = true;
        } else if (inStation && !station && kind && kind->text == "clone") {
            stations.back().entities.push_back(e.Find("name")->text);
        } else {
            inStation = false;
        }
    }
    return stations;
}

std::string LayoutWithout(JsonValue layout, const std::vector<std::string>& names) {
    for (JsonMember& m : layout.members) {
        if (m.key != "entities") continue;
        std::vector<JsonValue> kept;
        for (JsonValue& e : m.value.items)
            if (std::find(names.begin(), names.end(), e.Find("name")->text) == names.end()) kept.push_back(e);
        m.value.items = kept;
    }
    return WriteJson(layout);
}

// One walk on the OpenGL device to frame `last`, keeping the frames `also` as walk-N.png.
GameRun Walk(GameFolder& folder, int last, const std::vector<int>& also) {
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.SetIni("Debug", "LogGameCamera", "1");
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    folder.SetIni("Flash", "CheckpointFadeDuration", "0");
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
    folder.SetIni("Flash", "EnableMiniMap", "0");
    UseGameClock(folder, GameClock::kStepped);
    std::string frames;
    for (int f : also)
        frames += (frames.empty() ? "" : ",") + std::to_string(f);
    RunOptions options;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "walk.png").string(), "--frame=" + std::to_string(last),
                    "--also=" + frames};
    options.keys = kRoute;
    options.keysAfter = "Camera CamGame current";
    options.timeout = std::chrono::milliseconds(900000);
    return folder.Run(options);
}

Image Frame(const GameFolder& folder, int frame) {
    Image image;
    std::string error;
    EXPECT_TRUE(ReadPng((folder / ("walk-" + std::to_string(frame) + ".png")).string(), &image, &error))
        << error;
    return image;
}

struct View {
    float eye[3] = {0, 0, 0}, side[3] = {0, 0, 0}, hero[3] = {0, 0, 0};
    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0}, radius = 0;
    bool hasEye = false, hasHero = false;
};

// The game camera's logged view of each frame of play: "View frame N: eye (...), side (...)" and "View frame
// N: CamGame follows Hero at (...) ... capsule (...) to (...) radius R". The log numbers frames from the
// program's start, the snapshots from the first frame of play (the loading takes more or fewer frames with
// the load of the machine): the views are numbered from the first the camera logs.
std::vector<View> Views(const GameRun& run, int frames) {
    std::vector<View> views(size_t(frames) + 1);
    int first = -1;
    for (const std::string& line : run.LogLines("View frame ")) {
        int n = 0;
        if (std::sscanf(line.c_str(), "View frame %d", &n) != 1) continue;
        if (first < 0) first = n - 1;
        n -= first;
        if (n < 0 || n > frames) continue;
        View& v = views[size_t(n)];
        const char* rest = line.c_str() + line.find(':');
        if (std::sscanf(rest, ": eye (%f, %f, %f), side (%f, %f, %f)", &v.eye[0], &v.eye[1], &v.eye[2],
                        &v.side[0], &v.side[1], &v.side[2]) == 6)
            v.hasEye = true;
        const size_t at = line.find("follows Hero at (");
        if (at != std::string::npos && std::sscanf(line.c_str() + at, "follows Hero at (%f, %f, %f)",
                                                   &v.hero[0], &v.hero[1], &v.hero[2]) == 3)
            v.hasHero = true;
        const size_t capsule = line.find("capsule (");
        if (capsule != std::string::npos)
            std::sscanf(line.c_str() + capsule, "capsule (%f, %f, %f) to (%f, %f, %f) radius %f", &v.low[0],
                        &v.low[1], &v.low[2], &v.high[0], &v.high[1], &v.high[2], &v.radius);
    }
    return views;
}

double EyeOutsideCapsule(const View& v) {
    double d[3], e[3], dd = 0, t = 0;
    for (int i = 0; i < 3; ++i) {
        d[i] = v.high[i] - v.low[i];
        e[i] = v.eye[i] - v.low[i];
        dd += d[i] * d[i];
        t += d[i] * e[i];
    }
    t = dd > 0 ? std::clamp(t / dd, 0.0, 1.0) : 0.0;
    return std::hypot(e[0] - t * d[0], e[1] - t * d[1], e[2] - t * d[2]) - double(v.radius);
}

TEST(GameRunPlaygroundEast, AWalkEastShowsEachStationsFeatureAtItsMarker) {
    const JsonValue layout = Layout();
    const std::vector<Station> stations = EastStations(layout);
    ASSERT_GE(stations.size(), 4u);
    int last = 0;
    std::vector<int> frames;
    for (const Station& s : stations) {
        frames.push_back(s.frame);
        last = std::max(last, s.frame + 5);
    }
    // The walk with every station, and for each station the walk to its frame without it: all at once, each
    // on the stepped clock, so each frame is the same game moment whatever the load.
    GameFolder full;
    std::vector<std::unique_ptr<GameFolder>> bare;
    for (const Station& s : stations) {
        bare.push_back(std::make_unique<GameFolder>());
        ASSERT_EQ(bare.back()->BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                                         LayoutWithout(layout, s.entities)),
                  0)
            << s.name;
    }
    std::vector<std::future<GameRun>> bareRuns;
    for (size_t i = 0; i < stations.size(); ++i) {
        GameFolder* folder = bare[i].get();
        const int frame = stations[i].frame;
        bareRuns.push_back(
            std::async(std::launch::async, [folder, frame] { return Walk(*folder, frame, {frame}); }));
    }
    const GameRun run = Walk(full, last, frames);
    std::vector<GameRun> withouts;
    for (std::future<GameRun>& f : bareRuns)
        withouts.push_back(f.get());
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_TRUE(run.RenderLogHas("llvmpipe") || run.RenderLogHas("OpenGL")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // The game camera is the only camera of the walk: no level camera cuts in.
    EXPECT_EQ(run.LogLines(" current in frame ").size(), run.LogLines("Camera CamGame current").size())
        << run.Describe();

    const std::vector<View> views = Views(run, last);
    double worstRoll = 0, nearest = 1e9;
    int seen = 0;
    for (const View& v : views) {
        if (!v.hasEye || v.radius <= 0) continue;
        ++seen;
        worstRoll =
            std::max(worstRoll, std::asin(std::min(1.0, std::fabs(double(v.side[1])))) * 180.0 / M_PI);
        nearest = std::min(nearest, EyeOutsideCapsule(v));
    }
    EXPECT_GT(seen, last / 2) << "the game camera's views were not logged";
    EXPECT_LE(worstRoll, 0.5) << "the camera rolled";
    EXPECT_GT(nearest, 0.0) << "the camera's eye came inside the hero's capsule";
    std::printf("camera: %d views, roll at most %.3f degrees, eye at least %.2f m outside the capsule\n",
                seen, worstRoll, nearest);

    // The pool's box fell into the water and floats there: it rests with its centre near the water's
    // level (0.5 m), not on the ground under it (0.25 m).
    const std::vector<std::string> rests = run.LogLines("Actor PgFloat: node ");
    ASSERT_FALSE(rests.empty()) << run.Describe();
    float bx = 0, by = 0, bz = 0;
    ASSERT_EQ(std::sscanf(rests.back().c_str() + rests.back().find("body at ("), "body at (%f, %f, %f)", &bx,
                          &by, &bz),
              3)
        << rests.back();
    EXPECT_TRUE(run.LogHas("Liquid PgPool: PgFloat entered")) << run.Describe();
    EXPECT_NEAR(by, 0.5f, 0.1f) << rests.back();

    for (const Station& s : stations) {
        SCOPED_TRACE(s.name);
        const View& v = views[size_t(s.frame)];
        ASSERT_TRUE(v.hasHero) << "frame " << s.frame;
        EXPECT_LT(std::hypot(v.hero[0] - s.x, v.hero[2] - s.z), 1.0f)
            << "he stands at (" << v.hero[0] << ", " << v.hero[2] << ") at frame " << s.frame;
        const GameRun& without = withouts[size_t(&s - stations.data())];
        ASSERT_EQ(without.exitCode, 0) << without.Describe();
        const std::vector<View> bareViews = Views(without, s.frame);
        ASSERT_TRUE(bareViews[size_t(s.frame)].hasHero);
        // The same walk: he stands where he stood in the full run.
        EXPECT_LT(std::hypot(bareViews[size_t(s.frame)].hero[0] - v.hero[0],
                             bareViews[size_t(s.frame)].hero[2] - v.hero[2]),
                  0.05f);
        const Image a = Frame(full, s.frame), b = Frame(*bare[size_t(&s - stations.data())], s.frame);
        ASSERT_EQ(a.width, 1280u);
        ASSERT_EQ(a.height, 720u);
        ASSERT_EQ(b.width, a.width);
        ASSERT_EQ(b.height, a.height);
        size_t black = 0, differing = 0;
        for (uint32_t py = 0; py < a.height; ++py)
            for (uint32_t px = 0; px < a.width; ++px) {
                const uint32_t p = a.At(px, py), q = b.At(px, py);
                black += (p >> 8) == 0;
                int most = 0;
                for (int shift : {8, 16, 24})
                    most = std::max(most, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
                differing += most > 12;
            }
        EXPECT_LE(black * 50, size_t{a.width} * a.height) << black << " pure black pixels";
        EXPECT_GE(differing, kFeaturePixels) << "its feature changes " << differing << " pixels";
        std::printf("station %s, frame %d at (%.2f, %.2f): %zu pixels differ without it, %zu black\n",
                    s.name.c_str(), s.frame, v.hero[0], v.hero[2], differing, black);
        if (const char* keep = std::getenv("ZORVA_KEEP_STATION_SHOTS")) {
            std::string name = s.name;
            std::replace(name.begin(), name.end(), ' ', '_');
            std::filesystem::copy_file(full / ("walk-" + std::to_string(s.frame) + ".png"),
                                       std::string(keep) + "/" + name + ".png",
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
}

// The copies stand in the main bank whatever the chapter: in the demo chapter they are out of play (never
// updated), and the smoke's copy starts no effect there (its running sparks would draw from the sequence the
// demo chapter's own effects and swarm share, and change its picture) and the pool's copy stays out of the
// physics world and the water stage (the demo chapter's water would draw two surfaces); in the Playground
// both take part.
TEST(GameRunPlaygroundEast, ACopyOutOfItsChapterStartsNoEffect) {
    struct Case {
        const char* chapter;
        bool started;
    } cases[] = {{"DemoChapter", false}, {"Playground", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chapter);
        GameFolder folder;
        folder.SetIni("Banks", "StartChapter", std::string("\"") + c.chapter + "\"");
        RunOptions options;
        options.signal = SIGTERM;
        options.signalOnLog = " current in frame ";
        const GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_TRUE(run.LogHas("Smoke PgSmoke: 8x8x8 cells")) << run.Describe();
        EXPECT_EQ(run.LogHas("Entity PgSmoke: effect DEMO_SPARKS started"), c.started) << run.Describe();
        // Nor does the pool's copy join the physics world (and the water stage) out of its chapter.
        EXPECT_EQ(run.LogHas("Liquid PgPool: 1 cluster(s) in the world"), c.started) << run.Describe();
        // The south walk's hit trigger and its walls' copies are managed in their chapter only: out of it
        // the trigger cannot strike, and the walls' own bodies are not made.
        for (const char* copy : {"PgHit", "PgLedgeWall", "PgSlipWall"})
            EXPECT_EQ(run.LogHas(std::string("Entity ") + copy + ": first update by "), c.started)
                << copy << run.Describe();
    }
}

}  // namespace
}  // namespace playground_east
}  // namespace zorva::test
