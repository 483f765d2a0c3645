/*
 * Moves messages from the threads that post them to the render thread, with a second ring and
 * queue for replies. A message's bytes live in a ring while only its pointer passes through the
 * queue, so each message is allocated, pushed, delivered and then discarded. Init must have
 * succeeded and a type's generator must be registered before a message of that type can be
 * allocated. Process works up to one end-of-frame message, and the count of those still pending
 * tells Drain when to stop.
 */
#include "engine/render/core/library/messagequeue.h"

#include <mutex>

#include "engine/render/core/library/gfxlog.h"

oxGfxMessageQueue* g_GfxMessageQueue = nullptr;

namespace {

// The type code as the text it spells (codes lie in memory in reading order).
struct TypeText {
    // Fills four of the five bytes; the last stays zero and ends the string.
    explicit TypeText(uint32_t type) { __builtin_memcpy(text, &type, 4); }
    char text[5] = {};
};

}  // namespace

oxGfxMessageQueue::oxGfxMessageQueue() : oxGfxTaggedObject(kTag) {}

oxGfxMessageQueue::~oxGfxMessageQueue() {
    // The queue owns its generators and deletes them here, whereas listeners are only forgotten
    // and stay with their owners.
    for (GeneratorMap::Node* node = generators_.Begin(); node != GeneratorMap::End();
         node = GeneratorMap::Next(node))
        delete node->value;
    generators_.Clear();
    listeners_.Clear();
    if (g_GfxMessageQueue == this) g_GfxMessageQueue = nullptr;
}

uint32_t oxGfxMessageQueue::RegisterGenerator(uint32_t type, oxGfxMessageGeneratorBase* generator) {
    if (!generator) return 4;
    std::lock_guard<compat::CriticalSection> lock(mapLock_);
    // Only a generator accepted with 0 enters the map and is deleted with the queue; after any
    // other result it still belongs to the caller.
    auto [node, inserted] = generators_.InsertUnique(type, generator);
    if (node == GeneratorMap::End()) return 2;
    return inserted ? 0 : 1;
}

uint32_t oxGfxMessageQueue::RegisterListener(uint32_t type, oxGfxMessageListener* listener) {
    if (!listener) return 4;
    std::lock_guard<compat::CriticalSection> lock(mapLock_);
    auto* listeners = listeners_.FindOrInsert(type);
    // Duplicates are not looked for: a listener registered twice is called twice per broadcast,
    // and UnregisterListener removes both entries.
    return listeners && listeners->PushBack(listener) ? 0 : 2;
}

void oxGfxMessageQueue::UnregisterListener(uint32_t type, oxGfxMessageListener* listener) {
    std::lock_guard<compat::CriticalSection> lock(mapLock_);
    ListenerMap::Node* node = listeners_.Find(type);
    if (node == ListenerMap::End()) return;
    auto& listeners = node->value;
    // Runs from the end so that erasing an entry does not shift one that is still to be checked.
    for (uint32_t i = listeners.Count(); i-- > 0;)
        if (listeners[i] == listener) listeners.EraseAt(i);
}

uint32_t oxGfxMessageQueue::ListenerCount(uint32_t type) {
    std::lock_guard<compat::CriticalSection> lock(mapLock_);
    ListenerMap::Node* node = listeners_.Find(type);
    return node == ListenerMap::End() ? 0u : node->value.Count();
}

uint32_t oxGfxMessageQueue::Init(uint32_t mainRingBytes, uint32_t replyRingBytes) {
    bool ok = mainQueue_.Init(CeilLog2Min2(kMainSlots)) && replyQueue_.Init(CeilLog2Min2(kReplySlots)) &&
              mainRing_.Init(mainRingBytes) && replyRing_.Init(replyRingBytes);
    endOfFrameCount_.store(0, std::memory_order_release);
    return ok ? 0 : 2;
}

oxGfxMessage* oxGfxMessageQueue::AllocMessage(oxGfxRingBuffer& ring, uint32_t type) {
    oxGfxMessageGeneratorBase* generator = nullptr;
    {
        std::lock_guard<compat::CriticalSection> lock(mapLock_);
        GeneratorMap::Node* node = generators_.Find(type);
        if (node != GeneratorMap::End()) generator = node->value;
    }
    if (!generator) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxMessageQueue::AllocMessage() - Unknown message type %s",
                       TypeText(type).text);
        return nullptr;
    }
    // Other messages leave room in the main ring for the end-of-frame messages.
    uint32_t reserve = &ring == &mainRing_ && type != kGfxMsgEndOfFrame
                           ? kEndOfFrameReserve * oxGfxRingBuffer::BlockBytes(sizeof(oxGfxEndOfFrameMessage))
                           : 0;
    void* memory = ring.Allocate(generator->Size(), reserve);
    if (!memory) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxMessageQueue::AllocMessage() - No room left for a message %s",
                       TypeText(type).text);
        return nullptr;
    }
    return generator->Construct(memory);
}

void oxGfxMessageQueue::Discard(oxGfxRingBuffer& ring, oxGfxMessage* message) {
    // The destructor must come first: once released, the bytes may be handed out for another
    // message. The ring has to be the one the message was allocated from.
    message->~oxGfxMessage();
    ring.Release(message);
}

