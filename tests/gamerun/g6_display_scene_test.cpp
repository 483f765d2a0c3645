// An actor's model in the running program: the demo door names a model (a collection of one instance of
// the demo level-of-detail set) in its "Model" references; the actor instantiates it through the model
// display scene, whose copy joins the 3-D scene beside the bank's own instances, is drawn into the
// G-buffer by the deferred pipeline each frame, and is removed from the scene and released when the game
// lets the actor go.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

void G6Replace(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// The graphics file with a model: a collection (kind 1667) embedding a second instance of the demo set.
std::string G6GraphicsManifest() {
    std::string manifest = ReadFile(SourceDir() + "/content/banks/zorva/zorva__gfx.json");
    const std::string model =
        R"({"name": "Record", "type": "oxGfxCollection", "children": [)"
        R"({"name": "FourCC", "type": "UINT32", "value": 1280069443},)"
        R"({"name": "Name", "type": "UINT64", "value": "0x4D4F444C00000001"},)"
        R"({"name": "Collection", "type": "oxGfxCollection::Entry", "array": true, "values": [)"
        R"({"children": [{"name": "Value", "type": "VIRTUAL", "value": )"
        R"({"name": "", "type": "oxGfxInstance", "children": [)"
        R"({"name": "FourCC", "type": "UINT32", "value": 1414745673},)"
        R"({"name": "Name", "type": "UINT64", "value": "0x494E535400000003"},)"
        R"({"name": "Node", "type": "UINT64", "value": "0x0CD5E44AFAC432B1"},)"
        R"({"name": "Geom", "type": "UINT64", "value": "0x474C4F4400000001"}]}}]}]}]})";
    G6Replace(manifest, R"({"name": "Bank/VERSION")",
              R"({"name": "Data\\Build\\Meshes\\DEMO.MDL", "codes": [0, 0], "tree": )" + model + R"(},
  {"name": "Bank/VERSION")");
    G6Replace(
        manifest, R"("0x4D554C4900000001"]}]})",
        R"("0x4D554C4900000001"]}]}, {"children": [{"name": "SubType", "type": "SINT32", "value": 1667}, )"
        R"({"name": "FileIndices", "type": "UINT32", "array": true, "values": [9]}, )"
        R"({"name": "FileReferences", "type": "UINT64", "array": true, "values": ["0x4D4F444C00000001"]}]})");
    return manifest;
}

// The main bank with the door naming the model.
std::string G6MainManifest() {
    std::string manifest = GameFolder::DemoBankManifest();
    G6Replace(manifest, R"({"name": "ActorName", "type": "STRING", "value": "Door"},)",
              R"({"name": "ActorName", "type": "STRING", "value": "Door"},)"
              R"({"name": "Model", "type": "ResourceRef", "array": true, "values": [{"children": [)"
              R"({"name": "rsc", "type": "UINT64", "value": "0x4D4F444C00000001"},)"
              R"({"name": "rscType", "type": "UINT32", "value": 0},)"
              R"({"name": "rscSubType", "type": "UINT32", "value": 1667}]}]},)");
    return manifest;
}

std::vector<std::string> G6ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

int G6Find(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
    for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i)
        if (lines[i].rfind(text, 0) == 0) return i;
    return -1;
}

// The draws into the G-buffer of the first written scene that binds it, from frame 20 on; -1 when none
// did within a few frames. The run's log goes to `run`.
int G6GBufferDraws(GameFolder& folder, GameRun& run) {
    for (int index = 20; index < 28; ++index) {
        const std::filesystem::path scene = folder.Path() / ("scene" + std::to_string(index) + ".txt");
        RunOptions options;
        options.env = {
            {"ZORVA_RECORDING_SCRIPT", "write-scene=" + std::to_string(index) + ":" + scene.string()}};
        options.signal = SIGTERM;
        options.signalWhen = [&] { return std::filesystem::exists(scene); };
        run = folder.Run(options);
        if (run.timedOut) return -1;
        const std::vector<std::string> lines = G6ReadLines(scene);
        if (G6Find(lines, "SetRenderTarget(3, @") < 0) continue;
        const int clear = G6Find(lines, "Clear(0, null, 6, 0,", G6Find(lines, "BeginScene()"));
        const int lighting = G6Find(lines, "SetRenderTarget(1, null)", clear);
        if (clear < 0 || lighting < 0) return -1;
        int draws = 0;
        for (int i = clear; i < lighting; ++i)
            if (lines[i].rfind("DrawIndexedPrimitive(", 0) == 0) ++draws;
        return draws;
    }
    return -1;
}

TEST(GameRunDisplayScene, AnActorsModelIsDrawnInThe3DSceneAndReleasedWithTheActor) {
    GameFolder plain;
    plain.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    plain.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    ASSERT_EQ(plain.BuildBank(G6GraphicsManifest(), "zorva__gfx.bnk"), 0);
    GameRun plainRun;
    const int without = G6GBufferDraws(plain, plainRun);
    ASSERT_GT(without, 0) << plainRun.Describe();
    EXPECT_FALSE(plainRun.LogHas("Actor Door: model")) << plainRun.Describe();

    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    ASSERT_EQ(folder.BuildBank(G6GraphicsManifest(), "zorva__gfx.bnk"), 0);
    ASSERT_EQ(folder.BuildBank(G6MainManifest(), "zorva.bnk"), 0);
    GameRun run;
    const int with = G6GBufferDraws(folder, run);
    EXPECT_EQ(with, without + 1) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"Collection 4D4F444C00000001 loaded: 1 members",
                           "Actor Door: model 4D4F444C00000001 shown in the 3-D scene with 1 instances",
                           "Display of 1 instances removed from the 3-D scene and released"}))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("could not be instantiated")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("oxGfxSceneDisplay")) << run.Describe();
    EXPECT_FALSE(run.LogHas("is not terminated")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("is not terminated")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
