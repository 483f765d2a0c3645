// A car driven by a script on the real game: an "AVHC" actor over a 1200 kg chassis box, standing on its
// four cast wheels, driven forwards at full throttle, then braked to rest and held, where it reverses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

// After the shooting board's entry: the car, 0.9 m over the flat ground (plus a little to settle), facing +z,
// inside the shipped DemoCar's road, clear of DemoCar.
constexpr char kShootTargetEnd[] = R"({"name": "primitive", "type": "UINT64", "value": "0x53484F4F54544731"},
                              {"name": "controlled", "type": "UINT64", "value": 0}]}]}]}
          ]},)";
constexpr char kCarEntity[] = R"(
          {"name": "TestCars", "type": "EntityItem", "array": true, "values": [
            {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x454E540000000C01"},
                          {"name": "__Name", "type": "STRING", "value": "TestCar"},
                          {"name": "ClassId", "type": "UINT32", "value": 1096173635},
                          {"name": "ActorName", "type": "STRING", "value": "TestCar"},
                          {"name": "Pos", "type": "FLOAT", "array": true, "values": [60.0, 1.0, 175.0, 1.0]},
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

// The car's model, the shipped car's: its wheels are where the model's wheel nodes are.
constexpr char kTestCarModel[] =
    R"({"name": "Model", "type": "ResourceRef", "array": true, "values": [{"children": [{"name": "rsc", "type": "UINT64", "value": "0x4D4F444C00000CA1"}, {"name": "rscType", "type": "UINT32", "value": 0}, {"name": "rscSubType", "type": "UINT32", "value": 1667}]}]},
                          )";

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

using vehicle_log::Describe;
using vehicle_log::Point;
using vehicle_log::Points;

// What turns TestCar into a car with a sound configuration (a kind-1666 reference) whose wheels find
// almost no grip on the demo's ground: its surfaces have no surface-material row, so they are surface -1.
constexpr char kTestCarTunning[] =
    R"({"name": "Tunning", "type": "OBJECT", "children": [{"name": "fTopSpeed", "type": "FLOAT", "value": 120.0}]},)";
constexpr char kIcyTunning[] =
    R"({"name": "VstConfigBankPC", "type": "ResourceRef", "array": true, "values": [{"children": [{"name": "rsc", "type": "UINT64", "value": "0x534E440000000001"}, {"name": "rscType", "type": "UINT32", "value": 1666}, {"name": "rscSubType", "type": "UINT32", "value": 0}]}]},
                          {"name": "Tunning", "type": "OBJECT", "children": [{"name": "fTopSpeed", "type": "FLOAT", "value": 120.0},
                            {"name": "WheelsFrictionOverloads", "type": "FrictionOverload", "array": true, "values": [
                              {"children": [{"name": "overloadedMaterial", "type": "SINT32", "value": -1}, {"name": "overloadedFriction", "type": "FLOAT", "value": 0.03}]}]}]},)";

// The demo's banks with TestCar (with or without its model, and on ice or not) in the folder, at (60, 1, 175)
// or at the place given ("[x, y, z, 1.0]").
void BuildTheTestCarBank(GameFolder& folder, bool withModel, bool onIce, const char* place = nullptr) {
    // The demo bank's sources with the car's chassis in DEMO.PHY.
    const fs::path sources = folder.TempFolder() / "car_bank";
    fs::create_directories(sources);
    fs::copy(Build().sourceDir / "content" / "banks" / "zorva", sources, fs::copy_options::recursive);
    const std::string physics =
        ReplaceOnce(DemoPhysicsWith({}), kArcBoxShape, std::string(kArcBoxShape) + kCarShape);
    EXPECT_NE(physics.find("0x5445535443415231"), std::string::npos);
    if (std::FILE* f = std::fopen((sources / "DEMO.PHY.json").string().c_str(), "wb")) {
        std::fwrite(physics.data(), 1, physics.size(), f);
        std::fclose(f);
    } else {
        ADD_FAILURE() << "DEMO.PHY.json cannot be written";
    }
    std::string entity = kCarEntity;
    if (onIce) entity = ReplaceOnce(entity, kTestCarTunning, kIcyTunning);
    if (place) entity = ReplaceOnce(entity, "[60.0, 1.0, 175.0, 1.0]", place);
    if (withModel) {
        const std::string name = R"({"name": "ActorName", "type": "STRING", "value": "TestCar"},
                          )";
        entity = ReplaceOnce(entity, name, name + kTestCarModel);
        EXPECT_NE(entity.find("0x4D4F444C00000CA1"), std::string::npos);
    }
    const std::string manifest =
        ReplaceOnce(GameFolder::DemoBankManifest(), kShootTargetEnd, std::string(kShootTargetEnd) + entity);
    EXPECT_NE(manifest.find("TestCar"), std::string::npos);
    EXPECT_EQ(folder.BuildBank(manifest, "zorva.bnk", sources), 0);
}

