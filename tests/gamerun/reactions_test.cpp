// Characters' reactions in the running game: two seconds into the demo chapter, the Door's script gives
// the demo character "Tumbler" (ten limb capsules on the hero's skeleton) its projection behaviour through
// SetBehavior. The projection takes the ragdoll (mode 3, driven towards the animated pose): its root body
// starts within the hit height of the ground, so it lands, and once still it lies; a quarter of a second
// later it stands up through its get-up behaviour, whose state is the side it lay on and whose one-second
// clip ends it. The run goes at a fixed 20 frames a second.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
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
    options.signalOnLog = "Get-up Tumbler: finished";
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
    const std::vector<int> getUp = States(run, "Get-up Tumbler");
    ASSERT_EQ(getUp.size(), 1u) << run.Describe();
    // The get-up of side 1 is state 1, of side 2 state 0: the side the projection last lay on.
    EXPECT_EQ(getUp[0], projection.back() == 4 ? 1 : 0) << JoinLines(run.LogLines("Tumbler"));
    EXPECT_TRUE(run.LogHasInOrder(
        {"Projection Tumbler: state 0", "Get-up Tumbler: state", "Get-up Tumbler: finished"}))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("Ragdoll Tumbler: no")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
}

}  // namespace
}  // namespace zorva::test
