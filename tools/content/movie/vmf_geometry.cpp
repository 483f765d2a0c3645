// Polygon triangulation for the movie compiler: holes bridged into the outline, then ear clipping.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "tools/content/movie/vmf_compiler.h"

namespace zorva::tools {

namespace {

double PolyCross(const VmfPoint& o, const VmfPoint& a, const VmfPoint& b) {
    return (double{a.x} - o.x) * (double{b.y} - o.y) - (double{a.y} - o.y) * (double{b.x} - o.x);
}

double PolySignedArea(const std::vector<VmfPoint>& pts, const std::vector<uint32_t>& loop) {
    double area = 0.0;
    for (size_t i = 0; i < loop.size(); ++i) {
        const VmfPoint& a = pts[loop[i]];
        const VmfPoint& b = pts[loop[(i + 1) % loop.size()]];
        area += double{a.x} * b.y - double{b.x} * a.y;
    }
    return area / 2.0;
}

bool PolySame(const VmfPoint& a, const VmfPoint& b) {
    return a.x == b.x && a.y == b.y;
}

// Whether segments ab and cd cross at a point inside both (touching at shared end points does not count).
bool PolyProperlyCross(const VmfPoint& a, const VmfPoint& b, const VmfPoint& c, const VmfPoint& d) {
    if (PolySame(a, c) || PolySame(a, d) || PolySame(b, c) || PolySame(b, d)) return false;
    const double d1 = PolyCross(c, d, a), d2 = PolyCross(c, d, b), d3 = PolyCross(a, b, c),
                 d4 = PolyCross(a, b, d);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    // A point of one segment lying on the other counts as crossing: the bridge would graze an edge.
    auto on = [](const VmfPoint& p, const VmfPoint& q, const VmfPoint& r, double c) {
        return c == 0 && std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) &&
               std::min(p.y, q.y) <= r.y && r.y <= std::max(p.y, q.y);
    };
    return on(c, d, a, d1) || on(c, d, b, d2) || on(a, b, c, d3) || on(a, b, d, d4);
}

bool PolySegmentClear(const std::vector<VmfPoint>& pts, const VmfPoint& a, const VmfPoint& b,
                      const std::vector<const std::vector<uint32_t>*>& loops) {
    for (const std::vector<uint32_t>* loop : loops)
        for (size_t i = 0; i < loop->size(); ++i)
            if (PolyProperlyCross(a, b, pts[(*loop)[i]], pts[(*loop)[(i + 1) % loop->size()]])) return false;
    return true;
}

// Splices a hole into the outline through a bridge that crosses no edge: the nearest outline point
// visible from one of the hole's points, the hole's points taken from its rightmost first.
bool PolyBridge(const std::vector<VmfPoint>& pts, std::vector<uint32_t>& outline,
                const std::vector<uint32_t>& hole, const std::vector<std::vector<uint32_t>>& holes,
                size_t holeIndex) {
    std::vector<size_t> fromHole(hole.size());
    std::iota(fromHole.begin(), fromHole.end(), size_t{0});
    std::stable_sort(fromHole.begin(), fromHole.end(),
                     [&](size_t a, size_t b) { return pts[hole[a]].x > pts[hole[b]].x; });
    std::vector<const std::vector<uint32_t>*> loops{&outline};
    for (size_t h = holeIndex; h < holes.size(); ++h)
        loops.push_back(&holes[h]);
    for (size_t hi : fromHole) {
        const VmfPoint& m = pts[hole[hi]];
        std::vector<size_t> order(outline.size());
        std::iota(order.begin(), order.end(), size_t{0});
        auto dist = [&](size_t i) {
            const VmfPoint& p = pts[outline[i]];
            return (double{p.x} - m.x) * (p.x - m.x) + (double{p.y} - m.y) * (p.y - m.y);
        };
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return dist(a) < dist(b); });
        for (size_t oi : order) {
            if (!PolySegmentClear(pts, m, pts[outline[oi]], loops)) continue;
            // The bridge must leave the outline point into the polygon's inside: between its two edges.
            const VmfPoint& p = pts[outline[oi]];
            const VmfPoint& prev = pts[outline[(oi + outline.size() - 1) % outline.size()]];
            const VmfPoint& next = pts[outline[(oi + 1) % outline.size()]];
            const bool convex = PolyCross(prev, p, next) >= 0;
            const bool inside = convex ? PolyCross(prev, p, m) >= 0 && PolyCross(p, next, m) >= 0
                                       : !(PolyCross(prev, p, m) < 0 && PolyCross(p, next, m) < 0);
            if (!inside) continue;
            std::vector<uint32_t> spliced(outline.begin(), outline.begin() + static_cast<long>(oi) + 1);
            for (size_t k = 0; k <= hole.size(); ++k)
                spliced.push_back(hole[(hi + k) % hole.size()]);
            spliced.push_back(outline[oi]);
            spliced.insert(spliced.end(), outline.begin() + static_cast<long>(oi) + 1, outline.end());
            outline = std::move(spliced);
            return true;
        }
    }
    return false;
}

bool PolyInTriangle(const VmfPoint& p, const VmfPoint& a, const VmfPoint& b, const VmfPoint& c) {
    return PolyCross(a, b, p) >= 0 && PolyCross(b, c, p) >= 0 && PolyCross(c, a, p) >= 0;
}

bool PolyStrictlyInTriangle(const VmfPoint& p, const VmfPoint& a, const VmfPoint& b, const VmfPoint& c) {
    return PolyCross(a, b, p) > 0 && PolyCross(b, c, p) > 0 && PolyCross(c, a, p) > 0;
}

}  // namespace

