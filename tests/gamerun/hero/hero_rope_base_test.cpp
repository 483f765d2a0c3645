// The hero's rope controller in the running game: set down at "RopeCatchSpot" before DemoRope, the catch
// binds him to the rope (its 7 m, its fixed point at (42, 6.55, 36), the gravity factor of its hero set-up)
// and his hand takes it; the catch move hangs him on it, so when he is set down 2 m back the rope below his
// hand swings over to him, where without the catch it hangs where it was. The rope scripts' slide runs
// the rope move's forced slide.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// Where the hero is first set down (scripts' points have Z up): the catch spot 0.6 m before the rope, and
// a spot 4.6 m before it, out of its reach.
const char* const kCatchSpot = "42, -35.4, 0";
const char* const kOutOfReach = "42, -31.4, 0";

struct BoundLine {
    float length = 0, px = 0, py = 0, pz = 0, gravity = 0;
};

bool ParseBound(const GameRun& run, BoundLine& out) {
    const std::vector<std::string> lines = run.LogLines("Hero rope: bound to DemoRope, length ");
    if (lines.empty()) return false;
    const std::string& line = lines.front();
    return std::sscanf(line.c_str() + line.find("length ") + 7, "%f, pivot (%f, %f, %f), gravity factor %f",
                       &out.length, &out.px, &out.py, &out.pz, &out.gravity) == 5;
}

// DemoRope's tip (its chain's free end, as drawn) in the last rope line of the run.
bool LastTip(const GameRun& run, float& x, float& y, float& z) {
    const std::vector<std::string> lines = run.LogLines("Rope DemoRope: tip (");
    if (lines.empty()) return false;
    const std::string& line = lines.back();
    return std::sscanf(line.c_str() + line.find("tip (") + 5, "%f, %f, %f", &x, &y, &z) == 3;
}

// The demo chapter with the ropes' log: once DemoRope has hung a second the hero is set down at the first
// spot, facing the rope (the catch needs no key: it is taken as soon as its test passes). 1.5 s later he is
// set down 2 m back (toward -z), the rope scripts' break and slide calls are made, and the run ends 2.5 s
// after that.
GameRun PlayAtTheRope(GameFolder& folder, const std::string& firstSpot, const std::string& manifest = {}) {
    if (!manifest.empty()) {
        EXPECT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    }
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.SetIni("Physics", "LogRopes", "1");
    folder.Write("rope_base.lua", R"(
g_RopeBase = LuaThread()
g_RopeBase:Create(nil, function()
  while not DebugGetEntity("DemoRope") do ThreadIdle() end
  local made = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < made + 1 do ThreadIdle() end
  gHeroTeleportTo()" + firstSpot + R"()
  DebugPrint("rope base: at the spot")
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 1.5 do ThreadIdle() end
  gHeroTeleportTo(42, -33.4, 0)
  gHeroInformRopeBreak()
  gHeroForceSlideOnRope(0.5, 1, 1, 30)
  DebugPrint("rope base: stepped back")
  while GetInGameAbsoluteTime() < start + 4 do ThreadIdle() end
  error("rope base done")
end)
g_RopeBase:Start()
)");
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"rope_base.lua\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "rope base done";
    return folder.Run(options);
}

