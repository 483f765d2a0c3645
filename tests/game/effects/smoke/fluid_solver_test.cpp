// The smoke solver's cycle (budgets, sub-step splits, cycle copies, display blend), its projection on a
// closed volume with a jet, walls, solid cells, the steadiness test and solid marking from physics.
#include "game/effects/smoke/fluid_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/world/zones/zone.h"

namespace {

SFluidGridDesc Desc(int32_t n, int32_t amortization, float diffusion = 0, float vorticity = 0) {
    SFluidGridDesc d;
    d.worldMatrix = kMat44Identity;
    d.worldMatrix.r[0] = {10, 0, 0, 0};
    d.worldMatrix.r[1] = {0, 10, 0, 0};
    d.worldMatrix.r[2] = {0, 0, 10, 0};
    d.sizeX = d.sizeY = d.sizeZ = n;
    d.diffusion = diffusion;
    d.vorticity = vorticity;
    d.stepTime = 1.0f / 30;
    d.amortization = amortization;
    return d;
}

// Mean |divergence| over the interior as the projection computes it (a projection of 0 sweeps only
// measures).
float MeanDivergence(CFluidSolver& s) {
    s.SolvePressure(0);
    double sum = 0;
    int n = 0;
    for (int z = 1; z < s.sizeZ - 1; ++z)
        for (int y = 1; y < s.sizeY - 1; ++y)
            for (int x = 1; x < s.sizeX - 1; ++x) {
                sum += std::fabs(s.Cell(s.work, x, y, z).divergence);
                ++n;
            }
    return static_cast<float>(sum / n);
}

// A jet in the middle of the volume blowing along +y, attached to the solver.
void AddJet(CFluidSolver& s, CFluidJetEmitter& jet, float strength) {
    SFluidPlacement at;
    at.position = {0, -1, 0, 1};
    at.extents = {4, 4, 4, 0};
    jet.SetTransform(at);
    jet.strength = strength;
    s.AddEmitter(&jet);
}

TEST(FluidSolverCycle, CostsFollowTheEnabledSubSteps) {
    struct Case {
        float diffusion, vorticity;
        int32_t cost;
    } cases[] = {{0.1f, 0.5f, 88}, {0, 0, 37}, {0.1f, 0, 87}, {0, 0.5f, 38}};
    for (const Case& c : cases) {
        CFluidSolver s;
        ASSERT_TRUE(s.Init(Desc(6, 1, c.diffusion, c.vorticity)));
        EXPECT_EQ(s.cycleCost, c.cost) << c.diffusion << " " << c.vorticity;
        EXPECT_EQ(s.current, &s.subSteps[CFluidSolver::kAddForces]);
    }
}

TEST(FluidSolverCycle, AProjectionSplitOverFourFramesAndTheCycleCopyEndsTheFourth) {
    CFluidSolver s;
    ASSERT_TRUE(s.Init(Desc(8, 4)));
    CFluidJetEmitter jet;
    AddJet(s, jet, 1.0f);
    for (int frame = 1; frame <= 4; ++frame) {
        s.Update(0);
        // The cycle's copy is taken only once its last projection sweep is done.
        const bool copied = std::memcmp(s.latest, s.work, sizeof(SFluidCell) * s.cellCount) == 0;
        EXPECT_EQ(copied, frame == 4) << frame;
    }
    ASSERT_EQ(s.pressureCallCount, 4);
    EXPECT_EQ(s.pressureCalls[0], 8);  // forces and advection took 2 of the 10 units
    EXPECT_EQ(s.pressureCalls[1], 10);
    EXPECT_EQ(s.pressureCalls[2], 10);
    EXPECT_EQ(s.pressureCalls[3], 7);
    EXPECT_EQ(s.current->kind, CFluidSolver::kAddForces);
}

// Pre-computing, each call finishes the cycle from where it stands, shows its result at once and keeps
// the last two results apart; a removed emitter is no longer run.
TEST(FluidSolverCycle, PreComputingRunsAWholeCycleAPerCallAndShowsItsResult) {
    CFluidSolver s;
    ASSERT_TRUE(s.Init(Desc(8, 4)));
    CFluidJetEmitter jet;
    AddJet(s, jet, 1.0f);
    s.Update(0);  // a quarter of a cycle the usual way
    ASSERT_EQ(s.pressureCallCount, 1);
    s.precompute = 1;
    s.precomputeStep = 0.05f;
    s.Update(0);
    EXPECT_EQ(s.current->kind, CFluidSolver::kAddForces);
    EXPECT_EQ(s.current->progress, 0);
    EXPECT_EQ(std::memcmp(s.latest, s.work, sizeof(SFluidCell) * s.cellCount), 0);
    EXPECT_EQ(std::memcmp(s.display, s.latest, sizeof(SFluidCell) * s.cellCount), 0);
    s.Update(0);
    EXPECT_NE(std::memcmp(s.previous, s.latest, sizeof(SFluidCell) * s.cellCount), 0);
    s.RemoveEmitter(&jet);
    EXPECT_EQ(s.emitterHead, nullptr);
    EXPECT_EQ(jet.owner, nullptr);
    s.RemoveEmitter(&jet);  // not listed: nothing
}

TEST(FluidSolverCycle, TheDisplayBlendsTheLastTwoCyclesByTheFrameInCycle) {
    CFluidSolver s;
    ASSERT_TRUE(s.Init(Desc(6, 4)));
    const int32_t i = s.Index(2, 2, 2);
    s.previous[i].velocity = {0, 0, 0, 0};
    s.latest[i].velocity = {4, 8, 0, 0};
    const float expected[4] = {0, 1, 2, 1};  // frame 4 first copies the (still) field: latest 0, previous 4
    for (int frame = 0; frame < 4; ++frame) {
        s.Update(0);
        EXPECT_FLOAT_EQ(s.display[i].velocity.x, expected[frame]) << frame;
    }
    // Amortisation 1: a whole cycle per frame and the display shows the cycle before.
    CFluidSolver one;
    ASSERT_TRUE(one.Init(Desc(8, 1)));
    CFluidJetEmitter jet;
    AddJet(one, jet, 1.0f);
    const int32_t c = one.Index(4, 4, 4);
    Vec4 before = one.latest[c].velocity;
    for (int frame = 0; frame < 3; ++frame) {
        one.Update(0);
        EXPECT_EQ(one.frameInCycle, 0);
        EXPECT_FLOAT_EQ(one.display[c].velocity.y, before.y) << frame;
        before = one.latest[c].velocity;
    }
    EXPECT_GT(before.y, 0.0f);
}

TEST(FluidSolverCycle, ANewDiffusionTakesEffectAtTheNextCycleEnd) {
    CFluidSolver s;
    ASSERT_TRUE(s.Init(Desc(6, 4)));
    s.Update(0);
    s.diffusion = 0.2f;
    s.Update(0);
    s.Update(0);
    EXPECT_EQ(s.cycleCost, 37);
    EXPECT_FALSE(s.subSteps[CFluidSolver::kDiffuse].enabled);
    s.Update(0);  // the cycle ends here
    EXPECT_EQ(s.cycleCost, 87);
    EXPECT_TRUE(s.subSteps[CFluidSolver::kDiffuse].enabled);
    EXPECT_FLOAT_EQ(s.diffusionLatched, 0.0f);
    for (int frame = 0; frame < 2; ++frame)
        s.Update(0);  // budget 22: forces, swap, 15 sweeps, then 2 + 20
    EXPECT_FLOAT_EQ(s.diffusionLatched, 0.2f);
}

// Mean |6p - sum of neighbour pressures - divergence| over the interior: what the relaxation sweeps drive
// towards zero.
float MeanPressureResidual(CFluidSolver& s) {
    double sum = 0;
    int n = 0;
    for (int z = 1; z < s.sizeZ - 1; ++z)
        for (int y = 1; y < s.sizeY - 1; ++y)
            for (int x = 1; x < s.sizeX - 1; ++x) {
                auto p = [&](int i, int j, int k) { return s.Cell(s.work, i, j, k).pressure; };
                const float r = 6 * p(x, y, z) - p(x + 1, y, z) - p(x - 1, y, z) - p(x, y + 1, z) -
                                p(x, y - 1, z) - p(x, y, z + 1) - p(x, y, z - 1) -
                                s.Cell(s.work, x, y, z).divergence;
                sum += std::fabs(r);
                ++n;
            }
    return static_cast<float>(sum / n);
}

// Each projection of a closed volume with a jet solves its pressure equation (the mean residual falls
// eightfold from the divergence it starts with) and cuts the divergence as far as that equation can.
// The equation's Laplacian is the compact seven-point one while the divergence and the gradient are
// central differences over two cells, so even its exact solution leaves what the two stencils disagree
// on (the jet's sharp edges, the wall cells re-mirrored after the gradient): on this 8^3 interior the
// exact solution cuts the divergence 1.46-1.64 times, and the 35 sweeps come within 4 % of it (1.42-1.62).
TEST(FluidSolverFlow, EachProjectionSolvesItsPressureAndLowersTheDivergence) {
    CFluidSolver s;
    ASSERT_TRUE(s.Init(Desc(10, 1)));
    CFluidJetEmitter jet;
    AddJet(s, jet, 2.0f);
    std::vector<SFluidCell> unprojected(static_cast<size_t>(s.cellCount));
    for (int cycle = 0; cycle < 5; ++cycle) {
        s.AddForces(s.stepTime);
        std::swap(s.work, s.scratch);
        s.Advect(s.stepTime);
        const float before = MeanDivergence(s);
        // What the exact solution of the pressure equation leaves, from the same field.
        std::memcpy(unprojected.data(), s.work, sizeof(SFluidCell) * s.cellCount);
        s.SolvePressure(3000);
        s.SubtractPressureGradient();
        const float exact = MeanDivergence(s);
        std::memcpy(s.work, unprojected.data(), sizeof(SFluidCell) * s.cellCount);

        const float startResidual = MeanPressureResidual(s);  // pressure 0: the divergence itself
        s.SolvePressure(35);
        const float residual = MeanPressureResidual(s);
        s.SubtractPressureGradient();
        const float after = MeanDivergence(s);
        EXPECT_GT(before, 0.0f) << cycle;
        EXPECT_LE(residual * 8, startResidual) << cycle << ": " << startResidual << " -> " << residual;
        EXPECT_LE(after, exact * 1.05f) << cycle << ": " << after << " against the exact " << exact;
        EXPECT_LE(after * 1.4f, before) << cycle << ": " << before << " -> " << after;
    }
}

// A cell marked solid at a corner, an edge or a face of the grid: the cell gets its own bit, each
// neighbour that exists the bit of the face it shares, and no other cell anything (in both buffers).
TEST(FluidSolverFlow, MarkingACellOnTheBorderSetsOnlyItsOwnAndItsNeighboursBits) {
    constexpr int n = 5;
    const int targets[][3] = {
        {0, 0, 0}, {n - 1, n - 1, n - 1}, {0, n - 1, 2}, {2, 3, n - 2}, {n - 1, 0, n - 2}};
    for (const auto& t : targets) {
        CFluidSolver s;
        ASSERT_TRUE(s.Init(Desc(n, 1)));
        s.MarkSolid(t[0], t[1], t[2]);
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    auto is = [&](int dx, int dy, int dz) {
                        return x + dx == t[0] && y + dy == t[1] && z + dz == t[2];
                    };
                    uint32_t expected = 0;
                    if (is(0, 0, 0)) expected |= kFluidSolid;
                    if (is(1, 0, 0)) expected |= kFluidSolidPosX;
                    if (is(-1, 0, 0)) expected |= kFluidSolidNegX;
                    if (is(0, 1, 0)) expected |= kFluidSolidPosY;
                    if (is(0, -1, 0)) expected |= kFluidSolidNegY;
                    if (is(0, 0, 1)) expected |= kFluidSolidPosZ;
                    if (is(0, 0, -1)) expected |= kFluidSolidNegZ;
                    EXPECT_EQ(s.Cell(s.work, x, y, z).flags, expected)
                        << t[0] << t[1] << t[2] << " at " << x << y << z;
                    EXPECT_EQ(s.Cell(s.scratch, x, y, z).flags, expected) << x << y << z;
                }
    }
}

