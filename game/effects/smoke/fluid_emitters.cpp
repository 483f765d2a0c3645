// Emitters push the solver's working velocities in its force sub-step; openings let the air through the
// border in its boundary passes.
#include "game/effects/smoke/fluid_emitters.h"

#include "engine/platform/math/gameplay_math.h"
#include "game/effects/smoke/fluid_solver.h"
#include "game/objects/actors/actor_world.h"

namespace {

// A plain function, so that its address fits the FluidFrameTimeSource pointer.
float ActorWorldFrameTime() {
    return ActorWorld().RealFrameTime();
}

// Shared by all pulse emitters. It is not null at any time, which lets Apply call it without a
// test.
FluidFrameTimeSource s_frameTime = ActorWorldFrameTime;

// A draw in [a, b] given in either order.
float DrawIn(float a, float b) {
    const float lo = a < b ? a : b, hi = a < b ? b : a;
    // A draw of 0 gives lo and one of 32767 gives hi, so both ends can be reached.
    const float r = static_cast<float>(Rand15()) / 32767.0f;
    return lo + r * (hi - lo);
}

// The axis-aligned box enclosing the eight corners of [lo, hi] transformed by m.
void TransformBox(const Vec4& lo, const Vec4& hi, const Mat44& m, Vec4& outLo, Vec4& outHi) {
    for (int c = 0; c < 8; ++c) {
        // The bits of c pick the corner: c = 5 (binary 101) takes hi.x, lo.y and hi.z.
        const Vec4 p = {c & 1 ? hi.x : lo.x, c & 2 ? hi.y : lo.y, c & 4 ? hi.z : lo.z, 1.0f};
        const Vec4 q = Vec4MulMat44(p, m);
        if (c == 0) {
            // The first corner seeds both bounds, so no artificial start values can leak into the
            // box.
            outLo = outHi = q;
            continue;
        }
        outLo = {q.x < outLo.x ? q.x : outLo.x, q.y < outLo.y ? q.y : outLo.y, q.z < outLo.z ? q.z : outLo.z,
                 1.0f};
        outHi = {q.x > outHi.x ? q.x : outHi.x, q.y > outHi.y ? q.y : outHi.y, q.z > outHi.z ? q.z : outHi.z,
                 1.0f};
    }
}

}  // namespace

void SetFluidFrameTimeSource(FluidFrameTimeSource source) {
    // Null restores the default source.
    s_frameTime = source ? source : ActorWorldFrameTime;
}

// ---- Emitters -----------------------------------------------------------------------------------------

void CFluidEmitter::Reset() {
    // The links prev and next are left as they are, so a reset does not take the emitter out of a
    // list.
    owner = nullptr;
    direction = {0, 1, 0, 0};
    matrix = kMat44Identity;
    invMatrix = kMat44Identity;
    extents = {1, 1, 1, 0};
    for (int i = 0; i < 3; ++i)
        cellMin[i] = cellMax[i] = 0;
}

void CFluidEmitter::Attach(CFluidSolver* solver) {
    owner = solver;
    // The cell box depends on both the owner's grid and the placement, so Attach and SetTransform
    // each recompute it and may come in either order.
    if (solver) ComputeCellBox();
}

void CFluidEmitter::SetTransform(const SFluidPlacement& placement) {
    matrix = MatrixFromQuatPos(placement.rotation, placement.position);
    // The translation row needs w = 1 whatever the placement's position carries, since it is used
    // as a point later.
    matrix.r[3].w = 1.0f;
    if (!Mat44Inverse(matrix, invMatrix)) invMatrix = kMat44Identity;
    extents = placement.extents;
    if (owner) ComputeCellBox();
}

