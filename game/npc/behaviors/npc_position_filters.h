// Position cost filters and candidate sets of the NPC modules: each filter multiplies a candidate's cost by
// its factor or rejects the candidate (lower cost is better), then hands on to the next filter of its
// chain; a candidate set runs a chain over its points and keeps the cheapest.
//
// The filters take the searching body (its `CAiEntity`, radius half its width) as the chain's query; the
// AI world's answers come through `g_PositionCostServices`, which the game installs and tests replace.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/npc/base/npc_records.h"

class CAiEntity;

struct CPositionCostServices {
    // Two counts the middleware reports for the searching body.
    void (*counts)(const CAiEntity* body, int32_t& k1, int32_t& k2) = nullptr;
    // The AI manager's reserved points (count out; null: none).
    const Vec4* (*reservedPoints)(int32_t& count) = nullptr;
    // Whether a body of the radius passes between the two points.
    bool (*clearLine)(const Vec4& from, const Vec4& to, float radius) = nullptr;
    // Whether a body of the radius can stand at the point.
    bool (*canStand)(const Vec4& point, float radius) = nullptr;
    // The radius the middleware is configured with for clear-line tests.
    float clearLineRadius = 0.35f;
    // The character bodies of the AI world but the searcher and the excluded one, at most `capacity`,
    // each as its position with its radius in w; the count out (null: none).
    int32_t (*characterBodies)(const CAiEntity* searcher, const CAiEntity* excluded, Vec4* out,
                               int32_t capacity) = nullptr;
};
extern CPositionCostServices g_PositionCostServices;

// The searching body's radius: half its width (0.35 without a body).
float SearchBodyRadius(const CAiEntity* body);

class CCountCostFilter : public CNpcPositionFilter {
  public:
    bool Evaluate(float& cost, const Vec4& candidate, void* query, void* a, void* b) override;
    float weight1 = 1.0f;
    float weight2 = 1.0f;
};

class CReservedPointFilter : public CNpcPositionFilter {
  public:
    bool Evaluate(float& cost, const Vec4& candidate, void* query, void* a, void* b) override;
};

class CHalfSpaceCostFilter : public CNpcPositionFilter {
  public:
    bool Evaluate(float& cost, const Vec4& candidate, void* query, void* a, void* b) override;
    float factorAbove = 1.0f;
    float factorAtOrBelow = 1.0f;
    float planeDistance = 0.0f;
    Vec4 point = {0, 0, 0, 1};
    Vec4 normal = {0, 1, 0, 0};
};

// The mean over its centres of the band's factor at the candidate's distance.
template <int32_t Capacity>
class CDistanceBandCostFilterN : public CNpcPositionFilter {
  public:
    struct Centre {
        Vec4 point = {0, 0, 0, 1};
        float nearDistance = 0.0f;
        float farDistance = 0.0f;
        float nearFactor = 1.0f;
        float farFactor = 1.0f;
    };
    bool Evaluate(float& cost, const Vec4& candidate, void* query, void* a, void* b) override;
    int32_t count = 1;
    Centre centres[Capacity];
};
using CDistanceBandCostFilter = CDistanceBandCostFilterN<1>;
using CDistanceBandCostFilter24 = CDistanceBandCostFilterN<24>;

// The factor of one band at a distance: near below near, far above far, the linear blend between.
float DistanceBandFactor(float distance, float nearDistance, float farDistance, float nearFactor,
                         float farFactor);

class CClearLineCostFilter24 : public CNpcPositionFilter {
  public:
    static constexpr int32_t kCapacity = 24;
    struct Point {
        Vec4 point = {0, 0, 0, 1};
        float passFactor = 1.0f;
        float failFactor = 1.0f;
    };
    bool Evaluate(float& cost, const Vec4& candidate, void* query, void* a, void* b) override;
    int32_t count = 0;
    Point points[kCapacity];

  protected:
    virtual bool LineIsClear(const Vec4& point, const Vec4& candidate) const;
};

// The same with the two points handed to the test the other way round.
class CClearLineCostFilter24Reversed : public CClearLineCostFilter24 {
  protected:
    bool LineIsClear(const Vec4& point, const Vec4& candidate) const override;
};

// Near factor for each other character body the candidate lies close to (within half that body's radius,
// half the searcher's and the margin), far factor for each other; the factors compound.
class CCharacterProximityCostFilter : public CNpcPositionFilter {
  public:
    static constexpr int32_t kMaxBodies = 64;
    bool Evaluate(float& cost, const Vec4& candidate, void* query, void* a, void* b) override;
    float nearFactor = 1.0f;
    float farFactor = 1.0f;
    float margin = 0.0f;
    const CAiEntity* excluded = nullptr;
};

class CStandableCostFilter : public CNpcPositionFilter {
  public:
    bool Evaluate(float& cost, const Vec4& candidate, void* query, void* a, void* b) override;
};

// Up to 24 candidate points with their start costs.
class CCandidatePointSet : public INpcSearchSelector {
  public:
    static constexpr int32_t kCapacity = 24;
    static constexpr float kLargestCost = 3.4028235e38f;

    // As a search's selector: the best of its points through the request's chain (`SelectBest`).
    bool Offer(const CNpcPositionSearchRequest& request, float threshold, void* a, void* b, Vec4& point,
               float& weight, uint8_t& stop) const override;
    // False when `first` is null or every candidate is rejected. Otherwise the cheapest accepted
    // candidate; with a threshold above 0 the first whose cost is at or under it ends the search and
    // raises `stoppedEarly`.
    virtual bool SelectBest(float& bestCost, Vec4& bestPoint, CNpcPositionFilter* first, void* query,
                            float threshold, uint8_t& stoppedEarly) const;
    // False when the set is full.
    bool Add(const Vec4& point, float startCost = 1.0f);

    Vec4 points[kCapacity] = {};
    float startCosts[kCapacity] = {};
    int32_t count = 0;
};
