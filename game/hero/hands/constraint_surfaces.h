// The hero's handling constraint surfaces: the surfaces his hands may hold on to, kept as surface records
// and further records. Made empty with room for a number of each, and written for the debug dump through
// a write cursor that can byte-swap every value to big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A surface record: its two words, written with its tag and a filler word (16 bytes).
struct CConstraintSurface {
    uint32_t words[2] = {0, 0};
};
// A further record: sixteen words of its own fields and sub-records (64 bytes).
struct CConstraintSurfaceRecord {
    uint32_t words[16] = {};
};

// Writes values into a caller's buffer; stops (and remembers it) when the next value would not fit.
class CSurfaceWriteCursor {
  public:
    CSurfaceWriteCursor(uint8_t* buffer, size_t size, bool bigEndian)
        : buffer_(buffer), size_(size), bigEndian_(bigEndian) {}
    void Write32(uint32_t value);
    void Write64(uint64_t value);
    size_t Written() const { return used_; }
    bool Overflowed() const { return overflow_; }

  private:
    void Put(const uint8_t* bytes, size_t count);
    uint8_t* buffer_;
    size_t size_;
    size_t used_ = 0;
    bool bigEndian_;
    bool overflow_ = false;
};

class CConstraintSurfaceSet {
  public:
    static constexpr uint64_t kTag = 0x46525553444E4148ull;  // low word "HAND", high word "SURF"
    static constexpr uint32_t kSurfaceTag = 0x46534348;
    static constexpr uint32_t kFiller = 0xCDCDCDCD;

    // Empty, with room for the counts given.
    void MakeEmpty(uint32_t surfaceRoom, uint32_t recordRoom);
    // The tag, the two counts, each surface record, then each further record; the bytes written (0 when
    // the buffer was too small: nothing is to be used then).
    size_t Serialize(uint8_t* buffer, size_t size, bool bigEndian) const;

    std::vector<CConstraintSurface> surfaces;
    std::vector<CConstraintSurfaceRecord> records;
};

// ---- Reading a surface block (constraint_surfaces_reader.cpp)
// The set from a surface block in either byte order: the block begins with the tag as it lies in memory
// (read as it lies) or with its bytes reversed (every 32-bit field then reversed too); the two counts, the
// surface records (their tag and filler checked) and the further records follow. False, and the set left
// empty, for any other beginning, a record of the wrong tag or a block shorter than its counts.
bool ReadHandlerConstraintSurfaces(const uint8_t* block, size_t size, CConstraintSurfaceSet& out);
