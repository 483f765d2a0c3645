// Drawing movies through a recording host: masks clip on the processor, render modes, the screen
// mapping, clip culling, morph blending, bitmap texture coordinates and broken command streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/flash/drawing/draw.h"
#include "tests/engine/flash/flash_fixture.h"

namespace zorva::test {
namespace {

using tools::VmfMovie;
using tools::VmfPlace;

// One primitive as the host saw it. The texture is the one current when the primitive opened,
// while the colour is the last one set before the next primitive opens.
struct Primitive {
    uint32_t kind = 0;
    bool direct = false;
    uint8_t colour[4] = {};
    uintptr_t texture = 0;
    std::vector<flash::DrawVertex> vertices;
};

// Stands in for the game's renderer and keeps what the player sends: primitives with their
// vertices, plus a list of named calls whose order the tests compare. Texture changes, colours,
// vertices and flushes add nothing to that list, so an expected list of calls leaves them out.
class RecordingHost final : public flash::Host {
  public:
    void OnBeginDrawClip(const char* name, int32_t level) override {
        calls.push_back("begin " + std::string(name) + " " + std::to_string(level));
    }
    void OnEndDrawClip(const char* name, int32_t level) override {
        calls.push_back("end " + std::string(name) + " " + std::to_string(level));
    }
    // The added 1000 lets a test tell a mapped texture from a raw one: a bitmap bound as 42 must
    // arrive as 1042. The white texture, 7, is passed on as it is, so solid fills show 7.
    uintptr_t MapTexture(uintptr_t texture) override { return texture + 1000; }
    uintptr_t WhiteTexture() override { return 7; }
    uintptr_t CurrentTexture() override { return texture_; }
    void SetTexture(uintptr_t texture) override { texture_ = texture; }
    void BeginMovieDraw() override {
        calls.push_back("movie");
        // Each movie draw starts again at depth 0, while the depths already recorded stay in the
        // list.
        depth = 0.0f;
    }
    void BeginPrimitive(uint32_t kind) override { Open(kind, false); }
    void BeginDirect(uint32_t kind, bool) override { Open(kind, true); }
    void SetColor(const uint8_t rgba[4]) override {
        // A colour or vertex goes to the newest primitive. One sent before any primitive has
        // opened is dropped, so a wrong order shows up as a missing colour or vertex and not as a
        // crash.
        if (!primitives.empty()) std::memcpy(primitives.back().colour, rgba, 4);
    }
    void AddVertex(const flash::DrawVertex& vertex) override {
        if (!primitives.empty()) primitives.back().vertices.push_back(vertex);
    }
    void Flush() override { ++flushes; }
    void DrawRect(uint32_t colour, const float*) override {
        calls.push_back("rect " + std::to_string(colour));
    }
    void UseSecondaryList(bool secondary) override { calls.push_back(secondary ? "secondary" : "primary"); }
    void PlayFrontEndSound(uintptr_t, const char*) override { calls.push_back("sound"); }

    std::vector<std::string> calls;
    std::vector<Primitive> primitives;
    std::vector<float> depths;
    float depth = 0.0f;
    int flushes = 0;

