/*
 * Turns a path object's seed edges from their own frame into the world, bounds them with spheres
 * and counts how many edges of a graph coincide with them. A set is sized by Allocate, filled by
 * its owner and then placed once; placing it places the seeds first, because the set's sphere is
 * merged from theirs. CountMatches and FindEdgeByFlag compare against world positions and family
 * masks and change nothing.
 */
#include "game/ai/pathobjects/ai_path_object_seed.h"

#include <algorithm>
#include <cmath>

#include "game/objects/registry/object_host.h"

namespace {

float Distance3(const Vec4& a, const Vec4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// Overwrites the edges, so a second call would turn and shift them again. The bounds start
// inverted, which gives a seed without edges a size of -200000 on each axis, a centre of 0 and a
// radius of about 173205.
void CAiPathObjectSeed::Place() {
    const Mat44 r = Mat44FromQuat(rotation);
    Vec4 lo{100000.0f, 100000.0f, 100000.0f, 0}, hi{-100000.0f, -100000.0f, -100000.0f, 0};
    auto place = [&](Vec4& p) {
        // The point is turned with w = 0, so the matrix only rotates it; the position is then
        // added scaled by the point's own w, which is 1 for a default edge point.
        const Vec4 turned = MatrixTransformPoint({p.x, p.y, p.z, 0}, r);
        p = {turned.x + p.w * position.x, turned.y + p.w * position.y, turned.z + p.w * position.z, p.w};
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z), 0};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z), 0};
    };
    for (CAiSeedEdge& e : edges) {
        place(e.a);
        place(e.b);
    }
    const Vec4 size{hi.x - lo.x, hi.y - lo.y, hi.z - lo.z, 0};
    centre = {lo.x + size.x * 0.5f, lo.y + size.y * 0.5f, lo.z + size.z * 0.5f, 0};
    radius = std::sqrt(size.x * size.x + size.y * size.y + size.z * size.z) * 0.5f;
    radiusSquared = radius * radius;
}

// Each seed edge is compared in both directions with each graph edge. A one-edge seed over a graph
// holding A to B and B to A counts 2, just what EnoughMatches asks for.
int32_t CAiPathObjectSeed::CountMatches(const CAiGraphEdge* graphEdges, int32_t count) const {
    if (!graphEdges || count <= 0) return 0;
    count = std::min(count, CAiPathObjectSeedSet::kMaxGraphEdges);
    int32_t matches = 0;
    for (const CAiSeedEdge& e : edges) {
        for (int32_t i = 0; i < count; ++i) {
            const CAiGraphEdge& g = graphEdges[i];
            if (Distance3(g.start, e.a) < kMatchDistance && Distance3(g.end, e.b) < kMatchDistance) ++matches;
            if (Distance3(g.start, e.b) < kMatchDistance && Distance3(g.end, e.a) < kMatchDistance) ++matches;
        }
    }
    return matches;
}

bool CAiPathObjectSeedSet::Allocate(int32_t seedCount, int32_t edgeCount, int32_t capacity,
                                    const char* owner) {
    Clear();
    // A seed costs one unit plus one per edge, so 4 seeds of 3 edges need 16. The product is taken
    // in 64 bits so that large counts cannot wrap below the capacity.
    const int64_t needed = static_cast<int64_t>(seedCount) * (1 + static_cast<int64_t>(edgeCount));
    if (seedCount < 0 || edgeCount < 0 || needed > capacity) {
        ObjectLog().Error("AI path object %s: %d seeds of %d edges do not fit its data (%d), no seeds kept\n",
                          owner ? owner : "?", seedCount, edgeCount, capacity);
        return false;
    }
    seeds.resize(static_cast<size_t>(seedCount));
    for (CAiPathObjectSeed& s : seeds)
        s.edges.resize(static_cast<size_t>(edgeCount));
    return true;
}

void CAiPathObjectSeedSet::Place() {
    for (CAiPathObjectSeed& s : seeds)
        s.Place();
    if (seeds.empty()) return;
    centre = seeds[0].centre;
    radius = seeds[0].radius;
    // Grow the first seed's sphere to hold each further one.
    for (size_t i = 1; i < seeds.size(); ++i) {
        const CAiPathObjectSeed& s = seeds[i];
        const float d = Distance3(centre, s.centre);
        if (d + s.radius <= radius) continue;
        if (d + radius <= s.radius) {
            centre = s.centre;
            radius = s.radius;
            continue;
        }
        // The new sphere spans both far sides. Radius 1 at 0 and radius 2 at distance 5 give a
        // radius of 4 and t = 0.6, so the centre moves to 3 and covers -1 to 7. The distance is
        // not zero here, as one sphere would then hold the other and an earlier test would have
        // caught it.
        const float merged = (d + radius + s.radius) * 0.5f;
        const float t = (merged - radius) / d;
        centre = {centre.x + (s.centre.x - centre.x) * t, centre.y + (s.centre.y - centre.y) * t,
                  centre.z + (s.centre.z - centre.z) * t, 0};
        radius = merged;
    }
    radiusSquared = radius * radius;
}

void CAiPathObjectSeedSet::Clear() {
    seeds.clear();
    centre = {0, 0, 0, 0};
    radius = radiusSquared = 0.0f;
}

const CAiPathObjectSeed* CAiPathObject::FindEdgeByFlag(const CAiPathObjectSeedSet* set, int32_t family) {
    // The range check also keeps the shift below within 32 bits. A mask of -1 has all bits set and
    // so matches each family.
    if (!set || family < 0 || family > 31) return nullptr;
    for (const CAiPathObjectSeed& s : set->seeds)
        if (static_cast<uint32_t>(s.familyMask) & (1u << family)) return &s;
    return nullptr;
}
