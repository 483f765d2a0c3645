// Burning grids read from their data: the lattice their vertices form, the placement (scaled first), the
// brush they fill, the cells they reserve with their omni light pool, the refusals of a grid without
// vertices or without a usable placement, activation, reset and burn-out, and the grid handler's lists.
#include "game/fire/grids/burning_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/pipelines/fire/embermesh.h"
#include "game/fire/fire_brush.h"
#include "game/fire/fire_elements.h"
#include "game/fire/grids/fire_mesh_handler.h"
#include "game/objects/entities/entity.h"
#include "game/objects/registry/object_banks.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::ItemTree;

// Serves the grids' arena requests from the heap and makes itself the global object banks for as
// long as it lives. The blocks belong to this object, so a grid must not be used after it is gone.
class GridArenas final : public CObjectBanks {
  public:
    GridArenas() { SetObjectBanks(this); }
    ~GridArenas() override {
        SetObjectBanks(nullptr);
        for (void* block : blocks_)
            std::free(block);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    // A request above the remaining budget returns null and leaves the budget as it was. A granted
    // one lowers it for good, since nothing is given back before the destructor. The memory comes
    // zeroed.
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        if (bytes > budget) return nullptr;
        budget -= bytes;
        void* block = std::calloc(1, bytes);
        blocks_.push_back(block);
        return block;
    }
    size_t budget = 1 << 20;

  private:
    std::vector<void*> blocks_;
};

// The hooks are lambdas without captures, so what they record goes into globals. The fixture's
// constructor clears them, which keeps one test's lines out of the next.
std::vector<std::string> g_Log;
std::vector<std::pair<CEntity*, int32_t>> g_PoolCells;
int g_PoolGridsGone = 0;

// Writes the list as it goes between the brackets of a JSON array: {1, 2} becomes "1.000000,
// 2.000000". Values are rounded to six decimals.
std::string Floats(const std::vector<float>& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i)
        out += (i ? ", " : "") + std::to_string(v[i]);
    return out;
}

// A lattice of rows x columns vertices 1 m apart on the ground, row after row along x, linked to their
// right and lower neighbours.
struct Lattice {
    // Four floats a vertex, the last one 1, so the array can also be read as Vec4.
    std::vector<float> vertices;
    // Two vertex indices a link. A lattice of 3 x 4 has 3 x 3 = 9 links along its rows and 2 x 4 =
    // 8 between them, 17 in all.
    std::vector<uint32_t> links;
    Lattice(int rows, int columns) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                vertices.insert(vertices.end(), {float(c), 0.0f, float(r), 1.0f});
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const uint32_t i = uint32_t(r * columns + c);
                // The last column has no right neighbour and the last row no lower one. Linking
                // only to the right and down lists a pair once, not once from either end.
                if (c + 1 < columns) links.insert(links.end(), {i, i + 1});
                if (r + 1 < rows) links.insert(links.end(), {i, i + uint32_t(columns)});
            }
    }
};

