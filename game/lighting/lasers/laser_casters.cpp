// The curtains' casters: cells built once from the zone's first volume, one cell cast per call, the comb
// drawn row by row and the lights dimmed along the beams.
#include <algorithm>
#include <cmath>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/render/core/records/helpers.h"
#include "game/lighting/lasers/shape_intersection.h"
#include "game/lighting/lights/light_entity.h"
#include "game/lighting/lights/light_params.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/world/zones/zone.h"

namespace {

// The sweeping slice's half-thickness along a cell's beam.
constexpr float kSlice = 0.005f;

float Length3(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

Vec4 ToWorld(const Vec4& local, const Mat44& frame) {
    Vec4 p = MatrixTransformPoint(local, frame);
    p.w = 1.0f;
    return p;
}

// The volume's local frame in the world, its axes normalised; the lengths of its axes go to scale. False
// for a matrix with no inverse or an axis without length.
bool VolumeFrame(const CZone& zone, const ZoneVolume& volume, Mat44& frame, Vec4& scale) {
    // The volume stores world to local, so its inverse gives the local axes and origin in the
    // world, one per row.
    Mat44 local;
    if (!Mat44Inverse(volume.matrixInv, local)) return false;
    // Points tested against a carried zone are first moved by its attached transform.
    if (const Mat44* attached = zone.AttachedTransform()) {
        Mat44 back;
        if (!Mat44Inverse(*attached, back)) return false;
        // Local to zone space first, then back through the attached transform to the world. The
        // order of the factors matters.
        local = Mat44Mul(local, back);
    }
    for (int axis = 0; axis < 3; ++axis) {
        const float length = Length3(local.r[axis]);
        // Written as a negated comparison so that NaN is refused along with axes too short to
        // divide by.
        if (!(length > 1e-6f) || !std::isfinite(length)) return false;
        (&scale.x)[axis] = length;
        // With unit axes, distances along them are world distances. The size taken out here comes
        // back through scale: an axis (0, 2, 0) becomes (0, 1, 0) with a scale of 2.
        local.r[axis] = {local.r[axis].x / length, local.r[axis].y / length, local.r[axis].z / length, 0.0f};
    }
    local.r[3].w = 1.0f;
    // The frame is written only on success, but scale may already be partly filled when false is
    // returned.
    frame = local;
    return true;
}

// The memory comes from the bank's arena and the caster does not free it. Placement new runs the
// constructors, as the arena hands out raw memory. Both Build methods limit the count before
// calling.
CLaserCell* TakeCells(CResourceBank* bank, int32_t count) {
    void* memory = ArenaAllocAligned(bank, sizeof(CLaserCell) * size_t(count), alignof(CLaserCell));
    if (!memory) return nullptr;
    auto* cells = static_cast<CLaserCell*>(memory);
    for (int32_t i = 0; i < count; ++i)
        new (&cells[i]) CLaserCell();
    return cells;
}

// Calls the drawer without a test; DebugDraw has already checked that there is one.
void DebugLine(const Vec4& a, const Vec4& b, uint32_t colour) {
    const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
    g_GfxDebugLineDrawer(from, to, colour);
}

// The point of the cell's local frame at (x, y, z).
Vec4 CellPoint(const CLaserCell& cell, float x, float y, float z) {
    const Mat44& m = cell.transform;
    return {m.r[3].x + m.r[0].x * x + m.r[1].x * y + m.r[2].x * z,
            m.r[3].y + m.r[0].y * x + m.r[1].y * y + m.r[2].y * z,
            m.r[3].z + m.r[0].z * x + m.r[1].z * y + m.r[2].z * z, 1.0f};
}

}  // namespace

// ---- Common part ---------------------------------------------------------------------------------------

CLaserCaster::~CLaserCaster() {
    ReleaseQuery();
}

// Gives up the caster's reference to the shape. The pointer is cleared so that a second call does
// nothing.
void CLaserCaster::ReleaseQuery() {
    if (queryShape) queryShape->RemoveReference();
    queryShape = nullptr;
}

void CLaserCaster::DebugDraw() const {
    if (!g_GfxDebugLineDrawer || !cells) return;
    for (int32_t i = 0; i < cellCount; ++i)
        DebugDrawCell(cells[i], cells[i].cellBlocked ? kDebugBlocked : kDebugFree);
}

bool CLaserCaster::CastCell(bool debug) {
    (void)debug;
    // A caster whose Build failed may have cells but no shape, so all three are tested.
    if (cellCount <= 0 || !cells || !queryShape) return false;
    // The cursor is read and kept in range but not moved: going on to the next cell is left to the
    // caller.
    const int32_t index = std::clamp(cursor, 0, cellCount - 1);
    CLaserCell& cell = cells[index];
    Vec4 a, b;
    CellBeam(index, a, b);
    const Vec4 d = {b.x - a.x, b.y - a.y, b.z - a.z, 0.0f};
    const float length = Length3(d);
    // A beam no longer than the slice's full thickness (0.01) leaves nothing to sweep, so the cell
    // counts as free.
    if (!(length > 2.0f * kSlice)) {
        cell.cellBlocked = 0;
        cell.reach = 1.0f;
        return false;
    }
    const Vec4 dir = {d.x / length, d.y / length, d.z / length, 0.0f};
    // A slice across the cell swept along its beam: what already touches it at the start cuts the beam
    // there, the first thing met on the way cuts it further on.
    CPhysicsCastQuery query;
    query.SetShape(queryShape);
    Mat44 at = cell.transform;
    // The slice keeps the cell's orientation; only its position changes. Its centre starts one
    // half-thickness inside the beam, so that its rear face lies on the beam's start.
    at.r[3] = {a.x + dir.x * kSlice, a.y + dir.y * kSlice, a.z + dir.z * kSlice, 1.0f};
    query.SetTransform(at);
    query.direction = dir;
    // Shortened by a half-thickness at each end. For a beam of length 1 the centre moves from
    // 0.005 to 0.995, and the slice covers the whole beam without reaching past it.
    query.length = length - 2.0f * kSlice;
    // Only the nearest contact of each kind matters: closest-point collectors keep one each and let the
    // kit stop early, where collecting every contact point would take heap room for a crowded cell.
    CPhysicsClosestPointCollector atStart, along;
    query.Collect(along, &atStart);
    const bool hit = atStart.HasHit() || along.HasHit();
    float fraction = 1.0f;
    // Contact at the start outranks anything met on the way: the beam is cut at 0.
    if (atStart.HasHit())
        fraction = 0.0f;
    else if (along.HasHit())
        fraction = (kSlice + std::clamp(along.best, 0.0f, 1.0f) * query.length) / length;
    query.SetShape(nullptr);
    cell.cellBlocked = hit ? 1 : 0;
    // Reach is the part of the beam that stays lit, from 0 at its start to 1 when nothing is in
    // the way. Draw and LaserLightFactor read this stored value until the cell is cast again.
    cell.reach = hit ? std::clamp(fraction, 0.0f, 1.0f) : 1.0f;
    return hit;
}

// Averages, over all cells, the coverage of the stretch of beam that belongs to one light. With
// nothing to measure the factor is 1, which leaves the light undimmed.
float LaserLightFactor(const CLaserCell* cells, int32_t count, float place, int32_t n) {
    if (!cells || count <= 0 || n <= 0) return 1.0f;
    // Each of the n lights answers for 1/n of the beam around its place, cut off at the ends. With
    // n = 4, place 0.5 gives 0.375 to 0.625, and place 0 gives 0 to 0.125.
    const float a = std::clamp(place - 0.5f / float(n), 0.0f, 1.0f);
    const float b = std::clamp(place + 0.5f / float(n), 0.0f, 1.0f);
    float sum = 0.0f;
    for (int32_t k = 0; k < count; ++k)
        sum += LaserCellCoverage(cells[k].cellBlocked != 0, cells[k].reach, a, b);
    return sum / float(count);
}

// ---- Grid ----------------------------------------------------------------------------------------------

bool CLaserGridCaster::Build(CResourceBank* bank, const CZone& zone, const ZoneVolume& volume,
                             int32_t newRows, int32_t newColumns) {
    // Dividing the limit avoids the overflow that rows * columns could run into. The tests for
    // values below 1 come first and rule out a division by zero.
    if (newRows < 1 || newColumns < 1 || newRows > kMaxCells / newColumns) {
        ObjectLog().Error("Laser grid: %d x %d cells refused (1 ... %d cells)\n", newRows, newColumns,
                          kMaxCells);
        return false;
    }
    Vec4 scale = {1, 1, 1, 0};
    if (!VolumeFrame(zone, volume, frame, scale)) return false;
    halfExtents = {volume.width * 0.5f * scale.x, volume.height * 0.5f * scale.y,
                   volume.length * 0.5f * scale.z, 0.0f};
    rows = newRows;
    columns = newColumns;
    cells = TakeCells(bank, rows * columns);
    if (!cells) return false;
    // Set only once the cells exist, so the count never promises memory that was not obtained.
    cellCount = rows * columns;
    // Half sizes of one cell. Rows divide the beam direction x, and columns divide y. With a half
    // extent of 2 and 4 rows, hx is 0.5 and the centres lie at -1.5, -0.5, 0.5 and 1.5.
    const float hx = halfExtents.x / float(rows), hy = halfExtents.y / float(columns);
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < columns; ++j) {
            // Cells are stored row by row; Draw computes its indices from the same layout.
            CLaserCell& cell = cells[i * columns + j];
            const Vec4 centre = {-halfExtents.x + (2.0f * float(i) + 1.0f) * hx,
                                 -halfExtents.y + (2.0f * float(j) + 1.0f) * hy, 0.0f, 1.0f};
            cell.transform = frame;
            cell.transform.r[3] = ToWorld(centre, frame);
            cell.halfExtents = {hx, hy, kCellHalfDepth, 0.0f};
        }
    }
    // One box serves every cell, since they are all the same size. It is thin along x, the
    // direction CellBeam runs in, and fills the cell's cross-section in y and z.
    queryShape = kit::CreateBox({kSlice, hy, kCellHalfDepth, 0.0f}, 0.0f);
    return queryShape != nullptr;
}

