// Reading a "HANDSURF" block. The block is never written: it is parsed into the table's own groups and
// surfaces, each count checked against what the block still holds before anything is made room for.
#include <cstring>
#include <limits>

#include "engine/platform/contract.h"
#include "game/hero/hands/constraint_surfaces.h"
#include "game/objects/registry/object_host.h"

namespace {

// Reads a block front to back as 32-bit words, giving false instead of reading past the end.
class CWordReader {
  public:
    CWordReader(const uint8_t* block, size_t size, bool swap) : block_(block), size_(size), swap_(swap) {}
    // The next word, byte-swapped in a swapped block unless it is to stay as written.
    bool Word(uint32_t& out, bool swappable = true) {
        // used_ never passes size_, so the unsigned difference cannot wrap. A failed read moves
        // nothing and leaves the output as it was.
        if (size_ - used_ < 4) return false;
        // Copied bytewise because the block need not be aligned for a 32-bit read.
        std::memcpy(&out, block_ + used_, 4);
        used_ += 4;
        if (swap_ && swappable) out = __builtin_bswap32(out);
        return true;
    }
    bool Float(float& out) {
        uint32_t bits = 0;
        if (!Word(bits)) return false;
        std::memcpy(&out, &bits, 4);
        return true;
    }
    bool Vector(Vec4& v) { return Float(v.x) && Float(v.y) && Float(v.z) && Float(v.w); }
    size_t Left() const { return size_ - used_; }

  private:
    const uint8_t* block_;
    size_t size_;
    size_t used_ = 0;
    bool swap_;
};

// Always gives false, so a caller can log the reason and fail in one return statement.
bool Refuse(const char* why) {
    ObjectLog().Error("Handling constraint surfaces: %s, the block is refused\n", why);
    return false;
}

}  // namespace

bool CHandlingConstraintSurfaces::ReadInPlace(const uint8_t* block, size_t size) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!block || size < 16) return Refuse("the block is shorter than its tag and counts");
    uint64_t first = 0;
    std::memcpy(&first, block, 8);
    bool swap = false;
    // The tag alone settles the byte order: reversed as a whole, it means that the block's words
    // need swapping.
    if (first == __builtin_bswap64(kTag))
        swap = true;
    else if (first != kTag)
        return Refuse("the block does not begin with \"HANDSURF\"");
    CWordReader in(block + 8, size - 8, swap);
    uint32_t groupWord = 0, surfaceWord = 0;
    // The size test above covers these 8 bytes, so the results need no check.
    in.Word(groupWord);
    in.Word(surfaceWord);
    // Every group takes 16 bytes and every surface at least 64: counts the block cannot hold are refused
    // before anything is made room for.
    if (uint64_t(groupWord) * 16 + uint64_t(surfaceWord) * 64 > in.Left() ||
        groupWord > uint32_t(std::numeric_limits<int32_t>::max()) ||
        surfaceWord > uint32_t(std::numeric_limits<int32_t>::max()))
        return Refuse("its counts are more than the block holds");
    // Everything is built in local vectors, so a refusal at any later point leaves the table as it
    // was.
    std::vector<CConstraintSurfaceGroup> readGroups(groupWord);
    uint64_t surfaceSum = 0;
    for (CConstraintSurfaceGroup& g : readGroups) {
        uint32_t count = 0, pointer = 0;
        in.Word(g.tag);
        in.Word(g.handlerKey);
        in.Word(count);
        in.Word(pointer, false);
        g.surfaceCount = static_cast<int32_t>(count);
        surfaceSum += count;
        if (count > surfaceWord || surfaceSum > surfaceWord)
            return Refuse("its groups hold more surfaces than its surface count");
    }
    // The chaining below gives every surface to exactly one group by counting through the pool, so
    // the sum must match exactly.
    if (surfaceSum != surfaceWord) return Refuse("its groups hold fewer surfaces than its surface count");
    std::vector<CConstraintSurface> readPool(surfaceWord);
    for (CConstraintSurface& s : readPool) {
        uint32_t pointer = 0;
        // The first check allowed 64 bytes per surface but could not know of rows, and those of
        // earlier surfaces may have used up the space.
        if (in.Left() < 64) return Refuse("a surface record is cut short");
        in.Vector(s.basePosition);
        in.Vector(s.baseRotation);
        in.Word(pointer, false);
        uint32_t rowsWord = 0, columnsWord = 0;
        in.Word(rowsWord);
        in.Word(columnsWord);
        in.Word(s.key);
        in.Word(s.flags);
        in.Word(pointer, false);
        in.Word(s.words[0], false);
        in.Word(s.words[1], false);
        // A row header takes 16 bytes and a sample 32, so 2 rows of 8 columns need 32 + 512 = 544
        // bytes. The reads below rely on this check and do not test their results.
        if (uint64_t(rowsWord) * 16 + uint64_t(rowsWord) * columnsWord * 32 > in.Left())
            return Refuse("a surface's rows are more than the block holds");
        // A surface without rows is accepted with its base pose alone; its column count is dropped
        // and stays 0, and SampleSurfacePose returns false for it.
        if (rowsWord == 0) continue;
        if (columnsWord == 0) return Refuse("a surface has rows of no columns");
        s.AllocRows(rowsWord, columnsWord);
        for (uint32_t r = 0; r < rowsWord; ++r) {
            uint32_t count = 0;
            in.Word(pointer, false);
            in.Word(count);
            in.Word(s.rows[r].words[0], false);
            in.Word(s.rows[r].words[1], false);
            // The samplers index every row by the surface's column count, so rows of unequal
            // length cannot be allowed.
            if (count != columnsWord)
                return Refuse("a row's sample count differs from its surface's columns");
        }
        for (uint32_t r = 0; r < rowsWord; ++r)
            for (uint32_t c = 0; c < columnsWord; ++c) {
                in.Vector(s.At(r, c).position);
                in.Vector(s.At(r, c).rotation);
            }
    }
    // The chains: each group's surfaces follow one another in the pool.
    size_t at = 0;
    // The position runs on across the groups: with counts 2 and 3, the first group takes surfaces
    // 0 and 1 and the second 2 to 4.
    for (CConstraintSurfaceGroup& g : readGroups) {
        g.first = g.surfaceCount > 0 ? &readPool[at] : nullptr;
        for (int32_t i = 0; i < g.surfaceCount; ++i, ++at)
            readPool[at].next = i + 1 < g.surfaceCount ? &readPool[at + 1] : nullptr;
    }
    // Moving a vector hands over its buffer, so the chain pointers set above stay valid in the
    // table's pool.
    groups = std::move(readGroups);
    pool = std::move(readPool);
    // Room equals use after a read, so AddGroup returns null on such a table.
    groupCapacity = groupCount = static_cast<int32_t>(groupWord);
    surfaceCapacity = surfacesUsed = static_cast<int32_t>(surfaceWord);
    inPlace = true;
    return true;
}
