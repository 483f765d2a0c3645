// The grid display on a hand-made brush: cell classes from the corners' power and decrease, the capped
// borders, cores merged from strongly burning blocks, the flicker, and the change detector's modes.
#include "game/fire/grids/fire_grid_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/fire/fire_brush.h"
#include "game/fire/fire_elements.h"

namespace {

// A brush of rows x columns elements 1 m apart, each of max power 100, and its display.
struct DisplayLattice {
    DisplayLattice(int rows, int columns) : rows(rows), columns(columns), elements(size_t(rows * columns)) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                CFireElement& e = At(r, c);
                e.maxPower = 100.0f;
                e.position[0] = {float(c), 0.0f, float(r), 1.0f};
            }
        brush.cells = elements.data();
        brush.cellCount = rows * columns;
        for (CFireBrushState::Buffer& b : brush.buffers)
            b.intact = brush.cellCount;
        display.Allocate(rows - 1, columns - 1);
        display.BuildCells(brush, columns, 1.0f);
        display.Reset();
    }
    CFireElement& At(int r, int c) { return elements[size_t(r * columns + c)]; }
    // Every corner of cell (i, j) at the share of its power and the decrease.
    void SetCell(int i, int j, float share, float decrease = 0.0f) {
        for (int r = i; r <= i + 1; ++r)
            for (int c = j; c <= j + 1; ++c) {
                At(r, c).power = share * 100.0f;
                At(r, c).decrease = decrease;
            }
    }
    // The read buffer says something burns; a new power sum counts as a change.
    void Burning(float powerSum) {
        CFireBrushState::Buffer& b = brush.buffers[brush.sequence & 1u];
        b.intact = brush.cellCount - 1;
        b.burning = 1;
        b.burntOut = 0;
        b.powerSum = powerSum;
    }
    int rows, columns;
    std::vector<CFireElement> elements;
    CFireBrushState brush;
    CFireGridDisplay display;
};

TEST(FireGridDisplay, CellClassesFollowTheCornersPowerAndDecrease) {
    const struct {
        float share, decrease;
        int32_t cellClass;
    } kCases[] = {
        {0.88f, 0.0f, kFireCellBurning}, {0.87f, 0.0f, kFireCellGrowing}, {0.01f, 0.0f, kFireCellGrowing},
        {0.0f, 0.0f, kFireCellOff},      {0.69f, 0.5f, kFireCellDying},   {0.7f, 0.5f, kFireCellGrowing},
        {1.0f, 0.5f, kFireCellGrowing},
    };
    for (const auto& c : kCases) {
        DisplayLattice grid(2, 2);
        grid.SetCell(0, 0, c.share, c.decrease);
        grid.display.UpdateCells(0.0f);
        const CFireGridCell& cell = grid.display.Cell(0, 0);
        EXPECT_EQ(cell.cellClass, c.cellClass) << "share " << c.share << ", decrease " << c.decrease;
        EXPECT_NEAR(cell.intensity, c.share, 1e-4f);
        EXPECT_NEAR(cell.decreaseAverage, c.decrease, 1e-4f);
    }
}

TEST(FireGridDisplay, BorderCellsNeverBurnFully) {
    DisplayLattice grid(5, 5);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            grid.SetCell(i, j, 1.0f);
    grid.display.ResetBorderCells();
    grid.display.UpdateCellsAndCores(0.0f);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const bool border = i == 0 || j == 0 || i == 3 || j == 3;
            EXPECT_EQ(grid.display.Cell(i, j).cellClass, border ? kFireCellGrowing : kFireCellBurning)
                << i << ", " << j;
        }
}

