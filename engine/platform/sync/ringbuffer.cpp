/*
 * Carves blocks from one buffer at the write offset and takes them back at the read offset. Init,
 * Allocate, FreeOldest, Release and Term hold the mutex throughout, and the private helpers rely
 * on that. Place works out a position on a copy of the offsets, which Allocate commits only once
 * everything fits. Release marks a block, and ReclaimReleased then pops marked blocks off the
 * front through PopFront.
 */
#include "engine/platform/sync/ringbuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "engine/platform/oxlib.h"
#include "engine/platform/sync/reports.h"

namespace {

// Stands where a block's length would; real lengths are multiples of 8, so none can equal it.
constexpr uint32_t kWrapMarker = 0xFFFFFFFFu;
constexpr uint32_t kLive = 0;
constexpr uint32_t kReleased = 1;

struct BlockHeader {
    uint32_t length;  // header included
    uint32_t state;
};

}  // namespace

oxGfxRingBuffer::oxGfxRingBuffer() : oxGfxTaggedObject(kTag), mutex_("Ringbuffer mutex") {}

oxGfxRingBuffer::~oxGfxRingBuffer() {
    Term();
}

bool oxGfxRingBuffer::Init(uint32_t capacity) {
    std::lock_guard<oxGfxMutex> lock(mutex_);
    oxGfxAllocator::Free(buffer_);
    capacity &= ~(kAlignment - 1);
    buffer_ = capacity ? static_cast<unsigned char*>(oxGfxAllocator::Alloc(capacity)) : nullptr;
    capacity_ = buffer_ ? capacity : 0;
    free_ = capacity_;
    live_ = read_ = write_ = highWater_ = 0;
    return buffer_ != nullptr;
}

bool oxGfxRingBuffer::Place(Cursor& c, uint32_t need, uint32_t& offset) const {
    // Equal offsets mean an empty or a full ring; free tells them apart, being 0 when full.
    if (need > c.free) return false;
    if (c.write < c.read) {  // wrapped: the free space lies between write and read
        if (c.read - c.write < need) return false;
        offset = c.write;
        c.write += need;
        c.free -= need;
        return true;
    }
    if (c.write + need <= capacity_) {
        offset = c.write;
        c.write += need;
        if (c.write == capacity_) c.write = 0;
        c.free -= need;
        return true;
    }
    // With capacity 64, read 24 and write 48, a need of 24 would end at 72, so the block goes to
    // offset 0 and free becomes 0.
    if (c.read < need) return false;
    offset = 0;  // the tail up to the end stays unused (and is not counted as free)
    c.write = need;
    c.free = c.read - need;
    return true;
}

void* oxGfxRingBuffer::Allocate(uint32_t size, uint32_t reserve) {
    std::lock_guard<oxGfxMutex> lock(mutex_);
    highWater_ = std::max(highWater_, capacity_ - free_ + size);
    if (size > capacity_) return nullptr;
    const uint32_t need = BlockBytes(size);
    Cursor cursor{free_, read_, write_};
    uint32_t offset = 0;
    if (!Place(cursor, need, offset)) return nullptr;
    if (reserve) {
        // The trial runs on a second copy, so the reserved bytes are checked but not taken.
        Cursor after = cursor;
        uint32_t unused;
        if (!Place(after, reserve, unused)) return nullptr;
    }
    // A nonzero write offset with a block at 0 means Place skipped the tail; without the marker
    // PopFront would read stale bytes there as a header.
    if (offset == 0 && write_ != 0) {
        uint32_t marker = kWrapMarker;  // the tail always has room for it: offsets are multiples of 8
        std::memcpy(buffer_ + write_, &marker, sizeof(marker));
    }
    BlockHeader header{need, kLive};
    std::memcpy(buffer_ + offset, &header, sizeof(header));
    free_ = cursor.free;
    write_ = cursor.write;
    live_ += 1;
    return buffer_ + offset + kHeaderSize;
}

void oxGfxRingBuffer::PopFront() {
    BlockHeader header;
    std::memcpy(&header, buffer_ + read_, sizeof(header));
    if (--live_ == 0) {  // the ring is empty: nothing lies at the next read position
        // Starting again at 0 also wins back a skipped tail and leaves the buffer as one run.
        read_ = write_ = 0;
        free_ = capacity_;
        return;
    }
    free_ += header.length;
    read_ += header.length;
    if (read_ == capacity_) {
        read_ = 0;
        return;
    }
    // A live block follows, either here or, after the unused tail, at offset 0.
    uint32_t word;
    std::memcpy(&word, buffer_ + read_, sizeof(word));
    if (word == kWrapMarker) {
        // The skipped tail becomes free again: with capacity 64 and write 24, free is now 40.
        free_ = capacity_ - write_;
        read_ = 0;
    }
}

void oxGfxRingBuffer::ReclaimReleased() {
    while (live_) {
        BlockHeader header;
        std::memcpy(&header, buffer_ + read_, sizeof(header));
        if (header.state != kReleased) return;
        PopFront();
    }
}

void oxGfxRingBuffer::FreeOldest() {
    std::lock_guard<oxGfxMutex> lock(mutex_);
    if (!live_) return;
    PopFront();  // the front block is always a live one: released blocks there are taken back at once
    ReclaimReleased();
}

void oxGfxRingBuffer::Release(void* block) {
    std::lock_guard<oxGfxMutex> lock(mutex_);
    if (!block || !live_) return;
    unsigned char* header = static_cast<unsigned char*>(block) - kHeaderSize;
    uint32_t state = kReleased;
    // Only the state changes; PopFront still needs the length.
    std::memcpy(header + offsetof(BlockHeader, state), &state, sizeof(state));
    ReclaimReleased();
}

void oxGfxRingBuffer::Term() {
    std::lock_guard<oxGfxMutex> lock(mutex_);
    // Lets the destructor follow an explicit Term without a second report.
    if (!buffer_) return;
    if (oxLogChannel* channel = g_GfxReportChannel.load(std::memory_order_acquire))
        channel->Error("Terminating ringbuffer : %u/%u kb (used/max) ", highWater_ / 1024, capacity_ / 1024);
    oxGfxAllocator::Free(buffer_);
    buffer_ = nullptr;
    capacity_ = free_ = live_ = read_ = write_ = 0;
}