  private:
    // Both ways of opening a primitive end here and differ only in the direct flag. The texture is
    // copied now, so a SetTexture call made after the opening counts for the next primitive only.
    void Open(uint32_t kind, bool direct) {
        depth -= 0.001f;
        depths.push_back(depth);
        calls.push_back("primitive " + std::to_string(kind));
        Primitive p;
        p.kind = kind;
        p.direct = direct;
        p.texture = texture_;
        primitives.push_back(p);
    }
    uintptr_t texture_ = 0;
};

// Overwrites two bytes already in the buffer and never grows it, so callers resize first. The
// value is stored in the machine's own byte order.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    std::memcpy(b.data() + at, &v, 2);
}
void Append32(std::vector<uint8_t>& b, uint32_t v) {
    b.resize(b.size() + 4);
    std::memcpy(b.data() + b.size() - 4, &v, 4);
}
// Copies the float's bits into an integer word, so the value is stored exactly and not converted
// to a whole number.
void AppendF(std::vector<uint8_t>& b, float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    Append32(b, w);
}
// A point takes four bytes, x and then y. The cast to unsigned keeps the bit pattern, so -500 is
// stored as 0xFE0C and reads back as -500 when taken as signed.
void AppendPoint(std::vector<uint8_t>& b, int16_t x, int16_t y) {
    b.resize(b.size() + 4);
    Put16(b, b.size() - 4, static_cast<uint16_t>(x));
    Put16(b, b.size() - 2, static_cast<uint16_t>(y));
}

// Colour words as stored: bytes red, green, blue, alpha.
uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Red goes into the lowest byte: Rgba(1, 2, 3, 4) is 0x04030201. Each part is widened before
    // its shift, because an alpha of 128 or more shifted left by 24 would not fit a signed int.
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

// One fill of a shape or morph. CharacterBody writes the colours for a solid fill, or the bitmap
// id and both matrices for kinds 0x40 and 0x41. The end values are written for plain shapes too.
// The default matrices have scale 1 and no offset.
struct Style {
    uint32_t kind = 0;
    uint32_t colour = 0;  // solid: start colour
    uint32_t endColour = 0;
    uint32_t bitmap = 0;
    float matrix[6] = {1, 1, 0, 0, 0, 0};
    float endMatrix[6] = {1, 1, 0, 0, 0, 0};
};

// The body of a shape (or, with `morph`, a morph) record after its 8-byte header: styles first, then the
// commands given as bytes.
std::vector<uint8_t> CharacterBody(uint32_t id, bool morph, const std::vector<Style>& styles,
                                   const std::vector<uint8_t>& commands, const float bounds[4] = nullptr) {
    std::vector<uint8_t> b;  // b[i] lies at record offset 8 + i
    Append32(b, id);
    // Remembers where the id ends. In a morph the command offset sits right here; in a shape the
    // four bounds come first, so the offset lies 16 bytes further on.
    const size_t cmdField = b.size();
    if (!morph) {
        for (int i = 0; i < 4; ++i)
            AppendF(b, bounds ? bounds[i] : 0.0f);
        Append32(b, 0);  // the command offset, filled below (shape: record offset 28)
    } else {
        Append32(b, 0);  // morph: record offset 12
    }
    const size_t cmdAt = morph ? cmdField : cmdField + 16;
    const size_t table = b.size();
    // Reserves one offset word per style before any style is written, because a style's place is
    // known only once those before it are in the buffer.
    b.resize(b.size() + 4 * styles.size());
    for (size_t i = 0; i < styles.size(); ++i) {
        // Stored offsets count from byte 4 of the record, hence 4 less than the record offset. For
        // a shape with one style the table starts at b[24] and the style at b[28], which is record
        // offset 36, so the word stored is 32.
        const uint32_t rel = static_cast<uint32_t>(8 + b.size() - 4);
        std::memcpy(b.data() + table + 4 * i, &rel, 4);
        const Style& s = styles[i];
        Append32(b, s.kind);
        if (s.kind == 0x40 || s.kind == 0x41) {
            Append32(b, s.bitmap);
            for (float v : s.matrix)
                AppendF(b, v);
            for (float v : s.endMatrix)
                AppendF(b, v);
        } else {
            Append32(b, s.colour);
            Append32(b, s.endColour);
        }
    }
    // The commands start where the last style ends, so their offset can be filled in only now.
    // With one solid style of 12 bytes in a shape, b holds 40 bytes, the commands lie at record
    // offset 48 and the word stored is 44.
    const uint32_t rel = static_cast<uint32_t>(8 + b.size() - 4);
    std::memcpy(b.data() + cmdAt, &rel, 4);
    b.insert(b.end(), commands.begin(), commands.end());
    return b;
}

// Builds one fill command: the code, a 16-bit count, a 16-bit style number and then the points.
// Style numbers count from 1, so the tests pass 1 for a character's only style. No end command is
// added; Join does that.
std::vector<uint8_t> Triangles(uint16_t style, const std::vector<std::pair<int16_t, int16_t>>& points,
                               uint32_t code = 8) {
    std::vector<uint8_t> c;
    Append32(c, code);
    c.resize(c.size() + 4);
    // Code 8 counts triangles and not points, so six points are stored as 2. Points left over
    // after the last full triple would still be written but not counted. With another code the
    // count is the number of points.
    Put16(c, c.size() - 4, static_cast<uint16_t>(code == 8 ? points.size() / 3 : points.size()));
    Put16(c, c.size() - 2, style);
    for (auto [x, y] : points)
        AppendPoint(c, x, y);
    return c;
}

// Builds a line strip command, which carries its own colour where Triangles has a style number.
// The two bytes after the count stay zero from the resize.
std::vector<uint8_t> Polyline(uint32_t colour, const std::vector<std::pair<int16_t, int16_t>>& points) {
    std::vector<uint8_t> c;
    Append32(c, 9);
    c.resize(c.size() + 4);
    Put16(c, c.size() - 4, static_cast<uint16_t>(points.size()));
    Append32(c, colour);
    for (auto [x, y] : points)
        AppendPoint(c, x, y);
    return c;
}

// Chains commands into one stream and closes it with a zero command word. Tests of damaged streams
// pass their bytes to CharacterBody directly, so that nothing closes them.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    Append32(all, 0);
    return all;
}

VmfPlace PlaceAt(uint16_t depth, uint16_t character) {
    VmfPlace p;
    p.depth = depth;
    p.characterId = character;
    return p;
}

// Draws once over a 640 x 480 pixel viewport (1 unit a twip / 20), so that screen coordinates read as
// twips / 20.
void DrawOnce(PlayerBlock& block, RecordingHost& host) {
    // The host is set on every call because some tests draw the same block several times, each
    // time with a new recorder.
    flash::Player::SetHost(block.handle, &host);
    // Each call also updates the movie once, so a test that draws repeatedly must stop its clips
    // on the frame it wants to see again.
    flash::Player::Update(block.handle, 0, 0.05f, 0.05f);
    flash::Player::Draw(block.handle, 0.0f, 0.0f, 640.0f, 480.0f);
}

// Large enough to cover both mask squares used below: its long side runs along x + y = 1500, while
// the farthest mask corner, (300, 100), has a sum of only 400. Its own corners lie outside the
// masks, so a missing clip shows in the vertices.
const std::vector<std::pair<int16_t, int16_t>> kBigTriangle = {{-500, -500}, {2000, -500}, {-500, 2000}};

