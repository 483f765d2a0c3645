/*
 * Turns the fire elements at a grid's vertices into one flame per cell, and merges strongly
 * burning blocks into larger cores. Allocate and BuildCells come first, then Update once a frame:
 * DetectChange compares the brush's totals with those it remembered and picks a mode, and the mode
 * decides how much is redone, from a full pass with cores down to nothing. Merging alters the core
 * cell's corners and box, so each cell keeps its own set saved, and RestoreCell puts it back
 * before the cell is computed again.
 */
#include "game/fire/grids/fire_grid_display.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/platform/contract.h"
#include "game/fire/fire_brush.h"
#include "game/fire/fire_elements.h"

namespace {

// Nine cells of four corners each; a corner shared by neighbours is held once for each of them.
constexpr int32_t kCoreCorners = 36;
// The mean's divisor carries 1e-5 against an empty corner list, which lowers a cell's intensity by a few
// millionths: the class limits allow for it, so that corners at 88 % of their power do burn fully.
constexpr float kClassSlack = 1e-5f;  // a core holds its own corners and those of eight merged cells

Vec4 Min3(const Vec4& a, const Vec4& b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z), 1.0f};
}

Vec4 Max3(const Vec4& a, const Vec4& b) {
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z), 1.0f};
}

Vec4 Mid(const Vec4& a, const Vec4& b) {
    return {0.5f * (a.x + b.x), 0.5f * (a.y + b.y), 0.5f * (a.z + b.z), 1.0f};
}

// A fixed phase per cell, so that neighbours do not flicker in step and a second run flickers alike.
float PhaseOf(int32_t i, int32_t j) {
    // Unsigned arithmetic wraps, so large products are well defined.
    uint32_t h = uint32_t(i) * 73856093u ^ uint32_t(j) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // The low 16 bits are spread over one turn: 0x8000 gives about 3.14, and the largest value
    // stays just below 2 pi.
    return float(h & 0xFFFFu) * (6.2831853f / 65536.0f);
}

}  // namespace

// One empty dimension empties both. The cells are replaced by fresh ones, so BuildCells must
// follow.
void CFireGridDisplay::Allocate(int32_t cellRows, int32_t cellColumns) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (cellRows <= 0 || cellColumns <= 0) cellRows = cellColumns = 0;
    rows_ = cellRows;
    columns_ = cellColumns;
    cells_.assign(size_t(rows_) * size_t(columns_), CFireGridCell());
    // Reserved cell by cell after the assign, since copying an empty vector need not carry its
    // capacity over. Merging a core then needs no allocation during a frame.
    for (CFireGridCell& cell : cells_)
        cell.corners.reserve(kCoreCorners);
}

void CFireGridDisplay::BuildCells(const CFireBrushState& brush, int32_t rowLength, float fireHeight) {
    ZORVA_ASSERT_MAIN_THREAD();
    const CFireElement* elements = FireElements(brush);
    const int32_t n = brush.cellCount;
    for (int32_t i = 0; i < rows_; ++i)
        for (int32_t j = 0; j < columns_; ++j) {
            CFireGridCell& cell = Cell(i, j);
            // rowLength counts vertices, one more than the columns. With 6 in a row, cell (1, 2)
            // has corners 8, 9, 14 and 15.
            const int32_t index[4] = {i * rowLength + j, i * rowLength + j + 1, (i + 1) * rowLength + j,
                                      (i + 1) * rowLength + j + 1};
            cell.corners.clear();
            Vec4 lo = {}, hi = {};
            for (int32_t k = 0; k < 4; ++k) {
                // A corner past the brush's count is null: it stays out of the corner list and
                // enters the box as the origin.
                const CFireElement* corner = elements && index[k] < n ? &elements[index[k]] : nullptr;
                cell.savedCorners[k] = corner;
                if (corner) cell.corners.push_back(corner);
                const Vec4 p = corner ? corner->position[0] : Vec4{0, 0, 0, 1};
                lo = k == 0 ? p : Min3(lo, p);
                hi = k == 0 ? p : Max3(hi, p);
            }
            // The saved pair is what RestoreCell returns to after a core has stretched the box.
            cell.localBox[0] = cell.savedBox[0] = lo;
            cell.localBox[1] = cell.savedBox[1] = hi;
            cell.top = lo.y + fireHeight;
            cell.centre = Mid(lo, hi);
            cell.intensityCap = 1.0f;
            cell.flame = {1.0f, 0.0f, 1.0f, 0.0f};
            cell.previousIntensity = cell.intensity = cell.decreaseAverage = 0.0f;
            cell.phase = PhaseOf(i, j);
            cell.cellClass = kFireCellOff;
            cell.classCap = kFireCellNoCap;
        }
}

// Forgetting the remembered totals makes the next burning frame count as a change. Restoring a
// cell also lifts its class cap, so border caps have to be set after this.
void CFireGridDisplay::Reset() {
    for (CFireGridCell& cell : cells_) {
        RestoreCell(cell);
        cell.previousIntensity = 0.0f;
    }
    detector_ = CFireChangeDetector();
    maxIntensity_ = 0.0f;
}

