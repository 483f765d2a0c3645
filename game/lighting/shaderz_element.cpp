/*
 * Loads a grid of surface points from a bank and keeps a power value at each grid cell, fed by
 * nearby creatures and followed at a limited speed. Load takes the points, normals and cell
 * memory, Init derives the grid size, matrices and boxes, and the per-frame methods do nothing
 * until Init has succeeded and a system is set. MeasureLights turns light into repeller boids in
 * the system's flock, while UpdatePower gathers creature power into cell targets and then moves
 * the current and displayed powers toward them. Points, normals and cells live in the bank's
 * memory, so the element frees none of them itself.
 */
#include "game/lighting/shaderz_element.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/effects/boids/shaderz_flock.h"
#include "game/lighting/lights/light_entity.h"
#include "game/lighting/lights/light_params.h"
#include "game/lighting/shaderz/shaderz_system.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/type_table.h"

namespace {

// The values of a float array node, four per point; null for any other node.
const uint8_t* FloatPoints(const oxXMBNode& node, uint32_t& count) {
    // Fewer than four values give both a null pointer and a count of 0, so a non-zero count
    // implies readable data. Values left over after the last full point are dropped: 10 floats
    // make 2 points.
    const uint8_t* data = node.GetType() == kXmbFloat ? WordArrayData(node) : nullptr;
    count = data ? uint32_t(WordArrayCount(node)) / 4 : 0;
    return count ? data : nullptr;
}

Vec4 ReadPoint(const uint8_t* data, uint32_t i) {
    Vec4 v;
    // Copied byte by byte because the array data is a plain byte pointer with no promise of Vec4
    // alignment.
    std::memcpy(&v, data + size_t(i) * 16, 16);
    return v;
}

// Connects the bank's table to this element type: objects are constructed in arena memory, so they
// must never be passed to delete.
class CShaderZElementTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    CResource* Create(CResourceBank* bank, const oxXMBNode&, int32_t) override {
        return CreateShaderZElement(bank);
    }
    // The arena keeps the memory: only the destructor runs.
    void DestroyObject(CResource* object) override {
        if (object) object->~CResource();
    }
};

std::unique_ptr<CResourceTypeTable> MakeShaderZElementTable(const char* name) {
    return std::make_unique<CShaderZElementTable>(name);
}

}  // namespace

void CShaderZElement::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    const oxXMBNode transform = node.GetChildByName("Mat");
    rotation = ReadArrayVector(transform.GetChildByName("Rot"), {0, 0, 0, 1});
    position = ReadArrayVector(transform.GetChildByName("Pos"), {0, 0, 0, 1});
    scale = ReadArrayVector(transform.GetChildByName("Scale"), {1, 1, 1, 0});
    const oxXMBNode flagNode = node.GetChildByName("Flags");
    // A missing or empty "Flags" array means no flags: seeding is allowed, lights are not tested
    // for occlusion and borders follow the boid area's open sides.
    flags = flagNode.GetArraySize() > 0 ? uint32_t(flagNode.GetArrayItem(0).GetInt32()) : 0;
    powerDeltaToStopRecursion = XmbReadFloat(node, "MarchingCubePowerDeltaToStopRecursion", 1.0f);
    maxRecursion = XmbReadInt(node, "MarchingCubeMaxRecursion", 1);
    deltaRaisedPower = XmbReadFloat(node, "MarchingCubeDeltaRaisedPower", 1.0f);
    deltaMultiply = XmbReadFloat(node, "MarchingCubeDeltaMultiply", 0.0f);
    heightRatio = XmbReadFloat(node, "MarchingCubeHeightRatio", 0.05f);
    // The pointers refer straight into the node's data rather than to a copy, so that data has to
    // stay loaded for as long as Point and Normal are used.
    points = FloatPoints(node.GetChildByName("Vertices_"), pointCount);
    normals = FloatPoints(node.GetChildByName("Normals_"), normalCount);
    // Cleared before the early returns below, so an element without points or without arena room
    // ends up with no cells and Init turns it down.
    cells = nullptr;
    cellCount = 0;
    if (pointCount == 0) return;
    void* memory = ArenaAllocAligned(owner, sizeof(CShaderZCell) * pointCount, alignof(CShaderZCell));
    if (!memory) return;
    cells = static_cast<CShaderZCell*>(memory);
    // The arena hands out raw memory, so each cell is constructed in place to get its defaults,
    // notably the -1 that marks a power as unset.
    for (uint32_t i = 0; i < pointCount; ++i)
        new (&cells[i]) CShaderZCell();
    cellCount = pointCount;
}

