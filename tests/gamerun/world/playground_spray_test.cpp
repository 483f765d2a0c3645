// The Playground's spray station, as a player uses it: at the station's marker
// (content/layout/demo_layout.json, the entry whose "station" says "walk": "spray"), facing the can lying
// before him, E takes PgSpray (30 units of gas) into its pocket and on into his left hand, whose spray hand
// "HLSP" takes it; the left mouse button held sprays: the hand takes him into his first-person view and the
// can's gas jet streams out ahead of him while the gas runs down; let go, the spraying stops. Held on until
// the can is empty, the hand throws it aside (event 35) and, with no other can in his pockets, empties. The
// shipped chapter as it is: the run's script only puts him at the marker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

namespace zorva::test::playground_spray {
namespace {

using playground::Frame;
using playground::FrameOfLines;
using playground::KeepShot;

std::string Trace(const GameRun& run) {
    const std::vector<int> frames = FrameOfLines(run);
    const std::vector<std::string> lines = run.LogLines("");
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        for (const char* part :
             {"Hero H", "Hero hand HLSP", "ubjective", "PgSpray", "Inventory", "ERROR", "HLSP", "hand"})
            if (lines[i].find(part) != std::string::npos) {
                text += std::to_string(frames[i]) + ": " + lines[i] + "\n";
                break;
            }
    return text;
}

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y).
std::string AtTheStation(float x, float z) {
    char at[96];
    std::snprintf(at, sizeof at, "  gHeroTeleportTo(%.2f, %.2f, 0)\n", x, -z);
    return std::string(R"(
g_SprayTestThread = LuaThread()
g_SprayTestThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do ThreadIdle() end
)") + at + R"(  DebugGetEntity("Hero"):LookAt(DebugGetEntity("PgSpray"))
  DebugPrint("Spray test: at the can")
end)
g_SprayTestThread:Start()
)";
}

// E takes the can; then the left mouse button held 30 frames, let go 15, and held again until the can has
// run dry (or, for the baseline, no press).
std::string Keys(bool spray) {
    return std::string("?Spray_test:_at_the_can K*10 E K*45 ") +
           (spray ? "MouseLeft*30 K*15 MouseLeft*90 K*60" : "K*200");
}
constexpr int kLast = 240;
// While the first spray streams.
constexpr int kSprayFrame = 110;

// The gas's sparks below the HUD's top third (its star is yellow too): yellow, red and green well above
// blue. The grass, the sky and the crate-textured can are not.
struct Sparks {
    size_t count = 0;
    uint32_t bottom = 0;  // the lowest row they reach
};
Sparks YellowSparks(const Image& image) {
    Sparks sparks;
    for (uint32_t y = image.height / 3; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t p = image.At(x, y);
            if (PixelRed(p) > 170 && PixelGreen(p) > 150 && PixelBlue(p) + 80 < PixelGreen(p)) {
                ++sparks.count;
                sparks.bottom = std::max(sparks.bottom, y);
            }
        }
    return sparks;
}

int UnitsLeft(const std::string& line) {
    int units = -1;
    const size_t at = line.find("stopped, ");
    if (at != std::string::npos) std::sscanf(line.c_str() + at, "stopped, %d units", &units);
    return units;
}

