// The Cart's trail on the OpenGL frame: the Door's script runs DemoTrail, the flow generator the Cart
// carries, from 1.5 s to 5 s, and its strip lies on the ground along the stretch of the loop the Cart went
// over. The demo chapter with the player's cameras only (its scenaric cameras never look at that stretch:
// the start and wide cameras look away from the loop, the rail camera along it from 2 units behind the
// Cart) at its fixed 20 frames a second, drawn on the OpenGL device, with and without the
// line of the Door's script that activates DemoTrail (the bank rebuilt from the demo's own sources, edited):
// the same frames differ where the strip lies, and only there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test::cart_trail_gl {
namespace {

constexpr int kFrames[] = {50, 70, 90, 110, 140};
constexpr int kLast = 140;
// Trail pixels a frame must show: a 640 x 360 frame's 1 / 3072, as the other stations' features.
constexpr size_t kTrailPixels = 640 * 360 / 3072;

void TrailFolder(GameFolder& folder, bool trail) {
    SetFixedRateDemo(folder);
    // The player's cameras only: the game camera follows the Cart.
    folder.SetIni("Camera", "DisableScenaricCameras", "1");
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Video", "ResolutionWidth", "640");
    folder.SetIni("Video", "ResolutionHeight", "360");
    folder.SetIni("Flash", "CheckpointFadeDuration", "0");
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
    folder.SetIni("Flash", "EnableMiniMap", "0");
    const std::filesystem::path demo = SourceDir() + "/content/banks/zorva";
    for (const auto& entry : std::filesystem::directory_iterator(demo))
        if (entry.is_regular_file())
            folder.Write("sources/" + entry.path().filename().string(), ReadFile(entry.path().string()));
    std::string door = ReadFile((demo / "DEMODOOR.LUA").string());
    if (!trail) {
        const std::string cast = "    DemoTrail:ActivateDecalGenerator()\n";
        const size_t at = door.find(cast);
        ASSERT_NE(at, std::string::npos);
        door.erase(at, cast.size());
    }
    folder.Write("sources/DEMODOOR.LUA", door);
    const std::string main = GameFolder::DemoBankManifest();
    ASSERT_EQ(folder.BuildBank(main, "zorva.bnk", folder / "sources"), 0);
}

GameRun Snapshot(GameFolder& folder) {
    std::string also;
    for (int f : kFrames)
        also += (also.empty() ? "" : ",") + std::to_string(f);
    RunOptions snapshot;
    snapshot.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    snapshot.args = {"--out=" + (folder / "frame.png").string(), "--frame=" + std::to_string(kLast),
                     "--also=" + also, kDrawNearKeptFrames};
    snapshot.timeout = std::chrono::milliseconds(300000);
    return folder.Run(snapshot);
}

bool ChannelsDiffer(uint32_t p, uint32_t q) {
    for (int shift = 8; shift < 32; shift += 8)
        if (std::abs(int((p >> shift) & 0xff) - int((q >> shift) & 0xff)) > 12) return true;
    return false;
}

// The trail's red as the lit frame shows it: red far above green and blue. The grass, the earth, the sky,
// the hero's grey and the jet's yellow have nothing like it.
bool IsTrailRed(uint32_t rgba) {
    const int r = int(rgba >> 24), g = int((rgba >> 16) & 0xff), b = int((rgba >> 8) & 0xff);
    return r > g + 50 && r > b + 50;
}

struct Change {
    size_t differing = 0, red = 0;  // pixels of the frame that differ, and those of them the trail's red
    uint32_t top = ~0u;             // the highest row of them
};

// What `a` shows that `b`, the same frame of the run without the trail, does not.
Change Changed(const Image& a, const Image& b) {
    Change c;
    for (uint32_t y = 0; y < a.height && y < b.height; ++y)
        for (uint32_t x = 0; x < a.width && x < b.width; ++x)
            if (ChannelsDiffer(a.At(x, y), b.At(x, y))) {
                ++c.differing;
                c.red += IsTrailRed(a.At(x, y));
                c.top = std::min(c.top, y);
            }
    return c;
}

// In the game camera's view of the loop: from the first frames of the trail (2.5 s) to after the
// generator stops (5 s) the strip lies on the ground in the trail's red where the run without it shows
// the grass; it grows while it is laid and is kept, whole, once the generator stops. The run without the
// trail shows none of its red where the other differs.
TEST(GameRunDecalTrailGl, TheCartsTrailShowsRedOnTheGroundGrowsWhileLaidAndIsKept) {
    GameFolder with, without;
    TrailFolder(with, true);
    TrailFolder(without, false);
    auto a = std::async(std::launch::async, [&] { return Snapshot(with); });
    auto b = std::async(std::launch::async, [&] { return Snapshot(without); });
    const GameRun runA = a.get(), runB = b.get();
    ASSERT_EQ(runA.exitCode, 0) << runA.Describe();
    ASSERT_EQ(runB.exitCode, 0) << runB.Describe();
    for (const GameRun* run : {&runA, &runB}) {
        EXPECT_TRUE(run->LogHas("Camera CamGame current")) << run->Describe();
        EXPECT_FALSE(run->LogHas("ERROR")) << run->Describe();
    }
    // The trail's shader pair is in the shader cache: the render library reports none missing.
    EXPECT_FALSE(runA.RenderLogHas("Building Shader [VEXO_Gouraud")) << runA.Describe();

    std::vector<Change> seen;
    for (int f : kFrames) {
        Image x, y;
        std::string error;
        const std::string n = "frame-" + std::to_string(f) + ".png";
        ASSERT_TRUE(ReadPng((with / n).string(), &x, &error)) << error;
        ASSERT_TRUE(ReadPng((without / n).string(), &y, &error)) << error;
        if (const char* keep = std::getenv("ZORVA_PLAYGROUND_SHOTS")) {
            std::filesystem::copy_file(with / n, std::filesystem::path(keep) / ("trail-" + n),
                                       std::filesystem::copy_options::overwrite_existing);
            std::filesystem::copy_file(without / n, std::filesystem::path(keep) / ("trail-without-" + n),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        const Change c = Changed(x, y);
        std::printf("frame %d: %zu pixels differ, %zu of them red, from row %u; %zu red the other way\n", f,
                    c.differing, c.red, c.top, Changed(y, x).red);
        EXPECT_GT(c.red, kTrailPixels) << "frame " << f << ": no trail is seen";
        EXPECT_GT(c.red, c.differing * 3 / 4) << "frame " << f << ": what differs is the trail's red";
        EXPECT_GT(c.top, x.height / 2) << "frame " << f << ": the trail lies on the ground";
        EXPECT_EQ(Changed(y, x).red, 0u) << "frame " << f;
        seen.push_back(c);
    }
    // Laid from 1.5 s to 5 s (frames 30 to 100): longer at 3.5 s than at 2.5 s, and at 4.5 s than at 3.5 s.
    EXPECT_GT(seen[1].red, seen[0].red + seen[0].red / 4);
    EXPECT_GT(seen[2].red, seen[1].red);
    // Kept once the generator stops: as long at 7 s as at 5.5 s.
    EXPECT_GE(seen[4].red, seen[3].red * 9 / 10);
}

}  // namespace
}  // namespace zorva::test::cart_trail_gl
