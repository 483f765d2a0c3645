// The object model in the running game: the demo bank's entities and actor join their managers' lists
// and are updated in play, an entity carries the one its data names, and the banks build curves and
// animation-graph references with the object model's bank service.
#include <gtest/gtest.h>

#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// A chapter other than "MainMenu" takes the game from loading into play, where the world's managers run;
// the run ends on SIGTERM once the last entity of the demo bank has had its first update.
RunOptions PlayUntil(const std::string& line) {
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = line;
    return options;
}

TEST(ObjectsInGame, DemoEntitiesAreUpdatedByTheirManagersInPlay) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Demo\"");
    GameRun run = folder.Run(PlayUntil("Entity Door: first update"));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("Bank zorva.bnk: 168 entities enabled"))
        << JoinLines(run.LogLines("entities")) << run.Describe();
    // The plain entities in the entity manager's lists by priority (0.8, 0.5, 0.2), in lists 0, 2 and 3;
    // the lamp carried by the crate, as the crate's "CarriedEntities" says; the actors in the actor
    // manager's, with the lists of the animation component (1) and of the model's display (4): the crate,
    // drawn with its pieces' boxes, has a display but no animation.
    EXPECT_TRUE(
        run.LogHasInOrder({"Entity Barrel: first update by g_EntityManager in lists 0 2 3",
                           "Entity Lamp: first update by g_EntityManager in lists 0 2 3, carried by Crate",
                           "Entity Door: first update by g_ActorManager in lists 0 1 2 3 4",
                           "Entity Crate: first update by g_ActorManager in lists 0 2 3 4"}))
        << run.Describe();
    // One line per entity, not per frame (the cameras log theirs in the camera manager's pass).
    for (const char* entity : {"Barrel", "Crate", "Lamp", "Door"})
        EXPECT_EQ(run.LogLines(std::string("Entity ") + entity + ": first update").size(), 1u)
            << entity << run.Describe();
    // The actor's hit ranges come from its bank's arena.
    EXPECT_FALSE(run.LogHas("No bank service")) << run.Describe();
}

// The front end holds the game paused: the world's managers, the entities' among them, do not run. Only the
// cluster manager runs while paused, with its clusters.
TEST(ObjectsInGame, FrontEndUpdatesNoEntity) {
    GameFolder folder;
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("Bank zorva.bnk: 168 entities enabled")) << run.Describe();
    EXPECT_EQ(run.LogLines("first update").size(), run.LogLines("first update by g_ClusterManager").size())
        << run.Describe();
    EXPECT_TRUE(run.LogHas("Entity DemoSector: first update by g_ClusterManager")) << run.Describe();
}

TEST(ObjectsInGame, BanksBuildCurvesAndAnimationGraphs) {
    GameFolder folder;
    const std::string graph = R"(
        {"name": "AnimGraph", "type": "AnimGraphTable", "children": [
          {"name": "Items", "type": "AnimGraphItem", "array": true, "values": [
            {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x4752415000000001"},
                          {"name": "__Name", "type": "STRING", "value": "DoorGraph"},
                          {"name": "FileAnimGraph", "type": "Reference", "array": true, "values": [
                            {"children": [{"name": "rsc", "type": "UINT64", "value": "0x4752464C00000001"},
                                          {"name": "rscType", "type": "UINT32", "value": 1674},
                                          {"name": "rscSubType", "type": "UINT32", "value": 0}]}]}]}
          ]}
        ]},
        {"name": "GameData",)";
    ASSERT_EQ(folder.BuildBank(ReplaceOnce(GameFolder::DemoBankManifest(), R"({"name": "GameData",)", graph),
                               "zorva.bnk"),
              0);
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("Bank zorva.bnk: Curve objects bound: 7")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Bank zorva.bnk: AnimGraph objects bound: 1")) << run.Describe();
    EXPECT_FALSE(run.LogHas("No bank service")) << run.Describe();
}

// An entity's effect links find their effects among the bank's "Fx" records; a link naming an effect the
// bank does not have is reported.
TEST(ObjectsInGame, EffectLinksFindTheirEffectsInTheBank) {
    GameFolder folder;
    // A second record in the bank's "Fx" table.
    const std::string effects = R"({"name": "Items", "type": "FxItem", "array": true, "values": [
            {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x4658000000000001"},
                          {"name": "__Name", "type": "STRING", "value": "BarrelSmoke"},
                          {"name": "SourceData", "type": "UINT64", "value": 0}]},)";
    // The barrel's link (to no effect) gives way to two.
    const std::string barrelLink =
        R"({"children": [{"name": "FxFlags", "type": "FxFlags", "children": [{"name": "Flags", "type": "UINT32", "value": 0}]},
                                          {"name": "Fx", "type": "UINT64", "value": 0}]})";
    const std::string links =
        R"({"children": [{"name": "FxFlags", "type": "FxFlags", "children": [{"name": "Flags", "type": "UINT32", "value": 0}]},
                                          {"name": "Fx", "type": "UINT64", "value": "0x4658000000000001"}]},
          {"children": [{"name": "FxFlags", "type": "FxFlags", "children": [{"name": "Flags", "type": "UINT32", "value": 0}]},
                        {"name": "Fx", "type": "UINT64", "value": "0x4658000000000002"}]})";
    std::string manifest =
        ReplaceOnce(GameFolder::DemoBankManifest(),
                    R"({"name": "Items", "type": "FxItem", "array": true, "values": [)", effects);
    manifest = ReplaceOnce(manifest, barrelLink, links);
    // The lamp's own link finds the demo effect.
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("Bank zorva.bnk: 168 entities enabled")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Entity Barrel: effect 4658000000000002 of an effect link is not in its bank"))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("effect 4658000000000001")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
