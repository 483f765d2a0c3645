// The particle library in the running program: the demo bank's particle image ("DEMO_SPARKS.PRT", built by
// the content tool), with the sprite material its "FxParticles" record attached, runs in the demo effect's
// Particles node, advanced, drawn and submitted every frame; no stand-in speaks for the particle library.
// An image the library's checks refuse binds to nothing, is reported once, and the game goes on without
// it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr char kRunsBare[] = "Effect DEMO_SPARKS.PRT: particles drawn, ";

TEST(GameRunParticles, TheDemoImageRunsOnTheParticleLibraryAndNoStandInNamesIt) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = kRunsBare;
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas(kRunsBare)) << run.Describe();
    EXPECT_FALSE(run.LogHas("Particle image refused")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Particle debug view")) << "the debug view is off unless asked" << run.Describe();
    for (const std::string& line : run.log) {
        if (line.rfind("Stand-in:", 0) == 0) {
            EXPECT_EQ(line.find("particle library"), std::string::npos) << line;
        }
    }
}

// The demo's curves over a spark's age: alpha 255 to 0, green 230 to 150, width and height 64 to 255. The
// first draw logs the oldest spark's age and lifetime with its colour and size bytes, which the curves
// wrote for that age when the sparks were drawn.
TEST(GameRunParticles, TheOldestSparkCarriesTheCurvesValuesAtItsAge) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = kRunsBare;
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const std::vector<std::string> lines = run.LogLines(kRunsBare);
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    const size_t at = lines[0].find("the oldest is ");
    ASSERT_NE(at, std::string::npos) << lines[0];
    float age = 0, lifetime = 0;
    unsigned r = 0, g = 0, b = 0, a = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str() + at,
                          "the oldest is %f s old of %f s, colour (%u, %u, %u, %u), size bytes (%u, %u)",
                          &age, &lifetime, &r, &g, &b, &a, &w, &h),
              8)
        << lines[0];
    ASSERT_GT(lifetime, 0.0f) << lines[0];
    const float x = std::clamp(age / lifetime, 0.0f, 1.0f);
    // Bytes are truncated from the curve's value, and the logged numbers are rounded.
    EXPECT_NEAR(float(a), 255.0f * (1.0f - x), 2.0f) << lines[0];
    EXPECT_NEAR(float(g), 230.0f - 80.0f * x, 2.0f) << lines[0];
    EXPECT_NEAR(float(w), 64.0f + 191.0f * x, 2.0f) << lines[0];
    EXPECT_NEAR(float(h), 64.0f + 191.0f * x, 2.0f) << lines[0];
    // The emitter's colour, which no curve touches.
    EXPECT_EQ(r, 255u) << lines[0];
    EXPECT_EQ(b, 40u) << lines[0];
}

// The same sparks with the particle work kept on the main thread ([Fx] UseoxFramework = 0).
TEST(GameRunParticles, WithoutTheFrameworkTheSparksStillRun) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Fx", "UseoxFramework", "0");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = kRunsBare;
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas(kRunsBare)) << run.Describe();
}

// The particle debug view ([Fx] ShowParticlesBoundingSpheres): the sparks' runs, as the library submits
// them, are shown by a cross at each spark and their system's bounding sphere.
TEST(GameRunParticles, TheDebugViewShowsTheSparksWhenAsked) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Fx", "ShowParticlesBoundingSpheres", "1");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Particle debug view: ";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    int sparks = 0;
    for (const std::string& line : run.log)
        if (const size_t at = line.find("Particle debug view: "); at != std::string::npos)
            sparks = std::atoi(line.c_str() + at + 21);
    EXPECT_GT(sparks, 0) << run.Describe();
    EXPECT_TRUE(run.LogHas(" particles drawn with their system's bounding sphere")) << run.Describe();
}

// The particles pipeline draws the sparks; switched off by [Fx] DisableFxRendering it holds them back.
TEST(GameRunParticles, ThePipelineDrawsTheSparksUnlessFxRenderingIsDisabled) {
    for (const bool disabled : {false, true}) {
        GameFolder folder;
        folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
        folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
        if (disabled) folder.SetIni("Fx", "DisableFxRendering", "1");
        RunOptions options;
        options.signal = SIGTERM;
        options.signalOnLog =
            disabled ? "Particles pipeline: sprites switched off" : "Particles pipeline: sprites drawn";
        const GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
        EXPECT_TRUE(run.LogHas(options.signalOnLog)) << run.Describe();
        EXPECT_NE(run.LogHas("Particles pipeline: sprites drawn"), disabled) << run.Describe();
    }
}

TEST(GameRunParticles, ARefusedImageIsReportedOnceAndDrawsNothing) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    // The bank's particle entry holds a text file instead of an image.
    ASSERT_EQ(folder.BuildBank(ReplaceOnce(GameFolder::DemoBankManifest(),
                                           R"("particles": "DEMO_SPARKS.json")", R"("file": "WELCOME.TXT")"),
                               "zorva.bnk"),
              0);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "entities enabled";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    // The bank refuses the entry with its name and the reason, once; its users then find no image, so
    // that the particle library never sees the text to refuse it again.
    EXPECT_EQ(
        run.LogLines("Bank zorva.bnk: record Data\\Build\\Particles\\DEMO_SPARKS.PRT refused: its particle "
                     "image is damaged (header)")
            .size(),
        1u)
        << run.Describe();
    EXPECT_FALSE(run.LogHas("Particle image refused")) << run.Describe();
    EXPECT_FALSE(run.LogHas(kRunsBare)) << run.Describe();
    EXPECT_TRUE(run.LogHas("Bank zorva.bnk loaded")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
