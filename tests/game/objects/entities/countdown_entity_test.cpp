/*
 * Drives a countdown entity frame by frame and checks the HUD text, clip labels, element count and
 * end message that result. The fixture puts a fake movie in the global chrono slot and a hero
 * query behind a setter, and its destructor takes both out again. A test calls Start, then Step,
 * which sets the frame time and runs Manage once. The movie and clip record what the countdown
 * writes to them, while the probe subclass counts the end messages it receives.
 */
#include "game/objects/entities/countdown_entity.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/objects/messages/entity_messages.h"
#include "game/ui/hud.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

// Labels are kept in call order, so a test can tell the "in" animation from the later "out" and
// notice a repeated one.
struct FakeClip : CHudClip {
    void GotoLabel(const char* label, bool play) override {
        labels.emplace_back(label);
        playing = play;
    }
    uint32_t Flags() const override { return flags; }
    void SetFlags(uint32_t value) override { flags = value; }
    uint32_t flags = 0;
    std::vector<std::string> labels;
    bool playing = false;
};

struct FakeMovie : CHudMovie {
    bool IsLoaded() const override { return loaded; }
    // Only the exact path "/chrono" finds a clip; another path gives null.
    CHudClip* FindTarget(const char* path) override {
        return std::string(path) == "/chrono" ? &chrono : nullptr;
    }
    void SetVariableString(const char* path, const char* text) override { variables[path] = text; }
    bool loaded = true;
    FakeClip chrono;
    std::map<std::string, std::string> variables;
};

// The countdown sends the end message to itself, so overriding the handler in a subclass is enough
// to count it and note its sender.
struct ProbeCountdown : CCountdownEntity {
    int32_t OnMsgCountdownEnd(CEntity* sender, CMsgCountdownEnd&) override {
        ++ends;
        lastSender = sender;
        return 1;
    }
    int ends = 0;
    CEntity* lastSender = nullptr;
};

// It sits outside the fixture because the query lambda captures nothing and so can read only
// static data.
bool s_heroForbids = false;

class CountdownTest : public zorva::test::ObjectModelTest {
  protected:
    CountdownTest() {
        countdown.classDesc = &CCountdownEntity::s_ClassDesc;
        g_ChronoHudMovie = &movie;
        SetCountdownHeroQuery([] { return s_heroForbids; });
        // The element count is global and survives a test. Expiry, for one, leaves it at 1, so it
        // is drained to 0 here.
        while (HudElementCount())
            LowerHudElementCount();
    }
    ~CountdownTest() override {
        g_ChronoHudMovie = nullptr;
        g_HudHiding = {};
        SetCountdownHeroQuery(nullptr);
        s_heroForbids = false;
    }
    void Step(float dt) {
        // Manage takes no time argument, so the step has to be in frameTime before the call.
        frameTime = dt;
        countdown.Manage();
    }

    FakeMovie movie;
    ProbeCountdown countdown;
};

TEST_F(CountdownTest, ShowsMinutesAndSecondsRoundedUp) {
    countdown.Start(61.5f);
    EXPECT_EQ(HudElementCount(), 1);
    Step(0.5f);
    // 61.5 rounds up to 62, shown as 1 minute and 2 seconds. The text matches the time before the
    // step, while GetRemainingTime gives the 61 left after it.
    EXPECT_EQ(movie.variables["/:chrono_min"], "01'");
    EXPECT_EQ(movie.variables["/:chrono_sec"], "02\"");
    EXPECT_EQ(movie.chrono.labels, (std::vector<std::string>{"in"}));
    EXPECT_TRUE(movie.chrono.flags & CHudClip::kVisible);
    EXPECT_EQ(countdown.GetRemainingTime(), 61);
}

