// Ropes drawn in the running game: the renderer makes its buffers at start-up, both demo ropes are turned
// into tubes each frame (DemoRope with the rings its bend onto the ground needs), and on the OpenGL device
// DemoRope, hung 4 m in front of the start camera, shows as a textured tube as wide as it is thick.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"

namespace zorva::test {
namespace {

struct RopeFrameLine {
    int ropes = -1, vertices = -1, indices = -1, splitRings = -1;
};

bool LastRopeFrame(const GameRun& run, RopeFrameLine& out) {
    const std::vector<std::string> lines = run.RenderLogLines("Rope frame: ");
    if (lines.empty()) return false;
    const std::string& line = lines.back();
    return std::sscanf(line.c_str() + line.find("Rope frame: ") + 12,
                       "%d ropes, %d vertices, %d indices, %d split rings", &out.ropes, &out.vertices,
                       &out.indices, &out.splitRings) == 4;
}

// The demo chapter until 5 s of game time after DemoRope was made: both ropes at rest by then (the swing
// rope is still swinging; only its straight parts matter here).
GameRun PlayDemoFiveSeconds(GameFolder& folder) {
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.Write("ropes.lua", R"(
g_RopeWatch = LuaThread()
g_RopeWatch:Create(nil, function()
  while not DebugGetEntity("DemoRope") do ThreadIdle() end
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 5 do ThreadIdle() end
  error("rope render watch done")
end)
g_RopeWatch:Start()
)");
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"ropes.lua\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "rope render watch done";
    return folder.Run(options);
}

TEST(GameRunRopeRender, TheDemoRopesAreBuiltIntoTubesEveryFrame) {
    GameFolder folder;
    const GameRun run = PlayDemoFiveSeconds(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("CRopeRenderer::Init")) << run.Describe();
    // Two vertex buffers of 15,840 vertices of 32 bytes.
    EXPECT_TRUE(run.RenderLogHas("***) RopeRendererVB Creation: 990.00KB")) << run.Describe();
    RopeFrameLine frame;
    ASSERT_TRUE(LastRopeFrame(run, frame)) << run.Describe();
    // The three demo ropes (the Playground's PgPullRope is valid in its own chapter only).
    EXPECT_EQ(frame.ropes, 3) << run.Describe();
    // DemoRope's 15 particles, DemoSwingRope's 30 and DemoCable's 12 are their sections;
    // 6 sides make 7 vertices a ring and 6(6 R - 2) indices for R rings; the bend of DemoRope onto the
    // ground needs at least one ring more.
    const int sections = 15 + 30 + 12;
    EXPECT_GE(frame.splitRings, 1) << run.Describe();
    EXPECT_EQ(frame.vertices, 7 * (sections + frame.splitRings)) << run.Describe();
    EXPECT_EQ(frame.indices, 6 * (6 * (sections + frame.splitRings) - 2 * frame.ropes)) << run.Describe();
    // The rope instances (the three demo ropes' and the Playground's PgRope's, PgWallRope's, PgCable's and
    // PgPullRope's, made in every chapter) came from the "RopeInstance" generator's pool of MaxRopesCount and
    // went back to it.
    EXPECT_TRUE(run.RenderLogHas("Terminating safe pool( RopeInstance ): 7/16 (used/max) with 0 overflow"))
        << run.Describe();
}

// DemoRope's path moved to hang 4 m in front of the start camera CamStart (which stands at (2, 1.6, 4) and
// looks back along -z, down a little): from (2, 6.55, 0) down to the ground and 0.5 m along it to (2.5, 0.05,
// 0). With drawn false the renderer gets no room for a rope ("MaxRopesCount" 0), so the frame is the
// background.
void PrepareRopeFolder(GameFolder& folder, bool drawn, bool golden) {
    std::string manifest = GameFolder::DemoBankManifest();
    if (golden) {
        // DemoRope's six sides (the first "SectionSideCount" of the bank) become eight.
        manifest = ReplaceOnce(manifest, R"({"name": "SectionSideCount", "type": "SINT32", "value": 6})",
                               R"({"name": "SectionSideCount", "type": "SINT32", "value": 8})");
        folder.SetIni("Video", "ResolutionWidth", "256");
        folder.SetIni("Video", "ResolutionHeight", "144");
        folder.SetIni("Flash", "EnableMiniMap", "0");
        UseGameClock(folder, GameClock::kStepped);
    }
    manifest = ReplaceOnce(manifest, "[42.0, 6.55, 36.0, 1.0, 42.0, 0.05, 36.0, 1.0, 42.5, 0.05, 36.0, 1.0]",
                           "[2.0, 6.55, 0.0, 1.0, 2.0, 0.05, 0.0, 1.0, 2.5, 0.05, 0.0, 1.0]");
    manifest = ReplaceOnce(manifest, "[42.0, 3.3, 36.0, 1.0]", "[2.0, 3.3, 0.0, 1.0]");
    EXPECT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    if (!drawn) folder.SetIni("RopeRendering", "MaxRopesCount", "0");
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    folder.SetIni("Flash", "CheckpointFadeDuration", "0");
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
}

// Frame 150 of the prepared folder, drawn by zorva-snapshot as "frame.png".
GameRun SnapRopeFolder(const GameFolder& folder) {
    RunOptions snapshot;
    snapshot.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    snapshot.args = {"--out=" + (folder / "frame.png").string(), "--frame=150", kDrawNearKeptFrames};
    snapshot.timeout = std::chrono::milliseconds(120000);
    return folder.Run(snapshot);
}

GameRun RopeFrame(bool drawn, Image* frame, bool golden = false) {
    GameFolder folder;
    PrepareRopeFolder(folder, drawn, golden);
    GameRun run = SnapRopeFolder(folder);
    std::string error;
    if (run.exitCode == 0) {
        EXPECT_TRUE(ReadPng((folder / "frame.png").string(), frame, &error)) << error;
    }
    return run;
}

// The frame with and without the rope, each made once for every test of the program's run that looks at
// it (each test runs in a process of its own) and kept under the build tree with its run.
SharedRunRequest RopeFrameRun(bool drawn) {
    return {drawn ? "rope-render-drawn" : "rope-render-undrawn",
            [drawn](GameFolder& folder) { PrepareRopeFolder(folder, drawn, false); },
            [](GameFolder& folder) { return SnapRopeFolder(folder); },
            {"frame.png"}};
}

GameRun ReadRopeFrame(const SharedRun& shared, Image* frame) {
    std::string error;
    if (shared.run.exitCode == 0) {
        EXPECT_TRUE(ReadPng((shared.files / "frame.png").string(), frame, &error)) << error;
    }
    return shared.run;
}

// Where CamStart (at (2, 1.6, 4), its rotation and 60° of vertical field of view as the demo gives them) puts
// a world point on a 1280 x 720 frame: column, row and depth.
struct Projected {
    float x, y, depth;
};
Projected ProjectForCamStart(float wx, float wy, float wz, float width, float height) {
    const float qx = -0.025607293f, qy = 0.972912053f, qz = -0.132967979f, qw = 0.187365742f;
    // The camera's axes in the world: right (the rotation's first column, turned round), up and forward.
    const float c0[3] = {1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy - qz * qw), 2 * (qx * qz + qy * qw)};
    const float c1[3] = {2 * (qx * qy + qz * qw), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz - qx * qw)};
    const float c2[3] = {2 * (qx * qz - qy * qw), 2 * (qy * qz + qx * qw), 1 - 2 * (qx * qx + qy * qy)};
    const float d[3] = {wx - 2.0f, wy - 1.6f, wz - 4.0f};
    auto dot = [&](const float* a) { return a[0] * d[0] + a[1] * d[1] + a[2] * d[2]; };
    const float depth = dot(c2);
    const float focal = 0.5f * height / std::tan(0.5f * 1.0471976f);
    return {0.5f * width - focal * dot(c0) / depth, 0.5f * height - focal * dot(c1) / depth, depth};
}

