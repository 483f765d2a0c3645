// Audio conditions and streams: the kinds read from their choices, what each event completes, the
// priorities of a source's table, triggers gating audio parts, the fade times read, the start seek and
// the restart rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/audio/music/music_fixture.h"

namespace zorva::test {
namespace {

class MusicConditionTest : public MusicTest {
  protected:
    // A condition read from its children, armed on nothing (armed flag as given) with the listener.
    CAudioStreamCondition& Condition(const std::string& children, bool armed = true,
                                     CAudioContainerStream* watched = nullptr) {
        conditions_.push_back(std::make_unique<CAudioStreamCondition>());
        CAudioStreamCondition& c = *conditions_.back();
        c.Read(nullptr,
               Item(R"({"name": "Condition", "type": "AudioLinkCondition", "children": [)" + children + "]}")
                   .GetChildByName("Condition"));
        c.Arm(nullptr, &listener, watched);
        c.armed = armed;
        return c;
    }
    void TearDown() override {
        for (auto& c : conditions_)
            c->Disarm();
        MusicTest::TearDown();
    }
    CountingListener listener;
    std::vector<std::unique_ptr<CAudioStreamCondition>> conditions_;
    std::vector<uint8_t> tone = MusicTone(440.0, 0.25);
};

TEST_F(MusicConditionTest, EachOptionGivesItsKindAndParameters) {
    struct Case {
        const char* option;
        std::string children;
        int32_t kind, markerIndex, loopCount;
    };
    const Case cases[] = {
        {"S_AudioConditionNoCondition", "", kAudioConditionNone, -1, -1},
        {"S_AudioConditionOnStart", "", kAudioConditionOnStart, -1, -1},
        {"S_AudioConditionOnEnd", "", kAudioConditionOnEnd, -1, -1},
        {"S_AudioConditionOnLoop", "", kAudioConditionOnLoop, -1, -1},
        {"S_AudioConditionOnLoopCount", R"({"name": "Count", "type": "SINT32", "value": 3})",
         kAudioConditionOnLoopCount, -1, 3},
        {"S_AudioConditionOnLoopCount", R"({"name": "Other", "type": "SINT32", "value": 3})",
         kAudioConditionOnLoopCount, -1, 1},
        {"S_AudioConditionOnSpecificMarker", R"({"name": "MarkerIndex", "type": "SINT32", "value": 2})",
         kAudioConditionOnSpecificMarker, 1, -1},
        {"S_AudioConditionOnSpecificMarker", R"({"name": "Other", "type": "SINT32", "value": 2})",
         kAudioConditionOnSpecificMarker, -1, -1},
        {"S_AudioConditionOnAllMarkers", "", kAudioConditionOnAllMarkers, -1, -1},
        {"S_AudioConditionOnSomethingElse", R"({"name": "Count", "type": "SINT32", "value": 3})",
         kAudioConditionNone, -1, -1},
    };
    for (const Case& c : cases) {
        CAudioStreamCondition& condition = Condition(AudioConditionJson(c.option, c.children));
        EXPECT_EQ(condition.kind, c.kind) << c.option;
        EXPECT_EQ(condition.markerIndex, c.markerIndex) << c.option;
        EXPECT_EQ(condition.loopCount, c.loopCount) << c.option;
    }
    // No "AudioCondition" at all: no audio part.
    EXPECT_EQ(Condition(FadeJson(0.5f)).kind, kAudioConditionNone);
}

TEST_F(MusicConditionTest, TheFadeIsZeroForNoneAndOneSecondWithoutAFadeTime) {
    auto fade = [](const char* option, const std::string& children) {
        return std::string(
                   R"({"name": "AudioFade", "type": "AudioFadeChoice", "children": [{"name": "then", "type": "VIRTUAL", "value": {"name": "", "type": ")") +
               option + R"(", "children": [)" + children + "]}}]}";
    };
    EXPECT_FLOAT_EQ(Condition(fade("S_AudioFadeChoiseNone", "")).fadeTime, 0.0f);
    EXPECT_FLOAT_EQ(
        Condition(fade("S_AudioFadeChoiseNone", R"({"name": "FadeTime", "type": "FLOAT", "value": 3.0})"))
            .fadeTime,
        0.0f);
    EXPECT_FLOAT_EQ(Condition(fade("S_AudioFadeChoiseFadeTime", "")).fadeTime, 1.0f);
    EXPECT_FLOAT_EQ(Condition(fade("S_AudioFadeChoiseFadeTime",
                                   R"({"name": "FadeTime", "type": "FLOAT", "value": 0.25})"))
                        .fadeTime,
                    0.25f);
    EXPECT_FLOAT_EQ(Condition(AudioConditionJson("S_AudioConditionOnEnd")).fadeTime, 1.0f);
}

