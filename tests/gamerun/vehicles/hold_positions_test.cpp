// The hero takes a seat of the demo car and leaves it: the demo chapter at 20 frames a second, DemoCar
// standing at its start (40, 0.95, 170) side on to +z. A script puts him at the driver's door (its south
// side) facing the car; E takes the seat the door's entry offers, and he is carried there, 0.6 m from the
// car's centre, while the script drives the car a few metres on and stops it. Q while the car drives is
// refused. At rest E moves him to the passenger's seat by the driver's seat's possible link, and with
// Sentry marked as the driver's holder E exchanges the two; then Q lets him out by the driver's stand exit:
// he stands on the ground beside the door, where the car now is. The car station's own drives are left out,
// so that the car stands until the script drives it.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gamerun/vehicles/vehicle_log.h"
#include "support/game_run.h"

namespace zorva::test {
namespace {

// A view handed to the scene ("View frame N" lines of [Debug] LogGameCamera): its eye and up axis, its
// camera and where the entity it follows stands.
struct ViewFrame {
    long line = 0;
    float eye[3] = {}, side[3] = {}, up[3] = {};
    std::string camera;
    float at[3] = {};
    bool followed = false;
};

std::vector<ViewFrame> ViewFrames(const GameRun& run) {
    std::vector<ViewFrame> frames;
    for (size_t i = 0; i < run.log.size(); ++i) {
        const size_t at = run.log[i].find("View frame ");
        if (at == std::string::npos) continue;
        const char* text = run.log[i].c_str() + at;
        ViewFrame f;
        f.line = static_cast<long>(i);
        float front[3];
        if (std::sscanf(
                text,
                "View frame %*d: eye (%f, %f, %f), side (%f, %f, %f), up (%f, %f, %f), front (%f, %f, %f)",
                &f.eye[0], &f.eye[1], &f.eye[2], &f.side[0], &f.side[1], &f.side[2], &f.up[0], &f.up[1],
                &f.up[2], &front[0], &front[1], &front[2]) == 12) {
            frames.push_back(f);
            continue;
        }
        char camera[64] = {};
        float p[3];
        if (!frames.empty() && std::sscanf(text, "View frame %*d: %63s follows %*s at (%f, %f, %f)", camera,
                                           &p[0], &p[1], &p[2]) == 4) {
            frames.back().camera = camera;
            frames.back().followed = true;
            for (int k = 0; k < 3; ++k)
                frames.back().at[k] = p[k];
        }
    }
    return frames;
}

constexpr float kDegree = 3.14159265f / 180.0f;

float Distance(const float a[3], const float b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y).
constexpr char kSeatScript[] = R"(
g_SeatThread = LuaThread()
g_SeatThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5) do ThreadIdle() end
  local car, hero = DebugGetEntity("DemoCar"), DebugGetEntity("Hero")
  local function wait(seconds, every)
    local start, last = GetInGameAbsoluteTime(), GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do
      ThreadIdle()
      if every and GetInGameAbsoluteTime() >= last + 0.25 then
        last = GetInGameAbsoluteTime()
        every()
      end
    end
  end
  gHeroTeleportTo(40.2, -165.6, 0)
  wait(0.5)
  DebugPrint("Seat test: 3 m from the door")
  gHeroTeleportTo(40.2, -168.6, 0)
  DebugPrint("Seat test: placed")
  local begin = GetInGameAbsoluteTime()
  while car:DistanceTo(hero) >= 1 and GetInGameAbsoluteTime() < begin + 3 do ThreadIdle() end
  DebugPrint("Seat test: seated ", car:DistanceTo(hero))
  local function riding()
    DebugPrint("Seat test: riding ", car:DistanceTo(hero), " car from its start ", car:DistanceTo(40, -170, 0.95))
  end
  car:VehicleSetDriverInput(0, 1, 0, false)
  wait(0.5, riding)
  DebugPrint("Seat test: driving")
  wait(1, riding)
  car:VehicleSetDriverInput(0, 0, 1, true)
  wait(1.5, riding)
  DebugPrint("Seat test: stopped")
  wait(0.5)
  DebugPrint("Seat test: change")
  wait(1)
  DebugPrint("Seat test: changed ", car:DistanceTo(hero))
  car:HoldPositionOccupy("DemoCarDriver", DebugGetEntity("Sentry"))
  DebugPrint("Seat test: sentry in")
  wait(1)
  DebugPrint("Seat test: exchanged ", car:DistanceTo(hero))
  wait(1.5)
  DebugPrint("Seat test: done ", car:DistanceTo(hero))
end)
g_SeatThread:Start()
)";

