// The demo's burning grid in the running program (the demo chapter at a fixed 20 frames a second,
// [Debug] LogFireGrids and LogFireLights, the hero at FireStart inside the fire heart's zone): a fire
// impulse at the grid's corner (170, 0, 66) at 2 s lights the corner cell, the fire spreads cell by cell
// over the 6 x 6 cells to the far corner (5, 5), the whole grid burns out and DemoFireSystem says so, and
// while the grid burns it lights its surroundings with the fire heart's lights.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

struct GridLine {
    float time = 0.0f;
    int mode = 0;
    int classes[5] = {};  // off, dying, growing, burning, core
    int Lit() const { return classes[1] + classes[2] + classes[3] + classes[4]; }
};

struct GridRunParsed {
    std::vector<GridLine> grid;
    float ignition = -1.0f;
    size_t firstAfterImpulse = 0;  // the first grid line logged after the impulse
    float cell00 = -1.0f, cell55 = -1.0f;
    int cellsLit = 0;
    std::vector<std::string> systemLines;
    int mostLights = 0;  // the fire heart's lights while the grid burns
};

constexpr char kGridScript[] = R"(
g_FireGrid = LuaThread()
g_FireGrid:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 0.25) do ThreadIdle() end
  gHeroTeleportTo(DebugGetEntity("FireStart"))
  local fire = DemoEntity("DemoFireSystem")
  while GetInGameAbsoluteTime() < 2 do ThreadIdle() end
  DebugPrint("Fire grid test: t " .. GetInGameAbsoluteTime())
  DebugPrint("Fire grid test: before burnt out " .. tostring(fire:IsBurnt()))
  ApplyFireImpulse(170, -66, 0, 0.3, -1)
  DebugPrint("Fire grid test: impulse")
  local last = -1
  while GetInGameAbsoluteTime() < 60 and not fire:IsBurnt() do
    local t = GetInGameAbsoluteTime()
    if t - last >= 0.05 then DebugPrint("Fire grid test: t " .. t) last = t end
    ThreadIdle()
  end
  local t = GetInGameAbsoluteTime() + 1.5
  while GetInGameAbsoluteTime() < t do ThreadIdle() end
  DebugPrint("Fire grid test: t " .. GetInGameAbsoluteTime())
  DebugPrint("Fire grid test: DemoFireSystem burnt " .. fire:GetBurntPercentage() .. "%, burnt out " ..
             tostring(fire:IsBurnt()))
  DebugPrint("Fire grid test: done")
end)
g_FireGrid:Start()
)";

GridRunParsed ParseGridRun(const GameRun& run) {
    GridRunParsed p;
    float now = 0.0f;
    bool burning = false;
    for (const std::string& line : run.LogLines("")) {
        size_t at = line.find("Fire grid test: t ");
        if (at != std::string::npos) {
            std::sscanf(line.c_str() + at, "Fire grid test: t %f", &now);
            continue;
        }
        if (line.find("Fire grid test: impulse") != std::string::npos) {
            p.ignition = now;
            p.firstAfterImpulse = p.grid.size();
        }
        if (line.find("Fire grid test: ") != std::string::npos) p.systemLines.push_back(line);
        at = line.find("Fire grid DemoFireGrid: ");
        if (at == std::string::npos) {
            int lights = 0, hearts = 0;
            at = line.find("Fire lights FireHeart: ");
            if (burning && at != std::string::npos &&
                std::sscanf(line.c_str() + at, "Fire lights FireHeart: %d lights, %d hearts", &lights,
                            &hearts) == 2 &&
                lights > p.mostLights)
                p.mostLights = lights;
            continue;
        }
        int i = 0, j = 0;
        if (std::sscanf(line.c_str() + at, "Fire grid DemoFireGrid: cell (%d, %d) lit", &i, &j) == 2) {
            ++p.cellsLit;
            if (i == 0 && j == 0) p.cell00 = now;
            if (i == 5 && j == 5) p.cell55 = now;
            continue;
        }
        GridLine g;
        g.time = now;
        if (std::sscanf(line.c_str() + at, "Fire grid DemoFireGrid: mode %d, classes %d/%d/%d/%d/%d", &g.mode,
                        &g.classes[0], &g.classes[1], &g.classes[2], &g.classes[3], &g.classes[4]) == 6) {
            p.grid.push_back(g);
            burning = g.Lit() > 0;
        }
    }
    return p;
}

