// The Playground's north-west walk, as a player takes it: from the start he turns a little right (towards
// -x) and walks on to the lever and door station (content/layout/demo_layout.json, the entries whose
// "station" says "walk": "north-west"), typed key by key at a fixed frame rate on the OpenGL device; at its
// marker he stops and presses E beside the lever, and the door beyond it slides up. The station's frame is
// compared with the same frame of a walk whose banks are placed from the layout without the station's
// entities, and with the same walk without the E; every frame has a level camera outside the hero's
// capsule, and none is black where no geometry is. Nothing here adds a zone, a trigger or a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tools/content/json.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_northwest {
namespace {

// Right and forward together for nine frames turn him about 30 degrees towards -x; forward alone walks him
// to the marker; he stands half a second, presses E and waits.
constexpr const char* kWalk = "W+D*9 W*258 K*15";
constexpr const char* kPress = " E K*80";
constexpr const char* kNoPress = " K*81";
constexpr int kLastFrame = 380;
// A frame he stands at the marker before E: the door still shut.
constexpr int kBeforeFrame = 285;

struct Station {
    std::string name;
    std::vector<std::string> entities;
    float x = 0.0f, z = 0.0f;
    int frame = 0;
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

// The walk's one station, with the entities that make it: the lever that carries the "station" and the
// door its script opens.
Station LeverStation(const JsonValue& layout) {
    Station s;
    for (const JsonValue& entity : layout.Find("entities")->items) {
        const JsonValue* station = entity.Find("station");
        const JsonValue* walk = station ? station->Find("walk") : nullptr;
        if (!walk || walk->text != "north-west") continue;
        const JsonValue* marker = station->Find("marker");
        s = {station->Find("name")->text,
             {entity.Find("name")->text, "PgDoor"},
             Number(marker->items[0]),
             Number(marker->items[1]),
             int(Number(*station->Find("frame")))};
    }
    return s;
}

std::string LayoutWithout(JsonValue layout, const std::vector<std::string>& names) {
    for (JsonMember& m : layout.members)
        if (m.key == "entities") {
            std::vector<JsonValue> kept;
            for (JsonValue& e : m.value.items)
                if (std::find(names.begin(), names.end(), e.Find("name")->text) == names.end())
                    kept.push_back(e);
            m.value.items = kept;
        }
    return WriteJson(layout);
}

GameRun Walk(GameFolder& folder, const std::string& keys, const std::string& frames) {
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    folder.SetIni("Flash", "CheckpointFadeDuration", "0");
    // The HUD's popups play by the wall clock: the frames are the scene's, without them.
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
    folder.SetIni("Flash", "EnableMiniMap", "0");
    folder.SetIni("Debug", "LogGameCamera", "1");
    folder.SetIni("Debug", "LogHeroStates", "1");
    UseGameClock(folder, GameClock::kStepped);
    RunOptions options;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "walk.png").string(), "--frame=" + std::to_string(kLastFrame),
                    "--also=" + frames};
    options.keys = keys;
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

struct Comparison {
    size_t differing = 0;
    // The rows the differing pixels span.
    uint32_t top = 0xFFFFFFFF, bottom = 0;
};

// Pixels whose colour differs by more than a rounding's worth in some channel.
Comparison Compare(const Image& a, const Image& b) {
    Comparison c;
    if (a.width != b.width || a.height != b.height) return {size_t{a.width} * a.height, 0, a.height};
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            const uint32_t p = a.At(x, y), q = b.At(x, y);
            int most = 0;
            for (int shift : {8, 16, 24})
                most = std::max(most, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
            if (most <= 12) continue;
            ++c.differing;
            c.top = std::min(c.top, y);
            c.bottom = std::max(c.bottom, y);
        }
    return c;
}

size_t Black(const Image& a) {
    size_t black = 0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x)
            black += (a.At(x, y) >> 8) == 0;
    return black;
}

struct Place {
    float x = 0, z = 0;
};