TEST(GameRunHoldPositions, TheHeroTakesTheCarsSeatRidesItAndLeavesByItsExit) {
    GameFolder folder;
    folder.SetIni("Debug", "LogVehicles", "1");
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.SetIni("Debug", "LogGameCamera", "1");
    // The game camera, not the level cameras of the car's place, shows him.
    folder.SetIni("Camera", "DisableScenaricCameras", "1");
    folder.SetIni("Cheat", "UseCommandCheats", "0");
    SetFixedRateDemo(folder);
    // Neither the level script's move of the hero nor the car station's drives, which start as he comes
    // near the car: this script drives it.
    std::string demo = folder.Read("DEMO.LUA");
    for (const std::string line : {"gHeroTeleportTo(5, -15, 0)", "g_DemoCarThread:Start()"}) {
        const size_t at = demo.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        demo.erase(at, line.size());
    }
    folder.Write("DEMO.LUA", demo + kSeatScript);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Seat test: done";
    options.keys =
        "K*10 E ?Seat_test:_driving Q ?Seat_test:_change E ?Seat_test:_sentry_in E ?Seat_test:_exchanged Q";
    options.keysAfter = "Seat test: placed";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_TRUE(run.LogHas("Seat test: done")) << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << JoinLines(run.LogLines("ERROR"));
    const std::string seats = JoinLines(run.LogLines("Hold position")) + JoinLines(run.LogLines("Seat test"));

    // 3 m from the door nothing is offered; at the door the hero is offered its entry, and E seats him
    // at the driver's seat.
    const long placed = LineOf(run, "Seat test: placed");
    const long offered = LineOf(run, "Hero: action prompt 14 for DemoCar");
    const long seated = LineOf(run, "Hold position DemoCarDriver: occupied by Hero");
    const std::string prompts = JoinLines(run.LogLines("Hero: action prompt"));
    ASSERT_GE(offered, 0) << seats << prompts;
    EXPECT_GT(offered, placed) << prompts;
    ASSERT_GT(seated, offered) << seats << prompts;
    const std::vector<std::string> at0 = run.LogLines("Seat test: seated ");
    ASSERT_EQ(at0.size(), 1u) << seats;
    float fromCar = -1;
    ASSERT_EQ(std::sscanf(at0[0].c_str() + at0[0].find("seated "), "seated %f", &fromCar), 1) << at0[0];
    EXPECT_NEAR(fromCar, 0.6f, 0.1f) << seats;

    // Seated, his locomotion holds him still at the place (its interaction with the car), so that he
    // neither walks nor falls there; out of the seat he stands.
    const std::string states = JoinLines(run.LogLines("Hero HMOV: state"));
    const long still = LineOf(run, "-> EntityInteraction", seated);
    EXPECT_GE(still, seated) << states;
    EXPECT_EQ(LineOf(run, "-> Fall", seated), -1) << states;
    EXPECT_FALSE(run.LogHas("-> Death")) << states;
    EXPECT_GT(LineOf(run, "Hero HMOV: state EntityInteraction -> Stand", still), still) << states;

    // He rides the car: at the seat all the while, however far it has gone; Q while it drives does not
    // let him out (the exit allows 5 km/h at most).
    float farthest = 0;
    const std::vector<std::string> rides = run.LogLines("Seat test: riding ");
    for (const std::string& line : rides) {
        float d = -1, moved = -1;
        ASSERT_EQ(
            std::sscanf(line.c_str() + line.find("riding "), "riding %f car from its start %f", &d, &moved),
            2)
            << line;
        EXPECT_NEAR(d, 0.6f, 0.1f) << line;
        farthest = std::max(farthest, moved);
    }
    EXPECT_GE(rides.size(), 10u) << seats;
    EXPECT_GT(farthest, 2.0f) << seats;

    // At rest, E (the change key) moves him by the driver's seat's possible link to the passenger's seat
    // across the car, 0.8 m along its width; the E that seated him did not. With Sentry marked as the
    // driver, E again exchanges them through the two-occupant test: he is back at the driver's seat and
    // Sentry holds the passenger's.
    const long change = LineOf(run, "Seat test: change");
    const long moved = LineOf(run, "Hold position DemoCarDriver: Hero changes to DemoCarPassenger, at (");
    ASSERT_GT(moved, change) << seats;
    EXPECT_EQ(LineOf(run, "changes to", seated), moved) << seats;
    EXPECT_LT(moved, LineOf(run, "Seat test: changed ")) << seats;
    const auto seatZ = [&](const char* line) {
        const std::vector<std::string> lines = run.LogLines(line);
        float at[3] = {0, 0, 0};
        if (lines.size() != 1u || std::sscanf(lines[0].c_str() + lines[0].find(", at ("), ", at (%f, %f, %f)",
                                              &at[0], &at[1], &at[2]) != 3)
            return -1.0f;
        return at[2];
    };
    EXPECT_NEAR(seatZ("Hold position DemoCarDriver: Hero changes to DemoCarPassenger, at ("), 170.4f, 0.1f)
        << seats;
    const long sentryIn = LineOf(run, "Seat test: sentry in");
    const long exchanged =
        LineOf(run, "Hold position DemoCarPassenger: Hero changes to DemoCarDriver with Sentry, at (");
    ASSERT_GT(exchanged, sentryIn) << seats;
    EXPECT_LT(exchanged, LineOf(run, "Seat test: exchanged ")) << seats;
    EXPECT_NEAR(seatZ("Hold position DemoCarPassenger: Hero changes to DemoCarDriver with Sentry"), 169.6f,
                0.1f)
        << seats;
    EXPECT_GT(LineOf(run, "Hold position DemoCarPassenger: occupied by Sentry", exchanged), exchanged)
        << seats;
    for (const char* line : {"Seat test: changed ", "Seat test: exchanged "}) {
        const std::vector<std::string> at = run.LogLines(line);
        ASSERT_EQ(at.size(), 1u) << line;
        float d = -1;
        ASSERT_EQ(std::sscanf(at[0].c_str() + at[0].find(line) + std::strlen(line), "%f", &d), 1) << at[0];
        EXPECT_NEAR(d, 0.6f, 0.1f) << at[0];
    }

    // Q with the car at rest: he stands at the exit, on the ground 1.2 m south of the seat's door where the
    // car stopped, and stays there (the exit 1.87 m from the car's centre).
    const std::vector<std::string> freed = run.LogLines("Hold position DemoCarDriver: freed by Hero");
    ASSERT_EQ(freed.size(), 1u) << seats;
    EXPECT_GT(LineOf(run, "Hold position DemoCarDriver: freed by Hero"), LineOf(run, "Seat test: stopped"));
    float exit[3] = {};
    ASSERT_EQ(std::sscanf(freed[0].c_str() + freed[0].find("stands at ("), "stands at (%f, %f, %f)", &exit[0],
                          &exit[1], &exit[2]),
              3)
        << freed[0];
    const std::vector<vehicle_log::Point> points = vehicle_log::Points(run, "DemoCar");
    ASSERT_FALSE(points.empty()) << run.Describe();
    const vehicle_log::Point& car = points.back();
    EXPECT_NEAR(exit[0], car.x + 0.2f, 0.3f) << freed[0] << "\n" << vehicle_log::Describe(points);
    EXPECT_NEAR(exit[1], 0.0f, 0.1f) << freed[0];
    EXPECT_NEAR(exit[2], 168.4f, 0.3f) << freed[0];
    const std::vector<std::string> done = run.LogLines("Seat test: done ");
    ASSERT_EQ(done.size(), 1u);
    float after = -1;
    ASSERT_EQ(std::sscanf(done[0].c_str() + done[0].find("done "), "done %f", &after), 1) << done[0];
    EXPECT_NEAR(after, 1.87f, 0.2f) << seats;

    // Seated, the seat (which names no camera and no first-person view of its own) leaves him the game
    // camera's view: every view from his seating to his getting out is the game camera's, upright (no roll,
    // tilted no more than its follow tilt), a few metres from him and never anywhere else, and it keeps its
    // height over him while he sits, not swinging with his head.
    const long freedAt = LineOf(run, "Hold position DemoCarDriver: freed by Hero");
    int seatedViews = 0;
    float lowest = 1e9f, highest = -1e9f;
    for (const ViewFrame& v : ViewFrames(run)) {
        if (v.line <= seated || v.line >= freedAt) continue;
        ++seatedViews;
        char where[256];
        std::snprintf(where, sizeof where,
                      "view at log line %ld (%s): eye (%.3f, %.3f, %.3f), side y %.4f, up y %.4f, hero at "
                      "(%.3f, %.3f, %.3f)",
                      v.line, v.camera.c_str(), v.eye[0], v.eye[1], v.eye[2], v.side[1], v.up[1], v.at[0],
                      v.at[1], v.at[2]);
        ASSERT_TRUE(v.followed) << where;
        EXPECT_EQ(v.camera, "CamGame") << where;
        EXPECT_LT(std::fabs(v.side[1]), std::sin(3.0f * kDegree)) << where;
        EXPECT_GT(v.up[1], std::cos(15.0f * kDegree)) << where;
        EXPECT_LT(Distance(v.eye, v.at), 5.0f) << where;
        lowest = std::min(lowest, v.eye[1] - v.at[1]);
        highest = std::max(highest, v.eye[1] - v.at[1]);
    }
    EXPECT_GE(seatedViews, 60) << seats;
    EXPECT_LT(highest - lowest, 0.25f) << "eye " << lowest << " to " << highest << " m over him";
}

}  // namespace
}  // namespace zorva::test
