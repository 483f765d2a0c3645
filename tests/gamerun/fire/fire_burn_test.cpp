// Fire burning in the running program (the demo chapter at a fixed 20 frames a second, [Debug]
// LogFireSteps): a script's fire impulse over the gas jet DemoJet's stream at 1 s lights the elements of
// its spheres' brushes, the burning spheres make the whole jet burn, and its light "JetLight" comes on, two
// seconds before the Door's script would set the jet on fire. Without the impulse the light stays off
// until then.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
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

// The hero in the burning stream: placed under the jet at 0.9 s, just after an impulse lit it, he takes
// his first fire hit a second later (his "FireHit" record: power above 10 within 0.6 m, a hit a second, a
// serious wound of damage type 2), before the hero script's own hits from 2 s on (after each of which he
// takes no hit for a second); his life falls by the serious wound's share, and once moved out at 2.5 s
// no further fire hit comes.
TEST(GameRunFireBurn, TheHeroStandingInTheBurningStreamTakesFireHitsAndHisLifeFalls) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogFireHits", "1");
    std::string demo = folder.Read("DEMO.LUA");
    // The demo's own move of the hero beside its sector would take him out of the fire.
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    demo +=
        "\ng_FireHitTest = LuaThread()\ng_FireHitTest:Create(nil, function()\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 0.8) do\n    ThreadIdle()\n  end\n"
        "  ApplyFireImpulse(96, -80, 1, 2, -1)\n"
        "  while GetInGameAbsoluteTime() < 0.9 do\n    ThreadIdle()\n  end\n"
        "  local hero = DebugGetEntity(\"Hero\")\n"
        "  DebugPrint(\"Fire hit test: life before \" .. hero:GetLifeRatio())\n"
        "  gHeroTeleportTo(96.3, -79.7, 0)\n"
        "  DebugPrint(\"Fire hit test: in at \" .. GetInGameAbsoluteTime())\n"
        "  local start, fell = hero:GetLifeRatio(), -1\n"
        "  while GetInGameAbsoluteTime() < 2.5 do\n"
        "    if fell < 0 and hero:GetLifeRatio() < start then fell = GetInGameAbsoluteTime() end\n"
        "    ThreadIdle()\n  end\n"
        "  DebugPrint(\"Fire hit test: life fell at \" .. fell)\n"
        "  DebugPrint(\"Fire hit test: life in fire \" .. hero:GetLifeRatio())\n"
        "  gHeroTeleportTo(90, -70, 0)\n"
        "  DebugPrint(\"Fire hit test: out at \" .. GetInGameAbsoluteTime())\n"
        "  local outside = hero:GetLifeRatio()\n"
        "  while GetInGameAbsoluteTime() < 5.5 do\n    ThreadIdle()\n  end\n"
        "  DebugPrint(\"Fire hit test: life out of fire \" .. (hero:GetLifeRatio() - outside))\n"
        "  DebugPrint(\"Fire hit test: done at \" .. GetInGameAbsoluteTime())\n"
        "end)\ng_FireHitTest:Start()\n";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::seconds(180);
    options.signalOnLog = "Fire hit test: done";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogHas("\"FireHit\" is kept unread")) << run.Describe();

    auto number = [&](const char* prefix) {
        const std::vector<std::string> lines = run.LogLines(prefix);
        float v = -100.0f;
        if (lines.size() == 1)
            std::sscanf(lines[0].c_str() + lines[0].find(prefix) + std::strlen(prefix), "%f", &v);
        return v;
    };
    const float before = number("Fire hit test: life before "),
                inFire = number("Fire hit test: life in fire ");
    const float in = number("Fire hit test: in at "), out = number("Fire hit test: out at ");
    ASSERT_GT(before, 0.0f) << run.Describe();
    // What the player sees: his life falls in the fire, by the serious wound's share per hit.
    EXPECT_LT(inFire, before) << run.Describe();
    const std::vector<std::string> hits = run.LogLines("Fire hit Hero: ");
    ASSERT_GE(hits.size(), 1u) << run.Describe();
    EXPECT_NEAR(double(before - inFire), 0.3 * double(hits.size()), 0.31) << JoinLines(hits);
    // The first hit a second after he arrived (the timer must fall below 0), and none once he is out.
    const float fell = number("Fire hit test: life fell at ");
    EXPECT_GE(fell - in, 0.95f) << JoinLines(hits);
    EXPECT_LE(fell - in, 1.2f) << JoinLines(hits);
    EXPECT_LE(hits.size(), 2u) << "a hit a second over 1.6 s in the fire\n" << JoinLines(hits);
    EXPECT_FLOAT_EQ(number("Fire hit test: life out of fire "), 0.0f) << JoinLines(hits);
    (void)out;
    float power = 0, value = 0;
    ASSERT_EQ(std::sscanf(hits[0].c_str() + hits[0].find("Fire hit Hero: "),
                          "Fire hit Hero: power %f, value %f", &power, &value),
              2)
        << hits[0];
    EXPECT_GT(power, 10.0f);
    EXPECT_LT(value, 100.0f);
}

}  // namespace
}  // namespace zorva::test
