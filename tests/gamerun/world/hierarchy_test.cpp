// A model with a node hierarchy in the running program: the door names an instance group (a hierarchy of
// a root and a panel node, the demo geometry on the panel); its copy gets its own hierarchy, which learns
// the bounds of its nodes, the actor places the copy's root at its own world matrix, and the actor's world
// bounds come from the hierarchy's nodes. The copy's instance, hidden as every new instance is, is shown
// by the game's show message and drawn.
#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

// A node record with its local matrix's translation and its children's records.
std::string HierarchyNode(const char* name, float x, float y, float z, const std::string& children) {
    char ltm[256];
    std::snprintf(ltm, sizeof(ltm), "[1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, %g, %g, %g, 1]", x, y, z);
    return std::string(R"({"name": "", "type": "oxGfxNode", "children": [)"
                       R"({"name": "FourCC", "type": "UINT32", "value": 1162104654},)"
                       R"({"name": "Name", "type": "UINT64", "value": ")") +
           name + R"("}, {"name": "NodeName", "type": "UINT64", "value": ")" + name +
           R"("}, {"name": "LTM", "type": "oxGfxMat4", "children": [{"name": "Value", "type": "FLOAT", )"
           R"("array": true, "values": )" +
           ltm + R"(}]}, {"name": "Childreen", "type": "oxGfxNode::Child", "array": true, "values": [)" +
           children + "]}]}";
}

// The instance group: a hierarchy (root at (0, 0, -1), panel at (1, 0, 0) from it) and the demo level
// set on the panel.
std::string HierarchyGroup() {
    const std::string panel = HierarchyNode("0x4E4F4445000000E9", 1, 0, 0, "");
    const std::string root =
        HierarchyNode("0x4E4F4445000000E8", 0, 0, -1,
                      R"({"children": [{"name": "Node", "type": "VIRTUAL", "value": )" + panel + "}]}");
    const std::string hierarchy = R"({"name": "", "type": "oxGfxHierarchy", "children": [)"
                                  R"({"name": "FourCC", "type": "UINT32", "value": 1380272456},)"
                                  R"({"name": "Name", "type": "UINT64", "value": "0x48494552000000E8"},)"
                                  R"({"name": "NodeCount", "type": "UINT32", "value": 2},)"
                                  R"({"name": "Root", "type": "VIRTUAL", "value": )" +
                                  root + "}]}";
    const std::string instance = R"({"name": "", "type": "oxGfxInstance", "children": [)"
                                 R"({"name": "FourCC", "type": "UINT32", "value": 1414745673},)"
                                 R"({"name": "Name", "type": "UINT64", "value": "0x494E5354000000E8"},)"
                                 R"({"name": "Node", "type": "UINT64", "value": "0x4E4F4445000000E9"},)"
                                 R"({"name": "Geom", "type": "UINT64", "value": "0x474C4F4400000001"}]})";
    auto entry = [](const std::string& record) {
        return R"({"children": [{"name": "Value", "type": "VIRTUAL", "value": )" + record + "}]}";
    };
    return R"({"name": "Record", "type": "oxGfxCollection", "children": [)"
           R"({"name": "FourCC", "type": "UINT32", "value": 1196641865},)"
           R"({"name": "Name", "type": "UINT64", "value": "0x4D4F444C000000E8"},)"
           R"({"name": "Collection", "type": "oxGfxCollection::Entry", "array": true, "values": [)" +
           entry(hierarchy) + ", " + entry(instance) + "]}]}";
}

std::string HierarchyGraphicsManifest() {
    std::string manifest = ReadFile(SourceDir() + "/content/banks/zorva/zorva__gfx.json");
    manifest = ReplaceOnce(manifest, R"({"name": "Bank/VERSION")",
                           R"({"name": "Data\\Build\\Meshes\\DOOR.MDL", "codes": [0, 0], "tree": )" +
                               HierarchyGroup() +
                               R"(},
  {"name": "Bank/VERSION")");
    // The group joins the models' file references, after the door's, the hut's, the rotor craft's and the
    // demo car's.
    manifest =
        ReplaceOnce(manifest, R"("0x4D4F444C00000CA1"])", R"("0x4D4F444C00000CA1", "0x4D4F444C000000E8"])");
    return RenumberFileInfo(manifest);
}

// The game folder playing the demo chapter with the instance group in the graphics bank, and the door's
// model swapped for it (or the door without a model). A far sector never streams in, so that what a frame
// draws does not depend on when the loader thread delivers it.
void HierarchyFolder(GameFolder& folder, bool doorModel = true, bool farSector = false) {
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    SetFixedRateDemo(folder);
    ASSERT_EQ(
        folder.BuildBank(HierarchyGraphicsManifest(), "zorva__gfx.bnk", SourceDir() + "/content/banks/zorva"),
        0);
    // The door stands at (-1, 0, 0) at its natural size (a missing "Scale" would shrink it to nothing).
    std::string main = ReplaceOnce(GameFolder::DemoBankManifest(),
                                   R"("rsc", "type": "UINT64", "value": "0x4D4F444C00000001")",
                                   R"("rsc", "type": "UINT64", "value": "0x4D4F444C000000E8")");
    main = ReplaceOnce(
        main, R"({"name": "ActorName", "type": "STRING", "value": "Door"},)",
        R"({"name": "ActorName", "type": "STRING", "value": "Door"},)"
        R"({"name": "Pos", "type": "FLOAT", "array": true, "values": [-1, 0, 0, 1]},)"
        R"({"name": "Scale", "type": "V", "children": [{"name": "X", "type": "FLOAT", "value": 1},)"
        R"({"name": "Y", "type": "FLOAT", "value": 1}, {"name": "Z", "type": "FLOAT", "value": 1}]},)");
    if (farSector) main = WithSectorOutOfReach(main);
    // The door's own script hides it a second after its init, which a loaded machine reaches within the
    // scenes counted: the door here keeps no script.
    main = WithoutDoorScript(main);
    // Without a model the door's references name its skeleton alone; the field stays, as the actors the
    // layout table places take the door's entry as the layout of theirs.
    if (!doorModel)
        main =
            ReplaceOnce(main,
                        R"({"children": [{"name": "rsc", "type": "UINT64", "value": "0x4D4F444C000000E8"}, )"
                        R"({"name": "rscType", "type": "UINT32", "value": 0}, )"
                        R"({"name": "rscSubType", "type": "UINT32", "value": 1667}]}, )",
                        "");
    ASSERT_EQ(folder.BuildBank(main, "zorva.bnk"), 0);
}

TEST(GameRunHierarchy, TheDoorsModelIsPlacedByItsHierarchyAndBoundedByItsNodes) {
    GameFolder folder;
    HierarchyFolder(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Entity Door: first update";
    GameRun run = folder.Run(options);
    EXPECT_TRUE(
        run.LogHasInOrder({"4D4F444C000000E8 loaded",
                           "Actor Door: model 4D4F444C000000E8 shown in the 3-D scene with 1 instances",
                           "Actor Door: world bounds from its hierarchy's nodes: centre (0.50, 0.50, "
                           "-1.00) radius 1.01"}))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("could not be instantiated")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("oxGfxHierarchy::Load()")) << run.Describe();
    EXPECT_FALSE(run.LogHas("is not terminated")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("is not terminated")) << run.Describe();
}

// A new instance starts hidden: the door's copy is drawn because the game shows it (the show messages of
// the door's display instances); the same bank without the door's model draws one object less.
TEST(GameRunHierarchy, TheDoorsCopyIsShownAndDrawn) {
    GameFolder bare;
    HierarchyFolder(bare, false, true);
    GameRun bareRun;
    const int without = MostGBufferDraws(bare, 80, 96, bareRun);
    ASSERT_GT(without, 0) << bareRun.Describe();
    EXPECT_FALSE(bareRun.LogHas("Actor Door: model")) << bareRun.Describe();

    GameFolder folder;
    HierarchyFolder(folder, true, true);
    GameRun run;
    EXPECT_EQ(MostGBufferDraws(folder, 80, 96, run), without + 1) << run.Describe();
    EXPECT_TRUE(run.LogHas("Actor Door: model 4D4F444C000000E8 shown")) << run.Describe();
    for (const GameRun* each : {&bareRun, &run}) {
        EXPECT_FALSE(each->LogHas("Cluster DemoSector: load of")) << each->Describe();
        EXPECT_FALSE(each->LogHas("ERROR")) << each->Describe();
    }
}

}  // namespace
}  // namespace zorva::test
