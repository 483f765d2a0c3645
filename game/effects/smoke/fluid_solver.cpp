// The live smoke grid's cycle: sub-steps worked within a frame budget, the cycle copies and the display
// blend, and the sweeps themselves.
#include "game/effects/smoke/fluid_solver.h"

#include <cstring>
#include <new>
#include <utility>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/memory/memalloc.h"
#include "game/world/zones/zone.h"

namespace {

// Sub-step table of a cycle: kind, cost in work units.
constexpr int32_t kSubStepCosts[CFluidSolver::kSubStepCount] = {1, 1, 0, 15, 35, 0, 1, 35};

float Length4(const Vec4& v) {
    return SqrtF(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
}

// MemAlloc returns raw memory, so each cell is constructed in place and starts with zero velocity
// and no flags. Null is passed on for Init to test.
SFluidCell* AllocCells(int32_t count) {
    auto* cells = static_cast<SFluidCell*>(MemAlloc(static_cast<size_t>(count) * sizeof(SFluidCell)));
    if (cells)
        for (int32_t i = 0; i < count; ++i)
            new (cells + i) SFluidCell();
    return cells;
}

}  // namespace

CFluidSolver::~CFluidSolver() {
    ReleaseBuffers();
}

// The buffers trade places while the solver runs, but swaps only permute the five pointers, so
// each allocation is still freed once. Nulling them also marks the solver unusable, since the
// other methods test `work`.
void CFluidSolver::ReleaseBuffers() {
    SFluidCell** buffers[5] = {&work, &scratch, &latest, &previous, &display};
    for (SFluidCell** b : buffers) {
        MemFree(*b);
        *b = nullptr;
    }
}

void CFluidSolver::Release() {
    ReleaseBuffers();
    CFluidGrid::Release();
}

// The order matters: the cells are sized by cellCount, and gravity and the physics marking use the
// grid's matrices, so InitGrid comes first. Marking also needs the buffers. If one allocation
// fails all are released, so later code may take a non-null `work` to mean that all five exist.
bool CFluidSolver::Init(const SFluidGridDesc& desc) {
    if (work) Release();
    if (!InitGrid(desc)) return false;
    work = AllocCells(cellCount);
    scratch = AllocCells(cellCount);
    latest = AllocCells(cellCount);
    previous = AllocCells(cellCount);
    display = AllocCells(cellCount);
    if (!work || !scratch || !latest || !previous || !display) {
        Release();
        LogRefused("no memory for its cells");
        return false;
    }
    diffusion = desc.diffusion;
    diffusionLatched = desc.diffusion;
    vorticity = desc.vorticity;
    stepTime = desc.stepTime;
    amortization = desc.amortization;
    SetGravity(desc.gravity);
    MarkSolidFromPhysics();
    for (int32_t k = 0; k < kSubStepCount; ++k)
        subSteps[k] = {k, kSubStepCosts[k], 0, true};
    frameInCycle = 0;
    cycleCost = 0;
    Configure();
    return true;
}

// Runs at Init and at the end of a cycle, so switching diffusion or vorticity on or off changes
// the list of sub-steps only from the next cycle. With everything enabled a cycle costs 1 + 1 + 15
// + 35 + 1 + 35 = 88 units; without diffusion and vorticity it costs 37.
void CFluidSolver::Configure() {
    const bool diffuse = diffusion != 0.0f;
    subSteps[kConfineVorticity].enabled = vorticity != 0.0f;
    subSteps[kSwapBeforeDiffuse].enabled = diffuse;
    subSteps[kDiffuse].enabled = diffuse;
    subSteps[kProjectAfterDiffuse].enabled = diffuse;
    cycleCost = 0;
    for (const SFluidSubStep& s : subSteps)
        if (s.enabled) cycleCost += s.cost;
    current = &subSteps[kAddForces];
    current->progress = 0;
}

void CFluidSolver::Update(float unused) {
    (void)unused;
    if (!work) return;
    const int32_t frames = amortization < 1 ? 1 : amortization;
    if (precompute) {
        // From wherever the cycle stands to its end: the run-ahead never leaves a cycle half done.
        // Each call finishes its sub-step (the budget is the whole cycle's), so a cycle ends within
        // kSubStepCount calls.
        for (int32_t k = 0; k < kSubStepCount; ++k) {
            // What is left of a sub-step never exceeds the whole cycle's cost, so this budget
            // finishes it.
            RunSubStep(precomputeStep, cycleCost);
            if (current->kind == kAddForces && current->progress == 0) break;
        }
        // The last result becomes `previous`, and the oldest buffer is then overwritten. `work` is
        // copied and not swapped in because the next cycle goes on from it. Whole cells are
        // copied, so the solid flags that IsSteady reads come along.
        std::swap(latest, previous);
        std::memcpy(static_cast<void*>(latest), work, static_cast<size_t>(cellCount) * sizeof(SFluidCell));
        std::memcpy(static_cast<void*>(display), latest, static_cast<size_t>(cellCount) * sizeof(SFluidCell));
        frameInCycle = 0;
        return;
    }
    // Rounded up so that the frames' shares cover the cycle: 88 units over 3 frames give 30 each,
    // where 29 would leave one unit undone.
    int32_t budget = (cycleCost + frames - 1) / frames;
    while (budget != 0)
        budget = RunSubStep(stepTime, budget);
    // AddForces costs one unit and is never left half done, so standing at its start after some
    // work means that a cycle has just ended.
    if (current->kind == kAddForces && current->progress == 0) {
        std::swap(latest, previous);
        std::memcpy(static_cast<void*>(latest), work, static_cast<size_t>(cellCount) * sizeof(SFluidCell));
    }
    // The owner may have shortened the amortisation since the counter last wrapped.
    if (frameInCycle >= frames) frameInCycle = 0;
    const float t = static_cast<float>(frameInCycle) / static_cast<float>(frames);
    for (int32_t i = 0; i < cellCount; ++i)
        display[i].velocity =
            Vec4Add(Vec4Scale(latest[i].velocity, t), Vec4Scale(previous[i].velocity, 1.0f - t));
    if (++frameInCycle >= frames) frameInCycle = 0;
}

// For diffusion and the two projections one unit is one sweep, so these can be split between
// frames. With 5 units left for a projection of 35, it does 5 sweeps, records the progress and
// returns 0; the next frame has 30 to go. The other sub-steps cost 0 or 1 and finish in one call
// for any positive budget.
int32_t CFluidSolver::RunSubStep(float time, int32_t budget) {
    SFluidSubStep& step = *current;
    const int32_t remaining = step.cost - step.progress;
    const bool finished = budget >= remaining;
    int32_t units = remaining;
    if (!finished) {
        step.progress += budget;
        units = budget;
    }
    switch (step.kind) {
        case kAddForces:
            AddForces(time);
            break;
        case kConfineVorticity:
            ConfineVorticity(time, vorticity);
            break;
        case kSwapBeforeDiffuse:
        case kSwapBeforeAdvect:
            // The next sub-step finds the current field in `scratch`. Both buffers must therefore
            // carry the same solid flags, which MarkSolid sees to.
            std::swap(work, scratch);
            break;
        case kDiffuse:
            Diffuse(time, units);
            break;
        case kProjectAfterDiffuse:
        case kProject:
            SolvePressure(units);
            SubtractPressureGradient();
            break;
        case kAdvect:
            Advect(time);
            break;
        default:
            break;
    }
    if (!finished) return 0;
    int32_t next = -1;
    for (int32_t k = step.kind + 1; k < kSubStepCount; ++k)
        if (subSteps[k].enabled) {
            next = k;
            break;
        }
    // Latched once as diffusion begins, so a change of `diffusion` while its sweeps are spread
    // over frames does not alter the coefficient halfway.
    if (next == kDiffuse) diffusionLatched = diffusion;
    // Returning 0 ends the loop in Update, so a frame completes at most one cycle. If the rest of
    // the budget were spent, the next cycle would move `current` on and Update would miss the
    // finished result.
    if (next < 0) {
        Configure();
        return 0;
    }
    current = &subSteps[next];
    current->progress = 0;
    return budget - units;
}

// ---- Queries ----------------------------------------------------------------------------------------------

bool CFluidSolver::IsSolid(int32_t x, int32_t y, int32_t z) const {
    if (!work) return false;
    return (work[Index(x, y, z)].flags & kFluidSolid) != 0;
}

// Reads the display buffer, so callers do not see the half-finished state of a cycle in `work`.
// The indices are not checked here.
void CFluidSolver::GetCellVelocity(Vec4& out, int32_t x, int32_t y, int32_t z) const {
    out = display ? display[Index(x, y, z)].velocity : kVec4Zero;
}

// Blends the eight cells around the point. Corner i lies one cell further along x, y and z for its
// bits 1, 2 and 4. The corner indices are used unchecked, so the base cell must not be the last
// one on an axis.
void CFluidSolver::SampleVelocity(const SFluidSampleCoord& s, Vec4& out, bool fromScratch) const {
    out = kVec4Zero;
    if (!work) return;
    // Only the working buffers carry the solid bits; both hold the same ones.
    const SFluidCell* values = fromScratch ? scratch : display;
    const SFluidCell* solids = fromScratch ? scratch : work;
    const int32_t base = Index(s.ix, s.iy, s.iz);
    if (solids[base].flags & kFluidSolid) return;
    const Vec4 own = values[base].velocity;
    Vec4 corners[8];
    for (int i = 0; i < 8; ++i) {
        const int32_t idx = base + (i & 1) + ((i >> 1) & 1) * sizeX + ((i >> 2) & 1) * sliceSize;
        // A wall corner gets the base cell's velocity with the crossed axes reversed: own (2, 1,
        // 0) gives (-2, -1, 0) at corner 3. The blend then reaches zero flow through the wall
        // halfway between the cells.
        if (solids[idx].flags & kFluidSolid) {
            Vec4 v = own;
            if (i & 1) v.x = -v.x;
            if (i & 2) v.y = -v.y;
            if (i & 4) v.z = -v.z;
            corners[i] = v;
        } else {
            corners[i] = values[idx].velocity;
        }
    }
    out = FluidTrilinear(corners, s);
}

// Compares the last two finished cycles and stops at the first cell that fails. With maxSpeedDrop
// 1, a fall from speed 5 to 3 fails, while a rise from 3 to 5 passes this test.
bool CFluidSolver::IsSteady(float minCos, float maxSpeedDrop) const {
    if (!latest) return true;
    for (int32_t i = 0; i < cellCount; ++i) {
        if (latest[i].flags & kFluidSolid) continue;
        const Vec4& a = previous[i].velocity;
        const Vec4& b = latest[i].velocity;
        const float la = Length4(a), lb = Length4(b);
        if (la - lb > maxSpeedDrop) return false;
        // The angle is tested only when both speeds are above zero, since a still cell has no
        // direction and would divide by zero.
        if (la > 0.0f && lb > 0.0f && Vec4Dot(a, b) / (la * lb) < minCos) return false;
    }
    return true;
}

// ---- Set-up -----------------------------------------------------------------------------------------------

void CFluidSolver::SetGravity(const Vec4& gravity) {
    const Vec4 g = {gravity.x, gravity.y, gravity.z, 0.0f};
    gravityEnabled = Length4(g) > 0.0001f;
    gravityLocal = Vec4MulMat44(g, invWorldMatrix);
    gravityLocal.w = 0.0f;
}

// Cells outside the grid are ignored, and marking a cell twice changes nothing because bits are
// only added. Both working buffers are marked, as they swap roles during a cycle.
void CFluidSolver::MarkSolid(int32_t x, int32_t y, int32_t z) {
    if (!work || x < 0 || y < 0 || z < 0 || x >= sizeX || y >= sizeY || z >= sizeZ) return;
    for (SFluidCell* b : {work, scratch}) {
        Cell(b, x, y, z).flags |= kFluidSolid;
        // The neighbours record on which side the wall lies: a solid cell at x = 3 sets PosX in
        // cell 2 and NegX in cell 4. The range tests keep border cells from writing outside their
        // row.
        if (x > 0) Cell(b, x - 1, y, z).flags |= kFluidSolidPosX;
        if (x + 1 < sizeX) Cell(b, x + 1, y, z).flags |= kFluidSolidNegX;
        if (y > 0) Cell(b, x, y - 1, z).flags |= kFluidSolidPosY;
        if (y + 1 < sizeY) Cell(b, x, y + 1, z).flags |= kFluidSolidNegY;
        if (z > 0) Cell(b, x, y, z - 1).flags |= kFluidSolidPosZ;
        if (z + 1 < sizeZ) Cell(b, x, y, z + 1).flags |= kFluidSolidNegZ;
    }
}

void CFluidSolver::MarkSolidFromZone(const CZone& zone) {
    if (!work) return;
    for (int32_t x = 0; x < sizeX; ++x)
        for (int32_t y = 0; y < sizeY; ++y)
            for (int32_t z = 0; z < sizeZ; ++z) {
                // The centre is tried first and the eight corners only while nothing has been
                // found. Corner coordinates run up to the cell count itself, one more than the
                // cell indices.
                bool inside = zone.ContainsPoint(CellCentreToWorld(x, y, z)) != nullptr;
                for (int c = 0; c < 8 && !inside; ++c)
                    inside = zone.ContainsPoint(CornerToWorld(x + (c & 1), y + ((c >> 1) & 1),
                                                              z + ((c >> 2) & 1))) != nullptr;
                if (inside) MarkSolid(x, y, z);
            }
}

void CFluidSolver::MarkSolidFromPhysics() {
    if (!work || !oxPhysController::ManagerWorld()) return;
    // A matrix row's length is the volume's full extent along that axis, so an extent of 4 over 20
    // cells gives a half size of 0.1.
    const Vec4 half = {0.5f * Length4(worldMatrix.r[0]) / static_cast<float>(sizeX),
                       0.5f * Length4(worldMatrix.r[1]) / static_cast<float>(sizeY),
                       0.5f * Length4(worldMatrix.r[2]) / static_cast<float>(sizeZ), 0.0f};
    kit::Shape* box = kit::CreateBox({half.x, half.y, half.z, 0.0f}, 0.0f);
    if (!box) return;
    CPhysicsCastQuery query;
    query.SetShape(box);
    query.length = 0.0f;  // no sweep: only what the box touches where it stands
    Mat44 at = {{axisX, axisY, axisZ, kVec4Zero}};
    for (int32_t z = 0; z < sizeZ; ++z)
        for (int32_t y = 0; y < sizeY; ++y)
            for (int32_t x = 0; x < sizeX; ++x) {
                at.r[3] = CellCentreToWorld(x, y, z);
                query.SetTransform(at);
                if (query.Run(nullptr, 0) && query.HitCount() > 0) MarkSolid(x, y, z);
            }
    // The query lives until the function returns, so it lets go of the box before our reference to
    // it is dropped.
    query.SetShape(nullptr);
    box->RemoveReference();
}

// An emitter that already has an owner is refused, because its prev and next can serve only one
// list. New ones go to the tail, which keeps the order of adding.
void CFluidSolver::AddEmitter(CFluidEmitter* emitter) {
    if (!emitter || emitter->owner) return;
    for (CFluidEmitter* e = emitterHead; e; e = e->next)
        if (e == emitter) return;
    emitter->prev = emitterTail;
    emitter->next = nullptr;
    if (emitterTail)
        emitterTail->next = emitter;
    else
        emitterHead = emitter;
    emitterTail = emitter;
    emitter->Attach(this);
}

// Membership is checked by walking this solver's list, since unlinking an emitter from another
// list would corrupt the head and tail here.
void CFluidSolver::RemoveEmitter(CFluidEmitter* emitter) {
    bool listed = false;
    for (CFluidEmitter* e = emitterHead; e && !listed; e = e->next)
        listed = e == emitter;
    if (!listed) return;
    (emitter->prev ? emitter->prev->next : emitterHead) = emitter->next;
    (emitter->next ? emitter->next->prev : emitterTail) = emitter->prev;
    // Cleared only after both neighbours have been joined, as that step reads these links.
    emitter->prev = emitter->next = nullptr;
    emitter->Attach(nullptr);
}

// Follows the same list rules as emitters. The owner is set before the cell box is computed.
void CFluidSolver::AddOpening(CFluidOpening* opening) {
    if (!opening || opening->owner) return;
    for (CFluidOpening* o = openingHead; o; o = o->next)
        if (o == opening) return;
    opening->prev = openingTail;
    opening->next = nullptr;
    if (openingTail)
        openingTail->next = opening;
    else
        openingHead = opening;
    openingTail = opening;
    opening->owner = this;
    opening->ComputeCellBox();
}

void CFluidSolver::RemoveOpening(CFluidOpening* opening) {
    bool listed = false;
    for (CFluidOpening* o = openingHead; o && !listed; o = o->next)
        listed = o == opening;
    if (!listed) return;
    (opening->prev ? opening->prev->next : openingHead) = opening->next;
    (opening->next ? opening->next->prev : openingTail) = opening->prev;
    opening->prev = opening->next = nullptr;
    opening->owner = nullptr;
}