// Builds the JSON fields of a grid named TestGrid, by default placed at (10, 0, 20) without
// rotation or scaling. The box is fixed at 3 m by 2 m, which fits a lattice of 3 x 4 whatever
// vertices are passed. The text ends without a comma, so a caller can append more fields that
// start with one.
std::string GridFields(const std::vector<float>& vertices, const std::vector<uint32_t>& links,
                       const std::string& mat = R"({"name": "Mat", "type": "Transform", "children": [
        {"name": "Rot", "type": "FLOAT", "array": true, "values": [0, 0, 0, 1]},
        {"name": "Pos", "type": "FLOAT", "array": true, "values": [10, 0, 20, 1]},
        {"name": "Scale", "type": "FLOAT", "array": true, "values": [1, 1, 1, 0]}]})") {
    std::string linkText;
    for (size_t i = 0; i < links.size(); ++i)
        linkText += (i ? ", " : "") + std::to_string(links[i]);
    std::string fields = R"({"name": "__Hc", "type": "UINT64", "value": "0x4247465800000009"},
        {"name": "__Name", "type": "STRING", "value": "TestGrid"}, )" +
                         mat + R"(,
        {"name": "AABBox", "type": "AABBox", "children": [
          {"name": "min", "type": "V", "children": [{"name": "X", "type": "FLOAT", "value": 0.0}]},
          {"name": "max", "type": "V", "children": [{"name": "X", "type": "FLOAT", "value": 3.0},
                                                  {"name": "Z", "type": "FLOAT", "value": 2.0}]}]},
        {"name": "BrushParams", "type": "CFireMaterialParams", "children": [
          {"name": "MaxPower", "type": "FLOAT", "value": 100.0},
          {"name": "FuelQuantity", "type": "FLOAT", "value": 300.0}]},
        {"name": "LightParams", "type": "FireLightParams", "children": [
          {"name": "OmniLightPool", "type": "UINT64", "value": "0x454E540000000F25"}]})";
    // An empty list leaves the whole field out instead of writing an empty array, which is how a
    // test gets a grid without vertices or links.
    if (!vertices.empty())
        fields += R"(, {"name": "Vertices_", "type": "FLOAT", "array": true, "values": [)" +
                  Floats(vertices) + "]}";
    if (!links.empty())
        fields +=
            R"(, {"name": "Connectivity_", "type": "UINT32", "array": true, "values": [)" + linkText + "]}";
    return fields;
}

