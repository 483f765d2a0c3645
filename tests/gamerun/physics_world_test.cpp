// The physics world in the running game: made by the physics manager at engine start, fed by the demo
// bank's physics data (three boxes), stepped by the frame in fixed sub-steps; the boxes fall and come to
// rest where the demo terrain's height-map sector and each other hold them, and the kit reports each one
// once asleep with the ground a ray finds under it. Where the terrain has a hole, nothing holds them.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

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

// Runs the demo chapter until every box of `boxes` has logged its rest and `until` (when given) is logged.
GameRun RunUntilAtRest(const GameFolder& folder, std::vector<std::string> boxes, std::string until = {}) {
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(180000);
    options.signalWhen = [&folder, boxes, until] {
        const std::string log = ReadWorldLog(folder);
        for (const std::string& box : boxes)
            if (log.find("Physics: body " + box + " of ") == std::string::npos) return false;
        return until.empty() || log.find(until) != std::string::npos;
    };
    return folder.Run(options);
}

TEST(GameRunPhysicsWorld, TheDemoBoxesFallOntoTheHeightMapAndComeToRest) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    GameRun run = RunUntilAtRest(folder, {std::begin(kRestBoxes), std::end(kRestBoxes)});
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogHas("physics world: no bodies")) << run.Describe();
    // The ground that holds them is the terrain's sector, not a body of the bank.
    EXPECT_TRUE(
        run.LogHasInOrder({"Height map DemoTerrain: its sector collides", "Physics: body DemoBoxA of "}))
        << run.Describe();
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
        // the terrain at height 0 and the ground material of its material grid there. The boxes stand on
        // the line z = 128 where the grid's materials 2 (before it) and 5 meet, so either may be found.
        const std::string line = run.LogLines(std::string("Physics: body ") + e.box + " of ")[0];
        EXPECT_TRUE(line.find(", ground 0.00, material 5") != std::string::npos ||
                    line.find(", ground 0.00, material 2") != std::string::npos)
            << line << run.Describe();
    }
}

// The demo graphics file with the terrain's tiles under box A (x 112..128, z 112..144: A spans z 127.5 to
// 128.5) marked as holes in its tile details (bit 3, the height map's hidden bit).
std::string GraphicsWithHoleUnderBoxA() {
    std::string manifest = ReadFile(SourceDir() + "/content/banks/zorva/zorva__gfx.json");
    const std::string key = R"("name": "Details", "type": "UINT8", "array": true, "values": [)";
    const size_t begin = manifest.find(key);
    if (begin == std::string::npos) return {};
    const size_t first = begin + key.size();
    const size_t last = manifest.find(']', first);
    std::vector<int> details;
    std::stringstream values(manifest.substr(first, last - first));
    for (std::string value; std::getline(values, value, ',');)
        details.push_back(std::stoi(value));
    if (details.size() != 256) return {};
    for (const int tile : {7 * 16 + 7, 8 * 16 + 7})
        details[tile] |= 8;
    std::string text;
    for (size_t i = 0; i < details.size(); ++i)
        text += (i ? ", " : "") + std::to_string(details[i]);
    return manifest.replace(first, last - first, text);
}

// With a hole in the terrain under A, A and the box B that lands on it fall through and never rest; C,
// away from the hole, rests on the terrain as before.
TEST(GameRunPhysicsWorld, BoxesOverAHoleInTheHeightMapFallThroughIt) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    const std::string graphics = GraphicsWithHoleUnderBoxA();
    ASSERT_FALSE(graphics.empty());
    ASSERT_EQ(folder.BuildBank(graphics, "zorva__gfx.bnk", SourceDir() + "/content/banks/zorva"), 0);
    // C rests within a few hundred sub-steps; by 600 the others would long have rested on a terrain.
    GameRun run = RunUntilAtRest(folder, {"DemoBoxC"}, "Physics: state hash after 600 sub-steps");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Height map DemoTerrain: its sector collides")) << run.Describe();
    float at[3];
    ASSERT_TRUE(RestPosition(run, "DemoBoxC", at)) << run.Describe();
    EXPECT_NEAR(at[1], 0.5f, 0.02f);
    EXPECT_FALSE(run.LogHas("Physics: body DemoBoxA of ")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Physics: body DemoBoxB of ")) << run.Describe();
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
