// The smoke solver's costs. One pressure sweep over grids of 16^3 to 48^3 cells, with its flag bits and
// running cell pointers, against a plain sweep over a float array with index maths and no solid cells;
// whole frames at amortisation 1, 4 and 8 (with the heap allocations a frame makes, which must be 0);
// solid marking of a 32^3 volume against the physics world, and the same queries without their bounding-box
// pre-test against the broad phase (the solid cells counted by both); 2000 light-depth queries on a cold
// grid, a warm one and with the reuse of computed nodes defeated; and the replayed grid's cell decode with 1,
// 100 and 10000 blocks, its binary search against walking the block table. Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/malloc_count.h"
#include "bench/settings.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"
#include "game/effects/smoke/fluid_precalc.h"
#include "game/effects/smoke/fluid_solver.h"

namespace {

SFluidGridDesc Desc(int32_t n, int32_t amortization) {
    SFluidGridDesc d;
    d.worldMatrix.r[0] = {float(n), 0, 0, 0};
    d.worldMatrix.r[1] = {0, float(n), 0, 0};
    d.worldMatrix.r[2] = {0, 0, float(n), 0};
    d.sizeX = d.sizeY = d.sizeZ = n;
    d.diffusion = 0.0001f;
    d.vorticity = 0.2f;
    d.stepTime = 1.0f / 30;
    d.amortization = amortization;
    return d;
}

// A grid already in motion when timing starts. The solver is handed the address of the jet beside
// it, so a Volume has to stay where it was built while it is being updated.
struct Volume {
    Volume(int32_t n, int32_t amortization) {
        solver.Init(Desc(n, amortization));
        SFluidPlacement at;
        at.position = {0, -float(n) / 4, 0, 1};
        at.extents = {float(n) / 4, float(n) / 4, float(n) / 4, 0};
        jet.SetTransform(at);
        jet.strength = 1;
        solver.AddEmitter(&jet);
        // The warm-up grows with the amortization: 4 updates at 1, 16 at 4 and 32 at 8.
        for (int f = 0; f < 4 * amortization; ++f)
            solver.Update(0);
    }
    CFluidSolver solver;
    CFluidJetEmitter jet;
};

void BM_PressureSweep(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    Volume v(n, 1);
    for (auto _ : state) {
        // The count goes back to zero so that each iteration calls SolvePressure from the same
        // count.
        v.solver.pressureCallCount = 0;
        v.solver.SolvePressure(1);
        benchmark::DoNotOptimize(v.solver.work[n * n * n / 2].pressure);
    }
    // Only interior cells are counted, the outer layer being left out: 14^3 = 2744 for n = 16.
    // BM_PlainSweep counts the same way, which keeps the two rates comparable.
    state.SetItemsProcessed(int64_t(state.iterations()) * (n - 2) * (n - 2) * (n - 2));
    // The inverted rate is seconds per cell: 1000 iterations at n = 16 are 2744000 cells, and if
    // they take 2.744 ms the counter holds 1e-9.
    state.counters["ns_per_cell"] =
        benchmark::Counter(double((n - 2) * (n - 2) * (n - 2)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same divergence and one relaxation sweep over plain arrays: velocities as three floats a cell, no
// flags, neighbours by index arithmetic.
void BM_PlainSweep(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    const size_t cells = size_t(n) * n * n;
    std::vector<float> u(cells * 3, 0.1f), p(cells, 0.0f), div(cells, 0.0f);
    // Only the y velocity varies. The x and z differences below cancel, while cells one row either
    // side differ in i % 7, so the divergence is not zero everywhere.
    for (size_t i = 0; i < cells; ++i)
        u[i * 3 + 1] = float(i % 7) * 0.01f;
    // x runs fastest, then y, then z. The size_t casts keep the products out of int arithmetic.
    auto at = [n](int x, int y, int z) { return size_t(x) + size_t(y) * n + size_t(z) * n * n; };
    const float h = 1.0f / float(n - 2);
    for (auto _ : state) {
        for (int z = 1; z < n - 1; ++z)
            for (int y = 1; y < n - 1; ++y)
                for (int x = 1; x < n - 1; ++x) {
                    const size_t i = at(x, y, z);
                    div[i] = -0.5f * h *
                             (u[at(x + 1, y, z) * 3] - u[at(x - 1, y, z) * 3] + u[at(x, y + 1, z) * 3 + 1] -
                              u[at(x, y - 1, z) * 3 + 1] + u[at(x, y, z + 1) * 3 + 2] -
                              u[at(x, y, z - 1) * 3 + 2]);
                    // Clearing the pressure makes each iteration relax from the same start. It has
                    // to finish for the whole grid before the second pass, which reads neighbours
                    // ahead of the cell it writes and would otherwise meet the last iteration's
                    // values.
                    p[i] = 0;
                }
        for (int z = 1; z < n - 1; ++z)
            for (int y = 1; y < n - 1; ++y)
                for (int x = 1; x < n - 1; ++x) {
                    const size_t i = at(x, y, z);
                    // The sweep works in place: the neighbours at x - 1, y - 1 and z - 1 already
                    // hold this pass's values, the other three still hold zero. Border cells are
                    // never written and stay zero.
                    p[i] = (p[at(x + 1, y, z)] + p[at(x - 1, y, z)] + p[at(x, y + 1, z)] +
                            p[at(x, y - 1, z)] + p[at(x, y, z + 1)] + p[at(x, y, z - 1)] + div[i]) /
                           6.0f;
                }
        benchmark::DoNotOptimize(p[cells / 2]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (n - 2) * (n - 2) * (n - 2));
    state.counters["ns_per_cell"] =
        benchmark::Counter(double((n - 2) * (n - 2) * (n - 2)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SolverFrame(benchmark::State& state) {
    Volume v(32, int32_t(state.range(0)));
    int64_t allocations = 0;
    for (auto _ : state) {
        // The count is read right around Update, so allocations made elsewhere in the loop stay
        // out. The result is a mean: one allocation in every eighth frame would show as 0.125.
        const uint64_t before = bench::MallocCount();
        v.solver.Update(0);
        allocations += int64_t(bench::MallocCount() - before);
    }
    state.counters["allocations_per_frame"] = double(allocations) / double(state.iterations());
}

// Sixteen fixed 3 m boxes in a kit world, made the physics manager's world for the run's life.
struct SolidWorld {
    SolidWorld() {
        kit::WorldInfo info;
        info.broadPhaseMin = {-100, -100, -100, 0};
        info.broadPhaseMax = {100, 100, 100, 0};
        world = kit::World::Create(info);
        for (int i = 0; i < 16; ++i) {
            kit::Shape* shape = kit::CreateBox({1.5f, 1.5f, 1.5f, 0}, 0);
            kit::BodyInfo body;
            body.shape = shape;
            body.motionType = kit::kMotionFixed;
            // Centres fall at -10, -3, 4 and 11 on x and y, all at z = 0. The boxes so span -11.5
            // to 12.5 with gaps of 4 between them, well within the broad phase's bounds.
            body.transform = kit::Transform::Translation(float(i % 4) * 7 - 10, float(i / 4) * 7 - 10, 0);
            bodies.push_back(kit::Body::Create(body));
            world->AddBody(bodies.back());
            // The loop gives up its own reference once the body is made; from here the shape lives
            // through the body.
            shape->RemoveReference();
        }
        oxPhysController::SetManagerWorld(world);
    }
    ~SolidWorld() {
        // The manager lets go of the world first, so it never points at one being taken apart.
        // Each body then leaves the world before its creating reference is dropped, and the world
        // goes last.
        oxPhysController::SetManagerWorld(nullptr);
        for (kit::Body* b : bodies) {
            world->RemoveBody(b);
            b->RemoveReference();
        }
        world->RemoveReference();
    }
    kit::World* world = nullptr;
    std::vector<kit::Body*> bodies;
};

int32_t SolidCells(const CFluidSolver& solver) {
    int32_t n = 0;
    for (int32_t i = 0; i < solver.cellCount; ++i)
        n += (solver.work[i].flags & kFluidSolid) ? 1 : 0;
    return n;
}

void BM_MarkSolidFromPhysics32(benchmark::State& state) {
    // Declared before the solver because MarkSolidFromPhysics takes no world: the boxes must
    // already be in the manager's world when it runs.
    SolidWorld physics;
    CFluidSolver solver;
    solver.Init(Desc(32, 1));
    for (auto _ : state) {
        solver.MarkSolidFromPhysics();  // the marks only add bits: each run does the same work
        benchmark::DoNotOptimize(solver.work);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 32 * 32 * 32);
    state.counters["solid_cells"] = SolidCells(solver);
}

// The same cell boxes queried without the query's pre-test of their bounding box against the broad
// phase: the kit's overlap collection straight away, every cell.
void BM_MarkSolidWithoutBoxPreTest32(benchmark::State& state) {
    SolidWorld physics;
    CFluidSolver solver;
    solver.Init(Desc(32, 1));
    kit::Shape* box = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0.0f);  // a 32 m volume of 32 cells a side
    CPhysicsCastQuery query;
    query.SetShape(box);
    query.length = 0.0f;
    // The cells share one orientation, so the axes are set once and only the translation row
    // changes in the loop.
    Mat44 at = {{solver.axisX, solver.axisY, solver.axisZ, kVec4Zero}};
    int32_t solid = 0;
    for (auto _ : state) {
        solid = 0;
        for (int32_t z = 0; z < 32; ++z)
            for (int32_t y = 0; y < 32; ++y)
                for (int32_t x = 0; x < 32; ++x) {
                    at.r[3] = solver.CellCentreToWorld(x, y, z);
                    query.SetTransform(at);
                    // One query serves all 32768 cells, so both collectors are emptied each time;
                    // otherwise hits from an earlier cell could be counted for this one.
                    query.startCollector.Reset(nullptr);
                    query.castCollector.Reset(nullptr);
                    query.Collect(query.castCollector, &query.startCollector);
                    if (query.HitCount() > 0) ++solid;
                }
        benchmark::DoNotOptimize(solid);
    }
    // The query drops the shape before the last reference held here is released.
    query.SetShape(nullptr);
    box->RemoveReference();
    state.SetItemsProcessed(int64_t(state.iterations()) * 32 * 32 * 32);
    state.counters["solid_cells"] = solid;
}

// A grid with one light and 2000 fixed query points. The grid's description points at targets, and
// targets at light, both members here, so the struct must not be copied or moved once built.
struct DepthVolume {
    DepthVolume() {
        SFluidGridDesc d = Desc(32, 1);
        targets.vectors[0] = &light;
        d.nodeTargets = &targets;
        grid.Init(d);
        uint32_t s = 99;
        for (int i = 0; i < 2000; ++i) {
            s = s * 214013u + 2531011u;
            // Bits 16 to 30 give 0 to 32767, so a and b lie in 0 to 1, both ends included. The
            // first draw from 99 gives 361, a = 0.011 and x = -9.78.
            const float a = float((s >> 16) & 0x7FFF) / 32767.0f;
            s = s * 214013u + 2531011u;
            const float b = float((s >> 16) & 0x7FFF) / 32767.0f;
            // x and y stay within 10 of zero and z runs from -5 to 15, inside the grid's half side
            // of 16.
            points.push_back({(a - 0.5f) * 20, (b - 0.5f) * 20, (a * b - 0.25f) * 20, 1});
        }
    }
    // Writes the same densities on each call, 0 to 0.004 in a cycle of five cells, so a refill
    // discards computed depths without changing the answers.
    void Fill() {
        grid.ResetNodes();
        for (int32_t i = 0; i < grid.cellCount; ++i)
            grid.nodes[i].density = 0.001f * float(i % 5);
    }
    Vec4 light{0.3f, -1, 0.2f, 0};
    SFluidNodeTargets targets;
    CFluidSolver grid;
    std::vector<Vec4> points;
};

void BM_DepthQueries(benchmark::State& state) {
    const int mode = int(state.range(0));  // 0 cold, 1 warm, 2 without reuse
    DepthVolume v;
    v.Fill();
    // This untimed pass computes the nodes that the warm mode reuses. The cold mode throws them
    // away before each round, yet points within a round can still share nodes; mode 2 refills
    // before each single query.
    for (const Vec4& p : v.points)
        v.grid.LightDepthAt(p, 0);
    for (auto _ : state) {
        if (mode == 0) {
            state.PauseTiming();
            v.Fill();
            state.ResumeTiming();
        }
        float sum = 0;
        for (const Vec4& p : v.points) {
            if (mode == 2) {
                state.PauseTiming();
                v.Fill();
                state.ResumeTiming();
            }
            sum += v.grid.LightDepthAt(p, 0);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2000);
}

// Builds a replay file of 32768 cells: twelve header words, four words a block, then per - 1 words
// for each block. blocks must lie between 1 and 32768, or the division fails or per - 1 wraps.
std::vector<uint8_t> FlowFileOf(uint32_t blocks) {
    // The division rounds down: 100 blocks get 327 cells each and leave 68 at the end in no block;
    // 10000 get 3 each and leave 2768.
    const uint32_t n = 32, cells = n * n * n, per = cells / blocks;
    std::vector<uint8_t> f;
    // Appends a word low byte first, whatever the machine's own byte order.
    auto u32 = [&f](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f.push_back(uint8_t(v >> (8 * i)));
    };
    u32(n), u32(n), u32(n), u32(0), u32(0x3C000000), u32(0x3C000000), u32(0), u32(blocks);
    for (int i = 0; i < 4; ++i)
        u32(0);
    for (uint32_t b = 0; b < blocks; ++b)
        u32(b * per), u32(per - 1), u32(0), u32(0);  // one solid cell a block
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t i = 0; i + 1 < per; ++i)
            u32(0x05807F81u + i);
    return f;
}

void DecodeBench(benchmark::State& state, bool walk) {
    const uint32_t blocks = uint32_t(state.range(0));
    // Declared before the grid, which is given a pointer to these bytes, so the file outlives it.
    std::vector<uint8_t> file = FlowFileOf(blocks);
    CFluidPrecalcGrid grid;
    SFluidGridDesc d;
    grid.Init(file.data(), uint32_t(file.size()), d);
    uint32_t cell = 0;
    for (auto _ : state) {
        // The step is odd and the cell count is 32768, a power of two, so each cell comes up once
        // in 32768 iterations, in a scattered order: 7919, 15838, 23757, 31676, 6827.
        cell = (cell + 7919) % uint32_t(grid.cellCount);
        bool uncovered;
        if (walk) {
            // The block table walked in order, as a sorted list read front to back.
            uncovered = true;
            for (uint32_t b = 0; b < grid.header.blockCount; ++b) {
                // First cells ascend, so no later block can hold the cell. With 10000 blocks, cell
                // 7919 misses block 2639 (7917 and 7918) and the walk stops at block 2640, which
                // starts at 7920.
                if (cell < grid.blocks[b].firstCell) break;
                if (cell < grid.blocks[b].firstCell + grid.blocks[b].count) {
                    uncovered = false;
                    break;
                }
            }
        } else {
            uncovered = grid.IsUncovered(cell);
        }
        benchmark::DoNotOptimize(uncovered);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_FlowDecode(benchmark::State& state) {
    DecodeBench(state, false);
}
void BM_FlowDecodeWalk(benchmark::State& state) {
    DecodeBench(state, true);
}

BENCHMARK(BM_PressureSweep)->Arg(16)->Arg(32)->Arg(48);
BENCHMARK(BM_PlainSweep)->Arg(16)->Arg(32)->Arg(48);
BENCHMARK(BM_SolverFrame)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MarkSolidFromPhysics32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkSolidWithoutBoxPreTest32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepthQueries)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlowDecode)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_FlowDecodeWalk)->Arg(1)->Arg(100)->Arg(10000);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // These strings must match the registered names, with the argument after a slash, and the
    // counter names must match the keys used in state.counters. A renamed benchmark or changed
    // argument has to be changed here too.
    bench::RunBothSettings({{"BM_PressureSweep/16", "BM_PlainSweep/16"},
                            {"BM_PressureSweep/32", "BM_PlainSweep/32"},
                            {"BM_PressureSweep/48", "BM_PlainSweep/48"},
                            {"BM_MarkSolidFromPhysics32", "BM_MarkSolidWithoutBoxPreTest32"},
                            {"BM_FlowDecode/1", "BM_FlowDecodeWalk/1"},
                            {"BM_FlowDecode/100", "BM_FlowDecodeWalk/100"},
                            {"BM_FlowDecode/10000", "BM_FlowDecodeWalk/10000"}},
                           {"ns_per_cell", "allocations_per_frame", "solid_cells"});
    benchmark::Shutdown();
    return 0;
}
