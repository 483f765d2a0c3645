// The physics world in the running game: made by the physics manager at engine start, fed by the demo
// bank's physics data (three boxes), stepped by the frame in fixed sub-steps; the boxes fall and come to
// rest where the demo terrain's height-map sector and each other hold them, and the kit reports each one
// once asleep with the ground a ray finds under it. Where the terrain has a hole, nothing holds them; a
// ledge made of a convex list of boxes holds a ball as one convex piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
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

// The demo chapter at its fixed rate until boxes A to F and the hinged panel have all come to rest: one run
// that the tests of the demo's own bodies share (each reads the rests of its own bodies), instead of one
// run each to the same state.
const GameRun& DemoBodiesAtRest() {
    return SharedGameRun(
               "physics-world-demo-rests", [](GameFolder& folder) { SetFixedRateDemo(folder); },
               [](GameFolder& folder) {
                   return RunUntilAtRest(folder, {"DemoBoxA", "DemoBoxB", "DemoBoxC", "DemoPanel", "DemoBoxE",
                                                  "DemoBoxD", "DemoBoxF"});
               })
        .run;
}

TEST(GameRunPhysicsWorld, TheDemoBoxesFallOntoTheHeightMapAndComeToRest) {
    // Steps of one length whatever the machine's load: box B lands on A the same way in every run.
    const GameRun& run = DemoBodiesAtRest();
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

// The demo bank's physics data with two fixed ledges 3 m above the terrain, each a convex list of two 1 m
// boxes with a 2 m gap between them, and a ball dropped into each gap; the second ledge's list also holds a
// capsule, out of the ball's way.
std::string PhysicsWithLedges() {
    const char* const box = R"("shape": "LedgeBox", "transform": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, )";
    const std::string children = std::string("{") + box + "-1.5, 0, 0, 1]}, {" + box + "1.5, 0, 0, 1]}";
    const std::pair<std::string, std::string> inserts[] = {
        {"\"shapes\": [\n",
         R"(    {"name": "LedgeBox", "type": "box", "halfExtents": [0.5, 0.5, 0.5], "radius": 0.02},
    {"name": "LedgePill", "type": "capsule", "a": [-1.5, 0, -5], "b": [1.5, 0, -5], "radius": 0.2},
    {"name": "LedgeBall", "type": "sphere", "radius": 0.3},
    {"name": "BoxLedge", "type": "convexList", "children": [)" +
             children + R"(]},
    {"name": "PillLedge", "type": "convexList", "children": [)" +
             children + R"(, {"shape": "LedgePill"}]},
)"},
        {"\"bodies\": [\n",
         R"(    {"name": "BoxLedge", "shape": "BoxLedge", "position": [120, 3, 128], "motion": 7},
    {"name": "PillLedge", "shape": "PillLedge", "position": [136, 3, 128], "motion": 7},
    {"name": "LedgeBallA", "shape": "LedgeBall", "position": [120, 6, 128], "mass": 1, "friction": 0.8,
     "restitution": 0.1},
    {"name": "LedgeBallB", "shape": "LedgeBall", "position": [136, 6, 128], "mass": 1, "friction": 0.8,
     "restitution": 0.1},
)"},
        {"\"systems\": [\n",
         R"(    {"name": "Ledges", "bodies": ["BoxLedge", "PillLedge", "LedgeBallA", "LedgeBallB"]},
)"},
    };
    return DemoPhysicsWith(inserts);
}

// The world takes a convex list of boxes as one convex piece, so the ball rests on its top over the gap
// (3.5 m, the boxes' 2 cm rounding and the ball's 30 cm); a list that holds a capsule meets the ball child
// by child, so that ball falls through the gap onto the terrain.
TEST(GameRunPhysicsWorld, ABallRestsOnALedgeOfBoxesAndFallsThroughALedgeWithACapsule) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    const std::string physics = PhysicsWithLedges();
    ASSERT_FALSE(physics.empty());
    {
        std::ofstream out(folder / "LEDGES.PHY.json", std::ios::binary);
        out << physics;
    }
    std::string manifest = GameFolder::DemoBankManifest();
    const std::string entry = "\"physics\": \"DEMO.PHY.json\"";
    const size_t at = manifest.find(entry);
    ASSERT_NE(at, std::string::npos);
    manifest.replace(at, entry.size(), "\"physics\": \"" + (folder / "LEDGES.PHY.json").string() + "\"");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    GameRun run = RunUntilAtRest(folder, {"LedgeBallA", "LedgeBallB"});
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    float held[3], fell[3];
    ASSERT_TRUE(RestPosition(run, "LedgeBallA", held)) << run.Describe();
    EXPECT_NEAR(held[0], 120.0f, 0.05f);
    EXPECT_NEAR(held[1], 3.82f, 0.03f);
    ASSERT_TRUE(RestPosition(run, "LedgeBallB", fell)) << run.Describe();
    EXPECT_NEAR(fell[1], 0.3f, 0.03f);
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
    // The library's start-up made the breakage pools and force solver with their configured sizes.
    EXPECT_TRUE(
        run.LogHas("Physics breakage: 256 children, 256 fragments, 256 pieces; solver of 256 bodies, 512 "
                   "links, 1536 rows"))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("at rest at")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

// The demo's "DemoCrate" entity owns a physics controller over the bank's DemoBoxes data. The demo trigger,
// watching the start zone moved over the boxes' landing place through a volume cast, finds the falling
// boxes' bodies, resolves them to their controller and its entity, and switches on for that entity. Without
// the crate's collision data no entity owns the bodies and the trigger never switches.
TEST(GameRunPhysicsWorld, AVolumeCastTriggerFindsTheEntityThatOwnsTheBoxes) {
    for (bool owned : {true, false}) {
        SCOPED_TRACE(owned ? "owned" : "not owned");
        GameFolder folder;
        SetFixedRateDemo(folder);
        std::string manifest = DemoBankWithVolumeCastTrigger();
        // A 2 m box over the place where boxes A and B come to rest.
        manifest = ReplaceOnce(manifest, R"(0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0]},)",
                               R"(0.0, 0.0, 1.0, 0.0, -126.0, -1.0, -128.0, 1.0]},)");
        if (!owned) {
            // The crate's own collision record: other actors with bodies come before it in the bank.
            const size_t crate = manifest.find(R"("value": "DemoCrate"})");
            ASSERT_NE(crate, std::string::npos);
            manifest =
                manifest.substr(0, crate) + ReplaceOnce(manifest.substr(crate),
                                                        R"({"name": "Type", "type": "SINT32", "value": 0}]},
                            {"name": "then", "type": "PhysBodyDesc")",
                                                        R"({"name": "Type", "type": "SINT32", "value": 9}]},
                            {"name": "then", "type": "PhysBodyDesc")");
        }
        ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
        GameRun run = RunUntilAtRest(folder, {std::begin(kRestBoxes), std::end(kRestBoxes)},
                                     owned ? "Trigger DemoTrigger on" : "");
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        if (owned) {
            EXPECT_EQ(run.LogLines("Trigger DemoTrigger on (count 1, 1 receivers)").size(), 1u)
                << run.Describe();
        } else {
            EXPECT_FALSE(run.LogHas("Trigger DemoTrigger on")) << run.Describe();
        }
    }
}

// DEMO.PHY's panel is hinged to the world along one edge, limited to 45 degrees either way: starting level,
// it swings down until the limit holds it and rests there, its centre half a metre from the hinge at 45
// degrees, rather than hanging straight down (no limit) or lying on the ground (no hinge).
TEST(GameRunPhysicsWorld, TheHingedPanelRestsAtItsLimit) {
    const GameRun& run = DemoBodiesAtRest();
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    float at[3];
    ASSERT_TRUE(RestPosition(run, "DemoPanel", at)) << run.Describe();
    const float drop = 0.5f * 0.70710678f;
    EXPECT_NEAR(at[0], 122.0f, 0.02f) << run.Describe();
    EXPECT_NEAR(at[1], 2.0f - drop, 0.05f) << run.Describe();
    EXPECT_NEAR(at[2] - 128.0f, drop, 0.05f) << run.Describe();
    // Box E, dropped above the panel's free edge, strikes the panel at its limit and slides down its slope
    // onto the ground beyond it: falling freely it would rest below where it started, at z 128.6.
    float box[3];
    ASSERT_TRUE(RestPosition(run, "DemoBoxE", box)) << run.Describe();
    EXPECT_NEAR(box[1], 0.5f, 0.05f) << run.Describe();
    EXPECT_GT(box[2], 129.5f) << run.Describe();
}

// The demo bank's physics data with two 1 m cubes hung from the world, each by its own joint from a pivot
// 1 m from its centre:
// - ConeArm on a cone joint whose axis points 45 degrees up: it falls to the cone's 90 degrees from the axis,
//   its centre 45 degrees below the pivot's horizon, where a ball joint would let it hang straight down;
// - RagdollArm on a ragdoll joint along +X whose plane limit (pi/2 - 1.0708 = 0.5 rad) stops its fall.
std::string PhysicsWithLimitedArms() {
    const std::pair<std::string, std::string> inserts[] = {
        {"\"bodies\": [\n",
         R"(    {"name": "ConeArm", "shape": "Cube", "position": [118.70711, 4.70711, 128], "mass": 1},
    {"name": "RagdollArm", "shape": "Cube", "position": [119, 4, 122], "mass": 1},
)"},
        {"\"constraints\": [\n",
         R"(    {"name": "ConeJoint", "bodyA": "ConeArm", "kind": 5,
     "params": [118, 4, 128, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]},
    {"name": "RagdollJoint", "bodyA": "RagdollArm", "kind": 8,
     "params": [118, 4, 122, 1, 0, 0, 0, 1, 0, 3.14159, -3, 3, 1.0708, 0, 0, 0, 0, 0, 0, 0, 0, 0]},
)"},
    };
    return DemoPhysicsWith(inserts);
}

TEST(GameRunPhysicsWorld, ConeAndRagdollJointsOfTheBankHoldTheirArmsAtTheirLimits) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    const std::string physics = PhysicsWithLimitedArms();
    ASSERT_FALSE(physics.empty());
    {
        std::ofstream out(folder / "ARMS.PHY.json", std::ios::binary);
        out << physics;
    }
    const std::string manifest = ReplaceOnce(GameFolder::DemoBankManifest(), "\"physics\": \"DEMO.PHY.json\"",
                                             "\"physics\": \"" + (folder / "ARMS.PHY.json").string() + "\"");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    GameRun run = RunUntilAtRest(folder, {"ConeArm", "RagdollArm"});
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    float cone[3], ragdoll[3];
    ASSERT_TRUE(RestPosition(run, "ConeArm", cone)) << run.Describe();
    EXPECT_NEAR(cone[0], 118.7071f, 0.05f) << run.Describe();
    EXPECT_NEAR(cone[1], 4.0f - 0.7071f, 0.05f) << run.Describe();
    EXPECT_NEAR(cone[2], 128.0f, 0.05f) << run.Describe();
    ASSERT_TRUE(RestPosition(run, "RagdollArm", ragdoll)) << run.Describe();
    EXPECT_NEAR(ragdoll[0], 118.0f + std::cos(0.5f), 0.05f) << run.Describe();
    EXPECT_NEAR(ragdoll[1], 4.0f - std::sin(0.5f), 0.05f) << run.Describe();
}

// DEMO.PHY's box D hangs from a breakable ball joint that holds its weight (threshold 30 N); box F falls
// onto it from 3 m, the blow breaks the joint, the game reports the break once by the joint's name, and D
// falls to the terrain and rests there with F on top of it. Without the joint D would fall at once and F
// would rest on it just the same, but no break would be reported; an unbreakable joint would hold D up.
TEST(GameRunPhysicsWorld, TheHangingBoxBreaksItsJointWhenStruckAndRestsOnTheGround) {
    const GameRun& run = DemoBodiesAtRest();
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_EQ(run.LogLines("Physics: constraint DemoHang of zorva.bnk broke").size(), 1u) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"Physics: constraint DemoHang of zorva.bnk broke", "Physics: body DemoBoxD of "}))
        << run.Describe();
    float d[3], f[3];
    ASSERT_TRUE(RestPosition(run, "DemoBoxD", d)) << run.Describe();
    EXPECT_NEAR(d[0], 134.0f, 0.3f) << run.Describe();
    EXPECT_NEAR(d[1], 0.5f, 0.03f) << run.Describe();
    EXPECT_NEAR(d[2], 124.0f, 0.3f) << run.Describe();
    ASSERT_TRUE(RestPosition(run, "DemoBoxF", f)) << run.Describe();
    EXPECT_NEAR(f[1], 1.5f, 0.05f) << run.Describe();
}

