// The spectral root's clone on the OpenGL device: DemoRoot, moved 3.5 m in front of the start camera, is a
// half-metre cube on the demo's plain material; with the eyes shut (X held) the lids black the frame out
// and the spectral image shows its clone, the same cube on a private copy of DEMO_SPECTRAL. Without a
// spectral material the root has no clone and the shut-eyed frame is black but for the head-up display.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"

namespace zorva::test {
namespace {

// DemoRoot's place in the demo bank, and where these runs put it: 3.5 m in front of CamStart, which stands
// at (2, 1.6, 4) and looks back along -z, down a little.
constexpr const char* kRootPlace = "[0.45, 0.0, -16.0, 1.0]";
constexpr const char* kRootBeforeCamera = "[2.0, 0.0, 0.5, 1.0]";
constexpr const char* kSpectralRef =
    R"({"name": "MaterialSpectral", "type": "ResourceRef", "array": true, "values": [{"children": [{"name": "rsc", "type": "UINT64", "value": "0x4D415400000000EC"})";
constexpr const char* kNoSpectralRef =
    R"({"name": "MaterialSpectral", "type": "ResourceRef", "array": true, "values": [{"children": [{"name": "rsc", "type": "UINT64", "value": "0x0"})";

// The demo with DemoRoot before the start camera, with or without its spectral material.
void PrepareCloneFolder(GameFolder& folder, bool spectral) {
    std::string manifest = ReplaceOnce(GameFolder::DemoBankManifest(), kRootPlace, kRootBeforeCamera);
    if (!spectral) manifest = ReplaceOnce(manifest, kSpectralRef, kNoSpectralRef);
    EXPECT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    folder.SetIni("Flash", "CheckpointFadeDuration", "0");
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
}

// Frame 90 at 30 frames a second (the lids shut after 0.5 s, the reveal full 0.75 s later) as "frame.png",
// with X held from the first frame when asked.
GameRun SnapClone(const GameFolder& folder, bool eyesShut) {
    RunOptions snapshot;
    snapshot.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    snapshot.args = {"--out=" + (folder / "frame.png").string(), "--frame=90", kDrawNearKeptFrames};
    snapshot.timeout = std::chrono::milliseconds(120000);
    if (eyesShut) snapshot.keys = "X*400";
    return folder.Run(snapshot);
}

SharedRunRequest CloneRun(const std::string& name, bool spectral, bool eyesShut) {
    return {name,
            [spectral](GameFolder& folder) { PrepareCloneFolder(folder, spectral); },
            [eyesShut](GameFolder& folder) { return SnapClone(folder, eyesShut); },
            {"frame.png"}};
}

GameRun ReadCloneFrame(const SharedRun& shared, Image* frame) {
    std::string error;
    if (shared.run.exitCode == 0) {
        EXPECT_TRUE(ReadPng((shared.files / "frame.png").string(), frame, &error)) << error;
    }
    return shared.run;
}

// The sum of the three channels at (x, y).
int Brightness(const Image& image, int x, int y) {
    const uint32_t v = image.At(uint32_t(x), uint32_t(y));
    return int((v >> 24) & 0xFF) + int((v >> 16) & 0xFF) + int((v >> 8) & 0xFF);
}

// The mean brightness over the square of half-side `r` around (x, y).
double MeanBrightness(const Image& image, int x, int y, int r) {
    double sum = 0;
    int n = 0;
    for (int py = std::max(0, y - r); py <= std::min(int(image.height) - 1, y + r); ++py)
        for (int px = std::max(0, x - r); px <= std::min(int(image.width) - 1, x + r); ++px, ++n)
            sum += Brightness(image, px, py);
    return n ? sum / n : 0.0;
}

struct CloneFrames {
    GameRun clone, bare, open;
    Image withClone, without, eyesOpen;
};
// The three frames, made once for all the tests that read them (each test runs in a process of its own)
// and kept under the build tree with their runs.
const CloneFrames& Frames() {
    static const CloneFrames frames = [] {
        CloneFrames f;
        const std::vector<const SharedRun*> runs =
            SharedGameRuns({CloneRun("spectral-clone-eyes-shut", true, true),
                            CloneRun("spectral-clone-eyes-shut-no-spectral", false, true),
                            CloneRun("spectral-clone-eyes-open", true, false)});
        f.clone = ReadCloneFrame(*runs[0], &f.withClone);
        f.bare = ReadCloneFrame(*runs[1], &f.without);
        f.open = ReadCloneFrame(*runs[2], &f.eyesOpen);
        if (const char* keep = std::getenv("ZORVA_SPECTRAL_FRAMES"); keep && *keep) {
            std::string error;
            WritePng(std::string(keep) + "/clone.png", f.withClone, &error);
            WritePng(std::string(keep) + "/without.png", f.without, &error);
            WritePng(std::string(keep) + "/open.png", f.eyesOpen, &error);
        }
        return f;
    }();
    return frames;
}

// Pixels of the two shut-eyed frames that differ by more than 90 (the three channels summed), and their box.
struct Differing {
    int count = 0, minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
};
Differing Compare(const Image& a, const Image& b) {
    Differing d;
    for (int y = 0; y < int(a.height); ++y)
        for (int x = 0; x < int(a.width); ++x)
            if (std::abs(Brightness(a, x, y) - Brightness(b, x, y)) > 90) {
                ++d.count;
                d.minX = std::min(d.minX, x), d.maxX = std::max(d.maxX, x);
                d.minY = std::min(d.minY, y), d.maxY = std::max(d.maxY, y);
            }
    return d;
}

// Where the cube's eight corners (2 ± 0.25, 0..0.5, 0.5 ± 0.25) land through the start camera's view and
// its 60-degree projection on a 1280 x 720 frame: x 817..928, y 377..505.
constexpr int kCubeLeft = 817, kCubeRight = 928, kCubeTop = 377, kCubeBottom = 505;

// The first and last rows (or columns) in [from, to] where the two frames differ by more than `by`: 600
// finds the sharp spectral image (the clone is drawn near white, its blurred glow blue and dimmer).
constexpr int kSharp = 600;
struct Span {
    int first = -1, last = -1;
};
Span DifferingColumn(const Image& a, const Image& b, int x, int from, int to, int by = kSharp) {
    Span s;
    for (int y = from; y <= to; ++y)
        if (std::abs(Brightness(a, x, y) - Brightness(b, x, y)) > by) {
            if (s.first < 0) s.first = y;
            s.last = y;
        }
    return s;
}
Span DifferingRow(const Image& a, const Image& b, int y, int from, int to, int by = kSharp) {
    Span s;
    for (int x = from; x <= to; ++x)
        if (std::abs(Brightness(a, x, y) - Brightness(b, x, y)) > by) {
            if (s.first < 0) s.first = x;
            s.last = x;
        }
    return s;
}

TEST(GameRunSpectralClone, WithTheEyesShutTheRootsCloneIsTheOneThingDrawnOverTheLids) {
    const CloneFrames& f = Frames();
    ASSERT_EQ(f.clone.exitCode, 0) << f.clone.Describe();
    ASSERT_EQ(f.bare.exitCode, 0) << f.bare.Describe();
    EXPECT_FALSE(f.clone.LogHas("ERROR")) << f.clone.Describe();
    EXPECT_FALSE(f.clone.RenderLogHas("CAttachedGfxInstance")) << f.clone.Describe();
    ASSERT_EQ(f.withClone.width, 1280u);
    ASSERT_EQ(f.withClone.height, 720u);
    ASSERT_EQ(f.without.width, f.withClone.width);
    ASSERT_EQ(f.without.height, f.withClone.height);
    // The head-up display draws the same over both; the lids black the rest of the frame without a clone.
    const Differing d = Compare(f.withClone, f.without);
    EXPECT_GT(d.count, 10000) << d.count;
    EXPECT_LT(d.count, 1280 * 720 / 4) << d.count;
    // The clone's sharp image lies where the cube's projection does: its left edge over the cube's rows, its
    // top edge over the cube's columns, its bottom over the cube's left part; its right edge over the
    // cube's rows a little beyond the cube's, where the radial blur smears it outwards from the centre.
    int left = 1 << 30, right = -1;
    for (int y = kCubeTop + 20; y <= kCubeBottom - 20; ++y)
        if (const Span s = DifferingRow(f.withClone, f.without, y, 600, 1279); s.first >= 0)
            left = std::min(left, s.first), right = std::max(right, s.last);
    EXPECT_NEAR(left, kCubeLeft, 4);
    EXPECT_GE(right, kCubeRight - 4);
    EXPECT_LE(right, kCubeRight + 24);
    int top = 1 << 30;
    for (int x = kCubeLeft + 10; x <= kCubeRight - 5; ++x)
        if (const Span s = DifferingColumn(f.withClone, f.without, x, 250, 700); s.first >= 0)
            top = std::min(top, s.first);
    EXPECT_NEAR(top, kCubeTop, 4);
    int bottom = -1;
    for (int x = kCubeLeft + 10; x <= kCubeLeft + 30; ++x)
        bottom = std::max(bottom, DifferingColumn(f.withClone, f.without, x, 250, 700).last);
    EXPECT_NEAR(bottom, kCubeBottom, 8);
    // Nothing of it left of or above the cube.
    EXPECT_GE(d.minX, kCubeLeft - 4);
    const int cx = (kCubeLeft + kCubeRight) / 2, cy = (kCubeTop + kCubeBottom) / 2;
    EXPECT_LT(MeanBrightness(f.without, cx, cy, 8), 12.0);
    EXPECT_GT(MeanBrightness(f.withClone, cx, cy, 8), 150.0);
}

// The blurred glow stays around the clone: right of it out to the frame's edge and below it, every pixel is
// the lids' black as in the frame without a clone (the head-up display draws the same over both). A radial
// blur stepping past the centre repeated the clone in ever larger blue copies to the bottom right corner.
TEST(GameRunSpectralClone, WithTheEyesShutTheClonesGlowStaysAroundIt) {
    const CloneFrames& f = Frames();
    ASSERT_EQ(f.clone.exitCode, 0) << f.clone.Describe();
    ASSERT_EQ(f.bare.exitCode, 0) << f.bare.Describe();
    ASSERT_EQ(f.withClone.width, 1280u);
    ASSERT_EQ(f.without.width, f.withClone.width);
    ASSERT_EQ(f.without.height, f.withClone.height);
    constexpr int kReach = 40;
    struct Region {
        const char* name;
        int x0, y0, x1, y1;
    };
    const Region regions[] = {
        {"right of the clone", kCubeRight + kReach, kCubeTop - kReach, 1279, 719},
        {"below the clone", kCubeLeft - kReach, kCubeBottom + kReach, 1279, 719},
    };
    for (const Region& r : regions) {
        int count = 0, firstX = -1, firstY = -1;
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x)
                if (std::abs(Brightness(f.withClone, x, y) - Brightness(f.without, x, y)) > 30 &&
                    count++ == 0)
                    firstX = x, firstY = y;
        EXPECT_EQ(count, 0) << r.name << ": the first at (" << firstX << ", " << firstY << ")";
    }
    // The glow itself is there: blue just beyond the cube's right edge, none in the frame without a clone.
    EXPECT_GT(MeanBrightness(f.withClone, kCubeRight + 10, (kCubeTop + kCubeBottom) / 2, 4), 60.0);
    EXPECT_LT(MeanBrightness(f.without, kCubeRight + 10, (kCubeTop + kCubeBottom) / 2, 4), 12.0);
}

// Pixels of the missing-shader colour (pure red and blue).
int CloneColoured(const Image& image) {
    int n = 0;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t v = image.At(x, y);
            if ((v >> 24) > 240 && ((v >> 16) & 0xFF) < 16 && ((v >> 8) & 0xFF) > 240) ++n;
        }
    return n;
}

