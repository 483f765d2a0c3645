// Fonts, text layout and text drawing. Font records are checked at load only for their fixed part and
// their extended-entry table: glyph offsets and quad lists are bounded here by the record's end.
#include "engine/flash/drawing/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/flash/actions/actions.h"
#include "engine/flash/drawing/draw.h"
#include "engine/flash/drawing/paths.h"
#include "engine/flash/format/movie_format.h"
#include "engine/flash/format/tags.h"
#include "engine/flash/player/clips.h"
#include "engine/flash/player/player.h"
#include "engine/platform/contract.h"
#include "engine/platform/strings/oxstring.h"

namespace flash {

namespace {

// The direct table holds one four-byte glyph offset for each code below 256, so it ends at 88 + 4
// * 256 = 1112, exactly where the extended entries begin.
constexpr size_t kFontDirect = 88;
constexpr size_t kFontExtendedCount = 10;
constexpr size_t kFontExtended = 1112;
constexpr size_t kFontAscent = 16;
constexpr uint32_t kQuadKind = 8;
constexpr size_t kEditBounds = 12;
constexpr size_t kTextMatrix = 28;
constexpr size_t kTextStream = 52;
// Advance in glyph units for a code that no glyph and no fallback entry gives a width; nonzero, so
// the pen still moves on.
constexpr int32_t kMissingAdvance = 10;
// Equal to 1000 / 1024. SetUpTextLayout applies it to the left and right edges only; top and
// bottom stay as stored.
constexpr float kFieldScale = 0.9765625f;

// Windows-1250 bytes 0x80 to 0xFF; 0 where the code page defines nothing.
constexpr uint16_t kCp1250High[128] = {
    0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021, 0,      0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0,      0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// The glyph whose record lies at `offset` (relative to offset 4 of the font record).
GlyphRef GlyphAt(const FontRef& font, uint32_t offset, int32_t* advance) {
    // A zero offset marks a code without a glyph. The failing returns leave *advance alone, so
    // callers preset it to the missing advance.
    if (offset == 0) return {};
    const size_t at = 4 + size_t{offset};
    // The four-byte advance has to fit inside the record before it is read. It is then capped at 1
    // << 20, which keeps it positive as a signed value however large the stored word is.
    if (at + 4 > font.size) return {};
    *advance = static_cast<int32_t>(std::min<uint32_t>(LoadU32(font.record + at), 1u << 20));
    // The byte count runs to the end of the whole font record, not of this glyph; DrawGlyph uses
    // it to stop a quad list that has no end word.
    return {font.record + at + 4, font.size - at - 4};
}

// Entries that can be read: the stored count, cut to the whole 8-byte entries lying between offset
// 1112 and the record's end. A 1200-byte record that claims 50 entries gives min(50, 88 / 8) = 11.
// Check Valid() first: for a record shorter than 1112 bytes the subtraction would wrap to a huge
// number.
uint32_t ExtendedCount(const FontRef& font) {
    const uint32_t stored = LoadU16(font.record + kFontExtendedCount);
    return static_cast<uint32_t>(std::min<size_t>(stored, (font.size - kFontExtended) / 8));
}

// The glyph of the font's extended entry number `index`.
GlyphRef ExtendedGlyph(const FontRef& font, uint32_t index, int32_t* advance) {
    *advance = kMissingAdvance;
    if (!font.Valid() || index >= ExtendedCount(font)) return {};
    // An entry is a character code followed by a glyph offset, hence the + 4. Here the code is
    // skipped, as the caller selects by position.
    return GlyphAt(font, LoadU32(font.record + kFontExtended + 8 * size_t{index} + 4), advance);
}

// Codes that become layout items but draw nothing. They stay out of glyphCount, and the drawing
// loop passes over them.
bool IsBlank(int32_t code) {
    return code == ' ' || code == 9 || code == 10 || code == 13;
}

// Case is folded on the word's side only, by setting bit 0x20, so `name` must be written in lower
// case. The ':' in "bitmap:" already has that bit and compares unchanged.
bool SameWord(const char* word, size_t length, const char* name) {
    const size_t n = std::strlen(name);
    if (length != n) return false;
    for (size_t i = 0; i < n; ++i)
        if ((word[i] | 0x20) != name[i]) return false;
    return true;
}

bool StartsWith(const char* word, size_t length, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return length >= n && SameWord(word, n, prefix);
}

// ---- Drawing helpers ------------------------------------------------------------------------------

struct Region {
    // The defaults cover the whole texture, which is what underlines and the caret use with the
    // white texture.
    float left = 0.0f, top = 0.0f, right = 1.0f, bottom = 1.0f;
};

Region BitmapRegion(const Player& player, const TagState& bitmap) {
    const uint8_t* r = player.Record(bitmap) + layout::kBitmapRegion;
    return {LoadF32(r), LoadF32(r + 4), LoadF32(r + 8), LoadF32(r + 12)};
}

// The host is asked for its current texture each time instead of keeping a copy here, so a texture
// set elsewhere cannot make this skip a needed change.
void UseTexture(Player& player, uintptr_t texture) {
    if (player.host->CurrentTexture() != texture) player.host->SetTexture(texture);
}

// Starts a batch that the caller must end with Flush. Render mode 1 sends the same vertices as
// lines.
void OpenTriangles(Player& player) {
    player.host->BeginDirect(player.config.renderMode == 1 ? kPrimitiveLines : kPrimitiveTriangles, false);
}

// The last step from movie units to the screen: scale, then offset. UpdateFocus undoes exactly
// this for the pointer, so the two must change together.
void ScreenVertex(Player& player, float x, float y, float u, float v) {
    player.host->AddVertex({x * player.scaleX + player.offsetX, y * player.scaleY + player.offsetY, u, v});
}

// r1 carries y into x and r0 carries x into y; both are zero for a matrix that neither rotates nor
// skews, which is what DrawQuad tests for its short path.
void MapTextPoint(const Matrix& m, float x, float y, float* ox, float* oy) {
    *ox = m.sx * x + m.r1 * y + m.tx;
    *oy = m.r0 * x + m.sy * y + m.ty;
}

// A glyph or rectangle piece's texture mapping, for vertices that clipping made.
struct PieceMapping {
    // Clipping yields new corners with no texture coordinates of their own, so this carries what
    // EmitPiece needs to work them out from a position.
    Player* player = nullptr;
    Matrix inverse;  // movie units to glyph units
    // Texture coordinates are linear in glyph units: u = sx * gx + tx and v = sy * gy + ty.
    float sx = 0.0f, sy = 0.0f, tx = 0.0f, ty = 0.0f;
    // The quad's own texture range. Vertices are held inside it so rounding cannot pick up texels
    // of a neighbouring glyph.
    float uMin = 0.0f, uMax = 1.0f, vMin = 0.0f, vMax = 1.0f;
    Region region;
};

// Fails, leaving *out unchanged, when the determinant is zero or not finite. The translation is
// the inverted linear part applied to the negated offset: scales 2 and 4 with offsets 10 and 8
// invert to scales 0.5 and 0.25 with offsets -5 and -2.
bool Invert(const Matrix& m, Matrix* out) {
    const float d = m.sx * m.sy - m.r0 * m.r1;
    if (d == 0.0f || !std::isfinite(d)) return false;
    out->sx = m.sy / d;
    out->sy = m.sx / d;
    out->r0 = -m.r0 / d;
    out->r1 = -m.r1 / d;
    out->tx = -(out->sx * m.tx + out->r1 * m.ty);
    out->ty = -(out->r0 * m.tx + out->sy * m.ty);
    return true;
}

// Callback for ClipToMask. `piece` is one triangle as three x, y pairs in movie units; each point
// goes back through the inverse matrix to glyph units, where the mapping gives its texture
// coordinates, and is then sent to the screen from its original position.
void EmitPiece(void* user, const float piece[6]) {
    const auto& map = *static_cast<const PieceMapping*>(user);
    for (int k = 0; k < 3; ++k) {
        float gx, gy;
        MapTextPoint(map.inverse, piece[2 * k], piece[2 * k + 1], &gx, &gy);
        float u = map.sx * gx + map.tx, v = map.sy * gy + map.ty;
        // NaN fails both comparisons and ends at the low side.
        u = u > map.uMin ? std::min(u, map.uMax) : map.uMin;
        v = v > map.vMin ? std::min(v, map.vMax) : map.vMin;
        // The quad's range comes from the movie and may itself reach outside 0 to 1 or be NaN.
        // This second clamp keeps the result inside the bitmap's region whatever the record holds.
        u = u > 0.0f ? std::min(u, 1.0f) : 0.0f;
        v = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
        const Region& r = map.region;
        ScreenVertex(*map.player, piece[2 * k], piece[2 * k + 1], r.left + (r.right - r.left) * u,
                     r.top + (r.bottom - r.top) * v);
    }
}

// A quad (corners a and b in local units, texture coordinates ua..ub, va..vb of the region) under the
// matrix, as two triangles into the open primitive: straight when nothing clips it and the matrix does
// not rotate, else each triangle clipped against the innermost mask, with the texture mapping given.
void DrawQuad(Player& player, const Matrix& m, const float corners[4], const float uv[4],
              const Region& region, const float mapping[4]) {
    const float xa = corners[0], ya = corners[1], xb = corners[2], yb = corners[3];
    const float ua = uv[0], va = uv[1], ub = uv[2], vb = uv[3];
    // Coordinates from 0 to 1 within the region become coordinates of the full texture: 0.5 in a
    // region from 0.2 to 0.6 gives 0.4.
    auto ru = [&](float u) { return region.left + (region.right - region.left) * u; };
    auto rv = [&](float v) { return region.top + (region.bottom - region.top) * v; };
    // Without rotation or skew two opposite corners fix the whole rectangle, so only they are
    // mapped and the other two reuse their coordinates. The texture coordinates come straight from
    // `uv` here.
    if (!MaskActive(player) && m.r0 == 0.0f && m.r1 == 0.0f) {
        float x0, y0, x1, y1;
        MapTextPoint(m, xa, ya, &x0, &y0);
        MapTextPoint(m, xb, yb, &x1, &y1);
        ScreenVertex(player, x0, y0, ru(ua), rv(va));
        ScreenVertex(player, x1, y0, ru(ub), rv(va));
        ScreenVertex(player, x1, y1, ru(ub), rv(vb));
        ScreenVertex(player, x0, y0, ru(ua), rv(va));
        ScreenVertex(player, x1, y1, ru(ub), rv(vb));
        ScreenVertex(player, x0, y1, ru(ua), rv(vb));
        return;
    }
    // On the clipped path `mapping` decides the texture coordinates and `uv` only bounds them, so
    // the two must describe the same quad or its look would change as a mask opens.
    PieceMapping map;
    map.player = &player;
    if (!Invert(m, &map.inverse)) return;  // a flat quad covers nothing
    map.sx = mapping[0];
    map.sy = mapping[1];
    map.tx = mapping[2];
    map.ty = mapping[3];
    // A mirrored quad may have ua above ub, so the bounds are sorted before EmitPiece clamps
    // against them.
    map.uMin = std::min(ua, ub);
    map.uMax = std::max(ua, ub);
    map.vMin = std::min(va, vb);
    map.vMax = std::max(va, vb);
    map.region = region;
    float p[4][2];
    MapTextPoint(m, xa, ya, &p[0][0], &p[0][1]);
    MapTextPoint(m, xb, ya, &p[1][0], &p[1][1]);
    MapTextPoint(m, xb, yb, &p[2][0], &p[2][1]);
    MapTextPoint(m, xa, yb, &p[3][0], &p[3][1]);
    // Corners run a, (xb, ya), b, (xa, yb), and both triangles share the diagonal from p[0] to
    // p[2], the same split as on the straight path.
    const float first[6] = {p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1]};
    const float second[6] = {p[0][0], p[0][1], p[2][0], p[2][1], p[3][0], p[3][1]};
    ClipToMask(player, first, &EmitPiece, &map);
    ClipToMask(player, second, &EmitPiece, &map);
}

// Every quad of a glyph under the glyph matrix; the list ends at the first word that is not 8.
void DrawGlyph(Player& player, const GlyphRef& glyph, const Matrix& m, const Region& region) {
    const uint8_t* q = glyph.quads;
    size_t left = glyph.bytes;
    // The size test has to come before the load, so a list cut off by the record's end stops
    // without reading beyond it. One quad is the kind word and twelve floats.
    while (q && left >= kGlyphQuadBytes && LoadU32(q) == kQuadKind) {
        float f[12];
        for (int i = 0; i < 12; ++i)
            f[i] = LoadF32(q + 4 + 4 * i);
        // sx, sy, tx, ty, then xa, ya, ua, va, xb, yb, ub, vb.
        const float corners[4] = {f[4], f[5], f[8], f[9]};
        const float uv[4] = {f[6], f[7], f[10], f[11]};
        const float mapping[4] = {f[0], f[1], f[2], f[3]};
        DrawQuad(player, m, corners, uv, region, mapping);
        q += kGlyphQuadBytes;
        left -= kGlyphQuadBytes;
    }
}

// A rectangle of the field (movie units before the entry's matrix) in one colour and texture region.
void DrawFieldRect(Player& player, const Transform& t, float x0, float y0, float x1, float y1,
                   const uint8_t colour[4], const Region& region) {
    // Opens and flushes a batch of its own, so no other batch may be open at the call, and the
    // caller has to select the texture beforehand.
    OpenTriangles(player);
    player.host->SetColor(colour);
    const Matrix m = (t.flags & Transform::kMatrixSet) ? t.matrix : Matrix{};
    // The rectangle is a quad whose texture runs over the whole region.
    const float width = x1 - x0, height = y1 - y0;
    const float corners[4] = {x0, y0, x1, y1};
    const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // Maps the rectangle's own coordinates to 0 to 1 for clipped vertices. With x0 = 20 and x1 =
    // 60 the scale is 0.025 and the offset -0.5, so 20 gives 0 and 60 gives 1. A side of no length
    // gets zeros instead of a division by zero.
    const float mapping[4] = {width != 0.0f ? 1.0f / width : 0.0f, height != 0.0f ? 1.0f / height : 0.0f,
                              width != 0.0f ? -x0 / width : 0.0f, height != 0.0f ? -y0 / height : 0.0f};
    DrawQuad(player, m, corners, uv, region, mapping);
    player.host->Flush();
}

// A record reaches up to the next tag, or to the end of the movie when `next` does not lie past
// it. The result has a null record for a missing tag, a tag of another type, or a record that
// fails Valid(), so callers test only Valid().
FontRef FontOf(const Player& player, const TagState* font) {
    FontRef ref;
    if (!font || !font->tag || font->tag->GetType() != kTypeFont) return ref;
    ref.record = player.Record(*font);
    const size_t end = font->next > font->offset ? font->next : player.movieSize;
    ref.size = std::min(end, player.movieSize) - font->offset;
    if (!ref.Valid()) ref.record = nullptr;
    return ref;
}

bool IsBitmap(const TagState* state) {
    if (!state || !state->tag) return false;
    const uint32_t type = state->tag->GetType();
    return type == kTypeBitmap || type == kTypeBitmapShared;
}

// The Bitmap tag defining an id: through the dictionary, or (while a bound bitmap waits for its definition
// to run again) along the chain.
const TagState* FindBitmap(const Player& player, uint32_t id) {
    const TagState* state = player.Character(id);
    if (IsBitmap(state)) return state;
    // Slow path, a walk over every tag; the first bitmap in tag order with this id wins.
    for (uint32_t i = 0; i < player.tagCount; ++i)
        if (IsBitmap(&player.tags[i]) && LoadU32(player.Record(player.tags[i]) + layout::kCharacterId) == id)
            return &player.tags[i];
    return nullptr;
}

// Looks only in the dictionary and gives null when the id belongs to something other than a font;
// unlike FindBitmap it has no second search.
const TagState* FindFont(const Player& player, uint32_t id) {
    const TagState* state = player.Character(id);
    return state && state->tag && state->tag->GetType() == kTypeFont ? state : nullptr;
}

// Appends an item with no position yet; BreakTextLines sets x and y later. Codes of zero and up
// are characters, negative ones inline bitmaps. A full table drops the item and sets `dropped`,
// which DrawEditText reports.
void AddItem(TextLayout& l, int32_t code, int32_t width) {
    if (l.itemCount >= kMaxTextItems) {
        l.dropped = true;
        return;
    }
    l.items[l.itemCount++] = {code, width, 0, 0};
    if (code >= 0 && !IsBlank(code)) ++l.glyphCount;
}

// Width is the advance in 1024ths of the letter size: advance 512 at letter size 240 gives 120.
// The product is taken in 64 bits and clamped to 2^24 either way, so it always fits an item. Only
// a space is also stretched by the text scale.
void AddCharacter(TextLayout& l, int32_t code) {
    int32_t advance = kMissingAdvance;
    FindGlyph(l.font, static_cast<uint32_t>(code), &advance);
    int64_t width = int64_t{advance} * l.letterSize / 1024;
    if (code == ' ') width = static_cast<int64_t>(static_cast<float>(width) * l.textScale);
    AddItem(l, code, static_cast<int32_t>(std::clamp<int64_t>(width, -(1 << 24), 1 << 24)));
}

// Carries out one word found between '#' signs; the word is not terminated, hence the length. An
// unknown word has no effect and draws nothing. Marks record the index of the next item to be
// added, so they apply from the following character on.
void ApplyWord(TextLayout& l, const char* word, size_t length, Host* host) {
    if (SameWord(word, length, "nocolor")) {
        // The flag is set from the count before the mark is added: a table that is already full
        // loses this mark, and the loss is reported.
        l.dropped |= l.colourCount >= kMaxTextMarks;
        if (l.colourCount < kMaxTextMarks) {
            ColourChange& c = l.colours[l.colourCount++];
            c.item = l.itemCount;
            std::memcpy(c.rgba, l.colour, 4);
        }
    } else if (SameWord(word, length, "underline")) {
        l.dropped |= l.underlineCount >= kMaxTextMarks;
        // A last item of -1 means the underline is still open; "nounderline" or the end of the
        // text closes it.
        if (l.underlineCount < kMaxTextMarks) l.underlines[l.underlineCount++] = {l.itemCount, -1};
    } else if (SameWord(word, length, "nounderline")) {
        if (l.underlineCount > 0) {
            TextRange& r = l.underlines[l.underlineCount - 1];
            // Only the newest range can be closed, and only while it is open, with the last item
            // added so far as its end.
            if (r.last == -1 && r.first <= l.itemCount - 1) r.last = l.itemCount - 1;
        }
    } else if (StartsWith(word, length, "bitmap:")) {
        char name[128];
        // Names are cut at 127 bytes to leave room for the terminator; 7 is the length of
        // "bitmap:".
        const size_t n = std::min<size_t>(length - 7, sizeof name - 1);
        std::memcpy(name, word + 7, n);
        name[n] = 0;
        BitmapInfo info;
        // Without a host, or for a name the host does not know, the word leaves no item and no gap
        // in the text.
        if (!host || !host->GetBitmapInfo(name, &info)) return;
        if (l.bitmapCount >= kMaxTextMarks) {
            l.dropped = true;
            return;
        }
        // Tested before a bitmap slot is taken, because a slot whose item was refused would point
        // at an index that is not its own.
        if (l.itemCount >= kMaxTextItems) return;
        InlineBitmap& b = l.bitmaps[l.bitmapCount++];
        b.item = l.itemCount;
        b.texture = info.texture;
        b.ratio = info.ratio;
        b.size = info.size;
        b.vertical = info.vertical;
        // The host's size is a factor on the letter size, turned into 1024ths first: size 1.5 at
        // letter size 200 gives 1536 * 200 / 1024 = 300.
        const int64_t width = int64_t{static_cast<int32_t>(info.size * 1024.0f)} * l.letterSize / 1024;
        // The count has already gone up, so the first bitmap gets code -1, the second -2. A
        // negative code keeps the item out of the glyph loop while it still takes up width on the
        // line.
        AddItem(l, -l.bitmapCount, static_cast<int32_t>(std::clamp<int64_t>(width, 0, 1 << 24)));
    } else if (StartsWith(word, length, "color")) {
        // The word, one separating character, then the digits; what lies past the word counts as 0.
        char digits[9] = {};
        // Digits start at index 6, after the five letters and the separator. The array has a ninth
        // byte that stays zero and ends the string for ParseHexColour.
        for (size_t i = 0; i < 8 && 6 + i < length; ++i)
            digits[i] = word[6 + i];
        l.dropped |= l.colourCount >= kMaxTextMarks;
        if (l.colourCount < kMaxTextMarks) {
            ColourChange& c = l.colours[l.colourCount++];
            c.item = l.itemCount;
            ParseHexColour(digits, c.rgba);
        }
    }
}

// Needed after a cut, since glyphs past it were counted while parsing. DrawEditText opens the
// glyph batch only when this count is above zero.
void RecountGlyphs(TextLayout& l) {
    l.glyphCount = 0;
    for (int32_t i = 0; i < l.itemCount; ++i)
        if (l.items[i].code >= 0 && !IsBlank(l.items[i].code)) ++l.glyphCount;
}

// Splits underlines at line ends, as each line needs its own rectangle. An underline over items 3
// to 12 gives the piece 3 to 7 on a line of items 0 to 7, and 8 to 12 on the next line.
void RecordPieces(TextLayout& l, int32_t first, int32_t last) {
    for (int32_t i = 0; i < l.underlineCount; ++i) {
        const TextRange& r = l.underlines[i];
        // The first test also skips a range still holding -1 as its last item.
        if (r.last < r.first || r.last < first || r.first > last) continue;
        if (l.pieceCount >= kMaxTextMarks) {
            l.dropped = true;
            return;
        }
        l.pieces[l.pieceCount++] = {std::max(r.first, first), std::min(r.last, last)};
    }
}

// The colour recorded last at or before an item.
const uint8_t* ColourAt(const TextLayout& l, int32_t item) {
    const uint8_t* colour = l.colour;
    // Changes are stored in rising item order, so the last one that matches is the one in force;
    // with none, the field's own colour applies.
    for (int32_t i = 0; i < l.colourCount; ++i)
        if (l.colours[i].item <= item) colour = l.colours[i].rgba;
    return colour;
}

// Works in place, so callers pass a copy; running it twice on the same bytes would apply the
// transform twice.
void TransformColour(const Transform& t, uint8_t colour[4]) {
    if (t.flags & Transform::kColorSet) ApplyColorTransform(t.color, colour);
}

// The glyph matrix of an item: letter size and font height per 1024 glyph units, at the item, composed
// into the entry's matrix when it has one.
Matrix GlyphMatrix(float xScale, float yScale, float x, float y, const Transform& t) {
    Matrix m;
    m.sx = xScale;
    m.sy = yScale;
    m.tx = x;
    m.ty = y;
    // The item's scale and position come first and the entry's matrix after them, so positions
    // from the layout stay in the field's own units.
    if (t.flags & Transform::kMatrixSet) ConcatMatrix(m, t.matrix);
    return m;
}

}  // namespace

// ---- Fonts and code pages -------------------------------------------------------------------------

GlyphRef FindGlyph(const FontRef& font, uint32_t code, int32_t* advance) {
    int32_t unused;
    // A null `advance` is allowed; the reference then points at a local, and the rest needs no
    // further check.
    int32_t& out = advance ? *advance : unused;
    out = kMissingAdvance;
    if (!font.Valid()) return {};
    GlyphRef glyph;
    int32_t found = kMissingAdvance;
    // Codes below 256 index the direct table. Higher ones are searched for one by one among the
    // extended entries, and the first match counts even when its glyph turns out unusable.
    if (code < 256) {
        glyph = GlyphAt(font, LoadU32(font.record + kFontDirect + 4 * size_t{code}), &found);
    } else {
        const uint32_t count = ExtendedCount(font);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = font.record + kFontExtended + 8 * size_t{i};
            if (LoadU32(e) != code) continue;
            glyph = GlyphAt(font, LoadU32(e + 4), &found);
            break;
        }
    }
    if (glyph.quads) {
        out = found;
        return glyph;
    }
    // A missing glyph still moves the pen: the advance is that of extended entry 0, or 10 when
    // that entry is unusable too. The entry's shape is thrown away, so the empty result tells the
    // caller that nothing was found.
    ExtendedGlyph(font, 0, &out);
    return {};
}

