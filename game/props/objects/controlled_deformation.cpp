/*
 * Turns impacts into whole deformation steps and prices the steps with a geometric series. Load
 * reads the keys but leaves FirstAmount and Ratio alone, so SolveSeries has to run after it.
 * DeformFromContact then takes a contact through the waiting check, the step count and the amount.
 * StepCount and LastSteps carry the result between the last two.
 */
#include "game/props/objects/controlled_deformation.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/array_data.h"

void CControlledDeformation::Load(const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    overrideCount = 0;
    const oxXMBNode list = node.GetChildByName("OverloadsPerHitter");
    const int32_t n = ArrayElementCount(list);
    if (n > kMaxOverrides)
        ObjectLog().Error("Controlled deformation: %d hitter overrides, the first %d are kept\n", n,
                          kMaxOverrides);
    for (int32_t i = 0; i < n && i < kMaxOverrides; ++i) {
        const oxXMBNode item = list.GetArrayItem(i);
        HitterOverride& entry = HitterOverrides[overrideCount++];
        entry.hitterHash = HashString(NodeText(item.GetChildByName("HitterActorName")));
        // An entry without a count gets 0 steps, and since an override replaces the impulse, that
        // hitter then deforms nothing.
        entry.steps = XmbReadInt(item, "NbDeformationStepsAtContact", 0);
    }
    MinImpulse = XmbReadFloat(node, "MinImpulseForDeformationStep", 2.0f);
    ImpulsePerStep = XmbReadFloat(node, "ImpulseStepForNextDeformationStep", 10.0f);
    TotalAmount = XmbReadFloat(node, "ImpulseAmountOverWholeDeformation", 1000.0f);
    NeededSteps = XmbReadInt(node, "NeededHitsToFullyBreak", 10);
    DisableRatio = XmbReadFloat(node, "DisableActionableAsSoonAsDeformedRatio", 0.75f);
    ForbidDuration = XmbReadFloat(node, "ForbidNextDeformationStepDuration", 0.1f);
    StepCount = LastSteps = 0;
}

void CControlledDeformation::SolveSeries() {
    const int32_t n = NeededSteps;
    // A series of no step (a bad count) deforms nothing.
    if (n <= 0) {
        FirstAmount = 0.0f;
        Ratio = 1.0f;
        seriesRounds = 0;
        return;
    }
    // At ratio 1 the series sums to 2 / n of TotalAmount, so beyond two steps the ratio has to
    // pass 1 and later steps deform more. With 10 steps and 1000, first is 20 and that sum is 200.
    const float first = TotalAmount / (0.5f * float(n) * float(n));
    float r = 1.0f, step = 0.5f;
    int32_t rounds = 0;
    while (rounds < kSeriesRounds) {
        ++rounds;
        const float sum = r == 1.0f ? float(n) * first : first * (std::pow(r, float(n)) - 1.0f) / (r - 1.0f);
        const float error = sum - TotalAmount;
        if (std::fabs(error) < kSeriesTolerance) break;
        // Passing the target turns the search round at half the stride: ratio 1.5 gives about
        // 2267, so step becomes -0.25; 1.25 gives about 665, so it becomes 0.125.
        if ((error >= 0.0f) == (step >= 0.0f)) step *= -0.5f;
        r += step;
    }
    FirstAmount = first;
    Ratio = r;
    seriesRounds = rounds;
}

int32_t CControlledDeformation::StepsFromImpulse(float impulse) const {
    const float a = std::fabs(impulse);
    if (a <= MinImpulse || ImpulsePerStep <= 0.0f) return 0;
    // Rounds to the nearest step: with the default keys an impulse of 6 gives 0, 7 gives 1 and 25
    // gives 2.
    return int32_t((a - MinImpulse) / ImpulsePerStep + 0.5f);
}

bool CControlledDeformation::AddStepsFromImpulse(float impulse) {
    LastSteps = StepsFromImpulse(impulse);
    if (LastSteps <= 0) return false;
    StepCount += LastSteps;
    return true;
}

const CControlledDeformation::HitterOverride* CControlledDeformation::FindHitterOverride(
    uint64_t hitterHash) const {
    for (int32_t i = 0; i < overrideCount; ++i)
        if (HitterOverrides[i].hitterHash == hitterHash) return &HitterOverrides[i];
    return nullptr;
}

bool CControlledDeformation::AddStepsFromHitter(const CRefRecord& hitter, bool hitterIsActor,
                                                uint64_t hitterHash, float impulse) {
    // LastSteps still belongs to the previous impact here, so AmountOfLastSteps may be used only
    // after a true result.
    if (!hitterIsActor) return false;
    const HitterOverride* entry = FindHitterOverride(hitterHash);
    LastSteps = entry ? entry->steps : StepsFromImpulse(impulse);
    const bool added = LastSteps > 0;
    if (added) StepCount += LastSteps;
    recentHitters.Add(hitter, ForbidDuration);
    return added;
}

bool CControlledDeformation::HitterWaiting(const CRefRecord& hitter) {
    CRefNode* node = recentHitters.Find(hitter);
    if (!node) return false;
    node->lifetime = ForbidDuration;
    return true;
}

float CControlledDeformation::AmountOfLastSteps() const {
    // StepCount already includes LastSteps and may pass NeededSteps: at 12 steps, 4 of them new,
    // with 10 needed, only indices 8 and 9 are summed.
    const int32_t from = std::max(0, std::min(StepCount - LastSteps, NeededSteps));
    const int32_t to = std::max(0, std::min(StepCount, NeededSteps));
    float sum = 0.0f;
    for (int32_t k = from; k < to; ++k)
        sum += FirstAmount * std::pow(Ratio, float(k));
    return sum;
}

float CControlledDeformation::DeformFromContact(const CRefRecord& hitter, bool hitterIsActor,
                                                uint64_t hitterHash, float impulse) {
    // Asked first, because AddStepsFromHitter puts the hitter on the list and this very contact
    // would then find it waiting.
    if (HitterWaiting(hitter)) return 0.0f;
    return AddStepsFromHitter(hitter, hitterIsActor, hitterHash, impulse) ? AmountOfLastSteps() : 0.0f;
}
