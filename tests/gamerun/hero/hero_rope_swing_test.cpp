// The hero's rope moves in the running game: set down at "RopeCatchSpot" before DemoRope, the catch move
// "HRPE" reaches for the rope (state 16, then the grab 10) and hangs him on it; holding the stick to one
// side pumps the swing, so the rope's drawn end swings out sideways further and further; the leave key
// with the stick drops him off the rope where the swing has carried him, into his walking move's fall.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// DemoRope's fixed point (its pivot) on the ground plane.
constexpr float kPivotX = 42.0f, kPivotZ = 36.0f;

struct Point {
    float x = 0, y = 0, z = 0;
};

std::vector<Point> Tips(const GameRun& run, const std::string& rope = "DemoRope") {
    std::vector<Point> out;
    for (const std::string& line : run.LogLines("Rope " + rope + ": tip (")) {
        Point p;
        if (std::sscanf(line.c_str() + line.find("tip (") + 5, "%f, %f, %f", &p.x, &p.y, &p.z) == 3)
            out.push_back(p);
    }
    return out;
}

// The chapter: once its rope has hung a second the hero is set down at the catch spot before it, facing
// it (the script's points have Z up); the run ends 14 s later.
GameRun PlaySwing(GameFolder& folder, const std::string& keys, const std::string& chapter = "DemoChapter",
                  const std::string& rope = "DemoRope", const std::string& spot = "42, -35.4, 0") {
    folder.SetIni("Banks", "StartChapter", "\"" + chapter + "\"");
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.SetIni("Physics", "LogRopes", "1");
    folder.Write("rope_swing.lua", std::string(R"(
g_RopeSwing = LuaThread()
g_RopeSwing:Create(nil, function()
  while not DebugGetEntity(")" + rope + R"(") do ThreadIdle() end
  local made = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < made + 1 do ThreadIdle() end
  gHeroTeleportTo()" + spot + R"()
  DebugPrint("rope swing: at the spot")
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 14 do ThreadIdle() end
  error("rope swing done")
end)
g_RopeSwing:Start()
)"));
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"rope_swing.lua\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "rope swing done";
    options.keys = keys;
    options.keysAfter = "Hero rope move HRPB: state 9";
    return folder.Run(options);
}

// The largest sideways (x) distance of the rope's drawn end from below its pivot, among the tips logged.
float LargestSwing(const std::vector<Point>& tips, size_t from, size_t to, float pivotX = kPivotX) {
    float best = 0.0f;
    for (size_t i = from; i < std::min(to, tips.size()); ++i)
        best = std::max(best, std::fabs(tips[i].x - pivotX));
    return best;
}

bool JumpOff(const GameRun& run, Point& at, Point& velocity) {
    const std::vector<std::string> lines = run.LogLines("Hero rope move HRPD: jumped off at (");
    if (lines.empty()) return false;
    const std::string& line = lines.front();
    return std::sscanf(line.c_str() + line.find("at (") + 4, "%f, %f, %f), velocity (%f, %f, %f", &at.x,
                       &at.y, &at.z, &velocity.x, &velocity.y, &velocity.z) == 6;
}

TEST(GameRunHeroRopeSwing, TheStickPumpsTheSwingAndTheLeaveKeyDropsHimOffAlongIt) {
    GameFolder folder;
    // Right (D) held for 8 s, then the leave key (Q on this keyboard) with the stick still to the right.
    const GameRun run = PlaySwing(folder, "D*480 D+Q*3 D*30");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"rope swing: at the spot", "Hero rope move HRPE: state 16",
         "Rope catch approach:", "Hero rope move HRPE: state 10", "Hero rope body: mode 2 -> 1",
         "Hero rope move HRPB: state 9", "Hero rope move HRPD: state 8", "Hero rope move: no \"HRPF\"",
         "Hero rope body: mode 1 -> 0", "Hero HMOV: state -1 -> Fall", "Hero rope move HRPD: jumped off"}))
        << run.Describe();
    // The reach brings his hand, not his body, to the rope within its approach: he grabs the still rope
    // with his hand at its line, standing a forearm's length off it.
    const auto BodyAndHand = [&run](const char* state, Point& body, Point& hand) {
        const std::vector<std::string> lines = run.LogLines(state);
        if (lines.empty()) return false;
        const std::string& line = lines.front();
        const size_t anchor = line.find("anchor (");
        return anchor != std::string::npos &&
               std::sscanf(line.c_str() + line.find("at (") + 4, "%f, %f, %f", &body.x, &body.y, &body.z) ==
                   3 &&
               std::sscanf(line.c_str() + anchor + 8, "%f, %f, %f", &hand.x, &hand.y, &hand.z) == 3;
    };
    Point body, hand;
    ASSERT_TRUE(BodyAndHand("Hero rope move HRPE: state 10 at (", body, hand)) << run.Describe();
    EXPECT_LT(std::hypot(hand.x - kPivotX, hand.z - kPivotZ), 0.15f) << hand.x << ", " << hand.z;
    EXPECT_GT(std::hypot(body.x - kPivotX, body.z - kPivotZ), 0.2f) << body.x << ", " << body.z;
    // He hangs by that hand: as the hang begins his hand is by the rope's held point, closer to it than
    // his body (the pose does not raise the hand to the point's height, so only the ground plane counts).
    Point held;
    const std::vector<std::string> holds = run.LogLines("Hero rope: holds DemoRope at ratio ");
    ASSERT_FALSE(holds.empty()) << run.Describe();
    ASSERT_EQ(std::sscanf(holds.back().c_str() + holds.back().find("point (") + 7, "%f, %f, %f", &held.x,
                          &held.y, &held.z),
              3);
    ASSERT_TRUE(BodyAndHand("Hero rope move HRPB: state 9 at (", body, hand)) << run.Describe();
    const float handOff = std::hypot(hand.x - held.x, hand.z - held.z);
    EXPECT_LT(handOff, 0.3f) << hand.x << ", " << hand.z;
    EXPECT_GT(std::hypot(body.x - held.x, body.z - held.z), handOff + 0.1f) << body.x << ", " << body.z;
    const std::vector<Point> tips = Tips(run);
    ASSERT_GT(tips.size(), 42u) << run.Describe();
    // The rope's tips are logged every 0.25 s from the rope's first second on: he hangs from about the
    // sixth, and his swing grows: 6 to 9 s later the rope's end reaches further out than in its first 2 s.
    const float early = LargestSwing(tips, 6, 14), late = LargestSwing(tips, 30, 42);
    EXPECT_GT(late, 1.0f) << "early " << early << ", late " << late;
    EXPECT_GT(late, early + 0.3f) << "early " << early << ", late " << late;
    // He leaves the rope swung out to the side he pushed to, his feet clear of the ground.
    Point at, velocity;
    ASSERT_TRUE(JumpOff(run, at, velocity)) << run.Describe();
    EXPECT_GT(std::fabs(at.x - kPivotX), 1.0f) << at.x << ", " << at.y << ", " << at.z;
    EXPECT_GT(at.y, -0.05f) << at.x << ", " << at.y << ", " << at.z;
    EXPECT_LT(at.y, 1.0f) << at.x << ", " << at.y << ", " << at.z;
    // The rope he let go of does not take him again: he lands on his feet by it, still within its reach, and
    // in the 2 s that follow (eight of the rope's quarter-second lines) nothing catches or binds him.
    const std::vector<std::string> log = run.log;
    const auto dropped = std::find_if(log.begin(), log.end(), [](const std::string& line) {
        return line.find("Hero rope move HRPD: jumped off at (") != std::string::npos;
    });
    ASSERT_NE(dropped, log.end());
    Point landed;
    int quarters = 0;
    bool hasLanded = false;
    for (auto line = dropped + 1; line != log.end() && quarters < 8; ++line) {
        if (line->find("Rope DemoRope: tip (") != std::string::npos) ++quarters;
        EXPECT_EQ(line->find("Hero rope: bound to"), std::string::npos) << *line;
        EXPECT_EQ(line->find("Hero rope move HRPE"), std::string::npos) << *line;
        EXPECT_EQ(line->find("Hero HRP"), std::string::npos) << *line;
        if (const size_t l = line->find("landed at ("); !hasLanded && l != std::string::npos)
            hasLanded =
                std::sscanf(line->c_str() + l + 11, "%f, %f, %f", &landed.x, &landed.y, &landed.z) == 3;
    }
    EXPECT_EQ(quarters, 8) << "the run went on 2 s after the drop";
    ASSERT_TRUE(hasLanded) << run.Describe();
    EXPECT_LT(std::fabs(landed.y), 0.2f) << "on the ground: " << landed.y;
    EXPECT_LT(std::hypot(landed.x - kPivotX, landed.z - kPivotZ), 2.5f) << landed.x << ", " << landed.z;
}

