// The Playground's south-east walk: from the start the hero turns left and walks south-east to the stations
// whose "station" says "walk": "south-east" (content/layout/demo_layout.json), typed key by key at a fixed
// frame rate on the OpenGL device, and stops at the breakable crate's marker. The box over the crate is held
// until he comes near; then it drops, the crate breaks into its four pieces and they spread before him. At
// each station's marker the frame differs from the same frame of a run whose banks are placed from a layout
// without that station's entities (its entry, the copies after it that have no station of their own and the
// bodies they own), the camera stays level and outside the hero, and no frame is black. The copies are in
// the bank whatever the chapter, so the demo chapter's own runs must not see them: out of its chapter, a
// copy's physics system stays out of the world.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace playground_southeast {
namespace {

// Left for 39 frames turns him from +z to south-east (+x, -z); he walks on and stops at the crate's marker.
constexpr const char* kRoute = "W*10 W+A*39 W*195";
using playground::kFeaturePixels;

using playground::EyeOutsideCapsule;
using playground::Frame;
using playground::Layout;
using playground::LayoutWithout;
using playground::Station;
using playground::View;
using playground::Views;

std::vector<Station> SouthEastStations(const JsonValue& layout) {
    std::vector<Station> stations = playground::WalkStations(layout, "south-east");
    // The bodies a station's entities own (the crate's pieces, the box's body) go with them: placed without
    // their owner they would have no actor to draw them.
    for (Station& s : stations)
        for (const JsonValue& e : layout.Find("entities")->items) {
            const JsonValue* owner = e.Find("owner");
            const JsonValue* kind = e.Find("kind");
            if (owner && kind && kind->text == "body" &&
                std::find(s.entities.begin(), s.entities.end(), owner->text) != s.entities.end())
                s.entities.push_back(e.Find("name")->text);
        }
    return stations;
}

// One walk on the OpenGL device to frame `last`, keeping the frames `also` as walk-N.png.
GameRun Walk(GameFolder& folder, int last, const std::vector<int>& also) {
    return playground::Walk(folder, kRoute, last, playground::FrameList(also));
}

struct Place {
    float x = 0, y = 0, z = 0;
};

// The place in a line after `key` "(x, y, z)".
bool PlaceAfter(const std::string& line, const char* key, Place& p) {
    const size_t at = line.find(key);
    return at != std::string::npos &&
           std::sscanf(line.c_str() + at + std::strlen(key), " (%f, %f, %f)", &p.x, &p.y, &p.z) == 3;
}

// The index of the first line holding `text` in the log, or -1.
long FirstLine(const GameRun& run, const std::string& text) {
    const std::vector<std::string> lines = run.LogLines("");
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return long(i);
    return -1;
}

TEST(GameRunPlaygroundSouthEast, AWalkSouthEastShowsEachStationsFeatureAtItsMarker) {
    const JsonValue layout = Layout();
    const std::vector<Station> stations = SouthEastStations(layout);
    ASSERT_GE(stations.size(), 1u);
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

    // The box waits over the crate until the hero comes near, then drops and strikes the crate (first after
    // the drop, at the speed of a fall from its whole height, 3 m above the crate: 7.67 m/s), whose links
    // break: the crate comes apart into more bodies.
    const long dropped = FirstLine(run, "Playground: the box drops onto the crate, the hero ");
    const long struck = FirstLine(run, "Hit: PgBoxG strikes PgCrate");
    const long broken = FirstLine(run, "Breakable PgCrate: link 0x");
    ASSERT_GE(dropped, 0) << run.Describe();
    ASSERT_GE(struck, 0) << run.Describe();
    ASSERT_GE(broken, 0) << run.Describe();
    EXPECT_LT(dropped, struck);
    EXPECT_LT(dropped, broken);
    float speed = 0;
    const std::string strike = run.LogLines("Hit: PgBoxG strikes PgCrate").front();
    ASSERT_EQ(std::sscanf(strike.c_str() + strike.find(" at ") + 4, "%f", &speed), 1) << strike;
    EXPECT_NEAR(speed, 7.67f, 0.3f) << strike;
    // He was near when it dropped, in the last stretch of his walk to the marker.
    float away = 0;
    const std::string drop = run.LogLines("Playground: the box drops onto the crate, the hero ").front();
    ASSERT_EQ(std::sscanf(drop.c_str() + drop.find("the hero ") + 9, "%f", &away), 1) << drop;
    EXPECT_LT(away, 7.7f) << drop;
    EXPECT_GT(away, 6.5f) << drop;
    const std::vector<std::string> links = run.LogLines("Breakable PgCrate: link 0x");
    int bodies = 0;
    std::sscanf(links.back().c_str() + links.back().find("broken, ") + 8, "%d", &bodies);
    EXPECT_GE(bodies, 2) << links.back();

    // The pieces spread: whole, the crate's four quarters stand 0.5 m apart (0.71 m across); at the walk's
    // end at least two lie farther apart than the whole crate is wide, all on the ground, and each piece's
    // model is drawn where its body rests.
    const std::vector<std::string> pieces = run.LogLines("Breakable PgCrate: piece 0x");
    ASSERT_EQ(pieces.size(), 4u) << run.Describe();
    std::vector<Place> at;
    for (const std::string& line : pieces) {
        Place p;
        ASSERT_TRUE(PlaceAfter(line, " at", p)) << line;
        at.push_back(p);
        EXPECT_GT(p.y, 0.15f) << line;
        EXPECT_LT(p.y, 0.35f) << line;
    }
    float widest = 0;
    for (size_t i = 0; i < at.size(); ++i)
        for (size_t j = i + 1; j < at.size(); ++j)
            widest = std::max(widest, std::hypot(at[i].x - at[j].x, at[i].z - at[j].z));
    EXPECT_GT(widest, 1.0f) << "the pieces did not spread";
    std::printf(
        "the box dropped with the hero %.2f m away; the crate broke into %d bodies, its pieces up to "
        "%.2f m apart\n",
        double(away), bodies, double(widest));
    for (const std::string& line : run.LogLines("Actor PgCrate: node ")) {
        Place body, drawn;
        if (!PlaceAfter(line, "rests with its body at", body) ||
            !PlaceAfter(line, "its model drawn at", drawn))
            continue;
        EXPECT_NEAR(body.x, drawn.x, 0.01f) << line;
        EXPECT_NEAR(body.y, drawn.y, 0.01f) << line;
        EXPECT_NEAR(body.z, drawn.z, 0.01f) << line;
    }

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

// The copies of the crate and of its box stand in the main bank whatever the chapter, each on a physics
// system of its own: in the demo chapter both systems stay out of the physics world (there the crate's
// pieces would stand and collide unseen, and take their place in every step, which moves what the demo's
// own bodies do), and the box is not held; in the Playground both take part. Each run goes on until the
// demo's own box G has come to rest on the crate it broke, long after the copies' bodies settle.
TEST(GameRunPlaygroundSouthEast, ACopysSystemStaysOutOfTheWorldOutOfItsChapter) {
    struct Case {
        const char* chapter;
        bool inWorld;
    } cases[] = {{"DemoChapter", false}, {"Playground", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chapter);
        GameFolder folder;
        folder.SetIni("Banks", "StartChapter", std::string("\"") + c.chapter + "\"");
        RunOptions options;
        options.signal = SIGTERM;
        const std::filesystem::path log = folder / "Zorva.log";
        options.signalWhen = [log] {
            std::ifstream in(log);
            std::stringstream text;
            text << in.rdbuf();
            return text.str().find("Physics: body DemoBoxG of ") != std::string::npos;
        };
        const GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        // The demo's own crate breaks in either chapter.
        EXPECT_TRUE(run.LogHas("Breakable Crate: link 0x")) << run.Describe();
        EXPECT_EQ(run.LogHas("Physics: body PgCrateQuarterA of zorva.bnk at rest"), c.inWorld)
            << run.Describe();
        // Out of its chapter the box is not held: in the world it would fall and come to rest on the ground.
        // (Held in the Playground, it rests or not as its body's sleep goes.)
        if (!c.inWorld) {
            EXPECT_FALSE(run.LogHas("Physics: body PgBoxGBody of zorva.bnk at rest")) << run.Describe();
        }
        EXPECT_EQ(run.LogHas("Breakable PgCrate: piece 0x"), c.inWorld) << run.Describe();
        EXPECT_EQ(run.LogHas("Playground: the box over the crate is held"), c.inWorld) << run.Describe();
    }
}

}  // namespace
}  // namespace playground_southeast
}  // namespace zorva::test
