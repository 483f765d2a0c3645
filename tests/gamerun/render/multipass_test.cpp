// The demo's multipass object in the running program: its material's shader has only multipass variants,
// so the deferred pipeline declines it and the multipass pipeline takes it; every frame draws it into the
// frame's colour target once for its own glow (the base pass) and once more for each light, added inside
// the light's scissor rectangle. The sun casts a shadow, so its pass is the shadowed variant, which reads
// the sun's shadow map; the lamp's is not. And a resize of the window: the deferred pipeline's targets
// follow the back buffer's new size, and those of the old size are given back.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// The multipass object's calls in a recorded scene: its base pass and its light passes, after the
// deferred pipeline's down-samples.
struct MpgObjectDraws {
    int frameTarget = -1;  // the frame's colour target bound again after the deferred pipeline
    int base = -1;
    std::vector<int> lights;
};

MpgObjectDraws MpgFind(const std::vector<std::string>& calls) {
    MpgObjectDraws found;
    // The deferred pipeline's two down-samples each set two sampling offsets; the multipass pipeline comes
    // next and binds the frame's colour target again.
    const int down1 = FindCall(calls, "SetPixelShaderConstantF(0, [32 bytes], 2)");
    const int down2 =
        down1 < 0 ? -1 : FindCall(calls, "SetPixelShaderConstantF(0, [32 bytes], 2)", down1 + 1);
    if (down2 < 0) return found;
    found.frameTarget =
        FindCall(calls, "SetRenderTarget(0, @", FindCall(calls, "DrawIndexedPrimitive(", down2));
    // The base pass reads the material's three vectors (the light passes the lights' registers after them).
    const int material = FindCall(calls, "SetPixelShaderConstantF(0, [48 bytes], 3)", found.frameTarget);
    if (found.frameTarget < 0 || material < 0) return found;
    found.base = FindCall(calls, "DrawIndexedPrimitive(4, 0, 0, 3, 0, 1)", material);
    if (found.base < 0) return found;
    // Its light passes: the same triangle again, until the pipeline turns the scissor test off.
    const int end = FindCall(calls, "SetRenderState(174, 0)", found.base);
    for (int at = FindCall(calls, "DrawIndexedPrimitive(4, 0, 0, 3, 0, 1)", found.base + 1);
         at >= 0 && at < end; at = FindCall(calls, "DrawIndexedPrimitive(4, 0, 0, 3, 0, 1)", at + 1))
        found.lights.push_back(at);
    // The first light pass uploads the light's registers (and, shadowed, the shadow's after them).
    const int lightRegisters = FindCall(calls, "SetPixelShaderConstantF(3, [", found.base);
    if (found.lights.empty() || lightRegisters < 0 || lightRegisters > found.lights[0]) found.lights.clear();
    return found;
}

// The sun's shadow map as the deferred lighting pass binds it for the sun's pair quad (at its shadowed
// variant's sampler 1), before the multipass pipeline; -1 when the scene has none.
int MpgSunMap(const std::vector<std::string>& calls, int frameTarget) {
    const int pairRef = FindCall(calls, "SetRenderState(57, 0)", FindCall(calls, "SetRenderTarget(1, null)"));
    const int sunMap = pairRef < 0 ? -1 : FindCall(calls, "SetTexture(1, @", pairRef);
    return sunMap >= 0 && sunMap < frameTarget ? sunMap : -1;
}

