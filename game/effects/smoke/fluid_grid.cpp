// The grid geometry shared by both kinds of smoke grid, the world mapping, and the density nodes with
// their lazily marched optical depths.
#include "game/effects/smoke/fluid_grid.h"

#include <cmath>

#include "engine/platform/memory/memalloc.h"
#include "game/objects/registry/object_host.h"

namespace {

// Negative depths mean "not computed". Marched depths are sums of densities, which start at 0 and
// grow, so they cannot be mistaken for it.
constexpr SFluidNode kEmptyNode = {{-1.0f, -1.0f, -1.0f, -1.0f}, -1.0f, 0.0f};

Vec4 UnitRow(const Vec4& row) {
    const float len = SqrtF(row.x * row.x + row.y * row.y + row.z * row.z + row.w * row.w);
    // A zero row stays zero instead of being divided by its length.
    return len > 0.0f ? Vec4Scale(row, 1.0f / len) : kVec4Zero;
}

float Clampf(float v, float lo, float hi) {
    // A NaN fails both comparisons and comes through unchanged; MakeSampleCoord relies on that to
    // detect it.
    return v < lo ? lo : (v > hi ? hi : v);
}

// Truncation that stays defined for any float.

float NodeField(const SFluidNode& n, int32_t k) {
    return k < 4 ? n.lightDepth[k] : n.viewDepth;
}

}  // namespace

CFluidGrid::~CFluidGrid() {
    // The class is named because a virtual call in a destructor would not reach a derived Release
    // anyway.
    CFluidGrid::Release();
}

void CFluidGrid::Release() {
    MemFree(nodes);
    // The null pointer is what makes IsUsable false.
    nodes = nullptr;
}

void CFluidGrid::LogRefused(const char* why) {
    if (refusalLogged_) return;
    refusalLogged_ = true;
    ObjectLog().Error("Fluid grid: %s; the grid stays empty\n", why);
}

bool CFluidGrid::InitGrid(const SFluidGridDesc& desc) {
    // The qualified call frees the base's nodes without running a derived class's Release.
    CFluidGrid::Release();
    // Sizes are cleared before any check, so each refusal below leaves an empty grid and not the
    // old sizes without nodes.
    cellCount = sizeX = sizeY = sliceSize = interiorCount = sizeZ = 0;
    // Sampling reads a cell and the next one on each axis, so it needs at least two.
    if (desc.sizeX < 2 || desc.sizeY < 2 || desc.sizeZ < 2) {
        LogRefused("a cell count below 2");
        return false;
    }
    // Checked a factor at a time: three sizes a record may hold overflow even a 64-bit product.
    int64_t cells = int64_t{desc.sizeX} * desc.sizeY;
    // The third factor is applied to at most 2^20 cells, so the product stays below 2^51.
    if (cells <= kFluidMaxCells) cells *= desc.sizeZ;
    if (cells > kFluidMaxCells) {
        LogRefused("more cells than a grid may have");
        return false;
    }
    // Inverted into a local, so a refused matrix leaves the members alone.
    Mat44 inverse;
    if (!Mat44Inverse(desc.worldMatrix, inverse)) {
        LogRefused("a world matrix without inverse");
        return false;
    }
    nodes = static_cast<SFluidNode*>(MemAlloc(static_cast<size_t>(cells) * sizeof(SFluidNode)));
    if (!nodes) {
        LogRefused("no memory for its nodes");
        return false;
    }
    sizeX = desc.sizeX;
    sizeY = desc.sizeY;
    sizeZ = desc.sizeZ;
    cellCount = static_cast<int32_t>(cells);
    sliceSize = sizeX * sizeY;
    // The border takes two layers from each axis: 16 x 16 x 16 cells have 14 x 14 x 14 = 2744
    // interior ones. A size of 2 gives none.
    interiorCount = (sizeX - 2) * (sizeY - 2) * (sizeZ - 2);
    // Must follow the assignments of nodes and cellCount, which it loops over; the allocated
    // memory has no node values yet.
    ResetNodes();
    worldMatrix = desc.worldMatrix;
    invWorldMatrix = inverse;
    axisX = UnitRow(worldMatrix.r[0]);
    axisY = UnitRow(worldMatrix.r[1]);
    axisZ = UnitRow(worldMatrix.r[2]);
    unitW = {0, 0, 0, 1};
    // The inverse's translation row is the world origin seen from the grid, so that is the view
    // point until another is set.
    viewPoint = invWorldMatrix.r[3];
    // The pointer is kept, not the targets: they must outlive their use by the grid, and marches
    // read their current values.
    nodeTargets = desc.nodeTargets;
    return true;
}

