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

#include "gamerun/world/playground_walk.h"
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
using playground::kFeaturePixels;

using playground::EyeOutsideCapsule;
using playground::Frame;
using playground::Layout;
using playground::LayoutWithout;
using playground::Station;
using playground::View;
using playground::Views;

// One walk on the OpenGL device to frame `last`, keeping the frames `also` as walk-N.png.
GameRun Walk(GameFolder& folder, int last, const std::vector<int>& also) {
    return playground::Walk(folder, kRoute, last, playground::FrameList(also));
}

TEST(GameRunPlaygroundEast, AWalkEastShowsEachStationsFeatureAtItsMarker) {
    const JsonValue layout = Layout();
    const std::vector<Station> stations = playground::WalkStations(layout, "east");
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
        ASSERT_EQ(a.width, playground::kWalkWidth);
        ASSERT_EQ(a.height, playground::kWalkHeight);
        ASSERT_EQ(b.width, a.width);
        ASSERT_EQ(b.height, a.height);
        const size_t black = playground::Black(a), differing = playground::Differing(a, b);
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
        // The south walk's hit triggers and its walls' copies are managed in their chapter only: out of it
        // the triggers cannot strike, and the walls' own bodies are not made.
        for (const char* copy : {"PgHit", "PgLedgeWall", "PgSlipWall", "PgQteHit", "PgQteWall"})
            EXPECT_EQ(run.LogHas(std::string("Entity ") + copy + ": first update by "), c.started)
                << copy << run.Describe();
    }
}

}  // namespace
}  // namespace playground_east
}  // namespace zorva::test
