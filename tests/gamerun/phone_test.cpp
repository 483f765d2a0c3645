// The phone in the running demo: the bank's "CellPhone" movie is made for the phone, and two seconds into
// the game the script hands DemoFriend's message DemoSms to it: it arrives once, and the phone counts it
// as the one new message.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

TEST(GameRunPhone, TheScriptsMessageArrivesOnceAndIsTheOneNewMessage) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "[SCRIPT]: phone: DemoSms received";
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("Movie CellPhone: ")) << run.Describe();
    const std::vector<std::string> answers =
        run.LogLines("[SCRIPT]: phone: DemoSms received true then false at ");
    ASSERT_EQ(answers.size(), 1u) << run.Describe();
    const std::vector<float> at = NumbersAfter(run, "[SCRIPT]: phone: DemoSms received true then false at ");
    ASSERT_EQ(at.size(), 1u) << run.Describe();
    EXPECT_GE(at[0], 2.0f) << run.Describe();
    // DemoFriend's icon is the second: the message counts as new.
    const std::vector<float> fresh = NumbersAfter(run, "Phone: message DemoSms received, ");
    ASSERT_EQ(fresh.size(), 1u) << run.Describe();
    EXPECT_EQ(fresh[0], 1.0f) << run.Describe();
    EXPECT_FALSE(run.LogHas("Stand-in: phone: no calls")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