// The demo with TestCar driven by kDriveThread, until "Car test: done".
GameRun RunTheTestCar(bool withModel, bool onIce = false) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogVehicles", "1");
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + kDriveThread);
    BuildTheTestCarBank(folder, withModel, onIce);

    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(180000);
    options.signalOnLog = "Car test: done";
    return folder.Run(options);
}

TEST(GameRunVehicleDrive, AScriptedCarAcceleratesThroughTheGearsBrakesAndReverses) {
    const GameRun run = RunTheTestCar(true);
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
        EXPECT_NEAR(p.x, 60.0f, 1.0f) << trace;
        EXPECT_GT(p.y, 0.6f) << trace;
    }
    EXPECT_GE(topGear, 2) << trace;
    EXPECT_GT(topSpeed, 50.0f) << trace;
    EXPECT_LT(topSpeed, 120.0f * 1.05f) << trace;
    ASSERT_LT(braked + 1, points.size()) << trace;
    EXPECT_GT(points[braked].z, 195.0f) << trace;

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

// A car whose model has none of the wheel nodes has nothing to stand on where it is drawn: it is not
// simulated, says so, and the throttle does not move it.
TEST(GameRunVehicleDrive, ACarWithoutWheelNodesIsNotSimulated) {
    const GameRun run = RunTheTestCar(false);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(
        run.LogHas("Vehicle TestCar: 0 of the wheel nodes wheel_FL, wheel_FR, wheel_RL and wheel_RR in "
                   "its model: it is not simulated"))
        << run.Describe();
    const std::vector<Point> points = Points(run, "TestCar");
    ASSERT_GE(points.size(), 20u) << run.Describe();
    for (const Point& p : points) {
        EXPECT_NEAR(p.x, 60.0f, 0.3f) << Describe(points);
        EXPECT_NEAR(p.z, 175.0f, 0.3f) << Describe(points);
    }
}

// A car whose tuning gives its wheels almost no friction on the ground it stands on spins them under the
// same throttle that takes the ordinary test car past 50 km/h and 20 m: it creeps.
TEST(GameRunVehicleDrive, ACarWithAlmostNoGripOnItsGroundBarelyMovesUnderFullThrottle) {
    const GameRun run = RunTheTestCar(true, true);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<Point> points = Points(run, "TestCar");
    ASSERT_GE(points.size(), 20u) << run.Describe();
    float topSpeed = 0, farthest = 0;
    for (const Point& p : points) {
        topSpeed = std::max(topSpeed, p.speed);
        farthest = std::max(farthest, p.z);
        EXPECT_GT(p.y, 0.6f) << Describe(points);
    }
    EXPECT_LT(topSpeed, 20.0f) << Describe(points);
    EXPECT_LT(farthest, 175.0f + 10.0f) << Describe(points);
}