// The frame budget is the cycle's cost divided by the amortisation, rounded up.
TEST(FluidSolverCycle, TheFrameBudgetIsTheCycleCostOverTheAmortisationRoundedUp) {
    CFluidSolver s;
    ASSERT_TRUE(s.Init(Desc(6, 8, 0.1f, 0.5f)));  // 88 units over 8 frames: 11 a frame
    s.Update(0);
    // Forces 1, vorticity 1, swap 0, then 9 of the 15 diffusion sweeps.
    EXPECT_EQ(s.current->kind, CFluidSolver::kDiffuse);
    EXPECT_EQ(s.current->progress, 9);
}

// Fills every velocity with distinct values.
void Scramble(CFluidSolver& s, SFluidCell* buffer) {
    for (int32_t i = 0; i < s.cellCount; ++i)
        buffer[i].velocity = {0.1f * static_cast<float>(i % 7) + 0.01f * static_cast<float>(i),
                              0.2f * static_cast<float>(i % 5),
                              0.3f * static_cast<float>(i % 3) - 0.001f * static_cast<float>(i), 1};
}

TEST(FluidSolverFlow, FacesMirrorTheNormalComponentAndEdgesAverage) {
    CFluidSolver s;
    ASSERT_TRUE(s.Init(Desc(6, 1)));
    Scramble(s, s.work);
    s.SetVelocityBoundary(true);
    const Vec4 in = s.Cell(s.work, 1, 2, 3).velocity;
    const Vec4 face = s.Cell(s.work, 0, 2, 3).velocity;
    EXPECT_FLOAT_EQ(face.x, -in.x);
    EXPECT_FLOAT_EQ(face.y, in.y);
    EXPECT_FLOAT_EQ(face.z, in.z);
    EXPECT_FLOAT_EQ(face.w, 0.0f);
    const Vec4 top = s.Cell(s.work, 2, 5, 3).velocity, below = s.Cell(s.work, 2, 4, 3).velocity;
    EXPECT_FLOAT_EQ(top.y, -below.y);
    EXPECT_FLOAT_EQ(top.x, below.x);
    // Every edge cell: the average of its two neighbours on the adjacent faces.
    auto V = [&](int x, int y, int z) { return s.Cell(s.work, x, y, z).velocity; };
    auto in1 = [](int v) { return v == 0 ? 1 : 4; };
    for (int a : {0, 5})
        for (int b : {0, 5}) {
            EXPECT_FLOAT_EQ(V(2, a, b).x, 0.5f * (V(2, a, in1(b)).x + V(2, in1(a), b).x)) << a << b;
            EXPECT_FLOAT_EQ(V(a, 3, b).y, 0.5f * (V(a, 3, in1(b)).y + V(in1(a), 3, b).y)) << a << b;
            EXPECT_FLOAT_EQ(V(a, b, 2).z, 0.5f * (V(a, in1(b), 2).z + V(in1(a), b, 2).z)) << a << b;
        }
    for (int x : {0, 5})
        for (int y : {0, 5})
            for (int z : {0, 5})
                EXPECT_NEAR(V(x, y, z).y, (V(in1(x), y, z).y + V(x, in1(y), z).y + V(x, y, in1(z)).y) / 3,
                            1e-5f)
                    << x << y << z;
}

