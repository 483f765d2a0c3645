// Fire drawn on the OpenGL frame: the Playground's FireShowcase burns all the time (its effect's flames,
// smoke and heat emitters, each with a material the fire pipeline takes), and the hero taken to the marker
// FireView stands before it. The Playground at a fixed 24 frames a second, the player's cameras only,
// with [Debug] LogFireFrames, drawn with and without [FireSystem] EnableRendering: the fire pipeline makes
// its maps of the back buffer's size, fills them with the showcase's particles, and the frame shows the
// flames' red where the showcase stands, and only around it.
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

namespace zorva::test::fire_render {
namespace {

constexpr int kFrame = 48;
constexpr uint32_t kWidth = 1280, kHeight = 720;

void FireFolder(GameFolder& folder, bool rendering, bool heat = true) {
    SetFixedRateDemo(folder);
    // The showcase and its marker belong to the Playground, the chapter for people.
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Video", "MinFPS", "24");
    folder.SetIni("Video", "MaxFPS", "24");
    folder.SetIni("Camera", "DisableScenaricCameras", "1");
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Video", "ResolutionWidth", std::to_string(kWidth));
    folder.SetIni("Video", "ResolutionHeight", std::to_string(kHeight));
    folder.SetIni("Flash", "CheckpointFadeDuration", "0");
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
    folder.SetIni("Flash", "EnableMiniMap", "0");
    folder.SetIni("Debug", "LogFireFrames", "1");
    folder.SetIni("FireSystem", "EnableRendering", rendering ? "1" : "0");
    // The cheapest fire takes no heat particles: the same flames, smoke and bloom without the haze.
    if (!heat) folder.SetIni("FireSystem", "CheapestFire", "1");
    std::string demo = WithoutTheDemosTeleport(folder.Read("DEMO.LUA"));
    demo +=
        "\ng_FireRenderTest = LuaThread()\ng_FireRenderTest:Create(nil, function()\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 0.25) do ThreadIdle() end\n"
        "  local view = DebugGetEntity(\"FireView\")\n"
        "  gHeroTeleportTo(view)\n"
        "  DebugPrint(\"Fire render: view \" .. (view and \"found\" or \"missing\"))\n"
        "end)\ng_FireRenderTest:Start()\n";
    folder.Write("DEMO.LUA", demo);
}

GameRun Snapshot(GameFolder& folder) {
    RunOptions snapshot;
    snapshot.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    snapshot.args = {"--out=" + (folder / "frame.png").string(), "--frame=" + std::to_string(kFrame),
                     kDrawNearKeptFrames};
    snapshot.timeout = std::chrono::milliseconds(300000);
    return folder.Run(snapshot);
}

struct FireFrame {
    unsigned quads[4] = {}, batches = 0, targets = 0;
    float rect[4] = {};
};

std::vector<FireFrame> FireFrames(const GameRun& run) {
    std::vector<FireFrame> out;
    for (const std::string& line : run.RenderLogLines("Fire frame: ")) {
        FireFrame f;
        if (std::sscanf(line.c_str() + line.find("Fire frame: "),
                        "Fire frame: quads %u/%u/%u/%u, batches %u, targets %u, heat rect (%f, %f, %f, %f)",
                        &f.quads[0], &f.quads[1], &f.quads[2], &f.quads[3], &f.batches, &f.targets,
                        &f.rect[0], &f.rect[1], &f.rect[2], &f.rect[3]) == 10)
            out.push_back(f);
    }
    return out;
}

// The hero's body in the frame without fire: light grey, where the ground is green and the sky black.
bool HeroGrey(uint32_t rgba) {
    const int r = PixelRed(rgba), g = PixelGreen(rgba), b = PixelBlue(rgba);
    return std::min({r, g, b}) > 140 && std::max({r, g, b}) - std::min({r, g, b}) < 24;
}

// The two frames, with and without fire, made once for the suite's tests.
class GameRunFireRender : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        with_ = new GameFolder;
        without_ = new GameFolder;
        noHeat_ = new GameFolder;
        FireFolder(*with_, true);
        FireFolder(*without_, false);
        FireFolder(*noHeat_, true, false);
        auto a = std::async(std::launch::async, [] { return Snapshot(*with_); });
        auto b = std::async(std::launch::async, [] { return Snapshot(*without_); });
        auto c = std::async(std::launch::async, [] { return Snapshot(*noHeat_); });
        runA_ = new GameRun(a.get());
        runB_ = new GameRun(b.get());
        runC_ = new GameRun(c.get());
    }
    static void TearDownTestSuite() {
        delete runA_;
        delete runB_;
        delete runC_;
        delete with_;
        delete without_;
        delete noHeat_;
        runA_ = runB_ = runC_ = nullptr;
        with_ = without_ = noHeat_ = nullptr;
    }
    static GameFolder* with_;
    static GameFolder* without_;
    static GameFolder* noHeat_;
    static GameRun* runA_;
    static GameRun* runB_;
    static GameRun* runC_;
};
GameFolder* GameRunFireRender::with_ = nullptr;
GameFolder* GameRunFireRender::without_ = nullptr;
GameFolder* GameRunFireRender::noHeat_ = nullptr;
GameRun* GameRunFireRender::runA_ = nullptr;
GameRun* GameRunFireRender::runB_ = nullptr;
GameRun* GameRunFireRender::runC_ = nullptr;