// The beam crosses the cell along its local x axis, from one face to the opposite one. CastCell
// relies on this matching the thin side of the shape made in Build.
void CLaserGridCaster::CellBeam(int32_t cell, Vec4& start, Vec4& end) const {
    const CLaserCell& c = cells[cell];
    const Vec4 axis = c.transform.r[0], centre = c.transform.r[3];
    const float h = c.halfExtents.x;
    start = {centre.x - axis.x * h, centre.y - axis.y * h, centre.z - axis.z * h, 1.0f};
    end = {centre.x + axis.x * h, centre.y + axis.y * h, centre.z + axis.z * h, 1.0f};
}

void CLaserGridCaster::DebugDrawCell(const CLaserCell& cell, uint32_t colour) const {
    const Vec4& h = cell.halfExtents;
    Vec4 corner[8];
    for (int k = 0; k < 8; ++k)
        corner[k] = CellPoint(cell, k & 1 ? h.x : -h.x, k & 2 ? h.y : -h.y, k & 4 ? h.z : -h.z);
    // Corners joined along each axis: those whose numbers differ in that axis's bit.
    for (int bit : {1, 2, 4})
        for (int k = 0; k < 8; ++k)
            if (!(k & bit)) DebugLine(corner[k], corner[k | bit], colour);
}

