// The hero's doors in the running game: the demo's "DemoPhysDoor" is a 0.9 m leaf hinged at (42.55, 10.5)
// that lies along +x when closed, its front facing +z. The hero is put 1 m before it on its front side
// (43, 0, 11.5); the action key there opens the leaf with his left hand (take 0x206): the leaf swings away
// from him along the take's push events, 80 degrees at push_end, and keeps its push rate to its limit.
// Pressed again at once, before the take's fast close point, the opening turns into a fast close (state 9)
// and the leaf comes back and latches.
// The demo's cupboard "DemoCupboard" is a box whose 0.7 m leaf "DemoCupboardLeaf" is hinged at (47.15, 10.36)
// before it; the leaf lies along +x when closed and opens towards -z, where the hero is put beside its sweep
// (48.1, 0, 9.7). The action key there opens it along the cupboard take to its widest opening, 72 degrees,
// and lights "CupboardLight" inside while he looks; the key again closes the leaf, which latches, and the
// light goes out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_paths.h"

namespace zorva::test {
namespace {

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y). The leaf's angle is
// the angle from the door entity's front (its z axis, which turns with the leaf) to a point 5 m in front
// of the closed door: 0 closed, the opening angle once it turns.
constexpr char kDoorThread[] = R"(
g_DoorThread = LuaThread()
g_DoorThread:Create(nil, function()
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3) do ThreadIdle() end
  local door = DebugGetEntity("DemoPhysDoor")
  gHeroTeleportTo(43, TELEPORT_Z, 0)
  wait_for(0.5)
  DebugPrint("Door test: closed angle " .. door:GetAngleTo(42.55, -15.5, 0.05))
  DebugPrint("Door test: start")
  local start = GetInGameAbsoluteTime()
  while door and GetInGameAbsoluteTime() < start + 5 do
    DebugPrint("Door test: at " .. (GetInGameAbsoluteTime() - start) .. " angle " .. door:GetAngleTo(42.55, -15.5, 0.05))
    wait_for(0.1)
  end
  DebugPrint("Door test: done")
end)
g_DoorThread:Start()
)";

constexpr char kCupboardThread[] = R"(
g_CupboardThread = LuaThread()
g_CupboardThread:Create(nil, function()
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3) do ThreadIdle() end
  local leaf = DebugGetEntity("DemoCupboardLeaf")
  gHeroTeleportTo(48.1, -9.7, 0)
  wait_for(0.5)
  DebugPrint("Cupboard test: start")
  local start = GetInGameAbsoluteTime()
  while leaf and GetInGameAbsoluteTime() < start + 6 do
    DebugPrint("Door test: at " .. (GetInGameAbsoluteTime() - start) .. " angle " .. leaf:GetAngleTo(47.15, -15.36, 0.05))
    wait_for(0.1)
  end
  DebugPrint("Door test: done")
end)
g_CupboardThread:Start()
)";

// In the Playground (where the hand lamp goes into the hero's left hand and lights there) the hero is put at
// the hand lamp station's marker, 0.6 m from PgHandLamp, and takes it with the action key; then he is put
// beside PgCupboard as the demo's cupboard run puts him beside DemoCupboard, and the key opens it. Each
// sample reads the cupboard's light as well.
constexpr char kLampCupboardThread[] = R"(
g_CupboardThread = LuaThread()
g_CupboardThread:Create(nil, function()
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3) do ThreadIdle() end
  local leaf = DebugGetEntity("PgCupboardLeaf")
  local light = DebugGetEntity("PgCupboardLight")
  gHeroTeleportTo(183.31, -202.62, 0)
  wait_for(0.5)
  DebugPrint("Lamp test: start")
  wait_for(3.5)
  gHeroTeleportTo(208.9, -193.91, 0)
  DebugPrint("Cupboard test: start")
  local start = GetInGameAbsoluteTime()
  while leaf and GetInGameAbsoluteTime() < start + 6 do
    local on = 0
    if light:LightIsEnabled() then on = 1 end
    DebugPrint("Door test: at " .. (GetInGameAbsoluteTime() - start) .. " angle " .. leaf:GetAngleTo(207.95, -199.57, 0.05) .. " light " .. on)
    wait_for(0.1)
  end
  DebugPrint("Door test: done")
