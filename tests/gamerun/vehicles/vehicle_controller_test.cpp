// The vehicle controller on the real game, as a player sees the shipped DemoCar: off DemoRamp at 50 km/h
// its landing help turns it so that it comes down on all four wheels, level; without the help it strikes
// the ground nose first; and held on full throttle against DemoCarWall it is found out of order a second
// after it stops.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gamerun/vehicles/vehicle_log.h"
#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test::vehicle_controller {
namespace {

using vehicle_log::Describe;
using vehicle_log::Point;
using vehicle_log::Points;

void SetUpCarFolder(GameFolder& folder, const std::string& script) {
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Video", "MinFPS", "20");
    folder.SetIni("Video", "MaxFPS", "20");
    UseGameClock(folder, GameClock::kStepped);
    folder.SetIni("Debug", "LogVehicles", "1");
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + script);
}

// One second in, the shipped driver takes the car along its ramp route (50 km/h over DemoRamp).
constexpr char kRampDrive[] = R"(
g_ControllerRampThread = LuaThread()
g_ControllerRampThread:Create(nil, function()
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 1 do ThreadIdle() end
  DebugPrint("Controller test: driving")
  DemoCarDrive(DebugGetEntity("DemoCar"), g_DemoCarRampRoad)
  DebugPrint("Controller test: done")
end)
g_ControllerRampThread:Start()
g_ControllerLimitThread = LuaThread()
g_ControllerLimitThread:Create(nil, function()
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 60 do ThreadIdle() end
  DebugPrint("Controller test: done")
end)
g_ControllerLimitThread:Start()
)";

// "Vehicle DemoCar: wheels touching N at t T roll R pitch P", from the log's offset `from` on.
struct Contact {
    int touching;
    float t, roll, pitch;
};

std::vector<Contact> Contacts(const std::string& log, size_t from) {
    std::vector<Contact> contacts;
    const std::string head = "Vehicle DemoCar: wheels touching ";
    for (size_t at = log.find(head, from); at != std::string::npos; at = log.find(head, at + 1)) {
        Contact c{};
        if (std::sscanf(log.c_str() + at + head.size(), "%d at t %f roll %f pitch %f", &c.touching, &c.t,
                        &c.roll, &c.pitch) == 4)
            contacts.push_back(c);
    }
    return contacts;
}

std::string Describe(const std::vector<Contact>& contacts) {
    std::string text;
    char line[120];
    for (const Contact& c : contacts) {
        std::snprintf(line, sizeof line, "t %.2f touching %d roll %.1f pitch %.1f\n", c.t, c.touching, c.roll,
                      c.pitch);
        text += line;
    }
    return text;
}

int Count(const std::string& log, const std::string& what) {
    int n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
        ++n;
    return n;
}

struct RampRun {
    std::string log;
    std::vector<Contact> contacts;  // from the drive's start on
    std::vector<Point> points;
};

RampRun DriveOverTheRamp(bool safeLanding) {
    GameFolder folder;
    if (!safeLanding) {
        // DemoCar's help switched off: the key beside its carrier.
        const std::string carrier =
            R"({"name": "CarriedBy", "type": "UINT64", "value": "0x0000000059444F42"},)";
        const std::string manifest = ReplaceOnce(
            GameFolder::DemoBankManifest(), carrier,
            carrier + R"({"name": "SafeLandingEnabledAtBeginning", "type": "SINT32", "value": 0},)");
        EXPECT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    }
    SetUpCarFolder(folder, kRampDrive);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(240000);
    options.signalOnLog = "Controller test: done";
    const GameRun run = folder.Run(options);
    EXPECT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    RampRun out;
    out.log = ReadFile((folder / "Zorva.log").string());
    const size_t driving = out.log.find("Controller test: driving");
    EXPECT_NE(driving, std::string::npos) << run.Describe();
    out.contacts = Contacts(out.log, driving == std::string::npos ? 0 : driving);
    out.points = Points(run, "DemoCar");
    return out;
}

