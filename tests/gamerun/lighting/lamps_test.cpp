// The demo's lamp in the running game: "PostLamp" (class "ASLM") is tied to the point light "LampLight",
// which its own keys start dark (LightProps bit 2). Managed from the start, the lamp switches the light
// on; at 3 s the demo script stops managing it and the light goes out. A script thread reads the light's
// state and how strongly it lights the lamp 1.2 m below it (intensity 1.2, drop-off from 1.5 m) before
// and after.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

struct LampReading {
    bool found = false;
    int enabled = -1;
    float influence = -1.0f;
};

LampReading Reading(const GameRun& run, const char* when) {
    LampReading r;
    const std::string prefix = std::string("Lamp test ") + when + ": ";
    const auto lines = run.LogLines(prefix);
    if (lines.empty()) return r;
    const std::string& line = lines.front();
    r.found = std::sscanf(line.c_str() + line.find(prefix) + prefix.size(), "enabled %d, influence %f",
                          &r.enabled, &r.influence) == 2;
    return r;
}

TEST(GameRunLamp, TheLampLightsItsLightWhileManagedAndPutsItOutWhenTheScriptStopsIt) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    std::string demo = folder.Read("DEMO.LUA");
    demo += R"(
function LampReading(when)
  local light = DebugGetEntity("LampLight")
  local on = 0
  if light:LightIsEnabled() then on = 1 end
  DebugPrint("Lamp test " .. when .. ": enabled " .. on .. ", influence " ..
             light:LightGetInfluence(DebugGetEntity("PostLamp")))
end
g_LampTestThread = LuaThread()
g_LampTestThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 2) do
    ThreadIdle()
  end
  LampReading("before")
  while GetInGameAbsoluteTime() < 3.5 do
    ThreadIdle()
  end
  LampReading("after")
end)
g_LampTestThread:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Lamp test after: ";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Light LampLight: dark", "Lamp PostLamp: light LampLight on",
                                   "Demo thread: PostLamp put out", "Lamp PostLamp: light LampLight off"}))
        << run.Describe();
    const LampReading before = Reading(run, "before"), after = Reading(run, "after");
    ASSERT_TRUE(before.found) << run.Describe();
    ASSERT_TRUE(after.found) << run.Describe();
    EXPECT_EQ(before.enabled, 1) << run.Describe();
    EXPECT_NEAR(before.influence, 1.2f, 0.01f) << "within the drop-off: the full intensity";
    EXPECT_EQ(after.enabled, 0) << run.Describe();
    EXPECT_FLOAT_EQ(after.influence, 0.0f) << run.Describe();
}

// Moved in front of the start camera, the lamp's light is one more point light the lighting pass marks and
// lights; once the script has put it out (at 3 s) the pass draws one light fewer: the demo's own point light
// and its shaft stay. At a fixed 20 frames a second the lamp is out within 61 lighting passes of the first
// that shows it, and stays out. (A frame records several scenes: the lighting pass is the one with marks.)
TEST(GameRunLamp, PutOutTheLampsLightLeavesTheLightingPassOneLightFewer) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    std::string manifest = GameFolder::DemoBankManifest();
    manifest = ReplaceOnce(manifest, "[138.5, 0.0, 142.0, 1.0]", "[3.0, 0.0, 1.0, 1.0]");
    manifest = ReplaceOnce(manifest, "[138.5, 1.2, 142.0, 1.0]", "[3.0, 1.2, 1.0, 1.0]");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    auto count = [](const std::vector<std::string>& marks, std::string_view draw) {
        return static_cast<int>(std::count(marks.begin(), marks.end(), std::string(draw)));
    };
    auto lampShown = [&](const std::vector<std::string>& scene) {
        return count(LightVolumeMarks(scene), kLightSphereDraw) == 2;
    };
    std::vector<std::vector<std::string>> recorded;
    GameRun run;
    const int found = RunToRecordedSceneWhere(folder, SceneNumbers(20, 1000), lampShown, recorded, run, 500);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_GE(found, 0) << "the lamp's light is never marked\n" << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"Lamp PostLamp: light LampLight on", "Lamp PostLamp: light LampLight off"}))
        << run.Describe();
    // The spheres of each lighting pass from the first that shows the lamp's light.
    std::vector<int> spheres;
    for (size_t at = static_cast<size_t>(found); at < recorded.size(); ++at) {
        const std::vector<std::string> marks = LightVolumeMarks(recorded[at]);
        if (marks.empty()) continue;
        EXPECT_EQ(count(marks, kLightConeDraw), 1) << "the shaft, in scene " << at;
        spheres.push_back(count(marks, kLightSphereDraw));
    }
    // The first pass without the lamp's light draws the other sphere alone (later the camera's turn takes
    // that one out of view too, for a while); the lamp's never comes back.
    const auto out = std::find_if(spheres.begin(), spheres.end(), [](int n) { return n != 2; });
    ASSERT_NE(out, spheres.end()) << "the lamp's light is still drawn " << spheres.size() << " passes on";
    EXPECT_EQ(*out, 1) << "one light fewer";
    EXPECT_LE(out - spheres.begin(), 61) << "put out at 3 s";
    EXPECT_EQ(std::count(out, spheres.end(), 2), 0) << "out for good";
    EXPECT_GE(spheres.end() - out, 10) << "passes recorded after it went out";
}

}  // namespace
}  // namespace zorva::test
