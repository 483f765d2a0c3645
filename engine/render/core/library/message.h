// Render messages: records built in a byte ring by their type's generator and handed to the render thread
// through the message queue. A message goes to every listener of its type (broadcast) or to its target.
#pragma once

#include <cstdint>
#include <new>

#include "engine/platform/memory/gfxobject.h"
#include "engine/platform/sync/ringbuffer.h"

class oxGfxMessageListener;

class oxGfxMessage : public oxGfxTaggedObject {
  public:
    explicit oxGfxMessage(uint32_t type, bool broadcastToListeners = true)
        : oxGfxTaggedObject(type), broadcast(broadcastToListeners) {}
    uint32_t Type() const { return Tag(); }

    oxGfxMessageListener* target = nullptr;  // the receiver of a message that is not broadcast
    uint8_t broadcast;
};

// A receiver of render messages, called on the render thread.
class oxGfxMessageListener : public oxGfxTaggedObject {
  public:
    using oxGfxTaggedObject::oxGfxTaggedObject;
    // 0 when handled or ignored, 1 on failure.
    virtual uint32_t HandleMessage(oxGfxMessage* message) = 0;
};

// Builds the messages of one type in memory it is given.
class oxGfxMessageGeneratorBase {
  public:
    virtual ~oxGfxMessageGeneratorBase() = default;
    // The message built in memory, or null when memory is null.
    virtual oxGfxMessage* Construct(void* memory) const = 0;
    // Runs the message's destructor; the memory stays with its owner.
    virtual void Destroy(oxGfxMessage* message) const = 0;
    // Bytes a message needs.
    virtual uint32_t Size() const = 0;

    static void* operator new(size_t size) noexcept { return oxGfxAllocator::Alloc(size); }
    static void operator delete(void* block) { oxGfxAllocator::Free(block); }
};

template <class M>
class oxGfxMessageGenerator final : public oxGfxMessageGeneratorBase {
    static_assert(alignof(M) <= oxGfxRingBuffer::kAlignment, "messages live at 8-byte aligned ring offsets");

  public:
    oxGfxMessage* Construct(void* memory) const override { return memory ? new (memory) M() : nullptr; }
    void Destroy(oxGfxMessage* message) const override { static_cast<M*>(message)->~M(); }
    uint32_t Size() const override { return sizeof(M); }
};
