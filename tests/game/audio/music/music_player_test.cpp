// The music player entity: the messages fired conditions hand it, carried to its next update in firing
// order; its "MAR" save of the playing container and stream times, and the restore and chapter start
// state that make it start elsewhere.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "game/core/progress/chunk_stream.h"
#include "game/objects/entities/entity_world.h"
#include "tests/game/audio/music/music_fixture.h"

namespace zorva::test {
namespace {

// Plays containers built from JSON text under a CMARPlayerEntity and steps the player by hand. A
// container reaches the player through its owner pointer: Play makes it the player's current
// container, and conditions fired on its streams post their messages there. Manage, called on the
// main thread, starts the music the first time and sends what waits in the queue. RestoreContext
// and ApplyStartState merely record the container to resume, and the next Manage plays it. A test
// that wants just messages or saves sets started to true, so that Manage does not try to start any
// music.
class MusicPlayerTest : public MusicTest {
  protected:
    // Gives a master stream plus `extra` further items, so Streams(1) makes a container of two
    // streams and Streams(0) one with the master alone. The array names its fields apart from its
    // values, so even an empty list describes its items.
    std::string Streams(int extra) {
        std::string items;
        for (int i = 0; i < extra; ++i)
            items +=
                std::string(i ? ", " : "") +
                R"({"children": [{"name": "PlayCount", "type": "SINT32", "value": 0}, {"name": "Volume", "type": "FLOAT", "value": 0.5}]})";
        return StreamJson("MasterStream", 0, FadeJson(0.0f)) +
               R"(, {"name": "StreamsList", "type": "AudioStreamItem", "array": true, "values": [)" + items +
               R"(], "fields": [{"name": "PlayCount", "type": "SINT32", "value": 0}, {"name": "Volume", "type": "FLOAT", "value": 0.5}]})";
    }
    // Reads a condition from data, arms it on the first stream of c, and then points it straight
    // at `to`. The id 0x10 in the data is checked as read, but delivery goes by the pointer set
    // last.
    CAudioStreamCondition& Watching(CAudioStreamContainer& c, const char* option, const char* text,
                                    CEntity* to) {
        // Held by pointer, so the returned reference and the armed address stay valid when a later
        // call makes the vector grow.
        conditions_.push_back(std::make_unique<CAudioStreamCondition>());
        CAudioStreamCondition& condition = *conditions_.back();
        condition.Read(
            nullptr,
            Item(
                R"({"name": "Condition", "type": "AudioLinkCondition", "children": [)" +
                AudioConditionJson(option) +
                R"(, {"name": "MessageToSend", "type": "Send", "children": [{"name": "Entity", "type": "UINT64", "value": "0x10"}, {"name": "Message", "type": "STRING", "value": ")" +
                text + R"("}]}]})")
                .GetChildByName("Condition"));
        EXPECT_EQ(condition.entityId, 0x10u);
        EXPECT_STREQ(condition.message, text);
        condition.Arm(nullptr, &listener, &c.streams[0]);
        condition.entity = to;
        return condition;
    }
    // Conditions hold on to streams of the fixture's containers and to the listener, so they are
    // disarmed before the base class tears down.
    void TearDown() override {
        for (auto& c : conditions_)
            c->Disarm();
        MusicTest::TearDown();
    }
    CountingListener listener;
    std::vector<std::unique_ptr<CAudioStreamCondition>> conditions_;
    // Three seconds long, so the start times of 0.5 s and 1.25 s used below fall inside the tone.
    std::vector<uint8_t> three = MusicTone(440.0, 3.0);
};