SFluidSampleCoord CFluidGrid::MakeSampleCoord(const Vec4& g) const {
    SFluidSampleCoord c;
    // The upper limit keeps the next cell inside the grid. With 16 cells the range is 0.5 ...
    // 14.5, so the base is at most 14 and its neighbour 15.
    const float px = Clampf(g.x, 0.5f, static_cast<float>(sizeX) - 1.5f);
    const float py = Clampf(g.y, 0.5f, static_cast<float>(sizeY) - 1.5f);
    const float pz = Clampf(g.z, 0.5f, static_cast<float>(sizeZ) - 1.5f);
    // A NaN fails both clamps' tests; it is read as the lowest position.
    c.ix = std::isnan(px) ? 0 : static_cast<int32_t>(px);
    c.iy = std::isnan(py) ? 0 : static_cast<int32_t>(py);
    c.iz = std::isnan(pz) ? 0 : static_cast<int32_t>(pz);
    // Base 0 with fraction 0.5 is position 0.5, the lower clamp limit.
    c.fx = std::isnan(px) ? 0.5f : px - static_cast<float>(c.ix);
    c.fy = std::isnan(py) ? 0.5f : py - static_cast<float>(c.iy);
    c.fz = std::isnan(pz) ? 0.5f : pz - static_cast<float>(c.iz);
    return c;
}

bool CFluidGrid::WorldToGrid(const Vec4& worldPoint, SFluidSampleCoord& out) const {
    if (!IsUsable()) return false;
    const Vec4 q = Vec4MulMat44(worldPoint, invWorldMatrix);
    // From the unit cube to cells: with 16 cells, q.x = 0.25 gives 0.75 x 16 = 12.
    const Vec4 g = {(q.x + 0.5f) * static_cast<float>(sizeX), (q.y + 0.5f) * static_cast<float>(sizeY),
                    (q.z + 0.5f) * static_cast<float>(sizeZ), 0.0f};
    // Written so that NaN is outside.
    if (!(g.x >= 0.0f && g.x < static_cast<float>(sizeX - 1))) return false;
    if (!(g.y >= 0.0f && g.y < static_cast<float>(sizeY - 1))) return false;
    if (!(g.z >= 0.0f && g.z < static_cast<float>(sizeZ - 1))) return false;
    out = MakeSampleCoord(g);
    return true;
}

bool CFluidGrid::VelocityAtWorldPoint(const Vec4& worldPoint, Vec4& out) const {
    SFluidSampleCoord coord;
    if (!WorldToGrid(worldPoint, coord)) {
        out = kVec4Zero;
        return false;
    }
    Vec4 v;
    SampleVelocity(coord, v, false);
    // Clearing w lets the matrix turn and scale the velocity without adding the volume's position.
    v.w = 0.0f;
    out = Vec4MulMat44(v, worldMatrix);
    return true;
}

Vec4 CFluidGrid::CornerToWorld(int32_t i, int32_t j, int32_t k) const {
    // Corner 0 maps to -0.5 and corner sizeX to +0.5, the two faces of the unit cube.
    const Vec4 q = {static_cast<float>(i) / static_cast<float>(sizeX) - 0.5f,
                    static_cast<float>(j) / static_cast<float>(sizeY) - 0.5f,
                    static_cast<float>(k) / static_cast<float>(sizeZ) - 0.5f, 1.0f};
    return Vec4MulMat44(q, worldMatrix);
}

Vec4 CFluidGrid::CellCentreToWorld(int32_t i, int32_t j, int32_t k) const {
    // Half a cell further than the corner: with 4 cells, i = 1 gives 1.5 / 4 - 0.5 = -0.125.
    const Vec4 q = {(static_cast<float>(i) + 0.5f) / static_cast<float>(sizeX) - 0.5f,
                    (static_cast<float>(j) + 0.5f) / static_cast<float>(sizeY) - 0.5f,
                    (static_cast<float>(k) + 0.5f) / static_cast<float>(sizeZ) - 0.5f, 1.0f};
    return Vec4MulMat44(q, worldMatrix);
}

namespace {

// a + (b - a) t: b carries the weight t.
Vec4 Towards(const Vec4& a, const Vec4& b, float t) {
    return Vec4Add(a, Vec4Scale(Vec4Sub(b, a), t));
}

}  // namespace

