// The Playground's grass station, as a player takes it: from the start the hero turns left and walks
// south-east, as the south-east walk begins, and stops at the marker of the entry of
// content/layout/demo_layout.json whose "station" says "walk": "grass" (PgGrass, a patch of tufts the content
// build places beside the walk), typed key by key at a fixed frame rate on the OpenGL device. The frames are
// compared with those of the same walk in banks placed from a layout without the patch: they differ where the
// patch stands, and while he stands still the patch's pixels change from frame to frame (its sway) more than
// the same pixels do without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"
#include "tools/content/json.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_grass {
namespace {

using playground::Frame;
using playground::Layout;
using playground::Number;

// Forward with the left key for 39 frames turns him from +z to south-east (the south-east walk's start); he
// walks on to the marker and stands there.
constexpr const char* kRoute = "W*10 W+A*39 W*8 K*130";

// The pixels where the tufts stand in either frame (`with` and `later` differ there from the frames without
// the patch, `without` and `laterWithout`) and that change by more than 2 from the one frame to the other.
size_t TuftPixelsMoving(const Image& with, const Image& later, const Image& without,
                        const Image& laterWithout) {
    size_t count = 0;
    for (uint32_t y = 0; y < with.height; ++y)
        for (uint32_t x = 0; x < with.width; ++x) {
            const bool tuft = playground::PixelsDiffer(with.At(x, y), without.At(x, y)) ||
                              playground::PixelsDiffer(later.At(x, y), laterWithout.At(x, y));
            count += tuft && playground::PixelsDiffer(with.At(x, y), later.At(x, y), 2) ? 1 : 0;
        }
    return count;
}

TEST(GameRunPlaygroundGrass, ThePatchBesideTheSouthEastWalkIsDrawnAndSwaysWhereThePlayerSeesIt) {
    const JsonValue layout = Layout();
    float markerX = 0, markerZ = 0;
    int frame = 0;
    std::string name;
    for (const JsonValue& entity : layout.Find("entities")->items)
        if (const JsonValue* station = entity.Find("station");
            station && station->Find("walk") && station->Find("walk")->text == "grass") {
            markerX = Number(station->Find("marker")->items[0]);
            markerZ = Number(station->Find("marker")->items[1]);
            frame = int(Number(*station->Find("frame")));
            name = entity.Find("name")->text;
        }
    ASSERT_FALSE(name.empty()) << "no grass station in the layout";
    // A frame two seconds on (half the wind curve's period), he still standing: only the wind moves the
    // tufts.
    const int later = frame + 60;

    GameFolder full, bare;
    ASSERT_EQ(bare.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                             playground::LayoutWithout(layout, name)),
              0);
    const std::string kept = playground::FrameList({frame, later});
    auto withPatch =
        std::async(std::launch::async, [&] { return playground::Walk(full, kRoute, later, kept); });
    auto withoutPatch =
        std::async(std::launch::async, [&] { return playground::Walk(bare, kRoute, later, kept); });
    const GameRun run = withPatch.get(), still = withoutPatch.get();
    for (const GameRun* r : {&run, &still})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // The patch is a grass block of its own, on a type of its own: the demo's block keeps its one type's
    // tufts.
    EXPECT_TRUE(run.LogHas("Grass block built: 2 types, 16 tufts")) << JoinLines(run.LogLines("Grass block"));
    EXPECT_TRUE(run.LogHas("Grass block built: 2 types, 36 tufts")) << JoinLines(run.LogLines("Grass block"));
    EXPECT_TRUE(still.LogHas("Grass block built: 1 types, 16 tufts"))
        << JoinLines(still.LogLines("Grass block"));

    // He stands at the marker in both walks.
    const std::vector<playground::View> views = playground::Views(run, later);
    ASSERT_TRUE(views[size_t(frame)].hasHero) << run.Describe();
    EXPECT_LT(std::hypot(views[size_t(frame)].hero[0] - markerX, views[size_t(frame)].hero[2] - markerZ),
              0.5f)
        << "he stands at (" << views[size_t(frame)].hero[0] << ", " << views[size_t(frame)].hero[2] << ")";

    playground::KeepShot(full, frame, "grass");
    playground::KeepShot(bare, frame, "grass-without");
    playground::KeepShot(full, later, "grass-later");
    playground::KeepShot(bare, later, "grass-without-later");
    const Image a = Frame(full, frame), b = Frame(bare, frame);
    const playground::DifferingArea patch = playground::DifferingBox(a, b);
    std::printf("grass: %zu pixels differ in x %u-%u, y %u-%u\n", patch.count, patch.left, patch.right,
                patch.top, patch.bottom);
    ASSERT_GT(patch.count, playground::kFeaturePixels * 4) << "the patch is not seen";
    // The tufts stand on the ground before him: below the horizon, in the lower part of the frame.
    EXPECT_GT(patch.bottom, a.height / 2);

    // The sway: he stands still, and the tufts' pixels change between the two frames (the wind's height scale
    // shades each tuft as it bends: seen from the marker the bend itself moves a tuft's outline by less than
    // a pixel); the same pixels of the walk without the patch (the fog's sprites drift over them) change far
    // less.
    const Image aLater = Frame(full, later), bLater = Frame(bare, later);
    const size_t swaying = TuftPixelsMoving(a, aLater, b, bLater);
    const size_t quiet = TuftPixelsMoving(b, bLater, a, aLater);
    std::printf("grass: %zu of the tufts' pixels change in %d frames, %zu of the same without them\n",
                swaying, later - frame, quiet);
    EXPECT_GT(swaying, 2 * quiet + playground::kFeaturePixels) << "the patch does not sway";
}

}  // namespace
}  // namespace zorva::test::playground_grass
