// The shipped demo's car on its obstacles, on the real game: DemoCar driven by DEMO.LUA's own driver along
// its second route over DemoRamp (a 4 x 0.8 x 6 m box at (65, 0.4, 230) turned 10 degrees so it rises towards
// +x, drawn with the crate mesh where its body stands), and DemoCar driven on at full throttle along its
// road's south straight (z 170) into DemoCarWall (its west face at x 107.5).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gamerun/vehicles/car_frame.h"
#include "gamerun/vehicles/vehicle_log.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test::vehicle_ramp {
namespace {

namespace fs = std::filesystem;

using vehicle_log::Describe;
using vehicle_log::Point;
using vehicle_log::Points;
using vehicle_log::SetUpCarFolder;

// The level's script reads no entity's place; a watcher finds the car's every frame from its distances to
// pairs of points 100 m either side of (65, 230) at 0.9 m up along each axis: d(-)^2 - d(+)^2 = 400 offset.
constexpr char kWatcher[] = R"(
g_CarWatchThread = LuaThread()
g_CarWatchThread:Create(nil, function()
  local car = nil
  while not car do
    ThreadIdle()
    car = DebugGetEntity("DemoCar")
  end
  local function sq(v) return v * v end
  while true do
    ThreadIdle()
    local x = 65 + (sq(car:DistanceTo(-35, -230, 0.9)) - sq(car:DistanceTo(165, -230, 0.9))) / 400
    local z = 230 + (sq(car:DistanceTo(65, -130, 0.9)) - sq(car:DistanceTo(65, -330, 0.9))) / 400
    local y = 0.9 + (sq(car:DistanceTo(65, -230, -99.1)) - sq(car:DistanceTo(65, -230, 100.9))) / 400
    DebugPrint("Car watch: ", x, " ", y, " ", z)
  end
end)
g_CarWatchThread:Start()
)";

struct Place {
    float x, y, z;
};

std::vector<Place> Watched(const GameRun& run) {
    std::vector<Place> places;
    const std::string head = "Car watch: ";
    for (const std::string& line : run.LogLines(head)) {
        Place p{};
        if (std::sscanf(line.c_str() + line.find(head) + head.size(), "%f %f %f", &p.x, &p.y, &p.z) == 3)
            places.push_back(p);
    }
    return places;
}

// One second in, the shipped driver (DemoCarDrive) takes the car along the shipped second route.
constexpr char kRampDrive[] = R"(
g_RampTestThread = LuaThread()
g_RampTestThread:Create(nil, function()
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 1 do ThreadIdle() end
  DebugPrint("Ramp test: driving")
  if DemoCarDrive(DebugGetEntity("DemoCar"), g_DemoCarRampRoad) then DebugPrint("Ramp test: stopped") end
  start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 1 do ThreadIdle() end
  DebugPrint("Ramp test: done")
end)
g_RampTestThread:Start()
-- A car that never reaches the route's end ends the run all the same, 60 s in.
g_RampLimitThread = LuaThread()
g_RampLimitThread:Create(nil, function()
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 60 do ThreadIdle() end
  DebugPrint("Ramp test: done")
end)
g_RampLimitThread:Start()
)";

