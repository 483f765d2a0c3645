// Scene content in the running game: a graphics file whose primitive carries an edge collapse makes the
// demo instance register a progressive mesh; a skeleton record gives its bones; a collection embedding an
// instance and the skeleton loads with the bank and hands its instance to the 3-D scene. A skeleton whose
// tables fall short of its bone count is refused with a logged error and the game goes on.
#include <gtest/gtest.h>

#include <string>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

// Two bones; hashes holds the "Hashcodes" elements (short of 2 to make a damaged record).
std::string ContentSkeleton(const std::string& hashes) {
    auto vec4 = [](const char* values) {
        return std::string(R"({"children": [{"name": "Value", "type": "FLOAT", "array": true, "values": [)") +
               values + "]}]}";
    };
    std::string poses;
    for (int i = 0; i < 6; ++i)
        poses += (i ? ", " : "") + vec4(i % 3 == 0 ? "1, 0, 0, 0" : i % 3 == 1 ? "0, 1, 0, 0" : "0, 0, 1, 0");
    const std::string identity = vec4("1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1");
    return R"({"name": "Record", "type": "oxGfxSkeleton", "children": [)"
           R"({"name": "FourCC", "type": "UINT32", "value": 1279609683},)"
           R"({"name": "Name", "type": "UINT64", "value": "0x534B454C00000001"},)"
           R"({"name": "NbBones", "type": "UINT16", "value": 2},)"
           R"({"name": "Flags", "type": "UINT16", "value": 0},)"
           R"({"name": "Parents", "type": "SINT32", "array": true, "values": [-1, 0]},)"
           R"({"name": "SortedIDs", "type": "UINT32", "array": true, "values": [4, 9]},)"
           R"({"name": "IDRedirs", "type": "UINT32", "array": true, "values": [0, 1]},)"
           R"({"name": "Hashcodes", "type": "UINT64", "array": true, "values": [)" +
           hashes +
           R"(]},)"
           R"({"name": "BindPose", "type": "oxGfxVec4", "array": true, "values": [)" +
           poses +
           R"(]},)"
           R"({"name": "InvertBindPoseVec4", "type": "oxGfxVec4", "array": true, "values": [], )"
           R"("fields": [{"name": "Value", "type": "FLOAT", "array": true, "values": []}]},)"
           R"({"name": "InvertBindPoseMat4", "type": "oxGfxMat4", "array": true, "values": [)" +
           identity + ", " + identity + "]}]}";
}

// A collection embedding a second instance of the demo level-of-detail set and the skeleton.
std::string ContentCollection(const std::string& skeleton) {
    const std::string instance = R"({"name": "", "type": "oxGfxInstance", "children": [)"
                                 R"({"name": "FourCC", "type": "UINT32", "value": 1414745673},)"
                                 R"({"name": "Name", "type": "UINT64", "value": "0x494E535400000002"},)"
                                 R"({"name": "Node", "type": "UINT64", "value": "0x0CD5E44AFAC432B1"},)"
                                 R"({"name": "Geom", "type": "UINT64", "value": "0x474C4F4400000001"}]})";
    auto entry = [](const std::string& record) {
        return R"({"children": [{"name": "Value", "type": "VIRTUAL", "value": )" + record + "}]}";
    };
    return R"({"name": "Record", "type": "oxGfxCollection", "children": [)"
           R"({"name": "FourCC", "type": "UINT32", "value": 1280069443},)"
           R"({"name": "Name", "type": "UINT64", "value": "0x434F4C4C00000001"},)"
           R"({"name": "Collection", "type": "oxGfxCollection::Entry", "array": true, "values": [)" +
           entry(instance) + ", " + entry(skeleton) + "]}]}";
}

// The demo graphics file (its object's primitive carries edge collapses) with the skeleton and the
// collection.
std::string ContentManifest(const std::string& hashes) {
    std::string manifest = ReadFile(SourceDir() + "/content/banks/zorva/zorva__gfx.json");
    auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = manifest.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) manifest.replace(at, from.size(), to);
    };
    const std::string skeleton = ContentSkeleton(hashes);
    replace(R"({"name": "Bank/VERSION")",
            R"({"name": "Data\\Build\\Meshes\\DEMO.SKL", "codes": [0, 0], "tree": )" + skeleton +
                R"(},
  {"name": "Data\\Build\\Meshes\\DEMO.COL", "codes": [0, 0], "tree": )" +
                ContentCollection(skeleton) + R"(},
  {"name": "Bank/VERSION")");
    replace(R"("0x494E535400000001", "0x444C494700000001")",
            R"("0x494E535400000001", "0x534B454C00000001", "0x434F4C4C00000001", "0x444C494700000001")");
    manifest = RenumberFileInfo(manifest);
    return manifest;
}

