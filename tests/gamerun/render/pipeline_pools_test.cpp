// The pipeline spine in the running program: the shadow manager's shadow-map scene gets its meta
// pipeline at the render thread's start, with the primitive pools and the instance-map node pool taken
// from the pool registry at the capacities the meta pipeline declares; they go back when the render
// thread frees its services, and no pool is left to report as a leak. The display-list groups that
// batches ask for have their generator.
#include <gtest/gtest.h>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(GameRunPipelines, TheShadowSceneMetaPipelineTakesAndGivesBackItsPools) {
    GameFolder folder;
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.RenderLogHasInOrder({
        "[zuDidozuvo] --> Free",
        // The demo's object, its multipass object, its decal and the door's copy of its model each took a
        // geometry primitive and the terrain's instance a height-map primitive, once in the 3-D scene's meta
        // pipeline and once more as shadow casters in the shadow scene's; the door model's own instance (on
        // its hinge node) one in the 3-D scene only, and so did each of the hut's three scenery models (held
        // there hidden until a cull sees them), and so did the imported crate's one mesh and the hero's three
        // meshes, once for the bank's copy and once for the hero actor's (and once more for the Watcher's
        // copy, his Playground copy's, the Sentry's, his Playground copy's, the Marksman's, the Tumbler's and
        // his Playground copy's), and box G's copy of the crate's mesh, once for the bank's model and once
        // for box G's, and likewise the seventeen copies in the models of the other bodies (the Crate's four
        // quarters, the DemoCrate's six boxes and panel, the Dummy's three limbs, the FloatBox, the GunTable,
        // the PathBox),
        // and the rain model's crossed quads, once for the bank's copy and once for each of the three rain
        // actors' and of the Playground rain's three drops', and the spectral root's cube, once for the
        // bank's copy and once for DemoRoot's (and its clone once, in the 3-D scene only), and the
        // playground's sky dome and its lamp's copy of the hut's crate model, its pool's box's model of its
        // body, and its crate's and heavy box's copies of the crate's mesh, and those of its breakable
        // crate's four pieces, of the box that breaks it and of the south walk's three walls, the wall rope's
        // wall and the cable's crate, once for the bank's models and once for their actors', the bottle's box
        // model with DemoBottle's copy of it and its stored state's hidden inventory copy (in the 3-D scene
        // only), the clip's box model with DemoAmmoClip's copy of it, the shooting board's box model with
        // ShootTarget's copy of it, the knife's box model with DemoPike's copy of it, the shooting station's
        // pistol, box and board, the hand lamp station's lamp, the lighter and inventory stations' lighters
        // and the pike station's knife with their copies of theirs, the Playground door's copy of the door's
        // model and the Playground physical door's copy of the demo mesh (each on its hinge node, in the 3-D
        // scene only), and the rotor craft model's three boxes, once for the bank's model and once for
        // DemoRotor's, the AI yard crate's copy of the crate's mesh, once for the bank's model and once for
        // AiCrate's, the climb crate's, once for the bank's model and once for ClimbCrate's, the seven AI
        // walkers' copies of the crate's mesh (the yard's five and the Playground's PgAiWalker and
        // PgHopWalker), once for the bank's models and once for the walkers', the aimed throw's bottle's box
        // model, once for the bank's and once for PgThrowBottle's, PgDecantBottle's stored state's hidden
        // inventory copy of its box model (in the 3-D scene only), the two cupboards' boxes, once for the
        // bank's models and once for DemoCupboard's and PgCupboard's, and their leaves' flat boxes of the
        // crate's mesh, once for the bank's models and once for the leaves', the blast lane's three crates'
        // copies of the crate's mesh, once for the bank's models and once for theirs, the glass pane's four
        // pieces'
        // and its crate's the same way, and the Playground
        // grass patch's multiple instance, in the 3-D scene only; the seven ropes' rope instances (the three
        // demo ropes', PgRope's, PgWallRope's, PgCable's and PgPullRope's) took a primitive without geometry
        // each, once in the 3-D scene and once more as shadow casters; the NPC lane Jumper's and Escort's and
        // the HumanZ Humanz01's copies of the hero's three meshes and his pistol's box model with
        // Humanz01Gun's copy of it, and the Ratz' copies of the hero's three meshes, and the car loop
        // station's PgCar's copy of the demo car's seven boxes (in the 3-D scene only), and the spray can's
        // box, once for the bank's model and once for DemoSpray's, with PgSpray's the same way, and the
        // decant station's tank's copy of the crate's mesh, once for the bank's model and once for
        // PgDecantTank's, the detour station's PgDetour's copies of the hero's three meshes and
        // PgDetourWall's copy of the crate's mesh, once for the bank's model and once for the wall's, and
        // DemoBottle's and PgDecantBottle's stored states' hidden half-height inventory boxes (their displays
        // for less than full: two slots each); each took a map node (the counts are the slots ever handed
        // out); the leak check below shows they came back.
        "Terminating safe pool( oxGfxPipelinePrimitiveGeometry ): 364/4096 (used/max) with 0 overflow for",
        "Terminating safe pool( oxGfxPipelinePrimitiveHeightmap ): 2/16 (used/max) with 0 overflow",
        "Terminating safe pool( oxGfxPipelinePrimitiveDisplayList ): 0/256 (used/max) with 0 overflow",
        "Terminating safe pool( oxGfxPipelinePrimitive ): 14/16 (used/max) with 0 overflow",
        "Terminating safe pool( oxTree< oxMapTraits< oxGfxSceneInstance*, oxGfxPipelinePrimitive*, "
        "std::less< oxGfxSceneInstance*> , 0> >::Node ): 380/1024 (used/max)",
        "[zuDidozuvo] --> Send after Free",
    })) << testing::PrintToString(run.RenderLogLines("Terminating safe pool"));
    // The stand-in particle emitter's batch, the movies' batch and the scene manager's ten batch pairs (the
    // ShaderZ swarms draw into one of them) asked for one group each.
    EXPECT_TRUE(run.RenderLogHas("Terminating safe pool( oxGfxDisplayListGroup ): 12/"))
        << testing::PrintToString(run.RenderLogLines("oxGfxDisplayListGroup"));
    EXPECT_FALSE(run.RenderLogHas("----->LEAK")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