void FontMetrics(const FontRef& font, int32_t* ascent, int32_t* descent, int32_t* leading) {
    *ascent = *descent = *leading = 0;
    // The three metrics are signed 16-bit values that callers scale by font height / 1024; an
    // invalid font leaves all of them zero.
    if (!font.Valid()) return;
    *ascent = LoadS16(font.record + kFontAscent);
    *descent = LoadS16(font.record + kFontAscent + 2);
    *leading = LoadS16(font.record + kFontAscent + 4);
}

uint32_t Cp1250ToUnicode(uint8_t byte) {
    // Bytes below 0x80 are the same in both; an upper byte the code page does not define gives 0.
    return byte < 0x80 ? byte : kCp1250High[byte - 0x80];
}

// Codes below 256 pass unchanged, not through the table; higher ones are searched in it, so 0x0141
// at index 35 gives 0x80 + 35 = 0xA3. The result 0 means that no byte stands for the character.
// The table's zero holes cannot match, as the code is at least 256 by then.
uint8_t MapToCodePage(uint32_t codePoint) {
    if (codePoint < 256) return static_cast<uint8_t>(codePoint);
    for (uint32_t i = 0; i < 128; ++i)
        if (kCp1250High[i] == codePoint) return static_cast<uint8_t>(0x80 + i);
    return 0;
}

