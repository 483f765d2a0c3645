/*
 * Tests the queue that carries messages to the thread that processes them and replies back. The
 * fixture opens the log, sets up both rings and registers generators for the test message and the
 * end-of-frame marker. A typical test posts messages, ends the frame with kGfxMsgEndOfFrame and
 * calls Process or Drain. It then checks what RecordingListener wrote down, how many TestMessage
 * objects were destroyed and how many messages are still live in the ring.
 */
#include "engine/render/core/library/messagequeue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "support/test_support.h"

namespace {

constexpr uint32_t kTestType = MemoryOrderFourCC("TST1");
// No generator is ever accepted for this type, so posting it fails and listeners registered for it
// stay silent.
constexpr uint32_t kOtherType = MemoryOrderFourCC("TST2");

struct TestMessage : oxGfxMessage {
    TestMessage() : oxGfxMessage(kTestType) {}
    // Counting here lets a test see that a message was destroyed without touching its memory,
    // which belongs to the ring.
    ~TestMessage() override { ++destroyed; }
    uint32_t frame = 0;
    uint32_t index = 0;
    static inline int destroyed = 0;
};

// Uses kTestType too, so that its generator competes with the one for TestMessage.
struct OtherMessage : oxGfxMessage {
    OtherMessage() : oxGfxMessage(kTestType) {}
    uint32_t marker = 0xABCD;
};

struct RecordingListener : oxGfxMessageListener {
    RecordingListener(std::vector<std::string>* calls_, std::string name_)
        : oxGfxMessageListener(MemoryOrderFourCC("TLIS")), calls(calls_), name(std::move(name_)) {}
    uint32_t HandleMessage(oxGfxMessage* message) override {
        // The cast is unchecked, so register this listener only for types delivered as
        // TestMessage, or for types that are never delivered.
        auto* m = static_cast<TestMessage*>(message);
        // Frame 1, index 2 at the listener "first" gives "first:1.2", so one list shows both the
        // order of messages and the order of listeners.
        calls->push_back(name + ":" + std::to_string(m->frame) + "." + std::to_string(m->index));
        return 0;
    }
    std::vector<std::string>* calls;
    std::string name;
};

class MessageQueueTest : public testing::Test {
  protected:
    MessageQueueTest() {
        // Must come first: the next line already uses g_GfxLog.
        oxGfxGenericLib::PreInit();
        g_GfxLog->Open(logPath.c_str());
        queue = std::make_unique<oxGfxMessageQueue>();
        EXPECT_EQ(queue->Init(64 * 1024, 4096), 0u);
        EXPECT_EQ(queue->RegisterGenerator(kTestType, new oxGfxMessageGenerator<TestMessage>), 0u);
        EXPECT_EQ(
            queue->RegisterGenerator(kGfxMsgEndOfFrame, new oxGfxMessageGenerator<oxGfxEndOfFrameMessage>),
            0u);
        // The counter is static and outlives each test, so it starts again from zero here.
        TestMessage::destroyed = 0;
    }
    ~MessageQueueTest() override {
        // The queue goes before the library is shut down, the reverse of the order in the
        // constructor.
        queue.reset();
        oxGfxGenericLib::Term();
    }

    // The fields are filled after Post has already queued the message, so nobody may process it
    // before this returns. Gives null when the queue refuses the message.
    TestMessage* PostTest(uint32_t frame, uint32_t index) {
        auto* m = static_cast<TestMessage*>(queue->Post(kTestType));
        if (m) {
            m->frame = frame;
            m->index = index;
        }
        return m;
    }
    // Reads the file while the log is still open, so it relies on reports reaching the file
    // without waiting for Close.
    std::string Log() { return zorva::test::ReadFile(logPath); }

