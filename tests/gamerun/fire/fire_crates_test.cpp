// Burning crates in the running program (the demo chapter at a fixed 20 frames a second, [Debug]
// LogFireSteps, LogBurners and LogFireHits): a fire impulse over FireCrateA at 2 s sets all its eight
// corners burning; its fire reaches FireCrateB through their touching boxes and B's reaches FireCrateC;
// A burns out, breaks once and leaves its ash decals, and its flame zones go with its fire. The hero taken
// to FireStart and walked into A's fire is hit by it and his life falls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

struct BurnerLine {
    float time = 0.0f;
    std::string name;
    int onFire = 0, total = 0, burnt = 0, zones = 0;
    float ratio = 0.0f;
};

// "T: Burner NAME: a of b burning, c burnt out, ratio r, zones z", each with the game time the script
// printed just before it ("Fire crates: t T").
std::vector<BurnerLine> BurnerLines(const GameRun& run) {
    std::vector<BurnerLine> out;
    float now = 0.0f;
    for (const std::string& line : run.LogLines("")) {
        const size_t t = line.find("Fire crates: t ");
        if (t != std::string::npos) {
            std::sscanf(line.c_str() + t, "Fire crates: t %f", &now);
            continue;
        }
        const size_t at = line.find("Burner FireCrate");
        if (at == std::string::npos) continue;
        BurnerLine b;
        char name[32] = {};
        if (std::sscanf(line.c_str() + at,
                        "Burner %31[^:]: %d of %d burning, %d burnt out, ratio %f, zones %d", name, &b.onFire,
                        &b.total, &b.burnt, &b.ratio, &b.zones) == 6) {
            b.time = now;
            b.name = name;
            out.push_back(b);
        }
    }
    return out;
}

// Each line holding the text, with the game time printed last before it.
std::vector<std::pair<float, std::string>> TimedLines(const GameRun& run, const std::string& text) {
    std::vector<std::pair<float, std::string>> out;
    float now = 0.0f;
    for (const std::string& line : run.LogLines("")) {
        const size_t t = line.find("Fire crates: t ");
        if (t != std::string::npos)
            std::sscanf(line.c_str() + t, "Fire crates: t %f", &now);
        else if (line.find(text) != std::string::npos)
            out.emplace_back(now, line);
    }
    return out;
}

// The first time the crate's line shows something on fire (-1 when never).
float FirstOnFire(const std::vector<BurnerLine>& lines, const std::string& name) {
    for (const BurnerLine& b : lines)
        if (b.name == name && b.onFire > 0) return b.time;
    return -1.0f;
}

std::string Script(bool hero) {
    std::string s =
        "\ng_FireCrates = LuaThread()\ng_FireCrates:Create(nil, function()\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 2) do ThreadIdle() end\n"
        // Scripts give positions with z up: (159.95, -70, 0.5) is the world's (159.95, 0.5, 70), A's centre
        // a little towards its west side, so that the box takes A's corners and none of B's.
        "  ApplyFireImpulse(159.95, -70, 0.5, 0.58, -1)\n"
        "  DebugPrint(\"Fire crates: impulse\")\n";
    if (hero)
        s += "  local hero = DebugGetEntity(\"Hero\")\n"
             "  gHeroTeleportTo(DebugGetEntity(\"FireStart\"))\n"
             "  DebugPrint(\"Fire crates: life before \" .. hero:GetLifeRatio())\n"
             "  while GetInGameAbsoluteTime() < 3 do ThreadIdle() end\n"
             "  gHeroTeleportTo(159.2, -70, 0)\n"
             "  local start, lowest = hero:GetLifeRatio(), hero:GetLifeRatio()\n"
             "  while GetInGameAbsoluteTime() < 5 do\n"
             "    if hero:GetLifeRatio() < lowest then lowest = hero:GetLifeRatio() end\n"
             "    ThreadIdle()\n  end\n"
             "  DebugPrint(\"Fire crates: lowest life \" .. lowest)\n"
             "  gHeroTeleportTo(DebugGetEntity(\"FireStart\"))\n";
    s += "  local last = -1\n"
         "  while GetInGameAbsoluteTime() < 16 do\n"
         "    local t = GetInGameAbsoluteTime()\n"
         "    if t - last >= 0.25 then DebugPrint(\"Fire crates: t \" .. t) last = t end\n"
         "    ThreadIdle()\n  end\n";
    if (hero) s += "  DebugPrint(\"Fire crates: life after \" .. DebugGetEntity(\"Hero\"):GetLifeRatio())\n";
    s += "  DebugPrint(\"Fire crates: done\")\nend)\ng_FireCrates:Start()\n";
    return s;
}