TEST(SceneContentInGame, SkeletonsCollectionsAndProgressiveMeshesLoadWithTheBank) {
    GameFolder folder;
    ASSERT_EQ(folder.BuildBank(ContentManifest(R"("0x1111", "0x2222")"), "zorva__gfx.bnk",
                               SourceDir() + "/content/banks/zorva"),
              0);
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Instance 494E535400000001 loaded: with its geometry, posted to __3DScene__",
         "Instance 494E535400000001 draws progressive meshes: 1 registered",
         "Skeleton 534B454C00000001 loaded: 2 bones",
         "Collection 434F4C4C00000001 loaded: 2 members, posted to __3DScene__", "Bank zorva.bnk loaded"}))
        << run.Describe();
    // The collection's instance joined the 3-D scene beside the bank's own instances (the object, the
    // multipass object, the decal, the terrain, the plants, the Playground grass patch's tufts and the door
    // model's own instance), the door's copy of its model, the hut's three scenery models (held hidden
    // until a cull sees them) and the imported models the layout table places (the crate's one instance, the
    // hero's three and his copy's three, the Watcher's, his Playground copy's, the Sentry's, his Playground
    // copy's, the Marksman's and the Tumbler's copies' three each, box G's model of its body and box G's copy
    // of it, the seventeen boxes of the other bodies' models and their actors' seventeen copies), the
    // Mannequin's copy of the hut's crate model, the post lamp's copy of it, and the rain model with the
    // three rain actors' and the Playground rain's three drops' copies of it; the playground's sky dome, its
    // lamp's copy of the hut's crate model, and its pool's box's, crate's and heavy box's models of their
    // bodies with their copies of them, its breakable crate's four pieces and the box that breaks it with
    // theirs; the bottle's box model, DemoBottle's copy of it and its stored state's hidden inventory copy;
    // the clip's box model and DemoAmmoClip's copy of it; the knife's box model and DemoPike's copy of it;
    // the Playground door's copy of the door model; the Playground physical door's copy of the demo mesh; the
    // south walk's three walls', the wall rope's wall's and the cable's crate's models of their bodies with
    // their copies of them; the seven ropes' rope instances (the three demo ropes', PgRope's, PgWallRope's,
    // PgCable's and PgPullRope's); the rotor craft model's three instances (its body and its two rotors'
    // blades) and DemoRotor's copies; the two yard crates' models of their bodies with AiCrate's and
    // ClimbCrate's copies; the seven AI walkers' models (the yard's five and the Playground's PgAiWalker and
    // PgHopWalker, a copy of the crate's mesh each) with the walkers' copies; the spectral root's cube with
    // DemoRoot's copy of it and that copy's spectral clone; the Playground knife PgPike's box model with its
    // copy of it; the decant station's clip's, pistol's and two bottles' box models with their copies of
    // them and the full bottle's stored state's hidden inventory copy; the aimed throw station's bottle's box
    // model with its copy; the demo car's model's seven boxes with DemoCar's and PgCar's copies; the car's
    // ramp's and wall's models of their bodies with VehicleObstacles' copies; the NPC lane Jumper's and the
    // HumanZ Humanz01's copies of the hero's three meshes; his pistol's box model with Humanz01Gun's copy of
    // it; the blast lane's three crates' models of their bodies with their copies; the block wave's host's
    // and its three blocks' crate-mesh models with their copies and with the Playground station's copies;
    // the spray cans' box models with DemoSpray's and PgSpray's copies; the decant station's tank's box
    // model with PgDecantTank's copy; the escort station's
    // PgEscort's and PgEscortThreat's copies of the hero's three meshes; the detour station's PgDetour's copy
    // of them, and the detour wall's model of its body with PgDetourWall's copy of it; the two bottles'
    // half-height inventory boxes with their copies.
    EXPECT_TRUE(run.LogHas("Render scenes at the main menu: 4 scenes hold 370 instances"))
        << JoinLines(run.LogLines("Render scenes at the main menu"));
    EXPECT_FALSE(run.LogHas("ECRM")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("oxGfxSkeleton::Load()")) << run.Describe();
    EXPECT_FALSE(run.LogHas("is not terminated")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("is not terminated")) << run.Describe();
}

TEST(SceneContentInGame, ASkeletonShortOfItsTablesIsRefusedAndTheGameGoesOn) {
    GameFolder folder;
    ASSERT_EQ(folder.BuildBank(ContentManifest(R"("0x1111")"), "zorva__gfx.bnk",
                               SourceDir() + "/content/banks/zorva"),
              0);
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(
        run.RenderLogHas("oxGfxSkeleton::Load() - Skeleton 534B454C00000001: Hashcodes does not hold the "
                         "tables of its 2 bones"))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("Skeleton 534B454C00000001 loaded")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Bank zorva.bnk loaded")) << run.Describe();
    EXPECT_FALSE(run.LogHas("is not terminated")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
