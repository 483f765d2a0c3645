// The hero's ground locomotion in the running game: the demo chapter at 20 frames a second with the hero's
// state changes logged and without the level script's move of the hero; one second in, a script places him
// in the open at (60, 0, 60), far from the terrain's edge and from every placed entity. The keys (the
// keyboard's physical keys: forward is the one that the binding names "Z" on its own layout, W here) are
// held for a number of frames once his reactions to his own script's hits (2, 2.5 and 4 s) are over; at the
// end of the game his character controller logs where he stands.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gamerun/terrain_views.h"
#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr float kStartX = 60.0f, kStartZ = 60.0f;

struct WalkEnd {
    bool found = false;
    float x = 0, y = 0, z = 0;
};

WalkEnd EndOfGame(const GameRun& run) {
    WalkEnd w;
    const auto lines = run.LogLines("Character Hero: at (");
    if (lines.empty()) return w;
    const std::string& line = lines.back();
    w.found = std::sscanf(line.c_str() + line.find("Character Hero: at ("), "Character Hero: at (%f, %f, %f)",
                          &w.x, &w.y, &w.z) == 3;
    return w;
}

// The folder's settings and script for a walk: placed at (60, height, 60) one second in, the test's keys
// once his own hits are over, the end at the given game time.
void PrepareWalk(GameFolder& folder, double seconds, const std::string& more = {}, int height = 0) {
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Debug", "LogHeroStates", "1");
    // The demo's own settings keep the command cheats on: the run key, which the fly toggle shares, runs.
    SetFixedRateDemo(folder);
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    demo +=
        "\ng_WalkThread = LuaThread()\ng_WalkThread:Create(nil, function()\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do\n    ThreadIdle()\n  end\n"
        "  gHeroTeleportTo(60, -60, " +
        std::to_string(height) +
        ")\n"
        "  DebugPrint(\"Walk test: placed\")\n"
        "  while GetInGameAbsoluteTime() < 5.5 do\n    ThreadIdle()\n  end\n"
        "  DebugPrint(\"Walk test: his own hits are over\")\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= " +
        std::to_string(seconds) +
        ") do\n    ThreadIdle()\n  end\n  DebugPrint(\"Walk test: done\")\nend)\ng_WalkThread:Start()\n" +
        more;
    folder.Write("DEMO.LUA", demo);
}

GameRun RunKeys(GameFolder& folder, const std::string& keys, double seconds, const std::string& more = {},
                const std::string& keysAfter = "Walk test: his own hits are over", int height = 0) {
    PrepareWalk(folder, seconds, more, height);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Walk test: done";
    options.keys = keys;
    options.keysAfter = keysAfter;
    return folder.Run(options);
}

// The player's bindings on the game controller: the left stick moves him, its first button is the run.
void BindThePad(GameFolder& folder) {
    folder.SetIni("Devices", "ConfigUsed", "\"Pad\"");
    folder.WriteIni(folder.Ini() +
                    "\n[DeviceConfig_Pad]\n"
                    "SetAction = \"FORWARD\" \"X360PAD\" \"STICK_0_UP\"\n"
                    "SetAction = \"BACKWARD\" \"X360PAD\" \"STICK_0_DOWN\"\n"
                    "SetAction = \"LEFT\" \"X360PAD\" \"STICK_0_LEFT\"\n"
                    "SetAction = \"RIGHT\" \"X360PAD\" \"STICK_0_RIGHT\"\n"
                    "SetAction = \"RUN_ENABLE\" \"X360PAD\" \"BUTTON_0\"\n");
}

