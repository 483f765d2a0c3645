// Fills the player cannot draw as they are: gradients baked into textures, repeating bitmaps cut into one
// piece per copy of the bitmap.
#include <algorithm>
#include <cmath>
#include <map>

#include "tools/content/movie/vmf_compiler.h"

namespace zorva::tools {

namespace {

// The square a gradient's matrix maps to twips.
constexpr double kGradientHalf = 16384.0;
constexpr uint32_t kLinearTexels = 256;
constexpr uint32_t kRadialTexels = 65;  // odd: a texel centre on the centre of the gradient

// Moves red from the lowest byte to the third: opaque red 0xFF0000FF becomes 0xFFFF0000.
uint32_t Argb(uint32_t rgba) {
    const uint32_t r = rgba & 0xFF, g = rgba >> 8 & 0xFF, b = rgba >> 16 & 0xFF, a = rgba >> 24;
    return a << 24 | r << 16 | g << 8 | b;
}

// M after S: S maps texels (x, y) to (a x + b, c y + d).
VmfMatrix AfterScale(const VmfMatrix& m, double a, double b, double c, double d) {
    // Substituting S into x' = sx x + r1 y + tx scales sx by a and r1 by c, and the offsets b and
    // d pass through the matrix into the translation.
    return {static_cast<float>(m[0] * a),
            static_cast<float>(m[1] * c),
            static_cast<float>(m[2] * a),
            static_cast<float>(m[3] * c),
            static_cast<float>(m[0] * b + m[3] * d + m[4]),
            static_cast<float>(m[2] * b + m[1] * d + m[5])};
}

}  // namespace

// Expects the stops in ascending order of ratio, since it takes the first pair whose upper stop
// reaches the ratio. Between a channel of 0 at ratio 0 and 200 at ratio 255, ratio 51 gives t =
// 0.2 and so 40.
uint32_t VmfGradientColour(const std::vector<VmfGradientStop>& stops, double ratio) {
    if (stops.empty()) return 0;
    if (ratio <= stops.front().ratio) return stops.front().colour;
    for (size_t k = 0; k + 1 < stops.size(); ++k) {
        const VmfGradientStop& a = stops[k];
        const VmfGradientStop& b = stops[k + 1];
        // Passing a pair means the ratio lies above its upper stop, so the pair that is used has
        // the ratio above its lower one. Of two stops sharing ratio 100, exactly 100 takes the
        // first colour and anything higher blends on from the second, which gives a hard edge.
        if (ratio > b.ratio) continue;
        if (b.ratio <= a.ratio) return b.colour;
        const double t = (ratio - a.ratio) / (b.ratio - a.ratio);
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const double ca = a.colour >> shift & 0xFF, cb = b.colour >> shift & 0xFF;
            out |= static_cast<uint32_t>(std::lround(ca + (cb - ca) * t)) << shift;
        }
        return out;
    }
    return stops.back().colour;
}

