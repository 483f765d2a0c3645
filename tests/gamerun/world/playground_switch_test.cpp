// The Playground's light switch, as a player meets it: PgPropSwitch stands 0.6 m up south-west of the start
// with its two lamps 3 m up 3 m north of it, dark. The hero is put at the station's marker facing the switch;
// the action key there lights both lamps once the switching has ended, and the game camera behind him sees
// their light on the ground beyond the switch, where the same frame of the unlit walk is dark.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_switch {
namespace {

using playground::FrameOfLines;

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y).
constexpr char kSwitchWalk[] = R"(
g_SwitchTestThread = LuaThread()
g_SwitchTestThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do ThreadIdle() end
  local station = DebugGetEntity("PgPropSwitch")
  gHeroTeleportTo(194, -186, 0)
  DebugGetEntity("Hero"):LookAt(station)
  DebugPrint("Switch test: at the switch")
end)
g_SwitchTestThread:Start()
)";

// Pixels whose red is above 200 in the lower two thirds of the frame: the ground under the lamps.
size_t BrightRed(const Image& image) {
    size_t n = 0;
    for (uint32_t y = image.height / 3; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            if ((image.At(x, y) >> 24) > 200) ++n;
    return n;
}

std::vector<int> KeptFrames() {
    std::vector<int> frames;
    for (int f = 20; f <= 240; f += 5)
        frames.push_back(f);
    return frames;
}

TEST(GameRunProps, InThePlaygroundTheSwitchLightsItsLampsAndTheirLightIsSeen) {
    GameFolder lit, dark;
    const std::string demo = lit.Read("DEMO.LUA");
    lit.Write("DEMO.LUA", demo + kSwitchWalk);
    dark.Write("DEMO.LUA", demo + kSwitchWalk);
    const std::vector<int> kept = KeptFrames();
    // The key pressed once the hero stands at the switch (3 s in), or not at all. The lit walk keeps every
    // fifth frame (which one to compare is known from its log only); the dark one only that frame.
    const GameRun run = playground::Walk(lit, "K*90 E K*5", 240, playground::FrameList(kept));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"Switch test: at the switch", "Light switch PgPropSwitch: state 1, lights on 0",
                           "Light switch PgPropSwitch: state 2, lights on 2"}))
        << JoinLines(run.LogLines("Light switch")) << run.Describe();

    // 30 frames after the lamps went on, as the lit run's view frames count them.
    const std::vector<int> lineFrames = FrameOfLines(run);
    const long on = LineOf(run, "Light switch PgPropSwitch: state 2");
    ASSERT_GE(on, 0);
    int frame = lineFrames[size_t(on)] + 30;
    frame -= frame % 5;
    ASSERT_LE(frame, 240);
    const GameRun bare = playground::BaselineWalk(dark, "K*90 K*5", {frame});
    ASSERT_FALSE(bare.timedOut) << bare.Describe();
    EXPECT_FALSE(bare.LogHas("Light switch PgPropSwitch: state 2")) << bare.Describe();
    const Image shown = playground::Frame(lit, frame), unlit = playground::Frame(dark, frame);
    if (const char* keep = std::getenv("ZORVA_PLAYGROUND_SHOTS"); keep && *keep) {
        std::filesystem::copy_file(lit / ("walk-" + std::to_string(frame) + ".png"),
                                   std::filesystem::path(keep) / "switch-lit.png",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(dark / ("walk-" + std::to_string(frame) + ".png"),
                                   std::filesystem::path(keep) / "switch-dark.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    const size_t litRed = BrightRed(shown), darkRed = BrightRed(unlit);
    EXPECT_GT(litRed, darkRed + 3000) << "frame " << frame << ": lit " << litRed << ", dark " << darkRed;
    EXPECT_GT(playground::Differing(shown, unlit), playground::kFeaturePixels);
}

}  // namespace
}  // namespace zorva::test::playground_switch