void CFluidEmitter::ComputeCellBox() {
    // An unusable owner has no sizes to map to, so the previous box stays.
    if (!owner || !owner->IsUsable()) return;
    const CFluidSolver& s = *owner;
    // Working velocities are in grid space, so the emitter's y axis is converted once here. The
    // result is not normalised: in a volume 10 units high, a unit axis along its height becomes
    // 0.1.
    direction = Vec4MulMat44(matrix.r[1], s.invWorldMatrix);
    const Vec4 half = Vec4Scale(extents, 0.5f);
    Vec4 wLo, wHi, gLo, gHi;
    // The box is enclosed twice, first along the world axes and then along the grid's. It can
    // therefore hold cells outside the emitter, which Contains rejects one by one.
    TransformBox({-half.x, -half.y, -half.z, 1}, {half.x, half.y, half.z, 1}, matrix, wLo, wHi);
    TransformBox(wLo, wHi, s.invWorldMatrix, gLo, gHi);
    const int32_t size[3] = {s.sizeX, s.sizeY, s.sizeZ};
    const float lo[3] = {gLo.x, gLo.y, gLo.z}, hi[3] = {gHi.x, gHi.y, gHi.z};
    for (int i = 0; i < 3; ++i) {
        // Adding 0.5 moves the unit cube to 0 ... 1, and the size turns that into a cell. With 16
        // cells, -0.25 gives 0.25 x 16 = 4. The clamp to 1 ... 14 keeps pushes off the border.
        cellMin[i] =
            FluidClampI(FluidTruncToInt((lo[i] + 0.5f) * static_cast<float>(size[i])), 1, size[i] - 2);
        cellMax[i] =
            FluidClampI(FluidTruncToInt((hi[i] + 0.5f) * static_cast<float>(size[i])), 1, size[i] - 2);
    }
}

bool CFluidEmitter::Contains(int32_t x, int32_t y, int32_t z) const {
    if (!owner) return false;
    // Subtracting two points leaves an offset, so the inverse matrix below just turns it into the
    // emitter's axes.
    const Vec4 d = Vec4Sub(owner->CellCentreToWorld(x, y, z), matrix.r[3]);
    const Vec4 local = Vec4MulMat44(d, invMatrix);
    // Extents are full sizes, so the surface lies at 0.5 on an axis, and 0.5 squared is the 0.25
    // below. With extents.x = 4, a local x of 1.9 gives 0.226 and is inside; 2.0 gives 0.25 and is
    // outside.
    const float ex = local.x / extents.x, ey = local.y / extents.y, ez = local.z / extents.z;
    return ex * ex + ey * ey + ez * ez < 0.25f;  // NaN from a zero extent is outside
}

void CFluidEmitter::PushCells(const Vec4& push) {
    if (!owner || !owner->work) return;
    for (int32_t x = cellMin[0]; x <= cellMax[0]; ++x)
        for (int32_t y = cellMin[1]; y <= cellMax[1]; ++y)
            for (int32_t z = cellMin[2]; z <= cellMax[2]; ++z)
                if (Contains(x, y, z)) {
                    Vec4& v = owner->Cell(owner->work, x, y, z).velocity;
                    v = Vec4Add(v, push);
                }
}

void CFluidJetEmitter::Apply(float t) {
    // Strength 2 with t = 0.05 adds 10 times the direction to a cell.
    PushCells(Vec4Scale(direction, strength * t * 100.0f));
}

void CFluidPulseEmitter::DrawPulse() {
    // Both values are drawn together and then stay fixed until the pulse ends.
    period = DrawIn(periodA, periodB);
    pulseStrength = DrawIn(strengthA, strengthB);
}

void CFluidPulseEmitter::SetRanges(bool newMode, float newStrengthA, float newStrengthB, float newPeriodA,
                                   float newPeriodB, float newDelay) {
    mode = newMode;
    strengthA = newStrengthA;
    strengthB = newStrengthB;
    periodA = newPeriodA;
    periodB = newPeriodB;
    delay = newDelay;
    // The new ranges must be stored before DrawPulse, which reads them.
    timer = 0.0f;
    DrawPulse();
}