// Forward held for 40 frames (2 s), on the keyboard or, with the player's bindings on a game controller,
// its left stick pushed fully forward: he walks at the walk velocity (2 m/s, reached within 0.2 s) and stops
// once the key or the stick is let go, about 4 m ahead of where he stood and on the same ground.
TEST(GameRunHeroWalk, ForwardHeldFortyFramesWalksHimAboutFourMetresAndHeStopsAgain) {
    for (const bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "pad" : "keyboard");
        GameFolder folder;
        if (pad) BindThePad(folder);
        const GameRun run = RunKeys(folder, pad ? "PadLY=-32767*40" : "W*40", 9.5);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        EXPECT_TRUE(run.LogHasInOrder({"Hero HMOV: state Stand -> Walk", "Hero HMOV: state Walk -> Stand"}))
            << run.Describe();
        const WalkEnd w = EndOfGame(run);
        ASSERT_TRUE(w.found) << run.Describe();
        const float walked = std::hypot(w.x - kStartX, w.z - kStartZ);
        EXPECT_GE(walked, 3.3f) << run.Describe();
        EXPECT_LE(walked, 4.1f) << run.Describe();
        EXPECT_NEAR(w.y, 0.0f, 0.1f) << run.Describe();
        // The locomotion's own end line tells where its last frame left him, not his start.
        const std::vector<float> end = NumbersAfter(run, "Hero HMOV: at (");
        ASSERT_GE(end.size(), 3u) << run.Describe();
        EXPECT_NEAR(end[0], w.x, 0.15f) << run.Describe();
        EXPECT_NEAR(end[2], w.z, 0.15f) << run.Describe();
    }
}

// Forward held for 80 frames (4 s) in the shipped demo: once his move start has played and he goes at the
// walk velocity, the walk's cycle plays at a rate that matches his ground speed to its clip's root speed
// (within 5%), he advances at HMOV's walk velocity (2 m/s), and his posed feet stand apart as he strides
// (more than 0.4 m at the widest, the legs not together, and less than 1.5 m, a stride).
TEST(GameRunHeroWalk, TheWalksCycleKeepsPaceWithHisGroundSpeedAndHisFeetStrideApart) {
    GameFolder folder;
    const GameRun run = RunKeys(folder, "W*80", 11.5);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<float> steady = NumbersAfter(run, "Hero HMOV: the steady walk went ");
    ASSERT_EQ(steady.size(), 5u) << run.Describe();
    const float ground = steady[0], seconds = steady[1], rate = steady[2], root = steady[3], feet = steady[4];
    std::printf("steady walk: %.3f m/s over %.2f s, layer rate %.3f, clip root %.3f m/s, feet %.2f m apart\n",
                ground, seconds, rate, root, feet);
    EXPECT_GT(seconds, 1.5f) << "too short a steady walk to measure";
    EXPECT_NEAR(ground, 2.0f, 0.1f) << "he does not advance at the walk velocity";
    ASSERT_GT(root, 0.0f) << "the walk's clip does not move its root";
    EXPECT_NEAR(rate * root / ground, 1.0f, 0.05f) << "the cycle's feet slide against the ground";
    EXPECT_GT(feet, 0.4f) << "his legs stay together";
    // No wider than a stride of the walk (its cycle covers 2 m, a step half of it).
    EXPECT_LT(feet, 1.5f) << "his feet are not where his legs are";
    const WalkEnd w = EndOfGame(run);
    ASSERT_TRUE(w.found) << run.Describe();
    EXPECT_GT(std::hypot(w.x - kStartX, w.z - kStartZ), 7.0f) << run.Describe();
}

// Forward with the run keys (W + Left Shift) held for 80 frames in the shipped demo: once he runs at HMOV's
// run velocity (5 m/s), the move's blend plays the run's cycle, not the walk's: its clips' root goes at the
// run's 5 m/s, the layer's rate matches his ground speed to it (within 5%), and his posed feet stride apart.
TEST(GameRunHeroWalk, RunningPlaysTheRunsCycleAtHisGroundSpeedAndHisFeetStrideApart) {
    GameFolder folder;
    const GameRun run = RunKeys(folder, "W+Left_Shift*80", 11.5);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<float> steady = NumbersAfter(run, "Hero HMOV: the steady run went ");
    ASSERT_EQ(steady.size(), 5u) << run.Describe();
    const float ground = steady[0], seconds = steady[1], rate = steady[2], root = steady[3], feet = steady[4];
    std::printf("steady run: %.3f m/s over %.2f s, layer rate %.3f, clip root %.3f m/s, feet %.2f m apart\n",
                ground, seconds, rate, root, feet);
    EXPECT_GT(seconds, 1.5f) << "too short a steady run to measure";
    EXPECT_NEAR(ground, 5.0f, 0.25f) << "he does not advance at the run velocity";
    ASSERT_GT(root, 0.0f) << "the run's clip does not move its root";
    EXPECT_NEAR(rate * root / ground, 1.0f, 0.05f) << "the cycle's feet slide against the ground";
    // The walk's cycle goes 2 m/s at its root: played at his run speed its feet would slide 3 m/s.
    EXPECT_NEAR(root, 5.0f, 0.25f) << "the walk's cycle plays while he runs";
    EXPECT_GT(feet, 0.4f) << "his legs stay together";
}

