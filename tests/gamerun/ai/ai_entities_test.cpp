// The AI entities of the real program: the hero's AI entity is made and put into the AI world by the AI
// step, and where it stands follows where the player walks him; a sound the Door's script makes a second
// in becomes one free-standing stimulus entity of the pool, where the Door stands, heard as far as the
// script asked. With no fire about, the hero's fire check posts no presence of his.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {
namespace ai_entities {

struct Place {
    bool found = false;
    float x = 0, y = 0, z = 0;
    int side = -9;
};

// The last "AI entity N (Hero): at (...), side S" line.
Place LastHeroAiPlace(const GameRun& run) {
    Place p;
    for (const std::string& line : run.LogLines(" (Hero): at (")) {
        const size_t at = line.find(" (Hero): at (");
        p.found = std::sscanf(line.c_str() + at, " (Hero): at (%f, %f, %f), side %d", &p.x, &p.y, &p.z,
                              &p.side) == 4;
    }
    return p;
}

TEST(GameRunAiEntities, TheHerosAiEntityFollowsHisWalkAndTheDoorsSoundIsAPooledStimulus) {
    GameFolder folder;
    folder.SetIni("Debug", "LogHeroStates", "1");
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogAiEntities", "1");
    folder.SetIni("Debug", "AiProbeQueryFrame", "40");
    // Placed in the open one second in; the forward key is held for 40 frames once his own hits are over;
    // the game ends at 9.5 s, two seconds after he stopped.
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    demo +=
        "\ng_AiWalk = LuaThread()\ng_AiWalk:Create(nil, function()\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do\n    ThreadIdle()\n  end\n"
        "  gHeroTeleportTo(60, -60, 0)\n"
        "  while GetInGameAbsoluteTime() < 5.5 do\n    ThreadIdle()\n  end\n"
        "  DebugPrint(\"AI walk: go\")\n"
        "  while GetInGameAbsoluteTime() < 9.5 do\n    ThreadIdle()\n  end\n"
        "  DebugPrint(\"AI walk: done\")\nend)\ng_AiWalk:Start()\n";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::seconds(120);
    options.signalOnLog = "AI walk: done";
    options.keys = "W*40";
    options.keysAfter = "AI walk: go";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();

    // Made out of the world, then put into it by the hero's activation.
    EXPECT_TRUE(run.LogHasInOrder({"(Hero): created", "(Hero): activated", "AI walk: go"})) << run.Describe();
    // A world reset takes the AI entities and each proxy's is made again, so he may have more than one, but
    // each one made is put into the world.
    EXPECT_EQ(run.LogLines("(Hero): created").size(), run.LogLines("(Hero): activated").size())
        << JoinLines(run.LogLines("AI entity"));
    // The probe's query names the hero's AI entity, which now exists: without segments it passes.
    EXPECT_TRUE(run.LogHas("AI probe: query 1 answered at hand-shake 42, result 1")) << run.Describe();

    // He walked about four metres; his AI entity stands where the walk left him, on the hero's side, at the
    // middle of his 1.8 m body (the AI's positions are all at mid-height).
    EXPECT_TRUE(run.LogHasInOrder({"Hero HMOV: state Stand -> Walk", "Hero HMOV: state Walk -> Stand"}))
        << run.Describe();
    const std::vector<float> end = NumbersAfter(run, "Hero HMOV: at (");
    ASSERT_GE(end.size(), 3u) << run.Describe();
    EXPECT_GT(std::hypot(end[0] - 60.0f, end[2] - 60.0f), 3.0f) << run.Describe();
    const Place ai = LastHeroAiPlace(run);
    ASSERT_TRUE(ai.found) << run.Describe();
    EXPECT_NEAR(ai.x, end[0], 0.05f) << run.Describe();
    EXPECT_NEAR(ai.y, end[1] + 0.9f, 0.05f) << run.Describe();
    EXPECT_NEAR(ai.z, end[2], 0.05f) << run.Describe();
    EXPECT_EQ(ai.side, 0);

    // The Door's sound: posted once where the Door stands, realised once by a pooled entity at that place,
    // heard (hearing flags 0x1) within 10 m.
    const std::vector<std::string> posted =
        run.LogLines("radius 10.00, intensity 1.00, duration 0.00, senses 0x0/0x1/0x0");
    ASSERT_EQ(posted.size(), 1u) << run.Describe();
    float px = 0, py = 0, pz = 0;
    ASSERT_EQ(std::sscanf(posted[0].c_str() + posted[0].find("at ("), "at (%f, %f, %f)", &px, &py, &pz), 3);
    std::vector<std::string> realised;
    for (const std::string& line : run.LogLines("AI stimulus FreeStimulu_"))
        if (line.find("senses 0 1 0, radius 10.00") != std::string::npos) realised.push_back(line);
    ASSERT_EQ(realised.size(), 1u) << run.Describe();
    float rx = 0, ry = 0, rz = 0;
    ASSERT_EQ(std::sscanf(realised[0].c_str() + realised[0].find("at ("), "at (%f, %f, %f)", &rx, &ry, &rz),
              3);
    EXPECT_NEAR(rx, px, 0.01f);
    EXPECT_NEAR(ry, py, 0.01f);
    EXPECT_NEAR(rz, pz, 0.01f);
    EXPECT_GT(std::hypot(px, pz), 0.5f) << "the Door stands away from the origin";
    // The hero's fire check runs every AI step around him, but no fire burns in the demo: it posts no
    // presence of his (sight flags 0x10071) among the pooled stimuli.
    const std::vector<std::string> pooled = run.LogLines("AI stimulus FreeStimulu_");
    EXPECT_FALSE(pooled.empty()) << run.Describe();
    for (const std::string& line : pooled)
        EXPECT_EQ(line.find("senses 10071"), std::string::npos) << line;
}

}  // namespace ai_entities
}  // namespace
}  // namespace zorva::test