void CLaserGridCaster::Draw(CGenericDisplayList& batch, int32_t rowCount, int32_t columnCount) {
    (void)rowCount, (void)columnCount;  // as built
    if (!cells) return;
    // The comb block is a member that is reused for each row and each call. Its offset is changed
    // below and put back at the end, or the texture would drift further with every draw.
    const float baseVOffset = comb.vOffset;
    comb.rowNormal = frame.r[2];
    comb.rowLength = 2.0f * halfExtents.y;
    comb.beamLength = 2.0f * halfExtents.x / float(rows);
    comb.cellHeight = 2.0f * halfExtents.y / float(columns);
    // Columns beyond the block's capacity are not drawn, though they are still cast.
    comb.columnCount = uint32_t(std::min(columns, int32_t(CLaserCombBlock::kMaxColumns)));
    for (int32_t i = 0; i < rows; ++i) {
        // The texture runs on from one row into the next along the beams.
        comb.vOffset = baseVOffset + float(i) * comb.vTilesByMeter * comb.beamLength;
        // The comb's columns run against its up vector: the grid's top column first.
        for (uint32_t j = 0; j < comb.columnCount; ++j) {
            // With 4 columns, row 1 is read as cells 7, 6, 5 and 4.
            const int32_t index = i * columns + (columns - 1 - int32_t(j));
            CellBeam(index, comb.columns[j].start, comb.columns[j].end);
            comb.columns[j].reach = cells[index].reach;
        }
        DrawCombRow(batch, comb);
        if (comb.sparkMaterial) DrawCombSparks(batch, comb);
    }
    comb.vOffset = baseVOffset;
}