// The shipped demo's car: DemoCar stands at (40, 0.9, 170) facing +x at the start of its road, a band 8 m
// wide round the centre line x 30 to 90, z 170 to 214 with corners of 12 m (content/layout/demo_layout.json,
// DEMO.LUA). DEMO.LUA drives it once round when the hero comes within 25 m: here the hero is moved to the
// station's marker (60, 0, 160), beside the road, in the Playground (where no script moves him).
constexpr char kHeroToTheCar[] = R"(
g_ToTheCarThread = LuaThread()
g_ToTheCarThread:Create(nil, function()
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 1 do ThreadIdle() end
  gHeroTeleportTo(%s)
end)
g_ToTheCarThread:Start()
)";

// The Playground's own car (its car loop station, far to the east) is not displayed from the first second,
// so that the frames see DemoCar's paint alone.
constexpr char kHideTheStationCar[] = R"(
g_HideStationCarThread = LuaThread()
g_HideStationCarThread:Create(nil, function()
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 1 do ThreadIdle() end
  DebugGetEntity("PgCar"):AllowDisplay(false)
end)
g_HideStationCarThread:Start()
)";

// A Playground NPC seated at DemoCar's driver seat after a second (the seat 0.6 m from the car's centre):
// where he is, against the car and against the car's start, every half second.
constexpr char kRiderInTheCar[] = R"(
g_RiderThread = LuaThread()
g_RiderThread:Create(nil, function()
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 1 do ThreadIdle() end
  local car, rider = DebugGetEntity("DemoCar"), DebugGetEntity("PgWatcher")
  DebugPrint("Rider: seated ", tostring(car:HoldPositionSeat("DemoCarDriver", rider)))
  local last = 0
  while true do
    ThreadIdle()
    local now = GetInGameAbsoluteTime()
    if now > last + 0.5 then
      last = now
      DebugPrint("Rider: from the car ", car:DistanceTo(rider), " from the start ", rider:DistanceTo(40, -170, 0.95))
    end
  end
end)
g_RiderThread:Start()
)";

std::string HeroTo(const char* scriptPoint) {
    std::string text = kHeroToTheCar;
    return ReplaceOnce(text, "%s", scriptPoint);
}

// How far a point (x, z) lies from the road's centre line: the rounded rectangle is the inner rectangle
// grown by the corners' radius.
float FromRoadCentre(float x, float z) {
    constexpr float kWest = 30, kEast = 90, kSouth = 170, kNorth = 214, kR = 12;
    const float qx = std::clamp(x, kWest + kR, kEast - kR), qz = std::clamp(z, kSouth + kR, kNorth - kR);
    return std::fabs(std::hypot(x - qx, z - qz) - kR);
}

