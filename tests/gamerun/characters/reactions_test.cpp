// Characters' reactions in the running game: two seconds into the demo chapter, the Door's script gives
// the demo character "Tumbler" (ten limb capsules on the hero's skeleton) its projection behaviour through
// SetBehavior. The projection takes the ragdoll (mode 3: its bodies, each tied to a bone of the skeleton,
// enter the world where the animated pose holds them, and the character is drawn as they lie): its root
// body starts within the hit height of the ground, so it lands and topples, and once still it lies on a
// side; a quarter of a second later it stands up through its get-up behaviour, whose state is the side it lay
// on and whose one-second clip ends it; its exit behaviour then walks it half a metre by its clip's root
// motion. The run goes at a fixed 20 frames a second.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

GameRun RunDemoUntilTheTumblerIsUp() {
    GameFolder folder;
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Move-with-animation Tumbler: done";
    return folder.Run(options);
}

// The states the log gives for a behaviour, in order.
std::vector<int> States(const GameRun& run, const std::string& head) {
    std::vector<int> states;
    for (const std::string& line : run.LogLines(head + ": state ")) {
        int state = -1;
        if (std::sscanf(line.c_str() + line.find(head) + head.size(), ": state %d", &state) == 1)
            states.push_back(state);
    }
    return states;
}

TEST(GameRunReactions, TheTumblerIsProjectedLandsLiesAndGetsUpFromTheSideItLiesOn) {
    const GameRun run = RunDemoUntilTheTumblerIsUp();
    ASSERT_FALSE(run.timedOut) << JoinLines(run.LogLines("Tumbler")) << run.Describe();
    const std::vector<int> projection = States(run, "Projection Tumbler");
    ASSERT_FALSE(projection.empty()) << run.Describe();
    EXPECT_EQ(projection.front(), 0) << "the ground lies within 5 m of a standing body";
    // Projected, then landed (1 or 2), then lying (3 or 4), each state reached from the one before.
    size_t landed = 0, lying = 0;
    for (size_t i = 0; i < projection.size(); ++i) {
        if (!landed && (projection[i] == 1 || projection[i] == 2)) landed = i;
        if (landed && !lying && (projection[i] == 3 || projection[i] == 4)) lying = i;
    }
    ASSERT_GT(landed, 0u) << JoinLines(run.LogLines("Projection Tumbler"));
    ASSERT_GT(lying, landed) << JoinLines(run.LogLines("Projection Tumbler"));
    // What a player sees while it lies: the drawn pose is its ragdoll's, the trunk (from the "TRUNK" bone up
    // to "HEAD") on the ground and far from upright, not the standing animation.
    const std::vector<std::string> drawn = run.LogLines("Character Tumbler: drawn lying on side ");
    ASSERT_FALSE(drawn.empty()) << JoinLines(run.LogLines("Tumbler"));
    int side = 0;
    float degrees = 0, height = 0;
    ASSERT_EQ(std::sscanf(drawn.back().c_str() + drawn.back().find("on side "),
                          "on side %d, its trunk %f degrees from the vertical, at height %f", &side, &degrees,
                          &height),
              3)
        << drawn.back();
    EXPECT_GT(degrees, 60.0f) << drawn.back();
    EXPECT_LT(height, 0.4f) << drawn.back();
    EXPECT_EQ(side, projection.back() == 4 ? 1 : 2) << drawn.back();
    const std::vector<int> getUp = States(run, "Get-up Tumbler");
    ASSERT_EQ(getUp.size(), 1u) << run.Describe();
    // The get-up of side 1 is state 1, of side 2 state 0: the side it was drawn lying on.
    EXPECT_EQ(getUp[0], side == 1 ? 1 : 0) << JoinLines(run.LogLines("Tumbler"));
    EXPECT_TRUE(run.LogHasInOrder({"Projection Tumbler: state 0", "Get-up Tumbler: state",
                                   "Get-up Tumbler: finished", "Move-with-animation Tumbler: done"}))
        << run.Describe();
    // Stood up, it walks its clip's half metre by root motion, on the ground it lay on: while its body
    // was a ragdoll its walking controller neither fell through the ground nor walked off.
    const std::vector<std::string> done = run.LogLines("Move-with-animation Tumbler: done, ");
    ASSERT_EQ(done.size(), 1u) << run.Describe();
    float metres = -1.0f;
    ASSERT_EQ(std::sscanf(done[0].c_str() + done[0].find("done, "), "done, %f m", &metres), 1) << done[0];
    EXPECT_NEAR(metres, 0.5f, 0.05f) << done[0];
    const std::vector<std::string> end = run.LogLines("Character Tumbler: at (");
    ASSERT_EQ(end.size(), 1u) << run.Describe();
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(end[0].c_str() + end[0].find("at ("), "at (%f, %f, %f)", &x, &y, &z), 3) << end[0];
    EXPECT_NEAR(y, 0.05f, 0.05f) << end[0];
    // Its walking controller followed the ragdoll to where it lay, within a body's length of where it stood.
    EXPECT_LT(std::hypot(x - 144.0f, z - 140.0f), 1.5f) << end[0];
    // Before its projection the ragdoll follows the animation in mode 6: every one of its ten bodies (none
    // a hit zone) out of the way on layer 12.
    const std::vector<std::string> active = run.LogLines("Ragdoll Tumbler: active in mode 6");
    ASSERT_EQ(active.size(), 1u) << run.Describe();
    const size_t each = active[0].find("(each: ");
    ASSERT_NE(each, std::string::npos) << active[0];
    std::istringstream bodies(active[0].substr(each + 7));
    std::vector<unsigned> layers;
    for (unsigned l = 0; bodies >> l;)
        layers.push_back(l);
    EXPECT_EQ(layers, std::vector<unsigned>(10, 12u)) << active[0];
    EXPECT_FALSE(run.LogHas("Ragdoll Tumbler: no")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
}

}  // namespace
}  // namespace zorva::test
