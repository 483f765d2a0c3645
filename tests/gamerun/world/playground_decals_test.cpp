// The Playground's decals station, as a player takes it: from the start the hero turns left and walks east, a
// little right of the east walk, to the marker of the entry of content/layout/demo_layout.json whose
// "station" says "walk": "decals" (PgBurst, a copy of the demo chapter's burst that casts plain splashes),
// typed key by key at a fixed frame rate on the OpenGL device. DEMO.LUA casts the copy once he comes within
// 6 m of it, and its ring of splashes lies on the terrain ahead of him: the decal sub-pipeline blends their
// material's dark red into the G-buffer, so the lit frame shows them where the same walk in banks placed
// from a layout without the copy shows the bare ground.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
using playground::Number;

// East, a little right of the east walk, to the marker; then a little left, onto the splashes, so that he
// stands among them with the camera looking down past him.
constexpr const char* kRoute = "W*10 W+A*31 W*285 K*60 W+A*9 W*70 K*60";
// Frames after the station's: he stands among the splashes.
constexpr int kAmongLater = 120;

// The decal material's dark red (diffuse 0.55, 0.08, 0.05) as the lit frame shows it: red far above green
// and blue. The grass, the earth, the sky, the hero's grey and the fog's sprites have nothing like it.
bool IsDecalRed(uint32_t rgba) {
    const int r = int(rgba >> 24), g = int((rgba >> 16) & 0xff), b = int((rgba >> 8) & 0xff);
    return r > g + 50 && r > b + 50;
}

struct Red {
    size_t count = 0;
    uint32_t left = ~0u, right = 0, top = ~0u, bottom = 0;
};

// The decal red of `a` where `b`, the same walk's frame without the copy, shows something else (the HUD's
// orange is in both).
Red RedIn(const Image& a, const Image& b) {
    Red red;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x)
            if (IsDecalRed(a.At(x, y)) && playground::PixelsDiffer(a.At(x, y), b.At(x, y))) {
                ++red.count;
                red.left = std::min(red.left, x), red.right = std::max(red.right, x);
                red.top = std::min(red.top, y), red.bottom = std::max(red.bottom, y);
            }
    return red;
}

struct Runs {
    // The walk, and the same walk in banks placed without the copy: each made once, by whichever test asks
    // first, with the frames read kept.
    const SharedRun* with = nullptr;
    const SharedRun* without = nullptr;
    float markerX = 0, markerZ = 0;
    int frame = 0, later = 0;
};

Runs& Both() {
    static const std::unique_ptr<Runs> runs = [] {
        auto r = std::make_unique<Runs>();
        const JsonValue layout = Layout();
        std::string name;
        for (const JsonValue& entity : layout.Find("entities")->items)
            if (const JsonValue* station = entity.Find("station");
                station && station->Find("walk") && station->Find("walk")->text == "decals") {
                r->markerX = Number(station->Find("marker")->items[0]);
                r->markerZ = Number(station->Find("marker")->items[1]);
                r->frame = int(Number(*station->Find("frame")));
                name = entity.Find("name")->text;
            }
        EXPECT_FALSE(name.empty()) << "no decals station in the layout";
        r->later = r->frame + kAmongLater;
        const std::string kept = playground::FrameList({r->frame, r->later});
        const std::vector<std::string> keep = {"walk-" + std::to_string(r->frame) + ".png",
                                               "walk-" + std::to_string(r->later) + ".png"};
        const int last = r->later;
        const auto walk = [&](GameFolder& folder) { return playground::Walk(folder, kRoute, last, kept); };
        const std::vector<const SharedRun*> made =
            SharedGameRuns({{"playground-decals-walk", [](GameFolder&) {}, walk, keep},
                            {"playground-decals-walk-without-burst",
                             [&](GameFolder& folder) {
                                 EXPECT_EQ(folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                                                            playground::LayoutWithout(layout, name)),
                                           0);
                             },
                             walk, keep}});
        r->with = made[0];
        r->without = made[1];
        playground::KeepShot(r->with->files, r->frame, "decals");
        playground::KeepShot(r->without->files, r->frame, "decals-without");
        playground::KeepShot(r->with->files, r->later, "decals-among");
        playground::KeepShot(r->without->files, r->later, "decals-among-without");
        return r;
    }();
    return *runs;
}