// A tone of 480 frames played twice: its start (on this thread, at play), its loop and its end (both
// reported while mixing) all come before the next frame. The conditions stand in the source's table in the
// reverse order; their messages go out in the order they fired, on the player's next update.
TEST_F(MusicPlayerTest, ThreeConditionsFiredInOneFrameSendThreeMessagesInFiringOrder) {
    // 0.01 s at 48000 Hz is 480 frames; two passes make 960, fewer than the 1024 of one mixer
    // block.
    const std::vector<uint8_t> blip = MusicTone(440.0, 0.01);
    CAudioStreamContainer& c = Container("C", StreamJson("MasterStream", 2, FadeJson(0.0f)), {&blip});
    CMARPlayerEntity player;
    MessageReceiver receiver;
    // Without an owner the fired conditions would have no player to hand their messages to.
    c.owner = &player;
    Watching(c, "S_AudioConditionOnEnd", "third", &receiver);
    Watching(c, "S_AudioConditionOnLoop", "second", &receiver);
    Watching(c, "S_AudioConditionOnStart", "first", &receiver);
    c.Play(0.0f, true);
    // One frame of the game over two blocks of the mixer.
    Block();
    Block();
    EXPECT_TRUE(listener.fired.empty()) << "the events wait for the main thread";
    // The manager's update takes the events the mixer left and fires the conditions. Firing counts
    // on the listener but only queues the messages, so the receiver is still empty afterwards.
    g_MAR_Manager.Update();
    EXPECT_EQ(listener.fired.size(), 3u);
    EXPECT_TRUE(receiver.texts.empty());
    player.started = true;
    player.Manage();
    EXPECT_EQ(receiver.texts, (std::vector<std::string>{"first", "second", "third"}));
    // A second update sends nothing more, which shows that sending empties the queue.
    player.Manage();
    EXPECT_EQ(receiver.texts.size(), 3u);
}

TEST_F(MusicPlayerTest, TheQueueHoldsTenMessagesAndAHandlerMayPostAgain) {
    CMARPlayerEntity player;
    player.name = "Player";
    player.started = true;
    MessageReceiver receiver;
    AudioLogCapture log;
    const std::vector<std::string> texts = {"m0", "m1", "m2", "m3", "m4", "m5",
                                            "m6", "m7", "m8", "m9", "m10"};
    // Eleven posts against room for ten: m0 to m9 are kept and the newest, m10, is the one
    // dropped.
    for (const std::string& text : texts)
        player.PostMessage(&receiver, text.c_str());
    EXPECT_TRUE(log.Contains("Music Player: message \"m10\" dropped, 10 are already waiting"));
    // Without text or target nothing is queued.
    player.PostMessage(&receiver, nullptr);
    player.PostMessage(nullptr, "lost");
    EXPECT_TRUE(log.Contains("Music Player: a message without text is not sent"));
    EXPECT_TRUE(log.Contains("Music Player: a message without a target is not sent"));
    // From here on the receiver posts "again" to the player from inside its own handler, while
    // Manage is still sending.
    receiver.postBack = &player;
    player.Manage();
    // Ten and not eleven: an update sends what was waiting when it began. Otherwise a handler that
    // posts on each message could keep one update running without end.
    ASSERT_EQ(receiver.texts.size(), 10u);
    EXPECT_EQ(receiver.texts.front(), "m0");
    EXPECT_EQ(receiver.texts.back(), "m9");
    // What the handler posted waits for the next update.
    player.Manage();
    ASSERT_EQ(receiver.texts.size(), 11u);
    EXPECT_EQ(receiver.texts.back(), "again");
    player.PostMessage(&receiver, "cleared");
    player.ClearMessages();
    player.Manage();
    EXPECT_EQ(receiver.texts.size(), 11u);
}