void CFluidPulseEmitter::Apply(float t) {
    (void)t;
    const float frame = s_frameTime();
    // A period of 0 (or less) would never let the timer fall back below it: no pulse at all then.
    if (!(period > 0.0f)) {
        // A range that includes positive periods can still have drawn 0 or less, so another draw
        // is tried; the pulse itself starts on a later call.
        if (periodA > 0.0f || periodB > 0.0f) DrawPulse();
        return;
    }
    if (timer >= period) {
        // Subtracting the period instead of zeroing the timer carries the overshoot on: 1.05 in a
        // period of 1 starts the next pulse at 0.05.
        timer -= period;
        DrawPulse();
        // The fresh draw may again be 0 or less, and the shapes below divide by the period.
        if (!(period > 0.0f)) return;
    }
    float s;
    if (!mode) {
        // Rises to 1 at half the period and falls back. For a period of 2, the times 0.5, 1 and
        // 1.5 give 0.5, 1 and 0.5.
        const float h = period / 2.0f;
        s = timer <= h ? timer / h : 1.0f - (timer - h) / h;
    } else {
        if (timer < delay * period) {
            // The clock must advance during the silence too, or the delay would not end.
            timer += frame;
            return;
        }
        // The ramp is measured from the start of the period, not from the end of the delay: with a
        // delay of 0.25 the push sets in at 0.25 of its strength.
        s = timer / period;
    }
    PushCells(Vec4Scale(direction, pulseStrength * s * 100.0f));
    // Advanced after the push, so the first push after SetRanges uses time 0.
    timer += frame;
}

float CFluidAttractor::StrengthAt(float distance) const {
    const float r = extents.y;
    if (r <= 0.0f || distance == 0.0f) return nearStrength;
    // With near 2, far 6 and r = 4, a distance of 1 gives 2 + 4 x 1 / 4 = 3.
    if (distance < r) return nearStrength + (farStrength - nearStrength) * distance / r;
    return farStrength;
}

void CFluidAttractor::Apply(float t) {
    if (!owner || !owner->work) return;
    const Vec4 axis = matrix.r[1];
    for (int32_t x = cellMin[0]; x <= cellMax[0]; ++x)
        for (int32_t y = cellMin[1]; y <= cellMax[1]; ++y)
            for (int32_t z = cellMin[2]; z <= cellMax[2]; ++z) {
                if (!Contains(x, y, z)) continue;
                const Vec4 v = Vec4Sub(owner->CellCentreToWorld(x, y, z), matrix.r[3]);
                const float len = SqrtF(Vec4Dot(v, v));
                if (!(len > 0.0f)) continue;  // the emitter's own point has no direction to pull along
                const Vec4 d = Vec4Scale(v, 1.0f / len);
                // The cosine of 135 degrees is about -0.707, so this keeps a cone of 45 degrees
                // around the negative y axis. With the axis at +y, a cell straight below gives -1
                // and is pulled; one beside it gives 0 and is skipped.
                if (!(Vec4Dot(axis, d) < -0.707f)) continue;
                // d leads from the emitter to the cell, so its negative draws the air in. It is
                // converted because working velocities are in grid space.
                const Vec4 pull = Vec4MulMat44(Vec4Scale(d, -1.0f), owner->invWorldMatrix);
                Vec4& cell = owner->Cell(owner->work, x, y, z).velocity;
                cell = Vec4Add(cell, Vec4Scale(pull, StrengthAt(len) * t * 100.0f));
            }
}

// ---- Openings -----------------------------------------------------------------------------------------

void CFluidOpening::SetTransform(const SFluidPlacement& placement) {
    matrix = MatrixFromQuatPos(placement.rotation, placement.position);
    matrix.r[3].w = 1.0f;
    extents = placement.extents;
    // There is no Attach here: code that sets owner after the placement must call ComputeCellBox
    // itself, or the box keeps its old cells.
    if (owner) ComputeCellBox();
}

