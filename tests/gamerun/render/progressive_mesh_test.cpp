// The progressive-mesh detail of an actor's model in the running program: the demo door reads its
// "ProgressiveMeshMaxError" and "ProgressiveMeshDetailCurve" with its other data, binds the curve from the
// bank's curve table, and each frame gives its model's instances the detail of their distance to the 3-D
// scene's camera; the render thread draws the door's geometry through its collapses at that detail. When
// the actor is let go it says on how many frames the detail reached its instances and how many triangles
// its progressive copies drew a frame.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

// Only the door names a detail curve: its error goes beside it, whichever entity lists a model first.
constexpr const char* kCurveField = R"({"name": "ProgressiveMeshDetailCurve")";

// The demo main bank with the door's own error put before its detail curve reference, and that curve
// ("DoorDetail", full detail up to 12 m) lowered to half at every distance.
std::string MainManifestWithLowDetail() {
    std::string manifest = ReplaceOnce(GameFolder::DemoBankManifest(), kCurveField,
                                       std::string(R"({"name": "ProgressiveMeshMaxError", "type": "FLOAT", )"
                                                   R"("value": 1.5}, )") +
                                           kCurveField);
    return ReplaceOnce(manifest, "[12.0, 1.0, 30.0, 0.5]", "[0.0, 0.5, 30.0, 0.5]");
}

// The frame count of the door's log line saying the detail was driven; -1 without one. (The other actors
// with models, the demo's bodies among them, say theirs too.)
int DrivenFrames(const GameRun& run, std::string& line) {
    const std::string_view head = "progressive-mesh detail driven on ";
    const std::vector<std::string> lines = run.LogLines(std::string("Actor Door: ") + std::string(head));
    if (lines.empty()) return -1;
    line = lines.front();
    return std::atoi(line.c_str() + line.find(head) + head.size());
}

TEST(GameRunProgressiveMesh, TheDoorsModelGetsItsDetailEveryFrameFromItsOwnParameters) {
    struct Case {
        const char* what;
        std::string manifest;
        const char* expected;
        const char* drawn;
    };
    // The demo door's geometry holds two triangles at full detail and one after its last collapse: near
    // the camera the demo's curve keeps every triangle; at half detail the collapse is applied.
    const std::vector<Case> cases = {
        {"demo door", GameFolder::DemoBankManifest(), "(max error 3.00, curve bound)",
         "progressive meshes drew 2 to 2 triangles a frame"},
        {"door at half detail", MainManifestWithLowDetail(), "(max error 1.50, curve bound)",
         "progressive meshes drew 1 to "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameFolder folder;
        folder.SetIni("Banks", "StartChapter", "\"Demo\"");
        ASSERT_EQ(folder.BuildBank(c.manifest, "zorva.bnk"), 0);
        // In play the world's managers run; the run ends once the demo's first body has come to rest,
        // many frames after the door's first update.
        RunOptions options;
        options.signal = SIGTERM;
        options.signalOnLog = "Physics: body DemoBoxA of zorva.bnk at rest";
        const GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
        std::string line;
        const int frames = DrivenFrames(run, line);
        // Every frame from the door's start to its release: far more than one.
        EXPECT_GT(frames, 10) << JoinLines(run.LogLines("Actor Door")) << run.Describe();
        EXPECT_NE(line.find(std::string("Actor Door: progressive-mesh detail driven on ")), std::string::npos)
            << line;
        EXPECT_NE(line.find(c.expected), std::string::npos) << line;
        EXPECT_TRUE(run.LogHas(std::string("Actor Door: ") + c.drawn))
            << JoinLines(run.LogLines("Actor Door"));
        EXPECT_FALSE(run.LogHas("detail curve")) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    }
}

}  // namespace
}  // namespace zorva::test
