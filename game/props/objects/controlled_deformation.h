// The controlled deformation of a breakable inventory object ("CompControlledDeformation"): impacts count
// deformation steps instead of deforming the body freely. An impulse above MinImpulse adds steps (one per
// ImpulsePerStep beyond it, rounded), a hitter named in "OverloadsPerHitter" adds its own number, and the
// deformation handed to the hit piece is the sum of the new steps' amounts: a geometric series whose
// NeededSteps amounts add up to TotalAmount. A hitter that has just deformed the object cannot deform it
// again for ForbidDuration seconds, each of its contacts meanwhile starting the wait again. Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/ref_list.h"

class oxXMBNode;

class CControlledDeformation {
  public:
    struct HitterOverride {
        uint64_t hitterHash;  // "HitterActorName", upper-case hash
        int32_t steps;        // "NbDeformationStepsAtContact"
    };
    static constexpr int32_t kMaxOverrides = 16;
    static constexpr int32_t kSeriesRounds = 100;
    static constexpr float kSeriesTolerance = 0.1f;

    // The keys with their defaults; the step counts back to 0.
    void Load(const oxXMBNode& node);
    // FirstAmount and Ratio from NeededSteps and TotalAmount.
    void SolveSeries();
    int32_t StepsFromImpulse(float impulse) const;
    bool AddStepsFromImpulse(float impulse);
    const HitterOverride* FindHitterOverride(uint64_t hitterHash) const;
    // Only for a hitter that is an actor: its override's steps, else those of the impulse. Either way the
    // hitter then waits ForbidDuration before it may deform the object again.
    bool AddStepsFromHitter(const CRefRecord& hitter, bool hitterIsActor, uint64_t hitterHash, float impulse);
    // A hitter still waiting: its wait starts again and the contact deforms nothing.
    bool HitterWaiting(const CRefRecord& hitter);
    // The deformation the last impact's steps are worth (steps past NeededSteps are worth nothing).
    float AmountOfLastSteps() const;
    // The contact's deformation: what AmountOfLastSteps gives when the hitter may deform the object and adds
    // steps, else 0.
    float DeformFromContact(const CRefRecord& hitter, bool hitterIsActor, uint64_t hitterHash, float impulse);
    // The recent hitters' waits run down.
    void Update(float dt) { recentHitters.Update(dt); }

    HitterOverride HitterOverrides[kMaxOverrides] = {};
    int32_t overrideCount = 0;
    float MinImpulse = 2.0f;       // "MinImpulseForDeformationStep"
    float ImpulsePerStep = 10.0f;  // "ImpulseStepForNextDeformationStep"
    float TotalAmount = 1000.0f;   // "ImpulseAmountOverWholeDeformation"
    float FirstAmount = 0.0f;
    float Ratio = 1.0f;
    int32_t StepCount = 0;
    int32_t NeededSteps = 10;  // "NeededHitsToFullyBreak"
    int32_t LastSteps = 0;
    float DisableRatio = 0.75f;   // "DisableActionableAsSoonAsDeformedRatio"
    float ForbidDuration = 0.1f;  // "ForbidNextDeformationStepDuration"
    int32_t seriesRounds = 0;     // the rounds the last SolveSeries took
    CRefList recentHitters;
};
