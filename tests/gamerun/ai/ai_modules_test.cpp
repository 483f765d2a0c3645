// The NPC path modules in the real program: with the hero in the AI yard, the demo's walkers A and B
// head for one goal north of them. Each refines it onto the floor at its mid-height, the first to arrive
// stops at it, the second queues behind the first (both round), and both stand still there, drawn where
// they stand.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gamerun/ai/bank_records.h"
#include "support/game_run.h"
#include "support/test_support.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace {

using bank_records::Member;
using bank_records::NamedEntity;
namespace ai_modules {

struct Point {
    float x = 0, y = 0, z = 0;
};

struct Walker {
    std::vector<std::string> refined;  // each "refined goal (...)" text
    std::vector<std::string> targets;  // each new target kind, in order
    std::vector<Point> track, shown;   // each "at" line and the "drawn at" that follows it
    Point shownAtEnd;
    bool afterArrival = false;
    float fastestStop = -1.0f;  // the highest speed any arrival line reports
    bool arrived = false;
    int arrivals = 0;
    Point end;
    float speed = -1.0f;
    size_t arrivedLine = 0;  // the arrival's place in the log
    size_t queueLine = 0;    // the first "target Queue"'s, 0 when none
    size_t lastAtLine = 0;   // the last "at" line's
};

Walker Read(const GameRun& run, const std::string& name) {
    Walker w;
    const std::string refined = "AI path " + name + ": refined goal ",
                      target = "AI path " + name + ": target ", at = "AI walker " + name + ": at (",
                      drawn = "AI walker " + name + ": drawn at (",
                      arrived = "AI walker " + name + ": arrived at (";
    const std::vector<std::string> all = run.LogLines("AI ");
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string& line = all[i];
        Point p;
        if (size_t k = line.find(refined); k != std::string::npos) {
            w.refined.push_back(line.substr(k + refined.size()));
        } else if (size_t k2 = line.find(target); k2 != std::string::npos) {
            w.targets.push_back(line.substr(k2 + target.size()));
            if (w.targets.back() == "Queue" && !w.queueLine) w.queueLine = i + 1;
        } else if (size_t k3 = line.find(at); k3 != std::string::npos) {
            if (std::sscanf(line.c_str() + k3 + at.size(), "%f, %f, %f", &p.x, &p.y, &p.z) == 3)
                w.track.push_back(p);
            w.lastAtLine = i + 1;
            w.afterArrival = false;
        } else if (size_t k4 = line.find(drawn); k4 != std::string::npos) {
            if (std::sscanf(line.c_str() + k4 + drawn.size(), "%f, %f, %f", &p.x, &p.y, &p.z) == 3) {
                if (w.afterArrival)
                    w.shownAtEnd = p;
                else
                    w.shown.push_back(p);
            }
        } else if (size_t k5 = line.find(arrived); k5 != std::string::npos) {
            int steps = 0;
            w.arrived =
                std::sscanf(line.c_str() + k5 + arrived.size(), "%f, %f, %f) after %d steps, speed %f",
                            &w.end.x, &w.end.y, &w.end.z, &steps, &w.speed) == 5;
            ++w.arrivals;
            w.arrivedLine = i + 1;
            w.afterArrival = true;
            w.fastestStop = std::max(w.fastestStop, w.speed);
        }
    }
    return w;
}

// The walkers' goal written into the folder's own bank, so that the run does not hang on the demo's rows.
void GiveTheWalkersTheirGoal(GameFolder& folder) {
    const std::filesystem::path generated = Build().binaryDir / "content" / "generated";
    JsonValue bank;
    std::string error;
    ASSERT_TRUE(ParseJson(ReadFile((generated / "placed" / "zorva_paths.json").string()), &bank, &error))
        << error;
    for (const char* name : {"AiWalkerA", "AiWalkerB"}) {
        JsonValue* walker = NamedEntity(bank, name);
        ASSERT_TRUE(walker) << name;
        JsonValue* children = Member(*walker, "children");
        ASSERT_TRUE(children);
        bool set = false;
        for (JsonValue& field : children->items) {
            const JsonValue* n = field.Find("name");
            if (!n || n->text != "Goal") continue;
            JsonValue* axes = Member(field, "children");
            ASSERT_TRUE(axes && axes->items.size() == 3u);
            const char* values[3] = {"93.0", "1.5", "25.0"};
            for (int k = 0; k < 3; ++k)
                Member(axes->items[k], "value")->text = values[k];
            set = true;
        }
        ASSERT_TRUE(set) << name << " has no Goal row";
    }
    folder.Write("goal_bank.json", WriteJson(bank));
    std::string out;
    ASSERT_EQ(folder.Tool({"container", "build", (folder / "goal_bank.json").string(),
                           (folder / "zorva.bnk").string(), "--source",
                           (Build().sourceDir / "content" / "banks" / "zorva").string(), "--source",
                           generated.string(), "--source", (generated / "pathdata").string()},
                          &out),
              0)
        << out;
}