TEST(GameRunMultipass, TheDemoObjectIsDrawnWithItsBasePassAndOnePassPerLight) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    // The bank loads while frames go by: later scenes are read until one holds the object and both lights.
    std::vector<std::vector<std::string>> recorded;
    GameRun run;
    const int found = RunToRecordedSceneWhere(
        folder, SceneNumbers(20, 400),
        [](const std::vector<std::string>& scene) {
            const MpgObjectDraws seen = MpgFind(scene);
            return seen.lights.size() >= 2 && MpgSunMap(scene, seen.frameTarget) >= 0;
        },
        recorded, run);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    const std::vector<std::string> calls = found >= 0 ? recorded[found] : recorded.back();
    MpgObjectDraws draws = MpgFind(calls);
    const std::string dump = JoinLines(calls);
    EXPECT_TRUE(run.LogHas("Instance 494E5354000000C0 loaded: with its geometry, posted to __3DScene__"))
        << run.Describe();
    // Every pass variant is in the shader cache: none is asked for in vain.
    EXPECT_FALSE(run.RenderLogHas("Building Shader [VEXO_MultipassLit")) << run.Describe();
    // The pipeline kept eight records, the object's and the rain model's seven (the bank's own, the three
    // demo rain actors' copies and the Playground rain's three), and gave them back at the end.
    EXPECT_TRUE(run.RenderLogHas("Terminating safe pool( oxGfxMultipassPrimitive ): 8/128 (used/max)"))
        << run.Describe();

    ASSERT_GT(draws.frameTarget, 0) << dump;
    ASSERT_GT(draws.base, draws.frameTarget) << dump;
    // The sun and the lamp each add one pass, limited to the light's scissor rectangle and blended ONE, ONE.
    ASSERT_EQ(draws.lights.size(), 2u) << dump;
    const int additive = FindCall(calls, "SetRenderState(27, 1)", draws.base);
    EXPECT_TRUE(additive > draws.base && additive < draws.lights[0]) << dump;
    const int scissorOn = FindCall(calls, "SetRenderState(174, 1)", draws.base);
    EXPECT_TRUE(scissorOn > draws.base && scissorOn < draws.lights[0]) << dump;
    int previous = draws.base;
    for (int light : draws.lights) {
        const int rect = FindCall(calls, "SetScissorRect(", previous);
        EXPECT_TRUE(rect > previous && rect < light) << dump;
        previous = light;
    }
    // The base pass draws without the scissor test.
    const int scissorOff = FindCall(calls, "SetRenderState(174, 0)", draws.frameTarget);
    EXPECT_TRUE(scissorOff > draws.frameTarget && scissorOff < draws.base) << dump;

    // The sun casts a shadow: its map is the one the deferred lighting pass read.
    const int sunMap = MpgSunMap(calls, draws.frameTarget);
    ASSERT_GE(sunMap, 0) << dump;
    const std::string mapObject = calls[sunMap].substr(std::string("SetTexture(1, ").size());
    // Exactly one light pass, the sun's, binds it (at its shadowed variant's sampler 0): the lamp's pass
    // binds no texture.
    int shadowedPasses = 0;
    previous = draws.base;
    for (int light : draws.lights) {
        const int bound = FindCall(calls, "SetTexture(0, @", previous, mapObject);
        if (bound > previous && bound < light) {
            ++shadowedPasses;
        } else {
            const int other = FindCall(calls, "SetTexture(", previous);
            EXPECT_TRUE(other < 0 || other > light) << dump;
        }
        previous = light;
    }
    EXPECT_EQ(shadowedPasses, 1) << dump;
}

TEST(GameRunMultipass, AResizedWindowGivesTheDeferredPipelineTargetsOfItsNewSize) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    const std::filesystem::path scene = folder / "scene.txt";
    RunOptions options;
    // Once the bank is in, the player makes the window 1024 x 768; a scene well after that is recorded.
    options.keys = "@1024x768";
    options.keysAfter = "Bank zorva.bnk loaded";
    options.env = {{"ZORVA_RECORDING_SCRIPT", "write-scene=300:" + scene.string()}};
    options.signal = SIGTERM;
    options.signalWhen = [&scene] { return std::filesystem::exists(scene); };
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    EXPECT_TRUE(std::filesystem::exists(scene)) << run.Describe();
    // The device is reset to the new back buffer; the frames after it light a G-buffer, and read position
    // maps and a quad, of that size.
    int made = -1, reset = -1, remade = -1, givenBack = -1;
    unsigned released = 0;
    for (int i = 0; i < static_cast<int>(run.renderLog.size()); ++i) {
        const std::string& line = run.renderLog[i];
        if (made < 0 && line.find("G-buffer and position maps of 1280x720") != std::string::npos) made = i;
        if (line.find("focus regained, reset resources") != std::string::npos) reset = i;
        if (line.find("G-buffer and position maps of 1024x768") != std::string::npos) remade = i;
        // The old size's targets leave the render-target manager with their memory: the G-buffer's three
        // and the four position maps at least (the passes that copy G-buffer targets add theirs).
        const size_t at = line.find("oxGfxGenericPipelineDeferred - ");
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "oxGfxGenericPipelineDeferred - %u targets of 1280x720 given back",
                        &released) == 1)
            givenBack = i;
    }
    EXPECT_GE(made, 0) << run.Describe();
    EXPECT_GT(reset, made) << run.Describe();
    EXPECT_GT(remade, reset) << run.Describe();
    EXPECT_GT(givenBack, remade) << run.Describe();
    EXPECT_GE(released, 7u) << run.Describe();
    // Nothing of the new size goes.
    EXPECT_FALSE(run.RenderLogHas("targets of 1024x768 given back")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
