/*
 * Turns shader cache images into checked views, reads the cache's text list and writes the same
 * formats back. oxGfxParseShaFile and oxGfxParseOfflineSha test the image against its own counts
 * and fill a file struct whose pointers lead into the caller's buffer, so that buffer must outlive
 * the struct. The Entry, Kind, Alias and stream accessors then decode records on demand without
 * checking indices, and rely on the parse having succeeded. The list reader is separate: it moves
 * a cursor through the text, and a line it cannot parse ends the reading.
 */
#include "engine/render/core/shaders/shafile.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>

#include "compat/gfx/gfx.h"
#include "engine/platform/memory/gfxobject.h"

// ---- Keys ----------------------------------------------------------------------------------------------

void oxGfxFormatCacheKey(uint64_t key, char (&out)[kGfxCacheKeyChars]) {
    // The largest key takes 16 digits, which with the terminating zero fills the 17 characters
    // exactly; key 0 is written as "0".
    std::snprintf(out, sizeof(out), "%llX", static_cast<unsigned long long>(key));
}

void oxGfxFormatCacheFileName(uint64_t key, const char* extension, char (&out)[kGfxCacheFileNameChars]) {
    // The precision cuts the extension to 8 characters, so the longest result is 16 + 8 + 1 = 25
    // bytes and fits the 32-byte buffer.
    std::snprintf(out, sizeof(out), "%llX%.8s", static_cast<unsigned long long>(key), extension);
}