// The frame with DemoRope hung in front of CamStart and the same frame without it, taken once for the tests
// that look at them, whichever of them runs first.
struct HangingRopeFrames {
    GameRun drawn, undrawn;
    Image rope, background;
};
const HangingRopeFrames& Frames() {
    static const HangingRopeFrames frames = [] {
        HangingRopeFrames f;
        const std::vector<const SharedRun*> runs = SharedGameRuns({RopeFrameRun(true), RopeFrameRun(false)});
        f.drawn = ReadRopeFrame(*runs[0], &f.rope);
        f.undrawn = ReadRopeFrame(*runs[1], &f.background);
        if (const char* keep = std::getenv("ZORVA_ROPE_FRAMES"); keep && *keep) {
            std::string error;
            WritePng(std::string(keep) + "/rope.png", f.rope, &error);
            WritePng(std::string(keep) + "/background.png", f.background, &error);
        }
        return f;
    }();
    return frames;
}

// How much darker the frame with the rope is than the one without at (x, y): the sum over the three
// channels, at the darkest pixel within `reach` of it.
int Darkening(const Image& rope, const Image& background, int x, int y, int reach) {
    int most = 0;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= int(rope.width) || py >= int(rope.height)) continue;
            const uint32_t a = rope.At(uint32_t(px), uint32_t(py)),
                           b = background.At(uint32_t(px), uint32_t(py));
            int darker = 0;
            for (int shift : {24, 16, 8})
                darker += int((b >> shift) & 0xFF) - int((a >> shift) & 0xFF);
            most = std::max(most, darker);
        }
    return most;
}