end)
g_CupboardThread:Start()
)";

// The demo's cupboard with its leaf hinged at the other edge, (47.85, 10.36), and turned half round: closed
// it lies along -x. Each sample gives the angles from the leaf's front to two points 0.7 m from the hinge, 72
// degrees out of the closed line: towards the hero (-z) and into the box (+z). The leaf stands in the plane
// through the one it swung to: 90 degrees from its front.
constexpr char kMirroredCupboardThread[] = R"(
g_CupboardThread = LuaThread()
g_CupboardThread:Create(nil, function()
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3) do ThreadIdle() end
  local leaf = DebugGetEntity("DemoCupboardLeaf")
  gHeroTeleportTo(48.1, -9.7, 0)
  wait_for(0.5)
  DebugPrint("Cupboard test: start")
  local start = GetInGameAbsoluteTime()
  while leaf and GetInGameAbsoluteTime() < start + 6 do
    DebugPrint("Mirrored test: at " .. (GetInGameAbsoluteTime() - start) .. " out " .. leaf:GetAngleTo(47.634, -9.694, 0.05) .. " in " .. leaf:GetAngleTo(47.634, -11.026, 0.05))
    wait_for(0.1)
  end
  DebugPrint("Door test: done")
end)
g_CupboardThread:Start()
)";

struct Sample {
    float time = 0, angle = 0;
};

std::vector<Sample> Samples(const GameRun& run) {
    std::vector<Sample> out;
    for (const std::string& line : run.LogLines("Door test: at ")) {
        Sample s;
        if (std::sscanf(line.c_str() + line.find("Door test: at "), "Door test: at %f angle %f", &s.time,
                        &s.angle) == 2)
            out.push_back(s);
    }
    return out;
}

struct OpenEntry {
    int state = -1;
    unsigned take = 0;
    float angle = 0;
};

std::vector<OpenEntry> OpenEntries(const GameRun& run, const std::string& leaf = "DemoPhysDoor") {
    std::vector<OpenEntry> out;
    const std::string head = "Open " + leaf + ": state ";
    const std::string format = head + "%d, take 0x%x, leaf angle %f";
    for (const std::string& line : run.LogLines(head)) {
        OpenEntry e;
        if (std::sscanf(line.c_str() + line.find(head), format.c_str(), &e.state, &e.take, &e.angle) == 3)
            out.push_back(e);
    }
    return out;
}

// The hero is put 1 m before the leaf's front (script z -11.5) or, `behind`, 1 m behind it.
GameRun RunDoor(GameFolder& folder, const std::string& keysUntil, bool behind = false) {
    folder.SetIni("Debug", "LogHeroStates", "1");
    SetFixedRateDemo(folder);
    std::string thread = kDoorThread;
    thread.replace(thread.find("TELEPORT_Z"), 10, behind ? "-9.5" : "-11.5");
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + thread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Door test: done";
    options.keys = "E";
    options.keysAfter = "Door test: start";
    options.keysUntil = keysUntil;
    return folder.Run(options);
}