TEST_F(MusicConditionTest, ALoopCountOfTwoFiresOnTheSecondLoopOnlyAndMarkerOneOnIndexZero) {
    CAudioStreamCondition& loops = Condition(AudioConditionJson(
        "S_AudioConditionOnLoopCount", R"({"name": "Count", "type": "SINT32", "value": 2})"));
    EXPECT_FALSE(loops.OnLoop(nullptr));
    EXPECT_TRUE(loops.OnLoop(nullptr));
    EXPECT_FALSE(loops.OnLoop(nullptr));
    EXPECT_FALSE(loops.OnEnd(nullptr));
    ASSERT_EQ(listener.fired, (std::vector<CAudioStreamCondition*>{&loops}));
    EXPECT_EQ(loops.loopsSeen, 3);
    listener.fired.clear();
    CAudioStreamCondition& marker = Condition(AudioConditionJson(
        "S_AudioConditionOnSpecificMarker", R"({"name": "MarkerIndex", "type": "SINT32", "value": 1})"));
    CAudioStreamCondition& any = Condition(AudioConditionJson("S_AudioConditionOnAllMarkers"), false);
    EXPECT_FALSE(marker.OnMarker(nullptr, 1));
    EXPECT_TRUE(marker.OnMarker(nullptr, 0));
    EXPECT_FALSE(any.OnMarker(nullptr, 1)) << "unarmed: it fires but does not consume";
    EXPECT_EQ(listener.fired, (std::vector<CAudioStreamCondition*>{&marker, &any}));
}

// A real source with two cue points: marker 1 of the data is the source's marker 0.
TEST_F(MusicConditionTest, AMarkerConditionFiresOnTheSourcesFirstCue) {
    const std::vector<uint8_t> cued = MusicTone(440.0, 0.25, {2048, 6144});
    CAudioStreamContainer& c = Container("Cued", StreamJson("MasterStream", 1, FadeJson(0.0f)), {&cued});
    CAudioMusicSource* source = c.streams[0].source;
    ASSERT_NE(source, nullptr);
    CAudioStreamCondition& first =
        Condition(AudioConditionJson("S_AudioConditionOnSpecificMarker",
                                     R"({"name": "MarkerIndex", "type": "SINT32", "value": 1})"),
                  true, &c.streams[0]);
    CAudioStreamCondition& all =
        Condition(AudioConditionJson("S_AudioConditionOnAllMarkers"), false, &c.streams[0]);
    EXPECT_EQ(source->ConditionCount(), 2);
    c.Play(0.0f, true);
    for (int i = 0; i < 14; ++i)
        Frame();
    // Index 0: the specific condition takes it; index 1 reaches the other one only.
    EXPECT_EQ(listener.fired, (std::vector<CAudioStreamCondition*>{&first, &all}));
}

// Priority 1 (a trigger of kind 4) comes first and takes the end; the priority-0 condition never sees it.
TEST_F(MusicConditionTest, APriorityOneConditionThatTakesAnEndHidesItFromPriorityZero) {
    CAudioStreamContainer& c = Container("C", StreamJson("MasterStream", 0), {&tone});
    CAudioStreamCondition& low = Condition(AudioConditionJson("S_AudioConditionOnEnd"), true, &c.streams[0]);
    CAudioStreamCondition& high = Condition(
        AudioConditionJson("S_AudioConditionOnEnd", "", MessageTriggerJson(9)), true, &c.streams[0]);
    EXPECT_EQ(low.priority, 0);
    EXPECT_EQ(high.priority, 1);
    high.scenarioMet = true;
    CAudioMusicSource& source = *c.streams[0].source;
    EXPECT_TRUE(source.Dispatch(kMusicEventEnded, 0));
    EXPECT_EQ(listener.fired, (std::vector<CAudioStreamCondition*>{&high}));
    // Without its trigger met the high one passes the end on.
    high.scenarioMet = false;
    EXPECT_TRUE(source.Dispatch(kMusicEventEnded, 0));
    EXPECT_EQ(listener.fired, (std::vector<CAudioStreamCondition*>{&high, &low}));
    // A stop is never taken.
    EXPECT_FALSE(source.Dispatch(kMusicEventStopped, 0));
    EXPECT_EQ(listener.fired.size(), 2u);
}