std::map<int, Place> HeroPlaces(const GameRun& run) {
    std::map<int, Place> places;
    for (const std::string& line : run.LogLines(" follows Hero at (")) {
        int frame = 0;
        Place p;
        float y = 0;
        if (std::sscanf(line.c_str() + line.find("View frame "),
                        "View frame %d: CamGame follows Hero at (%f, %f, %f)", &frame, &p.x, &y, &p.z) == 4)
            places[frame] = p;
    }
    return places;
}

// Every frame's view: the worst roll (degrees) and the nearest the eye comes to the hero's capsule.
void ViewChecks(const GameRun& run, size_t* views, double* worstRoll, double* nearest) {
    *views = 0;
    *worstRoll = 0.0;
    *nearest = 1e9;
    float eye[3] = {0, 0, 0};
    bool eyeRead = false;
    for (const std::string& line : run.LogLines("View frame ")) {
        float side[3], low[3], high[3], radius = 0;
        if (std::sscanf(line.c_str() + line.find(':'), ": eye (%f, %f, %f), side (%f, %f, %f)", &eye[0],
                        &eye[1], &eye[2], &side[0], &side[1], &side[2]) == 6) {
            ++*views;
            eyeRead = true;
            *worstRoll =
                std::max(*worstRoll, std::asin(std::min(1.0, std::fabs(double(side[1])))) * 180.0 / M_PI);
            continue;
        }
        const size_t capsule = line.find("capsule (");
        if (!eyeRead || capsule == std::string::npos ||
            std::sscanf(line.c_str() + capsule, "capsule (%f, %f, %f) to (%f, %f, %f) radius %f", &low[0],
                        &low[1], &low[2], &high[0], &high[1], &high[2], &radius) != 7)
            continue;
        double d[3], e[3], dd = 0, t = 0;
        for (int i = 0; i < 3; ++i) {
            d[i] = high[i] - low[i];
            e[i] = eye[i] - low[i];
            dd += d[i] * d[i];
            t += d[i] * e[i];
        }
        t = dd > 0 ? std::clamp(t / dd, 0.0, 1.0) : 0.0;
        *nearest = std::min(*nearest, std::hypot(e[0] - t * d[0], e[1] - t * d[1], e[2] - t * d[2]) -
                                          static_cast<double>(radius));
    }
}

// With ZORVA_PLAYGROUND_SHOTS set to a folder, the station frames are kept there (for a reviewer's eyes).
void KeepShot(const GameFolder& folder, int frame, const std::string& name) {
    const char* shots = std::getenv("ZORVA_PLAYGROUND_SHOTS");
    if (!shots || !*shots) return;
    std::filesystem::create_directories(shots);
    std::filesystem::copy_file(folder / ("walk-" + std::to_string(frame) + ".png"),
                               std::filesystem::path(shots) / (name + ".png"),
                               std::filesystem::copy_options::overwrite_existing);
}