TEST(GameRunVehicleRamp, TheDemoCarTakesTheRampAndLandsOnItsWheels) {
    GameFolder folder;
    SetUpCarFolder(folder, std::string(kWatcher) + kRampDrive);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(240000);
    options.signalOnLog = "Ramp test: done";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<Point> points = Points(run, "DemoCar");
    ASSERT_TRUE(run.LogHas("Ramp test: stopped")) << Describe(points);
    const std::vector<Place> places = Watched(run);
    ASSERT_GE(points.size(), 20u) << run.Describe();
    ASSERT_GE(places.size(), 200u) << run.Describe();
    const std::string trace = Describe(points);

    // The height the car stands at on its wheels, before it moves.
    const float rest = places[10].y;
    // Along z 230 it comes at the ramp at its route's 50 km/h (within 10).
    float runUp = 0;
    for (const Point& p : points)
        if (p.x > 45 && p.x < 62 && std::fabs(p.z - 230) < 2) runUp = std::max(runUp, p.speed);
    EXPECT_GT(runUp, 40.0f) << trace;
    EXPECT_LT(runUp, 60.0f) << trace;
    // It rises up the ramp and leaves its top edge, 1.14 m up, in the air: its highest over the ramp and
    // just past it, more than a metre over its resting height; it never strikes the ramp's foot and stops.
    float highest = -1, highestX = 0;
    for (const Place& p : places)
        if (p.x > 60 && p.x < 85 && std::fabs(p.z - 230) < 3 && p.y - rest > highest) {
            highest = p.y - rest;
            highestX = p.x;
        }
    EXPECT_GT(highest, 1.0f) << "at x " << highestX << "\n" << trace;
    EXPECT_LT(highest, 3.0f) << "at x " << highestX << "\n" << trace;
    EXPECT_GT(highestX, 64.0f) << trace;
    // In the air off the ramp its ground feel helps it land: steps with a landing weight above 0, each
    // while it is past the ramp's foot and before x 90 (the watcher's place logged before it).
    const std::string log = ReadFile((folder / "Zorva.log").string());
    int helped = 0;
    float strongest = 0;
    for (size_t at = log.find("Vehicle DemoCar: landing help k "); at != std::string::npos;
         at = log.find("Vehicle DemoCar: landing help k ", at + 1)) {
        const float k = std::strtof(log.c_str() + at + 32, nullptr);
        strongest = std::max(strongest, k);
        ++helped;
        const size_t watch = log.rfind("Car watch: ", at);
        ASSERT_NE(watch, std::string::npos);
        const float x = std::strtof(log.c_str() + watch + 11, nullptr);
        EXPECT_GT(x, 62.0f) << "k " << k << "\n" << trace;
        EXPECT_LT(x, 90.0f) << "k " << k << "\n" << trace;
    }
    // A flight of some 0.4 s: several frames helped, the weight growing with the fall's time (its fade-in
    // takes a second).
    EXPECT_GE(helped, 3) << trace;
    EXPECT_GT(strongest, 0.1f) << trace;
    // Landed, it drives on upright on its wheels: from x 90 every place at its resting height, on its line.
    for (const Place& p : places)
        if (p.x > 90) {
            EXPECT_NEAR(p.y, rest, 0.2f) << p.x << "\n" << trace;
            EXPECT_NEAR(p.z, 230.0f, 3.0f) << p.x << "\n" << trace;
        }
    // and its driver brings it to rest at the route's end.
    const Point& end = points.back();
    EXPECT_LT(std::hypot(end.x - 110, end.z - 230), 2.0f) << trace;
    EXPECT_LT(end.speed, 0.5f) << trace;
}

// One second in, full throttle straight on from the car's start at (40, 170) facing +x, for 12 s.
constexpr char kWallDrive[] = R"(
g_WallTestThread = LuaThread()
g_WallTestThread:Create(nil, function()
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  local car = DebugGetEntity("DemoCar")
  wait_for(1)
  DebugPrint("Wall test: throttle")
  car:VehicleSetDriverInput(0, 1, 0, false)
  wait_for(12)
  DebugPrint("Wall test: done")
end)
g_WallTestThread:Start()
)";