// Reads up to eight digits as red, green, blue and alpha. A null or short text fills the rest with
// zeros, so "FF80" gives 255, 128, 0, 0 and six digits give alpha 0. A character that is not a hex
// digit counts as 0.
void ParseHexColour(const char* text, uint8_t rgba[4]) {
    auto digit = [](char c) -> uint8_t {
        if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
        return 0;
    };
    // Once set, `ended` stays set, which keeps the loop from indexing past the terminator.
    bool ended = text == nullptr;
    for (int i = 0; i < 4; ++i) {
        uint8_t value = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = ended ? 0 : text[2 * i + k];
            if (c == 0) ended = true;
            value = static_cast<uint8_t>(value * 16 + digit(c));
        }
        rgba[i] = value;
    }
}

size_t NextTextCode(const char* text, bool utf8, bool mapToCodePage, int32_t* code) {
    const auto lead = static_cast<uint8_t>(text[0]);
    *code = -1;
    // Zero is returned only at the terminator, so a loop that adds the step always moves on. A
    // code of -1 with a nonzero step means there is something to skip but nothing to draw.
    if (lead == 0) return 0;
    // A single byte is sign-extended to 16 bits: 0x41 stays 0x41, but 0xE9 becomes 0xFFE9. Upper
    // bytes therefore miss the direct table in FindGlyph and are looked up among the extended
    // entries.
    if (!utf8) {
        *code = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(lead)));
        return 1;
    }
    // The lead byte gives the sequence length: below 0x80 one byte, 110xxxxx two, 1110xxxx three,
    // anything else one.
    size_t step = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 1;
    for (size_t i = 1; i < step; ++i)
        if (text[i] == 0) {
            step = i;  // cut short by the end: nothing drawn, and never past the terminator
            return step;
        }
    // Four-byte leads and stray continuation bytes step one byte and draw nothing.
    if (lead >= 0x80 && step == 1) return 1;
    uint16_t unit = 0;
    // When decoding fails the code stays -1 and the whole sequence is skipped. A character that
    // decodes but has no code page byte yields 0 instead, and NeedsBankFont relies on telling the
    // two apart.
    if (Utf8DecodeChar(text, &unit) != 2) return step;
    *code = mapToCodePage ? MapToCodePage(unit) : unit;
    return step;
}

