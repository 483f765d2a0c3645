// Arenas: bump allocation from blocks taken from a parent allocator. Allocations are never freed one by
// one; the owner gives every block back at once with Release. An arena has no lock: it belongs to one
// owner, used from one thread at a time (the parent locks itself).
#pragma once

#include <cstdint>

class CAllocator;

class CArena {
  public:
    // A block: this header, then its payload (which starts 16 bytes after the header).
    struct Block {
        Block* next;
        uint32_t capacity;  // payload bytes
        uint32_t used;
    };

    CArena(CAllocator* parent, uint32_t defaultBlockSize)
        : parent_(parent), defaultBlockSize_(defaultBlockSize) {}

    // size rounded up to 16 bytes, 16-byte aligned relative to the payload; null when the parent has no
    // memory. A request larger than the default block size gets a block of its own, linked after the
    // current block, which stays current.
    void* Alloc(uint32_t size);
    // Hands every block back to the parent.
    void Release();

    CAllocator* Parent() const { return parent_; }
    uint32_t DefaultBlockSize() const { return defaultBlockSize_; }
    Block* CurrentBlock() const { return current_; }
    static uint8_t* Payload(Block* block) { return reinterpret_cast<uint8_t*>(block) + kHeader; }

    static constexpr uint32_t kHeader = 16;

  private:
    Block* NewBlock(uint64_t capacity);

    CAllocator* parent_;
    uint32_t defaultBlockSize_;
    Block* current_ = nullptr;
};