TEST(FluidSolverFlow, WithoutEdgesOnlyTheFacesChange) {
    CFluidSolver s;
    ASSERT_TRUE(s.Init(Desc(6, 1)));
    Scramble(s, s.work);
    std::vector<Vec4> before(s.cellCount);
    for (int32_t i = 0; i < s.cellCount; ++i)
        before[i] = s.work[i].velocity;
    s.SetVelocityBoundary(false);
    for (int z = 0; z < 6; ++z)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) {
                const int onBorder = (x == 0 || x == 5) + (y == 0 || y == 5) + (z == 0 || z == 5);
                const Vec4 v = s.Cell(s.work, x, y, z).velocity;
                if (onBorder != 1) {  // interior cells, edges and corners keep what they held
                    EXPECT_EQ(v.x, before[s.Index(x, y, z)].x) << x << y << z;
                }
            }
}

TEST(FluidSolverFlow, AdvectionEndsWithTheFacePass) {
    CFluidSolver s;
    ASSERT_TRUE(s.Init(Desc(6, 1)));
    Scramble(s, s.scratch);
    Scramble(s, s.work);
    s.Advect(0.01f);
    for (int y = 1; y < 5; ++y)
        for (int z = 1; z < 5; ++z) {
            EXPECT_FLOAT_EQ(s.Cell(s.work, 0, y, z).velocity.x, -s.Cell(s.work, 1, y, z).velocity.x);
            EXPECT_FLOAT_EQ(s.Cell(s.work, y, 5, z).velocity.y, -s.Cell(s.work, y, 4, z).velocity.y);
        }
}

