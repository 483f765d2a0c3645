// A car driven by a script on the real game: an "AVHC" actor over a 1200 kg chassis box, standing on its
// four cast wheels, driven forwards at full throttle, then braked to rest and held, where it reverses.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

namespace fs = std::filesystem;

// The test car's chassis box, in DEMO.PHY.
constexpr char kArcBoxShape[] =
    R"({"name": "0x415243424F580001", "type": 2, "mass": 0, "halfExtents": [0.2, 0.2, 0.2], "setUserData": 1,
     "userData": 1},)";
constexpr char kCarShape[] =
    R"(
    {"name": "0x5445535443415231", "type": 2, "mass": 1200, "halfExtents": [0.9, 0.5, 2.2]},)";

// After the shooting board's entry: the car, 0.9 m over the flat ground (plus a little to settle), facing +z.
constexpr char kShootTargetEnd[] = R"({"name": "primitive", "type": "UINT64", "value": "0x53484F4F54544731"},
                              {"name": "controlled", "type": "UINT64", "value": 0}]}]}]}
          ]},)";
constexpr char kCarEntity[] = R"(
          {"name": "TestCars", "type": "EntityItem", "array": true, "values": [
            {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x454E540000000C01"},
                          {"name": "__Name", "type": "STRING", "value": "TestCar"},
                          {"name": "ClassId", "type": "UINT32", "value": 1096173635},
                          {"name": "ActorName", "type": "STRING", "value": "TestCar"},
                          {"name": "Pos", "type": "FLOAT", "array": true, "values": [40.0, 1.0, 170.0, 1.0]},
                          {"name": "CollisionNew", "type": "CollisionVariant", "children": [
                            {"name": "if", "type": "CollisionKind", "children": [{"name": "Type", "type": "SINT32", "value": 0}]}, {"name": "then", "type": "PhysBodyDesc", "children": [
                              {"name": "primitive", "type": "UINT64", "value": "0x5445535443415231"},
                              {"name": "controlled", "type": "UINT64", "value": 0}]}]},
                          {"name": "Chassis", "type": "OBJECT", "children": [
                            {"name": "fMass", "type": "FLOAT", "value": 1200.0},
                            {"name": "CenterOfMass", "type": "OBJECT", "children": [{"name": "fY", "type": "FLOAT", "value": -0.3}]}]},
                          {"name": "Tunning", "type": "OBJECT", "children": [{"name": "fTopSpeed", "type": "FLOAT", "value": 120.0}]},
                          {"name": "Wheels", "type": "OBJECT", "children": [
                            {"name": "FrontWheels", "type": "OBJECT", "children": [{"name": "fRadius", "type": "FLOAT", "value": 0.4}]},
                            {"name": "BackWheels", "type": "OBJECT", "children": [{"name": "fRadius", "type": "FLOAT", "value": 0.4},
                                                                                  {"name": "fTransmissionRatio", "type": "FLOAT", "value": 0.5}]}]}]}
          ]},)";

// Full throttle for 4 s, then the brake, held.
constexpr char kDriveThread[] = R"(
g_CarThread = LuaThread()
g_CarThread:Create(nil, function()
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  local car = DebugGetEntity("TestCar")
  wait_for(2)
  DebugPrint("Car test: throttle")
  car:VehicleSetDriverInput(0, 1, 0, false)
  wait_for(4)
  DebugPrint("Car test: brake")
  car:VehicleSetDriverInput(0, 0, 1, false)
  wait_for(7)
  DebugPrint("Car test: done")
end)
g_CarThread:Start()
)";

struct Point {
    float t, x, y, z, speed;
    int gear, rev;
};

std::vector<Point> Points(const GameRun& run, const std::string& name) {
    std::vector<Point> points;
    for (const std::string& line : run.LogLines("Vehicle " + name + ": t ")) {
        const size_t at = line.find("Vehicle " + name + ": t ");
        Point p{};
        if (std::sscanf(line.c_str() + at + name.size() + 11,
                        "%f pos (%f, %f, %f) speed %f gear %d rpm %*f rev %d", &p.t, &p.x, &p.y, &p.z,
                        &p.speed, &p.gear, &p.rev) == 7)
            points.push_back(p);
    }
    return points;
}

