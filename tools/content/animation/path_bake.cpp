/*
 * Measures how far along its curve each key of a path lies and adds the result to the record.
 * BakePathDistances searches the tree for path tables and hands each record to BakeRecord, which
 * reads the float arrays, sums segment lengths from key to key and appends the missing fields.
 * Floats live in the tree as raw bits, so the small helpers convert them both ways.
 */
#include "tools/content/animation/path_bake.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/platform/math/curve.h"
#include "tools/content/data/xmb_tree.h"

namespace {

XmbTree* Child(XmbTree& node, const char* name) {
    for (XmbTree& c : node.children)
        if (c.name == name) return &c;
    return nullptr;
}

// The low 32 bits hold the float's pattern: 0x3F800000 reads as 1.0.
float FloatOf(const XmbTree& element) {
    const uint32_t bits = static_cast<uint32_t>(element.bits);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// A missing array or one of another type reads as empty rather than as an error.
std::vector<float> Floats(const XmbTree* array) {
    std::vector<float> v;
    if (!array || !array->isArray || array->type != kXmbFloat) return v;
    for (const XmbTree& e : array->children)
        v.push_back(FloatOf(e));
    return v;
}

XmbTree FloatArray(const char* name, const std::vector<float>& values) {
    XmbTree a = XmbTree::Array(name, kXmbFloat);
    for (float f : values) {
        XmbTree e;
        e.type = kXmbFloat;
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        e.bits = bits;
        a.Add(e);
    }
    return a;
}

XmbTree FloatScalar(const char* name, float f) {
    XmbTree s;
    s.name = name;
    s.type = kXmbFloat;
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    s.bits = bits;
    return s;
}

// Four floats make a key, so the caller must keep i below a quarter of the size.
Vec4 Key(const std::vector<float>& v, size_t i) {
    return {v[4 * i], v[4 * i + 1], v[4 * i + 2], v[4 * i + 3]};
}

bool BakeRecord(XmbTree& record, size_t index, std::string* why) {
    // A record that already has distances is left wholly as it is, without even the time check.
    if (Child(record, "PosDistArray_")) return true;
    std::vector<float> times = Floats(Child(record, "PosTimeArray_"));
    const std::vector<float> points = Floats(Child(record, "PosArray_"));
    const std::vector<float> tcb = Floats(Child(record, "PosTCBArray_"));
    if (points.empty()) return true;
    // Only keys with both a time and a full point count: 3 times and 16 point floats give 3 keys.
    const size_t n = std::min(times.size(), points.size() / 4);
    // Written as a negated comparison so that a NaN time fails too; equal times pass.
    for (size_t i = 1; i < n; ++i)
        if (!(times[i] >= times[i - 1])) {
            *why = "Path record " + std::to_string(index) + ": key times are not ascending";
            return false;
        }
    // The game ends the track at the total duration (0 when absent): the tangents are measured so too.
    float duration = 0.0f;
    if (const XmbTree* total = Child(record, "TotalDuration");
        total && !total->isArray && total->type == kXmbFloat)
        duration = FloatOf(*total);
    // This changes the working copy, not the record's own time array, and comes after the order
    // check.
    if (n > 1) times[n - 1] = duration;
    int32_t wrap = 0;
    if (const XmbTree* ofType = Child(record, "OfType"))
        wrap = static_cast<int32_t>(static_cast<uint32_t>(ofType->bits));
    // With fewer TCB records than keys, every segment is measured as a straight chord.
    const bool spline = n > 0 && tcb.size() / 4 >= n;
    const bool closed = wrap == 2;
    std::vector<float> dist(n, 0.0f);
    for (size_t i = 0; i + 1 < n; ++i) {
        const Vec4 p0 = Key(points, i), p1 = Key(points, i + 1);
        float length;
        if (spline) {
            const TcbNeighbours k = TcbSegmentNeighbours(int32_t(n), int32_t(i), closed);
            const float last = times[n - 1];
            // A neighbour taken from across the seam is shifted by one whole duration to keep the
            // times in order: with a duration of 10, a key at 8 borrowed from the lap before
            // counts as -2.
            auto time = [&times, last](int32_t key, int32_t w) {
                return times[size_t(key)] + (w == 0 ? 0.0f : (w > 0 ? last : -last));
            };
            const float tPrev = time(k.prev, k.prevWrap), tNext = time(k.next, k.nextWrap),
                        tNext2 = time(k.next2, k.next2Wrap);
            const TcbParams c0 = {tcb[4 * i], tcb[4 * i + 1], tcb[4 * i + 2]};
            const size_t nx = size_t(k.next);
            const TcbParams c1 = {tcb[4 * nx], tcb[4 * nx + 1], tcb[4 * nx + 2]};
            const HermiteSegment s = {
                p0, p1,
                TcbOutTangent(Key(points, size_t(k.prev)), p0, Key(points, nx), {tPrev, times[i], tNext}, c0),
                TcbInTangent(p0, Key(points, nx), Key(points, size_t(k.next2)), {times[i], tNext, tNext2},
                             c1)};
            ArcLengthTable table;
            HermiteArcTable(s, 0.0f, table);
            // The table is cumulative, so its last entry is the length of the whole segment.
            length = table.length[ArcLengthTable::kSamples];
        } else {
            length = Vec4LengthXYZW(Vec4Sub(p1, p0));
        }
        dist[i + 1] = dist[i] + length;
    }
    record.Add(FloatArray("PosDistArray_", dist));
    // A total that was given is kept even when the distances are new.
    if (!Child(record, "TotalLength")) record.Add(FloatScalar("TotalLength", n ? dist[n - 1] : 0.0f));
    return true;
}

}  // namespace

bool BakePathDistances(XmbTree& root, std::string* why) {
    if (root.name == "Path" || root.name == "RoadPath") {
        for (XmbTree& field : root.children) {
            // Only arrays of objects hold records; other fields of the table are passed over.
            if (!field.isArray || field.type != kXmbObject) continue;
            for (size_t i = 0; i < field.children.size(); ++i)
                if (!BakeRecord(field.children[i], i, why)) return false;
        }
        return true;
    }
    // Tables may sit at any depth. The first failure stops the walk, with the records already
    // baked left changed.
    for (XmbTree& child : root.children)
        if (!BakePathDistances(child, why)) return false;
    return true;
}
