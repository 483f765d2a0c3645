// The hero's forced grip in the running game (the level script's gHeroForceGrip, kept with the hero's other
// scripted controls): what it proves is the choice of the grip point and of the facing, and the turn the
// hero makes to face the ledge, not his locomotion (the walk, run and jump runs are hero_walk_test's). A
// level script asks for a grip on a ledge path 3 s in, once it has placed him on the path's +z side, beyond
// its start: the grip point is the path's point 0.4 m along it (never closer to an end), and he turns
// round to face the ledge from his side, -z, from the +z he faced. No wall stands under the slope, so the
// grip behaviour's probe finds no ledge there: the grip is logged and kept, and he stays standing as he
// was turned.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr char kGripThread[] = R"(
g_GripThread = LuaThread()
g_GripThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 2.5) do
    ThreadIdle()
  end
  gHeroTeleportTo(134, -124, 0)
  while GetInGameAbsoluteTime() < 3 do
    ThreadIdle()
  end
  gHeroForceGrip(GripLedge)
  while GetInGameAbsoluteTime() < 3.5 do
    ThreadIdle()
  end
  print("Grip test: the hero was asked to grip")
end)
g_GripThread:Start()
)";

// Every path of the demo's Path table takes a length and key distances (the table's items share one
// layout); the slope from (138, 3.5, 120) to (143.65685, 1.5, 120) is 6 m long. The global script names it
// GripLedge.
std::string WithGripLedge(std::string manifest) {
    const size_t table = manifest.find(R"({"name": "Path", "type": "PathTable")");
    const size_t end = manifest.find(R"({"name": "RoadPath")", table);
    if (table == std::string::npos || end == std::string::npos) return {};
    const struct {
        const char* name;
        const char* fields;
    } paths[] = {
        {"DemoLoop",
         R"({"name": "TotalLength", "type": "FLOAT", "value": 0.0}, {"name": "PosDistArray_", "type": "FLOAT", "array": true, "values": [0.0, 0.0, 0.0, 0.0]},)"},
        {"ShakePath",
         R"({"name": "TotalLength", "type": "FLOAT", "value": 0.0}, {"name": "PosDistArray_", "type": "FLOAT", "array": true, "values": [0.0, 0.0, 0.0, 0.0, 0.0]},)"},
        {"DemoSlope",
         R"({"name": "TotalLength", "type": "FLOAT", "value": 6.0}, {"name": "PosDistArray_", "type": "FLOAT", "array": true, "values": [0.0, 6.0]},)"},
        {"DemoLedge",
         R"({"name": "TotalLength", "type": "FLOAT", "value": 4.0}, {"name": "PosDistArray_", "type": "FLOAT", "array": true, "values": [0.0, 4.0]},)"},
        {"DemoRopeShape",
         R"({"name": "TotalLength", "type": "FLOAT", "value": 7.0}, {"name": "PosDistArray_", "type": "FLOAT", "array": true, "values": [0.0, 6.5, 7.0]},)"},
        {"DemoSwingRopeShape",
         R"({"name": "TotalLength", "type": "FLOAT", "value": 4.0}, {"name": "PosDistArray_", "type": "FLOAT", "array": true, "values": [0.0, 4.0]},)"},
        {"PgPullRopeShape",
         R"({"name": "TotalLength", "type": "FLOAT", "value": 5.0}, {"name": "PosDistArray_", "type": "FLOAT", "array": true, "values": [0.0, 5.0]},)"},
        {"DemoCableShape",
         R"({"name": "TotalLength", "type": "FLOAT", "value": 2.0}, {"name": "PosDistArray_", "type": "FLOAT", "array": true, "values": [0.0, 2.0]},)"},
        {"DemoRotorPath",
         R"({"name": "TotalLength", "type": "FLOAT", "value": 10.0}, {"name": "PosDistArray_", "type": "FLOAT", "array": true, "values": [0.0, 10.0]},)"},
    };
    for (const auto& path : paths) {
        const size_t at = manifest.find(std::string(R"("value": ")") + path.name + "\"", table);
        const size_t duration = manifest.find(R"({"name": "TotalDuration")", at);
        const size_t after = manifest.find("},", duration);
        if (at == std::string::npos || duration == std::string::npos || after == std::string::npos) return {};
        manifest.insert(after + 2, std::string(" ") + path.fields);
    }
    const std::string name = R"({"name": "DemoName", "type": "STRING", "value": "Zorva"},)";
    const size_t globals = manifest.find(name);
    if (globals == std::string::npos) return {};
    manifest.insert(
        globals + name.size(),
        R"( {"name": "t", "type": "SINT32", "value": 15}, {"name": "GripLedge", "type": "UINT64", "value": "0x5041544800000003"},)");
    return manifest;
}

TEST(GameRunHeroControls, AForcedGripTakesTheLedgePointKeptFromItsEndAndTurnsTheHeroToFaceIt) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Debug", "LogHeroStates", "1");
    SetFixedRateDemo(folder);
    const std::string manifest = WithGripLedge(GameFolder::DemoBankManifest());
    ASSERT_FALSE(manifest.empty());
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + kGripThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Grip test: the hero was asked to grip";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const auto lines = run.LogLines("Hero: forced grip at ");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    float x = 0, y = 0, z = 0, fx = 0, fz = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str() + lines[0].find("Hero: forced grip at "),
                          "Hero: forced grip at (%f, %f, %f) facing (%f, %f)", &x, &y, &z, &fx, &fz),
              5)
        << lines[0];
    // 0.4 m down the straight slope from its start: its direction is (5.65685, -2, 0) / 6.
    EXPECT_NEAR(x, 138.0f + 0.4f * 5.65685f / 6.0f, 0.011f);
    EXPECT_NEAR(y, 3.5f - 0.4f * 2.0f / 6.0f, 0.011f);
    EXPECT_NEAR(z, 120.0f, 0.011f);
    // The hero stands on the ledge's +z side: the grip faces -z.
    EXPECT_NEAR(fx, 0.0f, 0.011f);
    EXPECT_NEAR(fz, -1.0f, 0.011f);
    EXPECT_NE(lines[0].find("kept (no grip started)"), std::string::npos) << lines[0];
    // And he has turned so: where his locomotion leaves him at the end, he faces -z where he was placed.
    const std::vector<float> end = NumbersAfter(run, "Hero HMOV: at (");
    ASSERT_GE(end.size(), 5u) << run.Describe();
    EXPECT_NEAR(end[0], 134.0f, 0.1f) << run.Describe();
    EXPECT_NEAR(end[2], 124.0f, 0.1f) << run.Describe();
    EXPECT_NEAR(end[3], 0.0f, 0.05f) << "forward x" << run.Describe();
    EXPECT_NEAR(end[4], -1.0f, 0.05f) << "forward z" << run.Describe();
}

}  // namespace
}  // namespace zorva::test
