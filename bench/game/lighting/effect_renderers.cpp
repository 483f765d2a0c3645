// The effect renderers and the lasers' casts. Vertex writers against a memcpy of the same bytes (what the
// vertices would cost if they were already made): the laser beam's 54 vertices, a 40-column comb row and a
// 31-point oriented strip, per vertex. A curtain cell's cast (a slice swept along the cell's beam through
// a Bullet world of 100 boxes), box and cylinder cells, against one ray along the same beam. The frame of
// 256 ribbons trailing moving points (Update, then Render) with no comparison. Every allocation of the
// program is counted: the writers, the casts and the ribbons' frame make none. Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/malloc_count.h"
#include "bench/settings.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/memory/memlib.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/material.h"
#include "game/effects/ribbons/ribbons.h"
#include "game/effects/strips/laser_render.h"
#include "game/effects/strips/strip_render.h"
#include "game/lighting/lasers/shape_intersection.h"
#include "game/objects/registry/object_banks.h"
#include "game/world/zones/zone.h"

namespace {

constexpr size_t kVertexBytes = sizeof(CGenericDisplayListVertex);

// A batch with room for a frame of any writer here.
struct Writer {
    Writer() {
        displayLists.Init(4096, 4 * 1024 * 1024, 512 * 1024);
        batch.Create();
        batch.SetEnabled(true);
    }
    // A new frame: the writer's space is free again.
    void NewFrame() {
        displayLists.EditFrame().vertexBytesUsed = 0;
        displayLists.EditFrame().indexBytesUsed = 0;
        displayLists.EditFrame().entriesUsed = 0;
        batch.PublishRecords();  // as the frame start does: the last frame's records are let go
        batch.Reset();
    }
    oxGfxMaterial material;
    oxGfxGenericDisplayListManager displayLists;
    CGenericDisplayList batch{displayLists, BatchLayout::D};
};

Mat44 Camera() {
    Mat44 m = kMat44Identity;
    m.r[3] = {0, 2, 10, 1};
    return m;
}

// The standard side: the same vertex bytes copied into a frame-sized array.
void CopyVertices(benchmark::State& state, size_t vertices) {
    std::vector<CGenericDisplayListVertex> made(vertices), frame(vertices);
    for (size_t i = 0; i < vertices; ++i)
        made[i].position[0] = float(i);
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        std::memcpy(frame.data(), made.data(), vertices * kVertexBytes);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = double(bench::MallocCount() - before);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(vertices));
}

void BM_DrawLaserBeam(benchmark::State& state) {
    Writer w;
    CLaserBeamBlock block;
    block.material = &w.material;
    block.radius = 0.05f;
    block.borderBottomTop = 0.02f;
    block.borderFrom = block.borderTo = 0.2f;
    block.mode = 3;
    const Mat44 camera = Camera();
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        w.NewFrame();
        DrawLaserBeam(w.batch, camera, {-1.5f, 1, 0, 1}, {1.5f, 1, 0, 1}, block);
        benchmark::DoNotOptimize(w.batch.VertexCount());
    }
    state.counters["allocations"] = double(bench::MallocCount() - before);
    state.SetItemsProcessed(int64_t(state.iterations()) * 54);
}

void BM_CopyLaserBeam(benchmark::State& state) {
    CopyVertices(state, 54);
}

// 40 columns of alternating reach: every column gets its body and a border on one edge.
void BM_DrawCombRow(benchmark::State& state) {
    Writer w;
    CLaserCombBlock block;
    block.material = &w.material;
    block.columnCount = 40;
    block.cellHeight = 0.05f;
    block.borderHeight = 0.01f;
    block.rowLength = 2.0f;
    block.beamLength = 3.0f;
    for (uint32_t k = 0; k < 40; ++k)
        block.columns[k] = {{0, -0.05f * float(k), 0, 1}, {3, -0.05f * float(k), 0, 1}, k % 2 ? 0.5f : 1.0f};
    w.NewFrame();
    DrawCombRow(w.batch, block);
    const uint32_t vertices = w.batch.VertexCount();
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        w.NewFrame();
        DrawCombRow(w.batch, block);
        benchmark::DoNotOptimize(w.batch.VertexCount());
    }
    state.counters["allocations"] = double(bench::MallocCount() - before);
    state.counters["vertices"] = double(vertices);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(vertices));
}