GameRun RunCrates(bool hero) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogFireSteps", "1");
    folder.SetIni("Debug", "LogBurners", "1");
    folder.SetIni("Debug", "LogFireHits", "1");
    std::string demo = folder.Read("DEMO.LUA");
    // The Playground, where the Door's script hits of the demo chapter (each followed by a second in which
    // the hero takes no hit) do not hide the fire's.
    if (hero) folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.Write("DEMO.LUA", demo + Script(hero));
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::seconds(300);
    options.signalOnLog = "Fire crates: done";
    return folder.Run(options);
}

TEST(GameRunFireCrates, ABurningCrateSetsItsNeighboursAlightBurnsOutBreaksAndLeavesAsh) {
    const GameRun run = RunCrates(false);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<BurnerLine> lines = BurnerLines(run);
    std::string all;
    for (const BurnerLine& b : lines)
        all += std::to_string(b.time) + " " + b.name + ": " + std::to_string(b.onFire) + "/" +
               std::to_string(b.burnt) + " zones " + std::to_string(b.zones) + "\n";
    ASSERT_FALSE(lines.empty()) << run.Describe();
    for (const BurnerLine& b : lines)
        EXPECT_EQ(b.total, 8) << b.name;

    // A: nothing before the impulse, then all eight corners at once; flame zones while it burns.
    const float a = FirstOnFire(lines, "FireCrateA");
    ASSERT_GE(a, 2.0f) << all;
    EXPECT_LE(a, 2.6f) << all;
    bool zonesWhileBurning = false;
    float burntOut = -1.0f;
    int firstOnFire = -1;
    for (const BurnerLine& b : lines) {
        if (b.name != "FireCrateA") continue;
        if (b.time < 2.0f) {
            EXPECT_EQ(b.onFire, 0) << all;
        }
        if (firstOnFire < 0 && b.onFire > 0) firstOnFire = b.onFire;
        if (b.onFire > 0 && b.zones > 0) zonesWhileBurning = true;
        if (burntOut < 0.0f && b.burnt == 8) burntOut = b.time;
        if (burntOut >= 0.0f) {
            EXPECT_EQ(b.onFire, 0) << all;
            EXPECT_EQ(b.zones, 0) << "no flames once it has burnt out\n" << all;
        }
    }
    EXPECT_EQ(firstOnFire, 8) << "the impulse lights every corner\n" << all;
    EXPECT_TRUE(zonesWhileBurning) << all;
    // 300 of fuel at up to 100 a second, a second to grow and one to die down: some 4.5 s (the log's
    // lines come every 0.5 s).
    ASSERT_GT(burntOut, 0.0f) << all;
    EXPECT_GE(burntOut - a, 4.0f) << all;
    EXPECT_LE(burntOut - a, 5.0f) << all;

    // B after A, C after B; at one time all three burn (more than two crates' corners on fire).
    const float b = FirstOnFire(lines, "FireCrateB"), c = FirstOnFire(lines, "FireCrateC");
    EXPECT_GT(b, a) << all;
    EXPECT_GT(c, b) << all;
    int most = 0;
    for (const std::string& line : run.LogLines("Fire step ")) {
        const size_t at = line.find("burning ");
        if (at != std::string::npos) most = std::max(most, std::atoi(line.c_str() + at + 8));
    }
    EXPECT_GT(most, 16) << "three crates burning at once";

    // Broken once, then its ash decals: two within a second, all four over two seconds.
    const auto broken = TimedLines(run, "Burner FireCrateA: broken");
    ASSERT_EQ(broken.size(), 1u) << run.Describe();
    int ashIn1s = 0, ash = 0;
    for (const auto& [t, line] : TimedLines(run, " ash decals")) {
        int made = 0, of = 0;
        if (line.find("Burner FireCrateA: ") == std::string::npos) continue;
        if (std::sscanf(line.c_str() + line.find("Burner FireCrateA: "),
                        "Burner FireCrateA: %d of %d ash decals", &made, &of) != 2)
            continue;
        EXPECT_EQ(of, 4);
        ash = std::max(ash, made);
        if (t <= broken[0].first + 1.0f) ashIn1s = std::max(ashIn1s, made);
    }
    EXPECT_EQ(ashIn1s, 2) << run.Describe();
    EXPECT_EQ(ash, 4) << run.Describe();
}

TEST(GameRunFireCrates, TheHeroWalkedIntoTheBurningCrateIsHitAndLosesLife) {
    const GameRun run = RunCrates(true);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    auto number = [&](const char* prefix) {
        const std::vector<std::string> found = run.LogLines(prefix);
        float v = -100.0f;
        if (found.size() == 1)
            std::sscanf(found[0].c_str() + found[0].find(prefix) + std::strlen(prefix), "%f", &v);
        return v;
    };
    const float before = number("Fire crates: life before "), after = number("Fire crates: lowest life ");
    ASSERT_GT(before, 0.0f) << run.Describe();
    const std::vector<std::string> hits = run.LogLines("Fire hit Hero: ");
    ASSERT_GE(hits.size(), 1u) << run.Describe();
    // His fire hit is a serious wound: 0.3 of his life a hit.
    EXPECT_NEAR(double(before - after), 0.3, 0.01) << JoinLines(hits);
}

