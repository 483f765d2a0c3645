/*
 * Scores candidate positions for a search and picks the cheapest. CCandidatePointSet copies a
 * point's start cost and sends it through the filter chain, where a filter scales the cost in
 * place and passes it on through the base Evaluate, or returns false, which drops the point before
 * later filters see it. World knowledge comes from the shared g_PositionCostServices, so its hooks
 * must be set before a search that should depend on them.
 */
#include "game/npc/behaviors/npc_position_filters.h"

#include <cmath>

#include "game/ai/proxies/ai_proxy.h"

// The hooks start null; a filter whose hook is null leaves the cost alone, rejects nothing or
// takes the line as clear.
CPositionCostServices g_PositionCostServices;

namespace {

float Length3(const Vec4& a, const Vec4& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

}  // namespace

float SearchBodyRadius(const CAiEntity* body) {
    return body && body->sizes[0] > 0.0f ? body->sizes[0] * 0.5f : 0.35f;
}

// A count of zero gives the factor 1, since multiplying by it would wipe out the cost. With counts
// 3 and 0 and weight1 0.5 the cost is scaled by 1.5.
bool CCountCostFilter::Evaluate(float& cost, const Vec4& candidate, void* query, void* a, void* b) {
    int32_t k1 = 0, k2 = 0;
    if (g_PositionCostServices.counts)
        g_PositionCostServices.counts(static_cast<const CAiEntity*>(query), k1, k2);
    cost *= (k1 != 0 ? static_cast<float>(k1) * weight1 : 1.0f) *
            (k2 != 0 ? static_cast<float>(k2) * weight2 : 1.0f);
    return CNpcPositionFilter::Evaluate(cost, candidate, query, a, b);
}

bool CReservedPointFilter::Evaluate(float& cost, const Vec4& candidate, void* query, void* a, void* b) {
    int32_t count = 0;
    const Vec4* reserved =
        g_PositionCostServices.reservedPoints ? g_PositionCostServices.reservedPoints(count) : nullptr;
    // The match is exact on x, y and z, so only a candidate with the very same coordinates is
    // dropped, not one close by.
    for (int32_t i = 0; reserved && i < count; ++i)
        if (reserved[i].x == candidate.x && reserved[i].y == candidate.y && reserved[i].z == candidate.z)
            return false;
    return CNpcPositionFilter::Evaluate(cost, candidate, query, a, b);
}

bool CHalfSpaceCostFilter::Evaluate(float& cost, const Vec4& candidate, void* query, void* a, void* b) {
    // The dot product is compared directly with planeDistance, so both must use the same scale of
    // normal; a candidate exactly on the plane gets factorAtOrBelow.
    const float side = normal.x * candidate.x + normal.y * candidate.y + normal.z * candidate.z;
    cost *= side <= planeDistance ? factorAtOrBelow : factorAbove;
    return CNpcPositionFilter::Evaluate(cost, candidate, query, a, b);
}

float DistanceBandFactor(float distance, float nearDistance, float farDistance, float nearFactor,
                         float farFactor) {
    if (distance < nearDistance) return nearFactor;
    if (distance > farDistance) return farFactor;
    // Equal distances would divide by zero below; a distance exactly on such a band gets
    // farFactor.
    if (nearDistance == farDistance || nearFactor == farFactor)
        return distance < farDistance ? nearFactor : farFactor;
    // For a band from 2 to 6 with factors 1 and 3, distance 3 gives t = 0.25 and the factor 1.5.
    const float t = (distance - nearDistance) / (farDistance - nearDistance);
    return nearFactor + t * (farFactor - nearFactor);
}

template <int32_t Capacity>
bool CDistanceBandCostFilterN<Capacity>::Evaluate(float& cost, const Vec4& candidate, void* query, void* a,
                                                  void* b) {
    // At least one centre is used, so a count of 0 still reads centres[0] and the mean never
    // divides by zero.
    const int32_t n = count < 1 ? 1 : (count > Capacity ? Capacity : count);
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const Centre& c = centres[i];
        sum += DistanceBandFactor(Length3(candidate, c.point), c.nearDistance, c.farDistance, c.nearFactor,
                                  c.farFactor);
    }
    cost *= sum / static_cast<float>(n);
    return CNpcPositionFilter::Evaluate(cost, candidate, query, a, b);
}

// The template's body is visible only here, so another capacity needs its own instantiation.
template class CDistanceBandCostFilterN<1>;
template class CDistanceBandCostFilterN<24>;