TEST(GameRunVehicleRamp, ACarDrivenIntoTheWallStopsAgainstIt) {
    GameFolder folder;
    SetUpCarFolder(folder, kWallDrive);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(180000);
    options.signalOnLog = "Wall test: done";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<Point> points = Points(run, "DemoCar");
    ASSERT_GE(points.size(), 20u) << run.Describe();
    const std::string trace = Describe(points);

    // It gets up speed on the straight, and goes no farther than its nose against the wall's face (x 107.5,
    // the chassis's centre 2.2 m behind its nose), nor off its line.
    float top = 0, farthest = 0;
    for (const Point& p : points) {
        top = std::max(top, p.speed);
        farthest = std::max(farthest, p.x);
        EXPECT_NEAR(p.z, 170.0f, 2.0f) << trace;
    }
    EXPECT_GT(top, 40.0f) << trace;
    EXPECT_GT(farthest, 104.0f) << trace;
    EXPECT_LT(farthest, 105.6f) << trace;
    // Still on full throttle, it stands pressed against the wall: the last two seconds' places at rest there.
    const size_t n = points.size();
    for (size_t i = n - 4; i < n; ++i) {
        EXPECT_LT(points[i].speed, 2.0f) << trace;
        EXPECT_GT(points[i].x, farthest - 1.0f) << trace;
        EXPECT_NEAR(points[i].x, points[n - 1].x, 0.05f) << trace;  // neither creeping on nor backing off
        EXPECT_EQ(points[i].rev, 0) << trace;
    }
    // Held there on full throttle it is found stuck: the word's last change sets bit 0 (a pedal held down
    // against a car that does not move), once the car has reached the wall, and it stays set while the car
    // stands there. (Whether bit 0 also shows at the start, before the car has gone 0.2 m, goes with how
    // fast its wheels grip.)
    const std::string log = ReadFile((folder / "Zorva.log").string());
    std::vector<std::string> words;
    for (size_t at = log.find("Vehicle DemoCar: stuck 0x"); at != std::string::npos;
         at = log.find("Vehicle DemoCar: stuck 0x", at + 1))
        words.push_back(log.substr(at + 23, log.find('\n', at) - at - 23));
    ASSERT_FALSE(words.empty()) << trace;
    EXPECT_EQ(words.back(), "0x1") << trace;
    const size_t stuck = log.rfind("Vehicle DemoCar: stuck 0x1\n");
    ASSERT_NE(stuck, std::string::npos) << trace;
    const size_t before = log.find("Vehicle DemoCar: t ", stuck);
    ASSERT_NE(before, std::string::npos);
    Point at{};
    ASSERT_EQ(std::sscanf(log.c_str() + before + 19, "%f pos (%f, %f, %f) speed %f", &at.t, &at.x, &at.y,
                          &at.z, &at.speed),
              5);
    EXPECT_GT(at.x, farthest - 1.0f) << at.t << "\n" << trace;
    EXPECT_LT(at.speed, 5.0f) << at.t << "\n" << trace;
}

// One second in, full throttle straight on from the car's start for 4 s, then the brake.
constexpr char kGetAway[] = R"(
g_GetAwayThread = LuaThread()
g_GetAwayThread:Create(nil, function()
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  local car = DebugGetEntity("DemoCar")
  wait_for(1)
  DebugPrint("Get away test: throttle")
  car:VehicleSetDriverInput(0, 1, 0, false)
  wait_for(4)
  car:VehicleSetDriverInput(0, 0, 1, false)
  DebugPrint("Get away test: done")
end)
g_GetAwayThread:Start()
)";

