// What both cinematic file kinds share: the report channel of the cinematic library, the chunk walk, the
// resource collection of a "REFS" chunk, and the key search and sampling of property tracks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "engine/platform/oxlib.h"

// Formats into 512 characters at most and hands the text to the library's log sink, when one is
// installed, at the level with the library's name, the source and the line. Execution always goes on.
void oxCinReport(int level, const char* source, int line, const char* format, ...) OX_PRINTF(4, 5);

inline constexpr char kCinSourceScene[] = "Sources/CinScene";
inline constexpr char kCinSourceCinematic[] = "Sources/Cinematic";
inline constexpr char kCinSourceCollection[] = "include/oxCinematic/CinResCollection";
inline constexpr char kCinSourceProperty[] = "include/oxAnim/AnmProperty";

uint32_t oxCinLoad32(const uint8_t* p);
float oxCinLoadF(const uint8_t* p);

// Tags as they lie in the file.
inline constexpr uint32_t oxCinTag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}

struct oxCinChunk {
    const uint8_t* data = nullptr;  // the chunk's contents
    uint32_t size = 0;
};

// The first chunk of each tag; the walk stops at a chunk whose size runs past the buffer.
struct oxCinChunks {
    oxCinChunk head;  // "CIN!" or "SCE!"
    oxCinChunk data;  // "DATA"
    oxCinChunk refs;  // "REFS"
    bool hasRefs = false;
};
oxCinChunks oxCinWalkChunks(const uint8_t* buffer, size_t size, uint32_t headTag);

// One entry of a resource collection: type, flags (0x1 a 64-bit id follows, 0x2 a string id), size.
class oxResEntry {
  public:
    oxResEntry() = default;
    explicit oxResEntry(const uint8_t* at) : at_(at) {}
    bool Valid() const { return at_ != nullptr; }
    uint8_t GetType() const { return at_[0]; }
    uint8_t Flags() const { return at_[1]; }
    uint32_t Size() const { return uint32_t(at_[2]) | uint32_t(at_[3]) << 8; }
    bool HasId() const { return Flags() & 0x1; }
    bool HasStringID() const { return Flags() & 0x2; }
    uint64_t Id() const;  // the default id without one
    // The text (checked at load to end inside the entry), or null without a string id.
    const char* Text() const;
    // The bytes after the head and the id.
    uint32_t TextBytes() const { return Size() - (HasId() ? 12u : 4u); }

  private:
    const uint8_t* at_ = nullptr;
};

inline constexpr uint64_t kCinDefaultId = 0x0666666666666666ull;
inline constexpr uint32_t kCinUnresolvedHandle = 0x66666666u;

class oxResCollection {
  public:
    enum : uint8_t { OBJECT = 2, SCENE = 3, MORPH = 6, SUB = 9, MSG = 11, REF = 12, FX = 13 };

    oxResCollection() = default;
    oxResCollection(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
    // Null on success, else why the chunk cannot be one: entries past it, shorter than their head and id,
    // texts not ended inside their entry.
    static const char* Validate(const uint8_t* data, uint32_t size);

    uint32_t NbRes() const { return data_ && size_ >= 4 ? oxCinLoad32(data_) : 0; }
    // The entry at the index; reported, and invalid, outside 0 .. NbRes() - 1.
    oxResEntry GetEntry(int32_t index) const;

  private:
    const uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
};

// A property track's key search with float times: before the first key (or with fewer than 2 keys) key 0
// twice, after the last the last twice, else the pair around the time and the ratio clamped to [0, 1].
struct oxPropertyKeys {
    uint32_t from = 0, to = 0;
    float ratio = 0;
};
// A key track in place: u16 key count, u16 flags, a word, the float times, then the keys.
struct oxCinKeyTrack {
    const uint8_t* at = nullptr;
    uint32_t Count() const { return uint32_t(at[0]) | uint32_t(at[1]) << 8; }
    uint32_t Flags() const { return uint32_t(at[2]) | uint32_t(at[3]) << 8; }
    float Time(uint32_t k) const { return oxCinLoadF(at + 8 + 4 * size_t{k}); }
    const uint8_t* Key(uint32_t k, uint32_t keyBytes) const {
        return at + 8 + 4 * size_t{Count()} + keyBytes * size_t{k};
    }
    static uint32_t Bytes(uint32_t count, uint32_t keyBytes) { return 8 + (4 + keyBytes) * count; }
};
oxPropertyKeys oxPropertyFindKeys(const oxCinKeyTrack& track, float time);
bool oxPropertySampleFloat(const oxCinKeyTrack& track, float time, float* out);

// The key in force at a time: the from key of the search (key 0 before the first key time).
uint32_t oxCinKeyAt(const oxCinKeyTrack& track, float time);

Vec4 oxCinSampleVector(const oxCinKeyTrack& track, float time);
Quat oxCinSampleQuaternion(const oxCinKeyTrack& track, float time);
// The vector of 16-byte keys (reference index, x, y, z) and the from key's reference index.
Vec4 oxCinSampleRefVector(const oxCinKeyTrack& track, float time, int32_t* reference);
