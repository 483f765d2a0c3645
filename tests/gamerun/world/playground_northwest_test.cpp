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

#include "gamerun/world/playground_walk.h"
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

using playground::Black;
using playground::Frame;
using playground::HeroPlaces;
using playground::KeepShot;
using playground::Layout;
using playground::LayoutWithout;
using playground::Number;
using playground::Place;
using playground::ViewChecks;

struct Station {
    std::string name;
    std::vector<std::string> entities;
    float x = 0.0f, z = 0.0f;
    int frame = 0;
};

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

GameRun Walk(GameFolder& folder, const std::string& keys, const std::string& frames) {
    return playground::Walk(folder, keys, kLastFrame, frames);
}

// A walk the full one is compared with, read at the same two frames.
GameRun Baseline(GameFolder& folder, const std::string& keys, const Station& station) {
    return playground::BaselineWalk(folder, keys, {kBeforeFrame, station.frame});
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
    auto unpressed = std::async(std::launch::async,
                                [&] { return Baseline(shut, std::string(kWalk) + kNoPress, station); });
    auto without =
        std::async(std::launch::async, [&] { return Baseline(bare, std::string(kWalk) + kPress, station); });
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
    ASSERT_EQ(open.width, playground::kWalkWidth);
    ASSERT_EQ(open.height, playground::kWalkHeight);
    const size_t pixels = size_t{open.width} * open.height;
    EXPECT_LE(Black(open) * 50, pixels) << Black(open) << " pure black pixels";

    // Before E the three walks look the same where the door is (the walk without the station aside).
    const Comparison before = Compare(Frame(full, kBeforeFrame), Frame(shut, kBeforeFrame));
    EXPECT_LE(before.differing, pixels / 1000) << "the walks differ before E";
    // The door risen: a panel of 2.5 m a few metres ahead, its place on the ground now sky and ground, its
    // new place higher up the frame.
    const Comparison moved = Compare(open, Frame(shut, station.frame));
    EXPECT_GE(moved.differing, playground::kWalkPixels / 230) << "the door did not move";
    EXPECT_LT(moved.top, open.height / 3) << "the door rose into the upper third of the frame";
    // The station against the walk without it: the door shows.
    const Comparison shown = Compare(open, Frame(bare, station.frame));
    EXPECT_GE(shown.differing, playground::kWalkPixels / 230) << "the station does not show";
    std::printf(
        "lever and door, frame %d: %zu pixels differ from the walk without E (rows %u-%u), %zu from "
        "the walk without the station; camera roll at most %.3f degrees, eye %.2f m outside\n",
        station.frame, moved.differing, moved.top, moved.bottom, shown.differing, worstRoll, nearest);
}

}  // namespace
}  // namespace zorva::test::playground_northwest
