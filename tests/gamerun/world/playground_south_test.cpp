// The Playground's south walk, as a player takes it: from the start he turns round (forward and right
// together until he faces -z) and walks on, typed key by key at a fixed frame rate on the OpenGL device,
// past the stations whose "station" has the "walk" "south" (content/layout/demo_layout.json): the strip of
// the hit trigger, which strikes him once as he walks in; then the wall across the walk, whose top edge he
// grips when he jumps before it and along which he shuffles; or, a little more to the right, the slippery
// wall beside it, whose edge he catches and loses. Each station's frame at its marker is compared with the
// same frame of a run whose banks are placed from the layout without that station's entry; the camera
// stays level and outside the hero, and no station frame is black.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tools/content/json.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_south {
namespace {

// Forward with right for 56 frames turns him from +z to -z; forward walks him through the hit trigger's
// strip (its strike stops him for its reaction) to the ledge wall, where he stops against it; Space jumps
// him up to its edge and right (D) shuffles him along it.
constexpr const char* kLedgeRoute = "W+D*56 W*250 K*10 space K*60 D*30 K*30";
constexpr int kLedgeLast = 480;
// Hanging before he shuffles, and after.
constexpr int kHangFrame = 380, kShuffledFrame = 460;
// The walk without the hit trigger goes a second past its station: by then the full walk's strike has come,
// and this one has had none.
constexpr int kPastTheTrigger = 30;
// Four frames more with right turn him a little further: he walks to the slippery wall instead.
constexpr const char* kSlipRoute = "W+D*60 W*250 K*10 space K*80";
constexpr int kSlipLast = 420;
using playground::kFeaturePixels;
// The scenery walls' top (DEMO.PHY's PgLedgeSlabBody and PgSlipSlabBody) and the faces towards the walk.
constexpr float kLedgeTop = 2.4f, kWallFace = 175.25f;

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
using playground::Walk;

struct Station {
    std::string name, entity;
    float x = 0.0f, z = 0.0f;
    int frame = 0;
};

std::map<std::string, Station> SouthStations(const JsonValue& layout) {
    std::map<std::string, Station> stations;
    for (const JsonValue& entity : layout.Find("entities")->items) {
        const JsonValue* station = entity.Find("station");
        const JsonValue* walk = station ? station->Find("walk") : nullptr;
        if (!walk || walk->text != "south") continue;
        const JsonValue* marker = station->Find("marker");
        const std::string name = station->Find("name")->text;
        stations[name] = {name, entity.Find("name")->text, Number(marker->items[0]), Number(marker->items[1]),
                          int(Number(*station->Find("frame")))};
    }
    return stations;
}

// The frame of play of a line of the log: that of the last view logged before it, the views numbered from
// the first the camera logs (as the snapshots number them from the first frame of play); -1 for none.
int FrameAtLine(const GameRun& run, long line) {
    int first = -1, frame = -1;
    const std::vector<std::string> lines = run.LogLines("");
    for (long l = 0; l <= line && l < long(lines.size()); ++l) {
        int n = 0;
        if (std::sscanf(lines[size_t(l)].c_str(), "View frame %d", &n) != 1) continue;
        if (first < 0) first = n - 1;
        frame = n - first;
    }
    return line < 0 ? -1 : frame;
}

// A station's frame against the same frame without its entry: its feature shows, and it is not black.
void ExpectShows(const Station& s, const GameFolder& full, const GameFolder& bare) {
    KeepShot(full, s.frame, "south " + s.name);
    const Image a = Frame(full, s.frame), b = Frame(bare, s.frame);
    ASSERT_EQ(a.width, playground::kWalkWidth) << s.name;
    ASSERT_EQ(a.height, playground::kWalkHeight) << s.name;
    const size_t pixels = size_t{a.width} * a.height, differing = Differing(a, b), black = Black(a);
    EXPECT_LE(black * 50, pixels) << s.name << ": " << black << " pure black pixels";
    EXPECT_GE(differing, kFeaturePixels) << s.name << ": " << differing << " pixels differ without it";
    std::printf("station %s, frame %d: %zu pixels differ without it, %zu black\n", s.name.c_str(), s.frame,
                differing, black);
}

void ExpectLevelCameraOutsideHim(const GameRun& run, int last) {
    size_t views = 0;
    double worstRoll = 0, nearest = 0;
    ViewChecks(run, &views, &worstRoll, &nearest);
    EXPECT_GT(views, size_t(last) * 9 / 10) << "the game camera's views were not logged";
    EXPECT_LE(worstRoll, 0.5) << "the camera rolled";
    EXPECT_GT(nearest, 0.0) << "the camera's eye came inside the hero's capsule";
    std::printf("camera: %zu views, roll at most %.3f degrees, eye at least %.2f m outside the capsule\n",
                views, worstRoll, nearest);
}

// The walk to the ledge wall: the hit trigger strikes him once on the way (an open wound, half his
// life, and the heavy reaction that stops his walk), he stops against the wall, jumps, hangs from its top
// edge 2.2 m below it and 0.4 m out from its face, and D shuffles him along it to his right (+x), on the
// same face at the same height. Beside it, the run without the hit trigger and the run without the wall's
// drawn copy.
TEST(GameRunPlaygroundSouth, TheHitTriggerStrikesHimAndHeJumpsToTheLedgeHangsAndShufflesAlongIt) {
    const JsonValue layout = Layout();
    std::map<std::string, Station> stations = SouthStations(layout);
    ASSERT_EQ(stations.size(), 3u);
    const Station hit = stations["hit trigger"], ledge = stations["ledge"];
    ASSERT_EQ(hit.entity, "PgHitZone");
    ASSERT_EQ(ledge.entity, "PgLedgeWall");
    const std::string frames = std::to_string(hit.frame) + "," + std::to_string(ledge.frame) + "," +
                               std::to_string(kHangFrame) + "," + std::to_string(kShuffledFrame);
    GameFolder full, noHit, noWall;
    ASSERT_EQ(
        noHit.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {}, LayoutWithout(layout, hit.entity)),
        0);
    ASSERT_EQ(noWall.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                               LayoutWithout(layout, ledge.entity)),
              0);
    // The walks without a station are read at its frame only (and the one without the trigger a second
    // past it).
    const int noHitLast = hit.frame + kPastTheTrigger;
    std::vector<std::future<GameRun>> pending;
    pending.push_back(
        std::async(std::launch::async, [&] { return Walk(full, kLedgeRoute, kLedgeLast, frames); }));
    pending.push_back(std::async(std::launch::async, [&] {
        return playground::BaselineWalk(noHit, kLedgeRoute, {hit.frame, noHitLast});
    }));
    pending.push_back(std::async(
        std::launch::async, [&] { return playground::BaselineWalk(noWall, kLedgeRoute, {ledge.frame}); }));
    std::vector<GameRun> runs;
    for (auto& p : pending)
        runs.push_back(p.get());
    for (const GameRun& r : runs)
        ASSERT_EQ(r.exitCode, 0) << r.Describe();
    const GameRun& run = runs[0];
    ASSERT_TRUE(run.RenderLogHas("gl device") || run.RenderLogHas("OpenGL")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Camera CamRail current")) << run.Describe();

    // The strike: once, as he walks in, an open wound (kind 4) that leaves 0.50 of his life, and his
    // heavy reaction; without the trigger nothing strikes him.
    EXPECT_TRUE(run.LogHasInOrder({"Hero HMOV: state Stand -> Walk", "Hero HMOV: state Walk -> PlayToEnd",
                                   "Hero HMOV: state PlayToEnd -> "}))
        << JoinLines(run.LogLines("Hero HMOV"));
    EXPECT_EQ(run.LogLines("Walk -> PlayToEnd").size(), 1u) << "the trigger strikes once";
    const std::vector<std::string> wounds = run.LogLines("Hero life: wound ");
    ASSERT_EQ(wounds.size(), 1u) << run.Describe();
    EXPECT_NE(wounds[0].find("Hero life: wound 4 on zone "), std::string::npos) << wounds[0];
    EXPECT_NE(wounds[0].find(", health 0.50"), std::string::npos) << wounds[0];
    EXPECT_TRUE(run.LogHas("Trigger PgHit on")) << run.Describe();
    const int struck = FrameAtLine(run, LineOf(run, "Hero life: wound "));
    EXPECT_GE(struck, 0) << run.Describe();
    EXPECT_LT(struck, noHitLast) << "the walk without the trigger ends before the strike came";
    EXPECT_FALSE(runs[1].LogHas("Hero life: wound ")) << runs[1].Describe();
    EXPECT_FALSE(runs[1].LogHas("Walk -> PlayToEnd")) << runs[1].Describe();

    // At each station's frame he stands at its marker.
    const std::map<int, Place> places = HeroPlaces(run);
    for (const Station* s : {&hit, &ledge}) {
        ASSERT_TRUE(places.count(s->frame)) << s->name;
        const Place p = places.at(s->frame);
        EXPECT_LT(std::hypot(p.x - s->x, p.z - s->z), 0.3f) << s->name << ": at " << p.x << ", " << p.z;
    }

    // The grip: he hangs from the edge (the grip's hanging state, 2), his feet 2.2 m below it and 0.4 m out
    // from the face; D moves him along it (state 4) and he hangs still again further right, on the same
    // face at the same height, still on the wall (it ends at x 200.25). He never slips: the wall holds.
    EXPECT_TRUE(run.LogHasInOrder(
        {"Hero grip: state 1 ", "Hero grip: state 2 ", "Hero grip: state 4 ", "Hero grip: state 2 "}))
        << JoinLines(run.LogLines("Hero grip"));
    EXPECT_FALSE(run.LogHas("Hero grip: state 6 ")) << JoinLines(run.LogLines("Hero grip"));
    // Where the grip puts him as he starts along the ledge and where he hangs still again.
    struct GripAt {
        int state = -1;
        Place p;
    };
    std::vector<GripAt> grips;
    for (const std::string& line : run.LogLines("Hero grip: state ")) {
        GripAt g;
        long long anim = 0;
        if (std::sscanf(line.c_str() + line.find("Hero grip: state "),
                        "Hero grip: state %d (animation %lld) at (%f, %f, %f)", &g.state, &anim, &g.p.x,
                        &g.p.y, &g.p.z) == 5)
            grips.push_back(g);
    }
    ASSERT_EQ(grips.size(), 4u) << JoinLines(run.LogLines("Hero grip"));
    const Place hang = grips[2].p, along = grips[3].p;
    EXPECT_NEAR(hang.y, kLedgeTop - 2.2f, 0.011f) << "hanging from the edge";
    EXPECT_NEAR(hang.z, kWallFace + 0.4f, 0.011f) << "0.4 m out from the face";
    EXPECT_NEAR(along.y, hang.y, 0.011f);
    EXPECT_NEAR(along.z, hang.z, 0.011f);
    EXPECT_GE(along.x - hang.x, 0.5f) << "shuffled to his right";
    EXPECT_LE(along.x, 200.25f) << "still on the wall";
    // And the camera sees him off the ground, hanging, before and after the shuffle.
    ASSERT_TRUE(places.count(kHangFrame) && places.count(kShuffledFrame));
    EXPECT_NEAR(places.at(kHangFrame).y, hang.y, 0.02f);
    EXPECT_NEAR(places.at(kShuffledFrame).y, hang.y, 0.02f);
    EXPECT_NEAR(places.at(kShuffledFrame).x, along.x, 0.05f);
    std::printf("hanging at (%.2f, %.2f, %.2f), shuffled %.2f m along the ledge\n", hang.x, hang.y, hang.z,
                along.x - hang.x);

    ExpectLevelCameraOutsideHim(run, kLedgeLast);
    ExpectShows(hit, full, noHit);
    ExpectShows(ledge, full, noWall);
    KeepShot(full, kHangFrame, "south hanging");
    KeepShot(full, kShuffledFrame, "south shuffled");
}

