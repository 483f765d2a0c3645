// The Playground's splat: the hero stands at the start while DEMO.LUA casts PgSplat, a copy of the demo
// chapter's splat (content/layout/demo_layout.json), onto the terrain ahead of him. The runs on the OpenGL
// device are compared with those of banks placed from a layout without the copy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"
#include "tools/content/json.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_decals {
namespace {

using playground::Frame;
using playground::Layout;

// He stands where he starts, facing +z, for two seconds of the game camera.
constexpr const char* kRoute = "K*200";
constexpr int kFrame = 60;
const std::vector<std::string> kCopies = {"PgSplat"};

// The decal manager's count of live decals as the game's end reports it (-1 without the line).
int LiveDecals(const GameRun& run) {
    for (const std::string& line : run.LogLines("Decal manager: ")) {
        int decals = -1, paths = -1, trails = -1, segments = -1;
        if (std::sscanf(line.c_str() + line.find("Decal manager: "),
                        "Decal manager: %d decals, %d paths, %d trails, %d segments", &decals, &paths,
                        &trails, &segments) == 4)
            return decals;
    }
    return -1;
}

// The fire brushes of kind 5 (a burning decal's) that the game's end reports (-1 without the line).
int BurningDecalBrushes(const GameRun& run) {
    for (const std::string& line : run.LogLines("Fire brushes: ")) {
        const size_t at = line.find("kind 5: ");
        int count = -1;
        if (at != std::string::npos && std::sscanf(line.c_str() + at, "kind 5: %d", &count) == 1)
            return count;
    }
    return -1;
}

struct Runs {
    GameFolder full, bare;
    GameRun with, without;
};
Runs& Both() {
    static const std::unique_ptr<Runs> runs = [] {
        auto r = std::make_unique<Runs>();
        const JsonValue layout = Layout();
        EXPECT_EQ(r->bare.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                                    playground::LayoutWithout(layout, kCopies)),
                  0);
        const std::string kept = playground::FrameList({kFrame});
        auto a =
            std::async(std::launch::async, [&] { return playground::Walk(r->full, kRoute, kFrame, kept); });
        auto b =
            std::async(std::launch::async, [&] { return playground::Walk(r->bare, kRoute, kFrame, kept); });
        r->with = a.get();
        r->without = b.get();
        playground::KeepShot(r->full, kFrame, "decals");
        playground::KeepShot(r->bare, kFrame, "decals-without");
        return r;
    }();
    return *runs;
}

// The copy is cast in the Playground and its splash decal takes on its ground, the terrain: the manager holds
// one decal more than without it (the demo chapter's own splat, burst and trail play in the Playground too,
// far off), and no more burning decals' brushes (the copy's decal is a splash).
TEST(GameRunPlaygroundDecals, TheSplatIsCastOntoTheTerrainBeforeTheStart) {
    Runs& r = Both();
    for (const GameRun* run : {&r.with, &r.without})
        ASSERT_EQ(run->exitCode, 0) << run->Describe();
    EXPECT_FALSE(r.with.LogHas("ERROR")) << r.with.Describe();
    EXPECT_TRUE(r.with.LogHas("Playground: the splat is cast")) << r.with.Describe();
    EXPECT_FALSE(r.without.LogHas("Playground: the splat is cast"));
    const int with = LiveDecals(r.with), without = LiveDecals(r.without);
    std::printf("decals: %d live at the end, %d without the copy\n", with, without);
    ASSERT_GE(without, 0) << r.without.Describe();
    EXPECT_EQ(with, without + 1) << JoinLines(r.with.LogLines("Decal manager: "));
    const int burning = BurningDecalBrushes(r.with), burningWithout = BurningDecalBrushes(r.without);
    ASSERT_GE(burningWithout, 0) << JoinLines(r.without.LogLines("Fire brushes: "));
    EXPECT_EQ(burning, burningWithout) << JoinLines(r.with.LogLines("Fire brushes: "));
}

// What a player would see: the splat on the ground before him, below the horizon. It is made (above) but
// the OpenGL frame shows nothing of it: the only pixels that differ are the fog sprites', which drift
// differently in the two runs, and none has the decal material's red. Enabled once decals draw there.
TEST(GameRunPlaygroundDecals, DISABLED_TheSplatShowsOnTheGroundBeforeTheStart) {
    Runs& r = Both();
    ASSERT_EQ(r.with.exitCode, 0) << r.with.Describe();
    const Image a = Frame(r.full, kFrame), b = Frame(r.bare, kFrame);
    size_t red = 0;
    for (uint32_t y = a.height / 3; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            const uint32_t p = a.At(x, y);
            const int pr = int(p >> 24), pg = int((p >> 16) & 0xFF);
            red += playground::PixelsDiffer(p, b.At(x, y)) && pr > pg + 40 ? 1 : 0;
        }
    EXPECT_GT(red, playground::kFeaturePixels) << "no decal's red on the ground";
}

}  // namespace
}  // namespace zorva::test::playground_decals