void CShaderZElement::Clear() {
    points = normals = nullptr;
    pointCount = normalCount = 0;
    cells = nullptr;  // the bank's arena keeps the memory
    cellCount = 0;
    system = nullptr;
}

Vec4 CShaderZElement::Point(uint32_t i) const {
    // An index past the end yields the origin instead of reading beyond the array; this also
    // covers an element that has been cleared.
    return i < pointCount ? ReadPoint(points, i) : Vec4{0, 0, 0, 1};
}

Vec4 CShaderZElement::Normal(uint32_t i) const {
    return i < normalCount ? ReadPoint(normals, i) : Vec4{0, 0, 0, 0};
}

CShaderZElement* CreateShaderZElement(CResourceBank* bank) {
    void* memory = ArenaAllocAligned(bank, sizeof(CShaderZElement), alignof(CShaderZElement));
    return memory ? new (memory) CShaderZElement : nullptr;
}

void InstallShaderZElementBankType() {
    // The name is the key for the registration, so it must match the one used when the type is
    // removed.
    RegisterTypeTableMaker("ShaderZElement", MakeShaderZElementTable);
}

void RemoveShaderZElementBankType() {
    RegisterTypeTableMaker("ShaderZElement", nullptr);
}

// ---- The power field --------------------------------------------------------------------------------

namespace {

float Clamp(float v, float low, float high) {
    return v < low ? low : (v > high ? high : v);
}

// value moves toward target by step without passing it; a value below 0 (not yet set) jumps.
float Follow(float value, float target, float step) {
    // Reset leaves powers at -1, so the first update after it shows the full target at once
    // instead of fading in. After that the step limits the change: from 0.2 toward 1 with a step
    // of 0.5 the value goes to 0.7, then to exactly 1.
    if (value < 0.0f) return target;
    if (value < target) return value + step >= target ? target : value + step;
    if (value > target) return value - step <= target ? target : value - step;
    return value;
}

}  // namespace

// Walks along the points while each step still has a positive dot product with the first one. With
// x running 0, 1, 2, 3 and then back to 0 for the next row, the step from the fourth point to the
// fifth turns negative, so columns is 4; 12 points then give 3 rows. The division rounds down, so
// points beyond the last full row are not part of the grid.
void CShaderZElement::ComputeGridSize() {
    const int32_t n = int32_t(pointCount);
    if (n <= 1) {
        columns = rows = n;
        return;
    }
    const Vec4 d0 = Vec4Sub(Point(1), Point(0));
    int32_t i = 1;
    while (i < n - 1 && Vec4Dot(Vec4Sub(Point(i + 1), Point(i)), d0) > 0.0f)
        ++i;
    columns = i + 1;
    rows = n / columns;
}