// ---- Layout ---------------------------------------------------------------------------------------

EditRecord ReadEditRecord(const uint8_t* r) {
    // Fields sit at fixed offsets in the record. The bounds come as left, right, top, bottom, and
    // only the left margin is signed, so it alone can move text outwards.
    EditRecord e;
    for (int i = 0; i < 4; ++i)
        e.bounds[i] = LoadF32(r + kEditBounds + 4 * size_t(i));
    e.fontId = LoadU16(r + 28);
    e.fontHeight = LoadU16(r + 30);
    std::memcpy(e.colour, r + 32, 4);
    e.leftMargin = LoadS16(r + 36);
    e.rightMargin = LoadU16(r + 38);
    e.topMargin = LoadU16(r + 40);
    e.lineSpacing = LoadU16(r + 42);
    e.letterSize = LoadU16(r + 44);
    e.flags = r[layout::kEditFlags];
    return e;
}

void SetUpTextLayout(TextLayout& l, const EditRecord& e, const FontRef& font, const PlayerConfig& config) {
    // Margins are added before scaling: a left edge of 1000 with a margin of 24 gives 1024 *
    // 0.9765625 = 1000.
    l.left = (e.bounds[0] + float(e.leftMargin)) * kFieldScale;
    l.right = (e.bounds[1] - float(e.rightMargin)) * kFieldScale;
    l.top = e.bounds[2];
    l.bottom = e.bounds[3];
    l.topMargin = e.topMargin;
    l.lineSpacing = e.lineSpacing;
    l.multiLine = (e.flags & EditRecord::kMultiLine) != 0;
    // The low two bits choose what AlignTextLines does: 0 leaves lines at the left, 1 moves them
    // right, 2 centres them and 3 spreads the spaces.
    l.align = e.flags & 3u;
    l.utf8 = config.utf8Text != 0;
    l.font = font;
    l.letterSize = e.letterSize;
    l.fontHeight = e.fontHeight;
    std::memcpy(l.colour, e.colour, 4);
    FontMetrics(font, &l.ascent, &l.descent, &l.leading);
    l.textScale = config.scale;
    l.tabulationLength = config.tabulationLength;
    int32_t space = kMissingAdvance;
    FindGlyph(font, ' ', &space);
    // Worked out as AddCharacter does for a space, but without its clamp; tab stops are multiples
    // of this width.
    l.spaceWidth = static_cast<int32_t>(float(int64_t{space} * l.letterSize) / 1024.0f * l.textScale);
    // Ascent 800, descent 200 and leading 24 at font height 320 with spacing 2 give 1024 * 320 /
    // 1024 + 2 = 322. The division drops any fraction.
    l.lineHeight = (l.ascent + l.descent + l.leading) * l.fontHeight / 1024 + l.lineSpacing;
    // Setting the counts to zero is enough to empty the layout, as the arrays are read only up to
    // them. It also lets DrawEditText run this twice on one layout.
    l.itemCount = l.lineCount = l.colourCount = l.underlineCount = l.pieceCount = l.bitmapCount = 0;
    l.glyphCount = 0;
    l.dropped = false;
}

