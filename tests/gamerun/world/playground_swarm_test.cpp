// The Playground's swarm station, as a player takes it: from the start the hero turns a little left and walks
// north-east, as the walk to the Tumbler does, to the marker of the entry of content/layout/demo_layout.json
// whose "station" says "walk": "swarm" (PgSwarmPatch, a copy of the demo's ShaderZ patch, with copies of its
// swarm and flock), typed key by key at a fixed frame rate on the OpenGL device. The patch lies beyond the
// Tumbler, where the player sees it: its magenta strips are in the frame, and in no frame of the same walk in
// banks placed from a layout without the patch; its creatures are all still there when he comes.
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
namespace zorva::test::playground_swarm {
namespace {

using playground::Frame;
using playground::Layout;
using playground::Number;

// The north-east walk to the Tumbler's marker; he stands there while the swarm plays beyond it.
constexpr const char* kRoute = "W*10 W+A*13 W*250 K*90";

// The patch's colour: its material is magenta, red and blue well over green; the ground, the sky, the fog's
// sprites and the hero are not.
bool IsPatchMagenta(uint32_t rgba) {
    const int r = int(rgba >> 24), g = int((rgba >> 16) & 0xff), b = int((rgba >> 8) & 0xff);
    return r > g + 40 && b > g + 40;
}

struct Patch {
    size_t count = 0;
    uint32_t left = ~0u, right = 0, top = ~0u, bottom = 0;
};

Patch MagentaIn(const Image& a) {
    Patch p;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x)
            if (IsPatchMagenta(a.At(x, y))) {
                ++p.count;
                p.left = std::min(p.left, x);
                p.right = std::max(p.right, x);
                p.top = std::min(p.top, y);
                p.bottom = std::max(p.bottom, y);
            }
    return p;
}

TEST(GameRunPlaygroundSwarm, ThePatchBeyondTheTumblerIsDrawnWithItsCreaturesWhereThePlayerSeesIt) {
    const JsonValue layout = Layout();
    float markerX = 0, markerZ = 0;
    int frame = 0;
    std::string name;
    for (const JsonValue& entity : layout.Find("entities")->items)
        if (const JsonValue* station = entity.Find("station");
            station && station->Find("walk") && station->Find("walk")->text == "swarm") {
            markerX = Number(station->Find("marker")->items[0]);
            markerZ = Number(station->Find("marker")->items[1]);
            frame = int(Number(*station->Find("frame")));
            name = entity.Find("name")->text;
        }
    ASSERT_FALSE(name.empty()) << "no swarm station in the layout";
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
    EXPECT_TRUE(run.LogHas("ShaderZ PgSwarm: 1 elements, budget 9, 9 seeded"))
        << JoinLines(run.LogLines("ShaderZ"));
    // All nine seeded creatures live on the patch when the walk ends: none died, none had to regrow.
    EXPECT_TRUE(run.LogHas("ShaderZ PgSwarm: 9 creatures")) << JoinLines(run.LogLines("ShaderZ"));
    EXPECT_FALSE(run.LogHas("ShaderZ PgSwarm: dead")) << JoinLines(run.LogLines("ShaderZ"));
    EXPECT_FALSE(still.LogHas("PgSwarm")) << JoinLines(still.LogLines("PgSwarm"));

    // He stands at the marker.
    const std::vector<playground::View> views = playground::Views(run, later);
    ASSERT_TRUE(views[size_t(frame)].hasHero) << run.Describe();
    EXPECT_LT(std::hypot(views[size_t(frame)].hero[0] - markerX, views[size_t(frame)].hero[2] - markerZ),
              0.5f)
        << "he stands at (" << views[size_t(frame)].hero[0] << ", " << views[size_t(frame)].hero[2] << ")";

    playground::KeepShot(full, frame, "swarm");
    playground::KeepShot(bare, frame, "swarm-without");
    playground::KeepShot(full, later, "swarm-later");
    const Image a = Frame(full, frame), b = Frame(bare, frame), aLater = Frame(full, later),
                bLater = Frame(bare, later);
    const Patch seen = MagentaIn(a), seenLater = MagentaIn(aLater);
    std::printf("swarm: %zu magenta pixels in x %u-%u, y %u-%u (%zu two seconds on); %zu and %zu without\n",
                seen.count, seen.left, seen.right, seen.top, seen.bottom, seenLater.count, MagentaIn(b).count,
                MagentaIn(bLater).count);
    EXPECT_GT(seen.count, playground::kFeaturePixels / 2) << "the patch is not seen";
    EXPECT_GT(seenLater.count, playground::kFeaturePixels / 2) << "the patch is gone two seconds on";
    EXPECT_EQ(MagentaIn(b).count, 0u);
    EXPECT_EQ(MagentaIn(bLater).count, 0u);
    // It lies on the ground ahead, a little right of him: below the horizon, right of the frame's middle.
    EXPECT_GT(seen.top, a.height / 3);
    EXPECT_GT(seen.left, a.width / 2);
}

}  // namespace
}  // namespace zorva::test::playground_swarm