GameRun RunBurningGrid() {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogFireGrids", "1");
    folder.SetIni("Debug", "LogFireLights", "1");
    // The Playground with the player's cameras only: the camera follows the hero into the heart's zone.
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Camera", "DisableScenaricCameras", "1");
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kGridScript);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::seconds(300);
    options.signalOnLog = "Fire grid test: done";
    return folder.Run(options);
}

std::string DescribeGridRun(const GridRunParsed& p) {
    std::string all;
    for (const GridLine& g : p.grid) {
        char text[120];
        std::snprintf(text, sizeof(text), "%.2f mode %d classes %d/%d/%d/%d/%d\n", g.time, g.mode,
                      g.classes[0], g.classes[1], g.classes[2], g.classes[3], g.classes[4]);
        all += text;
    }
    for (const std::string& line : p.systemLines)
        all += line + "\n";
    return all;
}

TEST(GameRunFireGrid, AnImpulseAtTheCornerBurnsTheGridCellByCellToTheFarCornerAndOut) {
    const GameRun run = RunBurningGrid();
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const GridRunParsed p = ParseGridRun(run);
    const std::string all = DescribeGridRun(p);
    ASSERT_GE(p.ignition, 2.0f) << run.Describe();
    EXPECT_TRUE(run.LogHas("Fire grid test: before burnt out false")) << all;

    // Before the impulse nothing burns: every line idle with its 36 cells off.
    // Idle with its 36 cells off until the impulse reaches the grid; the first line that burns (logged
    // at once) shows the full pass of the first change and the growing corner.
    size_t first = 0;
    while (first < p.grid.size() && p.grid[first].mode == 0) {
        EXPECT_EQ(p.grid[first].classes[0], 36) << all;
        ++first;
    }
    ASSERT_LT(first, p.grid.size()) << all;
    EXPECT_GE(first, p.firstAfterImpulse) << all;
    EXPECT_LE(p.grid[first].time - p.ignition, 0.5f) << all;
    EXPECT_EQ(p.grid[first].mode, 1) << all;
    EXPECT_GE(p.grid[first].classes[2], 1) << all;

    // The lit cells grow from the corner before the grid starts to burn out.
    int most = 0;
    size_t peak = first;
    for (size_t k = first; k < p.grid.size(); ++k)
        if (p.grid[k].Lit() > most) most = p.grid[k].Lit(), peak = k;
    EXPECT_GT(most, 6) << all;
    EXPECT_GT(p.grid[peak].time, p.grid[first].time) << all;
    EXPECT_LT(p.grid[first].Lit(), most) << all;

    // Cell by cell: the corner first, the far corner (5, 5) later, every cell once.
    ASSERT_GE(p.cell00, p.ignition) << all;
    ASSERT_GT(p.cell55, p.cell00) << all;
    EXPECT_EQ(p.cellsLit, 36) << all;

    // Burnt out: the script's summary, then every cell off and the display idle.
    EXPECT_TRUE(run.LogHas("Fire grid test: DemoFireSystem burnt 100%, burnt out true")) << all;
    ASSERT_FALSE(p.grid.empty());
    EXPECT_EQ(p.grid.back().mode, 0) << all;
    EXPECT_EQ(p.grid.back().classes[0], 36) << all;

    // While the grid burns, the fire heart lights it.
    EXPECT_GE(p.mostLights, 1) << all;
}

}  // namespace
}  // namespace zorva::test