Vec4 FluidTrilinear(const Vec4 c[8], const SFluidSampleCoord& s) {
    // Neighbours along x are blended first, which leaves four values; y reduces them to two and z
    // to one.
    const Vec4 x00 = Towards(c[0], c[1], s.fx);
    const Vec4 x10 = Towards(c[2], c[3], s.fx);
    const Vec4 x01 = Towards(c[4], c[5], s.fx);
    const Vec4 x11 = Towards(c[6], c[7], s.fx);
    Vec4 r = Towards(Towards(x00, x10, s.fy), Towards(x01, x11, s.fy), s.fz);
    r.w = 0.0f;
    return r;
}

// ---- Density and optical depth ------------------------------------------------------------------------

void CFluidGrid::ResetNodes() {
    // Depths are cleared together with the densities they were summed from.
    if (!nodes) return;
    for (int32_t i = 0; i < cellCount; ++i)
        nodes[i] = kEmptyNode;
}

// Splatting does not clear depths already marched. After ResetNodes, all densities have to be
// added before the first depth query, or stored depths miss the later ones.
void CFluidGrid::AddDensity(const Vec4& worldPoint, float radius, float height) {
    SFluidSampleCoord unused;
    // The coordinate itself is not needed; the call rejects points outside and unusable grids.
    if (!WorldToGrid(worldPoint, unused)) return;
    const Vec4 q = Vec4MulMat44(worldPoint, invWorldMatrix);
    Vec4 half =
        Vec4Add(Vec4Add(Vec4Scale(axisX, radius), Vec4Scale(axisY, height)), Vec4Scale(axisZ, radius));
    half.w = 0.0f;
    Vec4 h = Vec4MulMat44(half, invWorldMatrix);
    // A turned volume can give negative components; the box is symmetric.
    const float hx = FabsF(h.x), hy = FabsF(h.y), hz = FabsF(h.z);
    // With 16 cells, q.x = 0 and hx = 0.1 give 6.4 and 9.6, so cells 6 to 9. The clamp stops at
    // size - 2, the last layer MarchDepth counts.
    const int32_t x0 =
        FluidClampI(FluidTruncToInt((q.x - hx + 0.5f) * static_cast<float>(sizeX)), 0, sizeX - 2);
    const int32_t x1 =
        FluidClampI(FluidTruncToInt((q.x + hx + 0.5f) * static_cast<float>(sizeX)), 0, sizeX - 2);
    const int32_t y0 =
        FluidClampI(FluidTruncToInt((q.y - hy + 0.5f) * static_cast<float>(sizeY)), 0, sizeY - 2);
    const int32_t y1 =
        FluidClampI(FluidTruncToInt((q.y + hy + 0.5f) * static_cast<float>(sizeY)), 0, sizeY - 2);
    const int32_t z0 =
        FluidClampI(FluidTruncToInt((q.z - hz + 0.5f) * static_cast<float>(sizeZ)), 0, sizeZ - 2);
    const int32_t z1 =
        FluidClampI(FluidTruncToInt((q.z + hz + 0.5f) * static_cast<float>(sizeZ)), 0, sizeZ - 2);
    for (int32_t z = z0; z <= z1; ++z)
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                Node(x, y, z).density += 0.001f;
}

bool CFluidGrid::IsDepthSet(int32_t x, int32_t y, int32_t z, int32_t k) const {
    // The cell itself is not checked; callers must pass one inside the grid.
    if (!nodes || k < 0 || k > kViewField) return false;
    return NodeField(nodes[Index(x, y, z)], k) >= 0.0f;
}