bool CShaderZElement::Init() {
    // Set first so that a failed second Init does not leave the element usable with the state of
    // an earlier one.
    usable = false;
    ComputeGridSize();
    // Everything later indexes cells and normals up to columns * rows, and the grid frame needs a
    // second row and a second column, so this check has to pass before any of it runs.
    if (columns < 2 || rows < 2 || normalCount < uint32_t(columns * rows) || !cells ||
        cellCount < uint32_t(columns * rows)) {
        ObjectLog().Error(
            "ShaderZ element %s: %u points in %d x %d and %u normals make no grid of 2 x 2; "
            "it is left out\n",
            name, pointCount, columns, rows, normalCount);
        return false;
    }
    localToWorld = MatrixFromQuatPos(Vec4AsQuat(rotation), position);
    Mat44PreScale(scale, localToWorld);
    worldToLocal = Mat44InverseRigid(localToWorld);
    // The points are in world space, as the cells take them unchanged, so the two opposite corners
    // are brought into local space here to form the local box.
    const Vec4 a = MatrixTransformPoint(Vec4{Point(0).x, Point(0).y, Point(0).z, 1.0f}, worldToLocal);
    const Vec4 lastPoint = Point(uint32_t(columns * rows - 1));
    const Vec4 b = MatrixTransformPoint(Vec4{lastPoint.x, lastPoint.y, lastPoint.z, 1.0f}, worldToLocal);
    // Either corner may hold the smaller value on an axis, depending on how the grid runs in local
    // space, so each axis is sorted separately.
    localBox.min = {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z, 1.0f};
    localBox.max = {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z, 1.0f};
    worldBox = ComputeWorldAabb(localToWorld, localBox);
    for (int32_t i = 0; i < columns * rows; ++i) {
        cells[i].position = Point(uint32_t(i));
        cells[i].normal = Normal(uint32_t(i));
        const uint8_t grey[4] = {100, 100, 100, 255};
        std::memcpy(cells[i].colour, grey, 4);
    }
    area.Init({0.5f, 0.0f, 0.5f, 0.0f}, worldToLocal, &localBox, &worldBox);
    Reset();
    // Builds a frame with its origin at the first point, x along a row, y along a column and z
    // across both. Its inverse takes a world point to distances along the grid, which
    // GridCoordinates divides by the spacings.
    const Vec4 p0 = Point(0);
    const Vec4 x = Vec4NormalizedCopy(Vec4Sub(Point(1), p0));
    const Vec4 y = Vec4NormalizedCopy(Vec4Sub(Point(uint32_t(columns)), p0));
    Vec4 z = Vec4NormalizedCopy(Vec3Cross(x, y));
    z.w = 0.0f;
    defaultT1 = {-z.x, -z.y, -z.z, 0.0f};
    defaultT2 = {y.x, y.y, y.z, 0.0f};
    rowAxis = {x.x, x.y, x.z, 0.0f};
    gridFrame = Mat44InverseRigid(Mat44FromAxesAndPosition(x, y, z, Vec4{p0.x, p0.y, p0.z, 1.0f}));
    // Index columns + 1 is the cell at row 1, column 1, so its grid position holds both spacings
    // at once: x between columns, y between rows.
    const Vec4 spacing = MatrixTransformPoint(Point(uint32_t(columns + 1)), gridFrame);
    columnSpacing = spacing.x;
    rowSpacing = spacing.y;
    scroll = 0.0f;
    usable = true;
    return true;
}

// Sets the powers to -1 so the next UpdatePower jumps to its targets, and clears the light total
// so the next MeasureLights compares against darkness. Positions, normals and colours are kept.
// The sides are rebuilt from the stored matrix and box, which is why Init sets up the area before
// calling this.
void CShaderZElement::Reset() {
    for (uint32_t i = 0; i < cellCount; ++i) {
        CShaderZCell& cell = cells[i];
        cell.targetPower = 0.0f;
        cell.currentPower = -1.0f;
        cell.displayTarget = 0.0f;
        cell.displayedPower = -1.0f;
        cell.previousPower = -1.0f;
        cell.lightMarker = nullptr;
        cell.previousLightTotal = 0.0f;
    }
    if (area.sideBlock) {
        area.ReleaseSides();
        area.BuildSides(area.toLocal, localBox);
    }
}

// Clearing usable makes seeding, light measuring, sampling and power updates return early until
// Init succeeds again. The cells stay, since the arena owns them.
void CShaderZElement::Term() {
    area.FreeBlock();
    usable = false;
}

