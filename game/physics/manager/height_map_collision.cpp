/*
 * Answers collision questions against one square sector of height-map ground: vertical ground
 * lookups, swept segments and spheres, and the closest contact for resting spheres. Each grid cell
 * becomes two triangles in coordinates relative to the sector's origin, and cells in hole blocks
 * count as empty. Queries move their input into that space, find the cells concerned and run the
 * triangle helpers on them. For a lasting pair of bodies, CreatePairState makes a small cache of
 * built cells that CollideSpheres then receives back; its window slides over the grid and rebuilds
 * just the cells that are new to it. The shape borrows its data through Bind, so the data has to
 * outlive its use.
 */
#include "game/physics/manager/height_map_collision.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/platform/math/vec3.h"

namespace {

constexpr int kCells = CHeightMapSectorData::kCells;
// Slack for the test through which side a segment leaves a cell, so that rounding near a corner
// does not make it miss both neighbouring sides.
constexpr float kSideTolerance = 1e-6f;
// Added to the tolerance to report no contact: the distance is then well above the tolerance that
// was asked for.
constexpr float kNoContact = 1000.0f;
// Below this in both horizontal components of the unit direction, a cast counts as vertical and
// tests a single cell.
constexpr float kVertical = 0.001f;

using namespace vec3;
using vec3::Of;

// Drops w, which in a sphere holds the radius. The using declaration above is needed because this
// overload would otherwise hide vec3::Of from the functions here.
V3 Of(const kit::Vector4& v) {
    return {v.x, v.y, v.z};
}

// The upward unit normal of a triangle.
V3 UpNormal(const Vec4 t[3]) {
    V3 n = Cross(Sub(Of(t[1]), Of(t[0])), Sub(Of(t[2]), Of(t[0])));
    if (n.y < 0) n = Scale(n, -1);
    const float len = std::sqrt(Dot(n, n));
    return len > 0 ? Scale(n, 1.0f / len) : V3{0, 1, 0};
}

// The point of a triangle closest to p.
V3 ClosestOnTriangle(const V3& p, const V3& a, const V3& b, const V3& c) {
    // Sorts p into the region of a corner, an edge or the inside. The dot products d1 to d6 place
    // p along ab and ac as seen from a, b and c; the order of the tests matters, because each edge
    // test relies on the corner regions before it having been ruled out.
    const V3 ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
    const float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const V3 bp = Sub(p, b);
    const float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    // vc, vb and va are the unnormalised weights of c, b and a. One that is not positive puts p
    // beyond the opposite edge, and the answer is then the projection onto that edge.
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return Add(a, Scale(ab, d1 / (d1 - d3)));
    const V3 cp = Sub(p, c);
    const float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return Add(a, Scale(ac, d2 / (d2 - d6)));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return Add(b, Scale(Sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
    // p projects inside the triangle: dividing by the sum of the weights gives the barycentric
    // coordinates of the projection.
    const float denom = 1.0f / (va + vb + vc);
    return Add(a, Add(Scale(ab, vb * denom), Scale(ac, vc * denom)));
}

// Segment p + d t, t in [0, len], against a triangle (both sides): the distance along it, or -1.
float SegmentTriangle(const V3& p, const V3& d, float len, const Vec4 tri[3]) {
    const V3 a = Of(tri[0]), e1 = Sub(Of(tri[1]), a), e2 = Sub(Of(tri[2]), a);
    // The Möller-Trumbore test: u and v are barycentric coordinates, and t is a true distance
    // because d has unit length. The sign of det is ignored, which is what makes both sides count.
    const V3 h = Cross(d, e2);
    const float det = Dot(e1, h);
    // The segment runs parallel to the triangle's plane, or the triangle has no area; dividing by
    // det would be meaningless.
    if (std::fabs(det) < 1e-12f) return -1;
    const float inv = 1.0f / det;
    const V3 s = Sub(p, a);
    const float u = Dot(s, h) * inv;
    if (u < 0 || u > 1) return -1;
    const V3 q = Cross(s, e1);
    const float v = Dot(d, q) * inv;
    if (v < 0 || u + v > 1) return -1;
    const float t = Dot(e2, q) * inv;
    return t >= 0 && t <= len ? t : -1;
}

// A sphere swept along p + d t against a triangle by conservative advancement: the first t at which it
// touches, or -1.
// How far into a touched triangle a move may point and still count as leaving it or sliding over it.
constexpr float kLeaveTolerance = 1e-4f;

float SphereTriangle(const V3& p, const V3& d, float len, float radius, const Vec4 tri[3], V3& normal) {
    const V3 a = Of(tri[0]), b = Of(tri[1]), c = Of(tri[2]);
    float t = 0;
    // Moving along a unit direction by the current gap cannot carry the sphere past the triangle.
    // A sphere of radius 1 whose centre is 5 above flat ground, moving straight down, has a gap of
    // 4, advances to t = 4 and touches there in the second round. A grazing path that is still
    // closing in after 64 rounds counts as a miss.
    for (int iteration = 0; iteration < 64; ++iteration) {
        const V3 at = Add(p, Scale(d, t));
        const V3 closest = ClosestOnTriangle(at, a, b, c);
        const V3 away = Sub(at, closest);
        const float dist = std::sqrt(Dot(away, away));
        const float gap = dist - radius;
        if (gap <= 1e-5f) {
            // The normal points from the touched point to the sphere's centre, so it can point
            // down for a sphere that comes from below. A centre exactly on the triangle has no
            // such direction and takes the upward normal.
            normal = dist > 0 ? Scale(away, 1.0f / dist) : UpNormal(tri);
            // A sphere that starts touching and moves along or off the triangle does not hit it: otherwise
            // anything resting on the ground could neither leave it nor slide over it.
            if (iteration == 0 && Dot(d, normal) > -kLeaveTolerance) return -1;
            return t;
        }
        t += gap;
        if (t > len) return -1;
    }
    return -1;
}

// The cell of a grid-relative coordinate: one far outside either side (or not a number) is taken as the
// farthest cell that way, for the callers clamp it to the grid.
int32_t CellOf(float v, float s) {
    // Floor and not a plain cast, which would round -0.5 up into cell 0. The limits are the
    // outermost floats that still fit 32 bits, since casting a larger value is undefined;
    // not-a-number fails both comparisons and yields the minimum.
    const float cell = std::floor(v / s);
    if (cell >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
    return cell > -2147483520.0f ? static_cast<int32_t>(cell) : std::numeric_limits<int32_t>::min();
}

}  // namespace

// ---- Cells --------------------------------------------------------------------------------------------

float CHeightMapCell::HeightAt(float x, float z) const {
    // The shared corners of the two triangles are their vertices 1 and 2 of the first one (corners 1 and
    // 3 of the cell): the point's side of that diagonal picks the triangle.
    const Vec4& c1 = triangles[0][1];
    const Vec4& c3 = triangles[0][2];
    const Vec4& c0 = triangles[0][0];
    const float side = (c3.x - c1.x) * (z - c1.z) - (c3.z - c1.z) * (x - c1.x);
    // The same expression for corner 0, which belongs to the first triangle: equal signs put the
    // point in that triangle. On the diagonal itself either choice gives the same height.
    const float sideOfFirst = (c3.x - c1.x) * (c0.z - c1.z) - (c3.z - c1.z) * (c0.x - c1.x);
    const Vec4* t = (side < 0) == (sideOfFirst < 0) ? triangles[0] : triangles[1];
    const V3 n = Cross(Sub(Of(t[1]), Of(t[0])), Sub(Of(t[2]), Of(t[0])));
    // A triangle that stands upright or has no area has no single height over a point, so its
    // first vertex answers.
    if (std::fabs(n.y) < 1e-12f) return t[0].y;
    // The plane equation solved for y. For ground rising by 1 per unit of x from height 2, the
    // normal is along (-1, 1, 0), and x = 0.5 gives 2 - (-0.5) / 1 = 2.5. The normal's length and
    // sign cancel out, so it need not be normalised or point up.
    return t[0].y - (n.x * (x - t[0].x) + n.z * (z - t[0].z)) / n.y;
}

// ---- Sector shape -------------------------------------------------------------------------------------

CHeightMapSectorShape::CHeightMapSectorShape() {
    shape_ = kit::CreateUserShape(this);
    if (shape_) shape_->userData = kUserValue;
}

CHeightMapSectorShape::~CHeightMapSectorShape() {
    if (shape_) shape_->RemoveReference();
}

// Keeps the pointer without copying the data. Null unbinds the shape and leaves a box whose
// minimum lies above its maximum, which contains nothing.
void CHeightMapSectorShape::Bind(const CHeightMapSectorData* data, float newThickness) {
    data_ = data;
    thickness = newThickness;
    if (!data) {
        boxMin_ = {1, 1, 1, 1};
        boxMax_ = {-1, -1, -1, 1};
        return;
    }
    // The box reaches below the lowest ground by the thickness, so that a sphere sunk into the
    // ground is still found by box tests.
    boxMin_ = {data->min.x, data->min.y - newThickness, data->min.z, 1.0f};
    boxMax_ = {data->max.x, data->max.y, data->max.z, 1.0f};
}

void CHeightMapSectorShape::GetAabb(kit::Vector4& min, kit::Vector4& max) const {
    min = {boxMin_.x, boxMin_.y, boxMin_.z, 1.0f};
    max = {boxMax_.x, boxMax_.y, boxMax_.z, 1.0f};
}

// The diagonal alternates along the rim of each 16 by 16 block and is uniform inside it. Cells (0,
// 1), (15, 2) and (5, 0) are flipped, while (0, 2), (15, 1) and (5, 3) are not.
bool CHeightMapSectorShape::IsFlipped(int32_t i, int32_t j) {
    const int32_t a = i & 15, b = j & 15;
    if (a == 0 && (j & 1)) return true;
    if (a == 15 && !(j & 1)) return true;
    // The first and last columns are settled by j alone, so a block's corner cells do not reach
    // the row rules below.
    if (a == 0 || a == 15) return false;
    if (b == 0 && (i & 1)) return true;
    if (b == 15 && !(i & 1)) return true;
    return false;
}

bool CHeightMapSectorShape::IsHoleCell(int32_t i, int32_t j) const {
    if (!data_ || !data_->blockFlags) return false;
    // The table has a border of one entry before the first block, hence the + 1: cell (20, 5) lies
    // in block (1, 0) and reads column 2 of row 1. The indices must not be negative, as the
    // division would round them towards block 0.
    const int32_t entry = (i / 16 + 1) + (j / 16 + 1) * CHeightMapSectorData::kBlockTableWidth;
    return (data_->blockFlags[entry] & CHeightMapSectorData::kHoleBlock) != 0;
}

float CHeightMapSectorShape::CornerHeight(int32_t i, int32_t j) const {
    if (!data_ || !data_->samples) return 0.0f;
    // Samples are stored row by row along i, with sampleStride elements from one to the next.
    const size_t at = static_cast<size_t>(j * CHeightMapSectorData::kSamples + i) * data_->sampleStride;
    uint16_t half = data_->samples[at];
    // Swaps the two bytes: a value read as 0x003C becomes 0x3C00 before the conversion.
    if (data_->bigEndian) half = static_cast<uint16_t>((half >> 8) | (half << 8));
    return HalfToFloat(half);
}

// Vertices come out relative to the sector's origin, height included. The corners go round the
// cell so that c[1] and c[3] are the ends of the diagonal: (i, j+1) and (i+1, j) if flipped, (i+1,
// j+1) and (i, j) if not. HeightAt and GroundAt rely on the diagonal being vertices 1 and 2 of the
// first triangle.
void CHeightMapSectorShape::CellTriangles(int32_t i, int32_t j, Vec4 out[2][3]) const {
    const float s = CellSize();
    auto corner = [&](int32_t ci, int32_t cj) { return Vec4{ci * s, CornerHeight(ci, cj), cj * s, 0.0f}; };
    Vec4 c[4];
    if (IsFlipped(i, j)) {
        c[0] = corner(i, j), c[1] = corner(i, j + 1), c[2] = corner(i + 1, j + 1), c[3] = corner(i + 1, j);
    } else {
        c[0] = corner(i, j + 1), c[1] = corner(i + 1, j + 1), c[2] = corner(i + 1, j), c[3] = corner(i, j);
    }
    out[0][0] = c[0], out[0][1] = c[1], out[0][2] = c[3];
    out[1][0] = c[1], out[1][1] = c[2], out[1][2] = c[3];
}

bool CHeightMapSectorShape::HasGroundAt(const Vec4& point) const {
    if (!data_) return false;
    const float extent = kCells * data_->cellSize;
    const float x = point.x - data_->origin.x, z = point.z - data_->origin.z;
    // The far edge is excluded, so a point there is not in this sector. Written as a negated range
    // so that not-a-number is rejected too.
    if (!(x >= 0 && x < extent && z >= 0 && z < extent)) return false;
    return !IsHoleCell(CellOf(x, data_->cellSize), CellOf(z, data_->cellSize));
}

bool CHeightMapSectorShape::GroundAt(const Vec4& point, float& height, Vec4& normal) const {
    if (!HasGroundAt(point)) return false;
    const float x = point.x - data_->origin.x, z = point.z - data_->origin.z;
    // A coordinate just under the far edge can round up to kCells in the division, and that cell
    // does not exist.
    const int32_t i = std::min(CellOf(x, data_->cellSize), kCells - 1);
    const int32_t j = std::min(CellOf(z, data_->cellSize), kCells - 1);
    CHeightMapCell cell;
    CellTriangles(i, j, cell.triangles);
    height = data_->origin.y + cell.HeightAt(x, z);
    // The triangle on the point's side of the diagonal.
    const Vec4& c1 = cell.triangles[0][1];
    const Vec4& c3 = cell.triangles[0][2];
    const Vec4& c0 = cell.triangles[0][0];
    const float side = (c3.x - c1.x) * (z - c1.z) - (c3.z - c1.z) * (x - c1.x);
    const float sideOfFirst = (c3.x - c1.x) * (c0.z - c1.z) - (c3.z - c1.z) * (c0.x - c1.x);
    const V3 n = UpNormal((side < 0) == (sideOfFirst < 0) ? cell.triangles[0] : cell.triangles[1]);
    normal = {n.x, n.y, n.z, 0.0f};
    return true;
}

// Reports a hit only if its fraction of the way is smaller than `best`; otherwise fraction and
// normal are left untouched. A radius of zero or less casts a line, any other a sphere.
bool CHeightMapSectorShape::CastSegment(const kit::Vector4& from, const kit::Vector4& to, float radius,
                                        float best, float& fraction, kit::Vector4& normal) const {
    lastCellsTested.store(0, std::memory_order_relaxed);
    if (!data_ || !data_->samples) return false;
    const float s = data_->cellSize;
    const V3 p = Sub(Of(from), Of(data_->origin));
    const V3 q = Sub(Of(to), Of(data_->origin));
    const kit::Vector4 delta{to.x - from.x, to.y - from.y, to.z - from.z, to.w - from.w};
    const float len =
        std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z + delta.w * delta.w);
    // A segment whose length is no number (its points not finite, or so far apart that the length
    // overflows) has no direction to walk.
    if (!(len > 0.0001f && len <= 3.4e38f)) return false;
    const V3 d = Scale(Sub(q, p), 1.0f / len);
    const bool vertical = std::fabs(d.x) < kVertical && std::fabs(d.z) < kVertical;

    // Cells outside the grid hold nothing: the walk starts where the segment enters the grid.
    const float extent = kCells * s;
    // Clips the segment to the grid's square, one axis at a time. With an extent of 64, a start at
    // x = -10 and a direction of 0.5 in x, the segment is inside from t = 20 to t = 148; the
    // latest entry and the earliest exit over both axes remain.
    float tEnter = 0, tExit = len;
    const float start[2] = {p.x, p.z}, dir[2] = {d.x, d.z};
    for (int axis = 0; axis < 2; ++axis) {
        // Parallel to this pair of edges there is no crossing to compute: the segment is either
        // beside the grid for its whole length or not limited by this axis.
        if (std::fabs(dir[axis]) < 1e-12f) {
            if (start[axis] < 0 || start[axis] > extent) return false;
            continue;
        }
        float t0 = (0 - start[axis]) / dir[axis], t1 = (extent - start[axis]) / dir[axis];
        if (t0 > t1) std::swap(t0, t1);
        tEnter = std::max(tEnter, t0);
        tExit = std::min(tExit, t1);
    }
    if (tEnter > tExit) return false;
    const V3 walkStart = Add(p, Scale(d, tEnter));
    const V3 walkEnd = Add(p, Scale(d, tExit));
    // Rounding at the grid's edge can put an entry point just outside, so the cells are clamped.
    int32_t ci = std::clamp(CellOf(walkStart.x, s), 0, kCells - 1);
    int32_t cj = std::clamp(CellOf(walkStart.z, s), 0, kCells - 1);
    const int32_t ei = std::clamp(CellOf(walkEnd.x, s), 0, kCells - 1);
    const int32_t ej = std::clamp(CellOf(walkEnd.z, s), 0, kCells - 1);

    // Any hit has a fraction of at most 1, so 2 means none so far.
    float kept = 2.0f;
    V3 keptNormal{0, 1, 0};
    uint32_t cellsTested = 0;
    // The walk goes one way along each axis, so it cannot need more steps than this; the bound
    // guarantees an end whatever the rounding does.
    const int32_t maxSteps = 2 * kCells + 4;
    for (int32_t step = 0; step < maxSteps; ++step) {
        // A hole is skipped without ending the walk, for the segment may meet ground behind it.
        if (ci >= 0 && ci < kCells && cj >= 0 && cj < kCells && !IsHoleCell(ci, cj)) {
            ++cellsTested;
            Vec4 tris[2][3];
            CellTriangles(ci, cj, tris);
            for (const auto& tri : tris) {
                // For a line this upward normal is the result; for a sphere SphereTriangle
                // overwrites it on a hit. The triangles are tested against the whole segment, so t
                // counts from its start and not from the cell's edge.
                V3 n = UpNormal(tri);
                const float t =
                    radius <= 0 ? SegmentTriangle(p, d, len, tri) : SphereTriangle(p, d, len, radius, tri, n);
                if (t < 0) continue;
                const float f = t / len;
                if (f < kept) {
                    kept = f;
                    keptNormal = n;
                }
            }
        }
        if (vertical) break;
        // Cells come in the order the line crosses them, so its first hit is the nearest. A sphere
        // goes on, because it can reach a triangle of a later cell sooner than the one it has
        // already found.
        if (radius <= 0 && kept <= 1.0f && kept > 0) break;
        // A line ends in the cell of its end point. A sphere steps on past that cell, and because
        // this test follows the triangle tests, the cell it steps into is still examined if it is
        // in the grid.
        const bool pastEnd = (d.x > 0 && ci > ei) || (d.x < 0 && ci < ei) || (d.z > 0 && cj > ej) ||
                             (d.z < 0 && cj < ej) || (ci == ei && cj == ej && radius <= 0);
        if (pastEnd || ci < 0 || cj < 0 || ci >= kCells || cj >= kCells) break;
        // Where the segment leaves the cell: through +z, -z, -x or +x, in that order.
        const float x0 = ci * s, x1 = x0 + s, z0 = cj * s, z1 = z0 + s;
        auto within = [](float v, float lo, float hi) {
            return v >= lo - kSideTolerance && v <= hi + kSideTolerance;
        };
        // Computes where the line meets the plane of each side it heads for and takes the side
        // whose crossing lies within the cell. In a unit cell, from (0.5, 0.25) along (0.6, 0.8)
        // in x and z, it reaches z = 1 at x = 1.06, outside, but x = 1 at z = 0.92, so the walk
        // goes to +x.
        if (d.z > 0 && within(p.x + d.x * (z1 - p.z) / d.z, x0, x1)) {
            ++cj;
        } else if (d.z < 0 && within(p.x + d.x * (z0 - p.z) / d.z, x0, x1)) {
            --cj;
        } else if (d.x < 0 && within(p.z + d.z * (x0 - p.x) / d.x, z0, z1)) {
            --ci;
        } else if (d.x > 0 && within(p.z + d.z * (x1 - p.x) / d.x, z0, z1)) {
            ++ci;
        } else {
            break;  // no side crossing: the walk would make no progress
        }
    }
    lastCellsTested.store(cellsTested, std::memory_order_relaxed);
    if (!(kept >= 0 && kept <= 1.0f) || !(kept < best)) return false;
    fraction = kept;
    normal = {keptNormal.x, keptNormal.y, keptNormal.z, 0.0f};
    return true;
}

void CHeightMapSectorShape::CollideSpheres(const kit::Vector4* spheres, int count, float tolerance,
                                           kit::Vector4* out, void* pairState) const {
    auto* cache = static_cast<CHeightMapCellCache*>(pairState);
    // A cache created for a shape without samples has no cells; the spheres then build their cells
    // as they go.
    if (cache && !cache->HasCells()) cache = nullptr;
    for (int k = 0; k < count; ++k)
        CollideSphere(spheres[k], tolerance, out[k], cache);
}

void CHeightMapSectorShape::CollideSphere(const kit::Vector4& sphere, float tolerance, kit::Vector4& out,
                                          CHeightMapCellCache* cache) const {
    // The answer holds a normal in xyz and the distance in w. This default stands if nothing is
    // found.
    out = {0, 1, 0, tolerance + kNoContact};
    if (!data_ || !data_->samples) return;
    const float r = sphere.w, grow = r + tolerance;
    const V3 c = Sub(Of(sphere), Of(data_->origin));
    const float s = data_->cellSize;
    float bestGap = 3.4e38f;
    V3 bestNormal{0, 1, 0};
    // Compared in world coordinates, since boxMin_ and boxMax_ are; the cell tests below use the
    // centre relative to the origin.
    const bool overlaps = sphere.x + grow >= boxMin_.x && sphere.x - grow <= boxMax_.x &&
                          sphere.y + grow >= boxMin_.y && sphere.y - grow <= boxMax_.y &&
                          sphere.z + grow >= boxMin_.z && sphere.z - grow <= boxMax_.z;
    if (overlaps) {
        const int32_t i0 = std::clamp(CellOf(c.x - grow, s), 0, kCells - 1);
        const int32_t i1 = std::clamp(CellOf(c.x + grow, s), 0, kCells - 1);
        const int32_t j0 = std::clamp(CellOf(c.z - grow, s), 0, kCells - 1);
        const int32_t j1 = std::clamp(CellOf(c.z + grow, s), 0, kCells - 1);
        for (int32_t j = j0; j <= j1; ++j) {
            for (int32_t i = i0; i <= i1; ++i) {
                CHeightMapCell local;
                const CHeightMapCell* cell = nullptr;
                if (cache) {
                    // May slide the cache's window and overwrite cells, so the reference is good
                    // only until the next GetCell. A hole cell has no usable triangles or bounds,
                    // hence the check of valid before anything else is read.
                    cell = &cache->GetCell(i, j);
                    if (!cell->valid) continue;
                } else {
                    if (IsHoleCell(i, j)) continue;
                    CellTriangles(i, j, local.triangles);
                    float lo = 3.4e38f, hi = -3.4e38f;
                    for (const auto& tri : local.triangles)
                        for (const Vec4& v : tri)
                            lo = std::min(lo, v.y), hi = std::max(hi, v.y);
                    local.min = {i * s, lo, j * s, 0};
                    local.max = {(i + 1) * s, hi, (j + 1) * s, 0};
                    cell = &local;
                }
                if (c.x + grow < cell->min.x || c.x - grow > cell->max.x || c.y + grow < cell->min.y ||
                    c.y - grow > cell->max.y || c.z + grow < cell->min.z || c.z - grow > cell->max.z)
                    continue;
                for (const auto& tri : cell->triangles) {
                    const V3 closest = ClosestOnTriangle(c, Of(tri[0]), Of(tri[1]), Of(tri[2]));
                    const V3 away = Sub(c, closest);
                    const float dist = std::sqrt(Dot(away, away));
                    const float gap = dist - r;
                    // Keeps the closest triangle within the tolerance; on a tie the first one
                    // found stays.
                    if (gap > tolerance || gap >= bestGap) continue;
                    bestGap = gap;
                    bestNormal = dist > 0 ? Scale(away, 1.0f / dist) : UpNormal(tri);
                }
            }
        }
    }
    if (bestGap <= tolerance) {
        if (bestNormal.y <= 0) {
            // The centre lies under the surface, so the normal is turned up and the distance
            // measured to a sphere resting on top. With radius 1 and a gap of -0.5 the centre is
            // 0.5 below and has to rise by 1.5: -2 + 0.5 = -1.5.
            out = {-bestNormal.x, -bestNormal.y, -bestNormal.z, -2.0f * r - bestGap};
        } else {
            out = {bestNormal.x, bestNormal.y, bestNormal.z, bestGap};
        }
        return;
    }
    float height = 0;
    Vec4 normal;
    if (!GroundAt({sphere.x, sphere.y, sphere.z, 1.0f}, height, normal)) return;
    // No triangle is near enough, but the sphere may have sunk beneath the ground, so its lowest
    // point is compared with the height straight above or below it. With a thickness of 2, radius
    // 0.5 and ground at 10, a centre at 9 gives -1.5 and counts as contact, while one at 7 gives
    // -3.5 and does not.
    const float distance = sphere.y - r - height;
    out = {normal.x, normal.y, normal.z, distance};
    if (distance < -thickness || distance > 0) out.w = tolerance + kNoContact;
}

void* CHeightMapSectorShape::CreatePairState(const kit::Vector4& convexMin,
                                             const kit::Vector4& convexMax) const {
    if (!data_ || !data_->samples) return nullptr;
    // The window is chosen from the horizontal extent alone, so y stays 0.
    const Vec4 lo{convexMin.x - data_->origin.x, 0, convexMin.z - data_->origin.z, 0};
    const Vec4 hi{convexMax.x - data_->origin.x, 0, convexMax.z - data_->origin.z, 0};
    const CHeightMapWindow w = HeightMapWindowFor(lo, hi, data_->cellSize);
    CHeightMapCellCache* cache = CHeightMapCellCache::Create(w.size, this);
    // Builds the cells under the body's box at once. Later queries move the window on through
    // GetCell, but its size stays as chosen here.
    if (cache->HasCells()) cache->MoveWindow(w.firstI, w.firstJ, w.lastI, w.lastJ);
    return cache;
}

void CHeightMapSectorShape::DestroyPairState(void* state) const {
    delete static_cast<CHeightMapCellCache*>(state);
}

CHeightMapWindow HeightMapWindowFor(const Vec4& boxMin, const Vec4& boxMax, float cellSize) {
    const float extent = std::max(boxMax.x - boxMin.x, boxMax.z - boxMin.z);
    // The wider side in cells, rounded to the nearest, between 2 and 8: a box 3.2 wide over cells
    // of 1 gives floor(3.7) = 3.
    const int32_t size = std::clamp(static_cast<int32_t>(std::floor(extent / cellSize + 0.5f)), 2, 8);
    // Just inside the far edge, so that a box beyond the grid is mapped to the last cell and not
    // to one past it.
    const float far = kCells * cellSize - 0.0001f;
    CHeightMapWindow w;
    w.size = size;
    w.firstI = static_cast<int32_t>(std::clamp(boxMin.x, 0.0f, far) * (1.0f / cellSize));
    w.firstJ = static_cast<int32_t>(std::clamp(boxMin.z, 0.0f, far) * (1.0f / cellSize));
    w.lastI = w.firstI + size - 1;
    w.lastJ = w.firstJ + size - 1;
    // A window that sticks out is pushed back whole and keeps its size: with size 3 and a first
    // cell of kCells - 1, it moves back by 2 and covers the last three cells.
    if (w.lastI > kCells - 1) {
        w.firstI -= w.lastI - (kCells - 1);
        w.lastI = kCells - 1;
    }
    if (w.lastJ > kCells - 1) {
        w.firstJ -= w.lastJ - (kCells - 1);
        w.lastJ = kCells - 1;
    }
    return w;
}

// ---- Cell cache ---------------------------------------------------------------------------------------

CHeightMapCellCache* CHeightMapCellCache::Create(int32_t size, const CHeightMapSectorShape* shape) {
    auto* cache = new CHeightMapCellCache;
    cache->size = std::clamp(size, 2, 8);
    cache->shape_ = shape;
    if (shape && shape->Data() && shape->Data()->samples)
        cache->cells_.resize(static_cast<size_t>(cache->size * cache->size));
    return cache;
}

// The cells form a ring on both axes, so moving the window relocates none of them. With size 4,
// origin 10 and ring 0, cell 12 is in column 2; after a move by 1, origin 11 and ring 1 give
// column 2 again, and the new cell 14 takes column 0, which cell 10 left. This holds only for
// cells inside the window, as others wrap onto a slot in use.
CHeightMapCell& CHeightMapCellCache::Slot(int32_t i, int32_t j) {
    const int32_t n = size;
    const int32_t column = ((ringX + i - originX) % n + n) % n;
    const int32_t row = ((ringZ + j - originZ) % n + n) % n;
    return cells_[static_cast<size_t>(row * n + column)];
}

void CHeightMapCellCache::BuildCell(int32_t i, int32_t j) {
    CHeightMapCell& cell = Slot(i, j);
    ++buildCount;
    if (shape_->IsHoleCell(i, j)) {
        // The slot's previous triangles and bounds remain, so valid must be read first.
        cell.valid = 0;
        return;
    }
    const float s = shape_->CellSize();
    shape_->CellTriangles(i, j, cell.triangles);
    cell.mainDiagonal = CHeightMapSectorShape::IsFlipped(i, j) ? 0 : 1;
    float lo = 3.4e38f, hi = -3.4e38f;
    // The two triangles use just these four corners, so the corners' lowest and highest heights
    // bound the cell.
    for (int32_t cj = j; cj <= j + 1; ++cj)
        for (int32_t ci = i; ci <= i + 1; ++ci) {
            const float h = shape_->CornerHeight(ci, cj);
            lo = std::min(lo, h);
            hi = std::max(hi, h);
        }
    cell.min = {i * s, lo, j * s, 0};
    cell.max = {(i + 1) * s, hi, (j + 1) * s, 0};
    cell.valid = 1;
}

bool CHeightMapCellCache::MoveWindow(int32_t firstI, int32_t firstJ, int32_t lastI, int32_t lastJ) {
    if (cells_.empty()) return false;
    const int32_t n = size;
    // A negative origin marks a cache that has not been filled. This first call takes the start
    // cell alone, pulled back to fit the grid, and ignores lastI and lastJ.
    if (originX < 0 || originZ < 0) {
        originX = std::min(firstI, kCells - n);
        originZ = std::min(firstJ, kCells - n);
        ringX = ringZ = 0;
        for (int32_t j = 0; j < n; ++j)
            for (int32_t i = 0; i < n; ++i)
                BuildCell(originX + i, originZ + j);
        return true;
    }
    if (firstI >= originX && firstJ >= originZ && lastI < originX + n && lastJ < originZ + n) return false;
    // The smallest shift that brings the wanted cells in. With size 4 and origin 10, a request for
    // 12 to 14 moves by 14 - 4 - 10 + 1 = 1, to 11 to 14. The request must be no wider than the
    // window and lie in the grid, as no clamping happens here.
    const int32_t dx = firstI < originX ? firstI - originX : std::max(lastI - n - originX + 1, 0);
    const int32_t dz = firstJ < originZ ? firstJ - originZ : std::max(lastJ - n - originZ + 1, 0);
    const int32_t oldX = originX, oldZ = originZ;
    originX += dx;
    originZ += dz;
    // The old and new windows overlap, so cells in both are kept and just the rest are built: a
    // move by 1 along one axis at size 4 builds 4 of 16.
    if (std::abs(dx) < n && std::abs(dz) < n) {
        // Origin and ring have to move together and before BuildCell, which finds its slot through
        // them.
        ringX = ((ringX + dx) % n + n) % n;
        ringZ = ((ringZ + dz) % n + n) % n;
        for (int32_t j = originZ; j < originZ + n; ++j)
            for (int32_t i = originX; i < originX + n; ++i)
                if (i < oldX || i >= oldX + n || j < oldZ || j >= oldZ + n) BuildCell(i, j);
    } else {
        ringX = ringZ = 0;
        for (int32_t j = originZ; j < originZ + n; ++j)
            for (int32_t i = originX; i < originX + n; ++i)
                BuildCell(i, j);
    }
    return true;
}

// Needs a cache that has cells and a cell inside the grid. The reference points into the ring and
// may show another cell after a later move.
const CHeightMapCell& CHeightMapCellCache::GetCell(int32_t i, int32_t j, bool* moved) {
    bool didMove = false;
    if (originX < 0 || i < originX || j < originZ || i >= originX + size || j >= originZ + size) {
        // The window moves to start at the cell (as far as the grid lets it).
        const int32_t x = std::clamp(i, 0, kCells - size), z = std::clamp(j, 0, kCells - size);
        // On an unfilled cache just the start counts. Otherwise the request spans a full window,
        // which makes the window start exactly at x and z.
        didMove = originX < 0 ? MoveWindow(x, z, x, z) : MoveWindow(x, z, x + size - 1, z + size - 1);
    }
    if (moved) *moved = didMove;
    return Slot(i, j);
}

// Takes coordinates relative to the sector's origin and gives null outside the grid, for
// not-a-number and for an empty cache. A hole still returns its cell, with valid at 0.
const CHeightMapCell* CHeightMapCellCache::GetCellAt(float x, float z) {
    const float s = shape_->CellSize();
    if (!(x >= 0 && z >= 0 && x < kCells * s && z < kCells * s) || cells_.empty()) return nullptr;
    return &GetCell(CellOf(x, s), CellOf(z, s));
}