// The Playground's lighter, taken where it lies (0.6 m south of its station's marker, E), struck by a hero
// standing against the middle of FireCrateA's west side: its heat reaches the crate's nearest corners, 0.5 m
// away, and lights them; nothing burns before the flame.
constexpr char kLighterToCrate[] = R"(
g_LighterCrate = LuaThread()
g_LighterCrate:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3) do ThreadIdle() end
  gHeroTeleportTo(182.31, -166.96, 0)
  DebugPrint("Fire crates: at the lighter")
  while gHeroGetObjectOfTypeInHands(4) == nil do ThreadIdle() end
  -- Against the middle of the west face (x 159.5, z 70): the nearest corners are 0.5 m north and south.
  gHeroTeleportTo(159.1, -70, 0)
  DebugPrint("Fire crates: at the crate")
  local start, last = GetInGameAbsoluteTime(), -1
  while GetInGameAbsoluteTime() < start + 8 do
    local t = GetInGameAbsoluteTime()
    if t - last >= 0.25 then DebugPrint("Fire crates: t " .. t) last = t end
    ThreadIdle()
  end
  DebugPrint("Fire crates: done")
end)
g_LighterCrate:Start()
)";

TEST(GameRunFireCrates, ThePlaygroundLighterStruckAgainstTheFirstCrateSetsItAlight) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogBurners", "1");
    folder.SetIni("Debug", "LogFireLights", "1");
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + kLighterToCrate);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::seconds(300);
    options.signalOnLog = "Fire crates: done";
    // E takes the lighter into his left hand; once he stands at the crate, E held strikes it and burns it
    // through the use's takes.
    options.keysAfter = "Fire crates: at the lighter";
    options.keys = "E K*80 E*40 K*60";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    std::string trace;
    for (const char* part : {"Fire crates: at", "Inventory: pocket", "PgLighterFlame", "Burner FireCrateA"})
        trace += JoinLines(run.LogLines(part));
    ASSERT_TRUE(run.LogHasInOrder({"Inventory: pocket 0 <- PgLighter", "Fire crates: at the crate"}))
        << trace;
    // He stood outside the crate's box, against its west face, where the run left him.
    const std::vector<std::string> at = run.LogLines("Hero HMOV: at (");
    ASSERT_FALSE(at.empty()) << trace;
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(at.back().c_str() + at.back().find("Hero HMOV"), "Hero HMOV: at (%f, %f, %f)", &x,
                          &y, &z),
              3)
        << at.back();
    EXPECT_GT(x, 158.8f) << at.back();
    EXPECT_LT(x, 159.5f) << at.back();
    EXPECT_NEAR(z, 70.0f, 0.1f) << at.back();
    // Before the flame nothing of A burns; struck, the flame lights A and only A at first.
    const long lit = LineOf(run, "Light PgLighterFlame: lit", LineOf(run, "Fire crates: at the crate"));
    ASSERT_GE(lit, 0) << trace;
    long firstFire = -1;
    const std::vector<std::string> lines = run.LogLines("");
    for (size_t i = 0; i < lines.size() && firstFire < 0; ++i) {
        int onFire = 0;
        const size_t at = lines[i].find("Burner FireCrateA: ");
        if (at != std::string::npos &&
            std::sscanf(lines[i].c_str() + at, "Burner FireCrateA: %d of", &onFire) == 1 && onFire > 0)
            firstFire = long(i);
    }
    ASSERT_GE(firstFire, 0) << "the lighter did not light the crate\n" << trace;
    EXPECT_GT(firstFire, lit) << trace;
    const std::vector<BurnerLine> burners = BurnerLines(run);
    const float a = FirstOnFire(burners, "FireCrateA"), b = FirstOnFire(burners, "FireCrateB");
    EXPECT_GE(a, 0.0f) << trace;
    EXPECT_TRUE(b < 0.0f || b > a) << "B burns before A: " << b << " " << a;
    // The hero stands in the fire heart's zone: the crate's fire lights the scene once it burns.
    long firstLight = -1;
    for (size_t i = size_t(firstFire); i < lines.size() && firstLight < 0; ++i) {
        int n = 0;
        const size_t at = lines[i].find("Fire lights FireHeart: ");
        if (at != std::string::npos &&
            std::sscanf(lines[i].c_str() + at, "Fire lights FireHeart: %d", &n) == 1 && n > 0)
            firstLight = long(i);
    }
    EXPECT_GE(firstLight, 0) << "the burning crate lights nothing\n"
                             << JoinLines(run.LogLines("Fire lights"));
    EXPECT_TRUE(run.LogHas("Fire heart FireHeart active")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
