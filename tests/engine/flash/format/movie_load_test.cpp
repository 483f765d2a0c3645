// Reading a movie into a player: the header's checks, the whole-chain check of damaged movies, the tag
// classes and load hooks, the record layouts, the block and arena a player needs, and the pacing of
// updates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/flash/format/movie_format.h"
#include "engine/platform/file/container.h"
#include "tests/engine/flash/flash_fixture.h"

namespace zorva::test {
namespace {

using tools::VmfActions;
using tools::VmfMovie;
using tools::VmfPlace;
using tools::VmfTagAt;

// Three frames on the main timeline, a nested sprite with two of its own, a bitmap and a shape.
VmfMovie FiveFrameMovie() {
    // Later tests rely on this order. The root is tag 0, the bitmap tag 1 and the shape tag 2, and
    // the first bitmap's id, 3, lies below the header's highest id, 4. The frame total is three
    // ShowFrames on the root plus two in the sprite.
    VmfMovie movie;
    movie.highestCharacterId = 4;
    movie.root.Bitmap(3, 8, 8).Shape(4);
    tools::VmfTimeline& sprite = movie.root.Sprite(1, 4);
    sprite.ShowFrame().ShowFrame();
    VmfPlace hud;
    hud.depth = 1;
    hud.characterId = 1;
    hud.name = "hud";
    movie.root.Place(hud).FrameLabel("in").ShowFrame().ShowFrame().FrameLabel("Out").ShowFrame();
    return movie;
}

// nth counts from 0 and goes down only on tags whose code matches, because the test of the code
// comes first. A miss marks the test as failed but still returns 0, so the caller runs on with
// that offset.
uint32_t OffsetOf(const std::vector<VmfTagAt>& tags, uint32_t code, int nth = 0) {
    for (const VmfTagAt& t : tags)
        if (t.code == code && nth-- == 0) return t.offset;
    ADD_FAILURE() << "no tag " << code;
    return 0;
}

TEST(MovieLoad, AMovieOfThreeFramesAndASpriteOfTwoParsesFiveFrames) {
    // The log has to exist before the block: the movie loads in PlayerBlock's constructor, and
    // lines written before the sink is set would not be captured.
    FlashLog log;
    PlayerBlock block(WriteMovie(FiveFrameMovie()));
    ASSERT_NE(block.handle, nullptr);
    EXPECT_EQ(log.lines, std::vector<std::string>{"Flash player parsed 5 frames.\n"});
    flash::Player* player = block.player();
    // The block's first word is what the handle points at, and it holds the player's address.
    EXPECT_EQ(block.HandleWord(), reinterpret_cast<uint64_t>(player));
    EXPECT_EQ(player->root.frameCount, 3u);
    EXPECT_FLOAT_EQ(player->frameDuration, 1.0f / 20.0f);
    EXPECT_EQ(player->root.playState, flash::kPlaying);
    // The last tag is the main timeline's End, which closes the whole chain; the sprite's own End
    // comes earlier.
    EXPECT_EQ(player->lastTag, &player->tags[player->tagCount - 1]);
    EXPECT_EQ(player->lastTag->tag->GetType(), flash::kTypeEnd);
}

TEST(MovieLoad, AMinorVersionOfNineIsRefusedWithThreeLines) {
    VmfMovie movie = FiveFrameMovie();
    movie.minorVersion = 9;
    FlashLog log;
    PlayerBlock block(WriteMovie(movie));
    EXPECT_EQ(block.handle, nullptr);
    // PlayerBlock fills its memory with 0xDD bytes, so a zero here shows that the refused load
    // wrote the word itself.
    EXPECT_EQ(block.HandleWord(), 0u);
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "The raDuduz player lib does not handle this version of resource files.\n",
                             "This library handles version 2.8\n", "This resource has version:   2.9\n"}));
}

TEST(MovieLoad, ADamagedHeaderByteIsRefusedWithoutAWord) {
    std::vector<uint8_t> bytes = WriteMovie(FiveFrameMovie());
    // One flipped bit in the header is enough. This refusal logs nothing, unlike a wrong version
    // or a fault in the tag chain, which both explain themselves.
    bytes[20] ^= 0x01;
    FlashLog log;
    PlayerBlock block(bytes);
    EXPECT_EQ(block.handle, nullptr);
    EXPECT_EQ(block.HandleWord(), 0u);
    EXPECT_TRUE(log.lines.empty());
    // Nor a wrong magic.
    std::vector<uint8_t> text(bytes.size(), 'x');
    // If the header can't be read, PlayerBlock falls back to room for the handle, a player and 64
    // bytes, so Create is still called with a block large enough to reach its own checks.
    PlayerBlock other(text);
    EXPECT_EQ(other.handle, nullptr);
    EXPECT_TRUE(log.lines.empty());
}