TEST(GameRunPlaygroundSpray, TheCanTakenAtItsStationSpraysItsGasAheadOfHimUntilItIsEmptyAndThrownAside) {
    const std::vector<playground::Station> stations = playground::WalkStations(playground::Layout(), "spray");
    ASSERT_EQ(stations.size(), 1u) << "no spray station in the layout";
    GameFolder folder, still;
    for (GameFolder* f : {&folder, &still}) {
        f->Write("DEMO.LUA", f->Read("DEMO.LUA") + AtTheStation(stations[0].x, stations[0].z));
        f->SetIni("Debug", "LogInventorySelection", "1");
    }
    const std::vector<int> kept = {kSprayFrame};
    auto a = std::async(std::launch::async, [&] {
        return playground::Walk(folder, Keys(true), kLast, playground::FrameList(kept));
    });
    auto b =
        std::async(std::launch::async, [&] { return playground::BaselineWalk(still, Keys(false), kept); });
    const GameRun run = a.get(), bare = b.get();
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(bare.exitCode, 0) << bare.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    // E puts the can into his left hand; the button sprays (14) and letting go holds (2), the
    // first-person view raising it (13); held again it sprays until the can is empty: event 35 holds, the
    // throw from the hold (19, 20), and with no other can in his pockets the hand empties.
    EXPECT_TRUE(run.LogHasInOrder({"Spray test: at the can", "PgSpray", "Hero HLSP: state 1 -> 2",
                                   "Hero hand HLSP: state 2 -> 14", "Hero hand HLSP: spraying stopped",
                                   "Hero hand HLSP: state 14 -> 2", "Hero hand HLSP: state 13 -> 14",
                                   "Hero hand HLSP: spraying stopped, 0 units",
                                   "Hero hand HLSP: the can is empty: thrown aside",
                                   "Hero hand HLSP: state 2 -> 19", "Hero hand HLSP: state 19 -> 20"}))
        << Trace(run);
    // The gas runs down while he sprays: 30 frames at 10 units a second take about 10 of the 30 units.
    const std::vector<std::string> stops = run.LogLines("Hero hand HLSP: spraying stopped");
    ASSERT_GE(stops.size(), 2u) << Trace(run);
    const int first = UnitsLeft(stops[0]);
    EXPECT_GE(first, 18) << stops[0];
    EXPECT_LE(first, 22) << stops[0];
    EXPECT_EQ(UnitsLeft(stops[1]), 0) << stops[1];
    // The jet's gas meets the ground ahead of him a little way on.
    EXPECT_TRUE(run.LogHasInOrder({"Hero hand HLSP: state 2 -> 14", "Hero hand HLSP: the spray hits at",
                                   "Hero hand HLSP: spraying stopped"}))
        << Trace(run);
    // Each spraying's hit is told as it begins: the second press's too.
    EXPECT_TRUE(run.LogHasInOrder({"Hero hand HLSP: state 13 -> 14", "Hero hand HLSP: the spray hits at"}))
        << Trace(run);
    const std::vector<std::string> hits = run.LogLines("Hero hand HLSP: the spray hits at");
    ASSERT_FALSE(hits.empty()) << Trace(run);
    float hx = 0, hy = 0, hz = 0;
    ASSERT_EQ(std::sscanf(hits[0].c_str() + hits[0].find("at ("), "at (%f, %f, %f)", &hx, &hy, &hz), 3)
        << hits[0];
    EXPECT_LT(std::fabs(hy), 0.3f) << hits[0];
    EXPECT_GT(hz, stations[0].z) << "the gas goes ahead of him: " << hits[0];
    EXPECT_LT(std::hypot(hx - stations[0].x, hz - stations[0].z), 4.0f) << hits[0];
    // The empty can has left his pockets and his hand.
    EXPECT_FALSE(run.LogHasInOrder({"thrown aside", "Hero HLSP: state 20 -> 2"})) << Trace(run);

    // The jet let its gas out as spheres from the can.
    const std::vector<std::string> jet = run.LogLines("Gas PgSpray: reach");
    ASSERT_EQ(jet.size(), 1u) << Trace(run);
    int spheres = 0;
    ASSERT_EQ(std::sscanf(jet[0].c_str() + jet[0].find("of"), "of %*f, %d spheres", &spheres), 1) << jet[0];
    EXPECT_GE(spheres, 20) << jet[0];
    EXPECT_FALSE(bare.LogHas("Hero hand HLSP: state 2 -> 14")) << Trace(bare);

    // What he sees: the press takes the view to his eyes, the can raised at the bottom of the frame, while
    // the run without it still shows him from behind.
    KeepShot(folder, kSprayFrame, "spray streaming");
    KeepShot(still, kSprayFrame, "spray still");
    const playground::DifferingArea view =
        playground::DifferingBox(Frame(folder, kSprayFrame), Frame(still, kSprayFrame));
    std::printf("the spraying view changes %zu pixels in x %u..%u, y %u..%u\n", view.count, view.left,
                view.right, view.top, view.bottom);
    EXPECT_GE(view.count, playground::kWalkPixels / 8) << "the press left the view where it was";
    // The jet's sparks stream ahead of him, over the ground below the horizon; the still walk has none.
    const Sparks streaming = YellowSparks(Frame(folder, kSprayFrame));
    const Sparks none = YellowSparks(Frame(still, kSprayFrame));
    std::printf("the spray's sparks: %zu yellow pixels down to row %u (%zu without the spray)\n",
                streaming.count, streaming.bottom, none.count);
    EXPECT_GE(streaming.count, playground::kFeaturePixels * 4) << "no spray drawn ahead of him";
    EXPECT_GT(streaming.bottom, playground::kWalkHeight / 2) << "the spray is not on the ground ahead of him";
    EXPECT_LT(none.count, playground::kFeaturePixels) << "sparks without the spray";
}

}  // namespace
}  // namespace zorva::test::playground_spray