// E beside the lever: its script hears the hero's action and slides the door up. The hero takes no
// behaviour for it (the lever's action is one told to the lever alone): he stands through it, and
// nothing answers that the action is impossible. At the station's frame the door stands open where the walk
// without E still shows it shut, and the station's entities show against the walk without them.
TEST(GameRunPlaygroundNorthWest, EBesideTheLeverSlidesTheDoorUpAndTheFrameShowsItOpen) {
    const JsonValue layout = Layout();
    const Station station = LeverStation(layout);
    ASSERT_EQ(station.name, "lever and door");
    ASSERT_GT(station.frame, kBeforeFrame);
    const std::string frames = std::to_string(kBeforeFrame) + "," + std::to_string(station.frame);

    GameFolder full, shut, bare;
    ASSERT_EQ(bare.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                             LayoutWithout(layout, station.entities)),
              0);
    auto pressed =
        std::async(std::launch::async, [&] { return Walk(full, std::string(kWalk) + kPress, frames); });
    auto unpressed =
        std::async(std::launch::async, [&] { return Walk(shut, std::string(kWalk) + kNoPress, frames); });
    auto without =
        std::async(std::launch::async, [&] { return Walk(bare, std::string(kWalk) + kPress, frames); });
    const GameRun run = pressed.get(), shutRun = unpressed.get(), bareRun = without.get();
    for (const GameRun* r : {&run, &shutRun, &bareRun})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    ASSERT_TRUE(run.RenderLogHas("gl device") || run.RenderLogHas("OpenGL")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    // The lever heard the action and the door went all the way up; without E it never moves.
    EXPECT_TRUE(run.LogHasInOrder({"Hero HMOV: state Walk -> Stand",
                                   "Playground: the lever is pulled (hero action 9), the door opens",
                                   "Playground: the door is open"}))
        << run.Describe();
    EXPECT_FALSE(shutRun.LogHas("Playground: the lever is pulled")) << shutRun.Describe();
    EXPECT_FALSE(bareRun.LogHas("Playground: the lever is pulled")) << bareRun.Describe();
    // The hero's own state: E starts no behaviour of his and is not refused; he stands on.
    EXPECT_FALSE(run.LogHas("wrongact")) << run.Describe();
    // (A state left from -1 is a behaviour's start: the quit's own, after the last frame.)
    std::vector<std::string> changes;
    for (const std::string& line : run.LogLines("Hero HMOV: state "))
        if (line.find("state -1 ->") == std::string::npos) changes.push_back(line);
    ASSERT_FALSE(changes.empty());
    EXPECT_NE(changes.back().find("Walk -> Stand"), std::string::npos) << JoinLines(changes);

    // He stands at the marker, beside the lever, when the station's frame is taken.
    const std::map<int, Place> places = HeroPlaces(run);
    ASSERT_TRUE(places.count(station.frame));
    const Place p = places.at(station.frame);
    EXPECT_LT(std::hypot(p.x - station.x, p.z - station.z), 1.0f) << "at " << p.x << ", " << p.z;

    size_t views = 0;
    double worstRoll = 0, nearest = 0;
    ViewChecks(run, &views, &worstRoll, &nearest);
    EXPECT_GT(views, size_t{kLastFrame} * 9 / 10) << "the game camera's views were not logged";
    EXPECT_LE(worstRoll, 0.5) << "the camera rolled";
    EXPECT_GT(nearest, 0.0) << "the camera's eye came inside the hero's capsule";

    KeepShot(full, station.frame, "lever-and-door-open");
    KeepShot(shut, station.frame, "lever-and-door-shut");
    const Image open = Frame(full, station.frame);
    ASSERT_EQ(open.width, 1280u);
    ASSERT_EQ(open.height, 720u);
    const size_t pixels = size_t{open.width} * open.height;
    EXPECT_LE(Black(open) * 50, pixels) << Black(open) << " pure black pixels";

    // Before E the three walks look the same where the door is (the walk without the station aside).
    const Comparison before = Compare(Frame(full, kBeforeFrame), Frame(shut, kBeforeFrame));
    EXPECT_LE(before.differing, pixels / 1000) << "the walks differ before E";
    // The door risen: a panel of 2.5 m a few metres ahead, its place on the ground now sky and ground, its
    // new place higher up the frame.
    const Comparison moved = Compare(open, Frame(shut, station.frame));
    EXPECT_GE(moved.differing, 4000u) << "the door did not move";
    EXPECT_LT(moved.top, open.height / 3) << "the door rose into the upper third of the frame";
    // The station against the walk without it: the door shows.
    const Comparison shown = Compare(open, Frame(bare, station.frame));
    EXPECT_GE(shown.differing, 4000u) << "the station does not show";
    std::printf(
        "lever and door, frame %d: %zu pixels differ from the walk without E (rows %u-%u), %zu from "
        "the walk without the station; camera roll at most %.3f degrees, eye %.2f m outside\n",
        station.frame, moved.differing, moved.top, moved.bottom, shown.differing, worstRoll, nearest);
}

}  // namespace
}  // namespace zorva::test::playground_northwest
