// Fire burning in the running program (the demo chapter at a fixed 20 frames a second, [Debug]
// LogFireSteps): a script's fire impulse over the gas jet DemoJet's stream at 1 s lights the elements of
// its spheres' brushes, the burning spheres make the whole jet burn, and its light "JetLight" comes on, two
// seconds before the Door's script would set the jet on fire. Without the impulse the light stays off
// until then.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

struct BurnLine {
    unsigned step = 0;
    int fire = -1, burning = -1;
};

std::vector<BurnLine> BurnLines(const GameRun& run) {
    std::vector<BurnLine> out;
    for (const std::string& line : run.LogLines("Fire step ")) {
        BurnLine s;
        int registered, clusters, contacts, jobs, water, probes;
        if (std::sscanf(
                line.c_str() + line.find("Fire step "),
                "Fire step %u: %d registered, %d clusters, %d contacts, %d jobs, impulses %d/%d, probes "
                "%d, burning %d",
                &s.step, &registered, &clusters, &contacts, &jobs, &s.fire, &water, &probes, &s.burning) == 9)
            out.push_back(s);
    }
    return out;
}

// The time the jet's light was first seen on (-1 when never), polled every frame until 2.9 s, before the
// Door's script forces the jet's fire at 3 s.
GameRun RunJet(bool impulse) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogFireSteps", "1");
    std::string demo = folder.Read("DEMO.LUA");
    demo +=
        "\ng_FireBurnTest = LuaThread()\ng_FireBurnTest:Create(nil, function()\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do\n    ThreadIdle()\n  end\n";
    // Scripts give positions with z up: (96, -80, 1) is the world's (96, 1, 80), just below the nozzle.
    if (impulse) demo += "  ApplyFireImpulse(96, -80, 1, 2, -1)\n  DebugPrint(\"Fire burn: impulse\")\n";
    demo +=
        "  local light = DebugGetEntity(\"JetLight\")\n  local on = -1\n"
        "  while GetInGameAbsoluteTime() < 2.9 do\n"
        "    if on < 0 and light and light:LightIsEnabled() then on = GetInGameAbsoluteTime() end\n"
        "    ThreadIdle()\n  end\n"
        "  DebugPrint(\"Fire burn: light \" .. (light and \"found\" or \"missing\") .. \", on at \" .. on)\n"
        "end)\ng_FireBurnTest:Start()\n";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::seconds(180);
    options.signalOnLog = "Fire burn: light";
    return folder.Run(options);
}

float LightOnAt(const GameRun& run) {
    const std::vector<std::string> lines = run.LogLines("Fire burn: light ");
    if (lines.size() != 1) return -100.0f;
    float at = -100.0f;
    std::sscanf(lines[0].c_str() + lines[0].find("on at "), "on at %f", &at);
    return at;
}

TEST(GameRunFireBurn, AFireImpulseOverTheJetsStreamLightsItsSpheresAndTheJetBurnsBeforeItIsForced) {
    auto with = std::async(std::launch::async, [] { return RunJet(true); });
    auto without = std::async(std::launch::async, [] { return RunJet(false); });
    const GameRun run = with.get(), still = without.get();
    for (const GameRun* r : {&run, &still}) {
        ASSERT_FALSE(r->timedOut) << r->Describe();
        EXPECT_EQ(r->exitCode, kNormal) << r->Describe();
        EXPECT_FALSE(r->LogHas("ERROR")) << r->Describe();
        EXPECT_TRUE(r->LogHas("Fire burn: light found")) << r->Describe();
    }
    // The player's view: the jet's light comes on within a few frames of the impulse, and only with it.
    const float on = LightOnAt(run);
    EXPECT_GE(on, 1.0f) << run.Describe();
    EXPECT_LE(on, 1.3f) << run.Describe();
    EXPECT_LT(LightOnAt(still), 0.0f) << "without the impulse nothing lit the jet before 3 s\n"
                                      << still.Describe();

    // The log's: nothing burns before the impulse; the step line after it counts burning elements.
    const std::vector<BurnLine> lines = BurnLines(run), calm = BurnLines(still);
    ASSERT_GE(lines.size(), 2u) << run.Describe();
    std::string all;
    for (const std::string& line : run.LogLines("Fire step "))
        all += line + "\n";
    EXPECT_EQ(lines[0].burning, 0) << all;
    EXPECT_GE(lines[1].burning, 1) << all;
    for (const BurnLine& s : calm)
        EXPECT_EQ(s.burning, 0) << s.step;
}

}  // namespace
}  // namespace zorva::test
