// The scenario music's graph on the capture device, mixed block by block: containers played by their
// entity, moved on by their links' conditions as the master streams end, loop and reach markers, virtual
// containers' jumps, and the registry's limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/audio/music/music_fixture.h"

namespace zorva::test {
namespace {

std::string LinksOut(int n) {
    std::string values;
    for (int i = 0; i < n; ++i)
        values +=
            std::string(i ? ", " : "") + R"({"children": [{"name": "Link", "type": "UINT64", "value": 0}]})";
    return R"({"name": "LinksOut", "type": "L", "array": true, "values": [)" + values +
           R"(], "fields": [{"name": "Link", "type": "UINT64", "value": 0}]})";
}

const std::string kOnEnd = AudioConditionJson("S_AudioConditionOnEnd");

class MusicGraphTest : public MusicTest {
  protected:
    std::vector<uint8_t> toneA = MusicTone(440.0, 0.25);
    std::vector<uint8_t> toneB = MusicTone(660.0, 0.25);
};

// E (tone A once) -> link (on E's end, fade 2 s) -> B (tone B looping, its own start fade 0.5 s).
TEST_F(MusicGraphTest, AnEndingEntryFadesOutOverTheLinksFadeAndTheNextContainerStartsWithItsOwn) {
    CAudioStreamContainer& e =
        Container("E", StreamJson("MasterStream", 1, FadeJson(0.0f)) + ", " + LinksOut(1), {&toneA});
    CAudioStreamContainer& b = Container("B", StreamJson("MasterStream", 0, FadeJson(0.5f)), {&toneB});
    CAudioStreamContainerLink& moving = Link(e, &b, kOnEnd + ", " + FadeJson(2.0f));
    ASSERT_EQ(moving.condition.kind, kAudioConditionOnEnd);
    ASSERT_EQ(e.streams[0].source->ConditionCount(), 1);
    EXPECT_FLOAT_EQ(moving.condition.fadeTime, 2.0f);
    CMARPlayerEntity player;
    player.name = "Player";
    player.entry = &e;
    player.CollectContainers();
    ASSERT_EQ(player.containers, (std::vector<CAudioStreamContainer*>{&e, &b}));
    EXPECT_EQ(e.owner, &player);
    EXPECT_EQ(b.owner, &player);
    // B loops for ever, E plays once.
    EXPECT_EQ(b.streams[0].source->Pipe().loopCount.load(), -1);
    EXPECT_EQ(e.streams[0].source->Pipe().loopCount.load(), 0);

    player.Manage();
    EXPECT_EQ(e.state, CAudioStreamContainer::kPlaying);
    EXPECT_EQ(player.current, &e);
    ASSERT_EQ(e.streams[0].source->Pipe().State(), oxAudioPipeEntry::kPlaying);
    // 0.25 s is 11.7 blocks: the end comes in block 12, and the frame after that block moves the music.
    int frames = 0;
    while (e.state == CAudioStreamContainer::kPlaying && frames < 40) {
        EXPECT_GT(Frame(), 7000) << frames;
        ++frames;
    }
    EXPECT_EQ(frames, 12);
    EXPECT_EQ(e.state, CAudioStreamContainer::kLeft);
    EXPECT_EQ(b.state, CAudioStreamContainer::kPlayingFaded);
    EXPECT_EQ(player.current, &b);
    // B's stream started in that same frame, fading in over its own 0.5 s.
    const oxAudioSourceBase& bSource = b.streams[0].source->Pipe();
    EXPECT_EQ(bSource.State(), oxAudioPipeEntry::kPlaying);
    EXPECT_EQ(bSource.fade.state, oxAudioFade::kIn);
    EXPECT_FLOAT_EQ(bSource.fade.duration, 0.5f);
    EXPECT_TRUE(b.streams[0].playing);
    EXPECT_FALSE(e.streams[0].playing);
    // B keeps looping: after 2 s of blocks it still plays, at its full level.
    int peak = 0;
    for (int i = 0; i < 94; ++i)
        peak = Frame();
    EXPECT_EQ(b.streams[0].source->Pipe().State(), oxAudioPipeEntry::kPlaying);
    EXPECT_GT(peak, 7900);
    EXPECT_LE(peak, 8001);
}

// The link's fade-out of 2 s applies to the leaving container's playing streams; the state-3 container's
// links stay silent.
TEST_F(MusicGraphTest, ALeftContainerFadesItsStreamsAndItsLinksNoLongerFire) {
    CAudioStreamContainer& e =
        Container("E", StreamJson("MasterStream", 0, FadeJson(0.0f)) + ", " + LinksOut(1), {&toneA});
    CAudioStreamContainer& b = Container("B", StreamJson("MasterStream", 0, FadeJson(0.0f)), {&toneB});
    CAudioStreamContainerLink& link = Link(e, &b, MessageTriggerJson(3) + ", " + FadeJson(2.0f));
    e.Play(0.0f, true);
    Frame();
    g_MAR_Manager.SendTriggerMessage(3);
    Frame();
    EXPECT_EQ(e.state, CAudioStreamContainer::kLeft);
    EXPECT_EQ(b.state, CAudioStreamContainer::kPlayingFaded);
    const oxAudioSourceBase& leaving = e.streams[0].source->Pipe();
    EXPECT_EQ(leaving.fade.state, oxAudioFade::kOut);
    EXPECT_FLOAT_EQ(leaving.fade.duration, 2.0f);
    // A trigger number no longer reaches the left container's link: B is not played again.
    b.Stop(0.0f);
    g_MAR_Manager.SendTriggerMessage(3);
    Frame();
    EXPECT_EQ(b.state, CAudioStreamContainer::kStopped);
    EXPECT_FALSE(link.condition.trigger.Fired());
}

TEST_F(MusicGraphTest, AVirtualContainerPlaysItsJumpTargetAndAnUnknownNameStopsTheSourceOnly) {
    const std::string jump = [](const char* target) {
        return std::string(
                   R"({"name": "IsVirtual", "type": "V", "children": [{"name": "then", "type": "VIRTUAL", "value": {"name": "", "type": "S_VirtualContainerChoiseVirtual", "children": [{"name": "StreamContainerToJumpName", "type": "STRING", "value": ")") +
               target + R"("}]}}]})";
    }("Target");
    CAudioStreamContainer& e =
        Container("E", StreamJson("MasterStream", 1, FadeJson(0.0f)) + ", " + LinksOut(1), {&toneA});
    CAudioStreamContainer& v = Container("V", StreamJson("MasterStream", 0) + ", " + jump, {&toneB});
    CAudioStreamContainer& target =
        Container("Target", StreamJson("MasterStream", 0, FadeJson(0.0f)), {&toneB});
    ASSERT_TRUE(v.IsVirtual());
    EXPECT_STREQ(v.jumpName, "Target");
    EXPECT_FALSE(e.IsVirtual());
    Link(e, &v, kOnEnd + ", " + FadeJson(0.0f));
    e.Play(0.0f, true);
    for (int i = 0; i < 14; ++i)
        Frame();
    EXPECT_EQ(e.state, CAudioStreamContainer::kStopped);
    EXPECT_EQ(v.state, CAudioStreamContainer::kStopped);
    EXPECT_EQ(target.state, CAudioStreamContainer::kPlaying);
    EXPECT_EQ(target.streams[0].source->Pipe().State(), oxAudioPipeEntry::kPlaying);

    // A jump to a name no container has: E stops, nothing plays.
    target.Stop(0.0f);
    CAudioStreamContainer& unknown = Container(
        "U",
        StreamJson("MasterStream", 0) + ", " + std::string(jump).replace(jump.find("Target"), 6, "Nobody"),
        {&toneB});
    e.links[0].link->next = &unknown;
    e.Play(0.0f, true);
    for (int i = 0; i < 14; ++i)
        Frame();
    EXPECT_EQ(e.state, CAudioStreamContainer::kStopped);
    for (CAudioStreamContainer* c : {&v, &target, &unknown})
        EXPECT_EQ(c->state, CAudioStreamContainer::kStopped) << c->name;
}