TEST(FlashDrawing, MaskClipsTheDepthsUpToItsClipDepthOnly) {
    VmfMovie movie;
    movie.highestCharacterId = 4;
    const uint32_t red = Rgba(255, 0, 0, 255);
    // The mask: a 100 x 100 twip square of two triangles.
    movie.root.Raw(
        2, CharacterBody(1, false, {{0, red}},
                         Join({Triangles(1, {{0, 0}, {100, 0}, {100, 100}, {0, 0}, {100, 100}, {0, 100}})})));
    movie.root.Raw(2, CharacterBody(2, false, {{0, red}}, Join({Triangles(1, kBigTriangle)})));
    // The mask sits at depth 2 and reaches up to and including depth 5. The same triangle is then
    // placed at depths 3 to 6, so the last one tests the far side of that limit.
    VmfPlace mask = PlaceAt(2, 1);
    mask.clipDepth = 5;
    movie.root.Place(mask)
        .Place(PlaceAt(3, 2))
        .Place(PlaceAt(4, 2))
        .Place(PlaceAt(5, 2))
        .Place(PlaceAt(6, 2))
        .ShowFrame();
    movie.displayEntries = 8;
    PlayerBlock block(WriteMovie(movie));
    ASSERT_NE(block.handle, nullptr);
    RecordingHost host;
    DrawOnce(block, host);
    // The mask draws nothing; depths 3, 4 and 5 are clipped, 6 is whole.
    ASSERT_EQ(host.primitives.size(), 4u);
    // Clipped pieces arrive as direct triangle lists, so the number of vertices may differ from
    // the source's three but must stay a multiple of three. Multiplying by 20 turns screen units
    // back into twips.
    for (int i = 0; i < 3; ++i) {
        const Primitive& p = host.primitives[static_cast<size_t>(i)];
        EXPECT_TRUE(p.direct);
        EXPECT_EQ(p.kind, 3u);
        ASSERT_FALSE(p.vertices.empty());
        EXPECT_EQ(p.vertices.size() % 3, 0u);
        for (const auto& v : p.vertices) {
            EXPECT_GE(v.x * 20.0f, -0.01f);
            EXPECT_LE(v.x * 20.0f, 100.01f);
            EXPECT_GE(v.y * 20.0f, -0.01f);
            EXPECT_LE(v.y * 20.0f, 100.01f);
        }
        // The two mask triangles cover the square whole: the corners are among the vertices.
        bool far = false;
        for (const auto& v : p.vertices)
            far = far || (std::fabs(v.x * 20.0f - 100.0f) < 0.01f && std::fabs(v.y * 20.0f - 100.0f) < 0.01f);
        EXPECT_TRUE(far);
        EXPECT_EQ(p.colour[0], 255);
    }
    // The triangle beyond the clip depth takes the ordinary, non-direct path and keeps its three
    // source vertices, although two of them lie far outside the mask.
    const Primitive& whole = host.primitives[3];
    EXPECT_FALSE(whole.direct);
    ASSERT_EQ(whole.vertices.size(), 3u);
    EXPECT_FLOAT_EQ(whole.vertices[1].x, 2000.0f / 20.0f);
    EXPECT_FLOAT_EQ(whole.vertices[2].y, 2000.0f / 20.0f);
    // Every opened primitive moved the depth 0.001 nearer.
    for (size_t i = 0; i < host.depths.size(); ++i)
        EXPECT_NEAR(host.depths[i], -0.001f * float(i + 1), 1e-6f);
    // The movie call must come first, since it resets the depth, and the root's begin and end must
    // enclose everything drawn.
    EXPECT_EQ(host.calls.front(), "movie");
    EXPECT_EQ(host.calls[1], "begin root 0");
    EXPECT_EQ(host.calls.back(), "end root 0");
}

// The two masks are squares that do not touch, x from 0 to 100 and x from 200 to 300, and both
// cover depth 3. If the player intersected them, nothing would be left to draw; if it used the
// outer one, vertices would lie below x = 200.
TEST(FlashDrawing, OnlyTheInnermostMaskApplies) {
    VmfMovie movie;
    movie.highestCharacterId = 4;
    const uint32_t red = Rgba(255, 0, 0, 255);
    movie.root.Raw(
        2, CharacterBody(1, false, {{0, red}},
                         Join({Triangles(1, {{0, 0}, {100, 0}, {100, 100}, {0, 0}, {100, 100}, {0, 100}})})));
    movie.root.Raw(
        2, CharacterBody(
               3, false, {{0, red}},
               Join({Triangles(1, {{200, 0}, {300, 0}, {300, 100}, {200, 0}, {300, 100}, {200, 100}})})));
    movie.root.Raw(2, CharacterBody(2, false, {{0, red}}, Join({Triangles(1, kBigTriangle)})));
    VmfPlace outer = PlaceAt(1, 1);
    outer.clipDepth = 9;
    VmfPlace inner = PlaceAt(2, 3);
    inner.clipDepth = 9;
    movie.root.Place(outer).Place(inner).Place(PlaceAt(3, 2)).ShowFrame();
    PlayerBlock block(WriteMovie(movie));
    ASSERT_NE(block.handle, nullptr);
    RecordingHost host;
    DrawOnce(block, host);
    ASSERT_EQ(host.primitives.size(), 1u);
    ASSERT_FALSE(host.primitives[0].vertices.empty());
    for (const auto& v : host.primitives[0].vertices)
        EXPECT_GE(v.x * 20.0f, 199.99f);
}