bool TriangulatePolygon(const std::vector<std::vector<VmfPoint>>& loops, std::vector<uint32_t>* triangles,
                        std::string* error) {
    triangles->clear();
    std::vector<VmfPoint> pts;
    std::vector<std::vector<uint32_t>> indexLoops;
    for (const auto& loop : loops) {
        std::vector<uint32_t> idx;
        for (const VmfPoint& p : loop) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                if (error) *error = "a point that is not a number";
                return false;
            }
            // A closing point equal to the first is the same point.
            if (!idx.empty() && PolySame(pts[idx.back()], p)) {
                pts.push_back(p);
                continue;
            }
            idx.push_back(static_cast<uint32_t>(pts.size()));
            pts.push_back(p);
        }
        if (idx.size() > 1 && PolySame(pts[idx.front()], pts[idx.back()])) idx.pop_back();
        indexLoops.push_back(std::move(idx));
    }
    if (indexLoops.empty() || indexLoops[0].size() < 3) {
        if (error) *error = "an outline of fewer than 3 points";
        return false;
    }
    // The outline counter-clockwise (positive area), the holes the other way.
    std::vector<uint32_t> outline = indexLoops[0];
    if (PolySignedArea(pts, outline) < 0) std::reverse(outline.begin(), outline.end());
    std::vector<std::vector<uint32_t>> holes;
    for (size_t i = 1; i < indexLoops.size(); ++i) {
        if (indexLoops[i].size() < 3) continue;
        holes.push_back(indexLoops[i]);
        if (PolySignedArea(pts, holes.back()) > 0) std::reverse(holes.back().begin(), holes.back().end());
    }
    // Loops that cross themselves or each other have no inside to fill.
    {
        std::vector<const std::vector<uint32_t>*> all{&outline};
        for (const auto& h : holes)
            all.push_back(&h);
        for (size_t a = 0; a < all.size(); ++a)
            for (size_t i = 0; i < all[a]->size(); ++i) {
                const VmfPoint& p = pts[(*all[a])[i]];
                const VmfPoint& q = pts[(*all[a])[(i + 1) % all[a]->size()]];
                for (size_t b = a; b < all.size(); ++b)
                    for (size_t j = b == a ? i + 2 : 0; j < all[b]->size(); ++j) {
                        if (b == a && i == 0 && j + 1 == all[a]->size())
                            continue;  // the closing edge's neighbour
                        if (PolyProperlyCross(p, q, pts[(*all[b])[j]],
                                              pts[(*all[b])[(j + 1) % all[b]->size()]])) {
                            if (error) *error = "a loop that crosses itself or another";
                            return false;
                        }
                    }
            }
    }
    auto maxX = [&](const std::vector<uint32_t>& h) {
        float m = -INFINITY;
        for (uint32_t i : h)
            m = std::max(m, pts[i].x);
        return m;
    };
    std::stable_sort(holes.begin(), holes.end(),
                     [&](const auto& a, const auto& b) { return maxX(a) > maxX(b); });
    for (size_t h = 0; h < holes.size(); ++h) {
        if (!PolyBridge(pts, outline, holes[h], holes, h)) {
            if (error) *error = "hole " + std::to_string(h + 1) + " cannot be joined to its outline";
            return false;
        }
    }

    // Ear clipping over the joined loop.
    std::vector<uint32_t> ring = outline;
    size_t misses = 0;
    size_t i = 0;
    while (ring.size() > 3) {
        const size_t n = ring.size();
        const size_t ip = (i + n - 1) % n, in = (i + 1) % n;
        const VmfPoint &a = pts[ring[ip]], &b = pts[ring[i]], &c = pts[ring[in]];
        const double turn = PolyCross(a, b, c);
        bool ear = false;
        if (turn == 0 && misses >= n) {
            // A point on a straight line (or a doubled bridge point) once nothing else is left: dropped.
            ring.erase(ring.begin() + static_cast<long>(i));
            misses = 0;
            i %= ring.size();
            continue;
        }
        if (turn > 0) {
            ear = true;
            // Only a reflex point can lie in an ear of a simple loop; a point on a straight stretch only
            // blocks it from strictly inside. Copies of the ear's own corners (bridge ends) do not block.
            for (size_t k = 0; k < n && ear; ++k) {
                if (k == ip || k == i || k == in) continue;
                const VmfPoint& p = pts[ring[k]];
                if (PolySame(p, a) || PolySame(p, b) || PolySame(p, c)) continue;
                const double bend = PolyCross(pts[ring[(k + n - 1) % n]], p, pts[ring[(k + 1) % n]]);
                if (bend > 0) continue;
                if (bend < 0 ? PolyInTriangle(p, a, b, c) : PolyStrictlyInTriangle(p, a, b, c)) ear = false;
            }
        }
        if (ear) {
            triangles->insert(triangles->end(), {ring[ip], ring[i], ring[in]});
            ring.erase(ring.begin() + static_cast<long>(i));
            misses = 0;
            i = (i + ring.size() - 1) % ring.size();
            continue;
        }
        if (++misses > 2 * n) {
            if (error) *error = "a loop that crosses itself";
            return false;
        }
        i = (i + 1) % n;
    }
    if (PolyCross(pts[ring[0]], pts[ring[1]], pts[ring[2]]) > 0)
        triangles->insert(triangles->end(), ring.begin(), ring.end());
    return true;
}

}  // namespace zorva::tools