TEST(FluidSolverFlow, ASolidInteriorCellKeepsItsVelocityAndSamplesZero) {
    CFluidSolver s;
    ASSERT_TRUE(s.Init(Desc(10, 2, 0.1f, 0.3f)));
    s.MarkSolid(5, 6, 5);
    EXPECT_TRUE(s.IsSolid(5, 6, 5));
    EXPECT_NE(s.Cell(s.work, 4, 6, 5).flags & kFluidSolidPosX, 0u);
    EXPECT_NE(s.Cell(s.scratch, 5, 6, 6).flags & kFluidSolidNegZ, 0u);
    EXPECT_NE(s.Cell(s.work, 5, 7, 5).flags & kFluidSolidNegY, 0u);
    const Vec4 kept = {1, 2, 3, 0};
    s.Cell(s.work, 5, 6, 5).velocity = kept;
    s.Cell(s.scratch, 5, 6, 5).velocity = kept;
    CFluidJetEmitter jet;
    AddJet(s, jet, 1.0f);  // its box ends below the solid cell
    for (int frame = 0; frame < 10; ++frame)
        s.Update(0);
    for (SFluidCell* b : {s.work, s.scratch}) {
        const Vec4 v = s.Cell(b, 5, 6, 5).velocity;
        EXPECT_EQ(std::memcmp(&v, &kept, sizeof v), 0) << v.x << " " << v.y << " " << v.z;
    }
    EXPECT_GT(std::fabs(s.Cell(s.work, 5, 4, 5).velocity.y), 0.0f);  // the air around it moved
    SFluidSampleCoord at;
    at.ix = 5, at.iy = 6, at.iz = 5, at.fx = 0.3f;
    Vec4 v;
    s.SampleVelocity(at, v, true);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
    // Beside it the sample bends towards the mirrored velocity of the base cell.
    at.ix = 4, at.fx = 1.0f, at.fy = 0, at.fz = 0;
    s.Cell(s.scratch, 4, 6, 5).velocity = {2, 1, 0, 0};
    s.SampleVelocity(at, v, true);
    EXPECT_FLOAT_EQ(v.x, -2.0f);
    EXPECT_FLOAT_EQ(v.y, 1.0f);
}