void BM_CopyCombRow(benchmark::State& state) {
    // 40 bodies, the two outer borders and a border on every longer column's lower edge (20).
    CopyVertices(state, size_t(40 + 2 + 20) * 6);
}

// 31 points along a gentle arc: 30 segments, 62 vertices.
void BM_DrawOrientedStrip(benchmark::State& state) {
    Writer w;
    std::vector<CStripPoint> points(31);
    for (int i = 0; i < 31; ++i) {
        const float a = float(i) * 0.05f;
        points[size_t(i)] = {{std::cos(a) * 3, 1, std::sin(a) * 3, 1},
                             {-std::sin(a), 0, std::cos(a), 0},
                             0.05f,
                             1.0f,
                             float(i),
                             0xFFFFFFFFu,
                             CStripPoint::kFlagVByLength};
    }
    const Mat44 camera = Camera();
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        w.NewFrame();
        DrawOrientedStrip(w.batch, camera, &w.material, points.data(), 30);
        benchmark::DoNotOptimize(w.batch.VertexCount());
    }
    state.counters["allocations"] = double(bench::MallocCount() - before);
    state.SetItemsProcessed(int64_t(state.iterations()) * 62);
}

void BM_CopyOrientedStrip(benchmark::State& state) {
    CopyVertices(state, 62);
}

// ---- Cell casts --------------------------------------------------------------------------------------

// Arena memory for the casters from the C heap, kept until the program ends.
class BenchBanks final : public CObjectBanks {
  public:
    BenchBanks() { SetObjectBanks(this); }
    ~BenchBanks() override {
        SetObjectBanks(nullptr);
        for (void* block : blocks_)
            std::free(block);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        void* block = std::calloc(1, bytes);
        blocks_.push_back(block);
        return block;
    }

  private:
    std::vector<void*> blocks_;
};

// A world of 100 fixed boxes on a 10 x 10 grid and a curtain volume among them: a 4 x 4 grid over a box,
// or 3 rings (19 cells) over a capsule, half its cells crossed by a box.
struct CastScene {
    explicit CastScene(bool rings) {
        kit::WorldInfo info;
        info.broadPhaseMin = {-200, -200, -200, 0};
        info.broadPhaseMax = {200, 200, 200, 0};
        world = kit::World::Create(info);
        oxPhysController::SetManagerWorld(world);
        kit::Shape* box = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
        for (int i = 0; i < 100; ++i) {
            kit::BodyInfo b;
            b.shape = box;
            b.motionType = kit::kMotionFixed;
            b.mass = 0;
            b.transform = kit::Transform::Translation(float(i % 10) * 3.0f, 0.5f, float(i / 10) * 3.0f);
            kit::Body* body = kit::Body::Create(b);
            world->AddBody(body);
            bodies.push_back(body);
        }
        box->RemoveReference();
        // Between the boxes at x 3 and 6, z 3: the box at x 6 stands in the far half of the beams.
        volume.matrixInv = kMat44Identity;
        volume.matrixInv.r[3] = {-5.5f, -0.5f, -3.0f, 1};
        volume.width = 2.0f;
        volume.height = 0.8f;
        volume.length = 0.2f;
        if (rings) {
            volume.radius = 0.3f;
            volume.length = 2.0f;
        }
        zone.inclusive = &volume;
        zone.inclusiveCount = 1;
        laser.name = "Bench";
        laser.volume = &zone;
        laser.numSubDivsVertical = rings ? 3 : 4;
        laser.numSubDivsHorizontal = 4;
        laser.BuildCaster();
    }
    ~CastScene() {
        laser.volume = nullptr;
        zone.inclusive = nullptr;
        zone.inclusiveCount = 0;
        oxPhysController::SetManagerWorld(nullptr);
        for (kit::Body* b : bodies) {
            world->RemoveBody(b);
            b->RemoveReference();
        }
        world->RemoveReference();
    }
    BenchBanks banks;
    kit::World* world = nullptr;
    std::vector<kit::Body*> bodies;
    ZoneVolume volume;
    CZone zone;
    CShapeIntersection laser;
};