TEST_F(CountdownTest, ExpirySendsTheEndOnceAfterShowingTheLastValue) {
    countdown.Start(0.2f);
    // The step overshoots the 0.2 seconds left. The text still shows that 0.2 rounded up to 1, not
    // zero.
    Step(0.5f);
    EXPECT_EQ(movie.variables["/:chrono_min"], "00'");
    EXPECT_EQ(movie.variables["/:chrono_sec"], "01\"");
    EXPECT_EQ(countdown.ends, 1);
    EXPECT_EQ(countdown.lastSender, &countdown);
    EXPECT_EQ(movie.chrono.labels, (std::vector<std::string>{"in", "out"}));
    EXPECT_FALSE(countdown.running);
    EXPECT_EQ(countdown.display, nullptr);
    EXPECT_EQ(HudElementCount(), 1);  // expiry does not lower the count
    // The countdown has stopped itself, so a further frame must not send the end again.
    Step(0.5f);
    EXPECT_EQ(countdown.ends, 1);
}

TEST_F(CountdownTest, RunsAndEndsWithoutAMovie) {
    g_ChronoHudMovie = nullptr;
    countdown.Start(1.0f);
    // Without a movie no HUD element is counted, yet time still runs: 1.0 - 0.6 leaves 0.4, and
    // the next 0.6 ends it.
    EXPECT_EQ(HudElementCount(), 0);
    Step(0.6f);
    EXPECT_EQ(countdown.ends, 0);
    Step(0.6f);
    EXPECT_EQ(countdown.ends, 1);
    Step(0.6f);
    EXPECT_EQ(countdown.ends, 1);
}

TEST_F(CountdownTest, SecondStartIsIgnored) {
    countdown.Start(10.0f);
    countdown.Start(3.0f);
    EXPECT_EQ(countdown.remaining, 10.0f);
    EXPECT_EQ(HudElementCount(), 1);
}

TEST_F(CountdownTest, CancelHidesWithoutSending) {
    // Cancelling while idle must not lower the element count either, since no Start has raised it.
    countdown.Cancel();  // idle: nothing changes
    EXPECT_EQ(HudElementCount(), 0);
    countdown.Start(5.0f);
    Step(0.1f);
    countdown.Cancel();
    EXPECT_EQ(countdown.ends, 0);
    EXPECT_FALSE(countdown.running);
    EXPECT_EQ(countdown.display, nullptr);
    EXPECT_EQ(movie.chrono.labels.back(), "out");
    // Unlike expiry, Cancel lowers the count that Start raised.
    EXPECT_EQ(HudElementCount(), 0);
    // Ten seconds would run out the original five if the countdown were still live.
    Step(10.0f);
    EXPECT_EQ(countdown.ends, 0);
}

TEST_F(CountdownTest, HiddenHudHidesTheClip) {
    countdown.Start(5.0f);
    g_HudHiding.suppressed = 1;
    // Visibility is worked out again in Manage, so a change in HUD hiding shows only after the
    // next step.
    Step(0.1f);
    EXPECT_FALSE(movie.chrono.flags & CHudClip::kVisible);
    g_HudHiding = {};
    Step(0.1f);
    EXPECT_TRUE(movie.chrono.flags & CHudClip::kVisible);
}

TEST_F(CountdownTest, HeroStateCancelsTheCountdown) {
    countdown.Start(5.0f);
    s_heroForbids = true;
    // The hero query is consulted during Manage. A forbidding answer acts like Cancel: the count
    // drops and no end is sent.
    Step(0.1f);
    EXPECT_FALSE(countdown.running);
    EXPECT_EQ(HudElementCount(), 0);
    EXPECT_EQ(countdown.ends, 0);
}

TEST_F(CountdownTest, RemainingTimeIsZeroUntilTheClockMoves) {
    countdown.Start(3.0f);
    // Start sets the time, but this getter reports it only after a Manage call. Then 3.0 - 0.5 =
    // 2.5 rounds up to 3.
    EXPECT_EQ(countdown.GetRemainingTime(), 0);
    Step(0.5f);
    EXPECT_EQ(countdown.GetRemainingTime(), 3);
}

TEST_F(CountdownTest, ResetStopsWithoutTouchingTheDisplay) {
    countdown.Start(5.0f);
    countdown.Reset();
    EXPECT_FALSE(countdown.running);
    EXPECT_EQ(countdown.remaining, 0.0f);
    // Cancel clears the display pointer, whereas Reset keeps it along with the duration and zeroes
    // only the running state and the remaining time.
    EXPECT_EQ(countdown.display, &movie);
    EXPECT_EQ(countdown.duration, 5.0f);
}

}  // namespace
