// The props area's interaction props in the running game. PropSwitch, a wall switch at (222, 0.6, 12), offers
// the hero its action; its lights PropLampA and PropLampB hang 3 m up at (222, 15) and (226, 15) and start
// off. The hero is put 1 m before the switch (222, 0, 11); the action key there starts the switch's switching
// on (state 1), which ends at once (the switch plays no clip) in state 2 with both lights lit; the key again
// puts them out through state 3 to state 0.
// PropLadder stands against the north side of its wall at (246, 10.2), facing south (+z), with its test zone
// before it (x 245 to 247, z 10.3 to 11.5). The hero put in the zone and turned to the ladder is told to
// climb every frame; turned away, he is told nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gamerun/npc/npc_views.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"

namespace zorva::test {
namespace {

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y).
constexpr char kSwitchThread[] = R"(
g_SwitchThread = LuaThread()
g_SwitchThread:Create(nil, function()
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3) do ThreadIdle() end
  CAMERA_SETUP
  gHeroTeleportTo(222, -11, 0)
  wait_for(WAIT_BEFORE)
  local a = DebugGetEntity("PropLampA")
  local b = DebugGetEntity("PropLampB")
  local function lit(light)
    if light and light:LightIsEnabled() then return 1 end
    return 0
  end
  DebugPrint("Switch test: before " .. lit(a) .. " " .. lit(b))
  DebugPrint("Switch test: start")
  wait_for(WAIT_AFTER)
  DebugPrint("Switch test: after " .. lit(a) .. " " .. lit(b))
  DebugPrint("Switch test: done")
end)
g_SwitchThread:Start()
)";

// The pixels of a box of the picture whose red is above 200.
size_t BrightRedIn(const Image& image, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
    size_t n = 0;
    for (uint32_t y = y0; y < y1 && y < image.height; ++y)
        for (uint32_t x = x0; x < x1 && x < image.width; ++x)
            if ((image.At(x, y) >> 24) > 200) ++n;
    return n;
}

std::string SwitchThread(const std::string& camera, const std::string& waitBefore,
                         const std::string& waitAfter) {
    std::string thread = kSwitchThread;
    thread = ReplaceOnce(thread, "CAMERA_SETUP", camera);
    thread = ReplaceOnce(thread, "WAIT_BEFORE", waitBefore);
    return ReplaceOnce(thread, "WAIT_AFTER", waitAfter);
}

TEST(GameRunProps, TheActionKeyAtTheSwitchLightsBothLampsAndAgainPutsThemOut) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + SwitchThread("", "1", "4"));
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(180000);
    options.signalOnLog = "Switch test: done";
    options.keys = "E";
    options.keysAfter = "Switch test: start";
    options.keysUntil = "Light switch PropSwitch: state 3";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    // Begun off (the lights start as their flags say); then the two presses, from the first switching on.
    std::vector<std::string> states = run.LogLines("Light switch PropSwitch: state ");
    ASSERT_FALSE(states.empty()) << run.Describe();
    EXPECT_NE(states.front().find("state 0, lights on 0"), std::string::npos) << JoinLines(states);
    size_t first = 0;
    while (first < states.size() && states[first].find("state 1,") == std::string::npos)
        ++first;
    states.erase(states.begin(), states.begin() + static_cast<std::ptrdiff_t>(first));
    ASSERT_GE(states.size(), 4u) << JoinLines(run.LogLines("Light switch")) << run.Describe();
    const char* expected[] = {"state 1, lights on 0", "state 2, lights on 2", "state 3, lights on 2",
                              "state 0, lights on 0"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NE(states[i].find(expected[i]), std::string::npos) << i << ": " << JoinLines(states);
    EXPECT_TRUE(run.LogHas("Switch test: before 0 0"));
    EXPECT_TRUE(run.LogHas("Switch test: after 0 0")) << run.Describe();
}

