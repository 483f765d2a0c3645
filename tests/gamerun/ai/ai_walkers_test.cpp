// The demo's AI walkers in the real program: with the hero placed in the AI yard south of its walls, the
// follower north of them plans a path through the yard's doorway, walks it and stops beside the hero, 2.5 m
// off his heading; the two other walkers stand. A second run ends alike.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {
namespace ai_walkers {

struct Point {
    float x = 0, y = 0, z = 0;
};

struct Walk {
    bool pathFound = false;
    int nodes = 0;
    float length = -1.0f;
    std::vector<Point> track;
    bool arrived = false;
    Point end;
    int steps = 0;
    std::vector<Point> shown;  // where the follower's model is drawn
    float off = -1.0f;         // from the hero at the end, as the script measures it
    bool heroFound = false;
};

Walk Read(const GameRun& run, const char* walker) {
    Walk w;
    const std::string path = std::string("AI path ") + walker + ": PATH_FOUND, ";
    for (const std::string& line : run.LogLines(path.c_str())) {
        if (w.pathFound) break;
        w.pathFound = std::sscanf(line.c_str() + line.find(path) + path.size(), "%d nodes, length %f",
                                  &w.nodes, &w.length) == 2;
    }
    const std::string at = std::string("AI walker ") + walker + ": at (";
    for (const std::string& line : run.LogLines(at.c_str())) {
        Point p;
        if (std::sscanf(line.c_str() + line.find(at) + at.size(), "%f, %f, %f", &p.x, &p.y, &p.z) == 3)
            w.track.push_back(p);
    }
    const std::string arrived = std::string("AI walker ") + walker + ": arrived at (";
    for (const std::string& line : run.LogLines(arrived.c_str()))
        w.arrived = std::sscanf(line.c_str() + line.find(arrived) + arrived.size(),
                                "%f, %f, %f) after %d steps", &w.end.x, &w.end.y, &w.end.z, &w.steps) == 4;
    const std::string drawn = std::string("AI walker ") + walker + ": drawn at (";
    for (const std::string& line : run.LogLines(drawn.c_str())) {
        Point p;
        if (std::sscanf(line.c_str() + line.find(drawn) + drawn.size(), "%f, %f, %f", &p.x, &p.y, &p.z) == 3)
            w.shown.push_back(p);
    }
    for (const std::string& line : run.LogLines("walker off the hero: "))
        w.heroFound = std::sscanf(line.c_str() + line.find("walker off the hero: ") + 21, "%f", &w.off) == 1;
    return w;
}

// The demo chapter at its fixed rate, the hero teleported to AiHeroSpot a second in; the run ends 12 s
// later, long after the follower has arrived.
void TeleportIntoTheYard(GameFolder& folder) {
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    demo +=
        "\ng_AiYard = LuaThread()\ng_AiYard:Create(nil, function()\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do\n    ThreadIdle()\n  end\n"
        "  gHeroTeleportTo(80.45, -2, 0)\n"
        "  while GetInGameAbsoluteTime() < 13 do\n    ThreadIdle()\n  end\n"
        "  DebugPrint(\"walker off the hero: \", "
        "DebugGetEntity(\"AiFollower\"):DistanceTo(DebugGetEntity(\"Hero\")))\n"
        "  DebugPrint(\"AI yard: done\")\nend)\ng_AiYard:Start()\n";
    folder.Write("DEMO.LUA", demo);
}

GameRun RunYard(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogAiPaths", "1");
    TeleportIntoTheYard(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::seconds(180);
    options.signalOnLog = "AI yard: done";
    return folder.Run(options);
}

TEST(GameRunAiWalkers, TheFollowerWalksThroughTheYardsDoorwayToTheHeroAndStopsBesideHim) {
    Walk walks[2];
    for (Walk& w : walks) {
        GameFolder folder;
        const GameRun run = RunYard(folder);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
        EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
        w = Read(run, "AiFollower");
        ASSERT_TRUE(w.pathFound) << run.Describe();
        ASSERT_TRUE(w.arrived) << run.Describe();
        // The two others stand: they plan nothing and never walk.
        EXPECT_TRUE(run.LogLines("AI walker AiWalkerA:").empty()) << run.Describe();
        EXPECT_TRUE(run.LogLines("AI walker AiWalkerB:").empty()) << run.Describe();
    }
    const Walk& w = walks[0];
    // Around the wall through its doorway: more than the two ends, no shorter than the straight way. The
    // graph's nodes stand off the straight line (the path is 1.44 times it), so the bound of 1.3 times the
    // straight way holds for the smoothed walk itself.
    EXPECT_GE(w.nodes, 3);
    const Point start{88.0f, 0.0f, 19.0f};
    const float straight = std::hypot(w.end.x - start.x, w.end.z - start.z);
    EXPECT_GE(w.length, straight - 0.3f);
    EXPECT_LE(w.length, 1.6f * straight);
    // The track crosses the wall's line z 14 inside the doorway.
    std::vector<Point> track;
    track.push_back(start);
    track.insert(track.end(), w.track.begin(), w.track.end());
    track.push_back(w.end);
    int crossings = 0;
    for (size_t i = 1; i < track.size(); ++i) {
        const Point& a = track[i - 1];
        const Point& b = track[i];
        // Half-open, so that a point on the line counts once.
        if (!((a.z > 14.0f && b.z <= 14.0f) || (a.z < 14.0f && b.z >= 14.0f))) continue;
        const float x = a.x + (b.x - a.x) * (14.0f - a.z) / (b.z - a.z);
        EXPECT_GE(x, 87.4f);
        EXPECT_LE(x, 88.6f);
        ++crossings;
    }
    EXPECT_EQ(crossings, 1);
    float walked = 0.0f;
    for (size_t i = 1; i < track.size(); ++i)
        walked += std::hypot(track[i].x - track[i - 1].x, track[i].z - track[i - 1].z);
    EXPECT_GE(walked, straight - 0.01f);
    EXPECT_LE(walked, 1.3f * straight);
    // It stops beside the hero, about its follow distance from him.
    ASSERT_TRUE(w.heroFound);
    EXPECT_GE(w.off, 2.1f);
    EXPECT_LE(w.off, 2.9f);
    // What a player sees: the model is drawn where the walker is, from its start to where it stopped.
    ASSERT_GE(w.shown.size(), 10u);
    ASSERT_EQ(w.shown.size(), w.track.size() + 1);
    for (size_t i = 0; i < w.track.size(); ++i) {
        EXPECT_NEAR(w.shown[i].x, w.track[i].x, 0.01f);
        EXPECT_NEAR(w.shown[i].z, w.track[i].z, 0.01f);
    }
    EXPECT_NEAR(w.shown.back().x, w.end.x, 0.05f);
    EXPECT_NEAR(w.shown.back().z, w.end.z, 0.05f);
    EXPECT_LT(w.shown.back().z, 14.0f);
    // A second run ends alike.
    EXPECT_NEAR(walks[1].end.x, w.end.x, 0.001f);
    EXPECT_NEAR(walks[1].end.z, w.end.z, 0.001f);
    EXPECT_EQ(walks[1].steps, w.steps);
    EXPECT_EQ(walks[1].nodes, w.nodes);
}

}  // namespace ai_walkers
}  // namespace
}  // namespace zorva::test