TEST(FireGridDisplay, AStronglyBurningBlockOffTheFirstRowAndColumnBecomesOneCore) {
    // 7 x 7 cells; the 5 x 5 block of rows and columns 1 to 5 burns at 0.95, the rest at 0.5.
    DisplayLattice grid(8, 8);
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j)
            grid.SetCell(i, j, 0.5f);
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= 5; ++j)
            grid.SetCell(i, j, 0.95f);
    // SetCell shares corners: the block's edge cells are pulled down by their neighbours, so set the
    // elements of the whole block's span after the rest.
    for (int r = 1; r <= 6; ++r)
        for (int c = 1; c <= 6; ++c)
            grid.At(r, c).power = 95.0f;
    grid.display.UpdateCellsAndCores(0.0f);
    int32_t classes[5];
    grid.display.CountClasses(classes);
    EXPECT_EQ(classes[kFireCellCore - kFireCellOff], 1);
    const CFireGridCell& core = grid.display.Cell(4, 4);
    EXPECT_EQ(core.cellClass, kFireCellCore);
    EXPECT_EQ(core.corners.size(), 36u) << "its own four corners and those of the eight merged cells";
    EXPECT_FLOAT_EQ(core.localBox[0].x, 2.0f);
    EXPECT_FLOAT_EQ(core.localBox[1].x, 5.0f);
    for (int a = 1; a <= 3; ++a)
        for (int b = 1; b <= 3; ++b)
            if (a != 3 || b != 3) {
                EXPECT_EQ(grid.display.Cell(1 + a, 1 + b).cellClass, kFireCellOff);
            }
    // The next update undoes the core before it measures again.
    grid.display.UpdateCells(0.0f);
    EXPECT_EQ(grid.display.Cell(4, 4).corners.size(), 4u);
    EXPECT_EQ(grid.display.Cell(4, 4).cellClass, kFireCellBurning);
    // Without the core generator the block stays cells.
    DisplayLattice plain(8, 8);
    plain.display.allowCoreGenerator = 0;
    for (int r = 1; r <= 6; ++r)
        for (int c = 1; c <= 6; ++c)
            plain.At(r, c).power = 95.0f;
    plain.display.UpdateCellsAndCores(0.0f);
    plain.display.CountClasses(classes);
    EXPECT_EQ(classes[kFireCellCore - kFireCellOff], 0);
}

TEST(FireGridDisplay, AFadingCellFlickersAndAGrowingOneDoesNot) {
    DisplayLattice grid(2, 2);
    grid.SetCell(0, 0, 0.5f);
    grid.display.UpdateCells(0.0f);
    EXPECT_NEAR(grid.display.Cell(0, 0).flame.x, 0.5f, 1e-4f) << "growing: the flame is the intensity";
    EXPECT_NEAR(grid.display.Cell(0, 0).flame.y, 0.5f, 1e-4f) << "top 1 m times the intensity";
    float low = 1.0f, high = 0.0f;
    for (int k = 0; k < 64; ++k) {
        grid.display.UpdateCells(float(k) * 0.5f);
        low = std::min(low, grid.display.Cell(0, 0).flame.x);
        high = std::max(high, grid.display.Cell(0, 0).flame.x);
    }
    EXPECT_LT(low, 0.3f);
    EXPECT_GE(low, 0.25f - 1e-4f);
    EXPECT_GT(high, 0.45f);
    EXPECT_LE(high, 0.5f + 1e-4f);
}

TEST(FireGridDisplay, TheChangeDetectorPicksTheFrameWork) {
    DisplayLattice grid(3, 3);
    CFireGridDisplay& d = grid.display;
    d.Update(grid.brush, false, 0.0f);
    EXPECT_TRUE(d.Idle()) << "nothing burns";
    EXPECT_EQ(d.Mode(), CFireGridDisplay::kIdle);

    grid.SetCell(0, 0, 0.5f);
    grid.Burning(50.0f);
    d.Update(grid.brush, false, 0.0f);
    EXPECT_FALSE(d.Idle());
    EXPECT_EQ(d.Mode(), CFireGridDisplay::kFull) << "the first change";
    EXPECT_EQ(d.Cell(0, 0).cellClass, kFireCellGrowing);
    grid.Burning(60.0f);
    d.Update(grid.brush, false, 0.0f);
    EXPECT_EQ(d.Mode(), CFireGridDisplay::kChanged);
    // Unchanged frames step up to 3, then alternate: 3 on the detector's odd frames, 4 on the even ones.
    std::vector<int> modes;
    for (int k = 0; k < 4; ++k) {
        d.Update(grid.brush, false, 0.0f);
        modes.push_back(d.Mode());
    }
    EXPECT_EQ(modes, (std::vector<int>{CFireGridDisplay::kFlicker, CFireGridDisplay::kFlicker,
                                       CFireGridDisplay::kSteps, CFireGridDisplay::kFlicker}));
    d.Update(grid.brush, true, 0.0f);
    EXPECT_EQ(d.Mode(), CFireGridDisplay::kPaused);
    d.Update(grid.brush, false, 0.0f);
    EXPECT_EQ(d.Mode(), CFireGridDisplay::kFull) << "the frame after a pause redoes everything";
    // A change in the steps' phase is only an incremental pass: the full one was the first change's.
    grid.Burning(70.0f);
    d.Update(grid.brush, false, 0.0f);
    EXPECT_EQ(d.Mode(), CFireGridDisplay::kChanged);

    // Burnt out: idle again and every cell off.
    CFireBrushState::Buffer& b = grid.brush.buffers[grid.brush.sequence & 1u];
    b.intact = 0;
    b.burning = 0;
    b.burntOut = grid.brush.cellCount;
    d.Update(grid.brush, false, 0.0f);
    EXPECT_TRUE(d.Idle());
    int32_t classes[5];
    d.CountClasses(classes);
    EXPECT_EQ(classes[0], 4);
}

}  // namespace