TEST(MovieLoad, TheHeaderChecksumIsTheStandardCrc32) {
    // The CRC-32 check value, and the bank checksum's relation to it.
    EXPECT_EQ(ComputeCrc32("123456789", 9), 0xCBF43926u);
    // The two differ only by the final inversion: the bank checksum of this text is 0x340BC6D9,
    // the complement of 0xCBF43926.
    EXPECT_EQ(ComputeCrc32("123456789", 9), ~BankChecksum("123456789", 9));
    std::vector<uint8_t> bytes = WriteMovie(FiveFrameMovie());
    EXPECT_TRUE(flash::MovieChecksumMatches(bytes.data(), bytes.size()));
}

TEST(MovieLoad, TagsGetTheirClassesAndTypeValues) {
    VmfMovie movie;
    movie.highestCharacterId = 4;
    // Raw takes a code and body bytes as they are, which lets the test use a code no class stands
    // for. Loading still succeeds: code 77 becomes a TagDummy and does not refuse the movie.
    movie.root.Raw(28, {1, 0}).Raw(77, {}).Raw(64, std::vector<uint8_t>(64, 0)).ShowFrame();
    std::vector<VmfTagAt> at;
    PlayerBlock block(WriteMovie(movie, &at));
    ASSERT_NE(block.handle, nullptr);
    const flash::Player& p = *block.player();
    ASSERT_EQ(p.tagCount, 6u);  // root, the four, End
    // The root timeline has a tag of its own at index 0, so tags written to it start at index 1.
    EXPECT_EQ(p.tags[0].tag->GetType(), flash::kTypeSprite);
    EXPECT_EQ(p.tags[1].tag->GetType(), 5u);  // RemoveObj: code 28, type 5
    EXPECT_NE(dynamic_cast<const flash::TagRemoveObj*>(p.tags[1].tag), nullptr);
    EXPECT_EQ(p.tags[2].tag->GetType(), 999u);  // an unknown code
    EXPECT_NE(dynamic_cast<const flash::TagDummy*>(p.tags[2].tag), nullptr);
    EXPECT_EQ(p.tags[3].tag->GetType(), 64u);
    EXPECT_NE(dynamic_cast<const flash::TagBitmap*>(p.tags[3].tag), nullptr);  // a shared bitmap is a bitmap
    EXPECT_EQ(p.tags[5].tag->GetType(), 0u);
    // In memory, next is an offset from the movie's start, equal to the following tag's own
    // offset, while the file stores a distance from the tag. Only the last tag has 0.
    for (uint32_t i = 0; i + 1 < p.tagCount; ++i)
        EXPECT_EQ(p.tags[i].next, p.tags[i + 1].offset);
    EXPECT_EQ(p.tags[5].next, 0u);
    EXPECT_EQ(p.FindTag(at[2].offset), &p.tags[2]);
    // A lookup needs the exact start of a tag; an offset 4 bytes into one finds nothing.
    EXPECT_EQ(p.FindTag(at[2].offset + 4), nullptr);
}

TEST(MovieLoad, ABitmapIsInTheDictionaryBeforeAnyFrameAndBindsItsTexture) {
    std::vector<VmfTagAt> at;
    PlayerBlock block(WriteMovie(FiveFrameMovie(), &at));
    ASSERT_NE(block.handle, nullptr);
    flash::Player& p = *block.player();
    ASSERT_NE(p.dictionary[3], nullptr);
    EXPECT_EQ(p.dictionary[3]->offset, OffsetOf(at, flash::kTagCodeBitmap));
    // Shapes enter the dictionary when their frame runs, not at load.
    EXPECT_EQ(p.dictionary[4], nullptr);
    // Binding empties the dictionary entry, so the tag state has to be fetched first; afterwards
    // the handle can be seen only through this pointer.
    flash::TagState* bitmap = p.dictionary[3];
    flash::Player::BindBitmap(block.handle, 3, 0x1234);
    EXPECT_EQ(bitmap->handle, 0x1234u);
    EXPECT_EQ(p.dictionary[3], nullptr);  // until its definition runs on the timeline again
    // Ids past the dictionary, and empty entries, change nothing.
    flash::Player::BindBitmap(block.handle, 60000, 1);
    flash::Player::BindBitmap(block.handle, 0, 1);
}

