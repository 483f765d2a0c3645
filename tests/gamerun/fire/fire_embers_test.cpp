// The burning grid's embers as a player sees them at the Playground's grid station: the hero taken to
// PgFireGrid, where the station's script lights the grid's west edge. The log follows the grid's ember mesh
// (one, active, its fade running down over the grid's "MaxEmberTime" of 6 s from the first burning frame);
// on the OpenGL frame taken after the grid has burnt out, its flames gone, the ground where it lay is
// darker than the same ground without the station's fire.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

#include "gamerun/fire/fire_views.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"

namespace zorva::test::fire_embers {
namespace {

std::string StationWalk(const std::string& demo, double until) {
    return WithoutTheDemosTeleport(demo) + R"(
g_EmberWalk = LuaThread()
g_EmberWalk:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 0.25) do ThreadIdle() end
  gHeroTeleportTo(DebugGetEntity("PgFireGrid"))
  while GetInGameAbsoluteTime() < )" +
           std::to_string(until) +
           R"( do ThreadIdle() end
  DebugPrint("Ember walk: done")
end)
g_EmberWalk:Start()
)";
}

// "Burning meshes: ember E (A active), ..., remaining R, fade F".
struct MeshLine {
    unsigned ember = 0, active = 0;
    float remaining = -1.0f, fade = -1.0f;
};
bool ParseMeshLine(const std::string& line, MeshLine* out) {
    const size_t at = line.find("Burning meshes: ");
    if (at == std::string::npos) return false;
    unsigned flame = 0, flameActive = 0, sprites = 0;
    return std::sscanf(
               line.c_str() + at,
               "Burning meshes: ember %u (%u active), flame %u (%u active), sprites %u, remaining %f, "
               "fade %f",
               &out->ember, &out->active, &flame, &flameActive, &sprites, &out->remaining, &out->fade) == 7;
}

TEST(GameRunFireEmbers, TheGridsEmberMeshShowsAndItsFadeRunsDownOverTheEmberTime) {
    GameFolder folder;
    FirePlayground(folder);
    folder.SetIni("Debug", "LogBurningMeshes", "1");
    folder.Write("DEMO.LUA", StationWalk(folder.Read("DEMO.LUA"), 9.5));
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::seconds(300);
    options.signalOnLog = "Ember walk: done";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    std::vector<MeshLine> lines;
    for (const std::string& text : run.LogLines("Burning meshes: ")) {
        MeshLine line;
        ASSERT_TRUE(ParseMeshLine(text, &line)) << text;
        lines.push_back(line);
    }
    ASSERT_GE(lines.size(), 8u) << run.Describe();
    // The grid's mesh exists from the first second; once the fire is on it, it is active.
    EXPECT_EQ(lines.front().ember, 1u);
    const auto burning =
        std::find_if(lines.begin(), lines.end(), [](const MeshLine& l) { return l.fade < 1.0f; });
    ASSERT_NE(burning, lines.end()) << "the fade starts";
    for (const MeshLine& l : lines)
        std::printf("ember %u (%u active), remaining %.2f, fade %.2f\n", l.ember, l.active, l.remaining,
                    l.fade);
    EXPECT_EQ(burning->active, 1u);
    // A second apart, the fade falls by 1/6 each line until it is out.
    for (auto it = burning; it + 1 != lines.end(); ++it) {
        if (it->fade <= 0.0f || (it + 1)->fade <= 0.0f) break;
        EXPECT_NEAR(it->fade - (it + 1)->fade, 1.0f / 6.0f, 0.02f);
    }
    EXPECT_FLOAT_EQ(lines.back().fade, 0.0f) << "out after 6 s";
    // The fuel left falls as the grid burns.
    EXPECT_LT(lines.back().remaining, burning->remaining);
    EXPECT_GE(lines.back().remaining, 0.0f);
}

// 16 s in: the grid burnt through and its flames out.
constexpr int kFrame = 384;

GameRun BurntOut(GameFolder& folder, bool station) {
    FirePlayground(folder);
    folder.SetIni("Video", "MinFPS", "24");
    folder.SetIni("Video", "MaxFPS", "24");
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Video", "ResolutionWidth", std::to_string(kFireViewWidth));
    folder.SetIni("Video", "ResolutionHeight", std::to_string(kFireViewHeight));
    folder.SetIni("Flash", "CheckpointFadeDuration", "0");
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
    folder.SetIni("Flash", "EnableMiniMap", "0");
    std::string demo = folder.Read("DEMO.LUA");
    if (!station) demo = WithoutTheGridStation(demo);
    folder.Write("DEMO.LUA", StationWalk(demo, 60));
    RunOptions snapshot;
    snapshot.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    snapshot.args = {"--out=" + (folder / "frame.png").string(), "--frame=" + std::to_string(kFrame),
                     kDrawNearKeptFrames};
    snapshot.timeout = std::chrono::milliseconds(300000);
    return folder.Run(snapshot);
}

TEST(GameRunFireEmbersRender, TheBurntOutGridLeavesDarkGroundBeforeTheHero) {
    GameFolder with, without;
    Image x, y;
    SnapshotPair(BurntOut, with, without, "embers-burnt.png", "embers-unburnt.png", x, y);
    if (HasFatalFailure()) return;
    ASSERT_EQ(x.width, kFireViewWidth);
    ASSERT_EQ(y.width, kFireViewWidth);
    // The lower half of the view, where the grid lies before the hero.
    double lit[2] = {};
    size_t darker = 0, n = 0;
    for (uint32_t j = kFireViewHeight / 2; j < x.height; ++j)
        for (uint32_t i = 0; i < x.width; ++i) {
            const uint32_t p = x.At(i, j), q = y.At(i, j);
            const int a = PixelRed(p) + PixelGreen(p) + PixelBlue(p);
            const int b = PixelRed(q) + PixelGreen(q) + PixelBlue(q);
            lit[0] += a, lit[1] += b, ++n;
            if (b - a > 60) ++darker;
        }
    std::printf("mean brightness burnt %.1f, unburnt %.1f; %zu pixels darker\n", lit[0] / double(n),
                lit[1] / double(n), darker);
    EXPECT_GT(darker, size_t(kFireViewWidth * kFireViewHeight) / 50) << "the charred ground is seen";
    EXPECT_LT(lit[0], lit[1]);
}

}  // namespace
}  // namespace zorva::test::fire_embers