bool BakeVmfGradient(bool radial, const std::vector<VmfGradientStop>& stops, const VmfMatrix& gradientMatrix,
                     VmfBakedGradient* out, std::string* error) {
    if (stops.empty()) {
        if (error) *error = "a gradient without colours";
        return false;
    }
    const double det =
        double{gradientMatrix[0]} * gradientMatrix[1] - double{gradientMatrix[2]} * gradientMatrix[3];
    // A zero determinant means the matrix flattens the square to a line or a point. Nothing has
    // been written to out yet.
    if (!std::isfinite(det) || det == 0.0) {
        if (error) *error = "a gradient matrix without an inverse";
        return false;
    }
    // Texel centres run from one end of the square to the other, so the first and last texels hold the end
    // colours exactly and a clamped lookup past the square repeats them.
    if (!radial) {
        out->width = kLinearTexels;
        out->height = 1;
        out->texels.resize(kLinearTexels);
        for (uint32_t x = 0; x < kLinearTexels; ++x)
            out->texels[x] = Argb(VmfGradientColour(stops, x * 255.0 / (kLinearTexels - 1)));
        // A texel is 32768 / 255 units wide, and the shift by half a texel puts the centre of
        // texel 0 at -16384 and that of texel 255 at 16384. The single row is stretched over the
        // square's full height.
        const double a = 2 * kGradientHalf / (kLinearTexels - 1);
        out->matrix =
            AfterScale(gradientMatrix, a, -kGradientHalf - 0.5 * a, 2 * kGradientHalf, -kGradientHalf);
        return true;
    }
    out->width = out->height = kRadialTexels;
    out->texels.resize(size_t{kRadialTexels} * kRadialTexels);
    // Here a is 512 and b is -16640, so the centre of texel 32 falls at 32.5 * 512 - 16640 = 0.
    const double a = 2 * kGradientHalf / (kRadialTexels - 1), b = -kGradientHalf - 0.5 * a;
    for (uint32_t y = 0; y < kRadialTexels; ++y)
        for (uint32_t x = 0; x < kRadialTexels; ++x) {
            const double gx = (x + 0.5) * a + b, gy = (y + 0.5) * a + b;
            // Distance from the centre sets the ratio: texel (48, 32) lies 8192 units out and gets
            // 127.5. The corners lie outside the circle and are held at 255.
            const double ratio = std::min(255.0, std::hypot(gx, gy) / kGradientHalf * 255.0);
            out->texels[size_t{y} * kRadialTexels + x] = Argb(VmfGradientColour(stops, ratio));
        }
    out->matrix = AfterScale(gradientMatrix, a, b, a, b);
    return true;
}