// Unstruck, box D hangs from its joint: the joint holds D's own weight (9.8 N, below its 30 N threshold), so
// with box F dropped beside it instead of onto it nothing breaks, and D comes to rest where it hangs, half a
// metre below the pivot, while F rests on the terrain.
TEST(GameRunPhysicsWorld, TheHangingBoxHangsUntilStruck) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    std::string physics = DemoPhysicsWith({});
    ASSERT_FALSE(physics.empty());
    physics = ReplaceOnce(physics, R"({"name": "DemoBoxF", "shape": "Cube", "position": [134, 7, 124],)",
                          R"({"name": "DemoBoxF", "shape": "Cube", "position": [137, 7, 124],)");
    {
        std::ofstream out(folder / "HANG.PHY.json", std::ios::binary);
        out << physics;
    }
    const std::string manifest = ReplaceOnce(GameFolder::DemoBankManifest(), "\"physics\": \"DEMO.PHY.json\"",
                                             "\"physics\": \"" + (folder / "HANG.PHY.json").string() + "\"");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    GameRun run = RunUntilAtRest(folder, {"DemoBoxD", "DemoBoxF"});
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Physics: constraint DemoHang of zorva.bnk broke")) << run.Describe();
    float d[3], f[3];
    ASSERT_TRUE(RestPosition(run, "DemoBoxD", d)) << run.Describe();
    EXPECT_NEAR(d[0], 134.0f, 0.05f) << run.Describe();
    EXPECT_NEAR(d[1], 3.0f, 0.05f) << run.Describe();
    EXPECT_NEAR(d[2], 124.0f, 0.05f) << run.Describe();
    ASSERT_TRUE(RestPosition(run, "DemoBoxF", f)) << run.Describe();
    EXPECT_NEAR(f[1], 0.5f, 0.05f) << run.Describe();
}

