// The solver's sweeps over its working buffer: forces, vorticity confinement, diffusion, pressure
// projection, advection and the boundary passes. Interior loops run z outermost and x innermost with a
// running cell pointer, skip solid cells by their own bit and mirror solid neighbours by the face bits.
#include <cmath>

#include "game/effects/smoke/fluid_solver.h"

namespace {

// Gives a ghost cell its wall velocity: the component along axis (0 x, 1 y, 2 z) changes sign and
// the other two stay. An interior x of 3 becomes -3 outside, so the mean at the face is 0 and
// nothing flows through the wall. Indexing from &v.x relies on x, y and z lying next to each other
// as floats.
Vec4 Mirror(Vec4 v, int axis) {
    (&v.x)[axis] = -(&v.x)[axis];
    v.w = 0.0f;
    return v;
}

}  // namespace

// Visits cells 1 to size - 2 on each axis, so the outer layer belongs to the boundary passes
// alone. Visitors write into the same buffer they read, so a later cell sees the new values of the
// cells before it. The pointer advances over solid cells too, which keeps it in step with x.
template <typename Visit>
void CFluidSolver::ForInterior(Visit visit) {
    for (int32_t z = 1; z < sizeZ - 1; ++z)
        for (int32_t y = 1; y < sizeY - 1; ++y) {
            SFluidCell* c = work + Index(1, y, z);
            for (int32_t x = 1; x < sizeX - 1; ++x, ++c)
                if (!(c->flags & kFluidSolid)) visit(c, x, y, z);
        }
}

// Reads the velocity one step away, or stands in a mirrored copy of the cell's own when that side
// is solid. The bit, the offset and the axis must name the same direction: a +y step goes with
// kFluidSolidPosY, sizeX and 1.
Vec4 CFluidSolver::Neighbour(const SFluidCell* c, uint32_t solidBit, int32_t offset, int axis) const {
    if (!(c->flags & solidBit)) return c[offset].velocity;
    Vec4 v = c->velocity;
    (&v.x)[axis] = -(&v.x)[axis];
    v.w = 0.0f;
    return v;
}

// Splits the step into as many equal passes as the amortization. With amortization 3 and time
// 0.15, gravity and the emitters act three times with dt 0.05, so gravity still adds 0.15 s worth
// in total. An amortization below 1 counts as 1, which keeps the division valid.
void CFluidSolver::AddForces(float time) {
    const int32_t frames = amortization < 1 ? 1 : amortization;
    const float dt = time / static_cast<float>(frames);
    for (int32_t r = 0; r < frames; ++r) {
        if (gravityEnabled) {
            const Vec4 add = Vec4Scale(gravityLocal, dt);
            ForInterior(
                [&](SFluidCell* c, int32_t, int32_t, int32_t) { c->velocity = Vec4Add(c->velocity, add); });
        }
        for (CFluidEmitter* e = emitterHead; e; e = e->next)
            if (e->owner) e->Apply(dt);
    }
}

// Pushes velocity around the places where swirl is strongest, to keep small eddies alive. It takes
// two full passes, because the second needs the finished swirl lengths of the neighbours on both
// sides of a cell.
void CFluidSolver::ConfineVorticity(float time, float strength) {
    const float hx = -0.5f * static_cast<float>(sizeX - 2);
    const float hy = -0.5f * static_cast<float>(sizeY - 2);
    const float hz = -0.5f * static_cast<float>(sizeZ - 2);
    const int32_t sx = 1, sy = sizeX, sz = sliceSize;
    ForInterior([&](SFluidCell* c, int32_t, int32_t, int32_t) {
        const Vec4 px = Neighbour(c, kFluidSolidPosX, sx, 0), nx = Neighbour(c, kFluidSolidNegX, -sx, 0);
        const Vec4 py = Neighbour(c, kFluidSolidPosY, sy, 1), ny = Neighbour(c, kFluidSolidNegY, -sy, 1);
        const Vec4 pz = Neighbour(c, kFluidSolidPosZ, sz, 2), nz = Neighbour(c, kFluidSolidNegZ, -sz, 2);
        // This curl and the gradient below both carry the negative factors hx, hy and hz, so the
        // signs cancel in the cross product that forms the force.
        c->vorticityVec = {hx * ((py.z - ny.z) - (pz.y - nz.y)), hy * ((pz.x - nz.x) - (px.z - nx.z)),
                           hz * ((px.y - nx.y) - (py.x - ny.x)), 0.0f};
        c->vorticityLen = SqrtF(Vec4Dot(c->vorticityVec, c->vorticityVec));
    });
    const float scale = strength / static_cast<float>(sizeX - 2);
    ForInterior([&](SFluidCell* c, int32_t, int32_t, int32_t) {
        const Vec4 g = {hx * (c[sx].vorticityLen - c[-sx].vorticityLen),
                        hy * (c[sy].vorticityLen - c[-sy].vorticityLen),
                        hz * (c[sz].vorticityLen - c[-sz].vorticityLen), 0.0f};
        // The small constant keeps the division finite where the swirl is uniform; there g is
        // zero, so n and the force come out zero as well.
        const Vec4 n = Vec4Scale(g, 1.0f / (SqrtF(Vec4Dot(g, g)) + 0.000001f));
        const Vec4& w = c->vorticityVec;
        c->force = {scale * (n.y * w.z - n.z * w.y), scale * (n.z * w.x - n.x * w.z),
                    scale * (n.x * w.y - n.y * w.x), 0.0f};
        c->velocity = Vec4Add(c->velocity, Vec4Scale(c->force, time));
    });
    SetVelocityBoundary(false);
}