TEST(GameRunVehicleDrive, TheDemoCarDrivesOnceRoundItsRoadAndStopsAtItsStart) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Video", "MinFPS", "20");
    folder.SetIni("Video", "MaxFPS", "20");
    UseGameClock(folder, GameClock::kStepped);
    folder.SetIni("Debug", "LogVehicles", "1");
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + HeroTo("60, -160, 0") + kRiderInTheCar);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(180000);
    // Two seconds of logged places after the stop.
    const fs::path log = folder / "Zorva.log";
    options.signalWhen = [log] {
        const std::string text = ReadFile(log.string());
        const size_t stop = text.find("Demo car: stopped at its start");
        if (stop == std::string::npos) return false;
        size_t count = 0;
        for (size_t at = text.find("Vehicle DemoCar: t ", stop); at != std::string::npos;
             at = text.find("Vehicle DemoCar: t ", at + 1))
            ++count;
        return count >= 4;
    };
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    ASSERT_TRUE(run.LogHas("Demo car: driving its road")) << run.Describe();
    // Its seats are bound with it: the driver's and the passenger's.
    EXPECT_TRUE(run.LogHas("Hold positions DemoCar: 2 places")) << JoinLines(run.LogLines("Hold positions"));
    // A character seated at the driver's seat rides it all the way round: always at the seat, 0.6 m from
    // the car's centre, however far the car has gone from its start.
    EXPECT_TRUE(run.LogHas("Rider: seated true")) << JoinLines(run.LogLines("Rider"));
    EXPECT_TRUE(run.LogHas("Hold position DemoCarDriver: occupied by PgWatcher")) << run.Describe();
    float farthest = 0;
    const std::vector<std::string> rides = run.LogLines("Rider: from the car ");
    for (const std::string& line : rides) {
        float fromCar = -1, fromStart = -1;
        ASSERT_EQ(std::sscanf(line.c_str() + line.find("from the car "), "from the car %f from the start %f",
                              &fromCar, &fromStart),
                  2)
            << line;
        EXPECT_NEAR(fromCar, 0.6f, 0.1f) << line;
        farthest = std::max(farthest, fromStart);
    }
    EXPECT_GT(rides.size(), 20u) << JoinLines(rides);
    EXPECT_GT(farthest, 40.0f) << JoinLines(rides);
    const std::vector<Point> points = Points(run, "DemoCar");
    ASSERT_GE(points.size(), 20u) << run.Describe();
    const std::string trace = Describe(points);

    // Every logged place is on the road, the car's centre never more than 3 m off the centre line (its
    // half width 0.9 m within the road's 4), and it goes all the way round: past each side's middle.
    bool east = false, north = false, west = false;
    float top = 0;
    for (const Point& p : points) {
        EXPECT_LT(FromRoadCentre(p.x, p.z), 3.0f) << p.t << "\n" << trace;
        EXPECT_GT(p.y, 0.6f) << trace;
        east = east || (p.x > 86 && p.z > 185 && p.z < 200);
        north = north || (p.z > 210 && p.x > 50 && p.x < 70);
        west = west || (p.x < 34 && p.z > 185 && p.z < 200 && north);
        top = std::max(top, p.speed);
    }
    EXPECT_TRUE(east && north && west) << trace;
    EXPECT_GT(top, 25.0f) << trace;
    EXPECT_LT(top, 36.0f) << trace;
    // It stops where it started, and stays there: the last logged points within 1.5 m of the start, still.
    const Point& end = points.back();
    EXPECT_LT(std::hypot(end.x - 40, end.z - 170), 1.5f) << trace;
    EXPECT_LT(end.speed, 0.5f) << trace;
    EXPECT_EQ(end.rev, 0) << trace;

    // Its cleaner zone rides with it, 2.5 m ahead of its centre (0.3 m off its bumper): one place logged
    // with each of the car's, always in the world, and ahead of the car wherever it drives.
    std::vector<std::array<float, 3>> zone;
    for (const std::string& line : run.LogLines("Vehicle DemoCar: cleaner zone at (")) {
        EXPECT_EQ(line.find("out of the world"), std::string::npos) << line;
        std::array<float, 3> z{};
        if (std::sscanf(line.c_str() + line.find(" at (") + 5, "%f, %f, %f", &z[0], &z[1], &z[2]) == 3)
            zone.push_back(z);
    }
    ASSERT_EQ(zone.size(), points.size()) << run.Describe();
    int ahead = 0, driving = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        const float dx = zone[i][0] - p.x, dy = zone[i][1] - p.y, dz = zone[i][2] - p.z;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 2.5f, 0.05f) << i << "\n" << trace;
        EXPECT_NEAR(dy, 0.0f, 0.3f) << i << "\n" << trace;
        if (i == 0 || i + 1 == points.size() || p.speed < 10) continue;
        ++driving;
        const float hx = points[i + 1].x - points[i - 1].x, hz = points[i + 1].z - points[i - 1].z;
        ahead += dx * hx + dz * hz > 0 ? 1 : 0;
    }
    EXPECT_GT(driving, 20) << trace;
    EXPECT_EQ(ahead, driving) << trace;

    // The drawn wheels: in the bends the front wheels turn (together, to one side) and the back ones, which
    // do not steer, stay straight; the steering wheel turns with them; every wheel rolls while the car
    // moves, and stands still once it stops.
    const std::vector<vehicle_log::WheelPose> poses = vehicle_log::WheelPoses(run, "DemoCar");
    ASSERT_EQ(poses.size(), points.size()) << run.Describe();
    const std::string wheels = Describe(poses);
    auto turned = [](float a, float b) {
        const float d = std::fabs(std::fmod(a - b + 540.0f, 360.0f) - 180.0f);
        return d;
    };
    int inBends = 0, rolling = 0, moving = 0;
    for (size_t i = 0; i < poses.size(); ++i) {
        const vehicle_log::WheelPose& w = poses[i];
        EXPECT_LT(std::fabs(w.steer[2]), 0.5f) << i << "\n" << wheels;
        EXPECT_LT(std::fabs(w.steer[3]), 0.5f) << i << "\n" << wheels;
        EXPECT_LT(std::fabs(w.steer[0] - w.steer[1]), 0.5f) << i << "\n" << wheels;
        if (std::fabs(w.steer[0]) > 8) {
            ++inBends;
            EXPECT_GT(std::fabs(w.steeringWheel), 3.0f) << i << "\n" << wheels;
            EXPECT_LT(w.steeringWheel * w.steer[0], 0.0f) << i << "\n" << wheels;
        }
        if (i == 0) continue;
        const vehicle_log::WheelPose& before = poses[i - 1];
        if (points[i].speed > 10 && points[i - 1].speed > 10) {
            ++moving;
            bool all = true;
            for (int k = 0; k < 4; ++k)
                all = all && turned(w.roll[k], before.roll[k]) > 5;
            rolling += all ? 1 : 0;
        }
        if (points[i].speed < 0.1f && points[i - 1].speed < 0.1f) {
            for (int k = 0; k < 4; ++k)
                EXPECT_LT(turned(w.roll[k], before.roll[k]), 0.5f) << i << "\n" << wheels;
        }
    }
    // All four corners, each over several logged points.
    EXPECT_GE(inBends, 8) << wheels;
    EXPECT_GT(moving, 20) << wheels;
    EXPECT_GE(rolling, moving * 9 / 10) << wheels;

    // Where a driver's hands hold the wheel: its rim's two edges, the drawn wheel's width (0.35 m) apart
    // about its fixed centre, on the line that turns with it: in the car's frame the line from the right
    // hand to the left is turned as the drawn steering wheel is, so in the bends the hands go up and down.
    const std::vector<vehicle_log::WheelHands> hands = vehicle_log::WheelHandPoints(run, "DemoCar");
    ASSERT_EQ(hands.size(), poses.size()) << run.Describe();
    float centre[3] = {};
    for (int k = 0; k < 3; ++k)
        centre[k] = (hands[0].left[k] + hands[0].right[k]) / 2;
    int handsTurned = 0;
    for (size_t i = 0; i < hands.size(); ++i) {
        const vehicle_log::WheelHands& h = hands[i];
        const float dx = h.left[0] - h.right[0], dy = h.left[1] - h.right[1], dz = h.left[2] - h.right[2];
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 0.35f, 0.01f) << i << "\n" << wheels;
        EXPECT_NEAR(dz, 0.0f, 0.01f) << i;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR((h.left[k] + h.right[k]) / 2, centre[k], 0.01f) << i << " axis " << k;
        const float angle = std::atan2(dy, dx) * 57.29578f;
        EXPECT_LT(turned(angle, poses[i].steeringWheel), 1.0f) << i << "\n" << wheels;
        if (std::fabs(poses[i].steer[0]) > 8) handsTurned += std::fabs(dy) > 0.018f ? 1 : 0;
    }
    EXPECT_GE(handsTurned, 8) << wheels;
    // The wheel stands ahead of the cockpit, on the car's left, where the driver sits.
    EXPECT_GT(centre[0], 0.2f);
    EXPECT_GT(centre[2], 0.2f);
}