// Two threads post while the main thread updates: every message arrives once.
TEST_F(MusicPlayerTest, PostsFromOtherThreadsAreSentOnTheMainThread) {
    CMARPlayerEntity player;
    player.started = true;
    MessageReceiver receiver;
    const char* texts[2] = {"a", "b"};
    std::vector<std::thread> threads;
    for (const char* text : texts)
        threads.emplace_back([&player, &receiver, text] {
            // Two threads with five posts each make ten messages, exactly what the queue holds.
            // None is dropped even if no update runs until both threads are done.
            for (int i = 0; i < 5; ++i)
                player.PostMessage(&receiver, text);
        });
    // Updates run against the posting threads on purpose. Delivery happens in Manage, on this
    // thread, so receiver.texts needs no lock.
    for (int i = 0; i < 50; ++i)
        player.Manage();
    for (std::thread& thread : threads)
        thread.join();
    // Picks up whatever was posted after the last of the 50 updates; it must come after the joins.
    player.Manage();
    EXPECT_EQ(receiver.texts.size(), 10u);
    EXPECT_EQ(std::count(receiver.texts.begin(), receiver.texts.end(), "a"), 5);
}

// "MAR": the name zero-filled to 256 bytes, 16 times (the pending seek frame over the rate), the count.
TEST_F(MusicPlayerTest, TheSaveHoldsTheNameTheStreamTimesAndTheCount) {
    CAudioStreamContainer& c = Container("Second", Streams(1), {&three});
    CMARPlayerEntity player;
    player.started = true;
    // Set before Play, because Play reports the container to its owner, and SaveContext writes the
    // player's current container.
    c.owner = &player;
    const float times[] = {0.5f, 1.25f};
    c.Play(0.0f, true, times, 2);
    ASSERT_EQ(player.current, &c);
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(8192));
    player.SaveContext(stream);
    const uint32_t* chunk = stream.FindChunk(nullptr, ChunkTag("MAR"), stream.CurrentChunk());
    ASSERT_NE(chunk, nullptr);
    // The shift binds tighter than the or, so the first word is the tag with version 1 in its top
    // byte.
    EXPECT_EQ(chunk[0], ChunkTag("MAR") | 1u << 24);
    // Two header words come before the payload.
    const uint32_t* payload = chunk + 2;
    char name[256];
    std::memcpy(name, payload, 256);
    EXPECT_STREQ(name, "Second");
    for (size_t i = std::strlen("Second"); i < 256; ++i)
        EXPECT_EQ(name[i], 0) << i;
    float saved[16];
    // The 256 bytes of the name fill words 0 to 63, the 16 floats words 64 to 79, and the count is
    // word 80.
    std::memcpy(saved, payload + 64, sizeof saved);
    // No block has been mixed yet, so this time comes from the seek still pending: frame 24000
    // over 48000 gives 0.5.
    EXPECT_FLOAT_EQ(saved[0], 0.5f);
    EXPECT_FLOAT_EQ(saved[1], 1.25f);
    for (int i = 2; i < 16; ++i)
        EXPECT_EQ(saved[i], 0.0f) << i;
    EXPECT_EQ(payload[80], 2u);

    // Once playing, the current frame counts: 10 blocks into the master stream from 0.5 s.
    for (int i = 0; i < 10; ++i)
        Block();
    CChunkWriter later;
    ASSERT_TRUE(later.Create(8192));
    player.SaveContext(later);
    const uint32_t* again = later.FindChunk(nullptr, ChunkTag("MAR"), later.CurrentChunk());
    ASSERT_NE(again, nullptr);
    std::memcpy(saved, again + 2 + 64, sizeof saved);
    // Ten blocks are 10240 frames, about 0.213 s, so some 0.713 s is expected, give or take one
    // block. The next check rules out a position of nine blocks or fewer.
    EXPECT_NEAR(saved[0], 0.5f + 10 * 1024 / 48000.0f, 1024 / 48000.0f);
    EXPECT_GT(saved[0], 0.5f + 9 * 1024 / 48000.0f);

    // Left with a fade: the name is empty.
    c.Stop(0.5f);
    CChunkWriter left;
    ASSERT_TRUE(left.Create(8192));
    player.SaveContext(left);
    const uint32_t* leftChunk = left.FindChunk(nullptr, ChunkTag("MAR"), left.CurrentChunk());
    // The chunk is still written for a started player; a reader finds it but gets no container
    // name from it.
    ASSERT_NE(leftChunk, nullptr);
    std::memcpy(name, leftChunk + 2, 256);
    for (char byte : name)
        EXPECT_EQ(byte, 0);

    // Not started: no chunk.
    player.started = false;
    CChunkWriter none;
    ASSERT_TRUE(none.Create(8192));
    player.SaveContext(none);
    EXPECT_EQ(none.FindChunk(nullptr, ChunkTag("MAR"), none.CurrentChunk()), nullptr);
}