// One character holds a filled triangle and a line strip, so each mode shows how it treats both.
// Mode 0 draws the fill as kind 3, mode 1 draws it as kind 2 like the line strip, and mode 2 draws
// neither.
TEST(FlashDrawing, RenderModesAndTheScreenMapping) {
    VmfMovie movie;
    movie.highestCharacterId = 2;
    movie.root.Raw(2, CharacterBody(1, false, {{0, Rgba(1, 2, 3, 4)}},
                                    Join({Triangles(1, {{6400, 4800}, {6400, 0}, {0, 4800}}),
                                          Polyline(Rgba(9, 9, 9, 9), {{0, 0}, {20, 20}})})));
    movie.root.Place(PlaceAt(1, 1)).ShowFrame();
    struct Case {
        uint32_t mode;
        size_t primitives;
        uint32_t firstKind;
    };
    for (const Case& c : {Case{0, 2, 3}, Case{1, 2, 2}, Case{2, 0, 0}}) {
        flash::PlayerConfig config;
        config.renderMode = c.mode;
        PlayerBlock block(WriteMovie(movie), 0, config);
        ASSERT_NE(block.handle, nullptr);
        RecordingHost host;
        flash::Player::SetHost(block.handle, &host);
        flash::Player::Update(block.handle, 0, 0.05f, 0.05f);
        flash::Player::Draw(block.handle, 0.0f, 0.0f, 1.0f, 1.0f);
        ASSERT_EQ(host.primitives.size(), c.primitives) << c.mode;
        if (c.mode == 2) {
            // Even with drawing off the root's end call still arrives, without a begin or a movie
            // call before it. A host must not count on the two being paired in this mode.
            EXPECT_EQ(host.calls, std::vector<std::string>{"end root 0"});
            continue;
        }
        EXPECT_EQ(host.primitives[0].kind, c.firstKind);
        EXPECT_EQ(host.primitives[1].kind, 2u);
        // Stage 640 x 480 pixels on the viewport (0, 0, 1, 1): twip (6400, 4800) is the middle.
        EXPECT_FLOAT_EQ(host.primitives[0].vertices[0].x, 0.5f);
        EXPECT_FLOAT_EQ(host.primitives[0].vertices[0].y, 0.5f);
        // The third byte of Rgba(1, 2, 3, 4) must still be 3 at the host, which shows that the
        // colour bytes keep their order on the way.
        EXPECT_EQ(host.primitives[0].colour[2], 3);
        EXPECT_EQ(host.primitives[0].texture, 7u);  // the white texture for solid fills
    }
}

// Culling shows in the calls: a culled clip has neither a begin nor an end. The empty clip is
// moved just as far left as the culled one, so only its lack of content can explain why its calls
// remain.
TEST(FlashDrawing, ClipsWhollyLeftOfTheFrameAreCulledEmptyOnesNever) {
    VmfMovie movie;
    movie.highestCharacterId = 4;
    // This shape needs real bounds, because CharacterBody otherwise writes a box of zeros. The
    // temporary array lives until the end of the whole statement, and CharacterBody has copied its
    // values by then.
    movie.root.Raw(2, CharacterBody(1, false, {{0, Rgba(1, 1, 1, 255)}},
                                    Join({Triangles(1, {{0, 0}, {100, 0}, {0, 100}})}),
                                    std::array<float, 4>{0, 100, 0, 100}.data()));
    tools::VmfTimeline& left = movie.root.Sprite(2, 4);
    left.Place(PlaceAt(1, 1)).ShowFrame();
    tools::VmfTimeline& empty = movie.root.Sprite(3, 4);
    empty.ShowFrame();
    // Moved by -5000 twips, the box from 0 to 100 spans -5000 to -4900 and so lies wholly left of
    // the frame.
    VmfPlace offLeft = PlaceAt(1, 2);
    offLeft.translate = std::make_pair(-5000.0f, 0.0f);
    offLeft.name = "gone";
    VmfPlace shown = PlaceAt(2, 2);
    shown.name = "shown";
    VmfPlace nothing = PlaceAt(3, 3);
    nothing.translate = std::make_pair(-5000.0f, 0.0f);
    nothing.name = "empty";
    movie.root.Place(offLeft).Place(shown).Place(nothing).ShowFrame();
    PlayerBlock block(WriteMovie(movie));
    ASSERT_NE(block.handle, nullptr);
    RecordingHost host;
    DrawOnce(block, host);
    // The list is compared whole and in order, so any call from the clip named "gone" would fail
    // the test. The number after each name is the level: 0 for the root and 1 for clips placed on
    // it.
    const std::vector<std::string> expected = {"movie",       "begin root 0",  "begin shown 1", "primitive 3",
                                               "end shown 1", "begin empty 1", "end empty 1",   "end root 0"};
    EXPECT_EQ(host.calls, expected);
}