void CellCasts(benchmark::State& state, bool rings) {
    CastScene scene(rings);
    CLaserCaster* caster = scene.laser.caster;
    if (!caster) {
        state.SkipWithError("no caster");
        return;
    }
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(caster->CastCell(false));
        if (++caster->cursor >= caster->cellCount) caster->cursor = 0;
    }
    state.counters["allocations"] = double(bench::MallocCount() - before);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void RayCasts(benchmark::State& state, bool rings) {
    CastScene scene(rings);
    CLaserCaster* caster = scene.laser.caster;
    if (!caster) {
        state.SkipWithError("no caster");
        return;
    }
    int32_t cell = 0;
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        Vec4 a, b;
        caster->CellBeam(cell, a, b);
        kit::RayInput input;
        input.from = {a.x, a.y, a.z, 0};
        input.to = {b.x, b.y, b.z, 0};
        kit::ClosestRayCollector collector;
        scene.world->CastRay(input, collector);
        benchmark::DoNotOptimize(collector.hit.fraction);
        if (++cell >= caster->cellCount) cell = 0;
    }
    state.counters["allocations"] = double(bench::MallocCount() - before);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_LaserCellCast_Box(benchmark::State& state) {
    CellCasts(state, false);
}
void BM_RayCast_Box(benchmark::State& state) {
    RayCasts(state, false);
}
void BM_LaserCellCast_Cylinder(benchmark::State& state) {
    CellCasts(state, true);
}
void BM_RayCast_Cylinder(benchmark::State& state) {
    RayCasts(state, true);
}

// ---- Ribbons -------------------------------------------------------------------------------------------

// 256 ribbons following points on circles, a new position each frame; Update and Render of the frame.
void BM_RibbonsFrame(benchmark::State& state) {
    g_MemoryLib.Init();
    CRibbonManager::Init();
    Writer w;
    CRibbonDesc desc;
    desc.directMaterial = &w.material;
    desc.lifeTime = 0.5f;
    desc.maxSegmentLength = 0.2f;
    std::vector<CRibbon*> ribbons;
    for (int i = 0; i < 256; ++i)
        ribbons.push_back(CRibbonManager::CreateRibbon(&desc));
    float t = 0.0f;
    auto step = [&] {
        t += 1.0f / 30.0f;
        for (size_t i = 0; i < ribbons.size(); ++i) {
            if (!ribbons[i]) continue;
            const float a = t * 3.0f + float(i);
            ribbons[i]->PushPosition(
                {std::cos(a) * 2 + float(i % 16) * 5, 1, std::sin(a) * 2 + float(i / 16) * 5, 0});
        }
        CRibbonManager::Update(1.0f / 30.0f);
        w.NewFrame();
        CRibbonManager::Render(w.batch, {40, 10, -20, 1});
    };
    for (int i = 0; i < 30; ++i)
        step();  // warm: every ribbon carries its full tail
    const uint64_t before = bench::MallocCount();
    for (auto _ : state)
        step();
    state.counters["allocations"] = double(bench::MallocCount() - before);
    state.counters["vertices"] = double(w.batch.VertexCount());
    state.SetItemsProcessed(int64_t(state.iterations()) * 256);
    for (CRibbon* r : ribbons)
        if (r) CRibbonManager::DestroyRibbon(r);
    CRibbonManager::Term();
    g_MemoryLib.Term();
}

BENCHMARK(BM_DrawLaserBeam);
BENCHMARK(BM_CopyLaserBeam);
BENCHMARK(BM_DrawCombRow);
BENCHMARK(BM_CopyCombRow);
BENCHMARK(BM_DrawOrientedStrip);
BENCHMARK(BM_CopyOrientedStrip);
BENCHMARK(BM_LaserCellCast_Box)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RayCast_Box)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LaserCellCast_Cylinder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RayCast_Cylinder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RibbonsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_DrawLaserBeam", "BM_CopyLaserBeam"},
                            {"BM_DrawCombRow", "BM_CopyCombRow"},
                            {"BM_DrawOrientedStrip", "BM_CopyOrientedStrip"},
                            {"BM_LaserCellCast_", "BM_RayCast_"}},
                           {"allocations", "vertices"});
    benchmark::Shutdown();
    return 0;
}
