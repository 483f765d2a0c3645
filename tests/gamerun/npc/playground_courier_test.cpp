// The Courier station of the shipped Playground, as a player takes it: from the start the hero walks straight
// ahead to the crate's marker, typed key by key on the OpenGL device. Beyond the crate, ahead on his right,
// the Courier stands guard facing +x (to the hero's left); as the hero comes within 3 m of the marker the
// Courier's script wakes him and his goto walks him 6 m east, turns him to face +z and hands him back to his
// guard. The game camera follows the hero, not the Courier: the frames of the shipped walk are compared with
// the same frames of the walk whose layout holds no Courier, and what differs is where the Courier is drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <future>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"
#include "tools/content/json.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_courier {
namespace {

using playground::Frame;
using playground::Layout;

// Forward to the crate's marker, then nothing: he stands there while the Courier walks.
constexpr const char* kKeys = "W*205 K*400";
constexpr int kLastFrame = 570;
// Before the Courier wakes (the hero still 5 m short of the marker) and after his arrival.
constexpr int kBeforeFrame = 150, kAfterFrame = 560;
// The Courier's post and his end (his goto's destination: 6 m east), and its front (+z).
constexpr float kPostX = 192.5f, kPostZ = 214.0f, kEndX = 198.5f, kEndZ = 214.0f;

// The horizontal screen place (pixels) of a point on the Courier 1 m up, through the view logged for the
// frame: the side and front axes of the eye (the side axis points to the screen's left), and a vertical
// field of view of 60 degrees.
float ScreenX(const playground::View& v, const std::vector<float>& front, float x, float z) {
    const float d[3] = {x - v.eye[0], 1.0f - v.eye[1], z - v.eye[2]};
    const float across = d[0] * v.side[0] + d[1] * v.side[1] + d[2] * v.side[2];
    const float ahead = d[0] * front[0] + d[1] * front[1] + d[2] * front[2];
    const float aspect = float(playground::kWalkWidth) / float(playground::kWalkHeight);
    const float halfWidth = std::tan(float(M_PI) / 6.0f) * aspect;
    return (0.5f - 0.5f * across / (ahead * halfWidth)) * float(playground::kWalkWidth);
}

// The logged front axis of the view of `frame` ("front (x, y, z)" after the eye's up axis).
std::vector<float> Front(const GameRun& run, int frame) {
    int first = -1;
    for (const std::string& line : run.LogLines("View frame ")) {
        int n = 0;
        if (std::sscanf(line.c_str(), "View frame %d", &n) != 1) continue;
        if (first < 0) first = n - 1;
        const size_t at = line.find("), front (");
        if (n - first != frame || line.find(": eye (") == std::string::npos || at == std::string::npos)
            continue;
        std::vector<float> f(3);
        if (std::sscanf(line.c_str() + at, "), front (%f, %f, %f)", &f[0], &f[1], &f[2]) == 3) return f;
    }
    return {};
}

TEST(GameRunPlaygroundCourier, AtTheCourierStationHeWalksToHisEndAndIsDrawnThere) {
    const JsonValue layout = Layout();
    const std::vector<playground::Station> stations = playground::WalkStations(layout, "courier");
    ASSERT_EQ(stations.size(), 1u);
    const playground::Station& station = stations[0];

    GameFolder shipped, without;
    shipped.SetIni("Debug", "LogNpcMoves", "1");
    ASSERT_EQ(without.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                                playground::LayoutWithout(layout, "PgCourier")),
              0);
    const std::vector<int> kept = {kBeforeFrame, station.frame, kAfterFrame};
    auto withCourier = std::async(std::launch::async, [&] {
        return playground::Walk(shipped, kKeys, kLastFrame, playground::FrameList(kept));
    });
    auto withoutCourier =
        std::async(std::launch::async, [&] { return playground::BaselineWalk(without, kKeys, kept); });
    const GameRun run = withCourier.get(), none = withoutCourier.get();
    for (const GameRun* r : {&run, &none})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    ASSERT_TRUE(run.RenderLogHas("gl device") || run.RenderLogHas("OpenGL")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    playground::KeepShot(shipped, kBeforeFrame, "courier-before");
    playground::KeepShot(shipped, kAfterFrame, "courier-after");

    // The walk brings the hero to the marker at the station's frame.
    const std::map<int, playground::Place> places = playground::HeroPlaces(run);
    ASSERT_TRUE(places.count(station.frame)) << station.frame;
    const playground::Place atMarker = places.at(station.frame);
    EXPECT_LT(std::hypot(atMarker.x - station.x, atMarker.z - station.z), 0.5f)
        << atMarker.x << ", " << atMarker.z;

    // He guards at his post, wakes as the hero nears the marker (after the "before" frame), walks to his end
    // once, without a teleport, facing its front, and guards there.
    EXPECT_TRUE(run.LogHasInOrder({"NPC PgCourier: guard at (192.", "NPC courier: awake",
                                   "NPC PgCourier: goto arrived at (", "NPC PgCourier: guard at (198."}))
        << JoinLines(run.LogLines("NPC PgCourier")) << JoinLines(run.LogLines("NPC courier"));
    const std::vector<int> frames = playground::FrameOfLines(run);
    const long awake = LineOf(run, "NPC courier: awake");
    ASSERT_GE(awake, 0);
    EXPECT_GT(frames[size_t(awake)], kBeforeFrame);
    const std::vector<std::string> arrived = run.LogLines("NPC PgCourier: goto arrived at (");
    ASSERT_EQ(arrived.size(), 1u) << JoinLines(arrived);
    float x = 0, y = 0, z = 0, yaw = 0;
    int teleport = -1;
    const std::string& line = arrived[0];
    ASSERT_EQ(std::sscanf(line.c_str() + line.find("goto arrived at ("),
                          "goto arrived at (%f, %f, %f) yaw %f (teleport %d)", &x, &y, &z, &yaw, &teleport),
              5)
        << line;
    EXPECT_LT(std::hypot(x - kEndX, z - kEndZ), 0.6f) << line;
    EXPECT_LT(std::fabs(std::remainder(yaw, 360.0f)), 10.0f) << line;
    EXPECT_EQ(teleport, 0) << line;
    const long arrivedLine = LineOf(run, "NPC PgCourier: goto arrived at (");
    EXPECT_LT(frames[size_t(arrivedLine)], kAfterFrame);

    // Drawn: the pixels the Courier changes stand about his post before the walk and about his end after it,
    // each within 40 pixels of where the game camera's view puts him.
    const std::vector<playground::View> views = playground::Views(run, kLastFrame);
    std::vector<float> centres;
    for (const auto& [frame, px, pz] :
         {std::tuple{kBeforeFrame, kPostX, kPostZ}, std::tuple{kAfterFrame, kEndX, kEndZ}}) {
        SCOPED_TRACE(frame);
        const playground::DifferingArea area =
            playground::DifferingBox(Frame(shipped, frame), Frame(without, frame));
        ASSERT_GE(area.count, playground::kFeaturePixels) << "the Courier is not drawn";
        const std::vector<float> front = Front(run, frame);
        ASSERT_EQ(front.size(), 3u);
        ASSERT_TRUE(views[size_t(frame)].hasEye);
        const float expected = ScreenX(views[size_t(frame)], front, px, pz);
        const float centre = 0.5f * float(area.left + area.right);
        centres.push_back(centre);
        EXPECT_LT(std::fabs(centre - expected), 25.0f)
            << "drawn across " << area.left << " to " << area.right << ", expected about " << expected;
        EXPECT_LT(area.right - area.left, 120u) << "more than the Courier differs";
    }
    // Walking east he crosses the view from its right towards the hero in its middle.
    ASSERT_EQ(centres.size(), 2u);
    EXPECT_GT(centres[0] - centres[1], 60.0f) << centres[0] << " then " << centres[1];
}

}  // namespace
}  // namespace zorva::test::playground_courier
