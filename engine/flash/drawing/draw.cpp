// The draw walk, shapes, morphs, fills, lines and masks. Shape and morph command streams are not checked
// when the movie is read: every read here is bounded by the record's end (the next tag's offset), and a
// command that would pass it ends the character.
#include "engine/flash/drawing/draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/flash/drawing/text.h"
#include "engine/flash/format/movie_format.h"
#include "engine/flash/format/tags.h"
#include "engine/flash/player/clips.h"
#include "engine/flash/player/player.h"
#include "engine/platform/contract.h"

namespace flash {

namespace {

constexpr uint32_t kCommandEnd = 0;
// A style command has no vertices: it brings the style table used from then on and the offset of
// the command that follows it.
constexpr uint32_t kCommandStyles = 3;
// The 16-bit count of this command is a number of triangles, three vertices each. In strips and
// lines the same field counts vertices.
constexpr uint32_t kCommandTriangles = 8;
constexpr uint32_t kCommandStrip = 0x108;
constexpr uint32_t kCommandLines = 9;
// ReadFill treats both bitmap kinds alike; a style of any other kind is read as a plain colour.
constexpr uint32_t kBitmapFillRepeat = 0x40;
constexpr uint32_t kBitmapFillClipped = 0x41;
// Size of the walk's stack of masks in force at one time. DrawDisplayList drops a mask beyond it
// together with the points it registered.
constexpr int32_t kMaxMasks = 64;
// Compared with a cross product, which is edge length times distance, so the slack in distance
// shrinks as the edge grows. For an edge 100 long, a point 0.1 outside still counts as inside (100
// * 0.1 = 10).
constexpr float kEdgeTolerance = 10.0f;
// Determinants this small are taken as parallel lines, which keeps the intersection code from
// dividing by zero or nearly zero.
constexpr float kParallel = 0.0001f;
constexpr float kSliver = 0.01f;
// A command stream longer than this many commands is taken as broken (a loop of style switches).
constexpr uint32_t kMaxCommands = 1u << 20;

// Nothing in the type tells which space a point is in: Vertices::At gives character points,
// ToMovie turns them into movie points, masks are kept and clipped in movie space, and
// AddScreenVertex applies the screen scale last.
struct Pt {
    float x, y;
};

// The matrix terms pair up as sx with r1 for x and r0 with sy for y. With sx = sy = 2, r0 = 1, r1
// = 0, tx = 5, ty = 1, the point (3, 4) maps to (2*3 + 5, 1*3 + 2*4 + 1) = (11, 12).
Pt MapPoint(const Matrix& m, float x, float y) {
    return {m.sx * x + m.r1 * y + m.tx, m.r0 * x + m.sy * y + m.ty};
}

// Movie coordinates of a character point under the entry's transform (its matrix only when set).
Pt ToMovie(const Transform& t, float x, float y) {
    return (t.flags & Transform::kMatrixSet) ? MapPoint(t.matrix, x, y) : Pt{x, y};
}

// The character point of a movie point; the point itself when the matrix has no inverse.
Pt FromMovie(const Transform& t, Pt p) {
    if (!(t.flags & Transform::kMatrixSet)) return p;
    const Matrix& m = t.matrix;
    // Determinant of the 2x2 part of MapPoint. The test below also rejects infinities and NaN, so
    // a damaged matrix cannot spread them into texture coordinates.
    const float d = m.sx * m.sy - m.r0 * m.r1;
    if (d == 0.0f || !std::isfinite(d)) return p;
    const float x = p.x - m.tx, y = p.y - m.ty;
    return {(m.sy * x - m.r1 * y) / d, (m.sx * y - m.r0 * x) / d};
}

// The drawing helpers below use player.host without testing it, so callers check this first. Mask
// registration needs no host and goes on without one.
bool Drawing(const Player& player) {
    return player.host && player.config.renderMode != 2;
}

// The record's bytes: from its start to the next tag (or the movie's end).
struct Record {
    const uint8_t* base = nullptr;  // offset 4 of the record: where its own offsets count from
    const uint8_t* start = nullptr;
    const uint8_t* end = nullptr;