TEST_F(MusicConditionTest, ATriggerAndAnEndPartIgnoreEndsUntilTheTriggerFired) {
    CAudioStreamCondition& gated =
        Condition(AudioConditionJson("S_AudioConditionOnEnd", "", MessageTriggerJson(7)));
    EXPECT_FALSE(gated.OnEnd(nullptr));
    gated.trigger.SendTriggerMessage(6);
    gated.UpdateTrigger();
    EXPECT_FALSE(gated.OnEnd(nullptr));
    EXPECT_TRUE(listener.fired.empty()) << "a trigger with an audio part does not fire alone";
    gated.trigger.SendTriggerMessage(7);
    gated.UpdateTrigger();
    EXPECT_TRUE(listener.fired.empty());
    EXPECT_TRUE(gated.OnEnd(nullptr));
    EXPECT_TRUE(gated.OnEnd(nullptr)) << "every end from then on";
    EXPECT_EQ(listener.fired.size(), 2u);
    gated.Rearm();
    EXPECT_FALSE(gated.OnEnd(nullptr));
    EXPECT_EQ(listener.fired.size(), 2u);
    // A trigger without an audio part fires by itself, on each update it reports fired.
    CAudioStreamCondition& alone = Condition(MessageTriggerJson(8));
    alone.trigger.SendTriggerMessage(8);
    alone.UpdateTrigger();
    alone.UpdateTrigger();
    EXPECT_EQ(listener.fired.size(), 3u);
    EXPECT_EQ(listener.fired.back(), &alone);
}

TEST_F(MusicConditionTest, ASeventeenthConditionOnOneSourceIsNotRegistered) {
    CAudioStreamContainer& c = Container("C", StreamJson("MasterStream", 0), {&tone});
    AudioLogCapture log;
    std::vector<CAudioStreamCondition*> made;
    for (int i = 0; i < 17; ++i)
        made.push_back(&Condition(AudioConditionJson("S_AudioConditionOnEnd"), false, &c.streams[0]));
    CAudioMusicSource& source = *c.streams[0].source;
    EXPECT_EQ(source.ConditionCount(), 16);
    EXPECT_EQ(made[16]->registeredOn, nullptr);
    EXPECT_TRUE(log.Contains("its stream's source has 16 conditions already"));
    source.Dispatch(kMusicEventEnded, 0);
    EXPECT_EQ(listener.fired.size(), 16u);
    EXPECT_EQ(std::count(listener.fired.begin(), listener.fired.end(), made[16]), 0);
    // Removing one moves the later ones down.
    source.RemoveCondition(made[3]);
    EXPECT_EQ(source.ConditionCount(), 15);
    EXPECT_EQ(source.Condition(3), made[4]);
    source.RemoveCondition(made[16]);
    EXPECT_EQ(source.ConditionCount(), 15);
}

// 2.5 s at 48000 frames a second: frame 120000, or the last frame of a shorter sound.
TEST_F(MusicConditionTest, AStartTimeSeeksToItsFrameOrTheLast) {
    const std::vector<uint8_t> three = MusicTone(440.0, 3.0);
    CAudioStreamContainer& longer =
        Container("Long", StreamJson("MasterStream", 0, FadeJson(0.0f)), {&three});
    CAudioStreamContainer& shorter =
        Container("Short", StreamJson("MasterStream", 0, FadeJson(0.0f)), {&tone});
    const float times[] = {2.5f};
    longer.Play(0.0f, true, times, 1);
    shorter.Play(0.0f, true, times, 1);
    EXPECT_EQ(longer.streams[0].source->Pipe().pendingSeek, 120000);
    EXPECT_EQ(shorter.streams[0].source->Pipe().pendingSeek, 11999);
    // Without times, or beyond their count, from the start.
    longer.Stop(0.0f);
    Frame();
    longer.Play(0.0f, true, times, 0);
    EXPECT_EQ(longer.streams[0].source->Pipe().pendingSeek, 0);
}