std::string Describe(const std::vector<Point>& points) {
    std::string text;
    char line[160];
    for (const Point& p : points) {
        std::snprintf(line, sizeof line, "t %.2f (%.2f, %.2f, %.2f) %.1f km/h gear %d rev %d\n", p.t, p.x,
                      p.y, p.z, p.speed, p.gear, p.rev);
        text += line;
    }
    return text;
}

TEST(GameRunVehicleDrive, AScriptedCarAcceleratesThroughTheGearsBrakesAndReverses) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogVehicles", "1");
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + kDriveThread);
    // The demo bank's sources with the car's chassis in DEMO.PHY.
    const fs::path sources = folder.TempFolder() / "car_bank";
    fs::create_directories(sources);
    fs::copy(Build().sourceDir / "content" / "banks" / "zorva", sources, fs::copy_options::recursive);
    const std::string physics =
        ReplaceOnce(DemoPhysicsWith({}), kArcBoxShape, std::string(kArcBoxShape) + kCarShape);
    ASSERT_NE(physics.find("0x5445535443415231"), std::string::npos);
    {
        std::FILE* f = std::fopen((sources / "DEMO.PHY.json").string().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(physics.data(), 1, physics.size(), f);
        std::fclose(f);
    }
    const std::string manifest = ReplaceOnce(GameFolder::DemoBankManifest(), kShootTargetEnd,
                                             std::string(kShootTargetEnd) + kCarEntity);
    ASSERT_NE(manifest.find("TestCar"), std::string::npos);
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk", sources), 0);

    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(180000);
    options.signalOnLog = "Car test: done";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    ASSERT_TRUE(run.LogHas("Vehicle TestCar: tuning gears 6 ratio 9.4248 top 120.0")) << run.Describe();
    const std::vector<Point> points = Points(run, "TestCar");
    ASSERT_GE(points.size(), 20u) << run.Describe();
    const std::string trace = Describe(points);

    // Before the throttle it stands on its springs: the box's centre well over the 0.5 m it would rest at
    // without wheels, and still.
    const Point& standing = points[2];
    EXPECT_GT(standing.y, 0.75f) << trace;
    EXPECT_LT(standing.y, 1.0f) << trace;
    EXPECT_LT(standing.speed, 0.5f) << trace;

    // Under throttle the gears go up one at a time; it goes forwards (+z) and keeps its line and height.
    int gear = 0, topGear = 0;
    float topSpeed = 0;
    size_t braked = points.size();
    for (size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        EXPECT_LE(p.gear - gear, 1) << trace;
        gear = p.gear;
        topGear = std::max(topGear, p.gear);
        if (p.speed > topSpeed) {
            topSpeed = p.speed;
            braked = i;
        }
        EXPECT_NEAR(p.x, 40.0f, 1.0f) << trace;
        EXPECT_GT(p.y, 0.6f) << trace;
    }
    EXPECT_GE(topGear, 2) << trace;
    EXPECT_GT(topSpeed, 50.0f) << trace;
    EXPECT_LT(topSpeed, 120.0f * 1.05f) << trace;
    ASSERT_LT(braked + 1, points.size()) << trace;
    EXPECT_GT(points[braked].z, 190.0f) << trace;

    // Braked, it stops where it went farthest; held, the brake engages reverse within a second of the stop
    // and drives it back (z falls).
    size_t farthest = braked;
    for (size_t i = braked; i < points.size(); ++i)
        if (points[i].z > points[farthest].z) farthest = i;
    EXPECT_EQ(points[farthest].rev, 0) << trace;
    EXPECT_LT(points[farthest].speed, points[braked].speed * 0.25f) << trace;
    size_t reversing = farthest;
    while (reversing < points.size() && points[reversing].rev == 0)
        ++reversing;
    ASSERT_LT(reversing + 2, points.size()) << trace;
    EXPECT_LE(points[reversing].t - points[farthest].t, 1.0f) << trace;
    for (size_t i = reversing; i < points.size(); ++i)
        EXPECT_EQ(points[i].rev, 1) << trace;
    EXPECT_LT(points.back().z, points[farthest].z - 10.0f) << trace;
}

}  // namespace
}  // namespace zorva::test
