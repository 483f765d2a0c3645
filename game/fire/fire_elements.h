// The burning points of a brush and the arithmetic that moves them: the element record every brush
// creator's element array holds, the reset that puts a brush into a starting state, and the kernels the
// "FireProcess" jobs run (the brush step, fire and water impulses, contact transfers and probes).
//
// The kernels touch only what their job was handed: one brush step job owns the elements of its chunk's
// brushes, one impulse or probe job the elements of its chunk's clusters; none allocates.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/fire/fire_brush.h"
#include "game/fire/fire_records.h"

// Element states.
enum : uint32_t {
    kFireIntact = 0,
    kFireIgnited = 1,
    kFireBurning = 2,
    kFireBurntOut = 5,
};

// One burning point (112 bytes).
struct CFireElement {
    uint32_t state = kFireIntact;
    float power = 0.0f;
    float fuel = 0.0f;
    float heat = 0.0f;
    // Above 0 while the element dies down: its fuel is gone and its power falls.
    float decrease = 0.0f;
    float maxPower = 0.0f;
    float threshold = 0.0f;
    float resistance[2] = {};
    float increaseRate = 0.0f;
    float decreaseRate = 0.0f;
    float upFactor = 0.0f;
    float downFactor = 0.0f;
    float initialFuel = 0.0f;
    float humidity = 0.0f;
    // The heat gathered from the neighbours in the brush step's first pass.
    float gathered = 0.0f;
    // [0] the vertex in the brush's frame; [1] its world position as of the last brush step; [2] spare.
    Vec4 position[3] = {};
};
static_assert(sizeof(CFireElement) == 112, "the element record is 112 bytes");

inline CFireElement* FireElements(const CFireBrushState& brush) {
    return static_cast<CFireElement*>(brush.cells);
}

// The brush's buffer [(sequence + selector) & 1] (0: the one the fire step reads, 1: the game's) and, unless
// the brush has no element array, every element: intact, or ignited, fully burning or burnt out (burnt out
// wins when both are asked). The remaining fuel and the brush's total fuel are the sum of the elements'
// initial fuel. A registered brush's fire-side buffer must be reset under the fire lock.
void ResetBrushBuffer(CFireBrushState& brush, int32_t selector, bool ignited, bool fullyBurning,
                      bool burntOut);

// Counts of a step, for the log.
struct CFireStepCounts {
    int32_t growing = 0;
    int32_t burning = 0;
    int32_t dying = 0;
};

// Kind 0: one brush advanced by dt: heat gathered over the links from ignited and burning neighbours, then
// every element updated, and the counts, power sum and fuel of the buffer the fire step reads rewritten.
void FireBrushStep(CFireBrushState& brush, float dt);

// Kinds 1 and 3: the impulses whose box touches a cluster's bounds act on every element of its members
// that lies in the box. Fire power > 0 adds heat, a negative power heats the element to its threshold;
// water raises humidity and lowers power, and an element it puts out is intact again with its fuel.
void FireApplyImpulses(const CFireBrushWork* members, const CFireClusterRecord* clusters,
                       int32_t clusterCount, const CFireImpulse* impulses, int32_t impulseCount, bool water);

// Kind 2: each side of a contact with ignited or burning elements in the overlap box gives one transfer,
// their power times dt at their power-weighted centre.
void FireContactTransfer(CFireContactRecord& contact, float dt);

// Kind 7: each probe (its first shape block a box in the probe's frame) is found when a burning element
// of the clusters' members lies inside: the power-weighted position, the largest power.
void FireProbe(const CFireBrushWork* members, const CFireClusterRecord* clusters, int32_t clusterCount,
               CFireProbe* probes, int32_t probeCount);