// As a player sees it: the demo chapter drawn on the OpenGL device at 30 frames a second (stepped clock), the
// wide camera 2.5 m up at (224, 5) looking north at the switch from 3 s on. Pressed 4 s later, the lamps
// light the ground before the camera: frame 200 (before the press) shows it grey-brown, frame 240 orange and
// bright around the lamps.
TEST(GameRunProps, TheLitLampsBrightenTheGroundAroundThemOnTheOpenGlDevice) {
    GameFolder folder;
    DrawTheDemoChapterSmallAt30(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) +
                                 SwitchThread("local camera = DebugGetEntity(\"CamWide\")\n"
                                              "  camera:TeleportTo(224, -5, 2.5)\n"
                                              "  camera:LookAt(DebugGetEntity(\"PropSwitch\"))\n"
                                              "  camera:CameraActivate()",
                                              "4", "6"));
    RunOptions options;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "switch.png").string(), "--frame=250", "--also=200,240",
                    kDrawNearKeptFrames};
    options.timeout = std::chrono::milliseconds(900000);
    options.keys = "E";
    options.keysAfter = "Switch test: start";
    options.keysUntil = "Light switch PropSwitch: state 2";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_TRUE(run.LogHas("Light switch PropSwitch: state 2, lights on 2")) << run.Describe();
    std::map<int, Image> frames;
    for (int f : {200, 240}) {
        std::string error;
        ASSERT_TRUE(ReadPng((folder / ("switch-" + std::to_string(f) + ".png")).string(), &frames[f], &error))
            << error;
    }
    if (const char* keep = std::getenv("ZORVA_PLAYGROUND_SHOTS"); keep && *keep)
        for (int f : {200, 240})
            std::filesystem::copy_file(folder / ("switch-" + std::to_string(f) + ".png"),
                                       std::filesystem::path(keep) / ("switch-" + std::to_string(f) + ".png"),
                                       std::filesystem::copy_options::overwrite_existing);
    // The ground before the camera, where the lamps' pool of light falls: grey-brown in the ambient light
    // alone, orange and bright once they are lit.
    const size_t dark = BrightRedIn(frames[200], 0, 480, 120, 260);
    const size_t lit = BrightRedIn(frames[240], 0, 480, 120, 260);
    EXPECT_LT(dark, 500u) << "lit " << lit;
    EXPECT_GT(lit, 10000u) << "dark " << dark;
}

constexpr char kLadderThread[] = R"(
g_LadderThread = LuaThread()
g_LadderThread:Create(nil, function()
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3) do ThreadIdle() end
  local hero = DebugGetEntity("Hero")
  local away = DebugGetEntity("CamWide")
  away:TeleportTo(246, -20, 1)
  gHeroTeleportTo(246, -10.9, 0)
  hero:LookAt(DebugGetEntity("PropLadder"))
  wait_for(0.2)
  DebugPrint("Ladder test: facing")
  wait_for(1)
  hero:LookAt(away)
  wait_for(0.2)
  DebugPrint("Ladder test: away")
  wait_for(1)
  DebugPrint("Ladder test: done")
end)
g_LadderThread:Start()
)";

TEST(GameRunProps, AHeroInTheLaddersZoneFacingItIsToldToClimbEveryFrameAndTurnedAwayNot) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kLadderThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(180000);
    options.signalOnLog = "Ladder test: done";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    // The told frames between the marks: 20 a second while he faces it, none once he has turned.
    int facing = 0, away = 0, phase = 0;
    for (const std::string& line : run.log) {
        if (line.find("Ladder test: facing") != std::string::npos) phase = 1;
        if (line.find("Ladder test: away") != std::string::npos) phase = 2;
        if (line.find("Ladder test: done") != std::string::npos) phase = 3;
        if (line.find("Ladder PropLadder: LADD") == std::string::npos) continue;
        if (phase == 1) ++facing;
        if (phase == 2) ++away;
    }
    EXPECT_GE(facing, 18) << run.Describe();
    EXPECT_LE(facing, 26);
    EXPECT_EQ(away, 0);
    EXPECT_TRUE(run.LogHas("Stand-in: ladders: no hero ladder behaviour, so \"LADD\" starts no climb"));
}

}  // namespace
}  // namespace zorva::test