void CLaserGridCaster::SetLighting(CLaserLighting* newLighting) {
    lighting = newLighting;
    if (!lighting) return;
    for (int32_t i = 0; i < lighting->lightCount; ++i) {
        CLaserLight& l = lighting->lights[i];
        if (!l.light) continue;
        const Vec4 p = l.editorPosition, o = frame.r[3], y = frame.r[1];
        // The light's height above the volume's centre, as a projection onto the frame's unit y
        // axis. Build must have filled the frame by now. It is worked out here from the editor
        // position because UpdateLights later moves the light.
        l.editorYOffset = (p.x - o.x) * y.x + (p.y - o.y) * y.y + (p.z - o.z) * y.z;
    }
}

void CLaserGridCaster::UpdateLights(float frameTime) {
    if (!lighting || lighting->lightCount <= 0) return;
    // Counts the empty entries too, so a missing light leaves a gap and the others keep their
    // places.
    const int32_t n = lighting->lightCount;
    for (int32_t i = 0; i < n; ++i) {
        CLaserLight& l = lighting->lights[i];
        if (!l.light) continue;
        const float c = LaserLightPlace(i, n, lighting->distributeAtBeginAndEnd != 0);
        // Maps the place from 0 ... 1 to the volume's full width: with a half extent of 3, a place
        // of 0.25 lies at x = -1.5.
        const Vec4 local = {-halfExtents.x + 2.0f * halfExtents.x * c,
                            l.keepEditorYOffset ? l.editorYOffset : 0.0f, 0.0f, 1.0f};
        // Starts from the light's current matrix so that only the position is replaced and its
        // orientation is kept.
        Mat44 placed = l.light->worldMatrix;
        placed.r[3] = ToWorld(local, frame);
        l.light->SetMatrix(placed, false);

        // Scaled from the base intensity and not from the current one, so that dimming does not
        // build up from frame to frame.
        l.targetIntensity = LaserLightFactor(cells, cellCount, c, n) * l.baseIntensity;
        if (!l.light->params) continue;
        // Speed times frame time makes the blend towards the target independent of the frame rate.
        const float step = lighting->lightBlendSpeed * frameTime;
        l.light->SetIntensity(LaserBlendIntensity(l.light->params->intensity, l.targetIntensity, step));
    }
}

// ---- Rings ---------------------------------------------------------------------------------------------

