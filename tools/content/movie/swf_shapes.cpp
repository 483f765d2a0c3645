// The SWF converter's shapes: fill and line styles, edges flattened into outlines, and the gradients
// baked into textures once the file is read.
#include "tools/content/movie/swf_converter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "engine/flash/format/movie_format.h"

namespace zorva::tools::swf {

// Packs red into the lowest byte and alpha into the highest, so the bytes 12 34 56 (hex) without
// alpha become 0xFF563412. The separate declarations keep the reads in file order.
uint32_t SwfConverter::Rgb(Bytes& t, bool alpha) {
    const uint32_t r = t.U8(), g = t.U8(), b = t.U8();
    const uint32_t a = alpha ? t.U8() : 255;
    return r | g << 8 | b << 16 | a << 24;
}

// Gives the matrix as two scales, two skews and the translation. Parts the file left out become 1
// for a scale and 0 for a skew.
std::array<float, 6> SwfConverter::FillMatrix(const SwfMatrix& m) {
    return {m.scale ? m.scale->first : 1.0f,
            m.scale ? m.scale->second : 1.0f,
            m.rotateSkew ? m.rotateSkew->first : 0.0f,
            m.rotateSkew ? m.rotateSkew->second : 0.0f,
            m.translate.first,
            m.translate.second};
}

// Appends to the styles rather than replacing them, so that a shape's later tables continue the
// numbering of the first. Colours carry alpha in tag 32 alone.
bool SwfConverter::FillStyles(Bytes& t, uint32_t code, std::vector<Style>* styles, const std::string& where) {
    uint32_t count = t.U8();
    // A count byte of 255 announces a 16-bit count, except in tag 2, where it simply means 255
    // styles.
    if (count == 0xFF && code != 2) count = t.U16();
    for (uint32_t i = 0; i < count && t.ok; ++i) {
        Style st;
        const uint8_t type = t.U8();
        if (type == 0x00) {
            st.colour = Rgb(t, code == 32);
        } else if (type == 0x10 || type == 0x12) {
            SwfMatrix m;
            if (!ReadMatrix(t, &m)) return Bad(where + ": a gradient matrix cut short");
            const uint8_t spec = t.U8();
            if (!t.ok) return Bad(where + ": a gradient cut short");
            // The upper bits (spread and interpolation modes) belong to later versions' gradients.
            if (spec & 0xF0)
                return Bad(where + ": a gradient with spread or interpolation mode " + Hex2(spec >> 4));
            // The low four bits give the number of stops, so there are at most 15.
            std::vector<VmfGradientStop> stops(spec & 0x0F);
            for (VmfGradientStop& g : stops) {
                g.ratio = t.U8();
                g.colour = Rgb(t, code == 32);
            }
            if (!t.ok) return Bad(where + ": a gradient cut short");
            VmfBakedGradient baked;
            std::string why;
            if (!BakeVmfGradient(type == 0x12, stops, FillMatrix(m), &baked, &why))
                return Bad(where + ": " + why);
            // One texture for every gradient of the same texels; only the matrices differ.
            int index = -1;
            for (size_t g = 0; g < gradients_.size() && index < 0; ++g)
                if (gradients_[g].width == baked.width && gradients_[g].texels == baked.texels)
                    index = static_cast<int>(g);
            if (index < 0) {
                // The limit counts distinct textures across the whole file, so a gradient that
                // matched an earlier one passes even when the list is full.
                if (gradients_.size() >= kMaxGradientTextures)
                    return Bad(where + ": more than " + std::to_string(kMaxGradientTextures) +
                               " gradients of different colours");
                gradients_.push_back({baked.width, baked.height, std::move(baked.texels), 0});
                index = static_cast<int>(gradients_.size() - 1);
            }
            // A gradient pads past its ends: a clipped fill, whose lookups clamp to the edge texels.
            st.kind = 0x41;
            // The style's bitmap id stays 0 for now. ShapeRecord notes where it is written, and
            // FinishGradients puts the texture's id there.
            st.gradient = index;
            st.matrix = baked.matrix;
        } else if (type >= 0x40 && type <= 0x43) {
            // Smoothed and unsmoothed fills are one kind here; a repeating fill is cut into copies of its
            // bitmap when the shape is written, since the player draws one copy.
            st.kind = type == 0x41 || type == 0x43 ? 0x41 : 0x40;
            st.bitmap = t.U16();
            SwfMatrix m;
            if (!ReadMatrix(t, &m)) return Bad(where + ": a fill matrix cut short");
            st.matrix = FillMatrix(m);
            // Id 0xFFFF passes without a definition. If no bitmap has that id, ShapeRecord finds
            // no size for it and leaves a repeating fill of it uncut.
            if (st.bitmap != 0xFFFF && !bitmaps_.count(st.bitmap))
                return Bad(where + ": a fill of bitmap " + std::to_string(st.bitmap) +
                           ", not defined before");
        } else {
            return Bad(where + ": unsupported fill type " + Hex2(type));
        }
        styles->push_back(st);
    }
    // A failed read yields zeros and ends the loop, so the last style may be made of them; the
    // false result keeps the caller from using it.
    return t.ok || Bad(where + ": fill styles cut short");
}

// Counts work as in FillStyles, and the styles are appended for the same reason.
bool SwfConverter::LineStyles(Bytes& t, uint32_t code, std::vector<LineStyle>* styles,
                              const std::string& where) {
    uint32_t count = t.U8();
    if (count == 0xFF && code != 2) count = t.U16();
    for (uint32_t i = 0; i < count && t.ok; ++i) {
        LineStyle ls;
        ls.width = t.U16();
        ls.colour = Rgb(t, code == 32);
        styles->push_back(ls);
    }
    return t.ok || Bad(where + ": line styles cut short");
}

// Appends points along the quadratic curve from a to b with control c. The start is left out,
// since the caller already holds it.
void SwfConverter::Flatten(const VmfPoint& a, const VmfPoint& c, const VmfPoint& b,
                           std::vector<VmfPoint>* out) {
    const double length = std::hypot(c.x - a.x, c.y - a.y) + std::hypot(b.x - c.x, b.y - c.y);
    // The two control legs bound the curve's length, and a piece is allowed for every 40 units of
    // it, within 2 to 64. Legs of 100 and 100 give 200 / 40 = 5 pieces.
    const int n = static_cast<int>(std::clamp(std::ceil(length / 40.0), 2.0, 64.0));
    for (int k = 1; k <= n; ++k) {
        // At the last step u is exactly 1 and v exactly 0, so the final point equals b bit for
        // bit. ShapeRecord joins edges by exact comparison and depends on this.
        const float u = static_cast<float>(k) / static_cast<float>(n), v = 1.0f - u;
        out->push_back(
            {v * v * a.x + 2 * v * u * c.x + u * u * b.x, v * v * a.y + 2 * v * u * c.y + u * u * b.y});
    }
}

// Edges into closed loops per fill, loops into outlines with their holes (by containment), each
// triangulated; lines up to a pixel wide as polylines, wider ones as strips of quads.
bool SwfConverter::DefineShape(uint32_t code, Bytes& t, VmfTimeline* timeline, const std::string& where) {
    const uint16_t id = t.U16();
    if (!t.ok || !Define(id, where)) return t.ok ? false : Bad(where + ": the tag is truncated");
    Bytes& b = t;
    std::array<float, 4> bounds{};  // the declared bounds, strokes included: what the player measures
    {
        Bits bits(b);
        // The bit reader lives in this block alone, so the padding after the bounds is dropped and
        // the style tables are read from a whole byte.
        const uint32_t n = bits.UB(5);
        for (float& v : bounds)
            v = static_cast<float>(bits.SB(n));
    }
    std::vector<Style> fills;
    std::vector<LineStyle> lines;
    if (!FillStyles(b, code, &fills, where) || !LineStyles(b, code, &lines, where)) return false;
    std::vector<Edge> edges;
    uint32_t fillBase = 0, lineBase = 0;
    {
        Bits bits(b);
        uint32_t fillBits = bits.UB(4), lineBits = bits.UB(4);
        VmfPoint at{0, 0};
        uint32_t f0 = 0, f1 = 0, ln = 0;
        for (int guard = 0; b.ok; ++guard) {
            if (guard > 1000000) return Bad(where + ": more than a million shape records");
            if (bits.UB(1) == 0) {
                const uint32_t flags = bits.UB(5);
                if (flags == 0) break;
                if (flags & 0x01) {
                    const uint32_t n = bits.UB(5);
                    at.x = static_cast<float>(bits.SB(n));
                    at.y = static_cast<float>(bits.SB(n));
                }
                if (flags & 0x02) f0 = bits.UB(fillBits);
                if (flags & 0x04) f1 = bits.UB(fillBits);
                if (flags & 0x08) ln = bits.UB(lineBits);
                if (flags & 0x10) {
                    if (code == 2) return Bad(where + ": new styles in a DefineShape");
                    // New style tables continue the numbering of the one table written here.
                    fillBase = static_cast<uint32_t>(fills.size());
                    lineBase = static_cast<uint32_t>(lines.size());
                    Bytes& inner = b;
                    // Style tables start on a whole byte. Marking the current byte as used up
                    // discards its remaining bits, and the next bit read after the tables fetches
                    // a new byte.
                    bits.bit = 8;
                    if (!FillStyles(inner, code, &fills, where) || !LineStyles(inner, code, &lines, where))
                        return false;
                    fillBits = bits.UB(4);
                    lineBits = bits.UB(4);
                    f0 = f1 = ln = 0;
                }
                if (f0 > fills.size() - fillBase || f1 > fills.size() - fillBase ||
                    ln > lines.size() - lineBase)
                    return Bad(where + ": a style index past its table");
                continue;
            }
            auto add = [&](const VmfPoint& p, const VmfPoint& q) {
                // Index 0 means no style and must stay 0, so the base is added to the other
                // indices alone.
                edges.push_back(
                    {p, q, f0 ? f0 + fillBase : 0, f1 ? f1 + fillBase : 0, ln ? ln + lineBase : 0});
            };
            if (bits.UB(1)) {  // straight
                const uint32_t n = bits.UB(4) + 2;
                float dx = 0, dy = 0;
                if (bits.UB(1)) {
                    dx = static_cast<float>(bits.SB(n));
                    dy = static_cast<float>(bits.SB(n));
                } else if (bits.UB(1)) {
                    dy = static_cast<float>(bits.SB(n));
                } else {
                    dx = static_cast<float>(bits.SB(n));
                }
                const VmfPoint to{at.x + dx, at.y + dy};
                add(at, to);
                at = to;
            } else {
                const uint32_t n = bits.UB(4) + 2;
                // Braces keep the four reads in order here as well; the end point is relative to
                // the control point.
                const VmfPoint c{at.x + static_cast<float>(bits.SB(n)),
                                 at.y + static_cast<float>(bits.SB(n))};
                const VmfPoint to{c.x + static_cast<float>(bits.SB(n)), c.y + static_cast<float>(bits.SB(n))};
                std::vector<VmfPoint> pts;
                Flatten(at, c, to, &pts);
                VmfPoint from = at;
                // The pieces inherit the curve's styles, and each starts on the exact point where
                // the one before it ended, so the chain stays unbroken for the joining in
                // ShapeRecord.
                for (const VmfPoint& p : pts) {
                    add(from, p);
                    from = p;
                }
                at = to;
            }
        }
    }
    if (!b.ok) return Bad(where + ": shape records cut short");
    return ShapeRecord(id, bounds, fills, lines, edges, timeline, where);
}

// Builds the drawing commands first and the bytes after, because wide lines and repeated bitmaps
// add styles and the style table must be complete before it is laid out. The fills are taken by
// value since the list grows here.
bool SwfConverter::ShapeRecord(uint16_t id, const std::array<float, 4>& bounds, std::vector<Style> fills,
                               const std::vector<LineStyle>& lines, const std::vector<Edge>& edges,
                               VmfTimeline* timeline, const std::string& where) {
    struct Command {
        uint32_t word;
        uint16_t style;
        uint32_t colour;
        std::vector<VmfPoint> vertices;
    };
    std::vector<Command> commands;
    auto same = [](const VmfPoint& p, const VmfPoint& q) { return p.x == q.x && p.y == q.y; };
    // Styles are numbered from 1, as in the edges, where 0 means none.
    for (uint32_t s = 1; s <= fills.size(); ++s) {
        // The fill's edges, each directed with the fill on one side.
        std::vector<std::pair<VmfPoint, VmfPoint>> directed;
        for (const Edge& e : edges) {
            // Edges with the fill on the other side are turned round, so that outlines drawn
            // partly from each side still chain head to tail. An edge with the same fill on both
            // sides enters in both directions.
            if (e.fill1 == s) directed.emplace_back(e.a, e.b);
            if (e.fill0 == s) directed.emplace_back(e.b, e.a);
        }
        if (directed.empty()) continue;
        std::vector<bool> used(directed.size(), false);
        std::vector<std::vector<VmfPoint>> loops;
        for (size_t i = 0; i < directed.size(); ++i) {
            if (used[i]) continue;
            // The loop holds the start of each edge, and the closing point is not repeated: A to
            // B, B to C and C to A give A, B, C.
            std::vector<VmfPoint> loop{directed[i].first};
            used[i] = true;
            VmfPoint end = directed[i].second;
            while (!same(end, loop.front())) {
                size_t next = directed.size();
                for (size_t j = 0; j < directed.size(); ++j)
                    if (!used[j] && same(directed[j].first, end)) {
                        next = j;
                        break;
                    }
                // Points are compared exactly, so a gap of any size leaves the loop open and
                // refuses the shape.
                if (next == directed.size())
                    return Bad(where + ": the edges of fill " + std::to_string(s) + " do not close");
                used[next] = true;
                loop.push_back(end);
                end = directed[next].second;
            }
            // Loops of one or two points, such as an edge and its own reverse, enclose no area and
            // are dropped.
            if (loop.size() >= 3) loops.push_back(std::move(loop));
        }
        // Even containment depth: an outline; odd: a hole of the innermost outline holding it.
        auto inside = [](const VmfPoint& p, const std::vector<VmfPoint>& poly) {
            // Counts the edges crossed by a ray to the right of the point; an odd number means
            // inside. Comparing the two ends with the same strict test counts a vertex lying on
            // the ray once, and skips level edges before the division by their height.
            bool in = false;
            for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
                if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
                    p.x < (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
                    in = !in;
            return in;
        };
        // One vertex stands for its whole loop, which holds as long as loops do not cross one
        // another.
        std::vector<int> depth(loops.size(), 0);
        for (size_t i = 0; i < loops.size(); ++i)
            for (size_t j = 0; j < loops.size(); ++j)
                if (i != j && inside(loops[i][0], loops[j])) ++depth[i];
        for (size_t i = 0; i < loops.size(); ++i) {
            if (depth[i] % 2) continue;
            // With an outline at depth 0, a hole at 1 and an island in the hole at 2, the hole
            // joins the outer outline and the island starts a polygon of its own.
            std::vector<std::vector<VmfPoint>> polygon{loops[i]};
            for (size_t j = 0; j < loops.size(); ++j)
                if (depth[j] == depth[i] + 1 && inside(loops[j][0], loops[i])) polygon.push_back(loops[j]);
            std::vector<uint32_t> tris;
            std::string why;
            if (!TriangulatePolygon(polygon, &tris, &why))
                return Bad(where + ": fill " + std::to_string(s) + ": " + why);
            // The triangle indices count through the outline and then its holes, so the points are
            // joined in that same order.
            std::vector<VmfPoint> all;
            for (const auto& l : polygon)
                all.insert(all.end(), l.begin(), l.end());
            Command c{8, static_cast<uint16_t>(s), 0, {}};
            for (uint32_t k : tris)
                c.vertices.push_back(all[k]);
            if (!c.vertices.empty()) commands.push_back(std::move(c));
        }
    }
    // Lines: runs of edges that continue one another in one style.
    for (size_t i = 0; i < edges.size();) {
        const uint32_t l = edges[i].line;
        if (l == 0) {
            ++i;
            continue;
        }
        // A run breaks where the style changes or an edge starts away from the last point. It
        // follows the order of the file and does not search for a matching edge further on.
        std::vector<VmfPoint> run{edges[i].a, edges[i].b};
        size_t j = i + 1;
        while (j < edges.size() && edges[j].line == l && same(edges[j].a, run.back()))
            run.push_back(edges[j++].b);
        i = j;
        const LineStyle& ls = lines[l - 1];
        if (ls.width <= 20) {
            commands.push_back({9, 0, ls.colour, run});
            continue;
        }
        // A wider line: each segment a quad, drawn as a strip in a solid style of the line's colour.
        Style st;
        st.colour = ls.colour;
        // The added style goes at the end, so the numbers already held by the commands stay valid.
        fills.push_back(st);
        const auto style = static_cast<uint16_t>(fills.size());
        for (size_t k = 0; k + 1 < run.size(); ++k) {
            const VmfPoint p = run[k], q = run[k + 1];
            const float len = std::hypot(q.x - p.x, q.y - p.y);
            // A segment without length has no direction, and the division below would be by zero.
            if (len == 0) continue;
            const float nx = -(q.y - p.y) / len * ls.width / 2, ny = (q.x - p.x) / len * ls.width / 2;
            commands.push_back(
                {0x108,
                 style,
                 0,
                 {{p.x + nx, p.y + ny}, {p.x - nx, p.y - ny}, {q.x + nx, q.y + ny}, {q.x - nx, q.y - ny}}});
        }
    }
    // Repeating bitmap fills: every triangle of the fill cut along the copies of its bitmap, each copy
    // a style of its own (the first keeps the fill's number).
    const size_t ownStyles = fills.size();
    for (uint32_t s = 1; s <= ownStyles; ++s) {
        // This is a copy, not a reference: appending to the fills below may move the list in
        // memory.
        const Style st = fills[s - 1];
        const auto size = bitmaps_.find(st.bitmap);
        if (st.kind != 0x40 || size == bitmaps_.end()) continue;
        std::vector<VmfPoint> triangles;
        std::vector<Command> rest;
        for (Command& c : commands) {
            if (c.word == 8 && c.style == s)
                triangles.insert(triangles.end(), c.vertices.begin(), c.vertices.end());
            else
                rest.push_back(std::move(c));
        }
        commands = std::move(rest);
        std::vector<VmfTile> tiles;
        std::string why;
        if (!TileVmfBitmapFill(triangles, st.matrix, size->second.first, size->second.second, kMaxTiles,
                               &tiles, &why))
            return Bad(where + ": fill " + std::to_string(s) + ": " + why);
        // If style 1 of two is cut into three copies, the first keeps number 1 and the others
        // become styles 3 and 4, differing from it in the matrix alone.
        for (size_t k = 0; k < tiles.size(); ++k) {
            uint16_t style = static_cast<uint16_t>(s);
            if (k == 0) {
                fills[s - 1].matrix = tiles[k].matrix;
            } else {
                if (fills.size() >= 0xFFFF) return Bad(where + ": more than 65535 fill styles");
                fills.push_back(st);
                fills.back().matrix = tiles[k].matrix;
                style = static_cast<uint16_t>(fills.size());
            }
            commands.push_back({8, style, 0, std::move(tiles[k].triangles)});
        }
    }
    // The record: id, bounds, first command, style table, styles, commands (offsets from 4).
    std::vector<uint8_t> r(32, 0);
    auto put32 = [&r](size_t at, uint32_t v) { std::memcpy(r.data() + at, &v, 4); };
    auto add32 = [&r](uint32_t v) {
        for (int k = 0; k < 4; ++k)
            r.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    auto addF = [&add32](float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        add32(bits);
    };
    put32(8, id);
    std::memcpy(r.data() + 12, bounds.data(), 16);
    // Room for the whole table is made first, so that each style's offset can be filled in as the
    // style is appended behind it.
    r.resize(32 + 4 * fills.size());
    for (size_t k = 0; k < fills.size(); ++k) {
        put32(32 + 4 * k, static_cast<uint32_t>(r.size() - 4));
        add32(fills[k].kind);
        // The kind has just been written, so the bitmap id comes next; taking off the 8 dropped
        // bytes gives its place in the body. With one style it lands at 40 here and 32 there. The
        // tag index is right because the shape's tag is appended at the end, with none added in
        // between.
        if (fills[k].gradient >= 0)
            gradientUses_.push_back({timeline, timeline->tags.size(), r.size() - 8, fills[k].gradient});
        if (fills[k].kind) {
            add32(fills[k].bitmap);
            for (int twice = 0; twice < 2; ++twice)
                for (float v : fills[k].matrix)
                    addF(v);
        } else {
            add32(fills[k].colour);
        }
    }
    // Commands start right after the last style. For a shape without any, this points at the
    // closing zero word.
    put32(28, static_cast<uint32_t>(r.size() - 4));
    for (const Command& c : commands) {
        // Fills count triangles and the other commands count vertices. The count has 16 bits in
        // the record, so a larger one is refused, not cut off.
        const size_t n = c.word == 8 ? c.vertices.size() / 3 : c.vertices.size();
        if (n > 0xFFFF) return Bad(where + ": a fill or line of more than 65535 parts");
        add32(c.word);
        r.push_back(static_cast<uint8_t>(n));
        r.push_back(static_cast<uint8_t>(n >> 8));
        r.push_back(static_cast<uint8_t>(c.style));
        r.push_back(static_cast<uint8_t>(c.style >> 8));
        if (c.word == 9) add32(c.colour);
        for (const VmfPoint& p : c.vertices) {
            // Coordinates stay floating point until here, so rounding cannot upset the joining of
            // edges. The range is tested before narrowing; x goes in the low half and y in the
            // high, so (-1, 2) becomes 0x0002FFFF.
            const long x = std::lround(p.x), y = std::lround(p.y);
            if (x < INT16_MIN || x > INT16_MAX || y < INT16_MIN || y > INT16_MAX)
                return Bad(where + ": a point beyond the twips a vertex holds");
            add32(static_cast<uint16_t>(x) | static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16);
        }
    }
    add32(0);
    shapes_.insert(id);
    timeline->Raw(flash::kTagCodeShape, std::vector<uint8_t>(r.begin() + 8, r.end()));
    return true;
}

// Each baked gradient a bitmap of an id after every character of the file, defined at the start of the
// main timeline (a bitmap is in the dictionary from the movie's load on); the shapes that fill with it
// get its id.
bool SwfConverter::FinishGradients() {
    uint32_t next = highest_;
    VmfTimeline defined;
    for (Gradient& g : gradients_) {
        if (next >= 0xFFFF) return Bad("no character id left for a gradient's texture");
        g.id = ++next;
        VmfCompiled::File f;
        f.name = name_ + "_" + std::to_string(g.id) + ".png";
        if (!VmfTextureRecord(f.name, g.width, g.height, g.texels, &f.data, error_)) return false;
        out_->textures.push_back(std::move(f));
        defined.Bitmap(g.id, g.width, g.height);
        // Swapping with an empty list releases the texels' memory at once, which clear() need not
        // do. They are not needed once the texture is written.
        std::vector<uint32_t>().swap(g.texels);
    }
    // Patching comes before the insertion below, while the indices noted for shapes of the main
    // timeline still match.
    for (const GradientUse& u : gradientUses_) {
        const uint32_t id = gradients_[static_cast<size_t>(u.gradient)].id;
        std::memcpy(u.timeline->tags[u.tagIndex].body.data() + u.at, &id, 4);
    }
    // The textures go in front of the main timeline's tags, which moves its fonts on by the number
    // of textures: with two, a font at tag 3 is then at 5. Fonts in other timelines keep their
    // places.
    movie_.root.tags.insert(movie_.root.tags.begin(), defined.tags.begin(), defined.tags.end());
    for (auto& [id, font] : fonts_)
        if (font.timeline == &movie_.root) font.tagIndex += defined.tags.size();
    // Storing the last id given lets FinishFonts continue from it, so atlases and gradient
    // textures do not share ids.
    highest_ = static_cast<uint16_t>(next);
    return true;
}

}  // namespace zorva::tools::swf