// Owns the grids with the images they are loaded from, and sets the global hooks and world that
// they reach. Members are destroyed in reverse order: the grids go first, then their images, and
// the arena that holds their elements last.
class BurningGridTest : public zorva::test::ObjectModelTest {
  protected:
    BurningGridTest() {
        g_Log.clear();
        g_PoolCells.clear();
        g_PoolGridsGone = 0;
        CFireGridHooks hooks;
        hooks.log = [](const char* line) { g_Log.emplace_back(line); };
        hooks.addPoolCells = [](CEntity* pool, int32_t cells) { g_PoolCells.emplace_back(pool, cells); };
        hooks.removePoolGrid = [](CEntity*) { ++g_PoolGridsGone; };
        SetFireGridHooks(hooks);
        // This is the id that GridFields writes as OmniLightPool, so a grid's lookup of its light
        // pool ends at `pool`.
        world.entities[0x454E540000000F25ull] = &pool;
        SetBehaviorWorld(&world);
    }
    // The grids are shut down while the world and the hooks are still set, because Term reports to
    // the removePoolGrid hook. It also runs for grids that were refused, that had no Init or that
    // a test has already terminated, so Term has to accept all of these.
    ~BurningGridTest() override {
        for (auto& grid : grids) {
            grid->Term();
            grid->ClearBrush();
        }
        SetBehaviorWorld(nullptr);
        SetFireGridHooks({});
    }
    // Only loads; Init is left to the caller, so a test can act between the two. Image and grid
    // sit behind unique pointers, so the returned reference stays valid when later loads make the
    // vectors grow.
    CBurningGridFx& Load(const std::string& fields) {
        images.push_back(std::make_unique<std::vector<uint8_t>>(ItemTree(fields)));
        grids.push_back(std::make_unique<CBurningGridFx>());
        CBurningGridFx& grid = *grids.back();
        grid.Load(nullptr, oxXMBNode::InitFromBuffer(images.back()->data(), images.back()->size()));
        return grid;
    }
    // Init can refuse a grid, and this does not check it: a test that depends on the grid being
    // usable should look at Ready() itself.
    CBurningGridFx& Make(int rows, int columns) {
        const Lattice lattice(rows, columns);
        CBurningGridFx& grid = Load(GridFields(lattice.vertices, lattice.links));
        grid.Init();
        return grid;
    }
    bool Logged(const char* text) const {
        for (const std::string& line : g_Log)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    GridArenas arenas;
    zorva::test::MapBehaviorWorld world;
    CEntity pool;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> images;
    std::vector<std::unique_ptr<CBurningGridFx>> grids;
};

TEST(GridShape, RowsEndWhereTheNextStepTurnsBack) {
    // In the lattice of 3 x 4 the steps run +1 in x three times, then jump by -3. That turn closes
    // a row at 4 vertices, and 12 / 4 gives 3 rows. The straight line has no such turn and stays a
    // single row.
    const Lattice three(3, 4), line(1, 5);
    const Vec4 one[1] = {{2, 0, 2, 1}};
    const Vec4 pair[2] = {{0, 0, 0, 1}, {1, 0, 0, 1}};
    const struct {
        const char* what;
        const Vec4* vertices;
        int32_t count;
        int32_t rows, rowLength;
    } kCases[] = {
        {"3 rows of 4", reinterpret_cast<const Vec4*>(three.vertices.data()), 12, 3, 4},
        {"one straight line", reinterpret_cast<const Vec4*>(line.vertices.data()), 5, 1, 5},
        {"one vertex", one, 1, 1, 1},
        {"two vertices", pair, 2, 1, 2},
        {"no vertex", nullptr, 0, 0, 0},
    };
    for (const auto& c : kCases) {
        const CGridShape shape = ComputeGridShape(c.vertices, c.count);
        EXPECT_EQ(shape.rows, c.rows) << c.what;
        EXPECT_EQ(shape.rowLength, c.rowLength) << c.what;
    }
}

TEST_F(BurningGridTest, InitFillsAKindFourBrushAndReservesItsCellsWithTheOmniPool) {
    CBurningGridFx& grid = Make(3, 4);
    ASSERT_TRUE(grid.Ready());
    EXPECT_EQ(grid.rows, 3);
    EXPECT_EQ(grid.rowLength, 4);
    const CFireBrushState& brush = *grid.Brush();
    EXPECT_EQ(brush.kind, 4u);
    EXPECT_EQ(brush.kindWord, 2u);
    // The owner is an untyped pointer, so it has to hold the address of the base part exactly. The
    // inner cast yields that address even where it differs from the grid's own.
    EXPECT_EQ(brush.owner, static_cast<const void*>(static_cast<CBurningGridFxBase*>(&grid)));
    EXPECT_EQ(brush.cellCount, 12);
    EXPECT_EQ(brush.linkCount, 17);
    EXPECT_FLOAT_EQ(brush.material[0], 100.0f);
    ASSERT_EQ(g_PoolCells.size(), 1u);
    EXPECT_EQ(g_PoolCells[0].first, &pool);
    // Cells lie between vertices: (3 - 1) x (4 - 1) = 6, the same 2 x 3 that the display holds.
    EXPECT_EQ(g_PoolCells[0].second, 6);
    EXPECT_EQ(grid.display.Rows(), 2);
    EXPECT_EQ(grid.display.Columns(), 3);
    // Intact, with the elements' fuel, and placed in both buffers.
    EXPECT_EQ(grid.CellCount(), 12);
    EXPECT_EQ(grid.IntactCount(), 12);
    EXPECT_FLOAT_EQ(grid.TotalFuel(), 12 * 300.0f);
    // The local box is moved by the placement: x starts at 0 + 10 and z ends at 2 + 20.
    for (const CFireBrushState::Buffer& b : brush.buffers) {
        EXPECT_FLOAT_EQ(b.matrix.r[3].x, 10.0f);
        EXPECT_FLOAT_EQ(b.worldBox[0].x, 10.0f);
        EXPECT_FLOAT_EQ(b.worldBox[1].z, 22.0f);
        EXPECT_FLOAT_EQ(b.worldBox[0].y, -0.05f);
        EXPECT_FLOAT_EQ(b.worldBox[1].y, 1.0f) << "FireHeight 1 above the flat box";
    }
    // The fixture terminates this grid a second time, after the count has been checked.
    grid.Term();
    EXPECT_EQ(g_PoolGridsGone, 1);
}

TEST_F(BurningGridTest, PoolCellsFollowTheShape) {
    const Lattice line(1, 5);
    Load(GridFields(line.vertices, line.links)).Init();
    Load(GridFields({4, 0, 4, 1}, {})).Init();
    ASSERT_EQ(g_PoolCells.size(), 2u);
    EXPECT_EQ(g_PoolCells[0].second, 4) << "one row: max(1, 0) x (5 - 1)";
    EXPECT_EQ(g_PoolCells[1].second, 1) << "one vertex: one cell";
}

TEST_F(BurningGridTest, TheScaleAppliesBeforeTheRotation) {
    // A quarter turn about y takes x to -z: a vertex at x = 1 scaled by 2 lands 2 m along -z.
    const float s = std::sqrt(0.5f);
    // A half angle of 45 degrees gives the quaternion (0, 0.7071, 0, 0.7071). Were the rotation
    // applied first, the point would already lie on z, where the scale is 1, and would end 1 m
    // away instead of 2.
    const std::string mat = R"({"name": "Mat", "type": "Transform", "children": [
        {"name": "Rot", "type": "FLOAT", "array": true, "values": [0, )" +
                            std::to_string(s) + ", 0, " + std::to_string(s) + R"(]},
        {"name": "Pos", "type": "FLOAT", "array": true, "values": [0, 0, 0, 1]},
        {"name": "Scale", "type": "FLOAT", "array": true, "values": [2, 1, 1, 0]}]})";
    CBurningGridFx& grid = Load(GridFields({0, 0, 0, 1, 1, 0, 0, 1}, {0, 1}, mat));
    const Vec4 p = MatrixTransformPoint({1, 0, 0, 1}, grid.world);
    EXPECT_NEAR(std::fabs(p.z), 2.0f, 1e-5f);
    EXPECT_NEAR(p.x, 0.0f, 1e-5f);
    // The stored inverse has to undo both steps, bringing the point back to x = 1.
    const Vec4 back = MatrixTransformPoint(p, grid.inverse);
    EXPECT_NEAR(back.x, 1.0f, 1e-5f);
}