TEST(GameRunHeroRope, TheCatchBindsTheHeroToTheRopeAndTheRopeFollowsHisHand) {
    GameFolder folder;
    const GameRun run = PlayAtTheRope(folder, kCatchSpot);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"rope base: at the spot", "Rope DemoRope: catch 28 passed",
                                   "Hero rope: bound to DemoRope", "Hero rope body: mode 0 -> 2",
                                   "Hero rope: holds DemoRope at ratio"}))
        << run.Describe();
    BoundLine bound;
    ASSERT_TRUE(ParseBound(run, bound)) << run.Describe();
    EXPECT_NEAR(bound.length, 7.0f, 0.07f);
    EXPECT_NEAR(bound.px, 42.0f, 0.05f);
    EXPECT_NEAR(bound.py, 6.55f, 0.05f);
    EXPECT_NEAR(bound.pz, 36.0f, 0.05f);
    EXPECT_NEAR(bound.gravity, 2.0f, 0.005f);
    // The catch move hangs him on the rope; set down 2 m back, he pulls the rope below his hand over
    // toward where he was set down (its tip at (42.5, 0.05, 36) before, 2.6 m from there); hanging free he
    // swings back under the pivot at once, so the rope's end comes within about a metre and a half.
    EXPECT_TRUE(run.LogHasInOrder({"Hero rope: holds DemoRope at ratio", "Hero HRPE: state -1 -> 16",
                                   "Hero HRPB: state -1 -> 9", "rope base: stepped back"}))
        << run.Describe();
    float nearest = 1e9f;
    for (const std::string& line : run.LogLines("Rope DemoRope: tip (")) {
        float x = 0, y = 0, z = 0;
        if (std::sscanf(line.c_str() + line.find("tip (") + 5, "%f, %f, %f", &x, &y, &z) == 3)
            nearest = std::min(nearest, std::hypot(x - 42.0f, z - 33.4f));
    }
    EXPECT_LT(nearest, 1.6f);
    // The break finds no break move; the script's slide runs the rope move's forced slide (its states 0
    // and 1).
    EXPECT_FALSE(run.LogHas("Hero HRPG:")) << run.Describe();
    bool slide = false;
    for (const std::string& line : run.LogLines("Hero HRPB: state "))
        slide = slide || line.find(" -> 0") != std::string::npos;
    EXPECT_TRUE(slide) << run.Describe();
    EXPECT_TRUE(run.LogHas("Hero HRPB: state 0 -> 1")) << run.Describe();
}

TEST(GameRunHeroRope, WithoutTheCatchTheRopeHangsWhereItWas) {
    GameFolder folder;
    const GameRun run = PlayAtTheRope(folder, kOutOfReach);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("Hero rope: bound")) << run.Describe();
    float x = 0, y = 0, z = 0;
    ASSERT_TRUE(LastTip(run, x, y, z)) << run.Describe();
    EXPECT_LT(std::hypot(x - 42.5f, z - 36.0f), 0.1f) << "tip (" << x << ", " << y << ", " << z << ")";
}

TEST(GameRunHeroRope, TheBodyTakesTheGravityScaleOfTheRopesHeroSetUp) {
    // DemoRope's hero set-up gains a "free_swing" block with a gravity scale of 1.5; the other ropes' set-ups
    // gain one with the default 2.0 (a table's elements share one layout).
    std::string manifest = GameFolder::DemoBankManifest();
    const std::string setup =
        R"({"name": "HeroRopeSetup", "type": "HeroRopeSetup", "array": true, "values": [)";
    const std::string item = R"({"children": [)";
    size_t from = manifest.find(R"("value": "DemoRope")");
    ASSERT_NE(from, std::string::npos);
    const size_t cables = manifest.find(R"("Cables", "type": "EntityItem")", from);
    ASSERT_NE(cables, std::string::npos);
    for (const char* scale = "1.5";; scale = "2.0") {
        const size_t at = manifest.find(setup, from);
        if (at == std::string::npos || at > cables) break;
        const size_t children = manifest.find(item, at + setup.size());
        ASSERT_NE(children, std::string::npos) << scale;
        manifest.insert(children + item.size(),
                        std::string(R"({"name": "free_swing", "type": "FreeSwing", "children": [)") +
                            R"({"name": "gravity_scale", "type": "FLOAT", "value": )" + scale + "}]}, ");
        from = children + item.size();
    }
    GameFolder folder;
    const GameRun run = PlayAtTheRope(folder, kCatchSpot, manifest);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    BoundLine bound;
    ASSERT_TRUE(ParseBound(run, bound)) << run.Describe();
    EXPECT_NEAR(bound.gravity, 1.5f, 0.005f);
}

}  // namespace
}  // namespace zorva::test
