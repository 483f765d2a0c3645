// The render message queue ("MSGM"). The main thread builds messages in the main byte ring and pushes
// them on the main queue during its frame; the render thread executes them after the frame hand-shake,
// one frame (up to its end-of-frame message) per call of Process. Replies travel back through a second
// byte ring and queue.
#pragma once

#include <atomic>
#include <cstdint>

#include "compat/sys/sync.h"
#include "engine/platform/containers/alignedvector.h"
#include "engine/platform/containers/tree.h"
#include "engine/platform/sync/lfring.h"
#include "engine/platform/sync/ringbuffer.h"
#include "engine/render/core/library/message.h"
#include "engine/render/core/library/messages.h"

class oxGfxMessageQueue : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("MSGM");
    static constexpr uint32_t kMainSlots = 16384;
    static constexpr uint32_t kReplySlots = 4096;
    // Room kept in the main ring and queue for end-of-frame messages, so that they always get through:
    // the game's last frame and the render thread's final drain may both have one pending.
    static constexpr uint32_t kEndOfFrameReserve = 2;

    oxGfxMessageQueue();
    ~oxGfxMessageQueue() override;

    // 0 when stored, 1 when the type has a generator already (the new one is not stored), 4 for null.
    uint32_t RegisterGenerator(uint32_t type, oxGfxMessageGeneratorBase* generator);
    // Appends a listener of broadcasts of the type. 0, 2 when the list cannot grow, 4 for null.
    uint32_t RegisterListener(uint32_t type, oxGfxMessageListener* listener);
    // Takes the listener off the type's list (every time it is there). Not while the render thread may be
    // delivering a broadcast of the type.
    void UnregisterListener(uint32_t type, oxGfxMessageListener* listener);
    // How many listeners the type's broadcasts reach.
    uint32_t ListenerCount(uint32_t type);
    // Hands a message that did not come through the queue (the render thread's own) to every listener of
    // its type, as a broadcast of the queue reaches them.
    void Broadcast(oxGfxMessage* message);

    // Sizes the pointer rings and the two byte rings; clears the end-of-frame count. 0, or 2 when the
    // memory cannot be had.
    [[nodiscard]] uint32_t Init(uint32_t mainRingBytes, uint32_t replyRingBytes);

    // A message of the type built in the ring, or null (reported) when the type has no generator or the
    // ring has no room.
    oxGfxMessage* AllocMessage(oxGfxRingBuffer& ring, uint32_t type);
    // Hands a message of the main ring to the render thread, counting it when it ends a frame. A message
    // that cannot be queued is destroyed and its block given back at once: false (reported).
    [[nodiscard]] bool Push(oxGfxMessage* message);
    // AllocMessage in the main ring and Push: the message (its fields may be filled until the frame is
    // handed over), or null when it could not be posted.
    oxGfxMessage* Post(uint32_t type);

    // Hands a message of the reply ring back to the main thread. 0, or 1 for null or a full queue (the
    // message is then destroyed and given back).
    uint32_t PostReply(oxGfxMessage* message);
    // Main thread: the oldest reply or null, and its disposal once handled.
    oxGfxMessage* PopReply() { return static_cast<oxGfxMessage*>(replyQueue_.Pop()); }
    void FreeReply(oxGfxMessage* reply);

    // Render thread: executes messages, waiting for them as they arrive, until one end-of-frame message
    // has been consumed. 0.
    uint32_t Process();
    // Render thread, at shutdown: posts a last end-of-frame message and processes until every queued
    // frame has run.
    void Drain();

    oxGfxRingBuffer& MainRing() { return mainRing_; }
    oxGfxRingBuffer& ReplyRing() { return replyRing_; }
    uint32_t EndOfFrameCount() const { return endOfFrameCount_.load(std::memory_order_acquire); }

  private:
    using GeneratorMap = oxTree<oxMapTraits<uint32_t, oxGfxMessageGeneratorBase*>>;
    using ListenerMap = oxTree<oxMapTraits<uint32_t, oxGfxAlignedVector<oxGfxMessageListener*>>>;

    void Deliver(oxGfxMessage* message);
    void Discard(oxGfxRingBuffer& ring, oxGfxMessage* message);
    // The next message of the main queue: spins briefly, then sleeps until a push wakes it.
    oxGfxMessage* WaitForMessage();

    compat::CriticalSection mapLock_;  // guards both maps: listeners are added from either thread
    ListenerMap listeners_;
    GeneratorMap generators_;
    oxGfxLFQueue mainQueue_;
    std::atomic<int32_t> endOfFrameCount_{0};
    std::atomic<uint32_t> pushes_{0};    // messages pushed on the main queue, the render thread's futex
    std::atomic<uint32_t> sleepers_{0};  // the render thread while it sleeps on pushes_
    oxGfxLFQueue replyQueue_;
    oxGfxRingBuffer mainRing_;
    oxGfxRingBuffer replyRing_;
};

extern oxGfxMessageQueue* g_GfxMessageQueue;
