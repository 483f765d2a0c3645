// The burning crate drawn on the OpenGL frame: the Playground at a fixed 24 frames a second with the
// player's cameras only; the hero taken to FireStart stands 3 m west of the three crates, and a fire impulse
// over FireCrateA at 1 s sets it burning. A second later its flames are red on the frame where the crate
// stands; without the impulse that part of the frame stays as the scene is, and the crate itself, its pale
// textured faces on the green ground, is drawn there.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "gamerun/fire/fire_views.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"

namespace zorva::test::fire_crates_render {
namespace {

constexpr int kFrame = 60;
constexpr uint32_t kWidth = kFireViewWidth, kHeight = kFireViewHeight;

GameRun Snapshot(GameFolder& folder, bool impulse) {
    return SnapshotAtFireStart(folder, impulse, kFrame);
}

TEST(GameRunFireCratesRender, TheBurningCratesFlamesAreDrawnRedWhereItStands) {
    GameFolder with, without;
    Image x, y;
    SnapshotPair(Snapshot, with, without, "crates-with.png", "crates-without.png", x, y);
    if (HasFatalFailure()) return;
    ASSERT_EQ(x.width, kWidth);
    ASSERT_EQ(y.width, kWidth);
    // The flames: pixels much redder with the fire than without, and redder than blue.
    size_t flames = 0;
    uint32_t x0 = kWidth, x1 = 0, y0 = kHeight, y1 = 0;
    for (uint32_t j = 0; j < x.height; ++j)
        for (uint32_t i = 0; i < x.width; ++i) {
            const uint32_t p = x.At(i, j), q = y.At(i, j);
            if (PixelRed(p) - PixelRed(q) > 30 && PixelRed(p) - PixelBlue(p) > 30) {
                ++flames;
                x0 = std::min(x0, i), x1 = std::max(x1, i), y0 = std::min(y0, j), y1 = std::max(y1, j);
            }
        }
    std::printf("flame pixels %zu in (%u, %u)-(%u, %u)\n", flames, x0, y0, x1, y1);
    ASSERT_GT(flames, size_t(kWidth * kHeight) / 1000) << "the crate's flames are seen";
    // The crate stands on the ground a few metres from the hero: its flames rise from below the horizon
    // and take a part of the frame's width, not all of it.
    EXPECT_GT(y0, kHeight / 3) << "the flames stand on the ground";
    EXPECT_GT(y1, kHeight / 2);
    EXPECT_LT(x1 - x0, kWidth / 2) << "a fire the size of a crate, not the whole frame";
    // The crate unburnt: its pale faces (every channel bright, unlike the grass, the sky and the grey hero)
    // below the frame's middle, where the timer and the other screen panels are not; the flames stand on it.
    size_t crate = 0;
    uint32_t c0 = kWidth, c1 = 0, d0 = kHeight, d1 = 0;
    for (uint32_t j = kHeight / 2; j < y.height; ++j)
        for (uint32_t i = 0; i < y.width; ++i) {
            const uint32_t q = y.At(i, j);
            if (std::min({PixelRed(q), PixelGreen(q), PixelBlue(q)}) > 200) {
                ++crate;
                c0 = std::min(c0, i), c1 = std::max(c1, i), d0 = std::min(d0, j), d1 = std::max(d1, j);
            }
        }
    std::printf("crate pixels %zu in (%u, %u)-(%u, %u)\n", crate, c0, d0, c1, d1);
    ASSERT_GT(crate, size_t(kWidth * kHeight) / 100) << "the crate is drawn";
    EXPECT_LT(c1 - c0, kWidth / 2) << "one crate's worth of the frame, not the whole ground";
    EXPECT_TRUE(x0 <= c1 && c0 <= x1 && y0 <= d1 && d0 <= y1) << "the flames stand where the crate is drawn";
}

}  // namespace
}  // namespace zorva::test::fire_crates_render
