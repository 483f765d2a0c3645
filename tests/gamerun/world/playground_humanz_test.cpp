// The Playground's HumanZ station, as a player meets it: PgHumanz (a copy of the demo's HumanZ) stands idle
// 42 m south-east of the start, facing west, with his pistol (a copy of the demo pistol, drawn as the
// textured crate at its bounds) in his right hand. The hero is put at the station's marker, 5.5 m west of
// him, facing him, and turns a little left so that his body does not hide the HumanZ. The frame is compared
// with the same walk's where the HumanZ is sent far behind the camera once the hero faces him: the pistol's
// pale blue shows at the height of his hand on the left side of his figure (his right, as he faces the
// camera), and he has not moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_humanz {
namespace {

using playground::DifferingArea;
using playground::Frame;

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y). His distance from
// where the layout stands him, once the frames are taken.
constexpr char kHumanzWalk[] = R"(
g_HumanzWalkThread = LuaThread()
g_HumanzWalkThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do ThreadIdle() end
  gHeroTeleportTo(239.5, -180, 0)
  local him = DebugGetEntity("PgHumanz")
  if him then DebugGetEntity("Hero"):LookAt(him) end
  if g_HumanzAway and him then him:TeleportTo(150, -180, 0) end
  while GetInGameAbsoluteTime() < 4 do ThreadIdle() end
  if him then DebugPrint("HumanZ station: he moved " .. him:DistanceTo(245, -180, 0)) end
end)
g_HumanzWalkThread:Start()
)";

constexpr const char* kRoute = "K*60 A*3 K*80";
constexpr int kShot = 120;

TEST(GameRunPlaygroundHumanZ, HeStandsIdleWithThePistolAtHisRightHand) {
    const JsonValue layout = playground::Layout();
    const std::vector<playground::Station> stations = playground::WalkStations(layout, "humanz");
    ASSERT_EQ(stations.size(), 1u);

    GameFolder full, bare;
    for (GameFolder* folder : {&full, &bare})
        folder->Write("DEMO.LUA", folder->Read("DEMO.LUA") + kHumanzWalk);
    // Without him, the hero would face elsewhere: he is sent far behind the camera once the hero faces him.
    bare.Write("DEMO.LUA", "g_HumanzAway = true\n" + bare.Read("DEMO.LUA"));
    const std::string frames = playground::FrameList({kShot});
    auto fullRun =
        std::async(std::launch::async, [&] { return playground::Walk(full, kRoute, 150, frames); });
    auto bareRun =
        std::async(std::launch::async, [&] { return playground::BaselineWalk(bare, kRoute, {kShot}); });
    const GameRun run = fullRun.get(), without = bareRun.get();
    for (const GameRun* r : {&run, &without})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_TRUE(run.LogHas("NPC PgHumanz: carries PgHumanzGun in its right hand")) << run.Describe();
    EXPECT_TRUE(run.LogHas("HumanZ PgHumanz: 2 fissures, 2 + 2 claws")) << run.Describe();
    // Idle: he stands where the layout puts him.
    double moved = -1;
    for (const std::string& line : run.LogLines("HumanZ station: he moved "))
        std::sscanf(line.c_str() + line.find("moved ") + 6, "%lf", &moved);
    EXPECT_GE(moved, 0.0) << run.Describe();
    EXPECT_LT(moved, 0.1);

    playground::KeepShot(full, kShot, "humanz-" + std::to_string(kShot));
    playground::KeepShot(bare, kShot, "humanz-away-" + std::to_string(kShot));
    const Image with = Frame(full, kShot), away = Frame(bare, kShot);
    ASSERT_EQ(with.width, away.width);
    ASSERT_EQ(with.height, away.height);
    // His figure: the pixels in his (the hero's) plain grey that differ from the frame without him. The
    // pistol: those in the crate texture's pale blue (bright, blue above red), which neither he nor the
    // grass shows.
    DifferingArea figure, pistol;
    double pistolX = 0, pistolY = 0;
    for (uint32_t y = 0; y < with.height; ++y)
        for (uint32_t x = 0; x < with.width; ++x) {
            const uint32_t p = with.At(x, y);
            if (!playground::PixelsDiffer(p, away.At(x, y))) continue;
            const int r = int(p >> 24), g = int((p >> 16) & 0xFF), b = int((p >> 8) & 0xFF);
            DifferingArea* area = nullptr;
            if (playground::IsHeroGrey(p)) area = &figure;
            if (b >= r + 12 && b >= g && b > 180) {
                area = &pistol;
                pistolX += x;
                pistolY += y;
            }
            if (!area) continue;
            ++area->count;
            area->left = std::min(area->left, x), area->right = std::max(area->right, x);
            area->top = std::min(area->top, y), area->bottom = std::max(area->bottom, y);
        }
    std::printf("HumanZ: %zu pixels in x %u..%u, y %u..%u; pistol: %zu pixels in x %u..%u, y %u..%u\n",
                figure.count, figure.left, figure.right, figure.top, figure.bottom, pistol.count, pistol.left,
                pistol.right, pistol.top, pistol.bottom);
    ASSERT_GT(figure.count, 150u) << "he is not seen";
    ASSERT_GE(pistol.count, 2u) << "the pistol is not seen";
    pistolX /= double(pistol.count);
    pistolY /= double(pistol.count);
    // At his right hand: left of his figure's middle (he faces the camera), no farther out than a hand's
    // reach beside him, and at the height of his hand (the middle of his figure, below his shoulders and
    // above his knees).
    const double middle = (figure.left + figure.right) / 2.0, height = figure.bottom - figure.top;
    EXPECT_LT(pistolX, middle) << "the pistol is not at his right hand";
    EXPECT_GT(pistolX, figure.left - 0.1 * height) << "the pistol is not in his hand";
    EXPECT_GT(pistolY, figure.top + 0.3 * height);
    EXPECT_LT(pistolY, figure.top + 0.7 * height);
}

}  // namespace
}  // namespace zorva::test::playground_humanz
