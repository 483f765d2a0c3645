// Shader option sets, constant generators and materials in the running program: the render library's start
// makes the option-set manager, the option registry, the constant manager with the named shader parameters
// and the material pool; the deferred pipeline matches each drawn material's textures to its shader's
// samplers in an array of the manager's binding pools; at shutdown the binding pools and the material pool
// are reported with what they handed out, and nothing left in use.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

TEST(GameRunShaderParameters, TheStartMakesThePoolsAndTheShutdownReportsWhatTheyHandedOut) {
    GameFolder folder;
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    // Twenty-five copies were handed out (the counts are the slots ever handed out): the deferred pipeline's
    // own material, the six it derived through the material cache (the demo object's material, shared by the
    // object's two instances, the ground's, the hut's and the imported crate's, hero's and sky's), the
    // multipass pipeline's copies for the demo's multipass object and for the rain model's seven instances
    // (the bank's, the three rain actors' and the Playground rain's three drops'), the demo decal's own copy,
    // the plants' copies (the demo's tufts' and the Playground patch's) and the eye-closed effect's copy
    // for the spectral root's clone (DemoRoot's cube on its copy of the spectral material), and the rope
    // renderer's copies for the seven ropes (the three demo ropes, PgRope, PgWallRope, PgCable and
    // PgPullRope), the demo car's paint and tyre materials, derived for its model, and the fire pipeline's
    // four particle sets' plain materials; the leak check below shows they came back.
    EXPECT_TRUE(run.RenderLogHas("Terminating safe pool( oxGfxMaterial ): 32/256 (used/max) with 0 overflow"))
        << run.Describe();
    // A hundred and ten binding arrays: the deferred pipeline's geometry records (the demo object's
    // instance, the door model's own instance, the door's copy of it, the Playground physical door's copy of
    // the demo mesh, the hut's three scenery models, the imported crate's mesh, the hero's three meshes in
    // the hero actor's copy, in the Watcher's, in his Playground copy's, in the Sentry's, in his Playground
    // copy's, in the Marksman's, in the Reserve's, in the Tumbler's, in his Playground copy's and in the
    // bank's, and box G's copy of the crate's mesh in box G's model and in the bank's, and the seventeen
    // copies of the other bodies' models in their actors' models and in the bank's, and the post lamp's copy
    // of the hut's crate model, the playground lamp's copy of it, the sky dome, the playground pool's box's,
    // crate's, heavy box's, breakable crate's four pieces', falling box's, south walls' and cable crate's
    // copies of the crate's mesh in their models and in the bank's, the bottle's box model in DemoBottle's
    // model, in its stored state's hidden inventory copy and in the bank's, the clip's box model in
    // DemoAmmoClip's model and in the bank's, the knife's box model in DemoPike's model and in the bank's,
    // the pistol's, the hand lamp's and the lighter's box models in their objects' models and in the bank's,
    // the shooting board's box model in ShootTarget's model and in the bank's, the Playground's pistol's, box
    // of cartridges', board's, hand lamp's, two lighters' and knife's box models in their copies' models and
    // in the bank's, the rotor craft's three boxes in DemoRotor's model and in the bank's, the AI yard
    // crate's copy of the crate's mesh in AiCrate's model and in the bank's, the climb crate's copy of it in
    // ClimbCrate's model and in the bank's, the three AI walkers', the AI team's two walkers' and the
    // Playground walker's copies of the crate's mesh in their models and in the bank's, the spectral root's
    // cube in DemoRoot's model and in the bank's, the decant station's clip's, pistol's and two bottles' and
    // the aimed throw's bottle's box models in their copies' models and in the bank's, and the decant
    // station's full bottle's box model in its stored state's hidden inventory copy, the demo car's seven
    // boxes in DemoCar's and PgCar's models and in the bank's, the NPC lane Jumper's and the HumanZ
    // Humanz01's copies of the hero's three meshes, his pistol's box model in Humanz01Gun's model and in the
    // bank's, the blast lane's three crates' copies of the crate's mesh in their models and in the bank's,
    // the two spray cans' box models in theirs and in the bank's, the decant station's tank's box model in
    // PgDecantTank's and in the bank's, the detour station's PgDetour's copies of the hero's three meshes,
    // PgDetourWall's copy of the crate's mesh in its model and in the bank's, the two bottles' half-height
    // inventory boxes in their models and in the bank's),
    // each with an array of the small pool, as their shader has fewer than three material samplers, and the
    // terrain's, taken for each height-map variant it draws (the ground's colour and normal maps) and given
    // back after it.
    EXPECT_TRUE(run.RenderLogHasInOrder({
        "Terminating safe pool( oxGfxConstantManager::BindingArray< 2u> ): 350/512 (used/max) with 0 "
        "overflow",
        "Terminating safe pool( oxGfxConstantManager::BindingArray< 4u> ): 0/1024 (used/max) with 0 overflow",
        "Terminating safe pool( oxGfxConstantManager::BindingArray< 8u> ): 0/1024 (used/max) with 0 overflow",
    })) << JoinLines(run.RenderLogLines("BindingArray"));
    EXPECT_FALSE(run.RenderLogHas("----->LEAK")) << run.Describe();
}

