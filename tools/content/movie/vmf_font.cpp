// Movie fonts from TrueType files: metrics and advances in 1/1024 em from the unscaled outlines, glyph
// images rasterised by FreeType at the source's pixel size and packed into one atlas.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/flash/drawing/text.h"
#include "engine/flash/format/movie_format.h"
#include "tools/content/movie/vmf_compiler.h"

namespace zorva::tools {

namespace {

// Returns false in all cases, so a failing caller can report and leave in one statement; a null
// `error` drops the text.
bool FontFail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Overwrites bytes the vector already holds, so `at + 2` must lie within its size. The memcpy
// copes with odd offsets and stores the host's byte order, where the append helpers spell out low
// byte first.
void FontPut16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    std::memcpy(b.data() + at, &v, 2);
}
void FontPut32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
void FontAppend32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void FontAppendF32(std::vector<uint8_t>& b, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    FontAppend32(b, bits);
}

// Releases FreeType on every return path. The face goes first, since closing the library also
// destroys the faces opened from it.
struct Library {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    ~Library() {
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
};

// One rasterised glyph in pixels. `left` and `top` place its upper left corner relative to the pen
// on the baseline, `top` counted upwards; `coverage` is `width * rows` bytes, top row first,
// without padding. `atX` and `atY` are set by the packer. Zero width or rows marks a glyph with
// nothing to draw, such as a space.
struct GlyphImage {
    uint32_t width = 0, rows = 0;
    int32_t left = 0, top = 0;
    std::vector<uint8_t> coverage;
    uint32_t atX = 0, atY = 0;
};

// Packs glyph images (rasterised at `pixels` per em) into the font's atlas and writes its record; the
// codes, advances and metrics are in `out` already.
bool PackVmfFont(std::vector<GlyphImage>& images, const std::vector<std::pair<uint16_t, uint32_t>>& codes,
                 uint16_t fontId, uint32_t atlasId, uint32_t pixels, VmfFontBuild* out, std::string* error) {
    // Shelves, a texel of gap around each image; the atlas grows in height to a power of two.
    const uint32_t width = pixels <= 24 ? 256 : 512;
    uint32_t x = 1, y = 1, shelf = 0;
    for (GlyphImage& g : images) {
        if (g.width == 0 || g.rows == 0) continue;
        // The 2 is the gap on both sides: a 256 wide atlas takes glyphs up to 254. Without this
        // test an oversized glyph would open a new shelf and still run past the row's end.
        if (g.width + 2 > width)
            return FontFail(error, "font " + std::to_string(fontId) + ": a glyph wider than its atlas");
        // With width 256 and x at 200, a glyph 55 wide just fits (200 + 55 + 1 = 256), while one
        // of 56 starts a new shelf.
        if (x + g.width + 1 > width) {
            x = 1;
            y += shelf + 1;
            shelf = 0;
        }
        g.atX = x;
        g.atY = y;
        x += g.width + 1;
        // The shelf is as high as its tallest glyph so far, which is what the next shelf must
        // clear.
        shelf = std::max(shelf, g.rows);
    }
    uint32_t height = 8;
    // One free row stays below the last shelf. With y = 34 and shelf = 30, 65 rows are needed and
    // the height becomes 128.
    while (height < y + shelf + 1)
        height *= 2;
    if (height > 4096)
        return FontFail(error, "font " + std::to_string(fontId) + ": an atlas taller than 4096 texels");
    out->atlasWidth = width;
    out->atlasHeight = height;
    // Texels start as white with zero alpha, and coverage goes into the alpha byte alone, so
    // filtering at a glyph's edge blends alpha and never pulls in a dark colour.
    out->atlas.assign(size_t{width} * height, 0x00FFFFFFu);
    for (const GlyphImage& g : images)
        for (uint32_t gy = 0; gy < g.rows; ++gy)
            for (uint32_t gx = 0; gx < g.width; ++gx)
                out->atlas[size_t{g.atY + gy} * width + g.atX + gx] =
                    0x00FFFFFFu | uint32_t{g.coverage[size_t{gy} * g.width + gx]} << 24;

    // The record: fixed fields, the direct table at 88, the extended entries at 1112, then the glyphs.
    std::vector<uint8_t> r(1112 + 8 * codes.size(), 0);
    // Offsets here count from the start of the whole record, whose first 8 bytes stay zero and are
    // cut off at the end. The direct table has 256 entries of 4 bytes, hence 88 + 1024 = 1112.
    FontPut16(r, 8, fontId);
    FontPut16(r, 10, static_cast<uint16_t>(codes.size()));
    FontPut32(r, flash::layout::kFontBitmap, atlasId);
    FontPut16(r, 16, static_cast<uint16_t>(out->ascent));
    FontPut16(r, 18, static_cast<uint16_t>(out->descent));
    FontPut16(r, 20, static_cast<uint16_t>(out->leading));
    const double k = 1024.0 / pixels;  // glyph units (1/1024 em) per pixel
    for (size_t i = 0; i < codes.size(); ++i) {
        // Glyph offsets are counted from byte 4 of the record. With two codes the record is 1128
        // bytes long before the first glyph, so that glyph's offset is 1124. It must be taken
        // before the advance is appended.
        const auto glyph = static_cast<uint32_t>(r.size() - 4);
        // Codes from 256 up are reachable through the extended entries alone; those entries list
        // the low codes too. If a low code occurs twice, the later glyph takes the direct slot.
        if (codes[i].first < 256) FontPut32(r, 88 + 4 * size_t{codes[i].first}, glyph);
        FontPut32(r, 1112 + 8 * i, codes[i].first);
        FontPut32(r, 1112 + 8 * i + 4, glyph);
        FontAppend32(r, static_cast<uint32_t>(out->advances[i]));
        const GlyphImage& g = images[i];
        if (g.width && g.rows) {
            // The record's y runs downwards, so `top` changes sign. At 32 pixels per em k is 32:
            // left 2, top 20, width 10 and rows 24 give x from 64 to 384 and y from -640 to 128.
            const float xa = static_cast<float>(g.left * k), ya = static_cast<float>(-g.top * k);
            const float xb = static_cast<float>((g.left + static_cast<int32_t>(g.width)) * k);
            const float yb = static_cast<float>((static_cast<int32_t>(g.rows) - g.top) * k);
            const float ua = static_cast<float>(g.atX) / width, va = static_cast<float>(g.atY) / height;
            const float ub = static_cast<float>(g.atX + g.width) / width;
            const float vb = static_cast<float>(g.atY + g.rows) / height;
            // Atlas coordinates per glyph unit, written with an offset so that u = sx * x + (ua -
            // sx * xa). In a 512 wide atlas at 32 pixels per em, sx is 1 / (512 * 32). The
            // divisors are not zero because empty images were left out above.
            const float sx = (ub - ua) / (xb - xa), sy = (vb - va) / (yb - ya);
            FontAppend32(r, 8);
            for (float v : {sx, sy, ua - sx * xa, va - sy * ya, xa, ya, ua, va, xb, yb, ub, vb})
                FontAppendF32(r, v);
        }
        FontAppend32(r, 0);  // the glyph's quads end at the first word that is not 8
    }
    // The glyph offsets stay relative to byte 4 of the full record, so offset v is found at index
    // v - 4 of the body.
    out->body.assign(r.begin() + 8, r.end());
    return true;
}

}  // namespace

uint32_t Cp1250ToUnicode(uint8_t byte) {
    return flash::Cp1250ToUnicode(byte);
}

uint8_t MovieCodeOf(uint32_t codePoint) {
    return flash::MapToCodePage(codePoint);
}

// In `codes`, `first` is the code the movie uses and `second` the code point looked up in the
// face. Each glyph is loaded twice: unscaled for its advance, then rendered for its image. On
// failure `out` may be partly filled.
bool BuildVmfFont(const std::string& ttfPath, uint16_t fontId, uint32_t atlasId, uint32_t pixels,
                  const std::vector<std::pair<uint16_t, uint32_t>>& codes, VmfFontBuild* out,
                  std::string* error) {
    if (codes.size() > 256)
        return FontFail(error, "font " + std::to_string(fontId) + ": the 257th glyph (code " +
                                   std::to_string(codes[256].first) +
                                   ") is refused: a text's glyph index is one byte, 256 glyphs at most");
    if (pixels < 4 || pixels > 256)
        return FontFail(error, "font " + std::to_string(fontId) + ": pixels 4 to 256");
    Library ft;
    if (FT_Init_FreeType(&ft.lib) != 0) return FontFail(error, "FreeType does not start");
    if (FT_New_Face(ft.lib, ttfPath.c_str(), 0, &ft.face) != 0)
        return FontFail(error, ttfPath + ": not a font FreeType reads");
    FT_Face face = ft.face;
    // The em size is a divisor below, and the unscaled loads need an outline face.
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0)
        return FontFail(error, ttfPath + ": not an outline font");
    if (FT_Set_Pixel_Sizes(face, 0, pixels) != 0)
        return FontFail(error, ttfPath + ": no size " + std::to_string(pixels));
    const double em = face->units_per_EM;
    // Rounds to the nearest unit: in a 2048 unit em an advance of 1139 is 569.5 and becomes 570.
    auto per1024 = [em](double units) { return static_cast<int32_t>(std::lround(units * 1024.0 / em)); };
    out->ascent = static_cast<int16_t>(per1024(face->ascender));
    // FreeType gives the descender as negative below the baseline; the record holds it as a
    // positive depth.
    out->descent = static_cast<int16_t>(per1024(-face->descender));
    // Line height beyond ascent plus descent, not below zero. Height 2355, ascender 1854 and
    // descender -434 leave 67 units, or 34 in a 2048 unit em.
    out->leading =
        static_cast<int16_t>(std::max(0, per1024(face->height - face->ascender + face->descender)));