void CFluidOpening::ComputeCellBox() {
    if (!owner || !owner->IsUsable()) return;
    const CFluidSolver& s = *owner;
    const Vec4 c = Vec4MulMat44(matrix.r[3], s.invWorldMatrix);
    // The half sizes are laid along the volume's axes, so the placement's rotation does not affect
    // the cell box.
    Vec4 h = Vec4Add(Vec4Add(Vec4Scale(s.axisX, extents.x / 2), Vec4Scale(s.axisY, extents.y / 2)),
                     Vec4Scale(s.axisZ, extents.z / 2));
    // A size is not a point: w = 0 keeps the grid's translation out of it.
    h.w = 0.0f;
    h = Vec4MulMat44(h, s.invWorldMatrix);
    const int32_t size[3] = {s.sizeX, s.sizeY, s.sizeZ};
    const float cc[3] = {c.x, c.y, c.z};
    // A turned volume can give negative half sizes; the box is symmetric.
    const float hh[3] = {FabsF(h.x), FabsF(h.y), FabsF(h.z)};
    for (int i = 0; i < 3; ++i) {
        // The border is included here, unlike for emitters, because it holds the cells an opening
        // changes. With 16 cells, centre 0.5 and half size 0.1 give 14.4 and 17.6, so cells 14 to
        // 15.
        cellMin[i] = FluidClampI(FluidTruncToInt((cc[i] - hh[i] + 0.5f) * static_cast<float>(size[i])), 0,
                                 size[i] - 1);
        cellMax[i] = FluidClampI(FluidTruncToInt((cc[i] + hh[i] + 0.5f) * static_cast<float>(size[i])), 0,
                                 size[i] - 1);
    }
}

// The one walk behind the three Apply methods; they differ just in the field that copy(to, from)
// transfers.
template <typename Copy>
void CFluidOpening::ForFaceCells(Copy copy) const {
    if (!owner || !owner->work) return;
    const CFluidSolver& s = *owner;
    const int32_t X = s.sizeX - 1, Y = s.sizeY - 1, Z = s.sizeZ - 1;
    // Strictly between the border layers. Testing the two other axes with it leaves out edges and
    // corners, which have no single interior neighbour.
    auto interior = [](int32_t v, int32_t last) { return v > 0 && v < last; };
    for (int32_t z = cellMin[2]; z <= cellMax[2]; ++z)
        for (int32_t y = cellMin[1]; y <= cellMax[1]; ++y)
            for (int32_t x = cellMin[0]; x <= cellMax[0]; ++x) {
                // With 16 cells along x, face cell 0 reads cell 1 and face cell 15 reads cell 14.
                // Interior cells of the box match no branch and keep their values.
                SFluidCell& to = s.Cell(s.work, x, y, z);
                if ((x == 0 || x == X) && interior(y, Y) && interior(z, Z))
                    copy(to, s.Cell(s.work, x == 0 ? 1 : X - 1, y, z));
                else if ((y == 0 || y == Y) && interior(x, X) && interior(z, Z))
                    copy(to, s.Cell(s.work, x, y == 0 ? 1 : Y - 1, z));
                else if ((z == 0 || z == Z) && interior(x, X) && interior(y, Y))
                    copy(to, s.Cell(s.work, x, y, z == 0 ? 1 : Z - 1));
            }
}

void CFluidOpening::ApplyVelocity() const {
    // The whole vector is copied, including the part across the face, so air can flow through it.
    ForFaceCells([](SFluidCell& to, const SFluidCell& from) { to.velocity = from.velocity; });
}

void CFluidOpening::ApplyPressure() const {
    // Equal pressure on both sides leaves no pressure difference between the face and its
    // neighbour.
    ForFaceCells([](SFluidCell& to, const SFluidCell& from) { to.pressure = from.pressure; });
}

void CFluidOpening::ApplyDivergence() const {
    ForFaceCells([](SFluidCell& to, const SFluidCell& from) { to.divergence = from.divergence; });
}
