// The shared position search: NPC behaviours queue up (at most 8 NPCs) to have a spot found near the hero,
// one NPC at a time, the search stepped at most once per 1/30 s of game time; a search that has not
// finished after 4.0 s goes to the back of the queue. The search itself runs in the AI world's traversal
// agent from the NPC's position search request, weighed by the shared filters below.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/npc/base/npc_records.h"

namespace Kaim {
class CEntity;
}

class CNpc;

// Weight × (|goal distance − distance to the goal| × factor / N + 1) for each goal point.
class CNpcGoalDistanceModifier : public CNpcPositionFilter {
  public:
    bool Evaluate(float& weight, const Vec4& candidate, void* query, void* a, void* b) override;
    Vec4 goal = {0, 0, 0, 1};
    float goalDistance = 0.0f;
    float weightFactor = 2.0f;
};

// Near or far factor for every other NPC's AI entity around the candidate.
class CNpcCrowdAvoidanceModifier : public CNpcPositionFilter {
  public:
    bool Evaluate(float& weight, const Vec4& candidate, void* query, void* a, void* b) override;
    float nearFactor = 5.0f;
    float farFactor = 1.0f;
    void* excluded = nullptr;  // the hero's AI entity
    float margin = 0.5f;
};

// A candidate seeing the point keeps the visible factor, one that does not the hidden factor.
class CNpcLineTestFilter : public CNpcPositionFilter {
  public:
    bool Evaluate(float& weight, const Vec4& candidate, void* query, void* a, void* b) override;
    int32_t count = 1;
    Vec4 point = {0, 0, 0, 1};
    float visibleFactor = 1.0f;
    float hiddenFactor = 1.0f;
    uint32_t testFlags = 0;
    // Above 0: the point is the centre of a body this wide (the target's), and the line ends at its surface,
    // so the body does not hide itself; a candidate within it counts as hidden.
    float surfaceRadius = 0.0f;
    // The line test (the AI world's, `AiLineTest`; tests put their own).
    static bool (*s_LineIsClear)(const Vec4& from, const Vec4& to, float height, uint32_t flags,
                                 const Kaim::CEntity* agent);
};

// The goal point the search takes the candidate nearest to. It offers no spot of its own: the traversal
// keeps the best-weighted spot it visits.
struct CNpcGoalChooser final : INpcSearchSelector {
    bool Offer(const CNpcPositionSearchRequest&, float, void*, void*, Vec4&, float&,
               uint8_t&) const override {
        return false;
    }
    Vec4 goal = {0, 0, 0, 1};
    float value = 0.1f;
};

class CNpcPositionSearch {
  public:
    static constexpr int32_t kCapacity = 8;
    static constexpr float kStepPeriod = 1.0f / 30.0f;
    static constexpr float kGiveUpTime = 4.0f;
    static constexpr int32_t kBudget = 500;
    static constexpr float kRadius = 20.0f;

    struct Result {
        CNpc* npc = nullptr;
        Vec4 position = {0, 0, 0, 1};
    };

    // False (not queued) when 8 wait already or the NPC waits already.
    bool Join(CNpc* npc);
    void Leave(CNpc* npc);
    void LeaveResults(CNpc* npc);
    const Result* FindResult(const CNpc* npc) const;
    // The step every NPC's Manage asks for.
    void Update();
    // Out of both lists.
    void Remove(CNpc* npc);
    void Clear();

    // Where the camera stands and looks (unset: the search has no goal and waits).
    static bool (*s_CameraView)(Vec4& position, Vec4& view);

    CNpc* waiting[kCapacity] = {};
    int32_t waitingCount = 0;
    Result results[kCapacity];
    int32_t resultCount = 0;
    uint8_t active = 0;
    float lastStepTime = -1.0e30f;
    float startTime = 0.0f;
    CNpcGoalDistanceModifier goalDistance;
    CNpcCrowdAvoidanceModifier crowdAvoidance;
    CNpcLineTestFilter lineTest;
    CNpcGoalChooser goalChooser;

  private:
    void SetUp(CNpc& npc);
    void MoveFirstToBack();
    void DropFirst();
};

extern CNpcPositionSearch g_NpcPositionSearch;
