// The vehicle runs' per-step log lines ("Vehicle NAME: t T pos (X, Y, Z) speed S gear G rpm R rev V",
// [Debug] LogVehicles) read back as points, and a trace of them for a failure's message.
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

}  // namespace zorva::test::vehicle_log