bool CShaderZElement::IsCellOpen(int32_t row, int32_t column) const {
    if (flags & kAllOpen) return true;
    const bool firstRow = row == 0, lastRow = row == rows - 1;
    const bool firstColumn = column == 0, lastColumn = column == columns - 1;
    // Tested before the sides, so a corner stays closed even when both borders that meet there are
    // open.
    if ((firstRow || lastRow) && (firstColumn || lastColumn)) return false;
    // The area's neighbour list holds the numbers of the open sides: 0 is the first row, 1 the
    // first column, 2 the last row and 3 the last column. Cells inside the borders need no entry.
    auto open = [this](int32_t side) {
        for (int32_t i = 0; i < area.neighbourCount && i < 4; ++i)
            if (area.neighbours[i] == side) return true;
        return false;
    };
    if (firstRow && !open(0)) return false;
    if (lastRow && !open(2)) return false;
    if (firstColumn && !open(1)) return false;
    if (lastColumn && !open(3)) return false;
    return true;
}

void CShaderZElement::GridCoordinates(const Vec4& point, int32_t& row, int32_t& column) const {
    const Vec4 g = MatrixTransformPoint(Vec4{point.x, point.y, point.z, 1.0f}, gridFrame);
    // With a column spacing of 2 and a row spacing of 3, a point at grid distances (5, 4) gives
    // 2.5 and 1.33, so column 2 and row 1. A spacing of 0 gives -1, which UpdatePower treats as
    // off the grid, instead of a division by zero.
    const float c = columnSpacing != 0.0f ? g.x / columnSpacing : -1.0f;
    const float r = rowSpacing != 0.0f ? g.y / rowSpacing : -1.0f;
    // Far values are kept out of the grid's range rather than converted past what an int holds.
    column = c > 1e6f ? 1000000 : (c < -1e6f ? -1000000 : int32_t(c));
    row = r > 1e6f ? 1000000 : (r < -1e6f ? -1000000 : int32_t(r));
}