// Leaves *key untouched on failure, including for an empty text.
bool oxGfxParseCacheKey(const char* text, uint64_t* key) {
    uint64_t value = 0;
    size_t digits = 0;
    for (; text[digits]; ++digits) {
        const char c = text[digits];
        // A 17th character is refused before the shift below could push the top digit out of the
        // 64-bit value. The cast is needed because isxdigit is undefined for negative char values.
        if (digits == 16 || !std::isxdigit(static_cast<unsigned char>(c))) return false;
        // Setting bit 0x20 folds upper case to lower case, so 'F' and 'f' both give 15. "1F" runs
        // 1, then 1 << 4 | 15 = 31.
        value = value << 4 | static_cast<uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    if (digits == 0) return false;
    *key = value;
    return true;
}

// Writes *size only on success, so a caller must test the returned pointer before it uses the
// size.
void* oxGfxReadWholeFile(const char* path, size_t* size) {
    // The limit also fits a 32-bit long, the type in which ftell reports the length.
    constexpr long kMaxBytes = 1L << 30;
    FILE* file = std::fopen(path, "rb");
    if (!file) return nullptr;
    void* block = nullptr;
    long length = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
    if (length >= 0 && length <= kMaxBytes && std::fseek(file, 0, SEEK_SET) == 0) {
        // An empty file still gets a one-byte block, so it comes back as a non-null pointer with
        // size 0 and cannot be mistaken for a failure.
        block = oxGfxAllocator::Alloc(length > 0 ? static_cast<size_t>(length) : 1);
        // A short read counts as failure: the block is given back here, since the caller gets only
        // null and could not free it.
        if (block && std::fread(block, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length)) {
            oxGfxAllocator::Free(block);
            block = nullptr;
        }
    }
    std::fclose(file);
    if (block) *size = static_cast<size_t>(length);
    return block;
}

namespace {

// Token words are read in place through a uint32_t pointer, so the image itself has to be aligned.
// Records need no alignment because they are loaded with memcpy.
bool Aligned(const uint8_t* image) {
    return reinterpret_cast<uintptr_t>(image) % alignof(uint32_t) == 0;
}

// The length of the stream starting at word `first` of `count` token words that ends with its end token
// inside them; 0 when there is none.
uint32_t StreamLength(const uint32_t* tokens, uint32_t count, uint64_t first, bool pixel) {
    // Keeps count - first from wrapping below zero. `first` is 64 bits wide so that a sum of two
    // file fields arrives here unwrapped.
    if (first >= count) return 0;
    return compat::gfx::ShaderTokenCount(tokens + first, static_cast<uint32_t>(count - first), pixel);
}

}  // namespace

// ---- Token files ---------------------------------------------------------------------------------------

oxGfxShaEntry oxGfxShaFile::Entry(uint32_t i) const {
    // The index is widened before the multiplication, so a large index does not wrap at 32 bits
    // where size_t is wider.
    const uint8_t* p = entries + size_t{i} * kGfxShaEntryBytes;
    oxGfxShaEntry entry;
    entry.key = uint64_t{oxGfxLoad32(p + 4)} << 32 | oxGfxLoad32(p);
    entry.firstToken = oxGfxLoad32(p + 8);
    std::memcpy(&entry.vertexTokenCount, p + 12, 2);
    std::memcpy(&entry.word, p + 14, 2);
    return entry;
}

// Does no checking: the length comes straight from the entry, and the parser has already confirmed
// it against the end token.
oxGfxTokenRange oxGfxShaFile::VertexStream(const oxGfxShaEntry& entry) const {
    return {tokens + entry.firstToken, entry.vertexTokenCount};
}

// The file stores no pixel length, so this scans for the end token on each call. With firstToken
// 10 and 5 vertex words the pixel stream starts at word 15.
oxGfxTokenRange oxGfxShaFile::PixelStream(const oxGfxShaEntry& entry) const {
    const uint64_t first = uint64_t{entry.firstToken} + entry.vertexTokenCount;
    return {tokens + first, StreamLength(tokens, tokenCount, first, true)};
}

// Fills a local struct and copies it to *out only at the end, so a refused image leaves *out as it
// was.
bool oxGfxParseShaFile(const uint8_t* image, size_t size, oxGfxShaFile* out) {
    if (!image || !Aligned(image) || size < kGfxShaHeaderBytes) return false;
    oxGfxShaFile file;
    file.entryCount = oxGfxLoad32(image);
    file.tokenCount = oxGfxLoad32(image + 4);
    const uint64_t tokenBytes = uint64_t{file.tokenCount} * 4;
    // All terms are 64-bit, so large counts cannot wrap round to a small sum. With 100 token words
    // and 2 entries the image needs 8 + 400 + 32 = 440 bytes; extra bytes at the end are accepted.
    if (kGfxShaHeaderBytes + tokenBytes + uint64_t{file.entryCount} * kGfxShaEntryBytes > size) return false;
    file.tokens = reinterpret_cast<const uint32_t*>(image + kGfxShaHeaderBytes);
    file.entries = image + kGfxShaHeaderBytes + tokenBytes;
    for (uint32_t i = 0; i < file.entryCount; ++i) {
        const oxGfxShaEntry entry = file.Entry(i);
        const uint32_t vertexWords = entry.vertexTokenCount;
        // The comparison is >= because at least one word must remain for the pixel stream: first
        // word 10 plus 5 words is refused when the file has just 15.
        if (vertexWords == 0 || uint64_t{entry.firstToken} + vertexWords >= file.tokenCount) return false;
        // The scan is limited to the stated length, so equality means the end token is the last of
        // those words. An earlier end token gives a smaller count and refuses the file.
        if (compat::gfx::ShaderTokenCount(file.tokens + entry.firstToken, vertexWords, false) != vertexWords)
            return false;
        if (file.PixelStream(entry).count == 0) return false;
    }
    *out = file;
    return true;
}

void oxGfxStoreShaHeader(uint8_t (&out)[kGfxShaHeaderBytes], uint32_t entryCount, uint32_t tokenCount) {
    oxGfxStore32(out, entryCount);
    oxGfxStore32(out + 4, tokenCount);
}

// The byte offsets 0, 8, 12 and 14 must stay in step with those oxGfxShaFile::Entry reads.
void oxGfxStoreShaEntry(uint8_t (&out)[kGfxShaEntryBytes], const oxGfxShaEntry& entry) {
    oxGfxStore64(out, entry.key);
    oxGfxStore32(out + 8, entry.firstToken);
    std::memcpy(out + 12, &entry.vertexTokenCount, 2);
    std::memcpy(out + 14, &entry.word, 2);
}

// ---- The prepared archive ------------------------------------------------------------------------------

oxGfxOfflineEntry oxGfxOfflineFile::Entry(uint32_t i) const {
    const uint8_t* p = entries + size_t{i} * kGfxOfflineEntryBytes;
    oxGfxOfflineEntry entry;
    entry.key = uint64_t{oxGfxLoad32(p + 4)} << 32 | oxGfxLoad32(p);
    entry.unused[0] = oxGfxLoad32(p + 8);
    entry.unused[1] = oxGfxLoad32(p + 12);
    entry.vertexOffset = oxGfxLoad32(p + 16);
    entry.pixelOffset = oxGfxLoad32(p + 20);
    return entry;
}

oxGfxOfflineRecord oxGfxOfflineFile::Kind(uint32_t i) const {
    const uint8_t* p = kinds + size_t{i} * kGfxOfflineRecordBytes;
    return {oxGfxLoad32(p), oxGfxLoad32(p + 4)};
}

oxGfxOfflineRecord oxGfxOfflineFile::Alias(uint32_t i) const {
    const uint8_t* p = aliases + size_t{i} * kGfxOfflineRecordBytes;
    return {oxGfxLoad32(p), oxGfxLoad32(p + 4)};
}

// The archive stores only start offsets, so the length is found by scanning; a count of 0 means no
// complete stream starts there.
oxGfxTokenRange oxGfxOfflineFile::VertexStream(const oxGfxOfflineEntry& entry) const {
    return {tokens + entry.vertexOffset, StreamLength(tokens, TokenCount(), entry.vertexOffset, false)};
}

oxGfxTokenRange oxGfxOfflineFile::PixelStream(const oxGfxOfflineEntry& entry) const {
    return {tokens + entry.pixelOffset, StreamLength(tokens, TokenCount(), entry.pixelOffset, true)};
}

// Regions have no stored offsets: where one starts follows from the sizes of those before it, so
// they must be taken in file order. *out is written only when all checks pass.
bool oxGfxParseOfflineSha(const uint8_t* image, size_t size, oxGfxOfflineFile* out) {
    if (!image || !Aligned(image) || size < kGfxOfflineHeaderBytes) return false;
    oxGfxOfflineFile file;
    for (uint32_t i = 0; i < 7; ++i)
        file.header[i] = oxGfxLoad32(image + 4 * i);
    // Each region in turn; `at` never passes `size`.
    uint64_t at = kGfxOfflineHeaderBytes;
    auto take = [&](uint64_t bytes) -> const uint8_t* {
        // Compares with the bytes left instead of adding to `at`, so a huge size cannot wrap. A
        // refused region leaves `at` where it was.
        if (bytes > size - at) return nullptr;
        const uint8_t* region = image + at;
        at += bytes;
        return region;
    };
    const uint8_t* tokens = take(uint64_t{file.TokenCount()} * 4);
    file.entries = take(uint64_t{file.EntryCount()} * kGfxOfflineEntryBytes);
    if (!tokens || !file.entries) return false;
    // The tokens begin right after the 28-byte header, a multiple of 4, so they are aligned
    // whenever the image is.
    file.tokens = reinterpret_cast<const uint32_t*>(tokens);
    file.strings = reinterpret_cast<const char*>(image + at);
    // Names vary in length, so walking over all of them is the only way to find where the kind
    // records begin. A name takes at least its zero byte, so a false string count soon runs out of
    // image.
    for (uint32_t i = 0; i < file.StringCount(); ++i) {
        const uint64_t room = std::min<uint64_t>(size - at, kGfxMaxCacheNameChars + 1);
        const void* zero = std::memchr(image + at, 0, static_cast<size_t>(room));
        if (!zero) return false;  // longer than 255 characters, or cut by the end of the file
        // Steps past the zero byte: a two-letter name at offset 100 has its zero at 102, and the
        // next region or name starts at 103.
        at = static_cast<const uint8_t*>(zero) - image + 1;
    }
    file.kinds = take(uint64_t{file.KindCount()} * kGfxOfflineRecordBytes);
    file.aliases = take(uint64_t{file.AliasCount()} * kGfxOfflineRecordBytes);
    if (!file.kinds || !file.aliases) return false;
    for (uint32_t i = 0; i < file.EntryCount(); ++i) {
        const oxGfxOfflineEntry entry = file.Entry(i);
        if (file.VertexStream(entry).count == 0 || file.PixelStream(entry).count == 0) return false;
    }
    // Only the first word of a kind record is a string index, whereas an alias record has two to
    // check.
    for (uint32_t i = 0; i < file.KindCount(); ++i)
        if (file.Kind(i).first >= file.StringCount()) return false;
    for (uint32_t i = 0; i < file.AliasCount(); ++i) {
        const oxGfxOfflineRecord alias = file.Alias(i);
        if (alias.first >= file.StringCount() || alias.second >= file.StringCount()) return false;
    }
    *out = file;
    return true;
}

void oxGfxStoreOfflineEntry(uint8_t (&out)[kGfxOfflineEntryBytes], const oxGfxOfflineEntry& entry) {
    oxGfxStore64(out, entry.key);
    oxGfxStore32(out + 8, entry.unused[0]);
    oxGfxStore32(out + 12, entry.unused[1]);
    oxGfxStore32(out + 16, entry.vertexOffset);
    oxGfxStore32(out + 20, entry.pixelOffset);
}

// ---- The list ------------------------------------------------------------------------------------------

void oxGfxShaderListReader::SkipSpace() {
    // The cast to unsigned char matters because isspace is undefined for negative values, which
    // bytes above 127 can be.
    while (p_ < end_ && std::isspace(static_cast<unsigned char>(*p_)))
        ++p_;
}

// Moves the cursor past the number only on success; after a failure it rests on the first
// non-space character. Reading stops at the first non-digit, so "12ab" gives 12 and leaves "ab" as
// the next word.
bool oxGfxShaderListReader::ReadInt(int32_t* value) {
    SkipSpace();
    const char* p = p_;
    const bool negative = p < end_ && *p == '-';
    if (p < end_ && (*p == '-' || *p == '+')) ++p;
    if (p == end_ || !std::isdigit(static_cast<unsigned char>(*p))) return false;
    int64_t magnitude = 0;
    // Clamping at 2147483648 in each round keeps the 64-bit product from overflowing however many
    // digits follow. That value is one above INT32_MAX so that INT32_MIN can be read exactly; a
    // positive number is clamped once more below, so 99999999999 gives 2147483647.
    for (; p < end_ && std::isdigit(static_cast<unsigned char>(*p)); ++p)
        magnitude = std::min<int64_t>(magnitude * 10 + (*p - '0'), int64_t{INT32_MAX} + 1);
    *value = static_cast<int32_t>(negative ? -magnitude : std::min<int64_t>(magnitude, INT32_MAX));
    p_ = p;
    return true;
}

// The word is a view into the list text without a terminating zero, so callers must use the
// returned length.
size_t oxGfxShaderListReader::ReadWord(const char** word) {
    SkipSpace();
    *word = p_;
    while (p_ < end_ && !std::isspace(static_cast<unsigned char>(*p_)))
        ++p_;
    return static_cast<size_t>(p_ - *word);
}

bool oxGfxShaderListReader::Next(oxGfxShaderListLine* line) {
    int32_t count = 0, time = 0;
    const char* key = nullptr;
    if (!ReadInt(&count)) return false;
    const size_t keyLength = ReadWord(&key);
    // The length test comes before the copy and leaves room for the terminator in line->key.
    // Nothing is written to *line until all three fields have been read.
    if (keyLength == 0 || keyLength > kGfxMaxCacheNameChars || !ReadInt(&time)) return false;
    std::memcpy(line->key, key, keyLength);
    line->key[keyLength] = '\0';
    line->count = count;
    line->time = time;
    const char* name = nullptr;
    // Line ends count as plain white space, so it is `count`, not the line break, that decides
    // where the next line begins. A zero or negative count skips nothing, and the end of the text
    // stops a count that is too large.
    for (int32_t i = 0; i < count && ReadWord(&name) != 0; ++i) {  // the names are not used
    }
    return true;
}

size_t oxGfxFormatShaderListLine(uint64_t key, char (&out)[64]) {
    // The longest line is 22 characters, well inside the buffer. Key 0xAB gives "0 AB 0" and the
    // line end, 8 characters in all.
    int n = std::snprintf(out, sizeof(out), "%d %llX %d\r\n", 0, static_cast<unsigned long long>(key), 0);
    return n < 0 ? 0 : static_cast<size_t>(n);
}
