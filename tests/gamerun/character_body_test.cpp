// Character bodies in the running game: the demo chapter's "Watcher" and what its data gives its body.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// ---- Facial animation
// The numbers after `after` on the first line holding it.
std::vector<float> FacialNumbersAfter(const GameRun& run, const std::string& after) {
    std::vector<float> values;
    const std::vector<std::string> lines = run.LogLines(after);
    if (lines.empty()) return values;
    const char* p = lines[0].c_str() + lines[0].find(after) + after.size();
    while (*p) {
        char* end = nullptr;
        const float v = std::strtof(p, &end);
        if (end == p) {
            ++p;
            continue;
        }
        values.push_back(v);
        p = end;
    }
    return values;
}

// The demo chapter with every face at full detail, until the demo script's wait for the Watcher's face
// ends: two seconds in, DEMO.LUA plays his dialogue track "Greet", whose morph key plays Talk:Greet.
GameRun RunFacialWatcher() {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Debug", "ForcedFacialFXLOD", "0");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Demo thread: the Watcher's face is back to its mood";
    return folder.Run(options);
}

TEST(GameRunFacial, TheWatcherGreetsOverItsNeutralMoodAndItsWeightsComeFromItsFaceGraph) {
    const GameRun run = RunFacialWatcher();
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("Facial Watcher: level 0, mood Neutral")) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"Facial Watcher: level 0, mood Neutral", "Facial Watcher: track Greet started",
                           "Demo thread: the Watcher plays Greet", "Facial Watcher: Greet ended",
                           "Demo thread: the Watcher's face is back to its mood"}))
        << run.Describe();
    // Greet ends with "Smile" at 0.8 and "Anim_Nmap_Eye_R" at 0.3: the nose takes a quarter of the smile,
    // the mouth's corners a half and 0.6 of it, the brow nothing (no mood runs under Greet), the left eye
    // the right one's negative, clamped to 0.
    const std::vector<float> weights =
        FacialNumbersAfter(run, "Facial Watcher: Greet ended, normal-map weights ");
    ASSERT_EQ(weights.size(), 6u) << run.Describe();
    const float expected[6] = {0.20f, 0.40f, 0.48f, 0.00f, 0.30f, 0.00f};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(weights[i], expected[i], 0.005f) << "weight " << i;
    for (const char* ended : {"facial-animation memory callbacks", "\"MORF\" keys play nothing",
                              "script facial waits", "entity methods of facial animation", "\"FaceFxTrks\""})
        EXPECT_FALSE(run.LogHas(ended)) << ended;
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}
// ---- end of facial animation

}  // namespace
}  // namespace zorva::test