// The pipelines draw with shader tables bound to their generators once: over a run of the demo chapter the
// constants are looked up by name only when a table is bound, the tables are bound a few times (each at
// its first draw, and again after a registration), and drawn many times more. A draw that looked its
// constants up by name, or bound its table again, fails here.
TEST(GameRunShaderParameters, TheTablesAreBoundOnceAndDrawnWithoutLookingUpNames) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    // Three seconds of frames (180 at the chapter's 60 a second) once the chapter runs: the draws must
    // outgrow the bindings, and a loaded machine's wall clock can pass with few frames.
    FramesAfterLog::FollowFrames(folder);
    auto started =
        std::make_shared<FramesAfterLog>(folder / "Zorva.log", std::vector<std::string>{"first update by"});
    options.signalWhen = [started] { return started->Passed(180); };
    const GameRun run = folder.Run(options);
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    std::vector<std::string> lines;
    for (const std::string& line : run.renderLog)
        if (line.find("oxGfxConstantManager - ") != std::string::npos &&
            line.find(" constants found by name ") != std::string::npos)
            lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    unsigned long long lookups = 0, bindings = 0, draws = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str() + lines[0].find("oxGfxConstantManager - "),
                          "oxGfxConstantManager - %llu constants found by name for %llu table bindings over "
                          "%llu table draws",
                          &lookups, &bindings, &draws),
              3)
        << lines[0];
    EXPECT_GT(bindings, 0u) << lines[0];
    EXPECT_GE(draws, 10 * bindings) << lines[0];
    EXPECT_LT(lookups, draws) << lines[0];
}

// The shaders the game builds put their samplers in two tables: those whose names have a texture generator
// (the G-buffer targets, the shadow map, the frame buffer) and those served from the draw's material. The
// shutdown report counts both over the run.
TEST(GameRunShaderParameters, TheBuiltShadersSplitTheirSamplersIntoGeneratedAndMaterialTables) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "first update by";
    const GameRun run = folder.Run(options);
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    std::vector<std::string> lines;
    for (const std::string& line : run.renderLog)
        if (line.find("oxGfxConstantManager - samplers of the built shaders: ") != std::string::npos)
            lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    unsigned long long generated = 0, material = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str() + lines[0].find("oxGfxConstantManager - "),
                          "oxGfxConstantManager - samplers of the built shaders: %llu generated, %llu from "
                          "materials",
                          &generated, &material),
              2)
        << lines[0];
    EXPECT_GT(generated, 0u) << lines[0];
    EXPECT_GT(material, 0u) << lines[0];
}

}  // namespace
}  // namespace zorva::test
