#include "game/core/frame/frame_timer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/core/config/game_config.h"
#include "game/core/startup/log_channels.h"
#include "support/thread_roles.h"

namespace zorva::test {
namespace {

constexpr uint64_t kFrequency = 1000000;  // microseconds

// A counter that moves a little on every read, as a real one does while the timer busy-waits.
class FakeClock : public CTimerClock {
  public:
    uint64_t Ticks() override {
        uint64_t value = now;
        now += perRead;
        return value;
    }
    uint64_t Frequency() override { return kFrequency; }
    float AudioSeconds() override { return audio; }
    void Sleep(uint64_t ticks) override {
        ++sleeps;
        slept += ticks;
        now += ticks;
    }
    bool QuitRequested() override { return quit; }
    bool RealTimeWorkInFlight() override { return now < workDoneAt; }

    void Work(double seconds) { now += static_cast<uint64_t>(seconds * kFrequency); }

    uint64_t now = 1000;
    uint64_t perRead = 1;
    float audio = 0.0f;
    int sleeps = 0;
    uint64_t slept = 0;
    bool quit = false;
    uint64_t workDoneAt = 0;  // real-time threads work for the game until the counter reaches this
};

class WarningSink : public oxLogSink {
  public:
    uint32_t Output(int level, const char*, const char*, int, const char* text) override {
        if (level == kLogWarning) warnings.push_back(text);
        if (level == kLogMessage) messages.push_back(text);
        return 0;
    }
    std::vector<std::string> warnings;
    std::vector<std::string> messages;
};

class FrameTimerTest : public ::testing::Test {
  protected:
    FrameTimerTest() {
        g_GameConfig.Video.MaxFPS = 60.0f;
        g_GameConfig.Video.MinFPS = 20.0f;
        g_GameConfig.Video.DefaultGameSpeed = 1.0f;
        g_GameLogChannel.SetSink(&sink_);
        timer_.Start(true);
    }
    ~FrameTimerTest() override {
        g_GameLogChannel.SetSink(nullptr);
        g_GameConfig = saved_;
    }

    // One frame of the given length of work, then the tick.
    void Frame(double seconds) {
        clock_.Work(seconds);
        timer_.Tick();
    }