// The flight off the ramp: the first time after the drive's start that fewer than two wheels touch, and
// the first contact of two or more after it (indices into the contacts; -1 when none).
void FindFlight(const std::vector<Contact>& contacts, int& takeOff, int& landing) {
    takeOff = landing = -1;
    for (size_t i = 0; i < contacts.size(); ++i) {
        if (takeOff < 0 && contacts[i].touching < 2) takeOff = static_cast<int>(i);
        if (takeOff >= 0 && contacts[i].touching >= 2) {
            landing = static_cast<int>(i);
            return;
        }
    }
}

TEST(GameRunVehicleController, OffTheRampTheLandingHelpPutsTheCarOnAllFourWheelsLevel) {
    const RampRun run = DriveOverTheRamp(true);
    const std::string trace = Describe(run.contacts) + Describe(run.points);
    int takeOff = -1, landing = -1;
    FindFlight(run.contacts, takeOff, landing);
    ASSERT_GE(takeOff, 0) << trace;
    ASSERT_GT(landing, takeOff) << trace;
    const Contact& down = run.contacts[static_cast<size_t>(landing)];
    // It flies: more than 0.2 s with fewer than two wheels on anything.
    EXPECT_GT(down.t - run.contacts[static_cast<size_t>(takeOff)].t, 0.2f) << trace;
    // The help was given in the air (logged between the take-off and the landing).
    EXPECT_GE(Count(run.log, "Vehicle DemoCar: landing help k "), 3) << trace;
    // Within half a second of its first two-wheel contact it stands on all four, rolled and pitched by no
    // more than 8 degrees.
    const Contact* four = nullptr;
    for (size_t i = static_cast<size_t>(landing); i < run.contacts.size() && !four; ++i)
        if (run.contacts[i].touching == 4) four = &run.contacts[i];
    ASSERT_NE(four, nullptr) << trace;
    std::printf("first contact at t %.2f, all four %.2f s later, roll %.1f pitch %.1f\n", down.t,
                four->t - down.t, four->roll, four->pitch);
    EXPECT_LE(four->t - down.t, 0.5f) << trace;
    EXPECT_LE(std::fabs(four->roll), 8.0f) << trace;
    EXPECT_LE(std::fabs(four->pitch), 8.0f) << trace;
    // Its first touch is already level: no nose or tail strikes first.
    EXPECT_LE(std::fabs(down.pitch), 8.0f) << trace;
    EXPECT_LE(std::fabs(down.roll), 8.0f) << trace;
    // and it drives on to its route's end, upright.
    ASSERT_FALSE(run.points.empty());
    EXPECT_LT(std::hypot(run.points.back().x - 110, run.points.back().z - 230), 3.0f) << trace;
    EXPECT_LE(std::fabs(run.contacts.back().roll), 8.0f) << trace;
    EXPECT_EQ(run.contacts.back().touching, 4) << trace;
}

TEST(GameRunVehicleController, WithoutSafeLandingTheCarStrikesTheGroundNoseFirst) {
    const RampRun run = DriveOverTheRamp(false);
    const std::string trace = Describe(run.contacts) + Describe(run.points);
    int takeOff = -1, landing = -1;
    FindFlight(run.contacts, takeOff, landing);
    // The same flight, and not one step of help: the car keeps the nose-down pitch it left the ramp with
    // and strikes the ground nose first, pitched by more than the 8 degrees the help lands it within.
    ASSERT_GE(takeOff, 0) << trace;
    ASSERT_GT(landing, takeOff) << trace;
    const Contact& down = run.contacts[static_cast<size_t>(landing)];
    EXPECT_GT(down.t - run.contacts[static_cast<size_t>(takeOff)].t, 0.2f) << trace;
    EXPECT_EQ(Count(run.log, "landing help"), 0) << trace;
    EXPECT_GT(std::fabs(down.pitch), 8.0f) << trace;
    std::printf("unhelped first contact: %d wheels, pitch %.1f\n", down.touching, down.pitch);
}

