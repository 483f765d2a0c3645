// The Playground's hop station, as a player finds it: from the start the hero turns to the north-east and
// walks past the pool to the marker of the entry of content/layout/demo_layout.json whose "station" says
// "walk": "hop" (PgHopWalker, a copy of an AI goal walker, its goal beyond PgHopPath, a copy of the
// play-anim path DemoHopPath, and its active zone PgHopYard, which no other walk enters), typed key by key
// at a fixed frame rate on the OpenGL device. Once he is in the yard the walker walks to the near end of
// the link, is asked across by it, hops over it and walks on to its goal. The walk is compared with the
// same walk on banks placed from a layout without the station: what differs is the walker, and its box is
// seen off the ground in the middle of the hop only.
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
namespace zorva::test::playground_hop {
namespace {

using playground::Frame;
using playground::Layout;

// Forward for 10 frames, forward with the left key for 16 frames (he turns from +z to the north-east),
// forward to the marker, just inside the walker's yard, and standing while the walker crosses.
constexpr const char* kRoute = "W*10 W+A*16 W*300 K*140";
// The walker on its way to the link, the hero standing; after the landing; the walker at its goal.
constexpr int kBeforeFrame = 350, kAfterFrame = 395, kLastFrame = 460;
// The link's ends and the walker's goal, as the layout's PgHopSideA, PgHopSideB and "Goal" give them.
constexpr float kX = 223.0f, kNearZ = 202.0f, kFarZ = 204.4f, kGoalZ = 206.0f;
// PgHopYard's west side: the hero walks into the yard across it.
constexpr float kYardWest = 216.5f;

struct Spot {
    float x = 0, y = 0, z = 0;
    int frame = -1;  // the frame of play (as the snapshots number them) the line was logged in
};

// The places of the lines "AI walker PgHopWalker: <what> (x, y, z)", in order, each with the frame of play
// it was logged in (numbered as playground::Views numbers the game camera's views). With `before`, only
// those logged before the first line holding it.
std::vector<Spot> Spots(const GameRun& run, const std::string& what, const std::string& before = "") {
    std::vector<Spot> spots;
    const std::string at = "AI walker PgHopWalker: " + what + " (";
    int first = -1, frame = -1;
    for (const std::string& line : run.log) {
        if (!before.empty() && line.find(before) != std::string::npos) break;
        int n = 0;
        if (std::sscanf(line.c_str(), "View frame %d", &n) == 1) {
            if (first < 0) first = n - 1;
            frame = n - first;
            continue;
        }
        const size_t k = line.find(at);
        Spot s;
        s.frame = frame;
        if (k != std::string::npos &&
            std::sscanf(line.c_str() + k + at.size(), "%f, %f, %f", &s.x, &s.y, &s.z) == 3)
            spots.push_back(s);
    }
    return spots;
}

TEST(GameRunPlaygroundHop, TheWalkerInItsYardWalksToTheLinkHopsOverItAndWalksOn) {
    const JsonValue layout = Layout();
    const std::vector<playground::Station> stations = playground::WalkStations(layout, "hop");
    ASSERT_EQ(stations.size(), 1u);
    const playground::Station& station = stations[0];
    const int peakFrame = station.frame;  // the middle of the hop
    ASSERT_LT(kBeforeFrame, peakFrame);
    ASSERT_LT(peakFrame, kAfterFrame);

    GameFolder full, bare;
    ASSERT_EQ(bare.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                             playground::LayoutWithout(layout, station.entities)),
              0);
    for (GameFolder* folder : {&full, &bare})
        folder->SetIni("Debug", "LogAiPaths", "1");
    const std::vector<int> frames = {kBeforeFrame, peakFrame, kAfterFrame};
    const std::string kept = playground::FrameList(frames);
    auto fullRun =
        std::async(std::launch::async, [&] { return playground::Walk(full, kRoute, kLastFrame, kept); });
    // The walk without the station is only read at the compared frames.
    auto bareRun =
        std::async(std::launch::async, [&] { return playground::BaselineWalk(bare, kRoute, frames); });
    const GameRun run = fullRun.get(), without = bareRun.get();
    for (const GameRun* r : {&run, &without})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    for (int f : frames) {
        playground::KeepShot(full, f, "hop-" + std::to_string(f));
        playground::KeepShot(bare, f, "hop-without-" + std::to_string(f));
    }
    EXPECT_TRUE(run.LogHas("Seed graph PgHopPath: 1 edges")) << run.Describe();
    EXPECT_FALSE(without.LogHas("PgHop")) << JoinLines(without.LogLines("PgHop"));