    // Declared before logPath, whose initializer needs it. Members are destroyed after the
    // destructor body, so the folder outlives Term.
    zorva::test::TempDir dir;
    std::string logPath = dir / "render.log";
    std::unique_ptr<oxGfxMessageQueue> queue;
};

TEST_F(MessageQueueTest, ASecondGeneratorForATypeIsRefusedAndTheFirstStays) {
    auto* second = new oxGfxMessageGenerator<OtherMessage>;
    EXPECT_EQ(queue->RegisterGenerator(kTestType, second), 1u);
    // A refused generator still belongs to the caller.
    delete second;
    EXPECT_EQ(queue->RegisterGenerator(kOtherType, nullptr), 4u);
    oxGfxMessage* m = queue->AllocMessage(queue->MainRing(), kTestType);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(static_cast<TestMessage*>(m)->index, 0u);  // built by the first generator
    // This message was allocated but never posted, so no Process call will free it and it has to
    // be given back by hand.
    queue->MainRing().Release(m);
}

TEST_F(MessageQueueTest, AnUnknownTypePushesNothing) {
    EXPECT_EQ(queue->Post(kOtherType), nullptr);
    EXPECT_EQ(queue->MainRing().LiveCount(), 0u);
    EXPECT_NE(Log().find("ERROR : oxGfxMessageQueue::AllocMessage() - Unknown message type TST2"),
              std::string::npos);
    std::vector<std::string> calls;
    RecordingListener listener(&calls, "l");
    queue->RegisterListener(kOtherType, &listener);
    queue->Post(kGfxMsgEndOfFrame);
    queue->Process();
    EXPECT_TRUE(calls.empty());
}

TEST_F(MessageQueueTest, BroadcastsReachListenersInOrderAndTargetsOnlyTheirTarget) {
    std::vector<std::string> calls;
    RecordingListener first(&calls, "first"), second(&calls, "second"), target(&calls, "target");
    EXPECT_EQ(queue->RegisterListener(kTestType, &first), 0u);
    EXPECT_EQ(queue->RegisterListener(kTestType, &second), 0u);
    EXPECT_EQ(queue->RegisterListener(kTestType, nullptr), 4u);
    PostTest(1, 1);
    TestMessage* direct = PostTest(1, 2);
    // A message is a broadcast unless told otherwise: the first post above is left unchanged and
    // reaches both listeners. With the flag cleared, only the target hears it, though it was never
    // registered.
    direct->broadcast = 0;
    direct->target = &target;
    TestMessage* lost = PostTest(1, 3);
    lost->broadcast = 0;  // neither broadcast nor addressed
    queue->Post(kGfxMsgEndOfFrame);
    queue->Process();
    EXPECT_EQ(calls, (std::vector<std::string>{"first:1.1", "second:1.1", "target:1.2"}));
    // The message that nobody received is destroyed as well.
    EXPECT_EQ(TestMessage::destroyed, 3);
    EXPECT_EQ(queue->MainRing().LiveCount(), 0u);
}

TEST_F(MessageQueueTest, ABroadcastWithoutListenersIsDestroyedWithoutACall) {
    std::vector<std::string> calls;
    RecordingListener other(&calls, "other");
    // Gives the queue a listener, but for a type other than the posted one.
    queue->RegisterListener(kOtherType, &other);
    PostTest(1, 1);
    queue->Post(kGfxMsgEndOfFrame);
    queue->Process();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(TestMessage::destroyed, 1);
}

TEST_F(MessageQueueTest, ProcessRunsOneFrameAndDrainRunsTheRest) {
    std::vector<std::string> calls;
    RecordingListener listener(&calls, "l");
    queue->RegisterListener(kTestType, &listener);
    for (uint32_t frame = 1; frame <= 2; ++frame) {
        PostTest(frame, 1);
        PostTest(frame, 2);
        queue->Post(kGfxMsgEndOfFrame);
    }
    PostTest(3, 1);  // a frame not ended yet
    EXPECT_EQ(queue->EndOfFrameCount(), 2u);
    // Stops at the first end-of-frame marker, so the count falls from 2 to 1 and frame 2 stays
    // queued.
    queue->Process();
    EXPECT_EQ(calls, (std::vector<std::string>{"l:1.1", "l:1.2"}));
    EXPECT_EQ(queue->EndOfFrameCount(), 1u);
    // Unlike Process, this does not need a marker: it also delivers 3.1 from the frame that was
    // never ended.
    queue->Drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"l:1.1", "l:1.2", "l:2.1", "l:2.2", "l:3.1"}));
    EXPECT_EQ(queue->EndOfFrameCount(), 0u);
    EXPECT_EQ(queue->MainRing().LiveCount(), 0u);
}

TEST_F(MessageQueueTest, AFullQueueDropsAPostAtOnceButEndOfFrameGetsThrough) {
    // A second Init replaces the sizes chosen by the fixture; the generators registered there
    // still work.
    ASSERT_EQ(queue->Init(2 * 1024 * 1024, 4096), 0u);  // the byte ring outlasts the slots
    uint32_t posted = 0;
    while (PostTest(1, posted))
        ++posted;
    EXPECT_EQ(posted, oxGfxMessageQueue::kMainSlots - oxGfxMessageQueue::kEndOfFrameReserve);
    EXPECT_NE(Log().find("ERROR : oxGfxMessageQueue::Push() - Queue full, message TST1 dropped"),
              std::string::npos);
    EXPECT_EQ(TestMessage::destroyed, 1);  // the refused message is gone at once
    EXPECT_NE(queue->Post(kGfxMsgEndOfFrame), nullptr);
    EXPECT_NE(queue->Post(kGfxMsgEndOfFrame), nullptr);
    queue->Drain();
    // The extra one is the refused message, which had been built before the push failed.
    EXPECT_EQ(TestMessage::destroyed, static_cast<int>(posted) + 1);
    EXPECT_EQ(queue->MainRing().LiveCount(), 0u);
}

