// Texts and edit fields: the Windows-1250 table against the C library's converter, glyph look-up, the
// markup, line breaking and alignment of the layout, and edit fields drawn through a recording host (colour
// changes, password stars, the caret, broken UTF-8, masks) with the focus that clicks move.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/flash/drawing/draw.h"
#include "engine/flash/drawing/text.h"
#include "tests/engine/flash/flash_fixture.h"

namespace zorva::test {
// Named, not anonymous: the test files of this folder are compiled together.
namespace text_tests {

using tools::VmfMovie;
using tools::VmfPlace;

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    std::memcpy(b.data() + at, &v, 2);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
void Append32(std::vector<uint8_t>& b, uint32_t v) {
    b.resize(b.size() + 4);
    Put32(b, b.size() - 4, v);
}
void AppendF(std::vector<uint8_t>& b, float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    Append32(b, w);
}

// A whole font record (8-byte header included): every printable ASCII code and U+0161 (as its code page
// byte 0x9A) with a glyph of advance `advance` and one quad from (0, -800) to (advance, 0) in glyph
// units over the whole texture; ascent 800, descent 200, leading 0. `withHash` false leaves "#" out.
std::vector<uint8_t> FontRecord(uint32_t advance = 1024, bool withHash = true, uint32_t bitmapId = 1) {
    std::vector<uint16_t> codes;
    for (uint16_t c = 32; c < 127; ++c)
        if (withHash || c != '#') codes.push_back(c);
    codes.push_back(0x9A);
    std::vector<uint8_t> r(1112 + 8 * codes.size(), 0);
    Put16(r, 8, 2);
    Put16(r, 10, static_cast<uint16_t>(codes.size()));
    Put32(r, 12, bitmapId);
    Put16(r, 16, 800);
    Put16(r, 18, 200);
    for (size_t i = 0; i < codes.size(); ++i) {
        const auto glyph = static_cast<uint32_t>(r.size() - 4);
        Put32(r, 88 + 4 * size_t{codes[i]}, glyph);
        Put32(r, 1112 + 8 * i, codes[i]);
        Put32(r, 1112 + 8 * i + 4, glyph);
        Append32(r, advance);
        Append32(r, 8);
        const float a = static_cast<float>(advance);
        for (float v : {1.0f / a, 1.0f / 800.0f, 0.0f, 1.0f, 0.0f, -800.0f, 0.0f, 0.0f, a, 0.0f, 1.0f, 1.0f})
            AppendF(r, v);
        Append32(r, 0);
    }
    return r;
}

flash::FontRef Ref(const std::vector<uint8_t>& record) {
    return {record.data(), record.size()};
}

// ---- Code page ------------------------------------------------------------------------------------

TEST(FlashText, TheCodePageTableIsTheCLibrarysWindows1250) {
    iconv_t cd = iconv_open("UTF-32LE", "CP1250");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "the C library has no CP1250 converter";
    for (int byte = 0; byte < 256; ++byte) {
        char in = static_cast<char>(byte);
        uint32_t out = 0;
        char* inp = &in;
        char* outp = reinterpret_cast<char*>(&out);
        size_t inLeft = 1, outLeft = 4;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const size_t done = iconv(cd, &inp, &inLeft, &outp, &outLeft);
        const uint32_t expected = done == static_cast<size_t>(-1) ? 0u : out;
        EXPECT_EQ(flash::Cp1250ToUnicode(static_cast<uint8_t>(byte)), expected) << "byte " << byte;
        if (expected >= 256) {
            EXPECT_EQ(flash::MapToCodePage(expected), byte) << "U+" << expected;
        }
    }
    iconv_close(cd);
    // Below 256 a code point stays as it is; one the code page lacks maps to 0.
    EXPECT_EQ(flash::MapToCodePage(0xE9), 0xE9);
    EXPECT_EQ(flash::MapToCodePage(0x4E00), 0);
}

TEST(FlashText, HexColoursReadPairsAndTakeOtherCharactersAsZero) {
    uint8_t c[4];
    flash::ParseHexColour("FF8001c0", c);
    EXPECT_EQ((std::vector<int>{c[0], c[1], c[2], c[3]}), (std::vector<int>{255, 128, 1, 192}));
    flash::ParseHexColour("zz10", c);  // the text ends early: the rest is 0
    EXPECT_EQ((std::vector<int>{c[0], c[1], c[2], c[3]}), (std::vector<int>{0, 16, 0, 0}));
}

// ---- Glyphs ---------------------------------------------------------------------------------------

TEST(FlashText, GlyphsComeFromTheDirectTableOrTheExtendedEntries) {
    const std::vector<uint8_t> font = FontRecord(700);
    int32_t advance = 0;
    EXPECT_NE(flash::FindGlyph(Ref(font), 'A', &advance).quads, nullptr);
    EXPECT_EQ(advance, 700);
    // Above 255 only the extended entries are searched: 0x9A is there, 0x161 is not.
    std::vector<uint8_t> wide = font;
    Put32(wide, 1112, 0x161);  // the first extended entry now holds code 0x161
    EXPECT_NE(flash::FindGlyph(Ref(wide), 0x161, &advance).quads, nullptr);
    EXPECT_EQ(flash::FindGlyph(Ref(font), 0x161, &advance).quads, nullptr);
    EXPECT_EQ(advance, 700);  // a missing code: the first extended entry's advance
    // No extended entry: a missing code advances by 10.
    std::vector<uint8_t> bare = font;
    Put16(bare, 10, 0);
    EXPECT_EQ(flash::FindGlyph(Ref(bare), 0x2000, &advance).quads, nullptr);
    EXPECT_EQ(advance, 10);
    // A glyph offset past the record's end is no glyph.
    std::vector<uint8_t> broken = font;
    Put32(broken, 88 + 4 * 'B', 0x7FFFFFF0u);
    EXPECT_EQ(flash::FindGlyph(Ref(broken), 'B', &advance).quads, nullptr);
    // A record too short for its tables has no glyphs at all.
    EXPECT_EQ(flash::FindGlyph({font.data(), 600}, 'A', &advance).quads, nullptr);
}

TEST(FlashText, BrokenUtf8StepsOneByteAndNeverPassesTheEnd) {
    struct Case {
        const char* text;
        size_t step;
        int32_t code;
    } cases[] = {
        {"A", 1, 'A'},
        {"\xC5\xA1", 2, 0x9A},        // U+0161 mapped to its code page byte
        {"\xF0\x9F\x98\x80", 1, -1},  // a four-byte lead
        {"\x80x", 1, -1},             // a stray continuation byte
        {"\xE2\x82", 2, -1},          // a three-byte sequence cut by the end
        {"\xE2\x82\xAC", 3, 0x80},    // the euro sign's code page byte
    };
    for (const Case& c : cases) {
        int32_t code = 0;
        EXPECT_EQ(flash::NextTextCode(c.text, true, true, &code), c.step) << c.text;
        EXPECT_EQ(code, c.code) << c.text;
    }
    int32_t code = 0;
    EXPECT_EQ(flash::NextTextCode("\xE9", false, false, &code), 1u);
    EXPECT_EQ(code, 0xFFE9);  // 8-bit mode: the byte as a signed value widened to 16 bits
}

// ---- Layout ---------------------------------------------------------------------------------------

// A field 0..1024 twips wide (its rectangle 0..1000 after the 0.9765625 scale) and 0..height high, letter
// size and font height 100: every character 100 twips wide, lines 97 twips apart, the first baseline 78.
flash::EditRecord Field(uint8_t flags, float height = 2000.0f) {
    flash::EditRecord e;
    e.bounds[0] = 0.0f;
    e.bounds[1] = 1024.0f;
    e.bounds[2] = 0.0f;
    e.bounds[3] = height;
    e.fontHeight = 100;
    e.letterSize = 100;
    e.colour[0] = e.colour[1] = e.colour[2] = e.colour[3] = 255;
    e.flags = flags;
    return e;
}

struct LaidOut {
    std::string text;  // the items' characters
    std::vector<std::string> lines;
    std::vector<int32_t> xs;
};

LaidOut Lay(flash::TextLayout& l, const std::vector<uint8_t>& font, const flash::EditRecord& e,
            const char* text) {
    flash::PlayerConfig config;
    config.utf8Text = 1;
    flash::SetUpTextLayout(l, e, Ref(font), config);
    flash::ParseTextMarkup(l, text, nullptr);
    flash::BreakTextLines(l);
    flash::AlignTextLines(l);
    LaidOut out;
    for (int32_t i = 0; i < l.itemCount; ++i) {
        out.text += static_cast<char>(l.items[i].code);
        out.xs.push_back(l.items[i].x);
    }
    for (int32_t n = 0; n < l.lineCount; ++n) {
        std::string line;
        for (int32_t i = l.lines[n].first; i <= l.lines[n].last; ++i)
            line += static_cast<char>(l.items[i].code);
        out.lines.push_back(line);
    }
    return out;
}

TEST(FlashText, MarkupWordsMakeColoursAndHashesAndUnknownWordsVanish) {
    const std::vector<uint8_t> font = FontRecord();
    static flash::TextLayout l;
    LaidOut out = Lay(l, font, Field(0), "#color:FF0000FF#12#nocolor#34");
    EXPECT_EQ(out.text, "1234");
    ASSERT_EQ(l.colourCount, 3);
    EXPECT_EQ(l.colours[1].item, 0);
    EXPECT_EQ((std::vector<int>{l.colours[1].rgba[0], l.colours[1].rgba[1], l.colours[1].rgba[3]}),
              (std::vector<int>{255, 0, 255}));
    EXPECT_EQ(l.colours[2].item, 2);
    EXPECT_EQ(l.colours[2].rgba[1], 255);  // back to the default white
    EXPECT_EQ(Lay(l, font, Field(0), "100##").text, "100#");
    EXPECT_EQ(Lay(l, font, Field(0), "#sparkle#x").text, "x");
    EXPECT_EQ(l.glyphCount, 1);
    // A word without its closing "#" still applies, and reading goes on after the "#".
    EXPECT_EQ(Lay(l, font, Field(0), "a#UNDERLINE").text, "aUNDERLINE");
    EXPECT_EQ(l.underlineCount, 1);
}

TEST(FlashText, LinesBreakAtSpacesOrBeforeTheCharacterThatDoesNotFit) {
    const std::vector<uint8_t> font = FontRecord();
    static flash::TextLayout l;
    const uint8_t multi = flash::EditRecord::kMultiLine;
    struct Case {
        const char* text;
        uint8_t flags;
        std::vector<std::string> lines;
    } cases[] = {
        {"abcdefghijkl", multi, {"abcdefghij", "kl"}},    // one long word: cut before the 11th letter
        {"abc defghi jk", multi, {"abc defghi ", "jk"}},  // the space that overflows ends the line
        {"abcd efghij", multi, {"abcd ", "efghij"}},      // the word goes to the next line whole
        {"ab\ncd", multi, {"ab\n", "cd"}},                // a line feed ends its line
        {"abcd efghij klm", 0, {"abcd "}},                // one line only: the rest is dropped
    };
    for (const Case& c : cases) {
        const LaidOut out = Lay(l, font, Field(c.flags), c.text);
        EXPECT_EQ(out.lines, c.lines) << c.text;
        if (!c.flags) {
            EXPECT_EQ(l.itemCount, 5) << c.text;
            EXPECT_EQ(l.glyphCount, 4) << c.text;
        }
    }
    // Lines below the field's bottom are cut: a field 150 twips high holds baselines 78 only.
    EXPECT_EQ(Lay(l, font, Field(multi, 150.0f), "ab\ncd\nef").lines, (std::vector<std::string>{"ab\n"}));
    // Baselines step by the line height.
    Lay(l, font, Field(multi), "ab\ncd");
    EXPECT_EQ(l.items[0].y, 78);
    EXPECT_EQ(l.items[3].y, 78 + 97);
}

TEST(FlashText, AlignmentMovesEachLine) {
    const std::vector<uint8_t> font = FontRecord();
    static flash::TextLayout l;
    flash::EditRecord right = Field(1);
    right.bounds[1] = 1500.0f;
    right.rightMargin = 100;
    // Right: the last glyph ends at trunc(0.9765625 * (1500 - 100)) = 1367.
    LaidOut out = Lay(l, font, right, "ab");
    EXPECT_EQ(out.xs, (std::vector<int32_t>{1167, 1267}));
    EXPECT_EQ(Lay(l, font, Field(2), "ab").xs, (std::vector<int32_t>{400, 500}));  // centre: half of 800
    // Justify: "ab cd ef " (the space that overflowed ends it) fills 900 of 1000 on line 1, so each of its
    // three spaces moves what follows it by a third of the 100 left; the last line and a line ended by a
    // line feed stay as they are.
    const uint8_t justify = 3 | flash::EditRecord::kMultiLine;
    out = Lay(l, font, Field(justify), "ab cd ef gh\nij kl");
    ASSERT_EQ(out.lines, (std::vector<std::string>{"ab cd ef ", "gh\n", "ij kl"}));
    EXPECT_EQ(std::vector<int32_t>(out.xs.begin(), out.xs.begin() + 9),
              (std::vector<int32_t>{0, 100, 200, 333, 433, 533, 666, 766, 866}));
    EXPECT_EQ(out.xs[12], 0);    // "ij": left
    EXPECT_EQ(out.xs[15], 300);  // "kl" after one space, not stretched
    // A damaged movie's right edge far past any stage (or not a number) is held at the layout's bound,
    // 2^24, instead of overflowing the conversion.
    right.bounds[1] = 4.6e12f;
    EXPECT_EQ(Lay(l, font, right, "ab").xs, (std::vector<int32_t>{16777016, 16777116}));
    right.bounds[1] = std::numeric_limits<float>::quiet_NaN();
    out = Lay(l, font, right, "ab");
    ASSERT_EQ(out.xs.size(), 2u);
    EXPECT_LE(out.xs[1], 1 << 24);
}

TEST(FlashText, UnderlinesAreCutIntoOnePiecePerLine) {
    const std::vector<uint8_t> font = FontRecord();
    static flash::TextLayout l;
    // Opened on line 1 after "ab", closed on line 3 after "e".
    Lay(l, font, Field(flash::EditRecord::kMultiLine), "ab#underline#cd\nxy\ne#nounderline#f");
    ASSERT_EQ(l.lineCount, 3);
    ASSERT_EQ(l.pieceCount, 3);
    EXPECT_EQ(l.pieces[0].first, 2);  // "cd\n"
    EXPECT_EQ(l.pieces[0].last, 4);
    EXPECT_EQ(l.pieces[1].first, 5);  // the whole of line 2
    EXPECT_EQ(l.pieces[1].last, 7);
    EXPECT_EQ(l.pieces[2].first, 8);  // "e"
    EXPECT_EQ(l.pieces[2].last, 8);
}

TEST(FlashText, TheLimitsDropWhatExceedsThem) {
    const std::vector<uint8_t> font = FontRecord(1);  // glyphs 0 twips wide: everything fits one line
    static flash::TextLayout l;
    std::string text(3000, 'a');
    for (int i = 0; i < 40; ++i)
        text += "#color:00FF00FF#b";
    Lay(l, font, Field(0), text.c_str());
    EXPECT_EQ(l.itemCount, flash::kMaxTextItems);
    EXPECT_EQ(l.colourCount, flash::kMaxTextMarks);
    EXPECT_TRUE(l.dropped);
    Lay(l, font, Field(0), "abcd efghij klm");  // a one-line field cut after its line drops nothing wrongly
    EXPECT_FALSE(l.dropped);
    std::string lines;
    for (int i = 0; i < 200; ++i)
        lines += "a\n";
    Lay(l, font, Field(flash::EditRecord::kMultiLine, 1e9f), lines.c_str());
    EXPECT_EQ(l.lineCount, flash::kMaxTextLines);
    EXPECT_TRUE(l.dropped);
}

// ---- Edit fields drawn ----------------------------------------------------------------------------

struct Vertex {
    flash::DrawVertex v;
    uint8_t colour[4];
    uintptr_t texture;
};

class TextHost final : public flash::Host {
  public:
    void OnBeginDrawClip(const char*, int32_t) override {}
    void OnEndDrawClip(const char*, int32_t) override {}
    uintptr_t MapTexture(uintptr_t texture) override { return texture; }
    uintptr_t WhiteTexture() override { return 7; }
    uintptr_t CurrentTexture() override { return texture_; }
    void SetTexture(uintptr_t texture) override { texture_ = texture; }
    void BeginMovieDraw() override {}
    void BeginPrimitive(uint32_t kind) override { kinds.push_back(kind); }
    void BeginDirect(uint32_t kind, bool) override { kinds.push_back(kind); }
    void SetColor(const uint8_t rgba[4]) override { std::memcpy(colour_, rgba, 4); }
    void AddVertex(const flash::DrawVertex& v) override {
        Vertex out{v, {}, texture_};
        std::memcpy(out.colour, colour_, 4);
        vertices.push_back(out);
    }
    void Flush() override {}
    void DrawRect(uint32_t, const float*) override {}
    void UseSecondaryList(bool) override {}
    void PlayFrontEndSound(uintptr_t, const char*) override {}
    void OnTextLaidOut(int32_t lines) override { laidOut.push_back(lines); }

