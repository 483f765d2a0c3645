// The Playground's car station, as a player meets it: PgCar (a copy of the demo car) stands 9 m north of the
// station's marker, side on. The hero is put at the marker facing it and walks on (W): once he is within
// 8 m the car drives off round its loop, on its wheels. The walk is compared with the same walk on banks
// without the car: its red paint is seen only with it, and it moves on the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gamerun/vehicles/vehicle_log.h"
#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_car {
namespace {

using playground::Frame;
using playground::FrameOfLines;

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y).
constexpr char kCarWalk[] = R"(
g_CarWalkThread = LuaThread()
g_CarWalkThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do ThreadIdle() end
  gHeroTeleportTo(160, -220, 0)
  DebugGetEntity("Hero"):LookAt(DebugGetEntity("PgCar"))
end)
g_CarWalkThread:Start()
)";

// Standing while the camera settles behind him, then on towards the car, then standing as it drives.
constexpr const char* kRoute = "K*60 W*45 K*120";
constexpr int kLastFrame = 220;

std::vector<int> KeptFrames() {
    std::vector<int> frames;
    for (int f = 30; f <= kLastFrame; f += 5)
        frames.push_back(f);
    return frames;
}

// The car's red paint, lit: red well over green and blue (the grass is green, the sky blue, the hero grey).
bool IsCarPaint(uint32_t rgba) {
    const int r = static_cast<int>(rgba >> 24), g = static_cast<int>((rgba >> 16) & 0xFF),
              b = static_cast<int>((rgba >> 8) & 0xFF);
    return r >= 60 && r > 2 * g && r > 2 * b;
}

struct Paint {
    size_t count = 0;
    double x = 0, y = 0;  // its centre on the picture
};

Paint PaintOf(const Image& image) {
    Paint p;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            if (IsCarPaint(image.At(x, y))) {
                ++p.count;
                p.x += x;
                p.y += y;
            }
    if (p.count) p.x /= double(p.count), p.y /= double(p.count);
    return p;
}

// The banks without PgCar: its array of the entity table goes.
std::string ManifestWithoutTheCar() {
    std::string manifest = GameFolder::DemoBankManifest();
    const std::string head =
        R"(          {"name": "PlaygroundCars", "type": "EntityItem", "array": true, "values": [)";
    const size_t from = manifest.find(head);
    const size_t to = from == std::string::npos ? from : manifest.find("\n          ]}", from);
    if (from == std::string::npos || to == std::string::npos) {
        ADD_FAILURE() << "no PlaygroundCars array in the demo bank";
        return manifest;
    }
    // The array before it ends the table in its place.
    if (manifest.compare(from - 4, 4, "]},\n") != 0) ADD_FAILURE() << "PlaygroundCars is not after an array";
    manifest.erase(from - 2, to + 13 - (from - 2));
    return manifest;
}

TEST(GameRunPlaygroundCar, WalkingUpToTheCarSendsItOnceRoundItsLoop) {
    const JsonValue layout = playground::Layout();
    const std::vector<playground::Station> stations = playground::WalkStations(layout, "car loop");
    ASSERT_EQ(stations.size(), 1u);
    EXPECT_EQ(stations[0].x, 160.0f);
    EXPECT_EQ(stations[0].z, 220.0f);

    GameFolder full, bare;
    ASSERT_EQ(bare.BuildBank(ManifestWithoutTheCar(), "zorva.bnk"), 0);
    for (GameFolder* folder : {&full, &bare}) {
        folder->Write("DEMO.LUA", folder->Read("DEMO.LUA") + kCarWalk);
        folder->SetIni("Debug", "LogVehicles", "1");
    }
    const GameRun run = playground::Walk(full, kRoute, kLastFrame, playground::FrameList(KeptFrames()));
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));

    // It set off as he came near, from where it stood, and went on round its loop: its centre stays about
    // 6 m from the loop's, on its wheels (the chassis's centre some 0.9 m up), and it is metres on from its
    // start by the end of the walk.
    const long off = LineOf(run, "Playground car: driving its loop");
    ASSERT_GE(off, 0) << run.Describe();
    const std::vector<vehicle_log::Point> points = vehicle_log::Points(run, "PgCar");
    ASSERT_GE(points.size(), 4u) << run.Describe();
    const std::string trace = vehicle_log::Describe(points);
    EXPECT_NEAR(points.front().x, 160.0f, 0.2f) << trace;
    EXPECT_NEAR(points.front().z, 229.0f, 0.2f) << trace;
    float moved = 0;
    for (const vehicle_log::Point& p : points) {
        EXPECT_NEAR(std::hypot(p.x - 160.0f, p.z - 235.0f), 6.0f, 1.5f) << trace;
        EXPECT_GT(p.y, 0.7f) << trace;
        EXPECT_LT(p.y, 1.1f) << trace;
        moved = std::max(moved, std::hypot(p.x - 160.0f, p.z - 229.0f));
    }
    EXPECT_GT(moved, 4.0f) << trace;

    // The picture: just as it sets off and two and a half seconds later the car's paint stands ahead of him
    // and has moved across the picture; without the car there is none.
    const std::vector<int> lineFrames = FrameOfLines(run);
    const int start = lineFrames[size_t(off)];
    const int early = start - start % 5, late = early + 75;
    ASSERT_GE(early, 30);
    ASSERT_LE(late, kLastFrame);
    const GameRun without = playground::BaselineWalk(bare, kRoute, {early, late});
    ASSERT_EQ(without.exitCode, 0) << without.Describe();
    EXPECT_FALSE(without.LogHas("Playground car: driving its loop")) << JoinLines(without.LogLines("PgCar"));
    for (int f : {early, late}) {
        playground::KeepShot(full, f, "car-" + std::to_string(f));
        playground::KeepShot(bare, f, "car-without-" + std::to_string(f));
    }
    const Paint before = PaintOf(Frame(full, early)), after = PaintOf(Frame(full, late));
    std::printf("car set off at frame %d: paint %zu at (%.0f, %.0f), %zu at (%.0f, %.0f) at %d\n", start,
                before.count, before.x, before.y, after.count, after.x, after.y, late);
    EXPECT_GT(before.count, 100u);
    EXPECT_GT(after.count, 100u);
    EXPECT_GT(std::hypot(after.x - before.x, after.y - before.y), 20.0);
    for (int f : {early, late})
        EXPECT_LT(PaintOf(Frame(bare, f)).count, 10u) << f;
}

}  // namespace
}  // namespace zorva::test::playground_car
