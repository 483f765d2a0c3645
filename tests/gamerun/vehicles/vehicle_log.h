// The vehicle runs' per-step log lines ("Vehicle NAME: t T pos (X, Y, Z) speed S gear G rpm R rev V",
// [Debug] LogVehicles) read back as points, a trace of them for a failure's message, and the car runs'
// folder.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test::vehicle_log {

struct Point {
    float t, x, y, z, speed;
    int gear, rev;
};

inline std::vector<Point> Points(const GameRun& run, const std::string& name) {
    std::vector<Point> points;
    const std::string head = "Vehicle " + name + ": t ";
    for (const std::string& line : run.LogLines(head)) {
        Point p{};
        if (std::sscanf(line.c_str() + line.find(head) + head.size(),
                        "%f pos (%f, %f, %f) speed %f gear %d rpm %*f rev %d", &p.t, &p.x, &p.y, &p.z,
                        &p.speed, &p.gear, &p.rev) == 7)
            points.push_back(p);
    }
    return points;
}

// The drawn wheel nodes at a logged point ("Vehicle NAME: wheel nodes steer FL FR RL RR roll FL FR RL RR
// steering wheel A", degrees in the car's frame), in the order logged, one after each place line.
struct WheelPose {
    float steer[4], roll[4], steeringWheel;
};

inline std::vector<WheelPose> WheelPoses(const GameRun& run, const std::string& name) {
    std::vector<WheelPose> poses;
    const std::string head = "Vehicle " + name + ": wheel nodes steer ";
    for (const std::string& line : run.LogLines(head)) {
        WheelPose w{};
        if (std::sscanf(line.c_str() + line.find(head) + head.size(),
                        "%f %f %f %f roll %f %f %f %f steering wheel %f", &w.steer[0], &w.steer[1],
                        &w.steer[2], &w.steer[3], &w.roll[0], &w.roll[1], &w.roll[2], &w.roll[3],
                        &w.steeringWheel) == 9)
            poses.push_back(w);
    }
    return poses;
}

// The steering wheel's two hand points (left, right), where a driver's hands hold it, in the car's frame
// ("Vehicle NAME: wheel hands (X, Y, Z) (X, Y, Z)"), one after each wheel-nodes line.
struct WheelHands {
    float left[3], right[3];
};

inline std::vector<WheelHands> WheelHandPoints(const GameRun& run, const std::string& name) {
    std::vector<WheelHands> hands;
    const std::string head = "Vehicle " + name + ": wheel hands ";
    for (const std::string& line : run.LogLines(head)) {
        WheelHands h{};
        if (std::sscanf(line.c_str() + line.find(head) + head.size(), "(%f, %f, %f) (%f, %f, %f)", &h.left[0],
                        &h.left[1], &h.left[2], &h.right[0], &h.right[1], &h.right[2]) == 6)
            hands.push_back(h);
    }
    return hands;
}

inline std::string Describe(const std::vector<WheelPose>& poses) {
    std::string text;
    char line[200];
    for (const WheelPose& w : poses) {
        std::snprintf(line, sizeof line, "steer %.1f %.1f %.1f %.1f roll %.1f %.1f %.1f %.1f wheel %.1f\n",
                      w.steer[0], w.steer[1], w.steer[2], w.steer[3], w.roll[0], w.roll[1], w.roll[2],
                      w.roll[3], w.steeringWheel);
        text += line;
    }
    return text;
}

inline std::string Describe(const std::vector<Point>& points) {
    std::string text;
    char line[160];
    for (const Point& p : points) {
        std::snprintf(line, sizeof line, "t %.2f (%.2f, %.2f, %.2f) %.1f km/h gear %d rev %d\n", p.t, p.x,
                      p.y, p.z, p.speed, p.gear, p.rev);
        text += line;
    }
    return text;
}

// The car runs' folder: the Playground at a stepped 20 frames a second with LogVehicles, the script added to
// DEMO.LUA.
inline void SetUpCarFolder(GameFolder& folder, const std::string& script) {
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Video", "MinFPS", "20");
    folder.SetIni("Video", "MaxFPS", "20");
    UseGameClock(folder, GameClock::kStepped);
    folder.SetIni("Debug", "LogVehicles", "1");
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + script);
}

}  // namespace zorva::test::vehicle_log
