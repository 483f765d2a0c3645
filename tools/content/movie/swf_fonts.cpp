// The SWF converter's fonts and static texts: glyph shapes, font information and the text records.
#include "tools/content/movie/swf_converter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "engine/flash/format/movie_format.h"

namespace zorva::tools::swf {

// A glyph's shape records (fill style 1 only) as contours of points, each with the control point of
// the quadratic curve that ends at it.
bool SwfConverter::GlyphShape(
    Bytes& g, std::vector<std::vector<std::pair<VmfPoint, std::optional<VmfPoint>>>>* contours,
    const std::string& where) {
    Bits bits(g);
    // These two widths hold for the whole glyph: new styles, which would bring new widths, are
    // refused below.
    const uint32_t fillBits = bits.UB(4), lineBits = bits.UB(4);
    VmfPoint at{0, 0};
    for (int guard = 0; g.ok; ++guard) {
        if (guard > 100000) return Bad(where + ": a glyph of more than 100000 records");
        if (bits.UB(1) == 0) {
            const uint32_t flags = bits.UB(5);
            if (flags == 0) return true;
            if (flags & 0x10) return Bad(where + ": new styles in a glyph");
            if (flags & 0x01) {
                const uint32_t n = bits.UB(5);
                at.x = static_cast<float>(bits.SB(n));
                at.y = static_cast<float>(bits.SB(n));
                // A move carries absolute coordinates, not a step from the last point, and opens a
                // new contour. No closing point is added when a contour ends away from its start.
                contours->push_back({{at, std::nullopt}});
            }
            // The style indices are read and dropped, as a glyph has a single fill. The bits must
            // still be consumed, or the next record would start at the wrong bit.
            if (flags & 0x02) bits.UB(fillBits);
            if (flags & 0x04) bits.UB(fillBits);
            if (flags & 0x08) bits.UB(lineBits);
            continue;
        }
        // An edge with no move before it starts its contour at the current point, (0, 0), so the
        // calls to back() below have a contour to extend.
        if (contours->empty()) contours->push_back({{at, std::nullopt}});
        const bool straight = bits.UB(1) != 0;
        // The field stores the width less two, so its 0 to 15 stand for deltas of 2 to 17 bits.
        const uint32_t n = bits.UB(4) + 2;
        if (straight) {
            float dx = 0, dy = 0;
            if (bits.UB(1)) {
                dx = static_cast<float>(bits.SB(n));
                dy = static_cast<float>(bits.SB(n));
            } else if (bits.UB(1)) {
                dy = static_cast<float>(bits.SB(n));
            } else {
                dx = static_cast<float>(bits.SB(n));
            }
            at = {at.x + dx, at.y + dy};
            contours->back().push_back({at, std::nullopt});
        } else {
            // The control point is relative to the current point and the end point to the control
            // point. From (100, 0), deltas 20, 30 and then 40, -10 give the control (120, 30) and
            // the end (160, 20). Braces fix the left-to-right order of the reads, which the
            // operands of an ordinary call would not.
            const VmfPoint c{at.x + static_cast<float>(bits.SB(n)), at.y + static_cast<float>(bits.SB(n))};
            at = {c.x + static_cast<float>(bits.SB(n)), c.y + static_cast<float>(bits.SB(n))};
            contours->back().push_back({at, c});
        }
    }
    return Bad(where + ": a glyph cut short");
}

// Tag 10 holds outlines alone, while tag 48 adds a code table and, if flagged, metrics. Both leave
// an entry in fonts_ and an empty Font tag whose body FinishFonts fills in. Between the two,
// DefineFontInfo may replace the codes, and DefineText checks its glyph indices against the glyphs
// stored here.
bool SwfConverter::DefineFont(uint32_t code, Bytes& t, VmfTimeline* timeline, const std::string& where) {
    const uint16_t id = t.U16();
    if (!t.ok || !Define(id, where)) return t.ok ? false : Bad(where + ": the tag is truncated");
    SwfFont font;
    uint32_t count = 0;
    bool wideOffsets = false, wideCodes = false, layout = false;
    if (code == 48) {
        const uint8_t flags = t.U8();
        layout = flags & 0x80;
        wideOffsets = flags & 0x08;
        wideCodes = flags & 0x04;
        t.U8();  // language
        const uint8_t nameLength = t.U8();
        if (!t.Need(nameLength)) return Bad(where + ": the tag is truncated");
        t.p += nameLength;
        count = t.U16();
    }
    // Glyph and code table offsets count from the first byte of the offset table, so this position
    // is kept as their base.
    const uint8_t* table = t.p;
    if (code == 10) {
        const uint16_t first = t.U16();
        // Tag 10 stores no glyph count. The first glyph follows the table directly, so its offset
        // is the table's size in bytes: 6 means three 2-byte offsets, hence three glyphs. The
        // reader then steps back, because that value is also the first offset.
        count = first / 2;
        t.p = table;
    }
    if (count > 256)
        return Bad(where + ": " + std::to_string(count) +
                   " glyphs; the 257th is refused (a text's glyph index is one byte)");
    std::vector<uint32_t> offsets(count);
    for (uint32_t& o : offsets)
        o = wideOffsets ? t.U32() : t.U16();
    uint32_t codeTable = 0;
    if (code == 48) codeTable = wideOffsets ? t.U32() : t.U16();
    if (!t.ok) return Bad(where + ": the tag is truncated");
    const size_t size = static_cast<size_t>(t.end - table);
    for (uint32_t i = 0; i < count; ++i) {
        // A glyph ends where the next one starts; the last ends at the code table, or at the end
        // of the tag for tag 10. Testing start against end and end against size keeps both
        // pointers inside the tag and refuses offsets that run backwards.
        const uint32_t end = i + 1 < count ? offsets[i + 1]
                             : code == 48  ? codeTable
                                           : static_cast<uint32_t>(size);
        if (offsets[i] > end || end > size) return Bad(where + ": a glyph offset past the tag");
        Bytes g{table + offsets[i], table + end};
        font.glyphs.emplace_back();
        if (!GlyphShape(g, &font.glyphs.back(), where)) return false;
    }
    // Until a code table is read, from this tag or from DefineFontInfo, a glyph's code is its own
    // index.
    font.codes.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        font.codes[i] = static_cast<uint16_t>(i);
    font.advances.assign(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        // The search starts at 0, so an empty glyph, or one wholly left of the origin, gets an
        // advance of 64. An outline reaching x = 600 gets 664.
        float right = 0;
        for (const auto& c : font.glyphs[i])
            for (const auto& p : c)
                right = std::max(right, p.first.x);
        font.advances[i] = static_cast<int32_t>(right) + 64;  // without a layout: the glyph's extent
    }
    font.ascent = 800;
    font.descent = 224;
    if (code == 48) {
        // With no glyphs the loop above has checked nothing, so the code table's offset needs its
        // own test before a pointer is made from it.
        if (codeTable > size) return Bad(where + ": a code table past the tag");
        Bytes c{table + codeTable, t.end};
        for (uint32_t i = 0; i < count; ++i)
            font.codes[i] = wideCodes ? c.U16() : c.U8();
        if (layout) {
            // The order is fixed: three metrics, then one advance a glyph. These replace the
            // defaults set above.
            font.ascent = static_cast<int16_t>(c.U16());
            font.descent = static_cast<int16_t>(c.U16());
            font.leading = static_cast<int16_t>(c.U16());
            for (uint32_t i = 0; i < count; ++i)
                font.advances[i] = static_cast<int16_t>(c.U16());
        }
        if (!c.ok) return Bad(where + ": a code table or layout cut short");
    }
    // The glyphs and tables were read through readers of their own, so this one still stands after
    // the offsets and is moved on to mark the tag as used up.
    t.p = t.end;
    // The atlas takes the next free id after every character of the file: found at the end.
    font.timeline = timeline;
    // The index is taken before the empty tag is appended, so it names that tag. FinishFonts
    // relies on it to find the body to fill.
    font.tagIndex = timeline->tags.size();
    timeline->Raw(flash::kTagCodeFont, {});
    fonts_[id] = std::move(font);
    return true;
}

// The tag carries no count of codes: one is read for each glyph the font already has, so the font
// must come first in the file.
bool SwfConverter::DefineFontInfo(Bytes& t, const std::string& where) {
    const uint16_t id = t.U16();
    const uint8_t nameLength = t.U8();
    if (!t.Need(nameLength)) return Bad(where + ": the tag is truncated");
    t.p += nameLength;
    const bool wide = t.U8() & 0x01;
    auto it = fonts_.find(id);
    if (!t.ok || it == fonts_.end())
        return t.ok ? Bad(where + ": font " + std::to_string(id) + " is not defined before")
                    : Bad(where + ": the tag is truncated");
    for (uint16_t& c : it->second.codes)
        c = wide ? t.U16() : t.U8();
    if (!t.ok) return Bad(where + ": a code table cut short");
    return true;
}

// Turns the text records into a stream of marked entries: those for font and height, colour and
// offsets where a record sets them, then four bytes a glyph, with a zero byte at the end. Tag 33
// differs from the other text tag in that its colours carry alpha.
bool SwfConverter::DefineText(uint32_t code, Bytes& t, VmfTimeline* timeline, const std::string& where) {
    const uint16_t id = t.U16();
    if (!t.ok || !Define(id, where)) return t.ok ? false : Bad(where + ": the tag is truncated");
    std::array<float, 4> bounds{};
    {
        Bits bits(t);
        const uint32_t n = bits.UB(5);
        for (float& v : bounds)
            v = static_cast<float>(bits.SB(n));
    }
    SwfMatrix m;
    if (!ReadMatrix(t, &m)) return Bad(where + ": a matrix cut short");
    const uint8_t glyphBits = t.U8(), advanceBits = t.U8();
    if (!t.ok || glyphBits > 32 || advanceBits > 32) return Bad(where + ": the tag is truncated");
    std::vector<uint8_t> s;
    auto add16 = [&s](uint16_t v) {
        s.push_back(static_cast<uint8_t>(v));
        s.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto add32 = [&s](uint32_t v) {
        for (int k = 0; k < 4; ++k)
            s.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    // The font stays in force across records, so a record that changes just the colour or position
    // still has its glyphs checked against the font chosen earlier.
    uint16_t font = 0;
    for (int guard = 0;; ++guard) {
        if (guard > 100000) return Bad(where + ": more than 100000 text records");
        const uint8_t flags = t.U8();
        if (!t.ok) return Bad(where + ": text records cut short");
        if (flags == 0) break;
        if (flags & 0x08) {
            font = t.U16();
            if (t.ok && !fonts_.count(font))
                return Bad(where + ": font " + std::to_string(font) + " is not defined before");
        }
        uint32_t colour = 0;
        if (flags & 0x04) colour = Rgb(t, code == 33);
        const int16_t x = (flags & 0x01) ? static_cast<int16_t>(t.U16()) : 0;
        const int16_t y = (flags & 0x02) ? static_cast<int16_t>(t.U16()) : 0;
        // The height stands after the offsets in the file though it belongs with the font, so a
        // record's fields are all read before its entries are written.
        uint16_t height = 0;
        if (flags & 0x08) height = t.U16();
        const uint8_t glyphs = t.U8();
        if (!t.ok) return Bad(where + ": text records cut short");
        if (flags & 0x08) {
            s.insert(s.end(), {8, 0});
            add16(font);
            add32(std::max<uint32_t>(1, height));
            s.insert(s.end(), {16, 0});
            add16(height);
            add16(height);
        }
        if (flags & 0x04) {
            s.insert(s.end(), {4, 0, 0, 0});
            add32(colour);
        }
        if (flags & 0x01) {
            s.insert(s.end(), {1, 0});
            add16(static_cast<uint16_t>(x));
        }
        if (flags & 0x02) {
            s.insert(s.end(), {2, 0});
            add16(static_cast<uint16_t>(y));
        }
        // Each record gets a fresh bit reader. The unused bits of the last glyph's byte are
        // dropped with it, and the next record starts on a whole byte.
        Bits bits(t);
        for (uint32_t i = 0; i < glyphs; ++i) {
            const uint32_t index = bits.UB(glyphBits);
            const int32_t advance = bits.SB(advanceBits);
            if (!t.ok) return Bad(where + ": glyph entries cut short");
            if (!font || index >= fonts_[font].glyphs.size())
                return Bad(where + ": glyph " + std::to_string(index) + " past its font");
            // The index fits its byte because it is below the font's glyph count, which DefineFont
            // holds to 256. The advance may be up to 32 bits wide in the file and is clamped to
            // 16.
            s.insert(s.end(), {255, static_cast<uint8_t>(index)});
            add16(static_cast<uint16_t>(std::clamp(advance, -32768, 32767)));
        }
    }
    s.push_back(0);
    // The fixed part is 44 bytes: 4 for the id, 16 for the bounds and 24 for the matrix. A part
    // missing from the matrix becomes scale 1 or skew 0.
    std::vector<uint8_t> body(44, 0);
    const uint32_t id32 = id;
    std::memcpy(body.data(), &id32, 4);
    std::memcpy(body.data() + 4, bounds.data(), 16);
    const float matrix[6] = {m.scale ? m.scale->first : 1.0f,
                             m.scale ? m.scale->second : 1.0f,
                             m.rotateSkew ? m.rotateSkew->first : 0.0f,
                             m.rotateSkew ? m.rotateSkew->second : 0.0f,
                             m.translate.first,
                             m.translate.second};
    std::memcpy(body.data() + 20, matrix, 24);
    body.insert(body.end(), s.begin(), s.end());
    timeline->Raw(flash::kTagCodeText, body);
    return true;
}

// Each font's glyph outlines rasterised by FreeType's outline renderer into its atlas, a bitmap of an
// id after every character of the file, placed just before the font.
bool SwfConverter::FinishFonts() {
    // New ids follow the highest in use and must fit 16 bits: 65535 can still be given, after
    // which the next font is refused.
    uint32_t next = highest_;
    for (auto& [id, font] : fonts_) {
        if (next >= 0xFFFF) return Bad("no character id left for font " + std::to_string(id) + "'s atlas");
        font.atlasId = ++next;
        VmfFontBuild build;
        std::string why;
        if (!RasteriseSwfFont(font.glyphs, font.codes, font.advances, font.ascent, font.descent, font.leading,
                              id, font.atlasId, &build, &why))
            return Bad("font " + std::to_string(id) + ": " + why);
        VmfCompiled::File f;
        f.name = name_ + "_" + std::to_string(font.atlasId) + ".png";
        if (!VmfTextureRecord(f.name, build.atlasWidth, build.atlasHeight, build.atlas, &f.data, error_))
            return false;
        out_->textures.push_back(std::move(f));
        // The body is stored before the atlas is inserted, because afterwards this index names the
        // atlas and the font stands one further on.
        font.timeline->tags[font.tagIndex].body = build.body;
        VmfTimeline atlas;
        atlas.Bitmap(font.atlasId, build.atlasWidth, build.atlasHeight);
        // With fonts at tags 2 and 5 of one timeline, the first one's atlas takes place 2, its
        // font moves to 3, and the second font's index must become 6.
        font.timeline->tags.insert(font.timeline->tags.begin() + static_cast<long>(font.tagIndex),
                                   atlas.tags[0]);
        // Later fonts of the same timeline moved one place on.
        for (auto& [other, f2] : fonts_)
            if (f2.timeline == font.timeline && f2.tagIndex > font.tagIndex) ++f2.tagIndex;
    }
    highest_ = static_cast<uint16_t>(next);
    return true;
}

}  // namespace zorva::tools::swf