// Before the showcase, the flames' red: inside the flames' screen rectangle the frame is much redder with
// fire than without, and redder than it is blue; away from it the two frames are the same.
TEST_F(GameRunFireRender, TheShowcasesFlamesAreDrawnRedOverTheSceneWhereItStandsAndOnlyThere) {
    GameFolder &with = *with_, &without = *without_;
    const GameRun &runA = *runA_, &runB = *runB_;
    ASSERT_EQ(runA.exitCode, 0) << runA.Describe();
    ASSERT_EQ(runB.exitCode, 0) << runB.Describe();
    for (const GameRun* run : {&runA, &runB}) {
        EXPECT_TRUE(run->LogHas("Fire render: view found")) << run->Describe();
        EXPECT_FALSE(run->LogHas("ERROR")) << run->Describe();
        // Maps of 2^ceil(log2(W/2)) x 2^ceil(log2(H/2)) for the 1280 x 720 back buffer.
        EXPECT_TRUE(run->RenderLogHas("Fire pipeline: maps 1024x512, 9 mip levels")) << run->Describe();
    }
    EXPECT_FALSE(runA.RenderLogHas("Building Shader [VEXO_SpriteFire")) << runA.Describe();
    EXPECT_FALSE(runA.RenderLogHas("Building Shader [VEXO_SpriteSmoke")) << runA.Describe();
    EXPECT_FALSE(runA.RenderLogHas("Building Shader [VEXO_HeatEffect")) << runA.Describe();
    // The composition's effects each find their shader (none is stood in for by the fallback).
    EXPECT_FALSE(runA.RenderLogHas("Building Shader [VEXO_PostFX")) << runA.Describe();

    const std::vector<FireFrame> frames = FireFrames(runA);
    ASSERT_FALSE(frames.empty()) << runA.Describe();
    const FireFrame& last = frames.back();
    EXPECT_GT(last.quads[0], 0u);  // flames
    EXPECT_GT(last.quads[1], 0u);  // smoke
    EXPECT_GT(last.quads[2], 0u);  // heat
    EXPECT_EQ(last.targets, 5u);   // fire, position, smoke, heat and spare maps
    // Without rendering the pipeline is handed nothing and draws no frame.
    EXPECT_TRUE(FireFrames(runB).empty()) << runB.Describe();

    Image x, y;
    std::string error;
    ASSERT_TRUE(ReadPng((with / "frame.png").string(), &x, &error)) << error;
    ASSERT_TRUE(ReadPng((without / "frame.png").string(), &y, &error)) << error;
    if (const char* keep = std::getenv("ZORVA_PLAYGROUND_SHOTS")) {
        std::filesystem::copy_file(with / "frame.png", std::filesystem::path(keep) / "fire-with.png",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(without / "frame.png", std::filesystem::path(keep) / "fire-without.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    ASSERT_EQ(x.width, kWidth);
    ASSERT_EQ(y.width, kWidth);
    // The rectangle in pixels (normalised device coordinates, y down).
    const auto px = [](float v, uint32_t size) {
        return std::clamp(int((v + 1.0f) * 0.5f * float(size)), 0, int(size));
    };
    const int x0 = px(last.rect[0], x.width), x1 = px(last.rect[2], x.width);
    const int y0 = px(last.rect[1], x.height), y1 = px(last.rect[3], x.height);
    ASSERT_GT(x1 - x0, 8) << "the flames' rectangle is on the screen";
    ASSERT_GT(y1 - y0, 8);
    ASSERT_LT((x1 - x0) * (y1 - y0), int(x.width * x.height) / 2) << "and covers a part of it";
    // The flames: the pixels the fire changes. Enough of them, all inside the rectangle, and there the
    // frame is much redder than without fire, and redder than it is blue.
    double redGain = 0, redOverBlue = 0;
    size_t flames = 0, outsideMoved = 0;
    for (uint32_t j = 0; j < x.height; ++j)
        for (uint32_t i = 0; i < x.width; ++i) {
            const uint32_t p = x.At(i, j), q = y.At(i, j);
            const bool moved =
                std::abs(PixelRed(p) - PixelRed(q)) > 2 || std::abs(PixelBlue(p) - PixelBlue(q)) > 2;
            const bool inside = int(i) >= x0 && int(i) < x1 && int(j) >= y0 && int(j) < y1;
            if (moved && !inside) ++outsideMoved;
            if (inside && PixelRed(p) - PixelRed(q) > 12) {
                redGain += PixelRed(p) - PixelRed(q);
                redOverBlue += PixelRed(p) - PixelBlue(p);
                ++flames;
            }
        }
    ASSERT_GT(flames, size_t(x.width * x.height) / 3072) << "the flames are seen";
    redGain /= double(flames);
    redOverBlue /= double(flames);
    std::printf(
        "flames' rectangle (%d, %d)-(%d, %d): %zu flame pixels, red +%.1f, red over blue %.1f; "
        "%zu pixels moved outside\n",
        x0, y0, x1, y1, flames, redGain, redOverBlue, outsideMoved);
    EXPECT_GE(redGain, 40.0);
    EXPECT_GE(redOverBlue, 30.0);
    EXPECT_EQ(outsideMoved, 0u) << "the fire changes nothing away from it";
}

// The hero stands between the camera and the showcase: the flames behind him are hidden by his body (the
// fire's colour pass tests the scene's depths), so inside his silhouette the frame is the frame without
// fire, while beside him the flames are still red. His silhouette is taken from the frame without fire,
// shrunk by two pixels for the maps' smaller size and their filtering at its edge.
TEST_F(GameRunFireRender, TheHeroBeforeTheShowcaseHidesTheFlamesBehindHimAndOnlyThose) {
    ASSERT_EQ(runA_->exitCode, 0) << runA_->Describe();
    ASSERT_EQ(runB_->exitCode, 0) << runB_->Describe();
    const std::vector<FireFrame> frames = FireFrames(*runA_);
    ASSERT_FALSE(frames.empty()) << runA_->Describe();
    Image x, y;
    std::string error;
    ASSERT_TRUE(ReadPng((*with_ / "frame.png").string(), &x, &error)) << error;
    ASSERT_TRUE(ReadPng((*without_ / "frame.png").string(), &y, &error)) << error;
    ASSERT_EQ(x.width, kWidth);
    ASSERT_EQ(y.width, kWidth);
    const auto px = [](float v, uint32_t size) {
        return std::clamp(int((v + 1.0f) * 0.5f * float(size)), 0, int(size));
    };
    const FireFrame& last = frames.back();
    const int x0 = px(last.rect[0], x.width), x1 = px(last.rect[2], x.width);
    const int y0 = px(last.rect[1], x.height), y1 = px(last.rect[3], x.height);
    ASSERT_GT(x1 - x0, 8);
    ASSERT_GT(y1 - y0, 8);
    const auto hero = [&](int i, int j, int margin) {
        for (int dj = -margin; dj <= margin; ++dj)
            for (int di = -margin; di <= margin; ++di) {
                const int u = i + di, v = j + dj;
                if (u < 0 || v < 0 || u >= int(y.width) || v >= int(y.height) || !HeroGrey(y.At(u, v)))
                    return false;
            }
        return true;
    };
    size_t body = 0, bodyReddened = 0, besideFlames = 0;
    int worstGain = 0;
    for (int j = y0; j < y1; ++j)
        for (int i = x0; i < x1; ++i) {
            const int gain = PixelRed(x.At(i, j)) - PixelRed(y.At(i, j));
            if (hero(i, j, 2)) {
                ++body;
                worstGain = std::max(worstGain, gain);
                if (gain > 12) ++bodyReddened;
            } else if (!hero(i, j, 0) && gain > 12) {
                ++besideFlames;
            }
        }
    std::printf(
        "hero's body in the flames' rectangle: %zu pixels, %zu reddened (worst +%d); %zu flame "
        "pixels beside him\n",
        body, bodyReddened, worstGain, besideFlames);
    ASSERT_GT(body, size_t(2000)) << "the hero stands in front of the showcase";
    EXPECT_EQ(bodyReddened, 0u) << "no flame is drawn over the hero";
    EXPECT_GT(besideFlames, size_t(150)) << "the flames beside him are still drawn";
}

// The composition around the flames, against the frame without fire and the one of the cheapest fire
// (the same flames and smoke, no heat particles). The bloom: in a ring 4 to 12 pixels around the flames'
// bright core, where the flames themselves no longer reach, the cheapest fire's frame is still redder than
// the frame without fire. The heat haze moves what lies behind the fire: inside the heat rectangle and off
// the flames, a good part of the frame differs from the cheapest fire's, while outside it
// nothing does; and the hero before the fire is not moved.
TEST_F(GameRunFireRender, TheHeatHazeMovesTheGroundBehindTheFlamesAndTheirBloomGlowsAroundThem) {
    ASSERT_EQ(runA_->exitCode, 0) << runA_->Describe();
    ASSERT_EQ(runB_->exitCode, 0) << runB_->Describe();
    ASSERT_EQ(runC_->exitCode, 0) << runC_->Describe();
    EXPECT_FALSE(runC_->LogHas("ERROR")) << runC_->Describe();
    const std::vector<FireFrame> frames = FireFrames(*runA_), cheap = FireFrames(*runC_);
    ASSERT_FALSE(frames.empty()) << runA_->Describe();
    ASSERT_FALSE(cheap.empty()) << runC_->Describe();
    EXPECT_GT(frames.back().quads[2], 0u);
    EXPECT_EQ(cheap.back().quads[2], 0u) << "the cheapest fire takes no heat";
    EXPECT_GT(cheap.back().quads[0], 0u);
    Image x, y, z;
    std::string error;
    ASSERT_TRUE(ReadPng((*with_ / "frame.png").string(), &x, &error)) << error;
    ASSERT_TRUE(ReadPng((*without_ / "frame.png").string(), &y, &error)) << error;
    ASSERT_TRUE(ReadPng((*noHeat_ / "frame.png").string(), &z, &error)) << error;
    if (const char* keep = std::getenv("ZORVA_PLAYGROUND_SHOTS"))
        std::filesystem::copy_file(*noHeat_ / "frame.png", std::filesystem::path(keep) / "fire-no-heat.png",
                                   std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(x.width, kWidth);
    ASSERT_EQ(y.width, kWidth);
    ASSERT_EQ(z.width, kWidth);
    const auto px = [](float v, uint32_t size) {
        return std::clamp(int((v + 1.0f) * 0.5f * float(size)), 0, int(size));
    };
    const FireFrame& last = frames.back();
    const int x0 = px(last.rect[0], x.width), x1 = px(last.rect[2], x.width);
    const int y0 = px(last.rect[1], x.height), y1 = px(last.rect[3], x.height);
    ASSERT_GT(x1 - x0, 8);
    ASSERT_GT(y1 - y0, 8);
    const int w = x1 - x0, h = y1 - y0;
    // The flames' core: a red gain of more than 40 with the cheapest fire. The distance of each pixel of
    // the rectangle to it, in whole pixels (chessboard), up to 32.
    std::vector<int> distance(size_t(w) * size_t(h), 32);
    std::vector<std::pair<int, int>> core;
    for (int j = y0; j < y1; ++j)
        for (int i = x0; i < x1; ++i)
            if (PixelRed(z.At(i, j)) - PixelRed(y.At(i, j)) > 40) core.emplace_back(i, j);
    ASSERT_GT(core.size(), size_t(200)) << "the flames are seen";
    for (const auto& [ci, cj] : core)
        for (int j = std::max(y0, cj - 32); j < std::min(y1, cj + 33); ++j)
            for (int i = std::max(x0, ci - 32); i < std::min(x1, ci + 33); ++i) {
                int& d = distance[size_t(j - y0) * size_t(w) + size_t(i - x0)];
                d = std::min(d, std::max(std::abs(i - ci), std::abs(j - cj)));
            }
    const auto change = [](uint32_t p, uint32_t q) {
        return std::max({std::abs(PixelRed(p) - PixelRed(q)), std::abs(PixelGreen(p) - PixelGreen(q)),
                         std::abs(PixelBlue(p) - PixelBlue(q))});
    };
    size_t ring = 0, glowing = 0, off = 0, moved = 0, body = 0, bodyMoved = 0, outsideMoved = 0;
    for (uint32_t j = 0; j < x.height; ++j)
        for (uint32_t i = 0; i < x.width; ++i) {
            const uint32_t p = x.At(i, j), q = y.At(i, j), r = z.At(i, j);
            const bool inside = int(i) >= x0 && int(i) < x1 && int(j) >= y0 && int(j) < y1;
            if (!inside) {
                outsideMoved += change(p, r) > 2;
                continue;
            }
            const int d = distance[size_t(int(j) - y0) * size_t(w) + size_t(int(i) - x0)];
            if (HeroGrey(q)) {  // the hero hides the flames and their glow, and the haze leaves him
                ++body;
                bodyMoved += change(p, r) > 4;
                continue;
            }
            if (d >= 4 && d <= 12) {
                ++ring;
                glowing += PixelRed(r) - PixelRed(q) > 4;
            }
            if (d >= 4) {
                ++off;
                moved += change(p, r) > 4;
            }
        }
    std::printf(
        "glow: %zu of %zu ring pixels redder; haze: %zu of %zu pixels off the flames moved, %zu outside, "
        "%zu of %zu of the hero's\n",
        glowing, ring, moved, off, outsideMoved, bodyMoved, body);
    ASSERT_GT(ring, size_t(500));
    ASSERT_GT(off, size_t(2000));
    EXPECT_GE(double(glowing), 0.3 * double(ring)) << "the flames glow around them";
    // The haze moves the scene only where the particles' depth is known (around the flames and smoke), so
    // that nothing before them is moved: a few hundred pixels of the rectangle.
    EXPECT_GE(moved, size_t(150)) << "the heat haze moves what lies behind it";
    EXPECT_EQ(outsideMoved, 0u) << "and nothing outside the heat rectangle";
    EXPECT_LE(double(bodyMoved), 0.01 * double(body)) << "nor the hero who stands before it";
}

// The picture of the showcase burning before the hero, on Mesa's llvmpipe: within 8 steps in every channel
// of its golden picture on 99 % of the pixels (the flames' particles are seeded, the clock fixed; what
// moves is the rounding of the blurs).
TEST_F(GameRunFireRender, TheShowcaseFrameMatchesItsPicture) {
    const GameRun& run = *runA_;
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    if (!run.RenderLogHas("llvmpipe")) GTEST_SKIP() << "the showcase's picture was taken on Mesa's llvmpipe";
    Image frame;
    std::string error;
    ASSERT_TRUE(ReadPng((*with_ / "frame.png").string(), &frame, &error)) << error;
    const std::string golden = SourceDir() + "/tests/gamerun/fire/golden/fire_frame.png";
    if (UpdatingGoldens()) {
        const uint64_t changed = WriteGoldenCandidate(golden, frame, &error);
        EXPECT_TRUE(error.empty()) << error;
        EXPECT_EQ(changed, 0u) << "review fire_frame.diff.png, then replace the golden by hand";
        return;
    }
    Image expected;
    ASSERT_TRUE(ReadPng(golden, &expected, &error)) << error;
    ASSERT_EQ(frame.width, expected.width);
    ASSERT_EQ(frame.height, expected.height);
    // The flames fill less than 1 % of the frame: the flames' rectangle is held to the same rule on its own.
    const std::vector<FireFrame> frames = FireFrames(run);
    ASSERT_FALSE(frames.empty()) << run.Describe();
    const auto px = [](float v, uint32_t size) {
        return std::clamp(int((v + 1.0f) * 0.5f * float(size)), 0, int(size));
    };
    const float* rect = frames.back().rect;
    const int x0 = px(rect[0], frame.width), x1 = px(rect[2], frame.width);
    const int y0 = px(rect[1], frame.height), y1 = px(rect[3], frame.height);
    ASSERT_GT(x1 - x0, 8);
    ASSERT_GT(y1 - y0, 8);
    uint64_t off = 0, offInside = 0, inside = 0;
    int worst = 0;
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) {
            int d = 0;
            for (int shift : {24, 16, 8})
                d = std::max(d, std::abs(int((frame.At(x, y) >> shift) & 0xFF) -
                                         int((expected.At(x, y) >> shift) & 0xFF)));
            worst = std::max(worst, d);
            off += d > 8;
            const bool in = int(x) >= x0 && int(x) < x1 && int(y) >= y0 && int(y) < y1;
            inside += in;
            offInside += in && d > 8;
        }
    const uint64_t pixels = uint64_t(frame.width) * frame.height;
    EXPECT_LE(off * 100, pixels) << off << " of " << pixels << " pixels off by more than 8 (worst " << worst
                                 << ")";
    EXPECT_LE(offInside * 100, inside)
        << offInside << " of the flames' rectangle's " << inside << " pixels off by more than 8";
}

}  // namespace
}  // namespace zorva::test::fire_render