// With the eyes open the clone is not drawn: the root is its plain cube, seen in the scene.
TEST(GameRunSpectralClone, WithTheEyesOpenOnlyTheRootsPlainCubeIsSeen) {
    const CloneFrames& f = Frames();
    ASSERT_EQ(f.open.exitCode, 0) << f.open.Describe();
    ASSERT_EQ(f.eyesOpen.width, 1280u);
    EXPECT_EQ(CloneColoured(f.eyesOpen), 0);
    EXPECT_EQ(CloneColoured(f.without), 0);
    // The scene shows: the middle of the frame is far from the lids' black.
    EXPECT_GT(MeanBrightness(f.eyesOpen, 640, 500, 100), 100.0);
}

// The eye-closed compositing blends the sharp spectral image (one) with the blurred one (destination
// alpha, the bank's blurred blend factor 2): its shader variant is in the cache, so the shut-eyed frame
// shows no missing-shader colour where it lays the spectral image over the lids.
TEST(GameRunSpectralClone, WithTheEyesShutTheCompositingHasItsOwnShader) {
    const CloneFrames& f = Frames();
    ASSERT_EQ(f.clone.exitCode, 0) << f.clone.Describe();
    EXPECT_FALSE(f.clone.RenderLogHas("Building Shader [VEXO_PostFXBackBufferHdr")) << f.clone.Describe();
    EXPECT_FALSE(f.clone.LogHas("ERROR")) << f.clone.Describe();
    ASSERT_EQ(f.withClone.width, 1280u);
    EXPECT_EQ(CloneColoured(f.withClone), 0);
    EXPECT_EQ(CloneColoured(f.without), 0);
}

}  // namespace
}  // namespace zorva::test
