#include "game/hero/hands/constraint_surfaces.h"

#include <cstring>

void CSurfaceWriteCursor::Put(const uint8_t* bytes, size_t count) {
    if (overflow_ || size_ - used_ < count) {
        overflow_ = true;
        return;
    }
    if (bigEndian_)
        for (size_t i = 0; i < count; ++i)
            buffer_[used_ + i] = bytes[count - 1 - i];
    else
        std::memcpy(buffer_ + used_, bytes, count);
    used_ += count;
}

void CSurfaceWriteCursor::Write32(uint32_t value) {
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    Put(bytes, 4);
}

void CSurfaceWriteCursor::Write64(uint64_t value) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    Put(bytes, 8);
}

void CConstraintSurfaceSet::MakeEmpty(uint32_t surfaceRoom, uint32_t recordRoom) {
    surfaces.clear();
    records.clear();
    surfaces.reserve(surfaceRoom);
    records.reserve(recordRoom);
}

size_t CConstraintSurfaceSet::Serialize(uint8_t* buffer, size_t size, bool bigEndian) const {
    CSurfaceWriteCursor cursor(buffer, size, bigEndian);
    // The cursor reverses the bytes of every value it writes: the tag then lies as ByteSwap64 of itself.
    cursor.Write64(kTag);
    cursor.Write32(static_cast<uint32_t>(surfaces.size()));
    cursor.Write32(static_cast<uint32_t>(records.size()));
    for (const CConstraintSurface& s : surfaces) {
        cursor.Write32(kSurfaceTag);
        cursor.Write32(s.words[0]);
        cursor.Write32(s.words[1]);
        cursor.Write32(kFiller);
    }
    for (const CConstraintSurfaceRecord& r : records)
        for (uint32_t w : r.words)
            cursor.Write32(w);
    return cursor.Overflowed() ? 0 : cursor.Written();
}
