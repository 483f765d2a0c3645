// The demo's "DemoPhysDoor" as a physical door: a 0.9 m leaf hinged at (42.55, 10.5), lying along +x when
// closed. It takes its closed pose and latches as it comes into the world; the hero's action key before it
// frees its latch and swings it open, and its opening noise ("NoiseOnOpen", the thud, heard 12 m round)
// reaches the AI as stimuli at the door while the thud plays. A crafted leaf that starts 30 degrees open,
// locked, is drawn that far open; without a latch name it never latches. On the OpenGL device, the
// Playground's copy of the door (PgPhysDoor) is seen standing open where the shipped one stands closed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"

namespace zorva::test {
namespace {

constexpr char kDoorThread[] = R"(
g_DoorThread = LuaThread()
g_DoorThread:Create(nil, function()
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3) do ThreadIdle() end
  local door = DebugGetEntity("DemoPhysDoor")
  gHeroTeleportTo(43, -11.5, 0)
  wait_for(0.5)
  DebugPrint("Door test: closed angle " .. door:GetAngleTo(42.55, -15.5, 0.05))
  DebugPrint("Door test: start")
  wait_for(4)
  DebugPrint("Door test: open angle " .. door:GetAngleTo(42.55, -15.5, 0.05))
  DebugPrint("Door test: done")
end)
g_DoorThread:Start()
)";

// The door's script functions: "DoorOpenTo" swings the shipped leaf most of the way open over a second
// and back shut; "DoorSetLocked" locks it before the hero's action key.
constexpr char kScriptedDoorThread[] = R"(
g_DoorThread = LuaThread()
g_DoorThread:Create(nil, function()
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3) do ThreadIdle() end
  local door = DebugGetEntity("DemoPhysDoor")
  gHeroTeleportTo(43, -11.5, 0)
  door:DoorOpenTo(0.8, 1.0)
  wait_for(2)
  DebugPrint("Door test: scripted angle " .. door:GetAngleTo(42.55, -15.5, 0.05))
  door:DoorOpenTo(0, 0.5)
  wait_for(1.5)
  DebugPrint("Door test: shut angle " .. door:GetAngleTo(42.55, -15.5, 0.05))
  door:DoorSetLocked(true)
  DebugPrint("Door test: start")
  wait_for(4)
  DebugPrint("Door test: open angle " .. door:GetAngleTo(42.55, -15.5, 0.05))
  DebugPrint("Door test: done")
end)
g_DoorThread:Start()
)";

// The crafted leaf: 30 degrees open, locked, without a latch name.
std::string CraftedManifest() {
    const std::string latch = R"({"name":"LinkedLatch","type":"STRING","value":"DemoPhysDoorLatch"})";
    const std::string crafted =
        R"({"name":"RelativeOpeningAngle","type":"FLOAT","value":30.0},{"name":"IsLocked","type":"BOOL","value":true})";
    return ReplaceOnce(GameFolder::DemoBankManifest(), latch, crafted);
}

GameRun RunDoor(GameFolder& folder, bool pressAction, const char* thread = kDoorThread) {
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + thread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Door test: done";
    if (pressAction) {
        options.keys = "E";
        options.keysAfter = "Door test: start";
    }
    return folder.Run(options);
}

float AngleAfter(const GameRun& run, const std::string& head) {
    const std::vector<std::string> lines = run.LogLines(head);
    float angle = 999;
    if (!lines.empty()) std::sscanf(lines[0].c_str() + lines[0].find(head) + head.size(), "%f", &angle);
    return angle;
}

struct Stimulus {
    float x = 0, y = 0, z = 0, radius = 0;
};

std::vector<Stimulus> StimuliOfRadius(const GameRun& run, float radius) {
    std::vector<Stimulus> out;
    for (const std::string& line : run.LogLines("AI stimulus ")) {
        const size_t at = line.find(": at (");
        Stimulus s;
        if (at == std::string::npos ||
            std::sscanf(line.c_str() + at, ": at (%f, %f, %f), radius %f", &s.x, &s.y, &s.z, &s.radius) != 4)
            continue;
        if (s.radius > radius - 0.01f && s.radius < radius + 0.01f) out.push_back(s);
    }
    return out;
}