// DemoCar's tuning overloads the grip of the road it drives on (the demo's ground has no surface of its
// own: id -1) with 1.15. The same table with 0.2 makes the road ice: the rear wheels spin and the car gets
// away slowly. A player sees the car that grips pull away; the one on ice crawls, on its line.
TEST(GameRunVehicleRamp, TheRoadsGripOverloadDecidesHowFastTheCarGetsAway) {
    const std::string shipped = R"("overloadedFriction", "type": "FLOAT", "value": 1.15)";
    struct Case {
        const char* name;
        const char* friction;
        float minFourSeconds, maxFourSeconds;
    } cases[] = {{"shipped grip", nullptr, 35.0f, 75.0f}, {"ice", "0.2", 3.0f, 15.0f}};
    float shippedDistance = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder folder;
        if (c.friction) {
            const std::string manifest =
                ReplaceOnce(GameFolder::DemoBankManifest(), shipped,
                            std::string(R"("overloadedFriction", "type": "FLOAT", "value": )") + c.friction);
            ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
        }
        SetUpCarFolder(folder, kGetAway);
        RunOptions options;
        options.signal = SIGTERM;
        options.timeout = std::chrono::milliseconds(120000);
        options.signalOnLog = "Get away test: done";
        const GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        const std::vector<Point> points = Points(run, "DemoCar");
        ASSERT_GE(points.size(), 8u) << run.Describe();
        const std::string trace = Describe(points);
        // Where it stood when the throttle went down, and where it is 4 s later (the last place logged).
        const Point& start = points.front();
        const Point& end = points.back();
        const float distance = end.x - start.x;
        std::printf("%s: %.2f m in %.1f s, %.1f km/h at the end\n", c.name, distance, end.t - start.t,
                    end.speed);
        EXPECT_GT(distance, c.minFourSeconds) << trace;
        EXPECT_LT(distance, c.maxFourSeconds) << trace;
        EXPECT_NEAR(end.z, 170.0f, 1.0f) << trace;
        if (!c.friction)
            shippedDistance = distance;
        else
            EXPECT_LT(distance * 3, shippedDistance) << trace;
    }
}

// Frame 90 of the Playground on the OpenGL device with the hero moved to (65, 0, 219), facing +z, 8 m
// before the ramp's near side (z 227) and 50 m from the car (out of its driver's reach): the camera
// behind him looks over his head at the ramp. With `hidden` the obstacles' owner is not displayed.
GameRun SnapTheRamp(bool hidden, Image* out) {
    GameFolder folder;
    WithoutToneMapping(folder);
    std::string script = folder.Read("DEMO.LUA") + R"(
g_RampViewThread = LuaThread()
g_RampViewThread:Create(nil, function()
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 1 do ThreadIdle() end
  gHeroTeleportTo(59, -221, 0)
)";
    if (hidden) script += "  DebugGetEntity(\"VehicleObstacles\"):AllowDisplay(false)\n";
    script += "end)\ng_RampViewThread:Start()\n";
    folder.Write("DEMO.LUA", script);
    // The stepped clock: both pictures are of the same game moment, so that only the owner's display
    // differs between them (on the real clock the scene's moment at frame 90 went with the load).
    return car_frame::SnapPlaygroundFrame(folder, GameClock::kStepped, out, "ZORVA_KEEP_RAMP_FRAME",
                                          hidden ? "_hidden.png" : ".png");
}

// The ramp is a body of the physics description only: its owner's model must put the crate mesh where
// the body stands (else the car jumps off nothing), and hide it with its owner.
TEST(GameRunVehicleRamp, TheRampIsDrawnWhereItsBodyStands) {
    Image shown, hidden;
    GameRun run = SnapTheRamp(false, &shown);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    run = SnapTheRamp(true, &hidden);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(shown.width, hidden.width);
    ASSERT_EQ(shown.height, hidden.height);
    // The ramp (x 63 to 67, z 227 to 233) stands 4 to 8 m to the hero's left and 6 to 12 m ahead: its
    // pixels are the left half's, in the band just below the horizon (the picture's middle fifth), and
    // they go with its owner's display.
    uint32_t changed = 0, atTheRamp = 0;
    for (uint32_t y = 0; y < shown.height; ++y)
        for (uint32_t x = 0; x < shown.width; ++x) {
            const uint32_t a = shown.At(x, y), b = hidden.At(x, y);
            int d = 0;
            for (int k = 8; k < 32; k += 8)
                d += std::abs(static_cast<int>((a >> k) & 0xFF) - static_cast<int>((b >> k) & 0xFF));
            if (d < 40) continue;
            ++changed;
            if (x < shown.width / 2 && y >= shown.height * 2 / 5 && y < shown.height * 3 / 5) ++atTheRamp;
        }
    EXPECT_GT(changed, 2000u);
    EXPECT_GT(atTheRamp, changed * 95 / 100) << changed << " pixels change with the ramp's display";
}

}  // namespace
}  // namespace zorva::test::vehicle_ramp