// Solves diffusion implicitly: each sweep sets a cell from its old velocity and the newest values
// of its six neighbours. With a = 0.5, inv is 0.25, and a uniform velocity of 2 gives (2 + 0.5 *
// 12) * 0.25 = 2, so a field without differences stays as it is. Zero sweeps leave the buffer
// unchanged.
void CFluidSolver::Diffuse(float time, int32_t sweeps) {
    const float a = static_cast<float>(interiorCount) * diffusionLatched * time;
    const float inv = 1.0f / (1.0f + 6.0f * a);
    const int32_t sx = 1, sy = sizeX, sz = sliceSize;
    for (int32_t s = 0; s < sweeps; ++s) {
        ForInterior([&](SFluidCell* c, int32_t, int32_t, int32_t) {
            Vec4 sum = Vec4Add(Neighbour(c, kFluidSolidPosX, sx, 0), Neighbour(c, kFluidSolidNegX, -sx, 0));
            sum = Vec4Add(
                sum, Vec4Add(Neighbour(c, kFluidSolidPosY, sy, 1), Neighbour(c, kFluidSolidNegY, -sy, 1)));
            sum = Vec4Add(
                sum, Vec4Add(Neighbour(c, kFluidSolidPosZ, sz, 2), Neighbour(c, kFluidSolidNegZ, -sz, 2)));
            // The scratch buffer must hold the velocities from before diffusion, in the same cell
            // order as work. Reading them from work would feed each sweep's result back in as the
            // starting state.
            const Vec4& old = scratch[c - work].velocity;
            c->velocity = Vec4Scale(Vec4Add(old, Vec4Scale(sum, a)), inv);
        });
        // Refreshed after every sweep, since the next one reads the outer layer as ordinary
        // neighbours.
        SetVelocityBoundary(false);
    }
}

// Finds the pressure that cancels the velocity field's divergence. Only pressure and divergence
// change here; SubtractPressureGradient applies the result to the velocity afterwards.
void CFluidSolver::SolvePressure(int32_t sweeps) {
    // Only the first 16 calls store their sweep count, but the counter runs on, so it can exceed
    // the number of stored entries.
    if (pressureCallCount < 16) pressureCalls[pressureCallCount] = sweeps;
    ++pressureCallCount;
    const float ix = 1.0f / static_cast<float>(sizeX - 2), iy = 1.0f / static_cast<float>(sizeY - 2),
                iz = 1.0f / static_cast<float>(sizeZ - 2);
    const int32_t sx = 1, sy = sizeX, sz = sliceSize;
    ForInterior([&](SFluidCell* c, int32_t, int32_t, int32_t) {
        const float du = Neighbour(c, kFluidSolidPosX, sx, 0).x - Neighbour(c, kFluidSolidNegX, -sx, 0).x;
        const float dv = Neighbour(c, kFluidSolidPosY, sy, 1).y - Neighbour(c, kFluidSolidNegY, -sy, 1).y;
        const float dw = Neighbour(c, kFluidSolidPosZ, sz, 2).z - Neighbour(c, kFluidSolidNegZ, -sz, 2).z;
        // Stored negated and scaled by cell size, so the sweeps can simply add it. With 10
        // interior cells along x, ix is 0.1, and a difference du of 2 alone gives -0.5 * 0.2 =
        // -0.1.
        c->divergence = -0.5f * (du * ix + dv * iy + dw * iz);
        c->pressure = 0.0f;
    });
    // Both outer layers are filled before the first sweep, which would otherwise read pressures
    // left from an earlier solve.
    SetDivergenceBoundary();
    SetPressureBoundary();
    for (int32_t s = 0; s < sweeps; ++s) {
        ForInterior([&](SFluidCell* c, int32_t, int32_t, int32_t) {
            const float own = c->pressure;
            const uint32_t f = c->flags;
            // A solid neighbour counts with the cell's own pressure, so there is no pressure
            // difference across a blocked face.
            const float sum =
                (f & kFluidSolidPosX ? own : c[sx].pressure) + (f & kFluidSolidNegX ? own : c[-sx].pressure) +
                (f & kFluidSolidPosY ? own : c[sy].pressure) + (f & kFluidSolidNegY ? own : c[-sy].pressure) +
                (f & kFluidSolidPosZ ? own : c[sz].pressure) + (f & kFluidSolidNegZ ? own : c[-sz].pressure);
            c->pressure = (sum + c->divergence) / 6.0f;
        });
        SetPressureBoundary();
    }
}