TEST(GameRunPhysicalDoors, TheShippedDoorLatchesOnceAndItsOpeningThudIsHeardAtTheDoor) {
    GameFolder folder;
    const GameRun run = RunDoor(folder, true);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_EQ(run.LogLines("Door DemoPhysDoor.0: closed pose at 0.000 rad").size(), 1u) << run.Describe();
    EXPECT_EQ(run.LogLines("Door DemoPhysDoor.0: latched at 0.000 rad (locked 0)").size(), 1u)
        << JoinLines(run.LogLines("Door DemoPhysDoor"));
    EXPECT_TRUE(run.LogHasInOrder({"Door DemoPhysDoor.0: latched at", "Door test: start"}));
    EXPECT_NEAR(AngleAfter(run, "Door test: closed angle "), 0.0f, 0.5f);
    EXPECT_GT(std::fabs(AngleAfter(run, "Door test: open angle ")), 45.0f) << "the action key swung it open";
    const std::vector<Stimulus> thuds = StimuliOfRadius(run, 12.0f);
    ASSERT_FALSE(thuds.empty()) << JoinLines(run.LogLines("AI stimulus "));
    for (const Stimulus& s : thuds) {
        EXPECT_NEAR(s.x, 42.55f, 0.01f);
        EXPECT_NEAR(s.z, 10.5f, 0.01f);
    }
    EXPECT_LT(thuds.size(), 20u) << "the noise stops with its thud";
}

TEST(GameRunPhysicalDoors, AScriptSwingsTheDoorOpenAndShutAndALockedDoorStaysShutUnderTheActionKey) {
    GameFolder folder;
    const GameRun run = RunDoor(folder, true, kScriptedDoorThread);
    ASSERT_TRUE(run.LogHas("Door test: done")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_GT(std::fabs(AngleAfter(run, "Door test: scripted angle ")), 50.0f)
        << JoinLines(run.LogLines("Door "));
    EXPECT_NEAR(AngleAfter(run, "Door test: shut angle "), 0.0f, 3.0f);
    EXPECT_NEAR(AngleAfter(run, "Door test: open angle "), 0.0f, 3.0f)
        << "locked: the action key does not open it";
}

TEST(GameRunPhysicalDoors, UntouchedTheShippedDoorMakesNoNoise) {
    GameFolder folder;
    const GameRun run = RunDoor(folder, false);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(StimuliOfRadius(run, 12.0f).empty()) << JoinLines(run.LogLines("AI stimulus "));
    EXPECT_NEAR(AngleAfter(run, "Door test: open angle "), 0.0f, 0.5f);
}

TEST(GameRunPhysicalDoors, ALockedLeafWithoutALatchNameStartsThirtyDegreesOpenAndNeverLatches) {
    GameFolder folder;
    ASSERT_EQ(folder.BuildBank(CraftedManifest(), "zorva.bnk"), 0);
    const GameRun run = RunDoor(folder, false);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Door DemoPhysDoor.0: placed at 0.524 rad")) << JoinLines(run.LogLines("Door "));
    EXPECT_FALSE(run.LogHas("Door DemoPhysDoor.0: latched at"));
    EXPECT_NEAR(std::fabs(AngleAfter(run, "Door test: closed angle ")), 30.0f, 1.0f)
        << "drawn where it starts";
}

// The hero walks to the Playground door's front and stays there without opening it: the leaf the crafted
// bank starts open is drawn away from where the shipped, latched one stands.
TEST(GameRunPhysicalDoors, OnTheScreenTheLeafStandsWhereItsAngleSays) {
    constexpr const char* kKeys = "W+A*13 W*110 K*20";
    constexpr int kFrame = 140;
    GameFolder shipped, crafted;
    ASSERT_EQ(crafted.BuildBank(CraftedManifest(), "zorva.bnk"), 0);
    auto open =
        std::async(std::launch::async, [&] { return playground::BaselineWalk(crafted, kKeys, {kFrame}); });
    const GameRun closed = playground::BaselineWalk(shipped, kKeys, {kFrame});
    const GameRun opened = open.get();
    for (const GameRun* r : {&closed, &opened})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    EXPECT_TRUE(closed.LogHas("Door PgPhysDoor.0: latched at")) << JoinLines(closed.LogLines("Door "));
    EXPECT_TRUE(opened.LogHas("Door PgPhysDoor.0: placed at 0.524 rad"))
        << JoinLines(opened.LogLines("Door "));
    playground::KeepShot(shipped, kFrame, "physdoor-closed");
    playground::KeepShot(crafted, kFrame, "physdoor-open");
    const playground::DifferingArea moved =
        playground::DifferingBox(playground::Frame(crafted, kFrame), playground::Frame(shipped, kFrame));
    std::printf("physical door: %zu pixels differ in x %u-%u, y %u-%u\n", moved.count, moved.left,
                moved.right, moved.top, moved.bottom);
    EXPECT_GT(moved.count, playground::kFeaturePixels * 4)
        << "the open leaf is drawn where the closed one is";
}

}  // namespace
}  // namespace zorva::test