// The car's red paint, lit: red well over green and blue (the grass is green, the sky blue, the hero grey).
bool IsCarPaint(uint32_t rgba) {
    const int r = static_cast<int>(rgba >> 24), g = static_cast<int>((rgba >> 16) & 0xFF),
              b = static_cast<int>((rgba >> 8) & 0xFF);
    return r >= 60 && r > 2 * g && r > 2 * b;
}

// Frame 90 of the Playground on the OpenGL device with the hero moved to (30, 0, 142), facing +z, 28 m
// from the car (out of its driver's reach): the game camera behind him looks up the road, where the car
// stands side on, ahead and to the left. With `hidden` the car is not displayed.
GameRun SnapTheCar(bool hidden, Image* out) {
    GameFolder folder;
    WithoutToneMapping(folder);
    std::string script = folder.Read("DEMO.LUA") + HeroTo("30, -142, 0") + kHideTheStationCar;
    // Hidden once the level runs (its display made and shown by then).
    if (hidden)
        script += R"(
g_HideCarThread = LuaThread()
g_HideCarThread:Create(nil, function()
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 1 do ThreadIdle() end
  DebugGetEntity("DemoCar"):AllowDisplay(false)
end)
g_HideCarThread:Start()
)";
    folder.Write("DEMO.LUA", script);
    return car_frame::SnapPlaygroundFrame(folder, GameClock::kReal, out, "ZORVA_KEEP_CAR_FRAME",
                                          hidden ? "_hidden.png" : ".png");
}

