// The in-game interface's queries in the running demo: the script weighs what stands in CrateZone, the box
// around the Crate, before box G comes down on it: the Crate's moving pieces as the physics description
// gives their masses, its fixed anchor weighing nothing.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace {

// The masses of the Crate system's bodies that move (motion 7 is fixed), read from the demo's physics
// description.
float CratePiecesMass() {
    JsonValue physics;
    std::string error;
    EXPECT_TRUE(
        ParseJson(ReadFile((Build().sourceDir / "content" / "banks" / "zorva" / "DEMO.PHY.json").string()),
                  &physics, &error))
        << error;
    std::vector<std::string> crate;
    if (const JsonValue* systems = physics.Find("systems"))
        for (const JsonValue& system : systems->items)
            if (system.Find("name") && system.Find("name")->text == "0x4352415445000001")
                for (const JsonValue& body : system.Find("bodies")->items)
                    crate.push_back(body.text);
    EXPECT_EQ(crate.size(), 5u);
    float mass = 0.0f;
    if (const JsonValue* bodies = physics.Find("bodies"))
        for (const JsonValue& body : bodies->items) {
            const JsonValue* name = body.Find("name");
            const JsonValue* motion = body.Find("motion");
            if (!name || !body.Find("mass") || (motion && motion->text == "7")) continue;
            for (const std::string& piece : crate)
                if (piece == name->text) mass += std::strtof(body.Find("mass")->text.c_str(), nullptr);
        }
    return mass;
}

TEST(GameRunInterface, TheScriptWeighsTheCratesPiecesInCrateZone) {
    const float expected = CratePiecesMass();
    ASSERT_GT(expected, 0.0f);
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "[SCRIPT]: mass in CrateZone ";
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    const std::vector<float> mass = NumbersAfter(run, "[SCRIPT]: mass in CrateZone ");
    ASSERT_EQ(mass.size(), 1u) << run.Describe();
    EXPECT_NEAR(mass[0], expected, 1e-4f) << run.Describe();
    EXPECT_FALSE(run.LogHas("Stand-in: zone values")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

// The demo's tips stack DemoTips has no trigger: once the hero has been there for 1 s its one tip opens
// in the Tips movie, which asks "whattips" at once; the tip closes after its 3 s and, as its popup closed
// by itself, the stack is completed once the popup has played its way out.
TEST(GameRunInterface, TheDemoTipShowsAfterOneSecondAndClosesThreeSecondsLater) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Tips: stack DemoTips completed";
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("Movie Helper: ")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Movie Tips: ")) << run.Describe();
    const std::vector<float> valid = NumbersAfter(run, "Tips: stack DemoTips current after ");
    ASSERT_EQ(valid.size(), 3u) << JoinLines(run.LogLines("Tips")) << JoinLines(run.LogLines("FSCommand"));
    EXPECT_GE(valid[0], 1.0f);
    EXPECT_LT(valid[0], 1.2f) << "shown in the frame its second of validity is reached";
    EXPECT_EQ(valid[1], 0.0f) << "at its first tip";
    EXPECT_EQ(run.LogLines("Tips: stack DemoTips current").size(), 1u) << "shown once";
    const long shown = LineOf(run, "Tips: stack DemoTips current");
    const long asked = LineOf(run, "FSCommand \"whattips\"");
    EXPECT_GT(asked, shown) << run.Describe();
    EXPECT_TRUE(run.LogHas("Tips: \"whattips\" answered \"info\"")) << run.Describe();
    const std::vector<float> closes = NumbersAfter(run, "Tips: popup closes after ");
    ASSERT_EQ(closes.size(), 1u) << run.Describe();
    EXPECT_NEAR(closes[0], 3.0f, 0.1f);
    const std::vector<float> index = NumbersAfter(run, "Tips: stack DemoTips completed, tip index ");
    ASSERT_EQ(index.size(), 1u) << run.Describe();
    EXPECT_EQ(index[0], 1.0f) << "past its one tip";
    const long hidden = LineOf(run, "Tips: popup hidden");
    EXPECT_GT(hidden, LineOf(run, "Tips: popup closes after ")) << run.Describe();
    EXPECT_GT(LineOf(run, "Tips: stack DemoTips completed"), hidden) << "validated once its popup closed";
    EXPECT_FALSE(run.LogHas("Tips: popup blocks")) << "never blocking: the game was not held";
    EXPECT_FALSE(run.LogHas("Stand-in: script tips stacks")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