TEST(GameRunHeroRopeSwing, WithoutTheStickHeHangsStillAndTheLeaveKeyAloneDoesNotDropHim) {
    GameFolder folder;
    const GameRun run = PlaySwing(folder, "Q*3");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    // He hangs in the wall move; without the stick his swing dies down.
    EXPECT_TRUE(run.LogHas("Hero rope move HRPB: state 9")) << run.Describe();
    EXPECT_FALSE(run.LogHas("jumped off")) << run.Describe();
    const std::vector<Point> tips = Tips(run);
    ASSERT_GT(tips.size(), 42u) << run.Describe();
    EXPECT_LT(LargestSwing(tips, 30, 42), 0.5f);
}

// The Playground's rope station as shipped: PgRope hangs 4.4 m from (190, 6, 183), its end 1.6 m up. Set
// down before it he takes it and hangs with his feet clear of the ground; the stick swings him out to the
// side and the leave key drops him off it there, above the ground, from where he falls to his feet.
TEST(GameRunHeroRopeSwing, ThePlaygroundRopeCatchesHimAndSwingsHimClearOfTheGround) {
    GameFolder folder;
    const GameRun run = PlaySwing(folder, "D*480 D+Q*3 D*30", "Playground", "PgRope", "190, -182.4, 0");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"rope swing: at the spot", "Rope PgRope: catch 28 passed",
                                   "Hero rope move HRPE: state 16", "Hero rope move HRPB: state 9",
                                   "Hero rope move HRPD: state 8", "Hero HMOV: state -1 -> Fall",
                                   "Hero rope move HRPD: jumped off"}))
        << run.Describe();
    // The rope hangs straight before the catch; hanging on it, the stick held to his right swings him out to
    // that side (toward -x, the rope's end with him) by more than 1.5 m.
    const std::vector<Point> tips = Tips(run, "PgRope");
    ASSERT_GT(tips.size(), 42u) << run.Describe();
    EXPECT_NEAR(tips[2].x, 190.0f, 0.05f);
    EXPECT_GT(LargestSwing(tips, 14, 38, 190.0f), 1.5f);
    for (size_t i = 14; i < 38; ++i)
        EXPECT_LT(tips[i].x, 190.0f) << i;
    // He lands on his feet in his walking move.
    EXPECT_TRUE(run.LogHasInOrder({"Hero rope move HRPD: jumped off", "Hero HMOV: state Fall -> "}))
        << run.Describe();
    Point at, velocity;
    ASSERT_TRUE(JumpOff(run, at, velocity)) << run.Describe();
    EXPECT_GT(std::fabs(at.x - 190.0f), 1.0f) << at.x << ", " << at.y << ", " << at.z;
    EXPECT_GT(at.y, 0.2f) << at.x << ", " << at.y << ", " << at.z;
}

}  // namespace
}  // namespace zorva::test
