// The Playground's trail station, as a player takes it: from the start the hero walks north-north-east past
// the pike, typed key by key at a fixed frame rate on the OpenGL device, to the marker of the entry of
// content/layout/demo_layout.json whose "station" says "walk": "trail" (PgTrail, a copy of the Cart's trail
// carried by PgCart round PgLoop). DEMO.LUA lays the trail once he comes within 6 m of it and stops it 4 s
// later: the strip grows on the ground ahead of him while it is laid and stays there after, where the same
// walk in banks placed from a layout without the copy shows the bare ground.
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
namespace zorva::test::playground_trail {
namespace {

using playground::Frame;
using playground::Layout;
using playground::Number;

// North-north-east past the pike to the marker, then he stands and looks on.
constexpr const char* kRoute = "W*10 W+A*7 W*200 K*400";
// Frames read, from the station's: before he is near (nothing laid yet), while the trail is laid (it is
// laid for 4 s, 120 frames, from about 60 frames before the station's), and once it has stopped.
constexpr int kBefore = -90, kEarly = -30, kLaying = 30, kStopped = 90, kKept = 240;

// The trail material's dark red as the lit frame shows it: red far above green and blue. The grass, the
// earth, the sky and the hero's grey have nothing like it.
bool IsTrailRed(uint32_t rgba) {
    const int r = int(rgba >> 24), g = int((rgba >> 16) & 0xff), b = int((rgba >> 8) & 0xff);
    return r > g + 50 && r > b + 50;
}

struct Red {
    size_t count = 0;
    uint32_t left = ~0u, right = 0, top = ~0u, bottom = 0;
};

// The trail red of `a` where `b`, the same walk's frame without the copy, shows something else.
Red RedIn(const Image& a, const Image& b) {
    Red red;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x)
            if (IsTrailRed(a.At(x, y)) && playground::PixelsDiffer(a.At(x, y), b.At(x, y))) {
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
    int frame = 0;
    std::vector<int> frames;
};

Runs& Both() {
    static const std::unique_ptr<Runs> runs = [] {
        auto r = std::make_unique<Runs>();
        const JsonValue layout = Layout();
        std::string name;
        for (const JsonValue& entity : layout.Find("entities")->items)
            if (const JsonValue* station = entity.Find("station");
                station && station->Find("walk") && station->Find("walk")->text == "trail") {
                r->markerX = Number(station->Find("marker")->items[0]);
                r->markerZ = Number(station->Find("marker")->items[1]);
                r->frame = int(Number(*station->Find("frame")));
                name = entity.Find("name")->text;
            }
        EXPECT_FALSE(name.empty()) << "no trail station in the layout";
        std::vector<std::string> keep;
        for (int offset : {kBefore, kEarly, 0, kLaying, kStopped, kKept}) {
            r->frames.push_back(r->frame + offset);
            keep.push_back("walk-" + std::to_string(r->frame + offset) + ".png");
        }
        const int last = r->frames.back();
        const std::string kept = playground::FrameList(r->frames);
        const auto walk = [&](GameFolder& folder) { return playground::Walk(folder, kRoute, last, kept); };
        const std::vector<const SharedRun*> made =
            SharedGameRuns({{"playground-trail-walk", [](GameFolder&) {}, walk, keep},
                            {"playground-trail-walk-without-trail",
                             [&](GameFolder& folder) {
                                 EXPECT_EQ(folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                                                            playground::LayoutWithout(layout, name)),
                                           0);
                             },
                             walk, keep}});
        r->with = made[0];
        r->without = made[1];
        for (int f : r->frames) {
            playground::KeepShot(r->with->files, f, "trail-" + std::to_string(f));
            playground::KeepShot(r->without->files, f, "trail-without-" + std::to_string(f));
        }
        return r;
    }();
    return *runs;
}

Red RedAt(Runs& r, int offset) {
    const int frame = r.frame + offset;
    const Image a = Frame(r.with->files, frame), b = Frame(r.without->files, frame);
    const Red seen = RedIn(a, b);
    std::printf("trail at frame %d: %zu red pixels in x %u-%u, y %u-%u; %zu the other way round\n", frame,
                seen.count, seen.left, seen.right, seen.top, seen.bottom, RedIn(b, a).count);
    EXPECT_EQ(RedIn(b, a).count, 0u) << "frame " << frame;
    if (seen.count > 0) {
        EXPECT_GT(seen.top, a.height / 2) << "frame " << frame << ": the trail lies on the ground";
        EXPECT_GT(seen.left, a.width * 2 / 5) << "frame " << frame << ": the trail lies right of his way";
    }
    return seen;
}

// He walks up to the station: the trail is laid only once he is near (in the banks that hold the copy), and
// from then on a red strip on the ground ahead of him, right of his way, grows as the carrier goes round.
TEST(GameRunPlaygroundTrail, TheTrailIsLaidAsHeComesAndGrowsOnTheGroundAhead) {
    Runs& r = Both();
    for (const GameRun* run : {&r.with->run, &r.without->run})
        ASSERT_EQ(run->exitCode, 0) << run->Describe();
    EXPECT_FALSE(r.with->run.LogHas("ERROR")) << r.with->run.Describe();
    EXPECT_TRUE(r.with->run.LogHas("Playground: the trail is laid")) << r.with->run.Describe();
    EXPECT_FALSE(r.without->run.LogHas("Playground: the trail is laid"));
    // A skid strip's shader pair is in the shader cache: the render library reports none missing.
    EXPECT_FALSE(r.with->run.RenderLogHas("Building Shader [VEXO_Gouraud")) << r.with->run.Describe();

    const std::vector<playground::View> views = playground::Views(r.with->run, r.frame);
    ASSERT_TRUE(views[size_t(r.frame)].hasHero) << r.with->run.Describe();
    EXPECT_LT(
        std::hypot(views[size_t(r.frame)].hero[0] - r.markerX, views[size_t(r.frame)].hero[2] - r.markerZ),
        0.5f)
        << "he stands at (" << views[size_t(r.frame)].hero[0] << ", " << views[size_t(r.frame)].hero[2]
        << ")";

    EXPECT_EQ(RedAt(r, kBefore).count, 0u) << "the trail is laid before he comes near";
    const size_t early = RedAt(r, kEarly).count, at = RedAt(r, 0).count, laying = RedAt(r, kLaying).count;
    EXPECT_GT(early, playground::kFeaturePixels) << "no trail is seen";
    EXPECT_GT(at, early + early / 4) << "the trail does not grow while it is laid";
    EXPECT_GT(laying, at) << "the trail does not grow while it is laid";
}

// Once the generator stops, the laid strip stays where it lies and grows no more: five seconds later the
// frame shows it as it was (a generator still laying would have gone on round the loop, 7.5 m more of it).
TEST(GameRunPlaygroundTrail, OnceLaidTheTrailIsKeptOnTheGround) {
    Runs& r = Both();
    ASSERT_EQ(r.with->run.exitCode, 0) << r.with->run.Describe();
    ASSERT_EQ(r.without->run.exitCode, 0) << r.without->run.Describe();
    const std::vector<std::string> laid = r.with->run.LogLines("Playground: the trail is laid");
    const std::vector<std::string> kept = r.with->run.LogLines("Playground: the trail is kept");
    EXPECT_EQ(laid.size(), 1u) << r.with->run.Describe();
    EXPECT_EQ(kept.size(), 1u) << r.with->run.Describe();
    const size_t stopped = RedAt(r, kStopped).count, later = RedAt(r, kKept).count;
    EXPECT_GT(stopped, playground::kFeaturePixels);
    EXPECT_GE(later * 10, stopped * 8) << "the laid trail is gone";
    EXPECT_LE(later * 20, stopped * 21) << "the trail is still laid after it was stopped";
}

}  // namespace
}  // namespace zorva::test::playground_trail