bool CLaserRingCaster::Build(CResourceBank* bank, const CZone& zone, const ZoneVolume& volume, int32_t rings,
                             int32_t unused) {
    (void)unused;
    // 1 + 3 r (r - 1) cells: 37 rings are the most that stay within the limit.
    if (rings < 1 || rings > 37) {
        ObjectLog().Error("Laser rings: %d rings refused (1 ... 37)\n", rings);
        return false;
    }
    Vec4 scale = {1, 1, 1, 0};
    if (!VolumeFrame(zone, volume, frame, scale)) return false;
    const float radius = volume.radius * scale.x, length = volume.length * scale.y;
    // The negated tests also refuse NaN and keep the divisions below away from an empty volume.
    if (!(radius > 0.0f) || !(length > 0.0f)) return false;
    halfExtents = {radius, length * 0.5f, radius, 0.0f};
    // The radius is made up of the middle cell's radius and one full cell width per further ring.
    // With 3 rings a cell's radius is 1/5 of the whole, and the outermost centres at 4/5 bring the
    // cells exactly to the edge.
    cellRadius = radius / float(2 * rings - 1);
    // One cell in the middle plus 6 k on each ring k: 3 rings give 1 + 6 + 12 = 19, which is 1 + 3
    // * 3 * 2.
    const int32_t count = 1 + 3 * rings * (rings - 1);
    cells = TakeCells(bank, count);
    if (!cells) return false;
    cellCount = count;
    int32_t index = 0;
    for (int32_t k = 0; k < rings; ++k) {
        // The middle ring needs its own case, as 6 * 0 would leave it without a cell.
        const int32_t around = k == 0 ? 1 : 6 * k;
        for (int32_t j = 0; j < around; ++j) {
            const float angle = float(j) * 2.0f * 3.14159265358979f / float(around);
            // Rings lie one cell diameter apart. On ring 1 the six cells stand 60 degrees apart
            // and just touch each other and the middle one.
            const float distance = 2.0f * float(k) * cellRadius;
            const Vec4 centre = {distance * std::cos(angle), 0.0f, distance * std::sin(angle), 1.0f};
            CLaserCell& cell = cells[index++];
            cell.transform = frame;
            cell.transform.r[3] = ToWorld(centre, frame);
            cell.halfExtents = {cellRadius, length * 0.5f, cellRadius, 0.0f};
        }
    }
    // A disc across the axis: a prism of sixteen sides, kSlice thick.
    kit::Vector4 points[32];
    for (int i = 0; i < 16; ++i) {
        const float angle = float(i) * 2.0f * 3.14159265358979f / 16.0f;
        const float x = cellRadius * std::cos(angle), z = cellRadius * std::sin(angle);
        // Thin along y, the direction ring beams run in, with the first 16 points on one face and
        // the last 16 on the other.
        points[i] = {x, -kSlice, z, 0.0f};
        points[16 + i] = {x, kSlice, z, 0.0f};
    }
    queryShape = kit::CreateConvexHull(points, 32, 0.0f);
    return queryShape != nullptr;
}

void CLaserRingCaster::DebugDrawCell(const CLaserCell& cell, uint32_t colour) const {
    const float r = cell.halfExtents.x, h = cell.halfExtents.y;
    constexpr float kStep = 6.28318531f / float(kDebugSides);
    for (int k = 0; k < kDebugSides; ++k) {
        // The last side ends at a full turn, which closes the circle on its first point.
        const float a0 = kStep * float(k), a1 = kStep * float(k + 1);
        const float x0 = r * std::cos(a0), z0 = r * std::sin(a0), x1 = r * std::cos(a1),
                    z1 = r * std::sin(a1);
        const Vec4 bottom = CellPoint(cell, x0, -h, z0), top = CellPoint(cell, x0, h, z0);
        DebugLine(bottom, CellPoint(cell, x1, -h, z1), colour);
        DebugLine(top, CellPoint(cell, x1, h, z1), colour);
        DebugLine(bottom, top, colour);
    }
}

// Ring beams run along the cell's local y axis, where the grid's run along x. CastCell asks for
// the beam through this method and so needs no knowledge of the layout.
void CLaserRingCaster::CellBeam(int32_t cell, Vec4& start, Vec4& end) const {
    const CLaserCell& c = cells[cell];
    const Vec4 axis = c.transform.r[1], centre = c.transform.r[3];
    const float h = c.halfExtents.y;
    start = {centre.x - axis.x * h, centre.y - axis.y * h, centre.z - axis.z * h, 1.0f};
    end = {centre.x + axis.x * h, centre.y + axis.y * h, centre.z + axis.z * h, 1.0f};
}