float CShaderZElement::SamplePowerAt(const Vec4& point) const {
    if (!usable) return 0.0f;
    int32_t r = 0, c = 0;
    GridCoordinates(point, r, c);
    auto inside = [this](int32_t row, int32_t column) {
        return row >= 0 && row < rows - 1 && column >= 0 && column < columns - 1;
    };
    float sum = 0.0f;
    bool any = false;
    // The cell itself, the next row and the next column are tried first; the diagonal one counts
    // only if one of these did. Cells in the last row or column are left out while the divisor
    // stays 4, so in a grid of 3 rows and 4 columns a point over row 1, column 2 returns a quarter
    // of that one cell.
    const int32_t offsets[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (const auto& o : offsets) {
        if (!inside(r + o[0], c + o[1])) continue;
        sum += cells[(r + o[0]) * columns + c + o[1]].displayedPower;
        any = true;
    }
    if (any && inside(r + 1, c + 1)) sum += cells[(r + 1) * columns + c + 1].displayedPower;
    return sum * 0.25f;
}

CShaderZBoid* CShaderZElement::SpawnBoid(int32_t kind, const Vec4& at, float lifetime, float power) {
    if (!system) return nullptr;
    auto* boid = static_cast<CShaderZBoid*>(
        system->flock.Spawn(at, kVec4Zero, kind, &system->config, lifetime, power));
    // The boid keeps a pointer to a member of this element, so the element must stay in place
    // while the boid uses its area.
    if (boid) boid->area = &area;
    return boid;
}

int32_t CShaderZElement::SeedCreatures() {
    if (!usable || share <= 0 || (flags & kNoSeeding) || pointCount == 0) return 0;
    const int32_t points = int32_t(pointCount);
    // Spreads the creatures by jumping through the points. With 100 points and a share of 10 the
    // step is 11, and a random 0 to 11 is added, so each jump covers 11 to 22 points and wraps
    // round at the end. The + 1 keeps the step above 0 when the share exceeds the points.
    const int32_t step = points / share + 1;
    int32_t i = 0, made = 0;
    for (int32_t k = 0; k < share; ++k) {
        Vec4 at = Point(uint32_t(i));
        // Up to 0.1 is added on each axis, so creatures that land on the same point do not start
        // at exactly the same place.
        at.z += float(Rand15()) / 32767.0f * 0.1f;
        at.y += float(Rand15()) / 32767.0f * 0.1f;
        at.x += float(Rand15()) / 32767.0f * 0.1f;
        // Stops at the first refusal, so the returned count can be lower than the share.
        if (!SpawnBoid(kBoidCreature, at, -1.0f, 1.0f)) break;
        ++made;
        const int32_t r = Rand15();
        // Summed in 64 bits so that a large index plus step cannot overflow before the remainder
        // brings it back into range.
        i = int32_t((int64_t(i) + step + int64_t(float(r) / 32767.0f * (float(step) + 0.99999899f))) %
                    points);
    }
    return made;
}

void CShaderZElement::MeasureLights(const CShaderZLightInfluence* lights) {
    if (!usable || !system) return;
    for (int32_t i = 0; i < columns * rows; ++i) {
        CShaderZCell& cell = cells[i];
        // Markers are spawned afresh with a very short lifetime on each call, so the pointer from
        // the previous call must not be reused.
        cell.lightMarker = nullptr;
        float total = 0.0f;
        for (const CShaderZLightInfluence* node = lights; node; node = node->next) {
            auto* light = dynamic_cast<CLightEntity*>(node->light);
            if (!light || !light->IsInList(3) || !light->on) continue;
            const CLightShaderZValues& z = light->shaderZ;
            float distance = 0.0f;
            float value = EvaluateLightAttenuation(cell.position, light->worldMatrix, light->type,
                                                   z.intensity, z.distanceDropOff, z.distanceCutOff,
                                                   z.angularDropOff, z.angularCutOff, &distance);
            value *= node->factor;
            for (int32_t e = 1; e < node->exponent; ++e)
                value *= value;
            if (value <= 0.001f) continue;
            if ((light->lightProps & CLightEntity::kPropCastsShadows) && (flags & kOccludedLights)) {
                const Vec4 from = light->worldMatrix.r[3];
                const Vec4 towards = Vec4Sub(cell.position, from);
                // The ray ends half a unit short of the cell, so geometry right at the surface
                // does not count as blocking the light. Within half a unit of the light the length
                // is 0.
                const float length = distance - 0.5f > 0.0f ? distance - 0.5f : 0.0f;
                const float span = SqrtF(Vec4DotXYZ(towards, towards));
                // A cell exactly at the light has no direction to normalise; straight down stands
                // in for it and avoids dividing by zero.
                const Vec4 unit = span > 0.0f ? Vec4Scale(towards, 1.0f / span) : Vec4{0, -1, 0, 0};
                if (ShaderZWorld().RayHits(from, Vec4{unit.x, unit.y, unit.z, 0.0f}, length)) continue;
            }
            // One marker per cell serves all lights: the first that reaches the cell spawns it,
            // and later ones add to its power, limited to the configured maximum. If the spawn was
            // refused, the next light tries again.
            if (!cell.lightMarker) {
                cell.lightMarker = SpawnBoid(kBoidRepeller, cell.position, 0.001f, value);
            } else {
                cell.lightMarker->power =
                    Clamp(cell.lightMarker->power + value, 0.0f, system->config.maxIntensity);
            }
            if (!(system->flags & CShaderZSystem::kLightsKeepRegrowing)) system->regenerationAllowed = false;
            total += value;
        }
        // A sudden burn launches the repulse ambience.
        if (total - cell.previousLightTotal > system->repulse.deltaToLaunch && system->repulse.ambience) {
            system->repulse.SetVolume(1.0f);
            system->repulseTimer = 0.0f;
        }
        cell.previousLightTotal = total;
    }
}

// Adds one boid's power, weighted by squared distance, to the cell's target. With a squared range
// of 4, a boid of power 2 at squared distance 1 has weight 0.75 and adds 1.5. The false result for
// a closed or out-of-range cell is what ends the walks in UpdatePower. A squared range of 0 or
// less means full power at any distance.
bool CShaderZElement::Contribute(CShaderZCell& cell, int32_t row, int32_t column, const CShaderZBoid& boid) {
    if (!IsCellOpen(row, column)) return false;
    const float d2 = Vec4DistanceSquared(cell.position, boid.position);
    const float q = system->config.predatorForceDistSq;
    float f = 1.0f;
    if (q > 0.0f) {
        if (d2 >= q) return false;
        f = d2 <= 0.0f ? 1.0f : 1.0f - d2 / q;
    }
    // Keeps power times height ratio at 1 or below: the default ratio of 0.05 caps the target at
    // 20. A ratio of 0 leaves it practically unlimited.
    const float cap = heightRatio != 0.0f ? 1.0f / heightRatio : 3.4028235e38f;
    const float raised = cell.targetPower + boid.power * f;
    cell.targetPower = raised < cap ? raised : cap;
    return true;
}

void CShaderZElement::UpdatePower(float frameTime) {
    if (!usable || !system) return;
    const int32_t count = columns * rows;
    float meanShown = 0.0f;
    // Takes the mean of what was shown before this update, which the deviations below are measured
    // against, and empties the targets so the boids add to 0 rather than to the last frame's sum.
    for (int32_t i = 0; i < count; ++i) {
        meanShown += cells[i].displayedPower;
        cells[i].targetPower = 0.0f;
    }
    meanShown /= float(count);
    meanDisplayed = meanShown;
    minDisplayed = 3.4028235e38f;
    maxDisplayed = -3.4028235e38f;
    maxDeviation = meanDeviation = meanPowerChange = 0.0f;

    const Vec4 first = cells[0].position, last = cells[count - 1].position;
    const Vec4 h = {(last.x - first.x) * 0.5f, (last.y - first.y) * 0.5f, (last.z - first.z) * 0.5f, 0.0f};
    // Half the distance between the first and last cell, with 1 added under the root, makes a
    // sphere around the patch for the quick test of boids that are off the grid.
    const float radius = SqrtF(h.x * h.x + h.y * h.y + h.z * h.z + 1.0f);
    const Vec4 centre = {first.x + h.x, first.y + h.y, first.z + h.z, 1.0f};
    for (CShaderZBoid* boid = system->flock.creatureHead; boid; boid = boid->listNext) {
        if (boid->kind != kBoidCreature || boid->power <= 0.001f) continue;
        int32_t r = 0, c = 0;
        GridCoordinates(boid->position, r, c);
        // Only the position along the grid is tested here; height above the surface enters through
        // the distance in Contribute. The upper limits leave room for the next row and column of
        // the starting block.
        if (c >= 0 && c < columns - 1 && r >= 0 && r < rows - 1) {
            // Rings growing out from the block of four around the boid; corners belong to the columns.
            int32_t left = c, right = c + 1, top = r, bottom = r + 1;
            // The first pass covers 4 cells, the next the 12 around them, and no cell is visited
            // twice for the same boid. The loop ends when a whole ring takes nothing, either out
            // of range or closed; the sides stop one step outside the grid, so it also ends when
            // the range is unlimited.
            for (;;) {
                bool took = false;
                // Walks outward from the boid's row in both directions and stops at the first
                // refusal, since cells further along are normally further away.
                auto walkColumn = [&](int32_t column) {
                    if (column < 0 || column >= columns) return;
                    for (int32_t row = r; row >= top && row >= 0; --row) {
                        if (row >= rows) continue;
                        if (!Contribute(cells[row * columns + column], row, column, *boid)) break;
                        took = true;
                    }
                    for (int32_t row = r + 1; row <= bottom && row < rows; ++row) {
                        if (!Contribute(cells[row * columns + column], row, column, *boid)) break;
                        took = true;
                    }
                };
                // Leaves out the left and right columns, which walkColumn has already handled, so
                // the corners do not receive the power twice.
                auto walkRow = [&](int32_t row) {
                    if (row < 0 || row >= rows) return;
                    for (int32_t column = c; column > left && column >= 0; --column) {
                        if (column >= right) continue;
                        if (!Contribute(cells[row * columns + column], row, column, *boid)) break;
                        took = true;
                    }
                    for (int32_t column = c + 1; column < right && column < columns; ++column) {
                        if (column <= left) continue;
                        if (!Contribute(cells[row * columns + column], row, column, *boid)) break;
                        took = true;
                    }
                };
                walkColumn(left);
                walkColumn(right);
                walkRow(top);
                walkRow(bottom);
                if (!took) break;
                left = left > -1 ? left - 1 : -1;
                top = top > -1 ? top - 1 : -1;
                right = right < columns ? right + 1 : columns;
                bottom = bottom < rows ? bottom + 1 : rows;
            }
        } else if (DistanceToPoint(centre, boid->position) <= system->config.predatorForceDist + radius) {
            for (int32_t row = 0; row < rows; ++row)
                for (int32_t column = 0; column < columns; ++column)
                    Contribute(cells[row * columns + column], row, column, *boid);
        }
    }

    const float step = system->updatePowerSpeed * frameTime;
    float deviationSum = 0.0f, changeSum = 0.0f;
    // Needs the finished targets, so it runs after the last boid has contributed.
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t column = 0; column < columns; ++column) {
            CShaderZCell& cell = cells[row * columns + column];
            cell.displayTarget = 0.0f;
            if (IsCellOpen(row, column)) {
                cell.displayTarget = cell.targetPower;
                const float clock = GameAbsoluteTime();
                // Touch ripples take precedence: the wave is used only when there are no records.
                // Both raise just the display target, so they show on the surface without changing
                // the current power. The test on currentPower sees the value from before this
                // update and keeps ripples off cells that had no power.
                if (system->FirstRecord()) {
                    for (const CShaderZTouchRecord* record = system->FirstRecord(); record;
                         record = record->next) {
                        if (!(cell.currentPower > 0.0f) || !(clock > record->ripple.start)) continue;
                        const float value = record->ripple.ValueAt(cell.position, clock);
                        if (value > 0.0f) cell.displayTarget += value;
                    }
                } else if (system->wave.remaining > 0.0f && cell.currentPower > 0.0f) {
                    const float value = system->wave.ValueAt(cell.position, clock);
                    if (value > 0.0f) cell.displayTarget += value;
                }
            }
            // Saved before Follow changes it, because the change summed below is the difference
            // between the two.
            cell.previousPower = cell.currentPower;
            cell.currentPower = Follow(cell.currentPower, cell.targetPower, step);
            cell.displayedPower = Follow(cell.displayedPower, cell.displayTarget, step);
            // The system's maxima are only raised here, never lowered, so they span the cells of
            // whichever elements update between resets.
            if (cell.currentPower > system->strongestPower) system->strongestPower = cell.currentPower;
            if (cell.displayedPower > system->strongestDisplayed)
                system->strongestDisplayed = cell.displayedPower;
            const float deviation = FabsF(meanShown - cell.displayedPower);
            if (deviation > maxDeviation) maxDeviation = deviation;
            deviationSum += deviation;
            if (cell.displayedPower < minDisplayed) minDisplayed = cell.displayedPower;
            if (cell.displayedPower > maxDisplayed) maxDisplayed = cell.displayedPower;
            changeSum += FabsF(cell.currentPower - cell.previousPower);
        }
    }
    meanDeviation = deviationSum / float(count);
    meanPowerChange = changeSum / float(count);
}