// At the marker the copy has been cast (and only in the banks that hold it), and its splashes show on the
// ground ahead of him, left of his way, below the horizon; the same frame without the copy has no red.
TEST(GameRunPlaygroundDecals, TheBurstIsCastAsHeComesAndItsSplashesShowOnTheGroundAhead) {
    Runs& r = Both();
    for (const GameRun* run : {&r.with->run, &r.without->run})
        ASSERT_EQ(run->exitCode, 0) << run->Describe();
    EXPECT_FALSE(r.with->run.LogHas("ERROR")) << r.with->run.Describe();
    EXPECT_TRUE(r.with->run.LogHas("Playground: the burst is cast")) << r.with->run.Describe();
    EXPECT_FALSE(r.without->run.LogHas("Playground: the burst is cast"));
    // A splash decal's shader pair is in the shader cache: the render library reports none missing.
    EXPECT_FALSE(r.with->run.RenderLogHas("Building Shader [VEXO_Gouraud")) << r.with->run.Describe();

    const std::vector<playground::View> views = playground::Views(r.with->run, r.frame);
    ASSERT_TRUE(views[size_t(r.frame)].hasHero) << r.with->run.Describe();
    EXPECT_LT(
        std::hypot(views[size_t(r.frame)].hero[0] - r.markerX, views[size_t(r.frame)].hero[2] - r.markerZ),
        0.5f)
        << "he stands at (" << views[size_t(r.frame)].hero[0] << ", " << views[size_t(r.frame)].hero[2]
        << ")";

    const Image a = Frame(r.with->files, r.frame), b = Frame(r.without->files, r.frame);
    const Red seen = RedIn(a, b);
    std::printf("decals: %zu red pixels in x %u-%u, y %u-%u; %zu the other way round\n", seen.count,
                seen.left, seen.right, seen.top, seen.bottom, RedIn(b, a).count);
    EXPECT_GT(seen.count, playground::kFeaturePixels) << "no splash is seen";
    EXPECT_EQ(RedIn(b, a).count, 0u);
    EXPECT_GT(seen.top, a.height / 3) << "the splashes lie on the ground, below the horizon";
    EXPECT_LT(seen.right, a.width / 2) << "the splashes lie left of his way";
}

// Among the splashes the hero stands in front of some of them: the decals are drawn into the G-buffer only
// where the ground they lie on is the nearest surface, so none of the hero's pixels (his grey in the frame
// without the copy) turns red, while splashes still show around him.
TEST(GameRunPlaygroundDecals, AmongTheSplashesTheHeroStaysInFrontOfThem) {
    Runs& r = Both();
    ASSERT_EQ(r.with->run.exitCode, 0) << r.with->run.Describe();
    const Image a = Frame(r.with->files, r.later), b = Frame(r.without->files, r.later);
    ASSERT_EQ(a.width, b.width);
    size_t heroPixels = 0, heroTurnedRed = 0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            if (!playground::IsHeroGrey(b.At(x, y))) continue;
            ++heroPixels;
            heroTurnedRed += IsDecalRed(a.At(x, y));
        }
    const Red seen = RedIn(a, b);
    std::printf("among the decals: %zu red pixels in x %u-%u, y %u-%u; %zu of %zu hero pixels red\n",
                seen.count, seen.left, seen.right, seen.top, seen.bottom, heroTurnedRed, heroPixels);
    EXPECT_GT(heroPixels, playground::kFeaturePixels) << "the hero is not in the frame";
    EXPECT_GT(seen.count, playground::kFeaturePixels) << "no splash is seen around him";
    EXPECT_EQ(heroTurnedRed, 0u) << "splashes are drawn over the hero";
}

}  // namespace
}  // namespace zorva::test::playground_decals
