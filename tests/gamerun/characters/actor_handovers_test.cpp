// Actors handed to a path and to root motion in the running game, on crafted copies of the demo bank:
// - an actor "Strider" begun in the actors' path follower "AFPA" on the clamped two-second "DemoSlope" at
//   1.5 units a second: it ends on the slope's last key and says so once;
// - the "Door" begun in an "AMWA" placed by root motion (props bit 0, the Door has no body) with a
//   one-second clip whose root walks 0.5 m along z: the Door has moved that far when the clip ends.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

RunOptions UntilLogged(const GameFolder& folder, const std::string& line) {
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(30000);
    int polls = 0;
    options.signalWhen = [&folder, &polls, line] {
        if (ReadFile((folder / "Zorva.log").string()).find(line) == std::string::npos) return false;
        return ++polls > 10;  // some frames more: a second report would show
    };
    return options;
}

TEST(GameRunActorHandovers, AnActorFollowsAClampedPathToItsEndAndIsToldOnce) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    std::string manifest = GameFolder::DemoBankManifest();
    // An actor of its own, begun on the actors' path follower along the slope at 1.5 units a second.
    manifest =
        ReplaceOnce(manifest, R"({"name": "Ragdolls", "type": "RagdollItem", "array": true, "values": [)",
                    R"({"name": "Striders", "type": "StriderItem", "array": true, "values": [
            {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x454E5400000000F7"},
                          {"name": "__Name", "type": "STRING", "value": "Strider"},
                          {"name": "ClassId", "type": "UINT32", "value": 1598112596},
                          {"name": "ActorName", "type": "STRING", "value": "Strider"},
                          {"name": "BeginBehavior", "type": "UINT64", "value": "0x42485600000000E1"},
                          {"name": "Pos", "type": "FLOAT", "array": true, "values": [138.0, 3.5, 118.0, 1.0]}]}
          ]},
          {"name": "Ragdolls", "type": "RagdollItem", "array": true, "values": [)");
    manifest =
        ReplaceOnce(manifest, R"({"name": "HeroGrips", "type": "HeroGripItem", "array": true, "values": [)",
                    R"({"name": "StriderPaths", "type": "ActorPathItem", "array": true, "values": [
            {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x42485600000000E1"},
                          {"name": "__Name", "type": "STRING", "value": "StriderFollow"},
                          {"name": "ClassId", "type": "UINT32", "value": 1095127105},
                          {"name": "Master", "type": "UINT64", "value": "0x454E5400000000F7"},
                          {"name": "PathDescription", "type": "PathMotion", "children": [
                            {"name": "Path", "type": "UINT64", "value": "0x5041544800000003"},
                            {"name": "Starting", "type": "PathStarting", "children": [
                              {"name": "if", "type": "PathStartingKind", "children": [{"name": "Type", "type": "SINT32", "value": 0}]},
                              {"name": "then", "type": "PathStartingWaypoint", "children": [{"name": "StartingWaypoint", "type": "SINT32", "value": 0}]}]},
                            {"name": "Motion", "type": "PathMotionKind", "children": [
                              {"name": "if", "type": "PathMotionKindIf", "children": [{"name": "Type", "type": "SINT32", "value": 1}]},
                              {"name": "then", "type": "PathMotionByDistance", "children": [{"name": "LinearVelocity", "type": "FLOAT", "value": 1.5}]}]}]}]}
          ]},
          {"name": "HeroGrips", "type": "HeroGripItem", "array": true, "values": [)");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    const GameRun run = folder.Run(UntilLogged(folder, "Path-following Strider: path finished at "));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<std::string> lines = run.LogLines("Path-following Strider: path finished at ");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str() + lines[0].find(" at ("), " at (%f, %f, %f)", &x, &y, &z), 3)
        << lines[0];
    // The slope's last key.
    EXPECT_NEAR(x, 143.66f, 0.011f);
    EXPECT_NEAR(y, 1.50f, 0.011f);
    EXPECT_NEAR(z, 120.00f, 0.011f);
    // It started on the slope's first key.
    EXPECT_TRUE(run.LogHas("Path DemoSlope: key 0 at (138.000, 3.500, 120.000)")) << run.Describe();
}

TEST(GameRunActorHandovers, RootMotionMovesAnActorWithoutABodyByTheClipsHalfMetre) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    std::string manifest = GameFolder::DemoBankManifest();
    // The first tuning clip gets a root walking 0.5 m along z in its second.
    manifest =
        ReplaceOnce(manifest, R"({"id": "0x414E494D000000D1", "once": 1.0, "loop": 1.0, "channels": [)",
                    R"({"id": "0x414E494D000000D1", "once": 1.0, "loop": 1.0, "channels": [
        {"type": "root", "bone": 1380929364, "translation": {"duration": 1.0, "keys": [{"t": 0.0, "value": [0, 0, 0]},
                                                                  {"t": 1.0, "value": [0, 0, 0.5]}]}},)");
    // The Door plays directly and begins in the move, which plays that clip once with root motion.
    manifest = ReplaceOnce(manifest,
                           R"({"name": "AnimGraph", "type": "UINT64", "value": "0x4752415000000001"},)", "");
    manifest = ReplaceOnce(manifest,
                           R"({"name": "BeginBehavior", "type": "UINT64", "value": "0x4248560000000003"},)",
                           R"({"name": "BeginBehavior", "type": "UINT64", "value": "0x42485600000000E0"},)");
    manifest =
        ReplaceOnce(manifest, R"({"name": "HeroGrips", "type": "HeroGripItem", "array": true, "values": [)",
                    R"({"name": "DoorMoves", "type": "MoveWithAnimItem", "array": true, "values": [
            {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x42485600000000E0"},
                          {"name": "__Name", "type": "STRING", "value": "DoorWalk"},
                          {"name": "ClassId", "type": "UINT32", "value": 1095587649},
                          {"name": "Master", "type": "UINT64", "value": "0x454E540000000004"},
                          {"name": "Props", "type": "SINT32", "array": true, "values": [1]},
                          {"name": "Anims", "type": "AnimRef", "array": true, "values": [
                            {"children": [{"name": "Id", "type": "SINT32", "value": 0},
                                          {"name": "AnmFlags", "type": "UINT32", "value": 17},
                                          {"name": "File", "type": "ResourceRef", "array": true, "values": [{"children": [{"name": "rsc", "type": "UINT64", "value": "0x414E494D000000D1"}, {"name": "rscType", "type": "UINT32", "value": 1673}, {"name": "rscSubType", "type": "UINT32", "value": 0}]}]}]}]}]}
          ]},
          {"name": "HeroGrips", "type": "HeroGripItem", "array": true, "values": [)");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    const GameRun run = folder.Run(UntilLogged(folder, "Move-with-animation Door: done, "));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const std::vector<std::string> lines = run.LogLines("Move-with-animation Door: done, ");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    float metres = -1;
    ASSERT_EQ(std::sscanf(lines[0].c_str() + lines[0].find("done, "), "done, %f m", &metres), 1) << lines[0];
    EXPECT_NEAR(metres, 0.5f, 0.05f) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