TEST_F(MusicPlayerTest, ARestoreNamingTheSecondContainerPlaysItFromTheSavedTimes) {
    CAudioStreamContainer& entry = Container("Entry", Streams(1), {&three});
    CAudioStreamContainer& second = Container("Second", Streams(1), {&three});
    CMARPlayerEntity saver;
    saver.started = true;
    second.owner = &saver;
    const float times[] = {0.5f, 1.25f};
    second.Play(0.0f, true, times, 2);
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(8192));
    saver.SaveContext(stream);
    // Stopped at once and mixed out, so that the playing state checked later comes from the
    // restored player and not from this one.
    second.Stop(0.0f);
    Frame();

    CMARPlayerEntity player;
    player.entry = &entry;
    // The saved name is looked up in this list, which the test fills by hand instead of calling
    // CollectContainers.
    player.containers = {&entry, &second};
    entry.state = CAudioStreamContainer::kArmed;
    player.RestoreContext(stream);
    // Restoring just notes the container and its two times; started stays false, so the next
    // update does the playing.
    EXPECT_EQ(player.resume, &second);
    EXPECT_EQ(player.resumeCount, 2);
    EXPECT_FALSE(player.started);
    player.Manage();
    EXPECT_EQ(second.state, CAudioStreamContainer::kPlaying);
    EXPECT_EQ(player.current, &second);
    // Saved seconds turn back into frames at 48000 Hz: 0.5 gives 24000 and 1.25 gives 60000.
    EXPECT_EQ(second.streams[0].source->Pipe().pendingSeek, 24000);
    EXPECT_EQ(second.streams[1].source->Pipe().pendingSeek, 60000);
    EXPECT_NE(entry.state, CAudioStreamContainer::kPlaying);
    EXPECT_FALSE(entry.streams[0].playing);

    // A save that names none of the containers, and a stream without the chunk, change nothing.
    CMARPlayerEntity other;
    other.containers = {&entry};
    other.RestoreContext(stream);
    EXPECT_EQ(other.resume, nullptr);
    CChunkWriter empty;
    ASSERT_TRUE(empty.Create(8192));
    // Cleared by hand, so a null afterwards shows that a stream without the chunk sets nothing.
    player.resume = nullptr;
    player.RestoreContext(empty);
    EXPECT_EQ(player.resume, nullptr);
}

TEST_F(MusicPlayerTest, AnEntryStreamStartStateStartsTheMusicAtItsContainer) {
    CAudioStreamContainer& entry = Container("Entry", Streams(0), {&three});
    CAudioStreamContainer& c = Container("C", Streams(0), {&three});
    CMARPlayerEntity player;
    player.entry = &entry;
    entry.state = CAudioStreamContainer::kArmed;
    CCustomSetup other;
    // A setup of any other kind must leave both resume and the armed entry as they were.
    other.kind = 4;
    player.ApplyStartState(other);
    EXPECT_EQ(player.resume, nullptr);
    EXPECT_EQ(entry.state, CAudioStreamContainer::kArmed);
    CCustomSetup state;
    state.kind = CCustomSetup::kEntryStream;
    state.entryStream = &c;
    player.ApplyStartState(state);
    EXPECT_EQ(player.resume, &c);
    // The entry is stopped right away, before the next update, so it cannot start beside the
    // chosen container.
    EXPECT_EQ(entry.state, CAudioStreamContainer::kStopped);
    player.Manage();
    EXPECT_EQ(c.state, CAudioStreamContainer::kPlaying);
    EXPECT_EQ(c.owner, &player);
    EXPECT_EQ(entry.state, CAudioStreamContainer::kStopped);
    EXPECT_TRUE(c.streams[0].playing);
}

}  // namespace
}  // namespace zorva::test