GameRun RunYard(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogAiPaths", "1");
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    if (const size_t at = demo.find(teleport); at != std::string::npos) demo.erase(at, teleport.size());
    demo +=
        "\ng_AiYard = LuaThread()\ng_AiYard:Create(nil, function()\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do\n    ThreadIdle()\n  end\n"
        "  gHeroTeleportTo(80.45, -2, 0)\n"
        "  while GetInGameAbsoluteTime() < 13 do\n    ThreadIdle()\n  end\n"
        "  DebugPrint(\"AI yard: done\")\nend)\ng_AiYard:Start()\n";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::seconds(180);
    options.signalOnLog = "AI yard: done";
    return folder.Run(options);
}

// The first stops within its arrival radius of the goal. The goal walkers are round (length 0), so the
// second's queue point lies 1.1 x (0.3 + 0.3) = 0.66 before the first along its line; it stops within 0.1
// of that point and brakes to a stand at its move record's deceleration, so that it stands 0.58 to 0.76
// from the first (the path data's tiles, which every static body of the level shapes, move where each
// stops by a few millimetres).
constexpr float kFirstToGoal = 0.2f, kQueueMin = 0.58f, kQueueMax = 0.76f;

float Apart(const Point& a, const Point& b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

TEST(GameRunAiModules, TwoWalkersRefineOneGoalTheFirstStopsAtItTheSecondQueuesBehind) {
    GameFolder folder;
    GiveTheWalkersTheirGoal(folder);
    const GameRun run = RunYard(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
    // The NPC path finders run the game's own modules.
    EXPECT_TRUE(run.LogLines("NPC modules are not built").empty()) << run.Describe();

    const Walker a = Read(run, "AiWalkerA"), b = Read(run, "AiWalkerB");
    for (const Walker* w : {&a, &b}) {
        // Lowered from 1.5 onto the floor at half the walker's 1.8 height, the goal itself reachable.
        ASSERT_FALSE(w->refined.empty()) << run.Describe();
        for (const std::string& r : w->refined)
            EXPECT_EQ(r, "(93.00, 0.90, 25.00)");
        ASSERT_TRUE(w->arrived) << run.Describe();
        // Each stop (the stop distance's hysteresis may let it step on once or twice) is at speed 0, and
        // the last one holds to the end of the run.
        EXPECT_GE(w->arrivals, 1);
        EXPECT_EQ(w->fastestStop, 0.0f);
        EXPECT_LT(w->lastAtLine, w->arrivedLine);
        // What a player sees: the model drawn where the log has it, to the place it stopped.
        ASSERT_EQ(w->shown.size(), w->track.size());
        for (size_t i = 0; i < w->track.size(); ++i) {
            EXPECT_NEAR(w->shown[i].x, w->track[i].x, 0.01f);
            EXPECT_NEAR(w->shown[i].z, w->track[i].z, 0.01f);
        }
        EXPECT_NEAR(w->shownAtEnd.x, w->end.x, 0.01f);
        EXPECT_NEAR(w->shownAtEnd.z, w->end.z, 0.01f);
    }
    // The one that queued behind the other arrives second, after its target became the queue's.
    const bool aQueued = a.queueLine != 0;
    ASSERT_NE(aQueued, b.queueLine != 0) << "exactly one walker queues";
    const Walker& first = aQueued ? b : a;
    const Walker& second = aQueued ? a : b;
    const Point goal{93.0f, 0.0f, 25.0f};
    EXPECT_LT(Apart(first.shownAtEnd, goal), kFirstToGoal);
    EXPECT_LT(second.queueLine, second.arrivedLine);
    // Behind the first at the queue's distance, as the two are drawn where they stand.
    EXPECT_GE(Apart(second.shownAtEnd, first.shownAtEnd), kQueueMin);
    EXPECT_LE(Apart(second.shownAtEnd, first.shownAtEnd), kQueueMax);
    EXPECT_GT(Apart(second.shownAtEnd, goal), Apart(first.shownAtEnd, goal));
}

}  // namespace ai_modules
}  // namespace
}  // namespace zorva::test