TEST_F(BurningGridTest, RefusedGridsStayOutOfTheFire) {
    // No vertices: refused at Init, logged, never activated.
    CBurningGridFx& empty = Load(GridFields({}, {}));
    empty.Init();
    EXPECT_FALSE(empty.Ready());
    EXPECT_TRUE(Logged("ERROR Fire grid TestGrid: it has no vertices")) << g_Log.size();
    empty.ActivateGrid();
    EXPECT_FALSE(empty.Active());
    EXPECT_EQ(empty.CellCount(), 0);
    // A placement without a scale: warned and read as (1, 1, 1).
    g_Log.clear();
    const std::string noScale = R"({"name": "Mat", "type": "Transform", "children": [
        {"name": "Pos", "type": "FLOAT", "array": true, "values": [5, 0, 0, 1]}]})";
    CBurningGridFx& unscaled = Load(GridFields({0, 0, 0, 1, 1, 0, 0, 1}, {0, 1}, noScale));
    // The placement is judged while loading, so this line is there before any Init. With the scale
    // read as 1, the vertex at x = 1 lands at 5 + 1 = 6.
    EXPECT_TRUE(Logged("WARNING Fire grid TestGrid: its placement gives no scale"));
    EXPECT_FLOAT_EQ(MatrixTransformPoint({1, 0, 0, 1}, unscaled.world).x, 6.0f);
    // A flat scale cannot be inverted: logged, and the grid stays inactive.
    g_Log.clear();
    const std::string flat = R"({"name": "Mat", "type": "Transform", "children": [
        {"name": "Scale", "type": "FLOAT", "array": true, "values": [1, 0, 1, 0]}]})";
    CBurningGridFx& singular = Load(GridFields({0, 0, 0, 1, 1, 0, 0, 1}, {0, 1}, flat));
    EXPECT_TRUE(Logged("ERROR Fire grid TestGrid: its placement cannot be inverted"));
    singular.Init();
    singular.ActivateGrid();
    EXPECT_FALSE(singular.Active());
    // No arena room for the elements: logged, not ready.
    g_Log.clear();
    CBurningGridFx& starved = Load(GridFields({0, 0, 0, 1, 1, 0, 0, 1}, {0, 1}));
    // Emptied only after the load, so that it is the allocation in Init that fails. The budget
    // stays at 0, which is why this case comes last.
    arenas.budget = 0;
    starved.Init();
    EXPECT_FALSE(starved.Ready());
    EXPECT_TRUE(Logged("ERROR Fire grid TestGrid: no memory for its elements"));
}