// Needs the pressure left by SolvePressure. With 10 interior cells along x, gx is 5, so a pressure
// difference of 0.2 takes 1.0 off velocity.x. Updating in place is harmless, because a cell reads
// only pressure from its neighbours.
void CFluidSolver::SubtractPressureGradient() {
    const float gx = 0.5f * static_cast<float>(sizeX - 2), gy = 0.5f * static_cast<float>(sizeY - 2),
                gz = 0.5f * static_cast<float>(sizeZ - 2);
    const int32_t sx = 1, sy = sizeX, sz = sliceSize;
    ForInterior([&](SFluidCell* c, int32_t, int32_t, int32_t) {
        const float own = c->pressure;
        const uint32_t f = c->flags;
        c->velocity.x -= gx * ((f & kFluidSolidPosX ? own : c[sx].pressure) -
                               (f & kFluidSolidNegX ? own : c[-sx].pressure));
        c->velocity.y -= gy * ((f & kFluidSolidPosY ? own : c[sy].pressure) -
                               (f & kFluidSolidNegY ? own : c[-sy].pressure));
        c->velocity.z -= gz * ((f & kFluidSolidPosZ ? own : c[sz].pressure) -
                               (f & kFluidSolidNegZ ? own : c[-sz].pressure));
    });
    SetVelocityBoundary(true);
}

// Traces each cell back along its velocity and takes the velocity found there. With 10 interior
// cells along x, time 0.1 and u.x = 2, kx is 1 and the trace goes 2 cells back, so cell 5 samples
// at x = 3.
void CFluidSolver::Advect(float time) {
    const float kx = time * static_cast<float>(sizeX - 2), ky = time * static_cast<float>(sizeY - 2),
                kz = time * static_cast<float>(sizeZ - 2);
    ForInterior([&](SFluidCell* c, int32_t x, int32_t y, int32_t z) {
        // The trace starts from scratch, which must hold the field being carried; work is being
        // overwritten in this same loop.
        const Vec4& u = scratch[c - work].velocity;
        const Vec4 back = {static_cast<float>(x) - kx * u.x, static_cast<float>(y) - ky * u.y,
                           static_cast<float>(z) - kz * u.z, 0.0f};
        Vec4 v;
        SampleVelocity(MakeSampleCoord(back), v, true);
        v.w = 0.0f;
        c->velocity = v;
    });
    SetVelocityBoundary(false);
}

// ---- Boundaries -------------------------------------------------------------------------------------------

