/*
 * Serves requests by advancing an offset in the current block and asks the parent for another when
 * the rest is too small; blocks form one list through next, which Release walks.
 */
#include "engine/platform/memory/arena.h"

#include "engine/platform/memory/memallocator.h"

static_assert(sizeof(CArena::Block) == CArena::kHeader, "a block header takes 16 bytes");

CArena::Block* CArena::NewBlock(uint64_t capacity) {
    // Summed in 64 bits, so a size that does not fit the parent's 32-bit argument is refused here
    // instead of wrapping.
    if (capacity + kHeader > 0xFFFFFFFFu) return nullptr;
    auto* block =
        static_cast<Block*>(parent_->Alloc(static_cast<uint32_t>(capacity + kHeader), 0, nullptr, 0));
    if (!block) return nullptr;
    *block = Block{nullptr, static_cast<uint32_t>(capacity), 0};
    return block;
}

void* CArena::Alloc(uint32_t size) {
    // 17 becomes 32; widened first, so sizes near 4 GiB cannot wrap to 0.
    uint64_t rounded = (uint64_t{size} + 15) & ~uint64_t{15};
    Block* block = current_;
    if (!block || block->capacity - block->used < rounded) {
        bool large = rounded > defaultBlockSize_;
        block = NewBlock(large ? rounded : defaultBlockSize_);
        if (!block) return nullptr;
        if (large && current_) {
            block->next = current_->next;
            current_->next = block;
        } else {
            block->next = current_;
            current_ = block;
        }
    }
    if (block->used + rounded > block->capacity) return nullptr;
    void* p = Payload(block) + block->used;
    block->used += static_cast<uint32_t>(rounded);
    return p;
}

void CArena::Release() {
    while (current_) {
        Block* next = current_->next;
        parent_->Free(current_);
        current_ = next;
    }
}