TEST(GameRunHeroDoors, TheActionKeyOpensTheDoorsLeafAlongTheTakeAndTheHeroWalksOnAfterwards) {
    GameFolder folder;
    const GameRun run = RunDoor(folder, "");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<OpenEntry> entries = OpenEntries(run);
    ASSERT_GE(entries.size(), 2u) << JoinLines(run.LogLines("Open ")) << run.Describe();
    EXPECT_EQ(entries.front().state, 1);
    EXPECT_EQ(entries.front().take, 0x206u) << "the front side's opening, with the left hand";
    EXPECT_NEAR(entries.front().angle, 0.0f, 0.5f);
    EXPECT_EQ(entries.back().state, 1);
    EXPECT_NEAR(entries.back().angle, 90.0f, 1.0f) << "the push rate carries the leaf to its limit";
    EXPECT_FALSE(run.LogHas("Open DemoPhysDoor: the leaf is latched"));
    // Put down with his back to the door, he turns round and steps up to it so that the take's left hand
    // meets the handle on his side; his drawn hand holds it as the push starts.
    const std::vector<std::string> held = run.LogLines("Open DemoPhysDoor: as he pushes his left hand is at");
    ASSERT_EQ(held.size(), 1u) << JoinLines(run.LogLines("Open "));
    float h[3], t[3], k[3];
    ASSERT_EQ(std::sscanf(held[0].c_str() + held[0].find("hand is at"),
                          "hand is at (%f, %f, %f), the take's at (%f, %f, %f), the handle at (%f, %f, %f)",
                          &h[0], &h[1], &h[2], &t[0], &t[1], &t[2], &k[0], &k[1], &k[2]),
              9)
        << held[0];
    const float drawn = std::sqrt((h[0] - k[0]) * (h[0] - k[0]) + (h[1] - k[1]) * (h[1] - k[1]) +
                                  (h[2] - k[2]) * (h[2] - k[2]));
    const float own = std::hypot(t[0] - k[0], t[2] - k[2]);
    std::printf("as he pushes: drawn hand %.3f m from the handle, the take's %.3f m across\n", drawn, own);
    EXPECT_LT(drawn, 0.1f) << held[0];
    // The take's own hand was put on the closed leaf's handle; the push starts with the leaf at 10 degrees,
    // which moves the handle 0.16 m on.
    EXPECT_LT(own, 0.25f) << "the take's hand is not brought to the handle: " << held[0];
    // The door's light is lit while he is at it, and put out as he walks on.
    EXPECT_TRUE(run.LogHasInOrder({"Open DemoPhysDoor: door light on", "Open DemoPhysDoor: state 1",
                                   "Open DemoPhysDoor: door light off", "Hero HMOV: state"}))
        << JoinLines(run.LogLines("Open "));
    EXPECT_TRUE(run.LogHasInOrder({"Open DemoPhysDoor: state 1", "Hero HMOV: state"}))
        << JoinLines(run.LogLines("Hero"));
    // Where the door entity is drawn: closed before, turned with the leaf after.
    const std::vector<std::string> closed = run.LogLines("Door test: closed angle ");
    ASSERT_FALSE(closed.empty()) << run.Describe();
    float closedAngle = 99;
    std::sscanf(closed[0].c_str() + closed[0].find("angle ") + 6, "%f", &closedAngle);
    EXPECT_NEAR(closedAngle, 0.0f, 0.5f);
    const std::vector<Sample> samples = Samples(run);
    ASSERT_GE(samples.size(), 20u) << run.Describe();
    float widest = 0;
    for (const Sample& s : samples)
        widest = std::max(widest, std::fabs(s.angle));
    EXPECT_NEAR(widest, 90.0f, 2.0f);
    EXPECT_NEAR(std::fabs(samples.back().angle), 90.0f, 2.0f) << "the leaf stays open";
    // At push_end (1.2 s into the 2-s take) the leaf stands near 80 degrees.
    const auto atPushEnd = std::find_if(samples.begin(), samples.end(),
                                        [&](const Sample& s) { return std::fabs(s.angle) >= 75.0f; });
    ASSERT_NE(atPushEnd, samples.end());
    EXPECT_NEAR(std::fabs(atPushEnd->angle), 80.0f, 5.0f);
}

// From behind the leaf the opening take is the rear side's, with his right hand: he steps up to the rear
// handle and his drawn right hand holds it as the push starts.
TEST(GameRunHeroDoors, FromBehindTheLeafHeOpensItWithHisRightHandOnTheRearHandle) {
    GameFolder folder;
    const GameRun run = RunDoor(folder, "", true);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<OpenEntry> entries = OpenEntries(run);
    ASSERT_GE(entries.size(), 2u) << JoinLines(run.LogLines("Open ")) << run.Describe();
    EXPECT_EQ(entries.front().take, 0x204u) << "the rear side's opening, with the right hand";
    EXPECT_NEAR(std::fabs(entries.back().angle), 90.0f, 1.0f);
    const std::vector<std::string> held =
        run.LogLines("Open DemoPhysDoor: as he pushes his right hand is at");
    ASSERT_EQ(held.size(), 1u) << JoinLines(run.LogLines("Open "));
    float h[3], t[3], k[3];
    ASSERT_EQ(std::sscanf(held[0].c_str() + held[0].find("hand is at"),
                          "hand is at (%f, %f, %f), the take's at (%f, %f, %f), the handle at (%f, %f, %f)",
                          &h[0], &h[1], &h[2], &t[0], &t[1], &t[2], &k[0], &k[1], &k[2]),
              9)
        << held[0];
    const float drawn = std::sqrt((h[0] - k[0]) * (h[0] - k[0]) + (h[1] - k[1]) * (h[1] - k[1]) +
                                  (h[2] - k[2]) * (h[2] - k[2]));
    std::printf("from behind, as he pushes: drawn right hand %.3f m from the handle\n", drawn);
    EXPECT_LT(drawn, 0.1f) << held[0];
}

