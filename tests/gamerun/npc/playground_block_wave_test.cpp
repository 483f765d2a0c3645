// The Playground's block wave station, as a player meets it: three small boxes stand in a row 4 m north of
// the marker, and the wave's host, a smaller box 0.6 m up, rides east over them along PgBlockPath in 40 s
// from the chapter's start. The hero is put at the marker facing north (as a teleport leaves him) and
// stands; the frames are compared with the same stand on banks placed without the station: the station's
// pixels are there at both times, and where they lie has changed between the two as the host moved on.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_block_wave {
namespace {

constexpr char kStand[] = R"(
g_BlockWaveStand = LuaThread()
g_BlockWaveStand:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do ThreadIdle() end
  gHeroTeleportTo(230, -232, 0)
end)
g_BlockWaveStand:Start()
)";

constexpr const char* kRoute = "K*450";
constexpr int kEarly = 120, kLate = 420;

// The pixels where the two frames differ.
std::vector<bool> Mask(const Image& a, const Image& b) {
    std::vector<bool> mask(size_t{a.width} * a.height, false);
    if (a.width != b.width || a.height != b.height) return mask;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x)
            mask[size_t{y} * a.width + x] = playground::PixelsDiffer(a.At(x, y), b.At(x, y));
    return mask;
}

size_t Count(const std::vector<bool>& mask) {
    size_t n = 0;
    for (bool b : mask)
        n += b;
    return n;
}

TEST(GameRunPlaygroundBlockWave, TheWavesHostIsSeenRidingOverTheBlocks) {
    const JsonValue layout = playground::Layout();
    GameFolder full, bare;
    ASSERT_EQ(bare.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                             playground::LayoutWithout(
                                 layout, std::vector<std::string>{"PgWaveHost", "PgWaveBlock1",
                                                                  "PgWaveBlock2", "PgWaveBlock3"})),
              0);
    for (GameFolder* folder : {&full, &bare})
        folder->Write("DEMO.LUA", folder->Read("DEMO.LUA") + kStand);
    const std::vector<int> kept = {kEarly, kLate};
    auto fullRun = std::async(std::launch::async, [&] {
        return playground::Walk(full, kRoute, kLate + 2, playground::FrameList(kept));
    });
    auto bareRun =
        std::async(std::launch::async, [&] { return playground::BaselineWalk(bare, kRoute, kept); });
    const GameRun run = fullRun.get(), without = bareRun.get();
    for (const GameRun* r : {&run, &without})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_TRUE(run.LogHas("Path block PgWave: block 1 starts at s"))
        << JoinLines(run.LogLines("Path block"));
    EXPECT_FALSE(without.LogHas("Path block PgWave")) << JoinLines(without.LogLines("Path block"));

    for (int f : kept) {
        playground::KeepShot(full, f, "block-wave-" + std::to_string(f));
        playground::KeepShot(bare, f, "block-wave-without-" + std::to_string(f));
    }
    const std::vector<bool> early = Mask(playground::Frame(full, kEarly), playground::Frame(bare, kEarly));
    const std::vector<bool> late = Mask(playground::Frame(full, kLate), playground::Frame(bare, kLate));
    size_t moved = 0;
    for (size_t i = 0; i < early.size() && i < late.size(); ++i)
        moved += early[i] != late[i];
    std::printf("block wave: %zu station pixels at %d, %zu at %d, %zu changed\n", Count(early), kEarly,
                Count(late), kLate, moved);
    // The blocks and the host are drawn at both times, and the host has moved on between them.
    EXPECT_GT(Count(early), playground::kFeaturePixels);
    EXPECT_GT(Count(late), playground::kFeaturePixels);
    EXPECT_GT(moved, playground::kFeaturePixels / 2);
}

}  // namespace
}  // namespace zorva::test::playground_block_wave
