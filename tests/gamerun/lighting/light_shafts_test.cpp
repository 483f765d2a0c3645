// Light shafts in the running program: the demo's spot light entity casts a shaft with its "LightShaft"
// settings, the 3-D scene's light-shaft pipeline draws it after the deferred
// pipeline, and the shaft shaders, the blur and the composite come from the demo shader cache.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

TEST(LightShaftsInGame, TheDemoShaftLightIsSlicedBlurredAndAdded) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    // The shaft light is an entity of the chapter's bank: the run ends once the render side drew it, or
    // three seconds of frames (180 at the chapter's 60 a second) after the light's first update; frames, as a
    // loaded machine draws few of them in three seconds of the wall clock.
    options.output = folder.TempFolder() / "shaft.out";
    FramesAfterLog::FollowFrames(folder);
    auto updated = std::make_shared<FramesAfterLog>(
        folder / "Zorva.log", std::vector<std::string>{"Entity DemoShaft: first update"});
    options.signalWhen = [&] {
        for (const std::filesystem::path& log : {options.output, folder / "zuDidozuvo.log"})
            if (ReadFile(log).find("Light shafts: 1 shaft light drawn") != std::string::npos) return true;
        return updated->Passed(180);
    };
    GameRun run = folder.Run(options);
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("Light DemoShaft: spot, shaft")) << run.Describe();
    // Far from the camera's axis and small on the screen the count sits between the light's 20 and 60.
    unsigned slices = 0;
    for (const std::string& line : run.renderLog)
        if (line.find("Light shafts: 1 shaft light drawn with") != std::string::npos)
            std::sscanf(line.substr(line.find("with")).c_str(), "with %u slices", &slices);
    EXPECT_GE(slices, 20u) << run.Describe();
    EXPECT_LE(slices, 60u) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("slices, blurred and added onto the frame")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("cannot be built, shafts not composited")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("Light Shaft Pipeline not initialised")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("----->LEAK")) << run.Describe();
}

// The render target a call sets as target 0 at `at` or before it ("@..." or "null"); "" when none does.
std::string ShaftTarget0Before(const std::vector<std::string>& calls, int at) {
    for (int i = at; i >= 0; --i)
        if (calls[static_cast<size_t>(i)].rfind("SetRenderTarget(0, ", 0) == 0) {
            const std::string& line = calls[static_cast<size_t>(i)];
            return line.substr(19, line.find(')') - 19);
        }
    return {};
}

// The shaft is added onto the frame the deferred pipeline lit (the main target), never onto the G-buffer
// target that pipeline leaves bound: added there, it would stay in the G-buffer's background and come back
// in every later frame, brighter or not depending on which pipelines had drawn in between.
TEST(LightShaftsInGame, TheShaftIsAddedOntoTheLitFrameNotOntoTheGBuffer) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    // How many scenes pass before the lamp's shaft is drawn depends on loading and on the machine's load: the
    // scenes of one run are read until one draws it.
    std::vector<std::vector<std::string>> recorded;
    GameRun run;
    auto drawsTheShaft = [](const std::vector<std::string>& lines) {
        return FindCall(lines, "SetRenderState(152, 63)") >= 0;
    };
    const int found = RunToRecordedSceneWhere(folder, SceneNumbers(20, 1200), drawsTheShaft, recorded, run);
    ASSERT_GE(found, 0) << run.Describe();
    const std::vector<std::string>& calls = recorded[static_cast<size_t>(found)];
    const int slices = FindCall(calls, "SetRenderState(152, 63)");
    // The G-buffer is cleared with its first target bound; the lighting pass unbinds target 1 with the
    // frame's target bound as target 0.
    const int clear = FindCall(calls, "Clear(0, null, 7, 0,");
    const int lighting = FindCall(calls, "SetRenderTarget(1, null)", clear);
    ASSERT_GT(clear, 0) << run.Describe();
    ASSERT_GT(lighting, clear) << run.Describe();
    const std::string gbuffer = ShaftTarget0Before(calls, clear);
    const std::string frame = ShaftTarget0Before(calls, lighting);
    ASSERT_NE(gbuffer, frame);
    // After the slices: the two blur strips and the composite, which is the last strip of the three.
    int composite = slices;
    for (int strip = 0; strip < 3 && composite >= 0; ++strip)
        composite = FindCall(calls, "DrawIndexedPrimitive(5, 0, 0, 4, 0, 2)", composite + 1);
    ASSERT_GT(composite, slices) << run.Describe();
    EXPECT_EQ(ShaftTarget0Before(calls, composite), frame) << "the G-buffer's first target is " << gbuffer;
}

}  // namespace
}  // namespace zorva::test