TEST(GameRunHeroDoors, ASecondPressBeforeTheFastClosePointClosesTheLeafAgainAndLatchesIt) {
    GameFolder folder;
    const GameRun run = RunDoor(folder, "fast close requested");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<OpenEntry> entries = OpenEntries(run);
    ASSERT_GE(entries.size(), 3u) << JoinLines(run.LogLines("Open ")) << run.Describe();
    EXPECT_EQ(entries[0].state, 1);
    EXPECT_EQ(entries[1].state, 9);
    EXPECT_EQ(entries[1].take, 0x209u) << "the fast close of the left-hand opening";
    EXPECT_GT(entries[1].angle, 5.0f) << "the leaf had begun to open\n" << JoinLines(run.LogLines("Open "));
    EXPECT_EQ(entries.back().state, 9);
    EXPECT_NEAR(entries.back().angle, 0.0f, 1.0f);
    EXPECT_TRUE(run.LogHasInOrder({"Open DemoPhysDoor: state 9", "Open DemoPhysDoor: the leaf is latched"}))
        << JoinLines(run.LogLines("Open "));
    const std::vector<Sample> samples = Samples(run);
    ASSERT_GE(samples.size(), 20u) << run.Describe();
    EXPECT_NEAR(samples.back().angle, 0.0f, 1.0f) << "drawn closed again";
}

