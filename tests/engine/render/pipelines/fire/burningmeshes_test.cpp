/*
 * Drives the burning mesh map and the ember decal mesh with a fake brush whose points, burn states
 * and time are plain numbers the tests set. A brush enters through Add, becomes a master mesh at
 * ApplyCommits and can be refreshed once the next FrameStep has taken it into the snapshot. Within
 * a mesh, Update writes the game side, Flip hands it over and Render uploads it if it has changed.
 * One test runs the two sides on two threads, with FrameStep called while the render thread waits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/render/pipelines/fire/burningmeshmap.h"
#include "engine/render/pipelines/fire/embermesh.h"

namespace {

// A flat grid of rows x columns points one metre apart in x (columns) and z (rows).
class FakeBrush final : public IFireBrushRenderView {
  public:
    // Points are stored row by row, so point (r, c) is cells[r * columns + c]. With value equal to
    // reference a point has alpha 0 until a test changes it.
    FakeBrush(uint32_t rows, uint32_t columns) : cells(size_t(rows) * columns) {
        desc.rows = rows, desc.columns = columns;
        desc.emberMaterial = 0x1234;
        desc.globalMaxEmberTime = 6.0f;
        for (auto& c : cells)
            c.reference = 1.0f, c.value = 1.0f;
    }
    const oxGfxFireBrushDesc* Desc() const override { return hasDesc ? &desc : nullptr; }
    // Bit 0 of k steps one column along x and bit 1 one row along z: corner 3 of cell (1, 2) is x
    // = 3, z = 2.
    Vec4 CellCorner(uint32_t r, uint32_t c, uint32_t k) const override {
        return {float(c + (k & 1u)), 0.0f, float(r + (k >> 1)), 1.0f};
    }
    Vec4 CellNormal(uint32_t, uint32_t) const override { return {0, 1, 0, 0}; }
    oxGfxFireCellView PointCell(uint32_t i) const override { return cells[i]; }
    void SetPointValue(uint32_t i, float value) override { cells[i].value = value; }
    oxGfxFireBrushStats Stats() const override { return stats; }
    float& FadeStart() override { return fadeStart; }
    float GameTime() const override { return now; }

    oxGfxFireBrushDesc desc;
    bool hasDesc = true;
    std::vector<oxGfxFireCellView> cells;
    oxGfxFireBrushStats stats;
    float fadeStart = 0.0f;
    float now = 0.0f;
};

std::atomic<int> s_ShortAbove{-1};
// True reports the request as too large. The comparison is strict, so a request of exactly the
// limit passes, while limit 0 turns down anything of one byte or more. A negative limit switches
// the check off.
bool ShortAbove(uint64_t bytes) {
    const int limit = s_ShortAbove.load();
    return limit >= 0 && bytes > uint64_t(limit);
}

// Keeps the hook installed for one scope. The tests declare it ahead of the map, so it is
// destroyed after the map and the limit still holds while the map goes away.
struct MemoryHook {
    explicit MemoryHook(int limit) {
        s_ShortAbove = limit;
        oxGfxSetSystemMemoryHook(&ShortAbove);
    }
    ~MemoryHook() {
        oxGfxSetSystemMemoryHook(nullptr);
        s_ShortAbove = -1;
    }
};

class RecordingOwner final : public oxGfxBurningMeshOwner {
  public:
    uint32_t AddInstanceCustom(oxGfxSceneInstance*) override { return ++added, 0; }
    uint32_t RemoveInstanceCustom(oxGfxSceneInstance*) override { return ++removed, 0; }
    int added = 0, removed = 0;
};

// One frame as the game runs it: the hand-shake's step, then the render side's frame start.
void Frame(oxGfxBurningMeshMap& map) {
    map.FrameStep();
    map.ApplyCommits();
}

TEST(BurningMeshMapTest, AnAddedBrushIsSeenFromTheFrameStepAfterItsCommit) {
    oxGfxEmberMeshMap map;
    ASSERT_EQ(map.Init(oxGfxBurningMeshMap::kCreateTrees, nullptr), 0u);
    FakeBrush brush(3, 3);
    EXPECT_EQ(map.Add(&brush), 0u);
    EXPECT_FALSE(map.InSnapshot(&brush));
    EXPECT_EQ(map.Add(&brush), 1u) << "one builder a brush";
    EXPECT_EQ(map.PendingAdditions(), 1u);
    Frame(map);  // committed at this frame's start
    EXPECT_FALSE(map.InSnapshot(&brush));
    EXPECT_EQ(map.MasterCount(), 1u);
    EXPECT_EQ(map.Refresh(&brush), 1u);
    map.FrameStep();
    EXPECT_TRUE(map.InSnapshot(&brush));
    EXPECT_EQ(map.Add(&brush), 1u);
    EXPECT_EQ(map.Refresh(&brush), 0u);
    EXPECT_EQ(map.Destroyed(), 0u);
}

TEST(BurningMeshMapTest, RemoveInTheFrameOfTheAddLeavesTheBuilderQueued) {
    oxGfxEmberMeshMap map;
    map.Init(oxGfxBurningMeshMap::kCreateTrees, nullptr);
    FakeBrush brush(3, 3);
    ASSERT_EQ(map.Add(&brush), 0u);
    // Remove looks for a brush in the snapshot, finds none yet and returns 1 without touching the
    // queue. The addition still goes through, so a caller that wants the brush gone has to call
    // again later.
    EXPECT_EQ(map.Remove(&brush), 1u);
    EXPECT_EQ(map.PendingAdditions(), 1u);
    Frame(map);
    EXPECT_EQ(map.MasterCount(), 1u);
}

TEST(BurningMeshMapTest, ARemovedBrushIsGoneAtOnceAndItsMeshAtTheNextStep) {
    oxGfxEmberMeshMap map;
    map.Init(oxGfxBurningMeshMap::kCreateTrees, nullptr);
    FakeBrush a(3, 3), b(4, 4);
    map.Add(&a), map.Add(&b);
    Frame(map);
    map.FrameStep();
    ASSERT_TRUE(map.InSnapshot(&a) && map.InSnapshot(&b));
    EXPECT_EQ(map.Remove(&a), 0u);
    EXPECT_FALSE(map.InSnapshot(&a));
    EXPECT_EQ(map.Refresh(&a), 1u);
    EXPECT_EQ(map.Remove(&a), 1u);
    EXPECT_EQ(map.Destroyed(), 0u) << "still the render side's until the next step";
    // Two stages follow the Remove: this step hands the mesh over, and ApplyCommits then destroys
    // it and drops it from the master. Until then the render side may still be using it.
    map.FrameStep();
    EXPECT_FALSE(map.InSnapshot(&a)) << "the new snapshot leaves out the mesh about to go";
    EXPECT_EQ(map.Refresh(&a), 1u);
    map.ApplyCommits();
    EXPECT_EQ(map.Destroyed(), 1u);
    EXPECT_EQ(map.MasterCount(), 1u);
    EXPECT_EQ(map.MasterMesh(&a), nullptr);
    EXPECT_NE(map.MasterMesh(&b), nullptr);
}

TEST(BurningMeshMapTest, WithoutTreesOrMemoryNothingIsMade) {
    FakeBrush brush(3, 3);
    {
        oxGfxEmberMeshMap map;
        EXPECT_EQ(map.Init(0, nullptr), 2u);
        EXPECT_FALSE(map.HasTrees());
        EXPECT_EQ(map.Add(&brush), 1u);
        EXPECT_FALSE(map.HasActiveMeshes());
    }
    {
        // Short of a builder: none is made.
        MemoryHook hook(0);
        oxGfxEmberMeshMap map;
        map.Init(oxGfxBurningMeshMap::kCreateTrees, nullptr);
        EXPECT_EQ(map.Add(&brush), 1u);
        EXPECT_EQ(map.PendingAdditions(), 0u);
    }
    {
        // Room for builders, not for the batch's meshes: the batch is dropped.
        MemoryHook hook(1 << 20);
        oxGfxEmberMeshMap map;
        map.Init(oxGfxBurningMeshMap::kCreateTrees, nullptr);
        FakeBrush other(2, 2);
        ASSERT_EQ(map.Add(&brush), 0u);
        ASSERT_EQ(map.Add(&other), 0u);
        // Lowered after both Adds, so the builders exist and the shortage hits the commit. With S
        // as the mesh size, S is not above S + 1 but 2 x S is, so the request for two meshes is
        // turned down and neither is made.
        s_ShortAbove = int(sizeof(oxGfxEmberDecalMesh)) + 1;  // one mesh fits, two do not
        Frame(map);
        EXPECT_EQ(map.MasterCount(), 0u);
        EXPECT_EQ(map.PendingAdditions(), 0u);
    }
}

TEST(BurningMeshMapTest, BrushesWithoutCellsOrTooLargeForShortIndicesGetNoBuilder) {
    oxGfxEmberMeshMap map;
    map.Init(oxGfxBurningMeshMap::kCreateTrees, nullptr);
    // A grid of r x c points has (r - 1) x (c - 1) cells: 1 x 5 has none, 200 x 200 has 39601.
    FakeBrush line(1, 5), none(3, 3), large(200, 200), largest(107, 103);
    none.hasDesc = false;
    EXPECT_EQ(map.Add(&line), 1u);
    EXPECT_EQ(map.Add(&none), 1u);
    EXPECT_EQ(map.Add(&large), 1u);
    EXPECT_EQ(map.Add(&largest), 0u) << "106 x 102 = 10812 cells fit";
    // Six indices a cell set the bound: 10923 x 2 points make 10922 cells and 65532 indices, which
    // 16 bits can count, while one more row makes 65538.
    EXPECT_TRUE(oxGfxBurningGridFits(10923, 2));
    EXPECT_FALSE(oxGfxBurningGridFits(10924, 2));
}

TEST(BurningMeshMapTest, GameAndRenderThreadsShareTheMapThroughTheHandShake) {
    oxGfxEmberMeshMap map;
    map.Init(oxGfxBurningMeshMap::kCreateTrees, nullptr);
    std::vector<FakeBrush> brushes;
    brushes.reserve(8);
    for (int i = 0; i < 8; ++i)
        brushes.emplace_back(4, 4);
    for (auto& b : brushes)
        for (auto& c : b.cells)
            c.state = 5;

    // The render thread draws while the game thread updates; the step runs with the render thread parked.
    std::mutex m;
    std::condition_variable cv;
    // Both counters are guarded by m: stepped counts the frame steps, renderFrame the frames
    // drawn. The render thread draws while stepped is ahead, and the game thread steps once they
    // are equal. Add, Remove and Refresh on one side and ApplyCommits and RenderAll on the other
    // run without the lock, and that overlap is what the test exercises.
    int renderFrame = 0, stepped = 0;
    bool stop = false;
    std::atomic<uint32_t> sawActive{0};
    std::thread render([&] {
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(m);
                cv.wait(hold, [&] { return stop || stepped > renderFrame; });
                if (stop) return;
            }
            map.ApplyCommits();
            map.RenderAll(nullptr, nullptr, 0);
            if (map.HasActiveMeshes()) sawActive.fetch_add(1);
            std::lock_guard<std::mutex> hold(m);
            ++renderFrame;
            cv.notify_all();
        }
    });
    for (int frame = 0; frame < 200; ++frame) {
        FakeBrush& b = brushes[size_t(frame) % brushes.size()];
        // Frame 0 adds brush 0; frame 8 comes back to it, Add answers 1 and the brush is removed
        // instead. Meshes thus keep being made and destroyed over the 200 frames.
        if (map.Add(&b) != 0) map.Remove(&b);
        for (auto& other : brushes)
            map.Refresh(&other);
        std::unique_lock<std::mutex> hold(m);
        cv.wait(hold, [&] { return renderFrame == stepped; });
        map.FrameStep();
        ++stepped;
        cv.notify_all();
    }
    {
        // Waiting for the last frame leaves no step undrawn. The inner scope releases m before the
        // join: the render thread needs the mutex to see stop, so joining with it held would block
        // both.
        std::unique_lock<std::mutex> hold(m);
        cv.wait(hold, [&] { return renderFrame == stepped; });
        stop = true;
        cv.notify_all();
    }
    render.join();
    EXPECT_GT(sawActive.load(), 0u);
    EXPECT_GT(map.Destroyed(), 0u);
}

TEST(EmberDecalMeshTest, PointAlphaByCellState) {
    struct Case {
        uint32_t state;
        float value, reference, minimum, maximum, factor, k;
        uint32_t flags, alpha;
    };
    // In state 2 the alpha follows 1 - value / reference: 0.5 of 1.0 gives 0.5 x 255 = 127.5, cut
    // to 127. A k of 4 raises the 0.5 to 2, which is held at 1. Flag 8 takes value / maximum
    // instead, and a value above the maximum is replaced by the larger of 0 and the minimum: 0.25
    // x 255 = 63.75, cut to 63.
    const Case cases[] = {
        {3, 1.0f, 1.0f, 0, 0, 1.0f, 1.0f, 0, 255},        // burnt through
        {5, 1.0f, 1.0f, 0, 0, 1.0f, 1.0f, 0, 255},        // burnt out
        {5, 1.0f, 1.0f, 0, 0, 0.5f, 1.0f, 0, 127},        // its factor
        {2, 1.0f, 1.0f, 0, 0, 1.0f, 1.0f, 0, 0},          // value = reference
        {2, 0.5f, 1.0f, 0, 0, 1.0f, 1.0f, 0, 127},        // half burnt
        {2, 0.5f, 1.0f, 0, 0, 1.0f, 4.0f, 0, 255},        // fast burning saturates
        {2, 2.0f, 1.0f, 0, 0, 1.0f, 1.0f, 0, 0},          // beyond the reference: floored
        {2, 0.5f, 0.0f, 0, 0, 1.0f, 1.0f, 0, 0},          // no reference
        {2, 0.5f, -1.0f, 0, 0, 1.0f, 1.0f, 0, 0},         // negative reference
        {0, 0.5f, 1.0f, 0, 1.0f, 1.0f, 1.0f, 8, 127},     // bit 3: value over maximum
        {0, 2.0f, 1.0f, 0, 1.0f, 1.0f, 1.0f, 8, 0},       // above the maximum counts as 0
        {0, 2.0f, 1.0f, 0.25f, 1.0f, 1.0f, 1.0f, 8, 63},  // unless the minimum is larger
    };
    for (const Case& c : cases) {
        oxGfxFireCellView cell{c.state, c.value, c.reference, c.minimum, c.maximum};
        EXPECT_EQ(oxGfxEmberDecalMesh::PointAlpha(cell, c.factor, c.k, c.flags), c.alpha)
            << "state " << c.state << " value " << c.value << " flags " << c.flags;
    }
    // A value equal to the maximum still counts in full and sets the reached flag; going beyond
    // it, as in the cases above, loses the alpha.
    oxGfxFireCellView full{0, 1.0f, 1.0f, 0.0f, 1.0f};
    bool reached = false;
    EXPECT_EQ(oxGfxEmberDecalMesh::PointAlpha(full, 1.0f, 1.0f, 8, &reached), 255u);
    EXPECT_TRUE(reached);
}

TEST(EmberDecalMeshTest, GridIndicesAndBuiltPoints) {
    // 3 x 4 points make 2 x 3 cells of two triangles each. With v = r * 4 + c the indices of a
    // cell are v + 5, v + 1, v + 4 and v + 4, v + 1, v.
    const std::vector<uint16_t> indices = oxGfxEmberDecalMesh::GridIndices(3, 4);
    ASSERT_EQ(indices.size(), 2u * 3u * 6u);
    const std::vector<uint16_t> first = {5, 1, 4, 4, 1, 0};
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 6), first);
    const std::vector<uint16_t> last = {11, 7, 10, 10, 7, 6};  // cell (1, 2), v = 6
    EXPECT_EQ(std::vector<uint16_t>(indices.end() - 6, indices.end()), last);

    FakeBrush brush(3, 4);
    brush.desc.offsetBias = 0.02f;
    oxGfxEmberMeshBuilder builder;
    ASSERT_EQ(builder.Build(brush), 0u);
    ASSERT_EQ(builder.positions.size(), 12u);
    // The last row and column take the far corners of the last cells; every point lifted by the bias.
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 4; ++c) {
            const Vec4& p = builder.positions[r * 4 + c];
            EXPECT_FLOAT_EQ(p.x, float(c));
            EXPECT_FLOAT_EQ(p.y, 0.02f);
            EXPECT_FLOAT_EQ(p.z, float(r));
        }
    EXPECT_FLOAT_EQ(builder.tangents[0].x, 1.0f);
    EXPECT_FLOAT_EQ(builder.binormals[0].z, 1.0f);
    EXPECT_EQ(builder.enabled, 1);
    // A missing material is no error: Build and Setup still return 0, and the lack is recorded as
    // hasMaterial = 0, which keeps IsActive false even after an Update and a Flip.
    brush.desc.emberMaterial = 0;
    oxGfxEmberMeshBuilder plain;
    ASSERT_EQ(plain.Build(brush), 0u);
    oxGfxEmberDecalMesh mesh;
    EXPECT_EQ(mesh.Setup(plain), 0u);
    EXPECT_EQ(mesh.hasMaterial, 0);
    mesh.Update(brush, 1);
    mesh.Flip();
    EXPECT_FALSE(mesh.IsActive()) << "without its material the mesh never shows";
}

// A mesh made from the brush as the map makes it.
struct MadeMesh {
    explicit MadeMesh(FakeBrush& brush) {
        EXPECT_EQ(builder.Build(brush), 0u);
        EXPECT_EQ(mesh.Setup(builder), 0u);
    }
    oxGfxEmberMeshBuilder builder;
    oxGfxEmberDecalMesh mesh;
};

TEST(EmberDecalMeshTest, ColoursFollowTheCellsAndAnUnchangedChecksumSkipsTheUpload) {
    FakeBrush brush(3, 3);
    MadeMesh made(brush);
    oxGfxEmberDecalMesh& mesh = made.mesh;
    brush.cells[4].state = 5;
    brush.cells[0].value = 0.5f;
    mesh.Update(brush, 1);
    EXPECT_FALSE(mesh.IsActive()) << "the render side sees it from the flip on";
    EXPECT_EQ(mesh.WriteVertices()[4].colour, 0xFFFFFFFFu);
    EXPECT_EQ(mesh.WriteVertices()[0].colour, 0x7FFFFFFFu);
    EXPECT_EQ(mesh.WriteVertices()[1].colour, 0x00FFFFFFu);
    // Point 5 of a 3 x 3 grid is row 1, column 2, so u = 2 / 2 and v = 1 / 2.
    EXPECT_FLOAT_EQ(mesh.WriteVertices()[5].uv[0], 1.0f);
    EXPECT_FLOAT_EQ(mesh.WriteVertices()[5].uv[1], 0.5f);
    mesh.Flip();
    EXPECT_TRUE(mesh.IsActive());
    mesh.Render(nullptr, nullptr, 0, 0);
    EXPECT_EQ(mesh.Uploads(), 1u);
    EXPECT_EQ(mesh.Uploaded()[4].colour, 0xFFFFFFFFu);
    // The same cells again: nothing to take up.
    mesh.Update(brush, 1);
    mesh.Flip();
    mesh.Render(nullptr, nullptr, 0, 0);
    EXPECT_EQ(mesh.Uploads(), 1u);
    // A change is taken up.
    brush.cells[8].state = 3;
    mesh.Update(brush, 1);
    mesh.Flip();
    mesh.Render(nullptr, nullptr, 0, 0);
    EXPECT_EQ(mesh.Uploads(), 2u);
    EXPECT_EQ(mesh.Uploaded()[8].colour, 0xFFFFFFFFu);
    // Per-point factors only past selector 4.
    const float factors[9] = {1, 1, 1, 1, 0.5f, 1, 1, 1, 1};
    // The description holds a pointer to the array, one factor a point, so the array must outlive
    // the Updates that read it. At selector 5 point 4 gets 0.5 x 255, cut to 127.
    brush.desc.factors = factors;
    brush.desc.factorSelector = 4;
    mesh.Update(brush, 1);
    EXPECT_EQ(mesh.WriteVertices()[4].colour >> 24, 255u);
    brush.desc.factorSelector = 5;
    mesh.Update(brush, 1);
    EXPECT_EQ(mesh.WriteVertices()[4].colour >> 24, 127u);
    mesh.Update(brush, 0);
    mesh.Flip();
    EXPECT_FALSE(mesh.IsActive());
}

TEST(EmberDecalMeshTest, EmberValuesFadeOverTheEmberTimeOnceTheFireCoversTheBrush) {
    FakeBrush brush(3, 3);
    brush.desc.maxEmberTime = 6.0f;
    // The first two numbers give the remaining share: 1 - 25 / 100 = 0.75.
    brush.stats = {25.0f, 100.0f, 0.0f, 1000.0f};
    float remaining = 0, fade = 0;
    oxGfxEmberDecalMesh::EmberValues(brush, brush.desc, &remaining, &fade);
    EXPECT_FLOAT_EQ(remaining, 0.75f);
    EXPECT_FLOAT_EQ(fade, 1.0f);
    EXPECT_FLOAT_EQ(brush.fadeStart, 0.0f);
    // 9 of 1000 points: 0.9 %, not yet; 10: 1 %, the fade starts with this frame.
    brush.stats.count = 9.0f;
    brush.now = 3.0f;
    oxGfxEmberDecalMesh::EmberValues(brush, brush.desc, &remaining, &fade);
    EXPECT_FLOAT_EQ(brush.fadeStart, 0.0f);
    brush.stats.count = 10.0f;
    oxGfxEmberDecalMesh::EmberValues(brush, brush.desc, &remaining, &fade);
    EXPECT_FLOAT_EQ(brush.fadeStart, 3.0f);
    EXPECT_FLOAT_EQ(fade, 1.0f);
    // The fade runs from fadeStart = 3 over maxEmberTime = 6: 1 - (6 - 3) / 6 = 0.5 here, and 0 at
    // time 9.
    brush.now = 6.0f;
    oxGfxEmberDecalMesh::EmberValues(brush, brush.desc, &remaining, &fade);
    EXPECT_FLOAT_EQ(fade, 0.5f);
    brush.now = 9.0f;
    oxGfxEmberDecalMesh::EmberValues(brush, brush.desc, &remaining, &fade);
    EXPECT_FLOAT_EQ(fade, 0.0f);
    // The global time stands in for a negative one.
    brush.desc.maxEmberTime = -1.0f;
    brush.desc.globalMaxEmberTime = 12.0f;
    oxGfxEmberDecalMesh::EmberValues(brush, brush.desc, &remaining, &fade);
    EXPECT_FLOAT_EQ(fade, 0.5f);

    // The shader's values reach the render side at the flip.
    MadeMesh made(brush);
    made.mesh.Update(brush, 1);
    // Render ahead of the flip still works with a new mesh's fade of 1.0, as Update's 0.75 and 0.5
    // are on the game side until then.
    made.mesh.Render(nullptr, nullptr, 0, 0);
    EXPECT_FLOAT_EQ(made.mesh.CurrentEmber()[1], 1.0f);
    made.mesh.Flip();
    made.mesh.Render(nullptr, nullptr, 0, 0);
    EXPECT_FLOAT_EQ(made.mesh.CurrentEmber()[0], 0.75f);
    EXPECT_FLOAT_EQ(made.mesh.CurrentEmber()[1], 0.5f);
}

}  // namespace
