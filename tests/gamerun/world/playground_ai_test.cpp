// The Playground's AI station, as a player finds it: from the start the hero turns to the south-south-east
// and walks past the end of the walls across the south walk to the marker of the entry of
// content/layout/demo_layout.json whose "station" says "walk": "ai walker" (PgAiWalker, a copy of the AI
// yard's follower, and its active zone PgAiYard, which no other walk enters), typed key by key at a fixed
// frame rate on the OpenGL device. Once he is in the zone the walker comes to him and stops beside him. The
// walk is compared with the same walk on banks placed from a layout without the station: the frames differ
// where the walker stands by him, in the middle of the frame, and nowhere before he comes near.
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
namespace zorva::test::playground_ai {
namespace {

using playground::Frame;
using playground::Layout;
using playground::Number;

// Forward for 10 frames, forward with the left key for 46 frames (he turns from +z to the south-south-east),
// forward to the marker, and standing while the walker comes.
constexpr const char* kRoute = "W*10 W+A*46 W*250 K*120";
constexpr int kLastFrame = 430;
// Turning at the start, far from the station.
constexpr int kFarFrame = 20;

const JsonValue* FindEntity(const JsonValue& layout, const std::string& name) {
    for (const JsonValue& e : layout.Find("entities")->items)
        if (e.Find("name")->text == name) return &e;
    ADD_FAILURE() << "no entity " << name << " in the layout";
    static const JsonValue none;
    return &none;
}

TEST(GameRunPlaygroundAi, TheWalkerInItsYardComesToTheHeroAndStopsBesideHim) {
    const JsonValue layout = Layout();
    const std::vector<playground::Station> stations = playground::WalkStations(layout, "ai walker");
    ASSERT_EQ(stations.size(), 1u);
    const playground::Station& station = stations[0];

    GameFolder full, bare;
    ASSERT_EQ(bare.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                             playground::LayoutWithout(layout, station.entities)),
              0);
    for (GameFolder* folder : {&full, &bare})
        folder->SetIni("Debug", "LogAiPaths", "1");
    const std::vector<int> frames = {kFarFrame, station.frame, kLastFrame};
    const std::string kept = playground::FrameList(frames);
    auto fullRun =
        std::async(std::launch::async, [&] { return playground::Walk(full, kRoute, kLastFrame, kept); });
    auto bareRun =
        std::async(std::launch::async, [&] { return playground::Walk(bare, kRoute, kLastFrame, kept); });
    const GameRun run = fullRun.get(), without = bareRun.get();
    for (const GameRun* r : {&run, &without})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    for (int f : frames) {
        playground::KeepShot(full, f, "ai-" + std::to_string(f));
        playground::KeepShot(bare, f, "ai-without-" + std::to_string(f));
    }

    // He stands at the marker.
    const std::vector<std::string> at = run.LogLines("Hero HMOV: at (");
    ASSERT_FALSE(at.empty()) << run.Describe();
    float hx = 0, hy = 0, hz = 0;
    ASSERT_EQ(std::sscanf(at.back().c_str(), "Hero HMOV: at (%f, %f, %f)", &hx, &hy, &hz), 3) << at.back();
    EXPECT_LT(std::hypot(hx - station.x, hz - station.z), 0.5f) << at.back();

    // The walker walked from where it stood to beside him, and stopped there; without the station nothing
    // walks.
    const std::string walked = JoinLines(run.LogLines("AI walker PgAiWalker"));
    EXPECT_TRUE(run.LogHasInOrder({"AI walker PgAiWalker: at (", "AI walker PgAiWalker: arrived at ("}))
        << walked;
    const std::vector<std::string> arrived = run.LogLines("AI walker PgAiWalker: arrived at (");
    ASSERT_FALSE(arrived.empty()) << walked;
    float wx = 0, wy = 0, wz = 0;
    const std::string& last = arrived.back();
    ASSERT_EQ(std::sscanf(last.c_str() + last.find("at ("), "at (%f, %f, %f)", &wx, &wy, &wz), 3) << last;
    const JsonValue* placed = FindEntity(layout, "PgAiWalker")->Find("position");
    ASSERT_TRUE(placed && placed->items.size() == 3u);
    EXPECT_GT(std::hypot(wx - Number(placed->items[0]), wz - Number(placed->items[2])), 4.0f) << last;
    const float apart = std::hypot(wx - hx, wz - hz);
    EXPECT_GT(apart, 1.5f) << last << " / " << at.back();
    EXPECT_LT(apart, 3.5f) << last << " / " << at.back();
    EXPECT_FALSE(without.LogHas("AI walker PgAiWalker")) << JoinLines(without.LogLines("AI walker"));

    // Far from the station the two walks show one frame; by the end the walker stands by him, near the
    // game camera behind him: the frames differ over a large part of the lower frame, far more than when he
    // came to the marker and the walker was still on its way.
    EXPECT_LE(playground::Differing(Frame(full, kFarFrame), Frame(bare, kFarFrame)),
              playground::kFeaturePixels);
    const playground::DifferingArea early =
        playground::DifferingBox(Frame(full, station.frame), Frame(bare, station.frame));
    const playground::DifferingArea near =
        playground::DifferingBox(Frame(full, kLastFrame), Frame(bare, kLastFrame));
    std::printf("ai walker: %zu pixels at the marker, %zu beside him in x %u-%u, y %u-%u\n", early.count,
                near.count, near.left, near.right, near.top, near.bottom);
    EXPECT_GT(near.count, 4 * early.count) << "the walker did not come to him";
    EXPECT_GT(near.count, playground::kFeaturePixels * 10);
    EXPECT_GT(near.bottom, playground::kWalkHeight * 2 / 3) << "the walker does not stand by him";
}

}  // namespace
}  // namespace zorva::test::playground_ai