TEST(GameRunHeroDoors, TheActionKeyOpensTheCupboardUnderItsLightAndTheKeyAgainClosesIt) {
    GameFolder folder;
    folder.SetIni("Debug", "LogHeroStates", "1");
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kCupboardThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Door test: done";
    // At 20 frames a second the second press comes 3 s after the first: the take reaches its widest opening
    // after 1.8 s.
    options.keys = "E K*60 E";
    options.keysAfter = "Cupboard test: start";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<OpenEntry> entries = OpenEntries(run, "DemoCupboard");
    ASSERT_GE(entries.size(), 4u) << JoinLines(run.LogLines("Open ")) << run.Describe();
    EXPECT_EQ(entries[0].state, 5);
    EXPECT_EQ(entries[0].take, 0x218u);
    EXPECT_NEAR(entries[0].angle, 0.0f, 0.5f);
    EXPECT_EQ(entries[1].state, 7);
    EXPECT_NEAR(std::fabs(entries[1].angle), 72.0f, 3.0f) << "the take's angle_max";
    EXPECT_EQ(entries[2].state, 6);
    EXPECT_EQ(entries.back().state, 6);
    EXPECT_NEAR(entries.back().angle, 0.0f, 1.0f);
    // The light goes out as he stops looking, before the closing state begins.
    EXPECT_TRUE(run.LogHasInOrder({"Open DemoCupboard: state 7", "Open DemoCupboard: cupboard light on",
                                   "Open DemoCupboard: cupboard light off", "Open DemoCupboard: state 6",
                                   "Open DemoCupboard: the leaf is latched", "Hero HMOV: state"}))
        << JoinLines(run.LogLines("Open "));
    // He steps up to the leaf so that his left hand meets its handle as the take reaches for it.
    const std::vector<std::string> reach =
        run.LogLines("Open DemoCupboard: at open_start his left hand is at");
    ASSERT_EQ(reach.size(), 1u) << JoinLines(run.LogLines("Open "));
    float handX = 0, handY = 0, handZ = 0, across = 99;
    ASSERT_EQ(std::sscanf(reach[0].c_str() + reach[0].find("hand is at"),
                          "hand is at (%f, %f, %f), %f m across", &handX, &handY, &handZ, &across),
              4)
        << reach[0];
    // Put down 0.36 m away, he ends within a hand's breadth of it (the take still blends in then).
    EXPECT_LT(across, 0.12f) << reach[0];
    EXPECT_NEAR(handY, 1.05f, 0.05f) << "the hand is not at the handle's height (1.05 m)";
    EXPECT_TRUE(run.LogHasInOrder({"Open DemoCupboard: he steps 0.3", "Open DemoCupboard: state 7"}))
        << JoinLines(run.LogLines("Open "));
    // The left arm's limb follows the leaf's front handle: as the take's hand takes it, the drawn hand is on
    // it (within the arm's reach, 0.1 m); while he looks inside, the leaf turned 72 degrees, the drawn hand
    // has followed the handle, which the take's own hand is far from.
    for (const char* when : {"as he takes the handle", "while he looks"}) {
        const std::vector<std::string> held =
            run.LogLines(std::string("Open DemoCupboard: ") + when + " his left hand is at");
        ASSERT_EQ(held.size(), 1u) << when << JoinLines(run.LogLines("Open "));
        float h[3], t[3], k[3];
        ASSERT_EQ(
            std::sscanf(held[0].c_str() + held[0].find("hand is at"),
                        "hand is at (%f, %f, %f), the take's at (%f, %f, %f), the handle at (%f, %f, %f)",
                        &h[0], &h[1], &h[2], &t[0], &t[1], &t[2], &k[0], &k[1], &k[2]),
            9)
            << held[0];
        const float drawn = std::sqrt((h[0] - k[0]) * (h[0] - k[0]) + (h[1] - k[1]) * (h[1] - k[1]) +
                                      (h[2] - k[2]) * (h[2] - k[2]));
        const float own = std::sqrt((t[0] - k[0]) * (t[0] - k[0]) + (t[1] - k[1]) * (t[1] - k[1]) +
                                    (t[2] - k[2]) * (t[2] - k[2]));
        std::printf("%s: drawn hand %.3f m from the handle, the take's %.3f m\n", when, drawn, own);
        if (std::string(when) == "while he looks") {
            EXPECT_LT(drawn, 0.2f) << held[0];
            EXPECT_GT(own, 0.5f) << held[0];
        } else {
            EXPECT_LT(drawn, 0.1f) << held[0];
        }
        EXPECT_LE(drawn, own + 0.005f) << held[0];
    }
    // Where the leaf is drawn: it swings out to its widest opening, holds there while the key is held, and
    // is closed again at the end.
    const std::vector<Sample> samples = Samples(run);
    ASSERT_GE(samples.size(), 30u) << run.Describe();
    float widest = 0;
    int heldOpen = 0;
    for (const Sample& s : samples) {
        widest = std::max(widest, std::fabs(s.angle));
        if (std::fabs(std::fabs(s.angle) - 72.0f) < 3.0f) ++heldOpen;
    }
    EXPECT_NEAR(widest, 72.0f, 3.0f);
    EXPECT_GE(heldOpen, 5) << "the leaf is held open while he looks inside";
    EXPECT_NEAR(samples.front().angle, 0.0f, 1.0f);
    EXPECT_NEAR(samples.back().angle, 0.0f, 1.0f) << "drawn closed again";
}

