// Vegetation in the running game: the demo zone's quad tree is culled against the 3-D scene's view every
// frame, its visible plants are submitted and handed to the render thread, and the deferred pipeline's
// instancing child draws the whole patch with one instanced draw (stream 0 repeated once per plant, stream 1
// stepping once per plant). A zone the camera does not see submits nothing and draws nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

// 0x40000000 | 16: the geometry's stream drawn 16 times; 0x80000000 | 1: one instance record per plant.
constexpr const char* kVegGeometryStream = "SetStreamSourceFreq(0, 1073741840)";
constexpr const char* kVegInstanceStream = "SetStreamSourceFreq(1, 2147483649)";

// Scenes are read, in one run, until one draws the patch (the banks load while frames go by).
GameRun VegRunUntilDrawn(GameFolder& folder, std::vector<std::string>& calls, int last) {
    GameRun run;
    std::vector<std::vector<std::string>> recorded;
    const int found = RunToRecordedSceneWhere(
        folder, SceneNumbers(30, last + 1),
        [](const std::vector<std::string>& scene) { return FindCall(scene, kVegGeometryStream) >= 0; },
        recorded, run);
    calls = found >= 0 ? recorded[found] : recorded.empty() ? std::vector<std::string>{} : recorded.back();
    return run;
}

TEST(GameRunVegetation, TheDemoPatchIsCulledSubmittedAndDrawnWithOneInstancedDraw) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    std::vector<std::string> calls;
    GameRun run = VegRunUntilDrawn(folder, calls, 250);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(
        run.LogHas("Multiple instance 4D554C4900000001 loaded: 16 plants, registered for the "
                   "hand-shake, posted to __3DScene__"))
        << run.Describe();
    EXPECT_TRUE(run.LogHas("Vegetation: 16 of 16 plants in 1 visible leaves submitted")) << run.Describe();
    const std::string dump = JoinLines(calls);
    const int geometry = FindCall(calls, kVegGeometryStream);
    ASSERT_GE(geometry, 0) << dump;
    const int instances = FindCall(calls, kVegInstanceStream, geometry);
    ASSERT_GT(instances, geometry) << dump;
    const int draw = FindCall(calls, "DrawIndexedPrimitive(", instances);
    ASSERT_GT(draw, instances) << dump;
    const int reset0 = FindCall(calls, "SetStreamSourceFreq(0, 1)", draw);
    const int reset1 = FindCall(calls, "SetStreamSourceFreq(1, 1)", draw);
    ASSERT_GT(reset0, draw) << dump;
    ASSERT_GT(reset1, draw) << dump;
    // One draw for the whole patch, and only one instanced setting in the scene.
    const int secondDraw = FindCall(calls, "DrawIndexedPrimitive(", draw + 1);
    EXPECT_TRUE(secondDraw < 0 || secondDraw > std::min(reset0, reset1)) << dump;
    EXPECT_LT(FindCall(calls, kVegGeometryStream, geometry + 1), 0) << dump;
    // Before the draw the 16 visible plants' instance records (32 bytes each) were uploaded.
    const int upload = FindCall(calls, "VertexBufferLock(@", 0, ", 0, 512, 0)");
    EXPECT_TRUE(upload >= 0 && upload < geometry) << dump;
}

TEST(GameRunVegetation, AZoneOutOfViewIsCulledAndDrawsNothing) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    // The zone and its plants moved behind the camera (it looks from z = 4 towards z = 0).
    std::string main = GameFolder::DemoBankManifest();
    main = ReplaceOnce(main, R"({"name": "ZMin", "type": "FLOAT", "value": 0.5})",
                       R"({"name": "ZMin", "type": "FLOAT", "value": 40.5})");
    ASSERT_EQ(folder.BuildBank(main, "zorva.bnk"), 0);
    std::string graphics = ReadFile(SourceDir() + "/content/banks/zorva/zorva__gfx.json");
    graphics = ReplaceOnce(graphics, R"({"name": "OriginZ", "type": "FLOAT", "value": 0.6})",
                           R"({"name": "OriginZ", "type": "FLOAT", "value": 40.6})");
    ASSERT_EQ(folder.BuildBank(graphics, "zorva__gfx.bnk", SourceDir() + "/content/banks/zorva"), 0);
    // A scene of the G-buffer pass, later than the drawn patch first shows in the demo.
    std::vector<std::string> calls;
    GameRun run;
    std::vector<std::vector<std::string>> recorded;
    const int found = RunToRecordedSceneWhere(
        folder, SceneNumbers(100, 251),
        [](const std::vector<std::string>& scene) { return FindCall(scene, "Clear(0, null, 7, 0,") >= 0; },
        recorded, run);
    calls = found >= 0 ? recorded[found] : recorded.back();
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_GE(FindCall(calls, "Clear(0, null, 7, 0,"), 0) << JoinLines(calls);
    EXPECT_TRUE(
        run.LogHas("Vegetation zone loaded: quad tree of 1 nodes and 1 leaves over 2 x 2 at (-2, 40.5)"))
        << run.Describe();
    EXPECT_TRUE(run.LogHas("Multiple instance 4D554C4900000001 loaded: 16 plants")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Vegetation: ")) << run.Describe();
    EXPECT_LT(FindCall(calls, kVegGeometryStream), 0) << JoinLines(calls);
    EXPECT_LT(FindCall(calls, "SetStreamSourceFreq(1, 2147483649"), 0) << JoinLines(calls);
}

}  // namespace
}  // namespace zorva::test
