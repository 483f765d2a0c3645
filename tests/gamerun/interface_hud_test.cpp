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

}  // namespace
}  // namespace zorva::test