bool CClearLineCostFilter24::LineIsClear(const Vec4& point, const Vec4& candidate) const {
    const CPositionCostServices& s = g_PositionCostServices;
    return !s.clearLine || s.clearLine(point, candidate, s.clearLineRadius);
}

bool CClearLineCostFilter24Reversed::LineIsClear(const Vec4& point, const Vec4& candidate) const {
    const CPositionCostServices& s = g_PositionCostServices;
    return !s.clearLine || s.clearLine(candidate, point, s.clearLineRadius);
}

bool CClearLineCostFilter24::Evaluate(float& cost, const Vec4& candidate, void* query, void* a, void* b) {
    // Unlike the distance band, a count of 0 leaves the cost unchanged. Three points with pass
    // factor 1 and fail factor 4, one of them blocked, give (1 + 1 + 4) / 3 = 2.
    const int32_t n = count > kCapacity ? kCapacity : count;
    if (n > 0) {
        float sum = 0.0f;
        for (int32_t i = 0; i < n; ++i)
            sum += LineIsClear(points[i].point, candidate) ? points[i].passFactor : points[i].failFactor;
        cost *= sum / static_cast<float>(n);
    }
    return CNpcPositionFilter::Evaluate(cost, candidate, query, a, b);
}

bool CCharacterProximityCostFilter::Evaluate(float& cost, const Vec4& candidate, void* query, void* a,
                                             void* b) {
    const auto* searcher = static_cast<const CAiEntity*>(query);
    if (g_PositionCostServices.characterBodies) {
        Vec4 bodies[kMaxBodies];
        int32_t n = g_PositionCostServices.characterBodies(searcher, excluded, bodies, kMaxBodies);
        if (n > kMaxBodies) n = kMaxBodies;
        // For a searcher 0.8 wide this is 0.2 plus the margin; with margin 0.1 and another body of
        // radius 0.4, nearFactor applies below 0.5.
        const float own = SearchBodyRadius(searcher) * 0.5f + margin;
        // The factor is applied once per body, so three near bodies with nearFactor 2 scale the
        // cost by 8, and a farFactor other than 1 makes the cost depend on how many bodies there
        // are.
        for (int32_t i = 0; i < n; ++i)
            cost *= Length3(candidate, bodies[i]) < bodies[i].w * 0.5f + own ? nearFactor : farFactor;
    }
    return CNpcPositionFilter::Evaluate(cost, candidate, query, a, b);
}

bool CStandableCostFilter::Evaluate(float& cost, const Vec4& candidate, void* query, void* a, void* b) {
    const float radius = SearchBodyRadius(static_cast<const CAiEntity*>(query)) * 0.5f;
    if (g_PositionCostServices.canStand && !g_PositionCostServices.canStand(candidate, radius)) return false;
    return CNpcPositionFilter::Evaluate(cost, candidate, query, a, b);
}

bool CCandidatePointSet::Add(const Vec4& point, float startCost) {
    if (count >= kCapacity) return false;
    points[count] = point;
    startCosts[count] = startCost;
    ++count;
    return true;
}

bool CCandidatePointSet::Offer(const CNpcPositionSearchRequest& request, float threshold, void*, void*,
                               Vec4& point, float& weight, uint8_t& stop) const {
    // SelectBest only ever raises the flag, so it is cleared here first.
    stop = 0;
    // The asker becomes the chain's query, which several filters cast unchecked to CAiEntity.
    return SelectBest(weight, point, request.filters, request.asker, threshold, stop);
}

bool CCandidatePointSet::SelectBest(float& bestCost, Vec4& bestPoint, CNpcPositionFilter* first, void* query,
                                    float threshold, uint8_t& stoppedEarly) const {
    if (!first) return false;
    float best = kLargestCost;
    bool found = false;
    const int32_t n = count > kCapacity ? kCapacity : count;
    for (int32_t i = 0; i < n; ++i) {
        // Working on a copy keeps startCosts intact, so the set can be searched again.
        float cost = startCosts[i];
        // The strict comparison keeps the earlier of two equal costs.
        if (!first->Evaluate(cost, points[i], query, nullptr, nullptr) || !(cost < best)) continue;
        best = cost;
        bestPoint = points[i];
        found = true;
        // With threshold 5 and costs 9, 4, 1 the search ends at 4 and never evaluates the last
        // point; a threshold of 0 searches them all.
        if (threshold > 0.0f && cost <= threshold) {
            stoppedEarly = 1;
            break;
        }
    }
    // When nothing is accepted, bestCost and bestPoint keep the caller's values.
    if (found) bestCost = best;
    return found;
}