// Turns the text into items and marks without positions. SetUpTextLayout has to run first for the
// font, sizes and colour, and `bankFont` must be set by then, as it decides how characters are
// coded.
void ParseTextMarkup(TextLayout& l, const char* text, Host* host) {
    l.itemCount = l.underlineCount = l.bitmapCount = l.glyphCount = 0;
    // The first colour entry is the field's own at item 0, so a text without colour words still
    // has one and the drawing loop can begin at entry 1.
    l.colourCount = 1;
    l.colours[0].item = 0;
    std::memcpy(l.colours[0].rgba, l.colour, 4);
    // The movie's fonts are looked up by code page byte, the shared font by the Unicode value.
    const bool map = !l.bankFont;
    const char* p = text;
    while (p && *p) {
        if (*p == '#') {
            // A doubled sign stands for one literal '#'. It must be tested before the search for a
            // closing sign, which would otherwise find an empty word.
            if (p[1] == '#') {
                AddCharacter(l, '#');
                p += 2;
                continue;
            }
            const char* word = p + 1;
            const char* close = std::strchr(word, '#');
            ApplyWord(l, word, close ? size_t(close - word) : std::strlen(word), host);
            // Without a closing '#' the rest of the text is tried as a word, but only the sign
            // itself is skipped, so that rest is laid out as ordinary text too.
            p = close ? close + 1 : p + 1;
            continue;
        }
        int32_t code;
        const size_t step = NextTextCode(p, l.utf8, map, &code);
        if (step == 0) break;
        if (code >= 0) AddCharacter(l, code);
        p += step;
    }
    // An underline never closed in the text runs to its last item.
    if (l.underlineCount > 0 && l.underlines[l.underlineCount - 1].last == -1)
        l.underlines[l.underlineCount - 1].last = l.itemCount - 1;
}

namespace {

// A text box's edge as a whole coordinate. A damaged movie's edge far beyond any stage (or not a number) is
// held at a bound well outside it, where nothing shows and the layout's sums cannot overflow.
int32_t WholeTextCoordinate(float value) {
    constexpr int32_t kLimit = 1 << 24;
    return MovieNumberToInt(value, -kLimit, kLimit);
}

}  // namespace

// Gives each item its x and baseline and fills the line table, breaking at line feeds and, where
// an item passes the right edge, at the last space or tab. It cuts the item list where the field
// ends, so later steps see only what is shown. Underline pieces are recorded as lines end.
void BreakTextLines(TextLayout& l) {
    l.lineCount = l.pieceCount = 0;
    const int32_t left = WholeTextCoordinate(l.left);
    int32_t x = left;
    // Item y is a baseline: the field's top and margin plus the ascent scaled to the font height.
    int32_t baseline =
        WholeTextCoordinate(l.top + float(l.topMargin) + float(l.ascent * l.fontHeight / 1024));
    int32_t lineStart = 0, lastBreak = -1;
    // Records the line ending at `last`; true when the text is cut after it.
    auto endLine = [&](int32_t last) {
        l.lines[l.lineCount++] = {lineStart, last};
        RecordPieces(l, lineStart, last);
        x = left;
        baseline += l.lineHeight;
        lineStart = last + 1;
        lastBreak = -1;
        // Another line starts only in a multi-line field, with its baseline above the bottom and a
        // free table entry. Checking the table here keeps the next write at the top within bounds.
        if (l.multiLine && float(baseline) < l.bottom && l.lineCount < kMaxTextLines) return false;
        // Text the field cannot show is cut as it should be; only the line table's end is a limit.
        if (l.multiLine && float(baseline) < l.bottom && last + 1 < l.itemCount) l.dropped = true;
        // Items past the cut have no position, so they are removed and the glyphs counted again.
        if (last + 1 < l.itemCount) {
            l.itemCount = last + 1;
            RecountGlyphs(l);
        }
        return true;
    };
    for (int32_t i = 0; i < l.itemCount; ++i) {
        TextItem& it = l.items[i];
        // A line feed belongs to the line it ends, with no width. That keeps every line at one
        // item or more, and AlignTextLines can recognise such a line by its last item.
        if (it.code == 10) {
            it.width = 0;
            it.x = x;
            it.y = baseline;
            if (endLine(i)) return;
            continue;
        }
        if (it.code == 9) {
            it.width = 0;
            // Moves to the next stop strictly to the right: with length 4 and space width 5 a stop
            // is 20, so an x 27 from the left edge goes to 40. With a stop of zero the tab has no
            // effect on x.
            const int32_t stop = l.tabulationLength * l.spaceWidth;
            if (stop > 0) x = left + ((x - left) / stop + 1) * stop;
        }
        const int32_t end = x + it.width;
        if (float(end) > l.right) {
            // A space or tab that overflows stays at the end of this line, so the next one begins
            // with a word rather than a blank.
            if (it.code == ' ' || it.code == 9) {
                it.x = x;
                it.y = baseline;
                if (endLine(i)) return;
                continue;
            }
            if (lastBreak >= lineStart) {
                // The items after the last break go to the next line.
                const int32_t at = lastBreak;
                if (endLine(at)) return;
                // Going back to the break makes the loop resume at the item after it, now the
                // start of the new line, and the positions given to those items are replaced.
                i = at;
                continue;
            }
            // One long word without a break is split in front of this item. Stepping back tries
            // the same item again on the new line, where it is the first, so it cannot come
            // through here twice.
            if (i > lineStart) {
                if (endLine(i - 1)) return;
                --i;
                continue;
            }
            // An item wider than the field alone: it makes a line of its own.
            it.x = x;
            it.y = baseline;
            if (endLine(i)) return;
            continue;
        }
        it.x = x;
        it.y = baseline;
        x = end;
        // Only items that fitted count as breaks; endLine clears the mark, so a break never refers
        // to an earlier line.
        if (it.code == ' ' || it.code == 9) lastBreak = i;
    }
    // The rest after the last break forms the final line. The result is of no interest, as no item
    // follows.
    if (lineStart < l.itemCount) endLine(l.itemCount - 1);
}

// Runs after BreakTextLines and moves x only. The free room is measured from the last item's end:
// with the edge at 500 and the end at 420 it is 80, so right alignment moves the line by 80 and
// centring by 40.
void AlignTextLines(TextLayout& l) {
    if (l.align == 0) return;
    const int32_t right = WholeTextCoordinate(l.right);
    for (int32_t n = 0; n < l.lineCount; ++n) {
        const TextRange& line = l.lines[n];
        const TextItem& last = l.items[line.last];
        const int32_t shift = right - (last.x + last.width);
        if (l.align == 1 || l.align == 2) {
            const int32_t by = l.align == 1 ? shift : shift / 2;
            for (int32_t i = line.first; i <= line.last; ++i)
                l.items[i].x += by;
            continue;
        }
        // Spreading leaves the final line and lines ended by a line break as they are, since these
        // are short on purpose.
        if (n == l.lineCount - 1 || last.code == 10 || last.code == 13) continue;
        int32_t spaces = 0;
        for (int32_t i = line.first; i <= line.last; ++i)
            spaces += l.items[i].code == ' ';
        if (spaces == 0) continue;
        // Whole units per space: a room of 80 over 3 spaces gives 26 each, so items after the
        // third space move by 78 and the remainder is left over.
        const int32_t share = shift / spaces;
        int32_t before = 0;
        for (int32_t i = line.first; i <= line.last; ++i) {
            l.items[i].x += share * before;
            before += l.items[i].code == ' ';
        }
    }
}

