/*
 * Checks the chunk stream, a buffer of 32-bit words, by writing chunks, comparing the raw words
 * and searching or reading them back. A chunk is a header of two words and a payload; a
 * container's payload is made of further chunks, and the root at word 0 encloses the rest. Writing
 * pairs a Begin call with EndChunk, reading pairs EnterChunk with LeaveChunk, and both move the
 * same depth. Later tests overfill the stream, nest too deeply or damage headers by hand, and
 * ErrorLog gathers the reports.
 */
#include "game/core/progress/chunk_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/game/core/progress/progress_fixture.h"

namespace {

using zorva::test::Bytes;
using zorva::test::ChildTags;
using zorva::test::ErrorLog;
using zorva::test::Words;

constexpr uint32_t kSta = ChunkTag("STA");
constexpr uint32_t kRoo = ChunkTag("ROO");

struct Stream : CChunkWriter {
    explicit Stream(size_t bytes = 256) { EXPECT_TRUE(Create(bytes)); }
};

// Writes one complete data chunk into the container that is open, or into the root. With replace
// set, an earlier chunk it stands for is dropped when the new one closes; without it, chunks with
// the same tag stay side by side, which the version search needs.
void WriteData(CChunkWriter& stream, uint32_t tag, uint8_t version, std::vector<uint32_t> words,
               bool replace = true) {
    if (replace)
        stream.BeginReplacingChunk(tag, version, true);
    else
        stream.BeginChunk(tag, version, true);
    stream.WriteWords(words.data(), words.size());
    stream.EndChunk();
}

TEST(ChunkStream, FreshStreamHoldsOnlyTheRoot) {
    Stream stream(64);
    std::vector<uint8_t> bytes = Bytes(stream);
    ASSERT_EQ(bytes.size(), 64u);
    // The first word has the version in its top byte and the tag's three letters below it; the
    // second has the kind and the length. Memory holds the lowest byte first, so these bytes and
    // the two words checked next agree on a little-endian machine.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
              (std::vector<uint8_t>{0x5A, 0x56, 0x4B, 0x01, 0x00, 0x00, 0x40, 0x00}));
    EXPECT_EQ(Words(stream)[0], 0x014B565Au);
    EXPECT_EQ(Words(stream)[1], 0x00400000u);
    for (size_t i = 8; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(stream.Depth(), 0);
    EXPECT_EQ(stream.WriteCount(), 0);
    EXPECT_EQ(stream.ReadCount(), 0);
}

TEST(ChunkStream, ChunkHeadersCarryTagVersionKindAndLength) {
    Stream stream;
    stream.BeginChunk(ChunkTag("BNK"), 1, false);
    EXPECT_EQ(stream.WriteCount(), 1);
    WriteData(stream, kSta, 5, {7, 8, 9}, false);
    stream.EndChunk();
    const uint32_t* w = Words(stream);
    // Root: one container of 2 + 2 + 3 words.
    EXPECT_EQ(w[1], 0x00400000u | 7);
    EXPECT_EQ(w[2], 0x01424E4Bu);  // "BNK" v1
    // A length counts payload words without the chunk's own header: the container holds 2 + 3 = 5
    // and the root 2 + 5 = 7. The bits above the length tell a container, 0x00400000, from data,
    // 0x00C00000.
    EXPECT_EQ(w[3], 0x00400000u | 5);
    EXPECT_EQ(w[4], 0x05535441u);
    EXPECT_EQ(w[5], 0x00C00000u | 3);
    EXPECT_EQ((std::vector<uint32_t>{w[6], w[7], w[8], w[9]}), (std::vector<uint32_t>{7, 8, 9, 0}));
    EXPECT_EQ(stream.Depth(), 0);
    EXPECT_EQ(stream.WriteCount(), 0);
}

TEST(ChunkStream, FieldsAreStoredAsWords) {
    Stream stream;
    stream.BeginChunk(kSta, 5, true);
    stream.WriteBool(true);
    stream.WriteByte(0xAB);
    stream.WriteFloat(1.5f);
    stream.WriteU64(0x1122334455667788ull);
    stream.WriteInt(-2);
    stream.EndChunk();
    // The root's header and the chunk's header take two words each, so the payload starts at word
    // 4. The 64-bit value fills two words, low half first, and the other four fields one word
    // each, six in all.
    const uint32_t* payload = Words(stream) + 4;
    EXPECT_EQ(ChunkLengthOf(Words(stream) + 2), 6u);
    EXPECT_EQ(payload[0], 1u);
    EXPECT_EQ(payload[1], 0xABu);
    EXPECT_EQ(payload[2], 0x3FC00000u);
    EXPECT_EQ(payload[3], 0x55667788u);
    EXPECT_EQ(payload[4], 0x11223344u);
    EXPECT_EQ(payload[5], 0xFFFFFFFEu);
}

TEST(ChunkStream, StringsEndWithAZeroOnAWordBoundary) {
    struct Case {
        const char* text;
        size_t words;
    };
    // A string takes its length / 4 + 1 words, rounded down before the 1 is added: "ABC" and its
    // zero fill one word, "ABCD" needs five bytes and so two words, "KEYBOARD" nine bytes and
    // three words.
    for (const Case& c : {Case{"", 1}, Case{"A", 1}, Case{"ABC", 1}, Case{"ABCD", 2}, Case{"KEYBOARD", 3}}) {
        Stream stream;
        stream.BeginChunk(kSta, 1, true);
        stream.WriteString(c.text);
        // A marker behind the string. Reading it back below proves that ReadString moves past the
        // whole stored string and its padding, even when the four-byte buffer took only three
        // characters.
        stream.WriteWord(0xFFFFFFFF);
        stream.EndChunk();
        ASSERT_EQ(ChunkLengthOf(Words(stream) + 2), c.words + 1) << c.text;
        const uint8_t* bytes = stream.Begin() + 16;
        EXPECT_EQ(std::memcmp(bytes, c.text, std::strlen(c.text)), 0);
        for (size_t i = std::strlen(c.text); i < c.words * 4; ++i)
            EXPECT_EQ(bytes[i], 0) << c.text << " byte " << i;

        CChunkReader reader = ChunkPayload(Words(stream) + 2);
        char text[4];
        ASSERT_TRUE(reader.ReadString(text, sizeof(text)));
        EXPECT_EQ(std::string(text), std::string(c.text).substr(0, 3));  // cut to the capacity
        uint32_t after = 0;
        EXPECT_TRUE(reader.ReadWord(after));
        EXPECT_EQ(after, 0xFFFFFFFFu);
    }
}

// An empty reader (no words, a null start) and an empty source (null, no bytes) read and write nothing:
// the copies they would make of no bytes never touch the null pointer.
TEST(ChunkStream, EmptyReadersAndEmptySourcesMoveNothing) {
    CChunkReader none;
    char text[8] = "kept";
    EXPECT_FALSE(none.ReadString(text, sizeof(text)));
    EXPECT_STREQ(text, "kept");
    EXPECT_FALSE(none.ReadBytes(text, 4));
    EXPECT_STREQ(text, "kept");
    EXPECT_EQ(none.Remaining(), 0u);

    Stream stream;
    stream.BeginChunk(kSta, 1, true);
    // Writing nothing counts as success and adds no words, so the 7 written next is the first
    // payload word.
    EXPECT_TRUE(stream.WriteBytes(nullptr, 0));
    EXPECT_TRUE(stream.WriteWords(nullptr, 0));
    stream.WriteWord(7);
    stream.EndChunk();
    EXPECT_EQ(ChunkLengthOf(Words(stream) + 2), 1u);
    EXPECT_EQ(Words(stream)[4], 7u);
}

TEST(ChunkStream, WritingAChunkAgainMovesItToTheEnd) {
    Stream stream;
    WriteData(stream, kSta, 5, {1});
    WriteData(stream, kRoo, 2, {2});
    // The new chunk is added at the end, and 'ROO' moves forward into the place of the older
    // 'STA'. The root then holds 3 + 4 = 7 words, so the bytes from (2 + 7) x 4 = 36 on must be
    // zero.
    WriteData(stream, kSta, 5, {3, 4});
    EXPECT_EQ(ChildTags(stream, stream.Root()), "ROO STA");
    const uint32_t* sta = stream.FindTaggedChunk(nullptr, kSta, stream.Root(), 5);
    ASSERT_NE(sta, nullptr);
    EXPECT_EQ(ChunkLengthOf(sta), 2u);
    EXPECT_EQ(sta[2], 3u);
    // Nothing is left behind the root's payload.
    const uint8_t* bytes = stream.Begin();
    size_t used = (2 + ChunkLengthOf(stream.Root())) * 4;
    for (size_t i = used; i < stream.SizeBytes(); ++i)
        ASSERT_EQ(bytes[i], 0) << i;
}

TEST(ChunkStream, ClosingAnEmptyChunkRemovesIt) {
    Stream stream;
    WriteData(stream, kRoo, 2, {5});
    std::vector<uint8_t> before = Bytes(stream);
    stream.BeginChunk(kSta, 5, true);
    stream.EndChunk();
    // Comparing the whole buffer shows that the two header words are taken back as well, not only
    // left out of the root's length.
    EXPECT_EQ(Bytes(stream), before);
    // A container whose only child was empty is empty too.
    stream.BeginChunk(ChunkTag("BNK"), 1, false);
    stream.BeginChunk(kSta, 5, true);
    stream.EndChunk();
    stream.EndChunk();
    EXPECT_EQ(Bytes(stream), before);
}

TEST(ChunkStream, FindTaggedChunkSkipsOtherVersions) {
    struct Case {
        std::vector<uint8_t> versions;  // of the 'STA' chunks, in order
        int found;                      // index of the chunk found, -1 for none
    };
    for (const Case& c : {Case{{4, 5}, 1}, Case{{4}, -1}, Case{{5, 4}, 0}, Case{{4, 4, 5, 5}, 2}}) {
        Stream stream;
        // The payload is the chunk's own index, so the value read back tells which one was found:
        // versions 4, 4, 5, 5 give 2, the first chunk of version 5.
        for (size_t i = 0; i < c.versions.size(); ++i)
            WriteData(stream, kSta, c.versions[i], {uint32_t(i)}, false);
        const uint32_t* chunk = stream.FindTaggedChunk(nullptr, kSta, stream.Root(), 5);
        if (c.found < 0) {
            EXPECT_EQ(chunk, nullptr);
        } else {
            ASSERT_NE(chunk, nullptr);
            EXPECT_EQ(chunk[2], uint32_t(c.found));
        }
        // FindChunk takes any version.
        EXPECT_EQ(stream.FindChunk(nullptr, kSta, stream.Root()), Words(stream) + 2);
    }
}

TEST(ChunkStream, ClearLeavesOnlyTheRoot) {
    Stream stream(128);
    Stream fresh(128);
    WriteData(stream, kSta, 5, {1, 2});
    WriteData(stream, kRoo, 2, {3});
    stream.Clear();
    // Equality with a fresh stream means that the old payload words are zeroed, not merely cut off
    // by the root's length.
    EXPECT_EQ(Bytes(stream), Bytes(fresh));
    EXPECT_EQ(stream.FindTaggedChunk(nullptr, kSta, stream.Root(), 5), nullptr);
    EXPECT_EQ(stream.FindTaggedChunk(nullptr, kRoo, stream.Root(), 2), nullptr);
}

TEST(ChunkStream, EnteredChunksAreReadInPlace) {
    Stream stream;
    stream.BeginChunk(ChunkTag("GST"), 2, false);
    WriteData(stream, ChunkTag("AUD"), 2, {10, 11});
    stream.EndChunk();

    // A wrong version is refused without changing the counts, so no LeaveChunk belongs to this
    // call.
    EXPECT_FALSE(stream.EnterChunk(ChunkTag("GST"), 1));
    EXPECT_EQ(stream.ReadCount(), 0);
    ASSERT_TRUE(stream.EnterChunk(ChunkTag("GST"), 2));
    ASSERT_TRUE(stream.EnterChunk(ChunkTag("AUD"), 2));
    EXPECT_EQ(stream.Depth(), 2);
    EXPECT_EQ(stream.ReadCount(), 2);
    CChunkReader reader = stream.Payload();
    uint32_t a = 0, b = 0, c = 77;
    EXPECT_TRUE(reader.ReadWord(a));
    EXPECT_TRUE(reader.ReadWord(b));
    EXPECT_FALSE(reader.ReadWord(c));  // past the payload: the value is kept
    EXPECT_EQ(a, 10u);
    EXPECT_EQ(b, 11u);
    EXPECT_EQ(c, 77u);
    stream.LeaveChunk();
    stream.LeaveChunk();
    EXPECT_EQ(stream.Depth(), 0);
    EXPECT_EQ(stream.ReadCount(), 0);
}

TEST(ChunkStream, CopyFromTakesTheWholeBufferOfAStreamOfTheSameSize) {
    ErrorLog log;
    Stream source(128);
    Stream same(128);
    Stream other(256);
    WriteData(source, kSta, 5, {42});
    EXPECT_TRUE(same.CopyFrom(source));
    EXPECT_EQ(Bytes(same), Bytes(source));

    std::vector<uint8_t> before = Bytes(other);
    // The sizes must be equal: 128 bytes are refused by a stream of 256 although they would fit,
    // and the target keeps its contents.
    EXPECT_FALSE(other.CopyFrom(source));
    EXPECT_EQ(Bytes(other), before);
    EXPECT_TRUE(log.Mentions("copy"));
}

// ---- Capacity and nesting ---------------------------------------------------------------------------------

TEST(ChunkStream, AWriteThatDoesNotFitFailsAndItsChunkIsLeftOut) {
    ErrorLog log;
    Stream stream(64);  // 16 words: the root and 14 more
    WriteData(stream, kRoo, 2, {1, 2});
    std::vector<uint8_t> before = Bytes(stream);

    ASSERT_TRUE(stream.BeginChunk(kSta, 5, true));
    EXPECT_TRUE(stream.WriteWord(3));
    std::vector<uint32_t> big(9, 0xAA);  // 2 + 4 + 2 + 1 + 9 > 16
    EXPECT_FALSE(stream.WriteWords(big.data(), big.size()));
    EXPECT_TRUE(log.Mentions("STA"));
    EXPECT_FALSE(stream.WriteWord(4));  // the chunk is given up: later writes do nothing
    // A chunk that was given up still needs its EndChunk, which brings the depth and the buffer
    // back to where they were.
    stream.EndChunk();

    EXPECT_EQ(Bytes(stream), before);
    EXPECT_EQ(stream.Depth(), 0);
    EXPECT_EQ(stream.WriteCount(), 0);
    // Words that fit still go in.
    WriteData(stream, kSta, 5, std::vector<uint32_t>(8, 5));
    EXPECT_EQ(ChildTags(stream, stream.Root()), "ROO STA");
    EXPECT_EQ(ChunkLengthOf(stream.Root()), 14u);
}

// A chunk written again that no longer fits must not lose the one it was to replace: the older 'STA'
// stays, byte for byte, whichever way the new one fails (a word, a nested chunk, its header).
TEST(ChunkStream, AReplacingWriteThatDoesNotFitLeavesTheStreamAsItWas) {
    struct Case {
        const char* name;
        void (*write)(CChunkWriter&);
    };
    const Case cases[] = {
        {"words",
         [](CChunkWriter& s) {
             // Ten words are in use when a case starts, 2 + 5 + 3. The new header makes twelve, so
             // twenty more cannot fit into the 20-word buffer.
             s.BeginReplacingChunk(kSta, 5, true);
             std::vector<uint32_t> big(20, 0xAB);
             EXPECT_FALSE(s.WriteWords(big.data(), big.size()));
             s.EndChunk();
         }},
        {"nested data",
         [](CChunkWriter& s) {
             s.BeginReplacingChunk(kSta, 5, false);
             // This inner chunk fits and brings the total to 16. The next header makes 18 and its
             // words fail, which must give up the enclosing replacement too, along with the inner
             // chunk already written.
             WriteData(s, kRoo, 2, {1, 2});
             std::vector<uint32_t> big(20, 0xCD);
             WriteData(s, ChunkTag("HRO"), 2, big, false);
             s.EndChunk();
         }},
        {"nested header",
         [](CChunkWriter& s) {
             s.BeginReplacingChunk(kSta, 5, false);
             WriteData(s, kRoo, 2, std::vector<uint32_t>(5, 7));  // one word left
             EXPECT_FALSE(s.BeginChunk(ChunkTag("HRO"), 2, true));
             // The first call answers the refused header, the second closes the outer chunk.
             s.EndChunk();
             s.EndChunk();
         }},
        {"bank key",
         [](CChunkWriter& s) {
             const uint32_t* older = s.FindChunk(nullptr, kSta, s.Root());
             // The chunk to replace is given by its address here, not looked up by tag.
             s.BeginChunkReplacing(older, kSta, 5, true);
             std::vector<uint32_t> big(20, 0xEF);
             s.WriteWords(big.data(), big.size());
             s.EndChunk();
         }},
    };
    for (const Case& c : cases) {
        ErrorLog log;
        Stream stream(80);  // 20 words
        WriteData(stream, kSta, 5, {1, 2, 3});
        WriteData(stream, kRoo, 2, {4});
        std::vector<uint8_t> before = Bytes(stream);
        c.write(stream);
        EXPECT_EQ(Bytes(stream), before) << c.name;
        EXPECT_EQ(stream.Depth(), 0) << c.name;
        EXPECT_EQ(stream.WriteCount(), 0) << c.name;
        EXPECT_FALSE(log.errors.empty()) << c.name;
    }
}

TEST(ChunkStream, AReplacingWriteClosedWholeTakesThePlaceOfTheOlderChunk) {
    Stream stream(80);
    WriteData(stream, kSta, 5, {1, 2, 3});
    WriteData(stream, kRoo, 2, {4});
    // Both take room until the new one is closed: 2 + 5 + 3 + 5 + 5 words of 20.
    WriteData(stream, kSta, 5, {7, 8, 9});
    EXPECT_EQ(ChildTags(stream, stream.Root()), "ROO STA");
    // 'ROO' takes three words and the new 'STA' five; the older 'STA' no longer counts.
    EXPECT_EQ(ChunkLengthOf(stream.Root()), 8u);
    const uint32_t* sta = stream.FindChunk(nullptr, kSta, stream.Root());
    ASSERT_NE(sta, nullptr);
    EXPECT_EQ(sta[2], 7u);
    // An older chunk is removed also when the new one is left empty.
    stream.BeginReplacingChunk(kRoo, 2, true);
    stream.EndChunk();
    EXPECT_EQ(ChildTags(stream, stream.Root()), "STA");
    // Only the root's header and the five words of 'STA' are left, so the bytes from 28 on must be
    // zero.
    for (size_t i = 4 * (2 + 5); i < stream.SizeBytes(); ++i)
        ASSERT_EQ(stream.Begin()[i], 0) << i;
}

TEST(ChunkStream, AStringThatDoesNotFitWritesNothing) {
    ErrorLog log;
    Stream stream(24);
    stream.BeginChunk(kSta, 1, true);
    // The stream has six words, and the two headers use four. Eight characters and the zero need
    // three, so the string is refused whole instead of being cut to the two words that are free.
    EXPECT_FALSE(stream.WriteString("TOO LONG"));  // 3 words where 2 are left
    stream.EndChunk();
    EXPECT_EQ(ChunkLengthOf(stream.Root()), 0u);
    for (size_t i = 8; i < stream.SizeBytes(); ++i)
        ASSERT_EQ(stream.Begin()[i], 0) << i;
}

TEST(ChunkStream, ChunksNestAtMostSevenLevelsBelowTheRoot) {
    ErrorLog log;
    Stream stream(1024);
    // One entry of the stack belongs to the root.
    constexpr int kLevels = CChunkWriter::kStackSize - 1;
    auto openLevels = [&] {
        // The level doubles as the version, which tells the containers apart later although they
        // share one tag.
        for (int level = 1; level <= kLevels; ++level)
            ASSERT_TRUE(stream.BeginChunk(ChunkTag("BNK"), uint8_t(level), false)) << level;
    };
    auto closeLevels = [&](int count) {
        for (int level = 0; level < count; ++level)
            stream.EndChunk();
    };
    openLevels();
    // A refused Begin call still counts as opened, and so does one made inside it. Both need an
    // EndChunk before the seventh container is the current one again.
    EXPECT_FALSE(stream.BeginChunk(kSta, 5, true));
    EXPECT_TRUE(log.Mentions("deep"));
    EXPECT_FALSE(stream.WriteWord(1));  // inside the refused chunk
    EXPECT_FALSE(stream.BeginChunk(kRoo, 2, true));
    stream.EndChunk();
    stream.EndChunk();  // the refused chunk and the one inside it
    EXPECT_EQ(stream.Depth(), kLevels);
    closeLevels(kLevels);
    EXPECT_EQ(stream.Depth(), 0);
    EXPECT_EQ(stream.WriteCount(), 0);
    // The containers the refused chunk was meant for are incomplete: none of them is kept.
    EXPECT_EQ(ChunkLengthOf(stream.Root()), 0u);

    openLevels();
    stream.EndChunk();                // the seventh container, empty
    WriteData(stream, kRoo, 2, {9});  // data on the seventh level
    closeLevels(kLevels - 1);
    EXPECT_EQ(stream.Depth(), 0);
    EXPECT_EQ(stream.WriteCount(), 0);

    // Six containers around the data chunk, each 2 words longer than the one inside.
    const uint32_t* chunk = stream.Root();
    for (int level = 1; level < kLevels; ++level) {
        chunk = stream.FindTaggedChunk(nullptr, ChunkTag("BNK"), chunk, uint8_t(level));
        ASSERT_NE(chunk, nullptr) << level;
        // The data chunk takes three words in all, so the sixth container has length 3, the fifth
        // 5 and the first 3 + 2 x 5 = 13.
        EXPECT_EQ(ChunkLengthOf(chunk), 3u + 2u * uint32_t(kLevels - 1 - level));
    }
    EXPECT_EQ(ChildTags(stream, chunk), "ROO");
}

TEST(ChunkStream, ReadingEntersAtMostSevenLevelsBelowTheRoot) {
    ErrorLog log;
    Stream stream(256);
    // Eight nested containers by hand, the innermost holding one data chunk of one word.
    uint32_t* w = reinterpret_cast<uint32_t*>(stream.Begin());
    constexpr uint32_t kNested = 8;
    w[1] = 0x00400000u | (3 + 2 * kNested);
    for (uint32_t level = 1; level <= kNested; ++level) {
        w[2 * level] = ChunkWord0(ChunkTag("BNK"), 1);
        w[2 * level + 1] = 0x00400000u | (3 + 2 * (kNested - level));
    }
    w[2 * kNested + 2] = ChunkWord0(kRoo, 2);
    w[2 * kNested + 3] = 0x00C00000u | 1;
    for (int level = 1; level < CChunkWriter::kStackSize; ++level)
        ASSERT_TRUE(stream.EnterChunk(ChunkTag("BNK"), 1)) << level;
    // A refused EnterChunk does not count, unlike a refused BeginChunk, so seven LeaveChunk calls
    // lead back to the root.
    EXPECT_FALSE(stream.EnterChunk(ChunkTag("BNK"), 1));
    EXPECT_TRUE(log.Mentions("deep"));
    EXPECT_EQ(stream.ReadCount(), CChunkWriter::kStackSize - 1);
    for (int level = 1; level < CChunkWriter::kStackSize; ++level)
        stream.LeaveChunk();
    EXPECT_EQ(stream.Depth(), 0);
}

TEST(ChunkStream, ChunksOpenOnlyInContainersOpenForWriting) {
    ErrorLog log;
    Stream stream;
    WriteData(stream, ChunkTag("GST"), 2, {1});
    std::vector<uint8_t> before = Bytes(stream);

    stream.BeginChunk(kSta, 5, true);
    EXPECT_FALSE(stream.BeginChunk(kRoo, 2, true));  // inside a data chunk
    stream.EndChunk();
    stream.EndChunk();
    // 'STA' received no words of its own and its child was refused, so closing it leaves no trace.
    EXPECT_EQ(Bytes(stream), before);

    ASSERT_TRUE(stream.EnterChunk(ChunkTag("GST"), 2));
    EXPECT_FALSE(stream.BeginChunk(kRoo, 2, true));  // would overwrite what follows the entered chunk
    EXPECT_FALSE(stream.WriteWord(5));
    // Answers the refused BeginChunk and has to come before LeaveChunk, because the innermost
    // chunk is closed first.
    stream.EndChunk();
    stream.LeaveChunk();
    EXPECT_EQ(Bytes(stream), before);
    EXPECT_FALSE(stream.WriteWord(6));  // the root holds chunks, not words
    EXPECT_EQ(Bytes(stream), before);
}

TEST(ChunkStream, TheLargestStreamHoldsTheLongestChunk) {
    ErrorLog log;
    CChunkWriter stream;
    // A size above the limit is reduced and reported, and creation still succeeds.
    ASSERT_TRUE(stream.Create(CChunkWriter::kMaxBytes + 4096));
    EXPECT_EQ(stream.SizeBytes(), CChunkWriter::kMaxBytes);
    EXPECT_TRUE(log.Mentions("cut"));
    stream.BeginChunk(kSta, 5, true);
    // Header and words together make exactly kChunkLengthMask, the largest length the root's
    // header can store. One more word would not fit into that field.
    std::vector<uint32_t> words(kChunkLengthMask - kChunkHeaderWords, 1);
    EXPECT_TRUE(stream.WriteWords(words.data(), words.size()));
    EXPECT_FALSE(stream.WriteWord(2));
    // The failed word gave the chunk up: write it again without it.
    stream.EndChunk();
    EXPECT_EQ(ChunkLengthOf(stream.Root()), 0u);
    stream.BeginChunk(kSta, 5, true);
    stream.WriteWords(words.data(), words.size());
    stream.EndChunk();
    EXPECT_EQ(ChunkLengthOf(stream.Root()), kChunkLengthMask);
    EXPECT_EQ(Words(stream)[1], 0x00400000u | kChunkLengthMask);
}

// ---- Saved streams ------------------------------------------------------------------------------------

TEST(ChunkStream, WalksStayInsideTheBufferAndTheParent) {
    Stream stream(64);
    WriteData(stream, kRoo, 2, {1});
    WriteData(stream, kSta, 5, {2});
    uint32_t* w = reinterpret_cast<uint32_t*>(stream.Begin());

    // The root claims more words than the buffer holds: its chunks are still found, and the walk stops
    // at the buffer's end.
    w[1] = 0x00400000u | kChunkLengthMask;
    EXPECT_NE(stream.FindTaggedChunk(nullptr, kSta, stream.Root(), 5), nullptr);
    EXPECT_EQ(stream.FindChunk(nullptr, ChunkTag("XYZ"), stream.Root()), nullptr);
    stream.BeginChunk(ChunkTag("XYZ"), 1, true);  // no room left behind the claimed payload
    EXPECT_FALSE(stream.WriteWord(3));
    stream.EndChunk();

    // A chunk that passes its parent's end ends the walk.
    w[1] = 0x00400000u | 6;
    w[3] = 0x00C00000u | 40;
    EXPECT_EQ(stream.FindChunk(nullptr, kRoo, stream.Root()), nullptr);
    EXPECT_EQ(stream.FindChunk(nullptr, kSta, stream.Root()), nullptr);
}

TEST(ChunkStream, DamagedChunksAreReportedOnceByTagAndPlace) {
    ErrorLog log;
    Stream stream(64);
    WriteData(stream, kRoo, 2, {1});
    WriteData(stream, kSta, 5, {2});
    uint32_t* w = reinterpret_cast<uint32_t*>(stream.Begin());
    w[6] = 0x00C00000u | 30;  // 'ROO' lies at word 2, 'STA' at word 5 and claims 30 words
    // Both searches meet the same damaged header, yet the log must hold a single entry. The
    // damaged chunk itself is not returned either, although its tag matches.
    EXPECT_EQ(stream.FindChunk(nullptr, kSta, stream.Root()), nullptr);
    EXPECT_EQ(stream.FindChunk(nullptr, ChunkTag("XYZ"), stream.Root()), nullptr);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_TRUE(log.Mentions("Chunk 'STA' at word 5 refused: its length passes the end of its parent 'KVZ'"))
        << log.errors[0];

    // Looking for chunks inside a data chunk finds none.
    w[6] = 0x00C00000u | 1;
    EXPECT_EQ(stream.FindChunk(nullptr, kRoo, stream.FindChunk(nullptr, kSta, stream.Root())), nullptr);
    EXPECT_TRUE(log.Mentions("Chunk 'STA' at word 5 refused: it is searched for chunks but holds data"));

    // A stream that does not begin with its root holds nothing.
    w[0] = ChunkWord0(ChunkTag("ABC"), 1);
    EXPECT_EQ(stream.FindChunk(nullptr, kRoo, stream.Root()), nullptr);
    EXPECT_TRUE(log.Mentions("Chunk 'ABC' at word 0 refused: the stream does not begin with its root 'KVZ'"));
}

}  // namespace
