// What pushes a smoke solver's air and what lets it out: jets blow steadily along their y axis, pulse
// emitters in random gusts, attractors draw air towards themselves from behind; openings are boxes on the
// border where the walls stop reflecting. Their owners (the smoke volume's helpers) place them; the
// solver only links them, calls the emitters in its force sub-step and the openings in its boundary
// passes.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CFluidSolver;

// Where an emitter or opening stands: rotation, position (w 1) and full size along its own axes.
struct SFluidPlacement {
    Quat rotation = kQuatIdentity;
    Vec4 position{0, 0, 0, 1};
    Vec4 extents{1, 1, 1, 0};
};

class CFluidEmitter {
  public:
    CFluidEmitter() { Reset(); }
    virtual ~CFluidEmitter() = default;
    CFluidEmitter(const CFluidEmitter&) = delete;
    CFluidEmitter& operator=(const CFluidEmitter&) = delete;

    // 0 jet, 1 pulse, 2 attractor.
    virtual int32_t GetKind() const = 0;
    // No owner, direction +y, identity placement, unit extents, empty cell box.
    virtual void Reset();
    // Pushes the owner's working velocities; t is the cycle's step time over the amortisation.
    virtual void Apply(float t) = 0;
    // Null detaches (the solver then skips it but keeps it listed).
    virtual void Attach(CFluidSolver* solver);

    void SetTransform(const SFluidPlacement& placement);
    // Direction in grid space and the cells the emitter touches (clamped to the interior).
    void ComputeCellBox();
    // Whether the cell's centre lies inside the ellipsoid the emitter's box encloses.
    bool Contains(int32_t x, int32_t y, int32_t z) const;

    CFluidSolver* owner = nullptr;
    Vec4 direction{0, 1, 0, 0};
    CFluidEmitter* prev = nullptr;
    CFluidEmitter* next = nullptr;
    Mat44 matrix = kMat44Identity;
    Mat44 invMatrix = kMat44Identity;
    Vec4 extents{1, 1, 1, 0};
    int32_t cellMin[3] = {0, 0, 0};
    int32_t cellMax[3] = {0, 0, 0};

  protected:
    // Adds push to the working velocity of every contained cell of the box.
    void PushCells(const Vec4& push);
};

class CFluidJetEmitter : public CFluidEmitter {
  public:
    int32_t GetKind() const override { return 0; }
    void Apply(float t) override;
    float strength = 0.0f;
};

class CFluidPulseEmitter : public CFluidEmitter {
  public:
    int32_t GetKind() const override { return 1; }
    // Its clock runs on the real frame time (not the step time).
    void Apply(float t) override;
    // Stores the ranges, restarts the clock and draws the first pulse.
    void SetRanges(bool newMode, float newStrengthA, float newStrengthB, float newPeriodA, float newPeriodB,
                   float newDelay);

    bool mode = false;  // false: triangle over the period; true: silent for delay x period, then a ramp
    float strengthA = 0.0f, strengthB = 0.0f;
    float periodA = 0.0f, periodB = 0.0f;
    float delay = 0.0f;
    float period = 0.0f;
    float pulseStrength = 0.0f;
    float timer = 0.0f;

  private:
    void DrawPulse();
};

class CFluidAttractor : public CFluidEmitter {
  public:
    int32_t GetKind() const override { return 2; }
    void Apply(float t) override;
    // The pull at a distance L from the emitter: near at 0 (and everywhere when extents.y <= 0), rising
    // linearly to far at extents.y.
    float StrengthAt(float distance) const;
    float nearStrength = 0.0f;
    float farStrength = 0.0f;
};

class CFluidOpening {
  public:
    CFluidOpening() = default;
    CFluidOpening(const CFluidOpening&) = delete;
    CFluidOpening& operator=(const CFluidOpening&) = delete;

    void SetTransform(const SFluidPlacement& placement);
    // The cells of the box, clamped to the grid with its border.
    void ComputeCellBox();
    // Face cells of the box (not edges) take their interior neighbour's velocity, pressure or divergence.
    void ApplyVelocity() const;
    void ApplyPressure() const;
    void ApplyDivergence() const;

    CFluidSolver* owner = nullptr;
    CFluidOpening* prev = nullptr;
    CFluidOpening* next = nullptr;
    Mat44 matrix = kMat44Identity;
    Vec4 extents{1, 1, 1, 0};
    int32_t cellMin[3] = {0, 0, 0};
    int32_t cellMax[3] = {0, 0, 0};

  private:
    template <typename Copy>
    void ForFaceCells(Copy copy) const;
};

// The real frame time the pulse emitters' clocks run on; the actor world's by default.
using FluidFrameTimeSource = float (*)();
void SetFluidFrameTimeSource(FluidFrameTimeSource source);
