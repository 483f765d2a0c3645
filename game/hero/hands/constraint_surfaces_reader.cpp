#include <cstring>

#include "engine/platform/byte_order.h"
#include "game/hero/hands/constraint_surfaces.h"

namespace {

class CSurfaceReadCursor {
  public:
    CSurfaceReadCursor(const uint8_t* block, size_t size, bool swap)
        : block_(block), size_(size), swap_(swap) {}
    // The next 32-bit field; false once the block has none left.
    bool Read32(uint32_t& out) {
        if (size_ - used_ < 4) return false;
        uint32_t value = 0;
        std::memcpy(&value, block_ + used_, 4);
        used_ += 4;
        out = swap_ ? __builtin_bswap32(value) : value;
        return true;
    }
    void Skip(size_t bytes) { used_ += bytes; }
    size_t Left() const { return size_ - used_; }

  private:
    const uint8_t* block_;
    size_t size_;
    size_t used_ = 0;
    bool swap_;
};

}  // namespace

bool ReadHandlerConstraintSurfaces(const uint8_t* block, size_t size, CConstraintSurfaceSet& out) {
    out.surfaces.clear();
    out.records.clear();
    if (!block || size < 16) return false;
    uint64_t first = 0;
    std::memcpy(&first, block, 8);
    const uint64_t tag = CConstraintSurfaceSet::kTag;
    bool swap = false;
    if (first == ByteSwap64(uint32_t(tag), uint32_t(tag >> 32)))
        swap = true;
    else if (first != tag)
        return false;
    CSurfaceReadCursor cursor(block, size, swap);
    cursor.Skip(8);
    uint32_t surfaceCount = 0, recordCount = 0;
    if (!cursor.Read32(surfaceCount) || !cursor.Read32(recordCount)) return false;
    // Counts the block cannot hold are refused before anything is made room for.
    if (uint64_t(surfaceCount) * 16 + uint64_t(recordCount) * 64 > cursor.Left()) return false;
    out.surfaces.resize(surfaceCount);
    out.records.resize(recordCount);
    for (CConstraintSurface& s : out.surfaces) {
        uint32_t kind = 0, filler = 0;
        cursor.Read32(kind);
        cursor.Read32(s.words[0]);
        cursor.Read32(s.words[1]);
        cursor.Read32(filler);
        if (kind != CConstraintSurfaceSet::kSurfaceTag) {
            out.surfaces.clear();
            out.records.clear();
            return false;
        }
    }
    for (CConstraintSurfaceRecord& r : out.records)
        for (uint32_t& w : r.words)
            cursor.Read32(w);
    return true;
}