// Entry -> B, C; B -> entry: depth first, each container once.
TEST_F(MusicGraphTest, TheEntityCollectsTheGraphDepthFirstAndOwnsIt) {
    CAudioStreamContainer& entry =
        Container("Entry", StreamJson("MasterStream", 0) + ", " + LinksOut(2), {&toneA});
    CAudioStreamContainer& b = Container("B", StreamJson("MasterStream", 0) + ", " + LinksOut(1), {&toneA});
    CAudioStreamContainer& c = Container("C", StreamJson("MasterStream", 0), {&toneA});
    Link(entry, &b, kOnEnd, 0);
    Link(entry, &c, kOnEnd, 1);
    Link(b, &entry, kOnEnd, 0);
    CMARPlayerEntity player;
    player.entry = &entry;
    player.CollectContainers();
    EXPECT_EQ(player.containers, (std::vector<CAudioStreamContainer*>{&entry, &b, &c}));
    for (CAudioStreamContainer* held : player.containers)
        EXPECT_EQ(held->owner, &player);
    // An unresolved link is skipped.
    entry.links[0].link = nullptr;
    player.CollectContainers();
    EXPECT_EQ(player.containers, (std::vector<CAudioStreamContainer*>{&entry, &c}));
}

TEST_F(MusicGraphTest, The1025thContainerIsNotRegisteredNorFoundByName) {
    const int32_t before = g_MAR_Manager.ContainerCount();
    std::vector<std::unique_ptr<CAudioStreamContainer>> many;
    for (int32_t i = before; i < CMARManager::kCapacity; ++i) {
        many.push_back(std::make_unique<CAudioStreamContainer>());
        many.back()->Read(nullptr, Item(R"({"name": "__Name", "type": "STRING", "value": "Filler"})"));
    }
    EXPECT_EQ(g_MAR_Manager.ContainerCount(), CMARManager::kCapacity);
    AudioLogCapture log;
    CAudioStreamContainer& last = Container("Last", StreamJson("MasterStream", 0), {&toneA});
    EXPECT_EQ(g_MAR_Manager.ContainerCount(), CMARManager::kCapacity);
    EXPECT_EQ(g_MAR_Manager.FindContainer("Last"), nullptr);
    EXPECT_TRUE(log.Contains("the registry holds 1024 containers, Last and later ones are left out"));
    CAudioStreamContainer& later = Container("Later", StreamJson("MasterStream", 0), {&toneA});
    EXPECT_EQ(g_MAR_Manager.FindContainer("Later"), nullptr);
    int lines = 0;
    for (const std::string& line : log.Lines())
        lines += line.find("the registry holds 1024 containers") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1) << "said once";
    (void)later;
    // Once one goes, there is room again; the registry keeps its order.
    g_MAR_Manager.UnregisterContainer(many.front().get());
    EXPECT_TRUE(g_MAR_Manager.RegisterContainer(&last));
    EXPECT_EQ(g_MAR_Manager.FindContainer("Last"), &last);
    EXPECT_EQ(g_MAR_Manager.Container(CMARManager::kCapacity - 1), &last);
    many.clear();
}

