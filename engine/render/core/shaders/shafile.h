// The files of the shader cache folder: the list "Shaders.lst", one token file KEY.sha per cache file
// key, and the prepared archive "Offline.sha". Binary fields are little-endian; a word is 32 bits. Token
// streams are Shader Model 3 function streams (version token first, end token last).
//
// The parsers check a whole image before anything is used: every count, offset, stream and string lies
// inside the image, so the loaders never read outside their buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/render/core/records/hashcode.h"

// ---- Shader keys ---------------------------------------------------------------------------------------

inline constexpr uint32_t kGfxShaderKindCount = 9;
inline constexpr uint64_t kGfxShaderKindMasks[kGfxShaderKindCount] = {
    0xF800EF69A5643910ull, 0xEE13F869B2753E1Bull, 0xCE8B97C1018DBB7Full,
    0x06D6E8B1E9802CCEull, 0x7E16DD465C95E935ull, 0x0E9BAE7199A0C5E8ull,
    0xC0D29FF7395AB7A4ull, 0x0789B37799A0C5EDull, 0x1ACA1AEB6207BD2Bull,
};
// The options key of a shader without options.
inline constexpr oxGfxHashcode kGfxNoShaderOptions{0};

// The key of a shader: its kind's mask XOR its name hash XOR its options key (kind below 9).
inline oxGfxHashcode oxGfxShaderKey(uint32_t kind, oxGfxHashcode name, oxGfxHashcode spec) {
    return oxGfxHashcode{kGfxShaderKindMasks[kind] ^ name.value ^ spec.value};
}

// A key as file names and the list write it: upper-case hexadecimal, no prefix, no leading zeros.
inline constexpr size_t kGfxCacheKeyChars = 17;
void oxGfxFormatCacheKey(uint64_t key, char (&out)[kGfxCacheKeyChars]);
// KEY followed by an extension (".sha", ".old").
inline constexpr size_t kGfxCacheFileNameChars = 32;
void oxGfxFormatCacheFileName(uint64_t key, const char* extension, char (&out)[kGfxCacheFileNameChars]);
// 1 to 16 hexadecimal digits (either case) and nothing else.
bool oxGfxParseCacheKey(const char* text, uint64_t* key);

// A whole file in one block of the library allocator (free it with oxGfxAllocator::Free); null when the
// file cannot be opened or read, or is larger than 1 GiB.
void* oxGfxReadWholeFile(const char* path, size_t* size);

// ---- Little-endian fields ------------------------------------------------------------------------------

inline uint32_t oxGfxLoad32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void oxGfxStore32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
inline void oxGfxStore64(uint8_t* p, uint64_t v) {
    std::memcpy(p, &v, 8);
}

// ---- Token files KEY.sha -------------------------------------------------------------------------------

struct oxGfxTokenRange {
    const uint32_t* tokens = nullptr;
    uint32_t count = 0;
};

// An entry: the shader's key, its first token word, the vertex stream's length in words (the pixel
// stream follows at once and runs to its own end token) and a word stored with it.
struct oxGfxShaEntry {
    uint64_t key = 0;
    uint32_t firstToken = 0;
    uint16_t vertexTokenCount = 0;
    uint16_t word = 0;
};

inline constexpr size_t kGfxShaHeaderBytes = 8;
inline constexpr size_t kGfxShaEntryBytes = 16;

// A checked KEY.sha image: header {entry count, token word count}, the token words, the entries.
struct oxGfxShaFile {
    uint32_t entryCount = 0;
    uint32_t tokenCount = 0;
    const uint32_t* tokens = nullptr;
    const uint8_t* entries = nullptr;

    oxGfxShaEntry Entry(uint32_t i) const;
    oxGfxTokenRange VertexStream(const oxGfxShaEntry& entry) const;
    oxGfxTokenRange PixelStream(const oxGfxShaEntry& entry) const;
};