TEST(FluidSolverFlow, SteadinessCountsALossOfSpeedOrATurnButNeverAGain) {
    const float cos5 = std::cos(5.0f * kPi / 180);
    struct Case {
        Vec4 previous, latest;
        bool steady;
    } cases[] = {
        {{1, 0, 0, 0}, {1, 0, 0, 0}, true},
        {{1, 0, 0, 0}, {3, 0, 0, 0}, true},                               // gain
        {{1, 0, 0, 0}, {0.98f, 0, 0, 0}, false},                          // drop 0.02 > 0.01
        {{1, 0, 0, 0}, {0.995f, 0, 0, 0}, true},                          // drop 0.005
        {{1, 0, 0, 0}, {std::cos(0.17f), std::sin(0.17f), 0, 0}, false},  // about 10 degrees
        {{1, 0, 0, 0}, {std::cos(0.05f), std::sin(0.05f), 0, 0}, true},   // about 3 degrees
        {{0, 0, 0, 0}, {0, 5, 0, 0}, true},                               // from rest: no angle to measure
    };
    for (const Case& c : cases) {
        CFluidSolver s;
        ASSERT_TRUE(s.Init(Desc(4, 1)));
        s.previous[s.Index(1, 2, 1)].velocity = c.previous;
        s.latest[s.Index(1, 2, 1)].velocity = c.latest;
        EXPECT_EQ(s.IsSteady(cos5, 0.01f), c.steady) << c.latest.x << " " << c.latest.y;
        // A solid cell is not compared.
        s.latest[s.Index(1, 2, 1)].flags |= kFluidSolid;
        EXPECT_TRUE(s.IsSteady(cos5, 0.01f));
    }
}