// In state 3 a container's streams take trigger numbers, its links not; in state 0 neither.
TEST_F(MusicGraphTest, ALeftContainerTakesTriggerNumbersThroughItsStreamsOnly) {
    CAudioStreamContainer& e =
        Container("E", StreamJson("MasterStream", 0, MessageTriggerJson(5)) + ", " + LinksOut(1), {&toneA});
    CAudioStreamContainer& b = Container("B", StreamJson("MasterStream", 0), {&toneB});
    CAudioStreamContainerLink& link = Link(e, &b, MessageTriggerJson(5));
    auto* streamTrigger =
        static_cast<CTriggerConditionMessage*>(e.streams[0].startCondition.trigger.Object());
    auto* linkTrigger = static_cast<CTriggerConditionMessage*>(link.condition.trigger.Object());
    ASSERT_NE(streamTrigger, nullptr);
    ASSERT_NE(linkTrigger, nullptr);
    e.state = CAudioStreamContainer::kLeft;
    e.SendTriggerMessage(5);
    EXPECT_EQ(streamTrigger->pending, 1);
    EXPECT_EQ(linkTrigger->pending, 0);
    streamTrigger->pending = 0;
    e.state = CAudioStreamContainer::kStopped;
    e.SendTriggerMessage(5);
    EXPECT_EQ(streamTrigger->pending, 0);
    e.state = CAudioStreamContainer::kPlaying;
    e.SendTriggerMessage(6);
    EXPECT_EQ(linkTrigger->pending, 0);
    e.SendTriggerMessage(5);
    EXPECT_EQ(linkTrigger->pending, 1);
    EXPECT_EQ(streamTrigger->pending, 1);
}

// Halting a playing container stops its sources with a one-second fade and leaves state 0.
TEST_F(MusicGraphTest, HaltingAPlayingContainerFadesOutOverASecond) {
    CAudioStreamContainer& e = Container("E", StreamJson("MasterStream", 0, FadeJson(0.0f)), {&toneA});
    e.Play(0.0f, true);
    Frame();
    e.Halt();
    EXPECT_EQ(e.state, CAudioStreamContainer::kStopped);
    EXPECT_EQ(e.streams[0].source->Pipe().fade.state, oxAudioFade::kOut);
    EXPECT_FLOAT_EQ(e.streams[0].source->Pipe().fade.duration, 1.0f);
}

}  // namespace
}  // namespace zorva::test

namespace zorva::test {
namespace {

TEST_F(MusicGraphTest, AChoiceNamesItsOptionByItsThenNode) {
    EXPECT_STREQ(AudioChoiceOption(Node(AudioConditionJson("S_AudioConditionOnEnd"))),
                 "S_AudioConditionOnEnd");
    EXPECT_STREQ(AudioChoiceOption(Node(AudioConditionJson(
                     "S_AudioConditionOnLoopCount", R"({"name": "Count", "type": "SINT32", "value": 2})"))),
                 "S_AudioConditionOnLoopCount");
    EXPECT_STREQ(
        AudioChoiceOption(Node(
            R"({"name": "A", "type": "C", "children": [{"name": "then", "type": "STRING", "value": "S_AudioConditionOnEnd"}]})")),
        "S_AudioConditionOnEnd");
    EXPECT_STREQ(
        AudioChoiceOption(
            Node(R"({"name": "A", "type": "C", "children": [{"name": "x", "type": "SINT32", "value": 1}]})")),
        "Void");
}

}  // namespace
}  // namespace zorva::test

