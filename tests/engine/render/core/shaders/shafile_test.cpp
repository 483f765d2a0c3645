/*
 * Binary shader archives and the text list of shader keys are parsed here from images built in
 * memory. Two helper structs write the archive layouts, one for token files and one for offline
 * archives, and the tests bend a single field or cut the end to see the parser refuse it. Accepted
 * files are checked by resolving an entry to its vertex and pixel token streams. The last tests
 * read list lines in sequence and convert cache keys to and from text.
 */
#include "engine/render/core/shaders/shafile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/render/core/shaders/shader_fixture.h"

namespace {

using shadertest::Assemble;

// A token file image in 4-byte aligned memory, edited by the tests.
struct ShaImage {
    // The layout is entry count, token word count, the tokens, then the entries at four words
    // each. Both counts are taken from the real data, so an image is consistent until a test edits
    // words.
    ShaImage(std::vector<uint32_t> tokens, std::vector<oxGfxShaEntry> entries) {
        words.push_back(static_cast<uint32_t>(entries.size()));
        words.push_back(static_cast<uint32_t>(tokens.size()));
        words.insert(words.end(), tokens.begin(), tokens.end());
        for (const oxGfxShaEntry& e : entries) {
            uint8_t bytes[kGfxShaEntryBytes];
            // The library's own store function sets the byte layout of an entry. The copy below
            // takes 16 bytes, so kGfxShaEntryBytes must not be smaller than that.
            oxGfxStoreShaEntry(bytes, e);
            uint32_t w[4];
            std::memcpy(w, bytes, sizeof(w));
            words.insert(words.end(), w, w + 4);
        }
    }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(words.data()); }
    size_t size() const { return words.size() * 4; }
    std::vector<uint32_t> words;
};

// The streams lie back to back, so the pixel stream begins at the index equal to the vertex
// stream's length.
std::vector<uint32_t> Pair() {
    std::vector<uint32_t> tokens = Assemble(shadertest::kVertexSource);
    const std::vector<uint32_t> pixel = Assemble(shadertest::kRedSource);
    tokens.insert(tokens.end(), pixel.begin(), pixel.end());
    return tokens;
}

TEST(ShaFile, EntriesResolveToTheirTwoStreams) {
    const uint32_t vertexWords = static_cast<uint32_t>(Assemble(shadertest::kVertexSource).size());
    const std::vector<uint32_t> tokens = Pair();
    // An entry holds a key, the first token word, the vertex word count and one extra value. It
    // has no pixel offset: the pixel stream is found from where the vertex stream ends.
    ShaImage image(tokens, {{0x1234, 0, static_cast<uint16_t>(vertexWords), 9}});
    oxGfxShaFile file;
    ASSERT_TRUE(oxGfxParseShaFile(image.data(), image.size(), &file));
    ASSERT_EQ(file.entryCount, 1u);
    const oxGfxShaEntry entry = file.Entry(0);
    EXPECT_EQ(entry.key, 0x1234u);
    EXPECT_EQ(entry.word, 9);
    EXPECT_EQ(file.VertexStream(entry).count, vertexWords);
    // 0xFFFE0300 is the vs_3_0 version token, so a stream includes its version token as well as
    // its end token.
    EXPECT_EQ(file.VertexStream(entry).tokens[0], 0xFFFE0300u);
    // The pixel stream starts right after the vertex stream and runs to its end token.
    EXPECT_EQ(file.PixelStream(entry).tokens, file.tokens + vertexWords);
    EXPECT_EQ(file.PixelStream(entry).count, tokens.size() - vertexWords);
}