// Holds the outer ring at growing; since a core needs fully burning cells, none can form across
// it.
void CFireGridDisplay::ResetBorderCells() {
    for (int32_t i = 0; i < rows_; ++i)
        for (int32_t j = 0; j < columns_; ++j)
            if (i == 0 || j == 0 || i == rows_ - 1 || j == columns_ - 1) {
                Cell(i, j).cellClass = kFireCellGrowing;
                Cell(i, j).classCap = kFireCellGrowing;
            }
}

// Returns the cell to its own corners, box and centre. The previous intensity is left alone, so
// Flicker can still compare against it; Reset clears it separately.
void CFireGridDisplay::RestoreCell(CFireGridCell& cell) const {
    cell.corners.clear();
    for (const CFireElement* corner : cell.savedCorners)
        if (corner) cell.corners.push_back(corner);
    cell.localBox[0] = cell.savedBox[0];
    cell.localBox[1] = cell.savedBox[1];
    cell.centre = Mid(cell.localBox[0], cell.localBox[1]);
    cell.cellClass = kFireCellOff;
    cell.classCap = kFireCellNoCap;
    cell.intensity = cell.decreaseAverage = 0.0f;
}

// Four corners at half their maximum give a = 2 and k near 0.25, so 0.5 at a size factor of 1.
void CFireGridDisplay::ComputeIntensity(CFireGridCell& cell) const {
    float a = 0.0f, b = 0.0f;
    for (const CFireElement* e : cell.corners) {
        // A corner without a maximum would divide by zero. It adds no power but still counts in
        // the mean, so three full corners and one such give 0.75.
        if (e->maxPower > 0.0f) a += e->power / e->maxPower;
        b += e->decrease;
    }
    const float k = 1.0f / (float(cell.corners.size()) + 0.00001f);
    cell.decreaseAverage = b * k;
    cell.intensity = std::min(cell.sizeFactor * a * k, cell.intensityCap);
}

// A rising cell shows its full intensity; a steady or falling one sways between half and all of
// it, so 0.8 moves between 0.4 and 0.8. Storing the intensity at the end makes a cell that has
// stopped rising start to sway at the next pass.
void CFireGridDisplay::Flicker(CFireGridCell& cell, float clock) const {
    const float v = cell.intensity <= cell.previousIntensity
                        ? (std::sin(clock * 0.5f + cell.phase) * 0.25f + 0.75f) * cell.intensity
                        : cell.intensity;
    cell.flame = {v, cell.top * v, v, 0.0f};
    cell.previousIntensity = cell.intensity;
}

void CFireGridDisplay::UpdateCells(float clock) {
    for (CFireGridCell& cell : cells_) {
        // More than four corners means the cell was merged into a core earlier.
        if (cell.corners.size() > 4) RestoreCell(cell);
        ComputeIntensity(cell);
        // A positive decrease decides before the burning limit is tried: a cell at 0.9 that is
        // falling shows as growing, one at 0.5 as dying.
        if (cell.decreaseAverage > 0.0f)
            cell.cellClass = cell.intensity >= 0.7f - kClassSlack ? kFireCellGrowing : kFireCellDying;
        else if (cell.intensity >= 0.88f - kClassSlack)
            cell.cellClass = kFireCellBurning;
        else if (cell.intensity > 0.0f)
            cell.cellClass = kFireCellGrowing;
        else
            cell.cellClass = kFireCellOff;
        // The comparison relies on the classes being numbered from weak to strong.
        if (cell.classCap != kFireCellNoCap && cell.cellClass > cell.classCap) cell.cellClass = cell.classCap;
        Flicker(cell, clock);
        // This peak only rises; Reset is what takes it back to 0.
        maxIntensity_ = std::max(maxIntensity_, cell.intensity);
    }
}

// The mean intensity of the five cells (x, y .. y + 4) that lie inside the grid and off row and column 0,
// up to the first of them that does not burn fully.
float CFireGridDisplay::BlockAverage(int32_t x, int32_t y) const {
    float sum = 0.0f;
    for (int32_t p = 0; p < 5; ++p) {
        const int32_t c = y + p;
        if (x <= 0 || c <= 0 || x >= rows_ || c >= columns_) continue;
        const CFireGridCell& cell = Cell(x, c);
        if (cell.cellClass != kFireCellBurning) break;
        sum += cell.intensity;
    }
    // The divisor is 5 however many cells were added: four cells at 1.0 give 0.8 and miss the 0.9
    // a core needs.
    return sum * 0.2f;
}