TEST_F(MusicConditionTest, APlayingStreamRestartsOnlyWhenForced) {
    const std::vector<uint8_t> three = MusicTone(440.0, 3.0);
    CAudioStreamContainer& c = Container("C", StreamJson("MasterStream", 0, FadeJson(0.0f)), {&three});
    c.Play(0.0f, true);
    for (int i = 0; i < 5; ++i)
        Frame();
    const int32_t reached = c.streams[0].source->Pipe().position;
    ASSERT_GT(reached, 4000);
    c.streams[0].Start(false, 0.0f);
    Frame();
    EXPECT_GT(c.streams[0].source->Pipe().position, reached);
    c.streams[0].Start(true, 0.0f);
    Frame();
    EXPECT_LT(c.streams[0].source->Pipe().position, reached);
}

// A start condition with an audio part waits for its event: a second stream that starts when the master
// stream loops.
TEST_F(MusicConditionTest, AStreamWithAnAudioStartWaitsForItsEvent) {
    const std::vector<uint8_t> other = MusicTone(660.0, 0.25);
    CAudioStreamContainer& c = Container(
        "C",
        StreamJson("MasterStream", 0, FadeJson(0.0f)) +
            R"(, {"name": "StreamsList", "type": "AudioStreamItem", "array": true, "values": [{"children": [{"name": "PlayCount", "type": "SINT32", "value": 1}, {"name": "StartCondition", "type": "AudioLoopCondition", "children": [)" +
            AudioConditionJson("S_AudioConditionOnLoop") + ", " + FadeJson(0.0f) + "]}]}]}",
        {&tone, &other});
    ASSERT_EQ(c.streamCount, 2);
    c.Play(0.0f, true);
    EXPECT_TRUE(c.streams[0].playing);
    EXPECT_FALSE(c.streams[1].playing);
    for (int i = 0; i < 13; ++i)
        Frame();
    EXPECT_TRUE(c.streams[1].playing);
    EXPECT_EQ(c.streams[1].source->Pipe().State(), oxAudioPipeEntry::kPlaying);
}

}  // namespace
}  // namespace zorva::test

namespace zorva::test {
namespace {

// Each play starts the start conditions afresh: a stream that waits for the master stream's second loop
// waits for two loops again after its container played once.
TEST_F(MusicConditionTest, EachPlayRearmsTheStartConditions) {
    const std::vector<uint8_t> other = MusicTone(660.0, 0.25);
    const std::string count = R"({"name": "Count", "type": "SINT32", "value": 2})";
    CAudioStreamContainer& c = Container(
        "C",
        StreamJson("MasterStream", 0, FadeJson(0.0f)) +
            R"(, {"name": "StreamsList", "type": "AudioStreamItem", "array": true, "values": [{"children": [{"name": "PlayCount", "type": "SINT32", "value": 0}, {"name": "StartCondition", "type": "AudioLoopCondition", "children": [)" +
            AudioConditionJson("S_AudioConditionOnLoopCount", count) + ", " + FadeJson(0.0f) + "]}]}]}",
        {&tone, &other});
    for (int play = 0; play < 2; ++play) {
        c.Play(0.0f, true);
        // 0.25 s is 11.7 blocks: the first loop in block 12, the second in block 24.
        for (int i = 0; i < 13; ++i)
            Frame();
        EXPECT_FALSE(c.streams[1].playing) << play;
        for (int i = 0; i < 12; ++i)
            Frame();
        EXPECT_TRUE(c.streams[1].playing) << play;
        EXPECT_EQ(c.streams[1].startCondition.loopsSeen, 2) << play;
        c.Stop(0.0f);
        Frame();
    }
}

// A condition that names an entity in a container no player owns has nobody to carry its message: it is
// logged, and the listener still hears of it.
TEST_F(MusicConditionTest, AMessageWithoutAPlayerIsLoggedAndTheListenerStillHears) {
    CAudioStreamContainer& c = Container("C", StreamJson("MasterStream", 0), {&tone});
    CAudioStreamCondition& condition =
        Condition(AudioConditionJson("S_AudioConditionOnEnd"), true, &c.streams[0]);
    MessageReceiver receiver;
    condition.entity = &receiver;
    condition.name = "Lonely";
    AudioLogCapture log;
    EXPECT_TRUE(condition.OnEnd(nullptr));
    EXPECT_TRUE(log.Contains("Music: condition Lonely has no player entity to carry its message"));
    EXPECT_EQ(listener.fired.size(), 1u);
}

}  // namespace
}  // namespace zorva::test