// The car's model is a tree of parts: the car's copy of the tree must be placed at the car (else it draws at
// the world's origin) and hidden instance by instance with the car.
TEST(GameRunVehicleDrive, TheDemoCarIsDrawnWhereItStands) {
    Image shown, hidden;
    GameRun run = SnapTheCar(false, &shown);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Demo car: driving its road")) << run.Describe();
    run = SnapTheCar(true, &hidden);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(shown.width, hidden.width);
    ASSERT_EQ(shown.height, hidden.height);
    // The paint shows where the car stands (left of the hero, in the picture's left half, above its
    // bottom third) and nowhere once the car is not displayed.
    uint32_t paint = 0, paintLeft = 0, hiddenPaint = 0;
    for (uint32_t y = 0; y < shown.height; ++y)
        for (uint32_t x = 0; x < shown.width; ++x) {
            if (IsCarPaint(shown.At(x, y))) {
                ++paint;
                if (x < shown.width / 2 && y < shown.height * 2 / 3) ++paintLeft;
            }
            if (IsCarPaint(hidden.At(x, y))) ++hiddenPaint;
        }
    EXPECT_GT(paint, 150u);
    EXPECT_GT(paintLeft, paint * 9 / 10) << paint << " paint pixels";
    EXPECT_LT(hiddenPaint, 20u) << paint << " paint pixels with the car shown";
}

// Frame 90 of the Playground on OpenGL with the hero 8 m south of DemoCar and 7 m east of it, facing +z: the
// car stands side on ahead of him and to the right, its front (+x) to the left on the picture. Its driver
// thread is not started; a thread of the run holds the car on its handbrake with the given steering from the
// first second.
GameRun SnapTheSteeredCar(float steering, Image* out) {
    GameFolder folder;
    WithoutToneMapping(folder);
    std::string script = ReplaceOnce(folder.Read("DEMO.LUA"), "g_DemoCarThread:Start()", "");
    char steer[320];
    std::snprintf(steer, sizeof steer, R"(
g_SteerCarThread = LuaThread()
g_SteerCarThread:Create(nil, function()
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 1 do ThreadIdle() end
  DebugGetEntity("DemoCar"):VehicleSetDriverInput(%.2f, 0, 0, true)
end)
g_SteerCarThread:Start()
)",
                  static_cast<double>(steering));
    folder.Write("DEMO.LUA", script + HeroTo("47, -162, 0") + kHideTheStationCar + steer);
    return car_frame::SnapPlaygroundFrame(folder, GameClock::kReal, out, "ZORVA_KEEP_CAR_FRAME",
                                          steering != 0 ? "_steered.png" : "_straight.png");
}