namespace zorva::test {
namespace {

// The first update starts the music once; later ones only send messages.
TEST_F(MusicPlayerTest, OnlyTheFirstUpdateStartsTheMusic) {
    CAudioStreamContainer& entry = Container("Entry", Streams(0), {&three});
    CMARPlayerEntity player;
    player.name = "Player";
    player.entry = &entry;
    AudioLogCapture log;
    player.Manage();
    for (int i = 0; i < 5; ++i)
        Frame();
    const int32_t reached = entry.streams[0].source->Pipe().position;
    // Playback must be well under way here: a restart would drop the position to near 0, and one
    // more frame would not bring it back past `reached`.
    ASSERT_GT(reached, 4000);
    player.Manage();
    Frame();
    EXPECT_GT(entry.streams[0].source->Pipe().position, reached);
    int plays = 0;
    for (const std::string& line : log.Lines())
        plays += line.find("Music Player: container Entry plays") != std::string::npos ? 1 : 0;
    EXPECT_EQ(plays, 1);
}

// A chain of 1025 containers: the graph holds the first 1024.
TEST_F(MusicPlayerTest, TheGraphStopsAt1024Containers) {
    constexpr int kChain = CMARManager::kCapacity + 1;
    // The three vectors get their full size at once, because links and entries store addresses of
    // elements that growth would move.
    std::vector<CAudioStreamContainer> chain(kChain);
    std::vector<CAudioStreamContainerLink> links(kChain);
    std::vector<CAudioStreamContainer::LinkEntry> entries(kChain);
    for (int i = 0; i < kChain; ++i) {
        chain[i].name = "Link";
        if (i + 1 < kChain) {
            links[i].next = &chain[i + 1];
            entries[i].link = &links[i];
            chain[i].links = &entries[i];
            chain[i].linkCount = 1;
        }
    }
    CMARPlayerEntity player;
    player.name = "Player";
    player.entry = &chain[0];
    AudioLogCapture log;
    player.CollectContainers();
    EXPECT_EQ(player.containers.size(), size_t(CMARManager::kCapacity));
    EXPECT_EQ(player.containers.back(), &chain[CMARManager::kCapacity - 1]);
    // The container beyond the limit must not be claimed by a player that does not list it.
    EXPECT_EQ(chain[CMARManager::kCapacity].owner, nullptr);
    EXPECT_TRUE(log.Contains("the graph holds more than 1024 containers"));
    // `entries` is destroyed before `chain`, so the containers must let go of their link entries
    // first.
    for (CAudioStreamContainer& c : chain)
        c.links = nullptr, c.linkCount = 0;
}

// A chunk too short for its payload is refused and changes nothing; Term drops the waiting messages.
TEST_F(MusicPlayerTest, AShortSaveIsRefusedAndTermDropsWaitingMessages) {
    CAudioStreamContainer& entry = Container("Entry", Streams(0), {&three});
    CMARPlayerEntity player;
    player.containers = {&entry};
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(8192));
    // Tag and version are right and "Entry" is a container the player lists, so the refusal can
    // come from the length alone: 8 bytes where 324 are needed.
    ASSERT_TRUE(stream.BeginChunk(ChunkTag("MAR"), 1, true));
    const char name[8] = "Entry";
    stream.WriteBytes(name, sizeof name);
    stream.EndChunk();
    player.RestoreContext(stream);
    EXPECT_EQ(player.resume, nullptr);
    MessageReceiver receiver;
    player.PostMessage(&receiver, "late");
    player.Term();
    // Set so that the update goes on to the queue without starting music; the silence then shows
    // that Term emptied it.
    player.started = true;
    player.Manage();
    EXPECT_TRUE(receiver.texts.empty());
}

}  // namespace
}  // namespace zorva::test