// One second in, full throttle straight on from the car's start at (40, 170) facing +x into DemoCarWall;
// a watcher logs the car's x every frame (its distances to two points 100 m either side along x).
constexpr char kWallDrive[] = R"(
g_ControllerWallThread = LuaThread()
g_ControllerWallThread:Create(nil, function()
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  local car = DebugGetEntity("DemoCar")
  wait_for(1)
  car:VehicleSetDriverInput(0, 1, 0, false)
  DebugPrint("Controller test: throttle")
  wait_for(10)
  DebugPrint("Controller test: done")
end)
g_ControllerWallThread:Start()
g_ControllerWatchThread = LuaThread()
g_ControllerWatchThread:Create(nil, function()
  local car = nil
  while not car do
    ThreadIdle()
    car = DebugGetEntity("DemoCar")
  end
  local function sq(v) return v * v end
  while true do
    ThreadIdle()
    DebugPrint("Car x: ", 65 + (sq(car:DistanceTo(-35, -170, 0.9)) - sq(car:DistanceTo(165, -170, 0.9))) / 400)
  end
end)
g_ControllerWatchThread:Start()
)";

TEST(GameRunVehicleController, HeldOnFullThrottleAgainstTheWallTheCarIsOutOfOrderASecondAfterItStops) {
    GameFolder folder;
    SetUpCarFolder(folder, kWallDrive);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(180000);
    options.signalOnLog = "Controller test: done";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::string log = ReadFile((folder / "Zorva.log").string());
    const size_t throttle = log.find("Controller test: throttle");
    ASSERT_NE(throttle, std::string::npos) << run.Describe();
    // The car's x each frame from the throttle to the end of the drive, with where in the log it was written.
    struct Frame {
        size_t at;
        float x;
    };
    std::vector<Frame> frames;
    const size_t done = log.find("Controller test: done", throttle);
    for (size_t at = log.find("Car x: ", throttle); at < done; at = log.find("Car x: ", at + 1))
        frames.push_back({at, std::strtof(log.c_str() + at + 7, nullptr)});
    ASSERT_GE(frames.size(), 100u) << run.Describe();
    std::string trace = Describe(Points(run, "DemoCar"));
    for (size_t i = 0; i < frames.size(); i += 10)
        trace += "frame " + std::to_string(i) + " x " + std::to_string(frames[i].x) + "\n";
    // Where it stops: the first frame from which it never moves 0.1 m again, against the wall (its centre
    // 2.2 m behind the nose, the wall's face at x 107.5).
    size_t stop = frames.size() - 1;
    for (size_t i = frames.size(); i-- > 0;) {
        bool still = true;
        for (size_t j = i; j < frames.size() && still; ++j)
            still = std::fabs(frames[j].x - frames[i].x) < 0.1f;
        if (!still) break;
        stop = i;
    }
    EXPECT_GT(frames[stop].x, 104.0f) << trace;
    EXPECT_LT(frames[stop].x, 105.6f) << trace;
    // Found out of order once, between 1.0 and 1.4 s after it stopped (frames of 0.05 s), on bit 0.
    const size_t out = log.find("Vehicle DemoCar: out of order at t ", throttle);
    ASSERT_NE(out, std::string::npos) << trace;
    EXPECT_EQ(log.find("Vehicle DemoCar: out of order at t ", out + 1), std::string::npos) << trace;
    EXPECT_NE(log.find("(stuck 0x1)", out), std::string::npos) << trace;
    ASSERT_GT(out, frames[stop].at) << trace;
    size_t framesAfterStop = 0;
    for (size_t i = stop + 1; i < frames.size() && frames[i].at < out; ++i)
        ++framesAfterStop;
    const float seconds = static_cast<float>(framesAfterStop) * 0.05f;
    std::printf("stopped at x %.2f, out of order %.2f s later\n", frames[stop].x, seconds);
    EXPECT_GE(seconds, 1.0f) << trace;
    EXPECT_LE(seconds, 1.4f) << trace;
    // Still pressed there, it stays out of order.
    EXPECT_EQ(log.find("Vehicle DemoCar: drivable again", out), std::string::npos) << trace;
}

}  // namespace
}  // namespace zorva::test::vehicle_controller
