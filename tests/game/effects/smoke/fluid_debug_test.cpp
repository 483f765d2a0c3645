// The grids' debug view read back from a recording display-list manager: lattice lines, velocity lines
// scaled by half a cell's diagonal, solid boxes, and nothing when the list is full.
#include <gtest/gtest.h>

#include <cmath>

#include "game/core/debug/debug_draw.h"
#include "game/core/debug/display_list_recorder.h"
#include "game/effects/smoke/fluid_solver.h"

namespace {

int g_geometry;
oxGfxDisplayListGeometry* const kGeometry = reinterpret_cast<oxGfxDisplayListGeometry*>(&g_geometry);

struct Recording {
    explicit Recording(uint32_t slots = 64) : manager(1 << 20, 1 << 16, slots) {}
    CRecordingDisplayListManager manager;
    uint32_t flags = CDebugDisplayList::kFlagEditable;
    CDebugDisplayList list{manager, kGeometry, &flags};
};

struct Grid {
    Grid() {
        SFluidGridDesc d;
        d.worldMatrix.r[0] = {3, 0, 0, 0};
        d.worldMatrix.r[1] = {0, 6, 0, 0};
        d.worldMatrix.r[2] = {0, 0, 3, 0};
        d.worldMatrix.r[3] = {10, 0, 0, 1};
        d.sizeX = d.sizeY = d.sizeZ = 3;
        solver.Init(d);
    }
    CFluidSolver solver;
};

TEST(FluidDebugView, TheLatticeRunsThroughEveryCorner) {
    Grid g;
    Recording r;
    g.solver.DrawDebug(true, false, false, &r.list);
    ASSERT_EQ(r.manager.Primitives().size(), 1u);
    const auto& p = r.manager.Primitives()[0];
    EXPECT_EQ(p.type, uint32_t{kPrimitiveLineList});
    const std::vector<DebugVertex> v = r.manager.Vertices(p);
    ASSERT_EQ(v.size(), 3u * 16 * 2);  // (3 + 1)^2 lines along each axis
    EXPECT_EQ(v[0].colour, 0x80FF0000u);
    EXPECT_FLOAT_EQ(v[0].x, 8.5f);  // corner (0, 0, 0)
    EXPECT_FLOAT_EQ(v[0].y, -3.0f);
    EXPECT_FLOAT_EQ(v[0].z, -1.5f);
    EXPECT_FLOAT_EQ(v[1].z, 1.5f);   // along z to corner (0, 0, 3)
    EXPECT_FLOAT_EQ(v[32].x, 8.5f);  // the lines along x start at x = 0
    EXPECT_FLOAT_EQ(v[33].x, 11.5f);
    EXPECT_FLOAT_EQ(v[64].y, -3.0f);  // then along y
    EXPECT_FLOAT_EQ(v[65].y, 3.0f);
}

TEST(FluidDebugView, VelocityLinesStartBlackAtTheCentreAndEndYellow) {
    Grid g;
    g.solver.display[g.solver.Index(1, 2, 0)].velocity = {0.5f, 0, 0, 0};
    Recording r;
    g.solver.DrawDebug(false, true, false, &r.list);
    ASSERT_EQ(r.manager.Primitives().size(), 1u);
    const std::vector<DebugVertex> v = r.manager.Vertices(r.manager.Primitives()[0]);
    ASSERT_EQ(v.size(), 27u * 2);
    const size_t line = 2 * (1 + 2 * 3 + 0 * 9);
    EXPECT_EQ(v[line].colour, 0xFF000000u);
    EXPECT_EQ(v[line + 1].colour, 0xFFC0C000u);
    EXPECT_FLOAT_EQ(v[line].x, 10.0f);  // centre of cell (1, 2, 0)
    EXPECT_FLOAT_EQ(v[line].y, 2.0f);
    // Half a cell's diagonal: |(0.5, 1, 0.5)| = sqrt(1.5); 0.5 of it along x, times the volume's 3.
    EXPECT_NEAR(v[line + 1].x - v[line].x, 0.5f * std::sqrt(1.5f) * 3, 1e-5f);
    EXPECT_FLOAT_EQ(v[line + 1].y, v[line].y);
    EXPECT_FLOAT_EQ(v[1].x, v[0].x);  // a still cell: a line of no length
}

TEST(FluidDebugView, SolidCellsAreBoxesAndAFullListTakesNothing) {
    Grid g;
    g.solver.MarkSolid(2, 0, 1);
    Recording r;
    g.solver.DrawDebug(false, false, true, &r.list);
    ASSERT_EQ(r.manager.Primitives().size(), 1u);  // one box
    const auto& box = r.manager.Primitives()[0];
    EXPECT_FLOAT_EQ(box.worldTransform.r[0].x, 1.0f);  // one cell of 3 / 3
    EXPECT_FLOAT_EQ(box.worldTransform.r[1].y, 2.0f);
    EXPECT_FLOAT_EQ(box.worldTransform.r[3].x, 11.0f);
    EXPECT_FLOAT_EQ(box.worldTransform.r[3].y, -2.0f);
    EXPECT_FLOAT_EQ(box.worldTransform.r[3].z, 0.0f);
    Recording full(0);
    g.solver.DrawDebug(true, true, true, &full.list);
    EXPECT_EQ(full.manager.Primitives().size(), 0u);
}

}  // namespace