// A clip whose first frame shows nothing (a cell waiting for its look) draws what its labelled frame
// places once it goes there, and nothing again back on its first frame.
TEST(FlashDrawing, AClipEmptyAtItsFirstFrameDrawsItsLabelledFrame) {
    VmfMovie movie;
    movie.highestCharacterId = 2;
    movie.root.Raw(2, CharacterBody(1, false, {{0, Rgba(200, 200, 200, 255)}},
                                    Join({Triangles(1, {{0, 0}, {100, 0}, {0, 100}})}),
                                    std::array<float, 4>{0, 100, 0, 100}.data()));
    tools::VmfActions stop;
    stop.Op(0x07);
    tools::VmfTimeline& cell = movie.root.Sprite(2, 2);
    // Both frames carry the stop action. Without the first, the updates inside DrawOnce would move
    // the clip on to the labelled frame by themselves; without the second, it would not stay there
    // for the repeated draw.
    cell.Actions(stop).ShowFrame().FrameLabel("full").Place(PlaceAt(1, 1)).Actions(stop).ShowFrame();
    VmfPlace placed = PlaceAt(1, 2);
    placed.name = "cell";
    movie.root.Place(placed).ShowFrame();
    PlayerBlock block(WriteMovie(movie));
    ASSERT_NE(block.handle, nullptr);
    // A new recorder for each call makes the count cover a single draw and not the sum of all
    // draws so far.
    const auto shapesDrawn = [&]() {
        RecordingHost host;
        DrawOnce(block, host);
        return std::count(host.calls.begin(), host.calls.end(), "primitive 3");
    };
    EXPECT_EQ(shapesDrawn(), 0);
    flash::Player::GotoClipLabel(block.handle, "cell", "full", false);
    EXPECT_EQ(shapesDrawn(), 1);
    EXPECT_EQ(shapesDrawn(), 1);                               // stopped there
    flash::Player::GotoFrame(block.handle, "cell", 0, false);  // counted from 0
    EXPECT_EQ(shapesDrawn(), 0);
}

TEST(FlashDrawing, MorphsBlendByTheEntrysRatio) {
    VmfMovie movie;
    movie.highestCharacterId = 2;
    std::vector<uint8_t> cmd;
    Append32(cmd, 8);
    cmd.resize(cmd.size() + 4);
    // The count and the style number are written at fixed places, bytes 4 and 6, because this
    // command is the first in the stream.
    Put16(cmd, 4, 1);
    Put16(cmd, 6, 1);
    // A morph stores two positions for each vertex, the start and then the end, one after the
    // other. The count of 1 still means one triangle, though six points follow.
    for (auto [a, b] : std::vector<std::pair<std::pair<int16_t, int16_t>, std::pair<int16_t, int16_t>>>{
             {{0, 0}, {1000, 2000}}, {{100, 0}, {3001, 0}}, {{0, 100}, {-999, 777}}}) {
        AppendPoint(cmd, a.first, a.second);
        AppendPoint(cmd, b.first, b.second);
    }
    Append32(cmd, 0);
    Style solid;
    solid.colour = Rgba(0, 0, 0, 0);
    solid.endColour = Rgba(255, 255, 255, 255);
    movie.root.Raw(46, CharacterBody(1, true, {solid}, cmd));
    struct Case {
        uint16_t ratio;
        float x[3], y[3];
        float tolerance;
    };
    for (const Case& c :
         {Case{0, {0, 100, 0}, {0, 0, 100}, 0.0f}, Case{65535, {1000, 3001, -999}, {2000, 0, 777}, 1.0f}}) {
        // Each case places the morph in its own copy of the movie. Placing it in the shared one
        // would add a further frame with every case.
        VmfMovie m = movie;
        VmfPlace p = PlaceAt(1, 1);
        p.ratio = c.ratio;
        m.root.Place(p).ShowFrame();
        PlayerBlock block(WriteMovie(m));
        ASSERT_NE(block.handle, nullptr);
        RecordingHost host;
        DrawOnce(block, host);
        ASSERT_EQ(host.primitives.size(), 1u);
        ASSERT_EQ(host.primitives[0].vertices.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(host.primitives[0].vertices[size_t(i)].x * 20.0f, c.x[i], c.tolerance + 1e-3f);
            EXPECT_NEAR(host.primitives[0].vertices[size_t(i)].y * 20.0f, c.y[i], c.tolerance + 1e-3f);
        }
        // At the full ratio of 65535 a byte blended from 0 to 255 is expected to be 254, not 255,
        // and positions may be off by one twip. At ratio 0 the start values must come back
        // unchanged.
        EXPECT_EQ(host.primitives[0].colour[0], c.ratio ? 254 : 0);
    }
}

