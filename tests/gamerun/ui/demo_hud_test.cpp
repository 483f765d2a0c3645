// The demo's head-up movie as the build compiles it from its text source: the game reads it from the main
// bank, its loader counts the frames the source gives, nothing is refused, and frame 1's trace reaches the
// game's log.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "support/game_run.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace {

// The frames a source timeline shows, nested sprites' included: counted from the text, not from the
// compiler.
int SourceFrames(const JsonValue& timeline) {
    int frames = 0;
    for (const JsonValue& tag : timeline.items) {
        if (tag.Find("showFrame")) ++frames;
        if (const JsonValue* n = tag.Find("showFrames")) frames += std::atoi(n->text.c_str());
        if (tag.Find("sprite") && tag.Find("timeline")) frames += SourceFrames(*tag.Find("timeline"));
    }
    return frames;
}

TEST(GameRunDemoHud, TheCompiledMovieLoadsWithTheSourcesFramesAndTracesReady) {
    JsonValue source;
    std::string error;
    ASSERT_TRUE(ParseJson(ReadFile((Build().sourceDir / "content" / "ui" / "demo_hud.vmf.json").string()),
                          &source, &error))
        << error;
    ASSERT_NE(source.Find("timeline"), nullptr);
    const int frames = SourceFrames(*source.Find("timeline"));
    ASSERT_GT(frames, 20);  // the root's loop and the chrono clip's two

    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");  // a run that plays frames
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "DemoHud ready";
    GameRun run = folder.Run(options);
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"[raDuduz] Flash player parsed " + std::to_string(frames) + " frames.",
                                   "Movie DEMOHUD1: 20 frames, arena ", "DemoHud ready"}))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("Movie DEMOHUD1 refused")) << run.Describe();
    EXPECT_FALSE(run.LogHas("VMF: ")) << run.Describe();
    EXPECT_FALSE(run.LogHas("full: placement dropped")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // The movie's two textures are read with the graphics file, without a complaint (the pools' shutdown
    // report names the texture pools whatever happened).
    for (const std::string& line : run.renderLog) {
        if (line.find("safe pool(") == std::string::npos) {
            EXPECT_EQ(line.find("oxGfxTexture"), std::string::npos) << line;
        }
    }
}

}  // namespace
}  // namespace zorva::test