// ---- Drawing --------------------------------------------------------------------------------------

FontRef SharedFont(const Player& player) {
    FontRef ref;
    // Without its glyph texture the font would draw another texture's texels.
    if (!player.sharedMovie || player.sharedFontSize == 0 || !player.sharedTexture) return ref;
    // This record lies in the shared movie, not in the player's, so its bitmap region must be read
    // from there as well.
    ref.record = player.sharedMovie + player.sharedFontTag;
    ref.size = player.sharedFontSize;
    if (!ref.Valid()) ref.record = nullptr;
    return ref;
}

// Chooses between the movie's fonts and the shared font for a whole text, never per character.
// False for null text, without UTF-8 text, or when no usable shared font is loaded.
bool NeedsBankFont(const Player& player, const char* text) {
    if (!player.config.utf8Text || !SharedFont(player).Valid() || !text) return false;
    const bool wide = player.config.wideText != 0;
    for (const char* p = text; *p;) {
        const auto lead = static_cast<uint8_t>(*p);
        int32_t code;
        const size_t step = NextTextCode(p, true, true, &code);
        if (step == 0) break;
        // With wide text anything but digits and spaces calls for the shared font. Malformed bytes
        // give -1 and do not count in either mode.
        if (wide) {
            if (code >= 0 && code != ' ' && !(code >= '0' && code <= '9')) return true;
        } else if (lead >= 0x80 && step > 1 && code == 0) {
            return true;  // a character no 8-bit code page of the movie's fonts holds
        }
        p += step;
    }
    return false;
}

namespace {

// The shared movie's glyph bitmap region; the whole texture when its record holds none that is usable.
Region SharedBitmapRegion(const Player& player) {
    const uint8_t* r = player.sharedMovie + player.sharedFirstTag + layout::kBitmapRegion;
    const Region region{LoadF32(r), LoadF32(r + 4), LoadF32(r + 8), LoadF32(r + 12)};
    // Checked with care because this divides the glyph texture: an infinite, NaN, empty or
    // reversed region would place texture coordinates outside the glyphs or collapse them.
    const bool usable = std::isfinite(region.left) && std::isfinite(region.top) &&
                        std::isfinite(region.right) && std::isfinite(region.bottom) &&
                        region.right > region.left && region.bottom > region.top;
    return usable ? region : Region{};
}

}  // namespace

// Fetches the text, picks the font, lays it out, then draws glyphs, underlines, inline bitmaps and
// the caret in that order, each over the ones before. `caret` asks for the caret, which is also
// drawn in an empty field.
void DrawEditText(Player& player, const TagState& edit, const Transform& t, bool caret) {
    if (!player.host) return;
    const uint8_t* record = player.Record(edit);
    const EditRecord e = ReadEditRecord(record);
    const char* path = reinterpret_cast<const char*>(record + layout::kEditVariable);
    char text[kTextBufferBytes];
    text[0] = 0;
    if (path[0]) {
        // A variable that cannot be read shows as empty text; drawing here does not create it.
        if (!GetPathText(player, player.currentClip ? player.currentClip : &player.root, path, text,
                         sizeof text))
            text[0] = 0;
    } else {
        // strncpy leaves the buffer without a terminator when the source fills it, so the last
        // byte is set by hand.
        std::strncpy(text, reinterpret_cast<const char*>(record + layout::kEditText), sizeof text - 1);
        text[sizeof text - 1] = 0;
    }
    // Masking comes before the markup is parsed, so '#' words in a password show as stars too. In
    // UTF-8 mode there is one star per character instead of one per byte.
    if (e.flags & EditRecord::kPassword) {
        const size_t n =
            std::min<size_t>(player.config.utf8Text ? Utf8Length(text) : std::strlen(text), sizeof text - 1);
        std::memset(text, '*', n);
        text[n] = 0;
    }
    if (!text[0] && !caret) return;

    const bool bankFont = NeedsBankFont(player, text);
    FontRef font;
    const TagState* bitmap = nullptr;
    if (bankFont) {
        font = SharedFont(player);
    } else {
        // The font and bitmap that BindEditText stored are used first; a field with none stored
        // looks them up by id on each draw.
        const TagState* fontState = reinterpret_cast<const TagState*>(edit.second);
        if (!fontState) fontState = FindFont(player, e.fontId);
        font = FontOf(player, fontState);
        bitmap = reinterpret_cast<const TagState*>(edit.third);
        if (!bitmap && font.Valid()) bitmap = FindBitmap(player, LoadU32(font.record + layout::kFontBitmap));
        if (!bitmap) return;
    }
    if (!font.Valid()) return;

    TextLayout l;
    SetUpTextLayout(l, e, font, player.config);
    float top = l.top, bottom = l.bottom;
    // The host may move the field vertically. The layout is then built again from a changed copy
    // of the record, as left and right would be scaled twice if taken from the finished layout.
    if (player.host->AdjustTextRect(&top, &bottom, l.lineHeight)) {
        EditRecord moved = e;
        moved.bounds[2] = top;
        moved.bounds[3] = bottom;
        SetUpTextLayout(l, moved, font, player.config);
    }
    // Set after the setup calls and before parsing, which reads it to choose the character codes.
    l.bankFont = bankFont;
    ParseTextMarkup(l, text, player.host);
    BreakTextLines(l);
    AlignTextLines(l);
    if (l.dropped)
        player.LogLimitOnce(kLimitText,
                            "Movie edit field holds more than %d characters, %d lines or %d marks of a kind: "
                            "not all drawn\n",
                            kMaxTextItems, kMaxTextLines, kMaxTextMarks);
    player.host->OnTextLaidOut(l.lineCount);

    const float xScale = float(l.letterSize) / 1024.0f, yScale = float(l.fontHeight) / 1024.0f;
    if (l.glyphCount > 0) {
        const Region region = bankFont ? SharedBitmapRegion(player) : BitmapRegion(player, *bitmap);
        UseTexture(player, player.host->MapTexture(bankFont ? player.sharedTexture : bitmap->handle));
        OpenTriangles(player);
        uint8_t current[4];
        std::memcpy(current, l.colour, 4);
        int32_t change = 1;
        // The '#' lookup is made at most once per draw, and only when some glyph is missing.
        int32_t hash = -1;  // whether the font has "#" for missing glyphs: unknown yet
        GlyphRef hashGlyph;
        for (int32_t i = 0; i < l.itemCount; ++i) {
            // This runs before blanks are skipped, so a colour change that begins at a space still
            // takes effect.
            if (change < l.colourCount && l.colours[change].item <= i)
                std::memcpy(current, l.colours[change++].rgba, 4);
            const TextItem& it = l.items[i];
            if (it.code < 0 || IsBlank(it.code)) continue;
            GlyphRef glyph = FindGlyph(font, static_cast<uint32_t>(it.code), nullptr);
            if (!glyph.quads) {
                if (hash < 0) {
                    hashGlyph = FindGlyph(font, '#', nullptr);
                    hash = hashGlyph.quads ? 1 : 0;
                }
                glyph = hashGlyph;
            }
            if (!glyph.quads) continue;
            // A fresh copy for each item, because the transform works in place and `current` is
            // used again for the next one.
            uint8_t colour[4];
            std::memcpy(colour, current, 4);
            TransformColour(t, colour);
            player.host->SetColor(colour);
            DrawGlyph(player, glyph, GlyphMatrix(xScale, yScale, float(it.x), float(it.y), t), region);
        }
        // The glyph batch has to end here: the rectangles below change the texture and open
        // batches of their own.
        player.host->Flush();
    }
    const Region whole;
    if (l.pieceCount > 0) UseTexture(player, player.host->WhiteTexture());
    for (int32_t n = 0; n < l.pieceCount; ++n) {
        const TextRange& piece = l.pieces[n];
        if (piece.last >= l.itemCount) continue;
        const TextItem& a = l.items[piece.first];
        const TextItem& b = l.items[piece.last];
        // Offset and thickness are in 1024ths of the font height, counted downwards from the
        // baseline.
        const float y0 = float(a.y + player.config.underlineAscent * l.fontHeight / 1024);
        const float y1 = y0 + float(player.config.underlineThickness * l.fontHeight / 1024);
        uint8_t colour[4];
        // A piece has one colour throughout, that of its first item, even when the text changes
        // colour further along.
        std::memcpy(colour, ColourAt(l, piece.first), 4);
        TransformColour(t, colour);
        DrawFieldRect(player, t, float(a.x), y0, float(b.x + b.width), y1, colour, whole);
    }
    for (int32_t n = 0; n < l.bitmapCount; ++n) {
        const InlineBitmap& b = l.bitmaps[n];
        // Skips bitmaps whose item was cut off. The negated comparison also rejects a NaN ratio,
        // which `ratio <= 0` would let through to the division.
        if (b.item >= l.itemCount || !(b.ratio > 0.0f)) continue;
        const TextItem& it = l.items[b.item];
        // The ratio is width over height, so a width of 300 at ratio 1.5 gives a height of 200.
        const auto h = static_cast<int32_t>(std::clamp(float(it.width) / b.ratio, 0.0f, float(1 << 24)));
        // This is the bottom edge: the baseline, lowered by the scaled descent and by the
        // `vertical` fraction of the bitmap's height.
        const float y1 =
            float(it.y + l.descent * l.fontHeight / 1024 + static_cast<int32_t>(b.vertical * float(h)));
        UseTexture(player, b.texture ? player.host->MapTexture(b.texture) : player.host->WhiteTexture());
        // Inline bitmaps start from white, so the text colour does not tint them; only the entry's
        // colour transform does.
        uint8_t colour[4] = {255, 255, 255, 255};
        TransformColour(t, colour);
        const Region region{b.region[0], b.region[1], b.region[2], b.region[3]};
        DrawFieldRect(player, t, float(it.x), y1 - float(h), float(it.x + it.width), y1, colour, region);
    }
    if (caret) {
        int32_t cx, cy;
        if (l.itemCount > 0) {
            const TextItem& last = l.items[l.itemCount - 1];
            cx = last.x + last.width;
            cy = last.y;
        } else {
            // Where the first line's items would start, as BreakTextLines places them.
            cx = WholeTextCoordinate(l.left);
            cy = WholeTextCoordinate(l.top + float(l.topMargin) + float(l.ascent * l.fontHeight / 1024));
        }
        // The caret covers nine tenths of the ascent above the baseline and of the descent below
        // it: ascent 800 at font height 320 reaches 720 * 320 / 1024 = 225 up.
        const float y0 = float(cy - static_cast<int32_t>(0.9f * float(l.ascent)) * l.fontHeight / 1024);
        const float y1 = float(cy + static_cast<int32_t>(0.9f * float(l.descent)) * l.fontHeight / 1024);
        const float x1 = float(cx + player.config.cursorThickness * l.letterSize / 1024);
        UseTexture(player, player.host->WhiteTexture());
        uint8_t colour[4];
        std::memcpy(colour, l.colour, 4);
        TransformColour(t, colour);
        DrawFieldRect(player, t, float(cx), y0, x1, y1, colour, whole);
    }
}

