// The Playground's Fissure station, as a player meets it: PgFissure (a Fissure's head, drawn as a small
// Watcher half his size) starts 4 m north and 1.5 m west of the station's marker, its goto sending it to a
// point 2.5 m up the south face of PgFissureWall, 10 m north of the marker. The hero is put at the marker
// facing north and stands: the head crawls away from him on his right over the ground and climbs the wall.
// The run is compared with the same run on banks placed without the Fissure: the frames differ where it is
// drawn, by the wall. Its body is a glowing band behind the head: warm pixels (red and green well above
// blue) where the run without it shows grass and the head's grey.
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

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_fissure {
namespace {

using playground::Frame;

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y).
constexpr char kFissureStation[] = R"(
g_FissureStationThread = LuaThread()
g_FissureStationThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do ThreadIdle() end
  gHeroTeleportTo(142, -230, 0)
end)
g_FissureStationThread:Start()
)";

constexpr const char* kRoute = "K*200";
constexpr int kLastFrame = 200;
// From the hero's arrival on, every third of a second.
std::vector<int> KeptFrames() {
    std::vector<int> frames;
    for (int f = 40; f <= kLastFrame; f += 10)
        frames.push_back(f);
    return frames;
}

// The pixels that are warm in `a` (the crack's glow) and not in `b`.
size_t WarmPixelsAdded(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) return 0;
    const auto warm = [](uint32_t p) {
        const int r = PixelRed(p), g = PixelGreen(p), bl = PixelBlue(p);
        return r > bl + 80 && g > bl + 40 && r + 20 >= g;
    };
    size_t added = 0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x)
            added += warm(a.At(x, y)) && !warm(b.At(x, y));
    return added;
}

TEST(GameRunPlaygroundFissure, TheFissureCrawlsOverTheGroundAndUpTheWall) {
    const JsonValue layout = playground::Layout();
    const std::vector<playground::Station> stations = playground::WalkStations(layout, "fissure");
    ASSERT_EQ(stations.size(), 1u);

    GameFolder full, bare;
    ASSERT_EQ(bare.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                             playground::LayoutWithout(layout, "PgFissure")),
              0);
    for (GameFolder* folder : {&full, &bare})
        folder->Write("DEMO.LUA", folder->Read("DEMO.LUA") + kFissureStation);
    const std::vector<int> kept = KeptFrames();
    const std::string frames = playground::FrameList(kept);
    auto fullRun =
        std::async(std::launch::async, [&] { return playground::Walk(full, kRoute, kLastFrame, frames); });
    auto bareRun =
        std::async(std::launch::async, [&] { return playground::BaselineWalk(bare, kRoute, kept); });
    const GameRun run = fullRun.get(), without = bareRun.get();
    for (const GameRun* r : {&run, &without})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_FALSE(without.LogHas("Fissure PgFissure")) << without.Describe();

    // Its last head line: on the wall's face, up it.
    const std::vector<std::string> heads = run.LogLines("Fissure PgFissure: head (");
    ASSERT_FALSE(heads.empty()) << run.Describe();
    float x = 0, y = 0, z = 0, nx = 0, ny = 0, nz = 0;
    const std::string& last = heads.back();
    ASSERT_EQ(std::sscanf(last.c_str() + last.find("head (") + 6, "%f, %f, %f) normal (%f, %f, %f)", &x, &y,
                          &z, &nx, &ny, &nz),
              6)
        << last;
    EXPECT_NEAR(z, 240.0f, 0.15f) << last;
    EXPECT_NEAR(x, 140.5f, 0.05f) << last;
    EXPECT_GE(y, 1.5f) << last;
    EXPECT_NEAR(nz, -1.0f, 0.05f) << last;

    // The frames: the head is drawn on the ground before the hero and then up the wall (lying against it),
    // where the run without it shows none.
    for (const int frame : kept) {
        playground::KeepShot(full, frame, "fissure-" + std::to_string(frame));
        playground::KeepShot(bare, frame, "fissure-without-" + std::to_string(frame));
    }
    size_t most = 0;
    int mostAt = 0;
    for (const int frame : kept) {
        const size_t diff = playground::Differing(Frame(full, frame), Frame(bare, frame));
        std::printf("frame %d: %zu pixels differ, %zu warm\n", frame, diff,
                    WarmPixelsAdded(Frame(full, frame), Frame(bare, frame)));
        if (diff > most) most = diff, mostAt = frame;
    }
    EXPECT_GT(most, playground::kFeaturePixels) << "at frame " << mostAt;
    EXPECT_GT(playground::Differing(Frame(full, kLastFrame), Frame(bare, kLastFrame)), 0u) << "on the wall";
    // The body: its band glows behind the head while it crawls away over the ground.
    size_t warmest = 0;
    for (const int frame : kept)
        warmest = std::max(warmest, WarmPixelsAdded(Frame(full, frame), Frame(bare, frame)));
    EXPECT_GT(warmest, 40u) << "no crack drawn behind the head";
}

}  // namespace
}  // namespace zorva::test::playground_fissure
