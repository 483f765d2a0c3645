// The hero strikes with the demo's CarryCrate in the running game: the demo chapter at 20 frames a second
// with the hero's state changes logged and without the level script's move of the hero; a script places
// him 1.2 m before the crate where the shipped demo has it. The folder adds "BlowTarget", a 2-kg box of
// 0.4 m lying ahead of where he will hold the crate. E takes the crate into the right hand ("HLHC"); a
// second and a half later a quick push of the stick (a tap of the strafe key) is the crate handler's blow
// input: the swing strikes the box, the impact listener refuses the contact and applies the swing's impulse
// to the box between the physics steps, the box slides away, and the crate is still held when the swing
// hands back to the hold.
#include <gtest/gtest.h>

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