TEST_F(BurningGridTest, AnActivationBeforeInitWaitsForIt) {
    const Lattice lattice(2, 2);
    CBurningGridFx& grid = Load(GridFields(lattice.vertices, lattice.links));
    // Make cannot be used here because it runs Init at once. The early call leaves the grid
    // inactive but is remembered, and Init carries it out.
    grid.ActivateGrid();
    EXPECT_FALSE(grid.Active());
    grid.Init();
    EXPECT_TRUE(grid.Active());
    grid.DeactivateGrid();
    EXPECT_FALSE(grid.Active());
}

TEST_F(BurningGridTest, BurnOutAndResetMoveBothBuffers) {
    CBurningGridFx& grid = Make(3, 3);
    grid.BurnOut();
    EXPECT_EQ(grid.BurntOutCount(), 9);
    EXPECT_EQ(grid.IntactCount(), 0);
    EXPECT_FLOAT_EQ(grid.RemainingFuel(), 0.0f);
    // Read straight after the call with no exchange in between: BurnOut and Reset must write the
    // read buffer too, or its counts would still show the previous state.
    EXPECT_EQ(grid.Brush()->ReadBuffer().burntOut, 9);
    grid.Reset();
    EXPECT_EQ(grid.BurntOutCount(), 0);
    EXPECT_EQ(grid.IntactCount(), 9);
    EXPECT_EQ(grid.Brush()->ReadBuffer().intact, 9);
    EXPECT_FLOAT_EQ(grid.RemainingFuel(), 9 * 300.0f);
}

TEST_F(BurningGridTest, TheHandlerListsReadyGridsAndSpreadsTheirUpdatesOverThreeFrames) {
    CFireNodePool nodes;
    CFireMeshBrushHandler handler;
    handler.Init(&nodes);
    handler.Start();
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(handler.OnRegister(Make(2, 2).Brush()));
    // The right kind is not enough. This brush has no owner set, so there is no grid behind it for
    // the handler to list.
    CFireBrushState plain;
    plain.kind = 4;
    EXPECT_FALSE(handler.OnRegister(&plain)) << "a kind-4 brush without a grid";
    handler.Update();
    const int32_t frame = handler.Frame();
    // Twelve grids over three frames make four a frame: grids 0 to 3 get this frame, 4 to 7 the
    // next and 8 to 11 the one after.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(handler.UpdateFrameOf(i), frame + i / 4) << i;
    handler.OnUnregister(grids[0]->Brush());
    EXPECT_EQ(handler.Brushes().Count(), 11);
    handler.Stop();
}

// The fire pipeline's calls as the handler makes them: (call, brush).
std::vector<std::pair<int32_t, IFireBrushRenderView*>> g_BrushCalls;

TEST_F(BurningGridTest, TheHandlerAddsUpdatesAndRemovesEachGridsBurningBrush) {
    g_BrushCalls.clear();
    // Starts from the hooks already set, because SetFireGridHooks replaces the whole set; a fresh
    // one would lose the fixture's log and pool hooks.
    CFireGridHooks hooks = FireGridHooks();
    hooks.burningBrush = [](int32_t call, IFireBrushRenderView* brush) {
        g_BrushCalls.emplace_back(call, brush);
        return 0u;
    };
    SetFireGridHooks(hooks);
    CFireNodePool nodes;
    CFireMeshBrushHandler handler;
    handler.Init(&nodes);
    handler.Start();
    CBurningGridFx& a = Make(2, 2);
    CBurningGridFx& b = Make(3, 3);
    ASSERT_TRUE(handler.OnRegister(a.Brush()));
    ASSERT_TRUE(handler.OnRegister(b.Brush()));
    EXPECT_FALSE(handler.OnRegister(a.Brush())) << "listed once";
    handler.PostExchange();
    handler.OnUnregister(a.Brush());
    // The repeated call must do nothing: the expected list holds a single removal of `a`, and
    // after it only `b` is updated.
    handler.OnUnregister(a.Brush());
    handler.PostExchange();
    // The call numbers are 0 for adding a brush, 1 for its update in PostExchange and 2 for
    // removing it. Within an update the brushes keep the order of their registration.
    const std::vector<std::pair<int32_t, IFireBrushRenderView*>> expected = {
        {0, &a.renderView}, {0, &b.renderView}, {1, &a.renderView},
        {1, &b.renderView}, {2, &a.renderView}, {1, &b.renderView}};
    EXPECT_EQ(g_BrushCalls, expected);
    handler.Stop();
}