TEST(GameRunRopeRender, TheHangingRopeIsDrawnAsATubeAsWideAsItIsThick) {
    const HangingRopeFrames& frames = Frames();
    const GameRun& drawn = frames.drawn;
    ASSERT_EQ(drawn.exitCode, 0) << drawn.Describe();
    EXPECT_FALSE(drawn.LogHas("ERROR")) << drawn.Describe();
    EXPECT_TRUE(drawn.RenderLogHas("***) RopeRendererVB Creation: 990.00KB")) << drawn.Describe();
    ASSERT_EQ(frames.undrawn.exitCode, 0) << frames.undrawn.Describe();
    const Image& rope = frames.rope;
    const Image& background = frames.background;
    ASSERT_EQ(rope.width, background.width);
    ASSERT_EQ(rope.height, background.height);
    ASSERT_GT(rope.width, 0u);
    const float w = float(rope.width), h = float(rope.height);
    // Rows the hanging part crosses, from 0.2 m above the ground to the top of the frame, each with the
    // column and width the rope's line projects to there.
    int rows = 0, covered = 0, widthOk = 0, lastRow = -1;
    float smallest = 1e9f, largest = 0.0f;
    for (float y = 0.2f; y < 6.5f; y += 0.002f) {
        const Projected p = ProjectForCamStart(2.0f, y, 0.0f, w, h);
        const int row = int(p.y);
        if (row == lastRow || row < 0 || row >= int(rope.height)) continue;
        lastRow = row;
        ++rows;
        const float expected = 0.5f * h / std::tan(0.5f * 1.0471976f) * 2.0f * 0.05f / p.depth;
        int first = -1, last = -1;
        for (int x = int(p.x) - 30; x <= int(p.x) + 30; ++x) {
            if (x < 0 || x >= int(rope.width)) continue;
            const uint32_t a = rope.At(uint32_t(x), uint32_t(row)),
                           b = background.At(uint32_t(x), uint32_t(row));
            int difference = 0;
            for (int shift : {24, 16, 8})
                difference += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
            // The light shaft behind the rope flickers by a few levels between runs: only the rope counts.
            if (difference <= 60) continue;
            if (first < 0) first = x;
            last = x;
        }
        if (first < 0) continue;
        ++covered;
        const float measured = float(last - first + 1);
        smallest = std::min(smallest, measured - expected);
        largest = std::max(largest, measured - expected);
        // The lit frame's silhouettes come out a pixel wider on each side than their geometry; a row's
        // span, counted in whole pixels, is within a pixel and a half of that.
        if (std::fabs(measured - (expected + 2.0f)) <= 1.5f) ++widthOk;
    }
    ASSERT_GT(rows, 100);
    EXPECT_GE(covered, rows * 9 / 10) << "rows of the rope's line that differ from the background";
    EXPECT_GE(widthOk, covered * 9 / 10)
        << "rows where the tube is as wide as projected; measured - projected " << smallest << " to "
        << largest;
}