TEST_F(MessageQueueTest, AFullByteRingLeavesRoomForEndOfFrame) {
    // Here the bytes run out first. The refusal comes from AllocMessage, before a message is
    // built, so the final destroyed count equals posted, without the extra one of the test above.
    ASSERT_EQ(queue->Init(1024, 1024), 0u);
    uint32_t posted = 0;
    while (PostTest(1, posted))
        ++posted;
    EXPECT_GT(posted, 0u);
    EXPECT_NE(Log().find("ERROR : oxGfxMessageQueue::AllocMessage() - No room left for a message TST1"),
              std::string::npos);
    EXPECT_NE(queue->Post(kGfxMsgEndOfFrame), nullptr);
    EXPECT_NE(queue->Post(kGfxMsgEndOfFrame), nullptr);
    queue->Drain();
    EXPECT_EQ(TestMessage::destroyed, static_cast<int>(posted));
}

TEST_F(MessageQueueTest, RepliesTravelBackThroughTheReplyRing) {
    auto* reply = static_cast<TestMessage*>(queue->AllocMessage(queue->ReplyRing(), kTestType));
    ASSERT_NE(reply, nullptr);
    reply->index = 42;
    EXPECT_EQ(queue->PostReply(reply), 0u);
    EXPECT_EQ(queue->PostReply(nullptr), 1u);
    // Replies do not count as frames of the main queue.
    EXPECT_EQ(queue->EndOfFrameCount(), 0u);
    auto* back = static_cast<TestMessage*>(queue->PopReply());
    // The same object comes back, not a copy. Popping does not free it; it stays live in the reply
    // ring until FreeReply.
    ASSERT_EQ(back, reply);
    EXPECT_EQ(back->index, 42u);
    EXPECT_EQ(queue->PopReply(), nullptr);
    queue->FreeReply(back);
    EXPECT_EQ(TestMessage::destroyed, 1);
    EXPECT_EQ(queue->ReplyRing().LiveCount(), 0u);
}

// The render thread processes frames while the main thread posts them and registers listeners.
TEST_F(MessageQueueTest, ListenersRegisteredWhileTheRenderThreadDelivers) {
    constexpr uint32_t kFrames = 200, kPerFrame = 8;
    ASSERT_EQ(queue->Init(1024 * 1024, 4096), 0u);  // every frame fits: the main thread runs ahead here
    std::vector<std::string> calls;
    RecordingListener listener(&calls, "l");
    queue->RegisterListener(kTestType, &listener);
    // As in the game, a frame's messages are filled before the frame is handed over: the render thread
    // takes frame n once the main thread has posted all of it (it does run ahead with later frames).
    std::atomic<uint32_t> handedOver{0};
    std::thread render([&] {
        for (uint32_t frame = 0; frame < kFrames; ++frame) {
            // Frame 0 waits until the counter reaches 1. The acquire load pairs with the release
            // store below, so the fields filled by PostTest are visible before Process reads them.
            while (handedOver.load(std::memory_order_acquire) <= frame)
                std::this_thread::yield();
            queue->Process();
        }
    });
    std::vector<std::unique_ptr<RecordingListener>> late;
    std::vector<std::string> unused;
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        for (uint32_t i = 0; i < kPerFrame; ++i)
            PostTest(frame, i);
        // Held by pointer, so a listener keeps its address when the vector grows.
        late.push_back(std::make_unique<RecordingListener>(&unused, "late"));
        // A new type value each frame makes registration add entries while the other thread may be
        // looking up listeners.
        queue->RegisterListener(kOtherType + frame, late.back().get());
        queue->Post(kGfxMsgEndOfFrame);
        handedOver.store(frame + 1, std::memory_order_release);
    }
    render.join();
    // Only the render thread appends to calls, and it is read after the join, so it needs no lock.
    ASSERT_EQ(calls.size(), kFrames * kPerFrame);
    // With 8 messages a frame, entry 17 must be "l:2.1": 17 / 8 is 2 and 17 % 8 is 1.
    for (uint32_t n = 0; n < calls.size(); ++n)
        ASSERT_EQ(calls[n], "l:" + std::to_string(n / kPerFrame) + "." + std::to_string(n % kPerFrame));
}

}  // namespace
