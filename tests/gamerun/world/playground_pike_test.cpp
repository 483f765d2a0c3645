// The Playground's pike station, as a player takes it: from the start the hero turns a little left, towards
// the north-north-east, and walks to the marker of the entry of content/layout/demo_layout.json whose
// "station" says "walk": "pike" (PgPike, a knife lying on the ground), typed key by key at a fixed frame rate
// on the OpenGL device with the shipped settings. E takes it into a pocket and on into his right hand, where
// the pike hand stands ready with it; the left mouse button strikes: his arm thrusts the knife out ahead of
// him and brings it back, and the knife is still in his hand. Three walks with the same frames are compared:
// one that only stands at the marker, one that takes the knife and never strikes, and the whole one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"
#include "tools/content/json.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_pike {
namespace {

using playground::Frame;
using playground::Layout;

// Forward for 10 frames, forward with the left key for 7 frames (he turns some 30 degrees left, towards the
// north-north-east), forward to the marker, where he stops 0.6 m behind the knife. Then E and, once the
// take has put it into his hand, the use. The other walks type K (no binding) in place of the keys they leave
// out, so that every walk's frames are the same frames of play.
std::string Keys(bool take, bool strike) {
    return std::string("W*10 W+A*7 W*130 K*20 ") + (take ? "E" : "K") + " K*60 " +
           (strike ? "MouseLeft" : "K") + " K*60";
}
// Standing at the marker before E; the knife in his hand, ready; during the strike; after it.
constexpr int kBeforeFrame = 169, kHeldFrame = 230;
constexpr int kStrikeFrames[] = {240, 245, 250, 255, 260, 265};
constexpr int kAfterFrame = 292, kLastFrame = 294;

std::string Trace(const GameRun& run) {
    std::string text;
    for (const char* part :
         {"Inventory", "PgPike", "Hero HSCR", "Track message \"Strike", "ERROR", "HMOV: at"})
        text += JoinLines(run.LogLines(part));
    return text;
}

TEST(GameRunPlaygroundPike, TheKnifeTakenIntoHisRightHandThrustsOutAheadOfHimOnTheStrike) {
    const JsonValue layout = Layout();
    const std::vector<playground::Station> stations = playground::WalkStations(layout, "pike");
    ASSERT_EQ(stations.size(), 1u);
    const playground::Station& station = stations[0];
    ASSERT_EQ(station.name, "pike");

    GameFolder full, held, standing;
    for (GameFolder* folder : {&full, &held, &standing})
        folder->SetIni("Debug", "LogHeroStates", "1");
    std::vector<int> frames = {kBeforeFrame, kHeldFrame, kAfterFrame};
    frames.insert(frames.end(), std::begin(kStrikeFrames), std::end(kStrikeFrames));
    const std::string kept = playground::FrameList(frames);
    auto fullRun = std::async(std::launch::async,
                              [&] { return playground::Walk(full, Keys(true, true), kLastFrame, kept); });
    auto heldRun = std::async(std::launch::async,
                              [&] { return playground::Walk(held, Keys(true, false), kLastFrame, kept); });
    auto standingRun = std::async(
        std::launch::async, [&] { return playground::Walk(standing, Keys(false, false), kLastFrame, kept); });
    const GameRun run = fullRun.get(), calm = heldRun.get(), still = standingRun.get();
    for (const GameRun* r : {&run, &calm, &still})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    ASSERT_TRUE(run.RenderLogHas("gl device") || run.RenderLogHas("OpenGL")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    // He stood at the marker when he took it.
    const std::vector<std::string> at = still.LogLines("Hero HMOV: at (");
    ASSERT_FALSE(at.empty()) << Trace(still);
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(at.back().c_str(), "Hero HMOV: at (%f, %f, %f)", &x, &y, &z), 3) << at.back();
    EXPECT_LT(std::hypot(x - station.x, z - station.z), 0.3f) << at.back();

    // E puts the knife into a pocket and on into his right hand, where the pike hand stands ready; the use
    // strikes, its take opens and closes the strike window, and he stands ready again with it.
    EXPECT_TRUE(run.LogHasInOrder({"Inventory: pocket 9 <- PgPike", "Hero HSCR: state -1 -> 0",
                                   "Hero HSCR: state 1 -> 2", "Hero HSCR: state 2 -> 13",
                                   "Track message \"StrikeBegin\"", "Track message \"StrikeEnd\"",
                                   "Hero HSCR: state 13 -> 2"}))
        << Trace(run);
    EXPECT_TRUE(calm.LogHas("Hero HSCR: state 1 -> 2")) << Trace(calm);
    EXPECT_FALSE(calm.LogHas("Hero HSCR: state 2 -> 13")) << Trace(calm);
    EXPECT_FALSE(still.LogHas("PgPike (slot")) << Trace(still);
    EXPECT_FALSE(still.LogHas("Hero HSCR")) << Trace(still);

    for (int f : frames) {
        playground::KeepShot(full, f, "pike-" + std::to_string(f));
        playground::KeepShot(held, f, "pike-held-" + std::to_string(f));
        playground::KeepShot(standing, f, "pike-standing-" + std::to_string(f));
    }

    // Before E the three walks show the same frame: the knife lies before him in each.
    EXPECT_LE(playground::Differing(Frame(full, kBeforeFrame), Frame(standing, kBeforeFrame)),
              playground::kFeaturePixels);
    // Taken, it is gone from the ground and in his hand: the frame differs from the one where it still lies
    // there, in the middle of the frame, and the two walks that took it match until the strike.
    const playground::DifferingArea taken =
        playground::DifferingBox(Frame(full, kHeldFrame), Frame(standing, kHeldFrame));
    std::printf("pike, taken: %zu pixels in x %u-%u, y %u-%u\n", taken.count, taken.left, taken.right,
                taken.top, taken.bottom);
    EXPECT_GT(taken.count, playground::kFeaturePixels) << "the knife still lies on the ground";
    EXPECT_GT(taken.left, playground::kWalkWidth / 5) << "differs at the frame's edge";
    EXPECT_LT(taken.right, playground::kWalkWidth * 4 / 5) << "differs at the frame's edge";
    EXPECT_LE(playground::Differing(Frame(full, kHeldFrame), Frame(held, kHeldFrame)),
              playground::kFeaturePixels);

    // The strike moves his arm and the knife: some frame of it differs from the same frame of the walk that
    // holds the knife ready, around him in the middle of the frame, not at its edges.
    playground::DifferingArea strike;
    int strikeFrame = -1;
    for (int f : kStrikeFrames) {
        const playground::DifferingArea d = playground::DifferingBox(Frame(full, f), Frame(held, f));
        std::printf("pike, strike frame %d: %zu pixels in x %u-%u, y %u-%u\n", f, d.count, d.left, d.right,
                    d.top, d.bottom);
        if (d.count > strike.count) {
            strike = d;
            strikeFrame = f;
        }
    }
    EXPECT_GT(strike.count, playground::kFeaturePixels) << "the strike shows nothing";
    EXPECT_GT(strike.left, playground::kWalkWidth / 5) << "frame " << strikeFrame << " differs at its edge";
    EXPECT_LT(strike.right, playground::kWalkWidth * 4 / 5)
        << "frame " << strikeFrame << " differs at its edge";

    // The game camera stays level and outside him through the walk, the take and the strike, and no kept
    // frame shows the black beyond the world.
    size_t views = 0;
    double worstRoll = 0, nearest = 0;
    playground::ViewChecks(run, &views, &worstRoll, &nearest);
    EXPECT_GT(views, size_t(kLastFrame) * 9 / 10) << "the game camera's views were not logged";
    EXPECT_LE(worstRoll, 0.5) << "the camera rolled";
    EXPECT_GT(nearest, 0.0) << "the camera's eye came inside the hero's capsule";
    for (int f : frames) {
        const Image a = Frame(full, f);
        EXPECT_LE(playground::Black(a) * 50, size_t{a.width} * a.height) << "frame " << f;
    }

    // Back to ready, he holds it as the walk that never struck does.
    EXPECT_LE(playground::Differing(Frame(full, kAfterFrame), Frame(held, kAfterFrame)),
              playground::kFeaturePixels);
}

}  // namespace
}  // namespace zorva::test::playground_pike