// The walk to the slippery wall: he catches its edge (the hanging state), loses his hold on its surface
// (the slip, state 6), falls and lands on his feet before it.
TEST(GameRunPlaygroundSouth, TheHeroCatchesTheSlipperyWallsEdgeLosesHisHoldAndDrops) {
    const JsonValue layout = Layout();
    std::map<std::string, Station> stations = SouthStations(layout);
    const Station slip = stations["slippery wall"];
    ASSERT_EQ(slip.entity, "PgSlipWall");
    GameFolder full, bare;
    ASSERT_EQ(
        bare.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {}, LayoutWithout(layout, slip.entity)),
        0);
    const std::string frames = std::to_string(slip.frame);
    auto other = std::async(std::launch::async,
                            [&] { return playground::BaselineWalk(bare, kSlipRoute, {slip.frame}); });
    const GameRun run = Walk(full, kSlipRoute, kSlipLast, frames);
    const GameRun without = other.get();
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(without.exitCode, 0) << without.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    const std::map<int, Place> places = HeroPlaces(run);
    ASSERT_TRUE(places.count(slip.frame));
    const Place at = places.at(slip.frame);
    EXPECT_LT(std::hypot(at.x - slip.x, at.z - slip.z), 0.3f) << at.x << ", " << at.z;
    EXPECT_TRUE(run.LogHasInOrder({"Hero grip: state 1 ", "Hero grip: state 2 ", "Hero grip: state 6 ",
                                   "Hero HMOV: state Fall -> Stand"}))
        << JoinLines(run.LogLines("Hero"));
    // Down on the ground before the wall when the run ends.
    ASSERT_FALSE(places.empty());
    const Place end = places.rbegin()->second;
    EXPECT_LT(end.y, 0.1f) << "on the ground";
    EXPECT_GT(end.z, kWallFace) << "before the wall";
    // Where he caught it: the arrival onto the edge carries him no further along the wall (it spans x
    // 200.75 to 204.75), and once down he stands still, facing one way.
    EXPECT_LT(std::fabs(end.x - at.x), 0.5f) << "from " << at.x << " to " << end.x;
    const std::vector<std::string> last = run.LogLines(" follows Hero at (");
    ASSERT_GE(last.size(), 30u);
    const auto front = [](const std::string& line) {
        Place f;
        std::sscanf(line.c_str() + line.find("front ("), "front (%f, %f, %f)", &f.x, &f.y, &f.z);
        return f;
    };
    const Place a = front(last[last.size() - 30]), b = front(last.back());
    EXPECT_LT(std::fabs(std::atan2(a.x * b.z - a.z * b.x, a.x * b.x + a.z * b.z)), 0.02f)
        << "he turns on the spot";

    ExpectLevelCameraOutsideHim(run, kSlipLast);
    ExpectShows(slip, full, bare);
}

}  // namespace
}  // namespace zorva::test::playground_south