    std::vector<GlyphImage> images(codes.size());
    out->codes.clear();
    out->advances.clear();
    for (size_t i = 0; i < codes.size(); ++i) {
        // Index 0 means the face lacks the character; it is not an error here, so the face's
        // missing-glyph shape and advance are used.
        const FT_UInt index = FT_Get_Char_Index(face, codes[i].second);
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) != 0)
            return FontFail(error,
                            ttfPath + ": glyph U+" + std::to_string(codes[i].second) + " does not load");
        out->codes.push_back(codes[i].first);
        // Must be read before the second load, which reuses the same glyph slot and would replace
        // the unscaled advance.
        out->advances.push_back(per1024(face->glyph->advance.x));
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0)
            return FontFail(error,
                            ttfPath + ": glyph U+" + std::to_string(codes[i].second) + " does not render");
        const FT_Bitmap& bm = face->glyph->bitmap;
        GlyphImage& g = images[i];
        g.width = bm.width;
        g.rows = bm.rows;
        g.left = face->glyph->bitmap_left;
        g.top = face->glyph->bitmap_top;
        g.coverage.resize(size_t{g.width} * g.rows);
        // Source rows are stepped by `pitch`, which may include padding. One-bit images hold the
        // leftmost pixel in the high bit: x = 10 is bit 5 of byte 1, widened to 0 or 255.
        for (uint32_t y = 0; y < g.rows; ++y)
            for (uint32_t x = 0; x < g.width; ++x)
                g.coverage[size_t{y} * g.width + x] =
                    bm.pixel_mode == FT_PIXEL_MODE_GRAY
                        ? bm.buffer[static_cast<ptrdiff_t>(y) * bm.pitch + x]
                        : ((bm.buffer[static_cast<ptrdiff_t>(y) * bm.pitch + x / 8] >> (7 - x % 8)) & 1) *
                              255;
    }

    return PackVmfFont(images, codes, fontId, atlasId, pixels, out, error);
}

