// The particle library's passes as the effect operations and the framework jobs share them: the emitter's
// generator and distributions, emission, the simulation and drawing kernels over a slice of particles, and
// the rule that splits a pass over the eight jobs.
#pragma once

#include <cstdint>

#include "engine/fx/particles/prt_effect.h"

// The most particle slots an instance takes (the per-frame vertex pool's size).
inline constexpr int32_t kPrtMaxCapacity = 8000;

// ---- The emitter's generator --------------------------------------------------------------------------

inline uint32_t PrtStep(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state;
}
// A uniform value in [0, 1): the low 23 bits of the stepped state as a mantissa of 1.0, less 1.0.
float PrtUniform(uint32_t& state);
inline float PrtSigned(uint32_t& state) {
    return 2.0f * PrtUniform(state) - 1.0f;
}
// Distributions 1 uniform, 2 falling, 3 normal; 0 for any other.
float PrtDistribution(uint8_t kind, float base, float spread, uint32_t& state);

// ---- Emission -------------------------------------------------------------------------------------------

void PrtResetEmitter(oxPrtEmitter& emitter);
// Previous position and displacement from the emitter's position.
void PrtTrackEmitterPosition(oxPrtEmitter& emitter);
// Parent following, the per-step count and emission of one emitter over one step.
void PrtRunEmitter(oxPrtEffect& effect, oxPrtSystem& system, oxPrtEmitter& emitter,
                   const oxPrtRenderer* firstRenderer, float step);
// The particle's texture-sheet frames chosen at birth.
void PrtChooseSheetFrames(const oxPrtRenderer& renderer, oxPrtParticle& particle);

// ---- Simulation -----------------------------------------------------------------------------------------

void PrtUpdateSystem(oxPrtEffect& effect, oxPrtSystem& system, float step);
// The renderer follow of a system's modifiers (advancing their elapsed time by `step` when `advance`).
void PrtFollowRenderers(oxPrtEffect& effect, oxPrtSystem& system, float step, bool advance);

// Kernel 2 operations.
enum : uint32_t {
    kPrtPrepare = 0,
    kPrtAccelerate = 1,
    kPrtDrag = 2,
    kPrtSwirl = 3,
    kPrtIntegrate = 4,
    kPrtBound = 5
};
// Kernel 0 operations.
enum : uint32_t { kPrtRotationPass = 0, kPrtGeometryPass = 1, kPrtColourPass = 2, kPrtCurvePass = 5 };

// The parameters of a simulation kernel: a vector and a coefficient, or a pass count and a step, or the
// bound pass's offsets and stretch.
struct PrtSimParams {
    float v[4] = {};
    int32_t passes = 0;
};
// Result of prepare (oldest index) and bound (centre and radius).
struct PrtSimResult {
    uint32_t oldest = 0;
    float bound[4] = {};
};
void PrtSimulationKernel(uint32_t op, const PrtSimParams& params, oxPrtParticle* particles, uint32_t count,
                         PrtSimResult* result);

struct PrtCurveContext {
    float segments = 15.0f;
    float keys[16];
    uint32_t flags;
    uint32_t field;
    float divisor;
};
void PrtCurveKernel(const PrtCurveContext& context, oxPrtParticle* particles, uint32_t count);

// What the vertex passes read: the renderer, the effect colour, the view.
struct PrtPassContext {
    const oxPrtRenderer* renderer;
    const oxPrtEffect* effect;
    const oxPrtSystem* system;
    uint8_t colour[4];
    Mat44 view;
    Vec4 cameraMotion;
    float timeStep;
    bool mixColours;
};
void PrtVertexKernel(uint32_t op, const PrtPassContext& context, oxGfxParticle* vertices,
                     const oxPrtParticle* particles, uint32_t count);
// One effect-colour channel: (a x b) / 256 plus bit 7 of a x b.
inline uint8_t PrtEffectChannel(uint8_t a, uint8_t b) {
    const uint32_t product = uint32_t(a) * b;
    return uint8_t((product >> 8) + ((product >> 7) & 1));
}
// One tint channel: (a x b) / 256, truncated.
inline uint8_t PrtTintChannel(uint8_t a, uint8_t b) {
    return uint8_t((uint32_t(a) * b) >> 8);
}

// ---- The split --------------------------------------------------------------------------------------------

struct PrtSplit {
    uint32_t jobs = 0;  // 0: the calling thread runs the pass
    uint32_t per = 0;   // particles of each job but the last
};
// The rule: nothing for 0, the calling thread without the framework or at most `minimum` particles, else
// `jobs` (halved below twice the minimum), one for prepare and bound.
PrtSplit PrtSplitWork(uint32_t n, bool useFramework, uint32_t jobs, uint32_t minimum, bool single);

// Runs a pass on the calling thread or over the manager's jobs by the rule above.
void PrtRunSimulation(uint32_t op, const PrtSimParams& params, oxPrtParticle* particles, uint32_t count,
                      PrtSimResult* result);
void PrtRunCurve(const PrtCurveContext& context, oxPrtParticle* particles, uint32_t count);
void PrtRunVertexPass(uint32_t op, const PrtPassContext& context, oxGfxParticle* vertices,
                      oxPrtParticle* particles, uint32_t count);
