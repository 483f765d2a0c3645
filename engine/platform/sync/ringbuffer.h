// A byte ring of variable-size blocks, handed out in order and taken back in the same order.
//
// Each block carries an 8-byte header (its whole length, then its state) and a payload rounded up to 8
// bytes, so every payload is 8-byte aligned. A header length of all ones marks the unused tail before the
// ring starts again at offset 0. Blocks may be released in any order: a block released ahead of older
// ones is only marked, and the space comes back once every older block is gone.
#pragma once

#include <cstdint>

#include "engine/platform/memory/gfxobject.h"
#include "engine/platform/sync/mutex.h"

class oxGfxRingBuffer : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("RING");
    static constexpr uint32_t kHeaderSize = 8;
    static constexpr uint32_t kAlignment = 8;

    oxGfxRingBuffer();
    ~oxGfxRingBuffer() override;  // runs Term

    // Ring bytes needed by a block of size payload bytes.
    static uint32_t BlockBytes(uint32_t size) {
        return ((size + kAlignment - 1) & ~(kAlignment - 1)) + kHeaderSize;
    }

    // capacity bytes (rounded down to a multiple of 8). False when the buffer cannot be allocated.
    bool Init(uint32_t capacity);
    // size writable bytes, or null when the ring has no room. With reserve, the allocation also fails
    // unless reserve more ring bytes could still be allocated as one block afterwards.
    void* Allocate(uint32_t size, uint32_t reserve = 0);
    // Gives the oldest block back; nothing when there is none.
    void FreeOldest();
    // Gives a block back, whatever its age.
    void Release(void* block);
    // Writes the usage report and frees the buffer.
    void Term();

    uint32_t Capacity() const { return capacity_; }
    uint32_t FreeBytes() const { return free_; }
    uint32_t LiveCount() const { return live_; }
    uint32_t ReadOffset() const { return read_; }
    uint32_t WriteOffset() const { return write_; }
    uint32_t HighWater() const { return highWater_; }

  private:
    struct Cursor {
        uint32_t free, read, write;
    };
    // Where a block of need bytes goes (its offset, and the cursor after it); false when it does not fit.
    bool Place(Cursor& cursor, uint32_t need, uint32_t& offset) const;
    void PopFront();         // takes back the oldest block
    void ReclaimReleased();  // takes back released blocks at the front

    uint32_t capacity_ = 0;
    uint32_t free_ = 0;
    uint32_t live_ = 0;
    uint32_t read_ = 0;
    uint32_t write_ = 0;
    unsigned char* buffer_ = nullptr;
    oxGfxMutex mutex_;
    uint32_t highWater_ = 0;
};