    CGameConfig saved_ = g_GameConfig;
    WarningSink sink_;
    FakeClock clock_;
    CFrameTimer timer_{clock_};
};

TEST_F(FrameTimerTest, MaxFpsSpacesFastFramesAndLeavesSlowOnes) {
    clock_.perRead = 100;
    for (int i = 0; i < 5; ++i) {
        Frame(0.005);
        EXPECT_GE(timer_.frameTicks, kFrequency / 60) << i;
        EXPECT_LT(timer_.frameTicks, kFrequency / 60 + 300) << i;
    }
    Frame(0.030);
    EXPECT_GE(timer_.frameTicks, 30000u);
    EXPECT_LT(timer_.frameTicks, 30300u);
    EXPECT_EQ(timer_.frameCount, 6u);
    EXPECT_NEAR(timer_.realTime, 5.0 / 60 + 0.030, 0.001);
}

TEST_F(FrameTimerTest, LongFrameCountsForAtMostOneMinFpsFrameOfGameTime) {
    clock_.audio = 3.0f;
    Frame(2.0);
    EXPECT_NEAR(timer_.realFrameTime, 2.0f, 1e-4);
    EXPECT_NEAR(timer_.realTime, 2.0f, 1e-4);
    EXPECT_FLOAT_EQ(timer_.gameFrameTime, 0.05f);
    EXPECT_FLOAT_EQ(timer_.gameTime, 0.05f);
    EXPECT_FLOAT_EQ(timer_.speedFrameTime, 0.05f);
    EXPECT_FLOAT_EQ(timer_.frameRate, 20.0f);
    EXPECT_EQ(timer_.gameTicks, kFrequency / 20);
    EXPECT_FLOAT_EQ(timer_.audioFrameTime, 3.0f);
    EXPECT_FLOAT_EQ(timer_.audioClock, 3.0f);
}

// A MaxFPS or MinFPS of 0 or below, or a MinFPS below 1 (it divides as an integer), neither waits for
// ever nor divides by zero: no cap, no limit, and a warning.
TEST_F(FrameTimerTest, NonPositiveRatesMeanNoCapAndNoLimitWithAWarning) {
    struct Case {
        float maxFps, minFps;
        int warnings;
    };
    const Case cases[] = {{0.0f, 0.0f, 2}, {-60.0f, -20.0f, 2}, {NAN, 0.5f, 2}, {60.0f, 20.0f, 0}};
    for (const Case& c : cases) {
        g_GameConfig.Video.MaxFPS = c.maxFps;
        g_GameConfig.Video.MinFPS = c.minFps;
        sink_.warnings.clear();
        timer_.Start(true);
        EXPECT_EQ(static_cast<int>(sink_.warnings.size()), c.warnings) << c.maxFps;
        Frame(0.001);
        bool capped = c.warnings == 0;
        EXPECT_EQ(timer_.frameTicks >= kFrequency / 60, capped) << c.maxFps;
        Frame(2.0);
        EXPECT_NEAR(timer_.gameFrameTime, capped ? 0.05f : 2.0f, 1e-4) << c.maxFps;
    }
    g_GameConfig.Video.MaxFPS = 0.0f;
    timer_.Start(true);
    EXPECT_NE(sink_.warnings.back().find("MaxFPS 0 is not positive"), std::string::npos);
}

// A cap below one frame per second would hold a frame for minutes: it is no cap, with a warning.
TEST_F(FrameTimerTest, MaxFpsBelowOneIsNoCap) {
    for (float maxFps : {0.01f, 0.99f}) {
        g_GameConfig.Video.MaxFPS = maxFps;
        sink_.warnings.clear();
        timer_.Start(true);
        ASSERT_EQ(sink_.warnings.size(), 1u) << maxFps;
        EXPECT_NE(sink_.warnings[0].find("is below 1: the frame rate is not capped"), std::string::npos);
        Frame(0.001);
        EXPECT_LT(timer_.frameTicks, kFrequency / 100) << maxFps;
        EXPECT_EQ(clock_.slept, 0u);
    }
    g_GameConfig.Video.MaxFPS = 1.0f;
    sink_.warnings.clear();
    timer_.Start(true);
    EXPECT_TRUE(sink_.warnings.empty());
    Frame(0.001);
    EXPECT_GE(timer_.frameTicks, kFrequency);
}

// The cap sleeps for most of its wait, in short sleeps, and spins only for the last two milliseconds.
TEST_F(FrameTimerTest, CapSleepsForMostOfTheWait) {
    g_GameConfig.Video.MaxFPS = 10.0f;
    timer_.Start(true);
    uint64_t before = clock_.now;
    Frame(0.005);
    EXPECT_GE(timer_.frameTicks, kFrequency / 10);
    EXPECT_LT(timer_.frameTicks, kFrequency / 10 + 10);
    EXPECT_GE(clock_.slept, kFrequency / 10 - 5000 - kFrequency / 500 - 100);
    EXPECT_GE(clock_.sleeps, 10);                                                  // none longer than 10 ms
    EXPECT_LT(clock_.now - before - clock_.slept, 5000 + kFrequency / 500 + 100);  // work and spin
}

// A quit request ends the wait at once: a slow cap never holds up a player who wants to leave.
TEST_F(FrameTimerTest, QuitRequestEndsTheWait) {
    g_GameConfig.Video.MaxFPS = 1.0f;
    timer_.Start(true);
    clock_.quit = true;
    Frame(0.005);
    EXPECT_LT(timer_.frameTicks, 5010u);
    EXPECT_EQ(clock_.slept, 0u);
}

TEST_F(FrameTimerTest, TimeScaleRampsDownAtItsRateAndStopsExactlyOnTheTarget) {
    Frame(0.1);
    timer_.SetTimeScale(0.25f, 1.0f);
    EXPECT_FLOAT_EQ(timer_.scaleRate, 0.75f);
    std::vector<float> scales;
    for (int i = 0; i < 12; ++i) {
        Frame(0.1);
        scales.push_back(timer_.scale);
        if (i == 4) timer_.SetTimeScale(1.0f, 1.0f);  // a move down is under way: ignored
    }
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(scales[i], std::max(1.0f - 0.075f * (i + 1), 0.25f), 1e-4) << i;
    EXPECT_EQ(scales[10], 0.25f);
    EXPECT_EQ(scales[11], 0.25f);
    EXPECT_NEAR(timer_.gameFrameTime, 0.05f * 0.25f, 1e-5);  // a MinFPS frame, scaled

    timer_.ResetTimeScale(0.5f);
    EXPECT_FLOAT_EQ(timer_.scaleRate, 1.5f);
    for (int i = 0; i < 6; ++i)
        Frame(0.1);
    EXPECT_EQ(timer_.scale, 1.0f);

    timer_.SetTimeScale(0.5f, 0.0f);
    EXPECT_EQ(timer_.scale, 0.5f);
    EXPECT_EQ(timer_.scaleRate, 0.0f);
    timer_.ResetTimeScale(-1.0f);
    EXPECT_EQ(timer_.scale, 1.0f);
}

TEST_F(FrameTimerTest, StoppedGameSpeedFreezesGameTimeButNotRealTime) {
    timer_.gameSpeed = 0.5f;
    Frame(0.04);
    float gameTime = timer_.gameTime;
    timer_.StopGameSpeed();
    timer_.StopGameSpeed();  // the speed is saved once
    Frame(0.04);
    EXPECT_EQ(timer_.gameFrameTime, 0.0f);
    EXPECT_EQ(timer_.speedFrameTime, 0.0f);
    EXPECT_EQ(timer_.frameRate, 0.0f);
    EXPECT_EQ(timer_.gameTime, gameTime);
    EXPECT_NEAR(timer_.realTime, 0.08f, 1e-4);
    timer_.RestoreGameSpeed();
    EXPECT_EQ(timer_.gameSpeed, 0.5f);
    Frame(0.04);
    EXPECT_NEAR(timer_.gameFrameTime, 0.02f, 1e-4);
}

// A hold of game time: no game time passes and a scale on its way stands still, then both go on from
// where they were.
TEST_F(FrameTimerTest, FrozenGameTimeStandsStillWithItsScale) {
    Frame(0.04);
    timer_.SetTimeScale(0.5f, 1.0f);
    Frame(0.04);
    const float gameTime = timer_.gameTime;
    const float scale = timer_.scale;
    timer_.FreezeGameTime();
    Frame(0.04);
    Frame(0.04);
    EXPECT_EQ(timer_.gameFrameTime, 0.0f);
    EXPECT_EQ(timer_.gameTime, gameTime);
    EXPECT_EQ(timer_.scale, scale);
    EXPECT_GT(timer_.speedFrameTime, 0.0f) << "the game's speed is not the freeze's";
    timer_.UnfreezeGameTime();
    Frame(0.04);
    EXPECT_GT(timer_.gameFrameTime, 0.0f);
    EXPECT_LT(timer_.scale, scale);
}

TEST_F(FrameTimerTest, RestartKeepsTheTotalsUnlessFullyReset) {
    g_GameConfig.Video.DefaultGameSpeed = 2.0f;
    Frame(0.04);
    timer_.SetTimeScale(0.5f, 0.0f);
    timer_.Start(false);
    EXPECT_EQ(timer_.frameCount, 1u);
    EXPECT_GT(timer_.realTicks, 0u);
    EXPECT_EQ(timer_.gameSpeed, 2.0f);
    EXPECT_EQ(timer_.savedGameSpeed, 2.0f);
    EXPECT_EQ(timer_.scale, 1.0f);
    timer_.Start(true);
    EXPECT_EQ(timer_.frameCount, 0u);
    EXPECT_EQ(timer_.realTicks, 0u);
    EXPECT_EQ(timer_.gameTime, 0.0f);
    clock_.Work(0.25);
    EXPECT_NEAR(timer_.Seconds(), 0.25f, 1e-4);
}

// The stepped clock: whatever a frame's work takes, it counts exactly one frame of MaxFPS, of real, game
// and audio time alike, and the cap never sleeps; the run says so once in its log, as a plain message.
TEST_F(FrameTimerTest, SteppedClockCountsOneMaxFpsFramePerFrameAndNeverWaits) {
    g_GameConfig.Video.MaxFPS = 20.0f;
    g_GameConfig.Debug.EnableSteppedClock = true;
    timer_.Start(true);
    timer_.Start(true);
    ASSERT_TRUE(timer_.Stepped());
    ASSERT_EQ(sink_.messages.size(), 1u);
    EXPECT_NE(sink_.messages[0].find("Stepped clock"), std::string::npos);
    EXPECT_TRUE(sink_.warnings.empty());
    const uint64_t frame = kFrequency / 20;
    const double work[] = {0.001, 0.3, 0.0, 0.049, 0.051};
    uint64_t real = clock_.now;
    for (size_t i = 0; i < std::size(work); ++i) {
        Frame(work[i]);
        EXPECT_EQ(timer_.frameTicks, frame) << i;
        EXPECT_EQ(timer_.gameTicks, frame * (i + 1)) << i;
        EXPECT_FLOAT_EQ(timer_.gameFrameTime, 0.05f) << i;
        EXPECT_FLOAT_EQ(timer_.realFrameTime, 0.05f) << i;
        EXPECT_FLOAT_EQ(timer_.audioFrameTime, 0.05f) << i;
        real += static_cast<uint64_t>(work[i] * kFrequency);
    }
    EXPECT_EQ(clock_.sleeps, 0);
    EXPECT_LT(clock_.now - real, 100u) << "the stepped frames waited";
    EXPECT_FLOAT_EQ(timer_.gameTime, 0.25f);
    EXPECT_EQ(timer_.Seconds(), 0.0f);
    // A cap taken off in play keeps the step the timer started with.
    g_GameConfig.Video.MaxFPS = 0.0f;
    Frame(0.001);
    EXPECT_EQ(timer_.frameTicks, frame);
    g_GameConfig.Video.MaxFPS = 20.0f;
    // Off again, the cap waits as before.
    g_GameConfig.Debug.EnableSteppedClock = false;
    timer_.Start(true);
    EXPECT_FALSE(timer_.Stepped());
    Frame(0.001);
    EXPECT_GE(timer_.frameTicks, frame);
    EXPECT_GT(clock_.sleeps, 0);
}

// While real-time threads work for the game (a bank being read), a stepped frame waits for them as a
// frame at the cap would: until they are done, and never longer than one frame of real time; game time
// still moves by exactly one frame.
TEST_F(FrameTimerTest, SteppedFrameWaitsForRealTimeWorkNoLongerThanTheCap) {
    g_GameConfig.Video.MaxFPS = 20.0f;
    g_GameConfig.Debug.EnableSteppedClock = true;
    timer_.Start(true);
    const uint64_t frame = kFrequency / 20;
    struct Case {
        double work;    // the frame's own work
        double loadAt;  // when, from the frame's start, the real-time work is done
        double waited;  // how long the frame lasts in real time
    } cases[] = {{0.001, 0.02, 0.02}, {0.001, 1.0, 0.05}, {0.03, 0.04, 0.04}, {0.06, 0.1, 0.06}};
    for (const Case& c : cases) {
        const uint64_t start = clock_.now;
        clock_.workDoneAt = start + static_cast<uint64_t>(c.loadAt * kFrequency);
        Frame(c.work);
        EXPECT_NEAR(static_cast<double>(clock_.now - start) / kFrequency, c.waited, 0.0015) << c.loadAt;
        EXPECT_EQ(timer_.frameTicks, frame) << c.loadAt;
        clock_.workDoneAt = 0;
    }
}

// The stepped clock needs a cap to step by: without one it is refused with a warning, for the real clock.
TEST_F(FrameTimerTest, SteppedClockWithoutACapKeepsTheRealClock) {
    g_GameConfig.Video.MaxFPS = 0.0f;
    g_GameConfig.Debug.EnableSteppedClock = true;
    timer_.Start(true);
    EXPECT_FALSE(timer_.Stepped());
    EXPECT_TRUE(sink_.messages.empty());
    ASSERT_EQ(sink_.warnings.size(), 2u);
    EXPECT_NE(sink_.warnings[1].find("EnableSteppedClock needs a MaxFPS of 1 or more"), std::string::npos);
    Frame(0.01);
    EXPECT_NEAR(timer_.realFrameTime, 0.01f, 1e-4);
}

#if ZORVA_ASSERTS
// The game's headers' rules are checked as the engine's are: the frame's tick on another thread aborts.
TEST_F(FrameTimerTest, TickingFromAnotherThreadThanTheMainThreadAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            GiveRoleToAnotherThread(ThreadRole::kMain);
            timer_.Tick();
        },
        "frame_timer\\.cpp:[0-9]+: contract broken: wrong thread: the main thread only");
}
#endif

}  // namespace
}  // namespace zorva::test
