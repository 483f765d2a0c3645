// The hero's lids on the OpenGL device: holding the eyes-control input (X) closes them over the demo frame
// through the demo's lid material DEMO_LIDS, whose map is black outside v in (0.25, 0.75). The lid strip
// spreads v from 0 to 1 over -2o < y < 2o of the screen while the openness o is under 0.5, so the frame is
// black where |y| > o and shows between.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"

namespace zorva::test {
namespace {

// Frame 10 at 24 frames a second, X held from the first frame when asked.
GameRun LidsSnapshot(GameFolder& folder, Image* frame, bool keys) {
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "MaxFPS", "24");
    folder.SetIni("Video", "MinFPS", "24");
    folder.SetIni("Flash", "CheckpointFadeDuration", "0");
    // The carry crate lies in reach of the hero's start: its action prompt would draw over the lids.
    folder.SetIni("Flash", "EnableHelpers", "0");
    WithoutToneMapping(folder);
    RunOptions snapshot;
    snapshot.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    snapshot.args = {"--out=" + (folder / "lids.png").string(), "--frame=10"};
    if (keys) snapshot.keys = "X*400";
    GameRun run = folder.Run(snapshot);
    std::string error;
    if (run.exitCode == 0) {
        EXPECT_TRUE(ReadPng((folder / "lids.png").string(), frame, &error)) << error;
    }
    return run;
}

bool LidsBlack(const Image& image, uint32_t x, uint32_t y) {
    const uint32_t v = image.At(x, y);
    return (v >> 24) < 4 && ((v >> 16) & 0xFF) < 4 && ((v >> 8) & 0xFF) < 4;
}

bool LidsSame(const Image& a, const Image& b, uint32_t x, uint32_t y) {
    const uint32_t u = a.At(x, y), v = b.At(x, y);
    for (int shift : {24, 16, 8})
        if (std::abs(int((u >> shift) & 0xFF) - int((v >> shift) & 0xFF)) > 6) return false;
    return true;
}

// At 24 frames a second the lids close by 1/12 a frame: X held from the first frame leaves them at
// openness 0.25 in the tenth. The rows with |y| > 0.25 (270 of the 720 at either edge) are black but
// where the head-up movie draws over them, and the frame shows unchanged between them.
TEST(GameRunEyeClosedGl, AtOpennessAQuarterTheLidMapBlacksTheRowsOutsideTheMiddleHalf) {
    GameFolder closing, open;
    Image lids, frame;
    const GameRun run = LidsSnapshot(closing, &lids, true);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const GameRun openRun = LidsSnapshot(open, &frame, false);
    ASSERT_EQ(openRun.exitCode, 0) << openRun.Describe();
    ASSERT_EQ(lids.width, 1280u);
    ASSERT_EQ(lids.height, 720u);
    ASSERT_EQ(frame.width, lids.width);
    ASSERT_EQ(frame.height, lids.height);
    const uint32_t w = lids.width, h = lids.height;
    // Rows 0-269 and 450-719 lie outside |y| <= 0.25. The movie's panels cover rows 30-165, and at the right
    // the mini-map (rows 64-229 from column 1024), the chrono and the pause key below it (to row 365).
    auto hud = [](uint32_t x, uint32_t y) { return (y >= 25 && y <= 170) || (x >= 980 && y <= 370); };
    auto litIn = [&](const Image& image, uint32_t y) {
        uint32_t lit = 0;
        for (uint32_t x = 0; x < w; ++x)
            if (!hud(x, y) && !LidsBlack(image, x, y)) ++lit;
        return lit;
    };
    uint32_t hidden = 0, litOutside = 0;
    for (uint32_t y = 0; y < h; ++y) {
        // The measured bottom edge lies two rows under the exact one (row 452 is the first black).
        const bool outside = y < 270 || y >= 452;
        if (!outside) continue;
        litOutside += litIn(lids, y);
        hidden += litIn(frame, y);
    }
    EXPECT_EQ(litOutside, 0u);
    // The open frame shows the scene there: the lids hid it.
    EXPECT_GT(hidden, w * 50) << hidden;
    // The first rows inside either edge show the frame again.
    EXPECT_GT(litIn(lids, 270), w / 4);
    EXPECT_GT(litIn(lids, 449), w / 4);
    uint32_t same = 0, inside = 0;
    for (uint32_t y = 272; y < 448; ++y)
        for (uint32_t x = 0; x < w; ++x, ++inside)
            if (LidsSame(lids, frame, x, y)) ++same;
    EXPECT_GT(same, inside * 9 / 10) << same << " of " << inside;
}

}  // namespace
}  // namespace zorva::test