float CFluidGrid::MarchDepth(int32_t x, int32_t y, int32_t z, const Vec4& d, int32_t k) {
    if (!nodes) return 0.0f;
    float p[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    // Scaling by the sizes turns the direction into cells per axis, so grids with unequal sizes
    // are still crossed along the right line.
    const float s[3] = {d.x * static_cast<float>(sizeX), d.y * static_cast<float>(sizeY),
                        d.z * static_cast<float>(sizeZ)};
    const int32_t size[3] = {sizeX, sizeY, sizeZ};
    const float ax = FabsF(s[0]), ay = FabsF(s[1]), az = FabsF(s[2]);
    // Picks the axis with the most cells to cross. On a tie x wins over y and z, and y over z.
    int a;
    if (ax < ay && az <= ay)
        a = 1;
    else if (ax >= ay && az <= ax)
        a = 0;
    else
        a = 2;
    // No direction (or a broken one): nothing to march through.
    if (!(FabsF(s[a]) > 0.0f) || !std::isfinite(s[0]) || !std::isfinite(s[1]) || !std::isfinite(s[2]))
        return 0.0f;
    const float sigma = s[a] < 0.0f ? -1.0f : 1.0f;
    // The main axis moves one whole cell per step and the others at most one: (4, -2, 0) becomes
    // (1, -0.5, 0). The whole step guarantees that the loop reaches the border and ends.
    float step[3];
    for (int i = 0; i < 3; ++i)
        step[i] = i == a ? sigma : s[i] / FabsF(s[a]);
    float sum = 0.0f;
    for (;;) {
        int32_t idx[3];
        for (int i = 0; i < 3; ++i) {
            // Moving before reading is what leaves out the start cell.
            p[i] += step[i];
            // The main axis stays on whole numbers, so truncation is exact; the others are rounded
            // to the nearest cell.
            idx[i] =
                i == a ? FluidTruncToInt(p[i]) : FluidTruncToInt(p[i] >= 0.0f ? p[i] + 0.5f : p[i] - 0.5f);
            if (idx[i] < 0 || idx[i] > size[i] - 2) return sum;
        }
        ++marchSteps;
        const SFluidNode& n = Node(idx[0], idx[1], idx[2]);
        // A stored depth excludes its own node's density, so that density is added before the
        // stored depth completes the sum.
        sum += n.density;
        if (k >= 0 && NodeField(n, k) >= 0.0f) return sum + NodeField(n, k);
    }
}

void CFluidGrid::ComputeLightDepth(int32_t x, int32_t y, int32_t z, int32_t k) {
    if (!nodes || k < 0 || k > 3) return;
    const Vec4* target = nodeTargets ? nodeTargets->vectors[k] : nullptr;
    if (!target) {
        // Storing 0 instead of leaving -1 marks the node as done, so it is not tried again.
        Node(x, y, z).lightDepth[k] = 0.0f;
        return;
    }
    const Vec4 v = Vec4MulMat44(*target, invWorldMatrix);
    // The march runs against the target's vector. All cells share this direction for a given k, so
    // passing k lets the march end at a node whose depth is known.
    Node(x, y, z).lightDepth[k] = MarchDepth(x, y, z, Vec4Scale(v, -1.0f), k);
}

void CFluidGrid::ComputeViewDepth(int32_t x, int32_t y, int32_t z) {
    if (!nodes) return;
    const Vec4 c = {(static_cast<float>(x) + 0.5f) / static_cast<float>(sizeX) - 0.5f,
                    (static_cast<float>(y) + 0.5f) / static_cast<float>(sizeY) - 0.5f,
                    (static_cast<float>(z) + 0.5f) / static_cast<float>(sizeZ) - 0.5f, 1.0f};
    // Unlike light marches, the direction differs from cell to cell because the lines meet at the
    // view point.
    const Vec4 d = {viewPoint.x - c.x, viewPoint.y - c.y, viewPoint.z - c.z, viewPoint.w - 1.0f};
    // With -1 the march does not take over other nodes' depths, which belong to other directions.
    // The result is kept until ResetNodes, so viewPoint must be set before the first query.
    Node(x, y, z).viewDepth = MarchDepth(x, y, z, d, -1);
}

float CFluidGrid::DepthAt(const Vec4& worldPoint, int32_t k) {
    SFluidSampleCoord c;
    if (!WorldToGrid(worldPoint, c)) return 0.0f;
    Vec4 corners[8];
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i step along x, y and z, the corner order FluidTrilinear expects.
        const int32_t x = c.ix + (i & 1), y = c.iy + ((i >> 1) & 1), z = c.iz + ((i >> 2) & 1);
        if (!IsDepthSet(x, y, z, k)) {
            if (k == kViewField)
                ComputeViewDepth(x, y, z);
            else
                ComputeLightDepth(x, y, z, k);
        }
        // The depth travels in x, so the vector interpolation can serve for a single number.
        corners[i] = {NodeField(Node(x, y, z), k), 0, 0, 0};
    }
    return FluidTrilinear(corners, c).x;
}

float CFluidGrid::LightDepthAt(const Vec4& worldPoint, int32_t k) {
    // Keeps kViewField out, which DepthAt would otherwise answer with the view depth.
    if (k < 0 || k > 3) return 0.0f;
    return DepthAt(worldPoint, k);
}

float CFluidGrid::ViewDepthAt(const Vec4& worldPoint) {
    return DepthAt(worldPoint, kViewField);
}