// Draws outlines given in 1/1024 em through FreeType without a font file. `codes` and `advances`
// run parallel to `glyphs` and need an entry for each one.
bool RasteriseSwfFont(
    const std::vector<std::vector<std::vector<std::pair<VmfPoint, std::optional<VmfPoint>>>>>& glyphs,
    const std::vector<uint16_t>& codes, const std::vector<int32_t>& advances, int16_t ascent, int16_t descent,
    int16_t leading, uint16_t fontId, uint32_t atlasId, VmfFontBuild* out, std::string* error) {
    constexpr uint32_t kPixels = 32;  // per em: glyph units are 1/1024 em
    if (glyphs.size() > 256)
        return FontFail(error,
                        "the 257th glyph is refused: a text's glyph index is one byte, 256 glyphs at most");
    Library ft;
    if (FT_Init_FreeType(&ft.lib) != 0) return FontFail(error, "FreeType does not start");
    out->codes = codes;
    out->advances = advances;
    out->ascent = ascent;
    out->descent = descent;
    out->leading = leading;
    std::vector<GlyphImage> images(glyphs.size());
    std::vector<std::pair<uint16_t, uint32_t>> pairs;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        // Added before any `continue`, so glyph, code and image indices stay aligned for blank
        // glyphs. The packer reads just the first half of the pair.
        pairs.emplace_back(codes[i], codes[i]);
        std::vector<FT_Vector> points;
        std::vector<char> tags;
        std::vector<short> ends;
        auto at = [](const VmfPoint& p) {
            // 26.6 pixels, y up.
            return FT_Vector{static_cast<FT_Pos>(std::lround(p.x * kPixels * 64.0 / 1024.0)),
                             static_cast<FT_Pos>(std::lround(-p.y * kPixels * 64.0 / 1024.0))};
        };
        for (const auto& contour : glyphs[i]) {
            if (contour.size() < 2) continue;
            for (const auto& [point, control] : contour) {
                // A control point goes before the end point of its curve. On a contour's first
                // entry it bends the closing segment from the last point, as FreeType contours are
                // closed.
                if (control) {
                    points.push_back(at(*control));
                    tags.push_back(FT_CURVE_TAG_CONIC);
                }
                points.push_back(at(point));
                tags.push_back(FT_CURVE_TAG_ON);
            }
            // Checked before the index is cast to short, whose range ends at 32767.
            if (points.size() > 30000) return FontFail(error, "a glyph of more than 30000 points");
            ends.push_back(static_cast<short>(points.size() - 1));
        }
        if (points.empty()) continue;
        FT_Outline outline{};
        outline.n_points = static_cast<short>(points.size());
        outline.n_contours = static_cast<short>(ends.size());
        outline.points = points.data();
        outline.tags = tags.data();
        outline.contours = ends.data();
        // Even-odd filling turns a contour inside another into a hole whichever way either is
        // wound.
        outline.flags = FT_OUTLINE_EVEN_ODD_FILL;
        FT_BBox box;
        FT_Outline_Get_CBox(&outline, &box);
        // Widens the box to whole pixels of 64 units: xMin -10 and xMax 70 become -64 and 128, 3
        // pixels. The box also spans control points, so it can exceed the ink but not cut it.
        const FT_Pos x0 = box.xMin & ~63, y0 = box.yMin & ~63, x1 = (box.xMax + 63) & ~63,
                     y1 = (box.yMax + 63) & ~63;
        const auto w = static_cast<uint32_t>((x1 - x0) / 64), h = static_cast<uint32_t>((y1 - y0) / 64);
        if (w == 0 || h == 0) continue;
        if (w > 1024 || h > 1024) return FontFail(error, "a glyph larger than 32 em");
        // The shift is by whole pixels, so the shape keeps its position within the pixel grid and
        // the coverage does not change.
        FT_Outline_Translate(&outline, -x0, -y0);
        // FreeType draws into this buffer instead of allocating one, so it needs its full size and
        // zero coverage beforehand. The positive pitch below puts the top row first, as the packer
        // expects.
        std::vector<uint8_t> gray(size_t{w} * h, 0);
        FT_Bitmap bitmap{};
        bitmap.rows = h;
        bitmap.width = w;
        bitmap.pitch = static_cast<int>(w);
        bitmap.buffer = gray.data();
        bitmap.num_grays = 256;
        bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
        if (FT_Outline_Get_Bitmap(ft.lib, &outline, &bitmap) != 0)
            return FontFail(error, "a glyph FreeType cannot render");
        GlyphImage& g = images[i];
        g.width = w;
        g.rows = h;
        // Taken from the box before the shift, which keeps the place relative to the baseline.
        // Both values are multiples of 64, so the division is exact for negative ones too.
        g.left = static_cast<int32_t>(x0 / 64);
        g.top = static_cast<int32_t>(y1 / 64);
        g.coverage = std::move(gray);
    }
    return PackVmfFont(images, pairs, fontId, atlasId, kPixels, out, error);
}

}  // namespace zorva::tools