TEST(MovieLoad, BindingABitmapToAShapesIdChangesNothing) {
    PlayerBlock block(WriteMovie(FiveFrameMovie()));
    ASSERT_NE(block.handle, nullptr);
    flash::Player& p = *block.player();
    flash::TagState* shape = p.FindTag(p.tags[2].offset);
    ASSERT_EQ(shape->tag->GetType(), flash::kTypeShape);
    // Loading leaves shapes out of the dictionary, so the entry is made by hand. Without it the
    // bind would stop at an empty entry and never reach the check of the tag's type.
    p.dictionary[4] = shape;  // as the shape's frame would enter it
    flash::Player::BindBitmap(block.handle, 4, 0x99);
    EXPECT_EQ(shape->handle, 0u);
    EXPECT_EQ(p.dictionary[4], shape);
}

TEST(MovieLoad, ASharedBitmapBindsByItsKey) {
    uint8_t key[32];
    flash::ParseHexKey("0aFF", key);
    uint8_t other[32];
    flash::ParseHexKey("0b", other);
    VmfMovie movie;
    movie.highestCharacterId = 6;
    // Two shared bitmaps with different keys, the wanted one second, so that a bind that simply
    // took the first shared bitmap would be noticed.
    movie.root.BitmapShared(5, 4, 4, other).BitmapShared(6, 4, 4, key).ShowFrame();
    PlayerBlock block(WriteMovie(movie));
    ASSERT_NE(block.handle, nullptr);
    flash::Player& p = *block.player();
    flash::TagState* six = p.dictionary[6];
    // Binding by key ends as binding by id does: the handle goes to the tag state and the
    // dictionary entry is emptied. Bitmap 5, whose key differs, keeps both its entry and its zero
    // handle.
    flash::Player::BindSharedBitmap(block.handle, key, 77);
    EXPECT_EQ(six->handle, 77u);
    EXPECT_EQ(p.dictionary[6], nullptr);
    ASSERT_NE(p.dictionary[5], nullptr);
    EXPECT_EQ(p.dictionary[5]->handle, 0u);
}

TEST(MovieLoad, TheResourceIsNeverWrittenSoTwoPlayersShareIt) {
    const std::vector<uint8_t> bytes = WriteMovie(FiveFrameMovie());
    PlayerBlock a(bytes), b(bytes);
    ASSERT_NE(a.handle, nullptr);
    ASSERT_NE(b.handle, nullptr);
    flash::Player::BindBitmap(a.handle, 3, 5);
    EXPECT_NE(b.player()->dictionary[3], nullptr);
    EXPECT_EQ(b.player()->dictionary[3]->handle, 0u);
}

TEST(MovieLoad, ASecondMovieAttachedKeepsItsTextureBesideThePlayer) {
    VmfMovie fonts;
    fonts.highestCharacterId = 1;
    fonts.root.Bitmap(1, 64, 64).ShowFrame();
    const std::vector<uint8_t> fontBytes = WriteMovie(fonts);
    const std::vector<uint8_t> copy = fontBytes;
    PlayerBlock block(WriteMovie(FiveFrameMovie()));
    // The player keeps the pointer it is given and makes no copy, so the bytes must outlive its
    // use of them. The comparison with copy shows that attaching does not write to them.
    flash::Player::AttachSharedMovie(block.handle, fontBytes.data(), fontBytes.size(), 42);
    EXPECT_EQ(block.player()->sharedMovie, fontBytes.data());
    EXPECT_EQ(block.player()->sharedTexture, 42u);
    EXPECT_EQ(fontBytes, copy);
    // A movie whose first tag is no bitmap, or no movie, is forgotten.
    const std::vector<uint8_t> plain = WriteMovie(FiveFrameMovie());
    std::vector<uint8_t> shapeFirst = WriteMovie([] {
        VmfMovie m;
        m.highestCharacterId = 2;
        m.root.Shape(2).ShowFrame();
        return m;
    }());
    flash::Player::AttachSharedMovie(block.handle, shapeFirst.data(), shapeFirst.size(), 1);
    EXPECT_EQ(block.player()->sharedMovie, nullptr);
    // Attached again so that the null movie below has something to clear; the refused movie before
    // it already left the pointer null.
    flash::Player::AttachSharedMovie(block.handle, fontBytes.data(), fontBytes.size(), 42);
    flash::Player::AttachSharedMovie(block.handle, nullptr, 0, 1);
    EXPECT_EQ(block.player()->sharedMovie, nullptr);
    EXPECT_EQ(block.player()->sharedTexture, 0u);
}

