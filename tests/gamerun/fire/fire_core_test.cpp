// The fire core in the running program (the demo chapter at a fixed 20 frames a second, [Debug]
// LogFireSteps): the fire thread runs one step a frame, the demo's burning decal and gas jet hand it their
// brushes, and a script's 500 fire impulses of one frame reach one step together. No brush burns yet (the
// step's per-element work is still to come), so nothing of this shows on the screen: the figures are the
// log's.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

struct StepLine {
    unsigned step = 0;
    int registered = -1, clusters = -1, contacts = -1, jobs = -1, fire = -1, water = -1, probes = -1;
};

std::vector<StepLine> StepLines(const GameRun& run) {
    std::vector<StepLine> out;
    for (const std::string& line : run.LogLines("Fire step ")) {
        StepLine s;
        if (std::sscanf(
                line.c_str() + line.find("Fire step "),
                "Fire step %u: %d registered, %d clusters, %d contacts, %d jobs, impulses %d/%d, probes %d",
                &s.step, &s.registered, &s.clusters, &s.contacts, &s.jobs, &s.fire, &s.water, &s.probes) == 8)
            out.push_back(s);
    }
    return out;
}

TEST(GameRunFireCore, TheFireThreadStepsOnceAFrameWithTheDemosBrushesAndTheScriptsImpulses) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogFireSteps", "1");
    std::string demo = folder.Read("DEMO.LUA");
    demo +=
        "\ng_FireCoreTest = LuaThread()\ng_FireCoreTest:Create(nil, function()\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 2) do\n    ThreadIdle()\n  end\n"
        "  for i = 1, 500 do\n    ApplyFireImpulse(175, 1, 80, 1, 5)\n  end\n"
        "  while GetInGameAbsoluteTime() < 6 do\n    ThreadIdle()\n  end\n"
        "  DebugPrint(\"Fire core: done\")\nend)\ng_FireCoreTest:Start()\n";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::seconds(180);
    options.signalOnLog = "Fire core: done";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    const std::vector<StepLine> steps = StepLines(run);
    ASSERT_GE(steps.size(), 5u) << run.Describe();
    // One step a frame: twenty steps between lines a game second apart.
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_NEAR(double(steps[i].step - steps[i - 1].step), 20.0, 1.0) << i;
    // The script's 500 impulses of one frame reach the fire thread within the second that holds 2 s (the
    // second or the third line), above what the demo's sparks and burning decal queue in any second.
    std::string all;
    for (const std::string& line : run.LogLines("Fire step "))
        all += line + "\n";
    std::vector<size_t> burst;
    for (size_t i = 0; i < steps.size(); ++i)
        if (steps[i].fire >= 500) burst.push_back(i);
    ASSERT_EQ(burst.size(), 1u) << all;
    EXPECT_TRUE(burst[0] == 1 || burst[0] == 2) << all;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (i == burst[0]) continue;
        EXPECT_LT(steps[i].fire, 500) << all;
    }
    EXPECT_GE(steps[burst[0]].fire, 500 + 1) << "the demo's own impulses go on beside the script's\n" << all;

    // The burning decal's brush and the jet's spheres were registered, clustered and stepped.
    int most = 0;
    for (const StepLine& s : steps) {
        most = s.registered > most ? s.registered : most;
        if (s.registered > 0) {
            EXPECT_GE(s.jobs, 1) << s.step;
            EXPECT_GE(s.clusters, 1) << s.step;
        }
    }
    EXPECT_GT(most, 1);
    const std::vector<std::string> end = run.LogLines("Fire brush manager: ");
    ASSERT_EQ(end.size(), 1u) << run.Describe();
    unsigned total = 0, impulses = 0, answered = 0;
    int mostAtEnd = -1;
    ASSERT_EQ(
        std::sscanf(end[0].c_str() + end[0].find("Fire brush manager: "),
                    "Fire brush manager: %u steps, %d registered at most, %u impulses, %u probes answered",
                    &total, &mostAtEnd, &impulses, &answered),
        4)
        << end[0];
    EXPECT_GE(total, steps.back().step);
    EXPECT_GE(mostAtEnd, most);
    EXPECT_GE(impulses, 500u);
    const std::vector<std::string> brushes = run.LogLines("Fire brushes: ");
    ASSERT_EQ(brushes.size(), 1u) << run.Describe();
    int added = -1;
    ASSERT_EQ(
        std::sscanf(brushes[0].c_str() + brushes[0].find("Fire brushes: "), "Fire brushes: %d added", &added),
        1);
    EXPECT_LE(mostAtEnd, added) << brushes[0];
}

}  // namespace
}  // namespace zorva::test