// With the lit hand lamp in his hand the hero opens the cupboard as before, but its own light stays dark:
// his lamp lights the inside.
TEST(GameRunHeroDoors, WithALitLampInHisHandTheCupboardOpensWithoutItsLight) {
    GameFolder folder;
    folder.SetIni("Debug", "LogHeroStates", "1");
    SetFixedRateDemo(folder);
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kLampCupboardThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Door test: done";
    // E takes the lamp; 3.5 s later he stands at the cupboard: E opens it and E 3 s later closes it.
    options.keys = "E K*80 E K*60 E";
    options.keysAfter = "Lamp test: start";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<OpenEntry> entries = OpenEntries(run, "PgCupboard");
    ASSERT_GE(entries.size(), 3u) << JoinLines(run.LogLines("Open ")) << JoinLines(run.LogLines("Hero H"))
                                  << run.Describe();
    EXPECT_EQ(entries[1].state, 7);
    EXPECT_NEAR(std::fabs(entries[1].angle), 72.0f, 3.0f);
    // The lamp came into his left hand, lit, before he opened the cupboard.
    EXPECT_TRUE(run.LogHasInOrder(
        {"Inventory: pocket 11 <- PgHandLamp", "Hero HLLA: state 1 -> 2", "Open PgCupboard: state 5"}))
        << JoinLines(run.LogLines("Hero H"));
    EXPECT_TRUE(run.LogHasInOrder({"Open PgCupboard: state 7",
                                   "Open PgCupboard: his lamp is lit: the cupboard light stays off",
                                   "Open PgCupboard: state 6"}))
        << JoinLines(run.LogLines("Open "));
    EXPECT_FALSE(run.LogHas("Open PgCupboard: cupboard light on"))
        << JoinLines(run.LogLines("Open ")) << JoinLines(run.LogLines("amp"))
        << JoinLines(run.LogLines("nventory")) << JoinLines(run.LogLines("Hero H"));
    // The leaf stands open while he looks, and the cupboard's light is never lit.
    int open = 0, lit = 0;
    for (const std::string& line : run.LogLines("Door test: at ")) {
        float time = 0, angle = 0;
        int light = -1;
        ASSERT_EQ(std::sscanf(line.c_str() + line.find("Door test: at "),
                              "Door test: at %f angle %f light %d", &time, &angle, &light),
                  3)
            << line;
        open += std::fabs(std::fabs(angle) - 72.0f) < 3.0f;
        lit += light == 1;
    }
    EXPECT_GE(open, 5) << "the leaf is not held open";
    EXPECT_EQ(lit, 0) << "the cupboard's light came on beside his lamp";
}

// A leaf hinged at its right edge swings out towards the hero as the demo's does, not into its box: he
// stands on its negative side, and the take's widest opening is -72 degrees there.
// The cupboard's take suits its handle's height: the demo's handle, 1.0 m above his feet, is within 0.15 of
// where the normal take's left hand reaches at open_start (0.99 m); so is one 0.1 m higher, while one
// 0.15 m higher or more is opened with the high-handle take. A hero without that take leaves such a
// cupboard closed.
TEST(GameRunHeroDoors, ACupboardHandleBeyondTheNormalTakesReachIsOpenedWithTheHighHandleTake) {
    struct Case {
        const char* leafY;  // the leaf's hinge height (the handle 1.0 m above it)
        bool withHighTake;
        unsigned take;  // 0: the cupboard stays closed
    };
    const std::string layout = ReadFile(SourceDir() + "/content/layout/demo_layout.json");
    const std::string highTake = R"("535": "Open535", )";
    ASSERT_NE(layout.find(highTake), std::string::npos);
    for (const Case c : {Case{"0.05", true, 0x218u}, Case{"0.15", true, 0x218u}, Case{"0.2", true, 0x217u},
                         Case{"0.35", true, 0x217u}, Case{"0.35", false, 0u}}) {
        SCOPED_TRACE(std::string("leaf at ") + c.leafY + (c.withHighTake ? "" : ", no high take"));
        GameFolder folder;
        folder.SetIni("Debug", "LogHeroStates", "1");
        SetFixedRateDemo(folder);
        const std::string leafAt =
            R"({"name":"Pos","type":"FLOAT","array":true,"values":[47.15,0.05,10.36,1]},)";
        const std::string raised =
            std::string(R"({"name":"Pos","type":"FLOAT","array":true,"values":[47.15,)") + c.leafY +
            ",10.36,1]},";
        std::string ownLayout = layout;
        if (!c.withHighTake) ownLayout = ReplaceOnce(ownLayout, highTake, "");
        ASSERT_EQ(folder.BuildBank(ReplaceOnce(GameFolder::DemoBankManifest(), leafAt, raised), "zorva.bnk",
                                   {}, ownLayout),
                  0);
        folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kCupboardThread);
        RunOptions options;
        options.signal = SIGTERM;
        options.timeout = std::chrono::milliseconds(120000);
        options.signalOnLog = "Door test: done";
        options.keys = "E K*60 E";
        options.keysAfter = "Cupboard test: start";
        const GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        const std::vector<std::string> chosen = run.LogLines("Open DemoCupboard: the handle ");
        // Once a press; the second press, with nothing opened, tries again.
        ASSERT_EQ(chosen.size(), c.take ? 1u : 2u) << JoinLines(run.LogLines("Open "));
        std::printf("%s\n", chosen[0].c_str());
        const std::vector<OpenEntry> entries = OpenEntries(run, "DemoCupboard");
        if (!c.take) {
            EXPECT_TRUE(run.LogHas(
                "Open DemoCupboard: the hero has no take 0x217: the cupboard is left as it stands"))
                << JoinLines(run.LogLines("Open "));
            EXPECT_FALSE(run.LogHas("Open DemoCupboard: state 7")) << JoinLines(run.LogLines("Open "));
            for (const OpenEntry& e : entries)
                EXPECT_NEAR(e.angle, 0.0f, 0.5f) << "the leaf moved";
            continue;
        }
        ASSERT_GE(entries.size(), 3u) << JoinLines(run.LogLines("Open ")) << run.Describe();
        EXPECT_EQ(entries[0].take, c.take) << chosen[0];
        EXPECT_EQ(entries[1].state, 7);
        EXPECT_NEAR(entries[1].angle, 72.0f, 3.0f) << JoinLines(run.LogLines("Open "));
        EXPECT_NEAR(entries.back().angle, 0.0f, 1.0f);
    }
}