// False when the image (4-byte aligned) is not a sound token file: it is shorter than its counts say, or
// an entry's vertex stream does not end exactly after its word count, or its pixel stream has no end
// token inside the token words.
bool oxGfxParseShaFile(const uint8_t* image, size_t size, oxGfxShaFile* out);
void oxGfxStoreShaHeader(uint8_t (&out)[kGfxShaHeaderBytes], uint32_t entryCount, uint32_t tokenCount);
void oxGfxStoreShaEntry(uint8_t (&out)[kGfxShaEntryBytes], const oxGfxShaEntry& entry);

// ---- The prepared archive "Offline.sha" ----------------------------------------------------------------

inline constexpr size_t kGfxOfflineHeaderBytes = 28;
inline constexpr size_t kGfxOfflineEntryBytes = 24;
inline constexpr size_t kGfxOfflineRecordBytes = 8;
inline constexpr size_t kGfxMaxCacheNameChars = 255;

// An entry: the shader's key, two words kept as they are, the first words of the two streams.
struct oxGfxOfflineEntry {
    uint64_t key = 0;
    uint32_t unused[2] = {};
    uint32_t vertexOffset = 0;
    uint32_t pixelOffset = 0;
};
// A kind record {string index, kind bits} or an alias record {name string index, target string index}.
struct oxGfxOfflineRecord {
    uint32_t first = 0;
    uint32_t second = 0;
};

// A checked "Offline.sha" image: seven header words (1 entries, 2 token words, 3 kind records,
// 4 strings, 5 alias records), then the token words, the entries, the zero-terminated names, the kind
// records and the alias records.
struct oxGfxOfflineFile {
    uint32_t header[7] = {};
    const uint32_t* tokens = nullptr;
    const uint8_t* entries = nullptr;
    const char* strings = nullptr;  // the first name; each follows the previous one's zero byte
    const uint8_t* kinds = nullptr;
    const uint8_t* aliases = nullptr;

    uint32_t EntryCount() const { return header[1]; }
    uint32_t TokenCount() const { return header[2]; }
    uint32_t KindCount() const { return header[3]; }
    uint32_t StringCount() const { return header[4]; }
    uint32_t AliasCount() const { return header[5]; }
    oxGfxOfflineEntry Entry(uint32_t i) const;
    oxGfxOfflineRecord Kind(uint32_t i) const;
    oxGfxOfflineRecord Alias(uint32_t i) const;
    oxGfxTokenRange VertexStream(const oxGfxOfflineEntry& entry) const;
    oxGfxTokenRange PixelStream(const oxGfxOfflineEntry& entry) const;
};

// False when the image (4-byte aligned) is not a sound archive: a region runs past its end, a stream has
// no end token inside the token words, a name is longer than 255 characters or not terminated, or a
// record names a string that does not exist.
bool oxGfxParseOfflineSha(const uint8_t* image, size_t size, oxGfxOfflineFile* out);
void oxGfxStoreOfflineEntry(uint8_t (&out)[kGfxOfflineEntryBytes], const oxGfxOfflineEntry& entry);

// ---- The list "Shaders.lst" ----------------------------------------------------------------------------

// A line: a count, KEY, a time stamp (0 for a current file), then `count` names.
struct oxGfxShaderListLine {
    int32_t count = 0;
    int32_t time = 0;
    char key[kGfxMaxCacheNameChars + 1] = {};  // as written
};

// Reads the lines of a list text. Fields are separated by any white space; names are skipped.
class oxGfxShaderListReader {
  public:
    oxGfxShaderListReader(const char* text, size_t size) : p_(text), end_(text + size) {}
    // The next line; false at the end of the text and at the first line that does not give its three
    // leading fields (or gives a KEY of more than 255 characters).
    bool Next(oxGfxShaderListLine* line);

  private:
    void SkipSpace();
    bool ReadInt(int32_t* value);
    // The next word's length, and its start in *word; 0 at the end of the text.
    size_t ReadWord(const char** word);

    const char* p_;
    const char* end_;
};

// Writes one list line, "0 KEY 0" and a Windows line end, into out; returns its length.
size_t oxGfxFormatShaderListLine(uint64_t key, char (&out)[64]);