// Of the five by five block that starts at (i, j), the inner three by three become one core in its
// far corner cell; the ring around them keeps burning.
void CFireGridDisplay::MarkCore(int32_t i, int32_t j) {
    CFireGridCell& core = Cell(i + 3, j + 3);
    for (int32_t a = 1; a <= 3; ++a)
        for (int32_t b = 1; b <= 3; ++b) {
            if (a == 3 && b == 3) continue;
            CFireGridCell& cell = Cell(i + a, j + b);
            // Switched off so that the merged cell shows no flame of its own beside the core's.
            cell.cellClass = kFireCellOff;
            // Each value is halved with the next, so later cells weigh more: 1.0 joined with 0.9
            // gives 0.95, and with another 0.9 gives 0.925.
            core.top = 0.5f * (core.top + cell.top);
            core.intensity = 0.5f * (core.intensity + cell.intensity);
            core.decreaseAverage = 0.5f * (core.decreaseAverage + cell.decreaseAverage);
            core.sizeFactor = 0.5f * (core.sizeFactor + cell.sizeFactor);
            core.flame = {0.5f * (core.flame.x + cell.flame.x), 0.5f * (core.flame.y + cell.flame.y),
                          0.5f * (core.flame.z + cell.flame.z), 0.0f};
            core.localBox[0] = Min3(core.localBox[0], cell.localBox[0]);
            core.localBox[1] = Max3(core.localBox[1], cell.localBox[1]);
            core.centre = Mid(core.localBox[0], core.localBox[1]);
            for (const CFireElement* corner : cell.corners)
                if (core.corners.size() < size_t(kCoreCorners)) core.corners.push_back(corner);
        }
    core.cellClass = kFireCellCore;
}

void CFireGridDisplay::UpdateCellsAndCores(float clock) {
    UpdateCells(clock);
    if (!allowCoreGenerator) return;
    for (int32_t i = 1; i <= rows_ - 3; ++i) {
        int32_t j = 1;
        while (j < columns_ - 1) {
            bool block = true;
            // All five rows must reach 0.9. Cells merged earlier in this pass are no longer of the
            // burning class, so they cannot enter a second core.
            for (int32_t k = 0; k < 5 && block; ++k)
                block = BlockAverage(i + k, j) >= 0.9f;
            if (block && i + 3 < rows_ && j + 3 < columns_) {
                MarkCore(i, j);
                // Steps over the columns just merged.
                j += 3;
            } else {
                j += 1;
            }
        }
    }
}

void CFireGridDisplay::DetectChange(const CFireBrushState& brush, bool paused) {
    CFireChangeDetector& d = detector_;
    const CFireBrushState::Buffer& b = brush.ReadBuffer();
    // When all elements are either intact or burnt out, none is in between: 20 intact and 4 burnt
    // out of 24 is idle.
    if (b.intact + b.burntOut >= brush.cellCount) {
        d.idle = 1;
        d.mode = kIdle;
        return;
    }
    d.idle = 0;
    if (paused) {
        d.mode = kPaused;
        return;
    }
    // The first frame after a pause is redone in full, whatever the totals say.
    if (d.mode == kPaused) {
        d.mode = kFull;
        return;
    }
    const int32_t counts[5] = {int32_t(b.heating), int32_t(b.cooling), int32_t(b.burning), b.intact,
                               b.burntOut};
    // Exact comparison is intended: any difference in the sums, however small, counts as a change.
    const bool changed =
        std::memcmp(counts, d.counts, sizeof(counts)) != 0 || b.powerSum != d.powerSum || b.fuel != d.fuel;
    if (changed) {
        if (d.frames < d.frameLimit) {
            d.mode = uint8_t(std::min<int32_t>(d.mode + 1, kChanged));
        } else {
            // The first change after a reset redoes everything.
            d.mode = kFull;
            // With the limit at its maximum, later changes take the branch above and no longer
            // force a full pass.
            d.frameLimit = 0xFFFFFFFFu;
        }
    } else {
        d.mode = uint8_t(std::min<int32_t>(d.mode + 1, kSteps));
        // Once things are quiet, only odd frames move the flames and the even ones cost nothing.
        if (d.mode == kSteps && (d.frames & 1u)) d.mode = kFlicker;
    }
    ++d.frames;
    std::memcpy(d.counts, counts, sizeof(counts));
    d.powerSum = b.powerSum;
    d.fuel = b.fuel;
}

void CFireGridDisplay::Update(const CFireBrushState& brush, bool paused, float clock) {
    ZORVA_ASSERT_MAIN_THREAD();
    DetectChange(brush, paused);
    if (Idle()) {
        // Nothing burns: every cell goes out with the fire.
        for (CFireGridCell& cell : cells_) {
            if (cell.corners.size() > 4) RestoreCell(cell);
            cell.cellClass = kFireCellOff;
            cell.intensity = cell.decreaseAverage = 0.0f;
        }
        return;
    }
    switch (detector_.mode) {
        case kChanged:
            // Splits the cores back into single cells without merging them again; that happens in
            // the default branch.
            UpdateCells(clock);
            break;
        case kFlicker:
            for (CFireGridCell& cell : cells_)
                Flicker(cell, clock);
            break;
        case kSteps:
        case kPaused:
            break;
        default:
            UpdateCellsAndCores(clock);
            break;
    }
}

// out[0] counts the cells that are off, and the stronger classes follow in their numbered order.
void CFireGridDisplay::CountClasses(int32_t out[5]) const {
    for (int32_t k = 0; k < 5; ++k)
        out[k] = 0;
    for (const CFireGridCell& cell : cells_) {
        const int32_t k = cell.cellClass - kFireCellOff;
        if (k >= 0 && k < 5) ++out[k];
    }
}