// Forward with the run key held for 40 frames: he walks off, and runs once the run input has lasted past its
// 0.02 s and his move start has played out (the demo's clip lasts 1 s), reaching the run velocity (5 m/s)
// within 0.2 s. About 1.9 m of walk and 4.4 m of run: between 5.6 and 7 m from where he stood, well past
// the 4 m that the walk alone gives in the same time.
TEST(GameRunHeroWalk, ForwardAndRunHeldFortyFramesWalkHimOffThenRunHimAboutSixMetres) {
    GameFolder folder;
    const GameRun run = RunKeys(folder, "W+Left_Shift*40", 9.5);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Hero cheat fly: started")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Hero HMOV: state Stand -> Walk", "Hero HMOV: state Walk -> Run"}))
        << run.Describe();
    const WalkEnd w = EndOfGame(run);
    ASSERT_TRUE(w.found) << run.Describe();
    const float ran = std::hypot(w.x - kStartX, w.z - kStartZ);
    EXPECT_GE(ran, 5.6f) << run.Describe();
    EXPECT_LE(ran, 7.0f) << run.Describe();
    EXPECT_NEAR(w.y, 0.0f, 0.1f) << run.Describe();
}

// Forward for half a second, then forward with a side key: the hero turns towards where he walks, left
// with A and right with D (a quarter turn or more, the camera's left or right), never faster than the
// walk's 450 degrees a second (and near it once he turns at full rate).
TEST(GameRunHeroWalk, ASideKeyWithForwardTurnsHimTowardsItAtTheWalksTurnSpeed) {
    float turns[2] = {};
    int i = 0;
    for (const char* keys : {"W*10 W+A*30", "W*10 W+D*30"}) {
        GameFolder folder;
        const GameRun run = RunKeys(folder, keys, 9.5);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        const std::vector<float> turn = NumbersAfter(run, "Hero HMOV: the walk turned ");
        ASSERT_EQ(turn.size(), 3u) << keys << run.Describe();
        // At the walk's speed the moving blend stays on the walk clip.
        EXPECT_LT(turn[2], 0.1f) << keys;
        std::printf("%s: turned %.1f, at most %.1f a second\n", keys, turn[0], turn[1]);
        EXPECT_GT(std::fabs(turn[0]), 60.0f) << keys;
        EXPECT_LT(std::fabs(turn[0]), 150.0f) << keys;
        EXPECT_LE(turn[1], 450.0f * 1.02f) << keys;
        EXPECT_GT(turn[1], 400.0f) << keys;
        turns[i++] = turn[0];
    }
    EXPECT_LT(turns[0] * turns[1], 0.0f) << "A and D turn him opposite ways";
}

// The jump key pressed once: the standing takeoff waits for its clip, the air phase follows the jump's
// vertical curve (0.9 m up in 0.4 s), the fall brings him down and he stands again on the same ground.
TEST(GameRunHeroJump, TheJumpKeyTakesHimOffUpAndDownAndHeStandsAgainWhereHeJumped) {
    GameFolder folder;
    const GameRun run = RunKeys(folder, "Space", 9.5);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Hero HMOV: state Stand -> JumpStandTakeoff", "Hero HMOV: state JumpStandTakeoff -> JumpStandAir",
         "Hero HMOV: state JumpStandAir -> Fall", "Hero HMOV: state Fall -> Stand"}))
        << run.Describe();
    const WalkEnd w = EndOfGame(run);
    ASSERT_TRUE(w.found) << run.Describe();
    EXPECT_LE(std::hypot(w.x - kStartX, w.z - kStartZ), 0.1f) << "a standing jump goes nowhere";
    // "T s in the air, H m over the takeoff at the highest": HMOV's standing jump rises 0.9 m, then he falls
    // back; the air phase and the fall last between half a second and 0.9 s.
    const auto flights = run.LogLines(" s in the air, ");
    ASSERT_EQ(flights.size(), 1u) << run.Describe();
    float airtime = 0, peak = 0;
    ASSERT_EQ(std::sscanf(flights[0].c_str() + flights[0].find("Hero HMOV: "),
                          "Hero HMOV: %f s in the air, %f m over the takeoff", &airtime, &peak),
              2)
        << flights[0];
    std::printf("jump: %.2f s in the air, peak %.2f m\n", airtime, peak);
    EXPECT_NEAR(peak, 0.9f, 0.1f) << flights[0];
    EXPECT_GE(airtime, 0.5f) << flights[0];
    EXPECT_LE(airtime, 0.9f) << flights[0];
    EXPECT_NEAR(w.y, 0.0f, 0.1f) << run.Describe();
}

