// The live smoke grid: a stable-fluids solver (forces, vorticity confinement, implicit diffusion, pressure
// projection, semi-Lagrangian advection) with reflecting walls, solid cells from the physics world and
// from zones, emitters and openings. One cycle is spread over `amortization` frames: each frame spends a
// fixed budget of work units on the current sub-step, and the frames between two finished cycles show a
// velocity field interpolated between the last two results. Sweeps walk z outermost, x innermost and read
// neighbours' solidity from precomputed flag bits; nothing is allocated after Init.
#pragma once

#include <cstdint>

#include "game/effects/smoke/fluid_emitters.h"
#include "game/effects/smoke/fluid_grid.h"

class CZone;

// Flag bits of a cell: which face neighbours are solid, and whether the cell itself is.
enum EFluidCellFlags : uint32_t {
    kFluidSolidPosX = 1u << 0,
    kFluidSolidNegX = 1u << 1,
    kFluidSolidPosY = 1u << 2,
    kFluidSolidNegY = 1u << 3,
    kFluidSolidPosZ = 1u << 4,
    kFluidSolidNegZ = 1u << 5,
    kFluidSolid = 1u << 6,
};

struct SFluidCell {
    Vec4 velocity{0, 0, 0, 0};  // grid space per second; one unit spans the interior of its axis
    float pressure = 0.0f;
    float divergence = 0.0f;
    Vec4 vorticityVec{0, 0, 0, 0};
    Vec4 force{0, 0, 0, 0};
    float vorticityLen = 0.0f;
    uint32_t flags = 0;
};

struct SFluidSubStep {
    int32_t kind = 0;
    int32_t cost = 0;
    int32_t progress = 0;
    bool enabled = false;
};

class CFluidSolver : public CFluidGrid {
  public:
    // Sub-step kinds of a cycle, in order.
    enum : int32_t {
        kAddForces,
        kConfineVorticity,
        kSwapBeforeDiffuse,
        kDiffuse,
        kProjectAfterDiffuse,
        kSwapBeforeAdvect,
        kAdvect,
        kProject,
        kSubStepCount
    };

    CFluidSolver() = default;
    ~CFluidSolver() override;

    // Makes the grid and its five buffers (releasing earlier ones), marks the cells the physics world
    // fills, and starts a cycle. False, with nothing usable, when the grid is refused or memory runs out.
    bool Init(const SFluidGridDesc& desc);
    void Release() override;
    // One frame of work; nothing on an unusable solver. While pre-computing, a whole cycle of the
    // pre-compute step per call instead of the frame's share of one.
    void Update(float unused) override;
    int32_t GetKind() const override { return 0; }
    bool IsSolid(int32_t x, int32_t y, int32_t z) const override;
    void GetCellVelocity(Vec4& out, int32_t x, int32_t y, int32_t z) const override;
    void SampleVelocity(const SFluidSampleCoord& coord, Vec4& out, bool fromScratch) const override;

    // w is forced to 0 first: a point's w of 1 would add the volume's translation.
    void SetGravity(const Vec4& gravity);
    void MarkSolid(int32_t x, int32_t y, int32_t z);
    void MarkSolidFromZone(const CZone& zone);
    // A box of one cell, oriented like the volume, at every cell centre: any body it touches marks the
    // cell. Nothing without a physics world.
    void MarkSolidFromPhysics();
    // False when some non-solid cell lost more speed than maxSpeedDrop between the last two cycles, or
    // turned by more than acos(minCos); a gain of speed never fails.
    bool IsSteady(float minCos, float maxSpeedDrop) const;

    void AddEmitter(CFluidEmitter* emitter);
    // Unlinks a listed emitter and detaches it; nothing for one the solver does not list.
    void RemoveEmitter(CFluidEmitter* emitter);
    void AddOpening(CFluidOpening* opening);
    void RemoveOpening(CFluidOpening* opening);

    // The sub-steps of a cycle: enables, cost, first sub-step.
    void Configure();
    // Works the current sub-step with up to `budget` units; what is left for the next one (0 when the
    // sub-step is unfinished, or when the cycle ended: the rest of the frame's budget is dropped).
    int32_t RunSubStep(float time, int32_t budget);

    // The sub-steps' work, public for the owner's tools and the tests.
    void AddForces(float time);
    void ConfineVorticity(float time, float strength);
    void Diffuse(float time, int32_t sweeps);
    void SolvePressure(int32_t sweeps);
    void SubtractPressureGradient();
    void Advect(float time);
    void SetVelocityBoundary(bool withEdges);
    void SetPressureBoundary();
    void SetDivergenceBoundary();

    SFluidCell& Cell(SFluidCell* buffer, int32_t x, int32_t y, int32_t z) const {
        return buffer[Index(x, y, z)];
    }

    // Pre-computation (a fresh flow run ahead until it settles): whole cycles of precomputeStep.
    uint8_t precompute = 0;
    float precomputeStep = 0.0f;

    SFluidSubStep subSteps[kSubStepCount];
    SFluidSubStep* current = nullptr;
    float stepTime = 0.0f;
    int32_t amortization = 1;
    int32_t cycleCost = 0;
    int32_t frameInCycle = 0;
    SFluidCell* work = nullptr;
    SFluidCell* scratch = nullptr;
    SFluidCell* latest = nullptr;
    SFluidCell* previous = nullptr;
    SFluidCell* display = nullptr;
    float diffusion = 0.0f;
    float diffusionLatched = 0.0f;
    float vorticity = 0.0f;
    bool gravityEnabled = false;
    Vec4 gravityLocal{0, 0, 0, 0};
    CFluidEmitter* emitterHead = nullptr;
    CFluidEmitter* emitterTail = nullptr;
    CFluidOpening* openingHead = nullptr;
    CFluidOpening* openingTail = nullptr;

    // Observers for tests and the benchmark: the sweeps of each SolvePressure call since the last clear.
    int32_t pressureCalls[16] = {};
    int32_t pressureCallCount = 0;

  private:
    void ReleaseBuffers();
    // The velocity of the neighbour across one face, mirrored from the cell itself when that neighbour is
    // solid.
    Vec4 Neighbour(const SFluidCell* c, uint32_t solidBit, int32_t offset, int axis) const;
    template <typename Visit>
    void ForInterior(Visit visit);
    void CopyFaces(float SFluidCell::*field);
};