TEST(GameRunHeroDoors, ALeafHingedAtItsOtherEdgeOpensTowardsTheHeroToo) {
    GameFolder folder;
    folder.SetIni("Debug", "LogHeroStates", "1");
    SetFixedRateDemo(folder);
    const std::string leafAt = R"({"name":"Pos","type":"FLOAT","array":true,"values":[47.15,0.05,10.36,1]},)";
    ASSERT_EQ(folder.BuildBank(
                  ReplaceOnce(GameFolder::DemoBankManifest(), leafAt,
                              R"({"name":"Pos","type":"FLOAT","array":true,"values":[47.85,0.05,10.36,1]},)"
                              R"({"name":"Rot","type":"FLOAT","array":true,"values":[0,1,0,0]},)"),
                  "zorva.bnk"),
              0);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kMirroredCupboardThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Door test: done";
    options.keys = "E K*60 E";
    options.keysAfter = "Cupboard test: start";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<OpenEntry> entries = OpenEntries(run, "DemoCupboard");
    ASSERT_GE(entries.size(), 3u) << JoinLines(run.LogLines("Open ")) << run.Describe();
    EXPECT_EQ(entries[1].state, 7);
    EXPECT_NEAR(entries[1].angle, -72.0f, 3.0f) << "opened to the side he stands on";
    EXPECT_NEAR(entries.back().angle, 0.0f, 1.0f);
    EXPECT_TRUE(run.LogHas("Open DemoCupboard: the leaf is latched")) << JoinLines(run.LogLines("Open "));
    // Where the leaf is drawn: while he looks it stands in the plane through the point out towards him.
    int out = 0, in = 0;
    for (const std::string& line : run.LogLines("Mirrored test: at ")) {
        float time = 0, towards = 0, into = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + line.find("Mirrored test: at "),
                              "Mirrored test: at %f out %f in %f", &time, &towards, &into),
                  3)
            << line;
        out += std::fabs(std::fabs(towards) - 90.0f) < 4.0f;
        in += std::fabs(std::fabs(into) - 90.0f) < 4.0f;
    }
    EXPECT_GE(out, 5) << "the leaf is not seen open towards him" << JoinLines(run.LogLines("Mirrored test"));
    EXPECT_EQ(in, 0) << "the leaf swung into its box";
}

}  // namespace
}  // namespace zorva::test