uint64_t ChecksumAfterPulses(uint32_t seed) {
    SeedRand15(seed);
    SetFluidFrameTimeSource([] { return 1.0f / 30; });
    CFluidSolver s;
    s.Init(Desc(10, 2, 0.05f, 0.2f));
    CFluidPulseEmitter pulse;
    SFluidPlacement at;
    at.position = {1, -2, 0, 1};
    at.extents = {5, 5, 5, 0};
    pulse.SetTransform(at);
    pulse.SetRanges(false, 0.5f, 3.0f, 0.2f, 0.6f, 0);
    s.AddEmitter(&pulse);
    for (int frame = 0; frame < 20; ++frame)
        s.Update(0);
    SetFluidFrameTimeSource(nullptr);
    uint64_t sum = 1469598103934665603ull;
    for (int32_t i = 0; i < s.cellCount; ++i) {
        uint32_t bits[3];
        std::memcpy(bits, &s.display[i].velocity, sizeof bits);
        for (uint32_t b : bits)
            sum = (sum ^ b) * 1099511628211ull;
    }
    return sum;
}

TEST(FluidSolverFlow, ASeededPulseEmitterGivesTheSameFieldEveryRun) {
    const uint64_t a = ChecksumAfterPulses(7);
    EXPECT_EQ(a, ChecksumAfterPulses(7));
    EXPECT_NE(a, ChecksumAfterPulses(8));
}

TEST(FluidSolverSetUp, GravityIgnoresTheVolumesTranslation) {
    SFluidGridDesc d = Desc(6, 1);
    d.worldMatrix.r[3] = {100, 50, -20, 1};
    d.gravity = {0, -10, 0, 1};  // a point's w would drag the translation in
    CFluidSolver s;
    ASSERT_TRUE(s.Init(d));
    EXPECT_TRUE(s.gravityEnabled);
    EXPECT_FLOAT_EQ(s.gravityLocal.x, 0.0f);
    EXPECT_FLOAT_EQ(s.gravityLocal.y, -1.0f);  // the volume spans 10 units
    EXPECT_FLOAT_EQ(s.gravityLocal.z, 0.0f);
    s.SetGravity({0, 0.00005f, 0, 0});
    EXPECT_FALSE(s.gravityEnabled);
}

