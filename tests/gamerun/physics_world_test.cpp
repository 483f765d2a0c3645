// The physics world in the running game: made by the physics manager at engine start, fed by the demo
// bank's physics data (a slab and three boxes), stepped by the frame in fixed sub-steps; the boxes fall
// and come to rest where the slab and each other hold them (the world's layer table lets the moving boxes
// meet the scenery), and the kit reports each one once asleep with the ground a ray finds under it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr const char* kRestBoxes[] = {"DemoBoxA", "DemoBoxB", "DemoBoxC"};

// Everything Zorva.log holds now.
std::string ReadWorldLog(const GameFolder& folder) {
    std::ifstream in(folder / "Zorva.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The position of the rest line of a box, false when none was logged.
bool RestPosition(const GameRun& run, const std::string& box, float xyz[3]) {
    const std::vector<std::string> lines = run.LogLines("Physics: body " + box + " of ");
    if (lines.empty()) return false;
    const size_t at = lines[0].find(" at rest at (");
    return at != std::string::npos &&
           std::sscanf(lines[0].c_str() + at, " at rest at (%f, %f, %f)", &xyz[0], &xyz[1], &xyz[2]) == 3;
}

TEST(GameRunPhysicsWorld, TheDemoBoxesFallOntoTheSlabAndComeToRest) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(90000);
    options.signalWhen = [&folder] {
        const std::string log = ReadWorldLog(folder);
        for (const char* box : kRestBoxes)
            if (log.find(std::string("Physics: body ") + box + " of ") == std::string::npos) return false;
        return true;
    };
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogHas("physics world: no bodies")) << run.Describe();
    struct Expected {
        const char* box;
        float x, y, z;
        bool checkXz;
    } expected[] = {
        {"DemoBoxA", 126.0f, 0.5f, 128.0f, true},
        {"DemoBoxB", 126.0f, 1.5f, 128.0f, true},
        {"DemoBoxC", 130.0f, 0.5f, 128.0f, false},  // tilted: it tips over where it lands
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.box);
        float at[3];
        ASSERT_TRUE(RestPosition(run, e.box, at)) << run.Describe();
        EXPECT_NEAR(at[1], e.y, 0.02f);
        if (e.checkXz) {
            EXPECT_NEAR(at[0], e.x, 0.1f);
            EXPECT_NEAR(at[2], e.z, 0.1f);
        }
        EXPECT_EQ(run.LogLines(std::string("Physics: body ") + e.box + " of ").size(), 1u) << run.Describe();
        // A ray from 10 m above that accepts static world bodies only passes through the boxes and finds
        // the slab's top and its material.
        EXPECT_NE(
            run.LogLines(std::string("Physics: body ") + e.box + " of ")[0].find(", ground 0.00, material 0"),
            std::string::npos)
            << run.Describe();
    }
    EXPECT_TRUE(run.LogHas("Physics: body DemoBoxA of zorva.bnk at rest at (")) << run.Describe();
}

// The front end without a chapter: the world is made, but a game that is not running does not step it.
TEST(GameRunPhysicsWorld, TheFrontEndDoesNotStepTheWorld) {
    GameFolder folder;
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Bank zorva.bnk loaded";
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("Physics world: gravity 9.80")) << run.Describe();
    EXPECT_FALSE(run.LogHas("at rest at")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

// Two runs at a fixed frame time step the same world the same way.
TEST(GameRunPhysicsWorld, TwoRunsAtAFixedFrameTimeReachTheSameState) {
    std::string hashes[2];
    for (std::string& hash : hashes) {
        GameFolder folder;
        folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
        folder.SetIni("Video", "MinFPS", "20");
        folder.SetIni("Video", "MaxFPS", "20");
        RunOptions options;
        options.signal = SIGTERM;
        options.timeout = std::chrono::milliseconds(120000);
        options.signalOnLog = "Physics: state hash after 600 sub-steps";
        GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        const std::vector<std::string> lines = run.LogLines("Physics: state hash after 600 sub-steps");
        ASSERT_EQ(lines.size(), 1u) << run.Describe();
        hash = lines[0].substr(lines[0].find("sub-steps"));
    }
    EXPECT_EQ(hashes[0], hashes[1]);
}

}  // namespace
}  // namespace zorva::test