// A clip holding only a morph half way between its shapes: its box is the blended vertices', both when
// read between draws and from the boxes each draw caches.
TEST(FlashDrawing, MorphsCountInTheirClipsBounds) {
    VmfMovie movie;
    movie.highestCharacterId = 3;
    std::vector<uint8_t> cmd;
    Append32(cmd, 8);
    cmd.resize(cmd.size() + 4);
    Put16(cmd, 4, 1);
    Put16(cmd, 6, 1);
    for (auto [a, b] : std::vector<std::pair<std::pair<int16_t, int16_t>, std::pair<int16_t, int16_t>>>{
             {{0, 0}, {1000, 2000}}, {{100, 0}, {3001, 0}}, {{0, 100}, {-999, 777}}}) {
        AppendPoint(cmd, a.first, a.second);
        AppendPoint(cmd, b.first, b.second);
    }
    // A line strip of the morph counts too: its end point lies below every triangle vertex.
    Append32(cmd, 9);
    cmd.resize(cmd.size() + 4);
    // The strip follows the triangle in the same buffer, so its count is placed from the end of
    // the buffer and not at byte 4.
    Put16(cmd, cmd.size() - 4, 2);
    // The strip of a morph carries two colours, start and end, where the strip of a plain shape
    // has one.
    Append32(cmd, Rgba(1, 1, 1, 255));
    Append32(cmd, Rgba(1, 1, 1, 255));
    // The list is flat, in pairs of start and end: the first point stays at (0, 0), and the second
    // moves from (0, 1200) to (0, 3000).
    for (auto [x, y] : std::vector<std::pair<int16_t, int16_t>>{{0, 0}, {0, 0}, {0, 1200}, {0, 3000}})
        AppendPoint(cmd, x, y);
    Append32(cmd, 0);
    Style solid;
    solid.colour = Rgba(9, 9, 9, 255);
    solid.endColour = Rgba(9, 9, 9, 255);
    movie.root.Raw(46, CharacterBody(1, true, {solid}, cmd));
    tools::VmfTimeline& holder = movie.root.Sprite(2, 4);
    VmfPlace morph = PlaceAt(1, 1);
    morph.ratio = 32768;
    holder.Place(morph).ShowFrame();
    VmfPlace clip = PlaceAt(1, 2);
    clip.translate = std::make_pair(200.0f, 40.0f);
    clip.name = "m";
    movie.root.Place(clip).ShowFrame();
    PlayerBlock block(WriteMovie(movie));
    ASSERT_NE(block.handle, nullptr);
    RecordingHost host;
    flash::Player::SetHost(block.handle, &host);
    flash::Player::Update(block.handle, 0, 0.05f, 0.05f);
    flash::ClipRef ref;
    ASSERT_TRUE(flash::Player::FindTarget(block.handle, "/m", &ref));
    // t = 32768 / 65535: x from -499.5 to 1550.5, y from 0 to 2100 (the line's end), then translated.
    const float t = 32768.0f / 65535.0f;
    // The lowest triangle vertex is only about 1000 at this ratio, so ymax comes from the strip
    // alone: 1200 + 1800 * 0.5 = 2100. If the strip were left out, the height checks would fail.
    const float xmin = -999.0f * t, xmax = 100.0f + 2901.0f * t, ymax = 1200.0f + 1800.0f * t;
    // The first pass reads the box after an update but before any draw; the second draws first and
    // then reads the same values.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) flash::Player::Draw(block.handle, 0.0f, 0.0f, 640.0f, 480.0f);
        // Property 8 is the width and property 9 the height, both in pixels. The width is 1550.5 +
        // 499.5 = 2050 twips, or 102.5 pixels, and the height is 2100 twips, or 105 pixels.
        EXPECT_NEAR(ref.clip->GetFloatProperty(*ref.player, 8), (xmax - xmin) * 0.05f, 0.01f) << pass;
        EXPECT_NEAR(ref.clip->GetFloatProperty(*ref.player, 9), ymax * 0.05f, 0.01f) << pass;
        if (pass == 1) break;
        // Read between draws, the box is under the clip's own transform too.
        float x, y, w, h;
        ref.clip->GetScreenRect(*ref.player, &x, &y, &w, &h);
        // No draw has set the 640 x 480 mapping yet, so the player's current offset and scale are
        // taken out again to compare in twips: -499.5 + 200 = -299.5.
        EXPECT_NEAR((x - ref.player->offsetX) / ref.player->scaleX, xmin + 200.0f, 0.1f);
        EXPECT_NEAR((y - ref.player->offsetY) / ref.player->scaleY, 40.0f, 0.1f);
    }
    // On the screen of the draw (a pixel a twip / 20).
    float x, y, w, h;
    ref.clip->GetScreenRect(*ref.player, &x, &y, &w, &h);
    EXPECT_NEAR(x, (xmin + 200.0f) * 0.05f, 0.01f);
    EXPECT_NEAR(y, 40.0f * 0.05f, 0.01f);
    EXPECT_NEAR(h, ymax * 0.05f, 0.01f);
}

// A morph record cut short (a damaged movie) counts in its clip's box what it holds whole, as drawing does:
// a last command whose vertices end with the record counts, one whose vertices are cut does not.
TEST(FlashDrawing, DamagedMorphsCountOnlyTheVerticesTheirRecordHolds) {
    // Builds a morph command whose start and end points are the same, so the ratio has no effect
    // on the expected box. Code 9 also gets its two colours before the points.
    auto command = [](uint32_t code, uint16_t count, const std::vector<std::pair<int16_t, int16_t>>& points) {
        std::vector<uint8_t> c;
        Append32(c, code);
        c.resize(c.size() + 4);
        Put16(c, 4, count);
        Put16(c, 6, 1);
        if (code == 9) {
            Append32(c, Rgba(1, 1, 1, 255));
            Append32(c, Rgba(1, 1, 1, 255));
        }
        for (auto [x, y] : points) {  // the same point at both ends
            AppendPoint(c, x, y);
            AppendPoint(c, x, y);
        }
        return c;
    };
    const std::vector<uint8_t> triangle = command(8, 1, {{0, 0}, {100, 0}, {0, 100}});
    std::vector<uint8_t> cut = command(9, 2, {{0, 0}, {0, 3000}});
    // The start position (0, 3000) is still in the record. If the player took in the vertices it
    // could read before noticing the cut, the height would be 150 pixels instead of the triangle's
    // 5.
    cut.resize(cut.size() - 4);  // the second point's end position is missing
    struct Case {
        const char* what;
        std::vector<uint8_t> commands;
        float height;  // pixels
    };
    std::vector<uint8_t> both = triangle;
    both.insert(both.end(), cut.begin(), cut.end());
    const Case cases[] = {{"the last command ends with the record", triangle, 5.0f},
                          {"the last command's vertices are cut", both, 5.0f}};
    for (const Case& c : cases) {
        VmfMovie movie;
        movie.highestCharacterId = 3;
        Style solid;
        solid.colour = solid.endColour = Rgba(9, 9, 9, 255);
        // The commands go in without an end command, so the record stops right after the last byte
        // of the vertices. A bounds check that is off by one would drop the whole triangle here.
        movie.root.Raw(46, CharacterBody(1, true, {solid}, c.commands));
        movie.root.Sprite(2, 4).Place(PlaceAt(1, 1)).ShowFrame();
        VmfPlace clip = PlaceAt(1, 2);
        clip.name = "m";
        movie.root.Place(clip).ShowFrame();
        PlayerBlock block(WriteMovie(movie));
        ASSERT_NE(block.handle, nullptr) << c.what;
        flash::Player::Update(block.handle, 0, 0.05f, 0.05f);
        flash::ClipRef ref;
        ASSERT_TRUE(flash::Player::FindTarget(block.handle, "/m", &ref)) << c.what;
        EXPECT_NEAR(ref.clip->GetFloatProperty(*ref.player, 8), 5.0f, 0.01f) << c.what;
        EXPECT_NEAR(ref.clip->GetFloatProperty(*ref.player, 9), c.height, 0.01f) << c.what;
    }
}