void CFluidSolver::SetVelocityBoundary(bool withEdges) {
    // Fills the outer layer in a fixed order: faces from the interior, openings over them, then
    // edges from faces and corners from edges. Each stage reads what the one before it wrote.
    const int32_t X = sizeX - 1, Y = sizeY - 1, Z = sizeZ - 1;
    for (int32_t y = 1; y < Y; ++y)
        for (int32_t x = 1; x < X; ++x) {
            Cell(work, x, y, 0).velocity = Mirror(Cell(work, x, y, 1).velocity, 2);
            Cell(work, x, y, Z).velocity = Mirror(Cell(work, x, y, Z - 1).velocity, 2);
        }
    for (int32_t z = 1; z < Z; ++z)
        for (int32_t y = 1; y < Y; ++y) {
            Cell(work, 0, y, z).velocity = Mirror(Cell(work, 1, y, z).velocity, 0);
            Cell(work, X, y, z).velocity = Mirror(Cell(work, X - 1, y, z).velocity, 0);
        }
    for (int32_t z = 1; z < Z; ++z)
        for (int32_t x = 1; x < X; ++x) {
            Cell(work, x, 0, z).velocity = Mirror(Cell(work, x, 1, z).velocity, 1);
            Cell(work, x, Y, z).velocity = Mirror(Cell(work, x, Y - 1, z).velocity, 1);
        }
    // Openings come after the walls, or the mirrored values would overwrite what they set. One
    // without an owner is passed over but stays in the list.
    for (const CFluidOpening* o = openingHead; o; o = o->next)
        if (o->owner) o->ApplyVelocity();
    if (!withEdges) return;
    auto avg2 = [&](int32_t x, int32_t y, int32_t z, int32_t ax, int32_t ay, int32_t az, int32_t bx,
                    int32_t by, int32_t bz) {
        Cell(work, x, y, z).velocity =
            Vec4Scale(Vec4Add(Cell(work, ax, ay, az).velocity, Cell(work, bx, by, bz).velocity), 0.5f);
    };
    const int32_t ys[2] = {0, Y}, zs[2] = {0, Z}, xs[2] = {0, X};
    for (int32_t x = 1; x < X; ++x)
        for (int32_t y : ys)
            for (int32_t z : zs)
                avg2(x, y, z, x, y, z == 0 ? 1 : Z - 1, x, y == 0 ? 1 : Y - 1, z);
    for (int32_t y = 1; y < Y; ++y)
        for (int32_t x : xs)
            for (int32_t z : zs)
                avg2(x, y, z, x, y, z == 0 ? 1 : Z - 1, x == 0 ? 1 : X - 1, y, z);
    for (int32_t z = 1; z < Z; ++z)
        for (int32_t x : xs)
            for (int32_t y : ys)
                avg2(x, y, z, x, y == 0 ? 1 : Y - 1, z, x == 0 ? 1 : X - 1, y, z);
    for (int32_t x : xs)
        for (int32_t y : ys)
            for (int32_t z : zs) {
                // A corner averages its three neighbouring edge cells, so (0, 0, 0) takes (1, 0,
                // 0), (0, 1, 0) and (0, 0, 1). The three edge loops must have run first.
                const int32_t ix = x == 0 ? 1 : X - 1, iy = y == 0 ? 1 : Y - 1, iz = z == 0 ? 1 : Z - 1;
                Vec4 sum = Vec4Add(Cell(work, ix, y, z).velocity, Cell(work, x, iy, z).velocity);
                sum = Vec4Add(sum, Cell(work, x, y, iz).velocity);
                Cell(work, x, y, z).velocity = Vec4Scale(sum, 1.0f / 3.0f);
            }
}

// Copies the chosen field outward unchanged, giving zero difference across each wall. Edges and
// corners keep their old values.
void CFluidSolver::CopyFaces(float SFluidCell::*field) {
    const int32_t X = sizeX - 1, Y = sizeY - 1, Z = sizeZ - 1;
    for (int32_t y = 1; y < Y; ++y)
        for (int32_t x = 1; x < X; ++x) {
            Cell(work, x, y, 0).*field = Cell(work, x, y, 1).*field;
            Cell(work, x, y, Z).*field = Cell(work, x, y, Z - 1).*field;
        }
    for (int32_t z = 1; z < Z; ++z)
        for (int32_t y = 1; y < Y; ++y) {
            Cell(work, 0, y, z).*field = Cell(work, 1, y, z).*field;
            Cell(work, X, y, z).*field = Cell(work, X - 1, y, z).*field;
        }
    for (int32_t z = 1; z < Z; ++z)
        for (int32_t x = 1; x < X; ++x) {
            Cell(work, x, 0, z).*field = Cell(work, x, 1, z).*field;
            Cell(work, x, Y, z).*field = Cell(work, x, Y - 1, z).*field;
        }
}

// Must follow every change to the interior pressure that a later pass reads across the walls;
// openings then replace the closed-wall values.
void CFluidSolver::SetPressureBoundary() {
    CopyFaces(&SFluidCell::pressure);
    for (const CFluidOpening* o = openingHead; o; o = o->next)
        if (o->owner) o->ApplyPressure();
}

void CFluidSolver::SetDivergenceBoundary() {
    CopyFaces(&SFluidCell::divergence);
    for (const CFluidOpening* o = openingHead; o; o = o->next)
        if (o->owner) o->ApplyDivergence();
}