// The sun (DemoSun, its light along (0.249, -0.498, 0.830)) throws the hanging rope's shadow onto the ground
// from its foot towards the camera and to the right: the ground there is darker with the rope than without
// it, and the ground where a shadow cast the other way would lie is not. Near the camera the shadow maps stop
// (they cover what lies beyond their fitting camera's near distance), so the foot's first half metre counts.
TEST(GameRunRopeRender, TheHangingRopeCastsItsShadowWhereTheSunPutsIt) {
    const HangingRopeFrames& frames = Frames();
    ASSERT_EQ(frames.drawn.exitCode, 0) << frames.drawn.Describe();
    ASSERT_EQ(frames.undrawn.exitCode, 0) << frames.undrawn.Describe();
    ASSERT_EQ(frames.rope.width, frames.background.width);
    ASSERT_GT(frames.rope.width, 0u);
    const float w = float(frames.rope.width), h = float(frames.rope.height);
    const float sun[3] = {0.249136f, -0.498273f, 0.830455f};
    int samples = 0, shadowed = 0, mirrored = 0;
    for (float height = 0.12f; height <= 0.45f; height += 0.01f) {
        const float t = height / -sun[1];
        // Where the rope's point at this height falls on the ground, and where it would with the sun's
        // sideways component turned round.
        const Projected cast = ProjectForCamStart(2.0f + sun[0] * t, 0.0f, sun[2] * t, w, h);
        const Projected other = ProjectForCamStart(2.0f - sun[0] * t, 0.0f, sun[2] * t, w, h);
        ++samples;
        shadowed += Darkening(frames.rope, frames.background, int(cast.x), int(cast.y), 2) >= 30;
        mirrored += Darkening(frames.rope, frames.background, int(other.x), int(other.y), 2) >= 30;
    }
    ASSERT_GT(samples, 20);
    EXPECT_GE(shadowed, samples * 9 / 10) << "points of the shadow's line darker with the rope";
    EXPECT_LE(mirrored, samples / 10) << "points the shadow does not reach darker with the rope";
}

// The picture of DemoRope with eight sides, lit, at 256 x 144 on Mesa's llvmpipe: the strip of the frame the
// hanging rope crosses, against its golden picture, no 8 x 8 tile off by more than two steps in a channel.
TEST(GameRunRopeRender, TheEightSidedLitRopeMatchesItsPicture) {
    Image frame;
    const GameRun run = RopeFrame(true, &frame, true);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    if (!run.RenderLogHas("llvmpipe")) GTEST_SKIP() << "the rope's picture was taken on Mesa's llvmpipe";
    ASSERT_EQ(frame.width, 256u);
    ASSERT_EQ(frame.height, 144u);
    // Columns 160 to 199: the rope's line from the top of the frame to where it reaches the ground.
    Image strip;
    strip.width = 40;
    strip.height = frame.height;
    strip.rgba.resize(size_t(strip.width) * strip.height * 4);
    for (uint32_t y = 0; y < strip.height; ++y)
        for (uint32_t x = 0; x < strip.width; ++x) {
            const uint32_t p = frame.At(160 + x, y);
            for (uint32_t k = 0; k < 4; ++k)
                strip.rgba[(size_t(y) * strip.width + x) * 4 + k] = uint8_t(p >> (24 - 8 * k));
        }
    const std::string golden = SourceDir() + "/tests/gamerun/ropes/golden/rope_eight_sides.png";
    std::string error;
    if (UpdatingGoldens()) {
        const uint64_t changed = WriteGoldenCandidate(golden, strip, &error);
        EXPECT_TRUE(error.empty()) << error;
        EXPECT_EQ(changed, 0u) << "review rope_eight_sides.diff.png, then replace the golden by hand";
        return;
    }
    Image expected;
    ASSERT_TRUE(ReadPng(golden, &expected, &error)) << error;
    ASSERT_EQ(expected.width, strip.width);
    ASSERT_EQ(expected.height, strip.height);
    int worst = 0, tiles = 0;
    for (uint32_t ty = 0; ty < strip.height; ty += 8)
        for (uint32_t tx = 0; tx < strip.width; tx += 8) {
            int tileWorst = 0;
            for (uint32_t y = ty; y < std::min(ty + 8, strip.height); ++y)
                for (uint32_t x = tx; x < std::min(tx + 8, strip.width); ++x)
                    for (int shift : {24, 16, 8})
                        tileWorst = std::max(tileWorst, std::abs(int((strip.At(x, y) >> shift) & 0xFF) -
                                                                 int((expected.At(x, y) >> shift) & 0xFF)));
            worst = std::max(worst, tileWorst);
            tiles += tileWorst > 2;
        }
    EXPECT_EQ(tiles, 0) << "tiles of 8 x 8 off by more than two steps (worst " << worst << ")";
}

}  // namespace
}  // namespace zorva::test