TEST_F(BurningGridTest, TheRenderViewShowsTheLatticeInTheWorldAndEachElementsFuel) {
    const Lattice lattice(3, 4);
    CBurningGridFx& grid = Load(GridFields(lattice.vertices, lattice.links) + R"(,
        {"name": "MaterialBurntGround", "type": "UINT64", "value": "0x4D415400000000D0"},
        {"name": "BurnMapParams", "type": "BurnMapParams", "children": [
          {"name": "OffsetBias", "type": "FLOAT", "value": 0.25}, {"name": "MaxEmberTime", "type": "FLOAT", "value": 6.0}]})");
    grid.Init();
    ASSERT_TRUE(grid.Ready());
    CBurningGridRenderView& view = grid.renderView;
    view.Refresh();
    const oxGfxFireBrushDesc* desc = view.Desc();
    ASSERT_NE(desc, nullptr);
    // Rows and columns count vertices here, not cells as the display does, which has 2 x 3 for the
    // same grid.
    EXPECT_EQ(desc->rows, 3u);
    EXPECT_EQ(desc->columns, 4u);
    EXPECT_FLOAT_EQ(desc->offsetBias, 0.25f);
    EXPECT_FLOAT_EQ(desc->maxEmberTime, 6.0f);
    EXPECT_EQ(desc->emberMaterial, 0x4D415400000000D0ull);
    // Cell (1, 2)'s corners in the world (the grid placed at (10, 0, 20)), and up as its normal.
    const Vec4 corners[4] = {{12, 0, 21, 1}, {13, 0, 21, 1}, {12, 0, 22, 1}, {13, 0, 22, 1}};
    // Row 1 and column 2 give x = 10 + 2 and z = 20 + 1 for corner 0. Adding 1 to k moves along
    // the row, adding 2 moves to the next row.
    for (uint32_t k = 0; k < 4; ++k) {
        const Vec4 p = view.CellCorner(1, 2, k);
        EXPECT_FLOAT_EQ(p.x, corners[k].x) << k;
        EXPECT_FLOAT_EQ(p.z, corners[k].z) << k;
    }
    EXPECT_FLOAT_EQ(view.CellNormal(1, 2).y, 1.0f);
    // Each point is its element: state and fuel against the fuel it started with.
    CFireElement* elements = FireElements(*grid.Brush());
    // Written after Refresh and read back without another one, so PointCell has to look at the
    // elements themselves. Index 5 is row 1, column 1, since 1 x 4 + 1 = 5.
    elements[5].state = kFireBurntOut;
    elements[6].fuel = 0.25f * elements[6].initialFuel;
    EXPECT_EQ(view.PointCell(5).state, uint32_t(kFireBurntOut));
    EXPECT_FLOAT_EQ(view.PointCell(6).value / view.PointCell(6).reference, 0.25f);
    // The ember mesh built from it: the last row and column on the far corners, lifted by the bias.
    oxGfxEmberMeshBuilder builder;
    ASSERT_EQ(builder.Build(view), 0u);
    EXPECT_EQ(builder.enabled, 1);
    // Point 11 is row 2, column 3, as 2 x 4 + 3 = 11. It lies at x = 10 + 3 and z = 20 + 2, with y
    // raised from 0 by the offset bias of 0.25.
    EXPECT_FLOAT_EQ(builder.positions[11].x, 13.0f);
    EXPECT_FLOAT_EQ(builder.positions[11].y, 0.25f);
    EXPECT_FLOAT_EQ(builder.positions[11].z, 22.0f);
    // The burn statistics: all intact and every fuel left.
    const oxGfxFireBrushStats stats = view.Stats();
    EXPECT_FLOAT_EQ(stats.totalCount, 12.0f);
    EXPECT_FLOAT_EQ(stats.count, 0.0f);
    EXPECT_FLOAT_EQ(stats.burnt, 0.0f);
}

}  // namespace