// What a run logs of the game's own state up to `until`: positions, rests, cameras, hero states, triggers
// and the world's hash, in the order logged. Lines that tell how long something took, or how many frames
// a run had when it was ended, are not among them; nor is the number of the frame a camera became current
// in, which counts the frames the chapter took to load while game time stood still (the loader's real time
// sets it, on either clock), where the game time on the same line does not.
std::vector<std::string> StateLines(const GameRun& run, const std::string& until) {
    static constexpr const char* kKinds[] = {" at (",      "at rest",       "Camera ",   "state hash",
                                             "Hero state", "on the ground", "Trigger",   "Path ",
                                             "game time",  "Breakable ",    "Character "};
    std::vector<std::string> lines;
    for (const std::string& line : run.log) {
        for (const char* kind : kKinds)
            if (line.find(kind) != std::string::npos) {
                lines.push_back(std::regex_replace(line, std::regex(" in frame [0-9]+ "), " in frame # "));
                break;
            }
        if (line.find(until) != std::string::npos) break;
    }
    return lines;
}

// Two runs at a fixed frame time step the same world the same way, whichever clock counts their frames:
// the stepped clock, with which a run goes at the processor's speed, gives the game the same frames and the
// same game time as the real clock at the cap, so the world's hash, the bodies' rests, the cameras and the
// hero's states are logged the same, line for line.
TEST(GameRunPhysicsWorld, TwoRunsAtAFixedFrameTimeReachTheSameStateOnEitherClock) {
    constexpr const char* kHash = "Physics: state hash after 600 sub-steps";
    std::vector<std::string> states[2];
    const GameClock clocks[2] = {GameClock::kReal, GameClock::kStepped};
    for (int k = 0; k < 2; ++k) {
        GameFolder folder;
        SetFixedRateDemo(folder, clocks[k]);
        folder.SetIni("Debug", "LogHeroStates", "1");
        RunOptions options;
        options.signal = SIGTERM;
        options.timeout = std::chrono::milliseconds(120000);
        options.signalOnLog = kHash;
        GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        ASSERT_EQ(run.LogLines(kHash).size(), 1u) << run.Describe();
        // The stepped run says once, as a plain line, which threads keep real time.
        const bool stepped = SteppedClockFor(clocks[k]);
        EXPECT_EQ(run.LogLines("Stepped clock: each frame counts 1/MaxFPS s").size(), stepped ? 1u : 0u)
            << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        states[k] = StateLines(run, kHash);
    }
    EXPECT_GT(states[0].size(), 20u) << JoinLines(states[0]);
    // The render thread logs which camera became current; the main thread logs the rest. How the two
    // threads' lines interleave depends on the processor's load, not on the world's state, so each
    // thread's lines are compared in their own order. The demo's triggers switch on the camera that is
    // current (the video trigger again each time the wide camera comes back), so their lines follow the
    // render thread's and are compared in their own order too.
    enum Group { kWorld, kCamera, kTrigger };
    const auto groupOf = [](const std::string& line) {
        if (line.find("Camera ") != std::string::npos) return kCamera;
        return line.rfind("Trigger ", 0) == 0 ? kTrigger : kWorld;
    };
    for (const Group group : {kWorld, kCamera, kTrigger}) {
        const bool camera = group == kCamera;
        std::vector<std::string> lines[2];
        for (int k = 0; k < 2; ++k)
            for (const std::string& line : states[k])
                if (groupOf(line) == group) lines[k].push_back(line);
        const size_t common = std::min(lines[0].size(), lines[1].size());
        for (size_t i = 0; i < common; ++i)
            ASSERT_EQ(lines[1][i], lines[0][i]) << (camera              ? "camera"
                                                    : group == kTrigger ? "trigger"
                                                                        : "state")
                                                << " line " << i << " differs: real clock\n"
                                                << JoinLines(lines[0]) << "stepped clock\n"
                                                << JoinLines(lines[1]);
        // The run ends on the main thread's hash line; the render thread's camera switch that turns the
        // video trigger on once more may fall on either side of it, so the trigger lines may be one apart.
        const size_t slack = group == kTrigger ? 1 : 0;
        EXPECT_LE(std::max(lines[0].size(), lines[1].size()) - common, slack)
            << "real clock\n"
            << JoinLines(lines[0]) << "stepped clock\n"
            << JoinLines(lines[1]);
    }
}

}  // namespace
}  // namespace zorva::test