bool Differs(uint32_t a, uint32_t b) {
    for (int shift = 8; shift < 32; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > 40 || d < -40) return true;
    }
    return false;
}

// Steering at rest turns the drawn front wheels: the picture changes round the
// car's front half and not round its back wheels, which do not steer.
TEST(GameRunVehicleDrive, SteeringTurnsTheDrawnFrontWheelsNotTheBackWheels) {
    Image straight, steered;
    GameRun run = SnapTheSteeredCar(0, &straight);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    run = SnapTheSteeredCar(1, &steered);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    ASSERT_EQ(straight.width, steered.width);
    ASSERT_EQ(straight.height, steered.height);
    // The car's extent on the picture: its paint, with room below for the wheels.
    uint32_t left = straight.width, right = 0, top = straight.height, bottom = 0, paint = 0;
    for (uint32_t y = 0; y < straight.height; ++y)
        for (uint32_t x = 0; x < straight.width; ++x)
            if (IsCarPaint(straight.At(x, y))) {
                ++paint;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GT(paint, 500u) << "the car is not in the picture";
    const uint32_t height = bottom - top + 1, middle = (left + right) / 2;
    top = top > height ? top - height : 0;
    bottom = std::min(straight.height - 1, bottom + height);
    uint32_t front = 0, back = 0;
    for (uint32_t y = top; y <= bottom; ++y)
        for (uint32_t x = left; x <= right; ++x)
            if (Differs(straight.At(x, y), steered.At(x, y))) ++(x < middle ? front : back);
    EXPECT_GT(front, 60u) << back << " changed pixels round the back half";
    EXPECT_LT(back, front / 10) << front << " changed pixels round the front half";
}

// Two cars on one model, each drawn where it stands: frame 90 of the Playground on OpenGL from (30, 0, 142),
// facing +z, with DemoCar 28 m ahead on the left and a copy of it, TwinCar, 20 m west of it on the right
// (both side on, out of DemoCar's driver's reach). Each car's paint shows on its own side of the picture:
// were the model's parts placed by whichever car comes last, both would be drawn at that car.
constexpr char kTwinCar[] =
    R"({"name": "TwinCar", "kind": "clone", "of": "DemoCar", "position": [20, 0.95, 172], "halfExtents": [2.2, 0.95, 0.9], "rests": "ground"},
    )";

TEST(GameRunVehicleDrive, TwoCarsOnOneModelAreEachDrawnWhereTheyStand) {
    GameFolder folder;
    WithoutToneMapping(folder);
    const std::string layout = ReplaceOnce(ReadFile(SourceDir() + "/content/layout/demo_layout.json"),
                                           R"("entities": [)", std::string(R"("entities": [)") + kTwinCar);
    ASSERT_EQ(folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {}, layout), 0);
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + HeroTo("30, -142, 0") + kHideTheStationCar);
    Image frame;
    const GameRun run =
        car_frame::SnapPlaygroundFrame(folder, GameClock::kReal, &frame, "ZORVA_KEEP_CAR_FRAME", "_two.png");
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Demo car: driving its road")) << run.Describe();
    ASSERT_TRUE(run.LogHas("Actor TwinCar: model 4D4F444C00000CA1 shown")) << run.Describe();
    uint32_t left = 0, right = 0;
    for (uint32_t y = 0; y < frame.height * 2 / 3; ++y)
        for (uint32_t x = 0; x < frame.width; ++x)
            if (IsCarPaint(frame.At(x, y))) ++(x < frame.width / 2 ? left : right);
    EXPECT_GT(left, 150u) << right << " paint pixels on the right (TwinCar)";
    EXPECT_GT(right, 150u) << left << " paint pixels on the left (DemoCar)";
}

}  // namespace
}  // namespace zorva::test