namespace zorva::test {
namespace {

// A container that goes without being disabled leaves the registry; Term lets go of its links; a removal
// from the middle keeps the others' order.
TEST_F(MusicGraphTest, TheRegistryFollowsTheContainersLives) {
    const int32_t before = g_MAR_Manager.ContainerCount();
    auto a = std::make_unique<CAudioStreamContainer>();
    a->Read(nullptr, Item(R"({"name": "__Name", "type": "STRING", "value": "A"})"));
    CAudioStreamContainer& b = Container("B", StreamJson("MasterStream", 0) + ", " + LinksOut(1), {&toneA});
    CAudioStreamContainer& c = Container("C", StreamJson("MasterStream", 0), {&toneA});
    ASSERT_EQ(g_MAR_Manager.ContainerCount(), before + 3);
    EXPECT_EQ(g_MAR_Manager.FindContainer("A"), a.get());
    a.reset();
    EXPECT_EQ(g_MAR_Manager.ContainerCount(), before + 2);
    EXPECT_EQ(g_MAR_Manager.FindContainer("A"), nullptr);
    EXPECT_EQ(g_MAR_Manager.Container(before), &b);
    EXPECT_EQ(g_MAR_Manager.Container(before + 1), &c);
    CAudioStreamContainerLink& link = Link(b, &c, kOnEnd);
    EXPECT_EQ(link.source, &b);
    b.Term();
    EXPECT_EQ(link.source, nullptr);
    EXPECT_EQ(b.links[0].link, nullptr);
    // Disabled, a container is no longer found and its sources let go of their sound.
    c.Disable();
    EXPECT_EQ(g_MAR_Manager.FindContainer("C"), nullptr);
    EXPECT_EQ(c.streams[0].source->Pipe().sound, nullptr);
    EXPECT_FALSE(c.streams[0].source->Listening());
}

// Its runtime cleared, a container's sources are given back: the pipeline frees them on its next block.
TEST_F(MusicGraphTest, ClearingAContainersRuntimeFreesItsSourcesOnTheNextBlock) {
    const size_t before = g_MAR_Manager.Music()->SourceCount();
    CAudioStreamContainer& c = Container("C", StreamJson("MasterStream", 0, FadeJson(0.0f)), {&toneA});
    EXPECT_EQ(g_MAR_Manager.Music()->SourceCount(), before + 1);
    // The source is labelled with its container's name, cut to 31 characters.
    EXPECT_STREQ(c.streams[0].source->label, "C");
    CAudioStreamContainer& named = Container("AContainerWhoseNameIsLongerThanThirtyOneCharacters",
                                             StreamJson("MasterStream", 0), {&toneA});
    EXPECT_STREQ(named.streams[0].source->label, "AContainerWhoseNameIsLongerThan");
    c.Play(0.0f, true);
    Frame();
    c.ClearRuntime();
    EXPECT_EQ(c.streamCount, 0);
    EXPECT_EQ(g_MAR_Manager.FindContainer("C"), nullptr);
    Frame();
    EXPECT_EQ(g_MAR_Manager.Music()->SourceCount(), before + 1);
}

// More streams than the sixteen start times: the ones beyond start at 0 whatever the count says.
TEST_F(MusicGraphTest, StreamsBeyondTheSixteenthStartAtZero) {
    const std::vector<uint8_t> three = MusicTone(440.0, 3.0);
    std::string items;
    for (int i = 0; i < 16; ++i)
        items += std::string(i ? ", " : "") +
                 R"({"children": [{"name": "PlayCount", "type": "SINT32", "value": 0}]})";
    CAudioStreamContainer& c =
        Container("Many",
                  StreamJson("MasterStream", 0, FadeJson(0.0f)) +
                      R"(, {"name": "StreamsList", "type": "AudioStreamItem", "array": true, "values": [)" +
                      items + "]}",
                  {&three});
    ASSERT_EQ(c.streamCount, 17);
    std::vector<float> times(17, 1.0f);
    c.Play(0.0f, true, times.data(), 17);
    EXPECT_EQ(c.streams[15].source->Pipe().pendingSeek, 48000);
    EXPECT_EQ(c.streams[16].source->Pipe().pendingSeek, 0);
}

}  // namespace
}  // namespace zorva::test