// ---- Damaged movies ---------------------------------------------------------------------------------

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    // memcpy because a vector of bytes promises no alignment for a 32-bit store at any offset.
    // There is no bounds check: the caller must keep at + 4 within the buffer.
    std::memcpy(b.data() + at, &v, 4);
}

struct DamageCase {
    // Becomes the test's name suffix, so it must be unique and hold only characters that gtest
    // accepts in a name.
    const char* name;
    const char* reason;
    // Damages a movie written from FiveFrameMovie plus an action tag; returns the offset the refusal names.
    uint32_t (*damage)(std::vector<uint8_t>& bytes, const std::vector<VmfTagAt>& tags);
};

// The actions and a further ShowFrame go after the three root frames, so the tag before the root's
// End is a ShowFrame. The push has a length of 10, which two of the damage cases cut or stretch.
VmfMovie MovieWithActions() {
    VmfMovie movie = FiveFrameMovie();
    movie.root.Actions(VmfActions().Push({VmfActions::Str("abc"), VmfActions::Num(2.5f)}).Op(0x1D));
    movie.root.ShowFrame();
    return movie;
}

class DamagedMovies : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedMovies, AreRefusedWithTheirReasonAndNothingReadOutside) {
    const DamageCase& c = GetParam();
    std::vector<VmfTagAt> tags;
    std::vector<uint8_t> bytes = WriteMovie(MovieWithActions(), &tags);
    // Damage must stay clear of what the header check covers. A damaged header is refused without
    // a line, and the reason expected below would never be logged.
    const uint32_t offset = c.damage(bytes, tags);
    // The movie alone in a buffer of its exact size: the sanitizer sees any read past it.
    std::vector<uint8_t> exact(bytes);
    exact.shrink_to_fit();
    FlashLog log;
    PlayerBlock block(exact);
    EXPECT_EQ(block.handle, nullptr);
    EXPECT_EQ(block.HandleWord(), 0u);
    const std::string expected =
        std::string("VMF: ") + c.reason + " at offset " + std::to_string(offset) + "\n";
    // The whole list is compared, so the refusal must be a single line, with no second fault
    // reported and no count of parsed frames.
    EXPECT_EQ(log.lines, std::vector<std::string>{expected});
}

