// The position filters and the candidate selector of the melee attack's searches: where to stand to strike
// and where to wait. A lower weight is a better spot.
//
// Threads: filled on the main thread while no search of theirs runs; evaluated by the AI world's traversal.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/npc/base/npc_records.h"
#include "game/npc/behaviors/npc_position_filters.h"

namespace Kaim {
class CEntity;
}

// For each of its points: the incoming weight × (1 + |radius − distance to the point| × factor / count),
// the terms summed. It never rejects.
class CNpcRingFilter : public CNpcPositionFilter {
  public:
    static constexpr int32_t kCapacity = 3;
    bool Evaluate(float& weight, const Vec4& candidate, void* query, void* a, void* b) override;
    // Point i (below the capacity) with its ring radius and factor; count grows to cover it.
    void SetPoint(int32_t i, const Vec4& point, float radius, float factor);
    int32_t count = 0;
    Vec4 points[kCapacity] = {};
    float radii[kCapacity] = {};
    float factors[kCapacity] = {};
};

// Rejects a spot where the searching agent cannot stand (the AI world's point test at half its height,
// with its obstacle flags).
class CNpcWorldPointFilter : public CNpcPositionFilter {
  public:
    bool Evaluate(float& weight, const Vec4& candidate, void* query, void* a, void* b) override;
    // The point test (the AI world's by default; tests put their own).
    static bool (*s_CanStand)(const Vec4& point, uint32_t flags, const Kaim::CEntity* agent);
};

// The melee searches' two extra candidates (the desired point and the NPC's own), each from its start weight
// through the request's filter chain before the traversal walks.
class CNpcCandidateSelector final : public CCandidatePointSet {};