    // He stands at the marker from before the walker's hop to the end, and the game camera with him: the
    // frames compared below are seen from one eye.
    const std::vector<playground::View> views = playground::Views(run, kLastFrame);
    const playground::View &before = views[kBeforeFrame], &after = views[kAfterFrame];
    ASSERT_TRUE(before.hasHero && before.hasEye && after.hasHero && after.hasEye) << run.Describe();
    EXPECT_LT(std::hypot(before.hero[0] - station.x, before.hero[2] - station.z), 0.5f)
        << before.hero[0] << ", " << before.hero[2];
    EXPECT_LT(std::hypot(after.hero[0] - before.hero[0], after.hero[2] - before.hero[2]), 0.05f);
    EXPECT_LT(
        std::hypot(after.eye[0] - before.eye[0], after.eye[1] - before.eye[1], after.eye[2] - before.eye[2]),
        0.05f);

    // The walker stood until he came into its yard, then walked up to the near end of the link and no
    // farther, was asked across once, hopped over it off the ground and walked on to its goal.
    const std::string walked = JoinLines(run.LogLines("AI walker PgHopWalker"));
    const std::vector<Spot> approach = Spots(run, "at", "AI walker PgHopWalker: hops from");
    ASSERT_FALSE(approach.empty()) << walked;
    ASSERT_GT(approach.front().frame, 0);
    ASSERT_TRUE(views[size_t(approach.front().frame)].hasHero);
    EXPECT_GT(views[size_t(approach.front().frame)].hero[0], kYardWest - 0.3f)
        << "the walker set out before the hero came into its yard";
    for (const Spot& s : approach)
        EXPECT_LT(s.z, kNearZ + 0.25f) << s.x << ", " << s.z;
    EXPECT_LT(std::hypot(approach.back().x - kX, approach.back().z - kNearZ), 0.6f) << walked;
    const std::vector<std::string> asked = run.LogLines("AI walker PgHopWalker: asked by PgHopPath to cross");
    ASSERT_EQ(asked.size(), 1u) << walked;
    EXPECT_NE(asked[0].find("from (223.00, 0.00, 202.00) to (223.00, 0.00, 204.40), flags 0x80"),
              std::string::npos)
        << asked[0];
    const std::vector<Spot> hop = Spots(run, "hop at");
    ASSERT_GE(hop.size(), 3u) << walked;
    Spot highest;
    for (const Spot& s : hop) {
        EXPECT_NEAR(s.x, kX, 0.01f);
        EXPECT_GE(s.z, kNearZ - 0.01f);
        EXPECT_LE(s.z, kFarZ + 0.01f);
        if (s.y > highest.y) highest = s;
    }
    EXPECT_GT(highest.y, 0.6f);
    EXPECT_GT(hop.front().frame, kBeforeFrame) << "the hop began before the frame that shows it standing";
    EXPECT_NEAR(highest.frame, peakFrame, 4) << "the station's frame is not the middle of the hop";
    const std::vector<Spot> landed = Spots(run, "landed at");
    ASSERT_EQ(landed.size(), 1u) << walked;
    EXPECT_NEAR(landed[0].z, kFarZ, 0.01f);
    EXPECT_NEAR(landed[0].y, 0.0f, 0.01f);
    EXPECT_LT(landed[0].frame, kAfterFrame);
    const std::vector<Spot> arrived = Spots(run, "arrived at");
    ASSERT_FALSE(arrived.empty()) << walked;
    EXPECT_LT(std::hypot(arrived.back().x - kX, arrived.back().z - kGoalZ), 0.6f) << walked;

    // What differs from the walk without the station is the walker's box, beside the hero. In the middle of
    // the hop the box's lowest row is well above where it stood before the hop (nearer the eye, so lower in
    // the frame) and where it stands after the landing (farther): it is off the ground.
    playground::DifferingArea box[3];
    const int shown[3] = {kBeforeFrame, peakFrame, kAfterFrame};
    for (int k = 0; k < 3; ++k) {
        box[k] = playground::DifferingBox(Frame(full, shown[k]), Frame(bare, shown[k]));
        std::printf("hop: frame %d: %zu pixels in x %u-%u, y %u-%u\n", shown[k], box[k].count, box[k].left,
                    box[k].right, box[k].top, box[k].bottom);
        EXPECT_GT(box[k].count, playground::kFeaturePixels * 4) << "the walker is not seen at " << shown[k];
        // A tall box, not the hero or the ground: higher than it is wide.
        EXPECT_GT(box[k].bottom - box[k].top, box[k].right - box[k].left) << shown[k];
        // Beside the hero, who stands in the middle of the frame.
        EXPECT_LT(box[k].right, playground::kWalkWidth / 2 - 8) << shown[k];
    }
    EXPECT_LT(box[1].bottom + 8, box[0].bottom) << "the box is not off the ground in the middle of the hop";
    EXPECT_LT(box[1].bottom + 8, box[2].bottom) << "the box is not off the ground in the middle of the hop";
}

}  // namespace
}  // namespace zorva::test::playground_hop