INSTANTIATE_TEST_SUITE_P(
    MovieLoad, DamagedMovies,
    ::testing::Values(DamageCase{"OffsetPastTheEnd", "offset past the end",
                                 [](std::vector<uint8_t>& b, const std::vector<VmfTagAt>& t) {
                                     // The last link before the End points past the buffer.
                                     const uint32_t at = t[t.size() - 2].offset;
                                     // Links are distances from their own tag. With a size of 400
                                     // and a tag at 380 the link becomes 28 and leads to 408, and
                                     // the refusal names that target, not the tag.
                                     Put32(b, at + 4, static_cast<uint32_t>(b.size()) - at + 8);
                                     return static_cast<uint32_t>(b.size()) + 8;
                                 }},
                      DamageCase{"BackwardLink", "link backward",
                                 [](std::vector<uint8_t>& b, const std::vector<VmfTagAt>& t) {
                                     // Stored unsigned, -8 is 0xFFFFFFF8. It has to be recognised
                                     // as a step backward, since following it could walk the same
                                     // tags for ever. The refusal names the tag that holds the
                                     // link.
                                     Put32(b, t[3].offset + 4, static_cast<uint32_t>(-8));
                                     return t[3].offset;
                                 }},
                      DamageCase{"MisalignedLink", "link misaligned",
                                 [](std::vector<uint8_t>& b, const std::vector<VmfTagAt>& t) {
                                     // The right distance plus 2: still forward and inside the
                                     // buffer, so alignment is the rule it breaks.
                                     Put32(b, t[3].offset + 4, t[4].offset - t[3].offset + 2);
                                     return t[3].offset;
                                 }},
                      DamageCase{"NoEnd", "no End",
                                 [](std::vector<uint8_t>& b, const std::vector<VmfTagAt>& t) {
                                     // The chain stops before the main timeline's End.
                                     Put32(b, t[t.size() - 2].offset + 4, 0);
                                     // A link of 0 ends the chain at the last ShowFrame. The
                                     // timeline left open is the root's, so its tag is the one
                                     // named.
                                     return t[0].offset;
                                 }},
                      DamageCase{"FrameEntryOffTheChain", "frame entry off the chain",
                                 [](std::vector<uint8_t>& b, const std::vector<VmfTagAt>&) {
                                     // The root's second frame entry points inside a record.
                                     uint32_t entry;
                                     std::memcpy(&entry, b.data() + 72 + 24, 4);
                                     // Four bytes on from a tag's start is its link word, so no
                                     // tag begins there. The refusal names the place of the entry
                                     // itself, 96, not the tag it was meant for.
                                     Put32(b, 72 + 24, entry + 4);
                                     return 72u + 24u;
                                 }},
                      DamageCase{"UnterminatedLabel", "unterminated label",
                                 [](std::vector<uint8_t>& b, const std::vector<VmfTagAt>& t) {
                                     const uint32_t at = OffsetOf(t, flash::kTagCodeFrameLabel);
                                     uint32_t next = 0;
                                     // The label is not the last tag, so next is found; left at 0,
                                     // the length given to memset would wrap to a huge value.
                                     for (size_t i = 0; i + 1 < t.size(); ++i)
                                         if (t[i].offset == at) next = t[i + 1].offset;
                                     // The text starts after the code and link words, at 8.
                                     // Filling up to the next tag also covers the terminator and
                                     // any padding, so no zero byte is left for a search to stop
                                     // at.
                                     std::memset(b.data() + at + 8, 'x', next - at - 8);
                                     return at;
                                 }},
                      DamageCase{"CharacterIdAboveTheHeaders", "character id above the header's",
                                 [](std::vector<uint8_t>& b, const std::vector<VmfTagAt>& t) {
                                     const uint32_t at = OffsetOf(t, flash::kTagCodeBitmap);
                                     Put32(b, at + 8, 5);  // the header's highest id is 4
                                     return at;
                                 }},
                      DamageCase{"PushItemPastL", "Push item past L",
                                 [](std::vector<uint8_t>& b, const std::vector<VmfTagAt>& t) {
                                     // L cut from 10 to 8: the number's four bytes no longer fit.
                                     const uint32_t at = OffsetOf(t, flash::kTagCodeActions) + 8;
                                     // The string takes 1 + 3 + 1 = 5 bytes and the number's type
                                     // byte one more, which leaves 2 of the 8 for a four-byte
                                     // float. The offset named is the action's own, 8 bytes into
                                     // its tag.
                                     b[at + 2] = 8;
                                     return at;
                                 }},
                      DamageCase{"ActionStreamWithoutEnd", "action payload past the end",
                                 [](std::vector<uint8_t>& b, const std::vector<VmfTagAt>& t) {
                                     const uint32_t at = OffsetOf(t, flash::kTagCodeActions) + 8;
                                     // The length becomes 240, more than is left after the action,
                                     // so the payload itself overruns before its items matter.
                                     b[at + 2] = 0xF0;
                                     return at;
                                 }},
                      DamageCase{"TagAfterTheMainEnd", "tag after the main timeline's End",
                                 [](std::vector<uint8_t>& b, const std::vector<VmfTagAt>& t) {
                                     // The root's End links back into the chain's room: to the End itself + 8
                                     // (a new tag).
                                     const uint32_t end = t.back().offset;
                                     // A bare tag is 8 bytes, code then link, so the added one
                                     // takes end + 8 to end + 16. The End now links forward to it,
                                     // which is a fault even though the link is aligned and in
                                     // bounds.
                                     b.resize(end + 16, 0);
                                     Put32(b, end + 4, 8);
                                     Put32(b, end + 8, 1);
                                     return end + 8;
                                 }}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST(MovieLoad, TheChainCheckReportsTheFaultOfAnyBufferWithoutReadingPastIt) {
    // Every prefix of a good movie: each is refused (or, past the last tag, read whole) without a read
    // past its end.
    const std::vector<uint8_t> bytes = WriteMovie(MovieWithActions());
    for (size_t n = 0; n < bytes.size(); ++n) {
        // Each prefix gets an allocation of its own. Checking the first n bytes of the full buffer
        // would let a read past n land in valid memory unnoticed. The empty prefix is included.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
        cut.shrink_to_fit();
        const flash::MovieCheck check = flash::CheckMovie(cut.data(), cut.size());
        EXPECT_FALSE(check.ok) << n;
    }
    // The uncut movie passes, so the refusals above come from the cut alone.
    EXPECT_TRUE(flash::CheckMovie(bytes.data(), bytes.size()).ok);
}

// ---- Record layouts ---------------------------------------------------------------------------------

TEST(MovieLayout, PlaceObjPartsLieWhereTheirFlagsPutThem) {
    // The id takes two bytes at 12, and the scale's floats need an offset divisible by 4, hence
    // 16. Two floats later the translation starts at 24. A part whose flag is clear has offset 0,
    // which no present part can have since they begin at 12 or later.
    const flash::PlaceObjParts scaled = flash::PlaceObjLayout(0x0306);
    EXPECT_EQ(scaled.characterId, 12u);
    EXPECT_EQ(scaled.scale, 16u);  // after two bytes of padding at 14
    EXPECT_EQ(scaled.rotateSkew, 0u);
    EXPECT_EQ(scaled.translate, 24u);
    // The ratio is a 16-bit value, so it follows the id at 14 directly, without the padding that
    // floats need.
    const flash::PlaceObjParts ratio = flash::PlaceObjLayout(0x0012);
    EXPECT_EQ(ratio.characterId, 12u);
    EXPECT_EQ(ratio.ratio, 14u);
    // The writer lays its records out the same way.
    VmfPlace place;
    place.depth = 3;
    place.characterId = 12;
    place.scale = std::pair{2.0f, 3.0f};
    place.translate = std::pair{5.0f, 6.0f};
    EXPECT_EQ(place.Flags(), 0x0306);
    // A body leaves out the tag's code and link words, which is why 8 is taken from the offsets
    // below. Its 24 bytes end at 32, just after the translation's second float at 28.
    const std::vector<uint8_t> body = place.Body();  // from offset 8
    ASSERT_EQ(body.size(), 24u);
    EXPECT_EQ(flash::LoadU16(body.data() + 12 - 8), 12u);
    EXPECT_EQ(flash::LoadF32(body.data() + 16 - 8), 2.0f);
    EXPECT_EQ(flash::LoadF32(body.data() + 28 - 8), 6.0f);
}

TEST(MovieLayout, APushOfAStringAndANumberTakesTenBytes) {
    std::vector<uint8_t> stream;
    std::string error;
    ASSERT_TRUE(VmfActions().Push({VmfActions::Str("abc"), VmfActions::Num(2.5f)}).Bytes(&stream, &error));
    // The length, low byte first, counts type bytes and the string's terminator: 1 + 3 + 1 for the
    // string and 1 + 4 for the number. 2.5f is 0x40200000, also low byte first, and the closing
    // two zeros end the stream.
    const std::vector<uint8_t> expected{0x96, 0,    10,   0,    0x00, 'a',  'b', 'c',
                                        0x00, 0x01, 0x00, 0x00, 0x20, 0x40, 0,   0};
    EXPECT_EQ(stream, expected);
    // An odd payload gets one zero pad byte, which is no item.
    ASSERT_TRUE(VmfActions().Push({VmfActions::Str("ab")}).Bytes(&stream, &error));
    EXPECT_EQ(stream, (std::vector<uint8_t>{0x96, 0, 4, 0, 0, 'a', 'b', 0, 0, 0}));
}

TEST(MovieLayout, BranchesCountStreamUnits) {
    // jump @end over a push (3 + 4 units) and a one-unit action: 8 units on from the jump's end.
    std::vector<uint8_t> stream;
    std::string error;
    ASSERT_TRUE(VmfActions()
                    .Jump("end")
                    .Push({VmfActions::Num(1.0f)})
                    .Op(0x17)
                    .Label("end")
                    .Op(0x07)
                    .Bytes(&stream, &error));
    // The jump's distance lies at byte 4, after its code and length. It runs from the jump's end:
    // 3 for the push's code and length, 6 for its padded payload and 1 for the plain action, 10 in
    // all.
    EXPECT_EQ(flash::LoadS16(stream.data() + 4), 3 + 6 + 1);
    std::vector<uint8_t> loop;
    ASSERT_TRUE(VmfActions().Label("top").Op(0x17).If("top").Bytes(&loop, &error));
    // A plain action counts as one unit though it fills two bytes, so the branch starts at byte 2
    // and its distance lies at byte 6. Going back from the branch's end covers its own 3 + 2 units
    // and the action's 1.
    EXPECT_EQ(flash::LoadS16(loop.data() + 6), -(1 + 5));
    // A label that was never set fails the build of the stream instead of leaving a distance
    // unresolved.
    EXPECT_FALSE(VmfActions().Jump("nowhere").Bytes(&stream, &error));
}

// ---- Blocks, arenas and pacing ------------------------------------------------------------------------

TEST(PlayerBlocks, ABlockTooSmallForTheHandleAndThePlayerIsLeftAlone) {
    const std::vector<uint8_t> bytes = WriteMovie(FiveFrameMovie());
    // One byte below the minimum. The 0xAB pattern shows that not even the handle word is written,
    // whereas a movie refused in a larger block leaves that word at zero.
    std::vector<uint8_t> block(sizeof(flash::Player*) + sizeof(flash::Player) - 1, 0xAB);
    EXPECT_EQ(flash::Player::Create(block.data(), block.size(), bytes.data(), bytes.size()), nullptr);
    EXPECT_EQ(block, std::vector<uint8_t>(block.size(), 0xAB));
    EXPECT_EQ(flash::FirstLoadedPlayer(), nullptr);
}

TEST(PlayerBlocks, AnArenaOneByteShortRefusesTheMovie) {
    const std::vector<uint8_t> bytes = WriteMovie(FiveFrameMovie());
    FlashLog log;
    // Only the size handed to Create shrinks; the memory behind it stays large enough, so the
    // refusal comes from the arithmetic and not from a real overrun.
    PlayerBlock shortBlock(bytes, -1);
    EXPECT_EQ(shortBlock.handle, nullptr);
    EXPECT_EQ(shortBlock.HandleWord(), 0u);
    EXPECT_TRUE(log.Has("Movie pools do not fit the arena")) << log.lines.size();
    PlayerBlock exact(bytes);
    ASSERT_NE(exact.handle, nullptr);
    // With the computed size the pools fill the arena to its last byte, so BlockSize neither falls
    // short nor leaves slack. A new pool has to be counted there too.
    EXPECT_EQ(exact.player()->arenaCurrent, exact.player()->arenaEnd);
}

TEST(PlayerBlocks, LoadedMoviesListNewestFirstUntilDestroyed) {
    const std::vector<uint8_t> bytes = WriteMovie(FiveFrameMovie());
    // Held by pointer so that the newer player can go first while the older lives on. The list
    // then has to hand its head back to the older one.
    auto a = std::make_unique<PlayerBlock>(bytes);
    auto b = std::make_unique<PlayerBlock>(bytes);
    EXPECT_EQ(flash::FirstLoadedPlayer(), b->player());
    EXPECT_EQ(b->player()->nextLoaded, a->player());
    flash::Player* first = a->player();
    b.reset();
    EXPECT_EQ(flash::FirstLoadedPlayer(), first);
    a.reset();
    EXPECT_EQ(flash::FirstLoadedPlayer(), nullptr);
    EXPECT_EQ(flash::CurrentPlayer(), nullptr);
}

TEST(PlayerBlocks, DestroyClearsTheHandleWord) {
    const std::vector<uint8_t> bytes = WriteMovie(FiveFrameMovie());
    PlayerBlock block(bytes);
    flash::PlayerHandle handle = block.handle;
    flash::Player::Destroy(handle);
    // The handle points into the block's memory, which outlives the player, so the word can still
    // be read. Its null is what lets the calls below recognise a destroyed player.
    EXPECT_EQ(*handle, nullptr);
    flash::Player::Destroy(handle);  // a second time does nothing
    EXPECT_EQ(flash::Player::Update(handle, 0, 1.0f, 0.0f), 0u);
    // The block's destructor destroys through this member; null is also what it holds after a
    // refused load.
    block.handle = nullptr;
}

// One update is made for each elapsed time, in seconds, and advances lists what each returned, so
// the two lists are of equal length.
struct PacingCase {
    std::vector<float> elapsed;
    uint8_t catchUp;
    std::vector<uint32_t> advances;
};

class Pacing : public ::testing::TestWithParam<PacingCase> {};

TEST_P(Pacing, UpdatesAdvanceByTheFramesTheTimeHolds) {
    const PacingCase& c = GetParam();
    flash::PlayerConfig config;
    config.catchUp = c.catchUp;
    // PlayerBlock puts the config in the global only while Create runs and then restores the old
    // one. The updates below still follow catchUp, so the player must have kept it from its
    // creation.
    PlayerBlock block(WriteMovie(FiveFrameMovie()), 0, config);  // 20 frames per second
    ASSERT_NE(block.handle, nullptr);
    std::vector<uint32_t> advances;
    for (float e : c.elapsed)
        advances.push_back(flash::Player::Update(block.handle, 0, e, 0.0f));
    EXPECT_EQ(advances, c.advances);
}

// A frame lasts 0.05 s. 0.3 s holds six, but one update advances 4 with catch-up on and 1 with it
// off. Two halves of a frame add up, so the second update advances. A negative time counts as none
// and leaves no debt: the next 0.05 s still gives a frame.
INSTANTIATE_TEST_SUITE_P(PlayerBlocks, Pacing,
                         ::testing::Values(PacingCase{{0.05f}, 1, {1}}, PacingCase{{0.3f}, 1, {4}},
                                           PacingCase{{0.3f}, 0, {1}},
                                           PacingCase{{0.025f, 0.025f}, 1, {0, 1}},
                                           PacingCase{{-1.0f, 0.05f}, 1, {0, 1}}));

TEST(PlayerBlocks, ThePressedKeyIsZeroWhileAFieldHasTheFocus) {
    flash::PlayerConfig config;
    config.buttonsTakeInput = 1;  // pointer input off would drop the focus
    PlayerBlock block(WriteMovie(FiveFrameMovie()), 0, config);
    // No time passes, so no frame is due, yet the key is still taken in.
    flash::Player::Update(block.handle, 13, 0.0f, 0.0f);
    EXPECT_EQ(block.player()->key, 13u);
    flash::DisplayEntry field;
    block.player()->edits.Focus(&field);
    flash::Player::Update(block.handle, 13, 0.0f, 0.0f);
    EXPECT_EQ(block.player()->key, 0u);
    // field was declared after the block and so is destroyed before it; dropping the focus keeps
    // the player from holding a dangling pointer while it is torn down.
    block.player()->edits.Focus(nullptr);
}

TEST(PlayerBlocks, DrawScalesTheWholePixelStageToTheViewport) {
    VmfMovie movie = FiveFrameMovie();
    // 640.5 pixels are 12810 twips and round down to 12800, so the scale is 1280 / 12800 = 0.1,
    // the same as the height's 960 / 9600.
    movie.stageWidth = 640.5f * 20.0f;  // rounded down to 640 pixels
    PlayerBlock block(WriteMovie(movie));
    flash::Player::Draw(block.handle, 10.0f, 20.0f, 1280.0f, 960.0f);
    EXPECT_FLOAT_EQ(block.player()->scaleX, 1280.0f / (640.0f * 20.0f));
    EXPECT_FLOAT_EQ(block.player()->scaleY, 960.0f / (480.0f * 20.0f));
    EXPECT_EQ(block.player()->offsetX, 10.0f);
}

TEST(PlayerBlocks, AStageSizeNoIntegerHoldsIsNoStageOrHeldAtItsBound) {
    // Twips in, and the twips of whole pixels out, at 20 to the pixel: 12345 / 20 = 617.25 gives
    // 617 * 20 = 12340. Rounding goes toward zero, so -25 gives -20. Values beyond 32 bits are
    // held at the bounds first, because converting such a float to an integer is undefined in C++.
    const std::pair<float, float> cases[] = {
        {12345.0f, 12340.0f},
        {-25.0f, -20.0f},
        {19.0f, 0.0f},
        {NAN, 0.0f},
        {INFINITY, 2147483647.0f * 20.0f},
        {-INFINITY, -2147483648.0f * 20.0f},
        {1e30f, 2147483647.0f * 20.0f},
    };
    for (const auto& [twips, whole] : cases)
        EXPECT_EQ(flash::StageWholePixels(twips), whole) << twips;

    // Drawn: a stage of no size keeps the scale it had, a stage beyond any size scales by its bound.
    VmfMovie movie = FiveFrameMovie();
    // NaN becomes a width of 0, which would be a division by zero in the scale, so the old scaleX
    // has to survive the draw. The height is held at its bound and still gives a tiny, finite
    // scale.
    movie.stageWidth = NAN;
    movie.stageHeight = 1e30f;
    PlayerBlock block(WriteMovie(movie));
    ASSERT_NE(block.player(), nullptr);
    const float scaleX = block.player()->scaleX;
    flash::Player::Draw(block.handle, 0.0f, 0.0f, 1280.0f, 960.0f);
    EXPECT_EQ(block.player()->scaleX, scaleX);
    EXPECT_FLOAT_EQ(block.player()->scaleY, 960.0f / (2147483647.0f * 20.0f));
}

TEST(PlayerBlocks, TheArenaCoversEveryPoolAtThisBuildsRecordSizes) {
    flash::PlayerConfig config;
    flash::MovieHeader header;
    header.spriteInstances = 2;
    header.displayEntries = 3;
    header.highestCharacterId = 4;
    const uint32_t base = flash::Player::ComputeArenaSize(config, header);
    header.spriteInstances = 3;
    // One more sprite instance needs its record and its own queue of pending action pointers. At
    // least, not exactly, because rounding may add bytes.
    EXPECT_GE(flash::Player::ComputeArenaSize(config, header) - base,
              sizeof(flash::Sprite) + config.pendingActions * sizeof(void*));
    // Put back so that the next difference from base measures the added variable record alone.
    header.spriteInstances = 2;
    config.variableRecords += 1;
    EXPECT_EQ(flash::Player::ComputeArenaSize(config, header) - base, 80u);  // 76, rounded to 8
}

}  // namespace
}  // namespace zorva::test
