// The demo's lamp in the running game: "PostLamp" (class "ASLM") is tied to the point light "LampLight",
// which its own keys start dark (LightProps bit 2). Managed from the start, the lamp switches the light
// on; at 3 s the demo script stops managing it and the light goes out. A script thread reads the light's
// state and how strongly it lights the lamp 1.2 m below it (intensity 1.2, drop-off from 1.5 m) before
// and after.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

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

}  // namespace
}  // namespace zorva::test