// A plain path without the layout: one line, no markup, no wrapping or alignment, each byte taken
// as a code. It draws nothing unless BindEditText has stored both font and bitmap, as it does not
// look them up itself.
void DrawSimpleEditText(Player& player, const TagState& edit, const Transform& t) {
    if (!player.host) return;
    const uint8_t* record = player.Record(edit);
    const EditRecord e = ReadEditRecord(record);
    const FontRef font = FontOf(player, reinterpret_cast<const TagState*>(edit.second));
    const TagState* bitmap = reinterpret_cast<const TagState*>(edit.third);
    if (!font.Valid() || !bitmap) return;
    const char* path = reinterpret_cast<const char*>(record + layout::kEditVariable);
    const char* initial = reinterpret_cast<const char*>(record + layout::kEditText);
    char text[kTextBufferBytes];
    Sprite* clip = player.currentClip ? player.currentClip : &player.root;
    if (path[0]) {
        if (!GetPathText(player, clip, path, text, sizeof text)) {
            // Unlike DrawEditText, a variable that cannot be read is set to the field's initial
            // text, which is then drawn.
            SetPathString(player, clip, path, initial);
            std::strncpy(text, initial, sizeof text - 1);
            text[sizeof text - 1] = 0;
        }
    } else {
        std::strncpy(text, initial, sizeof text - 1);
        text[sizeof text - 1] = 0;
    }
    int32_t ascent, descent, leading;
    FontMetrics(font, &ascent, &descent, &leading);
    Matrix m;
    m.sx = float(e.letterSize) / 1024.0f;
    m.sy = float(e.fontHeight) / 1024.0f;
    m.tx = e.bounds[0] + float(e.leftMargin);
    m.ty = e.bounds[2] + float(e.topMargin) + float(ascent * e.fontHeight / 1024);
    ConcatMatrix(m, t.matrix);
    const Region region = BitmapRegion(player, *bitmap);
    UseTexture(player, player.host->MapTexture(bitmap->handle));
    OpenTriangles(player);
    player.host->SetColor(e.colour);
    for (const char* p = text; *p; ++p) {
        int32_t advance = kMissingAdvance;
        // The cast to unsigned keeps every byte within 0 to 255, so this always uses the direct
        // table, whereas NextTextCode sign-extends upper bytes.
        const GlyphRef glyph = FindGlyph(font, static_cast<uint8_t>(*p), &advance);
        if (glyph.quads) DrawGlyph(player, glyph, m, region);
        // The matrix is already composed with the entry's, so the advance is scaled by that matrix
        // before it is added. It is made a whole coordinate for each character.
        m.tx += float(WholeTextCoordinate(float(int64_t{e.letterSize} * advance / 1024) * t.matrix.sx));
    }
    player.host->Flush();
}

