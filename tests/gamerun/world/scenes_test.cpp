// Render scenes in the running program: the game makes its four scenes at engine start, the demo
// graphics file's instance is posted to "__3DScene__", streamed in by the render thread and offered to
// the scene's pipelines; the main menu says how many instances the scenes hold. With the streaming-log
// switch on, a frame that spends time streaming instances says so.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

std::string ScenesGraphicsManifest() {
    return ReadFile(SourceDir() + "/content/banks/zorva/zorva__gfx.json");
}

TEST(ScenesInGame, TheDemoInstanceIsPostedToThe3DSceneAndCountedAtTheMainMenu) {
    GameFolder folder;
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Level-of-detail set 474C4F4400000001 loaded",
         "Instance 494E535400000001 loaded: with its geometry, posted to __3DScene__",
         // The door's copy of its model joins the bank's instances (the object, the multipass object, the
         // decal, the terrain, the plants, the Playground grass patch's tufts and the door model's own
         // instance on its hinge node), and so do the hut's three scenery models, held hidden until a cull
         // sees them, the imported crate's and hero's models (one instance and three), the hero's, the
         // Watcher's, the Sentry's, his Playground copy's, the Marksman's and the Tumbler's copies of it
         // (three each), and box G's model of its body (one) with box G's copy of it (one), and the models of
         // the other bodies (the Crate's four quarters, the DemoCrate's six boxes and panel, the Dummy's
         // three limbs, FloatBox, GunTable, PathBox, the three burnable crates: twenty) with their actors'
         // copies of them (twenty), and the Mannequin's and the post lamp's copies of the hut's crate model
         // (one each), and the rain model (one) with the three rain actors' and the Playground rain's three
         // drops' copies of it, and the spectral root's cube (one) with DemoRoot's copy of it and that copy's
         // spectral clone (one), the playground's sky dome (one), the demo car's model (seven: its body,
         // cockpit, four wheels and steering wheel) with DemoCar's and PgCar's copies (seven each), its
         // lamp's copy of the hut's crate model (one), and its pool's box's, crate's and heavy box's models
         // of their bodies (one each) with their copies of them (one each), its Watcher's copy of the hero's
         // three meshes (three), its breakable crate's four pieces and the box that breaks it (five) with
         // their copies of them (five), the bottle's box model (one), DemoBottle's copy of it (one) and its
         // stored state's hidden inventory copy (one), the clip's box model (one) and DemoAmmoClip's copy of
         // it (one), the knife's box model (one) and DemoPike's copy of it (one), the Playground door's copy
         // of the door model (one), the Playground physical door's copy of the demo mesh (one), the south
         // walk's three walls', the wall rope's wall's and the cable's crate's models of their bodies (five)
         // with their copies of them (five), the seven ropes' rope instances (the three demo ropes' and the
         // Playground's PgRope's, PgWallRope's, PgCable's and PgPullRope's: seven), and the rotor craft's
         // model (three) with DemoRotor's copy of it (three), and the AI yard crate's model of its body (one)
         // with AiCrate's copy of it (one), the blast lane's three crates' models of their bodies (three)
         // with their copies of them (three), and the climb crate's model of its body (one) with ClimbCrate's
         // copy of it (one), and the five AI walkers' models (five) with the walkers' copies of them (five),
         // and the Playground walkers PgAiWalker's and PgHopWalker's models (two) with their copies of them
         // (two), and the Playground knife PgPike's box model (one) with its copy of it (one), and the decant
         // station's clip, pistol and two bottles, PgDecantClip's, PgDecantPistol's, PgDecantBottle's and
         // PgDecantFlask's box models (four) with their copies of them (four) and PgDecantBottle's stored
         // state's hidden inventory copy (one), the aimed throw station's PgThrowBottle's box model (one)
         // with its copy of it (one), and the car's ramp's and wall's models of their bodies (two) with
         // VehicleObstacles' copies of them (two), and the NPC lane Jumper's copy of the hero's three meshes
         // (three), and the HumanZ Humanz01's copy of them (three) and his pistol's box model (one) with
         // Humanz01Gun's copy of it (one), and the Fissures DemoFissure's and PgFissure's copies of the
         // hero's three meshes (three each), and the spray cans' box models (two) with DemoSpray's and
         // PgSpray's copies of them (two), and the decant station's tank's box model (one) with
         // PgDecantTank's copy of it (one), and the escort station's PgEscort's and
         // PgEscortThreat's copies of the hero's three meshes (three each), the detour station's
         // PgDetour's copy of them (three) and the detour wall's model of its body (one) with
         // PgDetourWall's copy of it (one), and DemoBottle's and PgDecantBottle's half-height inventory
         // boxes (two each).
         "Actor Door: model 4D4F444C00000001 shown in the 3-D scene with 1 instances",
         "Render scenes at the main menu: 4 scenes hold 369 instances, 0 waiting",
         "Main menu: quit (-quitatmenu)"}))
        << JoinLines(run.LogLines("Render scenes at the main menu"));
    EXPECT_FALSE(run.LogHas("could not be created")) << run.Describe();
    EXPECT_FALSE(run.LogHas("is not terminated")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("is not terminated")) << run.Describe();
}