    bool Has(const uint8_t* p, size_t bytes) const {
        // The order of the tests matters: p <= end comes before the subtraction, since a negative
        // difference cast to size_t would look like a huge amount of room. A record whose start
        // lies past its end fails for any pointer.
        return p >= start && p <= end && size_t(end - p) >= bytes;
    }
};

Record RecordOf(const Player& player, const TagState& state) {
    Record r;
    r.start = player.movie + state.offset;
    // A next offset that does not lie ahead of this record means there is no following tag, so the
    // record runs to the end of the movie.
    const size_t last = state.next > state.offset ? state.next : player.movieSize;
    r.end = player.movie + std::min(last, player.movieSize);
    r.base = r.start + 4;
    return r;
}

void SetTexture(Player& player, uintptr_t texture) {
    // The host is asked first so that runs of fills with the same texture do not set it again.
    if (player.host->CurrentTexture() != texture) player.host->SetTexture(texture);
}

void OpenPrimitive(Player& player, uint32_t kind) {
    // In render mode 1 the same vertices are sent as lines, whatever kind was asked for.
    player.host->BeginPrimitive(player.config.renderMode == 1 ? kPrimitiveLines : kind);
}

void OpenDirect(Player& player, uint32_t kind) {
    player.host->BeginDirect(player.config.renderMode == 1 ? kPrimitiveLines : kind, false);
}

void AddScreenVertex(Player& player, Pt movie, float u, float v) {
    player.host->AddVertex(
        {movie.x * player.scaleX + player.offsetX, movie.y * player.scaleY + player.offsetY, u, v});
}

void ColourBytes(uint32_t word, uint8_t out[4]) {
    std::memcpy(out, &word, 4);  // stored red, green, blue, alpha
}

// A fill style as one draw uses it: its colour, or its bitmap with the matrix of this draw.
struct Fill {
    // Tells which of the members below count: a plain fill uses colour, a bitmap fill uses
    // bitmapRecord, texture and matrix and is coloured from white by the drawing functions.
    bool bitmap = false;
    uint8_t colour[4] = {255, 255, 255, 255};
    const uint8_t* bitmapRecord = nullptr;
    uintptr_t texture = 0;
    Matrix matrix;
};

Matrix LoadMatrix(const uint8_t* p) {
    Matrix m;
    m.sx = LoadF32(p);
    m.sy = LoadF32(p + 4);
    m.r0 = LoadF32(p + 8);
    m.r1 = LoadF32(p + 12);
    m.tx = LoadF32(p + 16);
    m.ty = LoadF32(p + 20);
    return m;
}

// The style numbered `number` (from 1) of the table at `table`; false when it cannot be used (out of the
// record, or a bitmap fill naming a slot that holds no bitmap).
bool ReadFill(const Player& player, const Record& r, const uint8_t* table, uint32_t number, bool morph,
              uint32_t ratio, Fill* fill) {
    // Style 0 means no fill; the callers skip the command when this returns false, and must not
    // use the fill then, as it may be partly written.
    if (number == 0) return false;
    const uint8_t* entry = table + 4 * size_t(number - 1);
    if (!r.Has(entry, 4)) return false;
    // Style offsets count from base, four bytes into the record: a stored 60 means byte 64.
    const uint8_t* style = r.base + LoadU32(entry);
    if (!r.Has(style, 8)) return false;
    const uint32_t kind = LoadU32(style);
    if (kind == kBitmapFillRepeat || kind == kBitmapFillClipped) {
        // Kind and character id take 8 bytes and a matrix 24, so a plain bitmap style needs 32
        // bytes and a morph, with its second matrix, 56.
        if (!r.Has(style, morph ? 56 : 32)) return false;
        // The id comes from the movie, so it may name an empty slot or a character of another
        // type; both are refused before the record is read as a bitmap.
        const TagState* bitmap = player.Character(LoadU32(style + 4));
        if (!bitmap || !bitmap->tag) return false;
        const uint32_t type = bitmap->tag->GetType();
        if (type != kTypeBitmap && type != kTypeBitmapShared) return false;
        fill->bitmap = true;
        fill->bitmapRecord = player.Record(*bitmap);
        fill->texture = bitmap->handle;
        fill->matrix = LoadMatrix(style + 8);
        if (morph) {
            // The matrix of this draw only: the stored ones stay as they are.
            const Matrix end = LoadMatrix(style + 32);
            const float t = float(ratio) * (1.0f / 65535.0f);
            // Both matrices are walked as six floats from sx on, so Matrix must keep its six
            // values side by side with sx first.
            float* a = &fill->matrix.sx;
            const float* b = &end.sx;
            for (int i = 0; i < 6; ++i)
                a[i] = a[i] * (1.0f - t) + b[i] * t;
        }
        return true;
    }
    ColourBytes(LoadU32(style + 4), fill->colour);
    if (morph) {
        // A morph's plain style holds a second colour after the first, which makes it 12 bytes
        // instead of 8.
        if (!r.Has(style, 12)) return false;
        uint8_t end[4];
        ColourBytes(LoadU32(style + 8), end);
        LerpColor(fill->colour, end, ratio);
    }
    return true;
}

// Vertices as the fills read them: s16 pairs in twips.
struct Vertices {
    const uint8_t* data = nullptr;
    uint32_t count = 0;
    Pt At(uint32_t i) const {
        return {float(LoadS16(data + 4 * size_t(i))), float(LoadS16(data + 4 * size_t(i) + 2))};
    }
};

// ---- Masks ----------------------------------------------------------------------------------------

float* MaskPoints(Player& player) {
    // The buffer is a stack of floats with maskLevel as its top. A finished mask is its triangles,
    // six floats each, followed by one float with the index where that mask starts.
    return reinterpret_cast<float*>(player.masks);
}
uint32_t MaskCapacity(const Player& player) {
    // Counted in floats, as maskLevel is. Without a buffer it is 0, so RegisterMask and the walk
    // refuse before they touch the null pointer.
    return player.masks ? player.config.maskEntries * 3 : 0;
}

void RegisterMask(Player& player, const Transform& t, const Vertices& v, uint32_t triangles) {
    float* points = MaskPoints(player);
    for (uint32_t i = 0; i < triangles; ++i) {
        // Room is checked for a whole triangle, so half a triangle is never stored. Those already
        // stored stay, and the mask clips with them if its closing link still fits.
        if (player.maskLevel + 6 > MaskCapacity(player)) {
            player.LogLimitOnce(kLimitMaskPoints,
                                "Movie masks need more than %u mask points: not all drawn\n",
                                MaskCapacity(player));
            return;
        }
        for (uint32_t k = 0; k < 3; ++k) {
            const Pt src = v.At(3 * i + k);
            const Pt p = ToMovie(t, src.x, src.y);
            points[player.maskLevel++] = p.x;
            points[player.maskLevel++] = p.y;
        }
    }
}

// The innermost mask's triangles: [first, first + 6 * count) of the mask points.
bool InnermostMask(Player& player, const float** first, uint32_t* count) {
    // With masks off or none open the answer is false and content is drawn whole. A mask without
    // triangles still answers true with a count of 0, and then nothing is drawn.
    if (player.maskLevel == 0 || player.config.masksOff) return false;
    const float* points = MaskPoints(player);
    // The top float is the link to the mask's start. Two triangles from index 0 fill 0 to 11, the
    // link 0 sits at 12 and maskLevel is 13, so the count is (13 - 0 - 1) / 6 = 2. A mask of one
    // triangle on top fills 13 to 18, with the link 13 at 19: (20 - 13 - 1) / 6 = 1.
    const float stored = points[player.maskLevel - 1];
    const uint32_t start = stored >= 0.0f && stored < float(player.maskLevel) ? uint32_t(stored) : 0;
    *first = points + start;
    *count = (player.maskLevel - start - 1) / 6;
    return true;
}

// Twice the signed area of a, b, p: the sign tells the side of line a-b on which p lies, and the
// size grows with the distance from it.
float Cross(Pt a, Pt b, Pt p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

bool Inside(float cross, float sign) {
    // The sign is that of the mask triangle's own winding, so the test works for masks wound
    // either way.
    return cross * sign >= 0.0f || std::fabs(cross) <= kEdgeTolerance;
}

// Where segment p-q meets the line a-b; false when they are parallel.
bool Intersect(Pt p, Pt q, Pt a, Pt b, Pt* out) {
    const float dx = q.x - p.x, dy = q.y - p.y;
    const float ex = b.x - a.x, ey = b.y - a.y;
    const float det = dx * ey - dy * ex;
    if (std::fabs(det) <= kParallel) return false;
    // The position along p-q, not limited to 0..1. For p = (0, 0), q = (10, 0), a = (4, -5), b =
    // (4, 5), det is 100 and t = (4 * 10) / 100 = 0.4, which gives (4, 0).
    const float t = ((a.x - p.x) * ey - (a.y - p.y) * ex) / det;
    *out = {p.x + t * dx, p.y + t * dy};
    return true;
}

// Cutting a triangle by three straight edges normally leaves six corners at most. The tests of k
// against this size keep the arrays in bounds whatever the input.
constexpr int kMaxPolygon = 12;

// The content triangle clipped by the mask triangle's three edges: a convex polygon of `*count` points.
void ClipTriangle(const Pt tri[3], const float* mask, Pt* polygon, int* count) {
    const Pt m[3] = {{mask[0], mask[1]}, {mask[2], mask[3]}, {mask[4], mask[5]}};
    // Winding of the mask triangle: (0,0), (10,0), (0,10) gives a cross product of 100 and so 1;
    // with the last two corners swapped it gives -100 and so -1.
    const float sign = Cross(m[0], m[1], m[2]) < 0.0f ? -1.0f : 1.0f;
    Pt in[kMaxPolygon];
    int n = 3;
    std::copy(tri, tri + 3, in);
    // Sutherland-Hodgman clipping: each pass cuts the polygon by one mask edge and its output is
    // the input of the next pass. An empty polygon ends the loop early.
    for (int e = 0; e < 3 && n > 0; ++e) {
        const Pt a = m[e], b = m[(e + 1) % 3];
        Pt out[kMaxPolygon];
        int k = 0;
        for (int i = 0; i < n; ++i) {
            const Pt s = in[(i + n - 1) % n], p = in[i];
            const bool sIn = Inside(Cross(a, b, s), sign), pIn = Inside(Cross(a, b, p), sign);
            Pt x;
            if (pIn) {
                // On the way in, the crossing is added before the point itself, which keeps the
                // corners in order round the polygon; the fan built from them depends on that.
                if (!sIn && k < kMaxPolygon && Intersect(s, p, a, b, &x)) out[k++] = x;
                if (k < kMaxPolygon) out[k++] = p;
            } else if (sIn && k < kMaxPolygon && Intersect(s, p, a, b, &x)) {
                out[k++] = x;
            }
        }
        n = k;
        std::copy(out, out + k, in);
    }
    std::copy(in, in + n, polygon);
    *count = n;
}

// One axis reaching kSliver is enough, so a long thin piece is kept and one with two corners
// nearly on the same spot is dropped.
bool SideLongEnough(Pt a, Pt b) {
    return std::fabs(a.x - b.x) >= kSliver || std::fabs(a.y - b.y) >= kSliver;
}

void PointBox(const Pt* p, int n, float box[4]) {
    box[0] = box[1] = p[0].x;
    box[2] = box[3] = p[0].y;
    for (int i = 1; i < n; ++i) {
        box[0] = std::min(box[0], p[i].x);
        box[1] = std::max(box[1], p[i].x);
        box[2] = std::min(box[2], p[i].y);
        box[3] = std::max(box[3], p[i].y);
    }
}

bool Overlap(const float a[4], const float b[4]) {
    // Boxes that only touch count as overlapping; the exact clipping then decides.
    return a[0] <= b[1] && b[0] <= a[1] && a[2] <= b[3] && b[2] <= a[3];
}

// Clips a triangle by each mask triangle whose box meets its own and hands every piece of the fans that
// is not a sliver to `piece` (a, b, c); a false answer ends that mask triangle's fan.
template <typename PieceFn>
void ClipToMaskTriangles(const Pt tri[3], const float* mask, uint32_t maskTriangles, PieceFn&& piece) {
    float triBox[4];
    PointBox(tri, 3, triBox);
    for (uint32_t m = 0; m < maskTriangles; ++m) {
        const float* mt = mask + 6 * size_t(m);
        const Pt mp[3] = {{mt[0], mt[1]}, {mt[2], mt[3]}, {mt[4], mt[5]}};
        float maskBox[4];
        PointBox(mp, 3, maskBox);
        // A cheap rejection before the clipping, which would otherwise run for each pair of
        // content and mask triangles.
        if (!Overlap(triBox, maskBox)) continue;
        Pt polygon[kMaxPolygon];
        int n = 0;
        ClipTriangle(tri, mt, polygon, &n);
        // The polygon is cut into a fan round its first corner: five corners give (0,1,2), (0,2,3)
        // and (0,3,4). Fewer than three give nothing.
        for (int f = 1; f + 1 < n; ++f) {
            const Pt a = polygon[0], b = polygon[f], c = polygon[f + 1];
            if (!SideLongEnough(a, b) || !SideLongEnough(b, c) || !SideLongEnough(c, a)) continue;
            if (!piece(a, b, c)) break;
        }
    }
}

// The vertex of a masked fill: texture coordinates from its character point, position on the screen.
void AddFillVertex(Player& player, const Transform& t, const Fill& fill, Pt movie) {
    float u = 0.0f, v = 0.0f;
    if (fill.bitmap) {
        // Clipping makes corners that the character never had, so texture coordinates are worked
        // out from the movie point by undoing the transform.
        const Pt c = FromMovie(t, movie);
        BitmapUV(fill.matrix, fill.bitmapRecord, c.x, c.y, &u, &v);
    }
    AddScreenVertex(player, movie, u, v);
}

// Triangles taken three vertices at a time (a strip's too), each clipped against the innermost mask; all
// kept pieces make one triangle list.
void DrawMaskedTriangles(Player& player, const Transform& t, const Fill& fill, const uint8_t colour[4],
                         const Vertices& v, const float* mask, uint32_t maskTriangles, bool strip) {
    if (maskTriangles == 0) return;  // an empty mask shows nothing
    OpenDirect(player, kPrimitiveTriangles);
    player.host->SetColor(colour);
    const uint32_t triangles = strip ? (v.count >= 3 ? v.count - 2 : 0) : v.count / 3;
    float* output = reinterpret_cast<float*>(player.clipOutput);
    const uint32_t outputCapacity = player.clipOutput ? player.config.clipOutputPoints / 3 : 0;  // triangles
    for (uint32_t i = 0; i < triangles; ++i) {
        Pt tri[3];
        for (uint32_t k = 0; k < 3; ++k) {
            // A strip's triangle i uses vertices i, i + 1 and i + 2. Their winding alternates,
            // which does no harm here because ClipTriangle takes its orientation from the mask.
            const Pt c = v.At(strip ? i + k : 3 * i + k);
            tri[k] = ToMovie(t, c.x, c.y);
        }
        // Starts again for each content triangle, so the output limit applies to the pieces of one
        // triangle and not to the whole fill.
        uint32_t made = 0;
        ClipToMaskTriangles(tri, mask, maskTriangles, [&](Pt a, Pt b, Pt c) {
            // Returning false ends the fan of the current mask triangle; later mask triangles come
            // back here and are refused in the same way.
            if (made >= outputCapacity) {
                player.LogLimitOnce(
                    kLimitClipOutput,
                    "Movie mask clipping needs more than %u output triangles: not all drawn\n",
                    outputCapacity);
                return false;
            }
            float* o = output + 6 * size_t(made++);
            const float values[6] = {a.x, a.y, b.x, b.y, c.x, c.y};
            std::copy(values, values + 6, o);
            return true;
        });
        // The pieces are sent before the next content triangle reuses the buffer.
        for (uint32_t k = 0; k < made; ++k)
            for (int corner = 0; corner < 3; ++corner)
                AddFillVertex(player, t, fill, {output[6 * k + 2 * corner], output[6 * k + 2 * corner + 1]});
    }
    player.host->Flush();
}

// Whether a point lies inside a mask triangle (edges with the same tolerance as the clipping).
bool InsideTriangle(const float* mt, Pt p) {
    const Pt m[3] = {{mt[0], mt[1]}, {mt[2], mt[3]}, {mt[4], mt[5]}};
    const float sign = Cross(m[0], m[1], m[2]) < 0.0f ? -1.0f : 1.0f;
    // The three edges are tested with the winding sign, as in ClipTriangle, so lines and fills
    // agree on what lies inside a mask.
    for (int e = 0; e < 3; ++e)
        if (!Inside(Cross(m[e], m[(e + 1) % 3], p), sign)) return false;
    return true;
}

// Where segment p-q crosses segment a-b (parameters in 0..1 on both).
bool SegmentsCross(Pt p, Pt q, Pt a, Pt b, Pt* out) {
    const float dx = q.x - p.x, dy = q.y - p.y, ex = b.x - a.x, ey = b.y - a.y;
    const float det = dx * ey - dy * ex;
    if (std::fabs(det) <= kParallel) return false;
    const float t = ((a.x - p.x) * ey - (a.y - p.y) * ex) / det;
    // The position along a-b, as t is along p-q. With the segments (0,0)-(10,0) and (4,-5)-(4,5),
    // t is 0.4 and s is 0.5, so they cross at (4, 0).
    const float s = ((a.x - p.x) * dy - (a.y - p.y) * dx) / det;
    if (t < 0.0f || t > 1.0f || s < 0.0f || s > 1.0f) return false;
    *out = {p.x + t * dx, p.y + t * dy};
    return true;
}

// Opens and flushes a primitive of its own, since the pieces of a clipped line need not join up.
void DrawPiece(Player& player, const uint8_t colour[4], Pt a, Pt b) {
    player.host->BeginDirect(kPrimitiveLines, false);
    player.host->SetColor(colour);
    AddScreenVertex(player, a, 0.0f, 0.0f);
    AddScreenVertex(player, b, 0.0f, 0.0f);
    player.host->Flush();
}

// ---- Fills and lines ------------------------------------------------------------------------------

void SetFillTexture(Player& player, const Fill& fill) {
    // Plain fills are drawn with the white texture, so both kinds take the same path and the
    // vertex colour alone gives the shade.
    SetTexture(player, fill.bitmap ? player.host->MapTexture(fill.texture) : player.host->WhiteTexture());
}

void DrawFill(Player& player, const Transform& t, const Vertices& v, const Fill& fill, bool strip,
              bool noClip) {
    uint8_t colour[4];
    std::memcpy(colour, fill.colour, 4);
    // A bitmap starts from white so that its own colours show unchanged until a colour transform
    // tints them.
    if (fill.bitmap) std::fill(colour, colour + 4, uint8_t{255});
    if (t.flags & Transform::kColorSet) ApplyColorTransform(t.color, colour);
    // Must come before the mask branch, because DrawMaskedTriangles sets the colour but not the
    // texture.
    SetFillTexture(player, fill);
    const float* mask = nullptr;
    uint32_t maskTriangles = 0;
    if (!noClip && InnermostMask(player, &mask, &maskTriangles)) {
        DrawMaskedTriangles(player, t, fill, colour, v, mask, maskTriangles, strip);
        return;
    }
    OpenPrimitive(player, strip ? kPrimitiveStrip : kPrimitiveTriangles);
    player.host->SetColor(colour);
    for (uint32_t i = 0; i < v.count; ++i) {
        const Pt c = v.At(i);
        float u = 0.0f, w = 0.0f;
        if (fill.bitmap) BitmapUV(fill.matrix, fill.bitmapRecord, c.x, c.y, &u, &w);
        AddScreenVertex(player, ToMovie(t, c.x, c.y), u, w);
    }
    player.host->Flush();
}

// The simple rendering of a fill: masks draw like any shape and clip nothing.
void DrawSimpleFill(Player& player, const Transform& t, const Vertices& v, const Fill& fill, bool strip) {
    uint8_t colour[4];
    std::memcpy(colour, fill.colour, 4);
    const bool colourSet = t.flags & Transform::kColorSet;
    // Without a colour transform a bitmap is drawn here with 127 in all four bytes, where DrawFill
    // uses 255.
    if (fill.bitmap) std::fill(colour, colour + 4, uint8_t{uint8_t(colourSet ? 255 : 127)});
    if (colourSet) ApplyColorTransform(t.color, colour);
    SetFillTexture(player, fill);
    OpenPrimitive(player, strip ? kPrimitiveStrip : kPrimitiveTriangles);
    player.host->SetColor(colour);
    const Matrix& m = t.matrix;
    // Without rotation or skew the short form below gives the same point as MapPoint with fewer
    // multiplications.
    const bool axisAligned = m.r0 == 0.0f && m.r1 == 0.0f;
    for (uint32_t i = 0; i < v.count; ++i) {
        const Pt c = v.At(i);
        const Pt p = axisAligned ? Pt{m.sx * c.x + m.tx, m.sy * c.y + m.ty} : MapPoint(m, c.x, c.y);
        float u = 0.0f, w = 0.0f;
        if (fill.bitmap) {
            const Matrix& f = fill.matrix;
            // The short form for an unrotated bitmap matrix. With a width of 64 and sx = 20 the
            // bitmap spans 1280 units, so a point 320 from tx gives 0.25. Unlike BitmapUV it does
            // not clamp, so points outside the bitmap get coordinates beyond its rectangle.
            if (f.r0 == 0.0f && f.r1 == 0.0f) {
                const uint8_t* b = fill.bitmapRecord;
                const float width = float(LoadU32(b + layout::kBitmapWidth)) * f.sx;
                const float height = float(LoadU32(b + layout::kBitmapHeight)) * f.sy;
                const float left = LoadF32(b + 20), top = LoadF32(b + 24), right = LoadF32(b + 28),
                            bottom = LoadF32(b + 32);
                const float uu = width != 0.0f ? (c.x - f.tx) / width : 0.0f;
                const float vv = height != 0.0f ? (c.y - f.ty) / height : 0.0f;
                u = left + (right - left) * uu;
                w = top + (bottom - top) * vv;
            } else {
                BitmapUV(f, fill.bitmapRecord, c.x, c.y, &u, &w);
            }
        }
        AddScreenVertex(player, p, u, w);
    }
    player.host->Flush();
}

void DrawLines(Player& player, const Transform& t, const Vertices& v, const uint8_t lineColour[4],
               bool simple) {
    // One vertex makes no segment, and v.count may be 0 or 1 because it comes straight from the
    // movie.
    if (v.count < 2) return;
    uint8_t colour[4];
    std::memcpy(colour, lineColour, 4);
    if (t.flags & Transform::kColorSet) ApplyColorTransform(t.color, colour);
    SetTexture(player, player.host->WhiteTexture());
    const float* mask = nullptr;
    uint32_t maskTriangles = 0;
    if (!simple && InnermostMask(player, &mask, &maskTriangles)) {
        // The vertices are a connected line: four of them give the segments 0-1, 1-2 and 2-3, each
        // cut against the mask triangles one by one.
        for (uint32_t i = 0; i + 1 < v.count; ++i) {
            const Pt c0 = v.At(i), c1 = v.At(i + 1);
            const Pt p = ToMovie(t, c0.x, c0.y), q = ToMovie(t, c1.x, c1.y);
            for (uint32_t m = 0; m < maskTriangles; ++m) {
                const float* mt = mask + 6 * size_t(m);
                const Pt mp[3] = {{mt[0], mt[1]}, {mt[2], mt[3]}, {mt[4], mt[5]}};
                Pt hits[3];
                int h = 0;
                for (int e = 0; e < 3; ++e)
                    if (SegmentsCross(p, q, mp[e], mp[(e + 1) % 3], &hits[h])) ++h;
                // Two crossings mean the segment passes through, and the part between them is
                // drawn. With one, an end lies inside and the part from the crossing to that end
                // is drawn. With none, the segment is wholly inside or outside, and testing p
                // settles which.
                if (h >= 2)
                    DrawPiece(player, colour, hits[0], hits[1]);
                else if (h == 1)
                    DrawPiece(player, colour, hits[0], InsideTriangle(mt, q) ? q : p);
                else if (InsideTriangle(mt, p))
                    DrawPiece(player, colour, p, q);
            }
        }
        return;
    }
    OpenPrimitive(player, kPrimitiveLines);
    player.host->SetColor(colour);
    for (uint32_t i = 0; i < v.count; ++i) {
        const Pt c = v.At(i);
        AddScreenVertex(player, simple ? MapPoint(t.matrix, c.x, c.y) : ToMovie(t, c.x, c.y), 0.0f, 0.0f);
    }
    player.host->Flush();
}

// ---- Shapes and morphs ----------------------------------------------------------------------------

struct CommandHeader {
    uint32_t code, count, style;
};
enum class CommandStep { kStop, kStyles, kDraw };

// Reads the header of the command at `cmd` of a shape's or morph's command stream. A style command moves
// `cmd` on to its successor and makes its table the current one; the end of the stream, a command that
// cannot be read and a style command that does not lead forward (a loop would never end) stop the walk.
CommandStep ReadCommandHeader(const Record& r, const uint8_t*& cmd, const uint8_t*& table, CommandHeader* h) {
    // The caller must have checked that four bytes can be read at cmd. On kStyles and kStop the
    // count and style are not filled in, so they may be used only after kDraw.
    h->code = LoadU32(cmd);
    if (h->code == kCommandEnd) return CommandStep::kStop;
    if (h->code == kCommandStyles) {
        if (!r.Has(cmd, 8)) return CommandStep::kStop;
        const uint8_t* next = r.base + LoadU32(cmd + 4);
        if (next <= cmd) return CommandStep::kStop;
        table = cmd + 8;
        // The new position is not checked here; the callers' loops test it with Has before reading
        // the next command.
        cmd = next;
        return CommandStep::kStyles;
    }
    if (!r.Has(cmd, 8)) return CommandStep::kStop;
    h->count = LoadU16(cmd + 4);
    h->style = LoadU16(cmd + 6);
    return CommandStep::kDraw;
}

void DrawShape(Player& player, const TagState& state, const Transform& t, bool mask) {
    const Record r = RecordOf(player, state);
    // 36 bytes cover the header fields read here and the first entry of the style table at byte
    // 32.
    if (!r.Has(r.start, 36)) return;
    const uint8_t* table = r.start + 32;
    const uint8_t* cmd = r.base + LoadU32(r.start + 28);
    const bool simple = player.config.simpleRendering != 0;
    for (uint32_t guard = 0; guard < kMaxCommands && r.Has(cmd, 4); ++guard) {
        CommandHeader h;
        const CommandStep step = ReadCommandHeader(r, cmd, table, &h);
        if (step == CommandStep::kStop) return;
        if (step == CommandStep::kStyles) continue;
        const uint32_t code = h.code, count = h.count, style = h.style;
        if (code == kCommandTriangles || code == kCommandStrip) {
            const uint32_t vertices = code == kCommandTriangles ? 3 * count : count;
            const Vertices v{cmd + 8, vertices};
            if (!r.Has(v.data, 4 * size_t(vertices))) return;
            // Moved on before anything is drawn, so each continue below goes to the next command
            // instead of repeating this one. Five triangles are 15 vertices or 60 bytes, so the
            // next command starts 68 bytes after this one.
            cmd = v.data + 4 * size_t(vertices);
            Fill fill;
            const bool strip = code == kCommandStrip;
            // Triangle lists of a mask become its area and show nothing. Its strips fall through
            // and are drawn without clipping: while a mask is being registered, the top of the
            // mask points is a coordinate and not a link, so InnermostMask must not be asked.
            if (!simple && mask && !strip) {
                RegisterMask(player, t, v, count);
                continue;
            }
            if (!ReadFill(player, r, table, style, false, 0, &fill)) continue;
            // Tested after the mask branch, so that masks are registered even when nothing is
            // drawn.
            if (!Drawing(player)) continue;
            if (simple)
                DrawSimpleFill(player, t, v, fill, strip);
            else
                DrawFill(player, t, v, fill, strip, strip && mask);
        } else if (code == kCommandLines) {
            // A line command has its colour between the header and the vertices, which puts the
            // first vertex at byte 12.
            if (!r.Has(cmd, 12)) return;
            const Vertices v{cmd + 12, count};
            if (!r.Has(v.data, 4 * size_t(count))) return;
            uint8_t colour[4];
            ColourBytes(LoadU32(cmd + 8), colour);
            cmd = v.data + 4 * size_t(count);
            if (mask && !simple) continue;  // masks have no lines
            if (Drawing(player)) DrawLines(player, t, v, colour, simple);
        } else {
            return;  // an unknown command: nothing after it can be read
        }
    }
}

void DrawMorph(Player& player, const TagState& state, const Transform& t, uint32_t ratio, bool mask) {
    const Record r = RecordOf(player, state);
    if (!r.Has(r.start, 20)) return;
    const uint8_t* table = r.start + 16;
    const uint8_t* cmd = r.base + LoadU32(r.start + 12);
    uint8_t* buffer = player.morphVertices;
    // Without a buffer the capacity is 0, so commands with vertices are skipped before blend could
    // write to it.
    const uint32_t capacity = buffer ? player.config.morphVertices : 0;
    const int64_t rr = ratio;
    auto blend = [&](const uint8_t* src, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* p = src + 8 * size_t(i);
            // Fixed-point blend with weights that add up to 65536. From 0 to 100 at ratio 32768 it
            // gives (100 * 32768) >> 16 = 50.
            const int16_t x = int16_t((LoadS16(p) * (65536 - rr) + LoadS16(p + 4) * rr) >> 16);
            const int16_t y = int16_t((LoadS16(p + 2) * (65536 - rr) + LoadS16(p + 6) * rr) >> 16);
            std::memcpy(buffer + 4 * size_t(i), &x, 2);
            std::memcpy(buffer + 4 * size_t(i) + 2, &y, 2);
        }
    };
    for (uint32_t guard = 0; guard < kMaxCommands && r.Has(cmd, 4); ++guard) {
        CommandHeader h;
        const CommandStep step = ReadCommandHeader(r, cmd, table, &h);
        if (step == CommandStep::kStop) return;
        if (step == CommandStep::kStyles) continue;
        const uint32_t code = h.code, count = h.count, style = h.style;
        uint32_t vertices = 0;
        const uint8_t* data = nullptr;
        if (code == kCommandTriangles || code == kCommandStrip) {
            vertices = code == kCommandTriangles ? 3 * count : count;
            data = cmd + 8;
        } else if (code == kCommandLines) {
            vertices = count;
            data = cmd + 16;
            // Lines in a morph carry a start and an end colour, so their header takes 16 bytes.
            // Morph vertices take 8: the start x and y, then the end x and y.
            if (!r.Has(cmd, 16)) return;
        } else {
            return;
        }
        if (!r.Has(data, 8 * size_t(vertices))) return;
        // Kept because cmd moves on in the next statement, while the line colours are still to be
        // read from this command.
        const uint8_t* command = cmd;
        cmd = data + 8 * size_t(vertices);
        // A command too large for the buffer is left out whole, and the walk goes on with the next
        // one.
        if (vertices > capacity) {
            player.LogLimitOnce(kLimitMorph, "Movie morph needs more than %u vertices: not all drawn\n",
                                capacity);
            continue;
        }
        blend(data, vertices);
        const Vertices v{buffer, vertices};
        if (code == kCommandLines) {
            if (mask || !Drawing(player)) continue;
            uint8_t colour[4], end[4];
            ColourBytes(LoadU32(command + 8), colour);
            ColourBytes(LoadU32(command + 12), end);
            LerpColor(colour, end, ratio);
            DrawLines(player, t, v, colour, false);
            continue;
        }
        const bool strip = code == kCommandStrip;
        if (mask) {
            if (!strip) RegisterMask(player, t, v, count);
            continue;
        }
        Fill fill;
        if (!ReadFill(player, r, table, style, true, ratio, &fill) || !Drawing(player)) continue;
        DrawFill(player, t, v, fill, strip, false);
    }
}

}  // namespace

// Walks the same commands as DrawMorph and grows the box by each blended, transformed vertex. It
// blends in floats straight from the record, so the size of the morph buffer does not limit it.
// Line vertices count as points, without any thickness.
void TagMorph::AccumulateBounds(const Player& player, const TagState& state, const Matrix& m, uint32_t ratio,
                                float box[4]) {
    const Record r = RecordOf(player, state);
    if (!r.Has(r.start, 20)) return;
    const uint8_t* table = r.start + 16;
    const uint8_t* cmd = r.base + LoadU32(r.start + 12);
    const float t = float(ratio) * (1.0f / 65535.0f);
    for (uint32_t guard = 0; guard < kMaxCommands && r.Has(cmd, 4); ++guard) {
        CommandHeader h;
        const CommandStep step = ReadCommandHeader(r, cmd, table, &h);
        if (step == CommandStep::kStop) return;
        if (step == CommandStep::kStyles) continue;
        uint32_t vertices = 0;
        const uint8_t* data = nullptr;
        if (h.code == kCommandTriangles || h.code == kCommandStrip) {
            vertices = h.code == kCommandTriangles ? 3 * h.count : h.count;
            data = cmd + 8;
        } else if (h.code == kCommandLines) {
            if (!r.Has(cmd, 16)) return;
            vertices = h.count;
            data = cmd + 16;
        } else {
            return;
        }
        if (!r.Has(data, 8 * size_t(vertices))) return;
        cmd = data + 8 * size_t(vertices);
        for (uint32_t i = 0; i < vertices; ++i) {
            const uint8_t* p = data + 8 * size_t(i);
            const float x = float(LoadS16(p)) * (1.0f - t) + float(LoadS16(p + 4)) * t;
            const float y = float(LoadS16(p + 2)) * (1.0f - t) + float(LoadS16(p + 6)) * t;
            GrowBounds(box, m.sx * x + m.r1 * y + m.tx, m.r0 * x + m.sy * y + m.ty);
        }
    }
}

namespace {

// ---- The walk -------------------------------------------------------------------------------------

struct MaskEntry {
    // One open mask of the walk: the deepest depth it covers, and the value of maskLevel just
    // after its link, which makes it the innermost mask again when one above it closes.
    uint32_t clipDepth;
    uint32_t level;
};

struct Level {
    // What the walk needs to go back to the parent clip. The pointers lead into live display
    // lists, so those must not change during the walk.
    Sprite* clip;
    DisplayEntry* next;  // the entry after the clip's own (in the parent's list)
    const char* name;
    bool secondary;
};

bool EmptyBox(const float box[4]) {
    // A clip's bounds start as 0, -1, 0, -1, which counts as empty here.
    return box[0] > box[1];
}

}  // namespace

void BitmapUV(const Matrix& m, const uint8_t* bitmap, float x, float y, float* u, float* v) {
    const float width = float(LoadU32(bitmap + layout::kBitmapWidth));
    const float height = float(LoadU32(bitmap + layout::kBitmapHeight));
    const float left = LoadF32(bitmap + 20), top = LoadF32(bitmap + 24), right = LoadF32(bitmap + 28),
                bottom = LoadF32(bitmap + 32);
    const float d = m.sx * m.sy - m.r0 * m.r1;
    float uu = 0.0f, vv = 0.0f;
    // A matrix without an inverse or a bitmap without size leaves both at 0, the left top corner
    // of the bitmap's rectangle. Otherwise the matrix is undone: with sx = sy = 20, no offset and
    // a width of 64, x = 640 gives 20 * 640 / 400 / 64 = 0.5.
    if (d != 0.0f && width != 0.0f && height != 0.0f) {
        uu = (m.sy * (x - m.tx) - m.r1 * (y - m.ty)) / d / width;
        vv = (m.sx * (y - m.ty) - m.r0 * (x - m.tx)) / d / height;
    }
    // NaN fails both comparisons and ends at 0.
    uu = uu > 0.0f ? std::min(uu, 1.0f) : 0.0f;
    vv = vv > 0.0f ? std::min(vv, 1.0f) : 0.0f;
    *u = left + (right - left) * uu;
    *v = top + (bottom - top) * vv;
}

bool MaskActive(const Player& player) {
    return player.maskLevel != 0 && !player.config.masksOff;
}

void ClipToMask(Player& player, const float triangle[6], TrianglePieceFn emit, void* user) {
    const float* mask = nullptr;
    uint32_t maskTriangles = 0;
    // With no mask in force the triangle goes out whole, in one call. Under a mask emit may be
    // called many times, or not at all when nothing is left.
    if (!InnermostMask(player, &mask, &maskTriangles)) {
        emit(user, triangle);
        return;
    }
    const Pt tri[3] = {{triangle[0], triangle[1]}, {triangle[2], triangle[3]}, {triangle[4], triangle[5]}};
    ClipToMaskTriangles(tri, mask, maskTriangles, [&](Pt a, Pt b, Pt c) {
        const float piece[6] = {a.x, a.y, b.x, b.y, c.x, c.y};
        emit(user, piece);
        return true;
    });
}

void DrawCharacter(Player& player, const TagState& character, const Transform& transform, uint32_t ratio,
                   bool mask, bool caret) {
    if (!character.tag) return;
    switch (character.tag->GetType()) {
        case kTypeShape:
            DrawShape(player, character, transform, mask);
            break;
        case kTypeMorph:
            DrawMorph(player, character, transform, ratio, mask);
            break;
        case kTypeText:
            if (!mask && Drawing(player)) DrawText(player, character, transform);
            break;
        case kTypeEdit:
            if (mask || !Drawing(player)) break;
            // Text and edit fields add nothing to a mask; as mask characters they are skipped
            // altogether.
            if (character.editState && character.second)
                DrawSimpleEditText(player, character, transform);
            else
                DrawEditText(player, character, transform, caret);
            break;
        default:
            break;  // buttons draw nothing
    }
}

// Walks the nested display lists with a stack of its own instead of recursion. Entries are drawn
// in list order, masks open and close as the depths pass, and currentClip follows the clip being
// walked and is put back at the end.
void DrawDisplayList(Player& player, Sprite& root) {
    ZORVA_ASSERT_MAIN_THREAD();
    Sprite* const savedClip = player.currentClip;
    const bool drawing = Drawing(player);
    const float frameWidth = StageWholePixels(player.header.stageWidth);
    const float frameHeight = StageWholePixels(player.header.stageHeight);
    MaskEntry masks[kMaxMasks];
    int32_t maskCount = 0;
    player.maskLevel = 0;
    Level stack[kMaxClipNesting + 1];
    int32_t depth = 0;
    int32_t group = 1;
    Sprite* clip = &root;
    player.currentClip = clip;
    DisplayEntry* e = clip->displayList.first;
    float* points = MaskPoints(player);
    while (true) {
        if (!e) {
            if (depth == 0) break;
            // The end of a list returns to the parent, at the entry after the clip's own. The
            // group goes down before the end call, so begin and end of a clip get the same number.
            const Level& up = stack[--depth];
            --group;
            if (up.secondary && drawing) player.host->UseSecondaryList(false);
            if (player.host) player.host->OnEndDrawClip(up.name, group);
            clip = up.clip;
            player.currentClip = clip;
            e = up.next;
            continue;
        }
        DisplayEntry& entry = *e;
        // Moved on at once, so each continue below goes to the next entry.
        e = entry.next;
        // A mask covers entries up to and including its clip depth: one with clip depth 5 still
        // clips an entry at depth 5 and closes at depth 6.
        if (maskCount > 0 && masks[maskCount - 1].clipDepth < entry.depth) {
            --maskCount;
            player.maskLevel = maskCount > 0 ? masks[maskCount - 1].level : 0;
        }
        if (entry.instance) {
            if (entry.instance->IsButton()) continue;
            auto* child = static_cast<Sprite*>(entry.instance);
            // Skipping a hidden clip, or below one wholly off the stage, leaves out everything
            // nested in it.
            if (!(child->flags & kClipVisible)) continue;
            const float* b = child->bounds;
            // A clip with nothing to draw has only its position for a box: never culled.
            const bool sized = !EmptyBox(b) && (b[0] < b[1] || b[2] < b[3]);
            // Touching the edge of the stage is not enough to be left out; the box must lie
            // strictly outside on one side.
            if (sized && (b[1] < 0.0f || b[3] < 0.0f || b[0] > frameWidth || b[2] > frameHeight)) continue;
            if (depth >= kMaxClipNesting) {
                player.LogLimitOnce(kLimitDrawNesting, "Movie clips nest deeper than %d: not drawn\n",
                                    kMaxClipNesting);
                continue;
            }
            // The cast matters where char is signed: the byte 0xB5 would be negative there and
            // never equal the constant.
            const bool secondary = static_cast<uint8_t>(entry.name[0]) == 0xB5;
            if (drawing) {
                player.host->OnBeginDrawClip(entry.name, group);
                if (secondary) player.host->UseSecondaryList(true);
            }
            stack[depth++] = {clip, e, entry.name, secondary};
            ++group;
            clip = child;
            player.currentClip = clip;
            e = clip->displayList.first;
            continue;
        }
        if (!entry.character) continue;
        const bool mask = (entry.placeFlags & kPlaceClipDepth) && entry.clipDepth != 0;
        const uint32_t ratio = (entry.placeFlags & kPlaceRatio) ? entry.ratio : 0;
        // Marks where this character's mask points begin. It becomes the link of the new mask, or
        // the level to return to if the mask is refused.
        const uint32_t before = player.maskLevel;
        const bool caret = &entry == player.edits.Focused() && player.edits.CaretVisible();
        DrawCharacter(player, *entry.character, entry.world, ratio, mask, caret);
        if (!mask || player.config.simpleRendering) continue;
        // One more float is needed for the link, even when all the triangles fitted.
        if (maskCount >= kMaxMasks || player.maskLevel + 1 > MaskCapacity(player)) {
            if (maskCount >= kMaxMasks)
                player.LogLimitOnce(kLimitMasks,
                                    "Movie has more than %d masks at once: the others clip nothing\n",
                                    kMaxMasks);
            else
                player.LogLimitOnce(kLimitMaskPoints,
                                    "Movie masks need more than %u mask points: not all drawn\n",
                                    MaskCapacity(player));
            // Drops the points of the refused mask, so the link of the outer mask, if there is
            // one, is on top again and goes on clipping.
            player.maskLevel = before;
            continue;
        }
        // Closes the mask: the link goes after its triangles, and only then can InnermostMask find
        // them. Masks are not intersected, so an inner mask alone clips until it closes.
        points[player.maskLevel] = float(before);
        ++player.maskLevel;
        masks[maskCount++] = {entry.clipDepth, player.maskLevel};
    }
    player.maskLevel = 0;
    player.currentClip = savedClip;
}

}  // namespace flash
