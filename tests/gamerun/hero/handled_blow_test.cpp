// The hero strikes with the demo's CarryCrate in the running game: the demo chapter at 20 frames a second
// with the hero's state changes logged and without the level script's move of the hero; a script places
// him 1.2 m before the crate where the shipped demo has it. The folder adds "BlowTarget", a 2-kg box of
// 0.4 m lying ahead of where he will hold the crate. E takes the crate into the right hand ("HLHC"); a
// second and a half later a quick push of the stick (a tap of the strafe key) is the crate handler's blow
// input: the swing strikes the box, the impact listener refuses the contact and applies the swing's impulse
// to the box between the physics steps, the box slides away, and the crate is still held when the swing
// hands back to the hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr float kBlowCrateX = 1.0f, kBlowHeroZ = 2.0f;
constexpr float kBlowTargetX = 1.0f, kBlowTargetY = 0.93f;

std::string BlowTargetManifest(GameFolder& folder, float targetZ) {
    char body[320];
    std::snprintf(
        body, sizeof body,
        R"(    {"name": "BlowTargetBody", "shape": "BlowTargetBox", "position": [%.2f, %.2f, %.2f], "mass": 2, "friction": 0.5,
     "restitution": 0.1},
)",
        kBlowTargetX, kBlowTargetY, targetZ);
    char stand[192];
    std::snprintf(
        stand, sizeof stand,
        R"(    {"name": "BlowStand", "shape": "BlowStandBlock", "position": [%.2f, 0.36, %.2f], "motion": 7, "mass": 0},
)",
        kBlowTargetX, targetZ + 0.15f);
    const std::pair<std::string, std::string> inserts[] = {
        {"\"shapes\": [\n",
         R"(    {"name": "BlowTargetBox", "type": "box", "halfExtents": [0.2, 0.2, 0.2], "radius": 0, "material": 3},
    {"name": "BlowStandBlock", "type": "box", "halfExtents": [0.3, 0.36, 0.2], "radius": 0},
)"},
        {"\"bodies\": [\n", std::string(body) + stand},
        {"\"systems\": [\n", R"(    {"name": "0x424C4F5754524754", "bodies": ["BlowTargetBody"]},
)"},
    };
    const std::string physics = DemoPhysicsWith(inserts);
    EXPECT_FALSE(physics.empty());
    {
        std::ofstream out(folder / "BLOW.PHY.json", std::ios::binary);
        out << physics;
    }
    std::string manifest = GameFolder::DemoBankManifest();
    manifest = ReplaceOnce(manifest, "\"physics\": \"DEMO.PHY.json\"",
                           "\"physics\": \"" + (folder / "BLOW.PHY.json").string() + "\"");
    char entity[2048];
    std::snprintf(entity, sizeof entity, R"(
          {"name": "BlowTargets", "type": "BlowTargetItem", "array": true, "values": [
            {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x454E5400000001F7"},
                          {"name": "__Name", "type": "STRING", "value": "BlowTarget"},
                          {"name": "ClassId", "type": "UINT32", "value": 1598112596},
                          {"name": "ActorName", "type": "STRING", "value": "BlowTarget"},
                          {"name": "Pos", "type": "FLOAT", "array": true, "values": [%.2f, %.2f, %.2f, 1.0]},
                          {"name": "CollisionNew", "type": "CollisionVariant", "children": [
                            {"name": "if", "type": "CollisionKind", "children": [{"name": "Type", "type": "SINT32", "value": 1}]},
                            {"name": "then", "type": "PhysBodyDesc", "children": [
                              {"name": "primitive", "type": "UINT64", "value": "0x424C4F5754524754"}]}]}]}
          ]},
          {"name": "CarryCrates", "type": "CarryCrateItem",)",
                  kBlowTargetX, kBlowTargetY, targetZ);
    manifest = ReplaceOnce(manifest, R"({"name": "CarryCrates", "type": "CarryCrateItem",)", entity);
    return manifest;
}