TEST(FluidSolverSetUp, RefusedSizesLeaveAnInertSolver) {
    const int32_t sizes[][3] = {{1, 8, 8}, {8, 0, 8}, {8, 8, -3}, {4096, 4096, 4}};
    for (const auto& n : sizes) {
        SFluidGridDesc d = Desc(4, 1);
        d.sizeX = n[0], d.sizeY = n[1], d.sizeZ = n[2];
        CFluidSolver s;
        EXPECT_FALSE(s.Init(d)) << n[0] << " " << n[1] << " " << n[2];
        EXPECT_EQ(s.work, nullptr);
        EXPECT_EQ(s.nodes, nullptr);
        s.Update(0);  // nothing to step
        Vec4 v{9, 9, 9, 9};
        EXPECT_FALSE(s.VelocityAtWorldPoint({0, 0, 0, 1}, v));
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(s.LightDepthAt({0, 0, 0, 1}, 0), 0.0f);
    }
    // A grid of two cells a side has no interior: only the sweeps' face passes run.
    CFluidSolver flat;
    ASSERT_TRUE(flat.Init(Desc(2, 1, 0.1f, 0.1f)));
    for (int frame = 0; frame < 3; ++frame)
        flat.Update(0);
    EXPECT_EQ(flat.interiorCount, 0);
}

TEST(FluidSolverSetUp, CellsWhoseCentreOrACornerLiesInAZoneAreMarkedSolid) {
    // A box zone of side 0.8 around the centre of cell (5, 2, 5) (cells of one unit): the centre only.
    ZoneVolume box;
    box.matrixInv = Mat44SetTranslation({-0.5f, 2.5f, -0.5f, 1});
    box.width = box.height = box.length = 0.8f;
    CZone zone;
    zone.inclusive = &box;
    zone.inclusiveCount = 1;
    zone.sphereCentre = {0.5f, -2.5f, 0.5f, 1};
    zone.sphereRadius = 2;
    zone.boxMin = {-0.5f, -3.5f, -0.5f, 1};
    zone.boxMax = {1.5f, -1.5f, 1.5f, 1};
    zone.props = kZoneActive;
    CFluidSolver s;
    ASSERT_TRUE(s.Init(Desc(10, 1)));
    s.MarkSolidFromZone(zone);
    int solid = 0;
    for (int z = 0; z < 10; ++z)
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                solid += s.IsSolid(x, y, z) ? 1 : 0;
    EXPECT_EQ(solid, 1);
    EXPECT_TRUE(s.IsSolid(5, 2, 5));
    // Grown to side 1.2 it holds the cell's corners, which its 26 neighbours share: all 27 are marked.
    box.width = box.height = box.length = 1.2f;
    zone.boxMin = {-1, -4, -1, 1};
    zone.boxMax = {2, -1, 2, 1};
    s.MarkSolidFromZone(zone);
    solid = 0;
    for (int z = 0; z < 10; ++z)
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                solid += s.IsSolid(x, y, z) ? 1 : 0;
    EXPECT_EQ(solid, 27);
    EXPECT_TRUE(s.IsSolid(4, 1, 4));
    EXPECT_FALSE(s.IsSolid(3, 2, 5));
    zone.inclusive = nullptr, zone.inclusiveCount = 0;
}

TEST(FluidSolverSetUp, CellsTheWorldsBodiesTouchAreMarkedSolid) {
    kit::WorldInfo info;
    info.broadPhaseMin = {-100, -100, -100, 0};
    info.broadPhaseMax = {100, 100, 100, 0};
    kit::World* world = kit::World::Create(info);
    kit::Shape* shape = kit::CreateBox({0.4f, 0.4f, 0.4f, 0}, 0);
    kit::BodyInfo body;
    body.shape = shape;
    body.motionType = kit::kMotionFixed;
    body.transform = kit::Transform::Translation(0.5f, -2.5f, 0.5f);  // the centre of cell (5, 2, 5)
    kit::Body* b = kit::Body::Create(body);
    world->AddBody(b);
    oxPhysController::SetManagerWorld(world);
    CFluidSolver s;
    ASSERT_TRUE(s.Init(Desc(10, 1)));
    oxPhysController::SetManagerWorld(nullptr);
    int solid = 0;
    for (int z = 0; z < 10; ++z)
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                solid += s.IsSolid(x, y, z) ? 1 : 0;
    EXPECT_TRUE(s.IsSolid(5, 2, 5));
    EXPECT_EQ(solid, 1);
    world->RemoveBody(b);
    b->RemoveReference();
    shape->RemoveReference();
    world->RemoveReference();
}

}  // namespace