// Forward for 30 frames, then backward for 30: he walks off, and the stick pulled behind him makes him
// back away facing the way he walked (the game camera's backward walk), not turn round; he ends about
// where he started, still facing +z.
TEST(GameRunHeroWalk, ForwardThenBackwardWalksHimOffAndBacksHimToWhereHeStartedFacingTheSameWay) {
    GameFolder folder;
    const GameRun run = RunKeys(folder, "W*30 S*30", 9.5);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Hero HMOV: state Stand -> Walk", "Hero HMOV: state Walk -> WalkBackward",
                                   "Hero HMOV: state WalkBackward -> Stand"}))
        << JoinLines(run.LogLines("Hero HMOV: state "));
    const WalkEnd w = EndOfGame(run);
    ASSERT_TRUE(w.found) << run.Describe();
    EXPECT_LE(std::hypot(w.x - kStartX, w.z - kStartZ), 0.6f) << run.Describe();
    const std::vector<float> end = NumbersAfter(run, "Hero HMOV: at (");
    ASSERT_GE(end.size(), 5u) << run.Describe();
    EXPECT_NEAR(end[3], 0.0f, 0.05f) << "forward x" << run.Describe();
    EXPECT_NEAR(end[4], 1.0f, 0.05f) << "forward z" << run.Describe();
}

// Walking, the jump key: the walking takeoff lasts its anticipation (HMOV's 0.08 s, two frames here) and its
// clip is played fast enough to be over by then, so that he leaves the ground at the end of the spring, not
// a tenth of the way into it.
TEST(GameRunHeroJump, AWalkingJumpPlaysItsTakeoffClipToTheEndWithinItsAnticipation) {
    GameFolder folder;
    const GameRun run = RunKeys(folder, "W*20 W+Space W*20", 9.5);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Hero HMOV: state Walk -> JumpWalkTakeoff", "Hero HMOV: state JumpWalkTakeoff -> JumpWalkAir"}))
        << JoinLines(run.LogLines("Hero HMOV: state"));
    const auto lines = run.LogLines("Hero HMOV: takeoff over after ");
    ASSERT_EQ(lines.size(), 1u) << JoinLines(run.LogLines("Hero HMOV"));
    float after = 0, phase = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str() + lines[0].find("Hero HMOV: "),
                          "Hero HMOV: takeoff over after %f s, its clip at %f", &after, &phase),
              2)
        << lines[0];
    EXPECT_GE(after, 0.08f) << lines[0];
    EXPECT_LE(after, 0.1f + 1e-3f) << lines[0];
    EXPECT_GE(phase, 0.95f) << lines[0];
}

// Placed 3 m above the open ground with the first fall damage's time cut to 0.2 s and FallHit1 dealing 40
// points: he falls, lands after more than 0.2 s and the landing's hit is a serious wound, 0.3 of his life.
TEST(GameRunHeroFall, ALandingPastTheFirstFallTimeDealsFallHitOne) {
    GameFolder folder;
    std::string manifest = GameFolder::DemoBankManifest();
    const std::string name = R"({"name": "__Name", "type": "STRING", "value": "HeroMove"},)";
    const size_t at = manifest.find(name);
    ASSERT_NE(at, std::string::npos);
    manifest.insert(at + name.size(), R"( {"name": "FallToHit1Duration", "type": "FLOAT", "value": 0.2},
        {"name": "FallHit1", "type": "HitInfo", "children": [{"name": "DamageValue", "type": "FLOAT", "value": 40.0},
                                                            {"name": "DamageType", "type": "SINT32", "value": 3}]},)");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    // After the demo hero's own hits (2 and 4 s), his reactions to them and the invincibility second that
    // follows the last reaction: his life before the fall and once he stands again.
    const std::string fall = R"(
g_FallThread = LuaThread()
g_FallThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 7) do
    ThreadIdle()
  end
  local hero = DebugGetEntity("Hero")
  DebugPrint("Fall test: life before " .. hero:GetLifeRatio())
  gHeroTeleportTo(60, -60, 3)
  while GetInGameAbsoluteTime() < 10 do
    ThreadIdle()
  end
  DebugPrint("Fall test: life after " .. hero:GetLifeRatio())