TEST(FlashDrawing, BitmapFillsClampAndStayFinite) {
    std::vector<uint8_t> bitmap(40, 0);
    const uint32_t size = 10;
    std::memcpy(bitmap.data() + 12, &size, 4);
    std::memcpy(bitmap.data() + 16, &size, 4);
    const float region[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    std::memcpy(bitmap.data() + 20, region, 16);
    flash::Matrix m;  // the bitmap's 10 x 10 texels on 10 x 10 twips from (100, 100)
    m.tx = 100.0f;
    m.ty = 100.0f;
    struct Case {
        float x, y, u, v;
    };
    for (const Case& c : {Case{100, 100, 0.25f, 0.5f}, Case{105, 105, 0.5f, 0.75f},
                          Case{500, 500, 0.75f, 1.0f}, Case{-500, 0, 0.25f, 0.5f}}) {
        float u, v;
        flash::BitmapUV(m, bitmap.data(), c.x, c.y, &u, &v);
        EXPECT_FLOAT_EQ(u, c.u);
        EXPECT_FLOAT_EQ(v, c.v);
    }
    flash::Matrix flat;
    // A scale of 0 cannot be inverted, and dividing by it would give no finite result. The start
    // of the region is expected instead. The -1 values set below would show an output that was
    // never written.
    flat.sx = 0.0f;
    float u = -1, v = -1;
    flash::BitmapUV(flat, bitmap.data(), 3, 4, &u, &v);
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_FLOAT_EQ(v, 0.5f);
}

TEST(FlashDrawing, BitmapFillsDrawTheMappedTextureInOpaqueWhite) {
    VmfMovie movie;
    movie.highestCharacterId = 3;
    movie.root.Bitmap(1, 10, 10);
    Style fill;
    fill.kind = 0x41;
    fill.bitmap = 1;
    // Each texel covers 20 twips, so the 10 x 10 bitmap spans 200 twips. The vertex at x = 400
    // would be at u = 2 without the clamp.
    fill.matrix[0] = fill.matrix[1] = 20.0f;
    Style notBitmap = fill;
    notBitmap.bitmap = 3;  // a slot holding a shape: skipped
    movie.root.Raw(2, CharacterBody(2, false, {fill}, Join({Triangles(1, {{0, 0}, {400, 0}, {0, 400}})})));
    movie.root.Raw(2,
                   CharacterBody(3, false, {notBitmap}, Join({Triangles(1, {{0, 0}, {400, 0}, {0, 400}})})));
    movie.root.Place(PlaceAt(1, 2)).Place(PlaceAt(2, 3)).ShowFrame();
    PlayerBlock block(WriteMovie(movie));
    ASSERT_NE(block.handle, nullptr);
    flash::Player::BindBitmap(block.handle, 1, 42);
    RecordingHost host;
    DrawOnce(block, host);
    // Two characters are placed but only one may draw: the other's fill names slot 3, which holds
    // that very shape and no bitmap.
    ASSERT_EQ(host.primitives.size(), 1u);
    const Primitive& p = host.primitives[0];
    EXPECT_EQ(p.texture, 1042u);
    EXPECT_EQ(p.colour[0], 255);
    EXPECT_EQ(p.colour[3], 255);
    // The bitmap covers 200 x 200 twips: the point at 400 takes the edge texel.
    EXPECT_FLOAT_EQ(p.vertices[1].u, 1.0f);
    EXPECT_FLOAT_EQ(p.vertices[0].u, 0.0f);
}

// Each stream must end the character before a primitive is opened, not merely before bad vertices
// are added. The first case has one complete triangle in front of the cut and still may draw
// nothing.
TEST(FlashDrawing, BrokenCommandStreamsEndTheCharacter) {
    struct Case {
        const char* what;
        std::vector<uint8_t> commands;
    };
    std::vector<uint8_t> tooMany = Triangles(1, {{0, 0}, {1, 1}, {2, 2}});
    Put16(tooMany, 4, 5000);  // far more triangles than the record holds
    std::vector<uint8_t> backwards;
    Append32(backwards, 3);
    Append32(backwards, 0);  // a style switch back to the record's start
    for (const Case& c : {Case{"count past the end", tooMany}, Case{"switch backwards", backwards},
                          Case{"unknown command", {0x77, 0, 0, 0}}}) {
        VmfMovie movie;
        movie.highestCharacterId = 2;
        movie.root.Raw(2, CharacterBody(1, false, {{0, Rgba(1, 1, 1, 1)}}, c.commands));
        movie.root.Place(PlaceAt(1, 1)).ShowFrame();
        PlayerBlock block(WriteMovie(movie));
        ASSERT_NE(block.handle, nullptr) << c.what;
        RecordingHost host;
        DrawOnce(block, host);
        EXPECT_TRUE(host.primitives.empty()) << c.what;
    }
}

// The first frame defines the sound, the second starts it and the third is empty. A count of
// exactly 1 therefore also shows that the sound does not start again on the frame after.
TEST(FlashDrawing, StartSoundPlaysABoundSoundOnceUnlessSoundsAreOffOrItHasNoHandle) {
    struct Case {
        const char* what;
        uint32_t soundsOff;
        uintptr_t handle;
        size_t played;
    } cases[] = {{"bound", 0, 99, 1}, {"sounds off", 1, 99, 0}, {"no handle", 0, 0, 0}};
    for (const Case& c : cases) {
        VmfMovie movie;
        movie.highestCharacterId = 2;
        std::vector<uint8_t> sound;
        Append32(sound, 1);
        Append32(sound, 0);
        Append32(sound, 0);
        std::vector<uint8_t> start;
        Append32(start, 1);
        movie.root.Raw(14, sound).ShowFrame().Raw(15, start).ShowFrame().ShowFrame();
        flash::PlayerConfig config;
        config.soundsOff = c.soundsOff;
        PlayerBlock block(WriteMovie(movie), 0, config);
        ASSERT_NE(block.handle, nullptr) << c.what;
        RecordingHost host;
        flash::Player::SetHost(block.handle, &host);
        flash::Player::Update(block.handle, 0, 0.05f, 0.05f);
        ASSERT_NE(block.player()->Character(1), nullptr) << c.what;
        // The handle has to be set between the update that defines the sound and the one that
        // starts it: before the first update the character may not be there, and after the second
        // it would be too late.
        block.player()->Character(1)->handle = c.handle;  // what the game binds
        for (int frame = 0; frame < 2; ++frame)
            flash::Player::Update(block.handle, 0, 0.05f, 0.05f);
        EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "sound"), long(c.played)) << c.what;
    }
}

