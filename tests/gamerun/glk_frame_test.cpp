// The demo scene on the OpenGL device, as the player sees it: the lit picture that the deferred pipeline and
// the post-effect chain leave in the main target reaches the shown frame, where the background keeps the
// clear colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/game_run.h"
#include "support/png.h"

namespace zorva::test {
namespace {

uint32_t GlkRgb(const Image& image, uint32_t x, uint32_t y) {
    return image.At(x, y) >> 8;
}

TEST(GameRunGlFrame, TheLitDemoSceneReachesTheShownFrame) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions snapshot;
    snapshot.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    snapshot.args = {"--out=" + (folder / "frame.png").string(), "--frame=20"};
    const GameRun run = folder.Run(snapshot);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    Image frame;
    std::string error;
    ASSERT_TRUE(ReadPng((folder / "frame.png").string(), &frame, &error)) << error;
    ASSERT_EQ(frame.width, 1280u);
    ASSERT_EQ(frame.height, 720u);

    // The demo's terrain and object fill the upper right quarter of the view; the lights leave them bluish.
    struct Probe {
        const char* what;
        uint32_t x, y;
        bool lit;
    };
    const Probe probes[] = {
        {"upper right quarter, centre", 960, 180, true},
        {"upper right quarter, near its corner", 1270, 10, true},
        {"lower left corner (background)", 10, 710, false},
        {"upper left quarter (background)", 320, 180, false},
        {"lower right quarter (background)", 960, 540, false},
    };
    for (const Probe& p : probes) {
        const uint32_t rgb = GlkRgb(frame, p.x, p.y);
        if (p.lit)
            EXPECT_NE(rgb, 0u) << p.what << " is black";
        else
            EXPECT_EQ(rgb, 0u) << p.what << " is not the clear colour (black) but " << std::hex << rgb;
    }
    // Lit pixels are many, not a stray few: about a quarter of the frame.
    uint64_t lit = 0;
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x)
            lit += GlkRgb(frame, x, y) != 0;
    EXPECT_GT(lit, uint64_t{frame.width} * frame.height / 5) << lit << " lit pixels";
    for (const std::string& line : run.renderLog)
        EXPECT_EQ(line.find("WARNING : gl:"), std::string::npos) << line;
}

}  // namespace
}  // namespace zorva::test