TEST(ScenesInGame, EveryFrameIsHandedOverToTheRenderSide) {
    GameFolder folder;
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    const std::vector<std::string> lines = run.LogLines("Render scene frames at the main menu: ");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    unsigned handed = 0, renderSide = 0, faded = 0;
    ASSERT_EQ(
        std::sscanf(lines[0].c_str(),
                    "Render scene frames at the main menu: %u handed over, the render side at frame %u, %u "
                    "with the fade on",
                    &handed, &renderSide, &faded),
        3)
        << lines[0];
    // The hand-shake of each frame hands the frame and then the counter over: both sides agree.
    EXPECT_GT(handed, 0u);
    EXPECT_EQ(renderSide, handed);
    EXPECT_LE(faded, handed);
    EXPECT_FALSE(run.LogHas("Stand-in: scene frames")) << run.Describe();
}

TEST(ScenesInGame, TheStreamingLogSwitchReportsInstanceStreamingTime) {
    // Many instances of the demo's level-of-detail set, so that streaming them takes measurable time.
    constexpr int kInstances = 2000;
    std::string manifest = ScenesGraphicsManifest();
    const std::string entryStart = "  {\"name\": \"Data\\\\Build\\\\Meshes\\\\DEMO.INS\"";
    const size_t begin = manifest.find(entryStart);
    ASSERT_NE(begin, std::string::npos);
    const size_t end = manifest.find('\n', begin) + 1;
    const std::string entry = manifest.substr(begin, end - begin);
    std::string entries, references;
    for (int i = 0; i < kInstances; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "0x494E5354%08X", i + 1);
        std::string copy = entry;
        copy.replace(copy.find("0x494E535400000001"), 18, name);
        std::snprintf(name, sizeof(name), "DEMO%04d.INS", i);
        copy.replace(copy.find("DEMO.INS"), 8, name);
        entries += copy;
        char reference[40];
        std::snprintf(reference, sizeof(reference), ", \"0x494E5354%08X\"", i + 1);
        references += reference;
    }
    manifest.replace(begin, end - begin, entries);
    manifest = RenumberFileInfo(ReplaceOnce(manifest, ", \"0x494E535400000001\"", references));
    GameFolder folder;
    ASSERT_EQ(folder.BuildBank(manifest, "zorva__gfx.bnk", SourceDir() + "/content/banks/zorva"), 0);
    folder.SetIni("Streaming", "LogStreamingTimes", "1");
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    // The render library's channel writes into the game's log.
    EXPECT_TRUE(run.RenderLogHas("[zuDidozuvo] Streaming : Frame #")) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas(", zuDidozuvo instance streaming time : ")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Render scenes at the main menu: 4 scenes hold ")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