end)
g_FallThread:Start()
)";
    const GameRun run = RunKeys(folder, "", 10.5, fall);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Fall test: life before", "Hero HMOV: state Stand -> Fall",
                                   "Hero HMOV: state Fall -> ", "Fall test: life after"}))
        << run.Describe();
    const auto before = run.LogLines("Fall test: life before ");
    const auto after = run.LogLines("Fall test: life after ");
    ASSERT_EQ(before.size(), 1u) << run.Describe();
    ASSERT_EQ(after.size(), 1u) << run.Describe();
    const double lifeBefore = std::atof(before[0].c_str() + before[0].find("before ") + 7);
    const double lifeAfter = std::atof(after[0].c_str() + after[0].find("after ") + 6);
    EXPECT_NEAR(lifeBefore - lifeAfter, 0.3, 1e-3) << run.Describe();
    const WalkEnd w = EndOfGame(run);
    ASSERT_TRUE(w.found) << run.Describe();
    EXPECT_NEAR(w.y, 0.0f, 0.1f) << "down on the ground" << run.Describe();
}

// The demo's hit trigger "DemoHit" (6 m ahead of "HeroStart": a box 4 m wide and 1 m deep that strikes the
// hero entering it with 40 points, damage type 3 and hit type 1, pushing along its own facing, his) moved
// to 6 m ahead of where the walk places him.
std::string DemoBankWithTheHitTriggerAhead() {
    std::string manifest = GameFolder::DemoBankManifest();
    const std::pair<const char*, const char*> moves[] = {
        {R"("Center", "type": "FLOAT", "array": true, "values": [0.0, 1.0, 8.0, 1.0])",
         R"("Center", "type": "FLOAT", "array": true, "values": [60.0, 1.0, 66.0, 1.0])"},
        {R"("min", "type": "FLOAT", "array": true, "values": [-2.0, 0.0, 7.5, 1.0])",
         R"("min", "type": "FLOAT", "array": true, "values": [58.0, 0.0, 65.5, 1.0])"},
        {R"("max", "type": "FLOAT", "array": true, "values": [2.0, 2.0, 8.5, 1.0])",
         R"("max", "type": "FLOAT", "array": true, "values": [62.0, 2.0, 66.5, 1.0])"},
        {"0.0, 0.0, 1.0, 0.0, 0.0, -1.0, -8.0, 1.0]", "0.0, 0.0, 1.0, 0.0, -60.0, -1.0, -66.0, 1.0]"},
    };
    const size_t zone = manifest.find(R"("value": "DemoHitZone")");
    if (zone == std::string::npos) {
        ADD_FAILURE() << "no DemoHitZone in the demo bank";
        return manifest;
    }
    std::string head = manifest.substr(0, zone), tail = manifest.substr(zone);
    for (const auto& [from, to] : moves)
        tail = ReplaceOnce(tail, from, to);
    return head + tail;
}

// The trigger as the demo bank holds it, for the test that checks it is there.
constexpr char kHitTrigger[] = R"(
          {"name": "HitTriggers", "type": "HitTriggerItem", "array": true, "values": [
            {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x454E5400000000D7"},
                          {"name": "__Name", "type": "STRING", "value": "DemoHit"},
                          {"name": "ClassId", "type": "UINT32", "value": 1413957716},
                          {"name": "MaxNumActivations", "type": "SINT32", "value": 1},
                          {"name": "OnRequiredTriggers", "type": "TriggerCondition", "array": true, "values": [
                            {"children": [{"name": "Trigger", "type": "TriggerConditionVariant", "children": [
                              {"name": "if", "type": "TriggerConditionKind", "children": [
                                {"name": "Type", "type": "SINT32", "value": 8}]},
                              {"name": "then", "type": "TriggerConditionZone", "children": [
                                {"name": "UserType", "type": "SINT32", "value": 3},
                                {"name": "Zone", "type": "UINT64", "value": "0x5A4F4E45000000D7"}]}]}]}]},
                          {"name": "Damage", "type": "HitInfo", "children": [
                            {"name": "DamageValue", "type": "FLOAT", "value": 40.0},
                            {"name": "DamageType", "type": "SINT32", "value": 3},
                            {"name": "HitType", "type": "SINT32", "value": 1}]}]}
          ]},)";