TEST(ShaFile, DamagedImagesAreRefused) {
    const uint32_t vertexWords = static_cast<uint32_t>(Assemble(shadertest::kVertexSource).size());
    const std::vector<uint32_t> tokens = Pair();
    const auto words = static_cast<uint32_t>(tokens.size());
    const oxGfxShaEntry good{1, 0, static_cast<uint16_t>(vertexWords), 0};
    struct Case {
        const char* what;
        oxGfxShaEntry entry;
        int headerWord;  // -1: none changed
        uint32_t headerValue;
        size_t cut;  // bytes cut from the end
    };
    // Each case breaks one thing. The header value 0xFFFFFFFF is the sharpest: times 4 bytes plus
    // the 8-byte header it wraps to 4 in 32 bits, so the size check needs wider arithmetic. In the
    // last case the vertex range ends exactly at the final token word, leaving nothing for a pixel
    // stream.
    const Case cases[] = {
        {"more entries than the file holds", good, 0, 2, 0},
        {"more token words than the file holds", good, 1, 0xFFFFFFFF, 0},
        {"a file cut short", good, -1, 0, 4},
        {"a vertex stream past the tokens", {1, words, static_cast<uint16_t>(vertexWords), 0}, -1, 0, 0},
        {"a vertex count that misses the end token",
         {1, 0, static_cast<uint16_t>(vertexWords - 1), 0},
         -1,
         0,
         0},
        {"no vertex words", {1, 0, 0, 0}, -1, 0, 0},
        {"no pixel stream after the vertex stream",
         {1, words - vertexWords, static_cast<uint16_t>(vertexWords), 0},
         -1,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShaImage image(tokens, {c.entry});
        // The header is changed after the image is built, so the data stays as it was and just the
        // count is false.
        if (c.headerWord >= 0) image.words[c.headerWord] = c.headerValue;
        oxGfxShaFile file;
        EXPECT_FALSE(oxGfxParseShaFile(image.data(), image.size() - c.cut, &file));
    }
    oxGfxShaFile file;
    EXPECT_FALSE(oxGfxParseShaFile(nullptr, 0, &file));
    // Two zero counts make an 8-byte file, which is valid: no entries is not an error.
    ShaImage empty({}, {});
    EXPECT_TRUE(oxGfxParseShaFile(empty.data(), empty.size(), &file));
    EXPECT_FALSE(oxGfxParseShaFile(empty.data() + 1, empty.size() - 1, &file));  // not aligned
}

// An archive image built word by word.
struct OfflineImage {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> words;  // aligned copy

    OfflineImage(const std::vector<uint32_t>& tokens, uint32_t vertexOffset, uint32_t pixelOffset,
                 const std::vector<std::string>& strings, std::vector<oxGfxOfflineRecord> kinds,
                 std::vector<oxGfxOfflineRecord> aliases) {
        // Word 1 is the entry count, then come the counts of token words, kinds, strings and
        // aliases. The sections follow in another order, with the strings ahead of the kinds.
        const uint32_t header[7] = {0,
                                    1,
                                    static_cast<uint32_t>(tokens.size()),
                                    static_cast<uint32_t>(kinds.size()),
                                    static_cast<uint32_t>(strings.size()),
                                    static_cast<uint32_t>(aliases.size()),
                                    0};
        Put(header, sizeof(header));
        Put(tokens.data(), tokens.size() * 4);
        uint8_t entry[kGfxOfflineEntryBytes];
        // Unlike a token file entry, this one stores separate offsets for the vertex and the pixel
        // stream.
        oxGfxStoreOfflineEntry(entry, {0x55, {}, vertexOffset, pixelOffset});
        Put(entry, sizeof(entry));
        for (const std::string& s : strings)
            Put(s.c_str(), s.size() + 1);
        // Strings have any length, so these records may start off a 4-byte boundary; "A" with its
        // terminator takes 2 bytes.
        for (const oxGfxOfflineRecord& r : kinds)
            Put(&r, sizeof(r));
        for (const oxGfxOfflineRecord& r : aliases)
            Put(&r, sizeof(r));
    }
    void Put(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    bool Parse(oxGfxOfflineFile* file, size_t cut = 0) {
        // The word count is rounded up, so 33 bytes need 9 words, but the parser gets the true
        // byte size less the cut. The padding is never part of the file.
        words.assign((bytes.size() + 3) / 4, 0);
        std::memcpy(words.data(), bytes.data(), bytes.size());
        return oxGfxParseOfflineSha(reinterpret_cast<const uint8_t*>(words.data()), bytes.size() - cut, file);
    }
};

TEST(OfflineSha, NamesKindsAndAliasesAreChecked) {
    const std::vector<uint32_t> tokens = Pair();
    const auto vertexWords = static_cast<uint32_t>(Assemble(shadertest::kVertexSource).size());
    const auto words = static_cast<uint32_t>(tokens.size());
    const std::string longest(255, 'x');
    struct Case {
        const char* what;
        uint32_t vertexOffset, pixelOffset;
        std::vector<std::string> strings;
        // A record's first value is a string index. A kind's second value is a plain number, an
        // alias's is another string index, so {0, 1} needs two strings.
        oxGfxOfflineRecord kind, alias;
        size_t cut;
        bool ok;
    };
    // The limits are tested from both sides: 255 characters pass and 256 do not, and with one
    // string index 1 is already out of range. A pixel offset of 0 lies inside the tokens but leads
    // to the vertex stream, so the kind of stream is checked too.
    const Case cases[] = {
        {"a sound archive", 0, vertexWords, {"A", longest}, {0, 3}, {0, 1}, 0, true},
        {"a name of 256 characters", 0, vertexWords, {"A", longest + "y"}, {0, 3}, {0, 1}, 0, false},
        {"a kind record naming no string", 0, vertexWords, {"A"}, {1, 3}, {0, 0}, 0, false},
        {"an alias naming no string", 0, vertexWords, {"A"}, {0, 3}, {0, 7}, 0, false},
        {"a vertex stream past the tokens", words, vertexWords, {"A"}, {0, 3}, {0, 0}, 0, false},
        {"a pixel offset at a vertex stream", 0, 0, {"A"}, {0, 3}, {0, 0}, 0, false},
        {"records cut by the end of the file", 0, vertexWords, {"A"}, {0, 3}, {0, 0}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OfflineImage image(tokens, c.vertexOffset, c.pixelOffset, c.strings, {c.kind}, {c.alias});
        oxGfxOfflineFile file;
        EXPECT_EQ(image.Parse(&file, c.cut), c.ok);
        if (!c.ok) continue;
        EXPECT_STREQ(file.strings, "A");
        EXPECT_EQ(file.Kind(0).second, 3u);
        EXPECT_EQ(file.PixelStream(file.Entry(0)).count, words - vertexWords);
    }
    // A name cut by the end of the file.
    OfflineImage cut(tokens, 0, vertexWords, {}, {}, {});
    // Byte 16 is the low byte of header word 4, the string count.
    cut.bytes[16] = 1;  // one string...
    // Twelve bytes take the letters without the terminating zero, so the search for the name's end
    // has to stop at the file size.
    cut.Put("unterminated", 12);
    oxGfxOfflineFile file;
    EXPECT_FALSE(cut.Parse(&file));
}

TEST(ShaderList, LinesGiveCountKeyAndTime) {
    // The count says how many names to skip after the three fields, across line breaks if need be,
    // as the third entry shows. A negative count skips none. The last line is well formed but lies
    // behind the one that stops the reader.
    const std::string text =
        "0 1ACA1AEB6207BD2B 0\r\n"
        "2 1A2B 5 first second\n"
        "1 FF 0\n  name-on-the-next-line\n"
        "-3 AB 0\n"
        "x 12 0\n"
        "0 CD 0\n";
    oxGfxShaderListReader reader(text.data(), text.size());
    struct Expected {
        int32_t count;
        const char* key;
        int32_t time;
    };
    const Expected expected[] = {{0, "1ACA1AEB6207BD2B", 0}, {2, "1A2B", 5}, {1, "FF", 0}, {-3, "AB", 0}};
    oxGfxShaderListLine line;
    for (const Expected& e : expected) {
        ASSERT_TRUE(reader.Next(&line));
        EXPECT_EQ(line.count, e.count);
        EXPECT_STREQ(line.key, e.key);
        EXPECT_EQ(line.time, e.time);
    }
    EXPECT_FALSE(reader.Next(&line));  // reading stops at the first line without its fields

    const std::string longKey = "0 " + std::string(256, 'A') + " 0\n";
    oxGfxShaderListReader tooLong(longKey.data(), longKey.size());
    EXPECT_FALSE(tooLong.Next(&line));
    // The line itself is valid, so the first call succeeds. Skipping names must end with the text
    // instead of running on to the count.
    const std::string names = "100000000 AB 0 a b";  // names past the end of the text
    oxGfxShaderListReader many(names.data(), names.size());
    EXPECT_TRUE(many.Next(&line));
    EXPECT_FALSE(many.Next(&line));
}

TEST(ShaderList, KeysAndLines) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t key;
    };
    // A key is 1 to 16 hexadecimal digits in either case and must fill the whole text, so path
    // parts, extensions and spaces are refused.
    const Case cases[] = {
        {"1ACA1AEB6207BD2B", true, 0x1ACA1AEB6207BD2Bull},
        {"1a2b", true, 0x1A2B},
        {"0", true, 0},
        {"", false, 0},
        {"11ACA1AEB6207BD2B", false, 0},  // 17 digits
        {"../1A2B", false, 0},
        {"1A2B.sha", false, 0},
        {"1A 2B", false, 0},
    };
    for (const Case& c : cases) {
        uint64_t key = 0;
        EXPECT_EQ(oxGfxParseCacheKey(c.text, &key), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(key, c.key) << c.text;
        }
    }
    char line[64];
    // The returned length is what bounds the string here, so it must cover the line ending as
    // well.
    EXPECT_EQ(std::string(line, oxGfxFormatShaderListLine(0x1ACA1AEB6207BD2Bull, line)),
              "0 1ACA1AEB6207BD2B 0\r\n");
    char name[kGfxCacheFileNameChars];
    oxGfxFormatCacheFileName(0xAB, ".old", name);
    // Keys are written in upper case without leading zeros.
    EXPECT_STREQ(name, "AB.old");
    EXPECT_EQ(oxGfxShaderKey(8, oxGfxHashcode(0), kGfxNoShaderOptions).value, 0x1ACA1AEB6207BD2Bull);
}

}  // namespace