// Plays a stream of records that set position, colour, font and size, and draw glyphs. Reading
// stops at a zero byte, at a record cut short or not known, or at the tag's end; what was drawn up
// to then is still flushed.
void DrawText(Player& player, const TagState& text, const Transform& t) {
    if (!player.host) return;
    const uint8_t* record = player.Record(text);
    const size_t end =
        std::min(text.next > text.offset ? size_t{text.next} : player.movieSize, player.movieSize);
    const uint8_t* const last = player.movie + end;
    // The stored order is both scales, both skews, then the translation.
    Matrix textMatrix;
    const uint8_t* mp = record + kTextMatrix;
    textMatrix.sx = LoadF32(mp);
    textMatrix.sy = LoadF32(mp + 4);
    textMatrix.r0 = LoadF32(mp + 8);
    textMatrix.r1 = LoadF32(mp + 12);
    textMatrix.tx = LoadF32(mp + 16);
    textMatrix.ty = LoadF32(mp + 20);
    FontRef font;
    Region region;
    bool open = false;
    uint8_t colour[4] = {255, 255, 255, 255};
    float xScale = 1.0f, yScale = 1.0f;
    int32_t x = 0, y = 0;
    const uint8_t* p = record + kTextStream;
    // The pointer test comes first, because a position past the end would turn the difference into
    // a huge unsigned size.
    auto has = [&](size_t bytes) { return p <= last && size_t(last - p) >= bytes; };
    while (has(1) && p[0] != 0) {
        const uint8_t code = p[0];
        if (code == 1 || code == 2) {
            if (!has(4)) break;
            (code == 1 ? x : y) = LoadS16(p + 2);
            p += 4;
        } else if (code == 4) {
            if (!has(8)) break;
            std::memcpy(colour, p + 4, 4);
            // Transformed once when read, since the colour then serves every glyph up to the next
            // colour record.
            TransformColour(t, colour);
            p += 8;
        } else if (code == 8) {
            if (!has(8) || LoadS32(p + 4) < 1) break;
            const TagState* fontState = FindFont(player, LoadU16(p + 2));
            font = FontOf(player, fontState);
            const TagState* bitmap =
                font.Valid() ? FindBitmap(player, LoadU32(font.record + layout::kFontBitmap)) : nullptr;
            // The open batch belongs to the old texture and has to be flushed before another is
            // selected.
            if (open) player.host->Flush();
            open = false;
            // Without a usable font and bitmap no batch is open: the glyph records that follow
            // move the position but draw nothing until another font is set.
            if (!bitmap) font = FontRef{};
            if (font.Valid()) {
                region = BitmapRegion(player, *bitmap);
                UseTexture(player, player.host->MapTexture(bitmap->handle));
                OpenTriangles(player);
                open = true;
            }
            p += 8;
        } else if (code == 16) {
            if (!has(6)) break;
            xScale = float(LoadU16(p + 4)) / 1024.0f;
            yScale = float(LoadU16(p + 2)) / 1024.0f;
            p += 6;
        } else if (code == 255) {
            if (!has(4)) break;
            if (open) {
                int32_t advance;
                // The byte is a position in the font's extended table, not a character code. The
                // font's own advance is ignored, because the record carries one.
                const GlyphRef glyph = ExtendedGlyph(font, p[1], &advance);
                if (glyph.quads) {
                    Matrix m;
                    m.sx = xScale;
                    m.sy = yScale;
                    m.tx = float(x);
                    m.ty = float(y);
                    // Glyph units are scaled and placed first, then go through the text's matrix
                    // and last the entry's; another order would scale or turn the positions
                    // wrongly.
                    ConcatMatrix(m, textMatrix);
                    if (t.flags & Transform::kMatrixSet) ConcatMatrix(m, t.matrix);
                    player.host->SetColor(colour);
                    DrawGlyph(player, glyph, m, region);
                }
            }
            x += LoadS16(p + 2);
            p += 4;
        } else {
            break;  // a record the text cannot hold: nothing after it can be read
        }
    }
    if (open) player.host->Flush();
}

// Prepares a field for drawing: makes sure its variable exists and stores the font and bitmap
// tags, so that the draw functions need no search. A null clip resolves the path from the root.
void BindEditText(Player& player, TagState& edit, Sprite* clip) {
    const uint8_t* record = player.Record(edit);
    const char* path = reinterpret_cast<const char*>(record + layout::kEditVariable);
    Sprite* from = clip ? clip : &player.root;
    if (path[0]) {
        char probe[4];
        // Only the result matters, not the few bytes read. The initial text is written just when
        // the variable is not found, so a value set earlier is kept.
        if (!GetPathText(player, from, path, probe, sizeof probe))
            SetPathString(player, from, path, reinterpret_cast<const char*>(record + layout::kEditText));
    }
    const TagState* font = FindFont(player, LoadU16(record + 28));
    const FontRef ref = FontOf(player, font);
    const TagState* bitmap =
        ref.Valid() ? FindBitmap(player, LoadU32(ref.record + layout::kFontBitmap)) : nullptr;
    // The tags are kept as integers, 0 meaning none. The font may be stored with a bitmap of 0,
    // and DrawEditText then searches for the bitmap itself.
    edit.second = ref.Valid() ? reinterpret_cast<uintptr_t>(font) : 0;
    edit.third = ref.Valid() ? reinterpret_cast<uintptr_t>(bitmap) : 0;
}

// ---- Focus ----------------------------------------------------------------------------------------

void EditFieldTable::Register(DisplayEntry* entry, Sprite* clip) {
    // Takes the first free slot; with the table full the field is not added and cannot be picked
    // by the pointer.
    for (Slot& s : slots_) {
        if (s.entry) continue;
        s.entry = entry;
        s.clip = clip;
        ++count_;
        // The focused id outlives its entry, so a field that is removed and placed again with the
        // same character regains the focus.
        if (!focused_ && focusedId_ >= 0 && int64_t{entry->characterId} == focusedId_) focused_ = entry;
        return;
    }
}

void EditFieldTable::Unregister(DisplayEntry* entry) {
    for (Slot& s : slots_) {
        if (s.entry != entry) continue;
        s = Slot{};
        --count_;
    }
    // Only the pointer is cleared, as the entry is going away. The id stays for Register to match.
    if (focused_ == entry) focused_ = nullptr;
}

void EditFieldTable::Focus(DisplayEntry* entry) {
    focused_ = entry;
    // Focusing null also forgets the id, so nothing regains the focus on its own afterwards.
    focusedId_ = entry ? int64_t{entry->characterId} : -1;
}

void EditFieldTable::Clear() {
    *this = EditFieldTable{};
}

void EditFieldTable::UpdateFocus(Player& player, float time, bool enabled) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!enabled) {
        focused_ = nullptr;
        focusedId_ = -1;
        return;
    }
    // A negative mark or a clock that went back restarts the blinking with the caret shown;
    // otherwise the caret could stay unchanged until time caught up.
    if (lastChange_ < 0.0f || lastChange_ > time) {
        caretVisible_ = true;
        lastChange_ = time;
    } else if (time - lastChange_ > kCaretPeriod) {
        caretVisible_ = !caretVisible_;
        lastChange_ = time;
    }
    const PointerState* pointer = player.pointer;
    // Focus changes only while the left button is reported; without a pointer or any field it
    // stays as it was.
    if (count_ == 0 || !pointer || !pointer->left) return;
    // Turns the pointer into movie units, the reverse of ScreenVertex; a scale of zero is taken as
    // 1 to avoid dividing by it.
    const float sx = player.scaleX != 0.0f ? player.scaleX : 1.0f;
    const float sy = player.scaleY != 0.0f ? player.scaleY : 1.0f;
    const float x = (pointer->x - player.offsetX) / sx;
    const float y = (pointer->y - player.offsetY) / sy;
    const Slot* best = nullptr;
    for (const Slot& s : slots_) {
        if (!s.entry || !s.entry->character || !s.clip) continue;
        const uint8_t* r = player.Record(*s.entry->character) + kEditBounds;
        const float b[4] = {LoadF32(r), LoadF32(r + 4), LoadF32(r + 8), LoadF32(r + 12)};
        const Matrix& m = s.entry->world.matrix;
        float box[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            float px, py;
            // Bit 0 of k picks left or right and bit 1 top or bottom, so k from 0 to 3 visits all
            // four corners. The result is the upright box around them, which for a turned field is
            // larger than the field.
            MapTextPoint(m, b[k & 1], b[2 + (k >> 1)], &px, &py);
            box[0] = k ? std::min(box[0], px) : px;
            box[1] = k ? std::max(box[1], px) : px;
            box[2] = k ? std::min(box[2], py) : py;
            box[3] = k ? std::max(box[3], py) : py;
        }
        // Written as a negated test so that a box with NaN edges is never hit.
        if (!(x >= box[0] && x <= box[1] && y >= box[2] && y <= box[3])) continue;
        // Where fields overlap, the one drawn above the others takes the focus.
        if (!best || IsAbove(*s.entry, *s.clip, *best->entry, *best->clip)) best = &s;
    }
    // A press outside every field chooses null and so removes the focus.
    DisplayEntry* chosen = best ? best->entry : nullptr;
    if (chosen != focused_) Focus(chosen);
}

}  // namespace flash