TEST(FlashDrawing, TheHitAreaOverlayShowsEachButtonInItsStatesColour) {
    VmfMovie movie;
    movie.highestCharacterId = 3;
    movie.root.Shape(1, {0, 2000, 0, 1000});
    // The button has no visible parts of its own, so the single primitive expected in each step is
    // the overlay and nothing else.
    movie.root.Button(2, 0, 1, {1, 1, 0, 0, 0, 0}, {});
    movie.root.Place(PlaceAt(1, 2)).ShowFrame();
    flash::PlayerConfig config;
    config.drawButtonHitAreas = 1;
    config.buttonsTakeInput = 1;
    PlayerBlock block(WriteMovie(movie), 0, config);
    ASSERT_NE(block.handle, nullptr);
    flash::PointerState& pointer = *block.player()->pointer;
    // The steps below change the pointer's fields in place, so a copy is kept and put back after
    // the last one.
    const flash::PointerState saved = pointer;
    RecordingHost first;  // sets the screen mapping the pointer is read through
    DrawOnce(block, first);
    // The steps depend on their order, as they run on one block. The last one keeps the left
    // button down from the step before, so it is a press that began inside and was dragged off,
    // not a new press outside.
    struct Step {
        float x;
        uint8_t left;
        uint8_t colour[4];
    } steps[] = {{500.0f, 0, {0, 255, 0, 64}},   // idle: the pointer is off the button
                 {50.0f, 0, {255, 255, 0, 64}},  // over
                 {50.0f, 1, {255, 0, 0, 64}},    // pressed inside
                 {500.0f, 1, {0, 0, 255, 64}}};  // pressed outside
    for (const Step& step : steps) {
        pointer.x = step.x;  // pixels of the 640 x 480 viewport
        pointer.y = 20.0f;
        pointer.left = step.left;
        // Clears the hit of the step before, so that each draw has to find the button again from
        // the new position.
        pointer.noHitYet = 1;
        pointer.hitButton = nullptr;
        RecordingHost host;
        DrawOnce(block, host);
        ASSERT_EQ(host.primitives.size(), 1u) << step.x;
        const Primitive& p = host.primitives[0];
        EXPECT_TRUE(p.direct);
        EXPECT_EQ(p.kind, 4u);
        EXPECT_EQ(p.texture, 7u);  // the white texture
        // The bytes are copied into vectors of int so that the values are compared and not the
        // array addresses, and so that a failure prints numbers instead of characters.
        EXPECT_EQ(std::vector<int>(p.colour, p.colour + 4), std::vector<int>(step.colour, step.colour + 4))
            << step.x;
        ASSERT_EQ(p.vertices.size(), 4u);
        // Vertex 2 is the corner opposite the origin: 2000 and 1000 twips divided by 20 give 100
        // and 50 pixels. The pointer at (50, 20) is thus inside and at (500, 20) outside.
        EXPECT_FLOAT_EQ(p.vertices[2].x, 100.0f);  // the shape's 2000 x 1000 twips
        EXPECT_FLOAT_EQ(p.vertices[2].y, 50.0f);
    }
    pointer = saved;
}

}  // namespace
}  // namespace zorva::test