// Forward held for 80 frames once his reactions to his own script's hits are over: he walks into the hit
// trigger, which strikes him once; the heavy reaction stops his walk while it plays, and the strike is a
// serious wound: 0.3 of his life.
TEST(GameRunHeroHit, WalkingIntoTheHitTriggerPlaysTheHeavyReactionAndTakesItsDamage) {
    GameFolder folder;
    ASSERT_NE(GameFolder::DemoBankManifest().find(kHitTrigger), std::string::npos) << "the demo's DemoHit";
    ASSERT_EQ(folder.BuildBank(DemoBankWithTheHitTriggerAhead(), "zorva.bnk"), 0);
    const std::string life = R"(
g_LifeThread = LuaThread()
g_LifeThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 4.5) do
    ThreadIdle()
  end
  local hero = DebugGetEntity("Hero")
  DebugPrint("Hit test: life before " .. hero:GetLifeRatio())
  while GetInGameAbsoluteTime() < 10.5 do
    ThreadIdle()
  end
  DebugPrint("Hit test: life after " .. hero:GetLifeRatio())
end)
g_LifeThread:Start()
)";
    const GameRun run = RunKeys(folder, "W*80", 11.0, life);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Hit test: life before", "Hero HMOV: state Stand -> Walk",
                                   "Hero HMOV: state Walk -> PlayToEnd", "Hero HMOV: state PlayToEnd -> ",
                                   "Hit test: life after"}))
        << JoinLines(run.LogLines("Hero HMOV"));
    EXPECT_EQ(run.LogLines("Walk -> PlayToEnd").size(), 1u) << "the trigger strikes once";
    EXPECT_EQ(run.LogLines("Hero life: wound 3 on zone ").size(), 1u)
        << "the strike's wound" << run.Describe();
    const auto before = run.LogLines("Hit test: life before ");
    const auto after = run.LogLines("Hit test: life after ");
    ASSERT_EQ(before.size(), 1u) << run.Describe();
    ASSERT_EQ(after.size(), 1u) << run.Describe();
    const double lifeBefore = std::atof(before[0].c_str() + before[0].find("before ") + 7);
    const double lifeAfter = std::atof(after[0].c_str() + after[0].find("after ") + 6);
    EXPECT_NEAR(lifeBefore - lifeAfter, 0.3, 1e-3) << run.Describe();
    // Past the trigger's near side, but short of the 8 m that 4 s of walk alone would give.
    const WalkEnd w = EndOfGame(run);
    ASSERT_TRUE(w.found) << run.Describe();
    const float walked = std::hypot(w.x - kStartX, w.z - kStartZ);
    EXPECT_GE(walked, 5.5f) << run.Describe();
    EXPECT_LE(walked, 7.5f) << run.Describe();
}

