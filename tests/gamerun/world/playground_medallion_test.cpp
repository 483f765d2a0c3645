// The Playground's medallion, as a player meets it: PgMedallion lies on the ground south-east of the start,
// dark while the hero is far from it; the Playground's script shows its blue detection light once he is
// within 8 m and its red attack light instead within 3 m. The hero is put 12 m, 5 m and 2 m south of it in
// turn, facing it; the same walk without the script's medallion thread is the dark baseline, so that what
// differs between the two is the medallion's light on the ground around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_medallion {
namespace {

using playground::FrameOfLines;

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y). The medallion lies at
// (232, 176); the hero starts facing +z, so from the south it is ahead of him.
constexpr char kMedallionWalk[] = R"(
g_MedallionTestThread = LuaThread()
g_MedallionTestThread:Create(nil, function()
  local function wait_frames(n)
    for _ = 1, n do ThreadIdle() end
  end
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do ThreadIdle() end
  for _, step in ipairs({{12, "far"}, {5, "near"}, {2, "at"}}) do
    gHeroTeleportTo(232, -(176 - step[1]), 0)
    DebugPrint("Medallion test: " .. step[2])
    wait_frames(45)
  end
  DebugPrint("Medallion test: done")
end)
g_MedallionTestThread:Start()
)";

// The frames kept: every 5th from 20 to 300, so that each stage has a frame well after the hero stands there.
std::vector<int> KeptFrames() {
    std::vector<int> frames;
    for (int f = 20; f <= 300; f += 5)
        frames.push_back(f);
    return frames;
}

struct Glow {
    size_t changed = 0;      // pixels that differ from the baseline by more than 24 over the three channels
    long blue = 0, red = 0;  // the summed gain of blue and of red over them
};

Glow Compare(const Image& lit, const Image& dark) {
    Glow glow;
    for (uint32_t y = 0; y < lit.height && y < dark.height; ++y)
        for (uint32_t x = 0; x < lit.width && x < dark.width; ++x) {
            const uint32_t a = lit.At(x, y), b = dark.At(x, y);
            const int dr = int((a >> 24) & 0xFF) - int((b >> 24) & 0xFF);
            const int dg = int((a >> 16) & 0xFF) - int((b >> 16) & 0xFF);
            const int db = int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF);
            if (dr + dg + db <= 24) continue;
            ++glow.changed;
            glow.red += dr;
            glow.blue += db;
        }
    return glow;
}

TEST(GameRunPlaygroundMedallion, ItGlowsBlueWhenTheHeroComesNearAndRedWhenHeStandsAtIt) {
    GameFolder lit, dark;
    const std::string demo = lit.Read("DEMO.LUA");
    lit.Write("DEMO.LUA", demo + kMedallionWalk);
    dark.Write("DEMO.LUA", ReplaceOnce(demo, "g_PlaygroundMedallionThread:Start()", "") + kMedallionWalk);
    // The lit walk keeps every fifth frame: which ones each stage's are is known from its log only. The
    // dark walk is made after it and keeps only the frames compared, so that it draws no others.
    const std::vector<int> kept = KeptFrames();
    constexpr int kLast = 300;
    const GameRun run = playground::Walk(lit, "K", kLast, playground::FrameList(kept));
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    // Far off it stays dark; near it shows its detection light, at it the attack light instead.
    EXPECT_TRUE(run.LogHasInOrder({"Medallion test: far", "Medallion test: near",
                                   "Playground: the medallion shows detection", "Medallion test: at",
                                   "Playground: the medallion shows attack", "Medallion test: done"}))
        << JoinLines(run.LogLines("edallion"));
    EXPECT_FALSE(
        run.LogHasInOrder({"Medallion test: far", "Playground: the medallion shows", "Medallion test: near"}))
        << JoinLines(run.LogLines("edallion"));

    // Each stage's frame: 40 frames after the hero is put there (he lands and the camera settles), as the
    // lit run's view frames count them; the baseline is the same walk frame for frame.
    const std::vector<int> lineFrames = FrameOfLines(run);
    std::vector<int> stageFrames;
    for (const char* stage : {"Medallion test: far", "Medallion test: near", "Medallion test: at"}) {
        const long line = LineOf(run, stage);
        ASSERT_GE(line, 0) << stage;
        const int wanted = lineFrames[size_t(line)] + 40;
        int frame = kept.back();
        for (int f : kept)
            if (f >= wanted) {
                frame = f;
                break;
            }
        stageFrames.push_back(frame);
    }
    // The near stage's frame and the three after it that show the pulse.
    std::vector<int> compared = stageFrames;
    for (int f = stageFrames[1] + 5; f <= stageFrames[1] + 15; f += 5)
        compared.push_back(f);
    std::sort(compared.begin(), compared.end());
    compared.erase(std::unique(compared.begin(), compared.end()), compared.end());
    const GameRun bare = playground::BaselineWalk(dark, "K", compared);
    ASSERT_EQ(bare.exitCode, 0) << bare.Describe();
    EXPECT_FALSE(bare.LogHas("Playground: the medallion shows")) << bare.Describe();
    const char* names[] = {"far", "near", "at"};
    Glow glows[3];
    for (int i = 0; i < 3; ++i) {
        playground::KeepShot(lit, stageFrames[i], std::string("medallion lit ") + names[i]);
        playground::KeepShot(dark, stageFrames[i], std::string("medallion dark ") + names[i]);
        glows[i] = Compare(playground::Frame(lit, stageFrames[i]), playground::Frame(dark, stageFrames[i]));
        std::printf("medallion %s (frame %d): %zu pixels brighter, red %+ld, blue %+ld\n", names[i],
                    stageFrames[i], glows[i].changed, glows[i].red, glows[i].blue);
    }
    EXPECT_LT(glows[0].changed, playground::kFeaturePixels) << "the medallion glows with the hero 12 m off";
    EXPECT_GE(glows[1].changed, playground::kFeaturePixels * 4) << "no glow with the hero 5 m off";
    EXPECT_GT(glows[1].blue, 2 * glows[1].red) << "the detection light is not blue";
    EXPECT_GE(glows[2].changed, playground::kFeaturePixels * 4) << "no glow with the hero at the medallion";
    EXPECT_GT(glows[2].red, 2 * glows[2].blue) << "the attack light is not red";

    // While he stands 5 m off, the detection light pulses (0.7 to 1.0 of its intensity every pi/3 s): over
    // half a second its glow on the ground rises and falls by more than a tenth.
    long least = -1, most = -1;
    for (int f = stageFrames[1]; f <= stageFrames[1] + 15; f += 5) {
        const long blue = Compare(playground::Frame(lit, f), playground::Frame(dark, f)).blue;
        least = least < 0 ? blue : std::min(least, blue);
        most = std::max(most, blue);
    }
    std::printf("medallion near: blue gain %ld to %ld over half a second\n", least, most);
    EXPECT_GT(most * 10, least * 11) << "the detection light does not pulse";
}

}  // namespace
}  // namespace zorva::test::playground_medallion
