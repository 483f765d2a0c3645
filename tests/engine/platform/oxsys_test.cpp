#include "engine/platform/oxsys.h"

#include <gtest/gtest.h>

#include <string>

#include "compat/sys/thread.h"

namespace {

TEST(SystemLibrary, RecordAndDefaults) {
    oxSys sys;
    EXPECT_EQ(std::string(sys.name), "oxSys");
    EXPECT_EQ(sys.versionMajor, 1u);
    EXPECT_EQ(sys.versionMinor, 20u);
    EXPECT_EQ(sys.versionRevision, 2u);
    EXPECT_EQ(std::string(sys.buildDate), "May  5 2008");
    EXPECT_EQ(std::string(sys.buildTime), "12:23:25");
    EXPECT_EQ(std::string(sys.platform), "PC");
    EXPECT_EQ(std::string(sys.configuration), "O");
    EXPECT_EQ(sys.compiler, 1400u);
    EXPECT_EQ(sys.Sink(), nullptr);
    EXPECT_EQ(sys.windowWidth, 640u);
    EXPECT_EQ(sys.windowHeight, 480u);
    EXPECT_EQ(sys.errorCode, 0u);
    EXPECT_FALSE(sys.initialised);
    EXPECT_FALSE(sys.blockSystemKeys);
}

int g_pumps = 0;
void CountingPump() {
    ++g_pumps;
}

// The hook follows the block-system-keys switch; removal always pumps the queue.
TEST(SystemLibrary, KeyboardHookFollowsTheSwitch) {
    SetMessagePump(&CountingPump);
    struct Case {
        bool block;
        bool hooked;
    };
    for (Case c : {Case{false, false}, Case{true, true}}) {
        g_oxSys.blockSystemKeys = c.block;
        g_pumps = 0;
        ASSERT_EQ(g_oxSys.Init(), 0u);
        EXPECT_TRUE(g_oxSys.initialised);
        EXPECT_EQ(KeyboardHookInstalled(), c.hooked);
        InstallKeyboardHook();  // a second installation changes nothing
        EXPECT_EQ(KeyboardHookInstalled(), c.hooked);
        g_oxSys.Term();
        EXPECT_FALSE(g_oxSys.initialised);
        EXPECT_FALSE(KeyboardHookInstalled());
        EXPECT_EQ(g_pumps, 1);
        EXPECT_EQ(g_oxSys.window, nullptr);
    }
    g_oxSys.blockSystemKeys = false;
    SetMessagePump(nullptr);
    PumpMessages();  // nothing to pump
}

TEST(SystemLibrary, InitStopsAtAnEarlierError) {
    g_oxSys.blockSystemKeys = true;
    g_oxSys.errorCode = 7;
    EXPECT_EQ(g_oxSys.Init(), 7u);
    EXPECT_FALSE(g_oxSys.initialised);
    EXPECT_FALSE(KeyboardHookInstalled());
    g_oxSys.Term();
    g_oxSys.errorCode = 0;
    g_oxSys.blockSystemKeys = false;
}

TEST(SystemTimer, CountsFromItsBase) {
    ASSERT_TRUE(TimerInit());
    EXPECT_GT(TimerFrequency(), 0u);
    uint64_t before = TimerReadTicks();
    compat::SleepMs(20);
    uint64_t after = TimerReadTicks();
    double seconds = TimerReadSeconds();
    EXPECT_GE(after - before, TimerFrequency() / 50);
    EXPECT_GE(seconds, 0.02);
    EXPECT_LT(seconds, 5.0);
    EXPECT_NEAR(seconds, static_cast<double>(TimerReadTicks()) / static_cast<double>(TimerFrequency()), 0.01);
}

TEST(SystemCriticalSection, IsReentrant) {
    compat::CriticalSection& section = SystemCriticalSection();
    EXPECT_EQ(&section, &SystemCriticalSection());
    section.Enter();
    EXPECT_TRUE(section.TryEnter());
    section.Leave();
    section.Leave();
}

}  // namespace