// A platform 3 m high under where the walk places him (its top at 3 m, its front edge 1.5 m ahead of him)
// and the first fall damage's time cut to 0.2 s: walking forward he steps off its edge, falls the 3 m and
// lands past the first fall time, so the landing's hit (FallHit1, 40 points) strikes him: he plays his
// heavy reaction and its serious wound costs 0.3 of his life.
TEST(GameRunHeroFall, WalkingOffAPlatformFallsHimAndTheLandingsHitMakesHimReact) {
    GameFolder folder;
    std::string manifest = GameFolder::DemoBankManifest();
    const std::string name = R"({"name": "__Name", "type": "STRING", "value": "HeroMove"},)";
    const size_t at = manifest.find(name);
    ASSERT_NE(at, std::string::npos);
    manifest.insert(at + name.size(), R"( {"name": "FallToHit1Duration", "type": "FLOAT", "value": 0.2},
        {"name": "FallHit1", "type": "HitInfo", "children": [{"name": "DamageValue", "type": "FLOAT", "value": 40.0},
                                                            {"name": "DamageType", "type": "SINT32", "value": 3}]},)");
    const std::pair<std::string, std::string> inserts[] = {
        {"\"shapes\": [\n",
         R"(    {"name": "PlatformBlock", "type": "box", "halfExtents": [1.5, 1.5, 1.5], "radius": 0.02},
)"},
        {"\"bodies\": [\n",
         R"(    {"name": "Platform", "shape": "PlatformBlock", "position": [60, 1.5, 60], "motion": 7, "mass": 0},
)"},
    };
    const std::string physics = DemoPhysicsWith(inserts);
    ASSERT_FALSE(physics.empty());
    {
        std::ofstream out(folder / "PLATFORM.PHY.json", std::ios::binary);
        out << physics;
    }
    manifest = ReplaceOnce(manifest, "\"physics\": \"DEMO.PHY.json\"",
                           "\"physics\": \"" + (folder / "PLATFORM.PHY.json").string() + "\"");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    const std::string life = R"(
g_LifeThread = LuaThread()
g_LifeThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5.5) do
    ThreadIdle()
  end
  local hero = DebugGetEntity("Hero")
  DebugPrint("Platform test: life before " .. hero:GetLifeRatio())
  while GetInGameAbsoluteTime() < 10.5 do
    ThreadIdle()
  end
  DebugPrint("Platform test: life after " .. hero:GetLifeRatio())
end)
g_LifeThread:Start()
)";
    const GameRun run = RunKeys(folder, "W*40", 11.0, life, "Walk test: his own hits are over", 3);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // The landing's hit plays his heavy reaction straight from the fall.
    EXPECT_TRUE(run.LogHasInOrder({"Platform test: life before", "Hero HMOV: state Stand -> Walk",
                                   "Hero HMOV: state Walk -> Fall", "Hero HMOV: state Fall -> PlayToEnd",
                                   "Hero HMOV: state PlayToEnd -> ", "Platform test: life after"}))
        << JoinLines(run.LogLines("Hero HMOV: state "));
    const auto before = run.LogLines("Platform test: life before ");
    const auto after = run.LogLines("Platform test: life after ");
    ASSERT_EQ(before.size(), 1u) << run.Describe();
    ASSERT_EQ(after.size(), 1u) << run.Describe();
    const double lifeBefore = std::atof(before[0].c_str() + before[0].find("before ") + 7);
    const double lifeAfter = std::atof(after[0].c_str() + after[0].find("after ") + 6);
    EXPECT_NEAR(lifeBefore - lifeAfter, 0.3, 1e-3) << run.Describe();
    const WalkEnd w = EndOfGame(run);
    ASSERT_TRUE(w.found) << run.Describe();
    EXPECT_NEAR(w.y, 0.0f, 0.1f) << "down on the ground" << run.Describe();
    EXPECT_GT(w.z, 61.5f) << "past the platform's edge" << run.Describe();
}

// With the scenaric cameras off, the game camera "CamGame" is the only one current, and its target
// record names the hero: once the walk's script has placed him in the open, 80 m from where he started,
// the camera comes after him; the last view's eye stands within 6 units of where he stands at the end.
TEST(GameRunHeroCamera, TheGameCameraFollowsTheHeroToWhereHeIsPlaced) {
    using namespace terrain_views;
    GameFolder folder;
    folder.SetIni("Camera", "DisableScenaricCameras", "1");
    PrepareWalk(folder, 30.0);
    BuildShaderCacheWithTerrainWorld(folder);
    std::vector<Eye> frames;
    GameRun run;
    const int found = RecordTerrainViews(folder, 160, frames, run);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_GE(found, 0) << frames.size() << " frames" << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<std::string> current = run.LogLines(" current in frame ");
    ASSERT_FALSE(current.empty()) << run.Describe();
    for (const std::string& line : current)
        EXPECT_NE(line.find("Camera CamGame current"), std::string::npos) << line;
    ASSERT_TRUE(run.LogHas("Walk test: placed")) << run.Describe();
    const WalkEnd w = EndOfGame(run);
    ASSERT_TRUE(w.found) << run.Describe();
    ASSERT_FALSE(frames.empty());
    const Eye& last = frames.back();
    const double distance = Distance(last.position, {w.x, w.y, w.z, 1.0});
    EXPECT_LT(distance, 6.0) << Describe(last) << " hero at " << w.x << " " << w.y << " " << w.z;
}

}  // namespace
}  // namespace zorva::test
