// Emitters and openings on a solver: the jet's push, the pulse emitter's silent part and ramp, the
// attractor's cone and strength, the cell boxes, list handling, and openings that let the air through.
#include "game/effects/smoke/fluid_emitters.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/platform/math/gameplay_math.h"
#include "game/effects/smoke/fluid_solver.h"

namespace {

// 10 cells of one unit a side, centred on the origin: cell i spans [i - 5, i - 4].
struct Volume {
    explicit Volume(int32_t amortization = 1) {
        SFluidGridDesc d;
        d.worldMatrix.r[0] = {10, 0, 0, 0};
        d.worldMatrix.r[1] = {0, 10, 0, 0};
        d.worldMatrix.r[2] = {0, 0, 10, 0};
        d.sizeX = d.sizeY = d.sizeZ = 10;
        d.stepTime = 0.1f;
        d.amortization = amortization;
        solver.Init(d);
    }
    Vec4 V(int x, int y, int z) { return solver.Cell(solver.work, x, y, z).velocity; }
    CFluidSolver solver;
};

SFluidPlacement At(Vec4 position, Vec4 extents, Quat rotation = kQuatIdentity) {
    SFluidPlacement p;
    p.position = position;
    p.extents = extents;
    p.rotation = rotation;
    return p;
}

// A box of three cells a side in the middle of the volume.
SFluidPlacement Middle() {
    return At({0, 0, 0, 1}, {3, 3, 3, 0});
}

TEST(FluidEmitters, AJetPushesAlongItsAxisInsideItsEllipsoid) {
    Volume v;
    CFluidJetEmitter jet;
    jet.strength = 3;
    // Turned a quarter about z: its y axis points along -x.
    jet.SetTransform(At({0, 0, 0, 1}, {3, 3, 3, 0}, QuatFromAxisAngle({0, 0, 1, 0}, kPi / 2)));
    v.solver.AddEmitter(&jet);
    const float along = jet.matrix.r[1].x;  // the turned y axis lies along x
    ASSERT_NEAR(std::fabs(along), 1.0f, 1e-6f);
    EXPECT_NEAR(jet.direction.x, 0.1f * along, 1e-6f);  // in grid space the volume is 10 wide
    EXPECT_NEAR(jet.direction.y, 0.0f, 1e-6f);
    EXPECT_EQ(jet.cellMin[0], 3);
    EXPECT_EQ(jet.cellMax[0], 6);
    jet.Apply(0.05f);
    // Cell (5, 5, 5) has its centre at (0.5, 0.5, 0.5): inside; (6, 5, 5) at 1.5 from the middle: outside.
    EXPECT_NEAR(v.V(5, 5, 5).x, 0.1f * along * 3 * 0.05f * 100, 1e-5f);
    EXPECT_EQ(v.V(6, 6, 5).x, 0.0f);
    EXPECT_TRUE(jet.Contains(4, 4, 4));
    EXPECT_FALSE(jet.Contains(6, 6, 6));
    // The solver's force step applies it once per amortisation frame with the step time over the frames.
    Volume four(4);
    CFluidJetEmitter same;
    same.strength = 3;
    same.SetTransform(Middle());
    four.solver.AddEmitter(&same);
    four.solver.AddForces(0.1f);
    EXPECT_NEAR(four.V(5, 5, 5).y, 0.1f * 3 * 0.1f * 100, 1e-5f);
}

TEST(FluidEmitters, ATurnedEmittersCellBoxHoldsEveryCellItsEllipsoidHolds) {
    for (float angle : {kPi / 6, -kPi / 6}) {
        Volume v;
        CFluidJetEmitter jet;
        jet.strength = 1;
        // Long along its own x, turned 30 degrees either way about z: the far corners along x and y are
        // opposite corners of its own box, (+x, -y) and (-x, +y) one way, (+x, +y) and (-x, -y) the other.
        jet.SetTransform(At({0.3f, 0.2f, 0, 1}, {6, 1.5f, 1.5f, 0}, QuatFromAxisAngle({0, 0, 1, 0}, angle)));
        v.solver.AddEmitter(&jet);
        int contained = 0;
        for (int z = 1; z < 9; ++z)
            for (int y = 1; y < 9; ++y)
                for (int x = 1; x < 9; ++x) {
                    if (!jet.Contains(x, y, z)) continue;
                    ++contained;
                    EXPECT_GE(x, jet.cellMin[0]) << angle << ": " << x << y << z;
                    EXPECT_LE(x, jet.cellMax[0]) << angle << ": " << x << y << z;
                    EXPECT_GE(y, jet.cellMin[1]) << angle << ": " << x << y << z;
                    EXPECT_LE(y, jet.cellMax[1]) << angle << ": " << x << y << z;
                }
        EXPECT_GE(contained, 6) << angle;
        // The enclosing box of the turned box: half sizes 3 cos + 0.75 sin and 3 sin + 0.75 cos.
        EXPECT_EQ(jet.cellMin[0], int(((0.3f - 2.973f) / 10 + 0.5f) * 10)) << angle;
        EXPECT_EQ(jet.cellMax[0], int(((0.3f + 2.973f) / 10 + 0.5f) * 10)) << angle;
        EXPECT_EQ(jet.cellMin[1], int(((0.2f - 2.150f) / 10 + 0.5f) * 10)) << angle;
        EXPECT_EQ(jet.cellMax[1], int(((0.2f + 2.150f) / 10 + 0.5f) * 10)) << angle;
    }
}

TEST(FluidEmitters, AnEmitterOutsideTheGridKeepsAClampedBox) {
    Volume v;
    CFluidJetEmitter jet;
    jet.strength = 1;
    jet.SetTransform(At({40, 0, 0, 1}, {1, 1, 1, 0}));
    v.solver.AddEmitter(&jet);
    EXPECT_EQ(jet.cellMin[0], 8);
    EXPECT_EQ(jet.cellMax[0], 8);
    jet.Apply(1);
    float total = 0;
    for (int32_t i = 0; i < v.solver.cellCount; ++i)
        total += std::fabs(v.solver.work[i].velocity.y);
    EXPECT_EQ(total, 0.0f);  // the ellipsoid holds none of those cells
}

TEST(FluidEmitters, EmittersJoinOnceInOrderAndADetachedOneIsSkipped) {
    Volume v;
    CFluidJetEmitter a, b;
    a.strength = b.strength = 1;
    a.SetTransform(Middle());
    b.SetTransform(Middle());
    v.solver.AddEmitter(&a);
    v.solver.AddEmitter(&b);
    v.solver.AddEmitter(&a);
    EXPECT_EQ(v.solver.emitterHead, &a);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(v.solver.emitterTail, &b);
    EXPECT_EQ(b.next, nullptr);
    Volume other;
    other.solver.AddEmitter(&a);  // owned already
    EXPECT_EQ(other.solver.emitterHead, nullptr);
    b.Attach(nullptr);
    v.solver.AddForces(0.1f);
    EXPECT_NEAR(v.V(5, 5, 5).y, 0.1f * 0.1f * 100, 1e-5f);  // only a pushed
    EXPECT_EQ(v.solver.emitterTail, &b);                    // still listed
}

TEST(FluidEmitters, APulseInModeOneIsSilentForItsDelayThenRamps) {
    static float frame = 0.1f;
    SetFluidFrameTimeSource([] { return frame; });
    Volume v;
    CFluidPulseEmitter pulse;
    pulse.SetTransform(Middle());
    pulse.SetRanges(true, 2, 2, 1, 1, 0.5f);
    EXPECT_FLOAT_EQ(pulse.period, 1.0f);
    EXPECT_FLOAT_EQ(pulse.pulseStrength, 2.0f);
    v.solver.AddEmitter(&pulse);
    const float unit = 0.1f * 2 * 100;  // direction y 0.1 x strength x 100
    float last = 0;
    for (int step = 0; step < 20; ++step) {
        const float timer = pulse.timer;
        pulse.Apply(0);
        const float pushed = v.V(5, 5, 5).y - last;
        last = v.V(5, 5, 5).y;
        const float phase = std::fmod(timer + 1e-4f, 1.0f) - 1e-4f;
        if (phase < 0.5f - 1e-4f)
            EXPECT_NEAR(pushed, 0.0f, 1e-4f) << step;
        else
            EXPECT_NEAR(pushed, unit * phase, 1e-3f) << step;
    }
    SetFluidFrameTimeSource(nullptr);
}

TEST(FluidEmitters, APulseInModeZeroIsATriangleAndDrawsNewPulsesInItsRanges) {
    static float frame = 0.25f;
    SetFluidFrameTimeSource([] { return frame; });
    SeedRand15(3);
    Volume v;
    CFluidPulseEmitter pulse;
    pulse.SetTransform(Middle());
    pulse.SetRanges(false, 4, 1, 2, 1, 0);
    EXPECT_GE(pulse.period, 1.0f);
    EXPECT_LE(pulse.period, 2.0f);
    EXPECT_GE(pulse.pulseStrength, 1.0f);
    EXPECT_LE(pulse.pulseStrength, 4.0f);
    v.solver.AddEmitter(&pulse);
    pulse.period = 1, pulse.pulseStrength = 1;
    const float expected[4] = {0, 0.5f, 1, 0.5f};
    float last = 0;
    for (float e : expected) {
        pulse.Apply(0);
        EXPECT_NEAR(v.V(5, 5, 5).y - last, 0.1f * 100 * e, 1e-4f);
        last = v.V(5, 5, 5).y;
    }
    pulse.pulseStrength = 9;  // outside the range: only a new draw brings it back
    pulse.Apply(0);           // timer 1 = period: a new pulse from the ranges
    EXPECT_GE(pulse.period, 1.0f);
    EXPECT_LE(pulse.period, 2.0f);
    EXPECT_GE(pulse.pulseStrength, 1.0f);
    EXPECT_LE(pulse.pulseStrength, 4.0f);
    EXPECT_FLOAT_EQ(pulse.timer, 0.25f);
    SetFluidFrameTimeSource(nullptr);
}

TEST(FluidEmitters, AnAttractorPullsFromBehindWithItsStrengthCurve) {
    CFluidAttractor a;
    a.nearStrength = 1, a.farStrength = 3;
    struct Case {
        float extentY, distance, strength;
    } cases[] = {{0, 5, 1}, {0, 0, 1}, {4, 0, 1}, {4, 2, 2}, {4, 4, 3}, {4, 9, 3}, {-1, 2, 1}};
    for (const Case& c : cases) {
        a.extents = {8, c.extentY, 8, 0};
        EXPECT_FLOAT_EQ(a.StrengthAt(c.distance), c.strength) << c.extentY << " " << c.distance;
    }
    Volume v;
    CFluidAttractor pull;
    pull.nearStrength = 2, pull.farStrength = 2;
    pull.SetTransform(At({0, 0, 0, 1}, {8, 8, 8, 0}));
    v.solver.AddEmitter(&pull);
    pull.Apply(0.1f);
    // Cell (5, 2, 5): centre (0.5, -2.5, 0.5), behind (below) the attractor: pulled up towards it.
    const Vec4 below = v.V(5, 2, 5);
    EXPECT_GT(below.y, 0.0f);
    EXPECT_LT(below.x, 0.0f);
    EXPECT_EQ(v.V(5, 7, 5).y, 0.0f);  // in front: outside the cone
    EXPECT_EQ(v.V(8, 5, 5).x, 0.0f);  // beside
}

TEST(FluidOpenings, AFaceOpeningPassesTheVelocityUnreflected) {
    Volume v;
    CFluidOpening top;
    top.SetTransform(At({0, 5, 0, 1}, {4, 1, 4, 0}));  // across the +y face
    v.solver.AddOpening(&top);
    EXPECT_EQ(top.owner, &v.solver);
    EXPECT_EQ(top.cellMin[1], 9);
    EXPECT_EQ(top.cellMax[1], 9);
    for (int32_t i = 0; i < v.solver.cellCount; ++i)
        v.solver.work[i].velocity = {0.5f, 1, 0.25f, 0};
    v.solver.SetVelocityBoundary(true);
    EXPECT_FLOAT_EQ(v.V(5, 9, 5).y, 1.0f);   // opened: through
    EXPECT_FLOAT_EQ(v.V(1, 9, 1).y, -1.0f);  // outside the opening: reflected
    EXPECT_FLOAT_EQ(v.V(5, 0, 5).y, -1.0f);  // the other face
    // An edge cell under the opening keeps the average of its neighbours.
    CFluidOpening wide;
    wide.SetTransform(At({0, 5, 0, 1}, {12, 1, 12, 0}));
    v.solver.AddOpening(&wide);
    for (int32_t i = 0; i < v.solver.cellCount; ++i)
        v.solver.work[i].velocity = {0.5f, 1, 0.25f, 0};
    v.solver.SetVelocityBoundary(true);
    const float edge = v.V(0, 9, 5).x;
    EXPECT_FLOAT_EQ(edge, 0.5f * (v.V(0, 8, 5).x + v.V(1, 9, 5).x));
    // Pressure and divergence pass the same cells.
    v.solver.Cell(v.solver.work, 5, 8, 5).pressure = 7;
    v.solver.SetPressureBoundary();
    EXPECT_FLOAT_EQ(v.solver.Cell(v.solver.work, 5, 9, 5).pressure, 7.0f);
    // Removed, the face reflects again.
    v.solver.RemoveOpening(&top);
    v.solver.RemoveOpening(&wide);
    EXPECT_EQ(top.owner, nullptr);
    EXPECT_EQ(v.solver.openingHead, nullptr);
    EXPECT_EQ(v.solver.openingTail, nullptr);
    v.solver.SetVelocityBoundary(false);
    EXPECT_FLOAT_EQ(v.V(5, 9, 5).y, -1.0f);
}

TEST(FluidOpenings, AnOpeningInsideTheVolumeChangesNothing) {
    Volume a, b;
    CFluidOpening inner;
    inner.SetTransform(At({0, 0, 0, 1}, {3, 3, 3, 0}));
    a.solver.AddOpening(&inner);
    for (Volume* v : {&a, &b})
        for (int32_t i = 0; i < v->solver.cellCount; ++i)
            v->solver.work[i].velocity = {0.1f * static_cast<float>(i % 3), 1, 0, 0};
    a.solver.SetVelocityBoundary(true);
    b.solver.SetVelocityBoundary(true);
    for (int32_t i = 0; i < a.solver.cellCount; ++i)
        EXPECT_EQ(a.solver.work[i].velocity.y, b.solver.work[i].velocity.y) << i;
}

}  // namespace
