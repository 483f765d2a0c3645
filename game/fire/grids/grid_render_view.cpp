/*
 * Turns a grid's brush elements and settings into the values the burning-mesh renderer asks for.
 * Refresh decides whether there is anything to show; the corner, normal, cell and statistics
 * methods then read the brush directly, without checking it again. They may therefore be called
 * only while Desc returns a description, with indices inside its rows and columns.
 */
#include "game/fire/grids/grid_render_view.h"

#include <cmath>

#include "game/fire/fire_brush.h"
#include "game/fire/fire_elements.h"
#include "game/fire/grids/burning_grid.h"

void CBurningGridRenderView::Refresh() {
    const CFireBrushState* brush = grid_.Brush();
    // The brush must hold the whole lattice, since Point indexes the elements with no check of its
    // own.
    hasDesc_ = brush && brush->cells && grid_.rows > 0 && grid_.rowLength > 0 &&
               brush->cellCount >= grid_.rows * grid_.rowLength;
    if (!hasDesc_) return;
    const CFireGridHooks& hooks = FireGridHooks();
    desc_.rows = uint32_t(grid_.rows);
    desc_.columns = uint32_t(grid_.rowLength);
    desc_.offsetBias = grid_.offsetBias;
    desc_.burnSpeedCoef = grid_.burnSpeedCoef;
    desc_.maxEmberTime = grid_.maxEmberTime;
    if (hooks.fireGlobals) hooks.fireGlobals(&desc_.globalBurnSpeedCoef, &desc_.globalMaxEmberTime);
    desc_.emberMaterial = emberMaterial;
    desc_.box[0] = grid_.worldBox[0];
    desc_.box[1] = grid_.worldBox[1];
}

Vec4 CBurningGridRenderView::Point(uint32_t i) const {
    const CFireBrushState& brush = *grid_.Brush();
    const Vec4 p = FireElements(brush)[i].position[0];
    Vec4 world = MatrixTransformPoint({p.x, p.y, p.z, 1.0f}, grid_.world);
    world.w = 1.0f;
    return world;
}

Vec4 CBurningGridRenderView::CellCorner(uint32_t r, uint32_t c, uint32_t k) const {
    const uint32_t C = desc_.columns;
    // Bit 1 of k picks the next row and bit 0 the next column: with 5 columns, r 1, c 2 and k 3
    // give 2 * 5 + 2 + 1 = 13.
    return Point((r + (k >> 1)) * C + c + (k & 1u));
}

Vec4 CBurningGridRenderView::CellNormal(uint32_t r, uint32_t c) const {
    const Vec4 a = CellCorner(r, c, 0), b = CellCorner(r, c, 1), d = CellCorner(r, c, 2);
    // Along the next row crossed with along the row: up for a lattice laid out in x, then z.
    const float ux = d.x - a.x, uy = d.y - a.y, uz = d.z - a.z;
    const float vx = b.x - a.x, vy = b.y - a.y, vz = b.z - a.z;
    Vec4 n = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx, 0.0f};
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A cell folded to a line or a point has no normal; straight up is returned and the division
    // by zero avoided.
    if (length <= 0.0f) return {0.0f, 1.0f, 0.0f, 0.0f};
    return {n.x / length, n.y / length, n.z / length, 0.0f};
}

oxGfxFireCellView CBurningGridRenderView::PointCell(uint32_t i) const {
    const CFireElement& e = FireElements(*grid_.Brush())[i];
    oxGfxFireCellView cell;
    cell.state = e.state;
    cell.value = e.fuel;
    cell.reference = e.initialFuel;
    cell.minimum = 0.0f;
    cell.maximum = e.maxPower;
    return cell;
}

oxGfxFireBrushStats CBurningGridRenderView::Stats() const {
    const CFireBrushState& brush = *grid_.Brush();
    const CFireBrushState::Buffer& b = brush.ReadBuffer();
    oxGfxFireBrushStats stats;
    stats.totalAmount = brush.totalFuel;
    // If the buffer holds more fuel than the total, burnt stays at 0 instead of going negative.
    stats.burnt = brush.totalFuel > b.fuel ? brush.totalFuel - b.fuel : 0.0f;
    stats.totalCount = float(brush.cellCount);
    stats.count = float(brush.cellCount - b.intact);
    return stats;
}

float CBurningGridRenderView::GameTime() const {
    const CFireGridHooks& hooks = FireGridHooks();
    return hooks.clock ? hooks.clock() : 0.0f;
}