// Converts the points into units of bitmap copies with the inverse matrix, clips each triangle
// against the copies its bounds touch, gathers the pieces by copy and then shifts the matrix for
// each. On failure tiles is left empty.
bool TileVmfBitmapFill(const std::vector<VmfPoint>& triangles, const VmfMatrix& matrix, uint32_t width,
                       uint32_t height, size_t maxTiles, std::vector<VmfTile>* tiles, std::string* error) {
    tiles->clear();
    const double sx = matrix[0], sy = matrix[1], r0 = matrix[2], r1 = matrix[3], tx = matrix[4],
                 ty = matrix[5];
    const double det = sx * sy - r0 * r1;
    if (!std::isfinite(det) || det == 0.0 || width == 0 || height == 0) {
        tiles->push_back({matrix, triangles});
        return true;
    }
    // A point in copies of the bitmap (u, v) with its twips (x, y); both change linearly along an edge.
    struct P {
        double u, v, x, y;
    };
    // Rounding noise at a copy's edge would otherwise reach into the next copy: 2.0000001 becomes
    // 2, so a triangle ending there does not claim column 2.
    auto snap = [](double c) { return std::abs(c - std::round(c)) < 1e-6 ? std::round(c) : c; };
    // With a scale of 20, no rotation and a bitmap 64 texels wide, a point 1920 twips right of tx
    // is at texel 96, so u is 1.5.
    auto copyOf = [&](const VmfPoint& p) -> P {
        const double dx = p.x - tx, dy = p.y - ty;
        return {snap((sy * dx - r1 * dy) / det / width), snap((sx * dy - r0 * dx) / det / height), p.x, p.y};
    };
    auto fail = [&] {
        if (error)
            *error = "a repeating bitmap fill over more than " + std::to_string(maxTiles) +
                     " copies of its bitmap";
        return false;
    };
    // Keeps the part of a polygon on one side of u (axis 0) or v (axis 1) = bound.
    auto clip = [](const std::vector<P>& poly, int axis, double bound, bool above) {
        std::vector<P> out;
        auto at = [axis](const P& p) { return axis == 0 ? p.u : p.v; };
        auto in = [&](const P& p) { return above ? at(p) >= bound : at(p) <= bound; };
        for (size_t k = 0; k < poly.size(); ++k) {
            const P& prev = poly[(k + poly.size() - 1) % poly.size()];
            const P& cur = poly[k];
            if (in(cur) != in(prev)) {
                // The ends lie on different sides of the bound, so the divisor is not zero.
                const double t = (bound - at(prev)) / (at(cur) - at(prev));
                // The twips are cut at the same t as u and v, so the new point stays on the
                // triangle's edge. Its clipped coordinate is then set to the bound itself, free of
                // rounding.
                P cut{prev.u + (cur.u - prev.u) * t, prev.v + (cur.v - prev.v) * t,
                      prev.x + (cur.x - prev.x) * t, prev.y + (cur.y - prev.y) * t};
                (axis == 0 ? cut.u : cut.v) = bound;
                out.push_back(cut);
            }
            if (in(cur)) out.push_back(cur);
        }
        return out;
    };
    // The map's order yields the row-major tiles, and triangles that share a copy add to one
    // piece.
    std::map<std::pair<double, double>, std::vector<VmfPoint>> pieces;  // by (row, column) of the copy
    double cells = 0;
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const std::vector<P> tri{copyOf(triangles[t]), copyOf(triangles[t + 1]), copyOf(triangles[t + 2])};
        double u0 = INFINITY, u1 = -INFINITY, v0 = INFINITY, v1 = -INFINITY;
        for (const P& p : tri) {
            u0 = std::min(u0, p.u);
            u1 = std::max(u1, p.u);
            v0 = std::min(v0, p.v);
            v1 = std::max(v1, p.v);
        }
        if (!std::isfinite(u0) || !std::isfinite(u1) || !std::isfinite(v0) || !std::isfinite(v1))
            return fail();
        // A triangle spanning u from 0.5 to 2 covers columns 0 and 1, since one that ends on an
        // edge does not enter the next copy. The max keeps one column when both bounds are the
        // same whole number.
        const double i0 = std::floor(u0), i1 = std::max(i0, std::ceil(u1) - 1);
        const double j0 = std::floor(v0), j1 = std::max(j0, std::ceil(v1) - 1);
        cells += (i1 - i0 + 1) * (j1 - j0 + 1);
        // Limits the clipping work before the loops start. Cells are counted per triangle, so a
        // copy shared by several counts repeatedly, hence the wider limit here and the exact check
        // on the pieces afterwards.
        if (cells > 16.0 * static_cast<double>(maxTiles)) return fail();
        for (double j = j0; j <= j1; ++j)
            for (double i = i0; i <= i1; ++i) {
                std::vector<P> poly = clip(tri, 0, i, true);
                poly = clip(poly, 0, i + 1, false);
                poly = clip(poly, 1, j, true);
                poly = clip(poly, 1, j + 1, false);
                if (poly.size() < 3) continue;
                double area = 0;
                for (size_t k = 0; k < poly.size(); ++k) {
                    const P& p = poly[k];
                    const P& q = poly[(k + 1) % poly.size()];
                    // Sums to twice the signed area in square twips; the sign depends on the
                    // winding, so the test takes the absolute value.
                    area += p.x * q.y - q.x * p.y;
                }
                if (std::abs(area) < 0.02) continue;  // a sliver along the copy's edge
                std::vector<VmfPoint>& piece = pieces[{j, i}];
                // A triangle clipped by straight lines stays convex, so a fan from its first point
                // covers it. Four cuts leave at most 7 points, or 5 triangles.
                for (size_t k = 1; k + 1 < poly.size(); ++k)
                    for (const P* p : {&poly[0], &poly[k], &poly[k + 1]})
                        piece.push_back({static_cast<float>(p->x), static_cast<float>(p->y)});
            }
    }
    if (pieces.size() > maxTiles) return fail();
    for (auto& [copy, piece] : pieces) {
        // The copy's origin in texels, sent through the matrix, becomes the new translation:
        // column 2 of a 64-texel bitmap at scale 20 moves tx by 128 * 20 = 2560 twips.
        const double i = copy.second * width, j = copy.first * height;
        VmfTile tile;
        tile.matrix = matrix;
        tile.matrix[4] = static_cast<float>(tx + sx * i + r1 * j);
        tile.matrix[5] = static_cast<float>(ty + r0 * i + sy * j);
        tile.triangles = std::move(piece);
        tiles->push_back(std::move(tile));
    }
    return true;
}

}  // namespace zorva::tools