// Takes over the message in both outcomes. When the queue is full it is destroyed here, so the
// caller must not touch it after false.
bool oxGfxMessageQueue::Push(oxGfxMessage* message) {
    if (!message) return false;
    const bool endOfFrame = message->Type() == kGfxMsgEndOfFrame;
    // Counted before the message becomes visible; otherwise Process could take it and lower the
    // unsigned count below zero. A failed push takes the count back.
    if (endOfFrame) endOfFrameCount_.fetch_add(1, std::memory_order_acq_rel);
    if (mainQueue_.Push(message, endOfFrame ? 0 : kEndOfFrameReserve)) {
        // Counted before the sleeper is looked for: either the render thread, about to sleep, sees the
        // count move (and the message with it), or this load sees the render thread asleep.
        pushes_.fetch_add(1, std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_seq_cst) != 0) compat::FutexWake(pushes_, compat::kWakeAll);
        return true;
    }
    if (endOfFrame) endOfFrameCount_.fetch_sub(1, std::memory_order_acq_rel);
    oxGfxLogPrintf(kGfxLogError, "oxGfxMessageQueue::Push() - Queue full, message %s dropped",
                   TypeText(message->Type()).text);
    Discard(mainRing_, message);
    return false;
}

oxGfxMessage* oxGfxMessageQueue::Post(uint32_t type) {
    oxGfxMessage* message = AllocMessage(mainRing_, type);
    // The render thread may already have handled and freed the message by now, so callers should
    // only compare the result with null.
    return message && Push(message) ? message : nullptr;
}

// Takes over the reply like Push: on a full queue it is destroyed and 1 is returned, the same
// value as for null.
uint32_t oxGfxMessageQueue::PostReply(oxGfxMessage* message) {
    if (!message) return 1;
    if (replyQueue_.Push(message)) return 0;
    oxGfxLogPrintf(kGfxLogError, "oxGfxMessageQueue::PostReply() - Queue full, reply %s dropped",
                   TypeText(message->Type()).text);
    Discard(replyRing_, message);
    return 1;
}

void oxGfxMessageQueue::FreeReply(oxGfxMessage* reply) {
    if (reply) Discard(replyRing_, reply);
}

void oxGfxMessageQueue::Deliver(oxGfxMessage* message) {
    if (!message->broadcast) {
        // A message without broadcast and without a target is dropped silently. The handler's
        // result is not used.
        if (message->target) message->target->HandleMessage(message);
        return;
    }
    Broadcast(message);
}

void oxGfxMessageQueue::Broadcast(oxGfxMessage* message) {
    if (!message) return;
    // Listeners are called outside the lock, a few at a time, so that a handler may take other locks or
    // register listeners itself.
    constexpr uint32_t kBatch = 16;
    oxGfxMessageListener* batch[kBatch];
    for (uint32_t first = 0;; first += kBatch) {
        uint32_t n = 0;
        {
            std::lock_guard<compat::CriticalSection> lock(mapLock_);
            // Looked up again for each batch, since handlers may have changed the map while the
            // lock was free.
            ListenerMap::Node* node = listeners_.Find(message->Type());
            if (node == ListenerMap::End()) return;
            const auto& listeners = node->value;
            for (; n < kBatch && first + n < listeners.Count(); ++n)
                batch[n] = listeners[first + n];
        }
        for (uint32_t i = 0; i < n; ++i)
            batch[i]->HandleMessage(message);
        // A batch that is not full was the last: 20 listeners take passes of 16 and 4, while
        // exactly 16 need a second, empty pass.
        if (n < kBatch) return;
    }
}

oxGfxMessage* oxGfxMessageQueue::WaitForMessage() {
    // The frame's end is usually a few instructions away (the game event is sent just before it).
    if (void* message = mainQueue_.Pop()) return static_cast<oxGfxMessage*>(message);
    for (compat::SpinWait spin; spin.Pause();)
        if (void* message = mainQueue_.Pop()) return static_cast<oxGfxMessage*>(message);
    for (;;) {
        // The order matters: announce the sleeper, read the count, then look at the queue once
        // more. If a push moves the count from 7 to 8 after 7 was read, FutexWait sees a different
        // value and returns at once instead of missing the message.
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        uint32_t seen = pushes_.load(std::memory_order_seq_cst);
        void* message = mainQueue_.Pop();
        if (!message) compat::FutexWait(pushes_, seen);
        // Relaxed is enough, as a poster that still sees the old value only makes a needless wake
        // call.
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
        // A wake-up does not promise a message, so an empty queue leads back to sleep.
        if (message || (message = mainQueue_.Pop())) return static_cast<oxGfxMessage*>(message);
    }
}

uint32_t oxGfxMessageQueue::Process() {
    // Nothing raises expected again, so the loop ends after the first end-of-frame message and
    // blocks until one arrives.
    for (uint32_t expected = 1; expected > 0;) {
        oxGfxMessage* message = WaitForMessage();
        if (message->Type() == kGfxMsgEndOfFrame) {
            endOfFrameCount_.fetch_sub(1, std::memory_order_acq_rel);
            --expected;
        }
        Deliver(message);
        // The message ends here, so a handler must not keep its pointer.
        Discard(mainRing_, message);
    }
    return 0;
}

void oxGfxMessageQueue::Drain() {
    // Closes off messages queued behind the last end of frame, which Process would otherwise not
    // reach. With two frames pending the count becomes 3 and Process runs three times, on the
    // calling thread.
    Post(kGfxMsgEndOfFrame);
    while (EndOfFrameCount() > 0)
        Process();
}