    std::vector<uint32_t> kinds;
    std::vector<Vertex> vertices;
    std::vector<int32_t> laidOut;

  private:
    uintptr_t texture_ = 0;
    uint8_t colour_[4] = {};
};

// An edit record body (after the header) for id 3 with the test font (id 2).
std::vector<uint8_t> EditBody(const char* initial, uint8_t flags, const char* variable = "",
                              float bounds0 = 0.0f) {
    std::vector<uint8_t> r(120, 0);
    Put32(r, 8, 3);
    const float bounds[4] = {bounds0, bounds0 + 1024.0f, 0.0f, 2000.0f};
    std::memcpy(r.data() + 12, bounds, 16);
    Put16(r, 28, 2);
    Put16(r, 30, 100);
    Put32(r, 32, 0xFFFFFFFFu);
    Put16(r, 44, 100);
    r[46] = flags;
    std::memcpy(r.data() + 50, variable, std::strlen(variable));
    r.insert(r.end(), initial, initial + std::strlen(initial) + 1);
    return {r.begin() + 8, r.end()};
}

// A movie with the font's atlas (bitmap 1, bound to texture 55), the font (2), the edit field (3) placed at
// depth 1, and `extra` tags after it.
std::vector<uint8_t> EditMovie(const std::vector<uint8_t>& edit, bool withHash = true,
                               void (*extra)(tools::VmfTimeline&) = nullptr) {
    VmfMovie movie;
    movie.highestCharacterId = 6;
    movie.root.Bitmap(1, 64, 64);
    const std::vector<uint8_t> font = FontRecord(1024, withHash);
    movie.root.Raw(flash::kTagCodeFont, std::vector<uint8_t>(font.begin() + 8, font.end()));
    movie.root.Raw(flash::kTagCodeEdit, edit);
    VmfPlace place;
    place.depth = 1;
    place.characterId = 3;
    movie.root.Place(place);
    if (extra) extra(movie.root);
    movie.root.ShowFrame();
    return WriteMovie(movie);
}

// One update and one draw in twips (the viewport is the stage in twips).
void DrawField(PlayerBlock& block, TextHost& host) {
    flash::Player::BindBitmap(block.handle, 1, 55);
    flash::Player::SetHost(block.handle, &host);
    flash::Player::Update(block.handle, 0, 0.05f, 0.05f);
    flash::Player::Draw(block.handle, 0.0f, 0.0f, 12800.0f, 9600.0f);
}

// A clip holding an edit field (and nothing else) measures as the field's stored rectangle, between draws as
// after them.
TEST(EditFields, CountInTheirClipsBounds) {
    PlayerBlock block(EditMovie(EditBody("x", 0, "", 300.0f), true, [](tools::VmfTimeline& root) {
        tools::VmfTimeline& holder = root.Sprite(4, 4);
        VmfPlace field;
        field.depth = 1;
        field.characterId = 3;
        holder.Place(field).ShowFrame();
        VmfPlace clip;
        clip.depth = 2;
        clip.characterId = 4;
        clip.name = "f";
        clip.translate = std::make_pair(100.0f, 0.0f);
        root.Place(clip);
    }));
    ASSERT_NE(block.handle, nullptr);
    flash::Player::Update(block.handle, 0, 0.05f, 0.05f);
    flash::ClipRef ref;
    ASSERT_TRUE(flash::Player::FindTarget(block.handle, "/f", &ref));
    EXPECT_NEAR(ref.clip->GetFloatProperty(*ref.player, 8), 1024.0f * 0.05f, 0.01f);
    EXPECT_NEAR(ref.clip->GetFloatProperty(*ref.player, 9), 2000.0f * 0.05f, 0.01f);
    float x, y, w, h;
    ref.clip->GetScreenRect(*ref.player, &x, &y, &w, &h);
    EXPECT_NEAR((x - ref.player->offsetX) / ref.player->scaleX, 400.0f, 0.1f);
}

flash::PlayerConfig Utf8Config() {
    flash::PlayerConfig config;
    config.utf8Text = 1;
    return config;
}

// The glyph vertices (the atlas texture's), six a glyph.
std::vector<Vertex> Glyphs(const TextHost& host) {
    std::vector<Vertex> out;
    for (const Vertex& v : host.vertices)
        if (v.texture == 55) out.push_back(v);
    return out;
}

TEST(FlashTextDrawing, ColourChangesApplyFromTheirItemOn) {
    PlayerBlock block(EditMovie(EditBody("#color:FF0000FF#12#nocolor#34", 0)), 0, Utf8Config());
    ASSERT_NE(block.handle, nullptr);
    TextHost host;
    DrawField(block, host);
    const std::vector<Vertex> glyphs = Glyphs(host);
    ASSERT_EQ(glyphs.size(), 24u);
    const int greens[4] = {0, 0, 255, 255};  // red, red, white, white
    for (size_t g = 0; g < 4; ++g) {
        EXPECT_EQ(glyphs[6 * g].colour[0], 255) << g;
        EXPECT_EQ(glyphs[6 * g].colour[1], greens[g]) << g;
    }
    // Two triangles a glyph: (top-left, top-right, bottom-right), (top-left, bottom-right, bottom-left),
    // the glyph's box from the baseline (78) up by 800 / 1024 of the font height.
    const float expected[6][2] = {{0, 0}, {100, 0}, {100, 78}, {0, 0}, {100, 78}, {0, 78}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(glyphs[static_cast<size_t>(k)].v.x, expected[k][0], 0.01f) << k;
        EXPECT_NEAR(glyphs[static_cast<size_t>(k)].v.y, expected[k][1], 0.2f) << k;
    }
    EXPECT_EQ(host.laidOut, (std::vector<int32_t>{1}));
}

TEST(FlashTextDrawing, PasswordFieldsShowOneStarACharacter) {
    struct Case {
        const char* text;
        uint8_t utf8;
        size_t stars;
    } cases[] = {{"abc", 1, 3},
                 {"\xC5\xA1"
                  "1",
                  1, 2},
                 {"\xC5\xA1"
                  "1",
                  0, 3}};
    for (const Case& c : cases) {
        flash::PlayerConfig config;
        config.utf8Text = c.utf8;
        PlayerBlock block(EditMovie(EditBody(c.text, flash::EditRecord::kPassword)), 0, config);
        TextHost host;
        DrawField(block, host);
        EXPECT_EQ(Glyphs(host).size(), 6 * c.stars) << c.text;
    }
}

TEST(FlashTextDrawing, MissingGlyphsDrawTheHashAndBrokenBytesNothing) {
    // U+4E00 maps to no code page byte: code 0, whose missing glyph is drawn as "#"; the four-byte letter
    // and the stray byte draw nothing, and the "x" after them still comes.
    PlayerBlock block(EditMovie(EditBody("\xE4\xB8\x80\xF0\x9F\x98\x80\x80x", 0)), 0, Utf8Config());
    TextHost host;
    DrawField(block, host);
    EXPECT_EQ(Glyphs(host).size(), 12u);
    // Without "#" in the font a missing glyph draws nothing.
    PlayerBlock bare(EditMovie(EditBody("\xE4\xB8\x80x", 0), false), 0, Utf8Config());
    TextHost bareHost;
    DrawField(bare, bareHost);
    EXPECT_EQ(Glyphs(bareHost).size(), 6u);
}

// A font bank's movie: its glyph bitmap first, then a font holding ASCII and, by their own code points,
// "Р" (U+0420) and "у" (U+0443).
std::vector<uint8_t> BankFontMovie() {
    std::vector<uint8_t> font = FontRecord(512, true, 1);
    const uint16_t count = static_cast<uint16_t>(font[10] | font[11] << 8);
    // Two more extended entries, pointing at the glyph of "A": the entries are moved up to make room.
    const uint32_t glyphOfA = static_cast<uint32_t>(font[88 + 4 * 'A'] | font[89 + 4 * 'A'] << 8 |
                                                    font[90 + 4 * 'A'] << 16 | font[91 + 4 * 'A'] << 24);
    std::vector<uint8_t> extra(16, 0);
    font.insert(font.begin() + 1112 + 8 * count, extra.begin(), extra.end());
    for (uint16_t i = 0; i < count + 2; ++i) {
        const size_t at = 1112 + 8 * size_t{i} + 4;
        uint32_t offset =
            static_cast<uint32_t>(font[at] | font[at + 1] << 8 | font[at + 2] << 16 | font[at + 3] << 24);
        if (i < count) offset += 16;
        Put32(font, at, i < count ? offset : glyphOfA + 16);
    }
    for (int c = 0; c < 256; ++c) {
        const size_t at = 88 + 4 * size_t(c);
        const uint32_t offset =
            static_cast<uint32_t>(font[at] | font[at + 1] << 8 | font[at + 2] << 16 | font[at + 3] << 24);
        if (offset) Put32(font, at, offset + 16);
    }
    Put32(font, 1112 + 8 * size_t{count}, 0x0420);
    Put32(font, 1112 + 8 * size_t{count} + 8, 0x0443);
    Put16(font, 10, static_cast<uint16_t>(count + 2));
    VmfMovie movie;
    movie.highestCharacterId = 2;
    movie.root.Bitmap(1, 64, 64);
    movie.root.Raw(flash::kTagCodeFont, std::vector<uint8_t>(font.begin() + 8, font.end()));
    movie.root.ShowFrame();
    return WriteMovie(movie);
}

// The font bank draws a field's text when the text holds what the movie's 8-bit fonts cannot: one row a
// case, the glyphs counted by the texture they are drawn with (the movie's atlas 55, the bank's 99).
TEST(FlashTextDrawing, TheFontBankDrawsTheTextsTheMoviesFontCannotHold) {
    const std::vector<uint8_t> bank = BankFontMovie();
    struct Case {
        const char* what;
        const char* text;
        uint8_t utf8, wide;
        bool attached;
        uintptr_t texture;
        size_t ownGlyphs, bankGlyphs;
    } cases[] = {
        {"Cyrillic", "\xD0\xA0\xD1\x83", 1, 0, true, 99, 0, 2},
        {"Cyrillic beside ASCII: the whole text", "x\xD0\xA0", 1, 0, true, 99, 0, 2},
        {"ASCII", "abc", 1, 0, true, 99, 3, 0},
        {"Latin-1 (its own code page byte)", "\xC3\xA9", 1, 0, true, 99, 1, 0},
        {"no UTF-8 text", "\xD0\xA0", 0, 0, true, 99, 2, 0},
        {"no font bank: the hash", "\xD0\xA0", 1, 0, false, 0, 1, 0},
        {"a font bank without its texture", "\xD0\xA0", 1, 0, true, 0, 1, 0},
        {"wide text: any letter", "ab", 1, 1, true, 99, 0, 2},
        {"wide text: digits and spaces stay", "1 2", 1, 1, true, 99, 2, 0},
    };
    for (const Case& c : cases) {
        flash::PlayerConfig config;
        config.utf8Text = c.utf8;
        config.wideText = c.wide;
        PlayerBlock block(EditMovie(EditBody(c.text, 0)), 0, config);
        ASSERT_NE(block.handle, nullptr) << c.what;
        if (c.attached) flash::Player::AttachSharedMovie(block.handle, bank.data(), bank.size(), c.texture);
        TextHost host;
        DrawField(block, host);
        size_t own = 0, banked = 0;
        for (const Vertex& v : host.vertices) {
            own += v.texture == 55;
            banked += v.texture == 99;
        }
        EXPECT_EQ(own, 6 * c.ownGlyphs) << c.what;
        EXPECT_EQ(banked, 6 * c.bankGlyphs) << c.what;
    }
}

// The font bank's glyphs are its own: half as wide as the movie font's, so two of them span one advance
// of the movie font's.
TEST(FlashTextDrawing, TheFontBanksGlyphsKeepItsAdvances) {
    const std::vector<uint8_t> bank = BankFontMovie();
    PlayerBlock block(EditMovie(EditBody("\xD0\xA0\xD1\x83", 0)), 0, Utf8Config());
    flash::Player::AttachSharedMovie(block.handle, bank.data(), bank.size(), 99);
    ASSERT_NE((*block.handle)->sharedFontSize, 0u);
    TextHost host;
    DrawField(block, host);
    ASSERT_EQ(host.vertices.size(), 12u);
    const float first = host.vertices[0].v.x, second = host.vertices[6].v.x;
    PlayerBlock own(EditMovie(EditBody("ab", 0)), 0, Utf8Config());
    TextHost ownHost;
    DrawField(own, ownHost);
    ASSERT_EQ(ownHost.vertices.size(), 12u);
    EXPECT_NEAR(second - first, (ownHost.vertices[6].v.x - ownHost.vertices[0].v.x) / 2.0f, 0.5f);
}

TEST(FlashTextDrawing, TheVariableGivesTheTextAndIsCreatedWithTheInitialOne) {
    PlayerBlock block(EditMovie(EditBody("init", 0, "/:v")), 0, Utf8Config());
    TextHost host;
    DrawField(block, host);
    char text[16];
    ASSERT_TRUE(flash::Player::GetVariableText(block.handle, "/:v", text, sizeof text));
    EXPECT_STREQ(text, "init");
    EXPECT_EQ(Glyphs(host).size(), 24u);
    flash::Player::SetPathVariableString(block.handle, "/:v", "ok");
    TextHost again;
    DrawField(block, again);
    EXPECT_EQ(Glyphs(again).size(), 12u);  // every draw reads the variable again
}

TEST(FlashTextDrawing, TheCaretOfAnEmptyFocusedFieldSitsAtTheLeftEdgeOnTheFirstBaseline) {
    flash::PlayerConfig config = Utf8Config();
    config.buttonsTakeInput = 1;
    PlayerBlock block(EditMovie(EditBody("", 0, "", 512.0f)), 0, config);
    TextHost host;
    DrawField(block, host);
    EXPECT_TRUE(host.vertices.empty());  // an empty field without the caret draws nothing
    flash::Player* player = block.player();
    ASSERT_EQ(player->edits.Count(), 1);
    flash::PointerState& pointer = *player->pointer;
    pointer.x = 600.0f;  // inside the field (twips, as the viewport is)
    pointer.y = 50.0f;
    pointer.left = 1;
    TextHost focused;
    DrawField(block, focused);
    pointer.left = 0;
    ASSERT_NE(player->edits.Focused(), nullptr);
    ASSERT_EQ(focused.vertices.size(), 6u);
    // x from trunc(512 * 0.9765625) = 500 by the cursor thickness (100 of the letter size 100 / 1024: 9),
    // y from 78 - trunc(0.9 * 800) * 100 / 1024 = 8 to 78 + trunc(0.9 * 200) * 100 / 1024 = 95.
    float box[4] = {1e9f, -1e9f, 1e9f, -1e9f};
    for (const Vertex& v : focused.vertices) {
        box[0] = std::min(box[0], v.v.x);
        box[1] = std::max(box[1], v.v.x);
        box[2] = std::min(box[2], v.v.y);
        box[3] = std::max(box[3], v.v.y);
        EXPECT_EQ(v.texture, 7u);  // the white texture
    }
    EXPECT_NEAR(box[0], 500.0f, 0.01f);
    EXPECT_NEAR(box[1], 509.0f, 0.01f);
    EXPECT_NEAR(box[2], 8.0f, 0.01f);
    EXPECT_NEAR(box[3], 95.0f, 0.01f);
}

// A damaged movie's field reaching far past any stage keeps its caret at the layout's bound, -2^24, where
// its items would start, instead of overflowing the conversion.
TEST(FlashTextDrawing, TheCaretOfAFieldFarPastTheStageIsHeldAtTheLayoutsBound) {
    flash::PlayerConfig config = Utf8Config();
    config.buttonsTakeInput = 1;
    std::vector<uint8_t> body = EditBody("", 0, "", -4.0e12f);
    const float right = 4.0e12f;
    std::memcpy(body.data() + 8, &right, 4);
    PlayerBlock block(EditMovie(body), 0, config);
    TextHost unfocused;
    DrawField(block, unfocused);
    flash::Player* player = block.player();
    flash::PointerState& pointer = *player->pointer;
    pointer.x = 600.0f;
    pointer.y = 50.0f;
    pointer.left = 1;
    TextHost focused;
    DrawField(block, focused);
    ASSERT_NE(player->edits.Focused(), nullptr);
    ASSERT_EQ(focused.vertices.size(), 6u);
    float left = 1e30f;
    for (const Vertex& v : focused.vertices)
        left = std::min(left, v.v.x);
    EXPECT_NEAR(left, -16777216.0f, 1.0f);
}

void SecondField(tools::VmfTimeline& root) {
    // Field 4 over field 3, overlapping it from x = 512 on; and a mask-free static layout.
    std::vector<uint8_t> body = EditBody("b", 0, "", 512.0f);
    Put32(body, 0, 4);
    root.Raw(flash::kTagCodeEdit, body);
    VmfPlace place;
    place.depth = 2;
    place.characterId = 4;
    root.Place(place);
}

TEST(FlashTextDrawing, AClickFocusesTheUpperFieldAndOutsideOrPointerOffDropsIt) {
    flash::PlayerConfig config = Utf8Config();
    config.buttonsTakeInput = 1;
    std::vector<uint8_t> movie = EditMovie(EditBody("a", 0), true, &SecondField);
    PlayerBlock block(movie, 0, config);
    TextHost host;
    DrawField(block, host);
    flash::Player* player = block.player();
    ASSERT_EQ(player->edits.Count(), 2);
    flash::PointerState& pointer = *player->pointer;
    auto click = [&](float x, float y) {
        pointer.x = x;
        pointer.y = y;
        pointer.left = 1;
        flash::Player::Update(block.handle, 13, 0.0f, 1.0f);
        pointer.left = 0;
    };
    click(800.0f, 50.0f);  // both fields are under the pointer
    ASSERT_NE(player->edits.Focused(), nullptr);
    EXPECT_EQ(player->edits.Focused()->depth, 2u);
    EXPECT_EQ(player->key, 0u);  // the focused field keeps the keys from the buttons
    click(100.0f, 50.0f);        // only the lower one
    ASSERT_NE(player->edits.Focused(), nullptr);
    EXPECT_EQ(player->edits.Focused()->depth, 1u);
    click(5000.0f, 5000.0f);  // outside both
    EXPECT_EQ(player->edits.Focused(), nullptr);
    click(100.0f, 50.0f);
    ASSERT_NE(player->edits.Focused(), nullptr);
    player->config.buttonsTakeInput = 0;
    flash::Player::Update(block.handle, 0, 0.0f, 1.0f);
    EXPECT_EQ(player->edits.Focused(), nullptr);
}

TEST(FlashTextDrawing, AFieldPlacedAgainKeepsTheFocus) {
    flash::EditFieldTable table;
    flash::DisplayEntry first, again, other;
    first.characterId = again.characterId = 3;
    other.characterId = 4;
    flash::Sprite clip;
    table.Register(&first, &clip);
    table.Focus(&first);
    table.Unregister(&first);  // a rewind takes the field away ...
    EXPECT_EQ(table.Focused(), nullptr);
    table.Register(&other, &clip);
    EXPECT_EQ(table.Focused(), nullptr);
    table.Register(&again, &clip);  // ... and places the same character again
    EXPECT_EQ(table.Focused(), &again);
    EXPECT_EQ(table.Count(), 2);
}

TEST(FlashTextDrawing, GlyphsUnderAMaskAreClippedToIt) {
    auto mask = [](tools::VmfTimeline& root) {
        // A shape (id 5): one solid triangle covering x 0..150, y 0..150 over the field's first glyphs.
        // Body offsets are record offsets - 8; the record's own offsets count from its offset 4.
        std::vector<uint8_t> b(28, 0);
        Put32(b, 0, 5);
        Put32(b, 20, 40);  // the commands, at body offset 36
        Put32(b, 24, 32);  // style 1, at body offset 28
        Append32(b, 1);    // solid white
        Append32(b, 0xFFFFFFFFu);
        Append32(b, 8);  // one triangle in style 1
        b.resize(b.size() + 4);
        Put16(b, b.size() - 4, 1);
        Put16(b, b.size() - 2, 1);
        for (auto [x, y] : std::vector<std::pair<int16_t, int16_t>>{{0, 0}, {150, 0}, {0, 150}}) {
            b.resize(b.size() + 4);
            Put16(b, b.size() - 4, static_cast<uint16_t>(x));
            Put16(b, b.size() - 2, static_cast<uint16_t>(y));
        }
        Append32(b, 0);
        root.Raw(flash::kTagCodeShape, b);
        VmfPlace place;
        place.depth = 1;
        place.characterId = 5;
        place.clipDepth = 3;
        root.Remove(1);
        root.Place(place);
        VmfPlace field;
        field.depth = 2;
        field.characterId = 3;
        root.Place(field);
    };
    PlayerBlock block(EditMovie(EditBody("abc", 0), true, mask), 0, Utf8Config());
    ASSERT_NE(block.handle, nullptr);
    TextHost host;
    DrawField(block, host);
    const std::vector<Vertex> glyphs = Glyphs(host);
    ASSERT_FALSE(glyphs.empty());
    EXPECT_EQ(glyphs.size() % 3, 0u);
    for (const Vertex& v : glyphs) {
        EXPECT_LE(v.v.x + v.v.y, 150.01f) << v.v.x << "," << v.v.y;  // inside the mask's triangle
        EXPECT_GE(v.v.u, 0.0f);
        EXPECT_LE(v.v.u, 1.0f);
        // The texture follows the glyph: u is x over the glyph's 100 twips (first glyph) or past it.
        if (v.v.x < 99.0f) {
            EXPECT_NEAR(v.v.u, v.v.x / 100.0f, 0.01f);
        }
    }
}

TEST(FlashTextDrawing, AFieldPastItsLimitsIsLoggedOncePerMovie) {
    std::string text;
    for (int i = 0; i < 40; ++i)  // more colour changes than a layout keeps
        text += "#color:00FF00FF#b";
    FlashLog log;
    PlayerBlock block(EditMovie(EditBody(text.c_str(), 0)), 0, Utf8Config());
    for (int i = 0; i < 2; ++i) {
        TextHost host;
        DrawField(block, host);
    }
    int lines = 0;
    for (const std::string& line : log.lines)
        lines += line.find("Movie edit field holds more than 2048 characters, 128 lines or 32 marks") !=
                 std::string::npos;
    EXPECT_EQ(lines, 1);
}

}  // namespace text_tests
}  // namespace zorva::test