GameRun RunBlow(GameFolder& folder, float targetZ, const std::string& keys) {
    EXPECT_EQ(folder.BuildBank(BlowTargetManifest(folder, targetZ), "zorva.bnk"), 0);
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.SetIni("Debug", "LogHandledStick", "1");
    folder.SetIni("Cheat", "UseCommandCheats", "0");
    SetFixedRateDemo(folder);
    std::string demo = WithoutTheDemosTeleport(folder.Read("DEMO.LUA"));
    char script[640];
    std::snprintf(script, sizeof script,
                  "\ng_BlowThread = LuaThread()\ng_BlowThread:Create(nil, function()\n"
                  "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5.5) do\n"
                  "    ThreadIdle()\n  end\n"
                  "  gHeroTeleportTo(%.1f, %.1f, 0)\n  DebugPrint(\"Blow test: placed\")\n"
                  "  while GetInGameAbsoluteTime() < 13 do\n    ThreadIdle()\n  end\n"
                  "  DebugPrint(\"Blow test: done\")\nend)\ng_BlowThread:Start()\n",
                  kBlowCrateX, -kBlowHeroZ);
    demo += script;
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Blow test: done";
    options.keys = keys;
    options.keysAfter = "Blow test: placed";
    return folder.Run(options);
}

// The first lines holding the text, read with the format after the text.
int ReadBlowLine(const std::string& line, const std::string& text, const char* format, float* out) {
    return std::sscanf(line.c_str() + line.find(text) + text.size(), format, &out[0], &out[1], &out[2],
                       &out[3]);
}

// Takes, blows on the stick's push, strikes the box once (one impact line with one record while the swing's
// strikes are watched), the box slides away from him off its stand, and the crate is back in the hold at
// the hand's bone link.
TEST(GameRunHandledBlow, TheBlowStrikesTheBoxAwayAndTheCrateStaysHeld) {
    GameFolder folder;
    const float targetZ = 3.75f;
    const GameRun run = RunBlow(folder, targetZ, "E K*30 S K*40");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_TRUE(run.LogHas("Blow test: done")) << run.Describe();
    const std::string hero = JoinLines(run.LogLines("Hero"));
    const std::string handled = JoinLines(run.LogLines("Handled"));
    const long holds = LineOf(run, "Hero HLHC: state take -> hold");
    ASSERT_GE(holds, 0) << hero;
    const long blows = LineOf(run, "Hero HLHC: state hold -> blow");
    ASSERT_GT(blows, holds) << hero << handled;
    const long back = LineOf(run, "Hero HLHC: state blow -> hold");
    ASSERT_GT(back, blows) << hero;
    // One strike, one record, spent from the contact budget while the swing's strikes are watched.
    const auto impacts = run.LogLines("Handled impacts: ");
    ASSERT_EQ(impacts.size(), 1u) << handled;
    EXPECT_NE(impacts[0].find("Handled impacts: 1 records, budget "), std::string::npos) << impacts[0];
    const long struck = LineOf(run, "Handled impacts: ");
    EXPECT_GT(struck, blows);
    EXPECT_LT(struck, back);
    EXPECT_GT(LineOf(run, "strikes watched"), blows) << handled;
    // The swing samples the grip bone's poses over the frame's physics sub-steps: the latest lies at his
    // carry bone, 1 m up and 0.7 m before him.
    const std::string poses = "Handled CarryCrate: ";
    const long sampled = LineOf(run, " hand poses sampled over ");
    ASSERT_GT(sampled, blows) << handled;
    EXPECT_LT(sampled, back) << handled;
    const std::string posed = run.LogLines(" hand poses sampled over ").front();
    int count = 0, steps = 0;
    float latest[3] = {};
    ASSERT_EQ(std::sscanf(posed.c_str() + posed.find(poses) + poses.size(),
                          "%d hand poses sampled over %d sub-steps, the latest at (%f, %f, %f)", &count,
                          &steps, &latest[0], &latest[1], &latest[2]),
              5)
        << posed;
    EXPECT_GE(count, 1) << posed;
    EXPECT_LE(count, std::min(steps, 4)) << posed;
    EXPECT_NEAR(latest[0], kBlowCrateX, 0.1f) << posed;
    EXPECT_NEAR(latest[1], 1.05f, 0.1f) << posed;
    EXPECT_NEAR(latest[2], kBlowHeroZ + 0.7f, 0.1f) << posed;
    // The crate swung ahead of the hand and is back at it in the hold, still in his hand.
    float at[4] = {};
    bool reached = false;
    for (const std::string& line : run.LogLines("Handled CarryCrate: blow at "))
        if (ReadBlowLine(line, "Handled CarryCrate: blow at ", "%f, object at (%f, %f, %f)", at) == 4)
            reached = reached || at[3] > 3.3f;
    EXPECT_TRUE(reached) << handled;
    EXPECT_FALSE(run.LogHas("Hero HLHC: state blow -> -1")) << hero;
    const auto held = run.LogLines("Handled CarryCrate: held ");
    ASSERT_FALSE(held.empty()) << handled;
    float h[6] = {};
    ASSERT_EQ(std::sscanf(held.back().c_str() + held.back().find(" s at (") + 7,
                          "%f, %f, %f), bone link at (%f, %f, %f)", &h[0], &h[1], &h[2], &h[3], &h[4], &h[5]),
              6)
        << held.back();
    EXPECT_LT(std::fabs(h[2] - h[5]) + std::fabs(h[0] - h[3]) + std::fabs(h[1] - h[4]), 0.25f) << held.back();
    EXPECT_GT(LineOf(run, "Handled CarryCrate: held ", back), back) << handled;
    // The box: at rest on its stand, then, struck, at rest again 0.2 to 2.0 m further from him along his
    // forward line.
    const std::string rest = "Physics: body BlowTargetBody of zorva.bnk at rest at (";
    const auto rests = run.LogLines(rest);
    ASSERT_EQ(rests.size(), 2u) << JoinLines(run.LogLines("BlowTarget"));
    float before[4] = {}, after[4] = {};
    ASSERT_EQ(ReadBlowLine(rests[0], rest, "%f, %f, %f), ground %f", before), 4) << rests[0];
    ASSERT_EQ(ReadBlowLine(rests[1], rest, "%f, %f, %f), ground %f", after), 4) << rests[1];
    EXPECT_NEAR(before[2], targetZ, 0.05f) << rests[0];
    const float moved = after[2] - before[2];
    EXPECT_GE(moved, 0.2f) << rests[1];
    EXPECT_LE(moved, 2.0f) << rests[1];
    EXPECT_LT(std::fabs(after[0] - before[0]), 0.4f) << rests[1];
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
}

}  // namespace
}  // namespace zorva::test

namespace zorva::test {
namespace {

// ---- The heavy hand ("HLHT") on DemoHeavy ----------------------------------------------------------------

// The demo's DemoHeavy stands at (2.5, 0.51, 2.0); the hero is placed 1.1 m before its centre, facing it.
constexpr float kHeavyX = 2.5f, kHeavyZ = 2.0f, kHeavyHeroZ = 0.9f;

// The shipped demo bank at 20 frames a second with the hero's states logged and without the level script's
// move of the hero; placed at 5.5 s. `extra` runs in the script's thread once the game clock reaches `at`.
GameRun RunHeavyHand(GameFolder& folder, const std::string& keys, float at, const std::string& extra,
                     float heroX = kHeavyX, float heroZ = kHeavyHeroZ) {
    EXPECT_EQ(folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk"), 0);
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.SetIni("Cheat", "UseCommandCheats", "0");
    SetFixedRateDemo(folder);
    std::string demo = WithoutTheDemosTeleport(folder.Read("DEMO.LUA"));
    char script[1024];
    std::snprintf(script, sizeof script,
                  "\ng_HeavyThread = LuaThread()\ng_HeavyThread:Create(nil, function()\n"
                  "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5.5) do\n"
                  "    ThreadIdle()\n  end\n"
                  "  gHeroTeleportTo(%.2f, %.2f, 0)\n  DebugPrint(\"Heavy hand test: placed\")\n"
                  "  while GetInGameAbsoluteTime() < %.2f do\n    ThreadIdle()\n  end\n"
                  "  %s\n"
                  "  while GetInGameAbsoluteTime() < 13 do\n    ThreadIdle()\n  end\n"
                  "  DebugPrint(\"Heavy hand test: done\")\nend)\ng_HeavyThread:Start()\n",
                  heroX, -heroZ, at, extra.c_str());
    demo += script;
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Heavy hand test: done";
    options.keys = keys;
    options.keysAfter = "Heavy hand test: placed";
    return folder.Run(options);
}

struct RestPlace {
    bool found = false;
    float at[3] = {};
};

// The last place the physics world reports DemoHeavy's body at rest.
RestPlace LastHeavyRest(const GameRun& run) {
    RestPlace r;
    const std::string rest = "Physics: body DemoHeavyBody of zorva.bnk at rest at (";
    const auto lines = run.LogLines(rest);
    if (lines.empty()) return r;
    const std::string& line = lines.back();
    r.found = std::sscanf(line.c_str() + line.find(rest) + rest.size(), "%f, %f, %f", &r.at[0], &r.at[1],
                          &r.at[2]) == 3;
    return r;
}

struct HeavyRelease {
    bool found = false;
    float at[3] = {};
};

// Where the heavy hand let go of DemoHeavy (the first time).
HeavyRelease HeavyReleasePlace(const GameRun& run) {
    HeavyRelease r;
    const std::string released = "Handled DemoHeavy: released at (";
    const auto lines = run.LogLines(released);
    if (lines.empty()) return r;
    const std::string& line = lines.front();
    r.found = std::sscanf(line.c_str() + line.find(released) + released.size(), "%f, %f, %f", &r.at[0],
                          &r.at[1], &r.at[2]) == 3;
    return r;
}

// E takes DemoHeavy into the heavy hand; in the hold the use key asks the handler's lift. DemoHeavy is no
// object that can be lifted, so the lift fails: its launch waits two frames, then the box is set down 2.0
// ahead of where it was. It comes to rest further ahead of him, on his forward line.
TEST(GameRunHandledHeavy, ABoxHeFailsToLiftIsSetDownAheadOfHim) {
    GameFolder folder;
    const GameRun run = RunHeavyHand(folder, "E K*60 MouseRight K*80", 6.0f, "");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_TRUE(run.LogHas("Heavy hand test: done")) << run.Describe();
    const std::string hero = JoinLines(run.LogLines("Hero"));
    const long holds = LineOf(run, "Hero HLHT: state take -> hold");
    ASSERT_GE(holds, 0) << hero;
    const long lifts = LineOf(run, "Hero HLHT: state hold -> throw");
    ASSERT_GT(lifts, holds) << hero;
    const long setDown = LineOf(run, "Heavy lift failed: the object set down at (");
    EXPECT_GT(setDown, lifts) << JoinLines(run.LogLines("Heavy")) << JoinLines(run.LogLines("Handled"));
    const RestPlace rest = LastHeavyRest(run);
    ASSERT_TRUE(rest.found) << JoinLines(run.LogLines("DemoHeavy"));
    // He faces +z from (2.5, 0.9): the box lies 1.5 to 3.5 m ahead of him, within 0.4 m of his forward line,
    // and at least 1 m further than it stood.
    EXPECT_LT(std::fabs(rest.at[0] - kHeavyX), 0.4f) << JoinLines(run.LogLines("DemoHeavy"));
    EXPECT_GE(rest.at[2] - kHeavyZ, 1.0f) << JoinLines(run.LogLines("DemoHeavy"));
    EXPECT_LE(rest.at[2] - kHeavyZ, 2.6f) << JoinLines(run.LogLines("DemoHeavy"));
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
}

// While he holds DemoHeavy the level's script sends the hero "heavypush Intens=120" (the name in any case):
// the heavy hand pushes the held box straight ahead of him (+z of his frame) at his origin with that
// strength. The heavy carry's hand constraints keep the box at his hands, so it is still held, upright and
// where he holds it when he lets go.
TEST(GameRunHandledHeavy, AHeavyPushPushesTheHeldBoxStraightAheadAtHisOrigin) {
    GameFolder folder;
    const GameRun run =
        RunHeavyHand(folder, "E K*60 Q K*40", 8.0f,
                     "local msg = CMsgEntCustom()\n  msg:Set(\"heavypush Intens=120\")\n"
                     "  msg:NotifyEntity(DebugGetEntity(\"Hero\"), DebugGetEntity(\"Hero\"))\n"
                     "  DebugPrint(\"Heavy hand test: pushed\")");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_TRUE(run.LogHas("Heavy hand test: done")) << run.Describe();
    const long holds = LineOf(run, "Hero HLHT: state take -> hold");
    ASSERT_GE(holds, 0) << JoinLines(run.LogLines("Hero"));
    const long sent = LineOf(run, "Heavy hand test: pushed");
    EXPECT_GT(sent, holds);
    const auto pushes = run.LogLines("Heavy push: DemoHeavy pushed by (");
    ASSERT_EQ(pushes.size(), 1u) << JoinLines(run.LogLines("Heavy"));
    float p[6] = {};
    ASSERT_EQ(std::sscanf(pushes[0].c_str() + pushes[0].find(" by (") + 5, "%f, %f, %f) at (%f, %f, %f)",
                          &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]),
              6)
        << pushes[0];
    EXPECT_NEAR(p[0], 0.0f, 0.01f) << pushes[0];
    EXPECT_NEAR(p[1], 0.0f, 0.01f) << pushes[0];
    EXPECT_NEAR(p[2], 120.0f, 0.01f) << pushes[0];
    EXPECT_NEAR(p[3], kHeavyX, 0.05f) << pushes[0];
    EXPECT_NEAR(p[5], kHeavyHeroZ, 0.05f) << pushes[0];
    EXPECT_GT(LineOf(run, "Handled DemoHeavy: released at ("), sent) << JoinLines(run.LogLines("Handled"));
    // Two hands at full strength take up 2 m/s on 60 kg within a step: the box is let go where it stood.
    const HeavyRelease release = HeavyReleasePlace(run);
    ASSERT_TRUE(release.found) << JoinLines(run.LogLines("Handled"));
    EXPECT_NEAR(release.at[0], kHeavyX, 0.05f) << JoinLines(run.LogLines("Handled"));
    EXPECT_NEAR(release.at[2], kHeavyZ, 0.05f) << JoinLines(run.LogLines("Handled"));
    EXPECT_GT(LineOf(run, "Hero HLHT: state hold -> -1"),
              LineOf(run, "Handled DemoHeavy: released at (", sent));
    const RestPlace rest = LastHeavyRest(run);
    ASSERT_TRUE(rest.found) << JoinLines(run.LogLines("DemoHeavy"));
    EXPECT_LT(std::fabs(rest.at[0] - kHeavyX), 0.4f) << JoinLines(run.LogLines("DemoHeavy"));
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
}

// A push harder than the grip can take up ("HeavyPush Intens=2500", 42 m/s on the 60-kg box) drives the box
// out of his hands: a hand drifts more than 0.2 m from its pivot, the carry stops the box dead and tells the
// heavy hand that the hold was lost, and the hand lets go of it at once, with no key pressed, well ahead of
// where it stood and still on his forward line.
TEST(GameRunHandledHeavy, APushHarderThanTheGripTearsTheBoxOutOfHisHands) {
    GameFolder folder;
    const GameRun run =
        RunHeavyHand(folder, "E K*60 K*40", 8.0f,
                     "local msg = CMsgEntCustom()\n  msg:Set(\"HeavyPush Intens=2500\")\n"
                     "  msg:NotifyEntity(DebugGetEntity(\"Hero\"), DebugGetEntity(\"Hero\"))\n"
                     "  DebugPrint(\"Heavy hand test: pushed\")\n"
                     // Let go, the box tumbles and may fall back against him, where it leans on his capsule
                     // and never settles: he steps 2 m back once it has left his hands.
                     "  while GetInGameAbsoluteTime() < 9.5 do\n    ThreadIdle()\n  end\n"
                     "  gHeroTeleportTo(2.5, 1.1, 0)");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_TRUE(run.LogHas("Heavy hand test: done")) << run.Describe();
    const std::string hands = JoinLines(run.LogLines("Hero HLHT")) + JoinLines(run.LogLines("Handled"));
    const long holds = LineOf(run, "Hero HLHT: state take -> hold");
    ASSERT_GE(holds, 0) << hands;
    const long pushed = LineOf(run, "Heavy push: DemoHeavy pushed by (0.00, 0.00, 2500.00) at (");
    ASSERT_GT(pushed, holds) << JoinLines(run.LogLines("Heavy"));
    // Held, and where it stood, a second before the push.
    const long heldBefore = LineOf(run, "Handled DemoHeavy: held 1 s at (2.50, 0.50, 2.00)");
    EXPECT_GT(heldBefore, holds) << hands;
    EXPECT_LT(heldBefore, pushed) << hands;
    const long released = LineOf(run, "Handled DemoHeavy: released at (");
    ASSERT_GT(released, pushed) << hands;
    EXPECT_GT(LineOf(run, "Hero HLHT: state hold -> -1"), pushed) << hands;
    EXPECT_LT(released, LineOf(run, "Heavy hand test: done")) << hands;
    const HeavyRelease release = HeavyReleasePlace(run);
    ASSERT_TRUE(release.found) << hands;
    EXPECT_GE(release.at[2] - kHeavyZ, 0.2f) << hands;
    EXPECT_LE(release.at[2] - kHeavyZ, 1.5f) << hands;
    EXPECT_LT(std::fabs(release.at[0] - kHeavyX), 0.2f) << hands;
    // Let go, it comes to rest on the ground.
    const RestPlace rest = LastHeavyRest(run);
    ASSERT_TRUE(rest.found) << JoinLines(run.LogLines("DemoHeavy"));
    EXPECT_GT(LineOf(run, "Physics: body DemoHeavyBody of zorva.bnk at rest at (", released), released);
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
}

// Where the held line of the given second puts DemoHeavy.
bool HeavyHeldAt(const GameRun& run, int second, float (&at)[3]) {
    const std::string held = "Handled DemoHeavy: held " + std::to_string(second) + " s at (";
    const auto lines = run.LogLines(held);
    if (lines.empty()) return false;
    return std::sscanf(lines.front().c_str() + lines.front().find(held) + held.size(), "%f, %f, %f", &at[0],
                       &at[1], &at[2]) == 3;
}

// The hero takes DemoHeavy from a place 0.2 m to the side of and 0.15 m further back than the one where
// his hold bone meets its centre. From the take's grab moment the heavy hand drives the box by velocities
// onto the grip (the hold bone, 1.1 m ahead of his pelvis line at 0.45 m): the box slides onto his
// forward line, upright, and stays there in the hold, where he holds it for the hand constraints.
TEST(GameRunHandledHeavy, TheTakeDrawsTheBoxOntoHisGrip) {
    GameFolder folder;
    const float heroX = kHeavyX + 0.2f, heroZ = kHeavyHeroZ - 0.15f;
    const GameRun run = RunHeavyHand(folder, "E K*80", 12.0f, "", heroX, heroZ);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_TRUE(run.LogHas("Heavy hand test: done")) << run.Describe();
    const std::string hands = JoinLines(run.LogLines("Hero HLHT")) + JoinLines(run.LogLines("Heavy")) +
                              JoinLines(run.LogLines("Handled"));
    const long takes = LineOf(run, "Hero HLHT: state -1 -> take");
    ASSERT_GE(takes, 0) << hands;
    const long driven = LineOf(run, "Heavy take: DemoHeavy driven onto the grip at (");
    ASSERT_GT(driven, takes) << hands;
    EXPECT_GT(LineOf(run, "Hero HLHT: state take -> hold"), driven) << hands;
    // Before the take it stood where the demo has it.
    const RestPlace before = [&] {
        RestPlace r;
        const std::string rest = "Physics: body DemoHeavyBody of zorva.bnk at rest at (";
        const auto lines = run.LogLines(rest);
        if (!lines.empty())
            r.found = std::sscanf(lines.front().c_str() + lines.front().find(rest) + rest.size(),
                                  "%f, %f, %f", &r.at[0], &r.at[1], &r.at[2]) == 3;
        return r;
    }();
    ASSERT_TRUE(before.found) << JoinLines(run.LogLines("DemoHeavy"));
    EXPECT_NEAR(before.at[0], kHeavyX, 0.05f);
    EXPECT_NEAR(before.at[2], kHeavyZ, 0.05f);
    // When the take ends the box stands on his grip: on his forward line, 1.1 m ahead of him, upright.
    const std::string ends = "Heavy take: DemoHeavy at (";
    const auto endLines = run.LogLines(ends);
    ASSERT_EQ(endLines.size(), 1u) << hands;
    float end[3] = {};
    ASSERT_EQ(std::sscanf(endLines[0].c_str() + endLines[0].find(ends) + ends.size(), "%f, %f, %f", &end[0],
                          &end[1], &end[2]),
              3)
        << endLines[0];
    EXPECT_NEAR(end[0], heroX, 0.07f) << hands;
    EXPECT_NEAR(end[2], heroZ + 1.1f, 0.07f) << hands;
    EXPECT_NEAR(end[1], 0.5f, 0.05f) << hands;
    // In the hold the carry's hands keep it there, at least 0.05 m nearer his line than where it stood.
    for (int second : {1, 2}) {
        float at[3] = {};
        ASSERT_TRUE(HeavyHeldAt(run, second, at)) << hands;
        EXPECT_LE(std::fabs(at[0] - heroX), 0.15f) << second << " s\n" << hands;
        EXPECT_NEAR(at[2], heroZ + 1.1f, 0.07f) << second << " s\n" << hands;
        EXPECT_NEAR(at[1], 0.5f, 0.06f) << second << " s\n" << hands;
    }
    EXPECT_GT(LineOf(run, "Hero HLHT: state hold -> -1"), LineOf(run, "Heavy hand test: done")) << hands;
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
